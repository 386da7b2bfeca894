// The resize kernel family: nearest copies; linear, cubic and Lanczos run
// one separable engine whose row window holds the horizontally filtered
// source rows of the current destination row (2, 4 or 6 of them).
#include "primitives/image/resize/ImageResize.h"
#include "primitives/image/resize/ImageResizeCubic8u.h"
#include "primitives/image/resize/ImageResizeLinear8u.h"
#include "primitives/image/ImageSamplers.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace image_resize {
namespace {

using image_sampling::MakeKernelTable;

template <class T> const T* SourceRow(const ResizeKernelArgs& a, std::ptrdiff_t row) {
    return static_cast<const T*>(a.src) + row * a.srcStep;
}
template <class T> T* DestRow(const ResizeKernelArgs& a, std::int32_t i) {
    return static_cast<T*>(a.dst) + static_cast<std::ptrdiff_t>(i) * a.dstStep;
}

// Nearest: destination pixel k of row i takes the source pixel at
// (colIndex[k], rowIndex[i]); Values elements per pixel, the pixel stride
// apart in both images (4 for the C4 rows, 1 for C1).
template <class T, int Values> PN_IMAGE_CLONES void NearestKernel(const ResizeKernelArgs& a) {
    const std::ptrdiff_t s = Values == 1 ? 1 : (Values == 4 ? 4 : a.pixelStride);
    for (std::int32_t i = 0; i < a.h; ++i) {
        const T* in = SourceRow<T>(a, a.rowIndex[i]);
        T* out = DestRow<T>(a, i);
        for (std::int32_t k = 0; k < a.w; ++k) {
            const T* p = in + a.colIndex[k] * s;
            for (int c = 0; c < Values; ++c)
                out[k * s + c] = p[c];
        }
    }
}

// Sliding window over filtered source rows first + 0 .. first + Rows - 1 of
// the current destination row. Rows shared with the previous destination row
// stay in their buffers; only the new ones are filtered, bottom-up. The
// output depends only on which rows the window holds, so any advance
// (including six or more rows at once) gives the same result.
template <class Pass> void RunSeparable(const ResizeKernelArgs& a, Pass& pass) {
    using Buf = typename Pass::Buf;
    constexpr int N = Pass::kRows;
    Buf* window[N];
    for (int k = 0; k < N; ++k)
        window[k] = static_cast<Buf*>(a.buffers[static_cast<std::size_t>(k)]);
    std::int64_t start = 0;
    bool primed = false;
    for (std::int32_t i = 0; i < a.h; ++i) {
        const std::int64_t s = static_cast<std::int64_t>(a.rowIndex[i]) + Pass::kFirst;
        const std::int64_t d = s - start;
        int fresh = N;
        if (primed && d >= 0 && d < N) {
            std::rotate(window, window + d, window + N);
            fresh = static_cast<int>(d);
        }
        for (int k = N - 1; k >= N - fresh; --k)
            pass.Horizontal(s + k, window[k]);
        start = s;
        primed = true;
        pass.Vertical(window, i);
    }
}

// Value positions of the vertical pass: `values` contiguous elements, or
// (three of four) three values per pixel read from buffer 3p + c and written
// to destination 4p + c.
template <bool Gap, class F> void ForValues(std::int32_t w, int c, F f) {
    if constexpr (Gap) {
        for (std::int32_t p = 0; p < w; ++p)
            for (int ch = 0; ch < 3; ++ch)
                f(3 * static_cast<std::ptrdiff_t>(p) + ch, 4 * static_cast<std::ptrdiff_t>(p) + ch);
    } else {
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(w) * c;
        for (std::ptrdiff_t p = 0; p < n; ++p)
            f(p, p);
    }
}

// Shape of a pass: C values per pixel in the buffer; the source neighbour
// step (1, the pixel stride for three channels, 4); Gap for three of four.
template <class T, int C, bool Gap> struct PassBase {
    explicit PassBase(const ResizeKernelArgs& args)
        : a(args), ns(NeighbourStep(C, args.pixelStride)) {}
    const ResizeKernelArgs& a;
    std::ptrdiff_t ns;
};

template <class T> struct LinearTraits {
    static constexpr bool fixed = !std::is_same_v<T, float>;
    using Buf = std::conditional_t<fixed, std::uint16_t, float>;
};

template <class T, int C, bool Gap> struct LinearPass : PassBase<T, C, Gap> {
    using PassBase<T, C, Gap>::PassBase;
    using Buf = typename LinearTraits<T>::Buf;
    static constexpr int kRows = 2, kFirst = 0;

    void Horizontal(std::int64_t row, Buf* buf) const {
        const T* in = SourceRow<T>(this->a, row);
        const std::ptrdiff_t ns = this->ns;
        if constexpr (std::is_same_v<T, std::uint8_t>) {
            // 8.6 fixed point: sample pairs weighed as a run.
            const auto* cw = static_cast<const std::uint16_t*>(this->a.colWeights);
#if PN_IMAGE_AVX2
            if (this->a.pairBase && image_vectors::RunAvx2())
                return LinearPairsShuffled8uAvx2(in, {this->a.pairBase, this->a.pairMask},
                                                 this->a.colIndex, ns, C, this->a.w, cw, buf);
#endif
            LinearPairsGathered8u<C>(in, this->a.colIndex, ns, this->a.w, cw, buf);
        } else if constexpr (LinearTraits<T>::fixed) {
            // 16u: the sample, rounded.
            constexpr int shift = 14;
            constexpr std::int32_t half = 1 << (shift - 1);
            const auto* cw = static_cast<const std::uint16_t*>(this->a.colWeights);
            for (std::int32_t k = 0; k < this->a.w; ++k) {
                const T* p = in + this->a.colIndex[k] * ns;
                const std::int32_t wl = cw[2 * k * C], wr = cw[2 * k * C + 1];
                for (int c = 0; c < C; ++c)
                    buf[k * C + c] =
                        static_cast<std::uint16_t>((p[c] * wl + p[ns + c] * wr + half) >> shift);
            }
        } else {
            const auto* cf = static_cast<const float*>(this->a.colWeights);
            for (std::int32_t k = 0; k < this->a.w; ++k) {
                const T* p = in + this->a.colIndex[k] * ns;
                const float f = cf[k];
                for (int c = 0; c < C; ++c)
                    buf[k * C + c] = p[c] + (p[ns + c] - p[c]) * f;
            }
        }
    }
    void Vertical(Buf* const* rows, std::int32_t i) const {
        T* out = DestRow<T>(this->a, i);
        const Buf* up = rows[0];
        const Buf* lo = rows[1];
        if constexpr (std::is_same_v<T, std::uint8_t> && !Gap) {
            LinearRows8u(up, lo, static_cast<const std::uint16_t*>(this->a.rowWeights)[i], out,
                         static_cast<std::ptrdiff_t>(this->a.w) * C);
        } else if constexpr (LinearTraits<T>::fixed) {
            const std::int32_t wy = static_cast<const std::uint16_t*>(this->a.rowWeights)[i];
            const std::int32_t wu = 16384 - wy;
            constexpr bool is8u = std::is_same_v<T, std::uint8_t>;
            constexpr int shift = is8u ? 20 : 14;
            constexpr std::int32_t half = is8u ? 524288 : 8192;
            ForValues<Gap>(this->a.w, C, [&](std::ptrdiff_t b, std::ptrdiff_t o) {
                out[o] = static_cast<T>((up[b] * wu + lo[b] * wy + half) >> shift);
            });
        } else {
            const float f = static_cast<const float*>(this->a.rowWeights)[i];
            ForValues<Gap>(this->a.w, C, [&](std::ptrdiff_t b, std::ptrdiff_t o) {
                out[o] = f * lo[b] + (1.0f - f) * up[b];
            });
        }
    }
};

template <class T, int C, bool Gap> struct CubicPass : PassBase<T, C, Gap> {
    using PassBase<T, C, Gap>::PassBase;
    using Buf = float;
    static constexpr int kRows = 4, kFirst = -1;
    // Columns per step of the horizontal pass when the driver gave no
    // coefficient table and they are computed for each row.
    static constexpr std::int32_t kChunk = 256;

    void Horizontal(std::int64_t row, Buf* buf) const {
        const ResizeKernelArgs& a = this->a;
        const T* in = SourceRow<T>(a, row);
        const std::ptrdiff_t ns = this->ns;
        const auto* t = static_cast<const float*>(a.colWeights);
        double local[3][kChunk];
        for (std::int32_t k0 = 0; k0 < a.w; k0 += kChunk) {
            const std::int32_t n = std::min(kChunk, a.w - k0);
            CubicColumns cols{local[0], local[1], local[2]};
            if (a.cubicColumns)
                cols = CubicColumns{a.cubicColumns, a.cubicColumns + a.w, a.cubicColumns + 2 * a.w}
                           .From(k0);
            else
                FillCubicColumns(t + k0, n, local[0], local[1], local[2]);
            Buf* out = buf + static_cast<std::ptrdiff_t>(k0) * C;
            if constexpr (std::is_same_v<T, std::uint8_t>) {
                CubicColumns8u(in, a.colIndex + k0, ns, C, cols, n, out);
            } else {
                for (std::int32_t k = 0; k < n; ++k) {
                    const T* p = in + a.colIndex[k0 + k] * ns;
                    const NewtonCoefficients c = cols.At(k);
                    for (int ch = 0; ch < C; ++ch)
                        out[k * C + ch] = static_cast<float>(
                            c.Value(p[ch - ns], p[ch], p[ch + ns], p[ch + 2 * ns]));
                }
            }
        }
    }
    void Vertical(Buf* const* rows, std::int32_t i) const {
        T* out = DestRow<T>(this->a, i);
        NewtonCoefficients n =
            NewtonCoefficients::At(static_cast<const float*>(this->a.rowWeights)[i]);
        n.c3 = static_cast<float>(n.c3);
        if constexpr (std::is_same_v<T, float> && Gap) {
            n.c1 = static_cast<float>(n.c1);
            n.c2 = static_cast<float>(n.c2);
        }
        if constexpr (std::is_same_v<T, std::uint8_t> && !Gap) {
            CubicRows8u(rows, n, out, static_cast<std::ptrdiff_t>(this->a.w) * C);
        } else {
            ForValues<Gap>(this->a.w, C, [&](std::ptrdiff_t b, std::ptrdiff_t o) {
                out[o] = StoreResized<T>(n.Value(rows[0][b], rows[1][b], rows[2][b], rows[3][b]));
            });
        }
    }
};

template <class T, int C, bool Gap, bool Clamp> struct LanczosPass : PassBase<T, C, Gap> {
    using PassBase<T, C, Gap>::PassBase;
    using Buf = float;
    static constexpr int kRows = 6, kFirst = -2;

    static std::int64_t ClampTo(std::int64_t v, std::int32_t before, std::int32_t left) {
        if constexpr (Clamp)
            return std::clamp<std::int64_t>(v, -static_cast<std::int64_t>(before), left - 1);
        return v;
    }
    void Horizontal(std::int64_t row, Buf* buf) const {
        const ResizeKernelArgs& a = this->a;
        const T* in = SourceRow<T>(a, ClampTo(row, a.regionY, a.srcHeightLeft));
        const std::ptrdiff_t ns = this->ns;
        const auto* cw = static_cast<const float*>(a.colWeights);
        for (std::int32_t k = 0; k < a.w; ++k) {
            const float* wk = cw + 6 * static_cast<std::ptrdiff_t>(k);
            std::ptrdiff_t x[6];
            for (int t = 0; t < 6; ++t)
                x[t] = static_cast<std::ptrdiff_t>(
                           ClampTo(static_cast<std::int64_t>(a.colIndex[k]) + t - 2, a.regionX,
                                   a.srcWidthLeft)) *
                       ns;
            for (int c = 0; c < C; ++c) {
                double v = 0.0;
                for (int t = 0; t < 6; ++t)
                    v += static_cast<double>(wk[t]) * static_cast<double>(in[x[t] + c]);
                buf[k * C + c] = static_cast<float>(v);
            }
        }
    }
    void Vertical(Buf* const* rows, std::int32_t i) const {
        T* out = DestRow<T>(this->a, i);
        const float* rw =
            static_cast<const float*>(this->a.rowWeights) + 6 * static_cast<std::ptrdiff_t>(i);
        ForValues<Gap>(this->a.w, C, [&](std::ptrdiff_t b, std::ptrdiff_t o) {
            double v = 0.0;
            for (int t = 0; t < 6; ++t)
                v += static_cast<double>(rw[t]) * static_cast<double>(rows[t][b]);
            out[o] = StoreResized<T>(v);
        });
    }
};

template <template <class, int, bool> class Pass, class T, int C, bool Gap>
void RunPass(const ResizeKernelArgs& a) {
    Pass<T, C, Gap> pass(a);
    RunSeparable(a, pass);
}

// One-channel members run the C1 pass; three-or-four members pick the shape
// from the channel count and the pixel stride.
template <template <class, int, bool> class Pass, class T, ResizeShape S>
void SeparableKernel(const ResizeKernelArgs& a) {
    if constexpr (S == ResizeShape::C1) {
        RunPass<Pass, T, 1, false>(a);
    } else {
        const bool gap = a.pixelStride != a.channels;
        if (a.channels == 3)
            gap ? RunPass<Pass, T, 3, true>(a) : RunPass<Pass, T, 3, false>(a);
        else
            gap ? RunPass<Pass, T, 4, true>(a) : RunPass<Pass, T, 4, false>(a);
    }
}

// The same built for AVX2 as well: the cubic and Lanczos passes gain from
// it. The linear passes and the 8-bit cubic pass are built baseline only
// (the AVX2 build of the linear gathers ran slower); their 8-bit steps pick
// their own AVX2 bodies at run time (ImageResizeLinear8u.h,
// ImageResizeCubic8u.h).
template <template <class, int, bool> class Pass, class T, ResizeShape S>
PN_IMAGE_CLONES void SeparableKernelClones(const ResizeKernelArgs& a) {
    SeparableKernel<Pass, T, S>(a);
}

template <class T, int C, bool Gap> using LanczosClamped = LanczosPass<T, C, Gap, true>;
template <class T, int C, bool Gap> using LanczosInterior = LanczosPass<T, C, Gap, false>;

template <ElementKind E> struct ElementOf;
template <> struct ElementOf<Elem8u> { using type = std::uint8_t; };
template <> struct ElementOf<Elem16u> { using type = std::uint16_t; };
template <> struct ElementOf<Elem32f> { using type = float; };

struct MakeResizeMember {
    template <std::size_t N> static constexpr ResizeKernel Member() {
        constexpr ResizeMember m = DecodeResizeMember(N);
        using T = typename ElementOf<m.elem>::type;
        if constexpr (m.interp == ResizeInterp::Nearest)
            return &NearestKernel < T,
                   m.shape == ResizeShape::C1 ? 1 : (m.shape == ResizeShape::C4 ? 4 : 3) > ;
        else if constexpr (m.interp == ResizeInterp::Linear)
            return &SeparableKernel<LinearPass, T, m.shape>;
        else if constexpr (m.interp == ResizeInterp::Cubic && m.elem == Elem8u)
            return &SeparableKernel<CubicPass, T, m.shape>;
        else if constexpr (m.interp == ResizeInterp::Cubic)
            return &SeparableKernelClones<CubicPass, T, m.shape>;
        else if constexpr (m.clampEdges)
            return &SeparableKernelClones<LanczosClamped, T, m.shape>;
        else
            return &SeparableKernelClones<LanczosInterior, T, m.shape>;
    }
};

static_assert(image_sampling::DistinctMembers<kResizeKernelCount>(DecodeResizeMember),
              "two table rows name the same member");

constexpr std::array<ResizeKernel, kResizeKernelCount> kTable =
    MakeKernelTable<ResizeKernel, kResizeKernelCount, MakeResizeMember>();

} // namespace

