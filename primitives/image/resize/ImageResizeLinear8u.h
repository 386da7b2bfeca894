// The two arithmetic steps of the fixed-point linear resize of 8-bit
// samples, over runs of values: the horizontal step turns sample pairs into
// 8.6 fixed point, the vertical step blends two such rows into bytes. Every
// body gives exactly the scalar rule.
//
// Bodies: the baseline gathers each value's pair byte by byte and weighs
// eight values at a time with SSE2. On x86-64 processors with AVX2 (chosen
// at run time) the horizontal step instead loads 16-byte windows of the
// source row and builds the pairs of eight values with one byte shuffle,
// from a table computed once per call (PairShuffles8u); the vertical step
// blends 32 values at a time.
//
// Threads: pure functions.
#pragma once

#include "primitives/image/ImageVectors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image_resize {

// pairs[i] holds sample p0 in its low byte and p1 in its high byte, weights
// the 14-bit pair (wl, wr) of value i at 2i, 2i + 1; out[i] = (p0 wl + p1 wr
// + 128) >> 8. out may be pairs itself.
inline void LinearPairs8u(const std::uint16_t* pairs, const std::uint16_t* weights,
                          std::uint16_t* out, std::ptrdiff_t n) {
    std::ptrdiff_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(128);
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + i));
        const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * i));
        const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 2 * i + 8));
        const __m128i s0 =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), w0), half), 8);
        const __m128i s1 =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(p, zero), w1), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(s0, s1));
    }
#endif
    for (; i < n; ++i) {
        const std::int32_t p0 = pairs[i] & 0xFF, p1 = pairs[i] >> 8;
        out[i] =
            static_cast<std::uint16_t>((p0 * weights[2 * i] + p1 * weights[2 * i + 1] + 128) >> 8);
    }
}

// The horizontal step of a row, baseline body: value k C + c of the w
// pixels pairs the samples c of source pixels col[k] and col[k] + 1, ns
// elements apart.
template <int C>
void LinearPairsGathered8u(const std::uint8_t* in, const std::int32_t* col, std::ptrdiff_t ns,
                           std::int32_t w, const std::uint16_t* weights, std::uint16_t* out) {
    for (std::int32_t k = 0; k < w; ++k) {
        const std::uint8_t* p = in + col[k] * ns;
        for (int c = 0; c < C; ++c)
            out[k * C + c] = static_cast<std::uint16_t>(p[c] | (p[ns + c] << 8));
    }
    LinearPairs8u(out, weights, out, static_cast<std::ptrdiff_t>(w) * C);
}

// Byte shuffles of the horizontal step for each whole block of eight values:
// block b reads the 16 source bytes from base[b] on (relative to the row's
// region origin) and mask[16 b + 2 t], mask[16 b + 2 t + 1] pick the pair of
// its value t from them.
struct PairShuffles8u {
    const std::ptrdiff_t* base;
    const std::uint8_t* mask;
};

// Fills base (w C / 8 entries) and mask (16 per entry) for the pairs of
// LinearPairsGathered8u. A row's bytes from the region origin on end at
// `end`; the windows never pass it, nor start before the lowest byte a
// block's pairs read unless that lies at or after the origin. False (the
// table unusable) when some block's pairs span more than 16 bytes or no
// window fits.
inline bool BuildPairShuffles8u(const std::int32_t* col, std::int32_t w, int values,
                                std::ptrdiff_t ns, std::ptrdiff_t end, std::ptrdiff_t* base,
                                std::uint8_t* mask) {
    const std::ptrdiff_t blocks = static_cast<std::ptrdiff_t>(w) * values / 8;
    for (std::ptrdiff_t b = 0; b < blocks; ++b) {
        std::ptrdiff_t off[16];
        for (int t = 0; t < 8; ++t) {
            const std::ptrdiff_t v = 8 * b + t;
            off[2 * t] = col[v / values] * ns + v % values;
            off[2 * t + 1] = off[2 * t] + ns;
        }
        const auto [lo, hi] = std::minmax_element(off, off + 16);
        if (*hi - *lo >= 16) return false;
        const std::ptrdiff_t at = std::min(*lo, end - 16);
        if (at < *lo && at < 0) return false;
        base[b] = at;
        for (int j = 0; j < 16; ++j)
            mask[16 * b + j] = static_cast<std::uint8_t>(off[j] - at);
    }
    return true;
}

