#include "primitives/signal/VectorArithmetic.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/VectorLogic.h"

#include <bit>
#include <cstddef>
#include <limits>

namespace {

// The quiet NaN with its sign bit set, written where a quotient has no value.
const double kQuietNaN = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000});

// dividend / divisor; a zero divisor gives a signed infinity, or the quiet
// NaN for a zero (or NaN) dividend, and the status +6.
PrimitiveStatus Div64fCore(const double* divisor, const double* dividend, double* dst,
                           std::int32_t len) {
    PrimitiveStatus status = StatusOk;
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (std::int32_t i = 0; i < len; ++i) {
        const double a = dividend[i];
        const double b = divisor[i];
        if (b == 0.0) {
            dst[i] = a > 0.0 ? inf : (a < 0.0 ? -inf : kQuietNaN);
            status = WarningDivideByZero;
        } else {
            dst[i] = a / b;
        }
    }
    return status;
}

} // namespace

PrimitiveStatus builtin::ippsDiv_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return Div64fCore(pSrc, pSrcDst, pSrcDst, len);
}

PrimitiveStatus builtin::ippsMulC_32f_I(float val, float* pSrcDst, std::int32_t len) {
    if (!pSrcDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (val == 1.0f) return StatusOk;
    if (val == 0.0f) return ippsZero_32f(pSrcDst, len);
    vector_arithmetic::MapConstant(static_cast<const float*>(pSrcDst), val, pSrcDst,
                                   static_cast<std::size_t>(len), scaled_arithmetic::Mul{});
    return StatusOk;
}
