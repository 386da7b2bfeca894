/*
 * Builds a decoder whose audio source pin uses the output and input locks and is backed by the
 * input pin. A downstream notification is handled as input when nothing is connected upstream, and
 * otherwise goes upstream. A master pump is repeated upstream until a buffer goes out.
 */
#include "audio/SNBasicDecompressor.h"

TSNBasicAudioDecompressor::TSNBasicAudioDecompressor(TComponent* AOwner) : TSNBasicDecompressor(AOwner) {
    FOutputPin = Create<TSNPNAudioSourcePin>(this, FOutputLock, FInputLock,
                                             MakeMethod<&TSNBasicAudioDecompressor::OutputNotification>(this));
    FOutputPin->FunctionSources()->Add(FInputPin);
}

TSNBasicAudioDecompressor::~TSNBasicAudioDecompressor() {
    IPtr<IPNLockSection> S = FLock->StopLock();
    ::Free(FOutputPin);
}

void TSNBasicAudioDecompressor::BeforeDestruction() {
    ReleaseInputPin(FInputPin);
    TSNBasicDecompressor::BeforeDestruction();
}

TPNNotifyResult TSNBasicAudioDecompressor::OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                                              const IPtr<IPNNotifyOperation>& Operation,
                                                              TPNNotifyState State) {
    if (!FInputPin->IsConnected())
        return InputNotification(Sender, DataTypeID, Operation, State);
    auto* Pump = OperationOf<TPNMasterPumpOperation>(Operation);
    if (!Pump)
        return FInputPin->Notify(Operation);
    // Cleared before forwarding, so the loop below sees whether this pump, not an earlier one,
    // sent a decoded buffer.
    FDataPumped = false;
    TPNNotifyResult Result = FInputPin->Notify(Operation);
    // Each new request makes the source produce one more block.
    for (int Repeat = 0; Repeat < MaxPumpRepeats && !FDataPumped && FOpened; ++Repeat)
        FInputPin->Notify(NewOperation<TPNMasterPumpOperation>(Pump->Pump));
    // Only the first notify's result is returned; the repeats serve only to get a buffer out.
    return Result;
}
