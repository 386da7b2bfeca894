// Resize: every member of the kernel family on identity tables, the driver
// per layout against its one-channel result, the size rule, the
// downgrades, the check order, reproduction of ramps (linear) and cubics
// (cubic), mirror symmetry, nearest against cv::resize at whole factors,
// the Lanczos table and weights, and the mended faults (zero source step,
// NaN and huge factors, nearest at half a pixel, exact identity of floats).
#include "primitives/image/resize/ImageResize.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// Tests resize at three levels: each kernel-table member called directly with hand-built
// ResizeKernelArgs, the ResizeImpl driver through the typed Resize wrapper below, and the exported
// ippiResize_8u entries on raw buffers, OpenCV matrices and guarded images. Results are held
// against a one-channel run of the same data, the source itself, analytic ramps and cubics, a
// mirrored run, cv::resize nearest output and tabulated Lanczos values. The argument tests also
// require that a refused call leaves the destination as it was. Images, seeds and comparisons come
// from the shared test support headers.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using image_resize::DecodeResizeMember;
using image_resize::ResizeImpl;
using image_resize::ResizeInterp;
using image_resize::ResizeKernelArgs;
using image_resize::ResizeShape;

// Element-kind code handed to ResizeImpl and used to pick a member's element: 0 for 8u, 1 for 16u,
// 2 for anything else, which here is float.
template <class T> int KindOf() {
    return std::is_same_v<T, std::uint8_t> ? 0 : std::is_same_v<T, std::uint16_t> ? 1 : 2;
}

// Every member on identity tables over the interior region (3, 3, 5, 4) of a
// 12x10 image, so that even the members without edge handling stay inside:
// an exact copy for every element kind, the fourth element of three-of-four
// pixels kept.
class ResizeMemberTest : public ::testing::TestWithParam<std::size_t> {};

