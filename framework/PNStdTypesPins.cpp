/*
 * Implements typed pins that exchange clock ticks and single values as notify operations between
 * linked partners. Source pins keep a current value in a TPNPinValue, call Notify with a freshly
 * built supplied operation when it changes, and bind per-stream-type handlers that ValueSubmit
 * runs for each partner. In those handlers an assigned pin event takes over, a new link receives
 * the current value, and any other operation is passed on or narrowed from Real to Single. Sink
 * pins only receive: their DispatchData picks out the operation class they understand, stores its
 * value and fires the change event. State pins do both, and the Int64 time-ranged pin keeps an
 * integer value range beside a time range and derives a time position from them.
 */
#include "framework/PNStdTypesPins.h"

#include <cfenv>
#include <cmath>

// Converts AStart's day count to milliseconds, adds AMilliseconds and divides back, all in
// Extended, so only the final cast to double rounds. Example: AStart 1.5 and 3600000 ms give
// (129600000 + 3600000) / 86400000 = 1.541666..., which is noon plus one hour. A negative count
// moves backwards.
TDateTime AddMilliseconds(TDateTime AStart, Int64 AMilliseconds) {
    // Milliseconds per day, 24 * 60 * 60 * 1000.
    const Extended Day = 86400000.0L;
    Extended R = (static_cast<Extended>(AStart.Value) * Day + static_cast<Extended>(AMilliseconds)) / Day;
    return TDateTime(static_cast<double>(R));
}

// A null stream means nothing is sent. The returned result is always the default one, whatever
// DispatchData reports.
TPNNotifyResult DeliverTo(IPNBasicStream* AStream, PDataTypeID DataTypeID,
                          const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
    if (AStream)
        AStream->DispatchData(DataTypeID, Operation, State);
    return {};
}

namespace {

// The common shape of the value submit routines: the first stream the
// handler answers decides; an assigned pin event takes the delivery over; a
// new link gets the pin's current value, anything else the operation itself.
template <class Event, class Current, class Convert>
TPNNotifyResult ValueSubmit(IPNStream* Handler, const TGUID& AStream, const Event& AEvent,
                            PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                            TPNNotifyState State, Current ACurrent, Convert AConvert, bool& AAnswered) {
    // S pairs the handler with the requested stream type and tests false when the handler does not
    // answer that type. AAnswered passes this on so a caller can fall through to its next stream
    // type.
    TPNHandlerStream S(Handler, AStream);
    AAnswered = static_cast<bool>(S);
    if (!S)
        return {};
    // The event receives the partner's stream (S.Get()) and its result is returned as is. No
    // current value is sent and no conversion runs.
    if (AEvent)
        return AEvent(S.Get(), DataTypeID, Operation, State);
    // A new link gets a freshly built operation from ACurrent, so the partner starts with the
    // pin's value rather than whatever triggered the call.
    if (State.Contains(nsNewLink))
        return DeliverTo(S.Get(), DataTypeID, ACurrent(), State);
    // Otherwise AConvert decides: AsIs hands the same operation on, and RealToSingle narrows a
    // Real value for a Float partner.
    return DeliverTo(S.Get(), DataTypeID, AConvert(Operation), State);
}

// Passes the operation on by reference (no reference-count traffic).
const auto AsIs = [](const IPtr<IPNNotifyOperation>& Op) -> const IPtr<IPNNotifyOperation>& { return Op; };

// A Real value (ranges included) becomes a Single for a Float partner.
IPtr<IPNNotifyOperation> RealToSingle(const IPtr<IPNNotifyOperation>& Op) {
    // Any other operation, such as a Single value or a clock tick, comes back unchanged. The cast
    // rounds to Single precision, so 0.1 arrives as the nearest Single.
    if (auto* R = OperationAs<TPNSuppliedRealOperation>(Op))
        return NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(R->Value));
    return Op;
}
} // namespace

// Clock pins

TPNClockSourcePin::TPNClockSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                     const IPtr<IPNLock>& AInputOwnerLock,
                                     TPNClockPinNotificationEvent APinNotificationEvent)
    : TPNSourcePin(AOwner, AOwnerLock, AInputOwnerLock), FPinNotificationEvent(APinNotificationEvent) {
    // The pin answers the clock stream and binds ClockNotification to it. Value pins derived from
    // this class add their own stream types on top.
    AddAnsweredStream(IPNClockStream::IID);
    AddType(IPNClockStream::IID, MakeMethod<&TPNClockSourcePin::ClockNotification>(this));
}

