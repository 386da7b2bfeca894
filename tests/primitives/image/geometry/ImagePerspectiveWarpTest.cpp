// The perspective warps through their table entries: the check order, the
// worked examples of both warps, the backward warp's degenerate path
// (including matrices whose denominator changes sign inside the
// destination region), the downgrades, planar layouts through the driver,
// work memory refused, both warps against cv::warpPerspective in the
// interior of smooth images, and a bounded random-matrix run over sources
// fenced by guard pages that checks every written pixel against a direct
// evaluation of the matrix and every pixel outside the region for change.
#include "primitives/image/geometry/ImagePerspectiveWarp.h"
#include "primitives/image/geometry/ImagePerspective.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/support/GuardedRows.h"
#include "tests/support/PrimitiveHeapFailure.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using WarpEntry = decltype(PrimitiveDispatchTable::ippiWarpPerspective_8u_C1R);

struct TEntry {
    const char* name;
    WarpEntry entry;
    bool back;
    std::int32_t channels;
};

std::vector<TEntry> Entries() {
    return {{"ippiWarpPerspectiveBack_8u_C1R", Primitives.ippiWarpPerspectiveBack_8u_C1R, true, 1},
            {"ippiWarpPerspectiveBack_8u_C3R", Primitives.ippiWarpPerspectiveBack_8u_C3R, true, 3},
            {"ippiWarpPerspectiveBack_8u_C4R", Primitives.ippiWarpPerspectiveBack_8u_C4R, true, 4},
            {"ippiWarpPerspective_8u_C1R", Primitives.ippiWarpPerspective_8u_C1R, false, 1},
            {"ippiWarpPerspective_8u_C3R", Primitives.ippiWarpPerspective_8u_C3R, false, 3},
            {"ippiWarpPerspective_8u_C4R", Primitives.ippiWarpPerspective_8u_C4R, false, 4}};
}

struct TMatrix {
    double c[3][3];
};

constexpr TMatrix kIdentity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

struct TWarpCall {
    const std::uint8_t* src;
    ImageSize srcSize;
    std::int32_t srcStep;
    ImageRect srcRoi;
    std::uint8_t* dst;
    std::int32_t dstStep;
    ImageRect dstRoi;
    TMatrix m;
    std::int32_t interpolation;
    bool nullCoeffs = false;
    PrimitiveStatus Run(WarpEntry entry) const {
        return entry(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi,
                     nullCoeffs ? nullptr : m.c, interpolation);
    }
};

TWarpCall Call(const TGuardedImage& src, TGuardedImage& dst, TMatrix m,
               std::int32_t interpolation) {
    return {src.Roi(),
            src.Size(),
            src.Step(),
            {0, 0, src.Width(), src.Height()},
            dst.Roi(),
            dst.Step(),
            {0, 0, dst.Width(), dst.Height()},
            m,
            interpolation};
}

// The first pixel outside `roi` that changed, and any byte changed outside
// the image ("" when none).
std::string ChangedOutside(const TGuardedImage& img, ImageRect roi) {
    for (std::int32_t y = 0; y < img.Height(); ++y)
        for (std::int32_t x = 0; x < img.Width(); ++x) {
            const bool inside =
                x >= roi.x && x < roi.x + roi.width && y >= roi.y && y < roi.y + roi.height;
            for (std::int32_t c = 0; c < img.Channels() && !inside; ++c)
                if (const_cast<TGuardedImage&>(img).At(x, y, c) != img.Before(x, y, c))
                    return "pixel " + std::to_string(x) + ", " + std::to_string(y);
        }
    return img.StrayWrite(img.Channels());
}

