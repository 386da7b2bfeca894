// Linear convolution of double vectors: direct, through one real transform,
// or by overlap-save with transforms of four to eight times the shorter input.
#include "primitives/signal/SignalConvolution.h"

#include "primitives/signal/SignalChecks.h"
#include "primitives/signal/SignalFftReal.h"
#include "primitives/signal/SignalFftScratch.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t kDirectTotal = 150;
constexpr std::int32_t kDirectShorter = 32;
constexpr std::int32_t kDirectBlock = 4096;

void Zero(double* dst, std::size_t count) {
    if (count > 0) std::memset(dst, 0, count * sizeof(double));
}

// dst[o + i + j] += a[o + j] b[i] over one block of the longer input.
void AccumulateBlock(const double* a, std::size_t offset, std::size_t count, const double* b, std::size_t lb,
                     double* dst) {
    for (std::size_t i = 0; i < lb; ++i) {
        const double bi = b[i];
        double* out = dst + offset + i;
        const double* in = a + offset;
        for (std::size_t j = 0; j < count; ++j) out[j] += in[j] * bi;
    }
}

void ConvolveDirect(const double* a, std::size_t la, const double* b, std::size_t lb, double* dst) {
    if (la < static_cast<std::size_t>(kDirectBlock)) {
        Zero(dst, la + lb - 1);
        AccumulateBlock(a, 0, la, b, lb, dst);
        return;
    }
    Zero(dst, lb - 1);
    for (std::size_t offset = 0; offset < la; offset += kDirectBlock) {
        const std::size_t count = std::min<std::size_t>(kDirectBlock, la - offset);
        Zero(dst + offset + lb - 1, count);
        AccumulateBlock(a, offset, count, b, lb, dst);
    }
}

// Circular convolution of the zero-padded inputs in one transform of N >= T.
// Each input is padded in a staging area and transformed out of place (in
// place the transform would first copy its input or permute by swaps).
PrimitiveStatus ConvolveOneTransform(const double* a, std::size_t la, const double* b, std::size_t lb, double* dst) {
    const std::size_t total = la + lb - 1;
    const int order = OrderAtLeast(static_cast<std::int64_t>(total), 2);
    const std::size_t n = std::size_t{1} << order;
    PreparedTransform transform;
    if (PrimitiveStatus status = transform.Prepare(kFftKindReal, order, 3 * n); status != StatusOk)
        return status;
    double* first = transform.data();
    double* second = first + n;
    double* staged = second + n;
    std::memcpy(staged, a, la * sizeof(double));
    Zero(staged + la, n - la);
    FftRealForwardPermuted(staged, first, transform.plan(), transform.work());
    std::memcpy(staged, b, lb * sizeof(double));
    Zero(staged + lb, n - lb);
    FftRealForwardPermuted(staged, second, transform.plan(), transform.work());
    MulPermutedSpectra(first, second, static_cast<std::int32_t>(n));
    const PrimitiveStatus status = FftRealInversePermuted(second, second, transform.plan(), transform.work());
    std::memcpy(dst, second, total * sizeof(double));
    return status;
}

// Overlap-save: transforms of M = 2^(b + 1) points, 2^b >= 2 lb, each giving
// S = M - lb + 1 new outputs. The forward transforms run out of place (in
// place they would first copy their input): from the longer input itself
// where a block lies wholly inside it, else from a zero-padded copy.
PrimitiveStatus ConvolveOverlapSave(const double* a, std::size_t la, const double* b, std::size_t lb, double* dst) {
    const std::size_t total = la + lb - 1;
    const int halfOrder = OrderAtLeast(2 * static_cast<std::int64_t>(lb), 2);
    const std::size_t m = std::size_t{2} << halfOrder;
    const std::size_t step = m - lb + 1;
    PreparedTransform transform;
    if (PrimitiveStatus status = transform.Prepare(kFftKindReal, halfOrder + 1, 3 * m);
        status != StatusOk)
        return status;
    double* kernel = transform.data();
    double* block = kernel + m;
    double* staged = block + m;
    std::uint8_t* work = transform.work();
    std::memcpy(staged, b, lb * sizeof(double));
    Zero(staged + lb, m - lb);
    PrimitiveStatus status = FftRealForwardPermuted(staged, kernel, transform.plan(), work);
    for (std::size_t pos = 0; pos < total && status == StatusOk; pos += step) {
        const std::size_t count = std::min(total - pos, step);
        const std::size_t overlap = pos == 0 ? 0 : lb - 1;
        const std::size_t filled = std::min(la - pos + overlap, overlap + step);
        const double* input = a + pos - overlap;
        if (filled < m) {
            std::memcpy(staged, input, filled * sizeof(double));
            Zero(staged + filled, m - filled);
            input = staged;
        }
        status = FftRealForwardPermuted(input, block, transform.plan(), work);
        if (status != StatusOk) break;
        MulPermutedSpectra(kernel, block, static_cast<std::int32_t>(m));
        status = FftRealInversePermuted(block, block, transform.plan(), work);
        if (status != StatusOk) break;
        std::memcpy(dst + pos, block + overlap, count * sizeof(double));
    }
    return status;
}

} // namespace

namespace builtin {

PrimitiveStatus ippsConv_64f(const double* src1, std::int32_t len1, const double* src2, std::int32_t len2,
                             double* dst) {
    if (AnyNull(src1, src2, dst)) return StatusNullPointer;
    if (len1 < 1 || len2 < 1) return StatusBadSize;
    const bool firstLonger = len1 >= len2;
    const double* a = firstLonger ? src1 : src2;
    const double* b = firstLonger ? src2 : src1;
    const std::size_t la = static_cast<std::size_t>(firstLonger ? len1 : len2);
    const std::size_t lb = static_cast<std::size_t>(firstLonger ? len2 : len1);
    const std::size_t total = la + lb - 1;
    if (total < static_cast<std::size_t>(kDirectTotal) || lb < static_cast<std::size_t>(kDirectShorter)) {
        ConvolveDirect(a, la, b, lb, dst);
        return StatusOk;
    }
    if (la < 3 * lb) return ConvolveOneTransform(a, la, b, lb, dst);
    return ConvolveOverlapSave(a, la, b, lb, dst);
}

} // namespace builtin
