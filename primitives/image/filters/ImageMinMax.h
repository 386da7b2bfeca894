// Built-ins of the minimum and maximum filters on 8-bit C1, C3 and C4 images
// (all bytes filtered): every destination sample becomes the extreme of its
// channel over the mw x mh window (x - ax + i, y - ay + j). The source must
// be readable over the window's reach; nothing is padded.
// Checks: pointers -8; size -6; steps below 1 -14; mask size -33; anchor
// -34; then a 1x1 mask copies the region. C1 and C3 take a ring of mh
// reduced rows (-9 when it cannot be had); C4 needs memory only when the
// mask has more than one row and more than one column.
//
// The filters are separable passes: each source row is reduced over mw
// pixels once, then each destination row is the extreme of mh reduced rows.
// An extreme does not depend on the order of its operands, so the bytes are
// those of a walk over every window.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <cstdint>

namespace image_extremes {

enum class Extreme { Min, Max };

// Geometry of one separable pass: `src` is the window's top-left byte of
// destination pixel (0, 0).
struct ExtremePass {
    const std::uint8_t* src;
    std::int32_t srcStep;
    std::uint8_t* dst;
    std::int32_t dstStep;
    ImageSize size;
    ImageSize mask;
    std::int32_t channels; // bytes per pixel
    std::int32_t written;  // bytes of each destination pixel written (3 for AC4)
};

// Bytes of the work memory the separable pass needs: mh + 1 rows of W x
// channels bytes rounded up to 32; -1 when that does not fit a 32-bit count.
std::int64_t SeparableWorkBytes(ImageSize size, ImageSize mask, std::int32_t channels);

// The separable pass with caller-supplied work memory of SeparableWorkBytes.
void SeparableExtreme(Extreme e, const ExtremePass& pass, std::uint8_t* work);

// The same without work memory: mask of one row or one column only.
void DirectLineExtreme(Extreme e, const ExtremePass& pass);

// Every window walked cell by cell without work memory: the extreme over
// the cells whose mask byte (mw x mh, row after row) is non-zero; a null
// mask counts every cell.
void MaskWalkExtreme(Extreme e, const ExtremePass& pass, const std::uint8_t* mask);

// The filter entries' checks, in their order; StatusOk when the filter runs.
PrimitiveStatus CheckFilterArguments(const std::uint8_t* src, std::int32_t srcStep,
                                     const std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                                     ImageSize mask, ImagePoint anchor);

PrimitiveStatus FilterExtreme(Extreme e, std::int32_t channels, const std::uint8_t* src,
                              std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                              ImageSize size, ImageSize mask, ImagePoint anchor);

template <Extreme E, int Channels> struct FilterMinMax {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, ImageSize mask,
                               ImagePoint anchor) {
        return FilterExtreme(E, Channels, src, srcStep, dst, dstStep, size, mask, anchor);
    }
};

} // namespace image_extremes

namespace builtin {
using image_entry::KernelEntry;
using image_extremes::Extreme;
using image_extremes::FilterMinMax;

inline constexpr KernelEntry<FilterMinMax<Extreme::Min, 1>> ippiFilterMin_8u_C1R{};
inline constexpr KernelEntry<FilterMinMax<Extreme::Min, 3>> ippiFilterMin_8u_C3R{};
inline constexpr KernelEntry<FilterMinMax<Extreme::Min, 4>> ippiFilterMin_8u_C4R{};
inline constexpr KernelEntry<FilterMinMax<Extreme::Max, 1>> ippiFilterMax_8u_C1R{};
inline constexpr KernelEntry<FilterMinMax<Extreme::Max, 3>> ippiFilterMax_8u_C3R{};
inline constexpr KernelEntry<FilterMinMax<Extreme::Max, 4>> ippiFilterMax_8u_C4R{};

} // namespace builtin
