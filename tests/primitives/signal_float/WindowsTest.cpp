/*
 * Checks the window entries by applying them to vectors of ones. The weights are compared with
 * closed forms of the Bartlett, Hann, Hamming and Blackman windows, and with a Bessel-function
 * form of the Kaiser window. Small lengths are pinned to exact values. Out-of-place, in-place and
 * complex forms must weight alike, with the middle of an odd length copied exactly. Further tests
 * fix the Kaiser alpha limit, the rejection of two-element cosine and Bartlett windows, and the
 * order of status checks.
 */
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalWindows.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace {

using namespace signal_test;

// The weights of a window: the entry applied to a vector of ones.
using RealWindow = std::function<PrimitiveStatus(const double*, double*, std::int32_t)>;
std::vector<double> Weights(const RealWindow& window, std::int32_t len) {
    const std::vector<double> ones(static_cast<std::size_t>(len), 1.0);
    // The -99 fill makes any element the window leaves unwritten stand out in the comparisons.
    std::vector<double> w(ones.size(), -99.0);
    EXPECT_EQ(window(ones.data(), w.data(), len), StatusOk);
    return w;
}

// Closed forms of the weights, n = 0 .. N - 1.
long double ClosedBartlett(long double n, long double N) { return 1.0L - std::fabs(2.0L * n / (N - 1) - 1.0L); }
long double ClosedHann(long double n, long double N) {
    return 0.5L - 0.5L * std::cos(2.0L * std::numbers::pi_v<long double> * n / (N - 1));
}
long double ClosedHamming(long double n, long double N) {
    return 0.54L - 0.46L * std::cos(2.0L * std::numbers::pi_v<long double> * n / (N - 1));
}
long double ClosedBlackman(long double n, long double N, long double alpha) {
    const long double a = 2.0L * std::numbers::pi_v<long double> * n / (N - 1);
    // With alpha = -0.16 this is 0.42 - 0.5 cos a + 0.08 cos 2a.
    return (alpha + 1) / 2 - 0.5L * std::cos(a) - alpha / 2 * std::cos(2 * a);
}

// Pairs an entry with its closed form so one loop covers every window.
struct ClosedFormCase {
    const char* name;
    RealWindow window;
    std::function<long double(long double, long double)> closed;
};

// The rotation recurrence loses accuracy as the step angle shrinks (its sine
// comes from the square root of 1 - cos^2), so the bound grows with N^2.
TEST(Windows, MatchClosedFormsWithinTheRecurrenceBound) {
    const double alpha = -0.16;
    const ClosedFormCase cases[] = {
        {"Bartlett", builtin::ippsWinBartlett_64f, ClosedBartlett},
        {"Hann", builtin::ippsWinHann_64f, ClosedHann},
        {"Hamming", builtin::ippsWinHamming_64f, ClosedHamming},
        {"Blackman",
         [alpha](const double* s, double* d, std::int32_t n) { return builtin::ippsWinBlackman_64f(s, d, n, alpha); },
         [alpha](long double n, long double N) { return ClosedBlackman(n, N, alpha); }},
    };
    for (const auto& c : cases) {
        for (std::int32_t len : {3, 4, 5, 8, 9, 64, 1000, 4096, 65537}) {
            const auto w = Weights(c.window, len);
            // The bound is 8 kEpsilon · (1 + N^2 / 16). For N = 1000 that is 62501 · 8 kEpsilon,
            // and at 65537 it grows to about 2.7e8 · 8 kEpsilon.
            const double bound = 8 * kEpsilon * (1.0 + static_cast<double>(len) * len / 16.0);
            long double worst = 0.0L;
            for (std::int32_t n = 0; n < len; ++n) worst = std::max(worst, std::fabs(w[n] - c.closed(n, len)));
            EXPECT_LE(static_cast<double>(worst), bound) << c.name << " N = " << len;
            // Weights must also be exactly symmetric, w[n] equal to w[N - 1 - n], for every window
            // and length.
            for (std::int32_t n = 0; n < len; ++n) ASSERT_EQ(w[n], w[len - 1 - n]) << c.name << " symmetry at " << n;
        }
    }
}

TEST(Windows, SmallLengthValues) {
    EXPECT_EQ(Weights(builtin::ippsWinBartlett_64f, 3), (std::vector<double>{0, 1, 0}));
    const auto b4 = Weights(builtin::ippsWinBartlett_64f, 4);
    // For N = 4 and n = 1, 1 - |2/3 - 1| = 2/3.
    EXPECT_EQ(b4, (std::vector<double>{0, 2.0 / 3, 2.0 / 3, 0}));
    EXPECT_EQ(Weights(builtin::ippsWinBartlett_64f, 9),
              (std::vector<double>{0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25, 0}));
    const auto hann = Weights(builtin::ippsWinHann_64f, 4);
    // For N = 4 and n = 1, 0.5 - 0.5 cos(2π/3) = 0.75.
    EXPECT_DOUBLE_EQ(hann[1], 0.75);
    EXPECT_EQ(hann[0], 0.0);
    const auto hamming = Weights(builtin::ippsWinHamming_64f, 3);
    // The end weight is 0.54 - 0.46 = 0.08.
    EXPECT_DOUBLE_EQ(hamming[0], 0.08);
    EXPECT_EQ(hamming[1], 1.0);
    auto blackman = [](std::int32_t n) {
        return Weights(
            [](const double* s, double* d, std::int32_t l) { return builtin::ippsWinBlackman_64f(s, d, l, -0.16); }, n);
    };
    EXPECT_EQ(blackman(3), (std::vector<double>{0, 1, 0}));
    const auto b5 = blackman(5);
    // At n = 0 the closed form is 0.42 - 0.5 + 0.08 = 0, yet the computed weight is about
    // -1.4e-17, and the test requires that small nonzero value.
    EXPECT_NEAR(b5[0], -1.4e-17, 1e-18);
    EXPECT_NE(b5[0], 0.0);
    // At n = 1 of N = 5 the angle is π/2, giving 0.42 - 0.08 = 0.34.
    EXPECT_NEAR(b5[1], 0.34, 1e-15);
    EXPECT_EQ(b5[2], 1.0);
}

std::vector<double> KaiserWeights(std::int32_t len, float alpha) {
    return Weights(
        [alpha](const double* s, double* d, std::int32_t n) { return builtin::ippsWinKaiser_64f(s, d, n, alpha); },
        len);
}

TEST(Windows, KaiserAgainstTheBesselFunction) {
    // Two- and three-element weights for alpha 2.5 are pinned to six places, and the middle of
    // three is exactly 1.
    EXPECT_NEAR(KaiserWeights(2, 2.5f)[0], 0.699072, 1e-6);
    const auto k3 = KaiserWeights(3, 2.5f);
    EXPECT_NEAR(k3[0], 0.303966, 1e-6);
    EXPECT_EQ(k3[1], 1.0);
    const std::pair<float, std::int32_t> cases[] = {{2.5f, 7},    {2.5f, 64},   {8.0f, 64},    {0.5f, 1001},
                                                    {0.1f, 1001}, {0.6f, 1001}, {0.02f, 30000}};
    for (const auto& [alpha, len] : cases) {
        {
            const auto w = KaiserWeights(len, alpha);
            // The expected weight is I0(alpha · sqrt(n (N - 1 - n))) / I0(alpha (N - 1) / 2), from
            // std::cyl_bessel_i. At the centre the two arguments meet, giving 1.
            const double denominator = std::cyl_bessel_i(0.0, 0.5 * alpha * (len - 1));
            for (std::int32_t n = 0; n < len; ++n) {
                const double expected =
                    std::cyl_bessel_i(0.0, alpha * std::sqrt(static_cast<double>(n) * (len - 1 - n))) / denominator;
                // Each weight must agree within a relative 1.2e-5.
                ASSERT_NEAR(w[n], expected, 1.2e-5 * expected) << "alpha " << alpha << " N " << len << " n " << n;
            }
        }
    }
}

TEST(Windows, KaiserArgumentLimit) {
    std::vector<double> v(8, 1.0);
    // For eight elements alpha 88 is accepted and 88.001 is not. A negative alpha is rejected too.
    EXPECT_EQ(builtin::ippsWinKaiser_64f_I(v.data(), 8, 88.0f), StatusOk);
    EXPECT_EQ(builtin::ippsWinKaiser_64f_I(v.data(), 8, 88.001f), StatusWindowTooLarge);
    EXPECT_EQ(builtin::ippsWinKaiser_64f_I(v.data(), 8, -100.0f), StatusWindowTooLarge);
    double one = 3.0;
    // A single element is accepted even with alpha 1000, and it stays 3.0.
    EXPECT_EQ(builtin::ippsWinKaiser_64f_I(&one, 1, 1000.0f), StatusOk);
    EXPECT_EQ(one, 3.0);
}

// In-place, out-of-place and complex forms weight alike; the middle element
// of an odd length is copied exactly, not multiplied.
TEST(Windows, FormsAgreeAndKeepTheMiddle) {
    const auto x = RandomReals(9, 41);
    using InPlace = PrimitiveStatus (*)(double*, std::int32_t);
    using Complex = PrimitiveStatus (*)(TPNRealComplex*, std::int32_t);
    const struct {
        const char* name;
        RealWindow outOfPlace;
        InPlace inPlace;
        Complex complex;
    } forms[] = {
        {"Bartlett", builtin::ippsWinBartlett_64f, builtin::ippsWinBartlett_64f_I, builtin::ippsWinBartlett_64fc_I},
        {"Hann", builtin::ippsWinHann_64f, builtin::ippsWinHann_64f_I, builtin::ippsWinHann_64fc_I},
        {"Hamming", builtin::ippsWinHamming_64f, builtin::ippsWinHamming_64f_I, builtin::ippsWinHamming_64fc_I},
    };
    for (const auto& f : forms) {
        std::vector<double> out(9);
        ASSERT_EQ(f.outOfPlace(x.data(), out.data(), 9), StatusOk);
        // Index 4 is the middle of nine, and its bits must equal the input's.
        EXPECT_EQ(Bits(out[4]), Bits(x[4])) << f.name;
        std::vector<double> in = x;
        ASSERT_EQ(f.inPlace(in.data(), 9), StatusOk);
        EXPECT_EQ(in, out) << f.name;
        std::vector<TPNRealComplex> z(9);
        for (int i = 0; i < 9; ++i) z[i] = {x[i], -x[i]};
        // Complex forms apply the real weight to both parts, so the imaginary parts come out as
        // -out.
        ASSERT_EQ(f.complex(z.data(), 9), StatusOk);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(z[i].re, out[i]) << f.name;
            EXPECT_EQ(z[i].im, -out[i]) << f.name;
        }
    }
    std::vector<double> out(9), in = x;
    // Blackman is compared through its two real forms only.
    ASSERT_EQ(builtin::ippsWinBlackman_64f(x.data(), out.data(), 9, 0.3), StatusOk);
    ASSERT_EQ(builtin::ippsWinBlackman_64f_I(in.data(), 9, 0.3), StatusOk);
    EXPECT_EQ(in, out);
    // Kaiser keeps the middle too, and its complex in-place form must give the out-of-place real
    // weights.
    ASSERT_EQ(builtin::ippsWinKaiser_64f(x.data(), out.data(), 9, 1.5f), StatusOk);
    EXPECT_EQ(Bits(out[4]), Bits(x[4]));
    std::vector<TPNRealComplex> z(9);
    for (int i = 0; i < 9; ++i) z[i] = {x[i], 2 * x[i]};
    ASSERT_EQ(builtin::ippsWinKaiser_64fc_I(z.data(), 9, 1.5f), StatusOk);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(z[i].re, out[i]);
}

