/*
 * Applies Bartlett, Hann, Hamming, Blackman and Kaiser windows to real or complex vectors, in
 * place or out of place. Each public entry forwards to a template that checks the vector with
 * CheckVector and then writes each symmetric pair (n, len - 1 - n) once through WeightPair.
 * KeepMiddle gives the odd middle element weight 1. Hann, Hamming and Blackman share CosineWindow,
 * which rotates a cosine/sine pair one angle step per pair, so each call takes one cosine. Kaiser
 * weights come from BesselI0, defined here, which uses the square root and exponential entries on
 * single elements.
 */
#include "primitives/signal/SignalWindows.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/SignalChecks.h"
#include "primitives/signal/SignalTranscendental.h"

#include <cmath>
#include <cstddef>

namespace {

// These overloads let each window template run on doubles and complex values alike; a complex
// element has both parts scaled by the same real weight.
double Weighted(double x, double w) { return x * w; }
TPNRealComplex Weighted(TPNRealComplex z, double w) { return {z.re * w, z.im * w}; }
double Zeroed(double) { return 0.0; }
TPNRealComplex Zeroed(TPNRealComplex) { return {0.0, 0.0}; }

// Multiplies the elements n and len - 1 - n by w.
template <class T>
void WeightPair(const T* src, T* dst, std::int32_t len, std::int32_t n, double w) {
    // src[n] is read before dst[n] is written, and the partner index is different, so this is also
    // correct when src and dst are the same vector.
    dst[n] = Weighted(src[n], w);
    dst[len - 1 - n] = Weighted(src[len - 1 - n], w);
}

// The middle element of an odd length has weight 1: copied out of place,
// left alone in place.
template <class T>
void KeepMiddle(const T* src, T* dst, std::int32_t len) {
    // In place the middle element already holds its own value, so nothing is written.
    if ((len & 1) != 0 && src != dst) dst[len / 2] = src[len / 2];
}

// Number of pairs (n, len - 1 - n) that receive a weight, the two middle
// elements of an even length counting as one pair.
std::int32_t PairCount(std::int32_t len) { return len / 2; }

template <class T>
PrimitiveStatus Bartlett(const T* src, T* dst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 3, src, dst); status != StatusOk) return status;
    // The end weights are 0, so the loop starts at n = 1. For len = 5 the step is 0.5: elements 1
    // and 3 get 0.5 and element 2 is kept. For len = 4, elements 1 and 2 get 2/3.
    dst[0] = Zeroed(src[0]);
    dst[len - 1] = Zeroed(src[len - 1]);
    KeepMiddle(src, dst, len);
    // Running sum of 2/(len - 1), not n times the step.
    const double step = 2.0 / (len - 1);
    double w = 0.0;
    for (std::int32_t n = 1; n < PairCount(len); ++n) {
        w += step;
        WeightPair(src, dst, len, n, w);
    }
    return StatusOk;
}

// Hann, Hamming and Blackman: the weight is a function of C = cos(2 pi n /
// (len - 1)), advanced pair by pair through a rotation by one step.
template <class T, class Weight>
PrimitiveStatus CosineWindow(const T* src, T* dst, std::int32_t len, Weight weight) {
    // The angle 2 pi / (len - 1) lies in (0, pi] for len >= 3, so the positive root gives the
    // right sine. At len = 3 the angle is pi and s1 is 0.
    const double c1 = BridgeCos(6.283185307179586 / (len - 1));
    const double s1 = BridgeSqrt(1.0 - c1 * c1);
    double c = 1.0;
    double s = 0.0;
    KeepMiddle(src, dst, len);
    for (std::int32_t n = 0; n < PairCount(len); ++n) {
        // At pair n, c equals cos(2 pi n / (len - 1)). At n = 0, c is 1, so Hann gives 0 at both
        // ends and Hamming gives 0.08.
        WeightPair(src, dst, len, n, weight(c));
        // The new cosine is kept in a temporary because the sine update still needs the old c.
        const double next = c1 * c - s1 * s;
        s = c1 * s + s1 * c;
        c = next;
    }
    return StatusOk;
}

template <class T>
PrimitiveStatus Hann(const T* src, T* dst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 3, src, dst); status != StatusOk) return status;
    return CosineWindow(src, dst, len, [](double c) { return 0.5 - 0.5 * c; });
}

template <class T>
PrimitiveStatus Hamming(const T* src, T* dst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 3, src, dst); status != StatusOk) return status;
    return CosineWindow(src, dst, len, [](double c) { return 0.54 - 0.46 * c; });
}

template <class T>
PrimitiveStatus Blackman(const T* src, T* dst, std::int32_t len, double alpha) {
    if (PrimitiveStatus status = CheckVector(len, 3, src, dst); status != StatusOk) return status;
    // Length 3 needs no recurrence: both ends are 0 and the middle element is kept.
    if (len == 3) {
        dst[0] = Zeroed(src[0]);
        dst[2] = Zeroed(src[2]);
        KeepMiddle(src, dst, len);
        return StatusOk;
    }
    const double low = 0.5 * (1.0 + alpha);
    const double high = 0.5 * alpha;
    return CosineWindow(src, dst, len, [low, high](double c) {
        // This is the double-angle identity cos 2t = 2c^2 - 1. At c = 1 the weight is 0.5(1 +
        // alpha) - 0.5 - 0.5 alpha = 0.
        const double c2 = 2.0 * c * c - 1.0;
        return (low - 0.5 * c) - high * c2;
    });
}

