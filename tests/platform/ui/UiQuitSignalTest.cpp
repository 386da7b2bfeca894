// SIGINT and SIGTERM as quit requests: the first one ends the run loop that
// runs or the next one; a further one while no loop runs ends the process
// by the signal (a start-up or a shut-down that blocks still ends on a
// second Ctrl-C); a signal ignored at the start stays ignored. Each case
// runs in a child process of its own (a death test), since the handlers of
// CatchQuitSignals stay for the process and some cases end it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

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

struct TCase {
    const char* What;
    void (*Run)();
    int KilledBy; // 0: the process exits with 0
};

// Every case starts with both signals at their default action.
const TCase Cases[] = {
    {"a second signal in the start-up ends the process",
     [] {
         CatchQuitSignals();
         std::raise(SIGINT);
         std::raise(SIGTERM);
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
    {"a signal in the shut-down after a loop a signal ended ends the process",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { std::raise(SIGTERM); });
         std::raise(SIGINT);
     },
     SIGINT},
    {"after a loop that ended otherwise, the first signal in the shut-down is kept, the second ends",
     [] {
         CatchSignalsAndStartUi();
         RunLoopOrExit([] { QuitApplicationLoop(); });
         FinalizeUi();
         std::raise(SIGTERM);
         std::raise(SIGTERM);
     },
     SIGTERM},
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

TEST(UiQuitSignals, FirstSignalQuitsTheLoopASecondOutsideItEndsTheProcess) {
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
