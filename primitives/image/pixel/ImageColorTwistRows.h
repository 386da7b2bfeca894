// Rows of the vector bodies of the colour twist, written once over a body
// policy B and compiled once per instruction set. It is included only by
// those bodies' sources, inside their target switch and after every header
// it needs (so that nothing from those is built for the switch's
// processors), which is why it lives in an unnamed namespace: each
// instruction set gets its own internal copy and no inline function is
// shared between code built for different processors.
//
// B supplies kStep (pixels per step), kMaskBits (mask bits per pixel),
// Pixel(bit) (the pixel of a mask bit within its step, for any bit 0..64),
// Constants, Init(constants, plan),
// Sums (a step's T, in registers), Sum(constants, s, sums) (the T of a
// step's pixels from its 3 kStep source bytes) and Finish(constants, sums,
// d) (their bytes written to d), and Tail(constants, s, d, n) (n < kStep,
// n pixels without touching a byte beyond them); Finish and Tail return
// the mask of the pixels that failed the test of the fast form, and Tail
// reads all its source bytes before it writes. B::Exact is the policy of
// the exact arithmetic (see ExactLanes).
//
// Whole steps run in blocks of B::kBlockSteps (a divisor of 64): the sums
// of every step of a block first, then their bytes. A step alone is one
// long chain of dependent operations (conversion, three multiply-adds,
// then truncation and the shuffles that put the bytes in order, some 45
// cycles), longer than the processor covers with the steps it holds in
// flight; each half in a loop of its own has about half that chain, at
// the cost of passing the sums through memory. A block's source is read
// before any of its bytes is written (in place too).
//
// The steps' masks are kept for kListedPixels pixels; then the failed
// pixels of those steps are listed and recomputed, eight at a time, with
// TwistChannel's double arithmetic in the same order, each time the list
// has grown past kRedoPixels. They are redone in a loop of their own, so
// that their long chains of dependent double operations overlap each other
// rather than hold up the steps (whose loop also stays free of branches
// that depend on the data), and soon after their steps, so that their
// bytes are still in the cache.
#pragma once

