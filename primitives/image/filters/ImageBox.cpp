#include "primitives/image/filters/ImageBox.h"
#include "primitives/dispatch/PrimitiveKernelEntry.h"

#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace image_box {

namespace {

constexpr std::int64_t kIntegerAreaLimit = 8100;
// Masks up to this width sum their column sums directly (a loop over whole
// rows that vectorises); masks wider than kDoublingWidth slide a running
// sum along the row.
constexpr std::int32_t kDirectSumWidth = 4;
// Integer masks up to this width add their column sums by doubling.
constexpr std::int32_t kDoublingWidth = 64;

struct Geometry {
    const std::uint8_t* src; // window top-left of destination pixel (0, 0)
    std::int32_t srcStep;
    std::uint8_t* dst;
    std::int32_t dstStep;
    ImageSize size, mask;
    std::int32_t channels;
    std::size_t RowBytes() const { return static_cast<std::size_t>(size.width) * channels; }
    // Column sums cover W + mw - 1 columns.
    std::size_t SumCount() const {
        return (static_cast<std::size_t>(size.width) + mask.width - 1) * channels;
    }
};

// d[b] = mean(window[b]) for n bytes (separate arrays, a loop the
// compiler vectorises).
template <class Sum, class Mean>
void MeanRow(const Sum* __restrict window, std::uint8_t* __restrict d, std::size_t n, const Mean mean) {
    for (std::size_t b = 0; b < n; ++b)
        d[b] = mean(window[b]);
}

// Column sums of the first window rows, then row by row: the destination
// row from the column sums, and the sums moved one row down (not after the
// last row). Sum is the column-sum type, Mean(windowSum) the sample.
template <class Sum, class Mean> void RunningSums(const Geometry& g, Sum* sums, Mean mean) {
    const std::size_t count = g.SumCount();
    const std::size_t rowBytes = g.RowBytes();
    const std::size_t c = static_cast<std::size_t>(g.channels);
    for (std::size_t b = 0; b < count; ++b)
        sums[b] = 0;
    for (std::int32_t j = 0; j < g.mask.height; ++j) {
        const std::uint8_t* s = ImageRow(g.src, g.srcStep, j);
        for (std::size_t b = 0; b < count; ++b)
            sums[b] = static_cast<Sum>(sums[b] + s[b]);
    }
    // Wide masks: window sum of byte b = that of byte b - c plus the
    // entering column minus the leaving one, built in pieces of a stack
    // row and then averaged; no column past the W + mw - 1 filled ones is
    // read (the last window is not moved on).
    using Window = decltype(mean.Start());
    const auto sliding = [&](std::uint8_t* d) {
        constexpr std::size_t kPiece = 1536; // whole pixels of 1, 3 and 4 channels
        Window window[kPiece];
        Window carry[4] = {};
        const std::size_t reach = static_cast<std::size_t>(g.mask.width) * c;
        for (std::size_t k = 0; k < c; ++k)
            for (std::int32_t i = 0; i < g.mask.width; ++i)
                carry[k] += sums[static_cast<std::size_t>(i) * c + k];
        for (std::size_t from = 0; from < rowBytes; from += kPiece) {
            const std::size_t n = rowBytes - from < kPiece ? rowBytes - from : kPiece;
            // Byte i's window drops column sum i - c and takes i - c + reach.
            const auto step = [&](std::size_t i) -> Window {
                return static_cast<Window>(sums[i - c + reach]) - static_cast<Window>(sums[i - c]);
            };
            for (std::size_t b = 0; b < c; ++b)
                window[b] = from == 0 ? carry[b] : carry[b] + step(from + b);
            for (std::size_t b = c; b < n; ++b)
                window[b] = window[b - c] + step(from + b);
            for (std::size_t k = 0; k < c; ++k)
                carry[k] = window[n - c + k];
            MeanRow(window, d + from, n, mean);
        }
    };
    // Narrow masks: each window sum added up from its mw column sums, in
    // pieces of a stack row.
    const auto direct = [&](std::uint8_t* d) {
        constexpr std::size_t kPiece = 512;
        Sum window[kPiece];
        for (std::size_t from = 0; from < rowBytes; from += kPiece) {
            const std::size_t n = rowBytes - from < kPiece ? rowBytes - from : kPiece;
            const Sum* first = sums + from;
            for (std::size_t b = 0; b < n; ++b)
                window[b] = first[b];
            for (std::int32_t i = 1; i < g.mask.width; ++i) {
                const Sum* column = first + static_cast<std::size_t>(i) * c;
                for (std::size_t b = 0; b < n; ++b)
                    window[b] += column[b];
            }
            MeanRow(window, d + from, n, mean);
        }
    };
    // Integer masks up to kDoublingWidth wide: sums of 1, 2, 4, ... adjacent
    // column sums built from each other in whole-piece loops that vectorise,
    // and the window taken from the powers of two that make up mw.
    const auto doubling = [&](std::uint8_t* d) {
        constexpr std::size_t kPiece = 1024;
        constexpr std::size_t kHalo = static_cast<std::size_t>(kDoublingWidth) * 4;
        Sum power[kPiece + kHalo];
        Sum window[kPiece];
        const std::size_t mw = static_cast<std::size_t>(g.mask.width);
        for (std::size_t from = 0; from < rowBytes; from += kPiece) {
            const std::size_t n = rowBytes - from < kPiece ? rowBytes - from : kPiece;
            // power[b] holds the sum of k column sums from byte from + b, for
            // b below extent.
            std::size_t extent = n + (mw - 1) * c;
            const Sum* first = sums + from;
            for (std::size_t b = 0; b < extent; ++b)
                power[b] = first[b];
            std::size_t offset = 0; // columns already in window
            bool started = false;
            for (std::size_t k = 1; k <= mw; k *= 2) {
                if (mw & k) {
                    const Sum* part = power + offset * c;
                    if (started) {
                        for (std::size_t b = 0; b < n; ++b)
                            window[b] += part[b];
                    } else {
                        for (std::size_t b = 0; b < n; ++b)
                            window[b] = part[b];
                        started = true;
                    }
                    offset += k;
                }
                if (k * 2 > mw) break;
                const std::size_t shift = k * c;
                extent -= shift;
                for (std::size_t b = 0; b < extent; ++b)
                    power[b] = static_cast<Sum>(power[b] + power[b + shift]);
            }
            MeanRow(window, d + from, n, mean);
        }
    };
    const bool narrow = std::is_integral_v<Sum> && g.mask.width <= kDirectSumWidth;
    const bool doubled = std::is_integral_v<Sum> && !narrow && g.mask.width <= kDoublingWidth;
    for (std::int32_t y = 0; y < g.size.height; ++y) {
        std::uint8_t* d = ImageRow(g.dst, g.dstStep, y);
        if (narrow)
            direct(d);
        else if (doubled)
            doubling(d);
        else
            sliding(d);
        if (y + 1 == g.size.height) break;
        const std::uint8_t* leaving = ImageRow(g.src, g.srcStep, y);
        const std::uint8_t* entering = ImageRow(g.src, g.srcStep, y + g.mask.height);
        for (std::size_t b = 0; b < count; ++b)
            sums[b] = static_cast<Sum>(sums[b] + (entering[b] - leaving[b]));
    }
}

struct IntegerMean {
    // (S * m) >> s as S times the exact double m / 2^s, truncated: the
    // product is below 2^34, so the double holds it exactly and the result
    // has the same bits, in a form the compiler vectorises.
    double scale;
    static std::uint32_t Start() { return 0; }
    std::uint8_t operator()(std::uint32_t window) const {
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(static_cast<double>(static_cast<std::int32_t>(window)) * scale));
    }
};

