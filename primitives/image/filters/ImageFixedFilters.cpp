// Three-row and five-row engines of the fixed-kernel filters. A filter is a
// small descriptor: its row operator weights (columns x-1..x+1 or x-2..x+2)
// and the combination of the reduced rows with the centre sample.
#include "primitives/image/filters/ImageFixedFilters.h"

#include "primitives/image/ImageEntry.h"
#include "primitives/image/filters/ImageGauss5Rows.h"

#include "primitives/image/ImageLayouts.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace image_fixed {

namespace {

using u8 = std::uint8_t;
using std::ptrdiff_t;

inline int Saturate(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The combination of a 3x3 filter from the reduced rows above (t), at (m)
// and below (b) the destination row and the centre sample p.
struct PrewittHorizOp {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 1, 1};
    static int Out(int t, int, int b, int) { return Saturate(b - t); }
};
struct PrewittVertOp {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 0, -1};
    static int Out(int t, int m, int b, int) { return Saturate(t + m + b); }
};
struct SobelHorizOp {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 2, 1};
    static int Out(int t, int, int b, int) { return Saturate(b - t); }
};
struct SobelVertOp {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 0, -1};
    static int Out(int t, int m, int b, int) { return Saturate(t + 2 * m + b); }
};
// a / 8 rounded half to even; a <= 0 gives 0.
struct SharpenOp {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 1, 1};
    static int Out(int t, int m, int b, int p) {
        const int a = 17 * p - (t + m + b);
        const int r = (a + ((a >> 3) & 1) + 3) >> 3;
        return a <= 0 ? 0 : r > 255 ? 255 : r;
    }
};
// Laplace 3x3 and Hipass 3x3: 9P - S9.
struct Laplace3Op {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 1, 1};
    static int Out(int t, int m, int b, int p) { return Saturate(9 * p - (t + m + b)); }
};
// G / 16 rounded half to even.
struct Gauss3Op {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 2, 1};
    static int Out(int t, int m, int b, int) {
        const int g = t + 2 * m + b;
        return (g + ((g >> 4) & 1) + 7) >> 4;
    }
};
// S9 / 9 rounded to nearest: ((S9 + 5) * 455) >> 12.
struct Lowpass3Op {
    using Work = std::int16_t;
    static constexpr int row[3] = {1, 1, 1};
    static int Out(int t, int m, int b, int) { return ((t + m + b + 5) * 455) >> 12; }
};

// 5x5 filters: row kernels A, B, C applied to rows y-2..y+2 as A B C B A;
// Out takes the weighted sum and the centre sample.
struct Laplace5Op {
    using Work = std::int16_t;
    static constexpr int a[5] = {-1, -3, -4, -3, -1};
    static constexpr int b[5] = {-3, 0, 6, 0, -3};
    static constexpr int c[5] = {-4, 6, 20, 6, -4};
    static int Out(int sum, int) { return Saturate(sum); }
};
// G / 571 rounded to nearest; the product exceeds the signed range for an
// all-255 neighbourhood, so it is formed unsigned.
struct Gauss5Op {
    using Work = std::int32_t;
    static constexpr int a[5] = {2, 7, 12, 7, 2};
    static constexpr int b[5] = {7, 31, 52, 31, 7};
    static constexpr int c[5] = {12, 52, 127, 52, 12};
    static int Out(int sum, int) {
        return static_cast<int>((static_cast<std::uint32_t>(sum + 286) * 29382u) >> 24);
    }
};
struct Box5Rows {
    using Work = std::int16_t;
    static constexpr int a[5] = {1, 1, 1, 1, 1};
    static constexpr int b[5] = {1, 1, 1, 1, 1};
    static constexpr int c[5] = {1, 1, 1, 1, 1};
};
struct Hipass5Op : Box5Rows {
    static int Out(int sum, int p) { return Saturate(25 * p - sum); }
};
// S25 / 25 rounded to nearest.
struct Lowpass5Op : Box5Rows {
    static int Out(int sum, int) { return ((sum + 13) * 10485) >> 18; }
};

