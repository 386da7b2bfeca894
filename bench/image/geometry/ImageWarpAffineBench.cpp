// Rotation by 30 degrees about the centre of a 1920x1080 gray and RGB image,
// nearest and linear, against OpenCV's warpAffine (transparent border), both
// on one thread, in the same run and on the same buffers; the run ends with
// our time over OpenCV's per pair.
#include "bench/image/ImageBenchSupport.h"
#include "bench/support/BenchRatios.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/image/geometry/ImageRotate.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace {

constexpr double kAngle = 30.0;

// The source frame, a destination (both shared by the two sides) and the
// rotation about the frame's centre.
struct TRotation {
    const cv::Mat& src;
    cv::Mat& dst;
    double xShift = 0, yShift = 0;
    explicit TRotation(int channels)
        : src(SharedSmoothFrame(channels)), dst(SharedImage(kHeight, kWidth, src.type())) {
        builtin::ippiGetRotateShift(kWidth / 2.0, kHeight / 2.0, kAngle, &xShift, &yShift);
    }
};

void OursRotate(benchmark::State& state, int channels, int interpolation) {
    TRotation r(channels);
    const auto entry = channels == 1 ? Primitives.ippiRotate_8u_C1R : Primitives.ippiRotate_8u_C3R;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry(r.src.data, kSize, Step(r.src), {0, 0, kWidth, kHeight}, r.dst.data,
                                       Step(r.dst), {0, 0, kWidth, kHeight}, kAngle, r.xShift, r.yShift,
                                       interpolation));
        benchmark::ClobberMemory();
    }
}

void PeerRotate(benchmark::State& state, int channels, int interpolation) {
    TRotation r(channels);
    const auto m = image_rotate::RotationMatrix(kAngle, r.xShift, r.yShift);
    const cv::Mat forward = (cv::Mat_<double>(2, 3) << m[0], m[1], m[2], m[3], m[4], m[5]);
    for (auto _ : state) {
        cv::warpAffine(r.src, r.dst, forward, r.dst.size(), interpolation, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(OursRotate, gray_nearest, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, gray_nearest, 1, cv::INTER_NEAREST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRotate, gray_linear, 1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, gray_linear, 1, cv::INTER_LINEAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRotate, rgb_nearest, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, rgb_nearest, 3, cv::INTER_NEAREST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRotate, rgb_linear, 3, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, rgb_linear, 3, cv::INTER_LINEAR)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunImageBench(
        argc, argv,
        {{"rotate 30 nearest gray", "OursRotate/gray_nearest", "PeerRotate/gray_nearest"},
         {"rotate 30 linear gray", "OursRotate/gray_linear", "PeerRotate/gray_linear"},
         {"rotate 30 nearest RGB", "OursRotate/rgb_nearest", "PeerRotate/rgb_nearest"},
         {"rotate 30 linear RGB", "OursRotate/rgb_linear", "PeerRotate/rgb_linear"}});
}
