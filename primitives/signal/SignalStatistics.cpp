/*
 * Computes reductions of double, float and 32-bit integer vectors and normalises vectors element
 * by element. Sums, means and the standard deviation share PairedSums, whose fixed split into two
 * partial sums decides the last bits of their results. Maxima and minima share Extreme, and the
 * dot-product entries wrap two unchecked kernels. Every entry validates length and pointers
 * through CheckVector before touching memory; the standard deviation passes 2 where the others
 * pass 1.
 */
#include "primitives/signal/SignalStatistics.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/SignalChecks.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Sum over groups of four with two partial sums: positions 0 and 2 of each
// group go to the first, 1 and 3 to the second, the elements behind the last
// whole group to the first. `Value` maps an element to the summand.
template <class T, class Value>
void PairedSums(const T* src, std::int32_t len, Value value, double& first, double& second) {
    double s1 = 0.0;
    double s2 = 0.0;
    std::int32_t i = 0;
    // Example with len = 6: the loop covers one group, so first = v0 + v2 + v4 + v5 and second =
    // v1 + v3.
    for (; i + 4 <= len; i += 4) {
        s1 += value(src[i]);
        s2 += value(src[i + 1]);
        s1 += value(src[i + 2]);
        s2 += value(src[i + 3]);
    }
    for (; i < len; ++i) s1 += value(src[i]);
    first = s1;
    second = s2;
}

// The two partial sums are joined only after the whole vector has been summed, keeping the fixed
// summation order.
double SumOf(const double* src, std::int32_t len) {
    double s1, s2;
    PairedSums(
        src, len, [](double x) { return x; }, s1, s2);
    return s1 + s2;
}

template <class Better>
PrimitiveStatus Extreme(const double* src, std::int32_t len, double* result, std::int32_t* index, Better better) {
    // src[0] is read without a check, so callers validate the length first. Strict comparison
    // keeps the first position on ties. A NaN never wins a comparison: one at position 0 stays the
    // result, and later ones are passed over.
    double value = src[0];
    std::int32_t position = 0;
    for (std::int32_t i = 1; i < len; ++i) {
        if (better(src[i], value)) {
            value = src[i];
            position = i;
        }
    }
    *result = value;
    if (index) *index = position;
    return StatusOk;
}

bool Greater(double a, double b) { return a > b; }
bool Less(double a, double b) { return a < b; }

// 2 to the power -factor, built in the exponent field (factor within -31..93).
long double ScaleMultiplier(std::int32_t factor) {
    if (factor == 0) return 1.0L;
    // The bits hold a biased exponent of 1023 - factor and a zero fraction, which is exactly
    // 2^-factor; factor 3 gives exponent 1020, that is 0.125. The range -31..93 keeps the exponent
    // between 930 and 1054.
    const std::uint64_t bits = static_cast<std::uint64_t>(1023 - factor) << 52;
    double multiplier;
    std::memcpy(&multiplier, &bits, sizeof multiplier);
    return multiplier;
}

// Saturates to the signed 32-bit range and rounds half to even by adding a
// half, truncating and stepping an odd exact result one toward zero.
std::int32_t RoundSaturated(long double value) {
    // Clamping first keeps the later cast to 64 bits within range for any finite sum.
    if (value > 2147483647.0L) value = 2147483647.0L;
    if (value < -2147483648.0L) value = -2147483648.0L;
    if (value >= 0) {
        const long double shifted = value + 0.5L;
        auto rounded = static_cast<std::int64_t>(shifted);
        // A tie lands exactly on an integer after the half is added, and an odd one is stepped
        // back: 2.5 gives 3.0, which is odd, so 2, while 3.5 gives 4 and stays.
        if ((rounded & 1) != 0 && static_cast<long double>(rounded) == shifted) --rounded;
        return static_cast<std::int32_t>(rounded);
    }
    const long double shifted = value - 0.5L;
    auto rounded = static_cast<std::int64_t>(shifted);
    // The mirror case for negatives: -2.5 gives -3.0, which is odd and exact, so the result is -2.
    if ((rounded & 1) != 0 && static_cast<long double>(rounded) == shifted) ++rounded;
    return static_cast<std::int32_t>(rounded);
}

template <class T>
PrimitiveStatus Normalize(const T* src, T* dst, std::int32_t len, T subtrahend, T divisor) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    // Also refuses a divisor that does not compare (not a number).
    if (!(std::fabs(divisor) >= std::numeric_limits<T>::min())) return StatusDivisorZero;
    // The test above also refuses subnormal divisors, since it requires at least the smallest
    // normal magnitude. Each element is then multiplied by this one reciprocal rather than
    // divided.
    const T reciprocal = T(1) / divisor;
    for (std::int32_t i = 0; i < len; ++i) dst[i] = (src[i] - subtrahend) * reciprocal;
    return StatusOk;
}

} // namespace

