#include "audio/SNAudioCompressor.h"

#include <cstring>

TSNAudioCompressor::TSNAudioCompressor(TComponent* AOwner)
    : TSNBasicAudioCompressor(AOwner), FAudioCompressions(Create<TSNAudioCompressionItems>(this, FOutputLock)),
      FAcmCompressor(Create<TSNAcmCompressor>()), FOperationQueue(Create<TDFOperationList>()),
      FMainThreadNotify(Create<TDFMainThreadNotify>(MakeMethod<&TSNAudioCompressor::HandleQueuedOperations>(this))) {}

TSNAudioCompressor::~TSNAudioCompressor() {
    ::Free(FMainThreadNotify);
    ::Free(FOperationQueue);
    ::Free(FAcmCompressor);
    ::Free(FAudioCompressions);
}

Cardinal TSNAudioCompressor::BufferLag() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FBufferLag;
}

bool TSNAudioCompressor::ChainOpened() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FAcmCompressor->Opened();
}

TPNNotifyResult TSNAudioCompressor::InputNotification(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                      TPNNotifyState) {
    IPtr<IPNLockSection> S = FInputLock->WriteLock();
    if (!S)
        return {};
    FOperationQueue->Push(Operation);
    if (FStarted)
        HandleQueuedOperations(this);
    else
        FMainThreadNotify->Notify(false);
    return {};
}

void TSNAudioCompressor::HandleQueuedOperations(TObject*) {
    IPtr<IPNLockSection> S = FInputLock->WriteLock();
    while (IPtr<IPNNotifyOperation> Operation = FOperationQueue->Pop())
        HandleOperation(Operation);
}

void TSNAudioCompressor::HandleOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    IPtr<IPNLockSection> S = FInputLock->WriteLock();
    if (auto* Start = OperationOf<TPNStartWaveOperation>(AOperation)) {
        StartCompression(Start, AOperation);
    } else if (OperationOf<TPNStopOperation>(AOperation)) {
        StopProcessing();
        if (!InState(TComponentStateFlag::csDestroying))
            FOutputPin->Stop();
    } else if (OperationOf<TPNSuppliedBufferOperation>(AOperation)) {
        SubmitOperation(AOperation, {});
    }
    // Anything else (pump requests, clock, pause, resume, plain starts) ends here.
}

void TSNAudioCompressor::StartCompression(TPNStartWaveOperation* AOperation,
                                          const IPtr<IPNNotifyOperation>& AStartWave) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    StartProcessing();
    const TSNWaveFormatExtensible& Input = AOperation->WaveFormat;
    if (FStarted) {
        if (std::memcmp(&Input, &FFormat, sizeof FFormat) == 0) {
            // The same stream goes on: the lag counts from this start. What
            // the codec holds still comes out with the end flag at the stop.
            FBufferLag = 0;
            return;
        }
        DrainAndClose(); // another input format: the chain is rebuilt for it
    }
    FFormat = Input;
    FAudioSampleSize = FFormat.Format.nBlockAlign;
    FAudioSamplesSec = FFormat.Format.nSamplesPerSec;
    FBufferLag = 0;
    bool Announced = false;
    if (Enabled()) {
        const tWAVEFORMATEX Pcm = PlainPcmOf(FFormat.Format);
        for (const std::vector<Byte>& Block : FAudioCompressions->Candidates()) {
            if (Block.size() < sizeof(tWAVEFORMATEX) ||
                !FAcmCompressor->OpenCompressor(&Pcm, reinterpret_cast<const tWAVEFORMATEX*>(Block.data())))
                continue;
            FCompressedAudioSamplesSec = reinterpret_cast<const tWAVEFORMATEX*>(Block.data())->nSamplesPerSec;
            FCompressionFormat = Block;
            FOutputPin->Notify(NewOperation<TSNStartAudioCompressionOperation>(
                Single(FCompressedAudioSamplesSec), &FFormat.Format, FCompressionFormat.data(),
                Integer(FCompressionFormat.size())));
            Announced = true;
            break;
        }
    }
    if (!Announced)
        FOutputPin->Notify(AStartWave);
    FStarted = true;
}

