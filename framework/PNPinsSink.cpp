/*
 * Implements sink pins, which hold at most one link to a source pin plus lists of source pins
 * whose types depend on them. A link is kept in three fields: FRealSourcePin is the logical
 * source, FConnectionSourcePin the pin actually attached (which differs when a converter sits
 * between them), and FIntRealSourcePin the source that Notify submits to. Linking picks
 * FConnectedID from the source's upstream types and stores the matching submit routine, which
 * Notify calls. The type walks climb through the real source or descend through the data-type
 * dependants, and they stop at the origin pin. The order of locks is the link lock, then the
 * source's lock, then the sink's own.
 */
#include "framework/PNPinsSink.h"

#include "framework/PNPinsConverter.h"
#include "framework/PNPinsNames.h"
#include "framework/PNPinsState.h"

// TPNBasicSinkPin

Boolean TPNBasicSinkPin::IsUpstreamIgnored() {
    // True when the flag is set or when the sink lists no stream types at all, so an empty sink
    // accepts any upstream type.
    IPtr<IPNLockSection> R = ReadLock();
    return FIgnoreUpstream || StreamType->Count() == 0;
}

Boolean TPNBasicSinkPin::IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) {
    // A null partner counts as compatible. A source must accept this sink, and must also offer an
    // upstream type unless this sink ignores upstream. A state pin must yield a connection ID.
    // Every other kind of pin is rejected.
    if (!OtherPin)
        return true;
    if (auto* Source = dynamic_cast<TPNSourcePin*>(OtherPin)) {
        if (!Source->CanConnectSink(this, UseConverters))
            return false;
        return FIgnoreUpstream || CanNegotiateUpstream(Source, UseConverters);
    }
    if (dynamic_cast<TPNStatePin*>(OtherPin)) {
        IPtr<IPNFormatConverter> C;
        TPNFormatConverterClass CC = nullptr;
        return !OtherPin->FindConnectionID(this, C, CC, UseConverters).IsNull();
    }
    return false;
}

Boolean TPNBasicSinkPin::CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                                        TPNFormatConverterClass& ConverterClass, Boolean UseConverters) {
    // The base check can accept on its own. Otherwise a design-time pin and a run-time pin are
    // never linked, unless either one is a converter pin or the partner is unloaded.
    if (TPNPin::CanConnectWith(OtherPin, Converter, ConverterClass, UseConverters))
        return true;
    if (!OtherPin || OtherPin == this)
        return false;
    if (!IsConverterPin(this) && !IsConverterPin(OtherPin) &&
        !dynamic_cast<TPNUnloadedPin*>(OtherPin) && IsDesigning() != OtherPin->IsDesigning())
        return false;
    if (!IsCompatible(OtherPin, UseConverters))
        return false;
    // Refuses a link that would close a loop: the partner must not already depend on this pin.
    return !OtherPin->DependsOn(this);
}

namespace {
// Appends with no test for duplicates: a pin added twice is listed twice, and RemoveFirst takes
// out one entry per call.
template <class T> void AddOnce(TPNBasicSinkPin* P, std::vector<T>& L, T V) {
    IPtr<IPNLockSection> W = P->WriteLock();
    L.push_back(V);
}
template <class T> void RemoveFirst(TPNBasicSinkPin* P, std::vector<T>& L, T V) {
    IPtr<IPNLockSection> W = P->WriteLock();
    auto It = std::find(L.begin(), L.end(), V);
    if (It != L.end())
        L.erase(It);
}
} // namespace

void TPNBasicSinkPin::AddFunctionDependant(TPNSourcePin* APin) { AddOnce(this, FFunctionDependants, APin); }
void TPNBasicSinkPin::RemoveFunctionDependant(TPNSourcePin* APin) {
    RemoveFirst(this, FFunctionDependants, APin);
}
void TPNBasicSinkPin::AddDataTypeDependant(TPNSourcePin* APin) { AddOnce(this, FDataTypeDependants, APin); }
void TPNBasicSinkPin::RemoveDataTypeDependant(TPNSourcePin* APin) {
    RemoveFirst(this, FDataTypeDependants, APin);
}

std::vector<TPNSourcePin*> TPNBasicSinkPin::DataTypeDependants() {
    IPtr<IPNLockSection> R = ReadLock();
    // Returns a copy, so callers can walk it without the lock while the list changes.
    return FDataTypeDependants;
}

std::vector<TPNSourcePin*> TPNBasicSinkPin::FunctionDependants() {
    IPtr<IPNLockSection> R = ReadLock();
    return FFunctionDependants;
}

// TPNSinkPin