TEST(Windows, StatusesInTheirOrder) {
    double v[4] = {1, 1, 1, 1};
    TPNRealComplex c[2] = {};
    // The cosine and Bartlett windows reject two elements. Kaiser rejects length 0 even with an
    // alpha far past its limit. A null pointer with length 0 reports StatusNullPointer, so
    // pointers are checked first, then length, then alpha.
    const reference::StatusCase cases[] = {
        {"Bartlett N 2", builtin::ippsWinBartlett_64f(v, v, 2), StatusBadSize},
        {"Hann N 2", builtin::ippsWinHann_64f_I(v, 2), StatusBadSize},
        {"Hamming N 2", builtin::ippsWinHamming_64fc_I(c, 2), StatusBadSize},
        {"Blackman N 2", builtin::ippsWinBlackman_64f_I(v, 2, 0.1), StatusBadSize},
        {"Hann null", builtin::ippsWinHann_64f(nullptr, v, 0), StatusNullPointer},
        {"Kaiser N 0", builtin::ippsWinKaiser_64f_I(v, 0, 1e9f), StatusBadSize},
        {"Kaiser null", builtin::ippsWinKaiser_64fc_I(nullptr, 0, 1e9f), StatusNullPointer},
    };
    reference::ExpectStatuses(cases);
    // v[0] is still 1, so no failing call wrote to it.
    EXPECT_EQ(v[0], 1.0);
}

} // namespace
