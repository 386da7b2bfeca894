// The audio buffer's sample operations at 8, 16, 24 and 32 bits: buffer with
// buffer, value over the buffer and on one channel, fill, clear, gain and
// the channel-mapped copy; private and shared blocks give the same results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/SNSimpleAudioBuffer.h"

#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// A buffer of the given width and channels holding AFrames x AChannels samples.
IPtr<TSNAudioBuffer> Audio(Integer ABits, Integer AChannels, std::vector<Integer> ASamples,
                           TSNSpeakers AMask = {}) {
    // Integer division, so ASamples must hold whole frames. For example, {1, 2, 3, 4} with two
    // channels gives two frames, and sample index 3 lands in frame 3 / 2 = 1, channel 3 % 2 = 1.
    Integer Frames = Integer(ASamples.size()) / AChannels;
    IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateSizeEx(8000, ABits, AChannels, Frames, AMask);
    for (Integer I = 0; I < Integer(ASamples.size()); ++I)
        B->SetSample(Cardinal(I / AChannels), Cardinal(I % AChannels), ASamples[I]);
    return B;
}

// Samples as signed values (24-bit sign-extended), frame by frame.
std::vector<Integer> Samples(TSNAudioBuffer* B) {
    std::vector<Integer> R;
    for (Cardinal F = 0; F < B->GetSize(); ++F)
        for (Cardinal C = 0; C < B->GetChannels(); ++C) {
            Integer S = B->GetSample(F, C);
            // A 24-bit sample at or above 0x800000 is taken as negative by subtracting 0x1000000,
            // so 0xFFFFFE reads as -2 and 0x800000 as -8388608. 8-bit samples are left raw, so
            // every 8-bit expectation in this file is an unsigned byte.
            if (B->GetSampleBitWidth() == 24 && S >= 0x800000)
                S -= 0x1000000;
            R.push_back(S);
        }
    return R;
}

using BufferOp = void (TSNAudioBuffer::*)(const IPtr<ISNAudioBuffer>&);

// Each case runs a buffer-wide operation with a one-frame source on a two-frame destination, so
// only the destination's first frame may change and its second must keep C.D. For 32 bits,
// INT32_MIN divided by -1 must come back as INT32_MIN.
TEST(AudioSampleOps, BufferWithBufferTable) {
    struct {
        const char* Name;
        Integer Bits;
        BufferOp Op;
        Integer D, S, Expected;
    } Cases[] = {
        {"8 add wraps around 127", 8, &TSNAudioBuffer::Add, 200, 200, 17},
        {"8 subtract", 8, &TSNAudioBuffer::Subtract, 100, 130, 97},
        {"8 multiply low byte", 8, &TSNAudioBuffer::Multiply, 129, 130, 133},
        {"8 divide by zero level", 8, &TSNAudioBuffer::Divide, 200, 127, 127},
        {"8 divide signed", 8, &TSNAudioBuffer::Divide, 0, 129, 64},
        {"16 add saturates", 16, &TSNAudioBuffer::Add, 30000, 30000, 32767},
        {"16 subtract saturates", 16, &TSNAudioBuffer::Subtract, -30000, 30000, -32768},
        {"16 multiply", 16, &TSNAudioBuffer::Multiply, -300, 100, -30000},
        {"24 add wraps", 24, &TSNAudioBuffer::Add, 8388607, 1, -8388608},
        {"24 divide by zero", 24, &TSNAudioBuffer::Divide, 5000, 0, 0},
        {"24 divide truncates", 24, &TSNAudioBuffer::Divide, -7, 2, -3},
        {"32 add wraps", 32, &TSNAudioBuffer::Add, INT32_MAX, 1, INT32_MIN},
        {"32 divide by zero", 32, &TSNAudioBuffer::Divide, 77, 0, 0},
        {"32 most negative by -1", 32, &TSNAudioBuffer::Divide, INT32_MIN, -1, INT32_MIN},
        {"32 multiply wraps", 32, &TSNAudioBuffer::Multiply, 65536, 65536, 0},
    };
    for (auto& C : Cases) {
        IPtr<TSNAudioBuffer> D = Audio(C.Bits, 1, {C.D, C.D});
        // Keep shares D's block. The second check needs the operation to give D a copy of its own
        // before writing, leaving Keep's samples as they were.
        IPtr<TSNAudioBuffer> Keep = TSNAudioBuffer::CreateEx(D.Get());
        (D.Get()->*C.Op)(IPtr<ISNAudioBuffer>(Audio(C.Bits, 1, {C.S})));
        EXPECT_EQ(Samples(D.Get()), (std::vector<Integer>{C.Expected, C.D})) << C.Name << " (one frame only)";
        EXPECT_EQ(Samples(Keep.Get()), (std::vector<Integer>{C.D, C.D})) << C.Name << ": the sharer keeps its data";
    }
}

