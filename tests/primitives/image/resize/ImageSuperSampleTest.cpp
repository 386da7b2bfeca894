// Supersampling: the check order, every kernel and row-sum member, the
// layouts against their one-channel results, cv::resize INTER_AREA where
// the scaled sizes are whole, the window walk on its worked examples, and
// the mended faults (64-bit sums, windows past the region).
#include "primitives/image/resize/ImageSuperSample.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ios>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using image_supersample::ResizeSuperImpl;

// Maps the element type to the kind code that ResizeSuperImpl takes: std::uint8_t gives 0,
// std::uint16_t gives 1, and any other type (float in these tests) gives 2. The same codes appear
// as m.elem below and as the literal kinds passed straight to ResizeSuperImpl, 2 for float rows
// and 1 for 16u.
template <class T> int KindOf() {
    return std::is_same_v<T, std::uint8_t> ? 0 : std::is_same_v<T, std::uint16_t> ? 1 : 2;
}

// Resizes all of src into all of dst. The source size and the region both span the whole source,
// and the destination size is dst's own, so the factors alone set the window ratios. stride is
// samples per pixel and channels the samples averaged, so stride 4 with 3 channels leaves one
// sample of every pixel out of the averaging.
template <class T>
PrimitiveStatus Super(const TLayoutImage<T>& src, TLayoutImage<T>& dst, double fx, double fy,
                      int stride, int channels, bool planar) {
    return ResizeSuperImpl(src.Src(), {src.Width(), src.Height()}, src.Step(),
                           {0, 0, src.Width(), src.Height()}, dst.Dst(), dst.Step(),
                           {dst.Width(), dst.Height()}, fx, fy, stride, channels, KindOf<T>(),
                           planar);
}

// Every kernel member through its table on a flat field: the flat value
// for every ratio case (whole or fractional ratios in x and y), channels the
// member does not own untouched.
class SuperKernelTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SuperKernelTest, KeepsAFlatFieldFlat) {
    // The kernel table is indexed by member, the same index that DecodeSuperMember splits into
    // shape and elem.
    const auto& kernels = image_supersample::SuperKernelTable();
    {
        const std::size_t member = GetParam();
        const auto m = image_supersample::DecodeSuperMember(member);
        // Shape 0 has one sample per pixel; shapes 1 and 2 both step 4 samples per pixel and
        // average 3 and 4 channels, the same three shapes the row-sum test uses.
        const int stride = m.shape == 0 ? 1 : m.shape == 1 ? 4 : 4;
        const int channels = m.shape == 0 ? 1 : m.shape == 1 ? 3 : 4;
        // The four ratio pairs reach each ratioCase value once: (2, 3) gives 0, (2, 2.5) gives 1,
        // (10/3, 1) gives 2 and (2.5, 1.5) gives 3.
        for (const auto& [rx, ry] : {std::pair{2.0, 3.0}, std::pair{2.0, 2.5},
                                     std::pair{10.0 / 3, 1.0}, std::pair{2.5, 1.5}}) {
            // Generic lambda whose argument only fixes T, so each member runs with the element
            // type it was built for.
            const auto check = [&](auto zero) {
                using T = decltype(zero);
                TLayoutImage<T> src(20, 15, stride, false, 1), dst(5, 5, stride, false, 2);
                // Channel c holds 100 + 20c everywhere, so a kernel that mixes channels or reads
                // the wrong sample lands a multiple of 20 away from the flat value.
                for (int y = 0; y < 15; ++y)
                    for (int x = 0; x < 20; ++x)
                        for (int c = 0; c < channels; ++c)
                            src.At(x, y, c) = static_cast<T>(100 + 20 * c);
                image_supersample::SuperKernelArgs a{};
                a.src = src.Src();
                a.dst = dst.Dst();
                a.srcStep = src.Step();
                a.dstStep = dst.Step();
                a.srcWidthUsed = 20;
                a.srcHeight = 15;
                // Output width is the number of whole windows in 20 columns, capped at dst's 5
                // columns: rx 2.5 gives 8, capped to 5. Rows work the same way, so ry 3 gives 15 /
                // 3 = 5.
                a.w = static_cast<int>(20 / rx) < 5 ? static_cast<int>(20 / rx) : 5;
                a.h = static_cast<int>(15 / ry) < 5 ? static_cast<int>(15 / ry) : 5;
                a.rx = rx;
                a.ry = ry;
                // The kernel gets the reciprocal of the window area as its scale: rx 2.5 and ry
                // 1.5 give 1 / 3.75.
                a.scale = 1 / (rx * ry);
                a.pixelStride = stride;
                // A fractional x ratio adds 2 and a fractional y ratio adds 1. For example, 2 and
                // 2.5 give 1.
                a.ratioCase = (rx == std::floor(rx) ? 0 : 2) + (ry == std::floor(ry) ? 0 : 1);
                // The kernel is called directly, so none of the driver's checks run. Every field
                // it needs is set above, and a{} zeroes the rest.
                ASSERT_EQ(kernels[member](a), StatusOk);
                for (int y = 0; y < a.h; ++y)
                    for (int x = 0; x < a.w; ++x)
                        for (int c = 0; c < channels; ++c)
                            ASSERT_NEAR(dst.At(x, y, c), 100 + 20 * c,
                                        (std::is_same_v<T, float> ? 1e-3 : 0))
                                << "member " << member << " ratios " << rx << ", " << ry;
                EXPECT_EQ(dst.StrayWrite(channels), "") << "member " << member;
            };
            if (m.elem == 0) check(std::uint8_t{0});
            if (m.elem == 1) check(std::uint16_t{0});
            if (m.elem == 2) check(0.0f);
        }
    }
}

