/*
 * Drives both perspective warps from checked arguments to one kernel call. PlanWarp runs the
 * shared checks, downgrades the interpolation and clips the source region. Each driver then builds
 * a span table, allocates a row buffer of two doubles per destination column, copies planar
 * pointers into DestRowArg and picks a kernel through KernelIndex. The backward driver either
 * spans the adjugate footprint of the clipped source box for the plain kernel, or covers the whole
 * destination box and uses the clipped kernel when positions may leave the box. The forward driver
 * spans the source box's footprint, samples through the adjugate, and may then smooth the
 * footprint's edges.
 */
#include "primitives/image/geometry/ImagePerspectiveWarp.h"

#include "primitives/image/geometry/ImagePerspective.h"
#include "primitives/image/geometry/ImagePerspectiveKernels.h"
#include "primitives/image/geometry/ImageQuadSmoothing.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace image_perspective {
namespace {

using image_geometry::Quadrangle;
using image_geometry::SpanResult;
using image_geometry::SpanTable;
using image_geometry::WarpArgs;
using image_sampling::SourceBox;

// Thresholds of the matrix test: those of the bilinear transform solver.
constexpr double kZeroThreshold = 1e-200;
constexpr double kRelativeThreshold = 1e-12;

// The linear part must not be singular and c22 must not vanish; NaN fails.
bool MatrixPasses(const PerspectiveCoeffs& c) {
    // The linear part is singular when a = c00*c11 equals b = c01*c10. When |a| > 1e-200, the
    // relative gap must exceed 1e-12: a = 2, b = 2 gives 0 and fails. For a tiny a, |b| must
    // exceed 1e-12 instead. A NaN fails every comparison, so it fails the test.
    const double a = c[0] * c[4], b = c[1] * c[3];
    const bool linear = std::fabs(a) > kZeroThreshold ? std::fabs((a - b) / a) > kRelativeThreshold
                                                      : std::fabs(b) > kRelativeThreshold;
    return linear && std::fabs(c[8]) > kZeroThreshold;
}

// Inclusive destination box; bounds beyond the 32-bit range cannot address
// memory, so they are cut to it.
struct DestBox {
    std::int32_t x0, y0, x1, y1;
};
DestBox DestinationBox(ImageRect r) {
    // For example, origin 10 and size 5 give last 14, while origin 2147483640 and size 20 are cut
    // to 2147483647.
    const auto last = [](std::int32_t origin, std::int32_t size) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(
            std::int64_t{origin} + size - 1, std::numeric_limits<std::int32_t>::max()));
    };
    return {r.x, r.y, last(r.x, r.width), last(r.y, r.height)};
}

// What both warps settle before their own steps: the matrix, the
// interpolation after the downgrades, the clipped source box and the
// destination box. Checks in the order of the header; +29 when the region's
// origin lies outside the source.
struct WarpPlan {
    PerspectiveCoeffs c;
    std::int32_t interpolation;
    SourceBox box;
    DestBox d;
};
PrimitiveStatus PlanWarp(const WarpArgs& a, const double* coeffs, WarpPlan& plan) {
    // The matrix pointer is checked before the head checks, so a null coeffs gives -8 whatever
    // else is wrong.
    if (!coeffs) return StatusNullPointer;
    if (const PrimitiveStatus head = image_geometry::CheckWarpHead(a); head != StatusOk)
        return head;
    plan.c = CoeffsFrom(coeffs);
    if (!MatrixPasses(plan.c)) return StatusBadQuadrangle;
    // Bit 31 is masked off so the smoothing flag takes no part in the downgrade or in the kernel
    // index.
    plan.interpolation =
        image_geometry::DowngradeInterpolation(a.interpolation & 0x7fffffff, a.srcSize, true);
    // This comes after the matrix test, so a bad matrix reports -56 even when the origin is
    // outside the image.
    if (a.srcRoi.x >= a.srcSize.width || a.srcRoi.y >= a.srcSize.height)
        return WarningNoIntersection;
    plan.box = image_geometry::ClipSourceRegion(a.srcSize, a.srcRoi);
    plan.d = DestinationBox(a.dstRoi);
    return StatusOk;
}

