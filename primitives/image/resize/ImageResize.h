// Built-ins of the resize entries on 8-bit C1, C3 and C4 images and the
// general resize driver with its complete kernel family (8u, 16u and 32f
// elements; one channel, three or four interleaved channels, planes;
// nearest, linear, cubic and six-tap Lanczos). Interpolation 8 with both
// factors at most 1.0 goes to the supersampling driver (ImageSuperSample.h).
//
// Geometry: nearest samples destination column i at (i + 0.5) / f; linear,
// cubic and Lanczos align the corners, the first destination column on the
// region's first column and column W f - 1 on its last. Positions are
// accumulated once per call into coordinate tables; the kernels are
// separable: each needed source row is filtered horizontally once into a
// row buffer, and each destination row is a vertical combination of 2, 4 or
// 6 buffered rows (one engine with a sliding row window serves all three).
//
// Checks of ResizeImpl, in order: source or destination null -8; source
// size, region origin or region size bad -6; region origin outside the
// image +29; destination size below 1 -6; a factor not greater than 0 or
// NaN -23; interpolation not 1, 2, 4 or 16 -22; scaled width, then height,
// below half a pixel -201; work memory not allocated -9. Steps are not
// tested: 0 and negative steps are legal. Only the w x h destination pixels
// of the size rule are written.
//
// Threads: re-entrant; every call owns its work memory.
#pragma once

#include "primitives/image/ImageEntry.h"
#include "primitives/image/resize/ImageSuperSample.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace image_resize {

enum ElementKind : std::int32_t { Elem8u = 0, Elem16u = 1, Elem32f = 2 };

enum class ResizeInterp { Nearest, Linear, Cubic, Lanczos };

// What the driver hands every kernel. Pointers and steps count elements of
// the element kind. Row and column indexes are source rows and columns
// relative to the region's origin, one per destination row and column.
struct ResizeKernelArgs {
    const void* src; // region origin (of one plane for a planar image)
    void* dst;
    std::int32_t srcStep, dstStep;
    std::int32_t w, h;
    const std::int32_t* rowIndex;
    const std::int32_t* colIndex;
    // Linear 8u/16u: 14-bit weights (one per row: the lower row's; two per
    // value of a buffered row, left then right, the pair of a column
    // repeated for each of its values). Linear 32f and cubic: float fractions. Lanczos:
    // six float weights per row and per column.
    const void* rowWeights;
    const void* colWeights;
    std::array<void*, 6> buffers; // 2, 4 or 6 row buffers of (w + 4) x c elements
    // Cubic: the horizontal Newton coefficients c1, c2, c3 of every
    // destination column (three runs of w), or null, when the pass computes
    // them from the column fractions for each row.
    const double* cubicColumns;
    // Image extent around the region: the Lanczos taps and rows are clamped
    // to -regionX .. srcWidthLeft - 1 and -regionY .. srcHeightLeft - 1.
    std::int32_t regionX, regionY, srcWidthLeft, srcHeightLeft;
    bool enlarging; // consecutive destination rows advance by at most one source row
    std::int32_t pixelStride, channels;
    // Linear 8u: the byte shuffles of the horizontal step (PairShuffles8u
    // in ImageResizeLinear8u.h); null when the driver built none.
    const std::ptrdiff_t* pairBase;
    const std::uint8_t* pairMask;
};

// Elements from a source pixel to its right neighbour in the separable
// kernels of `values` values per pixel.
constexpr std::ptrdiff_t NeighbourStep(int values, std::int32_t pixelStride) {
    return values == 1 ? 1 : (values == 4 ? 4 : pixelStride);
}

using ResizeKernel = void (*)(const ResizeKernelArgs&);

inline constexpr std::size_t kResizeKernelCount = 33;

// Pixel shapes of the table: C3 (three channels at the pixel stride), C1,
// C4, and Cn (three or four channels, chosen by the channel count).
enum class ResizeShape { C3, C1, C4, Cn };

// Member i: rows 0-8 nearest (C3, C1, C4 groups), 9-14 linear (Cn, C1),
// 15-20 cubic, 21-26 Lanczos with edge clamping, 27-32 Lanczos without it;
// within a group of three the element kind 8u, 16u, 32f.
struct ResizeMember {
    ResizeInterp interp;
    ResizeShape shape;
    ElementKind elem;
    bool clampEdges;
    friend constexpr bool operator==(const ResizeMember&, const ResizeMember&) = default;
};
constexpr ResizeMember DecodeResizeMember(std::size_t i) {
    const auto elem = static_cast<ElementKind>(i % 3);
    const std::size_t group = i / 3;
    if (group < 3) return {ResizeInterp::Nearest, static_cast<ResizeShape>(group), elem, true};
    const ResizeShape shape = group % 2 == 1 ? ResizeShape::Cn : ResizeShape::C1;
    if (group < 5) return {ResizeInterp::Linear, shape, elem, true};
    if (group < 7) return {ResizeInterp::Cubic, shape, elem, true};
    return {ResizeInterp::Lanczos, shape, elem, group < 9};
}

const std::array<ResizeKernel, kResizeKernelCount>& ResizeKernelTable();

// L(i / 100) for i = 0..300 with L(x) = sinc(x) sinc(x / 3); entries 100,
// 200 and 300, where L vanishes, are exactly 0.
const std::array<float, 301>& Lanczos3WindowTable();

// The six weights of every fraction (taps j - 2 .. j + 3), each rounded to
// float and divided by the unrounded sum.
void LanczosWeights(const float* fractions, std::int32_t count, float* weights);

// The general driver; src and dst are plane-pointer arrays when planar is
// non-zero (three planes for channels 3, else four).
PrimitiveStatus ResizeImpl(const void* src, ImageSize srcSize, std::int32_t srcStep,
                           ImageRect srcRoi, void* dst, std::int32_t dstStep, ImageSize dstSize,
                           double xFactor, double yFactor, std::int32_t pixelStride,
                           std::int32_t channels, std::int32_t elementKind, std::int32_t planar,
                           std::int32_t interpolation);

template <std::int32_t C> struct Resize {
    static PrimitiveStatus Run(const std::uint8_t* pSrc, ImageSize srcSize, std::int32_t srcStep,
                               ImageRect srcRoi, std::uint8_t* pDst, std::int32_t dstStep,
                               ImageSize dstRoiSize, double xFactor, double yFactor,
                               std::int32_t interpolation) {
        if (interpolation == 8 && xFactor <= 1.0 && yFactor <= 1.0)
            return image_supersample::ResizeSuperImpl(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep,
                                                      dstRoiSize, xFactor, yFactor, C, C, Elem8u,
                                                      0);
        return ResizeImpl(pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor,
                          yFactor, C, C, Elem8u, 0, interpolation);
    }
};

} // namespace image_resize

namespace builtin {
using image_entry::KernelEntry;
using image_resize::Resize;

inline constexpr KernelEntry<Resize<3>> ippiResize_8u_C3R{};
inline constexpr KernelEntry<Resize<4>> ippiResize_8u_C4R{};
inline constexpr KernelEntry<Resize<1>> ippiResize_8u_C1R{};

} // namespace builtin
