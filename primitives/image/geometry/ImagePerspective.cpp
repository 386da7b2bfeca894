/*
 * Solves, applies and inverts the 3x3 perspective matrix, and backs the two built-ins with it.
 * ippiGetPerspectiveTransform checks its inputs, copies the quad into a Quadrangle and hands the
 * region's first and last pixel centres to PerspectiveCoeffSolve. ippiGetPerspectiveBound rebuilds
 * the matrix with CoeffsFrom, maps the region through PerspectiveQuad and writes the bounding box.
 * PerspectiveRectToQuad is the one mapping step that both the footprint test and the warp drivers
 * use. Adjugate gives the inverse transform without dividing by the determinant, and nothing is
 * kept between calls.
 */
#include "primitives/image/geometry/ImagePerspective.h"

#include <algorithm>

namespace image_perspective {

using image_geometry::QuadPoint;
using image_geometry::Quadrangle;

// Reads exactly nine doubles, so the caller must supply that many.
PerspectiveCoeffs CoeffsFrom(const double* nine) {
    PerspectiveCoeffs c;
    std::copy_n(nine, 9, c.begin());
    return c;
}

// The unit square onto the quadrangle, composed with the scaling of the
// rectangle onto the unit square.
void PerspectiveCoeffSolve(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                           const Quadrangle& q, PerspectiveCoeffs& c) {
    // sx and sy are the alternating sums of the corners and are zero for a parallelogram, which
    // makes g = h = 0 and the matrix affine; for the quad (0,0), (2,0), (2,1), (0,1): sx = 0 - 2 +
    // 2 - 0 = 0 and sy = 0 - 0 + 1 - 1 = 0.
    const double sx = q[0].x - q[1].x + q[2].x - q[3].x;
    const double sy = q[0].y - q[1].y + q[2].y - q[3].y;
    const double dx1 = q[1].x - q[2].x, dx2 = q[3].x - q[2].x;
    const double dy1 = q[1].y - q[2].y, dy2 = q[3].y - q[2].y;
    // The solve divides by d, the cross product of the two edges at corner 2; collinear edges make
    // it zero and the coefficients infinite or NaN.
    const double d = dx1 * dy2 - dx2 * dy1;
    const double g = (sx * dy2 - dx2 * sy) / d;
    const double h = (dx1 * sy - sx * dy1) / d;
    // These solve the unit square's matrix, which sends (0,0) to q[0], (1,0) to q[1] and (0,1) to
    // q[3]; for the rectangle quad above, a = 2, b = 0, dd = 0 and e = 1.
    const double a = q[1].x - q[0].x + g * q[1].x;
    const double b = q[3].x - q[0].x + h * q[3].x;
    const double dd = q[1].y - q[0].y + g * q[1].y;
    const double e = q[3].y - q[0].y + h * q[3].y;
    // kx and ky scale the rectangle onto the unit square, for example x0 = 0 and x1 = 4 give kx =
    // 0.25; x1 == x0 would divide by zero.
    const double kx = 1.0 / static_cast<double>(x1 - x0);
    const double ky = 1.0 / static_cast<double>(y1 - y0);
    const double fx0 = static_cast<double>(x0), fy0 = static_cast<double>(y0);
    // The constant column absorbs the shift by x0 and y0, so (x0, y0) maps to q[0] with w exactly
    // 1.
    c[0] = a * kx;
    c[1] = b * ky;
    c[2] = q[0].x - c[0] * fx0 - c[1] * fy0;
    c[3] = dd * kx;
    c[4] = e * ky;
    c[5] = q[0].y - c[3] * fx0 - c[4] * fy0;
    c[6] = g * kx;
    c[7] = h * ky;
    c[8] = 1.0 - c[6] * fx0 - c[7] * fy0;
}

void PerspectiveRectToQuad(const PerspectiveCoeffs& c, std::int64_t x0, std::int64_t y0,
                           std::int64_t x1, std::int64_t y1, Quadrangle& quad) {
    // Each corner is divided by its own w; a zero w is not caught here.
    const auto map = [&c](std::int64_t x, std::int64_t y) {
        const double dx = static_cast<double>(x), dy = static_cast<double>(y);
        const double w = c[6] * dx + c[7] * dy + c[8];
        return QuadPoint{(c[0] * dx + c[1] * dy + c[2]) / w, (c[3] * dx + c[4] * dy + c[5]) / w};
    };
    // The order matches corners 0 to 3 of PerspectiveCoeffSolve, so mapping a solved matrix gives
    // back its quad.
    quad = {map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)};
}

