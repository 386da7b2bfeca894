#include "platform/mmtimer/PlatformMMTimer.h"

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

struct TTimer {
    Cardinal Id = 0;
    Cardinal Interval = 1; // ms
    LPTIMECALLBACK Proc = nullptr;
    std::uintptr_t User = 0;
    bool Manual = false;
    std::mutex Lock;
    std::condition_variable Cond;
    bool Cancelled = false; // guarded by Lock
    bool Finished = false;  // guarded by Lock; the thread has left its loop

    bool IsCancelled() {
        std::lock_guard<std::mutex> G(Lock);
        return Cancelled;
    }
    void Run(TClock::time_point AStart);
};

void TTimer::Run(TClock::time_point AStart) {
    SetCurrentThreadName("MMTimer");
    const auto Period = std::chrono::milliseconds(Interval);
    std::uint64_t Fired = 0; // ticks run (or dropped) so far
    std::unique_lock<std::mutex> L(Lock);
    for (;;) {
        const auto Next = AStart + Period * static_cast<std::int64_t>(Fired + 1);
        Cond.wait_until(L, Next, [&] { return Cancelled; });
        if (Cancelled) break;
        const auto Now = TClock::now();
        std::uint64_t Due = static_cast<std::uint64_t>((Now - AStart) / Period);
        if (Due > Fired + MMTimerMaxCatchUp) Fired = Due - MMTimerMaxCatchUp;
        while (Fired < Due && !Cancelled) {
            ++Fired;
            L.unlock();
            Proc(Id, 0, User, 0, 0);
            L.lock();
        }
        if (Cancelled) break;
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
    R.Live[T->Id] = T;
    if (!T->Manual) {
        const auto Start = TClock::now();
        R.Threads.emplace_back(T, std::thread([T, Start] { T->Run(Start); }));
    }
    return T->Id;
}

MMRESULT timeKillEvent(Cardinal uTimerID) {
    std::shared_ptr<TTimer> T;
    {
        TRegistry& R = Registry();
        std::lock_guard<std::mutex> G(R.Lock);
        auto It = R.Live.find(uTimerID);
        if (It == R.Live.end()) return TIMERR_NOCANDO;
        T = It->second;
        R.Live.erase(It);
    }
    Cancel(*T);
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
        for (auto& T : Timers)
            if (!T->IsCancelled()) T->Proc(T->Id, 0, T->User, 0, 0);
    }
}

std::size_t MMTimerLiveCount() {
    TRegistry& R = Registry();
    std::lock_guard<std::mutex> G(R.Lock);
    return R.Live.size();
}

void MMTimerShutdown() {
    TRegistry& R = Registry();
    std::unique_lock<std::mutex> L(R.Lock);
    for (auto& [Id, T] : R.Live)
        Cancel(*T);
    R.Live.clear();
    R.Reap(L, true);
}
