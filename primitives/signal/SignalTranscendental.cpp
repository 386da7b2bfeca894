/*
 * Applies element-wise transcendental and complex operations to double vectors, most of them
 * through MapElements, which checks the vector once and then writes op(src[i]) to dst[i] at each
 * position. Square root and logarithm handle negative, zero and NaN inputs themselves and return a
 * warning status after still writing every element. The exponential gathers in-range elements four
 * at a time, walking from the end, into ExpFour, where one shared reciprocal replaces four
 * divisions; the remaining elements use BridgeExp. Complex thresholding and the complex square
 * root choose between direct and scaled formulas according to the size of the parts.
 */
#include "primitives/signal/SignalTranscendental.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/SignalChecks.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr std::uint64_t kNegativeQuietNan = 0xFFF8000000000000ULL;
constexpr std::uint64_t kPositiveQuietNan = 0x7FF8000000000000ULL;

double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
// The top 32 bits of the representation, holding the sign, the exponent and the leading fraction
// bits, are used for the range tests below.
std::uint32_t HighWord(double x) { return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x) >> 32); }

// Runs `op(src[i])` into dst[i] for every element; src may equal dst.
template <class In, class Out, class Op>
PrimitiveStatus MapElements(const In* src, Out* dst, std::int32_t len, Op op) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    for (std::int32_t i = 0; i < len; ++i) dst[i] = op(src[i]);
    return StatusOk;
}

PrimitiveStatus Sqrt(const double* src, double* dst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    PrimitiveStatus result = StatusOk;
    for (std::int32_t i = 0; i < len; ++i) {
        const double x = src[i];
        // A NaN is not below zero: it goes through the square root and stays NaN.
        if (x < 0.0) {
            // Negative inputs get a negative quiet NaN, but not -0.0, which compares equal to
            // zero. The warning is kept while later elements are still written.
            dst[i] = FromBits(kNegativeQuietNan);
            result = WarningSqrtNegative;
        } else {
            dst[i] = BridgeSqrt(x);
        }
    }
    return result;
}

PrimitiveStatus Ln(const double* src, double* dst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    PrimitiveStatus result = StatusOk;
    for (std::int32_t i = 0; i < len; ++i) {
        const double x = src[i];
        const std::uint32_t hx = HighWord(x);
        // The test uses the sign bit, so -0.0 and negative NaNs also take this branch before the
        // zero and NaN tests.
        if (std::signbit(x)) {
            dst[i] = FromBits(kNegativeQuietNan);
            // Only the first warning is kept; a later zero does not replace a negative-input
            // warning.
            if (result == StatusOk) result = WarningLogNegative;
        } else if ((hx & 0x7FF80000u) == 0x7FF80000u) {
            // A positive quiet NaN comes out as the standard positive quiet pattern. Infinity and
            // other non-finite positives fall through to BridgeLog.
            dst[i] = FromBits(kPositiveQuietNan);
        } else if (x == 0.0) {
            // Only +0.0 reaches this branch, because -0.0 was already taken by the sign test.
            dst[i] = -HUGE_VAL;
            if (result == StatusOk) result = WarningLogZero;
        } else {
            dst[i] = BridgeLog(x);
        }
    }
    return result;
}

