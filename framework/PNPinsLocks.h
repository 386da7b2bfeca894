// Unit PNPins, locks: the framework lock (TPNLock behind IPNLock), its
// reference-counted sections, the destroy lock of pins, the lock trace, the
// base class TPNObject, and thin wrappers over the platform's critical
// section, event, mutex and semaphore.
//
// TPNLock is recursive per thread and exclusive: read and write locks take the
// same hold. Each request returns a section; the hold lasts while the section
// lives. A request tries for 1, 2, ... 20 ms and then 20 ms for ever; after the
// twentieth failed try it gives up the named slave lock (UnlockAll) once and
// restores it when the section ends. While a stop lock is requested or held
// (StopLock), a request that cannot get the lock at once passes: it goes on
// without exclusion, counted as a pass of its thread. UnlockAll gives up all
// levels the calling thread holds and restores them when its section ends
// (UnlockAllLockInOrder first write-locks another lock). Levels and passes are
// counted per thread, so the lock is free whenever every section of every
// thread has ended, in whatever order and interleaving.
//
// A lock whose owner thread ended while holding it (its sections kept alive
// elsewhere) is taken over by the next request whose try fails: that
// request holds one level, as after a fresh acquire, and the ended thread's
// levels and passes are dropped. Whether the owner ended is asked of the
// platform (ThreadEnded) only after a failed try, never on the free or
// recursive path. A section of an ended thread released later on another
// thread gives back its level only while that thread still owns the lock
// (not taken over yet) and never touches another owner's hold; an unlock-all
// section released on another thread restores nothing.
//
// IPNLock::ReadLock/WriteLock return no section when the request passed;
// callers proceed without it. TPNObject::ReadLock/WriteLock return the section
// in both cases (TPNSimpleReadLockSection::Locked tells which).
//
// Ownership: locks and sections are reference counted; a section keeps its lock
// alive. TPNObject owns its lock reference.
// Threads: every operation may be called from any thread; a section is
// released on the thread that took it (sections live in local variables, so
// holds end in the reverse order of taking), or, once that thread has ended,
// on any thread. A thread must not
// wait for another thread while that thread needs a lock it holds, except
// through the deadlock breakers above (slave release, stop-lock passes).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PlatformClasses.h"
#include "platform/core/PlatformObjectCache.h"
#include "platform/core/PlatformSync.h"

// Operating-system wrappers

class TPNCriticalSection : public TObject {
    PN_CLASS(TPNCriticalSection, TObject)
    void Enter() { FSection.Enter(); }
    void Leave() { FSection.Leave(); }

private:
    TSysCriticalSection FSection;
};

// Enters a critical section for the life of the guard.
class TPNCriticalSectionGuard {
public:
    explicit TPNCriticalSectionGuard(TPNCriticalSection* ASection) : FSection(ASection) {
        if (FSection)
            FSection->Enter();
    }
    ~TPNCriticalSectionGuard() {
        if (FSection)
            FSection->Leave();
    }
    TPNCriticalSectionGuard(const TPNCriticalSectionGuard&) = delete;
    TPNCriticalSectionGuard& operator=(const TPNCriticalSectionGuard&) = delete;

private:
    TPNCriticalSection* FSection;
};

class TPNEvent : public TObject {
    PN_CLASS(TPNEvent, TObject)
    TPNEvent(bool AManualReset, bool AInitialState)
        : FHandle(std::make_shared<TSysEvent>(AManualReset, AInitialState)) {}
    // CreateNamed: creates or opens the named event of the process.
    TPNEvent(const std::string& AName, bool AManualReset, bool AInitialState)
        : FHandle(TSysEvent::OpenNamed(AName, AManualReset, AInitialState)) {}
    void Signal() { FHandle->Signal(); }
    void Reset() { FHandle->Reset(); }
    bool WaitFor(Cardinal Timeout) { return FHandle->WaitFor(Timeout); }
    TSysEvent* GetHandle() const { return FHandle.get(); }

private:
    std::shared_ptr<TSysEvent> FHandle;
};

