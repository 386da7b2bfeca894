// Single-rate FIR filter: state building, direct filtering and FFT
// overlap-save filtering.
//
// Both paths work in an order that lets the destination be the source: the
// history to keep and the first samples are copied aside before any output
// is written, and outputs that read the source directly are produced from
// the last block to the first. Every output is the same sum whatever the
// order, so the results equal those of separate arrays.
#include "primitives/signal/SignalFir.h"

#include "primitives/signal/SignalChecks.h"
#include "primitives/signal/SignalFftReal.h"
#include "primitives/signal/SignalFftScratch.h"

#include <algorithm>
#include <cstring>

namespace {

void CopyDoubles(double* dst, const double* src, std::size_t count) {
    if (count > 0) std::memmove(dst, src, count * sizeof(double));
}
void ZeroDoubles(double* dst, std::size_t count) {
    if (count > 0) std::memset(dst, 0, count * sizeof(double));
}

// Element i of a delay line of the tag's element type, as a double.
double DelaySample(const void* line, std::uint32_t tag, std::size_t i) {
    switch (tag) {
        case kFirTagDelay16s:
            return static_cast<const std::int16_t*>(line)[i];
        case kFirTagDelay32s:
            return static_cast<const std::int32_t*>(line)[i];
        case kFirTagDelay32f:
            return static_cast<const float*>(line)[i];
        default:
            return static_cast<const double*>(line)[i];
    }
}

// Moves the history to the front of the delay buffer and resets the offset.
void NormaliseHistory(FirState& state) {
    if (state.delayOffset != 0) {
        CopyDoubles(state.delay, state.delay + state.delayOffset, static_cast<std::size_t>(state.tapCount));
        state.delayOffset = 0;
    }
}

void FirDirect(FirState& state, const double* src, double* dst, std::size_t count) {
    NormaliseHistory(state);
    const std::size_t taps = static_cast<std::size_t>(state.tapCount);
    const std::size_t limit = static_cast<std::size_t>(state.blockLimit);
    double* delay = state.delay;
    if (count <= limit) {
        CopyDoubles(delay + taps, src, count);
        FirDirectKernel(state.reversedTaps, delay + 1, dst, static_cast<std::int32_t>(count), state.tapCount);
        CopyDoubles(delay, delay + count, taps);
        return;
    }
    // The first `limit` samples behind the history, the last N samples (the
    // next history) behind those; both before any output is written.
    const std::size_t head = limit - 1; // (N + 3) rounded down to a multiple of 4
    double* nextHistory = delay + taps + limit;
    CopyDoubles(delay + taps, src, limit);
    CopyDoubles(nextHistory, src + count - taps, taps);
    FirDirectKernel(state.reversedTaps, src + head + 1 - taps, dst + head, static_cast<std::int32_t>(count - head),
                    state.tapCount);
    FirDirectKernel(state.reversedTaps, delay + 1, dst, static_cast<std::int32_t>(head), state.tapCount);
    CopyDoubles(delay, nextHistory, taps);
}

// Convolves `data` (F doubles, the inputs of one transform) with the taps in
// place: forward transform, product with the taps spectrum, inverse.
PrimitiveStatus ConvolveBlock(FirState& state, const double* input, double* data) {
    const FftSpec* plan = state.plan;
    PrimitiveStatus status = FftRealForwardPermuted(input, data, plan, state.fftWork);
    if (status != StatusOk) return status;
    MulPermutedSpectra(state.tapsSpectrum, data, state.fftLength);
    return FftRealInversePermuted(data, data, plan, state.fftWork);
}

PrimitiveStatus FirByFft(FirState& state, const double* src, double* dst, std::size_t count) {
    NormaliseHistory(state);
    const std::size_t taps = static_cast<std::size_t>(state.tapCount);
    const std::size_t length = static_cast<std::size_t>(state.fftLength);
    const std::size_t fresh = length - (taps - 1); // new outputs per transform
    double* buf = state.fftData;
    double* delay = state.delay;
    if (count <= fresh) {
        CopyDoubles(buf, delay + 1, taps - 1);
        CopyDoubles(buf + taps - 1, src, count);
        CopyDoubles(delay, buf + count - 1, taps);
        ZeroDoubles(buf + taps - 1 + count, length - (taps - 1 + count));
        const PrimitiveStatus status = ConvolveBlock(state, buf, buf);
        if (status != StatusOk) return status;
        CopyDoubles(dst, buf + taps - 1, count);
        return StatusOk;
    }
    // The next history goes aside first; the blocks that read the source run
    // from the last to the first, the block that starts in the history last.
    double* nextHistory = delay + taps;
    CopyDoubles(nextHistory, src + count - taps, taps);
    const std::size_t blocks = (count - fresh + fresh - 1) / fresh;
    for (std::size_t b = blocks; b-- > 0;) {
        const std::size_t first = fresh + b * fresh; // first output of the block
        const std::size_t start = first - (taps - 1);
        const std::size_t due = count - first;
        const std::size_t produced = std::min(due, fresh);
        PrimitiveStatus status;
        if (due < length) {
            const std::size_t available = std::min(length, count - start);
            CopyDoubles(buf, src + start, available);
            ZeroDoubles(buf + available, length - available);
            status = ConvolveBlock(state, buf, buf);
        } else {
            status = ConvolveBlock(state, src + start, buf);
        }
        if (status != StatusOk) return status;
        CopyDoubles(dst + first, buf + taps - 1, produced);
    }
    CopyDoubles(buf, delay + 1, taps - 1);
    CopyDoubles(buf + taps - 1, src, fresh);
    const PrimitiveStatus status = ConvolveBlock(state, buf, buf);
    if (status != StatusOk) return status;
    CopyDoubles(dst, buf + taps - 1, fresh);
    CopyDoubles(delay, nextHistory, taps);
    return StatusOk;
}

// Sizes of the parts of a state's block, each rounded up to 16 bytes.
struct FirLayout {
    std::size_t record;
    std::size_t taps;
    std::size_t delay;
    std::size_t spectrum;
    std::size_t work;
    std::size_t data;
    std::size_t Total() const { return record + taps + delay + spectrum + work + data; }
};

} // namespace

