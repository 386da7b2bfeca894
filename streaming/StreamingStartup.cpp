#include "streaming/StreamingStartup.h"

#include "framework/FrameworkStartup.h"
#include "streaming/DFGenericFilter.h"
#include "streaming/DFStreamTypesRegistry.h"

void StreamingUnitsStartup() {
    DFStreamTypesInitialization();
    DFGenericFilterInitialization();
}

void StreamingUnitsShutdown() { DFStreamTypesFinalization(); }

void StreamingStartup() {
    FrameworkStartup();
    StreamingUnitsStartup();
}

void StreamingShutdown() {
    StreamingUnitsShutdown();
    FrameworkShutdown();
}
