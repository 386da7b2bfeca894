// Buffer interfaces and the copy-on-write generic buffer under every typed,
// media and audio buffer.
//
// Copy-on-write, the one rule: a buffer may read its bytes at any time
// (`Read`, `ByteRead`, never detaches). Before writing it asks its container
// for a private copy: `Write`/`ByteWrite` (Unique(false)) when it overwrites
// everything, so a shared container is cloned without its data, and
// `Modify`/`ByteModify` (Unique(true)) when it changes data in place, so the
// clone keeps the bytes. A container is cloned only while it has two or more
// owners. Copies (`MakeCopy`, `CreateEx`, `CreateCopy`, `CreateUniversal`,
// `Assign`) share the container and copy no data.
//
// Ownership: a buffer holds one counted reference (owner and transport) on
// its container; buffers are reference-counted interfaces that die with
// their last reference. Objects come from the static Create... factories.
// Threads: one buffer object is used by one thread at a time; threads hand
// each other copies. Containers are shared across threads safely.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>

#include "platform/core/PlatformObjectCache.h"
#include "platform/core/PlatformObjects.h"
#include "platform/core/PlatformRuntimeErrors.h"
#include "streaming/DFInternalStore.h"
#include "streaming/DFPrimitiveCall.h"

class TDFBasicBuffer;
class TDFGenericBuffer;
class TDFSequenceStamp;

// Range-error messages of the buffers; the number is printed unsigned.
inline constexpr const char* SIndexOutOfRange = "Index out of range = %u";
inline constexpr const char* SChannelOutOfRange = "Channel out of range = %u";
inline constexpr const char* SRowOutOfRange = "Row out of range = %u";
inline constexpr const char* SColumnOutOfRange = "Column out of range = %u";
[[noreturn]] void RaiseRangeError(const char* AFormat, Cardinal AValue);
// Raises "Index out of range = %u" unless 0 <= AIndex < ACount.
inline void CheckIndex(Integer AIndex, Cardinal ACount) {
    if (static_cast<Cardinal>(AIndex) >= ACount)
        RaiseRangeError(SIndexOutOfRange, static_cast<Cardinal>(AIndex));
}
// ACount x AElementSize in bytes; "Out of memory" when above the pool's
// largest block (also catches negative counts passed through unsigned).
Cardinal CheckedByteSize(std::uint64_t ACount, std::uint64_t AElementSize);

struct IDFData : virtual IInterface {
    static constexpr TGUID IID = MakeGUID("{B9246BCA-4961-415C-945F-257B3EA0ECFC}");
    virtual TDFBasicBuffer* GetInstance() = 0;
    // A new buffer object sharing the data, not yet referenced.
    virtual TDFBasicBuffer* MakeCopy() = 0;
};

struct IDFDataBuffer : virtual IDFData {
    static constexpr TGUID IID = MakeGUID("{CA519E69-AECD-43D8-89CF-3B55E15541ED}");
    virtual void Assign(const IPtr<IDFDataBuffer>& OtherBuffer) = 0;
    virtual bool IsEqual(const IPtr<IDFDataBuffer>& Other) = 0;
    virtual std::uint8_t* ByteRead() = 0;
    virtual std::uint8_t* ByteWrite() = 0;
    virtual std::uint8_t* ByteModify() = 0;
    virtual Cardinal GetByteSize() = 0;
    virtual Cardinal GetSize() = 0;
    virtual TDFSequenceStamp* GetSequenceStamp() = 0;
    virtual void CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                             Integer Count) = 0;
    virtual void Unique(bool PreserveData) = 0;
    virtual void SaveToFile(const std::string& AFileName) = 0;
    virtual void LoadFromFile(const std::string& AFileName) = 0;
};

struct IDFGenericBuffer : virtual IDFDataBuffer {
    static constexpr TGUID IID = MakeGUID("{D4612012-7681-404F-ACCB-1086DA16207B}");
};

struct IDFLinearDataBuffer : virtual IDFDataBuffer {
    static constexpr TGUID IID = MakeGUID("{4C550C77-77FF-4AF4-A959-C1085B1DE2F4}");
    virtual void Resize(Cardinal Size, bool PreserveData) = 0;
};

