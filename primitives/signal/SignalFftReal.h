// Real FFT of the primitive table and the three layouts of a real signal's
// spectrum, with the spectrum products convolution and correlation stand on.
//
// A real transform of 2^order doubles runs the complex machinery on half the
// length and recombines the result; its FftSpec has kind kFftKindReal. The
// N/2 + 1 distinct values X[k] = R_k + i I_k of the spectrum are stored as
//   CCS (N + 2 doubles):  R_0, 0, R_1, I_1, ..., R_{N/2-1}, I_{N/2-1}, R_{N/2}, 0
//   packed (N doubles):   R_0, R_1, I_1, ..., R_{N/2-1}, I_{N/2-1}, R_{N/2}
//   permuted (N doubles): R_0, R_{N/2}, R_1, I_1, ..., R_{N/2-1}, I_{N/2-1}
// (for N = 1 the packed and permuted arrays are R_0 alone).
//
// Ownership and threads as for the complex FFT: the record belongs to its
// maker; transforms only read it and may run concurrently when each passes
// its own work buffer or none. Source and destination may be the same array.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"
#include "primitives/signal/SignalFft.h"

#include <cstdint>

namespace builtin {

PrimitiveStatus ippsFFTInitAlloc_R_64f(FftSpec** record, std::int32_t order, std::int32_t flag, std::int32_t hint);
PrimitiveStatus ippsFFTFree_R_64f(FftSpec* record);
PrimitiveStatus ippsFFTFwd_RToCCS_64f(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer);
PrimitiveStatus ippsFFTInv_CCSToR_64f(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer);
// Extends the CCS values v[0 .. len/2] to the full conjugate-symmetric
// spectrum: v[k] = conj(v[len - k]) for k above len/2.
PrimitiveStatus ippsConjCcs_64fc_I(TPNRealComplex* srcDst, std::int32_t len);

} // namespace builtin

PrimitiveStatus FftRealForwardPacked(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer);
PrimitiveStatus FftRealInversePacked(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer);
PrimitiveStatus FftRealForwardPermuted(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer);
PrimitiveStatus FftRealInversePermuted(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer);

// Bytes of work buffer a real transform with `record` needs (0 or work bytes + 16).
PrimitiveStatus FftWorkSizeReal(const FftSpec* record, std::int32_t* size);

// srcDst := src x conj(srcDst), element by element, on packed spectra: the
// inverse transform of the product is the circular cross-correlation.
PrimitiveStatus MulPackedSpectra(const double* src, double* srcDst, std::int32_t len);
// srcDst := src x srcDst, element by element, on permuted spectra: the inverse
// transform of the product is the circular convolution.
PrimitiveStatus MulPermutedSpectra(const double* src, double* srcDst, std::int32_t len);
