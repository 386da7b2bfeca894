// Image primitive families on 1920x1080 images against their OpenCV peers,
// both on one thread, in the same run: each row runs our entry and the peer
// that computes the same bytes, and the run ends with a table of our time
// over the peer's (least CPU time of each side over the repetitions).
#include "bench/image/ImageBenchSupport.h"
#include "bench/support/BenchTimesReporter.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// One row of the table: the same output computed by our entry and by OpenCV.
struct Pair {
    // name prefixes both registered rows ("/ours", "/opencv") and labels the table row.
    std::string name;
    // Picks which shared operand set both bodies run on.
    int channels;
    // Both bodies take (a, b, d): two sources and a destination. Rows with one source ignore b,
    // and set ignores both sources.
    std::function<void(const cv::Mat&, const cv::Mat&, cv::Mat&)> ours;
    std::function<void(const cv::Mat&, const cv::Mat&, cv::Mat&)> peer;
};

// binary and logic copy the entry's value out of the table at this call, so Pairs must run after
// the table is bound; main binds first.
std::vector<Pair> Pairs() {
    const auto& t = Primitives;
    std::vector<Pair> pairs;
    // sf goes last to the entry. The pairings read it as a power-of-two divisor: sf 1 against a
    // 0.5/0.5 weighted sum, and sf 8 against a scale of 1.0/256.
    const auto binary = [&](const char* name, int channels, auto entry, int sf, auto peer) {
        pairs.push_back({name, channels,
                         [entry, sf](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) {
                             (void)entry(a.data, Step(a), b.data, Step(b), d.data, Step(d), kSize, sf);
                         },
                         peer});
    };
    binary("add_8u_C1_sf0", 1, t.ippiAdd_8u_C1RSfs, 0,
           [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::add(a, b, d); });
    binary("add_8u_C3_sf1", 3, t.ippiAdd_8u_C3RSfs, 1,
           [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::addWeighted(a, 0.5, b, 0.5, 0, d); });
    // The peer subtracts a from b, so this pairing treats our result as the second operand minus
    // the first.
    binary("sub_8u_C3_sf0", 3, t.ippiSub_8u_C3RSfs, 0,
           [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::subtract(b, a, d); });
    binary("mul_8u_C3_sf8", 3, t.ippiMul_8u_C3RSfs, 8,
           [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::multiply(a, b, d, 1.0 / 256); });
    // The same reversed order: the peer divides b by a.
    binary("div_8u_C1_sf0", 1, t.ippiDiv_8u_C1RSfs, 0,
           [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::divide(b, a, d); });
    // Same as binary but without a scale factor.
    const auto logic = [&](const char* name, int channels, auto entry, auto peer) {
        pairs.push_back({name, channels,
                         [entry](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) {
                             (void)entry(a.data, Step(a), b.data, Step(b), d.data, Step(d), kSize);
                         },
                         peer});
    };
    logic("and_8u_C1", 1, t.ippiAnd_8u_C1R,
          [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::bitwise_and(a, b, d); });
    logic("or_8u_C3", 3, t.ippiOr_8u_C3R,
          [](const cv::Mat& a, const cv::Mat& b, cv::Mat& d) { cv::bitwise_or(a, b, d); });
    // b is unused; the three bytes match the Scalar on the peer side channel for channel.
    pairs.push_back({"xorc_8u_C3", 3,
                     [&t](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         // A static array, so the lambda needs to capture only t.
                         static const std::uint8_t value[3] = {0x3C, 0xA5, 0x0F};
                         (void)t.ippiXorC_8u_C3R(a.data, Step(a), value, d.data, Step(d), kSize);
                     },
                     [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         cv::bitwise_xor(a, cv::Scalar(0x3C, 0xA5, 0x0F), d);
                     }});
    pairs.push_back({"not_8u_C3", 3,
                     [&t](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         (void)t.ippiNot_8u_C3R(a.data, Step(a), d.data, Step(d), kSize);
                     },
                     [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) { cv::bitwise_not(a, d); }});
    pairs.push_back({"gamma_8u_C3", 3,
                     [&t](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         (void)t.ippiGammaFwd_8u_C3R(a.data, Step(a), d.data, Step(d), kSize);
                     },
                     [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         // Built once, on the first call: entry i holds 255 - i, so 0 maps to 255
                         // and 200 maps to 55.
                         static const cv::Mat table = [] {
                             cv::Mat m(1, 256, CV_8U);
                             for (int i = 0; i < 256; ++i)
                                 m.at<std::uint8_t>(i) = static_cast<std::uint8_t>(255 - i);
                             return m;
                         }();
                         cv::LUT(a, table, d);
                     }});
    // GTVal with the value equal to the threshold is OpenCV's truncation.
    pairs.push_back({"threshold_gt_8u_C3", 3,
                     [&t](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         // The same array serves as both the threshold and the value, so 200
                         // becomes 128 and 100 stays 100.
                         static const std::uint8_t level[3] = {128, 128, 128};
                         (void)t.ippiThreshold_GTVal_8u_C3R(a.data, Step(a), d.data, Step(d), kSize,
                                                            level, level);
                     },
                     [](const cv::Mat& a, const cv::Mat&, cv::Mat& d) {
                         cv::threshold(a, d, 128, 255, cv::THRESH_TRUNC);
                     }});
    // Reads neither source and only fills d with (1, 2, 3) per pixel.
    pairs.push_back({"set_8u_C3", 3,
                     [&t](const cv::Mat&, const cv::Mat&, cv::Mat& d) {
                         static const std::uint8_t value[3] = {1, 2, 3};
                         (void)t.ippiSet_8u_C3R(value, d.data, Step(d), kSize);
                     },
                     [](const cv::Mat&, const cv::Mat&, cv::Mat& d) { d.setTo(cv::Scalar(1, 2, 3)); }});
    return pairs;
}

