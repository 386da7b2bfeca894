/*
 * Keeps only a started flag, so repeated start-up or shut-down does nothing.
 */
#include "framework/GpBridge.h"

namespace {
bool Started = false; // main thread only
}

void StartupGraphics() {
    if (Started)
        return;
    Started = true;
}

void ShutdownGraphics() {
    if (!Started)
        return;
    Started = false;
}

bool GraphicsStarted() { return Started; }
