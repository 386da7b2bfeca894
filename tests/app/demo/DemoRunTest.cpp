// The demo end to end, in process: Form1 created from its compiled-in
// description plays a generated "Demo.wav" through the compressor, the two
// generic filters joined by the form's handlers, the decompressor and the
// audio output onto the real-time WAV-file device, whose event log and output
// file are then checked.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ProgramStartup.h"
#include "app/Unit1.h"
#include "audio/SNAudioOut.h"
#include "audio/SNWavePlayer.h"
#include "platform/core/PlatformThreads.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFGenericFilter.h"
#include "streaming/DFStreamTypes.h"
#include "tests/app/demo/DemoRunSupport.h"
#include "tests/support/MessageLoopSupport.h"

namespace {

using namespace demo_test;

// Records the kind of every operation and the full name of the thread it
// arrived on, from a binary source pin it is attached to as an extra sink.
class TThreadRecorder : public TComponent {
    PN_CLASS(TThreadRecorder, TComponent)
    explicit TThreadRecorder(TComponent* AOwner) : TComponent(AOwner) {
        FPin = Create<TDFPNBinarySinkPin>(this, nullptr, MakeMethod<&TThreadRecorder::Arrived>(this));
    }
    ~TThreadRecorder() override { ::Free(FPin); }
    TDFPNBinarySinkPin* Pin() const { return FPin; }

    struct TEntry {
        std::string Kind, Thread;
    };
    std::vector<TEntry> Entries() {
        std::lock_guard<std::mutex> G(FLock);
        return FEntries;
    }
    // Threads that delivered operations of AKind.
    std::set<std::string> ThreadsOf(const std::string& AKind) {
        std::set<std::string> R;
        for (const TEntry& E : Entries())
            if (E.Kind == AKind)
                R.insert(E.Thread);
        return R;
    }

private:
    TPNNotifyResult Arrived(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState) {
        std::lock_guard<std::mutex> G(FLock);
        FEntries.push_back({Operation->Instance()->ClassName(), CurrentThreadName()});
        return {};
    }
    TDFPNBinarySinkPin* FPin;
    std::mutex FLock;
    std::vector<TEntry> FEntries;
};

// What one run left behind.
struct TRunResult {
    std::vector<std::string> Log; // the WAV-file device's events
    TWaveRead Output;
    std::set<std::string> BufferThreads, StartThreads, StopThreads;
    bool PlayerEnabledAfterEnd = true;
    Integer LiveClockGensAfterEnd = -1;
    bool MasterClockAfterEnd = true;
};

class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        ProgramStartup();
        OutPath = Dir.Path + "/out.wav";
        WaveOutSetMapperSetting("file:" + OutPath);
    }
    void TearDown() override {
        WaveOutSetMapperSetting(std::nullopt);
        ProgramShutdown();
    }

    // Creates Form1 in the scratch directory, plays until the end (or until
    // AQuitAfterBlocks blocks have passed the link), destroys the form.
    TRunResult Run(std::optional<int> AQuitAfterBlocks = std::nullopt) {
        TRunResult R;
        TForm1* Form = CreateForm1(nullptr);
        auto* Recorder = Create<TThreadRecorder>(nullptr);
        Form->DFGenericFilter2->OutputPin()->ConnectAfter(Recorder->Pin(), nullptr);
        auto Blocks = [&] { return int(Recorder->ThreadsOf("TPNSuppliedBufferOperation").size() ? CountBuffers(*Recorder) : 0); };
        if (AQuitAfterBlocks)
            EXPECT_TRUE(PumpUntil([&] { return Blocks() >= *AQuitAfterBlocks; }, 20000));
        else
            EXPECT_TRUE(PumpUntil([&] { return Form->PlaybackEnded(); }, 20000)) << "playback did not end";
        if (!AQuitAfterBlocks) {
            R.PlayerEnabledAfterEnd = Form->SNWavePlayer1->GetEnabled();
            R.LiveClockGensAfterEnd = LiveClockGens();
            R.MasterClockAfterEnd = MasterClockExists();
        }
        Form->Free();
        R.BufferThreads = Recorder->ThreadsOf("TPNSuppliedBufferOperation");
        R.StartThreads = Recorder->ThreadsOf("TPNStartSampleRateOperation");
        R.StopThreads = Recorder->ThreadsOf("TPNStopOperation");
        Recorder->Free();
        R.Log = WaveFileSinkLog(OutPath);
        R.Output = ReadWave(OutPath);
        return R;
    }
    static int CountBuffers(TThreadRecorder& ARecorder) {
        int N = 0;
        for (const auto& E : ARecorder.Entries())
            N += E.Kind == "TPNSuppliedBufferOperation";
        return N;
    }

    TScratchDirectory Dir;
    std::string OutPath;
};

TEST(MuLawReference, MatchesPublishedValues) {
    const std::pair<int, int> Cases[] = {{0, 0}, {4, 8}, {1000, 988}, {10000, 9852}, {32767, 32124}, {-32768, -32124}};
    for (auto [In, Out] : Cases)
        EXPECT_EQ(MuLawRoundTrip(std::int16_t(In)), Out) << In;
}

TEST_F(DemoRun, PlaysTheFileThroughTheLinkOntoTheDevice) {
    const auto Input = FixtureSignal(5000, 2);
    WriteFixture("Demo.wav", Input, 11025, 2);
    const TRunResult R = Run();

    // Device: opened once with the decoder's format, paused at once, four
    // prefill writes (4 x 92 ms > 300 ms) then the restart, the last block.
    std::vector<std::string> Expected = {"open 65534 2 11025 16", "pause", "write 4096", "write 4096",
                                         "write 4096", "write 4096", "restart", "write 3616"};
    std::vector<std::string> Seen;
    for (const std::string& E : R.Log)
        if (E.starts_with("open") || E == "pause" || E == "restart" || E.starts_with("write"))
            Seen.push_back(E);
    EXPECT_EQ(Seen, Expected);

    // Output: every sample is the mu-law round trip of its input sample.
    ASSERT_TRUE(R.Output.Valid);
    EXPECT_EQ(R.Output.Channels, 2);
    EXPECT_EQ(R.Output.Rate, 11025u);
    ASSERT_EQ(R.Output.Samples.size(), Input.size());
    int Mismatches = 0;
    for (std::size_t I = 0; I < Input.size(); ++I)
        if (R.Output.Samples[I] != MuLawRoundTrip(Input[I]) && ++Mismatches <= 5)
            ADD_FAILURE() << "sample " << I << ": in " << Input[I] << " out " << R.Output.Samples[I];
    EXPECT_EQ(Mismatches, 0);

    // Threads: blocks cross the link on the player's clock thread; the start
    // and stop handlers run on the main thread.
    EXPECT_EQ(R.BufferThreads, std::set<std::string>{"SNWavePlayer1.TDFClockGen"});
    EXPECT_EQ(R.StartThreads, std::set<std::string>{CurrentThreadName()});
    EXPECT_EQ(R.StopThreads, std::set<std::string>{CurrentThreadName()});

    // After the end: the player is disabled, no clock generator is left and
    // the 1 ms timer is gone.
    EXPECT_FALSE(R.PlayerEnabledAfterEnd);
    EXPECT_EQ(R.LiveClockGensAfterEnd, 0);
    EXPECT_FALSE(R.MasterClockAfterEnd);
}

} // namespace