#include "primitives/image/ImageLayouts.h"
#include "primitives/image/pixel/ImageColorTwistBodies.h"
#include "primitives/image/pixel/ImageSetCopy.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace image_color {
namespace {

// Channel k of D::kLanes pixels (bytes 0..2 of each 32-bit lane) by
// TwistChannel's arithmetic: the same products and sums in the same order,
// then limited to 0..255 plus 1/2 and rounded as it does (D::Round: the
// value truncated, less 1 when odd and equal to it). D holds the matrix in
// column[k][i] (m[k][i] in every lane) and supplies Channel (a byte of
// each lane as doubles), Mul, Add, Limit (to 0..255), Half (plus 1/2) and
// Round; all its operations are the element-wise IEEE ones.
template <class D>
[[gnu::always_inline]] inline typename D::Ints ExactLanes(const D& e, typename D::Ints pixels) {
    const typename D::Reg c[3] = {D::Channel(pixels, 0), D::Channel(pixels, 1),
                                  D::Channel(pixels, 2)};
    typename D::Ints out[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const auto& m = e.column[k];
        const typename D::Reg v = D::Add(
            D::Add(D::Add(D::Mul(m[0], c[0]), D::Mul(m[1], c[1])), D::Mul(m[2], c[2])), m[3]);
        out[k] = D::Round(D::Half(D::Limit(v)));
    }
    return D::Bytes(out[0], out[1], out[2]);
}

// The failed pixels of a step (B::kMaskBits mask bits each) whose first
// pixel is `at`, appended to the list of `total` pixels: two without a
// branch (for a missing one a pixel is written but not counted), more in a
// loop that few steps take. Returns the new total; at most kStep + 1
// entries from the old total are written.
template <class B>
[[gnu::always_inline]] inline std::int32_t AppendFailed(std::uint64_t m, std::int32_t at,
                                                        std::int32_t* pixel, std::int32_t total) {
    // m without the bits of the pixel of `bit` (64 for none).
    const auto clear = [](std::uint64_t m, int bit) {
        return m & ~(((std::uint64_t{1} << B::kMaskBits) - 1) << (bit & (64 - B::kMaskBits)));
    };
    const auto first = static_cast<int>(_tzcnt_u64(m));
    const std::uint64_t rest = clear(m, first);
    const auto second = static_cast<int>(_tzcnt_u64(rest));
    pixel[total] = at + B::Pixel(first);
    pixel[total + 1] = at + B::Pixel(second);
    total += (m != 0) + (rest != 0);
    for (std::uint64_t more = clear(rest, second); more != 0;
         more = clear(more, static_cast<int>(_tzcnt_u64(more))))
        pixel[total++] = at + B::Pixel(static_cast<int>(_tzcnt_u64(more)));
    return total;
}

// The listed pixels (a whole number of batches of eight) of a run of n
// pixels from s to d twisted exactly. A pixel is read as 4 bytes, except
// the run's last (its fourth byte lies beyond the run), which is read as 3.
template <class B>
void RedoPixels(const typename B::Exact& e, const std::uint8_t* s, std::uint8_t* d, std::int32_t n,
                const std::int32_t* pixel, std::int32_t count) {
    const std::uint8_t* end = s + 3 * (n - 1);
    const __m256i lastPixel = _mm256_set1_epi32(n - 1);
    const __m256i lastBytes = _mm256_set1_epi32(end[0] | end[1] << 8 | end[2] << 16);
    for (std::int32_t i = 0; i < count; i += 8) {
        const __m256i j = _mm256_load_si256(reinterpret_cast<const __m256i*>(pixel + i));
        // Lanes below the last pixel (a compare rather than an inverted
        // equality, which would make the mask depend on the previous
        // gather's).
        const __m256i pixels = _mm256_mask_i32gather_epi32(
            lastBytes, reinterpret_cast<const int*>(s), _mm256_add_epi32(j, _mm256_add_epi32(j, j)),
            _mm256_cmpgt_epi32(lastPixel, j), 1);
        __m128i half[2];
        if constexpr (B::Exact::kLanes == 8) {
            const __m256i bytes = ExactLanes(e, pixels);
            half[0] = _mm256_castsi256_si128(bytes);
            half[1] = _mm256_extracti128_si256(bytes, 1);
        } else {
            half[0] = ExactLanes(e, _mm256_castsi256_si128(pixels));
            half[1] = ExactLanes(e, _mm256_extracti128_si256(pixels, 1));
        }
        const std::uint64_t pairs[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(half[0])),
                                        static_cast<std::uint64_t>(_mm_extract_epi64(half[0], 1)),
                                        static_cast<std::uint64_t>(_mm_cvtsi128_si64(half[1])),
                                        static_cast<std::uint64_t>(_mm_extract_epi64(half[1], 1))};
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l) {
            const auto value = static_cast<std::uint32_t>(pairs[l / 2] >> 32 * (l % 2));
            std::uint8_t* q = d + 3 * pixel[i + l];
            const auto low = static_cast<std::uint16_t>(value);
            std::memcpy(q, &low, 2);
            q[2] = static_cast<std::uint8_t>(value >> 16);
        }
    }
}

// Failed pixels listed before they are redone.
constexpr std::int32_t kRedoPixels = 64;
// Pixels whose steps' masks are kept before their failed pixels are
// listed.
constexpr std::int32_t kListedPixels = 4096;

