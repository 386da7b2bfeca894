// Noise entries against an independent model of the generator written from
// its definition: whole images and the written-back seed in every layout,
// the Gaussian pair carried across row and pixel ends, halves that do not
// reproduce one call, zero-width noise, uniform noise one below `low`, the
// check orders and a loose statistical check.
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// Checks every noise entry against Model, an independent copy of the generator, on guarded images.
// Expected walks a TGuardedImage's Before bytes row by row, pixel by pixel and channel by channel,
// drawing one model noise value per processed byte. It reports the model's final a as the seed the
// entry must write back. Region reads the image after the call in that same order, so the two
// vectors compare byte for byte, and NoiseRows hands every test all eight entries with their
// channel and processed counts.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// The generator: subtract-with-borrow on (a, b, c) with borrow, plus the
// congruential sequence g; one step yields m and r = m + g.
struct Model {
    // a, b and c hold the last three subtract-with-borrow values, newest in a; borrow is either
    // all ones, which adds -1 on the next step, or zero.
    std::uint32_t a, b, c, borrow, g;
    // Only a takes the seed directly; b and c come from it by two multiply-adds, and borrow starts
    // at all ones, so the first step computes b - c - 1.
    explicit Model(std::uint32_t seed)
        : a(seed), b(seed * 69069u + 1013904243u), c(seed * 475559465u + 924302730u), borrow(~0u),
          g(1131199209u) {}
    // Computes t = b - c + borrow in wrapping 32-bit arithmetic. A t with the sign bit set sets
    // the borrow for the next step and loses a further 18. The registers then shift, g advances,
    // and the output is t + g read as signed, anywhere from -2^31 to 2^31 - 1.
    std::int32_t Step() {
        std::uint32_t t = b - c + borrow;
        const bool negative = t >= 0x80000000u;
        borrow = negative ? ~0u : 0u;
        if (negative) t -= 18;
        c = b, b = a, a = t;
        g = g * 69069u + 1013904243u;
        return static_cast<std::int32_t>(t + g);
    }
};

// Expected bytes of a call: processed bytes in order take the model's noise.
std::vector<std::uint8_t> Expected(const TGuardedImage& img, bool gauss, int p1, int p2, std::uint32_t seed,
                                   int processed, std::uint32_t* seedOut) {
    // The pair state lives outside the per-byte loop, so a pair's second value goes to the next
    // processed byte even when that byte is on the next row or in the next pixel.
    Model model(seed);
    bool haveSecond = false;
    long long second = 0;
    const auto noise = [&]() -> long long {
        if (!gauss) {
            // scale is (high - low) times a constant just above 2^-32, so r * scale spans about
            // plus or minus half the range around the midpoint, and the cast truncates toward
            // zero. With low 10 and high 20, r = -2^31 gives slightly less than -5 + 15, which
            // truncates to 9.
            const long double scale = (static_cast<long double>(p2) - p1) * 2.3283064365387e-10;
            return static_cast<long long>(model.Step() * scale + (p1 + p2) * 0.5L);
        }
        if (haveSecond) {
            haveSecond = false;
            return second;
        }
        double u1, u2, s;
        // Polar method: two outputs scaled by about 2^-31 give a point in the square [-1, 1).
        // Points outside the unit circle, or at the origin where log(s) fails, are drawn again,
        // and each retry consumes two more steps.
        do {
            u1 = model.Step() * 4.656612873077e-10;
            u2 = model.Step() * 4.656612873077e-10;
            s = u1 * u1 + u2 * u2;
        } while (s >= 1 || s == 0);
        // f turns the accepted point into two normal values; p2 is the deviation and p1 the mean,
        // and u2's value is kept for the next byte.
        const double f = std::sqrt(-2 * std::log(s) / s);
        second = static_cast<long long>(p2 * f * u2 + p1);
        haveSecond = true;
        return static_cast<long long>(p2 * f * u1 + p1);
    };
    std::vector<std::uint8_t> out;
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            for (int ch = 0; ch < img.Channels(); ++ch) {
                const long long v = img.Before(x, y, ch);
                // The conditional evaluates noise() only for channels below processed, so AC4's
                // fourth channel is copied unchanged and consumes no generator steps; the sum is
                // clamped to 0..255 before narrowing.
                out.push_back(static_cast<std::uint8_t>(ch < processed ? std::clamp(v + noise(), 0LL, 255LL) : v));
            }
    *seedOut = model.a;
    return out;
}

using NoiseEntry = decltype(PrimitiveDispatchTable::ippiAddRandUniform_Direct_8u_C1IR);

// channels is the number of bytes per pixel; processed is how many leading channels receive noise,
// three for the AC4 forms.
struct NoiseRow {
    const char* name;
    NoiseEntry entry;
    bool gauss;
    int channels, processed;
};

