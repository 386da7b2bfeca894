// Unit PNPins, notify operations: the reference-counted objects in which pins
// pass data and commands to each other. An operation's class is its kind;
// receivers test the class of Instance() with inheritance, the most derived
// classes first (a TPNEndStopOperation is also a TPNStopOperation, every
// supplied value is also a TPNClockOperation). Operations are immutable after
// construction, except the three pump fields of TPNPumpRequestOperation, which
// receivers overwrite while it travels and the requester reads afterwards.
// Also here: the notify state, result and pump-type sets, and the
// reference-counted object list used by the pin code.
//
// Ownership: an operation dies with its last interface reference; receivers
// that hand it to other threads keep one. An object list does not own its
// items.
// Threads: identifiers come from one atomic counter; reference counts are
// atomic; an operation is delivered on the sending thread.
#pragma once

#include <atomic>
#include <string>
#include <typeinfo>

#include "framework/PNPinsLocks.h"

enum TPNNotifyStateFlag { nsNewLink, nsLastIteration };
using TPNNotifyState = TSet<TPNNotifyStateFlag>;
enum TPNNotifyResultFlag { nrDataChanged };
using TPNNotifyResult = TSet<TPNNotifyResultFlag>;
enum TPNPumpType : Byte { ptNone, ptSlave, ptMaster, ptHardware };

class TPNNotifyOperation;

struct IPNNotifyOperation : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{AC2714E1-1E70-4C60-ABBB-EA27737CEE74}");
    virtual TPNNotifyOperation* Instance() = 0;
};

// The process-wide identifier counter; the first operation gets 1.
extern std::atomic<Cardinal> OperationCounter;

// Operations are made for every block and command, and often dropped on
// another thread than the one that made them: their memory comes from the
// object cache, whose depot carries it back. Each one is still a new object
// with an identifier of its own.
class TPNNotifyOperation : public TInterfacedObject, public IPNNotifyOperation, public TObjectCacheAllocated {
    PN_CLASS(TPNNotifyOperation, TInterfacedObject)
    TPNNotifyOperation() : FOperationID(OperationCounter.fetch_add(1) + 1) {}
    TPNNotifyOperation* Instance() override { return this; }
    bool GetInterface(const TGUID& IID, void** Obj) override;
    Cardinal OperationID() const { return FOperationID; }

private:
    const Cardinal FOperationID;
};

// Creates an operation of class T and returns it as the interface.
template <class T, class... A> IPtr<IPNNotifyOperation> NewOperation(A&&... Args) {
    return IPtr<IPNNotifyOperation>(Create<T>(std::forward<A>(Args)...));
}

// The operation as class T (or a class derived from it), or null. The exact
// class, the usual case on a delivery, is recognised without a cast search.
template <class T> T* OperationAs(const IPtr<IPNNotifyOperation>& Operation) {
    if (!Operation)
        return nullptr;
    TPNNotifyOperation* Op = Operation->Instance();
    if (typeid(*Op) == typeid(T))
        return static_cast<T*>(Op);
    return dynamic_cast<T*>(Op);
}

// Operations without fields.
#define PN_PLAIN_OPERATION(Name, Base)                                                             \
    class Name : public Base {                                                                     \
        PN_CLASS(Name, Base)                                                                       \
    };
// Operations with one value field.
#define PN_VALUE_OPERATION(Name, Base, Type)                                                       \
    class Name : public Base {                                                                     \
        PN_CLASS(Name, Base)                                                                       \
        explicit Name(Type AValue) : Value(std::move(AValue)) {}                                   \
        Type Value;                                                                                \
    };

PN_PLAIN_OPERATION(TPNClockOperation, TPNNotifyOperation)
PN_PLAIN_OPERATION(TPNSuppliedOperation, TPNClockOperation)
PN_VALUE_OPERATION(TPNSuppliedSingleOperation, TPNSuppliedOperation, Single)
PN_VALUE_OPERATION(TPNSuppliedBoolOperation, TPNSuppliedOperation, Boolean)
PN_VALUE_OPERATION(TPNSuppliedStringOperation, TPNSuppliedOperation, std::string)
PN_VALUE_OPERATION(TPNSuppliedRealOperation, TPNSuppliedOperation, Real)
PN_VALUE_OPERATION(TPNSuppliedInt64Operation, TPNSuppliedOperation, Int64)
PN_VALUE_OPERATION(TPNSuppliedDateTimeOperation, TPNSuppliedOperation, TDateTime)

class TPNSuppliedRealValueRangeOperation : public TPNSuppliedRealOperation {
    PN_CLASS(TPNSuppliedRealValueRangeOperation, TPNSuppliedRealOperation)
    TPNSuppliedRealValueRangeOperation(Real AValue, Real AMin, Real AMax)
        : TPNSuppliedRealOperation(AValue), Min(AMin), Max(AMax) {}
    Real Min, Max;
};

class TPNSuppliedRealRangeOperation : public TPNSuppliedOperation {
    PN_CLASS(TPNSuppliedRealRangeOperation, TPNSuppliedOperation)
    TPNSuppliedRealRangeOperation(Real AMin, Real AMax) : Min(AMin), Max(AMax) {}
    Real Min, Max;
};

class TPNSuppliedIntRangeOperation : public TPNSuppliedOperation {
    PN_CLASS(TPNSuppliedIntRangeOperation, TPNSuppliedOperation)
    TPNSuppliedIntRangeOperation(Integer AMinValue, Integer AMaxValue) : Min(AMinValue), Max(AMaxValue) {}
    Integer Min, Max;
};

