// Linear sampling of a whole row of positions on an 8-bit interleaved image
// (C1, C3, AC4, C4), the one block routine of remap and every warp: pixel j
// of dstRow (elements dstRow[j * stride + c]) gets the linear sample at
// (xs[j], ys[j]) when that position passes `box`, and keeps its value
// otherwise. The positions come from two arrays (remap's maps, a warp's row
// of positions) or from a producer that writes them block by block (warps
// whose positions are running sums). Template options: R, the order in
// which the rounding half is added (remap's or the warps'); Box, whether
// the box test runs (off for callers whose positions lie inside the image:
// every pixel is then written). The bytes are those of
// LinearSampler<uint8_t, L, R>, position by position.
//
// The row goes in blocks of kBlock positions: first the box test, bases and
// fractions of four positions at a time (the edge rule as a select, no
// branch per position), then the samples and the arithmetic. The baseline
// body does the sampler's double arithmetic, in the same order, on vectors
// of four doubles: four pixels of the one channel for C1, the channels of
// one pixel otherwise. On x86-64 processors with AVX2 an AVX2 body runs
// (chosen per row): for C1 and C3 it does the arithmetic in float on eight
// pixels of one channel and keeps each result whose float value is far
// enough from a whole number to truncate as the double value does; the
// rest of such a group, and C4 and AC4, it does in double (see
// kSureMargin). Both bodies give the sampler's bytes.
//
// P is float or double; the image is at least 2x2 and `box` lies inside it,
// so every read stays inside the image (three-channel pixels are read as
// 4-byte words that never pass the right neighbour's last element, in the
// AVX2 body as 8-byte words placed so that they do not either: WordsC3).
//
// Threads: pure functions, no state.
#pragma once

#include "primitives/image/ImageSamplers.h"
#include "primitives/image/ImageVectors.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace image_sampling {

