// The framework lock: recursion, exclusion, the slave release, stop-lock
// passes, unlock-all, and the destroy lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include "framework/PNPinsLocks.h"
#include "tests/support/LockTestSupport.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

TEST(PNLock, RecursionReleasedInAnyOrderLeavesLockFree) {
    const std::array<std::array<int, 3>, 6> Orders = {
        {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};
    for (const auto& Order : Orders) {
        IPtr<IPNLock> Lock = CreateRef<TPNLock>();
        std::array<IPtr<IPNLockSection>, 3> Sections;
        for (auto& S : Sections) {
            S = Lock->WriteLock();
            ASSERT_TRUE(S);
        }
        EXPECT_EQ(Lock->Instance()->CountLocks(), 3);
        EXPECT_FALSE(FreeForOthers(Lock->Instance()));
        for (int I : Order)
            Sections[I].Reset();
        EXPECT_EQ(Lock->Instance()->OwningThread(), 0u) << Order[0] << Order[1] << Order[2];
        EXPECT_TRUE(FreeForOthers(Lock->Instance()));
    }
}

TEST(PNLock, ReadLocksExcludeEachOther) {
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    IPtr<IPNLockSection> Read = Lock->ReadLock();
    EXPECT_FALSE(FreeForOthers(Lock->Instance()));
    std::atomic<bool> Got{false};
    std::thread Other([&] {
        IPtr<IPNLockSection> S = Lock->ReadLock(); // waits until the first read ends
        Got = static_cast<bool>(S);
    });
    Read.Reset();
    Other.join();
    EXPECT_TRUE(Got);
    EXPECT_TRUE(FreeForOthers(Lock->Instance()));
}

TEST(PNLock, SlaveReleasedAfterTwentyTriesAndRestoredWithDepth) {
    IPtr<IPNLock> Owner = CreateRef<TPNLock>(); // the component's lock
    IPtr<IPNLock> Pin = CreateRef<TPNLock>();   // the pin's lock
    TTestLatch PinHeld(1), OwnerHeld(1), ReleasePin(1);
    std::atomic<Cardinal> BThread{0};
    std::atomic<int> DepthAfter{-1};
    std::atomic<Cardinal> OwnerAfter{0};

    std::thread A([&] {
        IPtr<IPNLockSection> P = Pin->WriteLock();
        PinHeld.CountDown();
        ReleasePin.Wait();
    });
    ASSERT_TRUE(PinHeld.Wait());
    std::thread B([&] {
        BThread = CurrentThreadId();
        IPtr<IPNLockSection> O1 = Owner->WriteLock();
        IPtr<IPNLockSection> O2 = Owner->WriteLock();
        OwnerHeld.CountDown();
        {
            IPtr<IPNLockSection> P(Create<TPNSimpleWriteLockSection>(Pin, Owner));
        }
        DepthAfter = Owner->Instance()->CountLocks();
        OwnerAfter = Owner->Instance()->OwningThread();
    });
    ASSERT_TRUE(OwnerHeld.Wait());
    // B waits for the pin while holding the owner; after its twentieth try it
    // gives the owner up, so this thread gets it.
    {
        IPtr<IPNLockSection> O = Owner->WriteLock();
        ASSERT_TRUE(O);
        EXPECT_EQ(Owner->Instance()->OwningThread(), CurrentThreadId());
    }
    ReleasePin.CountDown();
    A.join();
    B.join();
    EXPECT_EQ(DepthAfter.load(), 2);
    EXPECT_EQ(OwnerAfter.load(), BThread.load());
    EXPECT_TRUE(FreeForOthers(Owner->Instance()));
}

TEST(PNLock, StopLockLetsOthersPass) {
    TPNObject* Obj = Create<TPNObject>();
    TPNLock* Lock = Obj->IntLock()->Instance();
    TTestLatch Held(1), Release(1);
    std::atomic<bool> RecursionLocked{false};
    std::thread B([&] {
        IPtr<IPNLockSection> S = Obj->IntLock()->WriteLock();
        Held.CountDown();
        ASSERT_TRUE(WaitUntil([&] { return Lock->InStopCount() == 1; }));
        // The holder's recursive requests still take the lock.
        IPtr<IPNLockSection> Inner = Obj->IntLock()->WriteLock();
        RecursionLocked = Inner && Lock->CountLocks() == 2;
        Release.Wait();
    });
    ASSERT_TRUE(Held.Wait());
    std::atomic<bool> StopGot{false};
    std::thread A([&] {
        IPtr<IPNLockSection> Stop = Obj->IntLock()->StopLock();
        StopGot = Lock->OwningThread() == CurrentThreadId();
    });
    ASSERT_TRUE(WaitUntil([&] { return Lock->InStopCount() == 1; }));

    // Through IPNLock a pass gives no section, at once.
    EXPECT_FALSE(Obj->IntLock()->WriteLock());
    EXPECT_EQ(Lock->CountStopLocks(), 0);
    // Through TPNObject the passed section comes back and stays counted.
    {
        IPtr<IPNLockSection> Passed = Obj->WriteLock();
        auto* Section = dynamic_cast<TPNSimpleWriteLockSection*>(Passed.Get());
        ASSERT_TRUE(Section);
        EXPECT_FALSE(Section->Locked());
        EXPECT_EQ(Lock->CountStopLocks(), 1);
    }
    EXPECT_EQ(Lock->CountStopLocks(), 0);
    Release.CountDown();
    B.join();
    A.join();
    EXPECT_TRUE(RecursionLocked);
    EXPECT_TRUE(StopGot);
    EXPECT_EQ(Lock->InStopCount(), 0);
    EXPECT_TRUE(FreeForOthers(Lock));
    Obj->Free();
}

TEST(PNLock, UnlockAllOfANonHolderChangesNothing) {
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    IPtr<IPNLock> First = CreateRef<TPNLock>();
    TTestLatch Held(1), Release(1);
    std::thread Holder([&] {
        IPtr<IPNLockSection> S = Lock->WriteLock();
        Held.CountDown();
        Release.Wait();
    });
    ASSERT_TRUE(Held.Wait());
    Cardinal HolderId = Lock->Instance()->OwningThread();
    {
        IPtr<IPNLockSection> U = Lock->UnlockAllLockInOrder(First);
        EXPECT_EQ(Lock->Instance()->OwningThread(), HolderId);
        EXPECT_EQ(Lock->Instance()->CountLocks(), 1);
    }
    EXPECT_EQ(Lock->Instance()->OwningThread(), HolderId);
    EXPECT_EQ(Lock->Instance()->CountLocks(), 1);
    EXPECT_TRUE(FreeForOthers(First->Instance())); // taken and given back on release
    Release.CountDown();
    Holder.join();
    EXPECT_TRUE(FreeForOthers(Lock->Instance()));
}

// Records lock trace events while installed.
class TTraceRecorder : public TInterfacedObject, public IPNLockObserver {
    PN_CLASS(TTraceRecorder, TInterfacedObject)
    std::atomic<int> Counts[20] = {};
    void LockEvent(TPNLock*, TPNLockSection*, TPNLockOperation AOperation, Cardinal) override {
        ++Counts[AOperation];
    }
    bool GetInterface(const TGUID& IID, void** Obj) override {
        return GetInterfaceOf<IPNLockObserver>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
    }
};

struct TTraceInstall {
    IPtr<TTraceRecorder> Recorder = CreateRef<TTraceRecorder>();
    TTraceInstall() {
        LockObserverListLock = Create<TPNCriticalSection>();
        LockObserverList = Create<TListOf<IPtr<IPNLockObserver>>>();
        LockObserverList->Add(IPtr<IPNLockObserver>(Recorder.Get()));
        LockObserverCount = 1;
    }
    ~TTraceInstall() {
        LockObserverCount = 0;
        FreeAndNil(LockObserverList);
        FreeAndNil(LockObserverListLock);
    }
};

// Stack holds take the steps of sections: the same trace codes, recursion,
// exclusion of other threads, early release and re-taking.
TEST(PNLock, HoldsTraceAndExcludeLikeSections) {
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    TPNLock* L = Lock->Instance();
    static const IPtr<IPNLock> NoSlave;
    std::array<int, 20> BySection{}, ByHold{};
    {
        TTraceInstall Trace;
        {
            IPtr<IPNLockSection> W = Lock->WriteLock();
            IPtr<IPNLockSection> R = Lock->ReadLock();
        }
        for (int I = 0; I < 20; ++I)
            BySection[I] = Trace.Recorder->Counts[I].exchange(0);
        {
            TPNWriteHold W(L, NoSlave);
            TPNReadHold R(L, NoSlave);
        }
        for (int I = 0; I < 20; ++I)
            ByHold[I] = Trace.Recorder->Counts[I].load();
    }
    EXPECT_EQ(ByHold, BySection);
    EXPECT_EQ(BySection[loWriteCreate], 1);
    EXPECT_EQ(BySection[loReadDestroy], 1);
    {
        TPNWriteHold W(L, NoSlave);
        {
            TPNReadHold R(L, NoSlave);
            EXPECT_EQ(L->CountLocks(), 2);
        }
        EXPECT_FALSE(FreeForOthers(L));
        W.Release();
        EXPECT_TRUE(FreeForOthers(L));
        W.Acquire();
        EXPECT_FALSE(FreeForOthers(L));
    }
    EXPECT_TRUE(FreeForOthers(L));
}

TEST(PNLock, UnlockAllFreesAndRestoresDepthAfterWaiting) {
    TTraceInstall Trace;
    IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    IPtr<IPNLockSection> S1 = Lock->WriteLock();
    IPtr<IPNLockSection> S2 = Lock->ReadLock();
    IPtr<IPNLockSection> U = Lock->UnlockAll();
    EXPECT_EQ(Lock->Instance()->OwningThread(), 0u);

    // Another thread takes the lock meanwhile; the restore waits for it.
    TTestLatch Taken(1), Release(1);
    std::thread Other([&] {
        IPtr<IPNLockSection> S = Lock->WriteLock();
        Taken.CountDown();
        Release.Wait();
    });
    ASSERT_TRUE(Taken.Wait());
    std::thread Releaser([&] {
        // Let the other thread go once the restore has begun.
        WaitUntil([&] { return Trace.Recorder->Counts[loBeginUnlockDestroy] > 0; });
        Release.CountDown();
    });
    U.Reset();
    Releaser.join();
    Other.join();
    EXPECT_EQ(Lock->Instance()->OwningThread(), CurrentThreadId());
    EXPECT_EQ(Lock->Instance()->CountLocks(), 2);
    EXPECT_EQ(Trace.Recorder->Counts[loUnlockDestroy].load(), 1);
    EXPECT_EQ(Trace.Recorder->Counts[loReadCreate].load(), 1);
    EXPECT_EQ(Trace.Recorder->Counts[loBeginWriteCreate].load(), 2);
    S2.Reset();
    S1.Reset();
    EXPECT_TRUE(FreeForOthers(Lock->Instance()));
}

TEST(PNDestroyLock, DestroyWaitsForUsageSections) {
    TPNObject* Pin = Create<TPNObject>();
    IPtr<IPNDestroyLock> D = CreateRef<TPNDestroyLock>(Pin);
    IPtr<IPNDestroyLockSection> U1 = D->Lock();
    IPtr<IPNDestroyLockSection> U2 = D->Lock();
    ASSERT_TRUE(U1 && U2);
    std::atomic<bool> Returned{false};
    TTestLatch Done(1), Release(1);
    std::thread Destroyer([&] {
        IPtr<IPNDestroyLockSection> S = D->DestroyLock();
        Returned = true;
        Done.CountDown();
        Release.Wait();
    });
    ASSERT_TRUE(WaitUntil([&] { return D->Instance()->Destroying() == 1; }));
    EXPECT_FALSE(D->Lock()); // refused while destroying
    U1.Reset();
    EXPECT_FALSE(Returned);
    U2.Reset();
    ASSERT_TRUE(Done.Wait());
    EXPECT_FALSE(D->Lock());
    Release.CountDown();
    Destroyer.join();
    EXPECT_TRUE(D->Lock()); // open again

    // DestroyUnlockLock suspends the marks until its section ends.
    IPtr<IPNDestroyLockSection> Mark = D->DestroyLock();
    {
        IPtr<IPNDestroyLockSection> Suspend = D->DestroyUnlockLock();
        EXPECT_TRUE(D->Lock());
    }
    EXPECT_FALSE(D->Lock());
    Mark.Reset();
    Pin->Free();
}

TEST(PNLockWrappers, MutexCreatedOwnedIsStillUnowned) {
    TPNMutex* M = Create<TPNMutex>(true);
    bool OtherGot = false;
    std::thread T([&] { OtherGot = M->Acquire(0) && M->Release(); });
    T.join();
    EXPECT_TRUE(OtherGot);
    M->Free();
}

// An owner thread that ends while holding the mutex (here twice, recursively)
// abandons it: the next Acquire takes it over at depth 1 and succeeds, also
// when it was already waiting as the owner ended.
TEST(PNLockWrappers, MutexAbandonedByItsOwnerIsTakenOver) {
    TPNMutex* M = Create<TPNMutex>(false);
    std::thread Owner([&] {
        EXPECT_TRUE(M->Acquire(0));
        EXPECT_TRUE(M->Acquire(0));
    });
    Owner.join();
    EXPECT_TRUE(M->Acquire(300));
    EXPECT_TRUE(M->Release());
    EXPECT_FALSE(M->Release()); // taken over once, released once
    bool OtherGot = false;
    std::thread Other([&] { OtherGot = M->Acquire(0) && M->Release(); });
    Other.join();
    EXPECT_TRUE(OtherGot);

    // The thread sanitizer's timed lock does not record a mutex it receives
    // abandoned, and would report its release as a misuse.
#if !defined(__SANITIZE_THREAD__)
    TTestLatch Held(1), Waiting(1);
    std::thread Holder([&] {
        EXPECT_TRUE(M->Acquire(0));
        Held.CountDown();
        EXPECT_TRUE(Waiting.Wait());
    });
    ASSERT_TRUE(Held.Wait());
    bool Waited = false;
    std::thread Waiter([&] {
        Waiting.CountDown();
        Waited = M->Acquire(10000);
        if (Waited)
            M->Release();
    });
    Holder.join();
    Waiter.join();
    EXPECT_TRUE(Waited);
#endif
    M->Free();
}

// The event wrapper keeps its reset mode and initial state; named events of
// one name are one event; a waiter on another thread wakes on Signal.
TEST(PNLockWrappers, EventsKeepTheirResetModeAndShareTheirName) {
    TPNEvent* Auto = Create<TPNEvent>(false, true);
    EXPECT_TRUE(Auto->WaitFor(0));
    EXPECT_FALSE(Auto->WaitFor(0)); // the satisfied wait reset it
    TPNEvent* Manual = Create<TPNEvent>(true, false);
    EXPECT_FALSE(Manual->WaitFor(1));
    Manual->Signal();
    EXPECT_TRUE(Manual->WaitFor(0));
    EXPECT_TRUE(Manual->WaitFor(0));
    Manual->Reset();
    EXPECT_FALSE(Manual->WaitFor(0));

    TPNEvent* First = Create<TPNEvent>(std::string("pn-lock-test-event"), true, false);
    TPNEvent* Second = Create<TPNEvent>(std::string("pn-lock-test-event"), false, true); // opens the first
    EXPECT_EQ(First->GetHandle(), Second->GetHandle());
    EXPECT_FALSE(Second->WaitFor(0)); // settings of the first
    bool Woke = false;
    std::thread Waiter([&] { Woke = Second->WaitFor(10000); });
    First->Signal();
    Waiter.join();
    EXPECT_TRUE(Woke);
    EXPECT_TRUE(Second->WaitFor(0)); // manual reset: still signalled
    for (TPNEvent* E : {Auto, Manual, First, Second})
        E->Free();
}

// The semaphore wrapper: Increment refuses to pass the maximum and changes
// nothing then; Decrement is true only when it took a unit, also for a
// waiter released from another thread.
TEST(PNLockWrappers, SemaphoreCountsUpToItsMaximum) {
    TPNSemaphore* S = Create<TPNSemaphore>(1, 3);
    EXPECT_FALSE(S->Increment(3));
    EXPECT_TRUE(S->Increment(2));
    EXPECT_FALSE(S->Increment(1));
    EXPECT_EQ(S->GetHandle()->Count(), 3);
    for (int I = 0; I < 3; ++I)
        EXPECT_TRUE(S->Decrement(0));
    EXPECT_FALSE(S->Decrement(1));
    bool Took = false;
    std::thread Waiter([&] { Took = S->Decrement(10000); });
    EXPECT_TRUE(S->Increment(1));
    Waiter.join();
    EXPECT_TRUE(Took);
    EXPECT_EQ(S->GetHandle()->Count(), 0);
    S->Free();
}

TEST(PNLockTrace, NamesArePaddedTo18) {
    EXPECT_EQ(LockOperationNames[0], "None              ");
    EXPECT_EQ(LockOperationNames[19], "UnlockDestroy     ");
    for (const std::string& Name : LockOperationNames)
        EXPECT_EQ(Name.size(), 18u);
}

} // namespace
