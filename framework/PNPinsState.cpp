/*
 * Keeps named groups of state pins, called dispatchers, and the plain state pin that links through
 * them. Each dispatcher registers itself by name in the design-time or run-time list under
 * PinRegistryLock and keeps its members in join order, each with the pin it is notified after.
 * Members leave through RemovePin, which dissolves the group once fewer than two remain. Group
 * deliveries bracket their work with BeginDelivery and EndDelivery, so a dispatcher that dissolves
 * during a delivery is freed only when the last delivery ends. TPNStatePin forwards its member
 * queries to its dispatcher and links either by dispatcher name or by the name of a connectable
 * pin.
 */
#include "framework/PNPinsState.h"

#include "framework/PNPinsConverter.h"
#include "framework/PNPinsNames.h"
#include "framework/PNPinsSink.h"

// TPNStateDispatcher: registry

TPNStateDispatcher* TPNStateDispatcher::GetByName(const std::string& AName, Boolean ADesignTime) {
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    // The flag picks the design-time or run-time list. A missing list counts as no match, and the
    // first dispatcher with an equal name wins.
    TObjectList* L = GetDispatcherList(ADesignTime);
    if (!L)
        return nullptr;
    for (TObject* O : *L)
        if (static_cast<TPNStateDispatcher*>(O)->FName == AName)
            return static_cast<TPNStateDispatcher*>(O);
    return nullptr;
}

TPNStateDispatcher* TPNStateDispatcher::GetByNameCreate(TPNBasicPin* APin, const std::string& AName,
                                                        Boolean ADesignTime) {
    if (TPNStateDispatcher* D = GetByName(AName, ADesignTime))
        return D;
    // No dispatcher of that name exists yet, so the pin creates one, which registers itself in its
    // constructor.
    return APin->CreateNamedDispatcher(AName, ADesignTime);
}

Boolean TPNStateDispatcher::IsUniqueName(const std::string& AName, Boolean ADesignTime) {
    return GetByName(AName, ADesignTime) == nullptr;
}

std::string TPNStateDispatcher::GetUniqueName(TComponent* AOwnerForm) {
    // Only a form in the designing state yields a design-time name, so a null form searches the
    // run-time list.
    Boolean Design = AOwnerForm && AOwnerForm->InState(TComponentStateFlag::csDesigning);
    std::string Base = (AOwnerForm ? AOwnerForm->Name() : std::string()) + "Link";
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    // For a form named "Form1" whose list already holds "Form1Link1" and "Form1Link2", the loop
    // returns "Form1Link3". A null form yields "Link1" and upward.
    for (Integer N = 1;; ++N) {
        std::string Name = Base + std::to_string(N);
        if (IsUniqueName(Name, Design))
            return Name;
    }
}

TPNStateDispatcher::TPNStateDispatcher(const std::string& AName, Boolean ADesignTime)
    : FDesignTime(ADesignTime) {
    {
        IPtr<IPNLockSection> W = WriteLock();
        FName = AName;
    }
    TPNCriticalSectionGuard Guard(PinRegistryLock);
    // The dispatcher enters only the list matching ADesignTime, and nothing is added when that
    // list does not exist.
    if (TObjectList* L = GetDispatcherList(ADesignTime))
        L->Add(this);
}

TPNStateDispatcher::TPNStateDispatcher(TComponent* AOwnerForm)
    : TPNStateDispatcher(GetUniqueName(AOwnerForm),
                         AOwnerForm && AOwnerForm->InState(TComponentStateFlag::csDesigning)) {}

void TPNStateDispatcher::AfterConstruction() {
    TPNPinObject::AfterConstruction();
    // The notification follows the base AfterConstruction, so listeners see a fully built
    // dispatcher.
    NotifyDispatcherCreated(this);
}

void TPNStateDispatcher::BeforeDestruction() {
    NotifyDispatcherDestroying(this, false);
    TPNPinObject::BeforeDestruction();
}

