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

PrimitiveStatus DivideRow8u(const std::uint8_t* divisor, const std::uint8_t* dividend,
                            std::uint8_t* dst, std::int32_t n, std::int32_t sf) {
    if (AnyNull(divisor, dividend, dst)) return StatusNullPointer;
    if (n < 1) return StatusBadSize;
    bool zero = false;
    for (std::int32_t i = 0; i < n; ++i) {
        zero |= divisor[i] == 0;
        dst[i] = DivideScaled8u(divisor[i], dividend[i], sf);
    }
    return zero ? WarningDivideByZero : StatusOk;
}

} // namespace image_arithmetic
