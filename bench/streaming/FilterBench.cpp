// A 4 KB block buffer through a generic filter without a handler (source pin
// -> filter -> sink pin), per buffer, inline (threading off) and through the
// filter thread (threading on, default queue of 16, block mode). Peer,
// measured in the same run: the same buffers handed to a receiver directly
// (inline) or through a bounded queue of 16 on a std::mutex and
// std::condition_variable to a worker thread (threaded). The counter x_peer is
// the ratio of the two costs per buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "streaming/DFGenericFilter.h"
#include "streaming/StreamingStartup.h"

namespace {

constexpr Cardinal Size = 4096;
constexpr int Batch = 256;

// Counts the buffers that reach its pins.
class TCountingOwner : public TComponent {
    PN_CLASS(TCountingOwner, TComponent)
    using TComponent::TComponent;
    TPNNotifyResult Received(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState) {
        if (OperationOf<TPNSuppliedBufferOperation>(Operation))
            Count.fetch_add(1, std::memory_order_release);
        return {};
    }
    std::atomic<int> Count{0};
};

// The peer of the threaded path: a bounded queue of buffer copies.
class TPeerQueue {
public:
    explicit TPeerQueue(std::atomic<int>& ACount) : FCount(ACount), FWorker([this] { Run(); }) {}
    ~TPeerQueue() {
        {
            std::lock_guard<std::mutex> G(FLock);
            FStop = true;
        }
        FWork.notify_all();
        FWorker.join();
    }
    void Push(const IPtr<IDFData>& ABuffer) {
        std::unique_lock<std::mutex> G(FLock);
        FRoom.wait(G, [this] { return FQueue.size() < 16; });
        FQueue.push_back(IPtr<IDFData>(ABuffer->MakeCopy()));
        FWork.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> G(FLock);
        for (;;) {
            FWork.wait(G, [this] { return FStop || !FQueue.empty(); });
            if (FQueue.empty())
                return;
            IPtr<IDFData> B = std::move(FQueue.front());
            FQueue.pop_front();
            FRoom.notify_one();
            G.unlock();
            benchmark::DoNotOptimize(B.Get());
            B = {};
            FCount.fetch_add(1, std::memory_order_release);
            G.lock();
        }
    }
    std::atomic<int>& FCount;
    std::mutex FLock;
    std::condition_variable FWork, FRoom;
    std::deque<IPtr<IDFData>> FQueue;
    bool FStop = false;
    std::thread FWorker;
};

void WaitForCount(const std::atomic<int>& ACount, int AValue) {
    while (ACount.load(std::memory_order_acquire) < AValue)
        std::this_thread::yield();
}

double NsPerBuffer(std::chrono::steady_clock::time_point AStart, Int64 ABuffers) {
    std::chrono::duration<double, std::nano> Elapsed = std::chrono::steady_clock::now() - AStart;
    return Elapsed.count() / static_cast<double>(ABuffers);
}

void BM_GenericFilterPassThrough(benchmark::State& State) {
    static const bool Started = [] {
        StreamingStartup();
        return true;
    }();
    (void)Started;
    const bool Threaded = State.range(0) != 0;
    auto* Owner = Create<TCountingOwner>(nullptr);
    auto* Filter = Create<TDFGenericFilter>(nullptr);
    auto* Source = Create<TDFPNBinarySourcePin>(Owner, nullptr, nullptr);
    auto* Sink = Create<TDFPNBinarySinkPin>(Owner, nullptr, MakeMethod<&TCountingOwner::Received>(Owner));
    Filter->InputPin()->Connect(Source);
    Sink->Connect(Filter->OutputPin());
    Filter->Threading()->SetEnabled(Threaded);
    Source->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    IPtr<IDFData> Buffer = TDFBlockBuffer::CreateSize(Size);

    Int64 Sent = 0;
    auto Start = std::chrono::steady_clock::now();
    for (auto _ : State) {
        for (int I = 0; I < Batch; ++I)
            Source->SubmitBuffer(Buffer.Get());
        Sent += Batch;
        WaitForCount(Owner->Count, static_cast<int>(Sent));
    }
    const double FilterNs = NsPerBuffer(Start, Sent);
    Source->Stop();

    std::atomic<int> PeerCount{0};
    Start = std::chrono::steady_clock::now();
    if (Threaded) {
        TPeerQueue Queue(PeerCount);
        for (Int64 I = 0; I < Sent; ++I)
            Queue.Push(Buffer);
        WaitForCount(PeerCount, static_cast<int>(Sent));
    } else {
        for (Int64 I = 0; I < Sent; ++I) {
            IPtr<IDFData> Copy(Buffer->MakeCopy());
            benchmark::DoNotOptimize(Copy.Get());
            PeerCount.fetch_add(1, std::memory_order_release);
        }
    }
    const double PeerNs = NsPerBuffer(Start, Sent);

    State.SetItemsProcessed(Sent);
    State.counters["ns_per_buffer"] = FilterNs;
    State.counters["peer_ns"] = PeerNs;
    State.counters["x_peer"] = FilterNs / PeerNs;
    ::Free(Filter);
    ::Free(Sink);
    ::Free(Source);
    ::Free(Owner);
}
BENCHMARK(BM_GenericFilterPassThrough)->ArgName("threaded")->Arg(0)->Arg(1)->UseRealTime();

} // namespace
