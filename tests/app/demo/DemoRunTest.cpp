// The demo end to end, in process: Form1 created from its compiled-in
// description plays a generated "Demo.wav" through the compressor, the two
// generic filters joined by the form's handlers, the decompressor and the
// audio output onto the real-time WAV-file device, whose event log and output
// file are then checked.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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
#include "platform/streaming/PlatformFiler.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFGenericFilter.h"
#include "streaming/DFStreamTypes.h"
#include "streaming/DFFilterTypes.h"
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

// Records the thread names of the clock ticks of a clock source pin.
class TClockRecorder : public TComponent {
    PN_CLASS(TClockRecorder, TComponent)
    explicit TClockRecorder(TComponent* AOwner) : TComponent(AOwner) {
        FPin = Create<TPNClockSinkPin>(this, MakeMethod<&TClockRecorder::Tick>(this));
    }
    ~TClockRecorder() override { ::Free(FPin); }
    TPNClockSinkPin* Pin() const { return FPin; }
    std::set<std::string> Threads() {
        std::lock_guard<std::mutex> G(FLock);
        return FThreads;
    }

private:
    void Tick(TPNPin*) {
        std::lock_guard<std::mutex> G(FLock);
        FThreads.insert(CurrentThreadName());
    }
    TPNClockSinkPin* FPin;
    std::mutex FLock;
    std::set<std::string> FThreads;
};

// Form1 with the recorders joined to it once its fields are bound and
// before the components' start-up hooks run (the reader loads the root
// first), so they see the stream from its start.
class TRecordedForm1 : public TForm1 {
    PN_CLASS(TRecordedForm1, TForm1)
    TRecordedForm1(TComponent* AOwner, TThreadRecorder* ALink, TClockRecorder* AClock)
        : TForm1(AOwner), FLink(ALink), FClock(AClock) {}
    void Loaded() override {
        TForm1::Loaded();
        DFGenericFilter2->OutputPin()->ConnectAfter(FLink->Pin(), nullptr);
        SNAudioOut1->ClockOutputPin()->ConnectAfter(FClock->Pin(), nullptr);
    }

private:
    TThreadRecorder* FLink;
    TClockRecorder* FClock;
};

// What one run left behind.
struct TRunResult {
    std::vector<std::string> Log; // the WAV-file device's events
    TWaveRead Output;
    std::set<std::string> BufferThreads, StartThreads, StopThreads, DeviceClockThreads;
    int Blocks = 0; // buffers that crossed the link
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
        WaveFileSinkLogging(true);
    }
    void TearDown() override {
        WaveOutSetMapperSetting(std::nullopt);
        ProgramShutdown();
    }

    // Creates Form1 in the scratch directory, plays until the end (or until
    // AQuitAfterBlocks blocks have passed the link), destroys the form.
    TRunResult Run(std::optional<int> AQuitAfterBlocks = std::nullopt) {
        TRunResult R;
        auto* Recorder = Create<TThreadRecorder>(nullptr);
        auto* Clock = Create<TClockRecorder>(nullptr);
        RegisterUnit1();
        TForm1* Form = Create<TRecordedForm1>(nullptr, Recorder, Clock);
        ReadComponentFromBytes(Form1Description(), Form);
        if (AQuitAfterBlocks)
            EXPECT_TRUE(PumpUntil([&] { return CountBuffers(*Recorder) >= *AQuitAfterBlocks; }, 20000));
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
        R.DeviceClockThreads = Clock->Threads();
        R.Blocks = CountBuffers(*Recorder);
        Recorder->Free();
        Clock->Free();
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
    WriteWave16("Demo.wav", Input, 11025, 2);
    const TRunResult R = Run();

    // Device: opened once with the decoder's format, paused at once, four
    // prefill writes (4 x 92 ms > 300 ms) then the restart, the last block.
    std::vector<std::string> Expected = {"open 65534 2 11025 16", "pause", "write 4096", "write 4096",
                                         "write 4096", "write 4096", "restart", "write 3616"};
    std::vector<std::string> Seen;
    for (const std::string& E : R.Log)
        if (E.starts_with("open") || E == "pause" || E == "restart" || E.starts_with("write"))
            Seen.push_back(E);
    EXPECT_EQ(Seen, Expected) << ::testing::PrintToString(R.Log);
    // The device is reset and closed only when the form is destroyed.
    ASSERT_GE(R.Log.size(), 2u);
    EXPECT_EQ(R.Log[R.Log.size() - 2], "reset") << ::testing::PrintToString(R.Log);
    EXPECT_EQ(R.Log.back(), "close 20000");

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
    // Finished device buffers come back on the output's wave thread.
    EXPECT_EQ(R.DeviceClockThreads, std::set<std::string>{"SNAudioOut1.TSNWaveThread"});

    // After the end: the player is disabled, no clock generator is left and
    // the 1 ms timer is gone.
    EXPECT_FALSE(R.PlayerEnabledAfterEnd);
    EXPECT_EQ(R.LiveClockGensAfterEnd, 0);
    EXPECT_FALSE(R.MasterClockAfterEnd);
}

