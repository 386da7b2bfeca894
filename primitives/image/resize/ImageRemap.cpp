/*
 * Builds the remap kernel table and runs one member of it. RemapImpl checks the arguments, clips
 * the source region, settles the interpolation and then calls the kernel for layout row `row` and
 * the interpolation's column. The table is filled at compile time through MakeRemapMember, which
 * decodes each index into element kind, layout and interpolation. Each kernel walks the
 * destination rows, reading one row of x and y map positions for every destination row.
 */
#include "primitives/image/resize/ImageRemap.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "primitives/image/ImageSamplersLinearRow.h"

namespace image_remap {
namespace {

using namespace image_sampling;

template <class T, Layout L, Interp I>
PN_IMAGE_CLONES void
RemapRows(const void* src, std::int32_t srcStep, void* dst, std::int32_t dstStep, const float* xMap,
          std::int32_t xMapStep, const float* yMap, std::int32_t yMapStep, std::int32_t width,
          std::int32_t height, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
          std::int32_t lastCol, std::int32_t lastRow) {
    const SourceView<T, L> view{src, srcStep};
    const ImageEdges edges{lastCol, lastRow};
    const SourceBox box{x0, y0, x1, y1};
    DestRows<T, L> out(dst, dstStep);
    for (std::int32_t i = 0; i < height; ++i) {
        // The row offset is widened to ptrdiff_t before the multiply, so i times the step cannot
        // overflow 32 bits on tall maps.
        const float* xs = Advance(xMap, static_cast<std::ptrdiff_t>(i) * xMapStep);
        const float* ys = Advance(yMap, static_cast<std::ptrdiff_t>(i) * yMapStep);
        for (std::int32_t j = 0; j < width; ++j) {
            const double mx = xs[j], my = ys[j];
            // A skipped position leaves its destination pixel as it was, and the loop still moves
            // to the next column j, so later pixels stay at their own positions.
            if (!box.Contains(mx, my)) continue;
            Sampler<T, L, I>::Sample(view, edges, mx, my, out, j);
        }
        // Moves the writer to the next destination row whether or not any pixel of this row was
        // written.
        out.NextRow();
    }
}

// 8u interleaved linear rows: the row routine of the shared sampling core
// over each row of map positions (same bytes as the linear sampler).
template <Layout L>
void RemapLinear8uRows(const void* src, std::int32_t srcStep, void* dst, std::int32_t dstStep,
                       const float* xMap, std::int32_t xMapStep, const float* yMap,
                       std::int32_t yMapStep, std::int32_t width, std::int32_t height,
                       std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       std::int32_t lastCol, std::int32_t lastRow) {
    const SourceView<std::uint8_t, L> view{src, srcStep};
    const ImageEdges edges{lastCol, lastRow};
    const SourceBox box{x0, y0, x1, y1};
    // Each destination row starts at i times dstStep bytes from dst, computed fresh for every row
    // instead of held by a row writer.
    for (std::int32_t i = 0; i < height; ++i)
        LinearRow8u<L>(
            view, edges, box, Advance(xMap, static_cast<std::ptrdiff_t>(i) * xMapStep),
            Advance(yMap, static_cast<std::ptrdiff_t>(i) * yMapStep), width,
            Advance(static_cast<std::uint8_t*>(dst), static_cast<std::ptrdiff_t>(i) * dstStep));
}

struct MakeRemapMember {
    template <std::size_t N> static constexpr RemapKernel Member() {
        constexpr RemapMember m = DecodeRemapMember(N);
        // Float members use the generic sampler. 8u linear members on interleaved layouts use the
        // shared linear row routine. All other 8u members, including the planar ones, use the
        // generic sampler.
        if constexpr (m.isFloat)
            return &RemapRows<float, m.layout, m.interp>;
        else if constexpr (m.interp == Interp::Linear && !LayoutTraits<m.layout>::planar)
            return &RemapLinear8uRows<m.layout>;
        else
            return &RemapRows<std::uint8_t, m.layout, m.interp>;
    }
};

// Fails the build if two indexes decode to the same element kind, layout and interpolation.
static_assert(image_sampling::DistinctMembers<kRemapKernelCount>(DecodeRemapMember),
              "two table rows name the same member");

constexpr std::array<RemapKernel, kRemapKernelCount> kTable =
    MakeKernelTable<RemapKernel, kRemapKernelCount, MakeRemapMember>();

} // namespace

const std::array<RemapKernel, kRemapKernelCount>& RemapKernelTable() {
    return kTable;
}

PrimitiveStatus RemapImpl(int row, const std::uint8_t* pSrc, ImageSize srcSize,
                          std::int32_t srcStep, ImageRect srcRoi, const float* pxMap,
                          std::int32_t xMapStep, const float* pyMap, std::int32_t yMapStep,
                          std::uint8_t* pDst, std::int32_t dstStep, ImageSize dstRoiSize,
                          std::int32_t interpolation) {
    if (!pSrc || !pDst || !pxMap || !pyMap) return StatusNullPointer;
    if (BadImageSize(srcSize) || srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width < 1 ||
        srcRoi.height < 1 || BadImageSize(dstRoiSize))
        return StatusBadSize;
    if (interpolation != 1 && interpolation != 2 && interpolation != 4)
        return StatusBadInterpolation;
    if (srcStep < 1 || dstStep < 1 || xMapStep < 1 || yMapStep < 1) return StatusBadStep;
    // Checked before clipping, so ClipSourceRegion only ever sees an origin inside the image.
    if (srcRoi.x >= srcSize.width || srcRoi.y >= srcSize.height) return WarningNoIntersection;
    const SourceBox box = image_geometry::ClipSourceRegion(srcSize, srcRoi);
    // The downgrade follows the whole image size, not the region.
    interpolation = image_geometry::DowngradeInterpolation(interpolation, srcSize, true);
    // The column is interpolation / 2, so 1, 2 and 4 give 0, 1 and 2. For example, 8u C4 (row 8)
    // with linear gives index 8 × 3 + 1 = 25.
    kTable[static_cast<std::size_t>(row * 3 + interpolation / 2)](
        pSrc, srcStep, pDst, dstStep, pxMap, xMapStep, pyMap, yMapStep, dstRoiSize.width,
        dstRoiSize.height, box.x0, box.y0, box.x1, box.y1, srcSize.width - 1, srcSize.height - 1);
    return StatusOk;
}

} // namespace image_remap
