/*
 * Builds audio buffers whose pooled block starts with a wave-format header written here, and
 * provides sample access, resizing, channel extraction and recognition of audio in plain byte
 * buffers. Every sized factory goes through Make, which sizes the block as header plus frames and
 * writes the header. The constructor then checks the container, and UpdateDataPointer caches the
 * header fields that sample access, CheckChannel and Resize rely on. Those cached fields must be
 * refreshed after every container change.
 */
#include "audio/SNSimpleAudioBuffer.h"

#include <cstring>

#include "streaming/DFPrimitiveCall.h"

namespace {

// Container width: the requested bits rounded up to whole bytes.
Cardinal ContainerWidth(Integer ABits) { return ABits % 8 == 0 ? Cardinal(ABits) : Cardinal(ABits / 8 + 1) * 8; }

// For 44100 Hz, 20 bits and 2 channels: Width 24, nBlockAlign 6, nAvgBytesPerSec 264600,
// wBitsPerSample 24, wValidBitsPerSample 20; cbSize 22 plus the 18-byte base gives the 40-byte
// frame offset that GetDataOffset returns.
void WriteHeader(TSNWaveFormatExtensible* H, Cardinal ARate, Cardinal ABits, Cardinal AChannels, Cardinal AMask) {
    const Cardinal Width = ContainerWidth(Integer(ABits));
    H->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    H->Format.nChannels = Word(AChannels);
    H->Format.nSamplesPerSec = ARate;
    H->Format.nBlockAlign = Word(AChannels * (Width / 8));
    H->Format.nAvgBytesPerSec = ARate * H->Format.nBlockAlign;
    H->Format.wBitsPerSample = Word(Width);
    H->Format.cbSize = 22;
    H->wValidBitsPerSample = Word(ABits);
    H->dwChannelMask = AMask;
    H->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
}

Cardinal DefaultMask(Integer AChannels) { return (Cardinal(1) << (Cardinal(AChannels) % 32)) - 1; }

} // namespace

// The checks run before UpdateDataPointer reads the header, so a non-audio container, or a byte
// count past its allocation, raises EIntfCastError instead of being read.
TSNAudioBuffer::TSNAudioBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize) : TFRMediaBuffer(ADataContainer, ASize) {
    if (!AcceptsContainer(ADataContainer) || ASize > ADataContainer->GetAllocatedSize())
        throw EIntfCastError(SIntfCastError);
    UpdateDataPointer();
}

TSNAudioBuffer::TSNAudioBuffer(TDFGenericBuffer* Other) : TSNAudioBuffer(Other->DataContainer(), Other->CharSize()) {}