TPNStateDispatcher::~TPNStateDispatcher() {
    std::vector<IPtr<IPNFormatConverter>> Converters;
    {
        IPtr<IPNLockSection> W = WriteLock();
        {
            TPNCriticalSectionGuard Guard(PinRegistryLock);
            // Removal is tried on both lists, so unregistering does not depend on the design-time
            // flag.
            if (DesignTimeDispatchers)
                DesignTimeDispatchers->Remove(this);
            if (RunTimeDispatchers)
                RunTimeDispatchers->Remove(this);
        }
        // The converters are swapped out under the lock and released after it is dropped, at
        // Converters.clear(). A converter's own teardown therefore runs without the dispatcher
        // lock held.
        Converters.swap(FFormatConverters);
        for (TPNDispatcherPinStorage* S : FPins)
            ::Free(S);
        FPins.clear();
    }
    Converters.clear();
}

// Members

Integer TPNStateDispatcher::GetPinCount() {
    IPtr<IPNLockSection> R = ReadLock();
    return static_cast<Integer>(FPins.size());
}

TPNBasicPin* TPNStateDispatcher::GetPin(Integer Index) {
    IPtr<IPNLockSection> R = ReadLock();
    return FPins.at(Index)->RealPin;
}

TPNBasicPin* TPNStateDispatcher::GetConnectionPin(Integer Index) {
    IPtr<IPNLockSection> R = ReadLock();
    return FPins.at(Index)->ConnectionPin;
}

TPNBasicPin* TPNStateDispatcher::GetAfterPin(Integer Index) {
    IPtr<IPNLockSection> R = ReadLock();
    return FPins.at(Index)->AfterPin;
}

void TPNStateDispatcher::AddPinAfter(TPNBasicPin* AConnectionPin, TPNBasicPin* ARealPin,
                                     TPNBasicPin* NotifyAfterPin) {
    {
        IPtr<IPNLockSection> W = WriteLock();
        // A pin already present as a real pin is not added twice, and in that case no change
        // notification is sent.
        if (IsConnectedTo(AConnectionPin))
            return;
        FPins.push_back(Create<TPNDispatcherPinStorage>(AConnectionPin, ARealPin, NotifyAfterPin));
    }
    NotifyDispatcherChanged(this);
}

void TPNStateDispatcher::RemovePin(TPNBasicPin* APin) {
    Boolean Empty;
    {
        IPtr<IPNLockSection> W = WriteLock();
        TPNBasicPin* Former = nullptr;
        // The lookup matches on the real pin only. A pin that is not a member leaves FPins
        // unchanged, but after-pin references to it are still cleared to null below.
        for (size_t I = 0; I < FPins.size(); ++I)
            if (FPins[I]->RealPin == APin) {
                TPNDispatcherPinStorage* S = FPins[I];
                S->RealPin->SetDispatcher(nullptr);
                S->ConnectionPin->SetDispatcher(nullptr);
                Former = S->AfterPin;
                FPins.erase(FPins.begin() + I);
                ::Free(S);
                break;
            }
        // Members notified after the removed pin now follow its own after-pin.
        for (TPNDispatcherPinStorage* S : FPins)
            if (S->AfterPin == APin)
                S->AfterPin = Former;
        // A single remaining member is not a link, so it is released as well. For example,
        // removing B from A and B empties the group, and the dispatcher is then freed.
        if (FPins.size() == 1) {
            FPins[0]->RealPin->SetDispatcher(nullptr);
            FPins[0]->ConnectionPin->SetDispatcher(nullptr);
            ::Free(FPins[0]);
            FPins.clear();
        }
        Empty = FPins.empty();
    }
    // The notification goes out after the write lock is released. FreeWhenUnused comes last
    // because it may destroy this object.
    NotifyDispatcherChanged(this);
    if (Empty)
        FreeWhenUnused();
}

void TPNStateDispatcher::FreeWhenUnused() {
    {
        std::lock_guard<std::mutex> G(FUseLock);
        // FFreePending makes the request one-shot, so a second call cannot free the dispatcher
        // twice.
        if (FFreePending)
            return;
        FFreePending = true;
        if (FDeliveries > 0)
            return; // the last running delivery frees it
    }
    Free();
}

