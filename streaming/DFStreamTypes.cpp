/*
 * Implements the buffer pins. Each pin registers one handler method per stream type, and sinks
 * route their upstream operations into the source's generic stream. A source records the latest
 * start in Notify under FLPDataSection. AttachPinAfter replays that start to each newly attached
 * sink, and DetachPin sends a stop through the sink's entries before the base unlinks it.
 * Operations arriving at either pin reach the owner through the stored operation event.
 * DFStreamSubmit rescales sample-rate starts for real and integer buffer handlers before passing
 * operations on.
 */
#include "streaming/DFStreamTypes.h"

#include "framework/PNStdTypesPins.h"
#include "platform/core/PlatformStartupCheck.h"
#include "streaming/DFSimpleDataBufferTyped.h"

namespace {

// Without the buffer stream types a buffer pin would deliver through no
// send routine and connect through no converter.
void RequireBufferStreamTypes() {
    // Only the binary stream type's registration is checked, once per pin construction.
    if (!StreamTypeRegistered(IPNDFBinaryStream::IID))
        StartupMissing("a buffer pin was created");
}

} // namespace

// Operations

TPNSuppliedBufferOperation::TPNSuppliedBufferOperation(IDFData* ABuffer) {
    // A null ABuffer leaves Buffer null, so receivers must cope with an operation that carries no
    // buffer.
    if (ABuffer)
        Buffer = IPtr<IDFData>(ABuffer->MakeCopy());
}

// TDFPNSourcePin

TDFPNSourcePin::TDFPNSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                               const IPtr<IPNLock>& AInputOwnerLock, TDFOperationEvent AOperationEvent,
                               TNotifyEvent AOnConnect)
    : TPNSourcePin(AOwner, AOwnerLock, AInputOwnerLock), FLPDataSection(Create<TPNCriticalSection>()),
      FOnConnect(AOnConnect), FOperationEvent(AOperationEvent) {
    // Runs before any type is added, so a missing registration is reported when the pin is built
    // rather than at the first send.
    RequireBufferStreamTypes();
    AddAnsweredStream(IPNDFGenericStream::IID);
    AddType(IPNClockStream::IID, MakeMethod<&TDFPNSourcePin::NotificationClock>(this));
    // Delivery to handlers of the universal buffer type goes through NotificationBuffer.
    AddType(DFUniversalBufferStreamID, MakeMethod<&TDFPNSourcePin::NotificationBuffer>(this));
}

TDFPNSourcePin::~TDFPNSourcePin() {
    {
        // The reset happens under the lock so it cannot race a concurrent Notify or
        // AttachPinAfter; the section is freed only after the guard has released it.
        TPNCriticalSectionGuard G(FLPDataSection);
        FStartOperation.Reset();
    }
    FreeAndNil(FLPDataSection);
}

IPtr<IPNNotifyOperation> TDFPNSourcePin::StartOperation() {
    // Returns a counted reference, so the caller's copy stays valid after a later stop clears the
    // field.
    TPNCriticalSectionGuard G(FLPDataSection);
    return FStartOperation;
}

void TDFPNSourcePin::SendTo(TPNBasicPin* ASinkPin, const IPtr<IPNNotifyOperation>& AOperation) {
    if (AOperation)
        NotifyPin(ASinkPin, AOperation);
}

TPNNotifyResult TDFPNSourcePin::Notify(const IPtr<IPNNotifyOperation>& Operation) {
    // The base forwards the operation before the lock is taken, so no partner is called while the
    // section is held.
    TPNNotifyResult Result = TPNSourcePin::Notify(Operation);
    TPNCriticalSectionGuard G(FLPDataSection);
    // A newer start replaces an older one; operations that are neither start nor stop leave the
    // remembered start unchanged.
    if (OperationOf<TPNStartOperation>(Operation))
        FStartOperation = Operation;
    else if (OperationOf<TPNStopOperation>(Operation))
        FStartOperation.Reset();
    return Result;
}

void TDFPNSourcePin::AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) {
    TPNSourcePin::AttachPinAfter(ASinkPin, NotifyAfterPin);
    IPtr<IPNNotifyOperation> Start;
    TNotifyEvent OnConnect;
    {
        TPNCriticalSectionGuard G(FLPDataSection);
        // Both values are copied under the lock and used after it is released, because SendTo and
        // OnConnect call into partners.
        Start = FStartOperation;
        OnConnect = FOnConnect;
    }
    // The replay goes to the new sink alone, after the base has linked it.
    SendTo(ASinkPin, Start);
    if (OnConnect)
        OnConnect(this);
}

Boolean TDFPNSourcePin::InternalConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) {
    // The sink completes every link through AttachPinAfter, which replays the
    // start and calls OnConnect; doing either here again would announce the
    // stream twice.
    return TPNSourcePin::InternalConnectAfter(OtherPin, NotifyAfterPin);
}

