// A new file written while the old one plays, against what else may happen
// meanwhile: the old file's end, reached just before the switch or while the
// switch's OnStop runs, must not stop the new file; OnStop never runs on two
// threads at once, whatever other threads write meanwhile; a stop that comes
// while the switch's OnStop runs wins, and leaves no clock behind; a new file
// that does not open leaves no clock either; and a stop, switch or Free whose
// OnStop throws still completes before the exception reaches the caller.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "PlayerTestSupport.h"
#include "tests/support/ErrorEventSupport.h"

using namespace playertest;

namespace {

// 1024-frame blocks: 94 ms at 11025 Hz, 128 ms at 8000 Hz.
constexpr Cardinal TicksAt11025 = 94;
constexpr Cardinal TicksAt8000 = 129;

class PlayerSwitchTest : public PlayerFixture {
protected:
    // Two blocks at 11025 Hz stereo, and a long file at 8000 Hz mono.
    void MakeFiles() {
        Short = Write("short.wav", Pcm16Wave(2048, 2, 11025));
        Long = Write("long.wav", Pcm16Wave(50000, 1, 8000));
        Other = Write("other.wav", Pcm16Wave(50000, 2, 22050));
    }
    // Plays the short file's two blocks on the manual clock; its end is then
    // posted to the main thread (whose messages are not processed here).
    void PlayShortToItsEnd() {
        for (int Block = 1; Block <= 2; ++Block) {
            MMTimerFire(TicksAt11025);
            ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() >= Block; }));
        }
        // The last block's read leaves the frame past the end; posting the end
        // puts it back on the last frame.
        ASSERT_TRUE(WaitUntil([&] { return Player->CurrentSample() == 2047; }));
    }
    // The player plays on: each tick of the block's length brings one more block.
    void ExpectPlaysOn(Cardinal ATicks) {
        ASSERT_TRUE(Player->Opened()) << "closed: nothing plays";
        for (int Block = 0; Block < 3; ++Block) {
            const int Before = Capture->Buffers();
            MMTimerFire(ATicks);
            EXPECT_TRUE(WaitUntil([&] { return Capture->Buffers() > Before; }, 3000)) << "block " << Block;
            ProcessPending();
        }
        EXPECT_TRUE(Player->Opened());
    }

    // Plays the short file's first block on the manual clock.
    void PlayFirstShortBlock() {
        Player->SetFileName(Short);
        MMTimerFire(TicksAt11025);
        ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() == 1; }));
    }
    // Closed, with no clock generator left: none is referenced, none lives,
    // and a tick brings no block.
    void ExpectClosedWithoutClock() {
        EXPECT_FALSE(Player->Opened());
        EXPECT_EQ(Player->ClockGen(), nullptr) << "a closed player's clock ticks on";
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock generator outlived the close";
    }

    std::string Short, Long, Other;
};

// The end of the old file, posted to the main thread before the new file
// was opened, once reached the main thread afterwards and stopped the new
// file: closed and disabled, nothing more played.
TEST_F(PlayerSwitchTest, TheOldFilesEndNeverStopsTheNewFile) {
    MakeFiles();
    struct TCase {
        const char* What;
        bool Restart;
        bool EndWhileOnStopRuns; // else the end is reached just before the switch
    };
    const TCase Cases[] = {
        {"end reached while the switch's OnStop runs", false, true},
        {"end reached just before the switch", false, false},
        {"end reached just before the switch, RestartOnNewFile", true, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TStopRecorder Stops;
        NewPlayer();
        Player->SetRestartOnNewFile(C.Restart);
        Player->SetOnStop(Stops.Event());
        Player->SetFileName(Short);
        if (C.EndWhileOnStopRuns)
            Stops.OnFirst = [&] { PlayShortToItsEnd(); };
        else
            PlayShortToItsEnd();
        const int EndStops = Capture->Count("TPNEndStopOperation");
        Player->SetFileName(Long);
        ProcessPending();
        EXPECT_TRUE(Player->Opened());
        EXPECT_TRUE(Player->GetEnabled());
        EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, 8000u);
        ExpectPlaysOn(TicksAt8000);
        // A restart ends the old stream with an end-stop; the old end adds none.
        EXPECT_EQ(Capture->Count("TPNEndStopOperation"), EndStops + (C.Restart ? 1 : 0));
        EXPECT_EQ(Stops.Calls.load(), 1);
        FreePlayer();
    }
}

