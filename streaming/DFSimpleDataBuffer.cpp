/*
 * Buffers here never hold bytes themselves: each points at a shared TDFSmartBuffer container and
 * its data address is derived from it by UpdateDataPointer. A write through ByteWrite or
 * ByteModify first clones a container that has more than one owner. Switching containers always
 * adds the new reference before the old one is removed, so a container shared by both sides is
 * never freed in between. Memory buffers take their containers from the pool, with the object
 * memory and data block fetched together.
 */
#include "streaming/DFSimpleDataBuffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void RaiseRangeError(const char* AFormat, Cardinal AValue) { throw ERangeError(Format(AFormat, AValue)); }

// Accepts a count and a byte total of up to 2^30 each: 2^28 elements of 4 bytes (2^30) pass, 2^28
// of 8 bytes raise.
Cardinal CheckedByteSize(std::uint64_t ACount, std::uint64_t AElementSize) {
    if (ACount > PoolLargestBlock || ACount * AElementSize > PoolLargestBlock)
        throw EOutOfMemory(SOutOfMemory);
    return static_cast<Cardinal>(ACount * AElementSize);
}

// ---- TDFSequenceStamp ----

bool TDFSequenceStamp::GetAvailable() const { return FIntBuffer->DataContainer()->GetBufferNumberAvailable(); }
// The stamp is stored on the container, so every buffer sharing it sees the same stamp.
void TDFSequenceStamp::SetAvailable(bool AValue) { FIntBuffer->DataContainer()->SetBufferNumberAvailable(AValue); }
Int64 TDFSequenceStamp::GetBufferNumber() const { return FIntBuffer->DataContainer()->GetBufferNumber(); }
void TDFSequenceStamp::SetBufferNumber(Int64 AValue) { FIntBuffer->DataContainer()->SetBufferNumber(AValue); }

// ---- TDFBasicBuffer ----

bool TDFBasicBuffer::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IDFData>(this, IID, Obj) || TInterfacedObject::GetInterface(IID, Obj);
}

// ---- TDFGenericBuffer ----

TDFGenericBuffer* TDFGenericBuffer::InstanceOf(IDFData* Other) {
    // Both a null interface and an object that is not a TDFGenericBuffer raise the cast error.
    TDFGenericBuffer* Instance = Other ? dynamic_cast<TDFGenericBuffer*>(Other->GetInstance()) : nullptr;
    if (!Instance)
        throw EIntfCastError(SIntfCastError);
    return Instance;
}

IPtr<TDFGenericBuffer> TDFGenericBuffer::CreateUniversal(IDFData* Other) {
    return CreateRef<TDFGenericBuffer>(InstanceOf(Other));
}

bool TDFGenericBuffer::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IDFDataBuffer, IDFGenericBuffer>(this, IID, Obj) || TDFBasicBuffer::GetInterface(IID, Obj);
}

TDFBasicBuffer* TDFGenericBuffer::MakeCopy() { return ::Create<TDFGenericBuffer>(this); }

// AddReff runs before RemoveReff, so when ANew and Old are the same container it is not freed in
// between; a fresh clone with both counts 0 is taken over by that AddReff.
void TDFGenericBuffer::ReplaceContainer(TDFSmartBuffer* ANew) {
    TDFSmartBuffer* Old = pDataContainer;
    pDataContainer = ANew;
    ANew->AddReff(FOwnsData);
    SetDataContainer(ANew);
    // This may free Old, so it comes after the new container is in place.
    if (Old)
        Old->RemoveReff(FOwnsData);
    UpdateDataPointer();
}

bool TDFGenericBuffer::MakeUnique(bool PreserveData) {
    // Returns true only when a copy was made, leaving this buffer as the single owner of the new
    // container.
    if (pDataContainer->SingleOwner())
        return false;
    ReplaceContainer(pDataContainer->Clone(PreserveData));
    return true;
}

std::uint8_t* TDFGenericBuffer::ByteWrite() {
    // A copy made here keeps none of the old bytes, so the contents are undefined until written.
    MakeUnique(false);
    return FDataPtr;
}