const u8* RowAt(const u8* origin, std::int32_t step, ptrdiff_t row) {
    return origin + static_cast<ptrdiff_t>(step) * row;
}

// f(k, byte) for every filtered sample k of a row of n samples; byte is its
// offset in the row (AC4 skips every fourth byte).
template <int P, int F, class Fn> inline void ForSamples(ptrdiff_t n, Fn f) {
    if constexpr (P == F) {
        for (ptrdiff_t k = 0; k < n; ++k)
            f(k, k);
    } else {
        for (ptrdiff_t px = 0; px < n / F; ++px)
            for (int c = 0; c < F; ++c)
                f(px * F + c, px * P + c);
    }
}

// out[k] = sum of W[t] * (sample t - R/2 pixels from sample k). The flat
// layouts spell the taps out so the loop vectorises.
template <int P, int F, const auto& W, class T> void RowOperator(const u8* s, T* __restrict out, ptrdiff_t n) {
    constexpr int R = sizeof(W) / sizeof(W[0]);
    if constexpr (P == F && R == 3) {
        for (ptrdiff_t k = 0; k < n; ++k)
            out[k] = static_cast<T>(W[0] * s[k - P] + W[1] * s[k] + W[2] * s[k + P]);
    } else if constexpr (P == F) {
        for (ptrdiff_t k = 0; k < n; ++k)
            out[k] = static_cast<T>(W[0] * s[k - 2 * P] + W[1] * s[k - P] + W[2] * s[k] + W[3] * s[k + P] +
                                    W[4] * s[k + 2 * P]);
    } else {
        ForSamples<P, F>(n, [&](ptrdiff_t k, ptrdiff_t byte) {
            int acc = 0;
            for (int t = 0; t < R; ++t)
                acc += W[t] * s[byte + (t - R / 2) * P];
            out[k] = static_cast<T>(acc);
        });
    }
}

// Work rows of `count` values; null when the block is beyond the
// allocators' 32-bit byte count or the heap refuses it.
template <class T> T* AllocWork(ptrdiff_t count) {
    const auto bytes = static_cast<std::int64_t>(count) * static_cast<std::int64_t>(sizeof(T));
    if (bytes > std::numeric_limits<std::int32_t>::max()) return nullptr;
    return reinterpret_cast<T*>(AlignedAlloc8u(static_cast<std::int32_t>(bytes)));
}

// Reduces source row `below` into bot and writes the destination row from
// top, mid and bot; the flat layouts do both in one pass over the row.
template <class Op, int P, int F, class T>
void ReduceAndCombine(const u8* below, const T* __restrict top, const T* __restrict mid, T* __restrict bot,
                      const u8* centre, u8* __restrict d, ptrdiff_t n) {
    if constexpr (P == F) {
        constexpr const auto& w = Op::row;
        for (ptrdiff_t k = 0; k < n; ++k) {
            const auto b = static_cast<T>(w[0] * below[k - P] + w[1] * below[k] + w[2] * below[k + P]);
            bot[k] = b;
            d[k] = static_cast<u8>(Op::Out(top[k], mid[k], b, centre[k]));
        }
    } else {
        RowOperator<P, F, Op::row>(below, bot, n);
        ForSamples<P, F>(n, [&](ptrdiff_t k, ptrdiff_t byte) {
            d[byte] = static_cast<u8>(Op::Out(top[k], mid[k], bot[k], centre[byte]));
        });
    }
}

