// Built-ins of the remap entries on 8-bit C1, C3, C4 and AC4 images and the
// complete remap kernel family behind them (8u and 32f elements; C1, C3,
// AC4, P3, C4 and P4 layouts; nearest, linear and cubic): every destination
// pixel samples the source at the real position held by the x and y maps.
// A position outside the clipped source region (inclusive bounds), NaN or
// infinite leaves its destination pixel unchanged; AC4 never touches the
// fourth element.
//
// Checks, in order: pSrc, pDst, pxMap, pyMap null -8; a size below 1 or a
// negative region origin -6; interpolation other than exactly 1, 2 or 4
// -22; any step below 1 -14; region origin outside the image +29, nothing
// written. Then the interpolation follows the whole image: 1 pixel wide or
// high runs nearest, under 4 wide or high turns cubic into linear.
//
// Threads: re-entrant, no state, no allocation.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageSamplers.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace image_remap {

// Every member of the family takes these arguments: source (planar: array
// of plane origins), source step, destination (planar: array of plane
// pointers at the region's first pixel), destination step, x map and its
// step, y map and its step, destination width and height, the clipped
// region x0, y0, x1, y1 (inclusive), and the image's last column and row.
using RemapKernel = void (*)(const void* src, std::int32_t srcStep, void* dst, std::int32_t dstStep,
                             const float* xMap, std::int32_t xMapStep, const float* yMap,
                             std::int32_t yMapStep, std::int32_t width, std::int32_t height,
                             std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::int32_t lastCol, std::int32_t lastRow);

inline constexpr std::size_t kRemapKernelCount = 36;

// Member i of the table: row i / 3 in the order 8u C1, C3, AC4, P3; 32f C1,
// C3, AC4, P3; 8u C4, P4; 32f C4, P4; column i % 3 is the interpolation.
struct RemapMember {
    bool isFloat;
    image_sampling::Layout layout;
    image_sampling::Interp interp;
    friend constexpr bool operator==(const RemapMember&, const RemapMember&) = default;
};
constexpr RemapMember DecodeRemapMember(std::size_t i) {
    using image_sampling::Layout;
    const std::size_t row = i / 3;
    const auto interp = static_cast<image_sampling::Interp>(i % 3);
    if (row < 8) return {row >= 4, static_cast<Layout>(row % 4), interp};
    return {row >= 10, row % 2 == 0 ? Layout::C4 : Layout::P4, interp};
}

const std::array<RemapKernel, kRemapKernelCount>& RemapKernelTable();

// The body of the four entries: checks, clipping, downgrade, then the
// kernel of `row` in the column of the settled interpolation.
PrimitiveStatus RemapImpl(int row, const std::uint8_t* pSrc, ImageSize srcSize,
                          std::int32_t srcStep, ImageRect srcRoi, const float* pxMap,
                          std::int32_t xMapStep, const float* pyMap, std::int32_t yMapStep,
                          std::uint8_t* pDst, std::int32_t dstStep, ImageSize dstRoiSize,
                          std::int32_t interpolation);

template <int Row> struct Remap {
    static PrimitiveStatus Run(const std::uint8_t* pSrc, ImageSize srcSize, std::int32_t srcStep,
                               ImageRect srcRoi, const float* pxMap, std::int32_t xMapStep,
                               const float* pyMap, std::int32_t yMapStep, std::uint8_t* pDst,
                               std::int32_t dstStep, ImageSize dstRoiSize,
                               std::int32_t interpolation) {
        return RemapImpl(Row, pSrc, srcSize, srcStep, srcRoi, pxMap, xMapStep, pyMap, yMapStep,
                         pDst, dstStep, dstRoiSize, interpolation);
    }
};

} // namespace image_remap

namespace builtin {
using image_entry::KernelEntry;
using image_remap::Remap;

inline constexpr KernelEntry<Remap<0>> ippiRemap_8u_C1R{};
inline constexpr KernelEntry<Remap<1>> ippiRemap_8u_C3R{};
inline constexpr KernelEntry<Remap<2>> ippiRemap_8u_AC4R{};
inline constexpr KernelEntry<Remap<8>> ippiRemap_8u_C4R{};

} // namespace builtin
