// Pin lists: names through the list, placeholder entries, and the "Pins"
// property written and read back with real pins (a sink notified after
// another one included).
#include <gtest/gtest.h>

#include "framework/CBComponent.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypesPins.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Two Float outputs and two Float inputs in owning lists; with AEmpty the
// lists start empty and the pins come from the stored wiring.
class TListUnit : public TCBComponent {
    PN_CLASS(TListUnit, TCBComponent)
    explicit TListUnit(TComponent* AOwner) : TCBComponent(AOwner) {
        for (int I = 0; I < 2; ++I) {
            FOutputs->Add(Create<TPNFloatSourcePin>(this));
            FInputs->Add(Create<TPNFloatSinkPin>(this));
        }
    }
    ~TListUnit() override {
        ::Free(FOutputs);
        ::Free(FInputs);
    }
    static void DeclareProperties(TPropertyDeclarer<TListUnit>& P) {
        P.Property("Outputs", &TListUnit::GetOutputs);
        P.Property("Inputs", &TListUnit::GetInputs);
    }
    TPNPinList* GetOutputs() const { return FOutputs; }
    TPNPinList* GetInputs() const { return FInputs; }
    TPNFloatSourcePin* Output(int I) { return dynamic_cast<TPNFloatSourcePin*>(FOutputs->Pins(I)); }
    TPNFloatSinkPin* Input(int I) { return dynamic_cast<TPNFloatSinkPin*>(FInputs->Pins(I)); }

private:
    TPNPinList* FOutputs = Create<TPNPinList>(static_cast<TComponent*>(this), true);
    TPNPinList* FInputs = Create<TPNPinList>(static_cast<TComponent*>(this), true);
};

TComponent* NewRoot() {
    static const bool Done = [] {
        RegisterClass(TListUnit::StaticClass());
        return true;
    }();
    (void)Done;
    TComponent* R = Create<TComponent>(nullptr);
    R->SetName("Form1");
    return R;
}

TEST(PinList, NamesThroughTheList) {
    TComponent* Form = NewRoot();
    auto* U = Create<TListUnit>(Form);
    U->SetName("Mixer1");
    TPNPinList* L = U->GetInputs();
    EXPECT_EQ(L->Name(), "Inputs");
    EXPECT_EQ(L->Count(), 2);
    L->SetPinName(U->Input(0), "Left");
    L->SetPinName(U->Input(1), "Pin [1]"); // the default is stored empty
    EXPECT_EQ(L->PinNames(0), "Left");
    EXPECT_EQ(L->PinNames(1), "Pin [1]");
    EXPECT_EQ(U->Input(0)->GetFullName(true), "Form1.Mixer1.Inputs.Left");
    EXPECT_EQ(U->Input(0)->GetFullIdentName(true), "Form1.Mixer1.Inputs._Pin0");
    EXPECT_EQ(U->Input(1)->GetFullName(false), "Mixer1.Inputs.Pin [1]");
    EXPECT_EQ(GetByIdentName(AllPinsList, Form, "Form1.Mixer1.Inputs._Pin1"), U->Input(1));
    EXPECT_EQ(GetByDisplayName(AllPinsList, Form, "Form1.Mixer1.Inputs.Left"), U->Input(0));
    L->Swap(0, 1);
    EXPECT_EQ(L->PinNames(1), "Left");
    EXPECT_EQ(U->Input(1)->GetFullIdentName(true), "Form1.Mixer1.Inputs._Pin1");
    // The owning list frees what it deletes; the names of the rest follow.
    const Integer Pins = AllPinsList->Count();
    L->Delete(0);
    EXPECT_EQ(AllPinsList->Count(), Pins - 1);
    ASSERT_EQ(L->Count(), 1);
    EXPECT_EQ(U->Input(0)->GetFullName(true), "Form1.Mixer1.Inputs.Left");
    EXPECT_EQ(U->Input(0)->GetFullIdentName(true), "Form1.Mixer1.Inputs._Pin0");
    Free(Form);
}

TEST(PinList, PlaceholderEntriesAreNotCountedAndGiveWayToRealPins) {
    TComponent* Form = NewRoot();
    auto* U = Create<TListUnit>(Form);
    U->SetName("Mixer1");
    TPNPinList* L = U->GetOutputs();
    auto* P2 = GetByNameCreate(Form, ptSource, "Form1.Mixer1.Outputs._Pin2", "Form1.Mixer1.Outputs._Pin2", "");
    auto* P3 = GetByNameCreate(Form, ptSource, "Form1.Mixer1.Outputs._Pin3", "Form1.Mixer1.Outputs._Pin3", "");
    U->SetState(TComponentStateFlag::csLoading, true);
    L->Add(P2);
    L->Add(P3);
    EXPECT_EQ(L->Count(), 2);
    EXPECT_EQ(L->EntryCount(), 4);
    // A sink linked to the placeholder moves to the real pin that takes its entry.
    auto* Sink = U->Input(0);
    ASSERT_TRUE(Sink->Connect(P2));
    auto* Real = Create<TPNFloatSourcePin>(U);
    L->AddNamed(Real, "Main");
    EXPECT_EQ(L->IndexOf(Real), 2);
    EXPECT_EQ(Sink->SourcePin(), Real);
    EXPECT_EQ(L->Count(), 3);
    // The leftover placeholder is dropped on the first access after loading.
    U->SetState(TComponentStateFlag::csLoading, false);
    EXPECT_EQ(L->Count(), 3);
    EXPECT_EQ(L->EntryCount(), 3);
    Free(Form);
}

