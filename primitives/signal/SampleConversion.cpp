/*
 * Implements the fill, copy, conversion and full-range scaling entries on three local helpers: one
 * fills each row, one copies row by row, and one applies a per-sample map after merging contiguous
 * rows into a single pass. Each helper tests pointers before size, so a null pointer is reported
 * even when the size is also bad. The conversion and scaling entries differ only in the map lambda
 * they hand to ConvertImage. The float conversion and the scalings to 8 bits pick one of two maps
 * from their last argument.
 */
#include "primitives/signal/SampleConversion.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/ImageRows.h"

#include <cmath>
#include <cstddef>

using image_rows::ForEachRow;
using image_rows::ForEachRowMerged;

namespace {

template <class T> PrimitiveStatus SetImage(T value, T* dst, std::int32_t dstStep, ImageSize size) {
    if (!dst) return StatusNullPointer;
    if (size.width < 1 || size.height < 1) return StatusBadSize;
    // The step is tested after the size, so a region of zero height with a bad step reports
    // StatusBadSize.
    if (dstStep < 1) return StatusBadStep;
    ForEachRow(dst, dstStep, size, [&](T* row, std::int32_t n) { FillElements(value, row, n); });
    return StatusOk;
}

template <class T>
PrimitiveStatus CopyImage(const T* src, std::int32_t srcStep, T* dst, std::int32_t dstStep,
                          ImageSize size) {
    // Unlike SetImage and ConvertImage there is no step test here: srcStep and dstStep go to
    // ForEachRow as given.
    if (!src || !dst) return StatusNullPointer;
    if (size.width < 1 || size.height < 1) return StatusBadSize;
    ForEachRow(src, srcStep, dst, dstStep, size,
               [](const T* s, T* d, std::int32_t n) { CopyElements(s, d, n); });
    return StatusOk;
}

// Checks of the conversion and scaling entries, then the element map over
// the (merged) rows.
template <class S, class D, class Map>
PrimitiveStatus ConvertImage(const S* src, std::int32_t srcStep, D* dst, std::int32_t dstStep,
                             ImageSize size, Map map) {
    if (!src || !dst) return StatusNullPointer;
    if (size.width < 1 || size.height < 1) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    // When both steps equal the width times the sample size, ForEachRowMerged makes one call; e.g.
    // 8u to 32f with width 4, srcStep 4, dstStep 16 and 3 rows maps 12 samples in one loop,
    // otherwise one call per row.
    ForEachRowMerged(src, srcStep, dst, dstStep, size, [&](const S* s, D* d, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = map(s[i]);
    });
    return StatusOk;
}

// Round half to even of a non-negative value below 255, as trunc(x + 0.5)
// lowered by one when odd and equal to x + 0.5.
std::uint8_t RoundToByte(double x) {
    // Examples: 2.5 gives shifted 3.0, odd and exact, so 2; 3.5 gives 4.0, even, so 4; 2.4 gives
    // 2.9, truncated to 2.
    const double shifted = x + 0.5;
    auto t = static_cast<std::int32_t>(shifted);
    if ((t & 1) != 0 && static_cast<double>(t) == shifted) --t;
    return static_cast<std::uint8_t>(t);
}

} // namespace

PrimitiveStatus builtin::ippsSet_16s(std::int16_t val, std::int16_t* pDst, std::int32_t len) {
    if (!pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    FillElements(val, pDst, len);
    return StatusOk;
}

PrimitiveStatus builtin::ippsConvert_8s16s(const std::int8_t* pSrc, std::int16_t* pDst,
                                           std::int32_t len) {
    if (!pSrc || !pDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    // Plain assignment widens with the sign kept, e.g. -5 stays -5; both checks run before any
    // element is written.
    for (std::int32_t i = 0; i < len; ++i)
        pDst[i] = pSrc[i];
    return StatusOk;
}

PrimitiveStatus builtin::ippiSet_8u_C1R(std::uint8_t value, std::uint8_t* pDst,
                                        std::int32_t dstStep, ImageSize roiSize) {
    return SetImage(value, pDst, dstStep, roiSize);
}
PrimitiveStatus builtin::ippiSet_16s_C1R(std::int16_t value, std::int16_t* pDst,
                                         std::int32_t dstStep, ImageSize roiSize) {
    return SetImage(value, pDst, dstStep, roiSize);
}
PrimitiveStatus builtin::ippiSet_32s_C1R(std::int32_t value, std::int32_t* pDst,
                                         std::int32_t dstStep, ImageSize roiSize) {
    return SetImage(value, pDst, dstStep, roiSize);
}

PrimitiveStatus builtin::ippiCopy_8u_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                         std::uint8_t* pDst, std::int32_t dstStep,
                                         ImageSize roiSize) {
    return CopyImage(pSrc, srcStep, pDst, dstStep, roiSize);
}
PrimitiveStatus builtin::ippiCopy_16s_C1R(const std::int16_t* pSrc, std::int32_t srcStep,
                                          std::int16_t* pDst, std::int32_t dstStep,
                                          ImageSize roiSize) {
    return CopyImage(pSrc, srcStep, pDst, dstStep, roiSize);
}

PrimitiveStatus builtin::ippiConvert_8u16u_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                               std::uint16_t* pDst, std::int32_t dstStep,
                                               ImageSize roiSize) {
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize,
                        [](std::uint8_t x) { return static_cast<std::uint16_t>(x); });
}

