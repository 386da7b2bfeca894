/*
 * Replaces the loop clock with a counter that moves only when a test advances it, and pumps the
 * calling thread's queue until it is idle or a condition holds.
 */
#include "tests/support/MessageLoopSupport.h"

#include <algorithm>

#include "platform/core/PlatformSync.h"

TManualLoopClock::TManualLoopClock() { SetLoopClock(this); }

TManualLoopClock::~TManualLoopClock() { SetLoopClock(nullptr); }

void TManualLoopClock::Advance(std::uint64_t AMilliseconds) {
    FNow.fetch_add(AMilliseconds);
    WakeAllLoops();
}

void TManualLoopClock::AdvanceAndProcess(std::uint64_t AMilliseconds, std::uint64_t AStep) {
    // Steps so that processing runs at each intermediate time: 25 ms with step 10 advances by 10,
    // 10 and 5, processing after each.
    for (std::uint64_t Done = 0; Done < AMilliseconds;) {
        std::uint64_t Step = std::min(AStep, AMilliseconds - Done);
        FNow.fetch_add(Step);
        Done += Step;
        ProcessPending();
    }
}

TLoopExceptionRecorder::TLoopExceptionRecorder() {
    Application()->OnException = MakeMethod<&TLoopExceptionRecorder::Take>(this);
}

// Clears the event rather than restoring any earlier handler.
TLoopExceptionRecorder::~TLoopExceptionRecorder() { Application()->OnException = {}; }

std::vector<std::string> TLoopExceptionRecorder::Messages() {
    std::lock_guard<std::mutex> G(FLock);
    return FMessages;
}

void TLoopExceptionRecorder::Take(TObject*, const std::exception& E) {
    std::lock_guard<std::mutex> G(FLock);
    FMessages.push_back(E.what());
}

int ProcessPending(int AMaxRounds) {
    int Rounds = 0;
    // Stops when ProcessMessages returns false or after AMaxRounds rounds.
    while (Rounds < AMaxRounds && ProcessMessages())
        ++Rounds;
    return Rounds;
}

bool PumpUntil(const std::function<bool()>& APred, std::uint64_t ATimeoutMs) {
    const std::uint64_t End = MonotonicMs() + ATimeoutMs;
    while (!APred()) {
        std::uint64_t Now = MonotonicMs();
        // At the deadline APred is asked once more, so a condition that became true during the
        // last wait still counts.
        if (Now >= End)
            return APred();
        // The argument is the time left, capped at 10: with 3 ms left it is 3.
        HandleMessage(static_cast<Cardinal>(std::min<std::uint64_t>(End - Now, 10)));
    }
    return true;
}
