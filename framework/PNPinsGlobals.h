// Unit PNPins, process-wide objects: the critical sections and lists through
// which pins, pin lists and state dispatchers find each other, the observer
// lists and their locks. PNPinsInitialization creates them before any
// component exists; PNPinsFinalization frees them after every component is
// gone and empties the stream-type and converter registries.
//
// Ownership: the unit owns the globals; UnloadedPinsList owns the placeholder
// pins in it, the other lists own nothing.
// Threads: initialization and finalization run on the main thread while no
// other framework thread exists; afterwards the lists are shared under the
// locks named beside them.
#pragma once

#include "framework/PNPinsObservers.h"
#include "framework/PNPinsRegistry.h"

extern TPNCriticalSection* PinRegistryLock;
extern Boolean FrameworkListsCreated;
extern TObjectList* DesignTimeDispatchers; // guarded by PinRegistryLock; not owning
extern TObjectList* RunTimeDispatchers;    // guarded by PinRegistryLock; not owning
extern TObjectList* AllPinsList;           // guarded by PinRegistryLock; not owning
extern TObjectList* PinListRegistry;       // guarded by PinRegistryLock; not owning
extern TObjectList* UnloadedPinsList;      // guarded by PinRegistryLock; owns its placeholders

// DesignTimeDispatchers when ADesignTime, else RunTimeDispatchers.
TObjectList* GetDispatcherList(Boolean ADesignTime);

void PNPinsInitialization();
void PNPinsFinalization();
