// Faults of the player's requests that need a fixture of their own rather
// than a row of the generated table: a switch to a file that does not open
// while a stream plays, stops from downstream racing a start's first pump
// request, Free while another thread is inside OnStop, Free from inside the
// player, Stop() after a start from downstream on a disabled player, a stop
// that overtakes a start's write of EnablePin, a partner of EnablePin that
// throws, and a request made while the main thread waits to enter.
#include <atomic>
#include <chrono>
#include <thread>

#include "PlayerTestSupport.h"
#include "tests/support/ErrorEventSupport.h"

using namespace playertest;

namespace {

// 1024-frame blocks at 11025 Hz take 94 ticks of the manual timer.
constexpr Cardinal TicksPerBlock = 94;

class PlayerRequestFaultsTest : public PlayerFixture {
protected:
    void PlayBlocks(int ABlocks) {
        for (int Block = 1; Block <= ABlocks; ++Block) {
            MMTimerFire(TicksPerBlock);
            ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() >= Block; }));
        }
    }
};

// A switch without a restart to a file that does not open sent no stop
// downstream and kept the running state: the output never played out what
// it held (a WAV file stayed at its 44-byte header), and the next start of
// the same format sent no start-wave. The old stream now ends with an
// end-stop, the player is closed without a clock, and the next start
// announces the stream anew.
TEST_F(PlayerRequestFaultsTest, ASwitchToAFileThatDoesNotOpenEndsTheStreamDownstream) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    TErrorRecorder Errors;
    NewPlayer();
    Player->SetOnError(Errors.Event());
    Player->SetRestartOnNewFile(false);
    Player->SetFileName(A);
    PlayBlocks(3);
    Player->SetFileName(PathOf("missing.wav"));
    ProcessPending();
    EXPECT_EQ(Errors.Texts().size(), 1u);
    EXPECT_EQ(Kinds().back(), "TPNEndStopOperation") << "the old stream was not ended downstream";
    EXPECT_EQ(Capture->Count("TPNEndStopOperation"), 1);
    EXPECT_FALSE(Player->Opened());
    EXPECT_EQ(Player->ClockGen(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000));
    Player->SetFileName(A);
    EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), 2) << "the next start announces the stream";
    PlayBlocks(4);
}

// Stops from downstream while Enabled true was inside its first pump
// request: a stop that took the player's stop lock just then made the start
// give up when it took the lock back, though nothing was open for the stop
// to end. The start was lost without a word: enabled, closed, silent, no
// start-wave sent (1 to 6 starts of 300). A stop from downstream while
// nothing is open is ignored; a start always announces its stream.
TEST_F(PlayerRequestFaultsTest, StopsFromDownstreamDuringAStartsFirstPumpRequestLoseNoStart) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    NewPlayer();
    const std::uint32_t Seed = TestSeed();
    int Lost = 0;
    for (int Round = 0; Round < 300; ++Round) {
        Player->Stop();
        Player->SetFileName(A);
        ProcessPending();
        Capture->Clear();
        std::thread Stopper;
        std::atomic<bool> Sent{false}, Going{false};
        const auto Spin = std::chrono::microseconds((Seed + unsigned(Round) * 7919u) % 40);
        Capture->OnOperation = [&](const IPtr<IPNNotifyOperation>& Op) {
            if (!OperationOf<TPNPumpRequestOperation>(Op) || Sent.exchange(true))
                return;
            Stopper = std::thread([&] {
                Going.store(true);
                Capture->Pin()->Notify(NewOperation<TPNStopOperation>());
            });
            // The start goes on a moment after the stop set out, racing it.
            while (!Going.load()) {
            }
            const auto Until = std::chrono::steady_clock::now() + Spin;
            while (std::chrono::steady_clock::now() < Until) {
            }
        };
        Player->SetEnabled(true);
        if (Stopper.joinable())
            Stopper.join();
        Capture->OnOperation = nullptr;
        ProcessPending();
        Lost += Capture->Count("TPNStartWaveOperation") == 0;
    }
    EXPECT_EQ(Lost, 0) << "starts of 300 that announced nothing";
}

