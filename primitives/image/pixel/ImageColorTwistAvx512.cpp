// The AVX-512 body of the colour twist, straight on three-channel pixels,
// 64 per step (192 bytes, three registers). Groups of 16 pixels: group g
// starts at byte 48g; two-register byte alignments put groups 1 to 3 at the
// start of a register, and a byte permute with zeroing widens each channel
// of a group to 32-bit lanes. Fused multiply-adds form T and truncation X
// (as the AVX2 body, on twice the lanes). Word permutes gather the n (high
// words) of two channel-groups per register, saturating packs turn pairs
// of those into bytes, and one two-register byte permute per 64 output
// bytes puts them in pixel order; the pairs are chosen so that each output
// register takes its bytes from two packed registers. The smallest f of
// each pixel over its three channels, gathered for 32 pixels per register
// and compared with 2E, gives a mask with one bit per pixel. The last
// pixels of a run use masked loads and stores, which touch no byte beyond
// them. Only the functions below the target switch are built for these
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
#pragma clang attribute push(                                                                      \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma,bmi"))),                  \
    apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma,bmi")
// GCC 12 reports the deliberately undefined start value inside its own
// 512-bit intrinsics (conversions) as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "primitives/image/pixel/ImageColorTwistRows.h"

namespace image_color {

namespace {

// A channel-group: the 16 values of channel c of group g.
struct Unit {
    int g, c;
};
// The channel-groups whose n each word register holds (16 words each).
// Packed in pairs (0-1, 2-3, 4-5) they make registers P0, P1, P2: P0 holds
// groups 1 and one channel of group 0, P2 group 2 and one channel of group
// 3, P1 the rest of groups 0 and 3, so the output bytes 0..63 (pixels 0 to
// 21) come from P0 and P1, bytes 64..127 from P0 and P2, bytes 128..191
// from P1 and P2.
constexpr Unit kWords[6][2] = {{{1, 0}, {1, 1}}, {{1, 2}, {0, 0}}, {{0, 1}, {0, 2}},
                               {{3, 0}, {3, 1}}, {{2, 0}, {2, 1}}, {{2, 2}, {3, 2}}};
// The first packed register of each output register.
constexpr int kOutFirst[3] = {0, 0, 1};

// Where a pixel's byte of channel c lies: packed register and byte. Word w
// of word register j lands in 128-bit lane w / 8 of packed register j / 2,
// bytes 0..7 of the lane from the first register of the pair, 8..15 from
// the second.
struct Place {
    int reg, byte;
};
constexpr Place Placed(int g, int c, int pixel) {
    for (int j = 0; j < 6; ++j)
        for (int half = 0; half < 2; ++half)
            if (kWords[j][half].g == g && kWords[j][half].c == c) {
                const int w = 16 * half + pixel;
                return {j / 2, 16 * (w / 8) + 8 * (j % 2) + w % 8};
            }
    return {-1, 0};
}
// Output register o: byte b is channel (64o + b) % 3 of pixel (64o + b) / 3,
// taken from packed register kOutFirst[o] (index below 64) or the other.
constexpr std::array<std::int8_t, 64> Interleave(int o) {
    std::array<std::int8_t, 64> m{};
    for (int b = 0; b < 64; ++b) {
        const int at = 64 * o + b, pixel = at / 3;
        const Place p = Placed(pixel / 16, at % 3, pixel % 16);
        m[b] = static_cast<std::int8_t>(p.byte + (p.reg == kOutFirst[o] ? 0 : 64));
    }
    return m;
}
// Channel c of a group at the start of a register into the low bytes of
// the 32-bit lanes (the other bytes are zeroed by the mask).
constexpr std::array<std::int8_t, 64> Widen(int c) {
    std::array<std::int8_t, 64> m{};
    for (int b = 0; b < 64; ++b)
        m[b] = static_cast<std::int8_t>(b % 4 == 0 ? 3 * (b / 4) + c : 0);
    return m;
}
constexpr std::array<std::int8_t, 64> kWiden[3] = {Widen(0), Widen(1), Widen(2)};
constexpr std::array<std::int8_t, 64> kInterleave[3] = {Interleave(0), Interleave(1),
                                                        Interleave(2)};
constexpr __mmask64 kLowBytes = 0x1111111111111111;

[[gnu::always_inline]] inline __m512i Indices(const std::array<std::int8_t, 64>& m) {
    return _mm512_loadu_si512(m.data());
}

// The exact arithmetic on eight pixels per register; a value that is a
// whole number picks, by a mask, the lanes whose odd result is lowered.
struct ExactDoubles8 {
    static constexpr int kLanes = 8;
    using Reg = __m512d;
    using Ints = __m256i;
    Reg column[3][4];

