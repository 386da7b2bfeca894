/*
 * Keeps a complete extensible PCM wave record in step with four published values. Each setter
 * stores its value under the shared lock, clamping channels and bits to 1..32. It passes
 * UpdateWaveFormat as the callback that rewrites the record's derived fields. The constructor
 * fills the tag, extra size and sub-format, then sets the defaults through those same setters.
 */
#include "audio/SNAudioFormat.h"

#include <algorithm>

TSNAudioFormatBasic::TSNAudioFormatBasic(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock,
                                         TNotifyEvent AOnChange)
    : TCBPersistentNotify(AOwnerProperty, ALock, AOnChange) {
    FWaveFormat.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    FWaveFormat.Format.cbSize = 22;
    FWaveFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    SetChannels(2);
    SetBits(16);
    SetSampleRate(11025);
    SetChannelMask({spFrontLeft, spFrontRight});
}

TSNWaveFormatExtensible* TSNAudioFormatBasic::GetWaveFormat() {
    auto Section = FLock->ReadLock();
    return &FWaveFormat;
}

void TSNAudioFormatBasic::SetChannels(Cardinal AValue) {
    FLock->SetterMinMax(FChannels, AValue, Cardinal(1), Cardinal(32),
                        MakeMethod<&TSNAudioFormatBasic::UpdateWaveFormat>(this));
}

void TSNAudioFormatBasic::SetBits(Cardinal AValue) {
    FLock->SetterMinMax(FBits, AValue, Cardinal(1), Cardinal(32),
                        MakeMethod<&TSNAudioFormatBasic::UpdateWaveFormat>(this));
}

void TSNAudioFormatBasic::SetSampleRate(Cardinal AValue) {
    FLock->Setter(FSampleRate, AValue, MakeMethod<&TSNAudioFormatBasic::UpdateWaveFormat>(this));
}

void TSNAudioFormatBasic::SetChannelMask(TSNSpeakers AValue) {
    FLock->Setter(FChannelMask, Cardinal(AValue.Bits()), MakeMethod<&TSNAudioFormatBasic::UpdateWaveFormat>(this));
}

void TSNAudioFormatBasic::UpdateWaveFormat() {
    tWAVEFORMATEX& F = FWaveFormat.Format;
    F.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    F.nChannels = static_cast<Word>(FChannels);
    F.nSamplesPerSec = FSampleRate;
    FWaveFormat.wValidBitsPerSample = static_cast<Word>(FBits);
    FWaveFormat.dwChannelMask = FChannelMask;
    // Container bits round the valid bits up to whole bytes. For example, Bits 12 gives (12+7)/8*8
    // = 16. With 2 channels that makes a block align of 2*2 = 4, and at 11025 Hz, 44100 bytes per
    // second.
    F.wBitsPerSample = static_cast<Word>((FBits + 7) / 8 * 8);
    F.nBlockAlign = static_cast<Word>(F.nChannels * (F.wBitsPerSample / 8));
    F.nAvgBytesPerSec = F.nBlockAlign * F.nSamplesPerSec;
    // 22 is the size of the extensible part that follows the plain wave header.
    F.cbSize = 22;
    FWaveFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

TSNAudioFormat::TSNAudioFormat(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock, TNotifyEvent AOnChange)
    : TSNAudioFormatBasic(AOwnerProperty, ALock, AOnChange) {
    SetBufferSize(1024);
}

// No update callback is passed, because the frames per block are not part of the wave record.
void TSNAudioFormat::SetBufferSize(Cardinal AValue) { FLock->SetterMin(FBufferSize, AValue, Cardinal(1)); }
