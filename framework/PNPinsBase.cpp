/*
 * Implements the pin core: TPNPinStreamType keeps a pin's ordered stream types, TPNBasicPin
 * registers pins in the process-wide list, tears them down under their destroy lock, checks and
 * explains connections and joins pins into a shared state dispatcher, and TPNPin adds owner-based
 * locks, naming and type matching. A connection runs CanConnectWith, then FindConnectionID to pick
 * a type or a converter, then ConnectByStateAfter places both pins, or a converter between them,
 * in one dispatcher. Delivery walks a snapshot of the dispatcher's members and calls the submit
 * function of the type each member connects by.
 */
#include "framework/PNPinsBase.h"

#include <memory>

#include "framework/PNPinsConverter.h"
#include "framework/PNPinsGlobals.h"
#include "framework/PNPinsNames.h"
#include "framework/PNPinsSink.h"
#include "framework/PNPinsState.h"
#include "framework/PNPinsWiring.h"
#include "platform/core/PlatformStartupCheck.h"

[[noreturn]] void RaisePinDependsOnItself() {
    throw EPNException("The pin depends on itself. Please protect with functional dependency.");
}

// TPNPinStreamType

Integer TPNPinStreamType::IndexOf(const TGUID& ID) const {
    // Linear search; gives the position of the first entry with ID, or -1 when absent.
    for (size_t I = 0; I < Types.size(); ++I)
        if (Types[I].ID == ID)
            return static_cast<Integer>(I);
    return -1;
}

void TPNPinStreamType::AddType(const TGUID& ID, TPNSubmit SubmitFunction) {
    Integer I = IndexOf(ID);
    // An ID already present keeps its position and only takes the new submit function, so the list
    // never holds duplicates; a new ID goes last, which FindConnectionID treats as most preferred
    // because it walks the list from the end.
    if (I >= 0)
        Types[I].SubmitFunction = SubmitFunction;
    else
        Types.push_back({ID, SubmitFunction});
}

void TPNPinStreamType::RemoveType(const TGUID& ID) {
    // Removing an absent ID does nothing.
    Integer I = IndexOf(ID);
    if (I >= 0)
        Types.erase(Types.begin() + I);
}

void TPNPinStreamType::SwapPosition(Integer Index1, Integer Index2) {
    // Neither index is checked; both must lie within Types.
    std::swap(Types[Index1], Types[Index2]);
}

// TPNBasicPin

TPNBasicPin::TPNBasicPin() : FDestroyLock(Create<TPNDestroyLock>(this)) {}

TPNBasicPin::~TPNBasicPin() {
    // A destroy section is held while the lock's instance is told its owner is gone; the editor's
    // cell is then cleared so it no longer points at this pin.
    IPtr<IPNDestroyLockSection> D = FDestroyLock->DestroyLock();
    FDestroyLock->Instance()->OwnerDestroyed();
    if (CurrentEditorPtr)
        *CurrentEditorPtr = nullptr;
}

void TPNBasicPin::AfterConstruction() {
    // Without the framework's lists and registries a pin would connect
    // through no converter and be found by no name.
    if (!FrameworkListsCreated)
        StartupMissing(std::string("the pin ") + ClassName() + " was created",
                       "FrameworkStartup() (framework/FrameworkStartup.h) in a program that uses the framework alone");
    TPNPinObject::AfterConstruction();
    {
        // Joins the list of all pins once whole, so that other threads that
        // walk the list never call into a pin under construction.
        TPNCriticalSectionGuard Guard(PinRegistryLock);
        // The IndexOf check keeps the pin listed once; with no AllPinsList the pin is not
        // registered at all.
        if (AllPinsList && AllPinsList->IndexOf(this) < 0)
            AllPinsList->Add(this);
    }
    // Creation is announced under the pin's own write lock, after the pin is listed.
    IPtr<IPNLockSection> W = WriteLock();
    NotifyPinCreated(this);
}

