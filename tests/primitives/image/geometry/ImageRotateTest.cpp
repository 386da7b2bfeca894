// The rotate entries: the choice between the right-angle copy and the
// affine warp (angles reduced, whole shifts only, shifts beyond the 32-bit
// range and non-finite arguments), the statuses that differ between the two
// paths, right angles against cv::rotate, a general angle against OpenCV's
// warpAffine and the floating-point environment the entries set.
#include "primitives/image/geometry/ImageRotate.h"
#include "primitives/image/geometry/ImageWarpAffine.h"
#include "tests/primitives/image/WarpTestSupport.h"
#include "tests/support/GuardedImage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// The top bit of the interpolation argument; as an int32 it is negative, and it is OR'd onto a
// mode to ask for smoothed edges.
constexpr std::int32_t kSmooth = static_cast<std::int32_t>(0x80000000u);

using RotateFn = PrimitiveStatus (*)(const std::uint8_t*, ImageSize, std::int32_t, ImageRect, std::uint8_t*,
                                     std::int32_t, ImageRect, double, double, double, std::int32_t);
// Pairs each entry with its channel count, so one test body covers the 1, 3 and 4 channel entries.
struct TRotateEntry {
    const char* name;
    int channels;
    RotateFn fn;
};
const TRotateEntry kEntries[] = {{"ippiRotate_8u_C1R", 1, builtin::ippiRotate_8u_C1R},
                                 {"ippiRotate_8u_C3R", 3, builtin::ippiRotate_8u_C3R},
                                 {"ippiRotate_8u_C4R", 4, builtin::ippiRotate_8u_C4R}};

// Rotates the whole of `src` into the whole of `dst`.
PrimitiveStatus Rotate(const TRotateEntry& e, const cv::Mat& src, cv::Mat& dst, double angle, double xShift,
                       double yShift, std::int32_t interpolation) {
    // The whole source is both the image size and the region, and the whole destination is dstRoi.
    // Steps are the cv::Mat row strides in bytes.
    return e.fn(src.data, {src.cols, src.rows}, static_cast<std::int32_t>(src.step), {0, 0, src.cols, src.rows},
                dst.data, static_cast<std::int32_t>(dst.step), {0, 0, dst.cols, dst.rows}, angle, xShift, yShift,
                interpolation);
}

// Sizes and types must match first, because absdiff needs equal shapes. reshape(1) is needed
// because countNonZero takes a single-channel matrix.
bool Same(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::countNonZero(diff.reshape(1)) == 0;
}

TEST(ImageRotate, RightAnglesWithWholeShiftsEqualCvRotate) {
    const int W = 23, H = 14;
    struct Case {
        double angle, xShift, yShift;
        int code;
        bool turned; // destination H x W
    };
    // The 90 matrix is x' = y + xs, y' = -x + ys. With xs 0 and ys W - 1 = 22, source column x
    // lands on row 22 - x of a W x H destination, which is ROTATE_90_COUNTERCLOCKWISE. At 270, xs
    // H - 1 = 13 and ys 0 put pixel (x, y) at column 13 - y, row x, which is clockwise.
    const Case cases[] = {
        {90, 0, W - 1, cv::ROTATE_90_COUNTERCLOCKWISE, true},  {-270, 0, W - 1, cv::ROTATE_90_COUNTERCLOCKWISE, true},
        {450, 0, W - 1, cv::ROTATE_90_COUNTERCLOCKWISE, true}, {180, W - 1, H - 1, cv::ROTATE_180, false},
        {-180, W - 1, H - 1, cv::ROTATE_180, false},           {270, H - 1, 0, cv::ROTATE_90_CLOCKWISE, true},
        {-90, H - 1, 0, cv::ROTATE_90_CLOCKWISE, true},
    };
    for (const TRotateEntry& e : kEntries) {
        cv::Mat src(H, W, CV_8UC(e.channels));
        cv::randu(src, 0, 256);
        for (const Case& c : cases)
            // The right-angle path ignores the interpolation, even 3.
            for (const std::int32_t interpolation : {1, 4 | kSmooth, 3}) {
                // A turned case swaps rows and columns. The fill of 9 makes any pixel the copy
                // skipped fail Same.
                cv::Mat expected, dst(c.turned ? W : H, c.turned ? H : W, src.type(), cv::Scalar::all(9));
                cv::rotate(src, expected, c.code);
                ASSERT_EQ(Rotate(e, src, dst, c.angle, c.xShift, c.yShift, interpolation), StatusOk)
                    << e.name << " " << c.angle;
                EXPECT_TRUE(Same(dst, expected)) << e.name << " " << c.angle << " interpolation " << interpolation;
            }
    }
}

