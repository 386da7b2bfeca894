// Unit CBComponent, component lock: ICBLock is the framework lock (IPNLock)
// extended by typed property setters and getters, so that every property of
// every component follows one rule. A property writer calls Setter (or
// SetterMin, SetterMax, SetterMinMax) with its field, the new value and an
// optional update routine:
//   1. SetterMin/Max/MinMax clamp the value first (outside the lock);
//   2. under the write lock: an equal value changes nothing and returns false;
//   3. otherwise the field is assigned, the update routine runs, then the
//      lock's notify (its owner's PropertyChanged; the TDFSynchronizeType
//      overload skips the notify), and the result is true.
// Equality is exact; for floats a NaN as the new value counts as equal, so it
// is never stored, while a field holding NaN can still take a number. Getters
// copy the field under the read lock.
//
// TCBLock stands for one TPNLock (new, or shared by CreateCopy with its own
// notify); TCBPairedLock takes two locks, first then second, and gives them
// back in reverse; its unlock-all section also re-takes them first, then second.
//
// Ownership: locks and sections are reference counted; locks made by
// CreateCopy share the underlying TPNLock.
// Threads: any thread. The notify runs under the write lock: it may call
// further setters of the same owner but must not wait for other threads.
#pragma once

#include <string>

#include "framework/PNPinsLocks.h"
#include "platform/core/PlatformMethods.h"

using TCBPropUpdateFunc = TMethod<void()>;

enum TDFClockSource : Byte { csInternal, csExternal };
enum TDFSynchronizeType : Byte { stNone, stSingleBuffer, stQueue };
PN_ENUM_NAMES(TDFClockSource, "csInternal", "csExternal")
PN_ENUM_NAMES(TDFSynchronizeType, "stNone", "stSingleBuffer", "stQueue")

// Value types of the setters (TGPColor has its own declaration, below).
#define PN_CBLOCK_SETTER_TYPES(X)                                                                  \
    X(TColor) X(TCursor) X(Integer) X(SmallInt) X(Int64) X(Cardinal) X(Word) X(Byte) X(Single)     \
    X(Real) X(Boolean) X(std::string) X(AnsiString) X(Char) X(TDateTime) X(TDFClockSource)         \
    X(TDFSynchronizeType)
// Value types of SetterMin, SetterMax and SetterMinMax.
#define PN_CBLOCK_RANGE_TYPES(X) X(Integer) X(Int64) X(Cardinal) X(Word) X(Byte) X(Single) X(Real)
// Value types of the getters.
#define PN_CBLOCK_GETTER_TYPES(X)                                                                  \
    X(Integer) X(Int64) X(Cardinal) X(Byte) X(Word) X(Extended) X(Single) X(Boolean) X(std::string)  \
    X(Char) X(TDateTime)

struct ICBLock : IPNLock {
    static constexpr TGUID IID = MakeGUID("{41898A42-8C0F-4C05-AEE4-C2DE0BAB1869}");

#define PN_DECLARE_SETTER(T)                                                                       \
    virtual bool Setter(T& PropValue, T AValue, TCBPropUpdateFunc AUpdatedFunc = {}) = 0;
    PN_CBLOCK_SETTER_TYPES(PN_DECLARE_SETTER)
#undef PN_DECLARE_SETTER
    // The fourth argument is accepted and ignored.
    virtual bool Setter(TGPColor& PropValue, TGPColor AValue, TCBPropUpdateFunc AUpdatedFunc,
                        Boolean AIgnored) = 0;

#define PN_DECLARE_RANGE(T)                                                                        \
    virtual bool SetterMin(T& PropValue, T AValue, T AMinValue, TCBPropUpdateFunc AUpdatedFunc = {}) = 0; \
    virtual bool SetterMax(T& PropValue, T AValue, T AMaxValue, TCBPropUpdateFunc AUpdatedFunc = {}) = 0; \
    virtual bool SetterMinMax(T& PropValue, T AValue, T AMinValue, T AMaxValue,                    \
                              TCBPropUpdateFunc AUpdatedFunc = {}) = 0;
    PN_CBLOCK_RANGE_TYPES(PN_DECLARE_RANGE)
#undef PN_DECLARE_RANGE

#define PN_DECLARE_GETTER(T) virtual T Getter(const T& APropValue) = 0;
    PN_CBLOCK_GETTER_TYPES(PN_DECLARE_GETTER)
#undef PN_DECLARE_GETTER
};

