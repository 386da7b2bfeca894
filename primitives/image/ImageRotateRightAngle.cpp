/*
 * Rotates an image region by one, two or three quarter turns as a plain pixel copy, with no
 * sampling. RotateRightAngle checks the arguments and maps the clipped source box through the
 * rotation using whole shifts. It intersects the resulting landing box with the destination
 * region. It then finds the source pixel that feeds the first destination pixel, plus the source
 * step and direction that walk the source from there. The copy routine comes from kTable, which is
 * built at compile time with one entry per element type, layout and turn kind; planar layouts run
 * the same routine on each plane.
 */
#include "primitives/image/ImageRotateRightAngle.h"

#include "primitives/image/ImageEntry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace image_rotate {
namespace {

using image_sampling::Layout;
using image_sampling::LayoutTraits;

// One plane of a half turn, pixels of `Pitch` bytes of which the first
// `Bytes` are copied.
template <std::size_t Bytes, std::size_t Pitch>
PN_IMAGE_CLONES void HalfTurnPlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t rows,
                                   std::int32_t cols, std::int32_t srcStep, std::int32_t dstStep) {
    const auto n = static_cast<std::ptrdiff_t>(cols);
    // src starts at the source pixel of the first destination pixel. Each destination row reads
    // its source row backwards, Pitch bytes per pixel, and the next destination row comes from the
    // source row above.
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::ptrdiff_t j = 0; j < n; ++j)
            std::memcpy(dst + j * static_cast<std::ptrdiff_t>(Pitch),
                        src - j * static_cast<std::ptrdiff_t>(Pitch), Bytes);
        src -= srcStep;
        dst += dstStep;
    }
}

// One plane of a quarter turn in blocks of `Block` destination columns:
// destination (j, i) of a block copies the source at
// j * srcStep + i * direction pixels from the block's source start.
template <std::size_t Bytes, std::size_t Pitch, std::int32_t Block>
PN_IMAGE_CLONES void QuarterTurnPlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t rows,
                                      std::int32_t cols, std::int32_t srcStep, std::int32_t dstStep,
                                      std::int32_t direction) {
    constexpr auto pitch = static_cast<std::ptrdiff_t>(Pitch);
    // One destination row moves the source one pixel in `direction` (-1 or +1). One destination
    // column moves it by srcStep, which the caller negates for three quarter turns.
    const std::ptrdiff_t along = direction * pitch;
    const std::ptrdiff_t down = srcStep;
    // Destination columns are handled in blocks of Block, and all rows of a block finish before
    // the next block starts. When cols is not a multiple of Block, the last block has cols - c0
    // columns.
    for (std::int32_t c0 = 0; c0 < cols; c0 += Block) {
        const std::ptrdiff_t w = std::min(Block, cols - c0);
        const std::uint8_t* s = src + c0 * down;
        std::uint8_t* t = dst + c0 * pitch;
        for (std::int32_t i = 0; i < rows; ++i) {
            const std::uint8_t* from = s + i * along;
            std::uint8_t* to = t + static_cast<std::ptrdiff_t>(i) * dstStep;
            for (std::ptrdiff_t j = 0; j < w; ++j)
                std::memcpy(to + j * pitch, from + j * down, Bytes);
        }
    }
}

// Destination columns per quarter-turn block: 32 for one channel and for
// every plane, 16 for three and four interleaved channels.
template <Layout L>
constexpr std::int32_t kQuarterBlock =
    LayoutTraits<L>::planar || LayoutTraits<L>::channels == 1 ? 32 : 16;

