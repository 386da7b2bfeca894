// Stored wiring of real pins: a form of six linked components written to the
// form description (binary and text) and read back into fresh roots, links
// stored on one end only, the exact bytes of pin properties, and converter
// state links.
#include <gtest/gtest.h>

#include "framework/CBComponent.h"
#include "framework/FrameworkStartup.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypesConverters.h"
#include "framework/PNStdTypesPins.h"
#include "framework/PNPinsWiring.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class TWiringEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FrameworkStartup(); }
    void TearDown() override { FrameworkShutdown(); }
};
const auto* Registered = ::testing::AddGlobalTestEnvironment(new TWiringEnvironment);

std::vector<std::string>& LoadedLog() {
    static std::vector<std::string> Log;
    return Log;
}

class TDemoSegment : public TCBPersistent {
    PN_CLASS(TDemoSegment, TCBPersistent)
    using TCBPersistent::TCBPersistent;
    static void DeclareProperties(TPropertyDeclarer<TDemoSegment>& P) {
        P.Property("StopSample", &TDemoSegment::StopSample);
    }
    Integer StopSample = 0;
};

class TDemoBand : public TCBCollectionItem {
    PN_CLASS(TDemoBand, TCBCollectionItem)
    explicit TDemoBand(TCollection* C) : TCBCollectionItem(C) {}
    static void DeclareProperties(TPropertyDeclarer<TDemoBand>& P) { P.Property("Freq", &TDemoBand::Freq); }
    Integer Freq = 0;
};

// A demo-shaped component: a Float source and sink, nested settings, a
// collection, a binary property and a zero float.
class TDemoUnit : public TCBComponent {
    PN_CLASS(TDemoUnit, TCBComponent)
    explicit TDemoUnit(TComponent* AOwner) : TCBComponent(AOwner) {
        // The pins are made in the constructor body, with this unit as owner. The destructor frees
        // them explicitly, input before output.
        FOutputPin = Create<TPNFloatSourcePin>(this);
        FInputPin = Create<TPNFloatSinkPin>(this);
    }
    // Frees both pins, then the collection and the segment that the member initialisers created.
    ~TDemoUnit() override {
        ::Free(FInputPin);
        ::Free(FOutputPin);
        ::Free(FBands);
        ::Free(FPlaySegment);
    }
    // These property names become the prefixes of the stored names. For example, "OutputPin" gives
    // "OutputPin.Form" and "OutputPin.SinkPins". Pin, segment and collection properties are
    // declared through getters only, with no setter.
    static void DeclareProperties(TPropertyDeclarer<TDemoUnit>& P) {
        P.Property("Gain", &TDemoUnit::Gain);
        P.Property("OutputPin", &TDemoUnit::GetOutputPin);
        P.Property("InputPin", &TDemoUnit::GetInputPin);
        P.Property("PlaySegment", &TDemoUnit::GetPlaySegment);
        P.Property("Bands", &TDemoUnit::GetBands);
    }
    // The last argument makes FormatData stored only when it is non-empty, so in the demo only
    // SNAudioOut1 writes it. The reader lambda assigns the loaded bytes and the writer lambda
    // copies them out.
    void DefineProperties(TFiler& Filer) override {
        TCBComponent::DefineProperties(Filer);
        Filer.DefineBinaryProperty(
            "FormatData", [this](const Bytes& D) { FormatData = D; },
            [this](Bytes& D) { D = FormatData; }, !FormatData.empty());
    }
    // Appends the name after the base Loaded runs, so the log records the order in which loading
    // finishes the components. The load test expects the root first, then the units in DemoNames
    // order.
    void Loaded() override {
        TCBComponent::Loaded();
        LoadedLog().push_back(Name());
    }
    TPNFloatSourcePin* GetOutputPin() const { return FOutputPin; }
    TPNFloatSinkPin* GetInputPin() const { return FInputPin; }
    TDemoSegment* GetPlaySegment() const { return FPlaySegment; }
    TCBCollection* GetBands() const { return FBands; }

