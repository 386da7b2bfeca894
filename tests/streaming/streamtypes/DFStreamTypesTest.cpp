// Buffer source and sink pins: delivery by stream type, copy-on-write of
// supplied buffers, start replay to late sinks, stop to detached sinks,
// upstream operations, the scalar companions and DFStreamSubmit.
#include "streaming/DFStreamTypes.h"

#include <cstring>
#include <atomic>
#include <functional>
#include <thread>

#include "framework/PNStdTypesPins.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "streaming/StreamingStartup.h"
#include "tests/support/BufferPinSupport.h"
#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Registering at static initialisation makes StreamingStartup run before the first test and
// StreamingShutdown after the last. Google Test takes ownership of the environment.
const auto* Env =
    ::testing::AddGlobalTestEnvironment(new TStartupEnvironment<&StreamingStartup, &StreamingShutdown>);

class BufferPins : public ::testing::Test {
protected:
    // A pin freed by TearDown (last made, first freed).
    template <class P, class... A> P* Pin(A&&... Args) {
        // Each pin made here is remembered so TearDown can free it, even when an assertion ends
        // the test early.
        P* R = Create<P>(std::forward<A>(Args)...);
        FPins.push_back(R);
        return R;
    }
    // Pins are freed in reverse creation order, and the recorders they report to are freed only
    // after all pins are gone.
    void TearDown() override {
        for (auto It = FPins.rbegin(); It != FPins.rend(); ++It)
            ::Free(*It);
        ::Free(Up);
        ::Free(Down);
    }
    TBufferRecorder* Up = Create<TBufferRecorder>(nullptr);
    TBufferRecorder* Down = Create<TBufferRecorder>(nullptr);

private:
    std::vector<TObject*> FPins;
};

// ExpectedType is the data type ID under which the sink's owner must see the delivered buffer.
struct TDeliveryCase {
    const char* What;
    std::function<TDFPNSourcePin*(TBufferRecorder*)> MakeSource;
    std::function<TDFPNSinkPin*(TBufferRecorder*)> MakeSink;
    std::function<IPtr<IDFData>()> MakeBuffer;
    TGUID ExpectedType;
};

template <class P> std::function<TDFPNSourcePin*(TBufferRecorder*)> SourceOf() {
    return [](TBufferRecorder* O) -> TDFPNSourcePin* { return Create<P>(O, nullptr, nullptr, O->Event()); };
}
template <class P> std::function<TDFPNSinkPin*(TBufferRecorder*)> SinkOf() {
    return [](TBufferRecorder* O) -> TDFPNSinkPin* { return Create<P>(O, nullptr, O->Event()); };
}

// Reals, Ints and Bytes each build a fresh buffer on every call, so no case sees data another case
// changed.
IPtr<IDFData> Reals() {
    const double V[] = {1.5, 2.5, 3.5};
    return TDFRealBuffer::CreateData(V, 3);
}
IPtr<IDFData> Ints() {
    const Integer V[] = {7, -8, 9};
    return TDFIntegerBuffer::CreateData(V, 3);
}
IPtr<IDFData> Bytes() {
    const std::uint8_t V[] = {1, 2, 3, 4};
    return TDFBlockBuffer::CreateData(V, 4);
}

