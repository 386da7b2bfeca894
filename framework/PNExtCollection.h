// Unit PNExtCollection: a collection that tells its own hook and its
// observers of items added and items being deleted or extracted, and an item
// that clears its editor's cell when it is destroyed.
//
// Ownership: the collection owns its items and its observer list (one
// reference per observer); CurrentEditorPtr points into the editor's memory.
// Threads: main thread (the thread that owns the component tree).
#pragma once

#include "platform/core/PlatformClasses.h"

class TPNExtCollection;
class TCollectionItem;

// Observer of a TPNExtCollection.
struct IPNExtCollectionObserver : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{3E9B5A10-6C2D-4F8E-A1B7-5D4C3B2A1908}");
    virtual void ItemAdded(TPNExtCollection* ACollection, TCollectionItem* AItem) = 0;
    virtual void ItemDeleting(TPNExtCollection* ACollection, TCollectionItem* AItem) = 0;
};

class TPNExtCollectionItem : public TCollectionItem {
    PN_CLASS(TPNExtCollectionItem, TCollectionItem)
    explicit TPNExtCollectionItem(TCollection* ACollection) : TCollectionItem(ACollection) {}
    // Writes 0 into the editor's cell, when one is set.
    ~TPNExtCollectionItem() override;

    std::int32_t* CurrentEditorPtr = nullptr; // held by whoever edits the item
};

class TPNExtCollection : public TCollection {
    PN_CLASS(TPNExtCollection, TCollection)
    TPNExtCollection(TPersistent* AOwner, const TClassInfo& AItemClass)
        : TCollection(AItemClass), FOwner(AOwner) {}
    ~TPNExtCollection() override;

    TPersistent* GetOwner() override { return FOwner; }
    void AddObserver(const IPtr<IPNExtCollectionObserver>& AObserver);
    void RemoveObserver(const IPtr<IPNExtCollectionObserver>& AObserver);

    Integer LastIndicatedCount = -1; // reset to -1 on every change of the items

protected:
    void Notify(TCollectionItem* Item, TCollectionNotification Action) override;
    virtual void NotifyItemAdded(TCollectionItem* Item);
    virtual void NotifyItemDeleting(TCollectionItem* Item);
    // Runs when an item has been added (empty here).
    virtual void ItemAdded(TCollectionItem* Item) {}

private:
    TPersistent* FOwner; // not owned
    TListOf<IPtr<IPNExtCollectionObserver>>* FNotifyList = nullptr; // owned; null until an observer is added
};
