// A console reporter that also keeps each benchmark's time by name (wall
// clock or CPU), and its median over the repetitions when they were asked
// for, and after the table runs a closing step that prints ratios against the
// peers measured in the same run. Runs that ended in an error keep no time,
// so no ratio is printed from them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TBenchTimesReporter : public benchmark::ConsoleReporter {
public:
    using TTimes = std::map<std::string, double>;

    // Which time of a benchmark is kept: the least over its repetitions
    // (--benchmark_repetitions), the run that other work on the machine
    // disturbed least, of wall or CPU time; or the wall time of its last run.
    enum class TTime { LeastReal, LeastCpu, LastReal };
    // The name a benchmark's time is kept under.
    enum class TNaming {
        Full,       // as the table prints it, settings included: "BM_Lock/real_time/threads:4"
        WithArgs,   // the registered name and its arguments: "ComplexOurs/6", whatever
                    // repetitions or warm-up the registration sets
        Registered, // the registered name alone: "ComplexOurs"
    };

    // The closing step gets the kept times and the medians (of the same
    // clock, CPU for LeastCpu, else wall; empty without repetitions).
    TBenchTimesReporter(TTime ATime, TNaming ANaming, std::function<void(TTimes&, TTimes&)> AClosing)
        : FTime(ATime), FNaming(ANaming), FClosing(std::move(AClosing)) {}
    TBenchTimesReporter(TTime ATime, TNaming ANaming, std::function<void(TTimes&)> AClosing)
        : TBenchTimesReporter(ATime, ANaming, [Closing = std::move(AClosing)](TTimes& Kept, TTimes&) {
              Closing(Kept);
          }) {}
    // The least wall or CPU time under the full name.
    TBenchTimesReporter(bool ACpuTime, std::function<void(TTimes&)> AClosing)
        : TBenchTimesReporter(ACpuTime ? TTime::LeastCpu : TTime::LeastReal, TNaming::Full, std::move(AClosing)) {}

    // Of the aggregates only the median is kept.
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) {
            if (R.error_occurred) continue;
            const double Time = FTime == TTime::LeastCpu ? R.GetAdjustedCPUTime() : R.GetAdjustedRealTime();
            if (R.run_type == Run::RT_Aggregate) {
                if (R.aggregate_name == "median") FMedians[NameOf(R)] = Time;
                continue;
            }
            const auto [At, Added] = FTimes.try_emplace(NameOf(R), Time);
            if (!Added) At->second = FTime == TTime::LastReal ? Time : std::min(At->second, Time);
        }
        ConsoleReporter::ReportRuns(Runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        FClosing(FTimes, FMedians);
    }

private:
    std::string NameOf(const Run& R) const {
        switch (FNaming) {
        case TNaming::Full:
            return R.run_name.str();
        case TNaming::WithArgs:
            return R.run_name.args.empty() ? R.run_name.function_name
                                           : R.run_name.function_name + "/" + R.run_name.args;
        case TNaming::Registered:
            break;
        }
        return R.run_name.function_name;
    }

    TTime FTime;
    TNaming FNaming;
    std::function<void(TTimes&, TTimes&)> FClosing;
    TTimes FTimes;
    TTimes FMedians;
};

// Our time, the peer's and ours over the peer's, when both ran (a filter
// may leave either out) and the peer's time is above zero.
struct TBenchRatio {
    double Ours, Peer, Ratio;
};
inline std::optional<TBenchRatio> FindRatio(const TBenchTimesReporter::TTimes& ATimes, const std::string& AOurs,
                                            const std::string& APeer) {
    const auto Ours = ATimes.find(AOurs), Peer = ATimes.find(APeer);
    if (Ours == ATimes.end() || Peer == ATimes.end() || !(Peer->second > 0)) return std::nullopt;
    return TBenchRatio{Ours->second, Peer->second, Ours->second / Peer->second};
}

// Runs the benchmarks of the program with AReporter.
inline int RunBenchmarks(int argc, char** argv, TBenchTimesReporter& AReporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&AReporter);
    benchmark::Shutdown();
    return 0;
}
