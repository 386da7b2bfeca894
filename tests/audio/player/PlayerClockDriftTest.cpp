// The player's clock over a long playback, on the manual 1 ms timer: the
// generator runs on each block's exact duration, so block N is released
// within one tick of N block durations however long the file plays. An
// interval of whole milliseconds (93 for 92.880 ms) falls a tick further
// behind every eight blocks and drains the output's reserve within minutes.
#include <algorithm>
#include <atomic>

#include "PlayerTestSupport.h"

using namespace playertest;

namespace {

// Three silent 512-byte IMA ADPCM blocks (1017 frames each) at 22050 Hz mono,
// cut to 2048 frames by the "fact" chunk so that every looped block is whole.
std::vector<Byte> ImaWave() {
    return RiffBuilder::Wave({RiffBuilder::Of("fmt ", RiffBuilder::Fmt(0x11, 1, 22050, 11100, 512, 4, 2, {0xF9, 0x03})),
                              RiffBuilder::Of("fact", {0x00, 0x08, 0x00, 0x00}),
                              RiffBuilder::Of("data", std::vector<Byte>(512 * 3, 0))});
}

using PlayerClockDriftTest = PlayerFixture;

TEST_F(PlayerClockDriftTest, TenThousandBlocksAreReleasedWithinOneTickOfTheirDuration) {
    struct TCase {
        const char* What;
        std::vector<Byte> File;
        Int64 FramesPerSecond;
        Int64 Interval; // one block of 1024 frames in units of 100 ns
    };
    const TCase Cases[] = {
        {"16-bit stereo PCM at 11025 Hz", Pcm16Wave(10 * 1024, 2, 11025), 11025, 928798},
        {"IMA ADPCM mono at 22050 Hz, decoded", ImaWave(), 22050, 464399},
    };
    constexpr Int64 Blocks = 10000;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // The first block holds the clock thread, so every later release stays
        // pending on the generator's semaphore, where the test counts it.
        TTestLatch Gate(1);
        std::atomic<bool> Held{false};
        Capture->OnBuffer = [&] {
            if (!Held.exchange(true))
                Gate.Wait(60000);
        };
        NewPlayer();
        Player->SetLoop(true);
        Player->SetFileName(Write("long.wav", C.File));
        ASSERT_TRUE(Player->Opened());
        TDFClockGen* Gen = Player->ClockGen();
        ASSERT_NE(Gen, nullptr);
        EXPECT_EQ(Gen->Interval(), C.Interval);
        // Block N is due at Due = N x 1024 / rate seconds; a release on any
        // tick from Due - 1 to Due + 1 ms is within one tick.
        const Int64 DueNum = Blocks * 1024 * 1000; // Due in ms = DueNum / rate
        const Int64 Earliest = (DueNum + C.FramesPerSecond - 1) / C.FramesPerSecond - 1; // ceil(Due) - 1
        const Int64 Latest = DueNum / C.FramesPerSecond + 1;                               // floor(Due) + 1
        MMTimerFire(Cardinal(Earliest - 1));
        ASSERT_TRUE(WaitUntil([&] { return Held.load(); }));
        EXPECT_EQ(1 + Gen->PendingReleases(), Blocks - 1) << "released by tick " << Earliest - 1;
        MMTimerFire(Cardinal(Latest - (Earliest - 1)));
        EXPECT_EQ(1 + Gen->PendingReleases(), Blocks) << "released by tick " << Latest;
        // Every release becomes a block downstream.
        Gate.CountDown();
        EXPECT_TRUE(WaitUntil([&] { return Capture->Buffers() == Blocks; }, 60000));
        const std::vector<Integer> Sizes = Capture->BlockFrames();
        EXPECT_EQ(std::count(Sizes.begin(), Sizes.end(), 1024), Blocks);
        Capture->OnBuffer = nullptr;
        Player->Free();
        Player = nullptr;
        Capture->Clear();
    }
}

} // namespace
