// Compressor and decompressor back to back, against the G.711 reference and
// against sox: sox decodes the bytes our compressor sends to the samples our
// decompressor gives, for mu-law, A-law, IMA and MS ADPCM; and our G.711
// encoders differ from sox's (which rounds) by at most one code.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CodecRigSupport.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFolder.h"

using namespace codectest;
namespace acm = platform::acm;
using pn_test::RiffBuilder;

namespace {

class SoxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("sox --version > /dev/null 2>&1") != 0)
            GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
        FFolder.Make("codec_sox");
    }
    void TearDown() override { FFolder.Remove(); }
    std::string Path(const std::string& AName) const { return (FFolder.Path() / AName).string(); }
    std::string WriteWave(const std::string& AName, const std::vector<Byte>& AFormat, const std::vector<Byte>& AData) {
        const auto File = RiffBuilder::Wave({RiffBuilder::Of("fmt ", AFormat), RiffBuilder::Of("data", AData)});
        std::ofstream(Path(AName), std::ios::binary).write(reinterpret_cast<const char*>(File.data()), File.size());
        return Path(AName);
    }
    // sox converts AIn (arguments before it included) to raw AOutArgs output; the raw bytes.
    std::vector<Byte> SoxRaw(const std::string& AIn, const std::string& AOutArgs) {
        const std::string Out = Path("out.raw");
        const std::string Command = "sox -D " + AIn + " -t raw " + AOutArgs + " " + Out + " 2>&1";
        EXPECT_EQ(std::system(Command.c_str()), 0) << Command;
        std::ifstream In(Out, std::ios::binary);
        return std::vector<Byte>((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    }

    TTestFolder FFolder;
};

// Eight 1024-frame stereo blocks: the reference values first, then a sweep
// over the whole 16-bit range.
std::vector<std::int16_t> TestSignal() {
    std::vector<std::int16_t> S(8 * 1024 * 2);
    for (std::size_t I = 0; I < S.size(); ++I)
        S[I] = static_cast<std::int16_t>(std::int32_t(I * 8191 % 65536) - 32768);
    const std::int16_t Firsts[] = {1000, 10000, 32767, -32768, 4, 0};
    std::copy(std::begin(Firsts), std::end(Firsts), S.begin());
    return S;
}

// Runs ASignal (stereo 11025 Hz, 1024-frame buffers) through compressor and
// decompressor, both with ACodec.
void RunBackToBack(TCodecRig& ARig, const std::vector<Byte>& ACodec, const std::vector<std::int16_t>& ASignal) {
    AddItem(ARig.Compressor->Compressions(), ACodec);
    ARig.Decompressor->Decompressions()->Clear();
    AddItem(ARig.Decompressor->Decompressions(), ACodec);
    ARig.StartWave(Pcm16Wave(2, 11025));
    for (std::size_t Pos = 0; Pos < ASignal.size(); Pos += 2048)
        ARig.Send(AudioOf(std::vector<std::int16_t>(ASignal.begin() + Pos, ASignal.begin() + Pos + 2048), 2, 11025));
    ARig.Stop();
}

std::vector<Byte> TapBytes(TCodecRig& ARig) {
    std::vector<Byte> R;
    for (const TBufferDelivery& D : ARig.Tap->Deliveries())
        if (D.Buffer) {
            const auto B = BytesOf(D.Buffer);
            R.insert(R.end(), B.begin(), B.end());
        }
    return R;
}

} // namespace