// Each call builds a new operation, so every tick is a separate delivery even when nothing else
// has changed.
void TPNClockSourcePin::Clock() { Notify(NewOperation<TPNClockOperation>()); }

TPNNotifyResult TPNClockSourcePin::ClockNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                     const IPtr<IPNNotifyOperation>& Operation,
                                                     TPNNotifyState State) {
    // The operation goes out unchanged, new link or not, since a tick has no value to catch up on.
    // There is no answered check here: whatever Get() yields goes to DeliverTo, which drops only a
    // null stream.
    return DeliverTo(TPNHandlerStream(Handler, IPNClockStream::IID).Get(), DataTypeID, Operation, State);
}

TPNNotifyResult TPNClockSourcePin::DispatchData(PDataTypeID DataTypeID,
                                                const IPtr<IPNNotifyOperation>& Operation,
                                                TPNNotifyState State) {
    // Data coming back from a partner reaches only the event. With no event assigned, an empty
    // result is returned and the data goes nowhere.
    return FPinNotificationEvent ? FPinNotificationEvent(this, DataTypeID, Operation, State)
                                 : TPNNotifyResult{};
}

TPNClockSinkPin::TPNClockSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TPNClockEvent AOnClock,
                                 TPNClockPinNotificationEvent AOnPinNotificationEvent, TObject* ACustomData)
    : TPNSinkPin(AOwner, AOwnerLock), FOnPinNotificationEvent(AOnPinNotificationEvent), FOnClock(AOnClock) {
    SetCustomData(ACustomData);
    // Answers the clock stream and binds ClockNotification, mirroring the source side.
    AddAnsweredStream(IPNClockStream::IID);
    AddType(IPNClockStream::IID, MakeMethod<&TPNClockSinkPin::ClockNotification>(this));
}

TPNNotifyResult TPNClockSinkPin::ClockNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                   const IPtr<IPNNotifyOperation>& Operation,
                                                   TPNNotifyState State) {
    // Same forwarding as on the source side: the operation is delivered unchanged.
    return DeliverTo(TPNHandlerStream(Handler, IPNClockStream::IID).Get(), DataTypeID, Operation, State);
}

TPNNotifyResult TPNClockSinkPin::DispatchData(PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State) {
    // The notification event sees every operation, clock or not, and runs first; its result is
    // ignored.
    if (FOnPinNotificationEvent)
        FOnPinNotificationEvent(this, DataTypeID, Operation, State);
    // OnClock fires only for a TPNClockOperation, so other data reaching the sink triggers the
    // notification event alone.
    if (FOnClock && OperationAs<TPNClockOperation>(Operation))
        FOnClock(this);
    return {};
}

// Value source pins

TPNFloatSourcePin::TPNFloatSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                     const IPtr<IPNLock>& AInputOwnerLock,
                                     TPNFloatPinNotificationEvent APinNotificationEvent)
    : TPNClockSourcePin(AOwner, AOwnerLock, AInputOwnerLock), FPinNotificationEvent(APinNotificationEvent) {
    // Adds the Float stream to the clock stream inherited from TPNClockSourcePin. The base part is
    // built without an event, so TPNClockSourcePin::DispatchData returns an empty result for data
    // sent back to this pin. This class's own FPinNotificationEvent serves only ValueNotification.
    AddType(IPNFloatStream::IID, MakeMethod<&TPNFloatSourcePin::ValueNotification>(this));
}

void TPNFloatSourcePin::SetValue(Single AValue) {
    // Change stores the value and reports whether it differed, so setting 1.0 twice sends one
    // operation. A NaN never compares equal and is sent every time, while 0.0 and -0.0 count as
    // equal.
    if (FValue.Change(AValue))
        Notify(NewOperation<TPNSuppliedSingleOperation>(AValue));
}

