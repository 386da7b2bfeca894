// The bilinear warps: the backward driver (every destination pixel of the
// region takes the source value at T(u, v), T mapping destination to
// source) and the forward driver (the clipped source region is drawn where
// T puts it, destination pixels found by inverting T), both over 8u and 32f
// elements and every channel layout, and the six 8-bit built-ins on them.
//
// Checks, first failure wins, nothing written after any but StatusOk:
// src, dst or coeffs null -8; a size below 1 or a negative region origin
// -6; a step below 1 -14; interpolation (bit 31 aside) not 1, 2 or 4 -22;
// a null plane pointer -8. Backward: a degenerate linear part (c1*c6 against
// c2*c5) -56; source origin outside the image +29; a degenerate or
// non-convex footprint of the destination region -56; a footprint whose box
// misses the clipped source box +30. Forward: source origin outside the
// image +29; a clipped source region under 2 x 2 -57; a degenerate,
// non-convex or out-of-range footprint -56; no destination pixel inside the
// footprint +30; work memory refused -9. The interpolation follows the
// whole source image: 1 pixel wide or high runs nearest (the forward warp
// then stops at -57), cubic under 4 wide or high runs linear.
// Bit 31 of the interpolation smooths the footprint's edges after a forward
// warp; the backward warp ignores it.
//
// Threads: re-entrant, no state. Planar destinations are addressed through
// a local copy of the plane pointers; the caller's array is never changed.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"

#include <cstdint>

namespace image_bilinear {

// coeffs: c0 .. c7.
PrimitiveStatus WarpBilinearBackImpl(const image_geometry::WarpArgs& a, const double* coeffs);
PrimitiveStatus WarpBilinearImpl(const image_geometry::WarpArgs& a, const double* coeffs);

template <bool Back, std::int32_t TypeLayout> struct WarpBilinearEntry {
    static PrimitiveStatus Run(const std::uint8_t* pSrc, ImageSize srcSize, std::int32_t srcStep,
                               ImageRect srcRoi, std::uint8_t* pDst, std::int32_t dstStep,
                               ImageRect dstRoi, const double coeffs[2][4], std::int32_t interpolation) {
        const image_geometry::WarpArgs a{pSrc,   srcSize, srcStep,    srcRoi,       pDst,
                                         dstStep, dstRoi, TypeLayout, interpolation};
        const double* c = coeffs ? coeffs[0] : nullptr;
        return Back ? WarpBilinearBackImpl(a, c) : WarpBilinearImpl(a, c);
    }
};

} // namespace image_bilinear

namespace builtin {
using image_bilinear::WarpBilinearEntry;
using image_entry::KernelEntry;

inline constexpr KernelEntry<WarpBilinearEntry<true, 0>> ippiWarpBilinearBack_8u_C1R{};
inline constexpr KernelEntry<WarpBilinearEntry<true, 1>> ippiWarpBilinearBack_8u_C3R{};
inline constexpr KernelEntry<WarpBilinearEntry<true, 4>> ippiWarpBilinearBack_8u_C4R{};
inline constexpr KernelEntry<WarpBilinearEntry<false, 0>> ippiWarpBilinear_8u_C1R{};
inline constexpr KernelEntry<WarpBilinearEntry<false, 1>> ippiWarpBilinear_8u_C3R{};
inline constexpr KernelEntry<WarpBilinearEntry<false, 4>> ippiWarpBilinear_8u_C4R{};

} // namespace builtin
