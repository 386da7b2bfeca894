// The two interleavings in which counting all passes of other threads in one
// number would leave the lock held after every section has ended: a holder's
// release must not use up another thread's pass, and an unlock-all must not
// save and restore other threads' passes (taking the lock for them).
#include <gtest/gtest.h>

#include <thread>

#include "framework/PNPinsLocks.h"
#include "tests/support/LockTestSupport.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

// B holds the lock, A waits in StopLock, C passes and keeps its section open.
struct TStopScene {
    TPNObject* Obj = Create<TPNObject>();
    TPNLock* Lock = Obj->IntLock()->Instance();
    TTestLatch BHeld{1}, BRelease{1}, AGot{1}, ARelease{1};
    std::thread B, A;

    void Start() {
        B = std::thread([this] {
            IPtr<IPNLockSection> S = Obj->WriteLock();
            BHeld.CountDown();
            BRelease.Wait();
        });
        BHeld.Wait();
        A = std::thread([this] {
            IPtr<IPNLockSection> Stop = Obj->IntLock()->StopLock();
            AGot.CountDown();
            ARelease.Wait();
        });
        WaitUntil([this] { return Lock->InStopCount() == 1; });
    }
    void Finish() {
        BRelease.CountDown();
        ARelease.CountDown();
        for (std::thread* T : {&B, &A})
            if (T->joinable())
                T->join();
        Obj->Free();
    }
};

TEST(PNLockCounting, HolderReleaseLeavesAnotherThreadsPassAlone) {
    TStopScene Scene;
    Scene.Start();
    IPtr<IPNLockSection> Passed = Scene.Obj->WriteLock(); // this thread passes
    ASSERT_EQ(Scene.Lock->CountStopLocks(), 1);
    Scene.BRelease.CountDown(); // the holder ends its only section
    ASSERT_TRUE(Scene.AGot.Wait()); // so the stop lock gets the lock
    EXPECT_EQ(Scene.Lock->PassesOf(CurrentThreadId()), 1);
    Scene.ARelease.CountDown();
    Scene.A.join();
    Passed.Reset();
    EXPECT_EQ(Scene.Lock->OwningThread(), 0u);
    EXPECT_TRUE(FreeForOthers(Scene.Lock));
    Scene.Finish();
}

TEST(PNLockCounting, UnlockAllRestoresOnlyItsOwnThreadsLevels) {
    TStopScene Scene;
    Scene.Start();
    IPtr<IPNLockSection> Passed = Scene.Obj->WriteLock(); // this thread's pass stays open
    Scene.BRelease.CountDown();
    ASSERT_TRUE(Scene.AGot.Wait());
    Scene.ARelease.CountDown();
    Scene.A.join();
    ASSERT_EQ(Scene.Lock->OwningThread(), 0u);
    // Another thread, holding nothing, gives up and restores its levels.
    std::thread T([&] { IPtr<IPNLockSection> U = Scene.Obj->UnlockAll(); });
    T.join();
    EXPECT_EQ(Scene.Lock->OwningThread(), 0u); // nobody took the lock for the pass
    EXPECT_EQ(Scene.Lock->PassesOf(CurrentThreadId()), 1);
    Passed.Reset();
    EXPECT_TRUE(FreeForOthers(Scene.Lock));
    Scene.Finish();
}

} // namespace
