// A test rig around the codec filters: an audio source (Up) feeding a
// compressor, optionally a decompressor behind it (the encoded bytes also
// reach Tap), and a sink (Down) that records what comes out; or a binary
// source feeding a decompressor alone.
#pragma once

#include "CodecTestSupport.h"
#include "audio/SNAudioCompressor.h"
#include "audio/SNAudioDecompressor.h"
#include "tests/support/BufferPinSupport.h"

namespace codectest {

// Adds an item holding ABlock (empty: an empty item).
inline void AddItem(TSNAudioCompressionItems* AItems, const std::vector<Byte>& ABlock) {
    // The new item always stays in the list; an empty ABlock only leaves its format unset.
    TSNAudioCompressionItem* Item = AItems->Add();
    if (!ABlock.empty())
        Item->Format()->SetFormat(ABlock.data(), Integer(ABlock.size()));
}

// Builds an extensible PCM header. Each channel takes 2 bytes, so stereo at 44100 Hz gives a block
// align of 4 and 176400 bytes per second.
inline TSNWaveFormatExtensible Pcm16Wave(Word AChannels, Cardinal ARate) {
    TSNWaveFormatExtensible W{};
    W.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    W.Format.nChannels = AChannels;
    W.Format.nSamplesPerSec = ARate;
    W.Format.wBitsPerSample = 16;
    W.Format.nBlockAlign = Word(2 * AChannels);
    W.Format.nAvgBytesPerSec = ARate * W.Format.nBlockAlign;
    // 22 is the byte count of the extensible fields that follow the basic header.
    W.Format.cbSize = 22;
    W.wValidBitsPerSample = 16;
    // The speaker mask is front-centre (4) for mono and front-left plus front-right (3) for every
    // other channel count.
    W.dwChannelMask = AChannels == 1 ? 4u : 3u;
    W.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    return W;
}

// The frame count is the number of samples divided by the channel count, so a trailing partial
// frame is left out.
inline IPtr<IDFData> AudioOf(const std::vector<std::int16_t>& ASamples, Word AChannels, Cardinal ARate) {
    return IPtr<IDFData>(TSNAudioBuffer::CreateData(ASamples.data(), Integer(ARate), 16, Integer(AChannels),
                                                    Integer(ASamples.size() / AChannels)));
}

// The 16-bit samples of an audio buffer, or the bytes of any other buffer.
inline std::vector<std::int16_t> SamplesOf(const IPtr<IDFData>& ABuffer) {
    // The sample count is taken from the byte size, halved.
    IPtr<ISNAudioBuffer> A = Supports<ISNAudioBuffer>(ABuffer);
    return A ? ToSamples(A->Read(), A->GetByteSize()) : std::vector<std::int16_t>{};
}
// A buffer that does not support IDFBlockBuffer yields no bytes.
inline std::vector<Byte> BytesOf(const IPtr<IDFData>& ABuffer) {
    IPtr<IDFBlockBuffer> B = Supports<IDFBlockBuffer>(ABuffer);
    return B ? std::vector<Byte>(B->Read(), B->Read() + B->GetByteSize()) : std::vector<Byte>{};
}

class TCodecRig {
public:
    enum class TShape { Compressor, BackToBack, Decompressor };

