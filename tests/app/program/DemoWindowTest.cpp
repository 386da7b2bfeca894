// The program with a display: on a private X server it opens the window
// "Audio Compression Demo" at the form's client size with the label drawn,
// and ends with exit 0 when the window manager's close request arrives. The screenshot is kept under the build
// folder's artifacts/ for CI.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app/program/DemoProgramSupport.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowScreenshot.h"

namespace {

const std::string Caption = "Audio Compression Demo";

TEST(DemoWindow, OpensTheFormAndClosesThroughTheWindowManager) {
    TVirtualDisplay Server;
    if (!Server.Available())
        GTEST_SKIP() << "no private X server: " << Server.Failure();
    TDemoDirectory Dir(2000);
    TChildProcess Program(PN_DEMO_PROGRAM, DemoOptions(Dir, {{"DISPLAY", Server.Name()}, {"PN_WAVEOUT", "null"}}));
    ASSERT_TRUE(Program.Started());

    // The window appears once the form is loaded and shown; it may be mapped
    // a moment before its first paint, so the picture is taken again until
    // the label shows (or the deadline passes and the checks below fail).
    TWindowShot Shot;
    const auto LabelDrawn = [&] {
        return Shot.Width >= 243 && Shot.Height >= 48 && Shot.CountOtherThan(Shot.At(2, 2), 24, 24, 219, 24) > 100;
    };
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(TakeWindowShot(Server.Name(), Caption, Shot) && LabelDrawn()) && Program.Running() &&
           std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(Shot.Width, 0) << "no window \"" << Caption << "\"\n" << Program.Output();
    EXPECT_TRUE(Shot.SavePpm(std::string(PN_TEST_ARTIFACTS) + "/demo-window.ppm"));

    EXPECT_EQ(Shot.Width, 269);
    EXPECT_EQ(Shot.Height, 74);
    // The label's text is drawn in its rectangle (24, 24, 219 x 24) on the
    // form's background, and nothing is drawn in the strip above it.
    const std::uint32_t Background = Shot.At(2, 2);
    EXPECT_GT(Shot.CountOtherThan(Background, 24, 24, 219, 24), 100);
    EXPECT_EQ(Shot.CountOtherThan(Background, 0, 0, 269, 20), 0);

    // With a display the program runs until its window is closed.
    EXPECT_TRUE(Program.Running());
    ASSERT_TRUE(Server.RequestClose(Caption));
    ASSERT_TRUE(Program.Wait(20000)) << "the program did not end after the close request";
    EXPECT_EQ(Program.ExitCode(), 0) << Program.Output();
    EXPECT_NE(Program.Output().find("The sound went to the null output"), std::string::npos) << Program.Output();
}

} // namespace
