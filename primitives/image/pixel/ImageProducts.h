// Built-ins of the remaining per-pixel arithmetic of 8-bit images: products
// normalised by 255 (with a constant pixel or with a second image), squares
// with scale factor, absolute differences, the maximum of a region and the
// weighted accumulation into a float image. AC4 never writes byte 3.
//
// Normalised products are floor(x * y / 255) through the exact shift form
// M255. Squares follow the scale-factor rule with the zero limit 16 (past it
// the loop writes zeros itself, no fill). The maximum stops after the first
// complete row that reaches 255. The accumulation computes a + alpha (x - a)
// in double precision and rounds once to float.
//
// Check orders (each entry keeps its own):
//   MulCScale: source, constant, destination -8; steps -14; size -6 (in
//     place: the out-of-place form with the image as both).
//   MulScale C1, AC4: pointers -8; steps -14; size -6. C3, C4: size -6
//     first, then as C1 over width x channels bytes.
//   Sqr: pointers -8; size -6; steps -14; AC4 scratch row -9.
//   AbsDiff, AbsDiffC: pointers -8; size -6; a step below the width -14.
//   Max: source, result -8; size -6; step -14.
//   AddWeighted: pointers -8; size -6; source step below the width or
//     accumulator step below 4 x width -14; accumulator step not a multiple
//     of 4 -108.
//
// Threads: re-entrant; only the AC4 squares allocate, for the call.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/ImageRules.h"
#include "primitives/signal/ScaleFactor.h"

#include <cstdint>

namespace image_products {

using image_layout::AC4;
using image_layout::C1;
using image_layout::C3;
using image_layout::C4;
using image_rules::M255;

// The constant of a one-channel entry is a byte, of the others an array.
inline const std::uint8_t* ValuePointer(const std::uint8_t* value) {
    return value;
}
inline const std::uint8_t* ValuePointer(const std::uint8_t& value) {
    return &value;
}

template <class L>
PrimitiveStatus MulConstScaleRows(const std::uint8_t* src, std::int32_t srcStep,
                                  const std::uint8_t* value, std::uint8_t* dst,
                                  std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src, value, dst)) return StatusNullPointer;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (BadImageSize(size)) return StatusBadSize;
    const image_layout::ChannelRun run = image_layout::MakeChannelRun<L>(value);
    image_layout::ForRows(size, [&](std::int32_t y) {
        image_layout::MapRowPerChannel<L>(
            ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y), size.width, run,
            [](std::uint8_t x, std::uint8_t c) { return static_cast<std::uint8_t>(M255(x * c)); });
    });
    return StatusOk;
}

// dst = floor(src x constant / 255); V is the constant's argument type.
template <class L, class V> struct MulConstScale {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, V value,
                               std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
        return MulConstScaleRows<L>(src, srcStep, ValuePointer(value), dst, dstStep, size);
    }
};
template <class L, class V> struct MulConstScaleInPlace {
    static PrimitiveStatus Run(V value, std::uint8_t* srcDst, std::int32_t step, ImageSize size) {
        return MulConstScaleRows<L>(srcDst, step, ValuePointer(value), srcDst, step, size);
    }
};

// srcDst = floor(src x srcDst / 255).
template <class L> struct MulScaleInPlace {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* srcDst,
                               std::int32_t srcDstStep, ImageSize size) {
        if constexpr (L::flat && L::channels > 1) {
            if (BadImageSize(size)) return StatusBadSize;
            return MulScaleInPlace<C1>::Run(src, srcStep, srcDst, srcDstStep,
                                            ImageSize{size.width * L::channels, size.height});
        } else {
            if (AnyNull(src, srcDst)) return StatusNullPointer;
            if (srcStep < 1 || srcDstStep < 1) return StatusBadStep;
            if (BadImageSize(size)) return StatusBadSize;
            image_layout::ForRows(size, [&](std::int32_t y) {
                std::uint8_t* d = ImageRow(srcDst, srcDstStep, y);
                image_layout::MapRow<L>(ImageRow(src, srcStep, y), d, d, size.width,
                                        [](std::uint8_t x, std::uint8_t z) {
                                            return static_cast<std::uint8_t>(M255(x * z));
                                        });
            });
            return StatusOk;
        }
    }
};

