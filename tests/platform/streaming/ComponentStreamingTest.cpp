// Component streaming: a demo-shaped form written and read back into a fresh
// root, loaded under another name, and hostile descriptions rejected cleanly.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"
#include "tests/platform/streaming/StreamingTestClasses.h"

namespace {

using namespace streaming_test;
using Bytes = std::vector<std::uint8_t>;

// Looks up a component owned by ARoot by name and converts it with As.
template <class T> T* Find(TComponent* ARoot, const char* AName) {
    return As<T>(ARoot->FindComponent(AName));
}

// Reads the bytes into a new empty form named AName.
TTestForm* LoadForm(const Bytes& AData, const std::string& AName) {
    // The form has no owner, so the caller must Free it; on a failed read it is freed here and the
    // exception is passed on.
    TTestForm* Form = Create<TTestForm>(nullptr);
    // An empty name lets the read take the stored root name, while any other name stands in for
    // the stored one when references are resolved.
    Form->SetName(AName);
    try {
        ReadComponentFromBytes(AData, Form);
    } catch (...) {
        Form->Free();
        throw;
    }
    return Form;
}

class ComponentStreaming : public ::testing::Test {
protected:
    // Every test starts from freshly written bytes of the demo form and an empty LoadedLog, so the
    // Loaded calls a test sees come only from its own read.
    void SetUp() override {
        Source = MakeDemoForm();
        Data = WriteComponentToBytes(Source);
        LoadedLog().clear();
    }
    // Only Source is freed here; each test frees the forms it loads.
    void TearDown() override { Source->Free(); }

