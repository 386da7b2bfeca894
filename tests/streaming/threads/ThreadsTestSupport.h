// Shared pieces of the thread tests: a counting handler object and buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/PlatformMethods.h"
#include "streaming/DFSimpleDataBufferTyped.h"

// Counts calls and remembers the calling threads' names.
struct TCallCounter {
    std::atomic<int> Calls{0};
    std::mutex Lock;
    std::string LastThreadName; // guarded by Lock

    void Tick();
    void Notify(TObject*) { Tick(); }
    std::string ThreadName() {
        std::lock_guard<std::mutex> Guard(Lock);
        return LastThreadName;
    }
    TNotifyEvent NotifyEvent() { return MakeMethod<&TCallCounter::Notify>(this); }
};

// A one-byte buffer holding AValue.
inline IPtr<IDFData> ByteBuffer(std::uint8_t AValue) {
    return Supports<IDFData>(TDFBlockBuffer::CreateData(&AValue, 1));
}
// The first byte of a buffer made by ByteBuffer.
inline std::uint8_t FirstByte(const IPtr<IDFData>& ABuffer) {
    return Supports<IDFDataBuffer>(ABuffer)->ByteRead()[0];
}
