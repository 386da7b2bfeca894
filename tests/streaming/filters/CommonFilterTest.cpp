// Threaded filter bases: inline processing, the bounded queue of the filter
// thread (drop and block), stops that drain the queue and release blocked
// producers, enable and disable, the sample rate, operations from
// downstream, and the stored settings.
#include <sys/resource.h>

#include <cerrno>
#include <thread>

#include "FiltersTestSupport.h"
#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"
#include "streaming/StreamingStartup.h"
#include "tests/support/LockTestSupport.h"
#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Registers a global gtest environment that runs StreamingStartup before the first test and
// StreamingShutdown after the last.
const auto* Env =
    ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&StreamingStartup, &StreamingShutdown>);

using TChain = TFilterChain<TInvertFilter>;
// Kinds seen downstream for one stream: start with a sample rate, one buffer, then stop.
const std::vector<std::string> StartBufferStop = {"TPNStartSampleRateOperation", "TPNSuppliedBufferOperation",
                                                  "TPNStopOperation"};

TEST(CommonFilter, WithoutThreadingProcessesOnTheProducersThreadBeforeNotifyReturns) {
    TChain C;
    SetCurrentThreadName("producer");
    C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
    EXPECT_EQ(C.Filter->SampleRate(), 8000.0);
    // The invert filter flips every bit, so 0x00 becomes 0xFF and 0x0F becomes 0xF0.
    C.Source->SubmitBuffer(Bytes({0x00, 0x0F}).Get());
    EXPECT_EQ(C.DownBuffers(), (std::vector<std::vector<std::uint8_t>>{{0xFF, 0xF0}}));
    EXPECT_EQ(C.Filter->ThreadName, "producer");
    EXPECT_EQ(C.Filter->FilterThread(), nullptr);
    // A stop resets the sample rate to 0, yet the delivery recorded earlier still carries 8000.
    C.Source->Stop();
    EXPECT_EQ(C.Filter->SampleRate(), 0.0);
    EXPECT_EQ(C.DownKinds(), StartBufferStop);
    EXPECT_EQ(C.Down->Deliveries()[0].SampleRate, 8000.0);
}

TEST(CommonFilter, TheSourcesBufferIsNotChangedByTheFilter) {
    TChain C;
    IPtr<IDFData> Mine = Bytes({1, 2});
    C.Source->SubmitBuffer(Mine.Get());
    EXPECT_EQ(ContentOf(Mine), (std::vector<std::uint8_t>{1, 2}));
    // Downstream gets the inverted bytes while the source's own buffer keeps 1, 2.
    EXPECT_EQ(C.DownBuffers(), (std::vector<std::vector<std::uint8_t>>{{0xFE, 0xFD}}));
}

// Counts the buffers that reach the processing of a plain enable filter.
class TCountingEnableFilter : public TDFBasicThreadedEnableFilter {
    PN_CLASS(TCountingEnableFilter, TDFBasicThreadedEnableFilter)
    using TDFBasicThreadedEnableFilter::TDFBasicThreadedEnableFilter;
    // Buffers that reached ProcessBuffer; public so the test can read it.
    int Processed = 0;
    using TDFBasicThreadedFilter::SubmitOperation;

protected:
    TPNNotifyResult ProcessBuffer(const IPtr<IDFDataBuffer>&) override {
        ++Processed;
        return {};
    }
};

TEST(CommonFilter, DisabledBinaryFilterSendsCopiesButAnEnableFilterDrops) {
    TChain C;
    // A false bool operation on the enable pin disables the filter.
    C.Filter->EnablePin()->DispatchData(nullptr, NewOperation<TPNSuppliedBoolOperation>(false), {});
    EXPECT_FALSE(C.Filter->Enabled());
    IPtr<IDFData> Mine = Bytes({1, 2});
    C.Source->SubmitBuffer(Mine.Get());
    // While disabled, the bytes pass through unchanged and processing is never entered.
    EXPECT_EQ(C.DownBuffers(), (std::vector<std::vector<std::uint8_t>>{{1, 2}}));
    EXPECT_EQ(C.Filter->Entered.load(), 0);
    C.Filter->SetEnabled(true);
    C.Source->SubmitBuffer(Mine.Get());
    EXPECT_EQ(C.DownBuffers().size(), 2u);
    EXPECT_EQ(C.Filter->Entered.load(), 1);

    // Created without an owner, so the test frees it itself; only the first of the two
    // submissions, made while enabled, is processed.
    auto* E = Create<TCountingEnableFilter>(nullptr);
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNSuppliedBufferOperation>(Mine.Get());
    E->SubmitOperation(Op, {});
    E->SetEnabled(false);
    E->SubmitOperation(Op, {});
    EXPECT_EQ(E->Processed, 1);
    ::Free(E);
}

