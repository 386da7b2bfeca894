// The linear row routine against the shared linear sampler, position by
// position: both bodies (baseline, and AVX2 where the processor has it),
// both rounding orders, the four interleaved layouts, float and double
// positions (from arrays and from a producer), row lengths
// around the vector width and the block size, positions on and next to
// pixel boundaries, on the last column and row, outside the box, NaN and
// infinite. The source image ends right before a page that faults, so a
// read past its last pixel cannot go unnoticed.
#include "primitives/image/ImageSamplersLinearRow.h"
#include "tests/support/GuardPage.h"
#include "tests/support/GuardedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

using namespace image_sampling;

constexpr int kWidth = 13, kHeight = 9;

// A source image of stride-S pixels whose last element is the last byte
// before the faulting page; `pad` spare bytes end every row but the last.
// Binary images hold only 0 and 255, so a sample halfway between rows lies
// next to 127.5 and the smallest change in a base or fraction shows.
struct TSource {
    TGuardPage page;
    std::uint8_t* origin;
    std::int32_t step;
    TSource(int stride, int pad, bool binary, std::uint32_t seed)
        : page(static_cast<std::size_t>((kHeight - 1) * (kWidth * stride + pad) + kWidth * stride)),
          step(kWidth * stride + pad) {
        const std::size_t bytes = static_cast<std::size_t>((kHeight - 1) * step + kWidth * stride);
        origin = page.Last(bytes);
        std::mt19937 random(seed);
        for (std::size_t i = 0; i < bytes; ++i)
            origin[i] = static_cast<std::uint8_t>(binary ? (random() & 1) * 255 : random());
    }
};

enum class Body { Baseline, Avx2, Chosen };

bool HasAvx2() {
#if PN_IMAGE_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Runs one body; the chosen body takes double positions from a producer
// (in short, uneven pieces as the routine asks), the others arrays.
template <Layout L, LinearRound R, class P>
void RunBody(Body body, const SourceView<std::uint8_t, L>& src, const ImageEdges& edges,
             const SourceBox& box, const std::vector<P>& xs, const std::vector<P>& ys,
             std::uint8_t* dst) {
    const auto count = static_cast<std::int32_t>(xs.size());
    linear_row::ArrayFeed<P> feed{xs.data(), ys.data()};
    switch (body) {
    case Body::Baseline:
        linear_row::RowBaseline<L, R, true>(src, edges, box, feed, count, dst);
        break;
    case Body::Avx2:
#if PN_IMAGE_AVX2
        linear_row::RowAvx2<L, R, true>(src, edges, box, feed, count, dst);
#endif
        break;
    case Body::Chosen:
        if constexpr (std::is_same_v<P, double>) {
            std::size_t next = 0;
            LinearRow8u<L, R>(
                src, edges, box,
                [&](double* x, double* y, int n) {
                    for (int k = 0; k < n; ++k, ++next) {
                        x[k] = xs[next];
                        y[k] = ys[next];
                    }
                },
                count, dst);
        } else {
            LinearRow8u<L, R>(src, edges, box, xs.data(), ys.data(), count, dst);
        }
        break;
    }
}

// Positions of one row: a table of the cases that matter, then random ones
// in and around the box, `count` in all.
template <class P>
void MakePositions(int count, const SourceBox& box, std::uint32_t seed, std::vector<P>& xs,
                   std::vector<P>& ys) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lastX = kWidth - 1, lastY = kHeight - 1;
    const double x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    const double cases[][2] = {
        {3.0, 2.0},                      // on a pixel
        {3.0 - 5e-8, 2.0 - 5e-8},        // within 1e-7 below a pixel: that pixel
        {3.0 - 2e-7, 2.0 - 2e-7},        // further below: the pixel before
        {3.0 - 2e-7, 2.5},               // the same, halfway between rows
        {1.0 - 6e-8, 4.5},               // within 1e-7 below, also as a float
        {5.5, 3.0 - 2e-7},               //
        {5.5, 1.0 - 6e-8},               //
        {4.5, 3.5},                      // halfway
        {lastX, lastY},                  // the last column and row: 1.0 on last - 1
        {lastX - 5e-8, lastY - 1e-8},    // rounds onto the last pixel
        {lastX - 0.25, lastY - 0.75},    // inside the last cell
        {x0, y0},                        // box corners (inclusive)
        {x1, y1},                        //
        {x0 - 1e-6, y0},                 // just outside
        {x1 + 1e-6, y1},                 //
        {x0, y1 + 0.001},                //
        {nan, 2.0},                      // never finite: never written
        {2.0, nan},                      //
        {inf, 2.0},                      //
        {-inf, -inf},                    //
        {0.0, 0.0},                      // the image's first pixel
        {std::nextafter(1.0, 0.0), 0.5}, // just below a whole number
    };
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> rx(x0 - 0.6, x1 + 0.6), ry(y0 - 0.6, y1 + 0.6);
    xs.resize(static_cast<std::size_t>(count));
    ys.resize(xs.size());
    for (std::size_t j = 0; j < xs.size(); ++j) {
        // Cases spread over the row so they land in every lane and block.
        const bool fixed = (j * 7 + seed) % 3 == 0;
        const auto& c = cases[(j * 5 + seed) % std::size(cases)];
        xs[j] = static_cast<P>(fixed ? c[0] : rx(random));
        ys[j] = static_cast<P>(fixed ? c[1] : ry(random));
    }
}

