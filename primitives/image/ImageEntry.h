// Built-ins generated from a kernel class: `builtin::Entry` is declared as a
// KernelEntry<Kernel> object, and the binder converts it to the slot's exact
// function type. The prototype therefore stands once, in the entry list; the
// kernel's static Run must accept the row's arguments, or the binder does
// not compile.
//
// With GCC on x86-64 every built-in is built twice, for the baseline
// processor and for processors with AVX2, and the loader picks the AVX2
// build when the processor has it: the row loops are the same plain loops,
// vectorised 32 bytes at a time instead of 16. Each build is one flat
// function (the kernel's helpers inlined into it, so they are compiled for
// its processor too) and marked hot, so its loops are optimised for speed.
// Results are the same in both builds: integer code trivially, floating-
// point code because neither contracts nor reassociates. Sanitizer builds
// keep the one baseline build, so the test runs cover both.
//
// Threads: no state.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) &&    \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define PN_IMAGE_CLONES [[gnu::target_clones("avx2", "default"), gnu::hot, gnu::flatten]]
#else
#define PN_IMAGE_CLONES
#endif

namespace image_entry {

template <class Kernel> struct KernelEntry {
    template <class R, class... A> using Function = R (*)(A...);

    template <class R, class... A> PN_IMAGE_CLONES static R Call(A... args) {
        return Kernel::Run(args...);
    }

    // The function of type R(A...) that runs the kernel.
    template <class R, class... A> constexpr operator Function<R, A...>() const {
        return &Call<R, A...>;
    }
};

} // namespace image_entry
