// Helpers of the primitives built on the FFTs (convolution, correlation,
// FIR): transform sizes, a record released on every path, and the records
// and scratch memory each thread keeps between calls.
// Threads: ScopedFftSpec is a plain per-call object;
// PreparedTransform works on the calling thread's own cache, no locks.
#pragma once

#include "primitives/signal/SignalFft.h"
#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalFftReal.h"
#include "primitives/signal/SignalMemory.h"

#include <cstddef>
#include <cstdint>

// The smallest order e >= minimumOrder with 2^e >= value.
inline int OrderAtLeast(std::int64_t value, int minimumOrder) {
    int order = minimumOrder;
    while ((std::int64_t{1} << order) < value) ++order;
    return order;
}

// An FFT record owned by the current call, released with the free entry of
// its kind when the holder goes out of scope.
class ScopedFftSpec {
public:
    ScopedFftSpec() = default;
    ScopedFftSpec(const ScopedFftSpec&) = delete;
    ScopedFftSpec& operator=(const ScopedFftSpec&) = delete;
    ~ScopedFftSpec() {
        if (fSpec) FftSpecRelease(fSpec);
    }
    FftSpec** place() { return &fSpec; }
    FftSpec* get() const { return fSpec; }
    // Hands the record over to the caller.
    FftSpec* release() {
        FftSpec* record = fSpec;
        fSpec = nullptr;
        return record;
    }

private:
    FftSpec* fSpec = nullptr;
};

// Largest order whose record and scratch a thread keeps after the call: at
// most about 0.7 MB (real) and 1.1 MB (complex) per thread (the record's
// tables plus scratch of up to three transform lengths); larger ones are
// released at once.
inline constexpr int kKeptTransformOrder = 14;

// The record of one call's transforms (kind and order given, the inverse
// divided by N) and scratch of `doubles` doubles followed by the record's
// work buffer.
//
// Making records and their tables is a good part of a convolution's time, so
// each thread keeps the record and scratch of the last call per kind (up to
// kKeptTransformOrder) and hands them to its next call of the same kind and
// order. A record is only read by the transforms and every call writes the
// scratch before reading it, so the results are those of a fresh record.
// Kept memory is released when the thread ends.
class PreparedTransform {
public:
    PreparedTransform() = default;
    PreparedTransform(const PreparedTransform&) = delete;
    PreparedTransform& operator=(const PreparedTransform&) = delete;
    // Gives the record and scratch back to the thread's cache, or releases
    // them when too large.
    ~PreparedTransform();
    // Returns the status of a failing InitAlloc or work-size query
    // unchanged, StatusNoMemory when the scratch cannot be had.
    PrimitiveStatus Prepare(std::int32_t kind, int order, std::size_t doubles);
    const FftSpec* plan() const { return fPlan; }
    double* data() const { return fScratch; }
    // The record's work buffer behind the doubles, or null when it needs none.
    std::uint8_t* work() const { return fWork; }

private:
    std::int32_t fKind = 0;
    FftSpec* fPlan = nullptr;
    double* fScratch = nullptr;
    std::size_t fScratchBytes = 0;
    std::uint8_t* fWork = nullptr;
};