// A sine of AAmplitude at AHz on every channel, interleaved.
std::vector<std::int16_t> Sine(std::uint32_t AFrames, std::uint16_t AChannels, std::uint32_t ARate, double AHz,
                               double AAmplitude) {
    std::vector<std::int16_t> S;
    for (std::uint32_t I = 0; I < AFrames; ++I)
        S.insert(S.end(), AChannels,
                 std::int16_t(std::lround(AAmplitude * std::sin(2 * 3.14159265358979 * AHz * I / ARate))));
    return S;
}

// The amplitude of AHz in one channel of interleaved samples, by correlation
// over whole periods of the frames from AFirst on.
double ToneAmplitude(const std::vector<std::int16_t>& ASamples, int AChannels, int AChannel, std::size_t AFirst,
                     std::size_t AFrames, double AHz, double ARate) {
    std::complex<double> Sum;
    for (std::size_t I = AFirst; I < AFirst + AFrames; ++I)
        Sum += double(ASamples[I * AChannels + AChannel]) * std::polar(1.0, -2.0 * 3.14159265358979 * AHz * I / ARate);
    return 2.0 * std::abs(Sum) / double(AFrames);
}

TEST_F(DemoRun, EveryInputRatePlaysAtElevenKilohertzWithItsDurationAndLevel) {
    // Inputs at other rates take the compressor's three-stage chain (to and
    // from the codec's PCM format); the decoder always gives 11025 Hz stereo.
    // The output lasts as long as the input (round(frames x 11025 / rate),
    // within a frame: no ringing or silence after the end) and a 1 kHz tone
    // keeps its level within 0.1 dB.
    struct TCase {
        std::uint32_t Rate;
        std::uint16_t Channels;
    } Cases[] = {{8000, 1}, {22050, 2}, {44100, 2}, {48000, 1}};
    const double Amplitude = 16000;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Rate);
        // A file of its own: the runs of one process would go on in one.
        OutPath = Dir.Path + "/out-" + std::to_string(C.Rate) + "Hz.wav";
        WaveOutSetMapperSetting("file:" + OutPath);
        const std::uint32_t Frames = C.Rate + 777;
        WriteWave16("Demo.wav", Sine(Frames, C.Channels, C.Rate, 1000, Amplitude), C.Rate, C.Channels);
        const TRunResult R = Run();
        ASSERT_TRUE(R.Output.Valid);
        EXPECT_EQ(R.Output.Channels, 2);
        EXPECT_EQ(R.Output.Rate, 11025u);
        const double Out = double(R.Output.Samples.size()) / 2;
        EXPECT_NEAR(Out, std::round(double(Frames) * 11025 / C.Rate), 1.0);
        // 800 periods of 1 kHz (8820 frames) from 0.1 s in, on both channels.
        for (int Channel : {0, 1}) {
            const double Level = ToneAmplitude(R.Output.Samples, 2, Channel, 1102, 8820, 1000, 11025);
            EXPECT_NEAR(20 * std::log10(Level / Amplitude), 0.0, 0.1) << "channel " << Channel;
        }
        EXPECT_FALSE(R.PlayerEnabledAfterEnd);
        EXPECT_EQ(R.LiveClockGensAfterEnd, 0);
    }
}

