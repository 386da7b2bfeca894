// Operations of the real, integer, complex and matrix buffers through the
// primitive table (bound to its built-ins), with their copy-on-write effects.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "streaming/DFSimpleDataBufferTyped.h"
#include "tests/support/PrimitiveTableSupport.h"

// Binds the primitive table to its built-in routines, so every operation in this file runs through
// them.
PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS;

namespace {

// Builds a buffer holding a copy of the vector's elements; an empty vector gives an empty buffer.
IPtr<TDFRealBuffer> Reals(std::vector<double> V) { return TDFRealBuffer::CreateData(V.data(), Cardinal(V.size())); }
IPtr<TDFIntegerBuffer> Ints(std::vector<Integer> V) {
    return TDFIntegerBuffer::CreateData(V.data(), Cardinal(V.size()));
}
// Reads a buffer back into a vector of its element type, taken from what Read returns.
template <class B> auto Values(B* Buffer) {
    using E = std::remove_pointer_t<decltype(Buffer->Read())>;
    return std::vector<E>(Buffer->Read(), Buffer->Read() + Buffer->GetSize());
}
// MakeCopy's result starts on the same DataContainer as the source. The tests compare containers
// to see whether a write detached.
template <class B> IPtr<B> CopyOf(B* Buffer) { return IPtr<B>(static_cast<B*>(Buffer->MakeCopy())); }

// A zero divisor is repaired instead of giving infinity: 1/0 becomes 1.0e15, -1/0 becomes -1.0e14,
// 0/0 becomes 0, and 4/2 stays 2.
TEST(RealOperations, DivideRepairsZeroDivisors) {
    IPtr<TDFRealBuffer> R = Reals({1, -1, 0, 4});
    R->Divide(Reals({0, 0, 0, 2}));
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{1.0e15, -1.0e14, 0.0, 2}));
    IPtr<TDFRealBuffer> N = Reals({1, 5});
    N->Divide(Reals({std::nan(""), 0}));
    EXPECT_EQ(Values(N.Get()), (std::vector<double>{0.0, 1.0e15})) << "a divisor that is not a number gives 0";
}

// Dividing by 0 or 1, multiplying by 1, and adding or subtracting 0 are all skipped, so the
// container stays shared. The first real change, adding 1, detaches R and leaves Copy at {1, 2}.
TEST(RealOperations, IdentityConstantsNeitherChangeNorDetach) {
    IPtr<TDFRealBuffer> R = Reals({1, 2});
    IPtr<TDFRealBuffer> Copy = CopyOf(R.Get());
    R->DivideValue(0);
    R->DivideValue(1);
    R->MultiplyValue(1);
    R->AddValue(0);
    R->SubtractValue(0);
    EXPECT_EQ(R->DataContainer(), Copy->DataContainer());
    R->AddValue(1);
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{2, 3}));
    EXPECT_EQ(Values(Copy.Get()), (std::vector<double>{1, 2}));
}

// Trace: {1,2,3} + {10} = {11,2,3}; times {2,2} = {22,4,3}; an empty right operand leaves
// everything as it is.
TEST(RealOperations, ElementwiseWithAShorterRight) {
    IPtr<TDFRealBuffer> R = Reals({1, 2, 3});
    R->Add(Reals({10}));
    R->Multiply(Reals({2, 2}));
    R->Subtract(Reals({}));
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{22, 4, 3}));
}

// Rounding ties go to even: 2.5→2, 3.5→4, -2.5→-2, while -2.7→-3. Truncation drops the fraction.
// 40000 wraps to -25536 (40000 − 65536), and NaN becomes 0 in both modes.
TEST(RealOperations, ConversionsRoundAsTold) {
    IPtr<TDFRealBuffer> R = Reals({2.5, 3.5, -2.5, -2.7, 40000.0, std::nan("")});
    SmallInt Rounded[6], Truncated[6];
    R->ToShort(Rounded, true);
    R->ToShort(Truncated, false);
    EXPECT_EQ(std::vector<SmallInt>(Rounded, Rounded + 6), (std::vector<SmallInt>{2, 4, -2, -3, -25536, 0}));
    EXPECT_EQ(std::vector<SmallInt>(Truncated, Truncated + 6), (std::vector<SmallInt>{2, 3, -2, -2, -25536, 0}));
    Integer Ints2[3];
    Reals({2.5, 2.6, -2.6})->ToInt(Ints2, true);
    EXPECT_EQ(std::vector<Integer>(Ints2, Ints2 + 3), (std::vector<Integer>{2, 3, -3}));
    Reals({2.5, 2.6, -2.6})->ToInt(Ints2, false);
    EXPECT_EQ(std::vector<Integer>(Ints2, Ints2 + 3), (std::vector<Integer>{2, 2, -2}));
    // CreateSmallIntData widens 16-bit samples to doubles.
    SmallInt Shorts[2] = {-5, 7};
    EXPECT_EQ(Values(TDFRealBuffer::CreateSmallIntData(Shorts, 2).Get()), (std::vector<double>{-5, 7}));
}

