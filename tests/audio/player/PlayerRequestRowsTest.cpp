// Two requests at a time, every way they meet, generated from three lists:
// a first request that calls out of the player, every call it makes out
// (downstream, OnStop, the end's notifier still pending), and a second
// request made there on another thread. Each second request runs twice: to
// its end (the first goes on once it has returned or waits for the first),
// and held inside its own handler (its first call out, or the start-wave of
// a start) until the first has returned (or waits for it). Every row then
// checks, under a watchdog, what a user relies on:
// every call returns; EnablePin equals Enabled; the player rests in a stable
// state, with one clock when it plays as its own pump and none otherwise;
// Stop() leaves it closed without a clock whatever started it; the next
// start sends exactly one start-wave and delivers the file sample-exact; and
// a pause, a master pump and a resume send exactly one block.
// Plus every ordered pair of requests made inside OnStop, and a first
// request whose downstream hands its work to the main thread and waits for
// it while the main thread makes the second request.
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTestSupport.h"

using namespace playertest;

namespace {

constexpr Integer BlockFrames = 256;
constexpr int FileFrames = 2000;       // 8 blocks, the last one short
constexpr Cardinal TicksPerBlock = 24; // 256 frames at 11025 Hz: 23.2 ms

class PlayerRequestRows;
using TStep = void (*)(PlayerRequestRows& T);

// Where the second request is made: an operation the capture receives on
// the first request's thread (its Nth of that kind), its OnStop, or before
// the first request begins (an empty Kind: the end's notifier pending).
struct TCallOut {
    const char* Name;
    const char* Kind;
    int Nth;
};

struct TFirst {
    const char* Name;
    TStep Prepare; // makes the player and brings it where the request finds it
    TStep Make;    // the request, on the main thread
    std::vector<TCallOut> CallOuts;
};

struct TSecond {
    const char* Name;
    TStep Make;
    // Where it is held: the call of this kind (a start-wave: a start held
    // while it announces its stream), or its first call out (null).
    const char* HoldAt = nullptr;
};

class PlayerRequestRows : public PlayerFixture {
public:
    using PlayerFixture::Capture;
    using PlayerFixture::Player;
    std::string A, B, C, Mono, Short, Missing;
    TStopRecorder Stops;
    std::atomic<bool> Freed{false};

    void MakeFiles() {
        A = Write("a.wav", Pcm16Wave(FileFrames, 2, 11025));
        B = Write("b.wav", Pcm16Wave(3000, 2, 11025));
        C = Write("c.wav", Pcm16Wave(2500, 2, 11025));
        Mono = Write("mono.wav", Pcm16Wave(3000, 1, 8000));
        Short = Write("short.wav", Pcm16Wave(300, 2, 11025));
        Missing = PathOf("missing.wav");
    }
    // A player with 256-frame blocks whose OnStop the test records.
    void MakePlayer() {
        NewPlayer();
        Player->SetBufferSize(BlockFrames);
        Player->SetOnStop(Stops.Event());
    }
    // A player playing AName, on its own clock or for a pumping sink.
    void Play(const std::string& AName, bool ARestart = true) {
        MakePlayer();
        Player->SetRestartOnNewFile(ARestart);
        Player->SetFileName(AName);
        ProcessPending();
    }
    // A stopped player, AName stored for the next start.
    void Stopped(const std::string& AName, bool ARestart = true) {
        MakePlayer();
        Player->SetRestartOnNewFile(ARestart);
        Player->Stop();
        Player->SetFileName(AName);
        ProcessPending();
    }
    // A request that may raise (an open error without OnError): the
    // exception ends there.
    template <class F> static void Tolerating(F&& ARequest) {
        try {
            ARequest();
        } catch (...) {
        }
    }

    // The second request and the thread it runs on.
    TStep SecondMake = nullptr;
    const char* HoldAt = nullptr;
    std::thread Second;
    std::atomic<Cardinal> SecondThread{0};
    std::atomic<bool> SecondDone{false}, SecondHeld{false}, FirstReturned{false};
    bool HoldSecond = false;
    // The first request and the call out the second is made at.
    Cardinal FirstThread = 0;
    const TCallOut* At = nullptr;
    std::atomic<bool> Armed{false}, Intercepted{false};
    int Seen = 0;

