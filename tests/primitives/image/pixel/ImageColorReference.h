// Scalar references of the colour conversions, written from their formulas
// with extended-precision intermediates: one pixel at a time, three bytes
// in (R, G, B; B, G, R for Lab), three bytes out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace color_reference {

using X = long double;
constexpr X kHalf = 0.4999989867210388L;

inline std::uint8_t Byte(long long v) {
    return static_cast<std::uint8_t>(v);
}
inline std::uint8_t Sat(long long v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
inline std::uint8_t Trunc(X v) {
    return Byte(static_cast<long long>(v));
}
// Arithmetic shift right (toward minus infinity).
inline long long Shr(long long v, int k) {
    return v >= 0 ? v >> k : -((-v + (1LL << k) - 1) >> k);
}

inline void Hls(const std::uint8_t* p, std::uint8_t* out) {
    const X r = p[0] / 255.0L, g = p[1] / 255.0L, b = p[2] / 255.0L;
    const X mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    const X l = 0.5L * (mx + mn);
    X h = 0, s = 0;
    if (mx != mn) {
        const X d = mx - mn;
        s = l <= 0.5L ? d / (mx + mn) : d / (2 - mx - mn);
        h = r == mx ? 60 * (g - b) / d : g == mx ? 120 + 60 * (b - r) / d : 240 + 60 * (r - g) / d;
        if (h < 0) h += 360;
    }
    out[0] = Trunc(255 * h / 360 + kHalf);
    out[1] = Trunc(255 * l + kHalf);
    out[2] = Trunc(255 * s + kHalf);
}

inline void Hsv(const std::uint8_t* p, std::uint8_t* out) {
    const int r = p[0], g = p[1], b = p[2];
    const int v = std::max(r, std::max(g, b)), m = std::min(r, std::min(g, b)), d = v - m;
    out[0] = out[1] = 0;
    out[2] = static_cast<std::uint8_t>(v);
    if (v == 0 || d == 0) return;
    out[1] = Trunc(255 * (static_cast<X>(d) / v) + kHalf);
    const X k = 1.0L / d;
    X h = 0;
    if (r == v) h = (g - b) * k;
    if (g == v) h = 2 + (v - r) * k - (v - b) * k;
    if (b == v) h = 4 + (v - g) * k - (v - r) * k;
    X hh = 255 * h / 6;
    if (hh < 0) hh += 255;
    out[0] = Trunc(hh + kHalf);
}

inline void Ycc(const std::uint8_t* p, std::uint8_t* out) {
    const long long r = p[0], g = p[1], b = p[2], s = 4898 * r + 9617 * g + 1867 * b;
    out[0] = Byte(Shr(Shr(s, 10) * 2921, 16));
    out[1] = Byte(156 + Shr(Shr(b * 16384 - s, 10) * 1789, 16));
    out[2] = Byte(137 + Shr(Shr(r * 16384 - s, 10) * 2178, 16));
}

inline void YCbCr(const std::uint8_t* p, std::uint8_t* out) {
    const long long r = p[0], g = p[1], b = p[2];
    out[0] = Byte(Shr(16843 * r + 33030 * g + 6423 * b + 1081344, 16));
    out[1] = Byte(128 + Shr(-9699 * r - 19071 * g + 28770 * b + 32768, 16));
    out[2] = Byte(128 + Shr(28770 * r - 24117 * g - 4653 * b + 32768, 16));
}

inline void Yuv(const std::uint8_t* p, std::uint8_t* out) {
    const long long r = p[0], g = p[1], b = p[2], yf = 19595 * r + 38470 * g + 7471 * b;
    out[0] = Byte(Shr(yf, 16));
    out[1] = Byte(128 + Shr(Shr(b * 65536 - yf + 32767, 16) * 32244, 16));
    out[2] = Sat(128 + Shr(Shr(r * 65536 - yf + 32767, 16) * 57475, 16));
}

inline void Xyz(const std::uint8_t* p, std::uint8_t* out) {
    const long long r = p[0], g = p[1], b = p[2];
    out[0] = Byte(Shr(27030 * r + 23434 * g + 11824 * b, 16));
    out[1] = Byte(Shr(13937 * r + 46868 * g + 4729 * b, 16));
    out[2] = Sat(Shr(1267 * r + 7811 * g + 62274 * b, 16));
}

struct Tristimulus {
    X x, y, z;
};
inline Tristimulus ToXyz(X r, X g, X b) {
    return {0.412453f * r + 0.35758f * g + 0.180423f * b, 0.212671f * r + 0.71516f * g + 0.072169f * b,
            0.019334f * r + 0.119193f * g + 0.950227f * b};
}
inline X F(X t) {
    return t > 0.008856f ? std::pow(t, static_cast<X>(1.0f / 3.0f)) : 7.787f * t + 0.13793103f;
}
inline std::uint8_t Lightness(X y, X fy) {
    const float l = static_cast<float>(y > 0.008856f ? 116 * fy - 16 : 903.3f * y);
    return Trunc(l * 255.0L / 100 + 0.5L);
}

inline void Lab(const std::uint8_t* p, std::uint8_t* out) {
    const Tristimulus t = ToXyz(p[2], p[1], p[0]);
    const X x = t.x / 242.366f, y = t.y / 255, z = t.z / 277.632f;
    const X fy = F(y), fx = F(x), fz = F(z);
    out[0] = Lightness(y, fy);
    out[1] = Trunc(500 * (fx - fy) + 128.5L);
    out[2] = Trunc(200 * (fy - fz) + 128.5L);
}

inline void Luv(const std::uint8_t* p, std::uint8_t* out) {
    const Tristimulus t = ToXyz(p[0], p[1], p[2]);
    const X x = t.x / 255, y = t.y / 255, z = t.z / 255;
    const long long n = static_cast<long long>(t.y + kHalf);
    const X ny = n / 255.0L;
    const int l = Lightness(ny, F(ny));
    X u = 0, v = 0;
    if (n != 0) {
        const X d = x + 15 * y + 3 * z;
        u = 4 * x / d;
        v = 9 * y / d;
    }
    out[0] = static_cast<std::uint8_t>(l);
    out[1] = Trunc(3.6723163f * l * (u - 0.197839f) + 97.02543f);
    out[2] = Trunc(4.961832f * l * (v - 0.468342f) + 136.75955f);
}

} // namespace color_reference

