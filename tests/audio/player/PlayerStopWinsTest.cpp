// A start gives the player's lock up while it calls downstream: its first
// pump request, the start-wave, the start-pump (when a sink pumps) and the
// second pump request. A request on another thread that stops the player
// meanwhile, finished or still inside OnStop, once lost to the start: the
// start opened the file and made a clock after a stop had run (disabled, yet
// open and ticking until Free, and a second Stop did nothing), or set the
// running state after the stop had cleared it, so that the next start sent
// no start-wave downstream. Now the stop wins in every interleaving, and the
// next start plays as a fresh one.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTestSupport.h"
#include "tests/support/ErrorEventSupport.h"

using namespace playertest;

namespace {

// 1024-frame blocks at 11025 Hz take 94 ticks of the manual timer.
constexpr Cardinal TicksPerBlock = 94;

enum TPoint { ptFirstPumpRequest, ptStartWave, ptStartPump, ptSecondPumpRequest };
enum TStart { stEnable, stRestartSwitch };
enum TRequest { rqStop, rqFileThatDoesNotOpen };
enum TReach { reToItsEnd, reInsideOnStop };

struct TRow {
    TPoint Point;
    TStart Start;
    TRequest Request;
    TReach Reach;

    std::string Name() const {
        static const char* const Points[] = {"first pump request", "start-wave", "start-pump (the sink pumps)",
                                             "second pump request"};
        static const char* const Starts[] = {"Enabled true", "a new file with RestartOnNewFile"};
        static const char* const Requests[] = {"Stop()", "a FileName that does not open"};
        static const char* const Reaches[] = {"run to its end", "left inside OnStop"};
        return std::string(Starts[Start]) + ", at the " + Points[Point] + ": " + Requests[Request] + " on another thread, " +
               Reaches[Reach];
    }
    // The operation the sink runs the request in, and which of its kind.
    const char* Kind() const {
        return Point == ptStartWave    ? "TPNStartWaveOperation"
               : Point == ptStartPump ? "TPNStartPumpOperation"
                                       : "TPNPumpRequestOperation";
    }
    int Nth() const { return Point == ptSecondPumpRequest ? 2 : 1; }
};

// Every row: the interception points x the starts x the requests x how far
// the request gets. At the first pump request no file is open yet, so no
// OnStop runs there to be left inside.
std::vector<TRow> Rows() {
    std::vector<TRow> R;
    for (TPoint P : {ptFirstPumpRequest, ptStartWave, ptStartPump, ptSecondPumpRequest})
        for (TStart S : {stEnable, stRestartSwitch})
            for (TRequest Q : {rqStop, rqFileThatDoesNotOpen})
                for (TReach H : {reToItsEnd, reInsideOnStop})
                    if (P != ptFirstPumpRequest || H == reToItsEnd)
                        R.push_back({P, S, Q, H});
    return R;
}

class PlayerStopWinsTest : public PlayerFixture {};

// Enabled true (the Enabled rows switch files without a restart, so that a
// new name there runs its OnStop with the lock given up) or a new file with
// RestartOnNewFile (stop, then start), and a request made meanwhile.
// Stop() and Enabled false are one request (Stop writes Enabled false).
TEST_F(PlayerStopWinsTest, AStopThatBeganWhileAStartCalledDownstreamWins) {
    // Both files of one format, so that only the running state decides
    // whether the next start announces the stream.
    const std::string First = Write("first.wav", Pcm16Wave(50000, 2, 11025));
    const std::string Second = Write("second.wav", Pcm16Wave(40000, 2, 11025));
    const std::string Missing = PathOf("missing.wav");
    for (const TRow& Row : Rows()) {
        SCOPED_TRACE(Row.Name());
        TStopRecorder Stops;
        TErrorRecorder OpenErrors;
        Capture->TakePump = Row.Point == ptStartPump;
        NewPlayer();
        Player->SetOnError(OpenErrors.Event());
        Player->SetOnStop(Stops.Event());
        Player->SetRestartOnNewFile(Row.Start == stRestartSwitch);
        if (Row.Start == stEnable) {
            Player->Stop();
            Player->SetFileName(First); // stored only
        } else
            Player->SetFileName(First); // plays
        ASSERT_EQ(Player->Opened(), Row.Start == stRestartSwitch);

        // The request runs on another thread inside the sink's delivery of
        // the chosen operation, while the start has the lock given up; left
        // inside OnStop, it is let go once the start has returned.
        std::atomic<bool> Armed{false}, HoldInOnStop{false}, InOnStop{false}, RequestDone{false}, Intercepted{false};
        std::atomic<int> Seen{0};
        TTestLatch Release(1);
        Stops.OnEach = [&] {
            if (!HoldInOnStop.exchange(false))
                return;
            InOnStop.store(true);
            Release.Wait();
        };
        std::thread Other;
        Capture->OnOperation = [&](const IPtr<IPNNotifyOperation>& Op) {
            if (!Armed.load() || std::string(Op->Instance()->ClassName()) != Row.Kind() ||
                Seen.fetch_add(1) + 1 != Row.Nth())
                return;
            Intercepted.store(true);
            HoldInOnStop.store(Row.Reach == reInsideOnStop);
            Other = std::thread([&] {
                if (Row.Request == rqStop)
                    Player->Stop();
                else
                    Player->SetFileName(Missing);
                RequestDone.store(true);
            });
            if (Row.Reach == reToItsEnd)
                Other.join();
            else
                EXPECT_TRUE(WaitUntil([&] { return InOnStop.load() || RequestDone.load(); }));
        };
        Armed.store(true);
        if (Row.Start == stEnable)
            Player->SetEnabled(true);
        else
            Player->SetFileName(Second);
        Release.CountDown();
        if (Other.joinable())
            Other.join();
        Capture->OnOperation = nullptr;
        ProcessPending();
        ASSERT_TRUE(Intercepted.load());
        if (Row.Reach == reInsideOnStop) {
            EXPECT_TRUE(InOnStop.load()) << "the request ran no OnStop";
        }

        // Closed (and disabled after a stop), with no clock generator.
        EXPECT_FALSE(Player->Opened());
        if (Row.Request == rqStop) {
            EXPECT_FALSE(Player->GetEnabled());
            EXPECT_FALSE(Player->GetEnablePin()->Value());
        }
        EXPECT_EQ(Player->ClockGen(), nullptr);
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }, 3000)) << "a clock generator outlived the stop";

        // A further Stop() changes nothing: nothing downstream, no OnStop.
        const std::size_t Operations = Capture->Kinds().size();
        const int StopCalls = Stops.Calls.load();
        Player->Stop();
        EXPECT_EQ(Capture->Kinds().size(), Operations);
        EXPECT_EQ(Stops.Calls.load(), StopCalls);
        EXPECT_FALSE(Player->Opened());
        EXPECT_EQ(Player->ClockGen(), nullptr);

        // The next Enabled true announces the stream once and plays.
        Player->SetFileName(First); // disabled: stored only
        const int Waves = Capture->Count("TPNStartWaveOperation");
        const int Blocks = Capture->Buffers();
        Player->SetEnabled(true);
        EXPECT_EQ(Capture->Count("TPNStartWaveOperation"), Waves + 1);
        EXPECT_TRUE(Player->Opened());
        if (Row.Point == ptStartPump)
            Capture->Pin()->Notify(NewOperation<TPNMasterPumpOperation>(Capture));
        else
            MMTimerFire(TicksPerBlock);
        EXPECT_TRUE(WaitUntil([&] { return Capture->Buffers() > Blocks; }, 3000)) << "nothing plays";
        FreePlayer();
        Capture->TakePump = false;
    }
}

} // namespace