// The source position of destination pixel (x, y) under a destination-to-
// source matrix, evaluated directly.
struct TPosition {
    double u, v;
};
TPosition Position(const double m[9], double x, double y) {
    const double w = m[6] * x + m[7] * y + m[8];
    return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

// Nearest-neighbour reference: every destination pixel of dstRoi whose
// position lies clearly inside the box holds its source pixel, every one
// clearly outside is unchanged; positions within e of a box edge or 1e-7 of
// a rounding tie are not judged (e = 0 where positions are exact). Returns the number of pixels
// expected drawn.
struct TBoxD {
    double x0, y0, x1, y1;
};
int ExpectNearestReference(const std::string& what, const std::uint8_t* src, std::int32_t srcStep,
                           const TBoxD& box, TGuardedImage& dst, ImageRect dstRoi,
                           const double inverse[9], double e = 1e-7) {
    int drawn = 0;
    for (std::int32_t y = dstRoi.y; y < dstRoi.y + dstRoi.height; ++y)
        for (std::int32_t x = dstRoi.x; x < dstRoi.x + dstRoi.width; ++x) {
            const TPosition p = Position(inverse, x, y);
            const bool in =
                p.u >= box.x0 + e && p.u <= box.x1 - e && p.v >= box.y0 + e && p.v <= box.y1 - e;
            const bool out =
                !(p.u >= box.x0 - e && p.u <= box.x1 + e && p.v >= box.y0 - e && p.v <= box.y1 + e);
            const auto tie = [](double t) {
                const double f = t + 0.5 - std::floor(t + 0.5);
                return f < 1e-7 || f > 1 - 1e-7;
            };
            for (std::int32_t c = 0; c < dst.Channels(); ++c) {
                if (in && !tie(p.u) && !tie(p.v)) {
                    const auto i = static_cast<std::ptrdiff_t>(p.u + 0.5),
                               j = static_cast<std::ptrdiff_t>(p.v + 0.5);
                    const std::uint8_t expected = src[j * srcStep + i * dst.Channels() + c];
                    EXPECT_EQ(dst.At(x, y, c), expected) << what << " at " << x << ", " << y;
                    if (dst.At(x, y, c) != expected) return drawn;
                } else if (out) {
                    EXPECT_EQ(dst.At(x, y, c), dst.Before(x, y, c))
                        << what << " wrote " << x << ", " << y;
                    if (dst.At(x, y, c) != dst.Before(x, y, c)) return drawn;
                }
            }
            drawn += in ? 1 : 0;
        }
    return drawn;
}

std::array<double, 9> Flat(const TMatrix& m) {
    std::array<double, 9> f;
    std::memcpy(f.data(), m.c, sizeof m.c);
    return f;
}

TEST(ImagePerspectiveWarpTest, ChecksComeInTheirOrder) {
    for (const TEntry& e : Entries()) {
        TGuardedImage src(8, 6, e.channels, 1), dst(8, 6, e.channels, 2);
        TWarpCall valid = Call(src, dst, kIdentity, 2);
        using Fault = TArgumentFault<TWarpCall>;
        std::vector<Fault> faults = {
            {"null source", [](TWarpCall& a) { a.src = nullptr; }, StatusNullPointer},
            {"null destination", [](TWarpCall& a) { a.dst = nullptr; }, StatusNullPointer},
            {"null coeffs", [](TWarpCall& a) { a.nullCoeffs = true; }, StatusNullPointer},
            {"zero source width", [](TWarpCall& a) { a.srcSize.width = 0; }, StatusBadSize},
            {"zero source height", [](TWarpCall& a) { a.srcSize.height = 0; }, StatusBadSize},
            {"negative region x", [](TWarpCall& a) { a.srcRoi.x = -1; }, StatusBadSize},
            {"negative region y", [](TWarpCall& a) { a.srcRoi.y = -1; }, StatusBadSize},
            {"zero region width", [](TWarpCall& a) { a.srcRoi.width = 0; }, StatusBadSize},
            {"zero region height", [](TWarpCall& a) { a.srcRoi.height = 0; }, StatusBadSize},
            {"negative destination x", [](TWarpCall& a) { a.dstRoi.x = -1; }, StatusBadSize},
            {"negative destination y", [](TWarpCall& a) { a.dstRoi.y = -1; }, StatusBadSize},
            {"zero destination width", [](TWarpCall& a) { a.dstRoi.width = 0; }, StatusBadSize},
            {"zero destination height", [](TWarpCall& a) { a.dstRoi.height = 0; }, StatusBadSize},
            {"zero source step", [](TWarpCall& a) { a.srcStep = 0; }, StatusBadStep},
            {"negative destination step", [](TWarpCall& a) { a.dstStep = -8; }, StatusBadStep},
            {"interpolation 3", [](TWarpCall& a) { a.interpolation = 3; }, StatusBadInterpolation},
            {"interpolation 8 with bit 31",
             [](TWarpCall& a) { a.interpolation = 8 | std::int32_t(0x80000000u); },
             StatusBadInterpolation},
            {"singular linear part",
             [](TWarpCall& a) {
                 a.m = {{{1, 1, 0}, {1, 1, 0}, {0, 0, 1}}};
             },
             StatusBadQuadrangle},
            {"zero c22", [](TWarpCall& a) { a.m.c[2][2] = 0; }, StatusBadQuadrangle},
            {"region below the image", [](TWarpCall& a) { a.srcRoi.y = 6; }, WarningNoIntersection},
        };
        if (!e.back) {
            faults.push_back({"clipped region 1 column wide",
                              [](TWarpCall& a) {
                                  a.srcRoi.x = 7;
                                  a.srcRoi.width = 5;
                              },
                              StatusRoiTooSmall});
            // The denominator 1 - x / 4 vanishes inside the source region.
            faults.push_back({"folded footprint",
                              [](TWarpCall& a) {
                                  a.m = {{{1, 0, 0}, {0, 1, 0}, {-0.25, 0, 1}}};
                              },
                              StatusBadQuadrangle});
            faults.push_back({"footprint right of the destination",
                              [](TWarpCall& a) { a.m.c[0][2] = 100; }, WarningQuadOutside});
        } else {
            faults.push_back({"footprint left of the destination",
                              [](TWarpCall& a) { a.m.c[0][2] = 30; }, WarningQuadOutside});
        }
        ExpectCheckOrder(
            e.name, valid, faults, [&](const TWarpCall& a) { return a.Run(e.entry); },
            [&] { return dst.Untouched(); });
        // Warnings write nothing either; the smoothing flag is accepted.
        TWarpCall outside = valid;
        outside.srcRoi.x = 8;
        EXPECT_EQ(outside.Run(e.entry), WarningNoIntersection) << e.name;
        EXPECT_TRUE(dst.Untouched()) << e.name;
        TWarpCall smooth = valid;
        smooth.interpolation = 1 | std::int32_t(0x80000000u);
        EXPECT_EQ(smooth.Run(e.entry), StatusOk) << e.name;
        // c00 c11 = 0: the swap passes by the second branch of the test.
        TWarpCall swap = valid;
        swap.m = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
        EXPECT_EQ(swap.Run(e.entry), StatusOk) << e.name;
        // The matrix test comes before the region's origin.
        TWarpCall both = outside;
        both.m.c[2][2] = 0;
        EXPECT_EQ(both.Run(e.entry), StatusBadQuadrangle) << e.name;
    }
}

TEST(ImagePerspectiveWarpTest, BackwardIdentityCopiesTheRegion) {
    for (const TEntry& e : Entries()) {
        if (!e.back) continue;
        for (std::int32_t interpolation : {1, 2, 4}) {
            TGuardedImage src(10, 8, e.channels, 3), dst(10, 8, e.channels, 4);
            TWarpCall call = Call(src, dst, kIdentity, interpolation);
            call.srcRoi = call.dstRoi = {2, 1, 6, 5};
            ASSERT_EQ(call.Run(e.entry), StatusOk) << e.name;
            for (std::int32_t y = 1; y < 6; ++y)
                for (std::int32_t x = 2; x < 8; ++x)
                    for (std::int32_t c = 0; c < e.channels; ++c)
                        ASSERT_EQ(dst.At(x, y, c), src.At(x, y, c))
                            << e.name << " " << interpolation;
            EXPECT_EQ(ChangedOutside(dst, call.dstRoi), "") << e.name;
        }
    }
}

// Source x = destination x + 0.5 on 8 x 6: the footprint of source columns
// 0 to 7 ends at x = 6.5, so column 7 stays.
TEST(ImagePerspectiveWarpTest, BackwardHalfPixelShiftAverages) {
    TGuardedImage src(8, 6, 1, 5), dst(8, 6, 1, 6);
    const TWarpCall call = Call(src, dst, {{{1, 0, 0.5}, {0, 1, 0}, {0, 0, 1}}}, 2);
    ASSERT_EQ(call.Run(Primitives.ippiWarpPerspectiveBack_8u_C1R), StatusOk);
    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(dst.At(x, y, 0),
                      static_cast<int>((src.At(x, y, 0) + src.At(x + 1, y, 0)) / 2.0 + 0.5))
                << x << ", " << y;
        EXPECT_EQ(dst.At(7, y, 0), dst.Before(7, y, 0));
    }
    EXPECT_EQ(ChangedOutside(dst, {0, 0, 7, 6}), "");
}