namespace linear_row {

using image_vectors::Select;
using image_vectors::Splat;
using image_vectors::V4d;
using image_vectors::V4f;
using image_vectors::V4i;
using image_vectors::V4l;

// Positions handled per block; a multiple of the four lanes.
inline constexpr int kBlock = 64;

// Bases, fractions and box results of a block of positions. Lanes past the
// row's end hold the box corner, a valid position that is never stored.
struct Block {
    alignas(32) double fx[kBlock];
    alignas(32) double fy[kBlock];
    // AVX2 body: the fractions rounded to float, the byte offset of each
    // position's top-left sample from the image origin, and that of the
    // same column three rows further down (the row itself on the last rows).
    alignas(32) float fxFloat[kBlock];
    alignas(32) float fyFloat[kBlock];
    alignas(32) std::int64_t offset[kBlock];
    alignas(32) std::int64_t ahead[kBlock];
    alignas(32) std::int64_t inside[kBlock]; // all bits set when the box test passed
    // Three-channel AVX2 body: the byte offset from the image origin where
    // each position's 8-byte words start (see WordsC3).
    alignas(32) std::int64_t startC3[kBlock];
    alignas(32) std::int32_t ix[kBlock];
    alignas(16) std::int32_t iy[kBlock];
    int n;      // positions in the block
    bool every; // all n passed the box test
    // fx and fy hold the fractions; otherwise (three-channel float
    // positions in the AVX2 body, whose fractions are floats) only fxFloat
    // and fyFloat do, and offset is not stored either.
    bool doubleFractions = true;
};

// The vectors go by reference: passing 32-byte vectors by value changes the
// calling convention between baseline and AVX2 code.
template <class P> [[gnu::always_inline]] inline void Load4(V4d& v, const P* p) {
    if constexpr (std::is_same_v<P, float>) {
        V4f f;
        __builtin_memcpy(&f, p, sizeof f);
        v = __builtin_convertvector(f, V4d);
    } else {
        __builtin_memcpy(&v, p, sizeof v);
    }
}

// The linear rule along one axis for four positions; positions outside the
// box (mask clear) are replaced by `low` first, so every conversion stays
// defined. base = trunc(p + 1e-7); on the last pixel (p + 1e-7 >= last,
// the same test for positions at or above 0) last - 1 with 1.0.
[[gnu::always_inline]] inline void Axis(const V4d& p, const V4l& inside, double low,
                                        std::int32_t last, std::int32_t* base, double* frac) {
    V4d q, lowV, nudge, one, lastD, f;
    Splat(lowV, low);
    Splat(nudge, 1e-7);
    Splat(one, 1.0);
    Splat(lastD, last);
    Select(q, inside, p, lowV);
    const V4d qn = q + nudge;
    V4i b = __builtin_convertvector(qn, V4i);
    const V4i lastV = {last, last, last, last};
    const V4i edge = (V4i)(b >= lastV);
    b = (edge & (lastV - V4i{1, 1, 1, 1})) | (~edge & b);
    Select(f, (V4l)(qn >= lastD), one, q - __builtin_convertvector(b, V4d));
    __builtin_memcpy(base, &b, sizeof b);
    __builtin_memcpy(frac, &f, sizeof f);
}

// The positions of a short last group: the ones there are, then the box
// corner.
template <class P>
[[gnu::always_inline]] inline void LoadTail(double* x, double* y, const SourceBox& box, const P* xs,
                                            const P* ys, int count) {
    for (int t = 0; t < 4; ++t) {
        x[t] = t < count ? static_cast<double>(xs[t]) : box.x0;
        y[t] = t < count ? static_cast<double>(ys[t]) : box.y0;
    }
}

// Positions held in two arrays.
template <class P> struct ArrayFeed {
    using Position = P;
    const P* xs;
    const P* ys;
    [[gnu::always_inline]] void Next(std::int32_t j0, int, const P*& x, const P*& y) {
        x = xs + j0;
        y = ys + j0;
    }
};

// Positions written block by block by produce(x, y, n): the next n
// positions of the row, in order.
template <class Producer> struct ProducedFeed {
    using Position = double;
    explicit ProducedFeed(Producer& p) : produce(p) {}
    Producer& produce;
    alignas(32) double x[kBlock];
    alignas(32) double y[kBlock];
    [[gnu::always_inline]] void Next(std::int32_t, int n, const double*& px, const double*& py) {
        produce(x, y, n);
        px = x;
        py = y;
    }
};

// A producer of positions that start at (x, y) and advance by (dx, dy) per
// pixel, summed in double in pixel order (the warps' running sums). The
// sums run in locals: stores through px could alias the members.
struct RunningPositions {
    double x, y, dx, dy;
    void operator()(double* px, double* py, int n) {
        double u = x, v = y;
        for (int k = 0; k < n; ++k) {
            px[k] = u;
            py[k] = v;
            u += dx;
            v += dy;
        }
        x = u;
        y = v;
    }
};

// Running positions that the AVX2 body sums one block ahead: while it
// gathers the samples of a block it sums the next block's positions one by
// one through a Cursor, so the latency of the chained additions hides
// behind that work instead of holding up each block. Next completes
// whatever was not summed ahead (all of it for the first block and in the
// baseline body). The sums are those of RunningPositions, in the same
// order.
struct RunningFeed {
    using Position = double;
    RunningFeed(const RunningPositions& start)
        : u(start.x), v(start.y), dx(start.dx), dy(start.dy) {}
    double u, v, dx, dy;
    int current = 1, ahead = 0;
    alignas(32) double x[2][kBlock];
    alignas(32) double y[2][kBlock];
    [[gnu::always_inline]] void Next(std::int32_t, int n, const double*& px, const double*& py) {
        current ^= 1;
        double a = u, b = v;
        for (int t = ahead; t < n; ++t) {
            x[current][t] = a;
            y[current][t] = b;
            a += dx;
            b += dy;
        }
        u = a;
        v = b;
        ahead = 0;
        px = x[current];
        py = y[current];
    }
    // The next block's positions from 0 on, summed through a copy of the
    // sums that the compiler keeps in registers; Done hands them back.
    struct Cursor {
        double u, v, dx, dy;
        double* x;
        double* y;
        int count;
        [[gnu::always_inline]] void Put(int t) {
            x[t] = u;
            y[t] = v;
            u += dx;
            v += dy;
            count = t + 1;
        }
    };
    [[gnu::always_inline]] Cursor Ahead() {
        return {u, v, dx, dy, x[current ^ 1], y[current ^ 1], 0};
    }
    [[gnu::always_inline]] void Done(const Cursor& c) {
        u = c.u;
        v = c.v;
        ahead = c.count;
    }
};

// Fills `block` for the n (1 .. kBlock) positions at xs, ys; without Box
// every position counts as inside.
template <bool Box, class P>
[[gnu::always_inline]] inline void Positions(Block& block, const ImageEdges& edges,
                                             const SourceBox& box, const P* xs, const P* ys,
                                             int n) {
    V4d x0, x1, y0, y1;
    Splat(x0, box.x0);
    Splat(x1, box.x1);
    Splat(y0, box.y0);
    Splat(y1, box.y1);
    V4l all = {-1, -1, -1, -1};
    for (int k = 0; k < n; k += 4) {
        V4d x, y;
        if (n - k >= 4) {
            Load4(x, xs + k);
            Load4(y, ys + k);
        } else {
            double tx[4], ty[4];
            LoadTail(tx, ty, box, xs + k, ys + k, n - k);
            __builtin_memcpy(&x, tx, sizeof x);
            __builtin_memcpy(&y, ty, sizeof y);
        }
        V4l in = {-1, -1, -1, -1};
        if constexpr (Box) in = (V4l)(x >= x0) & (V4l)(x <= x1) & (V4l)(y >= y0) & (V4l)(y <= y1);
        all &= in;
        __builtin_memcpy(block.inside + k, &in, sizeof in);
        Axis(x, in, box.x0, edges.lastCol, block.ix + k, block.fx + k);
        Axis(y, in, box.y0, edges.lastRow, block.iy + k, block.fy + k);
    }
    block.n = n;
    block.every = (all[0] & all[1] & all[2] & all[3]) != 0;
}

// The four corner words of the pixel at p for a stride-S image: a at the
// pixel, b its right neighbour, c and d the same one row down. Three-channel
// neighbours are read one byte early and shifted down.
template <int S>
[[gnu::always_inline]] inline void CornerWords(const std::uint8_t* p, std::ptrdiff_t step,
                                               std::uint32_t (&w)[4]) {
    static_assert(std::endian::native == std::endian::little, "pixels are read as words");
    __builtin_memcpy(&w[0], p, 4);
    __builtin_memcpy(&w[2], p + step, 4);
    if constexpr (S == 3) {
        __builtin_memcpy(&w[1], p + 2, 4);
        __builtin_memcpy(&w[3], p + step + 2, 4);
        w[1] >>= 8;
        w[3] >>= 8;
    } else {
        __builtin_memcpy(&w[1], p + S, 4);
        __builtin_memcpy(&w[3], p + step + S, 4);
    }
}

// For C1: the byte pairs (left | right << 8) of the top and bottom rows of
// every position of the block, lanes past n included.
template <Layout L>
[[gnu::always_inline]] inline void GatherPairs(const SourceView<std::uint8_t, L>& src,
                                               const Block& block, std::uint16_t* top,
                                               std::uint16_t* bottom) {
    for (int t = 0; t < (block.n + 3) / 4 * 4; ++t) {
        const std::uint8_t* p = src.Row(0, block.iy[t]) + block.ix[t];
        __builtin_memcpy(top + t, p, 2);
        __builtin_memcpy(bottom + t, p + src.step, 2);
    }
}

// Writes the C1 results of the block for every position that passed the
// box test.
[[gnu::always_inline]] inline void StoreBlock(const Block& block, const std::uint8_t* result,
                                              std::uint8_t* out) {
    if (block.every) {
        __builtin_memcpy(out, result, static_cast<std::size_t>(block.n));
        return;
    }
    for (int k = 0; k < block.n; ++k)
        if (block.inside[k]) out[k] = result[k];
}

// Writes the C bytes of result word at pixel k of the block. A
// three-channel pixel whose right neighbour is written next takes the whole
// word (the neighbour's first byte is overwritten right after).
template <int C, int S>
[[gnu::always_inline]] inline void StorePixel(const Block& block, int k, std::uint32_t word,
                                              std::uint8_t* out) {
    std::uint8_t* p = out + static_cast<std::ptrdiff_t>(k) * S;
    if (C == 3 && S == 3 && block.every && k + 1 < block.n)
        __builtin_memcpy(p, &word, 4);
    else
        __builtin_memcpy(p, &word, C);
}

// The rule on four samples of each corner: the value of top = a + fx (b -
// a), bottom = c + fx (d - c) and fy with the half added in order R,
// truncated.
template <LinearRound R>
[[gnu::always_inline]] inline void Blend(const V4d& a, const V4d& b, const V4d& c, const V4d& d,
                                         const V4d& fx, const V4d& fy, V4i& out) {
    const V4d top = a + fx * (b - a);
    const V4d bottom = c + fx * (d - c);
    V4d half;
    Splat(half, 0.5);
    if constexpr (R == LinearRound::Warp)
        out = __builtin_convertvector((top + half) + fy * (bottom - top), V4i);
    else
        out = __builtin_convertvector((top + fy * (bottom - top)) + half, V4i);
}

// Four results (each within 0 .. 255) as the bytes of a little-endian word.
[[gnu::always_inline]] inline std::uint32_t Narrow(const V4i& v) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(v[i] & 255) << (8 * i);
    return word;
}

