/*
 * Runs the minimum and maximum filters on 8-bit interleaved images. FilterExtreme checks the
 * arguments and copies the region for a 1x1 mask. Otherwise it moves the source pointer to the
 * top-left byte of pixel (0, 0)'s window and picks an engine: C4 line masks combine rows directly,
 * and other masks take a separable pass in one aligned work block. C4 walks every window when that
 * block cannot be had. The separable pass reduces each source row along mw pixels once into a
 * ring, then takes each destination row as the extreme of mh reduced rows; tall masks reach it
 * through doubling levels. Min and max differ only in the Op type given to the templates.
 */
#include "primitives/image/filters/ImageMinMax.h"

#include "primitives/image/filters/ImageExtremeRows.h"

#include <cstring>
#include <limits>

namespace image_extremes {

namespace {

// Largest count the allocator's 32-bit argument can take; layouts beyond it are reported as not
// fitting.
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// One work row is the pixels times channels, rounded up to a multiple of 32: width 10 at C3 gives
// 30 bytes, rounded to 32.
std::int64_t RowPitch(std::int64_t pixels, std::int32_t channels) {
    return (pixels * channels + 31) / 32 * 32;
}

// Masks taller than this combine their rows by doubling levels; shorter
// ones combine every row in one or two passes.
constexpr std::int32_t kDirectRows = 4;

// For masks over four rows this is the largest j with 2^j <= mh, else 0. For mh = 5, 2 <= 5 gives
// j = 1, 4 <= 5 gives j = 2, and 8 > 5 stops, so two runs of 4 rows cover 5. Since 2^j never
// exceeds mh, the level rows a window needs are still in their rings.
std::int32_t Levels(std::int32_t mh) {
    std::int32_t j = 0;
    if (mh > kDirectRows)
        while ((std::int64_t{2} << j) <= mh)
            ++j;
    return j;
}

// Work memory of the separable pass: rings of mh rows for the reduced rows
// and for each doubling level (level j row k: the extreme of reduced rows
// k .. k + 2^j - 1), two source rows of the whole reach for the doubling
// along the row, one destination row for layouts whose pixels are not
// wholly written.
struct SeparableLayout {
    // pitch holds one region-wide row and widePitch one source row plus the mw - 1 pixels of
    // reach. An overflowing pitch sets total one past the limit, so SeparableWorkBytes reports -1.
    std::int64_t pitch, widePitch, total;
    SeparableLayout(ImageSize size, ImageSize mask, std::int32_t channels)
        : pitch(RowPitch(size.width, channels)),
          widePitch(RowPitch(static_cast<std::int64_t>(size.width) + mask.width - 1, channels)),
          total(pitch > kMaxCount || widePitch > kMaxCount
                    ? kMaxCount + 1
                    : pitch * (static_cast<std::int64_t>(mask.height) * (Levels(mask.height) + 1) + 1) +
                          2 * widePitch) {}
};

// The work block holds top + 1 rings of mh rows each, then the two wide source rows used as
// scratch for the reduction along the row, then one destination-width row out.
template <class Op> void Separable(const ExtremePass& p, std::uint8_t* work) {
    const std::int32_t mw = p.mask.width, mh = p.mask.height, c = p.channels;
    const SeparableLayout layout(p.size, p.mask, c);
    const std::int32_t top = Levels(mh);
    const std::size_t n = static_cast<std::size_t>(p.size.width) * static_cast<std::size_t>(c);
    const auto pitch = static_cast<std::size_t>(layout.pitch);
    const auto ring = pitch * static_cast<std::size_t>(mh);
    std::uint8_t* wide = work + ring * static_cast<std::size_t>(top + 1);
    std::uint8_t* wide2 = wide + static_cast<std::size_t>(layout.widePitch);
    std::uint8_t* out = wide2 + static_cast<std::size_t>(layout.widePitch);
    // Level row k sits in ring slot k % mh, so row k is overwritten only by row k + mh, after
    // every window that reaches it has been written.
    const auto row = [&](std::int32_t level, std::int32_t k) {
        return work + ring * static_cast<std::size_t>(level) + pitch * static_cast<std::size_t>(k % mh);
    };
    // Source row k of the windows arrives: reduce it, extend the levels.
    const auto arrive = [&](std::int32_t k) {
        ReduceAlongRow<Op>(ImageRow(p.src, p.srcStep, k), row(0, k), n, mw, c, wide, wide2);
        for (std::int32_t j = 1; j <= top; ++j) {
            // first is the oldest row of the run of 2^j rows ending at k, built from its two level
            // j - 1 halves. The loop breaks while fewer than 2^j rows have arrived, since every
            // higher level would need even earlier rows.
            const std::int32_t first = k - (1 << j) + 1;
            if (first < 0) break;
            const std::uint8_t* halves[2] = {row(j - 1, first), row(j - 1, first + (1 << (j - 1)))};
            CombineUpToFour<Op>(row(j, first), halves, 2, n, false);
        }
    };
    // Primes the rings with the mh - 1 rows shared by the first window, so each destination row
    // then needs one new arrival.
    for (std::int32_t k = 0; k + 1 < mh; ++k)
        arrive(k);
    // FilterExtreme always passes written == channels, so it writes straight into the destination.
    // With fewer written bytes the row goes through out, and only those bytes are copied, leaving
    // the rest of each pixel untouched.
    const bool whole = p.written == c;
    for (std::int32_t y = 0; y < p.size.height; ++y) {
        arrive(y + mh - 1);
        std::uint8_t* d = ImageRow(p.dst, p.dstStep, y);
        std::uint8_t* target = whole ? d : out;
        if (top > 0) {
            // Two overlapping runs of 2^top rows cover the window.
            const std::uint8_t* halves[2] = {row(top, y), row(top, y + mh - (1 << top))};
            CombineUpToFour<Op>(target, halves, 2, n, false);
        } else {
            // With top 0 the mask has at most four rows, so the first step takes all of them.
            // Unused slots repeat row y + k, and the count passed is the real number of rows.
            for (std::int32_t k = 0; k < mh; k += 4) {
                const std::uint8_t* rows[4] = {row(0, y + k), row(0, y + (k + 1 < mh ? k + 1 : k)),
                                               row(0, y + (k + 2 < mh ? k + 2 : k)),
                                               row(0, y + (k + 3 < mh ? k + 3 : k))};
                CombineUpToFour<Op>(target, rows, mh - k < 4 ? mh - k : 4, n, k > 0);
            }
        }
        if (!whole) CopyWrittenBytes(out, d, p.size.width, c, p.written);
    }
}

// Each chunk starts from Op::kNeutral, so the first combined cell sets its value. Cell (i, j) is
// source row j shifted i pixels, which costs mw x mh combines per sample.
template <class Op> void MaskWalk(const ExtremePass& p, const std::uint8_t* mask) {
    const std::int32_t c = p.channels;
    const std::size_t n = static_cast<std::size_t>(p.size.width) * static_cast<std::size_t>(c);
    for (std::int32_t y = 0; y < p.size.height; ++y) {
        const std::uint8_t* s = ImageRow(p.src, p.srcStep, y);
        ChunkedRow(ImageRow(p.dst, p.dstStep, y), n, c, p.written,
                   [&](std::uint8_t* acc, std::size_t from, std::size_t count) {
                       std::memset(acc, Op::kNeutral, count);
                       for (std::int32_t j = 0; j < p.mask.height; ++j)
                           for (std::int32_t i = 0; i < p.mask.width; ++i)
                               if (!mask || mask[static_cast<std::size_t>(j) * p.mask.width + i])
                                   CombineRows<Op>(acc, ImageRow(s, p.srcStep, j) + from +
                                                            static_cast<std::size_t>(i) * c,
                                                   count);
                   });
    }
}

// The accumulator starts as a copy of the first cell rather than the neutral value. A one-row mask
// combines along the row, and any other mask combines down the first column only.
template <class Op> void DirectLine(const ExtremePass& p) {
    const std::int32_t c = p.channels;
    const std::size_t n = static_cast<std::size_t>(p.size.width) * static_cast<std::size_t>(c);
    for (std::int32_t y = 0; y < p.size.height; ++y) {
        const std::uint8_t* s = ImageRow(p.src, p.srcStep, y);
        std::uint8_t* d = ImageRow(p.dst, p.dstStep, y);
        ChunkedRow(d, n, c, p.written, [&](std::uint8_t* acc, std::size_t from, std::size_t count) {
            std::memcpy(acc, s + from, count);
            if (p.mask.height == 1) {
                for (std::int32_t i = 1; i < p.mask.width; ++i)
                    CombineRows<Op>(acc, s + from + static_cast<std::size_t>(i) * c, count);
            } else {
                for (std::int32_t j = 1; j < p.mask.height; ++j)
                    CombineRows<Op>(acc, ImageRow(s, p.srcStep, j) + from, count);
            }
        });
    }
}

} // namespace

// Returns -1 when the layout does not fit a 32-bit count, which leaves the caller without work
// memory.
std::int64_t SeparableWorkBytes(ImageSize size, ImageSize mask, std::int32_t channels) {
    const SeparableLayout layout(size, mask, channels);
    return layout.total > kMaxCount ? -1 : layout.total;
}

PN_IMAGE_CLONES void SeparableExtreme(Extreme e, const ExtremePass& pass, std::uint8_t* work) {
    if (e == Extreme::Min)
        Separable<MinOp>(pass, work);
    else
        Separable<MaxOp>(pass, work);
}

PN_IMAGE_CLONES void MaskWalkExtreme(Extreme e, const ExtremePass& pass, const std::uint8_t* mask) {
    if (e == Extreme::Min)
        MaskWalk<MinOp>(pass, mask);
    else
        MaskWalk<MaxOp>(pass, mask);
}

PN_IMAGE_CLONES void DirectLineExtreme(Extreme e, const ExtremePass& pass) {
    if (e == Extreme::Min)
        DirectLine<MinOp>(pass);
    else
        DirectLine<MaxOp>(pass);
}

// The order decides which status wins when several arguments are bad: a null src with a bad size
// returns StatusNullPointer.
PrimitiveStatus CheckFilterArguments(const std::uint8_t* src, std::int32_t srcStep,
                                     const std::uint8_t* dst, std::int32_t dstStep, ImageSize size,
                                     ImageSize mask, ImagePoint anchor) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (BadImageSize(size)) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (mask.width < 1 || mask.height < 1) return StatusBadMaskSize;
    if (anchor.x < 0 || anchor.x >= mask.width || anchor.y < 0 || anchor.y >= mask.height)
        return StatusBadAnchor;
    return StatusOk;
}

