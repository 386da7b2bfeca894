// Test helpers of the floating-point signal primitives: seeded random
// vectors, FFTW as the transform oracle, error measures and bit patterns.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace signal_test {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

inline std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Uniform values in [-1, 1) from a fixed seed (each test names its seed, so a
// failure can be rerun as it was).
inline std::vector<double> RandomReals(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

inline std::vector<TPNRealComplex> RandomComplex(std::size_t n, std::uint64_t seed) {
    const std::vector<double> parts = RandomReals(2 * n, seed);
    std::vector<TPNRealComplex> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = {parts[2 * i], parts[2 * i + 1]};
    return v;
}

// Unnormalised DFT by FFTW: sign -1 forward, +1 inverse.
inline std::vector<TPNRealComplex> FftwComplex(const std::vector<TPNRealComplex>& x, int sign) {
    const int n = static_cast<int>(x.size());
    auto* in = fftw_alloc_complex(n);
    auto* out = fftw_alloc_complex(n);
    fftw_plan plan = fftw_plan_dft_1d(n, in, out, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) {
        in[i][0] = x[i].re;
        in[i][1] = x[i].im;
    }
    fftw_execute(plan);
    std::vector<TPNRealComplex> y(x.size());
    for (int i = 0; i < n; ++i) y[i] = {out[i][0], out[i][1]};
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return y;
}

// The N/2 + 1 spectrum values of a real signal, as CCS doubles (N + 2).
inline std::vector<double> FftwRealForward(const std::vector<double>& x) {
    const int n = static_cast<int>(x.size());
    auto* in = fftw_alloc_real(n);
    auto* out = fftw_alloc_complex(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    for (int i = 0; i < n; ++i) in[i] = x[i];
    fftw_execute(plan);
    std::vector<double> y(n + 2);
    for (int k = 0; k <= n / 2; ++k) {
        y[2 * k] = out[k][0];
        y[2 * k + 1] = out[k][1];
    }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return y;
}

// Unnormalised inverse of a CCS spectrum (N + 2 doubles) into N real values.
inline std::vector<double> FftwRealInverse(const std::vector<double>& ccs, std::size_t n) {
    auto* in = fftw_alloc_complex(n / 2 + 1);
    auto* out = fftw_alloc_real(n);
    fftw_plan plan = fftw_plan_dft_c2r_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        in[k][0] = ccs[2 * k];
        in[k][1] = (k == 0 || 2 * k == n) ? 0.0 : ccs[2 * k + 1];
    }
    fftw_execute(plan);
    std::vector<double> y(out, out + n);
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return y;
}

// ||a - b|| / ||b|| over the doubles of two equally long arrays.
inline double RelativeRmsError(const double* a, const double* b, std::size_t count) {
    long double diff = 0.0L, norm = 0.0L;
    for (std::size_t i = 0; i < count; ++i) {
        const long double d = static_cast<long double>(a[i]) - b[i];
        diff += d * d;
        norm += static_cast<long double>(b[i]) * b[i];
    }
    return norm == 0.0L ? static_cast<double>(std::sqrt(diff)) : static_cast<double>(std::sqrt(diff / norm));
}

inline double RelativeRmsError(const std::vector<TPNRealComplex>& a, const std::vector<TPNRealComplex>& b) {
    return RelativeRmsError(reinterpret_cast<const double*>(a.data()), reinterpret_cast<const double*>(b.data()),
                            2 * a.size());
}

// The error a transform of 2^order points may show: a few units of rounding
// per level of butterflies.
inline double FftTolerance(int order) { return 2.0 * kEpsilon * std::max(order, 1); }

} // namespace signal_test
