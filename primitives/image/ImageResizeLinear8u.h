// The two arithmetic steps of the fixed-point linear resize of 8-bit
// samples, over runs of values: the horizontal step turns sample pairs into
// 8.6 fixed point, the vertical step blends two such rows into bytes. Both
// give exactly the scalar rule; with SSE2 eight values go at a time.
//
// Threads: pure functions.
#pragma once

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

// out[i] = (up[i] (16384 - wy) + lo[i] wy + 524288) >> 20.
inline void LinearRows8u(const std::uint16_t* up, const std::uint16_t* lo, std::int32_t wy,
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

} // namespace image_resize
