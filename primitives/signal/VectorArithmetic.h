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

#include <cstdint>

namespace builtin {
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
PrimitiveStatus ippsAddC_64f(const double* pSrc, double val, double* pDst, std::int32_t len);
PrimitiveStatus ippsSubC_64f(const double* pSrc, double val, double* pDst, std::int32_t len);
PrimitiveStatus ippsMulC_64f(const double* pSrc, double val, double* pDst, std::int32_t len);
PrimitiveStatus ippsDivC_64f(const double* pSrc, double val, double* pDst, std::int32_t len);
PrimitiveStatus ippsSubCRev_64f(const double* pSrc, double val, double* pDst, std::int32_t len);
PrimitiveStatus ippsAddC_64f_I(double val, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsSubC_64f_I(double val, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsMulC_64f_I(double val, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsDivC_64f_I(double val, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsAdd_64f(const double* pSrc1, const double* pSrc2, double* pDst,
                            std::int32_t len);
PrimitiveStatus ippsMul_64f(const double* pSrc1, const double* pSrc2, double* pDst,
                            std::int32_t len);
PrimitiveStatus ippsAdd_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsSub_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsMul_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len);
PrimitiveStatus ippsDiv_64f_I(const double* pSrc, double* pSrcDst, std::int32_t len);

// Single precision; every result rounded to single precision.
PrimitiveStatus ippsMul_32f(const float* pSrc1, const float* pSrc2, float* pDst, std::int32_t len);
PrimitiveStatus ippsSub_32f_I(const float* pSrc, float* pSrcDst, std::int32_t len);
PrimitiveStatus ippsMul_32f_I(const float* pSrc, float* pSrcDst, std::int32_t len);
// Value 1 changes nothing; value 0 clears through ippsZero_32f.
PrimitiveStatus ippsMulC_32f_I(float val, float* pSrcDst, std::int32_t len);

// Complex doubles.
PrimitiveStatus ippsAddC_64fc(const TPNRealComplex* pSrc, TPNRealComplex val, TPNRealComplex* pDst,
                              std::int32_t len);
PrimitiveStatus ippsSubC_64fc(const TPNRealComplex* pSrc, TPNRealComplex val, TPNRealComplex* pDst,
                              std::int32_t len);
PrimitiveStatus ippsMulC_64fc(const TPNRealComplex* pSrc, TPNRealComplex val, TPNRealComplex* pDst,
                              std::int32_t len);
PrimitiveStatus ippsDivC_64fc(const TPNRealComplex* pSrc, TPNRealComplex val, TPNRealComplex* pDst,
                              std::int32_t len);
PrimitiveStatus ippsSubCRev_64fc(const TPNRealComplex* pSrc, TPNRealComplex val,
                                 TPNRealComplex* pDst, std::int32_t len);
PrimitiveStatus ippsAddC_64fc_I(TPNRealComplex val, TPNRealComplex* pSrcDst, std::int32_t len);
PrimitiveStatus ippsSubC_64fc_I(TPNRealComplex val, TPNRealComplex* pSrcDst, std::int32_t len);
PrimitiveStatus ippsMulC_64fc_I(TPNRealComplex val, TPNRealComplex* pSrcDst, std::int32_t len);
PrimitiveStatus ippsDivC_64fc_I(TPNRealComplex val, TPNRealComplex* pSrcDst, std::int32_t len);
PrimitiveStatus ippsAdd_64fc(const TPNRealComplex* pSrc1, const TPNRealComplex* pSrc2,
                             TPNRealComplex* pDst, std::int32_t len);
PrimitiveStatus ippsAdd_64fc_I(const TPNRealComplex* pSrc, TPNRealComplex* pSrcDst,
                               std::int32_t len);
PrimitiveStatus ippsSub_64fc_I(const TPNRealComplex* pSrc, TPNRealComplex* pSrcDst,
                               std::int32_t len);
PrimitiveStatus ippsMul_64fc_I(const TPNRealComplex* pSrc, TPNRealComplex* pSrcDst,
                               std::int32_t len);
PrimitiveStatus ippsDiv_64fc_I(const TPNRealComplex* pSrc, TPNRealComplex* pSrcDst,
                               std::int32_t len);
// (x - vsub) * (1 / vdiv); |vdiv| below the smallest normal double, or NaN: -10.
PrimitiveStatus ippsNormalize_64fc(const TPNRealComplex* pSrc, TPNRealComplex* pDst,
                                   std::int32_t len, TPNRealComplex vsub, double vdiv);

} // namespace builtin
