/*
 * Checks the signal statistics entries against hand-worked values and independent references. Sums
 * and means must match a fixed paired summation order bit for bit. The standard deviation must use
 * the n - 1 divisor and stay accurate far from zero. Extremes report their first position, and
 * norms, dot products, integer scaling and normalisation give exact small results. The last test
 * fixes the order in which failure statuses are chosen.
 */
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalStatistics.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace signal_test;

// Sum in the fixed order: two partial sums over groups of four (positions 0
// and 2 in the first, 1 and 3 in the second), the rest into the first.
double PairedSum(const std::vector<double>& v) {
    double first = 0.0, second = 0.0;
    // whole is the length rounded down to a multiple of four. For five values whole is 4, so v[0],
    // v[2] and v[4] go into first and v[1], v[3] into second.
    const std::size_t whole = v.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; ++i) (i % 2 == 0 ? first : second) += v[i];
    for (std::size_t i = whole; i < v.size(); ++i) first += v[i];
    return first + second;
}

TEST(Statistics, SumAndMeanFollowTheirSummationOrder) {
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 1001u}) {
        // Values of very different size make the order visible in the last bits.
        auto v = RandomReals(n, 20000 + n);
        // Every third element, starting at 0, is scaled by 1e12, so the small values are absorbed
        // differently depending on which partial sum meets them.
        for (std::size_t i = 0; i < n; i += 3) v[i] *= 1e12;
        double sum = 0.0, mean = 0.0;
        const auto len = static_cast<std::int32_t>(n);
        ASSERT_EQ(builtin::ippsSum_64f(v.data(), len, &sum), StatusOk);
        ASSERT_EQ(builtin::ippsMean_64f(v.data(), len, &mean), StatusOk);
        // Comparing bit patterns makes any change in the order of additions fail, even one that
        // moves only the last bit.
        EXPECT_EQ(Bits(sum), Bits(PairedSum(v))) << "length " << n;
        // The mean must be exactly the paired sum divided once by n, not a running mean.
        EXPECT_EQ(Bits(mean), Bits(PairedSum(v) / static_cast<double>(n))) << "length " << n;
    }
    const float f[] = {1.5f, 2.5f, 3.0f, 4.0f, 10.0f};
    float meanF = 0.0f;
    ASSERT_EQ(builtin::ippsMean_32f(f, 5, &meanF, 0), StatusOk);
    // The five values sum exactly to 21, so the mean is 21 / 5 rounded to float, which is the
    // literal 4.2f.
    EXPECT_EQ(meanF, 4.2f);
}

TEST(Statistics, StandardDeviation) {
    double out = -1.0;
    const double v[] = {1, 2, 3, 4};
    ASSERT_EQ(builtin::ippsStdDev_64f(v, 4, &out), StatusOk);
    // The mean is 2.5 and the squared deviations sum to 2.25 + 0.25 + 0.25 + 2.25 = 5. Dividing by
    // 3 and taking the root gives 1.2909944487358056, so the divisor is n - 1.
    EXPECT_EQ(out, 1.2909944487358056);
    const double same[] = {3, 3, 3, 3, 3};
    ASSERT_EQ(builtin::ippsStdDev_64f(same, 5, &out), StatusOk);
    EXPECT_EQ(out, 0.0);
    out = -1.0;
    // One element has no n - 1 deviation, so length 1 is rejected and the output keeps its earlier
    // value.
    EXPECT_EQ(builtin::ippsStdDev_64f(v, 1, &out), StatusBadSize);
    EXPECT_EQ(out, -1.0);
    const auto r = RandomReals(1000, 21);
    // Two passes in long double, the mean first and then the squared deviations, form an
    // independent reference.
    long double mean = 0.0L, q = 0.0L;
    for (double x : r) mean += x;
    mean /= r.size();
    for (double x : r) q += (x - mean) * (x - mean);
    ASSERT_EQ(builtin::ippsStdDev_64f(r.data(), 1000, &out), StatusOk);
    EXPECT_NEAR(out, std::sqrt(static_cast<double>(q / 999)), 1e-13);
}

