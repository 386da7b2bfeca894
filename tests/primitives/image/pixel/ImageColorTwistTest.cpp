// Colour twist, channel swap, gray and the subsampled YUV conversions: the
// stated values, per-pixel references on guarded images (odd widths, AC4
// fourth bytes kept, in place), the 4:2:2 odd-pixel rules, 4:2:0 blocks,
// the check orders.
#include "primitives/image/pixel/ImageColorTwist.h"
#include "tests/primitives/image/pixel/ImageColorReference.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using TwistEntry = decltype(PrimitiveDispatchTable::ippiColorTwist32f_8u_C3R);
using TwistInPlace = decltype(PrimitiveDispatchTable::ippiColorTwist32f_8u_C3IR);

using color_reference::TwistReference;

// Matrix 0 is constant: the offsets 2.5 and 3.5 round half to even to 2 and 4, and 300 saturates
// to 255. Matrix 1 sends -1 to 0 and copies R into channel 1 and B into channel 2. Matrix 2 mixes
// fractional, negative and offset weights.
TEST(ImageColorTwistTest, TwistRoundsHalfToEvenAndSaturatesInEveryForm) {
    const auto& t = Primitives;
    const float constants[][3][4] = {
        {{0, 0, 0, 2.5f}, {0, 0, 0, 3.5f}, {0, 0, 0, 300}},
        {{0, 0, 0, -1}, {1, 0, 0, 0}, {0, 0, 1, 0}},
        {{0.299f, 0.587f, 0.114f, 0}, {-0.5f, 0.25f, 0.5f, 128}, {1.5f, -0.75f, 0.125f, 0.5f}},
    };
    TGuardedImage one(1, 1, 3, 1);
    // A single pixel, converted in place, pins the constant results before the random images are
    // tried.
    ASSERT_EQ(t.ippiColorTwist32f_8u_C3IR(one.Roi(), one.Step(), {1, 1}, constants[0]), StatusOk);
    EXPECT_EQ(one.At(0, 0, 0), 2);
    EXPECT_EQ(one.At(0, 0, 1), 4);
    EXPECT_EQ(one.At(0, 0, 2), 255);
    // Each row sets exactly one of entry and inPlace, and the loop takes the out-of-place call
    // whenever entry is non-null.
    const struct {
        const char* name;
        TwistEntry entry;
        TwistInPlace inPlace;
        int channels;
    } rows[] = {{"C3R", t.ippiColorTwist32f_8u_C3R, nullptr, 3},
                {"C3R second slot", t.ippiColorTwist32f_8u_C3R_ImageProcessing, nullptr, 3},
                {"AC4R", t.ippiColorTwist32f_8u_AC4R, nullptr, 4},
                {"C3IR", nullptr, t.ippiColorTwist32f_8u_C3IR, 3},
                {"AC4IR", nullptr, t.ippiColorTwist32f_8u_AC4IR, 4}};
    // The seed advances per image, so every row and matrix pair sees fresh pixels.
    std::uint32_t seed = 3;
    for (const auto& row : rows)
        for (const auto& m : constants) {
            TGuardedImage s(5, 3, row.channels, seed++), d(5, 3, row.channels, seed++);
            // In-place rows write back into s, yet the expected bytes are still built from
            // s.Before.
            TGuardedImage& out = row.entry ? d : s;
            const PrimitiveStatus status = row.entry ? row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), m)
                                                     : row.inPlace(s.Roi(), s.Step(), s.Size(), m);
            ASSERT_EQ(status, StatusOk) << row.name;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(out.At(x, y, k), TwistReference(m[k], s.Before(x, y, 0), s.Before(x, y, 1), s.Before(x, y, 2)))
                            << row.name << " pixel " << x << "," << y << " channel " << k;
            EXPECT_EQ(out.StrayWrite(3), "") << row.name;
        }
}

TEST(ImageColorTwistTest, TwistAndGrayEqualTheirReferenceOnASampledSweep) {
    // Every G and B with R a multiple of 17; the full sweep is a slow test.
    EXPECT_EQ(color_reference::Sweep(color_reference::TwistEntry, color_reference::Twist, 3, 17), "");
    EXPECT_EQ(color_reference::Sweep(color_reference::GrayEntry, color_reference::Gray, 3, 17), "");
}

