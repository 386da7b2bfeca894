// Pin dependencies and the restriction of stream types along a data-type
// chain: Up -> K (input of a filter) ... S (its output, following K's type)
// -> Down.
#include "PinsTestSupport.h"

namespace {

constexpr TGUID TypeA = MakeGUID("{A0000000-0000-0000-0000-00000000000A}");
constexpr TGUID TypeB = MakeGUID("{B0000000-0000-0000-0000-00000000000B}");
constexpr TGUID TypeC = MakeGUID("{C0000000-0000-0000-0000-00000000000C}");

class PinsRestrict : public TPinsFixture {
protected:
    void SetUp() override {
        TPinsFixture::SetUp();
        Up = Create<TPNSourcePin>(Form);
        Up->AddType(TypeA, {});
        Up->AddType(TypeB, {});
        K = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{TypeA, TypeB, TypeC});
        S = Create<TPNSourcePin>(Form);
        for (const TGUID& G : {TypeA, TypeB, TypeC})
            S->AddType(G, {});
        S->DataTypeSources()->Add(K);
        Down = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{TypeA, TypeB, TypeC});
    }
    void TearDown() override {
        for (TPNBasicPin* P : {static_cast<TPNBasicPin*>(Down), static_cast<TPNBasicPin*>(S),
                               static_cast<TPNBasicPin*>(K), static_cast<TPNBasicPin*>(Up)})
            Free(P);
        TPinsFixture::TearDown();
    }
    std::vector<TGUID> Offered(TPNSourcePin* P) {
        TPNPinTypeRestricted* L = Create<TPNPinTypeRestricted>();
        P->GetDownstreamTypes(L, P);
        std::vector<TGUID> R;
        for (const auto& E : L->Types)
            R.push_back(E.ID);
        Free(L);
        return R;
    }
    TPNSourcePin* Up;
    TRecordingSinkPin* K;
    TPNSourcePin* S;
    TRecordingSinkPin* Down;
};

TEST_F(PinsRestrict, SourceWithoutDependenciesOffersItsOwnTypes) {
    EXPECT_EQ(Offered(Up), (std::vector<TGUID>{TypeA, TypeB}));
}

TEST_F(PinsRestrict, OutputOffersWhatTheWholeChainCarries) {
    ASSERT_TRUE(K->Connect(Up));
    EXPECT_EQ(Up->GetConnectionID(K), TypeB);
    EXPECT_EQ(Offered(S), (std::vector<TGUID>{TypeA, TypeB}));
    ASSERT_TRUE(Down->Connect(S));
    EXPECT_EQ(S->GetConnectionID(Down), TypeB);

    // A second sink of the upstream source that takes only A narrows the
    // chain to A, and the existing downstream link is renegotiated.
    auto* OnlyA = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{TypeA});
    ASSERT_TRUE(OnlyA->Connect(Up));
    EXPECT_EQ(Offered(S), (std::vector<TGUID>{TypeA}));
    EXPECT_EQ(S->GetConnectionID(Down), TypeA);
    Free(OnlyA);
}

TEST_F(PinsRestrict, SortingPutsThePinsOwnTypesFirstOnce) {
    TPNPinTypeRestricted* L = Create<TPNPinTypeRestricted>();
    for (const TGUID& G : {TypeC, TypeB, TypeA})
        L->AddType(G, {});
    SortTypesByPin(Up, L);
    EXPECT_EQ(L->GetID(0), TypeA);
    EXPECT_EQ(L->GetID(1), TypeB);
    EXPECT_EQ(L->GetID(2), TypeC);
    L->SwapPosition(0, 2);
    SortTypesByPin(Up, L); // already ordered: unchanged
    EXPECT_EQ(L->GetID(0), TypeC);
    Free(L);
}

TEST_F(PinsRestrict, DependencyListsStayInStepAndLoopsEnd) {
    EXPECT_EQ(K->DataTypeDependants(), std::vector<TPNSourcePin*>{S});
    S->DataTypeSources()->Remove(K);
    EXPECT_TRUE(K->DataTypeDependants().empty());

    // S computed from K; K fed by S: a loop. DependsOn ends, and the link
    // that would close the loop is refused.
    S->FunctionSources()->Add(K);
    EXPECT_TRUE(S->DependsOn(K));
    EXPECT_TRUE(S->DirectDependsOn(K));
    EXPECT_FALSE(K->Connect(S));
    EXPECT_FALSE(S->DependsOn(Up));
    S->FunctionSources()->Remove(K);
    EXPECT_TRUE(K->FunctionDependants().empty());
}

TEST_F(PinsRestrict, StreamTypeListKeepsOrderOnReplaceAndRemove) {
    TPNPinStreamType* L = Create<TPNPinStreamType>();
    L->AddType(TypeA, {});
    L->AddType(TypeB, {});
    L->AddType(TypeC, {});
    L->AddType(TypeA, MakeMethod<&TPNPin::DefaultNotifyDispatcher>(static_cast<TPNPin*>(Up)));
    ASSERT_EQ(L->Count(), 3);
    EXPECT_EQ(L->GetID(0), TypeA);
    EXPECT_TRUE(L->GetSubmitFunc(0).Assigned());
    L->RemoveType(TypeA);
    L->RemoveType(TypeA); // absent: nothing
    ASSERT_EQ(L->Count(), 2);
    EXPECT_EQ(L->GetID(0), TypeB);
    EXPECT_EQ(L->GetID(1), TypeC);
    Free(L);
    // Submit routines: none for the null GUID or an unlisted type; the default
    // dispatcher for a listed type without one.
    EXPECT_FALSE(Up->GetSubmitFunction(TGUID{}).Assigned());
    EXPECT_FALSE(Up->GetSubmitFunction(TypeC).Assigned());
    TPNSubmit D = Up->GetSubmitFunction(TypeA);
    ASSERT_TRUE(D.Assigned());
    EXPECT_TRUE(D(static_cast<IPNStream*>(Down), &TypeA, NewOperation<TPNClockOperation>(), {}).Empty());
}

} // namespace