// Matrices whose footprint is not a proper quadrangle: every destination
// pixel is judged by its own position. The last two have denominators that
// change sign inside the destination region; every destination corner maps
// above the source, yet pixels in between land inside it.
TEST(ImagePerspectiveWarpTest, BackwardDegeneratePathDrawsWhatLandsInside) {
    struct Case {
        const char* name;
        TMatrix m;
        PrimitiveStatus status;
        int drawn; // pixels clearly inside, -1: all 48
    };
    const Case cases[] = {
        {"w = 1 + x / 4, every corner inside",
         {{{1, 0, 0}, {0, 1, 0}, {0.25, 0, 1}}},
         StatusOk,
         -1},
        {"shifted left by 2", {{{1, 0, -2}, {0, 1, 0}, {0.25, 0, 1}}}, StatusOk, 0},
        {"shifted right by 30", {{{1, 0, 30}, {0, 1, 0}, {0.25, 0, 1}}}, WarningQuadOutside, 0},
        {"sign change, corners all above",
         {{{1.302, -2.809, -0.826}, {-1.969, 1.037, -2.503}, {2.727, -2.848, 1.377}}},
         StatusOk,
         11},
        {"sign change through the middle", {{{1, 0, 0}, {0, 1, 0}, {0, -0.4, 1}}}, StatusOk, 0},
    };
    for (const Case& c : cases)
        for (std::int32_t interpolation : {1, 2, 4}) {
            const std::string what =
                std::string(c.name) + ", interpolation " + std::to_string(interpolation);
            TGuardedImage src(8, 6, 1, 7), dst(8, 6, 1, 8);
            const TWarpCall call = Call(src, dst, c.m, interpolation);
            ASSERT_EQ(call.Run(Primitives.ippiWarpPerspectiveBack_8u_C1R), c.status) << what;
            EXPECT_EQ(dst.StrayWrite(1), "") << what;
            if (c.status != StatusOk) {
                EXPECT_TRUE(dst.Untouched()) << what;
                continue;
            }
            if (interpolation != 1) continue;
            const auto flat = Flat(c.m);
            const int drawn =
                ExpectNearestReference(what, src.Roi(), src.Step(), {0, 0, 7, 5}, dst, call.dstRoi,
                                       flat.data(), c.drawn < 0 ? 0.0 : 1e-7);
            if (c.drawn < 0)
                EXPECT_EQ(drawn, 48) << what;
            else if (c.drawn > 0)
                EXPECT_EQ(drawn, c.drawn) << what;
            else
                EXPECT_GT(drawn, 0) << what;
        }
}

