#include "framework/PNPinsLocks.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

// Operating-system wrappers

namespace {
std::shared_ptr<TSysMutex> OpenNamedMutex(const std::string& AName) {
    static std::mutex RegistryLock;
    static std::map<std::string, std::weak_ptr<TSysMutex>> Registry; // guarded by RegistryLock
    std::lock_guard<std::mutex> Guard(RegistryLock);
    std::weak_ptr<TSysMutex>& Slot = Registry[AName];
    if (auto Existing = Slot.lock())
        return Existing;
    auto Mutex = std::make_shared<TSysMutex>();
    Slot = Mutex;
    return Mutex;
}
} // namespace

TPNMutex::TPNMutex(bool) : FHandle(std::make_shared<TSysMutex>()) {}

TPNMutex::TPNMutex(const std::string& AName, bool) : FHandle(OpenNamedMutex(AName)) {}

// Lock trace

namespace {
std::array<std::string, 20> PadNames(std::array<const char*, 20> ANames) {
    std::array<std::string, 20> Result;
    for (size_t I = 0; I < ANames.size(); ++I) {
        Result[I] = ANames[I];
        Result[I].resize(18, ' ');
    }
    return Result;
}
} // namespace

const std::array<std::string, 20> LockOperationNames = PadNames(
    {"None", "Error", "Create", "Destroy", "BeginWriteCreate", "WriteCreate", "BeginWriteDestroy",
     "WriteDestroy", "BeginReadCreate", "ReadCreate", "BeginReadDestroy", "ReadDestroy",
     "BeginStopCreate", "StopCreate", "BeginStopDestroy", "StopDestroy", "BeginUnlockCreate",
     "UnlockCreate", "BeginUnlockDestroy", "UnlockDestroy"});

TPNCriticalSection* LockObserverListLock = nullptr;
TListOf<IPtr<IPNLockObserver>>* LockObserverList = nullptr;
std::atomic<Integer> LockObserverCount{0};

void NotifyLockEventToObservers(TPNLock* ALock, TPNLockSection* ASection, TPNLockOperation AOperation,
                                Cardinal AThreadID) {
    if (!LockObserverListLock)
        return;
    TPNCriticalSectionGuard Guard(LockObserverListLock);
    if (!LockObserverList || LockObserverCount.load() <= 0)
        return;
    for (int I = 0; I < LockObserverList->Count(); ++I)
        LockObserverList->Get(I)->LockEvent(ALock, ASection, AOperation, AThreadID);
}

// TPNLock

TPNLock::TPNLock() { NotifyLockEvent(this, nullptr, loCreate, CurrentThreadId()); }

TPNLock::~TPNLock() { NotifyLockEvent(this, nullptr, loDestroy, CurrentThreadId()); }

bool TPNLock::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IPNLock>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
}

IPtr<IPNLockSection> TPNLock::ReadLock() {
    auto* Section = Create<TPNSimpleReadLockSection>(IPtr<IPNLock>(this), nullptr);
    IPtr<IPNLockSection> Result(Section);
    if (!Section->Locked())
        Result.Reset(); // a pass: its release undoes the count at once
    return Result;
}

IPtr<IPNLockSection> TPNLock::WriteLock() {
    auto* Section = Create<TPNSimpleWriteLockSection>(IPtr<IPNLock>(this), nullptr);
    IPtr<IPNLockSection> Result(Section);
    if (!Section->Locked())
        Result.Reset();
    return Result;
}

IPtr<IPNLockSection> TPNLock::StopLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleStopLockSection>(IPtr<IPNLock>(this)));
}

IPtr<IPNLockSection> TPNLock::UnlockAll() {
    return IPtr<IPNLockSection>(Create<TPNSimpleUnlockSection>(IPtr<IPNLock>(this), nullptr));
}

IPtr<IPNLockSection> TPNLock::UnlockAllLockInOrder(const IPtr<IPNLock>& AFirstLock) {
    return IPtr<IPNLockSection>(Create<TPNSimpleUnlockSection>(IPtr<IPNLock>(this), AFirstLock));
}

