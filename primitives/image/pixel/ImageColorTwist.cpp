#include "primitives/image/pixel/ImageColorTwist.h"
#include "primitives/image/pixel/ImageColorTwistBodies.h"
#include "primitives/image/pixel/ImageSetCopy.h"
#include "primitives/image/pixel/ImageSetCopyPlanarRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if PN_IMAGE_AVX2
#include <immintrin.h>
#endif

namespace image_color {

namespace {

// The 4:2:2 / 4:2:0 decoders of one pixel (u, v centred on 0), the YUV
// and the YCbCr one, byte k of the RGB pixel at d[k * stride].
template <Planar P>
[[gnu::always_inline]] inline void Decode(int y, int u, int v, std::uint8_t* d, std::ptrdiff_t stride = 1) {
    if constexpr (P == Planar::YUV) {
        const std::int32_t base = y * 65536;
        d[0] = Saturate((base + 74711 * v) >> 16);
        d[stride] = Saturate((base - 25821 * u - 38076 * v) >> 16);
        d[2 * stride] = Saturate((base + 133169 * u) >> 16);
    } else {
        const std::int32_t base = 76284 * (y - 16);
        d[0] = Saturate((base + 104595 * v) >> 16);
        d[stride] = Saturate((base - 25690 * u - 53281 * v) >> 16);
        d[2 * stride] = Saturate((base + 132186 * u) >> 16);
    }
}
void DecodeYUV(int y, int u, int v, std::uint8_t* d) {
    Decode<Planar::YUV>(y, u, v, d);
}

// Pixel pairs per block of the decoders.
constexpr std::int32_t kDecodePairs = 64;
using DecodePlanes = std::uint8_t[3][2 * kDecodePairs];

// Pairs `from` .. `pairs` - 1 of a block decoded into the planes: pair k is
// luma 2k and 2k + 1 with chroma u[k], v[k]. A plain loop the compiler
// vectorises.
template <Planar P>
PN_IMAGE_CLONES void DecodeBlockPlain(const std::uint8_t* luma, const std::uint8_t* u, const std::uint8_t* v,
                                      std::int32_t from, std::int32_t pairs, DecodePlanes& planes) {
    for (std::int32_t k = from; k < pairs; ++k) {
        Decode<P>(luma[2 * k], u[k] - 128, v[k] - 128, &planes[0][2 * k], 2 * kDecodePairs);
        Decode<P>(luma[2 * k + 1], u[k] - 128, v[k] - 128, &planes[0][2 * k + 1], 2 * kDecodePairs);
    }
}

#if PN_IMAGE_AVX2
// The decoders on 16 pixels at a time with AVX2, on 16-bit lanes: with the
// luma term split into whole multiples of 2^16 and a rest, each channel is
// a small integer sum plus the high half of a weighted sum that madd forms
// exactly on 32-bit lanes (or that mulhi forms for a single weight):
//   YUV    R = Y + v + (9175 v >> 16)      B = Y + 2u + (2097 u >> 16)
//          G = Y - v + ((-25821 u + 27460 v) >> 16)
//   YCbCr  (y = Y - 16) R = y + 2v + ((10748 y - 26477 v) >> 16)
//          G = y - v + ((10748 y - 25690 u + 12255 v) >> 16)
//          B = y + 2u + ((10748 y + 1114 u) >> 16)
// and the saturating pack to bytes saturates. Returns the pairs done.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i HighHalf(__m256i a, __m256i b, std::int32_t wa,
                                                                    std::int32_t wb) {
    const __m256i w = _mm256_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(wa) & 0xFFFF) |
                                                                  static_cast<std::uint32_t>(wb) << 16));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w), 16),
                              _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w), 16));
}
// 8 chroma bytes, each repeated for the two pixels of its pair, less 128.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PairChroma(const std::uint8_t* c) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(bytes, bytes)), _mm256_set1_epi16(128));
}
template <Planar P>
[[gnu::target("avx2")]] std::int32_t DecodeBlockAvx2(const std::uint8_t* luma, const std::uint8_t* u,
                                                     const std::uint8_t* v, std::int32_t pairs, DecodePlanes& planes) {
    std::int32_t k = 0;
    for (; k + 8 <= pairs; k += 8) {
        const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + 2 * k)));
        const __m256i cu = PairChroma(u + k), cv = PairChroma(v + k);
        __m256i r, g, b;
        if constexpr (P == Planar::YUV) {
            r = _mm256_add_epi16(_mm256_add_epi16(y, cv), _mm256_mulhi_epi16(cv, _mm256_set1_epi16(9175)));
            b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(cu, cu)),
                                 _mm256_mulhi_epi16(cu, _mm256_set1_epi16(2097)));
            g = _mm256_add_epi16(_mm256_sub_epi16(y, cv), HighHalf(cu, cv, -25821, 27460));
        } else {
            const __m256i y16 = _mm256_sub_epi16(y, _mm256_set1_epi16(16));
            r = _mm256_add_epi16(_mm256_add_epi16(y16, _mm256_add_epi16(cv, cv)), HighHalf(y16, cv, 10748, -26477));
            b = _mm256_add_epi16(_mm256_add_epi16(y16, _mm256_add_epi16(cu, cu)), HighHalf(y16, cu, 10748, 1114));
            // 10748 y - 25690 u + 12255 v: the v term weighed 6128 + 6127 as a pair.
            const __m256i wy = _mm256_set1_epi32(static_cast<std::int32_t>(10748u | static_cast<std::uint32_t>(-25690) << 16));
            const __m256i wv = _mm256_set1_epi32(static_cast<std::int32_t>(6128u | 6127u << 16));
            const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(y16, cu), wy),
                                                 _mm256_madd_epi16(_mm256_unpacklo_epi16(cv, cv), wv));
            const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(y16, cu), wy),
                                                  _mm256_madd_epi16(_mm256_unpackhi_epi16(cv, cv), wv));
            g = _mm256_add_epi16(_mm256_sub_epi16(y16, cv),
                                 _mm256_packs_epi32(_mm256_srai_epi32(low, 16), _mm256_srai_epi32(high, 16)));
        }
        const __m256i rg = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, g), 0xD8);
        const __m256i bb = _mm256_permute4x64_epi64(_mm256_packus_epi16(b, b), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&planes[0][2 * k]), _mm256_castsi256_si128(rg));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&planes[1][2 * k]), _mm256_extracti128_si256(rg, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&planes[2][2 * k]), _mm256_castsi256_si128(bb));
    }
    return k;
}
#endif

