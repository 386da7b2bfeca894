// Object model: class names and inheritance, two-phase creation and
// destruction, the class registry, interfaces, GUID text, method pointers and
// published properties.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/PlatformClasses.h"

namespace {

// Each two-phase hook of TBase appends "after " or "before " plus the result of Hook(), so the
// order and the reached override can be read back; TwoPhaseHooksReachOverrides clears it first
// because other tests also create TBase objects.
std::vector<std::string> Calls;

class TBase : public TObject {
    PN_CLASS(TBase, TObject)
    void AfterConstruction() override { Calls.push_back(std::string("after ") + Hook()); }
    void BeforeDestruction() override { Calls.push_back(std::string("before ") + Hook()); }
    // Virtual so the recorded text shows which class's override the hooks reached.
    virtual const char* Hook() { return "base"; }
};

class TDerived : public TBase {
    PN_CLASS(TDerived, TBase)
    const char* Hook() override { return "derived"; }
};

TEST(ObjectModel, ClassNamesAndInheritanceByName) {
    TDerived* D = Create<TDerived>();
    EXPECT_STREQ(D->ClassName(), "TDerived");
    EXPECT_STREQ(D->ClassType().Parent->Name, "TBase");
    EXPECT_TRUE(D->InheritsFrom("TBase"));
    EXPECT_TRUE(D->InheritsFrom("TObject"));
    EXPECT_FALSE(D->InheritsFrom("tbase")); // names compare case-sensitively
    // InheritsFrom on class types walks from a class up to its ancestors only, so a base never
    // inherits from its own descendant.
    EXPECT_FALSE(TBase::StaticClass().InheritsFrom(TDerived::StaticClass()));
    EXPECT_TRUE(Is<TBase>(D));
    // Unlike Is, which only answers true or false, As raises EInvalidCast when the object is not
    // of the requested class.
    EXPECT_THROW(As<TComponent>(D), EInvalidCast);
    D->Free();
}

TEST(ObjectModel, TwoPhaseHooksReachOverrides) {
    Calls.clear();
    TObject* O = Create<TDerived>();
    O->Free();
    // Both entries read "derived" because AfterConstruction runs only after the TDerived
    // constructor has finished and BeforeDestruction before any destructor starts; a virtual call
    // made inside a constructor or destructor would reach TBase's "base" instead.
    EXPECT_EQ(Calls, (std::vector<std::string>{"after derived", "before derived"}));
}

TEST(ObjectModel, RegistryCreatesByName) {
    RegisterClass(TDerived::StaticClass());
    EXPECT_EQ(GetClass("TDerived"), &TDerived::StaticClass());
    // The two lookups differ on an unknown name: GetClass returns nullptr, while FindClass raises
    // EConvertError.
    EXPECT_EQ(GetClass("TNowhere"), nullptr);
    EXPECT_THROW(FindClass("TNowhere"), EConvertError);
    TObject* O = FindClass("TDerived").Create();
    EXPECT_STREQ(O->ClassName(), "TDerived");
    O->Free();
    // Unregistering takes the class out again, which the next line checks, so later lookups by
    // this name find nothing.
    UnRegisterClass(TDerived::StaticClass());
    EXPECT_EQ(GetClass("TDerived"), nullptr);
}

// Virtual inheritance gives a class that implements several of these interfaces a single
// IInterface subobject.
struct IFoo : virtual IInterface {
    // The two IIDs differ only in their last digit, and Supports<IBar> must still fail for TFoo,
    // so the lookup compares the whole GUID.
    static constexpr TGUID IID = MakeGUID("{6A3C1F00-1111-4222-8333-944455556666}");
    virtual int Foo() = 0;
};
struct IBar : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{6A3C1F00-1111-4222-8333-944455556667}");
};

// Counts destructor runs; each test that reads it resets it first, and TSharedNote counts only
// when its note reached 7.
int Destroyed = 0;
class TFoo : public TInterfacedObject, public IFoo {
    PN_CLASS(TFoo, TInterfacedObject)
    TFoo() { IPtr<IFoo> Self(this); } // a reference taken in the constructor does not free it
    ~TFoo() override { ++Destroyed; }
    int Foo() override { return 42; }
    // Answers IFoo itself and passes any other IID on to TInterfacedObject's own lookup, which
    // covers IInterface.
    bool GetInterface(const TGUID& IID, void** Obj) override {
        return GetInterfaceOf<IFoo>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
    }
};

TEST(Interfaces, QueryAndCountedLifetime) {
    Destroyed = 0;
    {
        IPtr<IInterface> Root = CreateRef<TFoo>();
        EXPECT_EQ(Destroyed, 0);
        // Supports returns an empty IPtr when the interface is missing, so ASSERT_TRUE stops
        // before Foo is dereferenced.
        IPtr<IFoo> Foo = Supports<IFoo>(Root);
        ASSERT_TRUE(Foo);
        EXPECT_EQ(Foo->Foo(), 42);
        EXPECT_FALSE(Supports<IBar>(Root));
        void* Out = nullptr;
        // A failed query returns E_NOINTERFACE and writes nullptr to the out pointer.
        EXPECT_EQ(Root->QueryInterface(IBar::IID, &Out), E_NOINTERFACE);
        EXPECT_EQ(Out, nullptr);
    }
    // Leaving the scope drops both Root and Foo; the object is destroyed once, by the last
    // release.
    EXPECT_EQ(Destroyed, 1);
}

