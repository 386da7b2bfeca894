/*
 * Instantiates the bilinear warp kernels for each element type, layout and interpolation, and lays
 * them out in three compile-time tables in the order DecodeBilinearMember gives. The forward path
 * walks span rows with ForwardWalk and turns each span's P, Q and R into source positions through
 * BilinearRowInverse. It clamps those positions into the image, then hands them to a per-pixel
 * sampler or, for 8u interleaved linear members, to the block row routine. The backward paths step
 * positions as running sums in BackWalk and sample every destination pixel; the clip variant
 * samples only positions inside the source box. The Make structs choose each table entry's row
 * routine at compile time.
 */
#include "primitives/image/geometry/ImageBilinearKernels.h"

#include "primitives/image/geometry/ImageBilinear.h"
#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageSamplersLinearRow.h"

#include <algorithm>
#include <type_traits>

namespace image_bilinear {
namespace {

using namespace image_sampling;

// A position moved into [0, last]; NaN goes to 0.
double IntoImage(double p, std::int32_t last) {
    // Written as !(p >= 0) so that NaN also fails and goes to 0. Examples: p = -0.5 gives 0, and p
    // = 640.2 with last 639 gives 639.
    if (!(p >= 0.0)) return 0.0;
    return p <= last ? p : static_cast<double>(last);
}

// The forward row walk: for each span row v, the source positions of its n
// pixels go to work[0 .. n) (x) and work[n .. 2n) (y), clamped into the
// image, and row(v - firstRow, first column, n) samples them.
template <class Row>
void ForwardWalk(std::int32_t firstRow, std::int32_t lastRow, const std::int32_t* spans, const double* b,
                 std::int32_t form, std::int32_t rootFlag, double* work, std::int32_t lastCol,
                 std::int32_t lastSrcRow, Row row) {
    // P = b4*u + b6*v + b8 and Q = b5*u + b7*v + b9. pRow and qRow hold them at column 0 of row v
    // and grow by b6 and b7 per row, rows with empty spans included.
    double pRow = b[6] * firstRow + b[8];
    double qRow = b[7] * firstRow + b[9];
    for (std::int32_t v = firstRow; v <= lastRow; ++v) {
        const std::ptrdiff_t i = v - firstRow;
        const std::int32_t first = spans[2 * i];
        // A span stores its first and last columns; a last before the first gives n < 1, the
        // callback is not called, and that destination row is left unchanged.
        const std::int32_t n = spans[2 * i + 1] - first + 1;
        if (n >= 1) {
            // R is not kept as a running row sum: it is recomputed as b0*u + b1*v + b2 at the
            // span's first column u.
            const double rRow = b[1] * v + b[2];
            // The per-pixel steps are b5 for Q, b4 for P and b0 for R, passed in
            // BilinearRowInverse's order, Q before P.
            BilinearRowInverse(work, n, qRow + b[5] * first, b[5], pRow + b[4] * first, b[4],
                               rRow + b[0] * first, b[0], b[3], b[10], form, rootFlag);
            for (std::int32_t k = 0; k < n; ++k) {
                // Any position, NaN included, ends in [0, lastCol] by [0, lastSrcRow] before the
                // sampler sees it.
                work[k] = IntoImage(work[k], lastCol);
                work[n + k] = IntoImage(work[n + k], lastSrcRow);
            }
            row(i, first, n);
        }
        pRow += b[6];
        qRow += b[7];
    }
}

// The backward row walk: row(i, x, y, ax, ay) gets the position of the
// row's first pixel and its per-pixel steps; the row terms are running
// sums from row dy0.
template <class Row>
void BackWalk(std::int32_t dx0, std::int32_t dy0, std::int32_t height, const double* c, Row row) {
    const double v0 = dy0;
    // x at column u of row v is (c0*v + c1)*u + (c2*v + c3), which expands to the forward map; ax
    // and bx hold the two bracketed row terms.
    double ax = c[0] * v0 + c[1], bx = c[2] * v0 + c[3];
    double ay = c[4] * v0 + c[5], by = c[6] * v0 + c[7];
    for (std::int32_t i = 0; i < height; ++i) {
        row(i, bx + ax * dx0, by + ay * dx0, ax, ay);
        // Example: c0 = 0.5 and c1 = 1 give ax = 1.5 at v = 1 and 2 at v = 2, one addition per row
        // instead of a product.
        ax += c[0];
        bx += c[2];
        ay += c[4];
        by += c[6];
    }
}

template <class T, Layout L, Interp I>
void ForwardRows(const void* src, void* dstRow, std::int32_t srcStep, std::int32_t dstStep,
                 std::int32_t firstRow, std::int32_t lastRow, const std::int32_t* spans,
                 const double* b, std::int32_t form, std::int32_t rootFlag, double* work,
                 std::int32_t lastCol, std::int32_t lastSrcRow) {
    const SourceView<T, L> view{src, srcStep};
    const ImageEdges edges{lastCol, lastSrcRow};
    DestRows<T, L> out(dstRow, dstStep);
    // at counts the destination rows already stepped over. The callback comes only for non-empty
    // spans, so NextRow catches up until it reaches span row i.
    std::ptrdiff_t at = 0;
    ForwardWalk(firstRow, lastRow, spans, b, form, rootFlag, work, lastCol, lastSrcRow,
                [&](std::ptrdiff_t i, std::int32_t first, std::int32_t n) {
                    for (; at < i; ++at)
                        out.NextRow();
                    // Sample writes column first + k of the current row, so dstRow must point at
                    // column 0 of the first span row.
                    for (std::int32_t k = 0; k < n; ++k)
                        WarpSampler<T, L, I>::Sample(view, edges, work[k], work[n + k], out, first + k);
                });
}

template <class T, Layout L, Interp I, bool Clip>
void BackRows(const void* src, void* dst, std::int32_t srcStep, std::int32_t dstStep, std::int32_t dx0,
              std::int32_t dy0, std::int32_t width, std::int32_t height, const double* c, SourceBox box,
              std::int32_t lastCol, std::int32_t lastRow) {
    const SourceView<T, L> view{src, srcStep};
    const ImageEdges edges{lastCol, lastRow};
    DestRows<T, L> out(dst, dstStep);
    BackWalk(dx0, dy0, height, c, [&](std::int32_t, double x, double y, double ax, double ay) {
        for (std::int32_t j = 0; j < width; ++j) {
            // A position outside the box skips the sample but still advances x and y, so later
            // pixels stay on the running sum.
            if (!Clip || box.Contains(x, y)) WarpSampler<T, L, I>::Sample(view, edges, x, y, out, j);
            x += ax;
            y += ay;
        }
        // The row advances even when every pixel of the row was clipped.
        out.NextRow();
    });
}

// 8u interleaved linear rows of the forward kernels: the clamped positions
// of a span go to the block routine.
template <Layout L>
void ForwardLinear8uRows(const void* src, void* dstRow, std::int32_t srcStep, std::int32_t dstStep,
                         std::int32_t firstRow, std::int32_t lastRow, const std::int32_t* spans,
                         const double* b, std::int32_t form, std::int32_t rootFlag, double* work,
                         std::int32_t lastCol, std::int32_t lastSrcRow) {
    const SourceView<std::uint8_t, L> view{src, srcStep};
    const ImageEdges edges{lastCol, lastSrcRow};
    ForwardWalk(firstRow, lastRow, spans, b, form, rootFlag, work, lastCol, lastSrcRow,
                [&](std::ptrdiff_t i, std::int32_t first, std::int32_t n) {
                    // Here the row pointer comes straight from i and first, so skipped rows need
                    // no stepping; first * stride counts elements, which are bytes for 8u.
                    auto* out = static_cast<std::uint8_t*>(dstRow) + i * dstStep +
                                static_cast<std::ptrdiff_t>(first) * LayoutTraits<L>::stride;
                    // Clip is false and the box is default-built because the positions are already
                    // clamped into the image.
                    LinearRow8u<L, LinearRound::Warp, false>(view, edges, SourceBox{}, work,
                                                             work + n, n, out);
                });
}

// 8u interleaved linear rows of the backward kernels: the block routine
// takes each row's running-sum positions block by block.
template <Layout L, bool Clip>
void BackLinear8uRows(const void* src, void* dst, std::int32_t srcStep, std::int32_t dstStep,
                      std::int32_t dx0, std::int32_t dy0, std::int32_t width, std::int32_t height,
                      const double* c, SourceBox box, std::int32_t lastCol, std::int32_t lastRow) {
    const SourceView<std::uint8_t, L> view{src, srcStep};
    const ImageEdges edges{lastCol, lastRow};
    BackWalk(dx0, dy0, height, c, [&](std::int32_t i, double x, double y, double ax, double ay) {
        auto* out = static_cast<std::uint8_t*>(dst) + static_cast<std::ptrdiff_t>(i) * dstStep;
        // The block routine gets the row's first position and its steps and does the per-pixel
        // sums itself; Clip decides whether positions outside box are skipped.
        LinearRow8u<L, LinearRound::Warp, Clip>(
            view, edges, box,
            linear_row::RunningPositions{x, y, ax, ay},
            width, out);
    });
}

// The rows of member (T, L, I): 8u interleaved linear members run in blocks.
template <class T, Layout L, Interp I>
constexpr bool kBlockLinear = std::is_same_v<T, std::uint8_t> && I == Interp::Linear && !LayoutTraits<L>::planar;

// The row routine is chosen at compile time, so each table entry runs one routine with no runtime
// test of type or layout.
template <class T, Layout L, Interp I, bool Clip>
void BackMember(const void* src, void* dst, std::int32_t srcStep, std::int32_t dstStep, std::int32_t dx0,
                std::int32_t dy0, std::int32_t width, std::int32_t height, const double* c, SourceBox box,
                std::int32_t lastCol, std::int32_t lastRow) {
    if constexpr (kBlockLinear<T, L, I>)
        BackLinear8uRows<L, Clip>(src, dst, srcStep, dstStep, dx0, dy0, width, height, c, box, lastCol, lastRow);
    else
        BackRows<T, L, I, Clip>(src, dst, srcStep, dstStep, dx0, dy0, width, height, c, box, lastCol, lastRow);
}

template <class T, Layout L, Interp I>
void BackPlain(const void* src, void* dst, std::int32_t srcStep, std::int32_t dstStep, std::int32_t dx0,
               std::int32_t dy0, std::int32_t width, std::int32_t height, const double* c,
               std::int32_t lastCol, std::int32_t lastRow) {
    // With Clip false, BackRows never reads the default SourceBox passed here.
    BackMember<T, L, I, false>(src, dst, srcStep, dstStep, dx0, dy0, width, height, c, SourceBox{},
                               lastCol, lastRow);
}

template <class T, Layout L, Interp I>
void BackClip(const void* src, void* dst, std::int32_t srcStep, std::int32_t dstStep, std::int32_t dx0,
              std::int32_t dy0, std::int32_t width, std::int32_t height, const double* c,
              std::int32_t sx0, std::int32_t sy0, std::int32_t sx1, std::int32_t sy1,
              std::int32_t lastCol, std::int32_t lastRow) {
    // sx0..sy1 form an inclusive box; with Clip true, each pixel is sampled only when the box
    // contains its position.
    BackMember<T, L, I, true>(src, dst, srcStep, dstStep, dx0, dy0, width, height, c,
                              SourceBox{sx0, sy0, sx1, sy1}, lastCol, lastRow);
}

// No two indices may decode to the same (type, layout, interpolation) triple, so each table entry
// is a separate instantiation.
static_assert(DistinctMembers<kBilinearKernelCount>(DecodeBilinearMember),
              "two table rows name the same member");

struct MakeForward {
    template <std::size_t N> static constexpr BilinearKernel Member() {
        // Example: N = 22 is at least 18, so float; 22 % 18 / 3 = 1 gives layout 1, and 22 % 3 = 1
        // gives interpolation 1.
        constexpr BilinearMember m = DecodeBilinearMember(N);
        using T = std::conditional_t<m.isFloat, float, std::uint8_t>;
        // Forward 8u interleaved linear members get the block row routine; every other member gets
        // the per-pixel sampler.
        if constexpr (kBlockLinear<T, m.layout, m.interp>)
            return &ForwardLinear8uRows<m.layout>;
        else
            return &ForwardRows<T, m.layout, m.interp>;
    }
};
struct MakeBack {
    template <std::size_t N> static constexpr BilinearBackKernel Member() {
        constexpr BilinearMember m = DecodeBilinearMember(N);
        using T = std::conditional_t<m.isFloat, float, std::uint8_t>;
        // The choice of block routine is made inside BackMember, so this builder needs no branch.
        return &BackPlain<T, m.layout, m.interp>;
    }
};
struct MakeBackClip {
    template <std::size_t N> static constexpr BilinearBackClipKernel Member() {
        constexpr BilinearMember m = DecodeBilinearMember(N);
        using T = std::conditional_t<m.isFloat, float, std::uint8_t>;
        return &BackClip<T, m.layout, m.interp>;
    }
};

// These are built at compile time; the accessors below return these same arrays by reference.
constexpr auto kForward = MakeKernelTable<BilinearKernel, kBilinearKernelCount, MakeForward>();
constexpr auto kBack = MakeKernelTable<BilinearBackKernel, kBilinearKernelCount, MakeBack>();
constexpr auto kBackClip = MakeKernelTable<BilinearBackClipKernel, kBilinearKernelCount, MakeBackClip>();

} // namespace

// Callers index the table with the member index; the index is not checked here.
const std::array<BilinearKernel, kBilinearKernelCount>& BilinearKernelTable() {
    return kForward;
}
const std::array<BilinearBackKernel, kBilinearKernelCount>& BilinearBackKernelTable() {
    return kBack;
}
const std::array<BilinearBackClipKernel, kBilinearKernelCount>& BilinearBackClipKernelTable() {
    return kBackClip;
}

} // namespace image_bilinear
