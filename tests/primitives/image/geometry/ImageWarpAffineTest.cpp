// The affine warp engine and its 54 kernels: every member on identity and
// half-pixel shifts (which tell nearest, linear and cubic apart) with
// canaries, the check order, the downgrades and region clipping, the
// singular-matrix thresholds, work-memory failure, and general rotations
// against OpenCV's warpAffine.
#include "primitives/image/geometry/ImageQuadSmoothing.h"
#include "primitives/image/geometry/ImageRotate.h"
#include "primitives/image/geometry/ImageWarpAffine.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/WarpTestSupport.h"
#include "tests/support/GuardedImage.h"
#include "tests/support/PrimitiveHeapFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace image_geometry;
using image_warp::WarpAffineImpl;

namespace {

// The top bit of the interpolation argument; a negative value means smoothing was asked for.
constexpr std::int32_t kSmooth = static_cast<std::int32_t>(0x80000000u);

// Elements (or planes) per pixel and channels written of layouts 0..5.
constexpr int kElements[6] = {1, 3, 4, 3, 4, 4};
// Layout 2 holds four elements per pixel but only three are written, so StrayWrite is given 3 and
// the fourth must keep its earlier value.
constexpr int kWritten[6] = {1, 3, 3, 3, 4, 4};

// The parameter is a member index from 0 to 53, decoded into type, layout and interpolation.
class AffineMember : public testing::TestWithParam<std::size_t> {};

// Source 8 x 5 holding 4x^2 + c in channel c; a shift of half a pixel to the
// right gives, at destination column X (source position X - 0.5): nearest
// 4X^2 + c, linear the mean of the two neighbours 4X^2 - 4X + 2 + c, cubic
// the quadratic itself 4X^2 - 4X + 1 + c.
template <class T> void ExpectMember(const image_warp::AffineMember& m) {
    const int layout = static_cast<int>(m.layout);
    // Layouts 3 and 5 are planar, with three and four planes.
    const bool planar = layout == 3 || layout == 5;
    const int elements = kElements[layout], written = kWritten[layout];
    // The interpolation index becomes the flag 1, 2 or 4 (nearest, linear, cubic).
    const int interpolation = 1 << static_cast<int>(m.interp);
    const int W = 8, H = 5;
    TLayoutImage<T> src(W, H, elements, planar, 21);
    const auto run = [&](TLayoutImage<T>& dst, const AffineCoeffs& coeffs) {
        // typeLayout packs the element type above the layout as type * 8 + layout; for example,
        // 16u (type 2) with layout 4 is 20. Source region and dstRoi both cover the whole 8 x 5
        // image.
        const WarpArgs a{src.Src(), {W, H},      src.Step(),          {0, 0, W, H},
                         dst.Dst(), dst.Step(), {0, 0, W, H}, m.type * 8 + layout, interpolation};
        return WarpAffineImpl(a, coeffs);
    };

    TLayoutImage<T> copy(W, H, elements, planar, 22);
    // The identity must reproduce every written channel exactly, and must not write anywhere else.
    ASSERT_EQ(run(copy, {1, 0, 0, 0, 1, 0}), StatusOk);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < written; ++c)
                ASSERT_EQ(copy.At(x, y, c), src.At(x, y, c)) << x << ", " << y << " channel " << c;
    EXPECT_EQ(copy.StrayWrite(written), "");

    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < elements; ++c) src.At(x, y, c) = static_cast<T>(4 * x * x + c);
    TLayoutImage<T> shifted(W, H, elements, planar, 23);
    // With x' = x + 0.5, column X samples source X - 0.5. At X = 3 that is 2.5: nearest gives 36,
    // linear the mean of 16 and 36, which is 26, and cubic 4 x 2.5² = 25.
    ASSERT_EQ(run(shifted, {1, 0, 0.5, 0, 1, 0}), StatusOk);
    for (int y = 0; y < H; ++y)
        for (int X = 0; X < W; ++X)
            for (int c = 0; c < written; ++c) {
                // Column 0 maps to source -0.5, outside the image, so it must keep its earlier
                // value.
                const double expected = X == 0 ? static_cast<double>(shifted.Before(0, y, c))
                                        : m.interp == image_sampling::Interp::Nearest ? 4 * X * X + c
                                        : m.interp == image_sampling::Interp::Linear  ? 4 * X * X - 4 * X + 2 + c
                                                                                      : 4 * X * X - 4 * X + 1 + c;
                ASSERT_NEAR(static_cast<double>(shifted.At(X, y, c)), expected, 1e-4)
                    << X << ", " << y << " channel " << c;
            }
    EXPECT_EQ(shifted.StrayWrite(written), "");
}