PrimitiveStatus builtin::ippiConvert_8u32f_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                               float* pDst, std::int32_t dstStep,
                                               ImageSize roiSize) {
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize,
                        [](std::uint8_t x) { return static_cast<float>(x); });
}

PrimitiveStatus builtin::ippiConvert_32f8u_C1R(const float* pSrc, std::int32_t srcStep,
                                               std::uint8_t* pDst, std::int32_t dstStep,
                                               ImageSize roiSize, std::int32_t roundMode) {
    // NaN fails both range tests and is sent to 0 with the non-positive values.
    auto clampOrZero = [](float x, auto round) -> std::uint8_t {
        // Values from 255 up, including +infinity, saturate before any rounding, so the rounders
        // only ever see 0 < x < 255, as RoundToByte requires.
        if (x >= 255.0f) return 255;
        if (!(x > 0.0f)) return 0;
        return round(static_cast<double>(x));
    };
    // Only 1 selects rounding to nearest: 254.6 gives 255 here but 254 when truncated, and 0.5
    // gives 0 here, since shifted 1.0 is odd and exact.
    if (roundMode == 1)
        return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize,
                            [&](float x) { return clampOrZero(x, RoundToByte); });
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [&](float x) {
        return clampOrZero(x, [](double v) { return static_cast<std::uint8_t>(v); });
    });
}

PrimitiveStatus builtin::ippiScale_8u16s_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                             std::int16_t* pDst, std::int32_t dstStep,
                                             ImageSize roiSize) {
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [](std::uint8_t x) {
        // 0 maps to -32768, 128 to 128 and 255 to 32767, since 255 * 257 = 65535.
        return static_cast<std::int16_t>(std::int32_t{x} * 257 - 32768);
    });
}

PrimitiveStatus builtin::ippiScale_8u32s_C1R(const std::uint8_t* pSrc, std::int32_t srcStep,
                                             std::int32_t* pDst, std::int32_t dstStep,
                                             ImageSize roiSize) {
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [](std::uint8_t x) {
        // 255 * 16843009 = 4294967295, so 0 maps to -2147483648 and 255 to 2147483647; the product
        // needs 64 bits before the shift down by 2147483648.
        return static_cast<std::int32_t>(std::int64_t{x} * 16843009 - 2147483648LL);
    });
}

PrimitiveStatus builtin::ippiScale_16s8u_C1R(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::uint8_t* pDst, std::int32_t dstStep,
                                             ImageSize roiSize, std::int32_t hint) {
    // With hint 2, -32768 gives about 0.4999 and floors to 0, 0 gives 128.002 and floors to 128,
    // and 32767 gives about 255.50001 and floors to 255.
    if (hint == 2) {
        // Single-precision values nearest 1/257 and 32768/257 + 0.5; no sum
        // comes near enough to an integer for the floor to depend on precision.
        constexpr double k = 0.0038910505827516317;
        constexpr double c = 128.001953125;
        return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [](std::int16_t x) {
            return static_cast<std::uint8_t>(std::floor(x * k + c));
        });
    }
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [](std::int16_t x) {
        const std::int32_t v = x;
        // v - (v >> 8) is about v * 255/256, and the next shift divides by 256, together close to
        // v / 257; arithmetic shifts round down, so -32768 gives -128 + 128 = 0 and 32767 gives
        // 127 + 128 = 255.
        return static_cast<std::uint8_t>(((v - (v >> 8)) >> 8) + 128);
    });
}

PrimitiveStatus builtin::ippiScale_32s8u_C1R(const std::int32_t* pSrc, std::int32_t srcStep,
                                             std::uint8_t* pDst, std::int32_t dstStep,
                                             ImageSize roiSize, std::int32_t hint) {
    if (hint == 2) {
        // The sum equals (x + 2147483648) / 16843009 + 0.5, so INT32_MIN gives about 0.5 and
        // INT32_MAX about 255.5, flooring to 0 and 255, while 0 gives 128.
        constexpr double k = 1.0 / 16843009.0;
        constexpr double c = 2147483648.0 / 16843009.0 + 0.5;
        return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [](std::int32_t x) {
            return static_cast<std::uint8_t>(std::floor(x * k + c));
        });
    }
    return ConvertImage(pSrc, srcStep, pDst, dstStep, roiSize, [](std::int32_t x) {
        // Same steps as the 16-bit fast path with a final 24-bit shift, done in 64 bits: INT32_MIN
        // gives -2139095040 >> 24 = -128 and INT32_MAX gives 2139095040 >> 24 = 127, then adding
        // 128 yields 0 and 255.
        const std::int64_t v = x;
        return static_cast<std::uint8_t>(((v - (v >> 8)) >> 24) + 128);
    });
}
