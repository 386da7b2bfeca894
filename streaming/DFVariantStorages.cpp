// Unit DFVariantStorages: buffer and operation lists.
#include "streaming/DFVariantStorages.h"

TDFBufferList::TDFBufferList() : FSection(Create<TPNCriticalSection>()) {}

TDFBufferList::~TDFBufferList() {
    // The list is emptied while the section still exists, and the section is freed last.
    FList.clear();
    FSection->Free();
}

bool TDFBufferList::Add(const IPtr<IDFData>& AValue, bool Queue) {
    if (!AValue)
        return false;
    // The copy is made outside the section. A value whose copy does not expose IDFDataBuffer is
    // refused with false.
    IPtr<IDFDataBuffer> Copy = Supports<IDFDataBuffer>(AValue->GetInstance()->MakeIntfCopy());
    if (!Copy)
        return false;
    TPNCriticalSectionGuard Guard(FSection);
    // With Queue false, an older waiting buffer wins: the new copy is dropped and false is
    // returned.
    if (!Queue && !FList.empty())
        return false;
    FList.push_back(std::move(Copy));
    return true;
}

void TDFBufferList::GetVarItem(Integer Index, IPtr<IDFData>& Item) {
    TPNCriticalSectionGuard Guard(FSection);
    CheckIndex(Index, Cardinal(FList.size()));
    // Entries are stored as IDFDataBuffer and queried back as IDFData for the caller.
    Item = Supports<IDFData>(FList[std::size_t(Index)]);
}

void TDFBufferList::Delete(Integer Index) {
    TPNCriticalSectionGuard Guard(FSection);
    CheckIndex(Index, Cardinal(FList.size()));
    FList.erase(std::size_t(Index));
}

bool TDFBufferList::PopFirst(IPtr<IDFData>& AValue) {
    TPNCriticalSectionGuard Guard(FSection);
    if (FList.empty())
        return false;
    AValue = Supports<IDFData>(FList.take_front());
    return true;
}

bool TDFBufferList::PopLast(IPtr<IDFData>& AValue) {
    TPNCriticalSectionGuard Guard(FSection);
    if (FList.empty())
        return false;
    AValue = Supports<IDFData>(FList.take_back());
    return true;
}

Integer TDFBufferList::Clear() {
    // The list is swapped out under the section, and Dropped is destroyed after the guard ends, so
    // the buffer references are released without holding the lock.
    TRingQueue<IPtr<IDFDataBuffer>> Dropped;
    {
        TPNCriticalSectionGuard Guard(FSection);
        std::swap(Dropped, FList);
    }
    return Integer(Dropped.size()); // references dropped outside the section
}

Integer TDFBufferList::Count() {
    TPNCriticalSectionGuard Guard(FSection);
    return Integer(FList.size());
}

TDFOperationList::TDFOperationList(const IPtr<IPNLock>& ALock)
    : FLock(ALock ? ALock : IPtr<IPNLock>(Create<TPNLock>())) {}

Integer TDFOperationList::Push(const IPtr<IPNNotifyOperation>& AValue, bool SingleItem) {
    auto Section = FLock->WriteLock();
    // If the lock cannot be taken, the list is left untouched and 0 is reported.
    if (!Section)
        return 0;
    FList.push_back(AValue);
    // With SingleItem, older entries are discarded from the front. After three pushes the list
    // holds only the last one, and 1 is returned.
    while (SingleItem && FList.size() > 1)
        FList.pop_front();
    return Integer(FList.size());
}

Integer TDFOperationList::PushBack(const IPtr<IPNNotifyOperation>& AValue) {
    auto Section = FLock->WriteLock();
    if (!Section)
        return 0;
    // Inserting at the front makes this operation the next one Pop returns.
    FList.push_front(AValue);
    return Integer(FList.size());
}

IPtr<IPNNotifyOperation> TDFOperationList::Pop() {
    auto Section = FLock->WriteLock();
    if (!Section || FList.empty())
        return {};
    return FList.take_front();
}

IPtr<IPNNotifyOperation> TDFOperationList::Peek() {
    auto Section = FLock->WriteLock();
    if (!Section || FList.empty())
        return {};
    return FList.front();
}

Integer TDFOperationList::ItemsCount() {
    auto Section = FLock->ReadLock();
    if (!Section)
        return 0;
    return Integer(FList.size());
}

void TDFOperationList::Clear() {
    // Dropped is declared before the lock section, so it is destroyed after the section ends and
    // the operations are released outside the lock.
    TRingQueue<IPtr<IPNNotifyOperation>> Dropped;
    auto Section = FLock->WriteLock();
    if (!Section)
        return;
    std::swap(Dropped, FList);
}
