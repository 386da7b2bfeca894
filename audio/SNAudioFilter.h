// Unit SNAudioFilter: own processing of audio blocks between an audio source
// (the wave player, a decompressor) and an audio sink (the audio output), at
// the cost of one override.
//
// TSNCommonAudioFilter has an audio input pin and an audio output pin, so it
// connects between TSNWavePlayer and TSNAudioOut directly. Start operations
// (the start-wave with the stream's format among them), stops, pauses,
// resumes and requests from downstream pass through it unchanged. Each audio
// buffer goes to ProcessAudio with a copy of itself as the output, which is
// sent on afterwards unless ProcessAudio cleared SendOutputData. The copy
// shares the input's frames until it is written: change it through Modify()
// (a private copy of the frames, kept), Write() (a private block whose
// frames are to be overwritten), the sample operations (SetSample,
// MultiplyValue, ...) or replace it with a buffer of one's own in the same
// format. Disabled (Enabled false) the filter sends each buffer on unchanged
// without calling ProcessAudio.
//
// Example, a gain stage of 0.5 for 16-bit audio:
//     class THalfGain : public TSNCommonAudioFilter {
//         PN_CLASS(THalfGain, TSNCommonAudioFilter)
//         using TSNCommonAudioFilter::TSNCommonAudioFilter;
//         void ProcessAudio(const IPtr<ISNAudioBuffer>& In, IPtr<ISNAudioBuffer>& Out, bool& Send) override {
//             auto* S = reinterpret_cast<std::int16_t*>(Out->Modify());
//             for (Cardinal I = 0; I < Out->GetSize() * Out->GetChannels(); ++I)
//                 S[I] = std::int16_t(S[I] / 2);
//         }
//     };
//     Gain->InputPin()->Connect(Player->GetOutputPin());
//     Output->InputPin()->Connect(Gain->OutputPin());
//
// Ownership: the filter owns its pins (freed with it); buffers are
// reference-counted and shared copy-on-write.
// Threads: as every filter (streaming/DFCommonFilter.h): ProcessAudio runs
// on the thread that delivered the buffer (the player's clock thread), or on
// the filter's own thread when Threading.Enabled, one buffer at a time under
// the output lock, so it needs no lock of its own for the filter's fields it
// alone uses. It must not wait for the main thread, which may be waiting
// for the filter (a stop, the filter's destruction).
#pragma once

#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNStreamTypes.h"
#include "streaming/DFCommonFilter.h"

class TSNCommonAudioFilter : public TDFCommonFilter {
    PN_CLASS(TSNCommonAudioFilter, TDFCommonFilter)
    explicit TSNCommonAudioFilter(TComponent* AOwner);
    ~TSNCommonAudioFilter() override;

    void BeforeDestruction() override;

    TSNPNAudioSourcePin* OutputPin() const { return FOutputPin; }
    TSNPNAudioSinkPin* InputPin() const { return FInputPin; }

    static void DeclareProperties(TPropertyDeclarer<TSNCommonAudioFilter>& P) {
        P.Property("OutputPin", &TSNCommonAudioFilter::OutputPin);
        P.Property("InputPin", &TSNCommonAudioFilter::InputPin);
    }

    // Operations from downstream: upstream when InputPin is connected, else
    // handled as input operations.
    virtual TPNNotifyResult OutputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State);

protected:
    // The one override: AInBuffer is the block as it arrived (read it, do not
    // write it); AOutBuffer, a copy of it, is what goes on. Clearing
    // SendOutputData sends nothing for this block.
    // Here: nothing, so the filter itself passes every block on as it is.
    virtual void ProcessAudio(const IPtr<ISNAudioBuffer>& AInBuffer, IPtr<ISNAudioBuffer>& AOutBuffer,
                              bool& SendOutputData) {}

    TDFPNSourcePin* GetOutputPin() override { return FOutputPin; }
    // Enabled: ProcessAudio; then the output goes on. A buffer that is not
    // audio is dropped.
    TPNNotifyResult ProcessData(const IPtr<IDFDataBuffer>& AInBuffer, const IPtr<IDFDataBuffer>& AOutBuffer) override;

    TSNPNAudioSourcePin* FOutputPin;
    TSNPNAudioSinkPin* FInputPin;
};