TEST(ImagePerspectiveWarpTest, ForwardDoublingDrawsTheFootprint) {
    TGuardedImage src(8, 6, 1, 9), dst(16, 12, 1, 10);
    const TWarpCall call = Call(src, dst, {{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}}, 1);
    ASSERT_EQ(call.Run(Primitives.ippiWarpPerspective_8u_C1R), StatusOk);
    for (std::int32_t y = 0; y <= 10; ++y)
        for (std::int32_t x = 0; x <= 14; ++x)
            EXPECT_EQ(dst.At(x, y, 0),
                      src.At(static_cast<int>(x / 2.0 + 0.5), static_cast<int>(y / 2.0 + 0.5), 0))
                << x << ", " << y;
    EXPECT_EQ(ChangedOutside(dst, {0, 0, 15, 11}), "");
}

// Bit 31 on the forward warp: pixels the kernel drew keep their values;
// pixels along the slanted edges, and only those, become blends of their
// old value (0) and the drawn one (200); nothing outside the region.
TEST(ImagePerspectiveWarpTest, ForwardSmoothingBlendsOnlyAlongTheEdges) {
    const TMatrix tilt{{{0.9, 0.3, 6}, {-0.25, 0.85, 9}, {0.004, -0.003, 1}}};
    TGuardedImage src(24, 20, 1, 17), plain(40, 36, 1, 18), smooth(40, 36, 1, 18);
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 24; ++x)
            src.At(x, y, 0) = 200;
    for (TGuardedImage* d : {&plain, &smooth}) {
        for (std::int32_t y = 0; y < 36; ++y)
            for (std::int32_t x = 0; x < 40; ++x)
                d->At(x, y, 0) = 0;
        d->Snapshot();
    }
    TWarpCall call = Call(src, plain, tilt, 2);
    call.dstRoi = {1, 2, 37, 32};
    ASSERT_EQ(call.Run(Primitives.ippiWarpPerspective_8u_C1R), StatusOk);
    call.dst = smooth.Roi();
    call.interpolation = 2 | std::int32_t(0x80000000u);
    ASSERT_EQ(call.Run(Primitives.ippiWarpPerspective_8u_C1R), StatusOk);
    int blended = 0;
    for (std::int32_t y = 0; y < 36; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            const int p = plain.At(x, y, 0), q = smooth.At(x, y, 0);
            if (p != 0) {
                EXPECT_EQ(q, p) << x << ", " << y;
                continue;
            }
            if (q == 0) continue;
            ++blended;
            EXPECT_LT(q, 200) << x << ", " << y;
            const auto drawn = [&](std::int32_t i, std::int32_t j) {
                return i >= 0 && i < 40 && j >= 0 && j < 36 && plain.At(i, j, 0) != 0;
            };
            // Next to a drawn pixel, or (near a corner, where one blend can take
            // an already blended partner) one pixel further.
            bool near = false;
            for (std::int32_t j = y - 2; j <= y + 2; ++j)
                for (std::int32_t i = x - 2; i <= x + 2; ++i)
                    near = near || drawn(i, j);
            EXPECT_TRUE(near) << x << ", " << y;
        }
    EXPECT_GT(blended, 40);
    EXPECT_EQ(ChangedOutside(smooth, call.dstRoi), "");
}

