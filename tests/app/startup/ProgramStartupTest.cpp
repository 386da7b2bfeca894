// The program's start-up leaves every unit ready (primitive slots bound, stream
// types registered, the pool trimming on the main loop) and its shut-down
// undoes it so that a second start-up works again; a shut-down with a
// component left running ends the program with a message that names it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "app/ProgramStartup.h"
#include "audio/SNStreamTypes.h"
#include "audio/SNWavePlayer.h"
#include "framework/PNPinsRegistry.h"
#include "platform/mmtimer/PlatformMMTimer.h"
#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "streaming/DFClockGen.h"
#include "streaming/DFInternalStore.h"
#include "streaming/DFStreamTypes.h"
#include "streaming/DFStreamTypesRegistry.h"
#include "tests/support/MessageLoopSupport.h"
#include "tests/support/ThreadTestSupport.h"
#include "tests/support/WaveFileSupport.h"

namespace {

// A request size no other code of the test uses, so its chain (one per exact
// size) is ours alone.
constexpr Cardinal OddSize = 3000;

bool PoolHasChain(Cardinal ASize) {
    TDFSmartBufferManager::TChainInfo Info{};
    return SmartBufferManager().FindChain(ASize, Info);
}

// Frees one pooled block and lets the trim timer run for ATicks ticks.
bool ChainSurvivesTicks(TManualLoopClock& AClock, int ATicks) {
    PoolDeallocate(PoolAllocate(OddSize), OddSize);
    for (int I = 0; I < ATicks; ++I)
        AClock.AdvanceAndProcess(TDFSmartBufferManager::TrimInterval, TDFSmartBufferManager::TrimInterval);
    return PoolHasChain(OddSize);
}

TEST(ProgramStartup, EveryUnitIsReadyAndShutDownUndoesIt) {
    for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE(Round);
        TManualLoopClock Clock;
        ProgramStartup();

        // Primitive binding: the first unit's slots and the norm slot bound last.
        EXPECT_NE(Primitives.ippsCopy_8u, nullptr);
        EXPECT_NE(Primitives.ippsNorm_L2_64fc64f, nullptr);
        // Standard, buffer and audio stream types.
        EXPECT_GE(FindStreamType(IPNDFRealStream::IID), 0);
        EXPECT_NE(FindBufferStreamType(IPNDFRealStream::IID), nullptr);
        const Integer Audio = FindStreamType(IPNSNAudioStream::IID);
        ASSERT_GE(Audio, 0);
        EXPECT_EQ(StreamTypeRegistry[Audio].Name, "SN Audio buffer");
        // The pool's trim timer runs on this thread's loop: a quiet chain with
        // one free block is gone after 8 + 1 ticks and a tick of grace.
        EXPECT_FALSE(ChainSurvivesTicks(Clock, 10));

        ProgramShutdown();
        EXPECT_EQ(LiveClockGens(), 0);
        EXPECT_EQ(FindBufferStreamType(IPNDFRealStream::IID), nullptr);
        // The timer is stopped and the free blocks are gone.
        EXPECT_TRUE(ChainSurvivesTicks(Clock, 10));
        PoolReleaseMemory();
        EXPECT_FALSE(PoolHasChain(OddSize));
    }
}

// A player that the program never frees, its clock generator waiting on its
// semaphore: ProgramShutdown waits its bound, then ends the program with a
// message that names the generator's thread and says what to do. (It waited
// for ever at full CPU.)
TEST(ProgramStartup, ShutDownWithAPlayerLeftRunningEndsTheProgramNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TTestWatchdog Watchdog("the shut-down", ClockGenShutdownWaitMs + 20000);
            MMTimerSetManual(true); // the clock never releases the generator
            ProgramStartup();
            // Removed once the player has it open: the program does not come
            // back to remove it.
            const std::string Path = (std::filesystem::temp_directory_path() /
                                      ("leaked_player_" + std::to_string(::getpid()) + ".wav"))
                                         .string();
            pn_test::WriteWave16(Path, pn_test::TestSignal(5000, 2), 11025, 2);
            auto* Player = Create<TSNWavePlayer>(nullptr);
            Player->SetFileName(Path);
            std::filesystem::remove(Path);
            ProgramShutdown();
        },
        testing::KilledBySignal(SIGABRT),
        "clock generators still run at shut-down: TSNWavePlayer\\.TDFClockGen\\.\n"
        "Free every component before ProgramShutdown\\(\\)");
}

} // namespace