Integer& TPNLock::PassSlotLocked(Cardinal AThread) {
    for (auto& [Thread, Count] : FPasses)
        if (Thread == AThread)
            return Count;
    FPasses.emplace_back(AThread, 0);
    FPassEntries.store(static_cast<Integer>(FPasses.size()));
    return FPasses.back().second;
}

void TPNLock::ErasePassLocked(std::vector<std::pair<Cardinal, Integer>>::iterator APass) {
    FPasses.erase(APass);
    FPassEntries.store(static_cast<Integer>(FPasses.size()));
}

bool TPNLock::TakeFree(Cardinal AThread) {
    Cardinal Expected = 0;
    if (!FOwningThread.compare_exchange_strong(Expected, AThread))
        return false;
    FCountLocks.store(1, std::memory_order_relaxed);
    return true;
}

bool TPNLock::TakeOverFromEnded(Cardinal AThread) {
    const Cardinal Owner = FOwningThread.load();
    if (Owner == 0 || Owner == AThread || !ThreadEnded(Owner))
        return false;
    // Under the internal mutex, like a release of the ended owner's sections
    // on another thread (UnlockLocked): one of the two comes first, and the
    // other sees what it did.
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    Cardinal Expected = Owner;
    if (!FOwningThread.compare_exchange_strong(Expected, AThread))
        return false; // given back by a late release, or taken over by another waiter
    // As a fresh acquire: one level; the ended thread's levels and passes go.
    FCountLocks.store(1);
    auto Pass = std::find_if(FPasses.begin(), FPasses.end(), [Owner](const auto& P) { return P.first == Owner; });
    if (Pass != FPasses.end())
        ErasePassLocked(Pass);
    return true;
}

void TPNLock::WakeWaiters(bool AAll) {
    if (FWaiters.load() == 0)
        return;
    FWakeSeq.fetch_add(1);
    WakeWord(FWakeSeq, AAll);
}

void TPNLock::ReleaseHold() {
    FOwningThread.store(0);
    // A waiter reads the wake word, then raises FSleeping and looks at the
    // owner, so either it sees the lock free or the flag is seen here (or
    // taken by another wake) and the word moves on before it sleeps. One waiter is woken per raised
    // flag: a woken waiter that takes the lock raises it again while others
    // still wait, one that goes back to sleep raises it before, and one that
    // leaves without the lock passes the wake on. So a thread that takes and
    // gives back the lock again and again wakes nobody in between. A stop
    // lock waits for the free lock together with plain requests: all are
    // woken then.
    if (FInStopCount.load() > 0)
        WakeWaiters(true);
    else if (FSleeping.load() && FSleeping.exchange(false))
        WakeWaiters(false);
}

void TPNLock::WaitForChange(std::uint32_t ASeq, Cardinal AMilliseconds) {
    WaitOnWord(FWakeSeq, ASeq, AMilliseconds);
}

