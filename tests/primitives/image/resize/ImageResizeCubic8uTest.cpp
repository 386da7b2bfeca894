// Cubic 8-bit resize, byte for byte: the baseline and AVX2 bodies of the
// horizontal and vertical steps against the scalar rule (every length
// around the vector widths, source rows and output rows ending at an
// untouchable page), and the resize entries on fenced source rows against a
// scalar transcription of the whole rule.
#include "primitives/image/resize/ImageResizeCubic8u.h"
#include "primitives/image/resize/ImageResize.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/primitives/image/resize/ResizeTestSupport.h"
#include "tests/support/GuardPage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using namespace image_resize;

// The rule's Newton form, written out: coefficients from t with
// single-precision constants, the value in double, terms added in order.
double Newton(double t, double a, double b, double c, double d, bool roundC3 = false) {
    const double c1 = t + 1.0f;
    const double c2 = 0.5f * t * (t + 1.0f);
    double c3 = (t - 1.0f) * c2 / 3.0f;
    if (roundC3) c3 = static_cast<float>(c3);
    const double d1 = b - a, d2 = (c - b) - d1, d3 = (d - 2 * c + b) - d2;
    return a + c1 * d1 + c2 * d2 + c3 * d3;
}

std::uint8_t Store8u(double v) {
    const double t = v + 0.5000001;
    return t >= 256.0 ? 255 : t <= -1.0 ? 0 : static_cast<std::uint8_t>(static_cast<int>(t));
}

// Fractions that hit the rule's special points and random ones in [-1, 2].
std::vector<float> Fractions(std::size_t n, std::mt19937& random) {
    std::vector<float> t(n);
    const float special[] = {0.0f, 2.0f, -1.0f, 1.0f, 0.5f, -0.25f, 1.75f, 1e-7f};
    for (std::size_t k = 0; k < n; ++k)
        t[k] = k % 3 == 0 ? special[(k / 3) % 8]
                          : std::uniform_real_distribution<float>(-1.0f, 2.0f)(random);
    return t;
}

// Horizontal step: pixel shapes (values, neighbour step), every width up
// to 19 and a long one, columns that repeat (enlarging) and jump; the
// source row's last pixel lies right before an untouchable page and the
// last column's window ends on it.
TEST(ImageResizeCubic8uTest, HorizontalBodiesGiveTheScalarRule) {
    struct Shape {
        int values;
        std::ptrdiff_t ns;
    };
    std::mt19937 random(5);
    for (const Shape shape : {Shape{1, 1}, Shape{3, 3}, Shape{3, 4}, Shape{4, 4}})
        for (std::int32_t n = 1; n <= 40; n = n < 19 ? n + 1 : n + 21) {
            // Base columns 1 .. image - 3, so columns j - 1 .. j + 2 exist;
            // the last one is the image's last window.
            const std::int32_t image = n + 6;
            std::vector<std::int32_t> col(static_cast<std::size_t>(n));
            for (std::int32_t k = 0; k < n; ++k)
                col[k] =
                    k + 1 == n ? image - 3 : 1 + static_cast<std::int32_t>(random() % 3 + k) / 2;
            const std::vector<float> t = Fractions(static_cast<std::size_t>(n), random);
            std::vector<double> c1(t.size()), c2(t.size()), c3(t.size());
            FillCubicColumns(t.data(), n, c1.data(), c2.data(), c3.data());
            const CubicColumns k{c1.data(), c2.data(), c3.data()};

            // Four-byte pixels are whole in the row, three-of-four ones too.
            const std::ptrdiff_t rowBytes = image * shape.ns;
            TGuardPage page(static_cast<std::size_t>(rowBytes));
            std::uint8_t* row = page.Last(static_cast<std::size_t>(rowBytes));
            for (std::ptrdiff_t b = 0; b < rowBytes; ++b)
                row[b] = static_cast<std::uint8_t>(random());

            const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(n) * shape.values;
            std::vector<float> want(static_cast<std::size_t>(count));
            for (std::ptrdiff_t v = 0; v < count; ++v) {
                const std::uint8_t* p = row + col[v / shape.values] * shape.ns + v % shape.values;
                want[v] = static_cast<float>(
                    Newton(t[v / shape.values], p[-shape.ns], p[0], p[shape.ns], p[2 * shape.ns]));
            }
            const auto where = ::testing::Message() << "values " << shape.values << " step "
                                                    << shape.ns << " columns " << n;
            // The bodies may write one pixel's worth past the values, as the
            // row buffers allow.
            std::vector<float> got(static_cast<std::size_t>(count + 4));
            CubicColumns8uBaseline(row, col.data(), shape.ns, shape.values, k, n, got.data());
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * sizeof(float)))
                << where << " baseline";
#if PN_IMAGE_AVX2
            if (!image_vectors::RunAvx2()) continue;
            std::fill(got.begin(), got.end(), 0.0f);
            CubicColumns8uAvx2(row, col.data(), shape.ns, shape.values, k, n, got.data());
            EXPECT_EQ(0, std::memcmp(got.data(), want.data(), want.size() * sizeof(float)))
                << where << " AVX2";