void FirDirectKernel(const double* reversedTaps, const double* input, double* output, std::int32_t count,
                     std::int32_t tapCount) {
    const std::int32_t single = count % 4;
    for (std::int32_t j = count - 4; j >= single; j -= 4) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        const double* in = input + j;
        for (std::int32_t k = 0; k < tapCount; ++k) {
            const double h = reversedTaps[k];
            s0 += h * in[k];
            s1 += h * in[k + 1];
            s2 += h * in[k + 2];
            s3 += h * in[k + 3];
        }
        output[j] = s0;
        output[j + 1] = s1;
        output[j + 2] = s2;
        output[j + 3] = s3;
    }
    for (std::int32_t j = single; j-- > 0;) {
        double s = 0.0;
        for (std::int32_t k = 0; k < tapCount; ++k) s += reversedTaps[k] * input[j + k];
        output[j] = s;
    }
}

PrimitiveStatus FirStateBuild(FirState** state, const double* taps, std::int32_t tapsLen, const void* delayLine,
                              std::uint32_t tag) {
    if (AnyNull(state, taps)) return StatusNullPointer;
    if (tapsLen < 1) return StatusBadFirLength;
    const std::size_t n = static_cast<std::size_t>(tapsLen);

    ScopedFftSpec plan;
    std::int32_t workBytes = 0;
    std::size_t length = 0;
    if (tapsLen >= kFirFftMinimumTaps) {
        // Twice the power of two above N: 32..63 taps give 128, 64..127 give 256.
        const int order = OrderAtLeast(static_cast<std::int64_t>(n) + 1, 2) + 1;
        if (builtin::ippsFFTInitAlloc_R_64f(plan.place(), order, kFftDivInverseByN, 0) != StatusOk)
            return StatusNoMemory;
        if (PrimitiveStatus status = FftWorkSizeReal(plan.get(), &workBytes); status != StatusOk) return status;
        length = std::size_t{1} << order;
    }
    const FirLayout layout{RoundUp16(sizeof(FirState)),
                           RoundUp16(n * sizeof(double)),
                           RoundUp16((3 * n + 4) * sizeof(double)),
                           RoundUp16(length * sizeof(double)),
                           static_cast<std::size_t>(workBytes),
                           RoundUp16(length * sizeof(double))};
    auto* block = static_cast<std::uint8_t*>(SignalAlloc(layout.Total()));
    if (!block) return StatusNoMemory;

    auto* s = reinterpret_cast<FirState*>(block);
    std::memset(static_cast<void*>(s), 0, sizeof(FirState));
    std::uint8_t* cursor = block + layout.record;
    s->tag = kFirTagSingleRate;
    s->reversedTaps = reinterpret_cast<double*>(cursor);
    cursor += layout.taps;
    s->delay = reinterpret_cast<double*>(cursor);
    cursor += layout.delay;
    s->tapCount = tapsLen;
    s->historyLength = tapsLen;
    s->blockLimit = ((tapsLen + 3) & ~3) + 1;
    s->fftLength = length > 0 ? static_cast<std::int32_t>(length) : -1;
    s->owned = 1;
    if (length > 0) {
        s->tapsSpectrum = reinterpret_cast<double*>(cursor);
        cursor += layout.spectrum;
        s->fftWork = workBytes > 0 ? cursor : nullptr;
        s->fftWorkBytes = workBytes;
        cursor += layout.work;
        s->fftData = reinterpret_cast<double*>(cursor);
    }

    for (std::size_t i = 0; i < n; ++i) s->reversedTaps[i] = taps[n - 1 - i];
    if (delayLine) {
        for (std::size_t i = 0; i < n; ++i) s->delay[i] = DelaySample(delayLine, tag, n - 1 - i);
    } else {
        ZeroDoubles(s->delay, n);
    }
    if (length > 0) {
        CopyDoubles(s->tapsSpectrum, taps, n);
        ZeroDoubles(s->tapsSpectrum + n, length - n);
        s->plan = plan.get();
        if (PrimitiveStatus status = FftRealForwardPermuted(s->tapsSpectrum, s->tapsSpectrum, s->plan, s->fftWork);
            status != StatusOk) {
            SignalFree(block);
            return status;
        }
        plan.release();
    }
    *state = s;
    return StatusOk;
}

