// Built-ins of the element-wise arithmetic entries on vectors of signed
// 32-bit integers (with a scale factor), doubles, single-precision numbers
// and complex doubles: sums, differences (also constant minus vector),
// products and quotients with a second vector or a constant, in place or
// out of place, and the normalisation of a complex vector.
//
// Failure: a null pointer -8, then a length below 1 -6 (the complex sums
// and ippsSub_64fc_I test the length first); a zero constant divisor -10.
// Zero divisor elements are no error: the element gets a fixed value
// (saturated integer of the dividend's sign, a signed infinity, or the quiet
// NaN with bit pattern 0xFFF8000000000000), the loop goes on and +6 is
// returned. Division by a constant multiplies by its reciprocal.
//
// Threads: stateless; any thread.
#pragma once

#include "primitives/dispatch/PrimitiveKernelEntry.h"
#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/signal/ScaledArithmetic.h"
#include "primitives/signal/VectorLogic.h"

#include <cstddef>
#include <cstdint>

namespace vector_arithmetic {

template <class T, class Op> void Map(const T* a, const T* b, T* dst, std::size_t n, Op op) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = op(a[i], b[i]);
}

template <class T, class Op> void MapConstant(const T* a, T value, T* dst, std::size_t n, Op op) {
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = op(a[i], value);
}

// dst = op(a, b) over two vectors.
template <class T, class Op> struct Binary {
    static PrimitiveStatus Run(const T* a, const T* b, T* dst, std::int32_t len) {
        if (AnyNull(a, b, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        Map(a, b, dst, static_cast<std::size_t>(len), Op{});
        return StatusOk;
    }
};
// srcDst = op(srcDst, src).
template <class T, class Op> struct BinaryInPlace {
    static PrimitiveStatus Run(const T* src, T* srcDst, std::int32_t len) {
        return Binary<T, Op>::Run(srcDst, src, srcDst, len);
    }
};
// srcDst = op(src, srcDst).
template <class T, class Op> struct BinaryInPlaceSourceFirst {
    static PrimitiveStatus Run(const T* src, T* srcDst, std::int32_t len) {
        return Binary<T, Op>::Run(src, srcDst, srcDst, len);
    }
};

enum class Shortcut { None, AddIdentity, MulIdentity };

// dst = op(src, value): a value 0 of a sum or difference and a value 1 of a
// product copy (or, in place, write nothing); a product with 0 clears.
template <Shortcut S, class Op> struct Constant64f {
    static PrimitiveStatus Run(const double* src, double value, double* dst, std::int32_t len) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        if constexpr (S == Shortcut::AddIdentity) {
            if (value == 0.0) return src == dst ? StatusOk : builtin::ippsCopy_64f(src, dst, len);
        } else if constexpr (S == Shortcut::MulIdentity) {
            if (value == 0.0) return builtin::ippsZero_64f(dst, len);
            if (value == 1.0) return src == dst ? StatusOk : builtin::ippsCopy_64f(src, dst, len);
        }
        MapConstant(src, value, dst, static_cast<std::size_t>(len), Op{});
        return StatusOk;
    }
};

// dst = src * (1 / value); a zero value is -10.
struct DivC64f {
    static PrimitiveStatus Run(const double* src, double value, double* dst, std::int32_t len) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        if (value == 0.0) return StatusDivisorZero;
        return Constant64f<Shortcut::MulIdentity, scaled_arithmetic::Mul>::Run(src, 1.0 / value, dst, len);
    }
};

// The in-place form of a constant kernel: srcDst is source and destination.
template <class Kernel> struct ConstantInPlace64f {
    static PrimitiveStatus Run(double value, double* srcDst, std::int32_t len) {
        return Kernel::Run(srcDst, value, srcDst, len);
    }
};

using Complex = TPNRealComplex;

// Element operations of the complex constant forms: x the element, v the constant.
struct ComplexAdd {
    Complex operator()(Complex x, Complex v) const { return Complex{x.re + v.re, x.im + v.im}; }
};
struct ComplexSub {
    Complex operator()(Complex x, Complex v) const { return Complex{x.re - v.re, x.im - v.im}; }
};
struct ComplexSubRev {
    Complex operator()(Complex x, Complex v) const { return Complex{v.re - x.re, v.im - x.im}; }
};
struct ComplexMul {
    Complex operator()(Complex x, Complex v) const {
        return Complex{v.re * x.re - v.im * x.im, x.im * v.re + x.re * v.im};
    }
};

