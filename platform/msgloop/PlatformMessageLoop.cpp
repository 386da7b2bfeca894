/*
 * Queues posted messages and window timers per thread and dispatches them on the thread that owns
 * the window. A process-wide registry maps each handle to its window method and its thread's
 * queue, and each thread id to that queue, held weakly. ThisQueue creates and registers a thread's
 * queue on its first use. PostMessage appends under the queue's lock and Notify wakes both the
 * condition variable and any wake handler; HandleMessage waits for that, then ProcessMessages
 * swaps out the posted messages and runs them, then the due timers. The registry lock and a queue
 * lock are never held together, and neither is held while a window method runs.
 */
#include "platform/msgloop/PlatformMessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/PlatformClasses.h"
#include "platform/core/PlatformSync.h"

namespace {

// A queued message and its target; Wnd is null for the WM_QUIT entries that PostThreadQuit queues,
// which ProcessMessages never dispatches.
struct TPosted {
    HWND Wnd;
    TMessage Message;
};

// One window timer; Due is an absolute time on the loop clock (LoopNowMs) and moves to Now +
// Interval each time the timer is taken as due.
struct TTimerRec {
    HWND Wnd;
    std::uintptr_t Id;
    Cardinal Interval;
    std::uint64_t Due;
};

// What one round of ProcessMessages dispatches: the messages posted before
// it and the timers due.
struct TBatch {
    std::vector<TPosted> Posted;
    // Window and timer identifier are copied out under the lock, so handlers may add or remove
    // timers while the batch runs.
    std::vector<std::pair<HWND, std::uintptr_t>> Due;
};

// The message queue of one thread. Posting and dispatching take no memory
// once the vectors have room for the messages of a round: a round swaps the
// posted messages with an empty vector of a spare batch, and gives the batch
// back emptied, with its room (a loop nested in a handler takes a second one).
struct TThreadQueue {
    Cardinal ThreadId = 0;
    std::mutex Lock;
    std::condition_variable Cond;
    std::vector<TPosted> Posted;        // guarded by Lock; in posting order
    std::vector<TBatch> SpareBatches;   // guarded by Lock
    std::vector<TTimerRec> Timers;      // guarded by Lock
    bool Quit = false;                  // guarded by Lock
    // Bumped by every Notify; HandleMessage notes it before waiting and wakes when it changes, so
    // a post made between its checks and its wait is not lost.
    std::uint64_t WakeCount = 0;        // guarded by Lock
    std::shared_ptr<const std::function<void()>> Wake; // guarded by Lock; copied to be called outside it

    // The caller passes a held guard, which is released here before notifying and before calling
    // the handler, so the handler may itself post or take this queue's lock; the local copy keeps
    // the handler alive if SetWakeHandler replaces it meanwhile.
    void Notify(std::unique_lock<std::mutex>& Guard) {
        ++WakeCount;
        std::shared_ptr<const std::function<void()>> Handler = Wake;
        Guard.unlock();
        Cond.notify_all();
        if (Handler && *Handler)
            (*Handler)();
    }
};

struct TWindowRec {
    TWndMethod Method;
    std::shared_ptr<TThreadQueue> Queue;
};

struct TLoopState {
    std::mutex Lock;
    std::map<HWND, TWindowRec> Windows;                       // guarded by Lock
    std::map<Cardinal, std::weak_ptr<TThreadQueue>> Queues;    // guarded by Lock
    std::uintptr_t NextHandle = 0x1000;                        // guarded by Lock
};

TLoopState& State() {
    static TLoopState* S = new TLoopState; // lives for the process
    return *S;
}

// Not owned; atomic because every thread reads it through LoopNowMs and HandleMessage while
// SetLoopClock may change it.
std::atomic<TLoopClock*> Clock{nullptr};

std::shared_ptr<TThreadQueue>& ThisQueue() {
    // Created on the thread's first call; the registry holds it only weakly, so it lives as long
    // as this thread or a window record shares it.
    thread_local std::shared_ptr<TThreadQueue> Queue = [] {
        auto Q = std::make_shared<TThreadQueue>();
        Q->ThreadId = CurrentThreadId();
        TLoopState& S = State();
        std::lock_guard<std::mutex> Guard(S.Lock);
        S.Queues[Q->ThreadId] = Q;
        return Q;
    }();
    return Queue;
}

// Copies the record so the caller uses it after the registry lock is dropped; the copied
// shared_ptr keeps the queue alive even if the window is deallocated meanwhile.
bool FindWindow(HWND AWnd, TWindowRec& Out) {
    TLoopState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    auto It = S.Windows.find(AWnd);
    if (It == S.Windows.end())
        return false;
    Out = It->second;
    return true;
}

// Runs a window method; exceptions go to the application object.
std::intptr_t Dispatch(HWND AWnd, TMessage& AMessage) {
    // An unknown or deallocated window yields 0 without running anything; no lock is held while
    // the method runs, so it may post, send or allocate windows without deadlocking on these
    // locks.
    TWindowRec Rec;
    if (!FindWindow(AWnd, Rec))
        return 0;
    try {
        Rec.Method(AMessage);
    } catch (...) {
        Application()->HandleException(nullptr);
    }
    // After an exception, Result is whatever the method had set before throwing.
    return AMessage.Result;
}

} // namespace

