// Captions: an AVI file with an audio and a text stream raises OnCaptionText
// with the text of the text samples that fall within each block, before the
// block is sent.
#include <cstring>

#include "PlayerTestSupport.h"

using namespace playertest;

namespace {

class PlayerCaptionTest : public PlayerFixture {
public:
    void Caption(TObject*, std::string AText) { Captions.push_back({Capture->Buffers(), AText}); }

protected:
    std::vector<std::pair<int, std::string>> Captions; // blocks sent before, text
};

TEST_F(PlayerCaptionTest, TextSamplesArriveAtTheBlockTheyFallIn) {
    // Audio: 5000 frames of 16-bit stereo 11025 Hz in three chunks. Text: 100
    // samples per second (10 ms each), one chunk per sample, "Hello" at 0 ms
    // and "World" at 300 ms (frame 3307, in the fourth block of 1024 frames).
    const auto Audio = Pcm16Frames(5000, 2);
    std::vector<std::pair<int, std::vector<Byte>>> Chunks;
    Chunks.push_back({0, std::vector<Byte>(Audio.begin(), Audio.begin() + 8000)});
    Chunks.push_back({0, std::vector<Byte>(Audio.begin() + 8000, Audio.begin() + 15000)});
    Chunks.push_back({0, std::vector<Byte>(Audio.begin() + 15000, Audio.end())});
    for (int I = 0; I < 50; ++I) {
        const char* Text = I == 0 ? "Hello" : I == 30 ? "World" : "";
        Chunks.push_back({1, std::vector<Byte>(Text, Text + std::strlen(Text))});
    }
    const auto File = RiffBuilder::Avi({{"auds", 4, 44100, 0, 5000, 4, RiffBuilder::Fmt(1, 2, 11025, 44100, 4, 16)},
                                        {"txts", 1, 100, 0, 50, 0, {}}},
                                       Chunks);
    NewPlayer();
    Player->SetClockSource(csExternal);
    Player->SetOnCaptionText(MakeMethod<&PlayerCaptionTest::Caption>(this));
    Player->SetFileName(Write("captions.avi", File));
    PumpToEnd();
    EXPECT_EQ(Captions, (std::vector<std::pair<int, std::string>>{{0, "Hello"}, {3, "World"}}));
    EXPECT_EQ(Capture->FrameBytes(), Audio);
    EXPECT_EQ(Capture->BlockFrames(), (std::vector<Integer>{1024, 1024, 1024, 1024, 904}));
}

} // namespace