// Identity tables: row and column indices count up from 0 and every weight puts the whole sample
// on the first (upper or left) source, so each destination pixel must equal source pixel (x + 3, y
// + 3).
TEST_P(ResizeMemberTest, CopiesOnIdentityTables) {
    const std::int32_t w = 5, h = 4;
    std::vector<std::int32_t> rowIndex = {0, 1, 2, 3}, colIndex = {0, 1, 2, 3, 4};
    // Fixed-point linear weights come in left/right pairs of 16384 and 0; 4 * w pairs cover up to
    // four values per pixel. The row weights are all 0.
    std::vector<std::uint16_t> rowFixed(h, 0), colFixed;
    for (int k = 0; k < 4 * w; ++k) {
        colFixed.push_back(16384);
        colFixed.push_back(0);
    }
    // Zero fractions give each Lanczos pixel the six taps {0, 0, 1, 0, 0, 0}, checked exactly in
    // the Lanczos test, so the Lanczos members also copy.
    std::vector<float> rowZero(h, 0.0f), colZero(w, 0.0f), rowTaps(6 * h), colTaps(6 * w);
    image_resize::LanczosWeights(rowZero.data(), h, rowTaps.data());
    image_resize::LanczosWeights(colZero.data(), w, colTaps.data());
    {
        const std::size_t member = GetParam();
        // The member number decodes into shape, element kind and interpolation; only the matching
        // element kind is exercised below, once per pixel form the shape accepts.
        const auto m = DecodeResizeMember(member);
        // Shapes: C1 one element; C3 three at stride 3 and at stride 4; C4 four;
        // Cn both three-channel forms and four.
        struct Form {
            int stride, channels;
        };
        std::vector<Form> forms;
        switch (m.shape) {
        case ResizeShape::C1:
            forms = {{1, 1}};
            break;
        case ResizeShape::C3:
            forms = {{3, 3}, {4, 3}};
            break;
        case ResizeShape::C4:
            forms = {{4, 4}};
            break;
        case ResizeShape::Cn:
            forms = {{3, 3}, {4, 3}, {4, 4}};
            break;
        }
        for (const Form f : forms) {
            const auto check = [&](auto zero) {
                using T = decltype(zero);
                // Source and destination get different seeds (member and member + 50), so a member
                // that writes nothing fails the copy check.
                TLayoutImage<T> src(12, 10, f.stride, false, static_cast<std::uint32_t>(member));
                TLayoutImage<T> dst(w, h, f.stride, false, static_cast<std::uint32_t>(member + 50));
                std::vector<float> buffers[6];
                ResizeKernelArgs a{};
                for (int k = 0; k < 6; ++k) {
                    // Six zeroed float scratch buffers of (w + 4) * 4 values each: room for up to
                    // four values per pixel plus four spare pixels.
                    buffers[k].assign(static_cast<std::size_t>((w + 4) * 4), 0.0f);
                    a.buffers[static_cast<std::size_t>(k)] = buffers[k].data();
                }
                // Steps reach the kernel in elements, not bytes: the shift is log2 of the element
                // size (1, 2 or 4 bytes), so a 24-byte float step becomes 6.
                const int shift = KindOf<T>() == 0 ? 0 : KindOf<T>() == 1 ? 1 : 2;
                a.src = &src.At(3, 3, 0);
                a.dst = dst.Dst();
                a.srcStep = src.Step() >> shift;
                a.dstStep = dst.Step() >> shift;
                a.w = w;
                a.h = h;
                a.rowIndex = rowIndex.data();
                a.colIndex = colIndex.data();
                // Linear 8u and 16u take the 16-bit fixed-point pairs; linear float and the other
                // interpolations take float fractions, here zero, and Lanczos takes the six-tap
                // rows.
                const bool fixed = m.interp == ResizeInterp::Linear && KindOf<T>() != 2;
                a.rowWeights = m.interp == ResizeInterp::Lanczos ? rowTaps.data()
                               : fixed ? static_cast<const void*>(rowFixed.data())
                                       : rowZero.data();
                a.colWeights = m.interp == ResizeInterp::Lanczos ? colTaps.data()
                               : fixed ? static_cast<const void*>(colFixed.data())
                                       : colZero.data();
                // The region starts at (3, 3) of the 12x10 image, so 9 columns and 7 rows remain
                // to the right and below; the members may read neighbours that far without leaving
                // the image.
                a.regionX = a.regionY = 3;
                a.srcWidthLeft = 9;
                a.srcHeightLeft = 7;
                a.pixelStride = f.stride;
                a.channels = f.channels;
                // Calls the member straight from the kernel table, bypassing the driver's checks
                // and downgrades.
                image_resize::ResizeKernelTable()[member](a);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < f.channels; ++c)
                            ASSERT_EQ(dst.At(x, y, c), src.At(x + 3, y + 3, c))
                                << "member " << member << " stride " << f.stride << " at " << x
                                << ", " << y;
                // For three channels at stride 4 the fourth element of each pixel must keep its
                // seeded value; StrayWrite returns an empty string when only the first `channels`
                // elements changed.
                EXPECT_EQ(dst.StrayWrite(f.channels), "")
                    << "member " << member << " stride " << f.stride;
            };
            if (m.elem == image_resize::Elem8u) check(std::uint8_t{0});
            if (m.elem == image_resize::Elem16u) check(std::uint16_t{0});
            if (m.elem == image_resize::Elem32f) check(0.0f);
        }
    }
}

// One test instance per member index from 0 to kResizeKernelCount - 1.
INSTANTIATE_TEST_SUITE_P(EveryMember, ResizeMemberTest,
                         ::testing::Range<std::size_t>(0, image_resize::kResizeKernelCount));

// Calls ResizeImpl on TLayoutImages; the source region is the whole image.
template <class T>
PrimitiveStatus Resize(const TLayoutImage<T>& src, TLayoutImage<T>& dst, double fx, double fy,
                       int stride, int channels, bool planar, int interpolation) {
    // The region is the whole source image; steps are passed in bytes, as TLayoutImage reports
    // them.
    return ResizeImpl(src.Src(), {src.Width(), src.Height()}, src.Step(),
                      {0, 0, src.Width(), src.Height()}, dst.Dst(), dst.Step(),
                      {dst.Width(), dst.Height()}, fx, fy, stride, channels, KindOf<T>(), planar,
                      interpolation);
}

