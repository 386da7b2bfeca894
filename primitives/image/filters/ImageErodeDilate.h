// Built-ins of erosion and dilation on 8-bit C1, C3 and AC4 images with an
// arbitrary mask: every destination sample becomes the minimum (erosion) or
// maximum (dilation) of the source samples of its channel under the
// non-zero mask bytes, window (x - ax + i, y - ay + j). AC4 never writes
// byte 3. No work memory is required, so no entry returns -9.
// Checks: src, dst or mask null -8; steps below 1 -14; size -6; mask size
// -33; all mask bytes zero -59; anchor -34; srcStep below (W + mw - 1) x
// channels or dstStep below W x channels -37.
//
// A mask whose non-zero bytes fill a rectangle runs the separable passes of
// the minimum and maximum filters on that rectangle when their work row can
// be had; any other mask walks its non-zero cells over whole rows. Both give
// the bytes of the per-pixel walk, since an extreme does not depend on order.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/filters/ImageMinMax.h"

#include <cstdint>

namespace image_extremes {

// The largest byte of a width x height block, stopping after the first row
// in which it reaches 255: null -8, width or height below 1 -6, step below
// 1 -14.
PrimitiveStatus MaskMax(const std::uint8_t* bytes, std::int32_t step, std::int32_t width,
                        std::int32_t height, std::uint8_t* result);

PrimitiveStatus Morph(Extreme e, std::int32_t channels, std::int32_t written,
                      const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                      std::int32_t dstStep, ImageSize size, const std::uint8_t* mask,
                      ImageSize maskSize, ImagePoint anchor);

template <Extreme E, class L> struct ErodeDilate {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::uint8_t* mask,
                               ImageSize maskSize, ImagePoint anchor) {
        return Morph(E, L::channels, L::computed, src, srcStep, dst, dstStep, size, mask, maskSize,
                     anchor);
    }
};

} // namespace image_extremes

namespace builtin {
using image_entry::KernelEntry;
using image_extremes::ErodeDilate;
using image_extremes::Extreme;

inline constexpr KernelEntry<ErodeDilate<Extreme::Min, image_layout::C1>> ippiErode_8u_C1R{};
inline constexpr KernelEntry<ErodeDilate<Extreme::Min, image_layout::C3>> ippiErode_8u_C3R{};
inline constexpr KernelEntry<ErodeDilate<Extreme::Min, image_layout::AC4>> ippiErode_8u_AC4R{};
inline constexpr KernelEntry<ErodeDilate<Extreme::Max, image_layout::C1>> ippiDilate_8u_C1R{};
inline constexpr KernelEntry<ErodeDilate<Extreme::Max, image_layout::C3>> ippiDilate_8u_C3R{};
inline constexpr KernelEntry<ErodeDilate<Extreme::Max, image_layout::AC4>> ippiDilate_8u_AC4R{};

} // namespace builtin
