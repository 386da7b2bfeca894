// Typed buffers: operations, range messages, views, resize and copies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "streaming/DFSimpleDataBufferTyped.h"

#include "tests/support/PrimitiveTableSupport.h"

PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Runs AAction and returns the what() text of the first E it throws, or "<no exception>" when
// nothing is thrown, so a missing throw shows up as a mismatched string in the expectation;
// exceptions of other types are not caught and end the test.
template <class E, class F> std::string MessageOf(F AAction) {
    try {
        AAction();
    } catch (const E& Error) {
        return Error.what();
    }
    return "<no exception>";
}

// Builds a block buffer holding a copy of the given bytes.
IPtr<TDFBlockBuffer> Bytes(std::vector<std::uint8_t> AValues) {
    return TDFBlockBuffer::CreateData(AValues.data(), Cardinal(AValues.size()));
}
// Snapshot of the buffer's bytes, from Read() to Read() + GetSize().
std::vector<std::uint8_t> BytesOf(TDFBlockBuffer* B) { return {B->Read(), B->Read() + B->GetSize()}; }

// Each row names a member of TDFBlockBuffer taking the right operand, and the expected bytes are
// worked per position: 200+100 clamps to 255, 100-200 clamps to 0, 16*16 clamps to 255, 255/16
// gives 15 and 7/2 gives 3.
TEST(BlockBuffer, ArithmeticTable) {
    using Op = void (TDFBlockBuffer::*)(const IPtr<IDFBlockBuffer>&);
    struct {
        const char* Name;
        Op Operation;
        std::vector<std::uint8_t> Left, Right, Expected;
    } Cases[] = {
        {"add saturates", &TDFBlockBuffer::Add, {200, 1, 9}, {100, 2, 3}, {255, 3, 12}},
        {"subtract stops at 0", &TDFBlockBuffer::Subtract, {100, 5, 9}, {200, 2, 3}, {0, 3, 6}},
        {"multiply saturates", &TDFBlockBuffer::Multiply, {16, 3, 9}, {16, 5, 0}, {255, 15, 0}},
        {"divide truncates", &TDFBlockBuffer::Divide, {7, 255, 9}, {2, 16, 9}, {3, 15, 1}},
        {"shorter right: overlap only", &TDFBlockBuffer::Add, {1, 2, 3}, {10}, {11, 2, 3}},
        {"empty right changes nothing", &TDFBlockBuffer::Multiply, {1, 2, 3}, {}, {1, 2, 3}},
    };
    for (auto& C : Cases) {
        IPtr<TDFBlockBuffer> L = Bytes(C.Left);
        // The copy is taken before the operation, so the second check proves the operation writes
        // to storage the copy does not see.
        IPtr<TDFBlockBuffer> Keep(static_cast<TDFBlockBuffer*>(L->MakeCopy()));
        (L.Get()->*C.Operation)(IPtr<IDFBlockBuffer>(Bytes(C.Right)));
        EXPECT_EQ(BytesOf(L.Get()), C.Expected) << C.Name;
        EXPECT_EQ(BytesOf(Keep.Get()), C.Left) << C.Name << ": an earlier copy keeps its bytes";
    }
}

// 8/2 gives 4 and 8/4 gives 2, then the zero at index 2 throws, so bytes 2 and 3 keep their 8: the
// division stops at the failing byte rather than rolling back.
TEST(BlockBuffer, DivideByZeroStopsAtThatByte) {
    IPtr<TDFBlockBuffer> L = Bytes({8, 8, 8, 8});
    EXPECT_THROW(L->Divide(IPtr<IDFBlockBuffer>(Bytes({2, 4, 0, 1}))), EDivByZero);
    EXPECT_EQ(BytesOf(L.Get()), (std::vector<std::uint8_t>{4, 2, 8, 8}));
}

TEST(BlockBuffer, FillAndZeroOverwriteWithoutCopying) {
    IPtr<TDFBlockBuffer> L = Bytes({1, 2, 3});
    // Both the fill and the zeroing must leave this earlier copy at 1, 2, 3.
    IPtr<TDFBlockBuffer> Keep(static_cast<TDFBlockBuffer*>(L->MakeCopy()));
    L->SetValue(9);
    EXPECT_EQ(BytesOf(L.Get()), (std::vector<std::uint8_t>{9, 9, 9}));
    L->Zero();
    EXPECT_EQ(BytesOf(L.Get()), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(BytesOf(Keep.Get()), (std::vector<std::uint8_t>{1, 2, 3}));
}

// A dropped buffer's object memory goes onto the thread's object cache (the
// sized delete reaches it with the object's real size) and is the memory of
// the next buffer of its size class made on the thread.
TEST(TypedBuffers, ObjectMemoryIsReusedByTheNextBufferOnTheThread) {
    std::uintptr_t First = 0;
    {
        // Data sizes 4 and 8 differ, yet the same address is expected, so only the object's size,
        // sizeof(TDFRealBuffer), picks the size class.
        IPtr<TDFRealBuffer> Dropped = TDFRealBuffer::CreateSize(4);
        First = reinterpret_cast<std::uintptr_t>(Dropped.Get());
    }
    EXPECT_GE(ObjectCacheHeld(sizeof(TDFRealBuffer)), 1);
    IPtr<TDFRealBuffer> Next = TDFRealBuffer::CreateSize(8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Next.Get()), First);
}

