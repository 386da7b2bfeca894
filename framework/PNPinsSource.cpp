/*
 * Keeps one entry per linked sink (the real sink, the pin deliveries go to, the stream type, the
 * submit routine and ordering data) and fans operations out to them. A link starts at the sink,
 * which calls back into AttachPinAfter; FindSinkConnectionID picks the stream type directly,
 * through an existing converter, or through a registry converter created for the link. NotifyPin
 * delivers through a cached plan built from the entries under the pin lock. During a fan-out the
 * owner locks are given up, and the destroy locks of this pin and of each receiver are counted.
 * Afterwards the entries are re-sorted by recent data changes and by after-pin order. Detaching,
 * disconnecting and destruction remove entries under the write lock, and dropped converters are
 * released only once this thread holds no level of the pin's lock.
 */
#include "framework/PNPinsSource.h"

#include <memory>

#include "framework/PNPinsConverter.h"
#include "framework/PNPinsNames.h"
#include "framework/PNPinsSink.h"
#include "framework/PNPinsState.h"

// TPNPinEntryList

PPNPinEntry TPNPinEntryList::Add() {
    // Each entry is allocated on the heap and owned by the list: Delete and Clear free it, so
    // pointers from GetItem or GetItemByPin go stale once the entry is removed.
    FItems.push_back(new TPNPinEntry);
    return FItems.back();
}

// Removing an entry that is not in the list does nothing.
void TPNPinEntryList::Remove(PPNPinEntry Item) {
    Integer I = IndexOf(Item);
    if (I >= 0)
        Delete(I);
}

void TPNPinEntryList::Delete(Integer Index) {
    delete FItems[Index];
    FItems.erase(FItems.begin() + Index);
}

void TPNPinEntryList::Clear() {
    for (PPNPinEntry E : FItems)
        delete E;
    FItems.clear();
}

// Returns the first entry whose real sink is APin, or null when none matches.
PPNPinEntry TPNPinEntryList::GetItemByPin(TPNBasicPin* APin) const {
    for (PPNPinEntry E : FItems)
        if (E->RealPin == APin)
            return E;
    return nullptr;
}

Integer TPNPinEntryList::IndexOf(PPNPinEntry Item) const {
    for (size_t I = 0; I < FItems.size(); ++I)
        if (FItems[I] == Item)
            return static_cast<Integer>(I);
    return -1;
}

// ATo counts positions after the removal: with [A, B, C], Move(0, 2) erases A to give [B, C], then
// inserts it at 2, giving [B, C, A].
void TPNPinEntryList::Move(Integer AFrom, Integer ATo) {
    PPNPinEntry E = FItems[AFrom];
    FItems.erase(FItems.begin() + AFrom);
    FItems.insert(FItems.begin() + ATo, E);
}

// Stream type toward a sink

TGUID FindSinkConnectionID(TPNSourcePin* ASource, TPNBasicPin* ASinkPin, Boolean UseConverters,
                           Boolean UseRegistry, IPtr<IPNFormatConverter>& Converter,
                           TPNFormatConverterClass& ConverterClass) {
    // The outputs are cleared first, so every failing return leaves no converter and no class; a
    // null sink yields the null GUID.
    Converter.Reset();
    ConverterClass = nullptr;
    if (!ASinkPin)
        return {};
    IPtr<IPNLockSection> R = ASource->ReadLock();
    // The restricted list holds this source's own types as narrowed by its data-type sinks;
    // FreeList frees it on every return path.
    TPNPinTypeRestricted* L = Create<TPNPinTypeRestricted>();
    struct TFreeList {
        TPNPinTypeRestricted* L;
        ~TFreeList() { ::Free(L); }
    } FreeList{L};
    ASource->GetDownstreamTypes(L, ASource);
    // Types are tried from the last one back: with types [T1, T2] both accepted by the sink, T2 is
    // chosen.
    for (auto It = L->Types.rbegin(); It != L->Types.rend(); ++It)
        if (ASinkPin->SupportsStreamType(It->ID) == S_OK)
            return It->ID;
    if (!UseConverters)
        return {};
    // Existing converters are tried newest first, on a copy of the list. A converter fits when its
    // output reaches the sink without further converters; the returned type is then the one from
    // this source into the converter's input.
    TPNFormatConverterList Converters = ASource->FFormatConverters;
    for (auto It = Converters.rbegin(); It != Converters.rend(); ++It) {
        TPNFormatConverter* C = (*It)->Instance();
        TGUID T = FindSinkConnectionID(C->OutputPin(), ASinkPin, false, false);
        if (!T.IsNull() && ASinkPin->SupportsStreamType(T) == S_OK) {
            Converter = *It;
            return FindSinkConnectionID(ASource, C->InputPin(), false, false);
        }
    }
    // The registry path only reports a converter class (AttachPinAfter creates the instance). It
    // returns the entry's input type, which must be among this source's types, while the sink must
    // accept the entry's output type.
    if (!UseRegistry)
        return {};
    for (auto E = TypeConverterRegistry.rbegin(); E != TypeConverterRegistry.rend(); ++E)
        for (auto It = L->Types.rbegin(); It != L->Types.rend(); ++It)
            if (It->ID == E->InputID && ASinkPin->SupportsStreamType(E->OutputID) == S_OK) {
                ConverterClass = E->ConverterClass;
                return E->InputID;
            }
    return {};
}

// Same search, with the chosen converter and class discarded.
TGUID FindSinkConnectionID(TPNSourcePin* ASource, TPNBasicPin* ASinkPin, Boolean UseConverters,
                           Boolean UseRegistry) {
    IPtr<IPNFormatConverter> C;
    TPNFormatConverterClass CC = nullptr;
    return FindSinkConnectionID(ASource, ASinkPin, UseConverters, UseRegistry, C, CC);
}

// TPNSourcePin

