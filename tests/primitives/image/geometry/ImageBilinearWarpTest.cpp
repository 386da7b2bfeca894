// The bilinear warp entries: the check order of both warps, the clip
// kernel leaving pixels outside the source box alone, the forward warp's
// identity, its near-parallelogram footprints (read fenced in, results
// against the exact inverse), refused work memory, the downgrades, and the
// backward warp against cv::remap on maps computed in double.
#include "primitives/image/geometry/ImageBilinear.h"
#include "primitives/image/geometry/ImageBilinearWarp.h"
#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardPage.h"
#include "tests/support/PrimitiveHeapFailure.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

// Checks the bilinear warp entries for their argument statuses and their pixel results. Each
// check-order test starts from a TWarpArgs of valid defaults (identity coefficients over a 12 x 10
// image). Each Fault breaks one field, and TWarpRig turns the result into a call, filling in steps
// and null pointers. The pixel tests compare guarded destinations against four references: their
// own prior contents, the exact affine inverse computed in double, cv::remap, and the one-channel
// warp run plane by plane. The random and fenced-source tests check that reads stay inside the
// source and writes stay inside dstRoi.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using WarpEntry = decltype(PrimitiveDispatchTable::ippiWarpBilinear_8u_C1R);

// Pairs an entry with its name for failure messages and with the channel count that sizes every
// image built for it.
struct TEntryCase {
    const char* name;
    WarpEntry entry;
    int channels;
};

// The random-maps test picks rows by i / 2 % 3, so each table must keep exactly three rows.
const TEntryCase kBackEntries[] = {
    {"ippiWarpBilinearBack_8u_C1R", builtin::ippiWarpBilinearBack_8u_C1R, 1},
    {"ippiWarpBilinearBack_8u_C3R", builtin::ippiWarpBilinearBack_8u_C3R, 3},
    {"ippiWarpBilinearBack_8u_C4R", builtin::ippiWarpBilinearBack_8u_C4R, 4},
};
const TEntryCase kForwardEntries[] = {
    {"ippiWarpBilinear_8u_C1R", builtin::ippiWarpBilinear_8u_C1R, 1},
    {"ippiWarpBilinear_8u_C3R", builtin::ippiWarpBilinear_8u_C3R, 3},
    {"ippiWarpBilinear_8u_C4R", builtin::ippiWarpBilinear_8u_C4R, 4},
};

// The defaults form a call that succeeds: identity coefficients over a 12 x 10 image and region,
// with interpolation 2. Each Fault changes one field. The three flags stand for the pointers, and
// a step of 0 means the rig's own image step.
struct TWarpArgs {
    bool src = true, dst = true, coeffs = true;
    ImageSize srcSize{12, 10};
    std::int32_t srcStep = 0;
    ImageRect srcRoi{0, 0, 12, 10};
    std::int32_t dstStep = 0;
    ImageRect dstRoi{0, 0, 12, 10};
    // Row 0 gives x and row 1 gives y as c0*u*v + c1*u + c2*v + c3, the form the remap test uses
    // to build its maps. The values {0,1,0,0} and {0,0,1,0} give x = u and y = v.
    double c[2][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}};
    // The tests use modes 1, 2 and 4, with bit 31 as a flag on top. The remap test pairs 1 with
    // INTER_NEAREST and 2 with INTER_LINEAR.
    std::int32_t interpolation = 2;
};

using Fault = TArgumentFault<TWarpArgs>;

// Faults both warps share, in the order the entries must check them: pointers, sizes and regions,
// steps, then interpolation. The last case sets only bit 31, whose low bits 0 name no mode, so the
// flag alone is refused.
std::vector<Fault> HeadFaults() {
    return {
        {"pSrc null", [](TWarpArgs& a) { a.src = false; }, StatusNullPointer},
        {"pDst null", [](TWarpArgs& a) { a.dst = false; }, StatusNullPointer},
        {"coeffs null", [](TWarpArgs& a) { a.coeffs = false; }, StatusNullPointer},
        {"source width 0", [](TWarpArgs& a) { a.srcSize.width = 0; }, StatusBadSize},
        {"source height 0", [](TWarpArgs& a) { a.srcSize.height = 0; }, StatusBadSize},
        {"srcRoi x -1", [](TWarpArgs& a) { a.srcRoi.x = -1; }, StatusBadSize},
        {"srcRoi y -1", [](TWarpArgs& a) { a.srcRoi.y = -1; }, StatusBadSize},
        {"srcRoi width 0", [](TWarpArgs& a) { a.srcRoi.width = 0; }, StatusBadSize},
        {"srcRoi height 0", [](TWarpArgs& a) { a.srcRoi.height = 0; }, StatusBadSize},
        {"dstRoi x -1", [](TWarpArgs& a) { a.dstRoi.x = -1; }, StatusBadSize},
        {"dstRoi y -1", [](TWarpArgs& a) { a.dstRoi.y = -1; }, StatusBadSize},
        {"dstRoi width 0", [](TWarpArgs& a) { a.dstRoi.width = 0; }, StatusBadSize},
        {"dstRoi height 0", [](TWarpArgs& a) { a.dstRoi.height = 0; }, StatusBadSize},
        {"srcStep -5", [](TWarpArgs& a) { a.srcStep = -5; }, StatusBadStep},
        {"dstStep -1", [](TWarpArgs& a) { a.dstStep = -1; }, StatusBadStep},
        {"interpolation 3", [](TWarpArgs& a) { a.interpolation = 3; }, StatusBadInterpolation},
        {"interpolation 0 with bit 31", [](TWarpArgs& a) { a.interpolation = INT32_MIN; },
         StatusBadInterpolation},
    };
}

