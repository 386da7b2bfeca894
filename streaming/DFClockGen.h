// Unit DFClockGen: the named-thread base of the streaming workers, the
// process-wide master clock (a 1 ms periodic multimedia timer) and the clock
// generators it releases, and the identity of the main thread.
//
// A clock generator is a thread waiting on a semaphore; the master clock adds
// 1 ms to each generator's accumulator per tick and releases the semaphore
// once for every whole interval the accumulator holds (strictly more than one
// interval must be present, so an N ms generator first runs on tick N + 1).
// The timer's thread is not woken for ticks at which no generator is due:
// it sleeps until the next due tick and then adds the ticks it slept over,
// so the releases fall on the same ticks as with a callback every tick. A
// generator registered meanwhile reschedules it.
//
// Ownership: the creator frees a generator, from a thread other than its own;
// from inside its own event a generator is ended with Terminate and then
// frees itself once the event has returned.
// Threads: ClockSection serialises the timer callback with registration, so
// no generator is ticked after it unregistered. The timer thread only adds and
// releases semaphores; component code runs on the generator's own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/PNPinsLocks.h"
#include "platform/core/PlatformClasses.h"
#include "platform/core/PlatformMethods.h"
#include "platform/core/PlatformThreads.h"

// The owner part of a worker thread's name: Name, or the class name when empty.
std::string OwnerThreadName(TComponent* AOwner);

// Base of every worker thread; the name is fixed at construction and the body
// starts only once the whole object is built.
class TCBThread : public TThread {
    PN_CLASS(TCBThread, TThread)
    explicit TCBThread(const std::string& AName);

protected:
    // First step of every Execute: announces the name to tools and debuggers.
    void NameThread();
};

using TDFClockGenEvent = TMethod<void()>;

class TDFClockGen : public TCBThread {
    PN_CLASS(TDFClockGen, TCBThread)
    // AInterval in units of 100 ns (10000 = 1 ms); intervals below 1 ms are
    // taken as 1 ms (a zero interval would release without end).
    TDFClockGen(TComponent* AOwner, Int64 AInterval, TDFClockGenEvent AEvent);
    ~TDFClockGen() override;

    // On the generator's own thread: asks the loop to end after the event and
    // lets the thread free the object. Elsewhere: ends the thread and waits.
    void Terminate();
    // From another thread: asks the thread to end after its running event
    // without waiting for it (Finished tells when it has; Free then waits
    // no more), for a thread that must go on with other work meanwhile.
    void RequestTerminate();

    Int64 Interval() const { return FInterval; }
    // Releases pending on the semaphore (tests).
    Integer PendingReleases() { return FSemaphore->GetHandle()->Count(); }

    // The master clock's work for ATicks 1 ms ticks (under ClockSection).
    void TickClockGen(Int64 ATicks = 1);
    // Ticks from the last one counted until the next release (under ClockSection).
    Int64 TicksUntilDue() const;

protected:
    void Execute() override;

private:
    TDFClockGenEvent FEvent;
    TPNSemaphore* FSemaphore;
    Int64 FInterval;
    Int64 FAccumulator = 0; // guarded by ClockSection
    bool FRegistered = false;
};

class TSMediaMasterClock : public TObject {
    PN_CLASS(TSMediaMasterClock, TObject)
    TSMediaMasterClock();
    ~TSMediaMasterClock() override;

    std::vector<TDFClockGen*> FClockList; // guarded by ClockSection
    Cardinal uTimerID = 0;
    std::uint64_t FTick = 0; // guarded by ClockSection; the timer tick the generators have counted up to
};

void RegisterClockGen(TDFClockGen* AClockGen);
void UnregisterClockGen(TDFClockGen* AClockGen);

// The thread that ran the unit's initialization (the main thread).
Cardinal MainThreadID();
// Clock generators between construction and destruction.
Integer LiveClockGens();
// Whether the master clock (and with it the periodic timer) exists.
bool MasterClockExists();

// How long the shut-down waits for the last clock generators: time enough
// for one that another thread is freeing at that moment.
constexpr Cardinal ClockGenShutdownWaitMs = 5000;
// Blocks (no busy wait) until no clock generator is alive and returns. When
// some are still alive after ATimeoutMs, a component was left running: the
// program ends by abort() (SIGABRT) with a message on standard error naming
// the generators' threads ("SNWavePlayer1.TDFClockGen") and asking to free
// every component before the shut-down. It does not return then, because
// the rest of the shut-down frees the pool and the units that such a thread
// still uses. ProgramShutdown() and the unit's finalization at process exit
// run it with the default bound. Not from a generator's own thread.
void WaitForClockGens(Cardinal ATimeoutMs = ClockGenShutdownWaitMs);
