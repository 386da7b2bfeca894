// Even-level histograms and the single-precision sum: the stated levels,
// bins against a brute-force count in every layout, the all-lower levels of
// a small negative range, the check orders; the sum's accumulator order and
// precision and its rows read without their padding.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

std::vector<std::int32_t> Levels(std::int32_t lower, std::int32_t upper, std::int32_t n) {
    std::vector<std::int32_t> levels(n), hist(n - 1);
    const std::uint8_t pixel = 0;
    EXPECT_EQ(Primitives.ippiHistogramEven_8u_C1R(&pixel, 1, {1, 1}, hist.data(), levels.data(), n, lower, upper),
              StatusOk);
    return levels;
}

TEST(ImageHistogramTest, EvenLevelsSpreadTheRemainderAndEndAtUpper) {
    using V = std::vector<std::int32_t>;
    EXPECT_EQ(Levels(0, 256, 5), (V{0, 64, 128, 192, 256}));
    EXPECT_EQ(Levels(0, 10, 4), (V{0, 4, 7, 10}));
    EXPECT_EQ(Levels(10, 0, 3), (V{10, 5, 0}));
    EXPECT_EQ(Levels(0, 255, 2), (V{0, 255}));
    EXPECT_EQ(Levels(20, 3, 4), (V{20, 14, 8, 3}));
    // A range shorter than the step count going down: the step rounds to 0
    // and every level stays at lower (upper is not reached).
    EXPECT_EQ(Levels(5, 3, 4), (V{5, 5, 5, 5}));
}

TEST(ImageHistogramTest, BinsCountTheSamplesOfTheirClampedRangesInEveryLayout) {
    using ManyEntry = decltype(PrimitiveDispatchTable::ippiHistogramEven_8u_C3R);
    const auto& p = Primitives;
    const struct {
        const char* name;
        ManyEntry entry;
        int channels, counted;
    } rows[] = {{"C3", p.ippiHistogramEven_8u_C3R, 3, 3},
                {"C4", p.ippiHistogramEven_8u_C4R, 4, 4},
                {"AC4", p.ippiHistogramEven_8u_AC4R, 4, 3},
                {"C1", nullptr, 1, 1}};
    // Per channel: lower, upper, n; covering a 255 outside the last bin,
    // levels beyond 0..256 and an empty descending range.
    const std::int32_t setup[4][3] = {{0, 255, 2}, {-50, 300, 8}, {10, 0, 3}, {0, 256, 5}};
    for (const auto& row : rows) {
        TGuardedImage s(37, 9, row.channels, 7);
        for (int x = 0; x < 37; ++x)
            s.At(x, 0, 0) = 255;
        s.Snapshot();
        std::int32_t n[4], lower[4], upper[4];
        std::vector<std::int32_t> hist[4], levels[4];
        std::int32_t* histP[4];
        std::int32_t* levelsP[4];
        for (int c = 0; c < 4; ++c) {
            lower[c] = setup[c][0], upper[c] = setup[c][1], n[c] = setup[c][2];
            hist[c].assign(n[c] - 1, -1);
            levels[c].assign(n[c], -1);
            histP[c] = hist[c].data();
            levelsP[c] = levels[c].data();
        }
        if (row.entry) {
            ASSERT_EQ(row.entry(s.Roi(), s.Step(), s.Size(), histP, levelsP, n, lower, upper), StatusOk);
        } else {
            ASSERT_EQ(p.ippiHistogramEven_8u_C1R(s.Roi(), s.Step(), s.Size(), histP[0], levelsP[0], n[0], lower[0],
                                                 upper[0]),
                      StatusOk);
        }
        EXPECT_TRUE(s.Untouched());
        for (int c = 0; c < row.counted; ++c)
            for (int i = 0; i + 1 < n[c]; ++i) {
                const int lo = std::clamp(levels[c][i], 0, 256), hi = std::clamp(levels[c][i + 1], 0, 256);
                int count = 0;
                for (int y = 0; y < 9; ++y)
                    for (int x = 0; x < 37; ++x)
                        count += s.At(x, y, c) >= lo && s.At(x, y, c) < hi;
                EXPECT_EQ(hist[c][i], count) << row.name << " channel " << c << " bin " << i;
            }
        if (row.counted > 1) {
            EXPECT_EQ(levels[1].front(), -50) << "levels are written unclamped";
        }
        if (row.counted < 4) {
            EXPECT_EQ(hist[3][0], -1) << row.name << ": an uncounted channel is not written";
        }
    }
}

