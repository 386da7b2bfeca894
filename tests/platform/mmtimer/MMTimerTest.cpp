// The periodic multimedia timer: manual ticks, argument checks, and killing
// from inside the callback and under a lock the callback takes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/mmtimer/PlatformMMTimer.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

// What one timer's callback saw; the user value points at it.
struct TTicks {
    std::atomic<int> Count{0};
    std::atomic<int> Inside{0}; // callbacks running now
    std::atomic<bool> Overlap{false};
    std::atomic<Cardinal> KillAt{0}; // kill itself on this tick or the next one seen (0: never)
    std::atomic<int> KilledAt{0};    // the tick it killed itself on
    std::atomic<Cardinal> Id{0};
    std::mutex* Gate = nullptr; // taken by the callback when set
    std::atomic<bool> AtGate{false};
    std::vector<Cardinal>* Order = nullptr; // ids in firing order (manual mode)
    std::atomic<Cardinal> Skip{0};           // when set, the callback asks for tick now + Skip next
    std::vector<std::uint64_t> SeenTicks;    // MMTimerTicks at each run (manual mode, with Skip)
};

void Tick(Cardinal uTimerID, Cardinal, std::uintptr_t dwUser, std::uintptr_t, std::uintptr_t) {
    auto* T = reinterpret_cast<TTicks*>(dwUser);
    if (T->Inside.fetch_add(1) != 0) T->Overlap = true;
    if (T->Gate) {
        T->AtGate = true;
        std::lock_guard<std::mutex> G(*T->Gate);
    }
    const int N = T->Count.fetch_add(1) + 1;
    if (T->Order) T->Order->push_back(uTimerID);
    if (T->Skip != 0) {
        const std::uint64_t Now = MMTimerTicks(uTimerID);
        T->SeenTicks.push_back(Now);
        MMTimerSetNextTick(uTimerID, Now + T->Skip); // refused once the timer is killed
    }
    // Id is stored before KillAt, so a callback that sees KillAt sees Id.
    if (T->KillAt != 0 && static_cast<Cardinal>(N) >= T->KillAt && T->KilledAt == 0) {
        T->KilledAt = N;
        EXPECT_EQ(timeKillEvent(T->Id), TIMERR_NOERROR);
    }
    T->Inside.fetch_sub(1);
}

class MMTimerTest : public ::testing::Test {
protected:
    void TearDown() override {
        MMTimerShutdown();
        MMTimerSetManual(false);
    }
};

TEST_F(MMTimerTest, ManualTicksRunEveryTimerInCreationOrder) {
    MMTimerSetManual(true);
    std::vector<Cardinal> Order;
    TTicks A, B;
    A.Order = B.Order = &Order;
    const Cardinal IdA =
        timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&A), TIME_PERIODIC);
    const Cardinal IdB =
        timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&B), TIME_PERIODIC);
    ASSERT_NE(IdA, 0u);
    ASSERT_NE(IdB, 0u);
    EXPECT_EQ(MMTimerLiveCount(), 2u);
    MMTimerFire(1000);
    EXPECT_EQ(A.Count, 1000);
    EXPECT_EQ(B.Count, 1000);
    EXPECT_EQ(Order[0], IdA);
    EXPECT_EQ(Order[1], IdB);

    EXPECT_EQ(timeKillEvent(IdA), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(IdA), TIMERR_NOCANDO);
    MMTimerFire(5);
    EXPECT_EQ(A.Count, 1000);
    EXPECT_EQ(B.Count, 1005);
    EXPECT_EQ(MMTimerLiveCount(), 1u);
}

TEST_F(MMTimerTest, ManualTimerKilledInsideItsCallbackGetsNoMoreTicks) {
    MMTimerSetManual(true);
    TTicks A;
    A.Id = timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&A), TIME_PERIODIC);
    A.KillAt = 3;
    MMTimerFire(10);
    EXPECT_EQ(A.Count, 3);
    EXPECT_EQ(MMTimerLiveCount(), 0u);
}

