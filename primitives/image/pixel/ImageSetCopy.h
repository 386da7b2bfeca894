// Built-ins of the channel fills and the copies across channel layouts of
// 8-bit images: pixel-order images of 1, 3 and 4 bytes per pixel, one
// channel of interest, and planar images (an array of plane pointers sharing
// one step); plus the in-place byte swap of 16-bit elements.
//
// A copy moves Count bytes of every pixel from a source of SrcStride bytes
// per pixel to a destination of DstStride bytes per pixel; destination bytes
// past Count (byte 3 of an AC4 pixel, the other channels of a channel of
// interest) are never written. Regions whose rows follow each other without
// a gap on both sides are copied as one long row (same bytes).
//
// Check orders (each entry keeps its own):
//   channel fills: destination -8; width or height -6; step below 1 -14.
//   pixel-order copies: source or destination -8; size -6; steps untested.
//   planes to pixels: plane array or destination, then each plane -8; size -6.
//   pixels to planes: source or plane array, then each plane -8; size -6.
//   byte swap: null -8; length below 1 -6.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/pixel/ImageSetCopyPlanarRows.h"
#include "primitives/signal/VectorLogic.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace image_set_copy {

// Byte 0 of every pixel of Stride bytes = value (the pointer is at the
// channel of interest).
template <int Stride> struct SetChannel {
    static PrimitiveStatus Run(std::uint8_t value, std::uint8_t* dst, std::int32_t dstStep,
                               ImageSize size) {
        if (!dst) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (dstStep < 1) return StatusBadStep;
        const auto width = static_cast<std::size_t>(size.width);
        image_layout::ForRows(size, [&](std::int32_t y) {
            std::uint8_t* d = ImageRow(dst, dstStep, y);
            for (std::size_t j = 0; j < width; ++j)
                d[j * Stride] = value;
        });
        return StatusOk;
    }
};

// n pixels: dst[DstStride j + c] = src[SrcStride j + c] for c < Count.
template <int SrcStride, int DstStride, int Count>
void CopyPixelRow(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
    if constexpr (SrcStride == Count && DstStride == Count) {
        std::memcpy(dst, src, n * Count);
    } else {
        for (std::size_t j = 0; j < n; ++j)
            for (int c = 0; c < Count; ++c)
                dst[j * DstStride + c] = src[j * SrcStride + c];
    }
}

// Rows of `size` handed to row(src, dst, pixels); contiguous regions as one.
template <int SrcStride, int DstStride, class Row>
void ForPixelRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                  std::int32_t dstStep, ImageSize size, Row&& row) {
    const auto width = static_cast<std::size_t>(size.width);
    if (static_cast<std::size_t>(srcStep) == width * SrcStride &&
        static_cast<std::size_t>(dstStep) == width * DstStride) {
        row(src, dst, width * static_cast<std::size_t>(size.height));
        return;
    }
    image_layout::ForRows(size, [&](std::int32_t y) {
        row(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), width);
    });
}

template <int SrcStride, int DstStride, int Count> struct CopyChannels {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        ForPixelRows<SrcStride, DstStride>(
            src, srcStep, dst, dstStep, size,
            [](const std::uint8_t* s, std::uint8_t* d, std::size_t n) {
                CopyPixelRow<SrcStride, DstStride, Count>(s, d, n);
            });
        return StatusOk;
    }
};

// True when the byte ranges [a, a + an) and [b, b + bn) share a byte.
inline bool BytesOverlap(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn) {
    const auto x = reinterpret_cast<std::uintptr_t>(a);
    const auto y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + bn && y < x + an;
}

// True when a pixel row of n pixels of `Planes` bytes overlaps one of the
// plane rows of n bytes, or two plane rows overlap each other. Only then does
// the order in which a row's bytes are moved change the result.
template <int Planes>
bool PlaneRowsOverlap(const std::uint8_t* pixels, const std::uint8_t* const* plane, std::size_t n) {
    for (int c = 0; c < Planes; ++c) {
        if (BytesOverlap(pixels, n * Planes, plane[c], n)) return true;
        for (int k = 0; k < c; ++k)
            if (BytesOverlap(plane[k], n, plane[c], n)) return true;
    }
    return false;
}