void TPNSinkPin::BeforeDestruction() {
    // The link goes first; the base waits until no delivery into the pin runs
    // on another thread. The link lock is held throughout, before any pin lock.
    std::lock_guard<std::recursive_mutex> Link(FLinkLock);
    // Unlinking the source before the base's teardown means the source no longer sends into a pin
    // that is being destroyed.
    Connect(nullptr);
    TPNBasicSinkPin::BeforeDestruction();
}

void TPNSinkPin::SetSourceFields(TPNBasicPin* AConnection, TPNBasicPin* AReal) {
    IPtr<IPNLockSection> W = WriteLock();
    FConnectionSourcePin = AConnection;
    FRealSourcePin = AReal;
    // FIntRealSourcePin follows the real source here; ConnectAfter sets it before FRealSourcePin.
    FIntRealSourcePin = AReal;
}

void TPNSinkPin::SetConnectionSourcePin(TPNBasicPin* AConnection) {
    IPtr<IPNLockSection> W = WriteLock();
    FConnectionSourcePin = AConnection;
}

TPNBasicPin* TPNSinkPin::ConnectionSourcePin() {
    IPtr<IPNLockSection> R = ReadLock();
    return FConnectionSourcePin;
}

TPNBasicPin* TPNSinkPin::GetSourcePin() {
    IPtr<IPNLockSection> R = ReadLock();
    return FIntRealSourcePin;
}

IPtr<IPNFormatConverter> TPNSinkPin::FormatConverter() {
    TPNBasicPin* Conn;
    {
        IPtr<IPNLockSection> R = ReadLock();
        // There is no converter when the sink is unlinked or when the attached pin is the real
        // source itself; otherwise the attached pin is asked for one after the read lock has been
        // released.
        if (!FConnectionSourcePin || FConnectionSourcePin == FRealSourcePin)
            return nullptr;
        Conn = FConnectionSourcePin;
    }
    return ConverterOfPin(Conn);
}

void TPNSinkPin::Assign(TPersistent* Source) {
    // Assigning null unlinks the sink, and assigning another sink copies that sink's source link.
    if (!Source) {
        Connect(nullptr);
        return;
    }
    if (auto* Sink = dynamic_cast<TPNSinkPin*>(Source)) {
        Connect(Sink->SourcePin());
        return;
    }
    TPNBasicSinkPin::Assign(Source);
}

Boolean TPNSinkPin::ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    if (OtherPin == this)
        return false;
    // One link change of this sink at a time (a converter's nested connection
    // re-enters on the same thread).
    std::lock_guard<std::recursive_mutex> Link(FLinkLock);
    TPNBasicPin *Real, *Conn;
    {
        IPtr<IPNLockSection> R = ReadLock();
        Real = FRealSourcePin;
        Conn = FConnectionSourcePin;
    }
    // Already linked. (The partner is asked with no lock of this pin held.)
    if (OtherPin == Real && (!OtherPin || OtherPin->GetNotifyAfterPin(this) == NotifyAfterPin))
        return true;
    // A link to the currently attached pin, such as a converter that stands in for the real
    // source, also counts as already made.
    if (OtherPin && OtherPin == Conn)
        return true;

    // Leaves the current source: its lock is taken with none of ours held.
    auto LeaveSource = [&](TPNBasicPin* S, Boolean Keep, Boolean PartnerFirst) {
        {
            // Detaches under the source's write lock. When relinking (PartnerFirst), the unlink
            // notice and PartnerDetached run inside that lock. When simply unlinking, the notice
            // comes after the lock and PartnerDetached is left to the caller. The sink's fields
            // and submit routine are cleared last, under its own lock.
            IPtr<IPNLockSection> SW = S->WriteLock();
            S->DetachPin(this, Keep);
            if (PartnerFirst) {
                NotifyPinUnlinked(this, S);
                S->PartnerDetached();
            }
        }
        if (!PartnerFirst)
            NotifyPinUnlinked(this, S);
        IPtr<IPNLockSection> W = WriteLock();
        FRealSourcePin = FIntRealSourcePin = FConnectionSourcePin = nullptr;
        FSubmitFunction = {};
    };

    if (!OtherPin) {
        // While designing, if the owner is being destroyed, the source keeps this link in unloaded
        // form so that it can be stored.
        Boolean Keep = IsDesigning() && IsOwnerDestroying();
        if (Real)
            LeaveSource(Real, Keep, false);
        {
            IPtr<IPNLockSection> W = WriteLock();
            FSubmitFunction = {};
        }
        NotifyPinChanged(this);
        if (Real)
            Real->PartnerDetached();
        return true;
    }

    // A state link is dropped before any direct link is made.
    if (!CanConnectTo(OtherPin, true))
        return false;
    if (Dispatcher())
        Disconnect();
    {
        IPtr<IPNLockSection> R = ReadLock();
        // Read again, because Disconnect may just have cleared the fields.
        Real = FRealSourcePin; // a source already set: the logical source only
    }
    if (Real)
        LeaveSource(Real, IsDesigning() && IsOwnerDestroying(), true);

    Boolean Result;
    // Only a source pin is attached here. Any other pin runs its own ConnectAfter with this sink
    // as the partner.
    if (auto* P = dynamic_cast<TPNSourcePin*>(OtherPin)) {
        {
            IPtr<IPNLockSection> W = WriteLock();
            // Until the source's lock is taken, only the attached and internal fields are set;
            // FRealSourcePin follows inside the source's lock.
            FConnectionSourcePin = P;
            FIntRealSourcePin = P;
        }
        {
            // The source fields are completed under the source's lock, so a
            // detach by the source sees either no entry or a whole link.
            IPtr<IPNLockSection> PW = P->WriteLock();
            P->AttachPinAfter(this, NotifyAfterPin);
            IPtr<IPNLockSection> W = WriteLock();
            FRealSourcePin = P;
            FIntRealSourcePin = P;
        }
        Result = true;
        // D is the preferred ID found for the link; ChooseUpstreamID keeps D if the source offers
        // it, and otherwise takes another offered type. The submit routine matches the ID that was
        // chosen.
        TGUID D = FindSinkConnectionID(P, this, true, false);
        TGUID ID = ChooseUpstreamID(P, D);
        TPNSubmit Submit = GetSubmitFunction(ID);
        {
            IPtr<IPNLockSection> W = WriteLock();
            FConnectedID = ID;
            FSubmitFunction = Submit;
        }
        TGUID D2;
        {
            IPtr<IPNLockSection> PW = P->WriteLock();
            // The new-link notice goes out under the source's lock. The connection ID is then read
            // again and passed to the renegotiation from the root, with the ID just chosen given
            // as the old one.
            P->SendNewLinkTo(this);
            D2 = FindSinkConnectionID(P, this, true, false);
        }
        TGUID Old = ID;
        RenegotiateFromRoot(D2, &Old);
    } else {
        Result = OtherPin->ConnectAfter(this, NotifyAfterPin);
    }
    NotifyPinLinked(this, OtherPin);
    NotifyPinChanged(this);
    return Result;
}

