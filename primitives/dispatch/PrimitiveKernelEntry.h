// Built-ins generated from a kernel class: `builtin::Entry` is declared as a
// KernelEntry<Kernel> object, and the binder converts it to the slot's exact
// function type. The prototype therefore stands once, in the entry list; the
// kernel's static Run must accept the row's arguments, or the binder does
// not compile. Code that calls a built-in directly calls the object, or
// converts it to the function pointer type it needs.
//
// Threads: no state.
#pragma once

#include <utility>

namespace primitive_entry {

template <class Kernel> struct KernelEntry {
    template <class R, class... A> using Function = R (*)(A...);

    template <class R, class... A> static R Call(A... args) { return Kernel::Run(args...); }

    // The function of type R(A...) that runs the kernel.
    template <class R, class... A> constexpr operator Function<R, A...>() const {
        return &Call<R, A...>;
    }

    template <class... A> decltype(auto) operator()(A&&... args) const {
        return Kernel::Run(std::forward<A>(args)...);
    }
};

} // namespace primitive_entry
