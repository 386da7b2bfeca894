// Shared pieces of the geometry tests (samplers, remap, resize,
// supersampling): images of any element type and channel layout, planar or
// interleaved, with padded rows whose bytes are canaries, and smooth test
// images for the comparisons with OpenCV.
#pragma once

#include "primitives/image/ImageSamplers.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// An image of `elements` elements per pixel (planar: one per plane, `planes`
// planes) with `kPad` spare elements at the end of every row and a spare
// row below, all filled with random values on construction.
template <class T> class TLayoutImage {
public:
    static constexpr int kPad = 3;

    TLayoutImage(int width, int height, int elements, bool planar, std::uint32_t seed)
        : FWidth(width), FHeight(height), FElements(planar ? 1 : elements), FPlanar(planar),
          FRowElements(width * (planar ? 1 : elements) + kPad) {
        std::mt19937 random(seed);
        FData.resize(static_cast<std::size_t>(planar ? elements : 1));
        for (auto& plane : FData) {
            plane.resize(static_cast<std::size_t>(FRowElements) *
                         static_cast<std::size_t>(height + 1));
            for (T& v : plane)
                v = static_cast<T>(random() % 256);
        }
        for (auto& plane : FData) {
            FConst.push_back(plane.data());
            FMutable.push_back(plane.data());
        }
        Snapshot();
    }

    // Moving keeps the plane buffers, so the plane pointer arrays stay valid.
    TLayoutImage(TLayoutImage&&) = default;
    TLayoutImage(const TLayoutImage&) = delete;
    TLayoutImage& operator=(const TLayoutImage&) = delete;

    // The argument a kernel takes: the first element, or the plane array.
    const void* Src() const {
        return FPlanar ? static_cast<const void*>(FConst.data()) : FData[0].data();
    }
    void* Dst() { return FPlanar ? static_cast<void*>(FMutable.data()) : FData[0].data(); }
    std::int32_t Step() const { return FRowElements * static_cast<std::int32_t>(sizeof(T)); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // Element c of pixel (x, y): channel c of an interleaved pixel, or plane c.
    T& At(int x, int y, int c) {
        return FPlanar ? FData[c][Index(x, y, 0)] : FData[0][Index(x, y, c)];
    }
    T Before(int x, int y, int c) const {
        return FPlanar ? FSaved[c][Index(x, y, 0)] : FSaved[0][Index(x, y, c)];
    }
    void Snapshot() { FSaved = FData; }
    // Channel c alone as a one-channel image: its current values, or with
    // `before` the values of the last snapshot.
    TLayoutImage Channel(int c, bool before = false) const {
        TLayoutImage one(FWidth, FHeight, 1, false, 0);
        const auto& from = before ? FSaved : FData;
        for (int y = 0; y < FHeight; ++y)
            for (int x = 0; x < FWidth; ++x)
                one.FData[0][one.Index(x, y, 0)] =
                    FPlanar ? from[c][Index(x, y, 0)] : from[0][Index(x, y, c)];
        one.Snapshot();
        return one;
    }
    // Every element outside pixels' channels 0 .. written - 1 kept its value.
    std::string StrayWrite(int written) const {
        for (std::size_t p = 0; p < FData.size(); ++p)
            for (std::size_t i = 0; i < FData[p].size(); ++i) {
                if (FData[p][i] == FSaved[p][i]) continue;
                const auto row = static_cast<int>(i / static_cast<std::size_t>(FRowElements));
                const auto col = static_cast<int>(i % static_cast<std::size_t>(FRowElements));
                const bool inside =
                    row < FHeight && col < FWidth * FElements &&
                    (FPlanar ? static_cast<int>(p) < written : col % FElements < written);
                if (!inside)
                    return "plane " + std::to_string(p) + " row " + std::to_string(row) +
                           " element " + std::to_string(col);
            }
        return "";
    }

private:
    std::size_t Index(int x, int y, int c) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(FRowElements) +
               static_cast<std::size_t>(x * FElements + c);
    }
    int FWidth, FHeight, FElements;
    bool FPlanar;
    int FRowElements;
    std::vector<std::vector<T>> FData, FSaved;
    std::vector<const T*> FConst;
    std::vector<T*> FMutable;
};

// The pixel forms a driver serves besides one channel: three channels at
// stride 3 and at stride 4 (the fourth element kept), four channels, three
// and four planes.
struct TLayoutForm {
    int stride, channels;
    bool planar;
    int planes; // elements per pixel, or planes
};
inline constexpr TLayoutForm kLayoutForms[] = {
    {3, 3, false, 3}, {4, 3, false, 4}, {4, 4, false, 4}, {1, 3, true, 3}, {1, 4, true, 4}};

// A smooth 8-bit image: blurred noise stretched over most of 0..255.
inline cv::Mat SmoothImage(int width, int height, int channels, int seed) {
    cv::Mat noise(height, width, CV_8UC(channels));
    cv::RNG rng(static_cast<std::uint64_t>(seed));
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::Mat smooth;
    cv::GaussianBlur(noise, smooth, cv::Size(0, 0), 3.0);
    cv::normalize(smooth, smooth, 10, 245, cv::NORM_MINMAX);
    return smooth;
}

// The largest absolute difference of two images of the same size and type
// over the rectangle `inside`, and the number of differing elements.
struct TDifference {
    double worst;
    int count;
};
inline TDifference Compare(const cv::Mat& a, const cv::Mat& b, cv::Rect inside) {
    cv::Mat diff;
    cv::absdiff(a(inside), b(inside), diff);
    double worst = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &worst);
    return {worst, cv::countNonZero(diff.reshape(1))};
}
