/*
 * Holds the global observer list and its lock, and fans each change notice out to every registered
 * observer. Register and unregister edit the list under ObserverListLock. Each Notify routine
 * wraps a call to one IPNChangeObserver method and hands it to FanOut with a fixed direction.
 * Create, link, list-add, list-change, swap and dispatcher create/change notices go first to last;
 * destroy, pin-change, unlink and list-removal notices go last to first.
 */
#include "framework/PNPinsObservers.h"

// Null before start-up and after shut-down; register, unregister and FanOut all do nothing while
// it is null.
TPNChangeObserverList* ObserverList = nullptr;
TPNCriticalSection* ObserverListLock = nullptr;

namespace {
enum class TDirection { FirstToLast, LastToFirst };

// One fan-out: every observer in the given direction, exceptions swallowed.
template <class Call> void FanOut(TDirection ADirection, Call ACall) {
    if (!ObserverListLock)
        return; // before start-up or after shut-down
    TPNCriticalSectionGuard Guard(ObserverListLock);
    try {
        if (!ObserverList)
            return;
        const int Count = ObserverList->Count();
        // The count is read once, so an observer added during a fan-out is not called in that
        // round.
        for (int Step = 0; Step < Count; ++Step) {
            // With Count 3, FirstToLast visits 0, 1, 2 and LastToFirst visits 2, 1, 0.
            int Index = ADirection == TDirection::FirstToLast ? Step : Count - 1 - Step;
            try {
                ACall(ObserverList->Get(Index).Get());
            } catch (...) {
                // An observer's failure does not stop the others.
            }
        }
    } catch (...) {
    }
}
} // namespace

void RegisterChangeObserver(const IPtr<IPNChangeObserver>& AObserver) {
    TPNCriticalSectionGuard Guard(ObserverListLock);
    if (ObserverList && AObserver)
        ObserverList->Add(AObserver);
}

void UnregisterChangeObserver(const IPtr<IPNChangeObserver>& AObserver) {
    TPNCriticalSectionGuard Guard(ObserverListLock);
    if (ObserverList)
        ObserverList->Remove(AObserver);
}

using O = IPNChangeObserver;
constexpr TDirection Up = TDirection::FirstToLast;
constexpr TDirection Down = TDirection::LastToFirst;

void NotifyPinCreated(TPNBasicPin* P) { FanOut(Up, [&](O* X) { X->PinCreated(P); }); }
void NotifyPinDestroying(TPNBasicPin* P, Boolean K) { FanOut(Down, [&](O* X) { X->PinDestroying(P, K); }); }
void NotifyPinChanged(TPNBasicPin* P) { FanOut(Down, [&](O* X) { X->PinChanged(P); }); }
void NotifyPinLinked(TPNBasicPin* P, TPNPinObject* Q) { FanOut(Up, [&](O* X) { X->PinLinked(P, Q); }); }
void NotifyPinUnlinked(TPNBasicPin* P, TPNPinObject* Q) { FanOut(Down, [&](O* X) { X->PinUnlinked(P, Q); }); }
void NotifyPinListCreated(TPNPinList* L) { FanOut(Up, [&](O* X) { X->PinListCreated(L); }); }
void NotifyPinListDestroying(TPNPinList* L) { FanOut(Down, [&](O* X) { X->PinListDestroying(L); }); }
void NotifyPinListChanged(TPNPinList* L) { FanOut(Up, [&](O* X) { X->PinListChanged(L); }); }
void NotifyPinListPinAdded(TPNPinList* L, TPNBasicPin* P, Integer I) {
    FanOut(Up, [&](O* X) { X->PinListPinAdded(L, P, I); });
}
void NotifyPinListPinRemoved(TPNPinList* L, TPNBasicPin* P, Integer I) {
    FanOut(Down, [&](O* X) { X->PinListPinRemoved(L, P, I); });
}
void NotifyPinListPinsSwapped(TPNPinList* L, TPNBasicPin* P1, Integer I1, Integer I2, TPNBasicPin* P2) {
    FanOut(Up, [&](O* X) { X->PinListPinsSwapped(L, P1, I1, I2, P2); });
}
void NotifyDispatcherCreated(TPNStateDispatcher* D) { FanOut(Up, [&](O* X) { X->DispatcherCreated(D); }); }
void NotifyDispatcherDestroying(TPNStateDispatcher* D, Boolean F) {
    FanOut(Down, [&](O* X) { X->DispatcherDestroying(D, F); });
}
void NotifyDispatcherChanged(TPNStateDispatcher* D) { FanOut(Up, [&](O* X) { X->DispatcherChanged(D); }); }
