#include "primitives/image/resize/ImageSuperSample.h"
#include "primitives/image/ImageEntry.h"
#include "primitives/image/ImageSamplers.h"
#include "primitives/image/ImageWorkMemory.h"
#include "primitives/image/resize/ImageResizeRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace image_supersample {
namespace {

using image_sampling::Advance;
using image_work::WorkBlock;

// The walk of fractional windows along one axis (ratio r, whole part f):
// window 0 takes pixels 0 .. f - 1 and the shared pixel f with weight r - f;
// each later window takes the rest a = 1 - s of the shared pixel (when above
// 1e-7), n = floor(r - a + 1e-7) whole pixels, and the next pixel with
// weight s' = r - a - n (when above 1e-7), which becomes the shared pixel.
struct WindowWalk {
    double r;
    std::int64_t f;
    std::int64_t shared = 0;
    double s = 0.0;

    template <class Add> void Window(std::int64_t index, Add add) {
        if (index == 0) {
            for (std::int64_t p = 0; p < f; ++p)
                add(p, 1.0);
            shared = f;
            s = r - static_cast<double>(f);
            add(shared, s);
            return;
        }
        const double a = 1.0 - s;
        const auto n = static_cast<std::int64_t>(std::floor(r - a + 1e-7));
        const double next = r - a - static_cast<double>(n);
        if (a > 1e-7) add(shared, a);
        for (std::int64_t p = 1; p <= n; ++p)
            add(shared + p, 1.0);
        shared += n + 1;
        if (next > 1e-7) add(shared, next);
        s = next;
    }
};

template <class T> constexpr bool kInteger = !std::is_same_v<T, float>;
template <class T> using Sum = std::conditional_t<kInteger<T>, std::uint64_t, float>;

// Channels handled and entries per pixel of a shape (0 C1, 1 C3, 2 C4).
template <int Shape> constexpr int kChannels = Shape == 0 ? 1 : (Shape == 1 ? 3 : 4);
template <int Shape> std::int32_t PixelEntries(std::int32_t pixelStride) {
    return Shape == 0 ? 1 : (Shape == 1 ? pixelStride : 4);
}

// Adds `rows` source rows into the sums, entries of type S: Sum<T> for the
// table's members, 32-bit for integer windows whose sums stay below 2^32.
template <class T, int Shape, class S = Sum<T>>
PN_IMAGE_CLONES void RowSum(const void* firstRow, std::int32_t srcStep, std::int32_t width,
                            std::int32_t rows, void* sums, std::int32_t pixelStride) {
    const std::int32_t e = PixelEntries<Shape>(pixelStride);
    auto* out = static_cast<S*>(sums);
    for (std::int32_t r = 0; r < rows; ++r) {
        const T* in =
            Advance(static_cast<const T*>(firstRow), static_cast<std::ptrdiff_t>(r) * srcStep);
        if (e == kChannels<Shape>) {
            // Pixels without a gap: one run of entries, a loop that vectorises.
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(width) * e;
            for (std::ptrdiff_t i = 0; i < n; ++i)
                out[i] = static_cast<S>(out[i] + static_cast<S>(in[i]));
            continue;
        }
        for (std::int32_t x = 0; x < width; ++x)
            for (int c = 0; c < kChannels<Shape>; ++c) {
                const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(x) * e + c;
                out[i] = static_cast<S>(out[i] + static_cast<S>(in[i]));
            }
    }
}

// Output of a window sum: 8u and 16u keep the low bits of trunc(v + 0.5).
template <class T> T StoreMean(double v) {
    if constexpr (kInteger<T>)
        return static_cast<T>(static_cast<std::int64_t>(v + 0.5));
    else
        return static_cast<float>(v);
}

template <class T, int Shape, class Entry> void RunKernel(const SuperKernelArgs& a, Entry* work) {
    constexpr int C = kChannels<Shape>;
    const std::int32_t e = PixelEntries<Shape>(a.pixelStride);
    const std::int64_t used = a.srcWidthUsed;
    const std::int64_t fx = static_cast<std::int64_t>(a.rx), fy = static_cast<std::int64_t>(a.ry);
    const bool xWhole = a.ratioCase == 0 || a.ratioCase == 1;
    const bool yWhole = a.ratioCase == 0 || a.ratioCase == 2;
    const std::int32_t entries = static_cast<std::int32_t>(used) * e;
    WindowWalk rows{a.ry, fy};

    // Adds source row `row` (inside the region) with `weight` into the floats.
    const auto addRow = [&](std::int64_t row, double weight) {
        if (row >= a.srcHeight) return;
        const T* in =
            Advance(static_cast<const T*>(a.src), static_cast<std::ptrdiff_t>(row) * a.srcStep);
        for (std::int64_t x = 0; x < used; ++x)
            for (int c = 0; c < C; ++c) {
                const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(x * e + c);
                work[i] = static_cast<Entry>(static_cast<double>(work[i]) +
                                             static_cast<double>(in[i]) * weight);
            }
    };

    for (std::int32_t k = 0; k < a.h; ++k) {
        ZeroElements(work, entries);
        if (yWhole) {
            const std::int64_t first = k * fy;
            const std::int64_t count = std::min<std::int64_t>(fy, a.srcHeight - first);
            if (a.ratioCase == 0) {
                if (count > 0)
                    RowSum<T, Shape, Entry>(Advance(static_cast<const T*>(a.src),
                                                    static_cast<std::ptrdiff_t>(first) * a.srcStep),
                                            a.srcStep, static_cast<std::int32_t>(used),
                                            static_cast<std::int32_t>(count), work, a.pixelStride);
            } else {
                for (std::int64_t r = 0; r < count; ++r)
                    addRow(first + r, 1.0);
            }
        } else {
            rows.Window(k, addRow);
        }

        // Horizontal sums in place: window j reads entries at or after j x e,
        // so its sums replace entries j x e + c (float sums rounded to float).
        WindowWalk cols{a.rx, fx};
        std::int32_t j0 = 0;
        if constexpr (std::is_integral_v<Entry>) {
            if (xWhole) {
                // Windows wholly inside the used columns: plain sums of fx
                // pixels each, in registers, with no bound tested per column.
                const auto full = static_cast<std::int32_t>(std::min<std::int64_t>(a.w, used / fx));
                const std::ptrdiff_t windowEntries = static_cast<std::ptrdiff_t>(fx) * e;
                for (; j0 < full; ++j0) {
                    const Entry* in = work + j0 * windowEntries;
                    Entry whole[C] = {};
                    for (std::int64_t q = 0; q < fx; ++q)
                        for (int c = 0; c < C; ++c)
                            whole[c] += in[q * e + c];
                    for (int c = 0; c < C; ++c)
                        work[static_cast<std::ptrdiff_t>(j0) * e + c] = whole[c];
                }
            }
        }
        for (std::int32_t j = j0; j < a.w; ++j) {
            double sums[4] = {0, 0, 0, 0};
            std::uint64_t whole[4] = {0, 0, 0, 0};
            const auto addColumn = [&](std::int64_t col, double weight) {
                if (col >= used) return;
                for (int c = 0; c < C; ++c)
                    sums[c] += static_cast<double>(work[col * e + c]) * weight;
            };
            if (xWhole) {
                const std::int64_t last = std::min<std::int64_t>((j + 1) * fx, used);
                for (std::int64_t col = j * fx; col < last; ++col)
                    for (int c = 0; c < C; ++c) {
                        if constexpr (std::is_integral_v<Entry>)
                            whole[c] += work[col * e + c];
                        else
                            sums[c] += static_cast<double>(work[col * e + c]);
                    }
            } else {
                cols.Window(j, addColumn);
            }
            for (int c = 0; c < C; ++c) {
                if constexpr (std::is_integral_v<Entry>)
                    work[j * e + c] = whole[c];
                else
                    work[j * e + c] = static_cast<float>(sums[c]);
            }
        }

        // Scale and store in a pass of its own that reads the sums back from
        // the work row. Rounding a sum to float and widening it again in one
        // expression is not safe here: GCC 12 at -O3 vectorises that pair of
        // conversions and then folds it away, so the float rounding is lost
        // in some channels and not in others.
        T* out = Advance(static_cast<T*>(a.dst), static_cast<std::ptrdiff_t>(k) * a.dstStep);
        const std::ptrdiff_t outStride = Shape == 0 ? 1 : (Shape == 1 ? a.pixelStride : 4);
        for (std::int32_t j = 0; j < a.w; ++j)
            for (int c = 0; c < C; ++c)
                out[j * outStride + c] =
                    StoreMean<T>(static_cast<double>(work[j * e + c]) * a.scale);
    }
}

// Runs the kernel on a work row of `entries` entries of type Entry.
template <class T, int Shape, class Entry>
PrimitiveStatus RunWithWork(const SuperKernelArgs& a, std::int64_t entries) {
    WorkBlock<Entry> work(entries);
    if (!work) return StatusNoMemory;
    RunKernel<T, Shape>(a, work.get());
    return StatusOk;
}

template <class T, int Shape> PN_IMAGE_CLONES PrimitiveStatus Kernel(const SuperKernelArgs& a) {
    const std::int64_t entries =
        static_cast<std::int64_t>(a.srcWidthUsed) * PixelEntries<Shape>(a.pixelStride);
    if constexpr (kInteger<T>) {
        if (a.ratioCase == 0) {
            // When every window sum fits 32 bits, entries of half the size
            // halve the traffic of the work row the row and window sums walk.
            if (a.rx * a.ry * static_cast<double>(std::numeric_limits<T>::max()) < 4294967296.0)
                return RunWithWork<T, Shape, std::uint32_t>(a, entries);
            return RunWithWork<T, Shape, std::uint64_t>(a, entries);
        }
    }
    return RunWithWork<T, Shape, float>(a, entries);
}

template <std::int32_t E> struct ElementOf;
template <> struct ElementOf<0> { using type = std::uint8_t; };
template <> struct ElementOf<1> { using type = std::uint16_t; };
template <> struct ElementOf<2> { using type = float; };

struct MakeKernel {
    template <std::size_t N> static constexpr SuperKernel Member() {
        constexpr SuperMember m = DecodeSuperMember(N);
        return &Kernel<typename ElementOf<m.elem>::type, m.shape>;
    }
};
struct MakeRowSum {
    template <std::size_t N> static constexpr SuperRowSum Member() {
        constexpr SuperMember m = DecodeSuperMember(N);
        return &RowSum<typename ElementOf<m.elem>::type, m.shape>;
    }
};

static_assert(image_sampling::DistinctMembers<kSuperKernelCount>(DecodeSuperMember),
              "two table rows name the same member");

constexpr auto kKernels =
    image_sampling::MakeKernelTable<SuperKernel, kSuperKernelCount, MakeKernel>();
constexpr auto kRowSums =
    image_sampling::MakeKernelTable<SuperRowSum, kSuperKernelCount, MakeRowSum>();

} // namespace