bool TPNLock::TryLock(Cardinal Milliseconds) {
    const Cardinal Me = CurrentThreadId();
    // Recursion and a free lock: no internal mutex, no clock.
    const Cardinal Owner = FOwningThread.load(std::memory_order_relaxed);
    if (Owner == Me) {
        FCountLocks.store(FCountLocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return true;
    }
    // A pending stop lock goes first: the request fails and will pass.
    if (FInStopCount.load() > 0)
        return false;
    if (Owner == 0 && TakeFree(Me))
        return true;
    // Held by another thread: sleep until a release wakes this thread (no
    // spinning: looking at the lock's line again and again slows its owner).
    using Clock = std::chrono::steady_clock;
    const Clock::time_point Deadline = Clock::now() + std::chrono::milliseconds(Milliseconds);
    ++FWaiters;
    bool Took = false;
    for (;;) {
        // The word first, then the flag: a wake that consumes the flag
        // after this point moves the word on, so the wait below returns.
        const std::uint32_t Seq = FWakeSeq.load();
        FSleeping.store(true);
        if (FInStopCount.load() > 0)
            break;
        if (FOwningThread.load() == 0 && TakeFree(Me)) {
            Took = true;
            break;
        }
        const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        if (Left <= 0) {
            // The try failed: an owner that ended holding the lock never
            // gives it back, so the lock is taken over from it.
            Took = TakeOverFromEnded(Me);
            break;
        }
        WaitForChange(Seq, static_cast<Cardinal>(Left));
    }
    if (--FWaiters > 0) {
        // Others still wait: the next release wakes one; leaving without the
        // lock, a wake this thread took goes on to the next at once.
        FSleeping.store(true);
        if (!Took && FOwningThread.load() == 0 && FSleeping.exchange(false))
            WakeWaiters(false);
    }
    return Took;
}

bool TPNLock::CountPassIfStopPending(Cardinal AThread) {
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    if (FInStopCount.load() <= 0)
        return false;
    ++PassSlotLocked(AThread);
    return true;
}

void TPNLock::UnlockLocked(Cardinal AThread, bool AHeldLevel) {
    // A section gives back what it took: a held level, or a pass. A level that
    // a restore turned into a pass (or the reverse) is given back in the other
    // form, so the counts of a thread always balance.
    auto Pass = std::find_if(FPasses.begin(), FPasses.end(),
                             [AThread](const auto& P) { return P.first == AThread; });
    const bool Holds = AThread == FOwningThread.load() && FCountLocks.load() > 0;
    if (AHeldLevel ? !Holds && Pass != FPasses.end() : Pass != FPasses.end()) {
        if (--Pass->second == 0)
            ErasePassLocked(Pass);
        return;
    }
    if (Holds) {
        const Integer Left = FCountLocks.load() - 1;
        FCountLocks.store(Left);
        if (Left == 0)
            ReleaseHold();
    }
}

void TPNLock::Unlock(Cardinal AThread, bool AHeldLevel) {
    // A held level of a thread without passes, given back by that thread: no
    // internal mutex. (Only the thread itself adds or removes its passes.) A
    // section released on another thread (its thread may have ended, and
    // its lock may be being taken over) goes through the internal mutex.
    if (AHeldLevel && FPassEntries.load() == 0 &&
        FOwningThread.load(std::memory_order_relaxed) == AThread && AThread == CurrentThreadId()) {
        const Integer Left = FCountLocks.load(std::memory_order_relaxed) - 1;
        FCountLocks.store(Left, std::memory_order_relaxed);
        if (Left == 0)
            ReleaseHold();
        return;
    }
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    UnlockLocked(AThread, AHeldLevel);
}

void TPNLock::LockStop() {
    const Cardinal Me = CurrentThreadId();
    {
        std::lock_guard<std::mutex> Guard(FIntLockSection);
        // From now on other requests that cannot get the lock at once pass;
        // the count stays raised while the stop section lives.
        ++FInStopCount;
        if (FOwningThread.load() == Me && FCountLocks.load() > 0) {
            FCountLocks.store(FCountLocks.load() + 1);
            WakeWaiters(true);
            return;
        }
    }
    // Waiting requests are woken to pass.
    WakeWaiters(true);
    // Waits without limit, in slices of 1000 ms. The first failed take, and
    // then one a slice, looks for an owner that ended holding the lock and
    // takes the lock over from it.
    using Clock = std::chrono::steady_clock;
    constexpr auto Slice = std::chrono::milliseconds(1000);
    ++FWaiters;
    Clock::time_point NextLook = Clock::now();
    for (;;) {
        // The word first, then the flag: a wake that consumes the flag
        // after this point moves the word on, so the wait below returns.
        const std::uint32_t Seq = FWakeSeq.load();
        FSleeping.store(true);
        if (TakeFree(Me))
            break;
        if (const Clock::time_point Now = Clock::now(); Now >= NextLook) {
            if (TakeOverFromEnded(Me))
                break;
            NextLook = Now + Slice;
        }
        WaitForChange(Seq, static_cast<Cardinal>(Slice.count()));
    }
    if (--FWaiters > 0)
        FSleeping.store(true);
}

void TPNLock::UnlockStop(Cardinal AThread) {
    {
        std::lock_guard<std::mutex> Guard(FIntLockSection);
        --FInStopCount;
        UnlockLocked(AThread, true);
    }
    WakeWaiters(true);
}

void TPNLock::SaveLevels(Cardinal AThread, Integer& AOwnLevels, Integer& APasses) {
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    AOwnLevels = 0;
    APasses = 0;
    const Cardinal Owner = FOwningThread.load();
    if (Owner != 0 && Owner != AThread)
        return; // another thread holds the lock: nothing of ours to give up
    for (auto It = FPasses.begin(); It != FPasses.end(); ++It)
        if (It->first == AThread) {
            APasses = It->second;
            ErasePassLocked(It);
            break;
        }
    if (Owner == AThread) {
        AOwnLevels = FCountLocks.load();
        FCountLocks.store(0);
        ReleaseHold();
    }
}

void TPNLock::Relock(Integer AOwnLevels, Integer APasses) {
    const Cardinal Me = CurrentThreadId();
    if (AOwnLevels <= 0) {
        // Only passes to restore: they never held the lock, so nothing to wait for.
        if (APasses > 0) {
            std::lock_guard<std::mutex> Guard(FIntLockSection);
            PassSlotLocked(Me) += APasses;
        }
        return;
    }
    for (;;) {
        if (TryLock(1)) {
            std::lock_guard<std::mutex> Guard(FIntLockSection);
            FCountLocks.store(FCountLocks.load() + AOwnLevels - 1); // TryLock counted one
            if (APasses > 0)
                PassSlotLocked(Me) += APasses;
            return;
        }
        std::lock_guard<std::mutex> Guard(FIntLockSection);
        if (FInStopCount.load() > 0) {
            // A stop lock is pending: the levels come back as passes.
            PassSlotLocked(Me) += AOwnLevels + APasses;
            return;
        }
    }
}

Cardinal TPNLock::OwningThread() { return FOwningThread.load(); }

Integer TPNLock::CountLocks() {
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    return FOwningThread.load() != 0 ? FCountLocks.load() : 0;
}

Integer TPNLock::CountStopLocks() {
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    const Cardinal Owner = FOwningThread.load();
    Integer Sum = 0;
    for (auto& [Thread, Count] : FPasses)
        if (Thread != Owner)
            Sum += Count;
    return Sum;
}

Integer TPNLock::CountStopLocksOwner() {
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    const Cardinal Owner = FOwningThread.load();
    Integer Sum = 0;
    for (auto& [Thread, Count] : FPasses)
        if (Thread == Owner && Owner != 0)
            Sum += Count;
    return Sum;
}

Integer TPNLock::InStopCount() { return FInStopCount.load(); }

Integer TPNLock::PassesOf(Cardinal AThread) {
    std::lock_guard<std::mutex> Guard(FIntLockSection);
    for (auto& [Thread, Count] : FPasses)
        if (Thread == AThread)
            return Count;
    return 0;
}

// Sections

bool TPNLockSection::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IPNLockSection>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
}