void TPNBasicPin::BeforeDestruction() {
    // KeepFlag is true only when the pin is designing while its root owner is being destroyed; it
    // is worked out under the locks and handed to NotifyPinDestroying.
    Boolean KeepFlag;
    {
        IPtr<IPNLockSection> W = WriteLock();
        IPtr<IPNDestroyLockSection> D = FDestroyLock->DestroyLock();
        // The pin leaves its dispatcher under both its write lock and a destroy section, before
        // its destruction is announced.
        Disconnect();
        KeepFlag = IsDesigning() && IsOwnerDestroying();
    }
    IPtr<IPNLockSection> U = UnlockAll();
    NotifyPinDestroying(this, KeepFlag);
    {
        // The other pins forget this one outside the registry lock (a pin's
        // lock is never waited for under it). Each is kept from going during
        // its call by a usage section of its destroy lock, taken under the
        // registry lock; a pin that left the list meanwhile is skipped.
        std::vector<TPNBasicPin*> Others;
        {
            TPNCriticalSectionGuard Guard(PinRegistryLock);
            if (AllPinsList) {
                // Removing itself first means no later walk of the list reaches this pin; the
                // others are copied out so ForgetPin is called without the registry lock held.
                AllPinsList->Remove(this);
                for (TObject* O : *AllPinsList)
                    Others.push_back(static_cast<TPNBasicPin*>(O));
            }
        }
        for (auto It = Others.rbegin(); It != Others.rend(); ++It) {
            IPtr<IPNDestroyLockSection> Usage;
            {
                TPNCriticalSectionGuard Guard(PinRegistryLock);
                // Lock() can give an empty section, and such a pin is skipped as well.
                if (AllPinsList && AllPinsList->IndexOf(*It) >= 0)
                    Usage = (*It)->FDestroyLock->Lock();
            }
            if (Usage)
                (*It)->ForgetPin(this);
        }
    }
    // From here on no one calls into the pin: the destructors run only after
    // every other thread's use has ended, and new uses are refused.
    FDestroyingSection = FDestroyLock->DestroyLock();
    // Deliveries already under way into this pin finish before the base BeforeDestruction runs.
    FDestroyLock->Instance()->WaitForDeliveries();
    TPNPinObject::BeforeDestruction();
}

bool TPNBasicPin::DeferDelete() { return FDestroyLock->Instance()->DeleteOwnerAfterDeliveries(); }

HRESULT TPNBasicPin::QueryInterface(const TGUID& IID, void** Obj) {
    *Obj = nullptr;
    return GetInterface(IID, Obj) ? S_OK : E_NOINTERFACE;
}

bool TPNBasicPin::GetInterface(const TGUID& IID, void** Obj) {
    // IInterface and IPNStream map to the IPNStream view; IPNBasicStream and every GUID in
    // FAnsweredStreams map to the IPNBasicStream view, so answering a stream type needs only an
    // entry in FAnsweredStreams.
    if (IID == IInterface::IID || IID == IPNStream::IID) {
        *Obj = static_cast<IPNStream*>(this);
        return true;
    }
    if (IID == IPNBasicStream::IID || AnswersStream(IID)) {
        *Obj = static_cast<IPNBasicStream*>(this);
        return true;
    }
    return false;
}

bool TPNBasicPin::AnswersStream(const TGUID& ID) const {
    for (const TGUID& G : FAnsweredStreams)
        if (G == ID)
            return true;
    return false;
}

HRESULT TPNBasicPin::SupportsStreamType(const TGUID& ID) {
    // A stream type counts as supported exactly when QueryInterface for its GUID succeeds; the
    // pointer it yields is discarded.
    void* Obj = nullptr;
    return QueryInterface(ID, &Obj);
}

// Only TPNPin and its subclasses count as real pins.
bool TPNBasicPin::GetIsRealPin() const { return dynamic_cast<const TPNPin*>(this) != nullptr; }

TPNBasicPin* TPNBasicPin::GetNotifyAfterPin(TPNBasicPin* APin) {
    // FDispatcher is read once into D, so the check and the call use the same dispatcher; no lock
    // is taken.
    TPNStateDispatcher* D = FDispatcher;
    return D ? D->GetAfterPinOf(APin) : nullptr;
}

std::string TPNBasicPin::GetRootName() {
    std::string Full = GetFullIdentName(true);
    // Example: a full ident name "Form1.Panel.Pin" gives "Form1"; a name without a dot gives an
    // empty string.
    size_t Dot = Full.find('.');
    return Dot == std::string::npos ? std::string() : Full.substr(0, Dot);
}

TComponent* TPNBasicPin::GetRoot() {
    TComponent* O = GetOwner();
    return O ? GetRootComponent(O) : nullptr;
}

std::string TPNBasicPin::GetOwnerName() {
    // Drops the first segment and then the last: "Form1.Panel.Sub.Pin" becomes "Panel.Sub.Pin" and
    // then "Panel.Sub"; "Form1.Pin" gives "Pin", as no second dot is left; a name with no dot
    // gives "".
    std::string S = GetFullIdentName(true);
    size_t Dot = S.find('.');
    if (Dot == std::string::npos)
        return "";
    S = S.substr(Dot + 1);
    size_t Last = S.rfind('.');
    if (Last != std::string::npos)
        S = S.substr(0, Last);
    return S;
}

Boolean TPNBasicPin::IsStateConnected() {
    IPtr<IPNLockSection> R = ReadLock();
    return FDispatcher != nullptr;
}

Boolean TPNBasicPin::IsConnectedToState(TPNStateDispatcher* ADispatcher) {
    IPtr<IPNLockSection> R = ReadLock();
    return ADispatcher == FDispatcher;
}

