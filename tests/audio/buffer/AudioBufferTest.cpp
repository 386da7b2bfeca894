// The wave-format record, the audio container and the audio buffer's
// constructors, header caches, resize, samples and channel extraction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "audio/SNSimpleAudioBuffer.h"

#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

TEST(WaveFormatRecord, LayoutAndPcmSubFormatBytes) {
    // 40 bytes is the 18-byte base record, the 2-byte valid-bits word, the 4-byte channel mask and
    // the 16-byte subformat GUID, with no padding between them.
    EXPECT_EQ(sizeof(TSNWaveFormatExtensible), 40u);
    // The GUID starts at 18 + 2 + 4 = 24.
    EXPECT_EQ(offsetof(TSNWaveFormatExtensible, SubFormat), 24u);
    // cbSize follows tag, channels, rate, average rate, block align and bits, so it starts 2 + 2 +
    // 4 + 4 + 2 + 2 = 16 bytes in.
    EXPECT_EQ(offsetof(TSNWaveFormatExtensible, Format) + offsetof(tWAVEFORMATEX, cbSize), 16u);
    const std::uint8_t Expected[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // The comparison is on the GUID's bytes in memory, so the byte order of its fields matters as
    // well as their values.
    EXPECT_EQ(std::memcmp(&KSDATAFORMAT_SUBTYPE_PCM, Expected, 16), 0);
}

TEST(SpeakerSet, ChannelsAreTheSetBitsInOrder) {
    // The expected channel of a speaker is the count of set mask bits below its own bit: in mask
    // 3, front left is channel 0 and front right is channel 1.
    EXPECT_EQ(SpeakerChannel(3, spFrontLeft), 0u);
    EXPECT_EQ(SpeakerChannel(3, spFrontRight), 1u);
    Cardinal Mask = TSNSpeakers{spFrontLeft, spFrontCenter}.Bits();
    // Front right is absent from this mask, so front center is the second set bit and therefore
    // channel 1.
    EXPECT_EQ(SpeakerChannel(Mask, spFrontCenter), 1u);
    // Trimming to two channels keeps the two lowest set bits of the four-speaker mask, which gives
    // 3.
    EXPECT_EQ(TrimSpeakerMask(TSNSpeakers{spFrontLeft, spFrontRight, spFrontCenter, spSubwoofer}.Bits(), 2), 3u);
    // Mask 5 has only two bits for six channels, and it comes back unchanged.
    EXPECT_EQ(TrimSpeakerMask(5, 6), 5u);
}

// The header fields every constructor writes.
struct THeader {
    Word Channels, BlockAlign, Bits, ValidBits;
    Cardinal Rate, AvgBytes, Mask;
};

// Checks both the header read back through GetWaveFormat and the cached getters, so a constructor
// that updates one but not the other fails here.
void ExpectHeader(TSNAudioBuffer* B, THeader H, const char* ACase) {
    TSNWaveFormatExtensible F;
    B->GetWaveFormat(F);
    // 0xFFFE is the WAVE_FORMAT_EXTENSIBLE tag, and 22 is the number of bytes after the 18-byte
    // base record (40 - 18).
    EXPECT_EQ(F.Format.wFormatTag, 0xFFFE) << ACase;
    EXPECT_EQ(F.Format.cbSize, 22) << ACase;
    EXPECT_TRUE(F.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) << ACase;
    EXPECT_EQ(F.Format.nChannels, H.Channels) << ACase;
    EXPECT_EQ(F.Format.nSamplesPerSec, H.Rate) << ACase;
    EXPECT_EQ(F.Format.nAvgBytesPerSec, H.AvgBytes) << ACase;
    EXPECT_EQ(F.Format.nBlockAlign, H.BlockAlign) << ACase;
    EXPECT_EQ(F.Format.wBitsPerSample, H.Bits) << ACase;
    EXPECT_EQ(F.wValidBitsPerSample, H.ValidBits) << ACase;
    EXPECT_EQ(F.dwChannelMask, H.Mask) << ACase;
    // The caches follow the header.
    EXPECT_EQ(B->GetChannels(), H.Channels) << ACase;
    EXPECT_EQ(B->GetDataStep(), H.BlockAlign) << ACase;
    EXPECT_EQ(B->GetSampleBitWidth(), H.Bits) << ACase;
    EXPECT_EQ(B->GetBitsPerSample(), H.ValidBits) << ACase;
    EXPECT_EQ(B->GetChannelMask().Bits(), H.Mask) << ACase;
    EXPECT_EQ(B->GetSampleRate(), H.Rate) << ACase;
    // The frames start straight after the 40-byte header.
    EXPECT_EQ(B->GetDataOffset(), 40u) << ACase;
}

// In each case the average byte rate is the sample rate times the block align. For 16-bit stereo
// at 44100 Hz the block align is 2 × 2 = 4, giving 176400 bytes per second. 20 valid bits sit in a
// 24-bit container, so the block align is 3 and the rate is 48000 × 3 = 144000. Given an empty
// mask, CreateSizeEx fills in the low six bits (63) for six channels, while CreateDataEx leaves
// the mask at 0.
TEST(AudioBuffer, ConstructorHeaders) {
    TSNWaveFormatExtensible Twelve{};
    Twelve.Format.nSamplesPerSec = 22050;
    Twelve.Format.nChannels = 1;
    Twelve.Format.wBitsPerSample = 16;
    Twelve.wValidBitsPerSample = 12;
    Twelve.dwChannelMask = 4;
    std::uint8_t Data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct {
        const char* Name;
        std::function<IPtr<TSNAudioBuffer>()> Make;
        THeader Header;
        Cardinal Frames;
    } Cases[] = {
        {"Create", [] { return TSNAudioBuffer::Create(); }, {1, 1, 8, 8, 11025, 11025, 1}, 0},
        {"CreateSize 16-bit stereo", [] { return TSNAudioBuffer::CreateSize(44100, 16, 2, 1024); },
         {2, 4, 16, 16, 44100, 176400, 3}, 1024},
        {"CreateSize 20 bits", [] { return TSNAudioBuffer::CreateSize(48000, 20, 1, 10); },
         {1, 3, 24, 20, 48000, 144000, 1}, 10},
        {"CreateSizeEx trims the mask",
         [] {
             // There are four speakers for two channels, so the mask is trimmed to its lowest two
             // set bits, 3.
             return TSNAudioBuffer::CreateSizeEx(8000, 8, 2, 4,
                                                 {spFrontLeft, spFrontRight, spFrontCenter, spSubwoofer});
         },
         {2, 2, 8, 8, 8000, 16000, 3}, 4},
        {"CreateSizeEx empty mask, 6 channels", [] { return TSNAudioBuffer::CreateSizeEx(8000, 32, 6, 2, {}); },
         {6, 24, 32, 32, 8000, 192000, 63}, 2},
        {"CreateDataEx keeps an empty mask",
         [&] { return TSNAudioBuffer::CreateDataEx(Data, 8000, 16, 2, 2, {}); }, {2, 4, 16, 16, 8000, 32000, 0}, 2},
        {"CreateWaveFormat takes the valid bits", [&] { return TSNAudioBuffer::CreateWaveFormat(&Twelve, 3); },
         {1, 2, 16, 12, 22050, 44100, 4}, 3},
    };
    for (auto& C : Cases) {
        IPtr<TSNAudioBuffer> B = C.Make();
        ExpectHeader(B.Get(), C.Header, C.Name);
        // CharSize counts the header and the frames: 1024 stereo 16-bit frames take 40 + 4096
        // bytes.
        EXPECT_EQ(B->GetSize(), C.Frames) << C.Name;
        EXPECT_EQ(B->GetByteSize(), C.Frames * C.Header.BlockAlign) << C.Name;
        EXPECT_EQ(B->CharSize(), 40 + C.Frames * C.Header.BlockAlign) << C.Name;
    }
    IPtr<TSNAudioBuffer> D = TSNAudioBuffer::CreateData(Data, 8000, 16, 2, 2);
    // The frames read back equal the caller's eight bytes, which make two frames of two 16-bit
    // channels.
    EXPECT_EQ(std::memcmp(D->Read(), Data, 8), 0);
}

TEST(AudioBuffer, BadSizesRaiseOutOfMemory) {
    // A negative frame count, a negative channel count and a byte size too large to allocate all
    // raise EOutOfMemory.
    EXPECT_THROW(TSNAudioBuffer::CreateSize(8000, 16, 2, -1), EOutOfMemory);
    EXPECT_THROW(TSNAudioBuffer::CreateSize(8000, 16, -2, 10), EOutOfMemory);
    // 2^26 frames × 8 channels × 4 bytes comes to 2^31 bytes, and this size is refused as well.
    EXPECT_THROW(TSNAudioBuffer::CreateSize(8000, 32, 8, 1 << 26), EOutOfMemory);
}

TEST(AudioBuffer, AZeroBlockAlignmentNeverDivides) {
    // Zero channels or zero bits give a block align of 0. The frame count must then be 0, and the
    // value, scale and resize operations must run without dividing by that block align.
    IPtr<TSNAudioBuffer> NoChannels = TSNAudioBuffer::CreateSize(8000, 16, 0, 10);
    IPtr<TSNAudioBuffer> NoBits = TSNAudioBuffer::CreateSize(8000, 0, 2, 10);
    for (TSNAudioBuffer* B : {NoChannels.Get(), NoBits.Get()}) {
        EXPECT_EQ(B->GetSize(), 0u);
        B->SetValue(3);
        B->AddValue(1);
        B->Scale(2.0);
        B->Resize(20, true);
    }
    IPtr<IDFIntegerBuffer> I;
    // With no channels, channel 0 is out of range. With two channels but zero bits, the channel
    // exists, yet no buffer type fits the width.
    EXPECT_THROW(NoChannels->GetChannelAsInteger(0, I), ERangeError);
    NoBits->GetChannelAsInteger(0, I);
    EXPECT_FALSE(I) << "no buffer for a width outside 8, 16, 24, 32";
}

TEST(AudioBuffer, ResizeKeepsTheHeader) {
    IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(8000, 16, 2, 100);
    for (Cardinal I = 0; I < 100; ++I)
        B->SetSample(I, 1, Integer(I));
    IPtr<TSNAudioBuffer> Copy = TSNAudioBuffer::CreateEx(B.Get());
    B->Resize(10, true);
    // Shrinking only narrows this buffer's frame count; the container stays shared with Copy,
    // which still reports 100 frames.
    EXPECT_EQ(B->DataContainer(), Copy->DataContainer()) << "shrinking keeps the container";
    EXPECT_EQ(B->GetSize(), 10u);
    EXPECT_EQ(Copy->GetSize(), 100u);
    B->Resize(0, true);
    EXPECT_EQ(B->GetSize(), 10u) << "size 0 changes nothing";
    // Growing past the container moves the buffer to a new one, and it keeps the earlier samples
    // (frame 9 still holds 9) and every header field.
    B->Resize(1000, true);
    EXPECT_NE(B->DataContainer(), Copy->DataContainer());
    EXPECT_EQ(B->GetSize(), 1000u);
    EXPECT_EQ(B->GetSample(9, 1), 9);
    ExpectHeader(B.Get(), {2, 4, 16, 16, 8000, 32000, 3}, "after resize");
}

// When both the frame and the channel are bad, as in (9, 9), the message names the channel.
TEST(AudioBuffer, SampleRangeErrorsCheckTheChannelFirst) {
    IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(8000, 16, 2, 4);
    auto Message = [](std::function<void()> A) -> std::string {
        try {
            A();
        } catch (const ERangeError& E) {
            return E.what();
        }
        return "<none>";
    };
    EXPECT_EQ(Message([&] { B->GetSample(4, 0); }), "Index out of range = 4");
    EXPECT_EQ(Message([&] { B->GetSample(0, 2); }), "Channel out of range = 2");
    EXPECT_EQ(Message([&] { B->GetSample(9, 9); }), "Channel out of range = 9");
    EXPECT_EQ(Message([&] { B->SetSample(4, 1, 0); }), "Index out of range = 4");
    EXPECT_EQ(Message([&] { B->AddChannelValue(2, 1); }), "Channel out of range = 2");
    IPtr<IDFIntegerBuffer> I;
    EXPECT_EQ(Message([&] { B->GetChannelAsInteger(5, I); }), "Channel out of range = 5");
}

// Samples at every width, stored and read back.
TEST(AudioBuffer, SamplesAtEveryWidth) {
    // Storing masks the value to the sample width: 300 at 8 bits reads back as 300 & 255 = 44, and
    // 70000 at 16 bits as 70000 - 65536 = 4464. GetSample returns 24-bit values unsigned, so -1
    // reads 16777215 and -8388608 reads 8388608, while channel extraction sign-extends them back.
    // 8-bit channels are extracted offset by 127, so 127 becomes 0 and 44 becomes -83. A 20-bit
    // sample uses the 24-bit container.
    struct {
        Integer Bits;
        Integer Stored;
        Integer Read;      // GetSample
        Integer AsInteger; // GetChannelAsInteger
    } Cases[] = {
        {8, 127, 127, 0},         {8, 300, 44, 44 - 127},          {16, -2, -2, -2},
        {16, 70000, 4464, 4464},  {24, -1, 16777215, -1},          {20, 8388607, 8388607, 8388607},
        {24, -8388608, 8388608, -8388608}, {32, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (auto C : Cases) {
        IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(8000, C.Bits, 3, 2);
        B->Clear();
        B->SetSample(1, 2, C.Stored);
        EXPECT_EQ(B->GetSample(1, 2), C.Read) << C.Bits << " bits, " << C.Stored;
        IPtr<IDFIntegerBuffer> I;
        IPtr<IDFRealBuffer> R;
        B->GetChannelAsInteger(2, I);
        B->GetChannelAsReal(2, R);
        ASSERT_TRUE(I && R);
        EXPECT_EQ(I->GetSize(), 2u);
        EXPECT_EQ(I->GetItem(1), C.AsInteger) << C.Bits << " bits";
        // The real channel holds the same numbers as the integer channel.
        EXPECT_EQ(R->GetItem(1), double(C.AsInteger)) << C.Bits << " bits";
    }
}

// At first B is the only user of its container. After CreateEx the copy shares that container, and
// extracting a channel from the shared block must give the same values at every width.
TEST(AudioBuffer, ChannelExtractionIsTheSameFromPrivateAndSharedBlocks) {
    for (Integer Bits : {8, 16, 24, 32}) {
        IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(8000, Bits, 2, 5);
        for (Cardinal F = 0; F < 5; ++F) {
            B->SetSample(F, 0, Integer(F * 3));
            B->SetSample(F, 1, -Integer(F) * 1000);
        }
        IPtr<IDFIntegerBuffer> Private, Shared;
        B->GetChannelAsInteger(1, Private);
        IPtr<TSNAudioBuffer> Copy = TSNAudioBuffer::CreateEx(B.Get());
        Copy->GetChannelAsInteger(1, Shared);
        EXPECT_TRUE(Private->IsEqual(IPtr<IDFDataBuffer>(Shared))) << Bits << " bits";
        EXPECT_EQ(Copy->DataContainer(), B->DataContainer());
    }
}

TEST(AudioBuffer, CachesFollowTheContainerAfterAClone) {
    IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(44100, 24, 2, 8);
    IPtr<TSNAudioBuffer> Copy = TSNAudioBuffer::CreateEx(B.Get());
    std::uint8_t* Frames = Copy->Write();
    // Calling Write on a copy that shares its container gives the copy a container of its own,
    // with the frames pointer 40 bytes into it.
    EXPECT_NE(Copy->DataContainer(), B->DataContainer());
    EXPECT_EQ(Frames, Copy->DataContainer()->GetRawData() + 40);
    // For 24-bit stereo the block align is 2 × 3 = 6, giving 44100 × 6 = 264600 bytes per second.
    ExpectHeader(Copy.Get(), {2, 6, 24, 24, 44100, 264600, 3}, "clone without data keeps the header");
}

TEST(AudioBuffer, ByteViewRoundTripIsExact) {
    IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(8000, 16, 2, 3);
    B->SetSample(2, 1, 1234);
    IPtr<TDFBlockBuffer> View = TDFBlockBuffer::CreateUniversal(B.Get());
    // Three frames of 4 bytes after the 40-byte header make 52 bytes.
    EXPECT_EQ(View->GetSize(), 40u + 12u) << "header and frames";
    // The byte view reads the audio buffer's own container memory.
    EXPECT_EQ(View->Read(), B->DataContainer()->GetRawData());
    IPtr<TSNAudioBuffer> Back = TSNAudioBuffer::CreateUniversal(View.Get());
    EXPECT_EQ(Back->GetSize(), 3u);
    EXPECT_EQ(Back->GetSample(2, 1), 1234);
    EXPECT_TRUE(Back->IsEqual(IPtr<IDFDataBuffer>(B)));
    // Assigning a block view of audio stays inside the block.
    IPtr<TDFBlockBuffer> Assigned = TDFBlockBuffer::Create();
    Assigned->Assign(IPtr<IDFDataBuffer>(B));
    EXPECT_EQ(Assigned->GetSize(), 52u);
    EXPECT_EQ(Assigned->Read(), B->DataContainer()->GetRawData());
    // Only audio containers make audio buffers.
    EXPECT_THROW(TSNAudioBuffer::CreateUniversal(TDFBlockBuffer::CreateSize(64).Get()), EIntfCastError);
    EXPECT_THROW(B->Assign(IPtr<IDFDataBuffer>(TDFBlockBuffer::CreateSize(64))), EIntfCastError);
}

TEST(AudioContainer, CloneWithoutDataCopiesTheHeaderAndTheStamps) {
    auto* A = Create<TSNSmartAudioBuffer>(std::uint64_t(100));
    std::memset(A->RawData(), 0x5A, A->AllocatedSize());
    A->SetTimeStampAvailable(true);
    A->SetTimeStampBegin(10);
    A->SetTimeStampEnd(20);
    // Cloning with false copies the 40-byte header and the time stamps; the test itself clears
    // Blank's bytes after the header.
    auto* Blank = Create<TSNSmartAudioBuffer>(A, false);
    std::memset(Blank->RawData() + 40, 0, Blank->AllocatedSize() - 40);
    auto* Again = Create<TSNSmartAudioBuffer>(A, false);
    EXPECT_EQ(std::memcmp(Again->RawData(), A->RawData(), 40), 0);
    EXPECT_TRUE(Again->GetTimeStampAvailable());
    EXPECT_EQ(Again->GetTimeStampBegin(), 10);
    EXPECT_EQ(Again->GetTimeStampEnd(), 20);
    auto* Small = Create<TSNSmartAudioBuffer>(std::uint64_t(8));
    auto* SmallClone = Small->Clone(false); // a block below 40 bytes copies only what it has
    auto* Fresh = Create<TSNSmartAudioBuffer>(std::uint64_t(40));
    // A new container starts with no stamps, and its begin time is 0.
    EXPECT_FALSE(Fresh->GetTimeStampAvailable());
    EXPECT_EQ(Fresh->GetTimeStampBegin(), 0);
    for (TDFSmartBuffer* C : {static_cast<TDFSmartBuffer*>(A), static_cast<TDFSmartBuffer*>(Blank),
                              static_cast<TDFSmartBuffer*>(Again), static_cast<TDFSmartBuffer*>(Small),
                              SmallClone, static_cast<TDFSmartBuffer*>(Fresh)})
        C->Free();
}

TEST(MediaBuffer, TimeStampsAreSharedBySharers) {
    IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSize(8000, 8, 1, 4);
    IPtr<TSNAudioBuffer> Copy = TSNAudioBuffer::CreateEx(B.Get());
    // Copies made by CreateEx share one time stamp, so stamps set through B show up on Copy.
    B->GetTimeStamp()->SetBeginTime(1000);
    B->GetTimeStamp()->SetAvailable(true);
    EXPECT_EQ(Copy->GetTimeStamp()->GetBeginTime(), 1000);
    EXPECT_TRUE(Copy->GetTimeStamp()->GetAvailable());
    // After Modify, Copy has stamps of its own: it keeps the begin time of 1000, and its end time
    // no longer reaches B.
    Copy->Modify();
    EXPECT_EQ(Copy->GetTimeStamp()->GetBeginTime(), 1000) << "a clone carries the stamps";
    Copy->GetTimeStamp()->SetEndTime(5);
    EXPECT_EQ(B->GetTimeStamp()->GetEndTime(), 0);
}

TEST(WaveFormatRecord, SameWaveFormatIgnoresTheTag) {
    TSNWaveFormatExtensible A{}, B{};
    // The fields in order are tag 1, 2 channels, 44100 Hz, 176400 bytes per second, block align 4,
    // 16 bits and cbSize 0.
    A.Format = {1, 2, 44100, 176400, 4, 16, 0};
    B.Format = A.Format;
    B.Format.wFormatTag = 0xFFFE;
    // Only the tags differ (1 against 0xFFFE), and the formats still match; a different block
    // align makes them differ.
    EXPECT_TRUE(SameWaveFormat(&A.Format, &B.Format));
    B.Format.nBlockAlign = 6;
    EXPECT_FALSE(SameWaveFormat(&A.Format, &B.Format));
}

} // namespace