// out[i] = (up[i] (16384 - wy) + lo[i] wy + 524288) >> 20, baseline body.
inline void LinearRows8uBaseline(const std::uint16_t* up, const std::uint16_t* lo, std::int32_t wy,
                                 std::uint8_t* out, std::ptrdiff_t n) {
    const std::int32_t wu = 16384 - wy;
    std::ptrdiff_t i = 0;
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(wy) << 16) | static_cast<std::uint32_t>(wu)));
    const __m128i half = _mm_set1_epi32(524288);
    for (; i + 8 <= n; i += 8) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + i));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + i));
        const __m128i s0 =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), w), half), 20);
        const __m128i s1 =
            _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, l), w), half), 20);
        const __m128i words = _mm_packs_epi32(s0, s1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    }
#endif
    for (; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((up[i] * wu + lo[i] * wy + 524288) >> 20);
}

#if PN_IMAGE_AVX2
// Eight pairs (p0 low byte, p1 high byte) weighed as in LinearPairs8u.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i WeighPairs(__m128i p,
                                                                      const std::uint16_t* w) {
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(128);
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8));
    const __m128i s0 =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(p, zero), w0), half), 8);
    const __m128i s1 =
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(p, zero), w1), half), 8);
    return _mm_packs_epi32(s0, s1);
}

// The horizontal step of a row, AVX2 body: the whole blocks through the
// shuffle table, two at a time, the last values (fewer than eight) as in
// the baseline. Values as in LinearPairsGathered8u with C = values.
[[gnu::target("avx2")]] inline void
LinearPairsShuffled8uAvx2(const std::uint8_t* in, PairShuffles8u table, const std::int32_t* col,
                          std::ptrdiff_t ns, int values, std::int32_t w,
                          const std::uint16_t* weights, std::uint16_t* out) {
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(w) * values, blocks = n / 8;
    const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi32(128);
    std::ptrdiff_t b = 0;
    for (; b + 2 <= blocks; b += 2) {
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + table.base[b]))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + table.base[b + 1])), 1);
        const __m256i p = _mm256_shuffle_epi8(
            bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.mask + 16 * b)));
        // Lane l holds values 8(b + l) .. 8(b + l) + 7: the low half of its
        // pairs takes the first four values' weights, the high half the rest.
        const __m256i wa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16 * b));
        const __m256i wb =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16 * b + 16));
        const __m256i w0 = _mm256_permute2x128_si256(wa, wb, 0x20);
        const __m256i w1 = _mm256_permute2x128_si256(wa, wb, 0x31);
        const __m256i s0 = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(p, zero), w0), half), 8);
        const __m256i s1 = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi8(p, zero), w1), half), 8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * b), _mm256_packs_epi32(s0, s1));
    }
    if (b < blocks) {
        const __m128i p = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + table.base[b])),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.mask + 16 * b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * b), WeighPairs(p, weights + 16 * b));
    }
    for (std::ptrdiff_t v = 8 * blocks; v < n; ++v) {
        const std::uint8_t* p = in + col[v / values] * ns + v % values;
        out[v] = static_cast<std::uint16_t>(
            (p[0] * weights[2 * v] + p[ns] * weights[2 * v + 1] + 128) >> 8);
    }
}

// Sixteen values of the vertical step as words, in order (the unpacks and
// the pack work within 128-bit lanes, so their orders cancel); w holds the
// weight pair, half the rounding.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i BlendRows16(const std::uint16_t* up,
                                                                       const std::uint16_t* lo,
                                                                       const __m256i& w,
                                                                       const __m256i& half) {
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(up));
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
    const __m256i s0 = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, l), w), half), 20);
    const __m256i s1 = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, l), w), half), 20);
    return _mm256_packs_epi32(s0, s1);
}

// LinearRows8uBaseline, AVX2 body.
[[gnu::target("avx2")]] inline void LinearRows8uAvx2(const std::uint16_t* up,
                                                     const std::uint16_t* lo, std::int32_t wy,
                                                     std::uint8_t* out, std::ptrdiff_t n) {
    const __m256i w = _mm256_set1_epi32(static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(wy) << 16) | static_cast<std::uint32_t>(16384 - wy)));
    const __m256i half = _mm256_set1_epi32(524288);
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_packus_epi16(BlendRows16(up + i, lo + i, w, half),
                                                  BlendRows16(up + i + 16, lo + i + 16, w, half));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    LinearRows8uBaseline(up + i, lo + i, wy, out + i, n - i);
}
#endif

// The vertical step, the body this processor runs best.
inline void LinearRows8u(const std::uint16_t* up, const std::uint16_t* lo, std::int32_t wy,
                         std::uint8_t* out, std::ptrdiff_t n) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return LinearRows8uAvx2(up, lo, wy, out, n);
#endif
    LinearRows8uBaseline(up, lo, wy, out, n);
}

} // namespace image_resize
