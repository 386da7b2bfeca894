/*
 * Converts 8-bit RGB to and from YUV and YCbCr and reduces color to gray, in fixed point with 16
 * fraction bits (12 for gray). The gray and packed 4:2:2 entries check pointers and size in
 * CheckedRows, which hands each source and destination row pair to a per-row lambda through
 * image_layout::ForRows. The planar 4:2:0 entry checks its three planes itself. DecodeYUV and
 * DecodeYCbCr turn one luma value and two chroma values centred on 0 into three saturated bytes,
 * and both decoders use them.
 */
#include "primitives/image/ImageColorTwist.h"

#include <cmath>

namespace image_color {

namespace {

// The 4:2:2 / 4:2:0 decoder for one pixel (u, v centred on 0).
void DecodeYUV(int y, int u, int v, std::uint8_t* d) {
    // With no chroma, every channel is y: y = 128 and u = v = 0 give 128 * 65536 >> 16 = 128.
    const std::int32_t base = y * 65536;
    d[0] = Saturate((base + 74711 * v) >> 16);
    d[1] = Saturate((base - 25821 * u - 38076 * v) >> 16);
    d[2] = Saturate((base + 133169 * u) >> 16);
}

void DecodeYCbCr(int y, int cb, int cr, std::uint8_t* d) {
    // Luma is offset by 16, so y = 16 with cb = cr = 0 gives 0 in every channel.
    const std::int32_t base = 76284 * (y - 16);
    d[0] = Saturate((base + 104595 * cr) >> 16);
    d[1] = Saturate((base - 25690 * cb - 53281 * cr) >> 16);
    d[2] = Saturate((base + 132186 * cb) >> 16);
}

std::int32_t LumaSum(const std::uint8_t* p) {
    return 19595 * p[0] + 38470 * p[1] + 7471 * p[2];
}

// A double weight rounded to the 32-bit range before the conversion.
std::int32_t GrayWeight(float coeff) {
    // Scaling by 4096 gives the 12 fraction bits that ColorToGray removes with >> 12; 0.299 gives
    // trunc(1225.2) = 1225. A NaN coefficient fails the first test and becomes INT32_MIN.
    const double w = std::trunc(0.5 + 4096.0 * static_cast<double>(coeff));
    if (!(w > -2147483648.0)) return INT32_MIN;
    if (w > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(w);
}

// The gray and 4:2:2 entries: pointers -8, size -6 (steps not tested),
// then row(source row, destination row) for every row.
template <class Row>
PrimitiveStatus CheckedRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                            std::int32_t dstStep, ImageSize size, Row row) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    image_layout::ForRows(size, [&](std::int32_t y) { row(ImageRow(src, srcStep, y), ImageRow(dst, dstStep, y)); });
    return StatusOk;
}

} // namespace

template <class L>
PN_IMAGE_CLONES PrimitiveStatus ColorToGray<L>::Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                    std::int32_t dstStep, ImageSize size, const float* coeffs) {
    // The default weights sum to 4096, so white gives 255 * 4096 >> 12 = 255.
    std::uint32_t w[3] = {1225, 2404, 467};
    if (coeffs)
        for (int c = 0; c < 3; ++c)
            w[c] = static_cast<std::uint32_t>(GrayWeight(coeffs[c]));
    return CheckedRows(src, srcStep, dst, dstStep, size, [&](const std::uint8_t* s, std::uint8_t* d) {
        for (std::int32_t x = 0; x < size.width; ++x) {
            const std::uint8_t* p = s + x * L::channels;
            // 32-bit arithmetic that wraps for weights beyond 4096 in sum.
            const auto sum = static_cast<std::int32_t>(p[0] * w[0] + p[1] * w[1] + p[2] * w[2]);
            d[x] = static_cast<std::uint8_t>(sum >> 12);
        }
    });
}
template struct ColorToGray<image_layout::C3>;
template struct ColorToGray<image_layout::AC4>;