// The buffer's view of the sequence number kept in its current container.
class TDFSequenceStamp : public TObject {
    PN_CLASS(TDFSequenceStamp, TObject)
public:
    explicit TDFSequenceStamp(TDFGenericBuffer* ABuffer) : FIntBuffer(ABuffer) {}
    bool GetAvailable() const;
    void SetAvailable(bool AValue);
    Int64 GetBufferNumber() const;
    void SetBufferNumber(Int64 AValue);

private:
    TDFGenericBuffer* FIntBuffer; // not owned: the buffer owning the view
};

// Buffer objects are made and dropped at a high rate: their memory comes
// from the object cache.
class TDFBasicBuffer : public TInterfacedObject, public virtual IDFData, public TObjectCacheAllocated {
    PN_CLASS(TDFBasicBuffer, TInterfacedObject)
public:
    TDFBasicBuffer* GetInstance() override { return this; }
    IPtr<IDFData> GetDataIntf() { return IPtr<IDFData>(this); }
    TDFBasicBuffer* MakeCopy() override = 0;
    IPtr<IDFData> MakeIntfCopy() { return IPtr<IDFData>(MakeCopy()); }
    // MakeIntfCopy asked for interface I (empty when the copy lacks it).
    template <class I> IPtr<I> MakeCopyAs() { return Supports<I>(MakeIntfCopy()); }
    bool GetInterface(const TGUID& IID, void** Obj) override;
};

class TDFGenericBuffer : public TDFBasicBuffer, public virtual IDFGenericBuffer {
    PN_CLASS(TDFGenericBuffer, TDFBasicBuffer)
public:
    // Create: holds ADataContainer (counted once) with ASize bytes.
    TDFGenericBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize)
        : FCharSize(ASize), pDataContainer(ADataContainer) {
        pDataContainer->AddReff(true);
    }
    // CreateEx: shares Other's container, size and data pointer.
    explicit TDFGenericBuffer(TDFGenericBuffer* Other)
        : FDataPtr(Other->FDataPtr), FCharSize(Other->FCharSize), pDataContainer(Other->pDataContainer) {
        pDataContainer->AddReff(true);
    }
    // The constructors and destructors of the buffer classes are defined in
    // the class bodies so that a compiler sees a leaf class's whole chain and
    // sets the interface tables once instead of once per level.
    ~TDFGenericBuffer() override {
        if (TDFSmartBuffer* Container = pDataContainer) {
            pDataContainer = nullptr;
            Container->RemoveReff(FOwnsData);
        }
    }

    // The generic buffer behind an interface; EIntfCastError for anything else.
    static TDFGenericBuffer* InstanceOf(IDFData* Other);
    static IPtr<TDFGenericBuffer> CreateUniversal(IDFData* Other);
    static IPtr<TDFGenericBuffer> CreateCopy(IDFGenericBuffer* Other) { return CreateUniversal(Other); }

    void AfterConstruction() override {
        TDFBasicBuffer::AfterConstruction();
        SetDataContainer(pDataContainer);
    }
    bool GetInterface(const TGUID& IID, void** Obj) override;

    TDFBasicBuffer* MakeCopy() override;
    void CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                     Integer Count) override;
    void Assign(const IPtr<IDFDataBuffer>& OtherBuffer) override;
    bool IsEqual(const IPtr<IDFDataBuffer>& Other) override;
    void Unique(bool PreserveData) override { MakeUnique(PreserveData); }
    // True when the container was cloned.
    virtual bool MakeUnique(bool PreserveData);
    Cardinal GetByteSize() override { return FCharSize; }
    Cardinal GetSize() override { return FCharSize; }
    virtual void UpdateDataPointer() {}
    std::uint8_t* ByteRead() override { return FDataPtr; }
    std::uint8_t* ByteWrite() override;
    std::uint8_t* ByteModify() override;
    virtual void SetDataContainer(TDFSmartBuffer* AContainer) { pDataContainer = AContainer; }
    virtual void RemoveOwnerShip();
    bool OwnsData() const { return FOwnsData; }
    IPtr<IDFDataBuffer> GetDataBufferIntf() { return IPtr<IDFDataBuffer>(this); }
    TDFSequenceStamp* GetSequenceStamp() override { return &FSequenceStamp; }
    void SaveToFile(const std::string& AFileName) override;
    void LoadFromFile(const std::string& AFileName) override;

    TDFSmartBuffer* DataContainer() const { return pDataContainer; }
    Cardinal CharSize() const { return FCharSize; }

