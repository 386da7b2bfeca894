#include "platform/core/PlatformObjectCache.h"

namespace {

// Gives a thread's blocks back to the heap when the thread ends; blocks freed
// after that go straight to the heap.
struct TObjectCacheFlush {
    ~TObjectCacheFlush() {
        TObjectCacheStacks& S = GObjectCacheStacks;
        S.Open = false;
        S.Closed = true;
        for (std::size_t Class = 0; Class < ObjectCacheClasses; ++Class) {
            while (void* Block = S.Heads[Class]) {
                PN_OBJECT_CACHE_UNPOISON(Block, ObjectCacheBlockSize(Class));
                S.Heads[Class] = *static_cast<void**>(Block);
                ::operator delete(Block, ObjectCacheBlockSize(Class));
            }
            S.Counts[Class] = 0;
        }
    }
};

} // namespace

void* ObjectCacheHeapAllocate(std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    return ::operator new(Class < ObjectCacheClasses ? ObjectCacheBlockSize(Class) : ASize);
}

void ObjectCacheRelease(void* ABlock, std::size_t ASize) {
    const std::size_t Class = ObjectCacheClassOf(ASize);
    if (Class >= ObjectCacheClasses) {
        ::operator delete(ABlock, ASize);
        return;
    }
    TObjectCacheStacks& S = GObjectCacheStacks;
    if (!S.Open && !S.Closed) {
        // The first block this thread keeps: arrange the flush at its end.
        static thread_local TObjectCacheFlush Flush;
        (void)Flush;
        S.Open = true;
        ObjectCacheFree(ABlock, ASize);
        return;
    }
    ::operator delete(ABlock, ObjectCacheBlockSize(Class));
}
