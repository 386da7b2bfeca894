/*
 * Runs the bilinear warps from a checked argument block. Each entry validates its arguments, clips
 * the source region, builds a footprint quadrangle and picks a kernel by element type, layout and
 * interpolation. The backward warp maps the destination region into the source through c, then
 * uses the plain kernel when all four footprint corners lie in the clipped box and the clip kernel
 * otherwise. The forward warp maps the clipped source box to its footprint, solves the inverse
 * record and splits the footprint into span rows within the destination region. It then allocates
 * two doubles per destination column, runs the forward kernel and, on request, smooths the
 * footprint's edges.
 */
#include "primitives/image/geometry/ImageBilinearWarp.h"

#include "primitives/image/geometry/ImageBilinear.h"
#include "primitives/image/geometry/ImageBilinearKernels.h"
#include "primitives/image/geometry/ImageQuadSmoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace image_bilinear {
namespace {

using image_geometry::Quadrangle;
using image_geometry::WarpArgs;

// Bit 31 of the interpolation: smooth the footprint's edges (forward warp).
constexpr std::int32_t kSmoothEdges = std::numeric_limits<std::int32_t>::min();

// In the kernel tables' layout order (C1, C3, AC4, P3, C4, P4), layouts 1 and 3 have three
// channels and layout 0 has one; the rest, AC4 included, count four.
std::int32_t Channels(std::int32_t layout) {
    return layout == 0 ? 1 : (layout == 1 || layout == 3) ? 3 : 4;
}
// The bits above the low three select the element: 1 gives 4-byte elements, and any other value
// gives 1-byte elements.
std::int32_t ElementSize(std::int32_t typeLayout) {
    return (typeLayout >> 3) == 1 ? 4 : 1;
}
std::size_t KernelIndex(std::int32_t typeLayout, std::int32_t interpolation) {
    // Example: typeLayout 12 (element 1, layout 4) with interpolation 2 gives 18 + 12 + 1 = 31;
    // the interpolation code is halved to give its table column.
    return static_cast<std::size_t>((typeLayout >> 3) * 18 + (typeLayout & 7) * 3 + interpolation / 2);
}

// The destination moved by `rows` rows and `columns` pixels: the image
// pointer, or a local copy of the plane pointers each so moved (the
// kernels take the copy's address).
struct MovedDestination {
    std::array<void*, 4> planes{};
    void* target = nullptr;

    // Offsets are formed in 64 bits; rows*dstStep applies to every plane and to the interleaved
    // pointer alike.
    MovedDestination(const WarpArgs& a, std::int64_t rows, std::int64_t columns) {
        const std::int32_t layout = a.typeLayout & 7;
        const std::int64_t size = ElementSize(a.typeLayout);
        const std::int64_t rowBytes = rows * a.dstStep;
        // Layouts 3 and 5 are planar: dst is an array of 3 or 4 plane pointers. target points into
        // this object's planes, so the object must live until the kernel returns.
        if (layout == 3 || layout == 5) {
            auto* const* given = static_cast<void* const*>(a.dst);
            for (int c = 0; c < (layout == 5 ? 4 : 3); ++c)
                planes[static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t*>(given[c]) + rowBytes + columns * size;
            target = planes.data();
        } else {
            // A column is channels*size bytes; for example, layout 2 with 1-byte elements moves 4
            // bytes per column.
            target = static_cast<std::uint8_t*>(a.dst) + rowBytes + columns * Channels(layout) * size;
        }
    }
};

// The determinant test of the backward warp's linear part, with the
// thresholds of the transform solver.
bool DegenerateLinearPart(const double* c) {
    // The determinant c1*c6 - c2*c5 is judged relative to c1*c6 unless that product is tiny, in
    // which case c2*c5 is judged alone. The !(...) forms make NaN count as degenerate.
    const double A = c[1] * c[6], B = c[2] * c[5];
    if (std::fabs(A) > 1e-200) return !(std::fabs((A - B) / A) > 1e-12);
    return !(std::fabs(B) > 1e-12);
}

std::int32_t LastColumn(std::int32_t origin, std::int32_t extent) {
    // Summed in 64 bits and capped at the int32 maximum, so a region reaching past it still yields
    // a representable last index.
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{origin} + extent - 1,
                                                            std::numeric_limits<std::int32_t>::max()));
}

} // namespace