TEST(ImageColorTwistTest, SwapAndGrayFollowTheirRules) {
    const auto& t = Primitives;
    // reverse swaps bytes 0 and 2, repeat copies channel 1 twice, and bad holds the index 3,
    // outside 0 to 2.
    const std::int32_t reverse[3] = {2, 1, 0}, repeat[3] = {1, 1, 0}, bad[3] = {0, 3, 1};
    std::uint8_t pixel[3] = {10, 20, 30};
    ASSERT_EQ(t.ippiSwapChannels_8u_C3IR(pixel, 3, {1, 1}, reverse), StatusOk);
    EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), (std::array<int, 3>{30, 20, 10}));
    // The rejected order must leave the pixel exactly as the previous swap left it.
    EXPECT_EQ(t.ippiSwapChannels_8u_C3IR(pixel, 3, {1, 1}, bad), StatusBadChannelOrder);
    EXPECT_EQ(pixel[0], 30);
    for (auto [name, entry, channels] : {std::tuple{"C3R", t.ippiSwapChannels_8u_C3R, 3},
                                         std::tuple{"AC4R", t.ippiSwapChannels_8u_AC4R, 4}}) {
        TGuardedImage s(7, 2, channels, 4), d(7, 2, channels, 5);
        ASSERT_EQ(entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), repeat), StatusOk);
        // Only row 1 is compared. Destination byte c takes source byte repeat[c], so bytes 0 and 1
        // both hold source byte 1.
        for (int x = 0; x < 7; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(d.At(x, 1, c), s.At(x, 1, repeat[c])) << name;
        EXPECT_EQ(d.StrayWrite(3), "") << name;
        EXPECT_EQ(entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), bad), StatusBadChannelOrder);
    }
    // Gray: default weights, caller's weights rounded to 1/4096, wrap-around.
    const std::uint8_t white[4] = {255, 255, 255, 0}, green[4] = {0, 255, 0, 0};
    std::uint8_t gray = 0;
    // The default weights 1225 + 2404 + 467 sum to 4096, so white gives 255 * 4096 >> 12 = 255.
    ASSERT_EQ(t.ippiColorToGray_8u_C3C1R(white, 3, &gray, 1, {1, 1}, nullptr), StatusOk);
    EXPECT_EQ(gray, 255);
    // The AC4 form skips byte 3. Green alone gives 255 * 2404 >> 12 = 149.
    ASSERT_EQ(t.ippiColorToGray_8u_AC4C1R(green, 4, &gray, 1, {1, 1}, nullptr), StatusOk);
    EXPECT_EQ(gray, 149);
    // The weights 0.5, 0.25 and 1.0 become 2048, 1024 and 4096 in units of 1/4096. The huge
    // weights only need to be accepted; their bytes are not checked.
    const float weights[3] = {0.5f, 0.25f, 1.0f}, huge[3] = {1e30f, -1e30f, 0.0f};
    TGuardedImage s(9, 2, 4, 6), d(9, 2, 1, 7);
    ASSERT_EQ(t.ippiColorToGray_8u_AC4C1R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), weights), StatusOk);
    // The weights sum to 7168, so a white pixel gives 255 * 7168 >> 12 = 446, and the & 255
    // expects its low byte 190 rather than saturation.
    for (int x = 0; x < 9; ++x)
        ASSERT_EQ(d.At(x, 1, 0), ((s.At(x, 1, 0) * 2048 + s.At(x, 1, 1) * 1024 + s.At(x, 1, 2) * 4096) >> 12) & 255);
    EXPECT_EQ(d.StrayWrite(1), "");
    EXPECT_EQ(t.ippiColorToGray_8u_C3C1R(white, 3, &gray, 1, {1, 1}, huge), StatusOk) << "weights out of range";
}

// Three-channel swaps of widths around the 10-pixel steps, out of place
// and in place, with a reversed and a repeating order: each pixel takes its
// source bytes in the order, nothing outside the region is written.
TEST(ImageColorTwistTest, ThreeChannelSwapsOfEveryWidthInAndOutOfPlace) {
    const std::int32_t reverse[3] = {2, 1, 0}, repeat[3] = {1, 1, 0};
    std::uint32_t seed = 70;
    for (const std::int32_t* order : {reverse, repeat})
        for (const int width : {1, 9, 10, 11, 20, 21, 31, 100}) {
            TGuardedImage s(width, 2, 3, seed++), d(width, 2, 3, seed++);
            ASSERT_EQ(Primitives.ippiSwapChannels_8u_C3R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), order),
                      StatusOk);
            // The out-of-place call runs first, while s still holds its original bytes. The
            // in-place call then rewrites s, and both results are checked against s.Before.
            ASSERT_EQ(Primitives.ippiSwapChannels_8u_C3IR(s.Roi(), s.Step(), s.Size(), order), StatusOk);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(d.At(x, y, c), s.Before(x, y, order[c])) << "width " << width << " at " << x;
                        ASSERT_EQ(s.At(x, y, c), s.Before(x, y, order[c])) << "in place, width " << width << " at " << x;
                    }
            EXPECT_EQ(d.StrayWrite(3), "") << "width " << width;
            EXPECT_EQ(s.StrayWrite(3), "") << "in place, width " << width;
        }
}

// Three-channel gray rows of widths around the 16-pixel steps, with the
// default weights, weights within 16 bits (one negative, the sum wrapping
// below 0) and a weight beyond them: every byte is the low byte of the
// 32-bit weighted sum shifted by 12, and nothing outside the region changes.
TEST(ImageColorTwistTest, GrayRowsOfEveryWidthAndWeightRange) {
    // wide: 9.0 * 4096 = 36864 exceeds 16 bits, and 0.1 * 4096 = 409.6 appears as 410. w holds the
    // integer weights each row is expected to use.
    const float signedWeights[3] = {-0.5f, 1.25f, 2.0f}, wideWeights[3] = {9.0f, 0.1f, 0.1f};
    const struct {
        const char* name;
        const float* coeffs;
        std::int32_t w[3];
    } weightRows[] = {{"default", nullptr, {1225, 2404, 467}},
                      {"signed", signedWeights, {-2047, 5120, 8192}},
                      {"wide", wideWeights, {36864, 410, 410}}};
    std::uint32_t seed = 61;
    for (const auto& weights : weightRows)
        for (const int width : {1, 15, 16, 17, 33, 100}) {
            TGuardedImage s(width, 2, 3, seed++), d(width, 2, 1, seed++);
            ASSERT_EQ(Primitives.ippiColorToGray_8u_C3C1R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(),
                                                          weights.coeffs),
                      StatusOk);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < width; ++x) {
                    // The sum is formed in 32 bits and routed through uint32 back to int32. Then
                    // >> 12 floors negative sums and & 255 keeps the low byte. For example, (255,
                    // 0, 0) with the signed weights gives -521985, which >> 12 is -128, with low
                    // byte 128.
                    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(
                        s.At(x, y, 0) * weights.w[0] + s.At(x, y, 1) * weights.w[1] + s.At(x, y, 2) * weights.w[2]));
                    ASSERT_EQ(d.At(x, y, 0), (sum >> 12) & 255) << weights.name << " width " << width << " at " << x;
                }
            EXPECT_EQ(d.StrayWrite(1), "") << weights.name << " width " << width;
        }
}

