/*
 * Checks the real and complex convolution and auto- and cross-correlation primitives against
 * direct sums computed in long double. Each operation has three kinds of test: agreement within a
 * relative tolerance on random inputs with lengths on both sides of the internal thresholds, exact
 * values on small hand-worked inputs, and the status codes for null pointers and bad sizes. The
 * helpers near the top form the reference. `Value` lifts real and complex samples to one
 * long-double complex type, so a single templated direct sum and a single error measure serve
 * every element type.
 */
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalConvolution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

using namespace signal_test;
using LongComplex = std::complex<long double>;

// Long-double direct sums of the three operations.
std::vector<long double> ReferenceConvolution(const std::vector<double>& a, const std::vector<double>& b) {
    // Needs both inputs nonempty: lengths 3 and 2 give 4 outputs, and each product a[i]*b[j] lands
    // in out[i+j].
    std::vector<long double> out(a.size() + b.size() - 1, 0.0L);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += static_cast<long double>(a[i]) * b[j];
    return out;
}

// The two overloads let the templated reference and `WorstError` treat real and complex samples
// alike.
LongComplex Value(double x) { return LongComplex(x, 0.0L); }
LongComplex Value(TPNRealComplex z) { return LongComplex(z.re, z.im); }

// Computes out[n] = sum over i of conj(a[i]) * b[i+n+lag], and terms whose b index falls outside b
// add nothing. For a={1,2}, b={3,4,5} and lag -1 this gives 6, 11, 14, 5, the values
// `SmallValuesForEveryKindOfLag` expects.
template <class T>
std::vector<LongComplex> ReferenceCross(const std::vector<T>& a, const std::vector<T>& b, std::int64_t count,
                                        std::int64_t lag) {
    std::vector<LongComplex> out(static_cast<std::size_t>(count));
    for (std::int64_t n = 0; n < count; ++n)
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(a.size()); ++i) {
            // The index is formed in 64 bits, so any 32-bit lag plus the loop counters cannot
            // overflow.
            const std::int64_t j = i + n + lag;
            if (j >= 0 && j < static_cast<std::int64_t>(b.size())) out[n] += std::conj(Value(a[i])) * Value(b[j]);
        }
    return out;
}

// Euclidean norm, accumulated in long double.
long double Norm(const std::vector<double>& v) {
    long double s = 0.0L;
    for (double x : v) s += static_cast<long double>(x) * x;
    return std::sqrt(s);
}

// The largest error of `got` against `expected`, relative to the product of
// the input norms (the scale of every output).
template <class T>
double WorstError(const T* got, const std::vector<LongComplex>& expected, long double scale) {
    long double worst = 0.0L;
    // The distance is the absolute value of the complex difference, so for complex outputs both
    // parts count together.
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(Value(got[i]) - expected[i]));
    // By Cauchy–Schwarz no convolution or correlation output can exceed the product of the input
    // norms in magnitude, so dividing by that scale bounds every output's error in the same units.
    return static_cast<double>(worst / scale);
}