// Runs `entry` on the arguments over a 12 x 10 source and destination.
struct TWarpRig {
    // One rig per entry and channel count. Its destination's Untouched() is how every fault check
    // tells that nothing was written.
    TGuardedImage src, dst;
    explicit TWarpRig(int channels) : src(12, 10, channels, 7), dst(12, 10, channels, 8) {}
    // Takes the arguments by value, so filling in the default steps never changes the caller's
    // case. Only the step faults (-5 and -1) reach the entry with a step other than the image's
    // real one.
    PrimitiveStatus operator()(WarpEntry entry, TWarpArgs a) {
        if (a.srcStep == 0) a.srcStep = src.Step();
        if (a.dstStep == 0) a.dstStep = dst.Step();
        // A null pointer is passed only where a Fault cleared the matching flag; otherwise the
        // images' region origins are passed.
        return entry(a.src ? src.Roi() : nullptr, a.srcSize, a.srcStep, a.srcRoi, a.dst ? dst.Roi() : nullptr,
                     a.dstStep, a.dstRoi, a.coeffs ? a.c : nullptr, a.interpolation);
    }
};

// The shared head faults, then the warp's own `tail`, in check order, on
// every entry; the warnings of the tail write nothing either.
template <std::size_t N>
void ExpectWarpStatuses(const TEntryCase (&entries)[N], const std::vector<Fault>& tail) {
    // The head faults go first, so each tail fault is reached only once every shared check passes.
    // That is the order ExpectCheckOrder holds each entry to.
    std::vector<Fault> faults = HeadFaults();
    faults.insert(faults.end(), tail.begin(), tail.end());
    for (const TEntryCase& e : entries) {
        TWarpRig rig(e.channels);
        ExpectCheckOrder(e.name, TWarpArgs{}, faults, [&](const TWarpArgs& a) { return rig(e.entry, a); },
                         [&] { return rig.dst.Untouched(); });
        // Each tail case is rerun alone on the same rig, so a write by any one of them shows up as
        // a changed destination.
        for (const Fault& f : tail) {
            TWarpArgs a;
            f.apply(a);
            rig(e.entry, a);
            EXPECT_TRUE(rig.dst.Untouched()) << e.name << ": wrote on " << f.name;
        }
    }
}

// The backward tail comes in this order: the degenerate linear part, the region intersection, then
// the footprint's shape and place. With c1, c2, c5 and c6 all zero, c1*c6 = c2*c5 = 0. With c0 =
// -0.3, the corner (11, 9) maps to x = 11 - 29.7 = -18.7 while (0, 9) stays at x = 0, so the
// quadrangle's edges cross.
TEST(ImageBilinearWarp, BackwardStatusesInCheckOrder) {
    ExpectWarpStatuses(
        kBackEntries,
        {
            {"c1*c6 equal to c2*c5", [](TWarpArgs& a) { a.c[0][1] = a.c[0][2] = a.c[1][1] = a.c[1][2] = 0; },
             StatusBadQuadrangle},
            {"srcRoi x at the image width", [](TWarpArgs& a) { a.srcRoi.x = 12; }, WarningNoIntersection},
            {"bow-tie footprint", [](TWarpArgs& a) { a.c[0][0] = -0.3; }, StatusBadQuadrangle},
            {"footprint right of the source", [](TWarpArgs& a) { a.c[0][3] = 100; }, WarningQuadOutside},
        });
    // Bit 31 is ignored; the identity over the whole image copies it.
    for (const TEntryCase& e : kBackEntries) {
        // The identity sends each destination pixel to an integer source position, so mode 1 with
        // the flag needs no rounding and must reproduce the source exactly.
        TWarpRig rig(e.channels);
        TWarpArgs smooth;
        smooth.interpolation = 1 | INT32_MIN;
        ASSERT_EQ(rig(e.entry, smooth), StatusOk) << e.name;
        EXPECT_EQ(Mismatch(rig.dst, View(rig.src)), "") << e.name;
    }
}

