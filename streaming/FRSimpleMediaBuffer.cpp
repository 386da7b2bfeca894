/*
 * Media buffer over a time-stamped container. The time-stamp view forwards each get and set to
 * whatever container the buffer holds at the moment of the call, so every buffer on that container
 * sees the same stamps.
 */
#include "streaming/FRSimpleMediaBuffer.h"

bool TFRTimeStamp::GetAvailable() const { return FIntBuffer->MediaContainer()->GetTimeStampAvailable(); }
void TFRTimeStamp::SetAvailable(bool AValue) { FIntBuffer->MediaContainer()->SetTimeStampAvailable(AValue); }
Int64 TFRTimeStamp::GetBeginTime() const { return FIntBuffer->MediaContainer()->GetTimeStampBegin(); }
void TFRTimeStamp::SetBeginTime(Int64 AValue) { FIntBuffer->MediaContainer()->SetTimeStampBegin(AValue); }
Int64 TFRTimeStamp::GetEndTime() const { return FIntBuffer->MediaContainer()->GetTimeStampEnd(); }
void TFRTimeStamp::SetEndTime(Int64 AValue) { FIntBuffer->MediaContainer()->SetTimeStampEnd(AValue); }

TFRMediaBuffer::TFRMediaBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize)
    : TDFGenericBuffer(ADataContainer, ASize) {
    // Any other container is refused with EIntfCastError, and MediaContainer's static cast depends
    // on this check.
    if (!dynamic_cast<TFRSmartMediaBuffer*>(ADataContainer))
        throw EIntfCastError(SIntfCastError);
}

bool TFRMediaBuffer::GetInterface(const TGUID& IID, void** Obj) {
    // The media interface is tried first, then the generic buffer's interfaces.
    return GetInterfaceOf<IFRMediaBuffer>(this, IID, Obj) || TDFGenericBuffer::GetInterface(IID, Obj);
}

TDFBasicBuffer* TFRMediaBuffer::MakeCopy() { return ::Create<TFRMediaBuffer>(this); }