    // Defaults to 1, so the compressor's Gain of 0 differs from the default, and the round trip
    // must bring it back as 0.0.
    double Gain = 1;
    Bytes FormatData;

private:
    TPNFloatSourcePin* FOutputPin;
    TPNFloatSinkPin* FInputPin;
    // Member initialisers run before the constructor body, so the segment and the collection exist
    // before either pin is created.
    TDemoSegment* FPlaySegment = Create<TDemoSegment>(static_cast<TComponent*>(this), FLock);
    TCBCollection* FBands = Create<TCBCollection>(static_cast<TComponent*>(this), FLock,
                                                  TDemoBand::StaticClass());
};

// Root class for the demo forms. Its Loaded override puts the root's name into the log alongside
// the units' names.
class TDemoForm : public TComponent {
    PN_CLASS(TDemoForm, TComponent)
    explicit TDemoForm(TComponent* AOwner) : TComponent(AOwner) {}
    void Loaded() override {
        TComponent::Loaded();
        LoadedLog().push_back(Name());
    }
};

// Registers TDemoUnit once per process, through the static initialiser, so the reader can create
// units by class name. Then makes an unowned root named AName, which the caller must Free.
TComponent* NewRoot(const std::string& AName) {
    static const bool Done = [] {
        RegisterClass(TDemoUnit::StaticClass());
        return true;
    }();
    (void)Done;
    TComponent* R = Create<TDemoForm>(nullptr);
    R->SetName(AName);
    return R;
}

// Uses EXPECT, not ASSERT, so a missing name fails the test but still returns null. Callers that
// dereference the result check it first.
TDemoUnit* Unit(TComponent* ARoot, const std::string& AName) {
    auto* U = dynamic_cast<TDemoUnit*>(ARoot->FindComponent(AName));
    EXPECT_NE(U, nullptr) << AName;
    return U;
}

// Tests compare this count before and after a load or a free, because earlier tests may leave the
// shared list non-empty.
Integer PlaceholderCount() { return UnloadedPinsList->Count(); }

// The compressor comes first, so loading it names pins that do not exist yet.
const char* const DemoNames[] = {"SNAudioCompressor1", "SNWavePlayer1", "DFGenericFilter1",
                                 "DFGenericFilter2",   "SNAudioOut1",   "SNMeter1"};

// Player -> Compressor -> (Filter1, then Out1 notified after Filter1);
// Filter2 -> Meter. Filter1's output and Filter2's input stay unlinked.
TComponent* BuildDemo() {
    TComponent* Form = NewRoot("Form1");
    // The units are created in DemoNames order, which is also the order they are written and
    // loaded in the tests below.
    for (const char* N : DemoNames) {
        auto* U = Create<TDemoUnit>(Form);
        U->SetName(N);
    }
    auto* Player = Unit(Form, "SNWavePlayer1");
    auto* Comp = Unit(Form, "SNAudioCompressor1");
    auto* F1 = Unit(Form, "DFGenericFilter1");
    auto* F2 = Unit(Form, "DFGenericFilter2");
    auto* Out = Unit(Form, "SNAudioOut1");
    auto* Meter = Unit(Form, "SNMeter1");
    // Connect is called from the sink side here, with the source as argument, and from the source
    // side on the next line. Both directions are stored alike.
    EXPECT_TRUE(Comp->GetInputPin()->Connect(Player->GetOutputPin()));
    EXPECT_TRUE(Comp->GetOutputPin()->Connect(F1->GetInputPin()));
    // Adds Out's input as the compressor's second sink, with F1's input as its notify-after pin.
    // ExpectDemoLinks checks this as sink index 1 and through GetNotifyAfterPin.
    EXPECT_TRUE(Comp->GetOutputPin()->ConnectAfter(Out->GetInputPin(), F1->GetInputPin()));
    EXPECT_TRUE(Meter->GetInputPin()->Connect(F2->GetOutputPin()));
    // Non-default values for the nested, collection, binary and zero-float properties, so each is
    // proven to survive storing.
    Player->GetPlaySegment()->StopSample = 44100;
    static_cast<TDemoBand*>(Comp->GetBands()->Add())->Freq = 100;
    static_cast<TDemoBand*>(Comp->GetBands()->Add())->Freq = 2000;
    Out->FormatData = {1, 0, 2, 0, 0x44, 0xAC};
    Comp->Gain = 0;
    return Form;
}

