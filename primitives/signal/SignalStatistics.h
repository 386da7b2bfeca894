// Reductions of the primitive table: sums and means, the sample standard
// deviation, extremes with and without their position, norms of a difference
// and of a complex vector, dot products and the normalisation of vectors.
//
// The order in which partial sums are formed and joined is part of each
// entry's contract: it fixes the last bits of the results.
// Ownership: the entries only read their sources and write their results.
// Threads: every entry is re-entrant and keeps no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

PrimitiveStatus ippsSum_64f(const double* src, std::int32_t len, double* sum);
PrimitiveStatus ippsMean_64f(const double* src, std::int32_t len, double* mean);
// The hint selects an algorithm in other implementations; it is ignored.
PrimitiveStatus ippsMean_32f(const float* src, std::int32_t len, float* mean, std::int32_t hint);
PrimitiveStatus ippsStdDev_64f(const double* src, std::int32_t len, double* stdDev);
PrimitiveStatus ippsMax_64f(const double* src, std::int32_t len, double* max);
PrimitiveStatus ippsMin_64f(const double* src, std::int32_t len, double* min);
// The index pointer may be null: the extreme alone is written.
PrimitiveStatus ippsMaxIndx_64f(const double* src, std::int32_t len, double* max, std::int32_t* index);
PrimitiveStatus ippsMinIndx_64f(const double* src, std::int32_t len, double* min, std::int32_t* index);
PrimitiveStatus ippsNormDiff_L1_64f(const double* src1, const double* src2, std::int32_t len, double* norm);
PrimitiveStatus ippsNormDiff_L2_64f(const double* src1, const double* src2, std::int32_t len, double* norm);
PrimitiveStatus ippsNormDiff_Inf_64f(const double* src1, const double* src2, std::int32_t len, double* norm);
PrimitiveStatus ippsNorm_L2_64fc64f(const TPNRealComplex* src, std::int32_t len, double* norm);
PrimitiveStatus ippsDotProd_64f(const double* src1, const double* src2, std::int32_t len, double* dp);
PrimitiveStatus ippsDotProd_64fc(const TPNRealComplex* src1, const TPNRealComplex* src2, std::int32_t len,
                                 TPNRealComplex* dp);
PrimitiveStatus ippsDotProd_32s_Sfs(const std::int32_t* src1, const std::int32_t* src2, std::int32_t len,
                                    std::int32_t* dp, std::int32_t scaleFactor);
PrimitiveStatus ippsNormalize_64f(const double* src, double* dst, std::int32_t len, double subtrahend, double divisor);
PrimitiveStatus ippsNormalize_32f(const float* src, float* dst, std::int32_t len, float subtrahend, float divisor);

} // namespace builtin

// Dot-product loops behind the entries: no argument checks; the sum runs from
// position 0 upward, starting at 0.
void DotProdRealKernel(const double* src1, const double* src2, std::int32_t len, double* dp);
void DotProdComplexKernel(const TPNRealComplex* src1, const TPNRealComplex* src2, std::int32_t len, TPNRealComplex* dp);