[[gnu::always_inline]] inline void ToDouble(V4d& out, const V4i& v) {
    out = __builtin_convertvector(v, V4d);
}

// The baseline body (any processor).
template <Layout L, LinearRound R, bool Box, class Feed>
void RowBaseline(const SourceView<std::uint8_t, L>& src, const ImageEdges& edges,
                 const SourceBox& box, Feed& feed, std::int32_t count, std::uint8_t* dstRow) {
    constexpr int C = LayoutTraits<L>::channels, S = LayoutTraits<L>::stride;
    Block block;
    for (std::int32_t j0 = 0; j0 < count; j0 += kBlock) {
        const int n = std::min<std::int32_t>(kBlock, count - j0);
        const typename Feed::Position *xs, *ys;
        feed.Next(j0, n, xs, ys);
        Positions<Box>(block, edges, box, xs, ys, n);
        std::uint8_t* out = dstRow + static_cast<std::ptrdiff_t>(j0) * S;
        if constexpr (C == 1) {
            alignas(16) std::uint16_t top[kBlock], bottom[kBlock];
            alignas(16) std::uint8_t result[kBlock];
            GatherPairs(src, block, top, bottom);
            const V4i low = {255, 255, 255, 255}, shift = {8, 8, 8, 8};
            for (int k = 0; k < block.n; k += 4) {
                const V4i t = {top[k], top[k + 1], top[k + 2], top[k + 3]};
                const V4i b = {bottom[k], bottom[k + 1], bottom[k + 2], bottom[k + 3]};
                V4d a, bb, c, d, f, g;
                ToDouble(a, t & low);
                ToDouble(bb, t >> shift);
                ToDouble(c, b & low);
                ToDouble(d, b >> shift);
                __builtin_memcpy(&f, block.fx + k, sizeof f);
                __builtin_memcpy(&g, block.fy + k, sizeof g);
                V4i r;
                Blend<R>(a, bb, c, d, f, g, r);
                const std::uint32_t word = Narrow(r);
                __builtin_memcpy(result + k, &word, sizeof word);
            }
            StoreBlock(block, result, out);
        } else {
            for (int k = 0; k < block.n; ++k) {
                if (!block.every && !block.inside[k]) continue;
                std::uint32_t w[4];
                CornerWords<S>(src.Row(0, block.iy[k]) + block.ix[k] * S, src.step, w);
                V4d v[4], f, g;
                for (int i = 0; i < 4; ++i) {
                    const V4i bytes = {static_cast<std::int32_t>(w[i] & 255),
                                       static_cast<std::int32_t>((w[i] >> 8) & 255),
                                       static_cast<std::int32_t>((w[i] >> 16) & 255),
                                       static_cast<std::int32_t>(w[i] >> 24)};
                    ToDouble(v[i], bytes);
                }
                Splat(f, block.fx[k]);
                Splat(g, block.fy[k]);
                V4i r;
                Blend<R>(v[0], v[1], v[2], v[3], f, g, r);
                StorePixel<C, S>(block, k, Narrow(r), out);
            }
        }
    }
}

#if PN_IMAGE_AVX2
// Blend in AVX2, the four truncated results.
template <LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i
BlendValuesAvx2(__m256d a, __m256d b, __m256d c, __m256d d, __m256d fx, __m256d fy) {
    const __m256d top = _mm256_add_pd(a, _mm256_mul_pd(fx, _mm256_sub_pd(b, a)));
    const __m256d bottom = _mm256_add_pd(c, _mm256_mul_pd(fx, _mm256_sub_pd(d, c)));
    const __m256d rise = _mm256_mul_pd(fy, _mm256_sub_pd(bottom, top));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d v = R == LinearRound::Warp ? _mm256_add_pd(_mm256_add_pd(top, half), rise)
                                             : _mm256_add_pd(_mm256_add_pd(top, rise), half);
    return _mm256_cvttpd_epi32(v);
}

