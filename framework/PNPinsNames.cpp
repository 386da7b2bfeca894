/*
 * Builds and resolves pin names by walking published properties, and implements the placeholder
 * pin for names that are not loaded yet. A name walk descends from a component through its
 * class-typed published properties. It recurses into nested persistent objects that are not
 * components, and a visited set keeps each shared object to one visit. Look-ups scan a pin list
 * under PinRegistryLock and compare identifier or display names against the caller's root. A
 * placeholder records link entries in FConnectedPins under its own read/write lock;
 * PopulatePinAndDestroy later redirects other pins to the real pin, replays the entries onto it,
 * and then unregisters and frees the placeholder.
 */
#include "framework/PNPinsNames.h"

#include <set>

#include "framework/PNPinsList.h"
#include "framework/PNPinsSink.h"

namespace {
// Both class names are checked, so a descendant of either base counts as a form; GetRootComponent
// stops climbing at such a component.
Boolean IsForm(TComponent* C) { return C->InheritsFrom("TForm") || C->InheritsFrom("TCustomForm"); }

// Drops the root segment: "Form1.Filter1.Out" gives "Filter1.Out", and a name without a dot comes
// back whole.
std::string WithoutFirstSegment(const std::string& S) {
    size_t Dot = S.find('.');
    return Dot == std::string::npos ? S : S.substr(Dot + 1);
}

// Root segment of a dotted name: "Form1.Filter1" gives "Form1", and a name without a dot gives the
// empty string.
std::string FirstSegment(const std::string& S) {
    size_t Dot = S.find('.');
    return Dot == std::string::npos ? std::string() : S.substr(0, Dot);
}

// The published class-typed properties of AObject holding an object.
template <class Visit> void ForEachObjectProperty(TObject* AObject, Visit AVisit) {
    // Only class-kind properties with a getter are read; a value that is not an object pointer, or
    // is null, is skipped. A visitor that returns false ends the walk early.
    for (const TPropInfo* P : AObject->ClassType().Properties()) {
        if (P->Kind != TTypeKind::tkClass || !P->Get)
            continue;
        TValue V = P->Get(AObject);
        auto* Obj = std::get_if<TObject*>(&V);
        if (Obj && *Obj)
            if (!AVisit(P->Name, *Obj))
                return;
    }
}

// Components in csDestroying are treated as having no properties: SearchPath answers "" for them,
// and CollectAt adds nothing but still reports success.
bool IsDestroyingComponent(TObject* O) {
    auto* C = dynamic_cast<TComponent*>(O);
    return C && C->InState(TComponentStateFlag::csDestroying);
}

// Depth-first search for ATarget; the first match wins, and its path is the dotted property names
// appended to APrefix, e.g. "Settings.Out" when ATarget is the Out property of the Settings
// object. Property values that are components are compared but never entered. AClassName is only
// passed along.
std::string SearchPath(TObject* AObject, const std::string& APrefix, const std::string& AClassName,
                       TObject* ATarget, std::set<TObject*>& AVisited) {
    if (IsDestroyingComponent(AObject))
        return "";
    std::string Result;
    ForEachObjectProperty(AObject, [&](const std::string& Name, TObject* Value) {
        if (Value == ATarget) {
            Result = APrefix + Name;
            return false;
        }
        // The object is marked visited before the recursion, so two properties that share one
        // object, or a back-reference, are searched only once.
        if (Is<TPersistent>(Value) && !Is<TComponent>(Value) && !AVisited.count(Value)) {
            AVisited.insert(Value);
            // An empty nested result lets the walk go on to the next property, and a non-empty one
            // stops it.
            Result = SearchPath(Value, APrefix + Name + ".", AClassName, ATarget, AVisited);
            return Result.empty();
        }
        return true;
    });
    return Result;
}

// Appends every object property that inherits from AClassName, with its dotted path. It recurses
// into nested non-component persistents with a growing prefix, and at depth above 20 it returns
// false at once.
Boolean CollectAt(TObject* AObject, const std::string& APrefix, const std::string& AClassName,
                  TPNNamedPins& AStrings, Integer ADepth, std::set<TObject*>& AVisited) {
    if (ADepth > 20)
        return false;
    if (IsDestroyingComponent(AObject))
        return true;
    ForEachObjectProperty(AObject, [&](const std::string& Name, TObject* Value) {
        // The class test comes before the persistent test, so a matching object is added and never
        // descended into.
        if (Value->InheritsFrom(AClassName))
            AStrings.push_back({APrefix + Name, Value});
        else if (Is<TPersistent>(Value) && !Is<TComponent>(Value) && !AVisited.count(Value)) {
            AVisited.insert(Value);
            CollectAt(Value, APrefix + Name + ".", AClassName, AStrings, ADepth + 1, AVisited);
        }
        return true;
    });
    return true;
}
} // namespace

