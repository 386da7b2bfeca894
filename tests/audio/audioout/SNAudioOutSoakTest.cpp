// Ten minutes of 11025 Hz stereo through the real-time WAV-file sink, the
// output as pump master and a producer thread that answers every request
// with the next numbered buffer: no buffer lost or repeated, no underrun
// after the prefill, and the peak memory after ten minutes within 5% of
// the peak after one. PN_SOAK_MINUTES shortens the run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AudioOutTestSupport.h"
#include "tests/support/PrimitiveTableSupport.h"
#include "tests/support/ThreadTestSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);

// Peak resident memory of the process in kB.
long PeakRssKb() {
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::strtol(Line.c_str() + 6, nullptr, 10);
    return 0;
}

constexpr Cardinal Frames = 1024;
constexpr Cardinal FrameBytes = 4;

TEST(SNAudioOutSoak, TenMinutesOfPumpedPlayback) {
    const char* MinutesText = std::getenv("PN_SOAK_MINUTES");
    const int Minutes = MinutesText ? std::max(1, std::atoi(MinutesText)) : 10;
    const std::string Path = AudioOutTempPath("soak");
    TAudioOutRig Rig("file:" + Path);
    WaveFileSinkLogging(false); // ten minutes of events would grow the log
    Rig.Source->Record = false;
    Rig.Out->MasterPumping()->FEnabled = true;
    Rig.Send(NewOperation<TPNPumpRequestOperation>());
    ASSERT_TRUE(Rig.Out->IsPump());

    // Requests from the output (prefill, then one per finished buffer) go to
    // the producer, which answers each with the next buffer.
    std::mutex Lock;
    std::condition_variable Cond;
    int Requests = 0;
    Rig.Source->OnMasterPump = [&] {
        std::lock_guard<std::mutex> G(Lock);
        ++Requests;
        Cond.notify_one();
    };
    std::atomic<bool> Ending{false};
    std::atomic<std::uint32_t> Sent{0};
    std::atomic<bool> Stalled{false};
    Rig.StartWave(2, 11025, 16);
    std::thread Producer([&] {
        std::string Bytes(Frames * FrameBytes, '\0');
        while (!Ending) {
            {
                std::unique_lock<std::mutex> G(Lock);
                if (!Cond.wait_for(G, std::chrono::seconds(2), [&] { return Requests > 0 || Ending; })) {
                    Stalled = true; // the output stopped asking
                    return;
                }
                if (Ending)
                    return;
                --Requests;
            }
            const std::uint32_t N = Sent.load();
            for (std::size_t I = 0; I < Bytes.size(); I += 4)
                std::memcpy(&Bytes[I], &N, 4); // every frame carries the buffer's number
            IPtr<TSNAudioBuffer> B = TSNAudioBuffer::CreateData(Bytes.data(), 11025, 16, 2, Frames);
            Rig.Source->Pin()->SubmitBuffer(B.Get());
            Sent = N + 1;
        }
    });
    Rig.Send(NewOperation<TPNStartPumpOperation>(Rig.Source));

    long PeakAfterOne = 0;
    const auto Start = std::chrono::steady_clock::now();
    for (int M = 1; M <= Minutes && !Stalled; ++M) {
        // Waiting on a condition that only the deadline ends.
        std::unique_lock<std::mutex> G(Lock);
        Cond.wait_until(G, Start + std::chrono::minutes(M), [&] { return Stalled.load(); });
        if (M == 1)
            PeakAfterOne = PeakRssKb();
    }
    Ending = true;
    Cond.notify_all();
    Producer.join();
    ASSERT_FALSE(Stalled) << "the output stopped asking for buffers after " << Sent << " buffers";
    const std::uint64_t Underruns = WaveOutUnderruns(Rig.Out->Handle());
    const long PeakAtEnd = PeakRssKb();
    Rig.Source->OnMasterPump = nullptr;
    Rig.Stop();
    ASSERT_TRUE(Rig.WaitAllPlayed(10000));
    WaveFileSinkLogging(true);

    EXPECT_EQ(Underruns, 0u);
    EXPECT_LE(PeakAtEnd, PeakAfterOne * 105 / 100) << "peak RSS after 1 minute " << PeakAfterOne << " kB";
    // Every buffer once, in order.
    const std::string Data = WavData(ReadWholeFile(Path));
    ASSERT_EQ(Data.size(), static_cast<std::size_t>(Sent) * Frames * FrameBytes);
    for (std::uint32_t N = 0; N < Sent; ++N) {
        std::uint32_t Got;
        std::memcpy(&Got, Data.data() + static_cast<std::size_t>(N) * Frames * FrameBytes, 4);
        ASSERT_EQ(Got, N) << "buffer " << N;
    }
    EXPECT_GE(Sent.load(), static_cast<std::uint32_t>(Minutes * 60 * 11025 / Frames * 95 / 100));
    std::filesystem::remove(Path);
}

} // namespace
