// Object memory for small objects that are made and dropped at a high rate
// (the buffer objects): a short per-thread stack of freed blocks for each
// size class (multiples of 16 bytes up to ObjectCacheLargest), in front of
// the heap. A freed block goes onto the freeing thread's stack while that
// stack holds fewer than ObjectCacheDepth blocks, else back to the heap; an
// allocation takes the block freed last by its thread, else one from the
// heap. A thread's blocks go back to the heap when the thread ends.
//
// Classes use it through their operator new/delete (the sized delete, so a
// virtual destructor hands over the object's real size).
//
// Threads: each thread touches only its own stacks; a block may be freed on
// another thread than the one that took it. Under AddressSanitizer the
// blocks on a stack are poisoned, so a use after free is still reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define PN_OBJECT_CACHE_POISON(P, N) ASAN_POISON_MEMORY_REGION(P, N)
#define PN_OBJECT_CACHE_UNPOISON(P, N) ASAN_UNPOISON_MEMORY_REGION(P, N)
#else
#define PN_OBJECT_CACHE_POISON(P, N) ((void)(P), (void)(N))
#define PN_OBJECT_CACHE_UNPOISON(P, N) ((void)(P), (void)(N))
#endif

inline constexpr std::size_t ObjectCacheGranule = 16;
inline constexpr std::size_t ObjectCacheLargest = 256;
inline constexpr std::size_t ObjectCacheClasses = ObjectCacheLargest / ObjectCacheGranule;
inline constexpr std::uint8_t ObjectCacheDepth = 32;

// One thread's stacks. Plain data, so reaching it costs no initialisation check.
struct TObjectCacheStacks {
    void* Heads[ObjectCacheClasses];           // freed blocks linked through their first word
    std::uint8_t Counts[ObjectCacheClasses];   // blocks on each stack
    bool Open;                                 // set once the thread-end flush is arranged
    bool Closed;                               // the thread is ending: blocks go to the heap
};
inline thread_local constinit TObjectCacheStacks GObjectCacheStacks{};

// The slow halves: a block from the heap, and a freed block that does not go
// onto a stack (full, too large, or the first one on this thread).
void* ObjectCacheHeapAllocate(std::size_t ASize);
void ObjectCacheRelease(void* ABlock, std::size_t ASize);

// The size class of ASize (1..ObjectCacheLargest); ObjectCacheClasses or
// more for larger sizes.
inline std::size_t ObjectCacheClassOf(std::size_t ASize) { return (ASize - 1) / ObjectCacheGranule; }
// The bytes of every block of size class AClass.
inline constexpr std::size_t ObjectCacheBlockSize(std::size_t AClass) { return (AClass + 1) * ObjectCacheGranule; }

inline void* ObjectCacheAllocate(std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    if (Class < ObjectCacheClasses) {
        TObjectCacheStacks& S = GObjectCacheStacks;
        if (void* Block = S.Heads[Class]) {
            PN_OBJECT_CACHE_UNPOISON(Block, ObjectCacheBlockSize(Class));
            S.Heads[Class] = *static_cast<void**>(Block);
            --S.Counts[Class];
            return Block;
        }
    }
    return ObjectCacheHeapAllocate(ASize);
}

inline void ObjectCacheFree(void* ABlock, std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    TObjectCacheStacks& S = GObjectCacheStacks;
    if (Class < ObjectCacheClasses && S.Open && S.Counts[Class] < ObjectCacheDepth) {
        *static_cast<void**>(ABlock) = S.Heads[Class];
        S.Heads[Class] = ABlock;
        ++S.Counts[Class];
        PN_OBJECT_CACHE_POISON(ABlock, ObjectCacheBlockSize(Class));
        return;
    }
    ObjectCacheRelease(ABlock, ASize);
}

// Blocks on the calling thread's stack for objects of ASize bytes (tests).
inline int ObjectCacheHeld(std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    return Class < ObjectCacheClasses ? GObjectCacheStacks.Counts[Class] : 0;
}
