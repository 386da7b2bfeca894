// Heap allocations per block, per thread, in the steady state of playing:
// the demo's chain (Form1: player, mu-law encoder, the link of two generic
// filters, decoder, audio output on the real-time WAV-file device) beside
// GStreamer doing the same work in the same run,
//     filesrc ! wavparse ! mulawenc ! mulawdec ! audioconvert ! fakesink sync=true
// on the same file (6 s of the demo's music, 16-bit stereo 11025 Hz, like
// Demo.wav). Each is counted from 1.5 s after its start to 0.5 s before the
// end of the music (1.5 s to 5.5 s), when both play steadily.
//
// The program replaces malloc, calloc, realloc and the aligned allocators
// with counting ones (tests/support/allocation): glibc hands every heap
// allocation of the process to them, operator new and GLib's g_malloc
// included, and they count by thread. GStreamer runs as its users run it
// (GLib's slice allocator is counted by the slabs it takes).
//
// Printed after the table: each thread's allocations in the window and per
// block (1024 frames, 92.9 ms), the totals, and the ratio of the demo's total
// to GStreamer's (goal <= 1). PN_BENCH_AUDIO_SECONDS lengthens the music.
// Pin it to one core: taskset -c 3 build/release/bench/app/bench_DemoAllocationsBench
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/ProgramStartup.h"
#include "app/Unit1.h"
#include "bench/support/GStreamerDemoPipeline.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "tests/support/allocation/CountingAllocator.h"
#include "tools/demowav/DemoWave.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr double FramesPerSecond = 11025;
constexpr double FramesPerBlock = 1024;
constexpr double WindowFrom = 1.5; // seconds after the start of play
constexpr double WindowEndsBefore = 0.5; // seconds before the end of the music

double AudioSeconds() {
    const char* Env = std::getenv("PN_BENCH_AUDIO_SECONDS");
    return Env && std::atoi(Env) > 2 ? std::atoi(Env) : 6;
}

std::string TempPath(const char* AName) {
    return (std::filesystem::temp_directory_path() / (std::string(AName) + std::to_string(::getpid()))).string();
}

// The demo's music as a WAV file, made once.
const std::string& MusicFile() {
    static const std::string Path = [] {
        const std::string P = TempPath("demo-allocations-bench-music.wav.");
        WriteWaveFile(P, DemoMusic(std::uint32_t(FramesPerSecond * AudioSeconds()), 11025, 2), 11025, 2);
        return P;
    }();
    return Path;
}

// The counts of one player's window.
struct TCounted {
    std::vector<TThreadAllocations> Threads;
    std::uint64_t Total = 0;
    double Blocks = 0; // blocks played in the window
};
std::optional<TCounted> DemoCounted, GStreamerCounted;

// Opens AWindow when the window's start has come and closes it at its end.
void FollowWindow(TAllocationWindow& AWindow, TClock::time_point AStart, TClock::time_point& AOpened,
                  TCounted& ACounted, bool& AOpen) {
    const auto Now = TClock::now();
    const double Played = std::chrono::duration<double>(Now - AStart).count();
    if (!AOpen && ACounted.Blocks == 0 && Played >= WindowFrom) {
        AWindow.Open();
        AOpened = TClock::now();
        AOpen = true;
    } else if (AOpen && Played >= AudioSeconds() - WindowEndsBefore) {
        const auto Closed = TClock::now();
        AWindow.Close();
        AOpen = false;
        ACounted.Blocks = std::chrono::duration<double>(Closed - AOpened).count() * FramesPerSecond / FramesPerBlock;
        ACounted.Threads = AWindow.Threads();
        ACounted.Total = AWindow.Total();
    }
}

void Report(benchmark::State& AState, const TCounted& ACounted) {
    AState.SetIterationTime(ACounted.Blocks * FramesPerBlock / FramesPerSecond);
    AState.counters["allocs"] = double(ACounted.Total);
    AState.counters["allocs_per_block"] = double(ACounted.Total) / ACounted.Blocks;
}

