// The two rounding orders of the 8u linear rule on a sample where they
// truncate differently: remap adds the half last, trunc((top + fy (bottom -
// top)) + 0.5) = 90; the warps add it to the top value first,
// trunc((top + 0.5) + fy (bottom - top)) = 89. The sampler and the row
// routine follow the order they are given (remap's by default); every warp
// kernel (block and sampler paths) samples in the warp order.
#include "primitives/image/geometry/ImageBilinearKernels.h"
#include "primitives/image/geometry/ImagePerspectiveKernels.h"
#include "primitives/image/ImageSamplersLinearRow.h"
#include "primitives/image/geometry/ImageWarpAffine.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using namespace image_sampling;

// Position (kFx, kFy) between the top-left four pixels a, b (top row) and
// c, d; the other pixels are filler never read.
constexpr double kFx = 0.6072565777720549, kFy = 0.4340801777547771;
constexpr std::uint8_t kRemapResult = 90, kWarpResult = 89;
constexpr int kWidth = 4, kHeight = 3;
constexpr ImageEdges kEdges{kWidth - 1, kHeight - 1};
constexpr std::array<std::uint8_t, kWidth * kHeight> kPixels = {
    0,  210, 7, 7, //
    46, 36,  7, 7, //
    7,  7,   7, 7};

TEST(LinearRounding, TheOrdersDifferOnTheConstructedSample) {
    const double a = 0, b = 210, c = 46, d = 36;
    const double top = a + kFx * (b - a), bottom = c + kFx * (d - c);
    EXPECT_EQ(static_cast<int>(RoundedLinear8u<LinearRound::Remap>(top, bottom, kFy)), kRemapResult);
    EXPECT_EQ(static_cast<int>(RoundedLinear8u<LinearRound::Warp>(top, bottom, kFy)), kWarpResult);
}

TEST(LinearRounding, SamplerAndRowRoutineFollowTheOrderTheyAreGiven) {
    const SourceView<std::uint8_t, Layout::C1> view{kPixels.data(), kWidth};
    const SourceBox box{0, 0, kWidth - 1, kHeight - 1};
    const double xs[] = {kFx}, ys[] = {kFy};
    const struct {
        const char* name;
        void (*run)(const SourceView<std::uint8_t, Layout::C1>&, const SourceBox&, const double*,
                    const double*, std::uint8_t*);
        std::uint8_t want;
    } cases[] = {
        {"sampler, default order",
         [](const auto& v, const SourceBox&, const double* x, const double* y, std::uint8_t* out) {
             LinearSampler<std::uint8_t, Layout::C1>::Sample(
                 v, kEdges, x[0], y[0], DestRows<std::uint8_t, Layout::C1>(out, 0), 0);
         },
         kRemapResult},
        {"sampler, warp order",
         [](const auto& v, const SourceBox&, const double* x, const double* y, std::uint8_t* out) {
             LinearSampler<std::uint8_t, Layout::C1, LinearRound::Warp>::Sample(
                 v, kEdges, x[0], y[0], DestRows<std::uint8_t, Layout::C1>(out, 0), 0);
         },
         kWarpResult},
        {"row routine, default order",
         [](const auto& v, const SourceBox& bx, const double* x, const double* y,
            std::uint8_t* out) { LinearRow8u<Layout::C1>(v, kEdges, bx, x, y, 1, out); },
         kRemapResult},
        {"row routine, warp order",
         [](const auto& v, const SourceBox& bx, const double* x, const double* y,
            std::uint8_t* out) {
             LinearRow8u<Layout::C1, LinearRound::Warp>(v, kEdges, bx, x, y, 1, out);
         },
         kWarpResult},
    };
    for (const auto& c : cases) {
        std::uint8_t out = 0;
        c.run(view, box, xs, ys, &out);
        EXPECT_EQ(out, c.want) << c.name;
    }
}

// Every warp kernel of 8u linear sampling, C1 (the block path) and, for the
// affine family, P3 (the sampler path), placed so that destination pixel
// (0, 0) samples the source at (kFx, kFy) exactly.
TEST(LinearRounding, WarpKernelsRoundInTheWarpOrder) {
    using image_sampling::Interp;
    constexpr std::size_t kC1Linear = 1, kP3Linear = 10;
    static_assert(image_warp::DecodeAffineMember(kC1Linear) ==
                  image_warp::AffineMember{0, Layout::C1, Interp::Linear});
    static_assert(image_warp::DecodeAffineMember(kP3Linear) ==
                  image_warp::AffineMember{0, Layout::P3, Interp::Linear});
    static_assert(image_perspective::DecodePerspectiveMember(kC1Linear) ==
                  image_perspective::PerspectiveMember{false, Layout::C1, Interp::Linear});
    static_assert(image_bilinear::DecodeBilinearMember(kC1Linear) ==
                  image_bilinear::BilinearMember{false, Layout::C1, Interp::Linear});

    const std::int32_t spans[] = {0, 0};
    const std::int32_t last[] = {kWidth - 1, kHeight - 1};

    {
        image_geometry::SpanTable table;
        table.columns = image_work::WorkBlock<std::int32_t>(2);
        table.columns[0] = 0;
        table.columns[1] = 0;
        table.firstRow = table.lastRow = 0;
        std::uint8_t out = 0;
        image_warp::AffineKernelTable()[kC1Linear](
            {kPixels.data(), &out, kWidth, 1, &table, {1, 0, kFx, 0, 1, kFy}, kEdges});
        EXPECT_EQ(out, kWarpResult) << "affine C1";

        const void* planes[] = {kPixels.data(), kPixels.data(), kPixels.data()};
        std::uint8_t outs[3] = {};
        void* outPlanes[] = {&outs[0], &outs[1], &outs[2]};
        image_warp::AffineKernelTable()[kP3Linear](
            {planes, outPlanes, kWidth, 1, &table, {1, 0, kFx, 0, 1, kFy}, kEdges});
        for (const std::uint8_t v : outs)
            EXPECT_EQ(v, kWarpResult) << "affine P3";
    }
    {
        const double m[] = {1, 0, kFx, 0, 1, kFy, 0, 0, 1};
        double buffer[2];
        std::uint8_t out = 0;
        image_perspective::PerspectiveKernelTable()[kC1Linear](
            kPixels.data(), &out, kWidth, 1, 0, 0, spans, m, buffer, last[0], last[1]);
        EXPECT_EQ(out, kWarpResult) << "perspective";
        out = 0;
        image_perspective::PerspectiveClipKernelTable()[kC1Linear](
            kPixels.data(), &out, kWidth, 1, 0, 0, spans, m, buffer, 0, 0, last[0], last[1],
            last[0], last[1]);
        EXPECT_EQ(out, kWarpResult) << "perspective with the box";
    }
    {
        // x = c3 + c1 dx, y = c7 + c5 dx on destination row 0.
        const double coeffs[] = {0, 0, 0, kFx, 0, 0, 0, kFy};
        std::uint8_t out = 0;
        image_bilinear::BilinearBackKernelTable()[kC1Linear](kPixels.data(), &out, kWidth, 1, 0, 0,
                                                             1, 1, coeffs, last[0], last[1]);
        EXPECT_EQ(out, kWarpResult) << "bilinear backward";
        out = 0;
        image_bilinear::BilinearBackClipKernelTable()[kC1Linear](
            kPixels.data(), &out, kWidth, 1, 0, 0, 1, 1, coeffs, 0, 0, last[0], last[1], last[0],
            last[1]);
        EXPECT_EQ(out, kWarpResult) << "bilinear backward with the box";
    }
}

} // namespace