    TTestForm* Source = nullptr;
    Bytes Data;
};

TEST_F(ComponentStreaming, StoresOnlyNonDefaultValuesUnderDottedNames) {
    // Checks the text form of the bytes. The indentation in each expected line (two spaces per
    // level) also pins which object a property belongs to.
    std::string Text = ObjectBinaryToText(Data);
    for (const char* Line : {"object Form1: TTestForm\n",
                             "  Caption = 'Audio Compression Demo'\n",
                             "  OnDestroy = FormDestroy\n",
                             "  object SNAudioCompressor1: TTestCompressor\n",
                             "    InputPin.Form = Form1\n",
                             "    InputPin.SourcePin = Form1.SNWavePlayer1.OutputPin\n",
                             "    OutputPin.SinkPins = (\n      Form1.DFGenericFilter1.InputPin)\n",
                             "    OnStart = DFGenericFilter1Start\n",
                             "    Options = [toFast, toLoud]\n",
                             "    Mode = tmRun\n",
                             "    PlaySegment.StopSample = 100\n",
                             "    Rate = 1.5s\n",
                             "    Position = 1099511627776\n",
                             "    Device.DeviceName = 'Default'\n",
                             "    Partner = SNWavePlayer1\n",
                             "    Enabled = False\n",
                             "        Format.FormatData = {\n"})
        EXPECT_NE(Text.find(Line), std::string::npos) << Line << "\nin\n" << Text;
    // Defaults, empty strings, zero floats and unlinked pins are left out.
    for (const char* Absent : {"Color", "BufferCount = 4", "PlaySegment.Gain", "Enabled = True",
                               "DFGenericFilter2.InputPin.", "QueueSize"})
        EXPECT_EQ(Text.find(Absent), std::string::npos) << Absent;
    // 8 differs from the default of 4, so it is stored, while the absent "BufferCount = 4" shows
    // that the default value is dropped.
    EXPECT_NE(Text.find("BufferCount = 8"), std::string::npos);
}

TEST_F(ComponentStreaming, ReadsBackIntoAFreshRootInStoredOrder) {
    TTestForm* Form = LoadForm(Data, "");
    EXPECT_EQ(Form->Name(), "Form1"); // an unnamed root takes the stored name
    EXPECT_EQ(Form->Caption, "Audio Compression Demo");
    EXPECT_EQ(Form->Left, 100);
    // The six children must come back in the order they were stored.
    ASSERT_EQ(Form->ComponentCount(), 6);
    std::vector<std::string> Names;
    for (int I = 0; I < Form->ComponentCount(); ++I)
        Names.push_back(Form->Components(I)->Name());
    const std::vector<std::string> Stored = {"SNAudioCompressor1", "DFGenericFilter1",
                                             "DFGenericFilter2",   "SNAudioDecompressor1",
                                             "SNWavePlayer1",      "SNAudioOut1"};
    EXPECT_EQ(Names, Stored);
    // LoadedLog lists the Loaded calls: the root first, then each child in stored order, once
    // each.
    std::vector<std::string> Expected = {"Form1"};
    Expected.insert(Expected.end(), Stored.begin(), Stored.end());
    EXPECT_EQ(LoadedLog(), Expected);
    // After the read, every child has had Loaded exactly once and has left both the loading and
    // the reading state.
    for (int I = 0; I < Form->ComponentCount(); ++I) {
        auto* C = As<TTestComponent>(Form->Components(I));
        EXPECT_EQ(C->LoadedCount, 1);
        EXPECT_FALSE(C->InState(TComponentStateFlag::csLoading));
        EXPECT_FALSE(C->InState(TComponentStateFlag::csReading));
    }

    auto* Filter1 = Find<TTestFilter>(Form, "DFGenericFilter1");
    EXPECT_EQ(Filter1->Mode, TTestMode::tmRun);
    EXPECT_EQ(Filter1->Options, (TTestOptions{TTestOption::toFast, TTestOption::toLoud}));
    ASSERT_TRUE(Filter1->OnStart);
    // The handler is looked up by name on the reading root, so calling it changes the new form's
    // StartRate and Stopped while Source's stay untouched.
    Filter1->OnStart(Filter1, 11025.0); // the handler is bound to the new form
    EXPECT_EQ(Form->StartRate, 11025.0);
    Filter1->OnStop(Filter1);
    EXPECT_EQ(Form->Stopped, 1);
    EXPECT_EQ(Source->Stopped, 0);
    Form->OnDestroy(Form);
    EXPECT_EQ(Form->Destroyed, 1);
    EXPECT_EQ(Find<TTestFilter>(Form, "DFGenericFilter2")->BufferCount, 8);

    auto* Player = Find<TTestPlayer>(Form, "SNWavePlayer1");
    EXPECT_EQ(Player->FileName, "Demo.wav");
    EXPECT_EQ(Player->PlaySegment->StopSample, 100);
    // Gain was zero in Source; zero floats are not written, so the read leaves the class default
    // of 5.0.
    EXPECT_EQ(Player->PlaySegment->Gain, 5.0); // a zero float is not stored: the default returns
    EXPECT_EQ(Player->Rate, 1.5f);
    // 2^40 needs more than 32 bits; it is the same value as "Position = 1099511627776" in the text
    // check.
    EXPECT_EQ(Player->Position, Int64(1) << 40);
    auto* Out = Find<TTestOut>(Form, "SNAudioOut1");
    EXPECT_EQ(Out->Device->DeviceName, "Default");
    // Partner resolves to the player of the loaded form, not to the one in Source.
    EXPECT_EQ(Out->Partner, Player);
    EXPECT_FALSE(Out->Enabled);

    // Each compressor holds one collection item, whose 54-byte binary FormatData must match the
    // source byte for byte.
    for (const char* Name : {"SNAudioCompressor1", "SNAudioDecompressor1"}) {
        auto* C = Find<TTestCompressor>(Form, Name);
        ASSERT_EQ(C->Compressions->Count(), 1);
        auto* Item = As<TTestItem>(C->Compressions->Items(0));
        EXPECT_EQ(Item->Caption, "mu-law");
        auto* Orig = As<TTestItem>(Find<TTestCompressor>(Source, Name)->Compressions->Items(0));
        EXPECT_EQ(Item->Format->FormatData, Orig->Format->FormatData);
        EXPECT_EQ(Item->Format->FormatData.size(), 54u);
    }
    // Every link on both ends, as stored.
    for (int I = 0; I < Form->ComponentCount(); ++I) {
        auto* C = As<TTestComponent>(Form->Components(I));
        auto* S = As<TTestComponent>(Source->Components(I));
        EXPECT_EQ(C->InputPin->Links, S->InputPin->Links) << C->Name();
        EXPECT_EQ(C->OutputPin->Links, S->OutputPin->Links) << C->Name();
    }
    // Writing the loaded form gives the same bytes once the zero is set again.
    Player->PlaySegment->Gain = 0;
    EXPECT_EQ(WriteComponentToBytes(Form), Data);
    Form->Free();
}

TEST_F(ComponentStreaming, LoadedUnderAnotherNameResolvesTheStoredFormName) {
    // The stored links name Form1; loaded as Form2, the link strings are rewritten to Form2 and
    // Partner still resolves within the new form.
    TTestForm* Form = LoadForm(Data, "Form2");
    EXPECT_EQ(Form->Name(), "Form2");
    auto* Compressor = Find<TTestCompressor>(Form, "SNAudioCompressor1");
    EXPECT_EQ(Compressor->OutputPin->Links,
              std::vector<std::string>{"Form2.DFGenericFilter1.InputPin"});
    EXPECT_EQ(Compressor->InputPin->Links, std::vector<std::string>{"Form2.SNWavePlayer1.OutputPin"});
    EXPECT_EQ(Find<TTestOut>(Form, "SNAudioOut1")->Partner, Find<TTestPlayer>(Form, "SNWavePlayer1"));
    Form->Free();
}

TEST_F(ComponentStreaming, LegacyNameIsClaimedByDefineProperties) {
    std::string Text = ObjectBinaryToText(Data);
    std::string Old = "    BufferCount = 8\n";
    // Swaps the stored BufferCount for the legacy name QueueSize = 12; the read succeeds, and the
    // value lands in BufferCount, only if the class claims QueueSize through DefineProperties.
    Text.replace(Text.find(Old), Old.size(), "    QueueSize = 12\n");
    TTestForm* Form = LoadForm(ObjectTextToBinary(Text), "");
    EXPECT_EQ(Find<TTestFilter>(Form, "DFGenericFilter2")->BufferCount, 12);
    Form->Free();
}

TEST(ComponentWriting, UnregisteredHandlerOfTheRootRaises) {
    TTestForm* Form = MakeDemoForm();
    // A handler built from a plain lambda has no name to store, so writing raises EWriteError, and
    // the csWriting flag must still be cleared afterwards.
    Form->OnDestroy = TNotifyEvent(Form, [](void*, TObject*) {});
    EXPECT_THROW(WriteComponentToBytes(Form), EWriteError);
    EXPECT_FALSE(Form->InState(TComponentStateFlag::csWriting));
    Form->Free();
}

// Edits the text form of the demo and expects the read to fail cleanly.
TEST_F(ComponentStreaming, MalformedDescriptionsRaiseReadErrors) {
    // Each case replaces the first occurrence of From in the text; the ASSERT stops a case whose
    // From is no longer present from passing without testing anything.
    const std::string Text = ObjectBinaryToText(Data);
    struct Case {
        const char* What;
        std::string From, To;
    };
    const std::vector<Case> Cases = {
        {"unknown class", "TTestPlayer", "TNoSuchClass"},
        {"unknown property", "FileName =", "FileNom ="},
        {"unknown nested property", "PlaySegment.StopSample", "PlaySegment.Stop"},
        {"path through a non-object", "Device.DeviceName", "Enabled.DeviceName"},
        {"unknown enumeration name", "tmRun", "tmWalk"},
        {"unknown set element", "toLoud", "toQuiet"},
        {"unknown handler", "FormDestroy", "FormVanish"},
        {"handler of another signature", "OnStop = DFGenericFilter1Stop",
         "OnStop = DFGenericFilter1Start"},
        {"string for an integer", "BufferCount = 8", "BufferCount = 'eight'"},
        {"duplicate component name", "DFGenericFilter2: TTestFilter", "DFGenericFilter1: TTestFilter"},
        {"unresolved reference", "Partner = SNWavePlayer1", "Partner = Nobody"},
        {"reference to a wrong class", "Partner = SNWavePlayer1", "Partner = Form1"},
        {"wrong root class", "object Form1: TTestForm", "object Form1: TTestFilter"},
        {"list for a pin name", "SourcePin = Form1.SNWavePlayer1.OutputPin", "SourcePin = (x)"},
    };
    for (const Case& C : Cases) {
        std::string Bad = Text;
        std::size_t At = Bad.find(C.From);
        ASSERT_NE(At, std::string::npos) << C.What;
        Bad.replace(At, C.From.size(), C.To);
        Bytes BadData = ObjectTextToBinary(Bad);
        LoadedLog().clear();
        TTestForm* Form = Create<TTestForm>(nullptr);
        // Whatever breaks, the read must raise EReadError, call no Loaded, and leave neither the
        // root nor any child it already created in csLoading.
        EXPECT_THROW(ReadComponentFromBytes(BadData, Form), EReadError) << C.What;
        EXPECT_TRUE(LoadedLog().empty()) << C.What; // no Loaded after a failed read
        EXPECT_FALSE(Form->InState(TComponentStateFlag::csLoading)) << C.What;
        for (int I = 0; I < Form->ComponentCount(); ++I)
            EXPECT_FALSE(Form->Components(I)->InState(TComponentStateFlag::csLoading)) << C.What;
        Form->Free();
    }
}

TEST_F(ComponentStreaming, UnsupportedObjectsAndItemsAreNamed) {
    // Returns the offset of the first match of ANeedle in Data; if there is no match it records a
    // failure and returns Data.size().
    auto At = [this](const std::string& ANeedle) {
        auto It = std::search(Data.begin(), Data.end(), ANeedle.begin(), ANeedle.end());
        EXPECT_NE(It, Data.end()) << ANeedle;
        return It - Data.begin();
    };
    // Flags go before the class name's length byte; an order index before an
    // item's list tag (right after the collection tag).
    const std::ptrdiff_t Child = At("\x0BTTestFilter") , Items = At("Compressions") + 12 + 1;
    const struct {
        std::ptrdiff_t Where;
        std::uint8_t Insert[2];
        std::size_t Count;
        const char* Message;
    } Cases[] = {
        {Child, {0xF1}, 1, "inherited objects are not supported"},
        {Child, {0xF4}, 1, "inline objects are not supported"},
        {Child, {0xF2}, 1, "child positions of objects are not supported"},
        {4, {0xF1}, 1, "inherited objects are not supported"},
        {Items, {2, 0}, 2, "ordered collection items are not supported"},
    };
    for (const auto& C : Cases) {
        Bytes Bad = Data;
        // Inserts Count bytes from Insert at Where; the read must then fail with an EReadError
        // whose message contains the case's text.
        Bad.insert(Bad.begin() + C.Where, C.Insert, C.Insert + C.Count);
        TTestForm* Form = Create<TTestForm>(nullptr);
        try {
            ReadComponentFromBytes(Bad, Form);
            // Reached only if the read accepted the inserted flag. Only EReadError is caught, so
            // any other exception fails the test as well.
            ADD_FAILURE() << C.Message;
        } catch (const EReadError& E) {
            EXPECT_NE(E.Message().find(C.Message), std::string::npos) << E.Message();
        }
        Form->Free();
    }
}

TEST_F(ComponentStreaming, EveryTruncationAndByteFlipEndsInAReadError) {
    // Every proper prefix, including the empty one, must raise EReadError; the full length is left
    // out because it reads fine.
    for (std::size_t Len = 0; Len < Data.size(); ++Len) {
        Bytes Cut(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Len));
        TTestForm* Form = Create<TTestForm>(nullptr);
        EXPECT_THROW(ReadComponentFromBytes(Cut, Form), EReadError) << Len;
        Form->Free();
    }
    // Flipped bytes: either a clean read or a read error, never anything else.
    for (std::size_t I = 4; I < Data.size(); I += 3) {
        Bytes Bad = Data;
        Bad[I] ^= 0xA5;
        TTestForm* Form = Create<TTestForm>(nullptr);
        try {
            ReadComponentFromBytes(Bad, Form);
        } catch (const EReadError&) {
        }
        Form->Free();
    }
}

} // namespace