void TDFPNSourcePin::DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) {
    // The stop goes straight through the sink's entries: the framework asks
    // for the detach while it refuses fan-outs of this pin. Only a sink still
    // served receives it (the framework may ask twice for one link).
    const IPtr<IPNNotifyOperation> StopOperation = NewOperation<TPNStopOperation>();
    // A snapshot is iterated so entries may change while the submit routines run.
    for (const TPNPinEntry& E : EntriesSnapshot()) {
        // Entries of other pins and entries without a send routine are skipped; each remaining
        // entry gets its own stop, marked as the last iteration.
        if (E.RealPin != APin || !E.SubmitFunction)
            continue;
        // ConnectedID is copied to a local because the submit routine takes a pointer to the ID.
        TGUID ID = E.ConnectedID;
        E.SubmitFunction(static_cast<IPNStream*>(E.ConnectionPin), &ID, StopOperation,
                         TPNNotifyState{}.Include(nsLastIteration));
    }
    // The base unlinks only after the stops are sent, so the entries still exist during the loop.
    TPNSourcePin::DetachPin(APin, KeepAsUnloaded);
}

TPNNotifyResult TDFPNSourcePin::DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                             TPNNotifyState State) {
    // Without an operation event the operation is dropped and an empty result returned.
    return FOperationEvent ? FOperationEvent(this, DataTypeID, Operation, State) : TPNNotifyResult{};
}

TPNNotifyResult TDFPNSourcePin::NotificationClock(IPNStream* Handler, PDataTypeID DataTypeID,
                                                  const IPtr<IPNNotifyOperation>& Operation,
                                                  TPNNotifyState State) {
    // A handler lacking the clock stream gets nothing, and the handler's result is discarded
    // either way.
    if (TPNHandlerStream S{Handler, IPNClockStream::IID})
        S->DispatchData(DataTypeID, Operation, State);
    return {};
}

TPNNotifyResult TDFPNSourcePin::NotificationForeign(IPNStream*, PDataTypeID, TPNNotifyState,
                                                    const IPtr<IPNNotifyOperation>&) {
    return {};
}

TPNNotifyResult TDFPNSourcePin::NotificationBuffer(IPNStream* Handler, PDataTypeID DataTypeID,
                                                   const IPtr<IPNNotifyOperation>& Operation,
                                                   TPNNotifyState State) {
    // Operations flagged as a new link stop here with an empty result.
    if (State.Contains(nsNewLink))
        return {};
    // The generic buffer stream is tried first, then the data stream; a handler with neither goes
    // to NotificationForeign.
    if (TPNHandlerStream S{Handler, IPNDFGenericStream::IID})
        return S->DispatchData(DataTypeID, Operation, State);
    if (TPNHandlerStream S{Handler, IPNDataStream::IID})
        return S->DispatchData(DataTypeID, Operation, State);
    return NotificationForeign(Handler, DataTypeID, State, Operation);
}

TPNNotifyResult TDFPNSourcePin::SubmitBuffer(IDFData* Buffer) {
    try {
        // The buffer copy is made inside the try, so a failing MakeCopy is swallowed too. A
        // supplied buffer does not change the remembered start.
        return Notify(NewOperation<TPNSuppliedBufferOperation>(Buffer));
    } catch (...) {
        return {};
    }
}

// Going through Notify, a stop also clears the remembered start, so sinks attached later get no
// replay.
TPNNotifyResult TDFPNSourcePin::Stop() { return Notify(NewOperation<TPNStopOperation>()); }
TPNNotifyResult TDFPNSourcePin::EndStop() { return Notify(NewOperation<TPNEndStopOperation>()); }
TPNNotifyResult TDFPNSourcePin::FileEndNoStop() { return Notify(NewOperation<TPNFileEndNoStopOperation>()); }

// TDFPNRealSourcePin

TDFPNRealSourcePin::TDFPNRealSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                       const IPtr<IPNLock>& AInputOwnerLock, TDFOperationEvent AOperationEvent,
                                       Boolean AUseFloat)
    : TDFPNSourcePin(AOwner, AOwnerLock, AInputOwnerLock, AOperationEvent) {
    // With AUseFloat the float stream is registered too and handled by NotificationSingle.
    if (AUseFloat)
        AddType(IPNFloatStream::IID, MakeMethod<&TDFPNRealSourcePin::NotificationSingle>(this));
    AddAnsweredStream(IPNDFRealStream::IID);
    // The cast to the base forms a method of the inherited NotificationBuffer for the real-buffer
    // stream.
    AddType(IPNDFRealStream::IID, MakeMethod<&TDFPNSourcePin::NotificationBuffer>(static_cast<TDFPNSourcePin*>(this)));
}

TPNNotifyResult TDFPNRealSourcePin::NotificationSingle(IPNStream* Handler, PDataTypeID DataTypeID,
                                                       const IPtr<IPNNotifyOperation>& Operation,
                                                       TPNNotifyState State) {
    if (State.Contains(nsNewLink))
        return {};
    // Only supplied-buffer operations are converted; starts, stops and all others never reach
    // scalar handlers.
    auto* Supplied = OperationOf<TPNSuppliedBufferOperation>(Operation);
    if (!Supplied)
        return {};
    // A buffer that is not a real buffer is dropped.
    IPtr<IDFRealBuffer> Real = Supports<IDFRealBuffer>(Supplied->Buffer);
    if (!Real)
        return {};
    // An empty buffer asks for element -1: the buffer's range error.
    const double Last = Real->GetItem(static_cast<Integer>(Real->GetSize()) - 1);
    // Real handlers get the double unchanged; a handler with only the float stream gets it
    // narrowed to Single. Example: a buffer of size 3 sends element 2.
    if (TPNHandlerStream S{Handler, IPNRealStream::IID})
        S->DispatchData(DataTypeID, NewOperation<TPNSuppliedRealOperation>(Last), State);
    else if (TPNHandlerStream F{Handler, IPNFloatStream::IID})
        F->DispatchData(DataTypeID, NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(Last)), State);
    // The scalar handler's result is not returned.
    return {};
}

