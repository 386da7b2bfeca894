// The cubic resize's Newton form and its two steps on 8-bit samples over
// runs of values: the horizontal step turns each destination column's four
// source samples into a float, the vertical step combines four float rows
// into bytes. Every body gives exactly the scalar rule: the horizontal
// differences of whole samples are whole numbers, exact in 32-bit integers
// as in double, and every double operation is the scalar one in the same
// order, four lanes at a time.
//
// Bodies: the baseline in GCC vector types (SSE2 pairs); on x86-64
// processors with AVX2 (chosen at run time) an AVX2 body of the same
// operations. The horizontal step takes four destination columns per
// vector for one channel and the channels of one pixel per vector for three
// or four; the vertical step four values per vector, sixteen per store.
//
// Threads: pure functions.
#pragma once

#include "primitives/image/ImageVectors.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if PN_IMAGE_AVX2
#include <immintrin.h>
#endif

namespace image_resize {

// Newton form of the cubic through samples a, b, c, d at -1, 0, 1, 2,
// evaluated at t: c1 = t + 1, c2 = t (t + 1) / 2, c3 = (t - 1) c2 / 3, with
// single-precision constants and double arithmetic.
struct NewtonCoefficients {
    double c1, c2, c3;
    static NewtonCoefficients At(double t) {
        const double c2 = 0.5f * t * (t + 1.0f);
        return {t + 1.0f, c2, (t - 1.0f) * c2 / 3.0f};
    }
    double Value(double a, double b, double c, double d) const {
        const double d1 = b - a;
        const double d2 = (c - b) - d1;
        const double d3 = (d - 2 * c + b) - d2;
        return a + c1 * d1 + c2 * d2 + c3 * d3;
    }
};

// Results of cubic and Lanczos: 8u and 16u trunc(v + 0.5000001) clamped to
// the element's range, float stored as is.
template <class T> T StoreResized(double v) {
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(v);
    } else {
        // trunc(t) above top exactly when t >= top + 1, below 0 when t <= -1;
        // testing t first keeps the conversion in range.
        constexpr double top = std::is_same_v<T, std::uint8_t> ? 255.0 : 65535.0;
        const double t = v + 0.5000001;
        if (t >= top + 1.0) return static_cast<T>(top);
        if (t <= -1.0) return 0;
        return static_cast<T>(static_cast<std::int32_t>(t));
    }
}

// The horizontal coefficients of a run of destination columns, one array
// per coefficient.
struct CubicColumns {
    const double* c1;
    const double* c2;
    const double* c3;
    NewtonCoefficients At(std::ptrdiff_t k) const { return {c1[k], c2[k], c3[k]}; }
    CubicColumns From(std::ptrdiff_t k) const { return {c1 + k, c2 + k, c3 + k}; }
};

// The coefficients of `count` columns at fractions t into c1, c2, c3.
inline void FillCubicColumns(const float* t, std::ptrdiff_t count, double* c1, double* c2,
                             double* c3) {
    for (std::ptrdiff_t k = 0; k < count; ++k) {
        const NewtonCoefficients n = NewtonCoefficients::At(t[k]);
        c1[k] = n.c1;
        c2[k] = n.c2;
        c3[k] = n.c3;
    }
}