template <bool Write>
void TPNSimpleAccessSection<Write>::Acquire(TPNLockSection* ASelf, TPNLock* AOwner,
                                            const IPtr<IPNLock>& ASlaveLock, Cardinal AThread) {
    NotifyLockEvent(AOwner, ASelf, Write ? loBeginWriteCreate : loBeginReadCreate, AThread);
    constexpr Cardinal LastTry = 20;
    for (Cardinal Try = 1;;) {
        if (AOwner->TryLock(Try)) {
            FLocked = true;
            break;
        }
        if (AOwner->CountPassIfStopPending(AThread))
            break; // passed: FLocked stays false
        if (Try < LastTry)
            ++Try;
        else if (ASlaveLock && !FUnlockSection)
            FUnlockSection = ASlaveLock->UnlockAll(); // let the slave's waiters go on
    }
    NotifyLockEvent(AOwner, ASelf, Write ? loWriteCreate : loReadCreate, AThread);
}

template <bool Write>
void TPNSimpleAccessSection<Write>::Release(TPNLockSection* ASelf, TPNLock* AOwner, Cardinal AThread) {
    NotifyLockEvent(AOwner, ASelf, Write ? loBeginWriteDestroy : loBeginReadDestroy, AThread);
    AOwner->Unlock(AThread, FLocked);
    NotifyLockEvent(AOwner, ASelf, Write ? loWriteDestroy : loReadDestroy, AThread);
    // The slave lock comes back after this lock's level was given back.
    FUnlockSection.Reset();
}

