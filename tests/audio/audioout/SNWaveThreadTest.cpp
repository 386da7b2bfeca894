// The wave thread: records pushed by a device callback reach the handler in
// order, outside the list lock; termination drops what is queued and what
// comes later.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "audio/SNWaveThread.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

class TWaveSink {
public:
    void Process(Cardinal uMsg, HWAVEOUT, WAVEHDR* AHdr) {
        std::lock_guard<std::mutex> G(Lock);
        Calls.push_back({uMsg, AHdr});
    }
    TSNWaveProcessMessage Handler() { return MakeMethod<&TWaveSink::Process>(this); }
    std::size_t Count() {
        std::lock_guard<std::mutex> G(Lock);
        return Calls.size();
    }
    std::mutex Lock;
    std::vector<std::pair<Cardinal, WAVEHDR*>> Calls;
};

TEST(SNWaveThread, RecordsAndTermination) {
    WAVEHDR H1, H2;
    struct TCase {
        const char* What;
        std::vector<std::pair<Cardinal, WAVEHDR*>> Pushed;
        bool TerminateFirst;    // push only after Terminate
        bool HoldLockWhilePush; // the handler cannot run: records stay queued for Terminate
        std::size_t Handled;
    };
    const TCase Cases[] = {
        {"FIFO order, one call each", {{WOM_OPEN, nullptr}, {WOM_DONE, &H1}, {WOM_DONE, &H2}}, false, false, 3},
        {"push after terminate: not queued", {{WOM_DONE, &H1}}, true, false, 0},
        {"terminate while waiting: no handler call", {}, false, false, 0},
        {"terminate with records queued: freed, not handled",
         {{WOM_DONE, &H1}, {WOM_DONE, &H2}, {WOM_CLOSE, nullptr}}, false, true, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TWaveSink Sink;
        auto* Owner = Create<TComponent>(nullptr);
        Owner->SetName("SNAudioOut1");
        auto* T = Create<TSNWaveThread>(Owner, Sink.Handler());
        EXPECT_EQ(T->Name(), "SNAudioOut1.TSNWaveThread");
        if (C.TerminateFirst)
            T->Terminate();
        if (C.HoldLockWhilePush)
            T->Lock();
        for (const auto& [Msg, Hdr] : C.Pushed)
            T->PushRecord(Msg, nullptr, Hdr);
        if (C.TerminateFirst) {
            EXPECT_EQ(T->QueuedCount(), 0);
        }
        if (C.HoldLockWhilePush) {
            EXPECT_EQ(T->QueuedCount(), static_cast<Integer>(C.Pushed.size()));
            // Terminate first: the thread leaves as soon as it has the lock.
            std::thread Ender([T] { T->Terminate(); });
            ASSERT_TRUE(WaitUntil([T] { return T->Terminated(); }));
            T->Unlock();
            Ender.join();
            EXPECT_EQ(T->QueuedCount(), 0);
        }
        if (C.Handled > 0) {
            ASSERT_TRUE(WaitUntil([&] { return Sink.Count() == C.Handled; }));
        }
        T->Terminate();
        EXPECT_TRUE(T->Finished());
        EXPECT_EQ(Sink.Count(), C.Handled);
        if (C.Handled > 0) {
            EXPECT_EQ(Sink.Calls, C.Pushed);
        }
        ::Free(T);
        ::Free(Owner);
    }
}

TEST(SNWaveThread, ClearRecordsEmptiesTheList) {
    for (int Queued : {0, 3}) {
        SCOPED_TRACE(Queued);
        TWaveSink Sink;
        auto* T = Create<TSNWaveThread>(nullptr, Sink.Handler());
        T->Lock(); // keeps the thread from taking records
        for (int I = 0; I < Queued; ++I)
            T->PushRecord(WOM_DONE, nullptr, nullptr);
        EXPECT_EQ(T->QueuedCount(), Queued);
        T->ClearRecords();
        EXPECT_EQ(T->QueuedCount(), 0);
        // The list still works after clearing.
        T->PushRecord(WOM_DONE, nullptr, nullptr);
        T->Unlock();
        ASSERT_TRUE(WaitUntil([&] { return Sink.Count() == 1; }));
        ::Free(T);
        EXPECT_EQ(Sink.Count(), 1u);
    }
}

} // namespace