void DotProdRealKernel(const double* src1, const double* src2, std::int32_t len, double* dp) {
    double sum = 0.0;
    for (std::int32_t i = 0; i < len; ++i) sum += src1[i] * src2[i];
    *dp = sum;
}

void DotProdComplexKernel(const TPNRealComplex* src1, const TPNRealComplex* src2, std::int32_t len,
                          TPNRealComplex* dp) {
    double re = 0.0;
    double im = 0.0;
    for (std::int32_t i = 0; i < len; ++i) {
        // (a + bi)(c + di) = (ac - bd) + (ad + bc)i, summed in position order into separate real
        // and imaginary accumulators.
        re += src1[i].re * src2[i].re - src1[i].im * src2[i].im;
        im += src1[i].re * src2[i].im + src1[i].im * src2[i].re;
    }
    *dp = TPNRealComplex{re, im};
}

namespace builtin {

PrimitiveStatus ippsSum_64f(const double* src, std::int32_t len, double* sum) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, sum); status != StatusOk) return status;
    *sum = SumOf(src, len);
    return StatusOk;
}

PrimitiveStatus ippsMean_64f(const double* src, std::int32_t len, double* mean) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, mean); status != StatusOk) return status;
    *mean = SumOf(src, len) / len;
    return StatusOk;
}

PrimitiveStatus ippsMean_32f(const float* src, std::int32_t len, float* mean, std::int32_t) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, mean); status != StatusOk) return status;
    // The two partial sums run over the whole groups; the rest is added after
    // they are joined.
    const std::int32_t whole = len & ~3;
    double s1, s2;
    PairedSums(
        src, whole, [](float x) { return static_cast<double>(x); }, s1, s2);
    double sum = s1 + s2;
    for (std::int32_t i = whole; i < len; ++i) sum += src[i];
    *mean = static_cast<float>(sum / len);
    return StatusOk;
}

PrimitiveStatus ippsStdDev_64f(const double* src, std::int32_t len, double* stdDev) {
    if (PrimitiveStatus status = CheckVector(len, 2, src, stdDev); status != StatusOk) return status;
    // Two passes: the mean, then the squared deviations from it, corrected by
    // the sum of the deviations for the rounding of the mean. A one-pass sum
    // of squares cancels catastrophically for data far from zero.
    const double n = len;
    const double mean = SumOf(src, len) / n;
    double d1, d2, q1, q2;
    PairedSums(
        src, len, [mean](double x) { return x - mean; }, d1, d2);
    PairedSums(
        src, len, [mean](double x) { return (x - mean) * (x - mean); }, q1, q2);
    // d is the sum of the deviations, zero in exact arithmetic. f = sum of squares - d^2 / n
    // removes the error that the rounded mean leaves in the squares.
    const double d = d1 + d2;
    const double f = (q1 + q2) - d * d / n;
    // Equal elements give exactly 0, whatever the rounding of their mean.
    bool equal = true;
    // A zero or negative f and equal elements both give 0. Otherwise the variance divides by n -
    // 1, the sample form.
    for (std::int32_t i = 1; i < len && equal; ++i) equal = src[i] == src[0];
    *stdDev = f > 0.0 && !equal ? BridgeSqrt(f / (n - 1.0)) : 0.0;
    return StatusOk;
}

PrimitiveStatus ippsMax_64f(const double* src, std::int32_t len, double* max) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, max); status != StatusOk) return status;
    return Extreme(src, len, max, nullptr, Greater);
}

PrimitiveStatus ippsMin_64f(const double* src, std::int32_t len, double* min) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, min); status != StatusOk) return status;
    return Extreme(src, len, min, nullptr, Less);
}

PrimitiveStatus ippsMaxIndx_64f(const double* src, std::int32_t len, double* max, std::int32_t* index) {
    // A null index falls back to the plain extreme, which runs its own checks.
    if (!index) return ippsMax_64f(src, len, max);
    if (PrimitiveStatus status = CheckVector(len, 1, src, max); status != StatusOk) return status;
    return Extreme(src, len, max, index, Greater);
}

PrimitiveStatus ippsMinIndx_64f(const double* src, std::int32_t len, double* min, std::int32_t* index) {
    if (!index) return ippsMin_64f(src, len, min);
    if (PrimitiveStatus status = CheckVector(len, 1, src, min); status != StatusOk) return status;
    return Extreme(src, len, min, index, Less);
}

