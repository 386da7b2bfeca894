/*
 * Drives TCBTimer through one window timer on a hidden window it allocates: each setter stores its
 * value and calls UpdateTimer, which kills and re-arms that timer, and WM_TIMER messages reaching
 * WndProc call Timer, which fires OnTimer.
 */
#include "framework/CBComponentTimer.h"

namespace {
constexpr std::uintptr_t TimerId = 1;
}

TCBTimer::TCBTimer(TComponent* AOwner) : TComponent(AOwner) {
    FWindowHandle = AllocateHWnd(MakeMethod<&TCBTimer::WndProc>(this));
}

TCBTimer::~TCBTimer() {
    // Clearing Enabled first makes UpdateTimer only kill the timer, so no tick can arrive for a
    // window about to be freed.
    FEnabled = false;
    UpdateTimer();
    DeallocateHWnd(FWindowHandle);
}

void TCBTimer::SetEnabled(Boolean AValue) {
    if (AValue == FEnabled)
        return;
    FEnabled = AValue;
    UpdateTimer();
}

void TCBTimer::SetInterval(Cardinal AValue) {
    if (AValue == FInterval)
        return;
    FInterval = AValue;
    UpdateTimer();
}

void TCBTimer::SetOnTimer(TNotifyEvent AValue) {
    FOnTimer = AValue;
    UpdateTimer();
}

void TCBTimer::UpdateTimer() {
    // Killing first restarts the count from zero on every change; the timer is re-armed only when
    // Interval is nonzero, Enabled is set and OnTimer is assigned.
    KillTimer(FWindowHandle, TimerId);
    if (FInterval != 0 && FEnabled && FOnTimer)
        if (!SetTimer(FWindowHandle, TimerId, FInterval))
            throw EOutOfResources("Not enough timers available");
}

void TCBTimer::WndProc(TMessage& Message) {
    if (Message.Msg == WM_TIMER) {
        try {
            Timer();
        } catch (...) {
            Application()->HandleException(this);
        }
    } else {
        Message.Result = DefWindowProc(FWindowHandle, Message);
    }
}

void TCBTimer::Timer() {
    if (FOnTimer)
        FOnTimer(this);
}
