// Registrations after start-up (stream types, buffer-type table, converters)
// and the converters the framework creates from the registry.
#include "streaming/DFStreamTypesRegistry.h"

#include <functional>

#include "framework/PNStdTypesPins.h"
#include "streaming/DFSimpleDataBufferTyped.h"
#include "streaming/DFStreamTypesConverters.h"
#include "tests/support/BufferPinSupport.h"

namespace {

// Searches StreamTypeRegistry linearly for the first entry with this ID. When no entry matches, it
// records a non-fatal failure and returns a static default-constructed entry, so callers can keep
// reading fields instead of holding a dangling reference. The default entry's fields then mismatch
// the expected values and add their own failures.
const TPNStreamTypeEntry& EntryOf(const TGUID& ID) {
    for (const TPNStreamTypeEntry& E : StreamTypeRegistry)
        if (E.ID == ID)
            return E;
    static const TPNStreamTypeEntry None{};
    ADD_FAILURE() << "no entry for " << StreamTypeIDToString(ID);
    return None;
}

// Each registered stream type must carry the tabled display name, colour flag, colour, line
// thickness and send routine, both in its registry entry and through GetStreamTypeDisplayName.
TEST(BufferStreamRegistry, StreamTypesAfterStartUp) {
    struct TCase {
        TGUID ID;
        const char* Name;
        Boolean HasColor;
        std::uint32_t Color;
        Single Thickness;
        Boolean Send;
    };
    const TCase Cases[] = {
        {IPNDFBinaryStream::IID, "DF binary buffer", true, 0xFF0000, 2.0f, true},
        {IPNDFRealStream::IID, "DF real buffer", true, 0x0000FF, 2.0f, true},
        {IPNDFIntegerStream::IID, "DF integer buffer", true, 0xFF00FF, 2.0f, true},
        {IPNDFComplexStream::IID, "DF complex buffer", true, 0xFFFF00, 2.0f, true},
        {DFUniversalBufferStreamID, "DF Universal buffer", true, 0xC0C0C0, 2.0f, false},
        {IPNDFChannelStream::IID, "DF Generic buffer", true, 0xC0C0C0, 2.0f, true},
        {DFPairedBuffersStreamID, "DF Paired Buffers", true, 0xC0C0C0, 3.0f, true},
        {IPNDFStringStream::IID, "DF String", true, 0x808000, 2.0f, true},
        {IPNDFRealMatrixStream::IID, "DF Real Matrix", true, 0x0000FF, 3.0f, true},
        {DFUserControlStreamID, "User control", false, 0, 0.0f, false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TPNStreamTypeEntry& E = EntryOf(C.ID);
        EXPECT_EQ(E.Name, C.Name);
        EXPECT_EQ(GetStreamTypeDisplayName(C.ID), C.Name);
        EXPECT_EQ(E.HasColor, C.HasColor);
        // Colour and thickness are compared only for entries that have a colour, so the zeros in
        // the user-control row are never checked.
        if (C.HasColor) {
            EXPECT_EQ(static_cast<std::uint32_t>(E.Color), C.Color);
            EXPECT_EQ(E.Thickness, C.Thickness);
        }
        // A true Send requires the routine to be DFStreamSubmit. A false one also requires it to
        // be null, so any other non-null routine fails either way.
        EXPECT_EQ(E.SendFunction == &DFStreamSubmit, C.Send);
        if (!C.Send) {
            EXPECT_EQ(E.SendFunction, nullptr);
        }
    }
}

// The first five entries of BufferStreamTypes, in this order, must create buffers of the listed
// interface with SampleSize bytes per element. For example, the real entry's CreateFunction(5)
// must give 5 elements and 5 * 8 = 40 bytes.
TEST(BufferStreamRegistry, BufferTypeTableCreatesBuffersOfEachKind) {
    struct TCase {
        TGUID ID;
        std::int32_t SampleSize;
        std::function<bool(IDFData*)> IsKind;
    };
    auto Block = [](IDFData* B) { return bool(Supports<IDFBlockBuffer>(B)); };
    auto Real = [](IDFData* B) { return bool(Supports<IDFRealBuffer>(B)); };
    auto Int = [](IDFData* B) { return bool(Supports<IDFIntegerBuffer>(B)); };
    auto Complex = [](IDFData* B) { return bool(Supports<IDFComplexBuffer>(B)); };
    const TCase Cases[] = {
        {IPNDFChannelStream::IID, 1, Block}, {IPNDFBinaryStream::IID, 1, Block}, {IPNDFRealStream::IID, 8, Real},
        {IPNDFIntegerStream::IID, 4, Int},   {IPNDFComplexStream::IID, 16, Complex},
    };
    // This stops the test before the loop indexes past the table's end.
    ASSERT_GE(BufferStreamTypes.size(), std::size(Cases));
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const TCase& C = Cases[I];
        SCOPED_TRACE(StreamTypeIDToString(C.ID));
        // Entries are matched by position, so the table's order is part of what is checked.
        const TDFPNStreamTypeEntry& E = BufferStreamTypes[I];
        EXPECT_TRUE(E.ID == C.ID);
        EXPECT_EQ(E.SampleSize, C.SampleSize);
        // Both routines must be set, because CreateFunction is called on the next line.
        ASSERT_TRUE(E.CreateFunction && E.UpdateFunction);
        IPtr<IDFData> B = E.CreateFunction(5);
        EXPECT_TRUE(C.IsKind(B.Get()));
        IPtr<IDFDataBuffer> Data = Supports<IDFDataBuffer>(B);
        EXPECT_EQ(Data->GetSize(), 5u);
        EXPECT_EQ(Data->GetByteSize(), 5u * C.SampleSize);
    }
}

// MakeNothing and UpdateNothingHere are non-null routines with distinct addresses, used only to
// tell which registration's routines were kept.
IPtr<IDFData> MakeNothing(Cardinal) { return nullptr; }
void UpdateNothingHere() {}

// A second registration of the same ID must not add an entry. The entry keeps the sample size of
// the first call (3, not 7) and takes the routines of the second call.
TEST(BufferStreamRegistry, RegisteringTwiceKeepsFirstSizeAndLastRoutines) {
    const TGUID ID = MakeGUID("{0C4B2F57-6B43-4C69-8E36-6A38E8B1C001}");
    const size_t Before = BufferStreamTypes.size();
    RegisterBufferStreamType(ID, 3, nullptr, nullptr);
    RegisterBufferStreamType(ID, 7, &MakeNothing, &UpdateNothingHere);
    ASSERT_EQ(BufferStreamTypes.size(), Before + 1);
    const TDFPNStreamTypeEntry* E = FindBufferStreamType(ID);
    ASSERT_TRUE(E);
    EXPECT_EQ(E->SampleSize, 3);
    EXPECT_EQ(E->CreateFunction, &MakeNothing);
    EXPECT_EQ(E->UpdateFunction, &UpdateNothingHere);
    // Removing the last entry returns the table to its earlier size, so later tests in the same
    // process see the table as start-up left it.
    BufferStreamTypes.pop_back();
}

// Each input/output pair must have a converter, and their indices must rise in table order. Last
// starts at -1, so the first index only has to be non-negative.
TEST(BufferStreamRegistry, ConvertersInRegistrationOrder) {
    struct TCase {
        TGUID In, Out;
        const char* ClassName;
    };
    const TCase Cases[] = {
        {IPNDFIntegerStream::IID, IPNDFBinaryStream::IID, "TDFPNIntToBinaryFormatConverter"},
        {IPNDFRealStream::IID, IPNDFBinaryStream::IID, "TDFPNRealToBinaryFormatConverter"},
        {IPNDFComplexStream::IID, IPNDFBinaryStream::IID, "TDFPNComplexToBinaryFormatConverter"},
        {IPNDFIntegerStream::IID, IPNDFRealStream::IID, "TDFPNIntToRealFormatConverter"},
        {IPNDateTimeStream::IID, IPNDFStringStream::IID, "TDFPNTimeToStringFormatConverter"},
        {IPNIntegerStream::IID, IPNDFStringStream::IID, "TDFPNIntegerToStringFormatConverter"},
        {IPNRealStream::IID, IPNDFStringStream::IID, "TDFPNRealToStringFormatConverter"},
        {IPNDFRealStream::IID, IPNDFRealMatrixStream::IID, "TDFPNRealToRealMatrixFormatConverter"},
    };
    Integer Last = -1;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.ClassName);
        const Integer Index = FindTypeConverter(C.In, C.Out);
        ASSERT_GE(Index, 0);
        EXPECT_GT(Index, Last);
        Last = Index;
        ASSERT_TRUE(GetTypeConverterClass(C.In, C.Out));
        EXPECT_STREQ(GetTypeConverterClass(C.In, C.Out)->Name, C.ClassName);
        // The class looked up by name must be the very class the registry holds for the pair, not
        // merely one with the same name.
        EXPECT_EQ(GetClass(C.ClassName), GetTypeConverterClass(C.In, C.Out));
    }
}