// One test instance runs for each member index from 0 to kSuperKernelCount - 1; the row-sum suite
// below uses the same range.
INSTANTIATE_TEST_SUITE_P(EveryMember, SuperKernelTest,
                         ::testing::Range<std::size_t>(0, image_supersample::kSuperKernelCount));

class SuperRowSumTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SuperRowSumTest, AddsItsRowsPerEntry) {
    // Row-sum members are indexed like the kernels and decoded the same way.
    const auto& sums = image_supersample::SuperRowSumTable();
    {
        const std::size_t member = GetParam();
        const auto m = image_supersample::DecodeSuperMember(member);
        const int stride = m.shape == 0 ? 1 : 4, channels = m.shape == 0 ? 1 : m.shape == 1 ? 3 : 4;
        const auto check = [&](auto zero, auto sum) {
            using T = decltype(zero);
            using S = decltype(sum);
            TLayoutImage<T> src(6, 4, stride, false, static_cast<std::uint32_t>(member));
            // Every accumulator slot starts at 1 because the member adds onto what is already
            // there. Each owned slot must end at 1 plus its three rows. Each slot past channels,
            // such as slot 3 for shape 1, must stay 1.
            std::vector<S> out(static_cast<std::size_t>(6 * stride), S{1});
            // Width 6 and 3 of the image's 4 rows are summed. Adding the fourth row would move
            // every owned slot off by that row's sample.
            sums[member](src.Src(), src.Step(), 6, 3, out.data(), stride);
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < stride; ++c) {
                    const double want =
                        c < channels ? 1.0 + src.At(x, 0, c) + src.At(x, 1, c) + src.At(x, 2, c)
                                     : 1;
                    EXPECT_EQ(static_cast<double>(out[static_cast<std::size_t>(x * stride + c)]),
                              want)
                        << "member " << member;
                }
        };
        // 8u and 16u rows accumulate into std::uint64_t and floats into float; check's second
        // argument only fixes that sum type.
        if (m.elem == 0) check(std::uint8_t{0}, std::uint64_t{0});
        if (m.elem == 1) check(std::uint16_t{0}, std::uint64_t{0});
        if (m.elem == 2) check(0.0f, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMember, SuperRowSumTest,
                         ::testing::Range<std::size_t>(0, image_supersample::kSuperKernelCount));

// Through the driver, every layout gives on each channel what one channel
// gives alone, for whole ratios (one channel has a loop of its own for
// those) and fractional ones.
TEST(ImageSuperSampleTest, EveryLayoutAveragesEachChannelAsOneChannel) {
    // Incremented for every image built, so each source and destination gets its own value across
    // layouts, factor pairs and element types.
    std::uint32_t seed = 3;
    for (const TLayoutForm& f : kLayoutForms)
        for (const auto& [fx, fy] :
             {std::pair{0.5, 1.0 / 3}, std::pair{1.0 / 3, 1.0 / 3}, std::pair{0.25, 0.5},
              std::pair{0.4, 0.5}, std::pair{0.5, 0.3}, std::pair{0.3, 0.7}}) {
            const auto check = [&](auto zero) {
                using T = decltype(zero);
                TLayoutImage<T> src(23, 19, f.planes, f.planar, seed++),
                    dst(12, 10, f.planes, f.planar, seed++);
                // The layout runs first over the whole source, with its own stride, channel count
                // and planarity.
                ASSERT_EQ(Super(src, dst, fx, fy, f.stride, f.channels, f.planar), StatusOk);
                for (int c = 0; c < f.channels; ++c) {
                    const TLayoutImage<T> one = src.Channel(c);
                    TLayoutImage<T> out = dst.Channel(c, true);
                    // The reference run takes one channel alone: stride 1, one channel, not
                    // planar. This is the case that has its own loop for whole ratios.
                    ASSERT_EQ(Super(one, out, fx, fy, 1, 1, false), StatusOk);
                    for (int y = 0; y < 10; ++y)
                        for (int x = 0; x < 12; ++x)
                            ASSERT_EQ(dst.At(x, y, c), out.At(x, y, 0))
                                << fx << ", " << fy << " channel " << c;
                }
                EXPECT_EQ(dst.StrayWrite(f.channels), "");
            };
            check(std::uint8_t{0});
            check(std::uint16_t{0});
            check(0.0f);
        }
}

// A float window sum is rounded to float before it is scaled, in every
// layout and channel; the last bit shows whether the rounding was kept. One
// source row, so that no row weights enter: column factor 0.5 (pairs of
// columns), row factor 0.7 (a fractional ratio whose shared row lies past
// the image).
TEST(ImageSuperSampleTest, FloatSumsAreRoundedToFloatBeforeScaling) {
    // 64 source columns give 32 outputs; output j covers columns 2j and 2j + 1.
    constexpr int kWidth = 64, kOut = kWidth / 2;
    // The product of the two factors, which is the scale applied to each window sum.
    constexpr double kScale = 0.5 * 0.7;
    // A one-channel form goes ahead of the shared forms, so the single-channel case is also
    // checked for the rounding.
    std::vector<TLayoutForm> forms = {{1, 1, false, 1}};
    forms.insert(forms.end(), std::begin(kLayoutForms), std::end(kLayoutForms));
    std::mt19937 random(11);
    int telling = 0; // outputs that differ when the rounding is dropped
    for (const TLayoutForm& f : forms) {
        TLayoutImage<float> src(kWidth, 1, f.planes, f.planar, 1),
            dst(kOut, 1, f.planes, f.planar, 2);
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < f.channels; ++c)
                src.At(x, 0, c) = static_cast<float>(random() % 100000) / 3.0f;
        ASSERT_EQ(Super(src, dst, 0.5, 0.7, f.stride, f.channels, f.planar), StatusOk);
        for (int j = 0; j < kOut; ++j)
            for (int c = 0; c < f.channels; ++c) {
                // Two such floats add exactly in double, so sum is the window total before any
                // rounding.
                const double sum = static_cast<double>(src.At(2 * j, 0, c)) +
                                   static_cast<double>(src.At(2 * j + 1, 0, c));
                // The expected result is the sum rounded to float, scaled in double, then rounded
                // to float again.
                const float want =
                    static_cast<float>(static_cast<double>(static_cast<float>(sum)) * kScale);
                // Counts outputs whose expected value differs from scaling the unrounded sum. The
                // final check needs at least one, because otherwise the test could not tell the
                // two orders apart.
                telling += want != static_cast<float>(sum * kScale);
                ASSERT_EQ(dst.At(j, 0, c), want)
                    << f.channels << " channels, stride " << f.stride
                    << (f.planar ? ", planar" : "") << ", pixel " << j << " channel " << c
                    << std::hexfloat << ": " << dst.At(j, 0, c) << " for " << want;
            }
        EXPECT_EQ(dst.StrayWrite(f.channels), "");
    }
    EXPECT_GT(telling, 0) << "no output tells a kept rounding from a dropped one";
}

