// A capturing audio sink for tests of audio sources: a component with an
// audio sink pin and a binary sink pin (for byte views of audio buffers, as
// generic filters pass them on) that record every operation
// (TBufferRecorder), the frames of the audio buffers and the threads they
// came on; it optionally takes the pump role when a pump request passes, and
// runs a test's handlers inside its deliveries.
//
// Threads: deliveries may come from any thread; the accessors lock.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "audio/SNSimpleAudioBuffer.h"
#include "audio/SNStreamTypes.h"
#include "platform/core/PlatformSync.h"
#include "tests/support/BufferPinSupport.h"

class TAudioCapture : public TBufferRecorder {
    PN_CLASS(TAudioCapture, TBufferRecorder)
    explicit TAudioCapture(TComponent* AOwner) : TBufferRecorder(AOwner) {
        FPin = Create<TSNPNAudioSinkPin>(this, nullptr, MakeMethod<&TAudioCapture::Arrived>(this));
        FBinaryPin = Create<TDFPNBinarySinkPin>(this, nullptr, MakeMethod<&TAudioCapture::Arrived>(this));
    }
    ~TAudioCapture() override {
        ::Free(FPin);
        ::Free(FBinaryPin);
    }

    TSNPNAudioSinkPin* Pin() const { return FPin; }
    TDFPNBinarySinkPin* BinaryPin() const { return FBinaryPin; }

    // Answers pump requests with itself as the pump (set before connecting).
    bool TakePump = false;
    // Runs on the delivering thread after each operation is recorded (its
    // source has given its locks up), before OnBuffer.
    std::function<void(const IPtr<IPNNotifyOperation>& Operation)> OnOperation;
    // Runs on the delivering thread after each audio buffer is recorded.
    std::function<void()> OnBuffer;

    // Frame counts of the audio buffers, in order.
    std::vector<Integer> BlockFrames() {
        std::vector<Integer> R;
        for (const TBufferDelivery& D : Deliveries())
            if (auto B = Audio(D))
                R.push_back(Integer(B->GetSize()));
        return R;
    }
    // The frames of every audio buffer, concatenated.
    std::vector<Byte> FrameBytes() {
        std::vector<Byte> R;
        for (const TBufferDelivery& D : Deliveries())
            if (auto B = Audio(D))
                R.insert(R.end(), B->Read(), B->Read() + B->GetByteSize());
        return R;
    }
    int Count(const char* AKind) {
        int N = 0;
        for (const TBufferDelivery& D : Deliveries())
            N += D.Kind == AKind;
        return N;
    }
    int Buffers() { return Count("TPNSuppliedBufferOperation"); }
    // Thread of the last delivered buffer.
    Cardinal BufferThread() const { return FBufferThread.load(); }

    static IPtr<TSNAudioBuffer> Audio(const TBufferDelivery& D) {
        return D.Buffer ? TSNAudioBuffer::CreateUniversal(D.Buffer.Get()) : nullptr;
    }

private:
    TPNNotifyResult Arrived(TPNBasicPin* Sender, PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                            TPNNotifyState State) {
        if (TakePump)
            if (auto* P = OperationOf<TPNPumpRequestOperation>(Operation)) {
                P->Pump = this;
                P->PumpType = ptMaster;
            }
        Received(Sender, DataTypeID, Operation, State);
        if (OnOperation)
            OnOperation(Operation);
        if (OperationOf<TPNSuppliedBufferOperation>(Operation)) {
            FBufferThread.store(CurrentThreadId());
            if (OnBuffer)
                OnBuffer();
        }
        return {};
    }

    TSNPNAudioSinkPin* FPin;
    TDFPNBinarySinkPin* FBinaryPin;
    std::atomic<Cardinal> FBufferThread{0};
};