// (S * m) >> s in 32-bit integers, used when the largest window sum times
// m stays below 2^32 and s is below 32: the same bits as IntegerMean.
struct MulShiftMean {
    std::uint32_t multiplier;
    std::uint32_t shift;
    static std::uint32_t Start() { return 0; }
    std::uint8_t operator()(std::uint32_t window) const {
        return static_cast<std::uint8_t>((window * multiplier) >> shift);
    }
};

struct FloatMean {
    double r;
    double bias; // 0.000009 for C3 and C4, none for C1
    static double Start() { return 0.0; }
    std::uint8_t operator()(double window) const {
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(window * r + bias));
    }
};

// Direct 3x3 mean of C3: the nine samples summed and divided by 9 with
// truncation, which equals (S * 3641) >> 15 for every sum.
void Box3x3C3(const Geometry& g) {
    const std::size_t n = g.RowBytes();
    for (std::int32_t y = 0; y < g.size.height; ++y) {
        const std::uint8_t* r0 = ImageRow(g.src, g.srcStep, y);
        const std::uint8_t* r1 = ImageRow(g.src, g.srcStep, y + 1);
        const std::uint8_t* r2 = ImageRow(g.src, g.srcStep, y + 2);
        std::uint8_t* d = ImageRow(g.dst, g.dstStep, y);
        for (std::size_t b = 0; b < n; ++b) {
            const std::uint32_t sum = r0[b] + r0[b + 3] + r0[b + 6] + r1[b] + r1[b + 3] + r1[b + 6] +
                                      r2[b] + r2[b + 3] + r2[b + 6];
            d[b] = static_cast<std::uint8_t>(sum / 9);
        }
    }
}

