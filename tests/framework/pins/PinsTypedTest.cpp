// Typed pins and the standard converters: conversions, ranged pins and the
// time position of the Int64 time-ranged state pin.
#include "PinsTestSupport.h"

namespace {

using PinsTyped = TPinsFixture;

// Each sink picks its own stream from the same Real source, and the current value reaches both on
// connecting, with no send needed before the checks below.
TEST_F(PinsTyped, RealSourceRoundsForAFloatSink) {
    auto* Source = Create<TPNRealSourcePin>(Form);
    auto* Float = Create<TPNFloatSinkPin>(Form);
    auto* Real = Create<TPNRealSinkPin>(Form);
    Source->SetValue(0.1);
    ASSERT_TRUE(Float->Connect(Source));
    ASSERT_TRUE(Real->Connect(Source));
    // The Float sink holds 0.1 rounded to Single, which equals 0.1f but not the double 0.1, while
    // the Real sink keeps 0.1 exactly.
    EXPECT_EQ(Float->Value(), 0.1f);
    EXPECT_EQ(Real->Value(), 0.1);
    // GetConnectionID reports the stream type each link carries: Real for the Real sink and Float
    // for the Float sink.
    EXPECT_EQ(Source->GetConnectionID(Real), IPNRealStream::IID);
    EXPECT_EQ(Source->GetConnectionID(Float), IPNFloatStream::IID);
    Source->SubmitReal(0.1); // sends although unchanged
    // -3.25 is exact in a Single, so both sinks compare equal to it after the change.
    Source->SetValue(-3.25);
    EXPECT_EQ(Float->Value(), -3.25f);
    EXPECT_EQ(Real->Value(), -3.25);
    for (TPNBasicPin* P : std::initializer_list<TPNBasicPin*>{Float, Real, Source})
        Free(P);
}

// A ranged Real source gives the full value and range to a partner answering the ranged stream,
// but only a plain notice to a Clock partner on linking; a later range change reaches both.
TEST_F(PinsTyped, RangedSourceServesEachKindOfPartner) {
    auto* Source = Create<TPNRealRangedSourcePin>(Form);
    auto* Ranged = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNRealRangedStream::IID});
    auto* Clock = Create<TRecordingSinkPin>(Form, std::initializer_list<TGUID>{IPNClockStream::IID});
    // The value 5 in 0..10 is set before linking, so the ranged sink's connect-time delivery is a
    // value-range operation carrying 5.
    Source->SubmitValueRange(5, 0, 10);
    ASSERT_TRUE(Ranged->Connect(Source));
    ASSERT_TRUE(Clock->Connect(Source));
    EXPECT_EQ(Ranged->Deliveries().back().Kind, "TPNSuppliedRealValueRangeOperation");
    EXPECT_EQ(Ranged->Deliveries().back().Value, 5);
    EXPECT_EQ(Clock->Deliveries().back().Kind, "TPNNotifyOperation"); // plain new-link notice
    // Only the range changes here, so both sinks get a range operation, the Clock sink included
    // even though linking gave it only a plain notice.
    Source->SetMax(20);
    EXPECT_EQ(Ranged->Deliveries().back().Kind, "TPNSuppliedRealRangeOperation");
    EXPECT_EQ(Clock->Deliveries().back().Kind, "TPNSuppliedRealRangeOperation");
    for (TPNBasicPin* P : std::initializer_list<TPNBasicPin*>{Ranged, Clock, Source})
        Free(P);
}

