// Median filters on exact-size bordered sources: square masks against
// OpenCV's medianBlur in C1, C3 and C4; rectangular masks and every anchor
// corner against a sort of each window (including the masks whose
// 10 * width + height code names a fixed engine: 1x21, 1x23, 3x21, 1x41,
// 3x25, 1x45); cross and colour medians against brute force with many
// ties; the check orders and the work-memory failure of one-column masks.
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/NeighbourhoodWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using MedianEntry = decltype(PrimitiveDispatchTable::ippiFilterMedian_8u_C1R);
using CodeEntry = decltype(PrimitiveDispatchTable::ippiFilterMedianCross_8u_C1R);

struct MedianRow {
    const char* name;
    MedianEntry entry;
    // Mask medians write every channel, so channels also serves as the written count.
    int channels;
};

std::vector<MedianRow> MedianRows() {
    const auto& t = Primitives;
    return {{"ippiFilterMedian_8u_C1R", t.ippiFilterMedian_8u_C1R, 1},
            {"ippiFilterMedian_8u_C3R", t.ippiFilterMedian_8u_C3R, 3},
            {"ippiFilterMedian_8u_C4R", t.ippiFilterMedian_8u_C4R, 4}};
}

// Collects all width x height samples of channel c and takes the element at size / 2. With odd
// mask sides the count is odd and that element is the exact middle, the fifth of nine for 3x3.
int WindowMedian(const TWindowView& w, int c) {
    std::vector<int> values;
    for (int j = 0; j < w.Shape().height; ++j)
        for (int i = 0; i < w.Shape().width; ++i)
            values.push_back(w(i, j, c));
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The whole bordered block as an OpenCV image (rows exactly as long as the reach).
cv::Mat Block(const TBorderedSource& s) {
    const TWindowShape& w = s.Window();
    const ImageSize r = s.Region();
    // Steps back over the top rows and left pixels of reach to the block's first sample.
    const std::uint8_t* first = s.Roi() - w.top * static_cast<std::ptrdiff_t>(s.Step()) - w.left * s.Channels();
    // Wraps the source memory without copying; callers clone it before filtering.
    return cv::Mat(r.height + w.height - 1, r.width + w.width - 1, CV_8UC(s.Channels()),
                   const_cast<std::uint8_t*>(first), static_cast<std::size_t>(s.Step()));
}

TEST(ImageMedianTest, SquareMasksEqualOpenCvMedianBlurInEveryLayout) {
    // The seed is incremented for every image, so each source and destination differs.
    std::uint32_t seed = 3;
    for (const MedianRow& row : MedianRows())
        for (int k : {3, 5, 7, 9})
            for (ImageSize region : {ImageSize{1, 1}, ImageSize{2, 3}, ImageSize{37, 4}, ImageSize{97, 3}}) {
                const ImageSize mask{k, k};
                const TBorderedSource s(region, TWindowShape::Centred(mask), row.channels, seed++);
                TGuardedImage d(region.width, region.height, row.channels, seed++);
                // The anchor sits at the mask centre, matching the Centred border.
                ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, {k / 2, k / 2}), StatusOk);
                cv::Mat full;
                // cv::medianBlur needs an odd square aperture. The clone gives OpenCV a continuous
                // copy, and OpenCV's own border only affects the k / 2 margin that is cropped
                // next.
                cv::medianBlur(Block(s).clone(), full, k);
                const cv::Mat inner = full(cv::Rect(k / 2, k / 2, region.width, region.height));
                // Packs the cropped rows without padding, matching the layout Mismatch expects.
                std::vector<std::uint8_t> want(inner.total() * inner.elemSize());
                for (int y = 0; y < inner.rows; ++y)
                    std::copy_n(inner.ptr(y), inner.cols * inner.elemSize(), want.data() + y * inner.cols * inner.elemSize());
                EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.channels, want), "")
                    << row.name << " k " << k << " width " << region.width;
                EXPECT_EQ(d.StrayWrite(row.channels), "") << row.name;
            }
}

