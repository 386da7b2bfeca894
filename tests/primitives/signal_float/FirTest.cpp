/*
 * Tests the double-precision FIR filter, whose state is built from taps and an optional delay line
 * and fed through ippsFIR_64f in one or many calls. FilterInCalls drives a fresh state over a
 * cycled list of call sizes, in place or not. Reference computes the same convolution in long
 * double, with the delay line supplying samples before the input. Outputs are compared with that
 * reference through WorstError, and bit for bit between splittings and between in-place and
 * out-of-place runs. The last tests cover other delay-line element types and the order of status
 * checks.
 */
#include "SignalFloatTestSupport.h"

#include "primitives/signal/SignalFir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace signal_test;

// Frees through the FIR release call and drops its status; a null state from a failed init is
// skipped.
struct FirDeleter {
    void operator()(FirState* state) const {
        if (state) (void)builtin::ippsFIRFree_64f(state);
    }
};
using FirPtr = std::unique_ptr<FirState, FirDeleter>;

// Uses EXPECT, not ASSERT, because the helper returns a value. A failed init leaves a null state
// that later filter calls reject.
FirPtr MakeFir(const std::vector<double>& taps, const double* delayLine = nullptr) {
    FirState* state = nullptr;
    EXPECT_EQ(builtin::ippsFIRInitAlloc_64f(&state, taps.data(), static_cast<std::int32_t>(taps.size()), delayLine),
              StatusOk);
    return FirPtr(state);
}

// Filters `input` through a fresh state in calls of the given sizes (cycled).
std::vector<double> FilterInCalls(const std::vector<double>& taps, const std::vector<double>& input,
                                  const std::vector<std::size_t>& sizes, bool inPlace = false,
                                  const double* delayLine = nullptr) {
    const FirPtr state = MakeFir(taps, delayLine);
    // In place, out starts as the input, and each call reads and writes the same slice of it.
    std::vector<double> out = inPlace ? input : std::vector<double>(input.size());
    std::size_t done = 0;
    for (std::size_t call = 0; done < input.size(); ++call) {
        // Sizes repeat once the list is used up, and the last call is cut to what remains.
        // Example: {5000, 1} over 6000 samples runs 5000, 1, then 999.
        const std::size_t n = std::min(sizes[call % sizes.size()], input.size() - done);
        const double* src = inPlace ? out.data() + done : input.data() + done;
        EXPECT_EQ(builtin::ippsFIR_64f(src, out.data() + done, static_cast<std::int32_t>(n), state.get()), StatusOk);
        done += n;
    }
    return out;
}

// y[n] = sum over k of h[k] x[n - k] in long double, the samples before the
// input coming from the delay line (newest first).
std::vector<long double> Reference(const std::vector<double>& taps, const std::vector<double>& input,
                                   const std::vector<double>& delayLine) {
    std::vector<long double> out(input.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
        long double sum = 0.0L;
        for (std::size_t k = 0; k < taps.size(); ++k) {
            // A negative index reaches back before the input: at = -1 reads delayLine[0], the
            // newest past sample. Past the delay line's end a sample counts as zero.
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(k);
            double x = 0.0;
            if (at >= 0)
                x = input[static_cast<std::size_t>(at)];
            else if (static_cast<std::size_t>(-at - 1) < delayLine.size())
                x = delayLine[static_cast<std::size_t>(-at - 1)];
            sum += static_cast<long double>(taps[k]) * x;
        }
        out[n] = sum;
    }
    return out;
}

// Returns the largest absolute error divided by scale. Callers pass the tap count, which bounds
// every output's magnitude when taps and input lie in [-1, 1).
double WorstError(const std::vector<double>& got, const std::vector<long double>& expected, double scale) {
    long double worst = 0.0L;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - expected[i]));
    return static_cast<double>(worst / scale);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(Fir, SmallValues) {
    EXPECT_EQ(FilterInCalls({1, 2, 3}, {1, 0, 0, 0}, {4}), (std::vector<double>{1, 2, 3, 0}));
    EXPECT_EQ(FilterInCalls({1, 2, 3}, {1, 0, 0, 0}, {1}), (std::vector<double>{1, 2, 3, 0}));
    const double five[] = {5};
    // A one-tap filter never reads the delay line, so the output is 2 x {1, 3}.
    EXPECT_EQ(FilterInCalls({2}, {1, 3}, {2}, false, five), (std::vector<double>{2, 6}));
    // Delay line newest first: 5 is the sample just before the input; 7, the
    // oldest, never enters an output of a two-tap filter.
    const double delay[] = {5, 7};
    // y0 = 1 + 5 = 6, y1 = 0 + 1 = 1, y2 = 0 + 0 = 0.
    EXPECT_EQ(FilterInCalls({1, 1}, {1, 0, 0}, {3}, false, delay), (std::vector<double>{6, 1, 0}));
}