TPNNotifyResult TPNFloatSourcePin::ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                     const IPtr<IPNNotifyOperation>& Operation,
                                                     TPNNotifyState State) {
    bool Answered;
    // [&] captures this, so the current value is read at delivery time and only for a new link.
    // Other operations pass on unchanged.
    return ValueSubmit(
        Handler, IPNFloatStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedSingleOperation>(FValue.Get()); }, AsIs, Answered);
}

TPNRealSourcePin::TPNRealSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                   const IPtr<IPNLock>& AInputOwnerLock,
                                   TPNPinNotificationEvent APinNotificationEvent)
    : TPNClockSourcePin(AOwner, AOwnerLock, AInputOwnerLock), FPinNotificationEvent(APinNotificationEvent) {
    // The same method serves both stream types and chooses its behaviour by which one the handler
    // answers.
    AddType(IPNFloatStream::IID, MakeMethod<&TPNRealSourcePin::ValueNotification>(this));
    AddType(IPNRealStream::IID, MakeMethod<&TPNRealSourcePin::ValueNotification>(this));
}

void TPNRealSourcePin::SetValue(Real AValue) {
    // Sends only when the value changed; SubmitReal below sends regardless.
    if (FValue.Change(AValue))
        Notify(NewOperation<TPNSuppliedRealOperation>(AValue));
}

void TPNRealSourcePin::SubmitReal(Real AValue) {
    // Uses Set rather than Change, so the value is stored and sent even when it equals the held
    // one, for instance to repeat it to partners.
    FValue.Set(AValue);
    Notify(NewOperation<TPNSuppliedRealOperation>(AValue));
}

TPNNotifyResult TPNRealSourcePin::ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                    const IPtr<IPNNotifyOperation>& Operation,
                                                    TPNNotifyState State) {
    bool Answered;
    // The Real stream is tried first. A partner answering it gets the Real operation unchanged, or
    // on a new link the current value as a TPNSuppliedRealOperation.
    TPNNotifyResult R = ValueSubmit(
        Handler, IPNRealStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedRealOperation>(FValue.Get()); }, AsIs, Answered);
    // Answered is false only when the handler lacks the Real stream, so the Float attempt below
    // never runs for a Real partner.
    if (Answered)
        return R;
    // This is the fallback for a Float partner. A new link gets the value cast to Single (2.5
    // stays 2.5, 0.1 is rounded), and other operations pass through RealToSingle. If the handler
    // answers neither stream, this returns an empty result.
    return ValueSubmit(
        Handler, IPNFloatStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(FValue.Get())); },
        RealToSingle, Answered);
}

TPNRealRangedSourcePin::TPNRealRangedSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                               const IPtr<IPNLock>& AInputOwnerLock,
                                               TPNPinNotificationEvent APinNotificationEvent)
    : TPNClockSourcePin(AOwner, AOwnerLock, AInputOwnerLock), FPinNotificationEvent(APinNotificationEvent) {
    // One bound method serves all three stream types, and ValueNotification picks the form by what
    // the handler answers.
    auto Submit = MakeMethod<&TPNRealRangedSourcePin::ValueNotification>(this);
    AddType(IPNFloatStream::IID, Submit);
    AddType(IPNRealStream::IID, Submit);
    AddType(IPNRealRangedStream::IID, Submit);
}

void TPNRealRangedSourcePin::SubmitValueRange(Real AValue, Real AMin, Real AMax) {
    // The braces follow TRange's field order Min, Max, Value, so the value comes last here
    // although it is the first argument. All three are stored and sent even if unchanged.
    FRange.Set({AMin, AMax, AValue});
    Notify(NewOperation<TPNSuppliedRealValueRangeOperation>(AValue, AMin, AMax));
}

void TPNRealRangedSourcePin::SubmitRange(Real AMin, Real AMax) {
    // Value is kept; only the range is replaced and only a range operation is sent, so partners
    // are not told the value again.
    TRange R = FRange.Get();
    R.Min = AMin;
    R.Max = AMax;
    FRange.Set(R);
    Notify(NewOperation<TPNSuppliedRealRangeOperation>(AMin, AMax));
}

void TPNRealRangedSourcePin::SetValue(Real AValue) {
    TRange R = FRange.Get();
    // Only Value is compared, and an equal value sends nothing. A new value goes out with the
    // stored Min and Max as a full value-range operation.
    if (R.Value == AValue)
        return;
    SubmitValueRange(AValue, R.Min, R.Max);
}