std::vector<NoiseRow> NoiseRows() {
    const auto& t = Primitives;
    return {{"ippiAddRandUniform_Direct_8u_C1IR", t.ippiAddRandUniform_Direct_8u_C1IR, false, 1, 1},
            {"ippiAddRandUniform_Direct_8u_C3IR", t.ippiAddRandUniform_Direct_8u_C3IR, false, 3, 3},
            {"ippiAddRandUniform_Direct_8u_C4IR", t.ippiAddRandUniform_Direct_8u_C4IR, false, 4, 4},
            {"ippiAddRandUniform_Direct_8u_AC4IR", t.ippiAddRandUniform_Direct_8u_AC4IR, false, 4, 3},
            {"ippiAddRandGauss_Direct_8u_C1IR", t.ippiAddRandGauss_Direct_8u_C1IR, true, 1, 1},
            {"ippiAddRandGauss_Direct_8u_C3IR", t.ippiAddRandGauss_Direct_8u_C3IR, true, 3, 3},
            {"ippiAddRandGauss_Direct_8u_C4IR", t.ippiAddRandGauss_Direct_8u_C4IR, true, 4, 4},
            {"ippiAddRandGauss_Direct_8u_AC4IR", t.ippiAddRandGauss_Direct_8u_AC4IR, true, 4, 3}};
}

std::vector<std::uint8_t> Region(const TGuardedImage& img) {
    std::vector<std::uint8_t> out;
    TGuardedImage& m = const_cast<TGuardedImage&>(img);
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x)
            for (int c = 0; c < img.Channels(); ++c)
                out.push_back(m.At(x, y, c));
    return out;
}

TEST(ImageNoiseTest, ImagesAndSeedsFollowTheGeneratorModelInEveryLayout) {
    // Odd widths put a Gaussian pair across row ends (and AC4 pixel ends).
    const int params[][2] = {{0, 0}, {10, 20}, {250, 255}, {128, 10}, {0, 255}, {30, 3}};
    std::uint32_t seed = 12345;
    for (const NoiseRow& row : NoiseRows())
        for (const auto& p : params)
            for (int width : {1, 3, 5}) {
                TGuardedImage img(width, 3, row.channels, seed);
                std::uint32_t written = seed, want = 0;
                const auto expected = Expected(img, row.gauss, p[0], p[1], seed, row.processed, &want);
                ASSERT_EQ(row.entry(img.Roi(), img.Step(), img.Size(), static_cast<std::uint8_t>(p[0]),
                                    static_cast<std::uint8_t>(p[1]), &written),
                          StatusOk);
                EXPECT_EQ(Region(img), expected) << row.name << " " << p[0] << "/" << p[1] << " width " << width;
                EXPECT_EQ(written, want) << row.name << ": the seed is the last subtract-with-borrow value";
                EXPECT_EQ(img.StrayWrite(row.processed), "") << row.name;
                seed = seed * 2654435761u + 1;
            }
}

TEST(ImageNoiseTest, ZeroNoiseLeavesTheImageAndStillAdvancesTheSeed) {
    for (const NoiseRow& row : NoiseRows()) {
        TGuardedImage img(4, 2, row.channels, 8);
        std::uint32_t seed = 99;
        ASSERT_EQ(row.entry(img.Roi(), img.Step(), img.Size(), 0, 0, &seed), StatusOk);
        EXPECT_TRUE(img.Untouched()) << row.name;
        Model model(99);
        // With zero noise the uniform entries still take one step per processed byte: 4 x 2 pixels
        // times processed channels. The Gaussian entries draw pairs with rejection, so their step
        // count varies and only a changed seed is checked.
        const int steps = 4 * 2 * row.processed;
        for (int i = 0; i < steps; ++i)
            (void)model.Step();
        if (!row.gauss) {
            EXPECT_EQ(seed, model.a) << row.name << ": one step per processed byte";
        }
        EXPECT_NE(seed, 99u) << row.name;
    }
}

// In the model, b, c, borrow and g are rebuilt from the seed alone, so a second call started from
// the written-back seed does not continue the first call's sequence, and the split result is
// expected to differ.
TEST(ImageNoiseTest, TwoHalvesDoNotReproduceOneCall) {
    TGuardedImage whole(6, 4, 1, 3), halves(6, 4, 1, 3);
    std::uint32_t s1 = 7, s2 = 7;
    const auto& t = Primitives;
    ASSERT_EQ(t.ippiAddRandUniform_Direct_8u_C1IR(whole.Roi(), whole.Step(), {6, 4}, 0, 100, &s1), StatusOk);
    ASSERT_EQ(t.ippiAddRandUniform_Direct_8u_C1IR(halves.Roi(), halves.Step(), {6, 2}, 0, 100, &s2), StatusOk);
    ASSERT_EQ(t.ippiAddRandUniform_Direct_8u_C1IR(&halves.At(0, 2, 0), halves.Step(), {6, 2}, 0, 100, &s2), StatusOk);
    EXPECT_NE(Region(whole), Region(halves));
    // Same seed, same image: same result.
    TGuardedImage again(6, 4, 1, 3);
    std::uint32_t s3 = 7;
    ASSERT_EQ(t.ippiAddRandUniform_Direct_8u_C1IR(again.Roi(), again.Step(), {6, 4}, 0, 100, &s3), StatusOk);
    EXPECT_EQ(Region(whole), Region(again));
    EXPECT_EQ(s1, s3);
}