// A buffer must arrive under the sink's stream type. A plain TDFPNSinkPin therefore reports the
// universal buffer ID even when it is fed by a real source.
TEST_F(BufferPins, BufferReachesSinkInTheSinksStreamType) {
    const TDeliveryCase Cases[] = {
        {"real to real", SourceOf<TDFPNRealSourcePin>(), SinkOf<TDFPNRealSinkPin>(), Reals, IPNDFRealStream::IID},
        {"integer to integer", SourceOf<TDFPNIntegerSourcePin>(), SinkOf<TDFPNIntegerSinkPin>(), Ints,
         IPNDFIntegerStream::IID},
        {"binary to binary", SourceOf<TDFPNBinarySourcePin>(), SinkOf<TDFPNBinarySinkPin>(), Bytes,
         IPNDFBinaryStream::IID},
        {"real to plain sink", SourceOf<TDFPNRealSourcePin>(), SinkOf<TDFPNSinkPin>(), Reals,
         DFUniversalBufferStreamID},
        {"plain source to plain sink", SourceOf<TDFPNSourcePin>(), SinkOf<TDFPNSinkPin>(), Bytes,
         DFUniversalBufferStreamID},
    };
    for (const TDeliveryCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Down->Clear();
        TDFPNSourcePin* Source = C.MakeSource(Up);
        TDFPNSinkPin* Sink = C.MakeSink(Down);
        ASSERT_TRUE(Sink->Connect(Source));
        IPtr<IDFData> Buffer = C.MakeBuffer();
        Source->SubmitBuffer(Buffer.Get());
        auto D = Down->Deliveries();
        ASSERT_EQ(D.size(), 1u);
        EXPECT_EQ(D[0].Kind, "TPNSuppliedBufferOperation");
        EXPECT_EQ(StreamTypeIDToString(D[0].DataType), StreamTypeIDToString(C.ExpectedType));
        ASSERT_TRUE(D[0].Buffer);
        // A copy sharing the sender's data, not the sender's object.
        EXPECT_NE(D[0].Buffer->GetInstance(), Buffer->GetInstance());
        IPtr<IDFDataBuffer> Sent = Supports<IDFDataBuffer>(Buffer);
        IPtr<IDFDataBuffer> Got = Supports<IDFDataBuffer>(D[0].Buffer);
        EXPECT_EQ(Got->ByteRead(), Sent->ByteRead());
        ::Free(Sink);
        ::Free(Source);
    }
}

// After the submit, the sender writes 99 at index 2. The received copy must still read 1.0 at all
// four places, while the sender's own buffer shows 99.
TEST_F(BufferPins, SenderWritingAfterSubmitLeavesTheReceivedBufferUnchanged) {
    auto* Source = Pin<TDFPNRealSourcePin>(Up, nullptr, nullptr, Up->Event());
    auto* Sink = Pin<TDFPNRealSinkPin>(Down, nullptr, Down->Event());
    ASSERT_TRUE(Sink->Connect(Source));
    IPtr<TDFRealBuffer> Buffer = TDFRealBuffer::CreateValue(1.0, 4);
    Source->SubmitBuffer(Buffer.Get());
    Buffer->SetItem(2, 99.0);
    IPtr<IDFRealBuffer> Got = Supports<IDFRealBuffer>(Down->Deliveries().at(0).Buffer);
    ASSERT_TRUE(Got);
    for (Integer I = 0; I < 4; ++I)
        EXPECT_EQ(Got->GetItem(I), 1.0) << I;
    EXPECT_EQ(Buffer->GetItem(2), 99.0);
}