TPNSourcePin::TPNSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                           const IPtr<IPNLock>& AInputOwnerLock)
    : TPNStreamPin(AOwner, AOwnerLock), FInputOwnerLock(AInputOwnerLock) {
    // The lists are created under the write lock, and FInDependOn starts cleared for the cycle
    // guard in DependsOn.
    IPtr<IPNLockSection> W = WriteLock();
    FInDependOn = false;
    FSinkPins = Create<TPNPinEntryList>();
    FFunctionSources = Create<TPNFunctionSinkPinList>(this);
    FDataTypeSources = Create<TPNDataTypeSinkPinList>(this);
}

TPNSourcePin::~TPNSourcePin() {
    TPNFormatConverterList Converters;
    {
        // The destroy-lock section is taken under the write lock before disconnecting, so fan-outs
        // and new-link notices that hold usage sections are waited for and new ones are refused.
        // The converters are swapped out so they die only after the lock is left.
        IPtr<IPNLockSection> W = WriteLock();
        IPtr<IPNDestroyLockSection> D = FDestroyLock->DestroyLock();
        Disconnect();
        Converters.swap(FFormatConverters);
        FreeAndNil(FSinkPins);
        FPlan.reset();
    }
    // Converters may still name this pin's sink-pin lists while they go.
    Converters.clear();
    FreeAndNil(FFunctionSources);
    FreeAndNil(FDataTypeSources);
}

// Entries are copied by value under the read lock, so the result stays valid after later relinks.
std::vector<TPNPinEntry> TPNSourcePin::EntriesSnapshot() {
    IPtr<IPNLockSection> R = ReadLock();
    std::vector<TPNPinEntry> Result;
    for (Integer I = 0; I < FSinkPins->Count(); ++I)
        Result.push_back(*FSinkPins->GetItem(I));
    return Result;
}

// Returns -1 when ASink has no entry, else its level, which NotifyPin's increments keep at or
// below 10003.
Integer TPNSourcePin::ModificationLevelOf(TPNBasicPin* ASink) {
    IPtr<IPNLockSection> R = ReadLock();
    PPNPinEntry E = FSinkPins->GetItemByPin(ASink);
    return E ? E->ModificationLevel : -1;
}

Integer TPNSourcePin::GetSinkCount() {
    IPtr<IPNLockSection> R = ReadLock();
    return FSinkPins->Count();
}

TPNBasicPin* TPNSourcePin::GetSinkPin(Integer Index) {
    IPtr<IPNLockSection> R = ReadLock();
    return FSinkPins->GetItem(Index)->RealPin;
}

Integer TPNSourcePin::GetConverterCount() {
    IPtr<IPNLockSection> R = ReadLock();
    return static_cast<Integer>(FFormatConverters.size());
}

// A sink pin is first taken out of both dependency lists.
void TPNSourcePin::ForgetPin(TPNBasicPin* APin) {
    IPtr<IPNLockSection> W = WriteLock();
    if (auto* Sink = dynamic_cast<TPNBasicSinkPin*>(APin)) {
        FFunctionSources->Remove(Sink);
        FDataTypeSources->Remove(Sink);
    }
    // Scans backwards and re-checks the count at each step, since DetachPin may remove entries and
    // shift the list.
    for (Integer I = FSinkPins->Count() - 1; I >= 0; --I)
        if (I < FSinkPins->Count() && FSinkPins->GetItem(I)->RealPin == APin)
            DetachPin(APin, false);
    // Entries ordered after the forgotten pin lose their after-pin, and each such change calls
    // EntriesChanged.
    for (Integer I = 0; I < FSinkPins->Count(); ++I)
        if (FSinkPins->GetItem(I)->NotifyAfterPin == APin) {
            FSinkPins->GetItem(I)->NotifyAfterPin = nullptr;
            EntriesChanged();
        }
}

void TPNSourcePin::ReplaceAfterPin(TPNBasicPin* AOldPin, TPNBasicPin* ANewPin) {
    IPtr<IPNLockSection> W = WriteLock();
    for (Integer I = 0; I < FSinkPins->Count(); ++I)
        if (FSinkPins->GetItem(I)->NotifyAfterPin == AOldPin) {
            FSinkPins->GetItem(I)->NotifyAfterPin = ANewPin;
            EntriesChanged();
        }
}

// Matches the first listed sink by either its short name or its root-qualified name. When none
// matches, or APin has no entry, nothing changes.
void TPNSourcePin::SetAfterPinByName(TPNBasicPin* APin, const std::string& AName) {
    TPNBasicPin* After = nullptr;
    for (Integer I = 0; I < FSinkPins->Count() && !After; ++I) {
        TPNBasicPin* S = FSinkPins->GetItem(I)->RealPin;
        if (S->GetFullName(false) == AName || S->GetFullName(true) == AName)
            After = S;
    }
    if (After)
        if (PPNPinEntry E = FSinkPins->GetItemByPin(APin)) {
            E->NotifyAfterPin = After;
            EntriesChanged();
        }
}

std::string TPNSourcePin::GetAfterPinDisplayName(TPNBasicPin* APin) {
    PPNPinEntry E = FSinkPins->GetItemByPin(APin);
    if (!E || !E->NotifyAfterPin)
        return "";
    // The name carries the root only when APin's root differs from this pin's root.
    return E->NotifyAfterPin->GetFullName(GetRoot() != APin->GetRoot());
}

TPNBasicPin* TPNSourcePin::GetNotifyAfterPin(TPNBasicPin* APin) {
    IPtr<IPNLockSection> R = ReadLock();
    PPNPinEntry E = FSinkPins->GetItemByPin(APin);
    return E ? E->NotifyAfterPin : nullptr;
}

