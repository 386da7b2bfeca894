// The process-wide block pool and the shared, reference-counted containers
// that hold every buffer's bytes.
//
// Pool: one free chain per exact byte size (data blocks arrive rounded to a
// power of two by BlockSizeFor, container objects with their instance size).
// Chains are stacks: the block freed last is handed out first. A trim pass
// (every 200 ms on the message loop of the thread that started the timer)
// lets a chain without traffic keep its blocks for 8 ticks, then gives one
// block back per tick and drops the chain with its last block.
//
// Containers: TDFSmartBuffer counts owners (buffers that may write) and
// transports (buffers that hold it at all); it frees itself when the last
// transport is removed. TDFSmartMemoryBuffer owns one pooled data block and
// takes its own object memory from the pool as well.
//
// Ownership: the pool owns free blocks; a live container owns its block and
// gives it back when destroyed; buffers jointly own a container.
// Threads: pool routines may be called from any thread (one lock guards every
// chain and the trim pass; it is a short spin lock, as every section under it
// is a few instructions except the trim and release passes). A container's
// two counts live in one atomic word, so each count change is one atomic
// step, and its critical section serves the derived classes' fields.
// StartTrimTimer/StopTrimTimer belong to one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/core/PlatformObjects.h"
#include "platform/core/PlatformRuntimeErrors.h"
#include "platform/core/PlatformSync.h"
#include "platform/msgloop/PlatformMessageLoop.h"

// The largest block the pool hands out; larger requests raise "Out of memory".
inline constexpr Cardinal PoolLargestBlock = Cardinal(1) << 30;

// The size class of a request: the first power of two from 4 to 2^30 that is
// at least ASize (2^30 for anything larger; such requests are refused by the
// containers before they reach the pool).
inline Cardinal BlockSizeFor(std::uint64_t ASize) {
    if (ASize <= 4)
        return 4;
    if (ASize >= PoolLargestBlock)
        return PoolLargestBlock;
    // The power of two above ASize - 1.
    return Cardinal(1) << (64 - __builtin_clzll(ASize - 1));
}

// The free chain of one block size. Touched only under the manager's lock.
class TDFSmartBufferList {
public:
    explicit TDFSmartBufferList(Cardinal ASize) : FSize(ASize) {}
    ~TDFSmartBufferList();
    TDFSmartBufferList(const TDFSmartBufferList&) = delete;
    TDFSmartBufferList& operator=(const TDFSmartBufferList&) = delete;

    Cardinal Size() const { return FSize; }
    // A block of Size() bytes, the most recently freed first; raises
    // EOutOfMemory when the heap refuses.
    void* Allocate(std::uint64_t& AHeapAllocations);
    void Deallocate(void* ADataPtr);
    // One trim tick; true when the chain has run out of life.
    bool DownSize();

    Cardinal CountDown() const { return FCountDown; }
    int FreeCount() const { return static_cast<int>(BufferList.size()); }

private:
    const Cardinal FSize;
    std::vector<void*> BufferList; // free blocks, used as a stack; room for every block of the chain
    Cardinal FCountDown = 0;       // trim ticks left: free blocks + 8 after any traffic
    std::size_t FBlocks = 0;       // blocks taken from the heap and not given back to it
};

class TDFSmartBufferManager {
public:
    static constexpr Cardinal TrimInterval = 200; // ms
    static constexpr Cardinal TrimGrace = 8;      // ticks a quiet chain keeps all its blocks
    // Object sizes (multiples of 8) below this find their chain without a search.
    static constexpr Cardinal SmallObjectLimit = 1024;

    TDFSmartBufferManager() = default;
    // Stops the timer (call StopTrimTimer on its thread first when it runs on
    // another one), then frees every free block.
    ~TDFSmartBufferManager();
    TDFSmartBufferManager(const TDFSmartBufferManager&) = delete;
    TDFSmartBufferManager& operator=(const TDFSmartBufferManager&) = delete;