TEST(Statistics, StandardDeviationOfDataFarFromZero) {
    // Values near a large offset: a one-pass sum of squares cancels most of
    // its digits here (65,537 values near 1e6 lost half a per cent).
    const struct {
        double offset;
        std::size_t n;
    } cases[] = {{1e6, 65537}, {1e8, 4}, {1e9, 4}, {1e12, 1001}, {-1e15, 333}, {1e100, 17}};
    for (const auto& c : cases) {
        std::vector<double> v(c.n);
        // A 64-bit linear congruential step, seeded alike for each case. Its top 53 bits scaled by
        // 2^-53 give unit in [0, 1).
        std::uint64_t state = 12345;
        for (std::size_t i = 0; i < c.n; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double unit = static_cast<double>(state >> 11) * 0x1p-53;
            // Four-element cases hold offset + 1 to offset + 4. The others spread over 20
            // millionths of the offset's magnitude, so the deviation is tiny next to the values.
            v[i] = c.offset + (c.n == 4 ? static_cast<double>(i + 1) : unit * 20.0 * std::fabs(c.offset) * 1e-6);
        }
        long double mean = 0.0L, q = 0.0L;
        for (double x : v) mean += x;
        mean /= static_cast<long double>(c.n);
        for (double x : v) q += (x - mean) * (x - mean);
        // The reference subtracts the mean before squaring and divides by n - 1 in long double,
        // keeping the digits a one-pass formula cancels.
        const double want = static_cast<double>(std::sqrt(q / static_cast<long double>(c.n - 1)));
        double out = -1.0;
        ASSERT_EQ(builtin::ippsStdDev_64f(v.data(), static_cast<std::int32_t>(c.n), &out), StatusOk);
        EXPECT_NEAR(out, want, want * 1e-9) << "offset " << c.offset << ", " << c.n << " values";
    }
    // Equal elements whose mean does not round back to them still give 0.
    const double tenth[] = {0.1, 0.1, 0.1};
    double out = -1.0;
    ASSERT_EQ(builtin::ippsStdDev_64f(tenth, 3, &out), StatusOk);
    EXPECT_EQ(out, 0.0);
}

TEST(Statistics, ExtremesAndTheirPositions) {
    const double v[] = {3, 1, 2, 1, 5, 5};
    double value = 0.0;
    std::int32_t index = -1;
    // The value 1.0 sits at indexes 1 and 3; index 1 is expected, so the first occurrence is
    // reported.
    ASSERT_EQ(builtin::ippsMinIndx_64f(v, 6, &value, &index), StatusOk);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(builtin::ippsMaxIndx_64f(v, 6, &value, &index), StatusOk);
    EXPECT_EQ(value, 5.0);
    // The maximum 5 appears at indexes 4 and 5, and again the first is reported.
    EXPECT_EQ(index, 4);
    // A null index pointer is accepted and only the value is written.
    ASSERT_EQ(builtin::ippsMaxIndx_64f(v, 6, &value, nullptr), StatusOk);
    EXPECT_EQ(value, 5.0);
    ASSERT_EQ(builtin::ippsMin_64f(v, 6, &value), StatusOk);
    EXPECT_EQ(value, 1.0);
    // With length 1 only the first element, 3, is looked at.
    ASSERT_EQ(builtin::ippsMax_64f(v, 1, &value), StatusOk);
    EXPECT_EQ(value, 3.0);
}

TEST(Statistics, NormsOfDifferences) {
    const double a[] = {1, -2, 3, 4};
    const double b[] = {0, 2, 3, 1};
    double norm = -1.0;
    ASSERT_EQ(builtin::ippsNormDiff_L1_64f(a, b, 4, &norm), StatusOk);
    // The differences a - b are 1, -4, 0 and 3. Their absolute values sum to 8, their squares to
    // 26, and the largest magnitude is 4.
    EXPECT_EQ(norm, 8.0);
    ASSERT_EQ(builtin::ippsNormDiff_L2_64f(a, b, 4, &norm), StatusOk);
    EXPECT_EQ(norm, std::sqrt(26.0));
    ASSERT_EQ(builtin::ippsNormDiff_Inf_64f(a, b, 4, &norm), StatusOk);
    EXPECT_EQ(norm, 4.0);
    ASSERT_EQ(builtin::ippsNormDiff_Inf_64f(a, a, 4, &norm), StatusOk);
    EXPECT_EQ(norm, 0.0);
    const TPNRealComplex z[] = {{3, 4}, {1, 2}, {2, 0}};
    // The squared magnitudes 25, 5 and 4 sum to 34.
    ASSERT_EQ(builtin::ippsNorm_L2_64fc64f(z, 3, &norm), StatusOk);
    EXPECT_EQ(norm, std::sqrt(34.0));
}

TEST(Statistics, DotProducts) {
    const double a[] = {1, 2, 3};
    const double b[] = {4, -5, 6};
    double dp = 0.0;
    ASSERT_EQ(builtin::ippsDotProd_64f(a, b, 3, &dp), StatusOk);
    EXPECT_EQ(dp, 12.0);
    const TPNRealComplex i[] = {{0, 1}};
    TPNRealComplex cdp{};
    ASSERT_EQ(builtin::ippsDotProd_64fc(i, i, 1, &cdp), StatusOk);
    // i times i gives -1, so neither operand is conjugated.
    EXPECT_EQ(cdp.re, -1.0);
    EXPECT_EQ(cdp.im, 0.0);
}

