// The per-thread object cache: which freed blocks a later allocation gets
// back, how many a thread keeps, and blocks freed on another thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/core/PlatformObjectCache.h"

namespace {

// Takes every block the calling thread holds for ASize, so a test starts
// from an empty stack whatever earlier tests left; frees them at the end.
class TEmptiedClass {
public:
    explicit TEmptiedClass(std::size_t ASize) : FSize(ASize) {
        while (ObjectCacheHeld(ASize) > 0)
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
    ObjectCacheFree(A, 80);
    ObjectCacheFree(B, 80);
    EXPECT_EQ(ObjectCacheHeld(80), 2);

    void* Other = ObjectCacheAllocate(96); // the next class up: not from the 80-byte stack
    EXPECT_NE(Other, A);
    EXPECT_NE(Other, B);
    EXPECT_EQ(ObjectCacheAllocate(72), B); // 65..80 bytes share one class; the last freed first
    EXPECT_EQ(ObjectCacheAllocate(80), A);
    EXPECT_EQ(ObjectCacheHeld(80), 0);
    ObjectCacheFree(Other, 96);
    ObjectCacheFree(A, 80);
    ObjectCacheFree(B, 72);
}

TEST(ObjectCache, KeepsAtMostItsDepthAndNothingAboveTheLargestClass) {
    TEmptiedClass Empty(48);
    std::vector<void*> Blocks;
    for (int I = 0; I < ObjectCacheDepth + 5; ++I)
        Blocks.push_back(ObjectCacheAllocate(48));
    for (void* Block : Blocks)
        ObjectCacheFree(Block, 48);
    EXPECT_EQ(ObjectCacheHeld(48), ObjectCacheDepth);

    void* Large = ObjectCacheAllocate(ObjectCacheLargest + 1);
    ObjectCacheFree(Large, ObjectCacheLargest + 1);
    EXPECT_EQ(ObjectCacheHeld(ObjectCacheLargest + 1), 0);
    void* Largest = ObjectCacheAllocate(ObjectCacheLargest);
    ObjectCacheFree(Largest, ObjectCacheLargest);
    EXPECT_GE(ObjectCacheHeld(ObjectCacheLargest), 1);
}

// Blocks taken on one thread and freed on another land on the freeing
// thread's stack and go back to the heap when it ends (the leak checker of
// the sanitizer build reports them otherwise).
TEST(ObjectCache, BlocksFreedOnAnotherThreadStayWithThatThread) {
    TEmptiedClass Empty(64);
    std::vector<void*> Blocks;
    for (int I = 0; I < 8; ++I) {
        Blocks.push_back(ObjectCacheAllocate(64));
        static_cast<char*>(Blocks.back())[63] = char(I);
    }
    int HeldThere = -1;
    std::thread Other([&] {
        for (void* Block : Blocks)
            ObjectCacheFree(Block, 64);
        HeldThere = ObjectCacheHeld(64);
    });
    Other.join();
    EXPECT_EQ(HeldThere, 8);
    EXPECT_EQ(ObjectCacheHeld(64), 0);
}

} // namespace
