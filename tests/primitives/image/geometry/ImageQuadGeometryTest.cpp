// Quadrangle geometry: the footprint check (including non-finite and
// overflowing corners), the span builder against a brute-force
// point-in-quadrangle oracle on random quadrangles and rectangles, the
// rounding cases of the spans, the affine coefficients of a footprint and
// the check order of the shared warp head.
#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "tests/support/GuardedImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

using namespace image_geometry;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Quadrangle Quad(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    return {QuadPoint{x0, y0}, QuadPoint{x1, y1}, QuadPoint{x2, y2}, QuadPoint{x3, y3}};
}

TEST(ImageQuadGeometry, QuadCheckClassifiesCorners) {
    struct Case {
        const char* name;
        Quadrangle quad;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"clockwise on screen", Quad(0, 0, 1, 0, 1, 1, 0, 1), 1},
        {"reverse order", Quad(0, 1, 1, 1, 1, 0, 0, 0), 0},
        {"three collinear corners", Quad(0, 0, 1, 0, 2, 0, 0, 1), kQuadDegenerate},
        {"collinear and not convex", Quad(0, 0, 2, 0, 1, 0, 1, 1), kQuadDegenerate},
        {"bow-tie", Quad(0, 0, 1, 1, 1, 0, 0, 1), kQuadNotConvex},
        {"dart", Quad(0, 0, 4, 0, 1, 1, 0, 4), kQuadNotConvex},
        {"NaN corner", Quad(0, 0, kNaN, 0, 1, 1, 0, 1), kQuadDegenerate},
        {"NaN in corner 3", Quad(0, 0, 1, 0, 1, 1, 0, kNaN), kQuadDegenerate},
        {"infinite corner", Quad(0, 0, kInf, 0, 1, 1, 0, 1), kQuadDegenerate},
        {"negative infinity", Quad(0, 0, 1, 0, 1, -kInf, 0, 1), kQuadDegenerate},
        // Products of the same sign overflow to +inf and still look convex:
        // the range test, not QuadCheck, refuses such footprints.
        {"cross products overflow", Quad(-1e300, -1e300, 1e300, -1e300, 1e300, 1e300, -1e300, 1e300), 1},
        {"cross product inf - inf", Quad(0, 0, 2e300, 1e300, 3e300, 2e300, 0, 1e300), kQuadNotConvex},
    };
    for (const Case& c : cases) EXPECT_EQ(QuadCheck(c.quad), c.expected) << c.name;
    EXPECT_FALSE(QuadInRange(cases[std::size(cases) - 2].quad));
    EXPECT_TRUE(QuadInRange(cases[0].quad));
}