TEST(ImageMedianTest, RectangularMasksAndAnchorsEqualASortOfEachWindow) {
    // The list mixes single rows, single columns and tall masks, including the 1x21 to 1x45 set
    // from the header.
    const std::vector<ImageSize> masks = {{1, 1}, {3, 1}, {5, 1}, {1, 3},  {1, 5},  {1, 7},  {3, 3},
                                          {5, 5}, {7, 3}, {3, 7}, {9, 5},  {1, 21}, {1, 23}, {3, 21},
                                          {1, 41}, {3, 25}, {1, 45}, {21, 1}, {7, 1}};
    std::mt19937 random(101);
    for (const MedianRow& row : MedianRows())
        for (ImageSize mask : masks)
            for (ImagePoint anchor : {ImagePoint{0, 0}, ImagePoint{mask.width - 1, mask.height - 1},
                                      ImagePoint{mask.width / 2, 0}})
                for (int width : {1, 6, 33}) {
                    const ImageSize region{width, 3};
                    // The three anchors are the top-left corner, the bottom-right corner and the
                    // top middle; NearAnchor places the border to match, so each window lies
                    // wholly inside the source.
                    const TBorderedSource s(region, TWindowShape::NearAnchor(mask, anchor), row.channels,
                                            static_cast<std::uint32_t>(random()));
                    TGuardedImage d(width, 3, row.channels, static_cast<std::uint32_t>(random()));
                    ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, anchor), StatusOk);
                    // The reference takes the median of each window under the given anchor.
                    const auto want = WindowReference(s, row.channels, row.channels, WindowMedian);
                    EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.channels, want), "")
                        << row.name << " mask " << mask.width << "x" << mask.height << " anchor " << anchor.x
                        << "," << anchor.y << " width " << width;
                    EXPECT_EQ(d.StrayWrite(row.channels), "") << row.name;
                }
}

TEST(ImageMedianTest, TiedAndSkewedWindowsGiveTheMiddleValue) {
    // Few distinct values make long runs of equal samples, which move the
    // histogram median by whole bins and stress the network ties.
    std::mt19937 random(5);
    for (ImageSize mask : {ImageSize{3, 3}, ImageSize{5, 5}, ImageSize{7, 7}, ImageSize{1, 9}}) {
        const ImageSize region{41, 5};
        TBorderedSource s(region, TWindowShape::Centred(mask), 1, 9);
        // About a third of the samples are 255 and the rest are 0 or 1, chosen by a second
        // random() draw, so windows hold long runs of equal values.
        s.Fill([&](int, int, int) { return random() % 3 == 0 ? 255 : random() % 2; });
        TGuardedImage d(41, 5, 1, 4);
        ASSERT_EQ(Primitives.ippiFilterMedian_8u_C1R(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask,
                                                     {mask.width / 2, mask.height / 2}),
                  StatusOk);
        EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, 1, 1, WindowReference(s, 1, 1, WindowMedian)), "")
            << mask.width << "x" << mask.height;
    }
}

// Arguments of the mask-and-anchor median entries for the check-order runs.
struct MedianArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    ImageSize mask;
    ImagePoint anchor;
};

TEST(ImageMedianTest, ChecksComeInOrderAndWriteNothing) {
    // A zeroed 7x7 source. valid starts at row 1, column 1, which is enough for a 3x3 mask
    // anchored at (1, 1) over a 3x3 region.
    std::uint8_t src[7 * 7] = {};
    TGuardedImage d(3, 3, 1, 8);
    const MedianArgs valid{src + 7 + 1, 7, d.Roi(), d.Step(), {3, 3}, {3, 3}, {1, 1}};
    // The faults are listed in the order the entries are expected to check them.
    const std::vector<TArgumentFault<MedianArgs>> faults = {
        {"null destination", [](MedianArgs& a) { a.d = nullptr; }, StatusNullPointer},
        {"zero width", [](MedianArgs& a) { a.size.width = 0; }, StatusBadSize},
        {"zero source step", [](MedianArgs& a) { a.sStep = 0; }, StatusBadStep},
        {"even mask height", [](MedianArgs& a) { a.mask = {3, 2}; }, StatusBadMaskSize},
        {"anchor beyond the mask", [](MedianArgs& a) { a.anchor = {3, 0}; }, StatusBadAnchor},
    };
    for (const MedianRow& row : MedianRows())
        ExpectCheckOrder(
            row.name, valid, faults,
            [&](const MedianArgs& a) { return row.entry(a.s, a.sStep, a.d, a.dStep, a.size, a.mask, a.anchor); },
            [&] { return d.Untouched(); });
    // An even mask width is rejected like the even height in the list; the anchor (0, 0) stays
    // inside the mask.
    EXPECT_EQ(Primitives.ippiFilterMedian_8u_C1R(src, 7, d.Roi(), d.Step(), {3, 3}, {4, 3}, {0, 0}),
              StatusBadMaskSize);
}

