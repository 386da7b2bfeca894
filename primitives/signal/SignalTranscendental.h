// Element-wise functions of the primitive table: absolute value, square,
// square root, exponential and natural logarithm of doubles; thresholds of
// real and complex vectors; power spectrum, magnitude and phase; square and
// square root of complex vectors.
//
// In-place entries (suffix _I) run the out-of-place code with the vector as
// source and destination. Warnings (3, 7, 8) are returned after every element
// has been written; the elements concerned hold fixed values (NaN, -infinity).
// Ownership: the entries only read their sources and write their results.
// Threads: every entry is re-entrant and keeps no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

// Relation code of the threshold entries that clamps elements above the
// level; every other code clamps elements below it.
inline constexpr std::int32_t kThresholdGreater = 4;

namespace builtin {

PrimitiveStatus ippsAbs_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsAbs_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsSqr_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsSqr_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsSqrt_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsSqrt_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsExp_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsExp_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsLn_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsLn_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsThreshold_64f(const double* src, double* dst, std::int32_t len, double level,
                                  std::int32_t relation);
PrimitiveStatus ippsThreshold_64f_I(double* srcDst, std::int32_t len, double level, std::int32_t relation);
PrimitiveStatus ippsThreshold_32f_I(float* srcDst, std::int32_t len, float level, std::int32_t relation);
PrimitiveStatus ippsThreshold_64fc(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len, double level,
                                   std::int32_t relation);
PrimitiveStatus ippsThreshold_64fc_I(TPNRealComplex* srcDst, std::int32_t len, double level, std::int32_t relation);
PrimitiveStatus ippsPowerSpectr_64fc(const TPNRealComplex* src, double* dst, std::int32_t len);
PrimitiveStatus ippsMagnitude_64fc(const TPNRealComplex* src, double* dst, std::int32_t len);
PrimitiveStatus ippsPhase_64fc(const TPNRealComplex* src, double* dst, std::int32_t len);
PrimitiveStatus ippsSqr_64fc(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len);
PrimitiveStatus ippsSqr_64fc_I(TPNRealComplex* srcDst, std::int32_t len);
PrimitiveStatus ippsSqrt_64fc(const TPNRealComplex* src, TPNRealComplex* dst, std::int32_t len);
PrimitiveStatus ippsSqrt_64fc_I(TPNRealComplex* srcDst, std::int32_t len);

} // namespace builtin
