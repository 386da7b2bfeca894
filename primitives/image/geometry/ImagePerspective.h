// Perspective transform: the 3x3 matrix that maps a rectangle's first and
// last pixel centres onto a quadrangle, the footprint of a region under a
// matrix, and the two built-ins that solve for the matrix and report the
// footprint's bounding box.
//
// A matrix c maps (x, y) to (X / w, Y / w) with X = c00*x + c01*y + c02,
// Y = c10*x + c11*y + c12, w = c20*x + c21*y + c22; it is not normalised (c22
// need not be 1).
//
// Threads: pure functions, no state, no heap.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"

#include <array>
#include <cstdint>

namespace image_perspective {

// c00, c01, c02, c10, c11, c12, c20, c21, c22.
using PerspectiveCoeffs = std::array<double, 9>;

// The nine doubles of a 3x3 matrix, row by row.
PerspectiveCoeffs CoeffsFrom(const double* nine);

// The matrix that maps (x0, y0), (x1, y0), (x1, y1), (x0, y1) onto corners 0
// to 3; needs x1 > x0, y1 > y0 and a quadrangle that passed QuadCheck.
void PerspectiveCoeffSolve(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                           const image_geometry::Quadrangle& quad, PerspectiveCoeffs& c);

// Corners T(x0, y0), T(x1, y0), T(x1, y1), T(x0, y1), each divided by its
// own w; no checks (a zero w gives infinite or undefined corners).
void PerspectiveRectToQuad(const PerspectiveCoeffs& c, std::int64_t x0, std::int64_t y0,
                           std::int64_t x1, std::int64_t y1, image_geometry::Quadrangle& quad);

// Footprint of the region's first to last pixel centres: -6 for a negative
// origin or an empty region (nothing written); -56 for a degenerate,
// non-convex or out-of-range footprint (quadrangle written); else 0.
PrimitiveStatus PerspectiveQuad(ImageRect region, image_geometry::Quadrangle& quad,
                                const PerspectiveCoeffs& c);

// The adjugate (determinant times the inverse): as a transform, the inverse.
PerspectiveCoeffs Adjugate(const PerspectiveCoeffs& c);

} // namespace image_perspective

namespace builtin {

// The matrix mapping the region's first and last pixel centres onto `quad`.
// Checks in order: a null quad or coeffs -8; a negative origin or an empty
// region -6; a degenerate or non-convex quad -58; a region narrower or lower
// than 2 pixels -57. Nothing is written on a failure.
PrimitiveStatus ippiGetPerspectiveTransform(ImageRect srcRoi, const double quad[4][2],
                                            double coeffs[3][3]);

// {x min, y min}, {x max, y max} of the region's footprint under coeffs. A
// null pointer -8 and -6 leave the bound unwritten; -56 (a collapsed or
// non-convex footprint) still writes it.
PrimitiveStatus ippiGetPerspectiveBound(ImageRect srcRoi, double bound[2][2],
                                        const double coeffs[3][3]);

} // namespace builtin
