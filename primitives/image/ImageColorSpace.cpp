#include "primitives/image/ImageColorSpace.h"

#include <array>
#include <cmath>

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

// Quotients the conversions take of every byte value, computed once: the
// same IEEE operations, so the same bits as dividing per pixel.
struct ByteQuotients {
    std::array<double, 256> over255{}; // v / 255
    std::array<double, 256> inverse{}; // 1 / v (v > 0)
    ByteQuotients() {
        for (int v = 0; v < 256; ++v) {
            over255[static_cast<std::size_t>(v)] = v / 255.0;
            inverse[static_cast<std::size_t>(v)] = v > 0 ? 1.0 / v : 0.0;
        }
    }
};
const ByteQuotients& Quotients() {
    static const ByteQuotients q;
    return q;
}

} // namespace

template <> void ConvertPixel<Space::HLS>(const std::uint8_t* s, std::uint8_t* d) {
    const auto& over255 = Quotients().over255;
    const double r = over255[s[0]], g = over255[s[1]], b = over255[s[2]];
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
        const double k = Quotients().inverse[static_cast<std::size_t>(dd)];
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
    // U lies in 16..239 (16 for (255, 255, 0)).
    d[1] = Low8(128 + ((((b * 65536 - yf + 32767) >> 16) * 32244) >> 16));
    d[2] = Sat(128 + ((((r * 65536 - yf + 32767) >> 16) * 57475) >> 16));
}

template <> void ConvertPixel<Space::XYZ>(const std::uint8_t* s, std::uint8_t* d) {
    const std::int32_t r = s[0], g = s[1], b = s[2];
    d[0] = Low8((27030 * r + 23434 * g + 11824 * b) >> 16);
    d[1] = Low8((13937 * r + 46868 * g + 4729 * b) >> 16);
    d[2] = Sat((1267 * r + 7811 * g + 62274 * b) >> 16);
}

namespace {

// The cube root of the Lab conversion from a table: 4-point Lagrange
// interpolation on a grid of 1/4096 over 0 .. 1.0625 (the ratios x, y, z
// stay below 1.001), within 5e-9 of BridgePow on (0.008856, 1.0625).
class CubeRootTable {
public:
    static constexpr int kSteps = 4096;
    CubeRootTable() {
        for (int i = 0; i < kCount; ++i)
            FValues[i] = BridgePow(static_cast<double>(i - 1) / kSteps, kThird);
        FValues[0] = 0; // t = -1/4096 is never interpolated with weight
    }
    bool Covers(double t) const { return t < 1.0625; }
    double operator()(double t) const {
        const double u = t * kSteps;
        const int i = static_cast<int>(u);
        const double f = u - i;
        const double* v = FValues + i; // v[0] .. v[3]: grid points i - 1 .. i + 2
        constexpr double kSixth = 1.0 / 6;
        const double wm = -f * (f - 1) * (f - 2) * kSixth, w0 = (f + 1) * (f - 1) * (f - 2) * 0.5;
        const double w1 = -(f + 1) * f * (f - 2) * 0.5, w2 = (f + 1) * f * (f - 1) * kSixth;
        return wm * v[0] + w0 * v[1] + w1 * v[2] + w2 * v[3];
    }

private:
    static constexpr int kCount = kSteps + kSteps / 16 + 4;
    double FValues[kCount];
};

// Whether truncating v is certain when v may be off by less than the
// margin: no integer lies within the margin of it.
bool ClearOfIntegers(double v) {
    constexpr double kMargin = 1e-4;
    const double fraction = std::fabs(v - static_cast<double>(static_cast<std::int64_t>(v)));
    return fraction > kMargin && fraction < 1 - kMargin;
}

} // namespace

// Lab with the cube roots from the table; a pixel whose outputs lie within
// the table's possible error of a truncation step is recomputed with
// BridgePow, so the bytes are those of the direct formula.
template <> void ConvertPixel<Space::Lab>(const std::uint8_t* s, std::uint8_t* d) {
    static const CubeRootTable cubeRoot;
    const Xyz c = ToXyz(s[2], s[1], s[0]);
    const double x = c.x / 242.366f, y = c.y / 255.0f, z = c.z / 277.632f;
    if (cubeRoot.Covers(x) && cubeRoot.Covers(y) && cubeRoot.Covers(z)) {
        const auto f = [&](double t) { return t > 0.008856f ? cubeRoot(t) : 7.787f * t + 0.13793103f; };
        const double fy = f(y), fx = f(x), fz = f(z);
        // 2.55 for 255 / 100: within the margin of the exact quotient.
        const double l = static_cast<double>(static_cast<float>(y > 0.008856f ? 116.0f * fy - 16.0f : 903.3f * y)) *
                             2.55 + 0.5;
        const double a = 500.0 * (fx - fy) + 128.5, b = 200.0 * (fy - fz) + 128.5;
        if (ClearOfIntegers(l) && ClearOfIntegers(a) && ClearOfIntegers(b)) {
            d[0] = TruncByte(l);
            d[1] = TruncByte(a);
            d[2] = TruncByte(b);
            return;
        }
    }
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

namespace {

template <Space S, int Channels>
void PixelRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
               ImageSize size) {
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < size.width; ++x)
            ConvertPixel<S>(s + x * Channels, d + x * Channels);
    });
}

template <Space S>
void SpaceRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
               ImageSize size, std::int32_t channels) {
    if (channels == 3)
        PixelRows<S, 3>(src, srcStep, dst, dstStep, size);
    else
        PixelRows<S, 4>(src, srcStep, dst, dstStep, size);
}

} // namespace

PN_IMAGE_CLONES void ConvertRows(Space space, const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                 std::int32_t dstStep, ImageSize size, std::int32_t channels) {
    switch (space) {
    case Space::HLS: return SpaceRows<Space::HLS>(src, srcStep, dst, dstStep, size, channels);
    case Space::HSV: return SpaceRows<Space::HSV>(src, srcStep, dst, dstStep, size, channels);
    case Space::YCC: return SpaceRows<Space::YCC>(src, srcStep, dst, dstStep, size, channels);
    case Space::YCbCr: return SpaceRows<Space::YCbCr>(src, srcStep, dst, dstStep, size, channels);
    case Space::YUV: return SpaceRows<Space::YUV>(src, srcStep, dst, dstStep, size, channels);
    case Space::XYZ: return SpaceRows<Space::XYZ>(src, srcStep, dst, dstStep, size, channels);
    case Space::LUV: return SpaceRows<Space::LUV>(src, srcStep, dst, dstStep, size, channels);
    case Space::Lab: return SpaceRows<Space::Lab>(src, srcStep, dst, dstStep, size, channels);
    }
}

} // namespace image_color
