// The perspective warps: the backward warp (destination pixel p takes the
// source value at T(p), coeffs mapping destination to source) and the
// forward warp (the source region drawn where T puts it, coeffs mapping
// source to destination, pixels filled through the adjugate), their drivers
// for 8u and 32f elements in every channel layout, and the six 8u entries.
//
// Checks, first failure wins: a null image, plane or matrix pointer -8; a
// size, region size or origin out of range -6; a step below 1 -14;
// interpolation (bit 31 aside) not 1, 2 or 4 -22; a matrix whose linear
// part is singular or whose c22 is zero -56; the forward warp's footprint
// degenerate, not convex or out of range -56. Then the interpolation follows
// the whole source image (1 pixel wide or high runs nearest, cubic under 4
// runs linear); a region origin outside the source +29; the forward warp's
// clipped region under 2 x 2 -57; nothing to draw +30; work memory refused
// -9. Every status but 0 leaves the destination untouched.
//
// The backward warp's footprint (the clipped source box through the
// adjugate) decides its path: a proper footprint gives spans for the plain
// kernel; otherwise every pixel of the destination region is resampled,
// through the clipped kernel (which writes only pixels whose position lies
// in the box) unless the matrix's denominator keeps one sign over the
// region and all four mapped corners lie inside the box. A region whose
// denominator changes sign is never judged by its mapped corners alone, so
// pixels that do map into the box are drawn and nothing outside the source
// is read.
//
// Bit 31 of the forward warp's interpolation smooths the footprint's edges;
// the backward warp ignores it. Planar destinations (layouts 3 and 5) pass
// arrays of plane pointers; the drivers work on copies of them, so the
// caller's array is never changed.
//
// Threads: re-entrant, no state; work memory belongs to one call.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"

#include <cstdint>

namespace image_perspective {

// coeffs: nine doubles c00 .. c22. TypeLayoutCode: element (0 8u, 1 32f)
// times 8 plus the channel layout.
PrimitiveStatus WarpPerspectiveBackImpl(const image_geometry::WarpArgs& args, const double* coeffs);
PrimitiveStatus WarpPerspectiveImpl(const image_geometry::WarpArgs& args, const double* coeffs);

template <std::int32_t TypeLayout, bool Back> struct WarpPerspective {
    static PrimitiveStatus Run(const std::uint8_t* pSrc, ImageSize srcSize, std::int32_t srcStep,
                               ImageRect srcRoi, std::uint8_t* pDst, std::int32_t dstStep,
                               ImageRect dstRoi, const double coeffs[3][3],
                               std::int32_t interpolation) {
        const image_geometry::WarpArgs args{pSrc,    srcSize, srcStep,    srcRoi,       pDst,
                                            dstStep, dstRoi,  TypeLayout, interpolation};
        const double* c = coeffs ? &coeffs[0][0] : nullptr;
        return Back ? WarpPerspectiveBackImpl(args, c) : WarpPerspectiveImpl(args, c);
    }
};

} // namespace image_perspective

namespace builtin {
using image_entry::KernelEntry;
using image_perspective::WarpPerspective;

inline constexpr KernelEntry<WarpPerspective<0, true>> ippiWarpPerspectiveBack_8u_C1R{};
inline constexpr KernelEntry<WarpPerspective<1, true>> ippiWarpPerspectiveBack_8u_C3R{};
inline constexpr KernelEntry<WarpPerspective<4, true>> ippiWarpPerspectiveBack_8u_C4R{};
inline constexpr KernelEntry<WarpPerspective<0, false>> ippiWarpPerspective_8u_C1R{};
inline constexpr KernelEntry<WarpPerspective<1, false>> ippiWarpPerspective_8u_C3R{};
inline constexpr KernelEntry<WarpPerspective<4, false>> ippiWarpPerspective_8u_C4R{};

} // namespace builtin
