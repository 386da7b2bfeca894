/*
 * Checks and maps warp footprints and turns them into per-row column spans of the destination. A
 * footprint quadrangle is checked by QuadCheck and QuadInRange. BuildQuadSpans then copies it into
 * a ClipPolygon and clips it against the destination rectangle with four Sutherland-Hodgman passes
 * that alternate between the polygon and a scratch polygon. PolygonRowSpans walks the result to
 * fill one first/last column pair per row. AffineCoeffFromQuad derives the affine matrix between a
 * rectangle and a footprint, and the remaining helpers clip the source box, lower the
 * interpolation for small sources and check the arguments every warp shares.
 */
#include "primitives/image/geometry/ImageQuadGeometry.h"

#include <algorithm>
#include <cmath>

namespace image_geometry {

namespace {

// Z component of (b - a) x (c - b): positive when the turn at b is clockwise on a y-down screen,
// e.g. a=(0,0), b=(1,0), c=(1,1) gives 1*1 - 0*0 = 1.
double Cross(QuadPoint a, QuadPoint b, QuadPoint c) {
    // Edges a->b and b->c at corner b.
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

struct Extremes {
    double xMin, yMin, xMax, yMax;
};

// Bounding box of the first count vertices; needs count >= 1, since vertex 0 seeds all four
// values.
Extremes PolygonExtremes(const ClipPolygon& p) {
    Extremes e{p.v[0].x, p.v[0].y, p.v[0].x, p.v[0].y};
    for (std::int32_t i = 1; i < p.count; ++i) {
        e.xMin = std::min(e.xMin, p.v[i].x);
        e.xMax = std::max(e.xMax, p.v[i].x);
        e.yMin = std::min(e.yMin, p.v[i].y);
        e.yMax = std::max(e.yMax, p.v[i].y);
    }
    return e;
}

// One Sutherland-Hodgman pass. `kept(p)` is positive on the kept side, zero
// on the line and negative beyond it; `cut(a, e)` is the crossing point.
template <class Kept, class Cut>
void ClipSide(ClipPolygon& in, ClipPolygon& out, bool passThrough, Kept kept, Cut cut) {
    const std::int32_t n = in.count;
    // The caller passes true when the bounding box already lies on the kept side, so the pass is a
    // plain copy into out.
    if (passThrough) {
        std::copy_n(in.v.begin(), n, out.v.begin());
        out.count = n;
        return;
    }
    // Vertex 0 is repeated at index n to close the ring, which is why ClipPolygon has one spare
    // slot.
    in.v[static_cast<std::size_t>(n)] = in.v[0];
    std::int32_t m = 0;
    for (std::int32_t j = 1; j <= n; ++j) {
        const QuadPoint a = in.v[static_cast<std::size_t>(j - 1)];
        const QuadPoint e = in.v[static_cast<std::size_t>(j)];
        const double ka = kept(a), ke = kept(e);
        // Leaving the kept side: only the crossing point is emitted.
        if (ka > 0.0 && ke < 0.0) {
            out.v[static_cast<std::size_t>(m++)] = cut(a, e);
        } else if (ka < 0.0 && ke > 0.0) {
            out.v[static_cast<std::size_t>(m++)] = cut(a, e);
            out.v[static_cast<std::size_t>(m++)] = e;
        } else if (ke >= 0.0) {
            out.v[static_cast<std::size_t>(m++)] = e;
        }
    }
    out.count = m;
}

// ceil and floor that take a position within 1e-14 of a whole column as
// that column.
std::int32_t CeilSnap(double x) {
    double c = std::ceil(x);
    // e.g. x = 3.000000000000001: ceil gives 4, x + 1 - 4 is about 1e-15, so the result is 3.
    if (x + 1.0 - c < 1e-14) c -= 1.0;
    return static_cast<std::int32_t>(c);
}

std::int32_t FloorSnap(double x) {
    double f = std::floor(x);
    // e.g. x = 2.999999999999999: floor gives 2, 3 - x is about 1e-15, so the result is 3.
    if (f + 1.0 - x < 1e-14) f += 1.0;
    return static_cast<std::int32_t>(f);
}

// The current edge of one chain walking from the top vertex.
struct EdgeChain {
    // Index of the vertex the current edge runs to; xs, ys is the edge's start and slope is dx/dy,
    // so X(y) is the edge's x at row y.
    std::int32_t end;
    double xs = 0, ys = 0, slope = 0;
    double X(double y) const { return xs + (y - ys) * slope; }
};

} // namespace

// Cross products at corners 3, 0, 1 and 2. The first fixes the orientation and the other three
// must share its sign, so a concave or self-crossing quadrangle gives -4. E.g.
// (0,0),(1,0),(1,1),(0,1) gives 1 at every corner, so orientation 1.
std::int32_t QuadCheck(const Quadrangle& q) {
    for (const QuadPoint& p : q)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return kQuadDegenerate;
    const std::array<double, 4> cross{Cross(q[2], q[3], q[0]), Cross(q[3], q[0], q[1]),
                                      Cross(q[0], q[1], q[2]), Cross(q[1], q[2], q[3])};
    for (double c : cross)
        if (c == 0.0) return kQuadDegenerate;
    const std::int32_t orientation = cross[0] > 0.0 ? 1 : 0;
    // Written so that a NaN product fails both tests.
    for (double c : cross)
        if (orientation == 1 ? !(c > 0.0) : !(c < 0.0)) return kQuadNotConvex;
    return orientation;
}

// Written as !(<=) so NaN coordinates fail too.
bool QuadInRange(const Quadrangle& q) {
    for (const QuadPoint& p : q)
        if (!(std::fabs(p.x) <= kFootprintLimit) || !(std::fabs(p.y) <= kFootprintLimit)) return false;
    return true;
}

void AffineRectToQuad(const AffineCoeffs& c, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                      std::int64_t y1, Quadrangle& quad) {
    const auto map = [&c](std::int64_t x, std::int64_t y) {
        const double dx = static_cast<double>(x), dy = static_cast<double>(y);
        return QuadPoint{c[0] * dx + c[1] * dy + c[2], c[3] * dx + c[4] * dy + c[5]};
    };
    quad = {map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)};
}

PrimitiveStatus AffineQuad(ImageRect r, Quadrangle& quad, const AffineCoeffs& c) {
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1) return StatusBadSize;
    // The last pixel is computed in 64 bits because x + width - 1 can exceed the 32-bit range;
    // e.g. region (2,3) of 4x5 maps pixels (2,3) to (5,7).
    AffineRectToQuad(c, r.x, r.y, std::int64_t{r.x} + r.width - 1, std::int64_t{r.y} + r.height - 1, quad);
    if (QuadCheck(quad) < 0 || !QuadInRange(quad)) return StatusBadQuadrangle;
    return StatusOk;
}