// The forward tail has no determinant case. After the intersection check comes a minimum size:
// srcRoi x 11 clips the 12-wide image to one column, and height 1 leaves a single row, both too
// small. The bow-tie and the shift by 100 then test the footprint against dstRoi.
TEST(ImageBilinearWarp, ForwardStatusesInCheckOrder) {
    ExpectWarpStatuses(
        kForwardEntries,
        {
            {"srcRoi x at the image width", [](TWarpArgs& a) { a.srcRoi.x = 12; }, WarningNoIntersection},
            {"clipped region 1 column wide", [](TWarpArgs& a) { a.srcRoi.x = 11; }, StatusRoiTooSmall},
            {"region 1 row high", [](TWarpArgs& a) { a.srcRoi.height = 1; }, StatusRoiTooSmall},
            {"bow-tie footprint", [](TWarpArgs& a) { a.c[0][0] = -0.3; }, StatusBadQuadrangle},
            {"footprint right of dstRoi", [](TWarpArgs& a) { a.c[0][3] = 100; }, WarningQuadOutside},
        });
}

// With identity coefficients each dstRoi pixel maps onto itself, so only the pixels that lie in
// both dstRoi and the source box may change.
TEST(ImageBilinearWarp, BackwardClipKernelLeavesPixelsOutsideTheSourceBoxAlone) {
    // Identity over dstRoi (1, 1) .. (10, 8) with the source box (2, 2) ..
    // (7, 6): the box's pixels are copied, every other pixel is kept.
    for (const TEntryCase& e : kBackEntries)
        for (std::int32_t interpolation : {1, 2, 4}) {
            TWarpRig rig(e.channels);
            TWarpArgs a;
            a.srcRoi = {2, 2, 6, 5};
            a.dstRoi = {1, 1, 10, 8};
            a.interpolation = interpolation;
            ASSERT_EQ(rig(e.entry, a), StatusOk) << e.name;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x)
                    for (int c = 0; c < e.channels; ++c) {
                        // x 2..7 and y 2..6 are srcRoi {2, 2, 6, 5} taken inclusively. The box
                        // lies wholly inside dstRoi (1..10, 1..8), so here the source box alone
                        // decides.
                        const bool inBox = x >= 2 && x <= 7 && y >= 2 && y <= 6;
                        ASSERT_EQ(rig.dst.At(x, y, c), inBox ? rig.src.At(x, y, c) : rig.dst.Before(x, y, c))
                            << e.name << " interpolation " << interpolation << " pixel " << x << "," << y;
                    }
            EXPECT_EQ(rig.dst.StrayWrite(e.channels), "") << e.name;
        }
}

// The forward identity draws each pixel of the clipped srcRoi at its own place in a destination
// that spans the whole image.
TEST(ImageBilinearWarp, ForwardIdentityDrawsTheClippedRegionInPlace) {
    for (const TEntryCase& e : kForwardEntries)
        for (std::int32_t interpolation : {1, 2, 4}) {
            TWarpRig rig(e.channels);
            TWarpArgs a;
            a.srcRoi = {2, 1, 7, 60}; // clipped to rows 1 .. 9
            a.dstRoi = {0, 0, 12, 10};
            a.interpolation = interpolation;
            ASSERT_EQ(rig(e.entry, a), StatusOk) << e.name;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x)
                    for (int c = 0; c < e.channels; ++c) {
                        // Columns 2..8 come from x 2 with width 7, and rows 1..9 from the 60-row
                        // region clipped at the image's 10 rows.
                        const bool inBox = x >= 2 && x <= 8 && y >= 1;
                        ASSERT_EQ(rig.dst.At(x, y, c), inBox ? rig.src.At(x, y, c) : rig.dst.Before(x, y, c))
                            << e.name << " interpolation " << interpolation << " pixel " << x << "," << y;
                    }
            EXPECT_EQ(rig.dst.StrayWrite(e.channels), "") << e.name;
        }
}

