// The source pin's fan-out: state flags, filtered sends, ordering of the
// entries, the nesting guard and the owner-lock rule.
#include "PinsTestSupport.h"

#include <thread>

#include "framework/CBComponent.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

using PinsFanout = TPinsFixture;

// A plain source pin sending in the data stream type (whose registered send
// routine passes the sinks' results back), three sinks A, B, C connected in
// that order, and a log of the order in which they are served.
struct TThreeSinks {
    TPNSourcePin* Source;
    TRecordingSinkPin* Sinks[3];
    std::vector<int> Order;
    std::mutex OrderLock;

    explicit TThreeSinks(TComponent* AOwner) {
        Source = Create<TPNSourcePin>(AOwner);
        Source->AddType(IPNDataStream::IID, {});
        for (int I = 0; I < 3; ++I) {
            Sinks[I] = Create<TRecordingSinkPin>(AOwner, std::initializer_list<TGUID>{IPNDataStream::IID});
            EXPECT_TRUE(Sinks[I]->Connect(Source));
            Sinks[I]->ClearDeliveries();
            Sinks[I]->OnDelivery = [this, I](const TDelivery&) {
                std::lock_guard<std::mutex> G(OrderLock);
                Order.push_back(I);
            };
        }
    }
    ~TThreeSinks() {
        for (auto* S : Sinks)
            Free(S);
        Free(Source);
    }
    void Send(Single AValue) { Source->Notify(NewOperation<TPNSuppliedSingleOperation>(AValue)); }
    std::vector<int> Served(Single AValue) {
        Order.clear();
        Send(AValue);
        return Order;
    }
};

TEST_F(PinsFanout, StateFlagsMarkTheLastElementOfTheList) {
    TThreeSinks T(Form);
    T.Send(1.0f);
    for (int I = 0; I < 3; ++I) {
        auto D = T.Sinks[I]->Deliveries();
        ASSERT_EQ(D.size(), 1u);
        EXPECT_EQ(D[0].State.Contains(nsLastIteration), I == 2) << "sink " << I;
        EXPECT_FALSE(D[0].State.Contains(nsNewLink));
    }
    // A send filtered to the second sink serves it alone, without the flag.
    for (auto* S : T.Sinks)
        S->ClearDeliveries();
    T.Source->NotifyPin(T.Sinks[1], NewOperation<TPNSuppliedSingleOperation>(3.0f));
    EXPECT_EQ(T.Sinks[0]->Count(), 0u);
    ASSERT_EQ(T.Sinks[1]->Count(), 1u);
    EXPECT_TRUE(T.Sinks[1]->Deliveries()[0].State.Empty());
    EXPECT_EQ(T.Sinks[2]->Count(), 0u);
}

TEST_F(PinsFanout, NoSinksDeliversNothing) {
    auto* Source = Create<TPNFloatSourcePin>(Form);
    EXPECT_TRUE(Source->Notify(NewOperation<TPNClockOperation>()).Empty());
    EXPECT_EQ(Source->InSending(), 0);
    Free(Source);
}

TEST_F(PinsFanout, EqualEntriesKeepTheirOrder) {
    TThreeSinks T(Form);
    for (int I = 1; I <= 5; ++I)
        EXPECT_EQ(T.Served(static_cast<Single>(I)), std::vector<int>({0, 1, 2}));
}

TEST_F(PinsFanout, SinksReportingChangedDataDriftToTheEnd) {
    TThreeSinks T(Form);
    T.Sinks[0]->ResultToGive = {nrDataChanged};
    for (int I = 1; I <= 5; ++I)
        T.Served(static_cast<Single>(I));
    EXPECT_EQ(T.Source->ModificationLevelOf(T.Sinks[0]), 15); // +4 -1, five times
    EXPECT_EQ(T.Served(10.0f), std::vector<int>({1, 2, 0}));
    // The weight is capped: no level passes 10003.
    for (int I = 0; I < 3400; ++I)
        T.Source->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
    Integer Level = T.Source->ModificationLevelOf(T.Sinks[0]);
    EXPECT_GE(Level, 9999);
    EXPECT_LE(Level, 10003);
}

TEST_F(PinsFanout, SinkConnectedAfterAnotherIsServedAfterIt) {
    TThreeSinks T(Form);
    auto* D = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNDataStream::IID});
    D->OnDelivery = [&](const TDelivery&) { T.Order.push_back(3); };
    ASSERT_TRUE(D->ConnectAfter(T.Source, T.Sinks[0]));
    EXPECT_EQ(T.Source->GetNotifyAfterPin(D), T.Sinks[0]);
    EXPECT_EQ(T.Served(1.0f), std::vector<int>({0, 1, 2, 3}));
    // A drifts to the end; D follows it.
    T.Sinks[0]->ResultToGive = {nrDataChanged};
    T.Send(2.0f);
    for (int I = 3; I <= 5; ++I)
        EXPECT_EQ(T.Served(static_cast<Single>(I)), std::vector<int>({1, 2, 0, 3}));
    // Removing one sink leaves the others in order.
    T.Source->DisconnectFrom(T.Sinks[1]);
    EXPECT_EQ(T.Source->SinkCount(), 3);
    EXPECT_EQ(T.Served(9.0f), std::vector<int>({2, 0, 3}));
    Free(D);
}