std::vector<TPNStateDispatcher::TMemberSnapshot> TPNStateDispatcher::BeginDelivery() {
    {
        std::lock_guard<std::mutex> G(FUseLock);
        // The count is raised before the members are read, so a FreeWhenUnused racing with this
        // call defers to EndDelivery instead of freeing under the snapshot.
        ++FDeliveries;
    }
    std::vector<TMemberSnapshot> Result;
    IPtr<IPNLockSection> R = ReadLock();
    Result.reserve(FPins.size());
    for (TPNDispatcherPinStorage* S : FPins)
        Result.push_back({S->ConnectionPin, S->RealPin, S->ConnectionPin->DestroyLockIntf()->Lock(),
                          ConverterOfPin(S->ConnectionPin)});
    return Result;
}

void TPNStateDispatcher::EndDelivery() {
    Boolean FreeNow;
    {
        std::lock_guard<std::mutex> G(FUseLock);
        // Every BeginDelivery needs exactly one EndDelivery. When this is the last delivery and a
        // free is pending, the dispatcher is destroyed, and the caller must not touch it
        // afterwards.
        FreeNow = --FDeliveries == 0 && FFreePending;
    }
    if (FreeNow)
        Free();
}

Boolean TPNStateDispatcher::IsConnectedTo(TPNBasicPin* APin) {
    IPtr<IPNLockSection> R = ReadLock();
    for (TPNDispatcherPinStorage* S : FPins)
        if (S->RealPin == APin)
            return true;
    return false;
}

void TPNStateDispatcher::DisconnectAll() {
    // Each Disconnect removes that member; the last one frees the dispatcher.
    for (;;) {
        TPNBasicPin* P;
        {
            IPtr<IPNLockSection> W = WriteLock();
            // The write lock is re-taken on each pass, because every Disconnect changes FPins.
            if (FPins.empty())
                return;
            P = FPins[0]->RealPin;
            // With two members or fewer, one Disconnect dissolves the whole group and frees the
            // dispatcher. The lock is therefore reset before that call, and nothing touches this
            // object after it.
            if (FPins.size() <= 2) {
                W.Reset();
                P->Disconnect();
                return;
            }
        }
        P->Disconnect();
    }
}

Boolean TPNStateDispatcher::CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                                            Boolean UseConverters) {
    // The check walks the after-chain starting at NotifyAfterPin. It fails if OtherPin appears on
    // the chain or if a pin on the chain is not a member. For example, with C after B and B after
    // A, CanConnectAfter(A, C) visits C, then B, then reaches A and returns false.
    if (!NotifyAfterPin)
        return true;
    TPNBasicPin* Next;
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (OtherPin == NotifyAfterPin)
            return false;
        auto It = std::find_if(FPins.begin(), FPins.end(),
                               [&](TPNDispatcherPinStorage* S) { return S->RealPin == NotifyAfterPin; });
        if (It == FPins.end())
            return false;
        Next = (*It)->AfterPin;
    }
    return Next ? CanConnectAfter(OtherPin, Next, UseConverters) : true;
}

Boolean TPNStateDispatcher::IsCrosForm() {
    std::vector<TPNBasicPin*> Pins;
    {
        IPtr<IPNLockSection> R = ReadLock();
        for (TPNDispatcherPinStorage* S : FPins)
            Pins.push_back(S->RealPin);
    }
    // The root names are compared outside the lock, on the copied pins. Groups with zero or one
    // member report false.
    for (size_t I = 1; I < Pins.size(); ++I)
        if (Pins[I]->GetRootName() != Pins[0]->GetRootName())
            return true;
    return false;
}

Boolean TPNStateDispatcher::ConnectedToForm(TComponent* AOwnerComponent) {
    if (!AOwnerComponent)
        return false;
    IPtr<IPNLockSection> W = WriteLock();
    for (TPNDispatcherPinStorage* S : FPins)
        if (S->RealPin->GetRootName() == AOwnerComponent->Name())
            return true;
    return false;
}

TPNBasicPin* TPNStateDispatcher::GetAfterPinOf(TPNBasicPin* APin) {
    IPtr<IPNLockSection> R = ReadLock();
    for (TPNDispatcherPinStorage* S : FPins)
        if (S->RealPin == APin)
            return S->AfterPin;
    return nullptr;
}

std::string TPNStateDispatcher::GetAfterPinDisplayName(TPNBasicPin* APin) {
    // The result is APin's own display name when APin is a member, and empty otherwise.
    return IsConnectedTo(APin) ? APin->GetFullName(true) : std::string();
}