// Lengths on both sides of each threshold of the convolution: the total 150,
// the shorter input 32, three times the shorter, the block of 4096; both
// argument orders.
TEST(Convolution, AgreesWithTheDirectSumOnBothSidesOfEveryThreshold) {
    const std::pair<int, int> cases[] = {{100, 40},  {117, 33},   {118, 33},   {90, 60},    {91, 60},   {150, 31},
                                         {300, 31},  {300, 32},   {119, 32},   {200, 40},   {179, 60},  {180, 60},
                                         {181, 60},  {100, 100},  {1, 1},      {1, 500},    {4095, 20}, {4096, 20},
                                         {5000, 10}, {10000, 31}, {4096, 256}, {70000, 700}};
    for (const auto& [la, lb] : cases) {
        for (bool swapped : {false, true}) {
            // Labels any failure inside the loop with the case and argument order.
            SCOPED_TRACE(std::to_string(la) + " x " + std::to_string(lb) + (swapped ? " swapped" : ""));
            // The second argument depends on the length and on which input is being built, so
            // every case gets its own reproducible data.
            const auto a = RandomReals(static_cast<std::size_t>(la), 1000 + la);
            const auto b = RandomReals(static_cast<std::size_t>(lb), 2000 + lb);
            // Convolution is commutative, so one reference serves both argument orders while the
            // primitive may take different paths for them.
            const auto& first = swapped ? b : a;
            const auto& second = swapped ? a : b;
            // The buffer has one slot beyond the la+lb-1 results, preset to 99.0, to catch a write
            // past the end.
            std::vector<double> out(a.size() + b.size() + 1, 99.0);
            ASSERT_EQ(builtin::ippsConv_64f(first.data(), static_cast<std::int32_t>(first.size()), second.data(),
                                            static_cast<std::int32_t>(second.size()), out.data()),
                      StatusOk);
            EXPECT_EQ(out.back(), 99.0) << "wrote past the result";
            const auto reference = ReferenceConvolution(a, b);
            // The real reference is widened to complex only to share `WorstError`.
            const std::vector<LongComplex> expected(reference.begin(), reference.end());
            EXPECT_LE(WorstError(out.data(), expected, Norm(a) * Norm(b)), 64 * kEpsilon);
        }
    }
}

// Below the thresholds the sum is direct: for each output the products are
// added in rising order of the shorter input's index (block by block of the
// longer input from 4096 on), so the values are reproduced bit for bit.
TEST(Convolution, DirectPathAccumulatesInItsFixedOrder) {
    const std::pair<int, int> cases[] = {{100, 40}, {150, 31}, {117, 33}, {4095, 20}, {4096, 20}, {9000, 7}};
    for (const auto& [la, lb] : cases) {
        SCOPED_TRACE(std::to_string(la) + " x " + std::to_string(lb));
        const auto a = RandomReals(static_cast<std::size_t>(la), 3000 + la);
        const auto b = RandomReals(static_cast<std::size_t>(lb), 4000 + lb);
        std::vector<double> expected(a.size() + b.size() - 1, 0.0);
        // Inputs of 4096 or more are split into 4096-long blocks. For 9000 x 7 the blocks start at
        // 0, 4096 and 8192, and the last one covers 808 samples. Shorter inputs form one block.
        const std::size_t block = a.size() >= 4096 ? 4096 : a.size();
        for (std::size_t o = 0; o < a.size(); o += block)
            for (std::size_t i = 0; i < b.size(); ++i)
                for (std::size_t j = o; j < std::min(a.size(), o + block); ++j) expected[i + j] += a[j] * b[i];
        std::vector<double> out(expected.size());
        // Unlike the tolerance test, the arguments are not swapped, because the accumulation order
        // being matched depends on which input comes first.
        ASSERT_EQ(builtin::ippsConv_64f(a.data(), la, b.data(), lb, out.data()), StatusOk);
        // The values are compared by their bits, so even a last-place rounding difference fails.
        for (std::size_t m = 0; m < out.size(); ++m) ASSERT_EQ(Bits(out[m]), Bits(expected[m])) << "output " << m;
    }
}

TEST(Convolution, SmallValuesAndStatuses) {
    const double a[] = {1, 2, 3};
    const double b[] = {1, 1};
    double out[5] = {0, 0, 0, 0, 42};
    // {1,2,3} convolved with {1,1} gives 1, 1+2, 2+3, 3. The fifth slot, 42, must stay as it was.
    ASSERT_EQ(builtin::ippsConv_64f(a, 3, b, 2, out), StatusOk);
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{1, 3, 5, 3, 42}));
    EXPECT_EQ(builtin::ippsConv_64f(a, 0, b, 2, out), StatusBadSize);
    // The length is 0 here as well, yet the null pointer is reported, so the null check comes
    // before the size check.
    EXPECT_EQ(builtin::ippsConv_64f(nullptr, 0, b, 2, out), StatusNullPointer);
    EXPECT_EQ(builtin::ippsConv_64f(a, 3, b, 2, nullptr), StatusNullPointer);
}