// The pairs of a row decoded a block at a time: samples(first, n, luma, u,
// v) points luma, u and v at the samples of pairs first .. first + n - 1
// (gathered into `scratch` where they do not lie apart in the source); the
// block is decoded into three planes, then interleaved into the RGB row.
template <Planar P, class Samples>
[[gnu::always_inline]] inline void DecodePairs(std::int32_t pairs, std::uint8_t* d, bool avx2, Samples samples) {
    alignas(32) DecodePlanes planes;
    for (std::int32_t first = 0; first < pairs; first += kDecodePairs) {
        const std::int32_t n = std::min(kDecodePairs, pairs - first);
        const std::uint8_t *luma, *u, *v;
        samples(first, n, luma, u, v);
        std::int32_t k = 0;
#if PN_IMAGE_AVX2
        if (avx2) k = DecodeBlockAvx2<P>(luma, u, v, n, planes);
#else
        (void)avx2;
#endif
        DecodeBlockPlain<P>(luma, u, v, k, n, planes);
        image_set_copy::planar_rows::InterleaveRow3(planes[0], planes[1], planes[2], d + 6 * first,
                                                    static_cast<std::size_t>(2 * n));
    }
}

std::int32_t LumaSum(const std::uint8_t* p) {
    return 19595 * p[0] + 38470 * p[1] + 7471 * p[2];
}

