// Random and generated vectors.
#include "primitives/signal/Generators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each row is a start seed, a length of six, the range [-1, 1] and the seed the call must write
// back. The values themselves are checked only for staying in range.
TEST(RandomUniform, SeedsAndValuesOfKnownRuns) {
    struct Case {
        std::int32_t seed, len;
        double low, high;
        std::int32_t nextSeed;
    };
    const Case cases[] = {
        {0, 6, -1, 1, -1193107320}, {12345, 6, -1, 1, -333482146}, {-7, 6, -1, 1, 740445267}};
    for (const Case& c : cases) {
        std::int32_t seed = c.seed;
        std::vector<double> v(c.len);
        ASSERT_EQ(builtin::ippsRandUniform_Direct_64f(v.data(), c.len, c.low, c.high, &seed),
                  StatusOk);
        // The seed is both an input and an output: on success the entry replaces it with the next
        // seed.
        EXPECT_EQ(seed, c.nextSeed) << c.seed;
        for (double x : v)
            EXPECT_TRUE(x >= -1.0 && x <= 1.0);
    }
    // Exact doubles for seed 5 over [0, 10) pin the generator down bit for bit, not just to a
    // tolerance.
    std::int32_t seed = 5;
    std::vector<double> v(3);
    ASSERT_EQ(builtin::ippsRandUniform_Direct_64f(v.data(), 3, 0, 10, &seed), StatusOk);
    EXPECT_EQ(v, (std::vector<double>{4.474125588312744, 1.3007893273606839, 6.5816258825361755}));
    EXPECT_EQ(seed, 2007116822);
}

// Two calls of three values from seed 99 match a single call of six only in the first three. The
// second call starts again from the seed written back by the first, so it does not continue the
// single run's sequence, and the last three values differ.
TEST(RandomUniform, StateIsRebuiltFromTheSeedOnEveryCall) {
    std::int32_t seed = 99;
    std::vector<double> two(6);
    builtin::ippsRandUniform_Direct_64f(two.data(), 3, 0, 1, &seed);
    builtin::ippsRandUniform_Direct_64f(two.data() + 3, 3, 0, 1, &seed);
    std::int32_t once = 99;
    std::vector<double> six(6);
    builtin::ippsRandUniform_Direct_64f(six.data(), 6, 0, 1, &once);
    EXPECT_EQ(std::vector<double>(two.begin(), two.begin() + 3),
              std::vector<double>(six.begin(), six.begin() + 3));
    EXPECT_NE(two, six);
}

// Every failing call leaves both the seed and the output value untouched. With valid pointers, a
// count of 0 gives StatusBadSize.
TEST(RandomUniform, ErrorsLeaveTheSeed) {
    std::int32_t seed = 17;
    double x = 3;
    EXPECT_EQ(builtin::ippsRandUniform_Direct_64f(nullptr, 1, 0, 1, &seed), StatusNullPointer);
    EXPECT_EQ(builtin::ippsRandUniform_Direct_64f(&x, 1, 0, 1, nullptr), StatusNullPointer);
    EXPECT_EQ(builtin::ippsRandUniform_Direct_64f(&x, 0, 0, 1, &seed), StatusBadSize);
    EXPECT_EQ(seed, 17);
    EXPECT_EQ(x, 3);
}

// Element n equals magnitude * sin((c * n) * n) with c = (pi/2)/len, and the test requires exact
// equality in that order of operations. For n = 4: c*4 = pi/4, times 4 = pi, and sin of the
// rounded pi is tiny but not zero, so this order must be followed.
TEST(Jaehne, SignalValuesAndStatuses) {
    std::vector<double> v(8);
    ASSERT_EQ(builtin::ippsVectorJaehne_64f(v.data(), 8, 2.0), StatusOk);
    const double c = 1.5707963267948966 / 8;
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(v[n], 2.0 * std::sin((c * n) * n)) << n;
    EXPECT_EQ(v[0], 0.0);
    ASSERT_EQ(builtin::ippsVectorJaehne_64f(v.data(), 8, 0.0), StatusOk);
    for (double x : v)
        EXPECT_EQ(x, 0.0);
    double one = 5;
    // With length 1 only n = 0 exists and sin(0) is 0, so the 5 is overwritten with 0.
    ASSERT_EQ(builtin::ippsVectorJaehne_64f(&one, 1, 3.0), StatusOk);
    EXPECT_EQ(one, 0.0);
    // The checks come in a fixed order. With length 8, a negative magnitude is reported. Length 0
    // is caught before the magnitude is looked at, and a null pointer is caught before both.
    EXPECT_EQ(builtin::ippsVectorJaehne_64f(v.data(), 8, -1.0), StatusNegativeMagnitude);
    EXPECT_EQ(builtin::ippsVectorJaehne_64f(v.data(), 0, -1.0), StatusBadSize);
    EXPECT_EQ(builtin::ippsVectorJaehne_64f(nullptr, 0, -1.0), StatusNullPointer);
}

} // namespace
