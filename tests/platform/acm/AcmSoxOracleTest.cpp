// The codecs against an independent implementation: sox encodes our PCM
// files to mu-law, A-law, IMA and MS ADPCM, and we read and decode them; our
// encoders' files are decoded by sox. Both directions must give the original
// back within the codec's error, and our decoding of sox's files must equal
// sox's own.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AcmTestSupport.h"
#include "platform/mediafile/MediaFile.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFolder.h"

using namespace acmtest;
using namespace platform::mediafile;
using pn_test::RiffBuilder;

namespace {

class SoxOracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("sox --version > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
        FFolder.Make("acm_sox");
        MediaInit();
    }
    void TearDown() override {
        MediaExit();
        FFolder.Remove();
    }

    std::string PathOf(const std::string& Name) const { return (FFolder.Path() / Name).string(); }

    // A WAVE file of the format block and data.
    std::string WriteWave(const std::string& Name, const Block& Format, const std::vector<Byte>& Data) {
        const auto File = RiffBuilder::Wave({RiffBuilder::Of("fmt ", Format.Bytes), RiffBuilder::Of("data", Data)});
        std::ofstream(PathOf(Name), std::ios::binary).write(reinterpret_cast<const char*>(File.data()), File.size());
        return PathOf(Name);
    }

    void Sox(const std::string& Arguments) {
        const std::string Command = "sox " + Arguments + " 2>&1";
        ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
    }

    // Reads a WAVE file through the media file layer: its format and data.
    void ReadWave(const std::string& Path, Block& Format, std::vector<Byte>& Data) {
        MediaFile* F = nullptr;
        ASSERT_EQ(MediaFileOpen(&F, Path.c_str(), MEDIA_MODE_READ), MEDIA_OK) << Path;
        MediaStream* S = nullptr;
        ASSERT_EQ(MediaFileGetStream(F, &S, StreamTypeAudio, 0), MEDIA_OK);
        MediaFileRelease(F);
        Integer Size = 0;
        ASSERT_EQ(MediaStreamReadFormat(S, 0, nullptr, &Size), MEDIA_OK);
        Format.Bytes.assign(Size, 0);
        ASSERT_EQ(MediaStreamReadFormat(S, 0, Format.Bytes.data(), &Size), MEDIA_OK);
        Integer Bytes = 0, Samples = 0;
        ASSERT_EQ(MediaStreamRead(S, 0, 1 << 30, nullptr, 0, &Bytes, &Samples), MEDIA_OK);
        Data.assign(Bytes, 0);
        ASSERT_EQ(MediaStreamRead(S, 0, Samples, Data.data(), Bytes, &Bytes, &Samples), MEDIA_OK);
        MediaStreamRelease(S);
    }

    // sox's 16-bit decoding of a coded file.
    std::vector<std::int16_t> SoxDecode(const std::string& ACoded) {
        const std::string Decoded = PathOf("decoded.wav");
        Sox("-D " + ACoded + " -e signed-integer -b 16 " + Decoded);
        Block DecodedFormat;
        std::vector<Byte> Data;
        ReadWave(Decoded, DecodedFormat, Data);
        return ToSamples(Data);
    }

    TTestFolder FFolder;
};

// Worst and root-mean-square difference over the first In.size() samples.
std::pair<int, double> Difference(const std::vector<std::int16_t>& In, const std::vector<std::int16_t>& Out) {
    int Max = 0;
    double SumSq = 0;
    for (std::size_t I = 0; I < In.size(); ++I) {
        const int E = std::abs(int(Out[I]) - In[I]);
        Max = std::max(Max, E);
        SumSq += double(E) * E;
    }
    return {Max, std::sqrt(SumSq / double(In.size()))};
}

Cardinal ReadI16Word(const Block& AFormat, std::size_t AOffset) {
    return Cardinal(AFormat.Bytes[AOffset]) | (Cardinal(AFormat.Bytes[AOffset + 1]) << 8);
}

struct OracleCase {
    const char* Name;
    const char* SoxEncoding;
    Word Tag;
};
const OracleCase Cases[] = {
    {"mu-law", "-e u-law", TagMuLaw},
    {"A-law", "-e a-law", TagALaw},
    {"IMA ADPCM", "-e ima-adpcm", TagImaAdpcm},
    {"MS ADPCM", "-e ms-adpcm", TagMsAdpcm},
};

} // namespace

