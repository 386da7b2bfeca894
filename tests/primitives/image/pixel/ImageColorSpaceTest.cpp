// Colour-space conversions: the stated sample values, every integer entry
// against its scalar reference on all 2^24 inputs, the floating-point
// entries on a sampled sweep (the full sweep runs with the slow tests), both
// bodies of the row loop against the pixel formulas, the caller's
// floating-point environment kept by LUV, the checks.
#include "primitives/image/pixel/ImageColorSpace.h"
#include "tests/primitives/image/pixel/ImageColorBodies.h"
#include "tests/primitives/image/pixel/ImageColorReference.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cstdint>
#include <random>
#include <vector>

// Binds the built-in primitives so that Primitives holds the entries under test. SpaceRows pairs
// each RGB or BGR colour-space entry with its scalar reference, its pixel width and whether it
// computes in floating point. That flag picks the first-byte step handed to ref::Sweep: 1 for
// integer entries, 51 for floating ones. The row-loop bodies come from color_bodies, one list per
// body the processor runs, and go through the same Sweep. Convert drives an entry on a single
// pixel for the sample values and the YUV range scan.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

namespace ref = color_reference;

// One entry under test. `channels` 4 marks the AC4 form, whose byte 3 Sweep requires to keep its
// 0xA5 fill. `floating` picks the sampled sweep instead of the full one.
struct SpaceRow {
    const char* name;
    ref::Entry entry;
    ref::Reference reference;
    int channels;
    bool floating;
};

// Fifteen rows: the C3 and AC4 forms of seven spaces, plus Lab in its three-channel BGR form only,
// whose reference reads the bytes as B, G, R.
std::vector<SpaceRow> SpaceRows() {
    const auto& t = Primitives;
    return {{"ippiRGBToHLS_8u_C3R", t.ippiRGBToHLS_8u_C3R, ref::Hls, 3, true},
            {"ippiRGBToHLS_8u_AC4R", t.ippiRGBToHLS_8u_AC4R, ref::Hls, 4, true},
            {"ippiRGBToHSV_8u_C3R", t.ippiRGBToHSV_8u_C3R, ref::Hsv, 3, true},
            {"ippiRGBToHSV_8u_AC4R", t.ippiRGBToHSV_8u_AC4R, ref::Hsv, 4, true},
            {"ippiRGBToYCC_8u_C3R", t.ippiRGBToYCC_8u_C3R, ref::Ycc, 3, false},
            {"ippiRGBToYCC_8u_AC4R", t.ippiRGBToYCC_8u_AC4R, ref::Ycc, 4, false},
            {"ippiRGBToYCbCr_8u_C3R", t.ippiRGBToYCbCr_8u_C3R, ref::YCbCr, 3, false},
            {"ippiRGBToYCbCr_8u_AC4R", t.ippiRGBToYCbCr_8u_AC4R, ref::YCbCr, 4, false},
            {"ippiRGBToYUV_8u_C3R", t.ippiRGBToYUV_8u_C3R, ref::Yuv, 3, false},
            {"ippiRGBToYUV_8u_AC4R", t.ippiRGBToYUV_8u_AC4R, ref::Yuv, 4, false},
            {"ippiRGBToXYZ_8u_C3R", t.ippiRGBToXYZ_8u_C3R, ref::Xyz, 3, false},
            {"ippiRGBToXYZ_8u_AC4R", t.ippiRGBToXYZ_8u_AC4R, ref::Xyz, 4, false},
            {"ippiRGBToLUV_8u_C3R", t.ippiRGBToLUV_8u_C3R, ref::Luv, 3, true},
            {"ippiRGBToLUV_8u_AC4R", t.ippiRGBToLUV_8u_AC4R, ref::Luv, 4, true},
            {"ippiBGRToLab_8u_C3R", t.ippiBGRToLab_8u_C3R, ref::Lab, 3, true}};
}

// Runs the entry on a 1 x 1 image with steps of 3. out starts zeroed, so a failing entry shows
// zeros, and the bytes come back as ints so that mismatches print as numbers rather than
// characters.
std::array<int, 3> Convert(ref::Entry entry, std::array<std::uint8_t, 3> in) {
    std::uint8_t out[3] = {};
    EXPECT_EQ(entry(in.data(), 3, out, 3, {1, 1}), StatusOk);
    return {out[0], out[1], out[2]};
}