    static Reg Splat(float v) { return _mm512_set1_pd(v); }
    static Reg Channel(Ints pixels, int c) {
        return _mm512_cvtepi32_pd(
            _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * c), _mm256_set1_epi32(0xFF)));
    }
    static Reg Mul(Reg a, Reg b) { return _mm512_mul_pd(a, b); }
    static Reg Add(Reg a, Reg b) { return _mm512_add_pd(a, b); }
    static Reg Limit(Reg v) {
        return _mm512_min_pd(_mm512_max_pd(v, _mm512_setzero_pd()), _mm512_set1_pd(255.0));
    }
    static Reg Half(Reg v) { return _mm512_add_pd(v, _mm512_set1_pd(0.5)); }
    static Ints Round(Reg half) {
        const Ints t = _mm512_cvttpd_epi32(half);
        const __mmask8 whole = _mm512_cmpeq_pd_mask(
            half, _mm512_roundscale_pd(half, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        return _mm256_mask_sub_epi32(t, whole, t, _mm256_and_si256(t, _mm256_set1_epi32(1)));
    }
    static Ints Bytes(Ints b0, Ints b1, Ints b2) {
        return _mm256_or_si256(
            b0, _mm256_or_si256(_mm256_slli_epi32(b1, 8), _mm256_slli_epi32(b2, 16)));
    }
};

struct Avx512Body {
    using Exact = ExactDoubles8;
    static constexpr std::int32_t kStep = 64;
    // One step per block: its sums fill twelve 512-bit registers, and
    // passing them through memory costs more than the shorter chains gain.
    static constexpr std::int32_t kBlockSteps = 1;
    static constexpr int kMaskBits = 1;
    static std::int32_t Pixel(int bit) { return bit; }

    struct Constants {
        __m512 a[3][3], b[3];
        __m512i widen[3], interleave[3];
        __m512i high, low; // odd and even words of two registers
        __m512i twice;     // 2E in every 16-bit lane
    };

    static void Init(Constants& k, const TwistPlan& plan) {
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < 3; ++i)
                k.a[r][i] = _mm512_set1_ps(plan.a[r][i]);
            k.b[r] = _mm512_set1_ps(plan.b[r]);
        }
        for (int i = 0; i < 3; ++i) {
            k.widen[i] = Indices(kWiden[i]);
            k.interleave[i] = Indices(kInterleave[i]);
        }
        alignas(64) std::int16_t odd[32], even[32];
        for (int w = 0; w < 32; ++w) {
            odd[w] = static_cast<std::int16_t>(2 * w + 1);
            even[w] = static_cast<std::int16_t>(2 * w);
        }
        k.high = _mm512_load_si512(odd);
        k.low = _mm512_load_si512(even);
        k.twice = _mm512_set1_epi16(static_cast<std::int16_t>(2 * plan.margin));
    }

    // T of the pixels of group g for channel r.
    struct Sums {
        __m512 t[4][3];
    };

