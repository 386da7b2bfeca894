// Random interleavings of every kind of lock request on several threads: the
// lock stays exclusive where no stop lock or unlock-all intervenes, and it is
// free once every section of every thread has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "framework/PNPinsLocks.h"
#include "tests/support/LockTestSupport.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

constexpr int Threads = 4;

void ExpectIdle(TPNLock* ALock) {
    EXPECT_EQ(ALock->OwningThread(), 0u);
    EXPECT_EQ(ALock->CountLocks(), 0);
    EXPECT_EQ(ALock->CountStopLocks(), 0);
    EXPECT_EQ(ALock->InStopCount(), 0);
    EXPECT_TRUE(FreeForOthers(ALock));
}

TEST(PNLockStress, NestedReadWriteStaysExclusive) {
    const std::uint32_t Seed = TestSeed();
    TPNObject* Obj = Create<TPNObject>();
    std::atomic<Cardinal> Inside{0};
    std::atomic<int> Violations{0};
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            std::mt19937 Rng(Seed + T);
            const Cardinal Me = CurrentThreadId();
            for (int Round = 0; Round < 3000; ++Round) {
                std::vector<IPtr<IPNLockSection>> Held;
                int Depth = 1 + Rng() % 4;
                for (int D = 0; D < Depth; ++D) {
                    Held.push_back(Rng() % 2 ? Obj->WriteLock() : Obj->ReadLock());
                    Cardinal Expected = 0;
                    if (!Inside.compare_exchange_strong(Expected, Me) && Expected != Me)
                        ++Violations;
                }
                // Release in any order; the hold must last to the last one.
                std::shuffle(Held.begin(), Held.end(), Rng);
                while (Held.size() > 1) {
                    Held.pop_back();
                    if (Inside.load() != Me)
                        ++Violations;
                }
                Inside = 0;
                Held.clear();
            }
        });
    for (auto& W : Workers)
        W.join();
    EXPECT_EQ(Violations.load(), 0);
    ExpectIdle(Obj->IntLock()->Instance());
    Obj->Free();
}

// One thread's nested sequence of requests, released in reverse order as the
// framework does (sections in local variables).
void RandomNest(std::mt19937& Rng, TPNObject* Obj, const IPtr<IPNLock>& First, int Depth) {
    if (Depth == 0)
        return;
    IPtr<IPNLockSection> Section;
    switch (Rng() % 8) {
    case 0:
    case 1:
        Section = Obj->WriteLock();
        break;
    case 2:
        Section = Obj->ReadLock();
        break;
    case 3:
        Section = Obj->IntLock()->WriteLock(); // null when it passed
        break;
    case 4:
        Section = Obj->IntLock()->StopLock();
        break;
    case 5:
        Section = Obj->UnlockAll();
        break;
    case 6:
        Section = Obj->IntLock()->UnlockAllLockInOrder(First);
        break;
    case 7:
        YieldThread();
        break;
    }
    RandomNest(Rng, Obj, First, Depth - 1);
    if (Rng() % 2)
        RandomNest(Rng, Obj, First, Depth - 1);
}

TEST(PNLockStress, FreeAfterRandomInterleavingsOfEveryRequestKind) {
    const std::uint32_t Seed = TestSeed();
    TPNObject* Obj = Create<TPNObject>();
    IPtr<IPNLock> First = CreateRef<TPNLock>(); // only ever taken by unlock-all restores
    std::vector<std::thread> Workers;
    for (int T = 0; T < Threads; ++T)
        Workers.emplace_back([&, T] {
            std::mt19937 Rng(Seed * 31 + T);
            for (int Round = 0; Round < 1500; ++Round)
                RandomNest(Rng, Obj, First, 1 + Rng() % 5);
        });
    for (auto& W : Workers)
        W.join();
    ExpectIdle(Obj->IntLock()->Instance());
    ExpectIdle(First->Instance());
    Obj->Free();
}

} // namespace
