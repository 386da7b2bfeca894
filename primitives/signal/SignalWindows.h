// Window entries of the primitive table: Bartlett, Blackman, Hamming, Hann and
// Kaiser windows on doubles (in place and out of place) and on complex
// vectors (in place, both parts weighted alike).
//
// Every window is symmetric: each weight is computed once and applied to the
// elements n and N - 1 - n. The trigonometric windows draw their weights from
// a rotation recurrence (one cosine per call), the Kaiser windows from a
// polynomial approximation of the Bessel function I0.
// Threads: every entry is re-entrant and keeps no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

PrimitiveStatus ippsWinBartlett_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsWinBartlett_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsWinBartlett_64fc_I(TPNRealComplex* srcDst, std::int32_t len);
PrimitiveStatus ippsWinHann_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsWinHann_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsWinHann_64fc_I(TPNRealComplex* srcDst, std::int32_t len);
PrimitiveStatus ippsWinHamming_64f(const double* src, double* dst, std::int32_t len);
PrimitiveStatus ippsWinHamming_64f_I(double* srcDst, std::int32_t len);
PrimitiveStatus ippsWinHamming_64fc_I(TPNRealComplex* srcDst, std::int32_t len);
PrimitiveStatus ippsWinBlackman_64f(const double* src, double* dst, std::int32_t len, double alpha);
PrimitiveStatus ippsWinBlackman_64f_I(double* srcDst, std::int32_t len, double alpha);
PrimitiveStatus ippsWinBlackman_64fc_I(TPNRealComplex* srcDst, std::int32_t len, double alpha);
PrimitiveStatus ippsWinKaiser_64f(const double* src, double* dst, std::int32_t len, float alpha);
PrimitiveStatus ippsWinKaiser_64f_I(double* srcDst, std::int32_t len, float alpha);
PrimitiveStatus ippsWinKaiser_64fc_I(TPNRealComplex* srcDst, std::int32_t len, float alpha);

} // namespace builtin

// Modified Bessel function of the first kind and order zero, by the
// polynomial approximations below and above |x| = 4 (relative error < 6e-6).
double BesselI0(double x);
