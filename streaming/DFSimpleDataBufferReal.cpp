// Operations of the real buffer, one primitive call each where the table has one.
#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "streaming/DFPrimitiveCall.h"
#include "streaming/DFSimpleDataBufferTyped.h"

// Implements the operations of the buffer of doubles. Most methods take their element count from
// GetSize, or from CommonSize when a second buffer is involved. They return early when that count
// is zero, then make one CallPrimitive call through the Primitives table, narrowing the count with
// Len. The accessor each method picks says how this buffer is touched: Read for inputs and
// reductions, Write where the call only writes, Modify for in-place updates, and WriteFirst for
// results computed from another buffer. Division repair, the 16-bit conversion and the restricted
// range extremes are plain loops instead.
template class TDFTypedBuffer<TDFRealBuffer, double, IDFRealBuffer, true>;

TDFRealBuffer::~TDFRealBuffer() = default;

namespace {
// Comparison codes handed to the threshold primitives; Comparison below picks one of them.
constexpr std::int32_t CmpLess = 0, CmpGreater = 4;
// The restricted extremes skip elements equal to plus or minus this value.
constexpr double MissingMarker = 1.7e308;

// Narrows a Cardinal count to the 32-bit length the primitives take.
std::int32_t Len(Cardinal ACount) { return static_cast<std::int32_t>(ACount); }
// ttGreaterThan selects CmpGreater; any other type, ttLessThan included, selects CmpLess.
std::int32_t Comparison(TDFThresholdType AType) { return AType == ttGreaterThan ? CmpGreater : CmpLess; }
} // namespace

// The buffer is sized first, and FromShort then converts GetSize() values from AData, so AData
// must hold at least ASize elements; the other typed factories below follow the same order.
IPtr<TDFRealBuffer> TDFRealBuffer::CreateSmallIntData(const SmallInt* AData, Cardinal ASize) {
    IPtr<TDFRealBuffer> R = CreateSize(ASize);
    R->FromShort(AData);
    return R;
}
IPtr<TDFRealBuffer> TDFRealBuffer::CreateIntegerData(const Integer* AData, Cardinal ASize) {
    IPtr<TDFRealBuffer> R = CreateSize(ASize);
    R->FromInt(AData);
    return R;
}
IPtr<TDFRealBuffer> TDFRealBuffer::CreateSingleData(const Single* AData, Cardinal ASize) {
    IPtr<TDFRealBuffer> R = CreateSize(ASize);
    R->FromSingle(AData);
    return R;
}
// SetValue writes AValue to every element; with ASize 0 nothing is written, because ApplyRealValue
// returns on a zero length.
IPtr<TDFRealBuffer> TDFRealBuffer::CreateValue(double AValue, Cardinal ASize) {
    IPtr<TDFRealBuffer> R = CreateSize(ASize);
    R->SetValue(AValue);
    return R;
}

// Write is enough here because the primitive fills every element from AMagnitude alone and reads
// nothing.
void TDFRealBuffer::VectorJaehne(double AMagnitude) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsVectorJaehne_64f, Write(), Len(N), AMagnitude);
}

// Right is read and this buffer is updated in place through Modify over the common length; with
// sizes 5 and 3, only the first 3 elements change.
void TDFRealBuffer::Add(const IPtr<IDFRealBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsAdd_64f_I, Right->Read(), Modify(), Len(N));
}
void TDFRealBuffer::Subtract(const IPtr<IDFRealBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsSub_64f_I, Right->Read(), Modify(), Len(N));
}
void TDFRealBuffer::Multiply(const IPtr<IDFRealBuffer>& Right) {
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsMul_64f_I, Right->Read(), Modify(), Len(N));
}

// The tests run on the quotient the primitive has already stored in AData, not on the original
// dividend. With a zero divisor, a quotient of +inf becomes 1e15, a NaN quotient becomes 0.0 and a
// negative quotient becomes -1e14. Positions whose divisor is a nonzero number keep the computed
// value.
void RepairRealDivision(const double* ADivisors, double* AData, Cardinal ACount) {
    for (Cardinal I = 0; I < ACount; ++I) {
        // This loop runs only after a call reported WarningDivideByZero, so a NaN divisor is
        // cleared only when some divisor in the same call was zero.
        if (std::isnan(ADivisors[I]))
            AData[I] = 0.0;
        else if (ADivisors[I] == 0.0)
            AData[I] = AData[I] > 0 ? 1.0e15 : std::isnan(AData[I]) ? 0.0 : -1.0e14;
    }
}

