/*
 * Builds the state block of a three-channel morphology filter for a region of a given width.
 * Analyse sorts the mask into empty, general, an axis-aligned rectangle of non-zero bytes, or runs
 * (one run per row, each holding the anchor column), and keeps the numbers the last two kinds
 * store. MorphologyInitAlloc sizes one aligned allocation by kind for the header, record, tables,
 * mask copy and work area. It then writes the record and tables after the 80-byte header, the
 * header words at offset 0, and the mask copy (or zeroes) at WordMask. MorphologyFree releases the
 * block.
 */
#include "primitives/image/filters/ImageMorphologyState.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace image_morphology {

namespace {

// Row sizes scale the region width by this pixel size.
constexpr std::int32_t kChannels = 3;
// The kind-specific record starts at this offset.
constexpr std::int32_t kHeaderBytes = 80;

// Records a row's first run only; a row with a second run makes the mask general.
struct Run {
    std::int32_t first = -1, last = -1; // columns; -1 for a row without a run
    std::int32_t Length() const { return last - first + 1; }
};

// The kind of a mask and what its state stores about it.
struct Analysis {
    MaskKind kind = KindGeneral;
    std::int32_t width = 0, height = 0;   // rectangle width and height h
    std::int32_t offsetX = 0, offsetY = 0; // anchor offsets from the rectangle
    // rowOffsets and lengthIndex hold one entry per non-empty row. lengths holds the distinct run
    // lengths in descending order. anchorFromFirst gives, per distinct length, the anchor column
    // minus the run's first column.
    std::vector<std::int32_t> rowOffsets, lengthIndex, lengths, anchorFromFirst;
};

// For a 3x3 plus with anchor (1, 1), the runs are [1,1], [0,2] and [1,1]. That is not a rectangle,
// and every run holds column 1. The result is lengths {3, 1}, anchorFromFirst {1, 0}, rowOffsets
// {0, 1, 2} and lengthIndex {1, 0, 1}.
Analysis Analyse(const std::uint8_t* mask, ImageSize size, ImagePoint anchor) {
    Analysis a;
    std::vector<Run> runs(static_cast<std::size_t>(size.height));
    bool anyNonZero = false, multiRun = false;
    for (std::int32_t j = 0; j < size.height; ++j) {
        const std::uint8_t* row = mask + static_cast<std::size_t>(j) * size.width;
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < size.width; ++i) {
            if (!row[i]) continue;
            // A run starts at a non-zero byte in column 0 or after a zero byte; only the first run
            // updates first and last.
            if (i == 0 || !row[i - 1]) ++count;
            if (count == 1) {
                if (runs[j].first < 0) runs[j].first = i;
                runs[j].last = i;
            }
        }
        anyNonZero = anyNonZero || count > 0;
        multiRun = multiRun || count > 1;
    }
    if (!anyNonZero) {
        a.kind = KindEmpty;
        return a;
    }
    // Masks of 256 rows or more stay general whatever their shape.
    if (size.height >= 256 || multiRun) return a; // general
    std::int32_t firstRow = -1, lastRow = -1, left = size.width, right = -1;
    for (std::int32_t j = 0; j < size.height; ++j) {
        if (runs[j].first < 0) continue;
        if (firstRow < 0) firstRow = j;
        lastRow = j;
        left = std::min(left, runs[j].first);
        right = std::max(right, runs[j].last);
    }
    // The bounding box of the runs, with the anchor stored relative to its top-left corner.
    a.width = right - left + 1;
    a.height = lastRow - firstRow + 1;
    a.offsetX = anchor.x - left;
    a.offsetY = anchor.y - firstRow;
    bool rectangle = true;
    for (std::int32_t j = firstRow; j <= lastRow; ++j)
        rectangle = rectangle && runs[j].first == left && runs[j].last == right;
    if (rectangle) {
        a.kind = KindRectangle;
        return a;
    }
    // One run per row: every run holds the anchor column, the anchor row
    // lies within the non-zero rows, and runs of one length share their
    // offset from the anchor column.
    if (anchor.y < firstRow || anchor.y > lastRow) return a;
    for (std::int32_t j = firstRow; j <= lastRow; ++j) {
        const Run& r = runs[j];
        if (r.first < 0) continue;
        if (anchor.x < r.first || anchor.x > r.last) return a;
        // Compares each row with the rows above it: two runs of equal length must start at the
        // same column, so one anchor offset per length suffices.
        for (std::int32_t k = firstRow; k < j; ++k)
            if (runs[k].first >= 0 && runs[k].Length() == r.Length() && runs[k].first != r.first)
                return a;
    }
    for (std::int32_t j = firstRow; j <= lastRow; ++j)
        if (runs[j].first >= 0 &&
            std::find(a.lengths.begin(), a.lengths.end(), runs[j].Length()) == a.lengths.end())
            a.lengths.push_back(runs[j].Length());
    std::sort(a.lengths.begin(), a.lengths.end(), std::greater<>());
    a.anchorFromFirst.resize(a.lengths.size());
    for (std::int32_t j = firstRow; j <= lastRow; ++j) {
        if (runs[j].first < 0) continue;
        // The position in the descending lengths is the row's length index.
        const auto index = std::find(a.lengths.begin(), a.lengths.end(), runs[j].Length()) - a.lengths.begin();
        a.rowOffsets.push_back(j - firstRow);
        a.lengthIndex.push_back(static_cast<std::int32_t>(index));
        a.anchorFromFirst[static_cast<std::size_t>(index)] = anchor.x - runs[j].first;
    }
    a.kind = KindRuns;
    return a;
}

