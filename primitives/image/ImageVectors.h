// Whether the image kernels have AVX2 bodies here (PN_IMAGE_AVX2) and run
// them on this processor (RunAvx2), and the four-lane vector types of the
// kernels that are written once with GCC vector extensions and built for
// more than one processor: plain code
// gets SSE2 pairs of 128-bit operations, a function with the AVX2 target
// (or its target_clones build) the 256-bit ones. Vector operations are the
// element-wise scalar operations, so every build gives the same bits.
//
// Helpers take and return vectors by reference and are always inlined:
// passing 32-byte vectors by value changes the calling convention between
// baseline and AVX2 code.
//
// Threads: types and pure functions.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PN_IMAGE_AVX2 1
#include <immintrin.h>
#else
#define PN_IMAGE_AVX2 0
#endif

namespace image_vectors {

// The AVX2 builds run on this processor.
inline bool RunAvx2() {
#if PN_IMAGE_AVX2
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// The AVX-512 builds run on this processor: 512-bit registers with byte and
// word operations, masks on 128- and 256-bit registers too and byte
// permutes across a register, with AVX2, fused multiply-adds and
// trailing-zero counts (the extensions those builds' target lists name:
// "avx512f,avx512bw,avx512vl,avx512vbmi,avx2,fma,bmi").
inline bool RunAvx512() {
#if PN_IMAGE_AVX2
    return RunAvx2() && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi");
#else
    return false;
#endif
}

using V4d = double __attribute__((vector_size(32)));
using V4l = std::int64_t __attribute__((vector_size(32)));
using V4f = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));
using V4u = std::uint32_t __attribute__((vector_size(16)));
using V4b = std::uint8_t __attribute__((vector_size(4)));

[[gnu::always_inline]] inline void Splat(V4d& v, double s) {
    v = V4d{s, s, s, s};
}

// out = mask ? yes : no, lane by lane (mask lanes all ones or all zeros).
[[gnu::always_inline]] inline void Select(V4d& out, const V4l& mask, const V4d& yes,
                                          const V4d& no) {
    out = (V4d)((mask & (V4l)yes) | (~mask & (V4l)no));
}

// Four unaligned elements from p.
template <class V, class T> [[gnu::always_inline]] inline void LoadUnaligned(V& v, const T* p) {
    static_assert(sizeof(V) == 4 * sizeof(T), "four lanes");
    __builtin_memcpy(&v, p, sizeof v);
}

// The four bytes of a little-endian word, one per lane.
[[gnu::always_inline]] inline void WidenBytes(V4i& v, std::uint32_t word) {
    V4b b;
    __builtin_memcpy(&b, &word, sizeof b);
    v = __builtin_convertvector(b, V4i);
}

} // namespace image_vectors
