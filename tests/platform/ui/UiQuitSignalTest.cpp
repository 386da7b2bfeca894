// SIGINT and SIGTERM as quit requests: the first one ends the run loop that
// runs or the next one; a further one 500 ms or more after the first while
// no loop runs ends the process by the signal (a start-up or a shut-down
// that blocks still ends on a second Ctrl-C), while one sooner (the same
// signal delivered twice) is one more quit request; a signal ignored at the
// start stays ignored. Each case runs in a child process of its own (a
// death test), since the handlers of CatchQuitSignals stay for the process
// and some cases end it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/ui/PlatformUi.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

constexpr Cardinal WM_PROBE = WM_APP + 1;

// Runs one loop until a quit request; exits with 3 when nothing ended it
// within the deadline.
void RunLoopOrExit(const std::function<void()>& AInLoop = {}) {
    TRecordingWindow W;
    W.OnMessage = [&](TMessage&) {
        if (AInLoop)
            AInLoop();
    };
    PostMessage(W.Handle(), WM_PROBE, 0, 0);
    TLoopDeadline Deadline(5000);
    RunApplicationLoop();
    if (Deadline.Fired())
        std::_Exit(3);
}

// The program's start: the signals caught for the process, then the UI.
void CatchSignalsAndStartUi() {
    CatchQuitSignals();
    InitializeUi(HeadlessOptions());
}

bool Ignored(int ASignal) {
    struct sigaction Current {};
    sigaction(ASignal, nullptr, &Current);
    return Current.sa_handler == SIG_IGN;
}

bool HasDefaultAction(int ASignal) {
    struct sigaction Current {};
    sigaction(ASignal, nullptr, &Current);
    return Current.sa_handler == SIG_DFL;
}

// With SIGINT ignored and SIGTERM caught: SIGINT stays ignored, whatever
// comes, and SIGTERM still ends the loop (exits with 4 or 5 otherwise).
void IgnoredSignalStaysIgnored() {
    if (!Ignored(SIGINT))
        std::_Exit(4);
    InitializeUi(HeadlessOptions());
    std::raise(SIGINT);
    std::raise(SIGINT);
    std::raise(SIGTERM); // caught: the loop returns at once
    RunLoopOrExit();
    FinalizeUi();
    if (!Ignored(SIGINT))
        std::_Exit(5);
    std::raise(SIGINT);
}

// How long the cases wait for a further signal to count as a second
// Ctrl-C: past the 500 ms the rule is about, so a sleep is right here.
constexpr int PastTheIntervalMs = 600;

// Raises ASignal after ADelayMs. Exits with 7 when ASignal has its default
// action: the death expected of a case must come from the handler, not
// from a signal that was never caught.
void RaiseCaughtAfter(int ADelayMs, int ASignal) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ADelayMs));
    if (HasDefaultAction(ASignal))
        std::_Exit(7);
    std::raise(ASignal);
}

// Two threads raise ASignal, each on itself, at the same moment, so that
// the two handlers may run at once, before any loop runs; repeated with the
// handlers installed afresh by InitializeUi each time. Each pair must be one
// quit request: the loop after it returns at once (exits with 3 otherwise).
void SignalOnTwoThreadsAtOnce(int ASignal) {
    for (int Round = 0; Round < 50; ++Round) {
        InitializeUi(HeadlessOptions());
        std::atomic<int> Ready{0};
        auto Raise = [&] {
            ++Ready;
            while (Ready.load() < 2) {
            }
            pthread_kill(pthread_self(), ASignal);
        };
        std::thread A(Raise), B(Raise);
        A.join();
        B.join();
        RunLoopOrExit();
        FinalizeUi();
    }
}

struct TCase {
    const char* What;
    void (*Run)();
    int KilledBy; // 0: the process exits with 0
};

