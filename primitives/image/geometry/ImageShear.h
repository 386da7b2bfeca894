// Shear: the shear matrix (x grows with y by xShear, y with x by yShear,
// then both shift), the footprint of a sheared region, the built-in that
// reports its bounding box, and the shear entries on 8-bit C1, C3 and C4
// images, thin front ends of the affine warp engine (all checks, statuses,
// interpolation and edge smoothing are the engine's; xShear * yShear = 1 is
// a singular matrix, -56).
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/ImageEntry.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "primitives/image/geometry/ImageWarpAffine.h"

#include <cstdint>

namespace image_shear {

image_geometry::AffineCoeffs ShearMatrix(double xShear, double yShear, double xShift, double yShift);

// Footprint of the region's first to last pixel centres: -6 for a negative
// origin or an empty region (nothing written), -56 for a degenerate,
// non-convex or out-of-range footprint (quadrangle written).
PrimitiveStatus ShearQuad(ImageRect region, image_geometry::Quadrangle& quad, double xShear, double yShear,
                          double xShift, double yShift);

// The shear entry of one 8-bit layout (TypeLayout 0 C1, 1 C3, 4 C4).
template <std::int32_t TypeLayout> struct Shear {
    static PrimitiveStatus Run(const std::uint8_t* pSrc, ImageSize srcSize, std::int32_t srcStep, ImageRect srcRoi,
                               std::uint8_t* pDst, std::int32_t dstStep, ImageRect dstRoi, double xShear,
                               double yShear, double xShift, double yShift, std::int32_t interpolation) {
        return image_warp::WarpAffineImpl(
            {pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoi, TypeLayout, interpolation},
            ShearMatrix(xShear, yShear, xShift, yShift));
    }
};

} // namespace image_shear

namespace builtin {
using image_entry::KernelEntry;
using image_shear::Shear;

inline constexpr KernelEntry<Shear<0>> ippiShear_8u_C1R{};
inline constexpr KernelEntry<Shear<1>> ippiShear_8u_C3R{};
inline constexpr KernelEntry<Shear<4>> ippiShear_8u_C4R{};

// {x min, y min}, {x max, y max} of the sheared region's footprint. The
// bound is written with StatusOk and also with -56 (the bound of a collapsed
// footprint); a null bound -8 and -6 leave it unwritten.
PrimitiveStatus ippiGetShearBound(ImageRect srcRoi, double bound[2][2], double xShear, double yShear,
                                  double xShift, double yShift);

} // namespace builtin
