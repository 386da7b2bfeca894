// Right-angle rotations of a 1920x1080 frame (gray, RGB, RGBA; a quarter
// turn and a half turn) against cv::rotate, both on one thread, in the same
// run and on the same buffers; the run ends with our time over OpenCV's per
// pair.
#include "bench/image/ImageBenchSupport.h"
#include "bench/support/BenchRatios.h"
#include "primitives/image/geometry/ImageRotateRightAngle.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <map>

namespace {

std::int32_t TypeLayout(int channels) {
    return channels == 1 ? 0 : channels == 3 ? 1 : 4;
}

// The random frame of a channel count and the destination of a turn, made
// once and shared by both sides.
const cv::Mat& Source(int channels) {
    static std::map<int, cv::Mat> frames;
    const auto [at, added] = frames.try_emplace(channels);
    if (added) at->second = Random(channels, 3);
    return at->second;
}
cv::Mat& Destination(const cv::Mat& src, bool quarter) {
    return SharedImage(quarter ? kWidth : kHeight, quarter ? kHeight : kWidth, src.type());
}

// A quarter turn counter-clockwise (shifts 0, width - 1) or a half turn
// (shifts width - 1, height - 1) of the whole frame.
void Ours(benchmark::State& state, int channels, int turns) {
    const cv::Mat& src = Source(channels);
    const bool quarter = turns == 1;
    cv::Mat& dst = Destination(src, quarter);
    const image_geometry::WarpArgs args{src.data,
                                        kSize,
                                        Step(src),
                                        {0, 0, kWidth, kHeight},
                                        dst.data,
                                        Step(dst),
                                        {0, 0, dst.cols, dst.rows},
                                        TypeLayout(channels),
                                        1};
    const double xShift = quarter ? 0 : kWidth - 1, yShift = quarter ? kWidth - 1 : kHeight - 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(image_rotate::RotateRightAngle(args, turns, xShift, yShift));
        benchmark::ClobberMemory();
    }
}

void Peer(benchmark::State& state, int channels, int turns) {
    const cv::Mat& src = Source(channels);
    const bool quarter = turns == 1;
    cv::Mat& dst = Destination(src, quarter);
    const int code = quarter ? cv::ROTATE_90_COUNTERCLOCKWISE : cv::ROTATE_180;
    for (auto _ : state) {
        cv::rotate(src, dst, code);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(Ours, gray_90, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, gray_90, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgb_90, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, rgb_90, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgba_90, 4, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, rgba_90, 4, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, gray_180, 1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, gray_180, 1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgb_180, 3, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, rgb_180, 3, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, rgba_180, 4, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, rgba_180, 4, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    return RunWithRatios(argc, argv, "ours / cv::rotate (1920x1080, one thread):",
                         {{"rotate 90 gray", "Ours/gray_90", "Peer/gray_90"},
                          {"rotate 90 RGB", "Ours/rgb_90", "Peer/rgb_90"},
                          {"rotate 90 RGBA", "Ours/rgba_90", "Peer/rgba_90"},
                          {"rotate 180 gray", "Ours/gray_180", "Peer/gray_180"},
                          {"rotate 180 RGB", "Ours/rgb_180", "Peer/rgb_180"},
                          {"rotate 180 RGBA", "Ours/rgba_180", "Peer/rgba_180"}},
                         TRatioTime::LeastCpu);
}
