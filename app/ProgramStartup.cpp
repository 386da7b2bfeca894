#include "app/ProgramStartup.h"

#include "audio/AudioStartup.h"
#include "framework/FrameworkStartup.h"
#include "platform/core/PlatformSync.h"
#include "primitives/dispatch/CBIPPILoader.h"
#include "primitives/dispatch/CBIPPSLoader.h"
#include "primitives/dispatch/DirectXLoaders.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFInternalStore.h"
#include "streaming/StreamingStartup.h"

void ProgramStartup() {
    FrameworkStartup();
    LoadSignalLibraries();
    LoadImageLibraries();
    BindPrimitivesInLinkOrder();
    SmartBufferManager().StartTrimTimer();
    StreamingUnitsStartup();
    // The DirectX libraries are loaded for the life of the process and never
    // called; where they do not exist the loads fail quietly.
    LoadDirectDraw();
    LoadDirectSound();
    LoadDirect3D9();
    AudioUnitsStartup();
    BindNormPrimitive();
    RecordMainThread();
}

void ProgramShutdown() {
    WaitForClockGens();
    AudioUnitsShutdown();
    FreeDirect3D9();
    FreeDirectSound();
    FreeDirectDraw();
    StreamingUnitsShutdown();
    SmartBufferManager().StopTrimTimer();
    PoolReleaseMemory();
    FreeImageLibraries();
    FreeSignalLibraries();
    FrameworkShutdown();
}
