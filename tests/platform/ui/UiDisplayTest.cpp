// The GUI layer with a display: a private X server runs for the whole test
// program. While the toolkit owns the window, the run loop still delivers
// posted messages and timers; a close request from the window manager closes
// the form and ends the loop; the list dialog keeps the loop alive and
// passes on a quit meant for the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>

#include "platform/dialogs/PlatformListDialog.h"
#include "platform/ui/PlatformUi.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/platform/ui/UiTestSupport.h"

// The toolkit's font libraries keep their caches until the process ends;
// the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libfltk.so\n";
}

namespace {

constexpr Cardinal WM_PROBE = WM_APP + 1;

TVirtualDisplay* Server = nullptr;

class TServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        Server = new TVirtualDisplay;
        if (Server->Available())
            InitializeUi(DisplayOptions(Server->Name()));
    }
    void TearDown() override {
        FinalizeUi();
        delete Server; // stops the server
        Server = nullptr;
    }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TServerEnvironment);

const TUiFormDescription DemoForm{
    .Caption = "Audio Compression Demo",
    .Left = 100, .Top = 100, .ClientWidth = 269, .ClientHeight = 74, .FontHeight = -11,
    .Labels = {{"Audio Transmit Simulation", 24, 24, 219, 24, -19}}};

class UiDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Server->Available())
            GTEST_SKIP() << "no private X server: " << Server->Failure();
        ASSERT_EQ(UiMode(), TUiMode::Display);
    }
};

TEST_F(UiDisplay, LoopDeliversPostsAndTimersWhileTheWindowIsShown) {
    TUiForm Form(DemoForm);
    Form.Show();
    EXPECT_TRUE(Form.Showing());
    ::testing::internal::CaptureStdout();
    TRecordingWindow W;
    // Ends once the timer has ticked three times and every post has arrived.
    W.OnMessage = [&](TMessage&) {
        if (W.Ticks >= 3 && std::count(W.Messages.begin(), W.Messages.end(), WM_PROBE) == 5) {
            KillTimer(W.Handle(), 7);
            PostQuitMessage();
        }
    };
    ASSERT_TRUE(SetTimer(W.Handle(), 7, 2));
    std::thread Poster([H = W.Handle()] {
        for (int I = 0; I < 5; ++I)
            PostMessage(H, WM_PROBE, I, 0);
    });
    TLoopDeadline Deadline;
    RunApplicationLoop();
    Poster.join();
    EXPECT_FALSE(Deadline.Fired());
    EXPECT_GE(W.Ticks, 3);
    EXPECT_EQ(std::count(W.Messages.begin(), W.Messages.end(), WM_PROBE), 5);
    EXPECT_TRUE(Form.Showing()) << "the window stays until it is closed";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "a real window prints nothing";
}

TEST_F(UiDisplay, CloseRequestFromTheWindowManagerClosesTheFormAndEndsTheLoop) {
    TUiForm Form(DemoForm);
    Form.Show();
    // The request goes through the X server while the loop runs, so the
    // toolkit's input has to reach the main thread.
    TRecordingWindow W;
    bool Sent = false;
    W.OnMessage = [&](TMessage&) { Sent = Server->RequestClose("Audio Compression Demo"); };
    PostMessage(W.Handle(), WM_PROBE, 0, 0);
    TLoopDeadline Deadline;
    RunApplicationLoop();
    EXPECT_TRUE(Sent);
    EXPECT_FALSE(Deadline.Fired());
    EXPECT_TRUE(Form.Closed());
    EXPECT_FALSE(Form.Showing());
}

TEST_F(UiDisplay, CloseFromCodeEndsTheLoop) {
    TUiForm Form(DemoForm);
    Form.Show();
    TRecordingWindow W;
    W.OnMessage = [&](TMessage&) { Form.Close(); };
    ASSERT_TRUE(SetTimer(W.Handle(), 1, 5));
    TLoopDeadline Deadline;
    RunApplicationLoop();
    EXPECT_FALSE(Deadline.Fired());
    EXPECT_TRUE(Form.Closed());
}

// The dialog runs its own loop: timers go on, closing it cancels, and a quit
// meant for the program cancels it and still ends the program's loop.
TEST_F(UiDisplay, ListDialogKeepsTheLoopAliveAndCancelsOnCloseOrQuit) {
    TUiForm Form(DemoForm);
    Form.Show();
    const TListDialogRequest Request{"Devices", {"None", "Default", "@Card A"}, 1};
    TRecordingWindow W;
    enum { CloseDialog, QuitProgram } Action = CloseDialog;
    W.OnMessage = [&](TMessage& M) {
        if (M.Msg != WM_TIMER || W.Ticks != 3)
            return;
        if (Action == CloseDialog)
            EXPECT_TRUE(Server->RequestClose("Devices"));
        else
            QuitApplicationLoop();
    };
    {
        ASSERT_TRUE(SetTimer(W.Handle(), 1, 2));
        TLoopDeadline Deadline;
        EXPECT_EQ(RunListDialog(Request), std::nullopt);
        EXPECT_FALSE(Deadline.Fired());
        EXPECT_GE(W.Ticks, 3);
    }
    {
        W.Ticks = 0;
        Action = QuitProgram;
        TLoopDeadline Deadline;
        EXPECT_EQ(RunListDialog(Request), std::nullopt);
        KillTimer(W.Handle(), 1);
        RunApplicationLoop(); // ends at once: the quit was passed on
        EXPECT_FALSE(Deadline.Fired());
        EXPECT_GE(W.Ticks, 3);
    }
    EXPECT_TRUE(Form.Showing());
}

} // namespace

// Confirming: Enter takes the selected entry (moved by the arrow keys), a
// double click the entry under the pointer; entry texts are shown as given.
TEST_F(UiDisplay, ListDialogConfirmsWithEnterOrDoubleClick) {
    const TListDialogRequest Request{"Devices", {"None", "Default", "@Card A", "Card B"}, 1};
    struct TCase {
        const char* What;
        std::function<bool()> Act;
        std::optional<int> Expected;
    };
    const TCase Cases[] = {
        {"Enter", [] { return Server->SendKey("Devices", "Return"); }, 1},
        {"Down, Enter",
         [] { return Server->SendKey("Devices", "Down") && Server->SendKey("Devices", "Return"); }, 2},
        {"Escape", [] { return Server->SendKey("Devices", "Escape"); }, std::nullopt},
        {"double click on the first entry", [] { return Server->SendDoubleClick("Devices", 20, 6); }, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TRecordingWindow W;
        bool Sent = false;
        W.OnMessage = [&](TMessage&) { Sent = C.Act(); };
        PostMessage(W.Handle(), WM_PROBE, 0, 0);
        TLoopDeadline Deadline;
        EXPECT_EQ(RunListDialog(Request), C.Expected);
        EXPECT_TRUE(Sent);
        EXPECT_FALSE(Deadline.Fired());
    }
}
