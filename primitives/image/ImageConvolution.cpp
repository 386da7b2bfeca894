// Convolution cores. Each destination row is formed in chunks of
// accumulators on the stack: for every kernel tap the shifted source row is
// multiplied and added across the chunk, a loop the compiler vectorises.
// The integer sums wrap like 32-bit two's complement (the caller keeps them
// in range), so the order of the taps does not change them; the
// floating-point sums follow the kernel from its last weight down.
#include "primitives/image/ImageConvolution.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace image_convolution {

namespace {

using u8 = std::uint8_t;
using std::ptrdiff_t;

constexpr ptrdiff_t kChunk = 512;

const u8* RowAt(const u8* origin, std::int32_t step, ptrdiff_t row) {
    return origin + static_cast<ptrdiff_t>(step) * row;
}

// The divisor's form, chosen once per call.
struct Division {
    enum Mode { None, Shift, Reciprocal } mode;
    int shift;
    float factor;

    static Division Of(std::int32_t d) {
        if (d == 1) return {None, 0, 0.0f};
        if (d > 0 && (d & (d - 1)) == 0) {
            int k = 0;
            while ((1 << k) != d)
                ++k;
            return {Shift, k, 0.0f};
        }
        return {Reciprocal, 0, static_cast<float>(1.0 / static_cast<double>(d))};
    }

    u8 Apply(std::int32_t s) const {
        switch (mode) {
        case None: return static_cast<u8>(std::clamp(s, 0, 255));
        case Shift: {
            if (s <= 0) return 0;
            // In 64 bits: S + 2^(k-1) may pass the 32-bit range for large k.
            const std::int64_t r = (static_cast<std::int64_t>(s) + (std::int64_t{1} << (shift - 1))) >> shift;
            return static_cast<u8>(std::min<std::int64_t>(r, 255));
        }
        case Reciprocal: {
            const double q = static_cast<double>(s) * static_cast<double>(factor);
            if (q <= 0) return 0;
            const double t = q + 0.5;
            return t >= 255.0 ? 255 : static_cast<u8>(static_cast<int>(t));
        }
        }
        return 0;
    }
};

// t <= 0 gives 0, else t + 0.5 truncated, limited to 255.
inline u8 RoundHalfUp(double t) {
    if (t <= 0) return 0;
    const double u = t + 0.5;
    return u > 255.0 ? 255 : static_cast<u8>(static_cast<int>(u));
}

template <int P>
void IntegerRows(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                 const std::int32_t* kernel, ImageSize ks, ImagePoint anchor, const Division& division,
                 int filtered) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * P;
    // Chunks of whole pixels, so i % P is the channel of accumulator i.
    constexpr ptrdiff_t chunk = kChunk - kChunk % P;
    std::uint32_t acc[chunk];
    for (std::int32_t y = 0; y < roi.height; ++y) {
        u8* d = ImageRow(dst, dstStep, y);
        for (ptrdiff_t start = 0; start < n; start += chunk) {
            const ptrdiff_t len = std::min(chunk, n - start);
            std::fill_n(acc, len, 0u);
            for (std::int32_t v = 0; v < ks.height; ++v) {
                const u8* row = RowAt(src, srcStep, static_cast<ptrdiff_t>(y) + anchor.y - v) + start;
                for (std::int32_t u = 0; u < ks.width; ++u) {
                    const auto w = static_cast<std::uint32_t>(kernel[static_cast<ptrdiff_t>(v) * ks.width + u]);
                    const u8* s = row + (static_cast<ptrdiff_t>(anchor.x) - u) * P;
                    for (ptrdiff_t i = 0; i < len; ++i)
                        acc[i] += w * s[i];
                }
            }
            for (ptrdiff_t i = 0; i < len; ++i)
                if (P == 1 || i % P < filtered) d[start + i] = division.Apply(static_cast<std::int32_t>(acc[i]));
        }
    }
}

