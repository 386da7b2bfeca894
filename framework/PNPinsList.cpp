/*
 * Keeps an ordered list of named pins for a component. Placeholder entries (TPNUnloadedPin) are
 * counted in FUnloadedCount and left out of Count. A real pin added later takes a placeholder's
 * slot, and Count and Pins drop the remaining placeholders once the owner is neither designing nor
 * loading. Changes run under the list's write lock, while frees and hand-overs happen after it is
 * released because pins look into the list again. The list registers itself globally, and
 * DefineProperties reads and writes the stored wiring, recreating pins by name and connecting them
 * to their partners.
 */
#include "framework/PNPinsList.h"

#include "framework/PNPinsNames.h"
#include "framework/PNPinsObservers.h"
#include "framework/PNPinsSource.h"

namespace {
// An empty stored name means this default, so the entry at index 2 reads as "Pin [2]".
std::string DefaultPinName(Integer Index) { return "Pin [" + std::to_string(Index) + "]"; }
} // namespace

// IsPinsOwner decides whether pins that are deleted, removed or cleared get freed.
TPNPinList::TPNPinList(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, Boolean IsPinsOwner)
    : FOwner(AOwner), FOwnerLock(AOwnerLock), FPinsOwner(IsPinsOwner) {}

TPNPinList::~TPNPinList() { Clear(); }

void TPNPinList::DeclareProperties(TPropertyDeclarer<TPNPinList>& P) {
    P.Property("Count", &TPNPinList::CountProperty, &TPNPinList::SetCount).Stored(false);
}

void TPNPinList::AfterConstruction() {
    TPNObject::AfterConstruction();
    {
        TPNCriticalSectionGuard Guard(PinRegistryLock);
        // Registration is skipped when the global registry does not exist.
        if (PinListRegistry)
            PinListRegistry->Add(this);
    }
    NotifyPinListCreated(this);
}

void TPNPinList::BeforeDestruction() {
    NotifyPinListDestroying(this);
    {
        TPNCriticalSectionGuard Guard(PinRegistryLock);
        if (PinListRegistry)
            PinListRegistry->Remove(this);
    }
    TPNObject::BeforeDestruction();
}

IPtr<IPNLockSection> TPNPinList::ReadLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleReadLockSection>(FIntLock, FOwnerLock));
}

IPtr<IPNLockSection> TPNPinList::WriteLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleWriteLockSection>(FIntLock, FOwnerLock));
}

Integer TPNPinList::CountProperty() const { return const_cast<TPNPinList*>(this)->Count(); }

// Runs only outside design and loading, and never re-entrantly (FInUnload). It walks from the back
// so that erasing keeps earlier indices valid, and stops once none are left. Example: [P0, U, P1,
// U] with count 2 becomes [P0, P1]. Dropped placeholders leave list ownership but are not freed
// here.
void TPNPinList::DropPlaceholders() {
    if (FInUnload || FUnloadedCount == 0 || !FOwner)
        return;
    if (FOwner->InState(TComponentStateFlag::csDesigning) || FOwner->InState(TComponentStateFlag::csLoading))
        return;
    FInUnload = true;
    for (Integer I = static_cast<Integer>(FPinsList.size()) - 1; I >= 0 && FUnloadedCount > 0; --I)
        if (auto* U = dynamic_cast<TPNUnloadedPin*>(FPinsList[I].second)) {
            U->SetOwnedByList(false);
            FPinsList.erase(FPinsList.begin() + I);
            --FUnloadedCount;
        }
    FInUnload = false;
}

// Takes the write lock because it may drop placeholders. It counts real pins only: 5 entries with
// 2 placeholders still present give 3.
Integer TPNPinList::Count() {
    IPtr<IPNLockSection> W = WriteLock();
    DropPlaceholders();
    return static_cast<Integer>(FPinsList.size()) - FUnloadedCount;
}

// Placeholders are included here, so EntryCount can exceed Count.
Integer TPNPinList::EntryCount() {
    IPtr<IPNLockSection> R = ReadLock();
    return static_cast<Integer>(FPinsList.size());
}

// at() checks Index against the list as it stands after any placeholders were dropped.
TPNBasicPin* TPNPinList::Pins(Integer Index) {
    IPtr<IPNLockSection> W = WriteLock();
    DropPlaceholders();
    return FPinsList.at(Index).second;
}