TPNNotifyResult TSNAudioCompressor::ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    auto* Op = OperationOf<TPNSuppliedBufferOperation>(AOperation);
    if (!Op || !Op->Buffer)
        return {};
    CompressAndSend(IPtr<ISNAudioBuffer>(TSNAudioBuffer::CreateUniversal(Op->Buffer.Get())), false);
    return {};
}

void TSNAudioCompressor::SendEncoded(const Byte* AData, Cardinal ABytes) {
    IPtr<TDFBlockBuffer> Block = TDFBlockBuffer::CreateSize(ABytes);
    std::memcpy(Block->Write(), AData, ABytes);
    FOutputPin->SubmitBuffer(Block.Get());
}

void TSNAudioCompressor::CompressAndSend(const IPtr<ISNAudioBuffer>& ABuffer, bool AFlush) {
    IPtr<IPNLockSection> S = FOutputLock->WriteLock();
    if (!FOutputPin->IsConnected())
        return;
    if (AFlush)
        ABuffer->Clear();
    if (!FAcmCompressor->Opened()) {
        FOutputPin->SubmitBuffer(ABuffer.Get());
        return;
    }
    const Byte* Out = nullptr;
    Cardinal Used = 0;
    FAcmCompressor->CompressBuffer(ABuffer, Out, Used);
    const std::uint64_t Lag = std::uint64_t(FBufferLag) + ABuffer->GetByteSize();
    if (Used == 0) {
        FBufferLag = Cardinal(Lag);
        return;
    }
    SendEncoded(Out, Used);
    // Output stands for input of the same duration: what the chain gives out
    // is no longer held back. A chain that releases in bursts (a resampler)
    // would otherwise count nearly all its input as lag and the stop would
    // append that much silence.
    const auto* Codec = reinterpret_cast<const tWAVEFORMATEX*>(FCompressionFormat.data());
    const std::uint64_t Released =
        FCompressionFormat.size() >= sizeof(tWAVEFORMATEX) && Codec->nAvgBytesPerSec > 0
            ? std::uint64_t(Used) * FFormat.Format.nAvgBytesPerSec / Codec->nAvgBytesPerSec
            : Lag;
    FBufferLag = Released >= Lag ? 0 : Cardinal(Lag - Released);
}

void TSNAudioCompressor::DrainAndClose() {
    if (FBufferLag > 0 && FAudioSampleSize > 0) {
        const TSNWaveFormatExtensible& F = FFormat;
        IPtr<ISNAudioBuffer> Silence(TSNAudioBuffer::CreateSizeEx(
            Integer(F.Format.nSamplesPerSec), Integer(F.wValidBitsPerSample), Integer(F.Format.nChannels),
            Integer(FBufferLag / FAudioSampleSize), TSNSpeakers::FromBits(F.dwChannelMask)));
        CompressAndSend(Silence, true);
    }
    FBufferLag = 0;
    if (FAcmCompressor->Opened()) {
        // What the codec still holds (a partial block) comes out with the end flag.
        IPtr<IPNLockSection> S = FOutputLock->WriteLock();
        const Byte* Out = nullptr;
        Cardinal Used = 0;
        FAcmCompressor->CompressBuffer(nullptr, 0, Out, Used, true);
        if (Used > 0 && FOutputPin->IsConnected())
            SendEncoded(Out, Used);
        FAcmCompressor->CloseCompressor();
    }
    FCompressionFormat.clear();
}

void TSNAudioCompressor::StopProcessing() {
    // The filter thread first, without the output lock its queued work needs.
    TSNBasicAudioCompressor::StopProcessing();
    IPtr<IPNLockSection> S = FLock->WriteLock();
    DrainAndClose();
    FStarted = false;
}

void SNAudioCompressorInitialization() { RegisterClass(TSNAudioCompressor::StaticClass()); }
