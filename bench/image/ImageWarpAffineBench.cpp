// Rotation by 30 degrees about the centre of a 1920x1080 gray and RGB image,
// nearest and linear, against OpenCV's warpAffine (transparent border), both
// on one thread, in the same run; the run ends with our time over OpenCV's
// per pair.
#include "bench/image/ImageBenchSupport.h"
#include "bench/support/BenchRatios.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/image/ImageRotate.h"
#include "primitives/image/ImageWarpAffine.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace {

constexpr double kAngle = 30.0;

// Builds a separate frame on each call, so ours and the peer read equal pixels (fixed seed 7, blur
// sigma 2.0) but not the same buffers. The build happens before the timed loop, so its cost is
// never counted.
cv::Mat Source(int channels) {
    cv::Mat noise(kHeight, kWidth, CV_8UC(channels)), smooth;
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    return smooth;
}

// Asks the built-in for the shifts of a rotation by kAngle about the frame centre, (960.0, 540.0),
// so that both sides rotate about the same point.
void Shifts(double& xShift, double& yShift) {
    builtin::ippiGetRotateShift(kWidth / 2.0, kHeight / 2.0, kAngle, &xShift, &yShift);
}

// The interpolation codes 1 and 2 are paired in the registrations with OpenCV's nearest and
// linear. The last-but-one field is 0 for one channel and 1 otherwise. The result is passed to
// DoNotOptimize so the call is not dropped.
void OursRotate(benchmark::State& state, int channels, int interpolation) {
    const cv::Mat src = Source(channels);
    cv::Mat dst(kHeight, kWidth, src.type(), cv::Scalar::all(0));
    double xShift = 0, yShift = 0;
    Shifts(xShift, yShift);
    // Built once outside the loop, so only the warp itself is timed.
    const auto m = image_rotate::RotationMatrix(kAngle, xShift, yShift);
    for (auto _ : state) {
        benchmark::DoNotOptimize(image_warp::WarpAffineImpl({src.data, kSize, Step(src), {0, 0, kWidth, kHeight},
                                                             dst.data, Step(dst), {0, 0, kWidth, kHeight},
                                                             channels == 1 ? 0 : 1, interpolation},
                                                            m));
        benchmark::ClobberMemory();
    }
}

void PeerRotate(benchmark::State& state, int channels, int interpolation) {
    const cv::Mat src = Source(channels);
    cv::Mat dst(kHeight, kWidth, src.type(), cv::Scalar::all(0));
    double xShift = 0, yShift = 0;
    Shifts(xShift, yShift);
    const auto m = image_rotate::RotationMatrix(kAngle, xShift, yShift);
    // The six entries are copied in row order into a 2x3 matrix. With no WARP_INVERSE_MAP flag,
    // OpenCV takes it as source to destination.
    const cv::Mat forward = (cv::Mat_<double>(2, 3) << m[0], m[1], m[2], m[3], m[4], m[5]);
    for (auto _ : state) {
        // BORDER_TRANSPARENT leaves destination pixels that map outside the source unchanged, so
        // they keep the zero set before the loop.
        cv::warpAffine(src, dst, forward, dst.size(), interpolation, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
}

// Each name is the function name, a slash and the label, such as OursRotate/gray_nearest, and
// main's pairs must repeat these names exactly.
BENCHMARK_CAPTURE(OursRotate, gray_nearest, 1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, gray_nearest, 1, cv::INTER_NEAREST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRotate, gray_linear, 1, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, gray_linear, 1, cv::INTER_LINEAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRotate, rgb_nearest, 3, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, rgb_nearest, 3, cv::INTER_NEAREST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRotate, rgb_linear, 3, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRotate, rgb_linear, 3, cv::INTER_LINEAR)->Unit(benchmark::kMillisecond);

} // namespace

// The same start as PrepareImageBench: it binds the built-ins and sets OpenCV to one thread,
// before running and printing least-CPU ratios.
int main(int argc, char** argv) {
    PrimitiveSourceTable sources{};
    BindAllPrimitiveSteps(Primitives, sources, PrimitiveLibraryHandles{}, true);
    cv::setNumThreads(1);
    return RunWithRatios(argc, argv, "ours / OpenCV (1920x1080, one thread):",
                         {{"rotate 30 nearest gray", "OursRotate/gray_nearest", "PeerRotate/gray_nearest"},
                          {"rotate 30 linear gray", "OursRotate/gray_linear", "PeerRotate/gray_linear"},
                          {"rotate 30 nearest RGB", "OursRotate/rgb_nearest", "PeerRotate/rgb_nearest"},
                          {"rotate 30 linear RGB", "OursRotate/rgb_linear", "PeerRotate/rgb_linear"}},
                         TRatioTime::LeastCpu);
}
