// The built-in codecs: G.711 reference values and error bounds, ADPCM round
// trips, PCM depth and channel conversion, the resampler and float decoding.
#include <algorithm>
#include <complex>
#include <cstdlib>

#include "AcmTestSupport.h"

using namespace acmtest;

namespace {

std::vector<std::int16_t> RoundTrip(const Block& Pcm16, const Block& Codec, const std::vector<std::int16_t>& In,
                                    std::vector<Byte>* Encoded = nullptr) {
    // Separate streams for each direction, each given chunks of 4096 through ConvertAll; Encoded,
    // when given, receives the coded bytes.
    Stream Enc(Pcm16, Codec), Dec(Codec, Pcm16);
    EXPECT_TRUE(Enc.Ok() && Dec.Ok());
    auto Coded = Enc.ConvertAll(ToBytes(In), {4096});
    if (Encoded)
        *Encoded = Coded;
    return ToSamples(Dec.ConvertAll(Coded, {4096}));
}

// Amplitude of Frequency in the signal (one channel of interleaved samples), by correlation.
double Tone(const std::vector<std::int16_t>& S, Word Channels, Word Channel, double Rate, double Frequency) {
    // For a sine of amplitude A at Frequency, the sum of sample times e^(-i2πfn/Rate) over N
    // frames is about N·A/2, so 2|Sum|/N gives back A: 20000 for the test sines.
    std::complex<double> Sum;
    // A trailing partial frame is left out by the integer division.
    const std::size_t N = S.size() / Channels;
    for (std::size_t I = 0; I < N; ++I)
        Sum += double(S[I * Channels + Channel]) * std::polar(1.0, -2.0 * M_PI * Frequency * double(I) / Rate);
    return 2.0 * std::abs(Sum) / double(N);
}

} // namespace

TEST(G711, ReferenceCodesOfMuLaw) {
    struct Case { std::int16_t In; Byte Code; std::int16_t Decoded; };
    // Decoded values are the codec's quantization levels: 1000 codes to 0xCE and comes back as
    // 988; both extremes come back as ±32124.
    const Case Cases[] = {{0, 0xFF, 0}, {1000, 0xCE, 988}, {10000, 0x9C, 9852}, {32767, 0x80, 32124}, {-32768, 0x00, -32124}};
    Stream Enc(Pcm(1, 8000, 16), G711(TagMuLaw, 1, 8000)), Dec(G711(TagMuLaw, 1, 8000), Pcm(1, 8000, 16));
    ASSERT_TRUE(Enc.Ok() && Dec.Ok());
    for (const Case& C : Cases) {
        // One sample in gives exactly one code byte, and that byte decodes to exactly one sample.
        const auto Code = Enc.Convert(ToBytes({C.In}), 0);
        ASSERT_EQ(Code.size(), 1u);
        EXPECT_EQ(Code[0], C.Code) << "input " << C.In;
        const auto Back = ToSamples(Dec.Convert(Code, 0));
        ASSERT_EQ(Back.size(), 1u);
        EXPECT_EQ(Back[0], C.Decoded) << "input " << C.In;
    }
}

TEST(G711, RoundTripErrorBoundsOverTheWholeRange) {
    std::vector<std::int16_t> All;
    // Every 16-bit value, so the bounds hold across the whole input range.
    for (int V = -32768; V <= 32767; ++V)
        All.push_back(std::int16_t(V));
    const auto Mu = RoundTrip(Pcm(1, 8000, 16), G711(TagMuLaw, 1, 8000), All);
    const auto A = RoundTrip(Pcm(1, 8000, 16), G711(TagALaw, 1, 8000), All);
    ASSERT_EQ(Mu.size(), All.size());
    ASSERT_EQ(A.size(), All.size());
    int MuMax = 0, AMax = 0;
    for (std::size_t I = 0; I < All.size(); ++I) {
        const int In = All[I];
        const int MuErr = std::abs(Mu[I] - In), AErr = std::abs(A[I] - In);
        // Mu-law's largest level is 32124, so inputs beyond it clip and only count toward MuMax:
        // -32768 comes back as -32124, an error of 644, the expected maximum.
        if (std::abs(In) <= 32124) {
            ASSERT_LE(MuErr, std::abs(In) / 32 + 8) << "mu-law, input " << In;
        }
        // The bound grows with the input: for 10000 it allows 10000/32 + 8 = 320.
        ASSERT_LE(AErr, std::abs(In) / 32 + 8) << "A-law, input " << In;
        MuMax = std::max(MuMax, MuErr);
        AMax = std::max(AMax, AErr);
    }
    EXPECT_EQ(MuMax, 644);
    EXPECT_EQ(AMax, 512);
}

