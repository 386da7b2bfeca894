// Connecting source and sink pins: values on link, converters from the
// registry (created, shared, freed), refusals and re-linking.
#include "PinsTestSupport.h"

namespace {

using PinsConnect = TPinsFixture;

TEST_F(PinsConnect, ValueIsSentOnLinkAndOnChange) {
    auto* Source = Create<TPNFloatSourcePin>(Form);
    std::vector<Single> Seen;
    struct TListener {
        std::vector<Single>* Seen;
        void Changed(TPNPin*, Single V) { Seen->push_back(V); }
    } L{&Seen};
    auto* Sink = Create<TPNFloatSinkPin>(Form, MakeMethod<&TListener::Changed>(&L));
    Source->SetValue(2.5f);
    ASSERT_TRUE(Sink->Connect(Source));
    EXPECT_EQ(Sink->SourcePin(), Source);
    EXPECT_EQ(Sink->Value(), 2.5f);
    EXPECT_EQ(Seen, std::vector<Single>({2.5f}));
    Source->SetValue(2.5f); // unchanged: nothing sent
    Source->SetValue(4.0f);
    EXPECT_EQ(Seen, std::vector<Single>({2.5f, 4.0f}));
    Free(Sink);
    EXPECT_EQ(Source->SinkCount(), 0);
    Free(Source);
}

TEST_F(PinsConnect, PinEventTakesOverTheNewLinkDelivery) {
    struct TListener {
        int Calls = 0;
        TPNNotifyResult Event(IPNBasicStream*, PDataTypeID, const IPtr<IPNNotifyOperation>& Op, TPNNotifyState S) {
            ++Calls;
            EXPECT_TRUE(S.Contains(nsNewLink));
            EXPECT_EQ(std::string(Op->Instance()->ClassName()), "TPNNotifyOperation");
            return {};
        }
    } L;
    auto* Source = Create<TPNFloatSourcePin>(Form, MakeMethod<&TListener::Event>(&L));
    auto* Sink = Create<TPNFloatSinkPin>(Form);
    Source->SetValue(2.5f); // no partner: the event is not called
    EXPECT_EQ(L.Calls, 0);
    ASSERT_TRUE(Sink->Connect(Source));
    EXPECT_EQ(L.Calls, 1);
    EXPECT_EQ(Sink->Value(), 0.0f);
    Free(Sink);
    Free(Source);
}

// A Float source and sinks that answer only the Real stream: the registry's
// Float-to-Real converter is created, shared, and freed with its last sink.
TEST_F(PinsConnect, ConverterFromRegistryIsSharedAndFreed) {
    const Integer LiveBefore = TPNFormatConverter::LiveCount();
    auto* Source = Create<TPNFloatSourcePin>(Form);
    Source->SetValue(2.5f);
    auto* A = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealStream::IID});
    auto* B = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealStream::IID});
    ASSERT_TRUE(A->Connect(Source));
    EXPECT_EQ(Source->ConverterCount(), 1);
    EXPECT_EQ(TPNFormatConverter::LiveCount(), LiveBefore + 1);
    IPtr<IPNFormatConverter> C = A->FormatConverter();
    ASSERT_TRUE(C);
    EXPECT_STREQ(C->Instance()->ClassName(), "TPNFloatToRealFormatConverter");
    EXPECT_TRUE(A->IsConnectedByConverterTo(Source));
    EXPECT_TRUE(Source->IsConnectedByConverterTo(A));
    // The sink linked through the converter hears the source's value.
    ASSERT_FALSE(A->Deliveries().empty());
    EXPECT_EQ(A->Deliveries().back().Value, 2.5);

    ASSERT_TRUE(B->Connect(Source));
    EXPECT_EQ(Source->ConverterCount(), 1);
    EXPECT_EQ(B->FormatConverter(), C);
    EXPECT_EQ(B->Deliveries().back().Value, 2.5);

    // One fan-out: both sinks get one Real.
    A->ClearDeliveries();
    B->ClearDeliveries();
    Source->SetValue(7.0f);
    ASSERT_EQ(A->Count(), 1u);
    ASSERT_EQ(B->Count(), 1u);
    EXPECT_EQ(A->Deliveries()[0].Kind, "TPNSuppliedRealOperation");
    EXPECT_EQ(A->Deliveries()[0].Value, 7.0);
    EXPECT_EQ(A->Deliveries()[0].DataType, IPNRealStream::IID);

    C.Reset();
    Free(A);
    EXPECT_EQ(Source->ConverterCount(), 1);
    Free(B);
    EXPECT_EQ(Source->ConverterCount(), 0);
    EXPECT_EQ(TPNFormatConverter::LiveCount(), LiveBefore);
    Free(Source);
}