template <class T>
std::vector<LongComplex> ReferenceAuto(const std::vector<T>& src, std::size_t dstLen) {
    // Autocorrelation is cross-correlation of the source with itself at lag 0: out[k] = sum
    // conj(src[i])*src[i+k]. Lags from the source length upward come out zero.
    auto full = ReferenceCross(src, src, static_cast<std::int64_t>(dstLen), 0);
    return full;
}

// Lag and source counts on both sides of 600 (real) and 96 (complex).
TEST(AutoCorrelation, AgreesWithTheDirectSumOnBothSidesOfTheThreshold) {
    // Where dstLen exceeds srcLen, as in 599 -> 700, the trailing outputs must be exactly zero,
    // and the 99.0 fill would expose them if they were left unwritten.
    const std::pair<int, int> realCases[] = {{599, 700}, {600, 600}, {600, 599}, {1000, 1200}, {5000, 10}, {3, 5}};
    for (const auto& [srcLen, dstLen] : realCases) {
        SCOPED_TRACE("real " + std::to_string(srcLen) + " -> " + std::to_string(dstLen));
        const auto src = RandomReals(static_cast<std::size_t>(srcLen), 5000 + srcLen);
        std::vector<double> out(static_cast<std::size_t>(dstLen), 99.0);
        ASSERT_EQ(builtin::ippsAutoCorr_64f(src.data(), srcLen, out.data(), dstLen), StatusOk);
        EXPECT_LE(WorstError(out.data(), ReferenceAuto(src, out.size()), Norm(src) * Norm(src)), 64 * kEpsilon);
    }
    const std::pair<int, int> complexCases[] = {{95, 200}, {96, 96}, {96, 95}, {700, 800}, {1, 3}};
    for (const auto& [srcLen, dstLen] : complexCases) {
        SCOPED_TRACE("complex " + std::to_string(srcLen) + " -> " + std::to_string(dstLen));
        const auto src = RandomComplex(static_cast<std::size_t>(srcLen), 6000 + srcLen);
        std::vector<TPNRealComplex> out(static_cast<std::size_t>(dstLen), {99.0, 99.0});
        ASSERT_EQ(builtin::ippsAutoCorr_64fc(src.data(), srcLen, out.data(), dstLen), StatusOk);
        long double norm = 0.0L;
        // The sum of squared magnitudes is already the square of the norm, which is the same scale
        // as Norm(src)*Norm(src) for the real case.
        for (const auto& z : src) norm += static_cast<long double>(z.re) * z.re + static_cast<long double>(z.im) * z.im;
        EXPECT_LE(WorstError(out.data(), ReferenceAuto(src, out.size()), norm), 64 * kEpsilon);
    }
}