// The linear rule on an 8-bit one-channel image at (x, y), for reference.
double LinearAt(const std::uint8_t* src, int step, int width, int height, double x, double y) {
    // The 1e-7 nudge lets a position just below an integer count as that integer. At the last
    // column or row the base steps back one and the fraction becomes 1, so r0[1] and r1 stay
    // inside. For example, x = 11 on width 12 gives base 10 and fraction 1, reading only columns
    // 10 and 11.
    const auto axis = [](double p, int last, int& base, double& frac) {
        base = static_cast<int>(p + 1e-7);
        if (base >= last) {
            base = last - 1;
            frac = 1.0;
        } else {
            frac = p - base;
        }
    };
    int ix, iy;
    double fx, fy;
    axis(x, width - 1, ix, fx);
    axis(y, height - 1, iy, fy);
    const std::uint8_t* r0 = src + iy * step + ix;
    const std::uint8_t* r1 = r0 + step;
    // Blends along x in both rows, then along y. The result is left unrounded; the caller adds 0.5
    // and truncates.
    const double top = r0[0] + fx * (r0[1] - r0[0]), bottom = r1[0] + fx * (r1[1] - r1[0]);
    return top + fy * (bottom - top);
}

struct TStripCase {
    const char* name;
    // The test asserts that the fenced block's data starts at its beginning, which needs step *
    // height to fill whole pages.
    int width, height, step; // step * height fills whole pages
    // With c0 = c4 = 0 the map is affine, so the test can invert it exactly.
    double c[2][4];          // affine (c0 = c4 = 0)
};

TEST(ImageBilinearWarp, ForwardNearParallelogramsReadOnlyTheSourceAndLandRight) {
    // s1 and k1 are the sine and cosine of one degree; s5 and k5 are those of 0.05 degrees. In the
    // 1024 x 4 case, adding 1024 * s1 to the y offset cancels -s1*x at the strip's far end, so
    // every v stays near or above 20.25.
    const double deg = std::acos(-1.0) / 180, s1 = std::sin(deg), k1 = std::cos(deg);
    const double s5 = std::sin(0.05 * deg), k5 = std::cos(0.05 * deg);
    const TStripCase cases[] = {
        {"640x2 small shear", 640, 2, 2048, {{0, 1, 0.001, 0}, {0, 0.003, 1, 0}}},
        {"1 degree strip 1024x4", 1024, 4, 1024, {{0, k1, s1, 10.5}, {0, -s1, k1, 20.25 + 1024 * s1}}},
        {"0.05 degree strip 320x8", 320, 8, 512, {{0, k5, s5, 3}, {0, -s5, k5, 9}}},
    };
    for (const TStripCase& k : cases) {
        const std::size_t bytes = static_cast<std::size_t>(k.step) * static_cast<std::size_t>(k.height);
        TFencedBlock fence(bytes);
        ASSERT_EQ(fence.Data(), fence.Begin()) << k.name << ": the image must fill whole pages";
        std::uint8_t* src = fence.Data();
        const cv::Mat smooth = SmoothImage(k.width, k.height, 1, 9);
        for (int y = 0; y < k.height; ++y)
            std::memcpy(src + y * k.step, smooth.ptr(y), static_cast<std::size_t>(k.width));
        double bound[2][2];
        ASSERT_EQ(builtin::ippiGetBilinearBound({0, 0, k.width, k.height}, bound, k.c), StatusOk) << k.name;
        // Two pixels beyond the truncated bound's far corner leave room for its last column and
        // row. For the 640 x 2 shear, source (639, 1) lands near (639.001, 2.917), giving a 641 x
        // 4 destination.
        const int dw = static_cast<int>(bound[1][0]) + 2, dh = static_cast<int>(bound[1][1]) + 2;
        // The exact inverse of the affine map.
        const double det = k.c[0][1] * k.c[1][2] - k.c[0][2] * k.c[1][1];
        for (std::int32_t interpolation : {1, 2, 4}) {
            TGuardedImage dst(dw, dh, 1, 3);
            ASSERT_EQ(WarpEntry{builtin::ippiWarpBilinear_8u_C1R}(src, {k.width, k.height}, k.step, {0, 0, k.width, k.height},
                                                       dst.Roi(), dst.Step(), {0, 0, dw, dh}, k.c, interpolation),
                      StatusOk)
                << k.name;
            EXPECT_EQ(dst.StrayWrite(1), "") << k.name;
            int inside = 0, off = 0;
            for (int v = 0; v < dh; ++v)
                for (int u = 0; u < dw; ++u) {
                    const double du = u - k.c[0][3], dv = v - k.c[1][3];
                    const double x = (k.c[1][2] * du - k.c[0][2] * dv) / det;
                    const double y = (-k.c[1][1] * du + k.c[0][1] * dv) / det;
                    const double margin = 1e-6;
                    // Pixels whose source position lies more than 1e-6 outside the image must keep
                    // their prior value, whatever the mode.
                    if (x < -margin || y < -margin || x > k.width - 1 + margin || y > k.height - 1 + margin) {
                        EXPECT_EQ(dst.At(u, v, 0), dst.Before(u, v, 0)) << k.name << " outside " << u << "," << v;
                        continue;
                    }
                    // Cubic is held only to the read fence and the outside rule. Positions within
                    // the margin of the border are skipped, since rounding may put them on either
                    // side.
                    if (interpolation == 4 || x < margin || y < margin || x > k.width - 1 - margin ||
                        y > k.height - 1 - margin)
                        continue;
                    ++inside;
                    // Nearest may flip where a position lies within rounding
                    // of a half pixel; the linear rule may not move by more
                    // than one step of 8-bit rounding.
                    const double want = interpolation == 1
                                            ? src[static_cast<int>(y + 0.5) * k.step + static_cast<int>(x + 0.5)]
                                            : LinearAt(src, k.step, k.width, k.height, x, y) + 0.5;
                    const double got = dst.At(u, v, 0);
                    // Nearest must match exactly, while linear may be one level off. At most one
                    // pixel in a thousand may miss either rule, which means none at all when fewer
                    // than 1000 pixels are checked.
                    if (interpolation == 1 ? got != want : std::fabs(got - std::trunc(want)) > 1) ++off;
                }
            if (interpolation != 4) {
                // More checked pixels than half the width (over 320 for the 640-wide strip) shows
                // the skipping did not hide the footprint.
                EXPECT_GT(inside, k.width / 2) << k.name;
            }
            EXPECT_LE(off, inside / 1000) << k.name << " interpolation " << interpolation;
        }
    }
}

