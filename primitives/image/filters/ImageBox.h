// Built-ins of the box (mean) filter on 8-bit C1, C3 and C4 images (all
// bytes averaged): every destination sample is the mean of its channel
// over the mw x mh window (x - ax + i, y - ay + j); nothing is padded.
// Checks: pointers -8; steps below 1 -14; size -6; mask size -33; anchor
// -34. Then the path: an area above 8100 takes the floating-point running
// sums; a 3x3 mask on C3 the direct path (no work memory, never -9); any
// other the integer running sums divided by a fixed-point reciprocal.
// The running-sum paths take one row of column sums, -9 when it cannot be
// had.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageEntry.h"

#include <cstdint>

namespace image_box {

// Multiplier m and shift s with m / 2^s a little above the single-precision
// reciprocal r of the mask area: (S * m) >> s is the mean of a window sum S
// for areas up to 8100, and exactly k for a uniform window of value k.
struct MulShift {
    std::uint32_t multiplier;
    std::int32_t shift;
};
MulShift ReciprocalToMulShift(float reciprocal);

PrimitiveStatus FilterBox(std::int32_t channels, const std::uint8_t* src, std::int32_t srcStep,
                          std::uint8_t* dst, std::int32_t dstStep, ImageSize size, ImageSize mask,
                          ImagePoint anchor);

template <int Channels> struct Box {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, ImageSize mask,
                               ImagePoint anchor) {
        return FilterBox(Channels, src, srcStep, dst, dstStep, size, mask, anchor);
    }
};

} // namespace image_box

namespace builtin {
inline constexpr image_entry::KernelEntry<image_box::Box<1>> ippiFilterBox_8u_C1R{};
inline constexpr image_entry::KernelEntry<image_box::Box<3>> ippiFilterBox_8u_C3R{};
inline constexpr image_entry::KernelEntry<image_box::Box<4>> ippiFilterBox_8u_C4R{};
} // namespace builtin
