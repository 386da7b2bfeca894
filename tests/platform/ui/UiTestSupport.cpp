/*
 * Option sets for headless and display starts, a window that logs each message and counts timer
 * ticks before the test's handler runs, and a deadline thread that quits the run loop unless its
 * destructor cancels it first.
 */
#include "tests/platform/ui/UiTestSupport.h"

#include <chrono>

TUiOptions HeadlessOptions() {
    TUiOptions O;
    O.AllowDisplay = false;
    return O;
}

TUiOptions DisplayOptions(const std::string& AName) {
    TUiOptions O;
    O.DisplayName = AName;
    return O;
}

TRecordingWindow::TRecordingWindow() : FWnd(AllocateHWnd(MakeMethod<&TRecordingWindow::WndProc>(this))) {}

TRecordingWindow::~TRecordingWindow() { DeallocateHWnd(FWnd); }

void TRecordingWindow::WndProc(TMessage& AMessage) {
    Messages.push_back(AMessage.Msg);
    if (AMessage.Msg == WM_TIMER)
        ++Ticks;
    if (OnMessage)
        OnMessage(AMessage);
}

TLoopDeadline::TLoopDeadline(std::uint64_t ADeadlineMs)
    : FThread([this, ADeadlineMs] {
          std::unique_lock<std::mutex> Guard(FLock);
          // wait_for with a predicate returns false only when the time runs out with FCancelled
          // still false, so a destructor that cancels before the deadline never quits the loop.
          if (!FCond.wait_for(Guard, std::chrono::milliseconds(ADeadlineMs), [this] { return FCancelled; })) {
              FFired = true;
              QuitApplicationLoop();
          }
      }) {}

TLoopDeadline::~TLoopDeadline() {
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FCancelled = true;
    }
    FCond.notify_all();
    FThread.join();
}

bool TLoopDeadline::Fired() const {
    std::lock_guard<std::mutex> Guard(FLock);
    return FFired;
}