// Every link of the demo joins the real pins of ARoot.
void ExpectDemoLinks(TComponent* ARoot) {
    auto* Player = Unit(ARoot, "SNWavePlayer1");
    auto* Comp = Unit(ARoot, "SNAudioCompressor1");
    auto* F1 = Unit(ARoot, "DFGenericFilter1");
    auto* F2 = Unit(ARoot, "DFGenericFilter2");
    auto* Out = Unit(ARoot, "SNAudioOut1");
    auto* Meter = Unit(ARoot, "SNMeter1");
    // ASSERT returns from this void helper before any null unit is dereferenced below.
    ASSERT_TRUE(Player && Comp && F1 && F2 && Out && Meter);
    EXPECT_EQ(Comp->GetInputPin()->SourcePin(), Player->GetOutputPin());
    EXPECT_EQ(F1->GetInputPin()->SourcePin(), Comp->GetOutputPin());
    EXPECT_EQ(Out->GetInputPin()->SourcePin(), Comp->GetOutputPin());
    EXPECT_EQ(Meter->GetInputPin()->SourcePin(), F2->GetOutputPin());
    // Fatal here, because GetSinkPin(1) below needs the second sink to exist.
    ASSERT_EQ(Comp->GetOutputPin()->SinkCount(), 2);
    EXPECT_EQ(Comp->GetOutputPin()->GetSinkPin(0), F1->GetInputPin());
    EXPECT_EQ(Comp->GetOutputPin()->GetSinkPin(1), Out->GetInputPin());
    EXPECT_EQ(Comp->GetOutputPin()->GetNotifyAfterPin(Out->GetInputPin()), F1->GetInputPin());
    EXPECT_EQ(Player->GetOutputPin()->SinkCount(), 1);
    EXPECT_EQ(F2->GetOutputPin()->SinkCount(), 1);
    EXPECT_FALSE(F1->GetOutputPin()->IsConnected());
    EXPECT_FALSE(F2->GetInputPin()->IsConnected());
    // Values travel over the restored links.
    Player->GetOutputPin()->SetValue(0.5f);
    EXPECT_EQ(Comp->GetInputPin()->Value(), 0.5f);
    // The compressor output now has two sinks. Only Out's input is read back to show that the
    // after-pin link carries values.
    Comp->GetOutputPin()->SetValue(0.25f);
    EXPECT_EQ(Out->GetInputPin()->Value(), 0.25f);
    EXPECT_EQ(Player->GetPlaySegment()->StopSample, 44100);
    ASSERT_EQ(Comp->GetBands()->Count(), 2);
    EXPECT_EQ(static_cast<TDemoBand*>(Comp->GetBands()->Items(1))->Freq, 2000);
    EXPECT_EQ(Out->FormatData, (Bytes{1, 0, 2, 0, 0x44, 0xAC}));
    EXPECT_EQ(Comp->Gain, 0.0);
}