namespace cubic8u {

using namespace image_vectors;

[[gnu::always_inline]] inline std::uint32_t Word(const std::uint8_t* p) {
    std::uint32_t w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

// ((a + c1 d1) + c2 d2) + c3 d3 from the whole samples a and differences
// d1 = b - a, d2 = (c - b) - d1, d3 = ((d - 2c) + b) - d2.
[[gnu::always_inline]] inline void Combine(V4d& v, const V4i& a, const V4i& b, const V4i& c,
                                           const V4i& d, const V4d& c1, const V4d& c2,
                                           const V4d& c3) {
    const V4i d1 = b - a;
    const V4i d2 = (c - b) - d1;
    const V4i d3 = ((d - 2 * c) + b) - d2;
    v = ((__builtin_convertvector(a, V4d) + c1 * __builtin_convertvector(d1, V4d)) +
         c2 * __builtin_convertvector(d2, V4d)) +
        c3 * __builtin_convertvector(d3, V4d);
}

// The scalar rule of one value: samples at p - ns, p, p + ns, p + 2 ns.
[[gnu::always_inline]] inline float Column(const std::uint8_t* p, std::ptrdiff_t ns,
                                           const NewtonCoefficients& n) {
    return static_cast<float>(n.Value(p[-ns], p[0], p[ns], p[2 * ns]));
}

// One channel, four columns per vector: the four samples of column k are
// the bytes of the word at col[k] - 1.
[[gnu::always_inline]] inline void ColumnsC1(const std::uint8_t* in, const std::int32_t* col,
                                             CubicColumns k, std::int32_t n, float* out) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V4u w = {Word(in + col[i] - 1), Word(in + col[i + 1] - 1), Word(in + col[i + 2] - 1),
                       Word(in + col[i + 3] - 1)};
        const V4u low = {255, 255, 255, 255};
        V4d c1, c2, c3, v;
        LoadUnaligned(c1, k.c1 + i);
        LoadUnaligned(c2, k.c2 + i);
        LoadUnaligned(c3, k.c3 + i);
        Combine(v, (V4i)(w & low), (V4i)((w >> 8) & low), (V4i)((w >> 16) & low), (V4i)(w >> 24),
                c1, c2, c3);
        const V4f f = __builtin_convertvector(v, V4f);
        __builtin_memcpy(out + i, &f, sizeof f);
    }
    for (; i < n; ++i)
        out[i] = Column(in + col[i], 1, k.At(i));
}

// C values per pixel (3 or 4), pixels ns bytes apart (3 or 4), the channels
// of one pixel per vector. The four bytes at each of the four pixels are
// read as a word; with 3-byte pixels the last one is read one byte early
// and shifted down, so nothing past the last pixel is read. Each pixel
// stores four floats; with three values the fourth is the next pixel's
// first, written right after (the row buffer has room past the last).
template <int C>
[[gnu::always_inline]] inline void ColumnsCn(const std::uint8_t* in, const std::int32_t* col,
                                             std::ptrdiff_t ns, CubicColumns k, std::int32_t n,
                                             float* out) {
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = in + col[i] * ns;
        const std::uint32_t last = ns == 3 ? Word(p + 5) >> 8 : Word(p + 2 * ns);
        V4i a, b, c, d;
        WidenBytes(a, Word(p - ns));
        WidenBytes(b, Word(p));
        WidenBytes(c, Word(p + ns));
        WidenBytes(d, last);
        V4d c1, c2, c3, v;
        Splat(c1, k.c1[i]);
        Splat(c2, k.c2[i]);
        Splat(c3, k.c3[i]);
        Combine(v, a, b, c, d, c1, c2, c3);
        const V4f f = __builtin_convertvector(v, V4f);
        __builtin_memcpy(out + static_cast<std::ptrdiff_t>(i) * C, &f, sizeof f);
    }
}

[[gnu::always_inline]] inline void Columns(const std::uint8_t* in, const std::int32_t* col,
                                           std::ptrdiff_t ns, int values, CubicColumns k,
                                           std::int32_t n, float* out) {
    if (values == 1)
        ColumnsC1(in, col, k, n, out);
    else if (values == 3)
        ColumnsCn<3>(in, col, ns, k, n, out);
    else
        ColumnsCn<4>(in, col, ns, k, n, out);
}

// out[i] from rows r[0..3] at i: the Newton value in double, then
// trunc(v + 0.5000001) held to 0..255.
[[gnu::always_inline]] inline void Rows(const float* const* r, const NewtonCoefficients& n,
                                        std::uint8_t* out, std::ptrdiff_t count) {
    V4d c1, c2, c3, two, half, zero, top;
    Splat(c1, n.c1);
    Splat(c2, n.c2);
    Splat(c3, n.c3);
    Splat(two, 2.0);
    Splat(half, 0.5000001);
    Splat(zero, 0.0);
    Splat(top, 255.0);
    std::ptrdiff_t i = 0;
    for (; i + 4 <= count; i += 4) {
        V4f fa, fb, fc, fd;
        LoadUnaligned(fa, r[0] + i);
        LoadUnaligned(fb, r[1] + i);
        LoadUnaligned(fc, r[2] + i);
        LoadUnaligned(fd, r[3] + i);
        const V4d a = __builtin_convertvector(fa, V4d), b = __builtin_convertvector(fb, V4d);
        const V4d c = __builtin_convertvector(fc, V4d), d = __builtin_convertvector(fd, V4d);
        const V4d d1 = b - a;
        const V4d d2 = (c - b) - d1;
        const V4d d3 = ((d - two * c) + b) - d2;
        V4d t = (((a + c1 * d1) + c2 * d2) + c3 * d3) + half;
        // trunc(t) is 0 for t in (-1, 0) and 255 for t in [255, 256), so
        // holding t to 0 .. 255 first gives the rule's clamped result.
        Select(t, (V4l)(t < zero), zero, t);
        Select(t, (V4l)(t > top), top, t);
        const V4b bytes = __builtin_convertvector(__builtin_convertvector(t, V4i), V4b);
        __builtin_memcpy(out + i, &bytes, sizeof bytes);
    }
    for (; i < count; ++i)
        out[i] = StoreResized<std::uint8_t>(n.Value(r[0][i], r[1][i], r[2][i], r[3][i]));
}

} // namespace cubic8u