// Free on the main thread while a worker's Stop() was inside OnStop deleted
// the player under that call: a segmentation fault. Free now cancels the
// stop, waits until the worker has left OnStop and the player, then
// finishes the stop and deletes the player; OnStop runs once.
TEST_F(PlayerRequestFaultsTest, FreeWhileAnotherThreadIsInsideOnStop) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    TStopRecorder Stops;
    TTestLatch InOnStop(1);
    std::atomic<bool> FreeBegun{false};
    Stops.OnFirst = [&] {
        InOnStop.CountDown();
        // Keeps the worker inside OnStop until Free has begun.
        WaitUntil([&] { return FreeBegun.load(); }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    std::atomic<int> Deletions{0};
    NewPlayer();
    Create<TDeletionProbe>(Player, Deletions);
    Player->SetOnStop(Stops.Event());
    Player->SetFileName(A);
    PlayBlocks(1);
    std::thread Worker([&] { Player->Stop(); });
    ASSERT_TRUE(InOnStop.Wait());
    FreeBegun.store(true);
    Player->Free();
    Player = nullptr;
    Worker.join();
    EXPECT_EQ(Deletions.load(), 1);
    EXPECT_EQ(Stops.Calls.load(), 1);
    EXPECT_GE(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 1);
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000));
}

// Free made inside the player, in an OnStop or a block's handler on the
// clock thread, cannot delete the player under the call it is in: it is
// deferred until the thread leaves the player. The player leaves its
// owner's list at once, so the owner's own destruction goes on.
TEST_F(PlayerRequestFaultsTest, FreeFromInsideThePlayerIsDeferred) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    for (bool FromBlock : {false, true}) {
        SCOPED_TRACE(FromBlock ? "a block's handler on the clock thread" : "OnStop");
        std::atomic<int> Deletions{0};
        TComponent* Owner = Create<TComponent>(nullptr);
        Player = Create<TSNWavePlayer>(Owner);
        Create<TDeletionProbe>(Player, Deletions);
        Player->GetOutputPin()->Connect(Capture->Pin());
        std::atomic<bool> InOwnerList{true};
        TStopRecorder Stops;
        TSNWavePlayer* P = Player;
        auto FreeHere = [&] {
            P->Free();
            InOwnerList.store(Owner->ComponentCount() == 1);
            EXPECT_EQ(Deletions.load(), 0) << "deleted under the call";
        };
        if (FromBlock)
            Capture->OnBuffer = [&] {
                if (Capture->Buffers() == 1)
                    FreeHere();
            };
        else
            Stops.OnFirst = FreeHere;
        Player->SetOnStop(Stops.Event());
        Player->SetFileName(A);
        if (FromBlock)
            MMTimerFire(TicksPerBlock);
        else
            Player->Stop();
        EXPECT_TRUE(WaitUntil([&] { return Deletions.load() == 1; }, 3000)) << "never deleted";
        EXPECT_FALSE(InOwnerList.load());
        EXPECT_EQ(Owner->ComponentCount(), 0);
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000));
        Player = nullptr;
        Capture->OnBuffer = nullptr;
        Capture->Clear();
        Owner->Free();
    }
}

// A start from downstream opens and plays a disabled player; Stop() then did
// nothing (Enabled was already false): the clock ticked on and the next
// start sent no start-wave. Stop() ends whatever plays.
TEST_F(PlayerRequestFaultsTest, StopEndsAPlayerStartedFromDownstreamWhileDisabled) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    NewPlayer();
    Player->Stop();
    Player->SetFileName(A);
    Capture->Pin()->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    ASSERT_TRUE(Player->Opened());
    EXPECT_FALSE(Player->GetEnabled());
    EXPECT_NE(Player->ClockGen(), nullptr);
    Player->Stop();
    EXPECT_FALSE(Player->Opened());
    EXPECT_EQ(Player->ClockGen(), nullptr);
    EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000));
    EXPECT_EQ(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 1);
    Player->Start();
    EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), 2);
    PlayBlocks(2);
}