// Blend in AVX2, the four results as the low bytes of a word.
template <LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t
BlendAvx2(__m256d a, __m256d b, __m256d c, __m256d d, __m256d fx, __m256d fy) {
    const __m128i r = BlendValuesAvx2<R>(a, b, c, d, fx, fy);
    const __m128i w = _mm_packus_epi32(r, r);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

// The float form of the AVX2 body. The rule's double arithmetic on the
// corner samples and the fractions is first done in float, eight lanes at a
// time: that value lies within 2e-4 of the exact real value (seven float
// operations on magnitudes below 256, each off by at most 2^-16, the
// fractions by at most 2^-25), and the double value within 1e-12. Where the
// float value lies at least 2^-10 from a whole number both truncate to the
// same integer, which is the result; the lanes of a group where it does not
// (exact halves and quarters among them) are computed again in double, so
// every byte is the double rule's.
inline constexpr float kSureMargin = 1.0f / 1024;

// top = a + fx (b - a), bottom = c + fx (d - c), and fy with the half added
// in order R, in float.
template <LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256
BlendFloatAvx2(__m256 a, __m256 b, __m256 c, __m256 d, __m256 fx, __m256 fy) {
    const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(fx, _mm256_sub_ps(b, a)));
    const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(fx, _mm256_sub_ps(d, c)));
    const __m256 rise = _mm256_mul_ps(fy, _mm256_sub_ps(bottom, top));
    const __m256 half = _mm256_set1_ps(0.5f);
    return R == LinearRound::Warp ? _mm256_add_ps(_mm256_add_ps(top, half), rise)
                                  : _mm256_add_ps(_mm256_add_ps(top, rise), half);
}

// The truncated float values; `unsure` gathers the lanes whose value lies
// closer than the margin to a whole number (or below zero).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SettleAvx2(__m256 v, int& unsure) {
    const __m256i n = _mm256_cvttps_epi32(v);
    const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(n));
    const __m256 near =
        _mm256_or_ps(_mm256_cmp_ps(frac, _mm256_set1_ps(kSureMargin), _CMP_LT_OQ),
                     _mm256_cmp_ps(frac, _mm256_set1_ps(1.0f - kSureMargin), _CMP_GT_OQ));
    unsure |= _mm256_movemask_ps(near);
    return n;
}

// Eight 32-bit lanes (each within 0 .. 255) as eight bytes in order.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i NarrowEightAvx2(__m256i v) {
    const __m256i w = _mm256_packus_epi32(v, v);
    const __m256i b = _mm256_packus_epi16(w, w);
    return _mm_unpacklo_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
}

// Four 32-bit integers as doubles.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d WidenWordsAvx2(__m128i v) {
    return _mm256_cvtepi32_pd(v);
}

// A half of eight 32-bit lanes (0: lanes 0 .. 3, 1: lanes 4 .. 7) as doubles.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d WidenHalfAvx2(__m256i v, int h) {
    return WidenWordsAvx2(h ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v));
}

// The truncated results of the eight positions from k in double, four at a
// time, from their corner samples a, b, c, d as 32-bit lanes.
template <LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
BlendEightDoubleAvx2(__m256i a, __m256i b, __m256i c, __m256i d, const Block& block, int k) {
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        const int at = k + 4 * h;
        const __m256d fx = block.doubleFractions ? _mm256_load_pd(block.fx + at)
                                                 : _mm256_cvtps_pd(_mm_load_ps(block.fxFloat + at));
        const __m256d fy = block.doubleFractions ? _mm256_load_pd(block.fy + at)
                                                 : _mm256_cvtps_pd(_mm_load_ps(block.fyFloat + at));
        half[h] = BlendValuesAvx2<R>(WidenHalfAvx2(a, h), WidenHalfAvx2(b, h), WidenHalfAvx2(c, h),
                                     WidenHalfAvx2(d, h), fx, fy);
    }
    return _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
}

// The C1 results of eight positions from k: the byte pairs of the top and
// bottom rows give a, b and c, d.
template <LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i
BlendC1Avx2(const std::uint16_t* top, const std::uint16_t* bottom, const Block& block, int k) {
    const __m256i t =
        _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(top + k)));
    const __m256i u =
        _mm256_cvtepu16_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(bottom + k)));
    const __m256i low = _mm256_set1_epi32(255);
    const __m256i a = _mm256_and_si256(t, low), b = _mm256_srli_epi32(t, 8);
    const __m256i c = _mm256_and_si256(u, low), d = _mm256_srli_epi32(u, 8);
    int unsure = 0;
    const __m256i n = SettleAvx2(BlendFloatAvx2<R>(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(b),
                                                   _mm256_cvtepi32_ps(c), _mm256_cvtepi32_ps(d),
                                                   _mm256_load_ps(block.fxFloat + k),
                                                   _mm256_load_ps(block.fyFloat + k)),
                                 unsure);
    if (!unsure) return NarrowEightAvx2(n);
    return NarrowEightAvx2(BlendEightDoubleAvx2<R>(a, b, c, d, block, k));
}

// Three-channel pixels in the AVX2 body, one vector per channel (lanes are
// pixels, none idle): first the corners of every pixel of the block are
// read, one 8-byte word a row (which lets the loads of the block overlap);
// then each group of eight is split into 32-bit words once and widened
// channel by channel. A row's word holds bytes -2 .. 5 of the pixel: two
// bytes before it, the pixel and its right neighbour, so it ends on the
// neighbour's last byte, which may be the row's. On the first column it is
// read from the pixel on (bytes 0 .. 7, inside a row of three pixels or
// more) and its halves are shifted by two bytes (FirstColumnC3Avx2), which
// gives the same bytes 0 .. 5.
// Every read stays within the two rows' own bytes; Row picks the baseline
// body for images two pixels wide.
struct WordsC3 {
    // Within each group of eight the pixels lie in the order 0 1 4 5 2 3 6 7,
    // so that two 32-byte loads and one shuffle give the low or the high
    // words of the eight pixels in order.
    alignas(32) std::uint64_t top[kBlock], bottom[kBlock];
};

// Where pixel i of a group of eight lies in WordsC3.
inline constexpr int kSlotC3[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// The words of the block's first `lanes` positions (a multiple of eight),
// lanes past n included; ahead(t) runs with each (see RunningFeed).
template <class Ahead>
[[gnu::always_inline]] inline void GatherWordsC3(const SourceView<std::uint8_t, Layout::C3>& src,
                                                 const Block& block, int lanes, WordsC3& w,
                                                 Ahead ahead) {
    const auto* origin = static_cast<const std::uint8_t*>(src.origin);
    for (int g = 0; g < lanes; g += 8) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const std::uint8_t* p = origin + block.startC3[g + i];
            std::uint64_t top, bottom;
            __builtin_memcpy(&top, p, 8);
            __builtin_memcpy(&bottom, p + src.step, 8);
            // Scalar loads: the compiler would otherwise assemble the words
            // into vectors lane by lane, which costs more.
            asm("" : "+r"(top), "+r"(bottom));
            w.top[g + kSlotC3[i]] = top;
            w.bottom[g + kSlotC3[i]] = bottom;
            ahead(g + i);
        }
    }
}

