// The FFT kernels for processors with 512-bit vectors: the 256-bit kernels
// whose passes over whole vectors (radix-4 passes, radix-2 joins, column
// kernels, scaling, products) take four complex values per register. Only
// the functions below the target switch are built for those processors; the
// rest of the program never runs them unless the processor reports the
// extensions.
#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)

#include <immintrin.h>

// Everything from here to the matching pop is built for 512-bit vectors.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
// GCC 12 reports the deliberately undefined start value inside its own
// 512-bit intrinsics (movedup, permute, insert) as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "primitives/signal/SignalFftAvxPolicy.h"

namespace {

// Four complex values per register, the same operations per value as
// AvxVec (a - b computed as a + (-b), which is the same value).
struct Avx512Vec {
    using Reg = __m512d;
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kElement = 2;
    // 32 registers hold sixteen values and their twiddles.
    static constexpr bool kFusePasses = true;

    [[gnu::always_inline]] static Reg Load(const double* p) { return _mm512_loadu_pd(p); }
    [[gnu::always_inline]] static void Store(double* p, Reg v) { _mm512_storeu_pd(p, v); }
    [[gnu::always_inline]] static Reg Add(Reg a, Reg b) { return _mm512_add_pd(a, b); }
    [[gnu::always_inline]] static Reg Sub(Reg a, Reg b) { return _mm512_sub_pd(a, b); }
    // -0.0 in the real (Re) or imaginary (Im) lanes: xor negates them.
    [[gnu::always_inline]] static Reg SignRe() {
        return _mm512_setr_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0);
    }
    [[gnu::always_inline]] static Reg SignIm() {
        return _mm512_setr_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0);
    }
    [[gnu::always_inline]] static Reg Xor(Reg a, Reg b) { return _mm512_xor_pd(a, b); }
    // (re, im) -> (im, -re) for -i, (-im, re) for +i.
    template <bool Inv> [[gnu::always_inline]] static Reg Rotate(Reg a) {
        return Xor(_mm512_permute_pd(a, 0x55), Inv ? SignRe() : SignIm());
    }
    // (tr xr - ti xi, tr xi + ti xr), with ti negated for the inverse: the
    // product (ti xi, ti xr) has its first part negated and is added.
    template <bool Inv> [[gnu::always_inline]] static Reg Mul(Reg t, Reg x) {
        const Reg tre = _mm512_movedup_pd(t);
        const Reg tim = Xor(_mm512_permute_pd(t, 0xFF), Inv ? SignIm() : SignRe());
        const Reg swapped = _mm512_permute_pd(x, 0x55);
        return Add(_mm512_mul_pd(tre, x), _mm512_mul_pd(tim, swapped));
    }
    // A twiddle from the prepared layout (SignalFftInternal.h) at p: Mul's
    // products, the second subtracted for the inverse (the same values).
    [[gnu::always_inline]] static void LoadPrepared(const double* p, Reg& re, Reg& im) {
        re = Load(p);
        im = Load(p + 8);
    }
    template <bool Inv> [[gnu::always_inline]] static Reg MulPrepared(Reg re, Reg im, Reg x) {
        const Reg a = _mm512_mul_pd(re, x), b = _mm512_mul_pd(im, _mm512_permute_pd(x, 0x55));
        return Inv ? Sub(a, b) : Add(a, b);
    }
    [[gnu::always_inline]] static Reg LoadStrided(const double* p, std::size_t stride) {
        const __m256d lo = AvxVec::LoadStrided(p, stride);
        const __m256d hi = AvxVec::LoadStrided(p + 2 * stride, stride);
        return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1);
    }
    [[gnu::always_inline]] static Reg Broadcast(const double* p) {
        return _mm512_broadcast_f64x2(_mm_loadu_pd(p));
    }
    [[gnu::always_inline]] static Reg Splat(double f) { return _mm512_set1_pd(f); }
    [[gnu::always_inline]] static Reg MulScalar(Reg a, Reg f) { return _mm512_mul_pd(a, f); }
    // v[j] := lane j of v[0], v[1], v[2], v[3] (a transpose of 4 x 4
    // complex values).
    [[gnu::always_inline]] static void TransposeLanes(Reg (&v)[4]) {
        const Reg ab01 = _mm512_shuffle_f64x2(v[0], v[1], 0x44), ab23 = _mm512_shuffle_f64x2(v[0], v[1], 0xEE);
        const Reg cd01 = _mm512_shuffle_f64x2(v[2], v[3], 0x44), cd23 = _mm512_shuffle_f64x2(v[2], v[3], 0xEE);
        v[0] = _mm512_shuffle_f64x2(ab01, cd01, 0x88);
        v[1] = _mm512_shuffle_f64x2(ab01, cd01, 0xDD);
        v[2] = _mm512_shuffle_f64x2(ab23, cd23, 0x88);
        v[3] = _mm512_shuffle_f64x2(ab23, cd23, 0xDD);
    }
    // The recombination primitives, as AvxVec's for four values.
    [[gnu::always_inline]] static Reg Mirror(Reg a) { return _mm512_shuffle_f64x2(a, a, 0x1B); }
    [[gnu::always_inline]] static Reg NegRe(Reg a) { return Xor(a, SignRe()); }
    [[gnu::always_inline]] static Reg NegIm(Reg a) { return Xor(a, SignIm()); }
    [[gnu::always_inline]] static Reg DupRe(Reg a) { return _mm512_movedup_pd(a); }
    [[gnu::always_inline]] static Reg DupIm(Reg a) { return _mm512_permute_pd(a, 0xFF); }
    [[gnu::always_inline]] static Reg SwapParts(Reg a) { return _mm512_permute_pd(a, 0x55); }
    [[gnu::always_inline]] static Reg BlendIm(Reg a, Reg b) { return _mm512_mask_blend_pd(0xAA, a, b); }
    // Lane j of a, b, c, d as four consecutive values at to[j] + offset.
    [[gnu::always_inline]] static void StoreLanes(double* const (&to)[4], std::size_t offset, Reg a, Reg b, Reg c,
                                                  Reg d) {
        Reg v[4] = {a, b, c, d};
        TransposeLanes(v);
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 4; ++j) Store(to[j] + offset, v[j]);
    }
};

// The 256-bit policy with the 512-bit one for the passes over whole vectors.
struct AvxWideVec : AvxVec {
    using Wide = Avx512Vec;
};

} // namespace

#include "primitives/signal/SignalFftKernelBody.h"

namespace {
constexpr FftKernelSet kAvx512Set{
    &Transform<AvxWideVec, false>, &Transform<AvxWideVec, true>, "avx512",
    &RealPostProcess<AvxWideVec>,  &RealPreProcess<AvxWideVec>,  &MulComplexValues<AvxWideVec>};
} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

const FftKernelSet* FftAvx512Kernels() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") ? &kAvx512Set
                                                                                   : nullptr;
}

#else

const FftKernelSet* FftAvx512Kernels() {
    return nullptr;
}

#endif
