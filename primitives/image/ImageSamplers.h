// The sampling core shared by every warp and by remap: element and layout
// traits, views that hide interleaved and planar storage, the nearest,
// linear and cubic samplers, the separable cubic samplers of a 4x4
// neighbourhood, the inclusive box test and the kernel-table generator.
//
// Sampling rules, the same for every family that maps destination pixels to
// real source positions (x, y), pixel (i, j) lying at the integer point:
//   nearest  column trunc(x + 0.5), row trunc(y + 0.5);
//   linear   base ix = trunc(x + 1e-7); when ix reaches the image's last
//            column it becomes last - 1 with fraction 1.0 (rows alike);
//            8u stores trunc(v + 0.5) as its low byte, 16u trunc(v), float v;
//   cubic    base ix as for linear; the 4x4 neighbourhood starts at 0 when
//            ix <= 0, at width - 4 when ix >= width - 2, else at ix - 1; the
//            fraction handed to the sampler is x - origin - 1 as a float.
// The callers guarantee that a position passed the box test (or lies inside
// the image), so every read of these samplers stays inside the image; they
// check nothing themselves.
//
// Threads: pure functions, no state.
#pragma once

#include "primitives/dispatch/PrimitiveSupport.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace image_sampling {

// Channel layouts of the kernel families (the warp tables' layout index).
enum class Layout { C1 = 0, C3 = 1, AC4 = 2, P3 = 3, C4 = 4, P4 = 5 };

// Interpolations of the kernel tables, in column order.
enum class Interp { Nearest = 0, Linear = 1, Cubic = 2 };

template <Layout L> struct LayoutTraits {
    static constexpr bool planar = L == Layout::P3 || L == Layout::P4;
    // Channels read and written per pixel (AC4 leaves its fourth element alone).
    static constexpr int channels = L == Layout::C1                        ? 1
                                    : (L == Layout::C4 || L == Layout::P4) ? 4
                                                                           : 3;
    // Elements from one pixel to the next inside a row of one plane.
    static constexpr int stride = planar ? 1 : (L == Layout::AC4 ? 4 : channels);
};

template <class T> const T* Advance(const T* p, std::ptrdiff_t bytes) {
    return reinterpret_cast<const T*>(reinterpret_cast<const std::uint8_t*>(p) + bytes);
}
template <class T> T* Advance(T* p, std::ptrdiff_t bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<std::uint8_t*>(p) + bytes);
}

// Read access to a source image of layout L: the element of channel c at
// column x of row y is Row(c, y)[x * kStride]. Interleaved images are one
// pointer; planar images an array of plane pointers sharing the step.
template <class T, Layout L> struct SourceView {
    using Traits = LayoutTraits<L>;
    static constexpr int kStride = Traits::stride;
    static constexpr int kChannels = Traits::channels;

    const void* origin; // image origin, or the array of plane origins
    std::int32_t step;  // bytes

    const T* Row(int c, std::ptrdiff_t y) const {
        if constexpr (Traits::planar)
            return Advance(static_cast<const T* const*>(origin)[c], y * step);
        else
            return Advance(static_cast<const T*>(origin), y * step) + c;
    }
};

// Write access to a destination of layout L, row by row. The planar form
// copies the plane pointers, so the caller's array is never changed.
template <class T, Layout L> class DestRows {
public:
    using Traits = LayoutTraits<L>;
    DestRows(void* dst, std::int32_t step) : FStep(step) {
        if constexpr (Traits::planar)
            for (int c = 0; c < Traits::channels; ++c)
                FRow[c] = static_cast<T* const*>(dst)[c];
        else
            FRow[0] = static_cast<T*>(dst);
    }
    // Element of channel c of pixel x in the current row.
    T* At(int c, std::ptrdiff_t x) const {
        if constexpr (Traits::planar)
            return FRow[c] + x;
        else
            return FRow[0] + x * Traits::stride + c;
    }
    void NextRow() {
        for (int c = 0; c < (Traits::planar ? Traits::channels : 1); ++c)
            FRow[c] = Advance(FRow[c], FStep);
    }

private:
    std::array<T*, 4> FRow{};
    std::int32_t FStep;
};

// Store of a sampled double into an element: 8u trunc(v + offset) keeping
// the low byte, 16u trunc(v + offset) keeping the low 16 bits, float as is.
// The linear rules never leave the element's range, so nothing is clamped.
template <class T> T StoreLinear(double v) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return static_cast<T>(static_cast<std::int32_t>(v + 0.5));
    else
        return static_cast<T>(static_cast<std::int32_t>(v));
}

