#include "primitives/image/geometry/ImageRotateRightAngle.h"

#include "primitives/image/ImageEntry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace image_rotate {
namespace {

using image_sampling::Layout;
using image_sampling::LayoutTraits;

// Pixels of 3, 6 or 12 bytes copied whole may be moved as 4, 8 or 16 bytes
// when the spare bytes read lie inside the region and the spare bytes
// written are written again afterwards: one move instead of two or three.
template <std::size_t Bytes, std::size_t Pitch>
constexpr std::size_t kWideBytes = Bytes == Pitch && (Bytes == 3 || Bytes == 6 || Bytes == 12)
                                       ? Bytes + Bytes / 3
                                       : Bytes;

// One plane of a half turn, pixels of `Pitch` bytes of which the first
// `Bytes` are copied. With wide moves, the first pixel of a row is read
// exactly (the spare bytes would lie right of the region) and the last is
// written exactly (the spare bytes would lie right of the destination row).
template <std::size_t Bytes, std::size_t Pitch>
PN_IMAGE_CLONES void HalfTurnPlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t rows,
                                   std::int32_t cols, std::int32_t srcStep, std::int32_t dstStep) {
    constexpr std::size_t wide = kWideBytes<Bytes, Pitch>;
    constexpr auto pitch = static_cast<std::ptrdiff_t>(Pitch);
    const auto n = static_cast<std::ptrdiff_t>(cols);
    for (std::int32_t i = 0; i < rows; ++i) {
        if constexpr (wide == Bytes) {
            for (std::ptrdiff_t j = 0; j < n; ++j)
                std::memcpy(dst + j * pitch, src - j * pitch, Bytes);
        } else {
            std::memcpy(dst, src, Bytes);
            for (std::ptrdiff_t j = 1; j < n - 1; ++j)
                std::memcpy(dst + j * pitch, src - j * pitch, wide);
            if (n > 1) std::memcpy(dst + (n - 1) * pitch, src - (n - 1) * pitch, Bytes);
        }
        src -= srcStep;
        dst += dstStep;
    }
}

// A square tile of N x N units U, one vector per row: 16 bytes for units
// of 1 and 2 bytes, 32 bytes (8 x 8) for four-byte pixels.
template <class U> struct TileOf {
    static constexpr std::size_t kBytes = sizeof(U) == 4 ? 32 : 16;
    static constexpr std::size_t N = kBytes / sizeof(U);
    typedef U Row __attribute__((vector_size(kBytes)));
    // The same vector at any address, for loads and stores of whole rows
    // in one move (a copy through memory split the 32-byte rows in two).
    typedef U Unaligned __attribute__((vector_size(kBytes), aligned(1), may_alias));
};

// The 32-byte tiles pass vectors between these helpers, which are internal
// and inlined into their clones: the ABI note on such returns does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

// Lanes 0 .. N/2 - 1 (Low) or N/2 .. N - 1 (High) of a and b, interleaved.
template <class V, std::size_t... K> V InterleaveLow(V a, V b, std::index_sequence<K...>) {
    return __builtin_shufflevector(a, b, (K % 2 * sizeof...(K) + K / 2)...);
}
template <class V, std::size_t... K> V InterleaveHigh(V a, V b, std::index_sequence<K...>) {
    return __builtin_shufflevector(a, b, (K % 2 * sizeof...(K) + sizeof...(K) / 2 + K / 2)...);
}

// Transposes the tile: log2(N) rounds of interleaving row i with row
// i + N/2 into rows 2i and 2i + 1 move every unit to its mirrored place.
template <class U> inline void Transpose(typename TileOf<U>::Row* r) {
    using Row = typename TileOf<U>::Row;
    constexpr std::size_t n = TileOf<U>::N;
    constexpr auto lanes = std::make_index_sequence<n>{};
#pragma GCC unroll 4
    for (std::size_t round = 1; round < n; round *= 2) {
        Row t[n];
#pragma GCC unroll 8
        for (std::size_t i = 0; i < n / 2; ++i) {
            t[2 * i] = InterleaveLow(r[i], r[i + n / 2], lanes);
            t[2 * i + 1] = InterleaveHigh(r[i], r[i + n / 2], lanes);
        }
#pragma GCC unroll 16
        for (std::size_t i = 0; i < n; ++i)
            r[i] = t[i];
    }
}

// One tile of a quarter turn: N source rows `down` bytes apart, read from
// `first` (the lowest address of the N pixels each row gives), become N
// destination rows from `to`; `forward` when the source runs the same way
// as the destination rows (direction +1).
template <class U>
inline void TurnTile(const std::uint8_t* first, std::ptrdiff_t down, std::uint8_t* to,
                     std::ptrdiff_t dstStep, bool forward) {
    using Row = typename TileOf<U>::Row;
    constexpr std::size_t n = TileOf<U>::N;
    using Unaligned = typename TileOf<U>::Unaligned;
    Row r[n];
#pragma GCC unroll 16
    for (std::size_t k = 0; k < n; ++k)
        r[k] = *reinterpret_cast<const Unaligned*>(first + static_cast<std::ptrdiff_t>(k) * down);
    Transpose<U>(r);
#pragma GCC unroll 16
    for (std::size_t l = 0; l < n; ++l)
        *reinterpret_cast<Unaligned*>(to + static_cast<std::ptrdiff_t>(forward ? l : n - 1 - l) *
                                               dstStep) = r[l];
}

