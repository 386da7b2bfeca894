// Unit DFStreamTypes: how data buffers travel over pins. The buffer stream
// types (one GUID per kind of buffer), the buffer source and sink pins with
// their typed descendants, the operations that carry a buffer or a start with
// a sample rate, pause and resume, and the send routine DFStreamSubmit.
//
// A buffer source pin differs from the framework's source pin in three ways:
//   1. it remembers the last start operation it sent (cleared by a stop) and
//      replays it to every sink that connects later;
//   2. it sends one stop to a sink that is being detached;
//   3. every operation a partner delivers to it (pump requests and the like)
//      goes to its owner through the pin's operation event.
// Sinks deliver every operation to their owner through the same kind of event.
//
// Example:
//     Out = Create<TDFPNRealSourcePin>(this, Lock, nullptr, TDFOperationEvent{}, false);
//     In  = Create<TDFPNRealSinkPin>(this, Lock, MakeMethod<&TMy::Received>(this));
//     In->Connect(Out);
//     Out->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
//     Out->SubmitBuffer(Buffer);   // TPNSuppliedBufferOperation with a copy
//
// Threads: any thread may send, connect and disconnect. FLPDataSection guards
// only the remembered operations and the connect event; no partner is ever
// called while it is held. Fan-out locking is the framework's.
#pragma once

#include "framework/PNPinsSink.h"
#include "framework/PNStdTypes.h"
#include "streaming/DFSimpleDataBuffer.h"

// Stream interfaces (GUID carriers; operations arrive through DispatchData).
#define DF_STREAM_TYPE(Name, Guid)                                                                 \
    struct Name {                                                                                  \
        static constexpr TGUID IID = MakeGUID(Guid);                                               \
    };
DF_STREAM_TYPE(IPNDFGenericStream, "{20ACBC6D-DA0D-4359-8C78-CE0067D009A0}")
DF_STREAM_TYPE(IPNDFChannelStream, "{DB6DD866-611D-4DC4-B46F-459CF8F02ECD}")
DF_STREAM_TYPE(IPNDFBinaryStream, "{BD807B57-05AE-44E0-A99F-3D9BAD83395E}")
DF_STREAM_TYPE(IPNDFRealStream, "{58041272-EF20-4696-87E6-9EE46ABFBD89}")
DF_STREAM_TYPE(IPNDFRealMatrixStream, "{3A3BA3E1-0184-41DA-AA08-5412DD5F2B83}")
DF_STREAM_TYPE(IPNDFIntegerStream, "{473B965F-AB43-4493-B9E3-BEE9CF0803D4}")
DF_STREAM_TYPE(IPNDFComplexStream, "{BD797143-D7C6-4033-B686-9ABA658346CF}")
DF_STREAM_TYPE(IPNDFStringStream, "{939000AB-3C12-4A1D-89B5-33DA284E4929}")
#undef DF_STREAM_TYPE

// Stream-type identifiers without an interface.
inline constexpr TGUID DFUniversalBufferStreamID = MakeGUID("{949B7FD0-421F-4F1B-B8D2-87969D3E66E0}");
inline constexpr TGUID DFPairedBuffersStreamID = MakeGUID("{F4D70F89-B478-4D08-990F-AD03759D0E31}");
inline constexpr TGUID DFUserControlStreamID = MakeGUID("{9E7972F6-919B-491D-A094-18722B974429}");

// How a pin hands an operation to its owner.
using TDFOperationEvent =
    TMethod<TPNNotifyResult(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                            const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State)>;

// Operations

// Carries a copy of a buffer that shares its data (copy-on-write), so the
// sender may go on writing its own buffer.
class TPNSuppliedBufferOperation : public TPNSuppliedOperation {
    PN_CLASS(TPNSuppliedBufferOperation, TPNSuppliedOperation)
    explicit TPNSuppliedBufferOperation(IDFData* ABuffer);
    IPtr<IDFData> Buffer;
};