// Three planes interleaved into pixels: dst[3j + c] = plane c [j], pixel by
// pixel (rows that overlap keep that order; the others run as one pass).
struct PlanesToPixels {
    static constexpr int Planes = 3;
    static PrimitiveStatus Run(const std::uint8_t* const* src, std::int32_t srcStep,
                               std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
        if (!src || !dst) return StatusNullPointer;
        for (int c = 0; c < Planes; ++c)
            if (!src[c]) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        const auto width = static_cast<std::size_t>(size.width);
        const bool merged = static_cast<std::size_t>(srcStep) == width &&
                            static_cast<std::size_t>(dstStep) == width * Planes;
        const std::int32_t rows = merged ? 1 : size.height;
        const std::size_t n = merged ? width * static_cast<std::size_t>(size.height) : width;
        for (std::int32_t y = 0; y < rows; ++y) {
            const std::uint8_t* const p[Planes] = {ImageRow(src[0], srcStep, y), ImageRow(src[1], srcStep, y),
                                                   ImageRow(src[2], srcStep, y)};
            std::uint8_t* d = ImageRow(dst, dstStep, y);
            if (!PlaneRowsOverlap<Planes>(d, p, n)) {
                planar_rows::InterleaveRow3(p[0], p[1], p[2], d, n);
                continue;
            }
            for (std::size_t j = 0; j < n; ++j) {
                d[3 * j] = p[0][j];
                d[3 * j + 1] = p[1][j];
                d[3 * j + 2] = p[2][j];
            }
        }
        return StatusOk;
    }
};

// Pixels split into planes: plane c [j] = src[Planes j + c], per row plane 0
// over the whole row first, then plane 1, and so on. That order shows only
// when a plane row overlaps the source row or another plane row; rows
// without overlap run as one pass over the pixels (same bytes). Large
// four-channel splits stream their planes past the caches.
template <int Planes> struct PixelsToPlanes {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep,
                               std::uint8_t* const* dst, std::int32_t dstStep, ImageSize size) {
        if (!src || !dst) return StatusNullPointer;
        for (int c = 0; c < Planes; ++c)
            if (!dst[c]) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        const auto width = static_cast<std::size_t>(size.width);
        const bool streamed = Planes == 4 && width * static_cast<std::size_t>(size.height) * Planes >=
                                                 planar_rows::kStreamedPlaneBytes;
        image_layout::ForRows(size, [&](std::int32_t y) {
            const std::uint8_t* s = ImageRow(src, srcStep, y);
            std::uint8_t* p[Planes];
            for (int c = 0; c < Planes; ++c)
                p[c] = ImageRow(dst[c], dstStep, y);
            if (!PlaneRowsOverlap<Planes>(s, p, width)) {
                if constexpr (Planes == 3)
                    planar_rows::DeinterleaveRow3(s, p[0], p[1], p[2], width);
                else
                    planar_rows::DeinterleaveRow4(s, p[0], p[1], p[2], p[3], width, streamed);
                return;
            }
            for (int c = 0; c < Planes; ++c)
                CopyPixelRow<Planes, 1, 1>(s + c, p[c], width);
        });
        if (streamed) planar_rows::FenceStreamedStores();
        return StatusOk;
    }
};

struct SwapBytesInPlace {
    static PrimitiveStatus Run(std::uint16_t* srcDst, std::int32_t len) {
        return builtin::ippsSwapBytes_16u(srcDst, srcDst, len);
    }
};

} // namespace image_set_copy

namespace builtin {
namespace isc = image_set_copy;
using image_entry::KernelEntry;

inline constexpr KernelEntry<isc::SetChannel<3>> ippiSet_8u_C3CR{};
inline constexpr KernelEntry<isc::SetChannel<4>> ippiSet_8u_C4CR{};
inline constexpr KernelEntry<isc::CopyChannels<3, 3, 3>> ippiCopy_8u_C3R{};
inline constexpr KernelEntry<isc::CopyChannels<4, 4, 1>> ippiCopy_8u_C4CR{};
inline constexpr KernelEntry<isc::CopyChannels<1, 3, 1>> ippiCopy_8u_C1C3R{};
inline constexpr KernelEntry<isc::CopyChannels<1, 4, 1>> ippiCopy_8u_C1C4R{};
inline constexpr KernelEntry<isc::CopyChannels<3, 1, 1>> ippiCopy_8u_C3C1R{};
inline constexpr KernelEntry<isc::CopyChannels<4, 1, 1>> ippiCopy_8u_C4C1R{};
inline constexpr KernelEntry<isc::CopyChannels<3, 4, 3>> ippiCopy_8u_C3AC4R{};
inline constexpr KernelEntry<isc::CopyChannels<4, 3, 3>> ippiCopy_8u_AC4C3R{};
inline constexpr KernelEntry<isc::PlanesToPixels> ippiCopy_8u_P3C3R{};
inline constexpr KernelEntry<isc::PixelsToPlanes<3>> ippiCopy_8u_C3P3R{};
inline constexpr KernelEntry<isc::PixelsToPlanes<4>> ippiCopy_8u_C4P4R{};
inline constexpr KernelEntry<isc::SwapBytesInPlace> ippsSwapBytes_16u_I{};

} // namespace builtin
