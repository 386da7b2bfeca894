// The codec chain: one stage when the PCM formats agree, three with rate
// conversion (tone level and aliasing measured with the project's FFT), a
// failed stage giving nothing, a buffering codec and its drain at the end.
#include <atomic>
#include <cmath>

#include "CodecTestSupport.h"
#include "audio/SNAcmCompressor.h"
#include "platform/acm/AudioCompressionDrivers.h"
#include "primitives/signal/SignalFftReal.h"

using namespace codectest;
namespace acm = platform::acm;

namespace {

acm::WaveFormatEx Pcm16(Word AChannels, Cardinal ARate) { return acm::MakePcm(AChannels, ARate, 16); }
// The block must hold at least a full header for the fields read through this pointer.
const tWAVEFORMATEX* AsFormat(const std::vector<Byte>& ABlock) {
    return reinterpret_cast<const tWAVEFORMATEX*>(ABlock.data());
}

// Runs Input through the chain in blocks of ABlockBytes, then the end.
std::vector<Byte> Compress(TSNAcmCompressor& AChain, const std::vector<Byte>& AInput, std::size_t ABlockBytes) {
    // Feeds AInput in chunks of ABlockBytes, and the last chunk may be shorter. For example,
    // 176400 bytes in chunks of 4096 gives 43 full calls plus one of 272 bytes. Each call's output
    // is appended before the next call. The final call with no data and true as its last argument
    // collects whatever the chain still holds.
    std::vector<Byte> Out;
    const Byte* P = nullptr;
    Cardinal Used = 0;
    for (std::size_t Pos = 0; Pos < AInput.size(); Pos += ABlockBytes) {
        const std::size_t N = std::min(ABlockBytes, AInput.size() - Pos);
        AChain.CompressBuffer(AInput.data() + Pos, Cardinal(N), P, Used);
        Out.insert(Out.end(), P, P + Used);
    }
    AChain.CompressBuffer(nullptr, 0, P, Used, true);
    Out.insert(Out.end(), P, P + Used);
    return Out;
}

// Decodes a codec stream to 16-bit PCM with the codec layer.
std::vector<std::int16_t> Decode(const std::vector<Byte>& ACodec, const std::vector<Byte>& AData) {
    // Decodes to 16-bit PCM with the codec header's own channel count and rate, so there is no
    // rate change in this step.
    const acm::WaveFormatEx* F = reinterpret_cast<const acm::WaveFormatEx*>(ACodec.data());
    const acm::WaveFormatEx To = Pcm16(F->nChannels, F->nSamplesPerSec);
    const auto Pcm = ConvertWhole(F, &To, AData);
    return ToSamples(Pcm.data(), Pcm.size());
}

// Spectrum of 8192 mono samples from AStart under a Hann window: per bin the
// amplitude of a sine at that bin (full scale 32768 = 0 dBFS).
class Spectrum {
public:
    // Order 13 gives N = 8192. FBins holds N + 2 doubles because the packed real spectrum has N/2
    // + 1 complex bins.
    static constexpr int Order = 13, N = 1 << Order;
    Spectrum(const std::vector<std::int16_t>& ASamples, std::size_t AStart) : FBins(N + 2) {
        EXPECT_GE(ASamples.size(), AStart + N);
        std::vector<double> X(N);
        double WindowSum = 0;
        for (int I = 0; I < N; ++I) {
            // Hann window. Its sum and its sum of squares are kept to undo its gain later.
            const double W = 0.5 - 0.5 * std::cos(2.0 * M_PI * I / N);
            X[I] = W * ASamples[AStart + I];
            WindowSum += W;
            FWindowSq += W * W;
        }
        FftSpec* Spec = nullptr;
        // The transform is unscaled, which is why both level formulas divide by window terms
        // themselves.
        EXPECT_EQ(builtin::ippsFFTInitAlloc_R_64f(&Spec, Order, kFftNoDivByAny, 0), StatusOk);
        EXPECT_EQ(builtin::ippsFFTFwd_RToCCS_64f(X.data(), FBins.data(), Spec, nullptr), StatusOk);
        builtin::ippsFFTFree_R_64f(Spec);
        FWindowSum = WindowSum;
    }
    double Power(int K) const { return FBins[2 * K] * FBins[2 * K] + FBins[2 * K + 1] * FBins[2 * K + 1]; }
    // Amplitude of the sine around AFrequency, from the power of its main lobe.
    double ToneAmplitude(double AFrequency, double ARate) const {
        // Nearest bin to the tone. For 1000 Hz at 11025 Hz it is 1000 / 11025 * 8192 ≈ 743.04, so
        // bin 743. Nine bins around it cover the window's main lobe. By Parseval, the one-sided
        // power of a windowed sine of amplitude A is A² · N · ΣW² / 4, which the square root
        // inverts.
        const int Centre = int(std::lround(AFrequency / ARate * N));
        double Sum = 0;
        for (int K = Centre - 4; K <= Centre + 4; ++K)
            Sum += Power(K);
        return std::sqrt(4.0 * Sum / (N * FWindowSq));
    }
    // The loudest bin, in dBFS.
    double PeakDbfs() const {
        double Peak = 0;
        // Starts at bin 1, so the DC bin never counts as the peak.
        for (int K = 1; K <= N / 2; ++K)
            Peak = std::max(Peak, Power(K));
        // For a sine centred on a bin, 2|X| / ΣW is its amplitude. Dividing by 32768 makes it a
        // fraction of full scale, and 1e-30 keeps the logarithm finite on silence.
        return 20.0 * std::log10(2.0 * std::sqrt(Peak) / FWindowSum / 32768.0 + 1e-30);
    }

private:
    std::vector<double> FBins;
    double FWindowSq = 0, FWindowSum = 0;
};

// A codec of tag 0x7001 from 16-bit mono 8000 Hz PCM, one byte per frame,
// whose size query fails while Broken is set.
std::atomic<bool> Broken{false};
class TBreakingDriver : public acm::CodecDriver {
public:
    static constexpr Word Tag = 0x7001;
    std::vector<Word> FormatTags() const override { return {Tag}; }
    std::string TagName(Word) const override { return "Breaking"; }
    Cardinal MaxFormatSize(Word) const override { return 18; }
    // Suggests 16-bit mono 8000 Hz PCM only for a source of this tag.
    acm::AcmResult Suggest(const acm::WaveFormatEx& S, acm::WaveFormatEx& D, bool) const override {
        if (S.wFormatTag != Tag)
            return acm::AcmResult::NotPossible;
        D = Pcm16(1, 8000);
        return acm::AcmResult::Ok;
    }
    acm::AcmResult Open(const acm::WaveFormatEx& S, const acm::WaveFormatEx& D,
                        std::unique_ptr<acm::Codec>& C) const override {
        // Opens only from 16-bit mono 8000 Hz PCM to this tag. Every other pair is refused.
        if (D.wFormatTag != Tag || !acm::IsPcm16(S, 1, 8000))
            return acm::AcmResult::NotPossible;
        struct Codec : acm::Codec {
            // A source block is one 16-bit mono frame.
            Cardinal SourceBlockBytes() const override { return 2; }
            // While Broken is set, the size query returns the all-ones value.
            Cardinal MaxOutput(Cardinal N) const override { return Broken ? 0xFFFFFFFFu : N; }
            Cardinal ConvertBlocks(const Byte*, Cardinal N, Byte* D) override {
                std::fill(D, D + N, Byte(0x5A));
                return N;
            }
        };
        C = std::make_unique<Codec>();
        return acm::AcmResult::Ok;
    }
};

// The 8-bit mono 8000 Hz PCM header with its tag replaced by the driver's.
std::vector<Byte> BreakingBlock() {
    acm::WaveFormatEx F = acm::MakePcm(1, 8000, 8);
    F.wFormatTag = TBreakingDriver::Tag;
    const auto* P = reinterpret_cast<const Byte*>(&F);
    return {P, P + sizeof F};
}

} // namespace

