#include "primitives/signal/VectorLogic.h"

#include "primitives/dispatch/PrimitiveSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

template <class S, class D, class Op>
PrimitiveStatus Map(const S* src, D* dst, std::int32_t len, Op op) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        dst[i] = op(src[i]);
    return StatusOk;
}

constexpr double kFloatMax = 3.4028234663852886e+38;

// Scale factors outside these bounds change no result: a double times
// 2^-1025 lies below one half, and any non-zero double times 2^1105 is out
// of the 32-bit range. Clamping keeps the factor finite and non-zero, so 0
// never becomes NaN.
constexpr std::int32_t kMinScaleTo32s = -1105;
constexpr std::int32_t kMaxScaleTo32s = 1025;

// y rounded to a 32-bit integer: saturated, NaN to the most negative value;
// mode 1 to nearest with ties to even (symmetric), otherwise toward zero.
// The fraction y - trunc(y) is exact, so ties are found exactly whatever the
// floating-point environment's rounding mode.
template <class F> std::int32_t RoundTo32s(F y, std::int32_t roundMode) {
    if (y >= F(2147483647.0)) return std::numeric_limits<std::int32_t>::max();
    if (!(y > F(-2147483648.0))) return std::numeric_limits<std::int32_t>::min();
    const F whole = std::trunc(y);
    auto t = static_cast<std::int32_t>(whole);
    if (roundMode != 1) return t;
    const F fraction = std::fabs(y - whole);
    if (fraction > F(0.5) || (fraction == F(0.5) && (t & 1) != 0)) t += y < 0 ? -1 : 1;
    return t;
}

template <class S>
PrimitiveStatus ConvertTo32s(const S* src, std::int32_t* dst, std::int32_t len,
                             std::int32_t roundMode, std::int32_t sf) {
    if (sf == 0)
        return Map(src, dst, len,
                   [&](S x) { return RoundTo32s(static_cast<double>(x), roundMode); });
    const long double factor = std::ldexp(1.0L, -std::clamp(sf, kMinScaleTo32s, kMaxScaleTo32s));
    return Map(src, dst, len,
               [&](S x) { return RoundTo32s(static_cast<long double>(x) * factor, roundMode); });
}

} // namespace

PrimitiveStatus builtin::ippsConvert_32f64f(const float* pSrc, double* pDst, std::int32_t len) {
    return Map(pSrc, pDst, len, [](float x) { return static_cast<double>(x); });
}
PrimitiveStatus builtin::ippsConvert_32s64f(const std::int32_t* pSrc, double* pDst,
                                            std::int32_t len) {
    return Map(pSrc, pDst, len, [](std::int32_t x) { return static_cast<double>(x); });
}
PrimitiveStatus builtin::ippsConvert_32s32f(const std::int32_t* pSrc, float* pDst,
                                            std::int32_t len) {
    return Map(pSrc, pDst, len, [](std::int32_t x) { return static_cast<float>(x); });
}
PrimitiveStatus builtin::ippsConvert_64f32f(const double* pSrc, float* pDst, std::int32_t len) {
    // NaN fails both comparisons and goes to the negative limit.
    return Map(pSrc, pDst, len, [](double x) {
        return static_cast<float>(x >= kFloatMax ? kFloatMax
                                                 : (!(x > -kFloatMax) ? -kFloatMax : x));
    });
}
PrimitiveStatus builtin::ippsConvert_16s64f_Sfs(const std::int16_t* pSrc, double* pDst,
                                                std::int32_t len, std::int32_t scaleFactor) {
    if (scaleFactor == 0)
        return Map(pSrc, pDst, len, [](std::int16_t x) { return static_cast<double>(x); });
    // The factor 2^-sf is a normal double for sf in -1008..1022, and so is
    // every product with a 16-bit value.
    const double factor = std::ldexp(1.0, -std::clamp(scaleFactor, -1008, 1022));
    return Map(pSrc, pDst, len, [factor](std::int16_t x) { return x * factor; });
}
PrimitiveStatus builtin::ippsConvert_64f32s_Sfs(const double* pSrc, std::int32_t* pDst,
                                                std::int32_t len, std::int32_t roundMode,
                                                std::int32_t scaleFactor) {
    return ConvertTo32s(pSrc, pDst, len, roundMode, scaleFactor);
}
PrimitiveStatus builtin::ippsConvert_32f32s_Sfs(const float* pSrc, std::int32_t* pDst,
                                                std::int32_t len, std::int32_t roundMode,
                                                std::int32_t scaleFactor) {
    return ConvertTo32s(pSrc, pDst, len, roundMode, scaleFactor);
}