#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <string>
#include <vector>

namespace color_reference {

using Entry = PrimitiveStatus (*)(const std::uint8_t*, std::int32_t, std::uint8_t*, std::int32_t, ImageSize);
using Reference = void (*)(const std::uint8_t*, std::uint8_t*);

// A 256 x 256 image of `channels`-byte pixels holding every byte triple
// (first, g, b): pixel i = 256 g + b; byte 3 of a four-byte pixel is i * 7.
inline void FillCubeSlice(std::vector<std::uint8_t>& image, int first, int channels) {
    for (int i = 0; i < 256 * 256; ++i) {
        std::uint8_t* p = &image[static_cast<std::size_t>(i) * channels];
        p[0] = static_cast<std::uint8_t>(first);
        p[1] = static_cast<std::uint8_t>(i >> 8);
        p[2] = static_cast<std::uint8_t>(i);
        if (channels == 4) p[3] = static_cast<std::uint8_t>(i * 7);
    }
}

// Runs the entry over every byte triple whose first byte is a multiple of
// `firstStep` (1: all 2^24), one 256 x 256 image per first byte, and
// describes the first pixel that differs from the reference ("" when none)
// and any write to byte 3 of an AC4 pixel.
inline std::string Sweep(Entry entry, Reference reference, int channels, int firstStep) {
    std::vector<std::uint8_t> src(256 * 256 * channels), dst(src.size());
    for (int first = 0; first < 256; first += firstStep) {
        FillCubeSlice(src, first, channels);
        std::fill(dst.begin(), dst.end(), std::uint8_t{0xA5});
        if (entry(src.data(), 256 * channels, dst.data(), 256 * channels, {256, 256}) != StatusOk) return "status";
        for (int i = 0; i < 256 * 256; ++i) {
            const std::uint8_t* p = &src[static_cast<std::size_t>(i) * channels];
            const std::uint8_t* got = &dst[static_cast<std::size_t>(i) * channels];
            std::uint8_t want[3];
            reference(p, want);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || (channels == 4 && got[3] != 0xA5))
                return "input (" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) +
                       "): got (" + std::to_string(got[0]) + ", " + std::to_string(got[1]) + ", " +
                       std::to_string(got[2]) + "), want (" + std::to_string(want[0]) + ", " +
                       std::to_string(want[1]) + ", " + std::to_string(want[2]) + ")";
        }
    }
    return "";
}

} // namespace color_reference

namespace color_reference {

// Round half to even of the exact twist value, limited to 0..255.
inline int TwistReference(const float m[4], int c0, int c1, int c2) {
    const long double v = static_cast<long double>(m[0]) * c0 + static_cast<long double>(m[1]) * c1 +
                          static_cast<long double>(m[2]) * c2 + m[3];
    if (v >= 255) return 255;
    if (v <= 0) return 0;
    return static_cast<int>(std::nearbyint(v));
}

// A YCbCr-like twist with fractional weights, for the sweeps.
inline constexpr float kSweepMatrix[3][4] = {
    {0.299f, 0.587f, 0.114f, 0}, {-0.1687f, -0.3313f, 0.5f, 128}, {0.5f, -0.4187f, -0.0813f, 128}};

inline PrimitiveStatus TwistEntry(const std::uint8_t* s, std::int32_t ss, std::uint8_t* d, std::int32_t ds,
                                  ImageSize z) {
    return Primitives.ippiColorTwist32f_8u_C3R(s, ss, d, ds, z, kSweepMatrix);
}
inline void Twist(const std::uint8_t* p, std::uint8_t* out) {
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<std::uint8_t>(TwistReference(kSweepMatrix[k], p[0], p[1], p[2]));
}

// Gray with the default weights into byte 0 of a three-byte destination
// pixel (bytes 1 and 2 cleared), so the sweep can compare it.
inline PrimitiveStatus GrayEntry(const std::uint8_t* s, std::int32_t ss, std::uint8_t* d, std::int32_t ds,
                                 ImageSize z) {
    const std::int32_t grayStep = ds / 3;
    const PrimitiveStatus status = Primitives.ippiColorToGray_8u_C3C1R(s, ss, d, grayStep, z, nullptr);
    // Spread in place from the last pixel back, so no gray byte is
    // overwritten before it is read.
    for (int y = z.height - 1; y >= 0; --y)
        for (int x = z.width - 1; x >= 0; --x) {
            const std::uint8_t v = d[y * grayStep + x];
            d[y * ds + 3 * x] = v;
            d[y * ds + 3 * x + 1] = 0;
            d[y * ds + 3 * x + 2] = 0;
        }
    return status;
}
inline void Gray(const std::uint8_t* p, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>((p[0] * 1225 + p[1] * 2404 + p[2] * 467) >> 12);
    out[1] = out[2] = 0;
}

} // namespace color_reference
