// Transforms of the signal primitives against FFTW, measured in one run:
// complex FFT orders 6, 10, 16 and 20, real FFT orders 10 and 16, and the
// convolution of 4096 by 256 values. FFTW plans are made with FFTW_ESTIMATE
// outside the timed loops; our records and work buffers likewise. The run
// ends with a table of our time over FFTW's for each case.
#include "primitives/signal/SignalConvolution.h"
#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftReal.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdio>
#include <cstring>
#include <map>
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

void ComplexOurs(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    const auto data = Random(2 * n, 1);
    std::vector<TPNRealComplex> src(n), dst(n);
    std::memcpy(src.data(), data.data(), n * sizeof(TPNRealComplex));
    FftSpec* record = nullptr;
    if (builtin::ippsFFTInitAlloc_C_64fc(&record, order, kFftNoDivByAny, 0) != StatusOk)
        return state.SkipWithError("init");
    std::int32_t workSize = 0;
    (void)FftWorkSizeComplex(record, &workSize);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(workSize) + 1);
    for (auto _ : state) {
        (void)builtin::ippsFFTFwd_CToC_64fc(src.data(), dst.data(), record, work.data());
        benchmark::DoNotOptimize(dst.data());
    }
    (void)builtin::ippsFFTFree_C_64fc(record);
}

void ComplexFftw(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    auto* in = fftw_alloc_complex(n);
    auto* out = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    const auto data = Random(2 * static_cast<std::size_t>(n), 1);
    std::memcpy(in, data.data(), data.size() * sizeof(double));
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
}

void RealOurs(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const std::size_t n = std::size_t{1} << order;
    const auto src = Random(n, 2);
    std::vector<double> dst(n + 2);
    FftSpec* record = nullptr;
    if (builtin::ippsFFTInitAlloc_R_64f(&record, order, kFftNoDivByAny, 0) != StatusOk)
        return state.SkipWithError("init");
    std::int32_t workSize = 0;
    (void)FftWorkSizeReal(record, &workSize);
    std::vector<std::uint8_t> work(static_cast<std::size_t>(workSize) + 1);
    for (auto _ : state) {
        (void)builtin::ippsFFTFwd_RToCCS_64f(src.data(), dst.data(), record, work.data());
        benchmark::DoNotOptimize(dst.data());
    }
    (void)builtin::ippsFFTFree_R_64f(record);
}

void RealFftw(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    auto* in = fftw_alloc_real(n);
    auto* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    const auto data = Random(static_cast<std::size_t>(n), 2);
    std::memcpy(in, data.data(), data.size() * sizeof(double));
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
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

// The usual FFTW convolution: both inputs padded to one transform length,
// two real forward transforms, the product of the spectra, one inverse.
void ConvolutionFftw(benchmark::State& state) {
    const auto a = Random(kConvLong, 3);
    const auto b = Random(kConvShort, 4);
    const int total = kConvLong + kConvShort - 1;
    int n = 1;
    while (n < total) n *= 2;
    auto* x = fftw_alloc_real(n);
    auto* y = fftw_alloc_real(n);
    auto* fx = fftw_alloc_complex(n / 2 + 1);
    auto* fy = fftw_alloc_complex(n / 2 + 1);
    fftw_plan px = fftw_plan_dft_r2c_1d(n, x, fx, FFTW_ESTIMATE);
    fftw_plan py = fftw_plan_dft_r2c_1d(n, y, fy, FFTW_ESTIMATE);
    fftw_plan back = fftw_plan_dft_c2r_1d(n, fx, x, FFTW_ESTIMATE);
    std::vector<double> out(static_cast<std::size_t>(total));
    for (auto _ : state) {
        std::memcpy(x, a.data(), kConvLong * sizeof(double));
        std::memset(x + kConvLong, 0, (n - kConvLong) * sizeof(double));
        std::memcpy(y, b.data(), kConvShort * sizeof(double));
        std::memset(y + kConvShort, 0, (n - kConvShort) * sizeof(double));
        fftw_execute(px);
        fftw_execute(py);
        for (int k = 0; k <= n / 2; ++k) {
            const double re = fx[k][0] * fy[k][0] - fx[k][1] * fy[k][1];
            const double im = fx[k][0] * fy[k][1] + fx[k][1] * fy[k][0];
            fx[k][0] = re;
            fx[k][1] = im;
        }
        fftw_execute(back);
        const double scale = 1.0 / n;
        for (int i = 0; i < total; ++i) out[i] = x[i] * scale;
        benchmark::DoNotOptimize(out.data());
    }
    fftw_destroy_plan(px);
    fftw_destroy_plan(py);
    fftw_destroy_plan(back);
    fftw_free(x);
    fftw_free(y);
    fftw_free(fx);
    fftw_free(fy);
}

// Each case runs ours and FFTW back to back, after a warm-up, so both see
// the same state of the machine.
void Register(const char* name, void (*function)(benchmark::State&), int order) {
    auto* b = benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.05);
    if (order >= 0) b->Arg(order);
}

void RegisterAll() {
    for (int order : {6, 10, 16, 20}) {
        Register("ComplexOurs", ComplexOurs, order);
        Register("ComplexFftw", ComplexFftw, order);
    }
    for (int order : {10, 16}) {
        Register("RealOurs", RealOurs, order);
        Register("RealFftw", RealFftw, order);
    }
    Register("ConvolutionOurs", ConvolutionOurs, -1);
    Register("ConvolutionFftw", ConvolutionFftw, -1);
}

// Console output as usual, and each run's time kept for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& reporter, const char* label, const std::string& ours, const std::string& fftw) {
    const auto a = reporter.times.find(ours);
    const auto b = reporter.times.find(fftw);
    if (a == reporter.times.end() || b == reporter.times.end()) return;
    std::printf("%-28s %12.3f %12.3f %8.2f\n", label, a->second, b->second, a->second / b->second);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-28s %12s %12s %8s\n", "case (times in us)", "ours", "FFTW", "ratio");
    for (const char* order : {"6", "10", "16", "20"})
        PrintRatio(reporter, (std::string("complex FFT order ") + order).c_str(), std::string("ComplexOurs/") + order,
                   std::string("ComplexFftw/") + order);
    for (const char* order : {"10", "16"})
        PrintRatio(reporter, (std::string("real FFT order ") + order).c_str(), std::string("RealOurs/") + order,
                   std::string("RealFftw/") + order);
    PrintRatio(reporter, "convolution 4096 x 256", "ConvolutionOurs", "ConvolutionFftw");
    benchmark::Shutdown();
    return 0;
}