// Exponential of the elements gathered four at a time: the argument
// reduction and minimax polynomial of the classic fdlibm exponential, with
// one reciprocal serving the four divisions.
void ExpFour(const double (&x)[4], double (&y)[4]) {
    const double invLn2 = 1.4426950408889634;
    const double ln2Hi = FromBits(0x3FE62E42FEE00000ULL);
    const double ln2Lo = FromBits(0x3DEA39EF35793C76ULL);
    const double twoTo52 = 4503599627370496.0;
    const double p1 = 0.16666666666666602;
    const double p2 = -0.0027777777777015593;
    const double p3 = 6.613756321437934e-05;
    const double p4 = -1.6533902205465252e-06;
    const double p5 = 4.1381367970572385e-08;

    std::int32_t k[4];
    double hi[4], lo[4], r[4], c[4], d[4];
    for (int j = 0; j < 4; ++j) {
        // Round x/ln2 to an integer by adding 2^52 with the sign of x.
        const double shift = std::signbit(x[j]) ? -twoTo52 : twoTo52;
        // Adding 2^52 with x's sign leaves the rounded quotient in the low bits. x = 1 gives
        // 1.4427 + 2^52, stored as 2^52 + 1, so k = 1; x = -1 gives the same magnitude and, with
        // the sign restored, k = -1.
        const double shifted = x[j] * invLn2 + shift;
        const auto magnitude = static_cast<std::int32_t>(std::bit_cast<std::uint64_t>(shifted) & 0xFFFFFFFFu);
        k[j] = std::signbit(x[j]) ? -magnitude : magnitude;
        // kd is k as a double, recovered exactly by removing the shift.
        const double kd = shifted - shift;
        // k*ln2 is subtracted in two pieces, a high and a low part, and hi and lo are kept apart
        // for the final sum.
        hi[j] = x[j] - kd * ln2Hi;
        lo[j] = kd * ln2Lo;
        r[j] = hi[j] - lo[j];
        const double t = r[j] * r[j];
        c[j] = r[j] - t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5))));
        d[j] = 2.0 - c[j];
    }
    // One division serves all four elements: inverse[j] is q times the product of the other three
    // d values, which equals 1 / d[j].
    const double q = 1.0 / (d[0] * d[1] * d[2] * d[3]);
    const double inverse[4] = {q * d[1] * d[2] * d[3], q * d[0] * d[2] * d[3], q * d[0] * d[1] * d[3],
                               q * d[0] * d[1] * d[2]};
    for (int j = 0; j < 4; ++j) {
        // Rebuilds exp(r) from the reduced parts, with r*c/d[j] as the correction term.
        const double value = ((hi[j] + 1.0) - lo[j]) + r[j] * c[j] * inverse[j];
        // Adding k to the exponent field multiplies by 2^k; the sign-extended shift makes a
        // negative k lower the exponent.
        const std::uint64_t bits =
            std::bit_cast<std::uint64_t>(value) + (static_cast<std::uint64_t>(static_cast<std::int64_t>(k[j])) << 52);
        y[j] = std::bit_cast<double>(bits);
    }
}

PrimitiveStatus Exp(const double* src, double* dst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    // Fewer than four elements can never fill a group, so all of them use BridgeExp.
    if (len < 4) {
        for (std::int32_t i = 0; i < len; ++i) dst[i] = BridgeExp(src[i]);
        return StatusOk;
    }
    double group[4];
    double results[4];
    std::int32_t positions[4];
    int gathered = 0;
    // Walking from the end writes only positions already read, so src and dst may be the same
    // array. positions records where each gathered element's result goes back.
    for (std::int32_t i = len - 1; i >= 0; --i) {
        const double x = src[i];
        const std::uint32_t hx = HighWord(x);
        // In-range elements go to the polynomial. The rest are either NaNs, returned as quiet NaNs
        // with their sign, or give 0 when negative and infinity when positive.
        const bool normal = (hx & 0x7FFFFFFFu) < 0x4086232Bu || (!std::signbit(x) && hx < 0x40862E42u);
        if (!normal) {
            if (std::isnan(x))
                dst[i] = FromBits(std::signbit(x) ? kNegativeQuietNan : kPositiveQuietNan);
            else
                dst[i] = std::signbit(x) ? 0.0 : HUGE_VAL;
            continue;
        }
        group[gathered] = x;
        positions[gathered] = i;
        if (++gathered == 4) {
            ExpFour(group, results);
            for (int j = 0; j < 4; ++j) dst[positions[j]] = results[j];
            gathered = 0;
        }
    }
    // Up to three leftover elements, those at the lowest positions, use BridgeExp. With six
    // in-range elements, positions 5..2 go through ExpFour and positions 1 and 0 through
    // BridgeExp.
    for (int j = 0; j < gathered; ++j) dst[positions[j]] = BridgeExp(group[j]);
    return StatusOk;
}

template <class T>
PrimitiveStatus ThresholdReal(const T* src, T* dst, std::int32_t len, T level, std::int32_t relation) {
    // Any relation other than kThresholdGreater selects the lower bound. A NaN element fails both
    // comparisons and passes through unchanged.
    if (relation == kThresholdGreater)
        return MapElements(src, dst, len, [level](T x) { return x > level ? level : x; });
    return MapElements(src, dst, len, [level](T x) { return x < level ? level : x; });
}

// True when re^2 + im^2 of parts no larger than `largest` neither overflows
// nor falls into the subnormal range, so the plain formulas hold.
bool SquaresInRange(double largest) {
    // Parts within 2^-500..2^500 have squares within 2^-1000..2^1000, and the sum of two such
    // squares is at most 2^1001.
    return largest == 0.0 || (largest >= 0x1p-500 && largest <= 0x1p500);
}

