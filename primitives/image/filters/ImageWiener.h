// Built-ins of the adaptive (Wiener) noise filter on 8-bit images (C1, C3,
// AC4: bytes 0..2 filtered, byte 3 never written) and its buffer size.
//
// The window of destination pixel (x, y) covers source columns
// x - (mw - 1 - ax) .. x + ax and rows y - (mh - 1 - ay) .. y + ay (the
// anchor counts from the mask's far end). Per channel, with M = mw * mh and
// r = 1/M in single precision: mu = S1 * r and B = S2 - r * S1^2 (extended
// precision, then single), B raised to the noise level nu; the result is
// mu + (s - mu) * (B - nu) / B in extended precision truncated toward zero
// (the factor is 0 when B is 0).
// Noise: one value (C1) or three (C3, AC4) in [0, 1), a pixel variance over
// 65025; nu = n * 65025 * mw * mh. When any tested value is below the
// single-precision epsilon, nu is estimated for every channel as the mean
// of B over the image (with nu = 0) and n = nu / 65025 / M is written back
// into every tested channel.
// Checks: pointers (noise and buffer included) -8; size -6; mw or mh below
// 2 -33; anchor outside the mask -34; steps below 1 -14; a noise value
// below 0, not below 1 or not a number -125.
//
// Buffer size: 16 * R + 15 bytes with R = (W * channels + 6) rounded down
// to a multiple of 4 for 3 or 4 channels, (W + mw + 6) likewise for one.
// An AC4 image takes channels = 4. Checks: pointer -8; size -6; channels
// other than 1, 3, 4 -53; mw or mh below 2 -33; a size beyond the 32-bit
// range -6. The window sums are kept exact in the buffer, so a buffer of
// the reported size holds them for every mask.
//
// Threads: re-entrant; all working data is in the caller's buffer.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageEntry.h"

#include <cstdint>

namespace image_wiener {

PrimitiveStatus FilterWiener(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                             std::int32_t dstStep, ImageSize roi, ImageSize mask, ImagePoint anchor,
                             float* noise, std::uint8_t* buffer, int pixelBytes, int filtered);
PrimitiveStatus WienerBufferSize(ImageSize roi, ImageSize mask, std::int32_t channels, std::int32_t* size);

template <int PixelBytes, int Filtered> struct Wiener {
    static PrimitiveStatus Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                               std::int32_t dstStep, ImageSize roi, ImageSize mask, ImagePoint anchor,
                               float* noise, std::uint8_t* buffer) {
        return FilterWiener(src, srcStep, dst, dstStep, roi, mask, anchor, noise, buffer, PixelBytes, Filtered);
    }
};

struct WienerSize {
    static PrimitiveStatus Run(ImageSize roi, ImageSize mask, std::int32_t channels, std::int32_t* size) {
        return WienerBufferSize(roi, mask, channels, size);
    }
};

} // namespace image_wiener

namespace builtin {
using image_entry::KernelEntry;

inline constexpr KernelEntry<image_wiener::Wiener<1, 1>> ippiFilterWiener_8u_C1R{};
inline constexpr KernelEntry<image_wiener::Wiener<3, 3>> ippiFilterWiener_8u_C3R{};
inline constexpr KernelEntry<image_wiener::Wiener<4, 3>> ippiFilterWiener_8u_AC4R{};
inline constexpr KernelEntry<image_wiener::WienerSize> ippiFilterWienerGetBufferSize{};

} // namespace builtin
