// Basic value types of the object model: the fixed-width integer names, the
// colour, cursor and date types that property setters keep apart, result codes
// of interface queries and the wait constant.
//
// Ownership: plain values. Threads: no state.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using SmallInt = std::int16_t;
using Word = std::uint16_t;
using Byte = std::uint8_t;
using Int64 = std::int64_t;
using Single = float;
using Real = double;
using Extended = long double; // 80-bit extended on x86-64
using Boolean = bool;
using Char = char16_t; // one UTF-16 code unit

// Result of an interface query.
using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// Wait without limit.
constexpr Cardinal INFINITE = 0xFFFFFFFFu;

// Colour as 0x00BBGGRR (signed 32-bit); a type of its own so that setters and
// properties of colours stay apart from plain integers.
enum class TColor : std::int32_t {};
// ARGB colour of the graphics interface (unsigned 32-bit).
enum class TGPColor : std::uint32_t {};
// Cursor number (signed 16-bit).
enum class TCursor : std::int16_t {};

constexpr TColor MakeColor(std::uint32_t BBGGRR) { return static_cast<TColor>(BBGGRR); }

// Date and time as days since 30 December 1899 (64-bit float). A struct so that
// it stays apart from Real in overloads; compares like the double it holds.
struct TDateTime {
    double Value = 0.0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double AValue) : Value(AValue) {}
    friend constexpr bool operator==(TDateTime A, TDateTime B) { return A.Value == B.Value; }
    friend constexpr bool operator<(TDateTime A, TDateTime B) { return A.Value < B.Value; }
    friend constexpr bool operator>(TDateTime A, TDateTime B) { return A.Value > B.Value; }
};

// 8-bit text, kept apart from the UTF-8 `std::string` used for `string`.
struct AnsiString {
    std::string Value;
    AnsiString() = default;
    AnsiString(std::string AValue) : Value(std::move(AValue)) {}
    AnsiString(const char* AValue) : Value(AValue) {}
    friend bool operator==(const AnsiString& A, const AnsiString& B) { return A.Value == B.Value; }
};

// Small set of enumeration values (at most 32), like `[nsNewLink, nsLastIteration]`.
template <class E> class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> AValues) {
        for (E V : AValues)
            FBits |= Bit(V);
    }
    constexpr bool Contains(E V) const { return (FBits & Bit(V)) != 0; }
    constexpr TSet& Include(E V) {
        FBits |= Bit(V);
        return *this;
    }
    constexpr TSet& Exclude(E V) {
        FBits &= ~Bit(V);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint32_t Bits() const { return FBits; }
    static constexpr TSet FromBits(std::uint32_t ABits) {
        TSet S;
        S.FBits = ABits;
        return S;
    }
    friend constexpr TSet operator+(TSet A, TSet B) { return FromBits(A.FBits | B.FBits); }
    friend constexpr TSet operator-(TSet A, TSet B) { return FromBits(A.FBits & ~B.FBits); }
    friend constexpr TSet operator*(TSet A, TSet B) { return FromBits(A.FBits & B.FBits); }
    friend constexpr bool operator==(TSet A, TSet B) = default;

private:
    static constexpr std::uint32_t Bit(E V) { return 1u << static_cast<unsigned>(V); }
    std::uint32_t FBits = 0;
};
