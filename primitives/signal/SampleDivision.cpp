/*
 * Divides samples with a scale factor for unsigned 8-bit and signed 16-bit data: one image by
 * another in place, or a vector or image by a non-zero constant. The public entries forward to
 * templated helpers. Those check pointers, sizes, steps and the constant, then walk the rows with
 * image_rows::ForEachRow and divide each element. Exact quotients come from ScaledQuotient, which
 * folds 2^-sf into the dividend or the divisor so that a single integer division is rounded half
 * to even and saturated. The 8-bit constant path instead multiplies by an entry of the reciprocal
 * table. The scale factor is first clamped to the type's DivisionLimits.
 */
#include "primitives/signal/SampleDivision.h"

#include "primitives/dispatch/PrimitiveSupport.h"
#include "primitives/signal/ImageRows.h"
#include "primitives/signal/ScaleFactor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

constexpr std::array<float, 256> MakeReciprocals() {
    std::array<float, 256> table{};
    table[0] = 0.000001f;
    // Adding i before dividing by 2i rounds 1e6 / i half up: for i = 3, 2000003 / 6 = 333333, so
    // entry 3 is 0.333333.
    for (std::int32_t i = 1; i < 256; ++i) {
        const std::int32_t micros = (2000000 + i) / (2 * i); // 1e6 / i, halves up
        table[i] = static_cast<float>(static_cast<double>(micros) / 1e6);
    }
    return table;
}

template <class T> struct DivisionLimits;
// 8-bit: above sf 8 every quotient of a non-zero divisor rounds to 0; at sf
// -16 and below every non-zero dividend saturates.
template <> struct DivisionLimits<std::uint8_t> {
    static constexpr std::int32_t low = -16;
    static constexpr std::int32_t high = 9;
};
// 16-bit: above sf 17 every quotient lies below one half in magnitude; at
// sf -31 and below every non-zero dividend saturates.
template <> struct DivisionLimits<std::int16_t> {
    static constexpr std::int32_t low = -31;
    static constexpr std::int32_t high = 17;
};

// The clamp also bounds the shifts in ScaledQuotient, so every intermediate fits in int64; the
// largest is a 16-bit dividend of magnitude 2^15 times 2^31 at sf -31, which is 2^46. For example,
// an 8-bit sf of 20 becomes 9 and an sf of -40 becomes -16.
template <class T> std::int32_t ClampScale(std::int32_t sf) {
    return std::clamp(sf, DivisionLimits<T>::low, DivisionLimits<T>::high);
}

// Value of a division by zero: the saturated value of the dividend's sign.
template <class T> T ZeroDivisorResult(T a) {
    // For uint8_t, a < 0 never holds, so a non-zero dividend gives 255.
    return a > 0 ? std::numeric_limits<T>::max() : (a < 0 ? std::numeric_limits<T>::min() : T{0});
}

// a * 2^-sf / b rounded half to even and saturated, exactly, for b != 0 and
// sf within the division limits.
template <class T> T ScaledQuotient(std::int64_t a, std::int64_t b, std::int32_t sf) {
    // A negative sf scales the dividend and a positive sf scales the divisor, so the quotient
    // stays exact. For a = 7, b = 2, sf = 1, num 7 / den 4 = 1.75 rounds to 2; for a = 10, b = 4,
    // sf = 0, the tie 2.5 rounds to 2.
    std::int64_t num = a * (std::int64_t{1} << std::max(0, -sf));
    std::int64_t den = b * (std::int64_t{1} << std::max(0, sf));
    // DivideRoundEven needs a positive denominator, so the divisor's sign moves to the numerator:
    // a = 7, b = -2 becomes -7 / 2 = -3.5, which rounds to -4.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return scale_factor::Saturate<T>(scale_factor::DivideRoundEven(num, den));
}

