// Built-ins of the compositing of two 8-bit images with one constant alpha
// each (alpha1 for the first source A, alpha2 for the second B), by one of
// twelve operations; C1, C3 and C4 process every byte alike (a C4 image's
// fourth byte is composited like the others, no alpha is read from the
// images). Types 0..5 (over, in, out, atop, xor, plus) take straight
// samples, 6..11 the same operations on premultiplied samples; every result
// is premultiplied. Divisions by 255 are the exact shift form M; types 5, 6,
// 9, 10 and 11 saturate, the others cannot exceed 255. Types 1, 2, 7 and 8
// do not read B's samples.
//
// Checks: A, B or destination null -8; width or height below 1 -6; type
// outside 0..11 (negative values included) -50. Steps are not tested.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/ImageRules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace image_alpha_composite {

using image_rules::M255;
using image_rules::Saturate255;

inline constexpr std::int32_t kTypes = 12;

// One destination byte of type Type from A and B with alphas a and b.
template <int Type>
constexpr std::uint8_t CompositeByte(std::uint32_t A, std::uint32_t B, std::uint32_t a,
                                     std::uint32_t b) {
    const std::uint32_t na = 255 - a, nb = 255 - b;
    if constexpr (Type == 0) return static_cast<std::uint8_t>(M255(A * a) + M255(M255(B * b) * na));
    if constexpr (Type == 1) return static_cast<std::uint8_t>(M255(M255(A * a) * b));
    if constexpr (Type == 2) return static_cast<std::uint8_t>(M255(M255(A * a) * nb));
    if constexpr (Type == 3)
        return static_cast<std::uint8_t>(M255(M255(A * a) * b) + M255(M255(B * b) * na));
    if constexpr (Type == 4)
        return static_cast<std::uint8_t>(M255(M255(A * a) * nb) + M255(M255(B * b) * na));
    if constexpr (Type == 5) return Saturate255(M255(A * a) + M255(B * b));
    if constexpr (Type == 6) return Saturate255(A + M255(B * na));
    if constexpr (Type == 7) return static_cast<std::uint8_t>(M255(A * b));
    if constexpr (Type == 8) return static_cast<std::uint8_t>(M255(A * nb));
    if constexpr (Type == 9) return Saturate255(M255(A * b) + M255(B * na));
    if constexpr (Type == 10) return Saturate255(M255(A * nb) + M255(B * na));
    if constexpr (Type == 11) return Saturate255(A + B);
    return 0;
}

// Types whose result does not depend on B.
constexpr bool ReadsOnlyA(int type) {
    return type == 1 || type == 2 || type == 7 || type == 8;
}

// One row of n bytes; B is not read by the types that do not need it.
template <int Type>
void CompositeRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d, std::size_t n,
                  std::uint32_t alphaA, std::uint32_t alphaB) {
    for (std::size_t i = 0; i < n; ++i) {
        if constexpr (ReadsOnlyA(Type))
            d[i] = CompositeByte<Type>(a[i], 0, alphaA, alphaB);
        else
            d[i] = CompositeByte<Type>(a[i], b[i], alphaA, alphaB);
    }
}

using RowFunction = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t,
                             std::uint32_t, std::uint32_t);

// The row loop of each type, indexed by the type.
template <std::size_t... T> constexpr std::array<RowFunction, kTypes> Rows(std::index_sequence<T...>) {
    return {&CompositeRow<static_cast<int>(T)>...};
}
inline constexpr std::array<RowFunction, kTypes> kRows = Rows(std::make_index_sequence<kTypes>{});

template <int Channels> struct AlphaCompositeConst {
    static PrimitiveStatus Run(const std::uint8_t* src1, std::int32_t src1Step, std::uint8_t alpha1,
                               const std::uint8_t* src2, std::int32_t src2Step, std::uint8_t alpha2,
                               std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                               std::int32_t type) {
        if (AnyNull(src1, src2, dst)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (static_cast<std::uint32_t>(type) >= static_cast<std::uint32_t>(kTypes))
            return StatusBadAlphaType;
        const RowFunction row = kRows[static_cast<std::size_t>(type)];
        const std::size_t n = static_cast<std::size_t>(size.width) * Channels;
        image_layout::ForRows(size, [&](std::int32_t y) {
            row(ImageRow(src1, src1Step, y), ImageRow(src2, src2Step, y), ImageRow(dst, dstStep, y),
                n, alpha1, alpha2);
        });
        return StatusOk;
    }
};

} // namespace image_alpha_composite

namespace builtin {
using image_entry::KernelEntry;

inline constexpr KernelEntry<image_alpha_composite::AlphaCompositeConst<1>> ippiAlphaCompC_8u_C1R{};
inline constexpr KernelEntry<image_alpha_composite::AlphaCompositeConst<3>> ippiAlphaCompC_8u_C3R{};
inline constexpr KernelEntry<image_alpha_composite::AlphaCompositeConst<4>> ippiAlphaCompC_8u_C4R{};

} // namespace builtin
