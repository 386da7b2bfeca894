/*
 * Builds the two 36-entry perspective kernel tables from one row template, and supplies the
 * row-position helper they share. PerspectiveRows walks the span table one row at a time. For each
 * span, PerspectiveRowPositions fills the row buffer with source positions, then either the 8u
 * interleaved linear block routine or the per-pixel sampler writes the span. PlainMember and
 * ClipMember differ only in the SourceBox they pass and in whether positions are tested against
 * it. MakeMember picks a member for each table index through DecodePerspectiveMember; the tables
 * are constexpr and returned by reference.
 */
#include "primitives/image/geometry/ImagePerspectiveKernels.h"

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageSamplersLinearRow.h"

namespace image_perspective {
namespace {

using namespace image_sampling;

// The one body of both tables. Row values advance by running sums from the
// first row; the positions of a whole span are stored before its first
// pixel is sampled. With Clip a position outside the box (or NaN) leaves
// its pixel alone. 8u interleaved linear members sample a span with the
// block routine.
template <class T, Layout L, Interp I, bool Clip>
void PerspectiveRows(const void* src, void* dstRow, std::int32_t srcStep, std::int32_t dstStep,
                     std::int32_t firstRow, std::int32_t lastRow, const std::int32_t* spans,
                     const double* m, double* buffer, SourceBox box, ImageEdges edges) {
    // An empty row range writes nothing and never reads the span table.
    if (lastRow < firstRow) return;
    const SourceView<T, L> view{src, srcStep};
    DestRows<T, L> out(dstRow, dstStep);
    const double fr = firstRow;
    // xr, yr and wr hold the terms that depend only on the row, for example m[1] = 0.5, m[2] = 3
    // at row 10 give xr = 8; the column terms are added per span.
    double xr = m[1] * fr + m[2], yr = m[4] * fr + m[5], wr = m[7] * fr + m[8];
    // The row count is 64-bit so the difference of two 32-bit rows cannot overflow.
    const std::int64_t rows = std::int64_t{lastRow} - firstRow + 1;
    for (std::int64_t r = 0; r < rows; ++r) {
        // Row r of the loop is destination row firstRow + r; its span is the pair at 2r and 2r +
        // 1.
        const std::int32_t xs = spans[2 * r], xe = spans[2 * r + 1];
        const std::int64_t n = std::int64_t{xe} - xs + 1;
        // A row with n <= 0 draws nothing, but it still advances the running sums and the output
        // row below.
        if (n > 0) {
            const double fx = xs;
            // The start values are taken at column xs and step by m[6], m[0] and m[3] per column.
            // u fills buffer[0..n) and v fills buffer[n..2n), which is why the buffer needs 16
            // bytes per column.
            PerspectiveRowPositions(buffer, static_cast<std::int32_t>(n), m[6] * fx + wr, m[6],
                                    m[0] * fx + xr, m[0], m[3] * fx + yr, m[3]);
            if constexpr (std::is_same_v<T, std::uint8_t> && I == Interp::Linear &&
                          !LayoutTraits<L>::planar) {
                // The block routine takes the u and v halves and the destination pixel at xs; Clip
                // is passed on so it applies the box too.
                LinearRow8u<L, LinearRound::Warp, Clip>(view, edges, box, buffer, buffer + n,
                                                        static_cast<std::int32_t>(n), out.At(0, xs));
            } else {
                for (std::int64_t k = 0; k < n; ++k) {
                    const double u = buffer[k], v = buffer[n + k];
                    // A position that fails the box leaves every channel of its pixel as it was.
                    if constexpr (Clip)
                        if (!box.Contains(u, v)) continue;
                    WarpSampler<T, L, I>::Sample(view, edges, u, v, out, xs + k);
                }
            }
        }
        // The row terms advance by sums instead of being recomputed from r, so rounding can build
        // up over many rows.
        xr += m[1];
        yr += m[4];
        wr += m[7];
        // Advanced for empty rows too, so out stays on row firstRow + r.
        out.NextRow();
    }
}

// Each member is one flat function with a baseline and an AVX2 build.
template <class T, Layout L, Interp I>
PN_IMAGE_CLONES void PlainMember(const void* src, void* dstRow, std::int32_t srcStep,
                                 std::int32_t dstStep, std::int32_t firstRow, std::int32_t lastRow,
                                 const std::int32_t* spans, const double* matrix, double* buffer,
                                 std::int32_t lastCol, std::int32_t lastSrcRow) {
    // The default SourceBox is never tested because Clip is false; edges carry the image's last
    // column and row to the samplers.
    PerspectiveRows<T, L, I, false>(src, dstRow, srcStep, dstStep, firstRow, lastRow, spans, matrix,
                                    buffer, SourceBox{}, ImageEdges{lastCol, lastSrcRow});
}

template <class T, Layout L, Interp I>
PN_IMAGE_CLONES void ClipMember(const void* src, void* dstRow, std::int32_t srcStep,
                                std::int32_t dstStep, std::int32_t firstRow, std::int32_t lastRow,
                                const std::int32_t* spans, const double* matrix, double* buffer,
                                std::int32_t sx0, std::int32_t sy0, std::int32_t sx1,
                                std::int32_t sy1, std::int32_t lastCol, std::int32_t lastSrcRow) {
    // The box sx0..sx1 by sy0..sy1 is inclusive.
    PerspectiveRows<T, L, I, true>(src, dstRow, srcStep, dstStep, firstRow, lastRow, spans, matrix,
                                   buffer, SourceBox{sx0, sy0, sx1, sy1},
                                   ImageEdges{lastCol, lastSrcRow});
}

template <bool Clip> struct MakeMember {
    template <std::size_t N> static constexpr auto Member() {
        // For example, N = 22 decodes to isFloat true, layout 22 % 18 / 3 = 1 and interpolation
        // column 22 % 3 = 1.
        constexpr PerspectiveMember m = DecodePerspectiveMember(N);
        using T = std::conditional_t<m.isFloat, float, std::uint8_t>;
        if constexpr (Clip)
            return &ClipMember<T, m.layout, m.interp>;
        else
            return &PlainMember<T, m.layout, m.interp>;
    }
};

// Fails the build if the decoding ever sends two indices to the same member.
static_assert(DistinctMembers<kPerspectiveKernelCount>(DecodePerspectiveMember),
              "two table indices name the same member");

constexpr std::array<PerspectiveKernel, kPerspectiveKernelCount> kPlain =
    MakeKernelTable<PerspectiveKernel, kPerspectiveKernelCount, MakeMember<false>>();
constexpr std::array<PerspectiveClipKernel, kPerspectiveKernelCount> kClip =
    MakeKernelTable<PerspectiveClipKernel, kPerspectiveKernelCount, MakeMember<true>>();

} // namespace

void PerspectiveRowPositions(double* buffer, std::int32_t n, double w, double dw, double x,
                             double dx, double y, double dy) {
    for (std::int32_t k = 0; k < n; ++k) {
        // There is one division per pixel, and its reciprocal scales both x and y.
        const double q = 1.0 / w;
        buffer[k] = x * q;
        buffer[n + k] = y * q;
        x += dx;
        y += dy;
        w += dw;
    }
}

// Both tables have static lifetime, so the returned references never dangle.
const std::array<PerspectiveKernel, kPerspectiveKernelCount>& PerspectiveKernelTable() {
    return kPlain;
}

const std::array<PerspectiveClipKernel, kPerspectiveKernelCount>& PerspectiveClipKernelTable() {
    return kClip;
}

} // namespace image_perspective
