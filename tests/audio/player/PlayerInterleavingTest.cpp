// Requests to a playing player from the main thread, another thread and the
// clock thread, in random order and timing: new file names (now and then one
// that does not open), stops, Enabled off and on, pauses, stops from
// downstream, seeks, writes of the play segment, and the ends of short files,
// with an OnStop that takes a while, reads the player and now and then
// throws. A fourth thread reads every property all the while. Each round
// also races Enabled true on the main thread against Stop() and a seek on
// two other threads a moment apart, a few times over.
// After each round, what a user relies on: nothing hangs; OnStop never runs
// on two threads at once; a closed player leaves no clock generator behind;
// after the race, EnablePin says what Enabled says, a disabled player is
// closed without a clock and an enabled one is open with one clock; a file name written last to an enabled player
// is the file that is open and plays; and every read returned a whole value.
// Run under the thread sanitizer, where a read that races a stop or a switch
// is reported. The soak build (label slow) runs it for minutes instead of
// seconds.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTestSupport.h"
#include "tests/support/ErrorEventSupport.h"

using namespace playertest;

namespace {

#ifndef PN_PLAYER_SOAK
constexpr auto RunFor = std::chrono::seconds(3);
#else
constexpr auto RunFor = std::chrono::minutes(3);
#endif

using TClock = std::chrono::steady_clock;

// What the test's OnStop throws now and then.
constexpr const char* OnStopFailedText = "OnStop failed";
struct TOnStopFailed : std::runtime_error {
    TOnStopFailed() : std::runtime_error(OnStopFailedText) {}
};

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
        Missing = PathOf("missing.wav");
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
            // Seeks and segment writes stay within the long files.
            [](PlayerInterleavingTest& T, std::mt19937& R) { T.Player->SetCurrentSample(R() % 300000); },
            [](PlayerInterleavingTest& T, std::mt19937& R) { T.Player->SetCurrentTime(R() % 300000000); },
            [](PlayerInterleavingTest& T, std::mt19937& R) {
                TSNAudioPlayerSegment* Segment = T.Player->GetPlaySegment();
                Segment->SetStartSample(R() % 2000);
                Segment->SetStopSample(R() % 300000);
                Segment->SetEnabled(R() % 2 == 0);
            },
        };
        Tolerating([&] { Requests[ARandom() % std::size(Requests)](*this, ARandom); });
    }
    // Runs a request; the exception of an OnStop that threw reaches whoever
    // made it, and is dropped here.
    template <class TRequest> static void Tolerating(TRequest&& ARequest) {
        try {
            ARequest();
        } catch (const TOnStopFailed&) {
        }
    }
    // A short file's name, now and then a long one's, and rarely the name of
    // a file that does not open (reported to OnError).
    static void NewFileName(PlayerInterleavingTest& T, std::mt19937& ARandom) {
        if (ARandom() % 8 == 0) {
            T.Player->SetFileName(T.Missing);
            return;
        }
        const std::vector<TFile>& From = ARandom() % 3 == 0 ? T.Longs : T.Shorts;
        T.Player->SetFileName(From[ARandom() % From.size()].Path);
    }

    // Reads every property of the player once; the first read that is not
    // whole (a name never written, a format of no file, a count out of
    // range) is kept in BadRead. The name is empty until the first round.
    void ReadEveryProperty() {
        std::string Bad;
        const std::string Name = Player->GetFileName();
        if (!Name.empty() && Name != Missing && !IsFile(Shorts, Name) && !IsFile(Longs, Name))
            Bad = "FileName \"" + Name + "\"";
        const TSNWaveFormatExtensible F = Player->WaveFormat();
        const TSNWaveFormatExtensible Zero{};
        const bool Whole = std::memcmp(&F, &Zero, sizeof F) == 0 ||
                           (F.Format.nSamplesPerSec == 11025 && F.Format.nChannels == 2 && F.Format.nBlockAlign == 4) ||
                           (F.Format.nSamplesPerSec == 8000 && F.Format.nChannels == 1 && F.Format.nBlockAlign == 2);
        if (!Whole)
            Bad = "WaveFormat of " + std::to_string(F.Format.nSamplesPerSec) + " Hz, " +
                  std::to_string(F.Format.nChannels) + " channels";
        const Int64 Count = Player->SamplesCount();
        if (Count != 0 && Count != 700 && Count != 600 && Count != 400000 && Count != 300000)
            Bad = "SamplesCount " + std::to_string(Count);
        const Int64 Sample = Player->CurrentSample();
        if (Sample < 0 || Sample > 400000)
            Bad = "CurrentSample " + std::to_string(Sample);
        if (Player->CurrentTime() < 0 || Player->DurationTime() < 0)
            Bad = "a negative time";
        if (Player->GetBufferSize() != 256 || Player->Decoding())
            Bad = "BufferSize or Decoding";
        (void)Player->Opened();
        (void)Player->GetEnabled();
        (void)Player->GetPaused();
        (void)Player->GetLoop();
        (void)Player->GetRestartOnNewFile();
        (void)Player->GetClockSource();
        (void)Player->GetPumpPriority();
        (void)Player->IsPump();
        (void)Player->ClockGen();
        (void)Player->FrameDelay();
        (void)Player->GetPlaySegment()->GetEnabled();
        (void)Player->GetPlaySegment()->GetStartSample();
        (void)Player->GetPlaySegment()->GetStopSample();
        if (!Bad.empty()) {
            std::lock_guard<std::mutex> G(BadReadLock);
            if (BadRead.empty())
                BadRead = Bad;
        }
    }
    static bool IsFile(const std::vector<TFile>& AFiles, const std::string& AName) {
        return std::any_of(AFiles.begin(), AFiles.end(), [&](const TFile& F) { return F.Path == AName; });
    }

    std::vector<TFile> Shorts, Longs;
    std::string Missing;
    std::mutex BadReadLock;
    std::string BadRead; // guarded by BadReadLock
};