struct HistArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    ImageSize size;
    std::int32_t** hist;
    std::int32_t* n;
};

TEST(ImageHistogramTest, EntriesKeepTheirCheckOrders) {
    static std::int32_t h0[4], h1[4], h2[4], l0[5], l1[5], l2[5];
    static std::int32_t* hist[3] = {h0, h1, h2};
    static std::int32_t* histNull[3] = {h0, nullptr, h2};
    static std::int32_t* levels[3] = {l0, l1, l2};
    static std::int32_t n[3] = {5, 5, 5}, nOne[3] = {5, 1, 5}, lower[3] = {}, upper[3] = {256, 256, 256};
    const std::uint8_t src[12] = {};
    ExpectCheckOrder("ippiHistogramEven_8u_C3R", HistArgs{src, 12, {4, 1}, hist, n},
                     std::vector<TArgumentFault<HistArgs>>{
                         {"null source", [](HistArgs& x) { x.s = nullptr; }, StatusNullPointer},
                         {"null hist array", [](HistArgs& x) { x.hist = nullptr; }, StatusNullPointer},
                         {"null hist of channel 1", [](HistArgs& x) { x.hist = histNull; }, StatusNullPointer},
                         {"one level in channel 1", [](HistArgs& x) { x.n = nOne; }, StatusBadHistogramLevels},
                         {"width 0", [](HistArgs& x) { x.size.width = 0; }, StatusBadSize},
                         {"step 0", [](HistArgs& x) { x.sStep = 0; }, StatusBadStep},
                     },
                     [&](const HistArgs& x) {
                         return Primitives.ippiHistogramEven_8u_C3R(x.s, x.sStep, x.size, x.hist, levels, x.n, lower, upper);
                     },
                     [] { return true; });
    // One channel: the level count is tested after the step.
    EXPECT_EQ(Primitives.ippiHistogramEven_8u_C1R(src, 0, {4, 1}, h0, l0, 1, 0, 256), StatusBadStep);
    EXPECT_EQ(Primitives.ippiHistogramEven_8u_C1R(src, 4, {0, 1}, h0, l0, 1, 0, 256), StatusBadSize);
    EXPECT_EQ(Primitives.ippiHistogramEven_8u_C1R(src, 4, {4, 1}, h0, l0, 1, 0, 256), StatusBadHistogramLevels);
    EXPECT_EQ(Primitives.ippiHistogramEven_8u_C1R(src, 4, {4, 1}, nullptr, l0, 1, 0, 256), StatusNullPointer);
}

TEST(ImageHistogramTest, SumRunsTwoExtendedAccumulatorsOverTheRowsOnly) {
    const auto sum = [](const std::vector<float>& data, int width, int height, int stepFloats) {
        double out = -1;
        EXPECT_EQ(Primitives.ippiSum_32f_C1R(data.data(), stepFloats * 4, {width, height}, &out, 0), StatusOk);
        return out;
    };
    EXPECT_EQ(sum(std::vector<float>(6, 1.0f), 3, 2, 3), 6.0);
    // Even positions hold 2^60, 1 and -2^60: 1 survives only in an
    // accumulator wider than double. 1e20 and -1e20 sit in one accumulator
    // (even positions) while the odd ones add up 1 + 1.
    const float big = std::ldexp(1.0f, 60);
    EXPECT_EQ(sum({big, 0, 1, 0, -big, 0}, 6, 1, 6), 1.0);
    EXPECT_EQ(sum({1e20f, 1, -1e20f, 1}, 4, 1, 4), 2.0);
    // An odd width's last element goes to the even accumulator, across rows.
    EXPECT_EQ(sum({big, 0, 1, -big, 0, 0}, 3, 2, 3), 1.0);
    // Padding between the rows is never read.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(sum({1, 2, 3, nan, 4, 5, 6, nan}, 3, 2, 4), 21.0);
    double out = 0;
    const float one = 1;
    EXPECT_EQ(Primitives.ippiSum_32f_C1R(nullptr, 0, {0, 0}, &out, 0), StatusNullPointer);
    EXPECT_EQ(Primitives.ippiSum_32f_C1R(&one, 0, {0, 1}, &out, 0), StatusBadSize);
    EXPECT_EQ(Primitives.ippiSum_32f_C1R(&one, 0, {1, 1}, &out, 0), StatusBadStep);
}

} // namespace
