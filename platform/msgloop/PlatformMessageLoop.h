// The message loop: hidden windows, posted messages and window timers,
// dispatched by the thread that created the window.
//
// A window is a handle with a window method (TWndMethod). PostMessage may be
// called from any thread; the message is queued on the window's thread and
// runs there when that thread processes its messages (ProcessMessages,
// HandleMessage or RunMessageLoop). A window timer sends WM_TIMER (WParam =
// the timer's identifier) to its window every interval; like the system's, a
// late timer is due once, not once per missed interval. An exception that a
// window method lets through goes to Application()->HandleException and the
// loop goes on.
//
// The core is independent of any GUI toolkit: a toolkit that owns the real
// event loop installs a wake handler (called from any thread whenever the
// queue of its thread gets work) and calls ProcessMessages when woken or when
// NextTimerDueMs has come. Without a toolkit, RunMessageLoop waits on the
// queue itself. Timers read the loop clock: the system's monotonic clock, or a
// clock installed with SetLoopClock (tests advance a manual clock instead of
// sleeping; advancing it wakes every waiting loop through WakeAllLoops).
//
// Ownership: a window lives from AllocateHWnd to DeallocateHWnd; messages and
// timers of a deallocated window are dropped.
// Threads: AllocateHWnd, DeallocateHWnd, SetTimer, KillTimer and the
// processing calls belong to the window's thread; PostMessage and
// PostThreadQuit to any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/core/PlatformMethods.h"
#include "platform/core/PlatformTypes.h"

struct HWND__;
using HWND = HWND__*; // opaque window handle; null is no window

struct TMessage {
    Cardinal Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

using TWndMethod = TMethod<void(TMessage& Message)>;

constexpr Cardinal WM_NULL = 0x0000;
constexpr Cardinal WM_QUIT = 0x0012;
constexpr Cardinal WM_TIMER = 0x0113;
constexpr Cardinal WM_USER = 0x0400;
constexpr Cardinal WM_APP = 0x8000;

// A hidden window of the calling thread whose messages go to AMethod.
HWND AllocateHWnd(TWndMethod AMethod);
void DeallocateHWnd(HWND AWnd);
bool IsWindow(HWND AWnd);

// Queues a message for the window's thread; false when the window does not exist.
bool PostMessage(HWND AWnd, Cardinal AMsg, std::uintptr_t AWParam, std::intptr_t ALParam);
// Runs the window method at once on the calling thread (the window's thread)
// and returns the message result; 0 when the window does not exist.
std::intptr_t SendMessage(HWND AWnd, Cardinal AMsg, std::uintptr_t AWParam, std::intptr_t ALParam);
// The default treatment of a message: nothing, result 0.
std::intptr_t DefWindowProc(HWND AWnd, TMessage& AMessage);

// Starts or restarts timer AIDEvent of the window (an existing timer of that
// identifier is replaced); an interval below 1 ms counts as 1 ms. False when
// the window does not exist or belongs to another thread.
bool SetTimer(HWND AWnd, std::uintptr_t AIDEvent, Cardinal AElapse);
// Stops the timer; false when there was none.
bool KillTimer(HWND AWnd, std::uintptr_t AIDEvent);

// Dispatches what is pending on the calling thread now: the messages queued
// before the call, then every due timer once. True when anything ran.
bool ProcessMessages();
// Waits until a message or a timer is due on the calling thread (at most
// AMilliseconds) and dispatches what is pending; true when anything ran.
bool HandleMessage(Cardinal AMilliseconds = INFINITE);
// Runs the calling thread's loop until PostQuitMessage on this thread or
// PostThreadQuit for it.
void RunMessageLoop();
void PostQuitMessage();
void PostThreadQuit(Cardinal AThreadId);
// Number of queued messages (timers not counted) of the calling thread.
int PendingMessageCount();
// When the calling thread's next timer is due, on the loop clock.
std::optional<std::uint64_t> NextTimerDueMs();

// Called from any thread whenever the calling thread's queue receives work.
void SetWakeHandler(std::function<void()> AHandler);

class TLoopClock {
public:
    virtual ~TLoopClock() = default;
    virtual std::uint64_t NowMs() = 0;
};
// Installs the clock of all window timers (null: the system's monotonic
// clock). Install it before starting timers.
void SetLoopClock(TLoopClock* AClock);
std::uint64_t LoopNowMs();
// Wakes every thread waiting in HandleMessage or RunMessageLoop (a manual
// clock calls it when it advances).
void WakeAllLoops();