// The kernel's destination argument: the first drawn row of the image, or
// a copy of the plane pointers advanced to it.
struct DestRowArg {
    // planes holds copies of the caller's plane pointers, advanced to the first row; row points
    // either at this array or into the interleaved image.
    void* planes[4] = {};
    void* row = nullptr;
    DestRowArg(void* dst, std::int32_t layout, std::int32_t step, std::int32_t firstRow) {
        // Multiplied in ptrdiff_t so that firstRow times step cannot overflow 32 bits.
        const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(firstRow) * step;
        // Layouts 3 and 5 are planar, with three and four planes.
        if (layout == 3 || layout == 5) {
            for (int c = 0; c < (layout == 5 ? 4 : 3); ++c)
                planes[c] = static_cast<std::uint8_t*>(static_cast<void* const*>(dst)[c]) + offset;
            row = planes;
        } else {
            row = static_cast<std::uint8_t*>(dst) + offset;
        }
    }
};

std::size_t KernelIndex(std::int32_t typeLayout, std::int32_t interpolation) {
    const std::int32_t element = typeLayout >> 3, layout = typeLayout & 7;
    assert(element >= 0 && element <= 1 && layout <= 5 && "perspective tables hold 8u and 32f");
    // Interpolation 1, 2 and 4 give columns 0, 1 and 2. For example, typeLayout 9 (32f, layout 1)
    // with interpolation 4 gives 18 + 3 + 2 = 23.
    return static_cast<std::size_t>(element * 18 + layout * 3 + interpolation / 2);
}

bool InsideBox(const image_geometry::QuadPoint& p, const SourceBox& box) {
    // Inclusive on every side; a NaN coordinate fails.
    return box.x0 <= p.x && p.x <= box.x1 && box.y0 <= p.y && p.y <= box.y1;
}

} // namespace

PrimitiveStatus WarpPerspectiveBackImpl(const WarpArgs& a, const double* coeffs) {
    WarpPlan plan;
    if (const PrimitiveStatus s = PlanWarp(a, coeffs, plan); s != StatusOk) return s;
    const PerspectiveCoeffs& c = plan.c;
    const SourceBox& box = plan.box;
    const DestBox& d = plan.d;

    // The footprint: the clipped source box in the destination plane.
    Quadrangle footprint;
    // c maps destination to source, so its adjugate maps the clipped source box into the
    // destination plane.
    PerspectiveRectToQuad(Adjugate(c), box.x0, box.y0, box.x1, box.y1, footprint);
    const std::int32_t orientation = image_geometry::QuadCheck(footprint);

    SpanTable spans;
    bool clip = false;
    // Only a convex, in-range footprint can be turned into spans, and only then can the plain,
    // untested kernel run.
    if (orientation >= 0 && image_geometry::QuadInRange(footprint)) {
        const SpanResult built =
            image_geometry::BuildQuadSpans(footprint, d.x0, d.y0, d.x1, d.y1, orientation, spans);
        // Returns +30 before the row buffer is allocated when no destination pixel lies in the
        // footprint.
        if (built == SpanResult::Nothing) return WarningQuadOutside;
        if (built == SpanResult::NoMemory) return StatusNoMemory;
    } else {
        // The destination box in the source plane. When the denominator keeps
        // one strict sign over the box, the mapped region is the convex hull
        // of these corners, so their bounds decide whether anything lands in
        // the source box and whether every position does.
        Quadrangle mapped;
        // These are the destination box's corners in the source plane.
        PerspectiveRectToQuad(c, d.x0, d.y0, d.x1, d.y1, mapped);
        const auto w = [&c](double x, double y) { return c[6] * x + c[7] * y + c[8]; };
        const double w0 = w(d.x0, d.y0), w1 = w(d.x1, d.y0), w2 = w(d.x1, d.y1), w3 = w(d.x0, d.y1);
        const bool oneSign =
            (w0 > 0 && w1 > 0 && w2 > 0 && w3 > 0) || (w0 < 0 && w1 < 0 && w2 < 0 && w3 < 0);
        if (oneSign) {
            const image_geometry::QuadBounds b = image_geometry::QuadBound(mapped);
            // The hull's bounds miss the source box on one side, so no pixel can land inside it.
            if (b.xMin > box.x1 || b.yMin > box.y1 || b.xMax < box.x0 || b.yMax < box.y0)
                return WarningQuadOutside;
        }
        // The clipped kernel is needed unless the sign holds and all four corners are inside,
        // since the hull is then inside the box.
        clip = !oneSign || !std::all_of(mapped.begin(), mapped.end(),
                                        [&box](const auto& p) { return InsideBox(p, box); });
        const std::int64_t rows = std::int64_t{d.y1} - d.y0 + 1;
        // This full-box span table gives every row from d.x0 to d.x1.
        spans.columns = image_work::WorkBlock<std::int32_t>(2 * rows);
        if (!spans.columns) return StatusNoMemory;
        for (std::int64_t r = 0; r < rows; ++r) {
            spans.columns[2 * r] = d.x0;
            spans.columns[2 * r + 1] = d.x1;
        }
        spans.firstRow = d.y0;
        spans.lastRow = d.y1;
    }

    // Spans lie inside d.x0..d.x1, whose width is at most dstRoi.width, so two doubles per column
    // cover the widest span.
    image_work::WorkBlock<double> buffer(2 * std::int64_t{a.dstRoi.width});
    if (!buffer) return StatusNoMemory;
    // Starts at spans.firstRow, the row the kernel treats as its first, which need not be
    // dstRoi.y.
    const DestRowArg row(a.dst, a.typeLayout & 7, a.dstStep, spans.firstRow);
    const std::size_t index = KernelIndex(a.typeLayout, plan.interpolation);
    const std::int32_t lastCol = a.srcSize.width - 1, lastRow = a.srcSize.height - 1;
    if (clip)
        PerspectiveClipKernelTable()[index](a.src, row.row, a.srcStep, a.dstStep, spans.firstRow,
                                            spans.lastRow, spans.columns.get(), c.data(),
                                            buffer.get(), box.x0, box.y0, box.x1, box.y1, lastCol,
                                            lastRow);
    else
        PerspectiveKernelTable()[index](a.src, row.row, a.srcStep, a.dstStep, spans.firstRow,
                                        spans.lastRow, spans.columns.get(), c.data(), buffer.get(),
                                        lastCol, lastRow);
    return StatusOk;
}

