// Median engines. The fixed networks run over whole rows in chunks, one
// byte position per loop pass with only min/max operations, so the compiler
// turns each pass into byte-vector instructions; they give the exact middle
// value, the same bytes as a sort of each window.
#include "primitives/image/filters/ImageMedian.h"

#include "primitives/image/ImageLayouts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace image_median {

namespace {

using u8 = std::uint8_t;
using std::ptrdiff_t;

inline u8 Min(u8 a, u8 b) {
    return a < b ? a : b;
}
inline u8 Max(u8 a, u8 b) {
    return a < b ? b : a;
}
inline u8 Med3(u8 a, u8 b, u8 c) {
    return Max(Min(a, b), Min(Max(a, b), c));
}
// Middle of five: the middle of e and the two inner bounds of the pairs.
inline u8 Med5(u8 a, u8 b, u8 c, u8 d, u8 e) {
    return Med3(Max(Min(a, b), Min(c, d)), Min(Max(a, b), Max(c, d)), e);
}
inline void Exchange(u8& a, u8& b) {
    const u8 lo = Min(a, b);
    b = Max(a, b);
    a = lo;
}
inline void Sort3(u8& a, u8& b, u8& c) {
    Exchange(a, b);
    Exchange(b, c);
    Exchange(a, b);
}
// Middle of nine values grouped in three ascending triples.
inline u8 MedianOfNine(u8 l0, u8 m0, u8 h0, u8 l1, u8 m1, u8 h1, u8 l2, u8 m2, u8 h2) {
    return Med3(Max(Max(l0, l1), l2), Med3(m0, m1, m2), Min(Min(h0, h1), h2));
}

// K-th smallest (1-based) of the union of ascending lists a[0..M-1] and
// b[0..N-1]: the least over the splits i + j = K of max(a[i-1], b[j-1]),
// written out as straight-line code.
template <int I, int J> inline u8 SplitTerm(const u8* a, const u8* b) {
    if constexpr (I == 0)
        return b[J - 1];
    else if constexpr (J == 0)
        return a[I - 1];
    else
        return Max(a[I - 1], b[J - 1]);
}
template <int K, int First, int... I>
inline u8 LeastOfSplits(const u8* a, const u8* b, std::integer_sequence<int, I...>) {
    u8 best = 255;
    ((best = Min(best, SplitTerm<First + I, K - First - I>(a, b))), ...);
    return best;
}
template <int K, int M, int N> inline u8 KthOfTwo(const u8* a, const u8* b) {
    constexpr int first = std::max(0, K - N), last = std::min(K, M);
    return LeastOfSplits<K, first>(a, b, std::make_integer_sequence<int, last - first + 1>{});
}

// Bytes per chunk of a row: the chunk's scratch rows stay in the first-level cache.
constexpr ptrdiff_t kChunk = 256;

const u8* RowAt(const u8* origin, std::int32_t step, ptrdiff_t row) {
    return origin + static_cast<ptrdiff_t>(step) * row;
}

// 3x3: every column of three is sorted once per row; each output takes the
// largest low, the middle of the middles and the smallest high of its three
// columns.
template <int C> void Median3x3(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                                ImageSize roi) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * C;
    u8 lo[kChunk + 2 * C], mid[kChunk + 2 * C], hi[kChunk + 2 * C];
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* r0 = RowAt(src, srcStep, y - 1);
        const u8* r1 = RowAt(src, srcStep, y);
        const u8* r2 = RowAt(src, srcStep, y + 1);
        u8* d = ImageRow(dst, dstStep, y);
        for (ptrdiff_t start = 0; start < n; start += kChunk) {
            const ptrdiff_t len = std::min(kChunk, n - start);
            const u8* a = r0 + start - C;
            const u8* b = r1 + start - C;
            const u8* c = r2 + start - C;
            for (ptrdiff_t i = 0; i < len + 2 * C; ++i) {
                u8 x = a[i], v = b[i], z = c[i];
                Sort3(x, v, z);
                lo[i] = x;
                mid[i] = v;
                hi[i] = z;
            }
            u8* out = d + start;
            for (ptrdiff_t i = 0; i < len; ++i)
                out[i] = Med3(Max(Max(lo[i], lo[i + C]), lo[i + 2 * C]),
                              Med3(mid[i], mid[i + C], mid[i + 2 * C]),
                              Min(Min(hi[i], hi[i + C]), hi[i + 2 * C]));
        }
    }
}

