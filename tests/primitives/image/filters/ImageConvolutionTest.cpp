// General convolutions on exact-size bordered sources: the integer-kernel
// sums against OpenCV's filter2D with the flipped kernel, under the three
// division forms (none, rounding shift, single-precision reciprocal); the
// column and row filters against a double reference; the worked division
// and rounding cases; the reach of an anchor outside the kernel; the check
// orders; the baseline and AVX2 row bodies against a direct sum, in both
// sum widths.
#include "primitives/image/filters/ImageConvolutionRows.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/NeighbourhoodWindow.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using IntegerEntry = decltype(PrimitiveDispatchTable::ippiFilter_8u_C1R);
using FloatEntry = decltype(PrimitiveDispatchTable::ippiFilterRow32f_8u_C1R);

// The division rule: 1 saturates; 2^k rounds halves up; any other divisor
// multiplies by the single-precision 1/d and rounds halves up.
int Divide(long s, std::int32_t d) {
    // A divisor of 1 only clamps the raw sum, so 300 gives 255 and -5 gives 0.
    if (d == 1) return static_cast<int>(std::clamp(s, 0L, 255L));
    // This is the power-of-two test. The d > 0 guard sends negative divisors, including the int32
    // minimum, to the reciprocal form even though that minimum has a single bit set. A divisor of
    // 1 never gets here.
    if (d > 0 && (d & (d - 1)) == 0) {
        // Non-positive sums are cleared before rounding. For example, -7 over 8 gives 0 rather
        // than a rounded negative.
        if (s <= 0) return 0;
        // Adding half the divisor and flooring rounds halves up. For example, 17 over 4 is
        // floor(19 / 4) = 4, and 8 over 16 is floor(16 / 16) = 1.
        return static_cast<int>(std::min<long>(255, static_cast<long>(std::floor((s + d / 2.0) / d))));
    }
    // The reciprocal is narrowed to float before the multiply, which decides the near-half cases.
    // 1/10 as float is slightly above 0.1, so 5 * it + 0.5 just passes 1 and gives 1. 1/50 as
    // float is slightly below 0.02, so 25 * it + 0.5 stays under 1 and gives 0.
    const double q = static_cast<double>(s) * static_cast<double>(static_cast<float>(1.0 / d));
    if (q <= 0) return 0;
    // For positive q, trunc(q + 0.5) is rounding with halves up. The result is then capped at 255.
    return static_cast<int>(std::min(255.0, std::trunc(q + 0.5)));
}

