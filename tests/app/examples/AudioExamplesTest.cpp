// The audio examples as their users run them: PlayFile and OwnProcessing on
// a WAV file, with the sound output named by an argument or by PN_WAVEOUT,
// writing a real-time WAV file that must hold every frame of the input
// (halved by OwnProcessing's gain stage) when the program has ended, and
// Playlist on three files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/ChildProcess.h"
#include "tests/support/WaveFileSupport.h"

namespace {

using namespace pn_test;

TEST(AudioExamples, PlayEveryFrameAndEndByThemselves) {
    struct TCase {
        const char* Program;
        std::uint32_t Rate;
        std::uint16_t Channels;
        bool TargetInEnvironment;
        double Gain; // what the program does to each sample
    } Cases[] = {
        {PN_PLAY_FILE, 11025, 2, false, 1.0},
        {PN_PLAY_FILE, 44100, 1, true, 1.0},
        {PN_OWN_PROCESSING, 44100, 1, false, 0.5},
        {PN_OWN_PROCESSING, 11025, 2, true, 0.5},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Program << ", " << C.Rate << " Hz, " << C.Channels << " channels");
        TScratchDirectory Dir;
        const std::vector<std::int16_t> In = TestSignal(22050, C.Channels);
        WriteWave16(Dir.Path + "/in.wav", In, C.Rate, C.Channels);
        const std::string Target = "file:" + Dir.Path + "/out.wav";
        TChildProcess::TOptions O;
        O.Arguments = {Dir.Path + "/in.wav"};
        if (C.TargetInEnvironment)
            O.Environment = {{"PN_WAVEOUT", Target}};
        else
            O.Arguments.push_back(Target);
        O.OutputPath = Dir.Path + "/said.txt";
        TChildProcess P(C.Program, O);
        ASSERT_TRUE(P.Wait(30000)) << "still running";
        EXPECT_EQ(P.ExitCode(), 0) << P.Output();
        const TWaveRead Out = ReadWave(Dir.Path + "/out.wav");
        ASSERT_TRUE(Out.Valid);
        EXPECT_EQ(Out.Rate, C.Rate);
        EXPECT_EQ(Out.Channels, C.Channels);
        ASSERT_EQ(Out.Samples.size(), In.size()) << "every frame, none added";
        std::size_t Differing = 0;
        for (std::size_t I = 0; I < In.size(); ++I)
            Differing += Out.Samples[I] != std::clamp(std::lround(In[I] * C.Gain), -32768L, 32767L);
        EXPECT_EQ(Differing, 0u);
    }
}

// Three files of one format, each started in the output's OnPlayedOut,
// into one real-time WAV file: it holds all of them in order.
TEST(AudioExamples, PlaylistPlaysEveryFileWholeIntoOneFile) {
    TScratchDirectory Dir;
    std::vector<std::int16_t> All;
    TChildProcess::TOptions O;
    for (const std::uint32_t Frames : {4410u, 11025u, 2205u}) {
        const std::vector<std::int16_t> In = TestSignal(Frames, 2);
        const std::string Path = Dir.Path + "/in" + std::to_string(Frames) + ".wav";
        WriteWave16(Path, In, 44100, 2);
        O.Arguments.push_back(Path);
        // Each file starts where the one before ended.
        All.insert(All.end(), In.begin(), In.end());
    }
    O.Environment = {{"PN_WAVEOUT", "file:" + Dir.Path + "/out.wav"}};
    O.OutputPath = Dir.Path + "/said.txt";
    TChildProcess P(PN_PLAYLIST, O);
    ASSERT_TRUE(P.Wait(30000)) << "still running";
    EXPECT_EQ(P.ExitCode(), 0) << P.Output();
    const TWaveRead Out = ReadWave(Dir.Path + "/out.wav");
    ASSERT_TRUE(Out.Valid);
    EXPECT_EQ(Out.Rate, 44100u);
    ASSERT_EQ(Out.Samples.size(), All.size()) << "every frame of every file";
    EXPECT_TRUE(Out.Samples == All) << "the files in order, each sample exact";
}

TEST(AudioExamples, ReportErrorsInTheirExitStatus) {
    TScratchDirectory Dir;
    struct TCase {
        std::vector<std::string> Arguments;
        int Status;
        const char* Said;
    } Cases[] = {
        {{}, 2, "usage: "},
        {{Dir.Path + "/missing.wav", "null"}, 1, "Can't open file"},
    };
    for (const char* Program : {PN_PLAY_FILE, PN_OWN_PROCESSING, PN_PLAYLIST})
        for (const TCase& C : Cases) {
            SCOPED_TRACE(Program);
            TChildProcess::TOptions O;
            O.Arguments = C.Arguments;
            O.OutputPath = Dir.Path + "/said.txt";
            TChildProcess P(Program, O);
            ASSERT_TRUE(P.Wait(30000));
            EXPECT_EQ(P.ExitCode(), C.Status);
            EXPECT_NE(P.Output().find(C.Said), std::string::npos) << P.Output();
        }
}

} // namespace
