// Linear 8-bit resize, byte for byte: the baseline and AVX2 bodies of the
// horizontal and vertical steps against the scalar rule (odd widths, every
// block tail, source rows ending at an untouchable page), and the resize
// entries on fenced source rows against a scalar transcription of the rule.
#include "primitives/image/resize/ImageResizeLinear8u.h"
#include "primitives/image/resize/ImageResize.h"
#include "tests/primitives/image/ImageTestSupport.h"
#include "tests/primitives/image/resize/ResizeTestSupport.h"
#include "tests/support/GuardPage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

using namespace image_resize;

// One axis of the linear rule: source index and 14-bit weight of the right
// (lower) sample per destination pixel; positions accumulated by repeated
// addition from 0, corners aligned, the last image pixel taken as the pair
// before it with the whole weight.
struct AxisTable {
    std::vector<std::int32_t> index;
    std::vector<std::int32_t> weight;
    AxisTable(std::int32_t count, std::int32_t region, std::int32_t origin, std::int32_t image,
              double factor) {
        const double scaled = region * factor;
        const double step = scaled > 1.0 ? (region - 1) / (scaled - 1.0) : 0.0;
        double x = 0.0;
        for (std::int32_t i = 0; i < count; ++i, x += step) {
            const auto j = static_cast<std::int32_t>(x + 1e-7);
            const bool atLast = j >= image - origin - 1;
            index.push_back(atLast ? j - 1 : j);
            weight.push_back(atLast ? 16384 : static_cast<std::int32_t>((x - j) * 16384.0 + 1e-7));
        }
    }
    // Two weights per value, left then right, repeated for each of `values`.
    std::vector<std::uint16_t> Pairs(int values) const {
        std::vector<std::uint16_t> out;
        for (const std::int32_t r : weight)
            for (int c = 0; c < values; ++c) {
                out.push_back(static_cast<std::uint16_t>(16384 - r));
                out.push_back(static_cast<std::uint16_t>(r));
            }
        return out;
    }
};

std::uint16_t PairRule(const std::uint8_t* p, std::ptrdiff_t ns, std::int32_t r) {
    return static_cast<std::uint16_t>((p[0] * (16384 - r) + p[ns] * r + 128) >> 8);
}

bool HasAvx2() {
    return image_vectors::RunAvx2();
}

// Horizontal step: resize factors (up, about 1, down), pixel shapes (values
// per pixel, neighbour step) and destination widths with every remainder of
// the 8- and 16-value blocks; the source row's last byte lies right before
// an untouchable page, its origin `origin` pixels into the row.
TEST(ImageResizeLinear8uTest, HorizontalBodiesGiveTheScalarRule) {
    struct Shape {
        int values;
        std::ptrdiff_t ns;
    };
    std::mt19937 random(7);
    int shuffled = 0;
    for (const Shape shape : {Shape{1, 1}, Shape{3, 3}, Shape{3, 4}, Shape{4, 4}})
        for (const double factor : {1.5, 1.0, 2.7, 0.9, 0.4})
            for (const std::int32_t region : {3, 6, 11, 17, 40})
                for (const std::int32_t origin : {0, 2}) {
                    const std::int32_t image = region + origin;
                    const auto w = static_cast<std::int32_t>(region * factor + 1e-7);
                    if (w < 1) continue;
                    const AxisTable axis(w, region, origin, image, factor);
                    const std::vector<std::uint16_t> weights = axis.Pairs(shape.values);
                    const std::ptrdiff_t rowBytes = (image - 1) * shape.ns + shape.values;
                    TGuardPage page(static_cast<std::size_t>(rowBytes));
                    std::uint8_t* row = page.Last(static_cast<std::size_t>(rowBytes));
                    for (std::ptrdiff_t b = 0; b < rowBytes; ++b)
                        row[b] = static_cast<std::uint8_t>(random());
                    const std::uint8_t* in = row + origin * shape.ns;

                    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(w) * shape.values;
                    std::vector<std::uint16_t> want(static_cast<std::size_t>(n));
                    for (std::ptrdiff_t v = 0; v < n; ++v)
                        want[v] = PairRule(in + axis.index[v / shape.values] * shape.ns +
                                               v % shape.values,
                                           shape.ns, axis.weight[v / shape.values]);
                    const auto where = ::testing::Message()
                                       << "values " << shape.values << " step " << shape.ns
                                       << " factor " << factor << " region " << region << " origin "
                                       << origin;

                    std::vector<std::uint16_t> got(static_cast<std::size_t>(n) + 4 * shape.values);
                    switch (shape.values) {
                    case 1:
                        LinearPairsGathered8u<1>(in, axis.index.data(), shape.ns, w, weights.data(),
                                                 got.data());
                        break;
                    case 3:
                        LinearPairsGathered8u<3>(in, axis.index.data(), shape.ns, w, weights.data(),
                                                 got.data());
                        break;
                    default:
                        LinearPairsGathered8u<4>(in, axis.index.data(), shape.ns, w, weights.data(),
                                                 got.data());
                    }
                    EXPECT_EQ(std::vector(got.begin(), got.begin() + n), want) << where;

#if PN_IMAGE_AVX2
                    std::vector<std::ptrdiff_t> base(static_cast<std::size_t>(n / 8 + 1));
                    std::vector<std::uint8_t> mask(16 * base.size());
                    const bool built = BuildPairShuffles8u(
                        axis.index.data(), w, shape.values, shape.ns,
                        (image - origin - 1) * shape.ns + shape.values, base.data(), mask.data());
                    // Enlarging never spreads eight values' pairs over more
                    // than 16 bytes; a window fits once the row has 16.
                    if (factor >= 1.0 && rowBytes >= 16 + origin * shape.ns) {
                        EXPECT_TRUE(built) << where;
                    }
                    if (!built || !HasAvx2()) continue;
                    ++shuffled;
                    std::fill(got.begin(), got.end(), 0);
                    LinearPairsShuffled8uAvx2(in, {base.data(), mask.data()}, axis.index.data(),
                                              shape.ns, shape.values, w, weights.data(),
                                              got.data());
                    EXPECT_EQ(std::vector(got.begin(), got.begin() + n), want) << where << " AVX2";
                    EXPECT_EQ(got[static_cast<std::size_t>(n)], 0) << where << " AVX2 past the row";
#endif
                }
    if (HasAvx2()) {
        EXPECT_GT(shuffled, 0);
    }
}

