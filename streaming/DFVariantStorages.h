// Unit DFVariantStorages: two small thread-safe first-in, first-out lists that
// carry work between threads: buffers waiting for the main thread
// (TDFBufferList) and notify operations waiting for a worker (TDFOperationList).
//
// Ownership: each entry holds one reference; a popped entry's reference passes
// to the caller.
// Threads: every call is atomic: the buffer list under its own critical
// section, the operation list under the write lock of its (possibly shared)
// framework lock.
#pragma once

#include "framework/PNPinsLocks.h"
#include "framework/PNPinsOperations.h"
#include "platform/core/PlatformRingQueue.h"
#include "streaming/DFSimpleDataBuffer.h"

class TDFBufferList : public TObject {
    PN_CLASS(TDFBufferList, TObject)
    TDFBufferList();
    ~TDFBufferList() override;

    // Stores a copy sharing AValue's data. Queue false stores it only when the
    // list is empty (the waiting buffer stays, the new one is dropped).
    // True when the copy was stored.
    bool Add(const IPtr<IDFData>& AValue, bool Queue);
    void GetVarItem(Integer Index, IPtr<IDFData>& Item);
    void Delete(Integer Index);
    bool PopFirst(IPtr<IDFData>& AValue);
    bool PopLast(IPtr<IDFData>& AValue);
    // Removes every entry; returns how many there were.
    Integer Clear();
    Integer Count();

private:
    TRingQueue<IPtr<IDFDataBuffer>> FList; // guarded by FSection
    TPNCriticalSection* FSection;
};

class TDFOperationList : public TObject {
    PN_CLASS(TDFOperationList, TObject)
    // Shares ALock, or makes a private lock when ALock is empty.
    explicit TDFOperationList(const IPtr<IPNLock>& ALock = {});

    // Appends; with SingleItem only the pushed entry is kept. Returns the
    // number of entries (0 when the lock could not be taken: nothing changed).
    Integer Push(const IPtr<IPNNotifyOperation>& AValue, bool SingleItem = false);
    // Puts an operation back at the front, so that it is taken next.
    Integer PushBack(const IPtr<IPNNotifyOperation>& AValue);
    IPtr<IPNNotifyOperation> Pop();
    IPtr<IPNNotifyOperation> Peek();
    Integer ItemsCount();
    void Clear();

private:
    TRingQueue<IPtr<IPNNotifyOperation>> FList; // guarded by FLock
    IPtr<IPNLock> FLock;
};
