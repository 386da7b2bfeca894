// Unit CBComponent: the base classes of components and their settings.
//
// TCBComponent owns its component lock (a TCBLock whose notify is the virtual
// PropertyChanged) and runs the virtual InitComponent exactly once when the
// component is ready at run time: right after construction when neither the
// component nor any owner up the chain is loading or designing, else from
// Loaded() once a form description has been read; never while designing.
//
// Settings objects (TCBPersistent, TCBPersistentNotify, TCBCollection,
// TCBCollectionItem) share their owner's lock (CreateCopy) with their own
// PropertyChanged as notify, so a set through a settings object announces the
// settings object; TCBPersistentNotify passes that on to OnChange.
//
// Ownership: every object owns its FLock reference; the underlying TPNLock is
// shared between an owner and its settings objects.
// Threads: construction, loading and destruction on the thread that owns the
// component tree (the main thread); property setters from any thread.
#pragma once

#include "framework/CBComponentLock.h"
#include "framework/PNExtCollection.h"
#include "platform/core/PlatformClasses.h"

class TCBCollectionItem;

class TCBComponent : public TComponent {
    PN_CLASS(TCBComponent, TComponent)
    explicit TCBComponent(TComponent* AOwner);

    void AfterConstruction() override;
    void Loaded() override;

    const IPtr<ICBLock>& Lock() const { return FLock; }

protected:
    // Runs once when the component is ready at run time (empty here).
    virtual void InitComponent() {}
    // Runs after every successful set through the component lock (empty here).
    virtual void PropertyChanged() {}

    IPtr<ICBLock> FLock;
};

class TCBPersistent : public TPersistent {
    PN_CLASS(TCBPersistent, TPersistent)
    // Raises "Calling TCBPersistent.Create without lock!".
    TCBPersistent();
    TCBPersistent(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock);
    TCBPersistent(TComponent* AOwner, const IPtr<ICBLock>& ALock);
    explicit TCBPersistent(TCBPersistent* AOwner);
    explicit TCBPersistent(TCBCollectionItem* AOwner);

    TPersistent* GetOwner() override { return FOwnerProperty; }
    const IPtr<ICBLock>& Lock() const { return FLock; }

protected:
    virtual void PropertyChanged() {}

    IPtr<ICBLock> FLock;
    TPersistent* FOwnerProperty = nullptr; // not owned: the object whose property this is

private:
    IPtr<ICBLock> CopyLock(const IPtr<ICBLock>& ALock);
};

class TCBPersistentNotify : public TCBPersistent {
    PN_CLASS(TCBPersistentNotify, TCBPersistent)
    TCBPersistentNotify(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock,
                        TNotifyEvent AOnChange = {})
        : TCBPersistent(AOwnerProperty, ALock), FOnChange(AOnChange) {}
    TCBPersistentNotify(TComponent* AOwner, const IPtr<ICBLock>& ALock, TNotifyEvent AOnChange = {})
        : TCBPersistent(AOwner, ALock), FOnChange(AOnChange) {}
    TCBPersistentNotify(TCBPersistent* AOwner, TNotifyEvent AOnChange)
        : TCBPersistent(AOwner), FOnChange(AOnChange) {}
    TCBPersistentNotify(TCBCollectionItem* AOwner, TNotifyEvent AOnChange)
        : TCBPersistent(AOwner), FOnChange(AOnChange) {}

    TNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent AValue) { FOnChange = AValue; }

protected:
    void PropertyChanged() override;

    TNotifyEvent FOnChange;
};

// Master-pumping settings of a component, read and written without the lock.
class TCBMasterPumping : public TCBPersistent {
    PN_CLASS(TCBMasterPumping, TCBPersistent)
    using TCBPersistent::TCBPersistent;

    static void DeclareProperties(TPropertyDeclarer<TCBMasterPumping>& P) {
        P.Property("Enabled", &TCBMasterPumping::FEnabled).Default(false);
        P.Property("Priority", &TCBMasterPumping::FPriority).Default(0);
    }

    Boolean FEnabled = false;
    Integer FPriority = 0;
};

class TCBCollection : public TPNExtCollection {
    PN_CLASS(TCBCollection, TPNExtCollection)
    // A new lock without notify.
    TCBCollection(TPersistent* AOwner, const TClassInfo& ItemClass);
    // ALock itself, with its own notify.
    TCBCollection(TPersistent* AOwner, const IPtr<ICBLock>& ALock, const TClassInfo& ItemClass);
    // Copies of the owner's lock, notifying this collection.
    TCBCollection(TCBPersistent* AOwner, const TClassInfo& ItemClass);
    TCBCollection(TComponent* AOwner, const IPtr<ICBLock>& ALock, const TClassInfo& ItemClass);
    TCBCollection(TCBCollectionItem* AOwner, const TClassInfo& ItemClass);

    const IPtr<ICBLock>& Lock() const { return FLock; }

protected:
    virtual void PropertyChanged() {}

    IPtr<ICBLock> FLock;
};

class TCBCollectionItem : public TPNExtCollectionItem {
    PN_CLASS(TCBCollectionItem, TPNExtCollectionItem)
    // Shares the lock of its collection (a TCBCollection), notifying this item.
    explicit TCBCollectionItem(TCollection* ACollection) : TCBCollectionItem(ACollection, nullptr) {}

    const IPtr<ICBLock>& Lock() const { return FLock; }

protected:
    // For subclasses that bring their own lock; a null lock means the collection's.
    TCBCollectionItem(TCollection* ACollection, const IPtr<ICBLock>& APresetLock);
    virtual void PropertyChanged() {}

    IPtr<ICBLock> FLock;
};