// Calls loop(square) with the per-byte square of sf's branch of the rule.
template <class Loop> void RunSquares(std::int32_t sf, Loop&& loop) {
    constexpr auto kind = scale_factor::Kind::Product;
    if (sf > scale_factor::ZeroLimit<std::uint8_t, kind>()) {
        loop([](std::uint8_t) { return std::uint8_t{0}; });
        return;
    }
    scale_factor::RunScaled<std::uint8_t, kind>(sf, [&](auto scale) {
        loop([scale](std::uint8_t x) { return scale(std::int32_t{x} * x); });
    });
}

// One row of n bytes squared with scale factor sf. Null -8; n below 1 -6.
PrimitiveStatus SquareRow8u(const std::uint8_t* src, std::uint8_t* dst, std::int32_t n,
                            std::int32_t sf);

// The squares of a checked region; AC4 squares every byte of a source row
// into a scratch row and copies bytes 0..2 of its pixels.
template <class L>
PrimitiveStatus SquareRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                           std::int32_t dstStep, ImageSize size, std::int32_t sf);

template <class L> struct Square {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, std::int32_t sf) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        return SquareRows<L>(src, srcStep, dst, dstStep, size, sf);
    }
};
template <class L> struct SquareInPlace {
    static PrimitiveStatus Run(std::uint8_t* srcDst, std::int32_t step, ImageSize size,
                               std::int32_t sf) {
        if (!srcDst) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (step < 1) return StatusBadStep;
        return SquareRows<L>(srcDst, step, srcDst, step, size, sf);
    }
};

struct AbsDiff {
    static PrimitiveStatus Run(const std::uint8_t* src1, std::int32_t src1Step,
                               const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size);
};
struct AbsDiffConstant {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, std::int32_t value);
};
struct Maximum {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, ImageSize size,
                               std::uint8_t* max);
};
struct AddWeighted {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, float* srcDst,
                               std::int32_t srcDstStep, ImageSize size, float alpha);
};

} // namespace image_products

namespace builtin {
namespace ip = image_products;
using image_entry::KernelEntry;
using PixelConstant = const std::uint8_t*;

inline constexpr KernelEntry<ip::MulConstScale<ip::C1, std::uint8_t>> ippiMulCScale_8u_C1R{};
inline constexpr KernelEntry<ip::MulConstScale<ip::C3, PixelConstant>> ippiMulCScale_8u_C3R{};
inline constexpr KernelEntry<ip::MulConstScale<ip::C4, PixelConstant>> ippiMulCScale_8u_C4R{};
inline constexpr KernelEntry<ip::MulConstScaleInPlace<ip::C1, std::uint8_t>> ippiMulCScale_8u_C1IR{};
inline constexpr KernelEntry<ip::MulConstScaleInPlace<ip::C3, PixelConstant>> ippiMulCScale_8u_C3IR{};
inline constexpr KernelEntry<ip::MulConstScaleInPlace<ip::C4, PixelConstant>> ippiMulCScale_8u_C4IR{};
inline constexpr KernelEntry<ip::MulConstScaleInPlace<ip::AC4, PixelConstant>> ippiMulCScale_8u_AC4IR{};
inline constexpr KernelEntry<ip::MulScaleInPlace<ip::C1>> ippiMulScale_8u_C1IR{};
inline constexpr KernelEntry<ip::MulScaleInPlace<ip::C3>> ippiMulScale_8u_C3IR{};
inline constexpr KernelEntry<ip::MulScaleInPlace<ip::C4>> ippiMulScale_8u_C4IR{};
inline constexpr KernelEntry<ip::MulScaleInPlace<ip::AC4>> ippiMulScale_8u_AC4IR{};
inline constexpr KernelEntry<ip::Square<ip::C3>> ippiSqr_8u_C3RSfs{};
inline constexpr KernelEntry<ip::Square<ip::AC4>> ippiSqr_8u_AC4RSfs{};
inline constexpr KernelEntry<ip::SquareInPlace<ip::C3>> ippiSqr_8u_C3IRSfs{};
inline constexpr KernelEntry<ip::SquareInPlace<ip::AC4>> ippiSqr_8u_AC4IRSfs{};
inline constexpr KernelEntry<ip::AbsDiff> ippiAbsDiff_8u_C1R{};
inline constexpr KernelEntry<ip::AbsDiffConstant> ippiAbsDiffC_8u_C1R{};
inline constexpr KernelEntry<ip::Maximum> ippiMax_8u_C1R{};
inline constexpr KernelEntry<ip::AddWeighted> ippiAddWeighted_8u32f_C1IR{};

} // namespace builtin