QuadBounds QuadBound(const Quadrangle& q) {
    QuadBounds b{q[0].x, q[0].y, q[0].x, q[0].y};
    for (const QuadPoint& p : q) {
        b.xMin = std::min(b.xMin, p.x);
        b.yMin = std::min(b.yMin, p.y);
        b.xMax = std::max(b.xMax, p.x);
        b.yMax = std::max(b.yMax, p.y);
    }
    return b;
}

void WriteQuadBound(const Quadrangle& quad, double bound[2][2]) {
    const QuadBounds b = QuadBound(quad);
    bound[0][0] = b.xMin;
    bound[0][1] = b.yMin;
    bound[1][0] = b.xMax;
    bound[1][1] = b.yMax;
}

void ClipQuadToRect(ClipPolygon& poly, ClipPolygon& scratch, double xMin, double yMin, double xMax,
                    double yMax) {
    const Extremes e = PolygonExtremes(poly);
    // Disjoint bounding boxes: nothing survives. The tests are strict, so a box touching the
    // rectangle's edge still counts as overlapping.
    if (yMin > e.yMax || e.yMin > yMax || xMin > e.xMax || e.xMin > xMax) {
        poly.count = 0;
        return;
    }
    // Already inside: left untouched, skipping all four passes.
    if (e.yMax <= yMax && yMin <= e.yMin && e.xMax <= xMax && xMin <= e.xMin) return;

    // The passes go poly -> scratch -> poly -> scratch -> poly, so the result ends in poly. Each
    // cut point is placed exactly on its clip line.
    ClipSide(poly, scratch, e.yMin >= yMin, [yMin](QuadPoint p) { return p.y - yMin; },
             [yMin](QuadPoint a, QuadPoint b) {
                 // The divisor is never zero: a cut happens only when the endpoints lie strictly
                 // on opposite sides of the line.
                 return QuadPoint{a.x + (b.x - a.x) * (yMin - a.y) / (b.y - a.y), yMin};
             });
    ClipSide(scratch, poly, e.yMax <= yMax, [yMax](QuadPoint p) { return yMax - p.y; },
             [yMax](QuadPoint a, QuadPoint b) {
                 return QuadPoint{a.x + (b.x - a.x) * (yMax - a.y) / (b.y - a.y), yMax};
             });
    ClipSide(poly, scratch, e.xMin >= xMin, [xMin](QuadPoint p) { return p.x - xMin; },
             [xMin](QuadPoint a, QuadPoint b) {
                 return QuadPoint{xMin, a.y + (b.y - a.y) * (xMin - a.x) / (b.x - a.x)};
             });
    ClipSide(scratch, poly, e.xMax <= xMax, [xMax](QuadPoint p) { return xMax - p.x; },
             [xMax](QuadPoint a, QuadPoint b) {
                 return QuadPoint{xMax, a.y + (b.y - a.y) * (xMax - a.x) / (b.x - a.x)};
             });

    // Drop exact repeats of the previous vertex (the last is not compared
    // with the first).
    std::int32_t i = 1;
    // Consecutive identical vertices are removed by shifting the tail down one place, e.g. {A, A,
    // B} becomes {A, B}. i stays put after a removal, so runs of three collapse too.
    while (i < poly.count) {
        const QuadPoint a = poly.v[static_cast<std::size_t>(i - 1)], b = poly.v[static_cast<std::size_t>(i)];
        if (a.x == b.x && a.y == b.y) {
            std::copy(poly.v.begin() + i + 1, poly.v.begin() + poly.count, poly.v.begin() + i);
            --poly.count;
        } else {
            ++i;
        }
    }
}

