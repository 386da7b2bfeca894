// The general resize driver: checks, downgrades, the size rule, the
// coordinate tables and the call of one kernel of the family.
#include "primitives/image/resize/ImageResize.h"
#include "primitives/image/resize/ImageResizeCubic8u.h"
#include "primitives/image/resize/ImageResizeLinear8u.h"
#include "primitives/image/resize/ImageResizeRules.h"
#include "primitives/image/ImageWorkMemory.h"

#include <algorithm>
#include <cstddef>

namespace image_resize {
namespace {

using image_work::WorkBlock;

// Walks the destination positions of one axis, accumulated by repeated
// addition from `start`, and hands each one's index i, base j = trunc(x +
// 1e-7) and position x to `use`; the fraction is x - j.
template <class Use> void ForPositions(std::int32_t count, double start, double step, Use use) {
    double x = start;
    for (std::int32_t i = 0; i < count; ++i, x += step)
        use(i, static_cast<std::int32_t>(x + 1e-7), x);
}

// One axis of the coordinate tables: `region` pixels of the region scaled by
// `factor` into `count` destination pixels; the region starts `origin`
// pixels into an image `image` pixels long.
struct Axis {
    std::int32_t count, region, origin, image;
    double factor;

    // Nearest: positions (i + 0.5) / f. A position can reach the region's
    // end (a single pixel from a region scaled to half a pixel, or the 1e-7
    // bias of huge factors); it is held on the region's last pixel.
    void Nearest(std::int32_t* index) const {
        const double step = 1.0 / factor;
        ForPositions(count, step / 2, step, [&](std::int32_t i, std::int32_t j, double) {
            index[i] = std::min(j, region - 1);
        });
    }
    // Aligned corners: first destination pixel on the region's first pixel,
    // pixel W f - 1 on its last.
    template <class Use> void Aligned(Use use) const {
        const double scaled = static_cast<double>(region) * factor;
        const double step = scaled > 1.0 ? (region - 1) / (scaled - 1.0) : 0.0;
        ForPositions(count, 0.0, step, use);
    }
    // Linear: at the image's last pixel the pair before it with the whole
    // weight on the second; `weight` receives the second pixel's fraction.
    template <class Weight> void Linear(std::int32_t* index, Weight weight) const {
        const std::int32_t last = image - origin - 1;
        Aligned([&](std::int32_t i, std::int32_t j, double x) {
            const bool atLast = j >= last;
            index[i] = atLast ? j - 1 : j;
            weight(i, atLast, x - j);
        });
    }
    // Cubic: the four pixels j - 1 .. j + 2 shifted inside the image at its
    // first, second-last and last pixel; t is the position relative to j.
    void Cubic(std::int32_t* index, float* t) const {
        Aligned([&](std::int32_t i, std::int32_t j, double x) {
            const std::int32_t a = origin + j;
            if (a >= image - 1) {
                j -= 2;
                t[i] = 2.0f;
            } else {
                if (a <= 0)
                    j += 1;
                else if (a == image - 2)
                    j -= 1;
                t[i] = static_cast<float>(x - j);
            }
            index[i] = j;
        });
    }
    void Fractions(std::int32_t* index, float* u) const {
        Aligned([&](std::int32_t i, std::int32_t j, double x) {
            index[i] = j;
            u[i] = static_cast<float>(x - j);
        });
    }
};

// The 14-bit weight of a fraction: trunc(u x 16384 + 1e-7).
std::uint16_t Fixed(double u) {
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(u * 16384.0 + 1e-7));
}

ResizeInterp Settle(std::int32_t interpolation, ImageSize srcSize) {
    ResizeInterp r = interpolation == 1   ? ResizeInterp::Nearest
                     : interpolation == 2 ? ResizeInterp::Linear
                     : interpolation == 4 ? ResizeInterp::Cubic
                                          : ResizeInterp::Lanczos;
    const std::int32_t least = std::min(srcSize.width, srcSize.height);
    if (least < 8 && r == ResizeInterp::Lanczos) r = ResizeInterp::Cubic;
    if (least < 4 && r == ResizeInterp::Cubic) r = ResizeInterp::Linear;
    if (least < 2) r = ResizeInterp::Nearest;
    return r;
}

} // namespace

