#include "streaming/DFInternalStore.h"

#include <cstring>

#include "primitives/dispatch/PrimitiveSupport.h"

namespace {

std::atomic<TPoolBlockAllocator> GBlockAllocator{nullptr};

std::uint8_t* NewHeapBlock(Cardinal ASize) {
    TPoolBlockAllocator Allocator = GBlockAllocator.load(std::memory_order_acquire);
    return Allocator ? Allocator(static_cast<std::int32_t>(ASize))
                     : AlignedAlloc8u(static_cast<std::int32_t>(ASize));
}

} // namespace

void SetPoolBlockAllocator(TPoolBlockAllocator AAllocator) {
    GBlockAllocator.store(AAllocator, std::memory_order_release);
}

Cardinal BlockSizeFor(std::uint64_t ASize) {
    for (int I = 2; I <= 30; ++I)
        if ((std::uint64_t(1) << I) >= ASize)
            return Cardinal(1) << I;
    return PoolLargestBlock;
}

// ---- TDFSmartBufferList ----

TDFSmartBufferList::~TDFSmartBufferList() {
    for (void* Block : BufferList)
        AlignedFree(Block);
}

void* TDFSmartBufferList::Allocate(std::uint64_t& AHeapAllocations) {
    FCountDown = static_cast<Cardinal>(BufferList.size()) + TDFSmartBufferManager::TrimGrace;
    if (!BufferList.empty()) {
        void* Block = BufferList.back();
        BufferList.pop_back();
        return Block;
    }
    void* Block = NewHeapBlock(FSize);
    if (!Block)
        throw EOutOfMemory(SOutOfMemory);
    ++AHeapAllocations;
    return Block;
}

void TDFSmartBufferList::Deallocate(void* ADataPtr) {
    BufferList.push_back(ADataPtr);
    FCountDown = static_cast<Cardinal>(BufferList.size()) + TDFSmartBufferManager::TrimGrace;
}

bool TDFSmartBufferList::DownSize() {
    if (FCountDown != 0) {
        --FCountDown;
        while (BufferList.size() > FCountDown) {
            AlignedFree(BufferList.back());
            BufferList.pop_back();
        }
    }
    return FCountDown == 0;
}

// ---- TDFSmartBufferManager ----

TDFSmartBufferManager::~TDFSmartBufferManager() {
    StopTrimTimer();
    ReleaseMemory();
}

TDFSmartBufferList* TDFSmartBufferManager::ChainLocked(Cardinal ASize) {
    for (TDFSmartBufferList* Chain : ChainsList)
        if (Chain->Size() == ASize)
            return Chain;
    auto* Chain = new TDFSmartBufferList(ASize);
    ChainsList.push_back(Chain);
    return Chain;
}

void* TDFSmartBufferManager::Allocate(Cardinal ASize) {
    if (ASize == 0)
        return nullptr;
    if (ASize > PoolLargestBlock)
        throw EOutOfMemory(SOutOfMemory);
    std::lock_guard<std::mutex> Guard(FLock);
    return ChainLocked(ASize)->Allocate(FHeapAllocations);
}

void TDFSmartBufferManager::Deallocate(void* ADataPtr, Cardinal ASize) {
    if (!ADataPtr)
        return;
    std::lock_guard<std::mutex> Guard(FLock);
    ChainLocked(ASize)->Deallocate(ADataPtr);
}

void TDFSmartBufferManager::ReleaseMemory() {
    std::lock_guard<std::mutex> Guard(FLock);
    for (TDFSmartBufferList* Chain : ChainsList)
        delete Chain;
    ChainsList.clear();
}

