/*
 * Runs an affine warp. WarpAffineImpl checks the arguments and the matrix, clips the source region
 * and maps it to a destination footprint. It then derives the inverse coefficients from that
 * footprint and builds the spans of dstRoi the footprint covers. It picks a row kernel from a
 * table indexed by element type, layout and interpolation. Each kernel walks the spans, stepping a
 * source position by running sums of the inverse coefficients and sampling there. The span table
 * lives only for the kernel call, reached through AffineKernelArgs. Optional edge smoothing runs
 * after every pixel is written.
 */
#include "primitives/image/geometry/ImageWarpAffine.h"

#include "primitives/image/ImageEntry.h"
#include "primitives/image/geometry/ImageQuadSmoothing.h"
#include "primitives/image/ImageSamplersLinearRow.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace image_warp {
namespace {

using namespace image_sampling;
using namespace image_geometry;

// Destination rows starting at `row`; a planar destination's plane pointers
// are copied, never advanced in the caller's array.
template <class T, Layout L> DestRows<T, L> RowsFrom(void* dst, std::int32_t step, std::int32_t row) {
    // The product is taken in ptrdiff_t, so a large row times step does not wrap in 32 bits.
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(row) * step;
    if constexpr (LayoutTraits<L>::planar) {
        std::array<T*, 4> planes{};
        for (int c = 0; c < LayoutTraits<L>::channels; ++c)
            planes[static_cast<std::size_t>(c)] = Advance(static_cast<T* const*>(dst)[c], offset);
        return DestRows<T, L>(planes.data(), step);
    } else {
        return DestRows<T, L>(Advance(static_cast<T*>(dst), offset), step);
    }
}

// Walks the spans: the source position of each row's first pixel and of
// every next pixel are running sums of the inverse coefficients, carried
// down the rows and along each row in double precision.
template <class T, Layout L, Interp I> void AffineRows(const AffineKernelArgs& k) {
    const SourceView<T, L> src{k.src, k.srcStep};
    const AffineCoeffs& c = k.inverse;
    const SpanTable& spans = *k.spans;
    DestRows<T, L> dst = RowsFrom<T, L>(k.dst, k.dstStep, spans.firstRow);
    std::int32_t row = spans.firstRow;
    // Source position of column 0 in the first span row. For inverse {1, 0, 5, 0, 1, -3} and row 2
    // this gives rx = 5 and ry = -1.
    double rx = c[1] * row + c[2], ry = c[4] * row + c[5];
    ForEachSpan(spans, [&](std::int32_t y, std::int32_t first, std::int32_t last) {
        // Rows without a span still step the sums and the destination rows, so both stay on row y.
        for (; row < y; ++row) {
            rx += c[1];
            ry += c[4];
            dst.NextRow();
        }
        double sx = rx + c[0] * first, sy = ry + c[3] * first;
        // `last` is inclusive, so a span of first 3 and last 5 samples three pixels.
        for (std::int32_t x = first; x <= last; ++x) {
            WarpSampler<T, L, I>::Sample(src, k.edges, sx, sy, dst, x);
            sx += c[0];
            sy += c[3];
        }
    });
}

// 8u interleaved linear rows: the block routine takes each span's
// running-sum positions block by block; the spans lie inside the image, so
// no box test.
template <Layout L> void AffineLinear8uRows(const AffineKernelArgs& k) {
    const SourceView<std::uint8_t, L> src{k.src, k.srcStep};
    const AffineCoeffs& c = k.inverse;
    std::int32_t row = k.spans->firstRow;
    double rx = c[1] * row + c[2], ry = c[4] * row + c[5];
    ForEachSpan(*k.spans, [&](std::int32_t y, std::int32_t first, std::int32_t last) {
        for (; row < y; ++row) {
            rx += c[1];
            ry += c[4];
        }
        // The output address is computed from y directly, so the row loop above only advances the
        // sums.
        std::uint8_t* out = Advance(static_cast<std::uint8_t*>(k.dst),
                                    static_cast<std::ptrdiff_t>(y) * k.dstStep +
                                        static_cast<std::ptrdiff_t>(first) * LayoutTraits<L>::stride);
        LinearRow8u<L, LinearRound::Warp, false>(
            src, k.edges, SourceBox{},
            linear_row::RunningPositions{rx + c[0] * first, ry + c[3] * first, c[0], c[3]},
            last - first + 1, out);
    });
}

struct MakeAffineMember {
    template <std::size_t N> static constexpr AffineKernel Member() {
        constexpr AffineMember m = DecodeAffineMember(N);
        // Only 8u interleaved linear members take the block routine; planar 8u and every other
        // type use the generic walker.
        if constexpr (m.type == 0 && m.interp == Interp::Linear && !LayoutTraits<m.layout>::planar)
            return &AffineLinear8uRows<m.layout>;
        else if constexpr (m.type == 0)
            return &AffineRows<std::uint8_t, m.layout, m.interp>;
        else if constexpr (m.type == 1)
            return &AffineRows<float, m.layout, m.interp>;
        else
            return &AffineRows<std::uint16_t, m.layout, m.interp>;
    }
};

// Every index decodes to a different member, so no table slot is built twice.
static_assert(DistinctMembers<kAffineKernelCount>(DecodeAffineMember), "two table rows name the same member");

constexpr std::array<AffineKernel, kAffineKernelCount> kTable =
    MakeKernelTable<AffineKernel, kAffineKernelCount, MakeAffineMember>();

// The matrix passes when c0*c4 - c1*c3 is not negligible next to c0*c4 (or,
// when c0*c4 is zero, when c1*c3 is not negligible).
bool Invertible(const AffineCoeffs& c) {
    constexpr double kZero = 1e-200, kDeterminant = 1e-12;
    const double p = c[0] * c[4], q = c[1] * c[3];
    // The test is relative, so scaling the matrix does not change the verdict. A shear has p = 1
    // and q = xShear*yShear; a product of 1 gives p - q = 0, and the matrix is refused with -56.
    if (std::fabs(p) > kZero) return std::fabs((p - q) / p) > kDeterminant;
    return std::fabs(q) > kDeterminant;
}

} // namespace

