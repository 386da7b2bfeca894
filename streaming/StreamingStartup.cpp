#include "streaming/StreamingStartup.h"

#include "framework/FrameworkStartup.h"
#include "streaming/DFStreamTypesRegistry.h"

void StreamingStartup() {
    FrameworkStartup();
    DFStreamTypesInitialization();
}

void StreamingShutdown() {
    DFStreamTypesFinalization();
    FrameworkShutdown();
}