// A double weight rounded to the 32-bit range before the conversion.
std::int32_t GrayWeight(float coeff) {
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

namespace {

// Gray bytes of `n` pixels from `from` on (32-bit arithmetic that wraps for
// weights beyond 4096 in sum).
template <int Channels>
PN_IMAGE_CLONES void GrayPixels(const std::uint8_t* s, std::uint8_t* d, std::int32_t from, std::int32_t n,
                                const std::uint32_t* w) {
    for (std::int32_t x = from; x < n; ++x) {
        const std::uint8_t* p = s + x * Channels;
        const auto sum = static_cast<std::int32_t>(p[0] * w[0] + p[1] * w[1] + p[2] * w[2]);
        d[x] = static_cast<std::uint8_t>(sum >> 12);
    }
}

#if PN_IMAGE_AVX2
// Three-channel rows on processors with AVX2 for weights within 16 bits
// (the default ones among them), 16 pixels per step: a byte shuffle of the
// 48 source bytes pairs channels 0 and 1 and channel 2 with a zero as
// 16-bit values in each pixel's 32-bit lane, where madd weighs and sums
// them exactly (no sum exceeds 2^25, so none wraps); the low bytes of the
// sums shifted by 12 are stored. Each 128-bit lane takes 8 pixels: the
// lane of A holds their bytes 0..15, the lane of B bytes 8..23.
[[gnu::target("avx2")]] std::int32_t GrayPixelsAvx2(const std::uint8_t* s, std::uint8_t* d, std::int32_t n,
                                                    const std::uint32_t* w) {
    const auto pair = [](std::int32_t lo, std::int32_t hi) {
        return static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) & 0xFFFF) |
                                         static_cast<std::uint32_t>(hi) << 16);
    };
    const __m256i w01 = _mm256_set1_epi32(pair(static_cast<std::int32_t>(w[0]), static_cast<std::int32_t>(w[1])));
    const __m256i w2 = _mm256_set1_epi32(pair(static_cast<std::int32_t>(w[2]), 0));
    // Pixels 0..3 of a lane from A, 4..7 from B (at bytes 4..15 of B).
    const __m256i first01 = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1, 3,
                                             -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    const __m256i first2 = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1,
                                            5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m256i second01 = _mm256_add_epi8(first01, _mm256_and_si256(_mm256_set1_epi8(4),
                                                                       _mm256_cmpgt_epi8(first01, _mm256_set1_epi8(-1))));
    const __m256i second2 = _mm256_add_epi8(first2, _mm256_and_si256(_mm256_set1_epi8(4),
                                                                     _mm256_cmpgt_epi8(first2, _mm256_set1_epi8(-1))));
    const __m256i low = _mm256_set1_epi16(0xFF);
    std::int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const std::uint8_t* p = s + 3 * x;
        const __m256i a = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 24), reinterpret_cast<const __m128i*>(p));
        const __m256i b = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 32), reinterpret_cast<const __m128i*>(p + 8));
        const __m256i sumFirst = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(a, first01), w01),
                                                  _mm256_madd_epi16(_mm256_shuffle_epi8(a, first2), w2));
        const __m256i sumSecond = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(b, second01), w01),
                                                   _mm256_madd_epi16(_mm256_shuffle_epi8(b, second2), w2));
        const __m256i words = _mm256_and_si256(
            _mm256_packs_epi32(_mm256_srai_epi32(sumFirst, 12), _mm256_srai_epi32(sumSecond, 12)), low);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}
#endif

// Every pixel by TwistChannel, read before it is written.
template <class L>
void TwistEveryPixel(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                     ImageSize size, const float twist[3][4]) {
    MapPixels<L>(src, srcStep, dst, dstStep, size, [twist](const std::uint8_t* s, std::uint8_t* d) {
        const int c0 = s[0], c1 = s[1], c2 = s[2];
        for (int k = 0; k < 3; ++k)
            d[k] = TwistChannel(twist[k], c0, c1, c2);
    });
}

// Pixels per block of the baseline body.
constexpr int kTwistBlock = 128;

