// The bilinear transform X = c0*x*y + c1*x + c2*y + c3, Y = c4*x*y + c5*x +
// c6*y + c7: the rectangle-to-quadrangle mapping, the solver that turns a
// rectangle and a quadrangle into the eight coefficients or into the inverse
// record of the forward warp, the row inversion the forward kernels call,
// and the transform and bound built-ins.
//
// The inverse record reduces the inverse of T to three linear forms P, Q, R
// per destination pixel; which of four forms applies depends on whether the
// footprint's top and bottom edges (S) and left and right edges (T) are
// parallel. Parallel is judged on the map's coefficients and relative to
// the edges' lengths, so an affine or nearly affine map is never taken for
// a curved one by the rounding noise of its corners.
//
// Threads: pure functions, no state, no heap.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"

#include <array>
#include <cstdint>

namespace image_bilinear {

// c0 .. c7, two rows of four.
using BilinearCoeffs = std::array<double, 8>;

BilinearCoeffs CoeffsFromRows(const double rows[2][4]);

// Corners T(x0, y0), T(x1, y0), T(x1, y1), T(x0, y1). No checks.
void BilinearRectToQuad(const BilinearCoeffs& c, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                        std::int64_t y1, image_geometry::Quadrangle& quad);

// Footprint of the region's first to last pixel centres: -6 for a negative
// origin or an empty region (nothing written); -56 for a degenerate,
// non-convex or out-of-range footprint (quadrangle written).
PrimitiveStatus BilinearQuad(ImageRect region, image_geometry::Quadrangle& quad, const BilinearCoeffs& c);

// b0 .. b10 with the inverse form (0 to 3) and the root flag.
struct BilinearInverse {
    std::array<double, 11> b{};
    std::int32_t form = 3;
    std::int32_t rootFlag = 0;
};

// Relative size below which the sine of the angle between two opposite
// footprint edges counts as zero: the edges are then taken as parallel.
inline constexpr double kParallelSine = 1e-14;
// Largest displacement, in destination pixels, by which the bilinear term
// of a map may move a footprint point for the map to be inverted as affine.
inline constexpr double kAffineBend = 1e-7;

// Mode 1 (inverse == nullptr): the coefficients that map the rectangle with
// first pixel (x0, y0) and last pixel (x1, y1) onto the quadrangle's
// corners. Mode 0 (coeffs == nullptr): the inverse record of the map whose
// footprint the quadrangle is; `forward`, when given, is that map, and the
// parallel tests are made on it. Returns the orientation (the cross product
// at corner 3 positive: 1, else 0).
std::int32_t BilinearCoeffSolve(double x0, double y0, double x1, double y1,
                                const image_geometry::Quadrangle& quad, BilinearCoeffs* coeffs,
                                BilinearInverse* inverse, const BilinearCoeffs* forward = nullptr);

// Source positions of n consecutive destination pixels of one row: x to
// out[k], y to out[n + k], P, Q and R evaluated at the first pixel and
// advanced by dP, dQ, dR. Writes nothing for n < 1 or an unknown form.
void BilinearRowInverse(double* out, std::int32_t n, double q, double dq, double p, double dp, double r,
                        double dr, double b3, double b10, std::int32_t form, std::int32_t rootFlag);

} // namespace image_bilinear

namespace builtin {

// Coefficients mapping the region's first to last pixel centres onto quad:
// -6 bad region, -58 degenerate or non-convex quad, -57 a region narrower
// or lower than 2 pixels; a null argument -8. Nothing written on failure.
PrimitiveStatus ippiGetBilinearTransform(ImageRect srcRoi, const double quad[4][2], double coeffs[2][4]);

// {x min, y min}, {x max, y max} of the region's footprint under coeffs;
// written with StatusOk and with -56 (a degenerate or non-convex
// footprint); -6 and a null argument (-8) leave it unwritten.
PrimitiveStatus ippiGetBilinearBound(ImageRect srcRoi, double bound[2][2], const double coeffs[2][4]);

} // namespace builtin
