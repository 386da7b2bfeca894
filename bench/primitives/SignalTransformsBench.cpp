// Transforms of the signal primitives against FFTW, measured in one run:
// complex FFT orders 6, 10, 12, 16 and 20 and real FFT orders 10 and 16, each
// out of place and in place, and the convolution of 4096 by 256 values. FFTW
// plans are made with FFTW_MEASURE outside the timed loops, each after
// fftw_forget_wisdom() so that no plan inherits what an earlier one
// measured; our records and work buffers are likewise made outside the
// loops. The run ends with a table of our time over FFTW's for each case.
//
// In place, each call transforms the result of the one before: the values
// grow until they overflow, which costs these processors nothing (only
// subnormal values take a slow path, and growing values never are).
#include "bench/support/BenchTimesReporter.h"
#include "primitives/signal/SignalConvolution.h"
#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftReal.h"
#include "primitives/signal/SignalMemory.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<double> Random(std::size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

// Each side's vectors come from its own library's allocator, as its users
// take them: FFTW plans for the arrays of fftw_malloc (32 bytes, the 256-bit
// codelets of this build), ours come from SignalAlloc (64 bytes, a cache
// line, for the 512-bit passes). Off a cache line ours runs slower: about a
// third at order 12, a tenth to a fifth at orders 10, 14 and 15.
struct AlignedDoubles {
    explicit AlignedDoubles(std::size_t count) : data(SignalAllocArray<double>(count)) {}
    ~AlignedDoubles() { SignalFree(data); }
    AlignedDoubles(const AlignedDoubles&) = delete;
    AlignedDoubles& operator=(const AlignedDoubles&) = delete;
    double* data;
};

// Arguments of every transform case: the order, then 1 for in place.
bool InPlace(const benchmark::State& state) { return state.range(1) != 0; }

void ComplexOurs(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    const auto data = Random(2 * n, 1);
    AlignedDoubles srcMemory(2 * n), dstMemory(2 * n);
    auto* src = reinterpret_cast<TPNRealComplex*>(srcMemory.data);
    auto* dst = InPlace(state) ? src : reinterpret_cast<TPNRealComplex*>(dstMemory.data);
    std::memcpy(src, data.data(), n * sizeof(TPNRealComplex));
    FftSpec* record = nullptr;
    if (builtin::ippsFFTInitAlloc_C_64fc(&record, order, kFftNoDivByAny, 0) != StatusOk)
        return state.SkipWithError("init");
    std::int32_t workSize = 0;
    (void)FftWorkSizeComplex(record, &workSize);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(workSize) + 1);
    for (auto _ : state) {
        (void)builtin::ippsFFTFwd_CToC_64fc(src, dst, record, work.data());
        benchmark::DoNotOptimize(dst);
    }
    (void)builtin::ippsFFTFree_C_64fc(record);
}

// Every peer plan is measured afresh: without forgetting, a plan would reuse
// the wisdom gathered by the plans of the cases before it.
constexpr unsigned kPeerPlanning = FFTW_MEASURE;

void ComplexFftw(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    auto* in = fftw_alloc_complex(n);
    auto* out = InPlace(state) ? in : fftw_alloc_complex(n);
    fftw_forget_wisdom();
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, kPeerPlanning);
    const auto data = Random(2 * static_cast<std::size_t>(n), 1);
    std::memcpy(in, data.data(), data.size() * sizeof(double));
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    if (out != in) fftw_free(out);
    fftw_free(in);
}

void RealOurs(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    const auto data = Random(n, 2);
    AlignedDoubles srcMemory(n + 2), dstMemory(n + 2);
    double* src = srcMemory.data;
    double* dst = InPlace(state) ? src : dstMemory.data;
    std::memcpy(src, data.data(), n * sizeof(double));
    FftSpec* record = nullptr;
    if (builtin::ippsFFTInitAlloc_R_64f(&record, order, kFftNoDivByAny, 0) != StatusOk)
        return state.SkipWithError("init");
    std::int32_t workSize = 0;
    (void)FftWorkSizeReal(record, &workSize);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(workSize) + 1);
    for (auto _ : state) {
        (void)builtin::ippsFFTFwd_RToCCS_64f(src, dst, record, work.data());
        benchmark::DoNotOptimize(dst);
    }
    (void)builtin::ippsFFTFree_R_64f(record);
}

void RealFftw(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    // In place the real values take the first n of the n / 2 + 1 complex ones.
    auto* out = fftw_alloc_complex(n / 2 + 1);
    auto* in = InPlace(state) ? reinterpret_cast<double*>(out) : fftw_alloc_real(n);
    fftw_forget_wisdom();
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, kPeerPlanning);
    const auto data = Random(static_cast<std::size_t>(n), 2);
    std::memcpy(in, data.data(), data.size() * sizeof(double));
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    if (in != reinterpret_cast<double*>(out)) fftw_free(in);
    fftw_free(out);
}

constexpr int kConvLong = 4096;
constexpr int kConvShort = 256;

