// Normalised products, squares, absolute differences, the maximum and the
// weighted accumulation: exhaustive rules (every byte pair, every square and
// sf), every layout on guarded images, OpenCV absdiff and minMaxLoc on odd
// widths, the early stop of the maximum, the worked cases and each entry's
// check order.
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardPage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Tests the normalised products, squares, absolute differences, the maximum and weighted
// accumulation. Product255 and Square are the reference rules: the first floors x * y / 255, the
// second passes x * x and sf to reference::Scaled. The exhaustive tests drive every byte pair or
// byte through plain vectors. The layout tests use TGuardedImage, so Before, At, Untouched and
// StrayWrite can compare results with the original bytes and catch writes outside the written
// channels. OpenCV supplies absdiff and minMaxLoc, and the last test feeds Args through
// TArgumentFault lists to ExpectCheckOrder.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Integer division floors the non-negative product, so 255 x 255 maps exactly to 255 and no result
// needs saturating.
int Product255(int x, int y) {
    return x * y / 255;
}
// The cases in the squares test pin the rule down: 9 / 2 = 4.5 gives 4, 36 / 8 = 4.5 gives 4 and
// 0.5 gives 0, so ties go to the even neighbour, while 256 at sf 0 saturates to 255.
std::uint8_t Square(int x, int sf) {
    return reference::Scaled<std::uint8_t>(x * x, sf);
}

TEST(ImageProductsTest, NormalisedProductsAreFlooredForEveryBytePair) {
    std::vector<std::uint8_t> a(256 * 256), d(256 * 256);
    // a holds the column index and d the row index, so the in-place product at (x, y) covers the
    // pair (x, y) and each of the 65536 pairs appears exactly once.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            a[y * 256 + x] = static_cast<std::uint8_t>(x);
            d[y * 256 + x] = static_cast<std::uint8_t>(y);
        }
    ASSERT_EQ(Primitives.ippiMulScale_8u_C1IR(a.data(), 256, d.data(), 256, ImageSize{256, 256}), StatusOk);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(d[y * 256 + x], Product255(x, y)) << x << " x " << y;
    // One row of 0..255 times each constant c covers every pair for the constant form as well.
    std::vector<std::uint8_t> row(256), out(256);
    for (int x = 0; x < 256; ++x)
        row[x] = static_cast<std::uint8_t>(x);
    for (int c = 0; c < 256; ++c) {
        ASSERT_EQ(Primitives.ippiMulCScale_8u_C1R(row.data(), 256, static_cast<std::uint8_t>(c), out.data(), 256,
                                                  ImageSize{256, 1}),
                  StatusOk);
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ(out[x], Product255(x, c)) << x << " x " << c;
    }
    EXPECT_EQ(Product255(255, 255), 255);
    EXPECT_EQ(Product255(1, 254), 0);
    EXPECT_EQ(Product255(128, 128), 64);
}

using MulCScaleEntry = decltype(PrimitiveDispatchTable::ippiMulCScale_8u_C3R);
using MulCScaleInPlaceEntry = decltype(PrimitiveDispatchTable::ippiMulCScale_8u_C3IR);
using MulScaleEntry = decltype(PrimitiveDispatchTable::ippiMulScale_8u_C1IR);

