// Built-ins of the bordered Sobel filters: one-channel 8-bit source,
// signed 16-bit destination, the W x H region treated as the whole image
// and the pixels outside it made up by a border rule (0 constant value,
// 1 replicate, 2 wrap, 3 mirror without repeating the edge, 4 mirror with
// the edge repeated), so nothing outside the region is read.
//
// D(x, y) = sum over j of ky[j] * sum over i of kx[i] * s(x + i - h, y + j - h)
// with the separable kernels of mask 33 (k = 3) or 55 (k = 5): the
// horizontal filter gives the lower rows minus the upper ones, the vertical
// filter the left columns minus the right ones.
// Checks: pointers (work buffer included) -8; size -6; srcStep below W or
// dstStep below 2 * W -14; odd dstStep -108; border type -5; mask -33.
//
// The caller's work buffer has the size the buffer-size entries report,
// 42 * W16 + 372 (3x3) or 50 * W16 + 412 (5x5) bytes with W16 = W rounded
// up to a multiple of 16: two scratch areas, a table of 3k + 30 row
// offsets stored as 32-bit byte counts (so the size holds on 64-bit
// machines) and 2k + 15 rows of filtered values.
// Buffer-size checks: pointer -8; size -6; mask -33; a size beyond the
// 32-bit range -6.
//
// Threads: re-entrant; everything lives in the caller's buffer, apart from
// the cache-size query's one-time answer.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageEntry.h"

#include <cstdint>

namespace image_sobel_border {

enum class Direction { Horiz, Vert };

PrimitiveStatus FilterSobelBorder(Direction direction, const std::uint8_t* src, std::int32_t srcStep,
                                  std::int16_t* dst, std::int32_t dstStep, ImageSize roi, std::int32_t mask,
                                  std::int32_t borderType, std::uint8_t borderValue, std::uint8_t* buffer);
PrimitiveStatus SobelBorderBufferSize(ImageSize roi, std::int32_t mask, std::int32_t* size);

template <Direction D> struct SobelBorder {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::int16_t* dst,
                               std::int32_t dstStep, ImageSize roi, std::int32_t mask, std::int32_t borderType,
                               std::uint8_t borderValue, std::uint8_t* buffer) {
        return FilterSobelBorder(D, src, srcStep, dst, dstStep, roi, mask, borderType, borderValue, buffer);
    }
};

struct SobelBorderSize {
    static PrimitiveStatus Run(ImageSize roi, std::int32_t mask, std::int32_t* size) {
        return SobelBorderBufferSize(roi, mask, size);
    }
};

} // namespace image_sobel_border

namespace builtin {
using image_entry::KernelEntry;

inline constexpr KernelEntry<image_sobel_border::SobelBorder<image_sobel_border::Direction::Horiz>> ippiFilterSobelHorizBorder_8u16s_C1R{};
inline constexpr KernelEntry<image_sobel_border::SobelBorder<image_sobel_border::Direction::Vert>> ippiFilterSobelVertBorder_8u16s_C1R{};
inline constexpr KernelEntry<image_sobel_border::SobelBorderSize> ippiFilterSobelHorizGetBufferSize_8u16s_C1R{};
inline constexpr KernelEntry<image_sobel_border::SobelBorderSize> ippiFilterSobelVertGetBufferSize_8u16s_C1R{};

} // namespace builtin
