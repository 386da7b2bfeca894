#include "framework/CBComponentLock.h"

#include <cmath>
#include <type_traits>

namespace {
// Whether the setter leaves AField as it is for ANew: exact equality, and for
// floats a NaN as the new value counts as equal (it is never stored). A field
// that holds NaN still takes a number, or it could never change again.
template <class T> bool SetterEquals(const T& AField, const T& ANew) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(ANew))
            return true;
        return AField == ANew;
    } else if constexpr (std::is_same_v<T, TDateTime>) {
        return SetterEquals(AField.Value, ANew.Value);
    } else {
        return AField == ANew;
    }
}

// The minimum rule replaces everything not >= the minimum (a NaN included);
// the maximum rule only what is > the maximum (a NaN passes, and then changes
// nothing).
template <class T> T ClampMin(T AValue, T AMin) { return AValue >= AMin ? AValue : AMin; }
template <class T> T ClampMax(T AValue, T AMax) { return AValue > AMax ? AMax : AValue; }
} // namespace

bool TCBBasicLock::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<ICBLock, IPNLock>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
}

template <class T>
bool TCBBasicLock::DoSet(T& PropValue, const T& AValue, TCBPropUpdateFunc AUpdatedFunc, bool ANotify) {
    IPtr<IPNLockSection> Section = WriteLock();
    if (SetterEquals(PropValue, AValue))
        return false;
    PropValue = AValue;
    if (AUpdatedFunc)
        AUpdatedFunc();
    if (ANotify && FNotify)
        FNotify();
    return true;
}

template <class T> T TCBBasicLock::DoGet(const T& APropValue) {
    IPtr<IPNLockSection> Section = ReadLock();
    T Value = APropValue;
    return Value;
}

#define PN_DEFINE_SETTER(T)                                                                        \
    bool TCBBasicLock::Setter(T& PropValue, T AValue, TCBPropUpdateFunc AUpdatedFunc) {            \
        return DoSet<T>(PropValue, AValue, AUpdatedFunc, !std::is_same_v<T, TDFSynchronizeType>);  \
    }
PN_CBLOCK_SETTER_TYPES(PN_DEFINE_SETTER)
#undef PN_DEFINE_SETTER

bool TCBBasicLock::Setter(TGPColor& PropValue, TGPColor AValue, TCBPropUpdateFunc AUpdatedFunc, Boolean) {
    return DoSet<TGPColor>(PropValue, AValue, AUpdatedFunc, true);
}

#define PN_DEFINE_RANGE(T)                                                                         \
    bool TCBBasicLock::SetterMin(T& PropValue, T AValue, T AMinValue, TCBPropUpdateFunc AUpdatedFunc) { \
        return DoSet<T>(PropValue, ClampMin(AValue, AMinValue), AUpdatedFunc, true);               \
    }                                                                                              \
    bool TCBBasicLock::SetterMax(T& PropValue, T AValue, T AMaxValue, TCBPropUpdateFunc AUpdatedFunc) { \
        return DoSet<T>(PropValue, ClampMax(AValue, AMaxValue), AUpdatedFunc, true);               \
    }                                                                                              \
    bool TCBBasicLock::SetterMinMax(T& PropValue, T AValue, T AMinValue, T AMaxValue,              \
                                    TCBPropUpdateFunc AUpdatedFunc) {                              \
        return DoSet<T>(PropValue, ClampMax(ClampMin(AValue, AMinValue), AMaxValue), AUpdatedFunc, \
                        true);                                                                     \
    }
PN_CBLOCK_RANGE_TYPES(PN_DEFINE_RANGE)
#undef PN_DEFINE_RANGE

#define PN_DEFINE_GETTER(T)                                                                        \
    T TCBBasicLock::Getter(const T& APropValue) { return DoGet<T>(APropValue); }
PN_CBLOCK_GETTER_TYPES(PN_DEFINE_GETTER)
#undef PN_DEFINE_GETTER

// TCBLock

TCBLock::TCBLock(TCBPropUpdateFunc ANotify) : TCBBasicLock(ANotify), FLock(Create<TPNLock>()) {}

TCBLock::TCBLock(const IPtr<ICBLock>& ALock, TCBPropUpdateFunc ANotify)
    : TCBBasicLock(ANotify), FLock(ALock->Instance()) {}

IPtr<ICBLock> TCBLock::New(TCBPropUpdateFunc ANotify) {
    return IPtr<ICBLock>(::Create<TCBLock>(ANotify));
}

IPtr<ICBLock> TCBLock::NewCopy(const IPtr<ICBLock>& ALock, TCBPropUpdateFunc ANotify) {
    return IPtr<ICBLock>(::Create<TCBLock>(ALock, ANotify));
}

// TCBPairedLock

namespace {

// AStep's section of the first lock, then of the second, held as one
// section that releases them in reverse.
IPtr<IPNLockSection> TakeBoth(IPNLock* AFirst, IPNLock* ASecond, IPtr<IPNLockSection> (IPNLock::*AStep)()) {
    IPtr<IPNLockSection> First = (AFirst->*AStep)();
    IPtr<IPNLockSection> Second = (ASecond->*AStep)();
    return IPtr<IPNLockSection>(Create<TCBPairedLockSection>(First, Second));
}

} // namespace

IPtr<IPNLockSection> TCBPairedLock::ReadLock() {
    return TakeBoth(FFirstLock.Get(), FSecondLock.Get(), &IPNLock::ReadLock);
}

IPtr<IPNLockSection> TCBPairedLock::WriteLock() {
    return TakeBoth(FFirstLock.Get(), FSecondLock.Get(), &IPNLock::WriteLock);
}

IPtr<IPNLockSection> TCBPairedLock::StopLock() {
    return TakeBoth(FFirstLock.Get(), FSecondLock.Get(), &IPNLock::StopLock);
}

IPtr<IPNLockSection> TCBPairedLock::UnlockAll() {
    IPtr<IPNLockSection> First = FFirstLock->UnlockAll();
    IPtr<IPNLockSection> Second = FSecondLock->UnlockAll();
    // Held as (second, first) so that the release re-takes the first lock
    // before the second, the pair's one order: re-taking the second first
    // deadlocks against a thread that holds the first and waits for the second.
    return IPtr<IPNLockSection>(Create<TCBPairedLockSection>(Second, First));
}

IPtr<IPNLockSection> TCBPairedLock::UnlockAllLockInOrder(const IPtr<IPNLock>& AFirstLock) {
    IPtr<IPNLockSection> Second = FSecondLock->UnlockAllLockInOrder(AFirstLock);
    IPtr<IPNLockSection> First = FFirstLock->UnlockAllLockInOrder(AFirstLock);
    return IPtr<IPNLockSection>(Create<TCBPairedLockSection>(Second, First));
}

TCBPairedLockSection::~TCBPairedLockSection() {
    FSecondSection.Reset();
    FFirstSection.Reset();
}