PrimitiveStatus ResizeImpl(const void* src, ImageSize srcSize, std::int32_t srcStep,
                           ImageRect srcRoi, void* dst, std::int32_t dstStep, ImageSize dstSize,
                           double xFactor, double yFactor, std::int32_t pixelStride,
                           std::int32_t channels, std::int32_t elementKind, std::int32_t planar,
                           std::int32_t interpolation) {
    using namespace image_resize_rules;
    if (const PrimitiveStatus s =
            CheckResizeHead(src, dst, srcSize, srcRoi, dstSize, xFactor, yFactor);
        s != StatusOk)
        return s;
    if (interpolation != 1 && interpolation != 2 && interpolation != 4 && interpolation != 16)
        return StatusBadInterpolation;
    const ImageSize region = ClippedRegion(srcSize, srcRoi);
    std::int32_t w = 0, h = 0;
    if (!ScaledExtent(region.width, xFactor, dstSize.width, w) ||
        !ScaledExtent(region.height, yFactor, dstSize.height, h))
        return StatusScaledRoiTooSmall;
    const ResizeInterp interp = Settle(interpolation, srcSize);
    const auto kind = static_cast<ElementKind>(std::clamp(elementKind, 0, 2));

    const Axis cols{w, region.width, srcRoi.x, srcSize.width, xFactor};
    const Axis rows{h, region.height, srcRoi.y, srcSize.height, yFactor};
    WorkBlock<std::int32_t> rowIndex(h), colIndex(w);
    if (!rowIndex || !colIndex) return StatusNoMemory;

    const bool fixedLinear = interp == ResizeInterp::Linear && kind != Elem32f;
    // Values per pixel in a row buffer.
    const int values = planar || channels == 1 ? 1 : (channels == 3 ? 3 : 4);
    WorkBlock<std::uint16_t> rowFixed, colFixed;
    WorkBlock<float> rowFloat, colFloat, rowTaps, colTaps;
    const void* rowWeights = nullptr;
    const void* colWeights = nullptr;
    WorkBlock<std::ptrdiff_t> pairBase;
    WorkBlock<std::uint8_t> pairMask;
    const std::ptrdiff_t* pairShuffleBase = nullptr;
    const std::uint8_t* pairShuffleMask = nullptr;
    switch (interp) {
    case ResizeInterp::Nearest:
        rows.Nearest(rowIndex.get());
        cols.Nearest(colIndex.get());
        break;
    case ResizeInterp::Linear:
        if (fixedLinear) {
            rowFixed = WorkBlock<std::uint16_t>(h);
            colFixed = WorkBlock<std::uint16_t>(2 * static_cast<std::int64_t>(w) * values);
            if (!rowFixed || !colFixed) return StatusNoMemory;
            rows.Linear(rowIndex.get(), [&](std::int32_t i, bool last, double u) {
                rowFixed[i] = last ? 16384 : Fixed(u);
            });
            cols.Linear(colIndex.get(), [&](std::int32_t i, bool last, double u) {
                const std::uint16_t r = last ? 16384 : Fixed(u);
                for (std::int64_t v = static_cast<std::int64_t>(i) * values; v < (i + 1LL) * values;
                     ++v) {
                    colFixed[2 * v] = static_cast<std::uint16_t>(16384 - r);
                    colFixed[2 * v + 1] = r;
                }
            });
            rowWeights = rowFixed.get();
            colWeights = colFixed.get();
            if (kind == Elem8u && image_vectors::RunAvx2()) {
                // The byte shuffles of the AVX2 horizontal step; without them
                // (no memory, or pairs too far apart) the baseline runs.
                const std::int64_t blocks = static_cast<std::int64_t>(w) * values / 8;
                const std::ptrdiff_t ns = NeighbourStep(values, pixelStride);
                pairBase = WorkBlock<std::ptrdiff_t>(blocks);
                pairMask = WorkBlock<std::uint8_t>(16 * blocks);
                if (pairBase && pairMask &&
                    BuildPairShuffles8u(colIndex.get(), w, values, ns,
                                        (srcSize.width - srcRoi.x - 1) * ns + values,
                                        pairBase.get(), pairMask.get())) {
                    pairShuffleBase = pairBase.get();
                    pairShuffleMask = pairMask.get();
                }
            }
            break;
        }
        [[fallthrough]];
    default:
        rowFloat = WorkBlock<float>(h);
        colFloat = WorkBlock<float>(w);
        if (!rowFloat || !colFloat) return StatusNoMemory;
        if (interp == ResizeInterp::Linear) {
            rows.Linear(rowIndex.get(), [&](std::int32_t i, bool last, double u) {
                rowFloat[i] = last ? 1.0f : static_cast<float>(u);
            });
            cols.Linear(colIndex.get(), [&](std::int32_t i, bool last, double u) {
                colFloat[i] = last ? 1.0f : static_cast<float>(u);
            });
        } else if (interp == ResizeInterp::Cubic) {
            rows.Cubic(rowIndex.get(), rowFloat.get());
            cols.Cubic(colIndex.get(), colFloat.get());
        } else {
            rows.Fractions(rowIndex.get(), rowFloat.get());
            cols.Fractions(colIndex.get(), colFloat.get());
            colTaps = WorkBlock<float>(6 * static_cast<std::int64_t>(w));
            rowTaps = WorkBlock<float>(6 * static_cast<std::int64_t>(h));
            if (!colTaps || !rowTaps) return StatusNoMemory;
            LanczosWeights(colFloat.get(), w, colTaps.get());
            LanczosWeights(rowFloat.get(), h, rowTaps.get());
        }
        rowWeights = interp == ResizeInterp::Lanczos ? rowTaps.get() : rowFloat.get();
        colWeights = interp == ResizeInterp::Lanczos ? colTaps.get() : colFloat.get();
        break;
    }

    // Row buffers: (w + 4) x c elements, 16-bit for fixed-point linear.
    const int bufferCount = interp == ResizeInterp::Nearest  ? 0
                            : interp == ResizeInterp::Linear ? 2
                            : interp == ResizeInterp::Cubic  ? 4
                                                             : 6;
    const std::int64_t bufferElements = (static_cast<std::int64_t>(w) + 4) * values;
    WorkBlock<std::uint16_t> fixedBuffers[2];
    WorkBlock<float> floatBuffers[6];
    ResizeKernelArgs args{};
    for (int k = 0; k < bufferCount; ++k) {
        if (fixedLinear) {
            fixedBuffers[k] = WorkBlock<std::uint16_t>(bufferElements);
            args.buffers[static_cast<std::size_t>(k)] = fixedBuffers[k].get();
        } else {
            floatBuffers[k] = WorkBlock<float>(bufferElements);
            args.buffers[static_cast<std::size_t>(k)] = floatBuffers[k].get();
        }
        if (!args.buffers[static_cast<std::size_t>(k)]) return StatusNoMemory;
    }

    // The horizontal cubic coefficients, once per column instead of once per
    // column and filtered row.
    WorkBlock<double> cubicColumns;
    if (interp == ResizeInterp::Cubic) {
        cubicColumns = WorkBlock<double>(3 * static_cast<std::int64_t>(w));
        if (!cubicColumns) return StatusNoMemory;
        FillCubicColumns(colFloat.get(), w, cubicColumns.get(), cubicColumns.get() + w,
                         cubicColumns.get() + 2 * static_cast<std::ptrdiff_t>(w));
        args.cubicColumns = cubicColumns.get();
    }

    const int shift = kind == Elem8u ? 0 : (kind == Elem16u ? 1 : 2);
    args.srcStep = srcStep >> shift;
    args.dstStep = dstStep >> shift;
    args.w = w;
    args.h = h;
    args.rowIndex = rowIndex.get();
    args.colIndex = colIndex.get();
    args.rowWeights = rowWeights;
    args.colWeights = colWeights;
    args.regionX = srcRoi.x;
    args.regionY = srcRoi.y;
    args.srcWidthLeft = srcSize.width - srcRoi.x;
    args.srcHeightLeft = srcSize.height - srcRoi.y;
    args.enlarging = yFactor >= 1.0;
    args.pixelStride = pixelStride;
    args.channels = channels;
    args.pairBase = pairShuffleBase;
    args.pairMask = pairShuffleMask;

    const std::size_t base = interp == ResizeInterp::Nearest  ? 0
                             : interp == ResizeInterp::Linear ? 9
                             : interp == ResizeInterp::Cubic  ? 15
                                                              : 21;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(srcRoi.y) * srcStep;
    const std::ptrdiff_t elemBytes = std::ptrdiff_t{1} << shift;
    const auto& table = ResizeKernelTable();
    if (planar) {
        const ResizeKernel kernel = table[base + 3 + static_cast<std::size_t>(kind)];
        const auto* srcPlanes = static_cast<const std::uint8_t* const*>(src);
        auto* const* dstPlanes = static_cast<std::uint8_t* const*>(dst);
        for (int p = 0; p < (channels == 3 ? 3 : 4); ++p) {
            args.src = srcPlanes[p] + rowBytes + srcRoi.x * elemBytes;
            args.dst = dstPlanes[p];
            kernel(args);
        }
    } else {
        std::size_t row = base + static_cast<std::size_t>(kind);
        if (channels == 1)
            row += 3;
        else if (interp == ResizeInterp::Nearest && channels == 4)
            row += 6;
        args.src = static_cast<const std::uint8_t*>(src) + rowBytes +
                   static_cast<std::ptrdiff_t>(srcRoi.x) * pixelStride * elemBytes;
        args.dst = dst;
        table[row](args);
    }
    return StatusOk;
}

} // namespace image_resize