TEST(ImageMedianTest, OneColumnSlotsBeyondTheAllocatorGiveNoMemoryBeforeAnyRead) {
    // 2^29 + 1 slots of 32 bits exceed the allocators' 32-bit byte count; the
    // single source byte shows that nothing of the mask's reach is read.
    const std::uint8_t pixel[1] = {7};
    // Four channels, so the destination fits every layout's output.
    TGuardedImage d(1, 1, 4, 3);
    for (const MedianRow& row : MedianRows()) {
        // The region is 1x1, but the mask spans 2^29 + 1 rows.
        EXPECT_EQ(row.entry(pixel, 1, d.Roi(), d.Step(), {1, 1}, {1, (1 << 29) + 1}, {0, 0}), StatusNoMemory)
            << row.name;
        // The destination keeps its fill, so the failure returns before any write.
        EXPECT_TRUE(d.Untouched()) << row.name;
    }
}

// Cross and colour medians.
struct CodeRow {
    const char* name;
    CodeEntry entry;
    // Selects ColourMedian over CrossMedian as the reference.
    bool colour;
    int channels;
    // 3 of 4 for AC4, with the fourth byte left alone.
    int written;
};

std::vector<CodeRow> CodeRows() {
    const auto& t = Primitives;
    return {{"ippiFilterMedianCross_8u_C1R", t.ippiFilterMedianCross_8u_C1R, false, 1, 1},
            {"ippiFilterMedianCross_8u_C3R", t.ippiFilterMedianCross_8u_C3R, false, 3, 3},
            {"ippiFilterMedianCross_8u_AC4R", t.ippiFilterMedianCross_8u_AC4R, false, 4, 3},
            {"ippiFilterMedianColor_8u_C3R", t.ippiFilterMedianColor_8u_C3R, true, 3, 3},
            {"ippiFilterMedianColor_8u_AC4R", t.ippiFilterMedianColor_8u_AC4R, true, 4, 3}};
}

// Takes the full middle row and the middle column without its centre: 2 * side - 1 values, 5 for
// 3x3 and 9 for 5x5. The middle of them is the median. h comes from the width, so the window must
// be square.
int CrossMedian(const TWindowView& w, int c) {
    const int h = w.Shape().width / 2;
    std::vector<int> values;
    for (int k = 0; k < w.Shape().width; ++k) {
        values.push_back(w(k, h, c));
        if (k != h) values.push_back(w(h, k, c));
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Bytes 0..2 of the window pixel with the least summed city-block distance
// to every window pixel, the first in row-major order among equals.
int ColourMedian(const TWindowView& w, int c) {
    const int side = w.Shape().width;
    // best = -1 marks that there is no candidate yet, since the sums are never negative.
    long best = -1;
    int bestCell = 0;
    for (int a = 0; a < side * side; ++a) {
        long sum = 0;
        for (int b = 0; b < side * side; ++b)
            for (int k = 0; k < 3; ++k)
                sum += std::abs(w(a % side, a / side, k) - w(b % side, b / side, k));
        // The strict < keeps the earliest cell among equal sums.
        if (best < 0 || sum < best) {
            best = sum;
            bestCell = a;
        }
    }
    // All three bytes come from the one chosen pixel, so the result is always a colour present in
    // the window.
    return w(bestCell % side, bestCell / side, c);
}

TEST(ImageMedianTest, CrossAndColourMediansEqualBruteForceWithTies) {
    std::mt19937 random(55);
    for (const CodeRow& row : CodeRows())
        for (int code : {33, 55})
            for (int width : {1, 2, 3, 4, 5, 6, 7, 20})
                for (bool fewValues : {false, true}) {
                    // 33 gives side 3 and 55 gives side 5.
                    const int side = code / 10;
                    const ImageSize region{width, 4};
                    TBorderedSource s(region, TWindowShape::Centred({side, side}), row.channels,
                                      static_cast<std::uint32_t>(random()));
                    // Every sample is 100, 101 or 102, which forces many equal values and equal
                    // distance sums.
                    if (fewValues) s.Fill([&](int, int, int) { return 100 + random() % 3; });
                    TGuardedImage d(width, 4, row.channels, static_cast<std::uint32_t>(random()));
                    ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, code), StatusOk);
                    const auto want = WindowReference(s, row.channels, row.written, row.colour ? ColourMedian : CrossMedian);
                    EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.written, want), "")
                        << row.name << " code " << code << " width " << width;
                    EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
                }
}