TEST(AudioSampleOps, MonoGoesToEveryChannelAndSpeakersMatchByPosition) {
    IPtr<TSNAudioBuffer> Stereo = Audio(16, 2, {1, 2, 3, 4});
    // The mono source is added to both channels of each frame: 1+10 and 2+10, then 3+20 and 4+20.
    // Its third frame lies past Stereo's two frames and is not used.
    Stereo->Add(IPtr<ISNAudioBuffer>(Audio(16, 1, {10, 20, 30})));
    EXPECT_EQ(Samples(Stereo.Get()), (std::vector<Integer>{11, 12, 23, 24}));

    IPtr<TSNAudioBuffer> Three = Audio(16, 3, {1, 2, 3}, {spFrontLeft, spFrontRight, spFrontCenter});
    // With speaker masks, the source's front-left and front-center channels go to destination
    // channels 0 and 2, which carry the same speakers. Front-right has no source channel, so it
    // stays 2.
    Three->Add(IPtr<ISNAudioBuffer>(Audio(16, 2, {100, 200}, {spFrontLeft, spFrontCenter})));
    EXPECT_EQ(Samples(Three.Get()), (std::vector<Integer>{101, 2, 203}));
}

TEST(AudioSampleOps, MasksWithMoreSpeakersThanChannelsStayInsideTheFrames) {
    TSNSpeakers Wide = TSNSpeakers::FromBits(0x3F); // six speakers, two channels
    // The buffer is made from a null data pointer, and Clear gives it defined samples before the
    // sum.
    IPtr<TSNAudioBuffer> D = TSNAudioBuffer::CreateDataEx(nullptr, 8000, 16, 2, 2, Wide);
    D->Clear();
    IPtr<TSNAudioBuffer> S = TSNAudioBuffer::CreateDataEx(nullptr, 8000, 16, 2, 2, Wide);
    S->SetValue(5);
    // Both buffers carry the six-speaker mask but hold only two channels. The sum and the channel
    // copy below must touch only the two channels each frame actually holds.
    D->Add(IPtr<ISNAudioBuffer>(S));
    EXPECT_EQ(Samples(D.Get()), (std::vector<Integer>{5, 5, 5, 5}));
    IPtr<TSNAudioBuffer> Six = TSNAudioBuffer::CreateSize(8000, 16, 6, 2);
    // The check reads frame 1, channel 1 of the six-channel buffer, which must hold the source's
    // 5.
    S->CopyChannelsTo(0, Six.Get(), 0, 2);
    EXPECT_EQ(Six->GetSample(1, 1), 5);
}