void TPNRealRangedSourcePin::SetMin(Real AMin) {
    TRange R = FRange.Get();
    // Sends only when Min differs, keeping the stored Max; SetMax below does the same the other
    // way round.
    if (R.Min != AMin)
        SubmitRange(AMin, R.Max);
}

void TPNRealRangedSourcePin::SetMax(Real AMax) {
    TRange R = FRange.Get();
    if (R.Max != AMax)
        SubmitRange(R.Min, AMax);
}

TPNNotifyResult TPNRealRangedSourcePin::ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                          const IPtr<IPNNotifyOperation>& Operation,
                                                          TPNNotifyState State) {
    bool Answered;
    // One snapshot serves all three attempts, so whichever form a partner gets describes the same
    // Min, Max and Value.
    TRange Cur = FRange.Get();
    // Stream types are tried in the order Real, Float, RealRanged, and the first one the handler
    // answers wins. With Cur {Min 0, Max 10, Value 2.5}, a new Real link gets 2.5, a Float link
    // gets Single 2.5 and a ranged link gets value 2.5 with range 0 to 10.
    TPNNotifyResult R = ValueSubmit(
        Handler, IPNRealStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedRealOperation>(Cur.Value); }, AsIs, Answered);
    if (Answered)
        return R;
    R = ValueSubmit(
        Handler, IPNFloatStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(Cur.Value)); },
        RealToSingle, Answered);
    if (Answered)
        return R;
    // Last attempt: a new link gets value and range together, and other operations pass unchanged.
    return ValueSubmit(
        Handler, IPNRealRangedStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedRealValueRangeOperation>(Cur.Value, Cur.Min, Cur.Max); },
        AsIs, Answered);
}

// Value sink pins

#define PN_SINK_STREAMS(Name, ...)                                                                 \
    void Name::InitStreams() { __VA_ARGS__ }
// Each sink's InitStreams runs from its constructor after the base has answered the pin's own
// stream. Only the Real sink adds a second stream, Float, which is why its DispatchData also
// accepts Single values.
PN_SINK_STREAMS(TPNFloatSinkPin)
PN_SINK_STREAMS(TPNBoolSinkPin)
PN_SINK_STREAMS(TPNStringSinkPin)
PN_SINK_STREAMS(TPNIntegerSinkPin)
PN_SINK_STREAMS(TPNInt64SinkPin)
PN_SINK_STREAMS(TPNRealSinkPin, AddAnsweredStream(IPNFloatStream::IID);)
PN_SINK_STREAMS(TPNDateTimeSinkPin)
#undef PN_SINK_STREAMS

TPNNotifyResult TPNFloatSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState) {
    // Anything other than a Single value returns an empty result and leaves the stored value and
    // the event untouched.
    if (auto* Op = OperationAs<TPNSuppliedSingleOperation>(Operation))
        return Store(Op->Value);
    return {};
}

TPNNotifyResult TPNBoolSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                             TPNNotifyState) {
    // Same pattern for Boolean values. Store fires the event even when the value is unchanged.
    if (auto* Op = OperationAs<TPNSuppliedBoolOperation>(Operation))
        return Store(Op->Value);
    return {};
}

TPNNotifyResult TPNStringSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                               TPNNotifyState) {
    // String values are assigned under the value's mutex, since std::string is not trivially
    // copyable and so is never kept in an atomic.
    if (auto* Op = OperationAs<TPNSuppliedStringOperation>(Operation))
        return Store(Op->Value);
    return {};
}

// No operation carries a single 32-bit integer: this pin reacts to nothing.
TPNNotifyResult TPNIntegerSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>&, TPNNotifyState) {
    return {};
}

TPNNotifyResult TPNInt64SinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState) {
    if (auto* Op = OperationAs<TPNSuppliedInt64Operation>(Operation))
        return Store(Op->Value);
    return {};
}