TEST(ImageMedianTest, ColourMedianIgnoresTheFourthSourceByteAndPicksAWindowColour) {
    const ImageSize region{9, 6};
    // The same seed makes a and b start identical. b's fourth byte is then rewritten with a
    // pattern while bytes 0..2 copy a.
    TBorderedSource a(region, TWindowShape::Centred({5, 5}), 4, 21), b(region, TWindowShape::Centred({5, 5}), 4, 21);
    b.Fill([&](int x, int y, int c) { return c == 3 ? (x * 37 + y) & 255 : a.At(x, y, c); });
    TGuardedImage da(9, 6, 4, 1), db(9, 6, 4, 1);
    ASSERT_EQ(Primitives.ippiFilterMedianColor_8u_AC4R(a.Roi(), a.Step(), da.Roi(), da.Step(), region, 55), StatusOk);
    ASSERT_EQ(Primitives.ippiFilterMedianColor_8u_AC4R(b.Roi(), b.Step(), db.Roi(), db.Step(), region, 55), StatusOk);
    // Checks both that each result appears in the 5x5 window of a and that the differing fourth
    // byte changes nothing.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            bool present = false;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i)
                    present |= a.At(x + i, y + j, 0) == da.At(x, y, 0) && a.At(x + i, y + j, 1) == da.At(x, y, 1) &&
                               a.At(x + i, y + j, 2) == da.At(x, y, 2);
            EXPECT_TRUE(present) << x << "," << y;
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(da.At(x, y, c), db.At(x, y, c));
        }
}

struct CodeArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    std::int32_t code;
};

TEST(ImageMedianTest, CrossAndColourChecksComeInOrder) {
    // Eight rows of 32 bytes. valid starts at row 2, byte 8, so the 3x3 reach fits around the 2x2
    // region in four-byte pixels.
    std::uint8_t src[8 * 32] = {};
    TGuardedImage d(2, 2, 4, 8);
    const CodeArgs valid{src + 2 * 32 + 8, 32, d.Roi(), d.Step(), {2, 2}, 33};
    // The expected order is pointer, size, step and then mask code.
    const std::vector<TArgumentFault<CodeArgs>> faults = {
        {"null source", [](CodeArgs& a) { a.s = nullptr; }, StatusNullPointer},
        {"zero height", [](CodeArgs& a) { a.size.height = 0; }, StatusBadSize},
        {"zero destination step", [](CodeArgs& a) { a.dStep = 0; }, StatusBadStep},
        {"mask code 44", [](CodeArgs& a) { a.code = 44; }, StatusBadMaskSize},
    };
    for (const CodeRow& row : CodeRows())
        ExpectCheckOrder(
            row.name, valid, faults,
            [&](const CodeArgs& a) { return row.entry(a.s, a.sStep, a.d, a.dStep, a.size, a.code); },
            [&] { return d.Untouched(); });
}

} // namespace
