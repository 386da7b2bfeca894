// The FFT kernels for processors with 256-bit vectors (two complex values
// per register). Only the functions below the target switch are built for
// those processors; the rest of the program never runs them unless the
// processor reports the extension.
#include "primitives/signal/SignalFftInternal.h"

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx")

namespace {

struct AvxVec {
    using Reg = __m256d;
    static constexpr std::size_t kLanes = 2;
    static constexpr std::size_t kElement = 2;

    static Reg Load(const double* p) { return _mm256_loadu_pd(p); }
    static void Store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
    static Reg Add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
    static Reg Sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
    // (re, im) -> (im, -re) for -i, (-im, re) for +i.
    template <bool Inv>
    static Reg Rotate(Reg a) {
        const Reg swapped = _mm256_permute_pd(a, 0b0101);
        const Reg sign = Inv ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
        return _mm256_xor_pd(swapped, sign);
    }
    // (tr xr - ti xi, tr xi + ti xr), with ti negated for the inverse.
    template <bool Inv>
    static Reg Mul(Reg t, Reg x) {
        const Reg tre = _mm256_movedup_pd(t);
        Reg tim = _mm256_permute_pd(t, 0b1111);
        if (Inv) tim = _mm256_xor_pd(tim, _mm256_set1_pd(-0.0));
        const Reg swapped = _mm256_permute_pd(x, 0b0101);
        return _mm256_addsub_pd(_mm256_mul_pd(tre, x), _mm256_mul_pd(tim, swapped));
    }
    static Reg LoadStrided(const double* p, std::size_t stride) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + stride), 1);
    }
    static Reg Broadcast(const double* p) { return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p)); }
    static Reg Splat(double f) { return _mm256_set1_pd(f); }
    static Reg MulScalar(Reg a, Reg f) { return _mm256_mul_pd(a, f); }

    template <bool Inv>
    static void FirstGroup(double* x) {
        const Reg v0 = Load(x);      // a, b
        const Reg v1 = Load(x + 4);  // c, d
        const Reg ac = _mm256_permute2f128_pd(v0, v1, 0x20);
        const Reg bd = _mm256_permute2f128_pd(v0, v1, 0x31);
        const Reg sums = Add(ac, bd);   // a + b, c + d
        const Reg diffs = Sub(ac, bd);  // a - b, c - d
        const Reg rotated = Rotate<Inv>(diffs);
        const Reg p = _mm256_permute2f128_pd(sums, diffs, 0x20);    // a + b, a - b
        const Reg q = _mm256_permute2f128_pd(sums, rotated, 0x31);  // c + d, rot(c - d)
        Store(x, Add(p, q));
        Store(x + 4, Sub(p, q));
    }

    template <bool Inv>
    static void Radix2Group(double* x, const double* w8) {
        const Reg w1 = _mm256_setr_pd(w8[0], w8[1], w8[0], w8[1]);
        const Reg w3 = _mm256_setr_pd(-w8[0], w8[1], -w8[0], w8[1]);
        const Reg q01 = Load(x + 8);
        const Reg q23 = Load(x + 12);
        const Reg v01 = _mm256_blend_pd(q01, Mul<Inv>(w1, q01), 0b1100);
        const Reg v23 = _mm256_blend_pd(Rotate<Inv>(q23), Mul<Inv>(w3, q23), 0b1100);
        const Reg p01 = Load(x);
        const Reg p23 = Load(x + 4);
        Store(x, Add(p01, v01));
        Store(x + 4, Add(p23, v23));
        Store(x + 8, Sub(p01, v01));
        Store(x + 12, Sub(p23, v23));
    }
};

} // namespace

#include "primitives/signal/SignalFftKernelBody.h"

namespace {
constexpr FftKernelSet kAvxSet{&Transform<AvxVec, false>, &Transform<AvxVec, true>, "avx"};
} // namespace

#pragma GCC pop_options

const FftKernelSet* FftAvxKernels() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? &kAvxSet : nullptr;
}

#else

const FftKernelSet* FftAvxKernels() { return nullptr; }

#endif
