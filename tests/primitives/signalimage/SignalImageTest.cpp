// Image entries of the signal unit: alpha composition, in-place mirror,
// four-channel and 32-bit copies, four-channel fill, linear look-up.
#include "primitives/signal/SignalImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Composes a single pixel with 4-byte steps and returns the output. A status failure is recorded
// by EXPECT_EQ, but the pixel is still returned.
Pixel Compose(Pixel a, Pixel b, std::int32_t type) {
    Pixel out{};
    EXPECT_EQ(builtin::ippiAlphaComp_8u_AC4R(a.data(), 4, b.data(), 4, out.data(), 4,
                                             ImageSize{1, 1}, type),
              StatusOk);
    return out;
}

// Reference of the compositing formulas, with exact division by 255 taken
// as integer division of the product.
Pixel ReferenceCompose(Pixel a, Pixel b, int type) {
    // a1 and a2 are the alphas of the first and second pixel. The truncating d() turns, for
    // example, 200 * 128 = 25600 into 100.
    const int a1 = a[3], a2 = b[3];
    auto d = [](int p) { return p / 255; };
    Pixel out{};
    int alpha = 0;
    for (int c = 0; c < 3; ++c) {
        // Types 6 to 11 use the stored colours as they are. Types 0 to 5 first scale each colour
        // by its own alpha. type % 6 picks the formula.
        const int p1 = type >= 6 ? a[c] : d(a[c] * a1);
        const int p2 = type >= 6 ? b[c] : d(b[c] * a2);
        int colour = 0;
        switch (type % 6) {
        case 0:
            // Worked case for type 0 with a1 = 0 and b = {200,.., a2 = 255}: p1 = 0, p2 =
            // 200*255/255 = 200. Colour = 0 + 200*255/255 = 200 and alpha = 0 + 255 = 255.
            colour = p1 + d(p2 * (255 - a1));
            alpha = a1 + d(a2 * (255 - a1));
            break;
        case 1:
            colour = d(p1 * a2);
            alpha = d(a1 * a2);
            break;
        case 2:
            colour = d(p1 * (255 - a2));
            alpha = d(a1 * (255 - a2));
            break;
        case 3:
            colour = d(p1 * a2) + d(p2 * (255 - a1));
            // Here the result alpha is the second pixel's alpha, untouched.
            alpha = a2;
            break;
        case 4:
            colour = d(p1 * (255 - a2)) + d(p2 * (255 - a1));
            alpha = d(a1 * (255 - a2)) + d(a2 * (255 - a1));
            break;
        default:
            // Sums can exceed a byte. With type 11, 200 + 100 = 300 is clamped to 255.
            colour = p1 + p2;
            alpha = a1 + a2;
            break;
        }
        // Only an upper clamp is needed, because every term is non-negative. Alpha is the same on
        // each pass, so the last value is the one stored.
        out[c] = static_cast<std::uint8_t>(std::min(colour, 255));
    }
    out[3] = static_cast<std::uint8_t>(std::min(alpha, 255));
    return out;
}

// Twelve types times 7^4 level combinations gives 28 812 pixel pairs. The other channels are
// derived from c1 and c2 (255 - c1, c1 ^ c2) so that the three colour channels differ. ASSERT
// stops at the first mismatch.
TEST(AlphaComposition, EveryTypeMatchesItsFormulaOnAGridOfPixels) {
    const std::uint8_t levels[] = {0, 1, 17, 128, 200, 254, 255};
    for (int type = 0; type < 12; ++type)
        for (std::uint8_t c1 : levels)
            for (std::uint8_t a1 : levels)
                for (std::uint8_t c2 : levels)
                    for (std::uint8_t a2 : levels) {
                        const Pixel a{c1, static_cast<std::uint8_t>(255 - c1), c2, a1};
                        const Pixel b{c2, c1, static_cast<std::uint8_t>(c1 ^ c2), a2};
                        ASSERT_EQ(Compose(a, b, type), ReferenceCompose(a, b, type))
                            << "type " << type;
                    }
}

