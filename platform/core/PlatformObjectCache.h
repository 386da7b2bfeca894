// Object memory for small objects that are made and dropped at a high rate
// (buffer objects, notify operations, lock sections): a short per-thread
// stack of freed blocks for each size class (multiples of 16 bytes up to
// ObjectCacheLargest), backed by one depot of the process, in front of the
// heap. A freed block goes onto the freeing thread's stack; a full stack
// first hands its top ObjectCacheBatch blocks to the depot. A thread that
// frees more blocks of a class than it takes (the consumer at the end of a
// stream) counts its stack as full at ObjectCacheBatch blocks, so that what
// it frees reaches the threads that make the objects soon. An allocation
// takes the block freed last by its thread; an empty stack first takes up to
// ObjectCacheBatch blocks from the depot, and only when the depot has none
// of the class does the heap make a batch of them. So objects made on one
// thread and dropped on another (a buffer travelling from a producer to a
// consumer) circulate through the depot without heap calls once enough
// blocks exist: a batch is made only while every block of the class is in
// flight or on the consumer's stack (at most ObjectCacheBatch), so such a
// pair of threads makes at most the blocks in flight at once plus two
// batches. When the most are in flight depends on the scheduling, so the
// last batch may be made at any time. The depot keeps at most
// ObjectCacheDepotLimit blocks of a class, and takes a thread's blocks when
// the thread ends; what it cannot keep goes back to the heap.
//
// Classes use it through their operator new/delete (the sized delete, so a
// virtual destructor hands over the object's real size).
//
// Threads: each thread touches only its own stacks; the depot is guarded by
// its own lock, taken once per batch; a block may be freed on another
// thread than the one that took it. Under AddressSanitizer the blocks on
// the stacks and in the depot are poisoned, so a use after free is still
// reported.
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
inline constexpr std::uint8_t ObjectCacheBatch = 8;
inline constexpr std::size_t ObjectCacheDepotLimit = 1024;

// One thread's stacks. Plain data, so reaching it costs no initialisation check.
struct TObjectCacheStacks {
    void* Heads[ObjectCacheClasses];           // freed blocks linked through their first word
    std::uint8_t Counts[ObjectCacheClasses];   // blocks on each stack
    std::int8_t Balance[ObjectCacheClasses];   // blocks taken minus blocks freed, within +-ObjectCacheDepth
    bool Open;                                 // set once the thread-end flush is arranged
    bool Closed;                               // the thread is ending: blocks go to the depot
};
inline thread_local constinit TObjectCacheStacks GObjectCacheStacks{};

// The slow halves: a block for an empty stack (from the depot, else the
// heap), and a freed block that does not go straight onto a stack (full,
// too large, or the first one on this thread).
void* ObjectCacheRefill(std::size_t ASize);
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
            if (S.Balance[Class] < std::int8_t(ObjectCacheDepth))
                ++S.Balance[Class];
            return Block;
        }
    }
    return ObjectCacheRefill(ASize);
}

// The blocks of class AClass a thread's stack holds before it counts as full.
inline std::uint8_t ObjectCacheStackLimit(const TObjectCacheStacks& S, std::size_t AClass) {
    return S.Balance[AClass] < 0 ? ObjectCacheBatch : ObjectCacheDepth;
}

inline void ObjectCacheFree(void* ABlock, std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    TObjectCacheStacks& S = GObjectCacheStacks;
    if (Class < ObjectCacheClasses && S.Open && S.Counts[Class] < ObjectCacheStackLimit(S, Class)) {
        *static_cast<void**>(ABlock) = S.Heads[Class];
        S.Heads[Class] = ABlock;
        ++S.Counts[Class];
        if (S.Balance[Class] > -std::int8_t(ObjectCacheDepth))
            --S.Balance[Class];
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
// Blocks in the depot for objects of ASize bytes (tests).
std::size_t ObjectCacheDepotHeld(std::size_t ASize);

// Takes its objects' memory from the object cache: a base (or one of the
// bases) of a class whose objects are small and made at a high rate.
struct TObjectCacheAllocated {
    static void* operator new(std::size_t ASize) { return ObjectCacheAllocate(ASize); }
    static void operator delete(void* AObject, std::size_t ASize) { ObjectCacheFree(AObject, ASize); }
};