HWND AllocateHWnd(TWndMethod AMethod) {
    // Taken before the registry lock: the first call of ThisQueue locks it too, and the mutex is
    // not recursive.
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    TLoopState& S = State();
    std::lock_guard<std::mutex> Guard(S.Lock);
    // Handles run 0x1000, 0x1010, 0x1020 and so on; they are not null and not reused, so a handle
    // kept after DeallocateHWnd finds no window.
    HWND Wnd = reinterpret_cast<HWND>(S.NextHandle);
    S.NextHandle += 0x10;
    S.Windows[Wnd] = TWindowRec{AMethod, Queue};
    return Wnd;
}

void DeallocateHWnd(HWND AWnd) {
    std::shared_ptr<TThreadQueue> Queue;
    {
        TLoopState& S = State();
        std::lock_guard<std::mutex> Guard(S.Lock);
        auto It = S.Windows.find(AWnd);
        if (It == S.Windows.end())
            return;
        Queue = It->second.Queue;
        S.Windows.erase(It);
    }
    // Taken only after the registry lock is released. Messages already swapped into a running
    // batch stay there, but Dispatch finds no window for them and skips them.
    std::lock_guard<std::mutex> Guard(Queue->Lock);
    std::erase_if(Queue->Timers, [AWnd](const TTimerRec& T) { return T.Wnd == AWnd; });
    std::erase_if(Queue->Posted, [AWnd](const TPosted& P) { return P.Wnd == AWnd; });
}

bool IsWindow(HWND AWnd) {
    TWindowRec Rec;
    return FindWindow(AWnd, Rec);
}

bool PostMessage(HWND AWnd, Cardinal AMsg, std::uintptr_t AWParam, std::intptr_t ALParam) {
    TWindowRec Rec;
    if (!FindWindow(AWnd, Rec))
        return false;
    std::unique_lock<std::mutex> Guard(Rec.Queue->Lock);
    Rec.Queue->Posted.push_back({AWnd, TMessage{AMsg, AWParam, ALParam, 0}});
    Rec.Queue->Notify(Guard);
    return true;
}

std::intptr_t SendMessage(HWND AWnd, Cardinal AMsg, std::uintptr_t AWParam, std::intptr_t ALParam) {
    TMessage M{AMsg, AWParam, ALParam, 0};
    return Dispatch(AWnd, M);
}

std::intptr_t DefWindowProc(HWND, TMessage&) { return 0; }

bool SetTimer(HWND AWnd, std::uintptr_t AIDEvent, Cardinal AElapse) {
    TWindowRec Rec;
    // Only the window's own thread may add timers, since only that thread's loop takes them as
    // due.
    if (!FindWindow(AWnd, Rec) || Rec.Queue != ThisQueue())
        return false;
    // E.g. AElapse 0 gives a 1 ms interval, first due 1 ms from now.
    Cardinal Interval = std::max<Cardinal>(AElapse, 1);
    std::unique_lock<std::mutex> Guard(Rec.Queue->Lock);
    std::erase_if(Rec.Queue->Timers,
                  [&](const TTimerRec& T) { return T.Wnd == AWnd && T.Id == AIDEvent; });
    Rec.Queue->Timers.push_back({AWnd, AIDEvent, Interval, LoopNowMs() + Interval});
    Rec.Queue->Notify(Guard);
    return true;
}