// The count as each way of making leaves it: one reference held, the object
// freed once, by the release that drops the last reference.
TEST(Interfaces, CountsOfEachWayOfMaking) {
    struct TRow {
        const char* Way;
        IPtr<TFoo> (*Make)();
    };
    const TRow Rows[] = {
        {"CreateRef", [] { return CreateRef<TFoo>(); }},
        {"Create then IPtr", [] { return IPtr<TFoo>(Create<TFoo>()); }},
    };
    for (const TRow& Row : Rows) {
        Destroyed = 0;
        IPtr<TFoo> First = Row.Make();
        // Both ways of making must leave exactly one reference, the one held by First.
        EXPECT_EQ(First->RefCount(), 1) << Row.Way;
        IPtr<TFoo> Second = First;
        EXPECT_EQ(First->RefCount(), 2) << Row.Way;
        Second.Reset();
        EXPECT_EQ(First->RefCount(), 1) << Row.Way;
        // Dropping the copy only lowers the count, 2 to 1; the destructor waits for the last
        // reference.
        EXPECT_EQ(Destroyed, 0) << Row.Way;
        First.Reset();
        EXPECT_EQ(Destroyed, 1) << Row.Way;
    }
}

class TFailsAfterConstruction : public TInterfacedObject {
    PN_CLASS(TFailsAfterConstruction, TInterfacedObject)
    ~TFailsAfterConstruction() override { ++Destroyed; }
    // The base hook runs before the throw. CreateRef must pass the EConvertError on and still
    // destroy the half-made object exactly once.
    void AfterConstruction() override {
        TInterfacedObject::AfterConstruction();
        throw EConvertError("refused");
    }
};

TEST(Interfaces, CreateRefDeletesAnObjectWhoseAfterConstructionRaises) {
    Destroyed = 0;
    EXPECT_THROW(CreateRef<TFailsAfterConstruction>(), EConvertError);
    EXPECT_EQ(Destroyed, 1);
}

// Two holders on two threads drop their references at once: the object goes
// exactly once, and its destructor sees what the other thread wrote before
// its release (a thread sanitizer run checks the ordering).
class TSharedNote : public TInterfacedObject {
    PN_CLASS(TSharedNote, TInterfacedObject)
    ~TSharedNote() override {
        if (Note == 7)
            ++Destroyed;
    }
    int Note = 0;
};

TEST(Interfaces, LastReferencesDroppedOnTwoThreads) {
    Destroyed = 0;
    constexpr int Rounds = 2000;
    for (int I = 0; I < Rounds; ++I) {
        IPtr<TSharedNote> Mine = CreateRef<TSharedNote>();
        IPtr<TSharedNote> Theirs = Mine;
        // The thread owns one of the two references by move, writes Note and then releases. The
        // main thread releases Mine at the same time, so either release may be the last one.
        std::thread Other([Held = std::move(Theirs)]() mutable {
            Held->Note = 7;
            Held.Reset();
        });
        Mine.Reset();
        Other.join();
        // One more per round: each object is destroyed once, and its destructor saw Note == 7
        // whichever thread released last.
        EXPECT_EQ(Destroyed, I + 1);
    }
}