// One buffer of four items per type; index 4 is the first index past the end.
TEST(TypedBuffers, ItemRangeMessages) {
    IPtr<TDFBlockBuffer> B = TDFBlockBuffer::CreateSize(4);
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateSize(4);
    IPtr<TDFIntegerBuffer> I = TDFIntegerBuffer::CreateSize(4);
    IPtr<TDFComplexBuffer> C = TDFComplexBuffer::CreateSize(4);
    struct {
        const char* Name;
        std::function<void()> Action;
        const char* Message;
    } Cases[] = {
        {"block get size", [&] { B->GetItem(4); }, "Index out of range = 4"},
        {"block get -1", [&] { B->GetItem(-1); }, "Index out of range = 4294967295"},
        {"block set", [&] { B->SetItem(9, 0); }, "Index out of range = 9"},
        {"real get", [&] { R->GetItem(4); }, "Index out of range = 4"},
        {"real set -2", [&] { R->SetItem(-2, 0.0); }, "Index out of range = 4294967294"},
        {"integer get", [&] { I->GetItem(100); }, "Index out of range = 100"},
        {"integer set", [&] { I->SetItem(4, 0); }, "Index out of range = 4"},
        {"complex get", [&] { C->GetItem(4); }, "Index out of range = 4"},
        {"complex set", [&] { C->SetItem(-1, {}); }, "Index out of range = 4294967295"},
    };
    for (auto& Case : Cases)
        EXPECT_EQ(MessageOf<ERangeError>(Case.Action), Case.Message) << Case.Name;
    // After the error cases, a negative value is stored and read back in range to show the integer
    // buffer keeps signed items.
    I->SetItem(3, -5);
    EXPECT_EQ(I->GetItem(3), -5);
}

// SetItem leaves the container shared with the copy before checking the index, so even the
// throwing call leaves R with a container of its own.
TEST(TypedBuffers, FailedSetItemHasAlreadyDetached) {
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateSize(2);
    IPtr<TDFRealBuffer> Copy(static_cast<TDFRealBuffer*>(R->MakeCopy()));
    EXPECT_THROW(R->SetItem(2, 1.0), ERangeError);
    EXPECT_NE(R->DataContainer(), Copy->DataContainer());
}

// Three doubles are 24 bytes, so the byte view has size 24 and the integer view 6 items of 4
// bytes; writing through the byte view must not reach R, while reading back as reals gives the
// third double unchanged.
TEST(TypedBuffers, UniversalViewsShareBytesUntilAWrite) {
    double Values[3] = {1.0, 2.0, 3.0};
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateData(Values, 3);
    IPtr<TDFBlockBuffer> View = TDFBlockBuffer::CreateUniversal(R.Get());
    EXPECT_EQ(View->GetSize(), 24u);
    EXPECT_EQ(View->Read(), reinterpret_cast<std::uint8_t*>(R->Read()));
    View->SetItem(0, 0xFF);
    EXPECT_EQ(R->GetItem(0), 1.0);
    IPtr<TDFIntegerBuffer> Ints = TDFIntegerBuffer::CreateUniversal(R.Get());
    EXPECT_EQ(Ints->GetSize(), 6u);
    IPtr<TDFRealBuffer> Back = TDFRealBuffer::CreateUniversal(Ints.Get());
    EXPECT_EQ(Back->GetItem(2), 3.0) << "bytes are reinterpreted, not converted";
}

// The largest Word and Cardinal values must convert to the same real numbers, with no sign or
// width loss.
TEST(TypedBuffers, ExactConversionsFromUnsignedArrays) {
    Word W[2] = {0, 65535};
    Cardinal C[2] = {1, 4294967295u};
    EXPECT_EQ(TDFRealBuffer::CreateWordData(W, 2)->GetItem(1), 65535.0);
    EXPECT_EQ(TDFRealBuffer::CreateCardinalData(C, 2)->GetItem(1), 4294967295.0);
}

