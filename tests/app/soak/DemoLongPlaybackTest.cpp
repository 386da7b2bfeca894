// Seven minutes of continuous playback (not looped) of a generated file
// through the real-time WAV-file device: the output is whole (every frame
// equals the mu-law round trip of its input frame, none missing or added)
// and the audio output's device never ran dry between two blocks. The
// player's clock must deliver the blocks at the rate the device plays them,
// or the output's 300 ms reserve runs out after a few minutes.
// PN_LONG_PLAY_SECONDS shortens or lengthens the file (default 420).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ProgramStartup.h"
#include "app/Unit1.h"
#include "audio/SNAudioOut.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "tests/app/demo/DemoRunSupport.h"
#include "tests/support/MessageLoopSupport.h"
#include "tools/demowav/DemoWave.h"

namespace {

using namespace demo_test;

TEST(DemoLongPlayback, SevenMinutesThroughTheRealTimeWavFileArriveWholeWithoutUnderrun) {
    const char* Env = std::getenv("PN_LONG_PLAY_SECONDS");
    const int Seconds = Env ? std::atoi(Env) : 420;
    ASSERT_GE(Seconds, 10);

    TScratchDirectory Dir;
    const auto Music = DemoMusic(11025u * Seconds, 11025, 2);
    ASSERT_TRUE(WriteWaveFile("Demo.wav", Music, 11025, 2));
    const std::string Out = Dir.Path + "/out.wav";

    ProgramStartup();
    WaveOutSetMapperSetting("file:" + Out);
    TForm1* Form = CreateForm1(nullptr);
    const bool Ended = PumpUntil([&] { return Form->PlaybackEnded(); }, (Seconds + 60) * 1000ull);
    const std::uint64_t Underruns = Form->SNAudioOut1->Underruns();
    Form->Free();
    WaveOutSetMapperSetting(std::nullopt);
    ProgramShutdown();

    ASSERT_TRUE(Ended) << "playback did not end";
    EXPECT_EQ(Underruns, 0u);
    const TWaveRead Wave = ReadWave(Out);
    ASSERT_TRUE(Wave.Valid);
    ASSERT_EQ(Wave.Samples.size(), Music.size());
    std::size_t Wrong = 0, First = Music.size();
    for (std::size_t I = 0; I < Music.size(); ++I)
        if (Wave.Samples[I] != MuLawRoundTrip(Music[I])) {
            First = std::min(First, I);
            ++Wrong;
        }
    EXPECT_EQ(Wrong, 0u) << "first at sample " << First;
}

} // namespace
