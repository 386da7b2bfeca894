// The demo looping "Demo.wav" for ten minutes through the real-time null
// device: the decoded stream stays continuous (no block lost or repeated:
// every frame equals the mu-law round trip of the frame of the looped file at
// its position), the audio output does not pile buffers up, peak RSS stays
// within 5% between minute 1 and the end, and the CPU time per played second
// is recorded as a test property.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/ProgramStartup.h"
#include "app/Unit1.h"
#include "audio/SNAudioDecompressor.h"
#include "audio/SNAudioOut.h"
#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNStreamTypes.h"
#include "audio/SNWavePlayer.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "tests/app/demo/DemoRunSupport.h"
#include "tests/support/MessageLoopSupport.h"
#include "tools/demowav/DemoWave.h"

namespace {

using namespace demo_test;

// Checks each decoded frame against the expected looping stream as it
// arrives; keeps only counters, so it does not grow with the run.
class TContinuityCheck : public TComponent {
    PN_CLASS(TContinuityCheck, TComponent)
    TContinuityCheck(TComponent* AOwner, std::vector<std::int16_t> AExpected)
        : TComponent(AOwner), FExpected(std::move(AExpected)) {
        FPin = Create<TSNPNAudioSinkPin>(this, nullptr, MakeMethod<&TContinuityCheck::Arrived>(this));
    }
    ~TContinuityCheck() override { ::Free(FPin); }
    TSNPNAudioSinkPin* Pin() const { return FPin; }

    std::atomic<std::int64_t> Frames{0};   // frames checked
    std::atomic<std::int64_t> BadBlocks{0}; // blocks with a frame out of place
    std::atomic<std::int64_t> Blocks{0};

private:
    TPNNotifyResult Arrived(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState) {
        auto* Supplied = OperationOf<TPNSuppliedBufferOperation>(Operation);
        if (!Supplied)
            return {};
        IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateUniversal(Supplied->Buffer.Get());
        const auto* S = reinterpret_cast<const std::int16_t*>(B->Read());
        const std::size_t Count = B->GetByteSize() / 2;
        const std::size_t Period = FExpected.size();
        std::size_t At = std::size_t(Frames.load() * 2 % std::int64_t(Period));
        bool Bad = false;
        for (std::size_t I = 0; I < Count; ++I, At = (At + 1) % Period)
            Bad = Bad || S[I] != FExpected[At];
        // A bad block resynchronises nothing: every later block then fails too.
        Frames += std::int64_t(Count / 2);
        BadBlocks += Bad;
        ++Blocks;
        return {};
    }
    std::vector<std::int16_t> FExpected; // mu-law round trip of the file, interleaved
    TSNPNAudioSinkPin* FPin;
};

long PeakRssKb() {
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.starts_with("VmHWM:"))
            return std::stol(Line.substr(6));
    return -1;
}

double CpuSeconds() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + (U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

TEST(DemoSoak, LoopedPlaybackStaysContinuousAndFlat) {
    const char* Env = std::getenv("PN_SOAK_SECONDS");
    const int Seconds = Env ? std::atoi(Env) : 600;
    ASSERT_GE(Seconds, 10);

    TScratchDirectory Dir;
    const auto Music = DemoMusic(11025 * 6, 11025, 2);
    ASSERT_TRUE(WriteWaveFile("Demo.wav", Music, 11025, 2));
    std::vector<std::int16_t> Expected;
    for (std::int16_t S : Music)
        Expected.push_back(MuLawRoundTrip(S));

    ProgramStartup();
    WaveOutSetMapperSetting("null");
    TForm1* Form = CreateForm1(nullptr);
    Form->SNWavePlayer1->SetLoop(true);
    auto* Check = Create<TContinuityCheck>(nullptr, Expected);
    // Joins before the first block: the clock's first release is ~93 ms away.
    Form->SNAudioDecompressor1->OutputPin()->ConnectAfter(Check->Pin(), nullptr);

    const auto Start = std::chrono::steady_clock::now();
    const double CpuStart = CpuSeconds();
    long RssAtMinute1 = -1;
    int MaxAtDevice = 0, MaxQueued = 0;
    for (int Second = 1; Second <= Seconds; ++Second) {
        PumpUntil([&] { return std::chrono::steady_clock::now() - Start >= std::chrono::seconds(Second); },
                  2000 + 1000 * Second);
        MaxAtDevice = std::max(MaxAtDevice, int(Form->SNAudioOut1->BuffersAtDevice()));
        MaxQueued = std::max(MaxQueued, int(Form->SNAudioOut1->QueuedOperations()));
        if (Second == std::min(60, Seconds / 2))
            RssAtMinute1 = PeakRssKb();
    }
    const double Played = double(Check->Frames.load()) / 11025;
    const double Cpu = CpuSeconds() - CpuStart;
    const long RssAtEnd = PeakRssKb();

    Form->Free();
    // Read once the chain is gone and no block arrives any more, before the
    // check goes.
    const std::int64_t BadBlocks = Check->BadBlocks.load(), Blocks = Check->Blocks.load();
    Check->Free();
    WaveOutSetMapperSetting(std::nullopt);
    ProgramShutdown();

    // Played: within a few blocks of the wall-clock time (the clock runs on
    // the block's duration, 92.88 ms).
    EXPECT_GT(Played, Seconds * 0.97);
    EXPECT_LT(Played, Seconds * 1.01);
    EXPECT_EQ(BadBlocks, 0) << "of " << Blocks << " blocks";
    EXPECT_LE(MaxAtDevice, 4);
    EXPECT_LE(MaxQueued, 4);
    EXPECT_LE(RssAtEnd, RssAtMinute1 * 105 / 100) << "peak RSS " << RssAtMinute1 << " kB -> " << RssAtEnd << " kB";
    const double CpuPerPlayedSecond = Cpu / Played;
    RecordProperty("cpu_seconds_per_played_second", std::to_string(CpuPerPlayedSecond));
    std::printf("soak: %.1f s played, %.4f CPU s per played second, peak RSS %ld kB -> %ld kB\n", Played,
                CpuPerPlayedSecond, RssAtMinute1, RssAtEnd);
}

} // namespace
