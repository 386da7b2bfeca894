// Neighbourhood filters on a 1920x1080 one-channel image against OpenCV,
// both on one thread, in the same run: medians 3x3, 5x5 and 7x7 against
// medianBlur, the fixed Sobel and Gauss 3x3 and 5x5 (also on three and four
// channels) against Sobel and GaussianBlur, the integer convolution with a
// 7x7 kernel against filter2D.
// Both sides read the same bordered source: our entries the region inside
// the border, OpenCV a view of that region, whose filters take the pixels
// around a view as its border.
#include "bench/support/BenchRatios.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The 3x3 and 5x5 masks reach 1 and 2 pixels, so a border of 3 covers every mask here. The
// bordered frame is therefore 1926x1086.
constexpr int kBorder = 3; // the reach of the largest mask here (7x7)

// Members are initialised in declaration order, so region is taken from bordered only after
// bordered is filled. Moving region above bordered would make it a view of an empty matrix.
struct Images {
    explicit Images(int channels = 1)
        : bordered(Random(kHeight + 2 * kBorder, kWidth + 2 * kBorder, channels, 1)),
          region(bordered(cv::Rect(kBorder, kBorder, kWidth, kHeight))),
          dst(kHeight, kWidth, CV_8UC(channels), cv::Scalar::all(0)) {}
    cv::Mat bordered, region, dst;

    // Uniform bytes 0..255, since the upper bound 256 is exclusive. The seed is always 1, so every
    // channel count gets the same generator sequence.
    static cv::Mat Random(int rows, int cols, int channels, int seed) {
        cv::Mat m(rows, cols, CV_8UC(channels));
        cv::RNG rng(static_cast<std::uint64_t>(seed));
        rng.fill(m, cv::RNG::UNIFORM, 0, 256);
        return m;
    }
    // Points at pixel (3, 3) of bordered. SrcStep uses the bordered step, which the region view
    // shares, so each row step lands inside the border.
    const std::uint8_t* Roi() const { return region.data; }
    std::int32_t SrcStep() const { return static_cast<std::int32_t>(bordered.step); }
    std::int32_t DstStep() const { return static_cast<std::int32_t>(dst.step); }
};

// The images of a channel count, made once and read by both sides.
Images& Shared(int channels = 1) {
    // try_emplace builds Images(channels) only on the first call for a channel count. Map nodes
    // never move, so the returned reference stays valid for the whole run.
    static std::map<int, Images> images;
    return images.try_emplace(channels, channels).first->second;
}

// The size of the inner region, not of the bordered frame.
constexpr ImageSize kSize{kWidth, kHeight};

// The anchor k/2 centres the mask. For example, k=7 gives anchor {3,3}, which reaches exactly
// kBorder pixels on every side.
void OursMedian(benchmark::State& state, int k) {
    Images& im = Shared();
    for (auto _ : state) {
        (void)Primitives.ippiFilterMedian_8u_C1R(im.Roi(), im.SrcStep(), im.dst.data, im.DstStep(), kSize, {k, k},
                                                 {k / 2, k / 2});
        benchmark::DoNotOptimize(im.dst.data);
    }
}
void PeerMedian(benchmark::State& state, int k) {
    Images& im = Shared();
    for (auto _ : state) {
        cv::medianBlur(im.region, im.dst, k);
        benchmark::DoNotOptimize(im.dst.data);
    }
}
void Median3Ours(benchmark::State& s) { OursMedian(s, 3); }
void Median3OpenCv(benchmark::State& s) { PeerMedian(s, 3); }
void Median5Ours(benchmark::State& s) { OursMedian(s, 5); }
void Median5OpenCv(benchmark::State& s) { PeerMedian(s, 5); }
void Median7Ours(benchmark::State& s) { OursMedian(s, 7); }
void Median7OpenCv(benchmark::State& s) { PeerMedian(s, 7); }

// Takes no kernel argument. The peer uses dy=1, ksize 3 and an 8-bit output.
void SobelOurs(benchmark::State& state) {
    Images& im = Shared();
    for (auto _ : state) {
        (void)Primitives.ippiFilterSobelHoriz_8u_C1R(im.Roi(), im.SrcStep(), im.dst.data, im.DstStep(), kSize);
        benchmark::DoNotOptimize(im.dst.data);
    }
}
void SobelOpenCv(benchmark::State& state) {
    Images& im = Shared();
    for (auto _ : state) {
        cv::Sobel(im.region, im.dst, CV_8U, 0, 1, 3);
        benchmark::DoNotOptimize(im.dst.data);
    }
}

