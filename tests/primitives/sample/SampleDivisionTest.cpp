// Sample division with scale factors: the 8-bit element division and the
// 8-bit division by a constant exhaustively, the 16-bit forms on every
// dividend against divisors that produce every kind of tie, the zero-divisor
// values, and the argument checks.
#include "primitives/signal/SampleDivision.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

using reference::Int128;
using reference::ScaledQuotient;

namespace {

// Gives the expected result for a zero divisor: a positive dividend gives the type's maximum, a
// negative one gives its minimum, and 0 stays 0. For uint8_t this means 0 for 0 and 255 otherwise.
template <class T> T ZeroDivisor(T a) {
    return a > 0 ? std::numeric_limits<T>::max() : a < 0 ? std::numeric_limits<T>::min() : T{0};
}

TEST(SampleDivision8u, ImageDivisionMatchesTheExactRuleForEveryPairAndScaleFactor) {
    // One row of 256 x 256: dividend a = i >> 8, divisor b = i & 255, zero
    // divisors included.
    std::vector<std::uint8_t> divisor(65536), dividend(65536);
    for (int sf = -20; sf <= 12; ++sf) {
        // Both arrays are refilled on every pass because the in-place division overwrites the
        // dividend.
        for (int i = 0; i < 65536; ++i) {
            divisor[i] = static_cast<std::uint8_t>(i & 0xFF);
            dividend[i] = static_cast<std::uint8_t>(i >> 8);
        }
        // A step of 256 bytes makes the rows contiguous. Every row holds divisor 0 in its first
        // column, so the call must return the warning rather than StatusOk.
        ASSERT_EQ(builtin::ippiDiv_8u_C1IRSfs(divisor.data(), 256, dividend.data(), 256,
                                              ImageSize{256, 256}, sf),
                  WarningDivideByZero);
        for (int i = 0; i < 65536; ++i) {
            const int a = i >> 8, b = i & 0xFF;
            const std::uint8_t expected =
                b == 0 ? ZeroDivisor<std::uint8_t>(a) : ScaledQuotient<std::uint8_t>(a, b, sf);
            ASSERT_EQ(dividend[i], expected) << a << " / " << b << " sf " << sf;
        }
    }
}

// The reciprocal table, built independently: 1/i rounded to six decimals
// with halves up, then read as the nearest single-precision value.
std::vector<float> ReferenceReciprocals() {
    std::vector<float> table(256);
    // Entry 0 is set directly and is not derived from the formula.
    table[0] = 0.000001f;
    for (int i = 1; i < 256; ++i) {
        // (2000000 + i) / (2i) is floor(10^6 / i + 1/2), so halves round up. For i = 6 it is
        // 2000006 / 12 = 166667, giving 0.166667. For i = 128 it is 2000128 / 256 = 7813, giving
        // 0.007813.
        const long micros = (2000000L + i) / (2L * i);
        char text[32];
        // Formatting the six-decimal value as text lets strtof pick the nearest float,
        // independently of any arithmetic in the code under test.
        std::snprintf(text, sizeof text, "%ld.%06ld", micros / 1000000, micros % 1000000);
        table[i] = std::strtof(text, nullptr);
    }
    return table;
}

TEST(SampleDivision8u, ReciprocalTableHoldsSixDecimalReciprocals) {
    const std::vector<float> expected = ReferenceReciprocals();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(sample_division::DivCReciprocal8u[i], expected[i]) << i;
    EXPECT_EQ(sample_division::DivCReciprocal8u[2], 0.5f);
    EXPECT_EQ(sample_division::DivCReciprocal8u[6], 0.166667f);
    EXPECT_EQ(sample_division::DivCReciprocal8u[128], 0.007813f);
    EXPECT_EQ(sample_division::DivCReciprocal8u[255], 0.003922f);
}

// x times the table reciprocal times 2^-sf, rounded half to even and
// limited to 255; the products are exact, so the reference rounds the exact
// rational value of the float reciprocal.
std::uint8_t TableQuotient(int x, float reciprocal, int sf) {
    int exponent;
    // frexp gives a mantissa in [0.5, 1), so scaling it by 2^53 yields an integer that holds the
    // float exactly.
    const double mantissa = std::frexp(static_cast<double>(reciprocal), &exponent);
    const auto m =
        static_cast<Int128>(std::ldexp(mantissa, 53)); // reciprocal = m * 2^(exponent - 53)
    // For a reciprocal of 0.5, exponent is 0 and m is 2^52, so with sf 0 the shift is 53 and x *
    // 2^52 / 2^53 is x / 2. Raising sf by one halves the result.
    const int shift = 53 - exponent + sf;              // x * m / 2^shift
    return reference::Scaled<std::uint8_t>(Int128{x} * m, shift);
}

TEST(SampleDivision8u, ConstantDivisionFollowsTheReciprocalTableForEveryByteDivisorAndScaleFactor) {
    const std::vector<float> table = ReferenceReciprocals();
    std::vector<std::uint8_t> src(256), dst(256), inPlace(256);
    for (int i = 0; i < 256; ++i)
        src[i] = static_cast<std::uint8_t>(i);
    for (int sf = -20; sf <= 12; ++sf) {
        for (int value = 1; value < 256; ++value) {
            // This is reset for each divisor because the in-place call overwrites it.
            inPlace = src;
            ASSERT_EQ(builtin::ippsDivC_8u_Sfs(src.data(), static_cast<std::uint8_t>(value),
                                               dst.data(), 256, sf),
                      StatusOk);
            ASSERT_EQ(builtin::ippsDivC_8u_ISfs(static_cast<std::uint8_t>(value), inPlace.data(),
                                                256, sf),
                      StatusOk);
            ASSERT_EQ(dst, inPlace) << value << " sf " << sf;
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(dst[x], TableQuotient(x, table[value], sf))
                    << x << " / " << value << " sf " << sf;
        }
    }
}

TEST(SampleDivision8u, TableRoundingExamples) {
    struct Case {
        std::uint8_t x, value;
        int sf;
        std::uint8_t expected;
    };
    // 3 * 0.166667f is just above 0.5, so it gives 1 rather than a tie. 64 * 0.007813 is about
    // 0.500032, giving 1. Halving 1, 3 and 7 gives the exact ties 0.5, 1.5 and 3.5, which go to
    // even as 0, 2 and 4. 255 / 1 with sf -1 is 510, which saturates to 255.
    const Case cases[] = {{3, 6, 0, 1},      {64, 128, 0, 1}, {100, 3, 0, 33}, {255, 255, 0, 1},
                          {255, 1, -1, 255}, {1, 2, 0, 0},    {3, 2, 0, 2},    {7, 2, 0, 4}};
    for (const Case& c : cases) {
        // The output is preset to 77 so that a call that writes nothing cannot pass.
        std::uint8_t out = 77;
        ASSERT_EQ(builtin::ippsDivC_8u_Sfs(&c.x, c.value, &out, 1, c.sf), StatusOk);
        EXPECT_EQ(out, c.expected) << int(c.x) << " / " << int(c.value) << " sf " << c.sf;
    }
}

// No divisor here is 0, so the image calls below expect StatusOk rather than the warning.
const std::vector<std::int16_t> kDivisors16{1,  -1,  2,   -2,   3,     6,     -7,
                                            10, 255, 256, 4096, 32767, -32768};

TEST(SampleDivision16s, ImageDivisionMatchesTheExactRuleOnEveryDividend) {
    std::vector<std::int16_t> divisor(65536), dividend(65536);
    for (int sf = -33; sf <= 20; ++sf) {
        for (std::int16_t b : kDivisors16) {
            // Refilled for each divisor because the in-place call overwrites the dividend.
            for (int i = 0; i < 65536; ++i) {
                divisor[i] = b;
                dividend[i] = static_cast<std::int16_t>(i - 32768);
            }
            // A step of 512 bytes is 256 int16 values, so all 65536 dividends form one contiguous
            // image.
            ASSERT_EQ(builtin::ippiDiv_16s_C1IRSfs(divisor.data(), 512, dividend.data(), 512,
                                                   ImageSize{256, 256}, sf),
                      StatusOk);
            for (int i = 0; i < 65536; ++i)
                ASSERT_EQ(dividend[i], ScaledQuotient<std::int16_t>(i - 32768, b, sf))
                    << (i - 32768) << " / " << b << " sf " << sf;
        }
    }
}

TEST(SampleDivision16s, ConstantDivisionMatchesTheExactRuleAndInPlaceEqualsOutOfPlace) {
    std::vector<std::int16_t> src(65536), dst(65536), inPlace(65536);
    for (int i = 0; i < 65536; ++i)
        src[i] = static_cast<std::int16_t>(i - 32768);
    for (int sf = -33; sf <= 20; ++sf) {
        for (std::int16_t b : kDivisors16) {
            inPlace = src;
            ASSERT_EQ(builtin::ippsDivC_16s_Sfs(src.data(), b, dst.data(), 65536, sf), StatusOk);
            ASSERT_EQ(builtin::ippsDivC_16s_ISfs(b, inPlace.data(), 65536, sf), StatusOk);
            ASSERT_EQ(dst, inPlace);
            for (int i = 0; i < 65536; ++i)
                ASSERT_EQ(dst[i], ScaledQuotient<std::int16_t>(src[i], b, sf))
                    << src[i] << " / " << b << " sf " << sf;
        }
    }
}

TEST(SampleDivision16s, ZeroDivisorsGiveSaturatedValuesAndTheWarning) {
    std::vector<std::int16_t> divisor{2, 2, 2, 0, 0, 0, -1};
    // The values -7 / 2 = -3.5, -5 / 2 = -2.5 and 7 / 2 = 3.5 give -4, -2 and 4, with ties going
    // to even. 5 / 0 and -5 / 0 saturate to the range ends and 0 / 0 gives 0. -32768 / -1 = 32768
    // saturates to 32767.
    std::vector<std::int16_t> dividend{-7, -5, 7, 5, -5, 0, -32768};
    EXPECT_EQ(
        builtin::ippiDiv_16s_C1IRSfs(divisor.data(), 14, dividend.data(), 14, ImageSize{7, 1}, 0),
        WarningDivideByZero);
    EXPECT_EQ(dividend, (std::vector<std::int16_t>{-4, -2, 4, 32767, -32768, 0, 32767}));
}

// An image whose only zero divisor lies in its first row is processed to
// the last row and gives the warning.
TEST(SampleDivisionImages, EveryRowIsProcessedAfterAZeroDivisor) {
    std::vector<std::uint8_t> divisor{0, 1, 2, 2, 3, 3};
    std::vector<std::uint8_t> dividend{9, 0, 7, 5, 9, 200};
    EXPECT_EQ(
        builtin::ippiDiv_8u_C1IRSfs(divisor.data(), 2, dividend.data(), 2, ImageSize{2, 3}, 0),
        WarningDivideByZero);
    // 9 / 0 gives 255, 7 / 2 = 3.5 gives 4, 5 / 2 = 2.5 gives 2 and 200 / 3 gives 67, so the rows
    // after the zero were still divided.
    EXPECT_EQ(dividend, (std::vector<std::uint8_t>{255, 0, 4, 2, 3, 67}));
}

TEST(SampleDivisionImages, ConstantFormsEqualTheVectorFormPerRow) {
    // A step of 8 with width 5 leaves three padding bytes per row. Those bytes must stay 0xEE in
    // out and keep the source values in inPlace.
    constexpr std::int32_t kWidth = 5, kHeight = 3, kStep = 8;
    std::vector<std::uint8_t> src(kHeight * kStep);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i * 19);
    std::vector<std::uint8_t> out(src.size(), 0xEE), inPlace = src;
    ASSERT_EQ(builtin::ippiDivC_8u_C1RSfs(src.data(), kStep, 3, out.data(), kStep,
                                          ImageSize{kWidth, kHeight}, -1),
              StatusOk);
    ASSERT_EQ(
        builtin::ippiDivC_8u_C1IRSfs(3, inPlace.data(), kStep, ImageSize{kWidth, kHeight}, -1),
        StatusOk);
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t row[kWidth];
        // The vector form on each row's 5 samples gives the reference that both image forms must
        // match; sf -1 doubles each quotient.
        builtin::ippsDivC_8u_Sfs(&src[y * kStep], 3, row, kWidth, -1);
        for (int x = 0; x < kStep; ++x) {
            EXPECT_EQ(out[y * kStep + x], x < kWidth ? row[x] : 0xEE);
            EXPECT_EQ(inPlace[y * kStep + x], x < kWidth ? row[x] : src[y * kStep + x]);
        }
    }
    std::vector<std::int16_t> words{100, -100, 7, -7};
    std::vector<std::int16_t> wordsOut(4);
    ASSERT_EQ(
        builtin::ippiDivC_16s_C1RSfs(words.data(), 4, -2, wordsOut.data(), 4, ImageSize{2, 2}, 0),
        StatusOk);
    // With the divisor -2, 7 / -2 = -3.5 goes to -4 and -7 / -2 = 3.5 goes to 4, with ties going
    // to even.
    EXPECT_EQ(wordsOut, (std::vector<std::int16_t>{-50, 50, -4, 4}));
    ASSERT_EQ(builtin::ippiDivC_16s_C1IRSfs(-2, words.data(), 4, ImageSize{2, 2}, 0), StatusOk);
    EXPECT_EQ(words, wordsOut);
}

