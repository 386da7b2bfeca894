/*
 * Creates and frees the process-wide lists and locks that pins, pin lists and dispatchers share.
 * Finalization frees them only when FrameworkListsCreated is set, and it always empties the
 * stream-type and converter registries.
 */
#include "framework/PNPinsGlobals.h"

TPNCriticalSection* PinRegistryLock = nullptr;
Boolean FrameworkListsCreated = false;
TObjectList* DesignTimeDispatchers = nullptr;
TObjectList* RunTimeDispatchers = nullptr;
TObjectList* AllPinsList = nullptr;
TObjectList* PinListRegistry = nullptr;
TObjectList* UnloadedPinsList = nullptr;

// Either list is null before PNPinsInitialization and after PNPinsFinalization.
TObjectList* GetDispatcherList(Boolean ADesignTime) {
    return ADesignTime ? DesignTimeDispatchers : RunTimeDispatchers;
}

void PNPinsInitialization() {
    PinRegistryLock = Create<TPNCriticalSection>();
    LockObserverListLock = Create<TPNCriticalSection>();
    LockObserverList = Create<TListOf<IPtr<IPNLockObserver>>>();
    FrameworkListsCreated = true;
    ObserverListLock = Create<TPNCriticalSection>();
    ObserverList = Create<TPNChangeObserverList>();
    // Only UnloadedPinsList is created with true, and freeing it frees the placeholders it holds;
    // freeing any of the others drops only pointers.
    DesignTimeDispatchers = Create<TObjectList>(false);
    RunTimeDispatchers = Create<TObjectList>(false);
    AllPinsList = Create<TObjectList>(false);
    PinListRegistry = Create<TObjectList>(false);
    UnloadedPinsList = Create<TObjectList>(true);
}

void PNPinsFinalization() {
    if (FrameworkListsCreated) {
        FreeAndNil(DesignTimeDispatchers);
        FreeAndNil(RunTimeDispatchers);
        FreeAndNil(UnloadedPinsList); // frees the placeholders still in it
        {
            // The globals are cleared before their objects go, so a late lock
            // step or observer notice finds nothing rather than freed memory.
            LockObserverCount.store(0);
            auto* List = LockObserverList;
            auto* Lock = LockObserverListLock;
            LockObserverList = nullptr;
            LockObserverListLock = nullptr;
            Free(List);
            Free(Lock);
        }
        FreeAndNil(PinListRegistry);
        FreeAndNil(AllPinsList);
        {
            auto* Lock = ObserverListLock;
            auto* List = ObserverList;
            ObserverListLock = nullptr;
            ObserverList = nullptr;
            Free(Lock);
            Free(List);
        }
        // PinRegistryLock is freed last, after every list it guards.
        FrameworkListsCreated = false;
        FreeAndNil(PinRegistryLock);
    }
    // The registries are cleared even when initialization never ran.
    StreamTypeRegistry.clear();
    TypeConverterRegistry.clear();
}