TEST(AlphaComposition, FixedCasesTypesAndInPlace) {
    // With a1 = 255 under type 0, the first pixel covers the second fully: 255 - a1 is 0, so b
    // contributes nothing.
    EXPECT_EQ(Compose({10, 20, 30, 255}, {200, 100, 50, 77}, 0), (Pixel{10, 20, 30, 255}));
    EXPECT_EQ(Compose({10, 20, 30, 0}, {200, 100, 50, 255}, 0), (Pixel{200, 100, 50, 255}));
    EXPECT_EQ(Compose({200, 0, 0, 255}, {100, 0, 0, 255}, 11)[0], 255);
    EXPECT_EQ(Compose({1, 2, 3, 40}, {4, 5, 6, 90}, 3)[3], 90);
    Pixel a{1, 2, 3, 4}, out{9, 9, 9, 9};
    // Type 12 and type -1 are both rejected, and the output pixel keeps its 9s.
    for (std::int32_t type : {12, -1}) {
        EXPECT_EQ(builtin::ippiAlphaComp_8u_AC4R(a.data(), 4, a.data(), 4, out.data(), 4,
                                                 ImageSize{1, 1}, type),
                  StatusBadAlphaType);
        EXPECT_EQ(out, (Pixel{9, 9, 9, 9}));
    }
    // A null source is reported ahead of the bad type 12.
    EXPECT_EQ(
        builtin::ippiAlphaComp_8u_AC4R(a.data(), 4, nullptr, 4, out.data(), 4, ImageSize{1, 1}, 12),
        StatusNullPointer);
    // A zero width is reported ahead of the bad type 12.
    EXPECT_EQ(builtin::ippiAlphaComp_8u_AC4R(a.data(), 4, a.data(), 4, out.data(), 4,
                                             ImageSize{0, 1}, 12),
              StatusBadSize);
    // The destination may be one of the sources.
    Pixel first{100, 150, 200, 128};
    const Pixel second{50, 60, 70, 255};
    // The expected pixel is computed before the call, because the call overwrites first.
    const Pixel expected = ReferenceCompose(first, second, 0);
    ASSERT_EQ(builtin::ippiAlphaComp_8u_AC4R(first.data(), 4, second.data(), 4, first.data(), 4,
                                             ImageSize{1, 1}, 0),
              StatusOk);
    EXPECT_EQ(first, expected);
}

// A w x h region of three-byte pixels, each pixel holding its own index.
std::vector<std::uint8_t> Numbered(int w, int h, int step) {
    // The buffer starts filled with 0xEE so that padding bytes past each row can be checked
    // afterwards. Pixel values 10 * index + c stay within a byte for at most 12 pixels (maximum
    // 112).
    std::vector<std::uint8_t> image(step * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                image[y * step + 3 * x + c] = static_cast<std::uint8_t>(10 * (y * w + x) + c);
    return image;
}

TEST(Mirror, EveryAxisOnOddAndEvenRegions) {
    for (int w : {1, 2, 3, 4}) {
        for (int h : {1, 2, 3}) {
            // A step of 3w + 2 leaves two padding bytes after each row.
            const int step = 3 * w + 2;
            for (int axis = 0; axis < 3; ++axis) {
                std::vector<std::uint8_t> image = Numbered(w, h, step);
                const std::vector<std::uint8_t> before = image;
                ASSERT_EQ(builtin::ippiMirror_8u_C3IR(image.data(), step, ImageSize{w, h}, axis),
                          StatusOk);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        // Axis 0 reverses the row order, axis 1 reverses the columns within each
                        // row, and axis 2 does both. On odd sizes the middle row or column maps
                        // onto itself.
                        const int sy = axis == 1 ? y : h - 1 - y;
                        const int sx = axis == 0 ? x : w - 1 - x;
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(image[y * step + 3 * x + c], before[sy * step + 3 * sx + c])
                                << w << "x" << h << " axis " << axis;
                    }
                    // The first padding byte after each row must still be 0xEE.
                    EXPECT_EQ(image[y * step + 3 * w], 0xEE);
                }
            }
        }
    }
}

TEST(Mirror, StatusOrder) {
    std::vector<std::uint8_t> image = Numbered(2, 2, 6);
    const std::vector<std::uint8_t> before = image;
    // The checks come in a fixed order. Axis 3 with a valid size gives StatusBadMirrorAxis. A zero
    // width is reported before the bad axis, and a null pointer before both. None of these calls
    // touches the image.
    EXPECT_EQ(builtin::ippiMirror_8u_C3IR(image.data(), 6, ImageSize{2, 2}, 3),
              StatusBadMirrorAxis);
    EXPECT_EQ(builtin::ippiMirror_8u_C3IR(image.data(), 6, ImageSize{0, 2}, 3), StatusBadSize);
    EXPECT_EQ(builtin::ippiMirror_8u_C3IR(nullptr, 6, ImageSize{0, 2}, 3), StatusNullPointer);
    EXPECT_EQ(image, before);
}