// The baseline body on a block split into planes, in three passes so that
// the middle one, all on 32-bit lanes, is vectorised with one register per
// value: the samples as floats, the truncations and tests, the bytes; then
// TwistChannel for the pixels that failed the test.
PN_IMAGE_CLONES void TwistBlock(const std::uint8_t (&in)[3][kTwistBlock], std::uint8_t (&out)[3][kTwistBlock],
                                const float twist[3][4], TwistPlan plan) {
    alignas(32) float c[3][kTwistBlock];
    alignas(32) std::int32_t x[3][kTwistBlock], redo[kTwistBlock];
    for (int i = 0; i < kTwistBlock; ++i) {
        c[0][i] = in[0][i];
        c[1][i] = in[1][i];
        c[2][i] = in[2][i];
    }
    const std::int32_t twice = 2 * plan.margin;
    for (int i = 0; i < kTwistBlock; ++i) {
        std::int32_t near = 0;
        for (int k = 0; k < 3; ++k) {
            const float* a = plan.a[k];
            x[k][i] = static_cast<std::int32_t>(((a[0] * c[0][i] + plan.b[k]) + a[1] * c[1][i]) + a[2] * c[2][i]);
            near |= static_cast<std::int32_t>((x[k][i] & 0xFFFF) < twice);
        }
        redo[i] = near;
    }
    const auto byte = [](std::int32_t v) { return static_cast<std::uint8_t>(std::min(std::max(v >> 16, 0), 255)); };
    for (int i = 0; i < kTwistBlock; ++i) {
        out[0][i] = byte(x[0][i]);
        out[1][i] = byte(x[1][i]);
        out[2][i] = byte(x[2][i]);
    }
    for (int i = 0; i < kTwistBlock; i += 8) {
        std::int32_t any = 0;
        for (int j = 0; j < 8; ++j)
            any |= redo[i + j];
        if (!any) continue;
        for (int j = i; j < i + 8; ++j)
            if (redo[j])
                for (int k = 0; k < 3; ++k)
                    out[k][j] = TwistChannel(twist[k], in[0][j], in[1][j], in[2][j]);
    }
}

// The baseline rows: blocks split into planes, twisted and merged back, so
// a block's pixels are all read before any is written.
void TwistRowsPlain(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                    ImageSize size, const float twist[3][4], const TwistPlan& plan, std::int32_t channels) {
    alignas(32) std::uint8_t in[3][kTwistBlock] = {}, out[3][kTwistBlock];
    std::uint8_t unused[kTwistBlock];
    namespace planar = image_set_copy::planar_rows;
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < size.width; x += kTwistBlock) {
            const auto n = static_cast<std::size_t>(std::min<std::int32_t>(kTwistBlock, size.width - x));
            if (channels == 3)
                planar::DeinterleaveRow3(s + 3 * x, in[0], in[1], in[2], n);
            else
                planar::DeinterleaveRow4Plain(s + 4 * x, in[0], in[1], in[2], unused, n);
            TwistBlock(in, out, twist, plan);
            if (channels == 3) {
                planar::InterleaveRow3(out[0], out[1], out[2], d + 3 * x, n);
            } else {
                for (std::size_t j = 0; j < n; ++j)
                    for (int c = 0; c < 3; ++c)
                        d[4 * (x + j) + c] = out[c][j];
            }
        }
    });
}

} // namespace

bool MakeTwistPlan(const float twist[3][4], int roundings, TwistPlan& plan) {
    double largest = 0;
    bool fits = true;
    for (int k = 0; k < 3; ++k) {
        const float* m = twist[k];
        const double s = std::fabs(double{m[3]}) +
                         255.0 * (std::fabs(double{m[0]}) + std::fabs(double{m[1]}) + std::fabs(double{m[2]}));
        fits &= s < 32766.0; // false too when not finite
        largest = std::max(largest, s);
    }
    if (!fits) return false;
    const double err = std::ldexp(roundings * (largest + 1.0) * (1.0 + 0x1p-20), 16 - 23) + 1.0;
    plan.margin = static_cast<std::int32_t>(err) + 1;
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i)
            plan.a[k][i] = std::ldexp(twist[k][i], 16);
        plan.b[k] = static_cast<float>(std::ldexp(double{twist[k][3]}, 16) + 32768.0 + plan.margin);
    }
    return true;
}

bool RunsTwistBody(TwistBody body) {
    switch (body) {
#if PN_IMAGE_AVX2
    case TwistBody::Avx512:
        return image_vectors::RunAvx512();
    case TwistBody::Avx2:
        // Trailing-zero counts list the failed pixels.
        return ColorTwistAvx2() && __builtin_cpu_supports("bmi");
#endif
    case TwistBody::Baseline:
        return true;
    default:
        return false;
    }
}

void TwistRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
               ImageSize size, const float twist[3][4], std::int32_t channels, TwistBody body) {
    TwistPlan plan;
    if (!MakeTwistPlan(twist, body == TwistBody::Baseline ? kPlainRoundings : kFusedRoundings, plan)) {
        if (channels == 3)
            TwistEveryPixel<image_layout::C3>(src, srcStep, dst, dstStep, size, twist);
        else
            TwistEveryPixel<image_layout::AC4>(src, srcStep, dst, dstStep, size, twist);
        return;
    }
    // Rows that follow each other without a gap run as one.
    size = channels == 3 ? image_layout::Contiguous<image_layout::C3>(size, srcStep, dstStep)
                         : image_layout::Contiguous<image_layout::AC4>(size, srcStep, dstStep);
    switch (body) {
#if PN_IMAGE_AVX2
    case TwistBody::Avx512:
        TwistRowsAvx512(src, srcStep, dst, dstStep, size, twist, plan, channels);
        return;
    case TwistBody::Avx2:
        TwistRowsAvx2(src, srcStep, dst, dstStep, size, twist, plan, channels);
        return;
#endif
    default:
        TwistRowsPlain(src, srcStep, dst, dstStep, size, twist, plan, channels);
    }
}

#if PN_IMAGE_AVX2
// 10 pixels per step: each 128-bit lane takes the 16 bytes from pixel 5j
// on and shuffles bytes 0..14 (byte 3i + c from 3i + order[c]), keeping
// byte 15; the lanes are stored 15 bytes apart, low first, so the high
// lane's pixel 5 replaces the low lane's byte 15, and the high lane's byte
// 15, the unswapped first byte of the next step, is written back as it was
// (read before, rewritten by the next step or the caller's tail). Steps end
// 31 bytes or more before the row's end.
[[gnu::target("avx2")]] std::int32_t SwapPixelsAvx2(const std::uint8_t* src, std::uint8_t* dst, std::int32_t width,
                                                    const std::int32_t* order) {
    alignas(32) std::int8_t mask[32];
    for (int i = 0; i < 32; ++i) {
        const int b = i % 16;
        mask[i] = static_cast<std::int8_t>(b == 15 ? 15 : 3 * (b / 3) + order[b % 3]);
    }
    const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
    std::int32_t x = 0;
    for (; 3 * x + 31 <= 3 * width; x += 10) {
        const std::uint8_t* s = src + 3 * x;
        std::uint8_t* d = dst + 3 * x;
        const __m256i swapped = _mm256_shuffle_epi8(
            _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 15), reinterpret_cast<const __m128i*>(s)), shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(swapped));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 15), _mm256_extracti128_si256(swapped, 1));
    }
    return x;
}
#endif

template <class L>
PrimitiveStatus ColorToGray<L>::Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                    std::int32_t dstStep, ImageSize size, const float* coeffs) {
    std::uint32_t w[3] = {1225, 2404, 467};
    if (coeffs)
        for (int c = 0; c < 3; ++c)
            w[c] = static_cast<std::uint32_t>(GrayWeight(coeffs[c]));
#if PN_IMAGE_AVX2
    const auto fits = [](std::uint32_t v) {
        const auto s = static_cast<std::int32_t>(v);
        return s >= -32768 && s <= 32767;
    };
    const bool shuffled = L::channels == 3 && fits(w[0]) && fits(w[1]) && fits(w[2]) && ColorTwistAvx2();
#endif
    return CheckedRows(src, srcStep, dst, dstStep, size, [&](const std::uint8_t* s, std::uint8_t* d) {
        std::int32_t x = 0;
#if PN_IMAGE_AVX2
        if (shuffled) x = GrayPixelsAvx2(s, d, size.width, w);
#endif
        GrayPixels<L::channels>(s, d, x, size.width, w);
    });
}
template struct ColorToGray<image_layout::C3>;
template struct ColorToGray<image_layout::AC4>;

PrimitiveStatus YUV422ToRGB::Run(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                 std::int32_t dstStep, ImageSize size) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    DecodePackedRows(src, srcStep, dst, dstStep, size, ColorTwistAvx2());
    return StatusOk;
}

