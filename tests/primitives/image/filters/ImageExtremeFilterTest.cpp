// Minimum and maximum filters, erosion and dilation: brute-force windows
// and OpenCV's erode/dilate on exact-size bordered sources, every layout,
// random masks and anchors; copies for 1x1 masks; AC4 fourth bytes kept;
// the check orders and the work-memory failures.
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/NeighbourhoodWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using FilterEntry = decltype(PrimitiveDispatchTable::ippiFilterMin_8u_C1R);
using MorphEntry = decltype(PrimitiveDispatchTable::ippiErode_8u_C1R);

// One min or max entry, with its channel count and which extreme it takes.
struct FilterRow {
    const char* name;
    FilterEntry entry;
    bool maximum;
    int channels;
};

std::vector<FilterRow> FilterRows() {
    const auto& t = Primitives;
    return {{"ippiFilterMin_8u_C1R", t.ippiFilterMin_8u_C1R, false, 1},
            {"ippiFilterMin_8u_C3R", t.ippiFilterMin_8u_C3R, false, 3},
            {"ippiFilterMin_8u_C4R", t.ippiFilterMin_8u_C4R, false, 4},
            {"ippiFilterMax_8u_C1R", t.ippiFilterMax_8u_C1R, true, 1},
            {"ippiFilterMax_8u_C3R", t.ippiFilterMax_8u_C3R, true, 3},
            {"ippiFilterMax_8u_C4R", t.ippiFilterMax_8u_C4R, true, 4}};
}

// One erode or dilate entry. `written` is 3 for AC4, whose fourth byte is to be kept.
struct MorphRow {
    const char* name;
    MorphEntry entry;
    bool dilate;
    int channels;
    int written;
};

std::vector<MorphRow> MorphRows() {
    const auto& t = Primitives;
    return {{"ippiErode_8u_C1R", t.ippiErode_8u_C1R, false, 1, 1},
            {"ippiErode_8u_C3R", t.ippiErode_8u_C3R, false, 3, 3},
            {"ippiErode_8u_AC4R", t.ippiErode_8u_AC4R, false, 4, 3},
            {"ippiDilate_8u_C1R", t.ippiDilate_8u_C1R, true, 1, 1},
            {"ippiDilate_8u_C3R", t.ippiDilate_8u_C3R, true, 3, 3},
            {"ippiDilate_8u_AC4R", t.ippiDilate_8u_AC4R, true, 4, 3}};
}

// Masks of the filters: lines (the four-channel direct forms), small and
// large rectangles (the doubling row pass), 1x1.
const std::vector<ImageSize> kMaskSizes = {{1, 1}, {3, 1}, {1, 3}, {2, 2}, {3, 3}, {5, 4},
                                           {4, 7}, {9, 2}, {15, 15}, {17, 3}, {1, 12}, {6, 8}, {2, 5}};

// The source shape comes from NearAnchor on the mask and a random anchor. Each output is compared
// against WindowExtreme of the same window, for every channel.
TEST(ImageExtremeFilterTest, MinAndMaxEqualTheBruteForceWindowForEveryMaskAndAnchor) {
    std::mt19937 random(18);
    for (const FilterRow& row : FilterRows())
        for (ImageSize mask : kMaskSizes)
            for (int width : {1, 2, 5, 37}) {
                const ImagePoint anchor{static_cast<int>(random() % mask.width),
                                        static_cast<int>(random() % mask.height)};
                const ImageSize region{width, 6};
                const TBorderedSource s(region, TWindowShape::NearAnchor(mask, anchor), row.channels,
                                        static_cast<std::uint32_t>(random()));
                TGuardedImage d(width, 6, row.channels, static_cast<std::uint32_t>(random()));
                ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, anchor), StatusOk);
                const auto want = WindowReference(s, row.channels, row.channels, [&](const TWindowView& w, int c) {
                    return WindowExtreme(w, c, row.maximum);
                });
                EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.channels, want), "")
                    << row.name << " mask " << mask.width << "x" << mask.height << " anchor " << anchor.x << ","
                    << anchor.y << " width " << width;
                EXPECT_EQ(d.StrayWrite(row.channels), "") << row.name;
            }
}