TEST(AutoCorrelation, NormalisedFormsAndSmallValues) {
    const double src[] = {1, 2, 3};
    double out[5];
    ASSERT_EQ(builtin::ippsAutoCorr_64f(src, 3, out, 5), StatusOk);
    // For {1,2,3}, lag 0 is 1+4+9=14, lag 1 is 1*2+2*3=8, lag 2 is 1*3=3, and lags 3 and 4 are
    // zero.
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{14, 8, 3, 0, 0}));
    ASSERT_EQ(builtin::ippsAutoCorr_NormA_64f(src, 3, out, 5), StatusOk);
    // NormA multiplies by the reciprocal of the source length rather than dividing by it. Exact
    // equality holds only with that form, since 14*(1/3) and 14/3 can differ in the last bit.
    EXPECT_EQ(std::vector<double>(out, out + 5),
              (std::vector<double>{14.0 * (1.0 / 3), 8.0 * (1.0 / 3), 3.0 * (1.0 / 3), 0, 0}));
    ASSERT_EQ(builtin::ippsAutoCorr_NormB_64f(src, 3, out, 5), StatusOk);
    // NormB divides lag k by srcLen-k: 14/3, 8/2=4 and 3/1=3. Lags past the source stay zero.
    EXPECT_EQ(std::vector<double>(out, out + 5), (std::vector<double>{14.0 / 3, 4, 3, 0, 0}));

    const TPNRealComplex z[] = {{3, 4}};
    TPNRealComplex zout[3];
    ASSERT_EQ(builtin::ippsAutoCorr_64fc(z, 1, zout, 3), StatusOk);
    // For a single sample, lag 0 is |3+4i|^2 = 25 with a zero imaginary part.
    EXPECT_EQ(zout[0].re, 25.0);
    EXPECT_EQ(zout[0].im, 0.0);
    EXPECT_EQ(zout[2].re, 0.0);

    // Above the threshold the normalised forms scale the transform's result.
    const auto longSrc = RandomReals(800, 77);
    std::vector<double> plain(800), normA(800), normB(800);
    // A length of 800 lies above the 600 real threshold, and 200 below lies above the 96 complex
    // one, so these calls exercise the transform path.
    ASSERT_EQ(builtin::ippsAutoCorr_64f(longSrc.data(), 800, plain.data(), 800), StatusOk);
    ASSERT_EQ(builtin::ippsAutoCorr_NormA_64f(longSrc.data(), 800, normA.data(), 800), StatusOk);
    ASSERT_EQ(builtin::ippsAutoCorr_NormB_64f(longSrc.data(), 800, normB.data(), 800), StatusOk);
    for (int k = 0; k < 800; ++k) {
        // Exact equality shows that each normalised form is the plain result scaled once, with no
        // separate computation.
        EXPECT_EQ(normA[k], plain[k] * (1.0 / 800));
        EXPECT_EQ(normB[k], plain[k] / (800 - k));
    }
    const auto longComplex = RandomComplex(200, 78);
    std::vector<TPNRealComplex> cplain(200), cnormB(200);
    ASSERT_EQ(builtin::ippsAutoCorr_64fc(longComplex.data(), 200, cplain.data(), 200), StatusOk);
    ASSERT_EQ(builtin::ippsAutoCorr_NormB_64fc(longComplex.data(), 200, cnormB.data(), 200), StatusOk);
    // Only the imaginary parts are compared, with the same per-lag divisor 200-k.
    for (int k = 0; k < 200; ++k) EXPECT_EQ(cnormB[k].im, cplain[k].im / (200 - k));
}

TEST(AutoCorrelation, Statuses) {
    double v[4] = {};
    TPNRealComplex c[4] = {};
    // A null source is reported even though its length is 0, again ahead of the size check.
    EXPECT_EQ(builtin::ippsAutoCorr_64f(nullptr, 0, v, 4), StatusNullPointer);
    EXPECT_EQ(builtin::ippsAutoCorr_64f(v, 4, v, 0), StatusBadSize);
    EXPECT_EQ(builtin::ippsAutoCorr_NormA_64f(v, 0, v, 4), StatusBadSize);
    EXPECT_EQ(builtin::ippsAutoCorr_NormB_64f(v, 4, nullptr, 4), StatusNullPointer);
    EXPECT_EQ(builtin::ippsAutoCorr_64fc(c, 0, c, 4), StatusBadSize);
    EXPECT_EQ(builtin::ippsAutoCorr_NormB_64fc(nullptr, 4, c, 4), StatusNullPointer);
}

