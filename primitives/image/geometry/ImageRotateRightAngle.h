// Exact rotations by 90, 180 and 270 degrees with whole-pixel shifts: the
// right-angle path of the rotate entries and the 36-member kernel family
// behind it (8u, 32f and 16u elements; C1, C3, AC4, P3, C4 and P4 layouts;
// half turns and quarter turns). Pixels are copied, never interpolated: the
// half turns walk the source backwards, the quarter turns read it down its
// columns in blocks of destination columns (32 for one channel and for
// every plane, 64 for three and four interleaved channels). AC4 never
// touches the fourth element.
//
// Where a source pixel (x, y) of the clipped source region lands, with the
// shifts (sx, sy): 90 degrees (y + sx, sy - x), 180 degrees (sx - x, sy - y),
// 270 degrees (sx - y, x + sy). Only the part of that landing box inside
// dstRoi is written.
//
// Threads: re-entrant, no state, no allocation. The caller's planar
// plane-pointer arrays are only read.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "primitives/image/ImageSamplers.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace image_rotate {

// Every member takes: the address of the first source pixel copied and of
// the first destination pixel (planar layouts: arrays of those addresses,
// one per plane), the destination rows and columns, the source and
// destination steps in bytes (the source step may be negative), and the
// direction of the quarter turns: the source moves `direction` pixels per
// destination row and one source step per destination column. Half turns
// ignore the direction: destination column j copies the source pixel j
// places to the left, and each destination row reads the source row above.
using RightAngleKernel = void (*)(const void* src, void* dst, std::int32_t rows, std::int32_t cols,
                                  std::int32_t srcStep, std::int32_t dstStep,
                                  std::int32_t direction);

inline constexpr std::size_t kRightAngleKernelCount = 36;

// Member i of the table: i < 18 half turns, then quarter turns; within each
// half, element type (0 8u, 1 32f, 2 16u) times 6 plus the layout.
struct RightAngleMember {
    bool quarter;
    int type;
    image_sampling::Layout layout;
    friend constexpr bool operator==(const RightAngleMember&, const RightAngleMember&) = default;
};
constexpr RightAngleMember DecodeRightAngleMember(std::size_t i) {
    return {i >= 18, static_cast<int>(i % 18 / 6), static_cast<image_sampling::Layout>(i % 6)};
}

const std::array<RightAngleKernel, kRightAngleKernelCount>& RotateRightAngleTable();

// The right-angle path: a rotation by quarterTurns * 90 degrees (1, 2 or 3)
// with whole shifts, for the element type and layout of a.typeLayout.
// Checks, first failure wins: src or dst null -8; a size, region size or
// origin out of range -6; a step below 1 -14; a null plane pointer -8; the
// region origin outside the source image +29; a landing box that misses
// dstRoi +29. The interpolation is not looked at and no region is too small.
// Shifts beyond +-2^40 (or not finite) land nowhere (+29); all box
// arithmetic is 64-bit. A quarterTurns or typeLayout out of range is a
// caller error: -9999, nothing written.
PrimitiveStatus RotateRightAngle(const image_geometry::WarpArgs& a, int quarterTurns, double xShift,
                                 double yShift);

} // namespace image_rotate