// dst = op(src, value) over complex elements.
template <class Op> struct Constant64fc {
    static PrimitiveStatus Run(const Complex* src, Complex value, Complex* dst, std::int32_t len) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        for (std::int32_t i = 0; i < len; ++i)
            dst[i] = Op{}(src[i], value);
        return StatusOk;
    }
};

// dst = src * conj(value) / |value|^2; a value of magnitude 0 is -10.
struct DivC64fc {
    static PrimitiveStatus Run(const Complex* src, Complex value, Complex* dst, std::int32_t len) {
        if (AnyNull(src, dst)) return StatusNullPointer;
        if (len < 1) return StatusBadSize;
        const double m = value.re * value.re + value.im * value.im;
        if (m == 0.0) return StatusDivisorZero;
        const double r = 1.0 / m;
        return Constant64fc<ComplexMul>::Run(src, Complex{value.re * r, -value.im * r}, dst, len);
    }
};

// The in-place form of a complex constant kernel.
template <class Kernel> struct ConstantInPlace64fc {
    static PrimitiveStatus Run(Complex value, Complex* srcDst, std::int32_t len) {
        return Kernel::Run(srcDst, value, srcDst, len);
    }
};

// The complex sums and the in-place difference test the length before the
// pointers and then work on the parts as one vector of doubles: dst = op(a, b).
template <class Op> struct PartWise64fc {
    static PrimitiveStatus Run(const Complex* a, const Complex* b, Complex* dst, std::int32_t len) {
        if (len < 1) return StatusBadSize;
        if (AnyNull(a, b, dst)) return StatusNullPointer;
        const auto* x = reinterpret_cast<const double*>(a);
        const auto* y = reinterpret_cast<const double*>(b);
        auto* d = reinterpret_cast<double*>(dst);
        const std::size_t n = 2 * static_cast<std::size_t>(len);
        for (std::size_t i = 0; i < n; ++i)
            d[i] = Op{}(x[i], y[i]);
        return StatusOk;
    }
};
// srcDst = op(srcDst, src), part by part.
template <class Op> struct PartWiseInPlace64fc {
    static PrimitiveStatus Run(const Complex* src, Complex* srcDst, std::int32_t len) {
        return PartWise64fc<Op>::Run(srcDst, src, srcDst, len);
    }
};

} // namespace vector_arithmetic

namespace builtin {
namespace va = vector_arithmetic;
namespace sa = scaled_arithmetic;
using primitive_entry::KernelEntry;

// 32-bit integers with a scale factor (exact result in 64 bits, then the
// scale-factor rule with zero limits 32 for sums and differences, 62 for
// products).
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Add, std::int32_t>> ippsAddC_32s_ISfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Sub, std::int32_t>> ippsSubC_32s_ISfs{};
inline constexpr KernelEntry<sa::VectorConstantInPlace<sa::Mul, std::int32_t>> ippsMulC_32s_ISfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Add, std::int32_t>> ippsAddC_32s_Sfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Sub, std::int32_t>> ippsSubC_32s_Sfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::Mul, std::int32_t>> ippsMulC_32s_Sfs{};
inline constexpr KernelEntry<sa::VectorConstant<sa::SubRev, std::int32_t>> ippsSubCRev_32s_Sfs{};
inline constexpr KernelEntry<sa::VectorBinaryInPlace<sa::Add, std::int32_t>> ippsAdd_32s_ISfs{};
inline constexpr KernelEntry<sa::VectorBinaryInPlace<sa::Sub, std::int32_t>> ippsSub_32s_ISfs{};
inline constexpr KernelEntry<sa::VectorBinaryInPlace<sa::Mul, std::int32_t>> ippsMul_32s_ISfs{};
// pSrcDst[i] / pSrc[i], rounded half to even.
PrimitiveStatus ippsDiv_32s_ISfs(const std::int32_t* pSrc, std::int32_t* pSrcDst, std::int32_t len,
                                 std::int32_t scaleFactor);

// Doubles.
inline constexpr KernelEntry<va::Constant64f<va::Shortcut::AddIdentity, sa::Add>> ippsAddC_64f{};
inline constexpr KernelEntry<va::Constant64f<va::Shortcut::AddIdentity, sa::Sub>> ippsSubC_64f{};
inline constexpr KernelEntry<va::Constant64f<va::Shortcut::MulIdentity, sa::Mul>> ippsMulC_64f{};
inline constexpr KernelEntry<va::DivC64f> ippsDivC_64f{};
inline constexpr KernelEntry<va::Constant64f<va::Shortcut::None, sa::SubRev>> ippsSubCRev_64f{};
inline constexpr KernelEntry<va::ConstantInPlace64f<va::Constant64f<va::Shortcut::AddIdentity, sa::Add>>> ippsAddC_64f_I{};
inline constexpr KernelEntry<va::ConstantInPlace64f<va::Constant64f<va::Shortcut::AddIdentity, sa::Sub>>> ippsSubC_64f_I{};
inline constexpr KernelEntry<va::ConstantInPlace64f<va::Constant64f<va::Shortcut::MulIdentity, sa::Mul>>> ippsMulC_64f_I{};
inline constexpr KernelEntry<va::ConstantInPlace64f<va::DivC64f>> ippsDivC_64f_I{};
inline constexpr KernelEntry<va::Binary<double, sa::Add>> ippsAdd_64f{};
inline constexpr KernelEntry<va::Binary<double, sa::Mul>> ippsMul_64f{};
inline constexpr KernelEntry<va::BinaryInPlace<double, sa::Add>> ippsAdd_64f_I{};
inline constexpr KernelEntry<va::BinaryInPlace<double, sa::Sub>> ippsSub_64f_I{};
inline constexpr KernelEntry<va::BinaryInPlace<double, sa::Mul>> ippsMul_64f_I{};
PrimitiveStatus ippsDiv_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len);