TEST(CrossCorrelation, SmallValuesForEveryKindOfLag) {
    const double a[] = {1, 2};
    const double b[] = {3, 4, 5};
    const struct {
        std::int32_t lag;
        std::vector<double> expected;
    } cases[] = {{-1, {6, 11, 14, 5}}, {-3, {0, 0, 6, 11}},       {2, {5, 0, 0, 0}},
                 {3, {0, 0, 0, 0}},    {INT32_MIN, {0, 0, 0, 0}}, {INT32_MAX, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        std::vector<double> out(4, 99.0);
        ASSERT_EQ(builtin::ippsCrossCorr_64f(a, 2, b, 3, out.data(), 4, c.lag), StatusOk);
        EXPECT_EQ(out, c.expected) << "lag " << c.lag;
    }
    const TPNRealComplex i[] = {{0, 1}};
    const TPNRealComplex one[] = {{1, 0}};
    TPNRealComplex out[1];
    // The result conj(i)*1 = -i shows that the first argument is the one conjugated.
    ASSERT_EQ(builtin::ippsCrossCorr_64fc(i, 1, one, 1, out, 1, 0), StatusOk);
    EXPECT_EQ(out[0].re, 0.0);
    EXPECT_EQ(out[0].im, -1.0);
}

// Output counts on both sides of the work threshold 511, with lags before,
// across and after the overlap.
TEST(CrossCorrelation, AgreesWithTheDirectSumOnBothSidesOfTheThreshold) {
    const struct {
        int len1, len2, count, lag;
    } cases[] = {{600, 600, 511, -300},    {600, 600, 512, -300},   {600, 1200, 1023, 0},  {600, 1200, 1024, 0},
                 {2000, 700, 1500, -1800}, {700, 2000, 1600, -900}, {50, 3000, 3000, -40}, {1000, 1000, 3000, -2500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.len1) + " x " + std::to_string(c.len2) + " count " + std::to_string(c.count) +
                     " lag " + std::to_string(c.lag));
        const auto a = RandomReals(static_cast<std::size_t>(c.len1), 7000 + c.len1);
        const auto b = RandomReals(static_cast<std::size_t>(c.len2), 8000 + c.len2);
        std::vector<double> out(static_cast<std::size_t>(c.count), 99.0);
        // With lag -1800 and lengths 2000 and 700, many outputs have no overlap at all. The
        // reference computes those as zero too.
        ASSERT_EQ(builtin::ippsCrossCorr_64f(a.data(), c.len1, b.data(), c.len2, out.data(), c.count, c.lag), StatusOk);
        EXPECT_LE(WorstError(out.data(), ReferenceCross(a, b, c.count, c.lag), Norm(a) * Norm(b)), 64 * kEpsilon);

        const auto ca = RandomComplex(static_cast<std::size_t>(c.len1), 9000 + c.len1);
        const auto cb = RandomComplex(static_cast<std::size_t>(c.len2), 9500 + c.len2);
        std::vector<TPNRealComplex> cout(static_cast<std::size_t>(c.count), {99.0, 99.0});
        ASSERT_EQ(builtin::ippsCrossCorr_64fc(ca.data(), c.len1, cb.data(), c.len2, cout.data(), c.count, c.lag),
                  StatusOk);
        long double na = 0.0L, nb = 0.0L;
        for (const auto& z : ca) na += static_cast<long double>(z.re) * z.re + static_cast<long double>(z.im) * z.im;
        for (const auto& z : cb) nb += static_cast<long double>(z.re) * z.re + static_cast<long double>(z.im) * z.im;
        // The square root of the product of the squared norms equals the product of the two norms,
        // which is the real case's scale.
        EXPECT_LE(WorstError(cout.data(), ReferenceCross(ca, cb, c.count, c.lag), std::sqrt(na * nb)), 64 * kEpsilon);
    }
}

TEST(CrossCorrelation, Statuses) {
    double v[4] = {};
    TPNRealComplex c[4] = {};
    // A null first source with zero length gives NullPointer, while the zero lengths further down
    // give BadSize.
    EXPECT_EQ(builtin::ippsCrossCorr_64f(nullptr, 0, v, 4, v, 4, 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsCrossCorr_64f(v, 4, v, 4, nullptr, 4, 0), StatusNullPointer);
    EXPECT_EQ(builtin::ippsCrossCorr_64f(v, 4, v, 0, v, 4, 0), StatusBadSize);
    EXPECT_EQ(builtin::ippsCrossCorr_64f(v, 4, v, 4, v, 0, 0), StatusBadSize);
    EXPECT_EQ(builtin::ippsCrossCorr_64fc(c, 0, c, 4, c, 4, 0), StatusBadSize);
    EXPECT_EQ(builtin::ippsCrossCorr_64fc(c, 4, nullptr, 4, c, 4, 0), StatusNullPointer);
}

} // namespace
