// Concurrency stress: threads connect, disconnect, re-link and destroy sinks
// (direct and through a shared converter) while other threads send through
// the sources. Run under the thread and address sanitizers; the soak build
// (label slow) runs the same test longer.
#include "PinsTestSupport.h"

#include <random>
#include <thread>

#include "tests/support/ThreadTestSupport.h"

// The soak build runs the same test longer, under a suite name of its own.
#ifndef PN_PINS_SOAK
constexpr int WiringRounds = 150;
#define PN_STRESS_SUITE PinsStress
#else
constexpr int WiringRounds = 4000;
#define PN_STRESS_SUITE PinsSoak
#endif

namespace {

using PN_STRESS_SUITE = TPinsFixture;

TEST_F(PN_STRESS_SUITE, ConnectDisconnectDestroyAndDeliverFromSeveralThreads) {
    const std::uint32_t Seed = TestSeed();
    const Integer ConvertersBefore = TPNFormatConverter::LiveCount();
    TPNFloatSourcePin* Sources[2] = {Create<TPNFloatSourcePin>(Form), Create<TPNFloatSourcePin>(Form)};
    std::atomic<bool> Done{false};
    std::atomic<long> Sent{0};

    auto Sender = [&](int Index) {
        Single V = 0;
        while (!Done.load()) {
            V += 1;
            Sources[Index % 2]->Notify(NewOperation<TPNSuppliedSingleOperation>(V));
            ++Sent;
        }
    };
    auto Wirer = [&](int Index) {
        std::mt19937 Rng(Seed + Index);
        for (int Round = 0; Round < WiringRounds; ++Round) {
            // Sinks answering Float directly, or only Real (through the
            // shared Float-to-Real converter of the source).
            TPNSinkPin* Sink;
            if (Rng() % 2)
                Sink = Create<TPNFloatSinkPin>(Form);
            else
                Sink = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealStream::IID});
            TPNFloatSourcePin* Source = Sources[Rng() % 2];
            EXPECT_TRUE(Sink->Connect(Source));
            switch (Rng() % 4) {
            case 0:
                Sink->Connect(nullptr); // leave, then go
                break;
            case 1:
                Sink->Connect(Sources[0] == Source ? Sources[1] : Sources[0]); // move to the other source
                break;
            case 2:
                Source->DisconnectFrom(Sink); // the source lets go
                break;
            default:
                break; // destroyed while linked
            }
            Free(Sink);
        }
    };
    std::vector<std::thread> Senders, Wirers;
    for (int I = 0; I < 2; ++I)
        Senders.emplace_back(Sender, I);
    for (int I = 0; I < 3; ++I)
        Wirers.emplace_back(Wirer, I);
    for (auto& T : Wirers)
        T.join();
    Done = true;
    for (auto& T : Senders)
        T.join();

    EXPECT_GT(Sent.load(), 0);
    for (auto* S : Sources) {
        EXPECT_EQ(S->SinkCount(), 0);
        EXPECT_EQ(S->ConverterCount(), 0);
        EXPECT_EQ(S->InSending(), 0);
        Free(S);
    }
    EXPECT_EQ(TPNFormatConverter::LiveCount(), ConvertersBefore);
}

} // namespace