// The same on the real clock: a 0.6 s file, the switch 0.3 s in, an OnStop
// that takes 0.5 s, so that the old file ends while it runs.
TEST_F(PlayerSwitchTest, TheOldFilesEndWhileOnStopRunsOnTheRealClock) {
    MMTimerSetManual(false);
    const std::string Brief = Write("brief.wav", Pcm16Wave(6615, 2, 11025));
    const std::string Ten = Write("ten.wav", Pcm16Wave(110250, 2, 11025));
    TStopRecorder Stops;
    Stops.OnFirst = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
    NewPlayer();
    Player->SetRestartOnNewFile(false);
    Player->SetOnStop(Stops.Event());
    Player->SetFileName(Brief);
    PumpUntil([] { return false; }, 300);
    Player->SetFileName(Ten);
    const int AtSwitch = Capture->Buffers();
    PumpUntil([] { return false; }, 1000);
    EXPECT_TRUE(Player->Opened());
    EXPECT_TRUE(Player->GetEnabled());
    EXPECT_EQ(Player->GetFileName(), Ten);
    // About ten blocks of 93 ms in the second after the switch.
    EXPECT_GE(Capture->Buffers() - AtSwitch, 5);
    EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 0);
    FreePlayer();
}

// Requests from another thread while the OnStop of a switch runs (the lock
// given up) once ran OnStop again on that thread, at the same time: a new
// file name directly, a stop and a start through the file the start opened.
// Now a change made meanwhile waits for the switch and runs after it, and a
// stop cancels the switch and finishes it: OnStop runs on one thread at a
// time, once per file. The OnStop lets the other thread go and returns once
// its requests have ended or wait (a handler must not wait for a request
// that waits for the handler's).
TEST_F(PlayerSwitchTest, OnStopNeverRunsOnTwoThreadsAtOnce) {
    MakeFiles();
    using TRequest = void (*)(TSNWavePlayer* P, const std::string& AName);
    struct TCase {
        const char* What;
        TRequest Request;
        Cardinal PlaysAt;  // the rate of the file that plays on; 0: closed and disabled
        bool StreamRunsOn; // no stop went downstream
        int Calls;         // of OnStop
    };
    const TCase Cases[] = {
        {"a file name written meanwhile plays after the switch",
         [](TSNWavePlayer* P, const std::string& AName) { P->SetFileName(AName); }, 22050, true, 2},
        {"Stop meanwhile leaves the player stopped", [](TSNWavePlayer* P, const std::string&) { P->Stop(); }, 0,
         false, 1},
        {"Enabled false meanwhile leaves the player stopped",
         [](TSNWavePlayer* P, const std::string&) { P->SetEnabled(false); }, 0, false, 1},
        {"Stop and Start meanwhile: the start opens the new file",
         [](TSNWavePlayer* P, const std::string&) {
             P->Stop();
             P->Start();
         },
         8000, false, 1},
        {"Stop, Start and Stop again meanwhile leave the player stopped",
         [](TSNWavePlayer* P, const std::string&) {
             P->Stop();
             P->Start();
             P->Stop();
         },
         0, false, 2},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TStopRecorder Stops;
        std::atomic<bool> Done{false};
        bool RequestEndedOrWaits = false;
        std::thread Other;
        Stops.OnFirst = [&] {
            Other = std::thread([&] {
                C.Request(Player, this->Other);
                Done.store(true);
            });
            RequestEndedOrWaits = WaitUntil([&] { return Done.load() || Player->RequestsWaiting() > 0; }, 5000);
        };
        NewPlayer();
        Player->SetRestartOnNewFile(false);
        Player->SetOnStop(Stops.Event());
        Player->SetFileName(Short);
        MMTimerFire(TicksAt11025);
        ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() == 1; }));
        Player->SetFileName(Long);
        Other.join();
        ProcessPending();
        EXPECT_TRUE(RequestEndedOrWaits);
        EXPECT_EQ(Stops.MostAtOnce.load(), 1);
        EXPECT_EQ(Stops.Calls.load(), C.Calls);
        if (C.PlaysAt != 0) {
            EXPECT_TRUE(Player->GetEnabled());
            EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, C.PlaysAt);
            ExpectPlaysOn(C.PlaysAt == 8000 ? TicksAt8000 : 47);
        } else {
            EXPECT_FALSE(Player->Opened());
            EXPECT_FALSE(Player->GetEnabled());
            EXPECT_EQ(Player->ClockGen(), nullptr);
            EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
        }
        if (C.StreamRunsOn) {
            EXPECT_EQ(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 0);
        }
        FreePlayer();
    }
}

