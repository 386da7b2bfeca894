/*
 * Turns encoded blocks from the input pin into audio buffers in AudioFormat's format. A start
 * opens the first candidate that converts to AudioFormat's plain PCM and announces the output
 * format downstream; supplied buffers reach Decode through ProcessOperation; a stop drains the
 * stream with the end flag, closes it and is passed on. With no stream open, Decode passes audio
 * through or cuts bytes into whole frames.
 */
#include "audio/SNAudioDecompressor.h"

#include <algorithm>
#include <cstring>

namespace acm = platform::acm;

TSNAudioDecompressor::TSNAudioDecompressor(TComponent* AOwner)
    : TSNBasicAudioDecompressor(AOwner), FAudioDecompressions(Create<TSNAudioCompressionItems>(this, FOutputLock)),
      FAudioFormat(Create<TSNAudioFormat>(this, FOutputLock)) {
    FAudioDecompressions->Add();
}

TSNAudioDecompressor::~TSNAudioDecompressor() {
    ::Free(FAudioDecompressions);
    ::Free(FAudioFormat);
}

bool TSNAudioDecompressor::StreamOpened() {
    IPtr<IPNLockSection> S = FLock->ReadLock();
    return FStream != nullptr;
}

TPNNotifyResult TSNAudioDecompressor::InputNotification(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                                        TPNNotifyState State) {
    IPtr<IPNLockSection> S = FInputLock->WriteLock();
    // Without the lock section the operation is dropped with an empty result.
    if (!S)
        return {};
    if (OperationOf<TPNStartSampleRateOperation>(Operation)) {
        OpenDecompressor();
        // A start-wave goes on unchanged; any other sample-rate start is replaced by a start-wave
        // for AudioFormat, so downstream always learns the decoded format.
        if (OperationOf<TPNStartWaveOperation>(Operation))
            FOutputPin->Notify(Operation);
        else
            FOutputPin->Notify(NewOperation<TPNStartWaveOperation>(FAudioFormat->GetWaveFormat(), false));
        return {};
    }
    if (OperationOf<TPNStopOperation>(Operation)) {
        // Draining first lets the last decoded frames reach the output before the stop does.
        StopProcessing();
        return ForwardOperation(Operation);
    }
    // Buffers take the filter path that ends in ProcessOperation.
    if (OperationOf<TPNSuppliedBufferOperation>(Operation))
        return SubmitOperation(Operation, State);
    return ForwardOperation(Operation);
}

void TSNAudioDecompressor::OpenDecompressor() {
    IPtr<IPNLockSection> S = FLock->WriteLock();
    StartProcessing();
    FOpened = true;
    FFirstBuffer = true;
    // A size guess for an end-of-stream drain that comes before any buffer has arrived.
    FLastBufferSize = 1024;
    CloseStream(); // a start without a stop: the old stream goes first
    // Disabled, or with no candidate that opens, FStream stays null and Decode passes data
    // through.
    if (!Enabled())
        return;
    const tWAVEFORMATEX Pcm = PlainPcmOf(FAudioFormat->GetWaveFormat()->Format);
    // Candidates are tried in order and the first that opens wins; blocks too short for a format
    // header are skipped.
    for (const std::vector<Byte>& Block : FAudioDecompressions->Candidates()) {
        if (Block.size() < sizeof(tWAVEFORMATEX))
            continue;
        acm::HAcmStream Stream = nullptr;
        if (acm::StreamOpen(&Stream, reinterpret_cast<const acm::WaveFormatEx*>(Block.data()), &Pcm,
                            acm::ACM_STREAMOPENF_NONREALTIME) == acm::AcmResult::Ok) {
            FStream = Stream;
            return;
        }
    }
}

void TSNAudioDecompressor::CloseStream() {
    if (FStream) {
        (void)acm::StreamClose(FStream);
        FStream = nullptr;
    }
}

TPNNotifyResult TSNAudioDecompressor::ProcessOperation(const IPtr<IPNNotifyOperation>& AOperation) {
    auto* Op = OperationOf<TPNSuppliedBufferOperation>(AOperation);
    if (Op && Op->Buffer)
        Decode(Op->Buffer, false);
    return {};
}

IPtr<ISNAudioBuffer> TSNAudioDecompressor::MakeOutput(const Byte* AData, Cardinal AFrames) {
    const TSNWaveFormatExtensible& F = *FAudioFormat->GetWaveFormat();
    IPtr<ISNAudioBuffer> Out(TSNAudioBuffer::CreateSizeEx(Integer(F.Format.nSamplesPerSec), Integer(F.wValidBitsPerSample),
                                                          Integer(F.Format.nChannels), Integer(AFrames),
                                                          TSNSpeakers::FromBits(F.dwChannelMask)));
    // Copies frames times block align bytes; e.g. 100 frames at block align 4 copy 400 bytes.
    if (AFrames > 0)
        std::memcpy(Out->Write(), AData, std::size_t(AFrames) * F.Format.nBlockAlign);
    return Out;
}