void TDFSmartBufferManager::DoTrim() {
    std::lock_guard<std::mutex> Guard(FLock);
    try {
        for (std::size_t I = ChainsList.size(); I-- > 0;) {
            TDFSmartBufferList* Chain = ChainsList[I];
            if (Chain->DownSize()) {
                ChainsList.erase(ChainsList.begin() + static_cast<std::ptrdiff_t>(I));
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

void TDFSmartBufferManager::TimerMessage(TMessage& AMessage) {
    if (AMessage.Msg == WM_TIMER)
        DoTrim();
    else
        AMessage.Result = DefWindowProc(FTimerWindow, AMessage);
}

void TDFSmartBufferManager::StartTrimTimer() {
    if (FTimerWindow)
        return;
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
    std::lock_guard<std::mutex> Guard(FLock);
    std::vector<TChainInfo> Result;
    for (TDFSmartBufferList* Chain : ChainsList)
        Result.push_back({Chain->Size(), Chain->FreeCount(), Chain->CountDown()});
    return Result;
}

bool TDFSmartBufferManager::FindChain(Cardinal ASize, TChainInfo& AInfo) {
    std::lock_guard<std::mutex> Guard(FLock);
    for (TDFSmartBufferList* Chain : ChainsList)
        if (Chain->Size() == ASize) {
            AInfo = {Chain->Size(), Chain->FreeCount(), Chain->CountDown()};
            return true;
        }
    return false;
}

std::uint64_t TDFSmartBufferManager::HeapAllocations() {
    std::lock_guard<std::mutex> Guard(FLock);
    return FHeapAllocations;
}

TDFSmartBufferManager& SmartBufferManager() {
    static TDFSmartBufferManager* Manager = new TDFSmartBufferManager;
    return *Manager;
}

void* PoolAllocate(Cardinal ASize) { return SmartBufferManager().Allocate(ASize); }
void PoolDeallocate(void* ADataPtr, Cardinal ASize) { SmartBufferManager().Deallocate(ADataPtr, ASize); }
void PoolReleaseMemory() { SmartBufferManager().ReleaseMemory(); }

// ---- TDFSmartBuffer ----

void TDFSmartBuffer::AddReff(bool OwnsData) {
    FCriticalSection.Enter();
    if (OwnsData)
        ++FCountOwners;
    ++FCountTransports;
    FCriticalSection.Leave();
}

void TDFSmartBuffer::RemoveReff(bool OwnsData) {
    bool Last = false;
    FCriticalSection.Enter();
    if (OwnsData && FCountOwners > 0)
        --FCountOwners;
    if (FCountTransports > 0) {
        --FCountTransports;
        Last = FCountTransports == 0;
    }
    FCriticalSection.Leave();
    if (Last)
        Free();
}

void TDFSmartBuffer::RemoveOwnerShip() {
    FCriticalSection.Enter();
    if (FCountOwners > 0)
        --FCountOwners;
    FCriticalSection.Leave();
}

bool TDFSmartBuffer::SingleOwner() {
    FCriticalSection.Enter();
    bool Result = FCountOwners < 2;
    FCriticalSection.Leave();
    return Result;
}

TDFSmartBuffer* TDFSmartBuffer::Clone(bool Preserve) { return ::Create<TDFSmartBuffer>(this, Preserve); }

void TDFSmartBuffer::CopyFrom(TDFSmartBuffer* Other) {
    Cardinal Count = std::min(GetAllocatedSize(), Other->GetAllocatedSize());
    if (Count > 0 && GetRawData() != Other->GetRawData())
        std::memcpy(GetRawData(), Other->GetRawData(), Count);
}

Integer TDFSmartBuffer::CountOwners() {
    FCriticalSection.Enter();
    Integer Result = FCountOwners;
    FCriticalSection.Leave();
    return Result;
}

Integer TDFSmartBuffer::CountTransports() {
    FCriticalSection.Enter();
    Integer Result = FCountTransports;
    FCriticalSection.Leave();
    return Result;
}

// ---- TDFSmartMemoryBuffer ----

TDFSmartMemoryBuffer::TDFSmartMemoryBuffer(std::uint64_t ASize, bool ExactSize) { AllocateBlock(ASize); }

TDFSmartMemoryBuffer::TDFSmartMemoryBuffer(const void* Data, std::uint64_t ASize, bool ExactSize) {
    AllocateBlock(ASize);
    if (Data && ASize > 0)
        std::memcpy(FDataPtr, Data, static_cast<std::size_t>(ASize));
}

TDFSmartMemoryBuffer::TDFSmartMemoryBuffer(TDFSmartMemoryBuffer* Other, bool Preserve) {
    AllocateBlock(Other->FAllocatedSize);
    if (Preserve)
        std::memcpy(FDataPtr, Other->FDataPtr, FAllocatedSize);
}

TDFSmartBuffer* TDFSmartMemoryBuffer::Clone(bool Preserve) {
    return ::Create<TDFSmartMemoryBuffer>(this, Preserve);
}
