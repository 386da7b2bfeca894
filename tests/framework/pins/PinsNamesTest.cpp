// Pin names from published properties, the root rule and name look-ups.
#include "PinsTestSupport.h"

namespace {

using PinsNames = TPinsFixture;

TEST_F(PinsNames, NamesFollowPublishedProperties) {
    auto* Filter = AddComponent("Filter1");
    auto* Loose = Create<TPNFloatSinkPin>(nullptr);
    struct TCase {
        const char* What;
        TPNPin* Pin;
        const char* Full;
        const char* FullWithRoot;
        const char* Name;
    } Cases[] = {
        {"direct property", Filter->GetOutputPin(), "Filter1.OutputPin", "Form1.Filter1.OutputPin", "OutputPin"},
        {"nested settings object", Filter->GetSettings()->GetClockPin(), "Filter1.Settings.ClockPin",
         "Form1.Filter1.Settings.ClockPin", "Settings.ClockPin"},
        {"unpublished pin", Filter->HiddenPin(), "Filter1.", "Form1.Filter1.", ""},
        {"no owner", Loose, "(No owner)", "(No owner)", "(No owner)"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_EQ(C.Pin->GetFullName(false), C.Full);
        EXPECT_EQ(C.Pin->GetFullName(true), C.FullWithRoot);
        EXPECT_EQ(C.Pin->GetFullIdentName(true), C.FullWithRoot);
        EXPECT_EQ(C.Pin->GetName(), C.Name);
    }
    EXPECT_EQ(Filter->GetOutputPin()->GetOwnerName(), "Filter1");
    EXPECT_EQ(Filter->GetOutputPin()->GetRootName(), "Form1");
    Free(Loose);
}

// A source's after-pins by name: a sink's after-pin is found among the
// other sinks by its name with or without the form, and shown by its name,
// with the form only when the asking sink lies in another form than the
// source. Names of no sink, and pins that are no sink, change nothing.
TEST_F(PinsNames, AfterPinsAreSetAndShownByName) {
    auto* Source = Create<TPNFloatSourcePin>(Form);
    TTestComponent* C[4] = {AddComponent("A"), AddComponent("B"), AddComponent("C"), AddComponent("D")};
    TTestComponent* Remote = AddComponent("R", AddForm("Form2"));
    TPNBasicPin* A = C[0]->GetInputPin();
    TPNBasicPin* B = C[1]->GetInputPin();
    TPNBasicPin* Cp = C[2]->GetInputPin();
    TPNBasicPin* NoSink = C[3]->GetInputPin();
    TPNBasicPin* R = Remote->GetInputPin();
    for (TPNBasicPin* P : {A, B, Cp, R})
        ASSERT_TRUE(P->Connect(Source));

    Source->SetAfterPinByName(B, "A.InputPin");       // without the form
    Source->SetAfterPinByName(Cp, "Form1.B.InputPin"); // with the form
    Source->SetAfterPinByName(R, "A.InputPin");
    Source->SetAfterPinByName(A, "D.InputPin");        // a pin, but no sink of the source
    Source->SetAfterPinByName(Cp, "Form1.Missing.InputPin");
    Source->SetAfterPinByName(NoSink, "A.InputPin");
    const struct {
        TPNBasicPin* Pin;
        TPNBasicPin* After;
        const char* Shown;
    } Cases[] = {
        {A, nullptr, ""},
        {B, A, "A.InputPin"},
        {Cp, B, "B.InputPin"},
        {R, A, "Form1.A.InputPin"},
        {NoSink, nullptr, ""},
    };
    for (const auto& E : Cases) {
        EXPECT_EQ(Source->GetNotifyAfterPin(E.Pin), E.After) << E.Pin->GetFullName(true);
        EXPECT_EQ(Source->GetAfterPinDisplayName(E.Pin), E.Shown) << E.Pin->GetFullName(true);
    }
    Free(Source);
}

TEST_F(PinsNames, RootComponentRule) {
    auto* OnForm = AddComponent("A");
    auto* Nested = Create<TTestComponent>(OnForm);
    auto* AppChild = Create<TComponent>(Application());
    EXPECT_EQ(GetRootComponent(Form), Form);           // ownerless
    EXPECT_EQ(GetRootComponent(OnForm), Form);         // owned by the form
    EXPECT_EQ(GetRootComponent(Nested), Form);         // owned by a component on the form
    EXPECT_EQ(GetRootComponent(AppChild), AppChild);   // owned by the application
    EXPECT_EQ(GetRootComponent(nullptr), nullptr);
    Free(AppChild);
}

TEST_F(PinsNames, LookupsAndPlaceholders) {
    auto* Filter = AddComponent("Filter1");
    TPNPin* Out = Filter->GetOutputPin();
    EXPECT_EQ(GetByNameCreate(Form, ptSource, "", "", ""), nullptr);
    EXPECT_EQ(GetByNameCreate(Form, ptSource, "Form1.Filter1.OutputPin", "Form1.Filter1.OutputPin", "x"), Out);
    EXPECT_EQ(GetByIdentName(AllPinsList, Form, "Filter1.OutputPin"), Out);
    EXPECT_EQ(GetByDisplayName(AllPinsList, Form, "Filter1.OutputPin"), Out);
    // A name not loaded yet gives a placeholder that collects links.
    TPNBasicPin* U = GetByNameCreate(Form, ptSink, "Form1.Later.InputPin", "Form1.Later.InputPin",
                                     "Form1.Filter1.OutputPin");
    auto* Placeholder = dynamic_cast<TPNUnloadedPin*>(U);
    ASSERT_NE(Placeholder, nullptr);
    EXPECT_EQ(Placeholder->GetName(), "InputPin");
    EXPECT_EQ(Placeholder->GetFullName(false), "Later.InputPin");
    EXPECT_TRUE(Placeholder->IsDesigning());
    ASSERT_TRUE(static_cast<TPNSourcePin*>(Out)->InternalConnectAfter(U, nullptr));
    EXPECT_EQ(static_cast<TPNSourcePin*>(Out)->SinkCount(), 1);
    // The real pin claims it when it looks for placeholders of its name.
    auto* Later = AddComponent("Later");
    Later->GetInputPin()->PopulateUnloadedPins();
    EXPECT_EQ(Later->GetInputPin()->SourcePin(), Out);
    EXPECT_EQ(GetByIdentName(UnloadedPinsList, Form, "Form1.Later.InputPin"), nullptr);
}

TEST_F(PinsNames, ConnectablePinsAndLinkingByName) {
    auto* F1 = AddComponent("Filter1");
    auto* F2 = AddComponent("Filter2");
    TPNNamedPins List;
    ASSERT_TRUE(CollectConnectablePinsOfOwnRoot(List, F1->GetOutputPin(), ".", 1));
    std::vector<std::string> Names;
    for (auto& [Name, Pin] : List)
        Names.push_back(Name);
    EXPECT_EQ(Names, (std::vector<std::string>{"Filter1.InputPin", "Filter1.Settings.ClockPin",
                                               "Filter2.InputPin", "Filter2.Settings.ClockPin"}));
    ASSERT_TRUE(F1->GetOutputPin()->LinkToName(nullptr, "Filter2.InputPin"));
    EXPECT_EQ(F2->GetInputPin()->SourcePin(), F1->GetOutputPin());
    EXPECT_TRUE(F1->GetOutputPin()->IsLinkedTo("Form1.Filter2.InputPin"));
    EXPECT_EQ(F1->GetOutputPin()->GetLinkDisplayName(), "Filter2.InputPin");
    EXPECT_EQ(F2->GetInputPin()->GetLinkDisplayName(), "Filter1.OutputPin");
    EXPECT_TRUE(F2->GetInputPin()->TryLinkTo(nullptr, "nil", "", false));
    EXPECT_EQ(F2->GetInputPin()->SourcePin(), nullptr);
}

} // namespace