void TPNSourcePin::AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) {
    // The entry is listed before its link is complete, with no connection pin and no submit
    // routine, so a fan-out in the meantime skips it.
    IPtr<IPNLockSection> W = WriteLock();
    PPNPinEntry E = FSinkPins->Add();
    E->RealPin = ASinkPin;
    E->NotifyAfterPin = NotifyAfterPin;
    E->ConnectionPin = nullptr;
    EntriesChanged();
    IPtr<IPNFormatConverter> Converter;
    TPNFormatConverterClass ConverterClass = nullptr;
    TGUID ID = FindSinkConnectionID(this, ASinkPin, true, true, Converter, ConverterClass);
    E->ConnectedID = ID;
    E->ModificationLevel = 0;
    E->SubmitFunction = {};
    // A registry match comes back as a class only; the converter created from it is kept in
    // FFormatConverters.
    if (ConverterClass) {
        Converter = CreateConverter(ConverterClass);
        if (Converter)
            FFormatConverters.push_back(Converter);
    }
    if (Converter) {
        TPNFormatConverter* C = Converter->Instance();
        // Deliveries for this entry go to the converter's input; the converter's output then links
        // to the sink as an ordinary source, with the same after-pin.
        E->ConnectionPin = C->InputPin();
        // The converter's input learns its source (dependencies and upstream relay).
        C->InputPin()->SetSourceFields(this, this);
        C->OutputPin()->ConnectAfter(ASinkPin, NotifyAfterPin);
        // The sink records the converter's output as the pin its link runs through.
        if (auto* Sink = dynamic_cast<TPNSinkPin*>(ASinkPin)) {
            IPtr<IPNLockSection> SW = Sink->WriteLock();
            Sink->SetConnectionSourcePin(C->OutputPin());
        }
        // The nested connection may have re-ordered the list; find the entry again.
        E = FSinkPins->GetItemByPin(ASinkPin);
        // A missing entry means the link was undone during the nested connection: no submit
        // routine is set and NotifyPinChanged is not called.
        if (!E) {
            EntriesChanged();
            return;
        }
    } else {
        E->ConnectionPin = ASinkPin;
    }
    // The submit routine follows the chosen type, which for a converter link is the type into the
    // converter's input.
    E->SubmitFunction = GetSubmitFunction(E->ConnectedID);
    E->ModificationLevel = 0;
    EntriesChanged();
    // The write lock is released first, so listeners run without this pin's lock held.
    W.Reset();
    NotifyPinChanged(this);
}

// True when a type exists directly, through an existing converter or through the registry.
Boolean TPNSourcePin::CanConnectSink(TPNBasicSinkPin* ASinkPin, Boolean UseConverters) {
    return !FindSinkConnectionID(this, ASinkPin, UseConverters, true).IsNull();
}

Boolean TPNSourcePin::CanConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin,
                                      Boolean UseConverters) {
    // When the base check fails, the target can still be accepted by walking the after-pin chain.
    // Each after-pin must be listed here, and the walk succeeds at the first entry with no
    // after-pin: with B listed after C and C listed with none, the walk goes B, C and returns
    // true, while an unlisted B returns false.
    Boolean R = TPNBasicPin::CanConnectAfter(OtherPin, NotifyAfterPin, UseConverters);
    if (R || OtherPin == NotifyAfterPin)
        return R;
    // While loading or in the editor, the chain is not checked.
    if (IsLoading() || FInEditor)
        return true;
    TPNBasicPin* Next = nullptr;
    {
        IPtr<IPNLockSection> RL = ReadLock();
        PPNPinEntry E = FSinkPins->GetItemByPin(NotifyAfterPin);
        if (!E)
            return R;
        Next = E->NotifyAfterPin;
    }
    return Next ? CanConnectAfter(OtherPin, Next, UseConverters) : true;
}

Boolean TPNSourcePin::CanConnectWith(TPNBasicPin* OtherPin, IPtr<IPNFormatConverter>& Converter,
                                     TPNFormatConverterClass& ConverterClass, Boolean UseConverters) {
    // The base check is tried first; otherwise only a sink other than this pin is considered, and
    // that sink decides.
    if (TPNPin::CanConnectWith(OtherPin, Converter, ConverterClass, UseConverters))
        return true;
    auto* Sink = dynamic_cast<TPNBasicSinkPin*>(OtherPin);
    if (!Sink || OtherPin == this)
        return false;
    return Sink->CanConnectTo(this, UseConverters);
}

// Sinks judge compatibility themselves; a state pin is compatible when a connection type exists;
// any other pin is not.
Boolean TPNSourcePin::IsCompatible(TPNBasicPin* OtherPin, Boolean UseConverters) {
    if (auto* Sink = dynamic_cast<TPNBasicSinkPin*>(OtherPin))
        return Sink->IsCompatible(this, UseConverters);
    if (dynamic_cast<TPNStatePin*>(OtherPin)) {
        IPtr<IPNFormatConverter> C;
        TPNFormatConverterClass CC = nullptr;
        return !FindConnectionID(OtherPin, C, CC, UseConverters).IsNull();
    }
    return false;
}

Boolean TPNSourcePin::ConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    // A null OtherPin skips the check, and InternalConnectAfter then returns false, since no cast
    // matches null.
    if (OtherPin == this)
        return false;
    if (OtherPin && !CanConnectAfter(OtherPin, NotifyAfterPin, true))
        return false;
    return InternalConnectAfter(OtherPin, NotifyAfterPin);
}

Boolean TPNSourcePin::InternalConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    if (dynamic_cast<TPNBasicSinkPin*>(OtherPin) || dynamic_cast<TPNStatePin*>(OtherPin) ||
        dynamic_cast<TPNUnloadedPin*>(OtherPin)) {
        // The sink completes the link; it takes this pin's lock itself.
        return OtherPin->ConnectAfter(this, NotifyAfterPin);
    }
    return false;
}

