/*
 * Checks the double-precision complex FFT records against an FFTW reference for orders 0 to 22,
 * and checks their scaling flags, in-place and out-of-place equality, work-buffer size and
 * placement, and status codes. A record is built with `MakeComplex` and owned by `RecordPtr`,
 * whose deleter releases it through the complex or real free call according to `kind`. `Forward`
 * and `Inverse` run one transform into a fresh vector with no caller work buffer. Several tests
 * compare with `SameBits` instead of a tolerance, to pin down that the paths are exactly
 * equivalent. The kernel-set test drives the portable and the vector kernel tables directly on one
 * record.
 */
#include "SignalFloatTestSupport.h"

#include "platform/memory/PlatformMemory.h"
#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalFftReal.h"
#include "tests/support/PrimitiveReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using namespace signal_test;

struct RecordDeleter {
    void operator()(FftSpec* record) const {
        // A null pointer is skipped, so an empty `RecordPtr` left by a failed initialisation
        // destroys harmlessly.
        if (!record) return;
        if (record->kind == kFftKindComplex)
            (void)builtin::ippsFFTFree_C_64fc(record);
        else
            (void)builtin::ippsFFTFree_R_64f(record);
    }
};
using RecordPtr = std::unique_ptr<FftSpec, RecordDeleter>;

RecordPtr MakeComplex(int order, int flag) {
    FftSpec* record = nullptr;
    // The test uses EXPECT rather than ASSERT so the function can still return. A failed
    // initialisation leaves `record` null, because the status test shows refused calls do not
    // write the place, and the result is then an empty pointer.
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&record, order, flag, 0), StatusOk) << "order " << order;
    return RecordPtr(record);
}

std::vector<TPNRealComplex> Forward(const std::vector<TPNRealComplex>& x, const FftSpec* record) {
    std::vector<TPNRealComplex> y(x.size());
    // The null last argument passes no work area, so the transform must manage its own.
    EXPECT_EQ(builtin::ippsFFTFwd_CToC_64fc(x.data(), y.data(), record, nullptr), StatusOk);
    return y;
}

std::vector<TPNRealComplex> Inverse(const std::vector<TPNRealComplex>& x, const FftSpec* record) {
    std::vector<TPNRealComplex> y(x.size());
    EXPECT_EQ(builtin::ippsFFTInv_CToC_64fc(x.data(), y.data(), record, nullptr), StatusOk);
    return y;
}

bool SameBits(const std::vector<TPNRealComplex>& a, const std::vector<TPNRealComplex>& b) {
    // `memcmp` treats +0 and -0 as different and compares NaN bit patterns, unlike ==.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TPNRealComplex)) == 0;
}

// Every order through 22 covers the straight-line orders, the radix-4
// kernel, the blocked path (10, 11), one-level four-step plans (12 to 20,
// with blocked rows at 19 and 20) and two-level plans (21, 22).
TEST(FftComplex, MatchesFftwForEveryOrderThrough22) {
    for (int order = 0; order <= 22; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        // The sizes run from 1 point at order 0 to about four million at order 22.
        const auto x = RandomComplex(std::size_t{1} << order, 100 + order);
        const RecordPtr record = MakeComplex(order, kFftNoDivByAny);
        // The copy detects any write to the out-of-place source.
        const auto copy = x;
        // The second argument to `FftwComplex` selects the direction: -1 for the forward transform
        // and +1 for the inverse.
        EXPECT_LE(RelativeRmsError(Forward(x, record.get()), FftwComplex(x, -1)), FftTolerance(order));
        EXPECT_LE(RelativeRmsError(Inverse(x, record.get()), FftwComplex(x, +1)), FftTolerance(order));
        EXPECT_TRUE(SameBits(x, copy)) << "out-of-place source changed";
    }
}

