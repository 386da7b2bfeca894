// The backward bilinear warp (linear interpolation) of 1920x1080 gray and
// RGB images against cv::remap given the same positions as precomputed
// float maps (the maps' cost not counted), both on one thread, in the same
// run and on the same buffers; the run ends with our time over OpenCV's per
// pair.
#include "bench/image/ImageBenchSupport.h"
#include "bench/support/BenchRatios.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace {

// Destination to source: a mild stretch with a bilinear term, the whole
// footprint inside the source.
constexpr double kCoeffs[2][4] = {{2e-5, 0.9, 0.05, 10}, {1e-5, 0.02, 0.9, 5}};

// The positions of the warp as float maps for the peer, made once.
struct PositionMaps {
    cv::Mat x, y;
    PositionMaps() : x(kHeight, kWidth, CV_32F), y(kHeight, kWidth, CV_32F) {
        for (int v = 0; v < kHeight; ++v)
            for (int u = 0; u < kWidth; ++u) {
                x.at<float>(v, u) = static_cast<float>(kCoeffs[0][0] * u * v + kCoeffs[0][1] * u +
                                                       kCoeffs[0][2] * v + kCoeffs[0][3]);
                y.at<float>(v, u) = static_cast<float>(kCoeffs[1][0] * u * v + kCoeffs[1][1] * u +
                                                       kCoeffs[1][2] * v + kCoeffs[1][3]);
            }
    }
};

void OursBilinearBack(benchmark::State& state, int channels) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    cv::Mat& dst = SharedImage(kHeight, kWidth, src.type());
    const auto entry =
        channels == 1 ? Primitives.ippiWarpBilinearBack_8u_C1R : Primitives.ippiWarpBilinearBack_8u_C3R;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry(src.data, kSize, Step(src), {0, 0, kWidth, kHeight}, dst.data,
                                       Step(dst), {0, 0, kWidth, kHeight}, kCoeffs, 2));
        benchmark::ClobberMemory();
    }
}

void PeerRemap(benchmark::State& state, int channels) {
    static const PositionMaps maps;
    const cv::Mat& src = SharedSmoothFrame(channels);
    cv::Mat& dst = SharedImage(kHeight, kWidth, src.type());
    for (auto _ : state) {
        cv::remap(src, dst, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(OursBilinearBack, gray_linear, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRemap, gray_linear, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursBilinearBack, rgb_linear, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRemap, rgb_linear, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunImageBench(
        argc, argv,
        {{"bilinear warp back linear gray", "OursBilinearBack/gray_linear",
          "PeerRemap/gray_linear"},
         {"bilinear warp back linear RGB", "OursBilinearBack/rgb_linear", "PeerRemap/rgb_linear"}});
}
