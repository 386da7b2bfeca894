// Threads with names. A TThread runs Execute() on a thread of its own; the
// thread starts in AfterConstruction, so the body never sees a half-built
// object. Every thread may carry a name: the full name is kept in memory
// (CurrentThreadName, TThread::Name); the operating system's copy, which
// debuggers and tools show, is cut to its first 15 bytes in SetCurrentThreadName
// and nowhere else.
//
// Ownership: whoever creates a TThread frees it, unless FreeOnTerminate is set,
// in which case the thread frees its object after Execute returns.
// Threads: Terminate, Terminated and WaitFor may be called from any thread;
// freeing a running thread from another thread terminates it and waits for it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/PlatformObjects.h"

// Names the calling thread: full name in memory, at most 15 bytes for the OS.
void SetCurrentThreadName(const std::string& AName);
// Full name of the calling thread; empty when it was never named.
std::string CurrentThreadName();
// The name the operating system holds for the calling thread.
std::string CurrentOSThreadName();

// Scheduling priority of a thread, mapped to nice values (idle 19 ... time
// critical -20). Raising a priority needs privileges; without them the
// thread keeps the priority it has.
enum TThreadPriority : Byte { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
PN_ENUM_NAMES(TThreadPriority, "tpIdle", "tpLowest", "tpLower", "tpNormal", "tpHigher", "tpHighest",
              "tpTimeCritical")
// The operating system's number of the calling thread (for SetThreadPriority).
int CurrentKernelThread();
// Best effort: false when the system refused the change.
bool SetThreadPriority(int AKernelThread, TThreadPriority APriority);

class TThread : public TObject {
    PN_CLASS(TThread, TObject)

    explicit TThread(bool ACreateSuspended = false) : FCreateSuspended(ACreateSuspended) {}
    ~TThread() override;

    void AfterConstruction() override;
    // Starts a thread created suspended.
    void Start();
    // Asks Execute to end; it looks at Terminated() and leaves.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    // Waits until Execute has returned (not from the thread itself).
    void WaitFor();
    bool Finished() const { return FFinished.load(std::memory_order_acquire); }
    Cardinal ThreadID() const { return FThreadID.load(std::memory_order_acquire); }

    // Full name given to the thread when it starts; set before Start.
    const std::string& Name() const { return FName; }
    void SetName(const std::string& AName) { FName = AName; }

    std::atomic<bool> FreeOnTerminate{false};

protected:
    virtual void Execute() = 0;
    // The exception that ended Execute, if any.
    std::exception_ptr FatalException() const { return FFatalException; }

private:
    void Run();

    std::mutex FStartLock; // guards FThread between Start and the thread's own detach
    std::thread FThread;   // guarded by FStartLock while starting
    std::string FName;
    bool FCreateSuspended;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<Cardinal> FThreadID{0};
    std::exception_ptr FFatalException; // written by the thread before FFinished
};