std::string TPNPinList::PinNames(Integer Index) {
    IPtr<IPNLockSection> R = ReadLock();
    const std::string& N = FPinsList.at(Index).first;
    return N.empty() ? DefaultPinName(Index) : N;
}

std::string TPNPinList::Name() { return FindPropertyPath(FOwner, "TPNPinList", this); }

void TPNPinList::SetOwnerList(TPNBasicPin* Item) {
    if (Item->Owner() == FOwner) {
        Item->SetOwnerPinList(this);
        NotifyPinChanged(Item);
    }
}

// A placeholder item is appended and counted. A real item takes the first placeholder's slot when
// one exists, otherwise it is appended. Example: entries [U, P0] plus a new pin X give [X, P0]
// with Index 0, after which U's PopulatePinAndDestroy is called with X.
void TPNPinList::AddNamed(TPNBasicPin* Item, const std::string& AName) {
    Integer Index = -1;
    TPNUnloadedPin* Replaced = nullptr;
    {
        IPtr<IPNLockSection> W = WriteLock();
        if (auto* U = dynamic_cast<TPNUnloadedPin*>(Item)) {
            U->SetOwnedByList(true);
            ++FUnloadedCount;
        } else if (FUnloadedCount > 0) {
            for (std::size_t I = 0; I < FPinsList.size() && !Replaced; ++I)
                if ((Replaced = dynamic_cast<TPNUnloadedPin*>(FPinsList[I].second))) {
                    FPinsList[I] = {AName, Item};
                    Index = static_cast<Integer>(I);
                    --FUnloadedCount;
                }
        }
        if (Index < 0) {
            FPinsList.push_back({AName, Item});
            Index = static_cast<Integer>(FPinsList.size()) - 1;
        }
        LastIndicatedCount = -1;
    }
    // Without the list lock: the hand-over takes pin locks, and pins take the
    // list's lock when they build their names.
    if (Replaced) {
        Replaced->SetOwnedByList(false);
        Replaced->PopulatePinAndDestroy(Item);
    }
    SetOwnerList(Item);
    NotifyPinListChanged(this);
    NotifyPinListPinAdded(this, Item, Index);
}

void TPNPinList::Add(TPNBasicPin* Item) {
    AddNamed(Item, "");
    NotifyPinChanged(Item);
}

// An Index at or past the real-pin count goes to AddNamed, so it may fill a placeholder slot. A
// negative Index inserts at 0, while the notice still reports the Index as passed.
void TPNPinList::InsertNamed(Integer Index, TPNBasicPin* Item, const std::string& AName) {
    IPtr<IPNLockSection> W = WriteLock();
    if (Index >= static_cast<Integer>(FPinsList.size()) - FUnloadedCount) {
        AddNamed(Item, AName);
        return;
    }
    if (auto* U = dynamic_cast<TPNUnloadedPin*>(Item)) {
        U->SetOwnedByList(true);
        ++FUnloadedCount;
    }
    FPinsList.insert(FPinsList.begin() + std::max<Integer>(Index, 0), {AName, Item});
    LastIndicatedCount = -1;
    SetOwnerList(Item);
    NotifyPinListChanged(this);
    NotifyPinListPinAdded(this, Item, Index);
}

void TPNPinList::Insert(Integer Index, TPNBasicPin* Item) {
    InsertNamed(Index, Item, "");
    NotifyPinChanged(Item);
}

// Called with the write lock held. It returns the pin only when the list owns it and it is no
// placeholder, so the caller frees it after unlocking. Otherwise it returns null, and a pin the
// list does not own loses its link to this list only if it still points here.
TPNBasicPin* TPNPinList::DeleteEntry(Integer Index) {
    TPNBasicPin* P = FPinsList.at(Index).second;
    NotifyPinListPinRemoved(this, P, Index);
    FPinsList.erase(FPinsList.begin() + Index);
    LastIndicatedCount = -1;
    if (auto* U = dynamic_cast<TPNUnloadedPin*>(P)) {
        --FUnloadedCount;
        U->SetOwnedByList(false);
    } else if (FPinsOwner) {
        return P;
    } else if (P->OwnerPinList() == this) {
        P->SetOwnerPinList(nullptr);
        NotifyPinChanged(P);
    }
    return nullptr;
}

void TPNPinList::Delete(Integer Index) {
    TPNBasicPin* Owned;
    {
        IPtr<IPNLockSection> W = WriteLock();
        Owned = DeleteEntry(Index);
    }
    ::Free(Owned); // without the list lock, as in Clear
    NotifyPinListChanged(this);
}