namespace {

// The upstream type toward a source: the preferred type when the source
// accepts it upstream, otherwise the last accepted type of its list.
TEST_F(PinsRestrict, UpstreamChoicePrefersTheGivenTypeWhenTheSourceTakesIt) {
    constexpr TGUID TypeD = MakeGUID("{D0000000-0000-0000-0000-00000000000D}");
    const struct {
        const char* What;
        std::initializer_list<TGUID> Answers;
        TGUID Preferred;
        TGUID Chosen;
    } Cases[] = {
        {"preferred and accepted", {TypeA, TypeB, TypeC}, TypeB, TypeB},
        {"the first type, preferred", {TypeA, TypeB, TypeC}, TypeA, TypeA},
        {"nothing preferred: the last accepted", {TypeA, TypeB, TypeC}, TGUID{}, TypeC},
        {"preferred but not accepted", {TypeA, TypeB}, TypeC, TypeB},
        {"preferred type not offered", {TypeA, TypeC}, TypeD, TypeC},
        {"nothing accepted", {}, TypeA, TGUID{}},
    };
    for (const auto& C : Cases) {
        auto* Source = Create<TAnsweringSourcePin>(Form, std::initializer_list<TGUID>{TypeA, TypeB, TypeC}, C.Answers);
        EXPECT_EQ(K->ChooseUpstreamID(Source, C.Preferred), C.Chosen) << C.What;
        Free(Source);
    }
    EXPECT_TRUE(K->ChooseUpstreamID(nullptr, TypeA).IsNull());

    // On connecting, the type the source sends down is the preferred one: a
    // sink taking only A talks A upstream too, though the source takes C.
    auto* Source = Create<TAnsweringSourcePin>(Form, std::initializer_list<TGUID>{TypeA, TypeB, TypeC},
                                               std::initializer_list<TGUID>{TypeA, TypeB, TypeC});
    auto* OnlyA = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{TypeA});
    ASSERT_TRUE(OnlyA->Connect(Source));
    EXPECT_EQ(Source->GetConnectionID(OnlyA), TypeA);
    EXPECT_EQ(OnlyA->GetConnectionID(Source), TypeA);
    Free(OnlyA);
    Free(Source);
}

// Renegotiating one entry: an entry already at the given type stays as it
// is and no new-link notice goes out, even where a new choice would differ;
// an entry at another type takes the new choice and its sink is told.
TEST_F(PinsRestrict, RenegotiatingAnEntryAlreadyAtTheTypeSendsNoNewLink) {
    struct TNotices {
        std::vector<TGUID> Types; // the type of each new-link notice sent
        TPNNotifyResult Submit(IPNStream*, PDataTypeID ADataType, const IPtr<IPNNotifyOperation>&,
                               TPNNotifyState AState) {
            if (AState.Contains(nsNewLink))
                Types.push_back(*ADataType);
            return {};
        }
    } Notices;
    for (const TGUID& G : {TypeA, TypeB, TypeC})
        S->AddType(G, MakeMethod<&TNotices::Submit>(&Notices));
    ASSERT_TRUE(Down->Connect(S));
    ASSERT_EQ(S->GetConnectionID(Down), TypeC);
    S->GetStreamType()->RemoveType(TypeC); // a new choice would be B now
    Notices.Types.clear();
    RenegotiateEntry(S, 0, TypeC);
    EXPECT_EQ(S->GetConnectionID(Down), TypeC);
    EXPECT_TRUE(Notices.Types.empty());

    RenegotiateEntry(S, 0, TypeA);
    EXPECT_EQ(S->GetConnectionID(Down), TypeB);
    EXPECT_EQ(Notices.Types, std::vector<TGUID>{TypeB});
}

TEST_F(PinsRestrict, FunctionChainsFollowFunctionalSources) {
    // S computed from K and from a second input K2: two chains.
    auto* K2 = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{TypeA});
    S->FunctionSources()->Add(K);
    S->FunctionSources()->Add(K2);
    ASSERT_TRUE(K->Connect(Up));
    TInterfaceList* Chains = Create<TInterfaceList>();
    IPtr<IPNObjectList> First(Create<TPNObjectList>());
    AddObjectList(*Chains, First);
    S->CollectFunctionChains(Chains, static_cast<TPNObjectList*>(First.Get()));
    ASSERT_EQ(Chains->Count(), 2);
    // S, K, Up along the first chain; K2 alone along the second.
    EXPECT_EQ(First->GetCount(), 3);
    EXPECT_EQ(First->GetItem(0), S);
    EXPECT_EQ(First->GetItem(1), K);
    EXPECT_EQ(First->GetItem(2), Up);
    auto* Second = dynamic_cast<IPNObjectList*>(Chains->Get(1).Get());
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->GetCount(), 1);
    Free(Chains);
    S->FunctionSources()->Remove(K);
    S->FunctionSources()->Remove(K2);
    Free(K2);
}

} // namespace