PrimitiveStatus ippsNormDiff_L1_64f(const double* src1, const double* src2, std::int32_t len, double* norm) {
    if (PrimitiveStatus status = CheckVector(len, 1, src1, src2, norm); status != StatusOk) return status;
    double sum = 0.0;
    for (std::int32_t i = 0; i < len; ++i) sum += std::fabs(src1[i] - src2[i]);
    *norm = sum;
    return StatusOk;
}

PrimitiveStatus ippsNormDiff_L2_64f(const double* src1, const double* src2, std::int32_t len, double* norm) {
    if (PrimitiveStatus status = CheckVector(len, 1, src1, src2, norm); status != StatusOk) return status;
    double sum = 0.0;
    for (std::int32_t i = 0; i < len; ++i) {
        const double d = src1[i] - src2[i];
        sum += d * d;
    }
    *norm = BridgeSqrt(sum);
    return StatusOk;
}

PrimitiveStatus ippsNormDiff_Inf_64f(const double* src1, const double* src2, std::int32_t len, double* norm) {
    if (PrimitiveStatus status = CheckVector(len, 1, src1, src2, norm); status != StatusOk) return status;
    // The maximum starts at 0, so the norm is never negative. A NaN difference fails the
    // comparison and is passed over.
    double largest = 0.0;
    for (std::int32_t i = 0; i < len; ++i) {
        const double d = std::fabs(src1[i] - src2[i]);
        if (d > largest) largest = d;
    }
    *norm = largest;
    return StatusOk;
}

PrimitiveStatus ippsNorm_L2_64fc64f(const TPNRealComplex* src, std::int32_t len, double* norm) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, norm); status != StatusOk) return status;
    double even = 0.0;
    double odd = 0.0;
    std::int32_t i = 0;
    // Even positions go to one sum and odd ones to the other, with an odd last element added to
    // the even sum; the two are joined before the root.
    for (; i + 2 <= len; i += 2) {
        even += src[i].re * src[i].re + src[i].im * src[i].im;
        odd += src[i + 1].re * src[i + 1].re + src[i + 1].im * src[i + 1].im;
    }
    if (i < len) even += src[i].re * src[i].re + src[i].im * src[i].im;
    *norm = BridgeSqrt(even + odd);
    return StatusOk;
}

PrimitiveStatus ippsDotProd_64f(const double* src1, const double* src2, std::int32_t len, double* dp) {
    if (PrimitiveStatus status = CheckVector(len, 1, src1, src2, dp); status != StatusOk) return status;
    DotProdRealKernel(src1, src2, len, dp);
    return StatusOk;
}

PrimitiveStatus ippsDotProd_64fc(const TPNRealComplex* src1, const TPNRealComplex* src2, std::int32_t len,
                                 TPNRealComplex* dp) {
    if (PrimitiveStatus status = CheckVector(len, 1, src1, src2, dp); status != StatusOk) return status;
    DotProdComplexKernel(src1, src2, len, dp);
    return StatusOk;
}

PrimitiveStatus ippsDotProd_32s_Sfs(const std::int32_t* src1, const std::int32_t* src2, std::int32_t len,
                                    std::int32_t* dp, std::int32_t scaleFactor) {
    if (PrimitiveStatus status = CheckVector(len, 1, src1, src2, dp); status != StatusOk) return status;
    // The factor is limited to the range ScaleMultiplier can build. Example: a sum of 10 with
    // scaleFactor 2 is scaled by 0.25 to 2.5 and rounds to 2, and results beyond 32 bits saturate.
    const std::int32_t factor = scaleFactor > 93 ? 93 : (scaleFactor < -31 ? -31 : scaleFactor);
    // Each product is exact; the accumulator has a mantissa of at least 64 bits.
    long double sum = 0.0L;
    // Each product is formed in 64 bits, where two 32-bit factors cannot overflow.
    for (std::int32_t i = 0; i < len; ++i)
        sum += static_cast<long double>(static_cast<std::int64_t>(src1[i]) * src2[i]);
    *dp = RoundSaturated(sum * ScaleMultiplier(factor));
    return StatusOk;
}

PrimitiveStatus ippsNormalize_64f(const double* src, double* dst, std::int32_t len, double subtrahend, double divisor) {
    return Normalize(src, dst, len, subtrahend, divisor);
}

PrimitiveStatus ippsNormalize_32f(const float* src, float* dst, std::int32_t len, float subtrahend, float divisor) {
    return Normalize(src, dst, len, subtrahend, divisor);
}

} // namespace builtin