protected:
    // Whether this class can take AContainer's data as its own (Assign).
    virtual bool AcceptsContainer(TDFSmartBuffer* AContainer) { return true; }
    // Swaps in ANew (already made, counts 0) for the current container.
    void ReplaceContainer(TDFSmartBuffer* ANew);
    // Copies Count units of Unit bytes between two buffers, both ranges
    // checked ("Index out of range = %u" with the offending index).
    static void CopyBytesChecked(TDFGenericBuffer* Source, Integer SourceIndex, TDFGenericBuffer* Dest,
                                 Integer DestIndex, Integer Count, Cardinal Unit);

    TDFSequenceStamp FSequenceStamp{this}; // owned view
    std::uint8_t* FDataPtr = nullptr;      // the data as this class derives it from the container
    Cardinal FCharSize = 0;                // bytes this buffer covers
    TDFSmartBuffer* pDataContainer = nullptr; // counted: one transport, one owner while FOwnsData
    bool FOwnsData = true;
};

// A buffer over one data block; data starts at the block.
class TDFMemoryBuffer : public TDFGenericBuffer {
    PN_CLASS(TDFMemoryBuffer, TDFGenericBuffer)
public:
    TDFMemoryBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize) : TDFGenericBuffer(ADataContainer, ASize) {
        FDataPtr = ADataContainer->GetRawData();
    }
    explicit TDFMemoryBuffer(TDFMemoryBuffer* Other) : TDFMemoryBuffer(Other->pDataContainer, Other->FCharSize) {}
    // Shares the block of any buffer whose container holds one, over its
    // whole byte size (for an audio buffer: header and frames).
    explicit TDFMemoryBuffer(TDFGenericBuffer* Other) : TDFMemoryBuffer(Other->DataContainer(), Other->CharSize()) {
        if (!FDataPtr || FCharSize > pDataContainer->GetAllocatedSize())
            throw EIntfCastError(SIntfCastError);
    }
    static IPtr<TDFMemoryBuffer> CreateSize(Cardinal ASize);

    TDFBasicBuffer* MakeCopy() override;
    Cardinal GetByteSize() override { return FCharSize; }
    Cardinal GetSize() override { return FCharSize / GetElementSize(); }
    void UpdateDataPointer() override;
    virtual TDFSmartBuffer* CreateDataContainer(Cardinal ASize);
    virtual Cardinal GetElementSize() { return 1; }
    virtual Cardinal GetCharSize() { return FCharSize; }
    TDFSmartBuffer* MemoryBuffer() const { return pDataContainer; }

protected:
    // The resize rule of linear buffers (Size in elements).
    void ResizeElements(Cardinal Size, bool PreserveData);
    // Other's generic buffer when its container holds a data block.
    static TDFGenericBuffer* BlockInstanceOf(IDFData* Other);
};

class TDFLinearMemoryBuffer : public TDFMemoryBuffer, public virtual IDFLinearDataBuffer {
    PN_CLASS(TDFLinearMemoryBuffer, TDFMemoryBuffer)
public:
    using TDFMemoryBuffer::TDFMemoryBuffer;
    bool GetInterface(const TGUID& IID, void** Obj) override;
    void Resize(Cardinal Size, bool PreserveData) override { ResizeElements(Size, PreserveData); }
};

// The common shape of the typed buffers: element type Elem, interface Intf.
// ElementCopy: CopyRangeTo counts in elements when Dest is of the same class.
template <class Self, class Elem, class Intf, bool ElementCopy>
class TDFTypedBuffer : public TDFLinearMemoryBuffer, public virtual Intf {
public:
    using TElement = Elem;
    static constexpr Cardinal E = sizeof(Elem);

    TDFTypedBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize) : TDFLinearMemoryBuffer(ADataContainer, ASize) {}
    explicit TDFTypedBuffer(TDFGenericBuffer* Other) : TDFLinearMemoryBuffer(Other) {}

    // Empty buffer over a container of the smallest class.
    static IPtr<Self> Create() { return Make(0); }
    // ASize elements, contents undefined.
    static IPtr<Self> CreateSize(Cardinal ASize) { return Make(ASize); }
    // A copy of ASize elements from AData.
    static IPtr<Self> CreateData(const Elem* AData, Cardinal ASize) {
        IPtr<Self> R = Make(ASize);
        if (AData && ASize > 0)
            std::memcpy(R->FDataPtr, AData, std::size_t(ASize) * E);
        return R;
    }
    // Shares Other's container and byte size.
    static IPtr<Self> CreateEx(Self* Other) { return CreateRef<Self>(static_cast<TDFGenericBuffer*>(Other)); }
    // Shares the block and byte size of any buffer whose container holds one;
    // the bytes are reinterpreted as elements.
    static IPtr<Self> CreateUniversal(IDFData* Other) {
        return CreateRef<Self>(BlockInstanceOf(Other));
    }
    static IPtr<Self> CreateCopy(Intf* Other) { return CreateUniversal(Other); }

    bool GetInterface(const TGUID& IID, void** Obj) override {
        return GetInterfaceOf<Intf>(static_cast<Self*>(this), IID, Obj) || TDFLinearMemoryBuffer::GetInterface(IID, Obj);
    }
    TDFBasicBuffer* MakeCopy() override { return ::Create<Self>(static_cast<TDFGenericBuffer*>(this)); }
    Cardinal GetElementSize() override { return E; }
    Cardinal GetSize() override { return FCharSize / E; }
    TDFSmartBuffer* CreateDataContainer(Cardinal ASize) override {
        const std::uint64_t Bytes = CheckedByteSize(ASize, E);
        return CreatePooledContainer<TDFSmartMemoryBuffer>(Bytes, Bytes, false);
    }
    TDFSmartBuffer* pBuffer() const { return pDataContainer; }

    Elem* Read() override { return reinterpret_cast<Elem*>(FDataPtr); }
    Elem* Write() override {
        MakeUnique(false);
        return reinterpret_cast<Elem*>(FDataPtr);
    }
    Elem* Modify() override {
        MakeUnique(true);
        return reinterpret_cast<Elem*>(FDataPtr);
    }
    Elem GetItem(Integer Index) override {
        CheckIndex(Index, GetSize());
        return Read()[Index];
    }
    void SetItem(Integer Index, Elem Value) override {
        MakeUnique(true);
        CheckIndex(Index, GetSize());
        reinterpret_cast<Elem*>(FDataPtr)[Index] = Value;
    }

    bool IsEqual(const IPtr<IDFDataBuffer>& Other) override {
        if (!Other || !dynamic_cast<Self*>(Other->GetInstance()))
            return false;
        return TDFLinearMemoryBuffer::IsEqual(Other);
    }
    void CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                     Integer Count) override {
        if constexpr (ElementCopy) {
            if (auto* D = Dest ? dynamic_cast<Self*>(Dest->GetInstance()) : nullptr) {
                CopyBytesChecked(this, SourceIndex, D, DestIndex, Count, E);
                return;
            }
        }
        TDFLinearMemoryBuffer::CopyRangeTo(SourceIndex, Dest, DestIndex, Count);
    }

protected:
    // The number of elements both buffers hold (operations with a second buffer).
    Cardinal CommonSize(Intf* Other) { return std::min(GetSize(), Other->GetSize()); }
    // The data for overwriting the first ACount elements: Write when they are
    // all the elements, else Modify (the rest keep their values).
    Elem* WriteFirst(Cardinal ACount) { return ACount >= GetSize() ? Write() : Modify(); }
    // Slot(data, size) in place over every element.
    template <class Slot> void ApplyInPlace(Slot ASlot) {
        if (Cardinal N = GetSize())
            CallPrimitive(ASlot, Modify(), std::int32_t(N));
    }
    // Slot(source, data, n) over the first n = min(size, Src's size) elements.
    template <class Slot> void ApplyFrom(Slot ASlot, Intf* Src) {
        if (Cardinal N = CommonSize(Src)) {
            const Elem* From = Src->Read();
            CallPrimitive(ASlot, From, WriteFirst(N), std::int32_t(N));
        }
    }

private:
    static IPtr<Self> Make(Cardinal ASize);
};

// Instantiated in the unit of each typed buffer (the unit with its virtual
// tables; the header declares the instantiation extern). There the compiler
// knows where every interface's table pointer goes and writes each one once
// for the whole constructor chain, instead of once per class level.
template <class Self, class Elem, class Intf, bool ElementCopy>
IPtr<Self> TDFTypedBuffer<Self, Elem, Intf, ElementCopy>::Make(Cardinal ASize) {
    Cardinal Bytes = CheckedByteSize(ASize, E);
    return CreateRef<Self>(CreatePooledContainer<TDFSmartMemoryBuffer>(Bytes, std::uint64_t(Bytes), false), Bytes);
}
