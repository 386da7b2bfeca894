#include "primitives/image/pixel/ImageColorSpace.h"

#include "primitives/image/pixel/ImageSetCopyPlanarRows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if PN_IMAGE_AVX2
#include <immintrin.h>
#endif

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

using image_set_copy::planar_rows::DeinterleaveRow3Plain;
using image_set_copy::planar_rows::DeinterleaveRow4Plain;
using image_set_copy::planar_rows::InterleaveRow3Plain;

// Pixels per block of the planar bodies.
constexpr int kBlock = 128;

// A block of pixels as three planes of one byte per pixel.
struct BlockPlanes {
    alignas(32) std::uint8_t c[3][kBlock];
};

// The hue and saturation bytes of HLS and HSV. The conversions add c and
// truncate an exact quotient that the double arithmetic approaches within
// a few units in the last place; its fraction is a multiple of 1/510 or
// finer, far from that error, so adding c rounds the exact quotient half
// down, which integers give exactly.
//
// Hue: 255 H / 360 = base + 85 diff / (2 d) with d = max - min and diff in
// -d..d: G - B with base 0 for a red maximum (255 when G < B), B - R with
// base 85 for green, R - G with base 170 for blue; HSV takes the last
// maximum of R, G, B, HLS the first. Rounded half down the quotient is
// floor((85 diff + d - 1) / (2 d)), taken as floor((85 diff + 87 d - 1) /
// (2 d)) - 43 so that the dividend stays positive (and below 2^16). Gray (d
// = 0, diff = 0) gives hue 0: d is taken as 1 and the base as 0.
//
// Saturation: 255 d / den rounded half down, floor((510 d + den - 1) / (2
// den)), with den = max for HSV; for HLS den = max + min up to a lightness
// of one half, else 510 - max - min. den = 0 comes with d = 0 and is taken
// as 1.
//
// Both floors come from one single-precision reciprocal r of the product
// of the divisors 2d and 2 den (at most 510 each, so the product is exact):
// a / (2d) is taken as a (2 den r) plus 2^-10 and truncated. r errs by less
// than 2^-21 relative (the AVX2 body refines the processor's estimate by
// one Newton step), and with the further roundings a quotient below 256
// errs by less than 2^-12, in any rounding mode; a whole quotient thus
// comes out exact, and any other lies at least 1/510 below the next
// integer, more than the added 2^-10 and the error together.
constexpr float kQuotientBias = 1.0f / 1024;

struct HueTerms {
    std::int16_t base, diff;
};
struct HueSaturation {
    std::int16_t hue, saturation;
};
[[gnu::always_inline]] inline HueSaturation HueSaturationBytes(HueTerms t, std::int16_t d, std::int16_t den) {
    const std::int32_t dz = d + (d == 0), denz = den + (den == 0);
    const float r = 1.0f / static_cast<float>(4 * dz * denz);
    const auto hueNum = static_cast<float>(85 * t.diff + 87 * dz - 1);
    const auto satNum = static_cast<float>(510 * d + denz - 1);
    const auto q = static_cast<std::int32_t>(hueNum * (static_cast<float>(2 * denz) * r) + kQuotientBias);
    const auto s = static_cast<std::int32_t>(satNum * (static_cast<float>(2 * dz) * r) + kQuotientBias);
    return {static_cast<std::int16_t>((d == 0 ? 0 : t.base) + q - 43), static_cast<std::int16_t>(s)};
}

struct Extremes {
    std::int16_t r, g, b, max, min;
};
[[gnu::always_inline]] inline Extremes ExtremesOf(const BlockPlanes& in, int i) {
    const std::int16_t r = in.c[0][i], g = in.c[1][i], b = in.c[2][i];
    return {r, g, b, std::max(r, std::max(g, b)), std::min(r, std::min(g, b))};
}
[[gnu::always_inline]] inline HueTerms RedHue(const Extremes& p) {
    const auto diff = static_cast<std::int16_t>(p.g - p.b);
    return {static_cast<std::int16_t>(diff < 0 ? 255 : 0), diff};
}
[[gnu::always_inline]] inline HueTerms GreenHue(const Extremes& p) {
    return {85, static_cast<std::int16_t>(p.b - p.r)};
}
[[gnu::always_inline]] inline HueTerms BlueHue(const Extremes& p) {
    return {170, static_cast<std::int16_t>(p.r - p.g)};
}

