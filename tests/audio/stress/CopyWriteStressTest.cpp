// Threads hand each other copies while the producers keep writing their own
// buffers: every copy must keep the bytes it had when it was sent. Run under
// ThreadSanitizer (--preset tsan) as well.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "audio/SNSimpleAudioBuffer.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

struct TMailbox {
    std::mutex Lock;
    std::deque<IPtr<IDFData>> Items; // guarded by Lock
};

// The check a consumer makes: every frame byte equals the stamped number's low byte.
bool HoldsItsStamp(IDFData* AItem) {
    IPtr<IDFDataBuffer> B = Supports<IDFDataBuffer>(AItem);
    std::uint8_t Expected = std::uint8_t(B->GetSequenceStamp()->GetBufferNumber());
    const std::uint8_t* P = B->ByteRead();
    for (Cardinal I = 0; I < B->GetByteSize(); ++I)
        if (P[I] != Expected)
            return false;
    return true;
}

TEST(CopyWriteStress, CopiesStayIsolatedAcrossThreads) {
    const std::uint32_t Seed = TestSeed();
    constexpr int Producers = 3, Consumers = 3, Rounds = 1500;
    TMailbox Boxes[Consumers];
    std::atomic<int> ProducersLeft{Producers};
    std::atomic<int> Bad{0}, Received{0};
    TTestLatch Done(Producers + Consumers);
    std::vector<std::thread> Threads;
    for (int P = 0; P < Producers; ++P)
        Threads.emplace_back([&, P] {
            std::mt19937 Random(Seed + P);
            IPtr<TDFBlockBuffer> Block = TDFBlockBuffer::CreateSize(512);
            IPtr<TSNAudioBuffer> Audio = TSNAudioBuffer::CreateSize(8000, 16, 2, 64);
            for (int R = 0; R < Rounds; ++R) {
                IPtr<IDFDataBuffer> Own = (R & 1) ? IPtr<IDFDataBuffer>(Block) : IPtr<IDFDataBuffer>(Audio);
                // Stamp first: a fresh stamp needs a private container.
                std::uint8_t* Data = (Random() & 1) ? Own->ByteWrite() : Own->ByteModify();
                std::memset(Data, std::uint8_t(R), Own->GetByteSize());
                Own->GetSequenceStamp()->SetBufferNumber(R);
                TMailbox& Box = Boxes[Random() % Consumers];
                std::lock_guard<std::mutex> Guard(Box.Lock);
                Box.Items.push_back(IPtr<IDFData>(Own->MakeCopy()));
            }
            ProducersLeft.fetch_sub(1);
            Done.CountDown();
        });
    for (int C = 0; C < Consumers; ++C)
        Threads.emplace_back([&, C] {
            std::mt19937 Random(Seed + 100 + C);
            for (;;) {
                IPtr<IDFData> Item;
                {
                    std::lock_guard<std::mutex> Guard(Boxes[C].Lock);
                    if (!Boxes[C].Items.empty()) {
                        Item = Boxes[C].Items.front();
                        Boxes[C].Items.pop_front();
                    }
                }
                if (!Item) {
                    if (ProducersLeft.load() == 0) {
                        std::lock_guard<std::mutex> Guard(Boxes[C].Lock);
                        if (Boxes[C].Items.empty())
                            break;
                    }
                    std::this_thread::yield();
                    continue;
                }
                if (!HoldsItsStamp(Item.Get()))
                    Bad.fetch_add(1);
                Received.fetch_add(1);
                // Some consumers write their copy too; the producer must not see it.
                if (Random() % 3 == 0) {
                    IPtr<IDFDataBuffer> B = Supports<IDFDataBuffer>(Item);
                    std::memset(B->ByteModify(), 0xFF, B->GetByteSize());
                }
            }
            Done.CountDown();
        });
    bool Finished = Done.Wait(60000);
    for (auto& T : Threads)
        T.join();
    ASSERT_TRUE(Finished) << "seed " << Seed;
    EXPECT_EQ(Bad.load(), 0) << "seed " << Seed;
    EXPECT_EQ(Received.load(), Producers * Rounds);
}

} // namespace