// Destination rows per band of the quarter turns.
constexpr std::int32_t kQuarterBand = 128;

// One plane of a quarter turn in blocks of `Block` destination columns:
// destination (j, i) of a block copies the source at
// j * srcStep + i * direction pixels from the block's source start. Whole
// pixels of 1, 2 or 4 bytes go through square tiles transposed in vector
// registers; the rows and columns the tiles leave over, and other pixels,
// are copied pixel by pixel.
// Wide moves read the pixel that follows in memory, which belongs to the
// next destination row (direction +1) or the previous one (-1), so the edge
// row of each direction reads exactly; the last column writes exactly.
template <std::size_t Bytes, std::size_t Pitch, std::int32_t Block>
PN_IMAGE_CLONES void QuarterTurnPlane(const std::uint8_t* src, std::uint8_t* dst, std::int32_t rows,
                                      std::int32_t cols, std::int32_t srcStep, std::int32_t dstStep,
                                      std::int32_t direction) {
    constexpr bool tiled = Bytes == Pitch && (Bytes <= 2 || Bytes == 4);
    using Unit = std::conditional_t<Bytes == 4, std::uint32_t,
                                    std::conditional_t<Bytes == 2, std::uint16_t, std::uint8_t>>;
    constexpr std::size_t wide = kWideBytes<Bytes, Pitch>;
    constexpr auto pitch = static_cast<std::ptrdiff_t>(Pitch);
    const std::ptrdiff_t along = direction * pitch;
    const std::ptrdiff_t down = srcStep;
    const std::int32_t exactRow = direction > 0 ? rows - 1 : 0;
    const auto copy = [&](const std::uint8_t* s, std::uint8_t* t, std::int32_t i0, std::int32_t i1,
                          std::ptrdiff_t j0, std::ptrdiff_t j1) {
        for (std::int32_t i = i0; i < i1; ++i) {
            const std::uint8_t* from = s + i * along;
            std::uint8_t* to = t + static_cast<std::ptrdiff_t>(i) * dstStep;
            if constexpr (wide != Bytes) {
                if (i != exactRow && j1 - j0 > 1) {
                    for (std::ptrdiff_t j = j0; j < j1 - 1; ++j)
                        std::memcpy(to + j * pitch, from + j * down, wide);
                    std::memcpy(to + (j1 - 1) * pitch, from + (j1 - 1) * down, Bytes);
                    continue;
                }
            }
            for (std::ptrdiff_t j = j0; j < j1; ++j)
                std::memcpy(to + j * pitch, from + j * down, Bytes);
        }
    };
    // Bands of kQuarterBand destination rows, each crossed by every block:
    // a block then writes to as many destination pages as a band has rows,
    // which the address translation keeps, where a block down the whole
    // image touches a new page on every row.
    for (std::int32_t r0 = 0; r0 < rows; r0 += kQuarterBand) {
        const std::int32_t r1 = std::min(rows, r0 + kQuarterBand);
        for (std::int32_t c0 = 0; c0 < cols; c0 += Block) {
            const std::ptrdiff_t w = std::min(Block, cols - c0);
            const std::uint8_t* s = src + c0 * down;
            std::uint8_t* t = dst + c0 * pitch;
            if constexpr (!tiled) {
                copy(s, t, r0, r1, 0, w);
            } else {
                // Whole tiles of the band's rows below rows / n * n, then
                // the columns and rows they leave over.
                constexpr auto n = static_cast<std::int32_t>(TileOf<Unit>::N);
                const std::int32_t t1 = std::max(r0, std::min(r1, rows / n * n));
                const std::ptrdiff_t tileCols = w / n * n;
                for (std::int32_t i0 = r0; i0 < t1; i0 += n) {
                    // The lowest source address among rows i0 .. i0 + n - 1.
                    const std::uint8_t* first = s + (direction > 0 ? i0 : i0 + n - 1) * along;
                    std::uint8_t* to = t + static_cast<std::ptrdiff_t>(i0) * dstStep;
                    for (std::ptrdiff_t j0 = 0; j0 < tileCols; j0 += n)
                        TurnTile<Unit>(first + j0 * down, down, to + j0 * pitch, dstStep,
                                       direction > 0);
                }
                copy(s, t, r0, t1, tileCols, w);
                copy(s, t, t1, r1, 0, w);
            }
        }
    }
}