Boolean TPNBasicPin::IsConnectedByStateTo(TPNBasicPin* OtherPin) {
    IPtr<IPNLockSection> R = ReadLock();
    return FDispatcher && FDispatcher->IsConnectedTo(OtherPin);
}

Boolean TPNBasicPin::IsConnectedByStateToAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    IPtr<IPNLockSection> R = ReadLock();
    return FDispatcher && FDispatcher->IsConnectedTo(OtherPin) &&
           FDispatcher->GetAfterPinOf(OtherPin) == NotifyAfterPin;
}

Boolean TPNBasicPin::ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    // A pin never connects to itself; any other pair goes through the shared state dispatcher.
    if (OtherPin == this)
        return false;
    return ConnectByStateAfter(OtherPin, NotifyAfterPin);
}

namespace {
// "A, B, C": the registered names of AIDs; types without a name (stream
// interfaces a pin answers besides its types) only when none has one.
std::string StreamTypeNames(const std::vector<TGUID>& AIDs) {
    // Each ID's display name goes to Named, or to Unnamed when it equals the GUID's plain string.
    // Example: two named IDs X and Y plus one unnamed give "X, Y"; only unnamed IDs give their
    // GUID strings; no IDs give "none".
    std::string Named, Unnamed;
    for (const TGUID& ID : AIDs) {
        const std::string Name = GetStreamTypeDisplayName(ID);
        std::string& Text = Name == StreamTypeIDToString(ID) ? Unnamed : Named;
        Text += (Text.empty() ? "" : ", ") + Name;
    }
    return !Named.empty() ? Named : !Unnamed.empty() ? Unnamed : "none";
}

std::string PinText(TPNBasicPin* APin) { return APin->GetFullName(true); }
} // namespace

// Gives a readable reason why this pin cannot connect to OtherPin, or an empty string when it can
// or OtherPin is null; the checks follow the connection steps in order, so the first step that
// fails is the one reported.
std::string TPNBasicPin::ConnectionError(TPNBasicPin* OtherPin) {
    if (!OtherPin)
        return {};
    if (OtherPin == this)
        return PinText(this) + ": a pin cannot connect to itself";
    const std::string Both = PinText(this) + " and " + PinText(OtherPin);
    // Two pins of one kind are refused before their checks are asked (a
    // sink asks its partner, which would ask back).
    if (dynamic_cast<TPNSourcePin*>(this) && dynamic_cast<TPNSourcePin*>(OtherPin))
        return Both + " are both source pins: a link joins a source pin to a sink pin";
    if (dynamic_cast<TPNBasicSinkPin*>(this) && dynamic_cast<TPNBasicSinkPin*>(OtherPin))
        return Both + " are both sink pins: a link joins a source pin to a sink pin";
    // A link already present in either direction, or a successful CanConnectAfter with converters,
    // means there is no error.
    if (IsConnectedTo(OtherPin) || OtherPin->IsConnectedTo(this) || CanConnectAfter(OtherPin, nullptr, true))
        return {};
    auto* Source = dynamic_cast<TPNSourcePin*>(this);
    auto* Sink = dynamic_cast<TPNBasicSinkPin*>(OtherPin);
    // Swaps roles when this pin is the sink, so Source and Sink name the two ends whichever pin
    // was asked.
    if (!Source || !Sink) {
        Source = dynamic_cast<TPNSourcePin*>(OtherPin);
        Sink = dynamic_cast<TPNBasicSinkPin*>(this);
    }
    if (!Source || !Sink)
        return PinText(this) + " cannot connect to " + PinText(OtherPin);
    // Converter pins are exempt from the design-mode check.
    if (!IsConverterPin(Source) && !IsConverterPin(Sink) && Source->IsDesigning() != Sink->IsDesigning())
        return Both + " differ in design mode";
    if (!Source->CanConnectSink(Sink, true)) {
        // The types the connection search walks: the source's restricted
        // list, most preferred first, and what the sink answers.
        std::vector<TGUID> Offered, Accepted;
        {
            // The list is released through ::Free when the block ends, also when
            // GetDownstreamTypes throws.
            std::unique_ptr<TPNPinTypeRestricted, void (*)(TPNPinTypeRestricted*)> L(
                Create<TPNPinTypeRestricted>(), [](TPNPinTypeRestricted* P) { ::Free(P); });
            Source->GetDownstreamTypes(L.get(), Source);
            // Reversed so the most preferred type, kept last in the list, is named first.
            for (auto It = L->Types.rbegin(); It != L->Types.rend(); ++It)
                Offered.push_back(It->ID);
        }
        // Only the answered streams the sink confirms through SupportsStreamType are listed.
        for (const TGUID& ID : static_cast<TPNBasicPin*>(Sink)->FAnsweredStreams)
            if (Sink->SupportsStreamType(ID) == S_OK)
                Accepted.push_back(ID);
        return PinText(Source) + " offers " + StreamTypeNames(Offered) + "; " + PinText(Sink) + " accepts " +
               StreamTypeNames(Accepted) + "; no type and no registered converter joins them";
    }
    if (!Sink->IsUpstreamIgnored() && !Sink->CanNegotiateUpstream(Source, true))
        return PinText(Sink) + " cannot send its upstream types to " + PinText(Source);
    if (Source->DependsOn(Sink))
        return PinText(Source) + " depends on " + PinText(Sink) + ": the link would make a loop";
    // Reached when every specific check passes and the connection is still refused.
    return PinText(this) + " cannot connect to " + PinText(OtherPin);
}