TEST(ImageSuperSampleTest, AgreesWithOpenCvAreaWhereScaledSizesAreWhole) {
    // Each factor makes 120 x f a whole number: 60, 40, 48, 72, 24, 30, 90 and 36 destination
    // columns and rows.
    const double factors[] = {0.5, 1.0 / 3, 0.4, 0.6, 0.2, 0.25, 0.75, 0.3};
    for (int channels : {1, 3, 4})
        for (double f : factors) {
            cv::Mat src(120, 120, CV_8UC(channels));
            // The seed depends on the channel count and the factor, so each combination gets its
            // own random image.
            cv::RNG rng(static_cast<std::uint64_t>(channels * 100 + f * 1000));
            rng.fill(src, cv::RNG::UNIFORM, 0, 256);
            // The 1e-7 stops a product that lands a hair below a whole number, such as 120 x 0.3,
            // from truncating one short.
            const int n = static_cast<int>(120 * f + 1e-7);
            cv::Mat theirs, ours(n, n, src.type());
            // With an explicit destination size and both factors 0, cv::resize derives its scale
            // from the two sizes.
            cv::resize(src, theirs, ours.size(), 0, 0, cv::INTER_AREA);
            const auto entry = channels == 1   ? Primitives.ippiResize_8u_C1R
                               : channels == 3 ? Primitives.ippiResize_8u_C3R
                                               : Primitives.ippiResize_8u_C4R;
            ASSERT_EQ(entry(src.data, {120, 120}, static_cast<int>(src.step), {0, 0, 120, 120},
                            ours.data, static_cast<int>(ours.step), {n, n}, f, f, 8),
                      StatusOk);
            const TDifference d = Compare(ours, theirs, cv::Rect(0, 0, n, n));
            // A worst difference of 1 allows for one level of rounding difference from
            // cv::INTER_AREA.
            EXPECT_LE(d.worst, 1) << channels << " channels, factor " << f;
        }
}