// The 4:2:2 decoder of one pixel, from its formulas.
std::array<int, 3> Decode(int y, int u, int v) {
    const auto sat = [](long long x) { return static_cast<int>(std::clamp<long long>(x, 0, 255)); };
    // Dividing by 65536.0 is exact in double at these magnitudes, so floor gives the arithmetic
    // shift toward minus infinity.
    const auto shr = [](long long x) { return static_cast<long long>(std::floor(x / 65536.0)); };
    // Centres the chroma: with Y 128 and U = V = 128 both chroma terms vanish, and each channel is
    // 128 * 65536 >> 16 = 128.
    u -= 128, v -= 128;
    return {sat(shr(y * 65536LL + 74711LL * v)), sat(shr(y * 65536LL - 25821LL * u - 38076LL * v)),
            sat(shr(y * 65536LL + 133169LL * u))};
}

// The YCbCr 4:2:0 decoder of one pixel, from its formulas.
std::array<int, 3> DecodeYCbCr(int y, int cb, int cr) {
    const auto sat = [](long long x) { return static_cast<int>(std::clamp<long long>(x, 0, 255)); };
    const auto shr = [](long long x) { return static_cast<long long>(std::floor(x / 65536.0)); };
    // Luma is offset by 16 before scaling. Y 16 gives base 0 (black), and Y 235 gives 76284 * 219
    // = 16706196, which >> 16 is 254.
    const long long base = 76284LL * (y - 16);
    cb -= 128, cr -= 128;
    return {sat(shr(base + 104595LL * cr)), sat(shr(base - 25690LL * cb - 53281LL * cr)), sat(shr(base + 132186LL * cb))};
}

// The bodies of the decoders a test runs: the baseline one and, where the
// processor has it, the AVX2 one.
std::vector<bool> Bodies() {
    // true selects the AVX2 body in the decoder calls, and it is offered only when
    // image_color::ColorTwistAvx2 reports it.
    if (image_color::ColorTwistAvx2()) return {false, true};
    return {false};
}
const char* BodyName(bool avx2) {
    return avx2 ? "AVX2 body" : "baseline body";
}

// The bodies of the twist this processor runs.
using image_color::TwistBody;
// Keeps, in this order, the baseline, AVX2 and AVX-512 bodies that RunsTwistBody accepts.
std::vector<TwistBody> TwistBodies() {
    std::vector<TwistBody> bodies;
    for (const TwistBody body : {TwistBody::Baseline, TwistBody::Avx2, TwistBody::Avx512})
        if (image_color::RunsTwistBody(body)) bodies.push_back(body);
    return bodies;
}
const char* BodyName(TwistBody body) {
    return body == TwistBody::Avx512 ? "AVX-512 body" : body == TwistBody::Avx2 ? "AVX2 body" : "baseline body";
}

// Every luma with every chroma pair, in both bodies of each planar decoder:
// a 512 x 512 frame whose 2 x 2 block (k, r) has U = k and V = r, its four
// lumas 4 call + 0..3, over 64 calls; the references are tabled per luma.
TEST(ImageColorTwistTest, PlanarDecodersGiveTheirFormulasForEverySample) {
    using image_color::Planar;
    // Both decoders share one signature. The last argument picks the body and they return nothing,
    // so only the bytes are checked.
    const struct {
        const char* name;
        void (*rows)(const std::uint8_t* const*, const std::int32_t*, std::uint8_t*, std::int32_t, ImageSize, bool);
        std::array<int, 3> (*reference)(int, int, int);
    } rows[] = {{"YUV 4:2:0", image_color::DecodePlanarRows<Planar::YUV>, Decode},
                {"YCbCr 4:2:0", image_color::DecodePlanarRows<Planar::YCbCr>, DecodeYCbCr}};
    // The U and V planes are 256 x 256, and the chroma at (k, r) is U = k, V = r. The 256 x 256
    // blocks of the frame therefore cover every chroma pair once per call.
    std::vector<std::uint8_t> luma(512 * 512), u(256 * 256), v(256 * 256), rgb(512 * 512 * 3);
    for (int r = 0; r < 256; ++r)
        for (int k = 0; k < 256; ++k) {
            u[r * 256 + k] = static_cast<std::uint8_t>(k);
            v[r * 256 + k] = static_cast<std::uint8_t>(r);
        }
    const std::uint8_t* planes[3] = {luma.data(), u.data(), v.data()};
    const std::int32_t steps[3] = {512, 256, 256};
    // want holds 4 * 65536 expected pixels at index j * 65536 + r * 256 + k, for block position j.
    // It is rebuilt on each call because the lumas change.
    std::vector<std::array<std::uint8_t, 3>> want(4 * 256 * 256);
    for (const auto& row : rows)
        for (int call = 0; call < 64; ++call) {
            for (int j = 0; j < 4; ++j)
                for (int c = 0; c < 256 * 256; ++c) {
                    // c % 256 is the block column k (the U value) and c / 256 is the block row r
                    // (the V value), matching the planes.
                    const std::array<int, 3> p = row.reference(4 * call + j, c % 256, c / 256);
                    want[j * 65536 + c] = {static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]),
                                           static_cast<std::uint8_t>(p[2])};
                }
            for (int y = 0; y < 512; ++y)
                for (int x = 0; x < 512; ++x)
                    luma[y * 512 + x] = static_cast<std::uint8_t>(4 * call + 2 * (y % 2) + x % 2);
            for (const bool avx2 : Bodies()) {
                row.rows(planes, steps, rgb.data(), 512 * 3, {512, 512}, avx2);
                for (int y = 0; y < 512; ++y)
                    for (int x = 0; x < 512; ++x) {
                        const std::uint8_t* got = &rgb[(y * 512 + x) * 3];
                        // Looks up the same j and chroma index that the table was built with.
                        const auto& expected = want[(2 * (y % 2) + x % 2) * 65536 + (y / 2) * 256 + x / 2];
                        // FAIL returns at the first wrong pixel, so a broken body reports one line
                        // rather than a quarter-million.
                        if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2])
                            FAIL() << row.name << ", " << BodyName(avx2) << ": luma " << int(luma[y * 512 + x])
                                   << ", chroma " << x / 2 << ", " << y / 2;
                    }
            }
        }
}