class TPNMutex : public TObject {
    PN_CLASS(TPNMutex, TObject)
    // The mutex is always created unowned; AInitialOwner is accepted and ignored.
    explicit TPNMutex(bool AInitialOwner);
    // CreateNamed: creates or opens the named mutex of the process, unowned.
    TPNMutex(const std::string& AName, bool AInitialOwner);
    // True unless the wait timed out; a mutex whose owner thread ended while
    // holding it is taken over (held once by the caller).
    bool Acquire(Cardinal Milliseconds) { return FHandle->Acquire(Milliseconds); }
    bool Release() { return FHandle->Release(); }

private:
    std::shared_ptr<TSysMutex> FHandle;
};

class TPNSemaphore : public TObject {
    PN_CLASS(TPNSemaphore, TObject)
    TPNSemaphore(Integer AInitialCount, Integer AMaximumCount) : FHandle(AInitialCount, AMaximumCount) {}
    // Releases ACount units; false (and nothing changes) above the maximum.
    bool Increment(Integer ACount) { return FHandle.Release(ACount); }
    // Waits for one unit; true only when the wait was satisfied.
    bool Decrement(Cardinal AMilliseconds) { return FHandle.Wait(AMilliseconds); }
    TSysSemaphore* GetHandle() { return &FHandle; }

private:
    TSysSemaphore FHandle;
};

// Lock trace

enum TPNLockOperation : Integer {
    loNone,
    loError,
    loCreate,
    loDestroy,
    loBeginWriteCreate,
    loWriteCreate,
    loBeginWriteDestroy,
    loWriteDestroy,
    loBeginReadCreate,
    loReadCreate,
    loBeginReadDestroy,
    loReadDestroy,
    loBeginStopCreate,
    loStopCreate,
    loBeginStopDestroy,
    loStopDestroy,
    loBeginUnlockCreate,
    loUnlockCreate,
    loBeginUnlockDestroy,
    loUnlockDestroy,
};

// Display texts of the trace codes, each padded with spaces to 18 characters.
extern const std::array<std::string, 20> LockOperationNames;

class TPNLock;
class TPNLockSection;

struct IPNLockObserver : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{1EDD88CA-D8DC-46B3-B3EA-42FD5DD8D1C8}");
    virtual void LockEvent(TPNLock* ALock, TPNLockSection* ASection, TPNLockOperation AOperation,
                           Cardinal AThreadID) = 0;
};

// Trace observers: created at start-up, empty unless a diagnostic tool adds
// one (LockObserverCount counts them; the trace costs nothing while it is 0).
extern TPNCriticalSection* LockObserverListLock;
extern TListOf<IPtr<IPNLockObserver>>* LockObserverList;
extern std::atomic<Integer> LockObserverCount;

void NotifyLockEventToObservers(TPNLock* ALock, TPNLockSection* ASection, TPNLockOperation AOperation,
                                Cardinal AThreadID);
// Reports one trace step; with no observer it costs one atomic load.
inline void NotifyLockEvent(TPNLock* ALock, TPNLockSection* ASection, TPNLockOperation AOperation,
                            Cardinal AThreadID) {
    if (LockObserverCount.load(std::memory_order_acquire) > 0)
        NotifyLockEventToObservers(ALock, ASection, AOperation, AThreadID);
}

// Lock interfaces

struct IPNLockSection : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{01621A5C-9936-4BEB-BF6F-5D6754E65786}");
};

struct IPNLock : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{66C8D1BF-FA12-48E8-B0C9-60A652FA80D9}");
    // Null when the request passed a pending stop lock.
    virtual IPtr<IPNLockSection> ReadLock() = 0;
    virtual IPtr<IPNLockSection> WriteLock() = 0;
    virtual IPtr<IPNLockSection> StopLock() = 0;
    virtual IPtr<IPNLockSection> UnlockAll() = 0;
    virtual IPtr<IPNLockSection> UnlockAllLockInOrder(const IPtr<IPNLock>& AFirstLock) = 0;
    virtual TPNLock* Instance() = 0;
};

class TPNLock : public TInterfacedObject, public IPNLock {
    PN_CLASS(TPNLock, TInterfacedObject)

    TPNLock();
    ~TPNLock() override;

