// The linear sampling rule on 8-bit interleaved images for a block of
// positions at once: as positions are added, their base pixels and
// fractions; on Flush the four neighbours of every channel gathered, the
// arithmetic of the rule over the whole block (a loop the compiler
// vectorises), then the bytes stored. The results are those of
// image_sampling::LinearSampler. Callers add only positions that lie inside
// the image (box-tested or known to be inside).
//
// Threads: one owner; no state beyond the block being filled.
#pragma once

#include "primitives/image/ImageSamplers.h"

#include <cstddef>
#include <cstdint>

namespace image_sampling {

// Pixels of C channels, S bytes apart, up to kSize positions per block.
template <int C, int S> class LinearBlock8u {
public:
    static constexpr int kSize = 64;

    LinearBlock8u(const std::uint8_t* origin, std::int32_t srcStep, const ImageEdges& edges)
        : FOrigin(origin), FStep(srcStep), FEdges(edges) {}

    bool Full() const { return FCount == kSize; }

    // Position (x, y) for destination pixel `column` of the row.
    void Add(double x, double y, std::int32_t column) {
        std::ptrdiff_t ix, iy;
        double px, py;
        LinearAxis(x, FEdges.lastCol, ix, px);
        LinearAxis(y, FEdges.lastRow, iy, py);
        FColumn[FCount] = column;
        FOffset[FCount] = iy * FStep + ix * S;
        for (int ch = 0; ch < C; ++ch) {
            FFx[FCount * C + ch] = px;
            FFy[FCount * C + ch] = py;
        }
        ++FCount;
    }

    // Samples the block's positions into the row `out` and empties it.
    void Flush(std::uint8_t* out) {
        const int n = FCount;
        for (int k = 0; k < n; ++k) {
            const std::uint8_t* p = FOrigin + FOffset[k];
            for (int ch = 0; ch < C; ++ch) {
                FA[k * C + ch] = p[ch];
                FB[k * C + ch] = p[S + ch];
                FC[k * C + ch] = p[FStep + ch];
                FD[k * C + ch] = p[FStep + S + ch];
            }
        }
        for (int k = 0; k < n * C; ++k) {
            const double top = FA[k] + FFx[k] * (FB[k] - FA[k]);
            const double bottom = FC[k] + FFx[k] * (FD[k] - FC[k]);
            FResult[k] = static_cast<std::int32_t>(top + FFy[k] * (bottom - top) + 0.5);
        }
        for (int k = 0; k < n; ++k)
            for (int ch = 0; ch < C; ++ch)
                out[static_cast<std::ptrdiff_t>(FColumn[k]) * S + ch] = static_cast<std::uint8_t>(FResult[k * C + ch]);
        FCount = 0;
    }

private:
    const std::uint8_t* FOrigin;
    std::int32_t FStep;
    ImageEdges FEdges;
    int FCount = 0;
    std::int32_t FColumn[kSize];
    std::ptrdiff_t FOffset[kSize];
    double FFx[kSize * C], FFy[kSize * C];
    std::int32_t FA[kSize * C], FB[kSize * C], FC[kSize * C], FD[kSize * C], FResult[kSize * C];
};

} // namespace image_sampling
