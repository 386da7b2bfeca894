// Remap: every member of the kernel family against the one-channel member
// of its element and interpolation (identity maps and random positions),
// the inclusive box test, the downgrades, the check order, and the entries
// against cv::remap in the interior of smooth images, with the three ways
// in which the two differ as named tests.
#include "primitives/image/resize/ImageRemap.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using namespace image_sampling;
using image_remap::DecodeRemapMember;
using image_remap::RemapKernelTable;

// Two row-major float maps, x and y, of width by height positions; Set takes row i and column j.
struct TMaps {
    int width, height;
    std::vector<float> x, y;
    // y is sized from x.size(), which works only because x is declared, and so constructed, before
    // y.
    TMaps(int w, int h) : width(w), height(h), x(static_cast<std::size_t>(w * h)), y(x.size()) {}
    // The byte step of one map row: four bytes per float.
    std::int32_t Step() const { return width * 4; }
    void Set(int i, int j, float px, float py) {
        x[static_cast<std::size_t>(i * width + j)] = px;
        y[static_cast<std::size_t>(i * width + j)] = py;
    }
};

// C1 has one element, C3 and P3 have three, and every other layout (C4, AC4, P4) has four.
int ElementsPerPixel(Layout l) {
    return l == Layout::C1 ? 1 : l == Layout::C3 || l == Layout::P3 ? 3 : 4;
}

template <class T>
void RunMember(std::size_t member, const TLayoutImage<T>& src, TLayoutImage<T>& dst,
               const TMaps& maps) {
    // Calls the table member directly, bypassing the entry's checks. The box bounds passed are the
    // source's last column and row (inclusive indices), so the whole source is sampleable.
    RemapKernelTable()[member](src.Src(), src.Step(), dst.Dst(), dst.Step(), maps.x.data(),
                               maps.Step(), maps.y.data(), maps.Step(), maps.width, maps.height, 0,
                               0, src.Width() - 1, src.Height() - 1, src.Width() - 1,
                               src.Height() - 1);
}

// Member i on every channel equals the one-channel member of its element
// and interpolation on that channel alone; channels it does not own keep
// their values.
template <class T> void ExpectMemberMatchesOneChannel(std::size_t member, const TMaps& maps) {
    const auto m = DecodeRemapMember(member);
    const bool planar = m.layout == Layout::P3 || m.layout == Layout::P4;
    const int elements = ElementsPerPixel(m.layout);
    // AC4 writes only its first three elements; the fourth must keep its value, which
    // StrayWrite(written) verifies.
    const int written = m.layout == Layout::AC4 ? 3 : elements;
    // Seeds derived from the member give each member different source data, and the +100 gives the
    // destination starting contents different from the source's.
    TLayoutImage<T> src(9, 7, elements, planar, static_cast<std::uint32_t>(member));
    TLayoutImage<T> dst(maps.width, maps.height, elements, planar,
                        static_cast<std::uint32_t>(member + 100));
    RunMember(member, src, dst, maps);
    // The one-channel member of the same element type and interpolation: index 0 plus the
    // interpolation for 8u, 12 plus it for float. For example, a float member with interpolation 2
    // compares against member 14.
    const std::size_t oneChannel = (m.isFloat ? 4 * 3 : 0) + static_cast<std::size_t>(m.interp);
    for (int c = 0; c < written; ++c) {
        const TLayoutImage<T> plane = src.Channel(c);
        TLayoutImage<T> out = dst.Channel(c, true);
        RunMember(oneChannel, plane, out, maps);
        for (int y = 0; y < maps.height; ++y)
            for (int x = 0; x < maps.width; ++x)
                ASSERT_EQ(dst.At(x, y, c), out.At(x, y, 0))
                    << "member " << member << " channel " << c;
    }
    EXPECT_EQ(dst.StrayWrite(written), "") << "member " << member;
}

class RemapMemberTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RemapMemberTest, CopiesOnIdentityMaps) {
    // Each position holds its own integer coordinates, so every interpolation must return the
    // source pixel unchanged: exactly for 8u, within 1e-4 for float.
    TMaps identity(9, 7);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 9; ++j)
            identity.Set(i, j, static_cast<float>(j), static_cast<float>(i));
    {
        const std::size_t member = GetParam();
        const auto m = DecodeRemapMember(member);
        const bool planar = m.layout == Layout::P3 || m.layout == Layout::P4;
        const int elements = ElementsPerPixel(m.layout);
        const int written = m.layout == Layout::AC4 ? 3 : elements;
        const auto check = [&](auto zero) {
            using T = decltype(zero);
            TLayoutImage<T> src(9, 7, elements, planar, 5), dst(9, 7, elements, planar, 6);
            RunMember(member, src, dst, identity);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x)
                    for (int c = 0; c < written; ++c)
                        ASSERT_NEAR(dst.At(x, y, c), src.At(x, y, c),
                                    (std::is_same_v<T, float> ? 1e-4 : 0))
                            << "member " << member << " at " << x << ", " << y;
            EXPECT_EQ(dst.StrayWrite(written), "") << "member " << member;
        };
        // The argument only carries the element type into the generic lambda; its value is unused.
        m.isFloat ? check(0.0f) : check(std::uint8_t{0});
    }
}

// One test instance per table member, indices 0 up to kRemapKernelCount - 1.
INSTANTIATE_TEST_SUITE_P(EveryMember, RemapMemberTest,
                         ::testing::Range<std::size_t>(0, image_remap::kRemapKernelCount));

TEST(ImageRemapTest, EveryMemberSamplesEachChannelAlike) {
    // The fixed seed makes the positions reproducible. Their ranges exceed the 9x7 source's box
    // (0..8, 0..6) by 0.6 on each side, so some positions are refused, and the multi-channel and
    // one-channel runs must refuse them alike.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> px(-0.6f, 8.6f), py(-0.6f, 6.6f);
    TMaps maps(6, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 6; ++j)
            maps.Set(i, j, px(random), py(random));
    maps.Set(0, 0, 8.0f, 6.0f); // the image's last column and row
    for (std::size_t member = 0; member < image_remap::kRemapKernelCount; ++member)
        DecodeRemapMember(member).isFloat
            ? ExpectMemberMatchesOneChannel<float>(member, maps)
            : ExpectMemberMatchesOneChannel<std::uint8_t>(member, maps);
}

// The 8u entries through the table.
using RemapEntry = decltype(PrimitiveDispatchTable::ippiRemap_8u_C1R);

// Bundles the arguments of an 8u remap entry so that each fault can change one field of a copy of
// a valid call.
struct TRemapCall {
    const std::uint8_t* src;
    ImageSize srcSize;
    std::int32_t srcStep;
    ImageRect roi;
    const float* xMap;
    std::int32_t xStep;
    const float* yMap;
    std::int32_t yStep;
    std::uint8_t* dst;
    std::int32_t dstStep;
    ImageSize dstSize;
    std::int32_t interpolation;
    PrimitiveStatus Run(RemapEntry entry) const {
        return entry(src, srcSize, srcStep, roi, xMap, xStep, yMap, yStep, dst, dstStep, dstSize,
                     interpolation);
    }
};

// The faults are listed in the order the entry is expected to check them: null pointers, sizes and
// region, interpolation, steps, then the no-intersection warning. The destination is checked for
// being untouched after each fault.
TEST(ImageRemapTest, ChecksComeInTheirOrder) {
    TGuardedImage src(8, 6, 1, 1), dst(4, 3, 1, 2);
    TMaps maps(4, 3);
    // The valid call covers the whole 8x6 source with a 4x3 destination and interpolation 2.
    const TRemapCall valid{src.Roi(),     src.Size(),  src.Step(),    {0, 0, 8, 6},
                           maps.x.data(), maps.Step(), maps.y.data(), maps.Step(),
                           dst.Roi(),     dst.Step(),  dst.Size(),    2};
    using Fault = TArgumentFault<TRemapCall>;
    const std::vector<Fault> faults = {
        {"null source", [](TRemapCall& a) { a.src = nullptr; }, StatusNullPointer},
        {"null destination", [](TRemapCall& a) { a.dst = nullptr; }, StatusNullPointer},
        {"null x map", [](TRemapCall& a) { a.xMap = nullptr; }, StatusNullPointer},
        {"null y map", [](TRemapCall& a) { a.yMap = nullptr; }, StatusNullPointer},
        {"zero source width", [](TRemapCall& a) { a.srcSize.width = 0; }, StatusBadSize},
        {"negative region x", [](TRemapCall& a) { a.roi.x = -1; }, StatusBadSize},
        {"zero region height", [](TRemapCall& a) { a.roi.height = 0; }, StatusBadSize},
        {"zero destination width", [](TRemapCall& a) { a.dstSize.width = 0; }, StatusBadSize},
        {"interpolation 3", [](TRemapCall& a) { a.interpolation = 3; }, StatusBadInterpolation},
        {"zero source step", [](TRemapCall& a) { a.srcStep = 0; }, StatusBadStep},
        {"zero y map step", [](TRemapCall& a) { a.yStep = 0; }, StatusBadStep},
        {"negative destination step", [](TRemapCall& a) { a.dstStep = -4; }, StatusBadStep},
        {"region y below the image", [](TRemapCall& a) { a.roi.y = 6; }, WarningNoIntersection},
    };
    ExpectCheckOrder(
        "ippiRemap_8u_C1R", valid, faults,
        [](const TRemapCall& a) { return a.Run(Primitives.ippiRemap_8u_C1R); },
        [&] { return dst.Untouched(); });
    // +29 writes nothing either.
    TRemapCall outside = valid;
    // x = 8 equals the source width: the same warning horizontally, again with nothing written.
    outside.roi.x = 8;
    EXPECT_EQ(outside.Run(Primitives.ippiRemap_8u_C1R), WarningNoIntersection);
    EXPECT_TRUE(dst.Untouched());
    // 0, 8 and 16 are rejected, and so are the valid codes 1 and 2 when extra bits are set beside
    // them; the extra bits are not masked off.
    for (std::int32_t code : {0, 8, 16, 1 | std::int32_t(0x80000000u), 2 | 0x100}) {
        TRemapCall bad = valid;
        bad.interpolation = code;
        EXPECT_EQ(bad.Run(Primitives.ippiRemap_8u_C1R), StatusBadInterpolation) << code;
    }
}

