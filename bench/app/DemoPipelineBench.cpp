// The cost of playing: CPU time and wake-ups (voluntary context switches)
// of the whole demo pipeline per 60 s of played audio. Form1 plays a 60 s
// 16-bit stereo 11025 Hz file (the demo's music) through the mu-law encoder,
// the link, the decoder and the audio output onto the real-time null device,
// its main thread looping as the headless program's does. Beside it, in the
// same run, GStreamer plays the same file through
//     filesrc ! wavparse ! mulawenc ! mulawdec ! audioconvert ! fakesink sync=true
// (also paced in real time). Both are measured over the whole run as process
// CPU time and as the process's voluntary context switches (getrusage); the
// ratios (ours / GStreamer's) are printed after the table. The demo is also
// run on ALSA's "null" PCM, where the device thread waits on ALSA (skipped
// when it does not open). Last comes the demo's wake-ups per block and
// thread, counted between 20% and 80% of its run.
// PN_BENCH_AUDIO_SECONDS shortens the audio (results are scaled to 60 s).
// Pin it to one core: taskset -c 3 build/release/bench/app/bench_DemoPipelineBench
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "app/ProgramStartup.h"
#include "app/Unit1.h"
#include "bench/support/GStreamerDemoPipeline.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "tools/demowav/DemoWave.h"

namespace {

int AudioSeconds() {
    const char* Env = std::getenv("PN_BENCH_AUDIO_SECONDS");
    return Env && std::atoi(Env) > 0 ? std::atoi(Env) : 60;
}

// What a run cost the process, scaled to 60 s of audio.
struct TCost {
    double Cpu = 0;   // seconds
    double Wakes = 0; // voluntary context switches
};

struct TUsage {
    double Cpu;
    long Wakes;
    static TUsage Now() {
        timespec T{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
        rusage U{};
        getrusage(RUSAGE_SELF, &U);
        return {double(T.tv_sec) + T.tv_nsec / 1e9, U.ru_nvcsw};
    }
    TCost Since(const TUsage& AStart) const {
        const double Scale = 60.0 / AudioSeconds();
        return {(Cpu - AStart.Cpu) * Scale, double(Wakes - AStart.Wakes) * Scale};
    }
};

// Each live thread of the process, by thread id: its name, voluntary
// context switches and CPU time in nanoseconds.
struct TThreadUsage {
    std::string Name;
    long Wakes = 0;
    long long CpuNs = 0;
};
std::map<std::string, TThreadUsage> ThreadUsages() {
    std::map<std::string, TThreadUsage> Result;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
        TThreadUsage U;
        std::getline(std::ifstream(Task.path() / "comm"), U.Name);
        std::ifstream(Task.path() / "schedstat") >> U.CpuNs;
        std::ifstream Status(Task.path() / "status");
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("voluntary_ctxt_switches:", 0) == 0)
                U.Wakes = std::atol(Line.c_str() + 24);
        Result[Task.path().filename().string()] = U;
    }
    return Result;
}

// The demo's music as a WAV file in the temporary folder, made once.
const std::string& MusicFile() {
    static const std::string Path = [] {
        const std::string P = (std::filesystem::temp_directory_path() / "demo-pipeline-bench.wav").string();
        WriteWaveFile(P, DemoMusic(11025u * AudioSeconds(), 11025, 2), 11025, 2);
        return P;
    }();
    return Path;
}

std::optional<TCost> DemoCost, DemoAlsaNullCost, GStreamerCost;
std::string ThreadReport, AlsaNullThreadReport;