template <class T>
PrimitiveStatus Kaiser(const T* src, T* dst, std::int32_t len, float alphaFloat) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, dst); status != StatusOk) return status;
    const double alpha = alphaFloat;
    // The check runs before any element is written. For example, alpha 10 and len 63 give 0.5 * 10
    // * 62 = 310, so the call is rejected.
    if (0.5 * std::fabs(alpha) * (len - 1) > 308.0) return StatusWindowTooLarge;
    KeepMiddle(src, dst, len);
    // A single element is its own middle, so KeepMiddle has already handled it.
    if (len == 1) return StatusOk;
    // The weight is I0(alpha sqrt(n (len - 1 - n))) / I0(alpha (len - 1) / 2). The end pair (n =
    // 0) gets 1 / I0 of the maximum. For len = 5, pair 1 uses the root sqrt(3).
    const double reciprocal = 1.0 / BesselI0(0.5 * alpha * (len - 1));
    for (std::int32_t n = 0; n < len / 2; ++n) {
        // n (len - 1 - n) is an exact integer below 2^62.
        double root = static_cast<double>(static_cast<std::int64_t>(n) * (len - 1 - n));
        (void)builtin::ippsSqrt_64f_I(&root, 1);
        // The returned status is ignored because root is never negative.
        WeightPair(src, dst, len, n, BesselI0(alpha * root) * reciprocal);
    }
    return StatusOk;
}

} // namespace

// c[0] + x (c[1] + x (c[2] + ... + x c[n - 1])), innermost term first.
template <std::size_t N>
double Horner(const double (&c)[N], double x) {
    double p = c[N - 1];
    // The unsigned index is decremented in the test, so the loop ends after i = 0 without
    // wrapping.
    for (std::size_t i = N - 1; i-- > 0;) p = c[i] + x * p;
    return p;
}

double BesselI0(double x) {
    static constexpr double kSmall[] = {0.9999999985, 4.0000001935, 3.9999959541, 1.777809969,
                                        0.4443189384, 0.0713758187, 0.0075942968, 0.0008267816};
    static constexpr double kLarge[] = {0.3989422809,  0.0124667783,  0.0017623668,  0.00026,      0.0022585672,
                                        -0.0128314822, 0.0495811118,  -0.1209940805, 0.1895476618, -0.1867783276,
                                        0.1113315511,  -0.0366694767, 0.0051246015};
    // I0 is even, so only |x| is used.
    double a = std::fabs(x);
    if (a < 4.0) {
        const double q = a * 0.25;
        // Below 4 the result is a polynomial in (x/4)^2. At x = 0 it returns kSmall[0].
        return Horner(kSmall, q * q);
    }
    double ea = 0.0;
    (void)builtin::ippsExp_64f(&a, &ea, 1);
    // For |x| >= 4 the result is a polynomial in 4/|x|, scaled by e^|x| / sqrt(|x|).
    return Horner(kLarge, 4.0 / a) * ea / BridgeSqrt(a);
}

namespace builtin {

PrimitiveStatus ippsWinBartlett_64f(const double* src, double* dst, std::int32_t len) {
    return Bartlett(src, dst, len);
}
// The in-place entries pass one pointer as both source and destination. KeepMiddle then skips the
// middle element.
PrimitiveStatus ippsWinBartlett_64f_I(double* srcDst, std::int32_t len) {
    return Bartlett<double>(srcDst, srcDst, len);
}
PrimitiveStatus ippsWinBartlett_64fc_I(TPNRealComplex* srcDst, std::int32_t len) {
    return Bartlett<TPNRealComplex>(srcDst, srcDst, len);
}

PrimitiveStatus ippsWinHann_64f(const double* src, double* dst, std::int32_t len) { return Hann(src, dst, len); }
PrimitiveStatus ippsWinHann_64f_I(double* srcDst, std::int32_t len) { return Hann<double>(srcDst, srcDst, len); }
PrimitiveStatus ippsWinHann_64fc_I(TPNRealComplex* srcDst, std::int32_t len) {
    return Hann<TPNRealComplex>(srcDst, srcDst, len);
}

PrimitiveStatus ippsWinHamming_64f(const double* src, double* dst, std::int32_t len) { return Hamming(src, dst, len); }
PrimitiveStatus ippsWinHamming_64f_I(double* srcDst, std::int32_t len) { return Hamming<double>(srcDst, srcDst, len); }
PrimitiveStatus ippsWinHamming_64fc_I(TPNRealComplex* srcDst, std::int32_t len) {
    return Hamming<TPNRealComplex>(srcDst, srcDst, len);
}

PrimitiveStatus ippsWinBlackman_64f(const double* src, double* dst, std::int32_t len, double alpha) {
    return Blackman(src, dst, len, alpha);
}
PrimitiveStatus ippsWinBlackman_64f_I(double* srcDst, std::int32_t len, double alpha) {
    return Blackman<double>(srcDst, srcDst, len, alpha);
}
PrimitiveStatus ippsWinBlackman_64fc_I(TPNRealComplex* srcDst, std::int32_t len, double alpha) {
    return Blackman<TPNRealComplex>(srcDst, srcDst, len, alpha);
}

PrimitiveStatus ippsWinKaiser_64f(const double* src, double* dst, std::int32_t len, float alpha) {
    return Kaiser(src, dst, len, alpha);
}
PrimitiveStatus ippsWinKaiser_64f_I(double* srcDst, std::int32_t len, float alpha) {
    return Kaiser<double>(srcDst, srcDst, len, alpha);
}
PrimitiveStatus ippsWinKaiser_64fc_I(TPNRealComplex* srcDst, std::int32_t len, float alpha) {
    return Kaiser<TPNRealComplex>(srcDst, srcDst, len, alpha);
}

} // namespace builtin