TEST(CopyAndSet, FourChannelAnd32BitRegions) {
    std::vector<std::uint8_t> src(3 * 12), dst(3 * 12, 0xEE);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<std::uint8_t>(i);
    // Width 2 of four-channel pixels means 8 of each row's 12 bytes are copied; bytes 8 to 11 stay
    // 0xEE.
    ASSERT_EQ(builtin::ippiCopy_8u_C4R(src.data(), 12, dst.data(), 12, ImageSize{2, 3}), StatusOk);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(dst[y * 12 + x], x < 8 ? src[y * 12 + x] : 0xEE);
    const std::vector<std::int32_t> words{1, -2, 3, -4, 5, -6};
    std::vector<std::int32_t> out(6, 0);
    // Steps are in bytes: the source rows are 3 ints apart and the destination rows 2 apart. So
    // row 1 of the source starts at words[3], giving {1, -2, -4, 5}, and out[4..5] keep their
    // zeros.
    ASSERT_EQ(builtin::ippiCopy_32s_C1R(words.data(), 12, out.data(), 8, ImageSize{2, 2}),
              StatusOk);
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, -2, -4, 5, 0, 0}));
    // A null pointer is reported even when the width is zero.
    EXPECT_EQ(builtin::ippiCopy_32s_C1R(words.data(), 12, nullptr, 8, ImageSize{0, 2}),
              StatusNullPointer);
    EXPECT_EQ(builtin::ippiCopy_8u_C4R(src.data(), 12, dst.data(), 12, ImageSize{2, 0}),
              StatusBadSize);

    const std::uint8_t value[4] = {1, 2, 3, 4};
    std::vector<std::uint8_t> image(2 * 10, 0xEE);
    // A step of 0 with valid pointers gives StatusBadStep. A null destination wins over the step,
    // and a null value wins over a zero width. None of these calls writes anything.
    EXPECT_EQ(builtin::ippiSet_8u_C4R(value, image.data(), 0, ImageSize{2, 2}), StatusBadStep);
    EXPECT_EQ(builtin::ippiSet_8u_C4R(value, nullptr, 0, ImageSize{2, 2}), StatusNullPointer);
    EXPECT_EQ(builtin::ippiSet_8u_C4R(nullptr, image.data(), 0, ImageSize{0, 2}),
              StatusNullPointer);
    EXPECT_EQ(image, std::vector<std::uint8_t>(20, 0xEE));
    // Each 10-byte row gets 1,2,3,4,1,2,3,4, and its last two bytes stay 0xEE.
    ASSERT_EQ(builtin::ippiSet_8u_C4R(value, image.data(), 10, ImageSize{2, 2}), StatusOk);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(image[y * 10 + x], x < 8 ? value[x % 4] : 0xEE);
}

// Owns the per-channel tables and the raw pointer and count arrays that the entry reads. Set
// refreshes the pointers after moving the vectors in. Map converts one row of 256 four-channel
// pixels (1024 bytes, which is also the step).
struct Lut {
    std::array<std::vector<std::int32_t>, 4> values, levels;
    std::array<const std::int32_t*, 4> valuePointers{}, levelPointers{};
    std::array<std::int32_t, 4> counts{};
    void Set(int c, std::vector<std::int32_t> v, std::vector<std::int32_t> l) {
        values[c] = std::move(v);
        levels[c] = std::move(l);
        valuePointers[c] = values[c].data();
        levelPointers[c] = levels[c].data();
        counts[c] = static_cast<std::int32_t>(levels[c].size());
    }
    PrimitiveStatus Map(const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst) {
        return builtin::ippiLUT_Linear_8u_C4R(src.data(), 1024, dst.data(), 1024, ImageSize{256, 1},
                                              valuePointers.data(), levelPointers.data(),
                                              counts.data());
    }
};

