// The bilinear transform: the inverse record against the map it inverts on
// random, affine and nearly affine coefficient sets (the near-parallelogram
// footprints among them), the solved coefficients against their corners,
// the transform and bound statuses; and every member of the three bilinear
// kernel families on identity maps, with the clip box, the half-pixel
// shift and the canaries of the channels and rows a member must not write.
#include "primitives/image/geometry/ImageBilinear.h"
#include "primitives/image/geometry/ImageBilinearKernels.h"
#include "tests/primitives/image/GeometryTestSupport.h"
#include "tests/support/GuardedImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace image_bilinear;
using namespace image_sampling;
using image_geometry::Quadrangle;

struct Point {
    double x, y;
};

// Coefficients 0 to 3 give x and 4 to 7 give y, the xy term first. {0, 1, 0, 0, 0, 0, 1, 0} is the
// identity.
Point Map(const BilinearCoeffs& c, double x, double y) {
    return {c[0] * x * y + c[1] * x + c[2] * y + c[3], c[4] * x * y + c[5] * x + c[6] * y + c[7]};
}

// The source position the inverse record gives for destination (u, v).
Point Invert(const BilinearInverse& inv, double u, double v) {
    // Calls the row inverse for one pixel. It passes the values at (u, v) of three linear forms
    // built from b, together with their steps b[5], b[4] and b[0] along u.
    const auto& b = inv.b;
    double out[2];
    BilinearRowInverse(out, 1, b[5] * u + b[7] * v + b[9], b[5], b[4] * u + b[6] * v + b[8], b[4],
                       b[0] * u + b[1] * v + b[2], b[0], b[3], b[10], inv.form, inv.rootFlag);
    return {out[0], out[1]};
}

struct RoundTripCase {
    const char* name;
    ImageRect region;
    BilinearCoeffs c;
};

// Worst distance, over points of the region, between a point and the
// inverse of its image; -1 when the footprint is refused.
double WorstRoundTrip(const RoundTripCase& k, std::mt19937& random, int* form = nullptr) {
    Quadrangle quad;
    // A quad that BilinearQuad refuses ends the case with -1.
    if (BilinearQuad(k.region, quad, k.c) != StatusOk) return -1;
    const double x0 = k.region.x, y0 = k.region.y;
    const double x1 = x0 + k.region.width - 1, y1 = y0 + k.region.height - 1;
    BilinearInverse inv;
    // The solve's return value is not needed here; only the inverse record is read.
    BilinearCoeffSolve(x0, y0, x1, y1, quad, nullptr, &inv, &k.c);
    if (form) *form = inv.form;
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        // Samples 0 to 3 are the region's corners in the order (x0, y0), (x1, y0), (x1, y1), (x0,
        // y1). The other 196 are uniform inside the region.
        const double x = i < 4 ? (i % 3 == 0 ? x0 : x1) : ux(random);
        const double y = i < 4 ? (i < 2 ? y0 : y1) : uy(random);
        const Point d = Map(k.c, x, y);
        const Point s = Invert(inv, d.x, d.y);
        worst = std::max({worst, std::fabs(s.x - x), std::fabs(s.y - y)});
        // An error of 1e300 or more ends the loop early and returns 1e300.
        if (!(worst < 1e300)) return 1e300;
    }
    return worst;
}

