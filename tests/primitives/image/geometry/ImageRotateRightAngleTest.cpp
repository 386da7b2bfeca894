// Right-angle rotations: every member of the copy family against a
// brute-force walk of the landing rule, the 8-bit layouts against
// cv::rotate (whole images, offset regions, partial landings, clipped
// regions), the check order, and the cases the path must not get wrong:
// the interpolation ignored, one-pixel regions, far shifts and far regions.
#include "primitives/image/geometry/ImageRotateRightAngle.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/ImageOpenCvSupport.h"
#include "tests/support/GuardPage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using image_geometry::WarpArgs;
using image_rotate::RotateRightAngle;
using image_sampling::Layout;

struct TShifts {
    double x, y;
};

// Where source pixel (x, y) lands after `turns` quarter turns.
void Land(int turns, std::int64_t x, std::int64_t y, TShifts s, std::int64_t& X, std::int64_t& Y) {
    const auto sx = static_cast<std::int64_t>(s.x), sy = static_cast<std::int64_t>(s.y);
    if (turns == 1) {
        X = y + sx;
        Y = sy - x;
    } else if (turns == 2) {
        X = sx - x;
        Y = sy - y;
    } else {
        X = sx - y;
        Y = x + sy;
    }
}

// The shifts that put the top-left corner of the turned region
// (first x0..x1, y0..y1) at (left, top).
TShifts ShiftsPlacing(int turns, int x0, int y0, int x1, int y1, int left, int top) {
    if (turns == 1) return {double(left - y0), double(top + x1)};
    if (turns == 2) return {double(left + x1), double(top + y1)};
    return {double(left + y1), double(top - x0)};
}

// Elements per pixel (or planes) and channels written, per layout.
struct TLayoutShape {
    int elements, written;
    bool planar;
};
TLayoutShape ShapeOf(Layout l) {
    switch (l) {
    case Layout::C1:
        return {1, 1, false};
    case Layout::C3:
        return {3, 3, false};
    case Layout::AC4:
        return {4, 3, false};
    case Layout::P3:
        return {3, 3, true};
    case Layout::C4:
        return {4, 4, false};
    default:
        return {4, 4, true};
    }
}

// Element values over the type's whole range, so a copy of the wrong bytes
// of an element shows.
template <class T> void FillWide(TLayoutImage<T>& image, int elements, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int c = 0; c < elements; ++c) {
                const std::uint32_t r = random();
                if constexpr (std::is_same_v<T, float>)
                    image.At(x, y, c) = static_cast<float>(r % 100000) * 0.37f - 9000.0f;
                else
                    image.At(x, y, c) = static_cast<T>(r);
            }
    image.Snapshot();
}