void CheckNameThread() {
    if (CurrentThreadId() != MainThreadId())
        throw EPNException("Pin names are built and looked up on the main thread only.");
}

// Climbs until a form, a component without owner, or one owned by the Application object. For
// example, Button1 owned by Form1, which the Application object owns: the climb moves to Form1
// and, since Form1's owner is the Application object, returns Form1.
TComponent* GetRootComponent(TComponent* AComponent) {
    TComponent* C = AComponent;
    while (C) {
        TComponent* O = C->Owner();
        if (!O || O == Application() || IsForm(C))
            return C;
        C = O;
    }
    return nullptr;
}

Boolean InheritsFromClassName(TObject* AObject, const std::string& AClassName) {
    return AObject && AObject->InheritsFrom(AClassName);
}

// An exception raised by a property getter during the walk turns into "", the same as not found;
// the thread check runs before the try and still raises.
std::string FindPropertyPath(TComponent* AComponent, const std::string& AClassName, TObject* ATarget) {
    CheckNameThread();
    if (!AComponent)
        return "";
    try {
        std::set<TObject*> Visited;
        return SearchPath(AComponent, "", AClassName, ATarget, Visited);
    } catch (...) {
        return "";
    }
}

// Exceptions raised during the walk are reported as false; the thread check sits outside the try
// and still raises.
Boolean CollectPublishedPins(TComponent* AComponent, const std::string& AClassName,
                             TPNNamedPins& AStrings, Boolean AUseIdentNames) {
    CheckNameThread();
    try {
        std::set<TObject*> Visited;
        return CollectAt(AComponent, "", AClassName, AStrings, 0, Visited);
    } catch (...) {
        return false;
    }
}

// A pin held by a pin list of its own owner is named by list and index, e.g. "Inputs._Pin2" with
// ident names, or "Inputs." plus the list's name for index 2 otherwise. Any other pin is found by
// property search from its owner. The owner's name goes in front, and the root name too when
// AIncludeRoot is set.
std::string BuildPinName(TPNPin* APin, Boolean AIncludeRoot, Boolean AUseIdentNames) {
    CheckNameThread();
    if (!APin)
        return "";
    TComponent* Owner = APin->GetOwner();
    // A pin without owner gets a fixed marker in place of a path.
    if (!Owner)
        return "(No owner)";
    std::string Path;
    auto* List = dynamic_cast<TPNPinList*>(APin->OwnerPinList());
    // A list owned by another component, or an IndexOf of -1, sends the pin to the property
    // search.
    Integer Index = List && List->Owner() == Owner ? List->IndexOf(APin) : -1;
    if (Index >= 0)
        Path = List->Name() + "." + (AUseIdentNames ? "_Pin" + std::to_string(Index) : List->PinNames(Index));
    else
        Path = FindPropertyPath(Owner, "TPNPin", APin);
    std::string Name = Owner->Name() + "." + Path;
    if (AIncludeRoot)
        Name = APin->GetRootName() + "." + Name;
    return Name;
}

