/*
 * Builds an encoder filter whose audio sink pin feeds the threaded filter's InputNotification.
 * That pin is listed as a function source of the output pin, and every output-side notification is
 * handed to PassUpstream with it.
 */
#include "audio/SNBasicCompressor.h"

TSNBasicAudioCompressor::TSNBasicAudioCompressor(TComponent* AOwner) : TSNBasicCompressor(AOwner) {
    FInputPin = Create<TSNPNAudioSinkPin>(
        this, FInputLock, MakeMethod<&TDFBasicThreadedFilter::InputNotification>(static_cast<TDFBasicThreadedFilter*>(this)));
    FOutputPin->FunctionSources()->Add(FInputPin);
}

TSNBasicAudioCompressor::~TSNBasicAudioCompressor() {
    // The stop lock's section stays held until the destructor ends, so the input pin is freed
    // while it is held.
    IPtr<IPNLockSection> S = FLock->StopLock();
    ::Free(FInputPin);
}

void TSNBasicAudioCompressor::BeforeDestruction() {
    ReleaseInputPin(FInputPin);
    TSNBasicCompressor::BeforeDestruction();
}

TPNNotifyResult TSNBasicAudioCompressor::OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                                            const IPtr<IPNNotifyOperation>& Operation,
                                                            TPNNotifyState State) {
    return PassUpstream(FInputPin, Sender, DataTypeID, Operation, State);
}