PrimitiveStatus WarpBilinearBackImpl(const WarpArgs& a, const double* c) {
    if (!c) return StatusNullPointer;
    if (const PrimitiveStatus head = image_geometry::CheckWarpHead(a); head != StatusOk) return head;
    // A singular linear part is rejected as a bad quadrangle before any footprint is built.
    if (DegenerateLinearPart(c)) return StatusBadQuadrangle;
    // Bit 31 is masked off; this warp never smooths edges.
    const std::int32_t interpolation =
        image_geometry::DowngradeInterpolation(a.interpolation & 0x7fffffff, a.srcSize, true);
    // A source region starting at or past the right or bottom edge shares no pixel with the image.
    if (a.srcRoi.x >= a.srcSize.width || a.srcRoi.y >= a.srcSize.height) return WarningNoIntersection;
    const image_sampling::SourceBox box = image_geometry::ClipSourceRegion(a.srcSize, a.srcRoi);

    const BilinearCoeffs coeffs{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    Quadrangle footprint;
    BilinearRectToQuad(coeffs, a.dstRoi.x, a.dstRoi.y, std::int64_t{a.dstRoi.x} + a.dstRoi.width - 1,
                       std::int64_t{a.dstRoi.y} + a.dstRoi.height - 1, footprint);
    if (image_geometry::QuadCheck(footprint) < 0) return StatusBadQuadrangle;
    const image_geometry::QuadBounds bounds = image_geometry::QuadBound(footprint);
    // This test rejects only on bounding boxes; a footprint whose box overlaps still runs, and the
    // clip kernel leaves pixels landing outside unchanged.
    if (bounds.xMin > box.x1 || bounds.yMin > box.y1 || bounds.xMax < box.x0 || bounds.yMax < box.y0)
        return WarningQuadOutside;

    MovedDestination dst(a, a.dstRoi.y, a.dstRoi.x);
    const std::size_t index = KernelIndex(a.typeLayout, interpolation);
    const std::int32_t lastCol = a.srcSize.width - 1, lastRow = a.srcSize.height - 1;
    // A bilinear map sends each point of a rectangle to a convex combination of the four corner
    // images. So, in exact arithmetic, all corners inside the box puts every pixel's position
    // inside it too, and the plain kernel skips the per-pixel test.
    bool inside = true;
    for (const auto& p : footprint)
        inside = inside && box.Contains(p.x, p.y);
    if (inside)
        BilinearBackKernelTable()[index](a.src, dst.target, a.srcStep, a.dstStep, a.dstRoi.x, a.dstRoi.y,
                                         a.dstRoi.width, a.dstRoi.height, c, lastCol, lastRow);
    else
        BilinearBackClipKernelTable()[index](a.src, dst.target, a.srcStep, a.dstStep, a.dstRoi.x,
                                             a.dstRoi.y, a.dstRoi.width, a.dstRoi.height, c, box.x0,
                                             box.y0, box.x1, box.y1, lastCol, lastRow);
    return StatusOk;
}

PrimitiveStatus WarpBilinearImpl(const WarpArgs& a, const double* c) {
    if (!c) return StatusNullPointer;
    if (const PrimitiveStatus head = image_geometry::CheckWarpHead(a); head != StatusOk) return head;
    const std::int32_t interpolation =
        image_geometry::DowngradeInterpolation(a.interpolation & 0x7fffffff, a.srcSize, true);
    if (a.srcRoi.x >= a.srcSize.width || a.srcRoi.y >= a.srcSize.height) return WarningNoIntersection;
    const image_sampling::SourceBox box = image_geometry::ClipSourceRegion(a.srcSize, a.srcRoi);
    // The inverse solver divides by the box's width and height less one, so a box one column wide
    // or one row high is rejected.
    if (box.x1 - box.x0 < 1 || box.y1 - box.y0 < 1) return StatusRoiTooSmall;

    const BilinearCoeffs coeffs{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
    Quadrangle footprint;
    // This is the footprint of the clipped box, not of the whole source region; any status other
    // than OK becomes a bad quadrangle.
    if (BilinearQuad({box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1}, footprint, coeffs) !=
        StatusOk)
        return StatusBadQuadrangle;
    BilinearInverse inverse;
    // The forward coefficients go in so the parallel tests run on the map itself; the orientation
    // then guides both the root choice and the span building.
    const std::int32_t orientation =
        BilinearCoeffSolve(box.x0, box.y0, box.x1, box.y1, footprint, nullptr, &inverse, &coeffs);

    image_geometry::SpanTable spans;
    // Spans are limited to the destination region; Nothing means the footprint misses that region.
    switch (image_geometry::BuildQuadSpans(footprint, a.dstRoi.x, a.dstRoi.y,
                                           LastColumn(a.dstRoi.x, a.dstRoi.width),
                                           LastColumn(a.dstRoi.y, a.dstRoi.height), orientation, spans)) {
    case image_geometry::SpanResult::Nothing:
        return WarningQuadOutside;
    case image_geometry::SpanResult::NoMemory:
        return StatusNoMemory;
    case image_geometry::SpanResult::Built:
        break;
    }
    // Spans are built within the region's columns, so its width bounds each span's n, and 2n
    // doubles always fit.
    const image_work::WorkBlock<double> work(2 * std::int64_t{a.dstRoi.width});
    if (!work) return StatusNoMemory;

    // The pointer moves by spans.firstRow rows and no columns, because the kernel adds each span's
    // first column itself.
    MovedDestination dst(a, spans.firstRow, 0);
    BilinearKernelTable()[KernelIndex(a.typeLayout, interpolation)](
        a.src, dst.target, a.srcStep, a.dstStep, spans.firstRow, spans.lastRow, spans.columns.get(),
        inverse.b.data(), inverse.form, inverse.rootFlag, work.get(), a.srcSize.width - 1,
        a.srcSize.height - 1);
    if (a.interpolation & kSmoothEdges)
        image_geometry::SmoothQuadEdges(a.dst, a.dstStep, a.typeLayout, footprint, a.dstRoi.x, a.dstRoi.y,
                                        LastColumn(a.dstRoi.x, a.dstRoi.width),
                                        LastColumn(a.dstRoi.y, a.dstRoi.height), orientation);
    return StatusOk;
}

} // namespace image_bilinear