// Fan-outs over an order that has settled (no weights, no after-pins) skip
// the re-ordering; an after-pin given later still re-orders from the next
// fan-out on, and the deliveries follow the new order.
TEST_F(PinsFanout, AfterPinsGivenToASettledOrderTakeEffect) {
    TThreeSinks T(Form);
    EXPECT_EQ(T.Served(1.0f), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(T.Served(2.0f), std::vector<int>({0, 1, 2}));
    // Every entry without an after-pin gets sink 2 as its after-pin.
    T.Source->ReplaceAfterPin(nullptr, T.Sinks[2]);
    EXPECT_EQ(T.Source->GetNotifyAfterPin(T.Sinks[0]), T.Sinks[2]);
    // The order changes after a fan-out, never during one.
    EXPECT_EQ(T.Served(3.0f), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(T.Served(4.0f), std::vector<int>({1, 2, 0}));
}

// Sinks attached or detached during a fan-out are seen from the next one on;
// a detached sink still gets the delivery of the running fan-out.
TEST_F(PinsFanout, LinksChangedDuringAFanOutTakeEffectNextTime) {
    TThreeSinks T(Form);
    auto* Late = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNDataStream::IID});
    Late->OnDelivery = [&](const TDelivery&) { T.Order.push_back(3); };
    bool First = true;
    T.Sinks[0]->OnDelivery = [&](const TDelivery&) {
        T.Order.push_back(0);
        if (First) {
            First = false;
            T.Sinks[2]->Connect(nullptr); // not reached yet
            EXPECT_TRUE(Late->Connect(T.Source));
        }
    };
    T.Send(1.0f);
    // 3: Late's own new-link notice, sent while it connects; the running
    // fan-out still serves sink 2, which left meanwhile, and not Late.
    EXPECT_EQ(T.Order, std::vector<int>({0, 3, 1, 2}));
    EXPECT_EQ(T.Served(2.0f), std::vector<int>({0, 1, 3}));
    Free(Late);
}

// A sink whose delivery sends back through the same source.
TEST_F(PinsFanout, NestingGuardRaisesAtLevel201AndUnwinds) {
    auto* Source = Create<TPNFloatSourcePin>(Form);
    auto* Sink = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNFloatStream::IID});
    ASSERT_TRUE(Sink->Connect(Source));
    int Levels = 0;
    Sink->OnDelivery = [&](const TDelivery&) {
        ++Levels;
        Source->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
    };
    try {
        Source->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
        FAIL() << "no exception";
    } catch (const EPNException& E) {
        EXPECT_EQ(E.Message(), "The pin depends on itself. Please protect with functional dependency.");
    }
    EXPECT_EQ(Levels, 201);
    EXPECT_EQ(Source->InSending(), 0);
    // The pin works normally afterwards.
    Sink->OnDelivery = nullptr;
    Sink->ClearDeliveries();
    Source->SetValue(5.0f);
    EXPECT_EQ(Sink->Count(), 1u);
    Free(Sink);
    Free(Source);
}

// The owner's component lock is given up during the fan-out, so another
// thread can take it while a sink handles the operation.
TEST_F(PinsFanout, OwnerLockIsFreeDuringDelivery) {
    auto* Owner = Create<TCBComponent>(Form);
    auto* Source = Create<TPNFloatSourcePin>(Owner, IPtr<IPNLock>(Owner->Lock()), nullptr);
    auto* Sink = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNFloatStream::IID});
    ASSERT_TRUE(Sink->Connect(Source));
    TTestLatch Taken(1);
    std::atomic<bool> Got{false};
    std::thread Other;
    Sink->OnDelivery = [&](const TDelivery&) {
        Other = std::thread([&] {
            IPtr<IPNLockSection> W = Owner->Lock()->WriteLock();
            Got = true;
            Taken.CountDown();
        });
        EXPECT_TRUE(Taken.Wait(10000)) << "the owner's lock was held during the delivery";
    };
    {
        IPtr<IPNLockSection> Held = Owner->Lock()->WriteLock(); // the sender holds its owner's lock
        Source->SetValue(1.0f);
    }
    Other.join();
    EXPECT_TRUE(Got);
    Free(Sink);
    Free(Source);
}

} // namespace
