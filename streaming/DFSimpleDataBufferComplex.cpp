// Operations of the complex buffer, one primitive call each.
#include <cfloat>
#include <cmath>

#include "streaming/DFPrimitiveCall.h"
#include "streaming/DFSimpleDataBufferTyped.h"

// Implements the complex buffer's arithmetic, conversion, normalization, threshold and correlation
// operations, each by one CallPrimitive into the Primitives table. Sources are read through Read.
// The destination comes from Write when all elements are overwritten, or from Modify (directly or
// through WriteFirst) when old values must survive, so a shared container is cloned only at that
// point. Operations with a second buffer cover the first min(size, other size) elements. None
// calls a primitive when that count is zero.
template class TDFTypedBuffer<TDFComplexBuffer, TPNRealComplex, IDFComplexBuffer, false>;

TDFComplexBuffer::~TDFComplexBuffer() = default;

namespace {
std::int32_t Len(Cardinal ACount) { return static_cast<std::int32_t>(ACount); }
// Picks the comparison argument passed to the threshold primitives: ttGreaterThan gives one code,
// every other type the other.
std::int32_t Comparison(TDFThresholdType AType) { return AType == ttGreaterThan ? 4 : 0; }

// A new real buffer of the complex buffer's size from Slot(this, result, size).
template <class Slot> IPtr<IDFRealBuffer> RealPart(TDFComplexBuffer* Self, Slot ASlot) {
    // An empty buffer yields an empty real buffer with no primitive call. R is new with a single
    // owner, so R->Write does not clone.
    const Cardinal N = Self->GetSize();
    IPtr<TDFRealBuffer> R = TDFRealBuffer::CreateSize(N);
    if (N)
        CallPrimitive(ASlot, Self->Read(), R->Write(), Len(N));
    return R;
}
} // namespace

IPtr<TDFComplexBuffer> TDFComplexBuffer::CreateValue(TPNRealComplex AValue, Cardinal ASize) {
    IPtr<TDFComplexBuffer> R = CreateSize(ASize);
    R->SetValue(AValue);
    return R;
}

IPtr<IDFRealBuffer> TDFComplexBuffer::GetReal() { return RealPart(this, Primitives.ippsReal_64fc); }
IPtr<IDFRealBuffer> TDFComplexBuffer::GetImaginary() { return RealPart(this, Primitives.ippsImag_64fc); }
IPtr<IDFRealBuffer> TDFComplexBuffer::Phase() { return RealPart(this, Primitives.ippsPhase_64fc); }
IPtr<IDFRealBuffer> TDFComplexBuffer::Magnitude() { return RealPart(this, Primitives.ippsMagnitude_64fc); }
IPtr<IDFRealBuffer> TDFComplexBuffer::PowerSpectrum() { return RealPart(this, Primitives.ippsPowerSpectr_64fc); }

// Add, Subtract, Multiply and Divide work in place over the first min(size, Right's size)
// elements, through Modify because the primitive reads the old values. Example: size 6 with Right
// of size 4 changes elements 0..3 only.
void TDFComplexBuffer::Add(const IPtr<IDFComplexBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsAdd_64fc_I, Right->Read(), Modify(), Len(N));
}
void TDFComplexBuffer::Subtract(const IPtr<IDFComplexBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsSub_64fc_I, Right->Read(), Modify(), Len(N));
}
void TDFComplexBuffer::Multiply(const IPtr<IDFComplexBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsMul_64fc_I, Right->Read(), Modify(), Len(N));
}
void TDFComplexBuffer::Divide(const IPtr<IDFComplexBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsDiv_64fc_I, Right->Read(), Modify(), Len(N));
}

void TDFComplexBuffer::AddValue(double AReal, double AImag) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsAddC_64fc_I, TPNRealComplex{AReal, AImag}, Modify(), Len(N));
}
void TDFComplexBuffer::SubtractValue(double AReal, double AImag) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsSubC_64fc_I, TPNRealComplex{AReal, AImag}, Modify(), Len(N));
}
void TDFComplexBuffer::MultiplyValue(double AReal, double AImag) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsMulC_64fc_I, TPNRealComplex{AReal, AImag}, Modify(), Len(N));
}
void TDFComplexBuffer::DivideValue(double AReal, double AImag) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsDivC_64fc_I, TPNRealComplex{AReal, AImag}, Modify(), Len(N));
}

// The result takes the shorter input's length; for example, real size 5 and imaginary size 3 give
// 3 elements. Resize drops the data, and Write then overwrites all of it.
void TDFComplexBuffer::SetBuffer(const IPtr<IDFRealBuffer>& AReal, const IPtr<IDFRealBuffer>& AImag) {
    const Cardinal M = std::min(AReal->GetSize(), AImag->GetSize());
    Resize(M, false);
    if (M)
        CallPrimitive(Primitives.ippsRealToCplx_64f, AReal->Read(), AImag->Read(), Write(), Len(M));
}