TEST(ImageRotate, WholeTurnsAndFractionalShiftsRunTheAffineWarp) {
    const int W = 19, H = 11;
    for (const TRotateEntry& e : kEntries) {
        cv::Mat src(H, W, CV_8UC(e.channels));
        cv::randu(src, 0, 256);
        // 360 and -720 reduce to 0: an identity warp copies exactly.
        for (const double angle : {0.0, 360.0, -720.0}) {
            // The fill of 3 makes any pixel the identity warp misses fail Same.
            cv::Mat dst(H, W, src.type(), cv::Scalar::all(3));
            ASSERT_EQ(Rotate(e, src, dst, angle, 0, 0, 2), StatusOk);
            EXPECT_TRUE(Same(dst, src)) << e.name << " " << angle;
        }
        // 90 with a half-pixel shift is the warp with the exact matrix.
        cv::Mat viaRotate(W + 2, H + 2, src.type(), cv::Scalar::all(5)), viaWarp = viaRotate.clone();
        // A shift of 0.5 is not whole, so the entry takes the warp path. Calling the warp directly
        // with the exact 90 matrix {0, 1, 0.5, -1, 0, W - 1} must give the same bytes. Channel
        // counts 1, 3 and 4 map to layouts 0, 1 and 4, with interpolation 2.
        ASSERT_EQ(Rotate(e, src, viaRotate, 90, 0.5, W - 1, 2), StatusOk);
        ASSERT_EQ(image_warp::WarpAffineImpl({src.data, {W, H}, static_cast<std::int32_t>(src.step), {0, 0, W, H},
                                              viaWarp.data, static_cast<std::int32_t>(viaWarp.step),
                                              {0, 0, viaWarp.cols, viaWarp.rows}, e.channels == 1 ? 0 : (e.channels == 3 ? 1 : 4), 2},
                                             {0, 1, 0.5, -1, 0, W - 1.0}),
                  StatusOk);
        EXPECT_TRUE(Same(viaRotate, viaWarp)) << e.name;
    }
}

