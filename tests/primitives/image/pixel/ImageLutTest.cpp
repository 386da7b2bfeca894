// Look-up-table entries: the stated tables, random levels and values
// against an exact rational line and a cubic through its four points, the
// linear fall-backs of the cubic entries, the clamped-interval and
// zero-determinant decisions, palettes, layouts, in place, check orders.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using Table = std::array<int, 256>;
using OneEntry = decltype(PrimitiveDispatchTable::ippiLUT_8u_C1R);

// The table an entry applies, read back by mapping the 256 sample values.
Table Apply(OneEntry entry, const std::vector<std::int32_t>& values, const std::vector<std::int32_t>& levels) {
    // Each source byte holds its own index, so out[v] ends up as the table value for sample v.
    std::array<std::uint8_t, 256> in{}, out{};
    std::iota(in.begin(), in.end(), 0);
    // The 256 samples form a 256 by 1 image with a 256-byte step, and levels.size() gives the
    // level count. A bad status is recorded without stopping the test, so the zero-filled out is
    // still returned.
    EXPECT_EQ(entry(in.data(), 256, out.data(), 256, {256, 1}, values.data(), levels.data(),
                    static_cast<std::int32_t>(levels.size())),
              StatusOk);
    Table t{};
    std::copy(out.begin(), out.end(), t.begin());
    return t;
}

// The expected table wherever no interval covers a sample: each sample maps to itself.
Table Identity() {
    Table t{};
    std::iota(t.begin(), t.end(), 0);
    return t;
}

TEST(ImageLutTest, StatedTablesComeOut) {
    const auto& p = Primitives;
    // Three values go with three levels. [0,128) gives 10 and [128,256) gives 200. The last value,
    // 77, sits at level 256, which starts no interval, so it never appears.
    Table t = Apply(p.ippiLUT_8u_C1R, {10, 200, 77}, {0, 128, 256});
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(t[v], v < 128 ? 10 : 200) << v;
    // Only [64,192) is remapped, to the first value 0. Samples below 64 and from 192 up keep
    // themselves.
    t = Apply(p.ippiLUT_8u_C1R, {0, 255}, {64, 192});
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(t[v], v >= 64 && v < 192 ? 0 : v) << v;
    // The line through (0, 0) and (255, 255) is the identity.
    EXPECT_EQ(Apply(p.ippiLUT_Linear_8u_C1R, {0, 255}, {0, 255}), Identity());
    // The falling line sends v to 255 - v. Sample 255 is at the last level, so it lies outside
    // every interval and stays 255.
    t = Apply(p.ippiLUT_Linear_8u_C1R, {255, 0}, {0, 255});
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(t[v], v < 255 ? 255 - v : 255) << v;
    // Values are clamped; a descending pair of levels is skipped.
    t = Apply(p.ippiLUT_8u_C1R, {-5, 300, 0}, {0, 100, 200});
    // 50 lies in [0,100), whose value -5 is clamped up to 0.
    EXPECT_EQ(t[50], 0);
    // 150 lies in [100,200), whose value 300 is clamped down to 255.
    EXPECT_EQ(t[150], 255);
    // Both level pairs fall (200 to 100, 100 to 50), so no interval is used and the table is the
    // identity.
    EXPECT_EQ(Apply(p.ippiLUT_Linear_8u_C1R, {0, 255, 9}, {200, 100, 50}), Identity());
}

// floor(V(k) + (v - L(k)) * slope + 1/2) in exact rational arithmetic, and
// whether that line value is an exact integer (where an extended-precision
// evaluation may come out just below it).
struct ExactLine {
    // floor of the line value, clamped to 0..255.
    int value;
    // True when the unfloored value is a whole number.
    bool integral;
};
// The line value is v0 + 1/2 + (v - l0)(v1 - v0)/(l1 - l0), put over the common denominator 2(l1 -
// l0). For v=1, l0=0, l1=3, v0=0, v1=2: num=7, den=6, giving 1 and not integral. Callers pass l1 >
// l0, so den is positive.
ExactLine LineAt(std::int64_t v, std::int64_t l0, std::int64_t l1, std::int64_t v0, std::int64_t v1) {
    const std::int64_t den = 2 * (l1 - l0);
    const std::int64_t num = (2 * v0 + 1) * (l1 - l0) + 2 * (v - l0) * (v1 - v0);
    // Division truncates toward zero, so a negative numerator uses ceiling division of its
    // negation to floor. For num=-7, den=6 this gives -((7+5)/6) = -2 = floor(-1.17).
    const std::int64_t q = num >= 0 ? num / den : -((-num + den - 1) / den);
    return {static_cast<int>(std::clamp<std::int64_t>(q, 0, 255)), num % den == 0};
}

