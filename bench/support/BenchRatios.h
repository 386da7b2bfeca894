// Shared main of the benchmarks that compare themselves with a peer: runs
// the registered benchmarks with the console reporter, then prints for each
// pair our time divided by the peer's time (below 1: ours is faster).
#pragma once

#include "bench/support/BenchTimesReporter.h"

#include <cstdio>
#include <initializer_list>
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
    using TReporter = TBenchTimesReporter;
    TReporter Reporter(AWhich == TRatioTime::Real ? TReporter::TTime::LastReal : TReporter::TTime::LeastCpu,
                       TReporter::TNaming::Registered, [&](TReporter::TTimes& Times) {
                           std::printf("\n%s\n", AHeading);
                           for (const TBenchPair& P : APairs)
                               if (const auto R = FindRatio(Times, P.Ours, P.Peer))
                                   std::printf("  %-26s %.2f\n", P.Label, R->Ratio);
                       });
    return RunBenchmarks(argc, argv, Reporter);
}

// The same with the pairs written in place.
inline int RunWithRatios(int argc, char** argv, const char* AHeading, std::initializer_list<TBenchPair> APairs,
                         TRatioTime AWhich = TRatioTime::Real) {
    return RunWithRatios(argc, argv, AHeading, std::vector<TBenchPair>(APairs), AWhich);
}