    // AFromInside: made inside a call of the first request, which keeps the
    // player alive (a Free waits for it); before the first request the
    // second one cannot wait for it, and the player is not asked.
    void StartSecond(bool AFromInside) {
        Intercepted.store(true);
        Second = std::thread([this] {
            SecondThread.store(CurrentThreadId());
            Tolerating([&] { SecondMake(*this); });
            SecondDone.store(true);
        });
        // It has returned, waits for the first request, or is held.
        EXPECT_TRUE(WaitUntil([&] { return SecondDone.load() || SecondHeld.load() || (AFromInside && Waiting()); }))
            << "the second request neither returned nor waited";
    }
    bool Waiting() { return !Freed.load() && Player->RequestsWaiting() > 0; }
    // Each call out on the first request's thread; each handler of the
    // second request on its thread.
    void Called(const std::string& AKind) {
        if (CurrentThreadId() == SecondThread.load()) {
            if (HoldSecond && (!HoldAt || AKind == HoldAt) && !SecondHeld.exchange(true)) {
                EXPECT_TRUE(WaitUntil([&] { return FirstReturned.load() || Waiting(); }))
                    << "the first request neither returned nor waited";
            }
            return;
        }
        if (!Armed.load() || CurrentThreadId() != FirstThread || AKind != At->Kind || ++Seen != At->Nth)
            return;
        Armed.store(false);
        StartSecond(true);
    }
    void Hook() {
        Capture->OnOperation = [this](const IPtr<IPNNotifyOperation>& Op) { Called(Op->Instance()->ClassName()); };
        Stops.OnEach = [this] { Called("OnStop"); };
    }

    // The first request with the second made at the call out.
    void RunFirst(const TFirst& AFirst, const TCallOut& AAt, const TSecond& ASecond, bool AHold) {
        At = &AAt;
        SecondMake = ASecond.Make;
        HoldAt = ASecond.HoldAt;
        HoldSecond = AHold;
        FirstThread = CurrentThreadId();
        Hook();
        if (*AAt.Kind == 0)
            StartSecond(false);
        else
            Armed.store(true);
        Tolerating([&] { AFirst.Make(*this); });
        Armed.store(false);
        FirstReturned.store(true);
        if (Second.joinable())
            Second.join();
        EXPECT_TRUE(Intercepted.load()) << "the first request made no such call";
        Capture->OnOperation = nullptr;
        Stops.OnEach = nullptr;
        ProcessPending();
    }

    // The player rests: a stable state that agrees with the open file, the
    // pin with Enabled, one clock exactly while it plays as its own pump.
    void ExpectSettled() {
        EXPECT_LE(Stops.MostAtOnce.load(), 1) << "OnStop ran on two threads at once";
        if (Freed.load()) {
            Player = nullptr;
            EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock outlived Free";
            return;
        }
        const TSNPlayerState S = Player->State();
        EXPECT_TRUE(S == psClosed || S == psOpen || S == psPlaying || S == psPaused)
            << "rests in " << SNPlayerStateNames[S];
        EXPECT_EQ(Player->Opened(), S != psClosed) << "state " << SNPlayerStateNames[S];
        EXPECT_EQ(Player->GetEnablePin()->Value(), Player->GetEnabled()) << "EnablePin differs from Enabled";
        const bool Clocked = S == psPlaying && Player->IsPump() && Player->GetClockSource() == csInternal;
        EXPECT_EQ(Player->ClockGen() != nullptr, Clocked) << "state " << SNPlayerStateNames[S];
        EXPECT_TRUE(WaitUntil([&] { return LiveClockGens() == (Clocked ? 1 : 0); }, 3000))
            << LiveClockGens() << " clock generators, state " << SNPlayerStateNames[S];
    }

    // Stop() ends whatever plays; then a start from a pumping sink sends one
    // start-wave, a pause, a master pump and a resume send one block, and
    // the file arrives whole.
    void ExpectStopThenAFreshStart() {
        if (!Player)
            MakePlayer();
        Tolerating([&] { Player->Stop(); });
        ProcessPending();
        EXPECT_EQ(Player->State(), psClosed) << "Stop() left " << SNPlayerStateNames[Player->State()];
        EXPECT_FALSE(Player->Opened());
        EXPECT_FALSE(Player->GetEnabled());
        EXPECT_FALSE(Player->GetEnablePin()->Value());
        EXPECT_EQ(Player->ClockGen(), nullptr);
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock outlived Stop()";

        Capture->TakePump = true;
        Capture->Clear();
        Tolerating([&] {
            Player->SetPaused(false);
            Player->SetFileName(A);
            Player->SetEnabled(true);
        });
        EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), 1) << "start-waves of the next start";
        EXPECT_FALSE(Player->IsPump());
        Player->SetPaused(true);
        Capture->Pin()->Notify(NewOperation<TPNMasterPumpOperation>(Capture));
        Player->SetPaused(false);
        EXPECT_EQ(Capture->Buffers(), 1) << "blocks of a pause, a master pump and a resume";
        for (int I = 0; I < 20 && Capture->Count("TPNEndStopOperation") == 0; ++I) {
            Capture->Pin()->Notify(NewOperation<TPNMasterPumpOperation>(Capture));
            ProcessPending();
        }
        EXPECT_EQ(Capture->FrameBytes(), Pcm16Frames(FileFrames, 2)) << "the next start's frames";
        FreePlayer();
        Capture->TakePump = false;
    }
};