// A cubic request on a source 3 rows high runs linear; a source 1 column
// wide runs nearest whatever was asked (a column with rows at quarter
// positions, where linear and nearest differ); the backward warp ignores
// bit 31.
TEST(ImagePerspectiveWarpTest, DowngradesFollowTheWholeSourceImage) {
    const TMatrix tilt{{{0.9, 0.1, 0.3}, {0.05, 0.8, 0.2}, {0.01, 0.02, 1}}};
    const TMatrix column{{{1, 0, 0}, {0, 0.5, 0.25}, {0, 0, 1}}};
    struct Case {
        std::int32_t width, height, dstWidth;
        TMatrix m;
        std::int32_t asked, runs;
    };
    const Case cases[] = {{9, 3, 6, tilt, 4, 2},
                          {1, 7, 1, column, 4, 1},
                          {1, 7, 1, column, 2, 1},
                          {9, 7, 6, tilt, 4 | std::int32_t(0x80000000u), 4}};
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                 " asked " + std::to_string(c.asked);
        TGuardedImage src(c.width, c.height, 1, 11), asked(c.dstWidth, 5, 1, 12),
            runs(c.dstWidth, 5, 1, 12);
        ASSERT_EQ(Call(src, asked, c.m, c.asked).Run(Primitives.ippiWarpPerspectiveBack_8u_C1R),
                  StatusOk)
            << what;
        ASSERT_EQ(Call(src, runs, c.m, c.runs).Run(Primitives.ippiWarpPerspectiveBack_8u_C1R),
                  StatusOk)
            << what;
        EXPECT_FALSE(asked.Untouched()) << what;
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < c.dstWidth; ++x)
                EXPECT_EQ(asked.At(x, y, 0), runs.At(x, y, 0)) << what;
    }
}

