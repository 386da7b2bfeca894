// Built-ins of the general convolutions of 8-bit images: an integer kernel
// with a divisor (C1, C3, AC4), and one-dimensional single-precision column
// and row kernels (C1, C3, C4, every byte filtered).
//
// Integer kernel: S = sum of K(u, v) * P(x + ax - u, y + ay - v) over the
// kw x kh kernel (a true convolution: the kernel is mirrored), so the
// source is read over columns x - (kw - 1 - ax) .. x + ax and rows
// y - (kh - 1 - ay) .. y + ay. The divisor d is analysed once per call:
// d = 1 saturates S; a positive power of two 2^k rounds (S + 2^(k-1)) >> k
// in 64 bits (halves up, S <= 0 gives 0); any other d multiplies by the
// single-precision 1/d in double precision and rounds halves up (a result
// <= 0 gives 0). Results are limited to 255. AC4 never writes byte 3.
// Checks: pointers (kernel included) -8; W, H, kw or kh below 1 -6;
// divisor 0 -51; srcStep below (W + kw - 1) * c or dstStep below W * c -14.
// The anchor is not tested: an anchor outside the kernel moves the reach
// beyond what the step test certifies, and the caller must cover it.
//
// Column (row) kernels: t = sum over k of K[k] * P(x, y + anchor - k)
// (P(x + anchor - k, y)), summed in double from k = n - 1 down to 0; the
// result is 0 for t <= 0, else t + 0.5 truncated and limited to 255.
// Checks, column: C3 and C4 test W below 1 (-6) before the pointers; then
// pointers -8; W * c, H or n below 1 -6; steps below W * c -14.
// Row: pointers -8; W, H or n below 1 -6; srcStep below (W + n - 1) * c or
// dstStep below W * c -14. The anchor is not tested.
//
// Threads: re-entrant, no state, no heap memory.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageEntry.h"

#include <cstdint>

namespace image_convolution {

PrimitiveStatus FilterInteger(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                              std::int32_t dstStep, ImageSize roi, const std::int32_t* kernel,
                              ImageSize kernelSize, ImagePoint anchor, std::int32_t divisor,
                              int pixelBytes, int filtered);

PrimitiveStatus FilterColumn(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                             std::int32_t dstStep, ImageSize roi, const float* kernel,
                             std::int32_t kernelSize, std::int32_t anchor, int channels);

PrimitiveStatus FilterRow(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                          std::int32_t dstStep, ImageSize roi, const float* kernel,
                          std::int32_t kernelSize, std::int32_t anchor, int channels);

template <int PixelBytes, int Filtered> struct IntegerKernel {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, const std::int32_t* kernel,
                               ImageSize kernelSize, ImagePoint anchor, std::int32_t divisor) {
        return FilterInteger(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, divisor,
                             PixelBytes, Filtered);
    }
};

template <int Channels> struct ColumnKernel {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, const float* kernel,
                               std::int32_t kernelSize, std::int32_t anchor) {
        return FilterColumn(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, Channels);
    }
};

template <int Channels> struct RowKernel {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, const float* kernel,
                               std::int32_t kernelSize, std::int32_t anchor) {
        return FilterRow(src, srcStep, dst, dstStep, roi, kernel, kernelSize, anchor, Channels);
    }
};

} // namespace image_convolution

namespace builtin {
using image_entry::KernelEntry;

inline constexpr KernelEntry<image_convolution::IntegerKernel<1, 1>> ippiFilter_8u_C1R{};
inline constexpr KernelEntry<image_convolution::IntegerKernel<3, 3>> ippiFilter_8u_C3R{};
inline constexpr KernelEntry<image_convolution::IntegerKernel<4, 3>> ippiFilter_8u_AC4R{};
inline constexpr KernelEntry<image_convolution::ColumnKernel<1>> ippiFilterColumn32f_8u_C1R{};
inline constexpr KernelEntry<image_convolution::ColumnKernel<3>> ippiFilterColumn32f_8u_C3R{};
inline constexpr KernelEntry<image_convolution::ColumnKernel<4>> ippiFilterColumn32f_8u_C4R{};
inline constexpr KernelEntry<image_convolution::RowKernel<1>> ippiFilterRow32f_8u_C1R{};
inline constexpr KernelEntry<image_convolution::RowKernel<3>> ippiFilterRow32f_8u_C3R{};
inline constexpr KernelEntry<image_convolution::RowKernel<4>> ippiFilterRow32f_8u_C4R{};

} // namespace builtin