// The horizontal step of n destination columns: value k values + c of out
// takes channel c of the samples at in + col[k] ns + {-1, 0, 1, 2} ns, with
// the coefficients of column k; ns is 1 for one value per pixel.
inline void CubicColumns8uBaseline(const std::uint8_t* in, const std::int32_t* col,
                                   std::ptrdiff_t ns, int values, CubicColumns k, std::int32_t n,
                                   float* out) {
    cubic8u::Columns(in, col, ns, values, k, n, out);
}

// The vertical step of count values from rows r[0..3] (rows j - 1 .. j + 2).
inline void CubicRows8uBaseline(const float* const* r, const NewtonCoefficients& n,
                                std::uint8_t* out, std::ptrdiff_t count) {
    cubic8u::Rows(r, n, out, count);
}

#if PN_IMAGE_AVX2
namespace cubic8u {

// The sample a and the differences d1, d2, d3 of four lanes of whole
// samples, as doubles, AVX2.
[[gnu::target("avx2"), gnu::always_inline]] inline void DifferencesAvx2(__m128i a, __m128i b,
                                                                        __m128i c, __m128i d,
                                                                        __m256d& da, __m256d& d1,
                                                                        __m256d& d2, __m256d& d3) {
    const __m128i i1 = _mm_sub_epi32(b, a);
    const __m128i i2 = _mm_sub_epi32(_mm_sub_epi32(c, b), i1);
    const __m128i i3 = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(d, _mm_add_epi32(c, c)), b), i2);
    da = _mm256_cvtepi32_pd(a);
    d1 = _mm256_cvtepi32_pd(i1);
    d2 = _mm256_cvtepi32_pd(i2);
    d3 = _mm256_cvtepi32_pd(i3);
}

// Combine, AVX2.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d
CombineAvx2(__m256d a, __m256d d1, __m256d d2, __m256d d3, __m256d c1, __m256d c2, __m256d c3) {
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(a, _mm256_mul_pd(c1, d1)), _mm256_mul_pd(c2, d2)),
        _mm256_mul_pd(c3, d3));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m128i WidenAvx2(std::uint32_t word) {
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(word)));
}

// Four vertical results, t = v + 0.5000001 held to 0 .. 255, truncated.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i
RowsAvx2(const float* const* r, std::ptrdiff_t i, __m256d c1, __m256d c2, __m256d c3) {
    const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(r[0] + i));
    const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(r[1] + i));
    const __m256d c = _mm256_cvtps_pd(_mm_loadu_ps(r[2] + i));
    const __m256d d = _mm256_cvtps_pd(_mm_loadu_ps(r[3] + i));
    const __m256d d1 = _mm256_sub_pd(b, a);
    const __m256d d2 = _mm256_sub_pd(_mm256_sub_pd(c, b), d1);
    const __m256d d3 = _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(d, _mm256_add_pd(c, c)), b), d2);
    __m256d t = _mm256_add_pd(a, _mm256_mul_pd(c1, d1));
    t = _mm256_add_pd(_mm256_add_pd(t, _mm256_mul_pd(c2, d2)), _mm256_mul_pd(c3, d3));
    t = _mm256_add_pd(t, _mm256_set1_pd(0.5000001));
    t = _mm256_min_pd(_mm256_max_pd(t, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(t);
}

} // namespace cubic8u

