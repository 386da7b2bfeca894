// Built-ins that add uniform or Gaussian pseudo-random noise to 8-bit
// images in place. One generator serves all: a subtract-with-borrow
// sequence seeded from *pSeed plus a fixed linear congruential sequence;
// rows top to bottom, processed bytes left to right draw from it in turn
// (AC4: the three colour bytes of each pixel, byte 3 never read or
// written), each becomes clamp(v + noise, 0, 255), and *pSeed receives the
// last subtract-with-borrow value.
// Checks, C1 and AC4: image or seed null -8; size -6; step -14; nothing
// written on an error, the seed included. C3 and C4: width below 1 -6 first,
// then the C1 routine over width x 3 (x 4) bytes.
//
// Threads: re-entrant; the state lives for one call.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageLayouts.h"

#include <climits>
#include <cstdint>

namespace image_noise {

// The generator of one call.
class NoiseGenerator {
public:
    explicit NoiseGenerator(std::uint32_t seed);
    // One step: the signed output r; LastValue() is the step's m.
    std::int32_t Next();
    std::uint32_t LastValue() const { return FA; }

private:
    std::uint32_t FA, FB, FC, FBorrow, FG;
};

enum class Distribution { Uniform, Gauss };

// Noise for `count` bytes per row of `channels`-byte pixels, the first
// `processed` bytes of each pixel; returns the checks' status.
PrimitiveStatus AddNoise(Distribution kind, std::uint8_t* image, std::int32_t step, ImageSize size,
                         std::int32_t channels, std::int32_t processed, std::uint8_t p1,
                         std::uint8_t p2, std::uint32_t* seed);

template <Distribution K, class L> struct AddRand {
    static PrimitiveStatus Run(std::uint8_t* image, std::int32_t step, ImageSize size,
                               std::uint8_t p1, std::uint8_t p2, std::uint32_t* seed) {
        if constexpr (L::flat && L::channels > 1) {
            // Whole rows of bytes through the one-channel routine.
            // A row of more bytes than a 32-bit width holds is refused as a
            // bad size rather than wrapped.
            if (size.width < 1 || size.width > INT32_MAX / L::channels) return StatusBadSize;
            return AddNoise(K, image, step, ImageSize{size.width * L::channels, size.height}, 1, 1,
                            p1, p2, seed);
        } else {
            return AddNoise(K, image, step, size, L::channels, L::computed, p1, p2, seed);
        }
    }
};

} // namespace image_noise

namespace builtin {
using image_entry::KernelEntry;
using image_noise::AddRand;
using image_noise::Distribution;

inline constexpr KernelEntry<AddRand<Distribution::Uniform, image_layout::C1>> ippiAddRandUniform_Direct_8u_C1IR{};
inline constexpr KernelEntry<AddRand<Distribution::Uniform, image_layout::C3>> ippiAddRandUniform_Direct_8u_C3IR{};
inline constexpr KernelEntry<AddRand<Distribution::Uniform, image_layout::C4>> ippiAddRandUniform_Direct_8u_C4IR{};
inline constexpr KernelEntry<AddRand<Distribution::Uniform, image_layout::AC4>> ippiAddRandUniform_Direct_8u_AC4IR{};
inline constexpr KernelEntry<AddRand<Distribution::Gauss, image_layout::C1>> ippiAddRandGauss_Direct_8u_C1IR{};
inline constexpr KernelEntry<AddRand<Distribution::Gauss, image_layout::C3>> ippiAddRandGauss_Direct_8u_C3IR{};
inline constexpr KernelEntry<AddRand<Distribution::Gauss, image_layout::C4>> ippiAddRandGauss_Direct_8u_C4IR{};
inline constexpr KernelEntry<AddRand<Distribution::Gauss, image_layout::AC4>> ippiAddRandGauss_Direct_8u_AC4IR{};

} // namespace builtin
