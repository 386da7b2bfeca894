// The perspective transform and bound built-ins: the check order, the
// worked examples, the solved matrix mapping the region's corners onto
// random convex quadrangles, and the solution against
// cv::getPerspectiveTransform once both are normalised by c22.
#include "primitives/image/geometry/ImagePerspective.h"
#include "tests/primitives/image/ImageTestSupport.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using image_perspective::PerspectiveCoeffs;

struct TTransformCall {
    ImageRect roi;
    double quad[4][2];
    bool nullQuad = false, nullCoeffs = false;
};

struct TPoint {
    double x, y;
};

TPoint Map(const double c[3][3], double x, double y) {
    const double w = c[2][0] * x + c[2][1] * y + c[2][2];
    return {(c[0][0] * x + c[0][1] * y + c[0][2]) / w, (c[1][0] * x + c[1][1] * y + c[1][2]) / w};
}

TEST(ImagePerspectiveTest, TransformChecksComeInTheirOrder) {
    double coeffs[3][3];
    std::memset(coeffs, 0x5a, sizeof coeffs);
    double saved[3][3];
    std::memcpy(saved, coeffs, sizeof coeffs);
    const TTransformCall valid{{0, 0, 100, 50}, {{10, 5}, {120, 20}, {110, 90}, {0, 70}}};
    using Fault = TArgumentFault<TTransformCall>;
    const std::vector<Fault> faults = {
        {"null quad", [](TTransformCall& a) { a.nullQuad = true; }, StatusNullPointer},
        {"null coeffs", [](TTransformCall& a) { a.nullCoeffs = true; }, StatusNullPointer},
        {"negative x", [](TTransformCall& a) { a.roi.x = -1; }, StatusBadSize},
        {"negative y", [](TTransformCall& a) { a.roi.y = -1; }, StatusBadSize},
        {"zero width", [](TTransformCall& a) { a.roi.width = 0; }, StatusBadSize},
        {"zero height", [](TTransformCall& a) { a.roi.height = 0; }, StatusBadSize},
        {"bow-tie quad",
         [](TTransformCall& a) {
             const double bowTie[4][2] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
             std::memcpy(a.quad, bowTie, sizeof bowTie);
         },
         StatusBadTransformQuad},
        {"three corners in a line",
         [](TTransformCall& a) {
             const double line[4][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
             std::memcpy(a.quad, line, sizeof line);
         },
         StatusBadTransformQuad},
        {"width 1", [](TTransformCall& a) { a.roi.width = 1; }, StatusRoiTooSmall},
        {"height 1", [](TTransformCall& a) { a.roi.height = 1; }, StatusRoiTooSmall},
    };
    ExpectCheckOrder(
        "ippiGetPerspectiveTransform", valid, faults,
        [&](const TTransformCall& a) {
            return Primitives.ippiGetPerspectiveTransform(a.roi, a.nullQuad ? nullptr : a.quad,
                                                          a.nullCoeffs ? nullptr : coeffs);
        },
        [&] { return std::memcmp(coeffs, saved, sizeof coeffs) == 0; });
}

TEST(ImagePerspectiveTest, TransformWorkedExamples) {
    double c[3][3];
    const double unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    ASSERT_EQ(Primitives.ippiGetPerspectiveTransform({0, 0, 2, 2}, unit, c), StatusOk);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(c[i / 3][i % 3], identity[i]) << i; // -0.0 == 0.0

    const double quad[4][2] = {{10, 5}, {120, 20}, {110, 90}, {0, 70}};
    ASSERT_EQ(Primitives.ippiGetPerspectiveTransform({0, 0, 100, 50}, quad, c), StatusOk);
    EXPECT_EQ(c[2][2], 1.0);
    const TPoint corners[4] = {{0, 0}, {99, 0}, {99, 49}, {0, 49}};
    for (int i = 0; i < 4; ++i) {
        const TPoint p = Map(c, corners[i].x, corners[i].y);
        EXPECT_NEAR(p.x, quad[i][0], 1e-9) << i;
        EXPECT_NEAR(p.y, quad[i][1], 1e-9) << i;
    }
    // An offset rectangle: the matrix is not normalised.
    ASSERT_EQ(Primitives.ippiGetPerspectiveTransform({7, 3, 100, 50}, quad, c), StatusOk);
    EXPECT_NE(c[2][2], 1.0);
}

// Random convex quadrangles (both orientations) and rectangles: the solved
// matrix maps the region's corner pixels onto the corners to 1e-9, and
// equals OpenCV's solution of the same four point pairs up to scale and to
// OpenCV's precision.
TEST(ImagePerspectiveTest, TransformMapsRegionCornersOntoRandomConvexQuads) {
    std::mt19937 random(22);
    std::uniform_real_distribution<double> jitter(-0.6, 0.6), stretch(0.3, 1.0);
    std::uniform_int_distribution<int> origin(0, 300), size(2, 900);
    for (int trial = 0; trial < 400; ++trial) {
        // One corner per quarter of an ellipse, so the quadrangle is convex
        // and not close to a triangle; every other trial runs the other way.
        const double sign = trial % 2 == 0 ? 1 : -1;
        const double rx = 150 * stretch(random), ry = 100 * stretch(random);
        double quad[4][2];
        for (int i = 0; i < 4; ++i) {
            const double t = sign * (i * 1.5707963267948966 + jitter(random));
            quad[i][0] = 200 + rx * std::cos(t);
            quad[i][1] = 150 + ry * std::sin(t);
        }
        const ImageRect roi{origin(random), origin(random), size(random), size(random)};
        double c[3][3];
        const PrimitiveStatus status = Primitives.ippiGetPerspectiveTransform(roi, quad, c);
        ASSERT_EQ(status, StatusOk) << trial;
        const double x0 = roi.x, y0 = roi.y, x1 = roi.x + roi.width - 1.0,
                     y1 = roi.y + roi.height - 1.0;
        const TPoint corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        std::vector<cv::Point2f> from, to;
        for (int i = 0; i < 4; ++i) {
            const TPoint p = Map(c, corners[i].x, corners[i].y);
            EXPECT_NEAR(p.x, quad[i][0], 1e-9 * 400) << trial << " corner " << i;
            EXPECT_NEAR(p.y, quad[i][1], 1e-9 * 400) << trial << " corner " << i;
        }
        // OpenCV takes float points: the corners are rounded to float first,
        // so both solve the same problem. Its solution maps the corners only
        // to within about 1e-5 pixels (ours to within 1e-12), so the two
        // normalised matrices agree to about 1e-6 of their largest element.
        for (int i = 0; i < 4; ++i) {
            from.emplace_back(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
            quad[i][0] = static_cast<float>(quad[i][0]);
            quad[i][1] = static_cast<float>(quad[i][1]);
            to.emplace_back(static_cast<float>(quad[i][0]), static_cast<float>(quad[i][1]));
        }
        ASSERT_EQ(Primitives.ippiGetPerspectiveTransform(roi, quad, c), StatusOk);
        // OpenCV fixes c22 = 1, the denominator at (0, 0): when that is small
        // next to the denominators at the region's corners, its system is
        // ill-conditioned and the comparison says nothing.
        double wMax = 0;
        for (const TPoint& p : corners)
            wMax = std::max(wMax, std::fabs(c[2][0] * p.x + c[2][1] * p.y + c[2][2]));
        if (std::fabs(c[2][2]) < 0.05 * wMax) continue;
        const cv::Mat peer = cv::getPerspectiveTransform(from, to);
        double worst = 0, largest = 0;
        for (int i = 0; i < 9; ++i) {
            const double ours = c[i / 3][i % 3] / c[2][2];
            const double theirs = peer.at<double>(i / 3, i % 3) / peer.at<double>(2, 2);
            worst = std::max(worst, std::fabs(ours - theirs));
            largest = std::max(largest, std::fabs(theirs));
        }
        EXPECT_LE(worst, 1e-5 * largest) << trial;
    }
}

TEST(ImagePerspectiveTest, BoundWorkedExamplesAndStatuses) {
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double b[2][2] = {{9, 9}, {9, 9}};
    ASSERT_EQ(Primitives.ippiGetPerspectiveBound({2, 3, 4, 5}, b, identity), StatusOk);
    EXPECT_EQ(b[0][0], 2);
    EXPECT_EQ(b[0][1], 3);
    EXPECT_EQ(b[1][0], 5);
    EXPECT_EQ(b[1][1], 7);
    // A collapsed footprint still has its bound.
    ASSERT_EQ(Primitives.ippiGetPerspectiveBound({2, 3, 1, 5}, b, identity), StatusBadQuadrangle);
    EXPECT_EQ(b[0][0], 2);
    EXPECT_EQ(b[0][1], 3);
    EXPECT_EQ(b[1][0], 2);
    EXPECT_EQ(b[1][1], 7);
    // A true perspective: the bound is that of the mapped corners.
    const double tilt[3][3] = {{1, 0.1, 3}, {0.05, 1, 2}, {0.001, 0.002, 1}};
    ASSERT_EQ(Primitives.ippiGetPerspectiveBound({0, 0, 50, 40}, b, tilt), StatusOk);
    double xs[4], ys[4];
    const TPoint corners[4] = {{0, 0}, {49, 0}, {49, 39}, {0, 39}};
    for (int i = 0; i < 4; ++i) {
        const TPoint p = Map(tilt, corners[i].x, corners[i].y);
        xs[i] = p.x;
        ys[i] = p.y;
    }
    EXPECT_EQ(b[0][0], *std::min_element(xs, xs + 4));
    EXPECT_EQ(b[1][1], *std::max_element(ys, ys + 4));

    double untouched[2][2] = {{9, 9}, {9, 9}};
    EXPECT_EQ(Primitives.ippiGetPerspectiveBound({-1, 3, 4, 5}, untouched, identity),
              StatusBadSize);
    EXPECT_EQ(Primitives.ippiGetPerspectiveBound({2, 3, 4, 0}, untouched, identity), StatusBadSize);
    EXPECT_EQ(Primitives.ippiGetPerspectiveBound({2, 3, 4, 5}, untouched, nullptr),
              StatusNullPointer);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(untouched[i / 2][i % 2], 9);
    EXPECT_EQ(Primitives.ippiGetPerspectiveBound({2, 3, 4, 5}, nullptr, identity),
              StatusNullPointer);
}

} // namespace
