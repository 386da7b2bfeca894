// Unit PNPins, format converters: a component with one input sink pin and one
// output source pin that turns operations of one stream type into another.
// The pin code creates a converter from the converter registry (its class's
// parameterless virtual constructor) when a source and a sink share no stream
// type, and shares it between the sinks of one source that need the same
// output type. A converter lives by reference counting (IPNFormatConverter):
// the source pin (or a state dispatcher) holds it, and the release of the
// last reference disconnects and frees both pins.
//
// Writing a converter: derive, build both pins in the parameterless
// constructor (owner = the converter, no owner lock) and pass them to the
// base constructor (CreateEx); the base makes the input a functional source
// of the output. Register the class (RegisterClass) and the pair
// (RegisterTypeConverter) at start-up.
//
// Threads: operations pass on the delivering thread; no lock is taken.
#pragma once

#include <atomic>

#include "framework/PNPinsSink.h"

class TPNFormatConverter : public TComponent, public IPNFormatConverter {
    PN_CLASS(TPNFormatConverter, TComponent)
    // CreateEx: the converter takes ownership of both pins.
    TPNFormatConverter(TPNSinkPin* AInputPin, TPNSourcePin* AOutputPin);
    ~TPNFormatConverter() override;
    void BeforeDestruction() override;

    HRESULT QueryInterface(const TGUID& IID, void** Obj) override;
    std::int32_t _AddRef() override;
    std::int32_t _Release() override;
    bool GetInterface(const TGUID& IID, void** Obj) override;
    TPNFormatConverter* Instance() override { return this; }

    TPNSinkPin* InputPin() const { return FInputPin; }
    TPNSourcePin* OutputPin() const { return FOutputPin; }
    // Relays an operation that a sink sent back to the output pin upstream
    // through the input pin.
    TPNNotifyResult OutputNotification(IPNStream* Handler, PDataTypeID DataTypeID,
                                       const IPtr<IPNNotifyOperation>& Operation,
                                       TPNNotifyState State);
    // Number of converters alive (for tests and leak checks).
    static Integer LiveCount();

protected:
    // For subclasses that create their pins after the base (then call SetPins).
    TPNFormatConverter();
    void SetPins(TPNSinkPin* AInputPin, TPNSourcePin* AOutputPin);

private:
    IPtr<IPNLock> FLock;
    std::atomic<std::int32_t> FRefCount{0};
    TPNSinkPin* FInputPin = nullptr;    // owned
    TPNSourcePin* FOutputPin = nullptr; // owned
};

// The converter behind a pin's owner, or null when the owner is no converter.
IPtr<IPNFormatConverter> ConverterOfPin(TPNBasicPin* APin);
Boolean IsConverterPin(TPNBasicPin* APin);
// Creates a converter of the class and holds it (null for a null class).
IPtr<IPNFormatConverter> CreateConverter(TPNFormatConverterClass AClass);