TEST(StoredWiring, PinPropertiesOfTheDemoInTextForm) {
    TComponent* Form = BuildDemo();
    // The binary stream is turned into text so the stored property lines can be found by
    // substring.
    std::string Text = ObjectBinaryToText(WriteComponentToBytes(Form));
    // In the SinkPins list, F1's input is a plain item, while Out's input is a nested pair of
    // (sink, after-pin), in the order they were connected.
    for (const char* Line : {
             "OutputPin.Form = Form1",
             "OutputPin.SinkPins = (\n      Form1.DFGenericFilter1.InputPin\n      (\n        "
             "Form1.SNAudioOut1.InputPin\n        Form1.DFGenericFilter1.InputPin))",
             "InputPin.SourcePin = Form1.SNWavePlayer1.OutputPin",
             "PlaySegment.StopSample = 44100",
         })
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\n" << Text;
    // Unlinked pins store nothing; the filter's input names its source alone.
    std::size_t F1 = Text.find("object DFGenericFilter1");
    // Filter1's section is the text between its object header and Filter2's. This relies on the
    // two filters being written back to back, as DemoNames orders them.
    std::size_t F2 = Text.find("object DFGenericFilter2");
    ASSERT_NE(F1, std::string::npos);
    std::string Filter1 = Text.substr(F1, F2 - F1);
    EXPECT_EQ(Filter1.find("OutputPin."), std::string::npos) << Filter1;
    EXPECT_NE(Filter1.find("InputPin.SourcePin = Form1.SNAudioCompressor1.OutputPin"), std::string::npos);
    // Filter2's section ends where SNAudioOut1's object starts, again by DemoNames order.
    std::string Filter2 = Text.substr(F2, Text.find("object SNAudioOut1") - F2);
    EXPECT_EQ(Filter2.find("InputPin."), std::string::npos) << Filter2;
    // The after-pin shape of "SourcePin".
    EXPECT_NE(Text.find("InputPin.SourcePin = (\n      (\n        Form1.SNAudioCompressor1.OutputPin\n"
                        "        Form1.DFGenericFilter1.InputPin))"),
              std::string::npos)
        << Text;
    // Freeing the root frees the units it owns.
    Free(Form);
}

TEST(StoredWiring, TheExactBytesOfALinkOnBothEnds) {
    TComponent* Form = NewRoot("Form1");
    auto* Comp = Create<TDemoUnit>(Form);
    Comp->SetName("SNAudioCompressor1");
    auto* Filter = Create<TDemoUnit>(Form);
    Filter->SetName("DFGenericFilter1");
    ASSERT_TRUE(Filter->GetInputPin()->Connect(Comp->GetOutputPin()));
    Bytes Data = WriteComponentToBytes(Form);
    // Builds the stored property name, prefixed by its one-byte length, followed by the expected
    // value, then searches the whole stream. For example, "OutputPin.Form" gives 14, the 14
    // characters, then 7, 5, "Form1".
    auto Has = [&](const std::string& AName, const Bytes& AValue) {
        Bytes Want{static_cast<std::uint8_t>(AName.size())};
        Want.insert(Want.end(), AName.begin(), AName.end());
        Want.insert(Want.end(), AValue.begin(), AValue.end());
        return std::search(Data.begin(), Data.end(), Want.begin(), Want.end()) != Data.end();
    };
    // An identifier value: tag 7, then the length byte, then the text.
    auto Ident = [](const std::string& S) {
        Bytes B{7, static_cast<std::uint8_t>(S.size())};
        B.insert(B.end(), S.begin(), S.end());
        return B;
    };
    // Byte 1 opens the list and 0 closes it, matching the parentheses of the text form.
    Bytes Sinks{1};
    Bytes Item = Ident("Form1.DFGenericFilter1.InputPin");
    // "Form1.DFGenericFilter1.InputPin" is 5+1+16+1+8 = 31 characters, which is 0x1F.
    EXPECT_EQ(Item[1], 0x1F);
    Sinks.insert(Sinks.end(), Item.begin(), Item.end());
    Sinks.push_back(0);
    EXPECT_TRUE(Has("OutputPin.Form", Ident("Form1")));
    EXPECT_TRUE(Has("OutputPin.SinkPins", Sinks));
    EXPECT_TRUE(Has("InputPin.SourcePin", Ident("Form1.SNAudioCompressor1.OutputPin")));
    EXPECT_TRUE(Has("InputPin.Form", Ident("Form1")));
    // With an empty value, Has looks only for the length-prefixed name. Its absence shows that the
    // sink pin writes no SinkPins or State, and the source pin writes no SourcePin.
    for (const char* Absent : {"InputPin.SinkPins", "InputPin.State", "OutputPin.SourcePin"})
        EXPECT_FALSE(Has(Absent, {})) << Absent;
    Free(Form);
}

