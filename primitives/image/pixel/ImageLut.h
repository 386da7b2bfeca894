// Built-ins of the look-up-table entries on 8-bit images: each channel's
// levels and values become a 256-entry table (plain steps, straight lines,
// or cubics through four control points) and every sample is mapped through
// its channel's table; AC4 never writes byte 3. The palette entries map
// (sample AND 2^bits - 1) to 3 bytes or one 32-bit word.
// Checks, one channel: src or dst null, then values or levels null -8; size
// -6; srcStep, then dstStep -14; fewer than 2 levels -106. Several
// channels: src or dst, then the three arrays -8; channel by channel a null
// values or levels -8, fewer than 2 levels -106; size -6; steps -14; then
// the cubic entries fall back to straight lines when any channel has fewer
// than 4 levels. Palette: pointers -8; steps -14; size -6; bits outside
// 1..8 -11.
//
// Interval ends are clamped: a plain interval's to 0..256, so one wholly
// above 255 maps nothing; a straight-line or cubic interval starts at 0..255
// and ends at 0..256, and when those clamped ends are one apart the single
// sample takes the interval's first value directly (so t[0] for an interval
// from below 0 to 1, t[255] for one wholly above 255); otherwise the samples
// take the values of its line or cubic. A cubic whose control points share a
// level (a zero determinant) uses the straight line of its interval.
//
// Threads: re-entrant; the tables live on the caller's stack.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <array>
#include <cstdint>

namespace image_lut {

enum class Interpolation { Plain, Linear, Cubic };

using LutTable = std::array<std::uint8_t, 256>;

// The table of one channel (n at least 2).
LutTable BuildTable(Interpolation kind, const std::int32_t* values, const std::int32_t* levels,
                    std::int32_t n);

// Maps a region through one table per computed channel.
template <class L>
void MapThroughTables(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                      std::int32_t dstStep, ImageSize size, const LutTable* tables) {
    // One channel: the table widened to 32-bit entries, so the look-ups of
    // a row become a loop the compiler vectorises (gathers on AVX2).
    [[maybe_unused]] alignas(32) std::uint32_t wide[L::channels == 1 ? 256 : 1];
    if constexpr (L::channels == 1)
        for (std::size_t v = 0; v < 256; ++v)
            wide[v] = tables[0][v];
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        if constexpr (L::channels == 1) {
            const std::uint32_t* __restrict t = wide;
            const std::uint8_t* __restrict in = s;
            std::uint8_t* __restrict out = d;
            for (std::int32_t x = 0; x < size.width; ++x)
                out[x] = static_cast<std::uint8_t>(t[in[x]]);
        } else {
            for (std::int32_t x = 0; x < size.width; ++x)
                for (int c = 0; c < L::computed; ++c)
                    d[x * L::channels + c] = tables[c][s[x * L::channels + c]];
        }
    });
}

template <Interpolation K> struct LutOne {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::int32_t* values,
                               const std::int32_t* levels, std::int32_t n) {
        if (AnyNull(src, dst) || AnyNull(values, levels)) return StatusNullPointer;
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        if (n < 2) return StatusBadLutLevels;
        const Interpolation kind = K == Interpolation::Cubic && n < 4 ? Interpolation::Linear : K;
        const LutTable table = BuildTable(kind, values, levels, n);
        MapThroughTables<image_layout::C1>(src, srcStep, dst, dstStep, size, &table);
        return StatusOk;
    }
};

template <Interpolation K, class L> struct LutMany {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize size, const std::int32_t** values,
                               const std::int32_t** levels, std::int32_t* n) {
        if (AnyNull(src, dst) || AnyNull(values, levels) || !n) return StatusNullPointer;
        bool fewerThanFour = false;
        for (int c = 0; c < L::computed; ++c) {
            if (AnyNull(values[c], levels[c])) return StatusNullPointer;
            if (n[c] < 2) return StatusBadLutLevels;
            fewerThanFour = fewerThanFour || n[c] < 4;
        }
        if (BadImageSize(size)) return StatusBadSize;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        const Interpolation kind = K == Interpolation::Cubic && fewerThanFour ? Interpolation::Linear : K;
        LutTable tables[L::computed];
        for (int c = 0; c < L::computed; ++c)
            tables[c] = BuildTable(kind, values[c], levels[c], n[c]);
        MapThroughTables<L>(src, srcStep, dst, dstStep, size, tables);
        return StatusOk;
    }
    // In place (C4IR).
    static PrimitiveStatus Run(std::uint8_t* srcDst, std::int32_t step, ImageSize size,
                               const std::int32_t** values, const std::int32_t** levels,
                               std::int32_t* n) {
        return Run(srcDst, step, srcDst, step, size, values, levels, n);
    }
};

template <class Entry> struct Palette {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, Entry* dst,
                               std::int32_t dstStep, ImageSize size, const Entry* table,
                               std::int32_t bits) {
        if (AnyNull(src, table) || !dst) return StatusNullPointer;
        if (srcStep < 1 || dstStep < 1) return StatusBadStep;
        if (BadImageSize(size)) return StatusBadSize;
        if (bits < 1 || bits > 8) return StatusOutOfRange;
        const unsigned mask = (1u << bits) - 1;
        image_layout::ForRows(size, [&](std::int32_t y) {
            const std::uint8_t* s = ImageRow(src, srcStep, y);
            Entry* d = ImageRow(dst, dstStep, y);
            for (std::int32_t x = 0; x < size.width; ++x) {
                const unsigned index = s[x] & mask;
                if constexpr (sizeof(Entry) == 1)
                    for (int k = 0; k < 3; ++k)
                        d[3 * x + k] = table[3 * index + k];
                else
                    d[x] = table[index];
            }
        });
        return StatusOk;
    }
};

} // namespace image_lut

namespace builtin {
using image_entry::KernelEntry;
using image_layout::AC4;
using image_layout::C3;
using image_layout::C4;
using image_lut::Interpolation;
using image_lut::LutMany;
using image_lut::LutOne;

inline constexpr KernelEntry<LutOne<Interpolation::Plain>> ippiLUT_8u_C1R{};
inline constexpr KernelEntry<LutMany<Interpolation::Plain, C3>> ippiLUT_8u_C3R{};
inline constexpr KernelEntry<LutMany<Interpolation::Plain, C4>> ippiLUT_8u_C4R{};
inline constexpr KernelEntry<LutMany<Interpolation::Plain, C4>> ippiLUT_8u_C4IR{};
inline constexpr KernelEntry<LutOne<Interpolation::Linear>> ippiLUT_Linear_8u_C1R{};
inline constexpr KernelEntry<LutMany<Interpolation::Linear, C3>> ippiLUT_Linear_8u_C3R{};
inline constexpr KernelEntry<LutMany<Interpolation::Linear, AC4>> ippiLUT_Linear_8u_AC4R{};
inline constexpr KernelEntry<LutOne<Interpolation::Cubic>> ippiLUT_Cubic_8u_C1R{};
inline constexpr KernelEntry<LutMany<Interpolation::Cubic, C3>> ippiLUT_Cubic_8u_C3R{};
inline constexpr KernelEntry<LutMany<Interpolation::Cubic, C4>> ippiLUT_Cubic_8u_C4R{};
inline constexpr KernelEntry<image_lut::Palette<std::uint8_t>> ippiLUTPalette_8u24u_C1R{};
inline constexpr KernelEntry<image_lut::Palette<std::uint32_t>> ippiLUTPalette_8u32u_C1R{};

} // namespace builtin
