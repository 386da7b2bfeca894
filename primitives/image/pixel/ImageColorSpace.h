// Built-ins of the per-pixel colour-space conversions of 8-bit images: RGB
// to HLS, HSV, YCC, YCbCr, YUV, XYZ and CIE LUV, and BGR to CIE Lab. Input
// bytes 0..2 are R, G, B (B, G, R for Lab); outputs go to bytes 0..2 in the
// order of the entry's name; AC4 never writes byte 3.
// Integer conversions are exact 16.16 fixed point; the floating-point ones
// are defined by double precision with single-precision constants (the
// pixel formulas, ConvertPixel), which gives the bytes of extended
// intermediates except on exact rounding boundaries. The row loops give
// those bytes by cheaper means: HLS and HSV in integers, LUV and Lab in
// single precision wherever its error cannot change a byte.
// The LUV entries run in the default floating-point environment and give
// the caller's environment back on return.
// Checks: pointers -8; size -6; steps are not tested.
//
// Threads: re-entrant; the constant tables are built on first use.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/ImageVectors.h"

#include <cfenv>
#include <cstdint>

namespace image_color {

enum class Space { HLS, HSV, YCC, YCbCr, YUV, XYZ, LUV, Lab };

// One pixel of a conversion: three source bytes in, three bytes out.
template <Space S> void ConvertPixel(const std::uint8_t* s, std::uint8_t* d);

template <> void ConvertPixel<Space::HLS>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::HSV>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::YCC>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::YCbCr>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::YUV>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::XYZ>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::LUV>(const std::uint8_t* s, std::uint8_t* d);
template <> void ConvertPixel<Space::Lab>(const std::uint8_t* s, std::uint8_t* d);

// Every pixel of a region of `channels`-byte pixels (3 or 4) converted, row
// by row, in blocks of pixels split into planes: each space converts a
// block plane by plane in loops the compiler vectorises, and gives the
// bytes of ConvertPixel. Two bodies: the baseline one, and on x86-64
// processors with AVX2 one built for AVX2 whose three-channel blocks are
// split and merged with byte shuffles; ConvertRows runs the one this
// processor supports. Both give the same bytes.
void ConvertRows(Space space, const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                 ImageSize size, std::int32_t channels);
void ConvertRowsBaseline(Space space, const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                         std::int32_t dstStep, ImageSize size, std::int32_t channels);
#if PN_IMAGE_AVX2
void ConvertRowsAvx2(Space space, const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                     std::int32_t dstStep, ImageSize size, std::int32_t channels);
#endif

// Every pixel of a region of `channels`-byte pixels converted.
template <Space S>
PrimitiveStatus ConvertImage(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                             std::int32_t dstStep, ImageSize size, std::int32_t channels) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    // LUV runs in the default environment (round to nearest, exceptions
    // masked) whatever the caller set, and gives the caller's back.
    std::fenv_t callers{};
    if constexpr (S == Space::LUV) {
        std::fegetenv(&callers);
        std::fesetenv(FE_DFL_ENV);
    }
    ConvertRows(S, src, srcStep, dst, dstStep, size, channels);
    if constexpr (S == Space::LUV) std::fesetenv(&callers);
    return StatusOk;
}

template <Space S, class L> struct ColorSpace {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        return ConvertImage<S>(src, srcStep, dst, dstStep, size, L::channels);
    }
};

} // namespace image_color

namespace builtin {
using image_color::ColorSpace;
using image_color::Space;
using image_entry::KernelEntry;

inline constexpr KernelEntry<ColorSpace<Space::HLS, image_layout::C3>> ippiRGBToHLS_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::HLS, image_layout::AC4>> ippiRGBToHLS_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::HSV, image_layout::C3>> ippiRGBToHSV_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::HSV, image_layout::AC4>> ippiRGBToHSV_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::YCC, image_layout::C3>> ippiRGBToYCC_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::YCC, image_layout::AC4>> ippiRGBToYCC_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::YCbCr, image_layout::C3>> ippiRGBToYCbCr_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::YCbCr, image_layout::AC4>> ippiRGBToYCbCr_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::YUV, image_layout::C3>> ippiRGBToYUV_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::YUV, image_layout::AC4>> ippiRGBToYUV_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::XYZ, image_layout::C3>> ippiRGBToXYZ_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::XYZ, image_layout::AC4>> ippiRGBToXYZ_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::LUV, image_layout::C3>> ippiRGBToLUV_8u_C3R{};
inline constexpr KernelEntry<ColorSpace<Space::LUV, image_layout::AC4>> ippiRGBToLUV_8u_AC4R{};
inline constexpr KernelEntry<ColorSpace<Space::Lab, image_layout::C3>> ippiBGRToLab_8u_C3R{};

} // namespace builtin
