// The vector policy of the FFT kernels for 256-bit vectors: two complex
// values per register (see SignalFftKernelBody.h for what a policy supplies).
// Included only by kernel sources, inside their region built for processors
// with those vectors and after <immintrin.h>; the unnamed namespace gives
// each of them its own copy.
#pragma once

namespace {

struct AvxVec {
    using Reg = __m256d;
    static constexpr std::size_t kLanes = 2;
    static constexpr std::size_t kElement = 2;

    [[gnu::always_inline]] static Reg Load(const double* p) { return _mm256_loadu_pd(p); }
    [[gnu::always_inline]] static void Store(double* p, Reg v) { _mm256_storeu_pd(p, v); }
    [[gnu::always_inline]] static Reg Add(Reg a, Reg b) { return _mm256_add_pd(a, b); }
    [[gnu::always_inline]] static Reg Sub(Reg a, Reg b) { return _mm256_sub_pd(a, b); }
    // (re, im) -> (im, -re) for -i, (-im, re) for +i.
    template <bool Inv>
    [[gnu::always_inline]] static Reg Rotate(Reg a) {
        const Reg swapped = _mm256_permute_pd(a, 0b0101);
        const Reg sign = Inv ? _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0) : _mm256_setr_pd(0.0, -0.0, 0.0, -0.0);
        return _mm256_xor_pd(swapped, sign);
    }
    // (tr xr - ti xi, tr xi + ti xr), with ti negated for the inverse.
    template <bool Inv>
    [[gnu::always_inline]] static Reg Mul(Reg t, Reg x) {
        const Reg tre = _mm256_movedup_pd(t);
        Reg tim = _mm256_permute_pd(t, 0b1111);
        if (Inv) tim = _mm256_xor_pd(tim, _mm256_set1_pd(-0.0));
        const Reg swapped = _mm256_permute_pd(x, 0b0101);
        return _mm256_addsub_pd(_mm256_mul_pd(tre, x), _mm256_mul_pd(tim, swapped));
    }
    // A twiddle from the prepared layout (SignalFftInternal.h) at p: Mul's
    // products, the second subtracted for the inverse (the same values).
    [[gnu::always_inline]] static void LoadPrepared(const double* p, Reg& re, Reg& im) {
        re = Load(p);
        im = Load(p + 8);
    }
    template <bool Inv>
    [[gnu::always_inline]] static Reg MulPrepared(Reg re, Reg im, Reg x) {
        const Reg a = _mm256_mul_pd(re, x), b = _mm256_mul_pd(im, _mm256_permute_pd(x, 0b0101));
        return Inv ? Sub(a, b) : Add(a, b);
    }
    [[gnu::always_inline]] static Reg LoadStrided(const double* p, std::size_t stride) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + stride), 1);
    }
    // Lane j of a, b, c, d as four consecutive values at to[j] + offset.
    [[gnu::always_inline]] static void StoreLanes(double* const (&to)[2], std::size_t offset, Reg a, Reg b, Reg c,
                                                  Reg d) {
        Store(to[0] + offset, _mm256_permute2f128_pd(a, b, 0x20));
        Store(to[0] + offset + 4, _mm256_permute2f128_pd(c, d, 0x20));
        Store(to[1] + offset, _mm256_permute2f128_pd(a, b, 0x31));
        Store(to[1] + offset + 4, _mm256_permute2f128_pd(c, d, 0x31));
    }
    [[gnu::always_inline]] static Reg Broadcast(const double* p) {
        return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(p));
    }
    [[gnu::always_inline]] static Reg Splat(double f) { return _mm256_set1_pd(f); }
    [[gnu::always_inline]] static Reg MulScalar(Reg a, Reg f) { return _mm256_mul_pd(a, f); }

    // (a, b), (c, d) -> (a + b + c + d, (a - b) - i(c - d)),
    //                   ((a + b) - (c + d), (a - b) + i(c - d)).
    template <bool Inv>
    [[gnu::always_inline]] static void FirstGroupRegs(Reg& lo, Reg& hi) {
        const Reg ac = _mm256_permute2f128_pd(lo, hi, 0x20);
        const Reg bd = _mm256_permute2f128_pd(lo, hi, 0x31);
        const Reg sums = Add(ac, bd);  // a + b, c + d
        const Reg diffs = Sub(ac, bd); // a - b, c - d
        const Reg rotated = Rotate<Inv>(diffs);
        const Reg p = _mm256_permute2f128_pd(sums, diffs, 0x20);   // a + b, a - b
        const Reg q = _mm256_permute2f128_pd(sums, rotated, 0x31); // c + d, rot(c - d)
        lo = Add(p, q);
        hi = Sub(p, q);
    }

    // w8 and w8^3 (w8 with the real part negated) in both lanes, made once
    // per pass from the table's w8.
    struct Eighths {
        Reg w1, w3;
    };
    [[gnu::always_inline]] static Eighths LoadEighths(const double* w8) {
        return {_mm256_setr_pd(w8[0], w8[1], w8[0], w8[1]), _mm256_setr_pd(-w8[0], w8[1], -w8[0], w8[1])};
    }

    // P[k] +- w8^k Q[k] with P = (p01, p23) and Q = (q01, q23).
    template <bool Inv>
    [[gnu::always_inline]] static void Radix2Regs(Reg& p01, Reg& p23, Reg& q01, Reg& q23, const Eighths& w8) {
        const Reg v01 = _mm256_blend_pd(q01, Mul<Inv>(w8.w1, q01), 0b1100);
        const Reg v23 = _mm256_blend_pd(Rotate<Inv>(q23), Mul<Inv>(w8.w3, q23), 0b1100);
        q01 = Sub(p01, v01);
        q23 = Sub(p23, v23);
        p01 = Add(p01, v01);
        p23 = Add(p23, v23);
    }

    // The recombination primitives (see RealPostLanes in the kernel body).
    // Values j - 1, j in the lane order of k, k + 1 (and back).
    [[gnu::always_inline]] static Reg Mirror(Reg a) { return _mm256_permute2f128_pd(a, a, 0x01); }
    // Negates the real parts (first) or the imaginary parts (second).
    [[gnu::always_inline]] static Reg NegRe(Reg a) { return _mm256_xor_pd(a, _mm256_setr_pd(-0.0, 0.0, -0.0, 0.0)); }
    [[gnu::always_inline]] static Reg NegIm(Reg a) { return _mm256_xor_pd(a, _mm256_setr_pd(0.0, -0.0, 0.0, -0.0)); }
    // Each value's real part (first) or imaginary part (second) in both its
    // places; real and imaginary parts swapped (third).
    [[gnu::always_inline]] static Reg DupRe(Reg a) { return _mm256_movedup_pd(a); }
    [[gnu::always_inline]] static Reg DupIm(Reg a) { return _mm256_permute_pd(a, 0b1111); }
    [[gnu::always_inline]] static Reg SwapParts(Reg a) { return _mm256_permute_pd(a, 0b0101); }
    // The real parts of a with the imaginary parts of b.
    [[gnu::always_inline]] static Reg BlendIm(Reg a, Reg b) { return _mm256_blend_pd(a, b, 0b1010); }
};

} // namespace
