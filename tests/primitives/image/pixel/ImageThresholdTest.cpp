// Threshold entries: the per-sample rule on guarded images (odd offsets and
// widths, AC4 fourth bytes kept), the no-op thresholds, the check orders.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Binds the built-in primitives and checks the 8-bit threshold entries against rules the test
// computes from the source bytes. LTVal and GTVal replace a sample strictly below or above its
// channel's threshold, and LTValGTVal does both. Only channels 0 to 2 are compared, and
// StrayWrite(3) leaves the AC4 fourth byte to the stray check. The check-order test uses one fault
// list: all of it for the two-threshold entries, and its first eight faults for the single ones,
// whose two arrays ride in tLT and vGT.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using OneEntry = decltype(PrimitiveDispatchTable::ippiThreshold_LTVal_8u_C3R);
using BothEntry = decltype(PrimitiveDispatchTable::ippiThreshold_LTValGTVal_8u_C3R);

struct OneRow {
    const char* name;
    OneEntry entry;
    // true selects the strict less-than rule, false the strict greater-than rule.
    bool less;
    int channels;
};

std::vector<OneRow> OneRows() {
    const auto& t = Primitives;
    return {{"ippiThreshold_LTVal_8u_C3R", t.ippiThreshold_LTVal_8u_C3R, true, 3},
            {"ippiThreshold_LTVal_8u_AC4R", t.ippiThreshold_LTVal_8u_AC4R, true, 4},
            {"ippiThreshold_GTVal_8u_C3R", t.ippiThreshold_GTVal_8u_C3R, false, 3},
            {"ippiThreshold_GTVal_8u_AC4R", t.ippiThreshold_GTVal_8u_AC4R, false, 4}};
}

TEST(ImageThresholdTest, SingleThresholdsFollowTheStrictRulePerChannel) {
    const std::uint8_t value[3] = {1, 2, 3};
    // Because the rule is strict, all-zero thresholds with LT and all-255 with GT never hit, so
    // those rows must copy the source. The first row uses a different threshold per channel.
    const std::uint8_t thresholds[][3] = {{100, 30, 200}, {0, 0, 0}, {255, 255, 255}};
    std::uint32_t seed = 1;
    for (const OneRow& row : OneRows())
        for (const auto& threshold : thresholds)
            for (int width : {1, 2, 5, 31}) {
                TGuardedImage s(width, 3, row.channels, seed++), d(width, 3, row.channels, seed++);
                ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), threshold, value), StatusOk);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < 3; ++c) {
                            const int v = s.At(x, y, c);
                            const bool hit = row.less ? v < threshold[c] : v > threshold[c];
                            // A hit writes that channel's replacement value; a miss copies the
                            // source sample.
                            ASSERT_EQ(d.At(x, y, c), hit ? value[c] : v) << row.name << " width " << width;
                        }
                EXPECT_EQ(d.StrayWrite(3), "") << row.name;
            }
}

TEST(ImageThresholdTest, BothThresholdsReplaceOutsideAndKeepTheBounds) {
    const std::uint8_t lt[3] = {10, 10, 10}, gt[3] = {200, 200, 200}, vlt[3] = {1, 2, 3}, vgt[3] = {7, 8, 9};
    for (auto [name, entry, channels] :
         {std::tuple{"ippiThreshold_LTValGTVal_8u_C3R", Primitives.ippiThreshold_LTValGTVal_8u_C3R, 3},
          std::tuple{"ippiThreshold_LTValGTVal_8u_AC4R", Primitives.ippiThreshold_LTValGTVal_8u_AC4R, 4}}) {
        TGuardedImage s(3, 14, channels, 5), d(3, 14, channels, 6);
        ASSERT_EQ(entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), lt, vlt, gt, vgt), StatusOk);
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 3; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int v = s.At(x, y, c);
                    // Example: v = 250 gives vgt[c], v = 5 gives vlt[c], and v = 10 or 200 stays
                    // as it is.
                    ASSERT_EQ(d.At(x, y, c), v > 200 ? vgt[c] : v < 10 ? vlt[c] : v) << name;
                }
        EXPECT_EQ(d.StrayWrite(3), "") << name;
        // A one-pixel image with step 4, against LT 10 and GT 200: 5 becomes vlt[0] = 1, while 10
        // and 200 sit exactly on the bounds and are kept.
        const std::uint8_t bounds[4] = {5, 10, 200, 250};
        std::uint8_t out[4] = {};
        ASSERT_EQ(entry(bounds, 4, out, 4, ImageSize{1, 1}, lt, vlt, gt, vgt), StatusOk);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 10);
        EXPECT_EQ(out[2], 200);
    }
}

