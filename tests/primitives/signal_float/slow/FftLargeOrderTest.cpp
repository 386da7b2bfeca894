// Transforms of orders above 22 against FFTW: seconds and gigabytes each.
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalFftReal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace signal_test;

// For orders 23 and 24 (8 388 608 and 16 777 216 points), the public complex forward entry is
// checked against FFTW's sign -1 transform. The seed 50 + order gives each order its own input,
// and FftTolerance(order) lets the allowed error grow with the order.
TEST(FftLargeOrder, ComplexMatchesFftw) {
    for (int order : {23, 24}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const auto x = RandomComplex(std::size_t{1} << order, 50 + order);
        FftSpec* record = nullptr;
        // kFftNoDivByAny asks for no scaling in either direction, so the output can be compared
        // directly with FFTW's unnormalised result.
        ASSERT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&record, order, kFftNoDivByAny, 0), StatusOk);
        std::vector<TPNRealComplex> y(x.size());
        ASSERT_EQ(builtin::ippsFFTFwd_CToC_64fc(x.data(), y.data(), record, nullptr), StatusOk);
        EXPECT_LE(RelativeRmsError(y, FftwComplex(x, -1)), FftTolerance(order));
        EXPECT_EQ(builtin::ippsFFTFree_C_64fc(record), StatusOk);
    }
}

// Every kernel set the processor runs, not only the one the entries pick,
// forward and inverse, out of place and in place, on a three-level plan.
TEST(FftLargeOrder, EveryKernelSetMatchesFftw) {
    constexpr int kOrder = 23;
    // The portable set is always run. The AVX and AVX-512 getters may return null, and a null set
    // is skipped, so only sets that exist on this processor are tested.
    std::vector<const FftKernelSet*> sets = {&FftPortableKernels()};
    for (const FftKernelSet* set : {FftAvxKernels(), FftAvx512Kernels()})
        if (set) sets.push_back(set);
    const auto x = RandomComplex(std::size_t{1} << kOrder, 70);
    FftSpec* record = nullptr;
    ASSERT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&record, kOrder, kFftNoDivByAny, 0), StatusOk);
    // One work buffer, sized from the plan's workBytes in whole doubles, is reused by every
    // kernel, direction and placement.
    std::vector<double> work(static_cast<std::size_t>(record->workBytes) / sizeof(double));
    for (bool inverse : {false, true}) {
        // The inverse is checked against FFTW's sign +1 transform. Like the forward one, it is
        // unnormalised because of kFftNoDivByAny.
        const auto expected = FftwComplex(x, inverse ? +1 : -1);
        for (const FftKernelSet* set : sets) {
            const auto run = inverse ? set->inverse : set->forward;
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(std::string(set->name) + (inverse ? " inverse" : " forward") +
                             (inPlace ? " in place" : " out of place"));
                // In place, y starts as a copy of x and also serves as the source. Out of place, y
                // is a fresh buffer and x is the source.
                std::vector<TPNRealComplex> y = inPlace ? x : std::vector<TPNRealComplex>(x.size());
                const auto* src = reinterpret_cast<const double*>(inPlace ? y.data() : x.data());
                // The kernel is called directly with the plan and interleaved doubles, bypassing
                // the choice the public entries would make.
                run(src, reinterpret_cast<double*>(y.data()), *record, kOrder, false, work.data());
                EXPECT_LE(RelativeRmsError(y, expected), FftTolerance(kOrder));
            }
        }
    }
    EXPECT_EQ(builtin::ippsFFTFree_C_64fc(record), StatusOk);
}

TEST(FftLargeOrder, RealMatchesFftw) {
    // The real transform is also run at order 25 (33 554 432 points).
    for (int order : {23, 24, 25}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const std::size_t n = std::size_t{1} << order;
        const auto x = RandomReals(n, 60 + order);
        FftSpec* record = nullptr;
        ASSERT_EQ(builtin::ippsFFTInitAlloc_R_64f(&record, order, kFftNoDivByAny, 0), StatusOk);
        // The CCS output holds n/2 + 1 complex values, that is n + 2 doubles; for order 23 this is
        // 8 388 610 doubles. All of them are compared with FftwRealForward one by one.
        std::vector<double> ccs(n + 2);
        ASSERT_EQ(builtin::ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), record, nullptr), StatusOk);
        EXPECT_LE(RelativeRmsError(ccs.data(), FftwRealForward(x).data(), n + 2), FftTolerance(order));
        EXPECT_EQ(builtin::ippsFFTFree_R_64f(record), StatusOk);
    }
}

} // namespace