// Widths around the 16-pixel steps and the 128-pixel blocks of the
// decoders, padded rows, canaries, both bodies: every pixel from its
// formula, nothing outside the region written.
TEST(ImageColorTwistTest, DecodersConvertEveryWidthAndWriteOnlyTheRegion) {
    using image_color::Planar;
    std::uint32_t seed = 90;
    for (const bool avx2 : Bodies())
        for (const std::int32_t width : {1, 2, 3, 15, 16, 17, 31, 33, 127, 128, 129, 130, 255, 300}) {
            // The packed image has two bytes per pixel: luma in byte 0 and one chroma byte in byte
            // 1.
            TGuardedImage packed(width, 3, 2, seed++), d(width, 3, 3, seed++);
            image_color::DecodePackedRows(packed.Roi(), packed.Step(), d.Roi(), d.Step(), d.Size(), avx2);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) {
                    // Pixel pairs share U and V; an odd last pixel takes its own U and the previous V; a
                    // single pixel takes its one chroma byte as both.
                    const int pair = x / 2 * 2;
                    const int cu = packed.At(pair, y, 1);
                    // Example at width 5: pixels 0 and 1 take U from pixel 0 and V from pixel 1,
                    // while pixel 4 takes U from itself and V from pixel 3.
                    const int cv =
                        width == 1 ? cu : pair + 1 < width ? packed.At(pair + 1, y, 1) : packed.At(pair - 1, y, 1);
                    ASSERT_EQ((std::array<int, 3>{d.At(x, y, 0), d.At(x, y, 1), d.At(x, y, 2)}),
                              Decode(packed.At(x, y, 0), cu, cv))
                        << "4:2:2, " << BodyName(avx2) << ", width " << width << " at " << x << "," << y;
                }
            EXPECT_EQ(d.StrayWrite(3), "") << "4:2:2, " << BodyName(avx2) << ", width " << width;
            // The chroma planes are (width + 1) / 2 wide and two rows high, which is enough for
            // luma rows 0 to 2 read through y / 2.
            const std::int32_t chroma = (width + 1) / 2;
            TGuardedImage luma(width, 3, 1, seed++), u(chroma, 2, 1, seed++), v(chroma, 2, 1, seed++),
                out(width, 3, 3, seed++);
            const std::uint8_t* planes[3] = {luma.Roi(), u.Roi(), v.Roi()};
            const std::int32_t steps[3] = {luma.Step(), u.Step(), v.Step()};
            for (const auto& [name, rows, reference] :
                 {std::tuple{"YUV 4:2:0", &image_color::DecodePlanarRows<Planar::YUV>, &Decode},
                  std::tuple{"YCbCr 4:2:0", &image_color::DecodePlanarRows<Planar::YCbCr>, &DecodeYCbCr}}) {
                // Both planar decoders write the same out image in turn, and each is checked
                // against its own reference.
                rows(planes, steps, out.Roi(), out.Step(), out.Size(), avx2);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        ASSERT_EQ((std::array<int, 3>{out.At(x, y, 0), out.At(x, y, 1), out.At(x, y, 2)}),
                                  reference(luma.At(x, y, 0), u.At(x / 2, y / 2, 0), v.At(x / 2, y / 2, 0)))
                            << name << ", " << BodyName(avx2) << ", width " << width << " at " << x << "," << y;
                EXPECT_EQ(out.StrayWrite(3), "") << name << ", " << BodyName(avx2) << ", width " << width;
                out.Snapshot();
            }
        }
}

