#include "audio/SNAudioFilter.h"

TSNCommonAudioFilter::TSNCommonAudioFilter(TComponent* AOwner) : TDFCommonFilter(AOwner) {
    FOutputPin = Create<TSNPNAudioSourcePin>(this, FOutputLock, FInputLock,
                                             MakeMethod<&TSNCommonAudioFilter::OutputNotification>(this));
    FInputPin = Create<TSNPNAudioSinkPin>(this, FInputLock, MakeMethod<&TSNCommonAudioFilter::InputNotification>(
                                                                static_cast<TDFBasicThreadedFilter*>(this)));
    FOutputPin->FunctionSources()->Add(FInputPin);
}

TSNCommonAudioFilter::~TSNCommonAudioFilter() {
    ::Free(FInputPin);
    ::Free(FOutputPin);
}

void TSNCommonAudioFilter::BeforeDestruction() {
    ReleaseInputPin(FInputPin);
    TDFCommonFilter::BeforeDestruction();
}

TPNNotifyResult TSNCommonAudioFilter::OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                                         const IPtr<IPNNotifyOperation>& Operation,
                                                         TPNNotifyState State) {
    if (FInputPin->IsConnected())
        return FInputPin->Notify(Operation);
    return InputNotification(Sender, DataTypeID, Operation, State);
}

TPNNotifyResult TSNCommonAudioFilter::ProcessData(const IPtr<IDFDataBuffer>& AInBuffer,
                                                  const IPtr<IDFDataBuffer>& AOutBuffer) {
    IPtr<ISNAudioBuffer> InBuffer(AudioBufferOfBytes(AInBuffer.Get()));
    IPtr<ISNAudioBuffer> OutBuffer(AudioBufferOfBytes(AOutBuffer.Get()));
    if (!InBuffer || !OutBuffer)
        return {};
    bool SendOutputData = true;
    if (EnabledForOutput())
        ProcessAudio(InBuffer, OutBuffer, SendOutputData);
    if (SendOutputData && OutBuffer)
        return FOutputPin->SubmitBuffer(OutBuffer.Get());
    return {};
}