// One row: dst[i] = dividend[i] / divisor[i]; status 0 or +6.
template <class T>
PrimitiveStatus DivideRow(const T* divisor, const T* dividend, T* dst, std::size_t n,
                          std::int32_t sf) {
    PrimitiveStatus status = StatusOk;
    sf = ClampScale<T>(sf);
    for (std::size_t i = 0; i < n; ++i) {
        const T a = dividend[i];
        const T b = divisor[i];
        // A zero divisor does not stop the row; the rest is still divided and the warning is
        // returned at the end.
        if (b == 0) {
            dst[i] = ZeroDivisorResult(a);
            status = WarningDivideByZero;
        } else {
            dst[i] = ScaledQuotient<T>(a, b, sf);
        }
    }
    return status;
}

// In-place image division: divisor image, dividend and destination image.
template <class T>
PrimitiveStatus DivideImageInPlace(const T* divisor, std::int32_t divisorStep, T* srcDst,
                                   std::int32_t srcDstStep, ImageSize size, std::int32_t sf) {
    // The checks run in this order, so a null pointer is reported before a bad size or step.
    if (AnyNull(divisor, srcDst)) return StatusNullPointer;
    if (size.height < 1 || size.width < 1) return StatusBadSize;
    if (divisorStep < 1 || srcDstStep < 1) return StatusBadStep;
    PrimitiveStatus status = StatusOk;
    image_rows::ForEachRow(
        divisor, divisorStep, srcDst, srcDstStep, size, [&](const T* b, T* a, std::int32_t n) {
            const PrimitiveStatus row = DivideRow(b, a, a, static_cast<std::size_t>(n), sf);
            // Rows report only StatusOk or WarningDivideByZero, so a zero divisor in any row makes
            // the whole call return the warning.
            if (status == StatusOk) status = row;
        });
    return status;
}

// Division of n elements by a non-zero constant.
void DivideByConstant(const std::int16_t* src, std::int16_t value, std::int16_t* dst, std::size_t n,
                      std::int32_t sf) {
    // The value has been checked as non-zero by every caller in this file; ScaledQuotient relies
    // on that.
    sf = ClampScale<std::int16_t>(sf);
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = ScaledQuotient<std::int16_t>(src[i], value, sf);
}

void DivideByConstant(const std::uint8_t* src, std::uint8_t value, std::uint8_t* dst, std::size_t n,
                      std::int32_t sf) {
    sf = ClampScale<std::uint8_t>(sf);
    // Table reciprocal times an exact power of two; every product with a
    // byte is exact in double, so ties are recognised exactly.
    const double factor =
        std::ldexp(static_cast<double>(sample_division::DivCReciprocal8u[value]), -sf);
    for (std::size_t i = 0; i < n; ++i) {
        // The table entry is a float, so the result follows its six-decimal rounding. For src 3
        // and value 3, y is about 0.999999 and the result is 1.
        const double y = static_cast<double>(src[i]) * factor;
        // Any y at or above 255.5 would round to at least 256, so it saturates here. Large
        // products from negative sf, up to 255 × 2^16, never reach the integer conversion.
        if (y >= 255.5) {
            dst[i] = 255;
            continue;
        }
        // y is non-negative, so truncating y + 0.5 gives round-half-up. An exact tie makes shifted
        // an integer, and an odd t then steps down to even: value 2, src 5, sf 0 gives y = 2.5 and
        // t = 3, so the result is 2; src 7 gives 4.
        const double shifted = y + 0.5;
        auto t = static_cast<std::int32_t>(shifted);
        if ((t & 1) != 0 && static_cast<double>(t) == shifted) --t;
        dst[i] = static_cast<std::uint8_t>(std::min(t, 255));
    }
}

template <class T>
PrimitiveStatus DivideVectorByConstant(const T* src, T value, T* dst, std::int32_t len,
                                       std::int32_t sf) {
    // The zero constant is tested after the pointers and length and before anything is written.
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (value == 0) return StatusDivisorZero;
    DivideByConstant(src, value, dst, static_cast<std::size_t>(len), sf);
    return StatusOk;
}

