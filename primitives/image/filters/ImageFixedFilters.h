// Built-ins of the fixed-kernel filters on 8-bit images: Prewitt, Sobel,
// Roberts and Sharpen (3x3, no mask argument) and Laplace, Gauss, Hipass
// and Lowpass (mask code 33 for 3x3, 55 for 5x5).
//
// src is the source sample under the first destination pixel; the filters
// read one pixel (two for 5x5) beyond every edge of the region and never
// pad. Layouts: C1, C3 and C4 (Gauss only) filter every byte, AC4 bytes
// 0..2 and neither reads nor writes byte 3. Every result is saturated to
// 0..255; Sharpen and Gauss 3x3 round halves to even, Gauss 5x5 and
// Lowpass round to nearest through a multiply and shift.
//
// 3x3 kernels run the three-row engine: each source row is reduced once by
// the filter's row operator into 32-bit (16-bit where the values fit) work
// rows, and three work rows combine into one destination row. 5x5 kernels
// run the five-row engine: three row operators (A, B, C) per source row,
// combined as A B C B A.
// Checks: pointers -8; size -6; steps below 1 -14; mask code -33 (mask
// entries); work rows -9.
//
// Threads: re-entrant, no state; work rows freed before return.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <cstdint>

namespace image_fixed {

enum class Kernel { PrewittHoriz, PrewittVert, SobelHoriz, SobelVert, Sharpen, Laplace, Gauss, Hipass, Lowpass };
enum class Roberts { Down, Up };

// pixelBytes 1, 3 or 4; the first `filtered` bytes of a pixel are filtered.
// side is 3 or 5.
PrimitiveStatus FilterFixed(Kernel kernel, int side, const std::uint8_t* src, std::int32_t srcStep,
                            std::uint8_t* dst, std::int32_t dstStep, ImageSize roi, int pixelBytes,
                            int filtered);
PrimitiveStatus FilterRoberts(Roberts kind, const std::uint8_t* src, std::int32_t srcStep,
                              std::uint8_t* dst, std::int32_t dstStep, ImageSize roi, int pixelBytes,
                              int filtered);

template <Kernel K, int PixelBytes, int Filtered> struct Fixed3x3 {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi) {
        return FilterFixed(K, 3, src, srcStep, dst, dstStep, roi, PixelBytes, Filtered);
    }
};

template <Kernel K, int PixelBytes, int Filtered> struct FixedMask {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, std::int32_t mask) {
        if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, roi); s != StatusOk)
            return s;
        if (mask != 33 && mask != 55) return StatusBadMaskSize;
        return FilterFixed(K, mask == 33 ? 3 : 5, src, srcStep, dst, dstStep, roi, PixelBytes, Filtered);
    }
};

template <Roberts R, int PixelBytes, int Filtered> struct RobertsFilter {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi) {
        return FilterRoberts(R, src, srcStep, dst, dstStep, roi, PixelBytes, Filtered);
    }
};

} // namespace image_fixed

namespace builtin {
using image_entry::KernelEntry;
using image_fixed::Fixed3x3;
using image_fixed::FixedMask;
using image_fixed::Kernel;
using image_fixed::RobertsFilter;

inline constexpr KernelEntry<Fixed3x3<Kernel::PrewittHoriz, 1, 1>> ippiFilterPrewittHoriz_8u_C1R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::PrewittHoriz, 3, 3>> ippiFilterPrewittHoriz_8u_C3R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::PrewittHoriz, 4, 3>> ippiFilterPrewittHoriz_8u_AC4R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::PrewittVert, 1, 1>> ippiFilterPrewittVert_8u_C1R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::PrewittVert, 3, 3>> ippiFilterPrewittVert_8u_C3R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::PrewittVert, 4, 3>> ippiFilterPrewittVert_8u_AC4R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::SobelHoriz, 1, 1>> ippiFilterSobelHoriz_8u_C1R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::SobelHoriz, 3, 3>> ippiFilterSobelHoriz_8u_C3R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::SobelHoriz, 4, 3>> ippiFilterSobelHoriz_8u_AC4R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::SobelVert, 1, 1>> ippiFilterSobelVert_8u_C1R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::SobelVert, 3, 3>> ippiFilterSobelVert_8u_C3R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::SobelVert, 4, 3>> ippiFilterSobelVert_8u_AC4R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::Sharpen, 1, 1>> ippiFilterSharpen_8u_C1R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::Sharpen, 3, 3>> ippiFilterSharpen_8u_C3R{};
inline constexpr KernelEntry<Fixed3x3<Kernel::Sharpen, 4, 3>> ippiFilterSharpen_8u_AC4R{};
inline constexpr KernelEntry<RobertsFilter<image_fixed::Roberts::Down, 1, 1>> ippiFilterRobertsDown_8u_C1R{};
inline constexpr KernelEntry<RobertsFilter<image_fixed::Roberts::Down, 3, 3>> ippiFilterRobertsDown_8u_C3R{};
inline constexpr KernelEntry<RobertsFilter<image_fixed::Roberts::Down, 4, 3>> ippiFilterRobertsDown_8u_AC4R{};
inline constexpr KernelEntry<RobertsFilter<image_fixed::Roberts::Up, 1, 1>> ippiFilterRobertsUp_8u_C1R{};
inline constexpr KernelEntry<RobertsFilter<image_fixed::Roberts::Up, 3, 3>> ippiFilterRobertsUp_8u_C3R{};
inline constexpr KernelEntry<RobertsFilter<image_fixed::Roberts::Up, 4, 3>> ippiFilterRobertsUp_8u_AC4R{};
inline constexpr KernelEntry<FixedMask<Kernel::Laplace, 1, 1>> ippiFilterLaplace_8u_C1R{};
inline constexpr KernelEntry<FixedMask<Kernel::Laplace, 3, 3>> ippiFilterLaplace_8u_C3R{};
inline constexpr KernelEntry<FixedMask<Kernel::Laplace, 4, 3>> ippiFilterLaplace_8u_AC4R{};
inline constexpr KernelEntry<FixedMask<Kernel::Gauss, 1, 1>> ippiFilterGauss_8u_C1R{};
inline constexpr KernelEntry<FixedMask<Kernel::Gauss, 3, 3>> ippiFilterGauss_8u_C3R{};
inline constexpr KernelEntry<FixedMask<Kernel::Gauss, 4, 4>> ippiFilterGauss_8u_C4R{};
inline constexpr KernelEntry<FixedMask<Kernel::Gauss, 4, 3>> ippiFilterGauss_8u_AC4R{};
inline constexpr KernelEntry<FixedMask<Kernel::Hipass, 1, 1>> ippiFilterHipass_8u_C1R{};
inline constexpr KernelEntry<FixedMask<Kernel::Hipass, 3, 3>> ippiFilterHipass_8u_C3R{};
inline constexpr KernelEntry<FixedMask<Kernel::Hipass, 4, 3>> ippiFilterHipass_8u_AC4R{};
inline constexpr KernelEntry<FixedMask<Kernel::Lowpass, 1, 1>> ippiFilterLowpass_8u_C1R{};
inline constexpr KernelEntry<FixedMask<Kernel::Lowpass, 3, 3>> ippiFilterLowpass_8u_C3R{};
inline constexpr KernelEntry<FixedMask<Kernel::Lowpass, 4, 3>> ippiFilterLowpass_8u_AC4R{};

} // namespace builtin
