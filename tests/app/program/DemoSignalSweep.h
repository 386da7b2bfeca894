// A sweep of signal timings over the program run headless: one or two
// signals at random moments of its start-up, its playback and its
// shut-down, to check that whatever the timing the program ends cleanly,
// or by a second signal only when that one came a clear interval after the
// first, as a person's second Ctrl-C does.
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "tests/app/program/DemoProgramSupport.h"

// What one run of the sweep does.
struct TSignalTiming {
    enum TMoment { StartingUp, Playing, ShuttingDown } Moment;
    std::chrono::microseconds Offset; // from the moment's start to the first signal
    int First;
    int Second; // 0: none
    std::chrono::microseconds Gap;

    // Random over the moments, the signals (one; or two of SIGINT and
    // SIGTERM in any order, the same one twice included) and the gaps
    // (half of them within 2 ms, as the same signal delivered twice; the
    // rest up to 1 s, as a person's second Ctrl-C).
    static TSignalTiming Random(std::mt19937& ARandom) {
        auto Uniform = [&](int AFrom, int ATo) { return std::uniform_int_distribution<int>(AFrom, ATo)(ARandom); };
        const int Signals[] = {SIGINT, SIGTERM};
        TSignalTiming T{};
        T.Moment = TMoment(Uniform(0, 2));
        // From the handlers on the start-up takes some 10 ms; from the first
        // block played the rest of the playback takes under a second; the
        // shut-down takes a few milliseconds.
        const int OffsetUpToUs[] = {20'000, 700'000, 3'000};
        T.Offset = std::chrono::microseconds(Uniform(0, OffsetUpToUs[T.Moment]));
        T.First = Signals[Uniform(0, 1)];
        T.Second = Uniform(0, 3) == 0 ? 0 : Signals[Uniform(0, 1)];
        T.Gap = std::chrono::microseconds(Uniform(0, 1) == 0 ? Uniform(0, 2'000) : Uniform(0, 1'000'000));
        return T;
    }

    std::string Describe() const {
        const char* Moments[] = {"starting up", "playing", "shutting down"};
        std::string S = "signal " + std::to_string(First) + " " + std::to_string(Offset.count()) + " us into " +
                        Moments[Moment];
        if (Second != 0)
            S += ", signal " + std::to_string(Second) + " " + std::to_string(Gap.count()) + " us later";
        return S;
    }
};

// One run of the sweep: the program on 1 s of music with the signals of
// ATiming. It must end with exit 0, its last line and a valid WAV file; or,
// only when its second signal came 500 ms or more after the first, by that
// signal, leaving a valid WAV file. True in the second case.
//
// The gap judged is not the one asked for (a loaded machine oversleeps
// it). The program times its own gap from when its handler took the first
// signal to when it took the second, and each signal reaches the handler
// some time after its send: on a loaded machine tens of milliseconds, more
// under a sanitizer, not the same for both. So the gap judged is the most
// the program can have seen: from the first send until the second signal
// was no longer pending. Up to GapUncertainty short of 500 ms (a handler
// may still be put off between taking its signal and reading the clock)
// either end is right; below that only the clean end is.
inline bool RunSignalTiming(const TSignalTiming& ATiming) {
    constexpr std::chrono::milliseconds ForcedEndInterval(500);
    constexpr std::chrono::milliseconds GapUncertainty(50);
    THeadlessDemo Demo(11025);
    EXPECT_TRUE(Demo.Program.Started());
    switch (ATiming.Moment) {
    case TSignalTiming::StartingUp:
        EXPECT_TRUE(
            WaitUntil([&] { return !Demo.Program.Running() || Catches(Demo.Program.Pid(), ATiming.First); }, 20000));
        break;
    case TSignalTiming::Playing:
        // A program that has played its second and ended before the watch
        // saw a block (a starved test thread under a sanitizer) takes the
        // signals nowhere; its clean end is still checked below.
        EXPECT_TRUE(Demo.WaitForPlayback() || !Demo.Program.Running()) << Demo.Program.Output();
        break;
    case TSignalTiming::ShuttingDown:
        EXPECT_TRUE(Demo.WaitForShutDown()) << Demo.Program.Output();
        break;
    }
    std::this_thread::sleep_for(ATiming.Offset);
    const std::chrono::microseconds Gap = SendSignals(Demo.Program, ATiming.First, ATiming.Second, ATiming.Gap);
    SCOPED_TRACE(testing::Message() << "at most " << Gap.count() << " us between the signals taken");
    if (!Demo.Program.Wait(20000)) {
        ADD_FAILURE() << "no end after the signals";
        return false;
    }
    if (ATiming.Second != 0 && Gap >= ForcedEndInterval - GapUncertainty &&
        Demo.Program.ExitCode() == 128 + ATiming.Second) {
        // Ended at once, maybe before it opened its output (a slow start-up
        // under a sanitizer): then no file is right. The output opens while
        // the form is made, before the line that says what plays: once the
        // program printed it, or once the file exists, the file must be a
        // valid WAV file.
        if (Demo.Program.Output().find("Playing ") != std::string::npos || std::filesystem::exists(Demo.Out))
            Demo.ExpectValidOutput();
        return true;
    }
    Demo.ExpectCleanEnd();
    return false;
}

// Runs ARuns programs, AParallel at a time, each with the signals of
// TSignalTiming::Random (see RunSignalTiming). The seed is logged; each
// run's timing is drawn from the seed and the run's number, so that a
// failing run can be repeated alone.
inline void SweepSignalTimings(int ARuns, int AParallel) {
    const std::uint32_t Seed = TestSeed();
    std::atomic<int> NextRun{0}, Killed{0};
    auto Worker = [&] {
        for (int Run; (Run = NextRun++) < ARuns;) {
            std::mt19937 Random(Seed + std::uint32_t(Run));
            const TSignalTiming Timing = TSignalTiming::Random(Random);
            SCOPED_TRACE(testing::Message() << "run " << Run << ": " << Timing.Describe());
            Killed += RunSignalTiming(Timing);
        }
    };
    std::vector<std::thread> Workers;
    for (int I = 0; I < AParallel; ++I)
        Workers.emplace_back(Worker);
    for (std::thread& W : Workers)
        W.join();
    std::printf("%d runs, %d ended by a second signal\n", ARuns, Killed.load());
}