// 5x5: every column of five is sorted once per row; neighbouring sorted
// columns are merged in pairs; an output is the 13th smallest of its left
// pair, its right pair and its centre column, taken from the 8th..13th
// values of the two merged pairs.
template <int C> void Median5x5(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                                ImageSize roi) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * C;
    static_assert(kChunk % 16 == 0);
    u8 sorted[5][kChunk + 4 * C];
    u8 pairs[10][kChunk + 3 * C];
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* rows[5];
        for (int j = 0; j < 5; ++j)
            rows[j] = RowAt(src, srcStep, y - 2 + j);
        u8* d = ImageRow(dst, dstStep, y);
        for (ptrdiff_t start = 0; start < n; start += kChunk) {
            const ptrdiff_t len = std::min(kChunk, n - start);
            const ptrdiff_t first = start - 2 * C;
            for (ptrdiff_t i = 0; i < len + 4 * C; ++i) {
                u8 v0 = rows[0][first + i], v1 = rows[1][first + i], v2 = rows[2][first + i],
                   v3 = rows[3][first + i], v4 = rows[4][first + i];
                Exchange(v0, v1);
                Exchange(v3, v4);
                Exchange(v2, v4);
                Exchange(v2, v3);
                Exchange(v0, v3);
                Exchange(v0, v2);
                Exchange(v1, v4);
                Exchange(v1, v3);
                Exchange(v1, v2);
                sorted[0][i] = v0;
                sorted[1][i] = v1;
                sorted[2][i] = v2;
                sorted[3][i] = v3;
                sorted[4][i] = v4;
            }
            for (ptrdiff_t i = 0; i < len + 3 * C; ++i) {
                const u8 a[5] = {sorted[0][i], sorted[1][i], sorted[2][i], sorted[3][i], sorted[4][i]};
                const u8 b[5] = {sorted[0][i + C], sorted[1][i + C], sorted[2][i + C],
                                 sorted[3][i + C], sorted[4][i + C]};
                pairs[0][i] = KthOfTwo<1, 5, 5>(a, b);
                pairs[1][i] = KthOfTwo<2, 5, 5>(a, b);
                pairs[2][i] = KthOfTwo<3, 5, 5>(a, b);
                pairs[3][i] = KthOfTwo<4, 5, 5>(a, b);
                pairs[4][i] = KthOfTwo<5, 5, 5>(a, b);
                pairs[5][i] = KthOfTwo<6, 5, 5>(a, b);
                pairs[6][i] = KthOfTwo<7, 5, 5>(a, b);
                pairs[7][i] = KthOfTwo<8, 5, 5>(a, b);
                pairs[8][i] = KthOfTwo<9, 5, 5>(a, b);
                pairs[9][i] = KthOfTwo<10, 5, 5>(a, b);
            }
            u8* out = d + start;
            for (ptrdiff_t i = 0; i < len; ++i) {
                u8 left[10], right[10];
#pragma GCC unroll 10
                for (int k = 0; k < 10; ++k) {
                    left[k] = pairs[k][i];
                    right[k] = pairs[k][i + 3 * C];
                }
                const u8 centre[5] = {sorted[0][i + 2 * C], sorted[1][i + 2 * C], sorted[2][i + 2 * C],
                                      sorted[3][i + 2 * C], sorted[4][i + 2 * C]};
                const u8 m8 = KthOfTwo<8, 10, 10>(left, right);
                const u8 m9 = KthOfTwo<9, 10, 10>(left, right);
                const u8 m10 = KthOfTwo<10, 10, 10>(left, right);
                const u8 m11 = KthOfTwo<11, 10, 10>(left, right);
                const u8 m12 = KthOfTwo<12, 10, 10>(left, right);
                const u8 m13 = KthOfTwo<13, 10, 10>(left, right);
                // 13th of the centre column and the 20 merged values.
                u8 best = m13;
                best = Min(best, Max(centre[0], m12));
                best = Min(best, Max(centre[1], m11));
                best = Min(best, Max(centre[2], m10));
                best = Min(best, Max(centre[3], m9));
                best = Min(best, Max(centre[4], m8));
                out[i] = best;
            }
        }
    }
}

// 3x1, 5x1 (neighbours `offset` bytes apart in a row) and 1x3, 1x5 (one
// row step apart): every byte of the W * C-byte row takes the middle of its
// group.
void MedianLine(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                int channels, ptrdiff_t offset, int length) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * channels;
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* s = RowAt(src, srcStep, y);
        u8* d = ImageRow(dst, dstStep, y);
        if (length == 3) {
            for (ptrdiff_t i = 0; i < n; ++i)
                d[i] = Med3(s[i - offset], s[i], s[i + offset]);
        } else {
            for (ptrdiff_t i = 0; i < n; ++i)
                d[i] = Med5(s[i - 2 * offset], s[i - offset], s[i], s[i + offset], s[i + 2 * offset]);
        }
    }
}