void BM_DemoAllocations(benchmark::State& State) {
    const std::string& File = MusicFile(); // made before the measurement
    const std::string Output = TempPath("demo-allocations-bench-output.wav.");
    for (auto _ : State) {
        ProgramStartup();
        WaveOutSetMapperSetting("file:" + Output);
        TAllocationWindow Window;
        TCounted Counted;
        bool Open = false;
        try {
            TForm1* Form = CreateForm1(nullptr, File);
            const auto Start = TClock::now();
            TClock::time_point Opened;
            // The headless program's loop, looking at the window in between.
            while (!Form->PlaybackEnded()) {
                HandleMessage(20);
                FollowWindow(Window, Start, Opened, Counted, Open);
            }
            Form->Free();
        } catch (const std::exception& E) {
            State.SkipWithError(E.what());
        }
        WaveOutSetMapperSetting(std::nullopt);
        ProgramShutdown();
        std::filesystem::remove(Output);
        if (Counted.Blocks == 0) {
            State.SkipWithError("the demo ended before the window closed");
            return;
        }
        DemoCounted = Counted;
        Report(State, Counted);
    }
}

void BM_GStreamerAllocations(benchmark::State& State) {
    const std::string& File = MusicFile(); // made before the measurement
    for (auto _ : State) {
        TAllocationWindow Window;
        TCounted Counted;
        bool Open = false;
        TClock::time_point Start, Opened;
        const std::string Failure = PlayGStreamerDemoPipeline(
            File, [&] { Start = TClock::now(); }, [&] { FollowWindow(Window, Start, Opened, Counted, Open); });
        if (!Failure.empty()) {
            State.SkipWithError(Failure.c_str());
            return;
        }
        if (Counted.Blocks == 0) {
            State.SkipWithError("the pipeline ended before the window closed");
            return;
        }
        GStreamerCounted = Counted;
        Report(State, Counted);
    }
}

BENCHMARK(BM_DemoAllocations)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_GStreamerAllocations)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// What a thread of the demo does, by the name the system holds for it.
const char* RoleOf(const TThreadAllocations& AThread) {
    if (AThread.Tid == ::getpid())
        return "main thread";
    if (AThread.Name.rfind("SNWavePlayer1.", 0) == 0)
        return "player's clock thread: encoder, link, decoder";
    if (AThread.Name.rfind("SNAudioOut1.", 0) == 0)
        return "audio output's wave thread";
    if (AThread.Name == "WaveOutDevice")
        return "wave-out device thread";
    return "";
}

void PrintCounted(const char* AWhat, const TCounted& ACounted) {
    std::printf("%s, %.1f blocks:\n", AWhat, ACounted.Blocks);
    for (const TThreadAllocations& T : ACounted.Threads)
        std::printf("  %-16s %-46s %6llu  %7.2f per block\n", T.Name.c_str(), RoleOf(T),
                    static_cast<unsigned long long>(T.Count), double(T.Count) / ACounted.Blocks);
    std::printf("  %-63s %6llu  %7.2f per block\n", "all threads", static_cast<unsigned long long>(ACounted.Total),
                double(ACounted.Total) / ACounted.Blocks);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nHeap allocations from %.1f s to %.1f s of play:\n", WindowFrom, AudioSeconds() - WindowEndsBefore);
    if (DemoCounted)
        PrintCounted("demo", *DemoCounted);
    if (GStreamerCounted)
        PrintCounted("GStreamer", *GStreamerCounted);
    if (DemoCounted && GStreamerCounted) {
        const double Demo = double(DemoCounted->Total) / DemoCounted->Blocks;
        const double Peer = double(GStreamerCounted->Total) / GStreamerCounted->Blocks;
        std::printf("allocations per block, all threads: demo %.2f vs GStreamer %.2f, ", Demo, Peer);
        if (Peer > 0)
            std::printf("ratio %.2f (goal <= 1)\n", Demo / Peer);
        else
            std::printf("GStreamer allocated nothing\n");
    }
    std::filesystem::remove(MusicFile());
    return 0;
}
