// Mirrors, layout and planar copies, absolute differences, constant
// addition, squares and the maximum on 1920x1080 images against the OpenCV
// call computing the same bytes, both on one thread, in the same run; the
// run ends with our time over OpenCV's for each pair (below 1: ours is
// faster). Use --benchmark_repetitions to take the least CPU time.
#include "bench/support/BenchRatios.h"
#include "bench/image/ImageBenchSupport.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The operands of one pair: two sources, a destination of the destination
// layout, and three or four planes.
struct Images {
    cv::Mat a, b, d;
    std::vector<cv::Mat> planes;
    Images(int srcChannels, int dstChannels)
        : a(Random(srcChannels, 1, 0)), b(Random(srcChannels, 2, 0)), d(Random(dstChannels, 3, 0)) {
        for (int c = 0; c < 4; ++c)
            planes.push_back(Random(1, 4 + c, 0));
    }
};

using Body = void (*)(Images&);

struct Case {
    const char* label;
    const char* ours;
    const char* peer;
    int srcChannels, dstChannels;
    Body oursBody, peerBody;
};

const auto& T = Primitives;

const Case kCases[] = {
    {"flip C1 axis 1", "flip_C1_axis1/ours", "flip_C1_axis1/opencv", 1, 1,
     [](Images& m) { (void)T.ippiMirror_8u_C1R(m.a.data, Step(m.a), m.d.data, Step(m.d), kSize, 1); },
     [](Images& m) { cv::flip(m.a, m.d, 1); }},
    {"flip C3 axis 0", "flip_C3_axis0/ours", "flip_C3_axis0/opencv", 3, 3,
     [](Images& m) { (void)T.ippiMirror_8u_C3R(m.a.data, Step(m.a), m.d.data, Step(m.d), kSize, 0); },
     [](Images& m) { cv::flip(m.a, m.d, 0); }},
    {"flip C3 axis 2", "flip_C3_axis2/ours", "flip_C3_axis2/opencv", 3, 3,
     [](Images& m) { (void)T.ippiMirror_8u_C3R(m.a.data, Step(m.a), m.d.data, Step(m.d), kSize, 2); },
     [](Images& m) { cv::flip(m.a, m.d, -1); }},
    {"flip C4 axis 1", "flip_C4_axis1/ours", "flip_C4_axis1/opencv", 4, 4,
     [](Images& m) { (void)T.ippiMirror_8u_C4R(m.a.data, Step(m.a), m.d.data, Step(m.d), kSize, 1); },
     [](Images& m) { cv::flip(m.a, m.d, 1); }},
    {"copy C3", "copy_C3/ours", "copy_C3/opencv", 3, 3,
     [](Images& m) { (void)T.ippiCopy_8u_C3R(m.a.data, Step(m.a), m.d.data, Step(m.d), kSize); },
     [](Images& m) { m.a.copyTo(m.d); }},
    {"split C3 to planes", "split_C3/ours", "split_C3/opencv", 3, 3,
     [](Images& m) {
         std::uint8_t* const planes[3] = {m.planes[0].data, m.planes[1].data, m.planes[2].data};
         (void)T.ippiCopy_8u_C3P3R(m.a.data, Step(m.a), planes, Step(m.planes[0]), kSize);
     },
     [](Images& m) { cv::split(m.a, m.planes.data()); }},
    {"split C4 to planes", "split_C4/ours", "split_C4/opencv", 4, 4,
     [](Images& m) {
         std::uint8_t* const planes[4] = {m.planes[0].data, m.planes[1].data, m.planes[2].data, m.planes[3].data};
         (void)T.ippiCopy_8u_C4P4R(m.a.data, Step(m.a), planes, Step(m.planes[0]), kSize);
     },
     [](Images& m) { cv::split(m.a, m.planes.data()); }},
    {"merge planes to C3", "merge_C3/ours", "merge_C3/opencv", 3, 3,
     [](Images& m) {
         const std::uint8_t* const planes[3] = {m.planes[0].data, m.planes[1].data, m.planes[2].data};
         (void)T.ippiCopy_8u_P3C3R(planes, Step(m.planes[0]), m.d.data, Step(m.d), kSize);
     },
     [](Images& m) { cv::merge(m.planes.data(), 3, m.d); }},
    {"channel C3 to C1", "extract_C3C1/ours", "extract_C3C1/opencv", 3, 1,
     [](Images& m) { (void)T.ippiCopy_8u_C3C1R(m.a.data + 1, Step(m.a), m.d.data, Step(m.d), kSize); },
     [](Images& m) { cv::extractChannel(m.a, m.d, 1); }},
    {"absdiff C1", "absdiff_C1/ours", "absdiff_C1/opencv", 1, 1,
     [](Images& m) {
         (void)T.ippiAbsDiff_8u_C1R(m.a.data, Step(m.a), m.b.data, Step(m.b), m.d.data, Step(m.d), kSize);
     },
     [](Images& m) { cv::absdiff(m.a, m.b, m.d); }},
    // In place on our side; OpenCV writes a second image (the same bytes).
    {"add constant C3 sf 0", "addC_C3/ours", "addC_C3/opencv", 3, 3,
     [](Images& m) {
         static const std::uint8_t value[3] = {1, 2, 3};
         (void)T.ippiAddC_8u_C3IRSfs(value, m.d.data, Step(m.d), kSize, 0);
     },
     [](Images& m) { cv::add(m.a, cv::Scalar(1, 2, 3), m.d); }},
    {"square C3 sf 0", "sqr_C3/ours", "sqr_C3/opencv", 3, 3,
     [](Images& m) { (void)T.ippiSqr_8u_C3RSfs(m.a.data, Step(m.a), m.d.data, Step(m.d), kSize, 0); },
     [](Images& m) { cv::multiply(m.a, m.a, m.d); }},
    // Below 255 everywhere, so both scan the whole image.
    {"max C1", "max_C1/ours", "max_C1/opencv", 1, 1,
     [](Images& m) {
         std::uint8_t max = 0;
         (void)T.ippiMax_8u_C1R(m.b.data, Step(m.b), kSize, &max);
         benchmark::DoNotOptimize(max);
     },
     [](Images& m) {
         double max = 0;
         cv::minMaxLoc(m.b, nullptr, &max);
         benchmark::DoNotOptimize(max);
     }},
};