// The operands of every row of a channel count, made once and shared by our
// side and the peer, so both run on the same buffers (same addresses, same
// pages) and neither gains from where its allocations happened to land.
struct Operands {
    cv::Mat a, b, d;
};

// try_emplace inserts a default Operands, which is filled only on first insertion. std::map nodes
// never move, so references already handed out stay valid when later channel counts are added.
Operands& SharedOperands(int channels) {
    static std::map<int, Operands> operands;
    const auto [at, added] = operands.try_emplace(channels);
    // Distinct second arguments give the three images separate contents.
    if (added) at->second = {Random(channels, 1), Random(channels, 2), Random(channels, 3)};
    return at->second;
}

} // namespace

int main(int argc, char** argv) {
    PrimitiveSourceTable sources{};
    // Binds the table before Pairs copies entries out of it.
    BindAllPrimitiveSteps(Primitives, sources, PrimitiveLibraryHandles{}, true);
    // Keeps OpenCV on one thread, matching our single-threaded entries.
    cv::setNumThreads(1);
    const std::vector<Pair> pairs = Pairs();
    for (const Pair& p : pairs) {
        for (bool ours : {true, false}) {
            // The std::function is copied into the registered lambda, so it does not depend on
            // pairs staying alive.
            const auto body = ours ? p.ours : p.peer;
            const int channels = p.channels;
            benchmark::RegisterBenchmark((p.name + (ours ? "/ours" : "/opencv")).c_str(),
                                         [body, channels](benchmark::State& state) {
                                             // Operands are made when a row first runs, not when
                                             // it is registered, so rows that are filtered out
                                             // create none.
                                             Operands& o = SharedOperands(channels);
                                             const cv::Mat &a = o.a, &b = o.b;
                                             cv::Mat& d = o.d;
                                             for (auto _ : state) {
                                                 body(a, b, d);
                                                 // Marks the destination pointer as used so the call
                                                 // is not removed as dead code.
                                                 benchmark::DoNotOptimize(d.data);
                                             }
                                         })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    // Each ratio compares the least CPU time of the repetitions
    // (--benchmark_repetitions): the runs other work disturbed least.
    TBenchTimesReporter reporter(
        TBenchTimesReporter::TTime::LeastCpu, TBenchTimesReporter::TNaming::Registered,
        [&pairs](TBenchTimesReporter::TTimes& times) {
            std::printf("\n%-20s %12s %12s %8s\n", "family (1920x1080)", "ours us", "OpenCV us", "ratio");
            // A row is printed only when FindRatio finds both the ours and the opencv times;
            // otherwise it is skipped.
            for (const Pair& p : pairs)
                if (const auto r = FindRatio(times, p.name + "/ours", p.name + "/opencv"))
                    std::printf("%-20s %12.1f %12.1f %8.2f\n", p.name.c_str(), r->Ours, r->Peer, r->Ratio);
        });
    // The reporter's callback prints the ratio table after the timings it collected.
    return RunBenchmarks(argc, argv, reporter);
}
