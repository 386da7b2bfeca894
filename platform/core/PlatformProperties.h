// Published properties: per class, an ordered list of named, typed properties
// with a getter, an optional setter, a stored flag and (for ordinals) a
// default. A class lists its own properties in a static
// `DeclareProperties(TPropertyDeclarer<Self>&)`; the class metadata appends
// them after those of its base classes, so a class's property list is in
// declaration order with base classes first.
//
//     static void DeclareProperties(TPropertyDeclarer<TCBTimer>& P) {
//         P.Property("Enabled", &TCBTimer::GetEnabled, &TCBTimer::SetEnabled).Default(true);
//         P.Property("OnTimer", &TCBTimer::GetOnTimer, &TCBTimer::SetOnTimer);
//     }
//
// Values travel as `TValue`: ordinals (integers, enumerations, Booleans,
// characters) as Int64, floats as Extended, texts as std::string, objects as
// TObject*, events as TMethodValue. Enumeration types used as properties
// name their values with PN_ENUM_NAMES.
//
// Ownership: the lists belong to the class metadata and live for the process.
// Threads: built once on first use of a class (thread-safe static
// initialisation), read-only afterwards. Get/Set run on the caller's thread and
// take whatever lock the property's own getter and setter take.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

#include "platform/core/PlatformMethods.h"
#include "platform/core/PlatformTypes.h"

class TObject;
class TClassInfo;

enum class TTypeKind {
    tkUnknown,
    tkInteger,     // 8/16/32-bit integers, colours, cursors
    tkChar,        // 8-bit character
    tkWChar,       // UTF-16 code unit (Char)
    tkEnumeration, // enumerations and Boolean
    tkFloat,       // Single, Double, Extended, TDateTime
    tkSet,
    tkClass,   // object-typed property
    tkMethod,  // event
    tkLString, // AnsiString
    tkUString, // string
    tkInt64,
    tkVariant,
};

enum class TFloatType { ftNone, ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

using TValue = std::variant<std::monostate, Int64, Extended, std::string, TObject*, TMethodValue>;

struct TPropInfo {
    std::string Name;
    TTypeKind Kind = TTypeKind::tkUnknown;
    std::string TypeName; // "Integer", "Boolean", "TDateTime", "TNotifyEvent" ...
    TFloatType FloatType = TFloatType::ftNone;
    const TClassInfo* PropClass = nullptr;  // tkClass: the declared class of the value
    std::vector<std::string> EnumNames;     // tkEnumeration, tkSet: value names in order
    const std::type_info* MethodType = nullptr; // tkMethod: the method pointer type
    std::function<TValue(TObject*)> Get;
    std::function<void(TObject*, const TValue&)> Set; // empty: read-only
    bool StoredAlways = true;                         // false: never stored
    std::function<bool(TObject*)> StoredTest;         // optional stored predicate
    bool HasDefault = false;                          // ordinals only
    Int64 Default = 0;