// Region x 2..5, y 1..3 of a 10x8 image: inclusive bounds; positions outside,
// NaN or infinite leave their pixel alone.
TEST(ImageRemapTest, TheBoxTestIsInclusiveAndRefusesNonFinitePositions) {
    const float nan = std::numeric_limits<float>::quiet_NaN(),
                inf = std::numeric_limits<float>::infinity();
    struct Position {
        float x, y;
        bool written;
    };
    // The first three positions lie inside the box or on its corners. The others miss an edge by a
    // small margin, or have a NaN or infinite coordinate, and must be refused.
    const Position positions[] = {{2, 1, true},        {5, 3, true},      {3.5f, 2.5f, true},
                                  {1.9999f, 2, false}, {5.25f, 2, false}, {3, 0.99f, false},
                                  {3, 3.001f, false},  {nan, 2, false},   {3, nan, false},
                                  {inf, 2, false},     {-inf, 2, false},  {3, inf, false}};
    const int n = static_cast<int>(std::size(positions));
    // Codes 1, 2 and 4 are treated in this file as nearest, linear and cubic.
    for (int interpolation : {1, 2, 4}) {
        TGuardedImage src(10, 8, 3, 3), dst(n, 1, 3, 4);
        TMaps maps(n, 1);
        for (int j = 0; j < n; ++j)
            maps.Set(0, j, positions[j].x, positions[j].y);
        // Region {2, 1, 4, 3} spans columns 2..5 and rows 1..3, the inclusive box the positions
        // were chosen against.
        ASSERT_EQ(Primitives.ippiRemap_8u_C3R(
                      src.Roi(), src.Size(), src.Step(), {2, 1, 4, 3}, maps.x.data(), maps.Step(),
                      maps.y.data(), maps.Step(), dst.Roi(), dst.Step(), dst.Size(), interpolation),
                  StatusOk);
        for (int j = 0; j < n; ++j) {
            bool changed = false;
            for (int c = 0; c < 3; ++c)
                changed |= dst.At(j, 0, c) != dst.Before(j, 0, c);
            // Only refused positions are checked for being unchanged; the values at accepted ones
            // depend on the interpolation, apart from the two corners checked below.
            if (!positions[j].written) {
                EXPECT_FALSE(changed) << "interpolation " << interpolation << " position " << j;
            }
        }
        // The integer corners of the box read their own pixel.
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(dst.At(0, 0, c), src.At(2, 1, c));
            EXPECT_EQ(dst.At(1, 0, c), src.At(5, 3, c));
        }
        EXPECT_EQ(dst.StrayWrite(3), "");
    }
}

