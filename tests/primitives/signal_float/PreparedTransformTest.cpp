// The FFT records and scratch that convolution and correlation keep per
// thread between calls: whatever ran before on the thread, or on another
// thread at the same time, a call gives bit for bit what it gives with fresh
// records on a thread that never ran one.
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalConvolution.h"
#include "tests/support/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace signal_test;

using Bytes = std::vector<unsigned char>;

template <class T>
Bytes BytesOf(const std::vector<T>& v) {
    Bytes bytes(v.size() * sizeof(T));
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

// One call on the transform path; the result's bytes, empty on a failing status.
struct KeptCase {
    std::string name;
    std::function<Bytes()> run;
};

Bytes Convolve(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out(a.size() + b.size() - 1);
    if (builtin::ippsConv_64f(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                              static_cast<std::int32_t>(b.size()), out.data()) != StatusOk)
        return {};
    return BytesOf(out);
}

template <class T>
Bytes AutoCorrelate(const std::vector<T>& src) {
    std::vector<T> out(src.size());
    const auto len = static_cast<std::int32_t>(src.size());
    PrimitiveStatus status;
    if constexpr (std::is_same_v<T, double>)
        status = builtin::ippsAutoCorr_64f(src.data(), len, out.data(), len);
    else
        status = builtin::ippsAutoCorr_64fc(src.data(), len, out.data(), len);
    return status == StatusOk ? BytesOf(out) : Bytes{};
}

template <class T>
Bytes CrossCorrelate(const std::vector<T>& a, const std::vector<T>& b) {
    const auto len1 = static_cast<std::int32_t>(a.size()), len2 = static_cast<std::int32_t>(b.size());
    std::vector<T> out(a.size() + b.size() - 1);
    const auto count = static_cast<std::int32_t>(out.size());
    PrimitiveStatus status;
    if constexpr (std::is_same_v<T, double>)
        status = builtin::ippsCrossCorr_64f(a.data(), len1, b.data(), len2, out.data(), count, 1 - len1);
    else
        status = builtin::ippsCrossCorr_64fc(a.data(), len1, b.data(), len2, out.data(), count, 1 - len1);
    return status == StatusOk ? BytesOf(out) : Bytes{};
}

// Kinds and orders change from one case to the next; neighbours that share
// kind and order (real 10 and 11, complex 10) need different scratch sizes;
// real order 15 is beyond what a thread keeps.
std::vector<KeptCase> Cases() {
    static const auto r200 = RandomReals(200, 1), r256 = RandomReals(256, 2), r300 = RandomReals(300, 3),
                      r600 = RandomReals(600, 4), r700 = RandomReals(700, 5), r1000 = RandomReals(1000, 6),
                      r4096 = RandomReals(4096, 7), r10000 = RandomReals(10000, 8), r20000 = RandomReals(20000, 9);
    static const auto c100 = RandomComplex(100, 10), c300a = RandomComplex(300, 11), c300b = RandomComplex(300, 12),
                      c500 = RandomComplex(500, 13);
    return {
        {"conv 300x200, one real transform of order 9", [] { return Convolve(r300, r200); }},
        {"conv 4096x256, overlap-save with real order 10", [] { return Convolve(r4096, r256); }},
        {"conv 600x300, one real transform of order 10", [] { return Convolve(r600, r300); }},
        {"real autocorrelation of 700, order 11", [] { return AutoCorrelate(r700); }},
        {"real cross-correlation 1000x1000, order 11", [] { return CrossCorrelate(r1000, r1000); }},
        {"complex autocorrelation of 100, order 8", [] { return AutoCorrelate(c100); }},
        {"complex autocorrelation of 500, order 10", [] { return AutoCorrelate(c500); }},
        {"complex cross-correlation 300x300, order 10", [] { return CrossCorrelate(c300a, c300b); }},
        {"conv 20000x10000, one real transform of order 15", [] { return Convolve(r20000, r10000); }},
    };
}

// Each case's result on a thread of its own, which starts with nothing kept.
std::vector<Bytes> FreshResults(const std::vector<KeptCase>& cases) {
    std::vector<Bytes> fresh(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) std::thread([&] { fresh[i] = cases[i].run(); }).join();
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(fresh[i].empty()) << cases[i].name;
    return fresh;
}

TEST(PreparedTransform, CallsBackToBackGiveTheResultsOfFreshRecords) {
    const auto cases = Cases();
    const auto fresh = FreshResults(cases);
    // Forward, backward, and each case twice in a row.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < cases.size(); ++i) order.push_back(i);
    for (std::size_t i = cases.size(); i-- > 0;) order.push_back(i);
    for (std::size_t i = 0; i < cases.size(); ++i) order.insert(order.end(), {i, i});
    for (std::size_t i : order) EXPECT_TRUE(cases[i].run() == fresh[i]) << cases[i].name;
}

TEST(PreparedTransform, TwoThreadsAtOnceGiveTheResultsOfFreshRecords) {
    const auto cases = Cases();
    const auto fresh = FreshResults(cases);
    TTestWatchdog watchdog("two threads running convolutions and correlations", 120000);
    constexpr int kRounds = 4;
    std::atomic<int> mismatches{0};
    TTestLatch start(2);
    // One thread walks the cases forward, the other backward, so they run
    // different kinds and sizes at the same time.
    auto walk = [&](bool backward) {
        start.CountDown();
        if (!start.Wait()) return;
        for (int round = 0; round < kRounds; ++round)
            for (std::size_t step = 0; step < cases.size(); ++step) {
                const std::size_t i = backward ? cases.size() - 1 - step : step;
                if (cases[i].run() != fresh[i]) mismatches.fetch_add(1);
            }
    };
    std::thread forward(walk, false), backward(walk, true);
    forward.join();
    backward.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
