// The two steps of the 5x5 Gauss filter on rows of samples that are all
// filtered (one, three or four channels, neighbours p bytes apart), applied
// column first. The kernel (rows 2 7 12 7 2 / 7 31 52 31 7 / 12 52 127 52
// 12, then mirrored) is symmetric both ways, so for a destination row the
// vertical symmetric sums of each source column, u0 = P(y), u1 = P(y - 1) +
// P(y + 1), u2 = P(y - 2) + P(y + 2), give its column values
//   A = 12 u0 + 7 u1 + 2 u2   (at most 7650)
//   B = 52 u0 + 31 u1 + 7 u2  (at most 32640)
//   C = 127 u0 + 52 u1 + 12 u2, kept with the rounding offset 286 added
//                             (at most 65311),
// all in 16 bits; the 5x5 sum plus the offset is A(x - 2) + B(x - 1) +
// C(x) + B(x + 1) + A(x + 2), up to 145891, formed in 32 bits, and the
// result is (that * 29382) >> 24 taken unsigned. The integer sum is the
// one of the row-first rule, so the bytes are its bytes.
//
// Bodies: the baseline as plain loops that the compiler vectorises; on
// x86-64 processors with AVX2 (chosen at run time) an AVX2 body of sixteen
// 16-bit column values and 32 results per step.
//
// Threads: pure functions.
#pragma once

#include "primitives/image/ImageVectors.h"

#include <cstddef>
#include <cstdint>

#if PN_IMAGE_AVX2
#include <immintrin.h>
#endif

namespace image_fixed {

// The column values of n bytes; rows[j] is source row y - 2 + j at the
// first of them.
inline void Gauss5ColumnsBaseline(const std::uint8_t* const* rows, std::ptrdiff_t n,
                                  std::uint16_t* a, std::uint16_t* b, std::uint16_t* c) {
    const std::uint8_t *up2 = rows[0], *up1 = rows[1], *r0 = rows[2], *dn1 = rows[3],
                       *dn2 = rows[4];
    // The work rows and the source rows are distinct blocks.
    std::uint16_t* __restrict outA = a;
    std::uint16_t* __restrict outB = b;
    std::uint16_t* __restrict outC = c;
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const int u0 = r0[k], u1 = up1[k] + dn1[k], u2 = up2[k] + dn2[k];
        outA[k] = static_cast<std::uint16_t>(12 * u0 + 7 * u1 + 2 * u2);
        outB[k] = static_cast<std::uint16_t>(52 * u0 + 31 * u1 + 7 * u2);
        outC[k] = static_cast<std::uint16_t>(127 * u0 + 52 * u1 + 12 * u2 + 286);
    }
}

// n results from column values that start two pixels (2 p values) left of
// the first: out[k] from a[k], b[k + p], c[k + 2 p], b[k + 3 p], a[k + 4 p].
inline void Gauss5CombineBaseline(const std::uint16_t* a, const std::uint16_t* b,
                                  const std::uint16_t* c, std::ptrdiff_t p, std::ptrdiff_t n,
                                  std::uint8_t* __restrict out) {
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const std::uint32_t g = static_cast<std::uint32_t>(a[k] + a[k + 4 * p]) +
                                static_cast<std::uint32_t>(b[k + p] + b[k + 3 * p]) + c[k + 2 * p];
        out[k] = static_cast<std::uint8_t>((g * 29382u) >> 24);
    }
}