// Destination columns per quarter-turn block: 32 for one channel and for
// every plane, 64 for three interleaved channels (measured against 16 and
// 32 at 1920x1080: about a tenth faster, a whole cache line or more of each
// destination row per block), 16 for wider pixels of four channels
// (against 64: about a sixth faster, each destination row's piece one cache
// line), and one 8 x 8 tile for whole four-byte pixels (against 16, 32 and
// 64 at 1920x1080: a third faster, eight source rows read at a time). The
// pixels copied do not depend on it.
template <Layout L, std::size_t Bytes, std::size_t Pitch>
constexpr std::int32_t kQuarterBlock =
    LayoutTraits<L>::planar || LayoutTraits<L>::channels == 1 ? 32
    : LayoutTraits<L>::stride != 4                            ? 64
    : Bytes == 4 && Pitch == 4                                ? 8
                                                              : 16;

// Member of element type T and layout L: planar layouts run the
// one-channel body on every plane.
template <class T, Layout L, bool Quarter>
void RightAngleRows(const void* src, void* dst, std::int32_t rows, std::int32_t cols,
                    std::int32_t srcStep, std::int32_t dstStep, std::int32_t direction) {
    using Traits = LayoutTraits<L>;
    constexpr std::size_t bytes = sizeof(T) * (Traits::planar ? 1 : Traits::channels);
    constexpr std::size_t pitch = sizeof(T) * Traits::stride;
    const auto plane = [&](const void* s, void* d) {
        if constexpr (Quarter)
            QuarterTurnPlane<bytes, pitch, kQuarterBlock<L, bytes, pitch>>(
                static_cast<const std::uint8_t*>(s), static_cast<std::uint8_t*>(d), rows, cols,
                srcStep, dstStep, direction);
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

template <int Type> struct ElementOf;
template <> struct ElementOf<0> { using type = std::uint8_t; };
template <> struct ElementOf<1> { using type = float; };
template <> struct ElementOf<2> { using type = std::uint16_t; };

struct MakeRightAngleMember {
    template <std::size_t N> static constexpr RightAngleKernel Member() {
        constexpr RightAngleMember m = DecodeRightAngleMember(N);
        return &RightAngleRows<typename ElementOf<m.type>::type, m.layout, m.quarter>;
    }
};

static_assert(image_sampling::DistinctMembers<kRightAngleKernelCount>(DecodeRightAngleMember),
              "two table rows name the same member");

constexpr std::array<RightAngleKernel, kRightAngleKernelCount> kTable =
    image_sampling::MakeKernelTable<RightAngleKernel, kRightAngleKernelCount,
                                    MakeRightAngleMember>();

// Bytes from one pixel to the next inside a row of one plane.
constexpr std::ptrdiff_t PixelBytes(int type, int layout) {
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
    const int type = a.typeLayout >> 3, layout = a.typeLayout & 7;
    assert(quarterTurns >= 1 && quarterTurns <= 3 && "a right angle is 1, 2 or 3 quarter turns");
    assert(a.typeLayout >= 0 && type <= 2 && layout <= 5 && "no such element type and layout");
    if (quarterTurns < 1 || quarterTurns > 3 || a.typeLayout < 0 || type > 2 || layout > 5)
        return StatusUnsupportedOp;

    // The shared warp checks without the interpolation, which this path
    // never looks at.
    image_geometry::WarpArgs head = a;
    head.interpolation = 1;
    if (const PrimitiveStatus status = image_geometry::CheckWarpHead(head); status != StatusOk)
        return status;
    if (a.srcRoi.x >= a.srcSize.width || a.srcRoi.y >= a.srcSize.height)
        return WarningNoIntersection;
    if (!(std::fabs(xShift) < kShiftLimit && std::fabs(yShift) < kShiftLimit))
        return WarningNoIntersection;

    const image_sampling::SourceBox s = image_geometry::ClipSourceRegion(a.srcSize, a.srcRoi);
    const std::int64_t x0 = s.x0, y0 = s.y0, x1 = s.x1, y1 = s.y1;
    const auto sx = static_cast<std::int64_t>(xShift), sy = static_cast<std::int64_t>(yShift);
    Box land{};
    switch (quarterTurns) {
    case 1:
        land = {y0 + sx, sy - x1, y1 + sx, sy - x0};
        break;
    case 2:
        land = {sx - x1, sy - y1, sx - x0, sy - y0};
        break;
    default:
        land = {sx - y1, x0 + sy, sx - y0, x1 + sy};
        break;
    }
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
        px = sy - ya;
        py = xa - sx;
        direction = -1;
        break;
    case 2:
        px = sx - xa;
        py = sy - ya;
        break;
    default:
        px = ya - sy;
        py = sx - xa;
        srcStep = -a.srcStep;
        direction = 1;
        break;
    }
    const std::ptrdiff_t pixel = PixelBytes(type, layout);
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
