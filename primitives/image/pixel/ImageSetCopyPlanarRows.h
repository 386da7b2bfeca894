// Row loops of the copies between pixel-order 8-bit images and planes:
// three channels to three planes and back, four channels to four planes.
// Each has a plain byte loop and, on x86-64 processors with AVX2, a body
// that moves 32 pixels per step with byte shuffles written as GCC/clang
// vector extensions (loads and stores through memcpy, shuffles with
// constant indices); the body is chosen per row, the plain loop takes the
// pixels after the last whole block, and both give the same bytes.
//
// Why the shuffle bodies: the compiler vectorises the plain three-channel
// loops only 16 pixels at a time (blocks of 32 or more make it cross
// 128-bit lanes and run slower still), and the four-channel loop gains
// nothing from blocks; at 1920x1080 the plain loops took 1.3 to 1.8 times as
// long as the shuffle bodies. Without AVX2 the shuffles would be emulated
// byte by byte, so the baseline build keeps the plain loops.
//
// Large four-channel splits may store their planes with streamed
// (non-temporal) stores, the one intrinsic here: vector extensions have no
// such store in GCC.
//
// The rows of one call never overlap each other (callers check; __restrict
// says so). Nothing outside the rows is read or written.
//
// Threads: pure functions, no state.
#pragma once

#include "primitives/image/ImageVectors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace image_set_copy::planar_rows {

// Pixels per block of the plain three-channel loops. A block loop of this
// constant count is vectorised as whole 16-byte registers with in-lane byte
// shuffles and no remainder; a longer block or a loop over the whole row
// makes the compiler cross 128-bit lanes or add run-time checks.
inline constexpr std::size_t kPlainBlock = 16;

// Pixels per step of the shuffle bodies.
inline constexpr std::size_t kShuffleBlock = 32;

// Four-channel splits whose planes together hold at least this many bytes
// stream them to memory. Storing through the caches reads every
// destination line first and evicts the source, which pays once source and
// planes outgrow the last-level cache; below that the cached stores win:
// at 1920x1080 (8.3 MB of planes) the streamed stores took 0.98-1.04 times
// OpenCV's time on a loaded machine, the cached ones 0.77-0.78 (an earlier
// run under heavier load had measured 1.0 against 1.15-1.4). The
// three-channel loops keep cached stores too.
inline constexpr std::size_t kStreamedPlaneBytes = std::size_t{16} << 20;

// dst[3j + c] = plane c [j]: whole blocks first, then pixel by pixel.
inline void InterleaveRow3Plain(const std::uint8_t* __restrict p0, const std::uint8_t* __restrict p1,
                                const std::uint8_t* __restrict p2, std::uint8_t* __restrict d, std::size_t n) {
    std::size_t j = 0;
    for (; j + kPlainBlock <= n; j += kPlainBlock) {
        const std::uint8_t* __restrict a = p0 + j;
        const std::uint8_t* __restrict b = p1 + j;
        const std::uint8_t* __restrict c = p2 + j;
        std::uint8_t* __restrict out = d + 3 * j;
        for (std::size_t k = 0; k < kPlainBlock; ++k) {
            out[3 * k] = a[k];
            out[3 * k + 1] = b[k];
            out[3 * k + 2] = c[k];
        }
    }
    for (; j < n; ++j) {
        d[3 * j] = p0[j];
        d[3 * j + 1] = p1[j];
        d[3 * j + 2] = p2[j];
    }
}

// plane c [j] = s[3j + c].
inline void DeinterleaveRow3Plain(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0,
                                  std::uint8_t* __restrict p1, std::uint8_t* __restrict p2, std::size_t n) {
    std::size_t j = 0;
    for (; j + kPlainBlock <= n; j += kPlainBlock) {
        const std::uint8_t* __restrict in = s + 3 * j;
        std::uint8_t* __restrict a = p0 + j;
        std::uint8_t* __restrict b = p1 + j;
        std::uint8_t* __restrict c = p2 + j;
        for (std::size_t k = 0; k < kPlainBlock; ++k) {
            a[k] = in[3 * k];
            b[k] = in[3 * k + 1];
            c[k] = in[3 * k + 2];
        }
    }
    for (; j < n; ++j) {
        p0[j] = s[3 * j];
        p1[j] = s[3 * j + 1];
        p2[j] = s[3 * j + 2];
    }
}