PrimitiveStatus WarpPerspectiveImpl(const WarpArgs& a, const double* coeffs) {
    WarpPlan plan;
    if (const PrimitiveStatus s = PlanWarp(a, coeffs, plan); s != StatusOk) return s;
    const PerspectiveCoeffs& c = plan.c;
    const SourceBox& box = plan.box;
    const DestBox& d = plan.d;
    // The clipped source box must span at least two columns and two rows; a region one pixel wide
    // gives x1 - x0 = 0 and -57.
    if (box.x1 - box.x0 < 1 || box.y1 - box.y0 < 1) return StatusRoiTooSmall;

    Quadrangle footprint;
    // Here c maps source to destination, so this footprint is where the source box is drawn.
    PerspectiveRectToQuad(c, box.x0, box.y0, box.x1, box.y1, footprint);
    const std::int32_t orientation = image_geometry::QuadCheck(footprint);
    // Unlike the backward warp, a bad footprint here is a failure, not a reason to fall back to
    // the whole box.
    if (orientation < 0 || !image_geometry::QuadInRange(footprint)) return StatusBadQuadrangle;
    SpanTable spans;
    const SpanResult built =
        image_geometry::BuildQuadSpans(footprint, d.x0, d.y0, d.x1, d.y1, orientation, spans);
    if (built == SpanResult::Nothing) return WarningQuadOutside;
    if (built == SpanResult::NoMemory) return StatusNoMemory;
    image_work::WorkBlock<double> buffer(2 * std::int64_t{a.dstRoi.width});
    if (!buffer) return StatusNoMemory;

    // The kernel needs positions from destination to source, and the adjugate's scale cancels in
    // the per-pixel division.
    const PerspectiveCoeffs inverse = Adjugate(c);
    const DestRowArg row(a.dst, a.typeLayout & 7, a.dstStep, spans.firstRow);
    PerspectiveKernelTable()[KernelIndex(a.typeLayout, plan.interpolation)](
        a.src, row.row, a.srcStep, a.dstStep, spans.firstRow, spans.lastRow, spans.columns.get(),
        inverse.data(), buffer.get(), a.srcSize.width - 1, a.srcSize.height - 1);
    // Smoothing runs after the kernel so it works on drawn pixels, with the same footprint and
    // orientation that built the spans.
    if (a.interpolation & std::int32_t(0x80000000u))
        image_geometry::SmoothQuadEdges(a.dst, a.dstStep, a.typeLayout, footprint, d.x0, d.y0, d.x1,
                                        d.y1, orientation);
    return StatusOk;
}

} // namespace image_perspective
