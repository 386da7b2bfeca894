// A lock whose holder thread ended is taken over by the next request, as an
// abandoned mutex counts as acquired. The new owner holds one level, as
// after a fresh acquire; the ended thread's levels and passes are gone, and
// its sections, released later on other threads, change nothing of the new
// owner's hold.
//
// Every wait for a takeover has a deadline. When it passes, the ended
// thread's sections are released so that the waiting thread can finish and
// the test fails instead of hanging; a watchdog ends the program if even that
// does not help.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/PNPinsLocks.h"
#include "tests/support/LockTestSupport.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

constexpr std::uint64_t TakeoverDeadlineMs = 5000;
constexpr std::uint64_t WatchdogMs = 60000;

// Runs AWork on a thread of its own to its end; the sections it puts into
// ASections outlive the thread. Returns that thread's identifier.
template <class F> Cardinal RunThreadToItsEnd(std::vector<IPtr<IPNLockSection>>& ASections, F AWork) {
    Cardinal Id = 0;
    std::thread T([&] {
        Id = CurrentThreadId();
        AWork(ASections);
    });
    T.join();
    return Id;
}

// Waits for ALatch until the takeover deadline; when it passes, the ended
// thread's sections in AKept are released to let the waiting thread go.
bool WaitForTakeover(TTestLatch& ALatch, std::vector<IPtr<IPNLockSection>>& AKept) {
    const bool InTime = ALatch.Wait(TakeoverDeadlineMs);
    if (!InTime)
        AKept.clear();
    return InTime;
}

// What a thread saw right after it took a lock.
struct TTaken {
    std::atomic<bool> Got{false};
    std::atomic<Cardinal> Thread{0};
    std::atomic<Cardinal> Owner{0};
    std::atomic<Integer> Levels{-1};
    std::atomic<Integer> OwnerPasses{-1};
    std::atomic<Integer> OtherPasses{-1};

    void Record(TPNLock* ALock, bool AGot) {
        Thread = CurrentThreadId();
        Owner = ALock->OwningThread();
        Levels = ALock->CountLocks();
        OwnerPasses = ALock->CountStopLocksOwner();
        OtherPasses = ALock->CountStopLocks();
        Got = AGot;
    }
};

// A thread takes a write lock twice and ends while both sections are kept
// alive here; another thread's write lock then takes the lock over at one
// level, and releasing that one section frees the lock. Releasing the ended
// thread's sections afterwards changes nothing.
TEST(PNLockTakeover, WriteLockTakesOverALockWhoseHolderEnded) {
    TTestWatchdog Watchdog("taking over a write lock whose holder ended", WatchdogMs);
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    TPNLock* L = Lock->Instance();
    std::vector<IPtr<IPNLockSection>> Kept;
    const Cardinal Ended = RunThreadToItsEnd(Kept, [&](auto& S) {
        S.push_back(Lock->WriteLock());
        S.push_back(Lock->WriteLock());
    });
    ASSERT_EQ(L->OwningThread(), Ended);
    ASSERT_EQ(L->CountLocks(), 2);

    TTaken Taken;
    TTestLatch Done(1);
    std::atomic<Cardinal> OwnerAfterRelease{1};
    std::thread Next([&] {
        {
            IPtr<IPNLockSection> S = Lock->WriteLock();
            Taken.Record(L, static_cast<bool>(S));
        }
        OwnerAfterRelease = L->OwningThread();
        Done.CountDown();
    });
    const bool InTime = WaitForTakeover(Done, Kept);
    Next.join();
    ASSERT_TRUE(InTime) << "the lock of an ended thread was not taken over";
    EXPECT_TRUE(Taken.Got);
    EXPECT_EQ(Taken.Owner.load(), Taken.Thread.load());
    EXPECT_EQ(Taken.Levels.load(), 1); // a fresh acquire: the ended thread's two levels are gone
    EXPECT_EQ(Taken.OwnerPasses.load(), 0);
    EXPECT_EQ(OwnerAfterRelease.load(), 0u); // its one section freed the lock
    EXPECT_TRUE(FreeForOthers(L));

    Kept.clear(); // the ended thread's sections, released on this thread
    EXPECT_EQ(L->OwningThread(), 0u);
    EXPECT_EQ(L->CountLocks(), 0);
    EXPECT_TRUE(FreeForOthers(L));
}

