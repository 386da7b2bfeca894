// The rotation and shear bound and shift built-ins: the worked examples,
// the shift's fixed point at general angles, angle reduction and the
// statuses that leave the outputs unwritten.
#include "primitives/image/geometry/ImageRotate.h"
#include "primitives/image/geometry/ImageShear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Expected bound corners in the order xMin, yMin, xMax, yMax, matching b[0][0], b[0][1], b[1][0]
// and b[1][1] of the bound array.
struct Bound {
    double xMin, yMin, xMax, yMax;
};

// Compares with EXPECT_EQ, so any rounding in a reported corner fails the check; name labels the
// failing case.
void ExpectBound(const double b[2][2], Bound e, const char* name) {
    EXPECT_EQ(b[0][0], e.xMin) << name;
    EXPECT_EQ(b[0][1], e.yMin) << name;
    EXPECT_EQ(b[1][0], e.xMax) << name;
    EXPECT_EQ(b[1][1], e.yMax) << name;
}

TEST(ImageRotateShearBound, RotateShiftAtRightAnglesAndWholeTurns) {
    struct Case {
        double angle, xShift, yShift;
    };
    // Each case gives the shift that keeps the centre (10, 20) fixed. At 90 the matrix is x' = y +
    // xs, y' = -x + ys, so 10 = 20 + xs gives -10 and 20 = -10 + ys gives 30. At 180, 10 = -10 +
    // xs gives 20 and 20 = -20 + ys gives 40. -270 and 450 must give the same shift as 90, and 720
    // the same as 0.
    const Case cases[] = {{90, -10, 30}, {-90, 30, 10}, {-270, -10, 30}, {450, -10, 30},
                          {720, 0, 0},   {0, 0, 0},     {180, 20, 40},   {-180, 20, 40}};
    for (const Case& c : cases) {
        // Seeded with 99 so a call that returned StatusOk without writing would fail the
        // comparison.
        double xs = 99, ys = 99;
        ASSERT_EQ(builtin::ippiGetRotateShift(10, 20, c.angle, &xs, &ys), StatusOk) << c.angle;
        EXPECT_EQ(xs, c.xShift) << c.angle;
        EXPECT_EQ(ys, c.yShift) << c.angle;
    }
    double xs = 99;
    // Either output being null yields StatusNullPointer, and xs keeps its 99, so the non-null
    // output is not written before the check.
    EXPECT_EQ(builtin::ippiGetRotateShift(10, 20, 30, &xs, nullptr), StatusNullPointer);
    EXPECT_EQ(builtin::ippiGetRotateShift(10, 20, 30, nullptr, &xs), StatusNullPointer);
    EXPECT_EQ(xs, 99);
}

TEST(ImageRotateShearBound, RotateShiftKeepsTheCentreInPlace) {
    // Angles cover negatives, values beyond a whole turn and a tiny angle; for each, the returned
    // shift must map the centre (37.5, -12.25) onto itself.
    for (double angle : {30.0, -45.0, 123.4, 359.9, -1000.5, 1e-3}) {
        double xs = 0, ys = 0;
        ASSERT_EQ(builtin::ippiGetRotateShift(37.5, -12.25, angle, &xs, &ys), StatusOk);
        // Builds the matrix from the reduced angle and the returned shifts, then applies it to the
        // centre; rows 0..2 give x' and rows 3..5 give y'.
        const image_geometry::AffineCoeffs m =
            image_rotate::RotationMatrix(image_rotate::ReduceAngle(angle), xs, ys);
        EXPECT_NEAR(m[0] * 37.5 + m[1] * -12.25 + m[2], 37.5, 1e-12) << angle;
        EXPECT_NEAR(m[3] * 37.5 + m[4] * -12.25 + m[5], -12.25, 1e-12) << angle;
    }
}

