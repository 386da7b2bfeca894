// The AVX2 body of the colour twist, straight on three-channel pixels, 16
// per step: each 128-bit lane of A holds bytes 0..15 of a run of 8 pixels
// (its pixels 0..3 at bytes 0..11), the lane of B bytes 8..23 (pixels 4..7
// at bytes 4..15); byte shuffles widen each channel to 32-bit lanes and
// fused multiply-adds form T. With the halves of A's X swapped, two 16-bit
// blends gather the n of A and B into one register and their f into
// another. Saturating packs turn the n into bytes, which byte shuffles put
// in pixel order: lane j of T holds bytes 8j .. 8j + 15 of run j, U bytes
// 16..23 of run 0 and 0..7 of run 1, so T's low lane, U's gathered halves
// and T's high lane are the step's three 16-byte stores. The smallest f of
// each pixel, compared with 2E, gives a mask of the pixels that failed the
// test, two bits per 16-bit lane. Only the functions below the target switch are built for these
// processors; the entries run them only where the processor has them.
#include "primitives/image/ImageLayouts.h"
#include "primitives/image/ImageVectors.h"
#include "primitives/image/pixel/ImageColorTwistBodies.h"
#include "primitives/image/pixel/ImageSetCopy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if PN_IMAGE_AVX2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,bmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,bmi")
#endif

#include "primitives/image/pixel/ImageColorTwistRows.h"

namespace image_color {

namespace {

// Shuffle of channel c of 4 pixels from byte `first` of each lane into the
// low bytes of the 32-bit lanes.
constexpr std::array<std::int8_t, 32> Widen(int c, int first) {
    std::array<std::int8_t, 32> m{};
    for (int i = 0; i < 32; ++i)
        m[i] = static_cast<std::int8_t>(i % 4 == 0 ? first + 3 * (i % 16 / 4) + c : -1);
    return m;
}
// Where the packed bytes of the run's pixel j lie: A's pixels 0..3 and B's
// 4..7 alternate, channel 0 at 0..7 and 1 at 8..15 of P01, 2 at 0..7 of P2.
constexpr int Packed(int j) {
    return j < 4 ? 2 * j : 2 * (j - 4) + 1;
}
// Byte `at` of a run, from P01 (`second` false) or P2, or -1.
constexpr std::int8_t RunByte(int at, bool second) {
    const int j = at / 3, c = at % 3;
    if (second) return static_cast<std::int8_t>(c == 2 ? Packed(j) : -1);
    return static_cast<std::int8_t>(c == 2 ? -1 : 8 * c + Packed(j));
}
constexpr std::array<std::int8_t, 32> ToT(bool second) {
    std::array<std::int8_t, 32> m{};
    for (int i = 0; i < 32; ++i)
        m[i] = RunByte(i % 16 + 8 * (i / 16), second);
    return m;
}
constexpr std::array<std::int8_t, 32> ToU(bool second) {
    std::array<std::int8_t, 32> m{};
    for (int i = 0; i < 32; ++i)
        m[i] = i < 8 ? RunByte(16 + i, second) : i >= 24 ? RunByte(i - 24, second) : -1;
    return m;
}
constexpr std::array<std::int8_t, 32> kWiden[2][3] = {{Widen(0, 0), Widen(1, 0), Widen(2, 0)},
                                                      {Widen(0, 4), Widen(1, 4), Widen(2, 4)}};
constexpr std::array<std::int8_t, 32> kToT[2] = {ToT(false), ToT(true)};
constexpr std::array<std::int8_t, 32> kToU[2] = {ToU(false), ToU(true)};
// The pixel of each 16-bit lane of the f registers (B's f in the low half
// of each 32-bit lane, A's in the high half).
constexpr std::int32_t kWordPixel[16] = {4, 0, 5, 1, 6, 2, 7, 3, 12, 8, 13, 9, 14, 10, 15, 11};

[[gnu::always_inline]] inline __m256i Mask(const std::array<std::int8_t, 32>& m) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m.data()));
}

// The exact arithmetic on four pixels per register. Whether a value is a
// whole number, and odd, is found in double precision (AVX2 has no masks
// that pick 32-bit lanes by 64-bit comparisons).
struct ExactDoubles4 {
    static constexpr int kLanes = 4;
    using Reg = __m256d;
    using Ints = __m128i;
    Reg column[3][4];