namespace {

// A settings object whose published property leads back to itself.
class TLoop : public TPersistent {
    PN_CLASS(TLoop, TPersistent)
    TPersistent* GetSelf() const { return const_cast<TLoop*>(this); }
    // Again returns the object itself, so following published object properties never reaches an
    // end.
    static void DeclareProperties(TPropertyDeclarer<TLoop>& P) { P.Property("Again", &TLoop::GetSelf); }
};
class TLoopHolder : public TComponent {
    PN_CLASS(TLoopHolder, TComponent)
    explicit TLoopHolder(TComponent* AOwner) : TComponent(AOwner) {}
    // The holder owns its TLoop, which is created with the holder and freed in its destructor.
    ~TLoopHolder() override { Loop->Free(); }
    TLoop* GetLoop() const { return Loop; }
    static void DeclareProperties(TPropertyDeclarer<TLoopHolder>& P) {
        P.Property("Loop", &TLoopHolder::GetLoop);
    }
    TLoop* Loop = Create<TLoop>();
};

TEST(ComponentWriting, CyclicSettingsObjectsRaiseInsteadOfRecursing) {
    TLoopHolder* H = Create<TLoopHolder>(nullptr);
    // Writing must notice the cycle through Loop.Again and raise EWriteError instead of recursing
    // without end.
    EXPECT_THROW(WriteComponentToBytes(H), EWriteError);
    H->Free();
}

TEST(PropertyRegistry, SetsAndEventsCarryTheirTypes) {
    // A set property's info carries its kind, its type name and its element names in declaration
    // order.
    const TPropInfo* Options = TTestFilter::StaticClass().FindProperty("Options");
    ASSERT_TRUE(Options);
    EXPECT_EQ(Options->Kind, TTypeKind::tkSet);
    EXPECT_EQ(Options->TypeName, "set of TTestOption");
    EXPECT_EQ(Options->EnumNames, (std::vector<std::string>{"toFast", "toSafe", "toLoud"}));
    const TPropInfo* OnStart = TTestFilter::StaticClass().FindProperty("OnStart");
    const TPropInfo* OnStop = TTestFilter::StaticClass().FindProperty("OnStop");
    ASSERT_TRUE(OnStart && OnStop && OnStart->MethodType && OnStop->MethodType);
    // OnStop's method type is TNotifyEvent and OnStart's is a different one, so the two can be
    // told apart by type.
    EXPECT_TRUE(*OnStop->MethodType == typeid(TNotifyEvent));
    EXPECT_FALSE(*OnStart->MethodType == *OnStop->MethodType);
}

} // namespace