Boolean TPNBasicPin::CanConnectTo(TPNBasicPin* OtherPin, Boolean UseConverters) {
    // The converter and class found are discarded; only the yes or no answer is returned.
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    return CanConnectWith(OtherPin, C, CC, UseConverters);
}

Boolean TPNBasicPin::CanConnectToState(TPNStateDispatcher* ADispatcher) {
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    return CanConnectToStateWith(ADispatcher, C, CC, true);
}

Boolean TPNBasicPin::CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                                     Boolean UseConverters) {
    // With a NotifyAfterPin the question goes to this pin's dispatcher, and a pin in no dispatcher
    // answers false; without one it is an ordinary CanConnectTo.
    if (NotifyAfterPin) {
        TPNStateDispatcher* D = FDispatcher;
        return D ? D->CanConnectAfter(OtherPin, NotifyAfterPin, UseConverters) : false;
    }
    return CanConnectTo(OtherPin, UseConverters);
}

Boolean TPNBasicPin::CanConnectToStateWith(TPNStateDispatcher* ADispatcher,
                                           IPtr<IPNFormatConverter>& Converter,
                                           TPNFormatConverterClass& ConverterClass,
                                           Boolean UseConverters) {
    if (!ADispatcher)
        return false;
    IPtr<IPNLockSection> R = ReadLock();
    // Being in that dispatcher already counts as connectable; otherwise every member must pass, an
    // empty dispatcher passes, and Converter and ConverterClass end as the last member's check
    // left them.
    if (ADispatcher == FDispatcher)
        return true;
    Integer N = ADispatcher->GetPinCount();
    for (Integer I = 0; I < N; ++I)
        if (!CanConnectWith(ADispatcher->GetPin(I), Converter, ConverterClass, UseConverters))
            return false;
    return true;
}

Boolean TPNBasicPin::ConnectToStateAfter(TPNStateDispatcher* ADispatcher, TPNBasicPin* NotifyAfterPin) {
    IPtr<IPNLockSection> W = WriteLock();
    // Joining the dispatcher it is already in gives false; any other dispatcher is left first, so
    // if the following check fails the pin ends in no dispatcher.
    if (ADispatcher == FDispatcher)
        return false;
    if (FDispatcher)
        Disconnect();
    if (!ADispatcher || !CanConnectToState(ADispatcher))
        return false;
    ADispatcher->AddPinAfter(this, this, NotifyAfterPin);
    // FDispatcher is set only after the dispatcher has added the pin.
    FDispatcher = ADispatcher;
    AnnounceStateLink();
    NotifyPinLinked(this, ADispatcher);
    NotifyPinChanged(this);
    return true;
}

void TPNBasicPin::InsertStateConverter(TPNStateDispatcher* D, const IPtr<IPNFormatConverter>& Converter,
                                       TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    // Puts converter C between this pin's dispatcher D and OtherPin: the converter's output
    // connects to OtherPin, its input joins D and names this pin as its connection source, a plain
    // sink's source fields are updated under the sink's own write lock, and OtherPin is pointed at
    // D last.
    TPNFormatConverter* C = Converter->Instance();
    C->OutputPin()->ConnectAfter(OtherPin, NotifyAfterPin);
    C->InputPin()->SetDispatcher(D);
    D->AddPin(C->InputPin(), OtherPin);
    C->InputPin()->SetConnectionSourcePin(this);
    if (auto* Sink = dynamic_cast<TPNSinkPin*>(OtherPin)) {
        IPtr<IPNLockSection> SW = Sink->WriteLock();
        Sink->SetSourceFields(Sink->ConnectionSourcePin(), this);
    }
    OtherPin->SetDispatcher(D);
}