PN_IMAGE_CLONES void DecodePackedRows(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                                      std::int32_t dstStep, ImageSize size, bool avx2) {
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        if (size.width == 1) {
            DecodeYUV(s[0], s[1] - 128, s[1] - 128, d);
            return;
        }
        // The packed samples (Y0 U Y1 V) split into a block's luma and chroma.
        alignas(32) std::uint8_t luma[2 * kDecodePairs], u[kDecodePairs], v[kDecodePairs];
        DecodePairs<Planar::YUV>(size.width / 2, d, avx2,
                                 [&](std::int32_t first, std::int32_t n, const std::uint8_t*& pl, const std::uint8_t*& pu,
                                     const std::uint8_t*& pv) {
                                     const std::uint8_t* q = s + 4 * first;
                                     for (std::int32_t k = 0; k < n; ++k) {
                                         luma[2 * k] = q[4 * k];
                                         u[k] = q[4 * k + 1];
                                         luma[2 * k + 1] = q[4 * k + 2];
                                         v[k] = q[4 * k + 3];
                                     }
                                     pl = luma;
                                     pu = u;
                                     pv = v;
                                 });
        const std::int32_t x = size.width & ~1;
        if (x < size.width) {
            // The odd last pixel: its own Y and U, the previous pair's V.
            const std::uint8_t* q = s + 2 * x;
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
            const std::int32_t du = ((p0[2] + p1[2]) * 65536 - yf0 - yf1 + 65535) >> 16;
            const std::int32_t dv = ((p0[0] + p1[0]) * 65536 - yf0 - yf1 + 65535) >> 16;
            std::uint8_t* q = d + 2 * x;
            q[0] = static_cast<std::uint8_t>(yf0 >> 16);
            q[1] = static_cast<std::uint8_t>(128 + ((du * 32244) >> 17));
            q[2] = static_cast<std::uint8_t>(yf1 >> 16);
            q[3] = Saturate(128 + ((dv * 57475) >> 17));
        }
        if (x < size.width) {
            const std::uint8_t* p = s + 3 * x;
            const std::int32_t yf = LumaSum(p);
            d[2 * x] = static_cast<std::uint8_t>(yf >> 16);
            d[2 * x + 1] = static_cast<std::uint8_t>(128 + ((((p[2] * 65536 - yf + 32767) >> 16) * 32244) >> 16));
        }
    });
}

template <Planar P>
PrimitiveStatus Planar420ToRGB<P>::Run(const std::uint8_t* const* planes, const std::int32_t* steps,
                                       std::uint8_t* dst, std::int32_t dstStep, ImageSize size) {
    if (!planes || !steps || !dst) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (AnyNull(planes[0], planes[1], planes[2])) return StatusNullPointer;
    DecodePlanarRows<P>(planes, steps, dst, dstStep, size, ColorTwistAvx2());
    return StatusOk;
}

template <Planar P>
PN_IMAGE_CLONES void DecodePlanarRows(const std::uint8_t* const* planes, const std::int32_t* steps, std::uint8_t* dst,
                                      std::int32_t dstStep, ImageSize size, bool avx2) {
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* luma = ImageRow(planes[0], steps[0], y);
        const std::uint8_t* u = ImageRow(planes[1], steps[1], y / 2);
        const std::uint8_t* v = ImageRow(planes[2], steps[2], y / 2);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        DecodePairs<P>(size.width / 2, d, avx2,
                       [&](std::int32_t first, std::int32_t, const std::uint8_t*& pl, const std::uint8_t*& pu,
                           const std::uint8_t*& pv) {
                           pl = luma + 2 * first;
                           pu = u + first;
                           pv = v + first;
                       });
        // An odd last column takes the chroma of its block like the others.
        if (const std::int32_t x = size.width - 1; size.width % 2 != 0)
            Decode<P>(luma[x], u[x / 2] - 128, v[x / 2] - 128, d + 3 * x);
    });
}
template struct Planar420ToRGB<Planar::YUV>;
template struct Planar420ToRGB<Planar::YCbCr>;
template void DecodePlanarRows<Planar::YUV>(const std::uint8_t* const*, const std::int32_t*, std::uint8_t*,
                                            std::int32_t, ImageSize, bool);
template void DecodePlanarRows<Planar::YCbCr>(const std::uint8_t* const*, const std::int32_t*, std::uint8_t*,
                                              std::int32_t, ImageSize, bool);

} // namespace image_color