TEST(ImageRemapTest, FourthBytesOfAc4AreNeverWrittenAndOneMapPositionFillsTheRegion) {
    // Every map position is the integer point (3, 4), so each of the three interpolations must
    // copy source pixel (3, 4) into all twenty destination pixels. StrayWrite(3) then confirms the
    // fourth bytes kept their values.
    TGuardedImage src(8, 8, 4, 5), dst(5, 4, 4, 6);
    TMaps maps(5, 4);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 5; ++j)
            maps.Set(i, j, 3.0f, 4.0f);
    for (int interpolation : {1, 2, 4}) {
        ASSERT_EQ(Primitives.ippiRemap_8u_AC4R(
                      src.Roi(), src.Size(), src.Step(), {0, 0, 8, 8}, maps.x.data(), maps.Step(),
                      maps.y.data(), maps.Step(), dst.Roi(), dst.Step(), dst.Size(), interpolation),
                  StatusOk);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 5; ++j)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(dst.At(j, i, c), src.At(3, 4, c)) << interpolation;
        EXPECT_EQ(dst.StrayWrite(3), "") << interpolation;
    }
}

// The whole image decides: 1 pixel high runs nearest; 3 wide turns cubic
// into linear; a 1-pixel region of a large image stays cubic.
TEST(ImageRemapTest, InterpolationFollowsTheWholeImage) {
    // Remaps one position into a one-pixel destination and returns the written value.
    const auto run = [](TGuardedImage& src, ImageRect roi, float x, float y, int interpolation) {
        TGuardedImage dst(1, 1, 1, 9);
        TMaps maps(1, 1);
        maps.Set(0, 0, x, y);
        EXPECT_EQ(Primitives.ippiRemap_8u_C1R(src.Roi(), src.Size(), src.Step(), roi, maps.x.data(),
                                              maps.Step(), maps.y.data(), maps.Step(), dst.Roi(),
                                              dst.Step(), dst.Size(), interpolation),
                  StatusOk);
        return static_cast<int>(dst.At(0, 0, 0));
    };
    TGuardedImage line(6, 1, 1, 10);
    // With a single row, code 4 runs nearest, so x = 2.6 rounds to column 3.
    EXPECT_EQ(run(line, {0, 0, 6, 1}, 2.6f, 0, 4), line.At(3, 0, 0));
    TGuardedImage narrow(3, 5, 1, 11);
    // Only three columns wide, code 4 gives what code 2 gives at the same position.
    EXPECT_EQ(run(narrow, {0, 0, 3, 5}, 1.25f, 2.5f, 4), run(narrow, {0, 0, 3, 5}, 1.25f, 2.5f, 2));
    TGuardedImage large(12, 12, 1, 12);
    // The region is one pixel of a 12x12 image. At an integer position the cubic result must be
    // that pixel itself.
    const int cubic = run(large, {5, 5, 1, 1}, 5, 5, 4);
    EXPECT_EQ(cubic, large.At(5, 5, 0));
}

// Smooth positions that stay at least one pixel inside the image.
void InteriorMaps(int width, int height, int srcWidth, int srcHeight, cv::Mat& mx, cv::Mat& my) {
    // Single-channel float maps, height rows by width columns, as cv::remap takes them.
    mx.create(height, width, CV_32F);
    my.create(height, width, CV_32F);
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            // For the call below (60x45 maps, 71x53 source), x runs from 1.3 ± 0.7 up to about
            // 68.3 and y from 1.1 ± 0.6 up to about 50.2. Both stay within columns 0..70 and rows
            // 0..52.
            mx.at<float>(i, j) =
                static_cast<float>(1.3 + (srcWidth - 3.6) * j / width + 0.7 * std::sin(i * 0.37));
            my.at<float>(i, j) =
                static_cast<float>(1.1 + (srcHeight - 3.4) * i / height + 0.6 * std::cos(j * 0.23));
        }
}

