// Rows of the integer-kernel convolution of 8-bit images: each byte of a
// destination row (W x c bytes, c = 1, 3 or 4; with AC4 the fourth of each
// pixel is skipped) is S = sum of K(u, v) * P(x + ax - u, y + ay - v) over
// the kernel, then divided by the call's divisor form. The integer sums
// wrap like 32-bit two's complement (the caller keeps them in range), so
// the order of the taps does not change them.
//
// Bodies: the baseline forms the row in chunks of 32-bit accumulators, tap
// by tap across the chunk, a loop the compiler vectorises. On x86-64
// processors with AVX2 (chosen at run time) the AVX2 body keeps 64 sums in
// registers while it walks the kernel, in 16-bit lanes when the sums cannot
// pass the 16-bit range (the absolute weights times 255 stay below 2^15),
// else in 32-bit lanes, and divides them in the same registers; its last
// bytes of a row (fewer than a step) go through the baseline. Both give the
// bytes of the rule.
//
// Threads: pure functions.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/image/ImageVectors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if PN_IMAGE_AVX2
#include <immintrin.h>
#endif

namespace image_convolution {

// The divisor's form, chosen once per call: 1 saturates; a positive power
// of two 2^k rounds (S + 2^(k-1)) >> k (halves up, S <= 0 gives 0); any
// other divisor multiplies by the single-precision 1/d in double and rounds
// halves up (a result <= 0 gives 0). Results are limited to 255.
struct Division {
    enum Mode { None, Shift, Reciprocal } mode;
    int shift;
    float factor;

    static Division Of(std::int32_t d) {
        if (d == 1) return {None, 0, 0.0f};
        if (d > 0 && (d & (d - 1)) == 0) {
            int k = 0;
            while ((1 << k) != d)
                ++k;
            return {Shift, k, 0.0f};
        }
        return {Reciprocal, 0, static_cast<float>(1.0 / static_cast<double>(d))};
    }

    std::uint8_t Apply(std::int32_t s) const {
        switch (mode) {
        case None:
            return static_cast<std::uint8_t>(std::clamp(s, 0, 255));
        case Shift: {
            if (s <= 0) return 0;
            // In 64 bits: S + 2^(k-1) may pass the 32-bit range for large k.
            const std::int64_t r =
                (static_cast<std::int64_t>(s) + (std::int64_t{1} << (shift - 1))) >> shift;
            return static_cast<std::uint8_t>(std::min<std::int64_t>(r, 255));
        }
        case Reciprocal: {
            const double q = static_cast<double>(s) * static_cast<double>(factor);
            if (q <= 0) return 0;
            const double t = q + 0.5;
            return t >= 255.0 ? 255 : static_cast<std::uint8_t>(static_cast<int>(t));
        }
        }
        return 0;
    }
};

// One destination row y. Row(v) is source row y + ay - v at the byte that
// lines up with the row's first destination byte, shifted ax pixels to the
// right: tap u of a value lies u pixels before it.
struct ConvolutionRow {
    const std::uint8_t* src; // the source byte under the first destination byte
    std::int32_t srcStep;
    std::int32_t y;
    ImagePoint anchor;
    const std::int32_t* kernel;
    ImageSize kernelSize;
    int pixelBytes, filtered;
    std::uint8_t* dst;