// The shared sampler's bytes at every position (all inside the image) on a
// row filled with `fill`.
template <Layout L, LinearRound R, class P>
std::vector<std::uint8_t> SamplerRow(const SourceView<std::uint8_t, L>& view,
                                     const ImageEdges& edges, const std::vector<P>& xs,
                                     const std::vector<P>& ys, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(xs.size() * LayoutTraits<L>::stride, fill);
    DestRows<std::uint8_t, L> out(bytes.data(), 0);
    for (std::size_t j = 0; j < xs.size(); ++j)
        LinearSampler<std::uint8_t, L, R>::Sample(view, edges, xs[j], ys[j], out,
                                                  static_cast<std::ptrdiff_t>(j));
    return bytes;
}

template <Layout L, LinearRound R, class P> void ExpectBodyMatchesSampler(Body body) {
    constexpr int S = LayoutTraits<L>::stride;
    const SourceBox boxes[] = {{0, 0, kWidth - 1, kHeight - 1}, {2, 1, 10, 7}};
    const int counts[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 63, 64, 65, 150};
    const ImageEdges edges{kWidth - 1, kHeight - 1};
    std::uint32_t seed = 1;
    const struct {
        int pad;
        bool binary;
    } sources[] = {{0, true}, {5, false}, {3, true}};
    for (const auto [pad, binary] : sources) {
        const TSource source(S, pad, binary, seed);
        const SourceView<std::uint8_t, L> view{source.origin, source.step};
        for (const SourceBox& box : boxes)
            for (const int count : counts) {
                ++seed;
                std::vector<P> xs, ys;
                MakePositions(count, box, seed, xs, ys);
                std::vector<std::uint8_t> got(static_cast<std::size_t>(count * S));
                std::mt19937 random(seed);
                for (auto& v : got)
                    v = static_cast<std::uint8_t>(random());
                std::vector<std::uint8_t> want = got;
                RunBody<L, R>(body, view, edges, box, xs, ys, got.data());
                DestRows<std::uint8_t, L> out(want.data(), 0);
                for (int j = 0; j < count; ++j) {
                    const double x = xs[static_cast<std::size_t>(j)];
                    const double y = ys[static_cast<std::size_t>(j)];
                    if (box.Contains(x, y))
                        LinearSampler<std::uint8_t, L, R>::Sample(view, edges, x, y, out, j);
                }
                for (int j = 0; j < count; ++j)
                    for (int e = 0; e < S; ++e)
                        ASSERT_EQ(got[static_cast<std::size_t>(j * S + e)],
                                  want[static_cast<std::size_t>(j * S + e)])
                            << "pad " << pad << " box " << box.x0 << ", " << box.y0 << " count "
                            << count << " pixel " << j << " element " << e << " at "
                            << xs[static_cast<std::size_t>(j)] << ", "
                            << ys[static_cast<std::size_t>(j)];
            }
    }
}

template <LinearRound R, class P> void ExpectEveryLayout(Body body) {
    ExpectBodyMatchesSampler<Layout::C1, R, P>(body);
    ExpectBodyMatchesSampler<Layout::C3, R, P>(body);
    ExpectBodyMatchesSampler<Layout::AC4, R, P>(body);
    ExpectBodyMatchesSampler<Layout::C4, R, P>(body);
}

class LinearRowTest : public ::testing::TestWithParam<Body> {};

TEST_P(LinearRowTest, GivesTheSharedSamplersBytesPositionByPosition) {
    if (GetParam() == Body::Avx2 && !HasAvx2()) GTEST_SKIP() << "no AVX2 here";
    ExpectEveryLayout<LinearRound::Remap, float>(GetParam());
    ExpectEveryLayout<LinearRound::Remap, double>(GetParam());
    ExpectEveryLayout<LinearRound::Warp, float>(GetParam());
    ExpectEveryLayout<LinearRound::Warp, double>(GetParam());
}

