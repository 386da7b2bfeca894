// Built-ins of the vector bitwise, shift, conversion, complex-part, copy,
// move, fill, clear and byte-swap entries.
//
// Failure: a null pointer -8, then a length below 1 -6; a negative shift
// count -32 after those. Constant shortcuts (AND with 0 clears, OR and XOR
// with 0 and shifts by 0 copy or, in place, write nothing, a left shift
// above 31 clears) apply the tests of the clear or copy they run. There are
// no warnings: conversions saturate silently.
//
// Rounding mode of the conversions to 32-bit integers: 1 to nearest with
// ties to even (symmetric), anything else toward zero. Scale factors are
// clamped to the range in which they still change a result, so every
// factor stays finite and non-zero.
//
// Threads: stateless; any thread.
#pragma once

#include "primitives/dispatch/PrimitiveKernelEntry.h"
#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/dispatch/PrimitiveTypes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace vector_logic {

template <class S, class D, class Op> PrimitiveStatus Map(const S* src, D* dst, std::int32_t len, Op op) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        dst[i] = op(src[i]);
    return StatusOk;
}

// dst[i] = Op{}(src[i]).
template <class S, class D, class Op> struct Convert {
    static PrimitiveStatus Run(const S* src, D* dst, std::int32_t len) { return Map(src, dst, len, Op{}); }
};

template <class D> struct Widen {
    template <class S> D operator()(S x) const { return static_cast<D>(x); }
};

inline constexpr double kFloatMax = 3.4028234663852886e+38;

// Saturates to the largest single-precision magnitude; NaN fails both
// comparisons and goes to the negative limit.
struct NarrowToFloat {
    float operator()(double x) const {
        return static_cast<float>(x >= kFloatMax ? kFloatMax : (!(x > -kFloatMax) ? -kFloatMax : x));
    }
};

// 16-bit samples to doubles times 2^-sf. The factor is a normal double for
// sf in -1008..1022, and so is every product with a 16-bit value.
struct ScaledToDouble {
    static PrimitiveStatus Run(const std::int16_t* src, double* dst, std::int32_t len, std::int32_t sf) {
        if (sf == 0) return Map(src, dst, len, Widen<double>{});
        const double factor = std::ldexp(1.0, -std::clamp(sf, -1008, 1022));
        return Map(src, dst, len, [factor](std::int16_t x) { return x * factor; });
    }
};

// Scale factors outside these bounds change no result: a double times
// 2^-1025 lies below one half, and any non-zero double times 2^1105 is out
// of the 32-bit range. Clamping keeps the factor finite and non-zero, so 0
// never becomes NaN.
inline constexpr std::int32_t kMinScaleTo32s = -1105;
inline constexpr std::int32_t kMaxScaleTo32s = 1025;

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

// Floating-point samples times 2^-sf, rounded to 32-bit integers.
template <class S> struct ScaledTo32s {
    static PrimitiveStatus Run(const S* src, std::int32_t* dst, std::int32_t len, std::int32_t roundMode,
                               std::int32_t sf) {
        if (sf == 0)
            return Map(src, dst, len, [&](S x) { return RoundTo32s(static_cast<double>(x), roundMode); });
        const long double factor = std::ldexp(1.0L, -std::clamp(sf, kMinScaleTo32s, kMaxScaleTo32s));
        return Map(src, dst, len,
                   [&](S x) { return RoundTo32s(static_cast<long double>(x) * factor, roundMode); });
    }
};

enum class Bitwise { And, Or, Xor };

template <Bitwise B> std::uint32_t Apply(std::uint32_t x, std::uint32_t v) {
    if constexpr (B == Bitwise::And)
        return x & v;
    else if constexpr (B == Bitwise::Or)
        return x | v;
    else
        return x ^ v;
}

// x op value; a value of 0 clears (AND) or copies (OR, XOR). In place the
// source is the destination, so the copy writes nothing.
template <Bitwise B> struct BitwiseConstant {
    static PrimitiveStatus Run(const std::uint32_t* src, std::uint32_t value, std::uint32_t* dst,
                               std::int32_t len) {
        if (value == 0) {
            if constexpr (B == Bitwise::And) {
                if (!src) return StatusNullPointer;
                return CheckedZero(dst, len);
            } else {
                if (src != dst) return CheckedCopy(src, dst, len);
                if (!dst) return StatusNullPointer;
                return len < 1 ? StatusBadSize : StatusOk;
            }
        }
        return Map(src, dst, len, [value](std::uint32_t x) { return Apply<B>(x, value); });
    }
};
template <Bitwise B> struct BitwiseConstantInPlace {
    static PrimitiveStatus Run(std::uint32_t value, std::uint32_t* srcDst, std::int32_t len) {
        return BitwiseConstant<B>::Run(srcDst, value, srcDst, len);
    }
};

