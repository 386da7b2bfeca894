// Unit SNAudioCompressor: the audio compressor. Audio buffers arrive on the
// audio input pin; encoded bytes leave as block buffers on the binary output
// pin. At the start of a stream (a start-wave operation) the codec chain opens
// for the first candidate of Compressions that works and the compressed
// stream is announced with a TSNStartAudioCompressionOperation; disabled, or
// without a working candidate, the start-wave itself goes on and the audio
// passes uncompressed. At a stop the input the codec took without output is
// pushed out with silence, the codec is drained with the end flag, the chain
// closes and a new stop goes downstream.
//
// Until the stream's start has been handled, every input operation is
// queued and handled on the main thread (one delivery handles the whole
// queue); afterwards operations are handled on the thread that delivers
// them. Pump requests, clock, pause and resume operations are not passed on.
//
// A second start-wave while started: with the same input format only the
// buffer lag starts again from 0; with another one the chain is flushed,
// drained and closed, then opened again and announced again.
//
// Ownership: the compressor owns its candidates, chain, queue and notifier.
// Threads: input operations under the input lock; encoding and sending
// under the output lock; start and stop under both (input first).
#pragma once

#include "audio/SNAcmCompressor.h"
#include "audio/SNBasicCompressor.h"
#include "audio/SNCompression.h"
#include "streaming/DFFilterTypes.h"

class TSNAudioCompressor : public TSNBasicAudioCompressor {
    PN_CLASS(TSNAudioCompressor, TSNBasicAudioCompressor)
    explicit TSNAudioCompressor(TComponent* AOwner);
    ~TSNAudioCompressor() override;

    TSNAudioCompressionItems* Compressions() const { return FAudioCompressions; }
    void SetCompressions(TSNAudioCompressionItems* AValue) { FAudioCompressions->Assign(AValue); }
    // Input bytes the chain holds back: taken since the start and not yet
    // given out as output of the same duration.
    Cardinal BufferLag();
    bool ChainOpened();

    static void DeclareProperties(TPropertyDeclarer<TSNAudioCompressor>& P) {
        P.Property("Compressions", &TSNAudioCompressor::Compressions, &TSNAudioCompressor::SetCompressions);
    }

    TPNNotifyResult InputNotification(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                      const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) override;

protected:
    TPNNotifyResult ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation) override;
    void StopProcessing() override;

private:
    void HandleQueuedOperations(TObject* Sender);
    void HandleOperation(const IPtr<IPNNotifyOperation>& AOperation);
    void StartCompression(TPNStartWaveOperation* AOperation, const IPtr<IPNNotifyOperation>& AStartWave);
    // Encodes ABuffer (silence with AFlush) and sends the bytes; passes it
    // on unchanged while no chain is open.
    void CompressAndSend(const IPtr<ISNAudioBuffer>& ABuffer, bool AFlush);
    // The codec's held-back input out (silence for the lag, then the end
    // flag), then the chain closed.
    void DrainAndClose();
    void SendEncoded(const Byte* AData, Cardinal ABytes);

    TSNAudioCompressionItems* FAudioCompressions; // owned
    TSNAcmCompressor* FAcmCompressor;             // owned; guarded by the component lock
    Cardinal FCompressedAudioSamplesSec = 0;
    Cardinal FAudioSampleSize = 0;
    Cardinal FAudioSamplesSec = 0;
    TSNWaveFormatExtensible FFormat{};
    Cardinal FBufferLag = 0;
    bool FStarted = false;
    std::vector<Byte> FCompressionFormat;      // the chosen codec format block
    TDFOperationList* FOperationQueue;          // owned
    TDFMainThreadNotify* FMainThreadNotify;     // owned
};

// Registers the class for form loading (start-up).
void SNAudioCompressorInitialization();
