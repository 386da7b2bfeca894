/*
 * Adds observers to a collection, kept in a list made on the first AddObserver: Notify runs the
 * base hook, then on an add calls ItemAdded and every observer's ItemAdded, otherwise every
 * observer's ItemDeleting, and resets LastIndicatedCount after each change.
 */
#include "framework/PNExtCollection.h"

TPNExtCollectionItem::~TPNExtCollectionItem() {
    if (CurrentEditorPtr)
        *CurrentEditorPtr = 0;
}

TPNExtCollection::~TPNExtCollection() { ::Free(FNotifyList); }

void TPNExtCollection::AddObserver(const IPtr<IPNExtCollectionObserver>& AObserver) {
    if (!FNotifyList)
        FNotifyList = Create<TListOf<IPtr<IPNExtCollectionObserver>>>();
    FNotifyList->Add(AObserver);
}

void TPNExtCollection::RemoveObserver(const IPtr<IPNExtCollectionObserver>& AObserver) {
    if (FNotifyList)
        FNotifyList->Remove(AObserver);
}

void TPNExtCollection::Notify(TCollectionItem* Item, TCollectionNotification Action) {
    TCollection::Notify(Item, Action);
    // Every action other than cnAdded, deletion or extraction, goes to the observers'
    // ItemDeleting.
    if (Action == TCollectionNotification::cnAdded) {
        ItemAdded(Item);
        NotifyItemAdded(Item);
    } else {
        NotifyItemDeleting(Item);
    }
    LastIndicatedCount = -1;
}

namespace {
// Calls every observer in list order; one observer's exception is swallowed.
template <class Call> void EachObserver(TListOf<IPtr<IPNExtCollectionObserver>>* AList, Call ACall) {
    if (!AList)
        return;
    for (int I = 0; I < AList->Count(); ++I) {
        // A throwing observer is passed over so the others still hear of the change; Count is read
        // again on each pass.
        try {
            ACall(AList->Get(I).Get());
        } catch (...) {
        }
    }
}
} // namespace

void TPNExtCollection::NotifyItemAdded(TCollectionItem* Item) {
    EachObserver(FNotifyList, [&](IPNExtCollectionObserver* O) { O->ItemAdded(this, Item); });
}

void TPNExtCollection::NotifyItemDeleting(TCollectionItem* Item) {
    EachObserver(FNotifyList, [&](IPNExtCollectionObserver* O) { O->ItemDeleting(this, Item); });
}
