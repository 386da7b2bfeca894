// Real FFT entries: a complex transform of half the length, recombined into
// (or pre-processed from) the spectrum, and the three spectrum layouts.
#include "primitives/signal/SignalFftReal.h"

#include "primitives/signal/SignalChecks.h"
#include "primitives/signal/SignalFftInternal.h"

#include <cstring>

namespace {

// cos(pi/4), the real and imaginary size of the eight-point twiddle (1 - i) / sqrt 2.
constexpr double kCos45 = 0.7071067811865476;

// Permuted holds R0, R_{N/2}, then pairs (Rk, Ik). Packed holds R0, the pairs, then R_{N/2} last.
// Ccs holds N/2 + 1 complex values with zero imaginary parts at both ends, so it needs N + 2
// doubles.
enum class Layout { Ccs, Packed, Permuted };

double Scaled(double value, bool scaled, double factor) { return scaled ? value * factor : value; }

// Straight-line forward transforms of orders 0 to 3 into the permuted layout.
void StraightForward(int order, const double* src, double* dst, bool scaled, double factor) {
    const int n = 1 << order;
    double x[8];
    // At most eight values are copied first, so src and dst may be the same array.
    std::memcpy(x, src, n * sizeof(double));
    double y[8];
    switch (order) {
        case 0:
            y[0] = x[0];
            break;
        case 1:
            y[0] = x[0] + x[1];
            y[1] = x[0] - x[1];
            break;
        case 2: {
            const double a = x[0] + x[2], b = x[1] + x[3];
            y[0] = a + b;
            y[1] = a - b;
            y[2] = x[0] - x[2];
            // X1 = (x0 - x2) + i (x3 - x1). X2 and X3 are the conjugates of X2 and X1, so they are
            // not stored.
            y[3] = x[3] - x[1];
            break;
        }
        default: {
            const double s04 = x[0] + x[4], s26 = x[2] + x[6], s15 = x[1] + x[5], s37 = x[3] + x[7];
            const double e0 = s04 + s26, e2 = s04 - s26, o0 = s15 + s37, o2 = s15 - s37;
            const double e1r = x[0] - x[4], e1i = x[6] - x[2];
            const double o1r = x[1] - x[5], o1i = x[7] - x[3];
            // w8 O1 with w8 = (1 - i) / sqrt 2 gives ((o1r + o1i), (o1i - o1r)) / sqrt 2. The
            // output is X0, X4, X1, X2 = (e2, -o2) and X3 = conj(E1 - w8 O1).
            const double vr = kCos45 * (o1r + o1i), vi = kCos45 * (o1i - o1r);
            y[0] = e0 + o0;
            y[1] = e0 - o0;
            y[2] = e1r + vr;
            y[3] = e1i + vi;
            y[4] = e2;
            y[5] = -o2;
            y[6] = e1r - vr;
            y[7] = vi - e1i;
        }
    }
    // The scale is applied once, after the sums, and only when the record's forward flag asks for
    // it.
    for (int i = 0; i < n; ++i) dst[i] = Scaled(y[i], scaled, factor);
}

// x0 .. x3 of the inverse four-point transform of a real signal whose
// spectrum has the real ends r0 and r2 and the value (r1, i1) at 1.
void RealFour(double r0, double r2, double r1, double i1, double* x, std::size_t stride) {
    const double a = r0 + r2, b = r0 - r2;
    // The result is unnormalised: r0 = 4 with the rest zero gives four samples of 4. Any 1/N comes
    // from the caller's factor.
    x[0] = a + 2.0 * r1;
    x[stride] = b - 2.0 * i1;
    x[2 * stride] = a - 2.0 * r1;
    x[3 * stride] = b + 2.0 * i1;
}

// Straight-line inverse transforms of orders 0 to 3 from the permuted layout.
void StraightInverse(int order, const double* src, double* dst, bool scaled, double factor) {
    const int n = 1 << order;
    double p[8];
    std::memcpy(p, src, n * sizeof(double));
    double x[8];
    switch (order) {
        case 0:
            x[0] = p[0];
            break;
        case 1:
            x[0] = p[0] + p[1];
            x[1] = p[0] - p[1];
            break;
        case 2:
            RealFour(p[0], p[1], p[2], p[3], x, 1);
            break;
        default: {
            // Even samples from X[k] + X[k + 4], odd ones from (X[k] - X[k + 4]) w8^-k.
            const double pr = p[2] - p[6], qi = p[3] + p[7];
            // For a real signal X5 = conj X3 and X6 = conj X2. So X2 + X6 = 2 p4 and (X2 - X6)
            // w8^-2 = -2 p5, which feed the even and odd halves.
            RealFour(p[0] + p[1], 2.0 * p[4], p[2] + p[6], p[3] - p[7], x, 2);
            RealFour(p[0] - p[1], -2.0 * p[5], kCos45 * (pr - qi), kCos45 * (pr + qi), x + 1, 2);
        }
    }
    for (int i = 0; i < n; ++i) dst[i] = Scaled(x[i], scaled, factor);
}

// Permuted layout in dst -> the entry's layout.
void ToLayout(double* dst, std::size_t n, Layout layout) {
    if (layout == Layout::Ccs) {
        // A single real value in Ccs is R0 followed by a zero imaginary part, so dst needs two
        // doubles.
        if (n == 1) {
            dst[1] = 0.0;
            return;
        }
        // R_{N/2} must move to position n before position 1 is zeroed.
        dst[n] = dst[1];
        dst[1] = 0.0;
        dst[n + 1] = 0.0;
    } else if (layout == Layout::Packed && n > 2) {
        const double last = dst[1];
        std::memmove(dst + 1, dst + 2, (n - 2) * sizeof(double));
        dst[n - 1] = last;
    }
}

// A packed or CCS spectrum copied into dst in the permuted layout.
void ToPermuted(const double* src, double* dst, std::size_t n, Layout layout) {
    if (n == 1) {
        dst[0] = src[0];
        return;
    }
    // high is read before the move because src may be dst. For Packed, the move shifts the pairs
    // up one place and overwrites src[n - 1].
    const double high = layout == Layout::Ccs ? src[n] : src[n - 1];
    dst[0] = src[0];
    if (layout == Layout::Ccs)
        std::memmove(dst + 2, src + 2, (n - 2) * sizeof(double));
    else
        std::memmove(dst + 2, src + 1, (n - 2) * sizeof(double));
    dst[1] = high;
}

// X[k] = (Z[k] + conj Z[N/2 - k]) / 2 - i w^k (Z[k] - conj Z[N/2 - k]) / 2
// in place, with R_0 and R_{N/2} at positions 0 and 1.
void FftRealPostProcess(double* z, std::size_t n, const double* table) {
    const double zr = z[0], zi = z[1];
    // Z0 of the half-length transform is (E0, O0), the sums of the even and odd samples. This
    // gives R0 = E0 + O0 and R_{N/2} = E0 - O0 in the permuted positions.
    z[0] = zr + zi;
    z[1] = zr - zi;
    FftKernels().realPost(z, n, table);
    // The value at k = N/4 (positions n/2 and n/2 + 1) is its own mirror. Its imaginary part is
    // negated after the kernel.
    z[n / 2 + 1] = -z[n / 2 + 1];
}

// Z[k] = (X[k] + conj X[N/2 - k]) + i conj(w^k) (X[k] - conj X[N/2 - k]) from
// the spectrum values at positions 2k of x (R_{N/2} given apart) into z; x
// may be z.
void FftRealPreProcess(const double* x, double high, double* z, std::size_t n, const double* table) {
    // low is taken before the kernel runs because x may be z.
    const double low = x[0];
    FftKernels().realPre(x, z, n, table);
    z[n / 2] = 2.0 * x[n / 2];
    z[n / 2 + 1] = -2.0 * x[n / 2 + 1];
    // This reverses the post-process with a factor 2: R0 = 3 and R_{N/2} = 1 give Z0 = (4, 2), and
    // forward again 4 + 2 = 6.
    z[0] = low + high;
    z[1] = low - high;
}

// Up to this half-length order the inverse pre-processes into a stack area.
constexpr int kStagedInverseOrder = 10;

// The record is checked first. A null record reports a null pointer, and a record of another kind
// reports a mismatch before the data pointers are looked at.
PrimitiveStatus CheckRealCall(const double* src, const double* dst, const FftSpec* record) {
    if (!record) return StatusNullPointer;
    if (record->kind != kFftKindReal) return StatusContextMismatch;
    if (!src || !dst) return StatusNullPointer;
    return StatusOk;
}

PrimitiveStatus Forward(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer, Layout layout) {
    if (PrimitiveStatus status = CheckRealCall(src, dst, record); status != StatusOk) return status;
    const std::size_t n = std::size_t{1} << record->order;
    const bool scaled = record->forwardScale == 1;
    // Orders 0 to 3 have no tables (those are built only from order 4) and use no work area.
    if (record->order <= 3) {
        StraightForward(record->order, src, dst, scaled, record->scale);
    } else {
        FftWorkArea work(*record, buffer);
        if (!work.ok()) return StatusNoMemory;
        // The N real samples are read as N/2 complex values, transformed by the complex kernels of
        // order m into dst, and then recombined with realForward.
        const int m = record->order - 1;
        FftKernels().forward(src, dst, *record, m, scaled, work.data());
        FftRealPostProcess(dst, n, record->realForward);
    }
    ToLayout(dst, n, layout);
    return StatusOk;
}

PrimitiveStatus Inverse(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer, Layout layout) {
    if (PrimitiveStatus status = CheckRealCall(src, dst, record); status != StatusOk) return status;
    const std::size_t n = std::size_t{1} << record->order;
    const bool scaled = record->inverseScale == 1;
    if (record->order <= 3) {
        // StraightInverse copies its input to a local array first, so converting into dst and
        // reading from dst is allowed.
        if (layout != Layout::Permuted) {
            ToPermuted(src, dst, n, layout);
            src = dst;
        }
        StraightInverse(record->order, src, dst, scaled, record->scale);
        return StatusOk;
    }
    FftWorkArea work(*record, buffer);
    if (!work.ok()) return StatusNoMemory;
    double high;
    // Packed keeps R_{N/2} at the end, so it is rearranged into dst first. Ccs and permuted input
    // give R_{N/2} directly from src[n] or src[1].
    if (layout == Layout::Packed) {
        ToPermuted(src, dst, n, layout);
        src = dst;
        high = dst[1];
    } else {
        high = layout == Layout::Ccs ? src[n] : src[1];
    }
    const int m = record->order - 1;
    // With m <= 10, n is at most 2^11 doubles, which is 16 KiB on the stack.
    if (m <= kStagedInverseOrder) {
        // Pre-processed apart, the half-length transform runs out of place
        // (in place it would first copy its input).
        alignas(64) double staged[std::size_t{1} << (kStagedInverseOrder + 1)];
        FftRealPreProcess(src, high, staged, n, record->realInverse);
        FftKernels().inverse(staged, dst, *record, m, scaled, work.data());
        return StatusOk;
    }
    // Longer transforms pre-process into dst and transform in place.
    FftRealPreProcess(src, high, dst, n, record->realInverse);
    FftKernels().inverse(dst, dst, *record, m, scaled, work.data());
    return StatusOk;
}

} // namespace

