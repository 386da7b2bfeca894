/*
 * Runs masked erosion and dilation. Morph checks its arguments, moves the source pointer to the
 * window's top-left cell and measures the mask's non-zero box with FindBox. A mask that fills its
 * box runs the separable extreme passes on that box, using a work row it allocates and frees. A
 * mask with holes, or a work row that cannot be had, falls back to combining every non-zero mask
 * cell.
 */
#include "primitives/image/filters/ImageErodeDilate.h"

namespace image_extremes {

namespace {

// Bounding box of the non-zero mask bytes and whether they fill it.
struct MaskBox {
    std::int32_t left, top, width, height;
    bool solid;
};

// The mask is packed, size.width bytes a row. The first pass finds the extreme non-zero columns
// and rows; the second looks for a zero inside them. Example: rows 010/111/010 give box 0, 0, 3 x
// 3, not solid, since the corners are zero.
MaskBox FindBox(const std::uint8_t* mask, ImageSize size) {
    std::int32_t left = size.width, right = -1, top = size.height, bottom = -1;
    for (std::int32_t j = 0; j < size.height; ++j)
        for (std::int32_t i = 0; i < size.width; ++i)
            if (mask[static_cast<std::size_t>(j) * size.width + i]) {
                left = i < left ? i : left;
                right = i > right ? i : right;
                top = j < top ? j : top;
                bottom = j > bottom ? j : bottom;
            }
    MaskBox box{left, top, right - left + 1, bottom - top + 1, true};
    for (std::int32_t j = top; j <= bottom && box.solid; ++j)
        for (std::int32_t i = left; i <= right; ++i)
            if (!mask[static_cast<std::size_t>(j) * size.width + i]) {
                box.solid = false;
                // This leaves only the column loop; the box.solid test in the row loop ends the
                // rest.
                break;
            }
    return box;
}

} // namespace

PrimitiveStatus MaskMax(const std::uint8_t* bytes, std::int32_t step, std::int32_t width,
                        std::int32_t height, std::uint8_t* result) {
    if (AnyNull(bytes, result)) return StatusNullPointer;
    if (width < 1 || height < 1) return StatusBadSize;
    if (step < 1) return StatusBadStep;
    std::uint8_t best = 0;
    // Once best is 255 no byte can pass it, so later rows are skipped.
    for (std::int32_t j = 0; j < height && best < 255; ++j) {
        const std::uint8_t* row = ImageRow(bytes, step, j);
        for (std::int32_t i = 0; i < width; ++i)
            best = row[i] > best ? row[i] : best;
    }
    *result = best;
    return StatusOk;
}

PrimitiveStatus Morph(Extreme e, std::int32_t channels, std::int32_t written,
                      const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                      std::int32_t dstStep, ImageSize size, const std::uint8_t* mask,
                      ImageSize maskSize, ImagePoint anchor) {
    if (AnyNull(src, dst, mask)) return StatusNullPointer;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (BadImageSize(size)) return StatusBadSize;
    if (maskSize.width < 1 || maskSize.height < 1) return StatusBadMaskSize;
    std::uint8_t largest = 0;
    (void)MaskMax(mask, maskSize.width, maskSize.width, maskSize.height, &largest);
    if (largest == 0) return StatusZeroMask;
    if (anchor.x < 0 || anchor.x >= maskSize.width || anchor.y < 0 || anchor.y >= maskSize.height)
        return StatusBadAnchor;
    // In 64 bits so (W + mw - 1) * channels cannot wrap. Example: W = 10, mw = 3, C3 needs srcStep
    // of at least 36.
    if (srcStep < (static_cast<std::int64_t>(size.width) + maskSize.width - 1) * channels ||
        dstStep < static_cast<std::int64_t>(size.width) * channels)
        return StatusBadStride;

    // Source pixel (-ax, -ay): mask cell (i, j) for destination (0, 0) is read i pixels right and
    // j rows down from here.
    const std::uint8_t* topLeft =
        ImageRow(src, srcStep, -anchor.y) - static_cast<std::ptrdiff_t>(anchor.x) * channels;
    const MaskBox box = FindBox(mask, maskSize);
    if (box.solid) {
        // The pass starts at the box's corner, so only the box's cells are read.
        const ExtremePass pass{ImageRow(topLeft, srcStep, box.top) +
                                   static_cast<std::ptrdiff_t>(box.left) * channels,
                               srcStep, dst, dstStep, size, ImageSize{box.width, box.height},
                               channels, written};
        const std::int64_t bytes = SeparableWorkBytes(size, pass.mask, channels);
        // A work size of 0 or less skips the allocation and falls through to the walk.
        if (std::uint8_t* work = bytes > 0 ? AlignedAlloc8u(static_cast<std::int32_t>(bytes)) : nullptr) {
            SeparableExtreme(e, pass, work);
            AlignedFree(work);
            return StatusOk;
        }
    }
    // Without a work row (or for a mask with holes) every non-zero cell is
    // combined over whole rows.
    MaskWalkExtreme(e, ExtremePass{topLeft, srcStep, dst, dstStep, size, maskSize, channels, written},
                    mask);
    return StatusOk;
}

} // namespace image_extremes
