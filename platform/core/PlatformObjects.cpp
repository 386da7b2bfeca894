#include "platform/core/PlatformObjects.h"

#include <algorithm>
#include <exception>
#include <mutex>

const TClassInfo& TObject::StaticClass() {
    static const TClassInfo Info = [] {
        TClassInfo I;
        I.Name = "TObject";
        I.NewDefault = []() -> TObject* { return ::Create<TObject>(); };
        return I;
    }();
    return Info;
}

void TObject::Free() {
    // An object whose BeforeDestruction raises (a handler that ran while it
    // stopped) is deleted all the same, its destructors freeing what it
    // holds; the exception passes on once the object is gone. Kept alive, it
    // would be a leak that nothing can free again.
    std::exception_ptr Raised;
    try {
        BeforeDestruction();
    } catch (...) {
        Raised = std::current_exception();
    }
    if (!DeferDelete())
        delete this;
    if (Raised)
        std::rethrow_exception(Raised);
}

bool TClassInfo::InheritsFrom(const TClassInfo& AClass) const {
    for (const TClassInfo* C = this; C; C = C->Parent)
        if (C == &AClass)
            return true;
    return false;
}

bool TClassInfo::InheritsFrom(std::string_view AClassName) const {
    for (const TClassInfo* C = this; C; C = C->Parent)
        if (AClassName == C->Name)
            return true;
    return false;
}

std::vector<const TPropInfo*> TClassInfo::Properties() const {
    std::vector<const TPropInfo*> Result;
    if (Parent)
        Result = Parent->Properties();
    for (const TPropInfo& P : OwnProperties)
        Result.push_back(&P);
    return Result;
}

const TPropInfo* TClassInfo::FindProperty(std::string_view AName) const {
    // The most derived declaration wins.
    for (const TClassInfo* C = this; C; C = C->Parent)
        for (const TPropInfo& P : C->OwnProperties)
            if (P.Name == AName)
                return &P;
    return nullptr;
}

TObject* TClassInfo::Create() const {
    if (!NewDefault)
        throw EAbstractError(Format("Cannot create an instance of %s", Name));
    return NewDefault();
}

TObject* TClassInfo::Create(TComponent* AOwner) const {
    if (!NewOwned)
        throw EAbstractError(Format("Cannot create an instance of %s with an owner", Name));
    return NewOwned(AOwner);
}

namespace {
struct TClassRegistry {
    std::mutex Lock;
    std::vector<const TClassInfo*> Classes; // guarded by Lock
};
TClassRegistry& Registry() {
    static TClassRegistry R;
    return R;
}
} // namespace

void RegisterClass(const TClassInfo& AClass) {
    TClassRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    for (const TClassInfo*& C : R.Classes)
        if (std::string_view(C->Name) == AClass.Name) {
            C = &AClass;
            return;
        }
    R.Classes.push_back(&AClass);
}

void UnRegisterClass(const TClassInfo& AClass) {
    TClassRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    std::erase(R.Classes, &AClass);
}

const TClassInfo* GetClass(std::string_view AName) {
    TClassRegistry& R = Registry();
    std::lock_guard<std::mutex> Guard(R.Lock);
    for (const TClassInfo* C : R.Classes)
        if (AName == C->Name)
            return C;
    return nullptr;
}

const TClassInfo& FindClass(std::string_view AName) {
    if (const TClassInfo* C = GetClass(AName))
        return *C;
    throw EConvertError(Format("Class %.*s not found", static_cast<int>(AName.size()), AName.data()));
}

HRESULT TInterfacedObject::QueryInterface(const TGUID& IID, void** Obj) {
    *Obj = nullptr;
    return GetInterface(IID, Obj) ? S_OK : E_NOINTERFACE;
}

std::int32_t TInterfacedObject::_AddRef() {
    return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::int32_t TInterfacedObject::_Release() {
    // The caller holds a reference, so a count of 1 is the caller's only one:
    // no other thread holds a reference from which to take another, and the
    // object can go without an atomic step. The acquire pairs with the
    // release of every earlier _Release.
    if (FRefCount.load(std::memory_order_acquire) == 1) {
        FRefCount.store(0, std::memory_order_relaxed);
        Free();
        return 0;
    }
    std::int32_t Count = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (Count == 0)
        Free();
    return Count;
}

bool TInterfacedObject::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IInterface>(this, IID, Obj);
}

// Property access by name.
bool TPropInfo::IsStored(TObject* Obj) const {
    if (!StoredAlways)
        return false;
    return !StoredTest || StoredTest(Obj);
}

const TPropInfo* FindPropInfo(const TObject* AObject, std::string_view AName) {
    return AObject ? AObject->ClassType().FindProperty(AName) : nullptr;
}

static const TPropInfo& RequireProp(const TObject* AObject, std::string_view AName) {
    const TPropInfo* P = FindPropInfo(AObject, AName);
    if (!P)
        throw EPropertyError(
            Format("Property %.*s does not exist", static_cast<int>(AName.size()), AName.data()));
    return *P;
}

TValue GetPropValue(TObject* AObject, std::string_view AName) {
    return RequireProp(AObject, AName).Get(AObject);
}

void SetPropValue(TObject* AObject, std::string_view AName, const TValue& AValue) {
    const TPropInfo& P = RequireProp(AObject, AName);
    if (!P.Set)
        throw EPropertyError("Property " + P.Name + " is read-only");
    P.Set(AObject, AValue);
}

std::vector<const TPropInfo*> GetPropListSorted(const TObject* AObject) {
    std::vector<const TPropInfo*> List = AObject->ClassType().Properties();
    std::stable_sort(List.begin(), List.end(),
                     [](const TPropInfo* A, const TPropInfo* B) { return A->Name < B->Name; });
    return List;
}
