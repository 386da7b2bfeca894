// Shared pieces of the image benchmarks: the 1920x1080 frame, random
// operands, a smooth frame, frames shared by both sides, the timed loop of a
// row, the row step of an OpenCV matrix and the common start and ratio
// report of a benchmark program.
#pragma once

#include "bench/support/BenchRatios.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/dispatch/PrimitiveTypes.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

inline constexpr int kWidth = 1920;
inline constexpr int kHeight = 1080;
inline constexpr ImageSize kSize{kWidth, kHeight};

// A frame of uniformly random bytes from `low` to 255.
inline cv::Mat Random(int channels, int seed, int low = 1) {
    cv::Mat m(kHeight, kWidth, CV_8UC(channels));
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(m, cv::RNG::UNIFORM, low, 256);
    return m;
}

// A smooth frame (blurred noise), the source of the geometry benchmarks.
inline cv::Mat SmoothFrame(int channels) {
    cv::Mat noise(kHeight, kWidth, CV_8UC(channels)), smooth;
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    return smooth;
}

// Frames made once and shared by our side and the peer of a benchmark, so
// both run on the same buffers (same addresses, same pages): the smooth
// frame of a channel count, and an image of given rows, columns and type
// (a destination, kept apart by `tag` where two are needed).
inline const cv::Mat& SharedSmoothFrame(int channels) {
    static std::map<int, cv::Mat> frames;
    const auto [at, added] = frames.try_emplace(channels);
    if (added) at->second = SmoothFrame(channels);
    return at->second;
}
// A frame of random bytes 0..255 of a channel count and seed.
inline const cv::Mat& SharedRandomFrame(int channels, int seed) {
    static std::map<std::pair<int, int>, cv::Mat> frames;
    const auto [at, added] = frames.try_emplace(std::pair{channels, seed});
    if (added) at->second = Random(channels, seed, 0);
    return at->second;
}
inline cv::Mat& SharedImage(int rows, int cols, int type, int tag = 0) {
    static std::map<std::tuple<int, int, int, int>, cv::Mat> images;
    const auto [at, added] = images.try_emplace(std::tuple{rows, cols, type, tag});
    if (added) at->second = cv::Mat(rows, cols, type, cv::Scalar::all(0));
    return at->second;
}

// The timed loop of a row: the body, then a barrier that keeps the
// compiler from dropping or merging its writes.
template <class Body> void Loop(benchmark::State& state, Body body) {
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
}

inline std::int32_t Step(const cv::Mat& m) {
    return static_cast<std::int32_t>(m.step);
}

// Fills the dispatch table with the built-ins and keeps OpenCV on one
// thread, as every image benchmark compares one thread with one thread.
inline void PrepareImageBench() {
    PrimitiveSourceTable sources{};
    BindAllPrimitiveSteps(Primitives, sources, PrimitiveLibraryHandles{}, true);
    cv::setNumThreads(1);
}

// Runs the registered benchmarks and ends with our least CPU time over
// OpenCV's for each pair.
inline int RunImageBench(int argc, char** argv, const std::vector<TBenchPair>& pairs,
                         const char* heading = "ours / OpenCV (1920x1080, one thread):") {
    PrepareImageBench();
    return RunWithRatios(argc, argv, heading, pairs, TRatioTime::LeastCpu);
}