// The whole filter after the checks, built for AVX2 as well so the
// row loops inlined into it vectorise with the wider registers.
PN_KERNEL_CLONES PrimitiveStatus Filter(const Geometry& g, ImageSize size, ImageSize mask);

} // namespace

MulShift ReciprocalToMulShift(float reciprocal) {
    if (reciprocal == 1.0f) return {256, 8};
    const float scaled = reciprocal * 4294967296.0f + 0.000009f;
    auto v = static_cast<std::uint32_t>(scaled);
    std::int32_t i = 0;
    while ((v & 0x80000000u) == 0 && i < 24) {
        v <<= 1;
        ++i;
    }
    return {(v >> 20) + 1, i + 12};
}

PrimitiveStatus FilterBox(std::int32_t channels, const std::uint8_t* src, std::int32_t srcStep,
                          std::uint8_t* dst, std::int32_t dstStep, ImageSize size, ImageSize mask,
                          ImagePoint anchor) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (BadImageSize(size)) return StatusBadSize;
    if (mask.width < 1 || mask.height < 1) return StatusBadMaskSize;
    if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height)
        return StatusBadAnchor;

    const Geometry g{ImageRow(src, srcStep, -anchor.y) - static_cast<std::ptrdiff_t>(anchor.x) * channels,
                     srcStep, dst, dstStep, size, mask, channels};
    return Filter(g, size, mask);
}

namespace {

PrimitiveStatus Filter(const Geometry& g, ImageSize size, ImageSize mask) {
    const std::int32_t channels = g.channels;
    const std::int64_t area = static_cast<std::int64_t>(mask.width) * mask.height;
    const bool floatPath = area > kIntegerAreaLimit;
    if (!floatPath && channels == 3 && mask.width == 3 && mask.height == 3) {
        Box3x3C3(g);
        return StatusOk;
    }
    // One row of column sums for W + mw + 2 columns (W + mw - 1 are used):
    // 4-byte values, as 8-bit blocks rounded up to 16 bytes for C1 and C3,
    // as 32-bit elements for C4.
    const std::int64_t columns = static_cast<std::int64_t>(size.width) + mask.width + 2;
    const std::int64_t elements = channels * columns;
    const std::int64_t bytes = (elements * 4 + 15) / 16 * 16;
    constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
    void* work = nullptr;
    if (channels == 4)
        work = elements <= kMaxCount ? AlignedAlloc32s(static_cast<std::int32_t>(elements)) : nullptr;
    else
        work = bytes <= kMaxCount ? AlignedAlloc8u(static_cast<std::int32_t>(bytes)) : nullptr;
    if (!work) return StatusNoMemory;

    const float r = 1.0f / static_cast<float>(area);
    if (floatPath) {
        RunningSums(g, static_cast<float*>(work),
                    FloatMean{static_cast<double>(r), channels == 1 ? 0.0 : 0.000009});
    } else {
        const MulShift ms = ReciprocalToMulShift(r);
        const std::uint64_t largest = static_cast<std::uint64_t>(area) * 255u * ms.multiplier;
        const MulShiftMean mulShift{static_cast<std::uint32_t>(ms.multiplier), static_cast<std::uint32_t>(ms.shift)};
        const bool mulShiftFits = largest < (std::uint64_t{1} << 32) && ms.shift >= 0 && ms.shift < 32;
        // Masks of at most 257 samples keep every column and window sum
        // below 2^16: 16-bit sums, twice as many per vector.
        if (mulShiftFits && area * 255 <= 65535)
            RunningSums(g, static_cast<std::uint16_t*>(work), mulShift);
        else if (mulShiftFits)
            RunningSums(g, static_cast<std::uint32_t*>(work), mulShift);
        else
            RunningSums(g, static_cast<std::uint32_t*>(work), IntegerMean{std::ldexp(static_cast<double>(ms.multiplier), -ms.shift)});
    }
    AlignedFree(work);
    return StatusOk;
}

} // namespace

} // namespace image_box