TEST(G711, DemoBlockEncodesAFrameOfStereoToTwoBytes) {
    // 1024 frames of 16-bit stereo (4096 bytes) become 2048 bytes and back 4096.
    Stream Enc(Pcm(2, 11025, 16), DemoMuLawBlock()), Dec(DemoMuLawBlock(), Pcm(2, 11025, 16));
    ASSERT_TRUE(Enc.Ok() && Dec.Ok());
    const auto In = ToBytes(Sine(1024, 2, 11025, 440));
    // The demo block codes each 16-bit sample as one byte, so 4096 bytes of stereo become 2048.
    const auto Coded = Enc.Convert(In, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN);
    EXPECT_EQ(Coded.size(), 2048u);
    EXPECT_EQ(Dec.Convert(Coded, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN).size(), 4096u);
    // A final drain with one byte (half a stereo frame) and END gives nothing.
    EXPECT_TRUE(Dec.Convert({0x55}, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END).empty());
}

TEST(Adpcm, RoundTripsOfSinesStayClose) {
    // Sines of amplitude 20000 (440 Hz, and 880 Hz on the second channel).
    // A broken codec (nibble order, predictor, step table) is off by the
    // amplitude; a working one stays within a few per cent.
    struct Case { const char* Name; Word Tag; Word Channels; Cardinal Rate; int MaxError; double Rms; };
    const Case Cases[] = {
        {"IMA mono 22050", TagImaAdpcm, 1, 22050, 1000, 250},
        {"IMA stereo 11025", TagImaAdpcm, 2, 11025, 2500, 800},
        {"IMA stereo 44100", TagImaAdpcm, 2, 44100, 1000, 250},
        {"MS mono 22050", TagMsAdpcm, 1, 22050, 1000, 250},
        {"MS stereo 11025", TagMsAdpcm, 2, 11025, 5000, 400},
        {"MS stereo 44100", TagMsAdpcm, 2, 44100, 1000, 250},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Block Codec = Standard(C.Tag, C.Channels, C.Rate);
        // Half a second plus 123 frames, a length that need not fill the last block.
        const auto In = Sine(C.Rate / 2 + 123, C.Channels, C.Rate, 440);
        std::vector<Byte> Coded;
        const auto Out = RoundTrip(Pcm(C.Channels, C.Rate, 16), Codec, In, &Coded);
        const Cardinal Align = Codec.Get()->nBlockAlign;
        ASSERT_EQ(Coded.size() % Align, 0u) << "whole codec blocks";
        // END pads the last partial block: the output is whole blocks covering the input.
        const std::size_t Blocks = Coded.size() / Align;
        // Samples per channel per block, taken from the decoded output rather than from the
        // format.
        const std::size_t Spb = (Out.size() / C.Channels) / Blocks;
        EXPECT_EQ(Out.size(), Blocks * Spb * C.Channels);
        // Rounding up allows one partly filled last block but no extra empty one.
        EXPECT_EQ(Blocks, (In.size() / C.Channels + Spb - 1) / Spb);
        int MaxErr = 0;
        double SumSq = 0;
        // Only the input's length is compared; decoded padding past the end is ignored.
        for (std::size_t I = 0; I < In.size(); ++I) {
            const int E = std::abs(Out[I] - In[I]);
            MaxErr = std::max(MaxErr, E);
            SumSq += double(E) * E;
        }
        EXPECT_LE(MaxErr, C.MaxError);
        EXPECT_LE(std::sqrt(SumSq / double(In.size())), C.Rms);
    }
}

