// Operations of the integer buffer. Overflow, shifts and the most negative
// value divided by -1 have defined results.
#include <functional>
#include <limits>

#include "primitives/dispatch/PrimitiveSupport.h"
#include "streaming/DFPrimitiveCall.h"
#include "streaming/DFSimpleDataBufferTyped.h"

// Implements the integer buffer's arithmetic, bitwise, shift, division, remainder, dot product and
// extreme-value operations. Most are single primitive calls; plain loops are used where shifts,
// remainders or division by -1 need a defined result. Sources are read with Read. The destination
// comes from Write when all elements are overwritten, or from Modify when old values are read, so
// a shared container is cloned only then. Operations with a second buffer cover the first
// min(size, other size) elements. Constant operations that would leave the data unchanged return
// before any clone.
template class TDFTypedBuffer<TDFIntegerBuffer, Integer, IDFIntegerBuffer, true>;

TDFIntegerBuffer::~TDFIntegerBuffer() = default;

namespace {
std::int32_t Len(Cardinal ACount) { return static_cast<std::int32_t>(ACount); }
// The bitwise primitives take the same 32-bit patterns viewed as unsigned.
std::uint32_t* Bits(Integer* P) { return reinterpret_cast<std::uint32_t*>(P); }
// Truncated remainder; a zero divisor raises, -1 gives 0 for every dividend.
Integer Remainder(Integer A, Integer B) {
    // Remainder(-7, 3) is -1 and Remainder(7, -3) is 1: the sign follows the dividend. A -1
    // divisor never reaches %, so the most negative dividend also gives 0.
    if (B == 0)
        throw EDivByZero(SDivByZero);
    return B == -1 ? 0 : A % B;
}
} // namespace

IPtr<TDFIntegerBuffer> TDFIntegerBuffer::CreateValue(Integer AValue, Cardinal ASize) {
    IPtr<TDFIntegerBuffer> R = CreateSize(ASize);
    R->SetValue(AValue);
    return R;
}

void TDFIntegerBuffer::Add(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsAdd_32s_ISfs, Right->Read(), Modify(), Len(N), 0);
}
void TDFIntegerBuffer::Subtract(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsSub_32s_ISfs, Right->Read(), Modify(), Len(N), 0);
}
void TDFIntegerBuffer::Multiply(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsMul_32s_ISfs, Right->Read(), Modify(), Len(N), 0);
}
void TDFIntegerBuffer::Divide(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsDiv_32s_ISfs, Right->Read(), Modify(), Len(N), 0);
}

void TDFIntegerBuffer::ModBuffer(const IPtr<IDFIntegerBuffer>& Right) {
    Cardinal N = CommonSize(Right.Get());
    if (N == 0)
        return;
    const Integer* R = Right->Read();
    Integer* D = Modify();
    // A zero divisor raises mid-loop, after Modify, and the earlier elements keep their new
    // remainders. Example: D {7, -7, 5} with Right {3, 3, 0} leaves 1 and -1, then raises.
    for (Cardinal I = 0; I < N; ++I)
        D[I] = Remainder(D[I], R[I]);
}

void TDFIntegerBuffer::AndBuffer(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsAnd_32u_I, Bits(Right->Read()), Bits(Modify()), Len(N));
}
void TDFIntegerBuffer::OrBuffer(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsOr_32u_I, Bits(Right->Read()), Bits(Modify()), Len(N));
}
void TDFIntegerBuffer::XorBuffer(const IPtr<IDFIntegerBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsXor_32u_I, Bits(Right->Read()), Bits(Modify()), Len(N));
}

// Shift counts are taken modulo 32 as bits (count & 31), also when negative.
void TDFIntegerBuffer::LShift(const IPtr<IDFIntegerBuffer>& Right) {
    Cardinal N = CommonSize(Right.Get());
    if (N == 0)
        return;
    const Integer* R = Right->Read();
    Integer* D = Modify();
    for (Cardinal I = 0; I < N; ++I)
        D[I] = Integer(Cardinal(D[I]) << (Cardinal(R[I]) & 31));
}
void TDFIntegerBuffer::RShift(const IPtr<IDFIntegerBuffer>& Right) {
    Cardinal N = CommonSize(Right.Get());
    if (N == 0)
        return;
    const Integer* R = Right->Read();
    Integer* D = Modify();
    // Shifting the unsigned pattern fills with zero bits: -8 shifted right by 1 gives 2147483644,
    // not -4.
    for (Cardinal I = 0; I < N; ++I)
        D[I] = Integer(Cardinal(D[I]) >> (Cardinal(R[I]) & 31));
}