// The seed whose first output r is -2^31: solves b * (1 - 69069) =
// t + 1013904243 + 1 for the first step's t, then the seed from b.
std::uint32_t SeedForMostNegativeOutput() {
    const std::uint32_t g1 = 1131199209u * 69069u + 1013904243u;
    const std::uint32_t target = 0x80000000u - g1; // m with m + g1 = -2^31
    // The first step's t equals target either directly or, when its raw value has the sign bit
    // set, after the 18 is subtracted. Both raw values are therefore tried, and the Model check
    // below keeps only a seed that really works.
    for (std::uint32_t t : {target, target + 18}) {
        const std::uint32_t rhs = t + 1013904243u + 1u;
        // 1 - 69069 is -4 x 17267, so a solution exists only when rhs is a multiple of 4.
        if (rhs % 4) continue;
        // b * (-17267) = rhs / 4 (mod 2^30); -17267 is odd, so invertible.
        std::uint32_t inverse = 1, k = 0u - 17267u;
        // Newton's iteration for an inverse modulo 2^32: starting from 1, each pass doubles the
        // number of correct low bits, so five passes reach 32.
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - k * inverse;
        // Dividing by 4 fixes only b's low 30 bits, so all four choices of the top two bits are
        // tried.
        for (std::uint32_t high = 0; high < 4; ++high) {
            const std::uint32_t b = ((rhs / 4) * inverse & 0x3FFFFFFFu) | (high << 30);
            std::uint32_t seedInverse = 1;
            for (int i = 0; i < 5; ++i)
                seedInverse *= 2 - 69069u * seedInverse;
            const std::uint32_t seed = (b - 1013904243u) * seedInverse;
            Model m(seed);
            if (m.Step() == INT32_MIN) return seed;
        }
    }
    return 0;
}

TEST(ImageNoiseTest, UniformNoiseFallsOneBelowLowOnTheMostNegativeOutput) {
    // The scale constant lies just above 2^-32, so r = -2^31 gives
    // low - 1: with low 10 and high 20 a sample 100 becomes 109.
    const std::uint32_t seed = SeedForMostNegativeOutput();
    ASSERT_NE(seed, 0u);
    std::uint8_t pixel = 100;
    std::uint32_t s = seed;
    ASSERT_EQ(Primitives.ippiAddRandUniform_Direct_8u_C1IR(&pixel, 1, {1, 1}, 10, 20, &s), StatusOk);
    EXPECT_EQ(pixel, 109);
}

TEST(ImageNoiseTest, GaussianNoiseHasRoughlyItsMeanAndDeviation) {
    std::vector<std::uint8_t> img(256 * 256, 0);
    std::uint32_t seed = 1;
    ASSERT_EQ(Primitives.ippiAddRandGauss_Direct_8u_C1IR(img.data(), 256, {256, 256}, 128, 10, &seed), StatusOk);
    double sum = 0, squares = 0;
    for (std::uint8_t v : img)
        sum += v, squares += double(v) * v;
    const double mean = sum / img.size(), deviation = std::sqrt(squares / img.size() - mean * mean);
    EXPECT_NEAR(mean, 127.5, 0.5); // truncation toward zero pulls the mean down by about half
    EXPECT_NEAR(deviation, 10, 0.5);
}

TEST(ImageNoiseTest, ChecksComeInOrderAndWriteNothing) {
    std::uint8_t pixel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint32_t seed = 5;
    for (const NoiseRow& row : NoiseRows()) {
        // A null seed is reported even when the image is valid. With a null image and zero height,
        // the pointer check still comes before the size check.
        EXPECT_EQ(row.entry(pixel, 8, {1, 1}, 0, 9, nullptr), StatusNullPointer) << row.name;
        EXPECT_EQ(row.entry(nullptr, 0, {1, 0}, 0, 9, &seed), StatusNullPointer) << row.name;
        EXPECT_EQ(row.entry(pixel, 0, {1, 0}, 0, 9, &seed), StatusBadSize) << row.name;
        EXPECT_EQ(row.entry(pixel, 0, {1, 1}, 0, 9, &seed), StatusBadStep) << row.name;
        // The three- and four-channel forms test the width first.
        if (row.channels != row.processed || row.channels == 1) {
            // C1 and AC4 report the null image before the zero width.
            EXPECT_EQ(row.entry(nullptr, 8, {0, 1}, 0, 9, &seed), StatusNullPointer) << row.name;
        } else {
            EXPECT_EQ(row.entry(nullptr, 8, {0, 1}, 0, 9, &seed), StatusBadSize) << row.name;
        }
        EXPECT_EQ(seed, 5u) << row.name;
        EXPECT_EQ(pixel[0], 1) << row.name;
    }
}

} // namespace