// Normalize(1, 2) maps {3,5} to {1,2}, consistent with (3 − 1)/2 and (5 − 1)/2. The earlier copy
// keeps {3,5}, so the write detached first.
TEST(RealOperations, NormalizeKeepsAnEarlierCopyAndRefusesZero) {
    IPtr<TDFRealBuffer> R = Reals({3, 5});
    IPtr<TDFRealBuffer> Copy = CopyOf(R.Get());
    R->Normalize(1, 2);
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{1, 2}));
    EXPECT_EQ(Values(Copy.Get()), (std::vector<double>{3, 5}));
    R->Normalize(0, 0);
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{1, 2})) << "a zero factor leaves the data";
    IPtr<TDFRealBuffer> Shared = CopyOf(R.Get());
    R->Normalize(0, 0);
    EXPECT_EQ(R->DataContainer(), Shared->DataContainer()) << "and does not detach";
}

// ttGreaterThan clips values above 2 down to 2 ({1,3}→{1,2}). ttLessThan raises values below 2 up
// to 2 ({1,3}→{2,3}).
TEST(RealOperations, ThresholdsExtremesAndStatistics) {
    IPtr<TDFRealBuffer> R = Reals({1, 3});
    R->Threshold(2, ttGreaterThan);
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{1, 2}));
    R = Reals({1, 3});
    R->Threshold(2, ttLessThan);
    EXPECT_EQ(Values(R.Get()), (std::vector<double>{2, 3}));
    IPtr<TDFRealBuffer> Ten = Reals({9, 8, 7, 6, 5, 4, 3, 2, 1, 0.5});
    // A range of -5 to 100 is clamped to the whole buffer, whose minimum is 0.5; equal bounds (3,
    // 3) give 0.
    EXPECT_EQ(Ten->GetMin(-5, 100), 0.5);
    EXPECT_EQ(Ten->GetMin(3, 3), 0.0);
    EXPECT_EQ(Ten->GetMin(20, 30), 0.5) << "the start clamps to the last element";
    Integer Index = -1;
    // For a maximum in the first position, GetMaxIndex gives 9 and writes index 0.
    EXPECT_EQ(Ten->GetMaxIndex(Index), 9.0);
    EXPECT_EQ(Index, 0);
    EXPECT_EQ(Reals({})->Mean(), 0.0);
    EXPECT_EQ(Reals({1})->StdDev(), 0.0);
    EXPECT_EQ(Reals({1, 3})->Mean(), 2.0);
    // The restricted maximum passes over both ±1.7e308 entries and returns 7; the restricted
    // minimum passes over 1.7e308 and returns 3.
    EXPECT_EQ(Reals({1.7e308, 5, -1.7e308, 7})->GetMaxRestricted(0, 4), 7.0);
    EXPECT_EQ(Reals({5, 1.7e308, 3, 9})->GetMinRestricted(0, 4), 3.0);
    EXPECT_EQ(Reals({1.7e308, 5, 6})->GetMinRestricted(0, 3), 0.0);
}

