/*
 * Builds extensible PCM wave formats, lets the audio source pin replay the last resume to a sink
 * attached later, and registers the audio stream type with its converters. TPNStartWaveOperation
 * takes a full 40-byte format or the default; CreateWave widens an 18-byte header into extensible
 * PCM. Notify records a resume under FLPDataSection and clears it on stop. AttachPinAfter copies
 * the record under that lock and sends it after releasing it. The integer and real converters take
 * channel 0 only.
 */
#include "audio/SNStreamTypes.h"

#include <cstring>

#include "audio/SNSimpleAudioBuffer.h"
#include "platform/core/PlatformStartupCheck.h"

TSNWaveFormatExtensible SNPcmWaveFormat(Word AChannels, Cardinal ARate, Word ABits, Cardinal AChannelMask) {
    TSNWaveFormatExtensible F{};
    F.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    F.Format.nChannels = AChannels;
    F.Format.nSamplesPerSec = ARate;
    F.Format.wBitsPerSample = ABits;
    // Example: 16 bits and 2 channels give a block align of 4, so 11024 Hz gives 44096 bytes per
    // second.
    F.Format.nBlockAlign = static_cast<Word>(ABits / 8 * AChannels);
    F.Format.nAvgBytesPerSec = F.Format.nBlockAlign * ARate;
    F.Format.cbSize = 22;
    F.wValidBitsPerSample = ABits;
    F.dwChannelMask = AChannelMask;
    F.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return F;
}

// Mask 3 sets one speaker bit for each of the two channels.
TSNWaveFormatExtensible SNDefaultWaveFormat() { return SNPcmWaveFormat(2, 11024, 16, 3); }

namespace {
TSNWaveFormatExtensible FormatOrDefault(const TSNWaveFormatExtensible* AWaveFormat) {
    if (!AWaveFormat)
        return SNDefaultWaveFormat();
    TSNWaveFormatExtensible F;
    std::memcpy(&F, AWaveFormat, sizeof F);
    return F;
}
} // namespace

TPNStartWaveOperation::TPNStartWaveOperation(const TSNWaveFormatExtensible* AWaveFormat, Boolean APaused)
    : TPNStartWaveOperation(0.0, FormatOrDefault(AWaveFormat), APaused) {
    // The delegating constructor passes 0.0; the body then takes both rates from the format's
    // nSamplesPerSec.
    SampleRate = static_cast<Real>(WaveFormat.Format.nSamplesPerSec);
    Rate = static_cast<Single>(SampleRate);
}

IPtr<IPNNotifyOperation> TPNStartWaveOperation::CreateWave(Single ABufferRate, const WAVEFORMATEX* AWaveFormat,
                                                           Boolean APaused) {
    TSNWaveFormatExtensible F = SNDefaultWaveFormat();
    if (AWaveFormat) {
        // Only the 18-byte header is copied; the extensible fields are then set below. For
        // example, 6 channels give mask 0x3F.
        std::memcpy(&F.Format, AWaveFormat, sizeof(WAVEFORMATEX));
        F.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        F.Format.cbSize = 22;
        F.wValidBitsPerSample = F.Format.wBitsPerSample;
        // One bit per channel; 32 channels or more set every bit.
        F.dwChannelMask = F.Format.nChannels >= 32 ? 0xFFFFFFFFu : (1u << F.Format.nChannels) - 1u;
    }
    F.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    // The operation's rate is ABufferRate, not the format's sample rate.
    return NewOperation<TPNStartWaveOperation>(static_cast<Real>(ABufferRate), F, APaused);
}

// TSNPNAudioSourcePin

