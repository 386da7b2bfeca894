// The player's clock over a long playback, on the manual 1 ms timer: the
// generator runs on each block's exact duration, so block N is released
// within one tick of N block durations however long the file plays. An
// interval of whole milliseconds (93 for 92.880 ms) falls a tick further
// behind every eight blocks and drains the output's reserve within minutes.
// A new file played on without a restart brings its own block duration.
#include <algorithm>
#include <atomic>
#include <functional>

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

// A new file while the player plays, without a restart: the generator takes
// the new blocks' exact duration, whether the name is written on the main
// thread or on the clock thread (a handler downstream, where the old
// generator cannot be waited for and frees itself). The old interval would
// send 8000 Hz blocks 1.38 times too fast, or starve the output at a higher
// rate. A new file whose blocks last as long keeps the generator and its phase.
TEST_F(PlayerClockDriftTest, ANewFileWithoutARestartIsClockedAtItsOwnBlockDuration) {
    struct TCase {
        const char* What;
        int FromChannels;
        std::uint32_t FromRate;
        int ToChannels;
        std::uint32_t ToRate;
        bool OnClockThread;
        Int64 FromInterval, ToInterval; // one block of 1024 frames in units of 100 ns
    };
    const TCase Cases[] = {
        {"11025 Hz stereo to 8000 Hz mono", 2, 11025, 1, 8000, false, 928798, 1280000},
        {"8000 Hz mono to 22050 Hz stereo", 1, 8000, 2, 22050, false, 1280000, 464399},
        {"11025 Hz stereo to 8000 Hz mono on the clock thread", 2, 11025, 1, 8000, true, 928798, 1280000},
        {"11025 Hz stereo to 11025 Hz mono: blocks as long", 2, 11025, 1, 11025, false, 928798, 928798},
    };
    // The tick on which a generator of interval AInterval made after tick
    // AMade releases for the AK-th time (the accumulator must exceed it).
    auto Due = [](Int64 AMade, Int64 AInterval, Int64 AK) { return AMade + AK * AInterval / 10000 + 1; };
    // One case; a fatal failure ends only that case.
    auto Run = [&](const TCase& C) {
        const bool Kept = C.FromInterval == C.ToInterval;
        const std::string First = Write("first.wav", Pcm16Wave(50000, C.FromChannels, C.FromRate));
        const std::string Second = Write("second.wav", Pcm16Wave(50000, C.ToChannels, C.ToRate));
        // The first block may switch files; the first block after the switch
        // holds the clock thread, so that later releases stay pending on the
        // generator's semaphore, where the test counts them.
        TTestLatch Gate(1);
        std::atomic<bool> Switched{false}, Held{false};
        Capture->OnBuffer = [&] {
            const int N = Capture->Buffers();
            if (N == 1 && C.OnClockThread) {
                Player->SetFileName(Second);
                Switched.store(true);
            } else if (N == 2) {
                Held.store(true);
                Gate.Wait(60000);
            }
        };
        // Whatever the outcome, the clock thread is let go and the player
        // freed before the handler's state goes.
        struct TAtExit {
            std::function<void()> Action;
            ~TAtExit() { Action(); }
        } CleanUp{[&] {
            Gate.CountDown();
            if (Player)
                Player->Free();
            Player = nullptr;
            Capture->OnBuffer = nullptr;
            Capture->Clear();
            EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 0; }));
        }};
        Int64 Fired = 0; // ticks since the generator was made
        auto FireTo = [&](Int64 ATick) {
            MMTimerFire(Cardinal(ATick - Fired));
            Fired = ATick;
        };

        NewPlayer();
        Player->SetRestartOnNewFile(false);
        Player->SetFileName(First);
        ASSERT_NE(Player->ClockGen(), nullptr);
        ASSERT_EQ(Player->ClockGen()->Interval(), C.FromInterval);
        FireTo(Due(0, C.FromInterval, 1));
        ASSERT_TRUE(WaitUntil([&] { return Capture->Buffers() == 1; }));
        if (C.OnClockThread)
            ASSERT_TRUE(WaitUntil([&] { return Switched.load(); }));
        else
            Player->SetFileName(Second);
        const Int64 Switch = Fired;
        ASSERT_TRUE(Player->Opened());
        TDFClockGen* Gen = Player->ClockGen();
        ASSERT_NE(Gen, nullptr);
        ASSERT_EQ(Gen->Interval(), C.ToInterval);
        EXPECT_TRUE(WaitUntil([] { return LiveClockGens() == 1; })) << "the old generator is gone";

        // The AK-th release after the switch: on the new generator's own
        // grid, or on the old one's when it was kept.
        auto After = [&](Int64 AK) {
            return Kept ? Due(0, C.FromInterval, 1 + AK) : Due(Switch, C.ToInterval, AK);
        };
        FireTo(After(1) - 1);
        EXPECT_FALSE(Held.load());
        EXPECT_EQ(Gen->PendingReleases(), 0);
        FireTo(After(1));
        ASSERT_TRUE(WaitUntil([&] { return Held.load(); })) << "no block by tick " << Fired;
        for (Int64 K : {2, 3, 1000}) {
            FireTo(After(K) - 1);
            EXPECT_EQ(1 + Gen->PendingReleases(), K - 1) << "released by tick " << Fired;
            FireTo(After(K));
            EXPECT_EQ(1 + Gen->PendingReleases(), K) << "released by tick " << Fired;
        }
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Run(C);
    }
}

} // namespace