// The ended thread's sections are released while the new owner holds the
// lock: here, on the new owner's own thread and on a third. The new owner's
// hold stays one level, and its own release frees the lock. The sections are
// a write section whose level was given up to an unlock-all section, that
// unlock-all section, and the write section the thread ended with.
TEST(PNLockTakeover, LateReleasesOfTheEndedHoldersSectionsLeaveTheNewOwnerAlone) {
    TTestWatchdog Watchdog("late releases of an ended holder's sections", WatchdogMs);
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    TPNLock* L = Lock->Instance();
    std::vector<IPtr<IPNLockSection>> Kept;
    const Cardinal Ended = RunThreadToItsEnd(Kept, [&](auto& S) {
        S.push_back(Lock->WriteLock());  // [0]: its level is saved by [1]
        S.push_back(Lock->UnlockAll());  // [1]: the lock is free now
        S.push_back(Lock->WriteLock());  // [2]: taken again, one level
    });
    ASSERT_EQ(L->OwningThread(), Ended);
    ASSERT_EQ(L->CountLocks(), 1);

    TTaken Taken;
    TTestLatch Got(1), ReleaseUnlockAll(1), UnlockAllReleased(1), Finish(1), Done(1);
    std::atomic<Integer> LevelsAfterUnlockAll{-1};
    std::atomic<Cardinal> OwnerAfterUnlockAll{0};
    std::atomic<Cardinal> OwnerAfterRelease{1};
    IPtr<IPNLockSection> EndedUnlockAll = Kept[1];
    Kept[1].Reset();
    std::thread Next([&] {
        {
            IPtr<IPNLockSection> S = Lock->WriteLock();
            Taken.Record(L, static_cast<bool>(S));
            Got.CountDown();
            // The ended thread's unlock-all section, released on the new
            // owner's thread: the ended thread's level is not restored here.
            ReleaseUnlockAll.Wait();
            EndedUnlockAll.Reset();
            LevelsAfterUnlockAll = L->CountLocks();
            OwnerAfterUnlockAll = L->OwningThread();
            UnlockAllReleased.CountDown();
            Finish.Wait();
        }
        OwnerAfterRelease = L->OwningThread();
        Done.CountDown();
    });
    const bool InTime = WaitForTakeover(Got, Kept);
    ReleaseUnlockAll.CountDown();
    ASSERT_TRUE(UnlockAllReleased.Wait(TakeoverDeadlineMs));
    EXPECT_TRUE(InTime) << "the lock of an ended thread was not taken over";
    EXPECT_EQ(Taken.Levels.load(), 1);
    EXPECT_EQ(LevelsAfterUnlockAll.load(), 1);
    EXPECT_EQ(OwnerAfterUnlockAll.load(), Taken.Thread.load());

    // The two write sections, released on this (third) thread.
    Kept.clear();
    EXPECT_EQ(L->OwningThread(), Taken.Thread.load());
    EXPECT_EQ(L->CountLocks(), 1);
    EXPECT_EQ(L->CountStopLocks(), 0);
    EXPECT_EQ(L->PassesOf(Ended), 0);
    EXPECT_FALSE(FreeForOthers(L));

    Finish.CountDown();
    ASSERT_TRUE(Done.Wait(TakeoverDeadlineMs));
    Next.join();
    EXPECT_EQ(OwnerAfterRelease.load(), 0u);
    EXPECT_TRUE(FreeForOthers(L));
}

// Released on another thread before anyone takes the lock over, the only
// section of an ended holder gives its level back: the lock is free.
TEST(PNLockTakeover, LateReleaseOfTheEndedHoldersOnlySectionFreesTheLock) {
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    TPNLock* L = Lock->Instance();
    std::vector<IPtr<IPNLockSection>> Kept;
    const Cardinal Ended = RunThreadToItsEnd(Kept, [&](auto& S) { S.push_back(Lock->WriteLock()); });
    ASSERT_EQ(L->OwningThread(), Ended);
    Kept.clear();
    EXPECT_EQ(L->OwningThread(), 0u);
    EXPECT_EQ(L->CountLocks(), 0);
    EXPECT_TRUE(FreeForOthers(L));
}