// Three planes through the driver: each plane warped like a one-channel
// image; the caller's plane pointers are left as they were.
TEST(ImagePerspectiveWarpTest, PlanarLayoutsWarpEveryPlaneAndKeepThePointers) {
    const double tilt[9] = {0.9, 0.1, 0.3, 0.05, 0.8, 0.2, 0.01, 0.02, 1};
    for (const bool back : {true, false}) {
        TLayoutImage<std::uint8_t> src(12, 10, 3, true, 13), dst(11, 9, 3, true, 14);
        void* planes[3];
        std::memcpy(planes, dst.Dst(), sizeof planes);
        const image_geometry::WarpArgs args{src.Src(),     {12, 10},  src.Step(),
                                            {1, 1, 10, 8}, dst.Dst(), dst.Step(),
                                            {0, 1, 11, 8}, 3,         2};
        const auto run = back ? image_perspective::WarpPerspectiveBackImpl
                              : image_perspective::WarpPerspectiveImpl;
        ASSERT_EQ(run(args, tilt), StatusOk) << back;
        EXPECT_EQ(std::memcmp(planes, dst.Dst(), sizeof planes), 0) << back;
        for (int c = 0; c < 3; ++c) {
            const TLayoutImage<std::uint8_t> plane = src.Channel(c);
            TLayoutImage<std::uint8_t> out = dst.Channel(c, true);
            image_geometry::WarpArgs one = args;
            one.src = plane.Src();
            one.dst = out.Dst();
            one.typeLayout = 0;
            ASSERT_EQ(run(one, tilt), StatusOk);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 11; ++x)
                    ASSERT_EQ(dst.At(x, y, c), out.At(x, y, 0)) << back << " plane " << c;
        }
        EXPECT_EQ(dst.StrayWrite(3), "") << back;
    }
}

TEST(ImagePerspectiveWarpTest, RefusedWorkMemoryIsNoMemory) {
    struct Case {
        const char* name;
        WarpEntry entry;
        TMatrix m;
    };
    const Case cases[] = {
        {"backward, spans",
         Primitives.ippiWarpPerspectiveBack_8u_C3R,
         {{{0.9, 0.1, 0.3}, {0.05, 0.8, 0.2}, {0.01, 0.02, 1}}}},
        {"backward, degenerate path",
         Primitives.ippiWarpPerspectiveBack_8u_C3R,
         {{{1, 0, -2}, {0, 1, 0}, {0.25, 0, 1}}}},
        {"forward",
         Primitives.ippiWarpPerspective_8u_C3R,
         {{{1.1, 0.1, 0.3}, {0.05, 1.2, 0.2}, {0.01, 0.02, 1}}}},
    };
    for (const Case& c : cases) {
        TGuardedImage src(8, 6, 3, 15), dst(8, 6, 3, 16);
        std::int32_t requests = 0;
        ExpectNoMemoryOnEveryHeapRequest(
            c.name, [&] { return Call(src, dst, c.m, 2).Run(c.entry); },
            [&] { return dst.Untouched(); }, &requests);
        EXPECT_EQ(requests, 2) << c.name;
    }
}