template <class Op, int P, int F>
PrimitiveStatus ThreeRow(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi) {
    using T = typename Op::Work;
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * F;
    T* work = AllocWork<T>(3 * n);
    if (!work) return StatusNoMemory;
    T* top = work;
    T* mid = work + n;
    T* bot = work + 2 * n;
    RowOperator<P, F, Op::row>(RowAt(src, srcStep, -1), top, n);
    RowOperator<P, F, Op::row>(src, mid, n);
    for (std::int32_t y = 0; y < roi.height; ++y) {
        ReduceAndCombine<Op, P, F>(RowAt(src, srcStep, y + 1), top, mid, bot, RowAt(src, srcStep, y),
                                   ImageRow(dst, dstStep, y), n);
        T* freed = top;
        top = mid;
        mid = bot;
        bot = freed;
    }
    AlignedFree(work);
    return StatusOk;
}

// A ring of five slots, each the A, B and C rows of one source row; source
// row r lives in slot (r + 2) mod 5.
template <class Op, int P, int F>
PrimitiveStatus FiveRow(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi) {
    using T = typename Op::Work;
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * F;
    T* work = AllocWork<T>(15 * n);
    if (!work) return StatusNoMemory;
    const auto rowsOf = [&](std::int32_t r, int part) { return work + (3 * ((r + 2) % 5) + part) * n; };
    const auto reduce = [&](std::int32_t r) {
        const u8* s = RowAt(src, srcStep, r);
        RowOperator<P, F, Op::a>(s, rowsOf(r, 0), n);
        RowOperator<P, F, Op::b>(s, rowsOf(r, 1), n);
        RowOperator<P, F, Op::c>(s, rowsOf(r, 2), n);
    };
    for (std::int32_t r = -2; r < 2; ++r)
        reduce(r);
    for (std::int32_t y = 0; y < roi.height; ++y) {
        reduce(y + 2);
        const T* a0 = rowsOf(y - 2, 0);
        const T* b1 = rowsOf(y - 1, 1);
        const T* c2 = rowsOf(y, 2);
        const T* b3 = rowsOf(y + 1, 1);
        const T* a4 = rowsOf(y + 2, 0);
        const u8* centre = RowAt(src, srcStep, y);
        u8* d = ImageRow(dst, dstStep, y);
        ForSamples<P, F>(n, [&](ptrdiff_t k, ptrdiff_t byte) {
            const int sum = a0[k] + b1[k] + c2[k] + b3[k] + a4[k];
            d[byte] = static_cast<u8>(Op::Out(sum, centre[byte]));
        });
    }
    AlignedFree(work);
    return StatusOk;
}

// Gauss 5x5 on the flat layouts (every byte filtered), column first with
// 16-bit column values (ImageGauss5Rows.h): the same integer sums as the
// row-first five-row engine, from three short work rows that stay in the
// first-level cache instead of a ring of fifteen.
template <int P>
PrimitiveStatus Gauss5Flat(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi) {
    using T = std::uint16_t;
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * P;
    // Columns -2 .. W + 1 of the region.
    const ptrdiff_t span = n + 4 * P;
    T* work = AllocWork<T>(3 * span);
    if (!work) return StatusNoMemory;
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* rows[5];
        for (int j = 0; j < 5; ++j)
            rows[j] = RowAt(src, srcStep, y - 2 + j) - 2 * P;
        Gauss5Columns(rows, span, work, work + span, work + 2 * span);
        Gauss5Combine(work, work + span, work + 2 * span, P, n, ImageRow(dst, dstStep, y));
    }
    AlignedFree(work);
    return StatusOk;
}

