// The player against an independent reader: files of every WAVE encoding
// sox writes, mono to 8 channels, played through the player must give the
// samples sox's own decoding of the same file gives (PCM as stored, every
// other encoding as 16-bit PCM).
#include <cstdlib>

#include "PlayerTestSupport.h"

using namespace playertest;

namespace {

class PlayerSoxOracle : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        if (!SoxAvailable())
            GTEST_SKIP() << "sox is not installed (tools/setup installs it)";
    }
};

TEST_F(PlayerSoxOracle, EveryEncodingPlaysAsSoxDecodesIt) {
    struct TCase {
        const char* What;
        const char* Encoding; // sox options of the file
        int Channels;
        const char* Raw;      // sox options of the reference: the player's output format
        int SampleBytes;      // of the player's output
        int Tolerance;        // in 16-bit steps; 0: byte for byte
        bool Padded;          // sox decodes whole codec blocks, padding included
    };
    const char* S16 = "-e signed -b 16";
    const TCase Cases[] = {
        {"PCM 8-bit mono", "-e unsigned -b 8", 1, "-e unsigned -b 8", 1, 0, false},
        {"PCM 16-bit stereo", "-e signed -b 16", 2, S16, 2, 0, false},
        {"PCM 16-bit 8 channels (extensible)", "-e signed -b 16", 8, S16, 2, 0, false},
        {"PCM 24-bit stereo (extensible)", "-e signed -b 24", 2, "-e signed -b 24", 3, 0, false},
        {"PCM 32-bit 6 channels (extensible)", "-e signed -b 32", 6, "-e signed -b 32", 4, 0, false},
        {"float 32-bit stereo", "-e floating-point -b 32", 2, S16, 2, 1, false},
        {"float 32-bit 8 channels (extensible)", "-e floating-point -b 32", 8, S16, 2, 1, false},
        {"float 64-bit mono", "-e floating-point -b 64", 1, S16, 2, 1, false},
        {"mu-law stereo", "-e u-law", 2, S16, 2, 0, false},
        {"A-law mono", "-e a-law", 1, S16, 2, 0, false},
        {"IMA ADPCM mono", "-e ima-adpcm", 1, S16, 2, 0, true},
        {"IMA ADPCM stereo", "-e ima-adpcm", 2, S16, 2, 0, true},
        {"MS ADPCM mono", "-e ms-adpcm", 1, S16, 2, 0, true},
        {"MS ADPCM stereo", "-e ms-adpcm", 2, S16, 2, 0, true},
    };
    const int Frames = 3001; // odd, so the last block is short and codec blocks are padded
    int Index = 0;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string File = "f" + std::to_string(Index) + ".wav", Raw = "f" + std::to_string(Index++) + ".raw";
        ASSERT_TRUE(Sox("-r 11025 -c " + std::to_string(C.Channels) + " -n " + C.Encoding + " " + File + " synth " +
                        std::to_string(Frames) + "s sine 440 sine 660 triangle 500 sawtooth 300 gain -1"));
        ASSERT_TRUE(Sox("-D " + File + " -t raw " + C.Raw + " " + Raw));
        std::vector<Byte> Want = ReadFile(Raw);
        const std::vector<Byte> Got = PlayAll(File);
        ASSERT_EQ(Got.size(), std::size_t(Frames * C.Channels * C.SampleBytes));
        if (C.Padded) {
            ASSERT_GT(Want.size(), Got.size());
            Want.resize(Got.size());
        }
        ASSERT_EQ(Got.size(), Want.size());
        if (C.Tolerance == 0) {
            EXPECT_TRUE(Got == Want);
            continue;
        }
        int Worst = 0;
        for (std::size_t I = 0; I + 1 < Got.size(); I += 2) {
            const int A = std::int16_t(Got[I] | (Got[I + 1] << 8)), B = std::int16_t(Want[I] | (Want[I + 1] << 8));
            Worst = std::max(Worst, std::abs(A - B));
        }
        EXPECT_LE(Worst, C.Tolerance);
    }
}

} // namespace
