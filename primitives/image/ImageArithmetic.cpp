#include "primitives/image/ImageArithmetic.h"

#include <algorithm>
#include <cmath>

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
    if (sf <= -16 || sf > 8) {
        for (std::int32_t i = 0; i < n; ++i) {
            zero |= divisor[i] == 0;
            dst[i] = DivideScaled8u(divisor[i], dividend[i], sf);
        }
        return zero ? WarningDivideByZero : StatusOk;
    }
    // Here the quotient is n / d with n = b 2^max(0,-sf) below 2^23 and
    // d = a 2^max(0,sf) at most 255 x 256. The double division is exact
    // whenever the quotient is (every tie among them); any other quotient
    // lies at least 1/(2d) >= 2^-17 from a half-integer, far more than the
    // division's error (below 2^-29) in any rounding mode. So rounding the
    // double half to even gives the exact rule. Truncation is the floor
    // (q >= 0).
    // Written without branches on the data: random operands would mispredict.
    const double scale = std::ldexp(1.0, -sf);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t a = divisor[i], b = dividend[i];
        const std::int32_t den = a == 0 ? 1 : a;
        const double q = std::min(b * scale / den, 255.0);
        const auto whole = static_cast<std::int32_t>(q);
        const double fraction = q - whole;
        const std::int32_t up = static_cast<std::int32_t>(fraction > 0.5) |
                                (static_cast<std::int32_t>(fraction == 0.5) & whole);
        const std::int32_t byZero = b != 0 ? 255 : 0;
        zero |= a == 0;
        dst[i] = static_cast<std::uint8_t>(a == 0 ? byZero : whole + (up & 1));
    }
    return zero ? WarningDivideByZero : StatusOk;
}

} // namespace image_arithmetic