// Value over the whole buffer: the same result on a private and a shared block.
TEST(AudioSampleOps, ValueOperationsPrivateAndSharedAgree) {
    using ValueOp = void (TSNAudioBuffer::*)(Integer);
    // Two 8-bit cases need a worked number. For the value cut to its low byte, 257 is 0x101, whose
    // low byte is 1, so 10 becomes 11. When dividing, 8-bit 3 / 2 gives 2, while 24- and 32-bit -7
    // / 2 truncate to -3.
    struct {
        const char* Name;
        Integer Bits;
        ValueOp Op;
        Integer Value, Sample, Expected;
    } Cases[] = {
        {"8 add saturates raw bytes", 8, &TSNAudioBuffer::AddValue, 100, 200, 255},
        {"8 value cut to its low byte", 8, &TSNAudioBuffer::AddValue, 257, 10, 11},
        {"8 subtract", 8, &TSNAudioBuffer::SubtractValue, 50, 20, 0},
        {"8 multiply", 8, &TSNAudioBuffer::MultiplyValue, 3, 50, 150},
        {"8 divide rounds", 8, &TSNAudioBuffer::DivideValue, 2, 3, 2},
        {"16 add saturates", 16, &TSNAudioBuffer::AddValue, 1000, 32000, 32767},
        {"16 multiply saturates", 16, &TSNAudioBuffer::MultiplyValue, -2, 20000, -32768},
        {"16 divide", 16, &TSNAudioBuffer::DivideValue, 4, 100, 25},
        {"24 add wraps", 24, &TSNAudioBuffer::AddValue, 1, 8388607, -8388608},
        {"24 divide truncates", 24, &TSNAudioBuffer::DivideValue, 2, -7, -3},
        {"32 add saturates", 32, &TSNAudioBuffer::AddValue, 10, INT32_MAX - 5, INT32_MAX},
        {"32 divide truncates", 32, &TSNAudioBuffer::DivideValue, 2, -7, -3},
        {"32 most negative by -1", 32, &TSNAudioBuffer::DivideValue, -1, INT32_MIN, INT32_MIN},
    };
    for (auto& C : Cases) {
        // Private has no sharer, so its operation writes in place.
        IPtr<TSNAudioBuffer> Private = Audio(C.Bits, 2, {C.Sample, C.Sample});
        (Private.Get()->*C.Op)(C.Value);
        IPtr<TSNAudioBuffer> Shared = Audio(C.Bits, 2, {C.Sample, C.Sample});
        // Shared gets a sharer through CreateEx, so its operation must copy first. The checks
        // below require both paths to give equal samples, Keep to stay untouched, and the copy to
        // keep the two-channel header.
        IPtr<TSNAudioBuffer> Keep = TSNAudioBuffer::CreateEx(Shared.Get());
        (Shared.Get()->*C.Op)(C.Value);
        EXPECT_EQ(Samples(Private.Get()), (std::vector<Integer>{C.Expected, C.Expected})) << C.Name;
        EXPECT_EQ(Samples(Shared.Get()), Samples(Private.Get())) << C.Name << ": shared path";
        EXPECT_EQ(Samples(Keep.Get()), (std::vector<Integer>{C.Sample, C.Sample})) << C.Name << ": sharer";
        EXPECT_EQ(Shared->GetChannels(), 2u) << C.Name << ": header kept";
    }
}

TEST(AudioSampleOps, DivisorsThatCutToZeroChangeNothing) {
    // A divisor whose low 8 bits (8-bit) or low 16 bits (16-bit) are zero counts as zero: 256 is
    // 0x100 and 65536 is 0x10000. Dividing by it must leave the samples as they are and must not
    // detach B from Keep's data container.
    struct {
        Integer Bits, Value;
    } Cases[] = {{8, 0}, {8, 256}, {16, 0}, {16, 65536}, {24, 0}, {32, 0}};
    for (auto C : Cases) {
        IPtr<TSNAudioBuffer> B = Audio(C.Bits, 2, {10, 20});
        IPtr<TSNAudioBuffer> Keep = TSNAudioBuffer::CreateEx(B.Get());
        B->DivideValue(C.Value);
        B->DivideChannelValue(1, C.Value);
        EXPECT_EQ(Samples(B.Get()), (std::vector<Integer>{10, 20})) << C.Bits << " bits / " << C.Value;
        EXPECT_EQ(B->DataContainer(), Keep->DataContainer()) << "nothing detached";
    }
}

