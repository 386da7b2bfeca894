#include "platform/mmtimer/PlatformMMTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/PlatformThreads.h"

namespace {

using TClock = std::chrono::steady_clock;

std::atomic<std::uint64_t> CallbacksRun{0};

struct TTimer {
    Cardinal Id = 0;
    Cardinal Interval = 1; // ms
    LPTIMECALLBACK Proc = nullptr;
    std::uintptr_t User = 0;
    bool Manual = false;
    TClock::time_point Start; // tick k is due at Start + k * Interval (threaded)
    std::mutex Lock;
    std::condition_variable Cond;
    bool Cancelled = false;      // guarded by Lock
    bool Finished = false;       // guarded by Lock; the thread has left its loop
    std::uint64_t NextTick = 1;  // guarded by Lock; the next tick that runs the callback
    bool NextTickSet = false;    // guarded by Lock; set since the running callback began
    std::uint64_t FiredTicks = 0; // guarded by Lock; manual timers: ticks fired so far

    bool IsCancelled() {
        std::lock_guard<std::mutex> G(Lock);
        return Cancelled;
    }
    std::uint64_t TicksAt(TClock::time_point ANow) const {
        return static_cast<std::uint64_t>((ANow - Start) / std::chrono::milliseconds(Interval));
    }
    // Runs the callback for ATick with Lock held on entry and on return.
    void RunCallback(std::unique_lock<std::mutex>& L, std::uint64_t ATick) {
        NextTickSet = false;
        L.unlock();
        CallbacksRun.fetch_add(1, std::memory_order_relaxed);
        Proc(Id, 0, User, 0, 0);
        L.lock();
        if (!NextTickSet)
            NextTick = ATick + 1;
    }
    void Run();
};

void TTimer::Run() {
    SetCurrentThreadName("MMTimer");
    std::unique_lock<std::mutex> L(Lock);
    for (;;) {
        // Sleeps until the tick the callback wants next; a new wish wakes it.
        while (!Cancelled) {
            const auto At = Start + std::chrono::milliseconds(Interval) * static_cast<std::int64_t>(NextTick);
            if (TClock::now() >= At)
                break;
            Cond.wait_until(L, At);
        }
        if (Cancelled)
            break;
        const std::uint64_t Due = TicksAt(TClock::now());
        if (Due >= NextTick + MMTimerMaxCatchUp)
            NextTick = Due - MMTimerMaxCatchUp + 1;
        while (!Cancelled && NextTick <= Due)
            RunCallback(L, NextTick);
    }
    Finished = true;
}

struct TRegistry {
    std::mutex Lock;
    std::map<Cardinal, std::shared_ptr<TTimer>> Live; // guarded by Lock; not yet killed
    std::vector<std::pair<std::shared_ptr<TTimer>, std::thread>> Threads; // guarded by Lock
    Cardinal NextId = 1;                                                  // guarded by Lock
    bool Manual = false;                                                  // guarded by Lock

    // Joins the threads of killed timers that have finished (ALL: every thread).
    void Reap(std::unique_lock<std::mutex>& L, bool AAll) {
        std::vector<std::thread> Done;
        for (auto It = Threads.begin(); It != Threads.end();) {
            bool Finished;
            {
                std::lock_guard<std::mutex> G(It->first->Lock);
                Finished = It->first->Finished;
            }
            if (AAll || Finished) {
                Done.push_back(std::move(It->second));
                It = Threads.erase(It);
            } else {
                ++It;
            }
        }
        L.unlock();
        for (std::thread& T : Done)
            T.join();
        L.lock();
    }

    ~TRegistry() {
        std::unique_lock<std::mutex> L(Lock);
        for (auto& [Id, T] : Live) {
            std::lock_guard<std::mutex> G(T->Lock);
            T->Cancelled = true;
            T->Cond.notify_all();
        }
        Live.clear();
        Reap(L, true);
    }
};

TRegistry& Registry() {
    static TRegistry R;
    return R;
}

std::shared_ptr<TTimer> FindLive(Cardinal AId) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = R.Live.find(AId);
    return It == R.Live.end() ? nullptr : It->second;
}

