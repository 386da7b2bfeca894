// Perspective warps of 1920x1080 gray and RGB images against
// cv::warpPerspective (one thread, same run, same buffers): the backward
// warp with nearest and linear interpolation and the forward warp with
// linear, on a gentle tilt that keeps most of the destination inside the
// source. The run ends with our time over OpenCV's per pair.
#include "bench/image/ImageBenchSupport.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>

namespace {

// Destination to source: a slight rotation and a vanishing point far to
// the right, with the source centred.
constexpr double kBack[3][3] = {{0.97, 0.05, 20.0}, {-0.04, 0.96, 30.0}, {0.00003, -0.00002, 1.0}};

cv::Mat Matrix(bool back) {
    cv::Mat m(3, 3, CV_64F);
    std::memcpy(m.data, kBack, sizeof kBack);
    return back ? m : m.inv();
}

void Ours(benchmark::State& state, int channels, bool back, int interpolation) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    const cv::Mat m = Matrix(back);
    cv::Mat& dst = SharedImage(kHeight, kWidth, src.type());
    double coeffs[3][3];
    std::memcpy(coeffs, m.data, sizeof coeffs);
    const auto entry = back ? (channels == 1 ? Primitives.ippiWarpPerspectiveBack_8u_C1R
                                             : Primitives.ippiWarpPerspectiveBack_8u_C3R)
                            : (channels == 1 ? Primitives.ippiWarpPerspective_8u_C1R
                                             : Primitives.ippiWarpPerspective_8u_C3R);
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry(src.data, {kWidth, kHeight}, Step(src),
                                       {0, 0, kWidth, kHeight}, dst.data, Step(dst),
                                       {0, 0, kWidth, kHeight}, coeffs, interpolation));
        benchmark::ClobberMemory();
    }
}

void Peer(benchmark::State& state, int channels, bool back, int interpolation) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    const cv::Mat m = Matrix(back);
    cv::Mat& dst = SharedImage(kHeight, kWidth, src.type());
    const int flags = interpolation | (back ? cv::WARP_INVERSE_MAP : 0);
    for (auto _ : state) {
        cv::warpPerspective(src, dst, m, dst.size(), flags, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(Ours, gray_back_nearest, 1, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, gray_back_nearest, 1, true, cv::INTER_NEAREST)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, gray_back_linear, 1, true, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, gray_back_linear, 1, true, cv::INTER_LINEAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgb_back_linear, 3, true, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, rgb_back_linear, 3, true, cv::INTER_LINEAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgb_forward_linear, 3, false, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, rgb_forward_linear, 3, false, cv::INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunImageBench(
        argc, argv,
        {{"perspective back nearest gray", "Ours/gray_back_nearest", "Peer/gray_back_nearest"},
         {"perspective back linear gray", "Ours/gray_back_linear", "Peer/gray_back_linear"},
         {"perspective back linear RGB", "Ours/rgb_back_linear", "Peer/rgb_back_linear"},
         {"perspective forward linear RGB", "Ours/rgb_forward_linear", "Peer/rgb_forward_linear"}});
}