// plane c [j] = s[4j + c].
inline void DeinterleaveRow4Plain(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0,
                                  std::uint8_t* __restrict p1, std::uint8_t* __restrict p2,
                                  std::uint8_t* __restrict p3, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        p0[j] = s[4 * j];
        p1[j] = s[4 * j + 1];
        p2[j] = s[4 * j + 2];
        p3[j] = s[4 * j + 3];
    }
}

#if PN_IMAGE_AVX2

#define PN_PLANAR_ROWS_SHUFFLES [[gnu::target("avx2"), gnu::always_inline]] inline

typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes32 __attribute__((vector_size(32)));

PN_PLANAR_ROWS_SHUFFLES Bytes32 Load(const std::uint8_t* p) {
    Bytes32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

PN_PLANAR_ROWS_SHUFFLES void Store(std::uint8_t* p, Bytes32 v) { std::memcpy(p, &v, sizeof v); }

// Byte k of a shuffle of registers a and b is byte Pick(k) of the pair:
// 0-31 of a, 32-63 of b. A 32-byte register is two 16-byte lanes; the
// shuffles below move bytes within their lane or whole lanes.
template <int (*Pick)(int), std::size_t... K>
PN_PLANAR_ROWS_SHUFFLES Bytes32 Shuffle(Bytes32 a, Bytes32 b, std::index_sequence<K...>) {
    return __builtin_shufflevector(a, b, Pick(static_cast<int>(K))...);
}
template <int (*Pick)(int)> PN_PLANAR_ROWS_SHUFFLES Bytes32 Shuffle(Bytes32 a, Bytes32 b) {
    return Shuffle<Pick>(a, b, std::make_index_sequence<32>{});
}

// Lane moves: [low lane of a | high lane of b] and the like.
constexpr int LowAHighB(int k) { return k < 16 ? k : 32 + k; }
constexpr int HighALowB(int k) { return 16 + k; }
constexpr int LowALowB(int k) { return k < 16 ? k : 16 + k; }
constexpr int HighAHighB(int k) { return k < 16 ? 16 + k : 32 + k; }

// Three channels. Within a lane of 16 pixels (48 bytes in three registers
// of the lane), byte c of pixel i lies in register (3i + c) / 16 at
// position (3i + c) % 16; for one channel these positions are the 16
// distinct ones of the lane, so two blends gather a channel's bytes into
// one register and one byte shuffle puts them in pixel order. The register
// holding channel c at position p is (c - p) mod 3.
constexpr int HolderOf(int c, int p) { return ((c - p) % 3 + 3) % 3; }
template <int C, int Holder> constexpr int TakeHolder(int k) { return HolderOf(C, k % 16) == Holder ? 32 + k : k; }
template <int C> constexpr int PixelOrder(int k) { return k / 16 * 16 + (3 * (k % 16) + C) % 16; }

template <int C> PN_PLANAR_ROWS_SHUFFLES Bytes32 GatherChannel(Bytes32 a, Bytes32 b, Bytes32 c) {
    const Bytes32 gathered = Shuffle<TakeHolder<C, 2>>(Shuffle<TakeHolder<C, 1>>(a, b), c);
    return Shuffle<PixelOrder<C>>(gathered, gathered);
}

// 32 pixels, 96 bytes: the lanes [bytes 0-15 | 48-63], [16-31 | 64-79] and
// [32-47 | 80-95] hold pixels 0-15 in their low lanes and 16-31 in their
// high lanes; each channel is then gathered lane by lane.
[[gnu::target("avx2")]] inline void DeinterleaveRow3Shuffled(const std::uint8_t* __restrict s,
                                                            std::uint8_t* __restrict p0,
                                                            std::uint8_t* __restrict p1,
                                                            std::uint8_t* __restrict p2, std::size_t n) {
    std::size_t j = 0;
    for (; j + kShuffleBlock <= n; j += kShuffleBlock) {
        const std::uint8_t* in = s + 3 * j;
        const Bytes32 b0 = Load(in), b1 = Load(in + 32), b2 = Load(in + 64);
        const Bytes32 a = Shuffle<LowAHighB>(b0, b1), b = Shuffle<HighALowB>(b0, b2),
                      c = Shuffle<LowAHighB>(b1, b2);
        Store(p0 + j, GatherChannel<0>(a, b, c));
        Store(p1 + j, GatherChannel<1>(a, b, c));
        Store(p2 + j, GatherChannel<2>(a, b, c));
    }
    DeinterleaveRow3Plain(s + 3 * j, p0 + j, p1 + j, p2 + j, n - j);
}

// The reverse: a byte shuffle moves pixel i of channel c to position
// (3i + c) % 16 of its lane (pixel (p - c) * 11 mod 16 to position p, as 11
// is the inverse of 3 mod 16), and register R of the lane's 48 bytes takes
// position p from channel (p + 16R) mod 3.
template <int C> constexpr int Spread(int k) { return k / 16 * 16 + ((11 * (k % 16 - C)) % 16 + 16) % 16; }
template <int R, int Channel> constexpr int TakeChannel(int k) { return (k % 16 + 16 * R) % 3 == Channel ? 32 + k : k; }

template <int R> PN_PLANAR_ROWS_SHUFFLES Bytes32 PixelBytes(Bytes32 s0, Bytes32 s1, Bytes32 s2) {
    return Shuffle<TakeChannel<R, 2>>(Shuffle<TakeChannel<R, 1>>(s0, s1), s2);
}

[[gnu::target("avx2")]] inline void InterleaveRow3Shuffled(const std::uint8_t* __restrict p0,
                                                          const std::uint8_t* __restrict p1,
                                                          const std::uint8_t* __restrict p2,
                                                          std::uint8_t* __restrict d, std::size_t n) {
    std::size_t j = 0;
    for (; j + kShuffleBlock <= n; j += kShuffleBlock) {
        const Bytes32 c0 = Load(p0 + j), c1 = Load(p1 + j), c2 = Load(p2 + j);
        const Bytes32 s0 = Shuffle<Spread<0>>(c0, c0), s1 = Shuffle<Spread<1>>(c1, c1),
                      s2 = Shuffle<Spread<2>>(c2, c2);
        const Bytes32 a = PixelBytes<0>(s0, s1, s2), b = PixelBytes<1>(s0, s1, s2), c = PixelBytes<2>(s0, s1, s2);
        std::uint8_t* out = d + 3 * j;
        Store(out, Shuffle<LowALowB>(a, b));
        Store(out + 32, Shuffle<LowAHighB>(c, a));
        Store(out + 64, Shuffle<HighAHighB>(b, c));
    }
    InterleaveRow3Plain(p0 + j, p1 + j, p2 + j, d + 3 * j, n - j);
}

// Four channels. Register k holds pixels 4k to 4k+3 in its low lane and
// 4k+16 to 4k+19 in its high lane; a byte shuffle groups each lane by channel
// (four 4-byte words), and a transpose of those words across the four
// registers (4-byte, then 8-byte interleaves within lanes) leaves channel c
// of pixels 0-15 and 16-31 in register c.
template <std::size_t... K>
PN_PLANAR_ROWS_SHUFFLES Bytes32 LoadLanes(const std::uint8_t* low, const std::uint8_t* high, std::index_sequence<K...>) {
    Bytes16 l, h;
    std::memcpy(&l, low, sizeof l);
    std::memcpy(&h, high, sizeof h);
    return __builtin_shufflevector(l, h, K...);
}
constexpr int GroupByChannel(int k) { return k / 16 * 16 + k % 4 * 4 + k % 16 / 4; }
// Word w of a lane from word w / 2 (+ Half) of a (w even) or b (w odd).
template <int Half> constexpr int InterleaveWords(int k) {
    const int w = k % 16 / 4;
    return (w % 2) * 32 + k / 16 * 16 + (Half + w / 2) * 4 + k % 4;
}
// Half h of a lane from half Half of a (h = 0) or b (h = 1).
template <int Half> constexpr int InterleaveHalves(int k) {
    return (k % 16 / 8) * 32 + k / 16 * 16 + Half * 8 + k % 8;
}

// Register k of the 32 pixels at `in`, grouped by channel.
PN_PLANAR_ROWS_SHUFFLES Bytes32 GroupedPixels(const std::uint8_t* in, int k) {
    const Bytes32 r = LoadLanes(in + 16 * k, in + 64 + 16 * k, std::make_index_sequence<32>{});
    return Shuffle<GroupByChannel>(r, r);
}

template <bool Streamed> PN_PLANAR_ROWS_SHUFFLES void StorePlane(std::uint8_t* p, Bytes32 v) {
    if constexpr (Streamed)
        _mm256_stream_si256(static_cast<__m256i*>(static_cast<void*>(p)), (__m256i)v);
    else
        Store(p, v);
}

// Whole blocks of 32 pixels from pixel j on; returns the first pixel not
// done. Streamed stores bypass the caches and need 32-byte aligned plane
// addresses.
template <bool Streamed>
PN_PLANAR_ROWS_SHUFFLES std::size_t DeinterleaveBlocks4(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0,
                                                       std::uint8_t* __restrict p1, std::uint8_t* __restrict p2,
                                                       std::uint8_t* __restrict p3, std::size_t j, std::size_t n) {
    for (; j + kShuffleBlock <= n; j += kShuffleBlock) {
        const std::uint8_t* in = s + 4 * j;
        const Bytes32 r0 = GroupedPixels(in, 0), r1 = GroupedPixels(in, 1), r2 = GroupedPixels(in, 2),
                      r3 = GroupedPixels(in, 3);
        const Bytes32 low01 = Shuffle<InterleaveWords<0>>(r0, r1), high01 = Shuffle<InterleaveWords<2>>(r0, r1);
        const Bytes32 low23 = Shuffle<InterleaveWords<0>>(r2, r3), high23 = Shuffle<InterleaveWords<2>>(r2, r3);
        StorePlane<Streamed>(p0 + j, Shuffle<InterleaveHalves<0>>(low01, low23));
        StorePlane<Streamed>(p1 + j, Shuffle<InterleaveHalves<1>>(low01, low23));
        StorePlane<Streamed>(p2 + j, Shuffle<InterleaveHalves<0>>(high01, high23));
        StorePlane<Streamed>(p3 + j, Shuffle<InterleaveHalves<1>>(high01, high23));
    }
    return j;
}

// Streamed: the pixels before plane 0's first 32-byte aligned byte go
// through the plain loop, then the blocks are streamed when every plane is
// aligned there (else stored through the caches). Streamed stores are
// weakly ordered: the caller fences once after its last row.
template <bool Streamed>
[[gnu::target("avx2")]] inline void DeinterleaveRow4Shuffled(const std::uint8_t* __restrict s,
                                                            std::uint8_t* __restrict p0,
                                                            std::uint8_t* __restrict p1,
                                                            std::uint8_t* __restrict p2,
                                                            std::uint8_t* __restrict p3, std::size_t n) {
    std::size_t j = 0;
    if constexpr (Streamed) {
        const auto misalignment = [](const std::uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p) % 32; };
        const std::size_t head = std::min<std::size_t>(n, (32 - misalignment(p0)) % 32);
        if (misalignment(p0 + head) == 0 && misalignment(p1 + head) == 0 && misalignment(p2 + head) == 0 &&
            misalignment(p3 + head) == 0) {
            DeinterleaveRow4Plain(s, p0, p1, p2, p3, head);
            j = DeinterleaveBlocks4<true>(s, p0, p1, p2, p3, head, n);
        }
    }
    j = DeinterleaveBlocks4<false>(s, p0, p1, p2, p3, j, n);
    DeinterleaveRow4Plain(s + 4 * j, p0 + j, p1 + j, p2 + j, p3 + j, n - j);
}

