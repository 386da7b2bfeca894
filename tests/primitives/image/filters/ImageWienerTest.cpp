// The Wiener filter against a long-double reference that sums every window
// afresh: given noise levels, estimated levels with their write-back, the
// anchor counted from the mask's far end, AC4 fourth bytes kept, work
// buffers of exactly the reported size (an AC4 image sized with channels =
// 4), the constant-image quirk of a 5 x 11 mask, the check orders.
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/NeighbourhoodWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using WienerEntry = decltype(PrimitiveDispatchTable::ippiFilterWiener_8u_C1R);

// channels is the number of samples per pixel and written the number of them filtered. AC4 has 4
// samples and writes 3, keeping the fourth.
struct WienerRow {
    const char* name;
    WienerEntry entry;
    int channels, written;
};

std::vector<WienerRow> WienerRows() {
    const auto& t = Primitives;
    return {{"ippiFilterWiener_8u_C1R", t.ippiFilterWiener_8u_C1R, 1, 1},
            {"ippiFilterWiener_8u_C3R", t.ippiFilterWiener_8u_C3R, 3, 3},
            {"ippiFilterWiener_8u_AC4R", t.ippiFilterWiener_8u_AC4R, 4, 3}};
}

// The filter's rule for one window, every sum taken directly.
struct Reference {
    // r is 1 / M in single precision, where M is the mask's pixel count; a 3x3 mask gives
    // float(1/9).
    ImageSize mask;
    float r;

    explicit Reference(ImageSize m) : mask(m), r(static_cast<float>(1.0 / (static_cast<double>(m.width) * m.height))) {}

    // M times the local variance in single precision, not below nu, and the mean.
    void Stats(const TWindowView& w, int c, float nu, float& mu, float& b) const {
        // The sums are exact in long integers: s2 can reach 255 * 255 * M.
        long s1 = 0, s2 = 0;
        for (int j = 0; j < mask.height; ++j)
            for (int i = 0; i < mask.width; ++i) {
                const long v = w(i, j, c);
                s1 += v;
                s2 += v * v;
            }
        // The sums are rounded to float before use. b = s2 - r * s1^2 is formed in long double and
        // then rounded to float. A 3x3 window of all 5s gives s1 = 45, s2 = 225 and b = 225 - 45 *
        // 45 / 9 = 0.
        const auto f1 = static_cast<float>(s1), f2 = static_cast<float>(s2);
        mu = static_cast<float>(static_cast<double>(f1) * r);
        b = static_cast<float>(static_cast<long double>(f2) -
                               static_cast<long double>(r) * (static_cast<long double>(f1) * f1));
        if (b < nu) b = nu;
    }
    // Computes mu + (centre - mu) * (b - nu) / b and truncates toward zero. Since every term is
    // non-negative, this is the floor.
    int Output(const TWindowView& w, int c, float nu) const {
        float mu, b;
        Stats(w, c, nu, mu, b);
        // The centre sample is read at the window shape's left and top offsets.
        const int centre = w(w.Shape().left, w.Shape().top, c);
        // b can be 0 only when both the clamped value and nu are at most 0. The factor is then 0
        // and the result is the mean.
        const long double factor = b == 0.0f ? 0.0L : (static_cast<long double>(b) - nu) / static_cast<long double>(b);
        return static_cast<int>(static_cast<long double>(mu) + (static_cast<long double>(centre) - mu) * factor);
    }
};

// Noise levels the filter estimates: the mean of B (nu = 0) per row, then
// over the rows.
std::vector<float> EstimatedLevels(const TBorderedSource& s, const Reference& ref, int written) {
    // The result is in b's units, M times the variance.
    const ImageSize region = s.Region();
    std::vector<float> nu(static_cast<std::size_t>(written));
    for (int c = 0; c < written; ++c) {
        double total = 0;
        for (int y = 0; y < region.height; ++y) {
            double sum = 0;
            for (int x = 0; x < region.width; ++x) {
                float mu, b;
                ref.Stats(TWindowView(s, x, y), c, 0.0f, mu, b);
                sum += b;
            }
            const double mean = sum / region.width;
            // With one channel each row's mean is rounded to float before it is added. With
            // several channels it stays in double.
            total += written == 1 ? static_cast<double>(static_cast<float>(mean)) : mean;
        }
        nu[static_cast<std::size_t>(c)] = static_cast<float>(total / region.height);
    }
    return nu;
}

// Returns a buffer of exactly the reported size, so a write past that size leaves the allocation.
// If the size call fails, bytes stays 0 and a zero-length array is returned.
std::unique_ptr<std::uint8_t[]> ExactBuffer(ImageSize region, ImageSize mask, int channels) {
    std::int32_t bytes = 0;
    EXPECT_EQ(Primitives.ippiFilterWienerGetBufferSize(region, mask, channels, &bytes), StatusOk);
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[static_cast<std::size_t>(bytes)]);
}