TEST(ImageLutTest, RandomLinearTablesFollowTheExactLineOfTheirInterval) {
    // A fixed seed keeps all 300 rounds the same on every run.
    std::mt19937 random(101);
    for (int round = 0; round < 300; ++round) {
        // 2 to 7 levels. Levels range over -20..279 and values over -70..329, so clamping at both
        // ends gets exercised.
        const int n = 2 + static_cast<int>(random() % 6);
        std::vector<std::int32_t> levels(n), values(n);
        for (int i = 0; i < n; ++i) {
            levels[i] = static_cast<std::int32_t>(random() % 300) - 20;
            values[i] = static_cast<std::int32_t>(random() % 400) - 70;
        }
        // Sorting can leave equal neighbours. The strict < below skips those zero-width pairs.
        std::sort(levels.begin(), levels.end());
        const Table t = Apply(Primitives.ippiLUT_Linear_8u_C1R, values, levels);
        for (int v = 0; v < 256; ++v) {
            // The last interval whose clamped ends enclose v writes it; one
            // wholly above 255 starts at 255.
            int k = -1;
            for (int i = 0; i + 1 < n; ++i)
                if (levels[i] < levels[i + 1] && std::clamp(levels[i], 0, 255) <= v &&
                    v < std::clamp(levels[i + 1], 0, 256))
                    k = i;
            // A sample enclosed by no interval, or at or past the last level, must keep its own
            // value.
            if (k < 0 || v >= levels[n - 1]) {
                ASSERT_EQ(t[v], v) << "outside the levels, round " << round;
                continue;
            }
            // For example, levels -5 and 1 clamp to 0 and 1, one apart, so sample 0 takes
            // values[k] clamped to 0..255 and not a point of the line.
            if (std::clamp(levels[k + 1], 0, 256) - std::clamp(levels[k], 0, 255) == 1) {
                ASSERT_EQ(t[v], std::clamp(values[k], 0, 255)) << "one-sample interval, round " << round;
                continue;
            }
            const ExactLine want = LineAt(v, levels[k], levels[k + 1], values[k], values[k + 1]);
            // Integral line values are skipped. Floor could land one lower there in the entry's
            // arithmetic, and the exact answer would then disagree by one.
            if (!want.integral) {
                ASSERT_EQ(t[v], want.value) << "sample " << v << " round " << round;
            }
        }
    }
}

