// GUIDs, the root interface and the intrusive interface pointer.
//
// An interface is an abstract struct deriving virtually from `IInterface`
// with a `static constexpr TGUID IID`. Objects answer interfaces through
// `QueryInterface(IID, Out)`, which stores a pointer to the requested
// interface type (as void*) and returns S_OK, or E_NOINTERFACE. Reference
// counts change through `_AddRef`/`_Release`; `IPtr<I>` does that for you and
// releases in reverse order of declaration at scope exit.
//
// Ownership: an IPtr holds one counted reference. Threads: reference counts of
// the object model are atomic; an IPtr itself is not shared between threads
// without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/core/PlatformTypes.h"

struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {};

    friend constexpr bool operator==(const TGUID& A, const TGUID& B) {
        if (A.D1 != B.D1 || A.D2 != B.D2 || A.D3 != B.D3)
            return false;
        for (int I = 0; I < 8; ++I)
            if (A.D4[I] != B.D4[I])
                return false;
        return true;
    }
    constexpr bool IsNull() const { return *this == TGUID{}; }
};

namespace pn_detail {
constexpr int HexDigit(char C) {
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                  : -1;
}
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; false on any other text.
constexpr bool ParseGUID(const char* S, std::size_t Length, TGUID& G) {
    if (Length != 38 || S[0] != '{' || S[37] != '}')
        return false;
    // Positions of the 32 hexadecimal digits, field by field.
    constexpr int Dash[4] = {9, 14, 19, 24};
    for (int D : Dash)
        if (S[D] != '-')
            return false;
    std::uint8_t Bytes[16] = {};
    int Pos = 1;
    for (int I = 0; I < 16; ++I) {
        if (Pos == 9 || Pos == 14 || Pos == 19 || Pos == 24)
            ++Pos;
        int Hi = HexDigit(S[Pos]), Lo = HexDigit(S[Pos + 1]);
        if (Hi < 0 || Lo < 0)
            return false;
        Bytes[I] = static_cast<std::uint8_t>(Hi * 16 + Lo);
        Pos += 2;
    }
    G.D1 = (std::uint32_t(Bytes[0]) << 24) | (std::uint32_t(Bytes[1]) << 16) |
           (std::uint32_t(Bytes[2]) << 8) | Bytes[3];
    G.D2 = static_cast<std::uint16_t>((Bytes[4] << 8) | Bytes[5]);
    G.D3 = static_cast<std::uint16_t>((Bytes[6] << 8) | Bytes[7]);
    for (int I = 0; I < 8; ++I)
        G.D4[I] = Bytes[8 + I];
    return true;
}
} // namespace pn_detail

// A GUID from its braced text at compile time; malformed text does not compile.
template <std::size_t N> consteval TGUID MakeGUID(const char (&Text)[N]) {
    TGUID G;
    if (!pn_detail::ParseGUID(Text, N - 1, G))
        throw "malformed GUID text";
    return G;
}

// "{208F9564-3C20-4C97-BB77-2FC5AE6E4194}": 38 characters, upper-case digits.
std::string GUIDToString(const TGUID& AGUID);
// The inverse of GUIDToString (digits of either case); raises EConvertError
// naming the text when it is not a braced GUID.
TGUID StringToGUID(const std::string& AText);

struct IInterface {
    static constexpr TGUID IID = MakeGUID("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(const TGUID& IID, void** Obj) = 0;
    virtual std::int32_t _AddRef() = 0;
    virtual std::int32_t _Release() = 0;

protected:
    ~IInterface() = default;
};

// Intrusive counted pointer to an interface (or to any class with
// _AddRef/_Release). Copying adds a reference, destruction releases one.
template <class I> class IPtr {
public:
    IPtr() = default;
    IPtr(std::nullptr_t) {}
    IPtr(I* P) : FPtr(P) {
        if (FPtr)
            FPtr->_AddRef();
    }
    IPtr(const IPtr& Other) : IPtr(Other.FPtr) {}
    IPtr(IPtr&& Other) noexcept : FPtr(std::exchange(Other.FPtr, nullptr)) {}
    template <class J> IPtr(const IPtr<J>& Other) : IPtr(static_cast<I*>(Other.Get())) {}
    ~IPtr() { Reset(); }

    IPtr& operator=(IPtr Other) noexcept {
        std::swap(FPtr, Other.FPtr);
        return *this;
    }

    void Reset() {
        if (I* P = std::exchange(FPtr, nullptr))
            P->_Release();
    }
    // Takes over a reference that the caller already counted.
    static IPtr Adopt(I* P) {
        IPtr R;
        R.FPtr = P;
        return R;
    }

    I* Get() const { return FPtr; }
    I* operator->() const { return FPtr; }
    I& operator*() const { return *FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }
    friend bool operator==(const IPtr& A, const IPtr& B) { return A.FPtr == B.FPtr; }
    friend bool operator==(const IPtr& A, std::nullptr_t) { return A.FPtr == nullptr; }

private:
    I* FPtr = nullptr;
};

// Asks Obj for interface I; an empty pointer when Obj is null or lacks it.
template <class I> IPtr<I> Supports(IInterface* Obj) {
    void* Out = nullptr;
    if (Obj && Obj->QueryInterface(I::IID, &Out) == S_OK && Out)
        return IPtr<I>::Adopt(static_cast<I*>(Out));
    return nullptr;
}
template <class I, class J> IPtr<I> Supports(const IPtr<J>& Obj) { return Supports<I>(Obj.Get()); }

// For QueryInterface implementations: stores Self as the first of Is... whose
// IID matches, adding a reference; true when one matched.
template <class... Is, class T> bool GetInterfaceOf(T* Self, const TGUID& IID, void** Obj) {
    bool Found = false;
    ((!Found && IID == Is::IID ? (*Obj = static_cast<Is*>(Self), Found = true) : false), ...);
    if (Found)
        static_cast<IInterface*>(Self)->_AddRef();
    return Found;
}
