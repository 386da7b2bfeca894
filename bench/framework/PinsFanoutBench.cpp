// Cost of one operation delivered through a source pin's fan-out, per sink,
// for 1, 4 and 16 sinks, against two peers measured in the same run: a direct
// virtual call per receiver (counter x_virtual: ratio of the per-sink costs)
// and a plain in-process fan-out, a mutex-guarded vector of std::function
// called in turn. After the table: the cost of Notify to one sink and of each
// further sink ((16 sinks - 1 sink) / 15), pins against the plain fan-out,
// and, when GStreamer is there, against an element hop (an identity element
// between a source and a sink, less the pipeline without it) and a tee's cost
// per further sink (16 sinks - 1 sink) / 15, on empty buffers, best of three.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#if PN_BENCH_GSTREAMER
#include <gst/gst.h>
#endif

#include "bench/support/BenchTimesReporter.h"
#include "framework/FrameworkStartup.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypesPins.h"

namespace {

struct TReceiver {
    virtual ~TReceiver() = default;
    virtual void Receive(const IPtr<IPNNotifyOperation>& Operation) = 0;
};
struct TCountingReceiver : TReceiver {
    long Count = 0;
    void Receive(const IPtr<IPNNotifyOperation>& Operation) override {
        benchmark::DoNotOptimize(Operation.Get());
        ++Count;
    }
};

// Direct virtual calls to N receivers; nanoseconds per receiver.
double DirectCallNs(std::vector<TReceiver*>& AReceivers, const IPtr<IPNNotifyOperation>& Op) {
    constexpr int Reps = 200000;
    auto Start = std::chrono::steady_clock::now();
    for (int R = 0; R < Reps; ++R)
        for (TReceiver* X : AReceivers) {
            benchmark::DoNotOptimize(X);
            X->Receive(Op);
        }
    std::chrono::duration<double, std::nano> Elapsed = std::chrono::steady_clock::now() - Start;
    return Elapsed.count() / (double(Reps) * AReceivers.size());
}

struct TFramework {
    TFramework() { FrameworkStartup(); }
    ~TFramework() { FrameworkShutdown(); }
};

void BM_DirectVirtualCall(benchmark::State& State) {
    const int N = static_cast<int>(State.range(0));
    std::vector<TCountingReceiver> Storage(N);
    std::vector<TReceiver*> Receivers;
    for (auto& R : Storage)
        Receivers.push_back(&R);
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNSuppliedSingleOperation>(1.0f);
    for (auto _ : State)
        for (TReceiver* X : Receivers) {
            benchmark::DoNotOptimize(X);
            X->Receive(Op);
        }
    State.SetItemsProcessed(State.iterations() * N);
}

void BM_PinFanOut(benchmark::State& State) {
    static TFramework Framework;
    const int N = static_cast<int>(State.range(0));
    TComponent* Owner = Create<TComponent>(nullptr);
    auto* Source = Create<TPNFloatSourcePin>(Owner);
    std::vector<TPNFloatSinkPin*> Sinks;
    for (int I = 0; I < N; ++I) {
        Sinks.push_back(Create<TPNFloatSinkPin>(Owner));
        Sinks.back()->Connect(Source);
    }
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNSuppliedSingleOperation>(1.0f);
    for (auto _ : State)
        Source->Notify(Op);
    State.SetItemsProcessed(State.iterations() * N);

    auto Start = std::chrono::steady_clock::now();
    constexpr int Reps = 20000;
    for (int R = 0; R < Reps; ++R)
        Source->Notify(Op);
    std::chrono::duration<double, std::nano> Elapsed = std::chrono::steady_clock::now() - Start;
    const double PinNs = Elapsed.count() / (double(Reps) * N);
    std::vector<TCountingReceiver> Storage(N);
    std::vector<TReceiver*> Receivers;
    for (auto& R : Storage)
        Receivers.push_back(&R);
    const double DirectNs = DirectCallNs(Receivers, Op);
    State.counters["ns_per_sink"] = PinNs;
    State.counters["virtual_ns"] = DirectNs;
    State.counters["x_virtual"] = PinNs / DirectNs;

    for (auto* S : Sinks)
        Free(S);
    Free(Source);
    Free(Owner);
}

// The plain peer: receivers registered as std::function in a vector that a
// mutex guards, called in turn under it.
class TFunctionFanOut {
public:
    void Add(std::function<void(const IPtr<IPNNotifyOperation>&)> AReceiver) {
        std::lock_guard<std::mutex> Guard(FLock);
        FReceivers.push_back(std::move(AReceiver));
    }
    void Notify(const IPtr<IPNNotifyOperation>& Operation) {
        std::lock_guard<std::mutex> Guard(FLock);
        for (auto& R : FReceivers)
            R(Operation);
    }

private:
    std::mutex FLock;
    std::vector<std::function<void(const IPtr<IPNNotifyOperation>&)>> FReceivers;
};

void BM_FunctionFanOut(benchmark::State& State) {
    const int N = static_cast<int>(State.range(0));
    TFunctionFanOut FanOut;
    std::vector<long> Counts(N);
    for (int I = 0; I < N; ++I)
        FanOut.Add([&Counts, I](const IPtr<IPNNotifyOperation>& Operation) {
            benchmark::DoNotOptimize(Operation.Get());
            ++Counts[I];
        });
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNSuppliedSingleOperation>(1.0f);
    for (auto _ : State)
        FanOut.Notify(Op);
    State.SetItemsProcessed(State.iterations() * N);
}

#if PN_BENCH_GSTREAMER
// Runs a pipeline to its end; nanoseconds per buffer of ABuffers (best of three).
double GstNsPerBuffer(const std::string& ADescription, int ABuffers) {
    double Best = 0;
    for (int Run = 0; Run < 3; ++Run) {
        GError* Error = nullptr;
        GstElement* Pipeline = gst_parse_launch(ADescription.c_str(), &Error);
        if (!Pipeline || Error) {
            if (Error)
                g_error_free(Error);
            return 0;
        }
        GstBus* Bus = gst_element_get_bus(Pipeline);
        gst_element_set_state(Pipeline, GST_STATE_PAUSED);
        gst_element_get_state(Pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        auto Start = std::chrono::steady_clock::now();
        gst_element_set_state(Pipeline, GST_STATE_PLAYING);
        if (GstMessage* M = gst_bus_timed_pop_filtered(Bus, GST_CLOCK_TIME_NONE,
                                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
            gst_message_unref(M);
        std::chrono::duration<double, std::nano> Elapsed = std::chrono::steady_clock::now() - Start;
        gst_object_unref(Bus);
        gst_element_set_state(Pipeline, GST_STATE_NULL);
        gst_object_unref(Pipeline);
        const double Ns = Elapsed.count() / ABuffers;
        Best = Run == 0 ? Ns : std::min(Best, Ns);
    }
    return Best;
}

std::string GstTee(int ASinks, int ABuffers) {
    std::string D = "fakesrc num-buffers=" + std::to_string(ABuffers) + " ! tee name=t";
    for (int I = 0; I < ASinks; ++I)
        D += " t. ! fakesink sync=false async=false";
    return D;
}
#endif

} // namespace

BENCHMARK(BM_DirectVirtualCall)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_FunctionFanOut)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_PinFanOut)->Arg(1)->Arg(4)->Arg(16);

// After the table: the pin costs against the plain fan-out (CPU times: on a
// shared machine they vary less than wall-clock times).
int main(int argc, char** argv) {
    TBenchTimesReporter Reporter(true, [](TBenchTimesReporter::TTimes& Times) {
        const double Pin1 = Times["BM_PinFanOut/1"], Pin16 = Times["BM_PinFanOut/16"];
        const double Fn1 = Times["BM_FunctionFanOut/1"], Fn16 = Times["BM_FunctionFanOut/16"];
        if (Fn1 <= 0 || Fn16 <= Fn1)
            return;
        std::printf("Notify to 1 sink: %.1f ns, plain fan-out %.1f ns: %.2fx\n", Pin1, Fn1, Pin1 / Fn1);
        const double PinMore = (Pin16 - Pin1) / 15, FnMore = (Fn16 - Fn1) / 15;
        std::printf("each further sink: %.1f ns, plain fan-out %.1f ns: %.2fx\n", PinMore, FnMore,
                    PinMore / FnMore);
#if PN_BENCH_GSTREAMER
        gst_init(nullptr, nullptr);
        constexpr int Buffers = 200000;
        const std::string Src = "fakesrc num-buffers=" + std::to_string(Buffers);
        const double Hop = GstNsPerBuffer(Src + " ! identity ! fakesink sync=false", Buffers) -
                           GstNsPerBuffer(Src + " ! fakesink sync=false", Buffers);
        const double TeeMore = (GstNsPerBuffer(GstTee(16, Buffers), Buffers) -
                                GstNsPerBuffer(GstTee(1, Buffers), Buffers)) / 15;
        if (Hop > 0)
            std::printf("Notify to 1 sink: %.1f ns, GStreamer element hop %.1f ns: %.2fx\n", Pin1, Hop, Pin1 / Hop);
        if (TeeMore > 0)
            std::printf("each further sink: %.1f ns, GStreamer tee %.1f ns: %.2fx\n", PinMore, TeeMore,
                        PinMore / TeeMore);
#endif
    });
    return RunBenchmarks(argc, argv, Reporter);
}
