// Resize, supersampling and remap of 1920x1080 gray and RGB images against
// OpenCV (cv::resize with INTER_LINEAR, INTER_CUBIC and INTER_AREA,
// cv::remap with float maps), both on one thread, in the same run and on
// the same buffers; the run ends with our time over OpenCV's per pair.
#include "bench/image/ImageBenchSupport.h"
#include "bench/support/BenchRatios.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Any channel count other than 1 gets the three-channel entry, so only 1 and 3 are meaningful
// here.
auto ResizeEntry(int channels) {
    return channels == 1 ? Primitives.ippiResize_8u_C1R : Primitives.ippiResize_8u_C3R;
}

// The destination of a resize by `factor`, shared by both sides.
cv::Mat& ResizeDestination(const cv::Mat& src, double factor) {
    // The 1e-7 keeps a product that comes out a hair under a whole number from losing a pixel when
    // truncated. For the 1920x1080 frame, factor 1.5 gives 2880x1620 and factor 1.0 / 3 gives
    // 640x360.
    return SharedImage(static_cast<int>(kHeight * factor + 1e-7), static_cast<int>(kWidth * factor + 1e-7),
                       src.type());
}

// `interpolation` is this table's own code, not an OpenCV constant. The registrations below pair 2
// with INTER_LINEAR, 4 with INTER_CUBIC and 8 with INTER_AREA.
void OursResize(benchmark::State& state, int channels, double factor, int interpolation) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    cv::Mat& dst = ResizeDestination(src, factor);
    const cv::Size size = dst.size();
    const auto entry = ResizeEntry(channels);
    // The lambda captures by reference, so every call, checked or timed, passes identical
    // arguments. Its result is the entry's status, and 0 means the call was accepted.
    const auto run = [&] {
        return entry(src.data, {kWidth, kHeight}, Step(src), {0, 0, kWidth, kHeight}, dst.data,
                     Step(dst), {size.width, size.height}, factor, factor, interpolation);
    };
    // A call that stops at a check would time nothing.
    if (run() != 0) {
        state.SkipWithError("resize refused the call");
        return;
    }
    // DoNotOptimize on the status keeps the call from being discarded, and ClobberMemory makes the
    // writes into dst count as observed.
    for (auto _ : state) {
        benchmark::DoNotOptimize(run());
        benchmark::ClobberMemory();
    }
}

// With fx and fy at 0, cv::resize derives the scale from the explicit size, which is the same
// destination size our entry was given.
void PeerResize(benchmark::State& state, int channels, double factor, int interpolation) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    cv::Mat& dst = ResizeDestination(src, factor);
    const cv::Size size = dst.size();
    for (auto _ : state) {
        cv::resize(src, dst, size, 0, 0, interpolation);
        benchmark::ClobberMemory();
    }
}

// A gentle swirl over the whole image, positions kept inside it; made once
// and shared by both sides.
struct SwirlMaps {
    // For each destination pixel, x holds the source column and y holds the source row, as
    // full-size float maps.
    cv::Mat x, y;
    // Each column is shifted by up to 6 pixels by sin(i * 0.01), and each row by cos(j * 0.01).
    // For example, at i = 0, j = 0 the position is x = 0, y = 6. The clamps pin any shifted
    // position into [0, width - 1] and [0, height - 1].
    SwirlMaps() : x(kHeight, kWidth, CV_32F), y(kHeight, kWidth, CV_32F) {
        for (int i = 0; i < kHeight; ++i)
            for (int j = 0; j < kWidth; ++j) {
                x.at<float>(i, j) =
                    static_cast<float>(std::clamp(j + 6.0 * std::sin(i * 0.01), 0.0, kWidth - 1.0));
                y.at<float>(i, j) =
                    static_cast<float>(std::clamp(i + 6.0 * std::cos(j * 0.01), 0.0, kHeight - 1.0));
            }
    }
};
// The function-local static builds the maps on first use: inside the first remap case that calls
// it, before its timed loop. It is never built in a resize case.
const SwirlMaps& Maps() {
    static const SwirlMaps maps;
    return maps;
}

