/*
 * Loads both library sets before any binding step, because the steps look entries up in the
 * handles the loaders hold; shut-down frees them in reverse order.
 */
#include "primitives/dispatch/PrimitiveStartup.h"

#include "primitives/dispatch/CBIPPILoader.h"
#include "primitives/dispatch/CBIPPSLoader.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"

void PrimitivesStartup() {
    LoadSignalLibraries();
    LoadImageLibraries();
    BindPrimitivesInLinkOrder();
    BindNormPrimitive();
}

void PrimitivesShutdown() {
    FreeImageLibraries();
    FreeSignalLibraries();
}