// The converters as the registry builds them, fed through their input pins.
struct TConverted {
    IPtr<IPNFormatConverter> Converter;
    TRecordingSinkPin* Out;
    // Builds the converter class registered for AIn to AOut, links a sink answering AOut to its
    // output, then clears what linking delivered so a test sees only what Feed causes.
    TConverted(const TGUID& AIn, const TGUID& AOut, TComponent* AOwner) {
        Converter = CreateConverter(GetTypeConverterClass(AIn, AOut));
        Out = Create<TRecordingSinkPin>(AOwner, std::initializer_list<TGUID>{AOut});
        EXPECT_TRUE(Out->Connect(Converter->Instance()->OutputPin()));
        Out->ClearDeliveries();
    }
    // Out is freed while Converter still holds the converter and its output pin, and only then is
    // that reference dropped.
    ~TConverted() {
        Free(Out);
        Converter.Reset();
    }
    // Calls the input pin's DispatchData directly with the Clock stream ID and an empty state,
    // with no source pin involved; the converter's reaction arrives as deliveries on Out.
    void Feed(const IPtr<IPNNotifyOperation>& Op) {
        TPNSinkPin* In = Converter->Instance()->InputPin();
        In->DispatchData(&IPNClockStream::IID, Op, {});
    }
};

TEST_F(PinsTyped, StandardConverterTable) {
    struct TCase {
        const char* What;
        TGUID In, Out;
        IPtr<IPNNotifyOperation> Op;
        const char* Kind; // nullptr: nothing leaves the converter
        // 1 << 53 is 9007199254740992, still exact in a double; 16777217 lies halfway between the
        // Singles 16777216 and 16777218 and rounds to the even one, 16777216.
        double Value;
    } Cases[] = {
        {"Float to Real widens exactly", IPNFloatStream::IID, IPNRealStream::IID,
         NewOperation<TPNSuppliedSingleOperation>(0.1f), "TPNSuppliedRealOperation", double(0.1f)},
        {"Int64 to Real", IPNInt64Stream::IID, IPNRealStream::IID,
         NewOperation<TPNSuppliedInt64Operation>(Int64(1) << 53), "TPNSuppliedRealOperation", 9007199254740992.0},
        {"Int64 to Float rounds to Single", IPNInt64Stream::IID, IPNFloatStream::IID,
         NewOperation<TPNSuppliedInt64Operation>(16777217), "TPNSuppliedSingleOperation", 16777216.0},
        {"Int64 value to ranged Real gives a Single", IPNInt64RangedStream::IID, IPNRealRangedStream::IID,
         NewOperation<TPNSuppliedInt64Operation>(3), "TPNSuppliedSingleOperation", 3.0},
        {"Int64 value range to ranged Real", IPNInt64RangedStream::IID, IPNRealRangedStream::IID,
         NewOperation<TPNSuppliedInt64ValueRangeOperation>(4, 0, 8), "TPNSuppliedRealValueRangeOperation", 4.0},
        {"Int range only updates the input", IPNIntRangedStream::IID, IPNRealRangedStream::IID,
         NewOperation<TPNSuppliedIntRangeOperation>(1, 9), nullptr, 0},
        {"Integer input reacts to nothing", IPNIntegerStream::IID, IPNRealStream::IID,
         NewOperation<TPNSuppliedInt64Operation>(5), nullptr, 0},
    };
    // Each case gets a fresh converter, so deliveries never carry over between cases.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TConverted T(C.In, C.Out, Form);
        T.Feed(C.Op);
        auto D = T.Out->Deliveries();
        // With no expected kind the converter must send nothing at all, as for a range-only update
        // or an Integer-input converter fed an Int64 operation.
        if (!C.Kind) {
            EXPECT_TRUE(D.empty());
            continue;
        }
        // ASSERT ends the whole test on failure, not just this case, so D[0] is never read from an
        // empty list.
        ASSERT_EQ(D.size(), 1u);
        EXPECT_EQ(D[0].Kind, C.Kind);
        EXPECT_EQ(D[0].Value, C.Value);
    }
    // An Int range sends nothing onward, as the table shows, but is kept by the input pin, read
    // back through Min and Max.
    TConverted Ranged(IPNIntRangedStream::IID, IPNRealRangedStream::IID, Form);
    Ranged.Feed(NewOperation<TPNSuppliedIntRangeOperation>(1, 9));
    // The cast relies on this converter's input pin being a TPNIntAndRangedSinkPin.
    auto* In = static_cast<TPNIntAndRangedSinkPin*>(Ranged.Converter->Instance()->InputPin());
    EXPECT_EQ(In->Min(), 1);
    EXPECT_EQ(In->Max(), 9);
    // Int to Float, called directly: 16777217 becomes the Single 16777216.
    TConverted IntToFloat(IPNIntegerStream::IID, IPNFloatStream::IID, Form);
    // The change handler is called with a null pin, so only the conversion itself runs, without
    // any input pin dispatch.
    static_cast<TPNIntToFloatFormatConverter*>(IntToFloat.Converter->Instance())->InputChanged(nullptr, 16777217);
    ASSERT_EQ(IntToFloat.Out->Count(), 1u);
    EXPECT_EQ(IntToFloat.Out->Deliveries()[0].Value, 16777216.0);
}