TEST(ImageBilinear, InverseRecordRoundTripsOnCurvedAffineAndNearlyAffineMaps) {
    // One degree in radians.
    const double deg = std::acos(-1.0) / 180;
    // Thin strips rotated by 1 and 0.05 degrees, xy terms of 1e-13 and 1e-11, and a region offset
    // to (5000, 7000) test near-degenerate inverses. Each is accepted and round-trips within 1e-6.
    const RoundTripCase fixed[] = {
        {"affine 640x2 (small shear)", {0, 0, 640, 2}, {0, 1, 0.001, 0, 0, 0.003, 1, 0}},
        {"1 degree strip 1024x4",
         {0, 0, 1024, 4},
         {0, std::cos(deg), std::sin(deg), 10.5, 0, -std::sin(deg), std::cos(deg), 20.25 + 1024 * std::sin(deg)}},
        {"0.05 degree strip 320x8",
         {0, 0, 320, 8},
         {0, std::cos(0.05 * deg), std::sin(0.05 * deg), 3, 0, -std::sin(0.05 * deg), std::cos(0.05 * deg), 9}},
        {"identity", {3, 5, 40, 30}, {0, 1, 0, 0, 0, 0, 1, 0}},
        {"top and bottom parallel", {0, 0, 50, 40}, {0.01, 1, 0.2, 5, 0, 0, 1.2, 3}},
        {"left and right parallel", {0, 0, 50, 40}, {0, 1.1, 0, 5, 0.01, 0.1, 1, 3}},
        {"curved", {2, 1, 60, 50}, {0.004, 0.9, 0.1, 4, -0.003, 0.2, 1.1, 7}},
        {"nearly affine 1e-13", {0, 0, 800, 600}, {1e-13, 0.98, 0.05, 12, -2e-13, -0.04, 1.01, 30}},
        {"nearly affine 1e-11 far away", {5000, 7000, 300, 200}, {1e-11, 1, 0.3, -4000, 3e-11, -0.2, 1, -6500}},
    };
    std::mt19937 random(22);
    for (const RoundTripCase& k : fixed) {
        const double worst = WorstRoundTrip(k, random);
        ASSERT_GE(worst, 0) << k.name;
        EXPECT_LT(worst, 1e-6) << k.name;
    }
    // Random maps of each kind: affine, nearly affine and curved, the
    // region's shape from square to a flat strip.
    std::uniform_real_distribution<double> unit(-1, 1);
    // The sizes of the xy terms: 0 is exactly affine, and 1e-4 is clearly curved.
    const double scales[] = {0, 1e-15, 1e-13, 1e-11, 1e-9, 1e-6, 1e-4};
    int tried = 0;
    for (int i = 0; i < 1400; ++i) {
        const double bend = scales[i % 7];
        // One side is 2 to 1001 pixels and the other 2 to 41. Even i lays the strip out wide, odd
        // i tall.
        const int w = 2 + static_cast<int>(random() % 1000), h = 2 + static_cast<int>(random() % 40);
        const bool flat = i % 2 == 0;
        const RoundTripCase k{"random",
                              {static_cast<std::int32_t>(random() % 50), static_cast<std::int32_t>(random() % 50),
                               flat ? w : h, flat ? h : w},
                              {bend * unit(random), 1 + 0.2 * unit(random), 0.2 * unit(random), 100 * unit(random),
                               bend * unit(random), 0.2 * unit(random), 1 + 0.2 * unit(random), 100 * unit(random)}};
        const double worst = WorstRoundTrip(k, random);
        // Refused footprints are skipped. At least 1000 of the 1400 must still be tried.
        if (worst < 0) continue;
        ++tried;
        EXPECT_LT(worst, 1e-6) << "case " << i << " bend " << bend << " region " << k.region.width << "x"
                               << k.region.height;
    }
    EXPECT_GT(tried, 1000);
}

TEST(ImageBilinear, AffineMapsGetTheAffineFormAndCurvedMapsTheQuadratic) {
    std::mt19937 random(3);
    int form = -1;
    WorstRoundTrip({"affine", {0, 0, 640, 2}, {0, 1, 0.001, 0, 0, 0.003, 1, 0}}, random, &form);
    // Form 3 has no xy term in either coordinate.
    EXPECT_EQ(form, 3);
    WorstRoundTrip({"curved", {2, 1, 60, 50}, {0.004, 0.9, 0.1, 4, -0.003, 0.2, 1.1, 7}}, random, &form);
    EXPECT_EQ(form, 0);
    WorstRoundTrip({"top and bottom parallel", {0, 0, 50, 40}, {0.01, 1, 0.2, 5, 0, 0, 1.2, 3}}, random, &form);
    // Form 1 is for a y map with no x or xy term. Form 2 is for an x map with no y or xy term.
    EXPECT_EQ(form, 1);
    WorstRoundTrip({"left and right parallel", {0, 0, 50, 40}, {0, 1.1, 0, 5, 0.01, 0.1, 1, 3}}, random, &form);
    EXPECT_EQ(form, 2);
    // An xy term of 1e-14 over 800 x 600 is still classed as affine.
    WorstRoundTrip({"bend of 1e-14", {0, 0, 800, 600}, {1e-14, 0.98, 0.05, 12, -2e-14, -0.04, 1.01, 30}}, random,
                   &form);
    EXPECT_EQ(form, 3);
}