// Every twist body on both layouts, in place and not, over every G and B
// with R a multiple of 51 (the 256-pixel rows cross the 128-pixel blocks),
// for matrices whose values are often exact ties (halves), lie below 0 or
// above 255, carry large weights (whose error bound leaves every pixel to
// the double arithmetic), or are fractional.
TEST(ImageColorTwistTest, TwistBodiesGiveTheReferenceBytesForEveryKindOfMatrix) {
    const float matrices[][3][4] = {
        {{0.299f, 0.587f, 0.114f, 0}, {-0.1687f, -0.3313f, 0.5f, 128}, {0.5f, -0.4187f, -0.0813f, 128}},
        {{0.5f, 0.5f, 0, 0}, {0.5f, 0, 0, 0.5f}, {0.25f, 0.25f, 0.25f, -0.25f}},
        {{-1, 0, 0, 0}, {2, 1, 0, -300}, {1, 1, 1, 0}},
        {{5000, -5000, 0, 0.5f}, {0, 0, 1e-3f, 254.4f}, {1e20f, 0, 0, 0}},
    };
    // want is built once per matrix and R value and shared by every body and layout. src and dst
    // are sized for four channels and reused for three.
    std::vector<std::uint8_t> want(256 * 256 * 3), src(256 * 256 * 4), dst(src.size()), before(src.size());
    for (const auto& m : matrices)
        for (int r = 0; r < 256; r += 51) {
            for (int i = 0; i < 256 * 256; ++i)
                for (int k = 0; k < 3; ++k)
                    want[3 * i + k] = static_cast<std::uint8_t>(TwistReference(m[k], r, i >> 8, i & 255));
            for (const TwistBody body : TwistBodies())
                for (const int channels : {3, 4})
                    for (const bool inPlace : {false, true}) {
                        // The slice is refilled every time because an in-place run overwrites src.
                        // before keeps its byte 3 values for the check below.
                        color_reference::FillCubeSlice(src, r, channels);
                        before = src;
                        std::fill(dst.begin(), dst.end(), std::uint8_t{0xA5});
                        // In place, the output buffer is src itself, with both steps 256 *
                        // channels.
                        std::vector<std::uint8_t>& out = inPlace ? src : dst;
                        image_color::TwistRows(src.data(), 256 * channels, out.data(), 256 * channels, {256, 256}, m,
                                               channels, body);
                        for (int i = 0; i < 256 * 256; ++i) {
                            const std::uint8_t* got = &out[static_cast<std::size_t>(i) * channels];
                            for (int k = 0; k < 3; ++k)
                                if (got[k] != want[3 * i + k])
                                    FAIL() << BodyName(body) << ", C" << channels << (inPlace ? " in place" : "")
                                           << ", input " << r << "," << (i >> 8) << "," << (i & 255) << " channel " << k
                                           << ": got " << int(got[k]) << ", want " << int(want[3 * i + k]);
                            // Byte 3 must keep its value: the source's own byte (i * 7 from
                            // FillCubeSlice) when in place, and the 0xA5 fill otherwise.
                            const std::uint8_t keep = inPlace ? before[static_cast<std::size_t>(i) * 4 + 3] : 0xA5;
                            if (channels == 4 && got[3] != keep) FAIL() << BodyName(body) << ": byte 3 written";
                        }
                    }
        }
}

// Every twist body on rows whose lengths end in a part of a block of
// steps, a short last step or both, and cross the 4096-pixel lists of
// failed pixels, in place and not: the bytes of the reference, no byte
// written outside the region or in the fourth channel.
TEST(ImageColorTwistTest, TwistBodiesGiveTheReferenceBytesOnRowsOfEveryLength) {
    const float matrices[][3][4] = {
        {{0.299f, 0.587f, 0.114f, 0}, {-0.1687f, -0.3313f, 0.5f, 128}, {0.5f, -0.4187f, -0.0813f, 128}},
        {{0.5f, 0.5f, 0, 0}, {0.5f, 0, 0, 0.5f}, {0.25f, 0.25f, 0.25f, -0.25f}},
    };
    std::uint32_t seed = 11;
    // Widths 511 to 513 straddle a 512-pixel length, and 4696 runs past 4096.
    for (const std::int32_t width : {1, 17, 64, 511, 512, 513, 1000, 4696})
        for (const auto& m : matrices)
            for (const TwistBody body : TwistBodies())
                for (const int channels : {3, 4})
                    for (const bool inPlace : {false, true}) {
                        TGuardedImage s(width, 2, channels, seed++), d(width, 2, channels, seed++);
                        TGuardedImage& out = inPlace ? s : d;
                        image_color::TwistRows(s.Roi(), s.Step(), out.Roi(), out.Step(), s.Size(), m, channels,
                                               body);
                        for (int y = 0; y < 2; ++y)
                            for (int x = 0; x < width; ++x)
                                for (int k = 0; k < 3; ++k)
                                    ASSERT_EQ(out.At(x, y, k), TwistReference(m[k], s.Before(x, y, 0),
                                                                              s.Before(x, y, 1), s.Before(x, y, 2)))
                                        << BodyName(body) << ", C" << channels << (inPlace ? " in place" : "")
                                        << ", width " << width << " pixel " << x << "," << y << " channel " << k;
                        EXPECT_EQ(out.StrayWrite(3), "") << BodyName(body) << ", width " << width;
                    }
}

