// Shared pieces of the image benchmarks: the 1920x1080 frame, random
// operands and the row step of an OpenCV matrix.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <opencv2/core.hpp>

#include <cstdint>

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

inline std::int32_t Step(const cv::Mat& m) {
    return static_cast<std::int32_t>(m.step);
}
