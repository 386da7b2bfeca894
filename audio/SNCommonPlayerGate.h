// Unit SNCommonPlayer, the request gate: runs a player's requests one at a
// time, in the order they come, and knows which threads are inside the
// player, so that Free can wait for them.
//
// A request enters as SNPlayerGateRules (the unit's table) says for its
// kind and the calling thread: it runs at once, is queued behind the
// running request (run on that request's thread before its outermost call
// returns), waits (the main thread dispatching its messages meanwhile),
// follows the request its thread waits with (one made by a handler of a
// message the main thread dispatches while it waits: it runs right after
// that request), or, for a stop, cancels the running request and runs at
// once. A cancelled request goes on until it next takes the player's lock
// (it gives the lock up only to call out of the player,
// TSNCommonPlayer::CallOut); the cancellation is then thrown and caught
// where the request entered, and the request touches nothing more. Until
// it has unwound, other threads' changes still wait for it.
//
// Frames: every call into the player (a request, running or waiting; a
// block; a handler) holds a frame on its thread's stack for its length. The
// frames tell the gate who calls (the request's own thread, a block's
// thread, a cancelled request's thread) and let Free wait until no thread
// is inside, or defer itself to the end of the calling thread's outermost
// call when that thread is inside.
//
// Ownership: the player owns its gate; queued requests own their closures.
// Threads: any. The gate's mutex is a leaf: it is held for bookkeeping
// only, never while a request runs, calls out or takes another lock. A
// thread that waits gives up the player's lock meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/SNCommonPlayerTable.h"
#include "framework/CBComponentLock.h"

class TSNPlayerGate {
public:
    using TRun = std::function<void()>;
    enum TFrameKind : std::uint8_t { fkRequest, fkBlock, fkHandler };

    // A call into the player on the calling thread, for the life of the
    // object. Refused (false) once the player is being freed.
    class TFrame {
    public:
        TFrame(TSNPlayerGate& AGate, TFrameKind AKind);
        ~TFrame();
        TFrame(const TFrame&) = delete;
        TFrame& operator=(const TFrame&) = delete;
        explicit operator bool() const { return FAdmitted; }

    private:
        friend class TSNPlayerGate;
        // A request's run, on the gate's owner thread, admitted under the
        // gate's mutex that the caller holds.
        TFrame(TSNPlayerGate& AGate, std::unique_lock<std::mutex>& AHeld);
        TSNPlayerGate& FGate;
        TFrameKind FKind;
        bool FAdmitted = false;
        bool FRuns = false;                 // a request's run (not a call waiting or queuing)
        bool FWaits = false;                // guarded by the gate's mutex; a request waiting to enter
        // Guarded by the gate's mutex; made while it waits, run after it in
        // this order. A vector: an empty one takes no heap memory, and a
        // frame is built for every block.
        std::vector<TRun> FFollowers;
        std::atomic<bool> FCancelled{false}; // written under the gate's mutex
        std::exception_ptr FKept;           // an exception of a handler, for the request's caller
        TFrame* FOuter;                     // the thread's previous frame (any gate)
    };

    explicit TSNPlayerGate(const IPtr<ICBLock>& ALock) : FLock(ALock) {}
    TSNPlayerGate(const TSNPlayerGate&) = delete;
    TSNPlayerGate& operator=(const TSNPlayerGate&) = delete;

    // Runs ARun as a request of AKind (a change or a stop) as the rules
    // say. Returns once it ran (its exception, or the first of the
    // requests it ran from the queue, passed on), was queued, or was
    // refused (the player is being freed).
    void Submit(TSNPlayerGateKind AKind, TRun ARun);

    // Free's entry: false when the calling thread is inside the player (the
    // Free is deferred: DeferredFreeDue tells that thread when to run it).
    // Otherwise cancels the running request and drops those queued, refuses
    // every later call, waits until every thread has left the player (the
    // main thread dispatching its messages), and makes the caller the
    // gate's owner for good: ARun then runs as its request, its exception
    // kept in AException.
    bool Free(const TRun& ARun, std::exception_ptr& AException);
    // True once, on the thread a Free was deferred to, right after that
    // thread has left its last call into the player of AGate (asked without
    // touching the gate, which may be gone for other threads).
    static bool DeferredFreeDue(const TSNPlayerGate* AGate);

    // For the steps of a request: the request running on this thread was
    // cancelled. ThrowIfCancelled throws the cancellation, which the gate
    // catches where the request entered; Keep holds a handler's exception
    // for the request's caller.
    bool Cancelled() const;
    void ThrowIfCancelled() const;
    void Keep(std::exception_ptr AException);
    // Runs AHandler and keeps its exception (see Keep); a cancellation
    // passes through.
    template <class F> void Kept(F&& AHandler) {
        try {
            AHandler();
        } catch (const TCancelled&) {
            throw;
        } catch (...) {
            Keep(std::current_exception());
        }
    }

    // Threads waiting to enter (tests).
    int Waiting() const;

private:
    struct TCancelled {};
    TSNPlayerCaller CallerLocked(const TFrame* AEntry) const;
    // Runs the queue, then ARun (when given) and the requests that followed
    // it while it waited (AEntry's), then the queue again, as the gate's
    // owner, and releases the gate. When a stop cancelled the run, the
    // stop owns the gate; once it has ended and the thread is the last
    // cancelled one to unwind, it runs what was queued meanwhile.
    void RunAsOwner(const TRun* ARun, std::exception_ptr& AFirst, std::unique_lock<std::mutex>& AGuard,
                    TFrame* AEntry = nullptr);
    // One request on the owner's thread; false when it was cancelled.
    bool RunOne(const TRun& ARun, std::exception_ptr& AFirst, std::unique_lock<std::mutex>& AGuard);
    void CancelLocked();
    // Waits until APredicate holds, giving the player's lock up meanwhile;
    // the main thread dispatches its messages while it waits.
    template <class P> void WaitLocked(std::unique_lock<std::mutex>& AGuard, P APredicate);
    // The calling thread's innermost frame of this gate with AFlag set: a
    // request's run (FRuns), or a request waiting to enter (FWaits, read
    // under the mutex).
    TFrame* Innermost(bool TFrame::*AFlag) const;

    IPtr<ICBLock> FLock;
    mutable std::mutex FMutex;
    std::condition_variable FChanged; // notified when the gate frees or a frame leaves
    Cardinal FOwner = 0;              // guarded by FMutex; the thread running requests
    TFrame* FRunning = nullptr;       // guarded by FMutex; the owner's request
    std::deque<TRun> FQueue;          // guarded by FMutex
    int FCancelledOut = 0;            // guarded by FMutex; cancelled requests not unwound yet
    int FInside = 0;                  // guarded by FMutex; admitted frames of all threads
    int FWaiting = 0;                 // guarded by FMutex
    bool FFreeing = false;            // guarded by FMutex
    Cardinal FDeferredFree = 0;       // guarded by FMutex; the thread a Free waits for
};