const std::array<SuperKernel, kSuperKernelCount>& SuperKernelTable() {
    return kKernels;
}
const std::array<SuperRowSum, kSuperKernelCount>& SuperRowSumTable() {
    return kRowSums;
}

PrimitiveStatus ResizeSuperImpl(const void* src, ImageSize srcSize, std::int32_t srcStep,
                                ImageRect srcRoi, void* dst, std::int32_t dstStep,
                                ImageSize dstSize, double xFactor, double yFactor,
                                std::int32_t pixelStride, std::int32_t channels,
                                std::int32_t elementKind, std::int32_t planar) {
    using namespace image_resize_rules;
    if (const PrimitiveStatus s =
            CheckResizeHead(src, dst, srcSize, srcRoi, dstSize, xFactor, yFactor);
        s != StatusOk)
        return s;
    // Enlargement has no area to average; the entries never ask for it.
    if (xFactor > 1.0 || yFactor > 1.0) return StatusBadResizeFactor;
    const ImageSize region = ClippedRegion(srcSize, srcRoi);
    std::int32_t w = 0, h = 0;
    if (!ScaledExtent(region.width, xFactor, dstSize.width, w) ||
        !ScaledExtent(region.height, yFactor, dstSize.height, h))
        return StatusScaledRoiTooSmall;

    SuperKernelArgs args{};
    args.rx = 1.0 / xFactor;
    args.ry = 1.0 / yFactor;
    args.scale = xFactor * yFactor;
    // trunc((w + 1) rx) + 1, at most W; formed in double so no size overflows.
    const double wanted = std::floor((w + 1.0) * args.rx) + 1.0;
    args.srcWidthUsed = wanted >= region.width ? region.width : static_cast<std::int32_t>(wanted);
    args.srcHeight = region.height;
    const bool xWhole = args.rx - std::floor(args.rx) == 0.0;
    const bool yWhole = args.ry - std::floor(args.ry) == 0.0;
    args.ratioCase = xWhole && yWhole ? 0 : (xWhole ? 1 : (yWhole ? 2 : 3));
    args.w = w;
    args.h = h;
    args.srcStep = srcStep;
    args.dstStep = dstStep;
    args.pixelStride = pixelStride;

    const std::int32_t kind = std::clamp(elementKind, 0, 2);
    const std::ptrdiff_t elemBytes = kind == 0 ? 1 : (kind == 1 ? 2 : 4);
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(srcRoi.y) * srcStep;
    if (planar) {
        const auto* srcPlanes = static_cast<const std::uint8_t* const*>(src);
        auto* const* dstPlanes = static_cast<std::uint8_t* const*>(dst);
        PrimitiveStatus status = StatusOk;
        for (int p = 0; p < (channels == 3 ? 3 : 4); ++p) {
            args.src = srcPlanes[p] + rowBytes + srcRoi.x * elemBytes;
            args.dst = dstPlanes[p];
            if (kKernels[static_cast<std::size_t>(kind * 3)](args) == StatusNoMemory)
                status = StatusNoMemory;
        }
        return status;
    }
    args.src = static_cast<const std::uint8_t*>(src) + rowBytes +
               static_cast<std::ptrdiff_t>(srcRoi.x) * pixelStride * elemBytes;
    args.dst = dst;
    const std::int32_t shape = channels == 1 ? 0 : (channels == 4 ? 2 : 1);
    return kKernels[static_cast<std::size_t>(kind * 3 + shape)](args);
}

} // namespace image_supersample