// One-column masks of 7 or more rows: the column is copied into mh slots and
// bubble passes from the top end down to the middle leave the middle value
// in slot mh / 2.
PrimitiveStatus MedianColumnSort(const u8* topLeft, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                                 ImageSize roi, std::int32_t mh, int channels) {
    // A slot block larger than the allocators' 32-bit byte count cannot be had.
    const std::int64_t bytes = static_cast<std::int64_t>(mh) * 4;
    if (bytes > std::numeric_limits<std::int32_t>::max()) return StatusNoMemory;
    auto* slots = reinterpret_cast<std::int32_t*>(AlignedAlloc8u(static_cast<std::int32_t>(bytes)));
    if (!slots) return StatusNoMemory;
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * channels;
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* s = RowAt(topLeft, srcStep, y);
        u8* d = ImageRow(dst, dstStep, y);
        for (ptrdiff_t i = 0; i < n; ++i) {
            for (std::int32_t j = 0; j < mh; ++j)
                slots[j] = s[static_cast<ptrdiff_t>(srcStep) * j + i];
            for (std::int32_t k = mh - 1; k >= mh / 2; --k)
                for (std::int32_t j = 0; j < k; ++j)
                    if (slots[j] > slots[j + 1]) std::swap(slots[j], slots[j + 1]);
            d[i] = static_cast<u8>(slots[mh / 2]);
        }
    }
    AlignedFree(slots);
    return StatusOk;
}

// Every other mask: a 256-bin histogram of the window slides along the row
// (the leaving column's values removed, the entering column's added) and
// the median m moves by a few bins; cnt counts the window values not above m.
void MedianHistogram(const u8* topLeft, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                     ImageSize roi, std::int32_t mw, std::int32_t mh, int channels) {
    const std::int64_t rank = static_cast<std::int64_t>(mw) * mh / 2 + 1;
    std::int64_t counts[256] = {};
    const ptrdiff_t step = srcStep;
    for (int c = 0; c < channels; ++c)
        for (std::int32_t y = 0; y < roi.height; ++y) {
            const u8* top = RowAt(topLeft, srcStep, y) + c;
            u8* d = ImageRow(dst, dstStep, y) + c;
            for (std::int32_t j = 0; j < mh; ++j)
                for (std::int32_t i = 0; i < mw; ++i)
                    ++counts[top[j * step + static_cast<ptrdiff_t>(i) * channels]];
            int m = 0;
            std::int64_t cnt = counts[0];
            while (cnt < rank)
                cnt += counts[++m];
            for (std::int32_t x = 0;; ++x) {
                d[static_cast<ptrdiff_t>(x) * channels] = static_cast<u8>(m);
                if (x == roi.width - 1) break;
                const u8* leaving = top + static_cast<ptrdiff_t>(x) * channels;
                const u8* entering = top + static_cast<ptrdiff_t>(x + mw) * channels;
                for (std::int32_t j = 0; j < mh; ++j) {
                    const u8 out = leaving[j * step], in = entering[j * step];
                    --counts[out];
                    cnt -= out <= m;
                    ++counts[in];
                    cnt += in <= m;
                }
                if (cnt >= rank) {
                    while (cnt - counts[m] >= rank)
                        cnt -= counts[m--];
                } else {
                    while (cnt < rank)
                        cnt += counts[++m];
                }
            }
            // Only the bins of the last window are in use: clear them.
            const u8* last = top + static_cast<ptrdiff_t>(roi.width - 1) * channels;
            for (std::int32_t j = 0; j < mh; ++j)
                for (std::int32_t i = 0; i < mw; ++i)
                    counts[last[j * step + static_cast<ptrdiff_t>(i) * channels]] = 0;
        }
}

template <int C>
void MedianFixed(const u8* centred, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                 std::int32_t mw) {
    if (mw == 3)
        Median3x3<C>(centred, srcStep, dst, dstStep, roi);
    else
        Median5x5<C>(centred, srcStep, dst, dstStep, roi);
}


} // namespace