// Inclusive box test of a real position against the clipped source region;
// NaN and infinities fail it.
struct SourceBox {
    std::int32_t x0, y0, x1, y1;
    bool Contains(double x, double y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

// The image's last column and row: the linear and cubic edge rules follow
// the image, never the region.
struct ImageEdges {
    std::int32_t lastCol, lastRow;
};

template <class T, Layout L> struct NearestSampler {
    static void Sample(const SourceView<T, L>& src, const ImageEdges&, double x, double y,
                       const DestRows<T, L>& dst, std::ptrdiff_t dx) {
        const auto ix = static_cast<std::ptrdiff_t>(x + 0.5);
        const auto iy = static_cast<std::ptrdiff_t>(y + 0.5);
        for (int c = 0; c < LayoutTraits<L>::channels; ++c)
            *dst.At(c, dx) = src.Row(c, iy)[ix * SourceView<T, L>::kStride];
    }
};

// Base pixel and fraction of the linear rule along one axis.
inline void LinearAxis(double p, std::int32_t last, std::ptrdiff_t& base, double& frac) {
    base = static_cast<std::ptrdiff_t>(p + 1e-7);
    if (base >= last) {
        base = last - 1;
        frac = 1.0;
    } else {
        frac = p - static_cast<double>(base);
    }
}

template <class T, Layout L> struct LinearSampler {
    static void Sample(const SourceView<T, L>& src, const ImageEdges& edges, double x, double y,
                       const DestRows<T, L>& dst, std::ptrdiff_t dx) {
        constexpr int s = SourceView<T, L>::kStride;
        std::ptrdiff_t ix, iy;
        double fx, fy;
        LinearAxis(x, edges.lastCol, ix, fx);
        LinearAxis(y, edges.lastRow, iy, fy);
        for (int c = 0; c < LayoutTraits<L>::channels; ++c) {
            const T* r0 = src.Row(c, iy) + ix * s;
            const T* r1 = src.Row(c, iy + 1) + ix * s;
            const double a = r0[0], b = r0[s], cc = r1[0], d = r1[s];
            const double top = a + fx * (b - a);
            const double bottom = cc + fx * (d - cc);
            *dst.At(c, dx) = StoreLinear<T>(top + fy * (bottom - top));
        }
    }
};

// Cubic Lagrange weights on the nodes -1, 0, 1, 2 at t, in the power form.
inline std::array<double, 4> CubicWeights(double t) {
    const double t2 = t * t, t3 = t2 * t;
    return {-1.0 / 6 * t3 + 0.5 * t2 - 1.0 / 3 * t, 0.5 * t3 - t2 - 0.5 * t + 1.0,
            -0.5 * t3 + 0.5 * t2 + t, 1.0 / 6 * t3 - 1.0 / 6 * t};
}

// Clamp-then-round of a cubic result: 8u and 16u clamp to the element's
// range, then store trunc(v + 0.5); float is stored unclamped.
template <class T> T StoreCubic(double v) {
    if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(v);
    } else {
        constexpr double top = std::is_same_v<T, std::uint8_t> ? 255.0 : 65535.0;
        if (v > top) return static_cast<T>(top);
        if (v < 0.0) return 0;
        return static_cast<T>(static_cast<std::int32_t>(v + 0.5));
    }
}

// One channel of a 4x4 neighbourhood whose top-left sample is `base`, rows
// `rowStep` bytes apart and columns `colStride` elements apart: the
// horizontal pass first (column order), then the vertical pass (row order).
template <class T>
double CubicChannel(const T* base, std::int32_t rowStep, int colStride,
                    const std::array<double, 4>& w, const std::array<double, 4>& u) {
    double v = 0.0;
    for (int j = 0; j < 4; ++j) {
        const T* r = Advance(base, static_cast<std::ptrdiff_t>(j) * rowStep);
        double s = w[0] * static_cast<double>(r[0]);
        s += w[1] * static_cast<double>(r[colStride]);
        s += w[2] * static_cast<double>(r[2 * colStride]);
        s += w[3] * static_cast<double>(r[3 * colStride]);
        v = j == 0 ? u[0] * s : v + u[j] * s;
    }
    return v;
}

// Interleaved cubic sampler: channel c's neighbourhood starts c elements
// after topLeft, its result goes to dst[c].
template <class T>
void CubicInterpPixel(const T* topLeft, std::int32_t rowStep, std::int32_t pixelStride, T* dst,
                      std::int32_t count, float fx, float fy) {
    const auto w = CubicWeights(fx), u = CubicWeights(fy);
    for (std::int32_t c = 0; c < count; ++c)
        dst[c] = StoreCubic<T>(CubicChannel(topLeft + c, rowStep, pixelStride, w, u));
}

// Planar cubic sampler: plane c's neighbourhood starts `offset` bytes into
// source plane c, its result goes to element `index` of destination plane c.
template <class T>
void CubicInterpPixelPlanar(const T* const* srcPlanes, std::int32_t rowStep, std::ptrdiff_t offset,
                            T* const* dstPlanes, std::ptrdiff_t index, std::int32_t count, float fx,
                            float fy) {
    const auto w = CubicWeights(fx), u = CubicWeights(fy);
    for (std::int32_t c = 0; c < count; ++c)
        dstPlanes[c][index] =
            StoreCubic<T>(CubicChannel(Advance(srcPlanes[c], offset), rowStep, 1, w, u));
}

inline constexpr auto CubicInterpPixel8u = &CubicInterpPixel<std::uint8_t>;
inline constexpr auto CubicInterpPixel16u = &CubicInterpPixel<std::uint16_t>;
inline constexpr auto CubicInterpPixel32f = &CubicInterpPixel<float>;
inline constexpr auto CubicInterpPixel8uPlanar = &CubicInterpPixelPlanar<std::uint8_t>;
inline constexpr auto CubicInterpPixel16uPlanar = &CubicInterpPixelPlanar<std::uint16_t>;
inline constexpr auto CubicInterpPixel32fPlanar = &CubicInterpPixelPlanar<float>;

// Origin of the cubic neighbourhood along one axis (size = image width or
// height, at least 4) and the float fraction relative to its node 0.
inline void CubicAxis(double p, std::int32_t size, std::ptrdiff_t& origin, float& frac) {
    const auto i = static_cast<std::ptrdiff_t>(p + 1e-7);
    origin = i >= size - 2 ? size - 4 : (i <= 0 ? 0 : i - 1);
    frac = static_cast<float>(p - static_cast<double>(origin) - 1.0);
}

template <class T, Layout L> struct CubicSampler {
    static void Sample(const SourceView<T, L>& src, const ImageEdges& edges, double x, double y,
                       const DestRows<T, L>& dst, std::ptrdiff_t dx) {
        using Traits = LayoutTraits<L>;
        std::ptrdiff_t ox, oy;
        float fx, fy;
        CubicAxis(x, edges.lastCol + 1, ox, fx);
        CubicAxis(y, edges.lastRow + 1, oy, fy);
        if constexpr (Traits::planar) {
            const T* const* planes = static_cast<const T* const*>(src.origin);
            T* out[4];
            for (int c = 0; c < Traits::channels; ++c)
                out[c] = dst.At(c, 0);
            CubicInterpPixelPlanar<T>(planes, src.step,
                                      ox * static_cast<std::ptrdiff_t>(sizeof(T)) + oy * src.step,
                                      out, dx, Traits::channels, fx, fy);
        } else {
            CubicInterpPixel<T>(src.Row(0, oy) + ox * Traits::stride, src.step, Traits::stride,
                                dst.At(0, dx), Traits::channels, fx, fy);
        }
    }
};

template <class T, Layout L, Interp I> struct SamplerOf;
template <class T, Layout L> struct SamplerOf<T, L, Interp::Nearest> {
    using type = NearestSampler<T, L>;
};
template <class T, Layout L> struct SamplerOf<T, L, Interp::Linear> {
    using type = LinearSampler<T, L>;
};
template <class T, Layout L> struct SamplerOf<T, L, Interp::Cubic> {
    using type = CubicSampler<T, L>;
};
template <class T, Layout L, Interp I> using Sampler = typename SamplerOf<T, L, I>::type;

// Linear sampling of a whole row of positions on an 8-bit interleaved image
// (C1, C3, AC4, C4), for callers that hold the positions of a row: pixel j
// of dstRow (elements dstRow[j * stride + c]) gets the linear sample at
// (xs[j], ys[j]) when that position passes `box`, and keeps its value
// otherwise. The bytes are those of LinearSampler, position by position.
// The work runs in blocks: the box test, bases and fractions of four
// positions at a time, then the arithmetic on vectors of four doubles (four
// pixels for C1, the channels of one pixel otherwise), with no branch per
// position for the edge rule. P is float or double; the image is at least
// 2x2 and `box` lies inside it, so every read stays inside the image.
template <Layout L, class P>
void LinearRow8u(const SourceView<std::uint8_t, L>& src, const ImageEdges& edges,
                 const SourceBox& box, const P* xs, const P* ys, std::int32_t count,
                 std::uint8_t* dstRow);

namespace linear_row {

using V4d = double __attribute__((vector_size(32)));
using V4l = std::int64_t __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));