TEST(ImageRemapTest, EntriesAgreeWithOpenCvInTheInteriorOfSmoothImages) {
    const struct {
        const char* name;
        RemapEntry entry;
        int channels;
    } entries[] = {{"C1", Primitives.ippiRemap_8u_C1R, 1},
                   {"C3", Primitives.ippiRemap_8u_C3R, 3},
                   {"C4", Primitives.ippiRemap_8u_C4R, 4}};
    for (const auto& e : entries)
        for (int interpolation : {1, 2}) {
            const cv::Mat src = SmoothImage(71, 53, e.channels, e.channels);
            cv::Mat mx, my;
            InteriorMaps(60, 45, 71, 53, mx, my);
            // Both destinations start at zero. BORDER_TRANSPARENT leaves unmapped pixels alone, as
            // the entries do, so the whole 60x45 area is comparable.
            cv::Mat theirs(45, 60, src.type(), cv::Scalar::all(0)), ours = theirs.clone();
            cv::remap(src, theirs, mx, my,
                      interpolation == 1 ? cv::INTER_NEAREST : cv::INTER_LINEAR,
                      cv::BORDER_TRANSPARENT);
            ASSERT_EQ(e.entry(src.data, {71, 53}, static_cast<int>(src.step), {0, 0, 71, 53},
                              mx.ptr<float>(), static_cast<int>(mx.step), my.ptr<float>(),
                              static_cast<int>(my.step), ours.data, static_cast<int>(ours.step),
                              {60, 45}, interpolation),
                      StatusOk);
            const TDifference d = Compare(ours, theirs, cv::Rect(0, 0, 60, 45));
            // Nearest must match exactly; linear may differ by at most one level.
            EXPECT_LE(d.worst, interpolation == 1 ? 0 : 1)
                << e.name << " interpolation " << interpolation;
        }
}

// Where our rules and cv::remap part: nearest rounds exact halves up (OpenCV
// to even); positions in [-0.5, 0) fail our box test (OpenCV samples them);
// linear on the image's last column samples it with fraction 1.0 (OpenCV's
// transparent border skips it).
TEST(ImageRemapTest, DifferenceNearestRoundsHalvesUp) {
    // Position j + 0.5 must land on column j + 1; the last one, 8.5, lands on column 9, the last
    // of the ten.
    TGuardedImage src(10, 1, 1, 20), dst(9, 1, 1, 21);
    TMaps maps(9, 1);
    for (int j = 0; j < 9; ++j)
        maps.Set(0, j, static_cast<float>(j) + 0.5f, 0);
    ASSERT_EQ(Primitives.ippiRemap_8u_C1R(src.Roi(), src.Size(), src.Step(), {0, 0, 10, 1},
                                          maps.x.data(), maps.Step(), maps.y.data(), maps.Step(),
                                          dst.Roi(), dst.Step(), dst.Size(), 1),
              StatusOk);
    for (int j = 0; j < 9; ++j)
        EXPECT_EQ(dst.At(j, 0, 0), src.At(j + 1, 0, 0)) << j;
}

TEST(ImageRemapTest, DifferencePositionsLeftOfTheImageAreSkipped) {
    TGuardedImage src(6, 6, 1, 22), dst(3, 1, 1, 23);
    TMaps maps(3, 1);
    // Each of the three positions has one coordinate just below zero, in [-0.5, 0). Nearest would
    // round each to 0, yet all are refused, so neither interpolation writes anything.
    maps.Set(0, 0, -0.25f, 2);
    maps.Set(0, 1, 2, -0.4f);
    maps.Set(0, 2, -0.0001f, 0);
    for (int interpolation : {1, 2}) {
        ASSERT_EQ(Primitives.ippiRemap_8u_C1R(
                      src.Roi(), src.Size(), src.Step(), {0, 0, 6, 6}, maps.x.data(), maps.Step(),
                      maps.y.data(), maps.Step(), dst.Roi(), dst.Step(), dst.Size(), interpolation),
                  StatusOk);
        EXPECT_TRUE(dst.Untouched()) << interpolation;
    }
}

TEST(ImageRemapTest, DifferenceLinearSamplesTheLastColumnAndRow) {
    TGuardedImage src(6, 5, 1, 24), dst(3, 1, 1, 25);
    TMaps maps(3, 1);
    // The positions lie on the last column, the last row and both at once. At these integer
    // positions linear must return the pixel itself.
    maps.Set(0, 0, 5, 2);
    maps.Set(0, 1, 3, 4);
    maps.Set(0, 2, 5, 4);
    ASSERT_EQ(Primitives.ippiRemap_8u_C1R(src.Roi(), src.Size(), src.Step(), {0, 0, 6, 5},
                                          maps.x.data(), maps.Step(), maps.y.data(), maps.Step(),
                                          dst.Roi(), dst.Step(), dst.Size(), 2),
              StatusOk);
    EXPECT_EQ(dst.At(0, 0, 0), src.At(5, 2, 0));
    EXPECT_EQ(dst.At(1, 0, 0), src.At(3, 4, 0));
    EXPECT_EQ(dst.At(2, 0, 0), src.At(5, 4, 0));
}

} // namespace