// What a sink connected at a given moment of a stream receives first.
TEST_F(BufferPins, LateSinksReceiveTheRememberedStartOnly) {
    // Each case runs its steps on the source and then connects a late sink. Only a remembered
    // start with its rate (11025) may be replayed: pauses and buffers are not, and a stop or
    // end-stop leaves nothing to replay.
    struct TCase {
        const char* What;
        std::vector<std::function<void(TDFPNSourcePin*)>> Before;
        Boolean SourceSideConnect;
        std::vector<std::string> Expected;
        Real Rate;
    };
    auto Start = [](TDFPNSourcePin* S) { S->Notify(NewOperation<TPNStartSampleRateOperation>(11025.0)); };
    auto Stop = [](TDFPNSourcePin* S) { S->Stop(); };
    auto EndStop = [](TDFPNSourcePin* S) { S->EndStop(); };
    auto Pause = [](TDFPNSourcePin* S) { S->Notify(NewOperation<TPNDFPauseOperation>()); };
    auto Buffer = [](TDFPNSourcePin* S) { S->SubmitBuffer(Reals().Get()); };
    const TCase Cases[] = {
        {"nothing sent", {}, false, {}, 0},
        {"after start", {Start}, false, {"TPNStartSampleRateOperation"}, 11025.0},
        {"after start, from the source side", {Start}, true, {"TPNStartSampleRateOperation"}, 11025.0},
        {"after start, pause and buffers", {Start, Pause, Buffer}, false, {"TPNStartSampleRateOperation"}, 11025.0},
        {"after stop", {Start, Stop}, false, {}, 0},
        {"after end-stop", {Start, EndStop}, false, {}, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        auto* Source = Create<TDFPNRealSourcePin>(Up, nullptr, nullptr, Up->Event());
        // The early sink has an empty event and records nothing. It only gives the source a
        // connection while the steps run.
        auto* Early = Create<TDFPNRealSinkPin>(Up, nullptr, TDFOperationEvent{});
        ASSERT_TRUE(Early->Connect(Source));
        for (const auto& Step : C.Before)
            Step(Source);
        Down->Clear();
        auto* Late = Create<TDFPNRealSinkPin>(Down, nullptr, Down->Event());
        // Both connect directions, from the sink and from the source, must replay the same way.
        ASSERT_TRUE(C.SourceSideConnect ? Source->Connect(Late) : Late->Connect(Source));
        EXPECT_EQ(Down->Kinds(), C.Expected);
        if (!C.Expected.empty()) {
            EXPECT_EQ(Down->Deliveries()[0].SampleRate, C.Rate);
        }
        ::Free(Late);
        ::Free(Early);
        ::Free(Source);
    }
}

TEST_F(BufferPins, OnConnectRunsOnceAfterTheReplay) {
    struct TConnectCounter : TObject {
        std::vector<std::string>* Log;
        void Connected(TObject*) { Log->push_back("connect"); }
    };
    // Records the order of replay and connect event in one log.
    std::vector<std::string> Log;
    // Counter receives the source's connect event and appends to Log.
    TConnectCounter Counter;
    Counter.Log = &Log;
    auto* Source = Pin<TDFPNSourcePin>(Up, nullptr, nullptr, TDFOperationEvent{},
                                          MakeMethod<&TConnectCounter::Connected>(&Counter));
    Source->Notify(NewOperation<TPNStartOperation>());
    for (Boolean FromSource : {false, true}) {
        SCOPED_TRACE(FromSource ? "source side" : "sink side");
        Log.clear();
        Down->Clear();
        auto* Sink = Create<TDFPNSinkPin>(Down, nullptr, Down->Event());
        ASSERT_TRUE(FromSource ? Source->Connect(Sink) : Sink->Connect(Source));
        const std::vector<std::string> Replayed = Down->Kinds();
        // Putting the replayed kinds ahead of the log entries makes the expectation require
        // exactly one replayed start and exactly one connect call for each direction.
        Log.insert(Log.begin(), Replayed.begin(), Replayed.end());
        EXPECT_EQ(Log, (std::vector<std::string>{"TPNStartOperation", "connect"}));
        ::Free(Sink);
    }
}

// Four ways of detaching a sink after a start must each leave it disconnected with exactly one
// stop delivered.
TEST_F(BufferPins, DetachedSinkReceivesOneStop) {
    struct TCase {
        const char* What;
        std::function<void(TDFPNSourcePin*, TDFPNSinkPin*)> Detach;
    };
    const TCase Cases[] = {
        {"sink disconnects", [](TDFPNSourcePin*, TDFPNSinkPin* K) { K->Disconnect(); }},
        {"source disconnects the sink", [](TDFPNSourcePin* S, TDFPNSinkPin* K) { S->DisconnectFrom(K); }},
        {"source disconnects all", [](TDFPNSourcePin* S, TDFPNSinkPin*) { S->Disconnect(); }},
        {"sink connects elsewhere", [this](TDFPNSourcePin*, TDFPNSinkPin* K) {
             // Connecting the sink to another source detaches it from the first. The new source is
             // made with Pin so that TearDown frees it.
             K->Connect(Pin<TDFPNSourcePin>(K->GetOwner(), nullptr, nullptr));
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        auto* Source = Create<TDFPNSourcePin>(Up, nullptr, nullptr);
        auto* Sink = Create<TDFPNSinkPin>(Down, nullptr, Down->Event());
        ASSERT_TRUE(Sink->Connect(Source));
        Source->Notify(NewOperation<TPNStartOperation>());
        Down->Clear();
        C.Detach(Source, Sink);
        EXPECT_FALSE(Source->IsConnectedTo(Sink));
        EXPECT_EQ(Down->Kinds(), (std::vector<std::string>{"TPNStopOperation"}));
        ::Free(Sink);
        ::Free(Source);
    }
}

// The remembered start follows the stream. Pause, resume and clock operations leave it unchanged,
// any start kind replaces it, and stop or end-stop clear it.
TEST_F(BufferPins, RememberedStartFollowsStartsAndStops) {
    auto* Source = Pin<TDFPNSourcePin>(Up, nullptr, nullptr);
    struct TStep {
        IPtr<IPNNotifyOperation> Operation;
        Boolean Remembered; // the step's operation is remembered after it
        Boolean Cleared;    // nothing is remembered after it
    };
    IPtr<IPNNotifyOperation> First = NewOperation<TPNStartSampleRateOperation>(8000.0);
    const TStep Steps[] = {
        {First, true, false},
        {NewOperation<TPNDFPauseOperation>(), false, false},
        {NewOperation<TPNDFResumeOperation>(), false, false},
        {NewOperation<TPNClockOperation>(), false, false},
        {NewOperation<TPNStartRateOperation>(5.0f), true, false},
        {NewOperation<TPNEndStopOperation>(), false, true},
        {NewOperation<TPNStartOperation>(), true, false},
        {NewOperation<TPNStopOperation>(), false, true},
    };
    IPtr<IPNNotifyOperation> Expected;
    for (const TStep& S : Steps) {
        SCOPED_TRACE(S.Operation->Instance()->ClassName());
        Source->Notify(S.Operation);
        if (S.Remembered)
            Expected = S.Operation;
        if (S.Cleared)
            Expected.Reset();
        // Pointers are compared, so the source must hold the very operation object it was notified
        // with.
        EXPECT_TRUE(Source->StartOperation() == Expected);
    }
}

// Operations raised at a sink must reach the source owner's event. The pin recorded must be the
// source, and the pump carried must be Down.
TEST_F(BufferPins, OperationsFromDownstreamReachTheSourceOwner) {
    auto* Source = Pin<TDFPNIntegerSourcePin>(Up, nullptr, nullptr, Up->Event());
    auto* Sink = Pin<TDFPNIntegerSinkPin>(Down, nullptr, Down->Event());
    ASSERT_TRUE(Sink->Connect(Source));
    Sink->MasterPump(Down);
    Sink->BCBNotify(NewOperation<TPNPumpRequestOperation>());
    EXPECT_EQ(Up->Kinds(), (std::vector<std::string>{"TPNMasterPumpOperation", "TPNPumpRequestOperation"}));
    EXPECT_EQ(Up->Deliveries()[0].Pin, Source);
    EXPECT_EQ(dynamic_cast<TPNMasterPumpOperation*>(Up->Deliveries()[0].Operation->Instance())->Pump, Down);
}

TEST_F(BufferPins, PinsWithoutOperationEventAnswerNothing) {
    auto* Source = Pin<TDFPNSourcePin>(Up, nullptr, nullptr);
    auto* Sink = Pin<TDFPNSinkPin>(Down, nullptr);
    TGUID ID = IPNDFGenericStream::IID;
    // Without an operation event, dispatching to either pin must give an empty result.
    EXPECT_TRUE(Source->DispatchData(&ID, NewOperation<TPNStopOperation>(), {}).Empty());
    EXPECT_TRUE(Sink->DispatchData(&ID, NewOperation<TPNStopOperation>(), {}).Empty());
}

// Passing true as the last argument lets this real source also feed scalar sinks. A buffer gives
// them its last element, so five values hand 4.5 to both the real sink and the float sink.
TEST_F(BufferPins, RealSourceWithFloatGivesLastElementToValueSinks) {
    struct TValue : TObject {
        std::vector<double> Seen;
        void Real(TPNPin*, ::Real V) { Seen.push_back(V); }
        void Float(TPNPin*, Single V) { Seen.push_back(V); }
    };
    TValue Values;
    auto* Source = Pin<TDFPNRealSourcePin>(Up, nullptr, nullptr, TDFOperationEvent{}, true);
    auto* RealSink = Pin<TPNRealSinkPin>(Down, MakeMethod<&TValue::Real>(&Values));
    auto* FloatSink = Pin<TPNFloatSinkPin>(Down, MakeMethod<&TValue::Float>(&Values));
    ASSERT_TRUE(RealSink->Connect(Source));
    ASSERT_TRUE(FloatSink->Connect(Source));
    const double Five[] = {0.5, 1.5, 2.5, 3.5, 4.5};
    Source->SubmitBuffer(TDFRealBuffer::CreateData(Five, 5).Get());
    EXPECT_EQ(Values.Seen, (std::vector<double>{4.5, 4.5}));
    // An empty buffer raises the range error, which SubmitBuffer swallows.
    Values.Seen.clear();
    // An empty buffer has no last element. The submit must still return an empty result and call
    // neither sink.
    EXPECT_TRUE(Source->SubmitBuffer(TDFRealBuffer::Create().Get()).Empty());
    EXPECT_TRUE(Values.Seen.empty());
    // Non-buffer operations do not reach scalar sinks.
    Source->Notify(NewOperation<TPNStartOperation>());
    EXPECT_TRUE(Values.Seen.empty());
}

// A supplied string must reach a string sink's change event, while the following stop must not
// call it.
TEST_F(BufferPins, StringSourceGivesSuppliedValuesToStringSinks) {
    struct TValue : TObject {
        std::vector<std::string> Seen;
        void Changed(TPNPin*, const std::string& V) { Seen.push_back(V); }
    };
    TValue Values;
    auto* Source = Pin<TDFPNStringSourcePin>(Up, nullptr, nullptr);
    auto* Sink = Pin<TPNStringSinkPin>(Down, MakeMethod<&TValue::Changed>(&Values));
    ASSERT_TRUE(Sink->Connect(Source));
    Source->Notify(NewOperation<TPNSuppliedStringOperation>("one"));
    Source->Notify(NewOperation<TPNStopOperation>());
    EXPECT_EQ(Values.Seen, (std::vector<std::string>{"one"}));
}

// Handlers of each buffer kind as DFStreamSubmit sees them.
TEST_F(BufferPins, StreamSubmitDividesStartRatesByElementSize) {
    // DFStreamSubmit divides a start's rate by the handler's element size. The 8000 rate becomes
    // 1000 for reals (8 bytes) and 2000 for integers (4 bytes), and stays 8000 for generic
    // buffers. A new link, or a handler without a buffer stream, gets nothing, and other
    // operations pass unchanged.
    auto* RealSink = Pin<TDFPNRealSinkPin>(Down, nullptr, Down->Event());
    auto* IntSink = Pin<TDFPNIntegerSinkPin>(Down, nullptr, Down->Event());
    auto* PlainSink = Pin<TDFPNSinkPin>(Down, nullptr, Down->Event());
    auto* ValueSink = Pin<TPNRealSinkPin>(Down);
    struct TCase {
        const char* What;
        TPNBasicPin* Handler;
        IPtr<IPNNotifyOperation> Operation;
        TPNNotifyState State;
        std::vector<std::string> Kinds;
        Real Rate;
    };
    auto Start = [] { return NewOperation<TPNStartSampleRateOperation>(8000.0); };
    const TCase Cases[] = {
        {"real buffers", RealSink, Start(), {}, {"TPNStartSampleRateOperation"}, 1000.0},
        {"integer buffers", IntSink, Start(), {}, {"TPNStartSampleRateOperation"}, 2000.0},
        {"generic buffers", PlainSink, Start(), {}, {"TPNStartSampleRateOperation"}, 8000.0},
        {"new link", RealSink, Start(), TPNNotifyState{}.Include(nsNewLink), {}, 0},
        {"no buffer stream", ValueSink, Start(), {}, {}, 0},
        {"other operations unchanged", RealSink, NewOperation<TPNStopOperation>(), {}, {"TPNStopOperation"}, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        Down->Clear();
        TGUID ID = IPNDFChannelStream::IID;
        // The call is made with no sender and the channel stream ID for every case, so the handler
        // alone decides the outcome.
        DFStreamSubmit(nullptr, C.Handler, &ID, C.Operation, C.State);
        EXPECT_EQ(Down->Kinds(), C.Kinds);
        if (!C.Kinds.empty()) {
            EXPECT_EQ(Down->Deliveries()[0].SampleRate, C.Rate);
        }
    }
}

// Operations are recognised by class. A sample-rate start counts as a start, a supplied buffer
// counts as supplied, and pause and resume are neither a start nor a stop.
TEST(BufferOperations, KindsAreRecognisedByClass) {
    struct TCase {
        IPtr<IPNNotifyOperation> Operation;
        Boolean Start, Stop, Supplied;
    };
    const TCase Cases[] = {
        {NewOperation<TPNSuppliedBufferOperation>(Reals().Get()), false, false, true},
        {NewOperation<TPNStartSampleRateOperation>(44100.0), true, false, false},
        {NewOperation<TPNDFPauseOperation>(), false, false, false},
        {NewOperation<TPNDFResumeOperation>(), false, false, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Operation->Instance()->ClassName());
        EXPECT_EQ(OperationOf<TPNStartOperation>(C.Operation) != nullptr, C.Start);
        EXPECT_EQ(OperationOf<TPNStopOperation>(C.Operation) != nullptr, C.Stop);
        EXPECT_EQ(OperationOf<TPNSuppliedOperation>(C.Operation) != nullptr, C.Supplied);
    }
    // A pause must not be taken for a resume.
    EXPECT_FALSE(OperationOf<TPNDFResumeOperation>(NewOperation<TPNDFPauseOperation>()));
    IPtr<IPNNotifyOperation> Held = NewOperation<TPNStartSampleRateOperation>(11025.5);
    auto* Rate = OperationOf<TPNStartSampleRateOperation>(Held);
    // SampleRate keeps the double value, and Rate holds the same value as a float, which is exact
    // here because 11025.5 has a short binary fraction.
    EXPECT_EQ(Rate->SampleRate, 11025.5);
    EXPECT_EQ(Rate->Rate, 11025.5f);
}

} // namespace

namespace {

// A producer announcing and stopping streams while sinks join and leave on
// another thread: every joining sink sees a start, a stop or a buffer first,
// never an empty or torn remembered operation (run under TSan).
TEST_F(BufferPins, SinksJoinWhileAnotherThreadStartsAndStops) {
    auto* Source = Pin<TDFPNRealSourcePin>(Up, nullptr, nullptr, Up->Event());
    std::atomic<bool> Done{false};
    // The producer runs 300 rounds of start, buffer and stop. Every start rate is 8000 plus the
    // round number.
    std::thread Producer([&] {
        for (int I = 0; I < 300; ++I) {
            Source->Notify(NewOperation<TPNStartSampleRateOperation>(8000.0 + I));
            Source->SubmitBuffer(Reals().Get());
            Source->Stop();
        }
        Done = true;
    });
    int Joined = 0;
    // Joining continues until the producer is done and at least 20 sinks have joined, so joins
    // also happen after the last stop.
    while (!Done || Joined < 20) {
        Down->Clear();
        auto* Sink = Create<TDFPNRealSinkPin>(Down, nullptr, Down->Event());
        ASSERT_TRUE(Sink->Connect(Source));
        ::Free(Sink);
        for (const TBufferDelivery& D : Down->Deliveries()) {
            ASSERT_TRUE(D.Operation);
            if (D.Kind == "TPNStartSampleRateOperation") {
                // Any replayed start must carry a rate the producer actually sent, which is at
                // least 8000.
                EXPECT_GE(D.SampleRate, 8000.0);
            }
        }
        ++Joined;
    }
    Producer.join();
    // The producer's last action was a stop, so nothing may remain remembered.
    EXPECT_FALSE(Source->StartOperation());
}

} // namespace