// n pixels from s to d; the failed pixels are redone from `again`, which
// holds the source bytes too and is not written meanwhile (s may equal d:
// each block of steps, and the tail, reads its bytes before it writes
// them). The steps' masks are kept for kListedPixels pixels at a time;
// their failed pixels are listed and redone after them (the list filled up
// to whole batches of eight with its last pixel, twisted again).
template <class B>
void TwistRun(const typename B::Constants& k, const typename B::Exact& e, const std::uint8_t* s,
              const std::uint8_t* again, std::uint8_t* d, std::int32_t n) {
    constexpr std::int32_t kSteps = kListedPixels / B::kStep;
    constexpr std::int32_t kBlockSteps = B::kBlockSteps;
    static_assert(kSteps % 64 == 0 && 64 % kBlockSteps == 0);
    std::uint64_t masks[kSteps];
    alignas(32) std::int32_t pixel[kRedoPixels + B::kStep + 16];
    std::int32_t listed = 0;
    const auto redo = [&] {
        if (listed == 0) return;
        for (std::int32_t i = listed; i % 8 != 0; ++i)
            pixel[i] = pixel[i - 1];
        RedoPixels<B>(e, again, d, n, pixel, listed);
        listed = 0;
    };
    for (std::int32_t first = 0; first < n; first += kListedPixels) {
        const std::int32_t end = std::min(n, first + kListedPixels);
        // Bit j of failed[w] tells whether step 64w + j has failed pixels.
        std::uint64_t failed[kSteps / 64];
        const std::int32_t words = (end - first + 64 * B::kStep - 1) / (64 * B::kStep);
        std::int32_t x = first;
        for (int w = 0; w < words; ++w) {
            std::uint64_t bits = 0;
            for (int j = 0; j < 64 && x < end;) {
                const std::int32_t whole = std::min({kBlockSteps, 64 - j, (end - x) / B::kStep});
                if (whole == 0) {
                    const std::uint64_t m = B::Tail(k, s + 3 * x, d + 3 * x, end - x);
                    masks[64 * w + j] = m;
                    bits |= std::uint64_t{m != 0} << j;
                    x = end;
                    break;
                }
                typename B::Sums sums[kBlockSteps];
                for (std::int32_t i = 0; i < whole; ++i)
                    B::Sum(k, s + 3 * (x + i * B::kStep), sums[i]);
                for (std::int32_t i = 0; i < whole; ++i, ++j, x += B::kStep) {
                    const std::uint64_t m = B::Finish(k, sums[i], d + 3 * x);
                    masks[64 * w + j] = m;
                    bits |= std::uint64_t{m != 0} << j;
                }
            }
            failed[w] = bits;
        }
        for (int w = 0; w < words; ++w)
            for (std::uint64_t steps = failed[w]; steps != 0; steps &= steps - 1) {
                const auto step = 64 * w + static_cast<std::int32_t>(_tzcnt_u64(steps));
                listed = AppendFailed<B>(masks[step], first + step * B::kStep, pixel, listed);
                if (listed > kRedoPixels) redo();
            }
        redo();
    }
}

// Pixels per block of the rows that run through a copy of their source.
constexpr std::int32_t kCopiedBlock = 2048;

// The rows of a region by body B. Rows of three-channel pixels run from the
// source straight to the destination; in place, a block's source is copied
// first for the redo, and four-channel rows run through copies (the pixels
// as three-channel ones, whose bytes are put back).
template <class B>
void TwistRowsOf(const std::uint8_t* src, std::int32_t srcStep, std::uint8_t* dst,
                 std::int32_t dstStep, ImageSize size, const float twist[3][4],
                 const TwistPlan& plan, std::int32_t channels) {
    typename B::Constants k;
    B::Init(k, plan);
    typename B::Exact e;
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
            e.column[r][i] = B::Exact::Splat(twist[r][i]);
    alignas(32) std::uint8_t in[3 * kCopiedBlock], out[3 * kCopiedBlock];
    image_layout::ForRows(size, [&](std::int32_t y) {
        const std::uint8_t* s = ImageRow(src, srcStep, y);
        std::uint8_t* d = ImageRow(dst, dstStep, y);
        if (channels == 3 && s != d) {
            TwistRun<B>(k, e, s, s, d, size.width);
            return;
        }
        for (std::int32_t x = 0; x < size.width; x += kCopiedBlock) {
            const std::int32_t n = std::min(kCopiedBlock, size.width - x);
            const auto pixels = static_cast<std::size_t>(n);
            if (channels == 4) {
                image_set_copy::CopyPixelRow<4, 3, 3>(s + 4 * x, in, pixels);
                TwistRun<B>(k, e, in, in, out, n);
                image_set_copy::CopyPixelRow<3, 4, 3>(out, d + 4 * x, pixels);
            } else {
                std::memcpy(in, s + 3 * x, 3 * pixels);
                TwistRun<B>(k, e, d + 3 * x, in, d + 3 * x, n);
            }
        }
    });
}

} // namespace
} // namespace image_color