template class TPNSimpleAccessSection<false>;
template class TPNSimpleAccessSection<true>;

TPNSimpleReadLockSection::TPNSimpleReadLockSection(const IPtr<IPNLock>& AOwner,
                                                   const IPtr<IPNLock>& ASlaveLock)
    : FOwnerIntf(AOwner), FOwner(AOwner->Instance()), FThread(CurrentThreadId()) {
    Acquire(this, FOwner, ASlaveLock, FThread);
}

TPNSimpleReadLockSection::~TPNSimpleReadLockSection() { Release(this, FOwner, FThread); }

TPNSimpleWriteLockSection::TPNSimpleWriteLockSection(const IPtr<IPNLock>& AOwner,
                                                     const IPtr<IPNLock>& ASlaveLock)
    : TPNSimpleLockSection(AOwner) {
    Acquire(this, FOwner, ASlaveLock, FThread);
}

TPNSimpleWriteLockSection::~TPNSimpleWriteLockSection() { Release(this, FOwner, FThread); }

TPNSimpleStopLockSection::TPNSimpleStopLockSection(const IPtr<IPNLock>& AOwner)
    : TPNSimpleLockSection(AOwner) {
    NotifyLockEvent(FOwner, this, loBeginStopCreate, FThread);
    FOwner->LockStop();
    NotifyLockEvent(FOwner, this, loStopCreate, FThread);
}

TPNSimpleStopLockSection::~TPNSimpleStopLockSection() {
    NotifyLockEvent(FOwner, this, loBeginStopDestroy, FThread);
    FOwner->UnlockStop(FThread);
    NotifyLockEvent(FOwner, this, loStopDestroy, FThread);
}

TPNSimpleUnlockSection::TPNSimpleUnlockSection(const IPtr<IPNLock>& AOwner,
                                               const IPtr<IPNLock>& AFirstLock)
    : TPNSimpleLockSection(AOwner), FFirstLockIntf(AFirstLock) {
    NotifyLockEvent(FOwner, this, loBeginUnlockCreate, FThread);
    FOwner->SaveLevels(FThread, FCountLocks, FCountOtherLocks);
    NotifyLockEvent(FOwner, this, loUnlockCreate, FThread);
}

TPNSimpleUnlockSection::~TPNSimpleUnlockSection() {
    NotifyLockEvent(FOwner, this, loBeginUnlockDestroy, FThread);
    // The saved levels are those of the thread that gave them up; released
    // on another thread (its own thread ended while the section was kept),
    // they are not handed to the releasing thread, which would never give
    // them back.
    if (FThread == CurrentThreadId()) {
        IPtr<IPNLockSection> First;
        if (FFirstLockIntf)
            First = FFirstLockIntf->WriteLock(); // fixed order: the first lock, then this one
        FOwner->Relock(FCountLocks, FCountOtherLocks);
    }
    NotifyLockEvent(FOwner, this, loUnlockDestroy, FThread);
}

// TPNObject

TPNObject::TPNObject()
    : FIntLock(Create<TPNLock>()), FIntLockObject(FIntLock->Instance()),
      FIntLockSection(Create<TPNCriticalSection>()) {}

const IPtr<IPNLock>& TPNObject::SlaveLock() const {
    static const IPtr<IPNLock> None;
    return None;
}

