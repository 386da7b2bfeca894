// The FFT kernels for processors with 256-bit vectors (two complex values
// per register). Only the functions below the target switch are built for
// those processors; the rest of the program never runs them unless the
// processor reports the extension.
#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Everything from here to the matching pop is built for 256-bit vectors.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

#include "primitives/signal/SignalFftAvxPolicy.h"

#include "primitives/signal/SignalFftKernelBody.h"

namespace {
constexpr FftKernelSet kAvxSet{&Transform<AvxVec, false>, &Transform<AvxVec, true>, "avx",
                               &RealPostProcess<AvxVec>, &RealPreProcess<AvxVec>, &MulComplexValues<AvxVec>};
} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const FftKernelSet* FftAvxKernels() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? &kAvxSet : nullptr;
}

#else

const FftKernelSet* FftAvxKernels() { return nullptr; }

#endif
