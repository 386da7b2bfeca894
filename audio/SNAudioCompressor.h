// Unit SNAudioCompressor: the audio compressor. Audio buffers arrive on the
// audio input pin; encoded bytes leave as block buffers on the binary output
// pin. At the start of a stream (a start-wave operation) the codec chain opens
// for the first candidate of Compressions that works and the compressed
// stream is announced with a TSNStartAudioCompressionOperation; disabled, or
// without candidates, the start-wave itself goes on and the audio passes
// uncompressed. At a stop the codec is drained with the end flag (what it
// took without output comes out; nothing is added after the end), the chain
// closes and a new stop goes downstream.
//
// Until the stream's start has been handled, every input operation is
// queued and handled on the main thread (one delivery handles the whole
// queue); afterwards operations are handled on the thread that delivers
// them. Pump requests, clock, pause and resume operations are not passed on.
//
// A second start-wave while started: with the same input format only the
// buffer lag starts again from 0; with another one the chain is drained and
// closed, then opened again and announced again.
//
// A stream that no candidate converts and that is not already in a
// candidate's format is refused: OnError (else EDFException) with "Can't open
// codec : <input format> .", nothing is announced or sent downstream, and a
// stop goes upstream from the main thread so that the source ends the
// stream. Its bytes are never passed on as if they were in a codec's format.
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

    // Whether the running stream was refused (no candidate converts it).
    bool Refused();
    TDFErrorEvent GetOnError() const { return FOnError; }
    void SetOnError(TDFErrorEvent AValue);

    static void DeclareProperties(TPropertyDeclarer<TSNAudioCompressor>& P) {
        P.Property("Compressions", &TSNAudioCompressor::Compressions, &TSNAudioCompressor::SetCompressions);
        P.Property("OnError", &TSNAudioCompressor::GetOnError, &TSNAudioCompressor::SetOnError);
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
    // Encodes ABuffer and sends the bytes; passes it on unchanged while no
    // chain is open; drops it while the stream is refused.
    void CompressAndSend(const IPtr<ISNAudioBuffer>& ABuffer);
    // The codec's held-back input out (the end flag), then the chain closed.
    void DrainAndClose();
    void SendEncoded(const Byte* AData, Cardinal ABytes);
    // Ends a stream no candidate converts (see the unit's comment).
    void Refuse(Integer ACode);
    // Main thread, outside every lock: the stop of a refused stream upstream.
    void StopUpstream(TObject* Sender);

    TSNAudioCompressionItems* FAudioCompressions; // owned
    TSNAcmCompressor* FAcmCompressor;             // owned; guarded by the component lock
    Cardinal FCompressedAudioSamplesSec = 0;
    Cardinal FAudioSampleSize = 0;
    Cardinal FAudioSamplesSec = 0;
    TSNWaveFormatExtensible FFormat{};
    Cardinal FBufferLag = 0;
    bool FStarted = false;
    bool FRefused = false; // the stream is refused: its buffers are dropped until the stop
    std::vector<Byte> FCompressionFormat;      // the chosen codec format block
    TDFOperationList* FOperationQueue;          // owned
    TDFMainThreadNotify* FMainThreadNotify;     // owned
    TDFMainThreadNotify* FStopUpstreamNotify;   // owned
    TDFErrorEvent FOnError;                     // written under the write lock
};

// Registers the class for form loading (start-up).
void SNAudioCompressorInitialization();
