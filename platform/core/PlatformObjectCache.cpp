#include "platform/core/PlatformObjectCache.h"

#include <mutex>

namespace {

// The first word of a block on a stack or in the depot links it to the next
// one; reading or writing it leaves the rest of the block poisoned.
void* LinkOf(void* ABlock) {
    PN_OBJECT_CACHE_UNPOISON(ABlock, sizeof(void*));
    void* Next = *static_cast<void**>(ABlock);
    PN_OBJECT_CACHE_POISON(ABlock, sizeof(void*));
    return Next;
}

void SetLink(void* ABlock, void* ANext) {
    PN_OBJECT_CACHE_UNPOISON(ABlock, sizeof(void*));
    *static_cast<void**>(ABlock) = ANext;
    PN_OBJECT_CACHE_POISON(ABlock, sizeof(void*));
}

// A chain of blocks linked through their first words, the last one's link
// undefined until it is spliced somewhere.
struct TChain {
    void* Head = nullptr;
    void* Tail = nullptr;
    std::size_t Count = 0;
};

// Gives the blocks of a chain of class AClass back to the heap.
void FreeChain(TChain AChain, std::size_t AClass) {
    void* Block = AChain.Head;
    for (std::size_t I = 0; I < AChain.Count; ++I) {
        void* Next = I + 1 < AChain.Count ? LinkOf(Block) : nullptr;
        PN_OBJECT_CACHE_UNPOISON(Block, ObjectCacheBlockSize(AClass));
        ::operator delete(Block, ObjectCacheBlockSize(AClass));
        Block = Next;
    }
}

// The process's store of blocks between the threads' stacks.
class TDepot {
public:
    // Takes the chain, or frees it when the class has no room for all of it
    // (or the depot is closed).
    void Put(std::size_t AClass, TChain AChain) {
        {
            std::lock_guard<std::mutex> Guard(FLock);
            if (!FClosed && FCounts[AClass] + AChain.Count <= ObjectCacheDepotLimit) {
                SetLink(AChain.Tail, FHeads[AClass]);
                FHeads[AClass] = AChain.Head;
                FCounts[AClass] += AChain.Count;
                return;
            }
        }
        FreeChain(AChain, AClass);
    }
    // Up to AMax blocks of the class, the ones put last first.
    TChain Take(std::size_t AClass, std::size_t AMax) {
        std::lock_guard<std::mutex> Guard(FLock);
        TChain Chain;
        if (FCounts[AClass] == 0)
            return Chain;
        Chain.Head = Chain.Tail = FHeads[AClass];
        Chain.Count = 1;
        while (Chain.Count < AMax && Chain.Count < FCounts[AClass]) {
            Chain.Tail = LinkOf(Chain.Tail);
            ++Chain.Count;
        }
        FHeads[AClass] = LinkOf(Chain.Tail);
        FCounts[AClass] -= Chain.Count;
        return Chain;
    }
    std::size_t Held(std::size_t AClass) {
        std::lock_guard<std::mutex> Guard(FLock);
        return FCounts[AClass];
    }
    // At exit: every block goes back to the heap, and so do those freed
    // later. (Blocks are linked through poisoned words under
    // AddressSanitizer, which its leak check does not follow.)
    void Close() {
        for (std::size_t Class = 0; Class < ObjectCacheClasses; ++Class) {
            TChain Chain;
            {
                std::lock_guard<std::mutex> Guard(FLock);
                FClosed = true;
                Chain = {FHeads[Class], nullptr, FCounts[Class]};
                FHeads[Class] = nullptr;
                FCounts[Class] = 0;
            }
            FreeChain(Chain, Class);
        }
    }

private:
    std::mutex FLock;
    bool FClosed = false;                         // guarded by FLock
    void* FHeads[ObjectCacheClasses] = {};       // guarded by FLock
    std::size_t FCounts[ObjectCacheClasses] = {}; // guarded by FLock
};

// Constant-initialised, so it exists before any object is made and after
// every other static object is gone.
constinit TDepot GDepot;

// The top ACount blocks of a thread's stack of class AClass, taken off it.
TChain TakeFromStack(TObjectCacheStacks& S, std::size_t AClass, std::size_t ACount) {
    TChain Chain;
    Chain.Head = Chain.Tail = S.Heads[AClass];
    Chain.Count = 1;
    while (Chain.Count < ACount) {
        Chain.Tail = LinkOf(Chain.Tail);
        ++Chain.Count;
    }
    S.Heads[AClass] = LinkOf(Chain.Tail);
    S.Counts[AClass] = static_cast<std::uint8_t>(S.Counts[AClass] - ACount);
    return Chain;
}

// Hands a thread's blocks to the depot when the thread ends; blocks freed
// after that go there one by one.
struct TObjectCacheFlush {
    ~TObjectCacheFlush() {
        TObjectCacheStacks& S = GObjectCacheStacks;
        S.Open = false;
        S.Closed = true;
        for (std::size_t Class = 0; Class < ObjectCacheClasses; ++Class)
            if (S.Counts[Class] > 0)
                GDepot.Put(Class, TakeFromStack(S, Class, S.Counts[Class]));
    }
};

// Arranges the thread-end flush before the calling thread keeps its first
// block; false when the thread is ending.
bool OpenStacks(TObjectCacheStacks& S) {
    if (S.Open)
        return true;
    if (S.Closed)
        return false;
    // Closes the depot when static objects are destroyed at exit (after the
    // main thread's blocks have gone to it).
    static struct TDepotCloser {
        ~TDepotCloser() { GDepot.Close(); }
    } Closer;
    static thread_local TObjectCacheFlush Flush;
    (void)Flush;
    S.Open = true;
    return true;
}

} // namespace

