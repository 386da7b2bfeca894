// Per-byte rules of the 8-bit image built-ins written once: the exact
// division by 255 and the saturation of a non-negative sum.
//
// Threads: pure functions.
#pragma once

#include <cstdint>

namespace image_rules {

// floor(p / 255) for every p from 0 to 65534, every product of two bytes
// included, without a divide: (p + (p >> 8) + 1) >> 8.
constexpr std::uint32_t M255(std::uint32_t p) {
    return (p + (p >> 8) + 1) >> 8;
}

// A non-negative integer limited to 255.
constexpr std::uint8_t Saturate255(std::uint32_t v) {
    return static_cast<std::uint8_t>(v < 255 ? v : 255);
}

} // namespace image_rules
