// Linear convolution, autocorrelation and cross-correlation of double and
// complex vectors.
//
// Each call chooses between a direct sum and a transform through the FFTs by
// fixed size thresholds (the values agree within rounding either way):
// convolution directly below a total length of 150 or a shorter input of 32
// (in blocks of 4096 of the longer input from that length on), by one
// transform while the longer input is below three times the shorter, by
// overlap-save otherwise; autocorrelation by transform from 600 lags and
// source values (complex: 96); cross-correlation by transform when the
// output count times the shorter length over the longer exceeds 511.
// Every FFT record and array is made for the call and released before it
// returns. Values outside a source count as zero.
// Threads: every entry is re-entrant and keeps no state.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

namespace builtin {

// dst[m] = sum over j of src1[j] src2[m - j], m = 0 to len1 + len2 - 2.
PrimitiveStatus ippsConv_64f(const double* src1, std::int32_t len1, const double* src2, std::int32_t len2, double* dst);
// dst[k] = sum over n of src[n] src[n + k] (conj(src[n]) for complex), k below dstLen.
PrimitiveStatus ippsAutoCorr_64f(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen);
// The autocorrelation divided by srcLen.
PrimitiveStatus ippsAutoCorr_NormA_64f(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen);
// The autocorrelation at lag k divided by srcLen - k.
PrimitiveStatus ippsAutoCorr_NormB_64f(const double* src, std::int32_t srcLen, double* dst, std::int32_t dstLen);
// dst[n] = sum over i of src1[i] src2[i + n + lowLag] (conj(src1[i]) for complex).
PrimitiveStatus ippsCrossCorr_64f(const double* src1, std::int32_t len1, const double* src2, std::int32_t len2,
                                  double* dst, std::int32_t dstLen, std::int32_t lowLag);
PrimitiveStatus ippsAutoCorr_64fc(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                  std::int32_t dstLen);
PrimitiveStatus ippsAutoCorr_NormA_64fc(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                        std::int32_t dstLen);
PrimitiveStatus ippsAutoCorr_NormB_64fc(const TPNRealComplex* src, std::int32_t srcLen, TPNRealComplex* dst,
                                        std::int32_t dstLen);
PrimitiveStatus ippsCrossCorr_64fc(const TPNRealComplex* src1, std::int32_t len1, const TPNRealComplex* src2,
                                   std::int32_t len2, TPNRealComplex* dst, std::int32_t dstLen, std::int32_t lowLag);

} // namespace builtin