namespace builtin {

PrimitiveStatus ippsFIRInitAlloc_64f(FirState** state, const double* taps, std::int32_t tapsLen,
                                     const double* delayLine) {
    return FirStateBuild(state, taps, tapsLen, delayLine, kFirTagSingleRate);
}

PrimitiveStatus ippsFIR_64f(const double* src, double* dst, std::int32_t count, FirState* state) {
    if (!state || !src || !dst) return StatusNullPointer;
    if (count < 1) return StatusBadSize;
    // Nothing in this system makes multi-rate states, so they have no kernels
    // here: such a state is refused like a state of another kind.
    if (state->tag != kFirTagSingleRate) return StatusContextMismatch;
    const auto n = static_cast<std::size_t>(count);
    if (count >= kFirFftMinimumCount && state->fftLength > 0) return FirByFft(*state, src, dst, n);
    FirDirect(*state, src, dst, n);
    return StatusOk;
}

PrimitiveStatus ippsFIRFree_64f(FirState* state) {
    if (!state) return StatusNullPointer;
    if (state->tag != kFirTagSingleRate && state->tag != kFirTagMultiRate) return StatusContextMismatch;
    if (state->owned == 0) return StatusOk;
    if (state->plan) (void)ippsFFTFree_R_64f(state->plan);
    SignalFree(state);
    return StatusOk;
}

} // namespace builtin
