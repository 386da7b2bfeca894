// Shared main of the benchmarks that compare themselves with a peer: runs
// the registered benchmarks with the console reporter, then prints for each
// pair our time divided by the peer's time (below 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

struct TBenchPair {
    const char* Label;
    const char* Ours; // benchmark function names
    const char* Peer;
};

// Which time the ratios compare: wall time, or the least CPU time over the
// repetitions (--benchmark_repetitions), the run that other work on a shared
// machine disturbed least. Peers that run in another process need wall time.
enum class TRatioTime { Real, LeastCpu };

inline int RunWithRatios(int argc, char** argv, const char* AHeading, const std::vector<TBenchPair>& APairs,
                         TRatioTime AWhich = TRatioTime::Real) {
    // Keeps each benchmark's time per iteration for the ratio lines.
    class TRatioReporter : public benchmark::ConsoleReporter {
    public:
        explicit TRatioReporter(TRatioTime AWhich) : Which(AWhich) {}
        void ReportRuns(const std::vector<Run>& Runs) override {
            for (const Run& R : Runs) {
                if (R.run_type != Run::RT_Iteration)
                    continue;
                const double T = Which == TRatioTime::Real ? R.GetAdjustedRealTime() : R.GetAdjustedCPUTime();
                const auto [At, Added] = Times.try_emplace(R.run_name.function_name, T);
                if (!Added)
                    At->second = Which == TRatioTime::Real ? T : std::min(At->second, T);
            }
            ConsoleReporter::ReportRuns(Runs);
        }
        TRatioTime Which;
        std::map<std::string, double> Times;
    };
    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter(AWhich);
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    std::printf("\n%s\n", AHeading);
    for (const TBenchPair& P : APairs) {
        auto A = Reporter.Times.find(P.Ours), B = Reporter.Times.find(P.Peer);
        if (A != Reporter.Times.end() && B != Reporter.Times.end() && B->second > 0)
            std::printf("  %-26s %.2f\n", P.Label, A->second / B->second);
    }
    benchmark::Shutdown();
    return 0;
}

// The same with the pairs written in place.
inline int RunWithRatios(int argc, char** argv, const char* AHeading, std::initializer_list<TBenchPair> APairs,
                         TRatioTime AWhich = TRatioTime::Real) {
    return RunWithRatios(argc, argv, AHeading, std::vector<TBenchPair>(APairs), AWhich);
}