Boolean TPNSinkPin::CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                                    Boolean UseConverters) {
    // A null partner can always be linked, since that means unlinking.
    if (!OtherPin)
        return true;
    // The source side decides; two sinks would hand the question back and
    // forth for ever.
    const TPNPinType T = OtherPin->GetPinType();
    if (T == ptSink || T == ptMultiSink)
        return false;
    return OtherPin->CanConnectAfter(this, NotifyAfterPin, UseConverters);
}

void TPNSinkPin::Disconnect() {
    std::lock_guard<std::recursive_mutex> Link(FLinkLock);
    TPNBasicPin* S;
    {
        IPtr<IPNLockSection> R = ReadLock();
        S = FRealSourcePin;
    }
    // Any unloaded source is left unlocked. For any other source, all of this pin's lock levels
    // are given up while the source's write lock is taken, which keeps the order of source before
    // sink.
    IPtr<IPNLockSection> SW;
    if (S && !dynamic_cast<TPNUnloadedPin*>(S)) {
        // Source before sink; our own levels are given up meanwhile.
        IPtr<IPNLockSection> U = UnlockAll();
        SW = S->WriteLock();
    }
    // (Deliveries to this pin are not waited for here: see TPNBasicPin::Disconnect.)
    IPtr<IPNLockSection> OW = WriteLock();
    TPNBasicPin::Disconnect();
    Connect(nullptr);
    // Locks are released in the reverse order of taking them: the sink's own first, then the
    // source's.
    OW.Reset();
    SW.Reset();
}

void TPNSinkPin::DisconnectFrom(TPNBasicPin* OtherPin) {
    // A link to the sink's own source is fully cut; any other pin goes to the base's handling.
    if (IsConnectedTo(OtherPin))
        Disconnect();
    else
        TPNBasicSinkPin::DisconnectFrom(OtherPin);
}

void TPNSinkPin::DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) {
    // The source leaves once no upstream send through this pin runs.
    IPtr<IPNDestroyLockSection> D = FDestroyLock->DestroyLock();
    TPNBasicPin* Real;
    {
        IPtr<IPNLockSection> R = ReadLock();
        Real = FRealSourcePin;
    }
    // Replaces the link with an unloaded placeholder that carries the real source's names, and
    // connects the placeholder to this sink so the link survives as a name. This happens only when
    // the owner is not being destroyed.
    if (KeepAsUnloaded && Real && !IsOwnerDestroying()) {
        TPNBasicPin* U = Create<TPNUnloadedPin>(GetRoot(), ptSource, Real->GetFullIdentName(true),
                                                 Real->GetFullName(true), GetFullName(true));
        Real->PartnerDetached();
        {
            IPtr<IPNLockSection> W = WriteLock();
            FRealSourcePin = FIntRealSourcePin = FConnectionSourcePin = nullptr;
        }
        U->Connect(this);
        NotifyPinChanged(this);
        return;
    }
    IPtr<IPNLockSection> W = WriteLock();
    FRealSourcePin = FIntRealSourcePin = FConnectionSourcePin = nullptr;
}