TEST(AudioSampleOps, ChannelValuesChangeOneChannelOfAPrivateCopy) {
    IPtr<TSNAudioBuffer> B = Audio(16, 2, {1, 2, 3, 4});
    IPtr<TSNAudioBuffer> Keep = TSNAudioBuffer::CreateEx(B.Get());
    // Only channel 1 changes, 2 to 12 and 4 to 14, and only in B's own copy; Keep still reads 1,
    // 2, 3, 4.
    B->AddChannelValue(1, 10);
    EXPECT_EQ(Samples(B.Get()), (std::vector<Integer>{1, 12, 3, 14}));
    EXPECT_EQ(Samples(Keep.Get()), (std::vector<Integer>{1, 2, 3, 4}));
    // In every case channel 0 holds 7 and must keep it. At 16 bits, 20000 × 3 = 60000 saturates to
    // 32767. At 24 bits, 8388607 × 2 = 0xFFFFFE wraps and reads back as -2.
    struct {
        Integer Bits;
        void (TSNAudioBuffer::*Op)(Cardinal, Integer);
        Integer Value, Sample, Expected;
    } Cases[] = {
        {8, &TSNAudioBuffer::SetChannelValue, 0, 50, 0},
        {8, &TSNAudioBuffer::SubtractChannelValue, 60, 50, 0},
        {16, &TSNAudioBuffer::MultiplyChannelValue, 3, 20000, 32767},
        {24, &TSNAudioBuffer::SetChannelValue, -5, 0, -5},
        {24, &TSNAudioBuffer::MultiplyChannelValue, 2, 8388607, -2},
        {32, &TSNAudioBuffer::AddChannelValue, 1, INT32_MAX, INT32_MIN},
        {32, &TSNAudioBuffer::DivideChannelValue, -1, INT32_MIN, INT32_MIN},
    };
    for (auto C : Cases) {
        IPtr<TSNAudioBuffer> A = Audio(C.Bits, 2, {7, C.Sample});
        (A.Get()->*C.Op)(1, C.Value);
        EXPECT_EQ(Samples(A.Get()), (std::vector<Integer>{7, C.Expected})) << C.Bits << " bits";
    }
}

TEST(AudioSampleOps, FillAndClear) {
    IPtr<TSNAudioBuffer> B8 = Audio(8, 1, {1, 2});
    // An 8-bit SetValue(0) reads back as 127, and Clear after SetValue(200) also gives 127, since
    // Samples shows 8-bit samples raw.
    B8->SetValue(0);
    EXPECT_EQ(Samples(B8.Get()), (std::vector<Integer>{127, 127}));
    B8->SetValue(200);
    B8->Clear();
    EXPECT_EQ(Samples(B8.Get()), (std::vector<Integer>{127, 127}));
    for (Integer Bits : {16, 24, 32}) {
        IPtr<TSNAudioBuffer> B = Audio(Bits, 2, {1, 2, 3, 4});
        // Keep shares B's block, so both SetValue and Clear must write to B's own copy and leave
        // Keep's samples unchanged.
        IPtr<TSNAudioBuffer> Keep = TSNAudioBuffer::CreateEx(B.Get());
        B->SetValue(-3);
        EXPECT_EQ(Samples(B.Get()), (std::vector<Integer>{-3, -3, -3, -3})) << Bits;
        B->Clear();
        EXPECT_EQ(Samples(B.Get()), (std::vector<Integer>{0, 0, 0, 0})) << Bits;
        EXPECT_EQ(Samples(Keep.Get()), (std::vector<Integer>{1, 2, 3, 4})) << Bits;
    }
}

TEST(AudioSampleOps, Packed24FillWritesOnlyItsSamples) {
    // The values cover a positive sample, a small negative one and both 24-bit extremes.
    for (Integer Value : {0x123456, -2, -8388608, 0x7FFFFF}) {
        for (Cardinal Count = 1; Count <= 9; ++Count) {
            // alignas(4) starts the fill on a 4-byte boundary, and 0xEE marks bytes the fill must
            // not touch. Counts 1 to 9 cover 3 to 27 bytes, so byte 3 × Count, the first after the
            // last sample, is always inside the 40-byte block.
            alignas(4) std::uint8_t Block[40];
            std::memset(Block, 0xEE, sizeof Block);
            FillPacked24(Value, Block, Count);
            for (Cardinal I = 0; I < Count; ++I)
                EXPECT_EQ(ReadSample24(Block + 3 * I), Value) << Count << " samples, sample " << I;
            EXPECT_EQ(Block[3 * Count], 0xEE) << "nothing past the last sample";
        }
    }
}