// A block's handler on the clock thread writes a new file name while the
// main thread stops the player through a stop from downstream. The switch
// once took the lock back passing the pending stop, opened the new file and
// made a clock after the stopper had cleared it: a generator ticked on for a
// closed player. The stop cancels the switch: nothing opens, no clock is left.
TEST_F(PlayerSwitchTest, AStopWhileTheSwitchsOnStopRunsWins) {
    MakeFiles();
    TStopRecorder Stops;
    TTestLatch InOnStop(1);
    bool StopCame = false;
    Stops.OnFirst = [&] {
        InOnStop.CountDown();
        // The stop has cancelled the switch and runs.
        StopCame = WaitUntil([&] { return Player->State() == psStopping; }, 5000);
    };
    NewPlayer();
    Player->SetRestartOnNewFile(false);
    Player->SetOnStop(Stops.Event());
    Capture->OnBuffer = [&] {
        if (Capture->Buffers() == 1)
            Player->SetFileName(Long);
    };
    Player->SetFileName(Short);
    MMTimerFire(TicksAt11025);
    ASSERT_TRUE(InOnStop.Wait(5000));
    Capture->Pin()->Notify(NewOperation<TPNStopOperation>());
    ProcessPending();
    EXPECT_TRUE(StopCame);
    EXPECT_FALSE(Player->Opened());
    EXPECT_EQ(Player->ClockGen(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; })) << "a clock generator outlived the stop";
    EXPECT_EQ(Stops.Calls.load(), 1);
    EXPECT_EQ(Stops.MostAtOnce.load(), 1);
    // The name stays for the next start, which plays it.
    EXPECT_EQ(Player->GetFileName(), Long);
    Player->Stop();
    Player->Start();
    EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, 8000u);
    ExpectPlaysOn(TicksAt8000);
    FreePlayer();
}

// A new file that does not open, written without a restart while a file
// plays: the open error is reported (OnError, or the exception), and the
// clock generator once ticked on for the closed player until Free; Stop()
// found nothing open and left it too. A closed player has no clock, and a
// file that opens afterwards plays with a new one.
TEST_F(PlayerSwitchTest, ASwitchToAFileThatDoesNotOpenLeavesNoClock) {
    MakeFiles();
    enum TThen { thNothing, thStop, thDisable, thFileThatOpens };
    struct TCase {
        const char* What;
        bool ToOnError; // else the error is raised to the writer of FileName
        TThen Then;
    };
    const TCase Cases[] = {
        {"reported to OnError", true, thNothing},
        {"raised", false, thNothing},
        {"then Stop()", true, thStop},
        {"then Enabled false", false, thDisable},
        {"then a file that opens", true, thFileThatOpens},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TErrorRecorder Errors;
        NewPlayer();
        Player->SetRestartOnNewFile(false);
        if (C.ToOnError)
            Player->SetOnError(Errors.Event());
        PlayFirstShortBlock();
        ASSERT_NE(Player->ClockGen(), nullptr);
        const std::string Missing = PathOf("missing.wav");
        if (C.ToOnError) {
            Player->SetFileName(Missing);
            ASSERT_EQ(Errors.Texts().size(), 1u);
            EXPECT_EQ(Errors.Texts()[0].rfind("Can't open file : " + Missing, 0), 0u) << Errors.Texts()[0];
        } else
            EXPECT_THROW(Player->SetFileName(Missing), EDFException);
        ProcessPending();
        switch (C.Then) {
        case thNothing:
            EXPECT_TRUE(Player->GetEnabled());
            break;
        case thStop:
            Player->Stop();
            break;
        case thDisable:
            Player->SetEnabled(false);
            break;
        case thFileThatOpens:
            Player->SetFileName(Long);
            break;
        }
        ProcessPending();
        if (C.Then == thFileThatOpens) {
            EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, 8000u);
            EXPECT_NE(Player->ClockGen(), nullptr);
            ExpectPlaysOn(TicksAt8000);
        } else {
            ExpectClosedWithoutClock();
            const int Before = Capture->Buffers();
            MMTimerFire(2 * TicksAt11025);
            ProcessPending();
            EXPECT_EQ(Capture->Buffers(), Before);
            if (C.Then != thNothing) {
                EXPECT_FALSE(Player->GetEnabled());
            }
        }
        FreePlayer();
    }
}

