// The portable FFT kernels and the choice of the kernel set at run time.
#include "primitives/signal/SignalFftInternal.h"

#include <cstddef>

namespace {

// One complex value per register, in plain C++.
struct PortableVec {
    struct Reg {
        double re;
        double im;
    };
    static constexpr std::size_t kLanes = 1;

    static Reg Load(const double* p) { return {p[0], p[1]}; }
    static void Store(double* p, Reg v) {
        p[0] = v.re;
        p[1] = v.im;
    }
    static Reg Add(Reg a, Reg b) { return {a.re + b.re, a.im + b.im}; }
    static Reg Sub(Reg a, Reg b) { return {a.re - b.re, a.im - b.im}; }
    template <bool Inv>
    static Reg Rotate(Reg a) {
        return Inv ? Reg{-a.im, a.re} : Reg{a.im, -a.re};
    }
    template <bool Inv>
    static Reg Mul(Reg t, Reg x) {
        const double ti = Inv ? -t.im : t.im;
        return {t.re * x.re - ti * x.im, t.re * x.im + ti * x.re};
    }
    static Reg LoadStrided(const double* p, std::size_t) { return Load(p); }
    static void StoreStrided(double* p, std::size_t, Reg v) { Store(p, v); }
    static Reg Splat(double f) { return {f, f}; }
    static Reg MulScalar(Reg a, Reg f) { return {a.re * f.re, a.im * f.im}; }

    template <bool Inv>
    static void FirstGroup(double* x) {
        const Reg a = Load(x), b = Load(x + 2), c = Load(x + 4), d = Load(x + 6);
        const Reg sum1 = Add(a, b), diff1 = Sub(a, b), sum2 = Add(c, d);
        const Reg rot = Rotate<Inv>(Sub(c, d));
        Store(x, Add(sum1, sum2));
        Store(x + 2, Add(diff1, rot));
        Store(x + 4, Sub(sum1, sum2));
        Store(x + 6, Sub(diff1, rot));
    }

    // P[k] +- w8^k Q[k] for the first four values P and the last four Q.
    template <bool Inv>
    static void Radix2Group(double* x, const double* w8) {
        const Reg w1 = {w8[0], w8[1]};
        const Reg w3 = {-w8[0], w8[1]};
        const Reg v[4] = {Load(x + 8), Mul<Inv>(w1, Load(x + 10)), Rotate<Inv>(Load(x + 12)),
                          Mul<Inv>(w3, Load(x + 14))};
        for (int k = 0; k < 4; ++k) {
            const Reg p = Load(x + 2 * k);
            Store(x + 2 * k, Add(p, v[k]));
            Store(x + 8 + 2 * k, Sub(p, v[k]));
        }
    }
};

} // namespace

#include "primitives/signal/SignalFftKernelBody.h"

const FftKernelSet& FftPortableKernels() {
    static constexpr FftKernelSet kSet{&Transform<PortableVec, false>, &Transform<PortableVec, true>, "portable"};
    return kSet;
}

const FftKernelSet& FftKernels() {
    static const FftKernelSet& selected = FftAvxKernels() ? *FftAvxKernels() : FftPortableKernels();
    return selected;
}
