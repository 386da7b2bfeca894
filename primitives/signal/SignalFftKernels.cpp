// The portable FFT kernels and the choice of the kernel set at run time.
#include "primitives/signal/SignalFftInternal.h"
#include "primitives/signal/SignalMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// One complex value per register, in plain C++.
struct PortableVec {
    // Reg holds one complex value as a real and an imaginary part; with kLanes 1 every pass of the
    // shared kernel body handles one value per step.
    struct Reg {
        double re;
        double im;
    };
    static constexpr std::size_t kLanes = 1;
    static constexpr std::size_t kElement = 2;

    static Reg Load(const double* p) { return {p[0], p[1]}; }
    static void Store(double* p, Reg v) {
        p[0] = v.re;
        p[1] = v.im;
    }
    static Reg Add(Reg a, Reg b) { return {a.re + b.re, a.im + b.im}; }
    static Reg Sub(Reg a, Reg b) { return {a.re - b.re, a.im - b.im}; }
    template <bool Inv>
    static Reg Rotate(Reg a) {
        // Multiplies by -i for the forward direction and by +i for the inverse, so (1, 0) becomes
        // (0, -1) forward and (0, 1) inverse.
        return Inv ? Reg{-a.im, a.re} : Reg{a.im, -a.re};
    }
    template <bool Inv>
    static Reg Mul(Reg t, Reg x) {
        // Negating ti uses the conjugate twiddle for the inverse: t = (0, 1) times x = (1, 0)
        // gives (0, 1) forward and (0, -1) inverse.
        const double ti = Inv ? -t.im : t.im;
        return {t.re * x.re - ti * x.im, t.re * x.im + ti * x.re};
    }
    // With one value per register there is nothing to gather, so the stride is ignored.
    static Reg LoadStrided(const double* p, std::size_t) { return Load(p); }
    static Reg Broadcast(const double* p) { return Load(p); }
    static Reg Splat(double f) { return {f, f}; }
    // Multiplies part by part, so with Splat(f) both parts are scaled by f.
    static Reg MulScalar(Reg a, Reg f) { return {a.re * f.re, a.im * f.im}; }
};

} // namespace

#include "primitives/signal/SignalFftKernelBody.h"

const FftKernelSet& FftPortableKernels() {
    static constexpr FftKernelSet kSet{&Transform<PortableVec, false>, &Transform<PortableVec, true>, "portable",
                                       &RealPostProcess<PortableVec>, &RealPreProcess<PortableVec>,
                                       &MulComplexValues<PortableVec>};
    return kSet;
}

const FftKernelSet& FftKernels() {
    // The widest set the processor reports wins: AVX-512, then AVX, then portable. The static
    // reference is chosen on the first call, and every later call returns the same object, so
    // callers can compare its address with FftPortableKernels().
    static const FftKernelSet& selected = FftAvx512Kernels() ? *FftAvx512Kernels()
                                          : FftAvxKernels()  ? *FftAvxKernels()
                                                             : FftPortableKernels();
    return selected;
}
