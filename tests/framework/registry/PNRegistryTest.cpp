// Stream-type and converter registries after the framework's start-up, the
// lookups, and the process-wide objects of start-up and shut-down.
#include <gtest/gtest.h>

#include "framework/FrameworkStartup.h"
#include "framework/GpBridge.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypes.h"

namespace {

// Every test starts the framework and shuts it down again, and shutting down empties the
// registries, so entries a test adds or replaces are gone before the next test.
class FrameworkFixture : public ::testing::Test {
protected:
    void SetUp() override { FrameworkStartup(); }
    void TearDown() override { FrameworkShutdown(); }
};

// HasSend says only whether a send function is set; which function it is gets checked separately.
struct TTypeRow {
    TGUID ID;
    const char* Name;
    bool HasColor;
    std::uint32_t Color;
    Single Thickness;
    bool HasSend;
};

// Rows are compared by position, so the order of registration matters as much as the contents.
TEST_F(FrameworkFixture, StreamTypeTableAfterStartup) {
    // Expected table, written out independently of the registration code.
    const TTypeRow Rows[] = {
        {MakeGUID("{48CDAF9F-00C7-4B45-999D-4EE25353A952}"), "Clock", false, 0, 0.0f, false},
        {MakeGUID("{92F6B47E-B46E-49BB-9A8E-676D3C2F2E66}"), "32 bit Integer", true, 0xFF00FF, 1.0f, false},
        {MakeGUID("{6D054E38-F733-4212-8D5A-0E866802F866}"), "64 bit Integer", true, 0xFF00FF, 1.0f, false},
        {MakeGUID("{67F6997B-7EB4-4E2F-8320-4A512B5F2BC7}"), "Float", true, 0x0000FF, 1.0f, false},
        {MakeGUID("{208F9564-3C20-4C97-BB77-2FC5AE6E4194}"), "Real", true, 0x0000FF, 1.0f, false},
        {MakeGUID("{4CC4ADE6-E5AE-4E27-A9E7-42C14E062F41}"), "Real Complex", true, 0xFFFF00, 1.0f, false},
        {MakeGUID("{7AA677AE-F983-4714-8E64-EC6F3D17695B}"), "Boolean", true, 0xFF0000, 1.0f, false},
        {MakeGUID("{3241B885-95E1-495F-ACEC-4A1C98872B63}"), "Character", true, 0x808000, 1.0f, false},
        {MakeGUID("{25C048B4-89D4-4277-AA98-A835EB29F5C1}"), "Sting", true, 0x808000, 2.0f, false},
        {MakeGUID("{836EE1EA-B8BD-4E04-8225-6AB547D1A3C4}"), "Ranged 32 bit Integer", true, 0xFF00FF, 1.0f, false},
        {MakeGUID("{B201C2F8-CA4D-4CF3-8E6D-E620D2B9D7EF}"), "Ranged 64 bit Integer", true, 0xFF00FF, 1.0f, false},
        {MakeGUID("{648AC95D-2772-427C-AD9D-2B7F1EDDE1A7}"), "Ranged Real", true, 0x0000FF, 1.0f, false},
        {MakeGUID("{475D7D8B-4796-42A5-8F8E-B512B8FD2704}"), "Date/Time", false, 0, 0.0f, false},
        {MakeGUID("{CFDF94D7-5134-49D9-AC65-902BBC1CD140}"), "", false, 0, 0.0f, true},
    };
    // ASSERT stops the test before the loop could index past the registry.
    ASSERT_EQ(StreamTypeRegistry.size(), std::size(Rows));
    for (size_t I = 0; I < std::size(Rows); ++I) {
        const TPNStreamTypeEntry& E = StreamTypeRegistry[I];
        SCOPED_TRACE(I);
        EXPECT_EQ(E.ID, Rows[I].ID);
        EXPECT_EQ(E.Name, Rows[I].Name);
        EXPECT_EQ(E.HasColor, Rows[I].HasColor);
        // The stored colour is cast to a 32-bit value to compare with the plain numbers of the
        // rows.
        EXPECT_EQ(static_cast<std::uint32_t>(E.Color), Rows[I].Color);
        EXPECT_EQ(E.Thickness, Rows[I].Thickness);
        EXPECT_EQ(E.SendFunction != nullptr, Rows[I].HasSend);
    }
    // The last row, the one with an empty name, sends through SendToDataStream.
    EXPECT_EQ(StreamTypeRegistry[13].SendFunction, &SendToDataStream);
    // Looking up an ID with no entry appends a blank one, so the answer is 14, the first index
    // past the fourteen rows.
    EXPECT_EQ(FindStreamType(IPNDateTimeRangedStream::IID), 14); // it had no entry
}

// Seven converters, each found at its own index; no Real to Float converter exists, so that lookup
// gives -1 and no class.
TEST_F(FrameworkFixture, ConverterTableAfterStartup) {
    struct TRow {
        TGUID In, Out;
        const char* Class;
    } Rows[] = {
        {IPNIntegerStream::IID, IPNFloatStream::IID, "TPNIntToFloatFormatConverter"},
        {IPNIntegerStream::IID, IPNRealStream::IID, "TPNIntToRealFormatConverter"},
        {IPNInt64Stream::IID, IPNFloatStream::IID, "TPNInt64ToFloatFormatConverter"},
        {IPNInt64Stream::IID, IPNRealStream::IID, "TPNInt64ToRealFormatConverter"},
        {IPNFloatStream::IID, IPNRealStream::IID, "TPNFloatToRealFormatConverter"},
        {IPNIntRangedStream::IID, IPNRealRangedStream::IID, "TPNIntToRealRangedFormatConverter"},
        {IPNInt64RangedStream::IID, IPNRealRangedStream::IID, "TPNInt64ToRealRangedFormatConverter"},
    };
    ASSERT_EQ(TypeConverterRegistry.size(), std::size(Rows));
    for (size_t I = 0; I < std::size(Rows); ++I) {
        EXPECT_EQ(TypeConverterRegistry[I].InputID, Rows[I].In) << I;
        EXPECT_EQ(TypeConverterRegistry[I].OutputID, Rows[I].Out) << I;
        ASSERT_TRUE(TypeConverterRegistry[I].ConverterClass);
        EXPECT_STREQ(TypeConverterRegistry[I].ConverterClass->Name, Rows[I].Class);
        EXPECT_EQ(FindTypeConverter(Rows[I].In, Rows[I].Out), static_cast<Integer>(I));
    }
    EXPECT_EQ(FindTypeConverter(IPNRealStream::IID, IPNFloatStream::IID), -1);
    EXPECT_EQ(GetTypeConverterClass(IPNRealStream::IID, IPNFloatStream::IID), nullptr);
}

// An unknown ID gets appended at the end and found again without growing; registering it
// afterwards fills that same entry rather than adding a second.
TEST_F(FrameworkFixture, RegistrationUpdatesInPlace) {
    const TGUID Fresh = MakeGUID("{0F0E0D0C-0B0A-0908-0706-050403020100}");
    size_t Before = StreamTypeRegistry.size();
    Integer Index = FindStreamType(Fresh);
    EXPECT_EQ(Index, static_cast<Integer>(Before));
    EXPECT_EQ(FindStreamType(Fresh), Index);
    EXPECT_EQ(StreamTypeRegistry.size(), Before + 1);
    RegisterStreamType(Fresh, "Fresh", MakeColor(0x123456), 3.0f);
    EXPECT_EQ(StreamTypeRegistry[Index].Name, "Fresh");
    EXPECT_TRUE(StreamTypeRegistry[Index].HasColor);

    // Registering an existing pair again replaces the class in its row, so the count stays 7 and
    // row 0 now holds the TObject class.
    RegisterTypeConverter(IPNIntegerStream::IID, IPNFloatStream::IID, &TObject::StaticClass());
    EXPECT_EQ(TypeConverterRegistry.size(), 7u);
    EXPECT_EQ(TypeConverterRegistry[0].ConverterClass, &TObject::StaticClass());
}

// The null ID shows "NIL ID", a registered ID its name (possibly empty), and an unknown ID its
// GUID text without being added to the registry.
TEST_F(FrameworkFixture, DisplayNamesAndGUIDText) {
    EXPECT_EQ(GetStreamTypeDisplayName(TGUID{}), "NIL ID");
    EXPECT_EQ(GetStreamTypeDisplayName(IPNClockStream::IID), "Clock");
    EXPECT_EQ(GetStreamTypeDisplayName(IPNDataStream::IID), "");
    const TGUID Unknown = MakeGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    size_t Before = StreamTypeRegistry.size();
    EXPECT_EQ(GetStreamTypeDisplayName(Unknown), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_EQ(StreamTypeRegistry.size(), Before); // never adds
    EXPECT_EQ(StreamTypeIDToString(IPNRealStream::IID), "{208F9564-3C20-4C97-BB77-2FC5AE6E4194}");
}

// A handler that may answer the data stream.
class THandler : public TInterfacedObject, public IPNBasicStream {
    PN_CLASS(THandler, TInterfacedObject)
    explicit THandler(bool AAnswersData) : FAnswersData(AAnswersData) {}
    int Calls = 0;
    // Counts every call and reports nrDataChanged only when the state holds nsLastIteration,
    // otherwise an empty result.
    TPNNotifyResult DispatchData(PDataTypeID, const IPtr<IPNNotifyOperation>&, TPNNotifyState State) override {
        ++Calls;
        return State.Contains(nsLastIteration) ? TPNNotifyResult{nrDataChanged} : TPNNotifyResult{};
    }
    // Only a handler built with AAnswersData hands out its IPNBasicStream for IPNDataStream; other
    // IDs go through the usual IPNStream and IPNBasicStream lookup and then the base class.
    bool GetInterface(const TGUID& IID, void** Obj) override {
        if (FAnswersData && IID == IPNDataStream::IID)
            return GetInterfaceOf<IPNBasicStream>(this, IPNBasicStream::IID, Obj);
        return GetInterfaceOf<IPNStream, IPNBasicStream>(this, IID, Obj) ||
               TInterfacedObject::GetInterface(IID, Obj);
    }

private:
    bool FAnswersData;
};

// The handler without the data stream is never called and the result is empty; the other is called
// once, and nsLastIteration makes it report nrDataChanged.
TEST_F(FrameworkFixture, SendToDataStreamDeliversOnlyThroughTheDataStream) {
    IPtr<THandler> Without = CreateRef<THandler>(false);
    IPtr<THandler> With = CreateRef<THandler>(true);
    IPtr<IPNNotifyOperation> Op = NewOperation<TPNStopOperation>();
    const TGUID ID = IPNDataStream::IID;
    EXPECT_TRUE(SendToDataStream(nullptr, Without.Get(), &ID, Op, {nsLastIteration}).Empty());
    EXPECT_EQ(Without->Calls, 0);
    EXPECT_TRUE(SendToDataStream(nullptr, With.Get(), &ID, Op, {nsLastIteration}).Contains(nrDataChanged));
    EXPECT_EQ(With->Calls, 1);
}

// Right after start-up the lists and locks all exist and hold nothing, and GetDispatcherList picks
// the design-time list for true and the run-time list for false.
TEST_F(FrameworkFixture, GlobalsExistAndAreEmpty) {
    EXPECT_TRUE(FrameworkListsCreated);
    for (TObjectList* L : {DesignTimeDispatchers, RunTimeDispatchers, AllPinsList, PinListRegistry,
                           UnloadedPinsList}) {
        ASSERT_TRUE(L);
        EXPECT_EQ(L->Count(), 0);
    }
    EXPECT_EQ(ObserverList->Count(), 0);
    EXPECT_EQ(LockObserverList->Count(), 0);
    EXPECT_TRUE(PinRegistryLock && ObserverListLock && LockObserverListLock);
    EXPECT_EQ(GetDispatcherList(true), DesignTimeDispatchers);
    EXPECT_EQ(GetDispatcherList(false), RunTimeDispatchers);
    EXPECT_NE(GetDispatcherList(true), GetDispatcherList(false));
    EXPECT_TRUE(GraphicsStarted());
}

// Counts destructor runs, so the test can see shutdown free what it put in UnloadedPinsList.
int PlaceholdersFreed = 0;
class TPlaceholder : public TObject {
    PN_CLASS(TPlaceholder, TObject)
    ~TPlaceholder() override { ++PlaceholdersFreed; }
};

// A plain test without the fixture calls start-up and shut-down itself, so the state after
// shutdown can be checked.
TEST(FrameworkShutdown, FreesPlaceholdersAndEmptiesRegistries) {
    FrameworkStartup();
    PlaceholdersFreed = 0;
    // The placeholder is handed to UnloadedPinsList, and shutdown frees it, raising the count to
    // 1.
    UnloadedPinsList->Add(Create<TPlaceholder>());
    FrameworkShutdown();
    EXPECT_EQ(PlaceholdersFreed, 1);
    EXPECT_FALSE(FrameworkListsCreated);
    EXPECT_EQ(ObserverList, nullptr);
    EXPECT_EQ(PinRegistryLock, nullptr);
    EXPECT_TRUE(StreamTypeRegistry.empty());
    EXPECT_TRUE(TypeConverterRegistry.empty());
    EXPECT_FALSE(GraphicsStarted());
    ShutdownGraphics(); // never started now: nothing happens
    StartupGraphics();
    StartupGraphics(); // twice: still one start
    EXPECT_TRUE(GraphicsStarted());
    // One ShutdownGraphics after two starts stops graphics, so repeated starts are not counted.
    ShutdownGraphics();
    EXPECT_FALSE(GraphicsStarted());
}

} // namespace
