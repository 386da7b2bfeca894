// The object cache: which freed blocks a later allocation gets back, how
// many a thread keeps, and how blocks freed on another thread come back
// through the depot.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/PlatformObjectCache.h"

namespace {

// Takes every block that the calling thread's stack and the depot hold for
// ASize, so a test starts from empty ones whatever earlier tests left and
// sees where the blocks it frees go; frees them at the end.
class TEmptiedClass {
public:
    explicit TEmptiedClass(std::size_t ASize) : FSize(ASize) {
        while (ObjectCacheHeld(ASize) > 0 || ObjectCacheDepotHeld(ASize) > 0)
            FTaken.push_back(ObjectCacheAllocate(ASize));
    }
    ~TEmptiedClass() {
        for (void* Block : FTaken)
            ObjectCacheFree(Block, FSize);
    }

private:
    std::size_t FSize;
    std::vector<void*> FTaken;
};

TEST(ObjectCache, FreedBlocksComeBackLastFirstWithinTheirSizeClass) {
    TEmptiedClass Empty80(80), Empty96(96);
    void* A = ObjectCacheAllocate(80);
    void* B = ObjectCacheAllocate(80);
    const int Held = ObjectCacheHeld(80); // the rest of the batch the heap made
    EXPECT_EQ(Held, ObjectCacheBatch - 2);
    ObjectCacheFree(A, 80);
    ObjectCacheFree(B, 80);
    EXPECT_EQ(ObjectCacheHeld(80), Held + 2);

    void* Other = ObjectCacheAllocate(96); // the next class up: not from the 80-byte stack
    EXPECT_NE(Other, A);
    EXPECT_NE(Other, B);
    EXPECT_EQ(ObjectCacheAllocate(72), B); // 65..80 bytes share one class; the last freed first
    EXPECT_EQ(ObjectCacheAllocate(80), A);
    EXPECT_EQ(ObjectCacheHeld(80), Held);
    ObjectCacheFree(Other, 96);
    ObjectCacheFree(A, 80);
    ObjectCacheFree(B, 72);
}

TEST(ObjectCache, AFullStackHandsABatchToTheDepotAndNothingAboveTheLargestClassIsKept) {
    TEmptiedClass Empty(48);
    std::vector<void*> Blocks;
    for (int I = 0; I < ObjectCacheDepth + 5; ++I)
        Blocks.push_back(ObjectCacheAllocate(48));
    const std::size_t Left = std::size_t(ObjectCacheHeld(48)); // of the last batch the heap made
    for (std::size_t I = 0; I < Blocks.size(); ++I) {
        ObjectCacheFree(Blocks[I], 48);
        ASSERT_LE(ObjectCacheHeld(48), ObjectCacheDepth) << "after " << I + 1 << " blocks";
    }
    EXPECT_GE(ObjectCacheDepotHeld(48), std::size_t(ObjectCacheBatch));
    EXPECT_EQ(ObjectCacheDepotHeld(48) % ObjectCacheBatch, 0u);
    EXPECT_EQ(ObjectCacheHeld(48) + ObjectCacheDepotHeld(48), Blocks.size() + Left);

    void* Large = ObjectCacheAllocate(ObjectCacheLargest + 1);
    ObjectCacheFree(Large, ObjectCacheLargest + 1);
    EXPECT_EQ(ObjectCacheHeld(ObjectCacheLargest + 1), 0);
    EXPECT_EQ(ObjectCacheDepotHeld(ObjectCacheLargest + 1), 0u);
    void* Largest = ObjectCacheAllocate(ObjectCacheLargest);
    ObjectCacheFree(Largest, ObjectCacheLargest);
    EXPECT_GE(ObjectCacheHeld(ObjectCacheLargest), 1);
}

// Blocks taken on one thread and freed on another: the freeing thread
// keeps at most a batch of them and hands the rest to the depot at once,
// the depot takes what it kept when it ends, and the next thread whose
// stack is empty takes a batch from there.
TEST(ObjectCache, ABatchOfBlocksFreedOnAnotherThreadServesTheNextThreadThatNeedsThem) {
    TEmptiedClass Empty(64);
    std::vector<void*> Blocks;
    for (int I = 0; I < 3 * ObjectCacheBatch + 3; ++I) {
        Blocks.push_back(ObjectCacheAllocate(64));
        static_cast<char*>(Blocks.back())[63] = char(I);
    }
    TEmptiedClass Rest(64); // the rest of the last batch the heap made
    int HeldThere = -1;
    std::size_t InDepotMeanwhile = 0;
    std::thread Other([&] {
        for (void* Block : Blocks)
            ObjectCacheFree(Block, 64);
        HeldThere = ObjectCacheHeld(64);
        InDepotMeanwhile = ObjectCacheDepotHeld(64);
    });
    Other.join();
    EXPECT_LE(HeldThere, ObjectCacheBatch);
    EXPECT_EQ(InDepotMeanwhile + std::size_t(HeldThere), Blocks.size());
    EXPECT_EQ(ObjectCacheHeld(64), 0);
    EXPECT_EQ(ObjectCacheDepotHeld(64), Blocks.size());

    void* Again = ObjectCacheAllocate(64);
    EXPECT_NE(std::find(Blocks.begin(), Blocks.end(), Again), Blocks.end());
    EXPECT_EQ(ObjectCacheHeld(64), ObjectCacheBatch - 1); // the rest of the batch came along
    EXPECT_EQ(ObjectCacheDepotHeld(64), Blocks.size() - ObjectCacheBatch);
    ObjectCacheFree(Again, 64);
}

// A producer makes blocks that a consumer thread frees, as buffers travel
// from a clock thread to an output's thread: the blocks circulate. The heap
// makes a batch only when the producer's stack and the depot are both empty;
// every block is then in flight (the round handed over and all but one of
// the round being made) or on the consumer's stack (at most a batch), so the
// blocks made stay within those plus the batch the heap makes. When the
// most are in flight depends on the scheduling: the last batch may come in
// any round.
TEST(ObjectCache, BlocksMadeOnOneThreadAndFreedOnAnotherCirculate) {
    constexpr std::size_t Size = 112;
    constexpr int PerRound = 5;
    TEmptiedClass Empty(Size);
    std::mutex Lock;
    std::condition_variable Cond;
    std::vector<void*> Handed; // guarded by Lock
    bool Done = false;         // guarded by Lock
    std::thread Consumer([&] {
        std::unique_lock<std::mutex> Guard(Lock);
        for (;;) {
            Cond.wait(Guard, [&] { return !Handed.empty() || Done; });
            if (Handed.empty())
                return;
            for (void* Block : Handed)
                ObjectCacheFree(Block, Size);
            Handed.clear();
            Cond.notify_all();
        }
    });
    std::set<void*> Seen;
    // Allocations that found the producer's stack and the depot empty: only
    // the producer takes blocks of the class, so only these may reach the heap.
    std::size_t Starved = 0;
    for (int Round = 0; Round < 200; ++Round) {
        std::vector<void*> Made;
        for (int I = 0; I < PerRound; ++I) {
            Starved += ObjectCacheHeld(Size) == 0 && ObjectCacheDepotHeld(Size) == 0;
            void* Block = ObjectCacheAllocate(Size);
            std::memset(Block, Round, Size);
            Seen.insert(Block);
            Made.push_back(Block);
        }
        std::unique_lock<std::mutex> Guard(Lock);
        Cond.wait(Guard, [&] { return Handed.empty(); });
        Handed = std::move(Made);
        Cond.notify_all();
    }
    {
        std::unique_lock<std::mutex> Guard(Lock);
        Cond.wait(Guard, [&] { return Handed.empty(); });
        Done = true;
        Cond.notify_all();
    }
    Consumer.join();
    EXPECT_LE(Seen.size(), ObjectCacheBatch * Starved) << "a heap batch while blocks were free";
    const std::size_t InFlight = 2 * PerRound - 1;
    EXPECT_LE(Seen.size(), InFlight + 2 * std::size_t(ObjectCacheBatch))
        << "blocks for " << 200 * PerRound << " allocations";
}

} // namespace