void TDFComplexBuffer::SetValue(double AReal, double AImag) { SetValue(TPNRealComplex{AReal, AImag}); }
// Write rather than Modify: every element is overwritten, so a shared container is cloned without
// its bytes.
void TDFComplexBuffer::SetValue(TPNRealComplex AValue) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsSet_64fc, AValue, Write(), Len(N));
}
void TDFComplexBuffer::Zero() {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsZero_64fc, Write(), Len(N));
}

void TDFComplexBuffer::NormalizeFrom(const IPtr<IDFComplexBuffer>& Src, TPNRealComplex Offset, double Factor) {
    // The negated test also returns for NaN, since every comparison with NaN is false.
    if (!(std::fabs(Factor) >= DBL_MIN)) // refused by the primitive: nothing changes
        return;
    if (Cardinal N = CommonSize(Src.Get())) {
        // From is taken before WriteFirst. If Src shares this container, WriteFirst may clone it,
        // while Src's reference keeps the old block readable.
        const TPNRealComplex* From = Src->Read();
        CallPrimitive(Primitives.ippsNormalize_64fc, From, WriteFirst(N), Len(N), Offset, Factor);
    }
}
void TDFComplexBuffer::Normalize(TPNRealComplex Offset, double Factor) {
    if (!(std::fabs(Factor) >= DBL_MIN))
        return;
    // CreateEx gives the container a second owner. WriteFirst over all elements then calls Write,
    // which clones without data, so the primitive reads the old block and writes the new one.
    NormalizeFrom(CreateEx(this), Offset, Factor);
}

TPNRealComplex TDFComplexBuffer::Dot(const IPtr<IDFComplexBuffer>& Src) {
    TPNRealComplex Result{0.0, 0.0};
    if (Cardinal N = CommonSize(Src.Get()))
        CallPrimitive(Primitives.ippsDotProd_64fc, Src->Read(), Read(), Len(N), &Result);
    return Result;
}

// A negative level is refused by the magnitude thresholds: nothing changes.
void TDFComplexBuffer::Threshold(double AThreshold, TDFThresholdType AType) {
    if (Cardinal N = GetSize(); N && AThreshold >= 0)
        CallPrimitive(Primitives.ippsThreshold_64fc_I, Modify(), Len(N), AThreshold, Comparison(AType));
}
void TDFComplexBuffer::ThresholdFrom(const IPtr<IDFComplexBuffer>& Src, double AThreshold, TDFThresholdType AType) {
    if (Cardinal N = CommonSize(Src.Get()); N && AThreshold >= 0) {
        // As in NormalizeFrom, the source pointer is taken before WriteFirst.
        const TPNRealComplex* From = Src->Read();
        CallPrimitive(Primitives.ippsThreshold_64fc, From, WriteFirst(N), Len(N), AThreshold, Comparison(AType));
    }
}

void TDFComplexBuffer::Sqr() { ApplyInPlace(Primitives.ippsSqr_64fc_I); }
void TDFComplexBuffer::SqrFrom(const IPtr<IDFComplexBuffer>& Src) { ApplyFrom(Primitives.ippsSqr_64fc, Src.Get()); }
void TDFComplexBuffer::Sqrt() { ApplyInPlace(Primitives.ippsSqrt_64fc_I); }
void TDFComplexBuffer::SqrtFrom(const IPtr<IDFComplexBuffer>& Src) { ApplyFrom(Primitives.ippsSqrt_64fc, Src.Get()); }

void TDFComplexBuffer::AutoCorr(const IPtr<IDFComplexBuffer>& Src, TDFAutoCorrType AType) {
    Cardinal N = CommonSize(Src.Get());
    if (N == 0)
        return;
    // actBiased and actUnbiased select the two normalized primitives; any other type selects the
    // plain one.
    auto Entry = AType == actBiased     ? Primitives.ippsAutoCorr_NormA_64fc
                 : AType == actUnbiased ? Primitives.ippsAutoCorr_NormB_64fc
                                        : Primitives.ippsAutoCorr_64fc;
    const TPNRealComplex* From = Src->Read();
    // N lags go into the first N elements. Example: size 8 with Src of size 5 writes elements 0..4
    // through Modify, and elements 5..7 keep their values.
    CallPrimitive(Entry, From, Len(N), WriteFirst(N), Len(N));
}

void TDFComplexBuffer::CrossCorr(const IPtr<IDFComplexBuffer>& Src1, const IPtr<IDFComplexBuffer>& Src2,
                                 Integer LoLag) {
    // The output covers this buffer's full size, and each source is passed with its own full size.
    // LoLag goes through unchanged. Both source pointers are taken before Write.
    if (Cardinal N = GetSize()) {
        const TPNRealComplex* A = Src1->Read();
        const TPNRealComplex* B = Src2->Read();
        CallPrimitive(Primitives.ippsCrossCorr_64fc, A, Len(Src1->GetSize()), B, Len(Src2->GetSize()), Write(),
                      Len(N), LoLag);
    }
}
