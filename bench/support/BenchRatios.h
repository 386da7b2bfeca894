// Shared main of the benchmarks that compare themselves with a peer: runs
// the registered benchmarks with the console reporter, then prints for each
// pair our time divided by the peer's time (below 1: ours is faster).
#pragma once

#include <benchmark/benchmark.h>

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

inline int RunWithRatios(int argc, char** argv, const char* AHeading, std::initializer_list<TBenchPair> APairs) {
    // Keeps each run's time per iteration for the ratio lines.
    class TRatioReporter : public benchmark::ConsoleReporter {
    public:
        void ReportRuns(const std::vector<Run>& Runs) override {
            for (const Run& R : Runs)
                Times[R.run_name.function_name] = R.GetAdjustedRealTime();
            ConsoleReporter::ReportRuns(Runs);
        }
        std::map<std::string, double> Times;
    };
    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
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