// Positions handled per block; a multiple of the four lanes.
inline constexpr int kBlock = 64;

// The vectors go by reference: passing 32-byte vectors by value changes the
// calling convention between the baseline and the AVX2 builds.
inline void Splat(V4d& v, double s) {
    v = V4d{s, s, s, s};
}
inline void Select(V4d& out, const V4l& mask, const V4d& yes, const V4d& no) {
    out = (V4d)((mask & (V4l)yes) | (~mask & (V4l)no));
}
template <class P> void Load4(V4d& v, const P* p) {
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
// defined. base = trunc(p + 1e-7), on the last pixel last - 1 with 1.0.
inline void Axis(const V4d& p, const V4l& inside, double low, std::int32_t last, std::int32_t* base,
                 double* frac) {
    V4d q, lowV, nudge, one, f;
    Splat(lowV, low);
    Splat(nudge, 1e-7);
    Splat(one, 1.0);
    Select(q, inside, p, lowV);
    V4i b = __builtin_convertvector(q + nudge, V4i);
    const V4i lastV = {last, last, last, last};
    const V4i edge = (V4i)(b >= lastV);
    b = (edge & (lastV - V4i{1, 1, 1, 1})) | (~edge & b);
    Select(f, __builtin_convertvector(edge, V4l), one, q - __builtin_convertvector(b, V4d));
    __builtin_memcpy(base, &b, sizeof b);
    __builtin_memcpy(frac, &f, sizeof f);
}

// The rule on four samples of each corner: trunc(top + fy (bottom - top)
// + 0.5) with top = a + fx (b - a), bottom = c + fx (d - c).
inline void Blend(const V4i& a, const V4i& b, const V4i& c, const V4i& d, const V4d& fx,
                  const V4d& fy, V4i& out) {
    const V4d da = __builtin_convertvector(a, V4d), db = __builtin_convertvector(b, V4d);
    const V4d dc = __builtin_convertvector(c, V4d), dd = __builtin_convertvector(d, V4d);
    const V4d top = da + fx * (db - da);
    const V4d bottom = dc + fx * (dd - dc);
    V4d half;
    Splat(half, 0.5);
    out = __builtin_convertvector(top + fy * (bottom - top) + half, V4i);
}

// The four bytes of a little-endian word as four integers.
inline void Widen(V4i& out, std::uint32_t word) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i w = _mm_cvtsi32_si128(static_cast<int>(word));
    out = (V4i)_mm_unpacklo_epi16(_mm_unpacklo_epi8(w, zero), zero);
#else
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::int32_t>((word >> (8 * i)) & 255);
#endif
}