    const std::uint8_t* Row(std::int32_t v) const {
        return src + (static_cast<std::ptrdiff_t>(y) + anchor.y - v) * srcStep +
               static_cast<std::ptrdiff_t>(anchor.x) * pixelBytes;
    }
};

inline constexpr std::ptrdiff_t kConvolutionChunk = 512;

// Bytes first .. n - 1 of the row.
inline void ConvolutionRowBaseline(const ConvolutionRow& r, const Division& division,
                                   std::ptrdiff_t first, std::ptrdiff_t n) {
    const int p = r.pixelBytes;
    // Chunks of whole pixels, so i % p is the channel of accumulator i.
    const std::ptrdiff_t chunk = kConvolutionChunk - kConvolutionChunk % p;
    std::uint32_t acc[kConvolutionChunk];
    for (std::ptrdiff_t start = first; start < n; start += chunk) {
        const std::ptrdiff_t len = std::min(chunk, n - start);
        std::fill_n(acc, len, 0u);
        for (std::int32_t v = 0; v < r.kernelSize.height; ++v)
            for (std::int32_t u = 0; u < r.kernelSize.width; ++u) {
                const auto w = static_cast<std::uint32_t>(
                    r.kernel[static_cast<std::ptrdiff_t>(v) * r.kernelSize.width + u]);
                const std::uint8_t* s = r.Row(v) + start - static_cast<std::ptrdiff_t>(u) * p;
                for (std::ptrdiff_t i = 0; i < len; ++i)
                    acc[i] += w * s[i];
            }
        for (std::ptrdiff_t i = 0; i < len; ++i)
            if (p == 1 || (start + i) % p < r.filtered)
                r.dst[start + i] = division.Apply(static_cast<std::int32_t>(acc[i]));
    }
}

// Whether every sum of the kernel fits 16 signed bits.
inline bool NarrowSums(const std::int32_t* kernel, ImageSize kernelSize) {
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(kernelSize.width) * kernelSize.height;
         ++k) {
        total += std::llabs(static_cast<long long>(kernel[k]));
        if (total * 255 > 32767) return false;
    }
    return true;
}

#if PN_IMAGE_AVX2
namespace convolution_avx2 {

// Sixteen bytes from p as 16-bit words, eight as 32-bit words.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Words(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Dwords(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The reciprocal form on four sums.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i Reciprocal4(__m128i s, __m256d factor) {
    const __m256d q = _mm256_mul_pd(_mm256_cvtepi32_pd(s), factor);
    const __m256d t = _mm256_min_pd(_mm256_add_pd(q, _mm256_set1_pd(0.5)), _mm256_set1_pd(255.0));
    // q <= 0 gives 0; else t truncated (t >= 255 gives 255).
    const __m256d positive = _mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GT_OQ);
    return _mm256_cvttpd_epi32(_mm256_and_pd(t, positive));
}

// Eight 32-bit sums divided, as 32-bit results of 0 .. 255.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Divide8(__m256i s, const Division& d) {
    switch (d.mode) {
    case Division::None:
        return _mm256_min_epi32(_mm256_max_epi32(s, _mm256_setzero_si256()),
                                _mm256_set1_epi32(255));
    case Division::Shift: {
        // s > 0 and 2^(k-1) <= 2^30: s + 2^(k-1) fits 32 unsigned bits.
        const __m256i r = _mm256_srl_epi32(
            _mm256_add_epi32(s, _mm256_set1_epi32(1 << (d.shift - 1))), _mm_cvtsi32_si128(d.shift));
        return _mm256_and_si256(_mm256_min_epu32(r, _mm256_set1_epi32(255)),
                                _mm256_cmpgt_epi32(s, _mm256_setzero_si256()));
    }
    case Division::Reciprocal: {
        const __m256d f = _mm256_set1_pd(static_cast<double>(d.factor));
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(Reciprocal4(_mm256_castsi256_si128(s), f)),
            Reciprocal4(_mm256_extracti128_si256(s, 1), f), 1);
    }
    }
    return s;
}

// Sixteen 16-bit sums divided, as 16-bit results of 0 .. 255.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Divide16(__m256i s, const Division& d) {
    switch (d.mode) {
    case Division::None:
        return _mm256_min_epi16(_mm256_max_epi16(s, _mm256_setzero_si256()),
                                _mm256_set1_epi16(255));
    case Division::Shift: {
        // s > 0 (below 2^15) plus 2^(k-1) fits 16 unsigned bits for k <=
        // 16; from k = 16 on every result is 0, as the shift by 16 or more
        // gives.
        const int half = d.shift <= 16 ? 1 << (d.shift - 1) : 0;
        const __m256i r =
            _mm256_srl_epi16(_mm256_add_epi16(s, _mm256_set1_epi16(static_cast<short>(half))),
                             _mm_cvtsi32_si128(d.shift));
        return _mm256_and_si256(_mm256_min_epu16(r, _mm256_set1_epi16(255)),
                                _mm256_cmpgt_epi16(s, _mm256_setzero_si256()));
    }
    case Division::Reciprocal: {
        const __m256i lo = _mm256_cvtepi16_epi32(_mm256_castsi256_si128(s));
        const __m256i hi = _mm256_cvtepi16_epi32(_mm256_extracti128_si256(s, 1));
        const __m256i q = _mm256_packs_epi32(Divide8(lo, d), Divide8(hi, d));
        return _mm256_permute4x64_epi64(q, 0xD8);
    }
    }
    return s;
}