// Traced through the references: HLS green has L = 0.5, and 255 * 0.5 + kHalf stays just under
// 128, giving 127. HSV (255, 0, 1) has hue -1/255, scaled to -1/6 and wrapped by +255 to 254.83,
// which kHalf lifts to 255. YCbCr black is 1081344 >> 16 = 16. LUV black has L = 0, which leaves
// only the offsets 97 and 136.
TEST(ImageColorSpaceTest, StatedSampleValuesComeOut) {
    const auto& t = Primitives;
    using A = std::array<int, 3>;
    const struct {
        const char* what;
        ref::Entry entry;
        std::array<std::uint8_t, 3> in;
        A out;
    } rows[] = {
        {"HLS gray", t.ippiRGBToHLS_8u_C3R, {90, 90, 90}, {0, 90, 0}},
        {"HLS white", t.ippiRGBToHLS_8u_C3R, {255, 255, 255}, {0, 255, 0}},
        {"HLS green", t.ippiRGBToHLS_8u_C3R, {0, 255, 0}, {85, 127, 255}},
        {"HSV gray", t.ippiRGBToHSV_8u_C3R, {90, 90, 90}, {0, 0, 90}},
        {"HSV white", t.ippiRGBToHSV_8u_C3R, {255, 255, 255}, {0, 0, 255}},
        {"HSV red", t.ippiRGBToHSV_8u_C3R, {255, 0, 0}, {0, 255, 255}},
        {"HSV blue", t.ippiRGBToHSV_8u_C3R, {0, 0, 255}, {170, 255, 255}},
        {"HSV negative hue", t.ippiRGBToHSV_8u_C3R, {255, 0, 1}, {255, 255, 255}},
        {"YCbCr black", t.ippiRGBToYCbCr_8u_C3R, {0, 0, 0}, {16, 128, 128}},
        {"YCbCr white", t.ippiRGBToYCbCr_8u_C3R, {255, 255, 255}, {235, 128, 128}},
        {"YCC black", t.ippiRGBToYCC_8u_C3R, {0, 0, 0}, {0, 156, 137}},
        {"Lab black", t.ippiBGRToLab_8u_C3R, {0, 0, 0}, {0, 128, 128}},
        {"Lab white", t.ippiBGRToLab_8u_C3R, {255, 255, 255}, {255, 128, 128}},
        {"LUV black", t.ippiRGBToLUV_8u_C3R, {0, 0, 0}, {0, 97, 136}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Convert(row.entry, row.in), row.out) << row.what;
    // For pure red the reference takes (255 * 65536 - yf + 32767) >> 16 = 179, and 179 * 57475 >>
    // 16 = 156, so V = 284; the entry must clamp this to 255 rather than wrap it.
    EXPECT_EQ(Convert(t.ippiRGBToYUV_8u_C3R, {255, 0, 0})[2], 255) << "YUV V saturates";
    // For white the Z sum is 71352 * 255 >> 16 = 277, so a 255 here means saturation.
    EXPECT_EQ(Convert(t.ippiRGBToXYZ_8u_C3R, {255, 255, 255})[2], 255) << "XYZ Z saturates";
}

TEST(ImageColorSpaceTest, YuvChromaURangesFrom16To239) {
    // The U of YUV reaches 16 at (255, 255, 0), one below the often quoted 17.
    int low = 255, high = 0;
    // Steps of 5 reach 255 (51 * 5), so both ends of every channel are among the 52^3 samples.
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 5) {
                const int u = Convert(Primitives.ippiRGBToYUV_8u_C3R,
                                      {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)})[1];
                low = std::min(low, u);
                high = std::max(high, u);
            }
    EXPECT_EQ(low, 16);
    EXPECT_EQ(high, 239);
    // Traced: yf = 58065 * 255, (0 - yf + 32767) >> 16 = -226, and -226 * 32244 >> 16 = -112, so U
    // = 128 - 112 = 16.
    EXPECT_EQ(Convert(Primitives.ippiRGBToYUV_8u_C3R, {255, 255, 0})[1], 16);
}

TEST(ImageColorSpaceTest, IntegerEntriesEqualTheirReferenceOnEveryInput) {
    for (const SpaceRow& row : SpaceRows())
        if (!row.floating) {
            // Step 1 runs all 256 slices of 65536 pixels each, which is every one of the 2^24
            // inputs, for each entry.
            EXPECT_EQ(ref::Sweep(row.entry, row.reference, row.channels, 1), "") << row.name;
        }
}

TEST(ImageColorSpaceTest, FloatingEntriesEqualTheirExtendedReferenceOnASampledSweep) {
    // Every G and B with R a multiple of 51; the full sweep is a slow test.
    for (const SpaceRow& row : SpaceRows())
        if (row.floating) {
            // Step 51 gives the first bytes 0, 51, 102, 153, 204 and 255: six slices.
            EXPECT_EQ(ref::Sweep(row.entry, row.reference, row.channels, 51), "") << row.name;
        }
}