// Unlinks both sides without keeping anything; ConnectToStateAfter uses it before linking the sink
// to a state dispatcher.
void TPNSinkPin::DetachDirectLinks() {
    TPNBasicPin* S;
    {
        IPtr<IPNLockSection> R = ReadLock();
        S = FRealSourcePin;
    }
    if (!S)
        return;
    S->DetachPin(this, false);
    NotifyPinUnlinked(this, S);
    DetachPin(S, false);
    S->PartnerDetached();
}

void TPNSinkPin::ForgetPin(TPNBasicPin* APin) {
    Boolean Leave;
    {
        IPtr<IPNLockSection> W = WriteLock();
        if (auto* Source = dynamic_cast<TPNSourcePin*>(APin)) {
            auto Drop = [&](std::vector<TPNSourcePin*>& L) {
                // std::erase removes every entry of the pin, unlike RemoveFirst, which removes
                // only one.
                std::erase(L, Source);
            };
            Drop(FFunctionDependants);
            Drop(FDataTypeDependants);
        }
        Leave = APin == FRealSourcePin;
    }
    // Disconnects after the write lock has been released, since Disconnect takes the source's lock
    // first.
    if (Leave)
        Disconnect();
}

TPNBasicPin* TPNSinkPin::GetNotifyAfterPin(TPNBasicPin* APin) {
    TPNBasicPin* S = GetSourcePin();
    // For the sink's own source, the source decides which pin this link is notified after.
    if (S && APin == S)
        return S->GetNotifyAfterPin(this);
    return TPNBasicSinkPin::GetNotifyAfterPin(APin);
}

Boolean TPNSinkPin::DirectDependsOn(TPNBasicPin* OtherPin) {
    TPNBasicPin* S = GetSourcePin();
    return S && S->DirectDependsOn(OtherPin);
}

Boolean TPNSinkPin::DependsOn(TPNBasicPin* OtherPin) {
    TPNBasicPin* S = GetSourcePin();
    if (!S)
        return false;
    // Follows the chain of sources upstream; the loop test in CanConnectWith depends on it.
    return OtherPin == S || S->DependsOn(OtherPin);
}

TGUID TPNSinkPin::GetConnectionID(TPNBasicPin* OtherPin) {
    IPtr<IPNLockSection> R = ReadLock();
    return FConnectedID;
}

TGUID TPNSinkPin::GetPrimaryConnectionID() {
    TGUID ID;
    {
        IPtr<IPNLockSection> R = ReadLock();
        ID = FConnectedID;
    }
    // With no negotiated ID, the base's primary ID is used.
    return ID.IsNull() ? TPNBasicSinkPin::GetPrimaryConnectionID() : ID;
}

Boolean TPNSinkPin::IsConnected() {
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (FIntRealSourcePin)
            return true;
    }
    return TPNBasicSinkPin::IsConnected();
}

Boolean TPNSinkPin::IsConnectedTo(TPNBasicPin* OtherPin) {
    if (OtherPin && OtherPin == GetSourcePin())
        return true;
    return TPNBasicSinkPin::IsConnectedTo(OtherPin);
}

Boolean TPNSinkPin::IsConnectedByConverterTo(TPNBasicPin* OtherPin) {
    IPtr<IPNLockSection> R = ReadLock();
    return OtherPin && OtherPin == FIntRealSourcePin && FIntRealSourcePin != FConnectionSourcePin;
}

Integer TPNSinkPin::GetConnectedPinCount() { return GetSourcePin() ? 1 : 0; }

TPNBasicPin* TPNSinkPin::GetConnectedPin(Integer Index) { return GetSourcePin(); }

TGUID TPNSinkPin::UpStreamID() {
    // Gives a null ID while unlinked, whatever FConnectedID still holds.
    if (!IsConnected())
        return {};
    IPtr<IPNLockSection> R = ReadLock();
    return FConnectedID;
}