// A slight bend and a half-pixel shift make a real, non-identity forward warp. Refusing any heap
// request must yield the no-memory status with the destination unchanged. The count pins the warp
// to exactly two requests.
TEST(ImageBilinearWarp, ForwardRefusedWorkMemoryIsNoMemoryWithNothingWritten) {
    TWarpRig rig(3);
    TWarpArgs a;
    a.c[0][0] = 0.01;
    a.c[0][3] = 0.5;
    std::int32_t requests = 0;
    ExpectNoMemoryOnEveryHeapRequest(
        "ippiWarpBilinear_8u_C3R", [&] { return rig(builtin::ippiWarpBilinear_8u_C3R, a); },
        [&] { return rig.dst.Untouched(); }, &requests);
    EXPECT_EQ(requests, 2);
}

TEST(ImageBilinearWarp, InterpolationFollowsTheWholeSourceImage) {
    // Cubic on a source 3 rows high runs linear in both warps; a source 1
    // column wide runs nearest backward and is too small forward.
    const double c[2][4] = {{0.002, 0.7, 0.1, 0.3}, {0.001, 0.05, 0.3, 0.2}};
    for (bool back : {true, false}) {
        const WarpEntry entry = back ? WarpEntry{builtin::ippiWarpBilinearBack_8u_C1R}
                                     : WarpEntry{builtin::ippiWarpBilinear_8u_C1R};
        // Three source rows are too few for cubic, so mode 4 must give exactly the mode-2 result
        // in both warps.
        TGuardedImage src(12, 3, 1, 1);
        TGuardedImage cubic(12, 10, 1, 2), linear(12, 10, 1, 2);
        ASSERT_EQ(entry(src.Roi(), src.Size(), src.Step(), {0, 0, 12, 3}, cubic.Roi(), cubic.Step(),
                        {0, 0, 12, 10}, c, 4),
                  StatusOk);
        ASSERT_EQ(entry(src.Roi(), src.Size(), src.Step(), {0, 0, 12, 3}, linear.Roi(), linear.Step(),
                        {0, 0, 12, 10}, c, 2),
                  StatusOk);
        EXPECT_EQ(Mismatch(cubic, View(linear)), "") << back;
        // Rules out both calls having written nothing, which would also compare equal.
        EXPECT_FALSE(cubic.Untouched()) << back;

        TGuardedImage thin(1, 10, 1, 4);
        TGuardedImage a(12, 10, 1, 5), b(12, 10, 1, 5);
        // Backward, x = 0.01 u stays within 0..0.11 and y = 0.9 v within 0..8.1, so every position
        // falls inside the 1 x 10 source.
        const double down[2][4] = {{0, 0.01, 0, 0}, {0, 0, 0.9, 0}};
        const PrimitiveStatus s4 = entry(thin.Roi(), thin.Size(), thin.Step(), {0, 0, 1, 10}, a.Roi(), a.Step(),
                                         {0, 0, 12, 10}, down, 4);
        const PrimitiveStatus s1 = entry(thin.Roi(), thin.Size(), thin.Step(), {0, 0, 1, 10}, b.Roi(), b.Step(),
                                         {0, 0, 12, 10}, down, 1);
        // Backward, a one-column source drops cubic to nearest, so modes 4 and 1 must agree.
        // Forward refuses that source as too small in either mode.
        if (back) {
            ASSERT_EQ(s4, StatusOk);
            ASSERT_EQ(s1, StatusOk);
            EXPECT_EQ(Mismatch(a, View(b)), "");
        } else {
            EXPECT_EQ(s4, StatusRoiTooSmall);
            EXPECT_EQ(s1, StatusRoiTooSmall);
        }
    }
}

