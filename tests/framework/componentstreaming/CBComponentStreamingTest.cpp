// Component base and streaming: "_Floats" keeps zero floats through a store
// and load, Assign copies published properties in place and all or nothing.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/CBComponent.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A settings object with a string, a double and a float; TMixer publishes one as a nested object
// to check float storage and Assign into an existing object.
class TLevels : public TCBPersistent {
    PN_CLASS(TLevels, TCBPersistent)
    using TCBPersistent::TCBPersistent;
    static void DeclareProperties(TPropertyDeclarer<TLevels>& P) {
        P.Property("Name", &TLevels::Name);
        P.Property("Level", &TLevels::Level);
        P.Property("Ratio", &TLevels::Ratio);
    }
    std::string Name;
    double Level = 5;
    float Ratio = 2;
};

// A component whose published float fields (Gain, Trim) start non-zero, so zeroing one makes it
// appear in _Floats; InitCount shows when InitComponent ran.
class TMixer : public TCBComponent {
    PN_CLASS(TMixer, TCBComponent)
    explicit TMixer(TComponent* AOwner) : TCBComponent(AOwner) {}
    ~TMixer() override { Levels->Free(); }
    TLevels* GetLevels() const { return Levels; }
    static void DeclareProperties(TPropertyDeclarer<TMixer>& P) {
        P.Property("Gain", &TMixer::Gain);
        P.Property("Trim", &TMixer::Trim);
        P.Property("Stamp", &TMixer::Stamp);
        // The default equals the field's initial value, so Volume is left out when it is still 3.
        P.Property("Volume", &TMixer::Volume).Default(3);
        P.Property("Title", &TMixer::Title);
        // Stored(false) keeps Hidden out of the stream and, as the Assign test shows, out of the
        // copy as well.
        P.Property("Hidden", &TMixer::Hidden).Stored(false);
        // Levels is published through a getter only, so Assign is expected to fill the existing
        // object rather than replace it.
        P.Property("Levels", &TMixer::GetLevels);
    }
    void InitComponent() override { ++InitCount; }

    double Gain = 5;
    Extended Trim = 1;
    TDateTime Stamp;
    Integer Volume = 3;
    std::string Title;
    Integer Hidden = 0;
    // Created in the member initializer with the mixer's FLock, so Levels shares the mixer's lock;
    // the destructor frees it.
    TLevels* Levels = Create<TLevels>(static_cast<TComponent*>(this), FLock);
    int InitCount = 0;
};

// Has Gain and Volume but none of TMixer's other properties.
class TPlainMixer : public TCBComponent {
    // Its defaults, 7 and 9, differ from TMixer's, so a copy in either direction can be seen.
    PN_CLASS(TPlainMixer, TCBComponent)
    explicit TPlainMixer(TComponent* AOwner) : TCBComponent(AOwner) {}
    static void DeclareProperties(TPropertyDeclarer<TPlainMixer>& P) {
        P.Property("Gain", &TPlainMixer::Gain);
        P.Property("Volume", &TPlainMixer::Volume);
    }
    double Gain = 7;
    Integer Volume = 9;
};

// A bare component that serves only as the streaming root that holds the mixer.
class TRoot : public TComponent {
    PN_CLASS(TRoot, TComponent)
    explicit TRoot(TComponent* AOwner) : TComponent(AOwner) {}
};

void Register() {
    // A static local initializer runs once, so TMixer is registered a single time however many
    // tests call Register; reading needs the class registered.
    static const bool Done = [] {
        RegisterClass(TMixer::StaticClass());
        return true;
    }();
    (void)Done;
}

// Writes a root holding one mixer; returns the text form.
std::string StoreAndText(TMixer* AMixer, Bytes& AOut) {
    TRoot* Root = Create<TRoot>(nullptr);
    Root->SetName("Form1");
    Root->InsertComponent(AMixer);
    AOut = WriteComponentToBytes(Root);
    // The mixer is removed before the root is freed so the root does not take it along; the caller
    // still owns and frees it.
    Root->RemoveComponent(AMixer);
    Root->Free();
    return ObjectBinaryToText(AOut);
}

TMixer* Load(const Bytes& AData, TRoot*& ARoot) {
    Register();
    ARoot = Create<TRoot>(nullptr);
    // The reader fills the existing root and creates the mixer as its first component, which As
    // then cast-checks.
    ReadComponentFromBytes(AData, ARoot);
    return As<TMixer>(ARoot->Components(0));
}