#if PN_IMAGE_AVX2
// Sixteen bytes from p as 16-bit words.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Gauss5Widen(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Gauss5Load(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Gauss5ColumnsBaseline, AVX2 body.
[[gnu::target("avx2")]] inline void Gauss5ColumnsAvx2(const std::uint8_t* const* rows,
                                                      std::ptrdiff_t n, std::uint16_t* a,
                                                      std::uint16_t* b, std::uint16_t* c) {
    const __m256i w7 = _mm256_set1_epi16(7), w12 = _mm256_set1_epi16(12);
    const __m256i w31 = _mm256_set1_epi16(31), w52 = _mm256_set1_epi16(52);
    const __m256i w127 = _mm256_set1_epi16(127), offset = _mm256_set1_epi16(286);
    std::ptrdiff_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i u0 = Gauss5Widen(rows[2] + k);
        const __m256i u1 = _mm256_add_epi16(Gauss5Widen(rows[1] + k), Gauss5Widen(rows[3] + k));
        const __m256i u2 = _mm256_add_epi16(Gauss5Widen(rows[0] + k), Gauss5Widen(rows[4] + k));
        const __m256i va = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(u0, w12), _mm256_mullo_epi16(u1, w7)),
            _mm256_slli_epi16(u2, 1));
        const __m256i vb = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(u0, w52), _mm256_mullo_epi16(u1, w31)),
            _mm256_mullo_epi16(u2, w7));
        const __m256i vc = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(u0, w127), _mm256_mullo_epi16(u1, w52)),
            _mm256_add_epi16(_mm256_mullo_epi16(u2, w12), offset));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a + k), va);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + k), vb);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + k), vc);
    }
    const std::uint8_t* rest[5] = {rows[0] + k, rows[1] + k, rows[2] + k, rows[3] + k, rows[4] + k};
    Gauss5ColumnsBaseline(rest, n - k, a + k, b + k, c + k);
}

// Sixteen results as 16-bit words in order: the five terms summed in 32
// bits on the unpacked halves, which the pack puts back in place.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Gauss5Sixteen(const std::uint16_t* a,
                                                                         const std::uint16_t* b,
                                                                         const std::uint16_t* c,
                                                                         std::ptrdiff_t p) {
    const __m256i zero = _mm256_setzero_si256(), scale = _mm256_set1_epi32(29382);
    const __m256i s = _mm256_add_epi16(Gauss5Load(a), Gauss5Load(a + 4 * p));     // at most 15300
    const __m256i t = _mm256_add_epi16(Gauss5Load(b + p), Gauss5Load(b + 3 * p)); // at most 65280
    const __m256i m = Gauss5Load(c + 2 * p);
    const __m256i lo = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_unpacklo_epi16(s, zero), _mm256_unpacklo_epi16(t, zero)),
        _mm256_unpacklo_epi16(m, zero));
    const __m256i hi = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_unpackhi_epi16(s, zero), _mm256_unpackhi_epi16(t, zero)),
        _mm256_unpackhi_epi16(m, zero));
    return _mm256_packus_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(lo, scale), 24),
                               _mm256_srli_epi32(_mm256_mullo_epi32(hi, scale), 24));
}

// Gauss5CombineBaseline, AVX2 body.
[[gnu::target("avx2")]] inline void Gauss5CombineAvx2(const std::uint16_t* a,
                                                      const std::uint16_t* b,
                                                      const std::uint16_t* c, std::ptrdiff_t p,
                                                      std::ptrdiff_t n, std::uint8_t* out) {
    std::ptrdiff_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i bytes =
            _mm256_packus_epi16(Gauss5Sixteen(a + k, b + k, c + k, p),
                                Gauss5Sixteen(a + k + 16, b + k + 16, c + k + 16, p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            _mm256_permute4x64_epi64(bytes, 0xD8));
    }
    Gauss5CombineBaseline(a + k, b + k, c + k, p, n - k, out + k);
}
#endif

// The bodies this processor runs best.
inline void Gauss5Columns(const std::uint8_t* const* rows, std::ptrdiff_t n, std::uint16_t* a,
                          std::uint16_t* b, std::uint16_t* c) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return Gauss5ColumnsAvx2(rows, n, a, b, c);
#endif
    Gauss5ColumnsBaseline(rows, n, a, b, c);
}

inline void Gauss5Combine(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
                          std::ptrdiff_t p, std::ptrdiff_t n, std::uint8_t* out) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return Gauss5CombineAvx2(a, b, c, p, n, out);
#endif
    Gauss5CombineBaseline(a, b, c, p, n, out);
}

} // namespace image_fixed