TEST(AudioSampleOps, ScaleRoundsHalfToEvenAndKeepsSharingForOne) {
    IPtr<TSNAudioBuffer> B = Audio(16, 1, {3, 5, -3, 7});
    IPtr<TSNAudioBuffer> Keep = TSNAudioBuffer::CreateEx(B.Get());
    // A factor of 1.0 changes no sample, so B must still share Keep's data container afterwards.
    B->Scale(1.0);
    EXPECT_EQ(B->DataContainer(), Keep->DataContainer());
    // Halving rounds half to even: 1.5 goes to 2, 2.5 to 2, -1.5 to -2 and 3.5 to 4. Keep's
    // samples stay as they were.
    B->Scale(0.5);
    EXPECT_EQ(Samples(B.Get()), (std::vector<Integer>{2, 2, -2, 4}));
    EXPECT_EQ(Samples(Keep.Get()), (std::vector<Integer>{3, 5, -3, 7}));
    IPtr<TSNAudioBuffer> W = Audio(32, 1, {1000, INT32_MAX});
    // A NaN factor must give 0 for every sample, including INT32_MAX.
    W->Scale(std::nan(""));
    EXPECT_EQ(Samples(W.Get()), (std::vector<Integer>{0, 0})) << "NaN gives 0";
    IPtr<TSNAudioBuffer> P = Audio(24, 1, {3, -3});
    // 3 × 2.5 = 7.5 rounds to 8 and -7.5 rounds to -8, the even neighbor in both cases.
    P->Scale(2.5);
    EXPECT_EQ(Samples(P.Get()), (std::vector<Integer>{8, -8}));
}

TEST(AudioSampleOps, StereoIntoFivePointOneZeroesTheOtherChannels) {
    IPtr<TSNAudioBuffer> S = Audio(16, 2, {1, 2, 3, 4});
    IPtr<TSNAudioBuffer> D = TSNAudioBuffer::CreateSize(8000, 16, 6, 3);
    D->SetValue(9);
    // Source frames 0 and 1 go to destination frames 1 and 2. Their channels 0 and 1 get the
    // stereo samples, channels 2 to 5 are set to 0, and frame 0 keeps its 9s.
    S->CopyRangeTo(0, IPtr<IDFDataBuffer>(D), 1, 2);
    EXPECT_EQ(Samples(D.Get()),
              (std::vector<Integer>{9, 9, 9, 9, 9, 9, 1, 2, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0}));
    // Two frames starting at source frame 1 run past the source's two frames.
    EXPECT_THROW(S->CopyRangeTo(1, IPtr<IDFDataBuffer>(D), 0, 2), ERangeError);
    // Two frames starting at destination frame 2 run past the destination's three frames.
    EXPECT_THROW(S->CopyRangeTo(0, IPtr<IDFDataBuffer>(D), 2, 2), ERangeError);
}

// Upward conversions map both full-scale ends onto the wider range. Downward conversions to 16
// bits give -32767 for the most negative input. Conversions to 8 bits give unsigned bytes with 127
// as zero.
TEST(AudioSampleOps, WidthConversionsKeepTheSignAtFullScale) {
    struct {
        Integer From, To;
        std::vector<Integer> In, Out;
    } Cases[] = {
        {16, 24, {32767, 0, -32768}, {8388607, 0, -8388608}},
        {16, 32, {32767, -32768}, {INT32_MAX, INT32_MIN}},
        {24, 32, {8388607, -8388608}, {INT32_MAX, INT32_MIN}},
        {8, 24, {255, 127, 0}, {8388607, 0, -8388607}},
        {24, 8, {8388607, 0, -8388608}, {254, 127, 0}},
        {32, 16, {INT32_MAX, INT32_MIN}, {32767, -32767}},
        {32, 24, {INT32_MAX, 0}, {8388607, 0}},
        {24, 16, {-8388608}, {-32767}},
        {8, 16, {255, 0}, {32767, -32768}},
        {8, 32, {255, 0}, {INT32_MAX, INT32_MIN}},
        {16, 8, {32767, -32768}, {255, 0}},
        {32, 8, {INT32_MAX, INT32_MIN}, {255, 0}},
    };
    for (auto& C : Cases) {
        IPtr<TSNAudioBuffer> S = Audio(C.From, 1, C.In);
        // D holds as many frames as the input, so one CopyRangeTo converts every sample.
        IPtr<TSNAudioBuffer> D = TSNAudioBuffer::CreateSize(8000, C.To, 1, Integer(C.In.size()));
        S->CopyRangeTo(0, IPtr<IDFDataBuffer>(D), 0, Integer(C.In.size()));
        EXPECT_EQ(Samples(D.Get()), C.Out) << C.From << " -> " << C.To;
    }
}

} // namespace
