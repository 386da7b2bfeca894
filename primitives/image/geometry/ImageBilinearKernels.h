// The kernel families of the bilinear warps, 36 members each (8u and 32f
// elements; C1, C3, AC4, P3, C4 and P4 layouts; nearest, linear and cubic),
// member i at element * 18 + layout * 3 + interpolation column:
//   forward         walks a span table and inverts the map row by row
//                   through the inverse record;
//   backward        visits every destination pixel of the region and maps
//                   it through the coefficients (destination to source);
//   backward clip   the same, leaving a pixel unchanged when its position
//                   lies outside the clipped source box (inclusive, NaN
//                   fails).
// The backward positions are running sums: per row x starts at
// (c2*v + c3) + (c0*v + c1)*dx0 and grows by c0*v + c1 per pixel (y alike),
// the row terms themselves growing by c0, c2, c4, c6 per row.
// The forward kernels clamp every position into the source image before
// sampling, so no inverse, however ill-conditioned, reads outside it.
//
// Threads: pure functions, no state, no allocation.
#pragma once

#include "primitives/image/ImageSamplers.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace image_bilinear {

// Source (planar: array of plane origins), destination row pointer at
// column 0 of the first span row (planar: array of such plane pointers),
// source step, destination step, first and last span row, span table,
// inverse record b0 .. b10, inverse form, root flag, work buffer of two
// doubles per destination column, last source column and row.
using BilinearKernel = void (*)(const void* src, void* dstRow, std::int32_t srcStep, std::int32_t dstStep,
                                std::int32_t firstRow, std::int32_t lastRow, const std::int32_t* spans,
                                const double* record, std::int32_t form, std::int32_t rootFlag,
                                double* work, std::int32_t lastCol, std::int32_t lastSrcRow);

// Source, destination at the region's first pixel (planar: plane array so
// placed), source step, destination step, the region's corner dx0, dy0, its
// width and height, the coefficients c0 .. c7, last source column and row.
using BilinearBackKernel = void (*)(const void* src, void* dst, std::int32_t srcStep, std::int32_t dstStep,
                                    std::int32_t dx0, std::int32_t dy0, std::int32_t width,
                                    std::int32_t height, const double* coeffs, std::int32_t lastCol,
                                    std::int32_t lastRow);

// As above with the clipped source box sx0, sy0, sx1, sy1 (inclusive)
// before the last source column and row.
using BilinearBackClipKernel = void (*)(const void* src, void* dst, std::int32_t srcStep,
                                        std::int32_t dstStep, std::int32_t dx0, std::int32_t dy0,
                                        std::int32_t width, std::int32_t height, const double* coeffs,
                                        std::int32_t sx0, std::int32_t sy0, std::int32_t sx1,
                                        std::int32_t sy1, std::int32_t lastCol, std::int32_t lastRow);

inline constexpr std::size_t kBilinearKernelCount = 36;

struct BilinearMember {
    bool isFloat;
    image_sampling::Layout layout;
    image_sampling::Interp interp;
    friend constexpr bool operator==(const BilinearMember&, const BilinearMember&) = default;
};
constexpr BilinearMember DecodeBilinearMember(std::size_t i) {
    return {i >= 18, static_cast<image_sampling::Layout>(i % 18 / 3),
            static_cast<image_sampling::Interp>(i % 3)};
}

const std::array<BilinearKernel, kBilinearKernelCount>& BilinearKernelTable();
const std::array<BilinearBackKernel, kBilinearKernelCount>& BilinearBackKernelTable();
const std::array<BilinearBackClipKernel, kBilinearKernelCount>& BilinearBackClipKernelTable();

} // namespace image_bilinear