// Walks ARoot's owned components depth first and lists each one's own published pins that APin
// accepts. An entry is named component, separator, property path, with APrefix and the separator
// in front when APrefix is not empty, e.g. "Form1/Filter1/Out" for prefix "Form1" and separator
// "/". A failed walk makes the result false, but listing continues.
Boolean CollectConnectablePins(TPNNamedPins& AList, TComponent* ARoot, TPNBasicPin* APin,
                               const std::string& ASeparator, const std::string& APrefix, Byte AFlags) {
    CheckNameThread();
    // A null root lists nothing and counts as success.
    if (!ARoot)
        return true;
    Boolean Result = true;
    for (Integer I = 0; I < ARoot->ComponentCount(); ++I) {
        TComponent* C = ARoot->Components(I);
        TPNNamedPins Temp;
        if (!CollectPublishedPins(C, "TPNPin", Temp, (AFlags & 2) != 0))
            Result = false;
        for (auto& [Name, Obj] : Temp) {
            auto* Pin = static_cast<TPNBasicPin*>(Obj);
            // A pin reached through a property but owned by another component is skipped, so a pin
            // is listed only under its owning component.
            if (Pin->GetOwner() != C)
                continue;
            // With bit 0 set the test is compatibility, and bit 2 also drops pins that APin
            // directly depends on; without bit 0, CanConnectTo decides and bit 2 has no effect.
            Boolean Accept = (AFlags & 1) ? APin->IsCompatible(Pin, true) &&
                                                (!(AFlags & 4) || !APin->DirectDependsOn(Pin))
                                          : APin->CanConnectTo(Pin, true);
            if (!Accept)
                continue;
            std::string Full = C->Name() + ASeparator + Name;
            AList.push_back({APrefix.empty() ? Full : APrefix + ASeparator + Full, Pin});
        }
        // Sub-components are walked with the same prefix, so a nested entry carries only its
        // immediate owner's name, not the whole owner chain.
        if (C->ComponentCount() > 0 &&
            !CollectConnectablePins(AList, C, APin, ASeparator, APrefix, AFlags))
            Result = false;
    }
    return Result;
}

Boolean CollectConnectablePinsOfRoot(TPNNamedPins& AList, TComponent* ARoot, TPNBasicPin* APin,
                                     Byte AFlags, const std::string& APrefix,
                                     const std::string& ASeparator) {
    // The walk starts at the root of ARoot, not at ARoot itself; the flags, prefix and separator
    // come in a different order than in CollectConnectablePins.
    return CollectConnectablePins(AList, GetRootComponent(ARoot), APin, ASeparator, APrefix, AFlags);
}

Boolean CollectConnectablePinsOfOwnRoot(TPNNamedPins& AList, TPNBasicPin* APin,
                                        const std::string& ASeparator, Byte AFlags) {
    // Lists pins connectable to APin within the root of APin's own owner, with no prefix.
    return CollectConnectablePins(AList, GetRootComponent(APin->GetOwner()), APin, ASeparator, "", AFlags);
}

// Look-ups

TPNBasicPin* GetByIdentName(TObjectList* AList, TComponent* ARoot, const std::string& APinName) {
    // Scans AList in order and answers the first match; S is APinName without its root segment, so
    // a stored name without the root can also match.
    CheckNameThread();
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    if (!AList)
        return nullptr;
    const std::string S = WithoutFirstSegment(APinName);
    for (TObject* O : *AList) {
        auto* P = static_cast<TPNBasicPin*>(O);
        TComponent* Root = P->GetRoot();
        const std::string WithRoot = P->GetFullIdentName(true);
        // For a pin rooted elsewhere than ARoot: it is skipped when its root name equals ARoot's
        // name, and otherwise it matches only on its full name with root.
        if (Root && ARoot && Root != ARoot) {
            if (P->GetRootName() == ARoot->Name())
                continue;
            if (WithRoot == APinName)
                return P;
        } else if (ARoot && P->GetRootName() != ARoot->Name()) {
            // A pin with no root (such as a placeholder) whose root name differs from ARoot's
            // matches on the full name or on the name stripped of its first segment.
            if (WithRoot == APinName || WithRoot == S)
                return P;
        } else if (P->GetFullIdentName(false) == APinName || WithRoot == APinName || WithRoot == S) {
            return P;
        }
    }
    return nullptr;
}

TPNBasicPin* GetByDisplayName(TObjectList* AList, TComponent* ARoot, const std::string& APinName) {
    // A pin rooted elsewhere than ARoot is skipped; any other pin matches on its display name,
    // with or without root.
    CheckNameThread();
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    if (!AList)
        return nullptr;
    for (TObject* O : *AList) {
        auto* P = static_cast<TPNBasicPin*>(O);
        TComponent* Root = P->GetRoot();
        if (Root && ARoot && Root != ARoot)
            continue;
        if (P->GetFullName(false) == APinName || P->GetFullName(true) == APinName)
            return P;
    }
    return nullptr;
}

