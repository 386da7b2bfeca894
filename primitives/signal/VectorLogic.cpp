#include "primitives/signal/VectorLogic.h"

#include "primitives/dispatch/PrimitiveSupport.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

template <class T, class Op> PrimitiveStatus Map(const T* src, T* dst, std::int32_t len, Op op) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        dst[i] = op(src[i]);
    return StatusOk;
}

template <class T, class Op>
PrimitiveStatus Map2(const T* src, T* srcDst, std::int32_t len, Op op) {
    if (AnyNull(src, srcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        srcDst[i] = op(srcDst[i], src[i]);
    return StatusOk;
}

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
template <Bitwise B>
PrimitiveStatus BitwiseConstant(const std::uint32_t* src, std::uint32_t value, std::uint32_t* dst,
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

enum class Direction { Left, Right };

// Shift by count: 0 copies (or writes nothing in place), a left shift above
// 31 clears (tested before everything else), a negative count is -32 after
// the pointer and length tests, a right shift above 31 leaves only the sign.
template <Direction D>
PrimitiveStatus Shift(const std::int32_t* src, std::int32_t count, std::int32_t* dst,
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

template <class T> PrimitiveStatus Fill(T value, T* dst, std::int32_t len) {
    if (!dst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    FillElements(value, dst, len);
    return StatusOk;
}

template <class T> T ReverseBytes(T x) {
    auto bytes = std::bit_cast<std::array<std::uint8_t, sizeof(T)>>(x);
    for (std::size_t i = 0; i < sizeof(T) / 2; ++i)
        std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    return std::bit_cast<T>(bytes);
}

} // namespace

PrimitiveStatus builtin::ippsAndC_32u_I(std::uint32_t val, std::uint32_t* pSrcDst,
                                        std::int32_t len) {
    return BitwiseConstant<Bitwise::And>(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsOrC_32u_I(std::uint32_t val, std::uint32_t* pSrcDst,
                                       std::int32_t len) {
    return BitwiseConstant<Bitwise::Or>(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsXorC_32u_I(std::uint32_t val, std::uint32_t* pSrcDst,
                                        std::int32_t len) {
    return BitwiseConstant<Bitwise::Xor>(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsAndC_32u(const std::uint32_t* pSrc, std::uint32_t val,
                                      std::uint32_t* pDst, std::int32_t len) {
    return BitwiseConstant<Bitwise::And>(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsOrC_32u(const std::uint32_t* pSrc, std::uint32_t val,
                                     std::uint32_t* pDst, std::int32_t len) {
    return BitwiseConstant<Bitwise::Or>(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsXorC_32u(const std::uint32_t* pSrc, std::uint32_t val,
                                      std::uint32_t* pDst, std::int32_t len) {
    return BitwiseConstant<Bitwise::Xor>(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsAnd_32u_I(const std::uint32_t* pSrc, std::uint32_t* pSrcDst,
                                       std::int32_t len) {
    return Map2(pSrc, pSrcDst, len, Apply<Bitwise::And>);
}
PrimitiveStatus builtin::ippsOr_32u_I(const std::uint32_t* pSrc, std::uint32_t* pSrcDst,
                                      std::int32_t len) {
    return Map2(pSrc, pSrcDst, len, Apply<Bitwise::Or>);
}
PrimitiveStatus builtin::ippsXor_32u_I(const std::uint32_t* pSrc, std::uint32_t* pSrcDst,
                                       std::int32_t len) {
    return Map2(pSrc, pSrcDst, len, Apply<Bitwise::Xor>);
}

PrimitiveStatus builtin::ippsLShiftC_32s(const std::int32_t* pSrc, std::int32_t val,
                                         std::int32_t* pDst, std::int32_t len) {
    return Shift<Direction::Left>(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsRShiftC_32s(const std::int32_t* pSrc, std::int32_t val,
                                         std::int32_t* pDst, std::int32_t len) {
    return Shift<Direction::Right>(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsLShiftC_32s_I(std::int32_t val, std::int32_t* pSrcDst,
                                           std::int32_t len) {
    return Shift<Direction::Left>(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsRShiftC_32s_I(std::int32_t val, std::int32_t* pSrcDst,
                                           std::int32_t len) {
    return Shift<Direction::Right>(pSrcDst, val, pSrcDst, len);
}

PrimitiveStatus builtin::ippsRealToCplx_64f(const double* pSrcRe, const double* pSrcIm,
                                            TPNRealComplex* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (!pSrcRe && !pSrcIm) return StatusNullPointer;
    for (std::int32_t i = 0; i < len; ++i)
        pDst[i] = TPNRealComplex{pSrcRe ? pSrcRe[i] : 0.0, pSrcIm ? pSrcIm[i] : 0.0};
    return StatusOk;
}
PrimitiveStatus builtin::ippsRealToCplx_32f(const float* pSrcRe, const float* pSrcIm,
                                            TPNFloatComplex* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (!pSrcRe && !pSrcIm) return StatusNullPointer;
    // The parts are moved as 32-bit patterns, so NaN payloads pass unchanged.
    for (std::int32_t i = 0; i < len; ++i) {
        if (pSrcRe)
            std::memcpy(&pDst[i].re, &pSrcRe[i], sizeof(float));
        else
            pDst[i].re = 0.0f;
        if (pSrcIm)
            std::memcpy(&pDst[i].im, &pSrcIm[i], sizeof(float));
        else
            pDst[i].im = 0.0f;
    }
    return StatusOk;
}
PrimitiveStatus builtin::ippsReal_64fc(const TPNRealComplex* pSrc, double* pDstRe,
                                       std::int32_t len) {
    if (AnyNull(pSrc, pDstRe)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        pDstRe[i] = pSrc[i].re;
    return StatusOk;
}
PrimitiveStatus builtin::ippsImag_64fc(const TPNRealComplex* pSrc, double* pDstIm,
                                       std::int32_t len) {
    if (AnyNull(pSrc, pDstIm)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        pDstIm[i] = pSrc[i].im;
    return StatusOk;
}

PrimitiveStatus builtin::ippsCopy_8u(const std::uint8_t* pSrc, std::uint8_t* pDst,
                                     std::int32_t len) {
    return CheckedCopy(pSrc, pDst, len);
}
PrimitiveStatus builtin::ippsCopy_32f(const float* pSrc, float* pDst, std::int32_t len) {
    return CheckedCopy(pSrc, pDst, len);
}
PrimitiveStatus builtin::ippsCopy_64f(const double* pSrc, double* pDst, std::int32_t len) {
    return CheckedCopy(pSrc, pDst, len);
}
PrimitiveStatus builtin::ippsMove_64f(const double* pSrc, double* pDst, std::int32_t len) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (pSrc != pDst) CopyElements(pSrc, pDst, len);
    return StatusOk;
}

PrimitiveStatus builtin::ippsSet_8u(std::uint8_t val, std::uint8_t* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    FillBytes(val, pDst, len);
    return StatusOk;
}
PrimitiveStatus builtin::ippsSet_32s(std::int32_t val, std::int32_t* pDst, std::int32_t len) {
    return Fill(val, pDst, len);
}
PrimitiveStatus builtin::ippsSet_32f(float val, float* pDst, std::int32_t len) {
    return Fill(val, pDst, len);
}
PrimitiveStatus builtin::ippsSet_64f(double val, double* pDst, std::int32_t len) {
    return Fill(val, pDst, len);
}
PrimitiveStatus builtin::ippsSet_64fc(TPNRealComplex val, TPNRealComplex* pDst, std::int32_t len) {
    return Fill(val, pDst, len);
}

PrimitiveStatus builtin::ippsZero_8u(std::uint8_t* pDst, std::int32_t len) {
    return CheckedZero(pDst, len);
}
PrimitiveStatus builtin::ippsZero_16s(std::int16_t* pDst, std::int32_t len) {
    return CheckedZero(pDst, len);
}
PrimitiveStatus builtin::ippsZero_32s(std::int32_t* pDst, std::int32_t len) {
    return CheckedZero(pDst, len);
}
PrimitiveStatus builtin::ippsZero_32f(float* pDst, std::int32_t len) {
    return CheckedZero(pDst, len);
}
PrimitiveStatus builtin::ippsZero_64f(double* pDst, std::int32_t len) {
    return CheckedZero(pDst, len);
}
PrimitiveStatus builtin::ippsZero_64fc(TPNRealComplex* pDst, std::int32_t len) {
    return CheckedZero(pDst, len);
}

PrimitiveStatus builtin::ippsSwapBytes_16u(const std::uint16_t* pSrc, std::uint16_t* pDst,
                                           std::int32_t len) {
    return Map(pSrc, pDst, len, ReverseBytes<std::uint16_t>);
}
PrimitiveStatus builtin::ippsSwapBytes_32u(const std::uint32_t* pSrc, std::uint32_t* pDst,
                                           std::int32_t len) {
    return Map(pSrc, pDst, len, ReverseBytes<std::uint32_t>);
}
PrimitiveStatus builtin::ippsSwapBytes_32u_I(std::uint32_t* pSrcDst, std::int32_t len) {
    return Map(static_cast<const std::uint32_t*>(pSrcDst), pSrcDst, len,
               ReverseBytes<std::uint32_t>);
}
PrimitiveStatus builtin::ippsSwapBytes_24u(const std::uint8_t* pSrc, std::uint8_t* pDst,
                                           std::int32_t len) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::size_t i = 0, n = 3 * static_cast<std::size_t>(len); i < n; i += 3) {
        const std::uint8_t first = pSrc[i];
        const std::uint8_t middle = pSrc[i + 1];
        pDst[i] = pSrc[i + 2];
        pDst[i + 1] = middle;
        pDst[i + 2] = first;
    }
    return StatusOk;
}