void TPNPinList::Remove(TPNBasicPin* Item) {
    std::vector<TPNBasicPin*> Owned;
    {
        IPtr<IPNLockSection> W = WriteLock();
        // Goes backwards so erasing keeps lower indices valid; every occurrence of Item is
        // removed.
        for (Integer I = static_cast<Integer>(FPinsList.size()) - 1; I >= 0; --I)
            if (FPinsList[I].second == Item)
                if (TPNBasicPin* P = DeleteEntry(I))
                    Owned.push_back(P);
    }
    for (TPNBasicPin* P : Owned)
        ::Free(P);
    NotifyPinListChanged(this);
}

void TPNPinList::Swap(Integer Index1, Integer Index2) {
    IPtr<IPNLockSection> W = WriteLock();
    // The notice is sent before the swap, with both pins still at their old indices.
    NotifyPinListPinsSwapped(this, FPinsList.at(Index1).second, Index1, Index2, FPinsList.at(Index2).second);
    std::swap(FPinsList[Index1], FPinsList[Index2]);
    LastIndicatedCount = -1;
    NotifyPinListChanged(this);
}

Integer TPNPinList::IndexOf(TPNBasicPin* Item) {
    IPtr<IPNLockSection> R = ReadLock();
    for (std::size_t I = 0; I < FPinsList.size(); ++I)
        if (FPinsList[I].second == Item)
            return static_cast<Integer>(I);
    return -1;
}

void TPNPinList::Clear() {
    // Taken out first, and freed without the list lock: a pin being freed
    // builds its name, which looks into the list.
    std::vector<std::pair<std::string, TPNBasicPin*>> Entries;
    {
        IPtr<IPNLockSection> W = WriteLock();
        // The swap empties FPinsList in one step, so the loop below works on entries the list no
        // longer holds.
        Entries.swap(FPinsList);
        FUnloadedCount = 0;
        LastIndicatedCount = -1;
    }
    for (auto& [N, P] : Entries) {
        if (auto* U = dynamic_cast<TPNUnloadedPin*>(P))
            U->SetOwnedByList(false);
        else if (FPinsOwner)
            ::Free(P);
        else if (P->OwnerPinList() == this) {
            P->SetOwnerPinList(nullptr);
            NotifyPinChanged(P);
        }
    }
    NotifyPinListChanged(this);
}

void TPNPinList::SetPinName(TPNBasicPin* Pin, const std::string& AName) {
    IPtr<IPNLockSection> W = WriteLock();
    // Only the first size-minus-FUnloadedCount entries are searched.
    const Integer N = static_cast<Integer>(FPinsList.size()) - FUnloadedCount;
    for (Integer I = 0; I < N; ++I) {
        if (FPinsList[I].second != Pin)
            continue;
        // A name equal to the slot's default is stored as empty. Example: naming the pin at index
        // 1 "Pin [1]" keeps it on the default, so it shows its new index's name after a move.
        std::string Stored = AName == DefaultPinName(I) ? std::string() : AName;
        if (Stored != FPinsList[I].first) {
            FPinsList[I].first = Stored;
            LastIndicatedCount = -1;
            NotifyPinChanged(Pin);
        }
        return;
    }
}

// Stored wiring

std::string TPNPinList::FixName(const std::string& AName) {
    // Passes the form name read at load and the root's current name to ReplaceLoadFormName. With
    // no root, AName is returned unchanged.
    TComponent* Root = GetRootComponent(FOwner);
    return Root ? ReplaceLoadFormName(FLoadFormName, Root->Name(), AName, false) : AName;
}

// Form is written only when the owner has a root, and Pins only when some pin is connected.
// PinsOwner has no writer, so it is only ever read.
void TPNPinList::DefineProperties(TFiler& Filer) {
    TPNObject::DefineProperties(Filer);
    Filer.DefineProperty(
        "Form", [this](TReader& R) { FLoadFormName = ReadFormValue(R); },
        [this](TWriter& W) {
            TComponent* Root = GetRootComponent(FOwner);
            WriteFormValue(W, Root ? Root->Name() : std::string());
        },
        GetRootComponent(FOwner) != nullptr);
    Filer.DefineProperty(
        "Pins", [this](TReader& R) { ReadPins(R); }, [this](TWriter& W) { WritePins(W); }, IsPinsStored());
    Filer.DefineProperty("PinsOwner", [](TReader& R) { ReadPinsOwnerValue(R); }, nullptr, false);
}