// The output must not depend on how the input is split into calls, whichever
// path (direct, buffered, from the source, FFT with one or several
// transforms) each call takes, and the history carries across path changes.
TEST(Fir, OutputIndependentOfHowTheInputIsSplit) {
    // Splits include single samples, sizes around 512 and uneven mixes. They run over tap counts
    // on both sides of 32.
    const std::vector<std::vector<std::size_t>> splits = {{6000},     {1},   {3, 7, 2}, {100},
                                                          {511, 512}, {600}, {5000, 1}, {97, 1300, 700, 13, 2500}};
    for (std::size_t taps : {1u, 3u, 4u, 5u, 31u, 32u, 40u, 63u, 64u, 130u, 300u}) {
        const auto h = RandomReals(taps, 10000 + taps);
        const auto delay = RandomReals(taps, 11000 + taps);
        const auto input = RandomReals(6000, 12000 + taps);
        const auto reference = Reference(h, input, delay);
        // The single-call result that small-tap splits must match bit for bit.
        const auto whole = FilterInCalls(h, input, splits[0], false, delay.data());
        for (const auto& sizes : splits) {
            SCOPED_TRACE(std::to_string(taps) + " taps, first call " + std::to_string(sizes[0]));
            const auto out = FilterInCalls(h, input, sizes, false, delay.data());
            // The bound is 16 epsilon relative to the tap count, the largest possible output
            // magnitude.
            EXPECT_LE(WorstError(out, reference, static_cast<double>(taps)), 16 * kEpsilon);
            // Without a plan every call is direct, and each output the same sum.
            if (taps < 32) {
                EXPECT_TRUE(SameBits(out, whole));
            }
        }
    }
}

// Filtering in place gives what filtering into another array gives, on every
// path: short and long direct calls, one transform, several transforms.
TEST(Fir, InPlaceEqualsOutOfPlace) {
    for (std::size_t taps : {3u, 17u, 40u, 100u}) {
        const auto h = RandomReals(taps, 13000 + taps);
        const auto input = RandomReals(5000, 14000 + taps);
        for (std::size_t size : {1u, 5u, 22u, 200u, 511u, 512u, 700u, 5000u}) {
            SCOPED_TRACE(std::to_string(taps) + " taps, calls of " + std::to_string(size));
            // Each call size is compared between an in-place run and a separate output array on a
            // fresh state.
            EXPECT_TRUE(SameBits(FilterInCalls(h, input, {size}, true), FilterInCalls(h, input, {size}, false)));
        }
    }
}

TEST(Fir, DelayLinesOfOtherElementTypes) {
    const std::vector<double> taps = {1, 10, 100};
    const std::int16_t d16[] = {1, 2, 3};
    const std::int32_t d32[] = {1, 2, 3};
    const float d32f[] = {1, 2, 3};
    const void* lines[] = {d16, d32, d32f};
    const std::uint32_t tags[] = {kFirTagDelay16s, kFirTagDelay32s, kFirTagDelay32f};
    for (int i = 0; i < 3; ++i) {
        FirState* state = nullptr;
        // FirStateBuild takes the delay line as untyped memory plus a tag naming its element type.
        // Each array holds 1, 2, 3, newest first.
        ASSERT_EQ(FirStateBuild(&state, taps.data(), 3, lines[i], tags[i]), StatusOk);
        // Ownership is taken only after the ASSERT, so a failed build leaves nothing to free.
        const FirPtr owner(state);
        const double zeros[2] = {0, 0};
        double out[2];
        ASSERT_EQ(builtin::ippsFIR_64f(zeros, out, 2, state), StatusOk);
        // With zero input only history contributes: y0 = 10 x 1 + 100 x 2 = 210 and y1 = 100 x 1.
        // Three taps never reach the third history value.
        EXPECT_EQ(out[0], 10.0 * 1 + 100.0 * 2) << "tag " << i;
        EXPECT_EQ(out[1], 100.0 * 1) << "tag " << i;
    }
}

TEST(Fir, StatusesInTheirOrder) {
    const double taps[] = {1, 2};
    double v[4] = {};
    FirState* state = nullptr;
    EXPECT_EQ(builtin::ippsFIRInitAlloc_64f(&state, taps, 0, nullptr), StatusBadFirLength);
    // With null taps the null pointer is reported before the zero length.
    EXPECT_EQ(builtin::ippsFIRInitAlloc_64f(&state, nullptr, 0, nullptr), StatusNullPointer);
    EXPECT_EQ(builtin::ippsFIRInitAlloc_64f(nullptr, taps, 2, nullptr), StatusNullPointer);
    // No failing init wrote a state into place.
    EXPECT_EQ(state, nullptr);
    const FirPtr fir = MakeFir({1, 2});
    EXPECT_EQ(builtin::ippsFIR_64f(v, v, 4, nullptr), StatusNullPointer);
    // Null pointers are reported before the zero count.
    EXPECT_EQ(builtin::ippsFIR_64f(nullptr, v, 0, fir.get()), StatusNullPointer);
    EXPECT_EQ(builtin::ippsFIR_64f(v, nullptr, 0, fir.get()), StatusNullPointer);
    EXPECT_EQ(builtin::ippsFIR_64f(v, v, 0, fir.get()), StatusBadSize);
    EXPECT_EQ(builtin::ippsFIRFree_64f(nullptr), StatusNullPointer);
    const std::uint32_t tag = fir->tag;
    // Any other tag makes both filter and free refuse the state; restoring it lets the deleter
    // release the state.
    fir->tag = 0x12345678;
    EXPECT_EQ(builtin::ippsFIR_64f(v, v, 4, fir.get()), StatusContextMismatch);
    EXPECT_EQ(builtin::ippsFIRFree_64f(fir.get()), StatusContextMismatch);
    fir->tag = tag;
}

} // namespace