std::int64_t RoundUp(std::int64_t v, std::int64_t to) {
    return (v + to - 1) / to * to;
}

} // namespace

// A null state is reported only after the mask is analysed and sized, and before anything is
// allocated.
PrimitiveStatus MorphologyInitAlloc(std::int32_t width, const std::uint8_t* mask, ImageSize maskSize,
                                    ImagePoint anchor, MorphologyState** state) {
    if (!mask) return StatusNullPointer;
    if (width < 1) return StatusBadSize;
    if (maskSize.width < 1 || maskSize.height < 1) return StatusBadSize;
    if (anchor.x < 0 || anchor.x >= maskSize.width || anchor.y < 0 || anchor.y >= maskSize.height)
        return StatusBadAnchor;

    const Analysis a = Analyse(mask, maskSize, anchor);
    const std::int64_t maskBytes = static_cast<std::int64_t>(maskSize.width) * maskSize.height;
    // The mask copy is rounded up to 16 bytes, so a 3x3 mask takes 16.
    const std::int64_t bm = RoundUp(maskBytes, 16);
    // One three-channel work row for the region, plus 32 bytes.
    const std::int64_t rowBytes = static_cast<std::int64_t>(kChannels) * width + 32;
    const std::int64_t d = static_cast<std::int64_t>(a.rowOffsets.size());
    const std::int64_t g = static_cast<std::int64_t>(a.lengths.size());
    std::int64_t maskAt = kHeaderBytes, workAt = 0, total = 0, rowSize = 0;
    switch (a.kind) {
    case KindEmpty:
        total = bm + kHeaderBytes;
        break;
    case KindGeneral:
        rowSize = RoundUp((static_cast<std::int64_t>(width) + maskSize.width) * kChannels, 16);
        // The work area starts at the first 32-byte boundary after the mask
        // copy; the 16 bytes beyond the header allow for it.
        workAt = RoundUp(maskAt + bm, 32);
        // The 96 fixed bytes are the 80-byte header plus the 16 the comment above allows. The work
        // area is the larger of 2 x mh rows and 3 x mh bytes.
        total = bm + 96 + std::max(2 * maskSize.height * rowSize, static_cast<std::int64_t>(kChannels) * maskSize.height);
        break;
    case KindRectangle:
        // 112 is the 80-byte header plus the 24-byte record, rounded up to 16.
        maskAt = 112;
        workAt = maskAt + bm;
        // For width 100 and a 3x3 rectangle: bm 16 and rowBytes 332 give 16 + 112 + (48 + 1992 +
        // 32) = 2200.
        total = bm + 112 + (16 * a.height + 2 * a.height * rowBytes + 32);
        break;
    case KindRuns:
        // The 48-byte record ends at 128, followed by four int32 tables of d, d, g and g entries,
        // 8(d + g) bytes in all.
        maskAt = 128 + 8 * (d + g);
        workAt = maskAt + bm;
        // For the plus at width 100 (d 3, g 2): maskAt is 168, and total is 16 + 168 + (60 + 332 x
        // 7 + 36) = 2604.
        total = bm + 128 + 8 * (d + g) + (20 * a.height + rowBytes * (a.height * g + 1) + 36);
        break;
    }
    if (!state) return StatusNullPointer;
    // Sizes whose total cannot pass the 32-bit allocator argument are refused.
    if (total > std::numeric_limits<std::int32_t>::max()) return StatusNoMemory;
    std::uint8_t* block = AlignedAlloc8u(static_cast<std::int32_t>(total));
    if (!block) return StatusNoMemory;
    *state = reinterpret_cast<MorphologyState*>(block);

    // Words and record fields a kind does not set stay 0.
    std::memset(block, 0, static_cast<std::size_t>(std::min<std::int64_t>(total, maskAt)));
    // Built whole and copied to offset 0 at the end, over the bytes already zeroed.
    std::int32_t header[kHeaderWords] = {};
    const auto word = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    header[WordMask] = word(maskAt);
    header[WordTotal] = word(total);
    header[WordType] = 1;
    header[WordChannels] = kChannels;
    header[WordRegionWidth] = width;
    header[WordMinusOne] = -1;
    header[WordKind] = a.kind;
    switch (a.kind) {
    case KindEmpty:
        header[WordRecord] = kHeaderBytes; // no record is stored there
        header[WordWidth] = maskSize.width;
        header[WordHeight] = maskSize.height;
        break;
    case KindGeneral:
        header[WordMaskAgain] = header[WordMaskAgain + 1] = word(maskAt);
        header[WordWork] = word(workAt);
        header[WordWidth] = maskSize.width;
        header[WordHeight] = maskSize.height;
        header[WordAnchorX] = anchor.x;
        header[WordAnchorY] = anchor.y;
        header[WordReachX] = maskSize.width - anchor.x - 1;
        header[WordReachY] = maskSize.height - anchor.y - 1;
        header[WordRowSize] = word(rowSize);
        break;
    case KindRectangle:
    case KindRuns: {
        header[WordWork] = word(workAt);
        header[WordRecord] = kHeaderBytes;
        header[WordWidth] = a.width;
        header[WordHeight] = a.height;
        header[WordAnchorX] = a.offsetX;
        header[WordAnchorY] = a.offsetY;
        // Record: width, height, anchor offsets, two reserved words; kind 2
        // adds d, g and the offsets of its four tables.
        std::int32_t record[12] = {a.width, a.height, a.offsetX, a.offsetY, 0, 0};
        if (a.kind == KindRuns) {
            // The offsets follow the copy order below: row offsets, length indices, lengths,
            // anchor offsets.
            const std::int32_t tables[4] = {128, word(128 + 4 * d), word(128 + 8 * d), word(128 + 8 * d + 4 * g)};
            record[6] = word(d);
            record[7] = word(g);
            std::memcpy(record + 8, tables, sizeof tables);
            std::uint8_t* t = block + 128;
            for (const auto* v : {&a.rowOffsets, &a.lengthIndex, &a.lengths, &a.anchorFromFirst}) {
                std::memcpy(t, v->data(), v->size() * sizeof(std::int32_t));
                t += v->size() * sizeof(std::int32_t);
            }
        }
        // The record is 24 bytes (six words) for rectangles and 48 bytes (twelve words) for runs.
        std::memcpy(block + kHeaderBytes, record, a.kind == KindRuns ? 48 : 24);
        break;
    }
    }
    std::memcpy(block, header, sizeof header);
    // An empty mask stores zeroes in place of its copy; the status of either call is not used.
    if (a.kind == KindEmpty)
        (void)CheckedZero8u(block + maskAt, static_cast<std::int32_t>(maskBytes));
    else
        (void)CheckedCopy(mask, block + maskAt, static_cast<std::int32_t>(maskBytes));
    return StatusOk;
}

// A null state returns StatusNullPointer without freeing anything.
PrimitiveStatus MorphologyFree(MorphologyState* state) {
    if (!state) return StatusNullPointer;
    AlignedFree(state);
    return StatusOk;
}

} // namespace image_morphology
