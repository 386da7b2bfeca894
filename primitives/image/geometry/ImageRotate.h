// Rotation: the reduction of an angle to [0, 360), the rotation matrix
// (exact at 90, 180 and 270 degrees), the footprint of a rotated region, the
// built-ins that give the shifts turning about a centre and the bounding box
// of a rotated region, and the rotate entries on 8-bit C1, C3 and C4
// images. A positive angle turns the image counter-clockwise on the screen:
// (x, y) goes to (c*x + s*y + xShift, -s*x + c*y + yShift).
//
// The rotate entries set round-to-nearest with every floating-point
// exception masked on the calling thread, then run RotateImpl: a turn of
// exactly 90, 180 or 270 degrees with whole shifts is an exact copy (the
// right-angle path; it looks at no interpolation and reports a miss as +29);
// every other rotation runs through the affine warp engine with its checks
// and statuses. A shift counts as whole only inside the 32-bit range, so
// larger shifts take the general path, whose footprint test refuses them.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/ImageEntry.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"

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

// The body of the rotate entries for a.typeLayout's element type and layout.
PrimitiveStatus RotateImpl(const image_geometry::WarpArgs& a, double angle, double xShift, double yShift);

// Round to nearest, every floating-point exception masked (calling thread).
void ResetFloatingPoint();

// The rotate entry of one 8-bit layout (TypeLayout 0 C1, 1 C3, 4 C4).
template <std::int32_t TypeLayout> struct Rotate {
    static PrimitiveStatus Run(const std::uint8_t* pSrc, ImageSize srcSize, std::int32_t srcStep, ImageRect srcRoi,
                               std::uint8_t* pDst, std::int32_t dstStep, ImageRect dstRoi, double angle,
                               double xShift, double yShift, std::int32_t interpolation) {
        ResetFloatingPoint();
        return RotateImpl({pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, TypeLayout, interpolation}, angle,
                          xShift, yShift);
    }
};

} // namespace image_rotate

namespace builtin {
using image_entry::KernelEntry;
using image_rotate::Rotate;

inline constexpr KernelEntry<Rotate<0>> ippiRotate_8u_C1R{};
inline constexpr KernelEntry<Rotate<1>> ippiRotate_8u_C3R{};
inline constexpr KernelEntry<Rotate<4>> ippiRotate_8u_C4R{};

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
