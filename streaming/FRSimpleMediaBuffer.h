// The media buffer: a generic copy-on-write buffer over a time-stamped
// container, with a view object that reads and writes the container's stamps.
//
// Ownership: the buffer owns its TFRTimeStamp view, valid while it lives.
// Threads: one buffer object per thread; stamps are shared by sharers.
#pragma once

#include "streaming/DFSimpleDataBuffer.h"
#include "streaming/FRInternalStore.h"

class TFRMediaBuffer;

// Always reaches the buffer's current container.
class TFRTimeStamp : public TObject {
    PN_CLASS(TFRTimeStamp, TObject)
public:
    explicit TFRTimeStamp(TFRMediaBuffer* ABuffer) : FIntBuffer(ABuffer) {}
    bool GetAvailable() const;
    void SetAvailable(bool AValue);
    Int64 GetBeginTime() const;
    void SetBeginTime(Int64 AValue);
    Int64 GetEndTime() const;
    void SetEndTime(Int64 AValue);

private:
    TFRMediaBuffer* FIntBuffer; // not owned
};

struct IFRMediaBuffer : virtual IDFGenericBuffer {
    static constexpr TGUID IID = MakeGUID("{D4894B42-BC18-4BDD-9AA0-320612A44E5F}");
    virtual TFRTimeStamp* GetTimeStamp() = 0;
};

class TFRMediaBuffer : public TDFGenericBuffer, public virtual IFRMediaBuffer {
    PN_CLASS(TFRMediaBuffer, TDFGenericBuffer)
public:
    // ADataContainer must be a TFRSmartMediaBuffer or a descendant.
    TFRMediaBuffer(TDFSmartBuffer* ADataContainer, Cardinal ASize);
    explicit TFRMediaBuffer(TFRMediaBuffer* Other) : TDFGenericBuffer(Other) {}

    bool GetInterface(const TGUID& IID, void** Obj) override;
    TDFBasicBuffer* MakeCopy() override;
    TFRTimeStamp* GetTimeStamp() override { return &FTimeStamp; }

    TFRSmartMediaBuffer* MediaContainer() const { return static_cast<TFRSmartMediaBuffer*>(pDataContainer); }

protected:
    bool AcceptsContainer(TDFSmartBuffer* AContainer) override {
        return dynamic_cast<TFRSmartMediaBuffer*>(AContainer) != nullptr;
    }

    TFRTimeStamp FTimeStamp{this}; // owned view
};