// Channel C of eight pixels and of their right neighbours, as 32-bit
// lanes, from one row's words split in halves: low holds bytes -2 .. 1
// (- - c0 c1), high bytes 2 .. 5 (c2 n0 n1 n2).
template <int C>
[[gnu::target("avx2"), gnu::always_inline]] inline void PairC3Avx2(__m256i low, __m256i high,
                                                                   __m256i& here, __m256i& right) {
    const __m256i byte = _mm256_set1_epi32(255);
    if constexpr (C == 0) {
        here = _mm256_and_si256(_mm256_srli_epi32(low, 16), byte);
        right = _mm256_and_si256(_mm256_srli_epi32(high, 8), byte);
    } else if constexpr (C == 1) {
        here = _mm256_srli_epi32(low, 24);
        right = _mm256_and_si256(_mm256_srli_epi32(high, 16), byte);
    } else {
        here = _mm256_and_si256(high, byte);
        right = _mm256_srli_epi32(high, 24);
    }
}

// The words of the group of eight from k, split into their low and high
// 32-bit halves, pixels in order.
struct GroupC3 {
    __m256i topLow, topHigh, bottomLow, bottomHigh;
};
[[gnu::target("avx2"), gnu::always_inline]] inline void
SplitWordsAvx2(const std::uint64_t* p, __m256i& low, __m256i& high) {
    const __m256 first = _mm256_load_ps(reinterpret_cast<const float*>(p));
    const __m256 second = _mm256_load_ps(reinterpret_cast<const float*>(p + 4));
    low = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    high = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
}
// The halves of words read from the pixel on (bytes 0 .. 3 and 4 .. 7) as
// those of words read two bytes before it (-2 .. 1 and 2 .. 5), in the
// lanes of `first`.
[[gnu::target("avx2"), gnu::always_inline]] inline void
FirstColumnC3Avx2(__m256i first, __m256i& low, __m256i& high) {
    const __m256i movedHigh =
        _mm256_or_si256(_mm256_slli_epi32(high, 16), _mm256_srli_epi32(low, 16));
    low = _mm256_blendv_epi8(low, _mm256_slli_epi32(low, 16), first);
    high = _mm256_blendv_epi8(high, movedHigh, first);
}
[[gnu::target("avx2"), gnu::always_inline]] inline void
LoadGroupC3(const WordsC3& w, const Block& block, int k, GroupC3& g) {
    SplitWordsAvx2(w.top + k, g.topLow, g.topHigh);
    SplitWordsAvx2(w.bottom + k, g.bottomLow, g.bottomHigh);
    const __m256i first = _mm256_cmpeq_epi32(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(block.ix + k)), _mm256_setzero_si256());
    if (!_mm256_testz_si256(first, first)) {
        FirstColumnC3Avx2(first, g.topLow, g.topHigh);
        FirstColumnC3Avx2(first, g.bottomLow, g.bottomHigh);
    }
}

// Channel C of the group's eight pixels from k in double.
template <int C, LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
ChannelC3DoubleAvx2(const GroupC3& g, const Block& block, int k) {
    __m256i a, b, c, d;
    PairC3Avx2<C>(g.topLow, g.topHigh, a, b);
    PairC3Avx2<C>(g.bottomLow, g.bottomHigh, c, d);
    return BlendEightDoubleAvx2<R>(a, b, c, d, block, k);
}

// Channel C of the group's eight pixels from k in float, with the unsure
// lanes.
template <int C, LinearRound R>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
ChannelC3FloatAvx2(const GroupC3& g, __m256 fx, __m256 fy, int& unsure) {
    __m256i a, b, c, d;
    PairC3Avx2<C>(g.topLow, g.topHigh, a, b);
    PairC3Avx2<C>(g.bottomLow, g.bottomHigh, c, d);
    return SettleAvx2(BlendFloatAvx2<R>(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(b),
                                        _mm256_cvtepi32_ps(c), _mm256_cvtepi32_ps(d), fx, fy),
                      unsure);
}

// Channels 0, 1, 2 of pixels (four per 128-bit lane) as twelve bytes, pixel
// by pixel, in the low bytes of each lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i InterleaveC3Avx2(__m256i r0, __m256i r1,
                                                                            __m256i r2) {
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packus_epi32(r0, r1), _mm256_packus_epi32(r2, r2));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0,
                                           4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(bytes, order);
}

// Smooth maps and warps sample the next destination rows around the next
// source rows: the lines three rows below the block's positions are
// fetched ahead (every second position: a row rotated by 30 degrees meets
// a new source row every other pixel; one in eight for one-byte pixels,
// whose image is a third as large), so that source rows first met at
// scattered columns (a swirl, a rotation) are already on their way when the
// rows below need them.
template <Layout L>
[[gnu::always_inline]] inline void PrefetchBelow(const SourceView<std::uint8_t, L>& src,
                                                 const Block& block) {
    const auto* origin = static_cast<const std::uint8_t*>(src.origin);
    constexpr int every = LayoutTraits<L>::stride == 1 ? 8 : 2;
    for (int t = 0; t < block.n; t += every)
        __builtin_prefetch(origin + block.ahead[t]);
}