// A callback that names its next tick is not run on the ticks between,
// which still count; a tick named from outside the callback replaces it.
TEST_F(MMTimerTest, ManualTimerSkipsToTheTickItsCallbackNames) {
    MMTimerSetManual(true);
    TTicks A;
    A.Skip = 10;
    A.Id = timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&A), TIME_PERIODIC);
    const std::uint64_t Runs = MMTimerCallbackCount();
    MMTimerFire(100);
    EXPECT_EQ(MMTimerTicks(A.Id), 100u);
    EXPECT_EQ(A.SeenTicks, (std::vector<std::uint64_t>{1, 11, 21, 31, 41, 51, 61, 71, 81, 91}));
    EXPECT_EQ(MMTimerCallbackCount() - Runs, 10u);

    // Run on tick 101, next due on 111; named 105 from outside instead.
    MMTimerFire(3);
    EXPECT_EQ(MMTimerSetNextTick(A.Id, 105), TIMERR_NOERROR);
    MMTimerFire(5);
    EXPECT_EQ(A.SeenTicks.back(), 105u);
    EXPECT_EQ(timeKillEvent(A.Id), TIMERR_NOERROR);
    EXPECT_EQ(MMTimerSetNextTick(A.Id, 200), TIMERR_NOCANDO);
    EXPECT_EQ(MMTimerTicks(A.Id), 0u);
}

// The thread of a timer that sleeps towards a tick far ahead wakes when an
// earlier tick is named from another thread.
TEST_F(MMTimerTest, ThreadedTimerWakesForAnEarlierTick) {
    TTicks A;
    A.Skip = 600000; // ten minutes
    A.Id = timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&A), TIME_PERIODIC);
    // Once the first run has named its next tick and returned.
    ASSERT_TRUE(WaitUntil([&] { return A.Count.load() == 1 && A.Inside.load() == 0; }));
    EXPECT_EQ(MMTimerSetNextTick(A.Id, MMTimerTicks(A.Id) + 1), TIMERR_NOERROR);
    EXPECT_TRUE(WaitUntil([&] { return A.Count.load() == 2; }));
    EXPECT_EQ(timeKillEvent(A.Id), TIMERR_NOERROR);
    MMTimerShutdown();
    EXPECT_EQ(A.Count, 2);
}

TEST_F(MMTimerTest, RefusesWhatItCannotDo) {
    TTicks A;
    const auto User = reinterpret_cast<std::uintptr_t>(&A);
    EXPECT_EQ(timeSetEvent(0, 0, &Tick, User, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(1, 0, nullptr, User, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(1, 0, &Tick, User, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
    EXPECT_EQ(timeKillEvent(123456), TIMERR_NOCANDO);
}

TEST_F(MMTimerTest, ThreadedTimerTicksWithoutOverlapAndKillsItselfFromItsCallback) {
    TTicks A;
    A.Id = timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&A), TIME_PERIODIC);
    ASSERT_NE(A.Id.load(), 0u);
    A.KillAt = 25;
    ASSERT_TRUE(WaitUntil([&] { return MMTimerLiveCount() == 0; }));
    MMTimerShutdown(); // joins the timer's thread: it has ended by itself
    EXPECT_GE(A.KilledAt, 25);
    EXPECT_EQ(A.Count, A.KilledAt); // no tick after the kill
    EXPECT_FALSE(A.Overlap);
}

// The clock kills its timer while holding the section that the callback
// enters first: the kill must return without waiting for the callback.
TEST_F(MMTimerTest, KillUnderALockTheCallbackTakesReturns) {
    std::mutex Section;
    TTicks A;
    A.Gate = &Section;
    std::unique_lock<std::mutex> Held(Section);
    const Cardinal Id =
        timeSetEvent(1, 0, &Tick, reinterpret_cast<std::uintptr_t>(&A), TIME_PERIODIC);
    ASSERT_TRUE(WaitUntil([&] { return A.AtGate.load(); }));
    EXPECT_EQ(timeKillEvent(Id), TIMERR_NOERROR);
    Held.unlock();
    MMTimerShutdown();
    EXPECT_EQ(A.Count, 1); // the callback already waiting ran once; no tick after it
}

TEST_F(MMTimerTest, SeveralThreadedTimersRunSideBySide) {
    TTicks Ticks[3];
    Cardinal Ids[3];
    for (int I = 0; I < 3; ++I)
        Ids[I] = timeSetEvent(1 + I, 0, &Tick, reinterpret_cast<std::uintptr_t>(&Ticks[I]),
                              TIME_PERIODIC);
    ASSERT_TRUE(WaitUntil(
        [&] { return Ticks[0].Count >= 20 && Ticks[1].Count >= 10 && Ticks[2].Count >= 5; }));
    for (Cardinal Id : Ids)
        EXPECT_EQ(timeKillEvent(Id), TIMERR_NOERROR);
    MMTimerShutdown();
    for (const TTicks& T : Ticks)
        EXPECT_FALSE(T.Overlap);
}

} // namespace