TEST_F(DemoRun, FileShorterThanThePrefillPlaysBothBlocks) {
    // 2000 frames are 181 ms, below the 300 ms prefill: the stop starts the
    // paused device so both blocks play.
    const auto Input = FixtureSignal(2000, 2);
    WriteWave16("Demo.wav", Input, 11025, 2);
    const TRunResult R = Run();
    std::vector<std::string> Seen;
    for (const std::string& E : R.Log)
        if (E == "restart" || E.starts_with("write"))
            Seen.push_back(E);
    EXPECT_EQ(Seen, (std::vector<std::string>{"write 4096", "write 3904", "restart"})) << ::testing::PrintToString(R.Log);
    ASSERT_EQ(R.Output.Samples.size(), Input.size());
    for (std::size_t I = 0; I < Input.size(); ++I)
        ASSERT_EQ(R.Output.Samples[I], MuLawRoundTrip(Input[I])) << I;
}

TEST_F(DemoRun, MissingFileRaisesTheOpenErrorAndLeavesNothingRunning) {
    try {
        TForm1* Form = CreateForm1(nullptr);
        Form->Free();
        FAIL() << "the form was created without Demo.wav";
    } catch (const EDFException& E) {
        const std::string Message = E.what();
        const std::string Prefix = "Can't open file : Demo.wav .";
        EXPECT_EQ(Message.substr(0, Prefix.size()), Prefix) << Message;
        // " - <code> - <code in hex>" of the file layer's result.
        const std::size_t Dash = Message.find(" - ", Prefix.size());
        ASSERT_NE(Dash, std::string::npos) << Message;
        const std::size_t Second = Message.find(" - ", Dash + 3);
        ASSERT_NE(Second, std::string::npos) << Message;
        const long Code = std::stol(Message.substr(Dash + 3, Second - Dash - 3));
        EXPECT_EQ(std::stol(Message.substr(Second + 3), nullptr, 16), Code) << Message;
    }
    EXPECT_EQ(LiveClockGens(), 0);
    EXPECT_FALSE(MasterClockExists());
    EXPECT_TRUE(WaveFileSinkLog(OutPath).empty()) << "the device was opened";
}

TEST_F(DemoRun, QuitDuringPlaybackStopsCleanlyAndLeavesAValidFile) {
    WriteWave16("Demo.wav", FixtureSignal(11025 * 10, 2), 11025, 2);
    const TRunResult R = Run(3);
    EXPECT_GE(R.Blocks, 3);
    EXPECT_LT(R.Blocks, 20);
    EXPECT_EQ(LiveClockGens(), 0);
    EXPECT_FALSE(MasterClockExists());
    ASSERT_TRUE(R.Output.Valid) << "declared " << R.Output.DeclaredDataBytes;
    EXPECT_EQ(R.Output.DeclaredDataBytes % 4, 0u);
    EXPECT_LE(R.Output.DeclaredDataBytes, std::uint32_t(R.Blocks) * 4096);
    ASSERT_GE(R.Log.size(), 2u);
    EXPECT_EQ(R.Log.back().substr(0, 5), "close");
}

TEST_F(DemoRun, PlaysOnAlsaNullDevice) {
    WaveOutSetMapperSetting("alsa:null");
    WriteWave16("Demo.wav", FixtureSignal(5000, 2), 11025, 2);
    const TRunResult R = Run();
    EXPECT_EQ(R.Blocks, 5);
    EXPECT_FALSE(R.PlayerEnabledAfterEnd);
    EXPECT_EQ(R.LiveClockGensAfterEnd, 0);
}

} // namespace
