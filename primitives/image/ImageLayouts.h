// Channel layouts of the 8-bit image built-ins and the row walkers written
// once for all of them: C1, C3 and C4 process every byte of a row (width x
// channels bytes); AC4 processes bytes 0..2 of every 4-byte pixel and never
// writes byte 3 of a destination.
//
// Threads: pure helpers.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace image_layout {

template <int Channels, int Computed> struct Layout {
    static constexpr int channels = Channels;
    static constexpr int computed = Computed;
    // Every byte of a row is processed, so a row is one run of bytes.
    static constexpr bool flat = Channels == Computed;
    static std::size_t RowBytes(std::int32_t width) {
        return static_cast<std::size_t>(width) * Channels;
    }
};
using C1 = Layout<1, 1>;
using C3 = Layout<3, 3>;
using C4 = Layout<4, 4>;
using AC4 = Layout<4, 3>;

// d = f(a) for every processed byte of one row.
template <class L, class F>
void MapRow(const std::uint8_t* a, std::uint8_t* d, std::int32_t width, F f) {
    if constexpr (L::flat) {
        const std::size_t n = L::RowBytes(width);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = f(a[i]);
    } else {
        for (std::size_t p = 0; p < L::RowBytes(width); p += L::channels)
            for (int c = 0; c < L::computed; ++c)
                d[p + c] = f(a[p + c]);
    }
}

// d = f(a, b) for every processed byte of one row.
template <class L, class F>
void MapRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d, std::int32_t width,
            F f) {
    if constexpr (L::flat) {
        const std::size_t n = L::RowBytes(width);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = f(a[i], b[i]);
    } else {
        for (std::size_t p = 0; p < L::RowBytes(width); p += L::channels)
            for (int c = 0; c < L::computed; ++c)
                d[p + c] = f(a[p + c], b[p + c]);
    }
}

// Per-channel values repeated over a run of whole pixels of 1, 3 or 4
// channels, so that byte j of a run of a flat row uses entry j: the loop
// over a run is a plain byte loop the compiler vectorises.
struct ChannelRun {
    static constexpr std::size_t kBytes = 48;
    std::uint8_t value[kBytes];
};

// The run of a layout from one value per processed channel.
template <class L> ChannelRun MakeChannelRun(const std::uint8_t* perChannel) {
    ChannelRun run{};
    for (std::size_t j = 0; j < ChannelRun::kBytes; ++j) {
        const std::size_t c = j % L::channels;
        run.value[j] = c < L::computed ? perChannel[c] : 0;
    }
    return run;
}

// d = f(a, value of the byte's channel) for every processed byte of one
// row. The run is taken by value: a local copy, which stores through d
// cannot alias.
template <class L, class F>
void MapRowPerChannel(const std::uint8_t* a, std::uint8_t* d, std::int32_t width, ChannelRun run,
                      F f) {
    const std::size_t n = L::RowBytes(width);
    if constexpr (L::flat) {
        constexpr std::size_t kRun = ChannelRun::kBytes;
        std::size_t i = 0;
        for (; i + kRun <= n; i += kRun)
            for (std::size_t j = 0; j < kRun; ++j)
                d[i + j] = f(a[i + j], run.value[j]);
        for (std::size_t j = 0; i + j < n; ++j)
            d[i + j] = f(a[i + j], run.value[j]);
    } else {
        for (std::size_t p = 0; p < n; p += L::channels)
            for (int c = 0; c < L::computed; ++c)
                d[p + c] = f(a[p + c], run.value[c]);
    }
}

// d = table[a] for every processed byte of one row. The look-ups cannot be
// vectorised (a gather of 32-bit entries is slower than scalar loads here),
// so the loop is unrolled to keep its counting from costing as much as the
// look-ups.
template <class L>
void LookUpRow(const std::uint8_t* a, std::uint8_t* d, std::int32_t width,
               const std::uint8_t* table) {
    if constexpr (L::flat) {
        const std::size_t n = L::RowBytes(width);
#pragma GCC unroll 8
        for (std::size_t i = 0; i < n; ++i)
            d[i] = table[a[i]];
    } else {
        for (std::size_t p = 0; p < L::RowBytes(width); p += L::channels)
            for (int c = 0; c < L::computed; ++c)
                d[p + c] = table[a[p + c]];
    }
}

// A region whose rows follow each other without a gap in every image (each
// step equals the row's bytes) as one row of width x height pixels, so a
// kernel runs one loop over the whole region instead of restarting it on
// every row. Any other region, or one whose bytes do not fit one row's
// 32-bit width, is returned unchanged.
template <class L, class... Steps> ImageSize Contiguous(ImageSize size, Steps... steps) {
    const std::size_t rowBytes = L::RowBytes(size.width);
    const std::int64_t pixels = std::int64_t{size.width} * size.height;
    const bool gapless = ((steps > 0 && static_cast<std::size_t>(steps) == rowBytes) && ...);
    if (!gapless || size.height < 2 || pixels * L::channels > INT32_MAX) return size;
    return ImageSize{static_cast<std::int32_t>(pixels), 1};
}

// row(y) for every row of a region.
template <class Row> void ForRows(ImageSize size, Row&& row) {
    for (std::int32_t y = 0; y < size.height; ++y)
        row(y);
}

// The checks most image entries open with: src or dst null -8; width or
// height below 1 -6; srcStep or dstStep below 1 -14.
inline PrimitiveStatus CheckImagePair(const void* src, std::int32_t srcStep, const void* dst,
                                      std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    return StatusOk;
}

// Every processed byte of the region receives value[c] of its channel c.
// Checks: dst or value null -8; size -6; dstStep below 1 -14.
template <class L>
PrimitiveStatus SetPixels(const std::uint8_t* value, std::uint8_t* dst, std::int32_t dstStep,
                          ImageSize size) {
    if (AnyNull(dst, value)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (dstStep < 1) return StatusBadStep;
    std::uint8_t pixel[L::channels];
    for (int c = 0; c < L::channels; ++c)
        pixel[c] = value[c < L::computed ? c : 0];
    const auto fillRow = [&](std::uint8_t* d) {
        for (std::size_t p = 0; p < L::RowBytes(size.width); p += L::channels)
            for (int c = 0; c < L::computed; ++c)
                d[p + c] = pixel[c];
    };
    fillRow(dst);
    // Every row of a layout without kept bytes equals the first one.
    const auto rowBytes = static_cast<std::int32_t>(L::RowBytes(size.width));
    for (std::int32_t y = 1; y < size.height; ++y) {
        if constexpr (L::flat)
            std::memcpy(ImageRow(dst, dstStep, y), dst, static_cast<std::size_t>(rowBytes));
        else
            fillRow(ImageRow(dst, dstStep, y));
    }
    return StatusOk;
}

// Processed bytes copied from src to dst. Checks: null -8; size -6; steps
// are not tested.
template <class L>
PrimitiveStatus CopyPixels(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                           std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    size = Contiguous<L>(size, srcStep, dstStep);
    ForRows(size, [&](std::int32_t y) {
        MapRow<L>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width,
                  [](std::uint8_t v) { return v; });
    });
    return StatusOk;
}

// Clears the processed bytes of a region with 0 through the layout's fill;
// the fill's step test (-14) applies.
template <class L>
PrimitiveStatus ZeroFill(std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
    static constexpr std::uint8_t zero[4] = {0, 0, 0, 0};
    if constexpr (L::flat)
        return SetPixels<C1>(zero, dst, dstStep, ImageSize{size.width * L::channels, size.height});
    else
        return SetPixels<L>(zero, dst, dstStep, size);
}

} // namespace image_layout
