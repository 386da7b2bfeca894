/*
 * Interface lookup and reference counting for the notify operation and object list types, plus a
 * helper that stores an object list in an interface list as a plain IInterface. TPNObjectList
 * counts its references atomically and frees itself when the count reaches zero.
 */
#include "framework/PNPinsOperations.h"

std::atomic<Cardinal> OperationCounter{0};

bool TPNNotifyOperation::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IPNNotifyOperation>(this, IID, Obj) ||
           TInterfacedObject::GetInterface(IID, Obj);
}

HRESULT TPNObjectList::QueryInterface(const TGUID& IID, void** Obj) {
    *Obj = nullptr;
    return GetInterface(IID, Obj) ? S_OK : E_NOINTERFACE;
}

std::int32_t TPNObjectList::_AddRef() { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

std::int32_t TPNObjectList::_Release() {
    std::int32_t Count = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (Count == 0)
        Free(); // the items are not owned
    return Count;
}

bool TPNObjectList::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IInterface>(this, IID, Obj);
}

void AddObjectList(TInterfaceList& AList, const IPtr<IPNObjectList>& AObjectList) {
    AList.Add(IPtr<IInterface>(AObjectList.Get()));
}
