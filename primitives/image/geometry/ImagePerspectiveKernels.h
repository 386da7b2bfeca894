// The perspective warp kernels: two tables of 36 members each (8u and 32f
// elements; C1, C3, AC4, P3, C4 and P4 layouts; nearest, linear and cubic),
// member index = 18 * element + 3 * layout + interpolation column. Every
// member walks the destination rows of a span table, computes the source
// positions of a whole span through a 3x3 matrix (destination to source)
// with running sums and one division per pixel, and samples the source
// through the shared samplers. The members of the clipped table first test
// each position against the clipped source box (inclusive, NaN and
// infinities fail) and leave a pixel that fails unchanged in every channel;
// the plain members test nothing, so their caller must hand them spans whose
// positions lie inside the source image.
//
// Threads: re-entrant; the row buffer belongs to the call.
#pragma once

#include "primitives/image/ImageSamplers.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace image_perspective {

inline constexpr std::size_t kPerspectiveKernelCount = 36;

// Arguments of a plain member: source origin (planar: array of plane
// origins), destination row origin of the first row (planar: array of plane
// row origins, copied, never changed), steps in bytes, first and last
// destination row, the span table (first, last column per row), the matrix
// m00 .. m22, the row buffer (16 bytes per column of the widest span), the
// source image's last column and row.
using PerspectiveKernel = void (*)(const void* src, void* dstRow, std::int32_t srcStep,
                                   std::int32_t dstStep, std::int32_t firstRow,
                                   std::int32_t lastRow, const std::int32_t* spans,
                                   const double* matrix, double* rowBuffer, std::int32_t srcLastCol,
                                   std::int32_t srcLastRow);

// A clipped member takes the same first nine arguments, then the clipped
// source box sx0, sy0, sx1, sy1 (inclusive), then the image's last column
// and row.
using PerspectiveClipKernel = void (*)(const void* src, void* dstRow, std::int32_t srcStep,
                                       std::int32_t dstStep, std::int32_t firstRow,
                                       std::int32_t lastRow, const std::int32_t* spans,
                                       const double* matrix, double* rowBuffer, std::int32_t sx0,
                                       std::int32_t sy0, std::int32_t sx1, std::int32_t sy1,
                                       std::int32_t srcLastCol, std::int32_t srcLastRow);

struct PerspectiveMember {
    bool isFloat;
    image_sampling::Layout layout;
    image_sampling::Interp interp;
    friend constexpr bool operator==(const PerspectiveMember&, const PerspectiveMember&) = default;
};
constexpr PerspectiveMember DecodePerspectiveMember(std::size_t i) {
    return {i >= 18, static_cast<image_sampling::Layout>(i % 18 / 3),
            static_cast<image_sampling::Interp>(i % 3)};
}

const std::array<PerspectiveKernel, kPerspectiveKernelCount>& PerspectiveKernelTable();
const std::array<PerspectiveClipKernel, kPerspectiveKernelCount>& PerspectiveClipKernelTable();

// Positions of n pixels from (X, Y, W), advancing by (dX, dY, dW) per
// pixel: element k is X / W, element n + k is Y / W. Nothing for n < 1; a
// zero W gives infinite or undefined positions.
void PerspectiveRowPositions(double* rowBuffer, std::int32_t n, double w, double dw, double x,
                             double dx, double y, double dy);

} // namespace image_perspective