// Walks two chains of edges from the topmost vertex, one backwards and one forwards through the
// vertex order. Rows are filled band by band, each band ending where the higher of the two chain
// ends lies.
void PolygonRowSpans(const ClipPolygon& p, std::int32_t orientation, std::int32_t* table) {
    const std::int32_t n = p.count;
    const auto at = [&p](std::int32_t i) { return p.v[static_cast<std::size_t>(i)]; };
    std::int32_t top = 0;
    for (std::int32_t i = 1; i < n; ++i)
        if (at(i).y < at(top).y) top = i;
    // The table's origin: the entry for row y sits at 2 * (y - r0), matching BuildQuadSpans's
    // first row, ceil(min y).
    const std::int32_t r0 = static_cast<std::int32_t>(std::ceil(at(top).y));
    if (n == 1) {
        // A single vertex gives one entry with both columns at floor(x).
        table[0] = table[1] = static_cast<std::int32_t>(std::floor(at(0).x));
        return;
    }
    // Kept only when no band writes the first row (a polygon flat on one row).
    table[0] = static_cast<std::int32_t>(std::ceil(std::min(at(0).x, at(1).x)));
    table[1] = static_cast<std::int32_t>(std::floor(std::max(at(0).x, at(1).x)));

    // Both chains start at the top vertex; their end ys are then equal, so both advance in the
    // first round.
    EdgeChain back{top}, fwd{top};
    // Moves a chain to its next edge with a y difference, or reports that it
    // ran into the other chain's end while skipping flat edges.
    const auto advance = [&](EdgeChain& chain, const EdgeChain& other, std::int32_t step) {
        for (;;) {
            const std::int32_t start = chain.end;
            const std::int32_t next = (start + step + n) % n;
            chain.end = next;
            const double dy = at(next).y - at(start).y;
            if (dy != 0.0) {
                chain.xs = at(start).x;
                chain.ys = at(start).y;
                chain.slope = (at(next).x - at(start).x) / dy;
                return true;
            }
            // Only flat edges lie between here and the other chain's end, so no rows remain to
            // fill.
            if (next == other.end) return false;
        }
    };

    std::int32_t row = r0;
    for (;;) {
        const double backEndY = at(back.end).y;
        // The chain whose end is higher (smaller y) advances, and on a tie both do, so no band
        // runs past a vertex.
        if (at(fwd.end).y >= backEndY && !advance(back, fwd, -1)) return;
        if (at(fwd.end).y <= backEndY && !advance(fwd, back, +1)) return;
        const std::int32_t bandEnd =
            static_cast<std::int32_t>(std::floor(std::min(at(back.end).y, at(fwd.end).y)));
        for (std::int32_t y = row; y <= bandEnd; ++y) {
            const double xb = back.X(y), xf = fwd.X(y);
            std::int32_t* entry = table + 2 * static_cast<std::ptrdiff_t>(y - r0);
            // With orientation 1 the forward chain runs down the right side, so the back chain
            // gives the first column; orientation 0 swaps them. Ceil and floor keep only columns
            // whose centres lie inside.
            entry[0] = orientation == 1 ? CeilSnap(xb) : CeilSnap(xf);
            entry[1] = orientation == 1 ? FloorSnap(xf) : FloorSnap(xb);
        }
        // max keeps row from moving back when a band ends above the rows already filled.
        row = std::max(row, bandEnd + 1);
        // The chains met at the bottom vertex.
        if (back.end == fwd.end) return;
    }
}