// Pixel i of a block converted by ConvertPixel.
template <Space S> [[gnu::always_inline]] inline void ConvertAt(const BlockPlanes& in, BlockPlanes& out, int i) {
    const std::uint8_t p[3] = {in.c[0][i], in.c[1][i], in.c[2][i]};
    std::uint8_t q[3];
    ConvertPixel<S>(p, q);
    out.c[0][i] = q[0];
    out.c[1][i] = q[1];
    out.c[2][i] = q[2];
}

// Converts the kBlock pixels of a block, plane by plane, in plain loops the
// compiler vectorises (the baseline body). The default converts pixel by
// pixel.
template <Space S> [[gnu::always_inline]] inline void ConvertBlock(const BlockPlanes& in, BlockPlanes& out) {
    for (int i = 0; i < kBlock; ++i)
        ConvertAt<S>(in, out, i);
}

template <> [[gnu::always_inline]] inline void ConvertBlock<Space::HSV>(const BlockPlanes& in, BlockPlanes& out) {
    for (int i = 0; i < kBlock; ++i) {
        const Extremes p = ExtremesOf(in, i);
        const auto d = static_cast<std::int16_t>(p.max - p.min);
        const HueTerms hue = p.b == p.max ? BlueHue(p) : p.g == p.max ? GreenHue(p) : RedHue(p);
        const HueSaturation hs = HueSaturationBytes(hue, d, p.max);
        out.c[0][i] = static_cast<std::uint8_t>(hs.hue);
        out.c[1][i] = static_cast<std::uint8_t>(hs.saturation);
        out.c[2][i] = static_cast<std::uint8_t>(p.max);
    }
}

template <> [[gnu::always_inline]] inline void ConvertBlock<Space::HLS>(const BlockPlanes& in, BlockPlanes& out) {
    for (int i = 0; i < kBlock; ++i) {
        const Extremes p = ExtremesOf(in, i);
        const auto d = static_cast<std::int16_t>(p.max - p.min), sum = static_cast<std::int16_t>(p.max + p.min);
        const HueTerms hue = p.r == p.max ? RedHue(p) : p.g == p.max ? GreenHue(p) : BlueHue(p);
        const HueSaturation hs = HueSaturationBytes(hue, d, static_cast<std::int16_t>(sum <= 255 ? sum : 510 - sum));
        out.c[0][i] = static_cast<std::uint8_t>(hs.hue);
        out.c[1][i] = static_cast<std::uint8_t>(sum >> 1);
        out.c[2][i] = static_cast<std::uint8_t>(hs.saturation);
    }
}

// LUV and Lab in single precision, a block at a time: each byte is taken
// from the single-precision value when that lies more than kClearance from
// the nearest integer, where the double arithmetic of ConvertPixel (which
// errs by far less) truncates to the same byte; the few other pixels
// (about 0.6 %) are converted by ConvertPixel. The single-precision values
// err by less than 3.5e-4 (the sum of the rounding errors of each step,
// about 30 units in the last place of the largest intermediate); a ratio
// within that error of the cube root's threshold may take the other branch
// of f, which meets this one there within 3.3e-7 (L: 3.3e-5), so the error
// stays below 5e-4. Every input has been compared with ConvertPixel in both
// bodies.
constexpr float kClearance = 1.0f / 1024;
constexpr float kLabThreshold = 0.008856f;

// Whether truncating v is certain: no integer within kClearance of it.
// The block loops compute every value of a pixel and combine the tests
// with & on ints (no branch, both sides evaluated), so that the compiler
// vectorises them.
[[gnu::always_inline]] inline bool Clear(float v) {
    const float fraction = v - static_cast<float>(static_cast<std::int32_t>(v));
    return (fraction >= kClearance) & (fraction <= 1 - kClearance);
}

