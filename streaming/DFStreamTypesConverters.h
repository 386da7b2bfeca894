// Unit DFStreamTypes, format converters: what the framework places between a
// buffer source and a sink of another stream type. Each converter owns one
// input sink pin and one output source pin. A supplied buffer is converted
// and sent on in a new supplied-buffer operation; every other operation goes
// on unchanged; whatever reaches the output from downstream is relayed
// upstream through the input pin. Scalar values become text.
//
// Writing one: derive from TDFPNFormatConverter<Self, InputPin, OutputPin>
// and give Self a static Convert(IDFData*) returning the new buffer (null:
// nothing is sent), or, for scalar input pins, InputChanged(Sender, Value).
//
// Threads: conversions run on the delivering thread; no lock is taken.
#pragma once

#include <type_traits>

#include "framework/PNPinsConverter.h"
#include "framework/PNStdTypesPins.h"
#include "streaming/DFStreamTypes.h"

template <class Self, class In, class Out> class TDFPNFormatConverter : public TPNFormatConverter {
protected:
    TDFPNFormatConverter() {
        auto Relay = MakeMethod<&TDFPNFormatConverter::Relay>(this);
        Out* Output;
        if constexpr (std::is_same_v<Out, TDFPNRealSourcePin>)
            Output = Create<Out>(this, nullptr, nullptr, Relay, true);
        else
            Output = Create<Out>(this, nullptr, nullptr, Relay);
        In* Input;
        if constexpr (std::is_base_of_v<TDFPNSinkPin, In>)
            Input = Create<In>(this, nullptr, MakeMethod<&TDFPNFormatConverter::Incoming>(this));
        else
            Input = Create<In>(this, nullptr, MakeMethod<&Self::InputChanged>(static_cast<Self*>(this)), nullptr);
        SetPins(Input, Output);
    }

    Out* Output() { return static_cast<Out*>(OutputPin()); }
    TPNNotifyResult Send(const IPtr<IPNNotifyOperation>& Operation) { return Output()->Notify(Operation); }

private:
    TPNNotifyResult Relay(TPNBasicPin*, PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                          TPNNotifyState State) {
        return OutputNotification(nullptr, DataTypeID, Operation, State);
    }
    TPNNotifyResult Incoming(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                             TPNNotifyState) {
        auto* Supplied = OperationOf<TPNSuppliedBufferOperation>(Operation);
        if (!Supplied)
            return Send(Operation);
        IPtr<IDFData> Converted = Supplied->Buffer ? Self::Convert(Supplied->Buffer.Get()) : nullptr;
        if (!Converted)
            return {}; // not a buffer of the input's kind
        return Send(NewOperation<TPNSuppliedBufferOperation>(Converted.Get()));
    }
};

// Byte view sharing the data of any buffer.
IPtr<IDFData> DFConvertToBinary(IDFData* ABuffer);

#define DF_BUFFER_CONVERTER(Name, In, Out)                                                         \
    class Name : public TDFPNFormatConverter<Name, In, Out> {                                      \
        PN_CLASS(Name, TPNFormatConverter)                                                         \
        Name() = default;                                                                          \
        static IPtr<IDFData> Convert(IDFData* ABuffer);                                            \
    };
DF_BUFFER_CONVERTER(TDFPNIntToBinaryFormatConverter, TDFPNIntegerSinkPin, TDFPNBinarySourcePin)
DF_BUFFER_CONVERTER(TDFPNRealToBinaryFormatConverter, TDFPNRealSinkPin, TDFPNBinarySourcePin)
DF_BUFFER_CONVERTER(TDFPNComplexToBinaryFormatConverter, TDFPNComplexSinkPin, TDFPNBinarySourcePin)
DF_BUFFER_CONVERTER(TDFPNIntToRealFormatConverter, TDFPNIntegerSinkPin, TDFPNRealSourcePin)
DF_BUFFER_CONVERTER(TDFPNRealToRealMatrixFormatConverter, TDFPNRealSinkPin, TDFPNRealMatrixSourcePin)
#undef DF_BUFFER_CONVERTER

#define DF_STRING_CONVERTER(Name, In, T)                                                           \
    class Name : public TDFPNFormatConverter<Name, In, TDFPNStringSourcePin> {                     \
        PN_CLASS(Name, TPNFormatConverter)                                                         \
        Name() = default;                                                                          \
        void InputChanged(TPNPin* Sender, T AValue);                                               \
    };
DF_STRING_CONVERTER(TDFPNTimeToStringFormatConverter, TPNDateTimeSinkPin, TDateTime)
DF_STRING_CONVERTER(TDFPNIntegerToStringFormatConverter, TPNIntegerSinkPin, Integer)
DF_STRING_CONVERTER(TDFPNRealToStringFormatConverter, TPNRealSinkPin, Real)
#undef DF_STRING_CONVERTER

// Texts of the string converters (C locale): "yyyy-mm-dd hh:nn:ss" (the time
// part only when not midnight), and up to 15 significant digits.
std::string DFDateTimeText(TDateTime AValue);
std::string DFRealText(Real AValue);
