#include "primitives/image/ImageColorSpace.h"

#include <array>

namespace image_color {

namespace {

// The rounding addend of HLS, HSV and LUV: the float 0x3EFFFFDE.
constexpr double kHalf = 0.4999989867210388;
// The single-precision value of 1/3, the exponent of the Lab cube root.
constexpr double kThird = static_cast<double>(1.0f / 3.0f);

std::uint8_t Low8(std::int32_t v) {
    return static_cast<std::uint8_t>(v);
}
std::uint8_t Sat(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
// Truncation toward zero, stored as its low 8 bits.
std::uint8_t TruncByte(double v) {
    return Low8(static_cast<std::int32_t>(v));
}

// CIE XYZ of an RGB triple with the single-precision Lab coefficients.
struct Xyz {
    double x, y, z;
};
Xyz ToXyz(double r, double g, double b) {
    return {0.412453f * r + 0.35758f * g + 0.180423f * b, 0.212671f * r + 0.71516f * g + 0.072169f * b,
            0.019334f * r + 0.119193f * g + 0.950227f * b};
}

double LabF(double t) {
    return t > 0.008856f ? BridgePow(t, kThird) : 7.787f * t + 0.13793103f;
}

// The Lab lightness byte of a relative luminance y (L held in single precision).
std::uint8_t LightnessByte(double y, double fy) {
    const float l = static_cast<float>(y > 0.008856f ? 116.0f * fy - 16.0f : 903.3f * y);
    return TruncByte(static_cast<double>(l) * 255.0 / 100.0 + 0.5);
}

// LUV's L byte for every integer luminance n.
const std::array<std::uint8_t, 256>& LuvLightness() {
    static const auto table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int n = 0; n < 256; ++n) {
            const double y = n / 255.0;
            t[static_cast<std::size_t>(n)] = LightnessByte(y, LabF(y));
        }
        return t;
    }();
    return table;
}

} // namespace

template <> void ConvertPixel<Space::HLS>(const std::uint8_t* s, std::uint8_t* d) {
    const double r = s[0] / 255.0, g = s[1] / 255.0, b = s[2] / 255.0;
    const double mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const double mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const double l = 0.5 * (mx + mn);
    double h = 0, sat = 0;
    if (mx != mn) {
        const double dd = mx - mn;
        sat = l <= 0.5 ? dd / (mx + mn) : dd / (2.0 - mx - mn);
        if (r == mx)
            h = 60.0 * (g - b) / dd;
        else if (g == mx)
            h = 120.0 + 60.0 * (b - r) / dd;
        else
            h = 240.0 + 60.0 * (r - g) / dd;
        if (h < 0) h += 360.0;
    }
    d[0] = TruncByte(255.0 * h / 360.0 + kHalf);
    d[1] = TruncByte(255.0 * l + kHalf);
    d[2] = TruncByte(255.0 * sat + kHalf);
}

template <> void ConvertPixel<Space::HSV>(const std::uint8_t* s, std::uint8_t* d) {
    const int r = s[0], g = s[1], b = s[2];
    const int v = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int m = r < g ? (r < b ? r : b) : (g < b ? g : b);
    const int dd = v - m;
    std::uint8_t hb = 0, sb = 0;
    if (v != 0 && dd != 0) {
        sb = TruncByte(255.0 * (static_cast<double>(dd) / v) + kHalf);
        const double k = 1.0 / dd;
        double h = 0;
        if (r == v) h = (g - b) * k;
        if (g == v) h = 2.0 + (v - r) * k - (v - b) * k;
        if (b == v) h = 4.0 + (v - g) * k - (v - r) * k;
        double hh = 255.0 * h / 6.0;
        if (hh < 0) hh += 255.0;
        hb = TruncByte(hh + kHalf);
    }
    d[0] = hb;
    d[1] = sb;
    d[2] = static_cast<std::uint8_t>(v);
}

template <> void ConvertPixel<Space::YCC>(const std::uint8_t* s, std::uint8_t* d) {
    const std::int32_t r = s[0], g = s[1], b = s[2];
    const std::int32_t sum = 4898 * r + 9617 * g + 1867 * b;
    d[0] = Low8(((sum >> 10) * 2921) >> 16);
    d[1] = Low8(156 + ((((b * 16384 - sum) >> 10) * 1789) >> 16));
    d[2] = Low8(137 + ((((r * 16384 - sum) >> 10) * 2178) >> 16));
}

template <> void ConvertPixel<Space::YCbCr>(const std::uint8_t* s, std::uint8_t* d) {
    const std::int32_t r = s[0], g = s[1], b = s[2];
    d[0] = Low8((16843 * r + 33030 * g + 6423 * b + 1081344) >> 16);
    d[1] = Low8(128 + ((-9699 * r - 19071 * g + 28770 * b + 32768) >> 16));
    d[2] = Low8(128 + ((28770 * r - 24117 * g - 4653 * b + 32768) >> 16));
}

template <> void ConvertPixel<Space::YUV>(const std::uint8_t* s, std::uint8_t* d) {
    const std::int32_t r = s[0], g = s[1], b = s[2];
    const std::int32_t yf = 19595 * r + 38470 * g + 7471 * b;
    d[0] = Low8(yf >> 16);
    d[1] = Low8(128 + ((((b * 65536 - yf + 32767) >> 16) * 32244) >> 16));
    d[2] = Sat(128 + ((((r * 65536 - yf + 32767) >> 16) * 57475) >> 16));
}

template <> void ConvertPixel<Space::XYZ>(const std::uint8_t* s, std::uint8_t* d) {
    const std::int32_t r = s[0], g = s[1], b = s[2];
    d[0] = Low8((27030 * r + 23434 * g + 11824 * b) >> 16);
    d[1] = Low8((13937 * r + 46868 * g + 4729 * b) >> 16);
    d[2] = Sat((1267 * r + 7811 * g + 62274 * b) >> 16);
}

template <> void ConvertPixel<Space::Lab>(const std::uint8_t* s, std::uint8_t* d) {
    const Xyz c = ToXyz(s[2], s[1], s[0]);
    const double x = c.x / 242.366f, y = c.y / 255.0f, z = c.z / 277.632f;
    const double fy = LabF(y), fx = LabF(x), fz = LabF(z);
    d[0] = LightnessByte(y, fy);
    d[1] = TruncByte(500.0 * (fx - fy) + 128.5);
    d[2] = TruncByte(200.0 * (fy - fz) + 128.5);
}

template <> void ConvertPixel<Space::LUV>(const std::uint8_t* s, std::uint8_t* d) {
    const Xyz c = ToXyz(s[0], s[1], s[2]);
    const double x = c.x / 255.0, y = c.y / 255.0, z = c.z / 255.0;
    const auto n = static_cast<std::int32_t>(c.y + kHalf);
    const std::uint8_t l = LuvLightness()[static_cast<std::size_t>(n & 255)];
    double u = 0, v = 0;
    if (n != 0) {
        const double den = x + 15.0 * y + 3.0 * z;
        u = 4.0 * x / den;
        v = 9.0 * y / den;
    }
    d[0] = l;
    d[1] = TruncByte(3.6723163f * l * (u - 0.197839f) + 97.02543f);
    d[2] = TruncByte(4.961832f * l * (v - 0.468342f) + 136.75955f);
}

} // namespace image_color