const std::array<AffineKernel, kAffineKernelCount>& AffineKernelTable() {
    return kTable;
}

PrimitiveStatus WarpAffineImpl(const WarpArgs& a, const AffineCoeffs& coeffs) {
    if (const PrimitiveStatus head = CheckWarpHead(a); head != StatusOk) return head;
    if (!Invertible(coeffs)) return StatusBadQuadrangle;
    // The top bit flags edge smoothing; it is masked off before the interpolation is read.
    const bool smooth = (static_cast<std::uint32_t>(a.interpolation) & 0x80000000u) != 0;
    const std::int32_t interpolation = DowngradeInterpolation(a.interpolation & 0x7fffffff, a.srcSize, false);
    if (a.srcRoi.x >= a.srcSize.width || a.srcRoi.y >= a.srcSize.height) return WarningNoIntersection;
    const SourceBox box = ClipSourceRegion(a.srcSize, a.srcRoi);
    // The box is inclusive, so a region one column or one row wide has x1 == x0 and is refused as
    // too small.
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return StatusRoiTooSmall;

    Quadrangle footprint;
    // A footprint the quadrangle checks reject is reported as -56 as well.
    if (AffineQuad({box.x0, box.y0, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1}, footprint, coeffs) != StatusOk)
        return StatusBadQuadrangle;
    AffineCoeffs inverse;
    std::int32_t orientation = 0;
    // The inverse and orientation come from the footprint itself. The kernels use them to map
    // destination pixels to source positions, and the span builder and smoothing read the
    // orientation.
    AffineCoeffFromQuad(box.x0, box.y0, box.x1, box.y1, footprint, inverse, orientation, true);

    const std::int32_t xMin = a.dstRoi.x, yMin = a.dstRoi.y;
    // The region's last column and row, kept inside int32.
    const auto xMax = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{xMin} + a.dstRoi.width - 1, INT32_MAX));
    const auto yMax = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{yMin} + a.dstRoi.height - 1, INT32_MAX));
    {
        SpanTable spans;
        switch (BuildQuadSpans(footprint, xMin, yMin, xMax, yMax, orientation, spans)) {
        case SpanResult::Nothing:
            // The footprint misses dstRoi entirely, and nothing is written.
            return WarningQuadOutside;
        case SpanResult::NoMemory:
            return StatusNoMemory;
        case SpanResult::Built:
            break;
        }
        // Index = (type * 6 + layout) * 3 + interpolation / 2, matching DecodeAffineMember. For
        // example, typeLayout 4 (type 0, layout 4) gives base 12.
        const std::size_t member =
            static_cast<std::size_t>(((a.typeLayout >> 3) * 6 + (a.typeLayout & 7)) * 3 + interpolation / 2);
        const AffineKernelArgs args{a.src,   a.dst,   a.srcStep, a.dstStep,
                                    &spans, inverse, ImageEdges{a.srcSize.width - 1, a.srcSize.height - 1}};
        kTable[member](args);
    }
    // Smoothing rereads the written destination along the same footprint edges, clipped to the
    // same region.
    if (smooth) SmoothQuadEdges(a.dst, a.dstStep, a.typeLayout, footprint, xMin, yMin, xMax, yMax, orientation);
    return StatusOk;
}

} // namespace image_warp