TSNPNAudioSourcePin::TSNPNAudioSourcePin(TComponent* AOwner, const IPtr<IPNLock>& AOwnerLock,
                                         const IPtr<IPNLock>& AInputOwnerLock, TDFOperationEvent AOperationEvent)
    : TDFPNSourcePin(AOwner, AOwnerLock, AInputOwnerLock, AOperationEvent) {
    // Without the audio stream type and its converters audio would reach
    // no byte, integer or real buffer pin.
    if (!StreamTypeRegistered(IPNSNAudioStream::IID))
        StartupMissing("an audio pin was created");
    AddAnsweredStream(IPNSNAudioStream::IID);
    AddType(IPNSNAudioStream::IID,
            MakeMethod<&TDFPNSourcePin::NotificationBuffer>(static_cast<TDFPNSourcePin*>(this)));
}

TSNPNAudioSourcePin::~TSNPNAudioSourcePin() {
    TPNCriticalSectionGuard G(FLPDataSection);
    FResumeOperation.Reset();
}

TPNNotifyResult TSNPNAudioSourcePin::Notify(const IPtr<IPNNotifyOperation>& Operation) {
    // The base Notify runs outside the lock; the lock guards only the record.
    TPNNotifyResult Result = TDFPNSourcePin::Notify(Operation);
    TPNCriticalSectionGuard G(FLPDataSection);
    if (OperationOf<TPNDFResumeOperation>(Operation))
        FResumeOperation = Operation;
    else if (OperationOf<TPNStopOperation>(Operation))
        FResumeOperation.Reset();
    return Result;
}

void TSNPNAudioSourcePin::AttachPinAfter(TPNBasicPin* ASinkPin, TPNBasicPin* NotifyAfterPin) {
    TDFPNSourcePin::AttachPinAfter(ASinkPin, NotifyAfterPin);
    IPtr<IPNNotifyOperation> Resume;
    {
        TPNCriticalSectionGuard G(FLPDataSection);
        Resume = FResumeOperation;
    }
    // SendTo runs after the guard is released, so the lock is never held while calling out.
    SendTo(ASinkPin, Resume);
}

// Converters

IPtr<IDFData> TPNAudioToIntFormatConverter::Convert(IDFData* ABuffer) {
    IPtr<ISNAudioBuffer> Audio = Supports<ISNAudioBuffer>(ABuffer);
    // Data that is not an audio buffer converts to null.
    if (!Audio)
        return nullptr;
    IPtr<IDFIntegerBuffer> Result;
    // Only channel 0 is converted; the other channels are dropped.
    Audio->GetChannelAsInteger(0, Result);
    return Result;
}

IPtr<IDFData> TPNAudioToRealFormatConverter::Convert(IDFData* ABuffer) {
    IPtr<ISNAudioBuffer> Audio = Supports<ISNAudioBuffer>(ABuffer);
    if (!Audio)
        return nullptr;
    IPtr<IDFRealBuffer> Result;
    Audio->GetChannelAsReal(0, Result);
    return Result;
}

IPtr<IDFData> TPNAudioToBinaryFormatConverter::Convert(IDFData* ABuffer) { return DFConvertToBinary(ABuffer); }

void SNStreamTypesInitialization() {
    RegisterStreamType(IPNSNAudioStream::IID, "SN Audio buffer", MakeColor(0x00FFFF), 2.0f);
    RegisterStreamTypeSendFunction(IPNSNAudioStream::IID, &DFStreamSubmit);
    struct TConverter {
        TGUID OutputID;
        const TClassInfo* Class;
    };
    const TConverter Converters[] = {
        {IPNDFIntegerStream::IID, &TPNAudioToIntFormatConverter::StaticClass()},
        {IPNDFRealStream::IID, &TPNAudioToRealFormatConverter::StaticClass()},
        {IPNDFBinaryStream::IID, &TPNAudioToBinaryFormatConverter::StaticClass()},
    };
    for (const TConverter& C : Converters) {
        // Each class is registered before it is used as the converter for its output stream.
        RegisterClass(*C.Class);
        RegisterTypeConverter(IPNSNAudioStream::IID, C.OutputID, C.Class);
    }
}
