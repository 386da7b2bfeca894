// Clock generators driven by the timer's manual mode: release arithmetic,
// the master clock's life, names, stopping and stopping from the event.
#include <gtest/gtest.h>

#include <thread>

#include "ThreadsTestSupport.h"
#include "platform/core/PlatformSync.h"
#include "platform/mmtimer/PlatformMMTimer.h"
#include "streaming/DFClockGen.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

class ClockGenTest : public ::testing::Test {
protected:
    void SetUp() override { MMTimerSetManual(true); }
    void TearDown() override {
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
        EXPECT_FALSE(MasterClockExists());
        MMTimerSetManual(false);
    }
};

// An event that blocks on its first run until opened, so that later releases
// pile up on the semaphore where the test can count them.
struct TGatedEvent {
    std::atomic<int> Entered{0};
    TTestLatch Gate{1};
    void Run() {
        Entered.fetch_add(1);
        Gate.Wait(60000);
    }
};

TEST_F(ClockGenTest, ReleasesOncePerIntervalCarryingTheRemainder) {
    struct TCase {
        Int64 Interval;
        std::vector<int> FirstTicks; // releases so far after ticks 1, 2, ...
        int After1000;
    };
    const TCase Cases[] = {
        {10000, {0, 1, 2, 3}, 999},
        {25000, {0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7}, 399},
        {930000, std::vector<int>(93, 0), 10},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Interval);
        TGatedEvent Event;
        auto* Gen = Create<TDFClockGen>(nullptr, C.Interval, MakeMethod<&TGatedEvent::Run>(&Event));
        auto Released = [&] { return Event.Entered.load() + Gen->PendingReleases(); };
        for (std::size_t Tick = 0; Tick < C.FirstTicks.size(); ++Tick) {
            MMTimerFire(1);
            int Want = C.FirstTicks[Tick];
            EXPECT_TRUE(WaitUntil([&] { return Released() == Want; })) << "tick " << Tick + 1;
        }
        MMTimerFire(Cardinal(1000 - C.FirstTicks.size()));
        EXPECT_TRUE(WaitUntil([&] { return Released() == C.After1000; }));
        EXPECT_EQ(Released(), C.After1000);
        Event.Gate.CountDown();
        Gen->Free();
    }
}

TEST_F(ClockGenTest, ReleasesBeyondTenThousandPendingAreLost) {
    TGatedEvent Event;
    auto* Gen = Create<TDFClockGen>(nullptr, 10000, MakeMethod<&TGatedEvent::Run>(&Event));
    MMTimerFire(2);
    ASSERT_TRUE(WaitUntil([&] { return Event.Entered.load() == 1; }));
    MMTimerFire(10050);
    EXPECT_EQ(Gen->PendingReleases(), 10000);
    Event.Gate.CountDown();
    Gen->Free();
}

TEST_F(ClockGenTest, MasterClockAndTimerLiveExactlyWhileGeneratorsDo) {
    EXPECT_FALSE(MasterClockExists());
    EXPECT_EQ(MMTimerLiveCount(), 0u);
    auto* A = Create<TDFClockGen>(nullptr, 10000, TDFClockGenEvent{});
    auto* B = Create<TDFClockGen>(nullptr, 10000, TDFClockGenEvent{});
    EXPECT_TRUE(MasterClockExists());
    EXPECT_EQ(MMTimerLiveCount(), 1u);
    EXPECT_EQ(LiveClockGens(), 2);
    A->Free();
    EXPECT_EQ(MMTimerLiveCount(), 1u);
    B->Free();
    EXPECT_FALSE(MasterClockExists());
    EXPECT_EQ(MMTimerLiveCount(), 0u);
    auto* C = Create<TDFClockGen>(nullptr, 10000, TDFClockGenEvent{});
    EXPECT_EQ(MMTimerLiveCount(), 1u);
    C->Free();
}

TEST_F(ClockGenTest, ThreadIsNamedAfterItsOwnerAndTheMainThreadIsKnown) {
    EXPECT_EQ(MainThreadID(), CurrentThreadId());
    auto* Owner = Create<TComponent>(nullptr);
    for (const std::string& Name : {std::string("SNWavePlayer1"), std::string()}) {
        Owner->SetName(Name);
        TCallCounter Counter;
        auto* Gen = Create<TDFClockGen>(Owner, 10000, MakeMethod<&TCallCounter::Tick>(&Counter));
        MMTimerFire(2);
        ASSERT_TRUE(WaitUntil([&] { return Counter.Calls.load() == 1; }));
        EXPECT_EQ(Counter.ThreadName(), (Name.empty() ? "TComponent" : Name) + ".TDFClockGen");
        EXPECT_EQ(Gen->Name(), Counter.ThreadName());
        Gen->Free();
    }
    Owner->Free();
}

TEST_F(ClockGenTest, NoEventRunsAfterFreeReturnsWhileTicksKeepComing) {
    TCallCounter Counter;
    auto* Gen = Create<TDFClockGen>(nullptr, 10000, MakeMethod<&TCallCounter::Tick>(&Counter));
    std::atomic<bool> Stop{false};
    std::thread Ticker([&] {
        while (!Stop.load())
            MMTimerFire(1);
    });
    ASSERT_TRUE(WaitUntil([&] { return Counter.Calls.load() >= 20; }));
    Gen->Free();
    int AtFree = Counter.Calls.load();
    MMTimerFire(10);
    Stop.store(true);
    Ticker.join();
    EXPECT_EQ(Counter.Calls.load(), AtFree);
}

// Ends its generator from inside its own event.
struct TSelfStopper {
    TDFClockGen* Gen = nullptr;
    std::atomic<int> Calls{0};
    std::atomic<bool> TerminateReturned{false};
    void Run() {
        if (Calls.fetch_add(1) == 0) {
            Gen->Terminate();
            TerminateReturned.store(true);
        }
    }
};

TEST_F(ClockGenTest, TerminateFromItsOwnEventReturnsAndTheGeneratorFreesItself) {
    TSelfStopper Stopper;
    Stopper.Gen = Create<TDFClockGen>(nullptr, 10000, MakeMethod<&TSelfStopper::Run>(&Stopper));
    MMTimerFire(5);
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
    EXPECT_TRUE(Stopper.TerminateReturned.load());
    EXPECT_FALSE(MasterClockExists());
    MMTimerFire(5);
    EXPECT_EQ(Stopper.Calls.load(), 1);
}

TEST_F(ClockGenTest, ThreadedTimerDrivesAGenerator) {
    MMTimerSetManual(false);
    TCallCounter Counter;
    auto* Gen = Create<TDFClockGen>(nullptr, 10000, MakeMethod<&TCallCounter::Tick>(&Counter));
    EXPECT_TRUE(WaitUntil([&] { return Counter.Calls.load() >= 3; }));
    Gen->Free();
}

} // namespace
