// Unit PNStdTypes, typed pins: ready-made pins for clock ticks and for single
// values of the standard stream types.
//
//   value source pins  hold a current value, send a supplied-value operation
//                      when it changes (SetValue) and answer every new link
//                      with their current value;
//   value sink pins    list no own stream type, store the value of the
//                      matching supplied operation and call OnDataChange;
//   state pins         do both inside a state dispatcher;
//   clock pins         carry ticks; the sink side may talk back upstream.
//
// A pin notification event given to a source pin takes over the whole
// delivery to a partner (the pin then neither sends its value nor converts).
//
// Example:
//     auto* Out = Create<TPNRealSourcePin>(Owner);
//     auto* In = Create<TPNRealSinkPin>(Owner, MakeMethod<&TMy::Changed>(this));
//     In->Connect(Out);      // In hears Out's current value at once
//     Out->SetValue(2.5);    // one TPNSuppliedRealOperation to every sink
//
// Threads: each value is guarded by a small lock of its own (a lock-free
// atomic for single numbers, Booleans and times); events run on
// the delivering thread with no lock of the pin held.
#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

#include "framework/PNPinsSink.h"
#include "framework/PNPinsState.h"
#include "framework/PNStdTypes.h"

// An Int64 range (the 64-bit counterpart of TPNSuppliedIntRangeOperation).
class TPNSuppliedInt64RangeOperation : public TPNSuppliedOperation {
    PN_CLASS(TPNSuppliedInt64RangeOperation, TPNSuppliedOperation)
    TPNSuppliedInt64RangeOperation(Int64 AMin, Int64 AMax) : Min(AMin), Max(AMax) {}
    // Both bounds are full Int64 values; TPNInt64TimeRangedStatePin sends and reads them
    // unchanged.
    Int64 Min, Max;
};

using TPNClockEvent = TMethod<void(TPNPin* Sender)>;
using TPNClockPinNotificationEvent =
    TMethod<TPNNotifyResult(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                            const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State)>;
// Handler: the partner's stream interface obtained for the chosen type.
using TPNPinNotificationEvent =
    TMethod<TPNNotifyResult(IPNBasicStream* Handler, PDataTypeID DataTypeID,
                            const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State)>;
using TPNFloatPinNotificationEvent = TPNPinNotificationEvent;
using TPNBoolPinNotificationEvent = TPNPinNotificationEvent;

// String events take const std::string&, and the others take the value itself (see
// TPNValueSinkPin::TEvent).
template <class T> using TPNChangeEvent = TMethod<void(TPNPin* Sender, T AValue)>;
using TPNFloatChangeEvent = TPNChangeEvent<Single>;
using TPNBoolChangeEvent = TPNChangeEvent<Boolean>;
using TPNStringChangeEvent = TPNChangeEvent<const std::string&>;
using TPNIntegerChangeEvent = TPNChangeEvent<Integer>;
using TPNInt64ChangeEvent = TPNChangeEvent<Int64>;
using TPNRealChangeEvent = TPNChangeEvent<Real>;
using TPNDateTimeChangeEvent = TPNChangeEvent<TDateTime>;
using TPNInt64DateTimeValueRangeChangeEvent =
    TMethod<void(TPNPin* Sender, Int64 AValue, Int64 AMin, Int64 AMax, TDateTime AMinTime,
                 TDateTime AMaxTime, Boolean RangesFilled)>;
using TPNInt64DateTimeRangeChangeEvent =
    TMethod<void(TPNPin* Sender, Int64 AMin, Int64 AMax, TDateTime AMinTime, TDateTime AMaxTime)>;

// (AStart * 86400000 + AMilliseconds) / 86400000 in extended precision.
TDateTime AddMilliseconds(TDateTime AStart, Int64 AMilliseconds);

namespace pn_detail {
// Wrapping the test in a type lets std::conjunction stop before instantiating std::atomic<T> for a
// T that is not trivially copyable, such as std::string, for which std::atomic<T> is ill-formed.
template <class T> struct TAlwaysLockFree : std::bool_constant<std::atomic<T>::is_always_lock_free> {};
} // namespace pn_detail

