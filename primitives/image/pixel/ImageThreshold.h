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

#include <cstddef>
#include <cstdint>

namespace image_threshold {

enum class Compare { Less, Greater };

// Per-channel constants repeated over a run of whole pixels, so a C3 row is
// processed in runs whose byte j always uses entry j (a loop the compiler
// vectorises); AC4 goes pixel by pixel and never touches byte 3.
struct ChannelPattern {
    static constexpr std::size_t kRun = 48;
    std::uint8_t lowT[kRun], lowV[kRun], highT[kRun], highV[kRun];
};

// d = rule(s, j, pattern) for every processed byte; j picks the channel's
// entries of the pattern. The pattern is taken by value: a local copy,
// which stores through d cannot alias, so the loop keeps it in registers
// instead of reloading it after every store.
template <class L, class Rule>
void ThresholdRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                   std::int32_t dstStep, ImageSize size, ChannelPattern pattern, Rule rule) {
    constexpr std::size_t kRun = ChannelPattern::kRun;
    size = image_layout::Contiguous<L>(size, srcStep, dstStep);
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        const std::size_t n = L::RowBytes(size.width);
        if constexpr (L::flat) {
            std::size_t i = 0;
            for (; i + kRun <= n; i += kRun)
                for (std::size_t j = 0; j < kRun; ++j)
                    d[i + j] = rule(s[i + j], j, pattern);
            for (std::size_t j = 0; i + j < n; ++j)
                d[i + j] = rule(s[i + j], j, pattern);
        } else {
            for (std::size_t p = 0; p < n; p += L::channels)
                for (std::size_t c = 0; c < L::computed; ++c)
                    d[p + c] = rule(s[p + c], c, pattern);
        }
    });
}

inline ChannelPattern MakePattern(const std::uint8_t* lowT, const std::uint8_t* lowV,
                                  const std::uint8_t* highT, const std::uint8_t* highV) {
    ChannelPattern p{};
    for (std::size_t j = 0; j < ChannelPattern::kRun; ++j) {
        const std::size_t c = j % 3;
        p.lowT[j] = lowT ? lowT[c] : 0;
        p.lowV[j] = lowV ? lowV[c] : 0;
        p.highT[j] = highT ? highT[c] : 255;
        p.highV[j] = highV ? highV[c] : 0;
    }
    return p;
}

template <Compare C, class L> struct ThresholdOne {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::uint8_t* threshold,
                               const std::uint8_t* value) {
        if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, size); s != StatusOk)
            return s;
        if (AnyNull(threshold, value)) return StatusNullPointer;
        if constexpr (C == Compare::Less)
            ThresholdRows<L>(src, srcStep, dst, dstStep, size,
                             MakePattern(threshold, value, nullptr, nullptr),
                             [](std::uint8_t x, std::size_t j, const ChannelPattern& p) {
                                 return x < p.lowT[j] ? p.lowV[j] : x;
                             });
        else
            ThresholdRows<L>(src, srcStep, dst, dstStep, size,
                             MakePattern(nullptr, nullptr, threshold, value),
                             [](std::uint8_t x, std::size_t j, const ChannelPattern& p) {
                                 return x > p.highT[j] ? p.highV[j] : x;
                             });
        return StatusOk;
    }
};

template <class L> struct ThresholdBoth {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::uint8_t* thresholdLT,
                               const std::uint8_t* valueLT, const std::uint8_t* thresholdGT,
                               const std::uint8_t* valueGT) {
        if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, size); s != StatusOk)
            return s;
        if (AnyNull(thresholdLT, valueLT, thresholdGT, valueGT)) return StatusNullPointer;
        for (int c = 0; c < 3; ++c)
            if (thresholdGT[c] < thresholdLT[c]) return StatusBadThresholds;
        ThresholdRows<L>(src, srcStep, dst, dstStep, size,
                         MakePattern(thresholdLT, valueLT, thresholdGT, valueGT),
                         [](std::uint8_t x, std::size_t j, const ChannelPattern& p) {
                             return x > p.highT[j] ? p.highV[j] : x < p.lowT[j] ? p.lowV[j] : x;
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