// Positions whose exact linear value lies on, or within a few float steps
// of, a whole number plus one half (where the AVX2 body's float shortcut
// must give way to the double rule) and random ones, many of each: a
// binary image (0 and 255) with one fraction zero puts the value at
// 0.5 + 255 f exactly where chosen; dyadic fractions on random bytes give
// exact halves and quarters.
template <Layout L, LinearRound R, class P> void ExpectNearWholeNumbers(Body body) {
    constexpr int S = LayoutTraits<L>::stride;
    const ImageEdges edges{kWidth - 1, kHeight - 1};
    const SourceBox box{0, 0, kWidth - 1, kHeight - 1};
    std::mt19937 random(29);
    for (const bool binary : {true, false}) {
        const TSource source(S, 1, binary, binary ? 3u : 4u);
        const SourceView<std::uint8_t, L> view{source.origin, source.step};
        std::vector<P> xs, ys;
        for (int i = 0; i < 20000; ++i) {
            const int kind = i % 4;
            const double col = static_cast<double>(random() % (kWidth - 1));
            const double row = static_cast<double>(random() % (kHeight - 1));
            double fx, fy;
            if (kind == 0) {
                // 0.5 + 255 fx = n + 0.5 + d on a step from 0 to 255, d a
                // multiple of 2^-20 up to 2^-14 either way, or further.
                const double far[] = {2e-4, -2e-4, 1e-3, -1e-3};
                const double d = i % 8 == 0 ? far[random() % 4]
                                            : (static_cast<int>(random() % 129) - 64) / 1048576.0;
                fx = std::clamp((1.0 + random() % 253 + d) / 255.0, 0.0, 0.999);
                fy = 0.0;
            } else if (kind == 1) {
                fx = (random() % 16) / 16.0;
                fy = (random() % 8) / 8.0;
            } else {
                fx = std::uniform_real_distribution<double>(0.0, 1.0)(random);
                fy = kind == 2 ? (random() % 4) / 4.0
                               : std::uniform_real_distribution<double>(0.0, 1.0)(random);
            }
            xs.push_back(static_cast<P>(col + fx));
            ys.push_back(static_cast<P>(row + fy));
        }
        std::vector<std::uint8_t> got(xs.size() * S, 7);
        RunBody<L, R>(body, view, edges, box, xs, ys, got.data());
        const std::vector<std::uint8_t> want = SamplerRow<L, R>(view, edges, xs, ys, 7);
        for (std::size_t e = 0; e < got.size(); ++e)
            ASSERT_EQ(got[e], want[e])
                << (binary ? "binary" : "random") << " pixel " << e / S << " element " << e % S
                << " at " << xs[e / S] << ", " << ys[e / S];
    }
}

TEST_P(LinearRowTest, GivesTheDoubleRuleNextToWholeNumbers) {
    if (GetParam() == Body::Avx2 && !HasAvx2()) GTEST_SKIP() << "no AVX2 here";
    ExpectNearWholeNumbers<Layout::C1, LinearRound::Remap, float>(GetParam());
    ExpectNearWholeNumbers<Layout::C3, LinearRound::Remap, float>(GetParam());
    ExpectNearWholeNumbers<Layout::C1, LinearRound::Warp, double>(GetParam());
    ExpectNearWholeNumbers<Layout::C3, LinearRound::Warp, double>(GetParam());
    ExpectNearWholeNumbers<Layout::C4, LinearRound::Remap, double>(GetParam());
}

// Running positions (the warps' rows), which the AVX2 body sums a block
// ahead: rows of every length around the block size and the lane groups,
// the positions summed in order as the sampler is given them, steps that
// leave the box part of the way.
template <Layout L> void ExpectRunningRows(Body body) {
    constexpr int S = LayoutTraits<L>::stride;
    const ImageEdges edges{kWidth - 1, kHeight - 1};
    const SourceBox box{1, 1, kWidth - 2, kHeight - 2};
    const TSource source(S, 2, false, 41);
    const SourceView<std::uint8_t, L> view{source.origin, source.step};
    for (const int count : {1, 8, 63, 64, 65, 127, 128, 129, 200})
        for (const auto& [x, y, dx, dy] :
             {std::tuple{1.3, 1.7, 0.0431, 0.0277}, std::tuple{10.9, 1.2, -0.047, 0.031}}) {
            std::vector<std::uint8_t> got(static_cast<std::size_t>(count * S), 9), want = got;
            linear_row::RunningFeed feed(linear_row::RunningPositions{x, y, dx, dy});
            if (body == Body::Baseline)
                linear_row::RowBaseline<L, LinearRound::Warp, true>(view, edges, box, feed, count,
                                                                    got.data());
#if PN_IMAGE_AVX2
            else
                linear_row::RowAvx2<L, LinearRound::Warp, true>(view, edges, box, feed, count,
                                                                got.data());
#endif
            DestRows<std::uint8_t, L> out(want.data(), 0);
            double u = x, v = y;
            for (int j = 0; j < count; ++j, u += dx, v += dy)
                if (box.Contains(u, v))
                    LinearSampler<std::uint8_t, L, LinearRound::Warp>::Sample(view, edges, u, v,
                                                                              out, j);
            EXPECT_EQ(got, want) << "count " << count << " from " << x << ", " << y;
        }
}