// The operands of a case, made once per pair of layouts and shared by our
// side and the peer, so both run on the same buffers (same addresses, same
// pages).
Images& SharedImages(int srcChannels, int dstChannels) {
    static std::map<std::pair<int, int>, Images> images;
    auto at = images.find({srcChannels, dstChannels});
    if (at == images.end()) {
        at = images.try_emplace({srcChannels, dstChannels}, srcChannels, dstChannels).first;
        cv::min(at->second.b, cv::Scalar::all(254), at->second.b);
    }
    return at->second;
}

void Register(const char* name, const Case& c, Body body) {
    benchmark::RegisterBenchmark(name, [&c, body](benchmark::State& state) {
        Images& images = SharedImages(c.srcChannels, c.dstChannels);
        for (auto _ : state) {
            body(images);
            benchmark::DoNotOptimize(images.d.data);
            benchmark::ClobberMemory();
        }
    })->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    PrimitiveSourceTable sources{};
    BindAllPrimitiveSteps(Primitives, sources, PrimitiveLibraryHandles{}, true);
    cv::setNumThreads(1);
    std::vector<TBenchPair> pairs;
    for (const Case& c : kCases) {
        Register(c.ours, c, c.oursBody);
        Register(c.peer, c, c.peerBody);
        pairs.push_back({c.label, c.ours, c.peer});
    }
    return RunWithRatios(argc, argv, "image layouts, 1920x1080, one thread: our time / OpenCV time", pairs,
                         TRatioTime::LeastCpu);
}