TEST(Statistics, IntegerDotProductScalesRoundsAndSaturates) {
    // The product is scaled by 2^-factor and rounded half to even: 2.5 gives 2, 3.5 gives 4, -2.5
    // gives -2 and 1.5 gives 2. A negative factor scales up, so 1 with factor -1 gives 2. Products
    // beyond int32 saturate, as 2^40 and 3 · 2^40 do. INT32_MIN squared is 2^62, which factor 62
    // brings to 1, and 2^60 with factor 100 rounds to 0.
    const struct {
        std::int32_t a, b, factor, expected;
    } cases[] = {
        {5, 1, 1, 2},
        {7, 1, 1, 4},
        {-5, 1, 1, -2},
        {3, 1, 1, 2},
        {1, 1, -1, 2},
        {1048576, 1048576, 0, INT32_MAX},
        {-1048576, 1048576, 0, INT32_MIN},
        {INT32_MIN, INT32_MIN, 62, 1},
        {1 << 30, 1 << 30, 100, 0},
        {3, 1, -40, INT32_MAX},
    };
    for (const auto& c : cases) {
        std::int32_t dp = 0;
        ASSERT_EQ(builtin::ippsDotProd_32s_Sfs(&c.a, &c.b, 1, &dp, c.factor), StatusOk);
        EXPECT_EQ(dp, c.expected) << c.a << " x " << c.b << " factor " << c.factor;
    }
    // A factor above 93 acts as 93.
    const std::int32_t big[] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    std::int32_t at93 = 0, at100 = 0;
    ASSERT_EQ(builtin::ippsDotProd_32s_Sfs(big, big, 4, &at93, 93), StatusOk);
    ASSERT_EQ(builtin::ippsDotProd_32s_Sfs(big, big, 4, &at100, 100), StatusOk);
    EXPECT_EQ(at93, at100);
}

TEST(Statistics, Normalisation) {
    const double v[] = {3, 5};
    double out[2] = {-1, -1};
    ASSERT_EQ(builtin::ippsNormalize_64f(v, out, 2, 1.0, 0.5), StatusOk);
    // (3 - 1) / 0.5 = 4 and (5 - 1) / 0.5 = 8, so the first scalar is subtracted and the result
    // divided by the second.
    EXPECT_EQ(out[0], 4.0);
    EXPECT_EQ(out[1], 8.0);
    out[0] = -1;
    // A subnormal or NaN divisor is rejected like zero. out[0] keeps its -1, so a failing call
    // writes nothing.
    EXPECT_EQ(builtin::ippsNormalize_64f(v, out, 2, 1.0, 1e-310), StatusDivisorZero);
    EXPECT_EQ(builtin::ippsNormalize_64f(v, out, 2, 1.0, std::numeric_limits<double>::quiet_NaN()), StatusDivisorZero);
    EXPECT_EQ(out[0], -1.0);
    // The smallest normal double is accepted as a divisor.
    EXPECT_EQ(builtin::ippsNormalize_64f(v, out, 2, 0.0, std::numeric_limits<double>::min()), StatusOk);
    EXPECT_EQ(builtin::ippsNormalize_64f(v, out, 0, 0.0, 0.0), StatusBadSize);
    const float f[] = {3, 5};
    float fout[2];
    ASSERT_EQ(builtin::ippsNormalize_32f(f, fout, 2, 1.0f, 0.5f), StatusOk);
    EXPECT_EQ(fout[1], 8.0f);
    EXPECT_EQ(builtin::ippsNormalize_32f(f, fout, 2, 1.0f, 1e-39f), StatusDivisorZero);
}

// Null pointers are reported before lengths, by every entry.
TEST(Statistics, StatusesInTheirOrder) {
    // Each call runs while the array is built, pairing a label with the returned and the expected
    // status. Calls that pass both a null pointer and length 0 return StatusNullPointer, which
    // pins the check order.
    double d = 0.0;
    float f = 0.0f;
    std::int32_t i = 0;
    TPNRealComplex c{};
    const double* none = nullptr;
    const reference::StatusCase cases[] = {
        {"sum null", builtin::ippsSum_64f(none, 0, &d), StatusNullPointer},
        {"sum length", builtin::ippsSum_64f(&d, 0, &d), StatusBadSize},
        {"mean null out", builtin::ippsMean_64f(&d, 1, nullptr), StatusNullPointer},
        {"mean32 length", builtin::ippsMean_32f(&f, 0, &f, 0), StatusBadSize},
        {"stddev null", builtin::ippsStdDev_64f(none, 0, &d), StatusNullPointer},
        {"max length", builtin::ippsMax_64f(&d, 0, &d), StatusBadSize},
        {"minindx null value", builtin::ippsMinIndx_64f(&d, 1, nullptr, &i), StatusNullPointer},
        {"maxindx length", builtin::ippsMaxIndx_64f(&d, 0, &d, &i), StatusBadSize},
        {"normdiff null", builtin::ippsNormDiff_L1_64f(&d, none, 0, &d), StatusNullPointer},
        {"normdiff length", builtin::ippsNormDiff_Inf_64f(&d, &d, 0, &d), StatusBadSize},
        {"norm complex null", builtin::ippsNorm_L2_64fc64f(nullptr, 1, &d), StatusNullPointer},
        {"dot null out", builtin::ippsDotProd_64f(&d, &d, 1, nullptr), StatusNullPointer},
        {"dot complex length", builtin::ippsDotProd_64fc(&c, &c, -3, &c), StatusBadSize},
        {"dot integer null", builtin::ippsDotProd_32s_Sfs(&i, nullptr, 0, &i, 0), StatusNullPointer},
        {"normalize null", builtin::ippsNormalize_64f(none, &d, 0, 0.0, 0.0), StatusNullPointer},
    };
    reference::ExpectStatuses(cases);
}

} // namespace
