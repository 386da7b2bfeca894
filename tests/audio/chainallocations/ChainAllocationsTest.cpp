// Once a wave player plays into the audio output, no thread of the program
// takes heap memory per block: the player's clock thread (reading the file,
// the request gate every block passes), the output's wave thread, the
// wave-out device thread and the main thread's message loop. The program
// counts every heap allocation by thread (tests/support/allocation), so the
// check covers everything those threads run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "tests/audio/chain/ChainTestSupport.h"
#include "tests/support/allocation/CountingAllocator.h"

namespace {

using namespace chaintest;

using ChainAllocations = AudioChain;

// Bytes of the WAV file at APath now (0 while it is not there); takes no
// heap memory, as it is read inside the window.
std::uint64_t FileBytes(const std::string& APath) {
    struct stat S {};
    return ::stat(APath.c_str(), &S) == 0 ? std::uint64_t(S.st_size) : 0;
}

TEST_F(ChainAllocations, NoThreadTakesMemoryPerBlockOncePlaying) {
    struct TCase {
        const char* Target;
        std::uint32_t Rate;
        std::uint16_t Channels;
        Integer BlockFrames;
    };
    // The real-time file, and the fast one where the player paces alone.
    // Short blocks (11.6 ms and 5.8 ms) give many blocks in little time.
    const TCase Cases[] = {
        {"file:", 44100, 2, 512},
        {"filefast:", 44100, 1, 256},
    };
    // The object cache makes blocks for notify operations in batches until
    // as many are in flight as the chain holds at once: the window opens
    // once that many blocks have played, and takes this many.
    constexpr std::uint64_t WarmUpBlocks = 32, WindowBlocks = 128;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Target << " " << C.Rate << " Hz, " << C.Channels << " channels, "
                                        << C.BlockFrames << "-frame blocks");
        const std::uint32_t Frames = std::uint32_t(WarmUpBlocks + WindowBlocks + 40) * C.BlockFrames;
        pn_test::WriteWave16(InPath, TestSignal(Frames, C.Channels), C.Rate, C.Channels);
        Build(C.Target);
        Link(Player->GetOutputPin(), Out->InputPin());
        Player->SetBufferSize(C.BlockFrames);
        const std::uint64_t BlockBytes = std::uint64_t(C.BlockFrames) * C.Channels * 2;
        auto BlocksPlayed = [&] { return FileBytes(OutPath) / BlockBytes; };

        TAllocationWindow Window;
        bool Opened = false, Closed = false;
        std::uint64_t BlocksAtOpen = 0, BlocksAtClose = 0;
        Player->SetFileName(InPath);
        // The main thread runs the message loop meanwhile, as a program's does.
        ASSERT_TRUE(PumpUntil(
            [&] {
                const std::uint64_t Played = BlocksPlayed();
                if (!Opened && Played >= WarmUpBlocks) {
                    Window.Open();
                    BlocksAtOpen = Played;
                    Opened = true;
                } else if (Opened && !Closed && Played >= BlocksAtOpen + WindowBlocks) {
                    Window.Close();
                    BlocksAtClose = Played;
                    Closed = true;
                }
                return Closed && PlayedOutCount > 0;
            },
            20000));

        // A thread that allocates per block allocates at least once a block.
        // A stall that puts more blocks in flight than ever before may still
        // have the object cache make a batch (8) of them: a few are allowed.
        const std::uint64_t Blocks = BlocksAtClose - BlocksAtOpen;
        const std::vector<TThreadAllocations> Counted = Window.Threads();
        std::ostringstream Threads;
        for (const TThreadAllocations& T : Counted)
            Threads << "  " << T.Name << " (" << T.Tid << "): " << T.Count << "\n";
        for (const TThreadAllocations& T : Counted)
            EXPECT_LT(T.Count, Blocks / 4) << T.Name << " over " << Blocks << " blocks; every thread:\n"
                                           << Threads.str();
        std::printf("%s: %llu allocations over %llu blocks\n", C.Target,
                    static_cast<unsigned long long>(Window.Total()), static_cast<unsigned long long>(Blocks));
        Owner->Free();
        Owner = nullptr;
    }
}

} // namespace
