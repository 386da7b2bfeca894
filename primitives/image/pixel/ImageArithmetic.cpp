#include "primitives/image/pixel/ImageArithmetic.h"

#include <algorithm>
#include <cmath>

#if PN_IMAGE_AVX2
#include <immintrin.h>
#endif

namespace image_arithmetic {

std::uint8_t DivideScaled8u(std::uint8_t divisor, std::uint8_t dividend, std::int32_t sf) {
    if (divisor == 0 || sf <= -16) return dividend != 0 ? 255 : 0;
    if (sf > 8) return 0;
    const std::int32_t num = std::int32_t{dividend} << std::max(0, -sf);
    const std::int32_t den = std::int32_t{divisor} << std::max(0, sf);
    return scale_factor::Saturate<std::uint8_t>(scale_factor::DivideRoundEven(num, den));
}

bool DivideBodyBaseline(const std::uint8_t* divisor, const std::uint8_t* dividend, std::uint8_t* dst,
                        std::int32_t n, std::int32_t sf) {
    // The quotient num / den with num = b 2^max(0,-sf) below 2^23 and
    // den = a 2^max(0,sf) at most 255 x 256. Single-precision division gives
    // its floor exactly: a representable quotient comes out exact, and any
    // other lies at least 1/den from the next integer while the division errs
    // by less (num + den < 2^23), in any rounding mode. The remainder then
    // decides the rounding in integers, half to even. The loop has no branch
    // on the data (the compiler vectorises it): a zero divisor is replaced by
    // 1 and its result (255, or 0 for 0/0) merged in with a mask.
    const std::int32_t up = std::max(0, -sf), down = std::max(0, sf);
    std::int32_t zeros = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t a = divisor[i], b = dividend[i];
        const std::int32_t num = b << up;
        const std::int32_t den = (a + (a == 0)) << down;
        const auto whole = static_cast<std::int32_t>(static_cast<float>(num) / static_cast<float>(den));
        const std::int32_t twice = 2 * (num - whole * den);
        const std::int32_t round = (twice > den) | ((twice == den) & whole);
        const std::int32_t zeroMask = -static_cast<std::int32_t>(a == 0);
        const std::int32_t byZero = 255 * (b != 0);
        zeros |= zeroMask;
        dst[i] = static_cast<std::uint8_t>((std::min(whole + round, 255) & ~zeroMask) |
                                           (byZero & zeroMask));
    }
    return zeros != 0;
}

#if PN_IMAGE_AVX2
// 32 bytes per step. The single-precision quotient b / a times 2^-sf (a
// power of two, so exact) is rounded to the nearest integer, ties to even,
// whatever the rounding mode (an explicit rounding): a quotient that is a
// whole or half integer comes out exact, and any other lies at least 1/(2
// a 2^max(0,sf)) from the nearest half integer while the division errs by
// a few hundred times less below 256; a quotient of 255.5 or more gives
// 255 either way. Zero divisors are divided by as 1, and their bytes
// replaced by 255 (0 for 0/0) after the packing. The bytes after the last
// whole step go to the baseline body.
namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Bytes 8k .. 8k + 7 as floats.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 Widen8(const std::uint8_t* p, int k) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * k))));
}

} // namespace

[[gnu::target("avx2")]] bool DivideBodyAvx2(const std::uint8_t* divisor, const std::uint8_t* dividend,
                                            std::uint8_t* dst, std::int32_t n, std::int32_t sf) {
    const __m256 scale = _mm256_set1_ps(std::ldexp(1.0f, -sf)), one = _mm256_set1_ps(1);
    const __m256i zero = _mm256_setzero_si256(), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i zeros = zero;
    std::int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i q[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            const __m256 quotient = _mm256_div_ps(Widen8(dividend + i, k), _mm256_max_ps(Widen8(divisor + i, k), one));
            const __m256 rounded =
                _mm256_round_ps(_mm256_mul_ps(quotient, scale), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            q[k] = _mm256_cvttps_epi32(rounded);
        }
        // The saturating packs limit the quotients to 255.
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3])), order);
        const __m256i aZero = _mm256_cmpeq_epi8(Load32(divisor + i), zero);
        zeros = _mm256_or_si256(zeros, aZero);
        const __m256i byZero = _mm256_xor_si256(_mm256_cmpeq_epi8(Load32(dividend + i), zero), _mm256_set1_epi8(-1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_blendv_epi8(bytes, byZero, aZero));
    }
    const bool tailZero = DivideBodyBaseline(divisor + i, dividend + i, dst + i, n - i, sf);
    return tailZero || !_mm256_testz_si256(zeros, zeros);
}
#endif

