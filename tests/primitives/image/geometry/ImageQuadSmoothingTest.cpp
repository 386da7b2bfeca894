// Edge smoothing of warp footprints: the pixel blend for every element type
// and layout, the span walker, and canaries around the rectangle, including
// a sheared footprint whose edge ends a rounding error past the last row.
#include "primitives/image/geometry/ImageQuadSmoothing.h"
#include "primitives/image/geometry/ImageRotate.h"
#include "primitives/image/geometry/ImageShear.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/support/GuardedImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace image_geometry;

namespace {

// Element counts (or planes) and channels written of layouts 0..5.
constexpr int kElements[6] = {1, 3, 4, 3, 4, 4};
constexpr int kWritten[6] = {1, 3, 3, 3, 4, 4};

template <class T> void ExpectBlendOnEveryLayout(int type, double expected) {
    for (int layout = 0; layout < 6; ++layout) {
        const bool planar = layout == 3 || layout == 5;
        TLayoutImage<T> image(3, 2, kElements[layout], planar, 7u + static_cast<std::uint32_t>(layout));
        for (int c = 0; c < kElements[layout]; ++c) {
            image.At(0, 0, c) = static_cast<T>(10);
            image.At(2, 1, c) = static_cast<T>(20);
        }
        image.Snapshot();
        BlendEdgePixel(image.Dst(), image.Step(), type * 8 + layout, 0, 0, 2, 1, 0.25, 0.75);
        for (int c = 0; c < kWritten[layout]; ++c)
            EXPECT_EQ(static_cast<double>(image.At(0, 0, c)), expected) << "type " << type << " layout " << layout;
        // Layout 2 keeps its fourth element; the second pixel is only read.
        EXPECT_EQ(image.StrayWrite(kWritten[layout]), "") << "type " << type << " layout " << layout;
        for (int c = 0; c < kElements[layout]; ++c) EXPECT_EQ(image.At(2, 1, c), static_cast<T>(20));
    }
}

TEST(ImageQuadSmoothing, BlendEdgePixelRoundsPerTypeAndKeepsTheFourthElementOfLayout2) {
    // 0.25 * 10 + 0.75 * 20 = 17.5: integers store trunc(v + 0.5).
    ExpectBlendOnEveryLayout<std::uint8_t>(0, 18.0);
    ExpectBlendOnEveryLayout<float>(1, 17.5);
    ExpectBlendOnEveryLayout<std::uint16_t>(2, 18.0);
}

// Pixels of the footprint as the span table gives them.
std::set<std::pair<int, int>> FootprintPixels(const Quadrangle& quad, int xMin, int yMin, int xMax, int yMax,
                                              std::int32_t orientation) {
    std::set<std::pair<int, int>> pixels;
    SpanTable spans;
    if (BuildQuadSpans(quad, xMin, yMin, xMax, yMax, orientation, spans) != SpanResult::Built) return pixels;
    ForEachSpan(spans, [&](std::int32_t row, std::int32_t first, std::int32_t last) {
        for (std::int32_t x = first; x <= last; ++x) pixels.insert({x, row});
    });
    return pixels;
}

TEST(ImageQuadSmoothing, ForEachSpanVisitsOnlyNonEmptyRows) {
    const Quadrangle square{QuadPoint{2, 3}, QuadPoint{5, 3}, QuadPoint{5, 6}, QuadPoint{2, 6}};
    std::vector<std::vector<int>> rows;
    SpanTable spans;
    ASSERT_EQ(BuildQuadSpans(square, 0, 0, 9, 9, 1, spans), SpanResult::Built);
    ForEachSpan(spans, [&](std::int32_t row, std::int32_t first, std::int32_t last) {
        rows.push_back({row, first, last});
    });
    EXPECT_EQ(rows, (std::vector<std::vector<int>>{{3, 2, 5}, {4, 2, 5}, {5, 2, 5}, {6, 2, 5}}));

    // With the wrong orientation every span is reversed: nothing is visited.
    ASSERT_EQ(BuildQuadSpans(square, 0, 0, 9, 9, 0, spans), SpanResult::Built);
    int calls = 0;
    ForEachSpan(spans, [&](std::int32_t, std::int32_t, std::int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// The first changed byte outside the inclusive rectangle of a guarded image.
std::string ChangedOutside(TGuardedImage& image, int xMin, int yMin, int xMax, int yMax) {
    const std::string stray = image.StrayWrite(image.Channels());
    if (!stray.empty()) return stray;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int c = 0; c < image.Channels(); ++c)
                if (image.At(x, y, c) != image.Before(x, y, c) && (x < xMin || x > xMax || y < yMin || y > yMax))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return "";
}

TEST(ImageQuadSmoothing, ShearedEdgeEndingOnTheLastRowStaysInsideTheRectangle) {
    // The footprint's bottom edge ends on the rectangle's last row at a
    // whole column; t comes out as 7.000000000000001 there, whose ceiling is
    // the row below the rectangle. The weight of the pixel inside is about
    // 1e-15, so the fixture is float with 1e30 on the last row: a blend of
    // the row below would move its 0 to about 1e15.
    Quadrangle quad;
    ASSERT_EQ(AffineQuad({0, 0, 27, 6}, quad, image_shear::ShearMatrix(0.2, -0.2, 0.0, 2.0)), StatusOk);
    const std::int32_t orientation = QuadCheck(quad);

    // First the rectangle is the whole image, whose spare row lies below;
    // then a rectangle inside a larger image.
    for (const auto& [dx, dy, W, H] : {std::array{0, 0, 28, 8}, std::array{3, 2, 40, 14}}) {
        Quadrangle moved = quad;
        for (QuadPoint& p : moved) p = {p.x + dx, p.y + dy};
        TLayoutImage<float> image(W, H, 1, false, 5);
        for (int y = 0; y <= H; ++y)
            for (int x = 0; x < W; ++x) image.At(x, y, 0) = y == dy + 7 ? 1e30f : 0.0f;
        image.Snapshot();
        SmoothQuadEdges(image.Dst(), image.Step(), 8, moved, dx, dy, dx + 27, dy + 7, orientation);
        EXPECT_EQ(image.StrayWrite(1), "");
        int blended = 0;
        for (int y = 0; y <= H; ++y)
            for (int x = 0; x < W; ++x) {
                if (image.At(x, y, 0) == image.Before(x, y, 0)) continue;
                ++blended;
                EXPECT_TRUE(x >= dx && x <= dx + 27 && y >= dy && y <= dy + 7)
                    << "pixel " << x << ", " << y << " offset " << dx << ", " << dy;
            }
        EXPECT_GT(blended, 0);
    }
}

TEST(ImageQuadSmoothing, OnlyPixelsJustOutsideSlantedEdgesChange) {
    // A 30-degree footprint cut by the rectangle on its top and right, so the
    // clipped polygon has edges along a row and a column.
    const int xMin = 4, yMin = 6, xMax = 52, yMax = 45;
    Quadrangle quad;
    ASSERT_EQ(image_rotate::RotateQuad({0, 0, 40, 30}, quad, 30.0, 12.0, 20.5), StatusOk);
    const std::int32_t orientation = QuadCheck(quad);
    ASSERT_GE(orientation, 0);
    const auto footprint = FootprintPixels(quad, xMin, yMin, xMax, yMax, orientation);
    ASSERT_FALSE(footprint.empty());

    for (const int channels : {1, 3, 4}) {
        TGuardedImage image(60, 52, channels, 11u + static_cast<std::uint32_t>(channels));
        for (const auto& [x, y] : footprint)
            for (int c = 0; c < channels; ++c) image.At(x, y, c) = 255;
        image.Snapshot();
        const int typeLayout = channels == 1 ? 0 : (channels == 3 ? 1 : 4);
        SmoothQuadEdges(image.Roi(), image.Step(), typeLayout, quad, xMin, yMin, xMax, yMax, orientation);

        EXPECT_EQ(ChangedOutside(image, xMin, yMin, xMax, yMax), "") << channels << " channels";
        int changed = 0, towardsFootprint = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                bool differs = false, rises = true;
                for (int c = 0; c < channels; ++c) {
                    const int before = image.Before(x, y, c), after = image.At(x, y, c);
                    differs = differs || before != after;
                    rises = rises && after >= before;
                }
                if (!differs) continue;
                ++changed;
                // The pixel inside an edge is a footprint pixel (255) except
                // near the corners.
                towardsFootprint += rises;
                EXPECT_FALSE(footprint.count({x, y})) << "footprint pixel " << x << ", " << y << " changed";
                const bool nextToFootprint = footprint.count({x - 1, y}) || footprint.count({x + 1, y}) ||
                                             footprint.count({x, y - 1}) || footprint.count({x, y + 1});
                EXPECT_TRUE(nextToFootprint) << x << ", " << y;
            }
        // Four slanted edges, partly clipped away: about 25 + 20 + 15 + 20
        // columns or rows crossed.
        EXPECT_GT(changed, 50) << channels << " channels";
        EXPECT_GE(towardsFootprint, changed * 9 / 10) << channels << " channels";
    }
}

TEST(ImageQuadSmoothing, FootprintsThatMissOrAreNotFiniteChangeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Quadrangle cases[] = {
        {QuadPoint{40, 40}, QuadPoint{50, 42}, QuadPoint{48, 52}, QuadPoint{38, 50}},  // misses
        {QuadPoint{2, 2}, QuadPoint{nan, 3}, QuadPoint{8, 9}, QuadPoint{1, 8}},        // NaN corner
        {QuadPoint{-3e9, 2}, QuadPoint{9, 3}, QuadPoint{8, 9}, QuadPoint{1, 8}},       // beyond 2^30
    };
    for (const Quadrangle& quad : cases) {
        TGuardedImage image(20, 20, 1, 4);
        SmoothQuadEdges(image.Roi(), image.Step(), 0, quad, 0, 0, 19, 19, 1);
        EXPECT_TRUE(image.Untouched());
    }
}

} // namespace
