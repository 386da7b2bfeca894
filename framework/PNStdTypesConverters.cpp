/*
 * Implements the two ranged sink pins and the seven standard format converters. Each pin answers a
 * ranged and a plain stream type. It keeps minimum, maximum and value in a TPNPinValue and calls
 * its change events after storing, so handlers reading Min(), Max() or Value() see the new state.
 * A converter's InputChanged is bound as the data-change event of its input pin; it casts the
 * value to the output type and sends it through the output pin. RegisterStandardConverterClasses
 * enters all seven converter classes in the class registry.
 */
#include "framework/PNStdTypesConverters.h"

TPNIntAndRangedSinkPin::TPNIntAndRangedSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                               TPNIntValueRangeChangeEvent AOnDataChange,
                                               TPNIntRangeChangeEvent AOnRangeChange, TObject* ACustomData)
    : TPNSinkPin(AOwner, AOwnerLock), FOnDataChange(AOnDataChange), FOnRangeChange(AOnRangeChange) {
    SetCustomData(ACustomData);
    // The pin answers both the ranged and the plain 32-bit integer stream types.
    AddAnsweredStream(IPNIntRangedStream::IID);
    AddAnsweredStream(IPNIntegerStream::IID);
}

// Only ranges arrive here: no operation carries a single 32-bit integer.
TPNNotifyResult TPNIntAndRangedSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                     TPNNotifyState) {
    // The whole state is read, modified and written back: only Min and Max change, and Value keeps
    // its last stored value.
    if (auto* Op = OperationAs<TPNSuppliedIntRangeOperation>(Operation)) {
        TState S = FState.Get();
        S.Min = Op->Min;
        S.Max = Op->Max;
        FState.Set(S);
        if (FOnRangeChange)
            FOnRangeChange(this, S.Min, S.Max);
    }
    return {};
}

TPNInt64AndRangedSinkPin::TPNInt64AndRangedSinkPin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                                   TPNInt64ValueRangeChangeEvent AOnDataChange,
                                                   TPNInt64RangeChangeEvent AOnRangeChange, TObject* ACustomData)
    : TPNSinkPin(AOwner, AOwnerLock), FOnDataChange(AOnDataChange), FOnRangeChange(AOnRangeChange) {
    SetCustomData(ACustomData);
    AddAnsweredStream(IPNInt64RangedStream::IID);
    AddAnsweredStream(IPNInt64Stream::IID);
}

TPNNotifyResult TPNInt64AndRangedSinkPin::DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                       TPNNotifyState) {
    // The state is read once before the type tests, so each branch replaces only its own fields.
    TState S = FState.Get();
    // A value-with-range operation replaces all three fields and reports RangesFilled as true. A
    // plain value keeps the stored range and reports false. A range alone fires only the range
    // event.
    if (auto* Op = OperationAs<TPNSuppliedInt64ValueRangeOperation>(Operation)) {
        S = {Op->Min, Op->Max, Op->Value};
        FState.Set(S);
        if (FOnDataChange)
            FOnDataChange(this, S.Value, S.Min, S.Max, true);
    } else if (auto* Op = OperationAs<TPNSuppliedInt64Operation>(Operation)) {
        S.Value = Op->Value;
        FState.Set(S);
        if (FOnDataChange)
            FOnDataChange(this, S.Value, S.Min, S.Max, false);
    } else if (auto* Op = OperationAs<TPNSuppliedInt64RangeOperation>(Operation)) {
        S.Min = Op->Min;
        S.Max = Op->Max;
        FState.Set(S);
        if (FOnRangeChange)
            FOnRangeChange(this, S.Min, S.Max);
    }
    return {};
}

// This and the converters below cast their input and send the result on the delivering thread
// without storing it.
void TPNIntToRealFormatConverter::InputChanged(TPNPin*, Integer AValue) {
    Send(NewOperation<TPNSuppliedRealOperation>(static_cast<Real>(AValue)));
}

void TPNIntToFloatFormatConverter::InputChanged(TPNPin*, Integer AValue) {
    Send(NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(AValue)));
}

void TPNFloatToRealFormatConverter::InputChanged(TPNPin*, Single AValue) {
    Send(NewOperation<TPNSuppliedRealOperation>(static_cast<Real>(AValue)));
}

void TPNInt64ToRealFormatConverter::InputChanged(TPNPin*, Int64 AValue) {
    Send(NewOperation<TPNSuppliedRealOperation>(static_cast<Real>(AValue)));
}

void TPNInt64ToFloatFormatConverter::InputChanged(TPNPin*, Int64 AValue) {
    Send(NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(AValue)));
}

void TPNIntToRealRangedFormatConverter::InputChanged(TPNPin*, Integer AValue, Integer AMin, Integer AMax,
                                                     Boolean RangesFilled) {
    // RangesFilled picks the operation: value and range together, or the value alone as a
    // single-precision operation.
    if (RangesFilled)
        Send(NewOperation<TPNSuppliedRealValueRangeOperation>(AValue, AMin, AMax));
    else
        Send(NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(AValue)));
}

void TPNInt64ToRealRangedFormatConverter::InputChanged(TPNPin*, Int64 AValue, Int64 AMin, Int64 AMax,
                                                       Boolean RangesFilled) {
    // The Int64 value and bounds are each cast to Real before the operation is built.
    if (RangesFilled)
        Send(NewOperation<TPNSuppliedRealValueRangeOperation>(static_cast<Real>(AValue), static_cast<Real>(AMin),
                                                              static_cast<Real>(AMax)));
    else
        Send(NewOperation<TPNSuppliedSingleOperation>(static_cast<Single>(AValue)));
}

// Registers all seven converter classes. PNStdTypesInitialization calls this before it looks them
// up by name.
void RegisterStandardConverterClasses() {
    for (const TClassInfo* C :
         {&TPNIntToRealFormatConverter::StaticClass(), &TPNIntToFloatFormatConverter::StaticClass(),
          &TPNFloatToRealFormatConverter::StaticClass(), &TPNInt64ToRealFormatConverter::StaticClass(),
          &TPNInt64ToFloatFormatConverter::StaticClass(), &TPNIntToRealRangedFormatConverter::StaticClass(),
          &TPNInt64ToRealRangedFormatConverter::StaticClass()})
        RegisterClass(*C);
}