TPNBasicPin* GetByNameCreate(TComponent* ARoot, TPNPinType AType, const std::string& APinIdentName,
                             const std::string& APinDisplayName, const std::string& ACreatedFrom) {
    CheckNameThread();
    // An empty identifier name neither looks up nor creates anything.
    if (APinIdentName.empty())
        return nullptr;
    // Look-up and creation under one hold of the registry lock: one name, one
    // placeholder. (The new placeholder's own lock is free, so nothing is
    // waited for under the registry lock.)
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    // The identifier name is tried first, then the display name, both in AllPinsList; only when
    // both miss is a placeholder made, and its constructor registers it in UnloadedPinsList.
    if (TPNBasicPin* P = GetByIdentName(AllPinsList, ARoot, APinIdentName))
        return P;
    if (TPNBasicPin* P = GetByDisplayName(AllPinsList, ARoot, APinDisplayName))
        return P;
    return Create<TPNUnloadedPin>(ARoot, AType, APinIdentName, APinDisplayName, ACreatedFrom);
}

// TPNUnloadedPin

TPNUnloadedPin::TPNUnloadedPin(TComponent* ARoot, TPNPinType AType, const std::string& APinIdentName,
                               const std::string& APinDisplayName, const std::string& ACreatedFrom)
    : FDisplayName(APinDisplayName), FIdentName(APinIdentName), FType(AType),
      FConnectedPins(Create<TPNPinEntryList>()), FCreatedFrom(ACreatedFrom) {
    // With a null ARoot, FDesignTime stays false and FRoot stays null. FRoot is set only when the
    // identifier's first segment is the root's name: "Form1.Filter1.In" under Form1 sets it, and
    // under Form2 it stays null.
    if (ARoot) {
        FDesignTime = ARoot->InState(TComponentStateFlag::csDesigning);
        if (ARoot->Name() == FirstSegment(APinIdentName))
            FRoot = ARoot;
    }
    // From here UnloadedPinsList owns the placeholder.
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    if (UnloadedPinsList)
        UnloadedPinsList->Add(this);
}

TPNUnloadedPin::~TPNUnloadedPin() {
    IPtr<IPNDestroyLockSection> D = FDestroyLock->DestroyLock();
    FreeAndNil(FConnectedPins);
}

Integer TPNUnloadedPin::EntryCount() {
    IPtr<IPNLockSection> R = ReadLock();
    return FConnectedPins->Count();
}

// Last dot segment of the display name, e.g. "Out" from "Form1.Filter1.Out"; the whole name when
// there is no dot.
std::string TPNUnloadedPin::GetName() {
    size_t Dot = FDisplayName.rfind('.');
    return Dot == std::string::npos ? FDisplayName : FDisplayName.substr(Dot + 1);
}

// With the root the answer is the display name; without it, the identifier name minus its first
// segment, so the two forms can differ in text.
std::string TPNUnloadedPin::GetFullName(Boolean IncludeRootForm) {
    return IncludeRootForm ? FDisplayName : WithoutFirstSegment(FIdentName);
}

std::string TPNUnloadedPin::GetFullIdentName(Boolean AIncludeRootForm) {
    return AIncludeRootForm ? FIdentName : WithoutFirstSegment(FIdentName);
}

// The walk runs backwards so a deletion does not shift entries still to be checked; every entry
// with that real pin is removed.
void TPNUnloadedPin::ForgetPin(TPNBasicPin* APin) {
    IPtr<IPNLockSection> W = WriteLock();
    for (Integer I = FConnectedPins->Count() - 1; I >= 0; --I)
        if (FConnectedPins->GetItem(I)->RealPin == APin)
            FConnectedPins->Delete(I);
}

// Only redirects entries and never adds or removes one, so EntryCount and removal checks are
// unaffected.
void TPNUnloadedPin::ReplaceAfterPin(TPNBasicPin* AOldPin, TPNBasicPin* ANewPin) {
    IPtr<IPNLockSection> W = WriteLock();
    for (Integer I = 0; I < FConnectedPins->Count(); ++I) {
        PPNPinEntry E = FConnectedPins->GetItem(I);
        if (E->NotifyAfterPin == AOldPin)
            E->NotifyAfterPin = ANewPin;
        if (E->RealPin == AOldPin)
            E->RealPin = ANewPin;
    }
}

// Removes the entry GetItemByPin returns for APin; nothing happens when it returns null.
void TPNUnloadedPin::DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) {
    IPtr<IPNLockSection> W = WriteLock();
    if (PPNPinEntry E = FConnectedPins->GetItemByPin(APin))
        FConnectedPins->Remove(E);
}

