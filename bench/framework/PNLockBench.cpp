// A framework lock hold (take and release) against std::recursive_mutex,
// uncontended and with 4 threads, measured in the same run; the ratios are
// printed after the table. Two forms of the framework lock: the stack hold the
// framework's own paths use (TPNWriteHold), and the reference-counted section
// of the IPNLock interface that outside callers get.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "bench/support/BenchTimesReporter.h"
#include "framework/PNPinsLocks.h"

namespace {

IPNLock* SharedLock() {
    static IPtr<IPNLock> Lock = CreateRef<TPNLock>();
    return Lock.Get();
}

std::recursive_mutex& SharedMutex() {
    static std::recursive_mutex Mutex;
    return Mutex;
}

void BM_PNLockSection(benchmark::State& State) {
    IPNLock* Lock = SharedLock();
    for (auto _ : State) {
        IPtr<IPNLockSection> Section = Lock->WriteLock();
        benchmark::DoNotOptimize(Section.Get());
    }
}

void BM_PNLockHold(benchmark::State& State) {
    static const IPtr<IPNLock> NoSlave;
    TPNLock* Lock = SharedLock()->Instance();
    for (auto _ : State) {
        TPNWriteHold Hold(Lock, NoSlave);
        benchmark::ClobberMemory();
    }
}

void BM_RecursiveMutex(benchmark::State& State) {
    std::recursive_mutex& Mutex = SharedMutex();
    for (auto _ : State) {
        Mutex.lock();
        benchmark::ClobberMemory();
        Mutex.unlock();
    }
}

BENCHMARK(BM_PNLockHold)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_PNLockSection)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_RecursiveMutex)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

// After the table: each lock time over the mutex time.
int main(int argc, char** argv) {
    TBenchTimesReporter Reporter(false, [](TBenchTimesReporter::TTimes& Times) {
        for (const char* Threads : {"1", "4"}) {
            std::string Suffix = std::string("/real_time/threads:") + Threads;
            double Mutex = Times["BM_RecursiveMutex" + Suffix];
            for (const char* Form : {"Hold", "Section"}) {
                double Lock = Times[std::string("BM_PNLock") + Form + Suffix];
                if (Mutex > 0)
                    std::printf("lock %s / std::recursive_mutex, %s thread(s): %.2fx (%.1f ns vs %.1f ns)\n",
                                Form, Threads, Lock / Mutex, Lock, Mutex);
            }
        }
    });
    return RunBenchmarks(argc, argv, Reporter);
}
