// Unit PNPins, change observers: a global list of observers that hear of every
// change to the framework's object graph (pins, pin lists and state
// dispatchers created, changed, linked, unlinked, destroyed), and one fan-out
// routine per kind of change, which the pin code calls at fixed points.
//
// Each fan-out enters ObserverListLock, reads the count once and calls every
// observer in its fixed direction (first to last, or last to first); an
// exception raised by an observer is swallowed and the next one is called.
// With no observer registered (the normal case) a fan-out does nothing.
//
// Ownership: the list holds one reference per observer.
// Threads: fan-outs run on the thread that changes the graph and hold
// ObserverListLock while observers run, so an observer must not wait for a
// thread that is about to change the graph.
#pragma once

#include "framework/PNPinsLocks.h"

class TPNBasicPin;
class TPNPinObject;
class TPNPinList;
class TPNStateDispatcher;

struct IPNChangeObserver : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{5D0C2F7A-8E41-4B6A-9C3D-2A7B1E9F4C60}");
    virtual void PinCreated(TPNBasicPin* APin) = 0;
    virtual void PinDestroying(TPNBasicPin* APin, Boolean AKeep) = 0;
    virtual void PinChanged(TPNBasicPin* APin) = 0;
    virtual void PinLinked(TPNBasicPin* APin, TPNPinObject* APartner) = 0;
    virtual void PinUnlinked(TPNBasicPin* APin, TPNPinObject* APartner) = 0;
    virtual void PinListCreated(TPNPinList* AList) = 0;
    virtual void PinListDestroying(TPNPinList* AList) = 0;
    virtual void PinListChanged(TPNPinList* AList) = 0;
    virtual void PinListPinAdded(TPNPinList* AList, TPNBasicPin* APin, Integer AIndex) = 0;
    virtual void PinListPinRemoved(TPNPinList* AList, TPNBasicPin* APin, Integer AIndex) = 0;
    virtual void PinListPinsSwapped(TPNPinList* AList, TPNBasicPin* APin1, Integer AIndex1,
                                    Integer AIndex2, TPNBasicPin* APin2) = 0;
    virtual void DispatcherCreated(TPNStateDispatcher* ADispatcher) = 0;
    virtual void DispatcherDestroying(TPNStateDispatcher* ADispatcher, Boolean AFlag) = 0;
    virtual void DispatcherChanged(TPNStateDispatcher* ADispatcher) = 0;
};

using TPNChangeObserverList = TListOf<IPtr<IPNChangeObserver>>;

extern TPNChangeObserverList* ObserverList;    // guarded by ObserverListLock
extern TPNCriticalSection* ObserverListLock;

// Registration for tools such as a link editor (no part of the system itself
// registers an observer).
void RegisterChangeObserver(const IPtr<IPNChangeObserver>& AObserver);
void UnregisterChangeObserver(const IPtr<IPNChangeObserver>& AObserver);

void NotifyPinCreated(TPNBasicPin* APin);
void NotifyPinDestroying(TPNBasicPin* APin, Boolean AKeep);
void NotifyPinChanged(TPNBasicPin* APin);
void NotifyPinLinked(TPNBasicPin* APin, TPNPinObject* APartner);
void NotifyPinUnlinked(TPNBasicPin* APin, TPNPinObject* APartner);
void NotifyPinListCreated(TPNPinList* AList);
void NotifyPinListDestroying(TPNPinList* AList);
void NotifyPinListChanged(TPNPinList* AList);
void NotifyPinListPinAdded(TPNPinList* AList, TPNBasicPin* APin, Integer AIndex);
void NotifyPinListPinRemoved(TPNPinList* AList, TPNBasicPin* APin, Integer AIndex);
void NotifyPinListPinsSwapped(TPNPinList* AList, TPNBasicPin* APin1, Integer AIndex1, Integer AIndex2,
                              TPNBasicPin* APin2);
void NotifyDispatcherCreated(TPNStateDispatcher* ADispatcher);
void NotifyDispatcherDestroying(TPNStateDispatcher* ADispatcher, Boolean AFlag);
void NotifyDispatcherChanged(TPNStateDispatcher* ADispatcher);
