// Requests to a playing player from the main thread, another thread and the
// clock thread, in random order and timing: new file names, stops, Enabled
// off and on, pauses, stops from downstream, and the ends of short files,
// with an OnStop that takes a while and reads the player. After each round,
// what a user relies on: nothing hangs; OnStop never runs on two threads at
// once; a closed player leaves no clock generator behind; and a file name
// written last to an enabled player is the file that is open and plays.
// Run under the thread sanitizer. The soak build (label slow) runs it for
// minutes instead of seconds.
#include <chrono>
#include <iterator>
#include <random>
#include <thread>

#include "PlayerTestSupport.h"

using namespace playertest;

namespace {

#ifndef PN_PLAYER_SOAK
constexpr auto RunFor = std::chrono::seconds(3);
#else
constexpr auto RunFor = std::chrono::minutes(3);
#endif

using TClock = std::chrono::steady_clock;

class PlayerInterleavingTest : public PlayerFixture {
protected:
    struct TFile {
        std::string Path;
        Cardinal Rate;
    };
    // Short files end every few blocks; the long ones play on for the checks.
    void MakeFiles() {
        Shorts = {{Write("short11025.wav", Pcm16Wave(700, 2, 11025)), 11025},
                  {Write("short8000.wav", Pcm16Wave(600, 1, 8000)), 8000}};
        Longs = {{Write("long11025.wav", Pcm16Wave(400000, 2, 11025)), 11025},
                 {Write("long8000.wav", Pcm16Wave(300000, 1, 8000)), 8000}};
    }

    // One request of the table, chosen by ARandom, on the calling thread; a
    // new file name comes twice as often as each other request.
    void RandomRequest(std::mt19937& ARandom) {
        using TRequest = void (*)(PlayerInterleavingTest& T, std::mt19937& ARandom);
        static constexpr TRequest Requests[] = {
            &NewFileName,
            &NewFileName,
            [](PlayerInterleavingTest& T, std::mt19937&) { T.Player->Stop(); },
            [](PlayerInterleavingTest& T, std::mt19937&) { T.Player->SetEnabled(false); },
            [](PlayerInterleavingTest& T, std::mt19937&) { T.Player->SetEnabled(true); },
            [](PlayerInterleavingTest& T, std::mt19937&) { T.Player->SetPaused(true); },
            [](PlayerInterleavingTest& T, std::mt19937&) { T.Player->SetPaused(false); },
            [](PlayerInterleavingTest& T, std::mt19937&) {
                T.Capture->Pin()->Notify(NewOperation<TPNStopOperation>());
            },
        };
        Requests[ARandom() % std::size(Requests)](*this, ARandom);
    }
    // A short file's name, or now and then a long one's.
    static void NewFileName(PlayerInterleavingTest& T, std::mt19937& ARandom) {
        const std::vector<TFile>& From = ARandom() % 3 == 0 ? T.Longs : T.Shorts;
        T.Player->SetFileName(From[ARandom() % From.size()].Path);
    }