#endif
        }
}

// Vertical step: every length up to 70 (the 16-, 4- and 1-value parts),
// fractions at the nodes and between, rows holding overshoots below 0 and
// above 255, halves and values far below one; the output ends right before
// an untouchable page.
TEST(ImageResizeCubic8uTest, VerticalBodiesGiveTheScalarRule) {
    std::mt19937 random(17);
    std::vector<float> rows[4];
    // 0.49999997 rounds up only with the rule's 0.5000001.
    const float special[] = {-40.5f, 300.25f, 254.5f, -0.5f, 1e-30f, -1e-20f, 0.49999997f, 255.0f};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 70; ++i)
            rows[j].push_back(i % 4 == 1
                                  ? special[(i / 4 + j) % 8]
                                  : std::uniform_real_distribution<float>(-20.0f, 275.0f)(random));
    const float* r[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
    for (const float t : {0.0f, 2.0f, -1.0f, 1.0f, 0.37f, 1.6f, -0.6f})
        for (std::ptrdiff_t n = 0; n <= 70; ++n) {
            NewtonCoefficients c = NewtonCoefficients::At(t);
            c.c3 = static_cast<float>(c.c3);
            std::vector<std::uint8_t> want(static_cast<std::size_t>(n));
            for (std::ptrdiff_t i = 0; i < n; ++i)
                want[i] = Store8u(Newton(t, r[0][i], r[1][i], r[2][i], r[3][i], true));
            TGuardPage page(static_cast<std::size_t>(n) + 1);
            std::uint8_t* out = page.Last(static_cast<std::size_t>(n));
            CubicRows8uBaseline(r, c, out, n);
            EXPECT_EQ(std::vector(out, out + n), want) << "baseline n " << n << " t " << t;
#if PN_IMAGE_AVX2
            if (!image_vectors::RunAvx2()) continue;
            std::fill(out, out + n, 0);
            CubicRows8uAvx2(r, c, out, n);
            EXPECT_EQ(std::vector(out, out + n), want) << "AVX2 n " << n << " t " << t;
#endif
        }
}

// One axis of the cubic rule: base index and fraction of every destination
// pixel; positions accumulated from 0 with corners aligned, the four-pixel
// window moved inside the image at its first, second-last and last pixel.
struct CubicAxis {
    std::vector<std::int32_t> index;
    std::vector<float> t;
    CubicAxis(std::int32_t count, std::int32_t region, std::int32_t origin, std::int32_t image,
              double factor) {
        const double scaled = region * factor;
        const double step = scaled > 1.0 ? (region - 1) / (scaled - 1.0) : 0.0;
        double x = 0.0;
        for (std::int32_t i = 0; i < count; ++i, x += step) {
            auto j = static_cast<std::int32_t>(x + 1e-7);
            const std::int32_t a = origin + j;
            float f;
            if (a >= image - 1) {
                j -= 2;
                f = 2.0f;
            } else {
                j += a <= 0 ? 1 : a == image - 2 ? -1 : 0;
                f = static_cast<float>(x - j);
            }
            index.push_back(j);
            t.push_back(f);
        }
    }
};

// The entries on source rows fenced by untouchable pages (each row's last
// pixel is the last byte before one), regions at the image's start and
// ending at its last column and row, enlarging and reducing, against the
// scalar rule on random bytes (overshoots clamp at both ends).
TEST(ImageResizeCubic8uTest, EntriesOnFencedRowsFollowTheRule) {
    std::vector<TFencedResizeCase> cases = kFencedResizeCases;
    cases.push_back({1, 67, 5, {1, 0, 66, 5}, 0.37, 1.0}); // a region from the second column, reduced
    std::mt19937 random(19);
    for (const TFencedResizeCase& c : cases)
        ExpectFencedResize(c, 4, random,
                           [&](const TFencedResizeSource& src, std::int32_t w, std::int32_t h,
                               std::int32_t regionW, std::int32_t regionH) {
                               const CubicAxis cols(w, regionW, c.roi.x, c.width, c.fx);
                               const CubicAxis rows(h, regionH, c.roi.y, c.height, c.fy);
                               return [&c, &src, cols, rows](std::int32_t k, std::int32_t i,
                                                             int ch) {
                                   const auto horizontal = [&](std::int32_t y) {
                                       const std::int32_t x = c.roi.x + cols.index[k];
                                       return static_cast<float>(
                                           Newton(cols.t[k], src.At(x - 1, y, ch), src.At(x, y, ch),
                                                  src.At(x + 1, y, ch), src.At(x + 2, y, ch)));
                                   };
                                   const std::int32_t y = c.roi.y + rows.index[i];
                                   return static_cast<int>(
                                       Store8u(Newton(rows.t[i], horizontal(y - 1), horizontal(y),
                                                      horizontal(y + 1), horizontal(y + 2), true)));
                               };
                           });
}

} // namespace