struct BothArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    const std::uint8_t* tLT;
    const std::uint8_t* vLT;
    const std::uint8_t* tGT;
    const std::uint8_t* vGT;
};

TEST(ImageThresholdTest, EachEntryKeepsItsCheckOrder) {
    // low and high differ only in channel 2 (100 against 99), so the bad-thresholds fault is
    // reported only if channel 2 is compared. equal, all 10, is the valid baseline.
    static const std::uint8_t low[3] = {10, 10, 100}, high[3] = {20, 20, 99}, equal[3] = {10, 10, 10};
    using F = TArgumentFault<BothArgs>;
    const std::vector<F> faults = {
        {"null source", [](BothArgs& x) { x.s = nullptr; }, StatusNullPointer},
        {"null destination", [](BothArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"width 0", [](BothArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](BothArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"source step 0", [](BothArgs& x) { x.sStep = 0; }, StatusBadStep},
        {"destination step 0", [](BothArgs& x) { x.dStep = 0; }, StatusBadStep},
        {"null thresholdLT", [](BothArgs& x) { x.tLT = nullptr; }, StatusNullPointer},
        {"null valueGT", [](BothArgs& x) { x.vGT = nullptr; }, StatusNullPointer},
        {"thresholdGT below thresholdLT in channel 2", [](BothArgs& x) { x.tLT = low, x.tGT = high; }, StatusBadThresholds},
    };
    for (auto [name, entry, channels] :
         {std::tuple{"ippiThreshold_LTValGTVal_8u_C3R", Primitives.ippiThreshold_LTValGTVal_8u_C3R, 3},
          std::tuple{"ippiThreshold_LTValGTVal_8u_AC4R", Primitives.ippiThreshold_LTValGTVal_8u_AC4R, 4}}) {
        TGuardedImage s(4, 2, channels, 1), d(4, 2, channels, 2);
        const BothArgs valid{s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), equal, equal, equal, equal};
        ExpectCheckOrder(name, valid, faults,
                         [&](const BothArgs& x) {
                             return entry(x.s, x.sStep, x.d, x.dStep, x.size, x.tLT, x.vLT, x.tGT, x.vGT);
                         },
                         [&] { return d.Untouched(); });
        // Equal thresholds are accepted.
        EXPECT_EQ(entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), equal, equal, equal, equal), StatusOk);
    }
    // The single-threshold entries: the same order with their two arrays last.
    std::vector<F> oneFaults(faults.begin(), faults.begin() + 8);
    for (const OneRow& row : OneRows()) {
        TGuardedImage s(4, 2, row.channels, 3), d(4, 2, row.channels, 4);
        // vLT and tGT are null and never passed. The call sends tLT as the threshold and vGT as
        // the value, so the null-array faults hit the single entries' two arrays.
        const BothArgs valid{s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), equal, nullptr, nullptr, equal};
        ExpectCheckOrder(row.name, valid, oneFaults,
                         [&](const BothArgs& x) { return row.entry(x.s, x.sStep, x.d, x.dStep, x.size, x.tLT, x.vGT); },
                         [&] { return d.Untouched(); });
    }
}

} // namespace