template <class T> void CheckMember(const image_rotate::RightAngleMember& m, int turns) {
    const TLayoutShape shape = ShapeOf(m.layout);
    // 80 source rows make 76 destination columns of a quarter turn: blocks
    // of 32 or of 64 columns with a remainder, and tiles with a remainder.
    constexpr int kSide = 84; // the destination is kSide x kSide
    TLayoutImage<T> src(23, 80, shape.elements, shape.planar, 3);
    TLayoutImage<T> dst(kSide, kSide, shape.elements, shape.planar, 4);
    FillWide(src, shape.elements, 5);
    FillWide(dst, shape.elements, 6);
    const ImageRect srcRoi{2, 1, 19, 90}; // rows clipped to 1..79
    const int x0 = 2, y0 = 1, x1 = 20, y1 = 79;
    const ImageRect dstRoi{3, 2, 76, 70};
    // The turned region starts left of dstRoi and, turned a quarter, ends
    // right of it; turned a half it runs out below.
    const TShifts shifts = ShiftsPlacing(turns, x0, y0, x1, y1, 1, 5);

    std::vector<const void*> planesBefore;
    if (shape.planar)
        for (int c = 0; c < shape.elements; ++c)
            planesBefore.push_back(static_cast<void* const*>(dst.Dst())[c]);
    const WarpArgs args{src.Src(), {23, 80},   src.Step(), srcRoi,
                        dst.Dst(), dst.Step(), dstRoi,     m.type * 8 + static_cast<int>(m.layout),
                        1};
    ASSERT_EQ(RotateRightAngle(args, turns, shifts.x, shifts.y), StatusOk);

    std::vector<bool> landed(kSide * kSide, false);
    std::string wrong;
    for (int y = y0; y <= y1 && wrong.empty(); ++y)
        for (int x = x0; x <= x1; ++x) {
            std::int64_t X, Y;
            Land(turns, x, y, shifts, X, Y);
            if (X < dstRoi.x || X >= dstRoi.x + dstRoi.width || Y < dstRoi.y ||
                Y >= dstRoi.y + dstRoi.height)
                continue;
            landed[static_cast<std::size_t>(Y * kSide + X)] = true;
            for (int c = 0; c < shape.written; ++c)
                if (std::memcmp(&dst.At(int(X), int(Y), c), &src.At(x, y, c), sizeof(T)) != 0)
                    wrong = "source (" + std::to_string(x) + ", " + std::to_string(y) +
                            ") channel " + std::to_string(c);
        }
    EXPECT_EQ(wrong, "") << "not copied to its landing place";
    for (int Y = 0; Y < kSide && wrong.empty(); ++Y)
        for (int X = 0; X < kSide; ++X)
            for (int c = landed[static_cast<std::size_t>(Y * kSide + X)] ? shape.written : 0;
                 c < shape.elements; ++c)
                if (dst.At(X, Y, c) != dst.Before(X, Y, c))
                    wrong = "(" + std::to_string(X) + ", " + std::to_string(Y) + ") channel " +
                            std::to_string(c);
    EXPECT_EQ(wrong, "") << "written outside the landing box in dstRoi";
    EXPECT_EQ(dst.StrayWrite(shape.written), "");
    for (std::size_t c = 0; c < planesBefore.size(); ++c)
        EXPECT_EQ(static_cast<void* const*>(dst.Dst())[c], planesBefore[c])
            << "plane array changed";
}

class RightAngleMemberTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RightAngleMemberTest, CopiesEveryLandedPixelAndNothingElse) {
    const auto m = image_rotate::DecodeRightAngleMember(GetParam());
    for (const int turns : m.quarter ? std::vector<int>{1, 3} : std::vector<int>{2}) {
        SCOPED_TRACE("quarter turns " + std::to_string(turns));
        if (m.type == 0)
            CheckMember<std::uint8_t>(m, turns);
        else if (m.type == 1)
            CheckMember<float>(m, turns);
        else
            CheckMember<std::uint16_t>(m, turns);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMember, RightAngleMemberTest,
                         ::testing::Range<std::size_t>(0, image_rotate::kRightAngleKernelCount));

// One 8-bit case against cv::rotate: the region's turned copy is expected
// with its top-left corner at (left, top), cut to dstRoi.
struct TOpenCvCase {
    const char* name;
    int turns;
    ImageRect srcRoi;
    ImageSize dstSize;
    ImageRect dstRoi;
    TShifts shifts;
    int left, top;
};

constexpr int kW = 37, kH = 29;

// The region (5, 3)..(24, 16) placed at (7, 9), whole or cut by a small
// dstRoi on all four sides; and the region clipped by the image's corner.
const TOpenCvCase kOpenCvCases[] = {
    {"whole 90", 1, {0, 0, kW, kH}, {kH, kW}, {0, 0, kH, kW}, {0, kW - 1}, 0, 0},
    {"whole 180", 2, {0, 0, kW, kH}, {kW, kH}, {0, 0, kW, kH}, {kW - 1, kH - 1}, 0, 0},
    {"whole 270", 3, {0, 0, kW, kH}, {kH, kW}, {0, 0, kH, kW}, {kH - 1, 0}, 0, 0},
    {"offset 90", 1, {5, 3, 20, 14}, {40, 40}, {4, 6, 30, 30}, {4, 33}, 7, 9},
    {"offset 180", 2, {5, 3, 20, 14}, {40, 40}, {4, 6, 30, 30}, {31, 25}, 7, 9},
    {"offset 270", 3, {5, 3, 20, 14}, {40, 40}, {4, 6, 30, 30}, {23, 4}, 7, 9},
    {"partial 90", 1, {5, 3, 20, 14}, {40, 40}, {10, 12, 8, 9}, {4, 33}, 7, 9},
    {"partial 180", 2, {5, 3, 20, 14}, {40, 40}, {10, 12, 8, 9}, {31, 25}, 7, 9},
    {"partial 270", 3, {5, 3, 20, 14}, {40, 40}, {10, 12, 8, 9}, {23, 4}, 7, 9},
    {"clipped 90", 1, {30, 20, 50, 50}, {20, 20}, {0, 0, 20, 20}, {-18, 38}, 2, 2},
    {"clipped 180", 2, {30, 20, 50, 50}, {20, 20}, {0, 0, 20, 20}, {38, 30}, 2, 2},
    {"clipped 270", 3, {30, 20, 50, 50}, {20, 20}, {0, 0, 20, 20}, {30, -28}, 2, 2},
};

TEST(ImageRotateRightAngleTest, EqualsOpenCvRotate) {
    for (const int channels : {1, 3, 4}) {
        cv::Mat src(kH, kW, CV_8UC(channels));
        cv::randu(src, 0, 256);
        for (const TOpenCvCase& t : kOpenCvCases) {
            SCOPED_TRACE(std::string(t.name) + ", channels " + std::to_string(channels));
            TGuardedImage dst(t.dstSize.width, t.dstSize.height, channels, 17);
            cv::Mat expected = View(dst).clone();
            const cv::Rect region =
                cv::Rect(t.srcRoi.x, t.srcRoi.y, t.srcRoi.width, t.srcRoi.height) &
                cv::Rect(0, 0, kW, kH);
            cv::Mat turned;
            cv::rotate(src(region), turned,
                       t.turns == 1   ? cv::ROTATE_90_COUNTERCLOCKWISE
                       : t.turns == 2 ? cv::ROTATE_180
                                      : cv::ROTATE_90_CLOCKWISE);
            const cv::Rect placed(t.left, t.top, turned.cols, turned.rows);
            const cv::Rect cut =
                placed & cv::Rect(t.dstRoi.x, t.dstRoi.y, t.dstRoi.width, t.dstRoi.height);
            turned(cut - placed.tl()).copyTo(expected(cut));

            const WarpArgs args{src.data,
                                {kW, kH},
                                static_cast<std::int32_t>(src.step),
                                t.srcRoi,
                                dst.Roi(),
                                dst.Step(),
                                t.dstRoi,
                                channels == 1 ? 0 : channels == 3 ? 1 : 4,
                                2};
            ASSERT_EQ(RotateRightAngle(args, t.turns, t.shifts.x, t.shifts.y), StatusOk);
            EXPECT_EQ(Mismatch(dst, expected), "");
            EXPECT_EQ(dst.StrayWrite(channels), "");
        }
    }
}

// Arguments of a planar (8u P3) call, so that the plane checks take part.
struct TCall {
    bool nullSrc = false, nullDst = false;
    int nullSrcPlane = -1, nullDstPlane = -1;
    ImageSize srcSize{8, 6};
    std::int32_t srcStep = 8;
    ImageRect srcRoi{1, 1, 6, 4};
    std::int32_t dstStep = 10;
    ImageRect dstRoi{0, 0, 10, 10};
    TShifts shifts{2, 8};
};

class TPlanarCall {
public:
    TPlanarCall() {
        std::mt19937 random(9);
        for (auto& plane : FSrc)
            for (auto& b : plane)
                b = static_cast<std::uint8_t>(random());
        for (auto& plane : FDst)
            for (auto& b : plane)
                b = static_cast<std::uint8_t>(random());
        FSaved = FDst;
    }
    PrimitiveStatus operator()(const TCall& c, int turns = 1, std::int32_t interpolation = 1) {
        const void* src[3];
        void* dst[3];
        for (int p = 0; p < 3; ++p) {
            src[p] = p == c.nullSrcPlane ? nullptr : FSrc[p].data();
            dst[p] = p == c.nullDstPlane ? nullptr : FDst[p].data();
        }
        const WarpArgs args{c.nullSrc ? nullptr : src,
                            c.srcSize,
                            c.srcStep,
                            c.srcRoi,
                            c.nullDst ? nullptr : dst,
                            c.dstStep,
                            c.dstRoi,
                            3,
                            interpolation};
        return RotateRightAngle(args, turns, c.shifts.x, c.shifts.y);
    }
    bool Untouched() const { return FDst == FSaved; }
    bool UntouchedExcept(int x, int y) const {
        auto expected = FSaved;
        for (int p = 0; p < 3; ++p)
            expected[p][std::size_t(y * 10 + x)] = FDst[p][std::size_t(y * 10 + x)];
        return FDst == expected;
    }
    auto Planes() const { return FDst; }
    void Reset() { FDst = FSaved; }
    std::uint8_t Src(int p, int x, int y) const { return FSrc[p][std::size_t(y * 8 + x)]; }
    std::uint8_t Dst(int p, int x, int y) const { return FDst[p][std::size_t(y * 10 + x)]; }

private:
    std::array<std::array<std::uint8_t, 8 * 6>, 3> FSrc;
    std::array<std::array<std::uint8_t, 10 * 10>, 3> FDst, FSaved;
};

TEST(ImageRotateRightAngleTest, ChecksInOrder) {
    using F = TArgumentFault<TCall>;
    const std::vector<F> faults = {
        {"null source", [](TCall& c) { c.nullSrc = true; }, StatusNullPointer},
        {"null destination", [](TCall& c) { c.nullDst = true; }, StatusNullPointer},
        {"source width 0", [](TCall& c) { c.srcSize.width = 0; }, StatusBadSize},
        {"source height -1", [](TCall& c) { c.srcSize.height = -1; }, StatusBadSize},
        {"srcRoi x -1", [](TCall& c) { c.srcRoi.x = -1; }, StatusBadSize},
        {"srcRoi y -1", [](TCall& c) { c.srcRoi.y = -1; }, StatusBadSize},
        {"srcRoi width 0", [](TCall& c) { c.srcRoi.width = 0; }, StatusBadSize},
        {"srcRoi height 0", [](TCall& c) { c.srcRoi.height = 0; }, StatusBadSize},
        {"dstRoi x -1", [](TCall& c) { c.dstRoi.x = -1; }, StatusBadSize},
        {"dstRoi y -1", [](TCall& c) { c.dstRoi.y = -1; }, StatusBadSize},
        {"dstRoi width 0", [](TCall& c) { c.dstRoi.width = 0; }, StatusBadSize},
        {"dstRoi height 0", [](TCall& c) { c.dstRoi.height = 0; }, StatusBadSize},
        {"source step 0", [](TCall& c) { c.srcStep = 0; }, StatusBadStep},
        {"destination step -10", [](TCall& c) { c.dstStep = -10; }, StatusBadStep},
        {"null source plane 2", [](TCall& c) { c.nullSrcPlane = 2; }, StatusNullPointer},
        {"null destination plane 1", [](TCall& c) { c.nullDstPlane = 1; }, StatusNullPointer},
        {"srcRoi x at the width", [](TCall& c) { c.srcRoi.x = 8; }, WarningNoIntersection},
        {"srcRoi y past the height", [](TCall& c) { c.srcRoi.y = 7; }, WarningNoIntersection},
        {"landing box left of dstRoi", [](TCall& c) { c.shifts.x = -6; }, WarningNoIntersection},
        {"landing box below dstRoi", [](TCall& c) { c.shifts.y = 17; }, WarningNoIntersection},
    };
    TPlanarCall call;
    ExpectCheckOrder(
        "RotateRightAngle", TCall{}, faults,
        [&](const TCall& c) {
            call.Reset();
            const PrimitiveStatus status = call(c);
            if (status > 0) {
                EXPECT_TRUE(call.Untouched()) << "a warning wrote";
            }
            return status;
        },
        [&] { return call.Untouched(); });
}

TEST(ImageRotateRightAngleTest, IgnoresTheInterpolationAndCopiesOnePixel) {
    TPlanarCall call;
    TCall c;
    ASSERT_EQ(call(c, 2, 1), StatusOk);
    const auto nearest = call.Planes();
    for (const std::int32_t interpolation : {0, 3, 8, -1, std::int32_t(0x80000002u)}) {
        call.Reset();
        EXPECT_EQ(call(c, 2, interpolation), StatusOk) << interpolation;
        EXPECT_TRUE(call.Planes() == nearest) << interpolation;
    }
    // A 1x1 region at (3, 2) turned a quarter lands at (2 + 2, 8 - 3).
    call.Reset();
    c.srcRoi = {3, 2, 1, 1};
    ASSERT_EQ(call(c, 1), StatusOk);
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(call.Dst(p, 4, 5), call.Src(p, 3, 2));
    EXPECT_TRUE(call.UntouchedExcept(4, 5));
}

// Turns a whole random w x h image of `pixel`-byte pixels, source and
// destination packed against an inaccessible page, and counts the pixels
// not found at their landing place (-1 when the call fails).
int WrongAfterPackedTurn(int w, int h, int typeLayout, int pixel, int turns) {
    const int dw = turns == 2 ? w : h, dh = turns == 2 ? h : w;
    const std::size_t srcBytes = std::size_t(w * h * pixel),
                      dstBytes = std::size_t(dw * dh * pixel);
    TGuardPage srcPage(srcBytes), dstPage(dstBytes);
    std::uint8_t* src = srcPage.Last(srcBytes);
    std::uint8_t* dst = dstPage.Last(dstBytes);
    std::mt19937 random(23);
    for (std::size_t i = 0; i < srcBytes; ++i)
        src[i] = static_cast<std::uint8_t>(random());
    const TShifts shifts = ShiftsPlacing(turns, 0, 0, w - 1, h - 1, 0, 0);
    const WarpArgs args{
        src, {w, h}, w * pixel, {0, 0, w, h}, dst, dw * pixel, {0, 0, dw, dh}, typeLayout, 1};
    if (RotateRightAngle(args, turns, shifts.x, shifts.y) != StatusOk) return -1;
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::int64_t X, Y;
            Land(turns, x, y, shifts, X, Y);
            wrong += std::memcmp(dst + (Y * dw + X) * pixel, src + (y * w + x) * pixel,
                                 std::size_t(pixel)) != 0;
        }
    return wrong;
}