// TDFPNStringSourcePin

TDFPNStringSourcePin::TDFPNStringSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                           const IPtr<IPNLock>& AInputOwnerLock,
                                           TDFOperationEvent AOperationEvent)
    : TDFPNSourcePin(AOwner, AOwnerLock, AInputOwnerLock, AOperationEvent) {
    AddType(IPNStringStream::IID, MakeMethod<&TDFPNStringSourcePin::NotificationString>(this));
    AddAnsweredStream(IPNDFStringStream::IID);
    AddType(IPNDFStringStream::IID,
            MakeMethod<&TDFPNSourcePin::NotificationBuffer>(static_cast<TDFPNSourcePin*>(this)));
}

TPNNotifyResult TDFPNStringSourcePin::NotificationString(IPNStream* Handler, PDataTypeID DataTypeID,
                                                         const IPtr<IPNNotifyOperation>& Operation,
                                                         TPNNotifyState State) {
    // Starts, stops and new-link operations never reach string value handlers, which receive
    // supplied operations untranslated.
    if (State.Contains(nsNewLink) || !OperationOf<TPNSuppliedOperation>(Operation))
        return {};
    if (TPNHandlerStream S{Handler, IPNStringStream::IID})
        S->DispatchData(DataTypeID, Operation, State);
    return {};
}

// TDFPNSinkPin

TDFPNSinkPin::TDFPNSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TDFOperationEvent AOperationEvent,
                           Boolean AcceptUniversal)
    : TPNSinkPin(AOwner, AOwnerLock), FOperationEvent(AOperationEvent) {
    RequireBufferStreamTypes();
    SetIgnoreUpstream(true);
    AddAnsweredStream(IPNDFGenericStream::IID);
    if (AcceptUniversal)
        AddAnsweredStream(DFUniversalBufferStreamID);
    // The universal type is always registered for upstream delivery, even when AcceptUniversal is
    // false and it is not answered.
    AddType(DFUniversalBufferStreamID, MakeMethod<&TDFPNSinkPin::NotificationBuffer>(this));
}

void TDFPNSinkPin::AddBufferType(const TGUID& ID) {
    AddAnsweredStream(ID);
    // Uses the same handler as the universal type, so every typed buffer stream reaches the source
    // through its generic stream.
    AddType(ID, MakeMethod<&TDFPNSinkPin::NotificationBuffer>(this));
}

TPNNotifyResult TDFPNSinkPin::DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                           TPNNotifyState State) {
    return FOperationEvent ? FOperationEvent(this, DataTypeID, Operation, State) : TPNNotifyResult{};
}

TPNNotifyResult TDFPNSinkPin::NotificationBuffer(IPNStream* Handler, PDataTypeID DataTypeID,
                                                 const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
    if (State.Contains(nsNewLink))
        return {};
    // Unlike the source's version, there is no data-stream or foreign fallback.
    if (TPNHandlerStream S{Handler, IPNDFGenericStream::IID})
        return S->DispatchData(DataTypeID, Operation, State);
    return {};
}

TPNNotifyResult TDFPNSinkPin::MasterPump(TObject* Sender) {
    // Sender travels inside the operation, which goes out as an ordinary notification.
    return Notify(NewOperation<TPNMasterPumpOperation>(Sender));
}

// DFStreamSubmit

TPNNotifyResult DFStreamSubmit(TPNPin*, IPNStream* Handler, PDataTypeID DataTypeID,
                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
    if (State.Contains(nsNewLink))
        return {};
    // The real stream is tried before the integer stream; the first match gets a new start and the
    // original is not sent. Example: 44100 reaches a real handler as 5512.5 and an integer handler
    // as 11025.
    if (auto* Start = OperationOf<TPNStartSampleRateOperation>(Operation)) {
        // Real and integer buffers hold 8 and 4 bytes per element.
        for (const auto& [ID, Divisor] : {std::pair{IPNDFRealStream::IID, 8.0}, std::pair{IPNDFIntegerStream::IID, 4.0}})
            if (TPNHandlerStream S{Handler, ID})
                return S->DispatchData(DataTypeID, NewOperation<TPNStartSampleRateOperation>(Start->SampleRate / Divisor),
                                       State);
    }
    // Other handlers and all other operations fall through to the generic stream; handlers
    // answering neither get nothing.
    if (TPNHandlerStream S{Handler, IPNDFGenericStream::IID})
        return S->DispatchData(DataTypeID, Operation, State);
    return {};
}