// A value guarded by its own small lock; a value that fits a lock-free atomic
// (the numbers, Boolean, TDateTime) is one, so a sink stores what arrives
// with a plain store.
template <class T> class TPNPinValue {
    // Whether this is true depends on the platform's lock-free atomics for the size of T. It is
    // false for std::string and for any struct the platform cannot handle lock-free, and such
    // types fall back to the mutex.
    static constexpr bool IsAtomic =
        std::conjunction_v<std::is_trivially_copyable<T>, pn_detail::TAlwaysLockFree<T>>;

public:
    T Get() const {
        if constexpr (IsAtomic) {
            // Acquire pairs with the release in Set and the acq_rel exchange in Change, so a
            // reader sees what a writer stored.
            return FValue.load(std::memory_order_acquire);
        } else {
            // The mutex branch copies the value out under the lock, so the caller never holds a
            // reference into guarded storage.
            std::lock_guard<std::mutex> G(FLock);
            return FValue;
        }
    }
    void Set(const T& AValue) {
        if constexpr (IsAtomic) {
            FValue.store(AValue, std::memory_order_release);
        } else {
            std::lock_guard<std::mutex> G(FLock);
            FValue = AValue;
        }
    }
    // Stores AValue; false when it equals the value held (which stays).
    bool Change(const T& AValue) {
        if constexpr (IsAtomic) {
            // A relaxed first read is enough, because a failed compare_exchange reloads Old with
            // the current value and the loop tests it again.
            T Old = FValue.load(std::memory_order_relaxed);
            do {
                // This is checked on every pass, so if another thread stored AValue meanwhile,
                // Change returns false instead of writing again. Equality uses ==, so a NaN never
                // matches and is always stored.
                if (Old == AValue)
                    return false;
            } while (!FValue.compare_exchange_weak(Old, AValue, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed));
            return true;
        } else {
            std::lock_guard<std::mutex> G(FLock);
            if (FValue == AValue)
                return false;
            FValue = AValue;
            return true;
        }
    }

private:
    struct TNoLock {};
    // In the atomic case TNoLock takes no space thanks to [[no_unique_address]]. mutable lets the
    // const Get lock the mutex.
    [[no_unique_address]] mutable std::conditional_t<IsAtomic, TNoLock, std::mutex> FLock;
    // Value-initialized, so numbers start at zero, Booleans at false and strings empty.
    std::conditional_t<IsAtomic, std::atomic<T>, T> FValue{};
};

// Delivers Operation to the partner's stream interface (the handler's).
TPNNotifyResult DeliverTo(IPNBasicStream* AStream, PDataTypeID DataTypeID,
                          const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);

// Clock pins

class TPNClockSourcePin : public TPNSourcePin {
    // Sends ticks through Notify as TPNClockOperation; value source pins derive from this class
    // and so also answer the clock stream.
    PN_CLASS(TPNClockSourcePin, TPNSourcePin)
    explicit TPNClockSourcePin(TComponent* AOwner, TPNClockPinNotificationEvent APinNotificationEvent = {})
        : TPNClockSourcePin(AOwner, nullptr, nullptr, APinNotificationEvent) {}
    // The locks are handed to TPNSourcePin; the one-argument constructor passes null for both.
    TPNClockSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                      const IPtr<IPNLock>& AInputOwnerLock,
                      TPNClockPinNotificationEvent APinNotificationEvent = {});

    // Sends one tick.
    void Clock();
    // Bound to the clock stream in the constructor; virtual, so a descendant can change what a
    // partner receives.
    virtual TPNNotifyResult ClockNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State);
    // What a partner sends to this pin (a clock sink's upstream Notify).
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

private:
    // Receives data sent back to this pin by a partner; when it is empty, DispatchData returns an
    // empty result.
    TPNClockPinNotificationEvent FPinNotificationEvent;
};