// CubicColumns8uBaseline, AVX2 body.
[[gnu::target("avx2")]] inline void CubicColumns8uAvx2(const std::uint8_t* in,
                                                       const std::int32_t* col, std::ptrdiff_t ns,
                                                       int values, CubicColumns k, std::int32_t n,
                                                       float* out) {
    using namespace cubic8u;
    std::int32_t i = 0;
    if (values == 1) {
        const __m128i low = _mm_set1_epi32(255);
        for (; i + 4 <= n; i += 4) {
            const __m128i w = _mm_setr_epi32(static_cast<int>(Word(in + col[i] - 1)),
                                             static_cast<int>(Word(in + col[i + 1] - 1)),
                                             static_cast<int>(Word(in + col[i + 2] - 1)),
                                             static_cast<int>(Word(in + col[i + 3] - 1)));
            __m256d a, d1, d2, d3;
            DifferencesAvx2(_mm_and_si128(w, low), _mm_and_si128(_mm_srli_epi32(w, 8), low),
                            _mm_and_si128(_mm_srli_epi32(w, 16), low), _mm_srli_epi32(w, 24), a, d1,
                            d2, d3);
            const __m256d v = CombineAvx2(a, d1, d2, d3, _mm256_loadu_pd(k.c1 + i),
                                          _mm256_loadu_pd(k.c2 + i), _mm256_loadu_pd(k.c3 + i));
            _mm_storeu_ps(out + i, _mm256_cvtpd_ps(v));
        }
        for (; i < n; ++i)
            out[i] = Column(in + col[i], 1, k.At(i));
        return;
    }
    // The sample a and differences of the last column, as doubles; columns
    // that enlarging repeats reuse them.
    __m256d a = _mm256_setzero_pd(), d1 = a, d2 = a, d3 = a;
    std::int32_t held = -1;
    for (; i < n; ++i) {
        if (col[i] != held) {
            held = col[i];
            const std::uint8_t* p = in + held * ns;
            const std::uint32_t last = ns == 3 ? Word(p + 5) >> 8 : Word(p + 2 * ns);
            DifferencesAvx2(WidenAvx2(Word(p - ns)), WidenAvx2(Word(p)), WidenAvx2(Word(p + ns)),
                            WidenAvx2(last), a, d1, d2, d3);
        }
        const __m256d v = CombineAvx2(a, d1, d2, d3, _mm256_broadcast_sd(k.c1 + i),
                                      _mm256_broadcast_sd(k.c2 + i), _mm256_broadcast_sd(k.c3 + i));
        _mm_storeu_ps(out + static_cast<std::ptrdiff_t>(i) * values, _mm256_cvtpd_ps(v));
    }
}

// CubicRows8uBaseline, AVX2 body: sixteen values per step.
[[gnu::target("avx2")]] inline void CubicRows8uAvx2(const float* const* r,
                                                    const NewtonCoefficients& n, std::uint8_t* out,
                                                    std::ptrdiff_t count) {
    using namespace cubic8u;
    const __m256d c1 = _mm256_set1_pd(n.c1), c2 = _mm256_set1_pd(n.c2), c3 = _mm256_set1_pd(n.c3);
    std::ptrdiff_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i lo =
            _mm_packs_epi32(RowsAvx2(r, i, c1, c2, c3), RowsAvx2(r, i + 4, c1, c2, c3));
        const __m128i hi =
            _mm_packs_epi32(RowsAvx2(r, i + 8, c1, c2, c3), RowsAvx2(r, i + 12, c1, c2, c3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i + 4 <= count; i += 4) {
        const __m128i w = _mm_packs_epi32(RowsAvx2(r, i, c1, c2, c3), _mm_setzero_si128());
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
        __builtin_memcpy(out + i, &bytes, 4);
    }
    for (; i < count; ++i)
        out[i] = StoreResized<std::uint8_t>(n.Value(r[0][i], r[1][i], r[2][i], r[3][i]));
}
#endif

// The bodies this processor runs best.
inline void CubicColumns8u(const std::uint8_t* in, const std::int32_t* col, std::ptrdiff_t ns,
                           int values, CubicColumns k, std::int32_t n, float* out) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return CubicColumns8uAvx2(in, col, ns, values, k, n, out);
#endif
    CubicColumns8uBaseline(in, col, ns, values, k, n, out);
}

inline void CubicRows8u(const float* const* r, const NewtonCoefficients& n, std::uint8_t* out,
                        std::ptrdiff_t count) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return CubicRows8uAvx2(r, n, out, count);
#endif
    CubicRows8uBaseline(r, n, out, count);
}

} // namespace image_resize