TEST(Adpcm, DecoderDropsAnIncompleteBlockAtEnd) {
    const Block Codec = Standard(TagImaAdpcm, 1, 11025);
    const Cardinal Align = Codec.Get()->nBlockAlign;
    Stream Dec(Codec, Pcm(1, 11025, 16));
    ASSERT_TRUE(Dec.Ok());
    std::vector<Byte> TwoAndAHalf(Align * 5 / 2, 0x11);
    // Chunks of a third of a block make the decoder assemble blocks across calls; the trailing
    // half block is dropped.
    const auto Out = Dec.ConvertAll(TwoAndAHalf, {Align / 3});
    // An IMA mono block holds a header sample plus two samples per byte after its 4-byte header;
    // the output is two such blocks of 2-byte samples.
    const Cardinal Spb = (Align - 4) * 2 + 1;
    EXPECT_EQ(Out.size(), 2u * Spb * 2);
}

TEST(Pcm, DepthsAndChannelsConvertAsExpected) {
    struct Case { const char* Name; Block Src; std::vector<Byte> In; Block Dst; std::vector<Byte> Out; };
    // 8-bit PCM is unsigned around 128: 127 rounds to 128 and 128 to 129, 32767 saturates at 255,
    // and 255 widens to (255 - 128) × 256 = 32512.
    const Case Cases[] = {
        {"16 -> 8 rounds and offsets", Pcm(1, 8000, 16), ToBytes({0, 32767, -32768, 127, 128}), Pcm(1, 8000, 8),
         {128, 255, 0, 128, 129}},
        {"8 -> 16", Pcm(1, 8000, 8), {0, 128, 255}, Pcm(1, 8000, 16), ToBytes({-32768, 0, 32512})},
        {"16 -> 24", Pcm(1, 8000, 16), ToBytes({-2}), Pcm(1, 8000, 24), {0x00, 0xFE, 0xFF}},
        {"24 -> 32", Pcm(1, 8000, 24), {0x01, 0x02, 0x83}, Pcm(1, 8000, 32), {0x00, 0x01, 0x02, 0x83}},
        {"32 -> 16 saturates upward rounding", Pcm(1, 8000, 32), {0xFF, 0xFF, 0xFF, 0x7F}, Pcm(1, 8000, 16),
         ToBytes({32767})},
        {"mono -> stereo copies", Pcm(1, 8000, 16), ToBytes({5, -7}), Pcm(2, 8000, 16), ToBytes({5, 5, -7, -7})},
        {"stereo -> mono averages", Pcm(2, 8000, 16), ToBytes({100, 300, -5, -6}), Pcm(1, 8000, 16),
         ToBytes({200, -5})},
        {"2 -> 3 leaves the new channel silent", Pcm(2, 8000, 16), ToBytes({1, 2}), Pcm(3, 8000, 16),
         ToBytes({1, 2, 0})},
        {"extensible 16 -> PCM 16 is exact", Extensible(2, 8000, 16), ToBytes({-1, 1}), Pcm(2, 8000, 16),
         ToBytes({-1, 1})},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Stream S(C.Src, C.Dst);
        ASSERT_TRUE(S.Ok());
        // Each case is a single START conversion, so no state carries over between cases.
        EXPECT_EQ(S.Convert(C.In, ACM_STREAMCONVERTF_START), C.Out);
    }
}