// A channel count of 1 picks C1R, 3 picks C3R, and any other count picks C4R. The mask argument is
// side times 11, so 33 for side 3 and 55 for side 5.
void OursGauss(benchmark::State& state, int side, int channels = 1) {
    Images& im = Shared(channels);
    const auto entry = channels == 1   ? Primitives.ippiFilterGauss_8u_C1R
                       : channels == 3 ? Primitives.ippiFilterGauss_8u_C3R
                                       : Primitives.ippiFilterGauss_8u_C4R;
    for (auto _ : state) {
        (void)entry(im.Roi(), im.SrcStep(), im.dst.data, im.DstStep(), kSize, side * 11);
        benchmark::DoNotOptimize(im.dst.data);
    }
}
void PeerGauss(benchmark::State& state, int side, int channels = 1) {
    Images& im = Shared(channels);
    for (auto _ : state) {
        // Sigmas of 0 make OpenCV derive the sigma from the kernel size.
        cv::GaussianBlur(im.region, im.dst, cv::Size(side, side), 0, 0);
        benchmark::DoNotOptimize(im.dst.data);
    }
}
// These plain wrappers give each case the fixed name that BENCHMARK registers and main pairs by.
void GaussOurs(benchmark::State& s) { OursGauss(s, 3); }
void GaussOpenCv(benchmark::State& s) { PeerGauss(s, 3); }
void Gauss5Ours(benchmark::State& s) { OursGauss(s, 5); }
void Gauss5OpenCv(benchmark::State& s) { PeerGauss(s, 5); }
void Gauss5C3Ours(benchmark::State& s) { OursGauss(s, 5, 3); }
void Gauss5C3OpenCv(benchmark::State& s) { PeerGauss(s, 5, 3); }
void Gauss5C4Ours(benchmark::State& s) { OursGauss(s, 5, 4); }
void Gauss5C4OpenCv(benchmark::State& s) { PeerGauss(s, 5, 4); }

// A 7x7 kernel of small weights summing to 64, divided by 64.
std::vector<std::int32_t> Kernel7x7() {
    // There are 48 ones plus 16 at index 24, the centre (row 3, column 3, since 24 = 3*7+3). The
    // weights therefore sum to 64, and the divisor of 64 brings them to 1.
    std::vector<std::int32_t> k(49, 1);
    k[24] = 16;
    return k;
}
void Filter7Ours(benchmark::State& state) {
    Images& im = Shared();
    const std::vector<std::int32_t> kernel = Kernel7x7();
    for (auto _ : state) {
        (void)Primitives.ippiFilter_8u_C1R(im.Roi(), im.SrcStep(), im.dst.data, im.DstStep(), kSize, kernel.data(),
                                           {7, 7}, {3, 3}, 64);
        benchmark::DoNotOptimize(im.dst.data);
    }
}
void Filter7OpenCv(benchmark::State& state) {
    Images& im = Shared();
    cv::Mat kernel(7, 7, CV_32F);
    const std::vector<std::int32_t> k = Kernel7x7();
    // Index i maps to row i/7 and column i%7, and each weight is divided by 64. The centre becomes
    // 0.25 and every other weight 0.015625, matching our integer kernel and divisor.
    for (int i = 0; i < 49; ++i)
        kernel.at<float>(i / 7, i % 7) = static_cast<float>(k[i]) / 64.0f;
    for (auto _ : state) {
        cv::filter2D(im.region, im.dst, CV_8U, kernel);
        benchmark::DoNotOptimize(im.dst.data);
    }
}

// Every name registered here must match a string in main's pairs.
BENCHMARK(Median3Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Median3OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Median5Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Median5OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Median7Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Median7OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(SobelOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(SobelOpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(GaussOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(GaussOpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gauss5Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gauss5OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gauss5C3Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gauss5C3OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gauss5C4Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Gauss5C4OpenCv)->Unit(benchmark::kMicrosecond);
BENCHMARK(Filter7Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Filter7OpenCv)->Unit(benchmark::kMicrosecond);

} // namespace

// Binds the built-ins into the dispatch table before any benchmark runs, and keeps OpenCV on one
// thread to match our single-threaded entries.
int main(int argc, char** argv) {
    PrimitiveSourceTable sources{};
    BindAllPrimitiveSteps(Primitives, sources, PrimitiveLibraryHandles{}, true);
    cv::setNumThreads(1);
    return RunWithRatios(argc, argv, "ours / OpenCV (1920x1080, C1 unless named, one thread)",
                         {{"median 3x3 / medianBlur 3", "Median3Ours", "Median3OpenCv"},
                          {"median 5x5 / medianBlur 5", "Median5Ours", "Median5OpenCv"},
                          {"median 7x7 / medianBlur 7", "Median7Ours", "Median7OpenCv"},
                          {"SobelHoriz / Sobel dy=1", "SobelOurs", "SobelOpenCv"},
                          {"Gauss 3x3 / GaussianBlur 3x3", "GaussOurs", "GaussOpenCv"},
                          {"Gauss 5x5 / GaussianBlur 5x5", "Gauss5Ours", "Gauss5OpenCv"},
                          {"Gauss 5x5 C3 / GaussianBlur 5x5", "Gauss5C3Ours", "Gauss5C3OpenCv"},
                          {"Gauss 5x5 C4 / GaussianBlur 5x5", "Gauss5C4Ours", "Gauss5C4OpenCv"},
                          {"Filter 7x7 / filter2D 7x7", "Filter7Ours", "Filter7OpenCv"}},
                         TRatioTime::LeastCpu);
}
