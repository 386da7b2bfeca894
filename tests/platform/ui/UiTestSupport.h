// Helpers of the GUI layer tests: a hidden window that records what it gets
// and runs a handler, and a deadline that ends a run loop that would
// otherwise never end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/ui/PlatformUi.h"

TUiOptions HeadlessOptions();
TUiOptions DisplayOptions(const std::string& AName);

class TRecordingWindow {
public:
    TRecordingWindow();
    ~TRecordingWindow();
    HWND Handle() const { return FWnd; }
    std::vector<Cardinal> Messages;             // UI thread only
    int Ticks = 0;                              // WM_TIMER count
    std::function<void(TMessage&)> OnMessage;   // runs after recording

private:
    void WndProc(TMessage& AMessage);
    HWND FWnd;
};

// Calls QuitApplicationLoop after ADeadlineMs of real time unless destroyed
// before; Fired() tells whether it had to.
class TLoopDeadline {
public:
    explicit TLoopDeadline(std::uint64_t ADeadlineMs = 10000);
    ~TLoopDeadline();
    bool Fired() const;

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    bool FCancelled = false; // guarded by FLock
    bool FFired = false;     // guarded by FLock
    std::thread FThread;
};