bool KillTimer(HWND AWnd, std::uintptr_t AIDEvent) {
    // Looks only in the calling thread's queue, so a timer of another thread's window is not found
    // and false comes back.
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    std::lock_guard<std::mutex> Guard(Queue->Lock);
    return std::erase_if(Queue->Timers, [&](const TTimerRec& T) {
               return T.Wnd == AWnd && T.Id == AIDEvent;
           }) > 0;
}

bool ProcessMessages() {
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    bool Ran = false;
    // Messages queued before this call; those posted by handlers wait for the next round.
    TBatch Batch;
    {
        std::lock_guard<std::mutex> Guard(Queue->Lock);
        // A spare batch brings the room of an earlier round; a nested call finds none while the
        // outer round holds its batch and starts with a new one.
        if (!Queue->SpareBatches.empty()) {
            Batch = std::move(Queue->SpareBatches.back());
            Queue->SpareBatches.pop_back();
        }
        // After the swap the queue holds the batch's old, emptied vector, so messages posted by
        // handlers land there and wait for the next round.
        Batch.Posted.swap(Queue->Posted);
    }
    for (TPosted& P : Batch.Posted) {
        // WM_QUIT only sets Quit and is never dispatched; messages after it in the same batch
        // still run, and a round holding only WM_QUIT returns false.
        if (P.Message.Msg == WM_QUIT) {
            std::lock_guard<std::mutex> Guard(Queue->Lock);
            Queue->Quit = true;
            continue;
        }
        Dispatch(P.Wnd, P.Message);
        Ran = true;
    }
    Batch.Posted.clear();
    // Due timers, each once; a timer killed or replaced by an earlier handler is skipped.
    {
        std::lock_guard<std::mutex> Guard(Queue->Lock);
        // Room for all of them at once, made when a timer is added, not when
        // they first happen to be due together.
        Batch.Due.reserve(Queue->Timers.size());
        std::uint64_t Now = LoopNowMs();
        for (TTimerRec& T : Queue->Timers)
            if (T.Due <= Now) {
                Batch.Due.emplace_back(T.Wnd, T.Id);
                // Rescheduling from Now rather than from the old Due is what makes a late timer
                // run once: due 100, interval 10, seen at 135, next due 145.
                T.Due = Now + T.Interval;
            }
    }
    for (auto [Wnd, Id] : Batch.Due) {
        TMessage M{WM_TIMER, Id, 0, 0};
        Dispatch(Wnd, M);
        Ran = true;
    }
    Batch.Due.clear();
    std::lock_guard<std::mutex> Guard(Queue->Lock);
    // The emptied batch goes back with its capacity for the next round on this thread.
    Queue->SpareBatches.push_back(std::move(Batch));
    return Ran;
}

std::optional<std::uint64_t> NextTimerDueMs() {
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    std::lock_guard<std::mutex> Guard(Queue->Lock);
    // Empty when the thread has no timers; the value may already lie in the past.
    std::optional<std::uint64_t> Next;
    for (const TTimerRec& T : Queue->Timers)
        if (!Next || T.Due < *Next)
            Next = T.Due;
    return Next;
}

