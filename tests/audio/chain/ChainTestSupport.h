// Shared pieces of the chain tests: the system started for each test, a
// wave player and an audio output (on a WAV file in a scratch folder) with
// the test's components between them, a test signal, and what the WAV file
// holds compared with what was expected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/ProgramStartup.h"
#include "audio/SNAudioOut.h"
#include "audio/SNWavePlayer.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "tests/support/MessageLoopSupport.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/WaveFileSupport.h"

namespace chaintest {

using pn_test::TestSignal;

struct TInput {
    std::uint32_t Rate;
    std::uint16_t Channels;
};
// The inputs of the chain tests, 22050 frames each: 2 s of stereo at
// 11025 Hz (blocks of 1024 frames, 4096 bytes) and 0.5 s of mono at 44.1 kHz
// (blocks of 2048 bytes).
inline constexpr TInput Inputs[] = {{11025, 2}, {44100, 1}};
inline constexpr std::uint32_t InputFrames = 22050;

struct TComparison {
    std::size_t Frames = 0;    // in the WAV file
    std::size_t Differing = 0; // samples that differ, or are missing or extra
    int MaxDiff = 0;           // the largest |difference| of the samples present in both
};

inline TComparison Compare(const std::vector<std::int16_t>& AExpected, const pn_test::TWaveRead& AOut,
                           std::uint16_t AChannels) {
    TComparison R;
    R.Frames = AOut.Samples.size() / AChannels;
    const std::size_t Both = std::min(AExpected.size(), AOut.Samples.size());
    R.Differing = std::max(AExpected.size(), AOut.Samples.size()) - Both;
    for (std::size_t I = 0; I < Both; ++I) {
        const int D = std::abs(int(AExpected[I]) - int(AOut.Samples[I]));
        R.Differing += D != 0;
        R.MaxDiff = std::max(R.MaxDiff, D);
    }
    return R;
}

inline std::ostream& operator<<(std::ostream& S, const TComparison& C) {
    return S << C.Frames << " frames, " << C.Differing << " differing samples, max |diff| " << C.MaxDiff;
}

// Each test: the system started, Owner holding the player ("Player1") and
// the output ("Output1", on the WAV file OutPath) that Build makes, with
// whatever the test puts between them.
class AudioChain : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramStartup();
        InPath = Dir.Path + "/in.wav";
    }
    void TearDown() override {
        if (Owner)
            Owner->Free();
        WaveOutSetMapperSetting(std::nullopt);
        ProgramShutdown();
    }

    // The input file in AInput's format; returns its samples.
    std::vector<std::int16_t> WriteInput(const TInput& AInput) {
        std::vector<std::int16_t> Samples = TestSignal(InputFrames, AInput.Channels);
        pn_test::WriteWave16(InPath, Samples, AInput.Rate, AInput.Channels);
        return Samples;
    }

    // The player and the output; ATarget is "file:" (real time) or
    // "filefast:" (as fast as written). Each build plays into a file of
    // its own: the streams of one process would go on in one file.
    void Build(const std::string& ATarget) {
        OutPath = Dir.Path + "/out" + std::to_string(++Builds) + ".wav";
        WaveOutSetMapperSetting(ATarget + OutPath);
        Owner = Create<TComponent>(nullptr);
        Owner->SetName("Form1");
        Player = Create<TSNWavePlayer>(Owner);
        Player->SetName("Player1");
        Out = Create<TSNAudioOut>(Owner);
        Out->SetName("Output1");
        Out->SetOnPlayedOut(MakeMethod<&AudioChain::PlayedOut>(this));
        PlayedOutCount = 0;
        OnMainThread = true;
    }

    // Connects, and says why when the pins refuse.
    static void Link(TPNBasicPin* ASource, TPNBasicPin* ASink) {
        EXPECT_TRUE(ASink->Connect(ASource)) << ASink->ConnectionError(ASource);
    }

    // Plays the input file to the end of the sound; with APumped the test
    // pumps the player block by block on this thread instead of its clock.
    bool Play(bool APumped) {
        if (APumped)
            Player->SetClockSource(csExternal);
        Player->SetFileName(InPath);
        return PumpUntil(
            [&] {
                if (APumped && Player->GetEnabled())
                    Player->Pump();
                return PlayedOutCount > 0;
            },
            20000);
    }

    // What the output wrote, read once the output is freed.
    pn_test::TWaveRead Result() {
        if (Owner)
            Owner->Free();
        Owner = nullptr;
        return pn_test::ReadWave(OutPath);
    }

    // The output wrote AExpected in AInput's format: every frame, each
    // sample exact.
    void ExpectOutput(const std::vector<std::int16_t>& AExpected, const TInput& AInput) {
        const pn_test::TWaveRead W = Result();
        ASSERT_TRUE(W.Valid);
        EXPECT_EQ(W.Channels, AInput.Channels);
        EXPECT_EQ(W.Rate, AInput.Rate);
        const TComparison C = Compare(AExpected, W, AInput.Channels);
        EXPECT_EQ(C.Frames, InputFrames) << C;
        EXPECT_EQ(C.Differing, 0u) << C;
    }

    // OnPlayedOut; AfterPlayedOut runs inside it.
    void PlayedOut(TObject*) {
        ++PlayedOutCount;
        OnMainThread = OnMainThread && CurrentThreadId() == MainThreadID();
        if (AfterPlayedOut)
            AfterPlayedOut();
    }

    pn_test::TScratchDirectory Dir;
    std::string InPath, OutPath;
    int Builds = 0;
    TComponent* Owner = nullptr;
    TSNWavePlayer* Player = nullptr;
    TSNAudioOut* Out = nullptr;
    int PlayedOutCount = 0;
    bool OnMainThread = true;
    std::function<void()> AfterPlayedOut;
};

} // namespace chaintest
