// Buffer and operation lists: order, single-entry modes and a lock that
// cannot be taken.
#include <gtest/gtest.h>

#include <thread>

#include "ThreadsTestSupport.h"
#include "streaming/DFVariantStorages.h"
#include "tests/support/PrimitiveTableSupport.h"
#include "tests/support/ThreadTestSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Pops from the front until PopFirst fails, returning the first bytes in order and leaving the
// list empty.
std::vector<int> Drain(TDFBufferList& AList) {
    std::vector<int> Result;
    IPtr<IDFData> Item;
    while (AList.PopFirst(Item))
        Result.push_back(FirstByte(Item));
    return Result;
}

// Queue mode keeps all three buffers in order, while single mode keeps the first (1) and ignores
// later adds.
TEST(BufferList, QueueAppendsAndSingleModeKeepsTheOldest) {
    struct TCase {
        bool Queue;
        std::vector<int> Expected;
    };
    for (const TCase& C : {TCase{true, {1, 2, 3}}, TCase{false, {1}}}) {
        auto* List = Create<TDFBufferList>();
        for (std::uint8_t V : {1, 2, 3})
            List->Add(ByteBuffer(V), C.Queue);
        EXPECT_EQ(Drain(*List), C.Expected) << "Queue " << C.Queue;
        List->Free();
    }
}

// Add stores a new object whose bytes are the same memory as the original's. PopLast then takes 9
// from the end, Delete(0) removes 7, and 8 is left.
TEST(BufferList, StoresACopySharingTheDataAndPopsFromBothEnds) {
    auto* List = Create<TDFBufferList>();
    IPtr<IDFData> Original = ByteBuffer(7);
    List->Add(Original, true);
    List->Add(ByteBuffer(8), true);
    List->Add(ByteBuffer(9), true);
    IPtr<IDFData> Item;
    List->GetVarItem(0, Item);
    EXPECT_NE(Item.Get(), Original.Get()); // a copy ...
    EXPECT_EQ(Supports<IDFDataBuffer>(Item)->ByteRead(), Supports<IDFDataBuffer>(Original)->ByteRead()); // ... sharing the data
    ASSERT_TRUE(List->PopLast(Item));
    EXPECT_EQ(FirstByte(Item), 9);
    List->Delete(0);
    EXPECT_EQ(Drain(*List), std::vector<int>{8});
    IPtr<IDFData> Untouched = Original;
    // On an empty list PopFirst returns false and leaves its out parameter as it was.
    EXPECT_FALSE(List->PopFirst(Untouched));
    EXPECT_EQ(Untouched.Get(), Original.Get());
    EXPECT_THROW(List->Delete(0), Exception);
    List->Free();
}

IPtr<IPNNotifyOperation> NewOperation() { return IPtr<IPNNotifyOperation>(Create<TPNNotifyOperation>()); }
// A null operation maps to 0, so empty Pop and Peek results can be compared too.
Cardinal IdOf(const IPtr<IPNNotifyOperation>& AOp) { return AOp ? AOp->Instance()->OperationID() : 0; }

// Push appends A, B, C in order, and PushBack places D where Pop takes next, so Pop gives D and
// then A; Push(D, true) drops B and C and leaves only D.
TEST(OperationList, PushPushBackPopPeekAndSingleItem) {
    auto* List = Create<TDFOperationList>();
    EXPECT_FALSE(List->Pop());
    EXPECT_FALSE(List->Peek());
    auto A = NewOperation(), B = NewOperation(), C = NewOperation(), D = NewOperation();
    EXPECT_EQ(List->Push(A), 1);
    EXPECT_EQ(List->Push(B), 2);
    EXPECT_EQ(List->Push(C), 3);
    EXPECT_EQ(List->PushBack(D), 4);
    EXPECT_EQ(IdOf(List->Peek()), IdOf(D));
    EXPECT_EQ(IdOf(List->Pop()), IdOf(D));
    EXPECT_EQ(IdOf(List->Pop()), IdOf(A));
    EXPECT_EQ(List->Push(D, true), 1); // only the newest is kept
    EXPECT_EQ(IdOf(List->Pop()), IdOf(D));
    EXPECT_EQ(List->ItemsCount(), 0);
    List->Push(A);
    List->Clear();
    EXPECT_FALSE(List->Pop());
    List->Free();
}

// While another thread holds StopLock, each call returns 0, null or false and changes nothing.
// ItemsCount even reports 0, although Kept is still stored, as the counts after release show.
TEST(OperationList, ChangesNothingWhileAnotherThreadHoldsTheSharedLockForStopping) {
    IPtr<IPNLock> Lock(Create<TPNLock>());
    auto* List = Create<TDFOperationList>(Lock);
    auto Kept = NewOperation();
    List->Push(Kept);
    // Held tells the test that the lock is taken, and Done keeps Stopper holding it until the
    // checks are done.
    TTestLatch Held(1), Done(1);
    std::thread Stopper([&] {
        auto Section = Lock->StopLock();
        Held.CountDown();
        Done.Wait();
    });
    ASSERT_TRUE(Held.Wait());
    EXPECT_EQ(List->Push(NewOperation()), 0);
    EXPECT_EQ(List->PushBack(NewOperation()), 0);
    EXPECT_FALSE(List->Pop());
    EXPECT_FALSE(List->Peek());
    EXPECT_EQ(List->ItemsCount(), 0);
    Done.CountDown();
    Stopper.join();
    EXPECT_EQ(List->ItemsCount(), 1);
    EXPECT_EQ(IdOf(List->Pop()), IdOf(Kept));
    List->Free();
}

} // namespace
