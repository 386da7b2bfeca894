// Quadrangle geometry shared by the warps: the footprint check, the affine
// rectangle-to-quadrangle mapping, the bounding box, the polygon clipper,
// the span builder that turns a clipped footprint into one run of
// destination columns per row, the affine coefficients derived from a
// footprint, the clipped source box, the interpolation downgrades and the
// common head of the warp argument checks.
//
// A footprint with a non-finite corner or a coordinate beyond 2^30 is
// refused before anything converts it to integers: such corners overflow the
// cross products and the clipper into infinities and NaNs.
//
// Threads: pure functions, no state; only BuildQuadSpans allocates.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/ImageSamplers.h"
#include "primitives/image/ImageWorkMemory.h"

#include <array>
#include <cstdint>

namespace image_geometry {

struct QuadPoint {
    double x, y;
};

// Corners 0..3; as the image of a rectangle with first pixel (x0, y0) and
// last pixel (x1, y1): (x0, y0), (x1, y0), (x1, y1), (x0, y1).
using Quadrangle = std::array<QuadPoint, 4>;

// X = c0*x + c1*y + c2, Y = c3*x + c4*y + c5.
using AffineCoeffs = std::array<double, 6>;

struct QuadBounds {
    double xMin, yMin, xMax, yMax;
};

// A clipped quadrangle has at most 8 vertices; each side clip needs one more
// place for the closing copy of the first vertex.
struct ClipPolygon {
    std::array<QuadPoint, 9> v;
    std::int32_t count = 0;
};

// Results of QuadCheck besides the orientation (0 or 1).
inline constexpr std::int32_t kQuadDegenerate = -5;
inline constexpr std::int32_t kQuadNotConvex = -4;

// Largest coordinate magnitude a footprint corner may have.
inline constexpr double kFootprintLimit = 1073741824.0;

// -5 degenerate (a zero cross product or a non-finite corner), -4 not convex
// (including NaN cross products), else the orientation: 1 when the corners
// run clockwise on the screen (y downwards), 0 otherwise.
std::int32_t QuadCheck(const Quadrangle& quad);

// True when every corner is finite and within kFootprintLimit.
bool QuadInRange(const Quadrangle& quad);

void AffineRectToQuad(const AffineCoeffs& c, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                      std::int64_t y1, Quadrangle& quad);

// Footprint of the region's first to last pixel centres. -6 for a negative
// origin or an empty region (nothing written); -56 for a degenerate,
// non-convex or out-of-range footprint (quadrangle written).
PrimitiveStatus AffineQuad(ImageRect region, Quadrangle& quad, const AffineCoeffs& c);

QuadBounds QuadBound(const Quadrangle& quad);

// The bound as the bound entries report it: {x min, y min}, {x max, y max}.
void WriteQuadBound(const Quadrangle& quad, double bound[2][2]);

// Clips the polygon in `poly` to the inclusive rectangle; `scratch` is work
// space. The count becomes 0 when nothing is left.
void ClipQuadToRect(ClipPolygon& poly, ClipPolygon& scratch, double xMin, double yMin, double xMax,
                    double yMax);

// Fills `table` (two entries, first and last column, per row from
// ceil(min y)) from a clipped polygon with at least one vertex.
void PolygonRowSpans(const ClipPolygon& poly, std::int32_t orientation, std::int32_t* table);

struct SpanTable {
    image_work::WorkBlock<std::int32_t> columns; // first, last per row
    std::int32_t firstRow = 0;
    std::int32_t lastRow = -1;
};

// Calls fn(row, firstCol, lastCol) for every row of a built table whose span
// is not empty, top to bottom (absolute destination rows and columns).
template <class Fn> void ForEachSpan(const SpanTable& spans, Fn&& fn) {
    const std::int32_t* entry = spans.columns.get();
    for (std::int32_t row = spans.firstRow; row <= spans.lastRow; ++row, entry += 2)
        if (entry[0] <= entry[1]) fn(row, entry[0], entry[1]);
}

enum class SpanResult { Built, Nothing, NoMemory };

// Spans of the quadrangle inside the inclusive destination rectangle.
// Nothing when the quadrangle misses it, covers no whole row or column, or
// lies out of range; NoMemory when the table cannot be allocated.
SpanResult BuildQuadSpans(const Quadrangle& quad, std::int32_t xMin, std::int32_t yMin, std::int32_t xMax,
                          std::int32_t yMax, std::int32_t orientation, SpanTable& spans);

// Affine coefficients between the rectangle with first pixel (x0, y0) and
// last pixel (x1, y1) and corners 0..2 of a quadrangle that passed
// QuadCheck. inverse: quadrangle to rectangle, else rectangle to quadrangle.
// `orientation` becomes 1 when the cross product at corner 1 is positive.
void AffineCoeffFromQuad(double x0, double y0, double x1, double y1, const Quadrangle& quad,
                         AffineCoeffs& c, std::int32_t& orientation, bool inverse);

// The source region clipped to the image, as inclusive bounds; the caller
// has checked that the origin lies inside the image.
image_sampling::SourceBox ClipSourceRegion(ImageSize srcSize, ImageRect srcRoi);

// The interpolation (1, 2 or 4) a kernel runs for the whole source image:
// cubic under 4 pixels wide or high turns linear; with `thinRunsNearest`, a
// source 1 pixel wide or high runs nearest.
std::int32_t DowngradeInterpolation(std::int32_t interpolation, ImageSize srcSize, bool thinRunsNearest);

// Arguments common to every warp. Planar layouts (3 and 5) pass arrays of
// plane pointers as src and dst.
struct WarpArgs {
    const void* src;
    ImageSize srcSize;
    std::int32_t srcStep;
    ImageRect srcRoi;
    void* dst;
    std::int32_t dstStep;
    ImageRect dstRoi;
    std::int32_t typeLayout;
    std::int32_t interpolation;
};

// The shared head of the warp checks, first failure wins: src or dst null
// -8; a size, region size or origin out of range -6; a step below 1 -14;
// interpolation (smoothing flag cleared) not 1, 2 or 4 -22; a null plane
// pointer -8.
PrimitiveStatus CheckWarpHead(const WarpArgs& a);

} // namespace image_geometry
