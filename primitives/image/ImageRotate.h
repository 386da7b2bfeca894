// Rotation geometry: the reduction of an angle to [0, 360), the rotation
// matrix (exact at 90, 180 and 270 degrees), the footprint of a rotated
// region, and the built-ins that give the shifts turning about a centre and
// the bounding box of a rotated region. A positive angle turns the image
// counter-clockwise on the screen: (x, y) goes to
// (c*x + s*y + xShift, -s*x + c*y + yShift).
//
// Threads: pure functions, no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/ImageQuadGeometry.h"

#include <cstdint>

namespace image_rotate {

// The angle less whole turns, in [0, 360).
double ReduceAngle(double angle);

// The rotation by a reduced angle with the shifts as affine coefficients.
image_geometry::AffineCoeffs RotationMatrix(double reduced, double xShift, double yShift);

// Footprint of the region's first to last pixel centres; -6 for a negative
// origin or an empty region (nothing written). No convexity test.
PrimitiveStatus RotateQuad(ImageRect region, image_geometry::Quadrangle& quad, double angle, double xShift,
                           double yShift);

} // namespace image_rotate

namespace builtin {

// The shifts with which the rotation maps (xCenter, yCenter) onto itself;
// -8 for a null output, nothing written.
PrimitiveStatus ippiGetRotateShift(double xCenter, double yCenter, double angle, double* pxShift,
                                   double* pyShift);

// {x min, y min}, {x max, y max} of the rotated region's footprint; a null
// bound -8, -6 for a negative origin or an empty region, both leaving the
// bound unwritten.
PrimitiveStatus ippiGetRotateBound(ImageRect srcRoi, double bound[2][2], double angle, double xShift,
                                   double yShift);

} // namespace builtin