// Through the driver, every element kind, layout and interpolation gives on
// each channel what the one-channel resize gives on that channel alone.
TEST(ImageResizeTest, EveryLayoutResizesEachChannelAsOneChannel) {
    // Every image draws a fresh seed, so each image in each combination has its own data.
    std::uint32_t seed = 1;
    for (int interpolation : {1, 2, 4, 16})
        for (const TLayoutForm& f : kLayoutForms)
            for (const auto& [fx, fy] : {std::pair{1.5, 0.7}, std::pair{0.45, 2.3}}) {
                const auto check = [&](auto zero) {
                    using T = decltype(zero);
                    TLayoutImage<T> src(13, 11, f.planes, f.planar, seed++);
                    TLayoutImage<T> dst(20, 26, f.planes, f.planar, seed++);
                    // A 13x11 region at 1.5 x 0.7 fills only part of the 20x26 destination; the
                    // loops below still compare all 26 rows and 20 columns, so any part left
                    // unwritten must also agree between the two runs.
                    ASSERT_EQ(
                        Resize(src, dst, fx, fy, f.stride, f.channels, f.planar, interpolation),
                        StatusOk);
                    for (int c = 0; c < f.channels; ++c) {
                        // The single channel is copied out into a one-channel image and resized
                        // alone with stride 1; its result is the reference for channel c of the
                        // multi-channel run.
                        const TLayoutImage<T> one = src.Channel(c);
                        TLayoutImage<T> out = dst.Channel(c, true);
                        ASSERT_EQ(Resize(one, out, fx, fy, 1, 1, false, interpolation), StatusOk);
                        // The float three-of-four cubic pass rounds its vertical
                        // coefficients to float, the only pass that may part.
                        const double tolerance =
                            std::is_same_v<T, float> && interpolation == 4 && f.stride != f.channels
                                ? 1e-3
                                : 0;
                        for (int y = 0; y < 26; ++y)
                            for (int x = 0; x < 20; ++x)
                                ASSERT_NEAR(dst.At(x, y, c), out.At(x, y, 0), tolerance)
                                    << "interpolation " << interpolation << " stride " << f.stride
                                    << " planar " << f.planar << " channel " << c;
                    }
                    // Checks that the multi-channel run touched no element beyond its channels,
                    // such as the fourth element at stride 4.
                    EXPECT_EQ(dst.StrayWrite(f.channels), "");
                };
                check(std::uint8_t{0});
                check(std::uint16_t{0});
                check(0.0f);
            }
}

// Factor 1.0 copies the region exactly for every interpolation and element
// kind; for floats this needs the exact zeros of the Lanczos window at 1, 2
// and 3 (a 0 next to large values would otherwise pick up a residue).
TEST(ImageResizeTest, FactorOneIsAnExactCopy) {
    for (int interpolation : {1, 2, 4, 16}) {
        const auto check = [&](auto zero) {
            using T = decltype(zero);
            // Different seeds for source and destination (3 and 4), so a copy that skips pixels is
            // caught.
            TLayoutImage<T> src(17, 12, 3, false, 3), dst(17, 12, 3, false, 4);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 17; ++x)
                    src.At(x, y, 1) = static_cast<T>((x + y) % 2 == 0 ? 0 : 250);
            ASSERT_EQ(Resize(src, dst, 1.0, 1.0, 3, 3, false, interpolation), StatusOk);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 17; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(dst.At(x, y, c), src.At(x, y, c))
                            << "interpolation " << interpolation;
        };
        check(std::uint8_t{0});
        check(std::uint16_t{0});
        check(0.0f);
    }
}

