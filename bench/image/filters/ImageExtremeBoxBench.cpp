// Extreme and box filters on 1920x1080 images against the OpenCV functions
// doing the same job, both on one thread, in the same run: erode/dilate
// (3x3 and 15x15 rectangles, which also run the minimum and maximum
// filters) and box means; every row runs both sides on the same buffers.
// The run ends with our time over OpenCV's for each pair (least CPU time
// over the repetitions, --benchmark_repetitions, on a shared machine).
#include "bench/image/ImageBenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

// A source with a border of `reach` pixels on every side, so the region
// filters read only inside it; OpenCV gets the inner region with the same
// border available.
struct Images {
    cv::Mat bordered, src, dst;
    Images(int channels, int reach) {
        bordered.create(kHeight + 2 * reach, kWidth + 2 * reach, CV_8UC(channels));
        cv::randu(bordered, 0, 256);
        src = bordered(cv::Rect(reach, reach, kWidth, kHeight));
        dst.create(kHeight, kWidth, CV_8UC(channels));
    }
    int SrcStep() const { return static_cast<int>(src.step); }
    int DstStep() const { return static_cast<int>(dst.step); }
};

// The images of the filter rows, made once per channel count and reach and
// shared by our side and the peer, so both run on the same buffers.
Images& SharedImages(int channels, int reach) {
    static std::map<std::pair<int, int>, Images> images;
    return images.try_emplace(std::pair{channels, reach}, channels, reach).first->second;
}

void ErodeOurs(benchmark::State& state, int channels, int k) {
    Images& im = SharedImages(channels, k);
    const std::vector<std::uint8_t> mask(static_cast<std::size_t>(k * k), 1);
    const auto entry = channels == 1 ? Primitives.ippiErode_8u_C1R : Primitives.ippiErode_8u_C3R;
    Loop(state, [&] {
        (void)entry(im.src.data, im.SrcStep(), im.dst.data, im.DstStep(), kSize, mask.data(),
                    {k, k}, {k / 2, k / 2});
    });
}
void ErodePeer(benchmark::State& state, int channels, int k) {
    Images& im = SharedImages(channels, k);
    const cv::Mat kernel = cv::Mat::ones(k, k, CV_8U);
    Loop(state,
         [&] { cv::erode(im.src, im.dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_ISOLATED); });
}
void DilateOurs(benchmark::State& state, int k) {
    Images& im = SharedImages(1, k);
    const std::vector<std::uint8_t> mask(static_cast<std::size_t>(k * k), 1);
    Loop(state, [&] {
        (void)Primitives.ippiDilate_8u_C1R(im.src.data, im.SrcStep(), im.dst.data, im.DstStep(),
                                           kSize, mask.data(), {k, k}, {k / 2, k / 2});
    });
}
void DilatePeer(benchmark::State& state, int k) {
    Images& im = SharedImages(1, k);
    const cv::Mat kernel = cv::Mat::ones(k, k, CV_8U);
    Loop(state,
         [&] { cv::dilate(im.src, im.dst, kernel, cv::Point(-1, -1), 1, cv::BORDER_ISOLATED); });
}
void MinOurs(benchmark::State& state, int k) {
    Images& im = SharedImages(1, k);
    Loop(state, [&] {
        (void)Primitives.ippiFilterMin_8u_C1R(im.src.data, im.SrcStep(), im.dst.data, im.DstStep(),
                                              kSize, {k, k}, {k / 2, k / 2});
    });
}
void BoxOurs(benchmark::State& state, int channels, int k) {
    Images& im = SharedImages(channels, k);
    const auto entry =
        channels == 1 ? Primitives.ippiFilterBox_8u_C1R : Primitives.ippiFilterBox_8u_C3R;
    Loop(state, [&] {
        (void)entry(im.src.data, im.SrcStep(), im.dst.data, im.DstStep(), kSize, {k, k},
                    {k / 2, k / 2});
    });
}
void BoxPeer(benchmark::State& state, int channels, int k) {
    Images& im = SharedImages(channels, k);
    Loop(state,
         [&] { cv::blur(im.src, im.dst, cv::Size(k, k), cv::Point(-1, -1), cv::BORDER_ISOLATED); });
}
} // namespace

int main(int argc, char** argv) {
    const auto add = [](const char* name, auto body) {
        benchmark::RegisterBenchmark(name, body)->Unit(benchmark::kMicrosecond);
    };
    add("erode_C1_3x3/ours", [](benchmark::State& s) { ErodeOurs(s, 1, 3); });
    add("erode_C1_3x3/opencv", [](benchmark::State& s) { ErodePeer(s, 1, 3); });
    add("erode_C1_15x15/ours", [](benchmark::State& s) { ErodeOurs(s, 1, 15); });
    add("erode_C1_15x15/opencv", [](benchmark::State& s) { ErodePeer(s, 1, 15); });
    add("erode_C3_3x3/ours", [](benchmark::State& s) { ErodeOurs(s, 3, 3); });
    add("erode_C3_3x3/opencv", [](benchmark::State& s) { ErodePeer(s, 3, 3); });
    add("dilate_C1_3x3/ours", [](benchmark::State& s) { DilateOurs(s, 3); });
    add("dilate_C1_3x3/opencv", [](benchmark::State& s) { DilatePeer(s, 3); });
    add("dilate_C1_15x15/ours", [](benchmark::State& s) { DilateOurs(s, 15); });
    add("dilate_C1_15x15/opencv", [](benchmark::State& s) { DilatePeer(s, 15); });
    add("min_C1_15x15/ours", [](benchmark::State& s) { MinOurs(s, 15); });
    add("box_C1_3x3/ours", [](benchmark::State& s) { BoxOurs(s, 1, 3); });
    add("box_C1_3x3/opencv", [](benchmark::State& s) { BoxPeer(s, 1, 3); });
    add("box_C1_15x15/ours", [](benchmark::State& s) { BoxOurs(s, 1, 15); });
    add("box_C1_15x15/opencv", [](benchmark::State& s) { BoxPeer(s, 1, 15); });
    add("box_C3_3x3/ours", [](benchmark::State& s) { BoxOurs(s, 3, 3); });
    add("box_C3_3x3/opencv", [](benchmark::State& s) { BoxPeer(s, 3, 3); });
    return RunImageBench(
        argc, argv,
        {{"erode C1 3x3", "erode_C1_3x3/ours", "erode_C1_3x3/opencv"},
         {"erode C1 15x15", "erode_C1_15x15/ours", "erode_C1_15x15/opencv"},
         {"erode C3 3x3", "erode_C3_3x3/ours", "erode_C3_3x3/opencv"},
         {"dilate C1 3x3", "dilate_C1_3x3/ours", "dilate_C1_3x3/opencv"},
         {"dilate C1 15x15", "dilate_C1_15x15/ours", "dilate_C1_15x15/opencv"},
         {"min C1 15x15 (erode peer)", "min_C1_15x15/ours", "erode_C1_15x15/opencv"},
         {"box C1 3x3", "box_C1_3x3/ours", "box_C1_3x3/opencv"},
         {"box C1 15x15", "box_C1_15x15/ours", "box_C1_15x15/opencv"},
         {"box C3 3x3", "box_C3_3x3/ours", "box_C3_3x3/opencv"}});
}
