// The timer's tick count follows the elapsed milliseconds. Tolerant, and
// labelled slow: it takes about a second and a busy machine can stretch it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/mmtimer/PlatformMMTimer.h"
#include "tests/support/ThreadTestSupport.h"

namespace {
std::atomic<int> Count{0};
void Tick(Cardinal, Cardinal, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
    Count.fetch_add(1);
}
} // namespace

TEST(MMTimerPacing, TickCountMatchesElapsedMilliseconds) {
    const auto Start = std::chrono::steady_clock::now();
    const Cardinal Id = timeSetEvent(1, 0, &Tick, 0, TIME_PERIODIC);
    ASSERT_TRUE(WaitUntil([] { return Count.load() >= 1000; }, 20000));
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - Start)
                        .count();
    EXPECT_EQ(timeKillEvent(Id), TIMERR_NOERROR);
    MMTimerShutdown();
    EXPECT_GE(Ms, 1000); // never ahead of the clock
    EXPECT_LE(Ms, 1500); // generous: a loaded machine starves the thread
}
