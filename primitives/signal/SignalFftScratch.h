// Per-call helpers of the primitives built on the FFTs (convolution,
// correlation, FIR): transform sizes, a record released on every path, and
// scratch memory.
// Threads: plain per-call objects.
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

// Scratch memory of `doubles` doubles followed by `extraBytes` bytes (a
// transform's work buffer), 32-byte aligned, released with the holder.
class ScratchBlock {
public:
    ScratchBlock() = default;
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
    ~ScratchBlock() { SignalFree(fData); }
    // False when the memory cannot be had.
    bool Allocate(std::size_t doubles, std::size_t extraBytes) {
        fData = static_cast<double*>(SignalAlloc(doubles * sizeof(double) + extraBytes));
        fExtra = extraBytes > 0 && fData ? reinterpret_cast<std::uint8_t*>(fData + doubles) : nullptr;
        return fData != nullptr;
    }
    double* data() const { return fData; }
    // The extra bytes behind the doubles, or null when none were asked for.
    std::uint8_t* extra() const { return fExtra; }

private:
    double* fData = nullptr;
    std::uint8_t* fExtra = nullptr;
};

// The record of one call's transforms (kind and order given, the inverse
// divided by N) and scratch of `doubles` doubles followed by the record's
// work buffer. Returns the status of a failing InitAlloc or work-size query
// unchanged, StatusNoMemory when the scratch cannot be had.
inline PrimitiveStatus PrepareTransform(std::int32_t kind, int order, std::size_t doubles, ScopedFftSpec& plan,
                                        ScratchBlock& scratch) {
    const bool real = kind == kFftKindReal;
    PrimitiveStatus status = real ? builtin::ippsFFTInitAlloc_R_64f(plan.place(), order, kFftDivInverseByN, 0)
                                  : builtin::ippsFFTInitAlloc_C_64fc(plan.place(), order, kFftDivInverseByN, 0);
    if (status != StatusOk) return status;
    std::int32_t workBytes = 0;
    status = real ? FftWorkSizeReal(plan.get(), &workBytes) : FftWorkSizeComplex(plan.get(), &workBytes);
    if (status != StatusOk) return status;
    return scratch.Allocate(doubles, static_cast<std::size_t>(workBytes)) ? StatusOk : StatusNoMemory;
}