class TPNStartSampleRateOperation : public TPNStartRateOperation {
    PN_CLASS(TPNStartSampleRateOperation, TPNStartRateOperation)
    explicit TPNStartSampleRateOperation(Real ASampleRate)
        : TPNStartRateOperation(static_cast<Single>(ASampleRate)), SampleRate(ASampleRate) {}
    Real SampleRate;
};

class TPNDFPauseOperation : public TPNNotifyOperation {
    PN_CLASS(TPNDFPauseOperation, TPNNotifyOperation)
};
class TPNDFResumeOperation : public TPNNotifyOperation {
    PN_CLASS(TPNDFResumeOperation, TPNNotifyOperation)
};

// The operation object behind an interface when it is a T (or descends from
// one), else null.
template <class T> T* OperationOf(const IPtr<IPNNotifyOperation>& Operation) {
    return Operation ? dynamic_cast<T*>(Operation->Instance()) : nullptr;
}

// Source pin

class TDFPNSourcePin : public TPNSourcePin {
    PN_CLASS(TDFPNSourcePin, TPNSourcePin)
    // CreateLock.
    TDFPNSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, const IPtr<IPNLock>& AInputOwnerLock,
                   TDFOperationEvent AOperationEvent = {}, TNotifyEvent AOnConnect = {});
    ~TDFPNSourcePin() override;

    void DetachPin(TPNBasicPin* APin, Boolean KeepAsUnloaded) override;
    void AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) override;
    TPNNotifyResult Notify(const IPtr<IPNNotifyOperation>& Operation) override;
    Boolean InternalConnectAfter(TPNBasicPin* OtherPin, TPNBasicPin* NotifyAfterPin) override;
    // What a partner sends to this pin: handed to the operation event.
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

    virtual TPNNotifyResult NotificationClock(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
    // Delivery to a handler that answers no buffer stream: nothing.
    virtual TPNNotifyResult NotificationForeign(IPNStream* Handler, PDataTypeID DataTypeID, TPNNotifyState State,
                                                const IPtr<IPNNotifyOperation>& Operation);
    virtual TPNNotifyResult Stop();
    TPNNotifyResult NotificationBuffer(IPNStream* Handler, PDataTypeID DataTypeID,
                                       const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);

    // Sends the buffer in a new supplied-buffer operation; any exception
    // raised on the way is swallowed (the producer goes on) and gives {}.
    TPNNotifyResult SubmitBuffer(IDFData* Buffer);
    TPNNotifyResult EndStop();
    TPNNotifyResult FileEndNoStop();
    void BCBNotify(const IPtr<IPNNotifyOperation>& Operation) { Notify(Operation); }

    // The remembered start operation (null when none).
    IPtr<IPNNotifyOperation> StartOperation();

protected:
    // Sends AOperation to ASinkPin alone when it is set.
    void SendTo(TPNBasicPin* ASinkPin, const IPtr<IPNNotifyOperation>& AOperation);

    TPNCriticalSection* FLPDataSection;       // owned
    IPtr<IPNNotifyOperation> FStartOperation; // guarded by FLPDataSection
    TNotifyEvent FOnConnect;                  // guarded by FLPDataSection
    TDFOperationEvent FOperationEvent;        // fixed after construction
};

// Sink pin

class TDFPNSinkPin : public TPNSinkPin {
    PN_CLASS(TDFPNSinkPin, TPNSinkPin)
    // CreateLock. A plain buffer sink also accepts the universal buffer type,
    // so any buffer source connects to it directly.
    TDFPNSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TDFOperationEvent AOperationEvent = {})
        : TDFPNSinkPin(AOwner, AOwnerLock, AOperationEvent, true) {}

    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;
    // Upstream delivery (the sink notifying its source).
    TPNNotifyResult NotificationBuffer(IPNStream* Handler, PDataTypeID DataTypeID,
                                       const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
    TPNNotifyResult MasterPump(TObject* Sender);
    void BCBNotify(const IPtr<IPNNotifyOperation>& Operation) { Notify(Operation); }

protected:
    // Typed sinks accept only their own buffer type (and reach other buffer
    // types through the registered converters).
    TDFPNSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TDFOperationEvent AOperationEvent,
                 Boolean AcceptUniversal);
    // Adds a typed buffer stream: answered and offered upstream.
    void AddBufferType(const TGUID& ID);

    TDFOperationEvent FOperationEvent; // fixed after construction
};

