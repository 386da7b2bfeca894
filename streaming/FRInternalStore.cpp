/*
 * Keeps begin and end time stamps alongside a shared data container. The stamps are read under the
 * container's read section and written under its write section, while the available flag is a
 * relaxed atomic. Cloning copies the container first and then the stamps.
 */
#include "streaming/FRInternalStore.h"

TFRSmartMediaBuffer::TFRSmartMediaBuffer(TFRSmartMediaBuffer* Other, bool Preserve)
    : TDFSmartBuffer(Other, Preserve) {
    // Other's two stamps are read together under its read section, so the pair stays consistent.
    Other->EnterRead();
    FTimeStampBegin = Other->FTimeStampBegin;
    FTimeStampEnd = Other->FTimeStampEnd;
    Other->LeaveRead();
    FTimeStampAvailable.store(Other->GetTimeStampAvailable(), std::memory_order_relaxed);
}

TDFSmartBuffer* TFRSmartMediaBuffer::Clone(bool Preserve) {
    EnterRead();
    TFRSmartMediaBuffer* Result = nullptr;
    try {
        // The read section is released on both paths; an exception from creation is rethrown after
        // leaving it.
        Result = ::Create<TFRSmartMediaBuffer>(this, Preserve);
    } catch (...) {
        LeaveRead();
        throw;
    }
    LeaveRead();
    // The stamps are copied again once the read section has been left.
    Result->SetTimeData(this);
    return Result;
}

void TFRSmartMediaBuffer::SetTimeData(TFRSmartMediaBuffer* AOther) {
    AOther->EnterRead();
    Int64 Begin = AOther->FTimeStampBegin, End = AOther->FTimeStampEnd;
    // AOther's section is left before this one is entered, so the two are never held at once.
    AOther->LeaveRead();
    EnterWrite();
    FTimeStampBegin = Begin;
    FTimeStampEnd = End;
    LeaveWrite();
    SetTimeStampAvailable(AOther->GetTimeStampAvailable());
}

Int64 TFRSmartMediaBuffer::GetTimeStampBegin() {
    EnterRead();
    Int64 Result = FTimeStampBegin;
    LeaveRead();
    return Result;
}

void TFRSmartMediaBuffer::SetTimeStampBegin(Int64 AValue) {
    EnterWrite();
    FTimeStampBegin = AValue;
    LeaveWrite();
}

Int64 TFRSmartMediaBuffer::GetTimeStampEnd() {
    EnterRead();
    Int64 Result = FTimeStampEnd;
    LeaveRead();
    return Result;
}

void TFRSmartMediaBuffer::SetTimeStampEnd(Int64 AValue) {
    EnterWrite();
    FTimeStampEnd = AValue;
    LeaveWrite();
}
