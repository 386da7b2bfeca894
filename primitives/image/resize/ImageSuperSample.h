// Supersampling (area-averaging) resize: each destination pixel is the mean
// of the source area it covers, a window 1 / xFactor columns by 1 / yFactor
// rows laid edge to edge from the region's origin, the partly covered
// columns and rows counted by the share inside the window. The driver
// serves 8u, 16u and 32f elements, one, three (at a pixel stride) or four
// channels, and planes; the resize entries reach it with interpolation 8
// and both factors at most 1.0.
//
// Checks of ResizeSuperImpl, in order: null -8; source size, region origin
// or size -6; region origin outside the image +29; destination size -6; a
// factor not greater than 0 (NaN too) or above 1.0 -23; scaled width, then
// height, below half a pixel -201; work row not allocated -9. Steps are not
// tested. Only the w x h destination pixels of the size rule are written;
// 8u and 16u results keep the low 8 or 16 bits of trunc(v + 0.5).
//
// Whole ratios sum integers exactly: the sums are 64-bit, so no window size
// wraps them. Windows that reach past the region (a destination raised to
// one pixel, or a last window a hair too long) leave the part outside the
// region out and keep the scale.
//
// Threads: re-entrant; every kernel call owns its work row.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace image_supersample {

// What the driver hands a kernel; steps in bytes.
struct SuperKernelArgs {
    const void* src; // first element of the region
    void* dst;
    std::int32_t srcStep, dstStep;
    std::int32_t srcWidthUsed; // region columns added up in every row
    std::int32_t srcHeight;    // region rows that may be read
    std::int32_t w, h;
    double rx, ry, scale;
    std::int32_t pixelStride; // three-channel kernels
    std::int32_t ratioCase;   // 0 both ratios whole, 1 only ry fractional, 2 only rx, 3 both
};

using SuperKernel = PrimitiveStatus (*)(const SuperKernelArgs&);

// Adds `rows` consecutive source rows into the sums, entry by entry (at the
// pixel stride for three channels); integer elements into 64-bit sums,
// floats into floats, each addition rounded to float.
using SuperRowSum = void (*)(const void* firstRow, std::int32_t srcStep, std::int32_t width,
                             std::int32_t rows, void* sums, std::int32_t pixelStride);

inline constexpr std::size_t kSuperKernelCount = 9;

// Member i: element kind i / 3 (8u, 16u, 32f), shape i % 3 (C1, C3, C4).
struct SuperMember {
    std::int32_t elem;
    std::int32_t shape;
    friend constexpr bool operator==(const SuperMember&, const SuperMember&) = default;
};
constexpr SuperMember DecodeSuperMember(std::size_t i) {
    return {static_cast<std::int32_t>(i / 3), static_cast<std::int32_t>(i % 3)};
}

const std::array<SuperKernel, kSuperKernelCount>& SuperKernelTable();
const std::array<SuperRowSum, kSuperKernelCount>& SuperRowSumTable();

// src and dst are plane-pointer arrays when planar is non-zero (three
// planes for channels 3, else four).
PrimitiveStatus ResizeSuperImpl(const void* src, ImageSize srcSize, std::int32_t srcStep,
                                ImageRect srcRoi, void* dst, std::int32_t dstStep,
                                ImageSize dstSize, double xFactor, double yFactor,
                                std::int32_t pixelStride, std::int32_t channels,
                                std::int32_t elementKind, std::int32_t planar);

} // namespace image_supersample
