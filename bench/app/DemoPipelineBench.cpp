// CPU time of the whole demo pipeline per 60 s of played audio: Form1 plays a
// 60 s 16-bit stereo 11025 Hz file (the demo's music) through the mu-law
// encoder, the link, the decoder and the audio output onto the real-time null
// device. Beside it, in the same run, GStreamer plays the same file through
// filesrc ! wavparse ! mulawenc ! mulawdec ! fakesink sync=true (also paced
// in real time). Both are measured as process CPU time over the whole run;
// the ratio (ours / GStreamer's) is printed after the table, below 1 we use
// less CPU. PN_BENCH_AUDIO_SECONDS shortens the audio (results are scaled to
// 60 s).
#include <benchmark/benchmark.h>

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "app/ProgramStartup.h"
#include "app/Unit1.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/waveout/PlatformWaveOut.h"
#include "tools/demowav/DemoWave.h"

namespace {

int AudioSeconds() {
    const char* Env = std::getenv("PN_BENCH_AUDIO_SECONDS");
    return Env && std::atoi(Env) > 0 ? std::atoi(Env) : 60;
}

double ProcessCpuSeconds() {
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return double(T.tv_sec) + T.tv_nsec / 1e9;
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

double DemoCpuSeconds = 0, GStreamerCpuSeconds = 0;

void BM_DemoPipeline(benchmark::State& State) {
    ProgramStartup();
    WaveOutSetMapperSetting("null");
    for (auto _ : State) {
        const double Start = ProcessCpuSeconds();
        TForm1* Form = CreateForm1(nullptr, MusicFile());
        while (!Form->PlaybackEnded())
            HandleMessage(10);
        Form->Free();
        const double Cpu = (ProcessCpuSeconds() - Start) * 60 / AudioSeconds();
        State.SetIterationTime(Cpu);
        DemoCpuSeconds = Cpu;
    }
    WaveOutSetMapperSetting(std::nullopt);
    ProgramShutdown();
    State.counters["cpu_s_per_60s"] = DemoCpuSeconds;
}

void BM_GStreamerPipeline(benchmark::State& State) {
    gst_init(nullptr, nullptr);
    const std::string Description = "filesrc location=\"" + MusicFile() +
                                    "\" ! wavparse ! mulawenc ! mulawdec ! fakesink sync=true";
    for (auto _ : State) {
        GError* Error = nullptr;
        GstElement* Pipeline = gst_parse_launch(Description.c_str(), &Error);
        if (!Pipeline || Error) {
            State.SkipWithError(Error ? Error->message : "no pipeline");
            if (Error)
                g_error_free(Error);
            return;
        }
        const double Start = ProcessCpuSeconds();
        gst_element_set_state(Pipeline, GST_STATE_PLAYING);
        GstBus* Bus = gst_element_get_bus(Pipeline);
        GstMessage* Message = gst_bus_timed_pop_filtered(
            Bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool Failed = Message && GST_MESSAGE_TYPE(Message) == GST_MESSAGE_ERROR;
        if (Message)
            gst_message_unref(Message);
        gst_object_unref(Bus);
        gst_element_set_state(Pipeline, GST_STATE_NULL);
        gst_object_unref(Pipeline);
        const double Cpu = (ProcessCpuSeconds() - Start) * 60 / AudioSeconds();
        if (Failed) {
            State.SkipWithError("GStreamer pipeline error (are gstreamer1.0-plugins-good installed?)");
            return;
        }
        State.SetIterationTime(Cpu);
        GStreamerCpuSeconds = Cpu;
    }
    State.counters["cpu_s_per_60s"] = GStreamerCpuSeconds;
}

BENCHMARK(BM_DemoPipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_GStreamerPipeline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (DemoCpuSeconds > 0 && GStreamerCpuSeconds > 0)
        std::printf("\nCPU seconds per 60 s of audio: demo %.3f, GStreamer %.3f, ratio %.2f\n", DemoCpuSeconds,
                    GStreamerCpuSeconds, DemoCpuSeconds / GStreamerCpuSeconds);
    std::filesystem::remove(MusicFile());
    return 0;
}
