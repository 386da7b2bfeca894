/*
 * Divides one 32-bit integer vector into another in place, scaling each quotient by
 * 2^-scaleFactor, rounding it and saturating it to 32 bits. ippsDiv_32s_ISfs checks the arguments
 * and handles zero divisors itself; every other pair goes to ScaledQuotient32s, which widens to 64
 * or 128 bits so the scaled operands cannot overflow.
 */
#include "primitives/signal/VectorArithmetic.h"

#include "primitives/signal/ScaledArithmetic.h"

#include <limits>

using namespace scaled_arithmetic;

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// a * 2^-sf / b rounded half to even and saturated, for b != 0. Above sf 32
// every quotient lies below one half; below sf -62 every non-zero one
// saturates: both ranges are taken without dividing.
std::int32_t ScaledQuotient32s(std::int32_t a, std::int32_t b, std::int32_t sf) {
    if (sf > 32 || a == 0) return 0;
    if (sf < -62) return (a > 0) == (b > 0) ? kMax : kMin;
    if (sf == 0) {
        std::int64_t num = a;
        std::int64_t den = b;
        if (den < 0) num = -num, den = -den;
        return scale_factor::Saturate<std::int32_t>(scale_factor::DivideRoundEven(num, den));
    }
    // With sf in -62..32 the shifted operand stays below 2^94, within 128 bits. Example: a 7, b 2,
    // sf 1 gives num 7, den 4, and 1.75 rounds to 2.
    __int128 num = static_cast<__int128>(a) * (static_cast<__int128>(1) << (sf < 0 ? -sf : 0));
    __int128 den = static_cast<__int128>(b) * (static_cast<__int128>(1) << (sf > 0 ? sf : 0));
    if (den < 0) num = -num, den = -den;
    return scale_factor::Saturate<std::int32_t>(scale_factor::DivideRoundEven(num, den));
}

} // namespace

PrimitiveStatus builtin::ippsDiv_32s_ISfs(const std::int32_t* pSrc, std::int32_t* pSrcDst,
                                          std::int32_t len, std::int32_t scaleFactor) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    PrimitiveStatus status = StatusOk;
    for (std::int32_t i = 0; i < len; ++i) {
        const std::int32_t a = pSrcDst[i];
        const std::int32_t b = pSrc[i];
        // A zero divisor saturates by the dividend's sign (0 stays 0) and sets the warning, but
        // the loop still fills every element.
        if (b == 0) {
            pSrcDst[i] = a > 0 ? kMax : (a < 0 ? kMin : 0);
            status = WarningDivideByZero;
        } else {
            pSrcDst[i] = ScaledQuotient32s(a, b, scaleFactor);
        }
    }
    return status;
}