TEST(ImageBilinear, SolvedCoefficientsCarryTheRegionCornersOntoTheQuad) {
    double identity[2][4];
    const double unitSquare[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Region (0, 0, 2, 2) has its last pixel at (1, 1), so mapping it onto the unit square must
    // give the identity exactly.
    ASSERT_EQ(builtin::ippiGetBilinearTransform({0, 0, 2, 2}, unitSquare, identity), StatusOk);
    const double expected[2][4] = {{0, 1, 0, 0}, {0, 0, 1, 0}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(identity[i / 4][i % 4], expected[i / 4][i % 4]) << i;

    std::mt19937 random(5);
    std::uniform_real_distribution<double> jitter(-20, 20);
    for (int i = 0; i < 200; ++i) {
        const ImageRect r{static_cast<std::int32_t>(random() % 30), static_cast<std::int32_t>(random() % 30),
                          2 + static_cast<std::int32_t>(random() % 300), 2 + static_cast<std::int32_t>(random() % 300)};
        // The quad's corners follow the same order as the corners mapped below. A ±20 jitter keeps
        // the quad from folding.
        const double quad[4][2] = {{100 + jitter(random), 100 + jitter(random)},
                                   {400 + jitter(random), 120 + jitter(random)},
                                   {420 + jitter(random), 380 + jitter(random)},
                                   {90 + jitter(random), 400 + jitter(random)}};
        double rows[2][4];
        ASSERT_EQ(builtin::ippiGetBilinearTransform(r, quad, rows), StatusOk);
        // Converts the two 4-element rows into the 8-coefficient form that Map reads.
        const BilinearCoeffs c = CoeffsFromRows(rows);
        const double x0 = r.x, y0 = r.y, x1 = r.x + r.width - 1, y1 = r.y + r.height - 1;
        const Point corners[4] = {Map(c, x0, y0), Map(c, x1, y0), Map(c, x1, y1), Map(c, x0, y1)};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(corners[k].x, quad[k][0], 1e-9) << i << " corner " << k;
            EXPECT_NEAR(corners[k].y, quad[k][1], 1e-9) << i << " corner " << k;
        }
    }
}

struct TransformArgs {
    ImageRect roi;
    double quad[4][2];
};

TEST(ImageBilinear, TransformStatusesInCheckOrder) {
    const TransformArgs valid{{1, 2, 10, 8}, {{0, 0}, {9, 1}, {10, 8}, {-1, 7}}};
    double coeffs[2][4] = {{7, 7, 7, 7}, {7, 7, 7, 7}};
    // Corners (0, 0), (9, 1) and (18, 2) share the slope 1/9. The bow-tie swaps corners 2 and 3. A
    // width or height of 1 is reported only after the quad checks, unlike 0.
    const std::vector<TArgumentFault<TransformArgs>> faults = {
        {"x < 0", [](TransformArgs& a) { a.roi.x = -1; }, StatusBadSize},
        {"y < 0", [](TransformArgs& a) { a.roi.y = -1; }, StatusBadSize},
        {"width 0", [](TransformArgs& a) { a.roi.width = 0; }, StatusBadSize},
        {"height 0", [](TransformArgs& a) { a.roi.height = 0; }, StatusBadSize},
        {"corners 0, 1, 2 collinear", [](TransformArgs& a) { a.quad[2][0] = 18, a.quad[2][1] = 2; },
         StatusBadTransformQuad},
        {"bow-tie", [](TransformArgs& a) { a.quad[2][0] = -1, a.quad[2][1] = 7, a.quad[3][0] = 10, a.quad[3][1] = 8; },
         StatusBadTransformQuad},
        {"width 1", [](TransformArgs& a) { a.roi.width = 1; }, StatusRoiTooSmall},
        {"height 1", [](TransformArgs& a) { a.roi.height = 1; }, StatusRoiTooSmall},
    };
    ExpectCheckOrder(
        "ippiGetBilinearTransform", valid, faults,
        [&](const TransformArgs& a) { return builtin::ippiGetBilinearTransform(a.roi, a.quad, coeffs); },
        [&] { return coeffs[0][0] == 7 && coeffs[1][3] == 7; });
    // Null pointers are checked outside the ordered list.
    EXPECT_EQ(builtin::ippiGetBilinearTransform(valid.roi, nullptr, coeffs), StatusNullPointer);
    EXPECT_EQ(builtin::ippiGetBilinearTransform(valid.roi, valid.quad, nullptr), StatusNullPointer);
}

TEST(ImageBilinear, BoundIsWrittenForAGoodAndABowTieFootprintOnly) {
    double bound[2][2] = {{7, 7}, {7, 7}};
    const double curved[2][4] = {{0.01, 1, 0.5, 3}, {0.02, 0.2, 1, -4}};
    // bound[0] receives the minimum x and y, and bound[1] the maximum x and y.
    ASSERT_EQ(builtin::ippiGetBilinearBound({0, 0, 11, 21}, bound, curved), StatusOk);
    // Corners T(0,0) = (3,-4), T(10,0) = (13,-2),
    // T(0,20) = (13,16); T(10,20) = (25,22).
    EXPECT_DOUBLE_EQ(bound[0][0], 3);
    EXPECT_DOUBLE_EQ(bound[0][1], -4);
    EXPECT_DOUBLE_EQ(bound[1][0], 25);
    EXPECT_DOUBLE_EQ(bound[1][1], 22);

    // Corner 2 lands at (-5, 10), left of corner 3 at (0, 10): the edge
    // from corner 1 crosses the edge back to corner 0.
    const double bowTie[2][4] = {{-0.15, 1, 0, 0}, {0, 0, 1, 0}};
    double crossed[2][2] = {{7, 7}, {7, 7}};
    // With x' = x - 0.15 x y over 11x11, corner (10, 10) maps to x = 10 - 15 = -5. The status is
    // an error, yet the bound is still written.
    EXPECT_EQ(builtin::ippiGetBilinearBound({0, 0, 11, 11}, crossed, bowTie), StatusBadQuadrangle);
    EXPECT_DOUBLE_EQ(crossed[0][0], -5);
    EXPECT_DOUBLE_EQ(crossed[0][1], 0);
    EXPECT_DOUBLE_EQ(crossed[1][0], 10);
    EXPECT_DOUBLE_EQ(crossed[1][1], 10);

    double untouched[2][2] = {{7, 7}, {7, 7}};
    // Bad sizes return before the bound is written.
    EXPECT_EQ(builtin::ippiGetBilinearBound({0, 0, 0, 5}, untouched, curved), StatusBadSize);
    EXPECT_EQ(builtin::ippiGetBilinearBound({-1, 0, 5, 5}, untouched, curved), StatusBadSize);
    EXPECT_EQ(untouched[0][0], 7);
    EXPECT_EQ(untouched[1][1], 7);
    EXPECT_EQ(builtin::ippiGetBilinearBound({0, 0, 5, 5}, nullptr, curved), StatusNullPointer);
}

TEST(ImageBilinear, RowInverseWritesNothingForNoPixelsOrAnUnknownForm) {
    double out[4] = {7, 7, 7, 7};
    // A count of 0 or -1 writes nothing; form 4 writes nothing even for 2 pixels.
    BilinearRowInverse(out, 0, 1, 1, 1, 1, 1, 1, 0, 0, 3, 0);
    BilinearRowInverse(out, -1, 1, 1, 1, 1, 1, 1, 0, 0, 3, 0);
    BilinearRowInverse(out, 2, 1, 1, 1, 1, 1, 1, 0, 0, 4, 0);
    for (double v : out)
        EXPECT_EQ(v, 7);
}

// The kernel families.

int ElementsPerPixel(Layout l) {
    // C1 has 1 sample per pixel, C3 and P3 have 3, and every other layout has 4.
    return l == Layout::C1 ? 1 : l == Layout::C3 || l == Layout::P3 ? 3 : 4;
}

constexpr double kIdentity[8] = {0, 1, 0, 0, 0, 0, 1, 0};

// Decodes a member index into its layout and sample type. Planar layouts are P3 and P4, and AC4
// writes 3 of its 4 samples. The source and destination are seeded from member and member + 77, so
// they start different.
template <class T> struct TMemberFixture {
    BilinearMember m;
    bool planar;
    int elements, written;
    TLayoutImage<T> src, dst;
    explicit TMemberFixture(std::size_t member, int width = 9, int height = 7)
        : m(DecodeBilinearMember(member)), planar(m.layout == Layout::P3 || m.layout == Layout::P4),
          elements(ElementsPerPixel(m.layout)), written(m.layout == Layout::AC4 ? 3 : elements),
          src(width, height, elements, planar, static_cast<std::uint32_t>(member)),
          dst(width, height, elements, planar, static_cast<std::uint32_t>(member + 77)) {}

    // Pixel (x, y) of the destination is the source pixel when `inside`,
    // else kept its value; nothing else changed.
    template <class Inside> void Expect(std::size_t member, const char* table, Inside inside) {
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x)
                for (int c = 0; c < written; ++c) {
                    const double want = inside(x, y) ? src.At(x, y, c) : dst.Before(x, y, c);
                    // Float cubic carries the power form's residue at the edges.
                    ASSERT_NEAR(dst.At(x, y, c), want, m.isFloat ? 1e-9 : 0)
                        << table << " member " << member << " pixel " << x << "," << y << " channel " << c;
                }
        EXPECT_EQ(dst.StrayWrite(written), "") << table << " member " << member;
    }
};