    IPtr<IPNLockSection> ReadLock() override;
    IPtr<IPNLockSection> WriteLock() override;
    IPtr<IPNLockSection> StopLock() override;
    IPtr<IPNLockSection> UnlockAll() override;
    IPtr<IPNLockSection> UnlockAllLockInOrder(const IPtr<IPNLock>& AFirstLock) override;
    TPNLock* Instance() override { return this; }
    bool GetInterface(const TGUID& IID, void** Obj) override;

    // Steps used by the sections; AThread is the thread whose levels change.
    // One level for the calling thread, waiting up to Milliseconds; fails at
    // once while a stop lock is pending.
    bool TryLock(Cardinal Milliseconds);
    // Counts a pass of AThread when a stop lock is pending; false otherwise.
    bool CountPassIfStopPending(Cardinal AThread);
    // Gives back one level of AThread: a held level (AHeldLevel) or a pass.
    void Unlock(Cardinal AThread, bool AHeldLevel);
    // Raises the stop count and takes a level, waiting without limit.
    void LockStop();
    void UnlockStop(Cardinal AThread);
    // Gives up every level of AThread (unless another thread holds the lock).
    void SaveLevels(Cardinal AThread, Integer& AOwnLevels, Integer& APasses);
    // Takes saved levels back for the calling thread (as passes while a stop
    // lock is pending).
    void Relock(Integer AOwnLevels, Integer APasses);