void TDFRealBuffer::Divide(const IPtr<IDFRealBuffer>& Right) {
    Cardinal N = CommonSize(Right.Get());
    if (N == 0)
        return;
    // The same Divisors and Data pointers are passed on to the repair, so it sees exactly the
    // values the primitive read and wrote.
    const double* Divisors = Right->Read();
    double* Data = Modify();
    // Only the WarningDivideByZero status triggers the repair; any other status leaves the
    // primitive's results as they are.
    if (CallPrimitive(Primitives.ippsDiv_64f_I, Divisors, Data, Len(N)) == WarningDivideByZero)
        RepairRealDivision(Divisors, Data, N);
}

// These share ApplyRealValue with the matrix buffer, so both skip the same no-op constants.
void TDFRealBuffer::SetValue(double AValue) { ApplyRealValue(this, TDFValueOp::Set, AValue); }
void TDFRealBuffer::AddValue(double AValue) { ApplyRealValue(this, TDFValueOp::Add, AValue); }
void TDFRealBuffer::SubtractValue(double AValue) { ApplyRealValue(this, TDFValueOp::Subtract, AValue); }
void TDFRealBuffer::MultiplyValue(double AValue) { ApplyRealValue(this, TDFValueOp::Multiply, AValue); }
void TDFRealBuffer::DivideValue(double AValue) { ApplyRealValue(this, TDFValueOp::Divide, AValue); }
void TDFRealBuffer::Zero() { ApplyRealValue(this, TDFValueOp::Zero, 0.0); }

// ARound selects the primitive's rounding argument (1 when set, 0 otherwise) with scale factor 0;
// OutBuffer must hold GetSize() values.
void TDFRealBuffer::ToInt(Integer* OutBuffer, bool ARound) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsConvert_64f32s_Sfs, Read(), OutBuffer, Len(N), ARound ? 1 : 0, 0);
}

// Converted in a loop rather than through a primitive, so each value keeps its low 16 bits;
// OutBuffer must hold GetSize() values.
void TDFRealBuffer::ToShort(SmallInt* OutBuffer, bool ARound) {
    const double* Data = Read();
    for (Cardinal I = 0, N = GetSize(); I < N; ++I) {
        // nearbyint follows the current rounding mode, so under the default ties-to-even mode 2.5
        // becomes 2 and 3.5 becomes 4; without ARound, trunc turns -2.7 into -2.
        double V = ARound ? std::nearbyint(Data[I]) : std::trunc(Data[I]);
        // NaN gives 0, values beyond 64 bits saturate; the low 16 bits are kept.
        Int64 W = std::isnan(V) ? 0 : V >= 9.2e18 ? INT64_MAX : V <= -9.2e18 ? INT64_MIN : Int64(V);
        // Keeping the low 16 bits wraps the value: 70000 becomes 4464 (70000 - 65536), and -1
        // becomes 0xFFFF, which reads back as -1.
        OutBuffer[I] = SmallInt(std::uint16_t(std::uint64_t(W)));
    }
}

// OutBuffer must hold GetSize() singles.
void TDFRealBuffer::ToSingle(Single* OutBuffer) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsConvert_64f32f, Read(), OutBuffer, Len(N));
}
void TDFRealBuffer::FromInt(const Integer* InBuffer) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsConvert_32s64f, InBuffer, Write(), Len(N));
}
// Scale factor 0 converts the values unscaled; InBuffer must hold GetSize() values.
void TDFRealBuffer::FromShort(const SmallInt* InBuffer) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsConvert_16s64f_Sfs, InBuffer, Write(), Len(N), 0);
}
void TDFRealBuffer::FromSingle(const Single* InBuffer) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsConvert_32f64f, InBuffer, Write(), Len(N));
}

