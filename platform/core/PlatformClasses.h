// Persistent objects, components, collections and the application object.
//
// TPersistent: Assign/AssignTo (an unsupported pair raises EConvertError
//   "Cannot assign a X to a Y"), GetOwner, DefineProperties for the
//   form-description streaming.
// TComponent: an owner, a name unique among the owner's components, the owned
//   components in insertion order, the component state (loading, designing,
//   destroying ...; a component inserted into a designed one is designed) and
//   Loaded(). Owned components are freed, last first,
//   when their owner is destroyed; an exception that such a Free raises goes
//   to Application()->HandleException once the component is deleted (a
//   destructor passes nothing on).
//   Components answer IInterface without reference counting (they live
//   until freed).
// TCollection/TCollectionItem: ordered items of one item class. An item made
//   with Create<Item>(Collection) joins its collection in AfterConstruction,
//   so the collection's Notify(cnAdded) sees the whole item; an item leaves in
//   BeforeDestruction (cnExtracting); Delete(i) announces cnDeleting first.
// Application(): the application object, root of forms; HandleException
//   reports an exception that a message handler let through.
//
// Ownership: as above; an owner or collection frees what it holds.
// Threads: a component tree belongs to the thread that builds it (the main
// thread); none of these classes lock anything.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/PlatformLists.h"
#include "platform/core/PlatformMethods.h"

class TFiler;
class TReader;
class TWriter;

class TPersistent : public TObject {
    PN_CLASS(TPersistent, TObject)

    virtual void Assign(TPersistent* Source);
    virtual TPersistent* GetOwner() { return nullptr; }
    virtual std::string GetNamePath();

protected:
    virtual void AssignTo(TPersistent* Dest);
    virtual void DefineProperties(TFiler& Filer) {}
    [[noreturn]] void AssignError(TPersistent* Source);

    friend class TFiler;
};

// Routines of a defined property: a value read or written with the filer's
// value calls, or a block of bytes.
using TReaderProc = std::function<void(TReader& Reader)>;
using TWriterProc = std::function<void(TWriter& Writer)>;
using TBinaryReadProc = std::function<void(const std::vector<std::uint8_t>& Data)>;
using TBinaryWriteProc = std::function<void(std::vector<std::uint8_t>& Data)>;

// Base of the form-description reader and writer (the streaming layer). An
// object's DefineProperties names its extra stored values here: the writer
// stores the ones with data, the reader hands it the one being read.
class TFiler : public TObject {
    PN_CLASS(TFiler, TObject)

    virtual void DefineProperty(const std::string& Name, TReaderProc ReadData,
                                TWriterProc WriteData, bool HasData) = 0;
    virtual void DefineBinaryProperty(const std::string& Name, TBinaryReadProc ReadData,
                                      TBinaryWriteProc WriteData, bool HasData) = 0;

    // Lets a filer run an object's DefineProperties.
    static void CallDefineProperties(TPersistent* AObject, TFiler& AFiler) {
        AObject->DefineProperties(AFiler);
    }
};

enum class TComponentStateFlag {
    csLoading,
    csReading,
    csWriting,
    csDestroying,
    csDesigning,
    csAncestor,
    csUpdating,
    csFixups,
    csInline,
    csDesignInstance,
};
using TComponentState = TSet<TComponentStateFlag>;

class TComponent : public TPersistent, public virtual IInterface {
    PN_CLASS(TComponent, TPersistent)

    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    // IInterface without counting: the component lives until it is freed.
    HRESULT QueryInterface(const TGUID& IID, void** Obj) override;
    std::int32_t _AddRef() override { return -1; }
    std::int32_t _Release() override { return -1; }
    bool GetInterface(const TGUID& IID, void** Obj) override;

    void BeforeDestruction() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    // Renames the component; raises EComponentError when a sibling has the name.
    virtual void SetName(const std::string& AName);
    int ComponentCount() const { return FComponents.Count(); }
    TComponent* Components(int AIndex) const { return FComponents[AIndex]; }
    int ComponentIndex() const;
    TComponent* FindComponent(const std::string& AName) const;
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponentState ComponentState() const { return FComponentState; }
    bool InState(TComponentStateFlag AFlag) const { return FComponentState.Contains(AFlag); }
    // State changes for the streaming layer and tests.
    void SetState(TComponentStateFlag AFlag, bool AOn);
    // Sets or clears designing on this component and every owned one.
    void SetDesigning(bool AValue, bool SetChildren = true);
    // Marks this component and every owned one as being destroyed.
    void Destroying();

    // Called once a component has been read from a form description; clears
    // csLoading.
    virtual void Loaded();

    TPersistent* GetOwner() override { return FOwner; }
    std::string GetNamePath() override { return FName; }

private:
    TComponent* FOwner = nullptr; // not owned
    std::string FName;
    TListOf<TComponent*> FComponents; // owned, insertion order
    TComponentState FComponentState;
};

class TCollection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
    PN_CLASS(TCollectionItem, TPersistent)

    explicit TCollectionItem(TCollection* ACollection) : FPendingCollection(ACollection) {}
    ~TCollectionItem() override;

    void AfterConstruction() override;
    void BeforeDestruction() override;

    TCollection* Collection() const { return FCollection; }
    void SetCollection(TCollection* ACollection);
    int Index() const;
    TPersistent* GetOwner() override;

private:
    friend class TCollection;
    TCollection* FPendingCollection = nullptr; // until AfterConstruction
    TCollection* FCollection = nullptr;        // not owned
};

class TCollection : public TPersistent {
    PN_CLASS(TCollection, TPersistent)

    explicit TCollection(const TClassInfo& AItemClass) : FItemClass(&AItemClass) {}
    void BeforeDestruction() override;

    const TClassInfo& ItemClass() const { return *FItemClass; }
    int Count() const { return FItems.Count(); }
    TCollectionItem* Items(int AIndex) const { return FItems[AIndex]; }
    // A new item of the item class, appended.
    TCollectionItem* Add();
    TCollectionItem* Insert(int AIndex);
    void Delete(int AIndex);
    void Clear();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Replaces the items by copies of Source's items when Source is a collection.
    void Assign(TPersistent* Source) override;

protected:
    virtual void Notify(TCollectionItem* Item, TCollectionNotification Action) {}
    // Runs after a change when no update is in progress (Item null: many items).
    virtual void Update(TCollectionItem* Item) {}
    void Changed();

private:
    friend class TCollectionItem;
    void InsertItem(TCollectionItem* Item);
    void RemoveItem(TCollectionItem* Item);

    const TClassInfo* FItemClass;
    TListOf<TCollectionItem*> FItems; // owned
    int FUpdateCount = 0;
};

using TExceptionEvent = TMethod<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
    PN_CLASS(TApplication, TComponent)

    explicit TApplication(TComponent* AOwner) : TComponent(AOwner) {}

    // Reports the exception being handled (call inside a catch block): to
    // OnException when assigned, else on standard error as "Exception: message".
    void HandleException(TObject* Sender);

    TExceptionEvent OnException;
};

// The application object of the process.
TApplication* Application();