// Typed pins: each adds its buffer stream type to the base's.
template <class Base, const TGUID& Stream> class TDFPNTypedSinkPin : public Base {
public:
    TDFPNTypedSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TDFOperationEvent AOperationEvent = {})
        : Base(AOwner, AOwnerLock, AOperationEvent, false) {
        this->AddBufferType(Stream);
    }
};

#define DF_TYPED_SINK_PIN(Name, Stream)                                                            \
    class Name : public TDFPNTypedSinkPin<TDFPNSinkPin, Stream::IID> {                             \
        PN_CLASS(Name, TDFPNSinkPin)                                                               \
        using TDFPNTypedSinkPin::TDFPNTypedSinkPin;                                                \
    };
DF_TYPED_SINK_PIN(TDFPNBinarySinkPin, IPNDFBinaryStream)
DF_TYPED_SINK_PIN(TDFPNIntegerSinkPin, IPNDFIntegerStream)
DF_TYPED_SINK_PIN(TDFPNRealSinkPin, IPNDFRealStream)
DF_TYPED_SINK_PIN(TDFPNComplexSinkPin, IPNDFComplexStream)
#undef DF_TYPED_SINK_PIN

#define DF_TYPED_SOURCE_PIN(Name, Stream)                                                          \
    class Name : public TDFPNSourcePin {                                                           \
        PN_CLASS(Name, TDFPNSourcePin)                                                             \
        Name(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, const IPtr<IPNLock>& AInputOwnerLock, \
             TDFOperationEvent AOperationEvent = {})                                               \
            : TDFPNSourcePin(AOwner, AOwnerLock, AInputOwnerLock, AOperationEvent) {               \
            AddAnsweredStream(Stream::IID);                                                        \
            AddType(Stream::IID, MakeMethod<&TDFPNSourcePin::NotificationBuffer>(                  \
                                     static_cast<TDFPNSourcePin*>(this)));                         \
        }                                                                                          \
    };
DF_TYPED_SOURCE_PIN(TDFPNBinarySourcePin, IPNDFBinaryStream)
DF_TYPED_SOURCE_PIN(TDFPNIntegerSourcePin, IPNDFIntegerStream)
DF_TYPED_SOURCE_PIN(TDFPNRealMatrixSourcePin, IPNDFRealMatrixStream)
#undef DF_TYPED_SOURCE_PIN

// Real buffers, and with AUseFloat also the last element of each buffer as a
// scalar value (for real or float value sinks).
class TDFPNRealSourcePin : public TDFPNSourcePin {
    PN_CLASS(TDFPNRealSourcePin, TDFPNSourcePin)
    TDFPNRealSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, const IPtr<IPNLock>& AInputOwnerLock,
                       TDFOperationEvent AOperationEvent = {}, Boolean AUseFloat = false);
    virtual TPNNotifyResult NotificationSingle(IPNStream* Handler, PDataTypeID DataTypeID,
                                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
};

// String buffers, and supplied values to string value sinks.
class TDFPNStringSourcePin : public TDFPNSourcePin {
    PN_CLASS(TDFPNStringSourcePin, TDFPNSourcePin)
    TDFPNStringSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, const IPtr<IPNLock>& AInputOwnerLock,
                         TDFOperationEvent AOperationEvent = {});
    virtual TPNNotifyResult NotificationString(IPNStream* Handler, PDataTypeID DataTypeID,
                                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
};

// Send routine of the buffer stream types (for pins without a routine of
// their own): start rates reach real-buffer handlers divided by 8 and
// integer-buffer handlers divided by 4 (their element sizes).
TPNNotifyResult DFStreamSubmit(TPNPin* Sender, IPNStream* Handler, PDataTypeID DataTypeID,
                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