// Writes this buffer's first common-length elements from Src using Offset and Factor; Src itself
// is only read.
void TDFRealBuffer::NormalizeFrom(const IPtr<IDFRealBuffer>& Src, double Offset, double Factor) {
    // The primitive refuses a factor below the smallest normal: nothing changes.
    if (!(std::fabs(Factor) >= DBL_MIN))
        return;
    Cardinal N = CommonSize(Src.Get());
    if (N == 0)
        return;
    IPtr<IDFRealBuffer> Source = Src; // keeps the source block while this buffer detaches
    const double* From = Source->Read();
    // Only the first N elements are produced; with a source of 4 and this buffer of 6, elements 0
    // to 3 are written.
    CallPrimitive(Primitives.ippsNormalize_64f, From, WriteFirst(N), Len(N), Offset, Factor);
}

// Factor is tested before CreateEx, so a rejected factor costs no extra reference, and NaN also
// fails the test. CreateEx(this) becomes the source, so NormalizeFrom reads this buffer's current
// values through a separate reference while it writes.
void TDFRealBuffer::Normalize(double Offset, double Factor) {
    if (!(std::fabs(Factor) >= DBL_MIN))
        return;
    NormalizeFrom(CreateEx(this), Offset, Factor);
}

// Sums the products over the common length; an empty pair returns 0.0.
double TDFRealBuffer::Dot(const IPtr<IDFRealBuffer>& Right) {
    double Result = 0.0;
    if (Cardinal N = CommonSize(Right.Get()))
        CallPrimitive(Primitives.ippsDotProd_64f, Right->Read(), Read(), Len(N), &Result);
    return Result;
}

void TDFRealBuffer::Threshold(double AThreshold, TDFThresholdType AType) {
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsThreshold_64f_I, Modify(), Len(N), AThreshold, Comparison(AType));
}
// Reads Src and writes this buffer's first common-length elements, so Src keeps its values.
void TDFRealBuffer::ThresholdFrom(const IPtr<IDFRealBuffer>& Src, double AThreshold, TDFThresholdType AType) {
    if (Cardinal N = CommonSize(Src.Get())) {
        const double* From = Src->Read();
        CallPrimitive(Primitives.ippsThreshold_64f, From, WriteFirst(N), Len(N), AThreshold, Comparison(AType));
    }
}

// Each function has an in-place form over this buffer's own values and a From form that takes its
// input from Src.
void TDFRealBuffer::Sqr() { ApplyInPlace(Primitives.ippsSqr_64f_I); }
void TDFRealBuffer::SqrFrom(const IPtr<IDFRealBuffer>& Src) { ApplyFrom(Primitives.ippsSqr_64f, Src.Get()); }
void TDFRealBuffer::Sqrt() { ApplyInPlace(Primitives.ippsSqrt_64f_I); }
void TDFRealBuffer::SqrtFrom(const IPtr<IDFRealBuffer>& Src) { ApplyFrom(Primitives.ippsSqrt_64f, Src.Get()); }
void TDFRealBuffer::Abs() { ApplyInPlace(Primitives.ippsAbs_64f_I); }
void TDFRealBuffer::AbsFrom(const IPtr<IDFRealBuffer>& Src) { ApplyFrom(Primitives.ippsAbs_64f, Src.Get()); }
void TDFRealBuffer::Exp() { ApplyInPlace(Primitives.ippsExp_64f_I); }
void TDFRealBuffer::ExpFrom(const IPtr<IDFRealBuffer>& Src) { ApplyFrom(Primitives.ippsExp_64f, Src.Get()); }
void TDFRealBuffer::Ln() { ApplyInPlace(Primitives.ippsLn_64f_I); }
void TDFRealBuffer::LnFrom(const IPtr<IDFRealBuffer>& Src) { ApplyFrom(Primitives.ippsLn_64f, Src.Get()); }

// Both the source length and the output length are the common size N. actBiased selects the NormA
// entry, actUnbiased the NormB entry, and anything else the unnormalized one.
void TDFRealBuffer::AutoCorr(const IPtr<IDFRealBuffer>& Src, TDFAutoCorrType AType) {
    Cardinal N = CommonSize(Src.Get());
    if (N == 0)
        return;
    auto Entry = AType == actBiased     ? Primitives.ippsAutoCorr_NormA_64f
                 : AType == actUnbiased ? Primitives.ippsAutoCorr_NormB_64f
                                        : Primitives.ippsAutoCorr_64f;
    const double* From = Src->Read();
    CallPrimitive(Entry, From, Len(N), WriteFirst(N), Len(N));
}