TEST(FftComplex, InPlaceEqualsOutOfPlaceBitForBit) {
    for (int order : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 19, 20}) {
        for (int flag : {kFftDivBySqrtN, kFftNoDivByAny}) {
            SCOPED_TRACE("order " + std::to_string(order) + " flag " + std::to_string(flag));
            const auto x = RandomComplex(std::size_t{1} << order, 200 + order);
            const RecordPtr record = MakeComplex(order, flag);
            auto inPlace = x;
            ASSERT_EQ(builtin::ippsFFTFwd_CToC_64fc(inPlace.data(), inPlace.data(), record.get(), nullptr), StatusOk);
            EXPECT_TRUE(SameBits(inPlace, Forward(x, record.get())));
            // The source is reset because the forward call overwrote it.
            inPlace = x;
            ASSERT_EQ(builtin::ippsFFTInv_CToC_64fc(inPlace.data(), inPlace.data(), record.get(), nullptr), StatusOk);
            EXPECT_TRUE(SameBits(inPlace, Inverse(x, record.get())));
        }
    }
}

// Forward then inverse returns the input: divided by N once (flags 1, 2),
// by sqrt(N) twice (flag 4), or N times the input (flag 8).
TEST(FftComplex, RoundTripForEveryFlag) {
    for (int order : {0, 3, 5, 10, 12, 14}) {
        for (int flag : {kFftDivForwardByN, kFftDivInverseByN, kFftDivBySqrtN, kFftNoDivByAny}) {
            SCOPED_TRACE("order " + std::to_string(order) + " flag " + std::to_string(flag));
            const auto x = RandomComplex(std::size_t{1} << order, 300 + order);
            const RecordPtr record = MakeComplex(order, flag);
            auto y = Inverse(Forward(x, record.get()), record.get());
            // With no scaling, forward then inverse yields N times the input, so the test divides
            // by N before comparing.
            if (flag == kFftNoDivByAny)
                for (auto& v : y) v = {v.re / static_cast<double>(x.size()), v.im / static_cast<double>(x.size())};
            // The tolerance is doubled because two transforms each add rounding error.
            EXPECT_LE(RelativeRmsError(y, x), 2 * FftTolerance(order));
        }
    }
}

// Multiplying by a power of two commutes exactly with every rounding, so a
// factor applied exactly once gives the unscaled result times 1/N bit for bit,
// on every path.
TEST(FftComplex, ScaleFactorIsAppliedExactlyOnce) {
    for (int order : {2, 6, 9, 10, 11, 12, 13, 19, 21}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const auto x = RandomComplex(std::size_t{1} << order, 400 + order);
        // The temporary record from `MakeComplex` lives until the end of the full expression, so
        // it outlasts the `Forward` call that uses it.
        auto expected = Forward(x, MakeComplex(order, kFftNoDivByAny).get());
        // N is a power of two, so 1/N is exact and scaling by it never rounds.
        const double factor = 1.0 / static_cast<double>(x.size());
        for (auto& v : expected) v = {v.re * factor, v.im * factor};
        EXPECT_TRUE(SameBits(Forward(x, MakeComplex(order, kFftDivForwardByN).get()), expected));
        auto inverseExpected = Inverse(x, MakeComplex(order, kFftNoDivByAny).get());
        for (auto& v : inverseExpected) v = {v.re * factor, v.im * factor};
        EXPECT_TRUE(SameBits(Inverse(x, MakeComplex(order, kFftDivInverseByN).get()), inverseExpected));
    }
}

TEST(FftComplex, ImpulseAndOrderThreeValues) {
    for (int order : {0, 4, 11}) {
        const std::size_t n = std::size_t{1} << order;
        std::vector<TPNRealComplex> impulse(n, {0.0, 0.0});
        impulse[0] = {1.0, 0.0};
        // An impulse transforms to all ones. Under DivInverseByN the forward transform is
        // unscaled, so every bin is exactly 1, and under DivForwardByN every bin is exactly 1/N.
        for (const auto& v : Forward(impulse, MakeComplex(order, kFftDivInverseByN).get())) {
            EXPECT_EQ(v.re, 1.0);
            EXPECT_EQ(v.im, 0.0);
        }
        for (const auto& v : Forward(impulse, MakeComplex(order, kFftDivForwardByN).get()))
            EXPECT_EQ(v.re, 1.0 / static_cast<double>(n));
    }
    std::vector<TPNRealComplex> x(8, {0.0, 0.0});
    x[1] = {1.0, 0.0};
    // A unit sample at index 1 gives bin k = exp(-2πik/8).
    const auto y = Forward(x, MakeComplex(3, kFftNoDivByAny).get());
    // Bin 1 is (cos π/4, -sin π/4), rounded to double.
    EXPECT_EQ(y[1].re, 0.7071067811865476);
    EXPECT_EQ(y[1].im, -0.7071067811865476);
    // Quarter and half turns must come out exactly as -i and -1, with zero rather than tiny
    // residues in the other parts.
    EXPECT_EQ(y[2].re, 0.0);
    EXPECT_EQ(y[2].im, -1.0);
    EXPECT_EQ(y[4].re, -1.0);
    EXPECT_EQ(y[4].im, 0.0);
}