TEST(ImageExtremeFilterTest, OneBrightSampleSpreadsOverTheWindowsThatCoverIt) {
    // Anchor (0, 0) reaches right and below, so the 255 at source (6, 4)
    // shows in destination pixels (4..6, 3..4) of a 3x2 Max, and Min is 0
    // everywhere since no window is all 255.
    const ImageSize mask{3, 2}, region{9, 7};
    for (bool maximum : {false, true}) {
        // The source and destination use different seeds, so a plain copy would not pass.
        TBorderedSource s(region, TWindowShape::NearAnchor(mask, {0, 0}), 1, 1);
        s.Fill([](int x, int y, int) { return x == 6 && y == 4 ? 255 : 0; });
        TGuardedImage d(9, 7, 1, 2);
        const FilterEntry entry = maximum ? Primitives.ippiFilterMax_8u_C1R : Primitives.ippiFilterMin_8u_C1R;
        ASSERT_EQ(entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, {0, 0}), StatusOk);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) {
                // With anchor (0, 0), output (x, y) covers columns x..x+2 and rows y..y+1. (6, 4)
                // falls in it exactly when x is 4..6 and y is 3..4.
                const bool covered = maximum && x >= 4 && x <= 6 && y >= 3 && y <= 4;
                EXPECT_EQ(d.At(x, y, 0), covered ? 255 : 0) << x << "," << y;
            }
    }
}

// A random mask with at least one non-zero byte; `holes` leaves cells zero
// at random, otherwise every byte is non-zero (1, 2 or 255: all count).
std::vector<std::uint8_t> RandomMask(std::mt19937& random, ImageSize size, bool holes) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(size.width) * size.height);
    static const std::uint8_t kOn[3] = {1, 2, 255};
    for (auto& m : mask)
        m = holes && random() % 2 ? 0 : kOn[random() % 3];
    // Forcing one cell to 1 keeps the mask from being all zero, which the entries reject with
    // StatusZeroMask.
    mask[random() % mask.size()] = 1;
    return mask;
}

// Each erode and dilate entry is compared with OpenCV over every mask size, with and without
// holes, using random anchors and widths.
TEST(ImageExtremeFilterTest, ErodeAndDilateEqualOpenCvForRandomMasksAndAnchors) {
    std::mt19937 random(7);
    for (const MorphRow& row : MorphRows())
        for (ImageSize mask : kMaskSizes)
            for (bool holes : {false, true})
                for (int width : {1, 3, 6, 41}) {
                    const auto bytes = RandomMask(random, mask, holes);
                    const ImagePoint anchor{static_cast<int>(random() % mask.width),
                                            static_cast<int>(random() % mask.height)};
                    const ImageSize region{width, 5};
                    const TWindowShape shape = TWindowShape::NearAnchor(mask, anchor);
                    TBorderedSource s(region, shape, row.channels, static_cast<std::uint32_t>(random()));
                    TGuardedImage d(width, 5, row.channels, static_cast<std::uint32_t>(random()));
                    ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, bytes.data(), mask, anchor),
                              StatusOk)
                        << row.name;
                    // OpenCV filters the whole bordered block; its pixel
                    // (x + ax, y + ay) has our pixel (x, y)'s window.
                    const cv::Mat block(region.height + mask.height - 1, region.width + mask.width - 1,
                                        CV_8UC(row.channels), &s.At(-shape.left, -shape.top, 0),
                                        static_cast<std::size_t>(s.Step()));
                    // OpenCV also treats every non-zero mask byte as part of the kernel. The
                    // const_cast only satisfies the constructor.
                    const cv::Mat kernel(mask.height, mask.width, CV_8U, const_cast<std::uint8_t*>(bytes.data()));
                    cv::Mat out;
                    if (row.dilate)
                        cv::dilate(block, out, kernel, cv::Point(anchor.x, anchor.y));
                    else
                        cv::erode(block, out, kernel, cv::Point(anchor.x, anchor.y));
                    // At (x + ax, y + ay), OpenCV reads block columns x..x+mw-1 and rows
                    // y..y+mh-1. These lie inside the block, so its default border never reaches
                    // the cropped pixels.
                    const cv::Mat inner = out(cv::Rect(anchor.x, anchor.y, region.width, region.height)).clone();
                    // The clone is continuous, so datastart..dataend is exactly W * H * channels
                    // bytes in the row order Mismatch expects.
                    const std::vector<std::uint8_t> want(inner.datastart, inner.dataend);
                    EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.written, want), "")
                        << row.name << " mask " << mask.width << "x" << mask.height << (holes ? " with holes" : "")
                        << " anchor " << anchor.x << "," << anchor.y << " width " << width;
                    EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
                }
}