TEST(ImageRotateShearBound, AngleReductionAndExactMatrices) {
    // ReduceAngle moves an angle by whole turns to a value from 0 up to below 360: -270 and 450
    // both become 90, 360 becomes 0, -30 becomes 330.
    EXPECT_EQ(image_rotate::ReduceAngle(-270), 90.0);
    EXPECT_EQ(image_rotate::ReduceAngle(450), 90.0);
    EXPECT_EQ(image_rotate::ReduceAngle(360), 0.0);
    EXPECT_EQ(image_rotate::ReduceAngle(-30), 330.0);
    // At 90 the cosine and sine come out exactly 0 and 1, so the coefficients compare equal with
    // no tolerance: x' = y + 0.5, y' = -x + 2.
    const image_geometry::AffineCoeffs quarter = image_rotate::RotationMatrix(90, 0.5, 2);
    const image_geometry::AffineCoeffs expected{0, 1, 0.5, -1, 0, 2};
    EXPECT_EQ(quarter, expected);
    const image_geometry::AffineCoeffs identity = image_rotate::RotationMatrix(0, 0, 0);
    EXPECT_EQ(identity, (image_geometry::AffineCoeffs{1, 0, 0, -0.0, 1, 0}));
}

TEST(ImageRotateShearBound, RotateBound) {
    double b[2][2] = {{7, 7}, {7, 7}};
    // Region 3 x 2 at the origin has corners x 0..2, y 0..1. At 90 with shifts (0, 2), x' = y
    // spans 0..1 and y' = -x + 2 spans 0..2, giving {0, 0, 1, 2}.
    ASSERT_EQ(builtin::ippiGetRotateBound({0, 0, 3, 2}, b, 90, 0, 2), StatusOk);
    ExpectBound(b, {0, 0, 1, 2}, "90 degrees");
    // A one-pixel region has a bound: no convexity test here.
    ASSERT_EQ(builtin::ippiGetRotateBound({4, 5, 1, 1}, b, 30, 0, 0), StatusOk);
    // All four corners of a one-pixel region are the same point, so xMin equals xMax.
    EXPECT_DOUBLE_EQ(b[0][0], b[1][0]);

    double untouched[2][2] = {{7, 7}, {7, 7}};
    // A negative origin or a zero height is StatusBadSize, and the bound array keeps its 7s.
    EXPECT_EQ(builtin::ippiGetRotateBound({-1, 0, 3, 2}, untouched, 30, 0, 0), StatusBadSize);
    EXPECT_EQ(builtin::ippiGetRotateBound({0, 0, 3, 0}, untouched, 30, 0, 0), StatusBadSize);
    ExpectBound(untouched, {7, 7, 7, 7}, "bad region");
    EXPECT_EQ(builtin::ippiGetRotateBound({0, 0, 3, 2}, nullptr, 30, 0, 0), StatusNullPointer);
}

TEST(ImageRotateShearBound, ShearBound) {
    double b[2][2] = {{7, 7}, {7, 7}};
    // Region 4 x 3 has x 0..3, y 0..2; with xShear 1, x' = x + y spans 0..5 and y' stays 0..2.
    ASSERT_EQ(builtin::ippiGetShearBound({0, 0, 4, 3}, b, 1, 0, 0, 0), StatusOk);
    ExpectBound(b, {0, 0, 5, 2}, "xShear 1");
    // A collapsed footprint reports -56 together with its bound.
    EXPECT_EQ(builtin::ippiGetShearBound({0, 0, 4, 4}, b, 2, 0.5, 0, 0), StatusBadQuadrangle);
    ExpectBound(b, {0, 0, 9, 4.5}, "determinant 0");
    // A region one pixel wide is the vertical segment x = 3, y from 1 to 1 + 4 - 1 = 4. It is
    // refused like the singular case but still reports its bound.
    EXPECT_EQ(builtin::ippiGetShearBound({3, 1, 1, 4}, b, 0, 0, 0, 0), StatusBadQuadrangle);
    ExpectBound(b, {3, 1, 3, 4}, "one pixel wide");

    double untouched[2][2] = {{7, 7}, {7, 7}};
    // Bad sizes return before anything is written, unlike the StatusBadQuadrangle cases above.
    EXPECT_EQ(builtin::ippiGetShearBound({-1, 0, 4, 4}, untouched, 2, 0.5, 0, 0), StatusBadSize);
    EXPECT_EQ(builtin::ippiGetShearBound({0, 0, 4, -2}, untouched, 0, 0, 0, 0), StatusBadSize);
    ExpectBound(untouched, {7, 7, 7, 7}, "bad region");
    EXPECT_EQ(builtin::ippiGetShearBound({0, 0, 4, 4}, nullptr, 0, 0, 0, 0), StatusNullPointer);
}

} // namespace