TEST(ImageQuadGeometry, AffineQuadChecksRegionThenFootprint) {
    const AffineCoeffs identity{1, 0, 0, 0, 1, 0};
    Quadrangle quad = Quad(7, 7, 7, 7, 7, 7, 7, 7);
    const Quadrangle untouched = quad;
    // The region is checked before the coefficients, so a negative x gives StatusBadSize even
    // though the all-zero matrix would collapse the footprint.
    EXPECT_EQ(AffineQuad({-1, 0, 0, 0}, quad, AffineCoeffs{0, 0, 0, 0, 0, 0}), StatusBadSize);
    EXPECT_EQ(AffineQuad({0, -1, 4, 4}, quad, identity), StatusBadSize);
    EXPECT_EQ(AffineQuad({0, 0, 4, 0}, quad, identity), StatusBadSize);
    // A refused region leaves the output quadrangle as it was; corner 2 keeps its 7.
    EXPECT_EQ(quad[2].x, untouched[2].x);

    // One pixel wide: the footprint of the pixel centres is a segment.
    EXPECT_EQ(AffineQuad({2, 3, 1, 5}, quad, identity), StatusBadQuadrangle);
    // The corners are written before the footprint is refused: corner 1 is (x + width - 1, y) = (2
    // + 1 - 1, 3), so its x is 2.
    EXPECT_EQ(quad[1].x, 2.0);
    // Corner 2 is the last pixel centre, so its y is y + height - 1 = 3 + 5 - 1 = 7.
    EXPECT_EQ(quad[2].y, 7.0);

    // The coefficients map (x, y) to (1·x + 1·y + 10, 0·x + 2·y - 1); corner 2 of {2, 3, 4, 5} is
    // (2 + 4 - 1, 3 + 5 - 1) = (5, 7).
    ASSERT_EQ(AffineQuad({2, 3, 4, 5}, quad, AffineCoeffs{1, 1, 10, 0, 2, -1}), StatusOk);
    // 5 + 7 + 10 = 22 for x, and 2·7 - 1 = 13 for y on the next line.
    EXPECT_EQ(quad[2].x, 5.0 + 7.0 + 10.0);
    EXPECT_EQ(quad[2].y, 13.0);

    // Footprints that overflow or leave the pixel grid are refused up front,
    // even when their cross products keep one sign.
    EXPECT_EQ(AffineQuad({0, 0, 4, 4}, quad, AffineCoeffs{1e200, 0, 0, 0, 1e200, 0}), StatusBadQuadrangle);
    // A shift of 3e9 is finite but lies beyond the 32-bit column range.
    EXPECT_EQ(AffineQuad({0, 0, 4, 4}, quad, AffineCoeffs{1, 0, 3e9, 0, 1, 0}), StatusBadQuadrangle);
    EXPECT_EQ(AffineQuad({0, 0, 4, 4}, quad, AffineCoeffs{1, 0, kInf, 0, 1, 0}), StatusBadQuadrangle);
    EXPECT_EQ(AffineQuad({0, 0, 4, 4}, quad, AffineCoeffs{1, 0, 0, 0, kNaN, 0}), StatusBadQuadrangle);
}

// The corners are collinear, but the bounds still come from the extremes of all four corners: the
// maximum x and y come from corner 2, not from the last corner.
TEST(ImageQuadGeometry, QuadBoundTakesExtremesOfAllCorners) {
    const QuadBounds b = QuadBound(Quad(0, 0, 3, 1.5, 9, 4.5, 6, 3));
    EXPECT_EQ(b.xMin, 0.0);
    EXPECT_EQ(b.yMin, 0.0);
    EXPECT_EQ(b.xMax, 9.0);
    EXPECT_EQ(b.yMax, 4.5);
}

// Inclusive pixel bounds: both loops below run up to and including xMax and yMax.
struct SpanRect {
    std::int32_t xMin, yMin, xMax, yMax;
};

// Per row of the rectangle, the first and last column of the spans; an empty
// row is (1, 0).
std::vector<std::pair<std::int32_t, std::int32_t>> RowsOf(const SpanTable& s, SpanResult r, SpanRect rect) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (std::int32_t y = rect.yMin; y <= rect.yMax; ++y) {
        // Rows outside firstRow..lastRow, and every row of a result other than Built, count as
        // empty.
        if (r == SpanResult::Built && y >= s.firstRow && y <= s.lastRow) {
            // The table holds two columns per row, first then last, starting at firstRow.
            const std::int32_t* e = s.columns.get() + 2 * (y - s.firstRow);
            // Any first > last is turned into (1, 0), so an empty row matches the oracle however
            // the builder encodes it; for example, (5, 2) becomes (1, 0).
            rows.emplace_back(e[0] <= e[1] ? e[0] : 1, e[0] <= e[1] ? e[1] : 0);
        } else {
            rows.emplace_back(1, 0);
        }
    }
    return rows;
}

