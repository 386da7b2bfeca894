// Autocorrelation and cross-correlation of double and complex vectors,
// direct or through the FFTs.
#include "primitives/signal/SignalConvolution.h"

#include "primitives/signal/SignalChecks.h"
#include "primitives/signal/SignalFftReal.h"
#include "primitives/signal/SignalFftScratch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Autocorrelation is summed directly while m = min(srcLen, dstLen) is below this. For example,
// srcLen 1000 with dstLen 10 gives m 10 and a direct sum, while dstLen 700 gives m 700 and the
// transform path.
constexpr std::int32_t kRealAutoDirect = 600;
constexpr std::int32_t kComplexAutoDirect = 96;
// This is compared with trunc(count · min(len1, len2) / max(len1, len2)) after clipping. Count
// 1000 with lengths 2000 and 500 gives 250, so the sum is direct; equal lengths give 1000, so the
// transform path is taken.
constexpr double kCrossDirectWork = 511.0;

// conj(a) b for complex values, a b for doubles.
double ConjMul(double a, double b) { return a * b; }
// conj(a) b = (ar − i ai)(br + i bi) = (ar br + ai bi) + i(ar bi − ai br).
TPNRealComplex ConjMul(TPNRealComplex a, TPNRealComplex b) {
    return {a.re * b.re + a.im * b.im, a.re * b.im - a.im * b.re};
}
// The overloads let each template below use one expression for double and for TPNRealComplex.
double Plus(double a, double b) { return a + b; }
TPNRealComplex Plus(TPNRealComplex a, TPNRealComplex b) { return {a.re + b.re, a.im + b.im}; }
double Times(double a, double f) { return a * f; }
TPNRealComplex Times(TPNRealComplex a, double f) { return {a.re * f, a.im * f}; }
double Over(double a, double d) { return a / d; }
TPNRealComplex Over(TPNRealComplex a, double d) { return {a.re / d, a.im / d}; }

template <class T>
void Clear(T* dst, std::size_t count) {
    if (count > 0) std::memset(static_cast<void*>(dst), 0, count * sizeof(T));
}
template <class T>
void Copy(T* dst, const T* src, std::size_t count) {
    if (count > 0) std::memcpy(static_cast<void*>(dst), src, count * sizeof(T));
}

// sum over i from lo to hi - 1 of conj(a[i]) b[i + shift], i rising.
template <class T>
T LagSum(const T* a, const T* b, std::int64_t shift, std::int64_t lo, std::int64_t hi) {
    // The sum starts from T{}, which is zero for both types, so an empty range (lo ≥ hi) yields
    // zero. Terms are added in rising i, so a direct result repeats exactly for the same input.
    T sum{};
    for (std::int64_t i = lo; i < hi; ++i) sum = Plus(sum, ConjMul(a[i], b[i + shift]));
    return sum;
}

// dst[k] for k below m directly, the sum over n rising; dst[m ..] cleared.
template <class T>
void AutoDirect(const T* src, std::int32_t srcLen, T* dst, std::int32_t dstLen, std::int32_t m) {
    // dstLen − m is never negative because m = min(srcLen, dstLen). Lag k has srcLen − k terms.
    // For example, srcLen 4 with dstLen 6 gives dst[3] = conj(src[0]) src[3], and dst[4] and
    // dst[5] are zero.
    Clear(dst + m, static_cast<std::size_t>(dstLen - m));
    for (std::int32_t k = 0; k < m; ++k) dst[k] = LagSum(src, src, k, 0, srcLen - k);
}

// (dr sr - di si, sr di + dr si): d := d s for complex values.
void MulInto(TPNRealComplex& d, TPNRealComplex s) { d = {d.re * s.re - d.im * s.im, s.re * d.im + d.re * s.im}; }
// With MulInto, y times Conj(y) gives (yr² + yi², 0), the power at that bin.
TPNRealComplex Conj(TPNRealComplex z) { return {z.re, -z.im}; }