    // The sums of 64 pixels from the registers z.
    [[gnu::always_inline]] static void SumOf(const Constants& k, const __m512i (&z)[3], Sums& sums) {
        const __m512i group[4] = {z[0], _mm512_alignr_epi32(z[1], z[0], 12),
                                  _mm512_alignr_epi32(z[2], z[1], 8),
                                  _mm512_alignr_epi32(z[2], z[2], 4)};
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            __m512 c[3];
#pragma GCC unroll 3
            for (int i = 0; i < 3; ++i)
                c[i] = _mm512_cvtepi32_ps(
                    _mm512_maskz_permutexvar_epi8(kLowBytes, k.widen[i], group[g]));
#pragma GCC unroll 3
            for (int r = 0; r < 3; ++r)
                sums.t[g][r] = _mm512_fmadd_ps(
                    c[2], k.a[r][2],
                    _mm512_fmadd_ps(c[1], k.a[r][1], _mm512_fmadd_ps(c[0], k.a[r][0], k.b[r])));
        }
    }

    // The bytes of 64 pixels from their sums into o; returns the failed
    // pixels.
    [[gnu::always_inline]] static std::uint64_t BytesOf(const Constants& k, const Sums& sums,
                                                        __m512i (&o)[3]) {
        __m512i x[4][3];
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
#pragma GCC unroll 3
            for (int r = 0; r < 3; ++r)
                x[g][r] = _mm512_cvttps_epi32(sums.t[g][r]);
        __m512i words[6];
#pragma GCC unroll 6
        for (int j = 0; j < 6; ++j)
            words[j] = _mm512_permutex2var_epi16(x[kWords[j][0].g][kWords[j][0].c], k.high,
                                                 x[kWords[j][1].g][kWords[j][1].c]);
        const __m512i packed[3] = {_mm512_packus_epi16(words[0], words[1]),
                                   _mm512_packus_epi16(words[2], words[3]),
                                   _mm512_packus_epi16(words[4], words[5])};
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            o[j] = _mm512_permutex2var_epi8(packed[kOutFirst[j]], k.interleave[j],
                                            packed[j == 0 ? 1 : 2]);
        __m512i least[4];
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g)
            least[g] = _mm512_min_epu16(_mm512_min_epu16(x[g][0], x[g][1]), x[g][2]);
        const __mmask32 first =
            _mm512_cmplt_epu16_mask(_mm512_permutex2var_epi16(least[0], k.low, least[1]), k.twice);
        const __mmask32 second =
            _mm512_cmplt_epu16_mask(_mm512_permutex2var_epi16(least[2], k.low, least[3]), k.twice);
        // Moved to general registers one by one: joining masks in mask
        // registers costs more.
        return std::uint64_t{_cvtmask32_u32(second)} << 32 | _cvtmask32_u32(first);
    }

    [[gnu::always_inline]] static void Sum(const Constants& k, const std::uint8_t* s, Sums& sums) {
        const __m512i z[3] = {_mm512_loadu_si512(s), _mm512_loadu_si512(s + 64),
                              _mm512_loadu_si512(s + 128)};
        SumOf(k, z, sums);
    }

    [[gnu::always_inline]] static std::uint64_t Finish(const Constants& k, const Sums& sums,
                                                       std::uint8_t* d) {
        __m512i o[3];
        const std::uint64_t pixels = BytesOf(k, sums, o);
        _mm512_storeu_si512(d, o[0]);
        _mm512_storeu_si512(d + 64, o[1]);
        _mm512_storeu_si512(d + 128, o[2]);
        return pixels;
    }

    // The last n pixels of a run with masked loads and stores; failed
    // pixels past them are left out.
    static std::uint64_t Tail(const Constants& k, const std::uint8_t* s, std::uint8_t* d,
                              std::int32_t n) {
        __mmask64 bytes[3];
        for (int r = 0; r < 3; ++r) {
            const int count = std::clamp(3 * n - 64 * r, 0, 64);
            bytes[r] = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
        }
        const __m512i z[3] = {_mm512_maskz_loadu_epi8(bytes[0], s),
                              _mm512_maskz_loadu_epi8(bytes[1], s + 64),
                              _mm512_maskz_loadu_epi8(bytes[2], s + 128)};
        Sums sums;
        SumOf(k, z, sums);
        __m512i o[3];
        const std::uint64_t pixels = BytesOf(k, sums, o) & ((std::uint64_t{1} << n) - 1);
        _mm512_mask_storeu_epi8(d, bytes[0], o[0]);
        _mm512_mask_storeu_epi8(d + 64, bytes[1], o[1]);
        _mm512_mask_storeu_epi8(d + 128, bytes[2], o[2]);
        return pixels;
    }
};

} // namespace

void TwistRowsAvx512(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                     std::int32_t dstStep, ImageSize size, const float twist[3][4],
                     const TwistPlan& plan, std::int32_t channels) {
    TwistRowsOf<Avx512Body>(src, srcStep, dst, dstStep, size, twist, plan, channels);
}

} // namespace image_color

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#endif
