// Built-ins of the colour entries on whole pixels with a caller's matrix,
// weights or channel order, and of the conversions between pixel-order RGB
// and subsampled YUV / YCbCr (4:2:2 packed as Y0 U Y1 V, 4:2:0 planar).
// RGB pixels hold R, G, B in bytes 0..2; AC4 never writes byte 3.
// Checks: twist: pointers and matrix -8, size -6, steps -14; swap: pointers
// and order -8, size -6, steps -14, order[0..2] outside 0..2 -60; gray and
// 4:2:2: pointers -8, size -6; 4:2:0: plane array, step array or dst null
// -8, size -6, a null plane -8. Steps are not tested where not listed.
//
// Threads: re-entrant, no state, no work memory.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/ImageVectors.h"

#include <algorithm>
#include <cstdint>

namespace image_color {

// The three-channel swaps, gray rows of three-channel pixels with weights
// within 16 bits and the 4:2:2 and 4:2:0 decoders run AVX2 bodies on
// processors that have them (the same bytes); so does the twist, whose
// body also uses fused multiply-adds.
inline bool ColorTwistAvx2() {
#if PN_IMAGE_AVX2
    return image_vectors::RunAvx2() && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// f(source pixel, destination pixel) for every pixel; f reads the three
// source bytes before it writes, so in-place calls see the old pixel.
template <class L, class F>
void MapPixels(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
               std::int32_t dstStep, ImageSize size, F f) {
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < size.width; ++x)
            f(s + x * L::channels, d + x * L::channels);
    });
}

inline std::uint8_t Saturate(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One channel of the colour twist: v >= 255 gives 255, v <= 0 gives 0,
// otherwise v rounded half to even. Limiting v to 0..255 first gives those
// bytes too, and leaves no branch for a pixel near a tie to mispredict.
// (Inline, so the twist entries' AVX2 builds contain it.)
inline std::uint8_t TwistChannel(const float* row, int c0, int c1, int c2) {
    const double v = static_cast<double>(row[0]) * c0 + static_cast<double>(row[1]) * c1 +
                     static_cast<double>(row[2]) * c2 + static_cast<double>(row[3]);
    const double half = std::min(std::max(v, 0.0), 255.0) + 0.5;
    const auto t = static_cast<std::int32_t>(half);
    return static_cast<std::uint8_t>(t - (t & static_cast<std::int32_t>(half == t)));
}

// The bodies of the colour twist: the baseline one, working on blocks
// split into planes, and the AVX2 and AVX-512 ones, straight on the pixels
// (16 and 64 per step, with fused multiply-adds). All give the same bytes;
// the entries run the fastest this processor supports.
enum class TwistBody { Baseline, Avx2, Avx512 };

bool RunsTwistBody(TwistBody body);

inline TwistBody FastestTwistBody() {
    return RunsTwistBody(TwistBody::Avx512) ? TwistBody::Avx512
           : RunsTwistBody(TwistBody::Avx2) ? TwistBody::Avx2
                                            : TwistBody::Baseline;
}

// The twist of every pixel of a region of `channels`-byte pixels (3 or 4)
// by `body` (one this processor runs), in single precision where that
// decides the byte and by TwistChannel's arithmetic where it does not; each
// pixel, or block of pixels, is read before it is written (in place too).
void TwistRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
               ImageSize size, const float twist[3][4], std::int32_t channels, TwistBody body);

template <class L> struct ColorTwist {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const float twist[3][4]) {
        if (AnyNull(src, dst) || !twist) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        TwistRows(src, srcStep, dst, dstStep, size, twist, L::channels, FastestTwistBody());
        return StatusOk;
    }
    static PrimitiveStatus Run(std::uint8_t* srcDst, std::int32_t step, ImageSize size,
                               const float twist[3][4]) {
        return Run(srcDst, step, srcDst, step, size, twist);
    }
};

// The leading pixels of a three-channel row swapped with AVX2, 10 at a
// time; returns how many (the rest of the row is left to the caller).
// src may equal dst.
std::int32_t SwapPixelsAvx2(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width,
                            const std::int32_t* order);