    // The steps without the internal mutex, inlined for the stack holds:
    // recursion or taking a free lock (false when the lock is held by another
    // thread or a stop lock is pending), and giving back a held level of a
    // thread without passes (false when the full step is needed).
    bool TryLockFast(Cardinal AThread) {
        const Cardinal Owner = FOwningThread.load(std::memory_order_relaxed);
        if (Owner == AThread) {
            FCountLocks.store(FCountLocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return true;
        }
        if (Owner != 0 || FInStopCount.load(std::memory_order_relaxed) != 0)
            return false;
        Cardinal Expected = 0;
        if (!FOwningThread.compare_exchange_strong(Expected, AThread, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
            return false;
        FCountLocks.store(1, std::memory_order_relaxed);
        return true;
    }
    bool UnlockFast(Cardinal AThread) {
        if (FPassEntries.load(std::memory_order_relaxed) != 0 ||
            FOwningThread.load(std::memory_order_relaxed) != AThread)
            return false;
        const Integer Left = FCountLocks.load(std::memory_order_relaxed) - 1;
        FCountLocks.store(Left, std::memory_order_relaxed);
        if (Left == 0)
            ReleaseHold();
        return true;
    }

    // State, for diagnostics and tests.
    Cardinal OwningThread();
    Integer CountLocks();          // held levels of the owning thread
    Integer CountStopLocks();      // passes of threads other than the owner
    Integer CountStopLocksOwner(); // passes of the owning thread
    Integer InStopCount();
    Integer PassesOf(Cardinal AThread);

private:
    Integer& PassSlotLocked(Cardinal AThread);
    void ErasePassLocked(std::vector<std::pair<Cardinal, Integer>>::iterator APass);
    void UnlockLocked(Cardinal AThread, bool AHeldLevel);
    // Takes the free lock for AThread (one level); false when it is held.
    bool TakeFree(Cardinal AThread);
    // Takes the lock over for AThread (one level, as a fresh acquire) when
    // its owner thread has ended holding it; that thread's levels and passes
    // are dropped. False when the owner runs (or there is none). Only after a
    // failed try: it asks the platform whether the owner still runs.
    bool TakeOverFromEnded(Cardinal AThread);
    // Frees the hold and wakes a waiter (all of them while a stop lock is
    // pending); with or without FIntLockSection held.
    void ReleaseHold();
    // Sleeps until the wake word moves on from ASeq or the time is up.
    void WaitForChange(std::uint32_t ASeq, Cardinal AMilliseconds);
    void WakeWaiters(bool AAll);

    // A free lock and a recursive level are taken and given back without
    // FIntLockSection: an atomic owner (compare-and-swap) and a level count
    // that only the owning thread touches. Stop locks, passes and saving
    // levels go through FIntLockSection. Waiting threads count themselves in
    // FWaiters and sleep on FWakeSeq (no mutex), which a release moves on
    // only when a waiter may sleep without a wake on its way (FSleeping).
    std::mutex FIntLockSection;           // guards FPasses
    std::atomic<std::uint32_t> FWakeSeq{0}; // moved on by a release or stop change that wakes
    std::atomic<Cardinal> FOwningThread{0}; // 0: free
    std::atomic<Integer> FCountLocks{0};  // held levels; written by the owning thread
    std::atomic<Integer> FInStopCount{0}; // stop locks requested or held
    std::atomic<Integer> FWaiters{0};     // threads waiting on FWakeSeq
    std::atomic<bool> FSleeping{false};   // a waiter may sleep without a wake on its way
    std::atomic<Integer> FPassEntries{0}; // FPasses.size()
    // Pass levels per thread (few threads at a time; usually empty).
    std::vector<std::pair<Cardinal, Integer>> FPasses;
};

// Sections

// Sections are made and dropped at every hold of a lock, on the thread that
// holds it: their memory comes from the object cache.
class TPNLockSection : public TInterfacedObject, public IPNLockSection, public TObjectCacheAllocated {
    PN_CLASS(TPNLockSection, TInterfacedObject)
    bool GetInterface(const TGUID& IID, void** Obj) override;
};

class TPNSimpleLockSection : public TPNLockSection {
    PN_CLASS(TPNSimpleLockSection, TPNLockSection)
    explicit TPNSimpleLockSection(const IPtr<IPNLock>& AOwner)
        : FOwnerIntf(AOwner), FOwner(AOwner->Instance()), FThread(CurrentThreadId()) {}

protected:
    IPtr<IPNLock> FOwnerIntf; // keeps the lock alive
    TPNLock* FOwner;
    Cardinal FThread; // the thread whose levels this section holds
};

// Read and write sections share one implementation; Write picks the trace codes.
template <bool Write> class TPNSimpleAccessSection {
public:
    bool Locked() const { return FLocked; }

protected:
    void Acquire(TPNLockSection* ASelf, TPNLock* AOwner, const IPtr<IPNLock>& ASlaveLock,
                 Cardinal AThread);
    void Release(TPNLockSection* ASelf, TPNLock* AOwner, Cardinal AThread);

    IPtr<IPNLockSection> FUnlockSection; // the slave lock given up, if any
    bool FLocked = false;
};

// A read or write hold of a lock for the life of the object, on the stack:
// the same steps, deadlock breakers and trace codes as the read and write
// sections (the trace names no section), with no heap object and no
// reference counting. Release/Acquire end and re-take the hold early.
// Used on the framework's own hot paths; outside callers keep IPNLock.
template <bool Write> class TPNLockHold : public TPNSimpleAccessSection<Write> {
public:
    TPNLockHold(TPNLock* ALock, const IPtr<IPNLock>& ASlaveLock)
        : FLock(ALock), FSlaveLock(ASlaveLock), FThread(CurrentThreadId()) {
        Acquire();
    }
    ~TPNLockHold() { Release(); }
    TPNLockHold(const TPNLockHold&) = delete;
    TPNLockHold& operator=(const TPNLockHold&) = delete;

    void Acquire() {
        if (FHeld)
            return;
        FHeld = true;
        // Untraced and free (or ours): the inlined step; otherwise the full one.
        this->FLocked = LockObserverCount.load(std::memory_order_acquire) <= 0 && FLock->TryLockFast(FThread);
        if (!this->FLocked)
            TPNSimpleAccessSection<Write>::Acquire(nullptr, FLock, FSlaveLock, FThread);
    }
    void Release() {
        if (!FHeld)
            return;
        FHeld = false;
        if (this->FLocked && !this->FUnlockSection && LockObserverCount.load(std::memory_order_acquire) <= 0 &&
            FLock->UnlockFast(FThread))
            return;
        TPNSimpleAccessSection<Write>::Release(nullptr, FLock, FThread);
    }

private:
    TPNLock* FLock;
    const IPtr<IPNLock>& FSlaveLock;
    Cardinal FThread;
    bool FHeld = false;
};
using TPNReadHold = TPNLockHold<false>;
using TPNWriteHold = TPNLockHold<true>;

class TPNSimpleReadLockSection : public TPNLockSection, public TPNSimpleAccessSection<false> {
    PN_CLASS(TPNSimpleReadLockSection, TPNLockSection)
    TPNSimpleReadLockSection(const IPtr<IPNLock>& AOwner, const IPtr<IPNLock>& ASlaveLock);
    ~TPNSimpleReadLockSection() override;

private:
    IPtr<IPNLock> FOwnerIntf;
    TPNLock* FOwner;
    Cardinal FThread;
};

class TPNSimpleWriteLockSection : public TPNSimpleLockSection, public TPNSimpleAccessSection<true> {
    PN_CLASS(TPNSimpleWriteLockSection, TPNSimpleLockSection)
    TPNSimpleWriteLockSection(const IPtr<IPNLock>& AOwner, const IPtr<IPNLock>& ASlaveLock);
    ~TPNSimpleWriteLockSection() override;
};

class TPNSimpleStopLockSection : public TPNSimpleLockSection {
    PN_CLASS(TPNSimpleStopLockSection, TPNSimpleLockSection)
    explicit TPNSimpleStopLockSection(const IPtr<IPNLock>& AOwner);
    ~TPNSimpleStopLockSection() override;
};

class TPNSimpleUnlockSection : public TPNSimpleLockSection {
    PN_CLASS(TPNSimpleUnlockSection, TPNSimpleLockSection)
    TPNSimpleUnlockSection(const IPtr<IPNLock>& AOwner, const IPtr<IPNLock>& AFirstLock);
    ~TPNSimpleUnlockSection() override;

private:
    Integer FCountLocks = 0;      // held levels saved
    Integer FCountOtherLocks = 0; // pass levels saved
    IPtr<IPNLock> FFirstLockIntf; // taken before the levels come back; may be none
};

// TPNObject: base of pins, dispatchers and pin lists

class TPNObject : public TPersistent {
    PN_CLASS(TPNObject, TPersistent)
    TPNObject();
    ~TPNObject() override;

    // The section is returned also when the request passed.
    virtual IPtr<IPNLockSection> ReadLock();
    virtual IPtr<IPNLockSection> WriteLock();
    virtual IPtr<IPNLockSection> UnlockAll();
    // The lock given up after twenty failed tries of this object's lock
    // (none here; a pin names its owner's lock).
    virtual const IPtr<IPNLock>& SlaveLock() const;

    const IPtr<IPNLock>& IntLock() const { return FIntLock; }

    TPNLock* LockObject() const { return FIntLockObject; }

protected:
    IPtr<IPNLock> FIntLock;
    TPNLock* FIntLockObject;             // FIntLock's object
    TPNCriticalSection* FIntLockSection; // owned; no framework operation enters it
};

// Read and write holds of an object's own lock (with its slave lock).
class TPNObjectReadHold : public TPNReadHold {
public:
    explicit TPNObjectReadHold(const TPNObject* AObject)
        : TPNReadHold(AObject->LockObject(), AObject->SlaveLock()) {}
};
class TPNObjectWriteHold : public TPNWriteHold {
public:
    explicit TPNObjectWriteHold(const TPNObject* AObject)
        : TPNWriteHold(AObject->LockObject(), AObject->SlaveLock()) {}
};

// Destroy lock

struct IPNDestroyLockSection : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{913E5C19-E2E0-4937-8435-3A8838AE90C4}");
};

class TPNDestroyLock;

struct IPNDestroyLock : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{941BEB02-70F3-4FC6-ACAA-0754D6CB8A0A}");
    // A usage section, or none while the object is being destroyed.
    virtual IPtr<IPNDestroyLockSection> Lock() = 0;
    // Waits (blocking, no spinning) until no usage section of another thread
    // is open; the returned section keeps the object marked as destroying.
    virtual IPtr<IPNDestroyLockSection> DestroyLock() = 0;
    // Suspends every destroying mark until the returned section ends.
    virtual IPtr<IPNDestroyLockSection> DestroyUnlockLock() = 0;
    virtual TPNDestroyLock* Instance() = 0;
};

// The destroy locks one thread delivers into, innermost last, readable by a
// destruction on another thread. Threads enter the registry with their first
// delivery and leave it when they end. A plain per-thread record (no
// destructor), so the delivery path reaches it without an initialisation test.
struct TPNDeliverySlots {
    static constexpr int Size = 32;
    std::atomic<TPNDestroyLock*> Slot[Size] = {};
    int Depth = 0;   // slots in use; only the thread itself changes it
    int Counted = 0; // deliveries of the thread counted in a lock's FDeliveries instead
    bool Registered = false;
    TPNDeliverySlots* Next = nullptr; // guarded by the registry's lock
};
extern thread_local constinit TPNDeliverySlots ThreadDeliverySlots;

class TPNDestroyLock : public TInterfacedObject, public IPNDestroyLock {
    PN_CLASS(TPNDestroyLock, TInterfacedObject)
    explicit TPNDestroyLock(TPNObject* AOwner) : FOwner(AOwner) {}

