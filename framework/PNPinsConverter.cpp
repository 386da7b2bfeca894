/*
 * Counts, links and frees format converters. Each constructed converter adds one to LiveConverters
 * and its destructor takes one away. SetPins makes the input a function source of the output, and
 * OutputNotification passes sink notices upstream through the input pin. The converter's own
 * atomic reference count frees it on the last release, and the destructor disconnects both pins
 * under the stop lock before freeing them. The free functions find or build converters and use
 * dynamic_cast to confirm that an object is a TPNFormatConverter.
 */
#include "framework/PNPinsConverter.h"

namespace {
std::atomic<Integer> LiveConverters{0};
}

Integer TPNFormatConverter::LiveCount() { return LiveConverters.load(); }

TPNFormatConverter::TPNFormatConverter() : TComponent(nullptr), FLock(Create<TPNLock>()) {
    LiveConverters.fetch_add(1);
}

TPNFormatConverter::TPNFormatConverter(TPNSinkPin* AInputPin, TPNSourcePin* AOutputPin)
    : TPNFormatConverter() {
    SetPins(AInputPin, AOutputPin);
}

void TPNFormatConverter::SetPins(TPNSinkPin* AInputPin, TPNSourcePin* AOutputPin) {
    FInputPin = AInputPin;
    FOutputPin = AOutputPin;
    // FOutputPin is dereferenced without a check, so SetPins needs a non-null output pin.
    FOutputPin->FunctionSources()->Add(FInputPin);
}

void TPNFormatConverter::BeforeDestruction() {
    {
        IPtr<IPNLockSection> U = FLock->UnlockAll();
        if (FInputPin)
            FInputPin->Disconnect();
    }
    TComponent::BeforeDestruction();
}

TPNFormatConverter::~TPNFormatConverter() {
    {
        // Both pins are disconnected and freed while the StopLock section is held; the live count
        // drops only after that section is released.
        IPtr<IPNLockSection> Stop = FLock->StopLock();
        if (FInputPin)
            FInputPin->Disconnect();
        if (FOutputPin)
            FOutputPin->Disconnect();
        // The function-source link is removed only when both pins exist, because SetPins made it
        // from both.
        if (FOutputPin && FInputPin)
            FOutputPin->FunctionSources()->Remove(FInputPin);
        FreeAndNil(FInputPin);
        FreeAndNil(FOutputPin);
    }
    LiveConverters.fetch_sub(1);
}

HRESULT TPNFormatConverter::QueryInterface(const TGUID& IID, void** Obj) {
    *Obj = nullptr;
    return GetInterface(IID, Obj) ? S_OK : E_NOINTERFACE;
}

bool TPNFormatConverter::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IPNFormatConverter>(this, IID, Obj) || TComponent::GetInterface(IID, Obj);
}

std::int32_t TPNFormatConverter::_AddRef() { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t TPNFormatConverter::_Release() {
    // fetch_sub returns the old value, so R is the count after this release: with a single holder,
    // 1 becomes 0 and the converter frees itself.
    std::int32_t R = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (R == 0) {
        // References taken while the converter goes must not free it again.
        FRefCount.store(1 << 30);
        Free();
    }
    return R;
}

TPNNotifyResult TPNFormatConverter::OutputNotification(IPNStream*, PDataTypeID,
                                                       const IPtr<IPNNotifyOperation>& Operation,
                                                       TPNNotifyState) {
    return FInputPin->Notify(Operation);
}

IPtr<IPNFormatConverter> ConverterOfPin(TPNBasicPin* APin) {
    if (!APin)
        return nullptr;
    auto* C = dynamic_cast<TPNFormatConverter*>(APin->GetOwner());
    return C ? IPtr<IPNFormatConverter>(C) : nullptr;
}

Boolean IsConverterPin(TPNBasicPin* APin) {
    return APin && dynamic_cast<TPNFormatConverter*>(APin->GetOwner()) != nullptr;
}

IPtr<IPNFormatConverter> CreateConverter(TPNFormatConverterClass AClass) {
    if (!AClass)
        return nullptr;
    TObject* Obj = AClass->Create();
    auto* C = dynamic_cast<TPNFormatConverter*>(Obj);
    // When the class's Create yields an object that is not a converter, that object is freed and
    // null is returned.
    if (!C) {
        ::Free(Obj);
        return nullptr;
    }
    return IPtr<IPNFormatConverter>(C);
}
