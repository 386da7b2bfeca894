#include "primitives/image/pixel/ImageProducts.h"

#include <algorithm>
#include <cstddef>

namespace image_products {

PrimitiveStatus SquareRow8u(const std::uint8_t* src, std::uint8_t* dst, std::int32_t n,
                            std::int32_t sf) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (n < 1) return StatusBadSize;
    // RunSquares picks the functor for sf once, and MapRow<C1> applies it to all n bytes.
    RunSquares(sf, [&](auto square) { image_layout::MapRow<C1>(src, dst, n, square); });
    return StatusOk;
}

template <class L>
PN_IMAGE_CLONES PrimitiveStatus SquareRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                           std::int32_t dstStep, ImageSize size, std::int32_t sf) {
    const auto rowBytes = static_cast<std::int32_t>(L::RowBytes(size.width));
    // Flat layouts square every byte of a row straight into the destination, so channel boundaries
    // do not matter.
    if constexpr (L::flat) {
        RunSquares(sf, [&](auto square) {
            image_layout::ForRows(size, [&](std::int32_t y) {
                image_layout::MapRow<C1>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y),
                                         rowBytes, square);
            });
        });
    } else {
        // AC4 squares into the scratch row so that CopyPixels<L> can move only the channel bytes
        // into the destination. A failed allocation returns before any row is written.
        std::uint8_t* scratch = AlignedAlloc8u(rowBytes);
        if (!scratch) return StatusNoMemory;
        const ImageSize oneRow{size.width, 1};
        RunSquares(sf, [&](auto square) {
            image_layout::ForRows(size, [&](std::int32_t y) {
                image_layout::MapRow<C1>(ImageRow(src, srcStep, y), scratch, rowBytes, square);
                (void)image_layout::CopyPixels<L>(scratch, rowBytes, ImageRow(dst, dstStep, y),
                                                  dstStep, oneRow);
            });
        });
        AlignedFree(scratch);
    }
    return StatusOk;
}

// Only these two layouts are instantiated here.
template PrimitiveStatus SquareRows<C3>(const std::uint8_t*, std::int32_t, std::uint8_t*,
                                        std::int32_t, ImageSize, std::int32_t);
template PrimitiveStatus SquareRows<AC4>(const std::uint8_t*, std::int32_t, std::uint8_t*,
                                         std::int32_t, ImageSize, std::int32_t);

namespace {

// The result is the larger minus the smaller, so it never goes negative: 10 and 250 give 240.
constexpr std::uint8_t AbsoluteDifference(std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(x > y ? x - y : y - x);
}

} // namespace

PN_IMAGE_CLONES PrimitiveStatus AbsDiff::Run(const std::uint8_t* src1, std::int32_t src1Step,
                             const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                             std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src1, src2, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    const std::int32_t w = size.width;
    if (src1Step < w || src2Step < w || dstStep < w) return StatusBadStep;
    // From here the loop uses the size returned by Contiguous, including its width, not the
    // caller's size.
    size = image_layout::Contiguous<C1>(size, src1Step, src2Step, dstStep);
    image_layout::ForRows(size, [&](std::int32_t y) {
        image_layout::MapRow<C1>(ImageRow(src1, src1Step, y), ImageRow(src2, src2Step, y),
                                 ImageRow(dst, dstStep, y), size.width, AbsoluteDifference);
    });
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus AbsDiffConstant::Run(const std::uint8_t* src, std::int32_t srcStep,
                                     std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                                     std::int32_t value) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    const std::int32_t w = size.width;
    if (srcStep < w || dstStep < w) return StatusBadStep;
    // Clamping before the narrowing cast keeps out-of-range constants from wrapping: 300 gives 255
    // and -4 gives 0.
    const auto c = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
    size = image_layout::Contiguous<C1>(size, srcStep, dstStep);
    image_layout::ForRows(size, [&](std::int32_t y) {
        image_layout::MapRow<C1>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width,
                                 [c](std::uint8_t x) { return AbsoluteDifference(x, c); });
    });
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus Maximum::Run(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                             std::uint8_t* max) {
    if (AnyNull(src, max)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (srcStep < 1) return StatusBadStep;
    const auto width = static_cast<std::size_t>(size.width);
    // rowBest can start at 0 because no byte is below it. If src[0] is already 255, no row is
    // read.
    std::uint8_t best = src[0];
    // Rows are read in order; once a complete row has brought the maximum
    // to 255 the rest of the region is not read.
    for (std::int32_t y = 0; y < size.height && best != 255; ++y) {
        const std::uint8_t* row = ImageRow(src, srcStep, y);
        std::uint8_t rowBest = 0;
        for (std::size_t x = 0; x < width; ++x)
            rowBest = std::max(rowBest, row[x]);
        best = std::max(best, rowBest);
    }
    *max = best;
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus AddWeighted::Run(const std::uint8_t* src, std::int32_t srcStep, float* srcDst,
                                 std::int32_t srcDstStep, ImageSize size, float alpha) {
    if (AnyNull(src, srcDst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    const std::int64_t w = size.width;
    // The width is held in 64 bits so that 4 × width cannot overflow. A width of 600,000,000 needs
    // 2,400,000,000 bytes, more than any int32 step, so it is refused.
    if (srcStep < w || srcDstStep < 4 * w) return StatusBadStep;
    if (srcDstStep % 4 != 0) return StatusBadStepAlignment;
    // The update runs in double and is rounded once to float. With a = 100, x = 200 and alpha =
    // 0.25, it gives 100 + 0.25 × 100 = 125.
    const double weight = alpha;
    const auto width = static_cast<std::size_t>(w);
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        float* a = ImageRow(srcDst, srcDstStep, y);
        for (std::size_t x = 0; x < width; ++x) {
            const double old = a[x];
            a[x] = static_cast<float>(old + weight * (static_cast<double>(s[x]) - old));
        }
    });
    return StatusOk;
}

} // namespace image_products
