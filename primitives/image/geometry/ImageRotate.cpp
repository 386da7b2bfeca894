/*
 * Rotates images by an angle in degrees, followed by a shift. Angles are reduced to [0, 360).
 * Exact quarter turns with whole shifts go to RotateRightAngle, and every other case goes to the
 * affine warp with the rotation matrix. The builtin entry points compute the shift that keeps a
 * chosen centre fixed and the bounding box of a rotated region, both in the matrix form {c, s,
 * xShift, -s, c, yShift}.
 */
#include "primitives/image/geometry/ImageRotate.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/geometry/ImageRotateRightAngle.h"
#include "primitives/image/geometry/ImageWarpAffine.h"

#include <cfenv>
#include <cmath>
#include <numbers>

namespace image_rotate {

// e.g. -90: trunc(-0.25) is 0, so r = -90, returned as 270; 450 gives 90.
double ReduceAngle(double angle) {
    const double r = angle - 360.0 * std::trunc(angle / 360.0);
    return r < 0.0 ? r + 360.0 : r;
}

image_geometry::AffineCoeffs RotationMatrix(double reduced, double xShift, double yShift) {
    double c = 0.0, s = 0.0;
    // Quarter turns use exact 0 and ±1, so no rounding residue enters the matrix.
    if (reduced == 90.0)
        s = 1.0;
    else if (reduced == 180.0)
        c = -1.0;
    else if (reduced == 270.0)
        s = -1.0;
    else {
        c = BridgeCosDegrees(reduced);
        s = BridgeSinDegrees(reduced);
    }
    return {c, s, xShift, -s, c, yShift};
}

PrimitiveStatus RotateQuad(ImageRect r, image_geometry::Quadrangle& quad, double angle, double xShift,
                           double yShift) {
    // Unlike AffineQuad, the quadrangle is not run through QuadCheck or QuadInRange.
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1) return StatusBadSize;
    image_geometry::AffineRectToQuad(RotationMatrix(ReduceAngle(angle), xShift, yShift), r.x, r.y,
                                     std::int64_t{r.x} + r.width - 1, std::int64_t{r.y} + r.height - 1, quad);
    return StatusOk;
}

namespace {

// A whole shift inside the 32-bit range; NaN and infinities are not whole.
bool WholeShift(double shift) {
    // The range test comes first; NaN fails every comparison.
    return shift >= -2147483648.0 && shift <= 2147483647.0 && std::floor(shift) == shift;
}

} // namespace

PrimitiveStatus RotateImpl(const image_geometry::WarpArgs& a, double angle, double xShift, double yShift) {
    const double r = ReduceAngle(angle);
    const int quarterTurns = r == 90.0 ? 1 : (r == 180.0 ? 2 : (r == 270.0 ? 3 : 0));
    // RotateRightAngle is used only for whole shifts.
    if (quarterTurns != 0 && WholeShift(xShift) && WholeShift(yShift))
        return RotateRightAngle(a, quarterTurns, xShift, yShift);
    return image_warp::WarpAffineImpl(a, RotationMatrix(r, xShift, yShift));
}

void ResetFloatingPoint() {
    std::fesetround(FE_TONEAREST);
    // Restores round-to-nearest and turns off floating-point traps for all exceptions.
    fedisableexcept(FE_ALL_EXCEPT);
}

} // namespace image_rotate

namespace builtin {

PrimitiveStatus ippiGetRotateShift(double xCenter, double yCenter, double angle, double* pxShift,
                                   double* pyShift) {
    if (!pxShift || !pyShift) return StatusNullPointer;
    double r = angle - 360.0 * std::trunc(angle * (1.0 / 360.0));
    if (r < 0.0) r += 360.0;
    double xs, ys;
    if (r == 0.0) {
        xs = ys = 0.0;
    } else if (r == 90.0) {
        // Chosen so the centre maps to itself under X = c x + s y + xs, Y = -s x + c y + ys; e.g.
        // 90 degrees about (10, 4) gives xs = 6 and ys = 14, and (10, 4) goes to (4 + 6, -10 + 14)
        // = (10, 4).
        xs = xCenter - yCenter;
        ys = yCenter + xCenter;
    } else if (r == 180.0) {
        xs = 2.0 * xCenter;
        ys = 2.0 * yCenter;
    } else if (r == 270.0) {
        xs = xCenter + yCenter;
        ys = yCenter - xCenter;
    } else {
        const double a = r * (1.0 / 180.0) * std::numbers::pi;
        const double c = std::cos(a), s = std::sin(a);
        xs = xCenter - c * xCenter - s * yCenter;
        ys = yCenter + s * xCenter - c * yCenter;
    }
    *pxShift = xs;
    *pyShift = ys;
    return StatusOk;
}

PrimitiveStatus ippiGetRotateBound(ImageRect srcRoi, double bound[2][2], double angle, double xShift,
                                   double yShift) {
    if (!bound) return StatusNullPointer;
    image_geometry::Quadrangle quad;
    const PrimitiveStatus status = image_rotate::RotateQuad(srcRoi, quad, angle, xShift, yShift);
    // bound is written only when the region is valid.
    if (status == StatusOk) image_geometry::WriteQuadBound(quad, bound);
    return status;
}

} // namespace builtin
