// Built-ins of the in-place addition, subtraction, multiplication and
// division of an 8-bit image by a constant pixel with scale factor (C3, C4,
// AC4), and the four-byte pixel fill they share. Byte k of the constant
// applies to byte k of every pixel; AC4 never writes byte 3.
//
// Add, Sub and Mul follow the scale-factor rule with the zero limits 9, 8
// and 16 (negative differences are 0); past the limit the region is cleared
// by the layout's fill, whose step test (-14) is then the only step test.
// Division divides exactly (ties to even) against a row of constant pixels:
// C3 and C4 with a zero constant byte still write the region (that channel
// 255 where the sample is non-zero, else 0) and return -10; AC4 returns -10
// before anything is written. No division reports +6.
//
// Check orders:
//   AddC/SubC/MulC: constant -8; image -8; height -6; width -6.
//   DivC: image, constant -8; size -6; step -14; scratch -9; then -10.
//   FillImage8uC4: destination, then pixel -8; size -6; step -14.
//
// Threads: re-entrant; the divisions hold scratch rows for the call only.
#pragma once

#include "primitives/image/pixel/ImageArithmetic.h"
#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <cstdint>

namespace image_const_arithmetic {

using image_layout::AC4;
using image_layout::C3;
using image_layout::C4;

// Every pixel of the region receives the four bytes (the contract of
// ippiSet_8u_C4R).
PrimitiveStatus FillImage8uC4(const std::uint8_t pixel[4], std::uint8_t* dst, std::int32_t dstStep,
                              ImageSize size);

// srcDst = scale(op(srcDst, constant of the channel)); sums and differences
// at the sf values with a byte-lane form run in byte lanes (same bytes).
template <class Op, class L> struct ScaledConstantInPlace {
    static PrimitiveStatus Run(const std::uint8_t* value, std::uint8_t* srcDst,
                               std::int32_t step, ImageSize size, std::int32_t sf) {
        constexpr auto kind = Op::kind;
        using W = scale_factor::IntermediateOf<std::uint8_t, kind>;
        if (!value) return StatusNullPointer;
        if (!srcDst) return StatusNullPointer;
        if (size.height < 1) return StatusBadSize;
        if (size.width < 1) return StatusBadSize;
        if (sf > scale_factor::ZeroLimit<std::uint8_t, kind>())
            return image_layout::ZeroFill<L>(srcDst, step, size);
        const image_layout::ChannelRun run = image_layout::MakeChannelRun<L>(value);
        const auto rows = [&](auto op) {
            image_layout::ForRows(size, [&](std::int32_t y) {
                std::uint8_t* row = ImageRow(srcDst, step, y);
                image_layout::MapRowPerChannel<L>(row, row, size.width, run, op);
            });
        };
        if (scaled_arithmetic::RunByteForm<Op, std::uint8_t>(sf, rows)) return StatusOk;
        scale_factor::RunScaled<std::uint8_t, kind>(sf, [&](auto scale) {
            rows([scale](std::uint8_t x, std::uint8_t c) {
                return scale(Op{}(static_cast<W>(x), static_cast<W>(c)));
            });
        });
        return StatusOk;
    }
};

// srcDst = srcDst / constant of the channel, scaled.
template <class L> struct DivideConstantInPlace {
    static PrimitiveStatus Run(const std::uint8_t* value, std::uint8_t* srcDst,
                               std::int32_t step, ImageSize size, std::int32_t sf);
};

} // namespace image_const_arithmetic

namespace builtin {
namespace ica = image_const_arithmetic;
using image_entry::KernelEntry;
using scaled_arithmetic::Add;
using scaled_arithmetic::Mul;
using scaled_arithmetic::Sub;

inline constexpr KernelEntry<ica::ScaledConstantInPlace<Add, ica::C3>> ippiAddC_8u_C3IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Add, ica::AC4>> ippiAddC_8u_AC4IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Add, ica::C4>> ippiAddC_8u_C4IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Sub, ica::C3>> ippiSubC_8u_C3IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Sub, ica::C4>> ippiSubC_8u_C4IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Mul, ica::C3>> ippiMulC_8u_C3IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Mul, ica::AC4>> ippiMulC_8u_AC4IRSfs{};
inline constexpr KernelEntry<ica::ScaledConstantInPlace<Mul, ica::C4>> ippiMulC_8u_C4IRSfs{};
inline constexpr KernelEntry<ica::DivideConstantInPlace<ica::C3>> ippiDivC_8u_C3IRSfs{};
inline constexpr KernelEntry<ica::DivideConstantInPlace<ica::C4>> ippiDivC_8u_C4IRSfs{};
inline constexpr KernelEntry<ica::DivideConstantInPlace<ica::AC4>> ippiDivC_8u_AC4IRSfs{};

} // namespace builtin
