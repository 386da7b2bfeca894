#include "audio/SNCommonPlayerGate.h"

#include <chrono>
#include <utility>

#include "platform/core/PlatformClasses.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "streaming/DFClockGen.h"

namespace {

// The calling thread's innermost call into any player.
thread_local TSNPlayerGate::TFrame* TopFrame = nullptr;
// The gate whose deferred Free the calling thread runs next.
thread_local const TSNPlayerGate* FreeDue = nullptr;

// Keeps the first exception for the caller; later ones go where an owner's
// destruction sends them, to the application's handler.
void KeepFirst(std::exception_ptr& AFirst, std::exception_ptr AException) {
    if (!AFirst) {
        AFirst = std::move(AException);
        return;
    }
    try {
        std::rethrow_exception(AException);
    } catch (...) {
        Application()->HandleException(nullptr);
    }
}

} // namespace

TSNPlayerGate::TFrame::TFrame(TSNPlayerGate& AGate, TFrameKind AKind) : FGate(AGate), FKind(AKind), FOuter(TopFrame) {
    std::lock_guard<std::mutex> G(FGate.FMutex);
    // Once Free has begun only its own thread, the gate's owner for good, enters.
    if (FGate.FFreeing && FGate.FOwner != CurrentThreadId())
        return;
    FAdmitted = true;
    ++FGate.FInside;
    TopFrame = this;
}

TSNPlayerGate::TFrame::~TFrame() {
    if (!FAdmitted)
        return;
    TopFrame = FOuter;
    std::lock_guard<std::mutex> G(FGate.FMutex);
    --FGate.FInside;
    FGate.FChanged.notify_all();
    // The thread's last call into the player: a Free deferred to it is due.
    if (FGate.FDeferredFree != CurrentThreadId())
        return;
    for (const TFrame* F = TopFrame; F; F = F->FOuter)
        if (&F->FGate == &FGate)
            return;
    FGate.FDeferredFree = 0;
    FreeDue = &FGate;
}

TSNPlayerCaller TSNPlayerGate::CallerLocked(const TFrame* AEntry) const {
    const Cardinal Me = CurrentThreadId();
    if (FOwner == Me)
        return gcRequestThread;
    for (TFrame* F = AEntry->FOuter; F; F = F->FOuter) {
        if (&F->FGate != this)
            continue;
        if (F->FKind == fkBlock)
            return gcBlockThread;
        if (F->FRuns && F->FCancelled.load())
            return gcCancelledThread;
        if (F->FWaits)
            return gcWaitingThread;
    }
    return Me == MainThreadID() ? gcMainThread : gcOtherThread;
}

void TSNPlayerGate::Submit(TSNPlayerGateKind AKind, TRun ARun) {
    TFrame Entry(*this, fkRequest);
    if (!Entry)
        return;
    std::exception_ptr First;
    {
        std::unique_lock<std::mutex> G(FMutex);
        // Nothing runs after Free, not even a request of its own OnStop.
        if (FFreeing)
            return;
        const TSNPlayerEntry Rule = SNPlayerGateRules[CallerLocked(&Entry)][AKind];
        switch (Rule) {
        case geQueue:
            FQueue.push_back(std::move(ARun));
            return;
        case geQueueOrRun:
            if (FOwner != 0 || FCancelledOut > 0) {
                FQueue.push_back(std::move(ARun));
                return;
            }
            break;
        case geFollow:
            Innermost(&TFrame::FWaits)->FFollowers.push_back(std::move(ARun));
            return;
        case geWait:
        case geWaitDispatching:
            ++FWaiting;
            Entry.FWaits = true;
            WaitLocked(G, [&] { return FFreeing || (FOwner == 0 && FCancelledOut == 0); });
            Entry.FWaits = false;
            --FWaiting;
            if (FFreeing)
                return;
            break;
        case geCancel:
            CancelLocked();
            break;
        default: // Free's entries; Free does not come this way
            return;
        }
        FOwner = CurrentThreadId();
        RunAsOwner(&ARun, First, G, &Entry);
    }
    if (First)
        std::rethrow_exception(First);
}

void TSNPlayerGate::RunAsOwner(const TRun* ARun, std::exception_ptr& AFirst, std::unique_lock<std::mutex>& AGuard,
                               TFrame* AEntry) {
    const Cardinal Me = CurrentThreadId();
    for (;;) {
        // Requests queued before this one came first; those queued while it
        // runs come after it, behind those that followed it while it waited
        // (a cancelled run drops them with the queue).
        bool Ran = true;
        while (Ran && FOwner == Me && (ARun || !FQueue.empty())) {
            if (!FQueue.empty()) {
                const TRun Next = std::move(FQueue.front());
                FQueue.pop_front();
                Ran = RunOne(Next, AFirst, AGuard);
            } else {
                Ran = RunOne(*std::exchange(ARun, nullptr), AFirst, AGuard);
                if (Ran && AEntry)
                    FQueue.insert(FQueue.begin(), std::make_move_iterator(AEntry->FFollowers.begin()),
                                  std::make_move_iterator(AEntry->FFollowers.end()));
            }
        }
        if (FOwner == Me) {
            if (!FFreeing) { // else the gate stays with Free's thread
                FOwner = 0;
                FChanged.notify_all();
            }
            return;
        }
        // Cancelled: the stop owns the gate. Requests queued while only
        // cancelled ones were left run on the thread that unwinds last.
        if (FOwner != 0 || FCancelledOut > 0 || FQueue.empty() || FFreeing)
            return;
        FOwner = Me;
    }
}