// Up owns the source pins and records what reaches them from downstream. Down owns the sink pins
// and records deliveries. Each test frees its own pins before TearDown frees the recorders.
class BufferConverters : public ::testing::Test {
protected:
    void TearDown() override {
        ::Free(Up);
        ::Free(Down);
    }
    TBufferRecorder* Up = Create<TBufferRecorder>(nullptr);
    TBufferRecorder* Down = Create<TBufferRecorder>(nullptr);
};

// SourceOf and SinkOf create pins owned by the recorder and wired to its event, so every operation
// arriving at the pin lands in that recorder's log.
template <class P> TDFPNSourcePin* SourceOf(TBufferRecorder* O) { return Create<P>(O, nullptr, nullptr, O->Event()); }
template <class P> TDFPNSinkPin* SinkOf(TBufferRecorder* O) { return Create<P>(O, nullptr, O->Event()); }
// This is a sink typed to the DF string stream with inherited constructors. Connecting it to any
// other stream type therefore needs a registered converter.
class TDFStringSinkPin : public TDFPNTypedSinkPin<TDFPNSinkPin, IPNDFStringStream::IID> {
    PN_CLASS(TDFStringSinkPin, TDFPNSinkPin)
    using TDFPNTypedSinkPin::TDFPNTypedSinkPin;
};