// Every integer entry is checked over kernel sizes, all three division forms (including negative
// divisors) and widths. Each kernel is random, and so is an anchor inside it. Only `written`
// channels are compared, so AC4's fourth byte is left to StrayWrite.
TEST(ImageConvolutionTest, IntegerSumsEqualFilter2DWithTheFlippedKernel) {
    const auto& t = Primitives;
    struct Layout {
        const char* name;
        IntegerEntry entry;
        int channels, written;
    } layouts[] = {{"ippiFilter_8u_C1R", t.ippiFilter_8u_C1R, 1, 1},
                   {"ippiFilter_8u_C3R", t.ippiFilter_8u_C3R, 3, 3},
                   {"ippiFilter_8u_AC4R", t.ippiFilter_8u_AC4R, 4, 3}};
    // The fixed seed makes each failing combination reproducible from the message.
    std::mt19937 random(14);
    for (const Layout& l : layouts)
        for (ImageSize ks : {ImageSize{1, 1}, ImageSize{3, 3}, ImageSize{2, 5}, ImageSize{7, 7}, ImageSize{4, 1}})
            for (std::int32_t divisor : {1, 4, 64, 10, -3, 7})
                for (int width : {1, 5, 180}) {
                    // Weights run from -6 to 10, so the sums take both signs. A 7x7 kernel bounds
                    // them by 49 * 10 * 255 = 124950, below 2^24, so filter2D's float sums stay
                    // exact integers.
                    std::vector<std::int32_t> kernel(static_cast<std::size_t>(ks.width) * ks.height);
                    for (auto& k : kernel)
                        k = static_cast<std::int32_t>(random() % 17) - 6;
                    const ImagePoint anchor{static_cast<int>(random() % ks.width), static_cast<int>(random() % ks.height)};
                    const ImageSize region{width, 3};
                    const TBorderedSource s(region, TWindowShape::FarAnchor(ks, anchor), l.channels,
                                            static_cast<std::uint32_t>(random()));
                    // The destination is seeded with random bytes, so bytes left unwritten show up
                    // in Mismatch and StrayWrite.
                    TGuardedImage d(width, 3, l.channels, static_cast<std::uint32_t>(random()));
                    ASSERT_EQ(l.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, kernel.data(), ks, anchor, divisor),
                              StatusOk);
                    // The block starts at the window of pixel (0, 0), so the
                    // flipped kernel anchored at (0, 0) gives every sum.
                    const TWindowShape& w = s.Window();
                    // Backing up w.top rows and w.left pixels (times channels) from the region
                    // start gives the top-left byte of the source block.
                    const std::uint8_t* first = s.Roi() - w.top * static_cast<std::ptrdiff_t>(s.Step()) - w.left * l.channels;
                    // The Mat wraps the source bytes with the source's own step and does not copy
                    // them. The const_cast only satisfies the constructor; the block is only read.
                    const cv::Mat block(region.height + ks.height - 1, region.width + ks.width - 1, CV_8UC(l.channels),
                                        const_cast<std::uint8_t*>(first), static_cast<std::size_t>(s.Step()));
                    cv::Mat k32(ks.height, ks.width, CV_32F), flipped, block32, sums;
                    for (int j = 0; j < ks.height; ++j)
                        for (int i = 0; i < ks.width; ++i)
                            k32.at<float>(j, i) = static_cast<float>(kernel[static_cast<std::size_t>(j) * ks.width + i]);
                    // Flipping about both axes turns filter2D's correlation into the convolution
                    // the entries compute, where K(u, v) weighs the pixel at anchor minus (u, v).
                    cv::flip(k32, flipped, -1);
                    block.convertTo(block32, CV_32F);
                    // With anchor (0, 0), output (x, y) reads block columns x..x+kw-1 and rows
                    // y..y+kh-1. These all lie inside the block for the compared pixels, so the
                    // constant border never enters them.
                    cv::filter2D(block32, sums, CV_32F, flipped, cv::Point(0, 0), 0, cv::BORDER_CONSTANT);
                    std::vector<std::uint8_t> want(static_cast<std::size_t>(width) * 3 * l.channels);
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < width; ++x)
                            for (int c = 0; c < l.written; ++c)
                                want[(static_cast<std::size_t>(y) * width + x) * l.channels + c] = static_cast<std::uint8_t>(
                                    Divide(std::lround(sums.ptr<float>(y)[x * l.channels + c]), divisor));
                    EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, l.channels, l.written, want), "")
                        << l.name << " kernel " << ks.width << "x" << ks.height << " divisor " << divisor;
                    EXPECT_EQ(d.StrayWrite(l.written), "") << l.name;
                }
}