// The first requests, each with the calls it makes out of the player.
const std::vector<TFirst>& Firsts() {
    static const std::vector<TFirst> List = {
        // Without a restart a new file written meanwhile switches files.
        {"Enabled true", [](PlayerRequestRows& T) { T.Stopped(T.A, false); },
         [](PlayerRequestRows& T) { T.Player->SetEnabled(true); },
         {{"first pump request", "TPNPumpRequestOperation", 1},
          {"start-wave", "TPNStartWaveOperation", 1},
          {"second pump request", "TPNPumpRequestOperation", 2}}},
        {"a new file with RestartOnNewFile", [](PlayerRequestRows& T) { T.Play(T.A); },
         [](PlayerRequestRows& T) { T.Player->SetFileName(T.B); },
         {{"OnStop", "OnStop", 1},
          {"end-stop", "TPNEndStopOperation", 1},
          {"first pump request", "TPNPumpRequestOperation", 1},
          {"start-wave", "TPNStartWaveOperation", 1},
          {"second pump request", "TPNPumpRequestOperation", 2}}},
        {"a new file with RestartOnNewFile for a pumping sink",
         [](PlayerRequestRows& T) {
             T.Capture->TakePump = true;
             T.Play(T.A);
         },
         [](PlayerRequestRows& T) { T.Player->SetFileName(T.B); },
         {{"OnStop", "OnStop", 1},
          {"end-stop", "TPNEndStopOperation", 1},
          {"first pump request", "TPNPumpRequestOperation", 1},
          {"start-wave", "TPNStartWaveOperation", 1},
          {"start-pump", "TPNStartPumpOperation", 1},
          {"second pump request", "TPNPumpRequestOperation", 2}}},
        {"a new file without a restart", [](PlayerRequestRows& T) { T.Play(T.A, false); },
         [](PlayerRequestRows& T) { T.Player->SetFileName(T.Mono); },
         {{"OnStop", "OnStop", 1},
          {"first pump request", "TPNPumpRequestOperation", 1},
          {"start-wave", "TPNStartWaveOperation", 1},
          {"second pump request", "TPNPumpRequestOperation", 2}}},
        {"a start for a pumping sink",
         [](PlayerRequestRows& T) {
             T.Capture->TakePump = true;
             T.Stopped(T.A);
         },
         [](PlayerRequestRows& T) { T.Player->SetEnabled(true); },
         {{"first pump request", "TPNPumpRequestOperation", 1},
          {"start-wave", "TPNStartWaveOperation", 1},
          {"start-pump", "TPNStartPumpOperation", 1},
          {"second pump request", "TPNPumpRequestOperation", 2}}},
        {"a master pump from a pumping sink",
         [](PlayerRequestRows& T) {
             T.Capture->TakePump = true;
             T.Play(T.A);
         },
         [](PlayerRequestRows& T) { T.Capture->Pin()->Notify(NewOperation<TPNMasterPumpOperation>(T.Capture)); },
         {{"block", "TPNSuppliedBufferOperation", 1}}},
        {"Resume",
         [](PlayerRequestRows& T) {
             T.Play(T.A);
             T.Player->SetPaused(true);
         },
         [](PlayerRequestRows& T) { T.Player->SetPaused(false); },
         {{"resume", "TPNDFResumeOperation", 1}, {"block", "TPNSuppliedBufferOperation", 1}}},
        {"a seek while playing", [](PlayerRequestRows& T) { T.Play(T.A); },
         [](PlayerRequestRows& T) { T.Player->SetCurrentSample(1000); }, {{"flush", "TPNFlushStreamOperation", 1}}},
        {"a start from downstream",
         [](PlayerRequestRows& T) {
             // Closed by a stop from downstream, still enabled.
             T.Play(T.A);
             T.Capture->Pin()->Notify(NewOperation<TPNStopOperation>());
             ProcessPending();
         },
         [](PlayerRequestRows& T) { T.Capture->Pin()->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0)); },
         {{"start-wave", "TPNStartWaveOperation", 1},
          {"pump request", "TPNPumpRequestOperation", 1},
          {"the start passed on", "TPNStartSampleRateOperation", 1}}},
        {"the end of the data",
         [](PlayerRequestRows& T) {
             // The short file's two blocks on the clock; its end is then
             // posted to the main thread, which has not handled it yet.
             T.MakePlayer();
             T.Player->SetFileName(T.Short);
             for (int Block = 1; Block <= 2; ++Block) {
                 MMTimerFire(TicksPerBlock);
                 ASSERT_TRUE(WaitUntil([&] { return T.Capture->Buffers() >= Block; }));
             }
             ASSERT_TRUE(WaitUntil([&] { return T.Player->CurrentSample() == 299 && PendingMessageCount() > 0; }));
         },
         [](PlayerRequestRows& T) { ProcessPending(); },
         {{"its notifier pending", "", 0}, {"OnStop", "OnStop", 1}, {"end-stop", "TPNEndStopOperation", 1}}},
    };
    return List;
}