// Three cases: this pin has a dispatcher and OtherPin joins it, through a converter when one was
// found; only OtherPin has one and this pin joins it; or neither has one and a new dispatcher
// owned by the root is made with this pin first.
Boolean TPNBasicPin::ConnectByStateAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    IPtr<IPNFormatConverter> Converter;
    TPNFormatConverterClass ConverterClass = nullptr;
    // The check runs before the write lock is taken and picks either a converter already in the
    // dispatcher or a registered converter class to instantiate.
    if (!CanConnectWith(OtherPin, Converter, ConverterClass, true))
        return false;
    IPtr<IPNLockSection> W = WriteLock();
    Boolean Result;
    if (TPNStateDispatcher* D = FDispatcher) {
        if (Converter || ConverterClass) {
            if (ConverterClass) {
                // A converter made from a registered class is kept by the dispatcher, so later
                // connections can reuse it through FormatConverterAt.
                Converter = CreateConverter(ConverterClass);
                D->AddFormatConverter(Converter);
            }
            InsertStateConverter(D, Converter, OtherPin, NotifyAfterPin);
            Result = true;
        } else {
            Result = OtherPin->ConnectToState(D);
        }
        AnnounceStateLink();
        NotifyPinChanged(this);
        return Result;
    }
    // NotifyAfterPin plays no part in this branch.
    if (TPNStateDispatcher* OD = OtherPin->Dispatcher()) {
        Result = ConnectToState(OD);
        AnnounceStateLink();
        NotifyPinChanged(this);
        return Result;
    }
    // This pin's FDispatcher is set before any member is added.
    TPNStateDispatcher* D = CreateDispatcher(GetRoot());
    FDispatcher = D;
    D->AddPin(this, this);
    if (ConverterClass) {
        Converter = CreateConverter(ConverterClass);
        D->AddFormatConverter(Converter);
    }
    if (Converter) {
        InsertStateConverter(D, Converter, OtherPin, NotifyAfterPin);
    } else {
        OtherPin->SetDispatcher(D);
        D->AddPin(OtherPin, OtherPin);
    }
    AnnounceStateLink();
    // Both pins' links and changes are announced, OtherPin's first.
    NotifyPinLinked(OtherPin, D);
    NotifyPinLinked(this, D);
    NotifyPinChanged(OtherPin);
    NotifyPinChanged(this);
    return true;
}

// Leaving does not wait for deliveries to this pin (a member may leave from
// inside a group delivery); destruction does (BeforeDestruction, destructors).
void TPNBasicPin::Disconnect() {
    IPtr<IPNLockSection> W = WriteLock();
    TPNStateDispatcher* D = FDispatcher;
    // Observers hear of the unlink while the pin still names its dispatcher, which may be null.
    NotifyPinUnlinked(this, D);
    FDispatcher = nullptr;
    if (D)
        D->RemovePin(this);
    // The write lock is released before NotifyPinChanged, so change observers run without it.
    W.Reset();
    NotifyPinChanged(this);
}

void TPNBasicPin::DisconnectFrom(TPNBasicPin* OtherPin) {
    IPtr<IPNLockSection> W = WriteLock();
    NotifyPinUnlinked(this, OtherPin);
    // Removes OtherPin, not this pin, from this pin's dispatcher; this pin stays a member.
    if (TPNStateDispatcher* D = FDispatcher)
        D->RemovePin(OtherPin);
    W.Reset();
    NotifyPinChanged(this);
}

void TPNBasicPin::JoinDispatcherByName(const std::string& AName) {
    IPtr<IPNLockSection> W = WriteLock();
    // The named dispatcher is found or made for the pin's design mode, and FDispatcher is set
    // directly, with no Disconnect first.
    TPNStateDispatcher* D = TPNStateDispatcher::GetByNameCreate(this, AName, IsDesigning());
    FDispatcher = D;
    D->AddPin(this, this);
    NotifyPinLinked(this, D);
    AnnounceStateLink();
}

Boolean TPNBasicPin::IsStateStored() {
    IPtr<IPNLockSection> R = ReadLock();
    // A link through a converter is not stored; only a direct state link counts.
    return FDispatcher && !HasStateConverter();
}

std::string TPNBasicPin::GetLinkDisplayName() {
    TPNStateDispatcher* D = FDispatcher;
    if (!D)
        return "(Disconnected)";
    // A two-member dispatcher is shown as the other pin's full name; any other member count shows
    // the dispatcher's name.
    if (D->GetPinCount() == 2)
        return (D->GetPin(0) == this ? D->GetPin(1) : D->GetPin(0))->GetFullName(true);
    return D->Name();
}

Boolean TPNBasicPin::IsLinkedTo(const std::string& PinName) {
    IPtr<IPNLockSection> R = ReadLock();
    TPNStateDispatcher* D = FDispatcher;
    if (!D)
        return false;
    // Compares full names that include the root form, so PinName must be given in that form.
    for (Integer I = 0, N = D->GetPinCount(); I < N; ++I)
        if (D->GetPin(I)->GetFullName(true) == PinName)
            return true;
    return false;
}

TPNStateDispatcher* TPNBasicPin::CreateDispatcher(TComponent* AOwnerForm) {
    return Create<TPNStateDispatcher>(AOwnerForm);
}