// Fault mended: any scale factor costs the same and gives the result of the
// nearest end of the range in which sf still changes a result.
TEST(SampleDivisionChecks, ExtremeScaleFactorsAreBoundedAndExact) {
    constexpr int kMin = std::numeric_limits<std::int32_t>::min();
    constexpr int kMax = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int16_t> words{-32768, -1, 0, 1, 32767};
    for (int sf : {kMin, kMax}) {
        std::vector<std::int16_t> out(5), image = words;
        std::vector<std::int16_t> divisor(5, 3);
        ASSERT_EQ(builtin::ippsDivC_16s_Sfs(words.data(), 3, out.data(), 5, sf), StatusOk);
        ASSERT_EQ(
            builtin::ippiDiv_16s_C1IRSfs(divisor.data(), 10, image.data(), 10, ImageSize{5, 1}, sf),
            StatusOk);
        for (int i = 0; i < 5; ++i) {
            // At either extreme of sf, the expected result is the same as with sf -60 or 60.
            const std::int16_t expected =
                ScaledQuotient<std::int16_t>(words[i], 3, sf < 0 ? -60 : 60);
            EXPECT_EQ(out[i], expected) << sf;
            EXPECT_EQ(image[i], expected) << sf;
        }
        std::vector<std::uint8_t> bytes{0, 1, 255}, bytesOut(3);
        ASSERT_EQ(builtin::ippsDivC_8u_Sfs(bytes.data(), 255, bytesOut.data(), 3, sf), StatusOk);
        // With a huge negative sf, 1 / 255 is scaled far past 255 and saturates, while 0 stays 0.
        // With a huge positive sf, every quotient rounds to 0.
        EXPECT_EQ(bytesOut, sf < 0 ? (std::vector<std::uint8_t>{0, 255, 255})
                                   : (std::vector<std::uint8_t>{0, 0, 0}));
    }
}

