// Test doubles for buffer pins: an owner component that records every
// operation its buffer pins hand it (class name, stream type, sample rate,
// buffer), and a start-up environment for a test program.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "streaming/DFStreamTypes.h"

struct TBufferDelivery {
    std::string Kind; // class name of the operation
    TGUID DataType;
    TPNBasicPin* Pin = nullptr;
    IPtr<IPNNotifyOperation> Operation;
    Real SampleRate = 0; // of start-sample-rate operations
    IPtr<IDFData> Buffer;
};

// Owner of the pins under test; Received is the pins' operation event.
class TBufferRecorder : public TComponent {
    PN_CLASS(TBufferRecorder, TComponent)
    using TComponent::TComponent;

    TDFOperationEvent Event() { return MakeMethod<&TBufferRecorder::Received>(this); }
    TPNNotifyResult Received(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                             const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState) {
        TBufferDelivery D{Operation->Instance()->ClassName(), DataTypeID ? *DataTypeID : TGUID{}, Sender, Operation,
                          0.0, {}};
        if (auto* S = OperationOf<TPNStartSampleRateOperation>(Operation))
            D.SampleRate = S->SampleRate;
        if (auto* B = OperationOf<TPNSuppliedBufferOperation>(Operation))
            D.Buffer = B->Buffer;
        std::lock_guard<std::mutex> G(FLock);
        FDeliveries.push_back(D);
        return {};
    }
    std::vector<TBufferDelivery> Deliveries() {
        std::lock_guard<std::mutex> G(FLock);
        return FDeliveries;
    }
    // Class names of the deliveries, in order.
    std::vector<std::string> Kinds() {
        std::vector<std::string> R;
        for (const TBufferDelivery& D : Deliveries())
            R.push_back(D.Kind);
        return R;
    }
    void Clear() {
        std::lock_guard<std::mutex> G(FLock);
        FDeliveries.clear();
    }

private:
    std::mutex FLock;
    std::vector<TBufferDelivery> FDeliveries;
};

// Runs Startup once before the tests of the program and Shutdown after them.
template <void (*Startup)(), void (*Shutdown)()> class TStartupEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Startup(); }
    void TearDown() override { Shutdown(); }
};