// Each call adds an entry even for a pin already present; ConnectAfter calls IsConnectedTo before
// it calls this. The sink pin is recorded as both the real pin and the connection pin.
void TPNUnloadedPin::AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) {
    if (!ASinkPin)
        return;
    IPtr<IPNLockSection> W = WriteLock();
    PPNPinEntry E = FConnectedPins->Add();
    E->RealPin = E->ConnectionPin = ASinkPin;
    E->NotifyAfterPin = NotifyAfterPin;
}

// True exactly when at least one entry is recorded.
Boolean TPNUnloadedPin::IsConnected() { return EntryCount() > 0; }

Boolean TPNUnloadedPin::IsConnectedTo(TPNBasicPin* OtherPin) {
    IPtr<IPNLockSection> R = ReadLock();
    return FConnectedPins->GetItemByPin(OtherPin) != nullptr;
}

// A link to itself is refused, and an existing link counts as success. The entry is recorded here
// first, then the partner is told: a source pin adds the placeholder under its own write lock,
// while a sink drops its current source and then takes the placeholder as its source.
Boolean TPNUnloadedPin::ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    if (OtherPin == this)
        return false;
    if (IsConnectedTo(OtherPin))
        return true;
    if (OtherPin)
        AttachPinAfter(OtherPin, NotifyAfterPin);
    if (auto* Source = dynamic_cast<TPNSourcePin*>(OtherPin)) {
        IPtr<IPNLockSection> SW = Source->WriteLock();
        Source->AttachPinAfter(this, NotifyAfterPin);
    } else if (auto* Sink = dynamic_cast<TPNSinkPin*>(OtherPin)) {
        Sink->Connect(nullptr);
        Sink->SetSourceFields(this, this);
    }
    return true;
}

// Only the entries are cleared; partners are not told and no removal check follows.
void TPNUnloadedPin::Disconnect() {
    IPtr<IPNLockSection> W = WriteLock();
    FConnectedPins->Clear();
}

// Leaving the editor can free this placeholder, so the caller must not touch it after
// SetInEditor(false).
void TPNUnloadedPin::SetInEditor(Boolean Value) {
    FInEditor = Value;
    if (!Value)
        RemovalCheck();
}

// Frees the placeholder once nothing keeps it: no removal under way, not open in an editor, not
// flagged as owned by a list, and no entries. FInRemove is set before removal so a re-entrant
// check returns at once.
void TPNUnloadedPin::RemovalCheck() {
    if (FInRemove || FInEditor || FOwnedByList || EntryCount() > 0)
        return;
    FInRemove = true;
    {
        TPNCriticalSectionGuard Guard(PinRegistryLock);
        if (UnloadedPinsList)
            UnloadedPinsList->Remove(this); // leaves the list without freeing
    }
    Free();
}

// AllPinsList is copied under the registry lock, and the lock is released before the other pins'
// ReplaceAfterPin is called.
void TPNUnloadedPin::PopulatePinAndDestroy(TPNBasicPin* APin) {
    std::vector<TPNBasicPin*> All;
    {
        TPNCriticalSectionGuard Guard(PinRegistryLock);
        if (AllPinsList)
            for (TObject* O : *AllPinsList)
                All.push_back(static_cast<TPNBasicPin*>(O));
    }
    // Every other pin that names this placeholder as its notify-after point is pointed at APin
    // instead.
    for (TPNBasicPin* P : All)
        if (P != this)
            P->ReplaceAfterPin(this, APin);
    FInRemove = true; // a partner's removal check leaves the placeholder alone
    // The entries are copied under the read lock, so the replay below does not hold this
    // placeholder's lock while it calls into other pins.
    std::vector<TPNPinEntry> Entries;
    {
        IPtr<IPNLockSection> R = ReadLock();
        for (Integer I = 0; I < FConnectedPins->Count(); ++I)
            Entries.push_back(*FConnectedPins->GetItem(I));
    }
    // Replayed last to first: for entries A, B, C the real pin connects to C, then B, then A, each
    // with its recorded notify-after pin, and each partner then disconnects from the placeholder.
    for (auto It = Entries.rbegin(); It != Entries.rend(); ++It) {
        APin->ConnectAfter(It->RealPin, It->NotifyAfterPin);
        if (It->RealPin)
            It->RealPin->DisconnectFrom(this);
    }
    {
        // The placeholder is taken off the registry list and freed directly, with no removal
        // check.
        TPNCriticalSectionGuard Guard(PinRegistryLock);
        if (UnloadedPinsList)
            UnloadedPinsList->Remove(this);
    }
    Free();
}