TEST(ImageColorTwistTest, PackedYuvDecodesPairsTheOddLastPixelAndSinglePixelRows) {
    const auto& t = Primitives;
    std::uint8_t out[3];
    const std::uint8_t mid[4] = {128, 128, 128, 128}, bright[4] = {255, 128, 255, 255};
    // Y 128 with neutral chroma 128 decodes to (128, 128, 128), as Decode gives.
    ASSERT_EQ(t.ippiYUV422ToRGB_8u_C2C3R(mid, 4, out, 6, {1, 1}), StatusOk);
    EXPECT_EQ((std::array<int, 3>{out[0], out[1], out[2]}), (std::array<int, 3>{128, 128, 128}));
    // Only the status is checked for this saturating input.
    ASSERT_EQ(t.ippiYUV422ToRGB_8u_C2C3R(bright, 4, out, 6, {1, 1}), StatusOk);
    for (int width : {1, 2, 5, 8}) {
        TGuardedImage s(width, 3, 2, static_cast<std::uint32_t>(width)), d(width, 3, 3, 99);
        ASSERT_EQ(t.ippiYUV422ToRGB_8u_C2C3R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size()), StatusOk);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < width; ++x) {
                const int pair = x / 2 * 2;
                // v comes from the next pixel of the pair, or from the previous pixel when an odd
                // width cuts the pair off.
                int u = s.At(pair, y, 1), v = pair + 1 < width ? s.At(pair + 1, y, 1) : s.At(pair - 1, y, 1);
                // A single pixel has only one chroma byte, so it is used as both U and V.
                if (width == 1) u = v = s.At(0, y, 1);
                else if (x % 2 == 0 && x + 1 == width) u = s.At(x, y, 1);
                EXPECT_EQ((std::array<int, 3>{d.At(x, y, 0), d.At(x, y, 1), d.At(x, y, 2)}), Decode(s.At(x, y, 0), u, v))
                    << "width " << width << " pixel " << x;
            }
        EXPECT_EQ(d.StrayWrite(3), "");
    }
}

TEST(ImageColorTwistTest, PackedYuvEncodesPairsAndTheOddLastPixel) {
    const auto& t = Primitives;
    const std::uint8_t red[6] = {255, 0, 0, 255, 0, 0};
    std::uint8_t out[4];
    // Traced for pure red: Y = 19595 * 255 >> 16 = 76. For U, (0 - 2 yf + 65535) >> 16 = -152, and
    // -152 * 32244 >> 17 = -38, giving 90. For V, (510 * 65536 - 2 yf + 65535) >> 16 = 358, and
    // 358 * 57475 >> 17 = 156, so 284 is clamped to 255.
    ASSERT_EQ(t.ippiRGBToYUV422_8u_C3C2R(red, 6, out, 4, {2, 1}), StatusOk);
    EXPECT_EQ((std::array<int, 4>{out[0], out[1], out[2], out[3]}), (std::array<int, 4>{76, 90, 76, 255}));
    // shr floors x * 2^-k, which matches an arithmetic shift on negative values; ldexp scales
    // exactly.
    const auto shr = [](long long x, int k) { return static_cast<long long>(std::floor(std::ldexp(static_cast<double>(x), -k))); };
    for (int width : {1, 2, 7}) {
        TGuardedImage s(width, 2, 3, static_cast<std::uint32_t>(width) + 10), d(width, 2, 2, 5);
        ASSERT_EQ(t.ippiRGBToYUV422_8u_C3C2R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size()), StatusOk);
        for (int x = 0; x < width; ++x) {
            // Only row 1 is checked. yf is a pixel's weighted luma sum before its >> 16.
            const auto yf = [&](int p) { return 19595LL * s.At(p, 1, 0) + 38470LL * s.At(p, 1, 1) + 7471LL * s.At(p, 1, 2); };
            EXPECT_EQ(d.At(x, 1, 0), shr(yf(x), 16)) << width << " " << x;
            // Odd pixels carry the pair's V: it is summed over both pixels, halved by shifting 17
            // rather than 16, and clamped to 0..255.
            if (x % 2 == 1) {
                const long long dv = shr((s.At(x - 1, 1, 0) + s.At(x, 1, 0)) * 65536LL - yf(x - 1) - yf(x) + 65535, 16);
                EXPECT_EQ(d.At(x, 1, 1), std::clamp<long long>(128 + shr(dv * 57475, 17), 0, 255)) << width << " " << x;
            } else if (x + 1 < width) {
                // An even pixel with a partner carries the pair's U, also summed over both pixels
                // with a 17-bit shift. Only its low byte is expected, with no clamp.
                const long long du = shr((s.At(x, 1, 2) + s.At(x + 1, 1, 2)) * 65536LL - yf(x) - yf(x + 1) + 65535, 16);
                EXPECT_EQ(d.At(x, 1, 1), (128 + shr(du * 32244, 17)) & 255) << width << " " << x;
            } else {
                // An even last pixel of an odd width carries a U from itself alone, with 16-bit
                // shifts and a +32767 rounding term.
                const long long du = shr(s.At(x, 1, 2) * 65536LL - yf(x) + 32767, 16);
                EXPECT_EQ(d.At(x, 1, 1), (128 + shr(du * 32244, 16)) & 255) << width << " odd last";
            }
        }
        EXPECT_EQ(d.StrayWrite(2), "");
    }
}

