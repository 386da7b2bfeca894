/*
 * Shear adds no geometry of its own: it packs the shear into affine coefficients and reuses the
 * shared affine footprint, both for the sheared quadrangle and for the bounding-box built-in.
 */
#include "primitives/image/geometry/ImageShear.h"

namespace image_shear {

image_geometry::AffineCoeffs ShearMatrix(double xShear, double yShear, double xShift, double yShift) {
    // In coefficient order x' = c0*x + c1*y + c2 and y' = c3*x + c4*y + c5, so the determinant is
    // 1 - xShear*yShear; with xShear 2 and yShear 0.5 it is zero.
    return {1.0, xShear, xShift, yShear, 1.0, yShift};
}

PrimitiveStatus ShearQuad(ImageRect region, image_geometry::Quadrangle& quad, double xShear, double yShear,
                          double xShift, double yShift) {
    return image_geometry::AffineQuad(region, quad, ShearMatrix(xShear, yShear, xShift, yShift));
}

} // namespace image_shear

namespace builtin {

PrimitiveStatus ippiGetShearBound(ImageRect srcRoi, double bound[2][2], double xShear, double yShear,
                                  double xShift, double yShift) {
    if (!bound) return StatusNullPointer;
    image_geometry::Quadrangle quad;
    const PrimitiveStatus status = image_shear::ShearQuad(srcRoi, quad, xShear, yShear, xShift, yShift);
    // A collapsed footprint still has a box, so -56 writes it too; -6 leaves the quadrangle
    // unfilled, so nothing is written then.
    if (status == StatusOk || status == StatusBadQuadrangle) image_geometry::WriteQuadBound(quad, bound);
    return status;
}

} // namespace builtin