std::uint8_t* TDFGenericBuffer::ByteModify() {
    MakeUnique(true);
    return FDataPtr;
}

// Afterwards FOwnsData is false, so later AddReff and RemoveReff calls by this buffer change only
// the transport count, matching what it now holds.
void TDFGenericBuffer::RemoveOwnerShip() {
    if (FOwnsData) {
        pDataContainer->RemoveOwnerShip();
        FOwnsData = false;
    }
}

void TDFGenericBuffer::Assign(const IPtr<IDFDataBuffer>& OtherBuffer) {
    IPtr<IDFGenericBuffer> Generic = Supports<IDFGenericBuffer>(OtherBuffer);
    if (!Generic)
        throw EIntfCastError(SIntfCastError);
    TDFGenericBuffer* Other = InstanceOf(Generic.Get());
    // Assigning a buffer to itself changes nothing.
    if (Other == this)
        return;
    if (!AcceptsContainer(Other->pDataContainer))
        throw EIntfCastError(SIntfCastError);
    // The same container keeps its counts, so no AddReff or RemoveReff is needed.
    if (Other->pDataContainer != pDataContainer) {
        TDFSmartBuffer* Old = pDataContainer;
        pDataContainer = Other->pDataContainer;
        pDataContainer->AddReff(FOwnsData);
        if (Old)
            Old->RemoveReff(FOwnsData);
        SetDataContainer(pDataContainer);
    }
    // Size and data address follow the other buffer; the data address is
    // then derived again by this class's own rule, so a view never reaches
    // past the block it covers.
    FCharSize = Other->FCharSize;
    FDataPtr = Other->FDataPtr;
    UpdateDataPointer();
}

// A size of 0 never reaches memcmp, whose pointers may then be null.
bool TDFGenericBuffer::IsEqual(const IPtr<IDFDataBuffer>& Other) {
    if (!Other)
        return false;
    Cardinal Size = GetByteSize();
    if (Size != Other->GetByteSize())
        return false;
    return Size == 0 || std::memcmp(ByteRead(), Other->ByteRead(), Size) == 0;
}

void TDFGenericBuffer::CopyBytesChecked(TDFGenericBuffer* Source, Integer SourceIndex, TDFGenericBuffer* Dest,
                                        Integer DestIndex, Integer Count, Cardinal Unit) {
    if (Count <= 0)
        return;
    // Index and count are measured in Unit-sized elements and added in 64 bits. With a byte size
    // of 10 and Unit 4 there are 2 elements: index 1 with count 1 passes and count 2 raises.
    auto Check = [Count, Unit](Integer AIndex, Cardinal ASize) {
        if (AIndex < 0 || std::uint64_t(AIndex) + std::uint64_t(Count) > ASize / Unit)
            RaiseRangeError(SIndexOutOfRange, static_cast<Cardinal>(AIndex));
    };
    Check(SourceIndex, Source->GetByteSize());
    Check(DestIndex, Dest->GetByteSize());
    // ByteModify runs before ByteRead: when Source and Dest are one buffer, it may swap the
    // container first, and From is then read from the current one. memmove handles the overlap of
    // such a copy.
    std::uint8_t* To = Dest->ByteModify() + std::size_t(DestIndex) * Unit;
    const std::uint8_t* From = Source->ByteRead() + std::size_t(SourceIndex) * Unit;
    std::memmove(To, From, std::size_t(Count) * Unit);
}

void TDFGenericBuffer::CopyRangeTo(Integer SourceIndex, const IPtr<IDFDataBuffer>& Dest, Integer DestIndex,
                                   Integer Count) {
    CopyBytesChecked(this, SourceIndex, InstanceOf(Dest.Get()), DestIndex, Count, 1);
}

