// Races on one pin from several threads: one sink relinked from two threads,
// sinks freed from inside their source's delivery, name look-ups off the main
// thread, and placeholders asked for by name. Each scenario runs under a
// watchdog; run under the thread and address sanitizers. The soak build (label
// slow) runs every scenario for a few seconds instead of a few rounds.
#include "PinsTestSupport.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "tests/support/ThreadTestSupport.h"

#ifndef PN_PINS_SOAK
#define PN_RACE_SUITE PinsRace
constexpr int MinRounds = 300;
constexpr std::chrono::milliseconds RaceTime{0};
#else
#define PN_RACE_SUITE PinsRaceSoak
constexpr int MinRounds = 2000;
constexpr std::chrono::milliseconds RaceTime{4000};
#endif
constexpr std::uint64_t WatchdogMs = 120000;

namespace {

using PN_RACE_SUITE = TPinsFixture;

// Runs ABody(round) at least MinRounds times and, in the soak build, until
// RaceTime has passed.
template <class Body> void RunRounds(Body ABody) {
    const auto End = std::chrono::steady_clock::now() + RaceTime;
    for (int Round = 0; Round < MinRounds || std::chrono::steady_clock::now() < End; ++Round)
        ABody(Round);
}

// Number of entries of ASource that name ASink.
int EntriesOf(TPNSourcePin* ASource, TPNBasicPin* ASink) {
    int N = 0;
    for (const TPNPinEntry& E : ASource->EntriesSnapshot())
        N += E.RealPin == ASink;
    return N;
}

// A value sent by the test (all above 0), not a new-link notice or a
// converter's relay of one.
bool IsSent(const TDelivery& D) { return !D.State.Contains(nsNewLink) && D.Value > 0; }

TRecordingSinkPin* NewSink(TComponent* AOwner, bool AThroughConverter) {
    // A Real-only sink on a Float source needs the Float-to-Real converter.
    return Create<TRecordingSinkPin>(AOwner, std::initializer_list<TGUID>{
                                                 AThroughConverter ? IPNRealStream::IID : IPNFloatStream::IID});
}

// Two threads relink the same sink to two sources. At every moment the sink
// is listed at most once per source; at the end it is linked to exactly one
// of them, which delivers to it once per send, and no converter is left over.
TEST_F(PN_RACE_SUITE, RelinkingOneSinkFromTwoThreads) {
    TTestWatchdog Watchdog("relinking one sink from two threads", WatchdogMs);
    for (bool ThroughConverter : {false, true}) {
        SCOPED_TRACE(ThroughConverter ? "through a converter" : "direct");
        const Integer ConvertersBefore = TPNFormatConverter::LiveCount();
        TPNFloatSourcePin* Sources[2] = {Create<TPNFloatSourcePin>(Form), Create<TPNFloatSourcePin>(Form)};
        TRecordingSinkPin* Sink = NewSink(Form, ThroughConverter);
        std::atomic<bool> Done{false};
        std::atomic<int> Failures{0}, Duplicates{0};
        TTestLatch Start(2);
        auto Relinker = [&](int Index) {
            Start.CountDown();
            Start.Wait();
            RunRounds([&](int) {
                if (!Sink->Connect(Sources[Index]))
                    ++Failures;
            });
        };
        std::thread Watcher([&] {
            while (!Done.load())
                for (TPNFloatSourcePin* S : Sources)
                    if (EntriesOf(S, Sink) > 1)
                        ++Duplicates;
        });
        std::thread A(Relinker, 0), B(Relinker, 1);
        A.join();
        B.join();
        Done = true;
        Watcher.join();

        EXPECT_EQ(Failures.load(), 0);
        EXPECT_EQ(Duplicates.load(), 0);
        const int On0 = EntriesOf(Sources[0], Sink), On1 = EntriesOf(Sources[1], Sink);
        ASSERT_EQ(On0 + On1, 1);
        TPNFloatSourcePin* Linked = On0 ? Sources[0] : Sources[1];
        TPNFloatSourcePin* Other = On0 ? Sources[1] : Sources[0];
        EXPECT_EQ(Sink->SourcePin(), Linked);
        EXPECT_EQ(Linked->ConverterCount(), ThroughConverter ? 1 : 0);
        EXPECT_EQ(Other->ConverterCount(), 0);
        Sink->ClearDeliveries();
        Other->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
        Linked->Notify(NewOperation<TPNSuppliedSingleOperation>(2.0f));
        std::vector<TDelivery> Got = Sink->Deliveries();
        ASSERT_EQ(Got.size(), 1u);
        EXPECT_EQ(Got[0].Value, 2.0);

        Free(Sink);
        for (auto* S : Sources)
            Free(S);
        EXPECT_EQ(TPNFormatConverter::LiveCount(), ConvertersBefore);
    }
}

// Three sinks on one source (direct, or all through one shared converter);
// the handler of the first or second sink frees or disconnects a sink during
// the fan-out. A freed sink gets nothing more, the others get every send, and
// a handler may wait for another thread that frees or disconnects a sink of
// the same fan-out (neither waits for the fan-out).
TEST_F(PN_RACE_SUITE, FreeingSinksFromInsideTheirSourcesDelivery) {
    TTestWatchdog Watchdog("freeing sinks during a delivery", WatchdogMs);
    enum TWho { SelfFree, FreeNext, OtherThreadFrees, OtherThreadDisconnects };
    const struct {
        const char* Name;
        int Handler;     // the sink whose handler acts
        int Victim;      // the sink it frees or disconnects
        TWho Who;
        int VictimSends; // sends the victim gets (of two)
    } Cases[] = {
        {"a sink frees itself", 1, 1, SelfFree, 1},
        {"a sink frees the next sink", 0, 1, FreeNext, 0},
        {"a sink waits for another thread freeing the next sink", 0, 1, OtherThreadFrees, 0},
        {"a sink waits for another thread freeing the sink before it", 1, 0, OtherThreadFrees, 1},
        // Detached but alive: it still gets the running fan-out's send.
        {"a sink waits for another thread disconnecting the next sink", 0, 1, OtherThreadDisconnects, 1},
    };
    for (bool ThroughConverter : {false, true})
        for (const auto& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (ThroughConverter ? ", through a converter" : ", direct"));
            const Integer ConvertersBefore = TPNFormatConverter::LiveCount();
            auto* Source = Create<TPNFloatSourcePin>(Form);
            TRecordingSinkPin* Sinks[3];
            auto Counts = std::make_shared<std::array<std::atomic<int>, 3>>();
            for (int I = 0; I < 3; ++I) {
                Sinks[I] = NewSink(Form, ThroughConverter);
                Sinks[I]->OnDelivery = [Counts, I](const TDelivery& D) {
                    if (IsSent(D))
                        ++(*Counts)[I];
                };
                ASSERT_TRUE(Sinks[I]->Connect(Source));
            }
            bool Acted = false;
            TRecordingSinkPin* Victim = Sinks[C.Victim];
            Sinks[C.Handler]->OnDelivery = [&, Counts, I = C.Handler](const TDelivery& D) {
                if (!IsSent(D))
                    return;
                ++(*Counts)[I];
                if (Acted)
                    return;
                Acted = true;
                if (C.Who == SelfFree || C.Who == FreeNext) {
                    Free(Victim);
                    return;
                }
                std::thread Other([Victim, &C] {
                    if (C.Who == OtherThreadDisconnects)
                        Victim->Connect(nullptr);
                    else
                        Free(Victim);
                });
                Other.join();
            };
            Source->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
            ASSERT_TRUE(Acted);
            if (C.Who != OtherThreadDisconnects)
                Sinks[C.Victim] = nullptr;
            EXPECT_EQ(Source->SinkCount(), 2);
            Source->Notify(NewOperation<TPNSuppliedSingleOperation>(2.0f));
            for (int I = 0; I < 3; ++I)
                EXPECT_EQ((*Counts)[I].load(), I == C.Victim ? C.VictimSends : 2) << "sink " << I;
            for (auto* S : Sinks)
                if (S)
                    Free(S);
            EXPECT_EQ(Source->SinkCount(), 0);
            Free(Source);
            EXPECT_EQ(TPNFormatConverter::LiveCount(), ConvertersBefore);
        }
}