TEST(Interfaces, GUIDTextBothWays) {
    // constexpr forces MakeGUID to parse the text at compile time.
    constexpr TGUID G = MakeGUID("{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
    EXPECT_EQ(GUIDToString(G), "{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
    // Lowercase hex parses to the same GUID that prints in uppercase.
    EXPECT_EQ(StringToGUID("{208f9564-3c20-4c97-bb77-2fc5ae6e4194}"), G);
    EXPECT_TRUE(TGUID{}.IsNull());
    EXPECT_EQ(GUIDToString(TGUID{}), "{00000000-0000-0000-0000-000000000000}");
    // Rejected inputs: an empty string, no braces, one digit short, '+' for a separator, and a
    // non-hex digit.
    for (const char* Bad : {"", "208F9564-3C20-4C97-BB77-2FC5AE6E4194",
                            "{208F9564-3C20-4C97-BB77-2FC5AE6E419}", "{208F9564+3C20-4C97-BB77-2FC5AE6E4194}",
                            "{208F9564-3C20-4C97-BB77-2FC5AE6E419G}"})
        EXPECT_THROW(StringToGUID(Bad), EConvertError) << Bad;
}

// Add and Twice have the same signature, so comparisons can tell a method pointer's member apart,
// not just its object.
struct TTarget {
    int Sum = 0;
    void Add(int X) { Sum += X; }
    void Twice(int X) { Sum += 2 * X; }
};

TEST(Methods, ComparableAndCallable) {
    TTarget A, B;
    auto M1 = MakeMethod<&TTarget::Add>(&A);
    auto M2 = MakeMethod<&TTarget::Add>(&A);
    auto M3 = MakeMethod<&TTarget::Twice>(&A);
    auto M4 = MakeMethod<&TTarget::Add>(&B);
    EXPECT_TRUE(M1 == M2);
    EXPECT_FALSE(M1 == M3); // same object, other member
    EXPECT_FALSE(M1 == M4); // same member, other object
    M1(3);
    M3(3);
    // Add contributes 3 and Twice 2 * 3, so the sum is 9.
    EXPECT_EQ(A.Sum, 9);
    TMethod<void(int)> Empty;
    EXPECT_FALSE(Empty);
    // Converting to the stored value and back gives an equal method.
    EXPECT_TRUE(decltype(M1)::FromValue(M1.ToValue()) == M1);
}

enum class TMode : std::uint8_t { mdOne, mdTwo };
} // namespace
// Names given in enumerator order; FindPropInfo reports them as the EnumNames of Mode.
PN_ENUM_NAMES(TMode, "mdOne", "mdTwo")
namespace {

class TPropBase : public TPersistent {
    PN_CLASS(TPropBase, TPersistent)
    int GetCount() const { return FCount; }
    // The setter stores ten times its argument, so a value of 4 reading back as 40 proves the
    // property used the setter rather than writing the field.
    void SetCount(int A) { FCount = A * 10; }
    static void DeclareProperties(TPropertyDeclarer<TPropBase>& P) {
        // The default of 3 matches FCount's initial value.
        P.Property("Count", &TPropBase::GetCount, &TPropBase::SetCount).Default(3);
        // Bound to the field directly: reading and writing go straight to FGain.
        P.Property("Gain", &TPropBase::FGain);
    }
    int FCount = 3;
    double FGain = 1.5;
};

class TPropChild : public TPropBase {
    PN_CLASS(TPropChild, TPropBase)
    static void DeclareProperties(TPropertyDeclarer<TPropChild>& P) {
        // An enumeration default is kept as its ordinal, so mdTwo reads back as 1.
        P.Property("Mode", &TPropChild::FMode).Default(TMode::mdTwo);
        P.Property("Alpha", &TPropChild::FAlpha);
        // Stored(false) makes IsStored report false for any instance.
        P.Property("When", &TPropChild::FWhen).Stored(false);
        P.Property("OnChange", &TPropChild::FOnChange);
    }
    TMode FMode = TMode::mdTwo;
    std::string FAlpha;
    TDateTime FWhen;
    TNotifyEvent FOnChange;
};

TEST(Properties, DeclarationOrderBaseFirstWithTypes) {
    std::vector<std::string> Names;
    // Properties() lists the base class's properties first, each class in declaration order;
    // TypeName maps int to Integer, double to Double and std::string to string.
    for (const TPropInfo* P : TPropChild::StaticClass().Properties())
        Names.push_back(P->Name + ":" + P->TypeName);
    EXPECT_EQ(Names, (std::vector<std::string>{"Count:Integer", "Gain:Double", "Mode:TMode",
                                               "Alpha:string", "When:TDateTime",
                                               "OnChange:TNotifyEvent"}));
    std::vector<std::string> Sorted;
    TPropChild* C = Create<TPropChild>();
    // The sorted list orders the same properties by name, mixing base and child.
    for (const TPropInfo* P : GetPropListSorted(C))
        Sorted.push_back(P->Name);
    EXPECT_EQ(Sorted, (std::vector<std::string>{"Alpha", "Count", "Gain", "Mode", "OnChange", "When"}));

    const TPropInfo* Mode = FindPropInfo(C, "Mode");
    ASSERT_TRUE(Mode);
    EXPECT_EQ(Mode->Kind, TTypeKind::tkEnumeration);
    EXPECT_EQ(Mode->EnumNames, (std::vector<std::string>{"mdOne", "mdTwo"}));
    EXPECT_TRUE(Mode->HasDefault);
    EXPECT_EQ(Mode->Default, 1);
    EXPECT_FALSE(FindPropInfo(C, "When")->IsStored(C));
    // TDateTime properties report the double float type.
    EXPECT_EQ(FindPropInfo(C, "When")->FloatType, TFloatType::ftDouble);
    C->Free();
}

TEST(Properties, TypedAccessByName) {
    TPropChild* C = Create<TPropChild>();
    SetPropValue(C, "Count", Int64(4)); // goes through the setter
    EXPECT_EQ(C->FCount, 40);
    // GetPropValue returns a variant; std::get<Int64> would throw std::bad_variant_access if it
    // held another alternative.
    EXPECT_EQ(std::get<Int64>(GetPropValue(C, "Count")), 40);
    SetPropValue(C, "Gain", Extended(0.25));
    EXPECT_EQ(C->FGain, 0.25);
    SetPropValue(C, "Alpha", std::string("abc"));
    EXPECT_EQ(C->FAlpha, "abc");
    // Reading an undeclared name raises EPropertyError.
    EXPECT_THROW(GetPropValue(C, "Missing"), EPropertyError);
    C->Free();
}

} // namespace
