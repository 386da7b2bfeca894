// The audio buffer: a media buffer whose shared block starts with the 40-byte
// wave-format header, followed by interleaved PCM frames (8-bit unsigned
// around the zero level 127, 16-bit signed, packed 24-bit signed, 32-bit
// signed; little-endian).
//
// The header lives in the shared block, so every buffer sharing the
// container shares the format, and a clone without data still copies the
// header. The buffer caches the header's fields and re-reads them whenever
// its container changes (UpdateDataPointer).
//
// Sizes: a buffer of N frames covers FCharSize = 40 + N x nBlockAlign bytes;
// GetByteSize is the frames' bytes, GetSize the frame count.
//
// Byte views: a typed view (TDFBlockBuffer::CreateUniversal and the like)
// of an audio buffer covers its whole FCharSize from the block start, header
// first; TSNAudioBuffer::CreateUniversal of that view gives the audio buffer
// back exactly. An audio buffer accepts only audio containers. The way back
// from bytes whatever holds them (the view itself, or a copy of its bytes in
// a block of their own) is AudioBufferOfBytes: same header, same frames.
//
// Ownership: as every buffer (reference-counted, one counted reference on
// its container). Threads: one buffer object per thread; share by copies.
#pragma once

#include "audio/PXDXTypes.h"
#include "audio/SNInternalStore.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "streaming/FRSimpleMediaBuffer.h"

struct ISNAudioBuffer : virtual IFRMediaBuffer {
    static constexpr TGUID IID = MakeGUID("{49372BB8-FFDD-437C-A9D3-BA5DFB8A3B97}");
    virtual Cardinal GetChannels() = 0;
    virtual Cardinal GetBitsPerSample() = 0;
    virtual Cardinal GetSampleRate() = 0;
    virtual Cardinal GetDataStep() = 0;
    virtual TSNSpeakers GetChannelMask() = 0;
    virtual Cardinal GetSampleBitWidth() = 0;
    virtual void GetWaveFormat(TSNWaveFormatExtensible& AWaveFormat) = 0;
    virtual Cardinal GetDataOffset() = 0;
    virtual std::uint8_t* Read() = 0;
    virtual std::uint8_t* Write() = 0;
    virtual std::uint8_t* Modify() = 0;
    virtual Integer GetSample(Cardinal Index, Cardinal Channel) = 0;
    virtual void SetSample(Cardinal Index, Cardinal Channel, Integer Value) = 0;
    virtual void Add(const IPtr<ISNAudioBuffer>& Other) = 0;
    virtual void Subtract(const IPtr<ISNAudioBuffer>& Other) = 0;
    virtual void Multiply(const IPtr<ISNAudioBuffer>& Other) = 0;
    virtual void Divide(const IPtr<ISNAudioBuffer>& Other) = 0;
    virtual void SetValue(Integer Value) = 0;
    virtual void AddValue(Integer Value) = 0;
    virtual void SubtractValue(Integer Value) = 0;
    virtual void MultiplyValue(Integer Value) = 0;
    virtual void DivideValue(Integer Value) = 0;
    virtual void SetChannelValue(Cardinal Channel, Integer Value) = 0;
    virtual void AddChannelValue(Cardinal Channel, Integer Value) = 0;
    virtual void SubtractChannelValue(Cardinal Channel, Integer Value) = 0;
    virtual void MultiplyChannelValue(Cardinal Channel, Integer Value) = 0;
    virtual void DivideChannelValue(Cardinal Channel, Integer Value) = 0;
    virtual void Clear() = 0;
    virtual void Scale(double Factor) = 0;
    virtual void Resize(Cardinal Size, bool PreserveData) = 0;
    virtual void GetChannelAsInteger(Cardinal Channel, IPtr<IDFIntegerBuffer>& Result) = 0;
    virtual void GetChannelAsReal(Cardinal Channel, IPtr<IDFRealBuffer>& Result) = 0;
};

// Element-wise operations of the sample kernels.
enum class TSNSampleOp { Set, Add, Subtract, Multiply, Divide };