TEST(TypedBuffers, ResizeTable) {
    // Builds a 100-item real buffer holding 0 .. 99, so item N reads N after any resize that keeps
    // data.
    auto Make = [] {
        IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateSize(100);
        double* P = R->Write();
        for (int I = 0; I < 100; ++I)
            P[I] = I;
        return R;
    };
    {
        IPtr<TDFRealBuffer> R = Make();
        TDFSmartBuffer* Before = R->DataContainer();
        // 100 doubles are 800 bytes and 120 are 960, so growth to 120 fits in the same 1024-byte
        // block; 200 doubles are 1600 bytes, which needs a new 2048-byte block.
        R->Resize(100, false);
        R->Resize(120, true);
        EXPECT_EQ(R->DataContainer(), Before) << "growth within a single-owned 1024-byte block";
        EXPECT_EQ(R->GetSize(), 120u);
        EXPECT_EQ(R->GetItem(99), 99.0);
        R->Resize(200, true);
        EXPECT_NE(R->DataContainer(), Before);
        EXPECT_EQ(R->DataContainer()->GetAllocatedSize(), 2048u);
        EXPECT_EQ(R->GetItem(99), 99.0);
        R->Resize(0, true);
        EXPECT_EQ(R->GetSize(), 0u);
    }
    {
        IPtr<TDFRealBuffer> R = Make();
        // R and Copy share one container: shrinking only changes R's size, growing from 10 to 20
        // moves R to a new container holding its first ten items, and the later shrink to 30 with
        // false still sets the size.
        IPtr<TDFRealBuffer> Copy(static_cast<TDFRealBuffer*>(R->MakeCopy()));
        R->Resize(10, true);
        EXPECT_EQ(R->DataContainer(), Copy->DataContainer()) << "a shrink keeps a shared container";
        EXPECT_EQ(Copy->GetSize(), 100u);
        R->Resize(20, true);
        EXPECT_NE(R->DataContainer(), Copy->DataContainer()) << "growing a shared container detaches";
        EXPECT_EQ(R->GetItem(9), 9.0);
        R->Resize(30, false);
        EXPECT_EQ(R->GetSize(), 30u);
    }
}

TEST(TypedBuffers, AFailedGrowthKeepsTheOldContainer) {
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateSize(4);
    R->SetItem(3, 7.0);
    TDFSmartBuffer* Before = R->DataContainer();
    // 2^28 doubles are 2 GiB; the growth is expected to throw EOutOfMemory and leave the
    // container, size and items as they were.
    EXPECT_THROW(R->Resize(1u << 28, true), EOutOfMemory);
    EXPECT_EQ(R->DataContainer(), Before);
    EXPECT_EQ(R->GetSize(), 4u);
    EXPECT_EQ(R->GetItem(3), 7.0);
}

TEST(TypedBuffers, CopyRangeUnitsAndChecks) {
    double Values[4] = {1, 2, 3, 4};
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateData(Values, 4);
    double Zeros[4] = {};
    IPtr<TDFRealBuffer> D = TDFRealBuffer::CreateData(Zeros, 4);
    // Copies source items 1 and 2 (values 2 and 3) into destination items 2 and 3; a start of 3
    // with count 2 runs past the four items, and the error names the start index.
    R->CopyRangeTo(1, IPtr<IDFDataBuffer>(D), 2, 2); // elements between real buffers
    EXPECT_EQ(D->GetItem(2), 2.0);
    EXPECT_EQ(D->GetItem(3), 3.0);
    EXPECT_EQ(MessageOf<ERangeError>([&] { R->CopyRangeTo(3, IPtr<IDFDataBuffer>(D), 0, 2); }),
              "Index out of range = 3");
    TPNRealComplex Z[2] = {{1, 2}, {3, 4}};
    IPtr<TDFComplexBuffer> C = TDFComplexBuffer::CreateData(Z, 2);
    IPtr<TDFComplexBuffer> CD = TDFComplexBuffer::CreateSize(2);
    CD->SetItem(0, {0, 0});
    // For complex buffers the offsets and count are bytes: 16 bytes is one complex of two doubles,
    // so offset 16 picks {3, 4} and item 0 of CD gets re = 3.
    C->CopyRangeTo(16, IPtr<IDFDataBuffer>(CD), 0, 16); // bytes for complex buffers
    EXPECT_EQ(CD->GetItem(0).re, 3.0);
    IPtr<TDFBlockBuffer> Small = TDFBlockBuffer::CreateSize(8);
    // Offset 4 plus 8 does not fit into an 8-byte block buffer, whatever the units.
    EXPECT_THROW(R->CopyRangeTo(0, IPtr<IDFDataBuffer>(Small), 4, 8), ERangeError);
}

