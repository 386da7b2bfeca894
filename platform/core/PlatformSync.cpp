#include "platform/core/PlatformSync.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <thread>
#include <unordered_set>

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<Cardinal> MainThread{0};

// The identifiers of the running threads that have asked for one. A thread
// enters with its first CurrentThreadId and leaves through the destructor of
// its thread-specific key, which runs after its thread-local destructors
// (the main thread never leaves). Never destroyed: threads may still end
// while the process exits.
struct TRunningThreads {
    std::mutex Lock;
    Cardinal Next = 1;                // guarded by Lock
    std::unordered_set<Cardinal> Ids; // guarded by Lock
    pthread_key_t EndKey;
};

void ThreadEnds(void* AId);

TRunningThreads& RunningThreads() {
    static TRunningThreads* const Running = [] {
        auto* R = new TRunningThreads;
        pthread_key_create(&R->EndKey, ThreadEnds);
        return R;
    }();
    return *Running;
}

void ThreadEnds(void* AId) {
    TRunningThreads& R = RunningThreads();
    std::lock_guard<std::mutex> Guard(R.Lock);
    R.Ids.erase(static_cast<Cardinal>(reinterpret_cast<std::uintptr_t>(AId)));
}

// Waits on ACond until APred holds or AMilliseconds pass; INFINITE waits for ever.
template <class Pred>
bool WaitMs(std::condition_variable& ACond, std::unique_lock<std::mutex>& AGuard,
            Cardinal AMilliseconds, Pred APred) {
    if (AMilliseconds == INFINITE) {
        ACond.wait(AGuard, APred);
        return true;
    }
    return ACond.wait_for(AGuard, std::chrono::milliseconds(AMilliseconds), APred);
}
} // namespace

thread_local constinit Cardinal pn_detail::ThreadId = 0;

// Hands the calling thread its identifier and records it as running.
Cardinal pn_detail::AssignThreadId() {
    TRunningThreads& R = RunningThreads();
    Cardinal Id;
    {
        std::lock_guard<std::mutex> Guard(R.Lock);
        do
            Id = R.Next++;
        while (Id == 0 || R.Ids.count(Id) != 0);
        R.Ids.insert(Id);
    }
    pthread_setspecific(R.EndKey, reinterpret_cast<void*>(static_cast<std::uintptr_t>(Id)));
    ThreadId = Id;
    return Id;
}

bool ThreadEnded(Cardinal AThreadId) {
    TRunningThreads& R = RunningThreads();
    std::lock_guard<std::mutex> Guard(R.Lock);
    return R.Ids.count(AThreadId) == 0;
}

Cardinal MainThreadId() {
    Cardinal Id = MainThread.load(std::memory_order_acquire);
    if (Id == 0) {
        Cardinal Expected = 0;
        MainThread.compare_exchange_strong(Expected, CurrentThreadId());
        Id = MainThread.load(std::memory_order_acquire);
    }
    return Id;
}

void RecordMainThread() { MainThread.store(CurrentThreadId(), std::memory_order_release); }

void YieldThread() { std::this_thread::yield(); }

std::uint64_t MonotonicMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The word is used in place as the futex (std::atomic<std::uint32_t> has the
// size and alignment of the plain word).
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

void WaitOnWord(std::atomic<std::uint32_t>& AWord, std::uint32_t AExpected, Cardinal AMilliseconds) {
    timespec Timeout{static_cast<time_t>(AMilliseconds / 1000), static_cast<long>(AMilliseconds % 1000) * 1000000L};
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&AWord), FUTEX_WAIT_PRIVATE, AExpected,
            AMilliseconds == INFINITE ? nullptr : &Timeout, nullptr, 0);
}

void WakeWord(std::atomic<std::uint32_t>& AWord, bool AAll) {
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&AWord), FUTEX_WAKE_PRIVATE, AAll ? INT32_MAX : 1,
            nullptr, nullptr, 0);
}

std::atomic<int> pn_detail::ProcessBarrierState{0};

int pn_detail::ProbeProcessBarrier() {
    // Registered once; from then on the expedited barrier is available.
    static const int State = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 ? 1 : -1;
    ProcessBarrierState.store(State, std::memory_order_relaxed);
    return State;
}