    // Up, Down and Tap come from default member initialisers, which run before this body, so their
    // events already exist here. Every shape except Decompressor builds the compressor fed from
    // Up. Every shape except Compressor builds the decompressor draining into Down, fed either by
    // the compressor (with Tap also on the compressor's output) or by a binary source. The
    // Compressor shape drains the compressor into Down as binary. Connect results are not checked.
    explicit TCodecRig(TShape AShape) : Shape(AShape) {
        if (AShape != TShape::Decompressor) {
            Compressor = Create<TSNAudioCompressor>(nullptr);
            Compressor->SetName("Compressor1");
            AudioSource = Create<TSNPNAudioSourcePin>(Up, nullptr, nullptr, Up->Event());
            Compressor->InputPin()->Connect(AudioSource);
        }
        if (AShape != TShape::Compressor) {
            Decompressor = Create<TSNAudioDecompressor>(nullptr);
            Decompressor->SetName("Decompressor1");
            AudioSink = Create<TSNPNAudioSinkPin>(Down, nullptr, Down->Event());
            AudioSink->Connect(Decompressor->OutputPin());
            if (Compressor) {
                Decompressor->InputPin()->Connect(Compressor->OutputPin());
                TapSink = Create<TDFPNBinarySinkPin>(Tap, nullptr, Tap->Event());
                TapSink->Connect(Compressor->OutputPin());
            } else {
                BinarySource = Create<TDFPNBinarySourcePin>(Up, nullptr, nullptr, Up->Event());
                Decompressor->InputPin()->Connect(BinarySource);
            }
        } else {
            BinarySink = Create<TDFPNBinarySinkPin>(Down, nullptr, Down->Event());
            BinarySink->Connect(Compressor->OutputPin());
        }
    }
    ~TCodecRig() {
        ::Free(Compressor);
        ::Free(Decompressor);
        ::Free(AudioSource);
        ::Free(BinarySource);
        ::Free(AudioSink);
        ::Free(BinarySink);
        ::Free(TapSink);
        ::Free(Tap);
        ::Free(Up);
        ::Free(Down);
    }
    // Copying is deleted because the destructor frees the raw pointers, and a copy would free them
    // a second time.
    TCodecRig(const TCodecRig&) = delete;

    // In the Decompressor shape only the binary source exists, so it becomes the source.
    TDFPNSourcePin* Source() const {
        return AudioSource ? static_cast<TDFPNSourcePin*>(AudioSource) : BinarySource;
    }
    void StartWave(const TSNWaveFormatExtensible& AFormat) {
        Source()->Notify(NewOperation<TPNStartWaveOperation>(&AFormat, false));
    }
    void Send(const IPtr<IDFData>& ABuffer) { Source()->SubmitBuffer(ABuffer.Get()); }
    void Stop() { Source()->Stop(); }

    std::vector<std::string> DownKinds() { return Down->Kinds(); }
    // Deliveries that carry only an operation are skipped.
    std::vector<IPtr<IDFData>> DownBuffers() {
        std::vector<IPtr<IDFData>> R;
        for (const TBufferDelivery& D : Down->Deliveries())
            if (D.Buffer)
                R.push_back(D.Buffer);
        return R;
    }
    // All bytes (compressor shape) or samples (other shapes) that reached Down.
    std::vector<Byte> DownBytes() {
        // Each buffer is read through BytesOf, so a buffer without block access adds nothing.
        std::vector<Byte> R;
        for (const auto& B : DownBuffers()) {
            const auto P = BytesOf(B);
            R.insert(R.end(), P.begin(), P.end());
        }
        return R;
    }
    std::vector<std::int16_t> DownSamples() {
        // Each buffer is read through SamplesOf, so a non-audio buffer adds nothing.
        std::vector<std::int16_t> R;
        for (const auto& B : DownBuffers()) {
            const auto P = SamplesOf(B);
            R.insert(R.end(), P.begin(), P.end());
        }
        return R;
    }

    TShape Shape;
    TBufferRecorder* Up = Create<TBufferRecorder>(nullptr);
    TBufferRecorder* Down = Create<TBufferRecorder>(nullptr);
    TBufferRecorder* Tap = Create<TBufferRecorder>(nullptr); // the encoded bytes, back to back
    TSNAudioCompressor* Compressor = nullptr;
    TSNAudioDecompressor* Decompressor = nullptr;
    TSNPNAudioSourcePin* AudioSource = nullptr;
    TDFPNBinarySourcePin* BinarySource = nullptr;
    TSNPNAudioSinkPin* AudioSink = nullptr;
    TDFPNBinarySinkPin* BinarySink = nullptr;
    TDFPNBinarySinkPin* TapSink = nullptr;
};

} // namespace codectest