// A sink that counts its destruction.
class TCountedSinkPin : public TRecordingSinkPin {
    PN_CLASS(TCountedSinkPin, TRecordingSinkPin)
    TCountedSinkPin(TComponent* AOwner, std::atomic<int>& AFreed)
        : TRecordingSinkPin(AOwner, {IPNFloatStream::IID}), FFreed(AFreed) {}
    ~TCountedSinkPin() override { ++FFreed; }

private:
    std::atomic<int>& FFreed;
};

// A chain of 40 source/sink pairs whose handlers send on through the next
// source nests 40 deliveries on one thread, more than a thread keeps in its
// own slots. Two sinks free themselves inside their delivery, one within the
// slots and the deepest beyond them: both are gone when the send returns, and
// every delivery count is given back, so another thread frees the other sinks
// without waiting, and the chain serves a second send as the first.
TEST_F(PN_RACE_SUITE, DeliveriesNestedBeyondAThreadsSlots) {
    TTestWatchdog Watchdog("deliveries nested beyond a thread's slots", WatchdogMs);
    constexpr int Depth = 40;
    const std::set<int> SelfFreeing = {10, Depth - 1};
    std::atomic<int> Freed{0};
    std::vector<TPNFloatSourcePin*> Sources;
    std::vector<TCountedSinkPin*> Sinks;
    for (int I = 0; I < Depth; ++I) {
        Sources.push_back(Create<TPNFloatSourcePin>(Form));
        Sinks.push_back(Create<TCountedSinkPin>(Form, Freed));
        ASSERT_TRUE(Sinks[I]->Connect(Sources[I]));
        Sinks[I]->ClearDeliveries();
    }
    std::vector<int> Served(Depth, 0);
    for (int I = 0; I < Depth; ++I)
        Sinks[I]->OnDelivery = [&, I](const TDelivery& D) {
            if (!IsSent(D))
                return;
            ++Served[I];
            if (I + 1 < Depth)
                Sources[I + 1]->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
            if (SelfFreeing.count(I) && Served[I] == 1)
                Free(Sinks[I]);
        };
    Sources[0]->Notify(NewOperation<TPNSuppliedSingleOperation>(1.0f));
    EXPECT_EQ(Freed.load(), 2);
    for (int I = 0; I < Depth; ++I) {
        EXPECT_EQ(Served[I], 1) << "sink " << I;
        EXPECT_EQ(Sources[I]->SinkCount(), SelfFreeing.count(I) ? 0 : 1) << "source " << I;
    }
    // The chain still works; the freed sinks' places are empty.
    Sources[0]->Notify(NewOperation<TPNSuppliedSingleOperation>(2.0f));
    for (int I = 0; I < Depth; ++I)
        EXPECT_EQ(Served[I], I <= 10 && !SelfFreeing.count(I) ? 2 : 1) << "sink " << I;
    std::thread Other([&] {
        for (int I = 0; I < Depth; ++I)
            if (!SelfFreeing.count(I))
                Free(Sinks[I]);
    });
    Other.join();
    EXPECT_EQ(Freed.load(), Depth);
    for (auto* S : Sources)
        Free(S);
}