// The row bodies, baseline and AVX2, against the sum taken window by window
// in 64 bits and the division rule: widths around the 32-byte step,
// kernels whose sums fit 16 bits (small weights) and ones that need 32
// (large, mixed signs), every division form including shifts past 16
// bits, on exact-size bordered sources; AC4 keeps byte 3.
TEST(ImageConvolutionTest, RowBodiesGiveTheDirectSums) {
    using namespace image_convolution;
    // Divisors 1 << 16 and 1 << 20 push the rounding shift past 16 bits. 10 and -3 take the
    // reciprocal form.
    std::mt19937 random(31);
    for (const int c : {1, 3, 4})
        for (const bool wide : {false, true})
            for (const std::int32_t divisor : {1, 4, 1 << 16, 1 << 20, 10, -3})
                for (const int width : {1, 7, 8, 11, 16, 21, 32, 33, 48}) {
                    const ImageSize ks{5, 3};
                    std::vector<std::int32_t> kernel(15);
                    for (auto& k : kernel)
                        k = wide ? static_cast<std::int32_t>(random() % 200001) - 100000
                                 : static_cast<std::int32_t>(random() % 13) - 4;
                    const ImagePoint anchor{static_cast<int>(random() % 5), static_cast<int>(random() % 3)};
                    const ImageSize region{width, 2};
                    const TBorderedSource s(region, TWindowShape::FarAnchor(ks, anchor), c,
                                            static_cast<std::uint32_t>(random()));
                    // The assertion ties each pass to the intended sum width. A wide pass
                    // therefore really runs the 32-bit AVX2 path, and a narrow pass the 16-bit
                    // one.
                    const bool narrow = NarrowSums(kernel.data(), ks);
                    ASSERT_EQ(narrow, !wide);
                    // One Division is built per divisor and shared by both bodies, so any
                    // difference between them comes from the row code.
                    const Division division = Division::Of(divisor);
                    // Body 0 is the baseline and body 1 is AVX2. The AVX2 body is skipped when it
                    // is not compiled in or when RunAvx2 reports no support at run time.
                    for (int body = 0; body < 2; ++body) {
#if PN_IMAGE_AVX2
                        if (body == 1 && !image_vectors::RunAvx2()) continue;
#else
                        if (body == 1) continue;
#endif
                        // Each body gets a fresh guarded destination, so one body's output cannot
                        // hide a gap left by the other.
                        TGuardedImage d(width, 2, c, static_cast<std::uint32_t>(random()));
                        for (std::int32_t y = 0; y < 2; ++y) {
                            // Each row is converted separately from the same source. For four
                            // channels only three are written, which leaves byte 3 alone.
                            const ConvolutionRow row{s.Roi(), s.Step(), y,     anchor,
                                                     kernel.data(), ks, c, c == 4 ? 3 : c,
                                                     d.Roi() + static_cast<std::ptrdiff_t>(y) * d.Step()};
                            // The bodies are given the row length in bytes, width times channels.
                            // The baseline also takes 0 as its start.
                            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(width) * c;
                            if (body == 0) ConvolutionRowBaseline(row, division, 0, n);
#if PN_IMAGE_AVX2
                            else ConvolutionRowAvx2(row, division, narrow, n);
#endif
                        }
                        const int written = c == 4 ? 3 : c;
                        std::vector<std::uint8_t> want(static_cast<std::size_t>(width) * 2 * c);
                        for (int y = 0; y < 2; ++y)
                            for (int x = 0; x < width; ++x)
                                for (int ch = 0; ch < written; ++ch) {
                                    // The reference sums in 64 bits, so it cannot overflow even
                                    // for the wide kernels.
                                    std::int64_t sum = 0;
                                    for (int v = 0; v < ks.height; ++v)
                                        for (int u = 0; u < ks.width; ++u)
                                            sum += static_cast<std::int64_t>(kernel[v * ks.width + u]) *
                                                   s.At(x + anchor.x - u, y + anchor.y - v, ch);
                                    want[(static_cast<std::size_t>(y) * width + x) * c + ch] =
                                        static_cast<std::uint8_t>(Divide(static_cast<std::int32_t>(sum), divisor));
                                }
                        EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, c, written, want), "")
                            << (body ? "AVX2" : "baseline") << " channels " << c << " width " << width
                            << " divisor " << divisor << (wide ? " wide" : " narrow");
                        EXPECT_EQ(d.StrayWrite(written), "") << (body ? "AVX2" : "baseline");
                    }
                }
}

// Each case runs a 1x1 kernel over one pixel of value 1, so the sum equals the weight.
TEST(ImageConvolutionTest, DivisionFormsOnWorkedSums) {
    // A 1x1 kernel of weight w over a pixel of 1 gives S = w.
    struct Case {
        std::int32_t weight, divisor;
        int want;
    } cases[] = {
        {1, 1, 1},      {300, 1, 255},  {-5, 1, 0},     {17, 4, 4},     {24, 16, 2},   {8, 16, 1},
        {-2, -3, 1},    {2, -3, 0},     {5, 10, 1},     {25, 50, 0},    {-7, 8, 0},    {2000000000, 1 << 30, 2},
        {2147483647, 1 << 30, 2},       {-2147483647, std::numeric_limits<std::int32_t>::min(), 1},
    };
    // Worked cases: 2000000000 over 2^30 is floor(2536870912 / 2^30) = 2. 2147483647 over 2^30 is
    // just under 2.5 and gives 2. The int32 minimum divisor takes the reciprocal path, where
    // -2147483647 times -2^-31 is just under 1, plus 0.5, truncated to 1. For -2 over -3, q is
    // about 0.667 and becomes 1; for 2 over -3, q is negative and becomes 0.
    for (const Case& c : cases) {
        const std::uint8_t one = 1;
        // The output byte is seeded with 99, so a call that writes nothing cannot pass.
        std::uint8_t out = 99;
        ASSERT_EQ(Primitives.ippiFilter_8u_C1R(&one, 1, &out, 1, {1, 1}, &c.weight, {1, 1}, {0, 0}, c.divisor), StatusOk);
        EXPECT_EQ(out, c.want) << "S " << c.weight << " divisor " << c.divisor;
    }
}