PN_IMAGE_CLONES PrimitiveStatus YUV422ToRGB::Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                 std::int32_t dstStep, ImageSize size) {
    return CheckedRows(src, srcStep, dst, dstStep, size, [&](const std::uint8_t* s, std::uint8_t* d) {
        // A one-pixel row holds only Y and U, so s[1] is used as V as well.
        if (size.width == 1) {
            DecodeYUV(s[0], s[1] - 128, s[1] - 128, d);
            return;
        }
        std::int32_t x = 0;
        // Each pair takes 4 source bytes, Y0 U Y1 V, and the two pixels share the pair's U and V.
        for (; x + 2 <= size.width; x += 2) {
            const std::uint8_t* q = s + 2 * x;
            DecodeYUV(q[0], q[1] - 128, q[3] - 128, d + 3 * x);
            DecodeYUV(q[2], q[1] - 128, q[3] - 128, d + 3 * x + 3);
        }
        if (x < size.width) {
            // The odd last pixel: its own Y and U, the previous pair's V.
            const std::uint8_t* q = s + 2 * x;
            // The width is at least 3 here, so q[-1] is the V of the pair just decoded.
            DecodeYUV(q[0], q[1] - 128, q[-1] - 128, d + 3 * x);
        }
    });
}

PN_IMAGE_CLONES PrimitiveStatus RGBToYUV422::Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                 std::int32_t dstStep, ImageSize size) {
    return CheckedRows(src, srcStep, dst, dstStep, size, [&](const std::uint8_t* s, std::uint8_t* d) {
        std::int32_t x = 0;
        for (; x + 2 <= size.width; x += 2) {
            const std::uint8_t* p0 = s + 3 * x;
            const std::uint8_t* p1 = p0 + 3;
            const std::int32_t yf0 = LumaSum(p0), yf1 = LumaSum(p1);
            // du and dv sum over both pixels, so the >> 17 below also halves them. A grey pair of
            // 100s gives yf = 100 * 65536 each, du = 65535 >> 16 = 0, and U = 128.
            const std::int32_t du = ((p0[2] + p1[2]) * 65536 - yf0 - yf1 + 65535) >> 16;
            const std::int32_t dv = ((p0[0] + p1[0]) * 65536 - yf0 - yf1 + 65535) >> 16;
            std::uint8_t* q = d + 2 * x;
            q[0] = static_cast<std::uint8_t>(yf0 >> 16);
            q[1] = static_cast<std::uint8_t>(128 + ((du * 32244) >> 17));
            q[2] = static_cast<std::uint8_t>(yf1 >> 16);
            q[3] = Saturate(128 + ((dv * 57475) >> 17));
        }
        // The odd last pixel writes only its Y and its own U.
        if (x < size.width) {
            const std::uint8_t* p = s + 3 * x;
            const std::int32_t yf = LumaSum(p);
            d[2 * x] = static_cast<std::uint8_t>(yf >> 16);
            d[2 * x + 1] = static_cast<std::uint8_t>(128 + ((((p[2] * 65536 - yf + 32767) >> 16) * 32244) >> 16));
        }
    });
}

template <Planar P>
PN_IMAGE_CLONES PrimitiveStatus Planar420ToRGB<P>::Run(const std::uint8_t* const* planes, const std::int32_t* steps,
                                       std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
    if (!planes || !steps || !dst) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (AnyNull(planes[0], planes[1], planes[2])) return StatusNullPointer;
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* luma = ImageRow(planes[0], steps[0], y);
        // Each chroma sample covers a 2 x 2 block of luma, hence row y / 2 here and column x / 2
        // below.
        const std::uint8_t* u = ImageRow(planes[1], steps[1], y / 2);
        const std::uint8_t* v = ImageRow(planes[2], steps[2], y / 2);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < size.width; ++x) {
            if constexpr (P == Planar::YUV)
                DecodeYUV(luma[x], u[x / 2] - 128, v[x / 2] - 128, d + 3 * x);
            else
                DecodeYCbCr(luma[x], u[x / 2] - 128, v[x / 2] - 128, d + 3 * x);
        }
    });
    return StatusOk;
}
template struct Planar420ToRGB<Planar::YUV>;
template struct Planar420ToRGB<Planar::YCbCr>;

} // namespace image_color
