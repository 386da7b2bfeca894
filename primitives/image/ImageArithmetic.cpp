#include "primitives/image/ImageArithmetic.h"

#include <algorithm>

namespace image_arithmetic {

std::uint8_t DivideScaled8u(std::uint8_t divisor, std::uint8_t dividend, std::int32_t sf) {
    if (divisor == 0 || sf <= -16) return dividend != 0 ? 255 : 0;
    if (sf > 8) return 0;
    const std::int32_t num = std::int32_t{dividend} << std::max(0, -sf);
    const std::int32_t den = std::int32_t{divisor} << std::max(0, sf);
    return scale_factor::Saturate<std::uint8_t>(scale_factor::DivideRoundEven(num, den));
}

PN_IMAGE_CLONES
PrimitiveStatus DivideRow8u(const std::uint8_t* divisor, const std::uint8_t* dividend,
                            std::uint8_t* dst, std::int32_t n, std::int32_t sf) {
    if (AnyNull(divisor, dividend, dst)) return StatusNullPointer;
    if (n < 1) return StatusBadSize;
    if (sf <= -16 || sf > 8) {
        bool zero = false;
        for (std::int32_t i = 0; i < n; ++i) {
            zero |= divisor[i] == 0;
            dst[i] = DivideScaled8u(divisor[i], dividend[i], sf);
        }
        return zero ? WarningDivideByZero : StatusOk;
    }
    // The quotient num / den with num = b 2^max(0,-sf) below 2^23 and
    // den = a 2^max(0,sf) at most 255 x 256. Single-precision division gives
    // its floor exactly: a representable quotient comes out exact, and any
    // other lies at least 1/den from the next integer while the division errs
    // by less (num + den < 2^23), in any rounding mode. The remainder then
    // decides the rounding in integers, half to even. The loop has no branch
    // on the data (the compiler vectorises it): a zero divisor is replaced by
    // 1 and its result (255, or 0 for 0/0) merged in with a mask.
    const std::int32_t up = std::max(0, -sf), down = std::max(0, sf);
    std::int32_t zeros = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t a = divisor[i], b = dividend[i];
        const std::int32_t num = b << up;
        const std::int32_t den = (a + (a == 0)) << down;
        const auto whole = static_cast<std::int32_t>(static_cast<float>(num) / static_cast<float>(den));
        const std::int32_t twice = 2 * (num - whole * den);
        const std::int32_t round = (twice > den) | ((twice == den) & whole);
        const std::int32_t zeroMask = -static_cast<std::int32_t>(a == 0);
        const std::int32_t byZero = 255 * (b != 0);
        zeros |= zeroMask;
        dst[i] = static_cast<std::uint8_t>((std::min(whole + round, 255) & ~zeroMask) |
                                           (byZero & zeroMask));
    }
    return zeros != 0 ? WarningDivideByZero : StatusOk;
}

} // namespace image_arithmetic