TEST(ImageConvolutionTest, AnAnchorMovesTheReachEvenOutsideTheKernel) {
    // K(0, 0) = 1 of a 3x3 kernel falls on P(x + ax, y + ay): anchor (1, 1)
    // shifts the copy by one pixel; anchor (4, 0) lies outside the kernel
    // and reads P(x + 4, y), two columns beyond the (W + kw - 1)-byte step
    // the entry certifies. The caller must cover that reach.
    std::uint8_t src[3 * 10];
    // Values 3i + 1 are distinct and at most 88. Each expected byte therefore identifies the one
    // source byte it must come from, and divisor 1 passes it through unchanged.
    for (int i = 0; i < 30; ++i)
        src[i] = static_cast<std::uint8_t>(3 * i + 1);
    const std::int32_t kernel[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint8_t out[4] = {};
    // The region starts at row 1, column 2, with step 10. K(0, 0) under anchor (1, 1) reads P(x +
    // 1, y + 1), which is src[2 * 10 + 2 + x + 1].
    ASSERT_EQ(Primitives.ippiFilter_8u_C1R(src + 10 + 2, 10, out, 4, {4, 1}, kernel, {3, 3}, {1, 1}, 1), StatusOk);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out[x], src[2 * 10 + 2 + x + 1]);
    // Step 6 equals W + kw - 1 = 4 + 3 - 1, which the entry accepts. For x = 3 the read at src[27]
    // still lies inside the 10-byte row, past those 6 bytes.
    ASSERT_EQ(Primitives.ippiFilter_8u_C1R(src + 2 * 10, 6, out, 4, {4, 1}, kernel, {3, 3}, {4, 0}, 1), StatusOk);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(out[x], src[2 * 10 + x + 4]);
}

// t = sum of K[k] * P(.. + anchor - k), from k = n - 1 down, in double.
int RoundHalfUp(double t) {
    // Non-positive totals give 0. Otherwise adding 0.5 and truncating rounds halves up, so 128.5
    // becomes 129, and anything at or above 254.5 becomes 255.
    if (t <= 0) return 0;
    const double u = t + 0.5;
    return u > 255 ? 255 : static_cast<int>(u);
}

// Every row and column entry is checked over kernel lengths and widths. Each has random weights
// and a random anchor inside the kernel, and the result is compared with a double sum rounded
// halves up.
TEST(ImageConvolutionTest, RowAndColumnFiltersEqualADoubleReference) {
    const auto& t = Primitives;
    struct Row {
        const char* name;
        FloatEntry entry;
        bool column;
        int channels;
    } rows[] = {{"ippiFilterColumn32f_8u_C1R", t.ippiFilterColumn32f_8u_C1R, true, 1},
                {"ippiFilterColumn32f_8u_C3R", t.ippiFilterColumn32f_8u_C3R, true, 3},
                {"ippiFilterColumn32f_8u_C4R", t.ippiFilterColumn32f_8u_C4R, true, 4},
                {"ippiFilterRow32f_8u_C1R", t.ippiFilterRow32f_8u_C1R, false, 1},
                {"ippiFilterRow32f_8u_C3R", t.ippiFilterRow32f_8u_C3R, false, 3},
                {"ippiFilterRow32f_8u_C4R", t.ippiFilterRow32f_8u_C4R, false, 4}};
    std::mt19937 random(115);
    // Weights from -0.6 to 1.1 let totals fall below 0 and, for longer kernels, exceed 255, so
    // both saturation ends are exercised.
    std::uniform_real_distribution<float> weight(-0.6f, 1.1f);
    for (const Row& row : rows)
        for (int n : {1, 2, 5, 9})
            for (int width : {1, 3, 200}) {
                std::vector<float> kernel(static_cast<std::size_t>(n));
                for (auto& k : kernel)
                    k = weight(random);
                const int anchor = static_cast<int>(random() % n);
                // K[k] weighs the sample at anchor minus k, so the window reaches n - 1 - anchor
                // samples before the pixel and anchor samples after it. For n = 5 and anchor 1,
                // that is 3 before and 1 after.
                const TWindowShape shape = row.column ? TWindowShape{1, n, 0, n - 1 - anchor}
                                                      : TWindowShape{n, 1, n - 1 - anchor, 0};
                const ImageSize region{width, 4};
                const TBorderedSource s(region, shape, row.channels, static_cast<std::uint32_t>(random()));
                TGuardedImage d(width, 4, row.channels, static_cast<std::uint32_t>(random()));
                ASSERT_EQ(row.entry(s.Roi(), s.Step(), d.Roi(), d.Step(), region, kernel.data(), n, anchor), StatusOk);
                const auto want = WindowReference(s, row.channels, row.channels, [&](const TWindowView& w, int c) {
                    // Window cell 0 holds the sample that K[n - 1] weighs.
                    double sum = 0;
                    // Cell i is weighed by K[n - 1 - i], so cell 0, the earliest sample, gets the
                    // last weight.
                    for (int i = 0; i < n; ++i)
                        sum += static_cast<double>(kernel[n - 1 - i]) * (row.column ? w(0, i, c) : w(i, 0, c));
                    return RoundHalfUp(sum);
                });
                EXPECT_EQ(Mismatch(d.Roi(), d.Step(), region, row.channels, row.channels, want), "")
                    << row.name << " n " << n << " width " << width;
                EXPECT_EQ(d.StrayWrite(row.channels), "") << row.name;
            }
}