    // Null for size 0; otherwise a 32-byte aligned block of exactly ASize
    // bytes. Raises EOutOfMemory above PoolLargestBlock or when the heap fails.
    void* Allocate(Cardinal ASize);
    void Deallocate(void* ADataPtr, Cardinal ASize);
    // Allocate(AFirstSize) then Allocate(ASecondSize) in one hold of the
    // lock, with the pool left as the two calls leave it. When the second
    // fails the first block goes back to its chain before the exception
    // leaves.
    void AllocatePair(Cardinal AFirstSize, Cardinal ASecondSize, void*& AFirst, void*& ASecond);
    // Deallocate of both blocks, the first one first, in one hold of the
    // lock; a null first block is skipped.
    void DeallocatePair(void* AFirst, Cardinal AFirstSize, void* ASecond, Cardinal ASecondSize);
    // Frees every free block and every chain; blocks of live containers stay.
    void ReleaseMemory();
    // One trim tick over all chains (the timer's handler).
    void DoTrim();

    // Runs DoTrim every TrimInterval ms in the calling thread's message loop.
    void StartTrimTimer();
    // Stops the timer; on the thread that started it.
    void StopTrimTimer();

    // Introspection for tests and diagnostics.
    struct TChainInfo {
        Cardinal Size;
        int FreeBlocks;
        Cardinal CountDown;
    };
    std::vector<TChainInfo> Chains();
    bool FindChain(Cardinal ASize, TChainInfo& AInfo);
    // Blocks taken from the heap so far (monotonic).
    std::uint64_t HeapAllocations();

private:
    // The pool's lock: taken by an atomic exchange, waiters spin briefly and
    // then yield. Satisfies Lockable, for std::lock_guard.
    class TSpinLock {
    public:
        void lock() {
            if (FLocked.exchange(true, std::memory_order_acquire))
                LockContended();
        }
        void unlock() { FLocked.store(false, std::memory_order_release); }

    private:
        void LockContended();
        std::atomic<bool> FLocked{false};
    };

    // The chain of ASize, made when missing.
    TDFSmartBufferList* ChainLocked(Cardinal ASize);
    TDFSmartBufferList* FindOrAddChainLocked(Cardinal ASize, int ASlot);
    void DropChainLocked(std::size_t AIndex);
    void TimerMessage(TMessage& AMessage);

    TSpinLock FLock;                             // guards every chain and the fields below
    std::vector<TDFSmartBufferList*> ChainsList; // guarded by FLock; creation order
    // The chain of each power-of-two size (index: its exponent) and of each
    // multiple of 8 below SmallObjectLimit (index: 32 + size / 8), or null;
    // the same chains as in ChainsList, found without a search. Guarded by FLock.
    TDFSmartBufferList* FFastChains[32 + SmallObjectLimit / 8] = {};
    std::uint64_t FHeapAllocations = 0;          // guarded by FLock
    HWND FTimerWindow = nullptr;                 // timer thread only
};

// The process-wide pool. Made on first use and never destroyed, so buffers
// held by static objects can still give their blocks back at exit.
TDFSmartBufferManager& SmartBufferManager();

void* PoolAllocate(Cardinal ASize);
void PoolDeallocate(void* ADataPtr, Cardinal ASize);
void PoolReleaseMemory();

// Replaces the routine the pool takes new blocks from (null: AlignedAlloc8u).
// For tests that need a heap that refuses.
using TPoolBlockAllocator = std::uint8_t* (*)(std::int32_t ASize);
void SetPoolBlockAllocator(TPoolBlockAllocator AAllocator);

// The shared container without data. Both counts change together in one
// atomic step; the container frees itself in the RemoveReff that takes the
// transport count to 0, after that step.
class TDFSmartBuffer : public TObject {
    PN_CLASS(TDFSmartBuffer, TObject)
public:
    TDFSmartBuffer() = default;
    // CreateEx: the base copies nothing from Other.
    TDFSmartBuffer(TDFSmartBuffer* Other, bool Preserve) {}