TEST(ImageProductsTest, EveryProductLayoutWritesItsBytesOnly) {
    const auto& t = Primitives;
    std::uint32_t seed = 1;
    // Equal constant bytes and unequal ones give the same per-channel bytes.
    const std::uint8_t constants[][4] = {{7, 7, 7, 7}, {7, 7, 8, 200}, {0, 255, 1, 128}};
    for (int width : {1, 7, 33})
        for (const auto& value : constants) {
            // AC4 has no out-of-place form here: its null entry skips that call and its checks,
            // and d becomes a copy of s instead.
            for (auto [name, entry, inPlace, channels, written] :
                 {std::tuple{"C3", t.ippiMulCScale_8u_C3R, t.ippiMulCScale_8u_C3IR, 3, 3},
                  std::tuple{"C4", t.ippiMulCScale_8u_C4R, t.ippiMulCScale_8u_C4IR, 4, 4},
                  std::tuple{"AC4", MulCScaleEntry{}, t.ippiMulCScale_8u_AC4IR, 4, 3}}) {
                TGuardedImage s(width, 3, channels, seed++), d(width, 3, channels, seed++);
                if (entry) {
                    ASSERT_EQ(entry(s.Roi(), s.Step(), value, d.Roi(), d.Step(), d.Size()), StatusOk);
                    EXPECT_TRUE(s.Untouched());
                } else {
                    d = s;
                }
                // The in-place call overwrites s, so the expectations below use s.Before, the
                // bytes from before the call.
                ASSERT_EQ(inPlace(value, s.Roi(), s.Step(), s.Size()), StatusOk);
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < width; ++x)
                        for (int c = 0; c < written; ++c) {
                            // Each channel uses its own constant byte; for AC4 written is 3, so
                            // value[3] is never used.
                            const int expected = Product255(s.Before(x, y, c), value[c]);
                            if (entry) {
                                ASSERT_EQ(d.At(x, y, c), expected) << "MulCScale " << name;
                            }
                            ASSERT_EQ(s.At(x, y, c), expected) << "MulCScale in place " << name;
                        }
                EXPECT_EQ(d.StrayWrite(written), "") << name;
                EXPECT_EQ(s.StrayWrite(written), "") << name;
            }
            TGuardedImage one(width, 2, 1, seed++);
            // The C1 in-place form takes a single byte, here value[1], and only its last pixel is
            // checked directly.
            ASSERT_EQ(t.ippiMulCScale_8u_C1IR(value[1], one.Roi(), one.Step(), one.Size()), StatusOk);
            EXPECT_EQ(one.At(width - 1, 1, 0), Product255(one.Before(width - 1, 1, 0), value[1]));
            EXPECT_EQ(one.StrayWrite(1), "");
        }
    for (auto [name, entry, channels, written] :
         {std::tuple{"C1", t.ippiMulScale_8u_C1IR, 1, 1}, std::tuple{"C3", t.ippiMulScale_8u_C3IR, 3, 3},
          std::tuple{"C4", t.ippiMulScale_8u_C4IR, 4, 4}, std::tuple{"AC4", t.ippiMulScale_8u_AC4IR, 4, 3}})
        for (int width : {1, 7, 33}) {
            TGuardedImage s(width, 3, channels, seed++), d(width, 3, channels, seed++);
            ASSERT_EQ(entry(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size()), StatusOk);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < written; ++c)
                        ASSERT_EQ(d.At(x, y, c), Product255(s.At(x, y, c), d.Before(x, y, c))) << "MulScale " << name;
            EXPECT_EQ(d.StrayWrite(written), "") << name;
            EXPECT_TRUE(s.Untouched());
        }
}

