/*
 * Maps pixel rectangles through a bilinear transform, solves the eight coefficients from a
 * rectangle and a quadrangle, and turns a footprint into the inverse record that the forward
 * kernels evaluate row by row. BilinearQuad and the bound built-in map the region's corner pixels
 * with BilinearRectToQuad and then test the result. The transform built-in passes a caller's
 * quadrangle to BilinearCoeffSolve. For the inverse, BilinearCoeffSolve hands the footprint, and
 * optionally the forward coefficients, to SolveInverse, which picks one of four forms and fills b0
 * to b10. BilinearRowInverse then recovers source positions from the linear forms P, Q and R that
 * its caller steps along a row.
 */
#include "primitives/image/geometry/ImageBilinear.h"

#include <cmath>

namespace image_bilinear {

using image_geometry::QuadPoint;
using image_geometry::Quadrangle;

// Row 0 gives c0..c3, the X map; row 1 gives c4..c7, the Y map.
BilinearCoeffs CoeffsFromRows(const double rows[2][4]) {
    return {rows[0][0], rows[0][1], rows[0][2], rows[0][3],
            rows[1][0], rows[1][1], rows[1][2], rows[1][3]};
}

void BilinearRectToQuad(const BilinearCoeffs& c, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                        std::int64_t y1, Quadrangle& quad) {
    // For example, c = {0,1,0,0, 0,0,1,0} gives X = x and Y = y, mapping every point onto itself.
    const auto map = [&c](std::int64_t x, std::int64_t y) {
        const double dx = static_cast<double>(x), dy = static_cast<double>(y);
        return QuadPoint{c[0] * dx * dy + c[1] * dx + c[2] * dy + c[3],
                         c[4] * dx * dy + c[5] * dx + c[6] * dy + c[7]};
    };
    // The corners go round the rectangle, so q0q1 and q2q3 are the images of rows y0 and y1, and
    // q1q2 and q3q0 are the images of columns x1 and x0.
    quad = {map(x0, y0), map(x1, y0), map(x1, y1), map(x0, y1)};
}

PrimitiveStatus BilinearQuad(ImageRect r, Quadrangle& quad, const BilinearCoeffs& c) {
    // This check runs first, so on failure quad keeps whatever it held.
    if (r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1) return StatusBadSize;
    // The last pixel is origin + extent - 1, summed in 64 bits: x = 2147483647 with width 2 gives
    // 2147483648 instead of wrapping.
    BilinearRectToQuad(c, r.x, r.y, std::int64_t{r.x} + r.width - 1, std::int64_t{r.y} + r.height - 1,
                       quad);
    // quad is already written when these tests fail, which lets the bound built-in still report
    // the footprint's box.
    if (image_geometry::QuadCheck(quad) < 0 || !image_geometry::QuadInRange(quad))
        return StatusBadQuadrangle;
    return StatusOk;
}

namespace {

// The cross product of two opposite edges, or exactly 0 when the sine of
// their angle is below kParallelSine.
double Significant(double cross, double ax, double ay, double bx, double by) {
    // cross = |a|*|b|*sin(angle), so comparing it with kParallelSine times the length product
    // tests the sine without dividing; a zero-length edge gives 0 > 0, so it counts as parallel.
    const double lengths = std::hypot(ax, ay) * std::hypot(bx, by);
    return std::fabs(cross) > kParallelSine * lengths ? cross : 0.0;
}

// The edges dx1..dx4 run q0 to q1, q1 to q2, q2 to q3 and q3 to q0. S crosses the two row-image
// edges, T crosses the two column-image edges, and E crosses the left edge with the top edge at
// corner 0.
void SolveInverse(double x0, double y0, double x1, double y1, const Quadrangle& q,
                  std::int32_t orientation, const BilinearCoeffs* forward, BilinearInverse& inv) {
    const double dx1 = q[1].x - q[0].x, dy1 = q[1].y - q[0].y;
    const double dx2 = q[2].x - q[1].x, dy2 = q[2].y - q[1].y;
    const double dx3 = q[3].x - q[2].x, dy3 = q[3].y - q[2].y;
    const double dx4 = q[0].x - q[3].x, dy4 = q[0].y - q[3].y;
    const double W = x1 - x0, H = y1 - y0;
    // The cross products of opposite edges and the sums of the top and
    // bottom edges vanish for an affine map. Taken from the corners they
    // keep the corners' rounding noise, which the inverse divides by their
    // small values; with the map at hand they have closed forms that are
    // exact for an affine map and accurate for a nearly affine one.
    double S = dx3 * dy1 - dx1 * dy3, T = dx2 * dy4 - dx4 * dy2;
    double sx = dx3 + dx1, sy = dy3 + dy1;
    if (forward) {
        const BilinearCoeffs& c = *forward;
        // With the map at hand, dx1 = W*(c0*y0 + c1) and dx3 = -W*(c0*y1 + c1), and the y edges
        // likewise, so S reduces to W*W*H*(c1*c4 - c0*c5) and dx3 + dx1 to -c0*W*H; all four are
        // exactly 0 when c0 = c4 = 0.
        S = W * W * H * (c[1] * c[4] - c[0] * c[5]);
        T = W * H * H * (c[2] * c[4] - c[0] * c[6]);
        sx = -c[0] * W * H;
        sy = -c[4] * W * H;
    }
    // These are still judged against the corner edges' lengths, so a tiny S or T next to long
    // edges becomes exactly 0.
    S = Significant(S, dx1, dy1, dx3, dy3);
    T = Significant(T, dx2, dy2, dx4, dy4);
    // A bilinear term that moves no point of the footprint by a measurable
    // amount is dropped: the map is inverted as the affine map it is.
    if (forward && (std::fabs((*forward)[0]) + std::fabs((*forward)[4])) * W * H <= kAffineBend) S = T = 0.0;

    const double alpha = S / W, beta = T / H;
    const double E = dx4 * dy1 - dx1 * dy4;
    // Form 0 has both S and T nonzero; form 1 has only T nonzero; form 2 has only S nonzero; form
    // 3 has neither, which gives a linear inverse.
    const std::int32_t form = S != 0.0 ? (T != 0.0 ? 0 : 2) : (T != 0.0 ? 1 : 3);
    auto& b = inv.b;
    // All entries are cleared first, so those a form leaves out read as 0: b3 outside form 0, and
    // b0..b3 and b10 in form 3.
    b = {};
    const double px = q[0].x, py = q[0].y;
    switch (form) {
    // alpha and beta are both nonzero in this form. Dividing by 2*alpha lets BilinearRowInverse
    // take t = R +- sqrt(R*R - P) with no leading coefficient.
    case 0: {
        const double twoAlpha = alpha + alpha;
        b[0] = -sy / twoAlpha;
        b[1] = sx / twoAlpha;
        b[2] = -E / twoAlpha - b[1] * py - b[0] * px;
        b[3] = -alpha / beta;
        b[4] = dy4 * W / alpha;
        b[5] = -sy / beta;
        b[6] = -dx4 * W / alpha;
        b[7] = sx / beta;
        b[10] = x0;
        break;
    }
    // This gives x = b10 + P/R and y = Q; only beta, which is nonzero here, is divided by.
    case 1:
        b[0] = sy;
        b[1] = -sx;
        b[2] = E - b[1] * py - b[0] * px;
        b[4] = -dy4 * W;
        b[5] = -sy / beta;
        b[6] = dx4 * W;
        b[7] = sx / beta;
        b[10] = x0;
        break;
    // This mirrors form 1 with x and y swapped: x = P and y = b10 + Q/R, dividing only by alpha.
    case 2:
        b[0] = sy;
        b[1] = -sx;
        b[2] = -E - b[1] * py - b[0] * px;
        b[4] = -sy / alpha;
        b[5] = dy1 * H;
        b[6] = sx / alpha;
        b[7] = -dx1 * H;
        b[10] = y0;
        break;
    // For an affine map, E = W*H*(c1*c6 - c2*c5), the linear part's determinant scaled by the box.
    default:
        b[4] = -dy4 * W / E;
        b[5] = -dy1 * H / E;
        b[6] = dx4 * W / E;
        b[7] = dx1 * H / E;
        break;
    }
    // b8 and b9 make P and Q equal X and Y at q0. Form 3 thus returns (x0, y0) there; form 2 keeps
    // Y at 0 because its y comes from b10 + Q/R.
    const double X = form >= 2 ? x0 : 0.0, Y = form == 2 ? 0.0 : y0;
    b[8] = X - b[4] * px - b[6] * py;
    b[9] = Y - b[5] * px - b[7] * py;
    inv.form = form;
    // The root flag is 1 when the sign of S agrees with the orientation: S > 0 for orientation 1,
    // or S < 0 for orientation 0.
    inv.rootFlag = orientation == 1 ? (S > 0.0 ? 1 : 0) : (S < 0.0 ? 1 : 0);
}

} // namespace

std::int32_t BilinearCoeffSolve(double x0, double y0, double x1, double y1, const Quadrangle& q,
                                BilinearCoeffs* coeffs, BilinearInverse* inverse,
                                const BilinearCoeffs* forward) {
    // This is the sign of dy4*dx3 - dx4*dy3, the turn at corner 3; a zero cross product counts as
    // 0.
    const std::int32_t orientation =
        (q[0].y - q[3].y) * (q[3].x - q[2].x) - (q[0].x - q[3].x) * (q[3].y - q[2].y) > 0.0 ? 1 : 0;
    if (coeffs) {
        const double dx1 = q[1].x - q[0].x, dy1 = q[1].y - q[0].y;
        const double dx2 = q[2].x - q[1].x, dy2 = q[2].y - q[1].y;
        const double dx3 = q[3].x - q[2].x, dy3 = q[3].y - q[2].y;
        const double dx4 = q[0].x - q[3].x, dy4 = q[0].y - q[3].y;
        // The transform built-in rejects W or H below 1 before calling, so k is finite there.
        const double k = 1.0 / ((x1 - x0) * (y1 - y0));
        BilinearCoeffs& c = *coeffs;
        // Example: the box (0,0)..(1,1) onto (0,0), (2,0), (2,2), (0,1) gives dx1 + dx3 = 0, so c0
        // = 0 and c1 = 2, and c4 = 1 and c6 = 1, so X = 2x and Y = x*y + y.
        c[0] = (-dx1 - dx3) * k;
        c[1] = (dx1 * y1 + dx3 * y0) * k;
        c[2] = (-dx4 * x1 - dx2 * x0) * k;
        // c3 and c7 are solved last from q0, so (x0, y0) lands on q0 in exact arithmetic.
        c[3] = q[0].x - c[1] * x0 - c[2] * y0 - c[0] * x0 * y0;
        c[4] = (-dy1 - dy3) * k;
        c[5] = (dy1 * y1 + dy3 * y0) * k;
        c[6] = (-dy4 * x1 - dy2 * x0) * k;
        c[7] = q[0].y - c[4] * x0 * y0 - c[5] * x0 - c[6] * y0;
    }
    // The transform built-in asks only for coeffs; the forward warp asks only for the inverse,
    // passing its forward map.
    if (inverse) SolveInverse(x0, y0, x1, y1, q, orientation, forward, *inverse);
    return orientation;
}

void BilinearRowInverse(double* out, std::int32_t n, double q, double dq, double p, double dp, double r,
                        double dr, double b3, double b10, std::int32_t form, std::int32_t rootFlag) {
    if (n < 1 || form < 0 || form > 3) return;
    double* xs = out;
    double* ys = out + n;
    // P, Q and R are affine in the column, so adding dp, dq and dr per pixel matches evaluating
    // them afresh, up to rounding accumulated over n steps.
    for (std::int32_t k = 0; k < n; ++k) {
        double x, y;
        switch (form) {
        case 0: {
            // The root R +- sqrt(R^2 - P), taken in the form that does not
            // cancel: when R and the root's sign differ, the same root is
            // P / (R -+ sqrt(R^2 - P)).
            const double s = std::sqrt(r * r - p);
            // Example with rootFlag 1: r = 3 and p = 5 give s = 2 and t = 5; r = -3 gives t = 5 /
            // (-5) = -1, the same root as -3 + 2, without subtracting two close values.
            double t;
            if (rootFlag == 1)
                t = r >= 0.0 ? r + s : p / (r - s);
            else
                t = r <= 0.0 ? r - s : p / (r + s);
            x = t + b10;
            y = q + b3 * t;
            break;
        }
        case 1:
            x = b10 + p / r;
            y = q;
            break;
        case 2:
            x = p;
            y = b10 + q / r;
            break;
        default:
            x = p;
            y = q;
            break;
        }
        xs[k] = x;
        ys[k] = y;
        q += dq;
        p += dp;
        r += dr;
    }
}

} // namespace image_bilinear