#if PN_IMAGE_AVX2
namespace {

enum class ProductScale { Exact, Down, Up };

// The scale rule of 16 products of bytes (16-bit lanes): Exact min(p, 255);
// Down p / 2^sf rounded half to even from t = p >> (sf - 1): t >> 1, plus 1
// when t is odd and either a lower bit of p is set or t >> 1 is odd; Up
// min(p, 256) << -sf, at most 2^15, then limited to 255.
template <ProductScale K>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i ScaleProducts(__m256i p, __m128i shift, __m256i lowBits) {
    const __m256i most = _mm256_set1_epi16(255);
    if constexpr (K == ProductScale::Exact) {
        return _mm256_min_epu16(p, most);
    } else if constexpr (K == ProductScale::Down) {
        const __m256i one = _mm256_set1_epi16(1);
        const __m256i t = _mm256_srl_epi16(p, shift), q = _mm256_srli_epi16(t, 1);
        const __m256i exact = _mm256_cmpeq_epi16(_mm256_and_si256(p, lowBits), _mm256_setzero_si256());
        const __m256i sticky = _mm256_andnot_si256(exact, one);
        const __m256i up = _mm256_and_si256(t, _mm256_and_si256(_mm256_or_si256(sticky, q), one));
        return _mm256_min_epu16(_mm256_add_epi16(q, up), most);
    } else {
        return _mm256_min_epu16(_mm256_sll_epi16(_mm256_min_epu16(p, _mm256_set1_epi16(256)), shift), most);
    }
}

template <ProductScale K>
[[gnu::target("avx2")]] void MultiplyRowsScaled(const std::uint8_t* a, std::int32_t aStep, const std::uint8_t* b,
                                               std::int32_t bStep, std::uint8_t* d, std::int32_t dStep,
                                               ImageSize size, std::int32_t sf) {
    const __m128i shift = _mm_cvtsi32_si128(K == ProductScale::Down ? sf - 1 : K == ProductScale::Up ? -sf : 0);
    const __m256i lowBits = _mm256_set1_epi16(static_cast<std::int16_t>(K == ProductScale::Down ? (1 << (sf - 1)) - 1 : 0));
    const __m256i zero = _mm256_setzero_si256();
    for (std::int32_t y = 0; y < size.height; ++y) {
        const std::uint8_t* ra = ImageRow(a, aStep, y);
        const std::uint8_t* rb = ImageRow(b, bStep, y);
        std::uint8_t* rd = ImageRow(d, dStep, y);
        std::int32_t i = 0;
        for (; i + 32 <= size.width; i += 32) {
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra + i));
            const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb + i));
            // Unpacking with zeros and the saturating pack keep the byte order.
            const __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero));
            const __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rd + i),
                                _mm256_packus_epi16(ScaleProducts<K>(low, shift, lowBits),
                                                    ScaleProducts<K>(high, shift, lowBits)));
        }
        for (; i < size.width; ++i) {
            const std::int32_t p = ra[i] * rb[i];
            std::int32_t r;
            if constexpr (K == ProductScale::Exact)
                r = p;
            else if constexpr (K == ProductScale::Down)
                r = (p + (1 << (sf - 1)) - 1 + ((p >> sf) & 1)) >> sf;
            else
                r = std::min(p, 256) << -sf;
            rd[i] = static_cast<std::uint8_t>(std::min(r, 255));
        }
    }
}

} // namespace

void MultiplyRowsAvx2(const std::uint8_t* a, std::int32_t aStep, const std::uint8_t* b, std::int32_t bStep,
                      std::uint8_t* d, std::int32_t dStep, ImageSize size, std::int32_t sf) {
    if (sf == 0)
        MultiplyRowsScaled<ProductScale::Exact>(a, aStep, b, bStep, d, dStep, size, sf);
    else if (sf > 0)
        MultiplyRowsScaled<ProductScale::Down>(a, aStep, b, bStep, d, dStep, size, sf);
    else
        MultiplyRowsScaled<ProductScale::Up>(a, aStep, b, bStep, d, dStep, size, sf);
}
#endif

PrimitiveStatus DivideRow8u(const std::uint8_t* divisor, const std::uint8_t* dividend,
                            std::uint8_t* dst, std::int32_t n, std::int32_t sf) {
    if (AnyNull(divisor, dividend, dst)) return StatusNullPointer;
    if (n < 1) return StatusBadSize;
    if (sf <= -16 || sf > 8) {
        bool zero = false;
        for (std::int32_t i = 0; i < n; ++i) {
            zero |= divisor[i] == 0;
            dst[i] = DivideScaled8u(divisor[i], dividend[i], sf);
        }
        return zero ? WarningDivideByZero : StatusOk;
    }
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return DivideBodyAvx2(divisor, dividend, dst, n, sf) ? WarningDivideByZero : StatusOk;
#endif
    return DivideBodyBaseline(divisor, dividend, dst, n, sf) ? WarningDivideByZero : StatusOk;
}

} // namespace image_arithmetic
