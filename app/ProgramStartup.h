// The program's start-up and shut-down: every unit's initialization in link
// order, and their finalizations in reverse. The program and the tests that
// run the whole system share this pair.
//
// Start-up, in order:
//   1-3. the framework: its process-wide locks and lists, the graphics
//        bridge, the standard stream types and converters;
//   4.   the optional signal and core primitive libraries;
//   5.   the optional image and colour primitive libraries;
//   6.   the primitive binding of every primitive unit;
//   7.   the block pool, with its trim timer started on the calling thread's
//        message loop;
//   8.   the buffer stream types and converters;
//   9.   the DirectX libraries (absent here: the loads fail quietly);
//   10.  the audio units (audio stream type, converters, registrations);
//   11.  the norm primitive's slot;
//   12.  the main thread's identity.
// Shut-down: waits until no clock generator is alive, then the audio units,
// the DirectX libraries, the buffer stream types, the pool's trim timer and
// free blocks, the primitive libraries and the framework, in that order.
// A component left running (a player never freed) keeps its generator
// alive: after ClockGenShutdownWaitMs (5 s) the shut-down ends the program
// by abort() (SIGABRT), with a message on standard error naming the
// generators' threads, instead of freeing what their threads still use
// (WaitForClockGens). The same holds at process exit without a shut-down.
//
// Threads: both run on the main thread; start-up before any component exists,
// shut-down after every component is gone. A shut-down may be followed by
// another start-up (tests).
#pragma once

void ProgramStartup();
void ProgramShutdown();
