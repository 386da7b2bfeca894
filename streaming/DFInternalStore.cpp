/*
 * Keeps freed blocks for reuse, with one free chain per exact byte size, and counts the owners and
 * transports of the shared containers built on those blocks. Every pool call takes one spin lock
 * and finds its chain through ChainLocked: a direct slot for powers of two and small multiples of
 * 8, else a search of ChainsList. A chain hands out its most recently freed block, fetches a new
 * heap block only when it is empty, and is shrunk by DoTrim ticks until it is dropped. The
 * container count routines pack both counts into one atomic word, so each change is a single load,
 * store or compare-exchange.
 */
#include "streaming/DFInternalStore.h"

#include <algorithm>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "primitives/dispatch/PrimitiveSupport.h"

namespace {

// Written with release and read with acquire, so a routine set on one thread is seen whole by a
// pool call on another.
std::atomic<TPoolBlockAllocator> GBlockAllocator{nullptr};

// The int32 cast holds because callers cap sizes at PoolLargestBlock (2^30) before a heap block is
// fetched.
std::uint8_t* NewHeapBlock(Cardinal ASize) {
    TPoolBlockAllocator Allocator = GBlockAllocator.load(std::memory_order_acquire);
    return Allocator ? Allocator(static_cast<std::int32_t>(ASize))
                     : AlignedAlloc8u(static_cast<std::int32_t>(ASize));
}

} // namespace

void SetPoolBlockAllocator(TPoolBlockAllocator AAllocator) {
    GBlockAllocator.store(AAllocator, std::memory_order_release);
}


// ---- TDFSmartBufferList ----

TDFSmartBufferList::~TDFSmartBufferList() {
    for (void* Block : BufferList)
        AlignedFree(Block);
}

void* TDFSmartBufferList::Allocate(std::uint64_t& AHeapAllocations) {
    // Any request restarts the countdown at free blocks + TrimGrace, counted before the pop: with
    // 3 free blocks it becomes 11, and 2 stay on the stack.
    FCountDown = static_cast<Cardinal>(BufferList.size()) + TDFSmartBufferManager::TrimGrace;
    if (!BufferList.empty()) {
        void* Block = BufferList.back();
        BufferList.pop_back();
        return Block;
    }
    // Room on the free stack for every block of the chain, made with the
    // block: a release (on whatever thread drops the last buffer) then never
    // takes memory.
    if (BufferList.capacity() < FBlocks + 1)
        BufferList.reserve(std::max<std::size_t>(FBlocks + 1, 2 * BufferList.capacity()));
    // The stack grows before the heap block is taken, so a failing reserve throws with no block to
    // lose.
    void* Block = NewHeapBlock(FSize);
    if (!Block)
        throw EOutOfMemory(SOutOfMemory);
    // Counted only after the heap succeeds, so FBlocks, and the room reserved for it, match the
    // blocks really made.
    ++FBlocks;
    ++AHeapAllocations;
    return Block;
}

void TDFSmartBufferList::Deallocate(void* ADataPtr) {
    BufferList.push_back(ADataPtr);
    // A block made while an earlier chain of this size lived now belongs here.
    FBlocks = std::max(FBlocks, BufferList.size());
    // A release is traffic too and restarts the countdown just as Allocate does.
    FCountDown = static_cast<Cardinal>(BufferList.size()) + TDFSmartBufferManager::TrimGrace;
}

// Trace with 2 free blocks after traffic: the countdown is 10; ticks 1 to 8 bring it to 2 and free
// nothing; tick 9 frees one block and tick 10 frees the last and returns true. A chain whose
// blocks are all handed out runs down the same way; its blocks come back later to a new chain of
// that size.
bool TDFSmartBufferList::DownSize() {
    if (FCountDown != 0) {
        --FCountDown;
        while (BufferList.size() > FCountDown) {
            AlignedFree(BufferList.back());
            BufferList.pop_back();
            --FBlocks;
        }
    }
    return FCountDown == 0;
}

// ---- TDFSmartBufferManager ----

TDFSmartBufferManager::~TDFSmartBufferManager() {
    StopTrimTimer();
    ReleaseMemory();
}

// Waiters only read the flag until it looks free and then retry the exchange, so a held lock is
// not written over and over. Spins counts both loops, and after 64 rounds each wait yields the
// thread instead of pausing.
void TDFSmartBufferManager::TSpinLock::LockContended() {
    for (int Spins = 0;; ++Spins) {
        while (FLocked.load(std::memory_order_relaxed)) {
            if (Spins++ < 64) {
#if defined(__x86_64__) || defined(__i386__)
                _mm_pause();
#endif
            } else {
                std::this_thread::yield();
            }
        }
        if (!FLocked.exchange(true, std::memory_order_acquire))
            return;
    }
}