TEST(ImageBilinearWarp, BackwardMatchesRemapOnMapsComputedInDouble) {
    // A curved map from the 180 x 140 destination into the 200 x 150
    // source, the destination region's footprint inside the source.
    const double c[2][4] = {{0.0005, 0.9, 0.1, 5}, {-0.0004, 0.05, 0.95, 3}};
    const int dw = 180, dh = 140;
    // cv::remap takes float maps. The positions are computed in double and rounded to float once.
    // The far corner (179, 139) maps to about (192.4, 134.1), inside the 200 x 150 source.
    cv::Mat mapX(dh, dw, CV_32F), mapY(dh, dw, CV_32F);
    for (int v = 0; v < dh; ++v)
        for (int u = 0; u < dw; ++u) {
            mapX.at<float>(v, u) = static_cast<float>(c[0][0] * u * v + c[0][1] * u + c[0][2] * v + c[0][3]);
            mapY.at<float>(v, u) = static_cast<float>(c[1][0] * u * v + c[1][1] * u + c[1][2] * v + c[1][3]);
        }
    for (const TEntryCase& e : kBackEntries)
        for (std::int32_t interpolation : {1, 2}) {
            const cv::Mat src = SmoothImage(200, 150, e.channels, 11);
            TGuardedImage dst(dw, dh, e.channels, 12);
            ASSERT_EQ(e.entry(src.data, {200, 150}, static_cast<std::int32_t>(src.step), {0, 0, 200, 150},
                              dst.Roi(), dst.Step(), {0, 0, dw, dh}, c, interpolation),
                      StatusOk);
            cv::Mat theirs;
            // BORDER_CONSTANT has no effect here, since every position lies inside the source.
            cv::remap(src, theirs, mapX, mapY, interpolation == 1 ? cv::INTER_NEAREST : cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT);
            const TDifference d = Compare(View(dst), theirs, cv::Rect(0, 0, dw, dh));
            if (interpolation == 2) {
                // Linear may differ by one level. For nearest, at most 1/200 of the samples may
                // differ, for example 378 of the 75600 three-channel samples.
                EXPECT_LE(d.worst, 1) << e.name;
            } else {
                // Positions within 1/1024 of a half pixel may round apart.
                EXPECT_LE(d.count, dw * dh * e.channels / 200) << e.name;
            }
        }
}

} // namespace