TEST_P(AffineMember, CopiesOnIdentityAndSamplesItsInterpolationOnAHalfPixelShift) {
    // 54 = 3 types x 6 layouts x 3 interpolations, matching the test range.
    ASSERT_EQ(image_warp::AffineKernelTable().size(), 54u);
    const image_warp::AffineMember m = image_warp::DecodeAffineMember(GetParam());
    // Type 0 is 8u, 1 is 32f and 2 is 16u.
    if (m.type == 0) ExpectMember<std::uint8_t>(m);
    if (m.type == 1) ExpectMember<float>(m);
    if (m.type == 2) ExpectMember<std::uint16_t>(m);
}

INSTANTIATE_TEST_SUITE_P(ImageWarpAffine, AffineMember, testing::Range<std::size_t>(0, 54));

// The 8u interleaved members run blocks of a span, the planar ones the
// shared per-pixel samplers: on a general mapping both give the same bytes
// channel by channel.
TEST(ImageWarpAffine, InterleavedAndPlanarMembersAgreeOnAGeneralMapping) {
    const int W = 37, H = 29;
    const AffineCoeffs forward{0.93, 0.41, 3.3, -0.38, 0.95, 17.6};
    for (const int interpolation : {1, 2, 4})
        for (const int layout : {1, 2, 4}) {
            // Interleaved layout 4 pairs with four-plane layout 5. Layouts 1 and 2 pair with
            // three-plane layout 3, and only their written channels are compared.
            const int planarLayout = layout == 4 ? 5 : 3;
            TLayoutImage<std::uint8_t> src(W, H, kElements[layout], false, 31);
            // The planar source is filled from the interleaved one, so both hold the same pixels
            // channel by channel.
            TLayoutImage<std::uint8_t> planes(W, H, kElements[planarLayout], true, 32);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    for (int c = 0; c < kElements[planarLayout]; ++c) planes.At(x, y, c) = src.At(x, y, c);
            TLayoutImage<std::uint8_t> a(50, 50, kElements[layout], false, 33);
            TLayoutImage<std::uint8_t> b(50, 50, kElements[planarLayout], true, 33);
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 50; ++x)
                    for (int c = 0; c < kElements[planarLayout]; ++c) b.At(x, y, c) = a.At(x, y, c);
            // The region {1, 2, 35, 26} lies inside the 37 x 29 source; both calls use the same
            // region, destination and matrix.
            ASSERT_EQ(WarpAffineImpl({src.Src(), {W, H}, src.Step(), {1, 2, 35, 26}, a.Dst(), a.Step(), {0, 0, 50, 50},
                                      layout, interpolation},
                                     forward),
                      StatusOk);
            ASSERT_EQ(WarpAffineImpl({planes.Src(), {W, H}, planes.Step(), {1, 2, 35, 26}, b.Dst(), b.Step(),
                                      {0, 0, 50, 50}, planarLayout, interpolation},
                                     forward),
                      StatusOk);
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 50; ++x)
                    for (int c = 0; c < kWritten[layout]; ++c)
                        ASSERT_EQ(a.At(x, y, c), b.At(x, y, c))
                            << "layout " << layout << " interpolation " << interpolation << " at " << x << ", " << y;
        }
}

// One warp call on guarded 8-bit images: a 12 x 10 three-channel source and
// a 14 x 12 destination.
struct TWarpCall {
    WarpArgs a;
    AffineCoeffs coeffs;
};