TEST(ImageLutTest, ClampedEndsOneApartTakeTheIntervalsFirstValue) {
    // A straight-line or cubic interval starts at its level clamped to
    // 0..255 and ends at the next level clamped to 0..256; clamped ends one
    // apart give the single sample the interval's first value, not a point
    // of its line or cubic. Other samples keep the line (t[254] on the line
    // through (0, 0) and (300, 255)) or the identity outside the levels.
    const auto& p = Primitives;
    // Each case names an entry, its levels and values, and the sample results it must produce.
    const struct {
        const char* what;
        OneEntry entry;
        std::vector<std::int32_t> levels, values;
        std::vector<std::pair<int, int>> samples; // (sample, result)
    } cases[] = {
        {"linear from below 0 to 1", p.ippiLUT_Linear_8u_C1R, {-5, 1}, {100, 200}, {{0, 100}, {1, 1}, {2, 2}}},
        {"linear wholly above 255", p.ippiLUT_Linear_8u_C1R, {256, 300}, {7, 9}, {{254, 254}, {255, 7}}},
        {"cubic from below 0 to 1", p.ippiLUT_Cubic_8u_C1R, {-5, 1, 100, 200}, {100, 200, 50, 60}, {{0, 100}}},
        {"cubic wholly above 255", p.ippiLUT_Cubic_8u_C1R, {0, 100, 256, 300}, {0, 100, 7, 9}, {{255, 7}}},
        {"linear cut at 255 by the clamp", p.ippiLUT_Linear_8u_C1R, {0, 300, 400}, {0, 255, 10},
         {{254, 216}, {255, 255}}},
        {"linear from -10 to 1", p.ippiLUT_Linear_8u_C1R, {-10, 1, 200}, {0, 110, 200}, {{0, 0}}},
        {"cubic falling back to linear, from -10 to 1", p.ippiLUT_Cubic_8u_C1R, {-10, 1, 200}, {0, 110, 200},
         {{0, 0}}},
        {"linear levels one apart", p.ippiLUT_Linear_8u_C1R, {99, 100, 150}, {40, 7, 90}, {{99, 40}}},
    };
    // All listed samples are checked, and a failure names the case. Worked numbers: in "cut at
    // 255", t[254] is floor(254*255/300 + 0.5) = floor(216.4) = 216. Sample 255 is taken by the
    // later interval [300,400), which clamps to [255,256) and so gives its first value, 255. In
    // "from -10 to 1", the line at 0 would be floor(100.5) = 100, but the one-sample rule gives 0.
    for (const auto& c : cases) {
        const Table t = Apply(c.entry, c.values, c.levels);
        for (const auto& [sample, result] : c.samples)
            EXPECT_EQ(t[sample], result) << c.what << ", sample " << sample;
    }
}

TEST(ImageLutTest, CubicTablesFollowTheCubicThroughTheirFourPoints) {
    // Four levels give one cubic interval covering 0..255, with control points at 0, 60, 150 and
    // 256.
    const std::vector<std::int32_t> levels = {0, 60, 150, 256}, values = {10, 200, 40, 250};
    const Table t = Apply(Primitives.ippiLUT_Cubic_8u_C1R, values, levels);
    for (int v = 0; v < 256; ++v) {
        // Lagrange form of the same cubic, in extended precision.
        long double y = 0;
        for (int i = 0; i < 4; ++i) {
            long double w = values[i];
            for (int j = 0; j < 4; ++j)
                if (j != i) w *= static_cast<long double>(v - levels[j]) / (levels[i] - levels[j]);
            y += w;
        }
        const long double shifted = y + 0.5L;
        // When y + 1/2 is within 1e-6 of a whole number, the floor could go either way, so that
        // sample is skipped.
        if (std::fabs(shifted - std::round(shifted)) < 1e-6L) continue;
        // floor(y + 1/2), clamped to 0..255, is the value expected from the entry.
        ASSERT_EQ(t[v], static_cast<int>(std::clamp<long double>(std::floor(shifted), 0, 255))) << v;
    }
    // Three levels: the linear table; a zero determinant (two control
    // points on one level): the interval's line.
    const auto& p = Primitives;
    // A three-level table must match the straight-line table exactly.
    EXPECT_EQ(Apply(p.ippiLUT_Cubic_8u_C1R, {0, 90, 255}, {0, 50, 256}),
              Apply(p.ippiLUT_Linear_8u_C1R, {0, 90, 255}, {0, 50, 256}));
    // Levels 100 and 100 repeat. The first interval [0,100) must follow the line from (0, 0) to
    // (100, 100), which is the identity below 100.
    const Table flat = Apply(p.ippiLUT_Cubic_8u_C1R, {0, 100, 50, 200, 255}, {0, 100, 100, 200, 256});
    const Table line = Apply(p.ippiLUT_Linear_8u_C1R, {0, 100}, {0, 100});
    for (int v = 0; v < 100; ++v)
        ASSERT_EQ(flat[v], line[v]) << v;
}

