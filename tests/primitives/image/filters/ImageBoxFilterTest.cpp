// Box filter: the fixed-point reciprocal's rule for every area of the
// integer path, each path against its formula on exact-size bordered
// sources (integer, float beyond 8100, direct 3x3 on C3), the uniform-window
// results of the float path, the check order and the work-row failures.
#include "primitives/image/filters/ImageBox.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/NeighbourhoodWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using BoxEntry = decltype(PrimitiveDispatchTable::ippiFilterBox_8u_C1R);

struct BoxRow {
    const char* name;
    BoxEntry entry;
    int channels;
};

std::vector<BoxRow> BoxRows() {
    const auto& t = Primitives;
    return {{"ippiFilterBox_8u_C1R", t.ippiFilterBox_8u_C1R, 1},
            {"ippiFilterBox_8u_C3R", t.ippiFilterBox_8u_C3R, 3},
            {"ippiFilterBox_8u_C4R", t.ippiFilterBox_8u_C4R, 4}};
}

// The mean of a window sum S over area A as each path computes it.
int ExpectedMean(std::int64_t sum, std::int64_t area, int channels, bool direct3x3) {
    // The direct 3x3 path truncates an exact division by 9: a window sum of 2000 gives 222.
    if (direct3x3) return static_cast<int>(sum / 9);
    const float r = 1.0f / static_cast<float>(area);
    // Above 8100 the path multiplies in double by the float reciprocal, and only the multi-channel
    // entries add 0.000009. With area 8103 and every value 1, the uniform test below expects 0 on
    // C1 and 1 on C3 and C4.
    if (area > 8100)
        return static_cast<int>(static_cast<double>(sum) * static_cast<double>(r) + (channels == 1 ? 0.0 : 0.000009));
    // Integer path: the sum times the multiplier, cut to 32 bits, then shifted. With area 9 (3641,
    // 15), a sum of 9 * 255 = 2295 gives 8356095 >> 15 = 255.
    const image_box::MulShift ms = image_box::ReciprocalToMulShift(r);
    return static_cast<int>((static_cast<std::uint32_t>(sum) * ms.multiplier) >> ms.shift);
}

// Pins the multiplier and shift for a few areas. For every area up to 8100 it proves that a window
// of k's maps back to exactly k, for each byte k. With area 1 (256, 8), k * 256 >> 8 = k.
TEST(ImageBoxFilterTest, ReciprocalGivesTheStatedPairsAndExactUniformMeansUpTo8100) {
    const struct {
        int area;
        std::uint32_t m;
        int s;
    } stated[] = {{1, 256, 8}, {2, 2049, 12}, {9, 3641, 15}, {25, 2622, 16}, {8100, 2072, 24}};
    for (const auto& row : stated) {
        const image_box::MulShift ms = image_box::ReciprocalToMulShift(1.0f / static_cast<float>(row.area));
        EXPECT_EQ(ms.multiplier, row.m) << row.area;
        EXPECT_EQ(ms.shift, row.s) << row.area;
    }
    for (std::uint64_t area = 1; area <= 8100; ++area) {
        const image_box::MulShift ms = image_box::ReciprocalToMulShift(1.0f / static_cast<float>(area));
        // The 32-bit product in ExpectedMean is only exact while this bound holds.
        ASSERT_LT(255 * area * ms.multiplier, std::uint64_t{1} << 32) << "product overflows at area " << area;
        for (std::uint64_t k = 0; k < 256; ++k)
            ASSERT_EQ((k * area * ms.multiplier) >> ms.shift, k) << "area " << area << " value " << k;
    }
}

// Compares each channel count, mask and width against ExpectedMean of the window sum. The anchor
// is drawn at random inside the mask, so different offsets get exercised.
TEST(ImageBoxFilterTest, EveryPathEqualsItsFormulaForMasksAndAnchors) {
    // Narrow and wide integer masks, 3x3 (the direct path on C3), areas 257
    // (the last with 16-bit sums) and 258, area 8100 (the last integer
    // area) and 8101 (the first float area).
    const std::vector<ImageSize> masks = {{1, 1},   {3, 3},   {2, 2},    {5, 4},    {2, 7},   {9, 1},
                                          {12, 3},  {15, 15}, {257, 1},  {1, 257},  {258, 1}, {90, 90},
                                          {8101, 1}, {1, 8101}, {91, 90}};
    std::mt19937 random(5);
    for (const BoxRow& row : BoxRows())
        for (ImageSize mask : masks)
            for (int width : {1, 4, 17, 40}) {
                const ImagePoint anchor{static_cast<int>(random() % mask.width), static_cast<int>(random() % mask.height)};
                const ImageSize region{width, 3};
                // The source carries just the border this mask and anchor need around the region,
                // so a read past that border is caught.
                const TBorderedSource s(region, TWindowShape::NearAnchor(mask, anchor), row.channels,
                                        static_cast<std::uint32_t>(random()));
                TGuardedImage d(width, 3, row.channels, static_cast<std::uint32_t>(random()));
                ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, anchor), StatusOk) << row.name;
                const std::int64_t area = static_cast<std::int64_t>(mask.width) * mask.height;
                // Only C3 with a 3x3 mask takes the direct path; 3x3 on C1 and C4 goes through the
                // reciprocal.
                const bool direct = row.channels == 3 && mask.width == 3 && mask.height == 3;
                const auto want = WindowReference(s, row.channels, row.channels, [&](const TWindowView& w, int c) {
                    return ExpectedMean(WindowSum(w, c), area, row.channels, direct);
                });
                EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.channels, want), "")
                    << row.name << " mask " << mask.width << "x" << mask.height << " anchor " << anchor.x << ","
                    << anchor.y << " width " << width;
                // Nothing outside the destination region may change.
                EXPECT_EQ(d.StrayWrite(row.channels), "") << row.name;
            }
}

