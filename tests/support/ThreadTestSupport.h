// Test helpers for threaded tests: waiting on a condition with a deadline
// (never a fixed sleep), a count-down latch and logged random seeds.
//
// Threads: everything here may be used from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Polls APred (yielding between polls) until it holds or ATimeoutMs pass;
// returns its last value.
bool WaitUntil(const std::function<bool()>& APred, std::uint64_t ATimeoutMs = 10000);

// A latch that threads count down and others wait on with a deadline.
class TTestLatch {
public:
    explicit TTestLatch(int ACount) : FCount(ACount) {}
    void CountDown();
    // True when the count reached 0 within ATimeoutMs.
    bool Wait(std::uint64_t ATimeoutMs = 10000);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    int FCount; // guarded by FLock
};

// Ends the test program with a message when it is still alive ATimeoutMs
// after construction: a deadlocked scenario fails instead of hanging the run.
// Destruction disarms it.
class TTestWatchdog {
public:
    TTestWatchdog(std::string AWhat, std::uint64_t ATimeoutMs);
    ~TTestWatchdog();
    TTestWatchdog(const TTestWatchdog&) = delete;
    TTestWatchdog& operator=(const TTestWatchdog&) = delete;

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FDone = false; // guarded by FLock
    std::thread FThread;
};

// The kernel's number of the calling thread (its TID under /proc/self/task).
int KernelThreadId();
// True while the thread ATid of this process is blocked in the system call
// ACall (SYS_futex: a condition variable or a contended mutex; SYS_openat),
// read from /proc/self/task/ATid/syscall. A thread that polls or yields is
// seen running instead.
bool BlockedInSystemCall(int ATid, long ACall);
// True while the thread ATid sleeps in a futex wait.
bool SleepsInFutexWait(int ATid);

// The random seed of a test: PN_TEST_SEED when set, else a fresh one. The seed
// is printed and recorded with the test result so that a failure can be rerun.
std::uint32_t TestSeed();
