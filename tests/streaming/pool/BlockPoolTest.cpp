// The block pool: size classes, stack-order reuse, the trim schedule on the
// message loop, "Out of memory", containers and their counts.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "streaming/DFInternalStore.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "tests/support/MessageLoopSupport.h"

namespace {

// A size no container class uses, so only the test touches its chain.
constexpr Cardinal OddSize = 777;

TEST(BlockPool, SizeClasses) {
    struct {
        std::uint64_t Request;
        Cardinal Block;
    } Cases[] = {{0, 4},       {1, 4},       {4, 4},          {5, 8},          {8, 8},
                 {1000, 1024}, {1024, 1024}, {1025, 2048},    {1u << 30, 1u << 30}, {(1ull << 30) + 1, 1u << 30}};
    for (auto C : Cases)
        EXPECT_EQ(BlockSizeFor(C.Request), C.Block) << "request " << C.Request;
}

TEST(BlockPool, ReuseIsStackOrderAndRefreshesTheCountdown) {
    TDFSmartBufferManager Pool;
    TDFSmartBufferManager::TChainInfo Info{};
    void* A = Pool.Allocate(OddSize);
    ASSERT_TRUE(Pool.FindChain(OddSize, Info));
    EXPECT_EQ(Info.CountDown, 8u);
    Pool.Deallocate(A, OddSize);
    ASSERT_TRUE(Pool.FindChain(OddSize, Info));
    EXPECT_EQ(Info.CountDown, 9u);
    void* B = Pool.Allocate(OddSize);
    EXPECT_EQ(A, B);
    ASSERT_TRUE(Pool.FindChain(OddSize, Info));
    EXPECT_EQ(Info.CountDown, 9u);
    EXPECT_EQ(Pool.HeapAllocations(), 1u);
    EXPECT_EQ(Pool.Allocate(0), nullptr);
    Pool.Deallocate(B, OddSize);
}

// Free blocks of a chain without traffic after each 200 ms tick.
std::vector<int> TrimSchedule(int AFreeBlocks, int ATicks) {
    TManualLoopClock Clock;
    TDFSmartBufferManager Pool;
    std::vector<void*> Blocks;
    for (int I = 0; I < AFreeBlocks; ++I)
        Blocks.push_back(Pool.Allocate(OddSize));
    for (void* B : Blocks)
        Pool.Deallocate(B, OddSize);
    Pool.StartTrimTimer();
    std::vector<int> Result;
    for (int Tick = 0; Tick < ATicks; ++Tick) {
        Clock.AdvanceAndProcess(TDFSmartBufferManager::TrimInterval, TDFSmartBufferManager::TrimInterval);
        TDFSmartBufferManager::TChainInfo Info{};
        Result.push_back(Pool.FindChain(OddSize, Info) ? Info.FreeBlocks : -1);
    }
    Pool.StopTrimTimer();
    return Result;
}

TEST(BlockPool, TrimTimerKeepsBlocksEightTicksThenFreesOnePerTick) {
    // -1: the chain is gone.
    EXPECT_EQ(TrimSchedule(3, 12), (std::vector<int>{3, 3, 3, 3, 3, 3, 3, 3, 2, 1, -1, -1}));
}

TEST(BlockPool, TrimTimerDropsAnEmptyChainAtTheEighthTick) {
    TManualLoopClock Clock;
    TDFSmartBufferManager Pool;
    void* Live = Pool.Allocate(OddSize); // its chain has no free block
    Pool.StartTrimTimer();
    int Gone = 0;
    for (int Tick = 1; Tick <= 10 && !Gone; ++Tick) {
        Clock.AdvanceAndProcess(TDFSmartBufferManager::TrimInterval, TDFSmartBufferManager::TrimInterval);
        TDFSmartBufferManager::TChainInfo Info{};
        if (!Pool.FindChain(OddSize, Info))
            Gone = Tick;
    }
    Pool.StopTrimTimer();
    EXPECT_EQ(Gone, 8);
    Pool.Deallocate(Live, OddSize);
}

TEST(BlockPool, TrafficRestartsTheCountdown) {
    TManualLoopClock Clock;
    TDFSmartBufferManager Pool;
    Pool.Deallocate(Pool.Allocate(OddSize), OddSize);
    Pool.StartTrimTimer();
    Clock.AdvanceAndProcess(7 * TDFSmartBufferManager::TrimInterval, TDFSmartBufferManager::TrimInterval);
    Pool.Deallocate(Pool.Allocate(OddSize), OddSize); // countdown back to 9
    Clock.AdvanceAndProcess(8 * TDFSmartBufferManager::TrimInterval, TDFSmartBufferManager::TrimInterval);
    TDFSmartBufferManager::TChainInfo Info{};
    ASSERT_TRUE(Pool.FindChain(OddSize, Info));
    EXPECT_EQ(Info.FreeBlocks, 1);
    Pool.StopTrimTimer();
}

TEST(BlockPool, ReleaseMemoryFreesOnlyFreeBlocks) {
    TDFSmartBufferManager Pool;
    void* Live = Pool.Allocate(OddSize);
    Pool.Deallocate(Pool.Allocate(OddSize * 2), OddSize * 2);
    Pool.ReleaseMemory();
    EXPECT_TRUE(Pool.Chains().empty());
    Pool.Deallocate(Live, OddSize); // a live block coming back makes a new chain
    TDFSmartBufferManager::TChainInfo Info{};
    ASSERT_TRUE(Pool.FindChain(OddSize, Info));
    EXPECT_EQ(Info.FreeBlocks, 1);
}

// Chains are found through a table (powers of two, multiples of 8 below
// 1 KB) or by a search (other sizes). A chain dropped by the trim or by
// ReleaseMemory must be gone from either: the next request makes a new one.
TEST(BlockPool, DroppedChainsAreMadeAfresh) {
    const Cardinal Sizes[] = {776, 1024, OddSize};
    for (Cardinal Size : Sizes) {
        for (bool ByTrim : {true, false}) {
            TDFSmartBufferManager Pool;
            Pool.Deallocate(Pool.Allocate(Size), Size);
            TDFSmartBufferManager::TChainInfo Info{};
            if (ByTrim) {
                for (int Tick = 0; Tick < 20 && Pool.FindChain(Size, Info); ++Tick)
                    Pool.DoTrim();
            } else {
                Pool.ReleaseMemory();
            }
            ASSERT_FALSE(Pool.FindChain(Size, Info)) << Size << (ByTrim ? " trim" : " release");
            void* Block = Pool.Allocate(Size);
            ASSERT_TRUE(Pool.FindChain(Size, Info)) << Size << (ByTrim ? " trim" : " release");
            EXPECT_EQ(Info.FreeBlocks, 0);
            Pool.Deallocate(Block, Size);
            ASSERT_TRUE(Pool.FindChain(Size, Info));
            EXPECT_EQ(Info.FreeBlocks, 1) << Size << (ByTrim ? " trim" : " release");
        }
    }
}

std::uint8_t* RefusingHeap(std::int32_t) { return nullptr; }

TEST(BlockPool, OutOfMemory) {
    TDFSmartBufferManager Pool;
    auto ExpectOutOfMemory = [](auto AAction, const char* ACase) {
        try {
            AAction();
            ADD_FAILURE() << ACase << ": no exception";
        } catch (const EOutOfMemory& E) {
            EXPECT_STREQ(E.what(), "Out of memory") << ACase;
        }
    };
    ExpectOutOfMemory([&] { Pool.Allocate(PoolLargestBlock + 1); }, "pool request above 2^30");
    ExpectOutOfMemory([] { Create<TDFSmartMemoryBuffer>(std::uint64_t(PoolLargestBlock) + 1, false); },
                      "container above 2^30");
    ExpectOutOfMemory([] { TDFRealBuffer::CreateSize(1u << 28); }, "2^28 doubles");
    ExpectOutOfMemory([] { TDFIntegerBuffer::CreateSize(0xFFFFFFFFu); }, "element count overflow");
    ExpectOutOfMemory([] { TDFRealMatrixBuffer::CreateSize(1u << 16, 1u << 16); }, "rows x cols x 8");
    SetPoolBlockAllocator(&RefusingHeap);
    ExpectOutOfMemory([&] { Pool.Allocate(OddSize + 3); }, "refusing heap");
    SetPoolBlockAllocator(nullptr);
    TDFSmartBufferManager::TChainInfo Info{};
    EXPECT_TRUE(Pool.FindChain(OddSize + 3, Info)) << "the chain stays after a failure";
}

// The combined passes leave every chain as the two single calls do, also
// when the second block cannot be had: the first goes back to its chain.
TEST(BlockPool, PairedPassesMatchSingleCalls) {
    TDFSmartBufferManager Paired, Single;
    auto Snapshot = [](TDFSmartBufferManager& APool) {
        std::vector<std::pair<Cardinal, std::pair<int, Cardinal>>> Result;
        for (const auto& C : APool.Chains())
            Result.push_back({C.Size, {C.FreeBlocks, C.CountDown}});
        return Result;
    };
    void *A = nullptr, *B = nullptr;
    Paired.AllocatePair(OddSize, 64, A, B);
    void* C = Single.Allocate(OddSize);
    void* D = Single.Allocate(64);
    EXPECT_EQ(Snapshot(Paired), Snapshot(Single));
    Paired.DeallocatePair(B, 64, A, OddSize);
    Single.Deallocate(D, 64);
    Single.Deallocate(C, OddSize);
    EXPECT_EQ(Snapshot(Paired), Snapshot(Single));
    void *E = nullptr, *F = nullptr;
    Paired.AllocatePair(OddSize, 64, E, F);
    EXPECT_EQ(E, A) << "stack order holds through the pair";
    EXPECT_EQ(F, B);
    Paired.DeallocatePair(nullptr, 0, E, OddSize); // a null first block is skipped
    Paired.Deallocate(F, 64);

    SetPoolBlockAllocator(&RefusingHeap);
    EXPECT_THROW(Paired.AllocatePair(OddSize, 128, E, F), EOutOfMemory);
    SetPoolBlockAllocator(nullptr);
    TDFSmartBufferManager::TChainInfo Info{};
    ASSERT_TRUE(Paired.FindChain(OddSize, Info));
    EXPECT_EQ(Info.FreeBlocks, 1) << "the first block is back in its chain";
    ASSERT_TRUE(Paired.FindChain(128, Info));
    EXPECT_EQ(Info.FreeBlocks, 0);
}

// A buffer whose block the heap refuses: "Out of memory", and the container
// object's memory is back in its chain, not lost.
TEST(SmartContainers, RefusedBlockReturnsTheObjectMemory) {
    const Cardinal ObjectSize = Cardinal(sizeof(TDFSmartMemoryBuffer));
    PoolReleaseMemory(); // no free block of any size: the next 1 MB block must come from the heap
    Free(Create<TDFSmartMemoryBuffer>(std::uint64_t(64), false)); // the object chain has a free entry
    TDFSmartBufferManager::TChainInfo Before{}, After{};
    ASSERT_TRUE(SmartBufferManager().FindChain(ObjectSize, Before));
    SetPoolBlockAllocator(&RefusingHeap);
    EXPECT_THROW(TDFBlockBuffer::CreateSize(OddSize * 1024), EOutOfMemory);
    SetPoolBlockAllocator(nullptr);
    ASSERT_TRUE(SmartBufferManager().FindChain(ObjectSize, After));
    EXPECT_EQ(After.FreeBlocks, Before.FreeBlocks);
    IPtr<TDFBlockBuffer> Fine = TDFBlockBuffer::CreateSize(OddSize * 1024);
    EXPECT_EQ(Fine->GetByteSize(), OddSize * 1024);
}

TEST(SmartContainers, CountsOwnershipAndSelfDestruction) {
    auto* C = Create<TDFSmartMemoryBuffer>(std::uint64_t(100), false);
    C->AddReff(true);
    C->AddReff(true);
    EXPECT_FALSE(C->SingleOwner());
    C->RemoveOwnerShip();
    EXPECT_TRUE(C->SingleOwner());
    EXPECT_EQ(C->CountTransports(), 2);
    C->RemoveReff(false);
    EXPECT_EQ(C->CountTransports(), 1);
    EXPECT_EQ(C->CountOwners(), 1);
    C->RemoveReff(true); // frees the container (ASan checks the rest)
}

TEST(SmartContainers, ContainerObjectsAreRecycledThroughThePool) {
    auto* First = Create<TDFSmartMemoryBuffer>(std::uint64_t(64), false);
    void* Address = First;
    First->Free();
    auto* Second = Create<TDFSmartMemoryBuffer>(std::uint64_t(64), false);
    EXPECT_EQ(static_cast<void*>(Second), Address) << "the freed object memory comes back first";
    TDFSmartBufferManager::TChainInfo Info{};
    EXPECT_TRUE(SmartBufferManager().FindChain(Cardinal(sizeof(TDFSmartMemoryBuffer)), Info));
    Second->Free();
}

TEST(SmartContainers, CloneAndCopyFrom) {
    auto* A = Create<TDFSmartMemoryBuffer>(std::uint64_t(1000), false);
    for (Cardinal I = 0; I < A->AllocatedSize(); ++I)
        A->RawData()[I] = std::uint8_t(I * 7);
    auto* Blank = static_cast<TDFSmartMemoryBuffer*>(A->Clone(false));
    auto* Full = static_cast<TDFSmartMemoryBuffer*>(A->Clone(true));
    EXPECT_EQ(Blank->AllocatedSize(), 1024u);
    EXPECT_EQ(Blank->CountOwners() + Blank->CountTransports(), 0);
    EXPECT_EQ(std::memcmp(Full->RawData(), A->RawData(), 1024), 0);
    auto* Big = Create<TDFSmartMemoryBuffer>(std::uint64_t(4096), false);
    std::memset(Big->RawData(), 0xEE, 4096);
    Big->CopyFrom(A);
    EXPECT_EQ(std::memcmp(Big->RawData(), A->RawData(), 1024), 0);
    EXPECT_EQ(Big->RawData()[1024], 0xEE);
    std::memset(Big->RawData(), 0x11, 4096);
    A->CopyFrom(Big); // the smaller block limits the copy both ways
    EXPECT_EQ(A->RawData()[1023], 0x11);
    for (TDFSmartBuffer* C : {static_cast<TDFSmartBuffer*>(A), static_cast<TDFSmartBuffer*>(Blank),
                              static_cast<TDFSmartBuffer*>(Full), static_cast<TDFSmartBuffer*>(Big)})
        C->Free();
}

TEST(BlockPool, SteadyStateTakesNothingNewFromTheHeap) {
    auto Cycle = [] {
        IPtr<TDFBlockBuffer> A = TDFBlockBuffer::CreateSize(4096);
        std::memset(A->Write(), 1, 4096);
        IPtr<IDFBlockBuffer> B = A->MakeCopyAs<IDFBlockBuffer>();
        B->Write()[0] = 2;      // detaches: a second 4 KB block and container
        B->Resize(100, true);   // shrink in place
        A->Resize(5000, false); // a larger block
    };
    Cycle();
    std::uint64_t Before = SmartBufferManager().HeapAllocations();
    for (int I = 0; I < 100; ++I)
        Cycle();
    EXPECT_EQ(SmartBufferManager().HeapAllocations(), Before);
}

} // namespace
