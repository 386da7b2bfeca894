// The player on the real 1 ms timer: blocks of 16-bit stereo 11025 Hz come
// about 93 ms apart (one block's duration) and the stop follows the last one.
// Real time, so labelled slow.
#include <chrono>
#include <mutex>

#include "../player/PlayerTestSupport.h"
#include "audio/AudioStartup.h"
#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

using namespace playertest;

namespace {

const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);

class PlayerRealClockTest : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        MMTimerSetManual(false);
    }
};

TEST_F(PlayerRealClockTest, BlocksComeAboutOneBlockDurationApart) {
    std::mutex Lock;
    std::vector<std::chrono::steady_clock::time_point> Times; // guarded by Lock
    Capture->OnBuffer = [&] {
        std::lock_guard<std::mutex> G(Lock);
        Times.push_back(std::chrono::steady_clock::now());
    };
    NewPlayer();
    Player->SetFileName(Write("a.wav", Pcm16Wave(5000, 2, 11025)));
    ASSERT_TRUE(PumpUntil([&] { return Capture->Count("TPNEndStopOperation") == 1; }, 5000));
    std::lock_guard<std::mutex> G(Lock);
    ASSERT_EQ(Times.size(), 5u);
    const double Mean =
        std::chrono::duration<double, std::milli>(Times.back() - Times.front()).count() / double(Times.size() - 1);
    EXPECT_NEAR(Mean, 93.0, 15.0) << "mean spacing in ms";
    Capture->OnBuffer = nullptr;
}

} // namespace
