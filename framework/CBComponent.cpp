/*
 * Each constructor here fixes the lock an object works through before any of its properties can be
 * set. A component creates a fresh lock that notifies its PropertyChanged, and AfterConstruction
 * or Loaded then decides when InitComponent runs. Settings objects and collection items copy an
 * owner's lock with their own PropertyChanged as notify, and throw NoLockMessage when there is no
 * lock to copy. A collection can instead create a new lock or keep the given lock as it is.
 */
#include "framework/CBComponent.h"

namespace {
// Shared by the default TCBPersistent constructor, CopyLock and the item constructor, so every
// missing-lock case raises the same text.
const char* const NoLockMessage = "Calling TCBPersistent.Create without lock!";
}

// TCBComponent

TCBComponent::TCBComponent(TComponent* AOwner)
    : TComponent(AOwner), FLock(TCBLock::New(MakeMethod<&TCBComponent::PropertyChanged>(this))) {}

void TCBComponent::AfterConstruction() {
    TComponent::AfterConstruction();
    if (InState(TComponentStateFlag::csDesigning) || InState(TComponentStateFlag::csLoading))
        return;
    // Example: a component created while its owner's owner is loading returns here, so
    // InitComponent does not run twice.
    for (TComponent* O = Owner(); O; O = O->Owner())
        if (O->InState(TComponentStateFlag::csLoading))
            return; // Loaded() will run it
    InitComponent();
}

void TCBComponent::Loaded() {
    TComponent::Loaded();
    // The base Loaded runs first; a designing component never gets InitComponent.
    if (!InState(TComponentStateFlag::csDesigning))
        InitComponent();
}

// TCBPersistent

TCBPersistent::TCBPersistent() { throw Exception(NoLockMessage); }

IPtr<ICBLock> TCBPersistent::CopyLock(const IPtr<ICBLock>& ALock) {
    // A null lock throws before any lock object is made.
    if (!ALock)
        throw Exception(NoLockMessage);
    return TCBLock::NewCopy(ALock, MakeMethod<&TCBPersistent::PropertyChanged>(this));
}

TCBPersistent::TCBPersistent(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock)
    : FLock(CopyLock(ALock)), FOwnerProperty(AOwnerProperty) {}

TCBPersistent::TCBPersistent(TComponent* AOwner, const IPtr<ICBLock>& ALock)
    : FLock(CopyLock(ALock)), FOwnerProperty(AOwner) {}

TCBPersistent::TCBPersistent(TCBPersistent* AOwner)
    : FLock(CopyLock(AOwner ? AOwner->FLock : nullptr)), FOwnerProperty(AOwner) {}

TCBPersistent::TCBPersistent(TCBCollectionItem* AOwner)
    : FLock(CopyLock(AOwner ? AOwner->Lock() : nullptr)), FOwnerProperty(AOwner) {}

void TCBPersistentNotify::PropertyChanged() {
    if (FOnChange)
        FOnChange(this);
}

// TCBCollection

TCBCollection::TCBCollection(TPersistent* AOwner, const TClassInfo& ItemClass)
    : TPNExtCollection(AOwner, ItemClass), FLock(TCBLock::New()) {}

// ALock is kept as given, not copied, so sets through it do not call this collection's
// PropertyChanged.
TCBCollection::TCBCollection(TPersistent* AOwner, const IPtr<ICBLock>& ALock, const TClassInfo& ItemClass)
    : TPNExtCollection(AOwner, ItemClass), FLock(ALock) {}

// AOwner must not be null, because its Lock() is read directly.
TCBCollection::TCBCollection(TCBPersistent* AOwner, const TClassInfo& ItemClass)
    : TPNExtCollection(AOwner, ItemClass),
      FLock(TCBLock::NewCopy(AOwner->Lock(), MakeMethod<&TCBCollection::PropertyChanged>(this))) {}

TCBCollection::TCBCollection(TComponent* AOwner, const IPtr<ICBLock>& ALock, const TClassInfo& ItemClass)
    : TPNExtCollection(AOwner, ItemClass),
      FLock(TCBLock::NewCopy(ALock, MakeMethod<&TCBCollection::PropertyChanged>(this))) {}

TCBCollection::TCBCollection(TCBCollectionItem* AOwner, const TClassInfo& ItemClass)
    : TPNExtCollection(AOwner, ItemClass),
      FLock(TCBLock::NewCopy(AOwner->Lock(), MakeMethod<&TCBCollection::PropertyChanged>(this))) {}

// TCBCollectionItem

TCBCollectionItem::TCBCollectionItem(TCollection* ACollection, const IPtr<ICBLock>& APresetLock)
    : TPNExtCollectionItem(ACollection), FLock(APresetLock) {
    // A preset lock wins; otherwise the collection must be a TCBCollection that has a lock, and a
    // plain TCollection throws.
    if (!FLock) {
        auto* Owner = dynamic_cast<TCBCollection*>(ACollection);
        if (!Owner || !Owner->Lock())
            throw Exception(NoLockMessage);
        FLock = TCBLock::NewCopy(Owner->Lock(), MakeMethod<&TCBCollectionItem::PropertyChanged>(this));
    }
}
