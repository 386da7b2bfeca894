// Transforms of orders above 22 against FFTW: seconds and gigabytes each.
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftReal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace signal_test;

TEST(FftLargeOrder, ComplexMatchesFftw) {
    for (int order : {23, 24}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const auto x = RandomComplex(std::size_t{1} << order, 50 + order);
        FftSpec* record = nullptr;
        ASSERT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&record, order, kFftNoDivByAny, 0), StatusOk);
        std::vector<TPNRealComplex> y(x.size());
        ASSERT_EQ(builtin::ippsFFTFwd_CToC_64fc(x.data(), y.data(), record, nullptr), StatusOk);
        EXPECT_LE(RelativeRmsError(y, FftwComplex(x, -1)), FftTolerance(order));
        EXPECT_EQ(builtin::ippsFFTFree_C_64fc(record), StatusOk);
    }
}

TEST(FftLargeOrder, RealMatchesFftw) {
    for (int order : {23, 24, 25}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const std::size_t n = std::size_t{1} << order;
        const auto x = RandomReals(n, 60 + order);
        FftSpec* record = nullptr;
        ASSERT_EQ(builtin::ippsFFTInitAlloc_R_64f(&record, order, kFftNoDivByAny, 0), StatusOk);
        std::vector<double> ccs(n + 2);
        ASSERT_EQ(builtin::ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), record, nullptr), StatusOk);
        EXPECT_LE(RelativeRmsError(ccs.data(), FftwRealForward(x).data(), n + 2), FftTolerance(order));
        EXPECT_EQ(builtin::ippsFFTFree_R_64f(record), StatusOk);
    }
}

} // namespace