// The three-channel samples of the block into out, eight pixels a step.
template <LinearRound R, class Ahead>
[[gnu::target("avx2"), gnu::always_inline]] inline void
BlockC3Avx2(const SourceView<std::uint8_t, Layout::C3>& src, const Block& block, std::uint8_t* out,
            Ahead ahead) {
    WordsC3 words;
    GatherWordsC3(src, block, (block.n + 7) / 8 * 8, words, ahead);
    for (int k = 0; k < block.n; k += 8) {
        GroupC3 g;
        LoadGroupC3(words, block, k, g);
        const __m256 fx = _mm256_load_ps(block.fxFloat + k), fy = _mm256_load_ps(block.fyFloat + k);
        int unsure = 0;
        const __m256i r0 = ChannelC3FloatAvx2<0, R>(g, fx, fy, unsure);
        const __m256i r1 = ChannelC3FloatAvx2<1, R>(g, fx, fy, unsure);
        const __m256i r2 = ChannelC3FloatAvx2<2, R>(g, fx, fy, unsure);
        __m256i px = InterleaveC3Avx2(r0, r1, r2);
        if (unsure)
            px = InterleaveC3Avx2(ChannelC3DoubleAvx2<0, R>(g, block, k),
                                  ChannelC3DoubleAvx2<1, R>(g, block, k),
                                  ChannelC3DoubleAvx2<2, R>(g, block, k));
        std::uint8_t* p = out + 3 * static_cast<std::ptrdiff_t>(k);
        if (block.every && k + 8 <= block.n) {
            const __m128i lo = _mm256_castsi256_si128(px), hi = _mm256_extracti128_si256(px, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lo);
            const int loTail = _mm_extract_epi32(lo, 2);
            __builtin_memcpy(p + 8, &loTail, 4);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), hi);
            const int hiTail = _mm_extract_epi32(hi, 2);
            __builtin_memcpy(p + 20, &hiTail, 4);
            continue;
        }
        alignas(32) std::uint8_t bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), px);
        for (int i = 0; i < 8 && k + i < block.n; ++i)
            if (block.inside[k + i])
                __builtin_memcpy(p + 3 * i, bytes + (i / 4) * 16 + 3 * (i % 4), 3);
    }
}

// The four bytes of a little-endian word as doubles.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d WidenAvx2(std::uint32_t word) {
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(word))));
}

// Axis of the AVX2 body: base = min(trunc(q + 1e-7), last - 1) (`below`
// holds last - 1) and the fraction, 1.0 where q + 1e-7 >= last.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i
AxisAvx2(__m256d q, __m256d last, __m128i below, std::int32_t* base, double* frac,
         float* fracFloat) {
    const __m256d qn = _mm256_add_pd(q, _mm256_set1_pd(1e-7));
    const __m128i b = _mm_min_epi32(_mm256_cvttpd_epi32(qn), below);
    const __m256d f = _mm256_blendv_pd(_mm256_sub_pd(q, _mm256_cvtepi32_pd(b)), _mm256_set1_pd(1.0),
                                       _mm256_cmp_pd(qn, last, _CMP_GE_OQ));
    _mm_store_si128(reinterpret_cast<__m128i*>(base), b);
    _mm256_store_pd(frac, f);
    _mm_store_ps(fracFloat, _mm256_cvtpd_ps(f));
    return b;
}

// Where the 8-byte words of four three-channel positions from k (at byte
// offset `offset`) start (see WordsC3): 2 bytes before the pixel, on the
// first column at the pixel.
[[gnu::target("avx2"), gnu::always_inline]] inline void StartC3Avx2(Block& block, int k, __m128i ix,
                                                                    __m256i offset) {
    const __m256i first = _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(ix, _mm_setzero_si128()));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(block.startC3 + k),
        _mm256_add_epi64(offset, _mm256_andnot_si256(first, _mm256_set1_epi64x(-2))));
}

// The positions pass of the AVX2 body: Positions with AVX2 instructions.
template <int S, bool Box, class P>
[[gnu::target("avx2"), gnu::always_inline]] inline void
PositionsAvx2(Block& block, const ImageEdges& edges, const SourceBox& box, std::int32_t step,
              const P* xs, const P* ys, int n) {
    const __m256i rowStep = _mm256_set1_epi64x(step), threeRows = _mm256_set1_epi64x(3LL * step);
    const __m128i nearBottom = _mm_set1_epi32(edges.lastRow - 3);
    const __m256d x0 = _mm256_set1_pd(box.x0), x1 = _mm256_set1_pd(box.x1);
    const __m256d y0 = _mm256_set1_pd(box.y0), y1 = _mm256_set1_pd(box.y1);
    const __m256d lastX = _mm256_set1_pd(edges.lastCol), lastY = _mm256_set1_pd(edges.lastRow);
    const __m128i belowX = _mm_set1_epi32(edges.lastCol - 1);
    const __m128i belowY = _mm_set1_epi32(edges.lastRow - 1);
    __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    // Whole groups of eight: the lanes past n hold the box corner.
    for (int k = 0; k < (n + 7) / 8 * 8; k += 4) {
        __m256d x, y;
        if (n - k >= 4) {
            if constexpr (std::is_same_v<P, float>) {
                x = _mm256_cvtps_pd(_mm_loadu_ps(xs + k));
                y = _mm256_cvtps_pd(_mm_loadu_ps(ys + k));
            } else {
                x = _mm256_loadu_pd(xs + k);
                y = _mm256_loadu_pd(ys + k);
            }
        } else {
            double tx[4], ty[4];
            LoadTail(tx, ty, box, xs + k, ys + k, n - k);
            x = _mm256_loadu_pd(tx);
            y = _mm256_loadu_pd(ty);
        }
        __m256d in = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        if constexpr (Box)
            in = _mm256_and_pd(
                _mm256_and_pd(_mm256_cmp_pd(x, x0, _CMP_GE_OQ), _mm256_cmp_pd(x, x1, _CMP_LE_OQ)),
                _mm256_and_pd(_mm256_cmp_pd(y, y0, _CMP_GE_OQ), _mm256_cmp_pd(y, y1, _CMP_LE_OQ)));
        all = _mm256_and_pd(all, in);
        _mm256_store_pd(reinterpret_cast<double*>(block.inside + k), in);
        const __m128i ix = AxisAvx2(_mm256_blendv_pd(x0, x, in), lastX, belowX, block.ix + k,
                                    block.fx + k, block.fxFloat + k);
        const __m128i iy = AxisAvx2(_mm256_blendv_pd(y0, y, in), lastY, belowY, block.iy + k,
                                    block.fy + k, block.fyFloat + k);
        const __m128i col = S == 1   ? ix
                            : S == 3 ? _mm_add_epi32(_mm_add_epi32(ix, ix), ix)
                                     : _mm_slli_epi32(ix, 2);
        const __m256i offset = _mm256_add_epi64(
            _mm256_mul_epi32(_mm256_cvtepi32_epi64(iy), rowStep), _mm256_cvtepi32_epi64(col));
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.offset + k), offset);
        if constexpr (S == 3) StartC3Avx2(block, k, ix, offset);
        const __m256i last = _mm256_cvtepi32_epi64(_mm_cmpgt_epi32(iy, nearBottom));
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.ahead + k),
                           _mm256_blendv_epi8(_mm256_add_epi64(offset, threeRows), offset, last));
    }
    block.n = n;
    block.every = _mm256_movemask_pd(all) == 15;
    block.doubleFractions = true;
}