class TCBBasicLock : public TInterfacedObject, public ICBLock {
    PN_CLASS(TCBBasicLock, TInterfacedObject)
    explicit TCBBasicLock(TCBPropUpdateFunc ANotify = {}) : FNotify(ANotify) {}
    bool GetInterface(const TGUID& IID, void** Obj) override;

#define PN_OVERRIDE_SETTER(T)                                                                      \
    bool Setter(T& PropValue, T AValue, TCBPropUpdateFunc AUpdatedFunc = {}) override;
    PN_CBLOCK_SETTER_TYPES(PN_OVERRIDE_SETTER)
#undef PN_OVERRIDE_SETTER
    bool Setter(TGPColor& PropValue, TGPColor AValue, TCBPropUpdateFunc AUpdatedFunc,
                Boolean AIgnored) override;
#define PN_OVERRIDE_RANGE(T)                                                                       \
    bool SetterMin(T& PropValue, T AValue, T AMinValue, TCBPropUpdateFunc AUpdatedFunc = {}) override; \
    bool SetterMax(T& PropValue, T AValue, T AMaxValue, TCBPropUpdateFunc AUpdatedFunc = {}) override; \
    bool SetterMinMax(T& PropValue, T AValue, T AMinValue, T AMaxValue,                            \
                      TCBPropUpdateFunc AUpdatedFunc = {}) override;
    PN_CBLOCK_RANGE_TYPES(PN_OVERRIDE_RANGE)
#undef PN_OVERRIDE_RANGE
#define PN_OVERRIDE_GETTER(T) T Getter(const T& APropValue) override;
    PN_CBLOCK_GETTER_TYPES(PN_OVERRIDE_GETTER)
#undef PN_OVERRIDE_GETTER

protected:
    TCBPropUpdateFunc FNotify; // run after every successful set

private:
    template <class T> bool DoSet(T& PropValue, const T& AValue, TCBPropUpdateFunc AUpdatedFunc, bool ANotify);
    template <class T> T DoGet(const T& APropValue);
};

class TCBLock : public TCBBasicLock {
    PN_CLASS(TCBLock, TCBBasicLock)
    // Create: over a new TPNLock.
    explicit TCBLock(TCBPropUpdateFunc ANotify = {});
    // CreateCopy: over the TPNLock behind ALock (shared), with its own notify.
    TCBLock(const IPtr<ICBLock>& ALock, TCBPropUpdateFunc ANotify);

    static IPtr<ICBLock> New(TCBPropUpdateFunc ANotify = {});
    static IPtr<ICBLock> NewCopy(const IPtr<ICBLock>& ALock, TCBPropUpdateFunc ANotify = {});

    IPtr<IPNLockSection> ReadLock() override { return FLock->ReadLock(); }
    IPtr<IPNLockSection> WriteLock() override { return FLock->WriteLock(); }
    IPtr<IPNLockSection> StopLock() override { return FLock->StopLock(); }
    IPtr<IPNLockSection> UnlockAll() override { return FLock->UnlockAll(); }
    IPtr<IPNLockSection> UnlockAllLockInOrder(const IPtr<IPNLock>& AFirstLock) override {
        return FLock->UnlockAllLockInOrder(AFirstLock);
    }
    TPNLock* Instance() override { return FLock->Instance(); }

private:
    IPtr<IPNLock> FLock;
};

class TCBPairedLock : public TCBBasicLock {
    PN_CLASS(TCBPairedLock, TCBBasicLock)
    TCBPairedLock(const IPtr<ICBLock>& AFirstLock, const IPtr<ICBLock>& ASecondLock,
                  TCBPropUpdateFunc ANotify = {})
        : TCBBasicLock(ANotify), FFirstLock(AFirstLock), FSecondLock(ASecondLock) {}

    IPtr<IPNLockSection> ReadLock() override;
    IPtr<IPNLockSection> WriteLock() override;
    IPtr<IPNLockSection> StopLock() override;
    IPtr<IPNLockSection> UnlockAll() override;
    // The second lock's unlock-all first, then the first lock's.
    IPtr<IPNLockSection> UnlockAllLockInOrder(const IPtr<IPNLock>& AFirstLock) override;
    // The first lock: a CreateCopy of a paired lock shares only the first lock.
    TPNLock* Instance() override { return FFirstLock->Instance(); }

private:
    IPtr<IPNLock> FFirstLock;
    IPtr<IPNLock> FSecondLock;
};

class TCBPairedLockSection : public TPNLockSection {
    PN_CLASS(TCBPairedLockSection, TPNLockSection)
    TCBPairedLockSection(IPtr<IPNLockSection> AFirstSection, IPtr<IPNLockSection> ASecondSection)
        : FFirstSection(std::move(AFirstSection)), FSecondSection(std::move(ASecondSection)) {}
    // Releases the second section, then the first.
    ~TCBPairedLockSection() override;

private:
    IPtr<IPNLockSection> FFirstSection;
    IPtr<IPNLockSection> FSecondSection;
};