// Destination width written for a region of W columns scaled by f into a
// destination of D columns (or -201); heights follow the same rule.
TEST(ImageResizeTest, TheSizeRuleFixesTheWrittenExtent) {
    // Each case gives the region width, the factor, the destination width and the number of
    // columns expected to be written.
    struct Case {
        int regionWidth;
        double factor;
        int dstWidth;
        int written; // -1: StatusScaledRoiTooSmall
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The cases fix the rounding: 0.6 and 0.5 scaled pixels still give one column while 0.4 is
    // refused, 2.9999999 gives 3, and 10 x 2.0 gives 20 but is clipped to a 15-column destination;
    // infinite and huge factors fill the destination without overflow.
    const Case cases[] = {
        {3, 2.9999999 / 3, 8, 3}, {1, 0.6, 4, 1},      {1, 0.4, 4, -1},    {10, 2.0, 30, 20},
        {10, 2.0, 15, 15},        {10, 0.04, 5, -1},   {10, 0.05, 5, 1},   {10, inf, 12, 12},
        {10, 1e300, 9, 9},        {10, DBL_MAX, 7, 7}, {50000, 1e5, 6, 6},
    };
    for (const Case& c : cases)
        for (bool vertical : {false, true})
            for (int interpolation : {1, 2, 16}) {
                // The same cases run once across columns and once down rows, with the other axis
                // fixed at 8 source pixels, factor 1.0 and 2 destination pixels.
                const int srcW = vertical ? 8 : c.regionWidth, srcH = vertical ? c.regionWidth : 8;
                std::vector<std::uint8_t> src(
                    static_cast<std::size_t>(srcW) * static_cast<std::size_t>(srcH), 0);
                const int dstW = vertical ? 2 : c.dstWidth, dstH = vertical ? c.dstWidth : 2;
                // The source is all zeros and the destination all 255, so a written pixel is one
                // that became 0.
                std::vector<std::uint8_t> dst(static_cast<std::size_t>(dstW * dstH), 255);
                const PrimitiveStatus s = Primitives.ippiResize_8u_C1R(
                    src.data(), {srcW, srcH}, srcW, {0, 0, srcW, srcH}, dst.data(), dstW,
                    {dstW, dstH}, vertical ? 1.0 : c.factor, vertical ? c.factor : 1.0,
                    interpolation);
                if (c.written < 0) {
                    EXPECT_EQ(s, StatusScaledRoiTooSmall) << c.regionWidth << " x " << c.factor;
                    continue;
                }
                ASSERT_EQ(s, StatusOk) << c.regionWidth << " x " << c.factor;
                int written = 0;
                for (int i = 0; i < c.dstWidth; ++i)
                    written += dst[static_cast<std::size_t>(vertical ? i * dstW : i)] == 0;
                EXPECT_EQ(written, c.written)
                    << c.regionWidth << " x " << c.factor << (vertical ? " rows" : " columns");
            }
}

// Bundles the arguments of ippiResize_8u_C3R so that each fault below can alter one field of a
// valid call.
struct TResizeCall {
    const std::uint8_t* src;
    ImageSize srcSize;
    std::int32_t srcStep;
    ImageRect roi;
    std::uint8_t* dst;
    std::int32_t dstStep;
    ImageSize dstSize;
    double xFactor, yFactor;
    std::int32_t interpolation;
    PrimitiveStatus Run() const {
        return Primitives.ippiResize_8u_C3R(src, srcSize, srcStep, roi, dst, dstStep, dstSize,
                                            xFactor, yFactor, interpolation);
    }
};

// A NaN factor is refused with -23 in both directions, in the one place
// that tests the factors.
TEST(ImageResizeTest, ChecksComeInTheirOrder) {
    TGuardedImage src(9, 7, 3, 1), dst(12, 10, 3, 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int interpolation : {1, 2, 4, 16, 8}) {
        // Supersampling (8) is only accepted for reductions, so its valid call shrinks by 0.5; the
        // others enlarge by 1.3.
        const double f = interpolation == 8 ? 0.5 : 1.3;
        const TResizeCall valid{src.Roi(), src.Size(),   src.Step(), {0, 0, 9, 7},
                                dst.Roi(), dst.Step(),   dst.Size(), f,
                                f,         interpolation};
        using Fault = TArgumentFault<TResizeCall>;
        // Faults in the order the checks are expected to run; the last lambda passed below reports
        // whether the destination kept its fill.
        std::vector<Fault> faults = {
            {"null source", [](TResizeCall& a) { a.src = nullptr; }, StatusNullPointer},
            {"null destination", [](TResizeCall& a) { a.dst = nullptr; }, StatusNullPointer},
            {"zero source height", [](TResizeCall& a) { a.srcSize.height = 0; }, StatusBadSize},
            {"negative region y", [](TResizeCall& a) { a.roi.y = -1; }, StatusBadSize},
            {"zero region width", [](TResizeCall& a) { a.roi.width = 0; }, StatusBadSize},
            {"region x right of the image", [](TResizeCall& a) { a.roi.x = 9; },
             WarningNoIntersection},
            {"zero destination height", [](TResizeCall& a) { a.dstSize.height = 0; },
             StatusBadSize},
            {"zero x factor", [](TResizeCall& a) { a.xFactor = 0; }, StatusBadResizeFactor},
            {"NaN y factor",
             [](TResizeCall& a) { a.yFactor = std::numeric_limits<double>::quiet_NaN(); },
             StatusBadResizeFactor},
        };
        if (interpolation != 8)
            faults.push_back({"interpolation 3", [](TResizeCall& a) { a.interpolation = 3; },
                              StatusBadInterpolation});
        // 9 x 0.05 = 0.45 and 7 x 0.07 = 0.49 both scale the region under half a pixel, which the
        // size rule refuses.
        faults.push_back(
            {"tiny x factor", [](TResizeCall& a) { a.xFactor = 0.05; }, StatusScaledRoiTooSmall});
        faults.push_back(
            {"tiny y factor", [](TResizeCall& a) { a.yFactor = 0.07; }, StatusScaledRoiTooSmall});
        ExpectCheckOrder(
            "ippiResize_8u_C3R", valid, faults, [](const TResizeCall& a) { return a.Run(); },
            [&] { return dst.Untouched(); });
        // A NaN x factor is tried on its own call, since the list only alters y with NaN; it must
        // be refused and leave the destination untouched.
        TResizeCall nanX = valid;
        nanX.xFactor = nan;
        EXPECT_EQ(nanX.Run(), StatusBadResizeFactor);
        EXPECT_TRUE(dst.Untouched());
    }
    // Supersampling is only for reductions; enlarging with 8 is refused.
    const TResizeCall up{src.Roi(),  src.Size(), src.Step(), {0, 0, 9, 7}, dst.Roi(),
                         dst.Step(), dst.Size(), 1.5,        0.5,          8};
    // An x factor of 1.5 enlarges, so supersampling is refused even though y shrinks.
    EXPECT_EQ(up.Run(), StatusBadInterpolation);
}

// Under 8 pixels Lanczos runs cubic, under 4 cubic runs linear, under 2
// everything runs nearest; a small region of a large image keeps cubic.
TEST(ImageResizeTest, InterpolationFollowsTheWholeImage) {
    const auto run = [](int w, int h, ImageRect roi, int interpolation) {
        // The seed depends only on the image size, so two runs with the same size resize the same
        // source and differ only by interpolation.
        TGuardedImage src(w, h, 1, static_cast<std::uint32_t>(w * 31 + h)), dst(11, 9, 1, 3);
        EXPECT_EQ(Primitives.ippiResize_8u_C1R(src.Roi(), src.Size(), src.Step(), roi, dst.Roi(),
                                               dst.Step(), dst.Size(), 1.7, 1.3, interpolation),
                  StatusOk);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 11; ++x)
                out.push_back(dst.At(x, y, 0));
        return out;
    };
    // Lanczos (16) matches cubic (4) at width 7 but not at 8.
    EXPECT_EQ(run(7, 9, {0, 0, 7, 9}, 16), run(7, 9, {0, 0, 7, 9}, 4));
    EXPECT_NE(run(8, 9, {0, 0, 8, 9}, 16), run(8, 9, {0, 0, 8, 9}, 4));
    // With a height of 3, cubic and Lanczos both fall back to linear (2).
    EXPECT_EQ(run(9, 3, {0, 0, 9, 3}, 4), run(9, 3, {0, 0, 9, 3}, 2));
    EXPECT_EQ(run(9, 3, {0, 0, 9, 3}, 16), run(9, 3, {0, 0, 9, 3}, 2));
    // A one-column image takes linear down to nearest (1).
    EXPECT_EQ(run(1, 6, {0, 0, 1, 6}, 2), run(1, 6, {0, 0, 1, 6}, 1));
    // A 3x3 region of a 100x100 image keeps cubic: the downgrade looks at the image size, not the
    // region's.
    EXPECT_NE(run(100, 100, {40, 40, 3, 3}, 4), run(100, 100, {40, 40, 3, 3}, 2));
}