// Every byte squared at every sf in -20..20 through the C3 entries (86
// pixels hold 0..255), and the AC4 entries on guarded images.
TEST(ImageProductsTest, SquaresFollowTheScaleRuleForEveryByteAndScale) {
    // 86 pixels of 3 bytes make 258 bytes, so the step of 258 is exactly one row; the values rise
    // through 0..255 and the last three repeat 255.
    std::vector<std::uint8_t> src(86 * 3), dst(86 * 3);
    for (int sf = -20; sf <= 20; ++sf) {
        // src is refilled for every sf because the in-place call below squared it.
        for (int i = 0; i < 86 * 3; ++i)
            src[i] = static_cast<std::uint8_t>(std::min(i, 255));
        // The out-of-place call runs first, so it reads src before the in-place call replaces it.
        ASSERT_EQ(Primitives.ippiSqr_8u_C3RSfs(src.data(), 258, dst.data(), 258, ImageSize{86, 1}, sf), StatusOk);
        ASSERT_EQ(Primitives.ippiSqr_8u_C3IRSfs(src.data(), 258, ImageSize{86, 1}, sf), StatusOk);
        for (int i = 0; i < 86 * 3; ++i) {
            ASSERT_EQ(dst[i], Square(std::min(i, 255), sf)) << i << " sf " << sf;
            ASSERT_EQ(src[i], Square(std::min(i, 255), sf)) << i << " sf " << sf << " in place";
        }
    }
    const struct {
        int x, sf, expected;
    } cases[] = {{15, 0, 225}, {16, 0, 255}, {3, 1, 4}, {1, 1, 0}, {2, 3, 0}, {6, 3, 4},
                 {255, 16, 1}, {255, 17, 0}, {1, -8, 255}, {0, -8, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(Square(c.x, c.sf), c.expected) << c.x << " sf " << c.sf;
    std::uint32_t seed = 300;
    for (int sf : {-3, 0, 2, 5, 9, 17})
        for (int width : {1, 7, 33}) {
            // Both AC4 calls start from the same s bytes because the out-of-place one runs first;
            // only three of the four channels are squared.
            TGuardedImage s(width, 3, 4, seed++), d(width, 3, 4, seed++);
            ASSERT_EQ(Primitives.ippiSqr_8u_AC4RSfs(s.Roi(), s.Step(), d.Roi(), d.Step(), d.Size(), sf), StatusOk);
            ASSERT_EQ(Primitives.ippiSqr_8u_AC4IRSfs(s.Roi(), s.Step(), s.Size(), sf), StatusOk);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_EQ(d.At(x, y, c), Square(s.Before(x, y, c), sf)) << sf;
                        ASSERT_EQ(s.At(x, y, c), Square(s.Before(x, y, c), sf)) << sf;
                    }
            EXPECT_EQ(d.StrayWrite(3), "");
            EXPECT_EQ(s.StrayWrite(3), "");
        }
}

TEST(ImageProductsTest, DifferencesAndMaximumAgreeWithOpenCv) {
    std::uint32_t seed = 400;
    for (int width : {1, 37, 199})
        for (int height : {1, 5}) {
            TGuardedImage a(width, height, 1, seed++), b(width, height, 1, seed++), d(width, height, 1, seed++);
            ASSERT_EQ(Primitives.ippiAbsDiff_8u_C1R(a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), d.Size()),
                      StatusOk);
            cv::Mat expected;
            cv::absdiff(View(a), View(b), expected);
            EXPECT_EQ(Mismatch(d, expected), "") << width;
            EXPECT_EQ(d.StrayWrite(1), "");
            // -5 and 300 lie outside the byte range. OpenCV gets the value clamped to 0..255, so
            // the entry must behave as if given 0 and 255.
            for (int value : {-5, 0, 77, 255, 300}) {
                d.Snapshot();
                ASSERT_EQ(Primitives.ippiAbsDiffC_8u_C1R(a.Roi(), a.Step(), d.Roi(), d.Step(), d.Size(), value), StatusOk);
                cv::absdiff(View(a), cv::Scalar(std::clamp(value, 0, 255)), expected);
                EXPECT_EQ(Mismatch(d, expected), "") << width << " value " << value;
                EXPECT_EQ(d.StrayWrite(1), "");
            }
            // Keep 255 out of the region so the whole region is scanned.
            cv::min(View(a), cv::Scalar(254), View(a));
            // A fixed value is planted on the last row's middle pixel: 201, 237 and 249 for widths
            // 1, 37 and 199.
            a.At(width / 2, height - 1, 0) = static_cast<std::uint8_t>(200 + width % 50);
            double best = 0;
            cv::minMaxLoc(View(a), nullptr, &best);
            std::uint8_t max = 0;
            ASSERT_EQ(Primitives.ippiMax_8u_C1R(a.Roi(), a.Step(), a.Size(), &max), StatusOk);
            EXPECT_EQ(max, best) << width;
        }
}

// A first row holding 255 ends the scan: the next row lies on a page that
// faults when read.
TEST(ImageProductsTest, MaximumStopsAfterTheFirstRowThatReaches255) {
    TGuardPage guard(64);
    // With step 16 and height 4, rows 1 to 3 would begin past these 16 bytes, so the call can
    // succeed only by stopping after row 0.
    std::uint8_t* row = guard.Last(16);
    std::memset(row, 3, 16);
    row[9] = 255;
    std::uint8_t max = 0;
    ASSERT_EQ(Primitives.ippiMax_8u_C1R(row, 16, ImageSize{16, 4}, &max), StatusOk);
    EXPECT_EQ(max, 255);
}

