// An audio buffer that goes to bytes and back: the byte view of an audio
// buffer (header first, then the frames) turned back into the audio buffer
// whatever holds the bytes, and a chain of a binary filter that changes
// nothing and a decompressor without codecs between the player and the
// output, which must play exactly the input.
#include <cstring>

#include "ChainTestSupport.h"
#include "audio/SNAudioDecompressor.h"
#include "streaming/DFCommonFilter.h"

namespace {

using namespace chaintest;

// The buffer's bytes as a vector: GetByteSize bytes starting at ByteRead.
std::vector<Byte> BytesOf(IDFDataBuffer* ABuffer) {
    return std::vector<Byte>(ABuffer->ByteRead(), ABuffer->ByteRead() + ABuffer->GetByteSize());
}

// The raw bytes of the wave format the buffer reports, so two headers compare equal only when
// every byte matches.
std::vector<Byte> HeaderOf(ISNAudioBuffer* ABuffer) {
    TSNWaveFormatExtensible H;
    ABuffer->GetWaveFormat(H);
    const auto* P = reinterpret_cast<const Byte*>(&H);
    return std::vector<Byte>(P, P + sizeof H);
}

using BytesToAudio = AudioChain; // for the system's start-up

TEST_F(BytesToAudio, GivesBackTheAudioBufferOfAnyCopyOfItsByteView) {
    struct TFormat {
        const char* What;
        Integer Rate, Bits, Channels, Frames;
        Cardinal Mask; // given as it is (CreateDataEx)
    } Formats[] = {
        {"8-bit mono", 8000, 8, 1, 300, 4},        {"16-bit stereo", 11025, 16, 2, 1024, 3},
        {"24-bit 5.1", 48000, 24, 6, 77, 0x3F},     {"32-bit stereo", 96000, 32, 2, 5, 3},
        {"12 valid bits in 16", 22050, 12, 1, 9, 4}, {"no speaker mask", 44100, 16, 2, 10, 0},
        {"no frames", 11025, 16, 2, 0, 3},
    };
    for (const TFormat& F : Formats) {
        SCOPED_TRACE(F.What);
        // Bytes per sample round up, so 12 valid bits take 2 bytes. Zero frames give an empty
        // vector.
        std::vector<Byte> Frames(std::size_t(F.Frames) * F.Channels * ((F.Bits + 7) / 8));
        for (std::size_t I = 0; I < Frames.size(); ++I)
            Frames[I] = Byte(I * 37 + 11);
        IPtr<TSNAudioBuffer> Audio = TSNAudioBuffer::CreateDataEx(Frames.data(), F.Rate, F.Bits, F.Channels, F.Frames,
                                                                  TSNSpeakers::FromBits(F.Mask));
        IPtr<TDFBlockBuffer> View = TDFBlockBuffer::CreateUniversal(Audio.Get());
        const std::vector<Byte> ViewBytes = BytesOf(View.Get());
        // The view must be exactly 40 header bytes followed by the frames, unchanged.
        ASSERT_EQ(ViewBytes.size(), 40 + Frames.size()) << "the view is the header and the frames";
        // Copy holds the same bytes in a block of its own, with no link to Audio.
        IPtr<TDFBlockBuffer> Copy = TDFBlockBuffer::CreateData(ViewBytes.data(), Cardinal(ViewBytes.size()));

        EXPECT_EQ(AudioBufferOfBytes(Audio.Get()).Get(), Audio.Get()) << "an audio buffer is itself";
        for (TDFBlockBuffer* Bytes : {View.Get(), Copy.Get()}) {
            // The view and the copy must each give back an audio buffer with the same header
            // bytes, frame count and frame bytes as Audio.
            IPtr<TSNAudioBuffer> Back = AudioBufferOfBytes(Bytes);
            ASSERT_TRUE(Back);
            EXPECT_EQ(HeaderOf(Back.Get()), HeaderOf(Audio.Get()));
            EXPECT_EQ(Back->GetSize(), Cardinal(F.Frames));
            EXPECT_EQ(std::vector<Byte>(Back->Read(), Back->Read() + Back->GetByteSize()), Frames);
        }
        // The view shares the audio block; the copy's bytes are copied once.
        EXPECT_EQ(AudioBufferOfBytes(View.Get())->Read(), Audio->Read());
    }
}

TEST_F(BytesToAudio, RefusesBytesThatAreNotAnAudioBuffersView) {
    const std::vector<Byte> Frames(4096, 0x5A);
    IPtr<TSNAudioBuffer> Audio = TSNAudioBuffer::CreateData(Frames.data(), 11025, 16, 2, 1024);
    // View is the byte view of a valid 16-bit stereo buffer of 1024 frames. Each case breaks one
    // part of it, as its name says.
    const std::vector<Byte> View = BytesOf(TDFBlockBuffer::CreateUniversal(Audio.Get()).Get());
    struct TCase {
        const char* What;
        std::function<void(std::vector<Byte>&)> Change;
    } Cases[] = {
        {"plain bytes", [](std::vector<Byte>& B) { std::memset(B.data(), 0x33, 40); }},
        {"not extensible", [](std::vector<Byte>& B) { B[0] = 1, B[1] = 0; }},
        {"another sub-format", [](std::vector<Byte>& B) { B[24] ^= 1; }},
        {"a block align that does not fit", [](std::vector<Byte>& B) { B[12] = 3; }},
        {"a byte rate that does not fit", [](std::vector<Byte>& B) { B[8] ^= 1; }},
        {"part of a frame at the end", [](std::vector<Byte>& B) { B.pop_back(); }},
        {"shorter than the header", [](std::vector<Byte>& B) { B.resize(39); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Each case edits its own copy of View, so the changes never add up.
        std::vector<Byte> B = View;
        C.Change(B);
        EXPECT_FALSE(AudioBufferOfBytes(TDFBlockBuffer::CreateData(B.data(), Cardinal(B.size())).Get()));
    }
    // A null pointer also gives an empty result.
    EXPECT_FALSE(AudioBufferOfBytes(nullptr));
}

// A binary filter that changes nothing, in one of three ways.
enum class TBytesWay { Shares, CopiesIntoANewBlock, RewritesInPlace };

class TUnchangingFilter : public TDFCommonBinaryFilter {
    PN_CLASS(TUnchangingFilter, TDFCommonBinaryFilter)
    using TDFCommonBinaryFilter::TDFCommonBinaryFilter;
    // With Shares, ProcessBlockData leaves AOut as it came, so the same block passes on.
    TBytesWay Way = TBytesWay::Shares;

protected:
    void ProcessBlockData(const IPtr<IDFBlockBuffer>& AIn, IPtr<IDFBlockBuffer>& AOut, bool&) override {
        if (Way == TBytesWay::CopiesIntoANewBlock) {
            // A new block with AIn's bytes, so the decompressor gets bytes that are no longer tied
            // to the player's buffer.
            AOut = TDFBlockBuffer::CreateData(AIn->Read(), AIn->GetSize());
        } else if (Way == TBytesWay::RewritesInPlace) {
            // Modify is called for write access, and each byte is XORed with 0xFF twice. The
            // values stay the same while the block is still written through.
            std::uint8_t* B = AOut->Modify();
            for (Cardinal I = 0; I < AOut->GetSize(); ++I)
                B[I] = static_cast<std::uint8_t>(B[I] ^ 0xFF ^ 0xFF);
        }
    }
};

using AudioByteRoundTrip = AudioChain;

TEST_F(AudioByteRoundTrip, BinaryFilterAndDecompressorWithoutCodecsPlayTheInputExactly) {
    // Every input with every way must reach the WAV file frame for frame. Play(true) pumps the
    // player on this thread.
    for (const TInput& In : Inputs)
        for (TBytesWay Way : {TBytesWay::Shares, TBytesWay::CopiesIntoANewBlock, TBytesWay::RewritesInPlace}) {
            SCOPED_TRACE(testing::Message() << In.Rate << " Hz, " << In.Channels << " channels, way " << int(Way));
            const std::vector<std::int16_t> Samples = WriteInput(In);
            Build("filefast:");
            // Filter and decoder are owned by Owner, so Result frees them together with the player
            // and the output.
            auto* Filter = Create<TUnchangingFilter>(Owner);
            Filter->Way = Way;
            auto* Decoder = Create<TSNAudioDecompressor>(Owner); // its one item is empty: no codec opens
            Link(Player->GetOutputPin(), Filter->InputPin());
            Link(Filter->OutputPin(), Decoder->InputPin());
            Link(Decoder->OutputPin(), Out->InputPin());
            ASSERT_TRUE(Play(true));
            ExpectOutput(Samples, In);
        }
}

} // namespace