TEST(FftComplex, BitReverseTableLayout) {
    const RecordPtr record = MakeComplex(5, kFftNoDivByAny);
    // The test pins the order-5 record's bit-reverse table to fixed values, so any change in its
    // layout fails here.
    const std::int32_t expected[] = {4, 16, 12, 24, 0, 28, 20, 8, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(record->bitReverse[i], expected[i]) << "entry " << i;
}

TEST(FftComplex, WorkBufferSizes) {
    // Up to order 11 no work area is needed. Orders 19 and 20 need no more than 18.
    const std::pair<int, std::int32_t> cases[] = {{0, 0},      {3, 0},      {9, 0},     {10, 0},
                                                  {11, 0},     {12, 1040},  {13, 2064}, {16, 8208},
                                                  {18, 32784}, {19, 32784}, {20, 32784}};
    for (const auto& [order, bytes] : cases) {
        std::int32_t size = -1;
        EXPECT_EQ(FftWorkSizeComplex(MakeComplex(order, kFftNoDivByAny).get(), &size), StatusOk);
        EXPECT_EQ(size, bytes) << "order " << order;
    }
}

// A caller's buffer is used from its first 16-byte boundary and not beyond
// the work bytes from there; the result equals that of an allocated area.
TEST(FftComplex, MisalignedWorkBufferIsUsedFromNextBoundary) {
    const RecordPtr record = MakeComplex(12, kFftNoDivByAny);
    std::int32_t size = 0;
    ASSERT_EQ(FftWorkSizeComplex(record.get(), &size), StatusOk);
    // The buffer gets 64 spare bytes, and the 0xA5 fill acts as a guard pattern for the two checks
    // at the end.
    std::vector<std::uint8_t> storage(static_cast<std::size_t>(size) + 64, 0xA5);
    std::uint8_t* buffer = storage.data();
    while (reinterpret_cast<std::uintptr_t>(buffer) % 16 != 4) ++buffer;
    std::uint8_t* aligned = buffer + 12;
    const auto x = RandomComplex(4096, 7);
    std::vector<TPNRealComplex> y(x.size());
    ASSERT_EQ(builtin::ippsFFTFwd_CToC_64fc(x.data(), y.data(), record.get(), buffer), StatusOk);
    EXPECT_TRUE(SameBits(y, Forward(x, record.get())));
    // Nothing before the first 16-byte boundary may be written.
    for (std::uint8_t* p = storage.data(); p < aligned; ++p) EXPECT_EQ(*p, 0xA5);
    // Nothing beyond `workBytes` past that boundary may be written either.
    for (std::uint8_t* p = aligned + record->workBytes; p < storage.data() + storage.size(); ++p) EXPECT_EQ(*p, 0xA5);
}

// The transforms of `vector` and of the portable set, in place and out of
// place, have the same bits for every path (kernel, blocked, four-step).
void ExpectSameBitsAsPortable(const FftKernelSet& portable, const FftKernelSet& vector) {
    for (int order : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 19, 20, 21}) {
        const RecordPtr record = MakeComplex(order, kFftDivBySqrtN);
        // The area is counted in doubles, and the extra element covers a byte count that is not a
        // multiple of 8.
        std::vector<double> work(static_cast<std::size_t>(record->workBytes) / 8 + 1);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(std::string(vector.name) + " order " + std::to_string(order) +
                         (inverse ? " inverse" : " forward"));
            const auto x = RandomComplex(std::size_t{1} << order, 500 + order);
            const auto* src = reinterpret_cast<const double*>(x.data());
            auto a = x, b = x;
            std::vector<TPNRealComplex> c(x.size()), d(x.size());
            const FftKernelSet* sets[] = {&portable, &vector};
            std::vector<TPNRealComplex>* inPlace[] = {&a, &b};
            std::vector<TPNRealComplex>* outOfPlace[] = {&c, &d};
            for (int i = 0; i < 2; ++i) {
                const auto run = inverse ? sets[i]->inverse : sets[i]->forward;
                auto* ip = reinterpret_cast<double*>(inPlace[i]->data());
                // The same record and work area serve both kernel sets, so only the kernels
                // differ.
                run(ip, ip, *record, order, true, work.data());
                run(src, reinterpret_cast<double*>(outOfPlace[i]->data()), *record, order, true, work.data());
            }
            // `a` and `b` compare the two sets in place, `c` and `d` compare them out of place,
            // and `a` against `c` compares in place with out of place.
            EXPECT_TRUE(SameBits(a, b));
            EXPECT_TRUE(SameBits(c, d));
            EXPECT_TRUE(SameBits(a, c));

            // A destination 16 bytes past a cache-line boundary, out of
            // place and in place.
            const std::size_t doubles = 2 * x.size();
            std::vector<double> storage(doubles + 16);
            // The address is rounded up to a 64-byte line, and 2 doubles are added for a 16-byte
            // offset. The 16 spare doubles (128 bytes) cover at most 56 bytes of rounding plus
            // that offset.
            const auto line = (reinterpret_cast<std::uintptr_t>(storage.data()) + 63) & ~std::uintptr_t{63};
            double* off = reinterpret_cast<double*>(line) + 2;
            const auto run = inverse ? vector.inverse : vector.forward;
            run(src, off, *record, order, true, work.data());
            EXPECT_EQ(std::memcmp(off, c.data(), doubles * sizeof(double)), 0) << "off the line, out of place";
            // The source is copied into the offset buffer so the same location is also tested in
            // place.
            std::memcpy(off, src, doubles * sizeof(double));
            run(off, off, *record, order, true, work.data());
            EXPECT_EQ(std::memcmp(off, c.data(), doubles * sizeof(double)), 0) << "off the line, in place";
        }
    }
}