PrimitiveStatus FilterExtreme(Extreme e, std::int32_t channels, const std::uint8_t* src,
                              std::int32_t srcStep, std::uint8_t* dst, std::int32_t dstStep,
                              ImageSize size, ImageSize mask, ImagePoint anchor) {
    if (const PrimitiveStatus s =
            CheckFilterArguments(src, srcStep, dst, dstStep, size, mask, anchor);
        s != StatusOk)
        return s;
    // A 1x1 window holds only the pixel itself, so the result is the source.
    if (mask.width == 1 && mask.height == 1) {
        switch (channels) {
        case 1: return CopyImage8uC1(src, srcStep, dst, dstStep, size);
        case 3: return CopyImage8uC3(src, srcStep, dst, dstStep, size);
        default: return CopyImage8uC4(src, srcStep, dst, dstStep, size);
        }
    }
    // For anchor (1, 2) at C3 this steps back two rows and 3 bytes, so pixel (0, 0) reads source
    // columns -1..mw-2 and rows -2..mh-3.
    const std::uint8_t* topLeft = ImageRow(src, srcStep, -anchor.y) -
                                  static_cast<std::ptrdiff_t>(anchor.x) * channels;
    const ExtremePass pass{topLeft, srcStep, dst, dstStep, size, mask, channels, channels};
    const bool line = mask.width == 1 || mask.height == 1;
    // Four-channel line masks need no work memory.
    if (channels == 4 && line) {
        DirectLineExtreme(e, pass);
        return StatusOk;
    }
    // C1 and C3 hold a pixel window of mw x channels 32-bit slots and a ring
    // of mh reduced rows; C4 a ring of mw four-sample columns. A count that
    // does not fit the allocators' 32-bit argument cannot be had.
    const std::int64_t slots = static_cast<std::int64_t>(mask.width) * (channels == 4 ? 4 : channels);
    // These checks only refuse sizes; the block actually allocated is SeparableWorkBytes.
    if (slots > kMaxCount) return StatusNoMemory;
    const std::int64_t pitch = RowPitch(size.width, channels);
    if (channels != 4 && (pitch > kMaxCount || mask.height * pitch > kMaxCount))
        return StatusNoMemory;
    const std::int64_t bytes = SeparableWorkBytes(size, mask, channels);
    // A -1 from SeparableWorkBytes leaves work null, the same as a failed allocation.
    std::uint8_t* work = bytes > 0 ? AlignedAlloc8u(static_cast<std::int32_t>(bytes)) : nullptr;
    if (!work) {
        if (channels != 4) return StatusNoMemory;
        // C4 needs no ring: walk every window (the same bytes, more time).
        MaskWalkExtreme(e, pass, nullptr);
        return StatusOk;
    }
    SeparableExtreme(e, pass, work);
    // The work block is released before return, so no state outlives the call.
    AlignedFree(work);
    return StatusOk;
}

} // namespace image_extremes
