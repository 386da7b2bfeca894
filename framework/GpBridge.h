// Unit GpBridge: start-up and shut-down of the graphics interface for the
// life of the process. Nothing in the framework draws, so on this platform the
// bridge keeps only its started flag: starting twice, or shutting down when
// never started, does nothing.
//
// Threads: main thread only, during start-up and shut-down.
#pragma once

void StartupGraphics();
void ShutdownGraphics();
bool GraphicsStarted();