// The multi-channel entries map each channel through its own table, as the
// one-channel entry of the same kind does; AC4 keeps byte 3; C4IR in place.
TEST(ImageLutTest, ChannelsUseTheirOwnTablesAndCubicFallsBackForAllChannels) {
    const auto& p = Primitives;
    // Per-channel level and value lists. Channel 1 has 3 levels, channel 2 has 5, the others 4.
    const std::vector<std::int32_t> lv[4] = {{0, 60, 150, 256}, {0, 128, 256}, {10, 20, 30, 40, 250}, {0, 100, 200, 256}};
    const std::vector<std::int32_t> vv[4] = {{10, 200, 40, 250}, {255, 0, 7}, {1, 2, 3, 4, 5}, {5, 250, 3, 0}};
    // The multi-channel entries take one pointer per channel for values and levels, plus the
    // counts array.
    const std::int32_t* values[4] = {vv[0].data(), vv[1].data(), vv[2].data(), vv[3].data()};
    const std::int32_t* levels[4] = {lv[0].data(), lv[1].data(), lv[2].data(), lv[3].data()};
    std::int32_t counts[4] = {4, 3, 5, 4};
    using ManyEntry = decltype(PrimitiveDispatchTable::ippiLUT_8u_C3R);
    const struct {
        const char* name;
        ManyEntry entry;
        OneEntry single;
        // channels is the pixel width in bytes. written is how many leading channels the entry
        // maps: 3 for AC4, which leaves byte 3 alone.
        int channels, written;
    } rows[] = {{"ippiLUT_8u_C3R", p.ippiLUT_8u_C3R, p.ippiLUT_8u_C1R, 3, 3},
                {"ippiLUT_8u_C4R", p.ippiLUT_8u_C4R, p.ippiLUT_8u_C1R, 4, 4},
                {"ippiLUT_Linear_8u_C3R", p.ippiLUT_Linear_8u_C3R, p.ippiLUT_Linear_8u_C1R, 3, 3},
                {"ippiLUT_Linear_8u_AC4R", p.ippiLUT_Linear_8u_AC4R, p.ippiLUT_Linear_8u_C1R, 4, 3},
                // Channel 1 has 3 levels, so every channel goes linear.
                {"ippiLUT_Cubic_8u_C3R", p.ippiLUT_Cubic_8u_C3R, p.ippiLUT_Linear_8u_C1R, 3, 3},
                {"ippiLUT_Cubic_8u_C4R", p.ippiLUT_Cubic_8u_C4R, p.ippiLUT_Linear_8u_C1R, 4, 4}};
    for (const auto& row : rows) {
        // The last argument differs between s and d, so source and destination start with
        // different contents.
        TGuardedImage s(7, 5, row.channels, 1), d(7, 5, row.channels, 2);
        ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), values, levels, counts), StatusOk);
        for (int c = 0; c < row.written; ++c) {
            // Each written channel is checked against the one-channel table built from that
            // channel's own lists.
            const Table t = Apply(row.single, vv[c], lv[c]);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    ASSERT_EQ(d.At(x, y, c), t[s.At(x, y, c)]) << row.name << " channel " << c;
        }
        // Nothing outside the written channels of the region may change.
        EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
    }
    // Cubic C4 with four or more levels everywhere keeps the cubic channel 0.
    std::int32_t cubicCounts[4] = {4, 4, 4, 4};
    // Channels 1 to 3 get four levels each, so no channel forces the linear fall-back.
    const std::vector<std::int32_t> lv1 = {0, 128, 200, 256}, vv1 = {255, 0, 7, 9};
    const std::int32_t* values4[4] = {vv[0].data(), vv1.data(), vv1.data(), vv1.data()};
    const std::int32_t* levels4[4] = {lv[0].data(), lv1.data(), lv1.data(), lv1.data()};
    TGuardedImage s(16, 16, 4, 3), d(16, 16, 4, 4);
    // Channel 0 of the 16 by 16 source takes every sample 0..255 exactly once, so the whole cubic
    // table of channel 0 is checked.
    for (int i = 0; i < 256; ++i)
        s.At(i % 16, i / 16, 0) = static_cast<std::uint8_t>(i);
    ASSERT_EQ(p.ippiLUT_Cubic_8u_C4R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), values4, levels4, cubicCounts),
              StatusOk);
    const Table cubic = Apply(p.ippiLUT_Cubic_8u_C1R, vv[0], lv[0]);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(d.At(i % 16, i / 16, 0), cubic[i]) << i;
    // In place.
    TGuardedImage inPlace(5, 3, 4, 5);
    // A copy taken before the call. Results are compared through Before, since the call overwrites
    // the image.
    const TGuardedImage before = inPlace;
    // The plain table entry accepts channel 1's three levels. Only row 2 is checked below.
    ASSERT_EQ(p.ippiLUT_8u_C4IR(inPlace.Roi(), inPlace.Step(), inPlace.Size(), values, levels, counts), StatusOk);
    for (int c = 0; c < 4; ++c) {
        const Table t = Apply(p.ippiLUT_8u_C1R, vv[c], lv[c]);
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(inPlace.At(x, 2, c), t[before.Before(x, 2, c)]) << c;
    }
}

