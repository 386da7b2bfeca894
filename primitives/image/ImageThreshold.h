// Built-ins of the threshold entries on 8-bit C3 and AC4 images: per
// channel c, a sample below (above) its threshold is replaced by the
// channel's value; AC4 never writes byte 3. Comparisons are strict, so a
// greater-than threshold of 255 or a less-than threshold of 0 changes
// nothing.
// Checks, LT and GT: pointers -8; size -6; steps -14; threshold or value
// array -8. Both thresholds: the same, then the four arrays -8, then
// thresholdGT[c] < thresholdLT[c] for any channel -18.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <cstdint>

namespace image_threshold {

enum class Compare { Less, Greater };

inline PrimitiveStatus CheckImages(const std::uint8_t* src, std::int32_t srcStep,
                                   const std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    return StatusOk;
}

template <Compare C, class L> struct ThresholdOne {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::uint8_t* threshold,
                               const std::uint8_t* value) {
        if (const PrimitiveStatus s = CheckImages(src, srcStep, dst, dstStep, size); s != StatusOk)
            return s;
        if (AnyNull(threshold, value)) return StatusNullPointer;
        const std::uint8_t t[3] = {threshold[0], threshold[1], threshold[2]};
        const std::uint8_t v[3] = {value[0], value[1], value[2]};
        image_layout::ForRows(size, [&](std::int32_t y) {
            image_layout::MapRowChannels<L>(
                ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width,
                [&t, &v](std::uint8_t x, int c) -> std::uint8_t {
                    const bool hit = C == Compare::Less ? x < t[c] : x > t[c];
                    return hit ? v[c] : x;
                });
        });
        return StatusOk;
    }
};

template <class L> struct ThresholdBoth {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::uint8_t* thresholdLT,
                               const std::uint8_t* valueLT, const std::uint8_t* thresholdGT,
                               const std::uint8_t* valueGT) {
        if (const PrimitiveStatus s = CheckImages(src, srcStep, dst, dstStep, size); s != StatusOk)
            return s;
        if (AnyNull(thresholdLT, valueLT, thresholdGT, valueGT)) return StatusNullPointer;
        for (int c = 0; c < 3; ++c)
            if (thresholdGT[c] < thresholdLT[c]) return StatusBadThresholds;
        image_layout::ForRows(size, [&](std::int32_t y) {
            image_layout::MapRowChannels<L>(
                ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width,
                [&](std::uint8_t x, int c) -> std::uint8_t {
                    return x > thresholdGT[c] ? valueGT[c] : x < thresholdLT[c] ? valueLT[c] : x;
                });
        });
        return StatusOk;
    }
};

} // namespace image_threshold

namespace builtin {
using image_entry::KernelEntry;
using image_threshold::Compare;
using image_threshold::ThresholdBoth;
using image_threshold::ThresholdOne;

inline constexpr KernelEntry<ThresholdBoth<image_layout::C3>> ippiThreshold_LTValGTVal_8u_C3R{};
inline constexpr KernelEntry<ThresholdBoth<image_layout::AC4>> ippiThreshold_LTValGTVal_8u_AC4R{};
inline constexpr KernelEntry<ThresholdOne<Compare::Less, image_layout::C3>> ippiThreshold_LTVal_8u_C3R{};
inline constexpr KernelEntry<ThresholdOne<Compare::Less, image_layout::AC4>> ippiThreshold_LTVal_8u_AC4R{};
inline constexpr KernelEntry<ThresholdOne<Compare::Greater, image_layout::C3>> ippiThreshold_GTVal_8u_C3R{};
inline constexpr KernelEntry<ThresholdOne<Compare::Greater, image_layout::AC4>> ippiThreshold_GTVal_8u_AC4R{};

} // namespace builtin