// The entry's real pin and submit routine are read under the lock, and the notice is sent without
// it.
void TPNSourcePin::SendNewLinkTo(TPNBasicPin* APin) {
    TPNBasicPin* Real = nullptr;
    TPNSubmit Submit;
    {
        IPtr<IPNLockSection> W = WriteLock();
        PPNPinEntry E = FSinkPins->GetItemByPin(APin);
        if (!E)
            return;
        Real = E->RealPin;
        Submit = E->SubmitFunction;
    }
    SendNewLink(Real, Submit);
}

void TPNSourcePin::SendNewLink(TPNBasicPin* ASinkPin, TPNSubmit SubmitFunction) {
    // With no submit routine (a link not yet complete), no notice is sent.
    if (!SubmitFunction)
        return;
    // This pin's destruction waits for the notice; the receiver is kept by
    // the delivery count taken below.
    IPtr<IPNDestroyLockSection> Usage = FDestroyLock->Lock();
    IPtr<IPNLockSection> W = WriteLock();
    // More than 10 nested notices on this pin are treated as a pin depending on itself.
    if (FInSending > 10)
        RaisePinDependsOnItself();
    ++FInSending;
    // On every exit after the increment, the write lock is taken again, listeners are told and the
    // depth count is restored.
    struct TRestore {
        TPNSourcePin* P;
        IPtr<IPNLockSection>& W;
        ~TRestore() {
            W = P->WriteLock();
            NotifyPinChanged(P);
            --P->FInSending;
        }
    } Restore{this, W};
    // The notice goes where the fan-out delivers: the entry's connection pin
    // (a converter's input for a link through a converter).
    TPNBasicPin* Handler = ASinkPin;
    TGUID ID;
    // A converter and the receiver's destroy lock stay referenced for the
    // notice, whatever other threads relink meanwhile.
    IPtr<IPNFormatConverter> Converter;
    // A sink no longer listed left meanwhile (and may be gone): no notice.
    PPNPinEntry E = FSinkPins->GetItemByPin(ASinkPin);
    if (!E)
        return;
    Handler = E->ConnectionPin ? E->ConnectionPin : ASinkPin;
    ID = E->ConnectedID;
    if (Handler != ASinkPin)
        Converter = ConverterOfPin(Handler);
    // The receiver's destroy lock is referenced while the pin lock is still held, so the delivery
    // guard below has an object to ask even if the receiver has started to go.
    IPtr<IPNDestroyLock> Receiver = Handler->DestroyLockIntf();
    W.Reset();
    // Every level of this pin's lock held by this thread is given up for the call, along with the
    // owner locks, so the handler can take locks in its own order.
    IPtr<IPNLockSection> U = UnlockAll();
    if (Usage) {
        IPtr<IPNLockSection> OwnerUnlock;
        if (FOwnerLock)
            OwnerUnlock = FOwnerLock->UnlockAllLockInOrder(FInputOwnerLock);
        TPNDeliveryGuard Delivery(Receiver->Instance());
        // A refused guard means the receiver is being destroyed, so no notice is sent.
        if (!Delivery)
            return;
        IPtr<IPNNotifyOperation> Op = NewOperation<TPNNotifyOperation>();
        // The notice is flagged as the last iteration because only this one receiver gets it.
        SubmitFunction(static_cast<IPNStream*>(Handler), &ID, Op, {nsNewLink, nsLastIteration});
    }
}

namespace {
// The converters a fan-out of the calling thread keeps alive, one list per
// nesting depth, reused from send to send.
thread_local std::vector<std::unique_ptr<TPNFormatConverterList>> ConverterBuffers;
thread_local size_t ConverterDepth = 0;

// Takes the list for the current nesting depth, creating one the first time that depth is reached.
// A fan-out started from a handler of another fan-out on the same thread uses the next list, so
// the outer fan-out's converters stay held. The list is emptied on exit but keeps its storage for
// the next send.
class TConverterBuffer {
public:
    TConverterBuffer() {
        if (ConverterDepth == ConverterBuffers.size())
            ConverterBuffers.push_back(std::make_unique<TPNFormatConverterList>());
        FItems = ConverterBuffers[ConverterDepth++].get();
    }
    ~TConverterBuffer() {
        FItems->clear();
        --ConverterDepth;
    }
    TConverterBuffer(const TConverterBuffer&) = delete;
    TConverterBuffer& operator=(const TConverterBuffer&) = delete;
    TPNFormatConverterList& Items() { return *FItems; }

private:
    TPNFormatConverterList* FItems;
};
} // namespace

namespace {
// APin's stream interface for AID when the pin answers with its own (its
// answers are fixed after construction), else null.
IPNBasicStream* OwnStreamOf(TPNBasicPin* APin, const TGUID& AID) {
    // A null pin, or a QueryStream answer that is a different object, gives null.
    if (!APin)
        return nullptr;
    IPNBasicStream* Own = static_cast<IPNBasicStream*>(APin);
    return QueryStream(static_cast<IPNStream*>(APin), AID).Get() == Own ? Own : nullptr;
}
} // namespace

std::shared_ptr<const TPNNotifyPlan> TPNSourcePin::CurrentPlanLocked() {
    // The cached plan is reused until FPlan is reset; the caller holds the pin lock.
    if (FPlan)
        return FPlan;
    auto Plan = std::make_shared<TPNNotifyPlan>();
    TPNPinEntryListNotifyArray& Items = Plan->Items;
    Items.reserve(FSinkPins->Count());
    for (Integer I = 0; I < FSinkPins->Count(); ++I) {
        const TPNPinEntry& E = *FSinkPins->GetItem(I);
        // Any entry not delivered straight to its real sink marks the plan, including one still
        // being completed (null connection pin).
        Plan->HasConverters = Plan->HasConverters || E.ConnectionPin != E.RealPin;
        // (An entry whose link is still being completed has no connection
        // pin and no submit routine yet: it is skipped.)
        Items.push_back({E, nullptr, E.ConnectionPin ? E.ConnectionPin->DestroyLockIntf() : nullptr});
        Items.back().Stream = OwnStreamOf(E.ConnectionPin, E.ConnectedID);
    }
    // A shared converter is served once, through its first entry.
    for (Integer I = static_cast<Integer>(Items.size()) - 1; Plan->HasConverters && I > 0; --I) {
        TPNPinEntry& E = Items[I].Entry;
        if (!E.SubmitFunction || E.ConnectionPin == E.RealPin)
            continue;
        for (Integer J = 0; J < I; ++J)
            if (Items[J].Entry.ConnectionPin == E.ConnectionPin) {
                E.SubmitFunction = {};
                break;
            }
    }
    FPlan = std::move(Plan);
    return FPlan;
}

