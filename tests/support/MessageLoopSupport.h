// Test helpers for code that runs on the message loop: a manual loop clock
// that tests advance instead of sleeping, and pumps that process what is
// pending on the calling thread.
//
// Threads: the pumps process the calling thread's queue; the clock may be
// advanced from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PlatformClasses.h"
#include "platform/msgloop/PlatformMessageLoop.h"

// Installs itself as the loop clock for its lifetime; starts at 0 ms.
class TManualLoopClock : public TLoopClock {
public:
    TManualLoopClock();
    ~TManualLoopClock() override;
    std::uint64_t NowMs() override { return FNow.load(); }
    // Moves the clock on and wakes waiting loops.
    void Advance(std::uint64_t AMilliseconds);
    // Moves the clock on in steps of AStep ms, processing messages after each.
    void AdvanceAndProcess(std::uint64_t AMilliseconds, std::uint64_t AStep = 1);

private:
    std::atomic<std::uint64_t> FNow{0};
};

// Takes the application's OnException for its lifetime and records the
// message of every exception that reached the message loop; unsets the
// event when destroyed.
class TLoopExceptionRecorder {
public:
    TLoopExceptionRecorder();
    ~TLoopExceptionRecorder();
    TLoopExceptionRecorder(const TLoopExceptionRecorder&) = delete;
    TLoopExceptionRecorder& operator=(const TLoopExceptionRecorder&) = delete;
    // The messages, in the order they came.
    std::vector<std::string> Messages();

private:
    void Take(TObject* Sender, const std::exception& E);
    std::mutex FLock;
    std::vector<std::string> FMessages; // guarded by FLock
};

// Processes messages and due timers until nothing is pending (at most
// AMaxRounds rounds, for handlers that keep posting); returns the rounds that ran.
int ProcessPending(int AMaxRounds = 1000);

// Processes messages until APred holds or ATimeoutMs of real time pass;
// returns APred's last value.
bool PumpUntil(const std::function<bool()>& APred, std::uint64_t ATimeoutMs = 5000);