TGUID TPNSinkPin::DownStreamID() {
    TPNBasicPin *Real, *Conn;
    {
        IPtr<IPNLockSection> R = ReadLock();
        Real = FRealSourcePin;
        Conn = FConnectionSourcePin;
    }
    TGUID ID;
    // Tries these in order: the real source's ID for this link; the first state pin of a
    // dispatcher that has at least two pins; and, if the ID is still null, a search from the
    // attached pin with converters allowed.
    if (Real) {
        ID = Real->GetConnectionID(this);
    } else if (TPNStateDispatcher* D = Dispatcher(); D && D->GetPinCount() >= 2) {
        for (Integer I = 0; I < D->GetPinCount(); ++I)
            if (auto* SP = dynamic_cast<TPNStatePin*>(D->GetPin(I))) {
                IPtr<IPNFormatConverter> C;
                TPNFormatConverterClass CC = nullptr;
                ID = SP->FindConnectionID(this, C, CC, true);
                break;
            }
    }
    if (ID.IsNull() && Conn) {
        IPtr<IPNFormatConverter> C;
        TPNFormatConverterClass CC = nullptr;
        ID = Conn->FindConnectionID(this, C, CC, true);
    }
    return ID;
}

namespace {
std::string DispatcherLinkName(TPNSinkPin* APin) {
    TPNStateDispatcher* D = APin->Dispatcher();
    // Without a dispatcher that holds at least two pins there is no link name. Otherwise the
    // partner is pin 1 when this pin is pin 0, and pin 0 in every other case.
    if (!D || D->GetPinCount() < 2)
        return "";
    TPNBasicPin* Other = D->GetPin(0) == APin ? D->GetPin(1) : D->GetPin(0);
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    return TPNPin::GetStreamTypeName(APin->FindConnectionID(Other, C, CC, true));
}
} // namespace

std::string TPNSinkPin::GetUpStreamLinkName() {
    TPNBasicPin* Real;
    TGUID ID;
    {
        IPtr<IPNLockSection> R = ReadLock();
        Real = FRealSourcePin;
        ID = FConnectedID;
    }
    return Real ? GetStreamTypeName(ID) : DispatcherLinkName(this);
}

std::string TPNSinkPin::GetDownStreamLinkName() {
    TPNBasicPin* Real;
    {
        IPtr<IPNLockSection> R = ReadLock();
        Real = FRealSourcePin;
    }
    return Real ? GetStreamTypeName(Real->GetConnectionID(this)) : DispatcherLinkName(this);
}

TPNNotifyResult TPNSinkPin::Notify(const IPtr<IPNNotifyOperation>& Operation) {
    IPtr<IPNLockSection> OwnerRead;
    if (FOwnerLock) {
        OwnerRead = FOwnerLock->ReadLock();
        // A failed read lock on the owner means a stop lock holds it, and the operation is dropped
        // with an empty result.
        if (!OwnerRead)
            return {}; // a stop lock is in progress
    }
    TPNBasicPin* S;
    TPNSubmit Submit;
    TGUID ID;
    IPtr<IPNFormatConverter> Converter;
    {
        // Source, submit routine and ID are copied under the read lock; without a source or a
        // routine nothing is sent.
        IPtr<IPNLockSection> R = ReadLock();
        S = FIntRealSourcePin;
        Submit = FSubmitFunction;
        ID = FConnectedID;
        if (!S || !Submit)
            return {};
    }
    // Holds the attached pin's converter until the submit has returned.
    Converter = ConverterOfPin(S);
    IPtr<IPNDestroyLockSection> Usage = FDestroyLock->Lock();
    // The usage lock fails once the pin's destruction has begun; while it is held, DetachPin on
    // another thread waits.
    if (!Usage)
        return {};
    IPtr<IPNLockSection> OwnerUnlock;
    if (FOwnerLock)
        OwnerUnlock = FOwnerLock->UnlockAll();
    return Submit(static_cast<IPNStream*>(S), &ID, Operation, {nsLastIteration});
}

Boolean TPNSinkPin::HasStateConverter() {
    IPtr<IPNLockSection> R = ReadLock();
    return FDispatcher && FConnectionSourcePin;
}

Boolean TPNSinkPin::IsSourcePinStored() {
    IPtr<IPNLockSection> R = ReadLock();
    // The source link is stored in the form only for a direct link that the stored state does not
    // already cover.
    return FIntRealSourcePin && !IsStateStored() && !HasStateConverter();
}

Boolean TPNSinkPin::IsFormStored() { return TPNBasicSinkPin::IsFormStored() || IsSourcePinStored(); }