// The worked examples of the walk on one row of powers of two (floats, so
// each sum shows which columns it took and with which weight).
TEST(ImageSuperSampleTest, FractionalWindowsFollowTheWalk) {
    // rx is the number of source columns per output. windows lists, for each output, every column
    // it takes and that column's weight.
    struct Case {
        double rx;
        std::vector<std::vector<std::pair<int, double>>> windows; // (column, weight)
    };
    // For rx 2.5, window 0 takes columns 0 and 1 whole plus half of column 2, and window 1 takes
    // the other half. Window 2 starts clean at column 5 because 2 x 2.5 is whole. For the
    // near-whole ratio 2.99999998, each window spans three columns, and the boundary weights are a
    // few 1e-8 away from 1, as listed.
    const Case cases[] = {
        {2.5,
         {{{0, 1}, {1, 1}, {2, .5}},
          {{2, .5}, {3, 1}, {4, 1}},
          {{5, 1}, {6, 1}, {7, .5}},
          {{7, .5}, {8, 1}, {9, 1}}}},
        {1.5, {{{0, 1}, {1, .5}}, {{1, .5}, {2, 1}}, {{3, 1}, {4, .5}}, {{4, .5}, {5, 1}}}},
        {10.0 / 3,
         {{{0, 1}, {1, 1}, {2, 1}, {3, 1.0 / 3}},
          {{3, 2.0 / 3}, {4, 1}, {5, 1}, {6, 2.0 / 3}},
          {{6, 1.0 / 3}, {7, 1}, {8, 1}, {9, 1}}}},
        {2.99999998,
         {{{0, 1}, {1, 1}, {2, 0.99999998}},
          {{3, 1}, {4, 1}, {5, 1}},
          {{6, 1.00000004}, {7, 1}, {8, 1}}}},
    };
    for (const Case& c : cases) {
        std::vector<float> row(16);
        // Column x holds 2^x, so each column's share of a sum is distinct, and a wrong column or
        // weight shows in the result.
        for (int x = 0; x < 16; ++x)
            row[static_cast<std::size_t>(x)] = std::ldexp(1.0f, x);
        const int w = static_cast<int>(c.windows.size());
        std::vector<float> out(static_cast<std::size_t>(w), -1.0f);
        // Each output is its weighted column sum times 1 / rx.
        const double factor = 1.0 / c.rx;
        // The region is the columns the windows cover: 4 x 2.5 = 10, 4 x 1.5 = 6, 3 x 10/3 = 10,
        // and 3 x 2.99999998 = 8.99999994, which rounds up to 9. The 1e-6 keeps a product a hair
        // above 10 from becoming 11.
        const int region = static_cast<int>(std::ceil(w * c.rx - 1e-6));
        // There is one row, so the 64-byte steps only need to hold it. The call uses float kind 2,
        // one channel, stride 1, not planar, and y factor 1.
        ASSERT_EQ(ResizeSuperImpl(row.data(), {region, 1}, 64, {0, 0, region, 1}, out.data(), 64,
                                  {w, 1}, factor, 1.0, 1, 1, 2, 0),
                  StatusOk);
        for (int j = 0; j < w; ++j) {
            double sum = 0;
            for (const auto& [col, weight] : c.windows[static_cast<std::size_t>(j)])
                sum += std::ldexp(1.0, col) * weight;
            // The tolerance is relative to the expected sum because the outputs span many powers
            // of two.
            EXPECT_NEAR(out[static_cast<std::size_t>(j)], sum * factor, 1e-5 * sum)
                << c.rx << " window " << j;
        }
    }
}