    bool IsWritable() const { return static_cast<bool>(Set); }
    // Whether the value of this property on Obj is to be stored.
    bool IsStored(TObject* Obj) const;
};

// Names of an enumeration's values, for enumeration properties:
//     PN_ENUM_NAMES(TDFClockSource, "csInternal", "csExternal")
template <class E> struct TEnumInfo;
#define PN_ENUM_NAMES(Type, ...)                                                                   \
    template <> struct TEnumInfo<Type> {                                                           \
        static constexpr const char* Name = #Type;                                                 \
        static std::vector<std::string> Names() { return {__VA_ARGS__}; }                          \
    };

namespace pn_detail {
// How a C++ value type appears as a property.
template <class V, class = void> struct PropType;

template <class V> struct PropOrdinal {
    static TValue ToValue(V X) { return static_cast<Int64>(X); }
    static V FromValue(const TValue& X) { return static_cast<V>(std::get<Int64>(X)); }
};
#define PN_PROP_ORDINAL(Type, KindName, TypeText)                                                  \
    template <> struct PropType<Type> : PropOrdinal<Type> {                                        \
        static constexpr TTypeKind Kind = TTypeKind::KindName;                                     \
        static constexpr const char* Name = TypeText;                                              \
    };
PN_PROP_ORDINAL(bool, tkEnumeration, "Boolean")
PN_PROP_ORDINAL(std::int8_t, tkInteger, "ShortInt")
PN_PROP_ORDINAL(std::int16_t, tkInteger, "SmallInt")
PN_PROP_ORDINAL(std::int32_t, tkInteger, "Integer")
PN_PROP_ORDINAL(std::uint8_t, tkInteger, "Byte")
PN_PROP_ORDINAL(std::uint16_t, tkInteger, "Word")
PN_PROP_ORDINAL(std::uint32_t, tkInteger, "Cardinal")
PN_PROP_ORDINAL(std::int64_t, tkInt64, "Int64")
PN_PROP_ORDINAL(char16_t, tkWChar, "Char")
PN_PROP_ORDINAL(TColor, tkInteger, "TColor")
PN_PROP_ORDINAL(TGPColor, tkInteger, "TGPColor")
PN_PROP_ORDINAL(TCursor, tkInteger, "TCursor")
#undef PN_PROP_ORDINAL

template <class V, TFloatType F> struct PropFloat {
    static constexpr TTypeKind Kind = TTypeKind::tkFloat;
    static constexpr TFloatType Float = F;
    static TValue ToValue(V X) { return static_cast<Extended>(X); }
    static V FromValue(const TValue& X) { return static_cast<V>(std::get<Extended>(X)); }
};
template <> struct PropType<float> : PropFloat<float, TFloatType::ftSingle> {
    static constexpr const char* Name = "Single";
};
template <> struct PropType<double> : PropFloat<double, TFloatType::ftDouble> {
    static constexpr const char* Name = "Double";
};
template <> struct PropType<long double> : PropFloat<long double, TFloatType::ftExtended> {
    static constexpr const char* Name = "Extended";
};
template <> struct PropType<TDateTime> {
    static constexpr TTypeKind Kind = TTypeKind::tkFloat;
    static constexpr TFloatType Float = TFloatType::ftDouble;
    static constexpr const char* Name = "TDateTime";
    static TValue ToValue(TDateTime X) { return static_cast<Extended>(X.Value); }
    static TDateTime FromValue(const TValue& X) {
        return TDateTime(static_cast<double>(std::get<Extended>(X)));
    }
};
template <> struct PropType<std::string> {
    static constexpr TTypeKind Kind = TTypeKind::tkUString;
    static constexpr const char* Name = "string";
    static TValue ToValue(const std::string& X) { return X; }
    static std::string FromValue(const TValue& X) { return std::get<std::string>(X); }
};
template <> struct PropType<AnsiString> {
    static constexpr TTypeKind Kind = TTypeKind::tkLString;
    static constexpr const char* Name = "AnsiString";
    static TValue ToValue(const AnsiString& X) { return X.Value; }
    static AnsiString FromValue(const TValue& X) { return AnsiString(std::get<std::string>(X)); }
};
template <class E> struct PropType<E, std::enable_if_t<std::is_enum_v<E> && sizeof(TEnumInfo<E>) != 0>>
    : PropOrdinal<E> {
    static constexpr TTypeKind Kind = TTypeKind::tkEnumeration;
    static constexpr const char* Name = TEnumInfo<E>::Name;
};
// A set of enumeration values is stored as its bits, named by the enumeration.
template <class E> struct PropType<TSet<E>, std::enable_if_t<sizeof(TEnumInfo<E>) != 0>> {
    static constexpr TTypeKind Kind = TTypeKind::tkSet;
    static constexpr const char* Name = nullptr; // "set of" the enumeration
    static TValue ToValue(TSet<E> X) { return static_cast<Int64>(X.Bits()); }
    static TSet<E> FromValue(const TValue& X) {
        return TSet<E>::FromBits(static_cast<std::uint32_t>(std::get<Int64>(X)));
    }
};
template <class C> struct PropType<C*, std::enable_if_t<std::is_class_v<C>>> {
    static constexpr TTypeKind Kind = TTypeKind::tkClass;
    static constexpr const char* Name = nullptr; // the class's own name
    static TValue ToValue(C* X) { return static_cast<TObject*>(X); }
    static C* FromValue(const TValue& X) { return static_cast<C*>(std::get<TObject*>(X)); }
};
template <class R, class... A> struct PropType<TMethod<R(A...)>> {
    static constexpr TTypeKind Kind = TTypeKind::tkMethod;
    static constexpr const char* Name = "TMethod";
    static TValue ToValue(const TMethod<R(A...)>& X) { return X.ToValue(); }
    static TMethod<R(A...)> FromValue(const TValue& X) {
        return TMethod<R(A...)>::FromValue(std::get<TMethodValue>(X));
    }
};
template <> struct PropType<TNotifyEvent> {
    static constexpr TTypeKind Kind = TTypeKind::tkMethod;
    static constexpr const char* Name = "TNotifyEvent";
    static TValue ToValue(const TNotifyEvent& X) { return X.ToValue(); }
    static TNotifyEvent FromValue(const TValue& X) {
        return TNotifyEvent::FromValue(std::get<TMethodValue>(X));
    }
};
template <class V> using Bare = std::remove_cvref_t<V>;
} // namespace pn_detail

// Refines the property just declared.
class TPropRef {
public:
    explicit TPropRef(TPropInfo& AInfo) : FInfo(AInfo) {}
    // Default of an ordinal property (the writer skips values equal to it).
    template <class V> TPropRef& Default(V AValue) {
        FInfo.HasDefault = true;
        FInfo.Default = static_cast<Int64>(AValue);
        return *this;
    }
    TPropRef& NoDefault() {
        FInfo.HasDefault = false;
        return *this;
    }
    TPropRef& Stored(bool AStored) {
        FInfo.StoredAlways = AStored;
        return *this;
    }
    TPropRef& StoredIf(std::function<bool(TObject*)> ATest) {
        FInfo.StoredTest = std::move(ATest);
        return *this;
    }
    TPropRef& TypeName(std::string AName) {
        FInfo.TypeName = std::move(AName);
        return *this;
    }
    TPropInfo& Info() { return FInfo; }

private:
    TPropInfo& FInfo;
};

template <class T> class TPropertyDeclarer {
public:
    explicit TPropertyDeclarer(std::vector<TPropInfo>& AOut) : FOut(AOut) {}

    // Property read by a getter method and written by a setter method.
    template <class G, class S>
    TPropRef Property(const char* AName, G (T::*AGetter)() const, void (T::*ASetter)(S)) {
        using V = pn_detail::Bare<G>;
        TPropInfo& P = Add<V>(AName);
        P.Get = [AGetter](TObject* O) { return pn_detail::PropType<V>::ToValue((Self(O)->*AGetter)()); };
        P.Set = [ASetter](TObject* O, const TValue& X) {
            (Self(O)->*ASetter)(pn_detail::PropType<V>::FromValue(X));
        };
        return TPropRef(P);
    }
    // Read-only property through a getter method.
    template <class G> TPropRef Property(const char* AName, G (T::*AGetter)() const) {
        using V = pn_detail::Bare<G>;
        TPropInfo& P = Add<V>(AName);
        P.Get = [AGetter](TObject* O) { return pn_detail::PropType<V>::ToValue((Self(O)->*AGetter)()); };
        return TPropRef(P);
    }
    // Property read from a field and written through a setter method.
    template <class V, class S>
    TPropRef Property(const char* AName, V T::*AField, void (T::*ASetter)(S)) {
        TPropInfo& P = Add<V>(AName);
        P.Get = [AField](TObject* O) { return pn_detail::PropType<V>::ToValue(Self(O)->*AField); };
        P.Set = [ASetter](TObject* O, const TValue& X) {
            (Self(O)->*ASetter)(pn_detail::PropType<V>::FromValue(X));
        };
        return TPropRef(P);
    }
    // Property read and written directly on a field, without a lock.
    template <class V> TPropRef Property(const char* AName, V T::*AField) {
        TPropInfo& P = Add<V>(AName);
        P.Get = [AField](TObject* O) { return pn_detail::PropType<V>::ToValue(Self(O)->*AField); };
        P.Set = [AField](TObject* O, const TValue& X) {
            Self(O)->*AField = pn_detail::PropType<V>::FromValue(X);
        };
        return TPropRef(P);
    }

private:
    static T* Self(TObject* O) { return static_cast<T*>(O); }

    template <class V> TPropInfo& Add(const char* AName) {
        using PT = pn_detail::PropType<V>;
        TPropInfo P;
        P.Name = AName;
        P.Kind = PT::Kind;
        if constexpr (PT::Kind == TTypeKind::tkFloat)
            P.FloatType = PT::Float;
        if constexpr (PT::Kind == TTypeKind::tkClass) {
            using C = std::remove_pointer_t<V>;
            P.PropClass = &C::StaticClass();
            P.TypeName = ClassNameOf(*P.PropClass);
        } else if constexpr (PT::Kind == TTypeKind::tkSet) {
            P.TypeName = std::string("set of ") + TEnumInfo<typename SetElement<V>::Type>::Name;
            P.EnumNames = TEnumInfo<typename SetElement<V>::Type>::Names();
        } else {
            P.TypeName = PT::Name;
        }
        if constexpr (PT::Kind == TTypeKind::tkMethod)
            P.MethodType = &typeid(V);
        if constexpr (PT::Kind == TTypeKind::tkEnumeration && std::is_enum_v<V>)
            P.EnumNames = TEnumInfo<V>::Names();
        if constexpr (PT::Kind == TTypeKind::tkEnumeration && std::is_same_v<V, bool>)
            P.EnumNames = {"False", "True"};
        FOut.push_back(std::move(P));
        return FOut.back();
    }
    static std::string ClassNameOf(const TClassInfo& C);
    template <class S> struct SetElement;
    template <class E> struct SetElement<TSet<E>> { using Type = E; };

    std::vector<TPropInfo>& FOut;
};

// Published-property access by name. Raise EPropertyError for an unknown name
// or, on write, a read-only property.
const TPropInfo* FindPropInfo(const TObject* AObject, std::string_view AName);
TValue GetPropValue(TObject* AObject, std::string_view AName);
void SetPropValue(TObject* AObject, std::string_view AName, const TValue& AValue);
// The published properties of AObject's class sorted by name (case-sensitive).
std::vector<const TPropInfo*> GetPropListSorted(const TObject* AObject);