void TSNAudioDecompressor::Decode(const IPtr<IDFData>& AData, bool AFinal) {
    IPtr<IPNLockSection> S = FOutputLock->WriteLock();
    if (!FOutputPin->IsConnected())
        return;
    const Cardinal Align = FAudioFormat->GetWaveFormat()->Format.nBlockAlign;
    if (!FStream) {
        // Pass-through: audio stays audio, also as the byte view a binary
        // filter hands on (header first) or a copy of its bytes, so the
        // header never plays as sound; other bytes become whole frames of
        // AudioFormat.
        if (!AData)
            return;
        if (IPtr<TSNAudioBuffer> Audio = AudioBufferOfBytes(AData.Get())) {
            SendDecoded(IPtr<ISNAudioBuffer>(Audio));
            return;
        }
        IPtr<IDFBlockBuffer> Bytes = AsBlockBuffer(AData);
        // A zero block align gives no frames instead of a division by zero; e.g. 1030 bytes at
        // align 4 make 257 frames and the trailing 2 bytes are dropped.
        const Cardinal Frames = Align ? Bytes->GetByteSize() / Align : 0;
        if (Frames > 0)
            SendDecoded(MakeOutput(Bytes->Read(), Frames));
        return;
    }
    IPtr<IDFBlockBuffer> Bytes = AData ? AsBlockBuffer(AData) : IPtr<IDFBlockBuffer>();
    const Cardinal Size = Bytes ? Bytes->GetByteSize() : 0;
    // The final call brings no bytes, so the last real size is kept for sizing its destination.
    if (!AFinal)
        FLastBufferSize = Size;
    Cardinal Need = 0;
    // The larger of the two sizes the destination; e.g. a drain with Size 0 after a 2048-byte
    // buffer asks for room for 2048 source bytes, since the end flag may release what the codec
    // held.
    if (acm::StreamSize(FStream, std::max(FLastBufferSize, Size), &Need, acm::ACM_STREAMSIZEF_SOURCE) !=
        acm::AcmResult::Ok)
        return;
    // One extra byte keeps the buffer non-empty even when Need is 0.
    if (FCompressionBuffer.size() < Need + 1)
        FCompressionBuffer.resize(Need + 1);
    acm::StreamHeader Header;
    Header.StructSize = sizeof Header;
    Header.Source = Size ? Bytes->Read() : FCompressionBuffer.data(); // no source bytes at the end
    Header.SourceLength = Size;
    Header.Destination = FCompressionBuffer.data();
    Header.DestinationLength = Cardinal(FCompressionBuffer.size());
    if (acm::StreamPrepareHeader(FStream, &Header) != acm::AcmResult::Ok)
        return;
    Cardinal Flags = acm::ACM_STREAMCONVERTF_BLOCKALIGN;
    // START marks only the first block after an open.
    if (FFirstBuffer) {
        Flags |= acm::ACM_STREAMCONVERTF_START;
        FFirstBuffer = false;
    }
    if (AFinal)
        Flags |= acm::ACM_STREAMCONVERTF_END;
    const bool Ok = acm::StreamConvert(FStream, &Header, Flags) == acm::AcmResult::Ok;
    (void)acm::StreamUnprepareHeader(FStream, &Header);
    // Output goes out only when at least one whole frame came out; bytes of a partial frame are
    // not sent.
    if (Ok && Align && Header.DestinationLengthUsed >= Align)
        SendDecoded(MakeOutput(FCompressionBuffer.data(), Header.DestinationLengthUsed / Align));
}

void TSNAudioDecompressor::SendDecoded(const IPtr<ISNAudioBuffer>& ABuffer) {
    // Records that decoded output has been sent.
    FDataPumped = true;
    FOutputPin->SubmitBuffer(ABuffer.Get());
}

void TSNAudioDecompressor::StopProcessing() {
    // The filter thread first, without the output lock its queued work needs.
    TSNBasicAudioDecompressor::StopProcessing();
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FOpened = false;
    // Only an open stream is drained: Decode with no data and the end flag, then the close.
    if (FStream) {
        Decode({}, true);
        CloseStream();
    }
}

void SNAudioDecompressorInitialization() { RegisterClass(TSNAudioDecompressor::StaticClass()); }