// Four halfwords (pairs of bytes) as four integers.
inline void WidenPairs(V4i& out, const std::uint16_t* pairs) {
#if defined(__SSE2__)
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs));
    out = (V4i)_mm_unpacklo_epi16(w, _mm_setzero_si128());
#else
    for (int i = 0; i < 4; ++i)
        out[i] = pairs[i];
#endif
}

// Four results (each within 0 .. 255) as the bytes of a little-endian word.
inline std::uint32_t Narrow(const V4i& v) {
#if defined(__SSE2__)
    const __m128i w = _mm_packs_epi32((__m128i)v, (__m128i)v);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
#else
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(v[i] & 255) << (8 * i);
    return word;
#endif
}

} // namespace linear_row

template <Layout L, class P>
void LinearRow8u(const SourceView<std::uint8_t, L>& src, const ImageEdges& edges,
                 const SourceBox& box, const P* xs, const P* ys, std::int32_t count,
                 std::uint8_t* dstRow) {
    using namespace linear_row;
    static_assert(!LayoutTraits<L>::planar, "interleaved layouts only");
    static_assert(std::endian::native == std::endian::little, "pixels are read as words");
    constexpr int C = LayoutTraits<L>::channels, S = LayoutTraits<L>::stride;
    const std::ptrdiff_t step = src.step;
    alignas(32) double fx[kBlock], fy[kBlock];
    alignas(32) std::int64_t inside[kBlock];
    alignas(16) std::int32_t ix[kBlock], iy[kBlock];
    alignas(16) std::uint16_t top[kBlock], bottom[kBlock];
    alignas(16) std::uint8_t result[kBlock];
    V4d x0, x1, y0, y1;
    Splat(x0, box.x0);
    Splat(x1, box.x1);
    Splat(y0, box.y0);
    Splat(y1, box.y1);
    for (std::int32_t j0 = 0; j0 < count; j0 += kBlock) {
        const int n = static_cast<int>(std::min<std::int32_t>(kBlock, count - j0));
        V4l all = {-1, -1, -1, -1};
        for (int k = 0; k < n; k += 4) {
            V4d x, y;
            if (n - k >= 4) {
                Load4(x, xs + j0 + k);
                Load4(y, ys + j0 + k);
            } else {
                // Lanes past the row take the box corner: valid reads, never stored.
                Splat(x, box.x0);
                Splat(y, box.y0);
                for (int t = 0; t < n - k; ++t) {
                    x[t] = static_cast<double>(xs[j0 + k + t]);
                    y[t] = static_cast<double>(ys[j0 + k + t]);
                }
            }
            const V4l in = (V4l)(x >= x0) & (V4l)(x <= x1) & (V4l)(y >= y0) & (V4l)(y <= y1);
            all &= in;
            __builtin_memcpy(inside + k, &in, sizeof in);
            Axis(x, in, box.x0, edges.lastCol, ix + k, fx + k);
            Axis(y, in, box.y0, edges.lastRow, iy + k, fy + k);
        }
        const bool every = (all[0] & all[1] & all[2] & all[3]) != 0;
        std::uint8_t* out = dstRow + static_cast<std::ptrdiff_t>(j0) * S;
        if constexpr (C == 1) {
            for (int k = 0; k < n; k += 4)
                for (int t = k; t < k + 4; ++t) {
                    const std::uint8_t* p = src.Row(0, iy[t]) + ix[t];
                    __builtin_memcpy(top + t, p, 2);
                    __builtin_memcpy(bottom + t, p + step, 2);
                }
            const V4i low = {255, 255, 255, 255}, shift = {8, 8, 8, 8};
            for (int k = 0; k < n; k += 4) {
                V4i t, b, r;
                WidenPairs(t, top + k);
                WidenPairs(b, bottom + k);
                V4d f, g;
                __builtin_memcpy(&f, fx + k, sizeof f);
                __builtin_memcpy(&g, fy + k, sizeof g);
                Blend(t & low, t >> shift, b & low, b >> shift, f, g, r);
                const std::uint32_t word = Narrow(r);
                __builtin_memcpy(result + k, &word, sizeof word);
            }
            if (every) {
                __builtin_memcpy(out, result, static_cast<std::size_t>(n));
            } else {
                for (int k = 0; k < n; ++k)
                    if (inside[k]) out[k] = result[k];
            }
        } else {
            for (int k = 0; k < n; ++k) {
                if (!every && !inside[k]) continue;
                const std::uint8_t* p = src.Row(0, iy[k]) + ix[k] * S;
                // Little-endian words: the channels read at the pixel and, for
                // three-channel pixels, the right neighbour read one byte
                // early (so no read passes its last element), then shifted.
                std::uint32_t wa, wb, wc, wd;
                __builtin_memcpy(&wa, p, 4);
                __builtin_memcpy(&wc, p + step, 4);
                if constexpr (S == 3) {
                    __builtin_memcpy(&wb, p + 2, 4);
                    __builtin_memcpy(&wd, p + step + 2, 4);
                    wb >>= 8;
                    wd >>= 8;
                } else {
                    __builtin_memcpy(&wb, p + S, 4);
                    __builtin_memcpy(&wd, p + step + S, 4);
                }
                V4i a, b, c, d, r;
                Widen(a, wa);
                Widen(b, wb);
                Widen(c, wc);
                Widen(d, wd);
                V4d f, g;
                Splat(f, fx[k]);
                Splat(g, fy[k]);
                Blend(a, b, c, d, f, g, r);
                const std::uint32_t word = Narrow(r);
                __builtin_memcpy(out + static_cast<std::ptrdiff_t>(k) * S, &word, C);
            }
        }
    }
}

// A kernel table of N members generated from its index rule: member i is
// Make::template Member<i>(), the kernel its decoded index names. The table
// is built from the index sequence 0 .. N - 1, so it has exactly N members,
// each instantiated; DistinctMembers checks at compile time that the index
// rule names N different members, so none of the family is left out.
template <class Fn, std::size_t N, class Make, std::size_t... I>
constexpr std::array<Fn, N> MakeTableImpl(std::index_sequence<I...>) {
    return {Make::template Member<I>()...};
}
template <class Fn, std::size_t N, class Make> constexpr std::array<Fn, N> MakeKernelTable() {
    return MakeTableImpl<Fn, N, Make>(std::make_index_sequence<N>{});
}
template <std::size_t N, class Decode> constexpr bool DistinctMembers(Decode decode) {
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (decode(i) == decode(j)) return false;
    return true;
}

} // namespace image_sampling