TEST_F(PinsConnect, SharedConverterInputIsCalledOncePerFanOut) {
    auto* Source = Create<TPNFloatSourcePin>(Form);
    auto* A = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealStream::IID});
    auto* B = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealStream::IID});
    auto* Direct = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNFloatStream::IID});
    ASSERT_TRUE(A->Connect(Source));
    ASSERT_TRUE(B->Connect(Source));
    ASSERT_TRUE(Direct->Connect(Source));
    // The converter's output pin serves both sinks: exactly one delivery each
    // means its input received the operation exactly once.
    for (int I = 1; I <= 3; ++I) {
        A->ClearDeliveries();
        B->ClearDeliveries();
        Source->SetValue(static_cast<Single>(I));
        EXPECT_EQ(A->Count(), 1u);
        EXPECT_EQ(B->Count(), 1u);
    }
    auto Entries = Source->EntriesSnapshot();
    ASSERT_EQ(Entries.size(), 3u);
    EXPECT_EQ(Entries[0].ConnectionPin, Entries[1].ConnectionPin); // the converter's input
    EXPECT_EQ(Entries[2].ConnectionPin, Direct);
    Free(A);
    Free(B);
    Free(Direct);
    Free(Source);
}

TEST_F(PinsConnect, RefusalsAndRelinking) {
    auto* Source1 = Create<TPNFloatSourcePin>(Form);
    auto* Source2 = Create<TPNRealSourcePin>(Form);
    auto* Sink = Create<TPNFloatSinkPin>(Form);
    auto* Bool = Create<TPNBoolSinkPin>(Form);
    EXPECT_FALSE(Sink->ConnectAfter(Sink, nullptr));
    EXPECT_FALSE(Source1->ConnectAfter(Source1, nullptr));
    EXPECT_FALSE(Bool->Connect(Source1)); // no common type, no converter
    EXPECT_FALSE(Source1->Connect(Bool));
    EXPECT_EQ(Source1->SinkCount(), 0);
    EXPECT_TRUE(Bool->Connect(nullptr)); // unlinked: nothing to do

    ASSERT_TRUE(Source1->Connect(Sink)); // from the source side
    EXPECT_TRUE(Sink->Connect(Source1));  // again: no second entry
    EXPECT_EQ(Source1->SinkCount(), 1);
    ASSERT_TRUE(Sink->Connect(Source2)); // replaces the first source
    EXPECT_EQ(Source1->SinkCount(), 0);
    EXPECT_EQ(Source2->SinkCount(), 1);
    EXPECT_EQ(Sink->SourcePin(), Source2);
    EXPECT_EQ(Sink->DownStreamID(), IPNFloatStream::IID);
    EXPECT_EQ(Sink->GetDownStreamLinkName(), "Float");

    // Disconnecting from either side.
    Source2->DisconnectFrom(Sink);
    EXPECT_EQ(Sink->SourcePin(), nullptr);
    ASSERT_TRUE(Sink->Connect(Source2));
    Free(Source2); // the sink forgets a destroyed source
    EXPECT_EQ(Sink->SourcePin(), nullptr);
    EXPECT_EQ(Sink->GetUpStreamLinkName(), "");
    EXPECT_TRUE(Sink->UpStreamID().IsNull());
    Free(Sink);
    Free(Bool);
    Free(Source1);
}

TEST_F(PinsConnect, DesignModeMustAgreeExceptForPlaceholders) {
    auto* Source = Create<TPNFloatSourcePin>(Form);
    auto* Other = Create<TComponent>(nullptr);
    Other->SetDesigning(true);
    auto* Sink = Create<TPNFloatSinkPin>(Other);
    EXPECT_FALSE(Sink->Connect(Source));
    // A link stored only on the sink end reaches a placeholder at run time.
    auto* Runtime = Create<TPNFloatSinkPin>(Form);
    TPNBasicPin* U = GetByNameCreate(Form, ptSource, "Form1.Missing.OutputPin", "Form1.Missing.OutputPin",
                                     "Form1.X.InputPin");
    ASSERT_NE(dynamic_cast<TPNUnloadedPin*>(U), nullptr);
    EXPECT_TRUE(Runtime->Connect(U));
    EXPECT_EQ(Runtime->SourcePin(), U);
    // The real pin, once it exists, takes the link over.
    static_cast<TPNUnloadedPin*>(U)->PopulatePinAndDestroy(Source);
    EXPECT_EQ(Runtime->SourcePin(), Source);
    EXPECT_EQ(Source->SinkCount(), 1);
    Free(Runtime);
    Free(Sink);
    Free(Other);
    Free(Source);
}

