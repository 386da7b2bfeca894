// Shared pieces of the affine warp tests (engine, rotate and shear
// entries): a point-in-footprint test and the comparison of an 8-bit warp
// with OpenCV's warpAffine under the same mapping.
#pragma once

#include "primitives/image/geometry/ImageQuadGeometry.h"
#include "tests/primitives/image/GeometryTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

// Whether the point (x, y) lies inside the convex quadrangle, or at most
// `margin` pixels outside it.
inline bool InsideQuad(const image_geometry::Quadrangle& q, double x, double y, double margin) {
    // Positive for corners running clockwise on the screen.
    const double sign = image_geometry::QuadCheck(q) == 1 ? 1.0 : -1.0;
    for (std::size_t i = 0; i < 4; ++i) {
        const image_geometry::QuadPoint a = q[i], b = q[(i + 1) % 4];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double side = ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x)) / len;
        if (side * sign < -margin) return false;
    }
    return true;
}

struct TOpenCvAgreement {
    long compared = 0, equal = 0;
    int worst = 0;
};

// Runs `warp(canvas)` (our warp of `source`'s `region` with the forward
// mapping `forward`, interpolation 1 or 2, onto an 8-bit canvas of
// `canvasSize`) and warpAffine with the inverse of `forward` on a copy of
// the same canvas (transparent border), and compares them on the pixels
// whose source position lies at least one pixel inside the region: there
// both sample the same neighbourhood.
template <class Warp>
TOpenCvAgreement CompareWithWarpAffine(const cv::Mat& source, ImageRect region,
                                       const image_geometry::AffineCoeffs& forward, int interpolation,
                                       cv::Size canvasSize, Warp warp) {
    const auto& c = forward;
    const double det = c[0] * c[4] - c[1] * c[3];
    const double inv[6] = {c[4] / det, -c[1] / det, (c[1] * c[5] - c[4] * c[2]) / det,
                           -c[3] / det, c[0] / det, (c[3] * c[2] - c[0] * c[5]) / det};
    const int channels = source.channels();
    cv::Mat ours(canvasSize, source.type(), cv::Scalar::all(77));
    cv::Mat theirs = ours.clone();
    warp(ours);
    const cv::Mat m = (cv::Mat_<double>(2, 3) << inv[0], inv[1], inv[2], inv[3], inv[4], inv[5]);
    cv::warpAffine(source, theirs, m, theirs.size(),
                   (interpolation == 1 ? cv::INTER_NEAREST : cv::INTER_LINEAR) | cv::WARP_INVERSE_MAP,
                   cv::BORDER_TRANSPARENT);
    TOpenCvAgreement r;
    for (int y = 0; y < ours.rows; ++y)
        for (int x = 0; x < ours.cols; ++x) {
            const double sx = inv[0] * x + inv[1] * y + inv[2], sy = inv[3] * x + inv[4] * y + inv[5];
            if (sx < region.x + 1 || sy < region.y + 1 || sx > region.x + region.width - 2 ||
                sy > region.y + region.height - 2)
                continue;
            for (int ch = 0; ch < channels; ++ch) {
                const int d = std::abs(ours.ptr<std::uint8_t>(y)[x * channels + ch] -
                                       theirs.ptr<std::uint8_t>(y)[x * channels + ch]);
                ++r.compared;
                r.equal += d == 0;
                r.worst = std::max(r.worst, d);
            }
        }
    return r;
}

// Nearest: at least 99.8% of the elements equal (OpenCV quantises positions
// to 1/1024, which moves a few .5 ties); linear: within 1 on smooth images
// (OpenCV quantises the fractions to 1/32).
inline void ExpectAgreement(const TOpenCvAgreement& r, int interpolation, const std::string& what) {
    ASSERT_GT(r.compared, 10000) << what;
    if (interpolation == 1)
        EXPECT_GE(static_cast<double>(r.equal) / static_cast<double>(r.compared), 0.998) << what;
    else
        EXPECT_LE(r.worst, 1) << what;
}