    virtual void AddReff(bool OwnsData);
    virtual void RemoveReff(bool OwnsData);
    virtual void RemoveOwnerShip();
    virtual bool SingleOwner();
    // A new container of the same class with both counts 0; Preserve copies
    // the data. The caller's AddReff takes it over.
    virtual TDFSmartBuffer* Clone(bool Preserve);

    // The data block, for containers that hold one (null and 0 otherwise).
    virtual std::uint8_t* GetRawData() const { return nullptr; }
    virtual Cardinal GetAllocatedSize() const { return 0; }
    // Copies min(own, Other's AllocatedSize) bytes from Other's block.
    void CopyFrom(TDFSmartBuffer* Other);

    // Read and write sections are the same exclusive section.
    void EnterRead() { FCriticalSection.Enter(); }
    void LeaveRead() { FCriticalSection.Leave(); }
    void EnterWrite() { FCriticalSection.Enter(); }
    void LeaveWrite() { FCriticalSection.Leave(); }

    bool GetBufferNumberAvailable() const { return FBufferNumberAvailable.load(std::memory_order_relaxed); }
    void SetBufferNumberAvailable(bool AValue) { FBufferNumberAvailable.store(AValue, std::memory_order_relaxed); }
    Int64 GetBufferNumber() const { return FBufferNumber.load(std::memory_order_relaxed); }
    void SetBufferNumber(Int64 AValue) { FBufferNumber.store(AValue, std::memory_order_relaxed); }

    Integer CountOwners();
    Integer CountTransports();

protected:
    // Owners in the high half of FCounts, transports in the low half.
    static constexpr int OwnersShift = 32;
    static constexpr std::uint64_t OneOwner = std::uint64_t(1) << OwnersShift;
    static constexpr std::uint64_t TransportsMask = OneOwner - 1;

    TSysCriticalSection FCriticalSection;
    std::atomic<std::uint64_t> FCounts{0}; // owners << 32 | transports; both never below 0
    std::atomic<bool> FBufferNumberAvailable{false}; // atomic; stamped by producers
    std::atomic<Int64> FBufferNumber{0};             // atomic
};

// The data block a pooled container is made with, for CreatePooledContainer.
struct TPooledBlockRequest {
    std::uint64_t Size;
};

// A pooled block on its way between the pool and a container being made or
// destroyed on this thread: taken together with the container's object
// memory, or handed back together with it (one pass through the pool's lock
// for both instead of two).
struct TPendingPoolBlock {
    void* Block = nullptr;
    Cardinal Size = 0;
};
inline thread_local TPendingPoolBlock GPendingAcquired; // taken by operator new, claimed by AllocateBlock
inline thread_local TPendingPoolBlock GPendingReleased; // left by the destructor, returned by operator delete
inline thread_local Cardinal GPendingObjectSize = 0;     // object size of the last operator new with a request

// Gives back a pending block that nobody claimed.
void FlushPendingBlock(TPendingPoolBlock& APending);

