#include "audio/SNAudioCompressor.h"

#include <cstring>

namespace {

// Whether a stream in the PCM format AInput already has the format of one of
// the candidate blocks (PCM, plain or extensible, of the same shape).
bool InCandidateFormat(const tWAVEFORMATEX& AInput, const std::vector<std::vector<Byte>>& ACandidates) {
    for (const std::vector<Byte>& Block : ACandidates) {
        if (Block.size() < sizeof(tWAVEFORMATEX))
            continue;
        tWAVEFORMATEX F;
        std::memcpy(&F, Block.data(), sizeof F);
        bool Pcm = F.wFormatTag == WAVE_FORMAT_PCM;
        if (F.wFormatTag == WAVE_FORMAT_EXTENSIBLE && Block.size() >= sizeof(tWAVEFORMATEXTENSIBLE)) {
            TGUID Sub;
            std::memcpy(&Sub, Block.data() + offsetof(tWAVEFORMATEXTENSIBLE, SubFormat), sizeof Sub);
            Pcm = Sub == KSDATAFORMAT_SUBTYPE_PCM;
        }
        if (Pcm && SameWaveFormat(&AInput, &F) && F.wBitsPerSample == AInput.wBitsPerSample)
            return true;
    }
    return false;
}

// "PCM 16 bit, 100 channels, 11025 Hz".
std::string DescribePcm(const tWAVEFORMATEX& AFormat) {
    return "PCM " + std::to_string(AFormat.wBitsPerSample) + " bit, " + std::to_string(AFormat.nChannels) +
           (AFormat.nChannels == 1 ? " channel, " : " channels, ") + std::to_string(AFormat.nSamplesPerSec) + " Hz";
}

} // namespace

TSNAudioCompressor::TSNAudioCompressor(TComponent* AOwner)
    : TSNBasicAudioCompressor(AOwner), FAudioCompressions(Create<TSNAudioCompressionItems>(this, FOutputLock)),
      FAcmCompressor(Create<TSNAcmCompressor>()), FOperationQueue(Create<TDFOperationList>()),
      FMainThreadNotify(Create<TDFMainThreadNotify>(MakeMethod<&TSNAudioCompressor::HandleQueuedOperations>(this))),
      FStopUpstreamNotify(Create<TDFMainThreadNotify>(MakeMethod<&TSNAudioCompressor::StopUpstream>(this))) {}

TSNAudioCompressor::~TSNAudioCompressor() {
    ::Free(FStopUpstreamNotify);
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

bool TSNAudioCompressor::Refused() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FRefused;
}

void TSNAudioCompressor::SetOnError(TDFErrorEvent AValue) {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FOnError = AValue;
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
    FRefused = false;
    FStarted = true;
    bool Announced = false;
    const tWAVEFORMATEX Pcm = PlainPcmOf(FFormat.Format);
    std::vector<std::vector<Byte>> Candidates;
    if (Enabled()) {
        Candidates = FAudioCompressions->Candidates();
        for (const std::vector<Byte>& Block : Candidates) {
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
    if (Announced)
        return;
    // Pass-through only for what needs no conversion: without candidates, or
    // in a candidate's format already.
    if (!Candidates.empty() && !InCandidateFormat(Pcm, Candidates)) {
        Refuse(Integer(platform::acm::AcmResult::NotPossible));
        return;
    }
    FOutputPin->Notify(AStartWave);
}

void TSNAudioCompressor::Refuse(Integer ACode) {
    FRefused = true;
    // Posted, so that it runs outside every lock: the source may be waiting
    // for its own clock thread, which may be waiting for this compressor.
    FStopUpstreamNotify->Notify(true);
    DFReportError(this, FOnError, "Can't open codec : " + DescribePcm(FFormat.Format) + " .", ACode);
}

void TSNAudioCompressor::StopUpstream(TObject*) {
    {
        IPtr<IPNLockSection> S = FLock->ReadLock();
        if (!FRefused)
            return; // stopped meanwhile
    }
    FInputPin->Notify(NewOperation<TPNStopOperation>());
}

TPNNotifyResult TSNAudioCompressor::ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    auto* Op = OperationOf<TPNSuppliedBufferOperation>(AOperation);
    if (!Op || !Op->Buffer)
        return {};
    CompressAndSend(IPtr<ISNAudioBuffer>(TSNAudioBuffer::CreateUniversal(Op->Buffer.Get())));
    return {};
}

void TSNAudioCompressor::SendEncoded(const Byte* AData, Cardinal ABytes) {
    IPtr<TDFBlockBuffer> Block = TDFBlockBuffer::CreateSize(ABytes);
    std::memcpy(Block->Write(), AData, ABytes);
    FOutputPin->SubmitBuffer(Block.Get());
}

void TSNAudioCompressor::CompressAndSend(const IPtr<ISNAudioBuffer>& ABuffer) {
    IPtr<IPNLockSection> S = FOutputLock->WriteLock();
    if (!FOutputPin->IsConnected() || FRefused)
        return;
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
    // would otherwise count nearly all its input as lag.
    const auto* Codec = reinterpret_cast<const tWAVEFORMATEX*>(FCompressionFormat.data());
    const std::uint64_t Released =
        FCompressionFormat.size() >= sizeof(tWAVEFORMATEX) && Codec->nAvgBytesPerSec > 0
            ? std::uint64_t(Used) * FFormat.Format.nAvgBytesPerSec / Codec->nAvgBytesPerSec
            : Lag;
    FBufferLag = Released >= Lag ? 0 : Cardinal(Lag - Released);
}

void TSNAudioCompressor::DrainAndClose() {
    // The end flag gives out everything the chain holds (a resampler's last
    // frames, a codec's partial block) and nothing more; pushing silence
    // through first would make the stream longer than its input.
    FBufferLag = 0;
    if (FAcmCompressor->Opened()) {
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
    FRefused = false;
}

void SNAudioCompressorInitialization() { RegisterClass(TSNAudioCompressor::StaticClass()); }