PrimitiveStatus PerspectiveQuad(ImageRect r, Quadrangle& quad, const PerspectiveCoeffs& c) {
    // Returns before writing, so the quad keeps its old contents on -6.
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1) return StatusBadSize;
    // The sums are 64-bit so an origin near the 32-bit limit plus the size cannot overflow.
    PerspectiveRectToQuad(c, r.x, r.y, std::int64_t{r.x} + r.width - 1,
                          std::int64_t{r.y} + r.height - 1, quad);
    // On -56 the quadrangle has already been written, and ippiGetPerspectiveBound relies on that.
    if (image_geometry::QuadCheck(quad) < 0 || !image_geometry::QuadInRange(quad))
        return StatusBadQuadrangle;
    return StatusOk;
}

// Composing c with this matrix gives the determinant times the identity, and the division by w
// cancels that scalar.
PerspectiveCoeffs Adjugate(const PerspectiveCoeffs& c) {
    return {c[4] * c[8] - c[7] * c[5], c[7] * c[2] - c[1] * c[8], c[1] * c[5] - c[4] * c[2],
            c[6] * c[5] - c[3] * c[8], c[0] * c[8] - c[6] * c[2], c[3] * c[2] - c[0] * c[5],
            c[3] * c[7] - c[6] * c[4], c[6] * c[1] - c[0] * c[7], c[0] * c[4] - c[3] * c[1]};
}

} // namespace image_perspective

namespace builtin {

PrimitiveStatus ippiGetPerspectiveTransform(ImageRect srcRoi, const double quad[4][2],
                                            double coeffs[3][3]) {
    if (!quad || !coeffs) return StatusNullPointer;
    if (srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width < 1 || srcRoi.height < 1) return StatusBadSize;
    image_geometry::Quadrangle q;
    for (int i = 0; i < 4; ++i)
        q[static_cast<std::size_t>(i)] = {quad[i][0], quad[i][1]};
    if (image_geometry::QuadCheck(q) < 0) return StatusBadTransformQuad;
    const std::int64_t x1 = std::int64_t{srcRoi.x} + srcRoi.width - 1;
    const std::int64_t y1 = std::int64_t{srcRoi.y} + srcRoi.height - 1;
    // A region one pixel wide gives x1 - x0 = 0, which would make kx infinite, so it stops at -57.
    if (x1 - srcRoi.x <= 0 || y1 - srcRoi.y <= 0) return StatusRoiTooSmall;
    image_perspective::PerspectiveCoeffs c;
    image_perspective::PerspectiveCoeffSolve(srcRoi.x, srcRoi.y, x1, y1, q, c);
    // i / 3 picks the row and i % 3 the column, so c[5] goes to coeffs[1][2].
    for (int i = 0; i < 9; ++i)
        coeffs[i / 3][i % 3] = c[static_cast<std::size_t>(i)];
    return StatusOk;
}

PrimitiveStatus ippiGetPerspectiveBound(ImageRect srcRoi, double bound[2][2],
                                        const double coeffs[3][3]) {
    if (!bound || !coeffs) return StatusNullPointer;
    image_geometry::Quadrangle quad;
    const PrimitiveStatus status = image_perspective::PerspectiveQuad(
        srcRoi, quad, image_perspective::CoeffsFrom(&coeffs[0][0]));
    // The box is also written for -56, but not for -6, where the quad was never filled.
    if (status == StatusOk || status == StatusBadQuadrangle)
        image_geometry::WriteQuadBound(quad, bound);
    return status;
}

} // namespace builtin