// Close() and Open() took the plain write lock, which passes a stop under
// way: they ran beside the stop, both closed the file and wrote the running
// state (the thread sanitizer reports the race). They wait for the stop now,
// which leaves the player closed; Open then opens the file anew.
TEST_F(PlayerRequestFaultsTest, CloseAndOpenDuringAStopWaitForIt) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    for (bool IsOpen : {false, true}) {
        SCOPED_TRACE(IsOpen ? "Open" : "Close");
        TStopRecorder Stops;
        TTestLatch InOnStop(1);
        Stops.OnFirst = [&] {
            InOnStop.CountDown();
            // The other thread's request comes while OnStop runs.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        };
        NewPlayer();
        Player->SetOnStop(Stops.Event());
        Player->SetFileName(A);
        PlayBlocks(1);
        std::thread Other([&] {
            InOnStop.Wait();
            IsOpen ? Player->Open() : Player->Close();
        });
        Player->Stop();
        Other.join();
        ProcessPending();
        EXPECT_EQ(Stops.Calls.load(), 1);
        EXPECT_EQ(Player->Opened(), IsOpen);
        EXPECT_EQ(Player->State(), IsOpen ? psOpen : psClosed);
        EXPECT_EQ(Player->ClockGen(), nullptr);
        EXPECT_EQ(Capture->Count("TPNStopOperation") + Capture->Count("TPNEndStopOperation"), 1);
        FreePlayer();
        Capture->Clear();
    }
}

