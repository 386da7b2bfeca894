// Cost of one operation delivered through a source pin's fan-out, per sink,
// for 1, 4 and 16 sinks, against two peers measured in the same run: a direct
// virtual call per receiver (counter x_virtual: ratio of the per-sink costs)
// and a plain in-process fan-out, a mutex-guarded vector of std::function
// called in turn. After the table: the cost of Notify to one sink and of each
// further sink ((16 sinks - 1 sink) / 15), pins against the plain fan-out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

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
    });
    return RunBenchmarks(argc, argv, Reporter);
}