TEST_F(PinsConnect, SinkUpstreamNotifyReachesTheClockSource) {
    struct TListener {
        int Calls = 0;
        TPNNotifyState Last;
        TPNNotifyResult Event(TPNBasicPin*, PDataTypeID, const IPtr<IPNNotifyOperation>&, TPNNotifyState S) {
            ++Calls;
            Last = S;
            return {nrDataChanged};
        }
        int Ticks = 0;
        void Tick(TPNPin*) { ++Ticks; }
    } L;
    auto* Source = Create<TPNClockSourcePin>(Form, MakeMethod<&TListener::Event>(&L));
    auto* Sink = Create<TPNClockSinkPin>(Form, MakeMethod<&TListener::Tick>(&L));
    ASSERT_TRUE(Sink->Connect(Source));
    EXPECT_EQ(Sink->UpStreamID(), IPNClockStream::IID);
    // The clock submit routine delivers and answers the empty result.
    TPNNotifyResult R = Sink->Notify(NewOperation<TPNStopOperation>());
    EXPECT_TRUE(R.Empty());
    EXPECT_EQ(L.Calls, 1);
    EXPECT_TRUE(L.Last.Contains(nsLastIteration));
    const int Before = L.Ticks;
    Source->Clock();
    EXPECT_EQ(L.Ticks, Before + 1);
    Free(Sink);
    Free(Source);
}

} // namespace

namespace {

using PinsConnectionError = TPinsFixture;

// ConnectionError names why Connect refuses, whichever pin is asked, and is
// empty for a link Connect makes.
TEST_F(PinsConnectionError, NamesTheReasonConnectRefusesWith) {
    auto* FloatSource = Create<TPNFloatSourcePin>(AddComponent("Src"));
    auto* RealSource = Create<TPNRealSourcePin>(AddComponent("Real"));
    auto* FloatSink = Create<TPNFloatSinkPin>(AddComponent("Dst"));
    auto* BoolSink = Create<TPNBoolSinkPin>(AddComponent("Flag"));
    auto* LoopSink = Create<TPNFloatSinkPin>(AddComponent("Loop"));
    FloatSource->FunctionSources()->Add(LoopSink); // the source depends on it
    auto* Designed = AddForm("Designed");
    Designed->SetDesigning(true);
    auto* DesignSink = Create<TPNFloatSinkPin>(Designed);
    struct TCase {
        const char* What;
        TPNBasicPin *A, *B;
        std::vector<std::string> Named; // the reason holds each of these; none: empty
    } Cases[] = {
        {"itself", FloatSink, FloatSink, {"Form1.Dst", "itself"}},
        {"two sources", FloatSource, RealSource, {"Form1.Src", "Form1.Real", "both source pins"}},
        {"two sinks", FloatSink, BoolSink, {"Form1.Dst", "Form1.Flag", "both sink pins"}},
        {"types, asked on the sink", BoolSink, FloatSource,
         {"Form1.Src", "offers Float", "Form1.Flag", "accepts Boolean", "no registered converter"}},
        {"types, asked on the source", FloatSource, BoolSink, {"offers Float", "accepts Boolean"}},
        {"design mode", DesignSink, FloatSource, {"design mode"}},
        {"a loop", LoopSink, FloatSource, {"Form1.Src", "depends on", "Form1.Loop", "loop"}},
        {"types that meet", FloatSink, FloatSource, {}},
        {"a converter from the registry", RealSource, FloatSink, {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string Reason = C.A->ConnectionError(C.B);
        EXPECT_EQ(Reason.empty(), C.Named.empty()) << Reason;
        for (const std::string& N : C.Named)
            EXPECT_NE(Reason.find(N), std::string::npos) << "\"" << N << "\" not in: " << Reason;
        // The reason goes with the pins' own answer, asked either way round
        // (two sinks once handed the question back and forth for ever), and
        // with Connect's (each link made is undone).
        EXPECT_EQ(C.A->CanConnectAfter(C.B, nullptr, true), C.Named.empty());
        EXPECT_EQ(C.B->CanConnectAfter(C.A, nullptr, true), C.Named.empty());
        EXPECT_EQ(C.A->Connect(C.B), C.Named.empty());
        if (C.Named.empty()) {
            EXPECT_EQ(C.A->ConnectionError(C.B), "") << "linked already";
            (dynamic_cast<TPNSinkPin*>(C.A) ? C.A : C.B)->Connect(nullptr);
        }
    }
    for (TPNBasicPin* P : {static_cast<TPNBasicPin*>(FloatSource), static_cast<TPNBasicPin*>(RealSource),
                           static_cast<TPNBasicPin*>(FloatSink), static_cast<TPNBasicPin*>(BoolSink),
                           static_cast<TPNBasicPin*>(LoopSink), static_cast<TPNBasicPin*>(DesignSink)})
        Free(P);
}

} // namespace