TEST(ImageSuperSampleTest, HalvingRoundsEachBlockMean) {
    const std::uint8_t src[2][4] = {{1, 2, 3, 3}, {1, 2, 3, 4}};
    std::uint8_t dst[2] = {0, 0};
    // A 4 x 2 source is halved both ways into a 2 x 1 destination; each output averages one 2 x 2
    // block.
    ASSERT_EQ(Primitives.ippiResize_8u_C1R(&src[0][0], {4, 2}, 4, {0, 0, 4, 2}, dst, 2, {2, 1}, 0.5,
                                           0.5, 8),
              StatusOk);
    EXPECT_EQ(dst[0], 2); // 1, 2, 1, 2: 1.5 rounds up
    EXPECT_EQ(dst[1], 3); // 3, 3, 3, 4: 3.25
}

// Bundles one call's arguments so that each fault lambda changes one field of a copy of the valid
// call.
struct TSuperCall {
    const std::uint8_t* src;
    ImageSize srcSize;
    ImageRect roi;
    std::uint8_t* dst;
    std::int32_t dstStep;
    ImageSize dstSize;
    double xFactor, yFactor;
    PrimitiveStatus Run() const {
        // The source step is the source width, so changing srcSize.width also changes the step;
        // the zero-width fault therefore passes step 0 as well.
        return Primitives.ippiResize_8u_C1R(src, srcSize, srcSize.width, roi, dst, dstStep, dstSize,
                                            xFactor, yFactor, 8);
    }
};

TEST(ImageSuperSampleTest, ChecksComeInTheirOrder) {
    // A 10 x 6 source of 9s; factor 0.5 on both axes maps it onto the 5 x 3 guarded destination.
    std::vector<std::uint8_t> src(10 * 6, 9);
    TGuardedImage dst(5, 3, 1, 1);
    const TSuperCall valid{src.data(), {10, 6},    {0, 0, 10, 6}, dst.Roi(),
                           dst.Step(), dst.Size(), 0.5,           0.5};
    using Fault = TArgumentFault<TSuperCall>;
    // The faults are listed in the order the checks are expected to fire. A region at y 6 starts
    // past the last row of a 6-row image. The too-small cases are 10 x 0.04 = 0.4 columns and 6 x
    // 0.05 = 0.3 rows, while a later test accepts 10 x 0.05 = 0.5 as one column.
    const std::vector<Fault> faults = {
        {"null source", [](TSuperCall& a) { a.src = nullptr; }, StatusNullPointer},
        {"null destination", [](TSuperCall& a) { a.dst = nullptr; }, StatusNullPointer},
        {"zero source width", [](TSuperCall& a) { a.srcSize.width = 0; }, StatusBadSize},
        {"zero region height", [](TSuperCall& a) { a.roi.height = 0; }, StatusBadSize},
        {"region y below the image", [](TSuperCall& a) { a.roi.y = 6; }, WarningNoIntersection},
        {"zero destination width", [](TSuperCall& a) { a.dstSize.width = 0; }, StatusBadSize},
        {"negative x factor", [](TSuperCall& a) { a.xFactor = -0.5; }, StatusBadResizeFactor},
        {"NaN y factor",
         [](TSuperCall& a) { a.yFactor = std::numeric_limits<double>::quiet_NaN(); },
         StatusBadResizeFactor},
        {"x factor 0.04", [](TSuperCall& a) { a.xFactor = 0.04; }, StatusScaledRoiTooSmall},
        {"y factor 0.05", [](TSuperCall& a) { a.yFactor = 0.05; }, StatusScaledRoiTooSmall},
    };
    // The last lambda reports whether the guarded destination is untouched, so a rejected call
    // must write nothing.
    ExpectCheckOrder(
        "ippiResize_8u_C1R supersampling", valid, faults,
        [](const TSuperCall& a) { return a.Run(); }, [&] { return dst.Untouched(); });
}