PrimitiveStatus FftRealForwardPacked(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer) {
    return Forward(src, dst, record, buffer, Layout::Packed);
}
PrimitiveStatus FftRealInversePacked(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer) {
    return Inverse(src, dst, record, buffer, Layout::Packed);
}
PrimitiveStatus FftRealForwardPermuted(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer) {
    return Forward(src, dst, record, buffer, Layout::Permuted);
}
PrimitiveStatus FftRealInversePermuted(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer) {
    return Inverse(src, dst, record, buffer, Layout::Permuted);
}

PrimitiveStatus FftWorkSizeReal(const FftSpec* record, std::int32_t* size) {
    if (!record || !size) return StatusNullPointer;
    if (record->kind != kFftKindReal) return StatusContextMismatch;
    *size = record->workBytes > 0 ? record->workBytes + 16 : 0;
    return StatusOk;
}

PrimitiveStatus MulPackedSpectra(const double* src, double* srcDst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, srcDst); status != StatusOk) return status;
    // Positions 0 and, for even len, len - 1 are real and are multiplied alone.
    srcDst[0] = src[0] * srcDst[0];
    if ((len & 1) == 0) srcDst[len - 1] = src[len - 1] * srcDst[len - 1];
    // Pairs (2k - 1, 2k) get src times the conjugate of srcDst: (1, 2) and (3, 4) give (11, 2).
    // For len = 6, k runs 1 to 2, leaving index 5 real.
    for (std::int32_t k = 1; k <= (len - 1) / 2; ++k) {
        const double a = src[2 * k - 1], b = src[2 * k];
        const double c = srcDst[2 * k - 1], d = srcDst[2 * k];
        srcDst[2 * k - 1] = a * c + b * d;
        srcDst[2 * k] = b * c - a * d;
    }
    return StatusOk;
}