TPNNotifyResult TPNSourcePin::NotifyPin(TPNBasicPin* APin, const IPtr<IPNNotifyOperation>& Operation) {
    // The owner's locks are given up for the whole fan-out.
    IPtr<IPNLockSection> InputUnlock, OwnerUnlock;
    // The input owner lock's levels are given up before the owner lock's.
    if (FOwnerLock) {
        if (FInputOwnerLock)
            InputUnlock = FInputOwnerLock->UnlockAll();
        OwnerUnlock = FOwnerLock->UnlockAllLockInOrder(FInputOwnerLock);
    }
    // A usage section of this pin's destroy lock from before the copy to the
    // end: the pin's destruction waits for the fan-out. Refused while it is
    // being destroyed: then nothing is delivered.
    TPNUsageHold Usage(FDestroyLock->Instance());
    // The plan, and the converters it delivers to, stay referenced while the
    // fan-out runs, whatever other threads relink meanwhile.
    std::shared_ptr<const TPNNotifyPlan> Plan;
    TConverterBuffer Converters;
    bool HasDispatcher, Raised = false, TooDeep;
    {
        TPNObjectReadHold R(this);
        Plan = CurrentPlanLocked();
        // Converters are referenced in this thread's buffer, so relinks on other threads cannot
        // free them during delivery.
        if (Plan->HasConverters)
            for (const TPNNotifyPinEntry& P : Plan->Items)
                if (P.Entry.ConnectionPin != P.Entry.RealPin)
                    if (IPtr<IPNFormatConverter> C = ConverterOfPin(P.Entry.ConnectionPin))
                        Converters.Items().push_back(std::move(C));
        HasDispatcher = FDispatcher != nullptr;
        // The nesting guard: nothing is delivered at a depth above 200.
        TooDeep = FInSending > 200;
        // Raised records whether this fan-out counted itself, so Close undoes only its own
        // increment.
        if (!TooDeep) {
            ++FInSending;
            Raised = true;
        }
    }
    // Closing steps, on every exit.
    auto Close = [&]() {
        Usage.Release();
        // The input lock's levels come back before the owner lock's: the
        // owner lock is always taken after the input lock.
        InputUnlock.Reset();
        OwnerUnlock.Reset();
        // Re-ordering, unless it would change nothing.
        if (!FOrderIdle.load(std::memory_order_acquire)) {
            TPNObjectWriteHold W(this);
            if (!FInDisconnect)
                SortSinkEntries();
        }
        if (Raised)
            --FInSending;
        if (!Converters.Items().empty()) {
            // A converter whose last link went dies here, with no level of
            // this pin's lock held by this thread.
            IPtr<IPNLockSection> U = UnlockAll();
            Converters.Items().clear();
        }
    };
    // Close runs first because the raise leaves this function without reaching the cleanup below.
    if (TooDeep) {
        Close();
        RaisePinDependsOnItself();
    }
    TPNNotifyResult Result;
    try {
        // The state delivery (a pin in a dispatcher's group).
        if (HasDispatcher)
            Result = TPNPin::Notify(Operation);
        const TPNPinEntryListNotifyArray& Items = Plan->Items;
        const Integer N = static_cast<Integer>(Items.size());
        // Each delivery's stream interface, resolved with the plan, for the
        // submit routine (TPNHandlerStream).
        TPNResolvedStreamScope Resolved;
        // When the usage hold was refused, the loop delivers nothing.
        for (Integer I = 0; I < N && Usage; ++I) {
            const TPNPinEntry& E = Items[I].Entry;
            // A non-null APin limits the fan-out to that sink's entry; nsLastIteration still
            // follows the plan index, not the number of deliveries made.
            if (APin && APin != E.RealPin)
                continue;
            // Entries still being completed, converter entries cleared by deduplication, and
            // entries with no connection pin are skipped.
            if (!E.SubmitFunction || !Items[I].Receiver)
                continue;
            TPNNotifyState State;
            if (I == N - 1)
                State.Include(nsLastIteration);
            TGUID ID = E.ConnectedID;
            TPNNotifyResult Delivered;
            {
                // Counted as a delivery into the receiver (refused once it is
                // being destroyed): its destruction waits for this call, or,
                // freed by its own handler, its deletion.
                TPNDeliveryGuard Delivery(Items[I].Receiver->Instance());
                if (!Delivery)
                    continue;
                IPNStream* Handler = static_cast<IPNStream*>(E.ConnectionPin);
                // The resolved stream is published for the submit routine; it is null when the pin
                // does not answer with its own interface.
                Resolved.Publish(Handler, &E.ConnectedID, Items[I].Stream);
                Delivered = E.SubmitFunction(Handler, &ID, Operation, State);
            }
            // A data change raises the sink's level by 4 in the live list, and only while the
            // level is below 10000 before the addition. The entry is looked up again because it
            // may have left during delivery. Each SortSinkEntries pass lowers the level by 1, so a
            // level of 4 falls back to 0 after four passes.
            if (Delivered.Contains(nrDataChanged)) {
                TPNObjectWriteHold W(this);
                if (PPNPinEntry Listed = FSinkPins->GetItemByPin(E.RealPin))
                    if (Listed->ModificationLevel < 10000) {
                        Listed->ModificationLevel += 4;
                        FOrderIdle.store(false, std::memory_order_relaxed);
                    }
            }
        }
    } catch (...) {
        // Cleanup also runs when a handler throws; the exception then goes on to the caller.
        Close();
        throw;
    }
    Close();
    return Result;
}