#undef PN_PLANAR_ROWS_SHUFFLES

#endif

inline void InterleaveRow3(const std::uint8_t* p0, const std::uint8_t* p1, const std::uint8_t* p2, std::uint8_t* d,
                           std::size_t n) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return InterleaveRow3Shuffled(p0, p1, p2, d, n);
#endif
    InterleaveRow3Plain(p0, p1, p2, d, n);
}

inline void DeinterleaveRow3(const std::uint8_t* s, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                             std::size_t n) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2()) return DeinterleaveRow3Shuffled(s, p0, p1, p2, n);
#endif
    DeinterleaveRow3Plain(s, p0, p1, p2, n);
}

// Orders streamed stores before the caller's later stores, so a thread
// that sees those sees the planes complete. One fence per call: a fence
// per row waits for every row's bytes to reach memory and measured far
// slower.
inline void FenceStreamedStores() {
#if PN_IMAGE_AVX2
    _mm_sfence();
#endif
}

// Streamed: the planes' bytes may bypass the caches (for outputs much
// larger than the caches, where storing through them only evicts the
// source and reads every destination line first).
inline void DeinterleaveRow4(const std::uint8_t* s, std::uint8_t* p0, std::uint8_t* p1, std::uint8_t* p2,
                             std::uint8_t* p3, std::size_t n, bool streamed) {
#if PN_IMAGE_AVX2
    if (image_vectors::RunAvx2())
        return streamed ? DeinterleaveRow4Shuffled<true>(s, p0, p1, p2, p3, n)
                        : DeinterleaveRow4Shuffled<false>(s, p0, p1, p2, p3, n);
#endif
    static_cast<void>(streamed);
    DeinterleaveRow4Plain(s, p0, p1, p2, p3, n);
}

} // namespace image_set_copy::planar_rows
