// The timer component ticking under the message loop, on a manual clock,
// and refused a timer off its window's thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "framework/CBComponentTimer.h"
#include "tests/support/MessageLoopSupport.h"

namespace {

struct TTickSink {
    int Ticks = 0;
    bool Throw = false;
    TObject* LastSender = nullptr;
    void Tick(TObject* Sender) {
        ++Ticks;
        LastSender = Sender;
        if (Throw)
            throw Exception("tick failed");
    }
};

class CBTimerTest : public ::testing::Test {
protected:
    TManualLoopClock Clock;
    TTickSink Sink;
    TCBTimer* Timer = Create<TCBTimer>(nullptr);
    void TearDown() override { Timer->Free(); }
    TNotifyEvent Handler() { return MakeMethod<&TTickSink::Tick>(&Sink); }
};

TEST_F(CBTimerTest, TicksEveryIntervalOnTheCreatingThread) {
    EXPECT_TRUE(Timer->Enabled());
    EXPECT_EQ(Timer->Interval(), 1000u);
    Timer->SetOnTimer(Handler());
    Timer->SetInterval(200);
    Clock.AdvanceAndProcess(199);
    EXPECT_EQ(Sink.Ticks, 0);
    Clock.AdvanceAndProcess(1);
    EXPECT_EQ(Sink.Ticks, 1);
    EXPECT_EQ(Sink.LastSender, Timer);
    Clock.AdvanceAndProcess(800, 10);
    EXPECT_EQ(Sink.Ticks, 5);
}

TEST_F(CBTimerTest, NeverFiresWithoutAllThreeConditions) {
    Timer->SetInterval(100);
    Clock.AdvanceAndProcess(500, 50); // no handler
    Timer->SetOnTimer(Handler());
    Timer->SetEnabled(false);
    Clock.AdvanceAndProcess(500, 50);
    Timer->SetEnabled(true);
    Timer->SetInterval(0);
    Clock.AdvanceAndProcess(500, 50);
    EXPECT_EQ(Sink.Ticks, 0);
}

TEST_F(CBTimerTest, RestartsOnlyOnRealChangesAndOnEveryHandlerWrite) {
    Timer->SetOnTimer(Handler());
    Timer->SetInterval(100);
    Clock.AdvanceAndProcess(60);
    Timer->SetInterval(100); // same value: keeps running
    Clock.AdvanceAndProcess(40);
    EXPECT_EQ(Sink.Ticks, 1);
    Clock.AdvanceAndProcess(60);
    Timer->SetOnTimer(Handler()); // the same handler again: restarts from zero
    Clock.AdvanceAndProcess(40);
    EXPECT_EQ(Sink.Ticks, 1);
    Clock.AdvanceAndProcess(60);
    EXPECT_EQ(Sink.Ticks, 2);
}

TEST_F(CBTimerTest, ExceptionInHandlerDoesNotStopLaterTicks) {
    struct TErrors {
        int Count = 0;
        void On(TObject*, const std::exception&) { ++Count; }
    } Errors;
    Application()->OnException = MakeMethod<&TErrors::On>(&Errors);
    Sink.Throw = true;
    Timer->SetOnTimer(Handler());
    Timer->SetInterval(50);
    Clock.AdvanceAndProcess(150, 5);
    Application()->OnException = nullptr;
    EXPECT_EQ(Sink.Ticks, 3);
    EXPECT_EQ(Errors.Count, 3);
}

// The timer's window belongs to the creating thread, and the system refuses
// a window timer to any other thread: "Not enough timers available", raised
// out of the property writer; the value stays stored and the timer stopped.
TEST_F(CBTimerTest, IntervalSetFromAnotherThreadFindsNoTimer) {
    Timer->SetOnTimer(Handler());
    Timer->SetInterval(0);
    std::string Refusal;
    std::thread Other([&] {
        try {
            Timer->SetInterval(100);
        } catch (const EOutOfResources& E) {
            Refusal = E.Message();
        }
    });
    Other.join();
    EXPECT_EQ(Refusal, "Not enough timers available");
    EXPECT_EQ(Timer->Interval(), 100u);
    Clock.AdvanceAndProcess(500, 50);
    EXPECT_EQ(Sink.Ticks, 0);
    // The owning thread starts it with the next change.
    Timer->SetInterval(50);
    Clock.AdvanceAndProcess(50);
    EXPECT_EQ(Sink.Ticks, 1);
}

TEST_F(CBTimerTest, PublishedProperties) {
    std::vector<std::string> Names;
    for (const TPropInfo* P : Timer->ClassType().Properties())
        Names.push_back(P->Name);
    EXPECT_EQ(Names, (std::vector<std::string>{"Enabled", "Interval", "OnTimer"}));
    EXPECT_EQ(FindPropInfo(Timer, "Interval")->Default, 1000);
    SetPropValue(Timer, "Interval", Int64(250));
    EXPECT_EQ(Timer->Interval(), 250u);
}

} // namespace
