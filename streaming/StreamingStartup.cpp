/*
 * Starts the framework, then the streaming layer's stream types and generic filters; shut-down
 * undoes this in reverse order.
 */
#include "streaming/StreamingStartup.h"

#include "framework/FrameworkStartup.h"
#include "streaming/DFGenericFilter.h"
#include "streaming/DFStreamTypesRegistry.h"

void StreamingStartup() {
    // The framework comes first, so the streaming initializations run on top of it.
    FrameworkStartup();
    DFStreamTypesInitialization();
    DFGenericFilterInitialization();
}

void StreamingShutdown() {
    DFStreamTypesFinalization();
    FrameworkShutdown();
}
