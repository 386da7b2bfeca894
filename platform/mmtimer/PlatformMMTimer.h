// The periodic multimedia timer: a callback every AInterval milliseconds on a
// thread of its own.
//
// Each timer has its own thread, which runs the callback once per tick of a
// fixed grid (start + k * interval on the monotonic clock), never twice at
// once. A thread that falls behind runs the missed ticks back to back, up to
// MMTimerMaxCatchUp of them; older ones are dropped. So the long-run tick
// count matches the elapsed time unless the thread is starved for longer.
//
// A callback with nothing to do for a while need not be woken on every
// tick: MMTimerSetNextTick names the next tick it wants, and the thread
// sleeps until then. The grid's ticks go on counting meanwhile
// (MMTimerTicks), so such a callback accounts for the ticks it slept over.
// Without that call during a run, the next run comes on the next tick.
//
// timeKillEvent never waits for the timer's thread: it sets the timer's
// cancel flag, wakes the thread and returns, so it may be called from inside
// the callback and while holding a lock that the callback takes. A callback
// that had already started (or was just being started) when the flag was set
// may still run after timeKillEvent returns; callers guard what their
// callback reaches (the clock's own section does). Killed threads end on
// their own; they are joined by MMTimerShutdown, by a later timeSetEvent, or
// at process exit.
//
// Manual mode (tests): timers made while MMTimerSetManual(true) is in force
// have no thread; MMTimerFire runs their callbacks on the calling thread.
//
// Threads: every function may be called from any thread, the callback
// included (except MMTimerShutdown).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/PlatformTypes.h"

using MMRESULT = Cardinal;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97; // no timer of that identifier

constexpr Cardinal TIME_ONESHOT = 0x0000; // not supported: refused
constexpr Cardinal TIME_PERIODIC = 0x0001;

constexpr Cardinal MMTimerMaxCatchUp = 50;

// (timer id, message 0, user value, 0, 0)
using LPTIMECALLBACK = void (*)(Cardinal uTimerID, Cardinal uMsg, std::uintptr_t dwUser,
                                std::uintptr_t dw1, std::uintptr_t dw2);

// Starts a periodic timer; the first tick comes uDelay ms after the call.
// uResolution is accepted and ignored. Returns the timer's identifier
// (never 0), or 0 when uDelay is 0, lpTimeProc is null or fuEvent is not
// TIME_PERIODIC.
Cardinal timeSetEvent(Cardinal uDelay, Cardinal uResolution, LPTIMECALLBACK lpTimeProc,
                      std::uintptr_t dwUser, Cardinal fuEvent);
// Cancels the timer without waiting (see above); TIMERR_NOCANDO for an
// unknown or already killed identifier.
MMRESULT timeKillEvent(Cardinal uTimerID);

// Ticks of the timer's grid passed so far: whole intervals since
// timeSetEvent (manual timers: the ticks fired). 0 for an unknown timer.
std::uint64_t MMTimerTicks(Cardinal uTimerID);
// The callback is next run on tick ATick (counted as by MMTimerTicks), or at
// once when that tick has passed. From inside the callback it replaces the
// default of the next tick; from any other thread it wakes the timer's
// thread, so that an earlier tick is kept. TIMERR_NOCANDO for an unknown
// or killed timer.
MMRESULT MMTimerSetNextTick(Cardinal uTimerID, std::uint64_t ATick);

// ---- Test support ----------------------------------------------------------

// Timers made from now on are manual (true) or threaded (false).
void MMTimerSetManual(bool AManual);
// Runs ATicks ticks of every live manual timer on the calling thread: per
// tick, each timer in creation order, its callback when its next tick has
// come. A timer killed meanwhile gets no more.
void MMTimerFire(Cardinal ATicks);
// Timers not yet killed (manual and threaded).
std::size_t MMTimerLiveCount();
// Callbacks run so far by every timer of the process.
std::uint64_t MMTimerCallbackCount();
// Kills every timer and joins every timer thread; not from a callback.
void MMTimerShutdown();
