// Built-ins of the vector bitwise, shift, conversion, complex-part, copy,
// move, fill, clear and byte-swap entries.
//
// Failure: a null pointer -8, then a length below 1 -6; a negative shift
// count -32 after those. Constant shortcuts (AND with 0 clears, OR and XOR
// with 0 and shifts by 0 copy or, in place, write nothing, a left shift
// above 31 clears) apply the tests of the clear or copy they run. There are
// no warnings: conversions saturate silently.
//
// Rounding mode of the conversions to 32-bit integers: 1 to nearest with
// ties to even (symmetric), anything else toward zero. Scale factors are
// clamped to the range in which they still change a result, so every
// factor stays finite and non-zero.
//
// Threads: stateless; any thread.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

PrimitiveStatus ippsAndC_32u_I(std::uint32_t val, std::uint32_t* pSrcDst, std::int32_t len);
PrimitiveStatus ippsOrC_32u_I(std::uint32_t val, std::uint32_t* pSrcDst, std::int32_t len);
PrimitiveStatus ippsXorC_32u_I(std::uint32_t val, std::uint32_t* pSrcDst, std::int32_t len);
PrimitiveStatus ippsAndC_32u(const std::uint32_t* pSrc, std::uint32_t val, std::uint32_t* pDst,
                             std::int32_t len);
PrimitiveStatus ippsOrC_32u(const std::uint32_t* pSrc, std::uint32_t val, std::uint32_t* pDst,
                            std::int32_t len);
PrimitiveStatus ippsXorC_32u(const std::uint32_t* pSrc, std::uint32_t val, std::uint32_t* pDst,
                             std::int32_t len);
PrimitiveStatus ippsAnd_32u_I(const std::uint32_t* pSrc, std::uint32_t* pSrcDst, std::int32_t len);
PrimitiveStatus ippsOr_32u_I(const std::uint32_t* pSrc, std::uint32_t* pSrcDst, std::int32_t len);
PrimitiveStatus ippsXor_32u_I(const std::uint32_t* pSrc, std::uint32_t* pSrcDst, std::int32_t len);

PrimitiveStatus ippsLShiftC_32s(const std::int32_t* pSrc, std::int32_t val, std::int32_t* pDst,
                                std::int32_t len);
PrimitiveStatus ippsRShiftC_32s(const std::int32_t* pSrc, std::int32_t val, std::int32_t* pDst,
                                std::int32_t len);
PrimitiveStatus ippsLShiftC_32s_I(std::int32_t val, std::int32_t* pSrcDst, std::int32_t len);
PrimitiveStatus ippsRShiftC_32s_I(std::int32_t val, std::int32_t* pSrcDst, std::int32_t len);

PrimitiveStatus ippsConvert_32f64f(const float* pSrc, double* pDst, std::int32_t len);
PrimitiveStatus ippsConvert_32s64f(const std::int32_t* pSrc, double* pDst, std::int32_t len);
PrimitiveStatus ippsConvert_32s32f(const std::int32_t* pSrc, float* pDst, std::int32_t len);
// Saturates to the largest single-precision magnitude; NaN gives its negative.
PrimitiveStatus ippsConvert_64f32f(const double* pSrc, float* pDst, std::int32_t len);
PrimitiveStatus ippsConvert_16s64f_Sfs(const std::int16_t* pSrc, double* pDst, std::int32_t len,
                                       std::int32_t scaleFactor);
// Saturates; NaN gives -2147483648.
PrimitiveStatus ippsConvert_64f32s_Sfs(const double* pSrc, std::int32_t* pDst, std::int32_t len,
                                       std::int32_t roundMode, std::int32_t scaleFactor);
PrimitiveStatus ippsConvert_32f32s_Sfs(const float* pSrc, std::int32_t* pDst, std::int32_t len,
                                       std::int32_t roundMode, std::int32_t scaleFactor);

// Either part source may be null (that part becomes 0), not both.
PrimitiveStatus ippsRealToCplx_64f(const double* pSrcRe, const double* pSrcIm, TPNRealComplex* pDst,
                                   std::int32_t len);
PrimitiveStatus ippsRealToCplx_32f(const float* pSrcRe, const float* pSrcIm, TPNFloatComplex* pDst,
                                   std::int32_t len);
PrimitiveStatus ippsReal_64fc(const TPNRealComplex* pSrc, double* pDstRe, std::int32_t len);
PrimitiveStatus ippsImag_64fc(const TPNRealComplex* pSrc, double* pDstIm, std::int32_t len);

PrimitiveStatus ippsCopy_8u(const std::uint8_t* pSrc, std::uint8_t* pDst, std::int32_t len);
PrimitiveStatus ippsCopy_32f(const float* pSrc, float* pDst, std::int32_t len);
PrimitiveStatus ippsCopy_64f(const double* pSrc, double* pDst, std::int32_t len);
// Overlapping source and destination allowed.
PrimitiveStatus ippsMove_64f(const double* pSrc, double* pDst, std::int32_t len);

PrimitiveStatus ippsSet_8u(std::uint8_t val, std::uint8_t* pDst, std::int32_t len);
PrimitiveStatus ippsSet_32s(std::int32_t val, std::int32_t* pDst, std::int32_t len);
PrimitiveStatus ippsSet_32f(float val, float* pDst, std::int32_t len);
PrimitiveStatus ippsSet_64f(double val, double* pDst, std::int32_t len);
PrimitiveStatus ippsSet_64fc(TPNRealComplex val, TPNRealComplex* pDst, std::int32_t len);

PrimitiveStatus ippsZero_8u(std::uint8_t* pDst, std::int32_t len);
PrimitiveStatus ippsZero_16s(std::int16_t* pDst, std::int32_t len);
PrimitiveStatus ippsZero_32s(std::int32_t* pDst, std::int32_t len);
PrimitiveStatus ippsZero_32f(float* pDst, std::int32_t len);
PrimitiveStatus ippsZero_64f(double* pDst, std::int32_t len);
PrimitiveStatus ippsZero_64fc(TPNRealComplex* pDst, std::int32_t len);

// Bytes of each element reversed; source and destination may be the same.
PrimitiveStatus ippsSwapBytes_16u(const std::uint16_t* pSrc, std::uint16_t* pDst, std::int32_t len);
PrimitiveStatus ippsSwapBytes_24u(const std::uint8_t* pSrc, std::uint8_t* pDst, std::int32_t len);
PrimitiveStatus ippsSwapBytes_32u(const std::uint32_t* pSrc, std::uint32_t* pDst, std::int32_t len);
PrimitiveStatus ippsSwapBytes_32u_I(std::uint32_t* pSrcDst, std::int32_t len);

} // namespace builtin