PrimitiveStatus ThresholdComplex(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len, double level,
                                 std::int32_t relation) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    if (level < 0.0) return StatusNegativeThreshold;
    const double level2 = level * level;
    const bool greater = relation == kThresholdGreater;
    const bool levelInRange = SquaresInRange(level);
    for (std::int32_t i = 0; i < len; ++i) {
        const TPNRealComplex z = src[i];
        const double largest = std::fmax(std::fabs(z.re), std::fabs(z.im));
        if (levelInRange && SquaresInRange(largest)) {
            const double m2 = z.re * z.re + z.im * z.im;
            if (greater ? m2 > level2 : m2 < level2) {
                // m2 can be zero only in the less-than case, where a zero element has no direction
                // and becomes (level, 0).
                if (m2 == 0.0) {
                    dst[i] = TPNRealComplex{level, 0.0};
                } else {
                    // Scales z onto the circle of radius level. For example, z = (3, 4) with level
                    // 10 and the less-than relation gives m2 = 25, f = 2 and the result (6, 8).
                    const double f = BridgeSqrt(level2 / m2);
                    dst[i] = TPNRealComplex{z.re * f, z.im * f};
                }
            } else {
                dst[i] = z;
            }
            continue;
        }
        // Very large or very small parts or level: compare magnitudes instead
        // of squares. Halving the parts of large elements keeps the magnitude
        // finite; halving is exact there. The element's direction (each part
        // over the magnitude, at most 1) times the level gives the result
        // without an intermediate factor that could overflow or underflow.
        const double c = largest >= 1.0 ? 0.5 : 1.0;
        const double m = std::hypot(z.re * c, z.im * c);
        // Both sides carry the same factor c, so the comparison matches the one on the unscaled
        // magnitude.
        if (greater ? m > level * c : m < level * c) {
            if (m == 0.0)
                dst[i] = TPNRealComplex{level, 0.0};
            else
                dst[i] = TPNRealComplex{z.re * c / m * level, z.im * c / m * level};
        } else {
            dst[i] = z;
        }
    }
    return StatusOk;
}

// The principal root by halving the parts first.
TPNRealComplex HalvedSqrt(TPNRealComplex z) {
    // a and b are half the parts, so s is half the modulus. Example z = (3, 4): a = 1.5, b = 2, s
    // = 2.5, u = 2, result (2, 1).
    const double a = z.re / 2.0;
    const double b = z.im / 2.0;
    const double s = BridgeSqrt(a * a + b * b);
    if (z.re > 0.0) {
        const double u = BridgeSqrt(a + s);
        return {u, b / u};
    }
    // For a negative real part, the imaginary part of the root is found first and takes the sign
    // of z.im: z = (-3, 4) gives v = 2 and the result (1, 2).
    if (z.re < 0.0) {
        double v = BridgeSqrt(s - a);
        if (z.im < 0.0) v = -v;
        return {b / v, v};
    }
    // On the imaginary axis both parts have magnitude sqrt(|z.im| / 2); for example, z = (0, 4)
    // gives (sqrt 2, sqrt 2).
    if (z.re == 0.0) {
        if (z.im < 0.0) {
            const double w = BridgeSqrt(-b);
            return {w, -w};
        }
        const double w = BridgeSqrt(b);
        return {w, w};
    }
    // A real part that is not a number gives not a number in both parts.
    return {z.re, z.re};
}

TPNRealComplex ComplexSqrt(TPNRealComplex z) {
    const double largest = std::fmax(std::fabs(z.re), std::fabs(z.im));
    if (SquaresInRange(largest) || !std::isfinite(z.re) || !std::isfinite(z.im)) return HalvedSqrt(z);
    // Parts so large that a^2 + b^2 overflows, or so small that it loses
    // precision: scale by an even power of two, sqrt(4^k z) = 2^k sqrt(z),
    // which is exact, and take the smaller part of the result from the
    // unscaled element so that it keeps its precision.
    const int k = std::ilogb(largest) / 2;
    const TPNRealComplex r = HalvedSqrt({std::ldexp(z.re, -2 * k), std::ldexp(z.im, -2 * k)});
    const double re = std::ldexp(r.re, k);
    const double im = std::ldexp(r.im, k);
    // z.im / (2 re) follows from (re + i im)^2 = z and is computed from the original element.
    if (z.re > 0.0) return {re, z.im / (2.0 * re)};
    if (z.re < 0.0) return {z.im / (2.0 * im), im};
    // A zero or NaN real part takes both scaled-back parts as they are.
    return {re, im};
}

} // namespace

