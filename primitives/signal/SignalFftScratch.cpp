// The transforms each thread keeps between calls of the convolution and
// correlation primitives, and the work area the transforms keep per thread.
#include "primitives/signal/SignalFftScratch.h"

namespace {

// A kept record with its scratch block.
struct KeptTransform {
    FftSpec* plan = nullptr;
    double* scratch = nullptr;
    std::size_t scratchBytes = 0;

    void Release() {
        if (plan) FftSpecRelease(plan);
        SignalFree(scratch);
        *this = {};
    }
};

// The calling thread's kept transforms, one per kind, and its work area,
// released when the thread ends.
struct ThreadTransforms {
    KeptTransform real;
    KeptTransform complex;
    double* workArea = nullptr;
    std::size_t workAreaBytes = 0;

    ThreadTransforms() = default;
    ThreadTransforms(const ThreadTransforms&) = delete;
    ThreadTransforms& operator=(const ThreadTransforms&) = delete;
    ~ThreadTransforms() {
        real.Release();
        complex.Release();
        SignalFree(workArea);
    }
    KeptTransform& Of(std::int32_t kind) { return kind == kFftKindReal ? real : complex; }
};

ThreadTransforms& ThisThread() {
    thread_local ThreadTransforms transforms;
    return transforms;
}

} // namespace

PrimitiveStatus PreparedTransform::Prepare(std::int32_t kind, int order, std::size_t doubles) {
    fKind = kind;
    // Take over what the thread kept (it goes back in the destructor), so a
    // call of the same kind made meanwhile cannot share it.
    KeptTransform& kept = ThisThread().Of(kind);
    fPlan = kept.plan;
    fScratch = kept.scratch;
    fScratchBytes = kept.scratchBytes;
    kept = {};
    if (fPlan && fPlan->order != order) {
        FftSpecRelease(fPlan);
        fPlan = nullptr;
        SignalFree(fScratch);
        fScratch = nullptr;
        fScratchBytes = 0;
    }
    const bool real = kind == kFftKindReal;
    PrimitiveStatus status = StatusOk;
    if (!fPlan) {
        status = real ? builtin::ippsFFTInitAlloc_R_64f(&fPlan, order, kFftDivInverseByN, 0)
                      : builtin::ippsFFTInitAlloc_C_64fc(&fPlan, order, kFftDivInverseByN, 0);
        if (status != StatusOk) return status;
    }
    std::int32_t workBytes = 0;
    status = real ? FftWorkSizeReal(fPlan, &workBytes) : FftWorkSizeComplex(fPlan, &workBytes);
    if (status != StatusOk) return status;
    const std::size_t bytes = doubles * sizeof(double) + static_cast<std::size_t>(workBytes);
    if (fScratchBytes < bytes) {
        SignalFree(fScratch);
        fScratch = static_cast<double*>(SignalAlloc(bytes));
        fScratchBytes = fScratch ? bytes : 0;
        if (!fScratch) return StatusNoMemory;
    }
    fWork = workBytes > 0 ? reinterpret_cast<std::uint8_t*>(fScratch + doubles) : nullptr;
    return StatusOk;
}

PreparedTransform::~PreparedTransform() {
    KeptTransform done{fPlan, fScratch, fScratchBytes};
    if (!fPlan || fPlan->order > kKeptTransformOrder) {
        done.Release();
        return;
    }
    KeptTransform& kept = ThisThread().Of(fKind);
    // Empty unless a call of the same kind ran and ended inside this one.
    kept.Release();
    kept = done;
}

double* FftThreadWorkArea(std::size_t bytes) {
    ThreadTransforms& kept = ThisThread();
    if (kept.workAreaBytes < bytes) {
        SignalFree(kept.workArea);
        kept.workArea = static_cast<double*>(SignalAlloc(bytes));
        kept.workAreaBytes = kept.workArea ? bytes : 0;
    }
    return kept.workArea;
}