TEST(RealOperations, SecondBufferOperationsStayWithinBothBuffers) {
    IPtr<TDFRealBuffer> R = Reals({1, 2, 3, 4});
    IPtr<TDFRealBuffer> Copy = CopyOf(R.Get());
    EXPECT_EQ(R->Norm(Reals({1, 1}), ntL1Norm), 1.0) << "over the shorter length";
    EXPECT_EQ(R->DataContainer(), Copy->DataContainer()) << "a norm does not detach";
    IPtr<TDFRealBuffer> A = Reals({0, 0, 0, 9});
    // Autocorrelation of {1,2}: lag 0 = 1·1 + 2·2 = 5, lag 1 = 1·2 = 2. The remaining slots keep 0
    // and 9.
    A->AutoCorr(Reals({1, 2}), actNormal);
    EXPECT_EQ(Values(A.Get()), (std::vector<double>{5, 2, 0, 9})) << "lags of the shorter source only";
    IPtr<TDFRealBuffer> C = Reals({0, 0});
    // The full convolution of {1,1,1} with {1,1} is {1,2,2,1}; only the first two values fit the
    // buffer.
    C->Convolve(Reals({1, 1, 1}), Reals({1, 1}));
    EXPECT_EQ(Values(C.Get()), (std::vector<double>{1, 2})) << "the convolution is cut to the buffer";
}

// Dot runs over the shorter length, 1·4 + 2·5 = 14, and gives 0 when one side is empty.
TEST(RealOperations, DotCorrelationAndIndexes) {
    IPtr<TDFRealBuffer> R = Reals({1, 2, 3});
    EXPECT_EQ(R->Dot(Reals({4, 5})), 14.0);
    EXPECT_EQ(Reals({})->Dot(R), 0.0);
    Integer Index = -1;
    EXPECT_EQ(Reals({4, -2, 7})->GetMinIndex(Index), -2.0);
    EXPECT_EQ(Index, 1);
    IPtr<TDFRealBuffer> X = Reals({0, 0});
    // Correlating {1,2} with itself at offset 0 gives the same {5,2} as the autocorrelation above.
    X->CrossCorr(Reals({1, 2}), Reals({1, 2}), 0);
    EXPECT_EQ(Values(X.Get()), (std::vector<double>{5, 2}));
    IPtr<TDFRealBuffer> T = Reals({9, 9, 9});
    // Clipping {1,5} at 2 writes {1,2}, and the third element keeps 9.
    T->ThresholdFrom(Reals({1, 5}), 2, ttGreaterThan);
    EXPECT_EQ(Values(T.Get()), (std::vector<double>{1, 2, 9})) << "only the source's length is written";
}

// Saturation: INT32_MAX + 1 and 65536·65536 (2^32) both stay at 2147483647. Mod takes the
// dividend's sign (-7 mod 3 = -1), and INT32_MIN mod -1 gives 0. Division truncates toward zero,
// and INT32_MIN / -1 stays INT32_MIN while 5 becomes -5.
TEST(IntegerOperations, Table) {
    // Shift counts are taken & 31: 33 and -31 both act as 1, and -30 acts as 2 (1 << 2 = 4). The
    // buffer RShift is logical (-8 becomes 0x7FFFFFFC = 2147483644), while RShiftValue is
    // arithmetic (-8 becomes -4).
    struct {
        const char* Name;
        std::function<void(TDFIntegerBuffer*)> Op;
        std::vector<Integer> In, Out;
    } Cases[] = {
        {"add saturates", [](auto* B) { B->Add(Ints({1})); }, {2147483647}, {2147483647}},
        {"multiply saturates", [](auto* B) { B->Multiply(Ints({65536})); }, {65536}, {2147483647}},
        {"mod follows the dividend", [](auto* B) { B->ModBuffer(Ints({3, 3})); }, {7, -7}, {1, -1}},
        {"mod value", [](auto* B) { B->ModValue(3); }, {7, -7}, {1, -1}},
        {"mod by -1", [](auto* B) { B->ModValue(-1); }, {INT32_MIN}, {0}},
        {"shift left mod 32", [](auto* B) { B->LShift(Ints({33})); }, {1}, {2}},
        {"shift right logical", [](auto* B) { B->RShift(Ints({1})); }, {-8}, {2147483644}},
        {"negative count uses & 31", [](auto* B) { B->LShift(Ints({-31})); }, {1}, {2}},
        {"shift value arithmetic", [](auto* B) { B->RShiftValue(1); }, {-8}, {-4}},
        {"shift value negative", [](auto* B) { B->LShiftValue(-30); }, {1}, {4}},
        {"divide value truncates", [](auto* B) { B->DivideValue(2); }, {7, -7}, {3, -3}},
        {"most negative by -1", [](auto* B) { B->DivideValue(-1); }, {INT32_MIN, 5}, {INT32_MIN, -5}},
        {"and 0 clears", [](auto* B) { B->AndValue(0); }, {5, -1}, {0, 0}},
        {"xor", [](auto* B) { B->XorBuffer(Ints({1, 1})); }, {5, 4}, {4, 5}},
        {"set", [](auto* B) { B->SetValue(9); }, {1, 2}, {9, 9}},
        {"zero", [](auto* B) { B->Zero(); }, {1, 2}, {0, 0}},
    };
    // Every case starts from a fresh buffer with a shared copy. Each operation must detach before
    // writing, so the copy keeps the input.
    for (auto& C : Cases) {
        IPtr<TDFIntegerBuffer> B = Ints(C.In);
        IPtr<TDFIntegerBuffer> Copy = CopyOf(B.Get());
        C.Op(B.Get());
        EXPECT_EQ(Values(B.Get()), C.Out) << C.Name;
        EXPECT_EQ(Values(Copy.Get()), C.In) << C.Name << ": the earlier copy";
    }
}