TEST(CommonFilter, ProcessBlockDataRunsOnlyWithAConnectedOutput) {
    TChain C;
    // With nothing on the output, processing is skipped altogether.
    C.Sink->Disconnect();
    C.Source->SubmitBuffer(OneByte(1).Get());
    EXPECT_EQ(C.Filter->Entered.load(), 0);
}

TEST(CommonFilter, OperationsFromDownstreamGoUpstreamOrAreHandledAsInput) {
    TChain C;
    // Input connected: a start from downstream reaches the source's owner.
    C.Sink->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    ASSERT_EQ(C.Up->Kinds(), std::vector<std::string>{"TPNStartSampleRateOperation"});
    EXPECT_EQ(C.Filter->SampleRate(), 0.0);
    // Input unconnected: the filter starts and forwards the start downstream.
    C.Filter->InputPin()->Disconnect();
    C.Up->Clear();
    C.Down->Clear();
    C.Sink->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0));
    EXPECT_TRUE(C.Up->Kinds().empty());
    EXPECT_EQ(C.Filter->SampleRate(), 11025.0);
    EXPECT_EQ(C.DownKinds(), std::vector<std::string>{"TPNStartSampleRateOperation"});
}

// With threading: the chain started with a filter thread whose work waits
// at the gate, so the thread stays busy with the first buffer.
class ThreadedFilter : public ::testing::Test {
protected:
    // Closing the gate before the first buffer makes the filter thread block inside its
    // processing; waiting for Entered == 1 means that buffer has left the queue, so QueuedCount
    // counts only the buffers sent later.
    void StartBusy(TDFQueueFullMode AMode) {
        C.Filter->Threading()->SetEnabled(true);
        C.Filter->Threading()->Queue()->SetFullMode(AMode);
        C.Filter->Gate.Close();
        C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
        ASSERT_NE(C.Filter->FilterThread(), nullptr);
        C.Source->SubmitBuffer(OneByte(0).Get());
        ASSERT_TRUE(WaitUntil([&] { return C.Filter->Entered.load() == 1; }));
    }
    // Bytes 1 .. ALast, one buffer each.
    void SendBurst(std::uint8_t AFirst, std::uint8_t ALast) {
        for (int I = AFirst; I <= ALast; ++I)
            C.Source->SubmitBuffer(OneByte(static_cast<std::uint8_t>(I)).Get());
    }
    // The inverted bytes of the buffers that reached Down.
    std::vector<int> DownValues() {
        // Inverting again recovers the byte that was sent, so results compare directly with Range.
        std::vector<int> R;
        for (const auto& B : C.DownBuffers())
            R.push_back(static_cast<std::uint8_t>(~B[0]));
        return R;
    }
    // Inclusive range, AFirst .. ALast.
    static std::vector<int> Range(int AFirst, int ALast) {
        std::vector<int> R;
        for (int I = AFirst; I <= ALast; ++I)
            R.push_back(I);
        return R;
    }
    // Fills the queue of a busy block-mode thread and starts a producer of
    // one more buffer; returns once that producer waits for room (it gave
    // the input lock up). ADone is set when its call returns.
    std::thread BlockedProducer(std::atomic<bool>& ADone) {
        StartBusy(fmBlock);
        // Bytes 1 .. 16 fill the queue while byte 0 is held at the gate, so byte 17 cannot be
        // queued.
        SendBurst(1, 16);
        std::thread Producer([this, &ADone] {
            C.Source->SubmitBuffer(OneByte(17).Get());
            ADone = true;
        });
        // FreeForOthers on the input lock confirms the producer released it while waiting, so
        // other threads can still stop or destroy the filter.
        EXPECT_TRUE(WaitUntil([&] {
            return !ADone && C.Filter->FilterThread()->QueuedCount() == 16 &&
                   FreeForOthers(C.Filter->InputLock()->Instance());
        }));
        return Producer;
    }

    TChain C;
};

TEST_F(ThreadedFilter, DropModeQueuesSixteenOfABurstOfTwentyWhileBusy) {
    // In drop mode 1 .. 16 are queued and 17 .. 20 are dropped, so opening the gate delivers 0 ..
    // 16, seventeen buffers.
    StartBusy(fmDropData);
    SendBurst(1, 20);
    EXPECT_EQ(C.Filter->FilterThread()->QueuedCount(), 16);
    C.Filter->Gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return C.DownBuffers().size() == 17; }));
    EXPECT_EQ(DownValues(), Range(0, 16));
    EXPECT_EQ(C.Filter->ThreadName, "Filter1.TDFFilterThread");
    C.Source->Stop();
    EXPECT_EQ(C.DownKinds().back(), "TPNStopOperation");
}