TEST(TypedBuffers, AssignOfAnotherClassTakesItsBytes) {
    Integer Sevens[4] = {7, 7, 7, 7};
    IPtr<TDFIntegerBuffer> I = TDFIntegerBuffer::CreateData(Sevens, 4);
    IPtr<TDFBlockBuffer> B = TDFBlockBuffer::Create();
    // Four 4-byte integers give 16 bytes, and byte 4, inside the second integer, reads 7.
    B->Assign(IPtr<IDFDataBuffer>(I));
    EXPECT_EQ(B->GetSize(), 16u);
    EXPECT_EQ(B->GetItem(4), 7);
    EXPECT_FALSE(B->IsEqual(IPtr<IDFDataBuffer>(I))) << "typed comparison needs the same class";
}

// Source for the 2-by-3 matrices below, stored row by row, so element (r, c) is entry r*3 + c.
double Matrix6[6] = {0, 1, 2, 3, 4, 5};

TEST(RealMatrix, ElementsAndRangeMessages) {
    IPtr<TDFRealMatrixBuffer> M = TDFRealMatrixBuffer::CreateData(Matrix6, 2, 3);
    // Element (1, 2) is entry 1*3 + 2 = 5.
    EXPECT_EQ(M->GetElement(1, 2), 5.0);
    struct {
        std::function<void()> Action;
        const char* Message;
    } Cases[] = {
        {[&] { M->GetElement(0, 3); }, "Column out of range = 3"},
        {[&] { M->GetElement(2, 0); }, "Row out of range = 2"},
        {[&] { M->GetElement(5, 7); }, "Column out of range = 7"},
        {[&] { M->SetElement(-1, 0, 1.0); }, "Row out of range = 4294967295"},
        {[&] { M->GetRow(2); }, "Row out of range = 2"},
        {[&] { M->SetRow(-1, TDFRealBuffer::CreateSize(3)); }, "Row out of range = 4294967295"},
    };
    for (auto& C : Cases)
        EXPECT_EQ(MessageOf<ERangeError>(C.Action), C.Message);
}

TEST(RealMatrix, RowsShapesAndViews) {
    IPtr<TDFRealMatrixBuffer> M = TDFRealMatrixBuffer::CreateData(Matrix6, 2, 3);
    IPtr<TDFRealMatrixBuffer> Copy = TDFRealMatrixBuffer::CreateEx(M.Get());
    double Five[5] = {10, 11, 12, 13, 14};
    // A five-item row on a three-column matrix: row 1 becomes 10, 11, 12, so element (1, 2) is 12.
    M->SetRow(1, TDFRealBuffer::CreateData(Five, 5));
    EXPECT_EQ(M->GetElement(1, 2), 12.0);
    EXPECT_EQ(Copy->GetElement(1, 2), 5.0) << "the copy keeps its values";
    EXPECT_EQ(M->GetRow(0)->GetItem(1), 1.0);

    IPtr<TDFRealMatrixBuffer> A = TDFRealMatrixBuffer::Create();
    A->AssignArray(Copy->GetMatArrayIntf());
    EXPECT_EQ(A->GetRows(), 2);
    EXPECT_EQ(A->GetCols(), 3);
    EXPECT_TRUE(A->IsEqual(IPtr<IDFDataBuffer>(Copy)));

    // Resizing 2 by 3 into 3 by 2 keeps the six entries in memory order: element (1, 0) is entry 2
    // and element (2, 1) is entry 5.
    Copy->Resize(3, 2, true);
    EXPECT_EQ(Copy->GetElement(1, 0), 2.0) << "re-flowed in memory order";
    EXPECT_EQ(Copy->GetElement(2, 1), 5.0);
    IPtr<TDFRealMatrixBuffer> Shape = TDFRealMatrixBuffer::CreateData(Matrix6, 2, 3);
    EXPECT_TRUE(Copy->IsEqual(IPtr<IDFDataBuffer>(Shape))) << "shape-blind";
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateData(Matrix6, 4);
    // Same six values, but a plain real buffer is not equal to a matrix buffer.
    EXPECT_FALSE(Shape->IsEqual(IPtr<IDFDataBuffer>(TDFRealBuffer::CreateData(Matrix6, 6))));
    // A universal matrix view of a four-item real buffer is one row of four columns over the same
    // bytes.
    IPtr<TDFRealMatrixBuffer> Row = TDFRealMatrixBuffer::CreateUniversal(R.Get());
    EXPECT_EQ(Row->GetRows(), 1);
    EXPECT_EQ(Row->GetCols(), 4);
    EXPECT_EQ(Row->Read(), R->Read());
}

} // namespace
