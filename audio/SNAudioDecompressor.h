// Unit SNAudioDecompressor: the audio decompressor. Encoded bytes arrive as
// block buffers on the binary input pin; PCM audio buffers in the published
// AudioFormat leave on the audio output pin. At each start (any
// start-sample-rate operation) a codec stream opens from the first candidate
// of Decompressions that converts to the PCM form of AudioFormat, and the PCM
// stream is announced with a start-wave operation; every block is decoded; at
// a stop the codec is drained with the end flag and the stream closes before
// the stop goes on.
//
// Without a working candidate (or disabled) the bytes pass through: audio
// buffers as they are, the byte view of an audio buffer (or a copy of its
// bytes) as that audio buffer, header and frames (AudioBufferOfBytes), other
// bytes as audio buffers of AudioFormat holding the whole frames they
// contain.
//
// Ownership: the decompressor owns its candidates, format and codec stream.
// Threads: input operations under the input lock; decoding and sending
// under the output lock; start and stop under both (input first).
#pragma once

#include <vector>

#include "audio/SNAudioFormat.h"
#include "audio/SNBasicDecompressor.h"
#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNCompression.h"
#include "platform/acm/AudioCompression.h"

class TSNAudioDecompressor : public TSNBasicAudioDecompressor {
    PN_CLASS(TSNAudioDecompressor, TSNBasicAudioDecompressor)
    explicit TSNAudioDecompressor(TComponent* AOwner);
    ~TSNAudioDecompressor() override;

    TSNAudioCompressionItems* Decompressions() const { return FAudioDecompressions; }
    void SetDecompressions(TSNAudioCompressionItems* AValue) { FAudioDecompressions->Assign(AValue); }
    TSNAudioFormat* AudioFormat() const { return FAudioFormat; }
    void SetAudioFormat(TSNAudioFormat* AValue) { FAudioFormat->Assign(AValue); }
    // Whether a codec stream is open.
    bool StreamOpened();

    static void DeclareProperties(TPropertyDeclarer<TSNAudioDecompressor>& P) {
        P.Property("Decompressions", &TSNAudioDecompressor::Decompressions, &TSNAudioDecompressor::SetDecompressions);
        P.Property("AudioFormat", &TSNAudioDecompressor::AudioFormat, &TSNAudioDecompressor::SetAudioFormat);
    }

    TPNNotifyResult InputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                      const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) override;

protected:
    TPNNotifyResult ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation) override;
    void StopProcessing() override;

private:
    void OpenDecompressor();
    void CloseStream();
    // Decodes AData (nothing with AFinal: the codec gives out what it holds).
    void Decode(const IPtr<IDFData>& AData, bool AFinal);
    void SendDecoded(const IPtr<ISNAudioBuffer>& ABuffer);
    // A buffer of AFrames frames in AudioFormat, filled from AData.
    IPtr<ISNAudioBuffer> MakeOutput(const Byte* AData, Cardinal AFrames);

    TSNAudioCompressionItems* FAudioDecompressions; // owned
    std::vector<Byte> FCompressionBuffer;           // the decoding destination; guarded by the output lock
    TSNAudioFormat* FAudioFormat;                   // owned
    platform::acm::HAcmStream FStream = nullptr;    // guarded by the component lock
    bool FFirstBuffer = true;
    Cardinal FLastBufferSize = 1024;
};

// Registers the class for form loading (start-up).
void SNAudioDecompressorInitialization();