TPNStateDispatcher* TPNBasicPin::CreateNamedDispatcher(const std::string& AName, Boolean ADesignTime) {
    return Create<TPNStateDispatcher>(AName, ADesignTime);
}

void TPNBasicPin::ReplaceLoadFormName(std::string& AName) {
    // Nothing is replaced when no load form name was recorded or the pin has no root.
    if (FLoadFormName.empty())
        return;
    if (TComponent* Root = GetRoot())
        AName = ::ReplaceLoadFormName(FLoadFormName, Root->Name(), AName, true);
}

// TPNPin

TPNPin::TPNPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock) {
    // Everything is set under the pin's write lock; the closing GetRootName call fills
    // FLastRootName when the conditions there hold.
    IPtr<IPNLockSection> W = WriteLock();
    FOwnerLock = AOwnerLock;
    StreamType = Create<TPNPinStreamType>();
    FOwner = AOwner;
    FInSending = 0;
    GetRootName();
}

TPNPin::~TPNPin() {
    // StreamType is freed under the write lock and a destroy section, so no holder of either still
    // reads it.
    IPtr<IPNLockSection> W = WriteLock();
    IPtr<IPNDestroyLockSection> D = FDestroyLock->DestroyLock();
    FreeAndNil(StreamType);
}

IPtr<IPNLockSection> TPNPin::ReadLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleReadLockSection>(FIntLock, FOwnerLock));
}

IPtr<IPNLockSection> TPNPin::WriteLock() {
    return IPtr<IPNLockSection>(Create<TPNSimpleWriteLockSection>(FIntLock, FOwnerLock));
}

Boolean TPNPin::IsOwnerDestroying() {
    IPtr<IPNLockSection> W = WriteLock();
    if (!FOwner)
        return false;
    TComponent* Root = GetRootComponent(FOwner);
    // True only while the root of the owner chain is in csDestroying; a pin without an owner never
    // is.
    return Root && Root->InState(TComponentStateFlag::csDestroying);
}

Boolean TPNPin::IsLoading() {
    IPtr<IPNLockSection> R = ReadLock();
    return FOwner && FOwner->InState(TComponentStateFlag::csLoading);
}

Boolean TPNPin::IsDesigning() {
    IPtr<IPNLockSection> R = ReadLock();
    return FOwner && FOwner->InState(TComponentStateFlag::csDesigning);
}

Integer TPNPin::InSending() {
    IPtr<IPNLockSection> R = ReadLock();
    return FInSending;
}

std::string TPNPin::GetRootName() {
    // An ownerless pin falls back to the basic rule applied to its full ident name.
    if (!FOwner)
        return TPNBasicPin::GetRootName();
    IPtr<IPNLockSection> W = WriteLock();
    // The owner chain and names change on the main thread only; elsewhere the
    // name last seen there is the answer.
    if (FOwner->Owner() && CurrentThreadId() == MainThreadId())
        if (TComponent* Root = GetRootComponent(FOwner))
            FLastRootName = Root->Name();
    // Stays empty until a main-thread call finds the owner itself owned; an owner with no owner of
    // its own never fills it.
    return FLastRootName;
}

namespace {
std::string AfterFirstDot(const std::string& S) {
    // Everything after the first dot, or S unchanged when it has none: "Form1.Panel.Pin" gives
    // "Panel.Pin".
    size_t Dot = S.find('.');
    return Dot == std::string::npos ? S : S.substr(Dot + 1);
}
} // namespace

std::string TPNPin::GetName() {
    IPtr<IPNLockSection> R = ReadLock();
    return AfterFirstDot(BuildPinName(this, false, false));
}

std::string TPNPin::GetSaveName() {
    IPtr<IPNLockSection> R = ReadLock();
    return AfterFirstDot(BuildPinName(this, false, true));
}

std::string TPNPin::GetFullName(Boolean IncludeRootForm) { return BuildPinName(this, IncludeRootForm, false); }

std::string TPNPin::GetFullIdentName(Boolean IncludeRootForm) {
    return BuildPinName(this, IncludeRootForm, true);
}

namespace {
// Exactly one of the two pins designing, and neither belongs to a converter.
Boolean DesignModesDiffer(TPNBasicPin* A, TPNBasicPin* B) {
    if (IsConverterPin(A) || IsConverterPin(B))
        return false;
    // Placeholders stand for pins of either mode.
    if (dynamic_cast<TPNUnloadedPin*>(A) || dynamic_cast<TPNUnloadedPin*>(B))
        return false;
    return A->IsDesigning() != B->IsDesigning();
}
} // namespace