namespace {

// Random maps, curved, affine and nearly affine, over random regions: no
// source byte outside the image is read (the source is a heap block of its
// exact size, which the asan build watches, with canary-free edges) and no
// destination byte outside dstRoi changes.
TEST(ImageBilinearWarp, RandomMapsStayInsideTheSourceAndTheDestinationRegion) {
    // The fixed seed makes any failure repeatable by its case number.
    std::mt19937 random(2222);
    std::uniform_real_distribution<double> unit(-1, 1);
    // The bends range from exactly affine, through bends so small the map is affine within
    // rounding, to clearly curved.
    const double bends[] = {0, 1e-13, 1e-9, 1e-4, 0.01};
    const std::int32_t interpolations[] = {1, 2, 4, 1 | INT32_MIN, 2 | INT32_MIN};
    int drawn = 0;
    for (int i = 0; i < 2000; ++i) {
        // Odd cases run backward and even cases forward, and i / 2 % 3 cycles the channel counts
        // 1, 3 and 4 across successive pairs.
        const TEntryCase& e = (i % 2 ? kBackEntries : kForwardEntries)[i / 2 % 3];
        const int sw = 1 + static_cast<int>(random() % 40), sh = 1 + static_cast<int>(random() % 30);
        // The step is sw * channels with no padding, so the vector's end is the image's end.
        std::vector<std::uint8_t> src(static_cast<std::size_t>(sw * e.channels * sh));
        for (auto& b : src)
            b = static_cast<std::uint8_t>(random());
        TGuardedImage dst(1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 30), e.channels,
                          static_cast<std::uint32_t>(i));
        // srcRoi may start up to 4 pixels in and reach 45 wide, so it may stick out of the sw x sh
        // image or miss it entirely. This exercises clipping and WarningNoIntersection.
        const ImageRect srcRoi{static_cast<std::int32_t>(random() % 5), static_cast<std::int32_t>(random() % 5),
                               1 + static_cast<std::int32_t>(random() % 45), 1 + static_cast<std::int32_t>(random() % 35)};
        const int dx = static_cast<int>(random() % static_cast<unsigned>(dst.Width()));
        const int dy = static_cast<int>(random() % static_cast<unsigned>(dst.Height()));
        // dstRoi always lies inside the destination: dx is below its width, and the region's width
        // is at most the width minus dx.
        const ImageRect dstRoi{dx, dy, 1 + static_cast<int>(random() % static_cast<unsigned>(dst.Width() - dx)),
                               1 + static_cast<int>(random() % static_cast<unsigned>(dst.Height() - dy))};
        const double bend = bends[i % 5];
        // A rotation of up to 0.6 radians, scaled by 0.3..2.3, keeps the linear part's determinant
        // at scale squared, which is never zero.
        const double angle = 0.6 * unit(random), scale = 0.3 + 2 * std::fabs(unit(random));
        const double c[2][4] = {{bend * unit(random), scale * std::cos(angle), scale * std::sin(angle), 8 * unit(random)},
                                {bend * unit(random), -scale * std::sin(angle), scale * std::cos(angle), 8 * unit(random)}};
        const PrimitiveStatus status =
            e.entry(src.data(), {sw, sh}, sw * e.channels, srcRoi, dst.Roi(), dst.Step(), dstRoi, c,
                    interpolations[random() % 5]);
        // Any other status fails the case. A refused or warned case must also leave the
        // destination untouched.
        ASSERT_TRUE(status == StatusOk || status == WarningQuadOutside || status == WarningNoIntersection ||
                    status == StatusRoiTooSmall || status == StatusBadQuadrangle)
            << e.name << " case " << i << " status " << status;
        if (status != StatusOk) {
            EXPECT_TRUE(dst.Untouched()) << e.name << " case " << i;
            continue;
        }
        ++drawn;
        // Bytes of the destination image outside dstRoi are canaries too.
        for (int y = 0; y < dst.Height(); ++y)
            for (int x = 0; x < dst.Width(); ++x) {
                if (x >= dstRoi.x && y >= dstRoi.y && x < dstRoi.x + dstRoi.width && y < dstRoi.y + dstRoi.height)
                    continue;
                for (int ch = 0; ch < e.channels; ++ch)
                    ASSERT_EQ(dst.At(x, y, ch), dst.Before(x, y, ch))
                        << e.name << " case " << i << " pixel " << x << "," << y;
            }
        EXPECT_EQ(dst.StrayWrite(e.channels), "") << e.name << " case " << i;
    }
    // At least 300 of the 2000 cases must draw, so the in-bounds checks are not passed vacuously.
    EXPECT_GT(drawn, 300);
}

} // namespace

