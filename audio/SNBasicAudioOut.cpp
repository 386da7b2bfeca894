/*
 * Builds an audio output's pins and master-pumping settings, all sharing the component lock.
 * Input-pin operations go through InputEvent to the subclass's InputOperation. Enable-pin changes
 * go to SetEnabled, whose change callback runs EnabledChanged.
 */
#include "audio/SNBasicAudioOut.h"

#include "platform/streaming/PlatformFiler.h"

TSNBasicAudioOut::TSNBasicAudioOut(TComponent* AOwner) : TCBComponent(AOwner) {
    FInputPin = Create<TSNPNAudioSinkPin>(this, FLock, MakeMethod<&TSNBasicAudioOut::InputEvent>(this));
    FEnablePin = Create<TPNBoolStatePin>(this, FLock, MakeMethod<&TSNBasicAudioOut::EnablePinChanged>(this),
                                         nullptr);
    FClockOutputPin = Create<TPNClockSourcePin>(this, FLock, nullptr, TPNClockPinNotificationEvent{});
    FMasterPumping = Create<TCBMasterPumping>(static_cast<TComponent*>(this), FLock);
}

TSNBasicAudioOut::~TSNBasicAudioOut() {
    IPtr<IPNLockSection> S = FLock->StopLock();
    ::Free(FClockOutputPin);
    ::Free(FInputPin);
    ::Free(FEnablePin);
    ::Free(FMasterPumping);
}

void TSNBasicAudioOut::SetEnabled(Boolean AValue) {
    // EnabledUpdated runs only through the Setter's callback, so subclasses see each change via
    // EnabledChanged.
    FLock->Setter(FEnabled, AValue, MakeMethod<&TSNBasicAudioOut::EnabledUpdated>(this));
}

void TSNBasicAudioOut::SetMasterPumping(TCBMasterPumping* AValue) {
    // A null source is ignored. Only the enabled flag and the priority are copied, under the write
    // lock, and the owned settings object is kept.
    if (!AValue)
        return;
    IPtr<IPNLockSection> S = FLock->WriteLock();
    FMasterPumping->FEnabled = AValue->FEnabled;
    FMasterPumping->FPriority = AValue->FPriority;
}

void TSNBasicAudioOut::DefineProperties(TFiler& Filer) {
    TCBComponent::DefineProperties(Filer);
    // Settings of old form descriptions: read, never written.
    Filer.DefineProperty(
        "PumpPriority", [this](TReader& R) { FMasterPumping->FPriority = static_cast<Integer>(R.ReadInteger()); },
        nullptr, false);
    Filer.DefineProperty(
        "EnableMasterPumping", [this](TReader& R) { FMasterPumping->FEnabled = R.ReadBoolean(); }, nullptr,
        false);
}