// A container that owns one pooled block of a size class and whose own object
// memory comes from the pool (the NewInstance/FreeInstance recycling). The
// pool sees the same calls in the same order as with separate passes: the
// object memory, then the block, when made; the block, then the object
// memory, when destroyed.
template <class Base> class TDFPooledBlockContainer : public Base {
public:
    using Base::Base;

    std::uint8_t* GetRawData() const override { return FDataPtr; }
    Cardinal GetAllocatedSize() const override { return FAllocatedSize; }

    static void* operator new(std::size_t ASize) { return PoolAllocate(static_cast<Cardinal>(ASize)); }
    // The object memory and a block of the size class of ARequest.Size
    // together; the constructor's AllocateBlock claims the block.
    static void* operator new(std::size_t ASize, TPooledBlockRequest ARequest) {
        if (ARequest.Size > PoolLargestBlock)
        {
            GPendingObjectSize = static_cast<Cardinal>(ASize);
            return PoolAllocate(static_cast<Cardinal>(ASize)); // the constructor refuses it
        }
        FlushPendingBlock(GPendingAcquired);
        const Cardinal BlockSize = BlockSizeFor(ARequest.Size);
        void* Object = nullptr;
        SmartBufferManager().AllocatePair(static_cast<Cardinal>(ASize), BlockSize, Object, GPendingAcquired.Block);
        GPendingAcquired.Size = BlockSize;
        GPendingObjectSize = static_cast<Cardinal>(ASize);
        return Object;
    }
    // The constructor failed: its block (if it got one) and the object memory go back.
    static void operator delete(void* AObject, TPooledBlockRequest) {
        FlushPendingBlock(GPendingAcquired);
        operator delete(AObject, GPendingObjectSize);
    }
    static void operator delete(void* AObject, std::size_t ASize) {
        TPendingPoolBlock Block = GPendingReleased;
        GPendingReleased = {};
        SmartBufferManager().DeallocatePair(Block.Block, Block.Size, AObject, static_cast<Cardinal>(ASize));
    }

    ~TDFPooledBlockContainer() override {
        if (FDataPtr) {
            FlushPendingBlock(GPendingReleased);
            GPendingReleased = {FDataPtr, FAllocatedSize};
        }
    }

protected:
    // Takes a block of the size class of ASize; "Out of memory" when ASize is
    // above the largest class, so a block is never smaller than asked for.
    void AllocateBlock(std::uint64_t ASize);

    std::uint8_t* FDataPtr = nullptr; // 32-byte aligned block
    Cardinal FAllocatedSize = 0;      // power of two, 4 .. 2^30
};

class TDFSmartMemoryBuffer final : public TDFPooledBlockContainer<TDFSmartBuffer> {
    PN_CLASS(TDFSmartMemoryBuffer, TDFSmartBuffer)
public:
    // Create: a block of BlockSizeFor(ASize) bytes, contents undefined.
    explicit TDFSmartMemoryBuffer(std::uint64_t ASize, bool ExactSize = false) { AllocateBlock(ASize); }
    // CreateData: as Create, then ASize bytes copied from Data when not null.
    TDFSmartMemoryBuffer(const void* Data, std::uint64_t ASize, bool ExactSize);
    // CreateEx: a block of Other's size; the whole block copied when Preserve.
    TDFSmartMemoryBuffer(TDFSmartMemoryBuffer* Other, bool Preserve);

    TDFSmartBuffer* Clone(bool Preserve) override;
    std::uint8_t* RawData() const { return FDataPtr; }
    Cardinal AllocatedSize() const { return FAllocatedSize; }
    static void ReleaseMemory() { PoolReleaseMemory(); }
};

template <class Base> void TDFPooledBlockContainer<Base>::AllocateBlock(std::uint64_t ASize) {
    if (ASize > PoolLargestBlock)
        throw EOutOfMemory(SOutOfMemory);
    Cardinal Size = BlockSizeFor(ASize);
    if (GPendingAcquired.Block && GPendingAcquired.Size == Size) {
        FDataPtr = static_cast<std::uint8_t*>(GPendingAcquired.Block);
        GPendingAcquired = {};
    } else {
        FlushPendingBlock(GPendingAcquired);
        FDataPtr = static_cast<std::uint8_t*>(PoolAllocate(Size));
    }
    FAllocatedSize = Size;
}

// Create<T>(Args...) for a pooled container whose constructor takes a block
// for a request of ABlockRequest bytes: the object memory and the block come
// from the pool in one pass.
template <class T, class... A> T* CreatePooledContainer(std::uint64_t ABlockRequest, A&&... Args) {
    return Constructed(new (TPooledBlockRequest{ABlockRequest}) T(std::forward<A>(Args)...));
}
