// Builds a hot image kernel twice on x86-64 with GCC: for the baseline
// processor and for processors with 256-bit integer vectors (AVX2); the
// loader picks the variant the processor supports at the first call. The
// source stays one plain loop: only the vector instructions the compiler may
// choose differ, never the result. Everything the kernel calls is inlined
// into it (flatten), so its row loops are built for the same processor.
// Sanitizer builds keep one variant.
//
// Threads: the choice is made by the dynamic loader, once.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) &&  \
    !defined(__SANITIZE_THREAD__)
#define PN_VECTOR_CLONES [[gnu::target_clones("avx2", "default"), gnu::flatten]]
#else
#define PN_VECTOR_CLONES
#endif
