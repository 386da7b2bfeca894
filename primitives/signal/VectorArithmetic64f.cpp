#include "primitives/signal/VectorArithmetic.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/VectorLogic.h"

#include <bit>
#include <cstddef>
#include <limits>

namespace {

// The quiet NaN with its sign bit set, written where a quotient has no value.
const double kQuietNaN = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000});

template <class T, class Op> void Map(const T* a, const T* b, T* dst, std::size_t n, Op op) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = op(a[i], b[i]);
}
template <class T, class Op> void MapConstant(const T* a, T value, T* dst, std::size_t n, Op op) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = op(a[i], value);
}

// dst = op(a, b) over two vectors; the in-place forms pass (srcDst, src, srcDst).
template <class T, class Op>
PrimitiveStatus Binary(const T* a, const T* b, T* dst, std::int32_t len, Op op) {
    if (AnyNull(a, b, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    Map(a, b, dst, static_cast<std::size_t>(len), op);
    return StatusOk;
}

enum class Shortcut { None, AddIdentity, MulIdentity };

// dst = op(src, value): a value 0 of a sum or difference and a value 1 of a
// product copy (or, in place, write nothing); a product with 0 clears.
template <Shortcut S, class Op>
PrimitiveStatus Constant(const double* src, double value, double* dst, std::int32_t len, Op op) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if constexpr (S == Shortcut::AddIdentity) {
        if (value == 0.0) return src == dst ? StatusOk : builtin::ippsCopy_64f(src, dst, len);
    } else if constexpr (S == Shortcut::MulIdentity) {
        if (value == 0.0) return builtin::ippsZero_64f(dst, len);
        if (value == 1.0) return src == dst ? StatusOk : builtin::ippsCopy_64f(src, dst, len);
    }
    MapConstant(src, value, dst, static_cast<std::size_t>(len), op);
    return StatusOk;
}

constexpr auto kAdd = [](auto a, auto b) { return a + b; };
constexpr auto kSub = [](auto a, auto b) { return a - b; };
constexpr auto kMul = [](auto a, auto b) { return a * b; };
constexpr auto kRevSub = [](auto a, auto b) { return b - a; };

PrimitiveStatus MulC(const double* src, double value, double* dst, std::int32_t len) {
    return Constant<Shortcut::MulIdentity>(src, value, dst, len, kMul);
}

PrimitiveStatus DivC(const double* src, double value, double* dst, std::int32_t len) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (value == 0.0) return StatusDivisorZero;
    return MulC(src, 1.0 / value, dst, len);
}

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

PrimitiveStatus builtin::ippsAddC_64f(const double* pSrc, double val, double* pDst,
                                      std::int32_t len) {
    return Constant<Shortcut::AddIdentity>(pSrc, val, pDst, len, kAdd);
}
PrimitiveStatus builtin::ippsSubC_64f(const double* pSrc, double val, double* pDst,
                                      std::int32_t len) {
    return Constant<Shortcut::AddIdentity>(pSrc, val, pDst, len, kSub);
}
PrimitiveStatus builtin::ippsMulC_64f(const double* pSrc, double val, double* pDst,
                                      std::int32_t len) {
    return MulC(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsDivC_64f(const double* pSrc, double val, double* pDst,
                                      std::int32_t len) {
    return DivC(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsSubCRev_64f(const double* pSrc, double val, double* pDst,
                                         std::int32_t len) {
    return Constant<Shortcut::None>(pSrc, val, pDst, len, kRevSub);
}
PrimitiveStatus builtin::ippsAddC_64f_I(double val, double* pSrcDst, std::int32_t len) {
    return Constant<Shortcut::AddIdentity>(pSrcDst, val, pSrcDst, len, kAdd);
}
PrimitiveStatus builtin::ippsSubC_64f_I(double val, double* pSrcDst, std::int32_t len) {
    return Constant<Shortcut::AddIdentity>(pSrcDst, val, pSrcDst, len, kSub);
}
PrimitiveStatus builtin::ippsMulC_64f_I(double val, double* pSrcDst, std::int32_t len) {
    return MulC(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsDivC_64f_I(double val, double* pSrcDst, std::int32_t len) {
    return DivC(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsAdd_64f(const double* pSrc1, const double* pSrc2, double* pDst,
                                     std::int32_t len) {
    return Binary(pSrc1, pSrc2, pDst, len, kAdd);
}
PrimitiveStatus builtin::ippsMul_64f(const double* pSrc1, const double* pSrc2, double* pDst,
                                     std::int32_t len) {
    return Binary(pSrc1, pSrc2, pDst, len, kMul);
}
PrimitiveStatus builtin::ippsAdd_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len) {
    return Binary(pSrcDst, pSrc, pSrcDst, len, kAdd);
}
PrimitiveStatus builtin::ippsSub_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len) {
    return Binary(pSrcDst, pSrc, pSrcDst, len, kSub);
}
PrimitiveStatus builtin::ippsMul_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len) {
    return Binary(pSrcDst, pSrc, pSrcDst, len, kMul);
}
PrimitiveStatus builtin::ippsDiv_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return Div64fCore(pSrc, pSrcDst, pSrcDst, len);
}

PrimitiveStatus builtin::ippsMul_32f(const float* pSrc1, const float* pSrc2, float* pDst,
                                     std::int32_t len) {
    return Binary(pSrc1, pSrc2, pDst, len, kMul);
}
PrimitiveStatus builtin::ippsSub_32f_I(const float* pSrc, float* pSrcDst, std::int32_t len) {
    return Binary(pSrcDst, pSrc, pSrcDst, len, kSub);
}
PrimitiveStatus builtin::ippsMul_32f_I(const float* pSrc, float* pSrcDst, std::int32_t len) {
    return Binary(pSrc, pSrcDst, pSrcDst, len, kMul);
}
PrimitiveStatus builtin::ippsMulC_32f_I(float val, float* pSrcDst, std::int32_t len) {
    if (!pSrcDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (val == 1.0f) return StatusOk;
    if (val == 0.0f) return ippsZero_32f(pSrcDst, len);
    MapConstant(static_cast<const float*>(pSrcDst), val, pSrcDst, static_cast<std::size_t>(len),
                kMul);
    return StatusOk;
}