class BilinearMemberTest : public ::testing::TestWithParam<std::size_t> {
protected:
    template <class T> void Backward() {
        const std::size_t i = GetParam();
        TMemberFixture<T> f(i);
        // The trailing 8 and 6 are the 9 x 7 source's last column and row.
        BilinearBackKernelTable()[i](f.src.Src(), f.dst.Dst(), f.src.Step(), f.dst.Step(), 0, 0, 9, 7,
                                     kIdentity, 8, 6);
        f.Expect(i, "backward", [](int, int) { return true; });
    }
    template <class T> void BackwardClip() {
        const std::size_t i = GetParam();
        TMemberFixture<T> f(i);
        // The box (2, 1) .. (6, 5): the pixels outside it keep their values.
        BilinearBackClipKernelTable()[i](f.src.Src(), f.dst.Dst(), f.src.Step(), f.dst.Step(), 0, 0, 9, 7,
                                         kIdentity, 2, 1, 6, 5, 8, 6);
        f.Expect(i, "backward clip", [](int x, int y) { return x >= 2 && x <= 6 && y >= 1 && y <= 5; });
    }
    // Identity through the affine form, over the spans of the region (1, 1)
    // .. (7, 5) inside the 9 x 7 destination.
    template <class T> void Forward() {
        const std::size_t i = GetParam();
        TMemberFixture<T> f(i);
        const BilinearCoeffs identity{0, 1, 0, 0, 0, 0, 1, 0};
        Quadrangle quad;
        ASSERT_EQ(BilinearQuad({1, 1, 7, 5}, quad, identity), StatusOk);
        BilinearInverse inv;
        // An identity map must give the affine inverse (form 3). The solve's return value is the
        // orientation the span builder needs.
        const std::int32_t orientation = BilinearCoeffSolve(1, 1, 7, 5, quad, nullptr, &inv, &identity);
        ASSERT_EQ(inv.form, 3);
        image_geometry::SpanTable spans;
        ASSERT_EQ(image_geometry::BuildQuadSpans(quad, 0, 0, 8, 6, orientation, spans),
                  image_geometry::SpanResult::Built);
        // Two doubles of work per column of the 9-wide destination.
        std::vector<double> work(2 * 9);
        std::vector<T*> planes;
        void* dstRow = f.dst.Dst();
        // Planar members get an array of plane pointers at the first span row. Packed members get
        // a pointer to that row.
        if (f.planar) {
            for (int c = 0; c < f.elements; ++c)
                planes.push_back(&f.dst.At(0, spans.firstRow, c));
            dstRow = planes.data();
        } else {
            dstRow = &f.dst.At(0, spans.firstRow, 0);
        }
        BilinearKernelTable()[i](f.src.Src(), dstRow, f.src.Step(), f.dst.Step(), spans.firstRow, spans.lastRow,
                                 spans.columns.get(), inv.b.data(), inv.form, inv.rootFlag, work.data(), 8, 6);
        f.Expect(i, "forward", [](int x, int y) { return x >= 1 && x <= 7 && y >= 1 && y <= 5; });
    }
};

