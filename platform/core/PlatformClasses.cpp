/*
 * Implements assignment between persistent objects, the component ownership tree, collections of
 * items and the application's exception handler. Assign hands the work to the source's AssignTo,
 * and the default of both ends in EConvertError. Each owner keeps a list of the components it
 * owns, keeps their non-empty names unique, passes the designing and destroying flags down the
 * tree and frees what it owns when it is destroyed. An item joins its collection after
 * construction and leaves it before destruction; every join, removal and deletion raises a notice
 * and calls Changed, and an update counter holds back Update until the outermost EndUpdate.
 */
#include "platform/core/PlatformClasses.h"

#include <cstdio>

// TPersistent

void TPersistent::Assign(TPersistent* Source) {
    // The source decides how to copy itself; a null source raises at once, for example "Cannot
    // assign a nil to a TFoo".
    if (Source)
        Source->AssignTo(this);
    else
        AssignError(nullptr);
}

// A class that overrides neither Assign nor AssignTo ends here: the destination raises, naming
// this object as the source.
void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
    const char* SourceName = Source ? Source->ClassName() : "nil";
    throw EConvertError(Format("Cannot assign a %s to a %s", SourceName, ClassName()));
}

std::string TPersistent::GetNamePath() { return ClassName(); }

// TComponent

TComponent::TComponent(TComponent* AOwner) {
    // InsertComponent can throw on a duplicate name, and does so before the component is added to
    // the owner's list.
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Marked here too when an override of BeforeDestruction raised before
    // this class's part ran, so that the owned components see it.
    Destroying();
    // Owned components go last first; each removes itself from the list. A
    // destructor passes no exception on: one that an owned component's Free
    // raises (a handler that ran while it stopped) goes to the application's
    // handler once that component is deleted. One that is still in the list
    // then (its delete deferred) is dropped from it, so that the loop ends.
    while (FComponents.Count() > 0) {
        TComponent* Child = FComponents.Last();
        try {
            Child->Free();
        } catch (...) {
            if (FComponents.Count() > 0 && FComponents.Last() == Child)
                RemoveComponent(Child);
            Application()->HandleException(nullptr);
        }
    }
    // This runs after the owned components are gone, so the owner's list stops holding a pointer
    // to this component.
    if (FOwner)
        FOwner->RemoveComponent(this);
}

// Obj is cleared first, so a failed query always leaves it null.
HRESULT TComponent::QueryInterface(const TGUID& IID, void** Obj) {
    *Obj = nullptr;
    return GetInterface(IID, Obj) ? S_OK : E_NOINTERFACE;
}

bool TComponent::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IInterface>(this, IID, Obj);
}

// This marks the whole subtree as destroying before the derived parts are torn down.
void TComponent::BeforeDestruction() {
    if (!InState(TComponentStateFlag::csDestroying))
        Destroying();
    TPersistent::BeforeDestruction();
}

// The clash check covers only components with the same owner, and empty names never clash; it
// throws before FName changes, so a failed rename keeps the old name.
void TComponent::SetName(const std::string& AName) {
    if (AName == FName)
        return;
    if (FOwner && !AName.empty()) {
        TComponent* Other = FOwner->FindComponent(AName);
        if (Other && Other != this)
            throw EComponentError(Format("A component named %s already exists", AName.c_str()));
    }
    FName = AName;
}

int TComponent::ComponentIndex() const {
    return FOwner ? FOwner->FComponents.IndexOf(const_cast<TComponent*>(this)) : -1;
}

// This is a linear search for an exact, case-sensitive match, and the first match wins; an empty
// name never matches, so unnamed components can't be found.
TComponent* TComponent::FindComponent(const std::string& AName) const {
    if (AName.empty())
        return nullptr;
    for (TComponent* C : FComponents)
        if (C->FName == AName)
            return C;
    return nullptr;
}

// The duplicate check runs before the component leaves its previous owner, so a failed insert
// leaves it where it was.
void TComponent::InsertComponent(TComponent* AComponent) {
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        throw EComponentError(
            Format("A component named %s already exists", AComponent->FName.c_str()));
    if (AComponent->FOwner)
        AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.Add(AComponent);
    AComponent->FOwner = this;
    // A component inserted into a designed one is designed too.
    if (InState(TComponentStateFlag::csDesigning))
        AComponent->SetDesigning(true);
}

// This only unlinks the component; it does not free it.
void TComponent::RemoveComponent(TComponent* AComponent) {
    FComponents.Remove(AComponent);
    AComponent->FOwner = nullptr;
}

void TComponent::SetState(TComponentStateFlag AFlag, bool AOn) {
    if (AOn)
        FComponentState.Include(AFlag);
    else
        FComponentState.Exclude(AFlag);
}

void TComponent::SetDesigning(bool AValue, bool SetChildren) {
    SetState(TComponentStateFlag::csDesigning, AValue);
    if (SetChildren)
        for (TComponent* C : FComponents)
            C->SetDesigning(AValue, true);
}