// The backward warp against cv::warpPerspective with the inverse map and a
// transparent border, on smooth images where every position lies at least
// one pixel inside the source: nearest differs only at rounding ties,
// linear by at most 1. The forward warp likewise against OpenCV's own
// inversion of the matrix.
TEST(ImagePerspectiveWarpTest, BothWarpsAgreeWithOpenCvInTheInterior) {
    const double back[9] = {0.92, 0.11, 14.0, -0.07, 0.88, 9.0, 0.0004, -0.0003, 1.0};
    const auto adjugate = image_perspective::Adjugate(image_perspective::CoeffsFrom(back));
    for (const TEntry& e : Entries())
        for (std::int32_t interpolation : {1, 2}) {
            const cv::Mat src = SmoothImage(200, 150, e.channels, 21);
            cv::Mat ours(140, 180, src.type(), cv::Scalar::all(3));
            cv::Mat peer = ours.clone();
            const double* forward = e.back ? back : adjugate.data();
            cv::Mat m(3, 3, CV_64F);
            std::memcpy(m.data, forward, 9 * sizeof(double));
            double coeffs[3][3];
            std::memcpy(coeffs, forward, sizeof coeffs);
            ASSERT_EQ(e.entry(src.data, {200, 150}, static_cast<std::int32_t>(src.step),
                              {0, 0, 200, 150}, ours.data, static_cast<std::int32_t>(ours.step),
                              {0, 0, 180, 140}, coeffs, interpolation),
                      StatusOk);
            cv::warpPerspective(src, peer, m, ours.size(),
                                (interpolation == 1 ? cv::INTER_NEAREST : cv::INTER_LINEAR) |
                                    (e.back ? cv::WARP_INVERSE_MAP : 0),
                                cv::BORDER_TRANSPARENT);
            int compared = 0, differing = 0, worst = 0;
            for (int y = 0; y < 140; ++y)
                for (int x = 0; x < 180; ++x) {
                    const TPosition p = Position(back, x, y);
                    if (p.u < 1 || p.u > 198 || p.v < 1 || p.v > 148) continue;
                    ++compared;
                    for (int c = 0; c < e.channels; ++c) {
                        const int d = std::abs(ours.ptr<std::uint8_t>(y)[x * e.channels + c] -
                                               peer.ptr<std::uint8_t>(y)[x * e.channels + c]);
                        worst = std::max(worst, d);
                        differing += d != 0;
                    }
                }
            ASSERT_GT(compared, 20000) << e.name;
            if (interpolation == 2)
                EXPECT_LE(worst, 1) << e.name << " linear";
            else
                EXPECT_LE(differing, compared * e.channels / 500) << e.name << " nearest";
        }
}