// CIE XYZ in single precision (the products and sums of ToXyz rounded).
struct XyzF {
    float x, y, z;
};
[[gnu::always_inline]] inline XyzF ToXyzF(float r, float g, float b) {
    return {0.412453f * r + 0.35758f * g + 0.180423f * b, 0.212671f * r + 0.71516f * g + 0.072169f * b,
            0.019334f * r + 0.119193f * g + 0.950227f * b};
}

// a where c holds, else b, as a select of bits: a conditional expression
// of two floating-point values computed in the loop is turned back into
// branches, which keep the compiler from vectorising the loop.
[[gnu::always_inline]] inline float Pick(bool c, float a, float b) {
    const std::uint32_t m = 0u - static_cast<std::uint32_t>(c);
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & m) | (std::bit_cast<std::uint32_t>(b) & ~m));
}

// t^(1/3) for t in [0.008856, 1.0625] within 6e-7 relative (t below is
// taken as 0.008856, clamped on its bits: t >= 0): an estimate r of
// t^(-1/3) from the bits of t (within 4 %; a third of the bits taken in
// single precision), one second-order step r (1 + e/3 + 2e^2/9) with e = 1
// - t r^3 (within 3e-4), one Newton step r (4 - t r^3) / 3, then t r^2.
[[gnu::always_inline]] inline float CubeRootF(float t) {
    const std::int32_t bits = std::max(std::bit_cast<std::int32_t>(t), std::bit_cast<std::int32_t>(kLabThreshold));
    const float u = std::bit_cast<float>(bits);
    constexpr float kThirdF = 1.0f / 3;
    float r = std::bit_cast<float>(0x54A2FA8C - static_cast<std::int32_t>(static_cast<float>(bits) * kThirdF));
    const float e = 1.0f - u * (r * r * r);
    r = r * (1.0f + e * (kThirdF + e * (2.0f / 9)));
    r = r * (4.0f * kThirdF - u * kThirdF * (r * r * r));
    return u * r * r;
}

// The pixels a block's single-precision pass left to ConvertPixel (left
// [i] not 0), looked for eight at a time.
template <Space S> [[gnu::always_inline]] inline void ConvertLeftOver(const BlockPlanes& in, BlockPlanes& out,
                                                                     const std::uint8_t* left) {
    for (int i = 0; i < kBlock; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, left + i, sizeof eight);
        if (eight == 0) continue;
        for (int j = i; j < i + 8; ++j)
            if (left[j]) ConvertAt<S>(in, out, j);
    }
}

// Lab in three passes, so that the middle one, all in single precision,
// is vectorised with one register per value: the ratios, the values and
// the tests, the bytes.
template <> [[gnu::always_inline]] inline void ConvertBlock<Space::Lab>(const BlockPlanes& in, BlockPlanes& out) {
    alignas(32) float v[3][kBlock];
    alignas(32) std::int32_t left[kBlock];
    for (int i = 0; i < kBlock; ++i) {
        const XyzF c = ToXyzF(in.c[2][i], in.c[1][i], in.c[0][i]);
        v[0][i] = c.x * (1.0f / 242.366f);
        v[1][i] = c.y * (1.0f / 255.0f);
        v[2][i] = c.z * (1.0f / 277.632f);
    }
    for (int i = 0; i < kBlock; ++i) {
        const float x = v[0][i], y = v[1][i], z = v[2][i];
        const auto f = [](float t) { return Pick(t > kLabThreshold, CubeRootF(t), 7.787f * t + 0.13793103f); };
        const float fx = f(x), fy = f(y), fz = f(z);
        const float l = Pick(y > kLabThreshold, 116.0f * fy - 16.0f, 903.3f * y) * 2.55f + 0.5f;
        const float a = 500.0f * (fx - fy) + 128.5f, b = 200.0f * (fy - fz) + 128.5f;
        left[i] = !(static_cast<int>(Clear(l)) & static_cast<int>(Clear(a)) & static_cast<int>(Clear(b)));
        v[0][i] = l;
        v[1][i] = a;
        v[2][i] = b;
    }
    alignas(32) std::uint8_t leftBytes[kBlock];
    for (int i = 0; i < kBlock; ++i) {
        out.c[0][i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v[0][i]));
        out.c[1][i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v[1][i]));
        out.c[2][i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v[2][i]));
        leftBytes[i] = static_cast<std::uint8_t>(left[i]);
    }
    ConvertLeftOver<Space::Lab>(in, out, leftBytes);
}