TEST(ImageRotate, StatusesFollowThePathTaken) {
    struct Case {
        const char* name;
        ImageRect srcRoi;
        double angle, xShift, yShift;
        std::int32_t interpolation;
        PrimitiveStatus status;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The same fault is reported differently on the two paths. The right-angle copy accepts a
    // one-pixel-wide region and interpolation 3, and reports a missed dstRoi as
    // WarningNoIntersection. The warp refuses those with StatusRoiTooSmall, StatusBadInterpolation
    // and WarningQuadOutside.
    const Case cases[] = {
        {"one pixel wide at 90: copied", {4, 0, 1, 10}, 90, 0, 20, 1, StatusOk},
        {"one pixel wide at 30", {4, 0, 1, 10}, 30, 5, 5, 1, StatusRoiTooSmall},
        {"interpolation 3 at 180", {0, 0, 12, 10}, 180, 11, 9, 3, StatusOk},
        {"interpolation 3 at 30", {0, 0, 12, 10}, 30, 5, 5, 3, StatusBadInterpolation},
        {"right angle missing dstRoi", {0, 0, 12, 10}, 180, -40, 9, 1, WarningNoIntersection},
        {"30 degrees missing dstRoi", {0, 0, 12, 10}, 30, -60, 5, 1, WarningQuadOutside},
        // A whole shift beyond the 32-bit range is not taken as whole: the
        // general path refuses the footprint.
        {"whole shift of 2^32 at 90", {0, 0, 12, 10}, 90, 4294967296.0, 0, 1, StatusBadQuadrangle},
        {"NaN shift at 90", {0, 0, 12, 10}, 90, nan, 0, 1, StatusBadQuadrangle},
        {"NaN angle", {0, 0, 12, 10}, nan, 0, 0, 1, StatusBadQuadrangle},
        {"infinite angle", {0, 0, 12, 10}, std::numeric_limits<double>::infinity(), 0, 0, 1, StatusBadQuadrangle},
    };
    for (const TRotateEntry& e : kEntries)
        for (const Case& c : cases) {
            TGuardedImage src(12, 10, e.channels, 1), dst(24, 24, e.channels, 2);
            // dstRoi covers the whole 24 x 24 destination, so only the source region, angle,
            // shifts and interpolation change from case to case.
            EXPECT_EQ(e.fn(src.Roi(), src.Size(), src.Step(), c.srcRoi, dst.Roi(), dst.Step(), {0, 0, 24, 24}, c.angle,
                           c.xShift, c.yShift, c.interpolation),
                      c.status)
                << e.name << ": " << c.name;
            // Checked for every case, including StatusOk, so the copy path as well as the warp
            // must stay inside the destination image.
            EXPECT_EQ(dst.StrayWrite(e.channels), "") << e.name << ": " << c.name;
            // Only non-Ok cases must leave the destination exactly as it was; a StatusOk case may
            // write.
            if (c.status != StatusOk) {
                EXPECT_TRUE(dst.Untouched()) << e.name << ": " << c.name;
            }
        }
}

TEST(ImageRotate, GeneralAngleAgreesWithOpenCv) {
    const int W = 160, H = 120;
    for (const TRotateEntry& e : kEntries) {
        const cv::Mat source = SmoothImage(W, H, e.channels, 60 + e.channels);
        for (const int interpolation : {1, 2}) {
            double xShift = 0, yShift = 0;
            // These shifts keep the image centre fixed at 30 degrees. Adding 20 to each moves the
            // turned image into the middle of a canvas 40 pixels larger each way. The same matrix
            // goes to CompareWithWarpAffine as the reference mapping.
            ASSERT_EQ(builtin::ippiGetRotateShift(W / 2.0, H / 2.0, 30.0, &xShift, &yShift), StatusOk);
            const TOpenCvAgreement r = CompareWithWarpAffine(
                source, {0, 0, W, H}, image_rotate::RotationMatrix(30.0, xShift + 20, yShift + 20), interpolation,
                {W + 40, H + 40}, [&](cv::Mat& canvas) {
                    ASSERT_EQ(e.fn(source.data, {W, H}, static_cast<std::int32_t>(source.step), {0, 0, W, H},
                                   canvas.data, static_cast<std::int32_t>(canvas.step), {0, 0, canvas.cols, canvas.rows},
                                   30.0, xShift + 20, yShift + 20, interpolation),
                              StatusOk);
                });
            ExpectAgreement(r, interpolation, e.name);
        }
    }
}

TEST(ImageRotate, EntriesRoundToNearestWithExceptionsMasked) {
    cv::Mat src(8, 8, CV_8UC1, cv::Scalar::all(1)), dst(8, 8, CV_8UC1);
    // Rounding is set upward before the call. Afterwards the mode must be round-to-nearest and no
    // exception traps may be enabled, so the entry sets that environment itself and leaves it in
    // place.
    std::fesetround(FE_UPWARD);
    const PrimitiveStatus status = Rotate(kEntries[0], src, dst, 30, 1, 1, 2);
    const int mode = std::fegetround();
    // fegetexcept is a glibc extension that returns the floating-point exceptions whose traps are
    // enabled.
    const int trapped = fegetexcept();
    // Resets the rounding mode before the EXPECTs so a failing check does not leave upward
    // rounding for later tests.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(status, StatusOk);
    EXPECT_EQ(mode, FE_TONEAREST);
    EXPECT_EQ(trapped, 0);
}

} // namespace