// Member of element type T and layout L: planar layouts run the
// one-channel body on every plane.
template <class T, Layout L, bool Quarter>
void RightAngleRows(const void* src, void* dst, std::int32_t rows, std::int32_t cols,
                    std::int32_t srcStep, std::int32_t dstStep, std::int32_t direction) {
    using Traits = LayoutTraits<L>;
    // An interleaved pixel copies all its channels. When channels is less than stride, the
    // trailing elements of each destination pixel are never written.
    constexpr std::size_t bytes = sizeof(T) * (Traits::planar ? 1 : Traits::channels);
    constexpr std::size_t pitch = sizeof(T) * Traits::stride;
    const auto plane = [&](const void* s, void* d) {
        if constexpr (Quarter)
            QuarterTurnPlane<bytes, pitch, kQuarterBlock<L>>(static_cast<const std::uint8_t*>(s),
                                                             static_cast<std::uint8_t*>(d), rows,
                                                             cols, srcStep, dstStep, direction);
        else
            HalfTurnPlane<bytes, pitch>(static_cast<const std::uint8_t*>(s),
                                        static_cast<std::uint8_t*>(d), rows, cols, srcStep,
                                        dstStep);
    };
    if constexpr (Traits::planar) {
        for (int c = 0; c < Traits::channels; ++c)
            plane(static_cast<const void* const*>(src)[c], static_cast<void* const*>(dst)[c]);
    } else {
        plane(src, dst);
    }
}

// Element type codes 0, 1 and 2 are 8-bit, float and 16-bit, matching the byte sizes {1, 4, 2} in
// PixelBytes.
template <int Type> struct ElementOf;
template <> struct ElementOf<0> { using type = std::uint8_t; };
template <> struct ElementOf<1> { using type = float; };
template <> struct ElementOf<2> { using type = std::uint16_t; };

struct MakeRightAngleMember {
    template <std::size_t N> static constexpr RightAngleKernel Member() {
        // Table entry N becomes the routine for the element type, layout and turn kind that N
        // decodes to.
        constexpr RightAngleMember m = DecodeRightAngleMember(N);
        return &RightAngleRows<typename ElementOf<m.type>::type, m.layout, m.quarter>;
    }
};

// A compile-time check that no two table indices decode to the same routine.
static_assert(image_sampling::DistinctMembers<kRightAngleKernelCount>(DecodeRightAngleMember),
              "two table rows name the same member");

constexpr std::array<RightAngleKernel, kRightAngleKernelCount> kTable =
    image_sampling::MakeKernelTable<RightAngleKernel, kRightAngleKernelCount,
                                    MakeRightAngleMember>();

// Bytes from one pixel to the next inside a row of one plane.
constexpr std::ptrdiff_t PixelBytes(int type, int layout) {
    // These are bytes per pixel within one plane, so planar layouts count one element. For
    // example, type 1 with layout 2 gives 4 * 4 = 16 bytes.
    constexpr std::ptrdiff_t elementBytes[] = {1, 4, 2};
    constexpr std::ptrdiff_t elements[] = {1, 3, 4, 1, 4, 1};
    return elementBytes[type] * elements[layout];
}

// Whole shifts of this size or more put the landing box outside every
// destination region, whose coordinates stay below 2^32.
constexpr double kShiftLimit = 1099511627776.0; // 2^40

struct Box {
    std::int64_t x0, y0, x1, y1;
};

} // namespace

const std::array<RightAngleKernel, kRightAngleKernelCount>& RotateRightAngleTable() {
    return kTable;
}