// LUV: n = trunc(Y + c) and the ratios in one pass, the L bytes from their
// table in a second, the chroma bytes in a third.
template <> [[gnu::always_inline]] inline void ConvertBlock<Space::LUV>(const BlockPlanes& in, BlockPlanes& out) {
    alignas(32) std::uint8_t left[kBlock];
    alignas(32) std::int32_t n[kBlock];
    alignas(32) float u[kBlock], v[kBlock];
    for (int i = 0; i < kBlock; ++i) {
        const XyzF c = ToXyzF(in.c[0][i], in.c[1][i], in.c[2][i]);
        const float y = c.y + static_cast<float>(kHalf);
        n[i] = static_cast<std::int32_t>(y);
        // Black (n = 0) has u' = v' = 0, and a denominator of 0 not divided by.
        const float den = c.x + 15.0f * c.y + 3.0f * c.z;
        const float inverse = static_cast<float>(n[i] != 0) / (den + static_cast<float>(den == 0.0f));
        u[i] = 4.0f * c.x * inverse;
        v[i] = 9.0f * c.y * inverse;
        left[i] = !Clear(y);
    }
    const auto& lightness = LuvLightness();
    for (int i = 0; i < kBlock; ++i)
        out.c[0][i] = lightness[static_cast<std::size_t>(n[i] & 255)];
    for (int i = 0; i < kBlock; ++i) {
        const float l = out.c[0][i];
        const float t1 = 3.6723163f * l * (u[i] - 0.197839f) + 97.02543f;
        const float t2 = 4.961832f * l * (v[i] - 0.468342f) + 136.75955f;
        left[i] |= !(static_cast<int>(Clear(t1)) & static_cast<int>(Clear(t2)));
        out.c[1][i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(t1));
        out.c[2][i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(t2));
    }
    ConvertLeftOver<Space::LUV>(in, out, left);
}

#if PN_IMAGE_AVX2

// The AVX2 block kernels: the same arithmetic on 16 pixels at a time, as
// 16-bit lanes, and as 32-bit lanes where a value needs them. The 32-bit
// halves come from interleaving two 16-bit vectors (within 128-bit lanes),
// and the saturating pack of two halves restores the pixel order.
#define PN_COLOR_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

PN_COLOR_AVX2 __m256i LoadWords(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
PN_COLOR_AVX2 __m256i Words(std::int16_t v) {
    return _mm256_set1_epi16(v);
}
// Two word vectors with values in 0..255 stored as 16 bytes each.
PN_COLOR_AVX2 void StoreBytes(std::uint8_t* pa, std::uint8_t* pb, __m256i a, __m256i b) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pa), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pb), _mm256_extracti128_si256(packed, 1));
}