TEST_F(ThreadedFilter, BlockModeHoldsTheSeventeenthUntilTheThreadTakesOne) {
    std::atomic<bool> Done{false};
    std::thread Producer = BlockedProducer(Done);
    // Once the thread takes a buffer, 17 gets its place: 0 .. 17, eighteen buffers in order.
    C.Filter->Gate.Open();
    Producer.join();
    ASSERT_TRUE(WaitUntil([&] { return C.DownBuffers().size() == 18; }));
    EXPECT_EQ(DownValues(), Range(0, 17));
    C.Source->Stop();
}

TEST_F(ThreadedFilter, AStopFromAnotherThreadReleasesABlockedProducerAndDrainsTheQueueFirst) {
    std::atomic<bool> Done{false};
    std::thread Producer = BlockedProducer(Done);
    std::atomic<bool> Stopped{false};
    // Stop runs on its own thread because it waits for the queue to drain, which cannot happen
    // until the gate is opened below.
    std::thread Stopper([&] {
        C.Source->Stop();
        Stopped = true;
    });
    // The producer returns at the stop, its buffer dropped, while the thread
    // is still busy with the first buffer.
    EXPECT_TRUE(WaitUntil([&] { return Done.load(); }));
    EXPECT_FALSE(Stopped);
    C.Filter->Gate.Open();
    Stopper.join();
    Producer.join();
    // The dropped 17 never arrives, the queued 1 .. 16 do, followed by exactly one stop, and the
    // filter thread is gone.
    EXPECT_EQ(DownValues(), Range(0, 16));
    EXPECT_EQ(C.DownKinds().back(), "TPNStopOperation");
    EXPECT_EQ(C.DownCount("TPNStopOperation"), 1);
    EXPECT_EQ(C.Filter->FilterThread(), nullptr);
}

TEST_F(ThreadedFilter, AStopReachesDownstreamAfterTheBuffersQueuedBeforeIt) {
    // No gate: Stop returns only after buffers 0 .. 9 and the stop have all reached downstream.
    C.Filter->Threading()->SetEnabled(true);
    C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
    SendBurst(0, 9);
    C.Source->Stop();
    EXPECT_EQ(DownValues(), Range(0, 9));
    EXPECT_EQ(C.DownKinds().back(), "TPNStopOperation");
    EXPECT_EQ(C.Filter->SampleRate(), 0.0);
    // The next stream starts a new thread.
    C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
    EXPECT_NE(C.Filter->FilterThread(), nullptr);
    C.Source->Stop();
}

TEST_F(ThreadedFilter, DestroyingTheFilterReleasesABlockedProducer) {
    std::atomic<bool> Done{false};
    std::thread Producer = BlockedProducer(Done);
    // Kept because FreeAndNil clears C.Filter while the gate still has to be opened.
    TInvertFilter* F = C.Filter;
    std::thread Destroyer([&] { ::FreeAndNil(C.Filter); });
    EXPECT_TRUE(WaitUntil([&] { return Done.load(); }));
    Producer.join();
    // The work in hand finishes; nothing queued behind it is processed.
    F->Gate.Open();
    Destroyer.join();
    // Only byte 0, the buffer already being processed, comes out; the queued 1 .. 16 are
    // discarded.
    EXPECT_EQ(C.DownBuffers().size(), 1u);
}

TEST(ThreadedFilterLife, StopsFromAnotherThreadWhileProducingEndCleanly) {
    // Rounds alternate block and drop mode with a queue of two, and each stop waits until more
    // than Round buffers were sent, so stops land at different points of the 50-buffer stream;
    // every round needs one stop downstream and no thread left.
    for (int Round = 0; Round < 40; ++Round) {
        TChain C;
        C.Filter->Threading()->SetEnabled(true);
        C.Filter->Threading()->Queue()->SetFullMode(Round % 2 ? fmBlock : fmDropData);
        C.Filter->Threading()->Queue()->SetSize(2);
        C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
        std::atomic<int> Sent{0};
        std::thread Producer([&] {
            for (int I = 0; I < 50; ++I, ++Sent)
                C.Source->SubmitBuffer(OneByte(static_cast<std::uint8_t>(I)).Get());
        });
        std::thread Stopper([&] {
            WaitUntil([&] { return Sent.load() > Round; });
            C.Source->Stop();
        });
        Producer.join();
        Stopper.join();
        EXPECT_EQ(C.DownCount("TPNStopOperation"), 1);
        EXPECT_EQ(C.Filter->FilterThread(), nullptr);
    }
}