// Stores 32 results (16-bit words of 0 .. 255, in order) at byte `at` of
// the destination row, keeping the fourth byte of each pixel with AC4.
[[gnu::target("avx2"), gnu::always_inline]] inline void
Store(const ConvolutionRow& r, std::ptrdiff_t at, __m256i words0, __m256i words1) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words0, words1), 0xD8);
    if (r.filtered == r.pixelBytes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dst + at), bytes);
        return;
    }
    // Keep the fourth byte of every pixel (at is a multiple of 4).
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r.dst + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dst + at),
                        _mm256_blendv_epi8(bytes, old, keep));
}

} // namespace convolution_avx2

// ConvolutionRowBaseline, AVX2 body: 32 bytes a step, the rest through the
// baseline.
[[gnu::target("avx2")]] inline void ConvolutionRowAvx2(const ConvolutionRow& r,
                                                       const Division& division, bool narrow,
                                                       std::ptrdiff_t n) {
    using namespace convolution_avx2;
    const std::ptrdiff_t p = r.pixelBytes;
    const std::int32_t kw = r.kernelSize.width, kh = r.kernelSize.height;
    std::ptrdiff_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i w0, w1;
        if (narrow) {
            __m256i a0 = _mm256_setzero_si256(), a1 = a0;
            for (std::int32_t v = 0; v < kh; ++v) {
                const std::uint8_t* row = r.Row(v) + i;
                for (std::int32_t u = 0; u < kw; ++u) {
                    const __m256i w = _mm256_set1_epi16(
                        static_cast<short>(r.kernel[static_cast<std::ptrdiff_t>(v) * kw + u]));
                    const std::uint8_t* s = row - u * p;
                    a0 = _mm256_add_epi16(a0, _mm256_mullo_epi16(Words(s), w));
                    a1 = _mm256_add_epi16(a1, _mm256_mullo_epi16(Words(s + 16), w));
                }
            }
            w0 = Divide16(a0, division);
            w1 = Divide16(a1, division);
        } else {
            __m256i a[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                            _mm256_setzero_si256()};
            for (std::int32_t v = 0; v < kh; ++v) {
                const std::uint8_t* row = r.Row(v) + i;
                for (std::int32_t u = 0; u < kw; ++u) {
                    const __m256i w =
                        _mm256_set1_epi32(r.kernel[static_cast<std::ptrdiff_t>(v) * kw + u]);
                    const std::uint8_t* s = row - u * p;
                    for (int q = 0; q < 4; ++q)
                        a[q] = _mm256_add_epi32(a[q], _mm256_mullo_epi32(Dwords(s + 8 * q), w));
                }
            }
            // Words in order: the 128-bit halves of each pack interleave.
            w0 = _mm256_permute4x64_epi64(
                _mm256_packs_epi32(Divide8(a[0], division), Divide8(a[1], division)), 0xD8);
            w1 = _mm256_permute4x64_epi64(
                _mm256_packs_epi32(Divide8(a[2], division), Divide8(a[3], division)), 0xD8);
        }
        Store(r, i, w0, w1);
    }
    ConvolutionRowBaseline(r, division, i, n);
}
#endif

// The body this processor runs best, for n bytes of the row.
inline void ConvolutionRowBytes(const ConvolutionRow& r, const Division& division, bool narrow,
                                std::ptrdiff_t n) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return ConvolutionRowAvx2(r, division, narrow, n);
#endif
    ConvolutionRowBaseline(r, division, 0, n);
}

} // namespace image_convolution