TPNNotifyResult TPNRealSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                             TPNNotifyState) {
    // A Real value is stored as is. Failing that, a Single from a Float source is widened, so 2.5f
    // is stored as 2.5.
    if (auto* Op = OperationAs<TPNSuppliedRealOperation>(Operation))
        return Store(Op->Value);
    if (auto* Op = OperationAs<TPNSuppliedSingleOperation>(Operation))
        return Store(static_cast<Real>(Op->Value));
    return {};
}

TPNNotifyResult TPNDateTimeSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                 TPNNotifyState) {
    // Same pattern for TDateTime values.
    if (auto* Op = OperationAs<TPNSuppliedDateTimeOperation>(Operation))
        return Store(Op->Value);
    return {};
}

// TPNBoolStatePin

TPNBoolStatePin::TPNBoolStatePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                 TPNBoolChangeEvent AOnDataChange, TObject* ACustomData)
    : TPNStatePin(AOwner, AOwnerLock), FOnDataChange(AOnDataChange) {
    SetCustomData(ACustomData);
    // Answers only the Bool stream. ValueNotification handles deliveries to partners, while
    // DispatchData handles what arrives.
    AddAnsweredStream(IPNBoolStream::IID);
    AddType(IPNBoolStream::IID, MakeMethod<&TPNBoolStatePin::ValueNotification>(this));
}

void TPNBoolStatePin::SetValue(Boolean AValue) {
    // As with the value sources, nothing is sent when the value is unchanged.
    if (FValue.Change(AValue))
        Notify(NewOperation<TPNSuppliedBoolOperation>(AValue));
}

TPNNotifyResult TPNBoolStatePin::ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                   const IPtr<IPNNotifyOperation>& Operation,
                                                   TPNNotifyState State) {
    // A Bool operation passing through updates the stored value first, so both the new-link reply
    // below and Value() reflect it.
    if (auto* Op = OperationAs<TPNSuppliedBoolOperation>(Operation))
        FValue.Set(Op->Value);
    bool Answered;
    // FPinNotificationEvent is empty unless a descendant sets it. Without it, a new link gets the
    // stored value and other operations pass unchanged.
    return ValueSubmit(
        Handler, IPNBoolStream::IID, FPinNotificationEvent, DataTypeID, Operation, State,
        [&] { return NewOperation<TPNSuppliedBoolOperation>(FValue.Get()); }, AsIs, Answered);
}

TPNNotifyResult TPNBoolStatePin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState) {
    // Every Bool operation is stored and reported with no comparison against the held value, so a
    // repeated value fires OnDataChange again.
    if (auto* Op = OperationAs<TPNSuppliedBoolOperation>(Operation)) {
        FValue.Set(Op->Value);
        if (FOnDataChange)
            FOnDataChange(this, Op->Value);
    }
    return {};
}

// TPNInt64TimeRangedStatePin

TPNInt64TimeRangedStatePin::TPNInt64TimeRangedStatePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                                       TPNInt64DateTimeValueRangeChangeEvent AOnDataChange,
                                                       TPNInt64DateTimeRangeChangeEvent AOnRangeChange,
                                                       TObject* ACustomData)
    : TPNStatePin(AOwner, AOwnerLock), FOnDataChange(AOnDataChange), FOnRangeChange(AOnRangeChange) {
    SetCustomData(ACustomData);
    // The pin answers both time and both Int64 stream types and binds a separate handler to each,
    // so the partner's stream decides which form it receives.
    for (const TGUID& G : {IPNDateTimeStream::IID, IPNDateTimeRangedStream::IID, IPNInt64Stream::IID,
                           IPNInt64RangedStream::IID})
        AddAnsweredStream(G);
    AddType(IPNInt64Stream::IID, MakeMethod<&TPNInt64TimeRangedStatePin::IntNotification>(this));
    AddType(IPNInt64RangedStream::IID, MakeMethod<&TPNInt64TimeRangedStatePin::IntRangedNotification>(this));
    AddType(IPNDateTimeStream::IID, MakeMethod<&TPNInt64TimeRangedStatePin::TimeNotification>(this));
    AddType(IPNDateTimeRangedStream::IID, MakeMethod<&TPNInt64TimeRangedStatePin::TimeRangedNotification>(this));
}