SpanResult BuildQuadSpans(const Quadrangle& quad, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                          std::int32_t yMax, std::int32_t orientation, SpanTable& spans) {
    // Checked first so no corner large enough to overflow the clipper or the int32 conversions
    // reaches them.
    if (!QuadInRange(quad)) return SpanResult::Nothing;
    ClipPolygon poly, scratch;
    std::copy(quad.begin(), quad.end(), poly.v.begin());
    poly.count = 4;
    ClipQuadToRect(poly, scratch, xMin, yMin, xMax, yMax);
    if (poly.count == 0) return SpanResult::Nothing;
    const Extremes e = PolygonExtremes(poly);
    // The clipped polygon lies inside the rectangle, so these conversions
    // stay in range.
    const std::int32_t first = static_cast<std::int32_t>(std::ceil(e.yMin));
    const std::int32_t last = static_cast<std::int32_t>(std::floor(e.yMax));
    // firstRow and lastRow are set even when the result below is Nothing.
    spans.firstRow = first;
    spans.lastRow = last;
    const std::int64_t rows = std::int64_t{last} - first + 1;
    // e.g. a sliver from y 2.2 to 2.8 gives first 3 and last 2, so rows is 0 and nothing is built;
    // a sliver between two columns fails the same way.
    if (rows <= 0 || std::floor(e.xMax) < std::ceil(e.xMin)) return SpanResult::Nothing;
    // Two int32 per row: the first and last column.
    spans.columns = image_work::WorkBlock<std::int32_t>(2 * rows);
    if (!spans.columns) return SpanResult::NoMemory;
    PolygonRowSpans(poly, orientation, spans.columns.get());
    return SpanResult::Built;
}