// Plays the music through Form1 on ATarget; false when the device does not
// open. AReport gets a line per thread: wake-ups and CPU time per block.
bool PlayDemo(const std::string& ATarget, TCost& ACost, std::string& AReport) {
    const std::string& File = MusicFile(); // made before the measurement
    ProgramStartup();
    WaveOutSetMapperSetting(ATarget);
    bool Played = true;
    const TUsage Start = TUsage::Now();
    try {
        TForm1* Form = CreateForm1(nullptr, File);
        // The headless program's loop: messages and timers as they come, and
        // a look at the playback every 200 ms.
        const auto Begin = std::chrono::steady_clock::now();
        const auto Seconds = std::chrono::duration<double>(AudioSeconds());
        const auto From = Begin + Seconds * 0.2, To = Begin + Seconds * 0.8;
        std::map<std::string, TThreadUsage> First, Last;
        while (!Form->PlaybackEnded()) {
            HandleMessage(200);
            const auto Now = std::chrono::steady_clock::now();
            if (First.empty() && Now >= From)
                First = ThreadUsages();
            if (Last.empty() && Now >= To)
                Last = ThreadUsages();
        }
        Form->Free();
        const double Blocks = std::chrono::duration<double>(To - From).count() * 11025 / 1024;
        for (const auto& [Tid, Entry] : Last) {
            auto It = First.find(Tid);
            if (It == First.end())
                continue;
            char Line[128];
            std::snprintf(Line, sizeof Line, "  %-16s %6.2f wake-ups %8.1f us CPU\n", Entry.Name.c_str(),
                          double(Entry.Wakes - It->second.Wakes) / Blocks,
                          double(Entry.CpuNs - It->second.CpuNs) / 1000 / Blocks);
            AReport += Line;
        }
    } catch (const std::exception&) {
        Played = false;
    }
    ACost = TUsage::Now().Since(Start);
    WaveOutSetMapperSetting(std::nullopt);
    ProgramShutdown();
    return Played;
}

void Report(benchmark::State& State, const TCost& ACost) {
    State.SetIterationTime(ACost.Cpu);
    State.counters["cpu_s_per_60s"] = ACost.Cpu;
    State.counters["wakes_per_60s"] = ACost.Wakes;
}

void BM_DemoPipeline(benchmark::State& State) {
    for (auto _ : State) {
        TCost Cost;
        PlayDemo("null", Cost, ThreadReport);
        DemoCost = Cost;
        Report(State, Cost);
    }
}

void BM_DemoPipelineAlsaNull(benchmark::State& State) {
    for (auto _ : State) {
        TCost Cost;
        if (!PlayDemo("alsa:null", Cost, AlsaNullThreadReport)) {
            State.SkipWithError("ALSA's null PCM does not open here");
            return;
        }
        DemoAlsaNullCost = Cost;
        Report(State, Cost);
    }
}

void BM_GStreamerPipeline(benchmark::State& State) {
    const std::string& File = MusicFile(); // made before the measurement
    for (auto _ : State) {
        TUsage Start{};
        const std::string Failure = PlayGStreamerDemoPipeline(File, [&] { Start = TUsage::Now(); });
        const TCost Cost = TUsage::Now().Since(Start);
        if (!Failure.empty()) {
            State.SkipWithError(Failure.c_str());
            return;
        }
        GStreamerCost = Cost;
        Report(State, Cost);
    }
}

BENCHMARK(BM_DemoPipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DemoPipelineAlsaNull)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_GStreamerPipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void PrintRatios(const char* AWhat, const TCost& ADemo, const TCost& APeer) {
    std::printf("%s: CPU seconds per 60 s of audio %.3f vs GStreamer %.3f, ratio %.2f (goal <= 1.5); "
                "voluntary context switches %.0f vs %.0f, ratio %.2f (goal <= 10)\n",
                AWhat, ADemo.Cpu, APeer.Cpu, ADemo.Cpu / APeer.Cpu, ADemo.Wakes, APeer.Wakes,
                ADemo.Wakes / APeer.Wakes);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n");
    if (DemoCost && GStreamerCost)
        PrintRatios("demo on the null device", *DemoCost, *GStreamerCost);
    if (DemoAlsaNullCost && GStreamerCost)
        PrintRatios("demo on ALSA's null PCM", *DemoAlsaNullCost, *GStreamerCost);
    if (!ThreadReport.empty())
        std::printf("Per block (92.9 ms), each thread of the demo on the null device:\n%s", ThreadReport.c_str());
    if (!AlsaNullThreadReport.empty())
        std::printf("Per block, each thread of the demo on ALSA's null PCM:\n%s", AlsaNullThreadReport.c_str());
    std::filesystem::remove(MusicFile());
    return 0;
}
