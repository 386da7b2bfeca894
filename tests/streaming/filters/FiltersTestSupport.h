// Shared pieces of the filter tests: a block-buffer filter whose work can be
// held at a gate (so that its thread is "busy"), a source and a sink around
// a filter, and byte-buffer helpers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "streaming/DFCommonFilter.h"
#include "tests/support/BufferPinSupport.h"
#include "tests/support/ThreadTestSupport.h"

// A gate that work waits at until it is opened (with a deadline, so a
// faulty test fails instead of hanging).
class TGate {
public:
    void Open() {
        std::lock_guard<std::mutex> G(FLock);
        FOpen = true;
        FCond.notify_all();
    }
    void Close() {
        std::lock_guard<std::mutex> G(FLock);
        FOpen = false;
    }
    void Pass() {
        std::unique_lock<std::mutex> G(FLock);
        FCond.wait_for(G, std::chrono::seconds(20), [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FOpen = true;
};

// Inverts every byte; counts and names the threads its work ran on.
class TInvertFilter : public TDFCommonBinaryFilter {
    PN_CLASS(TInvertFilter, TDFCommonBinaryFilter)
    using TDFCommonBinaryFilter::TDFCommonBinaryFilter;

    TGate Gate;
    std::atomic<int> Entered{0};
    std::string ThreadName; // of the last work, written before Entered grows

    using TDFCommonBinaryFilter::ProcessBlock;

protected:
    void ProcessBlockData(const IPtr<IDFBlockBuffer>& AInBuffer, IPtr<IDFBlockBuffer>& AOutBuffer,
                          bool& SendOutputData) override {
        ThreadName = CurrentThreadName();
        ++Entered;
        Gate.Pass();
        std::uint8_t* Out = AOutBuffer->Modify();
        for (Cardinal I = 0; I < AOutBuffer->GetSize(); ++I)
            Out[I] = static_cast<std::uint8_t>(~Out[I]);
    }
};

inline IPtr<IDFData> Bytes(std::initializer_list<std::uint8_t> AValues) {
    std::vector<std::uint8_t> V(AValues);
    return TDFBlockBuffer::CreateData(V.data(), static_cast<Cardinal>(V.size()));
}
inline IPtr<IDFData> OneByte(std::uint8_t AValue) { return Bytes({AValue}); }

inline std::vector<std::uint8_t> ContentOf(const IPtr<IDFData>& ABuffer) {
    IPtr<IDFDataBuffer> B = Supports<IDFDataBuffer>(ABuffer);
    return std::vector<std::uint8_t>(B->ByteRead(), B->ByteRead() + B->GetByteSize());
}

// A binary source (Up) -> filter F -> binary sink (Down). Up and Down record
// what reaches them.
template <class F> class TFilterChain {
public:
    explicit TFilterChain(const std::string& AName = "Filter1") {
        Filter = Create<F>(nullptr);
        Filter->SetName(AName);
        Source = Create<TDFPNBinarySourcePin>(Up, nullptr, nullptr, Up->Event());
        Sink = Create<TDFPNBinarySinkPin>(Down, nullptr, Down->Event());
        Filter->InputPin()->Connect(Source);
        Sink->Connect(Filter->OutputPin());
    }
    ~TFilterChain() {
        ::Free(Filter);
        ::Free(Sink);
        ::Free(Source);
        ::Free(Up);
        ::Free(Down);
    }
    // Class names of what reached Down, in order.
    std::vector<std::string> DownKinds() { return Down->Kinds(); }
    // The contents of the buffers that reached Down, in order.
    std::vector<std::vector<std::uint8_t>> DownBuffers() {
        std::vector<std::vector<std::uint8_t>> R;
        for (const TBufferDelivery& D : Down->Deliveries())
            if (D.Buffer)
                R.push_back(ContentOf(D.Buffer));
        return R;
    }
    int DownCount(const std::string& AKind) {
        int N = 0;
        for (const std::string& K : DownKinds())
            N += K == AKind;
        return N;
    }

    TBufferRecorder* Up = Create<TBufferRecorder>(nullptr);
    TBufferRecorder* Down = Create<TBufferRecorder>(nullptr);
    F* Filter;
    TDFPNBinarySourcePin* Source;
    TDFPNBinarySinkPin* Sink;
};
