// Gamma entries: the two tables against the curve and its published rows,
// every layout on guarded images, and the check order.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using GammaEntry = decltype(PrimitiveDispatchTable::ippiGammaFwd_8u_C3R);
using GammaInPlaceEntry = decltype(PrimitiveDispatchTable::ippiGammaFwd_8u_C3IR);

// The curves in long double, rounded half to even.
int ExpectedGamma(bool forward, int i) {
    // Maps the byte to 0..1, so i = 0 gives 0 and i = 255 gives 1 on both curves.
    const long double x = i / 255.0L;
    // Forward is linear with slope 4.5 below 0.018, otherwise 1.099·x^0.45 − 0.099. Inverse is
    // linear with slope 1/4.5 below 0.081, otherwise the power curve solved for x. Example: i =
    // 128 gives x ≈ 0.50196 and x^0.45 ≈ 0.73333, so y ≈ 0.70693 and 255·y ≈ 180.3, the 180 in the
    // published rows.
    const long double y = forward ? (x < 0.018L ? 4.5L * x : 1.099L * std::pow(x, 0.45L) - 0.099L)
                                  : (x < 0.081L ? x / 4.5L : std::pow((x + 0.099L) / 1.099L, 1 / 0.45L));
    // In the default rounding mode nearbyint takes ties to even. For i = 3 forward, 255·4.5·3/255
    // comes to 13.5 and gives 14; for i = 1 it gives 4.5 and so 4. Both match the rows of the
    // published table.
    return static_cast<int>(std::nearbyint(255.0L * y));
}

// Maps the 256 byte values (and more) through an entry in a C3 row.
std::vector<int> MapThrough(GammaEntry entry) {
    // 256 bytes are no whole number of C3 pixels, so two more bytes (0 and 1 again) complete an
    // 86th pixel: 86 × 3 = 258.
    std::vector<std::uint8_t> src(258), dst(258);
    for (int i = 0; i < 258; ++i)
        src[i] = static_cast<std::uint8_t>(i % 256);
    // One row of 86 pixels whose step is exactly its 258 bytes.
    EXPECT_EQ(entry(src.data(), 258, dst.data(), 258, ImageSize{86, 1}), StatusOk);
    // The two padding bytes are dropped, leaving index i as the image of byte i.
    return std::vector<int>(dst.begin(), dst.begin() + 256);
}

TEST(ImageGammaTest, TablesFollowTheCurveAndItsPublishedRows) {
    const std::vector<int> fwd = MapThrough(Primitives.ippiGammaFwd_8u_C3R);
    const std::vector<int> inv = MapThrough(Primitives.ippiGammaInv_8u_C3R);
    for (int i = 0; i < 256; ++i) {
        // Every byte value must agree with the long-double curve, for both directions.
        EXPECT_EQ(fwd[i], ExpectedGamma(true, i)) << "forward " << i;
        EXPECT_EQ(inv[i], ExpectedGamma(false, i)) << "inverse " << i;
    }
    struct Row {
        int i, fwd, inv;
    };
    // Fixed values that do not go through ExpectedGamma, so a change to the reference formula
    // itself is caught as well as a change to the tables.
    const Row rows[] = {{0, 0, 0},     {1, 4, 0},      {2, 9, 0},      {3, 14, 1},    {4, 18, 1},
                        {5, 23, 1},    {10, 40, 2},    {20, 64, 4},    {21, 66, 5},   {64, 125, 20},
                        {128, 180, 67}, {192, 221, 145}, {254, 255, 253}, {255, 255, 255}};
    for (const Row& r : rows) {
        EXPECT_EQ(fwd[r.i], r.fwd) << r.i;
        EXPECT_EQ(inv[r.i], r.inv) << r.i;
    }
}