TEST(ImageLutTest, PalettesMaskTheSampleWithTheirBitCount) {
    std::vector<std::uint8_t> bytes(3 * 256);
    std::vector<std::uint32_t> words(256);
    for (int i = 0; i < 256; ++i) {
        // The top byte equals the index, so each palette word is distinct.
        words[i] = 0x01000000u * static_cast<std::uint32_t>(i) + 0x10203u;
        for (int k = 0; k < 3; ++k)
            bytes[3 * i + k] = static_cast<std::uint8_t>(i + 85 * k);
    }
    // Masking picks different entries depending on bits. At bits=4, 0x37 gives 7, 0xFF gives 15
    // and 0x80 gives 0.
    const std::uint8_t src[4] = {0x37, 0xFF, 0x00, 0x80};
    for (int bits = 1; bits <= 8; ++bits) {
        std::uint32_t outWords[4] = {};
        std::uint8_t outBytes[12] = {};
        // Destination steps are in bytes: 16 for four 32-bit words, 12 for four 3-byte pixels.
        ASSERT_EQ(Primitives.ippiLUTPalette_8u32u_C1R(src, 4, outWords, 16, {4, 1}, words.data(), bits), StatusOk);
        ASSERT_EQ(Primitives.ippiLUTPalette_8u24u_C1R(src, 4, outBytes, 12, {4, 1}, bytes.data(), bits), StatusOk);
        for (int x = 0; x < 4; ++x) {
            const int index = src[x] & ((1 << bits) - 1);
            EXPECT_EQ(outWords[x], words[index]) << bits;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(outBytes[3 * x + k], bytes[3 * index + k]) << bits;
        }
    }
}

// The multi-channel entry's arguments as one record, so each fault can change a single field.
struct LutArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    const std::int32_t** values;
    const std::int32_t** levels;
    std::int32_t* n;
};