TEST_F(ThreadedFilter, ThePriorityAppliesAtTheStartAndWhenItChanges) {
    // Lowering is always allowed; raising needs privileges, so only lower.
    if (getpriority(PRIO_PROCESS, 0) > 5)
        GTEST_SKIP() << "the tests run below the priority tested here";
    C.Filter->Threading()->SetEnabled(true);
    C.Filter->Threading()->SetPriority(tpLower);
    C.Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0));
    TDFFilterThread* T = C.Filter->FilterThread();
    auto NiceOf = [&] {
        // getpriority can return -1 as a real value, so errno is cleared first as the POSIX
        // convention requires.
        errno = 0;
        return getpriority(PRIO_PROCESS, static_cast<id_t>(T->KernelThread()));
    };
    // The kernel thread id is set once the thread runs, so the check waits for it; tpLower is
    // expected as nice 5 and tpIdle as nice 19.
    ASSERT_TRUE(WaitUntil([&] { return T->KernelThread() != 0 && NiceOf() == 5; }));
    C.Filter->Threading()->SetPriority(tpIdle);
    EXPECT_EQ(NiceOf(), 19);
    C.Source->Stop();
}

// Stored settings

class TRoot : public TComponent {
    PN_CLASS(TRoot, TComponent)
    using TComponent::TComponent;
};

std::string StoredText(TInvertFilter* AFilter) {
    // The filter is placed under a root named Form1 so it streams as a child, then removed again
    // before the root is freed, leaving the filter to the caller.
    TRoot* Root = Create<TRoot>(nullptr);
    Root->SetName("Form1");
    Root->InsertComponent(AFilter);
    std::string Text = ObjectBinaryToText(WriteComponentToBytes(Root));
    Root->RemoveComponent(AFilter);
    Root->Free();
    return Text;
}

TInvertFilter* LoadFilter(const std::string& ABody, TRoot*& ARoot) {
    // Registers the filter class once, on first use, so the reader can create it by name.
    static const bool Registered = [] {
        RegisterClass(TInvertFilter::StaticClass());
        return true;
    }();
    (void)Registered;
    ARoot = Create<TRoot>(nullptr);
    // Wraps the property lines in a root and filter object; the loaded filter belongs to ARoot, so
    // callers free only the root.
    ReadComponentFromBytes(
        ObjectTextToBinary("object Form1: TRoot\n  object Filter1: TInvertFilter\n" + ABody + "  end\nend\n"),
        ARoot);
    return As<TInvertFilter>(ARoot->Components(0));
}

TEST(CommonFilterSettings, DefaultsAreNotStoredAndChangesRoundTrip) {
    auto* F = Create<TInvertFilter>(nullptr);
    F->SetName("Filter1");
    // With defaults only the IgnoreUpstream line of the input pin is written.
    EXPECT_EQ(StoredText(F),
              "object Form1: TRoot\n  object Filter1: TInvertFilter\n    InputPin.IgnoreUpstream = True\n  end\nend\n");
    F->SetEnabled(false);
    F->Threading()->SetEnabled(true);
    F->Threading()->SetPriority(tpHigher);
    F->Threading()->Queue()->SetSize(4);
    F->Threading()->Queue()->SetFullMode(fmDropData);
    const std::string Text = StoredText(F);
    EXPECT_EQ(Text.find("QueueSize"), std::string::npos) << Text;
    ::Free(F);

    // 14 is the length of "TInvertFilter\n"; the body runs from there up to the filter's "  end"
    // line, giving just the changed property lines to load back.
    const std::string Body = Text.substr(Text.find("TInvertFilter\n") + 14);
    TRoot* Root = nullptr;
    TInvertFilter* Back = LoadFilter(Body.substr(0, Body.find("  end\n")), Root);
    EXPECT_FALSE(Back->Enabled());
    EXPECT_TRUE(Back->Threading()->Enabled());
    EXPECT_EQ(Back->Threading()->Priority(), tpHigher);
    EXPECT_EQ(Back->Threading()->Queue()->Size(), 4u);
    EXPECT_EQ(Back->Threading()->Queue()->FullMode(), fmDropData);
    Root->Free();
}

TEST(CommonFilterSettings, TheOldQueueSizeLoadsIntoTheQueue) {
    TRoot* Root = nullptr;
    // The QueueSize key under Threading sets the queue size, while the full mode keeps fmBlock.
    TInvertFilter* F = LoadFilter("    Threading.QueueSize = 4\n", Root);
    EXPECT_EQ(F->Threading()->Queue()->Size(), 4u);
    EXPECT_EQ(F->Threading()->Queue()->FullMode(), fmBlock);
    Root->Free();
}

} // namespace
