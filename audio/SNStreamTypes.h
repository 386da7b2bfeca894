// Unit SNStreamTypes: audio over buffer pins. The audio stream type, the
// audio source pin (which also remembers the last resume and replays it to a
// late sink after the start), the audio sink pin, the start operation that
// announces a stream's wave format, and the converters from audio buffers to
// integer, real and byte buffers.
//
// Threads: as the buffer pins (any thread; the remembered operations are
// guarded by the inherited FLPDataSection, never held while calling out).
#pragma once

#include "audio/PXDXTypes.h"
#include "streaming/DFStreamTypesConverters.h"

struct IPNSNAudioStream {
    static constexpr TGUID IID = MakeGUID("{1D5BD085-492E-4979-8F76-9C97D5C3C5B6}");
};

// Announces a stream with its 40-byte wave format. Immutable once made.
class TPNStartWaveOperation : public TPNStartSampleRateOperation {
    PN_CLASS(TPNStartWaveOperation, TPNStartSampleRateOperation)
    // The 40 bytes at AWaveFormat, or the default format when null; the
    // sample rate is the format's.
    TPNStartWaveOperation(const TSNWaveFormatExtensible* AWaveFormat, Boolean APaused);
    // CreateWave: the caller's rate; the 18-byte format (or the default one)
    // made extensible PCM.
    static IPtr<IPNNotifyOperation> CreateWave(Single ABufferRate, const WAVEFORMATEX* AWaveFormat, Boolean APaused);

    // A ready format with its own sample rate.
    TPNStartWaveOperation(Real ASampleRate, const TSNWaveFormatExtensible& AWaveFormat, Boolean APaused)
        : TPNStartSampleRateOperation(ASampleRate), WaveFormat(AWaveFormat), Paused(APaused) {}

    TSNWaveFormatExtensible WaveFormat;
    Boolean Paused;
};

// 2 channels, 11024 Hz, 16 bits, extensible PCM.
TSNWaveFormatExtensible SNDefaultWaveFormat();
// Extensible integer PCM of whole bytes: block align, byte rate, cbSize 22,
// valid bits = ABits, the PCM sub-format.
TSNWaveFormatExtensible SNPcmWaveFormat(Word AChannels, Cardinal ARate, Word ABits, Cardinal AChannelMask);

class TSNPNAudioSourcePin : public TDFPNSourcePin {
    PN_CLASS(TSNPNAudioSourcePin, TDFPNSourcePin)
    TSNPNAudioSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock, const IPtr<IPNLock>& AInputOwnerLock,
                        TDFOperationEvent AOperationEvent = {});
    ~TSNPNAudioSourcePin() override;
    void AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) override;
    TPNNotifyResult Notify(const IPtr<IPNNotifyOperation>& Operation) override;

private:
    IPtr<IPNNotifyOperation> FResumeOperation; // guarded by FLPDataSection
};

class TSNPNAudioSinkPin : public TDFPNTypedSinkPin<TDFPNSinkPin, IPNSNAudioStream::IID> {
    PN_CLASS(TSNPNAudioSinkPin, TDFPNSinkPin)
    using TDFPNTypedSinkPin::TDFPNTypedSinkPin;
};

#define SN_AUDIO_CONVERTER(Name, Out)                                                              \
    class Name : public TDFPNFormatConverter<Name, TSNPNAudioSinkPin, Out> {                       \
        PN_CLASS(Name, TPNFormatConverter)                                                         \
        Name() = default;                                                                          \
        static IPtr<IDFData> Convert(IDFData* ABuffer);                                            \
    };
SN_AUDIO_CONVERTER(TPNAudioToIntFormatConverter, TDFPNIntegerSourcePin)
SN_AUDIO_CONVERTER(TPNAudioToRealFormatConverter, TDFPNRealSourcePin)
SN_AUDIO_CONVERTER(TPNAudioToBinaryFormatConverter, TDFPNBinarySourcePin)
#undef SN_AUDIO_CONVERTER

// Registers the audio stream type and the audio converters (start-up, after
// the buffer stream types).
void SNStreamTypesInitialization();
