/*
 * Divides an 8-bit image in place by a constant pixel: one row of constant divisor pixels is built
 * in aligned scratch, and each image row is divided against it by the shared row division. The
 * scratch lives only for the call and is freed on every return.
 */
#include "primitives/image/pixel/ImageConstArithmetic.h"

namespace image_const_arithmetic {

PN_IMAGE_CLONES PrimitiveStatus FillImage8uC4(const std::uint8_t pixel[4], std::uint8_t* dst, std::int32_t dstStep,
                              ImageSize size) {
    return image_layout::SetPixels<C4>(pixel, dst, dstStep, size);
}

namespace {

// Releases the scratch rows of a call on every way out.
struct ScratchRow {
    std::uint8_t* data;
    // data is null when the allocation fails; each caller checks it before use.
    explicit ScratchRow(std::int32_t bytes) : data(AlignedAlloc8u(bytes)) {}
    ~ScratchRow() { AlignedFree(data); }
    ScratchRow(const ScratchRow&) = delete;
    ScratchRow& operator=(const ScratchRow&) = delete;
};

} // namespace

template <class L>
PN_IMAGE_CLONES PrimitiveStatus DivideConstantInPlace<L>::Run(const std::uint8_t* value, std::uint8_t* srcDst,
                                              std::int32_t step, ImageSize size,
                                              std::int32_t sf) {
    if (AnyNull(srcDst, value)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (step < 1) return StatusBadStep;
    const auto rowBytes = static_cast<std::int32_t>(L::RowBytes(size.width));
    const ImageSize oneRow{size.width, 1};
    // A zero byte in any computed channel only picks the -10 result here; the flat branch still
    // divides the whole region.
    bool zero = false;
    for (int c = 0; c < L::computed; ++c)
        zero |= value[c] == 0;
    if constexpr (L::flat) {
        // Flat layouts divide each row's bytes straight back into place, since every byte of a
        // pixel is a channel.
        ScratchRow divisor(rowBytes);
        if (!divisor.data) return StatusNoMemory;
        (void)image_layout::SetPixels<L>(value, divisor.data, rowBytes, oneRow);
        // Row statuses are not reported: a zero constant gives -10 instead.
        image_layout::ForRows(size, [&](std::int32_t y) {
            std::uint8_t* row = ImageRow(srcDst, step, y);
            (void)image_arithmetic::DivideRow8u(divisor.data, row, row, rowBytes, sf);
        });
        return zero ? StatusDivisorZero : StatusOk;
    } else {
        if (zero) return StatusDivisorZero;
        ScratchRow divisor(rowBytes);
        if (!divisor.data) return StatusNoMemory;
        // Quotients land in a second row and are copied back through the layout, so the image's
        // fourth bytes are not overwritten.
        ScratchRow result(rowBytes);
        if (!result.data) return StatusNoMemory;
        // The divisor pixels are (c0, c1, c2, 1): the fourth bytes' quotients
        // are discarded, and they are never read uninitialised.
        const std::uint8_t pixel[4] = {value[0], value[1], value[2], 1};
        (void)FillImage8uC4(pixel, divisor.data, rowBytes, oneRow);
        image_layout::ForRows(size, [&](std::int32_t y) {
            std::uint8_t* row = ImageRow(srcDst, step, y);
            (void)image_arithmetic::DivideRow8u(divisor.data, row, result.data, rowBytes, sf);
            (void)image_layout::CopyPixels<L>(result.data, rowBytes, row, step, oneRow);
        });
        return StatusOk;
    }
}

// One instantiation per layout used by the DivC entries.
template struct DivideConstantInPlace<C3>;
template struct DivideConstantInPlace<C4>;
template struct DivideConstantInPlace<AC4>;

} // namespace image_const_arithmetic
