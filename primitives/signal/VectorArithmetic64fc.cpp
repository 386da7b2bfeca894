/*
 * Multiplies, divides and normalizes vectors of double-precision complex values. Multiplication
 * and division run in place on the second vector. Division goes through Div64fcCore, which
 * multiplies the dividend by the divisor's conjugate and scales by the reciprocal of its squared
 * magnitude. Normalization subtracts a complex offset and multiplies by the reciprocal of a real
 * divisor.
 */
#include "primitives/signal/VectorArithmetic.h"

#include "primitives/dispatch/PrimitiveSupport.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

using Complex = TPNRealComplex;

const double kQuietNaN = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000});

// dividend / divisor; a divisor whose squared magnitude is 0 gives the quiet
// NaN in both parts and the status +6.
PrimitiveStatus Div64fcCore(const Complex* divisor, const Complex* dividend, Complex* dst,
                            std::int32_t len) {
    PrimitiveStatus status = StatusOk;
    for (std::int32_t i = 0; i < len; ++i) {
        const Complex b = dividend[i];
        const Complex d = divisor[i];
        // Squared magnitude. A divisor so small that this underflows to 0, such as 1e-200 in both
        // parts, is treated as zero too.
        const double m = d.re * d.re + d.im * d.im;
        if (m == 0.0) {
            dst[i] = Complex{kQuietNaN, kQuietNaN};
            status = WarningDivideByZero;
        } else {
            const double r = 1.0 / m;
            // Example: dividend 1+i, divisor 2i gives m 4, r 0.25, result 0.5-0.5i.
            dst[i] = Complex{(d.re * b.re + d.im * b.im) * r, (d.re * b.im - d.im * b.re) * r};
        }
    }
    return status;
}

} // namespace

PrimitiveStatus builtin::ippsMul_64fc_I(const Complex* pSrc, Complex* pSrcDst, std::int32_t len) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i) {
        const Complex s = pSrc[i];
        const Complex d = pSrcDst[i];
        pSrcDst[i] = Complex{d.re * s.re - d.im * s.im, s.re * d.im + d.re * s.im};
    }
    return StatusOk;
}
PrimitiveStatus builtin::ippsDiv_64fc_I(const Complex* pSrc, Complex* pSrcDst, std::int32_t len) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return Div64fcCore(pSrc, pSrcDst, pSrcDst, len);
}
PrimitiveStatus builtin::ippsNormalize_64fc(const Complex* pSrc, Complex* pDst, std::int32_t len,
                                            Complex vsub, double vdiv) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    // The negated test also rejects NaN and subnormal divisors with StatusDivisorZero, before
    // anything is written.
    if (!(std::fabs(vdiv) >= std::numeric_limits<double>::min())) return StatusDivisorZero;
    const double r = 1.0 / vdiv;
    for (std::int32_t i = 0; i < len; ++i)
        pDst[i] = Complex{(pSrc[i].re - vsub.re) * r, (pSrc[i].im - vsub.im) * r};
    return StatusOk;
}
