// Shared pieces of the image benchmarks: the 1920x1080 frame, random
// operands, a smooth frame and the row step of an OpenCV matrix.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// A smooth frame (blurred noise), the source of the geometry benchmarks.
inline cv::Mat SmoothFrame(int channels) {
    cv::Mat noise(kHeight, kWidth, CV_8UC(channels)), smooth;
    cv::RNG rng(7);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 2.0);
    return smooth;
}

inline std::int32_t Step(const cv::Mat& m) {
    return static_cast<std::int32_t>(m.step);
}