namespace builtin {

using namespace image_bilinear;

PrimitiveStatus ippiGetBilinearTransform(ImageRect srcRoi, const double quad[4][2], double coeffs[2][4]) {
    if (!quad || !coeffs) return StatusNullPointer;
    if (srcRoi.x < 0 || srcRoi.y < 0 || srcRoi.width < 1 || srcRoi.height < 1) return StatusBadSize;
    Quadrangle q;
    for (int i = 0; i < 4; ++i)
        q[static_cast<std::size_t>(i)] = {quad[i][0], quad[i][1]};
    // Only convexity and degeneracy are checked here; the quad's coordinate range is not.
    if (image_geometry::QuadCheck(q) < 0) return StatusBadTransformQuad;
    const double x0 = srcRoi.x, y0 = srcRoi.y;
    // The last pixel is formed in 64 bits before the conversion, so an origin near the int limit
    // does not wrap.
    const double x1 = static_cast<double>(std::int64_t{srcRoi.x} + srcRoi.width - 1);
    const double y1 = static_cast<double>(std::int64_t{srcRoi.y} + srcRoi.height - 1);
    // A region one pixel wide or high makes W or H zero, which the solver's 1/(W*H) cannot take.
    if (x1 - x0 < 1.0 || y1 - y0 < 1.0) return StatusRoiTooSmall;
    BilinearCoeffs c;
    // The orientation is not needed here and is discarded.
    BilinearCoeffSolve(x0, y0, x1, y1, q, &c, nullptr);
    // i / 4 picks the row and i % 4 the column, so c5 goes to coeffs[1][1].
    for (int i = 0; i < 8; ++i)
        coeffs[i / 4][i % 4] = c[static_cast<std::size_t>(i)];
    return StatusOk;
}

PrimitiveStatus ippiGetBilinearBound(ImageRect srcRoi, double bound[2][2], const double coeffs[2][4]) {
    if (!bound || !coeffs) return StatusNullPointer;
    Quadrangle q;
    const PrimitiveStatus status = BilinearQuad(srcRoi, q, CoeffsFromRows(coeffs));
    // With -56 the quadrangle is already written, so its bounds are still reported; with a bad
    // region q is unset and bound stays untouched.
    if (status == StatusOk || status == StatusBadQuadrangle) image_geometry::WriteQuadBound(q, bound);
    return status;
}

} // namespace builtin