// The autocorrelations' transform paths run forward and back out of place
// (in place the transforms would first copy their input or permute by swaps).
PrimitiveStatus AutoRealTransform(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen,
                                  std::int32_t m) {
    // The length is drawn from 2 srcLen. Nonzero lags span −(srcLen − 1) to srcLen − 1, so each
    // circular value at k below srcLen picks up no wrapped negative lag.
    const int order = OrderAtLeast(2 * static_cast<std::int64_t>(srcLen), 1);
    const std::size_t n = std::size_t{1} << order;
    PreparedTransform transform;
    // The data block holds 2n doubles: x, which holds the padded input and later the result, and
    // y, which holds the spectrum.
    if (PrimitiveStatus status = transform.Prepare(kFftKindReal, order, 2 * n); status != StatusOk)
        return status;
    double* x = transform.data();
    double* y = x + n;
    Copy(x, src, static_cast<std::size_t>(srcLen));
    // Zero padding makes the circular product equal the linear sums.
    Clear(x + srcLen, n - srcLen);
    PrimitiveStatus status = FftRealForwardPacked(x, y, transform.plan(), transform.work());
    // On either transform failure the function returns before dst is touched.
    if (status != StatusOk) return status;
    MulPackedSpectra(y, y, static_cast<std::int32_t>(n));
    status = FftRealInversePacked(y, x, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    // Only the first m lags are kept, and lags m to dstLen − 1 are zero, so this path fills dst
    // exactly as AutoDirect does.
    Copy(dst, x, static_cast<std::size_t>(m));
    Clear(dst + m, static_cast<std::size_t>(dstLen - m));
    return StatusOk;
}

PrimitiveStatus AutoComplexTransform(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                     std::int32_t dstLen, std::int32_t m) {
    const int order = OrderAtLeast(2 * static_cast<std::int64_t>(srcLen), 1);
    const std::size_t n = std::size_t{1} << order;
    PreparedTransform transform;
    // 4n doubles are 2n complex values: x and y, each n long.
    if (PrimitiveStatus status = transform.Prepare(kFftKindComplex, order, 4 * n); status != StatusOk)
        return status;
    auto* x = reinterpret_cast<TPNRealComplex*>(transform.data());
    TPNRealComplex* y = x + n;
    Copy(x, src, static_cast<std::size_t>(srcLen));
    Clear(x + srcLen, n - srcLen);
    PrimitiveStatus status = builtin::ippsFFTFwd_CToC_64fc(x, y, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    // Each value times its conjugate.
    for (std::size_t k = 0; k < n; ++k) MulInto(y[k], Conj(y[k]));
    status = builtin::ippsFFTInv_CToC_64fc(y, x, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    Copy(dst, x, static_cast<std::size_t>(m));
    Clear(dst + m, static_cast<std::size_t>(dstLen - m));
    return StatusOk;
}

template <class T>
PrimitiveStatus AutoCorr(const T* src, std::int32_t srcLen, T* dst, std::int32_t dstLen) {
    // Null pointers are reported before bad sizes, and nothing is written unless both checks pass.
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (srcLen < 1 || dstLen < 1) return StatusBadSize;
    const std::int32_t m = std::min(srcLen, dstLen);
    constexpr bool kReal = std::is_same_v<T, double>;
    if (m < (kReal ? kRealAutoDirect : kComplexAutoDirect)) {
        AutoDirect(src, srcLen, dst, dstLen, m);
        return StatusOk;
    }
    // if constexpr makes each instantiation call only the transform for its own element type; the
    // two transforms are separate non-template overloads.
    if constexpr (kReal)
        return AutoRealTransform(src, srcLen, dst, dstLen, m);
    else
        return AutoComplexTransform(src, srcLen, dst, dstLen, m);
}

template <class T>
PrimitiveStatus AutoCorrNormA(const T* src, std::int32_t srcLen, T* dst, std::int32_t dstLen) {
    const PrimitiveStatus status = AutoCorr(src, srcLen, dst, dstLen);
    // Only a negative status skips the scaling, and that status is passed on unchanged.
    if (status < 0) return status;
    // The reciprocal is taken once; srcLen 4, for example, multiplies each of the first
    // min(srcLen, dstLen) lags by 0.25. The remaining entries are already zero.
    const double factor = 1.0 / srcLen;
    for (std::int32_t k = 0; k < std::min(srcLen, dstLen); ++k) dst[k] = Times(dst[k], factor);
    return status;
}

template <class T>
PrimitiveStatus AutoCorrNormB(const T* src, std::int32_t srcLen, T* dst, std::int32_t dstLen) {
    const PrimitiveStatus status = AutoCorr(src, srcLen, dst, dstLen);
    if (status < 0) return status;
    // srcLen − k is at least 1 because k < m ≤ srcLen. For example, srcLen 5 at k 4 divides by 1,
    // matching that lag's single term.
    for (std::int32_t k = 0; k < std::min(srcLen, dstLen); ++k) dst[k] = Over(dst[k], srcLen - k);
    return status;
}

// The inputs of the cross-correlation's transforms, n values each: source 1
// zero-padded, and source 2 delayed by len1 - 1. They are staged apart so
// that the forward transforms run out of place (in place they would first
// copy their input or permute by swaps).
template <class T>
void StageFirst(T* staged, const T* src1, std::size_t len1, std::size_t n) {
    Copy(staged, src1, len1);
    Clear(staged + len1, n - len1);
}
template <class T>
void StageSecond(T* staged, const T* src2, std::size_t len1, std::size_t len2, std::size_t n) {
    // len1 ≥ 1, so len1 − 1 cannot wrap. The caller's n, drawn from len1 + len2 − 1, keeps the
    // tail count from going negative.
    Clear(staged, len1 - 1);
    Copy(staged + len1 - 1, src2, len2);
    Clear(staged + len1 - 1 + len2, n - (len1 - 1 + len2));
}

// Transform path of the cross-correlation: the spectrum of source 1 and that
// of source 2 delayed by len1 - 1, multiplied (source 1 conjugated) and
// transformed back; output n is element n + lag + len1 - 1.
PrimitiveStatus CrossTransform(const double* src1, std::size_t len1, const double* src2, std::size_t len2, double* dst,
                               std::size_t count, std::int64_t lag) {
    // Lags 1 − len1 to len2 − 1 map to j = lag + len1 − 1, from 0 to len1 + len2 − 2, so none
    // wraps. For example, len1 3, len2 4, lag −2 gives j 0 = conj(src1[2]) src2[0].
    const int order = OrderAtLeast(static_cast<std::int64_t>(len1 + len2 - 1), 1);
    const std::size_t n = std::size_t{1} << order;
    PreparedTransform transform;
    // 3n doubles: two spectra and one staging area that the two inputs use in turn.
    if (PrimitiveStatus status = transform.Prepare(kFftKindReal, order, 3 * n); status != StatusOk)
        return status;
    double* first = transform.data();
    double* second = first + n;
    double* staged = second + n;
    StageFirst(staged, src1, len1, n);
    PrimitiveStatus status = FftRealForwardPacked(staged, first, transform.plan(), transform.work());
    // Staging the second input reuses the area the first forward transform has finished reading.
    StageSecond(staged, src2, len1, len2, n);
    if (status == StatusOk) status = FftRealForwardPacked(staged, second, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    // The conjugated product lands in first, which the inverse then transforms into second.
    MulPackedSpectra(second, first, static_cast<std::int32_t>(n));
    status = FftRealInversePacked(first, second, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    // After CrossCorr's clipping, lag ≥ 1 − len1 and count ≤ len2 − lag, so the read ends by index
    // len1 + len2 − 2, inside the n values.
    Copy(dst, second + lag + static_cast<std::int64_t>(len1) - 1, count);
    return StatusOk;
}

PrimitiveStatus CrossTransform(const TPNRealComplex* src1, std::size_t len1, const TPNRealComplex* src2,
                               std::size_t len2, TPNRealComplex* dst, std::size_t count, std::int64_t lag) {
    const int order = OrderAtLeast(static_cast<std::int64_t>(len1 + len2 - 1), 1);
    const std::size_t n = std::size_t{1} << order;
    PreparedTransform transform;
    // 6n doubles are 3n complex values, laid out as in the real path.
    if (PrimitiveStatus status = transform.Prepare(kFftKindComplex, order, 6 * n); status != StatusOk)
        return status;
    auto* first = reinterpret_cast<TPNRealComplex*>(transform.data());
    TPNRealComplex* second = first + n;
    TPNRealComplex* staged = second + n;
    StageFirst(staged, src1, len1, n);
    PrimitiveStatus status = builtin::ippsFFTFwd_CToC_64fc(staged, first, transform.plan(), transform.work());
    StageSecond(staged, src2, len1, len2, n);
    if (status == StatusOk) status = builtin::ippsFFTFwd_CToC_64fc(staged, second, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    // Each bin becomes conj(S1) S2, stored in first.
    for (std::size_t k = 0; k < n; ++k) {
        first[k] = Conj(first[k]);
        MulInto(first[k], second[k]);
    }
    status = builtin::ippsFFTInv_CToC_64fc(first, second, transform.plan(), transform.work());
    if (status != StatusOk) return status;
    Copy(dst, second + lag + static_cast<std::int64_t>(len1) - 1, count);
    return StatusOk;
}

template <class T>
PrimitiveStatus CrossCorr(const T* src1, std::int32_t len1, const T* src2, std::int32_t len2, T* dst,
                          std::int32_t dstLen, std::int32_t lowLag) {
    if (AnyNull(src1, src2, dst)) return StatusNullPointer;
    if (len1 < 1 || len2 < 1 || dstLen < 1) return StatusBadSize;
    // Values are widened to 64 bits so that 1 − len1 − lowLag and len2 − lag cannot overflow for
    // extreme lowLag.
    std::int64_t count = dstLen;
    std::int64_t lag = lowLag;
    // Lags below 1 - len1 have no overlap.
    if (const std::int64_t before = 1 - static_cast<std::int64_t>(len1) - lag; before > 0) {
        const std::int64_t cleared = std::min(before, count);
        Clear(dst, static_cast<std::size_t>(cleared));
        if (cleared == count) return StatusOk;
        dst += cleared;
        count -= cleared;
        lag = 1 - static_cast<std::int64_t>(len1);
    }
    // Nor do lags above len2 - 1.
    const std::int64_t overlapping = std::max<std::int64_t>(0, len2 - lag);
    // Lags from lag to len2 − 1 overlap, len2 − lag of them; len2 4 with lag −2 gives 6, and any
    // outputs past those are cleared. lowLag ≥ len2 leaves none, so the call returns with dst all
    // zero.
    if (count > overlapping) Clear(dst + overlapping, static_cast<std::size_t>(count - overlapping));
    if (overlapping == 0) return StatusOk;
    count = std::min(count, overlapping);
    const double work = std::trunc(static_cast<double>(count) * std::min(len1, len2) / std::max(len1, len2));
    if (work > kCrossDirectWork)
        return CrossTransform(src1, static_cast<std::size_t>(len1), src2, static_cast<std::size_t>(len2), dst,
                              static_cast<std::size_t>(count), lag);
    for (std::int64_t n = 0; n < count; ++n) {
        const std::int64_t shift = n + lag;
        // lo and hi keep i inside src1 and i + shift inside src2. Because shift lies in [1 − len1,
        // len2 − 1] after clipping, lo < hi always holds, so each output has at least one term.
        const std::int64_t lo = std::max<std::int64_t>(0, -shift);
        const std::int64_t hi = std::min<std::int64_t>(len1, len2 - shift);
        dst[n] = LagSum(src1, src2, shift, lo, hi);
    }
    return StatusOk;
}

} // namespace

namespace builtin {

// Each entry forwards to the shared template. The element type alone selects the autocorrelation
// cutoff and the transform kind.
PrimitiveStatus ippsAutoCorr_64f(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen) {
    return AutoCorr(src, srcLen, dst, dstLen);
}
PrimitiveStatus ippsAutoCorr_NormA_64f(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen) {
    return AutoCorrNormA(src, srcLen, dst, dstLen);
}
PrimitiveStatus ippsAutoCorr_NormB_64f(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen) {
    return AutoCorrNormB(src, srcLen, dst, dstLen);
}
PrimitiveStatus ippsCrossCorr_64f(const double* src1, std::int32_t len1, const double* src2, std::int32_t len2,
                                  double* dst, std::int32_t dstLen, std::int32_t lowLag) {
    return CrossCorr(src1, len1, src2, len2, dst, dstLen, lowLag);
}
PrimitiveStatus ippsAutoCorr_64fc(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                  std::int32_t dstLen) {
    return AutoCorr(src, srcLen, dst, dstLen);
}
PrimitiveStatus ippsAutoCorr_NormA_64fc(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                        std::int32_t dstLen) {
    return AutoCorrNormA(src, srcLen, dst, dstLen);
}
PrimitiveStatus ippsAutoCorr_NormB_64fc(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                        std::int32_t dstLen) {
    return AutoCorrNormB(src, srcLen, dst, dstLen);
}
PrimitiveStatus ippsCrossCorr_64fc(const TPNRealComplex* src1, std::int32_t len1, const TPNRealComplex* src2,
                                   std::int32_t len2, TPNRealComplex* dst, std::int32_t dstLen, std::int32_t lowLag) {
    return CrossCorr(src1, len1, src2, len2, dst, dstLen, lowLag);
}

} // namespace builtin