// Receives ticks: OnClock fires for each clock operation, and the notification event sees every
// operation that arrives.
class TPNClockSinkPin : public TPNSinkPin {
    PN_CLASS(TPNClockSinkPin, TPNSinkPin)
    TPNClockSinkPin(TComponent* AOwner, TPNClockEvent AOnClock = {},
                    TPNClockPinNotificationEvent AOnPinNotificationEvent = {}, TObject* ACustomData = nullptr)
        : TPNClockSinkPin(AOwner, nullptr, AOnClock, AOnPinNotificationEvent, ACustomData) {}
    TPNClockSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TPNClockEvent AOnClock,
                    TPNClockPinNotificationEvent AOnPinNotificationEvent, TObject* ACustomData);

    virtual TPNNotifyResult ClockNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State);
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

private:
    // Runs before FOnClock for every incoming operation.
    TPNClockPinNotificationEvent FOnPinNotificationEvent;
    TPNClockEvent FOnClock;
};

// Value source pins

class TPNFloatSourcePin : public TPNClockSourcePin {
    // Holds one Single and sends it on the Float stream; it is also a clock source by inheritance.
    PN_CLASS(TPNFloatSourcePin, TPNClockSourcePin)
    // Create / CreateEx.
    explicit TPNFloatSourcePin(TComponent* AOwner, TPNFloatPinNotificationEvent APinNotificationEvent = {})
        : TPNFloatSourcePin(AOwner, nullptr, nullptr, APinNotificationEvent) {}
    // CreateLock / CreateLockEx.
    TPNFloatSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                      const IPtr<IPNLock>& AInputOwnerLock,
                      TPNFloatPinNotificationEvent APinNotificationEvent = {});

    // Reads the stored value without a lock when Single fits a lock-free atomic.
    Single Value() const { return FValue.Get(); }
    void SetValue(Single AValue);
    virtual TPNNotifyResult ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State);

private:
    TPNFloatPinNotificationEvent FPinNotificationEvent;
    // Starts at zero until SetValue changes it.
    TPNPinValue<Single> FValue;
};

// Holds one Real, serving Real partners with the Real value and Float partners with the value
// narrowed to Single.
class TPNRealSourcePin : public TPNClockSourcePin {
    PN_CLASS(TPNRealSourcePin, TPNClockSourcePin)
    explicit TPNRealSourcePin(TComponent* AOwner, TPNPinNotificationEvent APinNotificationEvent = {})
        : TPNRealSourcePin(AOwner, nullptr, nullptr, APinNotificationEvent) {}
    TPNRealSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                     const IPtr<IPNLock>& AInputOwnerLock, TPNPinNotificationEvent APinNotificationEvent = {});

    Real Value() const { return FValue.Get(); }
    void SetValue(Real AValue);
    // Sends even when the value is unchanged.
    void SubmitReal(Real AValue);
    // Tries the Real stream, then the Float stream, and returns an empty result when the handler
    // answers neither.
    virtual TPNNotifyResult ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State);

private:
    TPNPinNotificationEvent FPinNotificationEvent;
    TPNPinValue<Real> FValue;
};

// Holds a value with its Min and Max as one unit, so the three are read and written together.
class TPNRealRangedSourcePin : public TPNClockSourcePin {
    PN_CLASS(TPNRealRangedSourcePin, TPNClockSourcePin)
    explicit TPNRealRangedSourcePin(TComponent* AOwner, TPNPinNotificationEvent APinNotificationEvent = {})
        : TPNRealRangedSourcePin(AOwner, nullptr, nullptr, APinNotificationEvent) {}
    TPNRealRangedSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                           const IPtr<IPNLock>& AInputOwnerLock,
                           TPNPinNotificationEvent APinNotificationEvent = {});

    // Each getter reads its own snapshot of the whole range, so three separate calls may see
    // different states when another thread writes in between.
    Real Min() const { return FRange.Get().Min; }
    Real Max() const { return FRange.Get().Max; }
    Real Value() const { return FRange.Get().Value; }
    void SetMin(Real AMin);
    void SetMax(Real AMax);
    void SetValue(Real AValue);
    // Stores and sends all three even when unchanged.
    void SubmitValueRange(Real AValue, Real AMin, Real AMax);
    // Keeps Value and sends only the range.
    void SubmitRange(Real AMin, Real AMax);
    virtual TPNNotifyResult ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State);

