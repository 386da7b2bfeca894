// Unit SNBasicAudioOut: the base of audio outputs. Holds the audio input pin
// (whose operations go to the virtual InputOperation), the enable switch and
// its state pin, the clock output pin (one tick per finished device buffer),
// the master-pumping settings and the format of the last stream.
//
// Ownership: the component owns its pins, its settings and the format copy.
// Threads: pins deliver on the sender's thread; properties from any thread
// (under the component lock).
#pragma once

#include <memory>

#include "audio/SNStreamTypes.h"
#include "framework/CBComponent.h"
#include "framework/PNStdTypesPins.h"

class TSNBasicAudioOut : public TCBComponent {
    PN_CLASS(TSNBasicAudioOut, TCBComponent)
    explicit TSNBasicAudioOut(TComponent* AOwner);
    ~TSNBasicAudioOut() override;

    TSNPNAudioSinkPin* InputPin() const { return FInputPin; }
    TPNBoolStatePin* EnablePin() const { return FEnablePin; }
    TPNClockSourcePin* ClockOutputPin() const { return FClockOutputPin; }
    Boolean Enabled() const { return FLock->Getter(FEnabled); }
    void SetEnabled(Boolean AValue);
    TCBMasterPumping* MasterPumping() const { return FMasterPumping; }
    void SetMasterPumping(TCBMasterPumping* AValue);

    static void DeclareProperties(TPropertyDeclarer<TSNBasicAudioOut>& P) {
        P.Property("InputPin", &TSNBasicAudioOut::InputPin);
        P.Property("EnablePin", &TSNBasicAudioOut::EnablePin);
        P.Property("ClockOutputPin", &TSNBasicAudioOut::ClockOutputPin);
        P.Property("Enabled", &TSNBasicAudioOut::Enabled, &TSNBasicAudioOut::SetEnabled).Default(true);
        P.Property("MasterPumping", &TSNBasicAudioOut::MasterPumping, &TSNBasicAudioOut::SetMasterPumping);
    }

protected:
    void DefineProperties(TFiler& Filer) override;
    // Runs after Enabled changed (under the component lock).
    virtual void EnabledChanged() {}
    // The input pin's operations.
    virtual TPNNotifyResult InputOperation(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                                           const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) = 0;

    TSNPNAudioSinkPin* FInputPin;
    TPNBoolStatePin* FEnablePin;
    TPNClockSourcePin* FClockOutputPin;
    TCBMasterPumping* FMasterPumping;
    Boolean FEnabled = true;
    // Format of the last stream, kept for reopening; null before the first.
    std::unique_ptr<TSNWaveFormatExtensible> FWaveFormat;

private:
    TPNNotifyResult InputEvent(TPNBasicPin* Sender, PDataTypeID DataTypeID,
                               const IPtr<IPNNotifyOperation>& Operation, TPNNotifyState State) {
        return InputOperation(Sender, DataTypeID, Operation, State);
    }
    void EnablePinChanged(TPNPin* Sender, Boolean AValue) { SetEnabled(AValue); }
    void EnabledUpdated() { EnabledChanged(); }
};