// A stop lock requested after the holder ended takes the lock over: it holds
// one level with the stop count raised (others pass meanwhile), and its
// release frees the lock.
TEST(PNLockTakeover, StopLockTakesOverALockWhoseHolderEnded) {
    TTestWatchdog Watchdog("a stop lock taking over a lock whose holder ended", WatchdogMs);
    TPNObject* Obj = Create<TPNObject>();
    const IPtr<IPNLock>& Lock = Obj->IntLock();
    TPNLock* L = Lock->Instance();
    std::vector<IPtr<IPNLockSection>> Kept;
    const Cardinal Ended = RunThreadToItsEnd(Kept, [&](auto& S) { S.push_back(Lock->WriteLock()); });
    ASSERT_EQ(L->OwningThread(), Ended);

    TTaken Taken;
    std::atomic<Integer> StopCount{-1};
    TTestLatch Got(1), Release(1);
    std::thread Stopper([&] {
        IPtr<IPNLockSection> Stop = Lock->StopLock();
        Taken.Record(L, true);
        StopCount = L->InStopCount();
        Got.CountDown();
        Release.Wait();
    });
    const bool InTime = WaitForTakeover(Got, Kept);
    if (InTime) {
        EXPECT_EQ(Taken.Owner.load(), Taken.Thread.load());
        EXPECT_EQ(Taken.Levels.load(), 1);
        EXPECT_EQ(StopCount.load(), 1);
        EXPECT_FALSE(Lock->WriteLock()); // others pass while the stop lock is held
        EXPECT_EQ(L->CountStopLocks(), 0);
    }
    Release.CountDown();
    Stopper.join();
    ASSERT_TRUE(InTime) << "the stop lock did not take over the lock of an ended thread";
    EXPECT_EQ(L->InStopCount(), 0);
    EXPECT_EQ(L->OwningThread(), 0u);
    EXPECT_TRUE(FreeForOthers(L));
    Kept.clear();
    EXPECT_EQ(L->OwningThread(), 0u);
    EXPECT_TRUE(FreeForOthers(L));
    Obj->Free();
}

// The ended holder also had a pass (from a stop lock it waited through) when
// it ended: the takeover discards the pass together with the levels, and the
// ended thread's sections, released later, find nothing to give back.
TEST(PNLockTakeover, PassesOfTheEndedHolderAreDiscarded) {
    TTestWatchdog Watchdog("discarding an ended holder's passes", WatchdogMs);
    TPNObject* Obj = Create<TPNObject>();
    TPNLock* L = Obj->IntLock()->Instance();
    IPtr<IPNLockSection> Held = Obj->WriteLock(); // this thread holds, so the stop lock waits
    TTestLatch StopGot(1), StopRelease(1);
    std::thread Stopper([&] {
        IPtr<IPNLockSection> Stop = Obj->IntLock()->StopLock();
        StopGot.CountDown();
        StopRelease.Wait();
    });
    ASSERT_TRUE(WaitUntil([&] { return L->InStopCount() == 1; }));

    std::vector<IPtr<IPNLockSection>> Kept;
    TTestLatch Passed(1), StopOver(1);
    std::atomic<Cardinal> Ended{0};
    std::atomic<Integer> OwnerPassesAtEnd{-1}, LevelsAtEnd{-1};
    std::thread Holder([&] {
        Ended = CurrentThreadId();
        Kept.push_back(Obj->WriteLock()); // passes: a stop lock is pending
        Passed.CountDown();
        StopOver.Wait();
        Kept.push_back(Obj->WriteLock()); // the lock is free now: held, one level
        OwnerPassesAtEnd = L->CountStopLocksOwner();
        LevelsAtEnd = L->CountLocks();
    });
    ASSERT_TRUE(Passed.Wait());
    Held.Reset();                 // the stop lock gets the lock
    ASSERT_TRUE(StopGot.Wait());
    StopRelease.CountDown();      // and gives it back: free, no stop pending
    Stopper.join();
    StopOver.CountDown();
    Holder.join();                // ends holding one level and one pass
    ASSERT_EQ(L->OwningThread(), Ended.load());
    ASSERT_EQ(LevelsAtEnd.load(), 1);
    ASSERT_EQ(OwnerPassesAtEnd.load(), 1);

    TTaken Taken;
    TTestLatch Got(1), Release(1);
    std::thread Next([&] {
        IPtr<IPNLockSection> S = Obj->WriteLock();
        auto* Section = dynamic_cast<TPNSimpleWriteLockSection*>(S.Get());
        Taken.Record(L, Section && Section->Locked());
        Got.CountDown();
        Release.Wait();
    });
    const bool InTime = WaitForTakeover(Got, Kept);
    if (InTime) {
        EXPECT_TRUE(Taken.Got);
        EXPECT_EQ(Taken.Owner.load(), Taken.Thread.load());
        EXPECT_EQ(Taken.Levels.load(), 1);
        EXPECT_EQ(Taken.OwnerPasses.load(), 0);
        EXPECT_EQ(Taken.OtherPasses.load(), 0); // the ended thread's pass is gone
        EXPECT_EQ(L->PassesOf(Ended), 0);
        Kept.clear(); // its passed and its held section, released here
        EXPECT_EQ(L->OwningThread(), Taken.Thread.load());
        EXPECT_EQ(L->CountLocks(), 1);
        EXPECT_EQ(L->CountStopLocks(), 0);
        EXPECT_FALSE(FreeForOthers(L));
    }
    Release.CountDown();
    Next.join();
    ASSERT_TRUE(InTime) << "the lock of an ended thread was not taken over";
    EXPECT_EQ(L->OwningThread(), 0u);
    EXPECT_TRUE(FreeForOthers(L));
    Obj->Free();
}

} // namespace
