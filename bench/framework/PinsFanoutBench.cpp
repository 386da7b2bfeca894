// Cost of one operation delivered through a source pin's fan-out, per sink,
// for 1, 4 and 16 sinks, against a direct virtual call per receiver measured
// in the same run. The counter x_virtual is the ratio of the two per-sink costs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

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

} // namespace

BENCHMARK(BM_DirectVirtualCall)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_PinFanOut)->Arg(1)->Arg(4)->Arg(16);