template <int P, int F>
PrimitiveStatus RunKernel(Kernel kernel, int side, const u8* src, std::int32_t srcStep, u8* dst,
                          std::int32_t dstStep, ImageSize roi) {
    if (side == 5) {
        switch (kernel) {
        case Kernel::Laplace: return FiveRow<Laplace5Op, P, F>(src, srcStep, dst, dstStep, roi);
        case Kernel::Gauss:
            if constexpr (P == F) return Gauss5Flat<P>(src, srcStep, dst, dstStep, roi);
            return FiveRow<Gauss5Op, P, F>(src, srcStep, dst, dstStep, roi);
        case Kernel::Hipass: return FiveRow<Hipass5Op, P, F>(src, srcStep, dst, dstStep, roi);
        case Kernel::Lowpass: return FiveRow<Lowpass5Op, P, F>(src, srcStep, dst, dstStep, roi);
        default: return StatusBadMaskSize;
        }
    }
    switch (kernel) {
    case Kernel::PrewittHoriz: return ThreeRow<PrewittHorizOp, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::PrewittVert: return ThreeRow<PrewittVertOp, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::SobelHoriz: return ThreeRow<SobelHorizOp, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::SobelVert: return ThreeRow<SobelVertOp, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::Sharpen: return ThreeRow<SharpenOp, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::Laplace:
    case Kernel::Hipass: return ThreeRow<Laplace3Op, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::Gauss: return ThreeRow<Gauss3Op, P, F>(src, srcStep, dst, dstStep, roi);
    case Kernel::Lowpass: return ThreeRow<Lowpass3Op, P, F>(src, srcStep, dst, dstStep, roi);
    }
    return StatusBadMaskSize;
}


template <Roberts R, int P, int F>
void RobertsRows(const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep, ImageSize roi) {
    const ptrdiff_t n = static_cast<ptrdiff_t>(roi.width) * F;
    constexpr ptrdiff_t diagonal = R == Roberts::Down ? -P : P;
    for (std::int32_t y = 0; y < roi.height; ++y) {
        const u8* s = RowAt(src, srcStep, y);
        const u8* above = RowAt(src, srcStep, y - 1) + diagonal;
        u8* d = ImageRow(dst, dstStep, y);
        ForSamples<P, F>(n, [&](ptrdiff_t, ptrdiff_t byte) {
            const int v = s[byte] - above[byte];
            d[byte] = static_cast<u8>(v < 0 ? 0 : v);
        });
    }
}

} // namespace

PN_IMAGE_CLONES PrimitiveStatus FilterFixed(Kernel kernel, int side, const u8* src, std::int32_t srcStep, u8* dst,
                            std::int32_t dstStep, ImageSize roi, int pixelBytes, int filtered) {
    if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, roi); s != StatusOk) return s;
    switch (pixelBytes * 10 + filtered) {
    case 11: return RunKernel<1, 1>(kernel, side, src, srcStep, dst, dstStep, roi);
    case 33: return RunKernel<3, 3>(kernel, side, src, srcStep, dst, dstStep, roi);
    case 44: return RunKernel<4, 4>(kernel, side, src, srcStep, dst, dstStep, roi);
    default: return RunKernel<4, 3>(kernel, side, src, srcStep, dst, dstStep, roi);
    }
}

PN_IMAGE_CLONES PrimitiveStatus FilterRoberts(Roberts kind, const u8* src, std::int32_t srcStep, u8* dst, std::int32_t dstStep,
                              ImageSize roi, int pixelBytes, int filtered) {
    if (const PrimitiveStatus s = image_layout::CheckImagePair(src, srcStep, dst, dstStep, roi); s != StatusOk) return s;
    const bool down = kind == Roberts::Down;
    switch (pixelBytes) {
    case 1:
        down ? RobertsRows<Roberts::Down, 1, 1>(src, srcStep, dst, dstStep, roi)
             : RobertsRows<Roberts::Up, 1, 1>(src, srcStep, dst, dstStep, roi);
        break;
    case 3:
        down ? RobertsRows<Roberts::Down, 3, 3>(src, srcStep, dst, dstStep, roi)
             : RobertsRows<Roberts::Up, 3, 3>(src, srcStep, dst, dstStep, roi);
        break;
    default:
        down ? RobertsRows<Roberts::Down, 4, 3>(src, srcStep, dst, dstStep, roi)
             : RobertsRows<Roberts::Up, 4, 3>(src, srcStep, dst, dstStep, roi);
        break;
    }
    (void)filtered;
    return StatusOk;
}

} // namespace image_fixed