// The two quotients of 8 pixels (one interleaved half): hueTerms holds
// (diff, dz) pairs, satTerms (d, denz) pairs, divisors (dz, denz) pairs.
PN_COLOR_AVX2 void HueSaturationQuotients(__m256i hueTerms, __m256i satTerms, __m256i divisors, __m256i& hue,
                                          __m256i& sat) {
    const __m256i one = _mm256_set1_epi32(1), low = _mm256_set1_epi32(0xFFFF);
    const __m256 hueNum = _mm256_cvtepi32_ps(
        _mm256_sub_epi32(_mm256_madd_epi16(hueTerms, _mm256_set1_epi32(85 | 87 << 16)), one));
    const __m256 satNum = _mm256_cvtepi32_ps(
        _mm256_sub_epi32(_mm256_madd_epi16(satTerms, _mm256_set1_epi32(510 | 1 << 16)), one));
    const __m256 dz = _mm256_cvtepi32_ps(_mm256_and_si256(divisors, low));
    const __m256 denz = _mm256_cvtepi32_ps(_mm256_srli_epi32(divisors, 16));
    // w = 1 / (2 dz denz) from the processor's estimate e of 1 / p, p = dz
    // denz (within 1.5 2^-12), refined by one Newton step: w = e (2 - p e) /
    // 2 = e (1 - p e / 2), within 2^-21 (the floors stay exact whatever
    // estimate a processor gives); a / (2 dz) = a denz w, a / (2 denz) = a
    // dz w.
    const __m256 product = _mm256_mul_ps(dz, denz);
    const __m256 estimate = _mm256_rcp_ps(product);
    const __m256 w = _mm256_mul_ps(
        estimate, _mm256_sub_ps(_mm256_set1_ps(1), _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(product, estimate))));
    const __m256 bias = _mm256_set1_ps(kQuotientBias);
    hue = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(hueNum, denz), w), bias));
    sat = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(satNum, dz), w), bias));
}

template <Space S> PN_COLOR_AVX2 void HueBlockAvx2(const BlockPlanes& in, BlockPlanes& out) {
    for (int i = 0; i < kBlock; i += 16) {
        const __m256i r = LoadWords(in.c[0] + i), g = LoadWords(in.c[1] + i), b = LoadWords(in.c[2] + i);
        const __m256i mx = _mm256_max_epi16(_mm256_max_epi16(r, g), b);
        const __m256i mn = _mm256_min_epi16(_mm256_min_epi16(r, g), b);
        const __m256i d = _mm256_sub_epi16(mx, mn), sum = _mm256_add_epi16(mx, mn);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i redDiff = _mm256_sub_epi16(g, b), greenDiff = _mm256_sub_epi16(b, r),
                      blueDiff = _mm256_sub_epi16(r, g);
        const __m256i redBase = _mm256_and_si256(_mm256_cmpgt_epi16(zero, redDiff), Words(255));
        __m256i diff, base, den;
        if constexpr (S == Space::HSV) {
            const __m256i isB = _mm256_cmpeq_epi16(b, mx), isG = _mm256_cmpeq_epi16(g, mx);
            diff = _mm256_blendv_epi8(_mm256_blendv_epi8(redDiff, greenDiff, isG), blueDiff, isB);
            base = _mm256_blendv_epi8(_mm256_blendv_epi8(redBase, Words(85), isG), Words(170), isB);
            den = mx;
        } else {
            const __m256i isR = _mm256_cmpeq_epi16(r, mx), isG = _mm256_cmpeq_epi16(g, mx);
            diff = _mm256_blendv_epi8(_mm256_blendv_epi8(blueDiff, greenDiff, isG), redDiff, isR);
            base = _mm256_blendv_epi8(_mm256_blendv_epi8(Words(170), Words(85), isG), redBase, isR);
            den = _mm256_min_epi16(sum, _mm256_sub_epi16(Words(510), sum));
        }
        const __m256i gray = _mm256_cmpeq_epi16(d, zero);
        base = _mm256_andnot_si256(gray, base);
        const __m256i dz = _mm256_sub_epi16(d, gray);
        den = _mm256_sub_epi16(den, _mm256_cmpeq_epi16(den, zero));
        __m256i hueLow, hueHigh, satLow, satHigh;
        HueSaturationQuotients(_mm256_unpacklo_epi16(diff, dz), _mm256_unpacklo_epi16(d, den),
                               _mm256_unpacklo_epi16(dz, den), hueLow, satLow);
        HueSaturationQuotients(_mm256_unpackhi_epi16(diff, dz), _mm256_unpackhi_epi16(d, den),
                               _mm256_unpackhi_epi16(dz, den), hueHigh, satHigh);
        const __m256i hue =
            _mm256_add_epi16(_mm256_sub_epi16(base, Words(43)), _mm256_packs_epi32(hueLow, hueHigh));
        const __m256i sat = _mm256_packs_epi32(satLow, satHigh);
        if constexpr (S == Space::HSV) {
            StoreBytes(out.c[0] + i, out.c[1] + i, hue, sat);
            // V, the largest byte, straight from the bytes.
            const auto bytes = [&](int c) { return _mm_load_si128(reinterpret_cast<const __m128i*>(in.c[c] + i)); };
            _mm_store_si128(reinterpret_cast<__m128i*>(out.c[2] + i),
                            _mm_max_epu8(_mm_max_epu8(bytes(0), bytes(1)), bytes(2)));
        } else {
            StoreBytes(out.c[0] + i, out.c[2] + i, hue, sat);
            const __m256i light = _mm256_srli_epi16(sum, 1);
            StoreBytes(out.c[1] + i, out.c[1] + i, light, light);
        }
    }
}