PrimitiveStatus RotateRightAngle(const image_geometry::WarpArgs& a, int quarterTurns, double xShift,
                                 double yShift) {
    // The type sits above the low three bits and the layout in them. For example, 10 gives type 1,
    // layout 2.
    const int type = a.typeLayout >> 3, layout = a.typeLayout & 7;
    assert(quarterTurns >= 1 && quarterTurns <= 3 && "a right angle is 1, 2 or 3 quarter turns");
    assert(a.typeLayout >= 0 && type <= 2 && layout <= 5 && "no such element type and layout");
    // Without assertions, the same out-of-range cases return StatusUnsupportedOp.
    if (quarterTurns < 1 || quarterTurns > 3 || a.typeLayout < 0 || type > 2 || layout > 5)
        return StatusUnsupportedOp;

    // The shared warp checks without the interpolation, which this path
    // never looks at.
    image_geometry::WarpArgs head = a;
    // The copy is checked with the interpolation fixed at 1, so the caller's value has no effect
    // on the outcome.
    head.interpolation = 1;
    if (const PrimitiveStatus status = image_geometry::CheckWarpHead(head); status != StatusOk)
        return status;
    if (a.srcRoi.x >= a.srcSize.width || a.srcRoi.y >= a.srcSize.height)
        return WarningNoIntersection;
    // Written as a negated test so that a NaN shift also ends here, with nothing written.
    if (!(std::fabs(xShift) < kShiftLimit && std::fabs(yShift) < kShiftLimit))
        return WarningNoIntersection;

    const image_sampling::SourceBox s = image_geometry::ClipSourceRegion(a.srcSize, a.srcRoi);
    const std::int64_t x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
    // The casts truncate toward zero: a shift of 2.7 lands as 2, and -2.7 as -2.
    const auto sx = static_cast<std::int64_t>(xShift), sy = static_cast<std::int64_t>(yShift);
    Box land{};
    switch (quarterTurns) {
    case 1:
        // A quarter turn sends source (x, y) to (y + sx, sy - x). For example, box 0..9 by 0..4
        // with sx = 0, sy = 9 lands on 0..4 by 0..9.
        land = {y0 + sx, sy - x1, y1 + sx, sy - x0};
        break;
    case 2:
        land = {sx - x1, sy - y1, sx - x0, sy - y0};
        break;
    default:
        land = {sx - y1, x0 + sy, sx - y0, x1 + sy};
        break;
    }
    // Both boxes are inclusive. The destination region's last column is x + width - 1, and an
    // empty overlap returns a warning before anything is written.
    const std::int64_t xa = std::max<std::int64_t>(land.x0, a.dstRoi.x);
    const std::int64_t ya = std::max<std::int64_t>(land.y0, a.dstRoi.y);
    const std::int64_t xb =
        std::min<std::int64_t>(land.x1, std::int64_t{a.dstRoi.x} + a.dstRoi.width - 1);
    const std::int64_t yb =
        std::min<std::int64_t>(land.y1, std::int64_t{a.dstRoi.y} + a.dstRoi.height - 1);
    if (xa > xb || ya > yb) return WarningNoIntersection;

    // The source pixel of the first destination pixel, the source step per
    // destination column and the direction per destination row.
    std::int64_t px = 0, py = 0;
    std::int32_t srcStep = a.srcStep, direction = 0;
    switch (quarterTurns) {
    case 1:
        // Inverting (y + sx, sy - x) gives source x = sy - Y and y = X - sx. One destination
        // column is one source row down, and one destination row is one source pixel left.
        px = sy - ya;
        py = xa - sx;
        direction = -1;
        break;
    case 2:
        // A half turn reverses both axes, and HalfTurnPlane walks the source backwards along both.
        px = sx - xa;
        py = sy - ya;
        break;
    default:
        // Inverting (sx - y, x + sy) gives x = Y - sy and y = sx - X. So a destination column
        // moves up one source row, hence the negated step.
        px = ya - sy;
        py = sx - xa;
        srcStep = -a.srcStep;
        direction = 1;
        break;
    }
    const std::ptrdiff_t pixel = PixelBytes(type, layout);
    // The offset uses the caller's step, not the negated one, because it locates the start pixel
    // rather than a walk.
    const std::ptrdiff_t srcOffset = py * a.srcStep + px * pixel;
    const std::ptrdiff_t dstOffset = ya * a.dstStep + xa * pixel;
    const auto rows = static_cast<std::int32_t>(yb - ya + 1),
               cols = static_cast<std::int32_t>(xb - xa + 1);
    const RightAngleKernel kernel =
        kTable[static_cast<std::size_t>((quarterTurns == 2 ? 0 : 18) + type * 6 + layout)];

    if (layout == 3 || layout == 5) {
        // Local plane addresses: the caller's arrays are never changed.
        const int planes = layout == 5 ? 4 : 3;
        std::array<const void*, 4> from{};
        std::array<void*, 4> to{};
        for (int c = 0; c < planes; ++c) {
            from[c] = static_cast<const std::uint8_t*>(static_cast<const void* const*>(a.src)[c]) +
                      srcOffset;
            to[c] = static_cast<std::uint8_t*>(static_cast<void* const*>(a.dst)[c]) + dstOffset;
        }
        kernel(from.data(), to.data(), rows, cols, srcStep, a.dstStep, direction);
    } else {
        kernel(static_cast<const std::uint8_t*>(a.src) + srcOffset,
               static_cast<std::uint8_t*>(a.dst) + dstOffset, rows, cols, srcStep, a.dstStep,
               direction);
    }
    return StatusOk;
}

} // namespace image_rotate