    IPtr<IPNDestroyLockSection> Lock() override;
    IPtr<IPNDestroyLockSection> DestroyLock() override;
    IPtr<IPNDestroyLockSection> DestroyUnlockLock() override;
    TPNDestroyLock* Instance() override { return this; }
    bool GetInterface(const TGUID& IID, void** Obj) override;

    Integer LockCounter() const { return FLockCounter.load(); }
    Integer Destroying() const { return FDestroying.load(); }

    // Deliveries into the owner pin (a source's fan-out or new-link notice),
    // counted apart from usage sections: only the pin's destruction waits for
    // them, so detaching a sink never waits for a fan-out. The caller keeps
    // this object alive (a reference) from BeginDelivery to EndDelivery, so a
    // pin freed by the very thread delivering into it goes safely.
    // BeginDelivery refuses (false) once the pin is being destroyed.
    // Deliveries of a thread end in the reverse order of their start. A
    // thread publishes the locks it delivers into in its own slots (no
    // shared counter, no read-modify-write); the rare destruction makes every
    // thread pass a barrier and looks through the slots (HeavyBarrier).
    // Nested deeper than the slots, deliveries are counted in FDeliveries.
    bool BeginDelivery();
    void EndDelivery();
    // A usage section on the stack (TPNUsageHold): the same count as Lock(),
    // without a heap section; refused (false) while the object is being
    // destroyed. Begun and ended on the same thread.
    bool BeginUse();
    void EndUse();
    // Blocks (no spinning) until no thread other than the caller delivers
    // into the owner pin; used by destruction after the destroying mark is up.
    void WaitForDeliveries();
    // When the calling thread is delivering into the owner pin: the owner is
    // deleted when the last of those deliveries ends, and the answer is true.
    bool DeleteOwnerAfterDeliveries();
    // The owner is being deleted: the destroying mark stays up for good, so
    // whoever still references this object uses and delivers nothing more.
    void OwnerDestroyed() {
        FOwner = nullptr;
        FDestroying.fetch_add(1);
    }

private:
    friend class TPNDestroyLockSection;
    friend class TPNDestroyLockLockSection;
    friend class TPNDestroyLockUnlockSection;

