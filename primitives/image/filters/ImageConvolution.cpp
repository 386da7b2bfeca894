// Convolution cores. The integer kernel's rows are ImageConvolutionRows.h.
// The one-dimensional float kernels form each destination row in chunks of
// accumulators on the stack: for every kernel tap the shifted source row is
// multiplied and added across the chunk, a loop the compiler vectorises;
// the sums follow the kernel from its last weight down.
#include "primitives/image/filters/ImageConvolution.h"
#include "primitives/image/filters/ImageConvolutionRows.h"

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

// t <= 0 gives 0, else t + 0.5 truncated, limited to 255.
inline u8 RoundHalfUp(double t) {
    if (t <= 0) return 0;
    const double u = t + 0.5;
    return u > 255.0 ? 255 : static_cast<u8>(static_cast<int>(u));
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
    const bool narrow = NarrowSums(kernel, kernelSize);
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * pixelBytes;
    for (std::int32_t y = 0; y < roi.height; ++y)
        ConvolutionRowBytes({src, srcStep, y, anchor, kernel, kernelSize, pixelBytes, filtered, ImageRow(dst, dstStep, y)},
                            division, narrow, n);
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