TEST(ImageWarpAffine, ChecksInOrderAndFailuresWriteNothing) {
    TGuardedImage src(12, 10, 3, 1), dst(14, 12, 3, 2);
    // Null plane pointers: a planar call pointed at this array must fail with StatusNullPointer
    // before reading any plane.
    static std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    // A 0.5 radian rotation of the 8 x 6 region with interpolation 2 into the whole destination;
    // each fault below changes one field of this valid call.
    const TWarpCall valid{{src.Roi(), src.Size(), src.Step(), {1, 1, 8, 6}, dst.Roi(), dst.Step(), {0, 0, 14, 12}, 1, 2},
                          {std::cos(0.5), std::sin(0.5), 2.0, -std::sin(0.5), std::cos(0.5), 5.0}};
    using F = TArgumentFault<TWarpCall>;
    // Faults are listed in the order the checks are expected to run. Setting srcRoi.y to 9 clips
    // six rows to one. c2 = 3e9 exceeds 2^30. The footprint reaches only about x 11.9 (7.0 + 2.9 +
    // 2), so a dstRoi at x 13 misses it.
    const std::vector<F> faults = {
        {"null source", [](TWarpCall& c) { c.a.src = nullptr; }, StatusNullPointer},
        {"null destination", [](TWarpCall& c) { c.a.dst = nullptr; }, StatusNullPointer},
        {"source width 0", [](TWarpCall& c) { c.a.srcSize.width = 0; }, StatusBadSize},
        {"region x negative", [](TWarpCall& c) { c.a.srcRoi.x = -1; }, StatusBadSize},
        {"dstRoi height 0", [](TWarpCall& c) { c.a.dstRoi.height = 0; }, StatusBadSize},
        {"source step 0", [](TWarpCall& c) { c.a.srcStep = 0; }, StatusBadStep},
        {"destination step negative", [](TWarpCall& c) { c.a.dstStep = -4; }, StatusBadStep},
        {"interpolation 3", [](TWarpCall& c) { c.a.interpolation = 3 | kSmooth; }, StatusBadInterpolation},
        {"planar with a null plane", [](TWarpCall& c) { c.a.typeLayout = 3, c.a.src = planes; }, StatusNullPointer},
        {"singular matrix", [](TWarpCall& c) { c.coeffs = {0, 0, 5, 0, 0, 5}; }, StatusBadQuadrangle},
        {"region origin outside the image", [](TWarpCall& c) { c.a.srcRoi.x = 12; }, WarningNoIntersection},
        {"clipped region one row high", [](TWarpCall& c) { c.a.srcRoi.y = 9; }, StatusRoiTooSmall},
        {"footprint beyond 2^30", [](TWarpCall& c) { c.coeffs[2] = 3e9; }, StatusBadQuadrangle},
        {"dstRoi misses the footprint", [](TWarpCall& c) { c.a.dstRoi.x = 13, c.a.dstRoi.width = 1; },
         WarningQuadOutside},
    };
    const auto call = [](const TWarpCall& c) { return WarpAffineImpl(c.a, c.coeffs); };
    ExpectCheckOrder("WarpAffineImpl", valid, faults, call, [&] { return dst.Untouched(); });
    // The warnings write nothing either, with or without the smoothing flag.
    for (const F& f : faults) {
        // Only positive statuses, the warnings, are rerun, each with and without kSmooth; both
        // must write nothing.
        if (f.status <= 0) continue;
        for (const std::int32_t flag : {0, kSmooth}) {
            TWarpCall c = valid;
            f.apply(c);
            c.a.interpolation |= flag;
            EXPECT_EQ(call(c), f.status) << f.name;
            EXPECT_TRUE(dst.Untouched()) << f.name;
        }
    }
    TWarpCall ok = valid;
    // The unchanged valid call with smoothed linear must succeed, so the faults above are what
    // cause the refusals.
    ok.a.interpolation = 2 | kSmooth;
    EXPECT_EQ(call(ok), StatusOk);
}

TEST(ImageWarpAffine, NearSingularMatricesAreRefusedOnTheirRelativeDeterminant) {
    TGuardedImage src(8, 8, 1, 1), dst(8, 8, 1, 2);
    struct Case {
        AffineCoeffs coeffs;
        PrimitiveStatus status;
    };
    // Case 2 has determinant 1 - 0.5 x (2 - 1e-13) = 5e-14. In case 3, 1e-210 squared underflows
    // to zero but c1 x c3 = 1 keeps it invertible. Case 4 has -1e-14. Case 5 has 5e-10, which
    // passes.
    const Case cases[] = {
        {{1, 0.5, 0, 2, 1, 0}, StatusBadQuadrangle},          // shear factors whose product is 1
        {{1, 0.5, 0, 2 - 1e-13, 1, 0}, StatusBadQuadrangle},  // relative determinant 5e-14
        {{1e-210, 1, 0, 1, 1e-210, 0}, StatusOk},              // c0*c4 counts as zero, c1*c3 = 1
        {{0, 1e-7, 0, 1e-7, 0, 0}, StatusBadQuadrangle},      // c1*c3 = 1e-14
        {{1, 0.5, 0, 2 - 1e-9, 1, 0}, StatusOk},              // thin but invertible
    };
    for (const Case& c : cases) {
        const WarpArgs a{src.Roi(), src.Size(), src.Step(), {0, 0, 8, 8}, dst.Roi(), dst.Step(), {0, 0, 8, 8}, 0, 1};
        const PrimitiveStatus status = WarpAffineImpl(a, c.coeffs);
        // For invertible cases only the absence of StatusBadQuadrangle is required; other checks
        // may still report something.
        if (c.status == StatusOk)
            EXPECT_NE(status, StatusBadQuadrangle) << c.coeffs[3];
        else
            EXPECT_EQ(status, c.status) << c.coeffs[3];
    }
}