// The oracle: every whole pixel of the rectangle inside the quadrangle or on
// its edges, row by row.
std::vector<std::pair<std::int32_t, std::int32_t>> BruteForceRows(const Quadrangle& q, std::int32_t orientation,
                                                                  SpanRect rect) {
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    for (std::int32_t y = rect.yMin; y <= rect.yMax; ++y) {
        std::int32_t first = 1, last = 0;
        for (std::int32_t x = rect.xMin; x <= rect.xMax; ++x) {
            bool inside = true;
            for (int i = 0; i < 4; ++i) {
                const QuadPoint a = q[static_cast<std::size_t>(i)], b = q[static_cast<std::size_t>((i + 1) % 4)];
                // This is the cross product of edge a→b with a→(x, y); a zero value, that is a
                // pixel on the edge, never excludes the pixel. For the unit square in orientation
                // 1, the edge (0,0)→(1,0) gives cross = y.
                const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
                // Orientation 1 needs every cross product to be ≥ 0 and orientation 0 needs every
                // one to be ≤ 0.
                if (orientation == 1 ? cross < 0 : cross > 0) inside = false;
            }
            if (!inside) continue;
            // A convex quadrangle covers one contiguous run per row, so a gap after the first
            // inside pixel fails the oracle itself.
            if (first > last)
                first = x;
            else
                EXPECT_EQ(last, x - 1) << "oracle row not convex";
            last = x;
        }
        rows.emplace_back(first, last);
    }
    return rows;
}

TEST(ImageQuadGeometry, SpansEqualBruteForceOnRandomQuadrangles) {
    // Fixed seeds make a failing trial reproducible from the printed trial number.
    std::mt19937 random(21);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int built = 0;
    for (int trial = 0; trial < 6000; ++trial) {
        // Convex quadrangles from four sorted angles on an ellipse, either
        // direction; every other one snapped to half pixels so that corners
        // and edges fall on whole rows and columns and touch the rectangle.
        const double cx = 4 + 24 * unit(random), cy = 4 + 24 * unit(random);
        const double rx = 0.3 + 14 * unit(random), ry = 0.3 + 14 * unit(random);
        std::array<double, 4> angle{};
        // 2π, so the four angles cover the whole ellipse; sorting them yields a convex corner
        // order.
        for (double& a : angle) a = 6.283185307179586 * unit(random);
        std::sort(angle.begin(), angle.end());
        // Every third trial reverses the order, which flips the winding to test orientation 0.
        if (trial % 3 == 0) std::reverse(angle.begin(), angle.end());
        Quadrangle q{};
        for (int i = 0; i < 4; ++i) {
            double x = cx + rx * std::cos(angle[static_cast<std::size_t>(i)]);
            double y = cy + ry * std::sin(angle[static_cast<std::size_t>(i)]);
            if (trial % 2 == 0) {
                // round(2x)/2 snaps to the nearest half: for example, 3.3 gives round(6.6) / 2 =
                // 3.5.
                x = std::round(2 * x) / 2;
                y = std::round(2 * y) / 2;
            }
            q[static_cast<std::size_t>(i)] = {x, y};
        }
        const std::int32_t orientation = QuadCheck(q);
        // Snapping or equal angles can make a quadrangle degenerate; QuadCheck's refusal codes are
        // negative, so such trials are skipped.
        if (orientation < 0) continue;
        std::int32_t x0 = static_cast<std::int32_t>(32 * unit(random)), y0 = static_cast<std::int32_t>(32 * unit(random));
        SpanRect rect{x0, y0, x0 + static_cast<std::int32_t>(20 * unit(random)),
                      y0 + static_cast<std::int32_t>(20 * unit(random))};
        // Every fifth trial uses a large rectangle that holds most quadrangles whole.
        if (trial % 5 == 0) rect = {0, 0, 40, 40};
        SpanTable spans;
        const SpanResult r = BuildQuadSpans(q, rect.xMin, rect.yMin, rect.xMax, rect.yMax, orientation, spans);
        // Nothing is allowed, since the quadrangle may cover no pixel of the rectangle; running
        // out of memory fails the test.
        ASSERT_NE(r, SpanResult::NoMemory);
        if (r == SpanResult::Built) {
            ++built;
            EXPECT_GE(spans.firstRow, rect.yMin);
            EXPECT_LE(spans.lastRow, rect.yMax);
        }
        // The quadrangle and rectangle are printed so that a failing trial can be rebuilt.
        ASSERT_EQ(RowsOf(spans, r, rect), BruteForceRows(q, orientation, rect))
            << "trial " << trial << " quad (" << q[0].x << "," << q[0].y << ") (" << q[1].x << "," << q[1].y
            << ") (" << q[2].x << "," << q[2].y << ") (" << q[3].x << "," << q[3].y << ") rect " << rect.xMin << ","
            << rect.yMin << "," << rect.xMax << "," << rect.yMax;
    }
    // This keeps the comparison from passing only because most trials skipped or built nothing.
    EXPECT_GT(built, 1000);
}