namespace {

// The slot of ASize in the manager's table of chains found without a search:
// the exponent of a power of two (data blocks), 32 + ASize / 8 for other
// multiples of 8 below SmallObjectLimit (container objects), else -1.
inline int FastChainSlot(Cardinal ASize) {
    // A power of two maps to its exponent: 4096 goes to slot 12. Otherwise 48 goes to 32 + 6 = 38.
    if (ASize != 0 && (ASize & (ASize - 1)) == 0)
        return __builtin_ctz(ASize);
    if (ASize % 8 == 0 && ASize < TDFSmartBufferManager::SmallObjectLimit)
        return 32 + static_cast<int>(ASize / 8);
    return -1;
}

} // namespace

inline TDFSmartBufferList* TDFSmartBufferManager::ChainLocked(Cardinal ASize) {
    const int Slot = FastChainSlot(ASize);
    // A filled slot is the chain itself, with no search.
    if (Slot >= 0 && FFastChains[Slot])
        return FFastChains[Slot];
    return FindOrAddChainLocked(ASize, Slot);
}

// When the size has a slot, an empty slot proves that no chain of that size exists, because a
// chain with a slot is entered there when made and cleared when dropped. Only sizes without a slot
// need the linear search.
TDFSmartBufferList* TDFSmartBufferManager::FindOrAddChainLocked(Cardinal ASize, int ASlot) {
    if (ASlot < 0)
        for (TDFSmartBufferList* Chain : ChainsList)
            if (Chain->Size() == ASize)
                return Chain;
    auto* Chain = new TDFSmartBufferList(ASize);
    ChainsList.push_back(Chain);
    if (ASlot >= 0)
        FFastChains[ASlot] = Chain;
    return Chain;
}

// Only unlinks the chain; the caller deletes it. Clearing the slot keeps ChainLocked from
// returning a deleted chain.
void TDFSmartBufferManager::DropChainLocked(std::size_t AIndex) {
    TDFSmartBufferList* Chain = ChainsList[AIndex];
    const int Slot = FastChainSlot(Chain->Size());
    if (Slot >= 0)
        FFastChains[Slot] = nullptr;
    ChainsList.erase(ChainsList.begin() + static_cast<std::ptrdiff_t>(AIndex));
}

void* TDFSmartBufferManager::Allocate(Cardinal ASize) {
    if (ASize == 0)
        return nullptr;
    // Checked before the lock is taken, so an oversize request never makes a chain.
    if (ASize > PoolLargestBlock)
        throw EOutOfMemory(SOutOfMemory);
    std::lock_guard<TSpinLock> Guard(FLock);
    return ChainLocked(ASize)->Allocate(FHeapAllocations);
}

// The block joins the chain of ASize, so ASize must be the size it was allocated with.
void TDFSmartBufferManager::Deallocate(void* ADataPtr, Cardinal ASize) {
    if (!ADataPtr)
        return;
    std::lock_guard<TSpinLock> Guard(FLock);
    ChainLocked(ASize)->Deallocate(ADataPtr);
}

void TDFSmartBufferManager::AllocatePair(Cardinal AFirstSize, Cardinal ASecondSize, void*& AFirst, void*& ASecond) {
    // Sizes of 0 or above the cap go through the single calls, so they give null or throw exactly
    // as Allocate does.
    if (AFirstSize == 0 || ASecondSize == 0 || AFirstSize > PoolLargestBlock || ASecondSize > PoolLargestBlock) {
        AFirst = Allocate(AFirstSize);
        try {
            ASecond = Allocate(ASecondSize);
        } catch (...) {
            Deallocate(AFirst, AFirstSize);
            throw;
        }
        return;
    }
    std::lock_guard<TSpinLock> Guard(FLock);
    // The chain pointer stays valid when the second ChainLocked adds a chain, since chains are
    // separate heap objects.
    TDFSmartBufferList* First = ChainLocked(AFirstSize);
    AFirst = First->Allocate(FHeapAllocations);
    try {
        ASecond = ChainLocked(ASecondSize)->Allocate(FHeapAllocations);
    } catch (...) {
        First->Deallocate(AFirst);
        throw;
    }
}

