#include "primitives/signal/VectorArithmetic.h"

#include "primitives/dispatch/PrimitiveSupport.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

using Complex = TPNRealComplex;

const double kQuietNaN = std::bit_cast<double>(std::uint64_t{0xFFF8000000000000});

template <class Op>
PrimitiveStatus Constant(const Complex* src, Complex value, Complex* dst, std::int32_t len, Op op) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i)
        dst[i] = op(src[i], value);
    return StatusOk;
}

// The complex sums and the in-place difference test the length before the
// pointers and then work on the parts as one vector of doubles.
template <class Op>
PrimitiveStatus PartWise(const Complex* a, const Complex* b, Complex* dst, std::int32_t len,
                         Op op) {
    if (len < 1) return StatusBadSize;
    if (AnyNull(a, b, dst)) return StatusNullPointer;
    const auto* x = reinterpret_cast<const double*>(a);
    const auto* y = reinterpret_cast<const double*>(b);
    auto* d = reinterpret_cast<double*>(dst);
    const std::size_t n = 2 * static_cast<std::size_t>(len);
    for (std::size_t i = 0; i < n; ++i)
        d[i] = op(x[i], y[i]);
    return StatusOk;
}

constexpr auto kAddC = [](Complex x, Complex v) { return Complex{x.re + v.re, x.im + v.im}; };
constexpr auto kSubC = [](Complex x, Complex v) { return Complex{x.re - v.re, x.im - v.im}; };
constexpr auto kSubCRev = [](Complex x, Complex v) { return Complex{v.re - x.re, v.im - x.im}; };
constexpr auto kMulC = [](Complex x, Complex v) {
    return Complex{v.re * x.re - v.im * x.im, x.im * v.re + x.re * v.im};
};

PrimitiveStatus DivC(const Complex* src, Complex value, Complex* dst, std::int32_t len) {
    if (AnyNull(src, dst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    const double m = value.re * value.re + value.im * value.im;
    if (m == 0.0) return StatusDivisorZero;
    const double r = 1.0 / m;
    return builtin::ippsMulC_64fc(src, Complex{value.re * r, -value.im * r}, dst, len);
}

// dividend / divisor; a divisor whose squared magnitude is 0 gives the quiet
// NaN in both parts and the status +6.
PrimitiveStatus Div64fcCore(const Complex* divisor, const Complex* dividend, Complex* dst,
                            std::int32_t len) {
    PrimitiveStatus status = StatusOk;
    for (std::int32_t i = 0; i < len; ++i) {
        const Complex b = dividend[i];
        const Complex d = divisor[i];
        const double m = d.re * d.re + d.im * d.im;
        if (m == 0.0) {
            dst[i] = Complex{kQuietNaN, kQuietNaN};
            status = WarningDivideByZero;
        } else {
            const double r = 1.0 / m;
            dst[i] = Complex{(d.re * b.re + d.im * b.im) * r, (d.re * b.im - d.im * b.re) * r};
        }
    }
    return status;
}

} // namespace

PrimitiveStatus builtin::ippsAddC_64fc(const Complex* pSrc, Complex val, Complex* pDst,
                                       std::int32_t len) {
    return Constant(pSrc, val, pDst, len, kAddC);
}
PrimitiveStatus builtin::ippsSubC_64fc(const Complex* pSrc, Complex val, Complex* pDst,
                                       std::int32_t len) {
    return Constant(pSrc, val, pDst, len, kSubC);
}
PrimitiveStatus builtin::ippsMulC_64fc(const Complex* pSrc, Complex val, Complex* pDst,
                                       std::int32_t len) {
    return Constant(pSrc, val, pDst, len, kMulC);
}
PrimitiveStatus builtin::ippsDivC_64fc(const Complex* pSrc, Complex val, Complex* pDst,
                                       std::int32_t len) {
    return DivC(pSrc, val, pDst, len);
}
PrimitiveStatus builtin::ippsSubCRev_64fc(const Complex* pSrc, Complex val, Complex* pDst,
                                          std::int32_t len) {
    return Constant(pSrc, val, pDst, len, kSubCRev);
}
PrimitiveStatus builtin::ippsAddC_64fc_I(Complex val, Complex* pSrcDst, std::int32_t len) {
    return Constant(pSrcDst, val, pSrcDst, len, kAddC);
}
PrimitiveStatus builtin::ippsSubC_64fc_I(Complex val, Complex* pSrcDst, std::int32_t len) {
    return Constant(pSrcDst, val, pSrcDst, len, kSubC);
}
PrimitiveStatus builtin::ippsMulC_64fc_I(Complex val, Complex* pSrcDst, std::int32_t len) {
    return Constant(pSrcDst, val, pSrcDst, len, kMulC);
}
PrimitiveStatus builtin::ippsDivC_64fc_I(Complex val, Complex* pSrcDst, std::int32_t len) {
    if (!pSrcDst) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return DivC(pSrcDst, val, pSrcDst, len);
}
PrimitiveStatus builtin::ippsAdd_64fc(const Complex* pSrc1, const Complex* pSrc2, Complex* pDst,
                                      std::int32_t len) {
    return PartWise(pSrc1, pSrc2, pDst, len, [](double a, double b) { return a + b; });
}
PrimitiveStatus builtin::ippsAdd_64fc_I(const Complex* pSrc, Complex* pSrcDst, std::int32_t len) {
    return PartWise(pSrcDst, pSrc, pSrcDst, len, [](double d, double s) { return d + s; });
}
PrimitiveStatus builtin::ippsSub_64fc_I(const Complex* pSrc, Complex* pSrcDst, std::int32_t len) {
    return PartWise(pSrcDst, pSrc, pSrcDst, len, [](double d, double s) { return d - s; });
}
PrimitiveStatus builtin::ippsMul_64fc_I(const Complex* pSrc, Complex* pSrcDst, std::int32_t len) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    for (std::int32_t i = 0; i < len; ++i) {
        const Complex s = pSrc[i];
        const Complex d = pSrcDst[i];
        pSrcDst[i] = Complex{d.re * s.re - d.im * s.im, s.re * d.im + d.re * s.im};
    }
    return StatusOk;
}
PrimitiveStatus builtin::ippsDiv_64fc_I(const Complex* pSrc, Complex* pSrcDst, std::int32_t len) {
    if (AnyNull(pSrc, pSrcDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    return Div64fcCore(pSrc, pSrcDst, pSrcDst, len);
}
PrimitiveStatus builtin::ippsNormalize_64fc(const Complex* pSrc, Complex* pDst, std::int32_t len,
                                            Complex vsub, double vdiv) {
    if (AnyNull(pSrc, pDst)) return StatusNullPointer;
    if (len < 1) return StatusBadSize;
    if (!(std::fabs(vdiv) >= std::numeric_limits<double>::min())) return StatusDivisorZero;
    const double r = 1.0 / vdiv;
    for (std::int32_t i = 0; i < len; ++i)
        pDst[i] = Complex{(pSrc[i].re - vsub.re) * r, (pSrc[i].im - vsub.im) * r};
    return StatusOk;
}
