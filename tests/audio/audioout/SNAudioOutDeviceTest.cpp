// Device selection: the device number the settings give, the names
// suggested for new alternatives, and the "Devices" chooser.
#include <gtest/gtest.h>

#include "AudioOutTestSupport.h"
#include "tests/support/ListDialogSupport.h"

namespace {

// Each test installs its own device list, so TearDown puts the original list back after every
// test, even one stopped by a failed assertion, before the next test builds its rig.
class SNAudioOutDevice : public ::testing::Test {
protected:
    void TearDown() override { WaveOutRestoreDevices(); }
};

TEST_F(SNAudioOutDevice, GetDeviceID) {
    const std::vector<TWaveOutDeviceSpec> TwoCards = {{"Card A", "null"}, {"Card B", "null"}};
    // The third field makes the first device's capability query fail with MMSYSERR_NOMEM, so "Card
    // A" sits at index 1 here, not 0.
    const std::vector<TWaveOutDeviceSpec> FirstBroken = {{"Broken", "null", MMSYSERR_NOMEM}, {"Card A", "null"}};
    struct TCase {
        const char* What;
        // A reference to one of the two local vectors above, which outlive every use inside the
        // loop.
        const std::vector<TWaveOutDeviceSpec>& Devices;
        std::string Name;
        std::vector<std::string> Alternatives;
        Cardinal Expected;
        std::size_t Warnings;
    };
    // Traced: "Card B" in TwoCards is index 1. "card b" misses because the match is
    // case-sensitive, but "Card A" as an alternative gives 0. Alternatives are tried in order, and
    // the first found wins. The "Default" spellings answer WAVE_MAPPER without querying any
    // device, so FirstBroken raises no warning for them.
    const TCase Cases[] = {
        {"Default", FirstBroken, "Default", {}, WAVE_MAPPER, 0},
        {"default: any case, no device looked at", FirstBroken, "default", {}, WAVE_MAPPER, 0},
        {"DEFAULT", FirstBroken, "DEFAULT", {}, WAVE_MAPPER, 0},
        {"exact product name", TwoCards, "Card B", {}, 1, 0},
        {"case differs: not found", TwoCards, "card b", {}, WAVE_MAPPER, 0},
        {"case differs: the alternatives are tried", TwoCards, "card b", {"Card A"}, 0, 0},
        {"unknown alternative, then Default", TwoCards, "Nope", {"Nowhere", "Default"}, WAVE_MAPPER, 0},
        {"first alternative found wins", TwoCards, "Nope", {"Nowhere", "Card B", "Card A"}, 1, 0},
        {"nothing found", TwoCards, "Nope", {"Nowhere"}, WAVE_MAPPER, 0},
        {"unreadable device is skipped, not taken", FirstBroken, "Card A", {}, 1, 1},
        {"unreadable device never answers as device 0", FirstBroken, "Broken", {}, WAVE_MAPPER, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        // Installed before the rig is built, so the rig's device sees this case's list.
        WaveOutInstallDevices(C.Devices);
        TAudioOutRig Rig;
        TSNAudioOutDevice* D = Rig.Out->Device();
        D->SetDeviceName(C.Name);
        for (const std::string& A : C.Alternatives)
            D->AlternativeDevices()->Add()->SetDeviceName(A);
        // Cleared just before the lookup, so only warnings raised by GetDeviceID are counted.
        Rig.Warnings.clear();
        EXPECT_EQ(D->GetDeviceID(), C.Expected);
        // A wrong count stops the case here, so the loop below checks only the expected warnings.
        ASSERT_EQ(Rig.Warnings.size(), C.Warnings);
        for (const auto& W : Rig.Warnings) {
            EXPECT_EQ(W.Text, "Can't get device capabilities.");
            EXPECT_EQ(W.Code, static_cast<Integer>(MMSYSERR_NOMEM));
        }
    }
}

TEST_F(SNAudioOutDevice, NewAlternativesNameTheDevicesInTurn) {
    struct TCase {
        std::vector<TWaveOutDeviceSpec> Devices;
        std::vector<std::string> Expected;
    };
    // With two devices, successive new alternatives are named A, B, A. With no device, each new
    // alternative is named "Default".
    const TCase Cases[] = {
        {{{"A", "null"}, {"B", "null"}}, {"A", "B", "A"}},
        {{}, {"Default", "Default"}},
    };
    for (const TCase& C : Cases) {
        WaveOutInstallDevices(C.Devices);
        TAudioOutRig Rig;
        std::vector<std::string> Names;
        for (std::size_t I = 0; I < C.Expected.size(); ++I)
            Names.push_back(Rig.Out->Device()->AlternativeDevices()->Add()->DeviceName());
        EXPECT_EQ(Names, C.Expected);
    }
}

TEST_F(SNAudioOutDevice, ChooserPreselectsTheCurrentNameAndStoresTheChoice) {
    WaveOutInstallDevices({{"Card A", "null"}, {"Card B", "null"}});
    struct TCase {
        const char* What;
        std::string Name;
        int Selected;
        bool Confirm;
        std::string After;
    };
    // Selected indexes the entries "None", "Default", "Card A", "Card B". "default" selects 1, an
    // unknown name selects 0 and "Card A" selects 2. Confirming "Card B" stores it; cancelling
    // returns false and keeps the old name.
    const TCase Cases[] = {
        {"default selects Default", "default", 1, true, "Card B"},
        {"unknown name selects None", "Elsewhere", 0, false, "Elsewhere"},
        {"device name selects the device", "Card A", 2, true, "Card B"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TAudioOutRig Rig;
        Rig.Out->Device()->SetDeviceName(C.Name);
        TScriptedListDialog Dialog;
        if (C.Confirm)
            Dialog.ConfirmEntry("Card B");
        else
            Dialog.Cancel();
        EXPECT_EQ(Rig.Out->Device()->ShowDeviceSelctDialog(), C.Confirm);
        // Each call to the chooser makes exactly one dialog request.
        ASSERT_EQ(Dialog.Requests.size(), 1u);
        EXPECT_EQ(Dialog.Requests[0].Title, "Devices");
        EXPECT_EQ(Dialog.Requests[0].Entries, (std::vector<std::string>{"None", "Default", "Card A", "Card B"}));
        EXPECT_EQ(Dialog.Requests[0].Selected, C.Selected);
        EXPECT_EQ(Rig.Out->Device()->DeviceName(), C.After);
    }
}

} // namespace