TEST(Floats, OneZeroFloatHasItsExactBytes) {
    TMixer* M = Create<TMixer>(nullptr);
    M->Gain = 0;
    TWriter W;
    WriteFloats(W, M);
    // Only Gain is zeroed here, so the expected bytes hold that one name and its value.
    EXPECT_EQ(W.Data(), (Bytes{1, 1, 7, 4, 'G', 'a', 'i', 'n', 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    M->Free();
}

TEST(Floats, ZeroFloatsSurviveStoreAndLoad) {
    Register();
    TMixer* M = Create<TMixer>(nullptr);
    M->SetName("Mixer1");
    M->Gain = 0;                                  // constructor value 5
    M->Levels->Ratio = NAN;                        // a NaN counts as zero
    M->Levels->Level = 0;
    Bytes Data;
    std::string Text = StoreAndText(M, Data);
    // The text form lists one parenthesised name and value pair per zero float; pairs of the
    // nested object are written under Levels._Floats.
    EXPECT_NE(Text.find("    _Floats = (\n      (\n        Gain\n        0.0))\n"), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("    Levels._Floats = (\n      (\n        Level\n        0.0)\n      (\n"
                        "        Ratio\n        NaN))\n"),
              std::string::npos)
        << Text;
    EXPECT_EQ(Text.find("Stamp"), std::string::npos); // a zero date is not a zero float
    M->Free();

    TRoot* Root = nullptr;
    TMixer* Back = Load(Data, Root);
    EXPECT_EQ(Back->Gain, 0);
    EXPECT_EQ(Back->Levels->Level, 0);
    EXPECT_TRUE(std::isnan(Back->Levels->Ratio));
    EXPECT_EQ(Back->InitCount, 1); // from Loaded, not from construction
    Root->Free();
}

TEST(Floats, NoZeroFloatsStoreNoFloatsProperty) {
    TMixer* M = Create<TMixer>(nullptr);
    M->SetName("Mixer1");
    // With constructor values Gain 5, Trim 1, Level 5 and Ratio 2 no float is zero, so there is
    // nothing to store.
    EXPECT_FALSE(IsFloatsStored(M));
    Bytes Data;
    EXPECT_EQ(StoreAndText(M, Data).find("_Floats"), std::string::npos);
    M->Free();
}

TEST(Floats, ReaderSkipsUnknownNamesAndRejectsMalformedLists) {
    const std::string Head = "object Form1: TRoot\n  object Mixer1: TMixer\n    _Floats = ";
    const std::string Tail = "\n  end\nend\n";
    TRoot* Root = nullptr;
    // Gone has no property and Title is a string, so both pairs are skipped; only the Gain pair is
    // applied.
    TMixer* M = Load(ObjectTextToBinary(Head + "((Gone 0.0) (Title 0.0) (Gain 0.0))" + Tail), Root);
    EXPECT_EQ(M->Gain, 0);       // set
    EXPECT_EQ(M->Title, "");     // the wrong kind of value is dropped quietly
    Root->Free();
    // The forms are: a pair lacking a value, an unclosed list, a string value, value and name
    // swapped, and a bare name; each must raise EReadError.
    for (const char* Bad : {"(Gain)", "((Gain 0.0)", "((Gain 'x'))", "((0.0 Gain))", "Gain"}) {
        Root = Create<TRoot>(nullptr);
        EXPECT_THROW(ReadComponentFromBytes(ObjectTextToBinary(Head + Bad + Tail), Root), EReadError)
            << Bad;
        Root->Free();
    }
}

TEST(Assign, SameClassCopiesPublishedPropertiesInPlace) {
    TMixer* A = Create<TMixer>(nullptr);
    TMixer* B = Create<TMixer>(nullptr);
    A->SetName("A");
    B->SetName("B");
    B->Gain = 0.5;
    B->Volume = 11;
    B->Title = "mix";
    B->Hidden = 4;
    B->Levels->Name = "levels";
    B->Levels->Level = 0.25;
    // The pointer is kept to show afterwards that Assign left the same Levels object in place.
    TLevels* Before = A->Levels;
    A->Assign(B);
    EXPECT_EQ(A->Name(), "A"); // Name is skipped for components
    EXPECT_EQ(A->Gain, 0.5);
    EXPECT_EQ(A->Volume, 11);
    EXPECT_EQ(A->Title, "mix");
    EXPECT_EQ(A->Hidden, 0); // never stored, never copied
    EXPECT_EQ(A->Levels, Before);
    EXPECT_EQ(A->Levels->Name, "levels"); // settings objects copy "Name" too
    EXPECT_EQ(A->Levels->Level, 0.25);
    A->Free();
    B->Free();
}

TEST(Assign, AnotherClassLackingPropertiesLeavesTheDestinationUnchanged) {
    TMixer* A = Create<TMixer>(nullptr);
    TPlainMixer* P = Create<TPlainMixer>(nullptr);
    A->Title = "keep";
    EXPECT_THROW(A->Assign(P), EPropertyError);
    // TPlainMixer lacks Trim, Stamp, Title, Hidden and Levels; the missing property is detected
    // before any value is written, so all three fields keep their earlier values.
    EXPECT_EQ(A->Gain, 5); // "Gain" sorts before the missing "Hidden"... nothing was written
    EXPECT_EQ(A->Volume, 3);
    EXPECT_EQ(A->Title, "keep");
    // The other way round every property of the destination exists on the source.
    P->Assign(A);
    EXPECT_EQ(P->Gain, 5);
    EXPECT_EQ(P->Volume, 3);
    // Outside the family the platform's assignment error is raised.
    TRoot* R = Create<TRoot>(nullptr);
    EXPECT_THROW(A->Assign(R), EConvertError);
    R->Free();
    A->Free();
    P->Free();
}

// TBand has one published Freq, while TMixItem has none, which lets the last Assign test fail on a
// missing property.
class TBand : public TCBCollectionItem {
    PN_CLASS(TBand, TCBCollectionItem)
    explicit TBand(TCollection* C) : TCBCollectionItem(C) {}
    static void DeclareProperties(TPropertyDeclarer<TBand>& P) { P.Property("Freq", &TBand::Freq); }
    Integer Freq = 0;
};
class TMixItem : public TCBCollectionItem {
    PN_CLASS(TMixItem, TCBCollectionItem)
    explicit TMixItem(TCollection* C) : TCBCollectionItem(C) {}
};

// A plain item that knows how to fill a TBand.
class TPlainBand : public TCollectionItem {
    PN_CLASS(TPlainBand, TCollectionItem)
    explicit TPlainBand(TCollection* C) : TCollectionItem(C) {}
    Integer Hz = 0;

protected:
    // A TBand destination receives Hz as Freq; any other destination falls back to the base
    // AssignTo.
    void AssignTo(TPersistent* Dest) override {
        if (auto* B = dynamic_cast<TBand*>(Dest))
            B->Freq = Hz;
        else
            TCollectionItem::AssignTo(Dest);
    }
};

TEST(Assign, CollectionsCopyItemsFromPlainCollectionsAndCheckFirst) {
    TCBCollection* Bands = Create<TCBCollection>(static_cast<TPersistent*>(nullptr), TBand::StaticClass());
    TCBCollection* Other = Create<TCBCollection>(static_cast<TPersistent*>(nullptr), TBand::StaticClass());
    static_cast<TBand*>(Other->Add())->Freq = 100;
    static_cast<TBand*>(Other->Add())->Freq = 200;
    // Bands ends with two items of its own carrying the values 100 and 200.
    Bands->Assign(Other);
    ASSERT_EQ(Bands->Count(), 2);
    EXPECT_EQ(static_cast<TBand*>(Bands->Items(1))->Freq, 200);

    TCollection* Plain = Create<TCollection>(TPlainBand::StaticClass());
    static_cast<TPlainBand*>(Plain->Add())->Hz = 300;
    Bands->Assign(Plain); // a plain collection still gives its items
    // The two earlier items are replaced, not appended to, and Freq 300 arrives through
    // TPlainBand::AssignTo.
    ASSERT_EQ(Bands->Count(), 1);
    EXPECT_EQ(static_cast<TBand*>(Bands->Items(0))->Freq, 300);
    Plain->Free();

    // Items of a class lacking the properties fail before anything is cleared.
    TCBCollection* Mixers =
        Create<TCBCollection>(static_cast<TPersistent*>(nullptr), TMixItem::StaticClass());
    Mixers->Add();
    EXPECT_THROW(Bands->Assign(Mixers), EPropertyError);
    // The single item holding 300 remains, so the failed Assign changed nothing.
    EXPECT_EQ(Bands->Count(), 1);
    Mixers->Free();
    Other->Free();
    Bands->Free();
}

TEST(InitComponent, RunsOnceInCodeAndOnceFromLoaded) {
    TMixer* M = Create<TMixer>(nullptr);
    EXPECT_EQ(M->InitCount, 1);
    M->SetName("Mixer1");
    Bytes Data;
    StoreAndText(M, Data);
    M->Free();
    TRoot* Root = nullptr;
    // The loaded mixer is a new object; it counts one InitComponent call, which comes from Loaded
    // during reading.
    EXPECT_EQ(Load(Data, Root)->InitCount, 1);
    Root->Free();
}

} // namespace