TEST(PinList, PinsWrittenAndReadBackIncludingASinkWithAnAfterPin) {
    TComponent* Form = NewRoot();
    auto* A = Create<TListUnit>(Form);
    A->SetName("Mixer1");
    auto* B = Create<TListUnit>(Form);
    B->SetName("Mixer2");
    ASSERT_TRUE(A->Output(0)->Connect(B->Input(0)));
    ASSERT_TRUE(A->Output(0)->ConnectAfter(B->Input(1), B->Input(0)));
    Bytes Data = WriteComponentToBytes(Form);
    std::string Text = ObjectBinaryToText(Data);
    EXPECT_NE(Text.find("Outputs.Form = Form1"), std::string::npos) << Text;
    // The second input: the nested "SourcePin" item with its after-pin.
    EXPECT_NE(Text.find("      (\n        (\n          (\n            Form1.Mixer1.Outputs._Pin0\n"
                        "            'Form1.Mixer1.Outputs.Pin [0]')\n          Form1.Mixer2.Inputs._Pin0)))"),
              std::string::npos)
        << Text;
    EXPECT_NE(Text.find("    Outputs.Pins = (\n      Sinks\n"), std::string::npos);
    EXPECT_NE(Text.find("'Form1.Mixer2.Inputs.Pin [1]'))\n      nil)"), std::string::npos);
    // Nothing connected in Mixer2's outputs: no "Pins" there.
    std::string Mixer2 = Text.substr(Text.find("object Mixer2"));
    EXPECT_EQ(Mixer2.find("Outputs.Pins"), std::string::npos) << Mixer2;
    Free(Form);

    const Integer Placeholders = UnloadedPinsList->Count();
    TComponent* Root = NewRoot();
    ReadComponentFromBytes(Data, Root);
    auto* A2 = dynamic_cast<TListUnit*>(Root->FindComponent("Mixer1"));
    auto* B2 = dynamic_cast<TListUnit*>(Root->FindComponent("Mixer2"));
    ASSERT_TRUE(A2 && B2);
    EXPECT_EQ(UnloadedPinsList->Count(), Placeholders);
    EXPECT_EQ(B2->Input(0)->SourcePin(), A2->Output(0));
    EXPECT_EQ(B2->Input(1)->SourcePin(), A2->Output(0));
    EXPECT_EQ(A2->Output(0)->GetNotifyAfterPin(B2->Input(1)), B2->Input(0));
    EXPECT_EQ(WriteComponentToBytes(Root), Data);
    Free(Root);

    // An entry beyond the list's pins becomes a placeholder entry, linked to
    // its source, and is dropped from the list once loading is over.
    std::string Extra = Text;
    const std::string Tail = "          Form1.Mixer2.Inputs._Pin0)))";
    Extra.replace(Extra.find(Tail), Tail.size(),
                  "          Form1.Mixer2.Inputs._Pin0))\n      Form1.Mixer1.Outputs._Pin1)");
    Root = NewRoot();
    ReadComponentFromBytes(ObjectTextToBinary(Extra), Root);
    A2 = dynamic_cast<TListUnit*>(Root->FindComponent("Mixer1"));
    B2 = dynamic_cast<TListUnit*>(Root->FindComponent("Mixer2"));
    EXPECT_EQ(UnloadedPinsList->Count(), Placeholders + 1);
    ASSERT_EQ(A2->Output(1)->SinkCount(), 1);
    EXPECT_EQ(A2->Output(1)->GetSinkPin(0)->GetFullIdentName(true), "Form1.Mixer2.Inputs._Pin2");
    EXPECT_EQ(B2->GetInputs()->EntryCount(), 3);
    EXPECT_EQ(B2->GetInputs()->Count(), 2);
    EXPECT_EQ(B2->GetInputs()->EntryCount(), 2);
    Free(Root);
    EXPECT_EQ(UnloadedPinsList->Count(), Placeholders);

    // A stored "PinsOwner" is read and ignored.
    std::string WithOwner = Text;
    WithOwner.insert(WithOwner.find("    Outputs.Form"), "    Outputs.PinsOwner = True\n");
    Root = NewRoot();
    ReadComponentFromBytes(ObjectTextToBinary(WithOwner), Root);
    EXPECT_TRUE(dynamic_cast<TListUnit*>(Root->FindComponent("Mixer1"))->GetOutputs()->PinsOwner());
    Free(Root);
}

} // namespace