// Aligned-corner position of destination column i.
double Aligned(int i, int region, double factor) {
    // Example: region 10, factor 2 gives step 9 / 19, so column 19 lands on 9, the last pixel; a
    // region that scales to one pixel or less samples only position 0.
    return region * factor > 1 ? i * (region - 1) / (region * factor - 1) : 0.0;
}

TEST(ImageResizeTest, LinearReproducesRamps) {
    // The 8u ramp 5 + 3x + 2y peaks at 5 + 180 + 44 = 229 at (60, 22), so it fits in a byte
    // without clipping.
    const int W = 61, H = 23;
    for (const auto& [fx, fy] : {std::pair{1.5, 2.2}, std::pair{0.37, 0.8}, std::pair{3.0, 1.0}}) {
        TLayoutImage<std::uint8_t> s8(W, H, 1, false, 1);
        TLayoutImage<float> sf(W, H, 1, false, 2);
        const auto ramp = [](double x, double y) { return 7 + 3.1 * x + 1.7 * y; };
        // The 8u ramp has whole slopes so that its samples lie on it exactly.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                s8.At(x, y, 0) = static_cast<std::uint8_t>(5 + 3 * x + 2 * y);
                sf.At(x, y, 0) = static_cast<float>(ramp(x, y));
            }
        // Destination size truncated with a small epsilon, as the size rule's extents are clipped
        // to it.
        const int w = static_cast<int>(W * fx + 1e-7), h = static_cast<int>(H * fy + 1e-7);
        TLayoutImage<std::uint8_t> d8(w, h, 1, false, 3);
        TLayoutImage<float> df(w, h, 1, false, 4);
        ASSERT_EQ(Resize(s8, d8, fx, fy, 1, 1, false, 2), StatusOk);
        ASSERT_EQ(Resize(sf, df, fx, fy, 1, 1, false, 2), StatusOk);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const double x = Aligned(j, W, fx), y = Aligned(i, H, fy);
                EXPECT_NEAR(df.At(j, i, 0), ramp(x, y), 1e-3) << fx << " at " << j << ", " << i;
                // The exact value lies on the ramp, so rounding to a byte may miss it by at most
                // one half; 0.52 leaves room for fixed-point error.
                EXPECT_NEAR(d8.At(j, i, 0), 5 + 3 * x + 2 * y, 0.52)
                    << fx << " at " << j << ", " << i;
            }
    }
}