void TDFSmartBufferManager::DeallocatePair(void* AFirst, Cardinal AFirstSize, void* ASecond, Cardinal ASecondSize) {
    std::lock_guard<TSpinLock> Guard(FLock);
    if (AFirst)
        ChainLocked(AFirstSize)->Deallocate(AFirst);
    if (ASecond)
        ChainLocked(ASecondSize)->Deallocate(ASecond);
}

// The pending slot is cleared before the block is returned, so a throw from PoolDeallocate cannot
// leave the same block pending a second time.
void FlushPendingBlock(TPendingPoolBlock& APending) {
    if (APending.Block) {
        TPendingPoolBlock Block = APending;
        APending = {};
        PoolDeallocate(Block.Block, Block.Size);
    }
}

// Each chain's destructor frees its free blocks. Clearing the slot table keeps stale chains from
// being found, and blocks still held by containers later start new chains when given back.
void TDFSmartBufferManager::ReleaseMemory() {
    std::lock_guard<TSpinLock> Guard(FLock);
    for (TDFSmartBufferList* Chain : ChainsList)
        delete Chain;
    ChainsList.clear();
    std::fill(std::begin(FFastChains), std::end(FFastChains), nullptr);
}

void TDFSmartBufferManager::DoTrim() {
    std::lock_guard<TSpinLock> Guard(FLock);
    try {
        for (std::size_t I = ChainsList.size(); I-- > 0;) {
            TDFSmartBufferList* Chain = ChainsList[I];
            if (Chain->DownSize()) {
                DropChainLocked(I);
                try {
                    delete Chain;
                } catch (...) {
                    // the chain is gone from the list either way
                }
            }
        }
    } catch (...) {
        // a failing pass ends quietly; the next tick tries again
    }
}

// Every WM_TIMER message runs one trim tick; other messages get the default handling.
void TDFSmartBufferManager::TimerMessage(TMessage& AMessage) {
    if (AMessage.Msg == WM_TIMER)
        DoTrim();
    else
        AMessage.Result = DefWindowProc(FTimerWindow, AMessage);
}

void TDFSmartBufferManager::StartTrimTimer() {
    if (FTimerWindow)
        return;
    // Timer id 1 is the one StopTrimTimer kills; an already running timer is left as it is.
    FTimerWindow = AllocateHWnd(TWndMethod::Bind<&TDFSmartBufferManager::TimerMessage>(this));
    SetTimer(FTimerWindow, 1, TrimInterval);
}

void TDFSmartBufferManager::StopTrimTimer() {
    if (!FTimerWindow)
        return;
    KillTimer(FTimerWindow, 1);
    DeallocateHWnd(FTimerWindow);
    FTimerWindow = nullptr;
}

std::vector<TDFSmartBufferManager::TChainInfo> TDFSmartBufferManager::Chains() {
    std::lock_guard<TSpinLock> Guard(FLock);
    std::vector<TChainInfo> Result;
    for (TDFSmartBufferList* Chain : ChainsList)
        Result.push_back({Chain->Size(), Chain->FreeCount(), Chain->CountDown()});
    return Result;
}

// Searches ChainsList, so it finds chains of any size, with or without a slot.
bool TDFSmartBufferManager::FindChain(Cardinal ASize, TChainInfo& AInfo) {
    std::lock_guard<TSpinLock> Guard(FLock);
    for (TDFSmartBufferList* Chain : ChainsList)
        if (Chain->Size() == ASize) {
            AInfo = {Chain->Size(), Chain->FreeCount(), Chain->CountDown()};
            return true;
        }
    return false;
}

std::uint64_t TDFSmartBufferManager::HeapAllocations() {
    std::lock_guard<TSpinLock> Guard(FLock);
    return FHeapAllocations;
}

TDFSmartBufferManager& SmartBufferManager() {
    // A function-local static is made once even when several threads call first.
    static TDFSmartBufferManager* Manager = new TDFSmartBufferManager;
    return *Manager;
}

void* PoolAllocate(Cardinal ASize) { return SmartBufferManager().Allocate(ASize); }
void PoolDeallocate(void* ADataPtr, Cardinal ASize) { SmartBufferManager().Deallocate(ADataPtr, ASize); }
void PoolReleaseMemory() { SmartBufferManager().ReleaseMemory(); }

// ---- TDFSmartBuffer ----

