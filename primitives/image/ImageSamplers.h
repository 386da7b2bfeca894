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
//            8u stores trunc(v + 0.5) as its low byte (the half added in
//            remap's or the warps' order, see LinearRound), 16u trunc(v),
//            float v;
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
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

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

// Store of a sampled 16u or float value: 16u trunc(v) keeping the low 16
// bits, float as is. The linear rules never leave the element's range, so
// nothing is clamped.
template <class T> T StoreLinear(double v) {
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float>(v);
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

// Where the 8u linear rule adds its rounding half: remap rounds the
// interpolated value, trunc((top + fy (bottom - top)) + 0.5); the warps add
// the half to the top value first, trunc((top + 0.5) + fy (bottom - top)).
// The two orders can truncate differently; 16u and float add nothing.
enum class LinearRound { Remap, Warp };

// The 8u linear value of the rule's top, bottom and row fraction, rounded
// in order R.
template <LinearRound R> inline double RoundedLinear8u(double top, double bottom, double fy) {
    if constexpr (R == LinearRound::Warp)
        return (top + 0.5) + fy * (bottom - top);
    else
        return (top + fy * (bottom - top)) + 0.5;
}

template <class T, Layout L, LinearRound R = LinearRound::Remap> struct LinearSampler {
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
            if constexpr (std::is_same_v<T, std::uint8_t>)
                *dst.At(c, dx) = static_cast<T>(
                    static_cast<std::int32_t>(RoundedLinear8u<R>(top, bottom, fy)));
            else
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
// The sampler of the warps (affine, perspective, bilinear): the linear one
// rounds 8u in the warp order.
template <class T, Layout L, Interp I>
using WarpSampler = std::conditional_t<I == Interp::Linear, LinearSampler<T, L, LinearRound::Warp>,
                                       Sampler<T, L, I>>;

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
