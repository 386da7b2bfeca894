// The separable cubic samplers of a 4x4 neighbourhood: reproduction of
// products of cubics (an independent Lagrange reference), node selection,
// the clamp-then-round table, and channels or planes never mixing.
#include "tests/primitives/image/GeometryTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

using namespace image_sampling;

// The cubic through values v[0..3] at the nodes -1, 0, 1, 2, evaluated at t
// in the Lagrange basis products (not the power form under test).
long double Lagrange(const std::array<long double, 4>& v, long double t) {
    const long double nodes[4] = {-1, 0, 1, 2};
    long double sum = 0;
    for (int k = 0; k < 4; ++k) {
        long double basis = 1;
        for (int m = 0; m < 4; ++m)
            if (m != k) basis *= (t - nodes[m]) / (nodes[k] - nodes[m]);
        sum += basis * v[static_cast<std::size_t>(k)];
    }
    return sum;
}

template <class T> long double Expected(long double v) {
    if constexpr (std::is_same_v<T, float>) {
        return v;
    } else {
        const long double top = std::is_same_v<T, std::uint8_t> ? 255 : 65535;
        return v > top ? top : v < 0 ? 0 : std::trunc(v + 0.5L);
    }
}

// f(x, y) = p(x) q(y) with p and q cubics given by their node values; every
// sampler, interleaved (3 channels at stride 4) and planar, at random
// fractions in [-1, 2].
template <class T> void ExpectProductsReproduced(int maxNode, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> fraction(-1.0f, 2.0f);
    for (int round = 0; round < 200; ++round) {
        std::array<std::array<long double, 4>, 3> p{}, q{};
        for (auto* set : {&p, &q})
            for (auto& node : *set)
                for (auto& v : node)
                    v = static_cast<long double>(random() %
                                                 static_cast<std::uint32_t>(maxNode + 1));
        // Interleaved neighbourhood: 4 rows of 4 pixels, stride 4, channel 3 a canary.
        T inter[4][16];
        T planes[3][4][4];
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                for (int c = 0; c < 3; ++c) {
                    inter[j][4 * k + c] = static_cast<T>(p[c][k] * q[c][j]);
                    planes[c][j][k] = inter[j][4 * k + c];
                }
                inter[j][4 * k + 3] = 0;
            }
        const float fx = fraction(random), fy = fraction(random);
        T out[4] = {7, 7, 7, 7};
        CubicInterpPixel<T>(&inter[0][0], 16 * sizeof(T), 4, out, 3, fx, fy);
        T planeOut[4][2] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
        const T* srcPlanes[3] = {&planes[0][0][0], &planes[1][0][0], &planes[2][0][0]};
        T* dstPlanes[4] = {planeOut[0], planeOut[1], planeOut[2], planeOut[3]};
        CubicInterpPixelPlanar<T>(srcPlanes, 4 * sizeof(T), 0, dstPlanes, 1, 3, fx, fy);
        for (int c = 0; c < 3; ++c) {
            const long double exact = Lagrange(p[c], fx) * Lagrange(q[c], fy);
            if (!std::is_same_v<T, float> && std::fabs(exact - std::floor(exact) - 0.5L) < 1e-6L)
                continue;
            const long double want = Expected<T>(exact);
            const long double tolerance =
                std::is_same_v<T, float> ? 1e-5L * (1 + std::fabs(want)) : 0;
            EXPECT_NEAR(out[c], want, tolerance) << "channel " << c << " at " << fx << ", " << fy;
            EXPECT_NEAR(planeOut[c][1], want, tolerance)
                << "plane " << c << " at " << fx << ", " << fy;
        }
        EXPECT_EQ(out[3], 7) << "the fourth element was written";
        EXPECT_EQ(planeOut[3][1], 7) << "a fourth plane was written";
        EXPECT_EQ(planeOut[0][0], 7) << "a neighbouring element was written";
    }
}

TEST(ImageSamplersTest, CubicSamplersReproduceProductsOfCubics) {
    ExpectProductsReproduced<std::uint8_t>(15, 1);
    ExpectProductsReproduced<std::uint16_t>(255, 2);
    ExpectProductsReproduced<float>(255, 3);
}

TEST(ImageSamplersTest, WholeFractionsSelectTheirNodeExactly) {
    std::mt19937 random(4);
    std::uint8_t n[4][4];
    for (auto& row : n)
        for (auto& v : row)
            v = static_cast<std::uint8_t>(random());
    for (int ty = -1; ty <= 2; ++ty)
        for (int tx = -1; tx <= 2; ++tx) {
            std::uint8_t out = 0;
            CubicInterpPixel8u(&n[0][0], 4, 1, &out, 1, static_cast<float>(tx),
                               static_cast<float>(ty));
            EXPECT_EQ(out, n[ty + 1][tx + 1]) << "t = " << tx << ", " << ty;
        }
}

// Rows of equal samples make the vertical pass neutral, so the horizontal
// values decide: overshoot clamps for integers and stays for floats.
TEST(ImageSamplersTest, IntegerResultsClampThenRoundFloatsKeepOvershoot) {
    struct Case {
        float row[4];
        float t;
        double value; // the exact cubic value
    };
    const Case cases[] = {
        {{0, 255, 255, 255}, 0.5f, 255 * 1.0625}, // overshoot above 255
        {{255, 0, 0, 0}, 0.5f, 255 * -0.0625},    // below 0
        {{0, 0, 255, 255}, 0.25f, 59.765625},     {{10, 10, 11, 11}, 0.25f, 10.234375},
        {{0, 100, 200, 300}, 0.25f, 125.0}, // a line stays a line
    };
    for (const Case& c : cases) {
        float f[4][4];
        std::uint8_t b[4][4];
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                f[j][k] = c.row[k];
                b[j][k] = static_cast<std::uint8_t>(std::min(c.row[k], 255.0f));
            }
        float fo = 0;
        CubicInterpPixel32f(&f[0][0], 16, 1, &fo, 1, c.t, 0.0f);
        EXPECT_NEAR(fo, c.value, 1e-4) << c.value;
        if (c.row[3] > 255) continue;
        std::uint8_t bo = 0;
        CubicInterpPixel8u(&b[0][0], 4, 1, &bo, 1, c.t, 0.0f);
        const double want = c.value > 255 ? 255 : c.value < 0 ? 0 : std::trunc(c.value + 0.5);
        EXPECT_EQ(bo, want) << c.value;
    }
}

} // namespace