// Unlike most two-buffer methods, this passes the full sizes of Src1 and Src2, uses this buffer's
// own size as the output length and hands LoLag through; only an empty destination returns early.
void TDFRealBuffer::CrossCorr(const IPtr<IDFRealBuffer>& Src1, const IPtr<IDFRealBuffer>& Src2, Integer LoLag) {
    if (Cardinal N = GetSize()) {
        const double* A = Src1->Read();
        const double* B = Src2->Read();
        CallPrimitive(Primitives.ippsCrossCorr_64f, A, Len(Src1->GetSize()), B, Len(Src2->GetSize()), Write(), Len(N),
                      LoLag);
    }
}

// An empty buffer returns 0.0 without a call.
double TDFRealBuffer::Mean() {
    double Result = 0.0;
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsMean_64f, Read(), Len(N), &Result);
    return Result;
}

// An empty or one-element buffer returns 0.0 without calling the primitive.
double TDFRealBuffer::StdDev() {
    double Result = 0.0;
    if (Cardinal N = GetSize(); N >= 2)
        CallPrimitive(Primitives.ippsStdDev_64f, Read(), Len(N), &Result);
    return Result;
}

// Src, H and this buffer may all differ in size; if any of them is empty, this buffer is left
// untouched.
void TDFRealBuffer::Convolve(const IPtr<IDFRealBuffer>& Src, const IPtr<IDFRealBuffer>& H) {
    const Cardinal SN = Src->GetSize(), HN = H->GetSize();
    if (SN == 0 || HN == 0 || GetSize() == 0)
        return;
    // The full convolution has SN + HN - 1 elements; only what fits is kept.
    const std::uint64_t Full = std::uint64_t(SN) + HN - 1;
    // For example, SN 4 and HN 3 give Full 6. With this buffer at size 5, Keep is 5; at size 8,
    // Keep is 6 and this copy writes nothing past index 5.
    const Cardinal Keep = Cardinal(std::min<std::uint64_t>(Full, GetSize()));
    // The primitive writes all Full values, so the scratch vector holds the whole result even when
    // fewer are kept.
    std::vector<double> Result(Full);
    CallPrimitive(Primitives.ippsConv_64f, Src->Read(), Len(SN), H->Read(), Len(HN), Result.data());
    std::copy(Result.begin(), Result.begin() + Keep, WriteFirst(Keep));
}

// A norm of the difference between Src and this buffer over the common length. ntCNorm, and any
// value other than ntL1Norm and ntL2Norm, selects the infinity norm.
double TDFRealBuffer::Norm(const IPtr<IDFRealBuffer>& Src, TDFNormType AType) {
    double Result = 0.0;
    Cardinal N = CommonSize(Src.Get());
    if (N == 0)
        return Result;
    auto Entry = AType == ntL1Norm   ? Primitives.ippsNormDiff_L1_64f
                 : AType == ntL2Norm ? Primitives.ippsNormDiff_L2_64f
                                     : Primitives.ippsNormDiff_Inf_64f;
    CallPrimitive(Entry, Src->Read(), Read(), Len(N), &Result);
    return Result;
}

double TDFRealBuffer::GetMinValue() {
    double Result = 0.0;
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsMin_64f, Read(), Len(N), &Result);
    return Result;
}
double TDFRealBuffer::GetMaxValue() {
    double Result = 0.0;
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsMax_64f, Read(), Len(N), &Result);
    return Result;
}
// AIndex is zeroed first, so an empty buffer yields the value 0.0 with index 0; otherwise the
// primitive fills both.
double TDFRealBuffer::GetMinIndex(Integer& AIndex) {
    double Result = 0.0;
    AIndex = 0;
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsMinIndx_64f, Read(), Len(N), &Result, &AIndex);
    return Result;
}
double TDFRealBuffer::GetMaxIndex(Integer& AIndex) {
    double Result = 0.0;
    AIndex = 0;
    if (Cardinal N = GetSize())
        CallPrimitive(Primitives.ippsMaxIndx_64f, Read(), Len(N), &Result, &AIndex);
    return Result;
}