// Dividing by 0 or 1, AND with -1, OR with 0, and shifting by 32 (32 & 31 = 0) change nothing and
// leave the container shared.
TEST(IntegerOperations, NoOpsDoNotDetachAndZeroDivisorsRaise) {
    IPtr<TDFIntegerBuffer> B = Ints({4, 8});
    IPtr<TDFIntegerBuffer> Copy = CopyOf(B.Get());
    B->DivideValue(0);
    B->DivideValue(1);
    B->AndValue(-1);
    B->OrValue(0);
    // A shift of 32 is treated as a shift of 0.
    B->LShiftValue(32);
    EXPECT_EQ(B->DataContainer(), Copy->DataContainer());
    B->SubtractValue(0);
    EXPECT_NE(B->DataContainer(), Copy->DataContainer()) << "SubtractValue always runs";
    EXPECT_THROW(B->ModValue(0), EDivByZero);
    // ModBuffer works element by element: 7 mod 2 = 1 is written before the zero divisor raises,
    // and the last two elements stay 7.
    IPtr<TDFIntegerBuffer> M = Ints({7, 7, 7});
    EXPECT_THROW(M->ModBuffer(Ints({2, 0, 2})), EDivByZero);
    EXPECT_EQ(Values(M.Get()), (std::vector<Integer>{1, 7, 7}));
    // An empty buffer reports 0 as its minimum.
    EXPECT_EQ(Ints({})->GetMinValue(), 0);
    EXPECT_EQ(Ints({5, -3, 9})->GetMinValue(), -3);
    EXPECT_EQ(Ints({5, -3, 9})->GetMaxValue(), 9);
}

// (1+2i)(3+4i) = 3 + 4i + 6i + 8i² = -5 + 10i. For 3+4i, the magnitude is 5 and the power is 9 +
// 16 = 25.
TEST(ComplexOperations, ArithmeticPartsAndSharing) {
    TPNRealComplex A[1] = {{1, 2}}, B[1] = {{3, 4}};
    IPtr<TDFComplexBuffer> X = TDFComplexBuffer::CreateData(A, 1);
    X->Multiply(TDFComplexBuffer::CreateData(B, 1));
    EXPECT_EQ(X->GetItem(0).re, -5);
    EXPECT_EQ(X->GetItem(0).im, 10);
    IPtr<TDFComplexBuffer> Y = TDFComplexBuffer::CreateData(B, 1);
    EXPECT_EQ(Y->Magnitude()->GetItem(0), 5);
    EXPECT_EQ(Y->PowerSpectrum()->GetItem(0), 25);
    EXPECT_EQ(Y->GetReal()->GetItem(0), 3);
    EXPECT_EQ(Y->GetImaginary()->GetItem(0), 4);
    IPtr<TDFComplexBuffer> Copy = CopyOf(Y.Get());
    // Multiplying by 1+0i still detaches.
    Y->MultiplyValue(1, 0);
    EXPECT_NE(Y->DataContainer(), Copy->DataContainer()) << "no identity skip for complex values";
    // The dot product with an empty buffer is 0.
    EXPECT_EQ(TDFComplexBuffer::Create()->Dot(Y).re, 0.0);
}