// Each vector kernel set and the portable one perform the same operations,
// in place and out of place (where the vector kernels gather their first
// passes straight from the source).
TEST(FftComplex, KernelSetsAgreeBitForBit) {
    std::vector<const FftKernelSet*> vectorSets;
    // A null set means the processor lacks those instructions, and it is left out.
    for (const FftKernelSet* set : {FftAvxKernels(), FftAvx512Kernels()})
        if (set) vectorSets.push_back(set);
    if (vectorSets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
    for (const FftKernelSet* vector : vectorSets) ExpectSameBitsAsPortable(FftPortableKernels(), *vector);
}

TEST(FftComplex, StatusesInTheirOrder) {
    // The address is a nonnull marker that is never dereferenced. Every refused call below must
    // leave it in `place`.
    FftSpec* untouched = reinterpret_cast<FftSpec*>(0x1234);
    FftSpec* place = untouched;
    // Order 31 is also invalid here, so the null place is checked before the order.
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(nullptr, 31, 8, 0), StatusNullPointer);
    // Flag 8 is valid, so the order check alone fails this call.
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&place, 31, 8, 0), StatusBadFftOrder);
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&place, -1, 8, 0), StatusBadFftOrder);
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&place, 5, 3, 0), StatusBadFftFlag);
    // Flag 0 is rejected even with a valid order.
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&place, 12, 0, 0), StatusBadFftFlag);
    EXPECT_EQ(place, untouched);

    const RecordPtr complexRecord = MakeComplex(4, kFftNoDivByAny);
    FftSpec* real = nullptr;
    ASSERT_EQ(builtin::ippsFFTInitAlloc_R_64f(&real, 4, kFftNoDivByAny, 0), StatusOk);
    const RecordPtr realRecord(real);
    std::vector<TPNRealComplex> v(16);
    std::int32_t size = 0;
    // Each status is captured when the array is built, so the calls run in the listed order
    // against live records.
    const reference::StatusCase cases[] = {
        {"forward, null record", builtin::ippsFFTFwd_CToC_64fc(v.data(), v.data(), nullptr, nullptr),
         StatusNullPointer},
        {"forward, real record, null source", builtin::ippsFFTFwd_CToC_64fc(nullptr, v.data(), real, nullptr),
         StatusContextMismatch},
        {"inverse, null source", builtin::ippsFFTInv_CToC_64fc(nullptr, v.data(), complexRecord.get(), nullptr),
         StatusNullPointer},
        {"inverse, null destination", builtin::ippsFFTInv_CToC_64fc(v.data(), nullptr, complexRecord.get(), nullptr),
         StatusNullPointer},
        {"free null", builtin::ippsFFTFree_C_64fc(nullptr), StatusNullPointer},
        {"free real record", builtin::ippsFFTFree_C_64fc(real), StatusContextMismatch},
        {"work size, null record", FftWorkSizeComplex(nullptr, &size), StatusNullPointer},
        {"work size, null place", FftWorkSizeComplex(complexRecord.get(), nullptr), StatusNullPointer},
        {"work size, real record", FftWorkSizeComplex(real, &size), StatusContextMismatch},
    };
    reference::ExpectStatuses(cases);
    EXPECT_EQ(real->kind, kFftKindReal) << "a refused release must leave the record alone";
}

