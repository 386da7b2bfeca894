// Notify operations: identifiers, kinds recognised by class with inheritance,
// constructors and fields, lifetime, and the reference-counted object list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/PNPinsOperations.h"

namespace {

// Two operations created one after the other, even of different kinds, get identifiers that differ
// by exactly one, and the first of them is at least 1.
TEST(PNNotifyOperation, IdentifiersAreConsecutive) {
    IPtr<IPNNotifyOperation> A = NewOperation<TPNNotifyOperation>();
    IPtr<IPNNotifyOperation> B = NewOperation<TPNStopOperation>();
    EXPECT_EQ(B->Instance()->OperationID(), A->Instance()->OperationID() + 1);
    EXPECT_GE(A->Instance()->OperationID(), 1u);
}

// Every kind: the class name, and which base kinds a test for it matches.
struct TKindCase {
    // Expected result of ClassName for the object Make returns.
    const char* ClassName;
    // Builds a fresh operation of this kind with typical constructor arguments.
    std::function<IPtr<IPNNotifyOperation>()> Make;
    std::vector<const char*> Kinds; // base classes it must be recognised as
};

// For each kind, the test checks its class name, that it counts as a TPNNotifyOperation, that it
// matches each listed base, and that it matches none of the three probe kinds outside its own
// chain.
TEST(PNNotifyOperation, EveryKindIsRecognisedByClass) {
    const TDateTime Day(45000.5);
    const std::vector<TKindCase> Cases = {
        {"TPNNotifyOperation", [] { return NewOperation<TPNNotifyOperation>(); }, {}},
        {"TPNClockOperation", [] { return NewOperation<TPNClockOperation>(); }, {}},
        {"TPNSuppliedOperation", [] { return NewOperation<TPNSuppliedOperation>(); }, {"TPNClockOperation"}},
        {"TPNSuppliedSingleOperation", [] { return NewOperation<TPNSuppliedSingleOperation>(1.5f); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedBoolOperation", [] { return NewOperation<TPNSuppliedBoolOperation>(true); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedStringOperation", [] { return NewOperation<TPNSuppliedStringOperation>("x"); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedRealOperation", [] { return NewOperation<TPNSuppliedRealOperation>(2.5); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedRealValueRangeOperation",
         [] { return NewOperation<TPNSuppliedRealValueRangeOperation>(2.5, 0.0, 3.0); },
         {"TPNSuppliedRealOperation", "TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedRealRangeOperation", [] { return NewOperation<TPNSuppliedRealRangeOperation>(0.0, 1.0); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedIntRangeOperation", [] { return NewOperation<TPNSuppliedIntRangeOperation>(1, 9); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedInt64Operation", [] { return NewOperation<TPNSuppliedInt64Operation>(Int64(1) << 40); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedInt64ValueRangeOperation",
         [] { return NewOperation<TPNSuppliedInt64ValueRangeOperation>(5, 0, 10); },
         {"TPNSuppliedInt64Operation", "TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedDateTimeOperation", [&] { return NewOperation<TPNSuppliedDateTimeOperation>(Day); },
         {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedDateTimeValueRangeOperation",
         [&] { return NewOperation<TPNSuppliedDateTimeValueRangeOperation>(Day, Day, Day); },
         {"TPNSuppliedDateTimeOperation", "TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNSuppliedDateTimeRangeOperation",
         [&] { return NewOperation<TPNSuppliedDateTimeRangeOperation>(Day, Day); }, {"TPNSuppliedOperation", "TPNClockOperation"}},
        {"TPNClockNeededOperation", [] { return NewOperation<TPNClockNeededOperation>(true); }, {}},
        {"TPNMasterPumpOperation", [] { return NewOperation<TPNMasterPumpOperation>(nullptr); }, {}},
        {"TPNPumpRequestOperation", [] { return NewOperation<TPNPumpRequestOperation>(); }, {}},
        {"TPNStartPumpOperation", [] { return NewOperation<TPNStartPumpOperation>(nullptr); }, {}},
        {"TPNStartOperation", [] { return NewOperation<TPNStartOperation>(); }, {}},
        {"TPNStartRateOperation", [] { return NewOperation<TPNStartRateOperation>(44100.0f); },
         {"TPNStartOperation"}},
        {"TPNStopOperation", [] { return NewOperation<TPNStopOperation>(); }, {}},
        {"TPNEndStopOperation", [] { return NewOperation<TPNEndStopOperation>(); }, {"TPNStopOperation"}},
        {"TPNFileEndNoStopOperation", [] { return NewOperation<TPNFileEndNoStopOperation>(); }, {}},
        {"TPNIgnoreStreamOperation", [] { return NewOperation<TPNIgnoreStreamOperation>(); }, {}},
        {"TPNFlushStreamOperation", [] { return NewOperation<TPNFlushStreamOperation>(); }, {}},
    };
    // Each case builds its own operation; Op holds the only reference, so the object is released
    // when the loop moves on.
    for (const TKindCase& C : Cases) {
        IPtr<IPNNotifyOperation> Op = C.Make();
        TPNNotifyOperation* Obj = Op->Instance();
        EXPECT_STREQ(Obj->ClassName(), C.ClassName);
        EXPECT_TRUE(Obj->InheritsFrom("TPNNotifyOperation")) << C.ClassName;
        for (const char* Kind : C.Kinds)
            EXPECT_TRUE(Obj->InheritsFrom(Kind)) << C.ClassName << " as " << Kind;
        // Kinds outside its chain do not match.
        for (const char* Other : {"TPNStopOperation", "TPNStartOperation", "TPNClockOperation"}) {
            // Expected is true only when the probe is the class itself or one of its listed bases.
            // For example, TPNEndStopOperation matches TPNStopOperation but not TPNStartOperation
            // or TPNClockOperation, while TPNSuppliedBoolOperation matches only TPNClockOperation.
            bool Expected = std::string(C.ClassName) == Other ||
                            std::find_if(C.Kinds.begin(), C.Kinds.end(), [&](const char* K) {
                                return std::string(K) == Other;
                            }) != C.Kinds.end();
            EXPECT_EQ(Obj->InheritsFrom(Other), Expected) << C.ClassName << " vs " << Other;
        }
    }
    // Guards the table: a kind added without a row here makes this count fail.
    EXPECT_EQ(Cases.size(), 26u); // the base and the 25 standard kinds
}

// A pump request made with no arguments starts with a null pump, ptNone, priority 0 and rate 0.
// The later objects check that the other constructors store their arguments in the named fields.
TEST(PNNotifyOperation, FieldsAndDefaults) {
    auto Request = Create<TPNPumpRequestOperation>();
    IPtr<IPNNotifyOperation> Hold(Request);
    EXPECT_EQ(Request->Pump, nullptr);
    EXPECT_EQ(Request->PumpType, ptNone);
    EXPECT_EQ(Request->PumpPriority, 0);
    EXPECT_EQ(Request->DesiredRate, 0.0f);
    // Receivers overwrite the pump fields in the shared object.
    TObject Pump;
    // Shared is a second reference to the very same object, so fields written through it can be
    // read back through Request.
    IPtr<IPNNotifyOperation> Shared = Hold;
    auto* R = As<TPNPumpRequestOperation>(Shared->Instance());
    R->Pump = &Pump;
    R->PumpType = ptHardware;
    EXPECT_EQ(Request->Pump, &Pump);
    EXPECT_EQ(Request->PumpType, ptHardware);

    // Arguments are pump, pump type, priority and desired rate, in that order.
    auto* Ex = Create<TPNPumpRequestOperation>(&Pump, ptMaster, 3, 11025.0f);
    IPtr<IPNNotifyOperation> HoldEx(Ex);
    EXPECT_EQ(Ex->PumpPriority, 3);
    EXPECT_EQ(Ex->DesiredRate, 11025.0f);

    // Arguments are value, minimum and maximum, in that order.
    auto* Range = Create<TPNSuppliedRealValueRangeOperation>(1.0, -2.0, 4.0);
    IPtr<IPNNotifyOperation> HoldRange(Range);
    EXPECT_EQ(Range->Value, 1.0);
    EXPECT_EQ(Range->Min, -2.0);
    EXPECT_EQ(Range->Max, 4.0);
    auto* Rate = Create<TPNStartRateOperation>(8000.0f);
    IPtr<IPNNotifyOperation> HoldRate(Rate);
    EXPECT_EQ(Rate->Rate, 8000.0f);
}

// The operation keeps its own copy of the string. Changing Text afterwards, and letting it go out
// of scope, leaves Value as "caption".
TEST(PNNotifyOperation, StringValueOutlivesTheCallersString) {
    IPtr<IPNNotifyOperation> Op;
    {
        std::string Text = "caption";
        Op = NewOperation<TPNSuppliedStringOperation>(Text);
        Text = "changed";
    }
    EXPECT_EQ(As<TPNSuppliedStringOperation>(Op->Instance())->Value, "caption");
}

// Counts destructor runs of TCountedStop; the test resets it before use.
int Freed = 0;
// Stop operation whose destructor increments Freed, so a test can see exactly when it is
// destroyed.
class TCountedStop : public TPNStopOperation {
    PN_CLASS(TCountedStop, TPNStopOperation)
    ~TCountedStop() override { ++Freed; }
};

// The operation stays alive while any reference remains. Resetting A leaves B holding it (Freed
// stays 0), and only resetting B destroys it (Freed becomes 1).
TEST(PNNotifyOperation, DiesWithItsLastReference) {
    Freed = 0;
    IPtr<IPNNotifyOperation> A = NewOperation<TCountedStop>();
    IPtr<IPNNotifyOperation> B = A; // a receiver keeps one
    A.Reset();
    EXPECT_EQ(Freed, 0);
    B.Reset();
    EXPECT_EQ(Freed, 1);
}

// The object list is reference counted and holds its items without owning them: adding the same
// item twice counts 2, and clearing a slot keeps the count.
TEST(PNObjectList, CountedAndNotOwning) {
    TPNObject* Item = Create<TPNObject>();
    TInterfaceList* Chains = Create<TInterfaceList>();
    {
        IPtr<IPNObjectList> List(Create<TPNObjectList>());
        List->Add(Item);
        List->Add(Item);
        EXPECT_EQ(List->GetCount(), 2);
        // Setting a slot to null empties it in place; the list does not shrink, and slot 0 is
        // unchanged.
        List->SetItem(1, nullptr);
        EXPECT_EQ(List->GetItem(0), Item);
        EXPECT_EQ(List->GetItem(1), nullptr);
        // AddObjectList stores a reference to List in Chains, so the list outlives the local IPtr
        // at the end of the block.
        AddObjectList(*Chains, List);
        EXPECT_TRUE(Supports<IInterface>(IPtr<IInterface>(List.Get())));
    }
    EXPECT_EQ(Chains->Count(), 1); // the collecting list keeps the chain alive
    Chains->Free();               // last reference: the list goes, its item stays
    // Item can still be used after the list is gone, which shows the list did not free the objects
    // it held.
    EXPECT_STREQ(Item->ClassName(), "TPNObject");
    Item->Free();
}

} // namespace