// A container with no transport is fresh (or gone): no other thread can
// reach it, so its first holder sets the counts with a plain store. Likewise
// the holder of the only transport is the only one that can change the
// counts, so its release needs no atomic exchange. Both spare the atomic
// read-modify-write on the common path of a buffer made, used and dropped.
void TDFSmartBuffer::AddReff(bool OwnsData) {
    // OwnsData adds one owner and one transport, OneOwner | 1, to the word; otherwise one
    // transport only.
    const std::uint64_t Add = OwnsData ? OneOwner + 1 : 1;
    if (FCounts.load(std::memory_order_acquire) == 0)
        FCounts.store(Add, std::memory_order_release);
    else
        FCounts.fetch_add(Add, std::memory_order_acq_rel);
}

void TDFSmartBuffer::RemoveReff(bool OwnsData) {
    std::uint64_t Counts = FCounts.load(std::memory_order_acquire);
    // The last transport frees the container without writing the counts, since no other holder can
    // reach them.
    if ((Counts & TransportsMask) == 1) {
        Free();
        return;
    }
    std::uint64_t Next;
    // Takes one owner when OwnsData and an owner is left, and one transport when any is left. With
    // 2 owners and 3 transports and OwnsData, the result is 1 and 2. A failed exchange reloads
    // Counts and the step is worked out again.
    do {
        Next = Counts;
        if (OwnsData && (Next >> OwnersShift) > 0)
            Next -= OneOwner;
        if ((Next & TransportsMask) > 0)
            --Next;
        else if (Next == Counts)
            return; // no transport left and no owner to remove
    } while (!FCounts.compare_exchange_weak(Counts, Next, std::memory_order_acq_rel, std::memory_order_acquire));
    // Counts holds the word the exchange replaced, so this call took the last transport when
    // another holder dropped its own between the first load and the exchange.
    if ((Counts & TransportsMask) == 1)
        Free();
}

// Removes one owner when any is left and leaves the transport count alone; a failed exchange
// reloads Counts and the test runs again.
void TDFSmartBuffer::RemoveOwnerShip() {
    std::uint64_t Counts = FCounts.load(std::memory_order_relaxed);
    while ((Counts >> OwnersShift) > 0 &&
           !FCounts.compare_exchange_weak(Counts, Counts - OneOwner, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
    }
}

// Zero owners also counts as single, so MakeUnique leaves such a container alone.
bool TDFSmartBuffer::SingleOwner() { return (FCounts.load(std::memory_order_acquire) >> OwnersShift) < 2; }

TDFSmartBuffer* TDFSmartBuffer::Clone(bool Preserve) { return ::Create<TDFSmartBuffer>(this, Preserve); }

void TDFSmartBuffer::CopyFrom(TDFSmartBuffer* Other) {
    Cardinal Count = std::min(GetAllocatedSize(), Other->GetAllocatedSize());
    // Skipped when both containers share one block, as memcpy needs separate ranges.
    if (Count > 0 && GetRawData() != Other->GetRawData())
        std::memcpy(GetRawData(), Other->GetRawData(), Count);
}

Integer TDFSmartBuffer::CountOwners() {
    return static_cast<Integer>(FCounts.load(std::memory_order_acquire) >> OwnersShift);
}

Integer TDFSmartBuffer::CountTransports() {
    return static_cast<Integer>(FCounts.load(std::memory_order_acquire) & TransportsMask);
}

// ---- TDFSmartMemoryBuffer ----

TDFSmartMemoryBuffer::TDFSmartMemoryBuffer(const void* Data, std::uint64_t ASize, bool ExactSize) {
    // The block is rounded up to a size class; only ASize bytes are copied and the rest stays
    // undefined.
    AllocateBlock(ASize);
    if (Data && ASize > 0)
        std::memcpy(FDataPtr, Data, static_cast<std::size_t>(ASize));
}

TDFSmartMemoryBuffer::TDFSmartMemoryBuffer(TDFSmartMemoryBuffer* Other, bool Preserve) {
    // Other's size is already a power of two, so the new block is the same size and Preserve
    // copies all of it.
    AllocateBlock(Other->FAllocatedSize);
    if (Preserve)
        std::memcpy(FDataPtr, Other->FDataPtr, FAllocatedSize);
}

TDFSmartBuffer* TDFSmartMemoryBuffer::Clone(bool Preserve) {
    // Asks for exactly FAllocatedSize, so the block taken together with the object memory is the
    // one AllocateBlock claims.
    return CreatePooledContainer<TDFSmartMemoryBuffer>(FAllocatedSize, this, Preserve);
}