void TDFIntegerBuffer::SetValue(Integer AValue) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsSet_32s, AValue, Write(), Len(N));
}
void TDFIntegerBuffer::AddValue(Integer AValue) {
    // Adding 0 changes nothing, so the call returns before Modify and no clone is made;
    // MultiplyValue does the same for 1.
    if (Cardinal N = GetSize(); N && AValue != 0)
        CallPrimitive(Primitives.ippsAddC_32s_ISfs, AValue, Modify(), Len(N), 0);
}
void TDFIntegerBuffer::SubtractValue(Integer AValue) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsSubC_32s_ISfs, AValue, Modify(), Len(N), 0);
}
void TDFIntegerBuffer::MultiplyValue(Integer AValue) {
    if (Cardinal N = GetSize(); N && AValue != 1)
        CallPrimitive(Primitives.ippsMulC_32s_ISfs, AValue, Modify(), Len(N), 0);
}

void TDFIntegerBuffer::DivideValue(Integer AValue) {
    const Cardinal N = GetSize();
    // A divisor of 0 or 1, or an empty buffer, leaves the data as it is, with no clone.
    if (AValue == 0 || AValue == 1 || N == 0)
        return;
    if (AValue == -1) {
        // Negation with wrap-around: the most negative value stays itself.
        Integer* D = Modify();
        // 0u - x wraps modulo 2^32: 5 gives -5, and the most negative value gives itself.
        for (Cardinal I = 0; I < N; ++I)
            D[I] = Integer(0u - Cardinal(D[I]));
        return;
    }
    // With a single owner no other buffer sees the block, so it is divided in place through Read
    // without a copy-on-write step.
    if (pDataContainer->SingleOwner()) {
        DivideIntegersInPlace(AValue, Read(), Len(N), 0);
        return;
    }
    // Write clones the container without its data, and Source's shared reference keeps the old
    // values readable for the single pass into the new block.
    IPtr<TDFIntegerBuffer> Source = CreateEx(this); // keeps the old block for one pass
    Integer* Dest = Write();
    DivideIntegersTo(Source->Read(), AValue, Dest, Len(N), 0);
}

void TDFIntegerBuffer::ModValue(Integer AValue) {
    const Cardinal N = GetSize();
    if (N == 0)
        return;
    // The check comes before Modify, so a zero divisor raises before anything changes or is
    // cloned, unlike ModBuffer.
    if (AValue == 0)
        throw EDivByZero(SDivByZero);
    Integer* D = Modify();
    for (Cardinal I = 0; I < N; ++I)
        D[I] = Remainder(D[I], AValue);
}

void TDFIntegerBuffer::AndValue(Integer AValue) {
    // AND with -1 (all bits set) and OR or XOR with 0 change nothing, so these return before
    // Modify.
    if (Cardinal N = GetSize(); N && AValue != -1)
        CallPrimitive(Primitives.ippsAndC_32u_I, std::uint32_t(AValue), Bits(Modify()), Len(N));
}
void TDFIntegerBuffer::OrValue(Integer AValue) {
    if (Cardinal N = GetSize(); N && AValue != 0)
        CallPrimitive(Primitives.ippsOrC_32u_I, std::uint32_t(AValue), Bits(Modify()), Len(N));
}
void TDFIntegerBuffer::XorValue(Integer AValue) {
    if (Cardinal N = GetSize(); N && AValue != 0)
        CallPrimitive(Primitives.ippsXorC_32u_I, std::uint32_t(AValue), Bits(Modify()), Len(N));
}
void TDFIntegerBuffer::LShiftValue(Integer AValue) {
    // Counts are taken modulo 32 as bits: 32 gives 0 and returns early, and -1 gives 31.
    const Integer Count = Integer(Cardinal(AValue) & 31);
    if (Cardinal N = GetSize(); N && Count != 0)
        CallPrimitive(Primitives.ippsLShiftC_32s_I, Count, Modify(), Len(N));
}
void TDFIntegerBuffer::RShiftValue(Integer AValue) {
    const Integer Count = Integer(Cardinal(AValue) & 31);
    if (Cardinal N = GetSize(); N && Count != 0)
        CallPrimitive(Primitives.ippsRShiftC_32s_I, Count, Modify(), Len(N));
}

void TDFIntegerBuffer::Zero() {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsZero_16s, reinterpret_cast<std::int16_t*>(Write()), Len(2 * N));
}

Integer TDFIntegerBuffer::Dot(const IPtr<IDFIntegerBuffer>& Right) {
    // Stays 0 when either buffer is empty.
    Integer Result = 0;
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsDotProd_32s_Sfs, Right->Read(), Read(), Len(N), &Result, 0);
    return Result;
}

namespace {
// The extreme of the elements by APrefer (0 for an empty buffer).
template <class Prefer> Integer Extreme(const Integer* D, Cardinal N, Prefer APrefer) {
    // Only a strictly preferred element replaces the result, so ties keep the earliest. For {3,
    // -2, -2, 5} the minimum is -2 and the maximum is 5.
    Integer Result = N ? D[0] : 0;
    for (Cardinal I = 1; I < N; ++I)
        if (APrefer(D[I], Result))
            Result = D[I];
    return Result;
}
} // namespace

Integer TDFIntegerBuffer::GetMinValue() { return Extreme(Read(), GetSize(), std::less<Integer>()); }
Integer TDFIntegerBuffer::GetMaxValue() { return Extreme(Read(), GetSize(), std::greater<Integer>()); }
