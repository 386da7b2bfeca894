// Complex FFT of the primitive table: transforms of TPNRealComplex vectors of
// length 2^order, order 0 to 30, planned once in an FftSpec record.
//
// A caller builds the record with ippsFFTInitAlloc_C_64fc, runs any number of
// forward and inverse transforms with it (in place or out of place; both give
// bit-identical results) and releases it with ippsFFTFree_C_64fc. The same
// record type, with kind kFftKindReal, carries the real transforms.
//
// Ownership: the record and all its tables belong to the caller that made it
// and are released by the matching free entry; a transform only reads it.
// Threads: no locks. Several threads may run transforms with one record at
// once when each passes its own work buffer or none; making and releasing a
// record must not overlap its use.
#pragma once

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstdint>

inline constexpr std::int32_t kFftKindComplex = 7;
inline constexpr std::int32_t kFftKindReal = 9;
inline constexpr std::int32_t kFftMaxOrder = 30;

// Scaling flags of the InitAlloc entries.
inline constexpr std::int32_t kFftDivForwardByN = 1;
inline constexpr std::int32_t kFftDivInverseByN = 2;
inline constexpr std::int32_t kFftDivBySqrtN = 4;
inline constexpr std::int32_t kFftNoDivByAny = 8;

// The plan record. Every table is owned by the record except the pointers
// into the twiddle table or plan block (combine, level kernel and level
// column twiddles).
struct FftSpec {
    std::int32_t kind;              // kFftKindComplex or kFftKindReal; 0 once released
    std::int32_t order;             // 0 to 30
    std::int32_t forwardScale;      // 1 when the forward transform multiplies by `scale`
    std::int32_t inverseScale;      // 1 when the inverse transform multiplies by `scale`
    double scale;                   // 1/N or 1/sqrt(N); 0.0 with kFftNoDivByAny
    std::int32_t hint;              // stored, never read
    std::int32_t workBytes;         // work area a transform needs; 0 when none
    std::int32_t owned;             // 1 in records from an InitAlloc entry
    std::int32_t* bitReverse;       // complex order 3 and above
    double* twiddles;               // twiddle table, blocked-path block or plan block
    double* combineTwiddles;        // into `twiddles`: radix-2 joins of the blocked path
    double* realForward;            // real records: recombination factors
    double* realInverse;            // real records: pre-processing factors
    double* levelKernelTwiddles[3]; // into the plan block, per four-step level
    double* levelColumnTwiddles[3]; // into the plan block, per four-step level
};

namespace builtin {

PrimitiveStatus ippsFFTInitAlloc_C_64fc(FftSpec** record, std::int32_t order, std::int32_t flag, std::int32_t hint);
PrimitiveStatus ippsFFTFree_C_64fc(FftSpec* record);
// `buffer` may be null; when given it is used from its first 16-byte boundary
// and must hold FftWorkSizeComplex bytes.
PrimitiveStatus ippsFFTFwd_CToC_64fc(const TPNRealComplex* src, TPNRealComplex* dst, const FftSpec* record,
                                     std::uint8_t* buffer);
PrimitiveStatus ippsFFTInv_CToC_64fc(const TPNRealComplex* src, TPNRealComplex* dst, const FftSpec* record,
                                     std::uint8_t* buffer);

} // namespace builtin

// Bytes of work buffer a complex transform with `record` needs: 0 when it needs
// none, else the record's work bytes + 16 (room to align).
PrimitiveStatus FftWorkSizeComplex(const FftSpec* record, std::int32_t* size);