TEST(ImageWienerTest, GivenAndEstimatedNoiseEqualTheLongDoubleReference) {
    std::mt19937 random(132);
    for (const WienerRow& row : WienerRows())
        for (ImageSize mask : {ImageSize{2, 2}, ImageSize{3, 3}, ImageSize{5, 11}, ImageSize{7, 2}})
            for (ImagePoint anchor : {ImagePoint{0, 0}, ImagePoint{mask.width - 1, mask.height - 1}, ImagePoint{1, 0}})
                for (bool estimate : {false, true}) {
                    // The region is 3 to 22 pixels wide and 1 to 5 rows high.
                    const ImageSize region{static_cast<int>(3 + random() % 20), static_cast<int>(1 + random() % 5)};
                    const TBorderedSource s(region, TWindowShape::FarAnchor(mask, anchor), row.channels,
                                            static_cast<std::uint32_t>(random()));
                    TGuardedImage d(region.width, region.height, row.channels, static_cast<std::uint32_t>(random()));
                    float noise[3] = {0.01f, 0.02f, 0.03f};
                    // Zeroing the last written channel's level asks the filter to estimate every
                    // level (see the next test).
                    if (estimate) noise[row.written - 1] = 0.0f;
                    const float given[3] = {noise[0], noise[1], noise[2]};
                    auto buffer = ExactBuffer(region, mask, row.channels);
                    ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, anchor, noise, buffer.get()),
                              StatusOk);
                    const Reference ref(mask);
                    std::vector<float> nu(3);
                    if (estimate) {
                        nu = EstimatedLevels(s, ref, row.written);
                        for (int c = 0; c < row.written; ++c)
                            EXPECT_EQ(noise[c], nu[c] * (1.0f / 65025.0f) * ref.r) << row.name << " channel " << c;
                    } else {
                        for (int c = 0; c < row.written; ++c) {
                            // A given level is brought into b's units. For 0.01 under a 3x3 mask
                            // this gives 0.01 * 65025 * 9 = 5852.25.
                            nu[c] = given[c] * 65025.0f * static_cast<float>(mask.width) * static_cast<float>(mask.height);
                            EXPECT_EQ(noise[c], given[c]) << row.name << ": a given level is kept";
                        }
                    }
                    const auto want = WindowReference(s, row.channels, row.written, [&](const TWindowView& w, int c) {
                        return ref.Output(w, c, nu[c]);
                    });
                    EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.written, want), "")
                        << row.name << " mask " << mask.width << "x" << mask.height << " anchor " << anchor.x << ","
                        << anchor.y << (estimate ? " estimated" : " given");
                    // No pixel outside the region and no sample beyond written may change.
                    EXPECT_EQ(d.StrayWrite(row.written), "") << row.name;
                }
}

TEST(ImageWienerTest, OneLevelBelowEpsilonEstimatesAndOverwritesEveryChannel) {
    const ImageSize region{6, 4}, mask{3, 3};
    const TBorderedSource s(region, TWindowShape::FarAnchor(mask, {1, 1}), 3, 77);
    // Only the middle level is low. A value of 0, -0 or 1e-8 still replaces the 0.05 and 0.03 of
    // the other channels with estimates.
    for (float low : {0.0f, -0.0f, 1e-8f}) {
        float noise[3] = {0.05f, low, 0.03f};
        TGuardedImage d(6, 4, 3, 2);
        auto buffer = ExactBuffer(region, mask, 3);
        ASSERT_EQ(Primitives.ippiFilterWiener_8u_C3R(s.Roi(), s.Step(), d.Roi(), d.Step(), region, mask, {1, 1}, noise,
                                                     buffer.get()),
                  StatusOk);
        const std::vector<float> nu = EstimatedLevels(s, Reference(mask), 3);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(noise[c], nu[c] * (1.0f / 65025.0f) * Reference(mask).r) << "channel " << c << " low " << low;
    }
}

TEST(ImageWienerTest, AConstantImageGivesTheTruncatedSinglePrecisionMean) {
    // With the level estimated the factor is 0 and the result is the
    // truncated mean c * M * float(1/M): c for 3x3 and 5x5, but c - 1 for
    // 34 of the 256 values under a 5 x 11 mask (M = 55).
    for (ImageSize mask : {ImageSize{3, 3}, ImageSize{5, 5}, ImageSize{5, 11}}) {
        int lower = 0;
        for (int c = 0; c < 256; ++c) {
            const ImageSize region{2, 1};
            TBorderedSource s(region, TWindowShape::FarAnchor(mask, {2, 2}), 1, 1);
            // Every window sees the constant c, so the estimated level and the variance are 0.
            s.Fill([c](int, int, int) { return c; });
            std::uint8_t out[2] = {};
            float noise[1] = {0.0f};
            auto buffer = ExactBuffer(region, mask, 1);
            ASSERT_EQ(Primitives.ippiFilterWiener_8u_C1R(s.Roi(), s.Step(), out, 2, region, mask, {2, 2}, noise, buffer.get()),
                      StatusOk);
            const float r = static_cast<float>(1.0 / (mask.width * mask.height));
            // c * M is rounded to float and scaled by float(1 / M), then truncated. For a 3x3 mask
            // and c = 1, 9 * float(1/9) rounds to 1.0f, giving 1.
            const int want = static_cast<int>(static_cast<float>(static_cast<double>(static_cast<float>(c * mask.width * mask.height)) * r));
            EXPECT_EQ(out[0], want) << c;
            // Counts the values of c whose result drops by one.
            lower += out[0] == c - 1;
        }
        EXPECT_EQ(lower, mask.width * mask.height == 55 ? 34 : 0) << mask.width << "x" << mask.height;
    }
}

