// The linear sampling rule on 8-bit interleaved images for a block of
// positions at once: first the base pixels and fractions of every position,
// then the four neighbours of every channel gathered, then the arithmetic
// of the rule over the whole block (a loop the compiler vectorises), then
// the bytes stored. The results are those of image_sampling::LinearSampler.
// The caller passes only positions that lie inside the image (box-tested or
// known to be inside).
//
// Threads: pure functions, no state.
#pragma once

#include "primitives/image/ImageSamplers.h"

#include <cstddef>
#include <cstdint>

namespace image_sampling {

// Largest block LinearBlock8u takes.
inline constexpr int kLinearBlock = 64;

// Samples positions (xs[k], ys[k]), k < n <= kLinearBlock, of the image at
// `origin` and stores the C channels of result k at element
// columns[k] * S of `out` (pixels S bytes apart).
template <int C, int S>
void LinearBlock8u(const std::uint8_t* origin, std::int32_t srcStep, const ImageEdges& edges,
                   const double* xs, const double* ys, const std::int32_t* columns, int n,
                   std::uint8_t* out) {
    std::ptrdiff_t offset[kLinearBlock];
    double fx[kLinearBlock * C], fy[kLinearBlock * C];
    std::int32_t a[kLinearBlock * C], b[kLinearBlock * C], c[kLinearBlock * C], d[kLinearBlock * C];
    std::int32_t result[kLinearBlock * C];
    for (int k = 0; k < n; ++k) {
        std::ptrdiff_t ix, iy;
        double px, py;
        LinearAxis(xs[k], edges.lastCol, ix, px);
        LinearAxis(ys[k], edges.lastRow, iy, py);
        offset[k] = iy * srcStep + ix * S;
        for (int ch = 0; ch < C; ++ch) {
            fx[k * C + ch] = px;
            fy[k * C + ch] = py;
        }
    }
    for (int k = 0; k < n; ++k) {
        const std::uint8_t* p = origin + offset[k];
        for (int ch = 0; ch < C; ++ch) {
            a[k * C + ch] = p[ch];
            b[k * C + ch] = p[S + ch];
            c[k * C + ch] = p[srcStep + ch];
            d[k * C + ch] = p[srcStep + S + ch];
        }
    }
    for (int k = 0; k < n * C; ++k) {
        const double top = a[k] + fx[k] * (b[k] - a[k]);
        const double bottom = c[k] + fx[k] * (d[k] - c[k]);
        result[k] = static_cast<std::int32_t>(top + fy[k] * (bottom - top) + 0.5);
    }
    for (int k = 0; k < n; ++k)
        for (int ch = 0; ch < C; ++ch)
            out[static_cast<std::ptrdiff_t>(columns[k]) * S + ch] = static_cast<std::uint8_t>(result[k * C + ch]);
}

} // namespace image_sampling