// Bounded random matrices, dense around the source region and often with a
// denominator that changes sign: both warps on sources whose rows are fenced
// by guard pages (a read outside the image faults), destinations whose
// pixels outside the region must not change, every status a success or a
// warning, and with nearest every pixel judged against the directly
// evaluated matrix, so that no +30 hides pixels that land inside.
TEST(ImagePerspectiveWarpTest, RandomMatricesReadAndWriteOnlyTheirImages) {
    std::mt19937 random(2222);
    std::uniform_real_distribution<double> unit(-1, 1);
    struct Form {
        std::int32_t channels, rowPages;
        WarpEntry back, forward;
    };
    const Form forms[] = {
        {1, 1, Primitives.ippiWarpPerspectiveBack_8u_C1R, Primitives.ippiWarpPerspective_8u_C1R},
        {3, 3, Primitives.ippiWarpPerspectiveBack_8u_C3R, Primitives.ippiWarpPerspective_8u_C3R},
        {4, 1, Primitives.ippiWarpPerspectiveBack_8u_C4R, Primitives.ippiWarpPerspective_8u_C4R},
    };
    int drawnCalls = 0, outsideCalls = 0;
    for (const Form& f : forms) {
        constexpr std::size_t kRows = 9;
        TGuardedRows rows(kRows, static_cast<std::size_t>(f.rowPages));
        const auto width =
            static_cast<std::int32_t>(rows.RowBytes() / static_cast<std::size_t>(f.channels));
        for (std::size_t y = 0; y < kRows; ++y)
            for (std::size_t i = 0; i < rows.RowBytes(); ++i)
                rows.Row(y)[i] = static_cast<std::uint8_t>(random());
        const ImageSize srcSize{width, static_cast<std::int32_t>(kRows)};
        for (int trial = 0; trial < 1500; ++trial) {
            const bool back = trial % 2 == 0;
            const std::int32_t interpolation = 1 << (trial / 2 % 3);
            // Source region near the image's left or right end, possibly
            // running past it.
            const std::int32_t sx = trial % 4 < 2
                                        ? static_cast<std::int32_t>(random() % 6)
                                        : width - 1 - static_cast<std::int32_t>(random() % 8);
            const ImageRect srcRoi{sx, static_cast<std::int32_t>(random() % 4),
                                   2 + static_cast<std::int32_t>(random() % 12),
                                   2 + static_cast<std::int32_t>(random() % 9)};
            TGuardedImage dst(20, 16, f.channels, static_cast<std::uint32_t>(trial));
            const ImageRect dstRoi{static_cast<std::int32_t>(random() % 5),
                                   static_cast<std::int32_t>(random() % 5),
                                   5 + static_cast<std::int32_t>(random() % 11),
                                   4 + static_cast<std::int32_t>(random() % 8)};
            // Destination to source: a random linear part around the region,
            // a perspective row that often vanishes inside the destination.
            double inverse[9] = {1.5 * unit(random),  1.5 * unit(random),  0,
                                 1.5 * unit(random),  1.5 * unit(random),  0,
                                 0.15 * unit(random), 0.15 * unit(random), 1};
            inverse[2] = sx + 4 * unit(random) + 4;
            inverse[5] = srcRoi.y + 3 * unit(random) + 3;
            if (trial % 5 == 0) inverse[8] = unit(random);
            const auto adj = image_perspective::Adjugate(image_perspective::CoeffsFrom(inverse));
            double coeffs[3][3];
            std::memcpy(coeffs, back ? inverse : adj.data(), sizeof coeffs);
            const PrimitiveStatus status =
                (back ? f.back : f.forward)(rows.Row(0), srcSize, rows.Step(), srcRoi, dst.Roi(),
                                            dst.Step(), dstRoi, coeffs, interpolation);
            std::string what = std::string(back ? "backward" : "forward") + " C" +
                               std::to_string(f.channels) + " trial " + std::to_string(trial);
            what += " src " + std::to_string(srcRoi.x) + "," + std::to_string(srcRoi.y) + "," +
                    std::to_string(srcRoi.width) + "," + std::to_string(srcRoi.height) + " dst " +
                    std::to_string(dstRoi.x) + "," + std::to_string(dstRoi.y) + "," +
                    std::to_string(dstRoi.width) + "," + std::to_string(dstRoi.height) + " m";
            for (double v : inverse)
                what += " " + std::to_string(v);
            ASSERT_TRUE(status == StatusOk || status == WarningQuadOutside ||
                        status == StatusBadQuadrangle || status == StatusRoiTooSmall)
                << what << ": " << status;
            ASSERT_EQ(ChangedOutside(dst, dstRoi), "") << what;
            if (status != StatusOk) {
                ASSERT_TRUE(dst.Untouched()) << what;
            }
            if (status == StatusBadQuadrangle || status == StatusRoiTooSmall) continue;
            const auto box = image_geometry::ClipSourceRegion(srcSize, srcRoi);
            if (interpolation != 1) continue;
            const int drawn = ExpectNearestReference(
                what, rows.Row(0), rows.Step(),
                {double(box.x0), double(box.y0), double(box.x1), double(box.y1)}, dst, dstRoi,
                inverse);
            if (::testing::Test::HasFailure()) return;
            (drawn > 0 ? drawnCalls : outsideCalls) += 1;
        }
    }
    EXPECT_GT(drawnCalls, 150);
    EXPECT_GT(outsideCalls, 10);
}

} // namespace