// Three-channel pixels move as 4, 8 or 16 bytes where the spare bytes stay
// inside the region: images packed against an inaccessible page show that
// no turn reads past the source's last pixel or writes past the
// destination's (the process would fault).
TEST(ImageRotateRightAngleTest, WideMovesStayInsideTheImages) {
    for (const int type : {0, 1, 2})
        for (const int turns : {1, 2, 3}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", quarter turns " +
                         std::to_string(turns));
            const int pixel = 3 * (type == 0 ? 1 : type == 1 ? 4 : 2);
            EXPECT_EQ(WrongAfterPackedTurn(21, 35, type * 8 + 1, pixel, turns), 0);
        }
}

// Quarter turns of whole pixels of 1, 2 and 4 bytes go through vector tiles
// in bands of destination rows: a turned image three bands tall (300 rows
// of 45 columns), whose rows and columns both leave tiles over, lands every
// pixel and stays inside both images.
TEST(ImageRotateRightAngleTest, TilesAndBandsLandEveryPixel) {
    struct TCase {
        const char* name;
        int typeLayout, pixel;
    };
    const TCase cases[] = {
        {"8u C1", 0 * 8 + 0, 1},  {"16u C1", 2 * 8 + 0, 2}, {"8u C4", 0 * 8 + 4, 4},
        {"32f C1", 1 * 8 + 0, 4}, {"8u C3", 0 * 8 + 1, 3},
    };
    for (const TCase& c : cases)
        for (const int turns : {1, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", quarter turns " + std::to_string(turns));
            EXPECT_EQ(WrongAfterPackedTurn(300, 45, c.typeLayout, c.pixel, turns), 0);
        }
}

// Landing boxes are worked out in 64 bits: a far region turned by a far
// negative shift lies far above dstRoi, where 32-bit sums would wrap back
// into it and read memory that is not there.
TEST(ImageRotateRightAngleTest, FarShiftsAndRegionsLandNowhere) {
    TPlanarCall call;
    TCall c;
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    c.srcSize = {big, 4};
    c.srcRoi = {big - 6, 0, 6, 4}; // columns 2^31 - 7 .. 2^31 - 2
    c.shifts = {2, -2147483648.0}; // rows 2 .. 7 when wrapped to 32 bits
    EXPECT_EQ(call(c, 1), WarningNoIntersection);
    EXPECT_TRUE(call.Untouched());

    TCall far;
    const double inf = std::numeric_limits<double>::infinity();
    for (const TShifts s :
         {TShifts{4294967296.0, 8}, TShifts{2, -1e15}, TShifts{inf, 8}, TShifts{2, std::nan("")}}) {
        far.shifts = s;
        for (const int turns : {1, 2, 3})
            EXPECT_EQ(call(far, turns), WarningNoIntersection) << s.x << ", " << s.y;
    }
    EXPECT_TRUE(call.Untouched());
}

} // namespace