// An OnStop that throws once left the step it ran in half done: Stop()
// passed the exception on with the file still open and its clock running,
// and a later Stop() did nothing (the file's OnStop counted as handled); a
// switch left the old file playing under the new name. Now the stop closes
// the file, removes the clock and ends the stream downstream, the switch
// opens the new file, and only then does the exception reach the caller
// (the message loop's OnException for the end of the data).
TEST_F(PlayerSwitchTest, AThrowingOnStopStillCompletesTheStep) {
    MakeFiles();
    enum TStep { stStop, stEndOfData, stSwitch, stSwitchWithRestart };
    struct TCase {
        const char* What;
        TStep Step;
    };
    const TCase Cases[] = {
        {"Stop()", stStop},
        {"the end of the data", stEndOfData},
        {"a new file without a restart", stSwitch},
        {"a new file with RestartOnNewFile", stSwitchWithRestart},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TLoopExceptionRecorder LoopErrors;
        // Throws on its first call only, so that freeing the player stops cleanly.
        TStopRecorder Stops;
        Stops.OnFirst = [] { throw std::runtime_error("OnStop failed"); };
        NewPlayer();
        Player->SetRestartOnNewFile(C.Step != stSwitch);
        Player->SetOnStop(Stops.Event());
        PlayFirstShortBlock();
        switch (C.Step) {
        case stStop:
            EXPECT_THROW(Player->Stop(), std::runtime_error);
            break;
        case stEndOfData:
            // The last block posts the end to the main thread, whose stop
            // passes OnStop's exception to the message loop.
            MMTimerFire(TicksAt11025);
            EXPECT_TRUE(PumpUntil([&] { return !LoopErrors.Messages().empty(); }));
            EXPECT_EQ(LoopErrors.Messages(), std::vector<std::string>{"OnStop failed"});
            break;
        case stSwitch:
        case stSwitchWithRestart:
            EXPECT_THROW(Player->SetFileName(Long), std::runtime_error);
            break;
        }
        ProcessPending();
        EXPECT_EQ(Stops.Calls.load(), 1);
        if (C.Step == stStop || C.Step == stEndOfData) {
            ExpectClosedWithoutClock();
            EXPECT_FALSE(Player->GetEnabled());
            EXPECT_EQ(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 1)
                << "no stop went downstream";
            Player->SetFileName(Long);
            Player->Start();
        }
        // The new file plays at its own rate.
        EXPECT_EQ(Player->GetFileName(), Long);
        EXPECT_EQ(Player->WaveFormat().Format.nSamplesPerSec, 8000u);
        ExpectPlaysOn(TicksAt8000);
        FreePlayer();
    }
}

// Freeing a playing player whose OnStop throws. Freed by itself, the
// exception left Free before the player was deleted (it stayed alive and
// in its owner's list); freed by its owner, the exception left the
// owner's destructor and ended the program ("terminate called", exit 134).
// Now the player is deleted, stopped and without a clock, and the exception
// reaches the caller of Free, or the message loop's OnException when the
// owner's destructor freed it.
TEST_F(PlayerSwitchTest, FreeingAPlayerWhoseOnStopThrows) {
    MakeFiles();
    for (bool ByOwner : {false, true}) {
        SCOPED_TRACE(ByOwner ? "freed by its owner" : "freed by itself");
        TLoopExceptionRecorder LoopErrors;
        TStopRecorder Stops;
        Stops.OnFirst = [] { throw std::runtime_error("OnStop failed"); };
        std::atomic<int> Deletions{0};
        TComponent* Owner = Create<TComponent>(nullptr);
        Player = Create<TSNWavePlayer>(Owner);
        Create<TDeletionProbe>(Player, Deletions);
        Player->GetOutputPin()->Connect(Capture->Pin());
        Player->SetOnStop(Stops.Event());
        PlayFirstShortBlock();
        ASSERT_NE(Player->ClockGen(), nullptr);
        TSNWavePlayer* Freed = std::exchange(Player, nullptr);
        if (ByOwner) {
            Owner->Free();
            EXPECT_EQ(LoopErrors.Messages(), std::vector<std::string>{"OnStop failed"});
        } else {
            EXPECT_THROW(Freed->Free(), std::runtime_error);
            EXPECT_EQ(Owner->ComponentCount(), 0);
            EXPECT_EQ(LoopErrors.Messages(), std::vector<std::string>{});
            Owner->Free();
        }
        EXPECT_EQ(Deletions.load(), 1) << "the player was not deleted";
        EXPECT_EQ(Stops.Calls.load(), 1);
        EXPECT_GE(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 1)
            << "no stop went downstream";
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock generator outlived the player";
        Capture->Clear();
    }
}

} // namespace