// Connecting a typed sink to a differently typed source must insert the registered converter,
// which is identified by class name. A start and one buffer must then come through, and an
// upstream operation must go back.
TEST_F(BufferConverters, BuffersArriveConvertedThroughRegisteredConverters) {
    const Integer Ints[] = {1, -2, 3};
    const double Reals[] = {0.25, -0.5, 4.0};
    struct TCase {
        const char* What;
        TDFPNSourcePin* (*Source)(TBufferRecorder*);
        TDFPNSinkPin* (*Sink)(TBufferRecorder*);
        std::function<IPtr<IDFData>()> Buffer;
        const char* Converter;
        std::function<void(IDFData* Sent, IDFData* Got)> Check;
    };
    // SharesBytes(Bytes) builds a check that the received data is a block buffer of Bytes bytes
    // whose ByteRead matches the sent buffer's. For example, 3 integers of 4 bytes give 12 and 3
    // reals of 8 bytes give 24.
    auto SharesBytes = [](Cardinal Bytes) {
        return [Bytes](IDFData* Sent, IDFData* Got) {
            IPtr<IDFBlockBuffer> B = Supports<IDFBlockBuffer>(Got);
            ASSERT_TRUE(B);
            EXPECT_EQ(B->GetSize(), Bytes);
            EXPECT_EQ(B->ByteRead(), Supports<IDFDataBuffer>(Sent)->ByteRead());
        };
    };
    const TCase Cases[] = {
        {"integer to binary", &SourceOf<TDFPNIntegerSourcePin>, &SinkOf<TDFPNBinarySinkPin>,
         [&] { return TDFIntegerBuffer::CreateData(Ints, 3); }, "TDFPNIntToBinaryFormatConverter", SharesBytes(12)},
        {"real to binary", &SourceOf<TDFPNRealSourcePin>, &SinkOf<TDFPNBinarySinkPin>,
         [&] { return TDFRealBuffer::CreateData(Reals, 3); }, "TDFPNRealToBinaryFormatConverter", SharesBytes(24)},
        {"integer to real", &SourceOf<TDFPNIntegerSourcePin>, &SinkOf<TDFPNRealSinkPin>,
         [&] { return TDFIntegerBuffer::CreateData(Ints, 3); }, "TDFPNIntToRealFormatConverter",
         [](IDFData*, IDFData* Got) {
             IPtr<IDFRealBuffer> R = Supports<IDFRealBuffer>(Got);
             ASSERT_TRUE(R);
             // Integer-to-real converts values rather than bytes, so 1, -2 and 3 must arrive as
             // 1.0, -2.0 and 3.0.
             ASSERT_EQ(R->GetSize(), 3u);
             EXPECT_EQ(R->GetItem(0), 1.0);
             EXPECT_EQ(R->GetItem(1), -2.0);
             EXPECT_EQ(R->GetItem(2), 3.0);
         }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Only Down is cleared here. Up is cleared just before the upstream check, so its log
        // covers only that step.
        Down->Clear();
        TDFPNSourcePin* Source = C.Source(Up);
        TDFPNSinkPin* Sink = C.Sink(Down);
        ASSERT_TRUE(Sink->Connect(Source));
        IPtr<IPNFormatConverter> Converter = Sink->FormatConverter();
        ASSERT_TRUE(Converter);
        EXPECT_STREQ(Converter->Instance()->ClassName(), C.Converter);
        // A start passes unchanged (the same object).
        IPtr<IPNNotifyOperation> Start = NewOperation<TPNStartSampleRateOperation>(100.0);
        Source->Notify(Start);
        IPtr<IDFData> Sent = C.Buffer();
        Source->SubmitBuffer(Sent.Get());
        auto D = Down->Deliveries();
        // Exactly two deliveries are allowed: the unchanged start and the converted buffer, with
        // nothing extra from the connect.
        ASSERT_EQ(D.size(), 2u);
        EXPECT_TRUE(D[0].Operation == Start);
        EXPECT_EQ(D[1].Kind, "TPNSuppliedBufferOperation");
        C.Check(Sent.Get(), D[1].Buffer.Get());
        // Upstream operations pass the converter back to the source.
        Up->Clear();
        // The pump operation travels from the sink through the converter to the source, whose
        // event records it on Up.
        Sink->MasterPump(Down);
        EXPECT_EQ(Up->Kinds(), (std::vector<std::string>{"TPNMasterPumpOperation"}));
        ::Free(Sink);
        ::Free(Source);
    }
}

// A source of single values of one standard stream type.
class TValueSourcePin : public TPNSourcePin {
    // The constructor registers a delivery routine for the given stream ID. Deliver then asks the
    // handler for that same stream and forwards the operation to it.
    PN_CLASS(TValueSourcePin, TPNSourcePin)
    TValueSourcePin(TComponent* AOwner, const TGUID& AID) : TPNSourcePin(AOwner), FID(AID) {
        AddType(AID, MakeMethod<&TValueSourcePin::Deliver>(this));
    }
    TPNNotifyResult Deliver(IPNStream* Handler, PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                            TPNNotifyState State) {
        // A new-link notification yields an empty result, so a sink that has just connected
        // receives nothing from this source.
        return State.Contains(nsNewLink) ? TPNNotifyResult{}
                                         : DeliverTo(QueryStream(Handler, FID).Get(), DataTypeID, Operation, State);
    }

private:
    // FID is the stream type given at construction. It is used both for AddType and for querying
    // the handler.
    TGUID FID;
};

// Real and date-time values must reach the string sink as text via the registered converters. The
// second case shows that 2/3 is printed with 15 significant digits.
TEST_F(BufferConverters, ScalarValuesBecomeTextThroughRegisteredConverters) {
    struct TCase {
        const char* What;
        TGUID Stream;
        IPtr<IPNNotifyOperation> Value;
        std::string Expected;
    };
    const TCase Cases[] = {
        {"real", IPNRealStream::IID, NewOperation<TPNSuppliedRealOperation>(0.1), "0.1"},
        {"real, 15 digits", IPNRealStream::IID, NewOperation<TPNSuppliedRealOperation>(2.0 / 3.0),
         "0.666666666666667"},
        {"date and time", IPNDateTimeStream::IID, NewOperation<TPNSuppliedDateTimeOperation>(TDateTime(45000.75)),
         "2023-03-15 18:00:00"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        auto* Source = Create<TValueSourcePin>(Up, C.Stream);
        auto* Sink = Create<TDFStringSinkPin>(Down, nullptr, Down->Event());
        ASSERT_TRUE(Sink->Connect(Source));
        ASSERT_TRUE(Sink->FormatConverter());
        // Clearing after the connect leaves only what the value notification produces.
        Down->Clear();
        Source->Notify(C.Value);
        auto D = Down->Deliveries();
        ASSERT_EQ(D.size(), 1u);
        // OperationOf gives null when the delivery is not a supplied-string operation, which the
        // next assert catches.
        auto* Text = OperationOf<TPNSuppliedStringOperation>(D[0].Operation);
        ASSERT_TRUE(Text);
        EXPECT_EQ(Text->Value, C.Expected);
        ::Free(Sink);
        ::Free(Source);
    }
}

// The framework's integer sink stores no value of its own, so the integer
// converter is driven through its input event here.
TEST_F(BufferConverters, IntegerBecomesDecimalText) {
    // The converter is built straight from the registered class instead of being inserted by a
    // connect.
    IPtr<IPNFormatConverter> C =
        CreateConverter(GetTypeConverterClass(IPNIntegerStream::IID, IPNDFStringStream::IID));
    ASSERT_TRUE(C);
    auto* Sink = Create<TDFStringSinkPin>(Down, nullptr, Down->Event());
    // The sink is attached to the converter's output pin, so the converter's output lands in Down.
    ASSERT_TRUE(Sink->Connect(C->Instance()->OutputPin()));
    Down->Clear();
    // Calling the input event directly feeds -42 as the integer input, with no pin behind it.
    dynamic_cast<TDFPNIntegerToStringFormatConverter*>(C->Instance())->InputChanged(nullptr, -42);
    auto D = Down->Deliveries();
    ASSERT_EQ(D.size(), 1u);
    EXPECT_EQ(OperationOf<TPNSuppliedStringOperation>(D[0].Operation)->Value, "-42");
    ::Free(Sink);
}

// Whole day counts print as a date only, while a fractional part adds the time of day. For
// example, 1.5 is one and a half days after 0.0, so its text gains 12:00:00. Negative counts go
// back before 0.0.
TEST(BufferConverterTexts, DatesAroundTheEpoch) {
    struct TCase {
        double Value;
        const char* Text;
    };
    const TCase Cases[] = {
        {0.0, "1899-12-30"}, {1.5, "1899-12-31 12:00:00"}, {36526.0, "2000-01-01"}, {-1.0, "1899-12-29"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(DFDateTimeText(TDateTime(C.Value)), C.Text) << C.Value;
}

} // namespace