// The integer conversions on 16 pixels: the 16.16 weighted sums on 32-bit
// lanes from pairs of channels (madd), whose weights fit 16 bits: a channel
// whose weight does not is paired with itself and weighed half and half.
struct Pairs {
    __m256i low, high;
};
PN_COLOR_AVX2 Pairs Interleave(__m256i a, __m256i b) {
    return {_mm256_unpacklo_epi16(a, b), _mm256_unpackhi_epi16(a, b)};
}
PN_COLOR_AVX2 __m256i Weights(std::int32_t first, std::int32_t second) {
    return _mm256_set1_epi32(static_cast<std::int32_t>(static_cast<std::uint32_t>(first & 0xFFFF) |
                                                       static_cast<std::uint32_t>(second) << 16));
}
// x0 w0 + x1 w1 + y0 w2 + y1 w3 of the pairs (x0, x1), (y0, y1).
PN_COLOR_AVX2 Pairs WeightedSums(const Pairs& x, const Pairs& y, std::int32_t w0, std::int32_t w1, std::int32_t w2,
                                 std::int32_t w3) {
    const __m256i wx = Weights(w0, w1), wy = Weights(w2, w3);
    return {_mm256_add_epi32(_mm256_madd_epi16(x.low, wx), _mm256_madd_epi16(y.low, wy)),
            _mm256_add_epi32(_mm256_madd_epi16(x.high, wx), _mm256_madd_epi16(y.high, wy))};
}
// (sum + k) >> Shift as 16-bit lanes in pixel order.
template <int Shift> PN_COLOR_AVX2 __m256i ShiftedWords(const Pairs& sums, std::int32_t k) {
    const __m256i add = _mm256_set1_epi32(k);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(sums.low, add), Shift),
                              _mm256_srai_epi32(_mm256_add_epi32(sums.high, add), Shift));
}
// (x w) >> 16 for 16-bit x and w.
PN_COLOR_AVX2 __m256i ScaledWords(__m256i x, std::int16_t w) {
    return _mm256_mulhi_epi16(x, Words(w));
}