bool TSNPlayerGate::RunOne(const TRun& ARun, std::exception_ptr& AFirst, std::unique_lock<std::mutex>& AGuard) {
    bool Cancelled;
    {
        TFrame Run(*this, AGuard);
        FRunning = &Run;
        AGuard.unlock();
        try {
            ARun();
        } catch (const TCancelled&) {
        } catch (...) {
            KeepFirst(AFirst, std::current_exception());
        }
        if (Run.FKept)
            KeepFirst(AFirst, Run.FKept);
        AGuard.lock();
        Cancelled = Run.FCancelled.load();
        if (Cancelled) {
            --FCancelledOut;
            FChanged.notify_all();
        } else
            FRunning = nullptr;
        AGuard.unlock(); // the frame's end takes the mutex itself
    }
    AGuard.lock();
    return !Cancelled;
}

TSNPlayerGate::TFrame::TFrame(TSNPlayerGate& AGate, std::unique_lock<std::mutex>&)
    : FGate(AGate), FKind(fkRequest), FAdmitted(true), FRuns(true), FOuter(TopFrame) {
    ++FGate.FInside;
    TopFrame = this;
}

void TSNPlayerGate::CancelLocked() {
    // A request between two runs (its guard given up for a moment) finds
    // the gate taken when it looks again, and stops there.
    if (FRunning) {
        FRunning->FCancelled.store(true);
        ++FCancelledOut;
        FRunning = nullptr;
    }
    FOwner = 0;
    FQueue.clear();
}

template <class P> void TSNPlayerGate::WaitLocked(std::unique_lock<std::mutex>& AGuard, P APredicate) {
    if (APredicate())
        return;
    // The player's lock is given up while waiting: the running request
    // takes it back after each call out.
    IPtr<IPNLockSection> Unlocked;
    if (FLock->Instance()->OwningThread() == CurrentThreadId()) {
        AGuard.unlock();
        Unlocked = FLock->UnlockAll();
        AGuard.lock();
    }
    const bool Main = CurrentThreadId() == MainThreadID();
    while (!APredicate()) {
        if (!Main) {
            FChanged.wait(AGuard);
            continue;
        }
        // A request in flight may wait for work it handed to the main thread.
        AGuard.unlock();
        ProcessMessages();
        AGuard.lock();
        if (!APredicate())
            FChanged.wait_for(AGuard, std::chrono::milliseconds(1));
    }
    if (Unlocked) {
        AGuard.unlock();
        Unlocked = nullptr;
        AGuard.lock();
    }
}

bool TSNPlayerGate::Free(const TRun& ARun, std::exception_ptr& AException) {
    std::unique_lock<std::mutex> G(FMutex);
    for (TFrame* F = TopFrame; F; F = F->FOuter)
        if (&F->FGate == this) {
            FDeferredFree = CurrentThreadId();
            return false;
        }
    FFreeing = true;
    CancelLocked();
    FChanged.notify_all();
    ++FWaiting;
    WaitLocked(G, [&] { return FInside == 0; });
    --FWaiting;
    FOwner = CurrentThreadId();
    RunAsOwner(&ARun, AException, G);
    return true;
}

bool TSNPlayerGate::DeferredFreeDue(const TSNPlayerGate* AGate) {
    if (FreeDue != AGate)
        return false;
    FreeDue = nullptr;
    return true;
}

TSNPlayerGate::TFrame* TSNPlayerGate::Innermost(bool TFrame::*AFlag) const {
    for (TFrame* F = TopFrame; F; F = F->FOuter)
        if (&F->FGate == this && F->*AFlag)
            return F;
    return nullptr;
}

bool TSNPlayerGate::Cancelled() const {
    const TFrame* Run = Innermost(&TFrame::FRuns);
    return Run && Run->FCancelled.load();
}

void TSNPlayerGate::ThrowIfCancelled() const {
    if (Cancelled())
        throw TCancelled{};
}

void TSNPlayerGate::Keep(std::exception_ptr AException) {
    // The cancellation itself is no handler's exception (a handler that let
    // it through from a nested call, say).
    try {
        std::rethrow_exception(AException);
    } catch (const TCancelled&) {
        return;
    } catch (...) {
    }
    TFrame* Run = Innermost(&TFrame::FRuns);
    if (!Run)
        std::rethrow_exception(AException);
    KeepFirst(Run->FKept, std::move(AException));
}

int TSNPlayerGate::Waiting() const {
    std::lock_guard<std::mutex> G(FMutex);
    return FWaiting;
}