// Vertical step: every length up to 70 (the 32-, 8- and 1-value parts) and
// the weights at both ends and between; the output ends right before an
// untouchable page. Inputs span the horizontal step's range 0 .. 16320.
TEST(ImageResizeLinear8uTest, VerticalBodiesGiveTheScalarRule) {
    std::mt19937 random(11);
    std::vector<std::uint16_t> up(70), lo(70);
    for (std::size_t i = 0; i < up.size(); ++i) {
        up[i] = static_cast<std::uint16_t>(random() % 16321);
        lo[i] = static_cast<std::uint16_t>(i % 5 == 0 ? 16320 - up[i] : random() % 16321);
    }
    up[3] = lo[4] = 16320;
    for (const std::int32_t wy : {0, 1, 5461, 8192, 16383, 16384})
        for (std::ptrdiff_t n = 0; n <= 70; ++n) {
            std::vector<std::uint8_t> want(static_cast<std::size_t>(n));
            for (std::ptrdiff_t i = 0; i < n; ++i)
                want[i] =
                    static_cast<std::uint8_t>((up[i] * (16384 - wy) + lo[i] * wy + 524288) >> 20);
            TGuardPage page(static_cast<std::size_t>(n) + 1);
            std::uint8_t* out = page.Last(static_cast<std::size_t>(n));
            LinearRows8uBaseline(up.data(), lo.data(), wy, out, n);
            EXPECT_EQ(std::vector(out, out + n), want) << "baseline n " << n << " wy " << wy;
#if PN_IMAGE_AVX2
            if (!HasAvx2()) continue;
            std::fill(out, out + n, 0);
            LinearRows8uAvx2(up.data(), lo.data(), wy, out, n);
            EXPECT_EQ(std::vector(out, out + n), want) << "AVX2 n " << n << " wy " << wy;
#endif
        }
}

// The entries on source rows fenced by untouchable pages (each row's last
// pixel is the last byte before one), regions at the row's start and
// ending at the last column, against the scalar rule.
TEST(ImageResizeLinear8uTest, EntriesOnFencedRowsFollowTheRule) {
    std::vector<TFencedResizeCase> cases = kFencedResizeCases;
    cases.push_back({3, 6, 5, {4, 0, 2, 5}, 3.0, 1.5}); // a two-pixel region at the end of a short row
    std::mt19937 random(13);
    for (const TFencedResizeCase& c : cases)
        ExpectFencedResize(c, 2, random,
                           [&](const TFencedResizeSource& src, std::int32_t w, std::int32_t h,
                               std::int32_t regionW, std::int32_t regionH) {
                               const AxisTable cols(w, regionW, c.roi.x, c.width, c.fx);
                               const AxisTable rows(h, regionH, c.roi.y, c.height, c.fy);
                               return [&c, &src, cols, rows](std::int32_t k, std::int32_t i, int ch) {
                                   const auto horizontal = [&](std::int32_t y) {
                                       const std::int32_t x = c.roi.x + cols.index[k];
                                       const std::int32_t r = cols.weight[k];
                                       return (src.At(x, y, ch) * (16384 - r) +
                                               src.At(x + 1, y, ch) * r + 128) >>
                                              8;
                                   };
                                   const std::int32_t y = c.roi.y + rows.index[i], ry = rows.weight[i];
                                   return (horizontal(y) * (16384 - ry) + horizontal(y + 1) * ry +
                                           524288) >>
                                          20;
                               };
                           });
}

} // namespace