void TPNStateDispatcher::SetAfterPinByName(TPNBasicPin* APin, const std::string& AName) {
    TPNBasicPin* After = nullptr;
    for (TPNDispatcherPinStorage* S : FPins)
        if (S->RealPin->GetFullName(false) == AName || S->RealPin->GetFullName(true) == AName) {
            After = S->RealPin;
            break;
        }
    if (!After)
        return;
    for (TPNDispatcherPinStorage* S : FPins)
        if (S->RealPin == APin) {
            S->AfterPin = After;
            return;
        }
}

void TPNStateDispatcher::ForgetPin(TPNBasicPin* APin) {
    // Unlike RemovePin, this clears references to APin without re-chaining them to APin's own
    // after-pin.
    for (TPNDispatcherPinStorage* S : FPins)
        if (S->AfterPin == APin)
            S->AfterPin = nullptr;
}

void TPNStateDispatcher::AnnounceNewLink(TPNBasicPin* APin) {
    std::vector<TPNBasicPin*> Pins;
    {
        IPtr<IPNLockSection> W = WriteLock();
        for (TPNDispatcherPinStorage* S : FPins)
            Pins.push_back(S->RealPin);
    }
    // Sent with no dispatcher lock held; a member that goes meanwhile is
    // skipped by the sender's own delivery.
    auto Announce = [&](TPNBasicPin* From) {
        From->NotifyDispatcherPins(NewOperation<TPNNotifyOperation>(), {nsNewLink},
                                   From == APin ? nullptr : APin);
    };
    // When the group has a source pin, only the first one found announces. Otherwise every member
    // that is not a sink pin announces.
    for (TPNBasicPin* P : Pins)
        if (dynamic_cast<TPNSourcePin*>(P)) {
            Announce(P);
            return;
        }
    for (TPNBasicPin* P : Pins)
        if (!dynamic_cast<TPNBasicSinkPin*>(P))
            Announce(P);
}

void TPNStateDispatcher::ClearSavedForms() {
    IPtr<IPNLockSection> W = WriteLock();
    FSavedForms.clear();
    FCountSaved = 0;
}

void TPNStateDispatcher::AddSavedForm(TComponent* AForm) {
    IPtr<IPNLockSection> W = WriteLock();
    // Each form is listed once, but every call counts. For example, two writes from Form1 and one
    // from Form2 give FCountSaved 3 and two saved forms.
    if (std::find(FSavedForms.begin(), FSavedForms.end(), AForm) == FSavedForms.end())
        FSavedForms.push_back(AForm);
    ++FCountSaved;
}

Boolean TPNStateDispatcher::IsSavedForm(TComponent* AForm) {
    IPtr<IPNLockSection> R = ReadLock();
    return std::find(FSavedForms.begin(), FSavedForms.end(), AForm) != FSavedForms.end();
}

Integer TPNStateDispatcher::CountSaved() {
    IPtr<IPNLockSection> R = ReadLock();
    return FCountSaved;
}

void TPNStateDispatcher::AddFormatConverter(const IPtr<IPNFormatConverter>& AConverter) {
    IPtr<IPNLockSection> W = WriteLock();
    // A null converter is ignored, so the list holds only set references.
    if (AConverter)
        FFormatConverters.push_back(AConverter);
}

Integer TPNStateDispatcher::ConverterCount() {
    IPtr<IPNLockSection> R = ReadLock();
    return static_cast<Integer>(FFormatConverters.size());
}

IPtr<IPNFormatConverter> TPNStateDispatcher::FormatConverterAt(Integer Index) {
    IPtr<IPNLockSection> R = ReadLock();
    // An out-of-range index throws std::out_of_range from at(), and the same holds for the GetPin
    // family.
    return FFormatConverters.at(Index);
}

// TPNStatePin

Integer TPNStatePin::GetPinCount() {
    TPNStateDispatcher* D = Dispatcher();
    // A pin without a dispatcher reports no members.
    return D ? D->GetPinCount() : 0;
}

TPNBasicPin* TPNStatePin::GetPin(Integer Index) {
    TPNStateDispatcher* D = Dispatcher();
    return D ? D->GetPin(Index) : nullptr;
}

TGUID TPNStatePin::GetConnectionID(TPNBasicPin* OtherPin) {
    // The null GUID means not connected.
    return IsConnectedTo(OtherPin) ? GetStateConnectionID(OtherPin) : TGUID{};
}

