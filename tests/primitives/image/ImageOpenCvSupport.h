// OpenCV views of the guarded test images, for the bit-exact comparisons
// with OpenCV (a test dependency only).
#pragma once

#include "tests/support/GuardedImage.h"

#include <opencv2/core.hpp>

#include <string>

// The region of a guarded image as an OpenCV matrix sharing its bytes.
inline cv::Mat View(TGuardedImage& image, int depth = CV_8U) {
    const int elementBytes = depth == CV_16U ? 2 : 1;
    return cv::Mat(image.Height(), image.Width() / elementBytes, CV_MAKETYPE(depth, image.Channels()),
                   image.Roi(), static_cast<std::size_t>(image.Step()));
}

// How many bytes of two matrices of the same shape differ ("" when none).
inline std::string Mismatch(const cv::Mat& ours, const cv::Mat& theirs) {
    cv::Mat diff;
    cv::absdiff(ours, theirs, diff);
    const int bad = cv::countNonZero(diff.reshape(1));
    return bad == 0 ? "" : std::to_string(bad) + " elements differ";
}
inline std::string Mismatch(TGuardedImage& ours, const cv::Mat& theirs) {
    return Mismatch(View(ours), theirs);
}
