// Test doubles of the pin tests: a form-like root with test components that
// publish their pins, a recording sink pin that answers chosen stream types,
// a source pin that answers chosen types upstream, and the framework's
// start-up for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "framework/FrameworkStartup.h"
#include "framework/PNPins.h"
#include "framework/PNStdTypesConverters.h"
#include "framework/PNStdTypesPins.h"

// One delivery seen by a recording pin.
struct TDelivery {
    std::string Kind; // class name of the operation
    TGUID DataType;
    TPNNotifyState State;
    double Value = 0; // supplied Single/Real value, else 0
};

// A sink pin that answers the given stream types and records what arrives.
class TRecordingSinkPin : public TPNSinkPin {
    PN_CLASS(TRecordingSinkPin, TPNSinkPin)
    TRecordingSinkPin(TComponent* AOwner, std::initializer_list<TGUID> AAnswers,
                      std::initializer_list<TGUID> AOwnTypes = {})
        : TPNSinkPin(AOwner) {
        for (const TGUID& G : AAnswers)
            AddAnsweredStream(G);
        for (const TGUID& G : AOwnTypes)
            AddType(G, {});
    }

    TPNNotifyResult DispatchData(PDataTypeID DataTypeID, const IPtr<IPNNotifyOperation>& Operation,
                                 TPNNotifyState State) override {
        TDelivery D{Operation->Instance()->ClassName(), *DataTypeID, State};
        if (auto* R = dynamic_cast<TPNSuppliedRealOperation*>(Operation->Instance()))
            D.Value = R->Value;
        if (auto* S = dynamic_cast<TPNSuppliedSingleOperation*>(Operation->Instance()))
            D.Value = S->Value;
        std::function<void(const TDelivery&)> Hook;
        TPNNotifyResult Result;
        {
            std::lock_guard<std::mutex> G(FLock);
            FDeliveries.push_back(D);
            Hook = OnDelivery;
            Result = ResultToGive;
        }
        if (Hook)
            Hook(D);
        return Result;
    }

    std::vector<TDelivery> Deliveries() {
        std::lock_guard<std::mutex> G(FLock);
        return FDeliveries;
    }
    void ClearDeliveries() {
        std::lock_guard<std::mutex> G(FLock);
        FDeliveries.clear();
    }
    size_t Count() {
        std::lock_guard<std::mutex> G(FLock);
        return FDeliveries.size();
    }

    std::function<void(const TDelivery&)> OnDelivery; // set before deliveries start
    TPNNotifyResult ResultToGive;

private:
    std::mutex FLock;
    std::vector<TDelivery> FDeliveries;
};

// A source pin that offers its own types downstream and answers the given
// stream types upstream (what a sink's upstream choice asks of it).
class TAnsweringSourcePin : public TPNSourcePin {
    PN_CLASS(TAnsweringSourcePin, TPNSourcePin)
    TAnsweringSourcePin(TComponent* AOwner, std::initializer_list<TGUID> AOwnTypes,
                        std::initializer_list<TGUID> AAnswers)
        : TPNSourcePin(AOwner) {
        for (const TGUID& G : AOwnTypes)
            AddType(G, {});
        for (const TGUID& G : AAnswers)
            AddAnsweredStream(G);
    }
};

// A settings object holding a pin (for nested property paths).
class TTestSettings : public TPersistent {
    PN_CLASS(TTestSettings, TPersistent)
    static void DeclareProperties(TPropertyDeclarer<TTestSettings>& P) {
        P.Property("ClockPin", &TTestSettings::GetClockPin);
    }
    TPNClockSinkPin* GetClockPin() const { return FClockPin; }
    TPNClockSinkPin* FClockPin = nullptr;
};

// A component with published pins: OutputPin (Real source), InputPin (Float
// sink), Settings.ClockPin, and an unpublished pin.
class TTestComponent : public TComponent {
    PN_CLASS(TTestComponent, TComponent)
    explicit TTestComponent(TComponent* AOwner) : TComponent(AOwner) {
        FOutputPin = Create<TPNRealSourcePin>(this);
        FInputPin = Create<TPNFloatSinkPin>(this);
        FSettings = Create<TTestSettings>();
        FSettings->FClockPin = Create<TPNClockSinkPin>(this);
        FHiddenPin = Create<TPNFloatSinkPin>(this);
    }
    ~TTestComponent() override {
        ::Free(FOutputPin);
        ::Free(FInputPin);
        ::Free(FSettings->FClockPin);
        ::Free(FSettings);
        ::Free(FHiddenPin);
    }
    static void DeclareProperties(TPropertyDeclarer<TTestComponent>& P) {
        P.Property("OutputPin", &TTestComponent::GetOutputPin);
        P.Property("InputPin", &TTestComponent::GetInputPin);
        P.Property("Settings", &TTestComponent::GetSettings);
    }
    TPNRealSourcePin* GetOutputPin() const { return FOutputPin; }
    TPNFloatSinkPin* GetInputPin() const { return FInputPin; }
    TTestSettings* GetSettings() const { return FSettings; }
    TPNFloatSinkPin* HiddenPin() const { return FHiddenPin; }

private:
    TPNRealSourcePin* FOutputPin;
    TPNFloatSinkPin* FInputPin;
    TTestSettings* FSettings;
    TPNFloatSinkPin* FHiddenPin;
};

// A root ("form") named Form1 with components, and further roots a test
// adds; all freed with the fixture (the pins a test made, by the test).
class TPinsFixture : public ::testing::Test {
protected:
    void SetUp() override { Form = AddForm("Form1"); }
    void TearDown() override {
        for (TComponent* F : FForms)
            Free(F);
    }
    TComponent* AddForm(const std::string& AName) {
        auto* F = Create<TComponent>(nullptr);
        F->SetName(AName);
        FForms.push_back(F);
        return F;
    }
    // A test component on AOwner (Form when none is given).
    TTestComponent* AddComponent(const std::string& AName, TComponent* AOwner = nullptr) {
        auto* C = Create<TTestComponent>(AOwner ? AOwner : Form);
        C->SetName(AName);
        return C;
    }
    TComponent* Form = nullptr;

private:
    std::vector<TComponent*> FForms;
};