TPNObject::~TPNObject() { ::Free(FIntLockSection); }

IPtr<IPNLockSection> TPNObject::ReadLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleReadLockSection>(FIntLock, nullptr));
}

IPtr<IPNLockSection> TPNObject::WriteLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleWriteLockSection>(FIntLock, nullptr));
}

IPtr<IPNLockSection> TPNObject::UnlockAll() { return FIntLock->UnlockAll(); }

// Destroy lock

bool TPNDestroyLock::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IPNDestroyLock>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
}

IPtr<IPNDestroyLockSection> TPNDestroyLock::Lock() {
    FLockCounter.fetch_add(1);
    if (FDestroying.load() != 0) {
        FLockCounter.fetch_sub(1);
        FLockCounter.notify_all();
        return nullptr;
    }
    AddThreadUsage(CurrentThreadId(), 1);
    return IPtr<IPNDestroyLockSection>(Create<TPNDestroyLockSection>(IPtr<IPNDestroyLock>(this)));
}

void TPNDestroyLock::AddThreadUsage(Cardinal AThread, Integer ADelta) {
    std::lock_guard<std::mutex> G(FThreadUsageLock);
    for (auto It = FThreadUsage.begin(); It != FThreadUsage.end(); ++It)
        if (It->first == AThread) {
            It->second += ADelta;
            if (It->second == 0)
                FThreadUsage.erase(It);
            return;
        }
    FThreadUsage.push_back({AThread, ADelta});
}

Integer TPNDestroyLock::ThreadUsage(Cardinal AThread) {
    std::lock_guard<std::mutex> G(FThreadUsageLock);
    for (const auto& U : FThreadUsage)
        if (U.first == AThread)
            return U.second;
    return 0;
}


namespace {
// The destroy locks the calling thread is delivering into, innermost last.
thread_local std::vector<TPNDestroyLock*> ThreadDeliveries;
// The destroy locks the calling thread holds stack usage sections of.
thread_local std::vector<TPNDestroyLock*> ThreadUses;

// Counts one use (or delivery) of ALock by the calling thread, unless ALock's
// object is being destroyed; records it in the thread's list AMine.
bool BeginCounted(TPNDestroyLock* ALock, std::atomic<Integer>& ACount, const std::atomic<Integer>& ADestroying,
                  std::vector<TPNDestroyLock*>& AMine) {
    ACount.fetch_add(1);
    if (ADestroying.load() != 0) {
        // The destruction that raised the mark may be waiting on the count.
        ACount.fetch_sub(1);
        ACount.notify_all();
        return false;
    }
    AMine.push_back(ALock);
    return true;
}

// Gives one counted use back (uses end in the reverse order of their start
// on a thread, so the last record is usually ALock's).
void EndCounted(TPNDestroyLock* ALock, std::atomic<Integer>& ACount, std::vector<TPNDestroyLock*>& AMine) {
    if (!AMine.empty() && AMine.back() == ALock) {
        AMine.pop_back();
    } else {
        auto It = std::find(AMine.rbegin(), AMine.rend(), ALock);
        if (It != AMine.rend())
            AMine.erase(std::next(It).base());
    }
    ACount.fetch_sub(1);
}
} // namespace

bool TPNDestroyLock::BeginUse() { return BeginCounted(this, FLockCounter, FDestroying, ThreadUses); }

void TPNDestroyLock::EndUse() {
    EndCounted(this, FLockCounter, ThreadUses);
    FLockCounter.notify_all(); // a destroy-lock wait may be on the count (cheap without one)
}

IPtr<IPNDestroyLockSection> TPNDestroyLock::DestroyLock() {
    FDestroying.fetch_add(1);
    {
        // The owner's levels held by this thread are given up while waiting.
        IPtr<IPNLockSection> Unlocked = FOwner ? FOwner->UnlockAll() : nullptr;
        // Usage sections of the calling thread itself are not waited for
        // (they would never end): only other threads' uses are.
        // Every section release wakes the wait.
        const Integer Own = ThreadUsage(CurrentThreadId()) +
                            static_cast<Integer>(std::count(ThreadUses.begin(), ThreadUses.end(), this));
        for (Integer Open = FLockCounter.load(); Open != Own; Open = FLockCounter.load())
            FLockCounter.wait(Open);
    }
    return IPtr<IPNDestroyLockSection>(Create<TPNDestroyLockLockSection>(this));
}