TEST_F(SoxFixture, MuLawBackToBackIsTheG711RoundTrip) {
    const auto In = TestSignal();
    TCodecRig Rig(TCodecRig::TShape::BackToBack);
    RunBackToBack(Rig, DemoBlock(), In);

    for (const TBufferDelivery& D : Rig.Tap->Deliveries())
        if (D.Buffer) {
            EXPECT_EQ(BytesOf(D.Buffer).size(), 2048u);
        }
    const auto Buffers = Rig.DownBuffers();
    ASSERT_EQ(Buffers.size(), 8u);
    for (const auto& B : Buffers)
        EXPECT_EQ(Supports<ISNAudioBuffer>(B)->GetSize(), 1024u);
    const auto Out = Rig.DownSamples();
    ASSERT_EQ(Out.size(), In.size());
    for (std::size_t I = 0; I < In.size(); ++I)
        ASSERT_EQ(Out[I], MuLawDecode(MuLawEncode(In[I]))) << "sample " << I << " = " << In[I];
    EXPECT_EQ(std::vector<std::int16_t>(Out.begin(), Out.begin() + 6),
              (std::vector<std::int16_t>{988, 9852, 32124, -32124, 8, 0}));
}

TEST_F(SoxFixture, SoxDecodesWhatTheCompressorSendsToWhatTheDecompressorGives) {
    const auto In = TestSignal();
    const Word Tags[] = {acm::TagMuLaw, acm::TagALaw, acm::TagImaAdpcm, acm::TagMsAdpcm};
    for (Word Tag : Tags) {
        SCOPED_TRACE(Tag);
        const auto Codec = CodecBlock(Tag, 2, 11025);
        TCodecRig Rig(TCodecRig::TShape::BackToBack);
        RunBackToBack(Rig, Codec, In);
        const auto Coded = TapBytes(Rig);
        const auto Raw = SoxRaw(WriteWave("coded.wav", Codec, Coded), "-e signed-integer -b 16");
        const auto Theirs = ToSamples(Raw.data(), Raw.size());
        const auto Ours = Rig.DownSamples();
        EXPECT_EQ(Ours, Theirs);
        // Nothing of the input is lost at the stop (a block codec's last partial block included).
        EXPECT_GE(Ours.size(), In.size());
    }
}

TEST_F(SoxFixture, G711EncodersDifferFromSoxsByAtMostOneCode) {
    std::vector<std::int16_t> All(65536);
    for (std::size_t I = 0; I < All.size(); ++I)
        All[I] = static_cast<std::int16_t>(std::int32_t(I) - 32768);
    const acm::WaveFormatEx From = acm::MakePcm(1, 8000, 16);
    const auto* FromBytes = reinterpret_cast<const Byte*>(&From);
    const std::string Source = WriteWave("all.wav", std::vector<Byte>(FromBytes, FromBytes + sizeof From), ToBytes(All));
    struct Case {
        Word Tag;
        const char* Sox;
        Byte Xor, PositiveSign; // code ^ Xor: sign bit set for PositiveSign, 7-bit magnitude
    };
    const Case Cases[] = {{acm::TagMuLaw, "-e u-law", 0xFF, 0x00}, {acm::TagALaw, "-e a-law", 0x55, 0x80}};
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Sox);
        const auto Ours = ConvertWhole(&From, CodecBlock(C.Tag, 1, 8000).data(), ToBytes(All));
        ASSERT_EQ(Ours.size(), All.size());
        const auto Theirs = SoxRaw(Source, C.Sox + std::string(" -b 8"));
        ASSERT_EQ(Theirs.size(), All.size());
        // Distance in quantisation levels, across zero too.
        auto Level = [&](Byte ACode) {
            const int Code = ACode ^ C.Xor;
            const int Magnitude = Code & 0x7F;
            return ((Code & 0x80) == C.PositiveSign) ? Magnitude : -Magnitude - 1;
        };
        int Differing = 0, Worst = 0;
        for (std::size_t I = 0; I < All.size(); ++I) {
            const int D = std::abs(Level(Ours[I]) - Level(Theirs[I]));
            Worst = std::max(Worst, D);
            Differing += D != 0;
        }
        // sox rounds where ours truncates: about a thousand inputs of the
        // 65,536 land on the neighbouring level, none further.
        EXPECT_LE(Worst, 1);
        EXPECT_LT(Differing, 1500);
        std::printf("%s: %d of 65536 inputs one level apart\n", C.Sox, Differing);
    }
}