// Maps Value linearly from [Min, Max] onto [MinTime, MaxTime]: the time span in milliseconds is
// scaled by (Value - Min) / (Max - Min). Example: MinTime 10.0, MaxTime 11.0, Min 0, Max 100 and
// Value 25 give 86400000 * 25 / 100 = 21600000 ms, so the result is 10.25. A value outside the
// range extrapolates.
TDateTime TPNInt64TimeRangedStatePin::TimePosition(const TState& S) {
    Int64 Offset = 0;
    // An empty range (Max equal to Min) would divide by zero, so the offset stays 0 and the
    // position is MinTime itself.
    if (S.Max != S.Min) {
        // Left to right in extended precision; the Int64 differences stay 64-bit.
        Extended V = (static_cast<Extended>(S.MaxTime.Value) - static_cast<Extended>(S.MinTime.Value)) *
                     86400000.0L * static_cast<Extended>(S.Value - S.Min) /
                     static_cast<Extended>(S.Max - S.Min);
        // llrintl rounds in the current rounding mode. Switching to round-to-nearest makes the
        // result independent of the caller's mode, and restoring Old leaves the caller's
        // floating-point environment as it was.
        int Old = std::fegetround();
        std::fesetround(FE_TONEAREST);
        Offset = std::llrintl(V);
        std::fesetround(Old);
    }
    // The whole-millisecond offset is added through AddMilliseconds, which converts back to days.
    return AddMilliseconds(S.MinTime, Offset);
}

void TPNInt64TimeRangedStatePin::SubmitValueRange(Int64 AValue, Int64 AMin, Int64 AMax, TDateTime AMinTime,
                                                  TDateTime AMaxTime) {
    // The brace order follows TState: MinTime, MaxTime, Min, Max, Value.
    TState S{AMinTime, AMaxTime, AMin, AMax, AValue};
    // State is stored before the sends, so a handler reading FState during them sees the new
    // values.
    FState.Set(S);
    // Two operations go out in this order: the Int64 value range, then the time value range, whose
    // value is TimePosition of the same state.
    Notify(NewOperation<TPNSuppliedInt64ValueRangeOperation>(AValue, AMin, AMax));
    Notify(NewOperation<TPNSuppliedDateTimeValueRangeOperation>(TimePosition(S), AMinTime, AMaxTime));
}

void TPNInt64TimeRangedStatePin::SubmitRange(Int64 AMin, Int64 AMax, TDateTime AMinTime, TDateTime AMaxTime) {
    // Value is kept, both ranges are replaced, and only range operations are sent, without a
    // recomputed time position.
    TState S = FState.Get();
    S.Min = AMin;
    S.Max = AMax;
    S.MinTime = AMinTime;
    S.MaxTime = AMaxTime;
    FState.Set(S);
    // The range travels with its full 64 bits.
    Notify(NewOperation<TPNSuppliedInt64RangeOperation>(AMin, AMax));
    Notify(NewOperation<TPNSuppliedDateTimeRangeOperation>(AMinTime, AMaxTime));
}

// Works on a copy and compares all five fields with the defaulted operator==, so a setter that
// changes nothing sends nothing. Otherwise SubmitValueRange sends the whole state, so even SetMin
// produces value-range operations, unlike SubmitRange.
template <class F> void TPNInt64TimeRangedStatePin::Change(F AChange) {
    TState S = FState.Get();
    TState Old = S;
    AChange(S);
    if (S == Old)
        return;
    SubmitValueRange(S.Value, S.Min, S.Max, S.MinTime, S.MaxTime);
}

// Each setter changes one field through Change; for example, SetMin(5) with Min already 5 sends
// nothing.
void TPNInt64TimeRangedStatePin::SetMinTime(TDateTime V) { Change([&](TState& S) { S.MinTime = V; }); }
void TPNInt64TimeRangedStatePin::SetMaxTime(TDateTime V) { Change([&](TState& S) { S.MaxTime = V; }); }
void TPNInt64TimeRangedStatePin::SetMin(Int64 V) { Change([&](TState& S) { S.Min = V; }); }
void TPNInt64TimeRangedStatePin::SetMax(Int64 V) { Change([&](TState& S) { S.Max = V; }); }
void TPNInt64TimeRangedStatePin::SetValue(Int64 V) { Change([&](TState& S) { S.Value = V; }); }