// p(x) q(y) with cubic p and q, sampled anywhere, edges included.
TEST(ImageResizeTest, CubicReproducesCubicPolynomials) {
    const int W = 19, H = 14;
    const auto p = [](double x) { return 2.0 + 0.5 * x - 0.09 * x * x + 0.004 * x * x * x; };
    const auto q = [](double y) { return 1.0 + 0.3 * y + 0.05 * y * y - 0.003 * y * y * y; };
    for (const auto& [fx, fy] : {std::pair{1.7, 2.3}, std::pair{0.6, 0.45}}) {
        TLayoutImage<float> src(W, H, 1, false, 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                src.At(x, y, 0) = static_cast<float>(p(x) * q(y));
        const int w = static_cast<int>(W * fx + 1e-7), h = static_cast<int>(H * fy + 1e-7);
        TLayoutImage<float> dst(w, h, 1, false, 2);
        // Interpolation 4 is cubic; cubic interpolation reproduces separable cubic polynomials, so
        // the error allowed is relative (1e-4 of the value).
        ASSERT_EQ(Resize(src, dst, fx, fy, 1, 1, false, 4), StatusOk);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const double want = p(Aligned(j, W, fx)) * q(Aligned(i, H, fy));
                EXPECT_NEAR(dst.At(j, i, 0), want, 1e-4 * std::fabs(want)) << j << ", " << i;
            }
    }
}

