// Synchronisation objects and named threads of the platform.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/core/PlatformSync.h"
#include "platform/core/PlatformThreads.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

TEST(Sync, ThreadIdsAreDistinctAndNonzero) {
    Cardinal Mine = CurrentThreadId();
    Cardinal Other = 0;
    // Other is written on T and read only after join, which orders the write before the read.
    std::thread T([&] { Other = CurrentThreadId(); });
    T.join();
    EXPECT_NE(Mine, 0u);
    EXPECT_NE(Other, 0u);
    EXPECT_NE(Mine, Other);
    // A thread's identifier stays the same across calls.
    EXPECT_EQ(Mine, CurrentThreadId());
}

// A thread counts as running from its first CurrentThreadId until it ends
// (its thread-local destructors included); its identifier is not handed to
// the threads that come after it.
std::atomic<int> EndedSeenAtThreadExit{-1};

// A thread_local instance is destroyed as its thread exits, so this destructor records whether
// ThreadEnded already counted the thread as ended at that point.
struct TAtThreadExit {
    Cardinal Id = 0;
    ~TAtThreadExit() { EndedSeenAtThreadExit = ThreadEnded(Id) ? 1 : 0; }
};

TEST(Sync, ThreadEndedOnlyOnceTheThreadHasEnded) {
    EXPECT_FALSE(ThreadEnded(CurrentThreadId()));
    // 0 is never a running thread's identifier, so it counts as ended.
    EXPECT_TRUE(ThreadEnded(0));
    Cardinal Id = 0;
    bool RunningSeen = false;
    // Asked lets the test check the thread while it is still alive; Finish holds it there, or it
    // could end before the check at 568.
    TTestLatch Asked(1), Finish(1);
    std::thread T([&] {
        thread_local TAtThreadExit AtExit;
        Id = AtExit.Id = CurrentThreadId();
        RunningSeen = !ThreadEnded(Id);
        Asked.CountDown();
        Finish.Wait();
    });
    ASSERT_TRUE(Asked.Wait());
    EXPECT_FALSE(ThreadEnded(Id)); // still running
    Finish.CountDown();
    T.join();
    EXPECT_TRUE(RunningSeen);
    EXPECT_EQ(EndedSeenAtThreadExit.load(), 0); // running during its thread-local destructors
    EXPECT_TRUE(ThreadEnded(Id));
    Cardinal Later = 0;
    // A thread started after T has ended gets a different identifier, and once joined it is
    // reported ended too.
    std::thread U([&] { Later = CurrentThreadId(); });
    U.join();
    EXPECT_NE(Later, Id);
    EXPECT_TRUE(ThreadEnded(Later));
}

TEST(Sync, EventResetModes) {
    // The first argument chooses manual reset and the second the initial state, as the waits below
    // show.
    TSysEvent Auto(false, true);
    EXPECT_TRUE(Auto.WaitFor(0));
    EXPECT_FALSE(Auto.WaitFor(0)); // the satisfied wait reset it
    TSysEvent Manual(true, false);
    EXPECT_FALSE(Manual.WaitFor(0));
    Manual.Signal();
    EXPECT_TRUE(Manual.WaitFor(0));
    EXPECT_TRUE(Manual.WaitFor(0));
    Manual.Reset();
    // Once reset, even a wait with a timeout of 1 fails.
    EXPECT_FALSE(Manual.WaitFor(1));

    auto N1 = TSysEvent::OpenNamed("pn-test-event", true, false);
    auto N2 = TSysEvent::OpenNamed("pn-test-event", false, true); // opens the existing one
    N1->Signal();
    EXPECT_TRUE(N2->WaitFor(0));
    EXPECT_TRUE(N2->WaitFor(0)); // manual reset, as created
}

TEST(Sync, EventWakesWaiterOnAnotherThread) {
    TSysEvent E(false, false);
    std::atomic<bool> Woke{false};
    // An auto-reset event stays signalled until a wait consumes it, so the wake happens whether
    // Signal runs before or after the wait begins.
    std::thread T([&] { Woke = E.WaitFor(INFINITE); });
    E.Signal();
    T.join();
    EXPECT_TRUE(Woke);
}