// A request that a stop cancels while it still waits for the player's lock
// (another thread holds it) ran its first writes once the stop gave the
// lock up to call out: Enabled true written after the stop's false left
// the player enabled, yet closed (found by the random interleaving test).
// A cancelled request touches nothing once it has the lock. The threads are
// nudged into that order by short sleeps; the outcome holds in any order.
TEST_F(PlayerRequestFaultsTest, ARequestCancelledWhileWaitingForTheLockWritesNothing) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    NewPlayer();
    for (int Round = 0; Round < 20; ++Round) {
        Player->Stop();
        Player->SetFileName(A);
        std::atomic<bool> Release{false};
        std::thread Holder([&] {
            IPtr<IPNLockSection> S = Player->Lock()->WriteLock();
            WaitUntil([&] { return Release.load(); });
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::thread Starter([&] { Player->SetEnabled(true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::thread Stopper([&] { Player->Stop(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Release.store(true);
        Holder.join();
        Starter.join();
        Stopper.join();
        ProcessPending();
        SCOPED_TRACE("round " + std::to_string(Round));
        EXPECT_EQ(Player->GetEnablePin()->Value(), Player->GetEnabled());
        EXPECT_EQ(Player->Opened(), Player->GetEnabled());
        EXPECT_EQ(Player->ClockGen() != nullptr, Player->GetEnabled());
    }
}

// At the end of the data Enabled became false while EnablePin stayed true.
TEST_F(PlayerRequestFaultsTest, EnablePinFollowsEnabledAtTheEndOfTheData) {
    NewPlayer();
    Player->SetClockSource(csExternal);
    Player->SetFileName(Write("a.wav", Pcm16Wave(1500, 2, 11025)));
    PumpToEnd(10);
    EXPECT_FALSE(Player->GetEnabled());
    EXPECT_FALSE(Player->GetEnablePin()->Value());
}

// A stop from another thread cancels a start that is inside its write of
// EnablePin. The start's true reached the pin's partners after the stop's
// false, and stayed: a disabled, closed player whose EnablePin said true
// (seen with an Enabled, a Stop() and a seek on three threads). The
// partner here applies a value only after a slow handler, so a late true
// shows. The last value written is now always Enabled's, whichever thread
// writes it.
TEST_F(PlayerRequestFaultsTest, AStopOvertakingAStartsEnablePinWriteHasTheLastWord) {
    struct TSlowPartner {
        TTestLatch HoldingTrue{1};
        std::atomic<bool> StopReturned{false};
        std::atomic<int> Applied{-1};
        void Changed(TPNPin*, Boolean AValue) {
            if (AValue) {
                HoldingTrue.CountDown();
                WaitUntil([&] { return StopReturned.load(); }, 5000);
            }
            Applied.store(AValue);
        }
    } Partner;
    NewPlayer();
    Player->Stop();
    Player->SetFileName(Write("a.wav", Pcm16Wave(50000, 2, 11025)));
    ProcessPending();
    auto* Pin = Create<TPNBoolStatePin>(nullptr, MakeMethod<&TSlowPartner::Changed>(&Partner));
    ASSERT_TRUE(Pin->Connect(Player->GetEnablePin()));
    std::thread Starter([&] { Player->SetEnabled(true); });
    ASSERT_TRUE(Partner.HoldingTrue.Wait());
    std::thread Stopper([&] {
        Player->Stop();
        Partner.StopReturned.store(true);
    });
    Stopper.join();
    Starter.join();
    ProcessPending();
    EXPECT_FALSE(Player->GetEnabled());
    EXPECT_FALSE(Player->GetEnablePin()->Value());
    EXPECT_EQ(Partner.Applied.load(), 0) << "the cancelled start's true came last";
    EXPECT_FALSE(Player->Opened());
    ::Free(Pin);
}

// A partner of EnablePin whose handler throws: the exception came out of the
// pin's write before the step ran, so a stop left the player disabled and
// still playing, a start left it enabled and closed, and a restart at a new
// file left the old one playing, disabled. The step now always runs, and
// the partner's exception reaches the caller after it.
TEST_F(PlayerRequestFaultsTest, AnEnablePinPartnerThatThrowsLetsTheStepRun) {
    struct TThrowingPartner {
        bool Armed = false; // not before the request under test
        Boolean ThrowOn = false;
        std::atomic<int> Applied{-1};
        void Changed(TPNPin*, Boolean AValue) {
            Applied.store(AValue);
            if (Armed && AValue == ThrowOn)
                throw std::runtime_error("partner refused");
        }
    };
    struct TCase {
        const char* What;
        bool PlayingBefore;
        Boolean ThrowOn;
        bool Restart; // a new file name with RestartOnNewFile, else Enabled written
        Boolean Enabled; // written, and what the player ends as
    };
    const TCase Cases[] = {
        {"a stop of a playing player", true, false, false, false},
        {"a start of a stopped player", false, true, false, true},
        {"a restart at a new file", true, false, true, true},
    };
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    const std::string B = Write("b.wav", Pcm16Wave(50000, 2, 11025));
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TThrowingPartner Partner;
        NewPlayer();
        Player->Stop();
        // Connected while both say false: a new partner's value reaches the player too.
        auto* Pin = Create<TPNBoolStatePin>(nullptr, MakeMethod<&TThrowingPartner::Changed>(&Partner));
        ASSERT_TRUE(Pin->Connect(Player->GetEnablePin()));
        Player->SetRestartOnNewFile(C.Restart);
        Player->SetFileName(A);
        if (C.PlayingBefore)
            Player->Start();
        ASSERT_EQ(int(Player->State()), int(C.PlayingBefore ? psPlaying : psClosed));
        Partner.ThrowOn = C.ThrowOn;
        Partner.Armed = true;
        if (C.Restart) {
            EXPECT_THROW(Player->SetFileName(B), std::runtime_error);
        } else {
            EXPECT_THROW(Player->SetEnabled(C.Enabled), std::runtime_error);
        }
        ProcessPending();
        EXPECT_EQ(Player->GetEnabled(), C.Enabled);
        EXPECT_EQ(int(Player->State()), int(C.Enabled ? psPlaying : psClosed));
        EXPECT_EQ(Player->Opened(), C.Enabled);
        EXPECT_EQ(Player->ClockGen() != nullptr, C.Enabled);
        EXPECT_EQ(Player->GetEnablePin()->Value(), C.Enabled);
        EXPECT_EQ(Partner.Applied.load(), int(C.Enabled));
        if (C.Restart) {
            EXPECT_EQ(Player->GetFileName(), B);
        }
        ::Free(Pin);
        FreePlayer();
    }
}

// The main thread dispatches its messages while a request of its own waits
// to enter; a handler of one of those messages made a request that entered
// on its own and ran first: a seek to 1000 waiting and a seek to 2000 made
// inside the wait ended at 1000. Such a request now runs right after the
// one that waits, as the order they came in says.
TEST_F(PlayerRequestFaultsTest, ARequestMadeWhileTheMainThreadWaitsRunsAfterTheWaitingOne) {
    TStopRecorder Stops;
    TTestLatch InOnStop(1);
    std::atomic<bool> Release{false};
    Stops.OnFirst = [&] {
        InOnStop.CountDown();
        WaitUntil([&] { return Release.load(); });
    };
    struct THandler {
        TSNCommonPlayer* Player = nullptr;
        std::atomic<bool> Entered{false}, Returned{false};
        void Run(TObject*) {
            Entered.store(true);
            Player->SetCurrentSample(2000);
            Returned.store(true);
        }
    } Handler;
    NewPlayer();
    Handler.Player = Player;
    Player->SetClockSource(csExternal);
    Player->SetOnStop(Stops.Event());
    Player->SetFileName(Write("a.wav", Pcm16Wave(50000, 2, 11025)));
    auto* Message = Create<TDFMainThreadNotify>(MakeMethod<&THandler::Run>(&Handler));
    // Another thread's stop is inside OnStop: the main thread's seek waits.
    std::thread Stopper([&] { Player->Stop(); });
    ASSERT_TRUE(InOnStop.Wait());
    Message->Notify(true);
    std::thread Releaser([&] {
        WaitUntil([&] { return Handler.Returned.load() || (Handler.Entered.load() && Player->RequestsWaiting() >= 2); });
        Release.store(true);
    });
    Player->SetCurrentSample(1000);
    Releaser.join();
    Stopper.join();
    ProcessPending();
    EXPECT_TRUE(Handler.Entered.load());
    EXPECT_EQ(Player->CurrentSample(), 2000) << "the request made inside the wait ran first";
    ::Free(Message);
}

} // namespace

namespace {

// A component downstream that refuses the stream raises its error out of
// the start-wave (the demo's codec chain, a device that does not open). The
// caller gets the error; the player is left open, without a clock, and
// neither playing nor paused, and the next start announces the stream anew
// and plays.
TEST_F(PlayerRequestFaultsTest, AStartRefusedDownstreamLeavesTheFileOpenForTheNextStart) {
    const std::string A = Write("a.wav", Pcm16Wave(50000, 2, 11025));
    NewPlayer();
    Player->Stop();
    Player->SetFileName(A);
    std::atomic<bool> Refuse{true};
    Capture->OnOperation = [&](const IPtr<IPNNotifyOperation>& Op) {
        if (Refuse.load() && OperationOf<TPNStartWaveOperation>(Op))
            throw std::runtime_error("refused");
    };
    EXPECT_THROW(Player->Start(), std::runtime_error);
    EXPECT_TRUE(Player->Opened());
    EXPECT_EQ(Player->State(), psOpen);
    EXPECT_EQ(Player->ClockGen(), nullptr);
    EXPECT_TRUE(Player->GetEnablePin()->Value());
    Refuse.store(false);
    Player->Start();
    EXPECT_EQ(Player->State(), psPlaying);
    EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), 2);
    PlayBlocks(2);
}

} // namespace