TEST(ImageWarpAffine, RegionIsClippedToTheImageAndSmallSourcesDowngradeOrFail) {
    // A region larger than the image copies the image and nothing more.
    TGuardedImage src(9, 6, 1, 3), dst(12, 9, 1, 4);
    // The 100 x 100 region is clipped to the 9 x 6 image. The identity then writes columns 0..8
    // and rows 0..5 and nothing beyond.
    ASSERT_EQ(WarpAffineImpl({src.Roi(), src.Size(), src.Step(), {0, 0, 100, 100}, dst.Roi(), dst.Step(),
                              {0, 0, 12, 9}, 0, 4},
                             {1, 0, 0, 0, 1, 0}),
              StatusOk);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(dst.At(x, y, 0), x < 9 && y < 6 ? src.At(x, y, 0) : dst.Before(x, y, 0)) << x << ", " << y;

    // A source one pixel wide or high cannot be warped (no nearest
    // downgrade here); two pixels is the smallest region.
    const AffineCoeffs shift{1, 0, 0.25, 0, 1, 0.25};
    // The size argument shrinks the image to one column or one row, and the region is clipped to
    // it. Even with nearest (1) the result is StatusRoiTooSmall.
    for (const ImageSize size : {ImageSize{1, 6}, ImageSize{9, 1}}) {
        // Takes a new before-image, since the identity call above changed dst.
        dst.Snapshot();
        EXPECT_EQ(WarpAffineImpl({src.Roi(), size, src.Step(), {0, 0, 9, 6}, dst.Roi(), dst.Step(), {0, 0, 12, 9},
                                  0, 1},
                                 shift),
                  StatusRoiTooSmall);
        EXPECT_TRUE(dst.Untouched());
    }
    // A 2 x 2 region in the bottom-right corner (x 7..8, y 4..5) is the smallest accepted.
    EXPECT_EQ(WarpAffineImpl({src.Roi(), src.Size(), src.Step(), {7, 4, 2, 2}, dst.Roi(), dst.Step(),
                              {0, 0, 12, 9}, 0, 1},
                             shift),
              StatusOk);

    // Cubic on a source 3 pixels wide runs linear.
    TGuardedImage cubic(12, 9, 1, 5), linear(12, 9, 1, 5);
    const AffineCoeffs turn{0.9, 0.2, 1.3, -0.2, 0.9, 1.7};
    // Cubic (4) on a 3-wide source must match linear (2) byte for byte. Both destinations start
    // from the same seed.
    ASSERT_EQ(WarpAffineImpl({src.Roi(), {3, 6}, src.Step(), {0, 0, 3, 6}, cubic.Roi(), cubic.Step(), {0, 0, 12, 9},
                              0, 4},
                             turn),
              StatusOk);
    ASSERT_EQ(WarpAffineImpl({src.Roi(), {3, 6}, src.Step(), {0, 0, 3, 6}, linear.Roi(), linear.Step(),
                              {0, 0, 12, 9}, 0, 2},
                             turn),
              StatusOk);
    // Guards against an equality that holds only because neither destination was written.
    EXPECT_FALSE(cubic.Untouched());
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(cubic.At(x, y, 0), linear.At(x, y, 0)) << x << ", " << y;
}

TEST(ImageWarpAffine, RefusedSpanTableIsNoMemoryNotAWarning) {
    TGuardedImage src(16, 12, 3, 6), dst(20, 20, 3, 7);
    std::int32_t requests = 0;
    // Every heap request is failed in turn. Each must yield the no-memory status, not a warning,
    // and leave the destination untouched.
    ExpectNoMemoryOnEveryHeapRequest(
        "WarpAffineImpl",
        [&] {
            return WarpAffineImpl({src.Roi(), src.Size(), src.Step(), {0, 0, 16, 12}, dst.Roi(), dst.Step(),
                                   {0, 0, 20, 20}, 1, 2 | kSmooth},
                                  {0.8, 0.3, 3, -0.3, 0.8, 6});
        },
        [&] { return dst.Untouched(); }, &requests);
    // At least one heap request must happen, or the failure loop would test nothing.
    EXPECT_GE(requests, 1);
}