TEST(Sync, MutexIsRecursiveAndOwnerReleased) {
    TSysMutex M;
    EXPECT_TRUE(M.Acquire(0));
    // A second acquire by the owner succeeds, so the owner must release twice.
    EXPECT_TRUE(M.Acquire(0));
    bool OtherGot = true, OtherReleased = true;
    std::thread T([&] {
        OtherGot = M.Acquire(1);
        OtherReleased = M.Release();
    });
    T.join();
    EXPECT_FALSE(OtherGot);
    EXPECT_FALSE(OtherReleased); // only the owner releases
    EXPECT_TRUE(M.Release());
    EXPECT_TRUE(M.Release());
    // After two releases the count is zero, and a further release fails.
    EXPECT_FALSE(M.Release());
    std::thread U([&] { OtherGot = M.Acquire(0) && M.Release(); });
    U.join();
    EXPECT_TRUE(OtherGot);
}

TEST(Sync, SemaphoreHonoursItsMaximum) {
    TSysSemaphore S(1, 3);
    EXPECT_TRUE(S.Release(2));
    // 3 + 1 would pass the maximum of 3, so this release is refused whole and the count stays 3.
    EXPECT_FALSE(S.Release(1)); // would pass the maximum: nothing changes
    EXPECT_EQ(S.Count(), 3);
    EXPECT_FALSE(S.Release(0));
    for (int I = 0; I < 3; ++I)
        EXPECT_TRUE(S.Wait(0));
    // The three waits took the count from 3 to 0, so a fourth times out.
    EXPECT_FALSE(S.Wait(1));
}

class TNamedThread : public TThread {
    PN_CLASS(TNamedThread, TThread)
    explicit TNamedThread(const std::string& AName) : TThread(true) { SetName(AName); }
    std::string FullName, OSName;
    // Terminate alone cannot end the infinite wait in Execute; the test releases Go once so the
    // loop sees Terminated and WaitFor returns.
    TSysSemaphore Go{0, 10};

protected:
    void Execute() override {
        // Both names are read on the thread itself.
        FullName = CurrentThreadName();
        OSName = CurrentOSThreadName();
        while (!Terminated())
            Go.Wait(INFINITE);
    }
};

TEST(Threads, FullNameInMemoryOSNameCutTo15Bytes) {
    TNamedThread* T = Create<TNamedThread>("SNWavePlayer1.TDFClockGen");
    T->Start();
    T->Terminate();
    T->Go.Release(1);
    T->WaitFor();
    EXPECT_TRUE(T->Finished());
    EXPECT_EQ(T->FullName, "SNWavePlayer1.TDFClockGen");
    // The OS name holds the first 15 bytes of the 25-byte full name.
    EXPECT_EQ(T->OSName, "SNWavePlayer1.T");
    EXPECT_NE(T->ThreadID(), CurrentThreadId());
    T->Free();
}

class TSpinning : public TThread {
    PN_CLASS(TSpinning, TThread)
    std::atomic<bool> Running{false};
    std::atomic<bool> Left{false};

protected:
    void Execute() override {
        Running = true;
        while (!Terminated())
            YieldThread();
        Left = true;
    }
};

TEST(Threads, FreeingARunningThreadTerminatesAndWaits) {
    TSpinning* T = Create<TSpinning>();
    ASSERT_TRUE(WaitUntil([&] { return T->Running.load(); }));
    T->Free(); // returns only after Execute has left
}

std::atomic<int> SelfFreed{0};
class TSelfFreeing : public TThread {
    PN_CLASS(TSelfFreeing, TThread)
    TSelfFreeing() { FreeOnTerminate = true; }
    ~TSelfFreeing() override { ++SelfFreed; }

protected:
    void Execute() override {}
};

TEST(Threads, FreeOnTerminateFreesAfterExecute) {
    SelfFreed = 0;
    Create<TSelfFreeing>();
    EXPECT_TRUE(WaitUntil([] { return SelfFreed.load() == 1; }));
}

} // namespace