namespace {
// The clamping of the ranged extremes: true when the range holds elements.
void ClampRange(Integer& ABegin, Integer& AEnd, Integer ASize) {
    // The begin is inclusive and the end exclusive. Size 10 with begin -3 and end 20 clamps to 0
    // and 10; begin 12 with end 5 clamps to 9 and 5. For size 0 the begin becomes -1, which is why
    // callers check GetSize before reading.
    if (ABegin < 0)
        ABegin = 0;
    if (AEnd < 0)
        AEnd = 0;
    if (AEnd > ASize)
        AEnd = ASize;
    if (ABegin >= ASize)
        ABegin = ASize - 1;
}
// The comparison is exact: only the two marker values themselves count, not values near them.
bool IsMarker(double V) { return V == MissingMarker || V == -MissingMarker; }
} // namespace

namespace {
// The extreme of a clamped range through the primitive (0.0 when empty).
double RangeExtreme(TDFRealBuffer* Self, Integer ABegin, Integer AEnd,
                    PrimitiveStatus (*ASlot)(const double*, std::int32_t, double*)) {
    // After clamping, an empty or reversed range returns 0.0 without calling the slot.
    double Result = 0.0;
    ClampRange(ABegin, AEnd, Integer(Self->GetSize()));
    if (Self->GetSize() > 0 && AEnd > ABegin)
        CallPrimitive(ASlot, Self->Read() + ABegin, AEnd - ABegin, &Result);
    return Result;
}

// The extreme of a clamped range skipping the missing-value markers; the
// start value counts as 0.0 when AIgnoreStart says so.
template <class Prefer, class IgnoreStart>
double RestrictedExtreme(TDFRealBuffer* Self, Integer ABegin, Integer AEnd, Prefer APrefer, IgnoreStart AIgnoreStart) {
    // APrefer(candidate, current) returning true replaces the current value. Later elements are
    // skipped when they are markers, but the start element is tested only by AIgnoreStart.
    ClampRange(ABegin, AEnd, Integer(Self->GetSize()));
    // Only equal bounds return early. When the clamped end lies before the begin (size 10, begin
    // 12, end 5 gives 9 and 5), the loop does not run and the begin element, or 0.0, is returned.
    if (Self->GetSize() == 0 || AEnd == ABegin)
        return 0.0;
    const double* D = Self->Read();
    // GetMaxRestricted over {MissingMarker, -5, -7} starts at 0.0; neither -5 nor -7 is greater,
    // so it returns 0.0. GetMinRestricted over {MissingMarker, 3, -2} starts at 0.0 and returns
    // -2.
    double V = AIgnoreStart(D[ABegin]) ? 0.0 : D[ABegin];
    for (Integer I = ABegin + 1; I < AEnd; ++I)
        if (!IsMarker(D[I]) && APrefer(D[I], V))
            V = D[I];
    return V;
}
} // namespace

double TDFRealBuffer::GetMin(Integer IndexBegin, Integer IndexEnd) {
    return RangeExtreme(this, IndexBegin, IndexEnd, Primitives.ippsMin_64f);
}
double TDFRealBuffer::GetMax(Integer IndexBegin, Integer IndexEnd) {
    return RangeExtreme(this, IndexBegin, IndexEnd, Primitives.ippsMax_64f);
}
double TDFRealBuffer::GetMinRestricted(Integer IndexBegin, Integer IndexEnd) {
    // The start value counts as 0.0 when it is at or below -MissingMarker or exactly
    // MissingMarker.
    return RestrictedExtreme(this, IndexBegin, IndexEnd, std::less<double>(),
                             [](double V) { return V <= -MissingMarker || V == MissingMarker; });
}
double TDFRealBuffer::GetMaxRestricted(Integer IndexBegin, Integer IndexEnd) {
    // Here the start value counts as 0.0 only when it is exactly one of the two markers.
    return RestrictedExtreme(this, IndexBegin, IndexEnd, std::greater<double>(), IsMarker);
}