TEST(LinearLookUp, TablesPerChannel) {
    std::vector<std::uint8_t> src(1024), dst(1024);
    // Every channel of pixel x holds x, so pixel x tests input x on all four tables.
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 4; ++c)
            src[4 * x + c] = static_cast<std::uint8_t>(x);
    Lut lut;
    // For example, x = 255 gives 0.5 + 254.0039 = 254.5039, which truncates to 254.
    lut.Set(0, {0, 255}, {0, 256});          // trunc(0.5 + x * 255 / 256)
    // Level 101 is an upper bound that is not reached. Input 101 is outside the table and keeps
    // its value, while 100 maps to 77.
    lut.Set(1, {77, 99}, {100, 101});        // only entry 100 changes
    // The slope is (-50 - 300)/10 = -35 between levels 10 and 20, and (0 + 50)/10 = 5 between 20
    // and 30. So x = 15 gives 300.5 - 175 = 125.5, which becomes 125, and x = 10 gives 300,
    // clamped to 255.
    lut.Set(2, {300, -50, 0}, {10, 20, 30}); // values limited to bytes, identity outside
    lut.Set(3, {255, 0}, {0, 255});          // descending line, 255 keeps itself
    ASSERT_EQ(lut.Map(src, dst), StatusOk);
    for (int x = 0; x < 256; ++x) {
        EXPECT_EQ(dst[4 * x], static_cast<int>(std::trunc(0.5 + x * 255.0 / 256.0))) << x;
        EXPECT_EQ(dst[4 * x + 1], x == 100 ? 77 : x) << x;
        const double slope = x < 20 ? -35.0 : 5.0;
        const double line =
            x < 20 ? (300.5 - 10 * slope) + x * slope : (-49.5 - 20 * slope) + x * slope;
        // Truncation happens before clamping. For x = 20: -49.5 truncates to -49, then clamps to
        // 0. Inputs below 10 and from 30 up pass through unchanged.
        const int expected2 =
            (x < 10 || x >= 30) ? x : std::clamp(static_cast<int>(std::trunc(line)), 0, 255);
        EXPECT_EQ(dst[4 * x + 2], expected2) << x;
        // For x below 255 the line gives 255.5 - x, which truncates to 255 - x. Input 255 is at
        // the last level, so it is outside the table and stays 255 rather than 0.
        EXPECT_EQ(dst[4 * x + 3], x == 255 ? 255 : static_cast<int>(std::trunc(255.5 - x))) << x;
    }
}

TEST(LinearLookUp, StatusOrder) {
    std::vector<std::uint8_t> src(1024, 1), dst(1024, 9);
    Lut lut;
    for (int c = 0; c < 4; ++c)
        lut.Set(c, {0, 255}, {0, 256});
    lut.counts[2] = 1;
    // A channel with a single level is reported even though the region is 0 x 0, so the levels are
    // checked before the size.
    EXPECT_EQ(builtin::ippiLUT_Linear_8u_C4R(src.data(), 1024, dst.data(), 1024, ImageSize{0, 0},
                                             lut.valuePointers.data(), lut.levelPointers.data(),
                                             lut.counts.data()),
              StatusBadLutLevels);
    lut.counts[2] = 2;
    lut.levelPointers[1] = nullptr;
    EXPECT_EQ(lut.Map(src, dst), StatusNullPointer);
    lut.levelPointers[1] = lut.levels[1].data();
    // With valid tables again, a zero width gives StatusBadSize.
    EXPECT_EQ(builtin::ippiLUT_Linear_8u_C4R(src.data(), 1024, dst.data(), 1024, ImageSize{0, 1},
                                             lut.valuePointers.data(), lut.levelPointers.data(),
                                             lut.counts.data()),
              StatusBadSize);
    // A source step of 0 with a 1 x 1 region gives StatusBadStep.
    EXPECT_EQ(builtin::ippiLUT_Linear_8u_C4R(src.data(), 0, dst.data(), 1024, ImageSize{1, 1},
                                             lut.valuePointers.data(), lut.levelPointers.data(),
                                             lut.counts.data()),
              StatusBadStep);
    // A step of 4 is enough for a single pixel, so only the null value-table array is wrong here.
    EXPECT_EQ(builtin::ippiLUT_Linear_8u_C4R(src.data(), 4, dst.data(), 1024, ImageSize{1, 1},
                                             nullptr, lut.levelPointers.data(), lut.counts.data()),
              StatusNullPointer);
    // No failing call wrote to the destination.
    EXPECT_EQ(dst, std::vector<std::uint8_t>(1024, 9));
}

} // namespace
