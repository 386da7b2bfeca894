// Method pointers: an object and one of its member functions, as one value.
// Events (`OnTimer`, `OnChange`), submit routines and update routines are
// method pointers. Two method pointers are equal when they name the same
// object and the same member function; one is assigned when its code is set.
//
//     TNotifyEvent E = MakeMethod<&TForm1::TimerTick>(Form);
//     if (E) E(Sender);
//
// Ownership: a method pointer does not own its object.
// Threads: a plain value; calling it runs the member on the calling thread.
#pragma once

#include <cstddef>
#include <utility>

class TObject;

// Type-erased form of any method pointer, used where methods are stored
// without their signature (published event properties).
struct TMethodValue {
    void* Data = nullptr;
    void (*Code)() = nullptr;
    friend bool operator==(const TMethodValue&, const TMethodValue&) = default;
};

template <class Sig> class TMethod;

template <class R, class... A> class TMethod<R(A...)> {
public:
    using TCode = R (*)(void*, A...);

    TMethod() = default;
    TMethod(std::nullptr_t) {}
    TMethod(void* AData, TCode ACode) : Data(AData), Code(ACode) {}

    // Binds member function `Member` of class C to Obj.
    template <auto Member, class C> static TMethod Bind(C* Obj) {
        return TMethod(const_cast<void*>(static_cast<const void*>(Obj)), &Thunk<Member, C>);
    }

    bool Assigned() const { return Code != nullptr; }
    explicit operator bool() const { return Code != nullptr; }
    R operator()(A... Args) const { return Code(Data, std::forward<A>(Args)...); }

    friend bool operator==(const TMethod& X, const TMethod& Y) {
        return X.Data == Y.Data && X.Code == Y.Code;
    }

    TMethodValue ToValue() const { return {Data, reinterpret_cast<void (*)()>(Code)}; }
    static TMethod FromValue(const TMethodValue& V) {
        return TMethod(V.Data, reinterpret_cast<TCode>(V.Code));
    }

    void* Data = nullptr; // the object
    TCode Code = nullptr; // the routine, called with Data first

private:
    template <auto Member, class C> static R Thunk(void* Self, A... Args) {
        return (static_cast<C*>(Self)->*Member)(std::forward<A>(Args)...);
    }
};

namespace pn_detail {
template <class T> struct MemberTraits;
template <class C, class R, class... A> struct MemberTraits<R (C::*)(A...)> {
    using Class = C;
    using Method = TMethod<R(A...)>;
};
template <class C, class R, class... A> struct MemberTraits<R (C::*)(A...) const> {
    using Class = const C;
    using Method = TMethod<R(A...)>;
};
} // namespace pn_detail

// MakeMethod<&TClass::Member>(Obj): the method pointer of Member on Obj.
template <auto Member, class T> auto MakeMethod(T* Obj) {
    using Traits = pn_detail::MemberTraits<decltype(Member)>;
    return Traits::Method::template Bind<Member, typename Traits::Class>(Obj);
}

// The standard event: a handler receives the object that raised it.
using TNotifyEvent = TMethod<void(TObject* Sender)>;