TEST_F(PinsTyped, TimePositionOfTheInt64TimeRangedStatePin) {
    using S = TPNInt64TimeRangedStatePin::TState;
    const TDateTime D(45000.0), D1(45001.0);
    struct TCase {
        const char* What;
        S State;
        // The position is Value's share of Min..Max laid over the two dates, e.g. 50 of 0..100
        // over 45000..45001 gives 45000.5; an empty range gives the first date, and 200 of 0..100
        // gives 45002. With 172800000 units over one day of 86400000 ms each unit is half a
        // millisecond, so 1 gives 0.5 ms, rounded to 0, and 3 gives 1.5 ms, rounded to 2 ms.
        double Expected;
    } Cases[] = {
        {"middle", {D, D1, 0, 100, 50}, 45000.5},
        {"empty value range", {D, D1, 7, 7, 100}, 45000.0},
        {"outside the range, not clamped", {D, D1, 0, 100, 200}, 45002.0},
        {"half a millisecond rounds to even (0)", {TDateTime(0), TDateTime(1), 0, 172800000, 1}, 0.0},
        {"one and a half rounds to even (2)", {TDateTime(0), TDateTime(1), 0, 172800000, 3}, 2.0 / 86400000},
        {"64-bit range", {D, D1, 0, Int64(1) << 40, Int64(1) << 39}, 45000.5},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // The comparison is exact, so any rounding other than to whole milliseconds would fail.
        EXPECT_EQ(TPNInt64TimeRangedStatePin::TimePosition(C.State).Value, C.Expected);
    }
    // 43200000 ms is half of the 86400000 ms in a day, so day 1.0 becomes 1.5.
    EXPECT_EQ(AddMilliseconds(TDateTime(1.0), 43200000).Value, 1.5);
}

TEST_F(PinsTyped, Int64RangesTravelWithAllTheirBits) {
    struct TListener {
        Int64 Min = 0, Max = 0;
        void Range(TPNPin*, Int64 AMin, Int64 AMax, TDateTime, TDateTime) {
            Min = AMin;
            Max = AMax;
        }
    } L;
    auto* A = Create<TPNInt64TimeRangedStatePin>(Form);
    // The second argument is left empty and the third binds L.Range, whose calls record the range
    // B receives.
    auto* B = Create<TPNInt64TimeRangedStatePin>(Form, TPNInt64DateTimeValueRangeChangeEvent{},
                                                 MakeMethod<&TListener::Range>(&L));
    ASSERT_TRUE(A->Connect(B));
    // Plus and minus 2^40 need more than 32 bits, so any narrowing on the way would show in L.
    A->SubmitRange(-(Int64(1) << 40), Int64(1) << 40, TDateTime(0), TDateTime(1));
    EXPECT_EQ(L.Min, -(Int64(1) << 40));
    EXPECT_EQ(L.Max, Int64(1) << 40);
    // Value and range travel together; B's state takes both the value 5 and the upper bound 10.
    A->SubmitValueRange(5, 0, 10, TDateTime(0), TDateTime(1));
    EXPECT_EQ(B->State().Value, 5);
    EXPECT_EQ(B->State().Max, 10);
    Free(A);
    Free(B);
}

} // namespace