void TPNSourcePin::SortSinkEntries() {
    const Integer N = FSinkPins->Count();
    bool Weighted = false, Levels = false, Ordered = false, Moved = false;
    // Each positive level drops by 1 per pass; Levels notes whether any level is still above 0
    // afterwards.
    for (Integer I = 0; I < N; ++I) {
        PPNPinEntry E = FSinkPins->GetItem(I);
        if (E->ModificationLevel > 0) {
            --E->ModificationLevel;
            Weighted = true;
            Levels = Levels || E->ModificationLevel > 0;
        }
        Ordered = Ordered || E->NotifyAfterPin;
    }
    // With every level at 0 before this pass the list is in level order
    // already (a stable sort would move nothing).
    const auto ByLevel = [](PPNPinEntry A, PPNPinEntry B) { return A->ModificationLevel < B->ModificationLevel; };
    // The stable sort puts lower levels first and keeps the current order among equal levels, so
    // recently changed sinks move toward the end.
    if (Weighted && !FSinkPins->IsSorted(ByLevel)) {
        FSinkPins->StableSort(ByLevel);
        Moved = true;
    }
    // Each entry whose after-pin is listed later is moved just behind it: Move(Cur, New) erases
    // the entry, which shifts the after-pin to New - 1, then inserts the entry at New. With [A
    // after C, B, C], A moves to give [B, C, A].
    for (Integer Cur = 0; Ordered && Cur < N; ++Cur) {
        TPNBasicPin* After = FSinkPins->GetItem(Cur)->NotifyAfterPin;
        if (!After)
            continue;
        for (Integer New = Cur + 1; New < N; ++New)
            if (FSinkPins->GetItem(New)->RealPin == After) {
                FSinkPins->Move(Cur, New);
                Moved = true;
                break;
            }
    }
    if (Moved)
        EntriesChanged();
    // With no level above 0 and no after-pin left, the next pass would
    // change nothing: fan-outs skip it until something changes.
    FOrderIdle.store(!Levels && !Ordered, std::memory_order_release);
}

void TPNSourcePin::DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) {
    {
        // A set FInDisconnect makes this a no-op: DisconnectSink sets it to suppress this base
        // step, and it stays set while the placeholder connects, so a detach reached from that
        // connect does nothing.
        IPtr<IPNLockSection> R = ReadLock();
        if (FInDisconnect)
            return;
    }
    // No wait for running fan-outs: they refuse deliveries into a sink being
    // destroyed, and a sink's destruction waits for deliveries into it.
    IPtr<IPNLockSection> W = WriteLock();
    FInDisconnect = true;
    // Unless the owner is being destroyed, a placeholder carrying the sink's names and this pin's
    // name is linked to this source.
    if (KeepAsUnloaded && !IsOwnerDestroying()) {
        TPNBasicPin* U = Create<TPNUnloadedPin>(GetRoot(), ptSink, APin->GetFullIdentName(true),
                                                 APin->GetFullName(true), GetFullName(true));
        U->Connect(this);
    }
    FInDisconnect = false;
    TPNFormatConverterList Dropped;
    const Boolean Removed = RemoveEntryLocked(APin, Dropped);
    W.Reset();
    // The sink hears of the detach only when an entry was actually removed.
    if (Removed) {
        NotifyPinChanged(this);
        APin->PartnerDetached();
    }
    ReleaseConverters(Dropped);
}

Boolean TPNSourcePin::RemoveEntryLocked(TPNBasicPin* APin, TPNFormatConverterList& ADropped) {
    // Only the last matching entry is removed, and the return value says whether one was. The
    // caller holds the write lock.
    for (Integer I = FSinkPins->Count() - 1; I >= 0; --I) {
        PPNPinEntry E = FSinkPins->GetItem(I);
        if (E->RealPin != APin)
            continue;
        // For a converter link, the sink is detached from every converter output. Any converter
        // left with no link is moved to ADropped, for the caller to release after unlocking.
        if (E->RealPin != E->ConnectionPin) {
            for (Integer C = static_cast<Integer>(FFormatConverters.size()) - 1; C >= 0; --C) {
                TPNSourcePin* Out = FFormatConverters[C]->Instance()->OutputPin();
                Out->DetachPin(APin, false);
                if (!Out->IsConnected()) {
                    ADropped.push_back(FFormatConverters[C]);
                    FFormatConverters.erase(FFormatConverters.begin() + C);
                }
            }
        }
        FSinkPins->Delete(I);
        EntriesChanged();
        return true;
    }
    return false;
}

void TPNSourcePin::ReleaseConverters(TPNFormatConverterList& ADropped) {
    // Converters whose last link went die here, with no level of this pin's
    // lock held by this thread (their pins make every pin forget them).
    if (!ADropped.empty()) {
        IPtr<IPNLockSection> U = UnlockAll();
        ADropped.clear();
    }
}

void TPNSourcePin::DisconnectSink(TPNBasicPin* APin) {
    // The placeholder is kept only when designing while the owner is being destroyed.
    Boolean KeepFlag = IsDesigning() && IsOwnerDestroying();
    // Listeners hear of the unlink before anything changes.
    NotifyPinUnlinked(this, APin);
    {
        IPtr<IPNLockSection> W = WriteLock();
        Boolean Old = FInDisconnect;
        FInDisconnect = true;
        struct TRestore {
            Boolean& F;
            Boolean Old;
            ~TRestore() { F = Old; }
        } Restore{FInDisconnect, Old};
        // With FInDisconnect set the base step does nothing; overrides react
        // to the loss of the sink.
        DetachPin(APin, KeepFlag);
    }
    // The entry itself stays listed, and callers remove it afterwards with RemoveEntryLocked. The
    // sink then detaches from this side and is told its partner went.
    APin->DetachPin(this, KeepFlag);
    APin->PartnerDetached();
}