    std::vector<TFile> Shorts, Longs;
};

TEST_F(PlayerInterleavingTest, RandomRequestsFromThreeThreadsKeepWhatUsersRelyOn) {
    MakeFiles();
    const std::uint32_t Seed = TestSeed();
    std::mt19937 Random(Seed);
    NewPlayer();
    Player->SetBufferSize(256);
    // An OnStop that takes up to a few milliseconds and reads the player.
    TStopRecorder Stops;
    std::atomic<std::uint32_t> StopSeed{Seed ^ 0x9e3779b9u};
    Stops.OnEach = [&] {
        thread_local std::mt19937 StopRandom(StopSeed.fetch_add(1));
        std::this_thread::sleep_for(std::chrono::microseconds(StopRandom() % 3000));
        Player->CurrentSample();
    };
    Player->SetOnStop(Stops.Event());

    // The clock runs all the time; blocks of 256 frames last 23 or 32 ms.
    std::atomic<bool> TickerDone{false};
    std::thread Ticker([&] {
        while (!TickerDone.load()) {
            MMTimerFire(4);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    // Some blocks make a request from the clock thread. The count is raised
    // before the flag is read, so that once the flag is down and the count is
    // 0 no request runs there any more.
    std::atomic<bool> FromClock{false};
    std::atomic<int> InHandler{0};
    std::atomic<std::uint32_t> ClockSeed{Seed ^ 0x5bd1e995u};
    Capture->OnBuffer = [&] {
        InHandler.fetch_add(1);
        if (FromClock.load()) {
            thread_local std::mt19937 ClockRandom(ClockSeed.fetch_add(1));
            if (ClockRandom() % 6 == 0)
                RandomRequest(ClockRandom);
        }
        InHandler.fetch_sub(1);
    };

    int Rounds = 0;
    const TClock::time_point End = TClock::now() + RunFor;
    while (TClock::now() < End) {
        ++Rounds;
        SCOPED_TRACE("round " + std::to_string(Rounds));
        TTestWatchdog Watchdog("a round of random player requests", 60000);
        Player->SetRestartOnNewFile(Random() % 2 == 0);
        Player->Start();
        Player->SetFileName(Shorts[Random() % Shorts.size()].Path);

        // Requests from the main thread (which also handles the messages the
        // player posts to it), another thread and the clock thread.
        const auto Span = std::chrono::milliseconds(50 + Random() % 250);
        FromClock.store(true);
        std::atomic<bool> OtherDone{false};
        std::thread Other([&, OtherSeed = Random()] {
            std::mt19937 OtherRandom(OtherSeed);
            while (!OtherDone.load()) {
                RandomRequest(OtherRandom);
                std::this_thread::sleep_for(std::chrono::microseconds(OtherRandom() % 8000));
            }
        });
        for (const TClock::time_point Until = TClock::now() + Span; TClock::now() < Until;) {
            if (Random() % 3 == 0)
                RandomRequest(Random);
            ProcessPending();
            std::this_thread::sleep_for(std::chrono::microseconds(Random() % 8000));
        }
        OtherDone.store(true);
        Other.join();
        FromClock.store(false);
        ASSERT_TRUE(WaitUntil([&] { return InHandler.load() == 0; }));
        ProcessPending();

        // Closed: no generator ticks on (one that ended from its own thread
        // frees itself soon after).
        if (!Player->Opened()) {
            EXPECT_EQ(Player->ClockGen(), nullptr) << "closed with a clock";
            EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock outlived the stop";
        } else
            EXPECT_TRUE(WaitUntil([] { return LiveClockGens() <= 1; }, 3000));

        // The last request: a long file's name on an enabled, playing player,
        // a moment after a short file was started (whose end may come just
        // before the switch, or while its OnStop runs).
        Player->SetPaused(false);
        Player->SetEnabled(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(Random() % 80));
        const TFile& Last = Longs[Player->GetFileName() == Longs[0].Path ? 1 : 0];
        Player->SetFileName(Last.Path);
        const int AtSwitch = Capture->Buffers();
        PumpUntil([&] { return Capture->Buffers() >= AtSwitch + 4; }, 3000);
        ProcessPending();
        EXPECT_TRUE(Player->Opened());
        EXPECT_TRUE(Player->GetEnabled());
        EXPECT_EQ(Player->GetFileName(), Last.Path);
        EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, Last.Rate);
        EXPECT_GE(Capture->Buffers(), AtSwitch + 4) << "the last file does not play";
        EXPECT_EQ(Stops.MostAtOnce.load(), 1) << "OnStop ran on two threads at once";
        Capture->Clear();
    }
    std::printf("%d rounds, %d OnStop calls\n", Rounds, Stops.Calls.load());
    FreePlayer();
    TickerDone.store(true);
    Ticker.join();
}

} // namespace
