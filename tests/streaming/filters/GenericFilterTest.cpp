// Generic filters: pass-through, the data event on the delivering thread or
// on the main thread, suppression, start and stop commands in both
// directions, OnStart and OnStop, SendData, and loading from a description.
#include <thread>

#include "FiltersTestSupport.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"
#include "streaming/DFGenericFilter.h"
#include "tests/support/MessageLoopSupport.h"

namespace {

using TChain = TFilterChain<TDFGenericFilter>;

// The application side: handlers that record what they see.
class THandlers : public TObject {
    PN_CLASS(THandlers, TObject)

    void ProcessData(TObject*, IPtr<IDFBlockBuffer> InBuffer, IPtr<IDFBlockBuffer>& OutBuffer, bool& Send) {
        std::lock_guard<std::mutex> G(Lock);
        Seen.push_back(ContentOf(InBuffer)[0]);
        Threads.push_back(CurrentThreadId());
        if (Replace)
            OutBuffer = AsBlockBuffer(Bytes({0xAA}));
        Send = !Suppress;
    }
    // Captures the state at the moment OnStart fires: how many items already reached Down, and the
    // rate the filter itself reports. The test can then tell whether the handler ran before the
    // filter took the new rate. With no Chain set, RateAtStart is -1.
    void Start(TObject*, Real SampleRate) {
        StartRate = SampleRate;
        DownAtStart = Chain ? Chain->DownKinds().size() : 0;
        RateAtStart = Chain ? Chain->Filter->SampleRate() : -1;
    }
    // Reads how many buffers still wait in the main-thread queue when OnStop fires; -1 means no
    // Chain was set.
    void Stop(TObject*) {
        ++Stops;
        PendingAtStop = Chain ? Chain->Filter->BufferQueue()->PendingCount() : -1;
    }
    // Binds ProcessData on this object as a process-data event that can be handed to
    // SetOnProcessData.
    TDFProcessBlockNotify ProcessEvent() { return MakeMethod<&THandlers::ProcessData>(this); }

