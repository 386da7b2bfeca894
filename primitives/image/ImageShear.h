// Shear geometry: the shear matrix (x grows with y by xShear, y with x by
// yShear, then both shift), the footprint of a sheared region and the
// built-in that reports its bounding box.
//
// Threads: pure functions, no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/ImageQuadGeometry.h"

namespace image_shear {

image_geometry::AffineCoeffs ShearMatrix(double xShear, double yShear, double xShift, double yShift);

// Footprint of the region's first to last pixel centres: -6 for a negative
// origin or an empty region (nothing written), -56 for a degenerate,
// non-convex or out-of-range footprint (quadrangle written).
PrimitiveStatus ShearQuad(ImageRect region, image_geometry::Quadrangle& quad, double xShear, double yShear,
                          double xShift, double yShift);

} // namespace image_shear

namespace builtin {

// {x min, y min}, {x max, y max} of the sheared region's footprint. The
// bound is written with StatusOk and also with -56 (the bound of a collapsed
// footprint); a null bound -8 and -6 leave it unwritten.
PrimitiveStatus ippiGetShearBound(ImageRect srcRoi, double bound[2][2], double xShear, double yShear,
                                  double xShift, double yShift);

} // namespace builtin