TEST(SampleDivisionChecks, CheckOrderAndNothingWrittenOnError) {
    std::vector<std::uint8_t> b{1, 2, 3, 4};
    std::vector<std::int16_t> w{1, 2, 3, 4};
    const std::vector<std::uint8_t> bBefore = b;
    const std::vector<std::int16_t> wBefore = w;
    std::uint8_t* n8 = nullptr;
    std::int16_t* n16 = nullptr;
    // The cases fix the order of checks. Null pointers come before a width of 0, and sizes come
    // before steps and before a zero constant. For the image-constant form, the step is tested
    // before the zero value.
    const reference::StatusCase cases[] = {
        {"image, null destination with width 0",
         builtin::ippiDiv_8u_C1IRSfs(b.data(), 4, n8, 4, ImageSize{0, 1}, 0), StatusNullPointer},
        {"image, height 0",
         builtin::ippiDiv_16s_C1IRSfs(w.data(), 8, w.data(), 8, ImageSize{4, 0}, 0), StatusBadSize},
        {"image, step 0", builtin::ippiDiv_8u_C1IRSfs(b.data(), 4, b.data(), 0, ImageSize{4, 1}, 0),
         StatusBadStep},
        {"image, divisor step 0",
         builtin::ippiDiv_16s_C1IRSfs(w.data(), 0, w.data(), 8, ImageSize{4, 1}, 0), StatusBadStep},
        {"vector, null source", builtin::ippsDivC_16s_Sfs(n16, 2, w.data(), 4, 0),
         StatusNullPointer},
        {"vector, length 0", builtin::ippsDivC_8u_Sfs(b.data(), 2, b.data(), 0, 0), StatusBadSize},
        {"vector, zero constant", builtin::ippsDivC_16s_Sfs(w.data(), 0, w.data(), 4, 0),
         StatusDivisorZero},
        {"in place, null", builtin::ippsDivC_8u_ISfs(0, n8, 0, 0), StatusNullPointer},
        {"in place, length 0 before the zero constant",
         builtin::ippsDivC_16s_ISfs(0, w.data(), 0, 0), StatusBadSize},
        {"in place, zero constant", builtin::ippsDivC_8u_ISfs(0, b.data(), 4, 0),
         StatusDivisorZero},
        {"image constant, zero value after the step test",
         builtin::ippiDivC_8u_C1RSfs(b.data(), 0, 0, b.data(), 4, ImageSize{4, 1}, 0),
         StatusBadStep},
        {"image constant, zero value",
         builtin::ippiDivC_16s_C1IRSfs(0, w.data(), 8, ImageSize{4, 1}, 0), StatusDivisorZero},
        {"image constant, width 0 before the zero value",
         builtin::ippiDivC_8u_C1IRSfs(0, b.data(), 4, ImageSize{0, 1}, 0), StatusBadSize},
    };
    reference::ExpectStatuses(cases);
    // The buffers are unchanged even though several failing calls name them as destinations.
    EXPECT_EQ(b, bBefore);
    EXPECT_EQ(w, wBefore);
}

} // namespace