// Single precision; every result rounded to single precision.
inline constexpr KernelEntry<va::Binary<float, sa::Mul>> ippsMul_32f{};
inline constexpr KernelEntry<va::BinaryInPlace<float, sa::Sub>> ippsSub_32f_I{};
inline constexpr KernelEntry<va::BinaryInPlaceSourceFirst<float, sa::Mul>> ippsMul_32f_I{};
// Value 1 changes nothing; value 0 clears through ippsZero_32f.
PrimitiveStatus ippsMulC_32f_I(float val, float* pSrcDst, std::int32_t len);

// Complex doubles.
inline constexpr KernelEntry<va::Constant64fc<va::ComplexAdd>> ippsAddC_64fc{};
inline constexpr KernelEntry<va::Constant64fc<va::ComplexSub>> ippsSubC_64fc{};
inline constexpr KernelEntry<va::Constant64fc<va::ComplexMul>> ippsMulC_64fc{};
inline constexpr KernelEntry<va::DivC64fc> ippsDivC_64fc{};
inline constexpr KernelEntry<va::Constant64fc<va::ComplexSubRev>> ippsSubCRev_64fc{};
inline constexpr KernelEntry<va::ConstantInPlace64fc<va::Constant64fc<va::ComplexAdd>>> ippsAddC_64fc_I{};
inline constexpr KernelEntry<va::ConstantInPlace64fc<va::Constant64fc<va::ComplexSub>>> ippsSubC_64fc_I{};
inline constexpr KernelEntry<va::ConstantInPlace64fc<va::Constant64fc<va::ComplexMul>>> ippsMulC_64fc_I{};
inline constexpr KernelEntry<va::ConstantInPlace64fc<va::DivC64fc>> ippsDivC_64fc_I{};
inline constexpr KernelEntry<va::PartWise64fc<sa::Add>> ippsAdd_64fc{};
inline constexpr KernelEntry<va::PartWiseInPlace64fc<sa::Add>> ippsAdd_64fc_I{};
inline constexpr KernelEntry<va::PartWiseInPlace64fc<sa::Sub>> ippsSub_64fc_I{};
PrimitiveStatus ippsMul_64fc_I(const TPNRealComplex* pSrc, TPNRealComplex* pSrcDst,
                               std::int32_t len);
PrimitiveStatus ippsDiv_64fc_I(const TPNRealComplex* pSrc, TPNRealComplex* pSrcDst,
                               std::int32_t len);
// (x - vsub) * (1 / vdiv); |vdiv| below the smallest normal double, or NaN: -10.
PrimitiveStatus ippsNormalize_64fc(const TPNRealComplex* pSrc, TPNRealComplex* pDst,
                                   std::int32_t len, TPNRealComplex vsub, double vdiv);

} // namespace builtin
