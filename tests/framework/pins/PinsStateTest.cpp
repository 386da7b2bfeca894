// State pins and state dispatchers: names after the form, value propagation,
// self-freeing, re-chaining of after-pins and deliveries during which
// members leave.
#include "PinsTestSupport.h"

namespace {

using PinsState = TPinsFixture;

struct TBoolListener {
    std::vector<bool> Seen;
    void Changed(TPNPin*, Boolean V) { Seen.push_back(V); }
};

TEST_F(PinsState, DispatchersAreNamedAfterTheForm) {
    auto* A = Create<TPNBoolStatePin>(Form);
    auto* B = Create<TPNBoolStatePin>(Form);
    auto* C = Create<TPNBoolStatePin>(Form);
    auto* D = Create<TPNBoolStatePin>(Form);
    ASSERT_TRUE(A->Connect(B));
    ASSERT_NE(A->Dispatcher(), nullptr);
    EXPECT_EQ(A->Dispatcher(), B->Dispatcher());
    EXPECT_EQ(A->Dispatcher()->Name(), "Form1Link1");
    ASSERT_TRUE(C->Connect(D));
    EXPECT_EQ(C->Dispatcher()->Name(), "Form1Link2");
    EXPECT_EQ(TPNStateDispatcher::GetByName("Form1Link2", false), C->Dispatcher());
    EXPECT_EQ(TPNStateDispatcher::GetByName("Form1Link2", true), nullptr);

    // Design-time names are counted apart from run-time ones.
    auto* Designed = Create<TComponent>(nullptr);
    Designed->SetName("Form1");
    Designed->SetDesigning(true);
    auto* E = Create<TPNBoolStatePin>(Designed);
    auto* F = Create<TPNBoolStatePin>(Designed);
    ASSERT_TRUE(E->Connect(F));
    EXPECT_EQ(E->Dispatcher()->Name(), "Form1Link1");
    EXPECT_EQ(TPNStateDispatcher::GetByName("Form1Link1", true), E->Dispatcher());

    // Removing one of two members frees the dispatcher.
    B->Disconnect();
    EXPECT_EQ(A->Dispatcher(), nullptr);
    EXPECT_EQ(B->Dispatcher(), nullptr);
    EXPECT_EQ(TPNStateDispatcher::GetByName("Form1Link1", false), nullptr);
    EXPECT_EQ(A->GetLinkDisplayName(), "(Disconnected)");
    ASSERT_TRUE(A->Connect(B));
    EXPECT_EQ(A->Dispatcher()->Name(), "Form1Link1");
    for (auto* P : {A, B, C, D, E, F})
        Free(P);
    Free(Designed);
    EXPECT_EQ(TPNStateDispatcher::GetByName("Form1Link1", false), nullptr);
}

TEST_F(PinsState, ValuesPropagateAndJoiningPinsLearnThem) {
    TBoolListener LA, LB, LC;
    auto* A = Create<TPNBoolStatePin>(Form, MakeMethod<&TBoolListener::Changed>(&LA));
    auto* B = Create<TPNBoolStatePin>(Form, MakeMethod<&TBoolListener::Changed>(&LB));
    auto* C = Create<TPNBoolStatePin>(Form, MakeMethod<&TBoolListener::Changed>(&LC));
    ASSERT_TRUE(A->Connect(B));
    A->SetValue(true);
    EXPECT_TRUE(B->Value());
    EXPECT_EQ(LB.Seen.back(), true);
    // A third pin joins through either member and hears the group's value.
    ASSERT_TRUE(C->Connect(B));
    EXPECT_EQ(C->Dispatcher(), A->Dispatcher());
    EXPECT_EQ(A->PinCount(), 3);
    EXPECT_TRUE(C->Value());
    EXPECT_EQ(A->GetLinkDisplayName(), A->Dispatcher()->Name());
    C->SetValue(false);
    EXPECT_FALSE(A->Value());
    EXPECT_FALSE(B->Value());
    for (auto* P : {A, B, C})
        Free(P);
}

TEST_F(PinsState, LinkDisplayNameNamesThePartnerInAPair) {
    auto* C1 = AddComponent("Switch1");
    auto* C2 = AddComponent("Switch2");
    auto* A = Create<TPNBoolStatePin>(C1);
    auto* B = Create<TPNBoolStatePin>(C2);
    ASSERT_TRUE(A->Connect(B));
    // Unpublished pins are named after their owners only.
    EXPECT_EQ(A->GetLinkDisplayName(), "Form1.Switch2.");
    EXPECT_EQ(B->GetLinkDisplayName(), "Form1.Switch1.");
    Free(A);
    Free(B);
}

// A dispatcher is connected to a form when one of its members lies under
// that root: the members' root names are compared, not their owners.
TEST_F(PinsState, ConnectedToFormLooksAtTheMembersRoots) {
    TComponent* Form2 = AddForm("Form2");
    TComponent* Form3 = AddForm("Form3");
    TComponent* Switch = AddComponent("Switch1");
    TComponent* Lamp = AddComponent("Lamp1", Form2);
    auto* A = Create<TPNBoolStatePin>(Switch);
    auto* B = Create<TPNBoolStatePin>(Lamp);
    ASSERT_TRUE(A->Connect(B));
    TPNStateDispatcher* D = A->Dispatcher();
    ASSERT_NE(D, nullptr);
    const struct {
        TComponent* Candidate;
        bool Connected;
    } Cases[] = {{Form, true}, {Form2, true}, {Form3, false}, {Switch, false}, {Lamp, false}, {nullptr, false}};
    for (const auto& C : Cases)
        EXPECT_EQ(D->ConnectedToForm(C.Candidate), C.Connected) << (C.Candidate ? C.Candidate->Name() : "nil");
    Free(A);
    Free(B);
}

// Members notified after a removed member follow the removed member's own
// after-pin; an unrelated member keeps its after-pin.
TEST_F(PinsState, RemovingAMemberRechainsItsFollowers) {
    TPNBasicPin* P[4];
    for (auto*& X : P)
        X = Create<TPNBoolStatePin>(Form);
    auto* D = Create<TPNStateDispatcher>(std::string("Chain"), false);
    D->AddPinAfter(P[0], P[0], nullptr);
    D->AddPinAfter(P[1], P[1], P[0]);
    D->AddPinAfter(P[2], P[2], P[1]);
    D->AddPinAfter(P[3], P[3], P[0]);
    for (auto* X : P)
        X->SetDispatcher(D);
    D->RemovePin(P[1]);
    EXPECT_EQ(D->GetAfterPinOf(P[2]), P[0]);
    EXPECT_EQ(D->GetAfterPinOf(P[3]), P[0]);
    EXPECT_EQ(P[1]->Dispatcher(), nullptr);
    EXPECT_FALSE(D->CanConnectAfter(P[2], P[2], true));
    EXPECT_TRUE(D->CanConnectAfter(P[1], P[2], true));
    D->DisconnectAll(); // frees the dispatcher
    for (auto* X : P) {
        EXPECT_EQ(X->Dispatcher(), nullptr);
        Free(X);
    }
}

// A delivery during which the members leave and the dispatcher dissolves.
TEST_F(PinsState, DeliverySurvivesMembersLeavingAndTheDispatcherFreeingItself) {
    auto* A = Create<TPNBoolStatePin>(Form);
    TPNBoolStatePin* B = nullptr;
    TPNBoolStatePin* C = nullptr;
    struct TLeaver {
        TPNBoolStatePin** B;
        TPNBoolStatePin** C;
        int Calls = 0;
        void Changed(TPNPin*, Boolean V) {
            ++Calls;
            if (V) {
                (*B)->Disconnect();
                (*C)->Disconnect();
            }
        }
    } L{&B, &C};
    B = Create<TPNBoolStatePin>(Form, MakeMethod<&TLeaver::Changed>(&L));
    TBoolListener LC;
    C = Create<TPNBoolStatePin>(Form, MakeMethod<&TBoolListener::Changed>(&LC));
    ASSERT_TRUE(A->Connect(B));
    ASSERT_TRUE(C->Connect(A));
    L.Calls = 0;
    LC.Seen.clear();
    A->SetValue(true);
    EXPECT_EQ(A->Dispatcher(), nullptr);
    EXPECT_EQ(L.Calls, 1);
    // C left during the delivery and still got it from the copy.
    EXPECT_EQ(LC.Seen, std::vector<bool>({true}));
    for (auto* P : {static_cast<TPNBoolStatePin*>(A), B, C})
        Free(P);
}

TEST_F(PinsState, SinkJoinsAGroupThroughAConverter) {
    // An Int64 state pin cannot reach a Real sink directly; the registry's
    // Int64-to-Real converter is inserted into the group.
    auto* Ranged = Create<TPNInt64TimeRangedStatePin>(Form);
    auto* Sink = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealStream::IID});
    ASSERT_TRUE(Ranged->Connect(Sink));
    ASSERT_NE(Sink->Dispatcher(), nullptr);
    EXPECT_EQ(Ranged->Dispatcher(), Sink->Dispatcher());
    EXPECT_TRUE(Sink->HasStateConverter());
    EXPECT_EQ(Sink->Dispatcher()->ConverterCount(), 1);
    Sink->ClearDeliveries();
    Ranged->SubmitValueRange(7, 0, 10, TDateTime(0), TDateTime(1));
    auto D = Sink->Deliveries();
    ASSERT_FALSE(D.empty());
    EXPECT_EQ(D.back().Kind, "TPNSuppliedRealOperation");
    EXPECT_EQ(D.back().Value, 7.0);
    Free(Sink);
    Free(Ranged);
}

} // namespace