// 16u sums of a 257 x 256 window of 65535 pass 2^32: the 64-bit sums keep
// the mean. A 256 x 256 window stays just below 2^32 and takes 32-bit sums.
TEST(ImageSuperSampleTest, WholeRatioSumsNeverWrap) {
    // 257 x 256 x 65535 = 4311678720, which exceeds 2^32 = 4294967296. 256 x 256 x 65535 =
    // 4294901760, which stays below it.
    for (const int width : {257, 256}) {
        std::vector<std::uint16_t> src(static_cast<std::size_t>(width) * 256, 65535);
        std::uint16_t dst[2] = {1, 1};
        // Factors 1 / width and 1 / 256 make one window of the whole image for a 1 x 1
        // destination. The step is width x 2 bytes for 16u; the call uses kind 1 and one channel.
        ASSERT_EQ(ResizeSuperImpl(src.data(), {width, 256}, width * 2, {0, 0, width, 256}, dst, 4,
                                  {1, 1}, 1.0 / width, 1.0 / 256, 1, 1, 1, 0),
                  StatusOk);
        EXPECT_EQ(dst[0], 65535) << width;
        // dst[1] lies past the one-pixel destination and must keep its 1, so exactly one sample is
        // written.
        EXPECT_EQ(dst[1], 1) << width;
    }
}

// Whole ratios give trunc(sum x xFactor x yFactor + 0.5) of each window's
// pixels, channel by channel, for 8u and 16u, in a region whose width and
// height leave columns and rows over.
TEST(ImageSuperSampleTest, WholeRatiosGiveTheRoundedMeanOfEachWindow) {
    // 23 / 3 gives 7 columns and 13 / 2 gives 6 rows. Columns 21 and 22 and row 12 are left over
    // and must not enter any window.
    constexpr int w = 23, h = 13, fx = 3, fy = 2, dw = w / fx, dh = h / fy;
    for (const int channels : {1, 3, 4})
        for (const int kind : {0, 1}) {
            const int bytes = kind == 0 ? 1 : 2;
            std::mt19937 random(static_cast<std::uint32_t>(channels * 10 + kind));
            std::vector<std::uint16_t> values(static_cast<std::size_t>(w * h * channels));
            for (auto& v : values)
                v = static_cast<std::uint16_t>(random() % (kind == 0 ? 256 : 65536));
            // src stores each value in bytes bytes, so the same buffers serve both 8u and 16u.
            std::vector<std::uint8_t> src(values.size() * bytes), dst(dw * dh * channels * bytes);
            for (std::size_t i = 0; i < values.size(); ++i)
                std::memcpy(&src[i * bytes], &values[i], static_cast<std::size_t>(bytes));
            // Pixel stride equals channels, kind is 0 or 1, and the layout is not planar; both
            // steps are unpadded rows.
            ASSERT_EQ(ResizeSuperImpl(src.data(), {w, h}, w * channels * bytes, {0, 0, w, h},
                                      dst.data(), dw * channels * bytes, {dw, dh}, 1.0 / fx,
                                      1.0 / fy, channels, channels, kind, 0),
                      StatusOk);
            int wrong = 0;
            for (int y = 0; y < dh; ++y)
                for (int x = 0; x < dw; ++x)
                    for (int c = 0; c < channels; ++c) {
                        std::uint64_t sum = 0;
                        for (int r = y * fy; r < (y + 1) * fy; ++r)
                            for (int q = x * fx; q < (x + 1) * fx; ++q)
                                sum += values[static_cast<std::size_t>((r * w + q) * channels + c)];
                        // For example, a 3 x 2 window summing to 9 gives 9 x 1/6 = 1.5, and 1.5 +
                        // 0.5 truncates to 2.
                        const double v = static_cast<double>(sum) * ((1.0 / fx) * (1.0 / fy));
                        const auto expected = static_cast<std::uint16_t>(
                            static_cast<std::int64_t>(v + 0.5) & (kind == 0 ? 0xFF : 0xFFFF));
                        std::uint16_t got = 0;
                        std::memcpy(
                            &got,
                            &dst[static_cast<std::size_t>(((y * dw + x) * channels + c) * bytes)],
                            static_cast<std::size_t>(bytes));
                        // Mismatches are counted rather than asserted per sample, so a failing
                        // combination reports only once.
                        wrong += got != expected;
                    }
            EXPECT_EQ(wrong, 0) << channels << " channels, " << (kind == 0 ? "8u" : "16u");
        }
}