TEST(ImageQuadGeometry, SpanRoundingAndDegenerateCases) {
    using Rows = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        const char* name;
        Quadrangle quad;
        std::int32_t orientation;
        SpanRect rect;
        SpanResult result;
        std::int32_t firstRow;
        Rows rows; // rows firstRow.. while Built
    };
    const Case cases[] = {
        {"corners on whole pixels", Quad(2, 3, 5, 3, 5, 6, 2, 6), 1, {0, 0, 9, 9}, SpanResult::Built, 3,
         Rows(4, {2, 5})},
        {"wrong orientation gives empty rows", Quad(2, 3, 5, 3, 5, 6, 2, 6), 0, {0, 0, 9, 9}, SpanResult::Built, 3,
         Rows(4, {5, 2})},
        {"right edge a hair left of a column", Quad(1, 0, 4.999999999999995, 0, 4.999999999999995, 2, 1, 2), 1,
         {0, 0, 9, 9}, SpanResult::Built, 0, Rows(3, {1, 5})},
        {"left edge a hair right of a column", Quad(5.000000000000005, 0, 8, 0, 8, 2, 5.000000000000005, 2), 1,
         {0, 0, 9, 9}, SpanResult::Built, 0, Rows(3, {5, 8})},
        {"between two rows", Quad(0, 2.1, 6, 2.2, 6, 2.9, 0, 2.8), 1, {0, 0, 9, 9}, SpanResult::Nothing, 0, {}},
        {"between two columns", Quad(2.1, 0, 2.9, 0, 2.9, 5, 2.1, 5), 1, {0, 0, 9, 9}, SpanResult::Nothing, 0, {}},
        {"flat on the rectangle's top row", Quad(0, 0, 6, 0, 6, 3, 0, 3), 1, {0, 3, 10, 10}, SpanResult::Built, 3,
         Rows(1, {0, 6})},
        {"touches the rectangle's left column", Quad(-4, 1, 0, 1, 0, 4, -4, 4), 1, {0, 0, 9, 9}, SpanResult::Built,
         1, Rows(4, {0, 0})},
        {"one-pixel rectangle inside", Quad(0, 0, 8, 0, 8, 8, 0, 8), 1, {3, 4, 3, 4}, SpanResult::Built, 4,
         Rows(1, {3, 3})},
        {"misses the rectangle", Quad(20, 20, 25, 20, 25, 25, 20, 25), 1, {0, 0, 9, 9}, SpanResult::Nothing, 0, {}},
        {"corner beyond the pixel grid", Quad(0, 0, 3e9, 0, 3e9, 4, 0, 4), 1, {0, 0, 9, 9}, SpanResult::Nothing, 0,
         {}},
        {"NaN corner", Quad(0, 0, 4, 0, 4, kNaN, 0, 4), 1, {0, 0, 9, 9}, SpanResult::Nothing, 0, {}},
    };
    for (const Case& c : cases) {
        SpanTable spans;
        const SpanResult r =
            BuildQuadSpans(c.quad, c.rect.xMin, c.rect.yMin, c.rect.xMax, c.rect.yMax, c.orientation, spans);
        ASSERT_EQ(r, c.result) << c.name;
        if (r != SpanResult::Built) continue;
        EXPECT_EQ(spans.firstRow, c.firstRow) << c.name;
        // firstRow and lastRow are inclusive, so the row count is their difference plus one.
        ASSERT_EQ(spans.lastRow - spans.firstRow + 1, static_cast<std::int32_t>(c.rows.size())) << c.name;
        for (std::size_t k = 0; k < c.rows.size(); ++k) {
            EXPECT_EQ(spans.columns[static_cast<std::int64_t>(2 * k)], c.rows[k].first) << c.name << " row " << k;
            EXPECT_EQ(spans.columns[static_cast<std::int64_t>(2 * k + 1)], c.rows[k].second) << c.name << " row " << k;
        }
    }
}

