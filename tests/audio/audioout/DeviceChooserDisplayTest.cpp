// The "Devices" chooser as a real window under a private X server: it opens
// with the current device preselected, the arrow key and Enter choose, and
// a screenshot of the open dialog is kept as a test artefact.
#include <gtest/gtest.h>

#include <filesystem>

#include "AudioOutTestSupport.h"
#include "platform/ui/PlatformUi.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/support/WindowScreenshot.h"
#include "tests/platform/ui/UiTestSupport.h"

// The toolkit's font libraries keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libXft.so\nleak:libfltk.so\nleak:libX11.so\n";
}

namespace {

TVirtualDisplay* Server = nullptr;

class TServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        AudioStartup();
        Server = new TVirtualDisplay;
        if (Server->Available()) {
            TUiOptions Options;
            Options.DisplayName = Server->Name();
            InitializeUi(Options);
        }
    }
    void TearDown() override {
        FinalizeUi();
        delete Server;
        Server = nullptr;
        AudioShutdown();
    }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new TServerEnvironment);

TEST(DeviceChooserDisplay, ShowsTheDevicesAndStoresTheChoice) {
    if (!Server->Available())
        GTEST_SKIP() << "no private X server: " << Server->Failure();
    ASSERT_EQ(UiMode(), TUiMode::Display);
    WaveOutInstallDevices({{"Card A", "null"}, {"Card B", "null"}});
    TAudioOutRig Rig;
    Rig.Out->Device()->SetDeviceName("default");

    const std::filesystem::path Shot = std::filesystem::path(PN_TEST_ARTIFACT_DIR) / "devices-dialog.ppm";
    std::filesystem::create_directories(Shot.parent_path());
    std::filesystem::remove(Shot);
    std::size_t Colours = 0;
    int Step = 0; // 0: waiting for the window; then ticks since the arrow key
    TRecordingWindow W;
    W.OnMessage = [&](TMessage& M) {
        if (M.Msg != WM_TIMER)
            return;
        if (Step == 0) {
            // The window is there once it takes a key: Down moves from
            // "Default" to the first device.
            if (Server->SendKey("Devices", "Down"))
                Step = 1;
        } else if (++Step == 6) {
            TWindowShot Screen;
            if (TakeScreenShot(Server->Name(), Screen) && Screen.SavePpm(Shot.string()))
                Colours = Screen.DistinctColours();
            KillTimer(W.Handle(), 1);
            EXPECT_TRUE(Server->SendKey("Devices", "Return"));
        }
    };
    ASSERT_TRUE(SetTimer(W.Handle(), 1, 20));
    TLoopDeadline Deadline;
    EXPECT_TRUE(Rig.Out->Device()->ShowDeviceSelctDialog());
    EXPECT_FALSE(Deadline.Fired());
    EXPECT_EQ(Rig.Out->Device()->DeviceName(), "Card A");
    EXPECT_TRUE(std::filesystem::exists(Shot));
    EXPECT_GT(Colours, 2u) << "the screenshot shows a drawn dialog, not an empty screen";
    WaveOutRestoreDevices();
}

} // namespace