void TPNSourcePin::Disconnect() {
    IPtr<IPNLockSection> W = WriteLock();
    // The base step runs first, under this pin's write lock.
    TPNBasicPin::Disconnect();
    std::vector<TPNBasicPin*> Sinks;
    // The sinks are copied before any is disconnected, since each disconnect calls into the sink
    // and may change the list.
    for (Integer I = FSinkPins->Count() - 1; I >= 0; --I)
        Sinks.push_back(FSinkPins->GetItem(I)->RealPin);
    for (TPNBasicPin* S : Sinks)
        DisconnectSink(S);
    TPNFormatConverterList Dropped;
    for (TPNBasicPin* S : Sinks)
        RemoveEntryLocked(S, Dropped);
    // Whatever entries are left are cleared, and every remaining converter is dropped and then
    // released after the lock.
    FSinkPins->Clear();
    EntriesChanged();
    for (auto& C : FFormatConverters)
        Dropped.push_back(C);
    FFormatConverters.clear();
    W.Reset();
    ReleaseConverters(Dropped);
}

void TPNSourcePin::DisconnectFrom(TPNBasicPin* OtherPin) {
    Boolean IsSink;
    {
        IPtr<IPNLockSection> R = ReadLock();
        IsSink = FSinkPins->GetItemByPin(OtherPin) != nullptr;
    }
    // A pin that is not a listed sink is handled by the base step.
    if (!IsSink) {
        TPNBasicPin::DisconnectFrom(OtherPin);
        return;
    }
    IPtr<IPNLockSection> W = WriteLock();
    DisconnectSink(OtherPin);
    TPNFormatConverterList Dropped;
    RemoveEntryLocked(OtherPin, Dropped);
    W.Reset();
    ReleaseConverters(Dropped);
}

Boolean TPNSourcePin::IsConnected() {
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (FSinkPins->Count() > 0)
            return true;
    }
    return TPNBasicPin::IsConnected();
}

Boolean TPNSourcePin::IsConnectedTo(TPNBasicPin* OtherPin) {
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (FSinkPins->GetItemByPin(OtherPin))
            return true;
    }
    return TPNBasicPin::IsConnectedTo(OtherPin);
}

Boolean TPNSourcePin::IsConnectedToAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    {
        IPtr<IPNLockSection> R = ReadLock();
        for (Integer I = 0; I < FSinkPins->Count(); ++I) {
            PPNPinEntry E = FSinkPins->GetItem(I);
            if (E->RealPin == OtherPin && E->NotifyAfterPin == NotifyAfterPin)
                return true;
        }
    }
    return TPNBasicPin::IsConnectedToAfter(OtherPin, NotifyAfterPin);
}

// True only when the sink is listed and some converter's output links to it.
Boolean TPNSourcePin::IsConnectedByConverterTo(TPNBasicPin* OtherPin) {
    IPtr<IPNLockSection> R = ReadLock();
    if (!FSinkPins->GetItemByPin(OtherPin))
        return false;
    for (auto It = FFormatConverters.rbegin(); It != FFormatConverters.rend(); ++It)
        if ((*It)->Instance()->OutputPin()->IsConnectedTo(OtherPin))
            return true;
    return false;
}

TGUID TPNSourcePin::GetConnectionID(TPNBasicPin* OtherPin) {
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (PPNPinEntry E = FSinkPins->GetItemByPin(OtherPin))
            return E->ConnectedID;
    }
    return TPNPin::GetConnectionID(OtherPin);
}

// Gives the first entry's type, which changes as SortSinkEntries reorders the list; with no sinks,
// the base answers.
TGUID TPNSourcePin::GetPrimaryConnectionID() {
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (FSinkPins->Count() > 0)
            return FSinkPins->GetItem(0)->ConnectedID;
    }
    return TPNPin::GetPrimaryConnectionID();
}

Boolean TPNSourcePin::IsFormStored() { return TPNBasicPin::IsFormStored() || IsSinkPinsStored(); }

Boolean TPNSourcePin::IsSinkPinsStored() { return GetSinkCount() > 0; }

std::string TPNSourcePin::GetSinkDisplayName(Integer Index) {
    TPNBasicPin* S = GetSinkPin(Index);
    TComponent* SO = S->GetOwner();
    TComponent* O = GetOwner();
    // The root-qualified name is used only when both owners exist and lie under different roots.
    Boolean OtherRoot = SO && O && GetRootComponent(SO) != GetRootComponent(O);
    return S->GetFullName(OtherRoot);
}

std::string TPNSourcePin::GetLinkDisplayName() {
    Integer N = GetSinkCount();
    if (N == 0)
        return TPNBasicPin::GetLinkDisplayName();
    TPNStateDispatcher* D = FDispatcher;
    // With a dispatcher, the count adds its pins less one: 2 sinks and a dispatcher of 3 pins give
    // "( 4 Links )". One sink and no dispatcher shows that sink's name.
    Integer Count = D ? N + D->GetPinCount() - 1 : N;
    if (N == 1 && !D)
        return GetSinkDisplayName(0);
    return "( " + std::to_string(Count) + " Links )";
}