// The base and fraction of eight float coordinates of one axis (see
// PositionsFloatAvx2), stored (the fraction as a double too with Wide), and
// the bases returned.
template <bool Wide>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i
AxisFloatAvx2(__m256 q, std::int32_t last, std::int32_t* base, float* fracFloat, double* frac) {
    // trunc, plus one for 0.99999994 (the mask is -1 there).
    __m256i b = _mm256_sub_epi32(
        _mm256_cvttps_epi32(q),
        _mm256_castps_si256(_mm256_cmp_ps(q, _mm256_set1_ps(0.99999994f), _CMP_EQ_OQ)));
    const __m256i lastBase = _mm256_set1_epi32(last - 1);
    const __m256i edge = _mm256_cmpgt_epi32(b, lastBase);
    b = _mm256_min_epi32(b, lastBase);
    const __m256 f = _mm256_blendv_ps(_mm256_sub_ps(q, _mm256_cvtepi32_ps(b)), _mm256_set1_ps(1.0f),
                                      _mm256_castsi256_ps(edge));
    _mm256_store_si256(reinterpret_cast<__m256i*>(base), b);
    _mm256_store_ps(fracFloat, f);
    if constexpr (Wide) {
        _mm256_store_pd(frac, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
        _mm256_store_pd(frac + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
    }
    return b;
}

// The positions pass of the AVX2 body for positions given as floats
// (remap's maps), eight at a time in float, with the double rule's results.
// For a position m >= 0 held in a float, trunc(m + 1e-7) in double is
// trunc(m), except for the one float 0.99999994 (1 - 2^-24), the only one
// within 1e-7 below a whole number: every float from 1 up lies at least
// 1.19e-7 below the next whole number. m - base is exact in float. The box
// test on floats is the test on their double values (the bounds are whole
// numbers below 2^24). So bases, fractions and box results are those of
// PositionsAvx2, bit for bit.
template <int S, bool Box>
[[gnu::target("avx2"), gnu::always_inline]] inline void
PositionsFloatAvx2(Block& block, const ImageEdges& edges, const SourceBox& box, std::int32_t step,
                   const float* xs, const float* ys, int n) {
    const __m256 x0 = _mm256_set1_ps(static_cast<float>(box.x0)),
                 x1 = _mm256_set1_ps(static_cast<float>(box.x1));
    const __m256 y0 = _mm256_set1_ps(static_cast<float>(box.y0)),
                 y1 = _mm256_set1_ps(static_cast<float>(box.y1));
    const __m256i rowStep = _mm256_set1_epi64x(step), threeRows = _mm256_set1_epi64x(3LL * step);
    const __m256i nearBottom = _mm256_set1_epi32(edges.lastRow - 3);
    __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    for (int k = 0; k < (n + 7) / 8 * 8; k += 8) {
        __m256 x, y;
        if (n - k >= 8) {
            x = _mm256_loadu_ps(xs + k);
            y = _mm256_loadu_ps(ys + k);
        } else {
            alignas(32) float tx[8], ty[8];
            for (int t = 0; t < 8; ++t) {
                tx[t] = t < n - k ? xs[k + t] : static_cast<float>(box.x0);
                ty[t] = t < n - k ? ys[k + t] : static_cast<float>(box.y0);
            }
            x = _mm256_load_ps(tx);
            y = _mm256_load_ps(ty);
        }
        __m256 in = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
        if constexpr (Box)
            in = _mm256_and_ps(
                _mm256_and_ps(_mm256_cmp_ps(x, x0, _CMP_GE_OQ), _mm256_cmp_ps(x, x1, _CMP_LE_OQ)),
                _mm256_and_ps(_mm256_cmp_ps(y, y0, _CMP_GE_OQ), _mm256_cmp_ps(y, y1, _CMP_LE_OQ)));
        all = _mm256_and_ps(all, in);
        const __m256i inside = _mm256_castps_si256(in);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.inside + k),
                           _mm256_cvtepi32_epi64(_mm256_castsi256_si128(inside)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(block.inside + k + 4),
                           _mm256_cvtepi32_epi64(_mm256_extracti128_si256(inside, 1)));
        const __m256i ix = AxisFloatAvx2<S != 3>(_mm256_blendv_ps(x0, x, in), edges.lastCol,
                                                 block.ix + k, block.fxFloat + k, block.fx + k);
        const __m256i iy = AxisFloatAvx2<S != 3>(_mm256_blendv_ps(y0, y, in), edges.lastRow,
                                                 block.iy + k, block.fyFloat + k, block.fy + k);
        const __m256i col = S == 1   ? ix
                            : S == 3 ? _mm256_add_epi32(_mm256_add_epi32(ix, ix), ix)
                                     : _mm256_slli_epi32(ix, 2);
        const __m256i last = _mm256_cmpgt_epi32(iy, nearBottom);
        for (int h = 0; h < 2; ++h) {
            const __m128i rowH = h ? _mm256_extracti128_si256(iy, 1) : _mm256_castsi256_si128(iy);
            const __m128i colH = h ? _mm256_extracti128_si256(col, 1) : _mm256_castsi256_si128(col);
            const __m128i lastH =
                h ? _mm256_extracti128_si256(last, 1) : _mm256_castsi256_si128(last);
            const __m256i offset =
                _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(rowH), rowStep),
                                 _mm256_cvtepi32_epi64(colH));
            if constexpr (S != 3)
                _mm256_store_si256(reinterpret_cast<__m256i*>(block.offset + k + 4 * h), offset);
            else
                StartC3Avx2(block, k + 4 * h,
                            h ? _mm256_extracti128_si256(ix, 1) : _mm256_castsi256_si128(ix),
                            offset);
            _mm256_store_si256(reinterpret_cast<__m256i*>(block.ahead + k + 4 * h),
                               _mm256_blendv_epi8(_mm256_add_epi64(offset, threeRows), offset,
                                                  _mm256_cvtepi32_epi64(lastH)));
        }
    }
    block.n = n;
    block.every = _mm256_movemask_ps(all) == 255;
    block.doubleFractions = S != 3;
}

