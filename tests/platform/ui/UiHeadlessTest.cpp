// The GUI layer without a display: the form announces itself once, on the
// stream set for it, and the run loop delivers posted messages and timers
// and ends on every kind of quit request.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "platform/ui/PlatformUi.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace {

constexpr Cardinal WM_PROBE = WM_APP + 1;

const TUiFormDescription DemoForm{
    .Caption = "Audio Compression Demo",
    .Left = 100, .Top = 100, .ClientWidth = 269, .ClientHeight = 74, .FontHeight = -11,
    .Labels = {{"Audio Transmit Simulation", 24, 24, 219, 24, -19}}};

class UiHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        // Caught only when not ignored: the tests raise them, whatever this
        // process was started with.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        ASSERT_EQ(InitializeUi(HeadlessOptions()), TUiMode::Headless);
    }
    void TearDown() override { FinalizeUi(); }
};

TEST_F(UiHeadless, FormPrintsCaptionAndLabelOnceAndCloseEndsTheLoop) {
    TUiForm Form(DemoForm);
    EXPECT_FALSE(Form.Showing());
    ::testing::internal::CaptureStdout();
    Form.Show();
    Form.Show();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Audio Compression Demo\n  Audio Transmit Simulation\n");
    EXPECT_TRUE(Form.Showing());

    TRecordingWindow W;
    W.OnMessage = [&](TMessage&) { Form.Close(); };
    PostMessage(W.Handle(), WM_PROBE, 0, 0);
    TLoopDeadline Deadline;
    RunApplicationLoop();
    EXPECT_FALSE(Deadline.Fired());
    EXPECT_TRUE(Form.Closed());
    EXPECT_FALSE(Form.Showing());
    Form.Show(); // a closed form stays closed
    EXPECT_FALSE(Form.Showing());
}

// A program whose standard output carries data of its own has its form
// print on the stream it names instead, or nowhere (null) when both
// standard streams carry that data.
TEST_F(UiHeadless, FormPrintsOnTheStreamSetForHeadlessOutput) {
    const std::string Announcement = "Audio Compression Demo\n  Audio Transmit Simulation\n";
    for (std::FILE* Stream : {stderr, static_cast<std::FILE*>(nullptr)}) {
        SCOPED_TRACE(Stream ? "standard error" : "nowhere");
        TUiForm Form(DemoForm);
        SetHeadlessOutput(Stream);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        Form.Show();
        const std::string Errors = ::testing::internal::GetCapturedStderr();
        const std::string Output = ::testing::internal::GetCapturedStdout();
        SetHeadlessOutput(stdout);
        EXPECT_EQ(Errors, Stream ? Announcement : "");
        EXPECT_EQ(Output, "");
        EXPECT_TRUE(Form.Showing());
    }
}

TEST_F(UiHeadless, LoopDeliversPostsFromOtherThreadsAndTimersUntilPostQuitMessage) {
    TRecordingWindow W;
    W.OnMessage = [&](TMessage& M) {
        if (M.Msg == WM_TIMER && W.Ticks == 3) {
            KillTimer(W.Handle(), 7);
            PostQuitMessage();
        }
    };
    std::thread Poster([H = W.Handle()] {
        for (int I = 0; I < 5; ++I)
            PostMessage(H, WM_PROBE, I, 0);
    });
    Poster.join();
    ASSERT_TRUE(SetTimer(W.Handle(), 7, 2));
    TLoopDeadline Deadline;
    RunApplicationLoop();
    EXPECT_FALSE(Deadline.Fired());
    EXPECT_EQ(W.Ticks, 3);
    EXPECT_EQ(std::count(W.Messages.begin(), W.Messages.end(), WM_PROBE), 5);
}

// Quit requests that do not come from the UI thread's own handlers.
TEST_F(UiHeadless, LoopEndsOnQuitFromAnotherThreadAndOnTerminationSignals) {
    {
        std::thread Other([] { QuitApplicationLoop(); });
        TLoopDeadline Deadline;
        RunApplicationLoop();
        Other.join();
        EXPECT_FALSE(Deadline.Fired());
    }
    for (int Signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(Signal);
        TRecordingWindow W;
        W.OnMessage = [Signal](TMessage&) { std::raise(Signal); };
        PostMessage(W.Handle(), WM_PROBE, 0, 0);
        TLoopDeadline Deadline;
        RunApplicationLoop();
        EXPECT_FALSE(Deadline.Fired());
    }
}

TUiOptions UnreachableDisplay() {
    // Display numbers this high are not in use on a test machine.
    TUiOptions O = DisplayOptions(":987");
    O.HandleSignals = false;
    return O;
}

TEST(UiMode, UnreachableDisplayMeansHeadlessAndFinalizeAllowsAnotherChoice) {
    EXPECT_EQ(InitializeUi(UnreachableDisplay()), TUiMode::Headless);
    EXPECT_EQ(UiMode(), TUiMode::Headless);
    FinalizeUi();
    EXPECT_EQ(InitializeUi(HeadlessOptions()), TUiMode::Headless);
    TUiForm Form(DemoForm);
    ::testing::internal::CaptureStdout();
    Form.Show();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Audio Compression Demo"), std::string::npos);
    FinalizeUi();
}

} // namespace