Boolean TPNSourcePin::LinkToName(TComponent* ARoot, const std::string& AName) {
    // An empty name disconnects and reports success.
    if (AName.empty()) {
        Disconnect();
        return true;
    }
    TPNBasicPin* Target = nullptr;
    Boolean Result = false;
    {
        IPtr<IPNLockSection> W = WriteLock();
        TPNNamedPins Candidates;
        TComponent* OwnRoot = GetRoot();
        // Pins under another root are collected with that root's name as prefix; otherwise this
        // pin's own root is searched.
        Boolean Complete = ARoot && ARoot != OwnRoot
                               ? CollectConnectablePinsOfRoot(Candidates, ARoot, this, 1, ARoot->Name(), ".")
                               : CollectConnectablePinsOfOwnRoot(Candidates, this, ".", 1);
        // When the collection is not complete, the call reports success even if the name is not
        // found.
        if (!Complete)
            Result = true;
        for (auto& [Name, Pin] : Candidates)
            if (Name == AName) {
                Target = static_cast<TPNBasicPin*>(Pin);
                break;
            }
    }
    // Connect runs after the write lock is released.
    if (Target) {
        Connect(Target);
        return true;
    }
    return Result;
}

Boolean TPNSourcePin::IsLinkedTo(const std::string& PinName) {
    std::vector<TPNBasicPin*> Sinks;
    {
        IPtr<IPNLockSection> R = ReadLock();
        for (Integer I = 0; I < FSinkPins->Count(); ++I)
            Sinks.push_back(FSinkPins->GetItem(I)->RealPin);
    }
    // A name matches when it is fully qualified, or when it is unqualified and the sink shares
    // this pin's root.
    for (TPNBasicPin* S : Sinks)
        if (S->GetFullName(true) == PinName ||
            (S->GetRootName() == GetRootName() && S->GetFullName(false) == PinName))
            return true;
    return false;
}

void TPNSourcePin::AnnounceStateLink() {
    {
        IPtr<IPNLockSection> R = ReadLock();
        if (!FDispatcher)
            return;
    }
    // Only a pin in a dispatcher's group announces, and the notice is sent without the lock.
    NotifyDispatcherPins(NewOperation<TPNNotifyOperation>(), {nsNewLink}, nullptr);
}

HRESULT TPNSourcePin::SupportsStreamType(const TGUID& ID) {
    // A type that passes the base check must also pass the upstream check of every data-type sink.
    HRESULT H = TPNBasicPin::SupportsStreamType(ID);
    return H == S_OK ? CheckUpstreamType(ID) : H;
}

// Dependencies and type walks (source side)

Boolean TPNSourcePin::DependsOn(TPNBasicPin* OtherPin) {
    std::vector<TPNBasicSinkPin*> Sources;
    {
        IPtr<IPNLockSection> R = ReadLock();
        // FInDependOn breaks cycles: a walk that reaches this pin again answers false there. A
        // null OtherPin is never depended on.
        if (FInDependOn || !OtherPin)
            return false;
        Sources = FFunctionSources->Snapshot();
        for (TPNBasicSinkPin* S : Sources)
            if (S == OtherPin)
                return true;
        FInDependOn = true;
    }
    // The flag is cleared on every exit, and the recursive walk runs without the lock.
    struct TClear {
        TPNSourcePin* P;
        ~TClear() {
            IPtr<IPNLockSection> R = P->ReadLock();
            P->FInDependOn = false;
        }
    } Clear{this};
    for (TPNBasicSinkPin* S : Sources)
        if (S->DependsOn(OtherPin))
            return true;
    return false;
}

Boolean TPNSourcePin::DirectDependsOn(TPNBasicPin* OtherPin) {
    auto* Sink = dynamic_cast<TPNBasicSinkPin*>(OtherPin);
    // Only direct function sources count here; DependsOn follows them further.
    return Sink && FFunctionSources->Contains(Sink);
}

void TPNSourcePin::CollectFunctionChains(TInterfaceList* AChains, TPNObjectList* AChain) {
    if (AChain)
        AChain->Add(this);
    std::vector<TPNBasicSinkPin*> Sources = FFunctionSources->Snapshot();
    for (size_t I = 0; I < Sources.size(); ++I) {
        TPNObjectList* Chain = AChain;
        // The first source extends the caller's chain, and each further source starts a new list
        // owned by AChains. With three sources, the first continues AChain and two new lists are
        // added.
        if (I > 0) {
            // A further chain: a new list, kept alive by the list of chains.
            Chain = Create<TPNObjectList>();
            AddObjectList(*AChains, IPtr<IPNObjectList>(Chain));
        }
        Sources[I]->CollectFunctionChains(AChains, Chain);
    }
}

void TPNSourcePin::GetDownstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = ReadLock();
    CopyOwnTypes(AList);
    // Only a restricted list can be narrowed; a plain list receives the own types alone.
    auto* L = dynamic_cast<TPNPinTypeRestricted*>(AList);
    for (TPNBasicSinkPin* K : FDataTypeSources->Snapshot())
        if (L)
            K->RestrictDownstreamTypesUp(L, AOrigin);
}

void TPNSourcePin::GetUpstreamTypes(TPNPinStreamType* AList, TPNBasicPin* AOrigin) {
    IPtr<IPNLockSection> R = ReadLock();
    CopyOwnTypes(AList);
    auto* L = dynamic_cast<TPNPinTypeRestricted*>(AList);
    for (TPNBasicSinkPin* K : FDataTypeSources->Snapshot())
        if (L)
            K->RestrictUpstreamTypesUp(L, AOrigin);
}

HRESULT TPNSourcePin::CheckDownstreamType(const TGUID& ID) {
    IPtr<IPNLockSection> R = ReadLock();
    // Returns the first non-zero result from a data-type sink, so S_FALSE also stops the check;
    // with no such sinks, the answer is S_OK.
    for (TPNBasicSinkPin* K : FDataTypeSources->Snapshot())
        if (HRESULT H = K->CheckDownstreamTypeDown(ID, this))
            return H;
    return S_OK;
}

HRESULT TPNSourcePin::CheckUpstreamType(const TGUID& ID) {
    // The same rule holds for the upstream direction.
    IPtr<IPNLockSection> R = ReadLock();
    for (TPNBasicSinkPin* K : FDataTypeSources->Snapshot())
        if (HRESULT H = K->CheckUpstreamTypeDown(ID, this))
            return H;
    return S_OK;
}