namespace builtin {

PrimitiveStatus ippsAbs_64f(const double* src, double* dst, std::int32_t len) {
    return MapElements(src, dst, len, [](double x) { return std::fabs(x); });
}
PrimitiveStatus ippsAbs_64f_I(double* srcDst, std::int32_t len) { return ippsAbs_64f(srcDst, srcDst, len); }

PrimitiveStatus ippsSqr_64f(const double* src, double* dst, std::int32_t len) {
    return MapElements(src, dst, len, [](double x) { return x * x; });
}
PrimitiveStatus ippsSqr_64f_I(double* srcDst, std::int32_t len) { return ippsSqr_64f(srcDst, srcDst, len); }

PrimitiveStatus ippsSqrt_64f(const double* src, double* dst, std::int32_t len) { return Sqrt(src, dst, len); }
PrimitiveStatus ippsSqrt_64f_I(double* srcDst, std::int32_t len) { return Sqrt(srcDst, srcDst, len); }

PrimitiveStatus ippsExp_64f(const double* src, double* dst, std::int32_t len) { return Exp(src, dst, len); }
PrimitiveStatus ippsExp_64f_I(double* srcDst, std::int32_t len) { return Exp(srcDst, srcDst, len); }

PrimitiveStatus ippsLn_64f(const double* src, double* dst, std::int32_t len) { return Ln(src, dst, len); }
PrimitiveStatus ippsLn_64f_I(double* srcDst, std::int32_t len) { return Ln(srcDst, srcDst, len); }

PrimitiveStatus ippsThreshold_64f(const double* src, double* dst, std::int32_t len, double level,
                                  std::int32_t relation) {
    return ThresholdReal(src, dst, len, level, relation);
}
PrimitiveStatus ippsThreshold_64f_I(double* srcDst, std::int32_t len, double level, std::int32_t relation) {
    return ThresholdReal<double>(srcDst, srcDst, len, level, relation);
}
PrimitiveStatus ippsThreshold_32f_I(float* srcDst, std::int32_t len, float level, std::int32_t relation) {
    return ThresholdReal<float>(srcDst, srcDst, len, level, relation);
}
PrimitiveStatus ippsThreshold_64fc(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len, double level,
                                   std::int32_t relation) {
    return ThresholdComplex(src, dst, len, level, relation);
}
PrimitiveStatus ippsThreshold_64fc_I(TPNRealComplex* srcDst, std::int32_t len, double level, std::int32_t relation) {
    return ThresholdComplex(srcDst, srcDst, len, level, relation);
}

PrimitiveStatus ippsPowerSpectr_64fc(const TPNRealComplex* src, double* dst, std::int32_t len) {
    return MapElements(src, dst, len, [](TPNRealComplex z) { return z.re * z.re + z.im * z.im; });
}
PrimitiveStatus ippsMagnitude_64fc(const TPNRealComplex* src, double* dst, std::int32_t len) {
    return MapElements(src, dst, len, [](TPNRealComplex z) { return BridgeSqrt(z.re * z.re + z.im * z.im); });
}
PrimitiveStatus ippsPhase_64fc(const TPNRealComplex* src, double* dst, std::int32_t len) {
    return MapElements(src, dst, len, [](TPNRealComplex z) { return BridgeAtan2(z.im, z.re); });
}

PrimitiveStatus ippsSqr_64fc(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len) {
    return MapElements(src, dst, len, [](TPNRealComplex z) {
        // The real part is computed as (re - im)(re + im), which equals re^2 - im^2 in exact
        // arithmetic.
        return TPNRealComplex{(z.re - z.im) * (z.im + z.re), 2.0 * (z.re * z.im)};
    });
}
PrimitiveStatus ippsSqr_64fc_I(TPNRealComplex* srcDst, std::int32_t len) { return ippsSqr_64fc(srcDst, srcDst, len); }

PrimitiveStatus ippsSqrt_64fc(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len) {
    return MapElements(src, dst, len, ComplexSqrt);
}
PrimitiveStatus ippsSqrt_64fc_I(TPNRealComplex* srcDst, std::int32_t len) { return ippsSqrt_64fc(srcDst, srcDst, len); }

} // namespace builtin
