// The wave-file player driving a generic filter into a sink that drops what
// it gets, against GStreamer doing the same work (filesrc ! wavparse !
// identity ! fakesink, 4096-byte blocks) on the same file in the same run.
// Both report process CPU time per 1024-frame block of 16-bit stereo 11025 Hz
// (4096 bytes); the ratio is printed after the table.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/AudioStartup.h"
#include "bench/support/BenchTimesReporter.h"
#include "audio/SNWavePlayer.h"
#include "streaming/DFGenericFilter.h"

namespace {

constexpr int Blocks = 2048; // blocks of 1024 frames in the file (8 MB)

// The benchmark file: 16-bit stereo 11025 Hz, Blocks x 1024 frames.
const std::string& WaveFile() {
    static const std::string Path = [] {
        const std::string P = (std::filesystem::temp_directory_path() /
                               ("player_bench_" + std::to_string(::getpid()) + ".wav")).string();
        const std::uint32_t Bytes = Blocks * 4096u;
        std::vector<std::uint8_t> H = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                       16, 0, 0, 0, 1, 0, 2, 0, 0x11, 0x2B, 0, 0, 0x44, 0xAC, 0, 0,
                                       4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
        auto Put = [&](std::size_t At, std::uint32_t V) {
            for (int I = 0; I < 4; ++I)
                H[At + I] = std::uint8_t(V >> (8 * I));
        };
        Put(4, 36 + Bytes);
        Put(40, Bytes);
        std::vector<std::uint8_t> Data(Bytes);
        for (std::uint32_t I = 0; I < Bytes; ++I)
            Data[I] = std::uint8_t(I * 31 + (I >> 9));
        std::ofstream F(P, std::ios::binary);
        F.write(reinterpret_cast<const char*>(H.data()), H.size());
        F.write(reinterpret_cast<const char*>(Data.data()), Data.size());
        return P;
    }();
    return Path;
}

// A component with a binary sink pin that drops everything.
class TNullSink : public TComponent {
    PN_CLASS(TNullSink, TComponent)
    explicit TNullSink(TComponent* AOwner) : TComponent(AOwner) {
        FPin = Create<TDFPNBinarySinkPin>(this, nullptr, MakeMethod<&TNullSink::Drop>(this));
    }
    ~TNullSink() override { ::Free(FPin); }
    TDFPNBinarySinkPin* Pin() const { return FPin; }

private:
    TPNNotifyResult Drop(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>&, TPNNotifyState) { return {}; }
    TDFPNBinarySinkPin* FPin;
};

// One pass over the file per iteration: the player, clocked by the
// benchmark, loops over it, so every iteration pumps exactly Blocks blocks.
void BM_Player(benchmark::State& State) {
    auto* Player = Create<TSNWavePlayer>(nullptr);
    auto* Filter = Create<TDFGenericFilter>(nullptr);
    auto* Sink = Create<TNullSink>(nullptr);
    Player->GetOutputPin()->Connect(Filter->InputPin());
    Filter->OutputPin()->Connect(Sink->Pin());
    Player->SetClockSource(csExternal);
    Player->SetLoop(true);
    Player->SetFileName(WaveFile());
    for (auto _ : State)
        for (int I = 0; I < Blocks; ++I)
            Player->Pump();
    State.SetItemsProcessed(State.iterations() * Blocks);
    Player->Free();
    Filter->Free();
    Sink->Free();
}

// The same pass through GStreamer elements, from the start to end of stream.
void BM_GStreamer(benchmark::State& State) {
    GError* Error = nullptr;
    const std::string Description =
        "filesrc location=" + WaveFile() + " blocksize=4096 ! wavparse ! identity ! fakesink sync=false";
    GstElement* Pipeline = gst_parse_launch(Description.c_str(), &Error);
    if (!Pipeline) {
        State.SkipWithError(Error ? Error->message : "gst_parse_launch failed");
        return;
    }
    GstBus* Bus = gst_element_get_bus(Pipeline);
    for (auto _ : State) {
        gst_element_set_state(Pipeline, GST_STATE_PLAYING);
        GstMessage* M = gst_bus_timed_pop_filtered(Bus, GST_CLOCK_TIME_NONE,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool Failed = GST_MESSAGE_TYPE(M) == GST_MESSAGE_ERROR;
        gst_message_unref(M);
        gst_element_set_state(Pipeline, GST_STATE_READY);
        if (Failed) {
            State.SkipWithError("the pipeline failed");
            break;
        }
    }
    State.SetItemsProcessed(State.iterations() * Blocks);
    gst_element_set_state(Pipeline, GST_STATE_NULL);
    gst_object_unref(Bus);
    gst_object_unref(Pipeline);
}

BENCHMARK(BM_Player)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GStreamer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    AudioStartup();
    TBenchTimesReporter Reporter(true, [](TBenchTimesReporter::TTimes& Times) {
        auto Ours = Times.find("BM_Player/process_time"), Peer = Times.find("BM_GStreamer/process_time");
        if (Ours == Times.end() || Peer == Times.end() || Peer->second <= 0)
            return;
        // Times are in ms per pass of Blocks blocks.
        std::printf("\nCPU time per 1024-frame block: player + generic filter %.2f us, GStreamer %.2f us\n",
                    Ours->second * 1000 / Blocks, Peer->second * 1000 / Blocks);
        std::printf("player / GStreamer: %.2f (below 1: the player is cheaper)\n", Ours->second / Peer->second);
    });
    RunBenchmarks(argc, argv, Reporter);
    AudioShutdown();
    std::filesystem::remove(WaveFile());
    return 0;
}
