// The shear entries: the zero shear copies the region, the statuses of
// singular and one-pixel cases, the smoothed shear whose edge ends a
// rounding error past the destination, and general shears against OpenCV.
#include "primitives/image/geometry/ImageShear.h"
#include "tests/primitives/image/WarpTestSupport.h"
#include "tests/support/GuardPage.h"
#include "tests/support/GuardedImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The top bit of the interpolation argument, which asks for smoothed edges when OR'd onto a mode.
constexpr std::int32_t kSmooth = static_cast<std::int32_t>(0x80000000u);

using ShearFn = PrimitiveStatus (*)(const std::uint8_t*, ImageSize, std::int32_t, ImageRect, std::uint8_t*,
                                    std::int32_t, ImageRect, double, double, double, double, std::int32_t);
struct TShearEntry {
    const char* name;
    int channels;
    ShearFn fn;
};
// Pairs each shear entry with its channel count for the shared test bodies.
const TShearEntry kEntries[] = {{"ippiShear_8u_C1R", 1, builtin::ippiShear_8u_C1R},
                                {"ippiShear_8u_C3R", 3, builtin::ippiShear_8u_C3R},
                                {"ippiShear_8u_C4R", 4, builtin::ippiShear_8u_C4R}};

// Zero shear with zero shift is the identity, so every mode, smoothed or not, must copy the region
// bytes unchanged.
TEST(ImageShear, ZeroShearCopiesTheRegionWithEveryInterpolation) {
    for (const TShearEntry& e : kEntries)
        for (const std::int32_t interpolation : {1, 2, 4, 2 | kSmooth}) {
            TGuardedImage src(12, 10, e.channels, 1), dst(14, 12, e.channels, 2);
            ASSERT_EQ(e.fn(src.Roi(), src.Size(), src.Step(), {2, 1, 9, 7}, dst.Roi(), dst.Step(), {0, 0, 14, 12},
                           0, 0, 0, 0, interpolation),
                      StatusOk)
                << e.name;
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 14; ++x)
                    for (int c = 0; c < e.channels; ++c) {
                        // Region {2, 1, 9, 7} covers columns 2..10 and rows 1..7. Every other
                        // pixel must keep its value from before the call.
                        const bool region = x >= 2 && x < 11 && y >= 1 && y < 8;
                        ASSERT_EQ(dst.At(x, y, c), region ? src.At(x, y, c) : dst.Before(x, y, c))
                            << e.name << " interpolation " << interpolation << " at " << x << ", " << y;
                    }
            EXPECT_EQ(dst.StrayWrite(e.channels), "");
        }
}

TEST(ImageShear, SingularFactorsAndOnePixelRegionsAreRefused) {
    struct Case {
        const char* name;
        ImageRect srcRoi;
        double xShear, yShear;
        PrimitiveStatus status;
    };
    // In the first case 2 x 0.5 = 1 makes the determinant 0. In the third, x 12 equals the
    // 12-pixel width, so the region starts outside the image.
    const Case cases[] = {
        {"factors whose product is 1", {0, 0, 4, 4}, 2.0, 0.5, StatusBadQuadrangle},
        {"region one pixel wide", {3, 0, 1, 6}, 0.2, 0.0, StatusRoiTooSmall},
        {"origin outside the image", {12, 0, 4, 4}, 0.2, 0.0, WarningNoIntersection},
        {"interpolation 3", {0, 0, 4, 4}, 0.2, 0.0, StatusBadInterpolation},
    };
    for (const TShearEntry& e : kEntries)
        for (const Case& c : cases) {
            TGuardedImage src(12, 10, e.channels, 3), dst(14, 12, e.channels, 4);
            // Interpolation 3 is used only where it is the fault under test. Other cases use
            // smoothed linear, so their status comes from the shear and region checks.
            const std::int32_t interpolation = c.status == StatusBadInterpolation ? 3 : 2 | kSmooth;
            // Every case must leave the destination untouched, including the WarningNoIntersection
            // warning.
            EXPECT_EQ(e.fn(src.Roi(), src.Size(), src.Step(), c.srcRoi, dst.Roi(), dst.Step(), {0, 0, 14, 12},
                           c.xShear, c.yShear, 1.0, 1.0, interpolation),
                      c.status)
                << e.name << ": " << c.name;
            EXPECT_TRUE(dst.Untouched()) << e.name << ": " << c.name;
        }
}

TEST(ImageShear, SmoothedEdgeEndingOnTheLastRowStaysInsideTheDestination) {
    // A 27 x 6 source sheared by (0.2, -0.2) and moved down 2 rows into a
    // 28 x 8 destination whose last byte is followed by a page that cannot
    // be touched: the footprint's bottom edge ends on row 7 at column 1,
    // where the edge position rounds to a hair below row 8.
    for (const TShearEntry& e : kEntries) {
        // The step is exactly 28 pixels with no padding, so the 8 rows fill the 28 x 8 destination
        // buffer with nothing after the last byte.
        const std::int32_t step = 28 * e.channels;
        TGuardPage guard(static_cast<std::size_t>(step) * 8);
        // Places the destination so its last byte sits right before the guarded page; a write at
        // row 8 or beyond faults.
        std::uint8_t* dst = guard.Last(static_cast<std::size_t>(step) * 8);
        TGuardedImage src(27, 6, e.channels, 5);
        // Only smoothed modes are run, since the rounding past row 8 concerns the smoothed edge.
        for (const std::int32_t interpolation : {1 | kSmooth, 2 | kSmooth, 4 | kSmooth})
            EXPECT_EQ(e.fn(src.Roi(), src.Size(), src.Step(), {0, 0, 27, 6}, dst, step, {0, 0, 28, 8}, 0.2, -0.2,
                           0.0, 2.0, interpolation),
                      StatusOk)
                << e.name;
    }
}

TEST(ImageShear, GeneralShearsAgreeWithOpenCv) {
    const int W = 150, H = 110;
    // The region starts inside the image and ends at x 142, y 101.
    const ImageRect region{3, 2, 140, 100};
    for (const TShearEntry& e : kEntries) {
        const cv::Mat source = SmoothImage(W, H, e.channels, 40 + e.channels);
        for (const auto& [xShear, yShear] : {std::pair{0.3, -0.15}, std::pair{-0.45, 0.2}})
            for (const int interpolation : {1, 2}) {
                // The shifts and a canvas 140 x 110 larger keep both footprints on the canvas. For
                // example, xShear -0.45 at row 101 moves x by about -45, which the shift of 70
                // absorbs.
                const double xShift = 70, yShift = 40;
                const TOpenCvAgreement r = CompareWithWarpAffine(
                    source, region, image_shear::ShearMatrix(xShear, yShear, xShift, yShift), interpolation,
                    {W + 140, H + 110}, [&](cv::Mat& canvas) {
                        ASSERT_EQ(e.fn(source.data, {W, H}, static_cast<std::int32_t>(source.step), region,
                                       canvas.data, static_cast<std::int32_t>(canvas.step),
                                       {0, 0, canvas.cols, canvas.rows}, xShear, yShear, xShift, yShift,
                                       interpolation),
                                  StatusOk);
                    });
                // The label carries the factors so a failing pair can be told apart.
                ExpectAgreement(r, interpolation,
                                std::string(e.name) + " shear " + std::to_string(xShear) + ", " +
                                    std::to_string(yShear));
            }
    }
}

} // namespace
