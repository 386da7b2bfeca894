// Machinery shared by the complex and real FFTs: building and releasing plan
// records, the bit-reverse permutation, the work area and the transform of a
// bit-reversed complex vector of order 3 to 30.
//
// Transform paths by complex order m: up to 9 the radix-4 kernel on the whole
// vector; 10 and 11 the blocked path (kernels on 512-element blocks joined by
// radix-2 passes), and so 12 to 16 (with tables shared by the process, see
// FftSharedBlockedTables); above the four-step path (rows and columns of at
// most 512 elements, at most three levels deep).
// Threads: building and releasing touch only the record being made; the
// transforms only read the record and the shared tables (published once,
// atomically).
#pragma once

#include "primitives/signal/SignalFft.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

// One level of the four-step path: a transform of order `order` viewed as
// 2^split rows of 2^(order - split) elements.
struct FftLevel {
    int order;
    int split;
};

// Levels of the four-step path of complex order m >= 12 (level 0 first);
// returns their count (1 to 3). The innermost row order is
// levels[count - 1].order - levels[count - 1].split.
int FftPlanLevels(int m, FftLevel (&levels)[3]);

// The low `bits` bits of value in reverse order.
inline std::size_t FftReverseBits(std::size_t value, int bits) {
    std::size_t result = 0;
    for (int b = 0; b < bits; ++b) result = (result << 1) | ((value >> b) & 1);
    return result;
}

// The value after r when counting in bit-reversed order over `bits` bits
// (bits >= 1): FftReverseBits(i + 1) from r = FftReverseBits(i).
// Without a loop: the run of ones from the top bit down is cleared and the
// zero below it set, so no branch depends on how long the run is.
inline std::size_t FftReverseIncrement(std::size_t r, int bits) {
    const int flipped = std::countl_one(r << (std::numeric_limits<std::size_t>::digits - bits)) + 1;
    if (flipped > bits) return 0;
    return r ^ (((std::size_t{1} << flipped) - 1) << (bits - flipped));
}

// Complex orders from 12 up to this one run the blocked path (order-9
// blocks joined by radix-2 passes) with tables shared by the whole process
// instead of the record's four-step tables: the joins sweep the vector in
// order, where the four-step column step strides by powers of two, and
// their table is a quarter of the column twiddles'.
constexpr int kFftSharedBlockedMaxOrder = 16;

// The order-9 twiddle table and the combine twiddles of complex order m
// (12 to kFftSharedBlockedMaxOrder), made from the same sines as a record's
// tables, built once, by the first record that takes that path (or on first
// use when that record could not have them); both null when they cannot be
// allocated.
struct FftBlockedTables {
    const double* kernel;
    const double* combine;
};
FftBlockedTables FftSharedBlockedTables(int m);

// Twiddles laid out for the vector kernels (their policies' MulPrepared):
// for each four consecutive k the real parts each twice, then the imaginary
// parts each twice with the first of each pair negated, (c, c) and (-s, s)
// for the twiddle (c, s). Made once per process, by the first record of
// order 4 or above on a processor with vector kernels, from the same sines
// as every record's tables; null before, and when they cannot be
// allocated. The table holds
//  - for the radix-4 passes of sub-length L (4 to kFftPreparedMaxSub), from
//    12 (L - 4) on: for each k below L the twiddles of entry k N / 4L, w^k,
//    w^2k and w^3k with w = e^(-2 pi i / 4L), 48 doubles per four k (the
//    w^k's 16, then the w^2k's, the w^3k's);
//  - for the radix-2 joins of blocks `half` long (512 to
//    kFftPreparedMaxHalf), from kFftPreparedJoinsOffset + 4 (half - 512) on:
//    the twiddle of each k below half, w^k with w = e^(-2 pi i / 2 half),
//    which is -i times w^(k - half / 2) from half / 2 on (as the blocked path
//    reads it from its combine table).
inline constexpr std::size_t kFftPreparedMaxSub = 128;
inline constexpr std::size_t kFftPreparedMaxHalf = 4096;
inline constexpr std::size_t kFftPreparedJoinsOffset = 12 * (2 * kFftPreparedMaxSub - 4);
extern std::atomic<const double*> FftPreparedTwiddleTable;
inline const double* FftPreparedTwiddles() { return FftPreparedTwiddleTable.load(std::memory_order_acquire); }

// Builds a record of `kind` (complex: tables of order `order`; real: tables
// of order `order` - 1 plus the recombination tables) and stores it in
// *place. Statuses: -8 null place, -15 bad order, -9 no memory, -16 bad flag.
PrimitiveStatus FftSpecCreate(FftSpec** place, std::int32_t order, std::int32_t flag, std::int32_t hint,
                              std::int32_t kind);

// Clears the kind and, for an owned record, frees its tables and the record.
void FftSpecRelease(FftSpec* record);

// Work area of a transform: taken from the caller's buffer (from its first
// 16-byte boundary) or allocated; released by the destructor when allocated.
class FftWorkArea {
public:
    FftWorkArea(const FftSpec& record, std::uint8_t* buffer);
    ~FftWorkArea();
    FftWorkArea(const FftWorkArea&) = delete;
    FftWorkArea& operator=(const FftWorkArea&) = delete;
    // False when the area had to be allocated and could not be.
    bool ok() const { return fOk; }
    double* data() const { return fData; }

private:
    double* fData = nullptr;
    void* fOwned = nullptr;
    bool fOk = true;
};

// A work area of at least `bytes` bytes that the calling thread keeps for
// its later transforms and gives back when it ends (the eight-column groups
// of the four-step path use it); null when it cannot be had. A transform
// uses it from start to end of one step, and no transform runs inside
// another on a thread, so no two users of it overlap.
double* FftThreadWorkArea(std::size_t bytes);

// Bit-reverse permutation of 2^m complex values (m >= 3) with the table of
// order m: from src into dst, or in place by swaps.
void FftPermuteCopy(const double* src, double* dst, int m, const std::int32_t* bitReverse);
void FftPermuteSwap(double* data, int m, const std::int32_t* bitReverse);

// Transform of 2^m complex values (3 <= m <= 30) in natural order from src
// into dst, in place when src is dst; `scaled` multiplies by record.scale once.
// `work` holds record.workBytes bytes (orders 12 and above).
// The real transforms' recombination loops over k = 1 to N/4 - 1 (N the
// real length), k paired with N/2 - k: realPost turns the half-length
// complex transform in z into the real spectrum, realPre the spectrum in x
// into the input of the inverse half-length transform in z (x may be z).
struct FftKernelSet {
    void (*forward)(const double* src, double* dst, const FftSpec& record, int m, bool scaled, double* work);
    void (*inverse)(const double* src, double* dst, const FftSpec& record, int m, bool scaled, double* work);
    const char* name;
    void (*realPost)(double* z, std::size_t n, const double* table);
    void (*realPre)(const double* x, double* z, std::size_t n, const double* table);
    // y[k] := x[k] y[k] for `count` complex values (x and y the same array or
    // apart), each product (a c - b d, a d + b c).
    void (*mulComplex)(const double* x, double* y, std::size_t count);
};

// The kernels the transforms use: the fastest set the processor runs.
const FftKernelSet& FftKernels();
// Plain C++ kernels, for every processor.
const FftKernelSet& FftPortableKernels();
// 256-bit vector kernels, or null when the processor (or build) lacks them.
const FftKernelSet* FftAvxKernels();
// The 256-bit kernels with 512-bit passes over whole vectors, or null when
// the processor (or build) lacks them.
const FftKernelSet* FftAvx512Kernels();