// A zero normalize factor and a -1 threshold in either threshold call are refused. The data stays
// shared and unchanged.
TEST(ComplexOperations, RefusedArgumentsLeaveTheDataShared) {
    TPNRealComplex A[2] = {{3, 4}, {1, 0}};
    IPtr<TDFComplexBuffer> Z = TDFComplexBuffer::CreateData(A, 2);
    IPtr<TDFComplexBuffer> Copy = CopyOf(Z.Get());
    Z->Normalize({1, 1}, 0.0);
    Z->Threshold(-1.0, ttLessThan);
    Z->ThresholdFrom(Copy, -1.0, ttGreaterThan);
    EXPECT_EQ(Z->DataContainer(), Copy->DataContainer());
    EXPECT_EQ(Z->GetItem(0).re, 3.0);
    // (3 − 1)/2 = 1 and (4 − 0)/2 = 2. Only Z detaches; Copy keeps 3+4i.
    Z->Normalize({1, 0}, 2.0);
    EXPECT_EQ(Z->GetItem(0).re, 1.0);
    EXPECT_EQ(Z->GetItem(0).im, 2.0);
    EXPECT_EQ(Copy->GetItem(0).re, 3.0);
}

// The real part has 3 elements and the imaginary part has 2, so the result has 2 elements, with
// item 1 = 2+5i. The earlier copy keeps its three 9+9i items.
TEST(ComplexOperations, SetBufferTakesTheShorterPart) {
    IPtr<TDFComplexBuffer> Z = TDFComplexBuffer::CreateValue({9, 9}, 3);
    IPtr<TDFComplexBuffer> Copy = CopyOf(Z.Get());
    Z->SetBuffer(Reals({1, 2, 3}), Reals({4, 5}));
    ASSERT_EQ(Z->GetSize(), 2u);
    EXPECT_EQ(Z->GetItem(1).re, 2);
    EXPECT_EQ(Z->GetItem(1).im, 5);
    EXPECT_EQ(Copy->GetSize(), 3u);
    EXPECT_EQ(Copy->GetItem(0).re, 9);
}

// Row-wise over the common rows and columns. M is 2×3 ({1,2,3},{4,5,6}), and the right matrix is
// 3×2 ({10,20},{30,40},{50,60}). Only the 2×2 overlap is added, so the third column keeps 3 and 6.
TEST(MatrixOperations, RowWiseArithmeticAndRepair) {
    double A6[6] = {1, 2, 3, 4, 5, 6}, B6[6] = {10, 20, 30, 40, 50, 60};
    IPtr<TDFRealMatrixBuffer> M = TDFRealMatrixBuffer::CreateData(A6, 2, 3);
    M->Add(TDFRealMatrixBuffer::CreateData(B6, 3, 2)->GetMatArrayIntf());
    EXPECT_EQ(Values(M.Get()), (std::vector<double>{11, 22, 3, 34, 45, 6}));
    double D4[4] = {1, -1, 4, 0}, Z4[4] = {0, 0, 2, 0};
    IPtr<TDFRealMatrixBuffer> Q = TDFRealMatrixBuffer::CreateData(D4, 2, 2);
    // Zero divisors are repaired as in the real buffer: 1.0e15, -1.0e14, and 0 for 0/0.
    Q->Divide(TDFRealMatrixBuffer::CreateData(Z4, 2, 2)->GetMatArrayIntf());
    EXPECT_EQ(Values(Q.Get()), (std::vector<double>{1.0e15, -1.0e14, 2, 0.0}));
    IPtr<TDFRealMatrixBuffer> V = TDFRealMatrixBuffer::CreateValue(1.5, 2, 3);
    EXPECT_EQ(Values(V.Get()), (std::vector<double>(6, 1.5)));
    // Dividing by 0 is skipped, so the only change is doubling: 1.5·2 = 3 at row 1, column 2.
    V->DivideValue(0);
    V->MultiplyValue(2);
    EXPECT_EQ(V->GetElement(1, 2), 3.0);
}

} // namespace