TEST(ImageProductsTest, WeightedAccumulationMovesTowardTheSampleWithoutClamping) {
    // Each case expects start + alpha x (sample - start), with neither alpha nor the result
    // clamped: alpha 2 from 10 toward 20 gives 30, alpha -1 gives 0, and alpha 1 from -7 gives 20.
    const std::uint8_t src[4] = {20, 0, 255, 100};
    struct Case {
        float alpha, start, expected;
    } cases[] = {{0.5f, 10.0f, 15.0f}, {0.0f, 3.25f, 3.25f}, {1.0f, -7.0f, 20.0f}, {2.0f, 10.0f, 30.0f}, {-1.0f, 10.0f, 0.0f}};
    for (const Case& c : cases) {
        float acc[4] = {c.start, c.start, c.start, c.start};
        // The source step is 4 bytes and the accumulator step 16 bytes: one row of four floats.
        ASSERT_EQ(Primitives.ippiAddWeighted_8u32f_C1IR(src, 4, acc, 16, ImageSize{4, 1}, c.alpha), StatusOk);
        EXPECT_EQ(acc[0], c.expected) << c.alpha;
        for (int i = 1; i < 4; ++i) {
            const double a = c.start;
            // The expectation is formed in double and rounded once to float, and EXPECT_EQ demands
            // that exact float.
            EXPECT_EQ(acc[i], static_cast<float>(a + double(c.alpha) * (src[i] - a))) << c.alpha << " at " << i;
        }
    }
    // Rows advance by the two steps.
    const std::uint8_t rows[2][3] = {{10, 99, 99}, {30, 99, 99}};
    // Accumulator rows are 8 bytes (two floats) apart and source rows 3 bytes apart. Width 1
    // leaves each second float at -1, while the first floats become 0 + 0.5 x 10 = 5 and 0.5 x 30
    // = 15.
    float acc[2][2] = {{0, -1}, {0, -1}};
    ASSERT_EQ(Primitives.ippiAddWeighted_8u32f_C1IR(&rows[0][0], 3, &acc[0][0], 8, ImageSize{1, 2}, 0.5f), StatusOk);
    EXPECT_EQ(acc[0][0], 5.0f);
    EXPECT_EQ(acc[1][0], 15.0f);
    EXPECT_EQ(acc[0][1], -1.0f);
}

// Entry arguments spoilt one check at a time. Every entry of this family
// has the shape (a, aStep, b, bStep, d?, dStep?, size) or a subset.
struct Args {
    // a is the source; b serves as the second or in-place image and, reinterpreted, as the
    // accumulator; d is the destination or, for the maximum, only a null or non-null flag.
    const std::uint8_t* a;
    std::int32_t aStep;
    std::uint8_t* b;
    std::int32_t bStep;
    std::uint8_t* d;
    std::int32_t dStep;
    const std::uint8_t* value;
    ImageSize size;
};
using F = TArgumentFault<Args>;
// Each fault spoils one field of a valid Args and names the status that check must return.
const F kNullA{"null source", [](Args& x) { x.a = nullptr; }, StatusNullPointer};
const F kNullB{"null second image", [](Args& x) { x.b = nullptr; }, StatusNullPointer};
const F kNullD{"null destination", [](Args& x) { x.d = nullptr; }, StatusNullPointer};
const F kNullValue{"null constant", [](Args& x) { x.value = nullptr; }, StatusNullPointer};
const F kWidth{"width 0", [](Args& x) { x.size.width = 0; }, StatusBadSize};
const F kHeight{"height 0", [](Args& x) { x.size.height = 0; }, StatusBadSize};
const F kStepA{"source step 0", [](Args& x) { x.aStep = 0; }, StatusBadStep};
const F kStepB{"second step 0", [](Args& x) { x.bStep = 0; }, StatusBadStep};
const F kStepD{"destination step 0", [](Args& x) { x.dStep = 0; }, StatusBadStep};

