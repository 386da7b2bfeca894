/*
 * Records the main thread and then starts the framework units in order; shut-down runs their
 * finalizations in reverse.
 */
#include "framework/FrameworkStartup.h"

#include "framework/GpBridge.h"
#include "framework/PNPinsGlobals.h"
#include "framework/PNStdTypes.h"
#include "platform/core/PlatformSync.h"

void FrameworkStartup() {
    RecordMainThread();
    PNPinsInitialization();
    StartupGraphics();
    PNStdTypesInitialization();
}

void FrameworkShutdown() {
    // PNStdTypes has nothing to finalize.
    ShutdownGraphics();
    PNPinsFinalization();
}
