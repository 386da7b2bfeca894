// Built-ins of the even-level histograms of 8-bit images and of the sum of
// a single-precision one-channel image.
// Histogram: each channel's nLevels levels run evenly from lowerLevel to
// upperLevel (written to pLevels); every sample is counted into 256
// counters per channel, and bin i adds the counters of [level i, level
// i + 1) with the levels clamped to 0..256. AC4 counts the first three
// channels. With -(nLevels - 1) < upper - lower < 0 every level equals
// lower (the step rounds to 0).
// Checks, C1: src, hist or levels null -8; size -6; step -14; nLevels
// below 2 -107. Several channels: src or any of the five arrays null -8;
// channel by channel a null hist or levels -8, nLevels below 2 -107; size
// -6; step -14.
// Sum: elements at even and odd positions of each row's even-length part go
// to two extended-precision accumulators (an odd row's last element to the
// first), added at the end. Checks: -8, -6, -14.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <cstdint>

namespace image_histogram {

// Levels lower .. upper in n - 1 steps of the truncated quotient, the
// remainder spread over the first steps.
void EvenLevels(std::int32_t* levels, std::int32_t n, std::int32_t lower, std::int32_t upper);

// The 256 counters of each of `counted` channels of a `channels`-byte layout.
void CountSamples(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                  std::int32_t channels, std::int32_t counted, std::int32_t (*counters)[256]);

// Bins of one channel from its counters and levels.
void FormBins(const std::int32_t* counters, const std::int32_t* levels, std::int32_t n,
              std::int32_t* hist);

struct HistogramOne {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                               std::int32_t* hist, std::int32_t* levels, std::int32_t n,
                               std::int32_t lower, std::int32_t upper);
};

template <class L> struct HistogramMany {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                               std::int32_t** hist, std::int32_t** levels, std::int32_t* n,
                               std::int32_t* lower, std::int32_t* upper) {
        if (!src || AnyNull(hist, levels) || AnyNull(n, lower, upper)) return StatusNullPointer;
        for (int c = 0; c < L::computed; ++c) {
            if (AnyNull(hist[c], levels[c])) return StatusNullPointer;
            if (n[c] < 2) return StatusBadHistogramLevels;
        }
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1) return StatusBadStep;
        std::int32_t counters[L::computed][256];
        CountSamples(src, srcStep, size, L::channels, L::computed, counters);
        for (int c = 0; c < L::computed; ++c) {
            EvenLevels(levels[c], n[c], lower[c], upper[c]);
            FormBins(counters[c], levels[c], n[c], hist[c]);
        }
        return StatusOk;
    }
};

struct Sum32f {
    static PrimitiveStatus Run(const float* src, std::int32_t srcStep, ImageSize size, double* sum,
                               std::int32_t hint);
};

} // namespace image_histogram

namespace builtin {
using image_entry::KernelEntry;
using image_histogram::HistogramMany;

inline constexpr KernelEntry<image_histogram::HistogramOne> ippiHistogramEven_8u_C1R{};
inline constexpr KernelEntry<HistogramMany<image_layout::C3>> ippiHistogramEven_8u_C3R{};
inline constexpr KernelEntry<HistogramMany<image_layout::C4>> ippiHistogramEven_8u_C4R{};
inline constexpr KernelEntry<HistogramMany<image_layout::AC4>> ippiHistogramEven_8u_AC4R{};
inline constexpr KernelEntry<image_histogram::Sum32f> ippiSum_32f_C1R{};

} // namespace builtin