TEST(StoredWiring, DemoFormLoadsIntoAFreshRootWithEveryLinkRestored) {
    TComponent* Form = BuildDemo();
    // Taken while the form is alive, then compared after loading, so placeholders left by earlier
    // tests do not matter.
    const Integer Placeholders = PlaceholderCount();
    Bytes Data = WriteComponentToBytes(Form);
    std::string Text = ObjectBinaryToText(Data);
    Free(Form);

    // Loads both the original bytes and the text converted back to binary. Both must give the same
    // form.
    for (const Bytes& Source : {Data, ObjectTextToBinary(Text)}) {
        // The log is shared by every test, so each pass starts from empty.
        LoadedLog().clear();
        TComponent* Root = NewRoot("Form1");
        // Loads into a root that already has the stored name Form1, so no name fix-up takes place.
        ReadComponentFromBytes(Source, Root);
        // The compressor is read first, naming pins whose units come later. An unchanged count
        // shows that every such placeholder was claimed by its real pin.
        EXPECT_EQ(PlaceholderCount(), Placeholders);
        ExpectDemoLinks(Root);
        std::vector<std::string> Expected{"Form1"};
        Expected.insert(Expected.end(), std::begin(DemoNames), std::end(DemoNames));
        EXPECT_EQ(LoadedLog(), Expected);
        // Written again, the form gives the same bytes.
        EXPECT_EQ(WriteComponentToBytes(Root), Data);
        Free(Root);
    }
    // After both roots are freed, no placeholder from either pass remains.
    EXPECT_EQ(PlaceholderCount(), Placeholders);
}

TEST(StoredWiring, AFormStoredAsForm1LoadsAsForm2) {
    TComponent* Form = BuildDemo(); // stays alive: its names must not be taken
    Bytes Data = WriteComponentToBytes(Form);
    const Integer Placeholders = PlaceholderCount();
    TComponent* Root = NewRoot("Form2");
    // Names stored as Form1 are rewritten to Form2 while reading. So the links join Root's pins,
    // not the pins of the still-live Form.
    ReadComponentFromBytes(Data, Root);
    EXPECT_EQ(Root->Name(), "Form2");
    EXPECT_EQ(PlaceholderCount(), Placeholders);
    ExpectDemoLinks(Root);
    // The original compressor keeps exactly its two sinks, showing that the load attached nothing
    // to Form's pins.
    EXPECT_EQ(Unit(Form, "SNAudioCompressor1")->GetOutputPin()->SinkCount(), 2);
    std::string Text = ObjectBinaryToText(WriteComponentToBytes(Root));
    // Written again, the links carry the new root name.
    EXPECT_NE(Text.find("InputPin.SourcePin = Form2.SNWavePlayer1.OutputPin"), std::string::npos);
    Free(Root);
    Free(Form);
}

// Strips one stored property (name and value) from a text form.
std::string WithoutLine(std::string AText, const std::string& ALine) {
    // A missing line fails the test through EXPECT only; it does not stop the test.
    std::size_t P = AText.find(ALine);
    EXPECT_NE(P, std::string::npos) << ALine;
    // The extra character also removes the newline ending the line, so no blank line is left in
    // the text.
    AText.erase(P, ALine.size() + 1);
    return AText;
}