PrimitiveStatus MulPermutedSpectra(const double* src, double* srcDst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 1, src, srcDst); status != StatusOk) return status;
    srcDst[0] = src[0] * srcDst[0];
    std::int32_t first = 1;
    // Even len has the real R_{N/2} at index 1, so pairs start at 2. For len = 6, pairs = 2,
    // covering indices 2 to 5.
    if ((len & 1) == 0) {
        srcDst[1] = src[1] * srcDst[1];
        first = 2;
    }
    const std::size_t pairs = static_cast<std::size_t>((len - first) / 2);
    // The kernels take whole registers of values, which is only the same as
    // this loop when the arrays coincide or lie apart.
    if (src == srcDst || src + len <= srcDst || srcDst + len <= src) {
        // The kernel receives both arrays advanced past the real values.
        FftKernels().mulComplex(src + first, srcDst + first, pairs);
        return StatusOk;
    }
    // With partly overlapping arrays, each pair is read before it is written, one pair at a time.
    for (std::int32_t i = first; i + 1 < len; i += 2) {
        const double a = src[i], b = src[i + 1];
        const double c = srcDst[i], d = srcDst[i + 1];
        srcDst[i] = a * c - b * d;
        srcDst[i + 1] = a * d + b * c;
    }
    return StatusOk;
}

