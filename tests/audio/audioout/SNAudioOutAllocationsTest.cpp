// Once the audio output plays, its wave thread and the wave-out device
// thread take no heap memory per block: a few hundred blocks after the
// first rounds leave their allocation counts where they were. The program
// counts every heap allocation by thread (tests/support/allocation), so the
// property holds for everything those threads run: the device callback's
// records, finished buffers handed back, queued buffers written, the
// sink's work.
#include <gtest/gtest.h>

#include <algorithm>

#include "AudioOutTestSupport.h"
#include "tests/support/PrimitiveTableSupport.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/allocation/CountingAllocator.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

const auto* Env = ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&AudioStartup, &AudioShutdown>);

// The names the system holds for the output's two threads (cut to 15 bytes).
const std::string WaveThreadName = "SNAudioOut1.TSN"; // SNAudioOut1.TSNWaveThread
const std::string DeviceThreadName = "WaveOutDevice";

TEST(SNAudioOutAllocations, WaveAndDeviceThreadsTakeNoMemoryPerBlockOncePlaying) {
    struct TCase {
        const char* Device; // the mapper's target; empty: the rig's fast WAV file
        Cardinal Frames;    // per block
    };
    // The fast WAV file takes blocks as they come; the null device plays in
    // real time (64-frame blocks of 5.8 ms keep the test short).
    for (const TCase C : {TCase{"", 1024}, TCase{"null", 64}}) {
        SCOPED_TRACE(C.Device);
        TAudioOutRig Rig(C.Device);
        WaveFileSinkLogging(false); // the log would grow by every block
        Rig.Source->Record = false;
        Rig.Out->SetPrefillInterval(1000000);
        Rig.StartWave();
        // The threads name themselves as they start.
        for (const std::string& Name : {WaveThreadName, DeviceThreadName})
            ASSERT_TRUE(WaitUntil([&] {
                const std::vector<std::string> Threads = LiveThreadNames();
                return std::find(Threads.begin(), Threads.end(), Name) != Threads.end();
            })) << "no thread named " << Name;

        // A round: while the device is paused, blocks go to it or wait in
        // the queue; after the resume, the first block handed back makes the
        // wave thread write every one still waiting.
        constexpr int Blocks = 100;
        std::uint32_t Seed = 0;
        auto Round = [&] {
            Rig.Send(NewOperation<TPNDFPauseOperation>());
            for (int I = 0; I < Blocks; ++I)
                Rig.Send(C.Frames, ++Seed);
            Rig.Send(NewOperation<TPNDFResumeOperation>());
            return Rig.WaitAllPlayed(20000);
        };
        // The first round fills the device before it plays (a prefill longer
        // than the round): as many blocks at the device and in its queue as
        // any round can have. The second, played once the prefill is over,
        // has the wave thread write the blocks that waited.
        ASSERT_TRUE(Round());
        Rig.Out->SetPrefillInterval(0);
        ASSERT_TRUE(Round());

        TAllocationWindow Window;
        Window.Open();
        for (int Measured = 0; Measured < 3; ++Measured)
            ASSERT_TRUE(Round()) << "round " << Measured;
        Window.Close();
        EXPECT_EQ(Window.CountOf(WaveThreadName), 0u) << "over " << 3 * Blocks << " blocks";
        EXPECT_EQ(Window.CountOf(DeviceThreadName), 0u) << "over " << 3 * Blocks << " blocks";
        Rig.Stop();
        EXPECT_TRUE(Rig.WaitAllPlayed());
        EXPECT_TRUE(Rig.Errors.empty());
    }
}

} // namespace