TEST(ImageColorTwistTest, PlanarEntriesTakeTheChromaOfTheirBlock) {
    const auto& t = Primitives;
    // Rows of three pixels share the 2 x 2 chroma planes, so column 2 and row 2 take chroma index
    // 1 through x / 2 and y / 2.
    TGuardedImage luma(3, 3, 1, 1), u(2, 2, 1, 2), v(2, 2, 1, 3), d(3, 3, 3, 4);
    const std::uint8_t* planes[3] = {luma.Roi(), u.Roi(), v.Roi()};
    const std::int32_t steps[3] = {luma.Step(), u.Step(), v.Step()};
    ASSERT_EQ(t.ippiYUV420ToRGB_8u_P3C3R(planes, steps, d.Roi(), d.Step(), d.Size()), StatusOk);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ((std::array<int, 3>{d.At(x, y, 0), d.At(x, y, 1), d.At(x, y, 2)}),
                      Decode(luma.At(x, y, 0), u.At(x / 2, y / 2, 0), v.At(x / 2, y / 2, 0)))
                << x << "," << y;
    EXPECT_EQ(d.StrayWrite(3), "");
    // YCbCr: black at Y 16 and near-white at Y 235 with neutral chroma.
    for (auto [y, want] : {std::pair{16, 0}, std::pair{235, 254}}) {
        const std::uint8_t py = static_cast<std::uint8_t>(y), pc = 128;
        const std::uint8_t* p3[3] = {&py, &pc, &pc};
        const std::int32_t s3[3] = {1, 1, 1};
        std::uint8_t out[3] = {};
        ASSERT_EQ(t.ippiYCbCr420ToRGB_8u_P3C3R(p3, s3, out, 3, {1, 1}), StatusOk);
        EXPECT_EQ((std::array<int, 3>{out[0], out[1], out[2]}), (std::array<int, 3>{want, want, want}));
    }
    // Checks: the plane array and destination, the size, then each plane.
    const std::uint8_t* withNull[3] = {luma.Roi(), nullptr, v.Roi()};
    // A null plane array is reported even at size 0, so it is checked before the size.
    EXPECT_EQ(t.ippiYUV420ToRGB_8u_P3C3R(nullptr, steps, d.Roi(), d.Step(), {0, 0}), StatusNullPointer);
    EXPECT_EQ(t.ippiYUV420ToRGB_8u_P3C3R(planes, nullptr, d.Roi(), d.Step(), {1, 1}), StatusNullPointer);
    // With a null U plane, width 0 gives a bad size while width 1 gives a null pointer, so the
    // planes themselves are checked after the size.
    EXPECT_EQ(t.ippiYCbCr420ToRGB_8u_P3C3R(withNull, steps, d.Roi(), d.Step(), {0, 1}), StatusBadSize);
    EXPECT_EQ(t.ippiYCbCr420ToRGB_8u_P3C3R(withNull, steps, d.Roi(), d.Step(), {1, 1}), StatusNullPointer);
}

// The arguments of one swap call, which each fault in the list below copies and edits.
struct TwistArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    const std::int32_t* order;
};

TEST(ImageColorTwistTest, SwapKeepsItsCheckOrder) {
    static const std::int32_t good[3] = {0, 1, 2}, bad0[3] = {-1, 1, 2}, bad2[3] = {0, 1, 3};
    TGuardedImage s(3, 2, 3, 1), d(3, 2, 3, 2);
    // Each fault changes one field of the valid call and names the status it must produce. The
    // last lambda asks d whether it is untouched.
    ExpectCheckOrder("ippiSwapChannels_8u_C3R", TwistArgs{s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), good},
                     std::vector<TArgumentFault<TwistArgs>>{
                         {"null source", [](TwistArgs& x) { x.s = nullptr; }, StatusNullPointer},
                         {"null order", [](TwistArgs& x) { x.order = nullptr; }, StatusNullPointer},
                         {"height 0", [](TwistArgs& x) { x.size.height = 0; }, StatusBadSize},
                         {"destination step 0", [](TwistArgs& x) { x.dStep = 0; }, StatusBadStep},
                         {"order[0] -1", [](TwistArgs& x) { x.order = bad0; }, StatusBadChannelOrder},
                         {"order[2] 3", [](TwistArgs& x) { x.order = bad2; }, StatusBadChannelOrder},
                     },
                     [](const TwistArgs& x) {
                         return Primitives.ippiSwapChannels_8u_C3R(x.s, x.sStep, x.d, x.dStep, x.size, x.order);
                     },
                     [&] { return d.Untouched(); });
    const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    EXPECT_EQ(Primitives.ippiColorTwist32f_8u_C3R(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), nullptr), StatusNullPointer);
    // Width 0 with destination step 0 gives a bad size, so the size is checked before the step.
    EXPECT_EQ(Primitives.ippiColorTwist32f_8u_C3R(s.Roi(), s.Step(), d.Roi(), 0, {0, 1}, identity), StatusBadSize);
    // With a valid size, a zero step in the in-place AC4 form is reported as a bad step.
    EXPECT_EQ(Primitives.ippiColorTwist32f_8u_AC4IR(s.Roi(), 0, {1, 1}, identity), StatusBadStep);
    // None of the rejected calls may write either image.
    EXPECT_TRUE(d.Untouched());
    EXPECT_TRUE(s.Untouched());
}

struct TwistMatrix {
    const char* name;
    float m[3][4];
};
// Traces for the limits row: at R = 0, 1 * 0 + 254.5 is a tie that rounds to the even 254, while R
// = 1 gives 255.5, which saturates to 255. The exact-ties row gives 0.5 at the zero pixel, which
// rounds to 0.
const TwistMatrix kTwistMatrices[] = {
    {"exact ties, the zero pixel's too", {{0.5f, 0, 0, 0.5f}, {0.25f, 0.25f, 0, 0.5f}, {0, 0.5f, -0.5f, 127.5f}}},
    {"near ties of weights summing to about 1/2",
     {{0.299f, 0.587f, 0.114f, 0}, {-0.1687f, -0.3313f, 0.5f, 128}, {0.5f, -0.4187f, -0.0813f, 128}}},
    {"limits: 254.5, 255.5, -0.5 and 0.5", {{1, 0, 0, 254.5f}, {-1, 0, 0, 255.5f}, {0, -1, 1, 0.5f}}},
    {"negative and large values",
     {{1, 0, 1.402f, -179.456f}, {1, -0.344136f, -0.714136f, 135.459f}, {1, 1.772f, 0, -226.816f}}},
    {"tiny weights next to ties", {{1e-7f, 0, 0, 126.5f}, {0, 1e-30f, 0, 128.5f}, {0, 0, 1e-45f, 0.5f}}},
    {"the largest weights of the single-precision form",
     {{128, 0, 0, 0.25f}, {-64, 64, 0, 0.5f}, {0, 0, 64, -8160.5f}}},
    {"weights just beyond it", {{128.5f, 0, 0, 0}, {0, -128.5f, 0, 255}, {1, 1, 1, -0.5f}}},
    {"huge weights", {{1e20f, -1e20f, 0, 0.5f}, {3e38f, 0, 0, -3e38f}, {0, 0, 0, 1e30f}}},
};

