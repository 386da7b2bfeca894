// Unit DFClockGen: named threads, the master clock and the clock generators.
#include "streaming/DFClockGen.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/core/PlatformStartupCheck.h"
#include "platform/core/PlatformSync.h"
#include "platform/mmtimer/PlatformMMTimer.h"

namespace {

// Unit state. The section outlives every generator: the finalizer below is
// declared after it and so runs first.
TPNCriticalSection ClockSection;
TSMediaMasterClock* MasterClock = nullptr; // guarded by ClockSection
const Cardinal MainThreadIdentity = CurrentThreadId();

// The generators between construction and destruction, which the shut-down
// waits for and names when they outlive it.
struct TLiveClockGens {
    std::mutex Lock;
    std::condition_variable Left; // notified when a generator leaves List
    std::vector<const TDFClockGen*> List; // guarded by Lock
};

// Never destroyed: the finalizer below and generators that other units'
// static objects free at exit still use it during static destruction.
TLiveClockGens& LiveClockGenList() {
    static auto* Live = new TLiveClockGens;
    return *Live;
}

constexpr Int64 TicksPerMs = 10000;

// Brings every generator up to the timer's current tick, releasing those
// that have come due. Under ClockSection.
void AdvanceMasterClock(TSMediaMasterClock* AClock) {
    const std::uint64_t Now = MMTimerTicks(AClock->uTimerID);
    if (Now > AClock->FTick) {
        const auto Ticks = static_cast<Int64>(Now - AClock->FTick);
        AClock->FTick = Now;
        auto& List = AClock->FClockList;
        for (std::size_t I = List.size(); I-- > 0 && MasterClock;)
            List[I]->TickClockGen(Ticks);
    }
}

// Lets the timer's thread sleep until the next tick at which some generator
// is due. Under ClockSection.
void ScheduleMasterClock(TSMediaMasterClock* AClock) {
    Int64 Next = 0;
    for (TDFClockGen* Gen : AClock->FClockList)
        Next = Next == 0 ? Gen->TicksUntilDue() : std::min(Next, Gen->TicksUntilDue());
    if (Next > 0)
        MMTimerSetNextTick(AClock->uTimerID, AClock->FTick + static_cast<std::uint64_t>(Next));
}

void MasterClockCallback(Cardinal, Cardinal, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    TPNCriticalSectionGuard Guard(&ClockSection);
    // The reference, not the timer's user value: a tick that started before
    // the timer was killed finds the clock gone and does nothing.
    if (!MasterClock)
        return;
    AdvanceMasterClock(MasterClock);
    ScheduleMasterClock(MasterClock);
}

struct TClockGenFinalizer {
    ~TClockGenFinalizer() {
        WaitForClockGens();
        TPNCriticalSectionGuard Guard(&ClockSection);
        MasterClock = nullptr;
    }
} ClockGenFinalizer;

} // namespace

std::string OwnerThreadName(TComponent* AOwner) {
    if (!AOwner)
        return {};
    return AOwner->Name().empty() ? std::string(AOwner->ClassName()) : AOwner->Name();
}

TCBThread::TCBThread(const std::string& AName) { SetName(AName); }

void TCBThread::NameThread() { SetCurrentThreadName(Name()); }

TDFClockGen::TDFClockGen(TComponent* AOwner, Int64 AInterval, TDFClockGenEvent AEvent)
    : TCBThread(OwnerThreadName(AOwner) + ".TDFClockGen"), FEvent(AEvent),
      FSemaphore(Create<TPNSemaphore>(0, 10000)), FInterval(std::max<Int64>(AInterval, TicksPerMs)) {
    {
        TLiveClockGens& Live = LiveClockGenList();
        std::lock_guard Guard(Live.Lock);
        Live.List.push_back(this);
    }
    RegisterClockGen(this);
    FRegistered = true;
}

TDFClockGen::~TDFClockGen() {
    if (FRegistered)
        UnregisterClockGen(this);
    if (!Finished() && ThreadID() != CurrentThreadId())
        Terminate();
    // The thread may still be about to start; the base destructor joins it.
    TThread::Terminate();
    FSemaphore->Increment(1);
    TThread::WaitFor();
    FSemaphore->Free();
    TLiveClockGens& Live = LiveClockGenList();
    std::lock_guard Guard(Live.Lock);
    Live.List.erase(std::find(Live.List.begin(), Live.List.end(), this));
    Live.Left.notify_all();
}