// Both float entries are checked on hand-worked sums: rounding of halves and clamping at 0 and
// 255.
TEST(ImageConvolutionTest, HalvesRoundUpAndTheEndsSaturate) {
    // Row kernel {0.5, 0.5} with anchor 1: the mean of P(x) and P(x + 1).
    const std::uint8_t src[6] = {2, 3, 254, 255, 0, 0};
    const float half[2] = {0.5f, 0.5f};
    std::uint8_t out[5] = {};
    // K[0] weighs P(x + 1) and K[1] weighs P(x). This gives (2+3)/2 = 2.5 → 3, 128.5 → 129, 254.5
    // → 255, 127.5 → 128 and 0 → 0.
    ASSERT_EQ(Primitives.ippiFilterRow32f_8u_C1R(src, 6, out, 5, {5, 1}, half, 2, 1), StatusOk);
    const std::uint8_t want[5] = {3, 129, 255, 128, 0};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(out[x], want[x]) << x;
    // Column kernel {1, -1} with anchor 0: P(y) - P(y - 1), 0 when negative.
    const std::uint8_t column[3] = {10, 25, 5};
    const float difference[2] = {1.0f, -1.0f};
    std::uint8_t diff[2] = {};
    // The region starts at column + 1, so pixel 0 reads 10 from the row above. This gives 25 - 10
    // = 15, and 5 - 25 = -20 clamped to 0.
    ASSERT_EQ(Primitives.ippiFilterColumn32f_8u_C1R(column + 1, 1, diff, 1, {1, 2}, difference, 2, 0), StatusOk);
    EXPECT_EQ(diff[0], 15);
    EXPECT_EQ(diff[1], 0);
}

// The arguments are bundled into one struct so each fault can change a single field. The call
// wrapper fixes the anchor at 1.
struct FloatArgs {
    const std::uint8_t* s;
    std::int32_t sStep;
    std::uint8_t* d;
    std::int32_t dStep;
    ImageSize size;
    const float* kernel;
    std::int32_t n;
};