TEST(AcmChain, AgreeingPcmFormatsTakeOneStageEqualToG711) {
    TSNAcmCompressor Chain;
    const acm::WaveFormatEx In = Pcm16(2, 11025);
    // The input's channel count and rate match the demo block's, so the chain needs no conversion
    // stage.
    ASSERT_TRUE(Chain.OpenCompressor(&In, AsFormat(DemoBlock())));
    EXPECT_TRUE(Chain.Opened());
    EXPECT_FALSE(Chain.NeedsConvertion());
    std::vector<std::int16_t> Samples = Tone(1024, 2, 11025, 440, 30000);
    // Edge values overwrite the first six samples: both clip limits, a tiny value and zero.
    Samples[0] = 1000, Samples[1] = 10000, Samples[2] = 32767, Samples[3] = -32768, Samples[4] = 4, Samples[5] = 0;
    const auto Bytes = ToBytes(Samples);
    const Byte* Out = nullptr;
    Cardinal Used = 0;
    Chain.CompressBuffer(Bytes.data(), Cardinal(Bytes.size()), Out, Used);
    // 1024 stereo frames are 2048 samples, giving 4096 bytes in and one byte per sample out.
    ASSERT_EQ(Used, 2048u);
    for (std::size_t I = 0; I < Samples.size(); ++I)
        ASSERT_EQ(Out[I], MuLawEncode(Samples[I])) << "sample " << I;
    // Traced through MuLawDecode(MuLawEncode(x)): 1000 + 132 = 1132 has exponent 3 and mantissa 1,
    // which decodes to (8 + 132) · 8 − 132 = 988. For 4, 136 has exponent 0 and mantissa 1, which
    // decodes to 8. Both clip limits come back as ±32124.
    const std::int16_t Back[6] = {988, 9852, 32124, -32124, 8, 0};
    for (int I = 0; I < 6; ++I)
        EXPECT_EQ(MuLawDecode(Out[I]), Back[I]);
    Chain.CloseCompressor();
    EXPECT_FALSE(Chain.Opened());
}

