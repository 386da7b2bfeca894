// Message loop: posted messages from other threads, window timers on a manual
// clock, exceptions from window methods and deallocated windows.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/PlatformClasses.h"
#include "platform/core/PlatformSync.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "tests/support/MessageLoopSupport.h"

namespace {

// Records each message and the thread that ran it, then either raises after recording (when Throw
// is set) or answers 5, the value the send check expects.
struct TRecorder {
    std::vector<TMessage> Seen;
    std::vector<Cardinal> Threads;
    bool Throw = false;
    void WndProc(TMessage& M) {
        Seen.push_back(M);
        Threads.push_back(CurrentThreadId());
        if (Throw)
            throw Exception("handler failed");
        M.Result = 5;
    }
};

TEST(MessageLoop, PostFromAnotherThreadRunsOnWindowThread) {
    TRecorder R;
    // The window belongs to this thread, so messages posted to it from elsewhere wait in the queue
    // until this thread processes them.
    HWND W = AllocateHWnd(MakeMethod<&TRecorder::WndProc>(&R));
    std::thread T([&] {
        EXPECT_TRUE(PostMessage(W, WM_APP + 1, 11, 22));
        EXPECT_TRUE(PostMessage(W, WM_APP + 2, 33, 44));
    });
    T.join();
    // After the join both posts are surely queued, so an empty Seen shows that nothing was
    // dispatched on the posting thread.
    EXPECT_TRUE(R.Seen.empty()); // nothing runs until this thread processes
    EXPECT_EQ(PendingMessageCount(), 2);
    ProcessPending();
    ASSERT_EQ(R.Seen.size(), 2u);
    EXPECT_EQ(R.Seen[0].Msg, WM_APP + 1);
    EXPECT_EQ(R.Seen[1].WParam, 33u);
    EXPECT_EQ(R.Threads[0], CurrentThreadId());
    // SendMessage runs the handler at once and returns the Result it set, which is 5.
    EXPECT_EQ(SendMessage(W, WM_USER, 0, 0), 5);
    DeallocateHWnd(W);
    // Once deallocated, the handle is dead: posting to it fails and IsWindow reports false.
    EXPECT_FALSE(PostMessage(W, WM_APP, 0, 0));
    EXPECT_FALSE(IsWindow(W));
}

TEST(MessageLoop, TimersFireOnTheLoopClock) {
    TManualLoopClock Clock;
    TRecorder R;
    HWND W = AllocateHWnd(MakeMethod<&TRecorder::WndProc>(&R));
    ASSERT_TRUE(SetTimer(W, 1, 100));
    ASSERT_TRUE(SetTimer(W, 2, 250));
    // 99 ms is one short of timer 1's 100 ms period, so nothing fires; the next 1 ms reaches it
    // exactly.
    Clock.AdvanceAndProcess(99);
    EXPECT_TRUE(R.Seen.empty());
    Clock.AdvanceAndProcess(1);
    ASSERT_EQ(R.Seen.size(), 1u);
    EXPECT_EQ(R.Seen[0].Msg, WM_TIMER);
    EXPECT_EQ(R.Seen[0].WParam, 1u);
    // The clock moves from 100 to 500: timer 1 adds ticks at 200, 300, 400 and 500 to its first
    // one, 5 in all, and timer 2 fires at 250 and 500, 2 in all.
    Clock.AdvanceAndProcess(400); // ticks at 200, 300, 400, 500 and 250, 500
    int Timer1 = 0, Timer2 = 0;
    for (const TMessage& M : R.Seen)
        (M.WParam == 1 ? Timer1 : Timer2)++;
    EXPECT_EQ(Timer1, 5);
    EXPECT_EQ(Timer2, 2);

    // A late timer is due once, not once per missed interval.
    R.Seen.clear();
    // Advance moves time without processing, so both timers are overdue by several periods; one
    // ProcessPending still yields one message per timer, 2 in total.
    Clock.Advance(1000);
    ProcessPending();
    EXPECT_EQ(R.Seen.size(), 2u);

    // Setting the timer again restarts it; killing it stops it.
    R.Seen.clear();
    Clock.AdvanceAndProcess(50);
    // Setting timer 1 again restarts its period from now, so 99 ms later it must not have fired,
    // though timer 2 may have.
    ASSERT_TRUE(SetTimer(W, 1, 100));
    Clock.AdvanceAndProcess(99);
    EXPECT_TRUE(std::none_of(R.Seen.begin(), R.Seen.end(), [](auto& M) { return M.WParam == 1; }));
    EXPECT_TRUE(KillTimer(W, 1));
    // A second kill of the same id finds no timer and reports false.
    EXPECT_FALSE(KillTimer(W, 1));
    DeallocateHWnd(W);
    R.Seen.clear();
    Clock.AdvanceAndProcess(1000, 100);
    EXPECT_TRUE(R.Seen.empty()); // timers of a deallocated window are gone
}

TEST(MessageLoop, HandlerExceptionGoesToApplicationAndLoopGoesOn) {
    struct TSink {
        int Count = 0;
        void OnException(TObject*, const std::exception&) { ++Count; }
    } Sink;
    // Exceptions from window procedures go to this handler; it is reset to nullptr before Sink
    // leaves scope.
    Application()->OnException = MakeMethod<&TSink::OnException>(&Sink);
    TRecorder R;
    R.Throw = true;
    HWND W = AllocateHWnd(MakeMethod<&TRecorder::WndProc>(&R));
    PostMessage(W, WM_APP, 0, 0);
    PostMessage(W, WM_APP, 1, 0);
    ProcessPending();
    Application()->OnException = nullptr;
    // Both messages reach the handler even though the first one throws, so dispatching continues
    // after a failure.
    EXPECT_EQ(R.Seen.size(), 2u);
    EXPECT_EQ(Sink.Count, 2);
    DeallocateHWnd(W);
}

TEST(MessageLoop, RunUntilQuitPostedFromAnotherThread) {
    TRecorder R;
    HWND W = AllocateHWnd(MakeMethod<&TRecorder::WndProc>(&R));
    Cardinal Me = CurrentThreadId();
    std::thread T([&] {
        PostMessage(W, WM_APP, 1, 0);
        // The quit is posted after the message, so RunMessageLoop dispatches the message before it
        // returns.
        PostThreadQuit(Me);
    });
    RunMessageLoop();
    T.join();
    EXPECT_EQ(R.Seen.size(), 1u);
    DeallocateHWnd(W);
}

TEST(MessageLoop, WakeHandlerHearsOfWork) {
    int Wakes = 0;
    // The wake handler is called as soon as work is posted; the queue is drained afterwards so it
    // is empty for later tests.
    SetWakeHandler([&] { ++Wakes; });
    TRecorder R;
    HWND W = AllocateHWnd(MakeMethod<&TRecorder::WndProc>(&R));
    PostMessage(W, WM_APP, 0, 0);
    EXPECT_GE(Wakes, 1);
    SetWakeHandler(nullptr);
    ProcessPending();
    DeallocateHWnd(W);
}

} // namespace