// The faults in each list are given in the order the entry is expected to report them. Layouts
// differ: C1 columns check the null source before the width, and row entries check the kernel
// pointer first.
TEST(ImageConvolutionTest, ChecksComeInEachEntrysOrder) {
    std::uint8_t src[64] = {};
    TGuardedImage d(2, 2, 4, 1);
    const float kernel[3] = {1, 1, 1};
    const auto& t = Primitives;
    // Column filters accept srcStep = W * c whatever the kernel.
    const FloatArgs columnValid{src + 16, 8, d.Roi(), d.Step(), {2, 2}, kernel, 3};
    const std::vector<TArgumentFault<FloatArgs>> wideColumn = {
        {"zero width", [](FloatArgs& a) { a.size.width = 0; }, StatusBadSize},
        {"null source", [](FloatArgs& a) { a.s = nullptr; }, StatusNullPointer},
        {"zero kernel size", [](FloatArgs& a) { a.n = 0; }, StatusBadSize},
        {"source step below W * c", [](FloatArgs& a) { a.sStep = 7; }, StatusBadStep},
    };
    const std::vector<TArgumentFault<FloatArgs>> narrowColumn = {
        {"null source", [](FloatArgs& a) { a.s = nullptr; }, StatusNullPointer},
        {"zero width", [](FloatArgs& a) { a.size.width = 0; }, StatusBadSize},
        {"source step below W", [](FloatArgs& a) { a.sStep = 1; }, StatusBadStep},
    };
    // Valid row steps are exact, (2 + 3 - 1) * c, so decrementing the step is the smallest
    // shortfall. For C4, src + 4 leaves the one pixel of left reach.
    const std::vector<TArgumentFault<FloatArgs>> rowFaults = {
        {"null kernel", [](FloatArgs& a) { a.kernel = nullptr; }, StatusNullPointer},
        {"zero height", [](FloatArgs& a) { a.size.height = 0; }, StatusBadSize},
        {"source step below (W + n - 1) * c", [](FloatArgs& a) { --a.sStep; }, StatusBadStep},
    };
    const auto call = [](FloatEntry e) {
        return [e](const FloatArgs& a) { return e(a.s, a.sStep, a.d, a.dStep, a.size, a.kernel, a.n, 1); };
    };
    // A faulty call must leave the guarded destination as seeded.
    const auto untouched = [&] { return d.Untouched(); };
    ExpectCheckOrder("ippiFilterColumn32f_8u_C4R", columnValid, wideColumn, call(t.ippiFilterColumn32f_8u_C4R), untouched);
    // For C3, step 6 is W * c, so 5 is one short.
    ExpectCheckOrder("ippiFilterColumn32f_8u_C3R", FloatArgs{src + 12, 6, d.Roi(), d.Step(), {2, 2}, kernel, 3},
                     {wideColumn[0], wideColumn[1], wideColumn[2], {"source step below W * c", [](FloatArgs& a) { a.sStep = 5; }, StatusBadStep}},
                     call(t.ippiFilterColumn32f_8u_C3R), untouched);
    // C1 columns take step 2 = W, and use the narrow column order.
    ExpectCheckOrder("ippiFilterColumn32f_8u_C1R", FloatArgs{src + 4, 2, d.Roi(), d.Step(), {2, 2}, kernel, 3},
                     narrowColumn, call(t.ippiFilterColumn32f_8u_C1R), untouched);
    ExpectCheckOrder("ippiFilterRow32f_8u_C4R", FloatArgs{src + 4, 16, d.Roi(), d.Step(), {2, 2}, kernel, 3},
                     rowFaults, call(t.ippiFilterRow32f_8u_C4R), untouched);
    ExpectCheckOrder("ippiFilterRow32f_8u_C1R", FloatArgs{src + 1, 4, d.Roi(), d.Step(), {2, 2}, kernel, 3},
                     rowFaults, call(t.ippiFilterRow32f_8u_C1R), untouched);

    // Integer kernel: pointers, sizes, divisor, then the steps.
    struct IntArgs {
        const std::uint8_t* s;
        std::int32_t sStep;
        std::uint8_t* d;
        std::int32_t dStep;
        ImageSize size;
        const std::int32_t* kernel;
        ImageSize ks;
        std::int32_t divisor;
    };
    // Nine unit weights with divisor 9 form a valid call.
    const std::int32_t weights[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const std::vector<TArgumentFault<IntArgs>> intFaults = {
        {"null kernel", [](IntArgs& a) { a.kernel = nullptr; }, StatusNullPointer},
        {"zero kernel width", [](IntArgs& a) { a.ks.width = 0; }, StatusBadSize},
        {"zero divisor", [](IntArgs& a) { a.divisor = 0; }, StatusZeroKernelDivisor},
        {"source step below (W + kw - 1) * c", [](IntArgs& a) { --a.sStep; }, StatusBadStep},
    };
    // Step 4 * c is exactly (W + kw - 1) * c for W = 2 and kw = 3. At src + 20, the C4 case
    // reaches back exactly to src[0] for the row above and the pixel to the left.
    for (auto [name, entry, c] : {std::tuple{"ippiFilter_8u_C1R", t.ippiFilter_8u_C1R, 1},
                                  std::tuple{"ippiFilter_8u_C3R", t.ippiFilter_8u_C3R, 3},
                                  std::tuple{"ippiFilter_8u_AC4R", t.ippiFilter_8u_AC4R, 4}})
        ExpectCheckOrder(
            name, IntArgs{src + 4 * 4 + 4, 4 * c, d.Roi(), d.Step(), {2, 2}, weights, {3, 3}, 9}, intFaults,
            [&](const IntArgs& a) { return entry(a.s, a.sStep, a.d, a.dStep, a.size, a.kernel, a.ks, {1, 1}, a.divisor); },
            untouched);
}

} // namespace