// Every case starts with both signals at their default action. A case that
// expects death by a signal raises another signal before it and checks that
// the last one is caught, so that no default action can pass for the
// behaviour the case names.
const TCase Cases[] = {
    {"a second signal in the start-up, past the interval, ends the process",
     [] {
         CatchQuitSignals();
         std::raise(SIGINT);
         RaiseCaughtAfter(PastTheIntervalMs, SIGTERM);
     },
     SIGTERM},
    {"the same signal twice back to back in the start-up is one quit request",
     [] {
         CatchQuitSignals();
         std::raise(SIGTERM);
         std::raise(SIGTERM);
         InitializeUi(HeadlessOptions());
         RunLoopOrExit();
         FinalizeUi();
     },
     0},
    {"the interval counts from the first signal, not from the last one kept",
     [] {
         CatchQuitSignals();
         std::raise(SIGINT);
         std::this_thread::sleep_for(std::chrono::milliseconds(300));
         std::raise(SIGINT); // within the interval: kept
         RaiseCaughtAfter(PastTheIntervalMs - 300, SIGTERM); // 300 ms after the last
     },
     SIGTERM},
    {"a signal in the start-up ends the first loop at once, and the process lives on",
     [] {
         CatchQuitSignals();
         std::raise(SIGINT);
         InitializeUi(HeadlessOptions());
         RunLoopOrExit();
         FinalizeUi();
     },
     0},
    {"signals while the loop runs only end it",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] {
             std::raise(SIGINT);
             std::raise(SIGINT);
             std::raise(SIGTERM);
         });
         FinalizeUi();
     },
     0},
    {"a signal in the shut-down, past the interval after the one that ended the loop, ends the process",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { std::raise(SIGTERM); });
         RaiseCaughtAfter(PastTheIntervalMs, SIGINT);
     },
     SIGINT},
    {"the same signal twice back to back, the loop ended by the first, is one quit request",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { std::raise(SIGTERM); });
         std::raise(SIGTERM); // delivered again once the loop has returned
         FinalizeUi();
     },
     0},
    {"the same signal twice back to back in the shut-down is one quit request",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { QuitApplicationLoop(); });
         FinalizeUi();
         std::raise(SIGINT);
         std::raise(SIGINT);
     },
     0},
    {"after a loop that ended otherwise, the first signal in the shut-down is kept, a second past the interval ends",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { QuitApplicationLoop(); });
         FinalizeUi();
         std::raise(SIGINT);
         RaiseCaughtAfter(PastTheIntervalMs, SIGTERM);
     },
     SIGTERM},
    {"the same signal on two threads at once is one quit request",
     [] { SignalOnTwoThreadsAtOnce(SIGTERM); },
     0},
    {"a signal after FinalizeUi is kept for the next loop, which it ends at once",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { QuitApplicationLoop(); });
         FinalizeUi();
         std::raise(SIGINT);
         InitializeUi(HeadlessOptions());
         RunLoopOrExit();
         FinalizeUi();
     },
     0},
    {"a signal ignored before CatchQuitSignals stays ignored",
     [] {
         std::signal(SIGINT, SIG_IGN);
         CatchQuitSignals();
         IgnoredSignalStaysIgnored();
     },
     0},
    {"a signal ignored before InitializeUi stays ignored, the other is put back by FinalizeUi",
     [] {
         std::signal(SIGINT, SIG_IGN);
         InitializeUi(HeadlessOptions());
         IgnoredSignalStaysIgnored();
         if (!HasDefaultAction(SIGTERM))
             std::_Exit(6);
     },
     0},
};

TEST(UiQuitSignals, FirstSignalQuitsTheLoopALaterOneOutsideItEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        auto Scenario = [&] {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            C.Run();
            std::_Exit(0);
        };
        if (C.KilledBy != 0)
            EXPECT_EXIT(Scenario(), testing::KilledBySignal(C.KilledBy), "");
        else
            EXPECT_EXIT(Scenario(), testing::ExitedWithCode(0), "");
    }
}

} // namespace
