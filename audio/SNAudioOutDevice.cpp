/*
 * Turns the Device settings into a wave-out device number and lists the installed devices by
 * product name. GetDeviceID tries DeviceName, then each alternative in order, and falls back to
 * WAVE_MAPPER; FindDeviceByName does the scan for each name. A device whose capabilities cannot be
 * read is reported through CapsWarning, which reaches the owning output's OnWarning, or nothing
 * when there is no owner. ItemAdded names each new alternative with SuggestedName, which counts
 * how often each installed name is already used.
 */
#include "audio/SNAudioOutDevice.h"

#include <algorithm>
#include <cctype>

#include "audio/SNAudioOut.h"
#include "platform/dialogs/CBDeviceListFormUnit.h"

namespace {

// The copy is upper-cased byte by byte, so "default", "Default" and "DEFAULT" all match. The
// unsigned char cast keeps toupper defined for bytes above 127.
bool IsDefaultName(const std::string& AName) {
    std::string Upper = AName;
    for (char& C : Upper)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Upper == "DEFAULT";
}

// A name counted this often or more is never suggested.
constexpr Integer SuggestionLimit = 22000;

} // namespace

// TSNAudioOutDeviceItems

TSNAudioOutDeviceItems::TSNAudioOutDeviceItems(TSNAudioOutDevice* AOwnerProperty)
    : TCBCollection(AOwnerProperty, TSNAudioOutDeviceItem::StaticClass()), FOwnerProperty(AOwnerProperty) {}

std::string TSNAudioOutDeviceItems::SuggestedName() {
    std::vector<std::string> Names;
    FOwnerProperty->GetDeviceList(Names);
    std::string Best;
    // Starting at SuggestionLimit means a name used that often can never win. If there are no
    // devices, or every name reaches the limit, Best stays empty and "Default" is returned.
    // Example: devices A and B with items A, A, B give A 2 uses and B 1, so B is chosen. The
    // strict < keeps the first name on a tie.
    Integer BestCount = SuggestionLimit;
    for (const std::string& Name : Names) {
        // Empty product names are never suggested, so they cannot match an item whose name is
        // still empty.
        if (Name.empty())
            continue;
        Integer Uses = 0;
        for (int I = 0; I < Count(); ++I)
            if (Items(I)->DeviceName() == Name)
                ++Uses;
        if (Uses < BestCount) {
            Best = Name;
            BestCount = Uses;
        }
    }
    return Best.empty() ? "Default" : Best;
}

void TSNAudioOutDeviceItems::ItemAdded(TCollectionItem* Item) {
    TCBCollection::ItemAdded(Item);
    // Items of any other class are added without a name.
    if (auto* DeviceItem = dynamic_cast<TSNAudioOutDeviceItem*>(Item))
        DeviceItem->SetDeviceName(SuggestedName());
}

// TSNAudioOutDevice

TSNAudioOutDevice::TSNAudioOutDevice(TSNAudioOut* AOwner, const IPtr<ICBLock>& ALock)
    : TCBPersistent(static_cast<TComponent*>(AOwner), ALock), FOwner(AOwner) {
    // Owned here and freed in the destructor; the items reach the device list through this
    // settings object.
    FAlternativeDevices = Create<TSNAudioOutDeviceItems>(this);
}

TSNAudioOutDevice::~TSNAudioOutDevice() { ::Free(FAlternativeDevices); }

void TSNAudioOutDevice::CapsWarning(MMRESULT AResult) {
    if (FOwner)
        FOwner->ReportWarning("Can't get device capabilities.", static_cast<Integer>(AResult));
}

Integer FindDeviceByName(TSNAudioOutDevice* ASettings, const std::string& AName) {
    const Cardinal Count = waveOutGetNumDevs();
    for (Cardinal I = 0; I < Count; ++I) {
        WAVEOUTCAPSW Caps;
        // A nonzero MMRESULT is a failure.
        if (MMRESULT R = waveOutGetDevCapsW(I, &Caps, sizeof Caps)) {
            // Unreadable: not this one (answering the first device instead
            // would play on a device nobody chose).
            ASettings->CapsWarning(R);
            continue;
        }
        if (WaveOutProductName(Caps) == AName)
            return static_cast<Integer>(I);
    }
    return -1;
}

Cardinal TSNAudioOutDevice::GetDeviceID() {
    const std::string Name = DeviceName();
    if (IsDefaultName(Name))
        return WAVE_MAPPER;
    Integer Found = FindDeviceByName(this, Name);
    if (Found != -1)
        return static_cast<Cardinal>(Found);
    // The alternative names are copied under the read lock. The device queries and warnings that
    // follow then run without the lock held.
    std::vector<std::string> Alternatives;
    {
        IPtr<IPNLockSection> S = FLock->ReadLock();
        for (int I = 0; I < FAlternativeDevices->Count(); ++I)
            Alternatives.push_back(FAlternativeDevices->Items(I)->DeviceName());
    }
    for (const std::string& Alternative : Alternatives) {
        // A "Default" alternative ends the search at the wave mapper, even if a later alternative
        // names an installed device.
        if (IsDefaultName(Alternative))
            return WAVE_MAPPER;
        Found = FindDeviceByName(this, Alternative);
        if (Found != -1)
            return static_cast<Cardinal>(Found);
    }
    return WAVE_MAPPER;
}

void TSNAudioOutDevice::GetDeviceList(std::vector<std::string>& Values) {
    const Cardinal Count = waveOutGetNumDevs();
    for (Cardinal I = 0; I < Count; ++I) {
        WAVEOUTCAPSW Caps;
        if (MMRESULT R = waveOutGetDevCapsW(I, &Caps, sizeof Caps)) {
            // Listing stops at the first unreadable device rather than skipping it. Each listed
            // name's position therefore still equals its device index.
            CapsWarning(R);
            return;
        }
        Values.push_back(WaveOutProductName(Caps));
    }
}

bool TSNAudioOutDevice::ShowDeviceSelctDialog() {
    // The form has no owner and is freed below once the choice is read. DeviceName changes only
    // when the choice is confirmed.
    auto* Form = Create<TCBDeviceListForm>(nullptr);
    GetDeviceList(Form->Items);
    const bool Confirmed = Form->Execute(DeviceName());
    if (Confirmed)
        SetDeviceName(Form->GetSelection());
    ::Free(Form);
    return Confirmed;
}