// A mirrored source gives the mirrored destination (the aligned geometry is
// symmetric); integer rounding of mirrored fractions may part by one.
TEST(ImageResizeTest, MirroredSourcesGiveMirroredResults) {
    const cv::Mat src = SmoothImage(40, 30, 3, 5);
    cv::Mat flipped;
    // A flip code of -1 mirrors both axes; b is mirrored back before it is compared with a.
    cv::flip(src, flipped, -1);
    for (int interpolation : {2, 4, 16}) {
        cv::Mat a(51, 66, CV_8UC3), b(51, 66, CV_8UC3);
        for (auto [in, out] : {std::pair<const cv::Mat*, cv::Mat*>{&src, &a}, {&flipped, &b}})
            ASSERT_EQ(Primitives.ippiResize_8u_C3R(
                          in->data, {40, 30}, static_cast<int>(in->step), {0, 0, 40, 30}, out->data,
                          static_cast<int>(out->step), {66, 51}, 1.65, 1.7, interpolation),
                      StatusOk);
        cv::flip(b, b, -1);
        // Worst absolute difference over the whole destination at most 1, from integer rounding of
        // mirrored fractions.
        EXPECT_LE(Compare(a, b, cv::Rect(0, 0, 66, 51)).worst, 1) << interpolation;
    }
}

TEST(ImageResizeTest, NearestEqualsOpenCvAtWholeFactors) {
    for (int channels : {1, 3, 4})
        for (int factor : {2, 3}) {
            const cv::Mat src = SmoothImage(37, 23, channels, channels + factor);
            // Destinations of exactly factor times the source in both axes, where nearest sampling
            // has no ties to break differently.
            cv::Mat theirs, ours(23 * factor, 37 * factor, src.type());
            cv::resize(src, theirs, ours.size(), 0, 0, cv::INTER_NEAREST);
            const auto entry = channels == 1   ? Primitives.ippiResize_8u_C1R
                               : channels == 3 ? Primitives.ippiResize_8u_C3R
                                               : Primitives.ippiResize_8u_C4R;
            ASSERT_EQ(entry(src.data, {37, 23}, static_cast<int>(src.step), {0, 0, 37, 23},
                            ours.data, static_cast<int>(ours.step), {37 * factor, 23 * factor},
                            factor, factor, 1),
                      StatusOk);
            // A count of 0 means no pixel differs from OpenCV's result.
            EXPECT_EQ(Compare(ours, theirs, cv::Rect(0, 0, ours.cols, ours.rows)).count, 0)
                << channels << " channels x" << factor;
        }
}

TEST(ImageResizeTest, LanczosTableAndWeightsMatchTheirCheckRows) {
    const auto& table = image_resize::Lanczos3WindowTable();
    // Table rows and their expected window values; the exact zeros at entries 100, 200 and 300
    // stand for the window's zeros at 1, 2 and 3.
    const std::pair<int, double> rows[] = {
        {0, 1.0},          {1, 0.99981719},    {25, 0.89006704},   {50, 0.60792708},
        {75, 0.27018979},  {137, -0.14725500}, {150, -0.13509491}, {231, 0.03115671},
        {250, 0.02431709}, {299, 0.00001118}};
    for (const auto& [i, v] : rows)
        EXPECT_NEAR(table[static_cast<std::size_t>(i)], v, 1e-7) << i;
    for (int i : {100, 200, 300})
        EXPECT_EQ(table[static_cast<std::size_t>(i)], 0.0f) << i;
    // Entry 137 is the window's lowest value.
    EXPECT_EQ(*std::min_element(table.begin(), table.end()), table[137]);

    const float fractions[] = {0.0f, 0.25f, 0.5f};
    float weights[18];
    // Three fractions give three rows of six taps (18 weights); fraction 0.5 must give a symmetric
    // row.
    image_resize::LanczosWeights(fractions, 3, weights);
    const double want[3][6] = {{0, 0, 1, 0, 0, 0},
                               {0.030112, -0.133275, 0.892771, 0.271011, -0.067997, 0.007378},
                               {0.024457, -0.135870, 0.611413, 0.611413, -0.135870, 0.024457}};
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 6; ++k) {
            // Fraction 0 must give an exact 1 and exact zeros, which factor 1.0 needs for its
            // exact copies.
            if (f == 0)
                EXPECT_EQ(weights[6 * f + k], static_cast<float>(want[f][k])) << k;
            else
                EXPECT_NEAR(weights[6 * f + k], want[f][k], 1e-6) << f << ", " << k;
        }
}