// A region 10 wide at factor 0.05 is raised to one destination column whose
// window spans 20 columns; only the 10 of the region are read (the buffer
// ends there), with the scale unchanged. The same for rows.
TEST(ImageSuperSampleTest, WindowsPastTheRegionReadOnlyTheRegion) {
    for (bool rows : {false, true}) {
        // The column case uses one 10-column row and the row case one 10-row column; the other
        // axis keeps factor 1.
        const int w = rows ? 1 : 10, h = rows ? 10 : 1;
        std::vector<std::uint8_t> src(static_cast<std::size_t>(w * h), 200);
        // The destination is 1 x 1, and dst[1] is a sentinel that must stay 7.
        std::uint8_t dst[2] = {7, 7};
        ASSERT_EQ(Primitives.ippiResize_8u_C1R(src.data(), {w, h}, w, {0, 0, w, h}, dst, 2, {1, 1},
                                               rows ? 1.0 : 0.05, rows ? 0.05 : 1.0, 8),
                  StatusOk);
        EXPECT_EQ(dst[0], 100) << (rows ? "rows" : "columns"); // 10 x 200 x 0.05
        EXPECT_EQ(dst[1], 7);
    }
    // Ratios a hair above a whole number: window 0's shared column, and the
    // last window's tail, lie past the region (the buffers end there).
    const struct {
        int region;
        double factor;
        int w;
    } tails[] = {{3, 1 / 3.0000001, 1}, {10, 0.299999995, 3}, {7, 1 / 2.3333334, 3}};
    for (const auto& t : tails) {
        // The source is a flat 50, so any window that reads only region columns, weighted by its
        // true width, averages to 50.
        std::vector<float> src(static_cast<std::size_t>(t.region), 50.0f);
        std::vector<float> dst(static_cast<std::size_t>(t.w), -1.0f);
        // Each step is the byte width of its row of floats; the call uses kind 2 and one channel.
        ASSERT_EQ(ResizeSuperImpl(src.data(), {t.region, 1}, t.region * 4, {0, 0, t.region, 1},
                                  dst.data(), t.w * 4, {t.w, 1}, t.factor, 1.0, 1, 1, 2, 0),
                  StatusOk);
        for (float v : dst)
            EXPECT_NEAR(v, 50.0f, 1e-3) << t.region << " x " << t.factor;
    }
}

// Steps are not tested: a negative step walks the rows upwards.
TEST(ImageSuperSampleTest, NegativeStepsWalkUpwards) {
    const cv::Mat src = SmoothImage(30, 24, 3, 4);
    cv::Mat flipped, a(8, 12, CV_8UC3), b(8, 12, CV_8UC3);
    // Flip code 0 mirrors the rows, so flipped's row 0 is src's row 23.
    cv::flip(src, flipped, 0);
    ASSERT_EQ(Primitives.ippiResize_8u_C3R(flipped.data, {30, 24}, static_cast<int>(flipped.step),
                                           {0, 0, 30, 24}, a.data, static_cast<int>(a.step),
                                           {12, 8}, 0.4, 1.0 / 3, 8),
              StatusOk);
    // Starting at src's last row with the step negated visits the rows in the same order as
    // flipped, so both results must match sample for sample.
    ASSERT_EQ(Primitives.ippiResize_8u_C3R(src.ptr(23), {30, 24}, -static_cast<int>(src.step),
                                           {0, 0, 30, 24}, b.data, static_cast<int>(b.step),
                                           {12, 8}, 0.4, 1.0 / 3, 8),
              StatusOk);
    EXPECT_EQ(Compare(a, b, cv::Rect(0, 0, 12, 8)).count, 0);
}

} // namespace