TEST(AcmChain, RateConversionTakesThreeStagesWithoutLossOrAliases) {
    // A 1 kHz tone at 44100 Hz into mu-law stereo 11025 Hz keeps its level.
    {
        TSNAcmCompressor Chain;
        const acm::WaveFormatEx In = Pcm16(2, 44100);
        ASSERT_TRUE(Chain.OpenCompressor(&In, AsFormat(DemoBlock())));
        EXPECT_TRUE(Chain.NeedsConvertion());
        const double Amplitude = 16000;
        // One second of stereo 1 kHz tone at 44100 Hz, fed in 4096-byte chunks.
        const auto Coded = Compress(Chain, ToBytes(Tone(44100, 2, 44100, 1000, Amplitude)), 4096);
        const auto Pcm = Decode(CodecBlock(acm::TagMuLaw, 2, 11025), Coded);
        // One second at 11025 Hz in stereo is 22050 samples.
        EXPECT_EQ(Pcm.size(), 11025u * 2);
        std::vector<std::int16_t> Left(Pcm.size() / 2);
        for (std::size_t I = 0; I < Left.size(); ++I)
            Left[I] = Pcm[2 * I];
        // Measured on the left channel (even indices) from sample 2000, with 2000 + 8192 ≤ 11025.
        const double Level = 20.0 * std::log10(Spectrum(Left, 2000).ToneAmplitude(1000, 11025) / Amplitude);
        EXPECT_NEAR(Level, 0.0, 0.1);
    }
    // A 10 kHz tone into mu-law mono 8000 Hz is filtered out, not folded to 2 kHz.
    {
        TSNAcmCompressor Chain;
        const acm::WaveFormatEx In = Pcm16(1, 44100);
        const auto Codec = CodecBlock(acm::TagMuLaw, 1, 8000);
        ASSERT_TRUE(Chain.OpenCompressor(&In, AsFormat(Codec)));
        EXPECT_TRUE(Chain.NeedsConvertion());
        // 10 kHz lies above the 4 kHz Nyquist limit of 8000 Hz. Folded, it would appear at 10000 −
        // 8000 = 2 kHz. Two seconds of input give 16000 output samples, enough for the window from
        // sample 2000.
        const auto Pcm = Decode(Codec, Compress(Chain, ToBytes(Tone(88200, 1, 44100, 10000, 16000)), 4096));
        EXPECT_LT(Spectrum(Pcm, 2000).PeakDbfs(), -60.0);
    }
}