TEST_P(LinearRowTest, RunningPositionsGiveTheSummedPositionsSamples) {
    if (GetParam() == Body::Chosen) GTEST_SKIP() << "the bodies are called directly";
    if (GetParam() == Body::Avx2 && !HasAvx2()) GTEST_SKIP() << "no AVX2 here";
    ExpectRunningRows<Layout::C1>(GetParam());
    ExpectRunningRows<Layout::C3>(GetParam());
    ExpectRunningRows<Layout::C4>(GetParam());
}

// Each row of the image lies between faulting pages, ending right before
// one or starting right after one, and the samples lie on the first and
// last columns of every row: a read outside a row's own bytes (a word read
// before the first pixel or past the last one) faults. Images two pixels
// wide included (the AVX2 body leaves those to the baseline one).
template <Layout L, LinearRound R, class P> void ExpectReadsWithinRows(Body body) {
    constexpr int S = LayoutTraits<L>::stride;
    constexpr std::int32_t kRows = 3;
    for (const bool atEnd : {true, false})
        for (const int width : {2, 3, 5, 17}) {
            if (width == 2 && body == Body::Avx2) continue;
            TGuardedRows rows(kRows, 1);
            const std::size_t rowBytes = static_cast<std::size_t>(width * S);
            const std::size_t first = atEnd ? rows.RowBytes() - rowBytes : 0;
            std::mt19937 random(static_cast<std::uint32_t>(width));
            for (std::size_t y = 0; y < std::size_t{kRows}; ++y)
                for (std::size_t i = 0; i < rowBytes; ++i)
                    rows.Row(y)[first + i] = static_cast<std::uint8_t>(random());
            const SourceView<std::uint8_t, L> view{rows.Row(0) + first, rows.Step()};
            const ImageEdges edges{width - 1, kRows - 1};
            const SourceBox box{0, 0, width - 1, kRows - 1};
            const double last = width - 1;
            std::vector<P> xs, ys;
            for (const double x : {0.0, 0.25, 0.999, 1.0, last - 0.5, last - 1e-8, last})
                for (const double y : {0.0, 0.5, 1.3, 2.0}) {
                    xs.push_back(static_cast<P>(x));
                    ys.push_back(static_cast<P>(y));
                }
            std::vector<std::uint8_t> got(xs.size() * S, 5);
            RunBody<L, R>(body, view, edges, box, xs, ys, got.data());
            const std::vector<std::uint8_t> want = SamplerRow<L, R>(view, edges, xs, ys, 5);
            EXPECT_EQ(got, want) << "width " << width << (atEnd ? " at the end" : " at the start");
        }
}

TEST_P(LinearRowTest, ReadsNoByteOutsideTheSampledRows) {
    if (GetParam() == Body::Avx2 && !HasAvx2()) GTEST_SKIP() << "no AVX2 here";
    ExpectReadsWithinRows<Layout::C3, LinearRound::Remap, float>(GetParam());
    ExpectReadsWithinRows<Layout::C3, LinearRound::Warp, double>(GetParam());
    ExpectReadsWithinRows<Layout::C1, LinearRound::Remap, float>(GetParam());
    ExpectReadsWithinRows<Layout::C4, LinearRound::Warp, double>(GetParam());
}

// The float positions pass of the AVX2 body takes trunc(m + 1e-7) in
// double as trunc(m) for a float m >= 0, except for 0.99999994: the largest
// float below each whole number k (the only candidate) stays below k after
// adding 1e-7, for every k from 2 to 2^24.
TEST(LinearRowTest, FloatPositionsBelowAWholeNumberTruncateAsTheirNudgedDoubles) {
    EXPECT_EQ(static_cast<std::int32_t>(static_cast<double>(0.99999994f) + 1e-7), 1);
    EXPECT_EQ(std::nextafter(1.0f, 0.0f), 0.99999994f);
    for (std::int32_t k = 2; k <= (1 << 24); ++k) {
        const float m = std::nextafter(static_cast<float>(k), 0.0f);
        ASSERT_EQ(static_cast<std::int32_t>(static_cast<double>(m) + 1e-7), k - 1) << "below " << k;
    }
}

std::string BodyName(const ::testing::TestParamInfo<Body>& info) {
    return info.param == Body::Baseline ? "Baseline" : info.param == Body::Avx2 ? "Avx2" : "Chosen";
}

INSTANTIATE_TEST_SUITE_P(EveryBody, LinearRowTest,
                         ::testing::Values(Body::Baseline, Body::Avx2, Body::Chosen), BodyName);

} // namespace