TEST(Pcm, FloatDecodesToPcmWithClipping) {
    // Floats scale by 32768 and clip: 0.5 gives 16384, -1 gives -32768, 2 clips to 32767 and -3 to
    // -32768.
    const float In[] = {0.0f, 0.5f, -1.0f, 2.0f, -3.0f};
    std::vector<Byte> Bytes(sizeof In);
    std::memcpy(Bytes.data(), In, sizeof In);
    WaveFormatEx F = MakePcm(1, 8000, 32);
    F.wFormatTag = TagIeeeFloat;
    // The block is just F's 18-byte fixed header; the loop checks that the plain float tag and the
    // extensible float subformat decode alike.
    const Block FloatBlock{std::vector<Byte>(reinterpret_cast<Byte*>(&F), reinterpret_cast<Byte*>(&F) + 18)};
    for (const Block& Src : {FloatBlock, Extensible(1, 8000, 32, SubFormatIeeeFloat)}) {
        Stream S(Src, Pcm(1, 8000, 16));
        ASSERT_TRUE(S.Ok());
        EXPECT_EQ(ToSamples(S.Convert(Bytes, 0)), (std::vector<std::int16_t>{0, 16384, -32768, 32767, -32768}));
    }
}

TEST(Resampler, OutputLengthFollowsTheRateRatio) {
    struct Case { Cardinal From, To; std::size_t Frames; };
    // The input's duration: round(frames x to / from), never the filter's
    // ringing after the end (4409 frames give 1102.25).
    const Case Cases[] = {{44100, 11025, 4410}, {44100, 11025, 4409}, {44100, 8000, 44100}, {8000, 44100, 800},
                          {11025, 22050, 1001}, {22050, 16000, 999}, {48000, 11025, 48777}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::to_string(C.From) + " -> " + std::to_string(C.To));
        Stream S(Pcm(2, C.From, 16), Pcm(2, C.To, 16));
        ASSERT_TRUE(S.Ok());
        // Uneven chunks, so the output length must not depend on where the input is split.
        const auto Out = S.ConvertAll(ToBytes(Sine(C.Frames, 2, C.From, 300)), {1000, 4, 333});
        // Adding half the divisor rounds: for 4409 frames at 44100 to 11025, (97218450 + 44100) /
        // 88200 = 1102; each stereo 16-bit frame is 4 bytes.
        const std::size_t Expected = (2 * C.Frames * C.To + C.From) / (2 * C.From); // rounded
        EXPECT_EQ(Out.size(), Expected * 4);
    }
}

TEST(Resampler, SineKeepsItsFrequency) {
    // 44100 -> 8000 stereo: 440 Hz left, 880 Hz right stay at their frequencies.
    const auto In = Sine(44100, 2, 44100, 440);
    Stream S(Pcm(2, 44100, 16), Pcm(2, 8000, 16));
    ASSERT_TRUE(S.Ok());
    const auto Out = ToSamples(S.ConvertAll(ToBytes(In), {4096}));
    // One second of input: the left 440 Hz and right 880 Hz tones must keep amplitude 20000 within
    // 3 and 6 per cent.
    EXPECT_NEAR(Tone(Out, 2, 0, 8000, 440), 20000, 600);
    EXPECT_NEAR(Tone(Out, 2, 1, 8000, 880), 20000, 1200);
    // The left channel must carry almost nothing at 880 Hz or 500 Hz, so neither channel leaks in
    // and no alias appears.
    EXPECT_LT(Tone(Out, 2, 0, 8000, 880), 200);
    EXPECT_LT(Tone(Out, 2, 0, 8000, 500), 200);
}

TEST(Resampler, StartResetsThePhase) {
    Stream S(Pcm(1, 44100, 16), Pcm(1, 11025, 16));
    ASSERT_TRUE(S.Ok());
    const auto In = ToBytes(Sine(1000, 1, 44100, 300));
    const auto First = S.ConvertAll(In, {777});
    // Only the chunking differs, so equal output shows the second run starts from the same phase
    // and history as the first, not from where the first ended.
    const auto Second = S.ConvertAll(In, {64});
    EXPECT_EQ(First, Second);
}