// A plan for which the machine lacks the memory fails with -9 before it
// takes anything, instead of being killed while the tables are filled.
TEST(FftComplex, OrderBeyondTheMemoryFailsCleanly) {
    // Order 30 can only be expected to fail when fewer than 2^35 bytes (32 GiB) are free, so
    // larger machines skip the test.
    if (PlatformAvailableMemoryBytes() >= (std::uint64_t{1} << 35)) GTEST_SKIP() << "machine has 32 GiB free";
    FftSpec* untouched = reinterpret_cast<FftSpec*>(0x1234);
    FftSpec* place = untouched;
    EXPECT_EQ(builtin::ippsFFTInitAlloc_C_64fc(&place, 30, kFftNoDivByAny, 0), StatusNoMemory);
    EXPECT_EQ(builtin::ippsFFTInitAlloc_R_64f(&place, 30, kFftNoDivByAny, 0), StatusNoMemory);
    // Neither refused allocation may write the place.
    EXPECT_EQ(place, untouched);
}

} // namespace

namespace {

// A record is only read by the transforms: threads sharing one, each with its
// own work area (allocated per call here), all get the single-thread result.
// Order 17 also takes the area each thread keeps for its column groups,
// which goes back when the thread ends (asan reports it otherwise).
TEST(FftComplex, ThreadsShareOneRecord) {
    for (int order : {13, 17}) {
        SCOPED_TRACE("order " + std::to_string(order));
        const RecordPtr record = MakeComplex(order, kFftDivBySqrtN);
        // A nonzero `workBytes` guarantees that every concurrent call really needs its own work
        // area.
        ASSERT_GT(record->workBytes, 0);
        const auto x = RandomComplex(std::size_t{1} << order, 600);
        const auto expected = Forward(x, record.get());
        // Each thread counts into its own slot only, so the counters are never shared between
        // threads.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Everything is captured by reference except `t`, which is copied so each thread keeps
            // its own index.
            threads.emplace_back([&, t] {
                std::vector<TPNRealComplex> y(x.size());
                for (int run = 0; run < 10; ++run) {
                    if (builtin::ippsFFTFwd_CToC_64fc(x.data(), y.data(), record.get(), nullptr) != StatusOk ||
                        std::memcmp(y.data(), expected.data(), y.size() * sizeof(TPNRealComplex)) != 0)
                        ++mismatches[t];
                }
            });
        }
        // The threads are joined before the counters are read, which orders their writes before
        // the checks.
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

} // namespace
