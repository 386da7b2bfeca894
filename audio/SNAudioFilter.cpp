/*
 * Sets up the common audio filter's two pins and handles each buffer that passes through it. The
 * input pin is released before the base teardown, and the pins are freed in the destructor.
 * Operations from downstream go upstream through the input pin. ProcessData views both buffers as
 * audio, lets ProcessAudio work on the output copy when enabled, then submits that copy on the
 * output pin.
 */
#include "audio/SNAudioFilter.h"

TSNCommonAudioFilter::TSNCommonAudioFilter(TComponent* AOwner) : TDFCommonFilter(AOwner) {
    CreatePins(this, FOutputPin, FInputPin);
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
    return PassUpstream(FInputPin, Sender, DataTypeID, Operation, State);
}

TPNNotifyResult TSNCommonAudioFilter::ProcessData(const IPtr<IDFDataBuffer>& AInBuffer,
                                                  const IPtr<IDFDataBuffer>& AOutBuffer) {
    IPtr<ISNAudioBuffer> InBuffer(AudioBufferOfBytes(AInBuffer.Get()));
    IPtr<ISNAudioBuffer> OutBuffer(AudioBufferOfBytes(AOutBuffer.Get()));
    // A buffer with no audio view on either side is dropped, and an empty result is returned.
    if (!InBuffer || !OutBuffer)
        return {};
    bool SendOutputData = true;
    if (EnabledForOutput())
        ProcessAudio(InBuffer, OutBuffer, SendOutputData);
    // OutBuffer is checked again because ProcessAudio gets it by reference and may reset it.
    if (SendOutputData && OutBuffer)
        return FOutputPin->SubmitBuffer(OutBuffer.Get());
    return {};
}