TEST_P(BilinearMemberTest, BackwardCopiesOnTheIdentity) {
    // isFloat chooses float or 8-bit samples for the fixture.
    DecodeBilinearMember(GetParam()).isFloat ? Backward<float>() : Backward<std::uint8_t>();
}
TEST_P(BilinearMemberTest, BackwardClipWritesOnlyInsideTheBox) {
    DecodeBilinearMember(GetParam()).isFloat ? BackwardClip<float>() : BackwardClip<std::uint8_t>();
}
TEST_P(BilinearMemberTest, ForwardCopiesTheRegionThroughTheAffineForm) {
    DecodeBilinearMember(GetParam()).isFloat ? Forward<float>() : Forward<std::uint8_t>();
}

// One test instance for each member index from 0 to kBilinearKernelCount - 1.
INSTANTIATE_TEST_SUITE_P(AllMembers, BilinearMemberTest,
                         ::testing::Range<std::size_t>(0, kBilinearKernelCount));

TEST(ImageBilinear, HalfPixelShiftTakesTheRightNeighbour) {
    // x = u + 0.5: nearest takes column u + 1; 8-bit linear rounds the
    // mean of columns u and u + 1 half up (10 and 13 give 12).
    const double shift[8] = {0, 1, 0, 0.5, 0, 0, 1, 0};
    const std::uint8_t src[2][4] = {{10, 13, 40, 41}, {10, 13, 40, 41}};
    std::uint8_t nearest[2][3] = {}, linear[2][3] = {};
    // Members 0 and 1 are run with a 3 x 2 destination; 3 and 1 are the 4 x 2 source's last column
    // and row.
    BilinearBackKernelTable()[0](src, nearest, 4, 3, 0, 0, 3, 2, shift, 3, 1);
    BilinearBackKernelTable()[1](src, linear, 4, 3, 0, 0, 3, 2, shift, 3, 1);
    for (int y = 0; y < 2; ++y) {
        // At x = 0.5 nearest rounds up to column 1, which holds 13.
        EXPECT_EQ(nearest[y][0], 13);
        EXPECT_EQ(nearest[y][1], 40);
        EXPECT_EQ(nearest[y][2], 41);
        EXPECT_EQ(linear[y][0], 12);
        EXPECT_EQ(linear[y][1], 27); // trunc(26.5 + 0.5)
        EXPECT_EQ(linear[y][2], 41); // 40.5 + 0.5
    }
}

TEST(ImageBilinear, ClipKernelBoxIsInclusiveAtItsFarEdge) {
    // x = u + s: with s = 0 column 3 lands exactly on the box's last column
    // and is written; 1e-9 further it is left alone.
    for (double s : {0.0, 1e-9}) {
        const double c[8] = {0, 1, 0, s, 0, 0, 1, 0};
        std::uint8_t src[1][8] = {{1, 2, 3, 4, 5, 6, 7, 8}};
        std::uint8_t dst[1][5] = {{99, 99, 99, 99, 99}};
        // The box runs from (0, 0) to (3, 0); 7 and 0 are the 8 x 1 source's last column and row.
        BilinearBackClipKernelTable()[0](src, dst, 8, 5, 0, 0, 5, 1, c, 0, 0, 3, 0, 7, 0);
        EXPECT_EQ(dst[0][3], s == 0 ? 4 : 99) << s;
        // Column 4 lies past the box for both shifts, so it keeps 99.
        EXPECT_EQ(dst[0][4], 99) << s;
    }
}

} // namespace
