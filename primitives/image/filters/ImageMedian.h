// Built-ins of the median filters on 8-bit images.
//
// Rectangular masks (C1, C3, C4, every byte filtered): destination pixel
// (x, y) receives, channel by channel, the middle value of the source pixels
// (x - ax + i, y - ay + j), 0 <= i < mw, 0 <= j < mh; both mask sides odd.
// The engine is chosen by the pair (mw, mh): 1x1 copies, 3x3 and 5x5 run
// whole-row min/max networks, 3x1, 5x1, 1x3 and 1x5 short networks, other
// one-column masks a partial bubble sort in allocated slots, every other
// mask a running histogram. No engine reads outside the mask's reach.
// Checks: pointers -8; size -6; steps -14; mask below 1 or even -33;
// anchor outside the mask -34; slots of a tall one-column mask -9.
//
// Cross masks (C1, C3, AC4) and colour medians (C3, AC4) take a mask code,
// 33 or 55, centred on the pixel. The cross median is the middle of the 5
// (or 9) values on the axes; the colour median is the window pixel whose
// summed city-block distance (bytes 0..2) to all window pixels is smallest,
// the first in row-major order on ties. AC4 never writes byte 3.
// Checks: pointers -8; size -6; steps -14; mask code -33.
//
// Threads: re-entrant, no state; scratch is local or freed before return.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageEntry.h"

#include <cstdint>

namespace image_median {

PrimitiveStatus FilterMedian(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                             std::int32_t dstStep, ImageSize roi, ImageSize mask,
                             ImagePoint anchor, int channels);

// pixelBytes 1, 3 or 4; the first `filtered` bytes of each pixel are written.
PrimitiveStatus FilterMedianCross(const std::uint8_t* src, std::int32_t srcStep,
                                  std::uint8_t* dst, std::int32_t dstStep, ImageSize roi,
                                  std::int32_t mask, int pixelBytes, int filtered);

// pixelBytes 3 or 4; bytes 0..2 are compared and written.
PrimitiveStatus FilterMedianColor(const std::uint8_t* src, std::int32_t srcStep,
                                  std::uint8_t* dst, std::int32_t dstStep, ImageSize roi,
                                  std::int32_t mask, int pixelBytes);

template <int Channels> struct Median {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, ImageSize mask,
                               ImagePoint anchor) {
        return FilterMedian(src, srcStep, dst, dstStep, roi, mask, anchor, Channels);
    }
};

template <int PixelBytes, int Filtered> struct MedianCross {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, std::int32_t mask) {
        return FilterMedianCross(src, srcStep, dst, dstStep, roi, mask, PixelBytes, Filtered);
    }
};

template <int PixelBytes> struct MedianColor {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, std::int32_t mask) {
        return FilterMedianColor(src, srcStep, dst, dstStep, roi, mask, PixelBytes);
    }
};

} // namespace image_median

namespace builtin {
using image_entry::KernelEntry;

inline constexpr KernelEntry<image_median::Median<1>> ippiFilterMedian_8u_C1R{};
inline constexpr KernelEntry<image_median::Median<3>> ippiFilterMedian_8u_C3R{};
inline constexpr KernelEntry<image_median::Median<4>> ippiFilterMedian_8u_C4R{};
inline constexpr KernelEntry<image_median::MedianCross<1, 1>> ippiFilterMedianCross_8u_C1R{};
inline constexpr KernelEntry<image_median::MedianCross<3, 3>> ippiFilterMedianCross_8u_C3R{};
inline constexpr KernelEntry<image_median::MedianCross<4, 3>> ippiFilterMedianCross_8u_AC4R{};
inline constexpr KernelEntry<image_median::MedianColor<3>> ippiFilterMedianColor_8u_C3R{};
inline constexpr KernelEntry<image_median::MedianColor<4>> ippiFilterMedianColor_8u_AC4R{};

} // namespace builtin