// A sending thread keeps the fan-out busy while sinks come and go: each sink
// is freed once, either by its own handler (on the sending thread) or by the
// main thread, whichever claims it first.
TEST_F(PN_RACE_SUITE, SinksFreedByTheirHandlersOrAnotherThreadWhileSending) {
    TTestWatchdog Watchdog("sinks freed while sending", WatchdogMs);
    const std::uint32_t Seed = TestSeed();
    for (bool ThroughConverter : {false, true}) {
        SCOPED_TRACE(ThroughConverter ? "through a converter" : "direct");
        const Integer ConvertersBefore = TPNFormatConverter::LiveCount();
        auto* Source = Create<TPNFloatSourcePin>(Form);
        std::atomic<bool> Done{false};
        std::thread Sender([&] {
            Single V = 0;
            while (!Done.load())
                Source->Notify(NewOperation<TPNSuppliedSingleOperation>(V += 1));
        });
        // Claims outlive the sinks they stand for.
        std::vector<std::shared_ptr<std::atomic<bool>>> Claims;
        std::vector<TRecordingSinkPin*> Sinks;
        std::mt19937 Rng(Seed);
        RunRounds([&](int Round) {
            auto Claim = std::make_shared<std::atomic<bool>>(false);
            TRecordingSinkPin* Sink = NewSink(Form, ThroughConverter);
            const bool SelfFree = Rng() % 2;
            Sink->OnDelivery = [Sink, Claim, SelfFree](const TDelivery& D) {
                if (SelfFree && IsSent(D) && !Claim->exchange(true))
                    Free(Sink);
            };
            EXPECT_TRUE(Sink->Connect(Source));
            Claims.push_back(Claim);
            Sinks.push_back(Sink);
            // The main thread frees an older sink unless its handler did.
            if (Sinks.size() > 4) {
                const size_t I = Rng() % Sinks.size();
                if (!Claims[I]->exchange(true))
                    Free(Sinks[I]);
                Claims.erase(Claims.begin() + I);
                Sinks.erase(Sinks.begin() + I);
            }
        });
        Done = true;
        Sender.join();
        for (size_t I = 0; I < Sinks.size(); ++I)
            if (!Claims[I]->exchange(true))
                Free(Sinks[I]);
        EXPECT_EQ(Source->SinkCount(), 0);
        EXPECT_EQ(Source->InSending(), 0);
        Free(Source);
        EXPECT_EQ(TPNFormatConverter::LiveCount(), ConvertersBefore);
    }
}