class TSNAudioBuffer : public TFRMediaBuffer, public virtual ISNAudioBuffer {
    PN_CLASS(TSNAudioBuffer, TFRMediaBuffer)
public:
    TSNAudioBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize);
    explicit TSNAudioBuffer(TDFGenericBuffer* Other);

    // No frames, the default header (1 channel, 8 bits, 11025 Hz, mask 1).
    static IPtr<TSNAudioBuffer> Create();
    // ASize frames of AChannels samples of ABitsPerSample bits (rounded up to
    // a whole byte for the container); mask of the lowest AChannels speakers.
    // Negative arguments or sizes above the pool's largest block raise
    // "Out of memory". Frame contents are undefined.
    static IPtr<TSNAudioBuffer> CreateSize(Integer ARate, Integer ABitsPerSample, Integer AChannels, Integer ASize);
    // As CreateSize; an empty mask gives the default, a larger one keeps its
    // lowest AChannels speakers.
    static IPtr<TSNAudioBuffer> CreateSizeEx(Integer ARate, Integer ABitsPerSample, Integer AChannels,
                                             Integer ASize, TSNSpeakers ASpeakerMask);
    // As CreateSize, then the frames copied from AData.
    static IPtr<TSNAudioBuffer> CreateData(const void* AData, Integer ARate, Integer ABitsPerSample,
                                           Integer AChannels, Integer ASize);
    // As CreateData with the mask exactly as given.
    static IPtr<TSNAudioBuffer> CreateDataEx(const void* AData, Integer ARate, Integer ABitsPerSample,
                                             Integer AChannels, Integer ASize, TSNSpeakers ASpeakerMask);
    // Rate, valid bits, channels and mask from AWaveFormat; the rest recomputed.
    static IPtr<TSNAudioBuffer> CreateWaveFormat(const TSNWaveFormatExtensible* AWaveFormat, Integer ASize);
    // Share the container and byte count of another audio buffer (or of a
    // view over an audio block); EIntfCastError for anything else.
    static IPtr<TSNAudioBuffer> CreateEx(TSNAudioBuffer* Other);
    static IPtr<TSNAudioBuffer> CreateCopy(ISNAudioBuffer* Other);
    static IPtr<TSNAudioBuffer> CreateUniversal(IDFData* Other);

    bool GetInterface(const TGUID& IID, void** Obj) override;
    TDFBasicBuffer* MakeCopy() override;
    Cardinal GetByteSize() override { return FCharSize > FDataOffset ? FCharSize - FDataOffset : 0; }
    Cardinal GetSize() override { return FDataStep == 0 ? 0 : GetByteSize() / FDataStep; }
    void UpdateDataPointer() override;
    virtual TDFSmartBuffer* CreateDataContainer(Cardinal ASize);
    virtual Cardinal GetDataSize();
    void CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                     Integer Count) override;
    TSNSmartAudioBuffer* pBuffer() const { return static_cast<TSNSmartAudioBuffer*>(pDataContainer); }

    Cardinal GetChannels() override { return FChannels; }
    Cardinal GetBitsPerSample() override { return FBitsPerSample; }
    Cardinal GetSampleRate() override { return FWaveFormat->Format.nSamplesPerSec; }
    Cardinal GetDataStep() override { return FDataStep; }
    TSNSpeakers GetChannelMask() override { return FChannelMask; }
    Cardinal GetSampleBitWidth() override { return FSampleBitWidth; }
    void GetWaveFormat(TSNWaveFormatExtensible& AWaveFormat) override;
    Cardinal GetDataOffset() override { return Cardinal(FWaveFormat->Format.cbSize) + 18; }
    std::uint8_t* Read() override { return FDataPtr; }
    std::uint8_t* Write() override { return ByteWrite(); }
    std::uint8_t* Modify() override { return ByteModify(); }
    Integer GetSample(Cardinal Index, Cardinal Channel) override;
    void SetSample(Cardinal Index, Cardinal Channel, Integer Value) override;
    void Add(const IPtr<ISNAudioBuffer>& Other) override { BufferOp(TSNSampleOp::Add, Other); }
    void Subtract(const IPtr<ISNAudioBuffer>& Other) override { BufferOp(TSNSampleOp::Subtract, Other); }
    void Multiply(const IPtr<ISNAudioBuffer>& Other) override { BufferOp(TSNSampleOp::Multiply, Other); }
    void Divide(const IPtr<ISNAudioBuffer>& Other) override { BufferOp(TSNSampleOp::Divide, Other); }
    void SetValue(Integer Value) override;
    void AddValue(Integer Value) override { ValueOp(TSNSampleOp::Add, Value); }
    void SubtractValue(Integer Value) override { ValueOp(TSNSampleOp::Subtract, Value); }
    void MultiplyValue(Integer Value) override { ValueOp(TSNSampleOp::Multiply, Value); }
    void DivideValue(Integer Value) override { ValueOp(TSNSampleOp::Divide, Value); }
    void SetChannelValue(Cardinal Channel, Integer Value) override { ChannelOp(TSNSampleOp::Set, Channel, Value); }
    void AddChannelValue(Cardinal Channel, Integer Value) override { ChannelOp(TSNSampleOp::Add, Channel, Value); }
    void SubtractChannelValue(Cardinal Channel, Integer Value) override {
        ChannelOp(TSNSampleOp::Subtract, Channel, Value);
    }
    void MultiplyChannelValue(Cardinal Channel, Integer Value) override {
        ChannelOp(TSNSampleOp::Multiply, Channel, Value);
    }
    void DivideChannelValue(Cardinal Channel, Integer Value) override {
        ChannelOp(TSNSampleOp::Divide, Channel, Value);
    }
    void Clear() override;
    void Scale(double Factor) override;
    void Resize(Cardinal Size, bool PreserveData) override;
    void GetChannelAsInteger(Cardinal Channel, IPtr<IDFIntegerBuffer>& Result) override;
    void GetChannelAsReal(Cardinal Channel, IPtr<IDFRealBuffer>& Result) override;

    // Copies Count frames from frame SourceIndex to Dest's frame DestIndex,
    // channel by speaker, converting the width; Dest's speakers missing here
    // get raw 0. Ranges are checked ("Index out of range = %u").
    void CopyChannelsTo(Integer SourceIndex, TSNAudioBuffer* Dest, Integer DestIndex, Integer Count);