TEST(ImageExtremeFilterTest, OneByOneMasksCopyTheRegion) {
    // A single non-zero mask byte makes the 1x1 morphology mask valid.
    static const std::uint8_t one = 7;
    for (const FilterRow& row : FilterRows()) {
        // A guarded image serves as the source, because a 1x1 mask reads nothing beyond the
        // region.
        TGuardedImage s(5, 3, row.channels, 1), d(5, 3, row.channels, 2);
        ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), {1, 1}, {0, 0}), StatusOk);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < row.channels; ++c)
                    ASSERT_EQ(d.At(x, y, c), s.At(x, y, c)) << row.name;
    }
    for (const MorphRow& row : MorphRows()) {
        TGuardedImage s(5, 3, row.channels, 3), d(5, 3, row.channels, 4);
        ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), &one, {1, 1}, {0, 0}), StatusOk);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < row.written; ++c)
                    ASSERT_EQ(d.At(x, y, c), s.At(x, y, c)) << row.name;
        EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
    }
}

struct FilterArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    const std::uint8_t* mask;
    ImageSize maskSize;
    ImagePoint anchor;
};
using Fault = TArgumentFault<FilterArgs>;

TEST(ImageExtremeFilterTest, EachEntryKeepsItsCheckOrder) {
    // The all-zero mask is a valid pointer that triggers StatusZeroMask.
    static const std::uint8_t zeros[9] = {};
    const Fault nullSrc{"null source", [](FilterArgs& x) { x.s = nullptr; }, StatusNullPointer};
    const Fault nullDst{"null destination", [](FilterArgs& x) { x.d = nullptr; }, StatusNullPointer};
    const Fault nullMask{"null mask", [](FilterArgs& x) { x.mask = nullptr; }, StatusNullPointer};
    const Fault width0{"width 0", [](FilterArgs& x) { x.size.width = 0; }, StatusBadSize};
    const Fault height0{"height 0", [](FilterArgs& x) { x.size.height = 0; }, StatusBadSize};
    const Fault srcStep0{"source step 0", [](FilterArgs& x) { x.sStep = 0; }, StatusBadStep};
    const Fault dstStep0{"destination step 0", [](FilterArgs& x) { x.dStep = 0; }, StatusBadStep};
    const Fault maskWidth0{"mask width 0", [](FilterArgs& x) { x.maskSize.width = 0; }, StatusBadMaskSize};
    const Fault zeroMask{"all-zero mask", [](FilterArgs& x) { x.mask = zeros; }, StatusZeroMask};
    // Anchor x 3 equals the mask width, one past the last column.
    const Fault anchorOut{"anchor x 3", [](FilterArgs& x) { x.anchor.x = 3; }, StatusBadAnchor};
    const Fault anchorNeg{"anchor y -1", [](FilterArgs& x) { x.anchor.y = -1; }, StatusBadAnchor};
    // A step one byte short reports StatusBadStride, which differs from the StatusBadStep returned
    // for a zero step.
    const Fault srcShort{"source step one short", [](FilterArgs& x) { x.sStep -= 1; }, StatusBadStride};
    const Fault dstShort{"destination step one short", [](FilterArgs& x) { x.dStep -= 1; }, StatusBadStride};

    for (const FilterRow& row : FilterRows()) {
        TGuardedImage s(8, 6, row.channels, 1), d(4, 2, row.channels, 2);
        // Min and max take no mask bytes, so the mask field stays null. The region sits one pixel
        // into a larger guarded image, which leaves room for the 3x3 reach.
        const FilterArgs valid{&s.At(1, 1, 0), s.Step(), d.Roi(), d.Step(), d.Size(), nullptr, {3, 3}, {1, 1}};
        ExpectCheckOrder(row.name, valid,
                         {nullSrc, nullDst, width0, height0, srcStep0, dstStep0, maskWidth0, anchorOut, anchorNeg},
                         [&](const FilterArgs& x) {
                             return row.entry(x.s, x.sStep, x.d, x.dStep, x.size, x.maskSize, x.anchor);
                         },
                         [&] { return d.Untouched(); });
    }
    static const std::uint8_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (const MorphRow& row : MorphRows()) {
        // Rows exactly as long as the checks demand.
        TBorderedSource s({4, 2}, TWindowShape::NearAnchor({3, 3}, {1, 1}), row.channels, 3);
        // The destination is an exact 4 * c step buffer filled with 9. A fault that writes
        // anything shows in the all-9 check.
        std::vector<std::uint8_t> dBytes(static_cast<std::size_t>(4 * row.channels * 2), 9);
        const FilterArgs valid{s.Roi(), s.Step(), dBytes.data(), 4 * row.channels, {4, 2}, ones, {3, 3}, {1, 1}};
        ExpectCheckOrder(row.name, valid,
                         {nullSrc, nullDst, nullMask, srcStep0, dstStep0, width0, height0, maskWidth0, zeroMask,
                          anchorOut, anchorNeg, srcShort, dstShort},
                         [&](const FilterArgs& x) {
                             return row.entry(x.s, x.sStep, x.d, x.dStep, x.size, x.mask, x.maskSize, x.anchor);
                         },
                         [&] { return std::all_of(dBytes.begin(), dBytes.end(), [](std::uint8_t b) { return b == 9; }); });
        // The same exact steps succeed, so the one-short faults sit right on the accepted
        // boundary.
        EXPECT_EQ(row.entry(s.Roi(), s.Step(), dBytes.data(), 4 * row.channels, {4, 2}, ones, {3, 3}, {1, 1}),
                  StatusOk)
            << row.name << ": exact steps pass";
    }
}

TEST(ImageExtremeFilterTest, WorkMemoryBeyondTheAllocatorGivesNoMemoryBeforeAnyRead) {
    // Nothing is read or written: the sizes fail before the first access.
    std::uint8_t pixel[4] = {1, 2, 3, 4};
    std::uint8_t out[4] = {};
    for (const FilterRow& row : FilterRows()) {
        // C1 and C3: the ring of mask-height reduced rows does not fit a
        // 32-bit count (C4 needs no such ring).
        if (row.channels != 4) {
            // 1024 * 2^23 alone is already 2^33, past any 32-bit count. The one-pixel source with
            // step 1 is never read.
            EXPECT_EQ(row.entry(pixel, 1, out, 4, {1024, 1}, {2, 1 << 23}, {0, 0}), StatusNoMemory) << row.name;
        }
        // C3 and C4: the mask-width slots do not fit.
        if (row.channels != 1) {
            EXPECT_EQ(row.entry(pixel, 1, out, 4, {1, 1}, {(1 << 30) + 1, 2}, {0, 0}), StatusNoMemory) << row.name;
        }
    }
}

} // namespace