Boolean TPNSinkPin::CanConnectToStateWith(TPNStateDispatcher* ADispatcher, IPtr<IPNFormatConverter>& Converter,
                                          TPNFormatConverterClass& ConverterClass, Boolean UseConverters) {
    if (!ADispatcher)
        return false;
    // The sink's own dispatcher and an empty dispatcher are always accepted. Otherwise each pin of
    // the dispatcher that is not a sink must be linkable with this one.
    if (ADispatcher == Dispatcher() || ADispatcher->GetPinCount() == 0)
        return true;
    for (Integer I = 0; I < ADispatcher->GetPinCount(); ++I) {
        TPNBasicPin* P = ADispatcher->GetPin(I);
        if (!dynamic_cast<TPNBasicSinkPin*>(P) && !CanConnectWith(P, Converter, ConverterClass, UseConverters))
            return false;
    }
    return true;
}

Boolean TPNSinkPin::ConnectToState(TPNStateDispatcher* ADispatcher) {
    // The whole state connection runs under this pin's write lock.
    IPtr<IPNLockSection> W = WriteLock();
    return ConnectToStateAfter(ADispatcher, nullptr);
}

Boolean TPNSinkPin::ConnectToStateAfter(TPNStateDispatcher* ADispatcher, TPNBasicPin* NotifyAfterPin) {
    TPNStateDispatcher* Own = Dispatcher();
    if (Own && Own == ADispatcher)
        return false;
    if (Own)
        Disconnect();
    if (!ADispatcher)
        return false;
    DetachDirectLinks();
    Boolean Result = false;
    Boolean Reentry;
    {
        IPtr<IPNLockSection> W = WriteLock();
        // FInConnect detects re-entry: when a dispatcher pin's ConnectByStateAfter comes back into
        // this pin, the base class handles it.
        Reentry = FInConnect;
        if (!Reentry)
            FInConnect = true;
    }
    if (Reentry)
        return TPNBasicSinkPin::ConnectToStateAfter(ADispatcher, NotifyAfterPin);
    // Stops at the first dispatcher pin that accepts the link.
    for (Integer I = 0; I < ADispatcher->GetPinCount() && !Result; ++I)
        Result = ADispatcher->GetPin(I)->ConnectByStateAfter(this, NotifyAfterPin);
    {
        IPtr<IPNLockSection> W = WriteLock();
        FInConnect = false;
    }
    // The new link is announced only after FInConnect has been cleared.
    AnnounceStateLink();
    NotifyPinLinked(this, ADispatcher);
    return Result;
}

void TPNSinkPin::AnnounceStateLink() {
    TPNStateDispatcher* D = Dispatcher();
    if (D)
        D->AnnounceNewLink(this);
}

std::string TPNSinkPin::GetSourceLinkName() {
    TPNBasicPin* Real;
    {
        IPtr<IPNLockSection> R = ReadLock();
        Real = FRealSourcePin;
    }
    if (!Real)
        return "";
    // The name is qualified with the root only when the source lives under another root.
    return Real->GetFullIdentName(Real->GetRootName() != GetRootName());
}

std::string TPNSinkPin::GetLinkDisplayName() {
    return GetSourcePin() ? GetSourceLinkName() : TPNBasicSinkPin::GetLinkDisplayName();
}

Boolean TPNSinkPin::IsLinkedTo(const std::string& PinName) { return GetSourceLinkName() == PinName; }

Boolean TPNSinkPin::TryLinkTo(TComponent* ARoot, const std::string& AIdentName,
                              const std::string& ADisplayName, Boolean SaveForm) {
    // The name "nil" means no link.
    if (AIdentName == "nil") {
        Disconnect();
        return true;
    }
    std::string I = AIdentName, D = ADisplayName;
    ReplaceLoadFormName(I);
    ReplaceLoadFormName(D);
    // The ident name and the display name pass through ReplaceLoadFormName before a source pin is
    // looked up or created by name.
    TPNBasicPin* P = GetByNameCreate(GetRoot(), ptSource, I, D, GetFullName(true));
    return P && Connect(P);
}

Boolean TPNSinkPin::LinkToName(TComponent* ARoot, const std::string& AName) {
    // Returns whether the sink was linked before when the name is empty or "(Disconnected)", and
    // also when neither a pin nor a state dispatcher of that name can be linked.
    Boolean First = IsConnected();
    if (AName.empty() || AName == "(Disconnected)") {
        Disconnect();
        return First;
    }
    if (TryLinkTo(ARoot, AName, AName, false))
        return true;
    if (TPNStateDispatcher* D = TPNStateDispatcher::GetByName(AName, true))
        if (ConnectToState(D))
            return true;
    return First;
}

HRESULT TPNSinkPin::SupportsStreamType(const TGUID& ID) {
    HRESULT H = TPNBasicPin::SupportsStreamType(ID);
    // A type has to be supported by this pin and must pass every data-type dependant's downstream
    // check.
    return H == S_OK ? CheckDownstreamType(ID) : H;
}