const std::array<ResizeKernel, kResizeKernelCount>& ResizeKernelTable() {
    return kTable;
}

const std::array<float, 301>& Lanczos3WindowTable() {
    static const std::array<float, 301> table = [] {
        std::array<float, 301> t{};
        const double pi = 3.14159265358979323846;
        const auto sinc = [pi](double x) { return x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x); };
        for (int i = 0; i < 301; ++i) {
            const double x = i / 100.0;
            // L vanishes at the whole arguments; the sines there only round to zero.
            t[static_cast<std::size_t>(i)] =
                i % 100 == 0 && i > 0 ? 0.0f : static_cast<float>(sinc(x) * sinc(x / 3.0));
        }
        return t;
    }();
    return table;
}

void LanczosWeights(const float* fractions, std::int32_t count, float* weights) {
    const std::array<float, 301>& table = Lanczos3WindowTable();
    for (std::int32_t i = 0; i < count; ++i) {
        double t = -2.0f - static_cast<double>(fractions[i]);
        double sum = 0.0;
        float* out = weights + 6 * static_cast<std::ptrdiff_t>(i);
        for (int k = 0; k < 6; ++k) {
            double v = 0.0;
            if (t > -3.0 && t < 3.0) {
                const double m = std::fabs(t) * 100.0;
                const auto n = static_cast<std::size_t>(m);
                v = table[n] +
                    (m - static_cast<double>(n)) * (static_cast<double>(table[n + 1]) - table[n]);
            }
            out[k] = static_cast<float>(v);
            sum += v;
            t += 1.0f;
        }
        for (int k = 0; k < 6; ++k)
            out[k] = static_cast<float>(out[k] / sum);
    }
}

} // namespace image_resize
