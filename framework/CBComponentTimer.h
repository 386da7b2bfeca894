// Unit CBComponent, timer: TCBTimer calls OnTimer every Interval milliseconds
// on the thread that created it, through window timer 1 of a hidden window of
// its own. The timer runs exactly while Interval is not 0, Enabled is true and
// OnTimer is assigned; every change of one of the three restarts it from zero
// (writing Enabled or Interval with its current value changes nothing;
// writing OnTimer always restarts). An exception raised by OnTimer goes to
// Application()->HandleException and later ticks still come.
//
// Ownership: the timer owns its hidden window.
// Threads: create, change and free it on one thread, whose message loop must
// run for ticks to come; OnTimer runs on that thread.
#pragma once

#include "platform/core/PlatformClasses.h"
#include "platform/msgloop/PlatformMessageLoop.h"

class TCBTimer : public TComponent {
    PN_CLASS(TCBTimer, TComponent)
    explicit TCBTimer(TComponent* AOwner);
    ~TCBTimer() override;

    Boolean Enabled() const { return FEnabled; }
    void SetEnabled(Boolean AValue);
    Cardinal Interval() const { return FInterval; }
    void SetInterval(Cardinal AValue);
    TNotifyEvent OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent AValue);

    static void DeclareProperties(TPropertyDeclarer<TCBTimer>& P) {
        P.Property("Enabled", &TCBTimer::Enabled, &TCBTimer::SetEnabled).Default(true);
        P.Property("Interval", &TCBTimer::Interval, &TCBTimer::SetInterval).Default(1000);
        P.Property("OnTimer", &TCBTimer::OnTimer, &TCBTimer::SetOnTimer);
    }

protected:
    // Fires OnTimer.
    virtual void Timer();

private:
    void UpdateTimer();
    void WndProc(TMessage& Message);

    Cardinal FInterval = 1000;
    HWND FWindowHandle = nullptr;
    TNotifyEvent FOnTimer;
    Boolean FEnabled = true;
};