// The flag is set before recursing, so a component reached twice is walked only once.
void TComponent::Destroying() {
    if (InState(TComponentStateFlag::csDestroying))
        return;
    FComponentState.Include(TComponentStateFlag::csDestroying);
    for (TComponent* C : FComponents)
        C->Destroying();
}

void TComponent::Loaded() { FComponentState.Exclude(TComponentStateFlag::csLoading); }

// TCollectionItem

void TCollectionItem::AfterConstruction() {
    // The item joins the collection only once construction has finished; a null pending collection
    // leaves it outside any collection.
    TPersistent::AfterConstruction();
    SetCollection(FPendingCollection);
    FPendingCollection = nullptr;
}

void TCollectionItem::BeforeDestruction() {
    // The item leaves its collection, with the cnExtracting notice, while its derived part still
    // exists.
    SetCollection(nullptr);
    TPersistent::BeforeDestruction();
}

TCollectionItem::~TCollectionItem() {
    // Still in its collection only when an override of BeforeDestruction
    // raised before this class's part ran: it leaves without the notices,
    // which would see an item whose derived part is gone.
    if (FCollection)
        FCollection->FItems.Remove(this);
}

void TCollectionItem::SetCollection(TCollection* ACollection) {
    if (ACollection == FCollection)
        return;
    if (FCollection)
        FCollection->RemoveItem(this);
    if (ACollection)
        ACollection->InsertItem(this);
}

int TCollectionItem::Index() const {
    return FCollection ? FCollection->FItems.IndexOf(const_cast<TCollectionItem*>(this)) : -1;
}

TPersistent* TCollectionItem::GetOwner() { return FCollection; }

// TCollection

void TCollection::BeforeDestruction() {
    // Changed calls Update only at a count of 0. Forcing the count to 1 keeps the deletions in
    // Clear from reaching Update while the collection is torn down.
    FUpdateCount = 1;
    Clear();
    TPersistent::BeforeDestruction();
}

TCollectionItem* TCollection::Add() {
    if (!FItemClass->NewItem)
        throw EAbstractError(Format("Cannot create an item of class %s", FItemClass->Name));
    return static_cast<TCollectionItem*>(FItemClass->NewItem(this));
}

// The item is added at the end, so its cnAdded notice and Changed see it there before it is moved
// to AIndex.
TCollectionItem* TCollection::Insert(int AIndex) {
    TCollectionItem* Item = Add();
    FItems.Move(FItems.Count() - 1, AIndex);
    return Item;
}

// cnDeleting is raised while the item is still listed. FCollection is cleared before Free, so the
// item's BeforeDestruction finds no collection to leave and sends no second notice.
void TCollection::Delete(int AIndex) {
    TCollectionItem* Item = FItems[AIndex];
    Notify(Item, TCollectionNotification::cnDeleting);
    FItems.Extract(AIndex);
    Item->FCollection = nullptr;
    Item->Free();
    Changed();
}

// Deleting from the end keeps the remaining indices valid, and the surrounding update yields a
// single Changed.
void TCollection::Clear() {
    if (FItems.Count() == 0)
        return;
    BeginUpdate();
    while (FItems.Count() > 0)
        Delete(FItems.Count() - 1);
    EndUpdate();
}

void TCollection::EndUpdate() {
    if (--FUpdateCount == 0)
        Changed();
}

void TCollection::Changed() {
    if (FUpdateCount == 0)
        Update(nullptr);
}

// FCollection is set before cnAdded, so a handler sees the item already linked to this collection.
void TCollection::InsertItem(TCollectionItem* Item) {
    FItems.Add(Item);
    Item->FCollection = this;
    Notify(Item, TCollectionNotification::cnAdded);
    Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
    Notify(Item, TCollectionNotification::cnExtracting);
    FItems.Remove(Item);
    Item->FCollection = nullptr;
    Changed();
}

// Any other source falls back to the source's AssignTo. On a throw the update is still closed, and
// the items already added stay in the collection.
void TCollection::Assign(TPersistent* Source) {
    auto* From = dynamic_cast<TCollection*>(Source);
    if (!From) {
        TPersistent::Assign(Source);
        return;
    }
    BeginUpdate();
    try {
        Clear();
        for (int I = 0; I < From->Count(); ++I)
            Add()->Assign(From->Items(I));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// TApplication

void TApplication::HandleException(TObject* Sender) {
    // This acts only while an exception is being handled; outside a handler there is none and it
    // returns. The rethrow separates standard exceptions from others, which reach OnException as
    // "Unknown exception".
    std::exception_ptr Current = std::current_exception();
    if (!Current)
        return;
    try {
        std::rethrow_exception(Current);
    } catch (const std::exception& E) {
        if (OnException)
            OnException(Sender, E);
        else
            std::fprintf(stderr, "Exception: %s\n", E.what());
    } catch (...) {
        if (OnException)
            OnException(Sender, Exception("Unknown exception"));
        else
            std::fprintf(stderr, "Exception: unknown\n");
    }
}

// The instance is created on the first call, with no owner, and the same pointer is returned on
// every later call.
TApplication* Application() {
    static TApplication* App = Create<TApplication>(nullptr);
    return App;
}
