// Unit SNAudioOut, device selection: the Device settings of the audio output
// (a device name and a list of alternative names), the rule that turns them
// into a wave-out device number, the list of installed devices and the
// "Devices" chooser.
//
// Names are the product names the wave-out layer reports, compared exactly;
// "Default" in any letter case stands for the wave mapper. A new alternative
// is named after the installed device used least among the alternatives, so
// items added one after another name the devices in turn.
//
// Ownership: the audio output owns its settings; the settings own their
// alternatives.
// Threads: GetDeviceID from any thread (the settings share the output's
// lock); the chooser and the collection on the main thread.
#pragma once

#include <string>
#include <vector>

#include "framework/CBComponent.h"
#include "platform/waveout/PlatformWaveOut.h"

class TSNAudioOut;
class TSNAudioOutDevice;

class TSNAudioOutDeviceItem : public TCBCollectionItem {
    PN_CLASS(TSNAudioOutDeviceItem, TCBCollectionItem)
    using TCBCollectionItem::TCBCollectionItem;

    std::string DeviceName() const { return FLock->Getter(FDeviceName); }
    void SetDeviceName(std::string AValue) { FLock->Setter(FDeviceName, std::move(AValue)); }
    std::string GetDisplayName() const { return DeviceName(); }

    static void DeclareProperties(TPropertyDeclarer<TSNAudioOutDeviceItem>& P) {
        P.Property("DeviceName", &TSNAudioOutDeviceItem::DeviceName, &TSNAudioOutDeviceItem::SetDeviceName)
            .Stored(false);
    }

private:
    std::string FDeviceName;
};

class TSNAudioOutDeviceItems : public TCBCollection {
    PN_CLASS(TSNAudioOutDeviceItems, TCBCollection)
    explicit TSNAudioOutDeviceItems(TSNAudioOutDevice* AOwnerProperty);

    TSNAudioOutDevice* GetOwnerProperty() const { return FOwnerProperty; }
    TSNAudioOutDeviceItem* Add() { return static_cast<TSNAudioOutDeviceItem*>(TCollection::Add()); }
    TSNAudioOutDeviceItem* Items(int AIndex) const {
        return static_cast<TSNAudioOutDeviceItem*>(TCollection::Items(AIndex));
    }
    // The name a new item gets: the device named least often among the items
    // (the first on ties), "Default" when there is no device.
    std::string SuggestedName();

protected:
    void ItemAdded(TCollectionItem* Item) override;

private:
    TSNAudioOutDevice* FOwnerProperty; // not owned
};

class TSNAudioOutDevice : public TCBPersistent {
    PN_CLASS(TSNAudioOutDevice, TCBPersistent)
    // AOwner may be null (settings on their own: warnings go nowhere).
    TSNAudioOutDevice(TSNAudioOut* AOwner, const IPtr<ICBLock>& ALock);
    ~TSNAudioOutDevice() override;

    std::string DeviceName() const { return FLock->Getter(FDeviceName); }
    void SetDeviceName(std::string AValue) { FLock->Setter(FDeviceName, std::move(AValue)); }
    TSNAudioOutDeviceItems* AlternativeDevices() const { return FAlternativeDevices; }
    void SetAlternativeDevices(TSNAudioOutDeviceItems* AValue) { FAlternativeDevices->Assign(AValue); }

    static void DeclareProperties(TPropertyDeclarer<TSNAudioOutDevice>& P) {
        P.Property("AlternativeDevices", &TSNAudioOutDevice::AlternativeDevices,
                   &TSNAudioOutDevice::SetAlternativeDevices);
        P.Property("DeviceName", &TSNAudioOutDevice::DeviceName, &TSNAudioOutDevice::SetDeviceName);
    }

    // WAVE_MAPPER or the index of the device to play on: DeviceName, else
    // the first alternative that names an installed device (or "Default"),
    // else WAVE_MAPPER.
    Cardinal GetDeviceID();
    // Appends the product names of the installed devices in device order; a
    // device whose capabilities cannot be read ends the list (with a warning).
    void GetDeviceList(std::vector<std::string>& Values);
    // Lets the user choose DeviceName in the "Devices" dialog ("None",
    // "Default", then the devices); true when a choice was confirmed.
    bool ShowDeviceSelctDialog();
    TSNAudioOut* Owner() const { return FOwner; }

private:
    friend Integer FindDeviceByName(TSNAudioOutDevice* ASettings, const std::string& AName);
    void CapsWarning(MMRESULT AResult);

    TSNAudioOutDeviceItems* FAlternativeDevices; // owned
    std::string FDeviceName = "Default";
    TSNAudioOut* FOwner; // not owned
};

// The index of the installed device called exactly AName, or -1. A device
// whose capabilities cannot be read is reported as a warning and skipped.
Integer FindDeviceByName(TSNAudioOutDevice* ASettings, const std::string& AName);