// Destination rows of the one-dimensional filters: tap(y, k) is the source
// byte that weight K[k] meets for the first byte of row y; every byte of
// the row takes the same taps shifted by its offset. The sums run from
// K[n - 1] down, in double.
template <class Tap>
void FloatKernelRows(u8* dst, std::int32_t dstStep, ImageSize roi, ptrdiff_t n, const float* kernel,
                     std::int32_t kernelSize, Tap tap) {
    double acc[kChunk];
    for (std::int32_t y = 0; y < roi.height; ++y) {
        u8* d = ImageRow(dst, dstStep, y);
        for (ptrdiff_t start = 0; start < n; start += kChunk) {
            const ptrdiff_t len = std::min(kChunk, n - start);
            std::fill_n(acc, len, 0.0);
            for (std::int32_t k = kernelSize - 1; k >= 0; --k) {
                const double w = kernel[k];
                const u8* s = tap(y, k) + start;
                for (ptrdiff_t i = 0; i < len; ++i)
                    acc[i] += w * s[i];
            }
            for (ptrdiff_t i = 0; i < len; ++i)
                d[start + i] = RoundHalfUp(acc[i]);
        }
    }
}

PrimitiveStatus CheckColumnSteps(std::int32_t srcStep, std::int32_t dstStep, std::int64_t rowBytes) {
    return srcStep < rowBytes || dstStep < rowBytes ? StatusBadStep : StatusOk;
}

} // namespace

PN_IMAGE_CLONES PrimitiveStatus FilterInteger(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                              const std::int32_t* kernel, ImageSize kernelSize, ImagePoint anchor,
                              std::int32_t divisor, int pixelBytes, int filtered) {
    if (AnyNull(src, dst, kernel)) return StatusNullPointer;
    if (BadImageSize(roi) || BadImageSize(kernelSize)) return StatusBadSize;
    if (divisor == 0) return StatusZeroKernelDivisor;
    const std::int64_t c = pixelBytes;
    if (srcStep < (static_cast<std::int64_t>(roi.width) + kernelSize.width - 1) * c ||
        dstStep < static_cast<std::int64_t>(roi.width) * c)
        return StatusBadStep;
    const Division division = Division::Of(divisor);
    switch (pixelBytes) {
    case 1: IntegerRows<1>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, division, filtered); break;
    case 3: IntegerRows<3>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, division, filtered); break;
    default: IntegerRows<4>(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, division, filtered); break;
    }
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus FilterColumn(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                             const float* kernel, std::int32_t kernelSize, std::int32_t anchor, int channels) {
    if (channels != 1 && roi.width < 1) return StatusBadSize;
    if (AnyNull(src, dst, kernel)) return StatusNullPointer;
    const std::int64_t rowBytes = static_cast<std::int64_t>(roi.width) * channels;
    if (rowBytes < 1 || roi.height < 1 || kernelSize < 1) return StatusBadSize;
    if (const PrimitiveStatus s = CheckColumnSteps(srcStep, dstStep, rowBytes); s != StatusOk) return s;
    // Every byte of a row is a column of its own: one core serves all layouts.
    FloatKernelRows(dst, dstStep, roi, static_cast<ptrdiff_t>(rowBytes), kernel, kernelSize,
                    [&](std::int32_t y, std::int32_t k) { return RowAt(src, srcStep, static_cast<ptrdiff_t>(y) + anchor - k); });
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus FilterRow(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                          const float* kernel, std::int32_t kernelSize, std::int32_t anchor, int channels) {
    if (AnyNull(src, dst, kernel)) return StatusNullPointer;
    if (BadImageSize(roi) || kernelSize < 1) return StatusBadSize;
    const std::int64_t c = channels;
    if (srcStep < (static_cast<std::int64_t>(roi.width) + kernelSize - 1) * c ||
        dstStep < static_cast<std::int64_t>(roi.width) * c)
        return StatusBadStep;
    FloatKernelRows(dst, dstStep, roi, static_cast<ptrdiff_t>(roi.width) * channels, kernel, kernelSize,
                    [&](std::int32_t y, std::int32_t k) {
                        return RowAt(src, srcStep, y) + (static_cast<ptrdiff_t>(anchor) - k) * channels;
                    });
    return StatusOk;
}

} // namespace image_convolution
