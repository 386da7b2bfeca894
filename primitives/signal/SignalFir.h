// Single-rate FIR filter on doubles: a state made from the taps and an
// optional delay line, blocks filtered through it with the history carried
// from one call to the next, and the state freed.
//
// A filter with N taps h computes y[n] = sum over k of h[k] x[n - k]; the
// samples before the first block come from the delay line. Short blocks and
// filters below 32 taps are filtered directly; a filter of 32 taps or more
// gets a real FFT plan when it is made, and blocks of more than 511 samples
// through it are filtered by FFT overlap-save. Source and destination may be
// the same array: the result is that of separate arrays.
//
// Ownership: the state belongs to its maker and is released by ippsFIRFree_64f;
// all its memory is one block made at build time (the FFT plan apart), so
// filtering allocates nothing.
// Threads: a state must not be used by two threads at once; different states
// are independent.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/signal/SignalFft.h"

#include <cstdint>

// Kind tags: four characters, the first in the most significant byte.
inline constexpr std::uint32_t kFirTagSingleRate = 0x46493133; // "FI13", delay line of doubles
inline constexpr std::uint32_t kFirTagMultiRate = 0x46493135;  // "FI15"
inline constexpr std::uint32_t kFirTagDelay16s = 0x46493235;   // "FI25", delay line of 16-bit integers
inline constexpr std::uint32_t kFirTagDelay32s = 0x46493231;   // "FI21", delay line of 32-bit integers
inline constexpr std::uint32_t kFirTagDelay32f = 0x46493137;   // "FI17", delay line of floats

// Blocks of at least this many samples go through the FFT when the filter has a plan.
inline constexpr std::int32_t kFirFftMinimumCount = 512;
// Filters from this many taps on get an FFT plan.
inline constexpr std::int32_t kFirFftMinimumTaps = 32;

struct FirState {
    std::uint32_t tag;          // kFirTagSingleRate or kFirTagMultiRate
    double* reversedTaps;       // h[N - 1] first
    double* delay;              // 3N + 4 doubles; [0, N) the last N inputs, oldest first
    std::int32_t tapCount;      // N
    std::int32_t outputFactor;  // multi-rate only
    std::int32_t blockLimit;    // ((N + 3) rounded down to a multiple of 4) + 1
    std::int32_t inputFactor;   // multi-rate only
    std::int32_t headOutputs;   // multi-rate only
    FftSpec* plan;              // real FFT plan, or null below 32 taps
    double* tapsSpectrum;       // permuted spectrum of the zero-padded taps
    std::int32_t fftLength;     // F, or -1 without a plan
    std::int32_t delayOffset;   // where the history starts in `delay`; reset to 0 by each call
    std::int32_t* indexTable;   // multi-rate only
    double* coefficientTable;   // multi-rate only
    std::int32_t tapsPerPhase;  // multi-rate only
    std::int32_t mode;          // multi-rate only
    std::int32_t historyLength; // N
    double* fftData;            // F doubles of overlap-save work
    std::uint8_t* fftWork;      // the plan's work buffer, or null
    std::int32_t fftWorkBytes;  // bytes of fftWork
    std::int32_t owned;         // 1: ippsFIRFree_64f releases the memory
};

namespace builtin {

// `delayLine` holds N samples newest first, or is null for a cleared history.
PrimitiveStatus ippsFIRInitAlloc_64f(FirState** state, const double* taps, std::int32_t tapsLen,
                                     const double* delayLine);
PrimitiveStatus ippsFIR_64f(const double* src, double* dst, std::int32_t count, FirState* state);
PrimitiveStatus ippsFIRFree_64f(FirState* state);

} // namespace builtin

// Builds a single-rate state; `tag` gives the element type of the delay line
// (kFirTagSingleRate: doubles, kFirTagDelay16s, kFirTagDelay32s,
// kFirTagDelay32f). The state is stored in *state only on success.
PrimitiveStatus FirStateBuild(FirState** state, const double* taps, std::int32_t tapsLen, const void* delayLine,
                              std::uint32_t tag);

// output[j] = sum over k of reversedTaps[k] input[j + k] for j below count,
// each sum from k = 0 upward, four outputs per pass over the taps; the
// outputs are produced from the last to the first, so output may lie at or
// after input's start.
void FirDirectKernel(const double* reversedTaps, const double* input, double* output, std::int32_t count,
                     std::int32_t tapCount);