template <class L> struct SwapChannels {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::int32_t* order) {
        if (AnyNull(src, dst) || !order) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        for (int c = 0; c < 3; ++c)
            if (order[c] < 0 || order[c] > 2) return StatusBadChannelOrder;
        const int o0 = order[0], o1 = order[1], o2 = order[2];
        const auto swap = [=](const std::uint8_t* s, std::uint8_t* d) {
            const std::uint8_t p[3] = {s[0], s[1], s[2]};
            d[0] = p[o0];
            d[1] = p[o1];
            d[2] = p[o2];
        };
#if PN_IMAGE_AVX2
        if (L::channels == 3 && ColorTwistAvx2()) {
            image_layout::ForRows(size, [&](std::int32_t y) {
                const std::uint8_t* s = ImageRow(src, srcStep, y);
                std::uint8_t* d = ImageRow(dst, dstStep, y);
                for (std::int32_t x = SwapPixelsAvx2(s, d, size.width, order); x < size.width; ++x)
                    swap(s + 3 * x, d + 3 * x);
            });
            return StatusOk;
        }
#endif
        MapPixels<L>(src, srcStep, dst, dstStep, size, swap);
        return StatusOk;
    }
    static PrimitiveStatus Run(std::uint8_t* srcDst, std::int32_t step, ImageSize size,
                               const std::int32_t* order) {
        return Run(srcDst, step, srcDst, step, size, order);
    }
};

template <class L> struct ColorToGray {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const float* coeffs);
};

// The rows of the 4:2:2 and 4:2:0 decoders (checked arguments), with the
// baseline body or with `avx2` (on processors that have it) the AVX2 one.
enum class Planar { YUV, YCbCr };
void DecodePackedRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                      ImageSize size, bool avx2);
template <Planar P>
void DecodePlanarRows(const std::uint8_t* const* planes, const std::int32_t* steps, std::uint8_t* dst,
                      std::int32_t dstStep, ImageSize size, bool avx2);

struct YUV422ToRGB {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size);
};
struct RGBToYUV422 {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size);
};

template <Planar P> struct Planar420ToRGB {
    static PrimitiveStatus Run(const std::uint8_t* const* planes, const std::int32_t* steps,
                               std::uint8_t* dst, std::int32_t dstStep, ImageSize size);
};

} // namespace image_color

namespace builtin {
using image_entry::KernelEntry;
using image_layout::AC4;
using image_layout::C3;
using namespace image_color;

inline constexpr KernelEntry<ColorTwist<C3>> ippiColorTwist32f_8u_C3R{};
inline constexpr KernelEntry<ColorTwist<AC4>> ippiColorTwist32f_8u_AC4R{};
inline constexpr KernelEntry<ColorTwist<C3>> ippiColorTwist32f_8u_C3IR{};
inline constexpr KernelEntry<ColorTwist<AC4>> ippiColorTwist32f_8u_AC4IR{};
inline constexpr KernelEntry<SwapChannels<C3>> ippiSwapChannels_8u_C3R{};
inline constexpr KernelEntry<SwapChannels<AC4>> ippiSwapChannels_8u_AC4R{};
inline constexpr KernelEntry<SwapChannels<C3>> ippiSwapChannels_8u_C3IR{};
inline constexpr KernelEntry<ColorToGray<C3>> ippiColorToGray_8u_C3C1R{};
inline constexpr KernelEntry<ColorToGray<AC4>> ippiColorToGray_8u_AC4C1R{};
inline constexpr KernelEntry<YUV422ToRGB> ippiYUV422ToRGB_8u_C2C3R{};
inline constexpr KernelEntry<RGBToYUV422> ippiRGBToYUV422_8u_C3C2R{};
inline constexpr KernelEntry<Planar420ToRGB<Planar::YUV>> ippiYUV420ToRGB_8u_P3C3R{};
inline constexpr KernelEntry<Planar420ToRGB<Planar::YCbCr>> ippiYCbCr420ToRGB_8u_P3C3R{};

} // namespace builtin