TEST(ImageGammaTest, EveryLayoutMapsOnlyItsColourBytes) {
    // Exactly one of entry and inPlace is set per row; inPlace decides both the call form and
    // which image holds the result.
    struct Entry {
        const char* name;
        GammaEntry entry;
        GammaInPlaceEntry inPlace;
        bool forward;
        // 4 for AC4, yet only channels 0..2 are compared; the fourth byte is left to the
        // stray-write check.
        int channels;
    };
    const auto& t = Primitives;
    const Entry entries[] = {
        {"ippiGammaFwd_8u_C3R", t.ippiGammaFwd_8u_C3R, nullptr, true, 3},
        {"ippiGammaInv_8u_C3R", t.ippiGammaInv_8u_C3R, nullptr, false, 3},
        {"ippiGammaFwd_8u_AC4R", t.ippiGammaFwd_8u_AC4R, nullptr, true, 4},
        {"ippiGammaInv_8u_AC4R", t.ippiGammaInv_8u_AC4R, nullptr, false, 4},
        {"ippiGammaFwd_8u_C3IR", nullptr, t.ippiGammaFwd_8u_C3IR, true, 3},
        {"ippiGammaInv_8u_C3IR", nullptr, t.ippiGammaInv_8u_C3IR, false, 3},
    };
    // Incremented per image, so each source and destination starts with different content.
    std::uint32_t seed = 100;
    for (const Entry& e : entries)
        for (int width : {1, 6, 31}) {
            TGuardedImage src(width, 3, e.channels, seed++), dst(width, 3, e.channels, seed++);
            // An in-place entry writes over its source, so the result is read from src and the
            // expected value is taken from src.Before.
            TGuardedImage& out = e.inPlace ? src : dst;
            const PrimitiveStatus status =
                e.inPlace ? e.inPlace(src.Roi(), src.Step(), src.Size())
                          : e.entry(src.Roi(), src.Step(), dst.Roi(), dst.Step(), dst.Size());
            ASSERT_EQ(status, StatusOk) << e.name;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(out.At(x, y, c), ExpectedGamma(e.forward, src.Before(x, y, c))) << e.name;
            // An empty StrayWrite report, given the three channels the entry writes, is this
            // test's check that nothing else of out changed.
            EXPECT_EQ(out.StrayWrite(3), "") << e.name;
            // Only a copying entry has a source separate from its output that must stay as it was.
            if (!e.inPlace) {
                EXPECT_TRUE(src.Untouched()) << e.name;
            }
        }
}

// One argument block for both call forms: the in-place entries read only d, dStep and size from
// it.
struct GammaArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
};

TEST(ImageGammaTest, EachEntryKeepsItsCheckOrder) {
    using F = TArgumentFault<GammaArgs>;
    // Listed in the order the entries are expected to report them: pointers first, then size, then
    // steps.
    const std::vector<F> faults = {
        {"null source", [](GammaArgs& x) { x.s = nullptr; }, StatusNullPointer},
        {"null destination", [](GammaArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"width 0", [](GammaArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"height 0", [](GammaArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"source step 0", [](GammaArgs& x) { x.sStep = 0; }, StatusBadStep},
        {"destination step 0", [](GammaArgs& x) { x.dStep = 0; }, StatusBadStep},
    };
    const auto& t = Primitives;
    for (auto [name, entry, channels] : {std::tuple{"ippiGammaFwd_8u_C3R", t.ippiGammaFwd_8u_C3R, 3},
                                         std::tuple{"ippiGammaInv_8u_AC4R", t.ippiGammaInv_8u_AC4R, 4},
                                         std::tuple{"ippiGammaFwd_8u_AC4R", t.ippiGammaFwd_8u_AC4R, 4},
                                         std::tuple{"ippiGammaInv_8u_C3R", t.ippiGammaInv_8u_C3R, 3}}) {
        // Small images whose contents are never compared; only the returned status and d being
        // left alone matter.
        TGuardedImage s(4, 2, channels, 1), d(4, 2, channels, 2);
        // The last callback tells ExpectCheckOrder whether a refused call left the destination
        // unchanged.
        ExpectCheckOrder(name, GammaArgs{s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size()}, faults,
                         [&](const GammaArgs& x) { return entry(x.s, x.sStep, x.d, x.dStep, x.size); },
                         [&] { return d.Untouched(); });
    }
    // Drops the null-source and source-step faults (indices 0 and 4), since the in-place call
    // passes only d, dStep and size and never reads s or sStep.
    const std::vector<F> inPlaceFaults = {faults[1], faults[2], faults[3], faults[5]};
    for (auto [name, entry] : {std::pair{"ippiGammaFwd_8u_C3IR", t.ippiGammaFwd_8u_C3IR},
                               std::pair{"ippiGammaInv_8u_C3IR", t.ippiGammaInv_8u_C3IR}}) {
        TGuardedImage d(4, 2, 3, 3);
        // s and sStep are null and 0 because the in-place call never passes them on.
        ExpectCheckOrder(name, GammaArgs{nullptr, 0, d.Roi(), d.Step(), d.Size()}, inPlaceFaults,
                         [&](const GammaArgs& x) { return entry(x.d, x.dStep, x.size); },
                         [&] { return d.Untouched(); });
    }
}

} // namespace