TGUID TPNSinkPin::ChooseUpstreamID(TPNSourcePin* ASourcePin, const TGUID& APreferredID) {
    if (!ASourcePin)
        return {};
    TPNPinTypeRestricted* L = Create<TPNPinTypeRestricted>();
    // The temporary list is freed when the function leaves, on early returns too.
    struct TFreeList {
        TPNPinTypeRestricted* L;
        ~TFreeList() { ::Free(L); }
    } FreeList{L};
    ASourcePin->GetUpstreamTypes(L, this);
    TGUID Result;
    // The source's upstream types are walked from last to first. The preferred ID wins as soon as
    // it is met; failing that, the first supported type seen is returned, which is the last one
    // listed. Example: with A, B, C all supported, preferring B gives B and preferring X gives C.
    for (auto It = L->Types.rbegin(); It != L->Types.rend(); ++It)
        if (ASourcePin->SupportsStreamType(It->ID) == S_OK) {
            if (It->ID == APreferredID)
                return It->ID;
            if (Result.IsNull())
                Result = It->ID;
        }
    return Result;
}

Boolean TPNSinkPin::CanNegotiateUpstream(TPNSourcePin* ASourcePin, Boolean UseConverters) {
    if (IsUpstreamIgnored())
        return true;
    TGUID D = FindSinkConnectionID(ASourcePin, this, UseConverters, false);
    // A null ID means the source offers no type this sink can take.
    return !ChooseUpstreamID(ASourcePin, D).IsNull();
}

void TPNSinkPin::CollectFunctionChains(TInterfaceList* AChains, TPNObjectList* AChain) {
    // The sink joins the chain, and the walk then continues upstream through the attached pin if
    // that pin is a source.
    if (AChain)
        AChain->Add(this);
    if (auto* S = dynamic_cast<TPNSourcePin*>(ConnectionSourcePin()))
        S->CollectFunctionChains(AChains, AChain);
}

// Restriction walks: the sink's steps

void TPNSinkPin::GetDownstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) {
    CopyOwnTypes(AList);
    if (auto* L = dynamic_cast<TPNPinTypeRestricted*>(AList))
        for (TPNSourcePin* S : DataTypeDependants())
            ::RestrictDownstreamTypesDown(S, L, AOrigin);
}

void TPNSinkPin::GetUpstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) {
    CopyOwnTypes(AList);
    // A sink that ignores upstream adds its own types but hands the walk no further.
    if (IsUpstreamIgnored())
        return;
    if (auto* L = dynamic_cast<TPNPinTypeRestricted*>(AList))
        for (TPNSourcePin* S : DataTypeDependants())
            ::RestrictUpstreamTypesDown(S, L, AOrigin);
}

HRESULT TPNSinkPin::CheckDownstreamType(const TGUID& ID) {
    // The first result that is not S_OK, from the first dependant to fail, is returned.
    for (TPNSourcePin* S : DataTypeDependants())
        if (HRESULT H = ::CheckDownstreamTypeUp(S, ID, this))
            return H;
    return S_OK;
}

HRESULT TPNSinkPin::CheckUpstreamType(const TGUID& ID) {
    for (TPNSourcePin* S : DataTypeDependants())
        if (HRESULT H = ::CheckUpstreamTypeUp(S, ID, this))
            return H;
    return S_OK;
}

void TPNSinkPin::RestrictDownstreamTypesUp(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = ReadLock();
    // At the origin the walk turns downward into the dependants. Elsewhere it climbs through the
    // real source. A sink with no source is the top: the list is sorted by this pin and the
    // downward walk starts from it.
    if (AOrigin == this) {
        for (TPNSourcePin* S : DataTypeDependants())
            ::RestrictDownstreamTypesDown(S, AList, AOrigin);
        return;
    }
    if (auto* S = dynamic_cast<TPNSourcePin*>(FRealSourcePin)) {
        ::RestrictDownstreamTypesUp(S, AList, AOrigin);
        return;
    }
    SortTypesByPin(this, AList);
    RestrictDownstreamTypesDown(AList, AOrigin);
}

void TPNSinkPin::RestrictUpstreamTypesUp(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = ReadLock();
    if (AOrigin == this) {
        for (TPNSourcePin* S : DataTypeDependants())
            ::RestrictUpstreamTypesDown(S, AList, AOrigin);
        return;
    }
    // Ignoring upstream ends the climb and leaves the list as it is.
    if (IsUpstreamIgnored())
        return;
    if (auto* S = dynamic_cast<TPNSourcePin*>(FRealSourcePin)) {
        ::RestrictUpstreamTypesUp(S, AList, AOrigin);
        return;
    }
    RestrictUpstreamTypesDown(AList, AOrigin);
}

