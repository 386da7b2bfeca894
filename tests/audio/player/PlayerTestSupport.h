// Shared pieces of the player tests: a fixture with a capturing sink, a
// temporary folder for generated files, the manual 1 ms timer and helpers to
// run a player to its end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "audio/SNWavePlayer.h"
#include "platform/mmtimer/PlatformMMTimer.h"
#include "tests/support/AudioCaptureSupport.h"
#include "tests/support/MessageLoopSupport.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/TestFolder.h"
#include "tests/support/ThreadTestSupport.h"

namespace playertest {

using pn_test::RiffBuilder;

// 16-bit frames whose samples tell their frame and channel apart.
inline std::vector<Byte> Pcm16Frames(int AFrames, int AChannels) {
    std::vector<Byte> D;
    for (int F = 0; F < AFrames; ++F)
        for (int C = 0; C < AChannels; ++C) {
            const auto V = static_cast<std::uint16_t>(F * 7 + C * 1000 - 20000);
            D.push_back(Byte(V));
            D.push_back(Byte(V >> 8));
        }
    return D;
}

inline std::vector<Byte> Pcm16Wave(int AFrames, int AChannels, std::uint32_t ARate) {
    const auto Align = std::uint16_t(2 * AChannels);
    return RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(1, std::uint16_t(AChannels), ARate,
                                                                       ARate * Align, Align, 16)),
                              RiffBuilder::Of("data", Pcm16Frames(AFrames, AChannels))});
}

// An OnStop handler that counts its calls and the most that ran at once;
// OnFirst runs inside the first call, OnEach inside every call (both are
// set before the player can stop, and either may throw).
struct TStopRecorder {
    std::atomic<int> Calls{0};
    std::atomic<int> Running{0};
    std::atomic<int> MostAtOnce{0};
    std::function<void()> OnFirst;
    std::function<void()> OnEach;
    void Stopped(TObject*) {
        const int Now = Running.fetch_add(1) + 1;
        struct TLeave {
            std::atomic<int>& Running;
            ~TLeave() { Running.fetch_sub(1); }
        } Leave{Running};
        for (int Most = MostAtOnce.load(); Now > Most && !MostAtOnce.compare_exchange_weak(Most, Now);) {
        }
        if (Calls.fetch_add(1) == 0 && OnFirst)
            OnFirst();
        if (OnEach)
            OnEach();
    }
    TNotifyEvent Event() { return MakeMethod<&TStopRecorder::Stopped>(this); }
};

// Counts its deletions; owned by a player, it goes when the player is deleted.
class TDeletionProbe : public TComponent {
    PN_CLASS(TDeletionProbe, TComponent)
    TDeletionProbe(TComponent* AOwner, std::atomic<int>& ADeletions) : TComponent(AOwner), FDeletions(ADeletions) {}
    ~TDeletionProbe() override { ++FDeletions; }

private:
    std::atomic<int>& FDeletions;
};

inline bool SoxAvailable() { return std::system("sox --version > /dev/null 2>&1") == 0; }

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MMTimerSetManual(true);
        FFolder.Make("player");
        Capture = Create<TAudioCapture>(nullptr);
    }
    void TearDown() override {
        if (Player)
            Player->Free();
        ProcessPending();
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
        Capture->Free();
        MMTimerSetManual(false);
        FFolder.Remove();
    }

    std::string Write(const std::string& AName, const std::vector<Byte>& ABytes) {
        const std::string Path = (FFolder.Path() / AName).string();
        std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
        return Path;
    }
    std::string PathOf(const std::string& AName) const { return (FFolder.Path() / AName).string(); }

    // Runs sox with the arguments; names of files are taken in the test's folder.
    bool Sox(const std::string& AArguments) {
        const std::string Command = "cd '" + FFolder.Path().string() + "' && sox " + AArguments + " 2>&1";
        const bool Ok = std::system(Command.c_str()) == 0;
        EXPECT_TRUE(Ok) << Command;
        return Ok;
    }
    std::vector<Byte> ReadFile(const std::string& AName) {
        std::ifstream In(PathOf(AName), std::ios::binary);
        return std::vector<Byte>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    }

    // A player on AName, clocked by the test, run to its end; the frames it sent.
    std::vector<Byte> PlayAll(const std::string& AName, Integer ABufferSize = 1024) {
        NewPlayer();
        Player->SetClockSource(csExternal);
        Player->SetBufferSize(ABufferSize);
        Player->SetFileName(PathOf(AName));
        PumpToEnd();
        std::vector<Byte> R = Capture->FrameBytes();
        Player->Free();
        Player = nullptr;
        Capture->Clear();
        return R;
    }

    // Frees the player, drops the capture's handler and deliveries, and waits
    // until no clock generator is left.
    void FreePlayer() {
        Player->Free();
        Player = nullptr;
        Capture->OnBuffer = nullptr;
        Capture->Clear();
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
    }

    // A player named SNWavePlayer1 whose output feeds the capture.
    TSNWavePlayer* NewPlayer(bool AConnect = true) {
        Player = Create<TSNWavePlayer>(nullptr);
        Player->SetName("SNWavePlayer1");
        if (AConnect)
            Player->GetOutputPin()->Connect(Capture->Pin());
        return Player;
    }

    // Pumps an externally clocked player until the end of its data has
    // reached the main thread (at most AMaxBlocks blocks).
    void PumpToEnd(int AMaxBlocks = 100000) {
        for (int I = 0; I < AMaxBlocks && Capture->Count("TPNEndStopOperation") == 0; ++I) {
            Player->Pump();
            ProcessPending();
        }
    }

    // Operations the capture saw, pump requests left out.
    std::vector<std::string> Kinds() {
        std::vector<std::string> R;
        for (const std::string& K : Capture->Kinds())
            if (K != "TPNPumpRequestOperation")
                R.push_back(K);
        return R;
    }

    TAudioCapture* Capture = nullptr;
    TSNWavePlayer* Player = nullptr;
    TTestFolder FFolder;
};

} // namespace playertest