    static Reg Splat(float v) { return _mm256_set1_pd(v); }
    static Reg Channel(Ints pixels, int c) {
        return _mm256_cvtepi32_pd(
            _mm_and_si128(_mm_srli_epi32(pixels, 8 * c), _mm_set1_epi32(0xFF)));
    }
    static Reg Mul(Reg a, Reg b) { return _mm256_mul_pd(a, b); }
    static Reg Add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
    static Reg Limit(Reg v) {
        return _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    }
    static Reg Half(Reg v) { return _mm256_add_pd(v, _mm256_set1_pd(0.5)); }
    static Ints Round(Reg half) {
        const Reg t = _mm256_round_pd(half, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const Reg halfT = _mm256_round_pd(_mm256_mul_pd(t, _mm256_set1_pd(0.5)),
                                          _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const Reg odd = _mm256_sub_pd(t, _mm256_add_pd(halfT, halfT));
        return _mm256_cvttpd_epi32(
            _mm256_sub_pd(t, _mm256_and_pd(_mm256_cmp_pd(half, t, _CMP_EQ_OQ), odd)));
    }
    static Ints Bytes(Ints b0, Ints b1, Ints b2) {
        return _mm_or_si128(b0, _mm_or_si128(_mm_slli_epi32(b1, 8), _mm_slli_epi32(b2, 16)));
    }
};

struct Avx2Body {
    using Exact = ExactDoubles4;
    static constexpr std::int32_t kStep = 16;
    // 256 pixels per block (6 KB of sums).
    static constexpr std::int32_t kBlockSteps = 16;
    // Mask bits 2w and 2w + 1 stand for the 16-bit lane w of the f
    // registers.
    static constexpr int kMaskBits = 2;
    static std::int32_t Pixel(int bit) { return kWordPixel[bit / 2 & 15]; }

    struct Constants {
        __m256 a[3][3], b[3];
        __m256i widen[2][3], toT[2], toU[2], swapHalves;
        __m256i twice; // 2E in every 16-bit lane
    };

    static void Init(Constants& k, const TwistPlan& plan) {
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < 3; ++i)
                k.a[r][i] = _mm256_set1_ps(plan.a[r][i]);
            k.b[r] = _mm256_set1_ps(plan.b[r]);
        }
        for (int g = 0; g < 2; ++g)
            for (int i = 0; i < 3; ++i)
                k.widen[g][i] = Mask(kWiden[g][i]);
        for (int j = 0; j < 2; ++j) {
            k.toT[j] = Mask(kToT[j]);
            k.toU[j] = Mask(kToU[j]);
        }
        k.swapHalves = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                        0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
        k.twice = _mm256_set1_epi16(static_cast<std::int16_t>(2 * plan.margin));
    }

    // T of the pixels of group g (A or B) for channel r.
    struct Sums {
        __m256 t[2][3];
    };

    [[gnu::always_inline]] static void Sum(const Constants& k, const std::uint8_t* s, Sums& sums) {
        const __m256i group[2] = {_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 24),
                                                      reinterpret_cast<const __m128i*>(s)),
                                  _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 32),
                                                      reinterpret_cast<const __m128i*>(s + 8))};
#pragma GCC unroll 2
        for (int g = 0; g < 2; ++g) {
            __m256 c[3];
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i)
                c[i] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(group[g], k.widen[g][i]));
#pragma GCC unroll 3
            for (int r = 0; r < 3; ++r)
                sums.t[g][r] = _mm256_fmadd_ps(
                    c[2], k.a[r][2],
                    _mm256_fmadd_ps(c[1], k.a[r][1], _mm256_fmadd_ps(c[0], k.a[r][0], k.b[r])));
        }
    }

    [[gnu::always_inline]] static std::uint64_t Finish(const Constants& k, const Sums& sums,
                                                       std::uint8_t* d) {
        __m256i x[2][3];
#pragma GCC unroll 2
        for (int g = 0; g < 2; ++g)
#pragma GCC unroll 3
            for (int r = 0; r < 3; ++r)
                x[g][r] = _mm256_cvttps_epi32(sums.t[g][r]);
        __m256i n[3], f[3];
#pragma GCC unroll 3
        for (int r = 0; r < 3; ++r) {
            const __m256i swapped = _mm256_shuffle_epi8(x[0][r], k.swapHalves);
            n[r] = _mm256_blend_epi16(swapped, x[1][r], 0xAA);
            f[r] = _mm256_blend_epi16(x[1][r], swapped, 0xAA);
        }
        const __m256i p01 = _mm256_packus_epi16(n[0], n[1]), p2 = _mm256_packus_epi16(n[2], n[2]);
        const __m256i t =
            _mm256_or_si256(_mm256_shuffle_epi8(p01, k.toT[0]), _mm256_shuffle_epi8(p2, k.toT[1]));
        const __m256i u = _mm256_permute4x64_epi64(
            _mm256_or_si256(_mm256_shuffle_epi8(p01, k.toU[0]), _mm256_shuffle_epi8(p2, k.toU[1])),
            0x0C);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm256_castsi256_si128(u));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm256_extracti128_si256(t, 1));
        const __m256i least = _mm256_min_epu16(_mm256_min_epu16(f[0], f[1]), f[2]);
        return static_cast<std::uint32_t>(
            ~_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(least, k.twice), least)));
    }

    // The last n pixels of a run through copies; failed pixels past them
    // are left out.
    static std::uint64_t Tail(const Constants& k, const std::uint8_t* s, std::uint8_t* d,
                              std::int32_t n) {
        alignas(16) std::uint8_t in[3 * kStep] = {}, out[3 * kStep];
        const auto bytes = static_cast<std::size_t>(3 * n);
        std::memcpy(in, s, bytes);
        Sums sums;
        Sum(k, in, sums);
        std::uint64_t pixels = Finish(k, sums, out);
        for (int w = 0; w < 16; ++w)
            if (kWordPixel[w] >= n) pixels &= ~(std::uint64_t{3} << 2 * w);
        std::memcpy(d, out, bytes);
        return pixels;
    }
};

} // namespace

void TwistRowsAvx2(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                   std::int32_t dstStep, ImageSize size, const float twist[3][4],
                   const TwistPlan& plan, std::int32_t channels) {
    TwistRowsOf<Avx2Body>(src, srcStep, dst, dstStep, size, twist, plan, channels);
}

} // namespace image_color

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