TEST_F(SoxOracle, WeDecodeWhatSoxEncodes) {
    const Word Channels = 2;
    const Cardinal Rate = 22050;
    const auto In = Sine(4000, Channels, Rate, 440);
    const Block Linear = Pcm(Channels, Rate, 16);
    const std::string Source = WriteWave("in.wav", Linear, ToBytes(In));
    for (const OracleCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Coded = PathOf(std::string("sox_") + std::to_string(C.Tag) + ".wav");
        Sox("-D " + Source + " " + C.SoxEncoding + " " + Coded); // -D: no dither
        Block Format;
        std::vector<Byte> Data;
        ReadWave(Coded, Format, Data);
        ASSERT_EQ(Format.Get()->wFormatTag, C.Tag);
        Stream Dec(Format, Linear);
        ASSERT_TRUE(Dec.Ok());
        const auto Out = ToSamples(Dec.ConvertAll(Data, {1000}));
        ASSERT_GE(Out.size(), In.size());
        // Decoders are exact: sox's own decoding of its file is ours, sample for sample.
        const std::string SoxDecoded = PathOf(std::string("sox_decoded_") + std::to_string(C.Tag) + ".wav");
        Sox("-D " + Coded + " -e signed-integer -b 16 " + SoxDecoded);
        Block DecodedFormat;
        std::vector<Byte> Reference;
        ReadWave(SoxDecoded, DecodedFormat, Reference);
        const auto Theirs = ToSamples(Reference);
        const std::size_t N = std::min(Theirs.size(), Out.size());
        EXPECT_GE(N, In.size());
        EXPECT_EQ(std::vector<std::int16_t>(Out.begin(), Out.begin() + N),
                  std::vector<std::int16_t>(Theirs.begin(), Theirs.begin() + N));
    }
}

TEST_F(SoxOracle, SoxDecodesWhatWeEncode) {
    const Word Channels = 2;
    const Cardinal Rate = 22050;
    const auto In = Sine(4000, Channels, Rate, 440);
    const Block Linear = Pcm(Channels, Rate, 16);
    for (const OracleCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const Block Format = (C.Tag == TagMuLaw || C.Tag == TagALaw) ? G711(C.Tag, Channels, Rate)
                                                                      : Standard(C.Tag, Channels, Rate);
        Stream Enc(Linear, Format);
        ASSERT_TRUE(Enc.Ok());
        const auto Out = SoxDecode(WriteWave("ours.wav", Format, Enc.ConvertAll(ToBytes(In), {4096})));
        ASSERT_GE(Out.size(), In.size());
        const auto [Max, Rms] = Difference(In, Out);
        if (C.Tag == TagMuLaw || C.Tag == TagALaw) {
            EXPECT_LE(Max, 20000 / 32 + 8);
        } else {
            EXPECT_LE(Rms, 400.0);
            EXPECT_LE(Max, 2500);
        }
    }
}

TEST_F(SoxOracle, MsAdpcmBlockStartsErrNoMoreThanSoxs) {
    // Both encoders code the same input in blocks of the same size; sox
    // decodes both. The first frames of each block depend on the block's
    // initial predictor and step: ours must not err more there than sox's.
    const Word Channels = 2;
    const Cardinal Rate = 22050;
    const Block Linear = Pcm(Channels, Rate, 16);
    const Block Format = Standard(TagMsAdpcm, Channels, Rate);
    const Cardinal FramesPerBlock = ReadI16Word(Format, 18);
    // A sweep with a few steps and bursts, so that blocks start in every kind of place.
    std::vector<std::int16_t> In(FramesPerBlock * 40 * Channels);
    for (std::size_t I = 0; I < In.size() / Channels; ++I) {
        const double T = double(I) / Rate;
        const double Sweep = 18000.0 * std::sin(2.0 * M_PI * (200.0 + 1500.0 * T) * T);
        const double Burst = (I / 700) % 3 == 1 ? 9000.0 * std::sin(2.0 * M_PI * 3100.0 * T) : 0.0;
        for (Word C = 0; C < Channels; ++C)
            In[I * Channels + C] = static_cast<std::int16_t>(std::clamp(C ? Sweep - Burst : Sweep + Burst, -32768.0, 32767.0));
    }
    const std::string Source = WriteWave("in.wav", Linear, ToBytes(In));

    Stream Enc(Linear, Format);
    ASSERT_TRUE(Enc.Ok());
    const std::string Ours = WriteWave("ours.wav", Format, Enc.ConvertAll(ToBytes(In), {4096}));
    const std::string Theirs = PathOf("theirs.wav");
    Sox("-D " + Source + " -e ms-adpcm " + Theirs);

    // Worst error over the first 4 frames of every block, and the RMS error overall.
    auto Errors = [&](const std::string& Coded) {
        const auto Out = SoxDecode(Coded);
        EXPECT_GE(Out.size(), In.size());
        int StartMax = 0;
        for (std::size_t I = 0; I < std::min(In.size(), Out.size()); ++I)
            if ((I / Channels) % FramesPerBlock < 4)
                StartMax = std::max(StartMax, std::abs(int(Out[I]) - In[I]));
        return std::pair<int, double>(StartMax, Difference(In, Out).second);
    };
    const auto [OurStart, OurRms] = Errors(Ours);
    const auto [SoxStart, SoxRms] = Errors(Theirs);
    EXPECT_LE(OurStart, SoxStart) << "sox's worst block start errs " << SoxStart;
    EXPECT_LE(OurRms, SoxRms * 1.05) << "sox's RMS error " << SoxRms;
}
