// The way back to the main thread: notifiers and their shared hidden window,
// the buffer hand-over queue, and the notify thread. The message loop is
// pumped by hand; workers are plain threads.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "ThreadsTestSupport.h"
#include "platform/core/PlatformSync.h"
#include "streaming/DFFilterTypes.h"
#include "tests/support/MessageLoopSupport.h"
#include "tests/support/ThreadTestSupport.h"

namespace {

// Pumps the messages still pending, then checks that no notifier is registered and the hidden
// window is gone, so every test must free each notifier it creates.
class MainThreadNotifyTest : public ::testing::Test {
protected:
    void TearDown() override {
        // This runs first so that handlers that free their own notifier, as TSelfFreer does, have
        // run before the counts are checked.
        ProcessPending();
        EXPECT_EQ(TDFMainWindowNode::RegisteredCount(), 0);
        EXPECT_EQ(TDFMainWindowNode::GetHandle(), nullptr);
    }
};

// On the main thread, Notify(false) calls the handler before returning (Calls 1), while
// Notify(true) only posts a message (still 1, one pending), which ProcessPending then delivers
// (2).
TEST_F(MainThreadNotifyTest, OnTheMainThreadRunsAtOnceUnlessForcedToPost) {
    TCallCounter Counter;
    auto* Notify = Create<TDFMainThreadNotify>(Counter.NotifyEvent());
    Notify->Notify(false);
    EXPECT_EQ(Counter.Calls.load(), 1);
    Notify->Notify(true);
    EXPECT_EQ(Counter.Calls.load(), 1);
    EXPECT_EQ(PendingMessageCount(), 1);
    ProcessPending();
    EXPECT_EQ(Counter.Calls.load(), 2);
    Notify->Free();
}

// Ten requests from a worker while one message is still undelivered leave just one pending
// message; nothing runs until the loop is pumped, and then the handler runs once.
TEST_F(MainThreadNotifyTest, TenRequestsFromAWorkerPostOneMessageAndRunOnce) {
    TCallCounter Counter;
    auto* Notify = Create<TDFMainThreadNotify>(Counter.NotifyEvent());
    std::thread Worker([&] {
        for (int I = 0; I < 10; ++I)
            Notify->Notify(false);
    });
    Worker.join();
    EXPECT_EQ(PendingMessageCount(), 1);
    EXPECT_EQ(Counter.Calls.load(), 0);
    ProcessPending();
    EXPECT_EQ(Counter.Calls.load(), 1);
    // Delivery clears the signaled state, so a later request posts a new message.
    EXPECT_FALSE(Notify->Signaled());
    Notify->Free();
}

// Asks for another delivery from inside its handler, once.
struct TReNotifier {
    TDFMainThreadNotify* Notify = nullptr;
    int Calls = 0;
    // Only the first call notifies again, so the chain stops at two deliveries.
    void Run(TObject*) {
        if (++Calls == 1)
            Notify->Notify(true);
    }
};

// A request made inside the handler is not absorbed by the delivery in progress: it posts a new
// message, which the same ProcessPending also delivers, giving Calls == 2.
TEST_F(MainThreadNotifyTest, ARequestMadeByTheHandlerPostsANewMessage) {
    TReNotifier Re;
    Re.Notify = Create<TDFMainThreadNotify>(MakeMethod<&TReNotifier::Run>(&Re));
    Re.Notify->Notify(true);
    ProcessPending();
    EXPECT_EQ(Re.Calls, 2);
    Re.Notify->Free();
}

// Frees its own notifier, the last of the process, from inside the handler.
struct TSelfFreer {
    TDFMainThreadNotify* Notify = nullptr;
    int Calls = 0;
    // Notify is cleared after Free so the struct holds no pointer to the freed notifier.
    void Run(TObject*) {
        ++Calls;
        Notify->Free();
        Notify = nullptr;
    }
};

TEST_F(MainThreadNotifyTest, AHandlerMayFreeTheLastNotifierAndWithItTheWindow) {
    TSelfFreer Freer;
    Freer.Notify = Create<TDFMainThreadNotify>(MakeMethod<&TSelfFreer::Run>(&Freer));
    // The handle is read before the worker notifies, so it can be checked with IsWindow after the
    // handler has freed the last notifier.
    HWND Window = TDFMainWindowNode::GetHandle();
    std::thread Worker([&] { Freer.Notify->Notify(false); });
    Worker.join();
    ProcessPending();
    EXPECT_EQ(Freer.Calls, 1);
    // Freeing the last notifier from inside its own handler destroys the window, and TearDown
    // finds no notifier registered.
    EXPECT_FALSE(IsWindow(Window));
}

// Keeper keeps the window alive, so the freed notifier's message still reaches the window and must
// be dropped there.
TEST_F(MainThreadNotifyTest, PendingMessagesOfFreedNotifiersAreConsumedAndIgnored) {
    TCallCounter Gone, Kept;
    auto* Keeper = Create<TDFMainThreadNotify>(Kept.NotifyEvent()); // keeps the window
    auto* Notify = Create<TDFMainThreadNotify>(Gone.NotifyEvent());
    HWND Window = TDFMainWindowNode::GetHandle();
    Notify->Notify(true);
    Notify->Free();
    // A new notifier may reuse the freed one's address: it must not get the old message.
    auto* Reborn = Create<TDFMainThreadNotify>(Gone.NotifyEvent());
    // A DFNotifyMessage whose parameter matches no registered notifier is dropped as well.
    PostMessage(Window, DFNotifyMessage, 0xDEAD, 0); // no such notifier
    ProcessPending();
    // Neither the freed notifier's message nor the stray one ran a handler, and Reborn, created
    // afterwards, was not given the old message.
    EXPECT_EQ(Gone.Calls.load(), 0);
    EXPECT_EQ(Kept.Calls.load(), 0);
    EXPECT_EQ(SendMessage(Window, WM_USER, 0, 0), 0); // other messages get the default treatment
    Reborn->Free();
    Keeper->Free();
}

// One window is shared by A and B (two registered), survives A's Free, goes with B's, and is made
// again for C, which still receives posted notifications.
TEST_F(MainThreadNotifyTest, TheHiddenWindowLivesWhileAnyNotifierDoes) {
    EXPECT_EQ(TDFMainWindowNode::GetHandle(), nullptr);
    TCallCounter Counter;
    auto* A = Create<TDFMainThreadNotify>(Counter.NotifyEvent());
    auto* B = Create<TDFMainThreadNotify>(Counter.NotifyEvent());
    HWND First = TDFMainWindowNode::GetHandle();
    ASSERT_TRUE(IsWindow(First));
    EXPECT_EQ(TDFMainWindowNode::RegisteredCount(), 2);
    A->Free();
    EXPECT_EQ(TDFMainWindowNode::GetHandle(), First);
    B->Free();
    EXPECT_FALSE(IsWindow(First));
    auto* C = Create<TDFMainThreadNotify>(Counter.NotifyEvent());
    EXPECT_TRUE(IsWindow(TDFMainWindowNode::GetHandle()));
    C->Notify(true);
    ProcessPending();
    EXPECT_EQ(Counter.Calls.load(), 1);
    C->Free();
}

// Receives buffers on the main thread.
struct TBufferSink {
    std::vector<int> Values;
    std::vector<bool> OnMain;
    // When set, Take waits for this mutex, so a delivery cannot finish while the producer holds
    // it.
    std::mutex* HeldByProducer = nullptr;
    void Take(TObject*, IPtr<IDFData> ABuffer) {
        // The guard is the if's whole body and is destroyed at once: it only waits until the
        // producer lets the mutex go, then releases it.
        if (HeldByProducer)
            std::lock_guard<std::mutex> Guard(*HeldByProducer);
        Values.push_back(FirstByte(ABuffer));
        OnMain.push_back(CurrentThreadId() == MainThreadID());
    }
};

// Each test gets a fresh queue that delivers to Sink; TearDown frees it unless the test already
// did and set Queue to null.
class BufferQueueTest : public MainThreadNotifyTest {
protected:
    TBufferSink Sink;
    TDFMainThreadBufferQueue* Queue = nullptr;
    void SetUp() override { Queue = Create<TDFMainThreadBufferQueue>(MakeMethod<&TBufferSink::Take>(&Sink)); }
    void TearDown() override {
        if (Queue)
            Queue->Free();
        MainThreadNotifyTest::TearDown();
    }
    // All adds run on one worker thread, which is joined before returning, so every AddBuffer call
    // has finished before the test checks the queue.
    void AddFromWorker(std::initializer_list<std::uint8_t> AValues, bool AQueue) {
        std::thread Worker([&] {
            for (std::uint8_t V : AValues)
                Queue->AddBuffer(ByteBuffer(V), AQueue);
        });
        Worker.join();
    }
};

// In single mode the worker's buffers 2 and 3 are dropped: one place is used (600 - 1 = 599), only
// 1 is delivered, and afterwards all 600 places are free again.
TEST_F(BufferQueueTest, SingleBufferModeDeliversTheFirstAndDroppedBuffersTakeNoPlace) {
    AddFromWorker({1, 2, 3}, false);
    EXPECT_EQ(Queue->FreePlaces(), 599);
    EXPECT_TRUE(Sink.Values.empty());
    ProcessPending();
    EXPECT_EQ(Sink.Values, std::vector<int>{1});
    EXPECT_EQ(Queue->FreePlaces(), 600);
}

// Five queued buffers give one pending message, whose delivery calls Take five times, in order, on
// the main thread.
TEST_F(BufferQueueTest, QueueModeDeliversEveryBufferOldestFirstInOneMessage) {
    AddFromWorker({1, 2, 3, 4, 5}, true);
    EXPECT_EQ(PendingMessageCount(), 1);
    ProcessPending();
    EXPECT_EQ(Sink.Values, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Sink.OnMain, std::vector<bool>(5, true));
    EXPECT_EQ(Queue->FreePlaces(), 600);
}

// Even on the main thread, AddBuffer returns true without calling Take; the buffer waits until the
// loop is pumped.
TEST_F(BufferQueueTest, OnTheMainThreadDeliveryStillGoesThroughTheLoop) {
    EXPECT_TRUE(Queue->AddBuffer(ByteBuffer(9), true));
    EXPECT_TRUE(Sink.Values.empty());
    ProcessPending();
    EXPECT_EQ(Sink.Values, std::vector<int>{9});
}

// The producer holds ProducerLock around each of 601 adds against 600 places, so the last add
// blocks while holding that lock.
TEST_F(BufferQueueTest, AProducerWaitsWhenSixHundredArePendingEvenHoldingALockTheHandlerTakes) {
    std::mutex ProducerLock;
    Sink.HeldByProducer = &ProducerLock;
    std::atomic<int> Added{0};
    std::thread Producer([&] {
        for (int I = 0; I < 601; ++I) {
            std::lock_guard<std::mutex> Guard(ProducerLock);
            if (Queue->AddBuffer(ByteBuffer(std::uint8_t(I)), true))
                Added.fetch_add(1);
        }
    });
    // The first 600 adds succeed, and the 601st waits in AddBuffer.
    ASSERT_TRUE(WaitUntil([&] { return Added.load() == 600; }));
    EXPECT_EQ(Queue->FreePlaces(), 0);
    EXPECT_FALSE(Queue->AddBuffer(ByteBuffer(0), true)); // the main thread never waits for itself
    EXPECT_EQ(Added.load(), 600);
    // Delivery hands places back before the handler takes the producer's lock.
    EXPECT_TRUE(PumpUntil([&] { return Added.load() == 601 && Sink.Values.size() == 601; }));
    // The join comes after pumping because the producer can only finish once the main thread has
    // handed places back.
    Producer.join();
    EXPECT_EQ(Sink.Values.size(), 601u);
}

// Clear frees every place and empties the queue, so the message that is already posted delivers
// nothing.
TEST_F(BufferQueueTest, ClearAndFreeReleaseWaitingProducers) {
    AddFromWorker({1, 2}, true);
    Queue->Clear();
    EXPECT_EQ(Queue->FreePlaces(), 600);
    ProcessPending();
    EXPECT_TRUE(Sink.Values.empty());
    std::atomic<int> Added{0};
    std::atomic<bool> LastResult{true};
    std::thread Producer([&] {
        for (int I = 0; I < 601; ++I) {
            bool Ok = Queue->AddBuffer(ByteBuffer(1), true);
            LastResult.store(Ok);
            Added.fetch_add(Ok ? 1 : 0);
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return Added.load() == 600; }));
    Queue->Free(); // the producer blocked on the 601st leaves
    Queue = nullptr;
    Producer.join();
    // The 601st AddBuffer returned false once Free released it, and nothing was delivered because
    // the loop was not pumped.
    EXPECT_FALSE(LastResult.load());
    EXPECT_TRUE(Sink.Values.empty());
}

// Three Notify calls from another thread give three handler runs on a thread named after the owner
// plus ".TDFNotifyThread"; after Terminate, Finished is true at once.
TEST(NotifyThread, RunsOncePerNotifyOnItsNamedThreadAndStopsOnFree) {
    auto* Owner = Create<TComponent>(nullptr);
    Owner->SetName("SNAudioOut1");
    TCallCounter Counter;
    auto* Thread = Create<TDFNotifyThread>(Owner, Counter.NotifyEvent());
    std::thread Callback([&] {
        for (int I = 0; I < 3; ++I)
            EXPECT_TRUE(Thread->Notify());
    });
    Callback.join();
    EXPECT_TRUE(WaitUntil([&] { return Counter.Calls.load() == 3; }));
    EXPECT_EQ(Counter.ThreadName(), "SNAudioOut1.TDFNotifyThread");
    Thread->Terminate();
    EXPECT_TRUE(Thread->Finished());
    // A Notify after Terminate must not run the handler, so Calls stays 3; its result is ignored
    // here.
    Thread->Notify();
    Thread->Free();
    EXPECT_EQ(Counter.Calls.load(), 3);
    Owner->Free();
}

} // namespace