// Uses Count and Pins, so it may drop placeholders as a side effect.
Boolean TPNPinList::IsPinsStored() {
    const Integer N = Count();
    for (Integer I = 0; I < N; ++I)
        if (Pins(I)->IsConnected())
            return true;
    return false;
}

void TPNPinList::WritePins(TWriter& Writer) {
    std::vector<TPNStoredPinEntry> Entries;
    const Integer N = Count();
    for (Integer I = 0; I < N; ++I)
        Entries.push_back(StoredPinEntryOf(Pins(I)));
    WritePinsValue(Writer, Entries);
}

// For an entry with state, the pin at that index first resolves placeholders and joins its named
// dispatcher, then its state pins are linked. Links follow the entry's kind: lkSource links a sink
// to a source, lkSinks a source to sinks, and lkSources a multi-sink to sources. Any other kind is
// ignored.
void TPNPinList::ReadPins(TReader& Reader) {
    std::vector<TPNStoredPinEntry> Entries =
        ReadPinsValue(Reader, [this](int Index) { return Index < EntryCount(); });
    for (Integer I = 0; I < static_cast<Integer>(Entries.size()); ++I) {
        const TPNStoredPinEntry& E = Entries[I];
        if (E.HasState) {
            if (I < EntryCount()) {
                TPNBasicPin* P = FPinsList[I].second;
                P->PopulateUnloadedPins();
                P->JoinDispatcherByName(E.State.DispatcherName);
            }
            for (const std::string& S : E.StatePins)
                LinkListPin(I, ptState, ptState, {"State", S, ""});
        }
        for (const TPNStoredLink& L : E.Links)
            switch (E.LinkKind) {
            case TPNStoredLinkKind::lkSource:
                LinkListPin(I, ptSink, ptSource, L);
                break;
            case TPNStoredLinkKind::lkSinks:
                LinkListPin(I, ptSource, ptSink, L);
                break;
            case TPNStoredLinkKind::lkSources:
                LinkListPin(I, ptMultiSink, ptSource, L);
                break;
            default:
                break;
            }
    }
}

// For an existing entry, a placeholder in UnloadedPinsList that matches the pin's ident name, or
// else its display name, hands over to the pin. For an index past the end, AIndex minus EntryCount
// plus 1 pins of AType are created and appended; entry 3 is named like
// "<root>.<owner>.<list>._Pin3", passed through FixName. The partner and optional after-pin are
// then found or created, and a null partner leaves the pin unlinked.
void TPNPinList::LinkListPin(Integer AIndex, TPNPinType AType, TPNPinType APartnerType,
                             const TPNStoredLink& ALink) {
    TComponent* Root = GetRootComponent(FOwner);
    TPNBasicPin* Pin;
    if (AIndex < EntryCount()) {
        Pin = FPinsList[AIndex].second;
        TPNBasicPin* Found = GetByIdentName(UnloadedPinsList, Root, Pin->GetFullIdentName(false));
        if (!Found)
            Found = GetByDisplayName(UnloadedPinsList, Root, Pin->GetFullName(false));
        if (auto* U = dynamic_cast<TPNUnloadedPin*>(Found); U && U != Pin)
            U->PopulatePinAndDestroy(Pin);
    } else {
        while (EntryCount() <= AIndex) {
            std::string N = FixName((Root ? Root->Name() : std::string()) + "." +
                                    (FOwner ? FOwner->Name() : std::string()) + "." + Name() + "._Pin" +
                                    std::to_string(EntryCount()));
            Add(GetByNameCreate(Root, AType, N, N, N));
        }
        Pin = FPinsList[AIndex].second;
    }
    const std::string CreatedFrom = Pin->GetFullName(true);
    TPNBasicPin* After = nullptr;
    if (!ALink.AfterPin.empty()) {
        std::string A = FixName(ALink.AfterPin);
        After = GetByNameCreate(Root, ptSink, A, A, CreatedFrom);
    }
    TPNBasicPin* Partner =
        GetByNameCreate(Root, APartnerType, FixName(ALink.IdentName), FixName(ALink.Display()), CreatedFrom);
    if (!Partner)
        return;
    // A source pin connects through InternalConnectAfter, and any other pin through ConnectAfter.
    if (auto* Source = dynamic_cast<TPNSourcePin*>(Pin))
        Source->InternalConnectAfter(Partner, After);
    else
        Pin->ConnectAfter(Partner, After);
}