// A source step of 0 makes every row the first one; Lanczos must not divide
// by it. A negative step walks the rows upwards: the flipped source.
TEST(ImageResizeTest, ZeroAndNegativeSourceStepsAreLegal) {
    const cv::Mat src = SmoothImage(20, 16, 1, 9);
    for (int interpolation : {1, 2, 4, 16}) {
        // With a source step of 0 every source row reads as row 0, so every destination row must
        // equal destination row 0.
        cv::Mat zero(30, 25, CV_8UC1, cv::Scalar(0));
        ASSERT_EQ(Primitives.ippiResize_8u_C1R(src.data, {20, 16}, 0, {0, 0, 20, 16}, zero.data,
                                               static_cast<int>(zero.step), {25, 30}, 1.25, 1.9,
                                               interpolation),
                  StatusOk);
        for (int y = 1; y < 30; ++y)
            EXPECT_EQ(cv::countNonZero(zero.row(y) != zero.row(0)), 0)
                << interpolation << " row " << y;

        cv::Mat flipped, down(30, 25, CV_8UC1), up(30, 25, CV_8UC1);
        cv::flip(src, flipped, 0);
        ASSERT_EQ(Primitives.ippiResize_8u_C1R(
                      flipped.data, {20, 16}, static_cast<int>(flipped.step), {0, 0, 20, 16},
                      down.data, static_cast<int>(down.step), {25, 30}, 1.25, 1.9, interpolation),
                  StatusOk);
        // Starting at row 15, the last of 16, with a negative step walks the rows upwards, which
        // must give the same output as resizing the vertically flipped copy.
        ASSERT_EQ(Primitives.ippiResize_8u_C1R(src.ptr(15), {20, 16}, -static_cast<int>(src.step),
                                               {0, 0, 20, 16}, up.data, static_cast<int>(up.step),
                                               {25, 30}, 1.25, 1.9, interpolation),
                  StatusOk);
        EXPECT_EQ(Compare(down, up, cv::Rect(0, 0, 25, 30)).count, 0) << interpolation;
    }
}

// A one-pixel region scaled to half a pixel: the single nearest position
// 0.5 / f reaches the region's end and is held on its last pixel, never the
// pixel beyond it (here a canary byte past the image).
TEST(ImageResizeTest, NearestAtHalfAPixelStaysInsideTheRegion) {
    TGuardedImage src(3, 3, 1, 40), dst(1, 1, 1, 41);
    // The region is the image's last pixel; 1 x 0.5 = 0.5 still yields one destination pixel,
    // which must be that pixel and not the byte beyond the image.
    ASSERT_EQ(Primitives.ippiResize_8u_C1R(src.Roi(), src.Size(), src.Step(), {2, 2, 1, 1},
                                           dst.Roi(), dst.Step(), dst.Size(), 0.5, 0.5, 1),
              StatusOk);
    EXPECT_EQ(dst.At(0, 0, 0), src.At(2, 2, 0));
}

// A region starting on the image's last row and column: linear uses the
// pair before it with all the weight on the region's pixel.
TEST(ImageResizeTest, ARegionOnTheLastRowUsesThePairBeforeIt) {
    TGuardedImage src(6, 5, 1, 42), dst(3, 4, 1, 43);
    // The region is the last pixel of a 6x5 image; at 3.0 x 4.0 it fills the whole 3x4
    // destination, and every pixel must equal that source pixel.
    ASSERT_EQ(Primitives.ippiResize_8u_C1R(src.Roi(), src.Size(), src.Step(), {5, 4, 1, 1},
                                           dst.Roi(), dst.Step(), dst.Size(), 3.0, 4.0, 2),
              StatusOk);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(dst.At(x, y, 0), src.At(5, 4, 0));
}

} // namespace