private:
    // SubmitValueRange relies on the field order Min, Max, Value for its brace initialization.
    struct TRange {
        Real Min = 0, Max = 0, Value = 0;
        // Compares all three fields.
        bool operator==(const TRange&) const = default;
    };
    TPNPinNotificationEvent FPinNotificationEvent;
    TPNPinValue<TRange> FRange;
};

// Value sink pins: one class per value type; Kinds lists the operation
// classes the pin reacts to, tested in order.

template <class T> class TPNValueSinkPin : public TPNSinkPin {
public:
    using TEvent = TPNChangeEvent<std::conditional_t<std::is_same_v<T, std::string>, const T&, T>>;
    // Answers the pin's own stream; the derived class's constructor then adds further streams
    // through InitStreams.
    TPNValueSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, const TGUID& AStream,
                    TEvent AOnDataChange, TObject* ACustomData)
        : TPNSinkPin(AOwner, AOwnerLock), FOnDataChange(AOnDataChange) {
        AddAnsweredStream(AStream);
        SetCustomData(ACustomData);
    }
    // Returns a copy, which for a string is taken under the mutex.
    T Value() const { return FValue.Get(); }

protected:
    // Stores unconditionally and fires the event with the same value, even if it equals the
    // previous one; the result is always empty.
    TPNNotifyResult Store(const T& AValue) {
        FValue.Set(AValue);
        if (FOnDataChange)
            FOnDataChange(this, AValue);
        return {};
    }
    // Empty means values are stored silently.
    TEvent FOnDataChange;
    TPNPinValue<T> FValue;
};

// Each expansion declares a sink pin class for one value type and its stream. DispatchData and
// InitStreams are defined in PNStdTypesPins.cpp.
#define PN_VALUE_SINK_PIN(Name, T, Stream)                                                         \
    class Name : public TPNValueSinkPin<T> {                                                       \
        PN_CLASS(Name, TPNSinkPin)                                                                 \
        explicit Name(TComponent* AOwner, TEvent AOnDataChange = {}, TObject* ACustomData = nullptr) \
            : Name(AOwner, nullptr, AOnDataChange, ACustomData) {}                                 \
        Name(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TEvent AOnDataChange,            \
             TObject* ACustomData)                                                                 \
            : TPNValueSinkPin<T>(AOwner, AOwnerLock, Stream::IID, AOnDataChange, ACustomData) {    \
            InitStreams();                                                                         \
        }                                                                                          \
        TPNNotifyResult DispatchData(PDataTypeID DataTypeID,                                       \
                                     const IPtr<IPNNotifyOperation>& Operation,                    \
                                     TPNNotifyState State) override;                               \
                                                                                                   \
    private:                                                                                       \
        void InitStreams();                                                                        \
    };
// The Real sink answers Float as well (see its InitStreams), so a Float source can link to it.
PN_VALUE_SINK_PIN(TPNFloatSinkPin, Single, IPNFloatStream)
PN_VALUE_SINK_PIN(TPNBoolSinkPin, Boolean, IPNBoolStream)
PN_VALUE_SINK_PIN(TPNStringSinkPin, std::string, IPNStringStream)
PN_VALUE_SINK_PIN(TPNIntegerSinkPin, Integer, IPNIntegerStream)
PN_VALUE_SINK_PIN(TPNInt64SinkPin, Int64, IPNInt64Stream)
PN_VALUE_SINK_PIN(TPNRealSinkPin, Real, IPNRealStream)
PN_VALUE_SINK_PIN(TPNDateTimeSinkPin, TDateTime, IPNDateTimeStream)
#undef PN_VALUE_SINK_PIN

// State pins

class TPNBoolStatePin : public TPNStatePin {
    PN_CLASS(TPNBoolStatePin, TPNStatePin)
    explicit TPNBoolStatePin(TComponent* AOwner, TPNBoolChangeEvent AOnDataChange = {},
                             TObject* ACustomData = nullptr)
        : TPNBoolStatePin(AOwner, nullptr, AOnDataChange, ACustomData) {}
    TPNBoolStatePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, TPNBoolChangeEvent AOnDataChange,
                    TObject* ACustomData);

    // Reads without a lock when Boolean fits a lock-free atomic.
    Boolean Value() const { return FValue.Get(); }
    // Sends a Bool operation only when the value changes.
    void SetValue(Boolean AValue);
    // Bound to the Bool stream; it records a passing Bool value before delivering it.
    virtual TPNNotifyResult ValueNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                              const IPtr<IPNNotifyOperation>& Operation,
                                              TPNNotifyState State);
    // Stores every incoming Bool and fires OnDataChange.
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