void OursRemap(benchmark::State& state, int channels) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    const SwirlMaps& maps = Maps();
    cv::Mat& dst = SharedImage(kHeight, kWidth, src.type());
    // The trailing 2 passed to the entry is the same code the resize rows pair with
    // cv::INTER_LINEAR, which matches the peer's interpolation.
    const auto entry = channels == 1 ? Primitives.ippiRemap_8u_C1R : Primitives.ippiRemap_8u_C3R;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry(src.data, {kWidth, kHeight}, Step(src), {0, 0, kWidth, kHeight},
                                       maps.x.ptr<float>(), Step(maps.x), maps.y.ptr<float>(),
                                       Step(maps.y), dst.data, Step(dst), {kWidth, kHeight}, 2));
        benchmark::ClobberMemory();
    }
}

void PeerRemap(benchmark::State& state, int channels) {
    const cv::Mat& src = SharedSmoothFrame(channels);
    const SwirlMaps& maps = Maps();
    cv::Mat& dst = SharedImage(kHeight, kWidth, src.type());
    for (auto _ : state) {
        // BORDER_TRANSPARENT leaves destination pixels that map outside the source as they were,
        // instead of filling them with a border value.
        cv::remap(src, dst, maps.x, maps.y, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        benchmark::ClobberMemory();
    }
}

// The last argument of each Ours row is the entry's interpolation code. Each row is registered
// next to its OpenCV counterpart, with the same channels and factor.
BENCHMARK_CAPTURE(OursResize, gray_linear_x1_5, 1, 1.5, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerResize, gray_linear_x1_5, 1, 1.5, cv::INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursResize, rgb_linear_x1_5, 3, 1.5, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerResize, rgb_linear_x1_5, 3, 1.5, cv::INTER_LINEAR)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursResize, gray_cubic_x1_5, 1, 1.5, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerResize, gray_cubic_x1_5, 1, 1.5, cv::INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursResize, rgb_cubic_x1_5, 3, 1.5, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerResize, rgb_cubic_x1_5, 3, 1.5, cv::INTER_CUBIC)
    ->Unit(benchmark::kMillisecond);
// The factor 1.0 / 3 shrinks the frame to a third on each axis, which is the supersampling case.
BENCHMARK_CAPTURE(OursResize, gray_area_1_3, 1, 1.0 / 3, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerResize, gray_area_1_3, 1, 1.0 / 3, cv::INTER_AREA)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursResize, rgb_area_1_3, 3, 1.0 / 3, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerResize, rgb_area_1_3, 3, 1.0 / 3, cv::INTER_AREA)
    ->Unit(benchmark::kMillisecond);
// Remap cases take only the channel count, because the maps are fixed.
BENCHMARK_CAPTURE(OursRemap, gray_linear, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRemap, gray_linear, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OursRemap, rgb_linear, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PeerRemap, rgb_linear, 3)->Unit(benchmark::kMillisecond);

} // namespace

// Each triple is a label, our benchmark's name and OpenCV's. A name is the function name and the
// capture name joined by a slash, exactly as BENCHMARK_CAPTURE registers it.
int main(int argc, char** argv) {
    return RunImageBench(
        argc, argv,
        {{"resize linear x1.5 gray", "OursResize/gray_linear_x1_5", "PeerResize/gray_linear_x1_5"},
         {"resize linear x1.5 RGB", "OursResize/rgb_linear_x1_5", "PeerResize/rgb_linear_x1_5"},
         {"resize cubic x1.5 gray", "OursResize/gray_cubic_x1_5", "PeerResize/gray_cubic_x1_5"},
         {"resize cubic x1.5 RGB", "OursResize/rgb_cubic_x1_5", "PeerResize/rgb_cubic_x1_5"},
         {"supersample 1/3 gray", "OursResize/gray_area_1_3", "PeerResize/gray_area_1_3"},
         {"supersample 1/3 RGB", "OursResize/rgb_area_1_3", "PeerResize/rgb_area_1_3"},
         {"remap linear gray", "OursRemap/gray_linear", "PeerRemap/gray_linear"},
         {"remap linear RGB", "OursRemap/rgb_linear", "PeerRemap/rgb_linear"}});
}
