// Softening of a warp footprint's slanted edges: every destination pixel
// just outside an edge becomes a blend of itself and the pixel just inside,
// weighted by its distance from the edge. The affine warp engine and the
// forward perspective and bilinear warps run it after their kernels when the
// interpolation carries the smooth-edge flag (bit 31).
//
// Only pixels inside the given inclusive rectangle are blended, also where
// rounding puts an edge a hair past the rectangle's last row or column.
// Layout 2 (four channels, the fourth left unchanged) blends three channels,
// like every other writer of that layout.
//
// Threads: pure functions, no state; they write only the destination.
#pragma once

#include "primitives/image/geometry/ImageQuadGeometry.h"

#include <cstdint>

namespace image_geometry {

// Pixel (x1, y1) becomes w1 * pixel (x1, y1) + w2 * pixel (x2, y2), element by
// element, in double precision; 8u and 16u store trunc(v + 0.5), float v.
// dst is the image origin or, for the planar layouts, the plane-pointer
// array; typeLayout is element type * 8 + channel layout.
void BlendEdgePixel(void* dst, std::int32_t step, std::int32_t typeLayout, std::int32_t x1, std::int32_t y1,
                    std::int32_t x2, std::int32_t y2, double w1, double w2);

// Blends the pixels just outside the edges of `quad` (orientation as from
// QuadCheck) within [xMin, xMax] x [yMin, yMax]. Edges along a row or a
// column, among them those the clip to the rectangle creates, are left
// alone. The result depends on the destination's prior content outside the
// footprint.
void SmoothQuadEdges(void* dst, std::int32_t step, std::int32_t typeLayout, const Quadrangle& quad,
                     std::int32_t xMin, std::int32_t yMin, std::int32_t xMax, std::int32_t yMax,
                     std::int32_t orientation);

} // namespace image_geometry