TEST(ImageProductsTest, EachEntryKeepsItsCheckOrder) {
    const auto& t = Primitives;
    TGuardedImage a(5, 2, 4, 1), b(5, 2, 4, 2), d(5, 2, 4, 3);
    const std::uint8_t value[4] = {9, 8, 7, 6};
    // The valid arguments fit every entry: all three images are 5 x 2 with four channels, so the
    // steps cover even the four-channel forms.
    const Args valid{a.Roi(), a.Step(), b.Roi(), b.Step(), d.Roi(), d.Step(), value, ImageSize{5, 2}};
    const auto untouched = [&] { return b.Untouched() && d.Untouched(); };
    const auto check = [&](const char* name, std::vector<F> faults, auto call) {
        // The faults are listed in the order the entry is expected to check them.
        ExpectCheckOrder(name, valid, faults, call, untouched);
    };
    // The C1 constant is passed by value, so this form has no null-constant check.
    check("ippiMulCScale_8u_C1R", {kNullA, kNullD, kStepA, kStepD, kWidth, kHeight},
          [&](const Args& x) { return t.ippiMulCScale_8u_C1R(x.a, x.aStep, 5, x.d, x.dStep, x.size); });
    for (auto [name, entry] : {std::tuple{"ippiMulCScale_8u_C3R", t.ippiMulCScale_8u_C3R},
                               std::tuple{"ippiMulCScale_8u_C4R", t.ippiMulCScale_8u_C4R}})
        check(name, {kNullA, kNullValue, kNullD, kStepA, kStepD, kWidth, kHeight},
              [&](const Args& x) { return entry(x.a, x.aStep, x.value, x.d, x.dStep, x.size); });
    check("ippiMulCScale_8u_C1IR", {kNullB, kStepB, kWidth, kHeight},
          [&](const Args& x) { return t.ippiMulCScale_8u_C1IR(5, x.b, x.bStep, x.size); });
    for (auto [name, entry] : {std::tuple{"ippiMulCScale_8u_C3IR", t.ippiMulCScale_8u_C3IR},
                               std::tuple{"ippiMulCScale_8u_C4IR", t.ippiMulCScale_8u_C4IR},
                               std::tuple{"ippiMulCScale_8u_AC4IR", t.ippiMulCScale_8u_AC4IR}})
        check(name, {kNullB, kNullValue, kStepB, kWidth, kHeight},
              [&](const Args& x) { return entry(x.value, x.b, x.bStep, x.size); });
    for (auto [name, entry] : {std::tuple{"ippiMulScale_8u_C1IR", t.ippiMulScale_8u_C1IR},
                               std::tuple{"ippiMulScale_8u_AC4IR", t.ippiMulScale_8u_AC4IR}})
        check(name, {kNullA, kNullB, kStepA, kStepB, kWidth, kHeight},
              [&](const Args& x) { return entry(x.a, x.aStep, x.b, x.bStep, x.size); });
    // Unlike C1IR and AC4IR, the C3IR and C4IR forms test the size before any pointer.
    for (auto [name, entry] : {std::tuple{"ippiMulScale_8u_C3IR", t.ippiMulScale_8u_C3IR},
                               std::tuple{"ippiMulScale_8u_C4IR", t.ippiMulScale_8u_C4IR}})
        check(name, {kWidth, kHeight, kNullA, kNullB, kStepA, kStepB},
              [&](const Args& x) { return entry(x.a, x.aStep, x.b, x.bStep, x.size); });
    // The squares test pointers, then size, then steps, whereas MulCScale tests the steps before
    // the size.
    for (auto [name, entry] : {std::tuple{"ippiSqr_8u_C3IRSfs", t.ippiSqr_8u_C3IRSfs},
                               std::tuple{"ippiSqr_8u_AC4IRSfs", t.ippiSqr_8u_AC4IRSfs}})
        check(name, {kNullB, kWidth, kHeight, kStepB},
              [&](const Args& x) { return entry(x.b, x.bStep, x.size, 2); });
    for (auto [name, entry] : {std::tuple{"ippiSqr_8u_C3RSfs", t.ippiSqr_8u_C3RSfs},
                               std::tuple{"ippiSqr_8u_AC4RSfs", t.ippiSqr_8u_AC4RSfs}})
        check(name, {kNullA, kNullD, kWidth, kHeight, kStepA, kStepD},
              [&](const Args& x) { return entry(x.a, x.aStep, x.d, x.dStep, x.size, 2); });

    // The differences test each step against the width in bytes.
    const F shortA{"source step one below the width", [](Args& x) { x.aStep = x.size.width - 1; }, StatusBadStep};
    const F shortB{"second step one below the width", [](Args& x) { x.bStep = x.size.width - 1; }, StatusBadStep};
    const F shortD{"destination step one below the width", [](Args& x) { x.dStep = x.size.width - 1; }, StatusBadStep};
    // With width 5 on a one-channel image, a 4-byte step is one byte short of a row. The
    // differences check pointers, then size, then each step in argument order.
    check("ippiAbsDiff_8u_C1R", {kNullA, kNullB, kNullD, kWidth, kHeight, shortA, shortB, shortD},
          [&](const Args& x) { return t.ippiAbsDiff_8u_C1R(x.a, x.aStep, x.b, x.bStep, x.d, x.dStep, x.size); });
    check("ippiAbsDiffC_8u_C1R", {kNullA, kNullD, kWidth, kHeight, shortA, shortD},
          [&](const Args& x) { return t.ippiAbsDiffC_8u_C1R(x.a, x.aStep, x.d, x.dStep, x.size, 9); });

    // The maximum: nothing is stored through the result pointer on an error.
    std::uint8_t max = 7;
    // The d field only switches the result pointer between &max and null, and max must still hold
    // 7 after every failing call.
    ExpectCheckOrder("ippiMax_8u_C1R", valid,
                     {kNullA, F{"null result", [](Args& x) { x.d = nullptr; }, StatusNullPointer}, kWidth, kHeight, kStepA},
                     [&](const Args& x) { return t.ippiMax_8u_C1R(x.a, x.aStep, x.size, x.d ? &max : nullptr); },
                     [&] { return max == 7; });

    // The accumulation: steps in bytes, the accumulator's four per pixel.
    std::vector<float> acc(5 * 2 + 2, 1.5f);
    const std::vector<float> accBefore = acc;
    const F nullAcc{"null accumulator", [](Args& x) { x.b = nullptr; }, StatusNullPointer};
    // With width 5 a row of floats needs 20 bytes, so 16 is one float short.
    const F accStep{"accumulator step 4 x width - 4", [](Args& x) { x.bStep = 4 * x.size.width - 4; }, StatusBadStep};
    const F srcStep{"source step below the width", [](Args& x) { x.aStep = x.size.width - 1; }, StatusBadStep};
    // 22 bytes covers a row but is not a multiple of 4. It is listed after the short step, so
    // length is checked before alignment.
    const F misaligned{"accumulator step 4 x width + 2", [](Args& x) { x.bStep = 4 * x.size.width + 2; },
                       StatusBadStepAlignment};
    Args accValid = valid;
    // 20 bytes is exactly five floats per row. The 12-float, 48-byte buffer keeps even the 22-byte
    // step's second row, bytes 22 to 41, inside it.
    accValid.bStep = 20;
    accValid.b = reinterpret_cast<std::uint8_t*>(acc.data());
    ExpectCheckOrder("ippiAddWeighted_8u32f_C1IR", accValid, {kNullA, nullAcc, kWidth, kHeight, srcStep, accStep, misaligned},
                     [&](const Args& x) {
                         return t.ippiAddWeighted_8u32f_C1IR(x.a, x.aStep, reinterpret_cast<float*>(x.b), x.bStep,
                                                             x.size, 0.25f);
                     },
                     [&] { return acc == accBefore; });
}

} // namespace