// Every matrix of the table on every body, three- and four-channel pixels,
// in place and not, at widths around the 16- and 64-pixel steps and the
// blocks of the bodies, and rows long enough for the list of steps with
// failed pixels to fill up more than once (the first matrix fails nearly
// every pixel): each byte from the reference, byte 3 of AC4 pixels and
// every byte outside the region untouched.
TEST(ImageColorTwistTest, TwistBodiesGiveTheReferenceAtWidthsAroundTheirStepsAndBlocks) {
    // A fixed seed, advanced for each image, keeps every combination reproducible.
    std::uint32_t seed = 500;
    for (const TwistMatrix& t : kTwistMatrices)
        for (const TwistBody body : TwistBodies())
            for (const int channels : {3, 4})
                for (const bool inPlace : {false, true})
                    for (const std::int32_t width :
                         {1, 2, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 127, 128, 129, 511, 512, 513, 1040, 2200}) {
                        TGuardedImage s(width, 2, channels, seed++), d(width, 2, channels, seed++);
                        TGuardedImage& out = inPlace ? s : d;
                        // The reference reads s.Before, so in-place output is checked against the
                        // bytes the body started from.
                        image_color::TwistRows(s.Roi(), s.Step(), out.Roi(), out.Step(), s.Size(), t.m, channels, body);
                        for (int y = 0; y < 2; ++y)
                            for (int x = 0; x < width; ++x)
                                for (int k = 0; k < 3; ++k)
                                    ASSERT_EQ(out.At(x, y, k),
                                              TwistReference(t.m[k], s.Before(x, y, 0), s.Before(x, y, 1), s.Before(x, y, 2)))
                                        << t.name << ", " << BodyName(body) << ", C" << channels
                                        << (inPlace ? " in place" : "") << ", width " << width << " at " << x << ","
                                        << y << " channel " << k;
                        EXPECT_EQ(out.StrayWrite(3), "") << t.name << ", " << BodyName(body) << ", C" << channels
                                                         << (inPlace ? " in place" : "") << ", width " << width;
                    }
}

// Rows that end at the last byte before an inaccessible page, or begin at
// the first byte after one, in source and destination: every body reads
// and writes nothing outside its rows, in place too.
TEST(ImageColorTwistTest, TwistBodiesStayWithinRowsFencedByGuardPages) {
    std::mt19937 random(77);
    // Only three matrices run here: exact ties, near ties and the largest single-precision
    // weights.
    for (const TwistMatrix& t : {kTwistMatrices[0], kTwistMatrices[1], kTwistMatrices[5]})
        for (const TwistBody body : TwistBodies())
            for (const int channels : {3, 4})
                for (const bool inPlace : {false, true})
                    for (const bool atEnd : {true, false})
                        for (const std::int32_t width : {1, 16, 17, 33, 512, 513, 1023, 4096 / channels}) {
                            // Two rows each for source and destination; Step() gives the distance
                            // between them.
                            TGuardedRows src(2, 1), dst(2, 1);
                            // Width 4096 / channels gives 1365 pixels (4095 bytes) for three
                            // channels and 1024 pixels (4096 bytes) for four.
                            const auto bytes = static_cast<std::size_t>(width * channels);
                            // At the end, lead puts the row's last byte at the last of RowBytes();
                            // otherwise the row starts at offset 0.
                            const std::size_t lead = atEnd ? src.RowBytes() - bytes : 0;
                            // before keeps the source bytes, because in place the body overwrites
                            // them.
                            std::vector<std::uint8_t> before(2 * bytes);
                            for (std::size_t y = 0; y < 2; ++y)
                                for (std::size_t b = 0; b < bytes; ++b)
                                    before[y * bytes + b] = src.Row(y)[lead + b] = static_cast<std::uint8_t>(random());
                            TGuardedRows& out = inPlace ? src : dst;
                            image_color::TwistRows(src.Row(0) + lead, src.Step(), out.Row(0) + lead, out.Step(),
                                                   {width, 2}, t.m, channels, body);
                            for (std::size_t y = 0; y < 2; ++y)
                                for (std::int32_t x = 0; x < width; ++x) {
                                    const std::uint8_t* p = &before[y * bytes + static_cast<std::size_t>(x * channels)];
                                    const std::uint8_t* got = out.Row(y) + lead + x * channels;
                                    for (int k = 0; k < 3; ++k)
                                        ASSERT_EQ(got[k], TwistReference(t.m[k], p[0], p[1], p[2]))
                                            << t.name << ", " << BodyName(body) << ", C" << channels
                                            << (inPlace ? " in place" : "") << ", width " << width << " at " << x
                                            << "," << y << " channel " << k;
                                    // Byte 3 keeps the source's in place, the fresh page's 0 otherwise.
                                    if (channels == 4) {
                                        ASSERT_EQ(got[3], inPlace ? p[3] : 0) << "byte 3 written";
                                    }
                                }
                        }
}

} // namespace
