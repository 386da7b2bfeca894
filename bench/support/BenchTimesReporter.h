// A console reporter that also keeps each benchmark's least time by name
// (wall clock or CPU), and after the table runs a closing step that prints ratios
// against the peers measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class TBenchTimesReporter : public benchmark::ConsoleReporter {
public:
    using TTimes = std::map<std::string, double>;
    TBenchTimesReporter(bool ACpuTime, std::function<void(TTimes&)> AClosing)
        : FCpuTime(ACpuTime), FClosing(std::move(AClosing)) {}

    // Keeps the least time over the repetitions of each benchmark (the run
    // other work on the machine disturbed least); aggregates are skipped.
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) {
            if (R.run_type != Run::RT_Iteration || R.error_occurred) continue;
            const double Time = FCpuTime ? R.GetAdjustedCPUTime() : R.GetAdjustedRealTime();
            const auto [At, Added] = FTimes.try_emplace(R.benchmark_name(), Time);
            if (!Added && Time < At->second) At->second = Time;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        FClosing(FTimes);
    }

private:
    bool FCpuTime;
    std::function<void(TTimes&)> FClosing;
    TTimes FTimes;
};

// Runs the benchmarks of the program with AReporter.
inline int RunBenchmarks(int argc, char** argv, TBenchTimesReporter& AReporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&AReporter);
    benchmark::Shutdown();
    return 0;
}