Boolean TPNStatePin::IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) {
    // A null partner counts as compatible.
    if (!OtherPin)
        return true;
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    // Two state pins are compatible when either side can find a connection ID toward the other. A
    // sink is checked from this pin. A source is checked from the source's side.
    if (dynamic_cast<TPNStatePin*>(OtherPin))
        return !FindConnectionID(OtherPin, C, CC, UseConverters).IsNull() ||
               !OtherPin->FindConnectionID(this, C, CC, UseConverters).IsNull();
    if (dynamic_cast<TPNBasicSinkPin*>(OtherPin))
        return !FindConnectionID(OtherPin, C, CC, UseConverters).IsNull();
    if (dynamic_cast<TPNSourcePin*>(OtherPin))
        return !OtherPin->FindConnectionID(this, C, CC, UseConverters).IsNull();
    return false;
}

Boolean TPNStatePin::CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                                    TPNFormatConverterClass& ConverterClass, Boolean UseConverters) {
    if (!OtherPin)
        return false;
    // A mismatch between design and run state refuses the link, unless either pin is a converter
    // pin or the partner is an unloaded placeholder.
    if (!IsConverterPin(this) && !IsConverterPin(OtherPin) && !dynamic_cast<TPNUnloadedPin*>(OtherPin) &&
        IsDesigning() != OtherPin->IsDesigning())
        return false;
    TGUID ID = dynamic_cast<TPNSourcePin*>(OtherPin)
                   ? OtherPin->FindConnectionID(this, Converter, ConverterClass, UseConverters)
                   : FindConnectionID(OtherPin, Converter, ConverterClass, UseConverters);
    return !ID.IsNull();
}

void TPNStatePin::AnnounceStateLink() {
    if (TPNStateDispatcher* D = Dispatcher())
        D->AnnounceNewLink(this);
}

std::string TPNStatePin::GetLinkDisplayName() {
    TPNStateDispatcher* D = Dispatcher();
    if (!D)
        return "(Disconnected)";
    // In a two-member group the link is shown as the other member's name, found by comparing ident
    // names. Larger groups show the dispatcher's name.
    if (D->GetPinCount() == 2) {
        TPNBasicPin* P0 = D->GetPin(0);
        return (P0->GetFullIdentName(true) == GetFullIdentName(true) ? D->GetPin(1) : P0)->GetFullName(true);
    }
    return D->Name();
}

Boolean TPNStatePin::LinkToName(TComponent* ARoot, const std::string& AName) {
    // An empty name or the display text "(Disconnected)" means no link.
    if (AName.empty() || AName == "(Disconnected)") {
        Disconnect();
        return true;
    }
    // Only the design-time list is searched. If joining fails, the name is tried as the name of a
    // pin.
    if (TPNStateDispatcher* D = TPNStateDispatcher::GetByName(AName, true))
        if (ConnectToState(D))
            return true;
    return TryLinkTo(ARoot, AName);
}

Boolean TPNStatePin::TryLinkTo(TComponent* ARoot, const std::string& ASinkName) {
    if (ASinkName.empty()) {
        Disconnect();
        return true;
    }
    Boolean Result = false;
    TPNBasicPin* Target = nullptr;
    {
        IPtr<IPNLockSection> W = WriteLock();
        TComponent* C = GetRoot();
        TPNNamedPins Candidates;
        // Candidates come from ARoot when it is set and differs from this pin's root, and from the
        // pin's own root otherwise.
        Boolean Complete = C != ARoot && ARoot
                               ? CollectConnectablePinsOfRoot(Candidates, ARoot, this, 1, ARoot->Name(), ".")
                               : CollectConnectablePinsOfOwnRoot(Candidates, this, ".", 1);
        // An incomplete collection makes the call report success even when no candidate matches.
        if (!Complete)
            Result = true;
        const std::string Prefix = C ? C->Name() + "." : std::string();
        for (auto& [Name, Pin] : Candidates)
            if (Name == ASinkName || Prefix + Name == ASinkName) {
                Target = static_cast<TPNBasicPin*>(Pin);
                break;
            }
    }
    if (Target) {
        // Connect runs after the write lock is released.
        Connect(Target);
        Result = true;
    }
    return Result;
}
