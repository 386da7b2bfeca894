// Synchronisation objects of the platform: a recursive critical section,
// events (manual or automatic reset, optionally named), a recursive mutex with
// timed acquisition, a counting semaphore with a maximum, thread identifiers
// and yielding. The framework's wrappers (TPNCriticalSection, TPNEvent,
// TPNMutex, TPNSemaphore) sit on these.
//
// Waits take milliseconds; INFINITE waits without limit. A wait returns true
// only when it was satisfied (not on time-out).
//
// Ownership: plain objects owned by whoever creates them; named events are
// shared (create-or-open) and live while any holder keeps them.
// Threads: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/PlatformTypes.h"

namespace pn_detail {
// The calling thread's identifier; 0 until the thread first asks for it.
extern thread_local constinit Cardinal ThreadId;
// Hands the calling thread its identifier (its first CurrentThreadId).
Cardinal AssignThreadId();
} // namespace pn_detail
// Identifier of the calling thread: nonzero, handed out from a 32-bit counter
// when the thread first asks, so unique for the process's life (should the
// counter ever wrap, a running thread's identifier is still never handed out
// twice). After the first call, one thread-local load.
inline Cardinal CurrentThreadId() {
    const Cardinal Id = pn_detail::ThreadId;
    return Id != 0 ? Id : pn_detail::AssignThreadId();
}
// True once the thread that AThreadId was handed out to has ended (also for
// 0 and identifiers not handed out yet); false while it runs. A thread counts
// as ended after its thread-local destructors have run. The main thread never
// ends. Takes a process-wide mutex: for rare paths (an owner that may have
// died), not for every lock operation.
bool ThreadEnded(Cardinal AThreadId);
// Identifier of the main thread (the one that ran RecordMainThread, or else
// the first thread that asked).
Cardinal MainThreadId();
// Records the calling thread as the main thread (start-up).
void RecordMainThread();
// Gives the rest of the time slice to other threads.
void YieldThread();
// Monotonic milliseconds since an arbitrary start.
std::uint64_t MonotonicMs();
// Waiting on a 32-bit word (the system's address wait, no mutex): blocks
// while AWord holds AExpected, at most AMilliseconds (INFINITE: no limit); it
// may also return early, so callers look again. WakeWord wakes one or all
// threads waiting on AWord; a waker changes the word first.
void WaitOnWord(std::atomic<std::uint32_t>& AWord, std::uint32_t AExpected, Cardinal AMilliseconds);
void WakeWord(std::atomic<std::uint32_t>& AWord, bool AAll);
// An asymmetric barrier pair for a frequent side and a rare side: the
// frequent side orders its store before its load with LightBarrier, the rare
// side with HeavyBarrier. With the system's process-wide barrier the light
// one only keeps the compiler from reordering (the heavy one makes every
// thread of the process pass a full barrier); without it both are full
// fences.
namespace pn_detail {
// 1: the process-wide barrier is registered, -1: unavailable, 0: not asked yet.
extern std::atomic<int> ProcessBarrierState;
int ProbeProcessBarrier();
} // namespace pn_detail
inline bool HasProcessBarrier() {
    int State = pn_detail::ProcessBarrierState.load(std::memory_order_relaxed);
    if (State == 0)
        State = pn_detail::ProbeProcessBarrier();
    return State > 0;
}
void FullBarrier();
inline void LightBarrier() {
    if (HasProcessBarrier())
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        FullBarrier();
}
void HeavyBarrier();

class TSysCriticalSection {
public:
    void Enter() { FMutex.lock(); }
    bool TryEnter() { return FMutex.try_lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

class TSysEvent {
public:
    TSysEvent(bool AManualReset, bool AInitialState)
        : FManualReset(AManualReset), FSignaled(AInitialState) {}
    // The named event of the process, created with the given settings when it
    // does not exist yet (otherwise the existing one, settings unchanged).
    static std::shared_ptr<TSysEvent> OpenNamed(const std::string& AName, bool AManualReset,
                                                bool AInitialState);

    void Signal();
    void Reset();
    // True when the wait ended because the event was signalled; an
    // automatic-reset event is reset by the wait that it satisfies.
    bool WaitFor(Cardinal AMilliseconds);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    const bool FManualReset;
    bool FSignaled; // guarded by FLock
};

// Recursive mutex owned by one thread at a time, with timed acquisition. A
// mutex whose owner thread ended while holding it is abandoned: the next
// Acquire takes it over (at depth 1) and succeeds.
class TSysMutex {
public:
    TSysMutex();
    ~TSysMutex();
    TSysMutex(const TSysMutex&) = delete;
    TSysMutex& operator=(const TSysMutex&) = delete;
    // False only when the wait timed out.
    bool Acquire(Cardinal AMilliseconds);
    // False when the calling thread does not own the mutex.
    bool Release();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

class TSysSemaphore {
public:
    TSysSemaphore(std::int32_t AInitialCount, std::int32_t AMaximumCount)
        : FCount(AInitialCount), FMaximum(AMaximumCount) {}
    // Adds ACount units; fails and changes nothing when that would pass the
    // maximum or ACount is not positive.
    bool Release(std::int32_t ACount);
    // Takes one unit, waiting up to AMilliseconds for one.
    bool Wait(Cardinal AMilliseconds);
    std::int32_t Count();

private:
    std::mutex FLock;
    std::condition_variable FCond;
    std::int32_t FCount;          // guarded by FLock
    const std::int32_t FMaximum;
};
