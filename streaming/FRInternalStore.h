// The time-stamped container: a shared container that also carries a begin
// and an end time stamp of its data. Every buffer sharing the container sees
// the same stamps; a clone carries them along.
//
// Threads: the 64-bit stamps are read and written inside the container's
// section, so no reader sees half a value; the Available flag is atomic.
#pragma once

#include "streaming/DFInternalStore.h"

class TFRSmartMediaBuffer : public TDFSmartBuffer {
    PN_CLASS(TFRSmartMediaBuffer, TDFSmartBuffer)
public:
    TFRSmartMediaBuffer() = default;
    // CreateEx: copies the three time fields from Other (no lock: the new
    // container is not shared yet).
    TFRSmartMediaBuffer(TFRSmartMediaBuffer* Other, bool Preserve);

    TDFSmartBuffer* Clone(bool Preserve) override;
    // Copies the time fields of AOther under this container's section.
    virtual void SetTimeData(TFRSmartMediaBuffer* AOther);

    bool GetTimeStampAvailable() const { return FTimeStampAvailable.load(std::memory_order_relaxed); }
    void SetTimeStampAvailable(bool AValue) { FTimeStampAvailable.store(AValue, std::memory_order_relaxed); }
    Int64 GetTimeStampBegin();
    void SetTimeStampBegin(Int64 AValue);
    Int64 GetTimeStampEnd();
    void SetTimeStampEnd(Int64 AValue);

protected:
    std::atomic<bool> FTimeStampAvailable{false}; // atomic
    Int64 FTimeStampBegin = 0;                    // guarded by FCriticalSection
    Int64 FTimeStampEnd = 0;                      // guarded by FCriticalSection
};