void TDFGenericBuffer::SaveToFile(const std::string& AFileName) {
    std::FILE* F = std::fopen(AFileName.c_str(), "wb");
    if (!F)
        throw EFCreateError(Format("Cannot create file \"%s\". %s", AFileName.c_str(), std::strerror(errno)));
    Cardinal Size = GetByteSize();
    bool Ok = Size == 0 || std::fwrite(ByteRead(), 1, Size, F) == Size;
    // fclose runs whatever happened to the write, and a failed close also counts as an error.
    Ok = std::fclose(F) == 0 && Ok;
    if (!Ok)
        throw EStreamError(Format("Stream write error"));
}

void TDFGenericBuffer::LoadFromFile(const std::string& AFileName) {
    std::FILE* F = std::fopen(AFileName.c_str(), "rb");
    if (!F)
        throw EFOpenError(Format("Cannot open file \"%s\". %s", AFileName.c_str(), std::strerror(errno)));
    Cardinal Size = GetByteSize();
    // Reads exactly the current byte size and never resizes: a shorter file raises EReadError
    // after part of the buffer has been overwritten.
    bool Ok = Size == 0 || std::fread(ByteWrite(), 1, Size, F) == Size;
    std::fclose(F);
    if (!Ok)
        throw EReadError(SReadError);
}

// ---- TDFMemoryBuffer ----

IPtr<TDFMemoryBuffer> TDFMemoryBuffer::CreateSize(Cardinal ASize) {
    Cardinal Bytes = CheckedByteSize(ASize, 1);
    return CreateRef<TDFMemoryBuffer>(CreatePooledContainer<TDFSmartMemoryBuffer>(Bytes, std::uint64_t(Bytes), false), Bytes);
}

TDFGenericBuffer* TDFMemoryBuffer::BlockInstanceOf(IDFData* Other) {
    TDFGenericBuffer* Instance = InstanceOf(Other);
    // Only containers that hold a data block are accepted.
    if (!Instance->DataContainer()->GetRawData())
        throw EIntfCastError(SIntfCastError);
    return Instance;
}

TDFBasicBuffer* TDFMemoryBuffer::MakeCopy() { return ::Create<TDFMemoryBuffer>(this); }

void TDFMemoryBuffer::UpdateDataPointer() {
    FDataPtr = pDataContainer->GetRawData();
    TDFGenericBuffer::UpdateDataPointer();
}

TDFSmartBuffer* TDFMemoryBuffer::CreateDataContainer(Cardinal ASize) {
    // The byte count is elements times element size, checked against the pool cap.
    const std::uint64_t Bytes = CheckedByteSize(ASize, GetElementSize());
    return CreatePooledContainer<TDFSmartMemoryBuffer>(Bytes, Bytes, false);
}

void TDFMemoryBuffer::ResizeElements(Cardinal Size, bool PreserveData) {
    const Cardinal E = GetElementSize();
    // A size of 0 keeps the container and only sets the length to 0.
    if (Size == 0) {
        FCharSize = 0;
        UpdateDataPointer();
        return;
    }
    if (Size == GetSize())
        return;
    const Cardinal Bytes = CheckedByteSize(Size, E);
    // With PreserveData, a shrink stays in place even when the container is shared, since only
    // this buffer's length changes. A growth stays in place for a single owner with room: a
    // 64-byte block with E = 4 holds up to 16 elements, and 17 needs a new container.
    if (PreserveData && (Size < GetSize() ||
                         (pDataContainer->SingleOwner() && pDataContainer->GetAllocatedSize() / E >= Size))) {
        FCharSize = Bytes;
        UpdateDataPointer();
        return;
    }
    TDFSmartBuffer* New = CreateDataContainer(Size);
    // CopyFrom copies the smaller of the two block sizes.
    if (PreserveData)
        New->CopyFrom(pDataContainer);
    // The length is set first, so the UpdateDataPointer run inside ReplaceContainer sees the new
    // size.
    FCharSize = Bytes;
    ReplaceContainer(New);
}

bool TDFLinearMemoryBuffer::GetInterface(const TGUID& IID, void** Obj) {
    return GetInterfaceOf<IDFLinearDataBuffer>(this, IID, Obj) || TDFMemoryBuffer::GetInterface(IID, Obj);
}