TEST_F(PlayerInterleavingTest, RandomRequestsFromThreeThreadsKeepWhatUsersRelyOn) {
    MakeFiles();
    const std::uint32_t Seed = TestSeed();
    std::mt19937 Random(Seed);
    NewPlayer();
    Player->SetBufferSize(256);
    TErrorRecorder OpenErrors;
    Player->SetOnError(OpenErrors.Event());
    // An OnStop that takes up to a few milliseconds, reads the player and
    // one time in five throws (not once the rounds are over, so that freeing
    // the player stops cleanly). The stops run on the main thread pass the
    // exception to the message loop.
    TStopRecorder Stops;
    std::atomic<bool> OnStopThrows{true};
    std::atomic<std::uint32_t> StopSeed{Seed ^ 0x9e3779b9u};
    Stops.OnEach = [&] {
        thread_local std::mt19937 StopRandom(StopSeed.fetch_add(1));
        std::this_thread::sleep_for(std::chrono::microseconds(StopRandom() % 3000));
        Player->CurrentSample();
        if (OnStopThrows.load() && StopRandom() % 5 == 0)
            throw TOnStopFailed();
    };
    Player->SetOnStop(Stops.Event());
    TLoopExceptionRecorder LoopErrors;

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

    std::atomic<bool> ReaderDone{false};
    std::thread Reader([&, ReaderSeed = Random()] {
        std::mt19937 ReaderRandom(ReaderSeed);
        while (!ReaderDone.load()) {
            ReadEveryProperty();
            std::this_thread::sleep_for(std::chrono::microseconds(ReaderRandom() % 200));
        }
    });

    int Rounds = 0;
    const TClock::time_point End = TClock::now() + RunFor;
    while (TClock::now() < End) {
        ++Rounds;
        SCOPED_TRACE("round " + std::to_string(Rounds));
        TTestWatchdog Watchdog("a round of random player requests", 60000);
        Player->SetRestartOnNewFile(Random() % 2 == 0);
        Tolerating([&] { Player->Start(); });
        Tolerating([&] { Player->SetFileName(Shorts[Random() % Shorts.size()].Path); });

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

        // Enabled true here against Stop() on another thread, 0 to 200 us
        // apart, on a stopped player with a long file and the whole file to
        // play, a few times: whichever wins, the player is either playing
        // or stopped.
        Tolerating([&] { Player->SetPaused(false); });
        Player->GetPlaySegment()->SetEnabled(false);
        for (int Race = 0; Race < 8; ++Race) {
            Tolerating([&] { Player->Stop(); });
            Player->SetFileName(Longs[Random() % Longs.size()].Path);
            const bool StopWaits = Random() % 2 == 0;
            const auto Gap = std::chrono::microseconds(Random() % 200);
            std::thread Stopper([&] {
                if (StopWaits)
                    std::this_thread::sleep_for(Gap);
                Tolerating([&] { Player->Stop(); });
            });
            std::thread Seeker([&, At = Int64(Random() % 300000)] { Player->SetCurrentSample(At); });
            if (!StopWaits)
                std::this_thread::sleep_for(Gap);
            Tolerating([&] { Player->Start(); });
            Stopper.join();
            Seeker.join();
            ProcessPending();
            SCOPED_TRACE("race " + std::to_string(Race));
            EXPECT_EQ(Player->GetEnablePin()->Value(), Player->GetEnabled()) << "EnablePin disagrees with Enabled";
            if (Player->GetEnabled()) {
                EXPECT_TRUE(Player->Opened()) << "enabled, yet closed";
                EXPECT_NE(Player->ClockGen(), nullptr) << "enabled, yet no clock";
                EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 1; }, 3000));
            } else {
                EXPECT_FALSE(Player->Opened()) << "disabled, yet open";
                EXPECT_EQ(Player->ClockGen(), nullptr) << "disabled, yet a clock";
                EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "disabled, yet a clock ticks";
            }
        }

        // The last request: a long file's name on an enabled, playing player,
        // a moment after a short file was started (whose end may come just
        // before the switch, or while its OnStop runs). Resuming may pump the
        // block that ends a short file, whose stop then runs here at once.
        Tolerating([&] { Player->SetPaused(false); });
        Tolerating([&] { Player->SetEnabled(true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(Random() % 80));
        const TFile& Last = Longs[Player->GetFileName() == Longs[0].Path ? 1 : 0];
        Tolerating([&] { Player->SetFileName(Last.Path); });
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
    ReaderDone.store(true);
    Reader.join();
    {
        std::lock_guard<std::mutex> G(BadReadLock);
        EXPECT_EQ(BadRead, "") << "a read that was not whole";
    }
    OnStopThrows.store(false);
    FreePlayer();
    // What reached the message loop: OnStop's exceptions, and nothing else.
    std::vector<std::string> Others = LoopErrors.Messages();
    const auto OnStopFailures = std::erase(Others, std::string(OnStopFailedText));
    std::printf("%d rounds, %d OnStop calls, %zu thrown to the message loop, %zu open errors\n", Rounds,
                Stops.Calls.load(), OnStopFailures, OpenErrors.Reports().size());
    EXPECT_EQ(Others, std::vector<std::string>{});
    TickerDone.store(true);
    Ticker.join();
}

} // namespace