protected:
    TPNBoolPinNotificationEvent FPinNotificationEvent; // set by descendants only
    TPNBoolChangeEvent FOnDataChange;
    // Starts false until a value is set or received.
    TPNPinValue<Boolean> FValue;
};

// Holds an Int64 value range together with a time range and presents the value to partners either
// as integers or as a time between MinTime and MaxTime.
class TPNInt64TimeRangedStatePin : public TPNStatePin {
    PN_CLASS(TPNInt64TimeRangedStatePin, TPNStatePin)
    explicit TPNInt64TimeRangedStatePin(TComponent* AOwner,
                                        TPNInt64DateTimeValueRangeChangeEvent AOnDataChange = {},
                                        TPNInt64DateTimeRangeChangeEvent AOnRangeChange = {},
                                        TObject* ACustomData = nullptr)
        : TPNInt64TimeRangedStatePin(AOwner, nullptr, AOnDataChange, AOnRangeChange, ACustomData) {}
    TPNInt64TimeRangedStatePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                               TPNInt64DateTimeValueRangeChangeEvent AOnDataChange,
                               TPNInt64DateTimeRangeChangeEvent AOnRangeChange, TObject* ACustomData);

    // SubmitValueRange relies on the field order MinTime, MaxTime, Min, Max, Value for its brace
    // initialization.
    struct TState {
        TDateTime MinTime, MaxTime;
        Int64 Min = 0, Max = 0, Value = 0;
        // Compares all five fields; Change uses it to skip setters that change nothing.
        bool operator==(const TState&) const = default;
    };
    // One consistent snapshot of all five fields, taken under the value's lock when TState is not
    // lock-free.
    TState State() const { return FState.Get(); }
    void SetMinTime(TDateTime AValue);
    void SetMaxTime(TDateTime AValue);
    void SetMin(Int64 AValue);
    void SetMax(Int64 AValue);
    void SetValue(Int64 AValue);
    // Stores all five fields, then sends an Int64 value range followed by a time value range.
    void SubmitValueRange(Int64 AValue, Int64 AMin, Int64 AMax, TDateTime AMinTime, TDateTime AMaxTime);
    // Keeps Value and sends only the two ranges.
    void SubmitRange(Int64 AMin, Int64 AMax, TDateTime AMinTime, TDateTime AMaxTime);
    // The time of the value within the time range (not clamped).
    static TDateTime TimePosition(const TState& AState);

    // Each of the four handlers is bound to one stream type and sends the current state in that
    // stream's form on a new link.
    virtual TPNNotifyResult IntNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                            const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
    virtual TPNNotifyResult IntRangedNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                  const IPtr<IPNNotifyOperation>& Operation,
                                                  TPNNotifyState State);
    virtual TPNNotifyResult TimeNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                             const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);
    virtual TPNNotifyResult TimeRangedNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                                   const IPtr<IPNNotifyOperation>& Operation,
                                                   TPNNotifyState State);
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

private:
    // Changes one field and sends the value with all five stored fields.
    template <class F> void Change(F AChange);
    // The shared body of the four handlers: it sends ACurrent for a new link and otherwise passes
    // Operation on unchanged.
    TPNNotifyResult Notification(IPNStream* Handler, const TGUID& AStream, PDataTypeID DataTypeID,
                                 const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State,
                                 IPtr<IPNNotifyOperation> ACurrent);

    // Fired for an incoming value or value range; RangesFilled tells which one arrived.
    TPNInt64DateTimeValueRangeChangeEvent FOnDataChange;
    // Fired for an incoming range alone.
    TPNInt64DateTimeRangeChangeEvent FOnRangeChange;
    // MinTime and MaxTime change only through this pin's own setters and Submit methods, never
    // through DispatchData.
    TPNPinValue<TState> FState;
};
