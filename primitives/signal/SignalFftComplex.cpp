// Complex FFT entries: records, the bit-reverse permutation, the straight-line
// transforms of orders 0 to 3 and the transform entries.
#include "primitives/signal/SignalFftInternal.h"

#include <cstring>

namespace {

constexpr double kCos45 = 0.7071067811865476;

struct Cx {
    double re;
    double im;
};
Cx Add(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
Cx Sub(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
// Multiplication by -i (forward) or +i (inverse).
template <bool Inv>
Cx Rotate(Cx a) {
    return Inv ? Cx{-a.im, a.re} : Cx{a.im, -a.re};
}

// w8^k o for k = 1 and 3, w8 = e^(-i pi/4) (forward) or its conjugate.
template <bool Inv>
Cx Eighth1(Cx o) {
    return Inv ? Cx{kCos45 * (o.re - o.im), kCos45 * (o.im + o.re)}
               : Cx{kCos45 * (o.re + o.im), kCos45 * (o.im - o.re)};
}
template <bool Inv>
Cx Eighth3(Cx o) {
    return Inv ? Cx{-(kCos45 * (o.re + o.im)), kCos45 * (o.re - o.im)}
               : Cx{kCos45 * (o.im - o.re), -(kCos45 * (o.re + o.im))};
}

// Four-point transform of a, b, c, d (natural order) into out[0..3].
template <bool Inv>
void Four(Cx a, Cx b, Cx c, Cx d, Cx* out) {
    const Cx s02 = Add(a, c), d02 = Sub(a, c), s13 = Add(b, d);
    const Cx rot = Rotate<Inv>(Sub(b, d));
    out[0] = Add(s02, s13);
    out[1] = Add(d02, rot);
    out[2] = Sub(s02, s13);
    out[3] = Sub(d02, rot);
}

// Straight-line transforms of orders 0 to 3 from the natural-order source.
template <bool Inv>
void StraightLine(int order, const double* src, double* dst, bool scaled, double factor) {
    const int n = 1 << order;
    Cx x[8];
    for (int i = 0; i < n; ++i) x[i] = {src[2 * i], src[2 * i + 1]};
    Cx y[8];
    switch (order) {
        case 0:
            y[0] = x[0];
            break;
        case 1:
            y[0] = Add(x[0], x[1]);
            y[1] = Sub(x[0], x[1]);
            break;
        case 2:
            Four<Inv>(x[0], x[1], x[2], x[3], y);
            break;
        default: {
            Cx e[4], o[4];
            Four<Inv>(x[0], x[2], x[4], x[6], e);
            Four<Inv>(x[1], x[3], x[5], x[7], o);
            const Cx v[4] = {o[0], Eighth1<Inv>(o[1]), Rotate<Inv>(o[2]), Eighth3<Inv>(o[3])};
            for (int k = 0; k < 4; ++k) {
                y[k] = Add(e[k], v[k]);
                y[k + 4] = Sub(e[k], v[k]);
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        dst[2 * i] = scaled ? y[i].re * factor : y[i].re;
        dst[2 * i + 1] = scaled ? y[i].im * factor : y[i].im;
    }
}

void CopyValue(double* to, const double* from) { std::memcpy(to, from, 2 * sizeof(double)); }
void SwapValues(double* a, double* b) {
    double t[2];
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
}

template <bool Inv>
PrimitiveStatus ComplexTransform(const TPNRealComplex* src, TPNRealComplex* dst, const FftSpec* record,
                                 std::uint8_t* buffer) {
    if (!record) return StatusNullPointer;
    if (record->kind != kFftKindComplex) return StatusContextMismatch;
    if (!src || !dst) return StatusNullPointer;
    const bool scaled = (Inv ? record->inverseScale : record->forwardScale) == 1;
    const auto* in = reinterpret_cast<const double*>(src);
    auto* out = reinterpret_cast<double*>(dst);
    if (record->order <= 3) {
        StraightLine<Inv>(record->order, in, out, scaled, record->scale);
        return StatusOk;
    }
    FftWorkArea work(*record, buffer);
    if (!work.ok()) return StatusNoMemory;
    const FftKernelSet& kernels = FftKernels();
    (Inv ? kernels.inverse : kernels.forward)(in, out, *record, record->order, scaled, work.data());
    return StatusOk;
}

// From this order on the permutation works in tiles of whole cache lines
// instead of following the table, whose partner entries lie far apart.
constexpr int kBlockedPermuteOrder = 12;

// Index of a value: three high bits a, middle bits b, three low bits c; its
// reversal is (reverse(c), reverse(b), reverse(a)). For each middle b the
// tile of 8 x 8 values, eight rows of two cache lines each, pairs with the
// tile of reverse(b).
constexpr std::size_t kTile = 8;
constexpr std::size_t kTileReverse[kTile] = {0, 4, 2, 6, 1, 5, 3, 7};

// rows[a] := the start of the values (a, middle, 0 ..).
template <class T>
void TileRows(T* data, int m, std::size_t middle, T* (&rows)[kTile]) {
    const std::size_t rowStride = std::size_t{1} << (m - 3);
    for (std::size_t a = 0; a < kTile; ++a) rows[a] = data + 2 * (a * rowStride + kTile * middle);
}

// Calls tile(b, reverse(b)) for every middle b in rising order.
template <class Tile>
void ForEachTile(int m, Tile tile) {
    const int middleBits = m - 6;
    std::size_t reversed = 0;
    for (std::size_t b = 0; b < (std::size_t{1} << middleBits); ++b) {
        if (b > 0) reversed = FftReverseIncrement(reversed, middleBits);
        tile(b, reversed);
    }
}

} // namespace

// Index bits of value (h, i, l): top bit h, middle bits i, bottom bit l; in
// doubles its offset is h N + 4i + 2l, and the table holds 4i. The value at
// (h, i, l) belongs at (l, reverse(i), h).
void FftPermuteCopy(const double* src, double* dst, int m, const std::int32_t* bitReverse) {
    if (m >= kBlockedPermuteOrder) {
        // Written tile by tile in order, each value read from its reversal.
        ForEachTile(m, [&](std::size_t b, std::size_t rb) {
            double* rows[kTile];
            const double* partners[kTile];
            TileRows(dst, m, b, rows);
            TileRows(src, m, rb, partners);
            for (std::size_t a = 0; a < kTile; ++a)
                for (std::size_t c = 0; c < kTile; ++c)
                    CopyValue(rows[a] + 2 * c, partners[kTileReverse[c]] + 2 * kTileReverse[a]);
        });
        return;
    }
    const std::size_t half = std::size_t{1} << m;
    const std::size_t quarter = half / 4;
    auto gather = [&](std::size_t to, std::size_t from) {
        CopyValue(dst + to, src + from);
        CopyValue(dst + to + 2, src + from + half);
        CopyValue(dst + to + half, src + from + 2);
        CopyValue(dst + to + half + 2, src + from + half + 2);
    };
    std::size_t p = 0;
    for (; bitReverse[p] != 0; p += 2) {
        gather(bitReverse[p], bitReverse[p + 1]);
        gather(bitReverse[p + 1], bitReverse[p]);
    }
    gather(0, 0);
    for (++p; p < quarter; ++p) gather(bitReverse[p], bitReverse[p]);
}

void FftPermuteSwap(double* data, int m, const std::int32_t* bitReverse) {
    if (m >= kBlockedPermuteOrder) {
        // Each pair once: a tile whose middle is below its reversal swaps with
        // its partner tile, a self-reversed tile within itself.
        ForEachTile(m, [&](std::size_t b, std::size_t rb) {
            if (b > rb) return;
            double* rows[kTile];
            double* partners[kTile];
            TileRows(data, m, b, rows);
            TileRows(data, m, rb, partners);
            for (std::size_t a = 0; a < kTile; ++a) {
                for (std::size_t c = 0; c < kTile; ++c) {
                    const std::size_t ra = kTileReverse[a], rc = kTileReverse[c];
                    if (b < rb || a < rc || (a == rc && c < ra)) SwapValues(rows[a] + 2 * c, partners[rc] + 2 * ra);
                }
            }
        });
        return;
    }
    const std::size_t half = std::size_t{1} << m;
    const std::size_t quarter = half / 4;
    std::size_t p = 0;
    for (; bitReverse[p] != 0; p += 2) {
        double* a = data + bitReverse[p];
        double* b = data + bitReverse[p + 1];
        SwapValues(a, b);
        SwapValues(a + 2, b + half);
        SwapValues(a + half, b + 2);
        SwapValues(a + half + 2, b + half + 2);
    }
    SwapValues(data + 2, data + half);
    for (++p; p < quarter; ++p) SwapValues(data + bitReverse[p] + 2, data + bitReverse[p] + half);
}

PrimitiveStatus FftWorkSizeComplex(const FftSpec* record, std::int32_t* size) {
    if (!record || !size) return StatusNullPointer;
    if (record->kind != kFftKindComplex) return StatusContextMismatch;
    *size = record->workBytes > 0 ? record->workBytes + 16 : 0;
    return StatusOk;
}

namespace builtin {

PrimitiveStatus ippsFFTInitAlloc_C_64fc(FftSpec** record, std::int32_t order, std::int32_t flag, std::int32_t hint) {
    return FftSpecCreate(record, order, flag, hint, kFftKindComplex);
}

PrimitiveStatus ippsFFTFree_C_64fc(FftSpec* record) {
    if (!record) return StatusNullPointer;
    if (record->kind != kFftKindComplex) return StatusContextMismatch;
    FftSpecRelease(record);
    return StatusOk;
}

PrimitiveStatus ippsFFTFwd_CToC_64fc(const TPNRealComplex* src, TPNRealComplex* dst, const FftSpec* record,
                                     std::uint8_t* buffer) {
    return ComplexTransform<false>(src, dst, record, buffer);
}

PrimitiveStatus ippsFFTInv_CToC_64fc(const TPNRealComplex* src, TPNRealComplex* dst, const FftSpec* record,
                                     std::uint8_t* buffer) {
    return ComplexTransform<true>(src, dst, record, buffer);
}

} // namespace builtin