class TPNSuppliedInt64ValueRangeOperation : public TPNSuppliedInt64Operation {
    PN_CLASS(TPNSuppliedInt64ValueRangeOperation, TPNSuppliedInt64Operation)
    TPNSuppliedInt64ValueRangeOperation(Int64 AValue, Int64 AMinValue, Int64 AMaxValue)
        : TPNSuppliedInt64Operation(AValue), Min(AMinValue), Max(AMaxValue) {}
    Int64 Min, Max;
};

class TPNSuppliedDateTimeValueRangeOperation : public TPNSuppliedDateTimeOperation {
    PN_CLASS(TPNSuppliedDateTimeValueRangeOperation, TPNSuppliedDateTimeOperation)
    TPNSuppliedDateTimeValueRangeOperation(TDateTime AValue, TDateTime AMinValue, TDateTime AMaxValue)
        : TPNSuppliedDateTimeOperation(AValue), Min(AMinValue), Max(AMaxValue) {}
    TDateTime Min, Max;
};

class TPNSuppliedDateTimeRangeOperation : public TPNSuppliedOperation {
    PN_CLASS(TPNSuppliedDateTimeRangeOperation, TPNSuppliedOperation)
    TPNSuppliedDateTimeRangeOperation(TDateTime AMinValue, TDateTime AMaxValue)
        : Min(AMinValue), Max(AMaxValue) {}
    TDateTime Min, Max;
};

class TPNClockNeededOperation : public TPNNotifyOperation {
    PN_CLASS(TPNClockNeededOperation, TPNNotifyOperation)
    explicit TPNClockNeededOperation(Boolean AEnabled) : Enabled(AEnabled) {}
    Boolean Enabled;
};

class TPNMasterPumpOperation : public TPNNotifyOperation {
    PN_CLASS(TPNMasterPumpOperation, TPNNotifyOperation)
    explicit TPNMasterPumpOperation(TObject* APump) : Pump(APump) {}
    TObject* Pump; // not owned
};

class TPNPumpRequestOperation : public TPNNotifyOperation {
    PN_CLASS(TPNPumpRequestOperation, TPNNotifyOperation)
    // Create: no pump, ptNone, priority 0, rate 0.
    TPNPumpRequestOperation() = default;
    // CreateEx.
    TPNPumpRequestOperation(TObject* APump, TPNPumpType APumpType, Integer APumpPriority,
                            Single ADesiredRate)
        : Pump(APump), PumpType(APumpType), PumpPriority(APumpPriority), DesiredRate(ADesiredRate) {}
    // Receivers overwrite these while the request travels; the requester reads
    // them after its send has returned.
    TObject* Pump = nullptr; // not owned
    TPNPumpType PumpType = ptNone;
    Integer PumpPriority = 0;
    Single DesiredRate = 0.0f;
};

class TPNStartPumpOperation : public TPNNotifyOperation {
    PN_CLASS(TPNStartPumpOperation, TPNNotifyOperation)
    explicit TPNStartPumpOperation(TObject* APump) : Pump(APump) {}
    TObject* Pump; // not owned
};

PN_PLAIN_OPERATION(TPNStartOperation, TPNNotifyOperation)
class TPNStartRateOperation : public TPNStartOperation {
    PN_CLASS(TPNStartRateOperation, TPNStartOperation)
    explicit TPNStartRateOperation(Single ARate) : Rate(ARate) {}
    Single Rate;
};
PN_PLAIN_OPERATION(TPNStopOperation, TPNNotifyOperation)
PN_PLAIN_OPERATION(TPNEndStopOperation, TPNStopOperation)
PN_PLAIN_OPERATION(TPNFileEndNoStopOperation, TPNNotifyOperation)
PN_PLAIN_OPERATION(TPNIgnoreStreamOperation, TPNNotifyOperation)
PN_PLAIN_OPERATION(TPNFlushStreamOperation, TPNNotifyOperation)

#undef PN_PLAIN_OPERATION
#undef PN_VALUE_OPERATION

// Object lists

struct IPNObjectList : virtual IInterface {
    // No interface identifier of its own: answered through IInterface only.
    virtual void SetItem(Integer Index, TPNObject* Item) = 0;
    virtual TPNObject* GetItem(Integer Index) = 0;
    virtual Integer GetCount() = 0;
    virtual void Add(TPNObject* AList) = 0;
};

class TPNObjectList : public TList, public IPNObjectList {
    PN_CLASS(TPNObjectList, TList)

    void SetItem(Integer Index, TPNObject* Item) override { Put(Index, Item); }
    TPNObject* GetItem(Integer Index) override { return static_cast<TPNObject*>(Get(Index)); }
    Integer GetCount() override { return Count(); }
    void Add(TPNObject* AList) override { TList::Add(AList); }

    HRESULT QueryInterface(const TGUID& IID, void** Obj) override;
    std::int32_t _AddRef() override;
    std::int32_t _Release() override;
    bool GetInterface(const TGUID& IID, void** Obj) override;

private:
    std::atomic<std::int32_t> FRefCount{0};
};

// Appends a chain list to the list that collects all chains (keeping it alive).
void AddObjectList(TInterfaceList& AList, const IPtr<IPNObjectList>& AObjectList);