// On a uniform source every mean should come back as the value. The float-path rows record where
// it does not: area 8106 at 248 gives 247 on C3 and C4.
TEST(ImageBoxFilterTest, UniformImagesKeepTheirValueExceptWhereTheFloatPathLosesOne) {
    const ImageSize region{3, 2};
    for (const BoxRow& row : BoxRows()) {
        for (auto [mask, value, want] : {std::tuple{ImageSize{90, 90}, 1, 1}, std::tuple{ImageSize{3, 3}, 200, 200},
                                         std::tuple{ImageSize{257, 1}, 255, 255}, std::tuple{ImageSize{1, 257}, 255, 255},
                                         std::tuple{ImageSize{16, 16}, 255, 255}, std::tuple{ImageSize{1, 258}, 255, 255},
                                         std::tuple{ImageSize{64, 5}, 255, 255},
                                         std::tuple{ImageSize{8103, 1}, 1, row.channels == 1 ? 0 : 1},
                                         std::tuple{ImageSize{8106, 1}, 248, row.channels == 1 ? -1 : 247}}) {
            TBorderedSource s(region, TWindowShape::NearAnchor(mask, {0, 0}), row.channels, 1);
            s.Fill([v = value](int, int, int) { return v; });
            TGuardedImage d(3, 2, row.channels, 2);
            ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, {0, 0}), StatusOk);
            if (want >= 0) {
                // Only the last element of the last pixel is read back.
                EXPECT_EQ(d.At(2, 1, row.channels - 1), want)
                    << row.name << " mask " << mask.width << "x" << mask.height << " value " << value;
            }
        }
    }
}

// One argument list for a box entry. Each fault below changes a single field of a copy that starts
// out valid.
struct BoxArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    ImageSize mask;
    ImagePoint anchor;
};

TEST(ImageBoxFilterTest, EachEntryKeepsItsCheckOrderAndFailsCleanlyWithoutWorkMemory) {
    using F = TArgumentFault<BoxArgs>;
    // Each fault gives the status the entry must return when only that argument is bad.
    const std::vector<F> faults = {
        {"null source", [](BoxArgs& x) { x.s = nullptr; }, StatusNullPointer},
        {"null destination", [](BoxArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"source step 0", [](BoxArgs& x) { x.sStep = 0; }, StatusBadStep},
        {"destination step -1", [](BoxArgs& x) { x.dStep = -1; }, StatusBadStep},
        {"width 0", [](BoxArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](BoxArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"mask width 0", [](BoxArgs& x) { x.mask.width = 0; }, StatusBadMaskSize},
        {"mask height 0", [](BoxArgs& x) { x.mask.height = 0; }, StatusBadMaskSize},
        {"anchor x 3", [](BoxArgs& x) { x.anchor.x = 3; }, StatusBadAnchor},
        {"anchor y -1", [](BoxArgs& x) { x.anchor.y = -1; }, StatusBadAnchor},
    };
    for (const BoxRow& row : BoxRows()) {
        TGuardedImage s(8, 6, row.channels, 1), d(4, 2, row.channels, 2);
        // The source starts at pixel (1, 1) of an 8x6 image. The 3x3 mask anchored at (1, 1) over
        // a 4x2 region then reads columns 0 to 5 and rows 0 to 3, all inside it.
        const BoxArgs valid{&s.At(1, 1, 0), s.Step(), d.Roi(), d.Step(), d.Size(), {3, 3}, {1, 1}};
        ExpectCheckOrder(row.name, valid, faults,
                         [&](const BoxArgs& x) { return row.entry(x.s, x.sStep, x.d, x.dStep, x.size, x.mask, x.anchor); },
                         [&] { return d.Untouched(); });
        // A row of column sums beyond the allocator's 32-bit count: -9
        // before the source is read.
        std::uint8_t pixel = 0, out = 0;
        EXPECT_EQ(row.entry(&pixel, 1, &out, 1, {1 << 29, 1}, {2, 1}, {0, 0}), StatusNoMemory) << row.name;
        // `out` still 0 shows the failed call wrote nothing.
        EXPECT_EQ(out, 0);
    }
}

} // namespace