thread_local constinit TPNDeliverySlots ThreadDeliverySlots;

namespace {
std::mutex DeliveryRegistryLock;
TPNDeliverySlots* DeliveryRegistry = nullptr; // guarded by DeliveryRegistryLock

// Takes the calling thread's slots out of the registry when the thread ends
// (the slots themselves are a plain per-thread record without destructor,
// so the delivery path reads them without a per-thread initialisation test).
struct TDeliverySlotsOwner {
    bool Armed = false;
    ~TDeliverySlotsOwner() {
        if (!Armed)
            return;
        TPNDeliverySlots* Mine = &ThreadDeliverySlots;
        std::lock_guard<std::mutex> G(DeliveryRegistryLock);
        for (TPNDeliverySlots** P = &DeliveryRegistry; *P; P = &(*P)->Next)
            if (*P == Mine) {
                *P = Mine->Next;
                break;
            }
        Mine->Registered = false;
    }
};
thread_local TDeliverySlotsOwner DeliverySlotsOwner;

TPNDeliverySlots& RegisteredSlots() {
    TPNDeliverySlots& Mine = ThreadDeliverySlots;
    if (!Mine.Registered) {
        DeliverySlotsOwner.Armed = true;
        std::lock_guard<std::mutex> G(DeliveryRegistryLock);
        Mine.Next = DeliveryRegistry;
        DeliveryRegistry = &Mine;
        Mine.Registered = true;
    }
    return Mine;
}

// Deliveries of the calling thread into ALock (slots and counted ones).
Integer OwnDeliveries(TPNDestroyLock* ALock) {
    Integer N = static_cast<Integer>(std::count(ThreadDeliveries.begin(), ThreadDeliveries.end(), ALock));
    const TPNDeliverySlots& Mine = ThreadDeliverySlots;
    for (int I = 0; I < Mine.Depth; ++I)
        N += Mine.Slot[I].load(std::memory_order_relaxed) == ALock;
    return N;
}

// Whether a thread other than the caller has delivered at all. One that
// enters the registry later sees every destroying mark raised before (the
// registry's mutex orders them).
bool OtherDeliveringThreads() {
    const TPNDeliverySlots* Mine = &ThreadDeliverySlots;
    std::lock_guard<std::mutex> G(DeliveryRegistryLock);
    for (const TPNDeliverySlots* T = DeliveryRegistry; T; T = T->Next)
        if (T != Mine)
            return true;
    return false;
}

// Whether a thread other than the caller has ALock in its slots.
bool OthersDelivering(TPNDestroyLock* ALock) {
    const TPNDeliverySlots* Mine = &ThreadDeliverySlots;
    std::lock_guard<std::mutex> G(DeliveryRegistryLock);
    for (const TPNDeliverySlots* T = DeliveryRegistry; T; T = T->Next) {
        if (T == Mine)
            continue;
        for (const auto& S : T->Slot)
            if (S.load(std::memory_order_acquire) == ALock)
                return true;
    }
    return false;
}
} // namespace

bool TPNDestroyLock::BeginDeliveryRare() {
    TPNDeliverySlots& Mine = RegisteredSlots();
    // Beyond the slots (or behind counted ones, keeping the reverse order of
    // ends): the shared count.
    if (Mine.Depth == TPNDeliverySlots::Size || Mine.Counted != 0) {
        if (BeginCounted(this, FDeliveries, FDestroying, ThreadDeliveries)) {
            ++Mine.Counted;
            return true;
        }
        WakeDestruction(); // a destruction may have seen the count raised
        return false;
    }
    return BeginDelivery(); // registered now: the slot path
}

