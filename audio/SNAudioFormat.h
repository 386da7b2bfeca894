// Unit SNAudioFormat: a PCM audio format as published settings. Channels,
// Bits, SampleRate and ChannelMask are kept in a complete 40-byte extensible
// wave format whose derived fields (container bits, block align, bytes per
// second, tag, extra size, sub-format) are recomputed on every change, so the
// record can be handed to a codec or a start-wave operation at any time.
// TSNAudioFormat adds the frames per output block.
//
// Ownership: a settings object of its owner; shares the owner's lock.
// Threads: setters and getters from any thread (under the shared lock);
// GetWaveFormat hands out a pointer read while the owner keeps it unchanged.
#pragma once

#include "audio/PXDXTypes.h"
#include "audio/SNInternalStore.h"
#include "framework/CBComponent.h"

PN_ENUM_NAMES(TSNSpeaker, "spFrontLeft", "spFrontRight", "spFrontCenter", "spSubwoofer", "spBackLeft",
              "spBackRight", "spFrontLeftOfCenter", "spFrontRightOfCenter", "spBackCenter", "spSideLeft",
              "spSideRight", "spTopCenter", "spTopFrontLeft", "spTopFrontCenter", "spTopFrontRight",
              "spTopBackLeft", "spTopBackCenter", "spTopBackRight")

class TSNAudioFormatBasic : public TCBPersistentNotify {
    PN_CLASS(TSNAudioFormatBasic, TCBPersistentNotify)
    // Channels 2, Bits 16, SampleRate 11025, ChannelMask front left and right.
    TSNAudioFormatBasic(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock, TNotifyEvent AOnChange = {});

    // The record; the read lock is held only while the pointer is taken.
    TSNWaveFormatExtensible* GetWaveFormat();

    Cardinal Channels() const { return FLock->Getter(FChannels); }
    void SetChannels(Cardinal AValue); // clamped to 1..32
    Cardinal Bits() const { return FLock->Getter(FBits); }
    void SetBits(Cardinal AValue); // valid bits, clamped to 1..32
    Cardinal SampleRate() const { return FLock->Getter(FSampleRate); }
    void SetSampleRate(Cardinal AValue);
    // Not derived from Channels: the mask is whatever was written.
    TSNSpeakers ChannelMask() const { return TSNSpeakers::FromBits(FLock->Getter(FChannelMask)); }
    void SetChannelMask(TSNSpeakers AValue);

    static void DeclareProperties(TPropertyDeclarer<TSNAudioFormatBasic>& P) {
        P.Property("Channels", &TSNAudioFormatBasic::Channels, &TSNAudioFormatBasic::SetChannels).Default(2);
        P.Property("Bits", &TSNAudioFormatBasic::Bits, &TSNAudioFormatBasic::SetBits).Default(16);
        P.Property("SampleRate", &TSNAudioFormatBasic::SampleRate, &TSNAudioFormatBasic::SetSampleRate)
            .Default(11025);
        P.Property("ChannelMask", &TSNAudioFormatBasic::ChannelMask, &TSNAudioFormatBasic::SetChannelMask)
            .Default(3);
    }

protected:
    // Writes the four values into the record and derives the rest.
    void UpdateWaveFormat();

    TSNWaveFormatExtensible FWaveFormat{}; // guarded by FLock
    Cardinal FChannels = 0;                // guarded by FLock (the published values)
    Cardinal FBits = 0;
    Cardinal FSampleRate = 0;
    Cardinal FChannelMask = 0;
};

class TSNAudioFormat : public TSNAudioFormatBasic {
    PN_CLASS(TSNAudioFormat, TSNAudioFormatBasic)
    // As the base, and BufferSize 1024.
    TSNAudioFormat(TPersistent* AOwnerProperty, const IPtr<ICBLock>& ALock, TNotifyEvent AOnChange = {});

    Cardinal BufferSize() const { return FLock->Getter(FBufferSize); }
    void SetBufferSize(Cardinal AValue); // at least 1

    static void DeclareProperties(TPropertyDeclarer<TSNAudioFormat>& P) {
        P.Property("BufferSize", &TSNAudioFormat::BufferSize, &TSNAudioFormat::SetBufferSize).Default(1024);
    }

private:
    Cardinal FBufferSize = 0; // guarded by FLock: frames per output block
};