// The second requests, made on another thread (or inside OnStop).
const std::vector<TSecond>& Seconds() {
    static const std::vector<TSecond> List = {
        {"Stop()", [](PlayerRequestRows& T) { T.Player->Stop(); }},
        {"Enabled false", [](PlayerRequestRows& T) { T.Player->SetEnabled(false); }},
        {"Enabled true", [](PlayerRequestRows& T) { T.Player->SetEnabled(true); }, "TPNStartWaveOperation"},
        // Another name than the first requests write.
        {"a FileName that opens", [](PlayerRequestRows& T) { T.Player->SetFileName(T.C); }, "TPNStartWaveOperation"},
        {"a FileName that does not open", [](PlayerRequestRows& T) { T.Player->SetFileName(T.Missing); }},
        {"Open", [](PlayerRequestRows& T) { T.Player->Open(); }},
        {"Close", [](PlayerRequestRows& T) { T.Player->Close(); }},
        {"Paused true", [](PlayerRequestRows& T) { T.Player->SetPaused(true); }},
        {"Paused true then false",
         [](PlayerRequestRows& T) {
             T.Player->SetPaused(true);
             T.Player->SetPaused(false);
         }},
        {"CurrentSample", [](PlayerRequestRows& T) { T.Player->SetCurrentSample(500); }},
        {"CurrentTime", [](PlayerRequestRows& T) { T.Player->SetCurrentTime(1000000); }},
        {"a segment write", [](PlayerRequestRows& T) { T.Player->GetPlaySegment()->SetStartSample(100); }},
        {"a stop from downstream",
         [](PlayerRequestRows& T) { T.Capture->Pin()->Notify(NewOperation<TPNStopOperation>()); }},
        {"a start from downstream",
         [](PlayerRequestRows& T) { T.Capture->Pin()->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0)); },
         "TPNStartWaveOperation"},
        {"Free",
         [](PlayerRequestRows& T) {
             // Marked once it has returned: while it waits, other threads
             // still ask the player who waits.
             T.Player->Free();
             T.Freed.store(true);
         }},
    };
    return List;
}

// A name gtest takes: letters and digits of each word, joined by '_'.
std::string Identifier(const std::string& AText) {
    std::string R;
    bool Gap = false;
    for (char C : AText) {
        if (std::isalnum(static_cast<unsigned char>(C))) {
            if (Gap && !R.empty())
                R += '_';
            R += C;
            Gap = false;
        } else
            Gap = true;
    }
    return R;
}

enum TReach { reToItsEnd, reHeld };

struct TRow {
    int First, CallOut, Second;
    TReach Reach;
    std::string Name() const {
        const TFirst& F = Firsts()[std::size_t(First)];
        return Identifier(std::string(F.Name) + " at " + F.CallOuts[std::size_t(CallOut)].Name + " then " +
                          Seconds()[std::size_t(Second)].Name + (Reach == reHeld ? " held" : " to its end"));
    }
};

std::vector<TRow> Rows() {
    std::vector<TRow> R;
    for (int F = 0; F < int(Firsts().size()); ++F)
        for (int C = 0; C < int(Firsts()[std::size_t(F)].CallOuts.size()); ++C)
            for (int S = 0; S < int(Seconds().size()); ++S)
                for (TReach H : {reToItsEnd, reHeld})
                    R.push_back({F, C, S, H});
    return R;
}

void PrintTo(const TRow& ARow, std::ostream* AOut) { *AOut << ARow.Name(); }

class PlayerRequestRowsTest : public PlayerRequestRows, public ::testing::WithParamInterface<TRow> {};