TEST(ImageQuadGeometry, AffineCoeffFromQuadRecoversBothMappings) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        // The coefficient order is a, b, c, d, e, f, with x' = a·x + b·y + c and y' = d·x + e·y +
        // f; the shifts c and f range over -120..120.
        const AffineCoeffs m{value(random), value(random), 40 * value(random),
                             value(random), value(random), 40 * value(random)};
        Quadrangle q;
        // Footprints AffineQuad refuses, such as those of near-singular matrices, are skipped.
        if (AffineQuad({2, 5, 30, 20}, q, m) != StatusOk) continue;
        AffineCoeffs forward{}, inverse{};
        std::int32_t fo = -1, io = -1;
        // Region {2, 5, 30, 20} has its corner pixels at 2..31 × 5..24, which are the inclusive
        // bounds passed here; the last flag picks the inverse mapping.
        AffineCoeffFromQuad(2, 5, 31, 24, q, forward, fo, false);
        AffineCoeffFromQuad(2, 5, 31, 24, q, inverse, io, true);
        // The tolerance is relative to each coefficient, so the shifts of up to 120 get a wider
        // bound.
        for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(forward[i], m[i], 1e-9 * (1 + std::fabs(m[i])));
        // Both calls report the same orientation that QuadCheck gives for the footprint.
        EXPECT_EQ(fo, QuadCheck(q));
        EXPECT_EQ(io, QuadCheck(q));
        // The inverse takes corners 0, 1 and 2 back onto the rectangle.
        const double src[3][2] = {{2, 5}, {31, 5}, {31, 24}};
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(inverse[0] * q[k].x + inverse[1] * q[k].y + inverse[2], src[k][0], 1e-8);
            EXPECT_NEAR(inverse[3] * q[k].x + inverse[4] * q[k].y + inverse[5], src[k][1], 1e-8);
        }
    }
}