// Filter1 is read before the compressor, SNAudioOut1 after it; both are
// linked to the compressor's output.
TEST(StoredWiring, LinksStoredOnOneEndOnly) {
    TComponent* Form = NewRoot("Form1");
    // Creation order fixes the read order: the filter before the compressor, and SNAudioOut1 after
    // it.
    for (const char* N : {"DFGenericFilter1", "SNAudioCompressor1", "SNAudioOut1"})
        Create<TDemoUnit>(Form)->SetName(N);
    TPNFloatSourcePin* Output = Unit(Form, "SNAudioCompressor1")->GetOutputPin();
    ASSERT_TRUE(Unit(Form, "DFGenericFilter1")->GetInputPin()->Connect(Output));
    ASSERT_TRUE(Unit(Form, "SNAudioOut1")->GetInputPin()->Connect(Output));
    const std::string Text = ObjectBinaryToText(WriteComponentToBytes(Form));
    Free(Form);
    // Taken after the form is freed, so it is the baseline each case must return to.
    const Integer Placeholders = PlaceholderCount();
    // The exact stored list with its indentation, so WithoutLine removes the whole property.
    const std::string SinkList = "    OutputPin.SinkPins = (\n      Form1.DFGenericFilter1.InputPin\n"
                                 "      Form1.SNAudioOut1.InputPin)";
    struct Case {
        const char* What;
        std::string Text;
        bool FilterOnPlaceholder, OutOnPlaceholder;
    };
    // Each case takes the link out of one end only, in the text form, before converting back to
    // binary.
    const Case Cases[] = {
        // The compressor reads no link: the filter, read first, stays on a
        // placeholder, linked at run time all the same.
        {"source stores nothing", WithoutLine(WithoutLine(Text, SinkList), "    OutputPin.Form = Form1"),
         true, false},
        // The compressor reads its other link and so claims the placeholder.
        {"source stores its other sink",
         WithoutLine(Text, "      Form1.DFGenericFilter1.InputPin"), false, false},
        // SNAudioOut1 reads no link: the compressor lists a placeholder.
        {"sink stores nothing",
         Text.substr(0, Text.find("object SNAudioOut1")) +
             WithoutLine(WithoutLine(Text.substr(Text.find("object SNAudioOut1")),
                                     "    InputPin.SourcePin = Form1.SNAudioCompressor1.OutputPin"),
                         "    InputPin.Form = Form1"),
         false, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TComponent* Root = NewRoot("Form1");
        // Reading the edited text runs the same code as reading binary, because the text is
        // converted first.
        ReadComponentFromBytes(ObjectTextToBinary(C.Text), Root);
        TPNFloatSourcePin* Real = Unit(Root, "SNAudioCompressor1")->GetOutputPin();
        TPNBasicPin* FilterSource = Unit(Root, "DFGenericFilter1")->GetInputPin()->SourcePin();
        ASSERT_NE(FilterSource, nullptr);
        // The filter's source is the real output only when it was not left on a placeholder.
        EXPECT_EQ(FilterSource == Real, !C.FilterOnPlaceholder);
        // The bools add 0 or 1 each. The first and third cases expect one placeholder more than
        // the baseline, and the second expects none.
        EXPECT_EQ(PlaceholderCount(), Placeholders + C.FilterOnPlaceholder + C.OutOnPlaceholder);
        if (C.FilterOnPlaceholder) {
            // The placeholder carries the full name of the pin it stands for, including the form
            // name.
            EXPECT_EQ(FilterSource->GetFullIdentName(true), "Form1.SNAudioCompressor1.OutputPin");
            // The real pin claims it once it reads a link property.
            Real->PopulateUnloadedPins();
            EXPECT_EQ(Unit(Root, "DFGenericFilter1")->GetInputPin()->SourcePin(), Real);
            EXPECT_EQ(PlaceholderCount(), Placeholders);
        }
        TPNFloatSinkPin* Out = Unit(Root, "SNAudioOut1")->GetInputPin();
        ASSERT_EQ(Real->SinkCount(), 2);
        if (C.OutOnPlaceholder) {
            EXPECT_EQ(Out->SourcePin(), nullptr);
            // Because SNAudioOut1 read no link, the compressor's second sink is a TPNUnloadedPin
            // named for Out's input.
            EXPECT_TRUE(dynamic_cast<TPNUnloadedPin*>(Real->GetSinkPin(1)));
            EXPECT_EQ(Real->GetSinkPin(1)->GetFullIdentName(true), "Form1.SNAudioOut1.InputPin");
        } else {
            EXPECT_EQ(Out->SourcePin(), Real);
        }
        Free(Root);
        // Freeing the root releases any placeholder the case left behind.
        EXPECT_EQ(PlaceholderCount(), Placeholders);
    }
}

// State pins: a Bool pair in one group, and an Int64 ranged state pin that
// reaches a Real sink through a converter.
class TStateUnit : public TCBComponent {
    PN_CLASS(TStateUnit, TCBComponent)
    explicit TStateUnit(TComponent* AOwner) : TCBComponent(AOwner) {
        // Pins are created here and freed in reverse order by the destructor.
        FSwitch = Create<TPNBoolStatePin>(this);
        FRanged = Create<TPNInt64TimeRangedStatePin>(this);
        FRealIn = Create<TPNRealSinkPin>(this);
    }
    ~TStateUnit() override {
        ::Free(FRealIn);
        ::Free(FRanged);
        ::Free(FSwitch);
    }
    static void DeclareProperties(TPropertyDeclarer<TStateUnit>& P) {
        P.Property("Switch", &TStateUnit::GetSwitch);
        P.Property("Ranged", &TStateUnit::GetRanged);
        P.Property("RealIn", &TStateUnit::GetRealIn);
    }
    TPNBoolStatePin* GetSwitch() const { return FSwitch; }
    TPNInt64TimeRangedStatePin* GetRanged() const { return FRanged; }
    TPNRealSinkPin* GetRealIn() const { return FRealIn; }

private:
    TPNBoolStatePin* FSwitch;
    TPNInt64TimeRangedStatePin* FRanged;
    TPNRealSinkPin* FRealIn;
};

TEST(StoredWiring, StateGroupsAndConverterStateLinks) {
    // Registers TStateUnit once per process, so the reader can create it by class name.
    static const bool Done = [] {
        RegisterClass(TStateUnit::StaticClass());
        return true;
    }();
    (void)Done;
    TComponent* Form = NewRoot("Form1");
    auto* A = Create<TStateUnit>(Form);
    A->SetName("Timer1");
    auto* B = Create<TStateUnit>(Form);
    B->SetName("Player1");
    // Connecting two Bool state pins puts them under one dispatcher, whose name is stored as
    // State.
    ASSERT_TRUE(A->GetSwitch()->Connect(B->GetSwitch()));
    // Int64 to Real needs a converter. HasStateConverter confirms one was set up on the sink.
    ASSERT_TRUE(A->GetRanged()->Connect(B->GetRealIn()));
    ASSERT_TRUE(B->GetRealIn()->HasStateConverter());
    // Dispatcher names and the converter's type text are read at run time, and the expected lines
    // are built from them.
    const std::string Switch = A->GetSwitch()->Dispatcher()->Name();
    const std::string Ranged = A->GetRanged()->Dispatcher()->Name();
    const std::string In = StreamTypeIDToString(B->GetRealIn()->FormatConverter()->Instance()->InputPin()->DownStreamID());
    Bytes Data = WriteComponentToBytes(Form);
    std::string Text = ObjectBinaryToText(Data);
    Free(Form);
    // Both ends of the Bool link store State with the shared name. RealIn stores StateConverter,
    // made of the ranged dispatcher's name and the type text, and not State or SourcePin.
    for (std::string Line : {"Switch.State = '" + Switch + "'", "Ranged.State = '" + Ranged + "'",
                             "RealIn.StateConverter = (\n      '" + Ranged + "'\n      '" + In + "'"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\n" << Text;
    EXPECT_EQ(Text.find("RealIn.State ="), std::string::npos);
    EXPECT_EQ(Text.find("RealIn.SourcePin"), std::string::npos);

    TComponent* Root = NewRoot("Form1");
    ReadComponentFromBytes(Data, Root);
    auto* A2 = dynamic_cast<TStateUnit*>(Root->FindComponent("Timer1"));
    auto* B2 = dynamic_cast<TStateUnit*>(Root->FindComponent("Player1"));
    ASSERT_TRUE(A2 && B2);
    // After loading, both switches share one dispatcher, so a value set on Player1 is seen on
    // Timer1.
    ASSERT_NE(A2->GetSwitch()->Dispatcher(), nullptr);
    EXPECT_EQ(A2->GetSwitch()->Dispatcher(), B2->GetSwitch()->Dispatcher());
    B2->GetSwitch()->SetValue(true);
    EXPECT_TRUE(A2->GetSwitch()->Value());
    ASSERT_TRUE(B2->GetRealIn()->HasStateConverter());
    EXPECT_EQ(B2->GetRealIn()->Dispatcher(), A2->GetRanged()->Dispatcher());
    EXPECT_EQ(B2->GetRealIn()->Dispatcher()->ConverterCount(), 1);
    // The submitted value 7 reaches the Real sink as 7.0 through the restored converter.
    A2->GetRanged()->SubmitValueRange(7, 0, 10, TDateTime(0), TDateTime(1));
    EXPECT_EQ(B2->GetRealIn()->Value(), 7.0);
    // The reloaded form writes the same bytes.
    EXPECT_EQ(WriteComponentToBytes(Root), Data);
    Free(Root);

    // A converter pair nobody registered is a read error.
    std::string Unknown = Text;
    // Replaces the first occurrence of the input type text with another GUID. The stored pair then
    // matches no registered converter.
    Unknown.replace(Unknown.find(In), In.size(), "{0BADC0DE-0000-4000-8000-000000000000}");
    TComponent* Bad = NewRoot("Form1");
    EXPECT_THROW(ReadComponentFromBytes(ObjectTextToBinary(Unknown), Bad), EReadError);
    Free(Bad);
}

// A group spanning two forms: the first pin written on each form lists the
// members of the other form; every save of the pair writes the same.
TEST(StoredWiring, CrossFormGroupsListTheirOtherMembersOnEverySave) {
    // Two separate roots. The group links pins owned by both of them.
    TComponent* Form1 = NewRoot("Form1");
    TComponent* Form2 = NewRoot("Form2");
    auto* A = Create<TStateUnit>(Form1);
    A->SetName("Timer1");
    auto* B = Create<TStateUnit>(Form1);
    B->SetName("Timer2");
    auto* C = Create<TStateUnit>(Form2);
    C->SetName("Player1");
    ASSERT_TRUE(A->GetSwitch()->Connect(B->GetSwitch()));
    // Connecting Player1 to Timer1 brings a pin of Form2 into the group.
    ASSERT_TRUE(C->GetSwitch()->Connect(A->GetSwitch()));
    const std::string Name = A->GetSwitch()->Dispatcher()->Name();
    // Timer1 is written first in Form1, so it lists the group's name and its Form2 member.
    const std::string First1 = "Timer1: TStateUnit\n    Switch.Form = Form1\n    Switch.State = (\n      '" + Name +
                               "'\n      Form2.Player1.Switch)";
    // Timer2, written second, stores the group name alone.
    const std::string Second1 = "Switch.State = '" + Name + "'";
    // Player1, the only group member on Form2, lists both Form1 members.
    const std::string Only2 = "Switch.State = (\n      '" + Name +
                              "'\n      Form1.Timer1.Switch\n      Form1.Timer2.Switch)";
    // Two rounds show that one save does not change what the next save writes.
    for (int Round = 0; Round < 2; ++Round) {
        std::string Text1 = ObjectBinaryToText(WriteComponentToBytes(Form1));
        std::string Text2 = ObjectBinaryToText(WriteComponentToBytes(Form2));
        EXPECT_NE(Text1.find(First1), std::string::npos) << Round << "\n" << Text1;
        EXPECT_NE(Text1.substr(Text1.find("object Timer2")).find(Second1), std::string::npos) << Text1;
        EXPECT_NE(Text2.find(Only2), std::string::npos) << Round << "\n" << Text2;
    }
    // Form2 is freed first, while Form1's group members still exist.
    Free(Form2);
    Free(Form1);
}

} // namespace
