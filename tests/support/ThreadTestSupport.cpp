/*
 * Implements the deadline waits, the latch, the watchdog and the thread probes. WaitUntil polls
 * with yields. The latch and the watchdog each pair a mutex with a condition variable and wait
 * with a predicate, so a spurious wake-up is absorbed and a notify that comes before the wait is
 * not lost. The watchdog thread waits for FDone, which the destructor sets, and aborts the process
 * if the deadline passes first.
 */
#include "tests/support/ThreadTestSupport.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

bool WaitUntil(const std::function<bool()>& APred, std::uint64_t ATimeoutMs) {
    auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!APred()) {
        if (std::chrono::steady_clock::now() >= End)
            return APred();
        std::this_thread::yield();
    }
    return true;
}

void TTestLatch::CountDown() {
    std::lock_guard<std::mutex> Guard(FLock);
    // Calls after the count reaches 0 are ignored, so the count never goes below 0.
    if (FCount > 0 && --FCount == 0)
        FCond.notify_all();
}

bool TTestLatch::Wait(std::uint64_t ATimeoutMs) {
    std::unique_lock<std::mutex> Guard(FLock);
    return FCond.wait_for(Guard, std::chrono::milliseconds(ATimeoutMs), [this] { return FCount == 0; });
}

TTestWatchdog::TTestWatchdog(std::string AWhat, std::uint64_t ATimeoutMs)
    : FThread([this, What = std::move(AWhat), ATimeoutMs] {
          std::unique_lock<std::mutex> Guard(FLock);
          if (!FCond.wait_for(Guard, std::chrono::milliseconds(ATimeoutMs), [this] { return FDone; })) {
              std::fprintf(stderr, "watchdog: %s did not finish within %llu ms\n", What.c_str(),
                           static_cast<unsigned long long>(ATimeoutMs));
              std::fflush(stderr);
              // abort ends the whole program, because a stuck test thread cannot report a failure
              // itself.
              std::abort();
          }
      }) {}

TTestWatchdog::~TTestWatchdog() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FDone = true;
    }
    FCond.notify_all();
    // Joined before the members are destroyed, since the thread uses FLock, FCond and FDone.
    FThread.join();
}

int KernelThreadId() { return static_cast<int>(gettid()); }

bool BlockedInSystemCall(int ATid, long ACall) {
    // The first field: the number of the system call the thread is blocked
    // in, "running" while it runs.
    std::ifstream In("/proc/self/task/" + std::to_string(ATid) + "/syscall");
    long Call = -1;
    return (In >> Call) && Call == ACall;
}

bool SleepsInFutexWait(int ATid) { return BlockedInSystemCall(ATid, SYS_futex); }

std::uint32_t TestSeed() {
    std::uint32_t Seed;
    if (const char* Env = std::getenv("PN_TEST_SEED"))
        Seed = static_cast<std::uint32_t>(std::strtoul(Env, nullptr, 10));
    else
        Seed = std::random_device{}();
    std::printf("random seed: %u (rerun with PN_TEST_SEED=%u)\n", Seed, Seed);
    ::testing::Test::RecordProperty("seed", std::to_string(Seed));
    return Seed;
}
