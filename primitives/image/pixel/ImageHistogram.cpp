/*
 * Builds even-level histograms of 8-bit images and sums one-channel float images. A histogram call
 * first counts every sample into 256 counters per channel with CountSamples. EvenLevels then
 * writes the levels, and FormBins adds the counters lying between each pair of adjacent levels
 * into one bin. The counters live on the caller's stack, so calls share no state.
 */
#include "primitives/image/pixel/ImageHistogram.h"

#include <algorithm>

namespace image_histogram {

void EvenLevels(std::int32_t* levels, std::int32_t n, std::int32_t lower, std::int32_t upper) {
    // Taken in 64 bits so that upper - lower cannot overflow for any pair of 32-bit ends.
    const std::int64_t d = static_cast<std::int64_t>(upper) - lower;
    // Divides by n - 1, so n must be at least 2. Example: lower 0, upper 10, n 4 gives q 3, r 1
    // and levels 0, 4, 7, 10; lower 10, upper 0 gives 10, 6, 3, 0.
    const std::int64_t q = d / (n - 1), r = d % (n - 1);
    std::int64_t level = lower;
    levels[0] = lower;
    for (std::int32_t i = 1; i < n; ++i) {
        // q >= 0 adds one more on the first r steps (r < 0 with q = 0 adds
        // nothing extra); q < 0 subtracts one more on the first -r steps.
        if (q >= 0)
            level += q + (r > 0 && i <= r ? 1 : 0);
        else
            level += q - (i <= -r ? 1 : 0);
        levels[i] = static_cast<std::int32_t>(level);
    }
}

PN_IMAGE_CLONES void CountSamples(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                  std::int32_t channels, std::int32_t counted, std::int32_t (*counters)[256]) {
    // Only the counted channels are cleared, so the trailing bytes of a wider layout are skipped.
    for (std::int32_t c = 0; c < counted; ++c)
        FillInt32(0, counters[c], 256);
    if (channels == 1) {
        // Four sets of counters take alternate samples, so consecutive equal
        // samples do not wait on one counter.
        std::int32_t part[4][256] = {};
        for (std::int32_t y = 0; y < size.height; ++y) {
            const std::uint8_t* s = ImageRow(src, srcStep, y);
            std::int32_t x = 0;
            for (; x + 4 <= size.width; x += 4) {
                ++part[0][s[x]];
                ++part[1][s[x + 1]];
                ++part[2][s[x + 2]];
                ++part[3][s[x + 3]];
            }
            for (; x < size.width; ++x)
                ++part[0][s[x]];
        }
        for (int v = 0; v < 256; ++v)
            counters[0][v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
        return;
    }
    for (std::int32_t y = 0; y < size.height; ++y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        for (std::int32_t x = 0; x < size.width; ++x)
            for (std::int32_t c = 0; c < counted; ++c)
                ++counters[c][s[x * channels + c]];
    }
}

void FormBins(const std::int32_t* counters, const std::int32_t* levels, std::int32_t n,
              std::int32_t* hist) {
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        // Example: levels 0 and 4 give bin 0 the sum of counters 0..3; when hi is not above lo the
        // bin is 0.
        const std::int32_t lo = std::clamp(levels[i], 0, 256);
        const std::int32_t hi = std::clamp(levels[i + 1], 0, 256);
        std::int32_t count = 0;
        for (std::int32_t v = lo; v < hi; ++v)
            count += counters[v];
        hist[i] = count;
    }
}

PrimitiveStatus HistogramOne::Run(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                                  std::int32_t* hist, std::int32_t* levels, std::int32_t n,
                                  std::int32_t lower, std::int32_t upper) {
    // Every check comes before any write, so a failing call leaves levels and hist untouched.
    if (!src || AnyNull(hist, levels)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (srcStep < 1) return StatusBadStep;
    if (n < 2) return StatusBadHistogramLevels;
    std::int32_t counters[1][256];
    CountSamples(src, srcStep, size, 1, 1, counters);
    EvenLevels(levels, n, lower, upper);
    FormBins(counters[0], levels, n, hist);
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus Sum32f::Run(const float* src, std::int32_t srcStep, ImageSize size, double* sum,
                            std::int32_t) {
    if (!src || !sum) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (srcStep < 1) return StatusBadStep;
    // The even and odd accumulators each take alternate elements of a row.
    long double even = 0.0L, odd = 0.0L;
    for (std::int32_t y = 0; y < size.height; ++y) {
        const float* s = ImageRow(src, srcStep, y);
        std::int32_t x = 0;
        for (; x + 2 <= size.width; x += 2) {
            even += s[x];
            odd += s[x + 1];
        }
        // The last element of an odd-width row goes to the even accumulator.
        if (x < size.width) even += s[x];
    }
    *sum = static_cast<double>(even + odd);
    return StatusOk;
}

} // namespace image_histogram