void* ObjectCacheRefill(std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    if (Class >= ObjectCacheClasses)
        return ::operator new(ASize);
    TObjectCacheStacks& S = GObjectCacheStacks;
    if (OpenStacks(S)) {
        const TChain Chain = GDepot.Take(Class, ObjectCacheBatch);
        if (Chain.Count > 0) {
            SetLink(Chain.Tail, S.Heads[Class]);
            S.Heads[Class] = Chain.Head;
            S.Counts[Class] = static_cast<std::uint8_t>(S.Counts[Class] + Chain.Count);
        } else {
            // A whole batch from the heap: a stream that needs more blocks of
            // a class gets them in its first blocks, not one now and then.
            for (int I = 0; I < ObjectCacheBatch; ++I) {
                void* Block = ::operator new(ObjectCacheBlockSize(Class));
                *static_cast<void**>(Block) = S.Heads[Class];
                S.Heads[Class] = Block;
                ++S.Counts[Class];
                PN_OBJECT_CACHE_POISON(Block, ObjectCacheBlockSize(Class));
            }
        }
        return ObjectCacheAllocate(ASize);
    } else if (const TChain Chain = GDepot.Take(Class, 1); Chain.Count > 0) {
        PN_OBJECT_CACHE_UNPOISON(Chain.Head, ObjectCacheBlockSize(Class));
        return Chain.Head;
    }
    return ::operator new(ObjectCacheBlockSize(Class));
}

void ObjectCacheRelease(void* ABlock, std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    if (Class >= ObjectCacheClasses) {
        ::operator delete(ABlock, ASize);
        return;
    }
    TObjectCacheStacks& S = GObjectCacheStacks;
    if (!OpenStacks(S)) {
        PN_OBJECT_CACHE_POISON(ABlock, ObjectCacheBlockSize(Class));
        GDepot.Put(Class, TChain{ABlock, ABlock, 1});
        return;
    }
    if (S.Counts[Class] >= ObjectCacheStackLimit(S, Class))
        GDepot.Put(Class, TakeFromStack(S, Class, ObjectCacheBatch));
    ObjectCacheFree(ABlock, ASize);
}

std::size_t ObjectCacheDepotHeld(std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    return Class < ObjectCacheClasses ? GDepot.Held(Class) : 0;
}