TPNNotifyResult TPNInt64TimeRangedStatePin::Notification(IPNStream* Handler, const TGUID& AStream,
                                                         PDataTypeID DataTypeID,
                                                         const IPtr<IPNNotifyOperation>& Operation,
                                                         TPNNotifyState State,
                                                         IPtr<IPNNotifyOperation> ACurrent) {
    // A new link gets ACurrent, built by the caller from the stored state; any other delivery
    // passes the operation on unchanged.
    return DeliverTo(TPNHandlerStream(Handler, AStream).Get(), DataTypeID,
                     State.Contains(nsNewLink) ? ACurrent : Operation, State);
}

TPNNotifyResult TPNInt64TimeRangedStatePin::IntNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                            const IPtr<IPNNotifyOperation>& Operation,
                                                            TPNNotifyState State) {
    // Even a plain Int64 partner receives a value-range operation on a new link, not a single
    // Int64 value.
    TState S = FState.Get();
    return Notification(Handler, IPNInt64Stream::IID, DataTypeID, Operation, State,
                        NewOperation<TPNSuppliedInt64ValueRangeOperation>(S.Value, S.Min, S.Max));
}

TPNNotifyResult TPNInt64TimeRangedStatePin::IntRangedNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                                  const IPtr<IPNNotifyOperation>& Operation,
                                                                  TPNNotifyState State) {
    TState S = FState.Get();
    return Notification(Handler, IPNInt64RangedStream::IID, DataTypeID, Operation, State,
                        NewOperation<TPNSuppliedInt64ValueRangeOperation>(S.Value, S.Min, S.Max));
}

TPNNotifyResult TPNInt64TimeRangedStatePin::TimeNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                             const IPtr<IPNNotifyOperation>& Operation,
                                                             TPNNotifyState State) {
    // A new DateTime link gets the time position computed from the stored state.
    TState S = FState.Get();
    return Notification(Handler, IPNDateTimeStream::IID, DataTypeID, Operation, State,
                        NewOperation<TPNSuppliedDateTimeOperation>(TimePosition(S)));
}

TPNNotifyResult TPNInt64TimeRangedStatePin::TimeRangedNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                                   const IPtr<IPNNotifyOperation>& Operation,
                                                                   TPNNotifyState State) {
    // A new ranged time link gets the time position together with MinTime and MaxTime.
    TState S = FState.Get();
    return Notification(
        Handler, IPNDateTimeRangedStream::IID, DataTypeID, Operation, State,
        NewOperation<TPNSuppliedDateTimeValueRangeOperation>(TimePosition(S), S.MinTime, S.MaxTime));
}

TPNNotifyResult TPNInt64TimeRangedStatePin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                         TPNNotifyState) {
    // The operation classes are tested in this order and only the first match applies. MinTime and
    // MaxTime are never changed by incoming data, and operations of other classes leave the state
    // unchanged.
    TState S = FState.Get();
    if (auto* Op = OperationAs<TPNSuppliedInt64ValueRangeOperation>(Operation)) {
        S.Min = Op->Min;
        S.Max = Op->Max;
        S.Value = Op->Value;
        // The state is stored before the event runs, so an event calling State() sees the new
        // values.
        FState.Set(S);
        // RangesFilled is true here because Min and Max came with the value.
        if (FOnDataChange)
            FOnDataChange(this, S.Value, S.Min, S.Max, S.MinTime, S.MaxTime, true);
    } else if (auto* Op = OperationAs<TPNSuppliedInt64Operation>(Operation)) {
        S.Value = Op->Value;
        FState.Set(S);
        // RangesFilled is false because only Value arrived; Min and Max are the stored ones.
        if (FOnDataChange)
            FOnDataChange(this, S.Value, S.Min, S.Max, S.MinTime, S.MaxTime, false);
    } else if (auto* Op = OperationAs<TPNSuppliedInt64RangeOperation>(Operation)) {
        S.Min = Op->Min;
        S.Max = Op->Max;
        FState.Set(S);
        // A range alone fires OnRangeChange, not OnDataChange.
        if (FOnRangeChange)
            FOnRangeChange(this, S.Min, S.Max, S.MinTime, S.MaxTime);
    }
    return {};
}