void Cancel(TTimer& ATimer) {
    std::lock_guard<std::mutex> G(ATimer.Lock);
    ATimer.Cancelled = true;
    ATimer.Cond.notify_all();
}

} // namespace

Cardinal timeSetEvent(Cardinal uDelay, Cardinal uResolution, LPTIMECALLBACK lpTimeProc,
                      std::uintptr_t dwUser, Cardinal fuEvent) {
    if (uDelay == 0 || lpTimeProc == nullptr || fuEvent != TIME_PERIODIC) return 0;
    TRegistry& R = Registry();
    std::unique_lock<std::mutex> L(R.Lock);
    R.Reap(L, false);
    auto T = std::make_shared<TTimer>();
    T->Id = R.NextId++;
    if (R.NextId == 0) R.NextId = 1;
    T->Interval = uDelay;
    T->Proc = lpTimeProc;
    T->User = dwUser;
    T->Manual = R.Manual;
    T->Start = TClock::now();
    R.Live[T->Id] = T;
    if (!T->Manual)
        R.Threads.emplace_back(T, std::thread([T] { T->Run(); }));
    return T->Id;
}

MMRESULT timeKillEvent(Cardinal uTimerID) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> G(R.Lock);
    auto It = R.Live.find(uTimerID);
    if (It == R.Live.end()) return TIMERR_NOCANDO;
    // Cancelled before the registry lets it go: a callback running now that
    // finds the timer gone (its MMTimerSetNextTick refused) must not leave
    // the thread free to run the ticks it is behind on. Lock order: the
    // registry, then the timer.
    Cancel(*It->second);
    R.Live.erase(It);
    return TIMERR_NOERROR;
}

std::uint64_t MMTimerTicks(Cardinal uTimerID) {
    const std::shared_ptr<TTimer> T = FindLive(uTimerID);
    if (!T)
        return 0;
    if (!T->Manual)
        return T->TicksAt(TClock::now());
    std::lock_guard<std::mutex> G(T->Lock);
    return T->FiredTicks;
}

MMRESULT MMTimerSetNextTick(Cardinal uTimerID, std::uint64_t ATick) {
    const std::shared_ptr<TTimer> T = FindLive(uTimerID);
    if (!T)
        return TIMERR_NOCANDO;
    std::lock_guard<std::mutex> G(T->Lock);
    T->NextTick = ATick;
    T->NextTickSet = true;
    T->Cond.notify_all();
    return TIMERR_NOERROR;
}

void MMTimerSetManual(bool AManual) {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> G(R.Lock);
    R.Manual = AManual;
}

void MMTimerFire(Cardinal ATicks) {
    TRegistry& R = Registry();
    for (Cardinal Tick = 0; Tick < ATicks; ++Tick) {
        std::vector<std::shared_ptr<TTimer>> Timers;
        {
            std::lock_guard<std::mutex> G(R.Lock);
            for (auto& [Id, T] : R.Live)
                if (T->Manual) Timers.push_back(T);
        }
        for (auto& T : Timers) {
            std::unique_lock<std::mutex> L(T->Lock);
            if (T->Cancelled)
                continue;
            const std::uint64_t Now = ++T->FiredTicks;
            if (Now >= T->NextTick)
                T->RunCallback(L, Now);
        }
    }
}

std::size_t MMTimerLiveCount() {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> G(R.Lock);
    return R.Live.size();
}

std::uint64_t MMTimerCallbackCount() { return CallbacksRun.load(); }

void MMTimerShutdown() {
    TRegistry& R = Registry();
    std::unique_lock<std::mutex> L(R.Lock);
    for (auto& [Id, T] : R.Live)
        Cancel(*T);
    R.Live.clear();
    R.Reap(L, true);
}