// The AVX2 body: the same steps, the byte widening and the int-to-double
// conversions done by single AVX2 instructions.
template <Layout L, LinearRound R, bool Box, class Feed>
[[gnu::target("avx2")]] void RowAvx2(const SourceView<std::uint8_t, L>& src,
                                     const ImageEdges& edges, const SourceBox& box, Feed& feed,
                                     std::int32_t count, std::uint8_t* dstRow) {
    constexpr int C = LayoutTraits<L>::channels, S = LayoutTraits<L>::stride;
    Block block;
    for (std::int32_t j0 = 0; j0 < count; j0 += kBlock) {
        const int n = std::min<std::int32_t>(kBlock, count - j0);
        const typename Feed::Position *xs, *ys;
        feed.Next(j0, n, xs, ys);
        if constexpr (std::is_same_v<typename Feed::Position, float>)
            PositionsFloatAvx2<S, Box>(block, edges, box, src.step, xs, ys, n);
        else
            PositionsAvx2<S, Box>(block, edges, box, src.step, xs, ys, n);
        PrefetchBelow(src, block);
        std::uint8_t* out = dstRow + static_cast<std::ptrdiff_t>(j0) * S;
        // Running positions of the next block, summed while this one gathers.
        constexpr bool running = std::is_same_v<Feed, RunningFeed>;
        const int following = std::min<std::int32_t>(kBlock, count - j0 - n);
        auto cursor = [&] {
            if constexpr (running)
                return feed.Ahead();
            else
                return 0;
        }();
        const auto ahead = [&](int t) {
            if constexpr (running)
                if (t < following) cursor.Put(t);
        };
        if constexpr (C == 1) {
            alignas(16) std::uint16_t top[kBlock], bottom[kBlock];
            alignas(16) std::uint8_t result[kBlock];
            const auto* origin = static_cast<const std::uint8_t*>(src.origin);
            const int lanes = (block.n + 7) / 8 * 8;
#pragma GCC unroll 4
            for (int t = 0; t < lanes; ++t) {
                const std::uint8_t* p = origin + block.offset[t];
                __builtin_memcpy(top + t, p, 2);
                __builtin_memcpy(bottom + t, p + src.step, 2);
                ahead(t);
            }
            for (int k = 0; k < block.n; k += 8)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(result + k),
                                 BlendC1Avx2<R>(top, bottom, block, k));
            StoreBlock(block, result, out);
        } else if constexpr (L == Layout::C3) {
            BlockC3Avx2<R>(src, block, out, ahead);
        } else {
            for (int k = 0; k < block.n; ++k) {
                ahead(k);
                if (!block.every && !block.inside[k]) continue;
                std::uint32_t w[4];
                CornerWords<S>(static_cast<const std::uint8_t*>(src.origin) + block.offset[k],
                               src.step, w);
                StorePixel<C, S>(block, k,
                                 BlendAvx2<R>(WidenAvx2(w[0]), WidenAvx2(w[1]), WidenAvx2(w[2]),
                                              WidenAvx2(w[3]), _mm256_broadcast_sd(block.fx + k),
                                              _mm256_broadcast_sd(block.fy + k)),
                                 out);
            }
        }
        if constexpr (running) feed.Done(cursor);
    }
}
#endif

// Picks the body for this processor.
template <Layout L, LinearRound R, bool Box, class Feed>
void Row(const SourceView<std::uint8_t, L>& src, const ImageEdges& edges, const SourceBox& box,
         Feed& feed, std::int32_t count, std::uint8_t* dstRow) {
    static_assert(!LayoutTraits<L>::planar, "interleaved layouts only");
#if PN_IMAGE_AVX2
    // The AVX2 body reads three-channel rows as 8-byte words, which needs
    // rows of three pixels or more (see WordsC3).
    if (image_vectors::RunAvx2() && (L != Layout::C3 || edges.lastCol >= 2))
        return RowAvx2<L, R, Box>(src, edges, box, feed, count, dstRow);
#endif
    RowBaseline<L, R, Box>(src, edges, box, feed, count, dstRow);
}

} // namespace linear_row

// The count positions (xs[j], ys[j]).
template <Layout L, LinearRound R = LinearRound::Remap, bool Box = true, class P>
void LinearRow8u(const SourceView<std::uint8_t, L>& src, const ImageEdges& edges,
                 const SourceBox& box, const P* xs, const P* ys, std::int32_t count,
                 std::uint8_t* dstRow) {
    linear_row::ArrayFeed<P> feed{xs, ys};
    linear_row::Row<L, R, Box>(src, edges, box, feed, count, dstRow);
}

// The count positions written by produce(double* x, double* y, int n),
// called for the next n (at most linear_row::kBlock) positions in order.
template <Layout L, LinearRound R = LinearRound::Remap, bool Box = true, class Producer>
void LinearRow8u(const SourceView<std::uint8_t, L>& src, const ImageEdges& edges,
                 const SourceBox& box, Producer&& produce, std::int32_t count,
                 std::uint8_t* dstRow) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Producer>, linear_row::RunningPositions>) {
        linear_row::RunningFeed feed(produce);
        linear_row::Row<L, R, Box>(src, edges, box, feed, count, dstRow);
    } else {
        linear_row::ProducedFeed<std::remove_reference_t<Producer>> feed(produce);
        linear_row::Row<L, R, Box>(src, edges, box, feed, count, dstRow);
    }
}

} // namespace image_sampling