Boolean TPNPin::CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                               TPNFormatConverterClass& ConverterClass, Boolean UseConverters) {
    // A null partner never connects.
    if (!OtherPin)
        return false;
    if (DesignModesDiffer(this, OtherPin))
        return false;
    IPtr<IPNLockSection> R = ReadLock();
    // Against a state pin, connectable means a connection type or a converter was found.
    if (dynamic_cast<TPNStatePin*>(OtherPin))
        return !FindConnectionID(OtherPin, Converter, ConverterClass, UseConverters).IsNull();
    if (dynamic_cast<TPNUnloadedPin*>(OtherPin)) {
        // The read lock is released before the unloaded pin decides from its own side.
        R.Reset();
        return OtherPin->CanConnectTo(this, UseConverters);
    }
    return false;
}

Boolean TPNPin::IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) {
    // Compatible means each side finds a connection type toward the other; the converters found
    // are discarded.
    if (!dynamic_cast<TPNStatePin*>(OtherPin))
        return false;
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    if (FindConnectionID(OtherPin, C, CC, UseConverters).IsNull())
        return false;
    return !OtherPin->FindConnectionID(this, C, CC, UseConverters).IsNull();
}

// Picks the connection type in three rounds: own types the partner supports, most preferred first;
// then, for sink partners with converters allowed, a converter already in this pin's dispatcher
// whose output type the partner supports; then a registered converter whose input is an own type
// and whose output the partner supports. Gives the null GUID when none fits; both outputs are
// reset on entry, so at most one is set on return.
TGUID TPNPin::FindConnectionID(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                               TPNFormatConverterClass& ConverterClass, Boolean UseConverters) {
    Converter.Reset();
    ConverterClass = nullptr;
    if (!OtherPin)
        return {};
    std::vector<TPNPinTypeEntry> Own;
    TPNStateDispatcher* D;
    {
        IPtr<IPNLockSection> R = ReadLock();
        // Types and dispatcher are copied under the read lock, so the partner is queried without
        // it.
        Own = StreamType->Types;
        D = FDispatcher;
    }
    for (auto It = Own.rbegin(); It != Own.rend(); ++It)
        if (OtherPin->SupportsStreamType(It->ID) == S_OK)
            return It->ID;
    TPNPinType T = OtherPin->GetPinType();
    // Converters serve only sink and multi-sink partners.
    if (!UseConverters || (T != ptSink && T != ptMultiSink))
        return {};
    if (D) {
        // Converters are tried from the one added last.
        for (Integer I = D->ConverterCount() - 1; I >= 0; --I) {
            IPtr<IPNFormatConverter> C = D->FormatConverterAt(I);
            TGUID ID = FindSinkConnectionID(C->Instance()->OutputPin(), OtherPin, false, false);
            if (!ID.IsNull() && OtherPin->SupportsStreamType(ID) == S_OK) {
                Converter = C;
                return ID;
            }
        }
    }
    // Registry entries are tried from the end, and for each the own types from most preferred.
    // Example: own types [A, B], entries A to X then B to Y, partner taking X and Y: B to Y is
    // tried first, so B is returned with its class.
    for (auto E = TypeConverterRegistry.rbegin(); E != TypeConverterRegistry.rend(); ++E)
        for (auto It = Own.rbegin(); It != Own.rend(); ++It)
            if (It->ID == E->InputID && OtherPin->SupportsStreamType(E->OutputID) == S_OK) {
                ConverterClass = E->ConverterClass;
                return E->InputID;
            }
    return {};
}

TGUID TPNPin::GetStateConnectionID(TPNBasicPin* OtherPin) {
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    return FindConnectionID(OtherPin, C, CC, true);
}

TGUID TPNPin::GetPrimaryConnectionID() {
    IPtr<IPNLockSection> R = ReadLock();
    TPNStateDispatcher* D = FDispatcher;
    // Not connected, no dispatcher or an empty one gives the null GUID; otherwise the type toward
    // the dispatcher's first member.
    if (!IsConnected() || !D || D->GetPinCount() < 1)
        return {};
    return GetConnectionID(D->GetPin(0));
}

void TPNPin::AddType(const TGUID& ID, TPNSubmit SubmitFunction) {
    IPtr<IPNLockSection> W = WriteLock();
    StreamType->AddType(ID, SubmitFunction);
}

TPNSubmit TPNPin::GetSubmitFunction(const TGUID& ID) {
    // Null and unknown IDs give an empty submit function; a known type without its own function
    // falls back to DefaultNotifyDispatcher.
    if (ID.IsNull())
        return {};
    IPtr<IPNLockSection> R = ReadLock();
    Integer I = StreamType->IndexOf(ID);
    if (I < 0)
        return {};
    TPNSubmit S = StreamType->GetSubmitFunc(I);
    return S ? S : MakeMethod<&TPNPin::DefaultNotifyDispatcher>(this);
}