template <class T>
PrimitiveStatus DivideImageByConstant(const T* src, std::int32_t srcStep, T value, T* dst,
                                      std::int32_t dstStep, ImageSize size, std::int32_t sf) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (size.height < 1 || size.width < 1) return StatusBadSize;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (value == 0) return StatusDivisorZero;
    // Each row gets its own DivideByConstant call, so the clamp and the 8-bit factor are computed
    // once per row.
    image_rows::ForEachRow(src, srcStep, dst, dstStep, size, [&](const T* s, T* d, std::int32_t n) {
        DivideByConstant(s, value, d, static_cast<std::size_t>(n), sf);
    });
    return StatusOk;
}

} // namespace

// constinit forces constant initialisation, so other translation units never see the table
// unfilled.
constinit const std::array<float, 256> sample_division::DivCReciprocal8u = MakeReciprocals();

// The two-image entries pass the divisor image as pSrc and overwrite pSrcDst with the quotients.
PrimitiveStatus builtin::ippiDiv_8u_C1IRSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t* pSrcDst, std::int32_t srcDstStep,
                                            ImageSize roiSize, std::int32_t scaleFactor) {
    return DivideImageInPlace(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
PrimitiveStatus builtin::ippiDiv_16s_C1IRSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t* pSrcDst, std::int32_t srcDstStep,
                                             ImageSize roiSize, std::int32_t scaleFactor) {
    return DivideImageInPlace(pSrc, srcStep, pSrcDst, srcDstStep, roiSize, scaleFactor);
}
PrimitiveStatus builtin::ippsDivC_8u_Sfs(const std::uint8_t* pSrc, std::uint8_t val,
                                         std::uint8_t* pDst, std::int32_t len,
                                         std::int32_t scaleFactor) {
    return DivideVectorByConstant(pSrc, val, pDst, len, scaleFactor);
}
PrimitiveStatus builtin::ippsDivC_16s_Sfs(const std::int16_t* pSrc, std::int16_t val,
                                          std::int16_t* pDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    return DivideVectorByConstant(pSrc, val, pDst, len, scaleFactor);
}
PrimitiveStatus builtin::ippsDivC_8u_ISfs(std::uint8_t val, std::uint8_t* pSrcDst, std::int32_t len,
                                          std::int32_t scaleFactor) {
    // These checks mirror those of ippsDivC_8u_Sfs, which repeats them and then refuses a zero
    // val; a null pointer is therefore reported before a zero constant.
    if (!pSrcDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return ippsDivC_8u_Sfs(pSrcDst, val, pSrcDst, len, scaleFactor);
}
PrimitiveStatus builtin::ippsDivC_16s_ISfs(std::int16_t val, std::int16_t* pSrcDst,
                                           std::int32_t len, std::int32_t scaleFactor) {
    if (!pSrcDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return ippsDivC_16s_Sfs(pSrcDst, val, pSrcDst, len, scaleFactor);
}
PrimitiveStatus builtin::ippiDivC_8u_C1RSfs(const std::uint8_t* pSrc, std::int32_t srcStep,
                                            std::uint8_t value, std::uint8_t* pDst,
                                            std::int32_t dstStep, ImageSize roiSize,
                                            std::int32_t scaleFactor) {
    return DivideImageByConstant(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}
PrimitiveStatus builtin::ippiDivC_16s_C1RSfs(const std::int16_t* pSrc, std::int32_t srcStep,
                                             std::int16_t value, std::int16_t* pDst,
                                             std::int32_t dstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return DivideImageByConstant(pSrc, srcStep, value, pDst, dstStep, roiSize, scaleFactor);
}
// The in-place image form passes one pointer and one step as both source and destination.
PrimitiveStatus builtin::ippiDivC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* pSrcDst,
                                             std::int32_t srcDstStep, ImageSize roiSize,
                                             std::int32_t scaleFactor) {
    return DivideImageByConstant(pSrcDst, srcDstStep, value, pSrcDst, srcDstStep, roiSize,
                                 scaleFactor);
}
PrimitiveStatus builtin::ippiDivC_16s_C1IRSfs(std::int16_t value, std::int16_t* pSrcDst,
                                              std::int32_t srcDstStep, ImageSize roiSize,
                                              std::int32_t scaleFactor) {
    return DivideImageByConstant(pSrcDst, srcDstStep, value, pSrcDst, srcDstStep, roiSize,
                                 scaleFactor);
}
