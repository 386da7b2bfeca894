// Component and settings bases: InitComponent timing, lock sharing and
// change notification, collections and their observers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/CBComponent.h"

namespace {

class TCounted : public TCBComponent {
    PN_CLASS(TCounted, TCBComponent)
    explicit TCounted(TComponent* AOwner) : TCBComponent(AOwner) {}
    int Inits = 0;
    int Changes = 0;
    Integer FValue = 0;
    void SetValue(Integer AValue) { FLock->Setter(FValue, AValue); }

protected:
    void InitComponent() override { ++Inits; }
    void PropertyChanged() override { ++Changes; }
};

// Each block below builds a fresh object, so every count starts at zero; the owner's loading or
// designing state at creation time decides when InitComponent runs.
TEST(CBComponent, InitComponentRunsOnceAtTheRightTime) {
    // Created in code at run time: once, during construction.
    TCounted* Plain = Create<TCounted>(nullptr);
    EXPECT_EQ(Plain->Inits, 1);

    // Created while its owner is loading: only from Loaded.
    TCounted* Form = Create<TCounted>(nullptr);
    // The owner is marked as loading before the child is created, which makes the child defer
    // InitComponent until its own Loaded call.
    Form->SetState(TComponentStateFlag::csLoading, true);
    TCounted* Child = Create<TCounted>(Form);
    EXPECT_EQ(Child->Inits, 0);
    Child->SetState(TComponentStateFlag::csLoading, true);
    Child->Loaded();
    EXPECT_EQ(Child->Inits, 1);
    Form->Loaded();
    EXPECT_EQ(Form->Inits, 2); // once at construction, once when it was loaded itself

    // Loading deeper down the owner chain counts too.
    TCounted* Grandchild = Create<TCounted>(Child);
    EXPECT_EQ(Grandchild->Inits, 1); // nobody loads any more

    // At design time: never.
    TCounted* Design = Create<TCounted>(nullptr);
    // The owner is put into design state before its child exists, and the child is expected to get
    // no InitComponent call, whether at construction or from Loaded.
    Design->SetDesigning(true);
    Design->Loaded();
    TCounted* Designed = Create<TCounted>(Design); // designed with its owner
    Designed->Loaded();
    EXPECT_EQ(Designed->Inits, 0);
    // Only the ownerless objects are freed here; Child, Grandchild and Designed are left to their
    // owners.
    Form->Free();
    Plain->Free();
    Design->Free();
}

TEST(CBComponent, SettersAnnounceThroughPropertyChanged) {
    TCounted* C = Create<TCounted>(nullptr);
    C->SetValue(3);
    C->SetValue(3);
    C->SetValue(4);
    // The first 3 differs from the initial 0 and the 4 differs from 3, so two announcements are
    // expected; setting the same 3 again is not announced.
    EXPECT_EQ(C->Changes, 2);
    C->Free();
}

// A settings object whose setter goes through the lock it was given, so a change is reported to
// the notify method passed at creation rather than to a virtual override.
class TSettings : public TCBPersistentNotify {
    PN_CLASS(TSettings, TCBPersistentNotify)
    using TCBPersistentNotify::TCBPersistentNotify;
    Integer FGain = 0;
    void SetGain(Integer A) { FLock->Setter(FGain, A); }
};

// Records every Sender handed to Changed, so a test can check which object announced a change and
// how often.
struct TChangeSink {
    std::vector<TObject*> Senders;
    void Changed(TObject* Sender) { Senders.push_back(Sender); }
};

TEST(CBPersistent, SettingsShareTheOwnersLockAndAnnounceThemselves) {
    TCounted* Owner = Create<TCounted>(nullptr);
    TChangeSink Sink;
    // Arguments are the owner, the owner's lock to share, and a method bound to Sink that receives
    // the change notifications.
    TSettings* S = Create<TSettings>(Owner, Owner->Lock(), MakeMethod<&TChangeSink::Changed>(&Sink));
    EXPECT_EQ(S->Lock()->Instance(), Owner->Lock()->Instance());
    EXPECT_EQ(S->GetOwner(), Owner);
    S->SetGain(5);
    // One SetGain call yields exactly one entry, and that entry is the settings object itself.
    EXPECT_EQ(Sink.Senders, std::vector<TObject*>{S});
    EXPECT_EQ(Owner->Changes, 0); // the settings object is announced, not the owner

    // A settings object of a settings object shares the same lock.
    TCBMasterPumping* Pumping = Create<TCBMasterPumping>(static_cast<TCBPersistent*>(S));
    EXPECT_EQ(Pumping->Lock()->Instance(), Owner->Lock()->Instance());
    EXPECT_EQ(Pumping->GetOwner(), S);
    Pumping->Free();
    S->Free();
    Owner->Free();
}

TEST(CBPersistent, CreateWithoutLockRaises) {
    try {
        // With no arguments there is no lock to use; FAIL marks the test as failed if creation
        // returns normally.
        Create<TCBPersistent>();
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Calling TCBPersistent.Create without lock!");
    }
    // An empty IPtr passed explicitly counts as no lock as well.
    EXPECT_THROW(Create<TCBPersistent>(static_cast<TPersistent*>(nullptr), IPtr<ICBLock>()), Exception);
}

TEST(CBMasterPumping, PublishedWithDefaults) {
    IPtr<ICBLock> Lock = TCBLock::New();
    TCBMasterPumping* P = Create<TCBMasterPumping>(static_cast<TPersistent*>(nullptr), Lock);
    std::vector<std::string> Names;
    // Each published property is rendered as name=default, in the order the class reports them.
    for (const TPropInfo* Prop : P->ClassType().Properties())
        Names.push_back(Prop->Name + "=" + std::to_string(Prop->Default));
    EXPECT_EQ(Names, (std::vector<std::string>{"Enabled=0", "Priority=0"}));
    // SetPropValue writes through the property table by name, so the field changes without a
    // direct assignment.
    SetPropValue(P, "Priority", Int64(7));
    EXPECT_EQ(P->FPriority, 7);
    P->Free();
}

// Mirrors TCounted for collection items: Changes counts PropertyChanged calls made by the Setter
// in SetWidth.
class TItem : public TCBCollectionItem {
    PN_CLASS(TItem, TCBCollectionItem)
    explicit TItem(TCollection* ACollection) : TCBCollectionItem(ACollection) {}
    int Changes = 0;
    Integer FWidth = 0;
    void SetWidth(Integer A) { FLock->Setter(FWidth, A); }

protected:
    void PropertyChanged() override { ++Changes; }
};

// Logs each collection event tagged with its name; with AThrow set it raises after logging, so the
// log still shows that a failing observer was called.
class TObserver : public TInterfacedObject, public IPNExtCollectionObserver {
    PN_CLASS(TObserver, TInterfacedObject)
    explicit TObserver(std::vector<std::string>* ALog, const char* AName, bool AThrow = false)
        : FLog(ALog), FName(AName), FThrow(AThrow) {}
    void ItemAdded(TPNExtCollection*, TCollectionItem*) override { Hear("added"); }
    void ItemDeleting(TPNExtCollection*, TCollectionItem*) override { Hear("deleting"); }
    // Answers the observer interface first so the collection can query it, and falls back to the
    // base for all other interfaces.
    bool GetInterface(const TGUID& IID, void** Obj) override {
        return GetInterfaceOf<IPNExtCollectionObserver>(this, IID, Obj) ||
               TInterfacedObject::GetInterface(IID, Obj);
    }

private:
    void Hear(const char* What) {
        FLog->push_back(std::string(FName) + " " + What);
        if (FThrow)
            throw Exception("observer failed");
    }
    std::vector<std::string>* FLog;
    const char* FName;
    bool FThrow;
};

TEST(CBCollection, ItemsShareTheLockAndObserversHearChanges) {
    TCounted* Owner = Create<TCounted>(nullptr);
    TCBCollection* Coll = Create<TCBCollection>(static_cast<TComponent*>(Owner), Owner->Lock(),
                                                TItem::StaticClass());
    std::vector<std::string> Log;
    // Although A throws on every event, B still hears each one and both Add and Delete complete,
    // as the log checked below shows.
    Coll->AddObserver(CreateRef<TObserver>(&Log, "A", true)); // its failures are swallowed
    Coll->AddObserver(CreateRef<TObserver>(&Log, "B"));
    auto* Item = static_cast<TItem*>(Coll->Add());
    EXPECT_EQ(Item->Lock()->Instance(), Owner->Lock()->Instance());
    EXPECT_EQ(Coll->LastIndicatedCount, -1);
    Item->SetWidth(9);
    EXPECT_EQ(Item->Changes, 1);
    // The item's change reaches only its own PropertyChanged, not the PropertyChanged of the
    // collection's owner.
    EXPECT_EQ(Owner->Changes, 0);
    Coll->Delete(0);
    EXPECT_EQ(Log, (std::vector<std::string>{"A added", "B added", "A deleting", "B deleting"}));
    EXPECT_EQ(Coll->GetOwner(), Owner);

    // The collection's own lock forms.
    TCBCollection* Own = Create<TCBCollection>(static_cast<TPersistent*>(nullptr), TItem::StaticClass());
    EXPECT_NE(Own->Lock()->Instance(), Owner->Lock()->Instance());
    IPtr<ICBLock> Given = TCBLock::New();
    TCBCollection* Same = Create<TCBCollection>(static_cast<TPersistent*>(nullptr), Given, TItem::StaticClass());
    // The IPtr itself is compared here, not only the underlying instance.
    EXPECT_EQ(Same->Lock(), Given); // that lock object itself
    Same->Free();
    Own->Free();
    Coll->Free();
    Owner->Free();
}

TEST(PNExtCollection, DestroyedItemClearsTheEditorsCell) {
    TPNExtCollection* Coll = Create<TPNExtCollection>(nullptr, TPNExtCollectionItem::StaticClass());
    auto* Item = static_cast<TPNExtCollectionItem*>(Coll->Add());
    std::int32_t EditorCell = 1234;
    // The item writes 0 into the cell it points at when it is freed, and freeing it also removes
    // it from the collection.
    Item->CurrentEditorPtr = &EditorCell;
    Item->Free();
    EXPECT_EQ(EditorCell, 0);
    EXPECT_EQ(Coll->Count(), 0);
    Coll->Free();
}

} // namespace