TEST(ImageQuadGeometry, ClippedSourceBoxAndDowngrades) {
    // The region is clipped to inclusive bounds: x1 = min(6 + 20, 10) - 1 = 9 and y1 = 2 + 3 - 1 =
    // 4.
    const image_sampling::SourceBox box = ClipSourceRegion({10, 8}, {6, 2, 20, 3});
    EXPECT_EQ(box.x0, 6);
    EXPECT_EQ(box.y0, 2);
    EXPECT_EQ(box.x1, 9);
    EXPECT_EQ(box.y1, 4);

    struct Case {
        std::int32_t interpolation;
        ImageSize size;
        bool thinRunsNearest;
        std::int32_t expected;
    };
    // In these cases, 4 on a side shorter than 4 becomes 2; with the flag, a side of 1 turns 2 or
    // 4 into 1; without the flag, 2 on a 1-wide image stays 2; and 4 on 4×4 is kept.
    const Case cases[] = {
        {4, {3, 10}, false, 2}, {4, {10, 3}, true, 2},  {4, {4, 4}, false, 4}, {2, {1, 9}, true, 1},
        {4, {9, 1}, true, 1},   {2, {1, 9}, false, 2}, {1, {2, 2}, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DowngradeInterpolation(c.interpolation, c.size, c.thinRunsNearest), c.expected)
            << c.interpolation << " on " << c.size.width << "x" << c.size.height;
}

TEST(ImageQuadGeometry, WarpHeadChecksInOrder) {
    std::uint8_t src[16] = {}, dst[16] = {};
    // The plane arrays are not const, so the later steps can null single planes; the planar
    // arguments point at these same arrays and see each change.
    const void* srcPlanes[4] = {src, src, src, src};
    void* dstPlanes[4] = {dst, dst, dst, dst};
    const WarpArgs valid{src, {4, 4}, 4, {0, 0, 4, 4}, dst, 4, {0, 0, 4, 4}, 0, 2};
    using Fault = TArgumentFault<WarpArgs>;
    // The faults are listed as pointers, then sizes and regions, then steps, then interpolation;
    // ExpectCheckOrder gets them in that order with CheckWarpHead as the call under test.
    const std::vector<Fault> faults = {
        {"null source", [](WarpArgs& a) { a.src = nullptr; }, StatusNullPointer},
        {"null destination", [](WarpArgs& a) { a.dst = nullptr; }, StatusNullPointer},
        {"source width 0", [](WarpArgs& a) { a.srcSize.width = 0; }, StatusBadSize},
        {"source height -1", [](WarpArgs& a) { a.srcSize.height = -1; }, StatusBadSize},
        {"source region x -1", [](WarpArgs& a) { a.srcRoi.x = -1; }, StatusBadSize},
        {"source region height 0", [](WarpArgs& a) { a.srcRoi.height = 0; }, StatusBadSize},
        {"destination region y -1", [](WarpArgs& a) { a.dstRoi.y = -1; }, StatusBadSize},
        {"destination region width 0", [](WarpArgs& a) { a.dstRoi.width = 0; }, StatusBadSize},
        {"source step 0", [](WarpArgs& a) { a.srcStep = 0; }, StatusBadStep},
        {"destination step -4", [](WarpArgs& a) { a.dstStep = -4; }, StatusBadStep},
        {"interpolation 3", [](WarpArgs& a) { a.interpolation = 3; }, StatusBadInterpolation},
        {"smoothing flag alone", [](WarpArgs& a) { a.interpolation = std::int32_t(0x80000000u); },
         StatusBadInterpolation},
    };
    ExpectCheckOrder("warp head", valid, faults, [](const WarpArgs& a) { return CheckWarpHead(a); },
                     [] { return true; });

    WarpArgs smooth = valid;
    smooth.interpolation = std::int32_t(0x80000004u);
    EXPECT_EQ(CheckWarpHead(smooth), StatusOk);

    // Planar layouts: every plane the layout uses must be there.
    WarpArgs planar = valid;
    planar.src = srcPlanes;
    planar.dst = dstPlanes;
    // With layout 8 + 5, every source and destination plane is checked, so nulling destination
    // plane 3 fails.
    planar.typeLayout = 8 + 5;
    EXPECT_EQ(CheckWarpHead(planar), StatusOk);
    dstPlanes[3] = nullptr;
    EXPECT_EQ(CheckWarpHead(planar), StatusNullPointer);
    // Layout 8 + 3 passes with destination plane 3 null, but it fails once source plane 2 is null.
    planar.typeLayout = 8 + 3;
    EXPECT_EQ(CheckWarpHead(planar), StatusOk);
    srcPlanes[2] = nullptr;
    EXPECT_EQ(CheckWarpHead(planar), StatusNullPointer);
    // Interpolation is reported before the missing plane, so the plane check comes after it.
    planar.interpolation = 3;
    EXPECT_EQ(CheckWarpHead(planar), StatusBadInterpolation);
}

} // namespace