PN_IMAGE_CLONES PrimitiveStatus FilterMedian(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi,
                             ImageSize mask, ImagePoint anchor, int channels) {
    if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, roi); s != StatusOk) return s;
    const std::int32_t mw = mask.width, mh = mask.height;
    if (mw < 1 || mh < 1 || mw % 2 == 0 || mh % 2 == 0) return StatusBadMaskSize;
    if (anchor.x < 0 || anchor.x >= mw || anchor.y < 0 || anchor.y >= mh) return StatusBadAnchor;

    if (mw == 1 && mh == 1) {
        switch (channels) {
        case 1: return CopyImage8uC1(src, srcStep, dst, dstStep, roi);
        case 3: return CopyImage8uC3(src, srcStep, dst, dstStep, roi);
        default: return CopyImage8uC4(src, srcStep, dst, dstStep, roi);
        }
    }
    const ptrdiff_t pixel = channels;
    const u8* centred = src + (mw / 2 - anchor.x) * pixel + static_cast<ptrdiff_t>(mh / 2 - anchor.y) * srcStep;
    const u8* topLeft = src - anchor.x * pixel - static_cast<ptrdiff_t>(anchor.y) * srcStep;
    if ((mw == 3 && mh == 3) || (mw == 5 && mh == 5)) {
        switch (channels) {
        case 1: MedianFixed<1>(centred, srcStep, dst, dstStep, roi, mw); break;
        case 3: MedianFixed<3>(centred, srcStep, dst, dstStep, roi, mw); break;
        default: MedianFixed<4>(centred, srcStep, dst, dstStep, roi, mw); break;
        }
        return StatusOk;
    }
    if (mh == 1 && (mw == 3 || mw == 5)) {
        MedianLine(centred, srcStep, dst, dstStep, roi, channels, pixel, mw);
        return StatusOk;
    }
    if (mw == 1 && (mh == 3 || mh == 5)) {
        MedianLine(centred, srcStep, dst, dstStep, roi, channels, srcStep, mh);
        return StatusOk;
    }
    if (mw == 1) return MedianColumnSort(topLeft, srcStep, dst, dstStep, roi, mh, channels);
    MedianHistogram(topLeft, srcStep, dst, dstStep, roi, mw, mh, channels);
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus FilterMedianCross(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                                  ImageSize roi, std::int32_t mask, int pixelBytes, int filtered) {
    if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, roi); s != StatusOk) return s;
    if (mask != 33 && mask != 55) return StatusBadMaskSize;
    const ptrdiff_t p = pixelBytes, row = srcStep;
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * pixelBytes;
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* s = RowAt(src, srcStep, y);
        u8* d = ImageRow(dst, dstStep, y);
        for (ptrdiff_t i = 0; i < n; ++i) {
            if (i % p >= filtered) continue;
            u8 v;
            if (mask == 33) {
                v = Med5(s[i - row], s[i - p], s[i], s[i + p], s[i + row]);
            } else {
                u8 a0 = s[i - 2 * row], a1 = s[i - row], a2 = s[i - 2 * p];
                u8 b0 = s[i - p], b1 = s[i], b2 = s[i + p];
                u8 c0 = s[i + 2 * p], c1 = s[i + row], c2 = s[i + 2 * row];
                Sort3(a0, a1, a2);
                Sort3(b0, b1, b2);
                Sort3(c0, c1, c2);
                v = MedianOfNine(a0, a1, a2, b0, b1, b2, c0, c1, c2);
            }
            d[i] = v;
        }
    }
    return StatusOk;
}

PN_IMAGE_CLONES PrimitiveStatus FilterMedianColor(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                                  ImageSize roi, std::int32_t mask, int pixelBytes) {
    if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, roi); s != StatusOk) return s;
    if (mask != 33 && mask != 55) return StatusBadMaskSize;
    const int side = mask == 33 ? 3 : 5, half = side / 2, count = side * side;
    const ptrdiff_t p = pixelBytes;
    // Distances within the window: each pair once, added to both sums.
    for (std::int32_t y = 0; y < roi.height; ++y) {
        u8* d = ImageRow(dst, dstStep, y);
        for (std::int32_t x = 0; x < roi.width; ++x) {
            const u8* window[25];
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i)
                    window[j * side + i] = RowAt(src, srcStep, y - half + j) + (x - half + i) * p;
            std::int32_t sums[25] = {};
            for (int a = 0; a < count; ++a)
                for (int b = a + 1; b < count; ++b) {
                    const std::int32_t dist = std::abs(window[a][0] - window[b][0]) +
                                              std::abs(window[a][1] - window[b][1]) +
                                              std::abs(window[a][2] - window[b][2]);
                    sums[a] += dist;
                    sums[b] += dist;
                }
            int best = 0;
            for (int k = 1; k < count; ++k)
                if (sums[k] < sums[best]) best = k;
            for (int c = 0; c < 3; ++c)
                d[x * p + c] = window[best][c];
        }
    }
    return StatusOk;
}

} // namespace image_median