void TPNDestroyLock::WakeDestruction() {
    FDeliveryEnds.fetch_add(1);
    FDeliveryEnds.notify_all();
}

void TPNDestroyLock::EndDeliveryRare() {
    TPNDeliverySlots& Mine = ThreadDeliverySlots;
    if (Mine.Counted != 0) {
        EndCounted(this, FDeliveries, ThreadDeliveries);
        --Mine.Counted;
        if (FDestroying.load() != 0)
            WakeDestruction();
    } else {
        // The innermost slot normally holds this lock (deliveries end in
        // reverse order); else the slots above it move down.
        int I = Mine.Depth - 1;
        while (I > 0 && Mine.Slot[I].load(std::memory_order_relaxed) != this)
            --I;
        for (; I + 1 < Mine.Depth; ++I)
            Mine.Slot[I].store(Mine.Slot[I + 1].load(std::memory_order_relaxed), std::memory_order_release);
        --Mine.Depth;
        Mine.Slot[Mine.Depth].store(nullptr, std::memory_order_release);
        LightBarrier();
        if (FDestroying.load(std::memory_order_relaxed) != 0)
            WakeDestruction();
    }
    DeleteOwnerIfLastDelivery();
}

void TPNDestroyLock::DeleteOwnerIfLastDelivery() {
    // The owner was freed inside its own delivery: its deletion waited for
    // the outermost one to end. (The caller's reference keeps this object.)
    if (FDeleteOwner.load() && OwnDeliveries(this) == 0) {
        FDeleteOwner = false;
        TPNObject* Owner = std::exchange(FOwner, nullptr);
        delete Owner;
    }
}

bool TPNDestroyLock::DeleteOwnerAfterDeliveries() {
    if (OwnDeliveries(this) == 0)
        return false;
    FDeleteOwner = true;
    return true;
}

void TPNDestroyLock::WaitForDeliveries() {
    // The destroying mark is up: after this barrier every other thread
    // either shows its delivery into this lock in its slots or sees the mark.
    if (OtherDeliveringThreads())
        HeavyBarrier();
    const Integer OwnCounted = static_cast<Integer>(std::count(ThreadDeliveries.begin(), ThreadDeliveries.end(), this));
    for (;;) {
        const std::uint32_t Ends = FDeliveryEnds.load();
        if (FDeliveries.load() == OwnCounted && !OthersDelivering(this))
            return;
        FDeliveryEnds.wait(Ends);
    }
}

IPtr<IPNDestroyLockSection> TPNDestroyLock::DestroyUnlockLock() {
    Integer Old = FDestroying.exchange(0);
    return IPtr<IPNDestroyLockSection>(Create<TPNDestroyLockUnlockSection>(this, Old));
}

#define PN_DESTROY_SECTION_INTERFACE(Class)                                                        \
    bool Class::GetInterface(const TGUID& IID, void** Obj) {                                       \
        return GetInterfaceOf<IPNDestroyLockSection>(this, IID, Obj) ||                            \
               TInterfacedObject::GetInterface(IID, Obj);                                          \
    }
PN_DESTROY_SECTION_INTERFACE(TPNDestroyLockSection)
PN_DESTROY_SECTION_INTERFACE(TPNDestroyLockLockSection)
PN_DESTROY_SECTION_INTERFACE(TPNDestroyLockUnlockSection)
#undef PN_DESTROY_SECTION_INTERFACE

TPNDestroyLockSection::~TPNDestroyLockSection() {
    TPNDestroyLock* L = FLock->Instance();
    L->AddThreadUsage(FThread, -1);
    L->FLockCounter.fetch_sub(1);
    L->FLockCounter.notify_all(); // a destroy-lock wait may be on the count (cheap without one)
}

TPNDestroyLockLockSection::~TPNDestroyLockLockSection() { FLock->FDestroying.fetch_sub(1); }

TPNDestroyLockUnlockSection::~TPNDestroyLockUnlockSection() { FLock->FDestroying.fetch_add(FCount); }
