// Built-ins of the mirror entries: axis 0 reverses the order of the rows,
// axis 1 the order of the pixels within each row, axis 2 both (a half
// turn). A pixel of T elements moves whole, except that AC4 moves bytes 0..2
// only: out of place byte 3 of the destination is never written, in place
// byte 3 of every pixel stays where it was.
//
// Checks: source or destination (the one image in place) -8; width or
// height below 1 -6; axis not 0, 1 or 2 -21. Steps are not tested.
//
// Threads: re-entrant, no state.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace image_mirror {

// Pixels of Channels elements of T, of which the first Moved are mirrored.
template <class T, int Channels, int Moved> struct Pixel {
    static constexpr bool whole = Channels == Moved;

    // n pixels of s into d, in the same order.
    static void CopyRow(const T* s, T* d, std::size_t n) {
        if constexpr (whole) {
            std::memcpy(d, s, n * Channels * sizeof(T));
        } else {
            for (std::size_t j = 0; j < n; ++j)
                for (int c = 0; c < Moved; ++c)
                    d[j * Channels + c] = s[j * Channels + c];
        }
    }
    // n pixels of s into d, in reverse order (s and d do not overlap). The
    // forms are the loops the compiler vectorises: three-byte pixels as the
    // reversed bytes with bytes 0 and 2 of every pixel exchanged back,
    // four-byte pixels as four statements.
    static void ReverseRow(const T* s, T* d, std::size_t n) {
        if constexpr (whole && Channels == 1) {
            for (std::size_t j = 0; j < n; ++j)
                d[j] = s[n - 1 - j];
        } else if constexpr (whole && Channels == 3) {
            const std::size_t bytes = 3 * n;
            for (std::size_t i = 0; i < bytes; ++i)
                d[i] = s[bytes - 1 - i];
            for (std::size_t j = 0; j < n; ++j) {
                const T first = d[3 * j];
                d[3 * j] = d[3 * j + 2];
                d[3 * j + 2] = first;
            }
        } else if constexpr (whole && Channels == 4) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::size_t k = (n - 1 - j) * 4;
                d[k] = s[4 * j];
                d[k + 1] = s[4 * j + 1];
                d[k + 2] = s[4 * j + 2];
                d[k + 3] = s[4 * j + 3];
            }
        } else {
            for (std::size_t j = 0; j < n; ++j)
                for (int c = 0; c < Moved; ++c)
                    d[(n - 1 - j) * Channels + c] = s[j * Channels + c];
        }
    }
    static void Swap(T* a, T* b) {
        for (int c = 0; c < Moved; ++c)
            std::swap(a[c], b[c]);
    }
    // Pixels j and n-1-j of one row exchanged.
    static void ReverseInPlace(T* row, std::size_t n) {
        for (std::size_t j = 0; j < n / 2; ++j)
            Swap(row + j * Channels, row + (n - 1 - j) * Channels);
    }
};

inline PrimitiveStatus CheckAxis(ImageSize size, std::int32_t axis) {
    if (BadImageSize(size)) return StatusBadSize;
    if (axis < 0 || axis > 2) return StatusBadMirrorAxis;
    return StatusOk;
}

template <class T, int Channels, int Moved> struct Mirror {
    using P = Pixel<T, Channels, Moved>;
    static PrimitiveStatus Run(const T* src, std::int32_t srcStep, T* dst, std::int32_t dstStep,
                               ImageSize size, std::int32_t axis) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (const PrimitiveStatus bad = CheckAxis(size, axis)) return bad;
        const auto width = static_cast<std::size_t>(size.width);
        const std::int32_t h = size.height;
        for (std::int32_t i = 0; i < h; ++i) {
            const T* s = ImageRow(src, srcStep, i);
            T* d = ImageRow(dst, dstStep, axis == 1 ? i : h - 1 - i);
            if (axis == 0)
                P::CopyRow(s, d, width);
            else
                P::ReverseRow(s, d, width);
        }
        return StatusOk;
    }
};

template <class T, int Channels, int Moved> struct MirrorInPlace {
    using P = Pixel<T, Channels, Moved>;
    static PrimitiveStatus Run(T* srcDst, std::int32_t step, ImageSize size, std::int32_t axis) {
        if (!srcDst) return StatusNullPointer;
        if (const PrimitiveStatus bad = CheckAxis(size, axis)) return bad;
        const auto width = static_cast<std::size_t>(size.width);
        const std::int32_t h = size.height;
        if (axis == 1) {
            for (std::int32_t i = 0; i < h; ++i)
                P::ReverseInPlace(ImageRow(srcDst, step, i), width);
            return StatusOk;
        }
        for (std::int32_t i = 0; i < h / 2; ++i) {
            T* top = ImageRow(srcDst, step, i);
            T* bottom = ImageRow(srcDst, step, h - 1 - i);
            for (std::size_t j = 0; j < width; ++j)
                P::Swap(top + j * Channels, bottom + (axis == 0 ? j : width - 1 - j) * Channels);
        }
        // The middle row of an odd height turns about its own centre.
        if (axis == 2 && h % 2 == 1) P::ReverseInPlace(ImageRow(srcDst, step, h / 2), width);
        return StatusOk;
    }
};

} // namespace image_mirror

namespace builtin {
namespace im = image_mirror;
using image_entry::KernelEntry;

inline constexpr KernelEntry<im::Mirror<std::uint8_t, 1, 1>> ippiMirror_8u_C1R{};
inline constexpr KernelEntry<im::Mirror<std::uint8_t, 3, 3>> ippiMirror_8u_C3R{};
inline constexpr KernelEntry<im::Mirror<std::uint8_t, 4, 4>> ippiMirror_8u_C4R{};
inline constexpr KernelEntry<im::Mirror<std::uint8_t, 4, 3>> ippiMirror_8u_AC4R{};
inline constexpr KernelEntry<im::Mirror<std::uint16_t, 1, 1>> ippiMirror_16u_C1R{};
inline constexpr KernelEntry<im::MirrorInPlace<std::uint8_t, 1, 1>> ippiMirror_8u_C1IR{};
inline constexpr KernelEntry<im::MirrorInPlace<std::uint8_t, 4, 4>> ippiMirror_8u_C4IR{};
inline constexpr KernelEntry<im::MirrorInPlace<std::uint8_t, 4, 3>> ippiMirror_8u_AC4IR{};

} // namespace builtin