// Only corners 0, 1 and 2 are used: edge 0->1 is the image of the rectangle's x direction and edge
// 1->2 of its y direction. d is their cross product, the determinant of that 2x2 matrix.
void AffineCoeffFromQuad(double x0, double y0, double x1, double y1, const Quadrangle& q, AffineCoeffs& c,
                         std::int32_t& orientation, bool inverse) {
    const double dx1 = q[1].x - q[0].x, dy1 = q[1].y - q[0].y;
    const double dx2 = q[2].x - q[1].x, dy2 = q[2].y - q[1].y;
    const double d = dx1 * dy2 - dx2 * dy1;
    if (inverse) {
        // Inverse: the rows of [dy2 -dx2; -dy1 dx1] / d are scaled by the rectangle's x and y
        // spans, and the offsets send corner 0 to (x0, y0).
        const double r = 1.0 / d;
        const double sx = (x1 - x0) * r, sy = (y1 - y0) * r;
        c[0] = dy2 * sx;
        c[1] = -dx2 * sx;
        c[2] = x0 - q[0].y * c[1] - q[0].x * c[0];
        c[3] = -dy1 * sy;
        c[4] = dx1 * sy;
        c[5] = y0 - q[0].x * c[3] - q[0].y * c[4];
        // r has the sign of d, so both branches report the same orientation.
        orientation = r > 0.0 ? 1 : 0;
    } else {
        // e.g. rectangle (0,0)-(10,20) onto (0,0),(20,0),(20,40): dx1 = 20 and dy2 = 40, so c0 =
        // 2, c4 = 2 and c1 = c3 = 0.
        const double ux = 1.0 / (x1 - x0), uy = 1.0 / (y1 - y0);
        c[0] = dx1 * ux;
        c[1] = dx2 * uy;
        c[2] = q[0].x - c[1] * y0 - c[0] * x0;
        c[3] = dy1 * ux;
        c[4] = dy2 * uy;
        c[5] = q[0].y - c[3] * x0 - c[4] * y0;
        orientation = d > 0.0 ? 1 : 0;
    }
}

image_sampling::SourceBox ClipSourceRegion(ImageSize srcSize, ImageRect srcRoi) {
    // The origin lies inside the image, so these differences cannot overflow.
    return {srcRoi.x, srcRoi.y, srcRoi.x + std::min(srcSize.width - srcRoi.x, srcRoi.width) - 1,
            srcRoi.y + std::min(srcSize.height - srcRoi.y, srcRoi.height) - 1};
}

std::int32_t DowngradeInterpolation(std::int32_t interpolation, ImageSize srcSize, bool thinRunsNearest) {
    // Checked first, so a 1-pixel-high cubic source with the flag set runs nearest, not linear.
    if (thinRunsNearest && (srcSize.width == 1 || srcSize.height == 1)) return 1;
    if (interpolation == 4 && (srcSize.width < 4 || srcSize.height < 4)) return 2;
    return interpolation;
}

PrimitiveStatus CheckWarpHead(const WarpArgs& a) {
    if (!a.src || !a.dst) return StatusNullPointer;
    if (a.srcSize.width <= 0 || a.srcSize.height <= 0 || a.srcRoi.x < 0 || a.srcRoi.y < 0 ||
        a.srcRoi.width <= 0 || a.srcRoi.height <= 0 || a.dstRoi.x < 0 || a.dstRoi.y < 0 ||
        a.dstRoi.width <= 0 || a.dstRoi.height <= 0)
        return StatusBadSize;
    if (a.srcStep <= 0 || a.dstStep <= 0) return StatusBadStep;
    // Clears bit 31 before comparing.
    const std::int32_t interp = a.interpolation & 0x7fffffff;
    if (interp != 1 && interp != 2 && interp != 4) return StatusBadInterpolation;
    // The low 3 bits hold the channel layout. Layouts 3 and 5 are planar, with 3 and 4 plane
    // pointers that must all be non-null.
    const std::int32_t layout = a.typeLayout & 7;
    if (layout == 3 || layout == 5) {
        const int planes = layout == 5 ? 4 : 3;
        const auto* src = static_cast<const void* const*>(a.src);
        const auto* dst = static_cast<void* const*>(a.dst);
        for (int i = 0; i < planes; ++i)
            if (!src[i] || !dst[i]) return StatusNullPointer;
    }
    return StatusOk;
}

} // namespace image_geometry
