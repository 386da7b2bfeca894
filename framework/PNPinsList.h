// Unit PNPins, pin lists: a component-owned, ordered collection of named pins
// that stores the links of all its pins as one property, "Pins".
//
// A pin of a list is named through the list: its identifier name ends in
// "<list path>._Pin<index>", its display name in "<list path>.<pin name>",
// where an empty pin name shows as "Pin [<index>]". While a form loads, links
// to list pins not created yet go to placeholders, which the list keeps as
// entries (not counted) until a real pin takes their place (AddNamed) or the
// first access after loading drops them.
//
//     FPins = Create<TPNPinList>(this, FLock, true);   // owns its pins
//     FPins->AddNamed(Create<TPNFloatSinkPin>(this), "Left");
//
// Ownership: the list owns its entry names; it frees its pins only when
// PinsOwner is set; placeholders always stay owned by UnloadedPinsList.
// Threads: operations take the list's write lock (its own lock with the
// owner's lock as slave), getters its read lock; wiring is read and written on
// the loading thread.
#pragma once

#include <utility>

#include "framework/PNPinsBase.h"
#include "framework/PNPinsWiring.h"

class TPNPinList : public TPNObject {
    PN_CLASS(TPNPinList, TPNObject)
    // Create.
    TPNPinList(TComponent* AOwner, Boolean IsPinsOwner) : TPNPinList(AOwner, nullptr, IsPinsOwner) {}
    // CreateLock: the owner's lock is the slave of every list lock.
    TPNPinList(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, Boolean IsPinsOwner);
    ~TPNPinList() override;
    void AfterConstruction() override;
    void BeforeDestruction() override;
    static void DeclareProperties(TPropertyDeclarer<TPNPinList>& P);

    IPtr<IPNLockSection> ReadLock() override;
    IPtr<IPNLockSection> WriteLock() override;

    void Add(TPNBasicPin* Item);
    void AddNamed(TPNBasicPin* Item, const std::string& AName);
    void Insert(Integer Index, TPNBasicPin* Item);
    void InsertNamed(Integer Index, TPNBasicPin* Item, const std::string& AName);
    void Remove(TPNBasicPin* Item);
    void Delete(Integer Index);
    void Swap(Integer Index1, Integer Index2);
    // Placeholder entries included; -1 when absent.
    Integer IndexOf(TPNBasicPin* Item);
    void Clear();
    // A name equal to the pin's default name is stored as "".
    void SetPinName(TPNBasicPin* Pin, const std::string& AName);

    // Entries less placeholder entries (drops those once loading is over).
    Integer Count();
    TPNBasicPin* Pins(Integer Index);
    // The stored name, or "Pin [<Index>]" for an empty one.
    std::string PinNames(Integer Index);
    TComponent* Owner() const { return FOwner; }
    Boolean PinsOwner() const { return FPinsOwner; }
    void SetPinsOwner(Boolean AValue) { FPinsOwner = AValue; }
    // The list's property path in its owner ("" when not published).
    std::string Name();
    // All entries, placeholder entries included.
    Integer EntryCount();

    virtual void SetCount(Integer AValue) {}
    void DefineProperties(TFiler& Filer) override;

protected:
    virtual void ReadPins(TReader& Reader);
    virtual void WritePins(TWriter& Writer);
    virtual Boolean IsPinsStored();
    // Links entry AIndex (created as type AType when missing) to the partner
    // named by ALink, resolved as type APartnerType.
    void LinkListPin(Integer AIndex, TPNPinType AType, TPNPinType APartnerType, const TPNStoredLink& ALink);

private:
    void DropPlaceholders();
    void SetOwnerList(TPNBasicPin* Item);
    // Removes entry Index (under the write lock); returns the pin to free
    // when the list owns it.
    TPNBasicPin* DeleteEntry(Integer Index);
    Integer CountProperty() const;
    std::string FixName(const std::string& AName);

    TComponent* FOwner;    // not owned
    IPtr<IPNLock> FOwnerLock;
    std::vector<std::pair<std::string, TPNBasicPin*>> FPinsList; // guarded by the list lock
    Boolean FPinsOwner;
    Integer LastIndicatedCount = -1;
    Integer FUnloadedCount = 0;
    std::string FLoadFormName;
    Boolean FInUnload = false;
};

// The entry a pin writes into its list's "Pins": its state and its links.
TPNStoredPinEntry StoredPinEntryOf(TPNBasicPin* APin);
