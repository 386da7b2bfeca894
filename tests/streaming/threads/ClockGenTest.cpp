// Clock generators driven by the timer's manual mode: release arithmetic,
// the master clock's life, names, stopping and stopping from the event, and
// the wait for the last generators at shut-down.
#include <gtest/gtest.h>

#include <csignal>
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

// The timer's callback runs only on ticks at which some generator is due,
// yet every generator is released on the ticks that a callback on every
// tick would give, a generator registered later counting from the next
// tick on.
TEST_F(ClockGenTest, TimerRunsOnlyOnTicksAtWhichAGeneratorIsDue) {
    struct TReference {
        Int64 Interval;
        Int64 Accumulator = 0;
        int Released = 0;
        bool Tick() { // one tick by the rule; true when it released
            const int Before = Released;
            for (Accumulator += 10000; Accumulator > Interval; Accumulator -= Interval)
                ++Released;
            return Released != Before;
        }
    };
    TGatedEvent EventA, EventB;
    TReference RefA{25000}, RefB{70000};
    const std::uint64_t RunsBefore = MMTimerCallbackCount();
    std::uint64_t DueTicks = 0;
    auto* A = Create<TDFClockGen>(nullptr, RefA.Interval, MakeMethod<&TGatedEvent::Run>(&EventA));
    TDFClockGen* B = nullptr;
    auto Released = [](TGatedEvent& E, TDFClockGen* G) { return E.Entered.load() + G->PendingReleases(); };
    for (int Tick = 1; Tick <= 240; ++Tick) {
        MMTimerFire(1);
        bool Due = RefA.Tick();
        if (B)
            Due = RefB.Tick() || Due;
        DueTicks += Due ? 1 : 0;
        ASSERT_TRUE(WaitUntil([&] { return Released(EventA, A) == RefA.Released; })) << "A, tick " << Tick;
        if (B) {
            ASSERT_TRUE(WaitUntil([&] { return Released(EventB, B) == RefB.Released; })) << "B, tick " << Tick;
        }
        if (Tick == 40)
            B = Create<TDFClockGen>(nullptr, RefB.Interval, MakeMethod<&TGatedEvent::Run>(&EventB));
    }
    EXPECT_EQ(MMTimerCallbackCount() - RunsBefore, DueTicks);
    EventA.Gate.CountDown();
    EventB.Gate.CountDown();
    A->Free();
    B->Free();
}

// A generator due sooner than those already there wakes the timer's
// sleeping thread.
TEST_F(ClockGenTest, ThreadedTimerWakesForANewGenerator) {
    MMTimerSetManual(false);
    TCallCounter Slow, Fast;
    auto* A = Create<TDFClockGen>(nullptr, Int64(6000000000), MakeMethod<&TCallCounter::Tick>(&Slow)); // 10 min
    auto* B = Create<TDFClockGen>(nullptr, 10000, MakeMethod<&TCallCounter::Tick>(&Fast));
    EXPECT_TRUE(WaitUntil([&] { return Fast.Calls.load() >= 3; }));
    B->Free();
    A->Free();
    EXPECT_EQ(Slow.Calls.load(), 0);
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

// The shut-down's wait sleeps on a condition until the last generator goes,
// here freed by another thread once the wait sleeps, and then returns. (It
// yielded in a loop at full CPU, and the freeing thread never saw it sleep.)
TEST_F(ClockGenTest, ShutDownWaitSleepsUntilAnotherThreadFreesTheLastGenerator) {
    auto* Gen = Create<TDFClockGen>(nullptr, 10000, TDFClockGenEvent{});
    const int Waiter = KernelThreadId();
    std::atomic<bool> Waiting{false}, SawItSleep{false};
    std::thread Freer([&] {
        SawItSleep.store(WaitUntil([&] { return Waiting.load() && SleepsInFutexWait(Waiter); }, 5000));
        Gen->Free();
    });
    Waiting.store(true);
    WaitForClockGens(60000);
    Freer.join();
    EXPECT_TRUE(SawItSleep.load()) << "the waiting thread never slept";
    EXPECT_EQ(LiveClockGens(), 0);
}

// Generators still alive when the bound has passed: the program ends
// (SIGABRT) with one message naming each generator's thread and what to do,
// rather than waiting for ever.
TEST_F(ClockGenTest, ShutDownWithGeneratorsLeftEndsTheProgramNamingThem) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TTestWatchdog Watchdog("the wait for the clock generators", 20000);
            auto* Named = Create<TComponent>(nullptr);
            Named->SetName("SNWavePlayer1");
            Create<TDFClockGen>(Named, 10000, TDFClockGenEvent{});
            Create<TDFClockGen>(Create<TComponent>(nullptr), 10000, TDFClockGenEvent{});
            WaitForClockGens(200);
        },
        testing::KilledBySignal(SIGABRT),
        "AudioStreaming: clock generators still run at shut-down: SNWavePlayer1\\.TDFClockGen, "
        "TComponent\\.TDFClockGen\\.\n"
        "Free every component before ProgramShutdown\\(\\) \\(app/ProgramStartup\\.h\\) and before the program "
        "ends\\.\n");
}

} // namespace