TEST(ImageLutTest, EntriesKeepTheirCheckOrders) {
    // Static storage lets the capture-free fault lambdas below refer to these arrays.
    static const std::int32_t lv[3] = {0, 100, 256}, vv[3] = {1, 2, 3};
    static const std::int32_t* values[3] = {vv, vv, vv};
    static const std::int32_t* levels[3] = {lv, lv, lv};
    // Channel 1's values pointer is null while the outer array itself is valid.
    static const std::int32_t* nullSecond[3] = {vv, nullptr, vv};
    // Not const, because the entries take the counts through a non-const pointer.
    static std::int32_t counts[3] = {3, 3, 3}, countOne[3] = {3, 1, 3};
    using F = TArgumentFault<LutArgs>;
    // The faults are listed in the order their checks are expected to run, each with its status.
    const std::vector<F> many = {
        {"null source", [](LutArgs& x) { x.s = nullptr; }, StatusNullPointer},
        {"null values array", [](LutArgs& x) { x.values = nullptr; }, StatusNullPointer},
        {"null values of channel 1", [](LutArgs& x) { x.values = nullSecond; }, StatusNullPointer},
        {"one level in channel 1", [](LutArgs& x) { x.n = countOne; }, StatusBadLutLevels},
        {"width 0", [](LutArgs& x) { x.size.width = 0; }, StatusBadSize},
        {"source step 0", [](LutArgs& x) { x.sStep = 0; }, StatusBadStep},
        {"destination step 0", [](LutArgs& x) { x.dStep = 0; }, StatusBadStep},
    };
    const auto& p = Primitives;
    for (auto [name, entry] : {std::pair{"ippiLUT_8u_C3R", p.ippiLUT_8u_C3R},
                               std::pair{"ippiLUT_Linear_8u_AC4R", p.ippiLUT_Linear_8u_AC4R},
                               std::pair{"ippiLUT_Cubic_8u_C3R", p.ippiLUT_Cubic_8u_C3R}}) {
        TGuardedImage s(3, 2, 4, 1), d(3, 2, 4, 2);
        // The last callable reports whether the destination still holds its starting contents.
        ExpectCheckOrder(name, LutArgs{s.Roi(), s.Step(), d.Roi(), d.Step(), {3, 2}, values, levels, counts}, many,
                         [&](const LutArgs& x) { return entry(x.s, x.sStep, x.d, x.dStep, x.size, x.values, x.levels, x.n); },
                         [&] { return d.Untouched(); });
    }
    struct OneArgs {
        const std::uint8_t* s;
        std::int32_t sStep;
        std::uint8_t* d;
        std::int32_t dStep;
        ImageSize size;
        const std::int32_t* levels;
        std::int32_t n;
    };
    // The one-channel entries take a single levels list and count. Values are always passed as vv.
    const std::vector<TArgumentFault<OneArgs>> one = {
        {"null destination", [](OneArgs& x) { x.d = nullptr; }, StatusNullPointer},
        {"null levels", [](OneArgs& x) { x.levels = nullptr; }, StatusNullPointer},
        {"height 0", [](OneArgs& x) { x.size.height = 0; }, StatusBadSize},
        {"source step 0", [](OneArgs& x) { x.sStep = 0; }, StatusBadStep},
        {"one level", [](OneArgs& x) { x.n = 1; }, StatusBadLutLevels},
    };
    for (OneEntry entry : {p.ippiLUT_8u_C1R, p.ippiLUT_Linear_8u_C1R, p.ippiLUT_Cubic_8u_C1R}) {
        TGuardedImage s(3, 2, 1, 1), d(3, 2, 1, 2);
        ExpectCheckOrder("one-channel table", OneArgs{s.Roi(), s.Step(), d.Roi(), d.Step(), {3, 2}, lv, 3}, one,
                         [&](const OneArgs& x) { return entry(x.s, x.sStep, x.d, x.dStep, x.size, vv, x.levels, x.n); },
                         [&] { return d.Untouched(); });
    }
    struct PaletteArgs {
        const std::uint8_t* s;
        std::int32_t sStep;
        std::uint32_t* d;
        std::int32_t dStep;
        ImageSize size;
        std::int32_t bits;
    };
    // An all-zero palette. The 7s in out act as canaries: checked at out[0] and out[3], they show
    // the destination was not written.
    static const std::uint32_t table[256] = {};
    std::uint32_t out[4] = {7, 7, 7, 7};
    const std::uint8_t src[4] = {};
    ExpectCheckOrder("ippiLUTPalette_8u32u_C1R", PaletteArgs{src, 4, out, 16, {4, 1}, 8},
                     std::vector<TArgumentFault<PaletteArgs>>{
                         {"null source", [](PaletteArgs& x) { x.s = nullptr; }, StatusNullPointer},
                         {"destination step 0", [](PaletteArgs& x) { x.dStep = 0; }, StatusBadStep},
                         {"width 0", [](PaletteArgs& x) { x.size.width = 0; }, StatusBadSize},
                         {"bits 0", [](PaletteArgs& x) { x.bits = 0; }, StatusOutOfRange},
                         {"bits 9", [](PaletteArgs& x) { x.bits = 9; }, StatusOutOfRange},
                     },
                     [&](const PaletteArgs& x) {
                         return Primitives.ippiLUTPalette_8u32u_C1R(x.s, x.sStep, x.d, x.dStep, x.size, table, x.bits);
                     },
                     [&] { return out[0] == 7 && out[3] == 7; });
}

} // namespace