// The stored bytes of each integer conversion lie in 0..255 (the saturated
// ones after saturation), so the saturating packs of StoreBytes store them.
template <Space S> PN_COLOR_AVX2 void IntegerBlockAvx2(const BlockPlanes& in, BlockPlanes& out) {
    for (int i = 0; i < kBlock; i += 16) {
        const __m256i r = LoadWords(in.c[0] + i), g = LoadWords(in.c[1] + i), b = LoadWords(in.c[2] + i);
        __m256i o0, o1, o2;
        if constexpr (S == Space::YCbCr) {
            const Pairs rb = Interleave(r, b), gg = Interleave(g, g);
            o0 = ShiftedWords<16>(WeightedSums(rb, gg, 16843, 6423, 16515, 16515), 1081344);
            o1 = _mm256_add_epi16(Words(128), ShiftedWords<16>(WeightedSums(rb, gg, -9699, 28770, -9535, -9536), 32768));
            o2 = _mm256_add_epi16(Words(128), ShiftedWords<16>(WeightedSums(rb, gg, 28770, -4653, -12058, -12059), 32768));
        } else if constexpr (S == Space::XYZ) {
            const Pairs rb = Interleave(r, b), gg = Interleave(g, g), rg = Interleave(r, g), bb = Interleave(b, b);
            o0 = ShiftedWords<16>(WeightedSums(rb, gg, 27030, 11824, 11717, 11717), 0);
            o1 = ShiftedWords<16>(WeightedSums(rb, gg, 13937, 4729, 23434, 23434), 0);
            o2 = ShiftedWords<16>(WeightedSums(rg, bb, 1267, 7811, 31137, 31137), 0);
        } else if constexpr (S == Space::YUV) {
            // With Yr = (Yf + 32768) >> 16, (B 65536 - Yf + 32767) >> 16 is B - Yr;
            // (t 57475) >> 16 is t + ((t (57475 - 65536)) >> 16).
            const Pairs yf = WeightedSums(Interleave(r, b), Interleave(g, g), 19595, 7471, 19235, 19235);
            const __m256i rounded = ShiftedWords<16>(yf, 32768);
            const __m256i tu = _mm256_sub_epi16(b, rounded), tv = _mm256_sub_epi16(r, rounded);
            o0 = ShiftedWords<16>(yf, 0);
            o1 = _mm256_add_epi16(Words(128), ScaledWords(tu, 32244));
            o2 = _mm256_add_epi16(_mm256_add_epi16(Words(128), tv), ScaledWords(tv, 57475 - 65536));
        } else {
            // YCC: with sc = (s + 1023) >> 10, (B 16384 - s) >> 10 is 16 B - sc.
            const Pairs sum = WeightedSums(Interleave(r, g), Interleave(b, b), 4898, 9617, 934, 933);
            const __m256i sc = ShiftedWords<10>(sum, 1023);
            o0 = ScaledWords(ShiftedWords<10>(sum, 0), 2921);
            o1 = _mm256_add_epi16(Words(156), ScaledWords(_mm256_sub_epi16(_mm256_slli_epi16(b, 4), sc), 1789));
            o2 = _mm256_add_epi16(Words(137), ScaledWords(_mm256_sub_epi16(_mm256_slli_epi16(r, 4), sc), 2178));
        }
        StoreBytes(out.c[0] + i, out.c[1] + i, o0, o1);
        StoreBytes(out.c[2] + i, out.c[2] + i, o2, o2);
    }
}

// The AVX2 kernel of a space, where one is written; else the baseline's
// loops built for AVX2. Not forced inline: the row loop that calls it is
// shared with the baseline body.
template <Space S> [[gnu::target("avx2")]] void ConvertBlockAvx2(const BlockPlanes& in, BlockPlanes& out) {
    if constexpr (S == Space::HSV || S == Space::HLS)
        HueBlockAvx2<S>(in, out);
    else if constexpr (S == Space::YCbCr || S == Space::XYZ || S == Space::YUV || S == Space::YCC)
        IntegerBlockAvx2<S>(in, out);
    else
        ConvertBlock<S>(in, out);
}

#undef PN_COLOR_AVX2

#endif

// Splits `n` pixels of `channels` bytes into the planes of a block.
template <int Channels, bool Avx2>
[[gnu::always_inline]] inline void SplitBlock(const std::uint8_t* s, BlockPlanes& in, int n) {
    if constexpr (Channels == 4) {
        std::uint8_t unused[kBlock];
        DeinterleaveRow4Plain(s, in.c[0], in.c[1], in.c[2], unused, static_cast<std::size_t>(n));
    } else {
#if PN_IMAGE_AVX2
        if constexpr (Avx2) {
            image_set_copy::planar_rows::DeinterleaveRow3Shuffled(s, in.c[0], in.c[1], in.c[2],
                                                                  static_cast<std::size_t>(n));
            return;
        }
#endif
        DeinterleaveRow3Plain(s, in.c[0], in.c[1], in.c[2], static_cast<std::size_t>(n));
    }
}