// Names are built and looked up on the main thread only: elsewhere each of
// these calls fails with EPNException, whatever the main thread is doing to
// the components meanwhile (creating, renaming, freeing).
TEST_F(PN_RACE_SUITE, NameLookupsOffTheMainThreadAreRefused) {
    TTestWatchdog Watchdog("name look-ups off the main thread", WatchdogMs);
    auto* Fixed = AddComponent("Fixed");
    TPNPin* Pin = Fixed->GetOutputPin();
    EXPECT_EQ(Pin->GetRootName(), "Form1"); // seen once on the main thread
    const struct {
        const char* Name;
        std::function<void()> Call;
    } Calls[] = {
        {"GetFullName", [&] { Pin->GetFullName(true); }},
        {"GetFullIdentName", [&] { Pin->GetFullIdentName(false); }},
        {"GetName", [&] { Pin->GetName(); }},
        {"GetByIdentName", [&] { GetByIdentName(AllPinsList, Form, "Form1.Fixed.OutputPin"); }},
        {"GetByDisplayName", [&] { GetByDisplayName(AllPinsList, Form, "Fixed.OutputPin"); }},
        {"GetByNameCreate",
         [&] { GetByNameCreate(Form, ptSink, "Form1.Nowhere.InputPin", "Form1.Nowhere.InputPin", ""); }},
        {"CollectConnectablePinsOfOwnRoot",
         [&] {
             TPNNamedPins List;
             CollectConnectablePinsOfOwnRoot(List, Pin, ".", 1);
         }},
        {"FindPropertyPath", [&] { FindPropertyPath(Fixed, "TPNPin", Pin); }},
    };
    std::atomic<bool> Done{false};
    std::atomic<long> Refused{0}, Answered{0};
    std::atomic<bool> RootNameKept{true};
    std::atomic<int> Passes{0};
    std::thread Worker([&] {
        while (!Done.load()) {
            for (const auto& C : Calls) {
                try {
                    C.Call();
                    ++Answered;
                    ADD_FAILURE() << C.Name << " answered off the main thread";
                } catch (const EPNException&) {
                    ++Refused;
                }
            }
            // The root name off the main thread is the one last seen on it.
            if (Pin->GetRootName() != "Form1")
                RootNameKept = false;
            ++Passes;
        }
    });
    int Round = 0;
    auto Churn = [&] {
        const std::string N = std::to_string(Round++);
        auto* C = AddComponent("Churn" + N);
        C->SetName("Renamed" + N);
        EXPECT_EQ(C->GetOutputPin()->GetFullName(true), "Form1.Renamed" + N + ".OutputPin");
        Free(C);
    };
    RunRounds([&](int) { Churn(); });
    // The worker gets its turns however busy the machine is.
    while (Passes.load() < 20)
        Churn();
    Done = true;
    Worker.join();
    EXPECT_GT(Refused.load(), 0);
    EXPECT_EQ(Answered.load(), 0);
    EXPECT_TRUE(RootNameKept.load());
    EXPECT_EQ(GetByIdentName(UnloadedPinsList, Form, "Form1.Nowhere.InputPin"), nullptr);
}

// Asked for the same missing name from two threads, only the main thread gets
// a placeholder (the other is refused), and asking again gives the same one.
TEST_F(PN_RACE_SUITE, OnePlaceholderPerName) {
    TTestWatchdog Watchdog("placeholders by name", WatchdogMs);
    RunRounds([&](int Round) {
        const std::string Name = "Form1.Missing" + std::to_string(Round) + ".InputPin";
        TTestLatch Start(2);
        std::atomic<bool> WorkerRefused{false};
        std::thread Worker([&] {
            Start.CountDown();
            Start.Wait();
            try {
                GetByNameCreate(Form, ptSink, Name, Name, "");
            } catch (const EPNException&) {
                WorkerRefused = true;
            }
        });
        Start.CountDown();
        Start.Wait();
        TPNBasicPin* First = GetByNameCreate(Form, ptSink, Name, Name, "");
        Worker.join();
        EXPECT_TRUE(WorkerRefused.load());
        ASSERT_NE(dynamic_cast<TPNUnloadedPin*>(First), nullptr);
        EXPECT_EQ(GetByNameCreate(Form, ptSink, Name, Name, ""), First);
        int Listed = 0;
        for (TObject* O : *UnloadedPinsList)
            Listed += static_cast<TPNBasicPin*>(O)->GetFullIdentName(true) == Name;
        EXPECT_EQ(Listed, 1);
        UnloadedPinsList->Remove(First);
        Free(First);
    });
}

} // namespace