protected:
    bool AcceptsContainer(TDFSmartBuffer* AContainer) override {
        return dynamic_cast<TSNSmartAudioBuffer*>(AContainer) != nullptr;
    }

private:
    static IPtr<TSNAudioBuffer> Make(Integer ARate, Integer ABitsPerSample, Integer AChannels, Integer ASize,
                                     Cardinal AMask);
    Cardinal BytesPerSample() const { return FSampleBitWidth / 8; }
    // Copies GetByteSize bytes from AData (when not null) into the frames.
    void CopyFrames(const void* AData);
    // Raises "Channel out of range = %u" unless the channel lies in every frame.
    void CheckChannel(Cardinal Channel);
    void BufferOp(TSNSampleOp AOp, const IPtr<ISNAudioBuffer>& Other);
    void ValueOp(TSNSampleOp AOp, Integer Value);
    void ChannelOp(TSNSampleOp AOp, Cardinal Channel, Integer Value);
    // Runs AKernel(source, dest) over the frames: in place on a private block,
    // from the shared frames into a fresh private block otherwise.
    template <class Kernel> void SharedOrInPlace(Kernel AKernel);

    Cardinal FChannels = 0;
    Cardinal FBitsPerSample = 0;
    TSNSpeakers FChannelMask;
    Cardinal FSampleBitWidth = 0;
    Cardinal FDataStep = 0;
    Cardinal FDataOffset = 0;
    TSNWaveFormatExtensible* FWaveFormat = nullptr; // the block start
};

// True when nChannels, nSamplesPerSec and nBlockAlign agree.
bool SameWaveFormat(const tWAVEFORMATEX* A, const tWAVEFORMATEX* B);

// The audio buffer whose byte view ABytes is: an audio buffer as it is, a
// view over an audio block shared, and other bytes that start with the
// header an audio buffer writes (extensible PCM, cbSize 22, the PCM
// sub-format, a block align of whole samples per channel, the byte rate
// that goes with it) followed by whole frames copied into a new audio
// buffer. Null for anything else (no buffer, too short, no such header,
// part of a frame at the end): those bytes are not audio of this system.
IPtr<TSNAudioBuffer> AudioBufferOfBytes(IDFData* ABytes);