IPtr<TSNAudioBuffer> TSNAudioBuffer::Create() {
    auto* Container = CreatePooledContainer<TSNSmartAudioBuffer>(std::uint64_t(WaveHeaderSize), std::uint64_t(WaveHeaderSize));
    WriteHeader(reinterpret_cast<TSNWaveFormatExtensible*>(Container->RawData()), 11025, 8, 1, 1);
    return CreateRef<TSNAudioBuffer>(Container, WaveHeaderSize);
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::Make(Integer ARate, Integer ABitsPerSample, Integer AChannels, Integer ASize,
                                          Cardinal AMask) {
    if (ABitsPerSample < 0 || AChannels < 0 || ASize < 0)
        throw EOutOfMemory(SOutOfMemory);
    // 0xFFF8 is the largest multiple of 8 that fits a Word, so after rounding up to a container
    // width both the channel count and the width still fit WriteHeader's Word fields.
    if (AChannels > 0xFFFF || ABitsPerSample > 0xFFF8)
        RaiseRangeError(SChannelOutOfRange, Cardinal(AChannels));
    // For 100 frames of 2 channels at 16 bits the block is 40 + 100 × 2 × 2 = 440 bytes, and that
    // count becomes the buffer's FCharSize.
    const Cardinal Width = ContainerWidth(ABitsPerSample);
    const Cardinal Bytes =
        WaveHeaderSize + CheckedByteSize(std::uint64_t(ASize) * Cardinal(AChannels), Width / 8);
    auto* Container = CreatePooledContainer<TSNSmartAudioBuffer>(std::uint64_t(Bytes), std::uint64_t(Bytes));
    WriteHeader(reinterpret_cast<TSNWaveFormatExtensible*>(Container->RawData()), Cardinal(ARate),
                Cardinal(ABitsPerSample), Cardinal(AChannels), AMask);
    return CreateRef<TSNAudioBuffer>(Container, Bytes);
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateSize(Integer ARate, Integer ABitsPerSample, Integer AChannels,
                                                Integer ASize) {
    return Make(ARate, ABitsPerSample, AChannels, ASize, DefaultMask(AChannels));
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateSizeEx(Integer ARate, Integer ABitsPerSample, Integer AChannels,
                                                  Integer ASize, TSNSpeakers ASpeakerMask) {
    // Only set bits count: a mask of front left, front right, front center and subwoofer with 2
    // channels keeps bits 0 and 1, giving 3.
    Cardinal Mask = ASpeakerMask.Empty() ? DefaultMask(AChannels)
                                         : TrimSpeakerMask(ASpeakerMask.Bits(), Cardinal(std::max(AChannels, 0)));
    return Make(ARate, ABitsPerSample, AChannels, ASize, Mask);
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateData(const void* AData, Integer ARate, Integer ABitsPerSample,
                                                Integer AChannels, Integer ASize) {
    IPtr<TSNAudioBuffer> R = CreateSize(ARate, ABitsPerSample, AChannels, ASize);
    R->CopyFrames(AData);
    return R;
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateDataEx(const void* AData, Integer ARate, Integer ABitsPerSample,
                                                  Integer AChannels, Integer ASize, TSNSpeakers ASpeakerMask) {
    // Unlike CreateSizeEx, the mask is neither defaulted nor trimmed, so an empty set writes a
    // zero channel mask.
    IPtr<TSNAudioBuffer> R = Make(ARate, ABitsPerSample, AChannels, ASize, ASpeakerMask.Bits());
    R->CopyFrames(AData);
    return R;
}

void TSNAudioBuffer::CopyFrames(const void* AData) {
    // AData must hold at least GetByteSize bytes; a null AData or zero frames leaves the frame
    // bytes as allocated.
    if (AData && GetByteSize() > 0)
        CallPrimitive(Primitives.ippsCopy_8u, static_cast<const std::uint8_t*>(AData), Write(),
                      static_cast<std::int32_t>(GetByteSize()));
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateWaveFormat(const TSNWaveFormatExtensible* AWaveFormat, Integer ASize) {
    // Only the valid bit count is taken, so container width, block align and byte rate are
    // recomputed rather than copied, and the mask passes through CreateSizeEx's trimming.
    return CreateSizeEx(Integer(AWaveFormat->Format.nSamplesPerSec), AWaveFormat->wValidBitsPerSample,
                        AWaveFormat->Format.nChannels, ASize, TSNSpeakers::FromBits(AWaveFormat->dwChannelMask));
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateEx(TSNAudioBuffer* Other) {
    return CreateRef<TSNAudioBuffer>(static_cast<TDFGenericBuffer*>(Other));
}

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateCopy(ISNAudioBuffer* Other) { return CreateUniversal(Other); }

IPtr<TSNAudioBuffer> TSNAudioBuffer::CreateUniversal(IDFData* Other) {
    return CreateRef<TSNAudioBuffer>(InstanceOf(Other));
}

bool TSNAudioBuffer::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<ISNAudioBuffer>(this, IID, Obj) || TFRMediaBuffer::GetInterface(IID, Obj);
}

TDFBasicBuffer* TSNAudioBuffer::MakeCopy() { return ::Create<TSNAudioBuffer>(static_cast<TDFGenericBuffer*>(this)); }

void TSNAudioBuffer::UpdateDataPointer() {
    // The base update runs first; the header is then re-read from the block start, so every cached
    // field describes the current container.
    TFRMediaBuffer::UpdateDataPointer();
    std::uint8_t* Block = pDataContainer->GetRawData();
    FWaveFormat = reinterpret_cast<TSNWaveFormatExtensible*>(Block);
    FChannels = FWaveFormat->Format.nChannels;
    FSampleBitWidth = FWaveFormat->Format.wBitsPerSample;
    FDataStep = FWaveFormat->Format.nBlockAlign;
    FChannelMask = TSNSpeakers::FromBits(FWaveFormat->dwChannelMask);
    FBitsPerSample = FWaveFormat->wValidBitsPerSample;
    // The frames never start past the bytes this buffer covers.
    FDataOffset = std::min<Cardinal>(Cardinal(FWaveFormat->Format.cbSize) + 18, std::max(FCharSize, WaveHeaderSize));
    FDataPtr = Block + FDataOffset;
}

TDFSmartBuffer* TSNAudioBuffer::CreateDataContainer(Cardinal ASize) {
    return CreatePooledContainer<TSNSmartAudioBuffer>(std::uint64_t(ASize), std::uint64_t(ASize));
}

Cardinal TSNAudioBuffer::GetDataSize() {
    // Uses the offset computed from the header, not the cached FDataOffset, and gives 0 when the
    // buffer covers no more than the header.
    Cardinal Offset = GetDataOffset();
    return FCharSize > Offset ? FCharSize - Offset : 0;
}

void TSNAudioBuffer::GetWaveFormat(TSNWaveFormatExtensible& AWaveFormat) {
    std::memcpy(&AWaveFormat, FWaveFormat, sizeof AWaveFormat);
}

void TSNAudioBuffer::CheckChannel(Cardinal Channel) {
    // The second test checks against the header's block align: 16-bit stereo with nBlockAlign 4
    // accepts channel 1 (2 × 2 = 4), but a header claiming nBlockAlign 2 would reject it.
    if (Channel >= FChannels || std::uint64_t(Channel + 1) * BytesPerSample() > FDataStep)
        RaiseRangeError(SChannelOutOfRange, Channel);
}

Integer TSNAudioBuffer::GetSample(Cardinal Index, Cardinal Channel) {
    CheckChannel(Channel);
    if (Index >= GetSize())
        RaiseRangeError(SIndexOutOfRange, Index);
    // Frame 3, channel 1 of 16-bit stereo (step 4) lies 3 × 4 + 2 = 14 bytes past FDataPtr.
    const std::uint8_t* P = FDataPtr + std::size_t(Index) * FDataStep + std::size_t(Channel) * BytesPerSample();
    // Valid bits pick the branch first: up to 8 gives the raw unsigned byte, up to 16 a signed
    // 16-bit value; only then does the container width decide.
    if (FBitsPerSample <= 8)
        return P[0];
    if (FBitsPerSample <= 16)
        return LoadSample(P, 16);
    // A 24-bit container returns its three bytes zero-extended, 0..16777215, so bytes FF FF FF
    // read as 16777215, not −1.
    if (FSampleBitWidth == 24)
        return static_cast<Integer>(ReadSample24(P) & 0xFFFFFF);
    return LoadSample(P, FSampleBitWidth);
}

void TSNAudioBuffer::SetSample(Cardinal Index, Cardinal Channel, Integer Value) {
    MakeUnique(true);
    CheckChannel(Channel);
    if (Index >= GetSize())
        RaiseRangeError(SIndexOutOfRange, Index);
    std::uint8_t* P = FDataPtr + std::size_t(Index) * FDataStep + std::size_t(Channel) * BytesPerSample();
    if (FBitsPerSample <= 8)
        P[0] = std::uint8_t(Value);
    else if (FBitsPerSample <= 16)
        StoreSample(P, 16, Value);
    else if (FSampleBitWidth == 24) {
        // The low three bytes are stored as they are, matching GetSample's zero-extended read: −1
        // and 16777215 both store FF FF FF.
        P[0] = std::uint8_t(Value);
        P[1] = std::uint8_t(Value >> 8);
        P[2] = std::uint8_t(Value >> 16);
    } else
        StoreSample(P, FSampleBitWidth, Value);
}

void TSNAudioBuffer::Resize(Cardinal Size, bool PreserveData) {
    if (Size == 0)
        return;
    const Cardinal Bytes = WaveHeaderSize + CheckedByteSize(Size, FDataStep);
    // The block is kept when shrinking, or when this buffer alone owns it and it is already large
    // enough; then only FCharSize changes and the cached fields are refreshed.
    if (GetSize() >= Size || (pDataContainer->SingleOwner() && pDataContainer->GetAllocatedSize() >= Bytes)) {
        FCharSize = Bytes;
        UpdateDataPointer();
        return;
    }
    TSNWaveFormatExtensible Header;
    GetWaveFormat(Header);
    // Otherwise a fresh container gets the header first, so without PreserveData it still
    // describes the format while its frames are undefined.
    TDFSmartBuffer* New = CreateDataContainer(Bytes);
    std::memcpy(New->GetRawData(), &Header, sizeof Header);
    if (PreserveData) {
        New->CopyFrom(pDataContainer);
        // The header is written again after CopyFrom, so the new block starts with this buffer's
        // header whatever CopyFrom copied there.
        std::memcpy(New->GetRawData(), &Header, sizeof Header);
    }
    FCharSize = Bytes;
    ReplaceContainer(New);
}

namespace {
// Reads one channel's samples as signed values (8-bit around the zero level).
template <class T, class Buffer>
void ExtractChannel(TSNAudioBuffer* Self, TSNWaveFormatExtensible& H, Cardinal Channel, IPtr<Buffer>& Result) {
    const Cardinal Width = H.Format.wBitsPerSample;
    if (Width != 8 && Width != 16 && Width != 24 && Width != 32) {
        Result = nullptr;
        return;
    }
    const Cardinal Step = H.Format.nBlockAlign;
    const Cardinal Frames = Step == 0 ? 0 : Self->GetByteSize() / Step;
    IPtr<Buffer> R(Buffer::CreateSize(Frames));
    T* Dst = R->Write();
    const std::uint8_t* Src = Self->ByteRead() + std::size_t(Channel) * (Width / 8);
    for (Cardinal I = 0; I < Frames; ++I, Src += Step) {
        Integer S = LoadSample(Src, Width);
        // 8-bit samples are shifted by the zero level 127: 0 gives −127, 127 gives 0, 255 gives
        // 128; 24-bit samples arrive sign-extended.
        Dst[I] = static_cast<T>(Width == 8 ? S - 127 : S);
    }
    Result = R;
}
} // namespace

void TSNAudioBuffer::GetChannelAsInteger(Cardinal Channel, IPtr<IDFIntegerBuffer>& Result) {
    CheckChannel(Channel);
    IPtr<TDFIntegerBuffer> R;
    ExtractChannel<Integer>(this, *FWaveFormat, Channel, R);
    Result = R;
}

void TSNAudioBuffer::GetChannelAsReal(Cardinal Channel, IPtr<IDFRealBuffer>& Result) {
    CheckChannel(Channel);
    IPtr<TDFRealBuffer> R;
    ExtractChannel<double>(this, *FWaveFormat, Channel, R);
    Result = R;
}

bool SameWaveFormat(const tWAVEFORMATEX* A, const tWAVEFORMATEX* B) {
    // Bit widths, tag and mask are not compared: 8-bit four-channel and 16-bit stereo at one rate
    // both have align 4 and match.
    return A->nChannels == B->nChannels && A->nSamplesPerSec == B->nSamplesPerSec && A->nBlockAlign == B->nBlockAlign;
}

namespace {
// Whether the first 40 of ASize bytes at ABytes are a header as the audio
// buffer writes it, with whole frames after it.
bool IsAudioHeader(const std::uint8_t* ABytes, std::uint64_t ASize) {
    if (!ABytes || ASize < WaveHeaderSize)
        return false;
    TSNWaveFormatExtensible H;
    std::memcpy(&H, ABytes, sizeof H);
    const Cardinal Width = H.Format.wBitsPerSample;
    if (H.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || H.Format.cbSize != 22 ||
        !(H.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) || H.Format.nChannels == 0 || Width == 0 || Width % 8 != 0 ||
        H.wValidBitsPerSample == 0 || H.wValidBitsPerSample > Width)
        return false;
    // For 16-bit stereo Align is 4, so the byte rate must be 4 × the sample rate and the bytes
    // after the header a multiple of 4; 40 + 4N bytes hold N frames.
    const Cardinal Align = Cardinal(H.Format.nChannels) * (Width / 8);
    return H.Format.nBlockAlign == Align &&
           std::uint64_t(H.Format.nAvgBytesPerSec) == std::uint64_t(H.Format.nSamplesPerSec) * Align &&
           (ASize - WaveHeaderSize) % Align == 0;
}
} // namespace

IPtr<TSNAudioBuffer> AudioBufferOfBytes(IDFData* ABytes) {
    auto* Buffer = ABytes ? dynamic_cast<TDFGenericBuffer*>(ABytes->GetInstance()) : nullptr;
    if (!Buffer)
        return {};
    if (auto* Audio = dynamic_cast<TSNAudioBuffer*>(Buffer))
        return IPtr<TSNAudioBuffer>(Audio);
    const std::uint8_t* Bytes = Buffer->ByteRead();
    const Cardinal Size = Buffer->GetByteSize();
    if (!IsAudioHeader(Bytes, Size))
        return {};
    TDFSmartBuffer* Container = Buffer->DataContainer();
    // A view from the start of an audio block is the audio buffer itself.
    if (dynamic_cast<TSNSmartAudioBuffer*>(Container) && Bytes == Container->GetRawData() &&
        Size == Buffer->CharSize())
        return TSNAudioBuffer::CreateUniversal(ABytes);
    // Other bytes with a valid header go into a new block of exactly Size bytes, so the result
    // shares no storage with ABytes.
    auto* Copy = CreatePooledContainer<TSNSmartAudioBuffer>(std::uint64_t(Size), std::uint64_t(Size));
    std::memcpy(Copy->RawData(), Bytes, Size);
    return CreateRef<TSNAudioBuffer>(Copy, Size);
}