HRESULT TPNSinkPin::CheckUpstreamTypeUp(const TGUID& ID, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = ReadLock();
    // The same shape as the restriction walk: at the origin the dependants are checked, otherwise
    // the check climbs through the real source, and a sink with no source checks downward from
    // itself.
    if (AOrigin == this) {
        for (TPNSourcePin* S : DataTypeDependants())
            if (HRESULT H = ::CheckUpstreamTypeDown(S, ID, AOrigin))
                return H;
        return S_OK;
    }
    if (auto* S = dynamic_cast<TPNSourcePin*>(FRealSourcePin))
        return ::CheckUpstreamTypeUp(S, ID, AOrigin);
    return CheckUpstreamTypeDown(ID, AOrigin);
}

HRESULT TPNSinkPin::CheckDownstreamTypeUp(const TGUID& ID, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = ReadLock();
    if (AOrigin == this) {
        for (TPNSourcePin* S : DataTypeDependants())
            if (HRESULT H = ::CheckDownstreamTypeDown(S, ID, AOrigin))
                return H;
        return S_OK;
    }
    if (auto* S = dynamic_cast<TPNSourcePin*>(FRealSourcePin))
        return ::CheckDownstreamTypeUp(S, ID, AOrigin);
    return CheckDownstreamTypeDown(ID, AOrigin);
}

void TPNSinkPin::RestrictDownstreamTypesDown(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    // Reaching the origin again ends the walk, so a loop of dependants cannot recurse without end.
    if (AOrigin == this)
        return;
    IPtr<IPNLockSection> R = ReadLock();
    AList->Filter([&](const TGUID& ID) { return TPNBasicPin::SupportsStreamType(ID) == S_OK; });
    for (TPNSourcePin* S : DataTypeDependants())
        ::RestrictDownstreamTypesDown(S, AList, AOrigin);
}

void TPNSinkPin::RestrictUpstreamTypesDown(TPNPinTypeRestricted* AList, TPNBasicPin* AOrigin) {
    if (AOrigin == this)
        return;
    IPtr<IPNLockSection> R = ReadLock();
    // A sink that ignores upstream does not filter the list, but it still passes the list to its
    // dependants.
    if (!IsUpstreamIgnored())
        AList->Filter([&](const TGUID& ID) { return StreamType->Contains(ID); });
    for (TPNSourcePin* S : DataTypeDependants())
        ::RestrictUpstreamTypesDown(S, AList, AOrigin);
}

HRESULT TPNSinkPin::CheckUpstreamTypeDown(const TGUID& ID, TPNBasicPin* AOrigin) {
    if (AOrigin == this)
        return S_OK;
    IPtr<IPNLockSection> R = ReadLock();
    // A type that is not in this sink's own stream types fails at once with E_NOINTERFACE, before
    // any dependant is asked.
    if (!StreamType->Contains(ID))
        return E_NOINTERFACE;
    for (TPNSourcePin* S : DataTypeDependants())
        if (HRESULT H = ::CheckUpstreamTypeDown(S, ID, AOrigin))
            return H;
    return S_OK;
}

HRESULT TPNSinkPin::CheckDownstreamTypeDown(const TGUID& ID, TPNBasicPin* AOrigin) {
    if (AOrigin == this)
        return S_OK;
    IPtr<IPNLockSection> R = ReadLock();
    // The pin's own support result is returned when it is not S_OK.
    if (HRESULT H = TPNBasicPin::SupportsStreamType(ID))
        return H;
    for (TPNSourcePin* S : DataTypeDependants())
        if (HRESULT H = ::CheckDownstreamTypeDown(S, ID, AOrigin))
            return H;
    return S_OK;
}

void TPNSinkPin::RenegotiateFromRoot(const TGUID& ID, const TGUID* AOld) {
    TPNBasicPin* Conn = ConnectionSourcePin();
    // When the attached pin is a source, renegotiation starts from that source; otherwise it
    // starts here and goes downward.
    if (auto* S = dynamic_cast<TPNSourcePin*>(Conn))
        ::RenegotiateFromRoot(S, ID, AOld);
    else
        RenegotiateDown(ID, AOld);
}

void TPNSinkPin::RenegotiateDown(const TGUID& ID, const TGUID* AOld) {
    if (auto* P = dynamic_cast<TPNSourcePin*>(ConnectionSourcePin())) {
        // Picks the ID again, preferring the one the source already uses for this link, then
        // stores it with its submit routine and passes the renegotiation on to every data-type
        // dependant.
        TGUID Up = ChooseUpstreamID(P, P->GetConnectionID(this));
        TPNSubmit Submit = GetSubmitFunction(Up);
        IPtr<IPNLockSection> W = WriteLock();
        FConnectedID = Up;
        FSubmitFunction = Submit;
    }
    for (TPNSourcePin* S : DataTypeDependants())
        ::RenegotiateDown(S, ID, AOld);
}