void FullBarrier() {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer knows no fences: a read-modify-write instead.
    static std::atomic<int> Word{0};
    Word.fetch_add(0);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void HeavyBarrier() {
    if (!HasProcessBarrier() || syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        FullBarrier();
}

std::shared_ptr<TSysEvent> TSysEvent::OpenNamed(const std::string& AName, bool AManualReset,
                                                bool AInitialState) {
    static std::mutex RegistryLock;
    static std::map<std::string, std::weak_ptr<TSysEvent>> Registry; // guarded by RegistryLock
    std::lock_guard<std::mutex> Guard(RegistryLock);
    std::weak_ptr<TSysEvent>& Slot = Registry[AName];
    if (std::shared_ptr<TSysEvent> Existing = Slot.lock())
        return Existing;
    auto Event = std::make_shared<TSysEvent>(AManualReset, AInitialState);
    Slot = Event;
    return Event;
}

void TSysEvent::Signal() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FSignaled = true;
    }
    if (FManualReset)
        FCond.notify_all();
    else
        FCond.notify_one();
}

void TSysEvent::Reset() {
    std::lock_guard<std::mutex> Guard(FLock);
    FSignaled = false;
}

bool TSysEvent::WaitFor(Cardinal AMilliseconds) {
    std::unique_lock<std::mutex> Guard(FLock);
    if (!WaitMs(FCond, Guard, AMilliseconds, [this] { return FSignaled; }))
        return false;
    if (!FManualReset)
        FSignaled = false;
    return true;
}

// A robust mutex: the system marks it when its owner thread ends while
// holding it, and the next locker receives it with EOWNERDEAD. The owner and
// its depth are kept here, so only the first level is taken from the system
// mutex and a release by another thread never reaches it.
struct TSysMutex::TState {
    pthread_mutex_t Mutex;
    std::atomic<Cardinal> Owner{0}; // written by the owner only; 0: free
    std::uint32_t Depth = 0;        // the owner's levels; touched by the owner only
};

TSysMutex::TSysMutex() : FState(std::make_unique<TState>()) {
    pthread_mutexattr_t Attr;
    pthread_mutexattr_init(&Attr);
    pthread_mutexattr_setrobust(&Attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&FState->Mutex, &Attr);
    pthread_mutexattr_destroy(&Attr);
}

TSysMutex::~TSysMutex() { pthread_mutex_destroy(&FState->Mutex); }

bool TSysMutex::Acquire(Cardinal AMilliseconds) {
    const Cardinal Me = CurrentThreadId();
    TState& S = *FState;
    if (S.Owner.load(std::memory_order_relaxed) == Me) {
        ++S.Depth;
        return true;
    }
    // A try first: it also takes over a mutex abandoned before the call.
    int Result = pthread_mutex_trylock(&S.Mutex);
    if (Result == EBUSY && AMilliseconds == INFINITE) {
        Result = pthread_mutex_lock(&S.Mutex);
    } else if (Result == EBUSY && AMilliseconds > 0) {
        // The timed lock waits for a wall-clock deadline; a clock change is
        // caught by measuring the wait on the monotonic clock.
        const std::uint64_t End = MonotonicMs() + AMilliseconds;
        do {
            const std::uint64_t Now = MonotonicMs();
            if (Now >= End)
                break;
            timespec Deadline;
            clock_gettime(CLOCK_REALTIME, &Deadline);
            const std::uint64_t Left = End - Now;
            Deadline.tv_sec += static_cast<time_t>(Left / 1000);
            Deadline.tv_nsec += static_cast<long>(Left % 1000) * 1000000L;
            if (Deadline.tv_nsec >= 1000000000L) {
                Deadline.tv_nsec -= 1000000000L;
                ++Deadline.tv_sec;
            }
            Result = pthread_mutex_timedlock(&S.Mutex, &Deadline);
        } while (Result == ETIMEDOUT);
    }
    // Abandoned: the caller now holds it once, and it is usable again.
    if (Result == EOWNERDEAD)
        Result = pthread_mutex_consistent(&S.Mutex);
    if (Result != 0)
        return false;
    S.Owner.store(Me, std::memory_order_relaxed);
    S.Depth = 1;
    return true;
}

bool TSysMutex::Release() {
    TState& S = *FState;
    if (S.Owner.load(std::memory_order_relaxed) != CurrentThreadId())
        return false;
    if (--S.Depth == 0) {
        S.Owner.store(0, std::memory_order_relaxed);
        pthread_mutex_unlock(&S.Mutex);
    }
    return true;
}

bool TSysSemaphore::Release(std::int32_t ACount) {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        if (ACount <= 0 || ACount > FMaximum - FCount)
            return false;
        FCount += ACount;
    }
    FCond.notify_all();
    return true;
}

bool TSysSemaphore::Wait(Cardinal AMilliseconds) {
    std::unique_lock<std::mutex> Guard(FLock);
    if (!WaitMs(FCond, Guard, AMilliseconds, [this] { return FCount > 0; }))
        return false;
    --FCount;
    return true;
}

std::int32_t TSysSemaphore::Count() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FCount;
}