// AvailableBodies lists the AVX2 body only when image_vectors::RunAvx2 reports it. Step 17 gives
// sixteen first bytes, from 0 through 255.
TEST(ImageColorSpaceTest, BothBodiesGiveThePixelFormulasOnADenseSweep) {
    // Every G and B with R a multiple of 17; the full cube runs with the
    // slow tests.
    for (const color_bodies::Body body : color_bodies::AvailableBodies())
        for (const color_bodies::BodyRow& row : color_bodies::BodyRows(body))
            EXPECT_EQ(ref::Sweep(row.run, row.pixel, row.channels, 17), "") << row.name;
}

TEST(ImageColorSpaceTest, BodiesConvertEveryWidthAndWriteOnlyTheRegion) {
    // Widths around the 16-pixel steps and the 128-pixel blocks, rows with
    // padding (no row merging), canaries around the region.
    std::mt19937 random(32);
    // The fixed seed gives the same guarded images on each run, so a failing width can be
    // reproduced.
    for (const color_bodies::Body body : color_bodies::AvailableBodies())
        for (const color_bodies::BodyRow& row : color_bodies::BodyRows(body))
            for (const std::int32_t width : {1, 2, 15, 16, 17, 31, 33, 127, 128, 129, 255, 300}) {
                TGuardedImage src(width, 3, row.channels, random()), dst(width, 3, row.channels, random());
                ASSERT_EQ(row.run(src.Roi(), src.Step(), dst.Roi(), dst.Step(), src.Size()), StatusOk);
                EXPECT_EQ(dst.StrayWrite(3), "") << row.name << " width " << width;
                for (std::int32_t y = 0; y < 3; ++y)
                    for (std::int32_t x = 0; x < width; ++x) {
                        // Only bytes 0 to 2 feed the pixel formula and are compared here.
                        const std::uint8_t in[3] = {src.At(x, y, 0), src.At(x, y, 1), src.At(x, y, 2)};
                        std::uint8_t want[3];
                        row.pixel(in, want);
                        for (std::int32_t c = 0; c < 3; ++c)
                            ASSERT_EQ(dst.At(x, y, c), want[c]) << row.name << " width " << width << " pixel " << x
                                                                 << ", " << y << " channel " << c;
                    }
            }
}

TEST(ImageColorSpaceTest, LuvRunsInTheDefaultRoundingAndGivesTheCallersEnvironmentBack) {
    // One row of 256 three-byte pixels (step 768). Blue takes i * 37 modulo 256, so the three
    // channels vary independently of each other.
    std::vector<std::uint8_t> src(3 * 256), nearest(src.size()), upward(src.size());
    for (int i = 0; i < 256; ++i) {
        src[3 * i] = static_cast<std::uint8_t>(i);
        src[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        src[3 * i + 2] = static_cast<std::uint8_t>(i * 37);
    }
    ASSERT_EQ(Primitives.ippiRGBToLUV_8u_C3R(src.data(), 768, nearest.data(), 768, {256, 1}), StatusOk);
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const PrimitiveStatus status = Primitives.ippiRGBToLUV_8u_C3R(src.data(), 768, upward.data(), 768, {256, 1});
    // The mode is read straight after the call, and the default is restored before any expectation
    // runs, so later tests run in round-to-nearest whatever fails here.
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(status, StatusOk);
    EXPECT_EQ(after, FE_UPWARD) << "the caller's rounding mode is given back";
    EXPECT_EQ(upward, nearest) << "the result does not depend on the caller's rounding mode";
}

TEST(ImageColorSpaceTest, NullPointersComeBeforeSizesAndNothingIsWritten) {
    std::uint8_t pixel[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    for (const SpaceRow& row : SpaceRows()) {
        // Width 0 with a null source still reports a null pointer, which shows that the pointer
        // checks run before the size check.
        EXPECT_EQ(row.entry(nullptr, 4, out, 4, {0, 1}), StatusNullPointer) << row.name;
        EXPECT_EQ(row.entry(pixel, 4, nullptr, 4, {1, 1}), StatusNullPointer) << row.name;
        EXPECT_EQ(row.entry(pixel, 4, out, 4, {1, 0}), StatusBadSize) << row.name;
        // Steps are not tested.
        EXPECT_EQ(row.entry(pixel, 0, out, 0, {1, 1}), StatusOk) << row.name;
        // Byte 3 must stay 9: it lies past the C3 pixel, and the AC4 forms keep their fourth byte.
        EXPECT_EQ(out[3], 9) << row.name;
        out[0] = out[1] = out[2] = 9;
    }
}

} // namespace