TEST(ImageWarpAffine, WritesOnlyTheFootprintInsideDstRoiWithAndWithoutSmoothing) {
    const ImageRect dstRoi{6, 4, 40, 33};
    const image_geometry::AffineCoeffs turn = image_rotate::RotationMatrix(30.0, 20.0, 0.0);
    Quadrangle footprint;
    // The footprint of the same region under the same matrix, used to check where writes may land.
    ASSERT_EQ(AffineQuad({2, 3, 36, 28}, footprint, turn), StatusOk);
    for (const int channels : {1, 3, 4}) {
        const std::int32_t layout = channels == 1 ? 0 : (channels == 3 ? 1 : 4);
        for (const std::int32_t interpolation : {1, 2, 4, 1 | kSmooth, 2 | kSmooth, 4 | kSmooth}) {
            TGuardedImage src(40, 32, channels, 8), dst(50, 40, channels, 9);
            ASSERT_EQ(WarpAffineImpl({src.Roi(), src.Size(), src.Step(), {2, 3, 36, 28}, dst.Roi(), dst.Step(),
                                      dstRoi, layout, interpolation},
                                     turn),
                      StatusOk);
            EXPECT_EQ(dst.StrayWrite(channels), "");
            // kSmooth sets the sign bit, so a negative interpolation means smoothing.
            const bool smooth = interpolation < 0;
            int written = 0;
            for (int y = 0; y < dst.Height(); ++y)
                for (int x = 0; x < dst.Width(); ++x) {
                    bool changed = false;
                    // A pixel counts as written if any channel changed; a write of the same value
                    // goes unseen.
                    for (int c = 0; c < channels; ++c) changed = changed || dst.At(x, y, c) != dst.Before(x, y, c);
                    if (!changed) continue;
                    ++written;
                    const bool inRoi = x >= dstRoi.x && x < dstRoi.x + dstRoi.width && y >= dstRoi.y &&
                                       y < dstRoi.y + dstRoi.height;
                    EXPECT_TRUE(inRoi) << x << ", " << y;
                    // Smoothing reaches the pixels next to the footprint.
                    EXPECT_TRUE(InsideQuad(footprint, x, y, smooth ? 1.0 : 1e-9)) << x << ", " << y;
                }
            // The 36 x 28 region covers about a thousand pixels, so more than 250 changed pixels
            // rules out a warp that writes almost nothing.
            EXPECT_GT(written, 250) << channels << " channels, interpolation " << interpolation;
        }
    }
}

// Rotations of a smooth image against warpAffine with the same inverse
// mapping; compared on the pixels whose source position lies at least one
// pixel inside the clipped region.
TEST(ImageWarpAffine, GeneralRotationsAgreeWithOpenCv) {
    const int W = 160, H = 120;
    // The region is kept inside the 160 x 120 image on all sides.
    const ImageRect region{5, 4, 140, 110};
    for (const int channels : {1, 3, 4}) {
        const cv::Mat source = SmoothImage(W, H, channels, 17 + channels);
        const std::int32_t layout = channels == 1 ? 0 : (channels == 3 ? 1 : 4);
        for (const double angle : {30.0, 7.0, 123.0, 251.5}) {
            // Turned about the image centre, moved to the middle of the canvas.
            double xShift = 0, yShift = 0;
            // Centre-preserving shifts for each angle; adding 20 centres the result on a canvas 40
            // pixels larger each way.
            ASSERT_EQ(builtin::ippiGetRotateShift(W / 2.0, H / 2.0, angle, &xShift, &yShift), StatusOk);
            // The same forward matrix goes to both WarpAffineImpl and the OpenCV comparison, so
            // the two use the same mapping.
            const AffineCoeffs forward = image_rotate::RotationMatrix(angle, xShift + 20.0, yShift + 20.0);
            for (const int interpolation : {1, 2}) {
                const TOpenCvAgreement r = CompareWithWarpAffine(
                    source, region, forward, interpolation, {W + 40, H + 40}, [&](cv::Mat& canvas) {
                        ASSERT_EQ(WarpAffineImpl({source.data, {W, H}, static_cast<std::int32_t>(source.step), region,
                                                  canvas.data, static_cast<std::int32_t>(canvas.step),
                                                  {0, 0, canvas.cols, canvas.rows}, layout, interpolation},
                                                 forward),
                                  StatusOk);
                    });
                // The label names the angle and channel count of a failing comparison.
                ExpectAgreement(r, interpolation,
                                std::to_string(angle) + " degrees, " + std::to_string(channels) + " channels");
            }
        }
    }
}

} // namespace
