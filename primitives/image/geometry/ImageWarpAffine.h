// The affine warp engine behind the rotate and shear entries, and its
// complete kernel family (8u, 32f and 16u elements; C1, C3, AC4, P3, C4 and
// P4 layouts; nearest, linear and cubic).
//
// The engine clips the source region to the image, maps the clipped
// region's pixel centres forward to a destination footprint, turns the
// footprint into spans inside dstRoi and lets one kernel fill them: each
// destination pixel of a span samples the source through the inverse
// mapping. With the smooth-edge flag (bit 31 of the interpolation) the
// pixels just outside the footprint's slanted edges are blended afterwards.
//
// Checks, first failure wins: the shared warp head (null -8, sizes and
// origins -6, steps -14, interpolation -22, plane pointers -8); a singular
// matrix -56; then cubic with a source image under 4 pixels wide or high
// runs linear; region origin outside the image +29; clipped region under 2
// pixels wide or high -57; a degenerate, non-convex or out-of-range
// footprint -56; a footprint that misses dstRoi +30; no memory for the span
// table -9. Every status but 0 leaves the destination untouched.
//
// Threads: re-entrant, no state; planar destination arrays are only read.
#pragma once

#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "primitives/image/ImageSamplers.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace image_warp {

// What every member of the affine family takes: the source (planar: the
// plane-pointer array) and the destination origin (planar: its plane-pointer
// array, not changed), the steps, the span table, the inverse coefficients
// (destination to source) and the image's last column and row.
struct AffineKernelArgs {
    const void* src;
    void* dst;
    std::int32_t srcStep;
    std::int32_t dstStep;
    const image_geometry::SpanTable* spans;
    image_geometry::AffineCoeffs inverse;
    image_sampling::ImageEdges edges;
};

using AffineKernel = void (*)(const AffineKernelArgs&);

inline constexpr std::size_t kAffineKernelCount = 54;

// Member i: element type i / 18 (0 8u, 1 32f, 2 16u), layout (i / 3) % 6,
// interpolation i % 3 (nearest, linear, cubic).
struct AffineMember {
    int type;
    image_sampling::Layout layout;
    image_sampling::Interp interp;
    friend constexpr bool operator==(const AffineMember&, const AffineMember&) = default;
};
constexpr AffineMember DecodeAffineMember(std::size_t i) {
    return {static_cast<int>(i / 18), static_cast<image_sampling::Layout>((i / 3) % 6),
            static_cast<image_sampling::Interp>(i % 3)};
}

const std::array<AffineKernel, kAffineKernelCount>& AffineKernelTable();

// Warps a.src into a.dst with the forward mapping `coeffs` (source to
// destination). a.typeLayout is element type * 8 + layout with the element
// types and layouts of the family.
PrimitiveStatus WarpAffineImpl(const image_geometry::WarpArgs& a, const image_geometry::AffineCoeffs& coeffs);

} // namespace image_warp