namespace builtin {

PrimitiveStatus ippsFFTInitAlloc_R_64f(FftSpec** record, std::int32_t order, std::int32_t flag, std::int32_t hint) {
    // The same record builder as the complex transforms, marked as real so the real entries accept
    // it.
    return FftSpecCreate(record, order, flag, hint, kFftKindReal);
}

PrimitiveStatus ippsFFTFree_R_64f(FftSpec* record) {
    if (!record) return StatusNullPointer;
    if (record->kind != kFftKindReal) return StatusContextMismatch;
    FftSpecRelease(record);
    return StatusOk;
}

PrimitiveStatus ippsFFTFwd_RToCCS_64f(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer) {
    return Forward(src, dst, record, buffer, Layout::Ccs);
}

PrimitiveStatus ippsFFTInv_CCSToR_64f(const double* src, double* dst, const FftSpec* record, std::uint8_t* buffer) {
    return Inverse(src, dst, record, buffer, Layout::Ccs);
}

PrimitiveStatus ippsConjCcs_64fc_I(TPNRealComplex* srcDst, std::int32_t len) {
    if (PrimitiveStatus status = CheckVector(len, 1, srcDst); status != StatusOk) return status;
    // This fills k = len/2 + 1 to len - 1 with the conjugates of k = len - k, completing a
    // conjugate-symmetric array. For len = 8, positions 5, 6 and 7 come from 3, 2 and 1.
    for (std::int32_t k = len / 2 + 1; k < len; ++k) srcDst[k] = {srcDst[len - k].re, -srcDst[len - k].im};
    return StatusOk;
}

} // namespace builtin