TPNNotifyResult TPNPin::DefaultNotifyDispatcher(IPNStream* Handler, PDataTypeID DataTypeID,
                                                const IPtr<IPNNotifyOperation>& Operation,
                                                TPNNotifyState State) {
    // The registered send function is looked up under a read hold and called after the hold is
    // released; an unregistered type gives an empty result.
    TPNGlobalSubmit Send = nullptr;
    {
        TPNObjectReadHold R(this);
        for (const TPNStreamTypeEntry& E : StreamTypeRegistry)
            if (E.ID == *DataTypeID) {
                Send = E.SendFunction;
                break;
            }
    }
    return Send ? Send(this, Handler, DataTypeID, Operation, State) : TPNNotifyResult{};
}

std::string TPNPin::GetStreamTypeName(const TGUID& ID) {
    return ID.IsNull() ? std::string() : GetStreamTypeDisplayName(ID);
}

void TPNPin::PopulateUnloadedPins() {
    try {
        // Each placeholder is found under the registry lock, with the root form first and then
        // without, and populated outside the lock; the loop ends when the unloaded list is absent
        // or nothing more matches.
        for (;;) {
            TPNBasicPin* Found = nullptr;
            {
                TPNCriticalSectionGuard Guard(PinRegistryLock);
                if (!UnloadedPinsList)
                    return;
                TComponent* Root = GetRoot();
                Found = GetByIdentName(UnloadedPinsList, Root, GetFullName(true));
                if (!Found)
                    Found = GetByIdentName(UnloadedPinsList, Root, GetFullName(false));
            }
            auto* U = dynamic_cast<TPNUnloadedPin*>(Found);
            // A match that is no placeholder, or is this pin, ends the loop instead of repeating
            // the same look-up.
            if (!U || U == static_cast<TPNBasicPin*>(this))
                return;
            U->PopulatePinAndDestroy(this);
        }
    } catch (...) {
        // A failed look-up ends the resolution quietly.
    }
}

TPNNotifyResult TPNPin::NotifyDispatcherPins(const IPtr<IPNNotifyOperation>& Operation,
                                             TPNNotifyState State, TPNBasicPin* OnlyPin) {
    TPNStateDispatcher* D;
    {
        TPNObjectReadHold R(this);
        D = FDispatcher;
        if (!D)
            return {};
    }
    // The usage section keeps the pin from finishing destruction during the delivery; when it is
    // refused nothing is sent.
    IPtr<IPNDestroyLockSection> Usage = FDestroyLock->Lock();
    if (!Usage)
        return {};
    // Members are a snapshot from BeginDelivery; TEnd's destructor calls EndDelivery on every
    // exit, including an exception from a submit function.
    std::vector<TPNStateDispatcher::TMemberSnapshot> Members = D->BeginDelivery();
    struct TEnd {
        TPNStateDispatcher* D;
        ~TEnd() { D->EndDelivery(); }
    } End{D};
    const Integer N = static_cast<Integer>(Members.size());
    for (Integer I = 0; I < N; ++I) {
        TPNStateDispatcher::TMemberSnapshot& M = Members[I];
        // With OnlyPin its delivery is marked last. Otherwise the last member, or the second to
        // last when the last is this pin, gets nsLastIteration: members [A, B, this] mark B at I =
        // 1 = N - 2.
        if (OnlyPin) {
            if (M.RealPin != OnlyPin)
                continue;
            State.Include(nsLastIteration);
        } else if (I >= N - 1 || (I == N - 2 && Members[N - 1].RealPin == this)) {
            State.Include(nsLastIteration);
        }
        // This pin and members whose usage section was refused are skipped.
        if (M.RealPin == this || !M.Usage)
            continue;
        // The type is worked out per member, so each gets the submit function of the type it
        // connects by.
        TGUID ID = GetStateConnectionID(M.ConnectionPin);
        TPNSubmit Submit = GetSubmitFunction(ID);
        if (Submit)
            Submit(static_cast<IPNStream*>(M.ConnectionPin), &ID, Operation, State);
    }
    // Submit results are not combined; the result is always empty.
    return {};
}

// TPNStreamPin

void TPNStreamPin::CopyOwnTypes(TPNPinStreamType* AList) {
    IPtr<IPNLockSection> R = ReadLock();
    // Each own type goes through AddType, so types AList already holds keep their place and take
    // this pin's submit function.
    for (const TPNPinTypeEntry& E : StreamType->Types)
        AList->AddType(E.ID, E.SubmitFunction);
}

// Both directions answer with the pin's own types; AOrigin is not used.
void TPNStreamPin::GetDownstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) { CopyOwnTypes(AList); }

void TPNStreamPin::GetUpstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) { CopyOwnTypes(AList); }

void TPNStreamPin::CollectFunctionChains(TInterfaceList* AChains, TPNObjectList* AChain) {
    // Adds only this pin; with a null chain nothing happens, and AChains is not used.
    if (AChain)
        AChain->Add(this);
}
