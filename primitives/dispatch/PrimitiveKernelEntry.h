// Built-ins generated from a kernel class: `builtin::Entry` is declared as a
// KernelEntry<Kernel> object, and the binder converts it to the slot's exact
// function type. The prototype therefore stands once, in the entry list; the
// kernel's static Run must accept the row's arguments, or the binder does
// not compile. Code that calls a built-in directly calls the object, or
// converts it to the function pointer type it needs.
//
// Every generated built-in is built twice with GCC on x86-64: once for the
// baseline processor and once for processors with AVX2, and the loader
// picks the AVX2 build when the processor has it. The loops are the same
// plain loops, vectorised 32 bytes at a time instead of 16. Each build is one flat function (the kernel's helpers
// inlined into it, so they are compiled for its processor too) and marked
// hot, so its loops are optimised for speed. Results are the same in both
// builds: integer code trivially, floating-point code because neither
// contracts nor reassociates. Sanitizer and clang builds keep the one
// baseline build, so the test runs cover both.
//
// Threads: no state.
#pragma once

#include <utility>

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) &&    \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define PN_KERNEL_CLONES [[gnu::target_clones("avx2", "default"), gnu::hot, gnu::flatten]]
#else
#define PN_KERNEL_CLONES
#endif

namespace primitive_entry {

template <class Kernel> struct KernelEntry {
    template <class R, class... A> using Function = R (*)(A...);

    template <class R, class... A> PN_KERNEL_CLONES static R Call(A... args) {
        return Kernel::Run(args...);
    }

    // The function of type R(A...) that runs the kernel.
    template <class R, class... A> constexpr operator Function<R, A...>() const {
        return &Call<R, A...>;
    }

    template <class... A> decltype(auto) operator()(A&&... args) const {
        return Kernel::Run(std::forward<A>(args)...);
    }
};

} // namespace primitive_entry