struct Args {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size, mask;
    ImagePoint anchor;
    float* noise;
    std::uint8_t* buffer;
};

TEST(ImageWienerTest, ChecksComeInOrderAndKeepTheNoiseArray) {
    std::uint8_t src[16 * 16] = {};
    std::vector<std::uint8_t> buffer(4096);
    TGuardedImage d(4, 4, 4, 3);
    float noise[3] = {0.1f, 0.2f, 0.3f};
    // A level of 1.0 is out of range. It is static so a capture-less lambda can point at it.
    static float bad[3] = {1.0f, 0.2f, 0.3f};
    // The source starts five rows into a 16-byte-step array, so the 3x3 windows around the 2x2
    // region stay inside src.
    const Args valid{src + 16 * 4 + 16, 16, d.Roi(), d.Step(), {2, 2}, {3, 3}, {1, 1}, noise, buffer.data()};
    const std::vector<TArgumentFault<Args>> faults = {
        {"null noise", [](Args& a) { a.noise = nullptr; }, StatusNullPointer},
        {"zero width", [](Args& a) { a.size.width = 0; }, StatusBadSize},
        {"mask 1 x 5", [](Args& a) { a.mask = {1, 5}; }, StatusBadMaskSize},
        {"anchor (3, 0)", [](Args& a) { a.anchor = {3, 0}; }, StatusBadAnchor},
        {"zero source step", [](Args& a) { a.sStep = 0; }, StatusBadStep},
        {"noise 1.0", [](Args& a) { a.noise = bad; }, StatusBadNoise},
    };
    for (const WienerRow& row : WienerRows())
        ExpectCheckOrder(
            row.name, valid, faults,
            [&](const Args& a) {
                return row.entry(a.s, a.sStep, a.d, a.dStep, a.size, a.mask, a.anchor, a.noise, a.buffer);
            },
            [&] { return d.Untouched() && noise[0] == 0.1f && noise[1] == 0.2f && noise[2] == 0.3f; });
    // In the third level, -0.0001, 1.0 and NaN are refused, while -0 and 0 are accepted in the
    // previous test.
    for (float value : {-0.0001f, 1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        float levels[3] = {0.1f, 0.1f, value};
        EXPECT_EQ(Primitives.ippiFilterWiener_8u_C3R(valid.s, 16, d.Roi(), d.Step(), {2, 2}, {3, 3}, {1, 1}, levels,
                                                     buffer.data()),
                  StatusBadNoise)
            << value;
        // One channel reads only its first level.
        EXPECT_EQ(Primitives.ippiFilterWiener_8u_C1R(valid.s, 16, d.Roi(), d.Step(), {2, 2}, {3, 3}, {1, 1}, levels,
                                                     buffer.data()),
                  StatusOk);
    }

    struct SizeArgs {
        ImageSize size, mask;
        std::int32_t channels;
        std::int32_t* out;
    };
    std::int32_t out = -1;
    // The same order check, for the buffer-size query with 3 channels.
    ExpectCheckOrder(
        "ippiFilterWienerGetBufferSize", SizeArgs{{4, 4}, {3, 3}, 3, &out},
        {{"null size", [](SizeArgs& a) { a.out = nullptr; }, StatusNullPointer},
         {"zero height", [](SizeArgs& a) { a.size.height = 0; }, StatusBadSize},
         {"channels 2", [](SizeArgs& a) { a.channels = 2; }, StatusBadChannelCount},
         {"mask 1 x 5", [](SizeArgs& a) { a.mask = {1, 5}; }, StatusBadMaskSize}},
        [](const SizeArgs& a) { return Primitives.ippiFilterWienerGetBufferSize(a.size, a.mask, a.channels, a.out); },
        [&] { return out == -1; });
    // 16 R + 15 with R = (W c + 6) or (W + mw + 6) rounded down to 4.
    ASSERT_EQ(Primitives.ippiFilterWienerGetBufferSize({10, 3}, {3, 3}, 4, &out), StatusOk);
    // 10 * 4 + 6 = 46 rounds down to 44.
    EXPECT_EQ(out, 16 * 44 + 15);
    ASSERT_EQ(Primitives.ippiFilterWienerGetBufferSize({10, 3}, {3, 3}, 1, &out), StatusOk);
    // With one channel, 10 + 6 = 16 and 10 + 3 + 6 = 19 both round down to 16.
    EXPECT_EQ(out, 16 * 16 + 15);
}

} // namespace
