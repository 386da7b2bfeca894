// Unit PNStdTypes, standard converters: the seven format converters the
// framework registers at start-up (Int, Int64 and Float toward Float, Real and
// ranged Real) and the two ranged input pins only they use. Each converter
// turns the value its input pin receives into the operation of its output
// type and sends it on the calling thread; nothing is stored.
//
// Threads: conversions run on the delivering thread; no lock is taken.
#pragma once

#include "framework/PNPinsConverter.h"
#include "framework/PNStdTypesPins.h"

using TPNIntValueRangeChangeEvent =
    TMethod<void(TPNPin* Sender, Integer AValue, Integer AMin, Integer AMax, Boolean RangesFilled)>;
using TPNInt64ValueRangeChangeEvent =
    TMethod<void(TPNPin* Sender, Int64 AValue, Int64 AMin, Int64 AMax, Boolean RangesFilled)>;
using TPNIntRangeChangeEvent = TMethod<void(TPNPin* Sender, Integer AMin, Integer AMax)>;
using TPNInt64RangeChangeEvent = TMethod<void(TPNPin* Sender, Int64 AMin, Int64 AMax)>;

// Input pin of an Integer (and ranged Integer) stream.
class TPNIntAndRangedSinkPin : public TPNSinkPin {
    PN_CLASS(TPNIntAndRangedSinkPin, TPNSinkPin)
    TPNIntAndRangedSinkPin(TComponent* AOwner, TPNIntValueRangeChangeEvent AOnDataChange = {},
                           TPNIntRangeChangeEvent AOnRangeChange = {}, TObject* ACustomData = nullptr)
        : TPNIntAndRangedSinkPin(AOwner, nullptr, AOnDataChange, AOnRangeChange, ACustomData) {}
    TPNIntAndRangedSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                           TPNIntValueRangeChangeEvent AOnDataChange, TPNIntRangeChangeEvent AOnRangeChange,
                           TObject* ACustomData);
    Integer Min() const { return FState.Get().Min; }
    Integer Max() const { return FState.Get().Max; }
    Integer Value() const { return FState.Get().Value; }
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

private:
    struct TState {
        Integer Min = 0, Max = 0, Value = 0;
        bool operator==(const TState&) const = default;
    };
    TPNIntValueRangeChangeEvent FOnDataChange;
    TPNIntRangeChangeEvent FOnRangeChange;
    TPNPinValue<TState> FState;
};

// Input pin of an Int64 (and ranged Int64) stream.
class TPNInt64AndRangedSinkPin : public TPNSinkPin {
    PN_CLASS(TPNInt64AndRangedSinkPin, TPNSinkPin)
    TPNInt64AndRangedSinkPin(TComponent* AOwner, TPNInt64ValueRangeChangeEvent AOnDataChange = {},
                             TPNInt64RangeChangeEvent AOnRangeChange = {}, TObject* ACustomData = nullptr)
        : TPNInt64AndRangedSinkPin(AOwner, nullptr, AOnDataChange, AOnRangeChange, ACustomData) {}
    TPNInt64AndRangedSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                             TPNInt64ValueRangeChangeEvent AOnDataChange,
                             TPNInt64RangeChangeEvent AOnRangeChange, TObject* ACustomData);
    Int64 Min() const { return FState.Get().Min; }
    Int64 Max() const { return FState.Get().Max; }
    Int64 Value() const { return FState.Get().Value; }
    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override;

private:
    struct TState {
        Int64 Min = 0, Max = 0, Value = 0;
        bool operator==(const TState&) const = default;
    };
    TPNInt64ValueRangeChangeEvent FOnDataChange;
    TPNInt64RangeChangeEvent FOnRangeChange;
    TPNPinValue<TState> FState;
};

// A converter from input pin class In to output pin class Out; the input pin
// calls Self::InputChanged, which sends the converted value.
template <class Self, class In, class Out> class TPNStdFormatConverter : public TPNFormatConverter {
protected:
    TPNStdFormatConverter() {
        auto OnChange = MakeMethod<&Self::InputChanged>(static_cast<Self*>(this));
        In* Input;
        if constexpr (std::is_constructible_v<In, TComponent*, std::nullptr_t, decltype(OnChange),
                                              std::nullptr_t, std::nullptr_t>)
            Input = Create<In>(this, nullptr, OnChange, nullptr, nullptr);
        else
            Input = Create<In>(this, nullptr, OnChange, nullptr);
        SetPins(Input, Create<Out>(this, nullptr, nullptr));
    }
    void Send(const IPtr<IPNNotifyOperation>& AOperation) { OutputPin()->Notify(AOperation); }
};

#define PN_STD_CONVERTER(Name, In, Out, ...)                                                       \
    class Name : public TPNStdFormatConverter<Name, In, Out> {                                     \
        PN_CLASS(Name, TPNFormatConverter)                                                         \
        Name() = default;                                                                          \
        void InputChanged(__VA_ARGS__);                                                            \
    };
PN_STD_CONVERTER(TPNIntToRealFormatConverter, TPNIntegerSinkPin, TPNRealSourcePin, TPNPin* Sender, Integer AValue)
PN_STD_CONVERTER(TPNIntToFloatFormatConverter, TPNIntegerSinkPin, TPNFloatSourcePin, TPNPin* Sender, Integer AValue)
PN_STD_CONVERTER(TPNFloatToRealFormatConverter, TPNFloatSinkPin, TPNRealSourcePin, TPNPin* Sender, Single AValue)
PN_STD_CONVERTER(TPNInt64ToRealFormatConverter, TPNInt64SinkPin, TPNRealSourcePin, TPNPin* Sender, Int64 AValue)
PN_STD_CONVERTER(TPNInt64ToFloatFormatConverter, TPNInt64SinkPin, TPNFloatSourcePin, TPNPin* Sender, Int64 AValue)
PN_STD_CONVERTER(TPNIntToRealRangedFormatConverter, TPNIntAndRangedSinkPin, TPNRealRangedSourcePin,
                 TPNPin* Sender, Integer AValue, Integer AMin, Integer AMax, Boolean RangesFilled)
PN_STD_CONVERTER(TPNInt64ToRealRangedFormatConverter, TPNInt64AndRangedSinkPin, TPNRealRangedSourcePin,
                 TPNPin* Sender, Int64 AValue, Int64 AMin, Int64 AMax, Boolean RangesFilled)
#undef PN_STD_CONVERTER

// Registers the converter classes with the class registry (start-up, before
// the converter registrations look them up by name).
void RegisterStandardConverterClasses();