TEST(AcmChain, FailuresOpenNothingAndFailedStagesGiveNothing) {
    // Registers the breaking driver for the scope of this test.
    acm::ScopedDriver Driver(std::make_shared<TBreakingDriver>());
    const auto Breaking = BreakingBlock();
    auto Unknown = BreakingBlock();
    // Changes the tag's low byte, so the header asks for tag 0x7077 instead of 0x7001.
    Unknown[0] = 0x77;
    struct Case {
        const char* What;
        acm::WaveFormatEx Input;
    };
    // The first input matches the driver directly; the second needs conversion stages before the
    // codec.
    const Case Cases[] = {{"one stage", Pcm16(1, 8000)}, {"three stages", Pcm16(2, 44100)}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TSNAcmCompressor Chain;
        // A refused open leaves the chain not opened, and the same chain then opens with the
        // breaking format.
        EXPECT_FALSE(Chain.OpenCompressor(&C.Input, AsFormat(Unknown)));
        EXPECT_FALSE(Chain.Opened());
        ASSERT_TRUE(Chain.OpenCompressor(&C.Input, AsFormat(Breaking)));
        const std::vector<Byte> Block(4096, 0);
        const Byte* Out = nullptr;
        Cardinal Used = 0;
        Cardinal Total = 0;
        for (int I = 0; I < 8; ++I) { // past the resampler's delay
            Chain.CompressBuffer(Block.data(), Cardinal(Block.size()), Out, Used);
            Total += Used;
        }
        // Before the break, the codec stage does pass bytes through.
        EXPECT_GT(Total, 0u);
        // Broken is set for exactly one call and reset before the next case.
        Broken = true;
        Chain.CompressBuffer(Block.data(), Cardinal(Block.size()), Out, Used);
        Broken = false;
        EXPECT_EQ(Used, 0u) << "a failed codec stage hands out no earlier stage's bytes";
    }
}

TEST(AcmChain, BufferingCodecHoldsBackUntilTheEnd) {
    TSNAcmCompressor Chain;
    const acm::WaveFormatEx In = Pcm16(2, 11025);
    // The driver's standard IMA ADPCM format with stereo at 11025 Hz.
    const auto Ima = CodecBlock(acm::TagImaAdpcm, 2, 11025);
    ASSERT_TRUE(Chain.OpenCompressor(&In, AsFormat(Ima)));
    // 100 stereo frames are 400 bytes of input.
    const auto Bytes = ToBytes(Tone(100, 2, 11025, 440, 8000));
    const Byte* Out = nullptr;
    // Starts at 1, so the check below sees that the call really set it to 0.
    Cardinal Used = 1;
    Chain.CompressBuffer(Bytes.data(), Cardinal(Bytes.size()), Out, Used);
    EXPECT_EQ(Used, 0u);
    Chain.CompressBuffer(nullptr, 0, Out, Used, true);
    EXPECT_EQ(Used, AsFormat(Ima)->nBlockAlign) << "the end gives out the held frames as one padded block";
}