    // Only ProcessData and the pump predicate take this lock; the other fields are written and
    // read on the test's own thread.
    std::mutex Lock;
    std::vector<int> Seen;
    std::vector<Cardinal> Threads;
    bool Replace = false, Suppress = false;
    Real StartRate = 0, RateAtStart = 0;
    std::size_t DownAtStart = 0;
    int Stops = 0;
    Integer PendingAtStop = -1;
    // Set only by tests whose Start or Stop handlers inspect the chain.
    TChain* Chain = nullptr;
};

using TContents = std::vector<std::vector<std::uint8_t>>;

// The first block passes before any event is set; the second passes after an event is set but the
// filter is disabled. Both must arrive unchanged, and the handler must never run.
TEST(GenericFilter, WithoutAnEventOrDisabledItPassesCopiesUnchanged) {
    TChain C;
    C.Source->SubmitBuffer(Bytes({1, 2, 3}).Get());
    THandlers H;
    C.Filter->SetOnProcessData(H.ProcessEvent());
    C.Filter->SetEnabled(false);
    C.Source->SubmitBuffer(Bytes({4}).Get());
    EXPECT_EQ(C.DownBuffers(), (TContents{{1, 2, 3}, {4}}));
    EXPECT_TRUE(H.Seen.empty());
}

// Each case submits one block from a separate thread with the default synchronize type. The event
// must therefore run synchronously on that producer. The handler's flags, or a disconnected sink,
// decide what reaches Down.
TEST(GenericFilter, TheEventRunsOnTheDeliveringThreadAndDecidesTheOutput) {
    struct TCase {
        const char* What;
        bool Replace, Suppress, ConnectOutput;
        TContents Expected;
    };
    const TCase Cases[] = {
        {"unchanged copy", false, false, true, {{7}}},
        {"replaced output", true, false, true, {{0xAA}}},
        {"suppressed", false, true, true, {}},
        {"nothing connected to the output", false, false, false, {}},
    };
    for (const TCase& K : Cases) {
        SCOPED_TRACE(K.What);
        TChain C;
        THandlers H;
        H.Replace = K.Replace;
        H.Suppress = K.Suppress;
        C.Filter->SetOnProcessData(H.ProcessEvent());
        // Without a sink, the event still sees 7, but nothing is recorded downstream.
        if (!K.ConnectOutput)
            C.Sink->Disconnect();
        // Producer is written inside the thread and read only after join, which orders the write
        // before the comparison.
        Cardinal Producer = 0;
        std::thread T([&] {
            Producer = CurrentThreadId();
            C.Source->SubmitBuffer(Bytes({7}).Get());
        });
        T.join();
        EXPECT_EQ(H.Seen, std::vector<int>{7});
        EXPECT_EQ(H.Threads, std::vector<Cardinal>{Producer});
        EXPECT_EQ(C.DownBuffers(), K.Expected);
    }
}

// The test checks both directions. With the input connected, the start (carrying 11025) and the
// stop go to Up only. With it disconnected, they go to Down only.
TEST(GenericFilter, StartAndStopCommandsGoUpstreamWhenTheInputIsConnectedElseDownstream) {
    for (bool InputConnected : {true, false}) {
        SCOPED_TRACE(InputConnected ? "input connected" : "input unconnected");
        TChain C;
        if (!InputConnected)
            C.Filter->InputPin()->Disconnect();
        C.Down->Clear(); // the stop of the detached input went through
        C.Filter->SendStartCommand(11025);
        C.Filter->SendStopCommand();
        TBufferRecorder* Reached = InputConnected ? C.Up : C.Down;
        TBufferRecorder* Other = InputConnected ? C.Down : C.Up;
        const std::vector<TBufferDelivery> D = Reached->Deliveries();
        // ASSERT ends this iteration before D[1] is read if fewer than two items arrived.
        ASSERT_EQ(D.size(), 2u);
        EXPECT_EQ(D[0].Kind, "TPNStartSampleRateOperation");
        EXPECT_EQ(D[0].SampleRate, 11025.0);
        EXPECT_EQ(D[1].Kind, "TPNStopOperation");
        EXPECT_TRUE(Other->Deliveries().empty());
    }
}

// With stQueue, a block submitted from another thread waits in the main-thread queue. Stopping the
// source must empty that queue without running the event. OnStop must then see zero pending, and
// only the start and stop operations must pass down.
TEST(GenericFilter, OnStartRunsBeforeTheFilterStartsAndForwardsOnStopAfterTheQueueWasEmptied) {
    TChain C;
    THandlers H;
    H.Chain = &C;
    C.Filter->SetOnStart(MakeMethod<&THandlers::Start>(&H));
    C.Filter->SetOnStop(MakeMethod<&THandlers::Stop>(&H));
    C.Filter->SetOnProcessData(H.ProcessEvent());
    C.Filter->SetSynchronizeType(stQueue);
    C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
    // OnStart receives 8000, while the filter still reports 0 and Down is empty, so the handler
    // runs before the filter applies the start.
    EXPECT_EQ(H.StartRate, 8000.0);
    EXPECT_EQ(H.DownAtStart, 0u);
    EXPECT_EQ(H.RateAtStart, 0.0);
    EXPECT_EQ(C.Filter->SampleRate(), 8000.0);
    std::thread T([&] { C.Source->SubmitBuffer(Bytes({1}).Get()); });
    T.join();
    // The block sits in the queue because nothing has pumped the main thread yet.
    EXPECT_EQ(C.Filter->BufferQueue()->PendingCount(), 1);
    C.Source->Stop();
    EXPECT_EQ(H.Stops, 1);
    EXPECT_EQ(H.PendingAtStop, 0);
    // Pumping after the stop shows that the discarded block never reaches the event.
    ProcessPending();
    EXPECT_TRUE(H.Seen.empty());
    EXPECT_EQ(C.DownKinds(),
              (std::vector<std::string>{"TPNStartSampleRateOperation", "TPNStopOperation"}));
    C.Filter->SetOnStop({}); // the handlers go before the chain
}

// Three blocks come from a producer thread. Nothing runs until ProcessPending. Then stQueue
// delivers all three in order, while stSingleBuffer delivers only the first. Each runs on the main
// thread and is forwarded unchanged.
TEST(GenericFilter, MainThreadModesDeliverQueuedBuffersInOrderOrOnlyTheFirst) {
    struct TCase {
        TDFSynchronizeType Sync;
        std::vector<int> Expected;
    };
    for (const TCase& K : {TCase{stQueue, {1, 2, 3}}, TCase{stSingleBuffer, {1}}}) {
        SCOPED_TRACE(K.Sync == stQueue ? "queue" : "single buffer");
        TChain C;
        THandlers H;
        C.Filter->SetOnProcessData(H.ProcessEvent());
        C.Filter->SetSynchronizeType(K.Sync);
        std::thread T([&] {
            for (std::uint8_t I = 1; I <= 3; ++I)
                C.Source->SubmitBuffer(Bytes({I}).Get());
        });
        T.join();
        // Before pumping, neither the event nor Down has seen anything: delivery waits for the
        // main thread.
        EXPECT_TRUE(H.Seen.empty());
        EXPECT_TRUE(C.DownBuffers().empty());
        ProcessPending();
        EXPECT_EQ(H.Seen, K.Expected);
        EXPECT_EQ(H.Threads, std::vector<Cardinal>(K.Expected.size(), CurrentThreadId()));
        TContents Sent;
        for (int V : K.Expected)
            Sent.push_back({static_cast<std::uint8_t>(V)});
        EXPECT_EQ(C.DownBuffers(), Sent);
    }
}

// With threading enabled, the start operation brings up the filter's own thread. With stNone the
// event runs on that thread; with stQueue it runs on the main thread. Both must deliver all ten
// blocks in order, followed by the stop.
TEST(GenericFilter, WithAFilterThreadTheEventRunsThereOrOnTheMainThread) {
    for (TDFSynchronizeType Sync : {stNone, stQueue}) {
        SCOPED_TRACE(Sync == stNone ? "delivering thread" : "main thread");
        // H is declared before C here, so it outlives the chain and its handlers need no clearing
        // at the end.
        THandlers H;
        TChain C;
        C.Filter->SetOnProcessData(H.ProcessEvent());
        C.Filter->SetSynchronizeType(Sync);
        C.Filter->Threading()->SetEnabled(true);
        C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
        TDFFilterThread* T = C.Filter->FilterThread();
        // The id is polled because the thread comes up asynchronously after the start; zero means
        // it is not running yet.
        ASSERT_TRUE(WaitUntil([&] { return T->ThreadID() != 0; }));
        const Cardinal FilterThread = T->ThreadID();
        for (std::uint8_t I = 1; I <= 10; ++I)
            C.Source->SubmitBuffer(Bytes({I}).Get());
        // In queue mode the events run only while the main thread pumps messages, so it pumps
        // until all ten are recorded.
        if (Sync == stQueue) {
            ASSERT_TRUE(PumpUntil([&] {
                std::lock_guard<std::mutex> G(H.Lock);
                return H.Seen.size() == 10;
            }));
        }
        C.Source->Stop(); // on the main thread: drains the filter thread first
        ProcessPending();
        EXPECT_EQ(H.Seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        EXPECT_EQ(H.Threads,
                  std::vector<Cardinal>(10, Sync == stNone ? FilterThread : CurrentThreadId()));
        EXPECT_EQ(C.DownBuffers().size(), 10u);
        EXPECT_EQ(C.DownKinds().back(), "TPNStopOperation");
    }
}

// Fills the main-thread queue so that the last submit blocks. The main thread must still be able
// to change properties, which would deadlock if the blocked producer held a filter lock.
TEST(GenericFilter, AProducerWaitingForTheMainThreadHoldsNoLockOfTheFilter) {
    TChain C;
    THandlers H;
    C.Filter->SetOnProcessData(H.ProcessEvent());
    C.Filter->SetSynchronizeType(stQueue);
    std::atomic<int> Sent{0};
    // Capacity submits fill the queue; the extra one is the call that must wait for a free place.
    const int Count = TDFMainThreadBufferQueue::Capacity + 1;
    std::thread T([&] {
        for (int I = 0; I < Count; ++I, ++Sent)
            C.Source->SubmitBuffer(Bytes({static_cast<std::uint8_t>(I)}).Get());
    });
    // Sent grows only after a submit returns. Count - 1 returned calls with no free place left
    // therefore means the last call is the blocked one.
    ASSERT_TRUE(WaitUntil([&] { return Sent.load() == Count - 1 && C.Filter->BufferQueue()->FreePlaces() == 0; }));
    // The last producer call waits for a place; the main thread can still
    // set the filter's properties (which takes both of its locks). Enabled
    // stays true: a producer call not yet at the queue would pass its buffer
    // by while the filter was disabled.
    C.Filter->SetSynchronizeType(stQueue);
    C.Filter->SetEnabled(true);
    C.Filter->SetSynchronizeType(stQueue);
    // Pumping frees a place in the queue, which lets the blocked submit return.
    EXPECT_TRUE(PumpUntil([&] { return Sent.load() == Count; }));
    T.join();
    ProcessPending();
    EXPECT_EQ(H.Seen.size(), static_cast<std::size_t>(Count));
}

// With the input detached, SendData forwards the caller's block buffer itself. The delivered data
// reads from the same memory as Mine.
TEST(GenericFilter, SendDataSendsTheCallersBufferUnchanged) {
    TChain C;
    C.Filter->InputPin()->Disconnect();
    C.Down->Clear();
    IPtr<IDFBlockBuffer> Mine = AsBlockBuffer(Bytes({5, 6}));
    C.Filter->SendData(Mine);
    ASSERT_EQ(C.DownBuffers(), (TContents{{5, 6}}));
    EXPECT_EQ(Supports<IDFDataBuffer>(C.Down->Deliveries()[0].Buffer)->ByteRead(), Mine->Read());
}

// A form with the handlers the description names.
class TLinkForm : public TComponent {
    PN_CLASS(TLinkForm, TComponent)
    using TComponent::TComponent;
    void Filter1Start(TObject*, Real SampleRate) { Rate = SampleRate; }
    void Filter1Stop(TObject*) { ++Stops; }
    // Counts blocks and clears Send, so the loaded filter forwards nothing.
    void Filter1ProcessData(TObject*, IPtr<IDFBlockBuffer>, IPtr<IDFBlockBuffer>&, bool& Send) {
        ++Blocks;
        Send = false;
    }
    Real Rate = 0;
    int Stops = 0, Blocks = 0;
};

// The text description is converted to binary and read into Form, which creates the filter and
// binds its three events by their registered names. The defaults stay stNone and unthreaded, so
// one start, one block and one stop run each handler once on this thread.
TEST(GenericFilter, LoadsFromADescriptionWithItsHandlers) {
    // A function-local static runs the registrations only once, however often the test runs in the
    // process.
    static const bool Registered = [] {
        RegisterMethod<&TLinkForm::Filter1Start>("Filter1Start");
        RegisterMethod<&TLinkForm::Filter1Stop>("Filter1Stop");
        RegisterMethod<&TLinkForm::Filter1ProcessData>("Filter1ProcessData");
        return true;
    }();
    (void)Registered;
    auto* Form = Create<TLinkForm>(nullptr);
    ReadComponentFromBytes(ObjectTextToBinary("object Form1: TLinkForm\n"
                                              "  object DFGenericFilter1: TDFGenericFilter\n"
                                              "    OnStop = Filter1Stop\n"
                                              "    OnStart = Filter1Start\n"
                                              "    OnProcessData = Filter1ProcessData\n"
                                              "  end\n"
                                              "end\n"),
                           Form);
    auto* F = As<TDFGenericFilter>(Form->FindComponent("DFGenericFilter1"));
    ASSERT_NE(F, nullptr);
    EXPECT_EQ(F->SynchronizeType(), stNone);
    EXPECT_FALSE(F->Threading()->Enabled());
    TDFPNBinarySourcePin* Source = Create<TDFPNBinarySourcePin>(nullptr, nullptr, nullptr);
    F->InputPin()->Connect(Source);
    Source->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    Source->SubmitBuffer(Bytes({1}).Get());
    Source->Stop();
    EXPECT_EQ(Form->Rate, 11025.0);
    EXPECT_EQ(Form->Blocks, 1);
    EXPECT_EQ(Form->Stops, 1);
    // OnStop is cleared before the form that holds Filter1Stop is freed, so no stop raised while
    // it is torn down can call into it.
    F->SetOnStop({});
    Form->Free();
    Source->Free();
}

} // namespace