namespace {

// The drivers serve every layout: the 8u P3 and 32f P4 warps give, plane by
// plane, what the one-channel warp of the same element gives, and leave the
// caller's plane pointer arrays as they were.
TEST(ImageBilinearWarp, PlanarLayoutsWarpEachPlaneAsOneChannel) {
    // The same two coefficient rows as in the other tests, laid out flat.
    const double c[8] = {0.003, 0.8, 0.15, 1.2, -0.002, 0.1, 0.9, 0.7};
    const auto check = [&](auto element, std::int32_t typeLayout, int planes, bool back) {
        using T = decltype(element);
        // Clearing the low three bits keeps the element part and selects the one-channel layout: 3
        // becomes 0, and 8 | 5 becomes 8.
        const std::int32_t oneChannel = typeLayout & ~7;
        TLayoutImage<T> src(17, 13, planes, true, 1), dst(15, 12, planes, true, 2);
        // The caller owns this array of plane pointers. After the call, each entry must still
        // point at its own plane.
        std::vector<void*> given(static_cast<std::size_t>(planes));
        for (int p = 0; p < planes; ++p)
            given[static_cast<std::size_t>(p)] = &dst.At(0, 0, p);
        // srcRoi {1, 1, 15, 11} lies inside the 17 x 13 source, and dstRoi {2, 1, 12, 10} inside
        // the 15 x 12 destination.
        const image_geometry::WarpArgs a{src.Src(), {17, 13}, src.Step(), {1, 1, 15, 11}, given.data(),
                                         dst.Step(), {2, 1, 12, 10}, typeLayout, 2};
        const auto run = back ? image_bilinear::WarpBilinearBackImpl : image_bilinear::WarpBilinearImpl;
        ASSERT_EQ(run(a, c), StatusOk) << typeLayout;
        for (int p = 0; p < planes; ++p) {
            EXPECT_EQ(given[static_cast<std::size_t>(p)], &dst.At(0, 0, p)) << "plane pointer " << p << " moved";
            const TLayoutImage<T> plane = src.Channel(p);
            TLayoutImage<T> one = dst.Channel(p, true);
            // b copies every other argument, so only the pointers and the layout differ from the
            // planar call.
            image_geometry::WarpArgs b = a;
            b.src = plane.Src();
            b.dst = one.Dst();
            b.typeLayout = oneChannel;
            ASSERT_EQ(run(b, c), StatusOk);
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 15; ++x)
                    ASSERT_EQ(dst.At(x, y, p), one.At(x, y, 0))
                        << typeLayout << (back ? " backward" : " forward") << " plane " << p << " pixel " << x << "," << y;
        }
        EXPECT_EQ(dst.StrayWrite(planes), "");
    };
    for (bool back : {true, false}) {
        // 8u with layout 3 and three planes, then 32f (element 8) with layout 5 and four planes,
        // each in both directions.
        check(std::uint8_t{}, 3, 3, back);
        check(float{}, 8 | 5, 4, back);
    }
}

} // namespace

namespace {

// Bit 31 makes the forward warp blend the pixels just outside the
// footprint's slanted edges: the footprint's own pixels are those of the
// plain warp, every other changed pixel touches the footprint, and nothing
// outside dstRoi changes. The backward warp ignores the flag.
TEST(ImageBilinearWarp, ForwardSmoothingBlendsOnlyPixelsNextToTheFootprint) {
    // A 30-degree turn with a bilinear bend, cut by dstRoi on its right.
    const double turn = std::acos(-1.0) / 6;
    // A 30-degree turn moved by (14, 2) and bent by c0 and c4. Source corner (19, 0) lands near x
    // = 30.5, past dstRoi's last column 27, so the region cuts the footprint.
    const double c[2][4] = {{0.002, std::cos(turn), -std::sin(turn), 14}, {0.001, std::sin(turn), std::cos(turn), 2}};
    for (const TEntryCase& e : kForwardEntries) {
        TGuardedImage src(20, 16, e.channels, 1);
        TGuardedImage plain(36, 30, e.channels, 2), smooth(36, 30, e.channels, 2);
        const ImageRect dstRoi{1, 1, 27, 28};
        ASSERT_EQ(e.entry(src.Roi(), src.Size(), src.Step(), {0, 0, 20, 16}, plain.Roi(), plain.Step(), dstRoi, c, 2),
                  StatusOk);
        ASSERT_EQ(e.entry(src.Roi(), src.Size(), src.Step(), {0, 0, 20, 16}, smooth.Roi(), smooth.Step(), dstRoi, c,
                          2 | INT32_MIN),
                  StatusOk);
        // A pixel counts as written by the plain warp when any channel differs from its prior
        // value. Neighbours outside the image count as not written.
        const auto written = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= 36 || y >= 30) return false;
            for (int ch = 0; ch < e.channels; ++ch)
                if (plain.At(x, y, ch) != plain.Before(x, y, ch)) return true;
            return false;
        };
        int blended = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 36; ++x) {
                bool changed = false;
                for (int ch = 0; ch < e.channels; ++ch)
                    changed = changed || smooth.At(x, y, ch) != plain.At(x, y, ch);
                if (!changed) continue;
                ++blended;
                // Each blended pixel must lie off the plain footprint, share an edge with it, and
                // lie inside dstRoi.
                EXPECT_FALSE(written(x, y)) << e.name << " footprint pixel " << x << "," << y << " changed";
                EXPECT_TRUE(written(x - 1, y) || written(x + 1, y) || written(x, y - 1) || written(x, y + 1))
                    << e.name << " pixel " << x << "," << y << " away from the footprint";
                EXPECT_TRUE(x >= dstRoi.x && y >= dstRoi.y && x < dstRoi.x + dstRoi.width && y < dstRoi.y + dstRoi.height)
                    << e.name << " pixel " << x << "," << y << " outside dstRoi";
            }
        // More than 20 blended pixels show the flag changed something.
        EXPECT_GT(blended, 20) << e.name;
        EXPECT_EQ(smooth.StrayWrite(e.channels), "") << e.name;
    }
}

} // namespace
