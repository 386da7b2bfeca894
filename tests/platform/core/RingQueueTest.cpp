// The ring queue against a deque doing the same random operations: order
// across wrap-around and growth with the front anywhere in the array, the
// room it keeps, and the references it lets go of.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>

#include "platform/core/PlatformRingQueue.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

void ExpectSame(const TRingQueue<int>& AQueue, const std::deque<int>& AReference, int AStep) {
    ASSERT_EQ(AQueue.size(), AReference.size()) << "step " << AStep;
    for (std::size_t I = 0; I < AReference.size(); ++I)
        ASSERT_EQ(AQueue[I], AReference[I]) << "step " << AStep << ", entry " << I;
}

TEST(RingQueue, KeepsTheOrderOfADequeThroughWrapAroundAndGrowth) {
    std::mt19937 Random(TestSeed());
    TRingQueue<int> Queue;
    std::deque<int> Reference;
    int Next = 0;
    for (int Step = 0; Step < 20000; ++Step) {
        // Phases that mostly grow and mostly shrink, so that the front
        // passes every slot and growth meets it anywhere.
        const bool Growing = (Step / 500) % 2 == 0;
        const unsigned Choice = Random() % 10;
        if (Choice < (Growing ? 5u : 2u)) {
            Queue.push_back(Next);
            Reference.push_back(Next++);
        } else if (Choice < (Growing ? 7u : 3u)) {
            Queue.push_front(Next);
            Reference.push_front(Next++);
        } else if (!Reference.empty() && Choice < 8) {
            ASSERT_EQ(Queue.take_front(), Reference.front());
            Reference.pop_front();
        } else if (!Reference.empty() && Choice < 9) {
            ASSERT_EQ(Queue.take_back(), Reference.back());
            Reference.pop_back();
        } else if (!Reference.empty()) {
            const std::size_t At = Random() % Reference.size();
            Queue.erase(At);
            Reference.erase(Reference.begin() + static_cast<std::ptrdiff_t>(At));
        }
        ExpectSame(Queue, Reference, Step);
    }
    const std::size_t Removed = Queue.erase_if([](int V) { return V % 3 == 0; });
    EXPECT_EQ(Removed, static_cast<std::size_t>(std::erase_if(Reference, [](int V) { return V % 3 == 0; })));
    ExpectSame(Queue, Reference, -1);
}

TEST(RingQueue, KeepsItsRoomAndLetsGoOfWhatLeaves) {
    TRingQueue<std::shared_ptr<int>> Queue;
    auto Value = std::make_shared<int>(7);
    for (int I = 0; I < 100; ++I)
        Queue.push_back(Value);
    const std::size_t Room = Queue.capacity();
    EXPECT_GE(Room, 100u);
    EXPECT_EQ(Value.use_count(), 101);
    for (int Round = 0; Round < 1000; ++Round) {
        Queue.pop_front();
        Queue.push_back(Value);
    }
    EXPECT_EQ(Queue.capacity(), Room) << "a queue that does not grow keeps its array";
    Queue.take_front();
    Queue.take_back();
    Queue.erase(3);
    Queue.erase_if([](const std::shared_ptr<int>&) { return false; });
    EXPECT_EQ(Value.use_count(), 98) << "the slots left hold no reference";
    Queue.clear();
    EXPECT_EQ(Value.use_count(), 1);
    EXPECT_EQ(Queue.capacity(), Room);
}

} // namespace