// Writes bytes 0..2 of `n` pixels from the planes of a block.
template <int Channels, bool Avx2>
[[gnu::always_inline]] inline void MergeBlock(const BlockPlanes& out, std::uint8_t* d, int n) {
    if constexpr (Channels == 4) {
        for (int i = 0; i < n; ++i) {
            d[4 * i] = out.c[0][i];
            d[4 * i + 1] = out.c[1][i];
            d[4 * i + 2] = out.c[2][i];
        }
    } else {
#if PN_IMAGE_AVX2
        if constexpr (Avx2) {
            image_set_copy::planar_rows::InterleaveRow3Shuffled(out.c[0], out.c[1], out.c[2], d,
                                                                static_cast<std::size_t>(n));
            return;
        }
#endif
        InterleaveRow3Plain(out.c[0], out.c[1], out.c[2], d, static_cast<std::size_t>(n));
    }
}

template <Space S, int Channels, bool Avx2>
[[gnu::always_inline]] inline void BlockRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                             std::int32_t dstStep, ImageSize size) {
    using L = image_layout::Layout<Channels, 3>;
    size = image_layout::Contiguous<L>(size, srcStep, dstStep);
    // The lanes past a short last block convert zeros and are not stored.
    BlockPlanes in{}, out;
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < size.width; x += kBlock) {
            const int n = static_cast<int>(std::min<std::int32_t>(kBlock, size.width - x));
            SplitBlock<Channels, Avx2>(s + x * Channels, in, n);
#if PN_IMAGE_AVX2
            if constexpr (Avx2)
                ConvertBlockAvx2<S>(in, out);
            else
#endif
                ConvertBlock<S>(in, out);
            MergeBlock<Channels, Avx2>(out, d + x * Channels, n);
        }
    });
}

template <bool Avx2>
[[gnu::always_inline]] inline void SpaceRows(Space space, const std::uint8_t* src, std::int32_t srcStep,
                                             std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                                             std::int32_t channels) {
    const auto rows = [&]<Space S>() {
        if (channels == 3)
            BlockRows<S, 3, Avx2>(src, srcStep, dst, dstStep, size);
        else
            BlockRows<S, 4, Avx2>(src, srcStep, dst, dstStep, size);
    };
    switch (space) {
    case Space::HLS: return rows.template operator()<Space::HLS>();
    case Space::HSV: return rows.template operator()<Space::HSV>();
    case Space::YCC: return rows.template operator()<Space::YCC>();
    case Space::YCbCr: return rows.template operator()<Space::YCbCr>();
    case Space::YUV: return rows.template operator()<Space::YUV>();
    case Space::XYZ: return rows.template operator()<Space::XYZ>();
    case Space::LUV: return rows.template operator()<Space::LUV>();
    case Space::Lab: return rows.template operator()<Space::Lab>();
    }
}

} // namespace

[[gnu::flatten]] void ConvertRowsBaseline(Space space, const std::uint8_t* src, std::int32_t srcStep,
                                          std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                                          std::int32_t channels) {
    SpaceRows<false>(space, src, srcStep, dst, dstStep, size, channels);
}

#if PN_IMAGE_AVX2
[[gnu::target("avx2"), gnu::flatten]] void ConvertRowsAvx2(Space space, const std::uint8_t* src,
                                                           std::int32_t srcStep, std::uint8_t* dst,
                                                           std::int32_t dstStep, ImageSize size,
                                                           std::int32_t channels) {
    SpaceRows<true>(space, src, srcStep, dst, dstStep, size, channels);
}
#endif

void ConvertRows(Space space, const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                 std::int32_t dstStep, ImageSize size, std::int32_t channels) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return ConvertRowsAvx2(space, src, srcStep, dst, dstStep, size, channels);
#endif
    ConvertRowsBaseline(space, src, srcStep, dst, dstStep, size, channels);
}

} // namespace image_color