bool HandleMessage(Cardinal AMilliseconds) {
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    {
        // Held while checking and released only inside wait_for, so a Notify cannot slip between
        // the check and the wait.
        std::unique_lock<std::mutex> Guard(Queue->Lock);
        const std::uint64_t Start = MonotonicMs();
        for (;;) {
            if (!Queue->Posted.empty() || Queue->Quit)
                break;
            std::optional<std::uint64_t> Next;
            for (const TTimerRec& T : Queue->Timers)
                if (!Next || T.Due < *Next)
                    Next = T.Due;
            std::uint64_t Now = LoopNowMs();
            if (Next && *Next <= Now)
                break;
            // Wait for a post, a clock advance or the next due time on the system clock.
            std::uint64_t WaitMs = 1000;
            // With an installed clock the system clock says nothing about timer due times, so the
            // wait stays capped at 1000 ms and relies on WakeAllLoops when that clock advances.
            // *Next > Now here, since the loop broke off otherwise.
            if (Next && Clock.load() == nullptr)
                WaitMs = std::min<std::uint64_t>(WaitMs, *Next - Now);
            if (AMilliseconds != INFINITE) {
                std::uint64_t Spent = MonotonicMs() - Start;
                if (Spent >= AMilliseconds)
                    return false;
                // E.g. a 50 ms limit with a timer 200 ms away waits 50 ms, then returns false on
                // the next pass without processing anything.
                WaitMs = std::min<std::uint64_t>(WaitMs, AMilliseconds - Spent);
            }
            std::uint64_t Seen = Queue->WakeCount;
            Queue->Cond.wait_for(Guard, std::chrono::milliseconds(WaitMs),
                                 [&] { return Queue->WakeCount != Seen; });
        }
    }
    // Runs after the queue lock is released, as handlers take it.
    return ProcessMessages();
}

void RunMessageLoop() {
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    for (;;) {
        HandleMessage(INFINITE);
        std::lock_guard<std::mutex> Guard(Queue->Lock);
        if (Queue->Quit) {
            // Cleared so a later RunMessageLoop on this thread does not return at once.
            Queue->Quit = false;
            return;
        }
    }
}

void PostQuitMessage() { PostThreadQuit(CurrentThreadId()); }

void PostThreadQuit(Cardinal AThreadId) {
    std::shared_ptr<TThreadQueue> Queue;
    {
        TLoopState& S = State();
        std::lock_guard<std::mutex> Guard(S.Lock);
        // A thread that never used the loop, or whose queue is gone, has no entry or an expired
        // one, and the quit is dropped.
        auto It = S.Queues.find(AThreadId);
        if (It != S.Queues.end())
            Queue = It->second.lock();
    }
    if (!Queue)
        return;
    std::unique_lock<std::mutex> Guard(Queue->Lock);
    Queue->Posted.push_back({nullptr, TMessage{WM_QUIT, 0, 0, 0}});
    Queue->Notify(Guard);
}

int PendingMessageCount() {
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    std::lock_guard<std::mutex> Guard(Queue->Lock);
    // Pending WM_QUIT entries are counted too.
    return static_cast<int>(Queue->Posted.size());
}

void SetWakeHandler(std::function<void()> AHandler) {
    // A pointer to a const function lets Notify copy it under the lock and call it after
    // unlocking; an empty function disables the call.
    auto Handler = std::make_shared<const std::function<void()>>(std::move(AHandler));
    std::shared_ptr<TThreadQueue> Queue = ThisQueue();
    std::lock_guard<std::mutex> Guard(Queue->Lock);
    Queue->Wake = std::move(Handler);
}

void SetLoopClock(TLoopClock* AClock) {
    Clock.store(AClock);
    // Waiting loops recompute their wait under the new clock.
    WakeAllLoops();
}

std::uint64_t LoopNowMs() {
    TLoopClock* C = Clock.load();
    return C ? C->NowMs() : MonotonicMs();
}

void WakeAllLoops() {
    std::vector<std::shared_ptr<TThreadQueue>> Queues;
    {
        TLoopState& S = State();
        std::lock_guard<std::mutex> Guard(S.Lock);
        // Entries whose queue is gone are pruned here.
        for (auto It = S.Queues.begin(); It != S.Queues.end();) {
            if (auto Q = It->second.lock()) {
                Queues.push_back(std::move(Q));
                ++It;
            } else {
                It = S.Queues.erase(It);
            }
        }
    }
    // Notified after the registry lock is released, one queue lock at a time.
    for (auto& Q : Queues) {
        std::unique_lock<std::mutex> Guard(Q->Lock);
        Q->Notify(Guard);
    }
}