TEST_P(PlayerRequestRowsTest, EveryCallReturnsAndThePlayerStaysWhole) {
    const TRow& Row = GetParam();
    TTestWatchdog Watchdog(Row.Name(), 30000);
    MakeFiles();
    const TFirst& First = Firsts()[std::size_t(Row.First)];
    First.Prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    RunFirst(First, First.CallOuts[std::size_t(Row.CallOut)], Seconds()[std::size_t(Row.Second)],
             Row.Reach == reHeld);
    ExpectSettled();
    ExpectStopThenAFreshStart();
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayerRequestRowsTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<TRow>& AInfo) { return AInfo.param.Name(); });

// Two requests made inside the OnStop of Stop(), in either order: they run
// after the stop, on its thread, and nothing waits for the stop itself.
struct TPair {
    int First, Second;
    std::string Name() const {
        return Identifier(std::string(Seconds()[std::size_t(First)].Name) + " then " +
                          Seconds()[std::size_t(Second)].Name);
    }
};

std::vector<TPair> Pairs() {
    std::vector<TPair> R;
    const int Free = int(Seconds().size()) - 1; // nothing follows Free
    for (int F = 0; F < Free; ++F)
        for (int S = 0; S <= Free; ++S)
            R.push_back({F, S});
    return R;
}

void PrintTo(const TPair& APair, std::ostream* AOut) { *AOut << APair.Name(); }

class PlayerOnStopPairsTest : public PlayerRequestRows, public ::testing::WithParamInterface<TPair> {};

TEST_P(PlayerOnStopPairsTest, RequestsInsideOnStopRunAfterTheStop) {
    const TPair& Pair = GetParam();
    TTestWatchdog Watchdog(Pair.Name(), 30000);
    MakeFiles();
    Play(A);
    Stops.OnFirst = [&] {
        Tolerating([&] { Seconds()[std::size_t(Pair.First)].Make(*this); });
        Tolerating([&] { Seconds()[std::size_t(Pair.Second)].Make(*this); });
    };
    Tolerating([&] { Player->Stop(); });
    ProcessPending();
    EXPECT_GE(Stops.Calls.load(), 1);
    ExpectSettled();
    ExpectStopThenAFreshStart();
}

INSTANTIATE_TEST_SUITE_P(Pairs, PlayerOnStopPairsTest, ::testing::ValuesIn(Pairs()),
                         [](const ::testing::TestParamInfo<TPair>& AInfo) { return AInfo.param.Name(); });

// Enabled true on another thread, whose start-wave's handler hands its work
// to the main thread and waits for it; meanwhile the main thread makes the
// second request. A request that waits dispatches the main thread's
// messages, so the work runs and both requests end.
class PlayerMainThreadHandOffTest : public PlayerRequestRows, public ::testing::WithParamInterface<int> {
public:
    void Run(TObject*) { WorkDone.store(true); }
    std::atomic<bool> WorkDone{false};
};

TEST_P(PlayerMainThreadHandOffTest, ARequestOnTheMainThreadLetsTheHandedWorkRun) {
    const TSecond& S = Seconds()[std::size_t(GetParam())];
    TTestWatchdog Watchdog(S.Name, 30000);
    MakeFiles();
    Stopped(A);
    auto* HandOff = Create<TDFMainThreadNotify>(MakeMethod<&PlayerMainThreadHandOffTest::Run>(this));
    std::atomic<Cardinal> Worker{0};
    std::atomic<bool> Handed{false};
    Capture->OnOperation = [&](const IPtr<IPNNotifyOperation>& Op) {
        if (CurrentThreadId() != Worker.load() || !OperationOf<TPNStartWaveOperation>(Op) || Handed.exchange(true))
            return;
        HandOff->Notify(true);
        EXPECT_TRUE(WaitUntil([&] { return WorkDone.load(); })) << "the main thread never ran the work";
    };
    std::atomic<bool> FirstDone{false};
    std::thread First([&] {
        Worker.store(CurrentThreadId());
        Tolerating([&] { Player->SetEnabled(true); });
        FirstDone.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return Handed.load(); }));
    Tolerating([&] { S.Make(*this); });
    EXPECT_TRUE(PumpUntil([&] { return FirstDone.load(); }, 10000)) << "Enabled true never returned";
    First.join();
    Capture->OnOperation = nullptr;
    ProcessPending();
    EXPECT_TRUE(WorkDone.load());
    HandOff->Free();
    ExpectSettled();
    ExpectStopThenAFreshStart();
}

INSTANTIATE_TEST_SUITE_P(Seconds, PlayerMainThreadHandOffTest,
                         ::testing::Range(0, int(Seconds().size())),
                         [](const ::testing::TestParamInfo<int>& AInfo) {
                             return Identifier(Seconds()[std::size_t(AInfo.param)].Name);
                         });

} // namespace