void ConvolutionOurs(benchmark::State& state) {
    const auto a = Random(kConvLong, 3);
    const auto b = Random(kConvShort, 4);
    std::vector<double> out(kConvLong + kConvShort - 1);
    for (auto _ : state) {
        (void)builtin::ippsConv_64f(a.data(), kConvLong, b.data(), kConvShort, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// FFTW running the scheme ippsConv_64f uses for these sizes: overlap-save
// with real transforms of M = 1024 points (the shorter input padded to M
// and transformed once per call), each block giving M - 255 new outputs.
// The plans are made once and kept between calls; the 1/M of the inverse
// is folded into the kernel's spectrum.
void ConvolutionFftw(benchmark::State& state) {
    const auto a = Random(kConvLong, 3);
    const auto b = Random(kConvShort, 4);
    constexpr int total = kConvLong + kConvShort - 1;
    constexpr int m = 1024;
    constexpr int bins = m / 2 + 1;
    constexpr int overlap = kConvShort - 1;
    constexpr int step = m - overlap;
    double* block = fftw_alloc_real(m);
    fftw_complex* kernel = fftw_alloc_complex(bins);
    fftw_complex* spectrum = fftw_alloc_complex(bins);
    fftw_forget_wisdom();
    fftw_plan forward = fftw_plan_dft_r2c_1d(m, block, spectrum, kPeerPlanning);
    fftw_forget_wisdom();
    fftw_plan back = fftw_plan_dft_c2r_1d(m, spectrum, block, kPeerPlanning);
    std::vector<double> out(static_cast<std::size_t>(total));
    for (auto _ : state) {
        std::memcpy(block, b.data(), kConvShort * sizeof(double));
        std::memset(block + kConvShort, 0, (m - kConvShort) * sizeof(double));
        fftw_execute_dft_r2c(forward, block, kernel);
        const double scale = 1.0 / m;
        for (int k = 0; k < bins; ++k) {
            kernel[k][0] *= scale;
            kernel[k][1] *= scale;
        }
        for (int pos = 0; pos < total; pos += step) {
            const int count = std::min(total - pos, step);
            const int lead = pos == 0 ? 0 : overlap;
            const int filled = std::min(kConvLong - pos + lead, lead + step);
            std::memcpy(block, a.data() + pos - lead, static_cast<std::size_t>(filled) * sizeof(double));
            std::memset(block + filled, 0, static_cast<std::size_t>(m - filled) * sizeof(double));
            fftw_execute(forward);
            for (int k = 0; k < bins; ++k) {
                const double re = spectrum[k][0] * kernel[k][0] - spectrum[k][1] * kernel[k][1];
                const double im = spectrum[k][0] * kernel[k][1] + spectrum[k][1] * kernel[k][0];
                spectrum[k][0] = re;
                spectrum[k][1] = im;
            }
            fftw_execute(back);
            std::memcpy(out.data() + pos, block + lead, static_cast<std::size_t>(count) * sizeof(double));
        }
        benchmark::DoNotOptimize(out.data());
    }
    fftw_destroy_plan(forward);
    fftw_destroy_plan(back);
    fftw_free(block);
    fftw_free(kernel);
    fftw_free(spectrum);
}

// Each case runs ours and FFTW back to back, after a warm-up, so both see
// the same state of the machine.
benchmark::internal::Benchmark* Register(const char* name, void (*function)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.05);
}

constexpr int kComplexOrders[] = {6, 10, 12, 16, 20};
constexpr int kRealOrders[] = {10, 16};

void RegisterAll() {
    for (int order : kComplexOrders) {
        for (int inPlace : {0, 1}) {
            Register("ComplexOurs", ComplexOurs)->Args({order, inPlace});
            Register("ComplexFftw", ComplexFftw)->Args({order, inPlace});
        }
    }
    for (int order : kRealOrders) {
        for (int inPlace : {0, 1}) {
            Register("RealOurs", RealOurs)->Args({order, inPlace});
            Register("RealFftw", RealFftw)->Args({order, inPlace});
        }
    }
    Register("ConvolutionOurs", ConvolutionOurs);
    Register("ConvolutionFftw", ConvolutionFftw);
}

} // namespace

// After the table, our time over FFTW's per case: from the least CPU time of
// each over its repetitions (--benchmark_repetitions), the run that other
// work on the shared machine disturbed least, and from the median CPU times.
int main(int argc, char** argv) {
    RegisterAll();
    using TTimes = TBenchTimesReporter::TTimes;
    TBenchTimesReporter reporter(
        TBenchTimesReporter::TTime::LeastCpu, TBenchTimesReporter::TNaming::WithArgs,
        [](TTimes& least, TTimes& medians) {
            const auto row = [&](const std::string& label, const std::string& ours, const std::string& fftw) {
                const auto r = FindRatio(least, ours, fftw);
                if (!r) return;
                std::printf("%-34s %12.3f %12.3f %8.2f", label.c_str(), r->Ours, r->Peer, r->Ratio);
                if (const auto m = FindRatio(medians, ours, fftw)) std::printf(" %8.2f", m->Ratio);
                std::printf("\n");
            };
            std::printf("\n%-34s %12s %12s %8s %8s\n", "case (least times in us)", "ours", "FFTW", "ratio",
                        "median");
            const auto rows = [&](const char* kind, const char* ours, const char* fftw, int order) {
                for (const char* place : {"0", "1"}) {
                    const std::string args = "/" + std::to_string(order) + "/" + place;
                    const std::string label = std::string(kind) + " FFT order " + std::to_string(order);
                    row(place[0] == '1' ? label + " in place" : label, ours + args, fftw + args);
                }
            };
            for (int order : kComplexOrders) rows("complex", "ComplexOurs", "ComplexFftw", order);
            for (int order : kRealOrders) rows("real", "RealOurs", "RealFftw", order);
            row("convolution 4096 x 256", "ConvolutionOurs", "ConvolutionFftw");
        });
    return RunBenchmarks(argc, argv, reporter);
}
