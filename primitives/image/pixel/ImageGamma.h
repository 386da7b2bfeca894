// Built-ins of the forward and inverse gamma entries (BT.709 transfer curve
// and its inverse) on 8-bit C3 and AC4 images: every colour byte is mapped
// through one of two constant 256-entry tables; AC4 never writes byte 3.
// Checks: pointers -8; size -6; steps -14.
//
// Threads: re-entrant; the tables are constant after their first use.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <array>
#include <cstdint>

namespace image_gamma {

enum class Direction { Forward, Inverse };

// Fwd[i] = round(255 E(i/255)) and Inv[i] = round(255 R(i/255)), ties to even.
const std::array<std::uint8_t, 256>& GammaTable(Direction direction);

template <Direction D, class L> struct Gamma {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        const std::uint8_t* table = GammaTable(D).data();
        size = image_layout::Contiguous<L>(size, srcStep, dstStep);
        image_layout::ForRows(size, [&](std::int32_t y) {
            image_layout::LookUpRow<L>(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y),
                                       size.width, table);
        });
        return StatusOk;
    }
    static PrimitiveStatus Run(std::uint8_t* srcDst, std::int32_t step, ImageSize size) {
        return Run(srcDst, step, srcDst, step, size);
    }
};

} // namespace image_gamma

namespace builtin {
using image_entry::KernelEntry;
using image_gamma::Direction;
using image_gamma::Gamma;
using image_layout::AC4;
using image_layout::C3;

inline constexpr KernelEntry<Gamma<Direction::Forward, C3>> ippiGammaFwd_8u_C3R{};
inline constexpr KernelEntry<Gamma<Direction::Forward, AC4>> ippiGammaFwd_8u_AC4R{};
inline constexpr KernelEntry<Gamma<Direction::Forward, C3>> ippiGammaFwd_8u_C3IR{};
inline constexpr KernelEntry<Gamma<Direction::Inverse, C3>> ippiGammaInv_8u_C3R{};
inline constexpr KernelEntry<Gamma<Direction::Inverse, AC4>> ippiGammaInv_8u_AC4R{};
inline constexpr KernelEntry<Gamma<Direction::Inverse, C3>> ippiGammaInv_8u_C3IR{};

} // namespace builtin