// srcDst = srcDst op src.
template <Bitwise B> struct BitwiseInPlace {
    static PrimitiveStatus Run(const std::uint32_t* src, std::uint32_t* srcDst, std::int32_t len) {
        if (AnyNull(src, srcDst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        for (std::int32_t i = 0; i < len; ++i)
            srcDst[i] = Apply<B>(srcDst[i], src[i]);
        return StatusOk;
    }
};

enum class Direction { Left, Right };

// Shift by count: 0 copies (or writes nothing in place), a left shift above
// 31 clears (tested before everything else), a negative count is -32 after
// the pointer and length tests, a right shift above 31 leaves only the sign.
template <Direction D> struct Shift {
    static PrimitiveStatus Run(const std::int32_t* src, std::int32_t count, std::int32_t* dst,
                               std::int32_t len) {
        if (D == Direction::Left && count > 31) {
            if (!src) return StatusNullPointer;
            return CheckedZero(dst, len);
        }
        if (count == 0 && src != dst) return CheckedCopy(src, dst, len);
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        if (count < 0) return StatusNegativeShift;
        if (count == 0) return StatusOk;
        if constexpr (D == Direction::Left) {
            for (std::int32_t i = 0; i < len; ++i)
                dst[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(src[i]) << count);
        } else {
            const std::int32_t c = count > 31 ? 31 : count;
            for (std::int32_t i = 0; i < len; ++i)
                dst[i] = src[i] >> c;
        }
        return StatusOk;
    }
};
template <Direction D> struct ShiftInPlace {
    static PrimitiveStatus Run(std::int32_t count, std::int32_t* srcDst, std::int32_t len) {
        return Shift<D>::Run(srcDst, count, srcDst, len);
    }
};

template <class T> struct Copy {
    static PrimitiveStatus Run(const T* src, T* dst, std::int32_t len) { return CheckedCopy(src, dst, len); }
};

template <class T> struct Fill {
    static PrimitiveStatus Run(T value, T* dst, std::int32_t len) {
        if (!dst) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        FillElements(value, dst, len);
        return StatusOk;
    }
};

template <class T> struct Zero {
    static PrimitiveStatus Run(T* dst, std::int32_t len) { return CheckedZero(dst, len); }
};

template <class T> T ReverseBytes(T x) {
    auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(x);
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    return std::bit_cast<T>(bytes);
}

template <class T> struct SwapBytes {
    static PrimitiveStatus Run(const T* src, T* dst, std::int32_t len) {
        return Map(src, dst, len, ReverseBytes<T>);
    }
};
template <class T> struct SwapBytesInPlace {
    static PrimitiveStatus Run(T* srcDst, std::int32_t len) {
        return Map(static_cast<const T*>(srcDst), srcDst, len, ReverseBytes<T>);
    }
};

} // namespace vector_logic

namespace builtin {
namespace vl = vector_logic;
using primitive_entry::KernelEntry;

inline constexpr KernelEntry<vl::BitwiseConstantInPlace<vl::Bitwise::And>> ippsAndC_32u_I{};
inline constexpr KernelEntry<vl::BitwiseConstantInPlace<vl::Bitwise::Or>> ippsOrC_32u_I{};
inline constexpr KernelEntry<vl::BitwiseConstantInPlace<vl::Bitwise::Xor>> ippsXorC_32u_I{};
inline constexpr KernelEntry<vl::BitwiseConstant<vl::Bitwise::And>> ippsAndC_32u{};
inline constexpr KernelEntry<vl::BitwiseConstant<vl::Bitwise::Or>> ippsOrC_32u{};
inline constexpr KernelEntry<vl::BitwiseConstant<vl::Bitwise::Xor>> ippsXorC_32u{};
inline constexpr KernelEntry<vl::BitwiseInPlace<vl::Bitwise::And>> ippsAnd_32u_I{};
inline constexpr KernelEntry<vl::BitwiseInPlace<vl::Bitwise::Or>> ippsOr_32u_I{};
inline constexpr KernelEntry<vl::BitwiseInPlace<vl::Bitwise::Xor>> ippsXor_32u_I{};

inline constexpr KernelEntry<vl::Shift<vl::Direction::Left>> ippsLShiftC_32s{};
inline constexpr KernelEntry<vl::Shift<vl::Direction::Right>> ippsRShiftC_32s{};
inline constexpr KernelEntry<vl::ShiftInPlace<vl::Direction::Left>> ippsLShiftC_32s_I{};
inline constexpr KernelEntry<vl::ShiftInPlace<vl::Direction::Right>> ippsRShiftC_32s_I{};

inline constexpr KernelEntry<vl::Convert<float, double, vl::Widen<double>>> ippsConvert_32f64f{};
inline constexpr KernelEntry<vl::Convert<std::int32_t, double, vl::Widen<double>>> ippsConvert_32s64f{};
inline constexpr KernelEntry<vl::Convert<std::int32_t, float, vl::Widen<float>>> ippsConvert_32s32f{};
inline constexpr KernelEntry<vl::Convert<double, float, vl::NarrowToFloat>> ippsConvert_64f32f{};
inline constexpr KernelEntry<vl::ScaledToDouble> ippsConvert_16s64f_Sfs{};
// Saturates; NaN gives -2147483648.
inline constexpr KernelEntry<vl::ScaledTo32s<double>> ippsConvert_64f32s_Sfs{};
inline constexpr KernelEntry<vl::ScaledTo32s<float>> ippsConvert_32f32s_Sfs{};

// Either part source may be null (that part becomes 0), not both.
PrimitiveStatus ippsRealToCplx_64f(const double* pSrcRe, const double* pSrcIm, TPNRealComplex* pDst,
                                   std::int32_t len);
PrimitiveStatus ippsRealToCplx_32f(const float* pSrcRe, const float* pSrcIm, TPNFloatComplex* pDst,
                                   std::int32_t len);
PrimitiveStatus ippsReal_64fc(const TPNRealComplex* pSrc, double* pDstRe, std::int32_t len);
PrimitiveStatus ippsImag_64fc(const TPNRealComplex* pSrc, double* pDstIm, std::int32_t len);

inline constexpr KernelEntry<vl::Copy<std::uint8_t>> ippsCopy_8u{};
inline constexpr KernelEntry<vl::Copy<float>> ippsCopy_32f{};
inline constexpr KernelEntry<vl::Copy<double>> ippsCopy_64f{};
// Overlapping source and destination allowed.
PrimitiveStatus ippsMove_64f(const double* pSrc, double* pDst, std::int32_t len);

PrimitiveStatus ippsSet_8u(std::uint8_t val, std::uint8_t* pDst, std::int32_t len);
inline constexpr KernelEntry<vl::Fill<std::int32_t>> ippsSet_32s{};
inline constexpr KernelEntry<vl::Fill<float>> ippsSet_32f{};
inline constexpr KernelEntry<vl::Fill<double>> ippsSet_64f{};
inline constexpr KernelEntry<vl::Fill<TPNRealComplex>> ippsSet_64fc{};

inline constexpr KernelEntry<vl::Zero<std::uint8_t>> ippsZero_8u{};
inline constexpr KernelEntry<vl::Zero<std::int16_t>> ippsZero_16s{};
inline constexpr KernelEntry<vl::Zero<std::int32_t>> ippsZero_32s{};
inline constexpr KernelEntry<vl::Zero<float>> ippsZero_32f{};
inline constexpr KernelEntry<vl::Zero<double>> ippsZero_64f{};
inline constexpr KernelEntry<vl::Zero<TPNRealComplex>> ippsZero_64fc{};

// Bytes of each element reversed; source and destination may be the same.
inline constexpr KernelEntry<vl::SwapBytes<std::uint16_t>> ippsSwapBytes_16u{};
PrimitiveStatus ippsSwapBytes_24u(const std::uint8_t* pSrc, std::uint8_t* pDst, std::int32_t len);
inline constexpr KernelEntry<vl::SwapBytes<std::uint32_t>> ippsSwapBytes_32u{};
inline constexpr KernelEntry<vl::SwapBytesInPlace<std::uint32_t>> ippsSwapBytes_32u_I{};

} // namespace builtin