    // The delivery paths off the common case (a thread's first delivery,
    // slots full or counted deliveries open, ends out of order, a destruction
    // or a deferred deletion under way).
    bool BeginDeliveryRare();
    void EndDeliveryRare();
    void DeleteOwnerIfLastDelivery();
    void AddThreadUsage(Cardinal AThread, Integer ADelta);
    // Wakes a destruction waiting for deliveries.
    void WakeDestruction();
    Integer ThreadUsage(Cardinal AThread);

    std::atomic<Integer> FLockCounter{0}; // open usage sections
    std::atomic<Integer> FDestroying{0};  // destroying marks
    std::atomic<Integer> FDeliveries{0};  // deliveries beyond a thread's slots running into the owner
    std::atomic<std::uint32_t> FDeliveryEnds{0}; // moved on by a delivery ending during a destruction
    std::atomic<bool> FDeleteOwner{false}; // delete the owner after its deliveries
    TPNObject* FOwner;                    // not owned
    std::mutex FThreadUsageLock;          // guards FThreadUsage
    std::vector<std::pair<Cardinal, Integer>> FThreadUsage; // open usage sections per thread
};

inline bool TPNDestroyLock::BeginDelivery() {
    TPNDeliverySlots& Mine = ThreadDeliverySlots;
    if (!Mine.Registered || Mine.Depth == TPNDeliverySlots::Size || Mine.Counted != 0)
        return BeginDeliveryRare();
    std::atomic<TPNDestroyLock*>& S = Mine.Slot[Mine.Depth];
    // The slot first, then the mark: either a destruction sees the slot, or
    // this thread sees its mark.
    S.store(this, std::memory_order_relaxed);
    LightBarrier();
    if (FDestroying.load(std::memory_order_relaxed) != 0) {
        S.store(nullptr, std::memory_order_release);
        WakeDestruction();
        return false;
    }
    ++Mine.Depth;
    return true;
}

inline void TPNDestroyLock::EndDelivery() {
    TPNDeliverySlots& Mine = ThreadDeliverySlots;
    if (Mine.Counted != 0 || Mine.Depth == 0 || Mine.Slot[Mine.Depth - 1].load(std::memory_order_relaxed) != this) {
        EndDeliveryRare();
        return;
    }
    --Mine.Depth;
    Mine.Slot[Mine.Depth].store(nullptr, std::memory_order_release);
    // Only a destruction waits, after raising the mark: the mark is read
    // after the slot was cleared, so that wait is always woken.
    LightBarrier();
    if (FDestroying.load(std::memory_order_relaxed) != 0)
        WakeDestruction();
    if (FDeleteOwner.load(std::memory_order_acquire))
        DeleteOwnerIfLastDelivery();
}

// A usage section of a destroy lock for the life of the object (BeginUse /
// EndUse); false when refused.
class TPNUsageHold {
public:
    explicit TPNUsageHold(TPNDestroyLock* ALock) : FLock(ALock), FBegun(ALock->BeginUse()) {}
    ~TPNUsageHold() { Release(); }
    TPNUsageHold(const TPNUsageHold&) = delete;
    TPNUsageHold& operator=(const TPNUsageHold&) = delete;
    explicit operator bool() const { return FBegun; }
    void Release() {
        if (FBegun) {
            FBegun = false;
            FLock->EndUse();
        }
    }

private:
    TPNDestroyLock* FLock;
    bool FBegun;
};

// One delivery into a pin, for the life of the guard (BeginDelivery /
// EndDelivery); false when refused. The caller keeps ALock referenced.
class TPNDeliveryGuard {
public:
    explicit TPNDeliveryGuard(TPNDestroyLock* ALock) : FLock(ALock), FBegun(ALock->BeginDelivery()) {}
    ~TPNDeliveryGuard() {
        if (FBegun)
            FLock->EndDelivery();
    }
    TPNDeliveryGuard(const TPNDeliveryGuard&) = delete;
    TPNDeliveryGuard& operator=(const TPNDeliveryGuard&) = delete;
    explicit operator bool() const { return FBegun; }

private:
    TPNDestroyLock* FLock;
    bool FBegun;
};

class TPNDestroyLockSection : public TInterfacedObject, public IPNDestroyLockSection {
    PN_CLASS(TPNDestroyLockSection, TInterfacedObject)
    explicit TPNDestroyLockSection(const IPtr<IPNDestroyLock>& ALock)
        : FLock(ALock), FThread(CurrentThreadId()) {}
    ~TPNDestroyLockSection() override;
    bool GetInterface(const TGUID& IID, void** Obj) override;

private:
    IPtr<IPNDestroyLock> FLock;
    Cardinal FThread; // the thread that opened the section
};

class TPNDestroyLockLockSection : public TInterfacedObject, public IPNDestroyLockSection {
    PN_CLASS(TPNDestroyLockLockSection, TInterfacedObject)
    explicit TPNDestroyLockLockSection(TPNDestroyLock* ALock) : FLock(ALock) {}
    ~TPNDestroyLockLockSection() override;
    bool GetInterface(const TGUID& IID, void** Obj) override;

private:
    TPNDestroyLock* FLock; // plain reference
};

class TPNDestroyLockUnlockSection : public TInterfacedObject, public IPNDestroyLockSection {
    PN_CLASS(TPNDestroyLockUnlockSection, TInterfacedObject)
    TPNDestroyLockUnlockSection(TPNDestroyLock* ALock, Integer ACount) : FLock(ALock), FCount(ACount) {}
    ~TPNDestroyLockUnlockSection() override;
    bool GetInterface(const TGUID& IID, void** Obj) override;

private:
    TPNDestroyLock* FLock; // plain reference
    Integer FCount;
};