namespace {

// Linear 8u adds 0.5 and truncates: half-way between 10 and 11 gives 11.
TEST(ImageRemapTest, LinearResultsRoundHalfUp) {
    TGuardedImage src(4, 2, 1, 26), dst(4, 1, 1, 27);
    // Writing through At replaces the seeded contents, so the expected blends below are fixed
    // numbers.
    const std::uint8_t rows[2][4] = {{10, 11, 200, 0}, {20, 40, 100, 3}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            src.At(x, y, 0) = rows[y][x];
    TMaps maps(4, 1);
    maps.Set(0, 0, 0.5f, 0);     // 10.5 -> 11
    maps.Set(0, 1, 2.25f, 0);    // 150
    maps.Set(0, 2, 0.5f, 0.5f);  // (10.5 + 30) / 2 = 20.25 -> 20
    maps.Set(0, 3, 0.75f, 0.5f); // top 10.75, bottom 35 -> 22.875 -> 23
    ASSERT_EQ(Primitives.ippiRemap_8u_C1R(src.Roi(), src.Size(), src.Step(), {0, 0, 4, 2},
                                          maps.x.data(), maps.Step(), maps.y.data(), maps.Step(),
                                          dst.Roi(), dst.Step(), dst.Size(), 2),
              StatusOk);
    // Each value is the blend plus 0.5, truncated: 150.5 gives 150, 20.75 gives 20 and 23.375
    // gives 23.
    const int want[4] = {11, 150, 20, 23};
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(dst.At(j, 0, 0), want[j]) << j;
}

} // namespace

namespace {

// The 8u linear members work in blocks; they give what the shared linear
// sampler (the one the warps use) gives, position by position.
TEST(ImageRemapTest, BlockedLinearMembersEqualTheSharedSampler) {
    // The positions spread 0.2 past the 16x9 source's box (0..15, 0..8) on every side, so some are
    // refused. 150 columns give each row many positions.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> px(-0.2f, 16.2f), py(-0.2f, 9.2f);
    TMaps maps(150, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 150; ++j)
            maps.Set(i, j, px(random), py(random));
    for (std::size_t row : {0u, 1u, 2u, 8u}) {
        // Index row * 3 + 1 is the linear member of its row. Rows 0, 1, 2 and 8 decode to the four
        // interleaved 8u layouts the switch below handles.
        const auto m = DecodeRemapMember(row * 3 + 1);
        const int elements = ElementsPerPixel(m.layout);
        // want and dst share seed 33, so pixels refused by both keep identical contents.
        TLayoutImage<std::uint8_t> src(16, 9, elements, false, 32),
            dst(150, 3, elements, false, 33), want(150, 3, elements, false, 33);
        RunMember(row * 3 + 1, src, dst, maps);
        const auto sample = [&](auto layout) {
            // Passing the layout as an integral_constant makes it a compile-time argument for
            // SourceView, DestRows and LinearSampler.
            constexpr Layout L = decltype(layout)::value;
            const SourceView<std::uint8_t, L> view{src.Src(), src.Step()};
            DestRows<std::uint8_t, L> out(want.Dst(), want.Step());
            for (int i = 0; i < 3; ++i, out.NextRow())
                for (int j = 0; j < 150; ++j) {
                    const double x = maps.x[static_cast<std::size_t>(i * 150 + j)];
                    const double y = maps.y[static_cast<std::size_t>(i * 150 + j)];
                    // The same inclusive box RunMember passes, so want skips exactly the positions
                    // the member skips.
                    if (SourceBox{0, 0, 15, 8}.Contains(x, y))
                        LinearSampler<std::uint8_t, L>::Sample(view, {15, 8}, x, y, out, j);
                }
        };
        switch (m.layout) {
        case Layout::C1:
            sample(std::integral_constant<Layout, Layout::C1>{});
            break;
        case Layout::C3:
            sample(std::integral_constant<Layout, Layout::C3>{});
            break;
        case Layout::AC4:
            sample(std::integral_constant<Layout, Layout::AC4>{});
            break;
        // The default case covers C4, the one layout left among the rows chosen.
        default:
            sample(std::integral_constant<Layout, Layout::C4>{});
            break;
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 150; ++j)
                for (int c = 0; c < elements; ++c)
                    ASSERT_EQ(dst.At(j, i, c), want.At(j, i, c))
                        << "row " << row << " at " << j << ", " << i;
    }
}

} // namespace