void TDFClockGen::Terminate() {
    if (ThreadID() == CurrentThreadId()) {
        // From inside the event: leave after it and free the object, which
        // also unregisters it from the clock.
        FreeOnTerminate.store(true);
        TThread::Terminate();
        return;
    }
    RequestTerminate();
    TThread::WaitFor();
}

void TDFClockGen::RequestTerminate() {
    FreeOnTerminate.store(false);
    TThread::Terminate();
    FSemaphore->Increment(1);
}

void TDFClockGen::TickClockGen(Int64 ATicks) {
    FAccumulator += ATicks * TicksPerMs;
    if (FAccumulator <= FInterval)
        return;
    // As many releases as the accumulator keeps more than one interval.
    const Int64 Releases = (FAccumulator - 1) / FInterval;
    FAccumulator -= Releases * FInterval;
    for (Int64 I = 0; I < Releases; ++I)
        if (!FSemaphore->Increment(1))
            break; // lost beyond 10000 pending
}

Int64 TDFClockGen::TicksUntilDue() const { return (FInterval - FAccumulator) / TicksPerMs + 1; }

void TDFClockGen::Execute() {
    NameThread();
    while (!Terminated()) {
        FSemaphore->Decrement(INFINITE);
        if (Terminated())
            break;
        if (FEvent)
            FEvent();
    }
}

TSMediaMasterClock::TSMediaMasterClock() {
    uTimerID = timeSetEvent(1, 0, &MasterClockCallback, reinterpret_cast<std::uintptr_t>(this), TIME_PERIODIC);
}

TSMediaMasterClock::~TSMediaMasterClock() {
    // Never waits for the timer thread, so it is safe under ClockSection.
    timeKillEvent(uTimerID);
}

void RegisterClockGen(TDFClockGen* AClockGen) {
    TPNCriticalSectionGuard Guard(&ClockSection);
    if (!MasterClock)
        MasterClock = Create<TSMediaMasterClock>();
    // The generators there are first take the ticks passed so far: the new
    // one counts from the next tick on.
    AdvanceMasterClock(MasterClock);
    MasterClock->FClockList.push_back(AClockGen);
    ScheduleMasterClock(MasterClock);
}

void UnregisterClockGen(TDFClockGen* AClockGen) {
    TPNCriticalSectionGuard Guard(&ClockSection);
    if (!MasterClock)
        return;
    auto& List = MasterClock->FClockList;
    auto It = std::find(List.begin(), List.end(), AClockGen);
    if (It != List.end())
        List.erase(It);
    if (List.empty()) {
        TSMediaMasterClock* Clock = MasterClock;
        MasterClock = nullptr;
        Clock->Free();
        return;
    }
    ScheduleMasterClock(MasterClock);
}

Cardinal MainThreadID() { return MainThreadIdentity; }

Integer LiveClockGens() {
    TLiveClockGens& Live = LiveClockGenList();
    std::lock_guard Guard(Live.Lock);
    return static_cast<Integer>(Live.List.size());
}

bool MasterClockExists() {
    TPNCriticalSectionGuard Guard(&ClockSection);
    return MasterClock != nullptr;
}

void WaitForClockGens(Cardinal ATimeoutMs) {
    TLiveClockGens& Live = LiveClockGenList();
    std::unique_lock Lock(Live.Lock);
    if (Live.Left.wait_for(Lock, std::chrono::milliseconds(ATimeoutMs), [&] { return Live.List.empty(); }))
        return;
    // A component was left running: its threads would go on using the pool
    // and the units that the rest of the shut-down frees. The names are read
    // under the lock, while their generators are still alive.
    std::string Message = "clock generators still run at shut-down: ";
    for (std::size_t I = 0; I < Live.List.size(); ++I)
        Message.append(I == 0 ? "" : ", ").append(Live.List[I]->Name());
    ProgramMistake(Message.append(".\nFree every component before ProgramShutdown() (app/ProgramStartup.h) and "
                                  "before the program ends.\n"));
}
