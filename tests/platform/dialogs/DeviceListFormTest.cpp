// The "Devices" chooser model: entries, preselection, and how the runner's
// answer becomes the result and the selection.
#include <gtest/gtest.h>

#include <memory>

#include "platform/dialogs/CBDeviceListFormUnit.h"
#include "tests/support/ListDialogSupport.h"

namespace {

using TStep = TScriptedDeviceListRunner::TStep;
using TAction = TScriptedDeviceListRunner::TAction;

class DeviceListFormTest : public ::testing::Test {
protected:
    // Removing the runner keeps a scripted runner installed by one test from answering another;
    // Form is freed only when a test assigned it.
    void TearDown() override {
        SetDeviceListRunner(nullptr);
        if (Form) Form->Free();
    }
    TCBDeviceListForm* Form = nullptr;
};

TEST_F(DeviceListFormTest, EntriesOfBothConstructors) {
    Form = Create<TCBDeviceListForm>(nullptr);
    // The one-argument constructor offers both entries, "None" before "Default", under the caption
    // "Devices".
    EXPECT_EQ(Form->Items, (std::vector<std::string>{"None", "Default"}));
    EXPECT_EQ(Form->Caption, "Devices");
    struct TRow {
        bool UseNone, UseDefault;
        std::vector<std::string> Items;
    };
    // The two flags add "None" and "Default" independently, "None" always first.
    for (const TRow& R : {TRow{false, false, {}}, TRow{true, false, {"None"}},
                          TRow{false, true, {"Default"}}, TRow{true, true, {"None", "Default"}}}) {
        TCBDeviceListForm* F = Create<TCBDeviceListForm>(nullptr, R.UseNone, R.UseDefault);
        EXPECT_EQ(F->Items, R.Items);
        F->Free();
    }
}

// Entry 0 first, then the first entry equal to the name in any letter case.
TEST_F(DeviceListFormTest, ExecutePreselectsTheNamedEntry) {
    struct TRow {
        const char* Name;
        const char* Shown;
    };
    // Names match in any letter case and the first match wins, so "speakers" picks "Speakers", not
    // "SPEAKERS"; an unknown or empty name keeps entry 0, "None".
    const TRow Rows[] = {{"default", "Default"},
                         {"DEFAULT", "Default"},
                         {"speakers", "Speakers"},
                         {"Unknown", "None"},
                         {"", "None"}};
    for (const TRow& R : Rows) {
        TCBDeviceListForm* F = Create<TCBDeviceListForm>(nullptr);
        F->Items.push_back("Speakers");
        F->Items.push_back("SPEAKERS");
        auto Runner =
            std::make_shared<TScriptedDeviceListRunner>(std::vector<TStep>{{TAction::Cancel}});
        SetDeviceListRunner(Runner);
        EXPECT_FALSE(F->Execute(R.Name)) << R.Name;
        EXPECT_EQ(Runner->ShownItems[Runner->ShownIndex], R.Shown) << R.Name;
        EXPECT_EQ(F->GetSelection(), R.Shown) << R.Name;
        F->Free();
    }
}

TEST_F(DeviceListFormTest, RunnerAnswerDecidesTheResult) {
    struct TRow {
        const char* What;
        std::vector<TStep> Steps;
        bool Result;
        const char* Selection;
    };
    // The entries are "None", "Default", "Card", so index 2 is "Card". Cancel returns false but
    // keeps a selection already made; with no steps the preselection stays.
    const TRow Rows[] = {
        {"OK keeps the preselection", {{TAction::Ok}}, true, "Default"},
        {"select by index, OK", {{TAction::SelectIndex, 2}, {TAction::Ok}}, true, "Card"},
        {"select by text, double click",
         {{TAction::SelectText, -1, "None"}, {TAction::DoubleClick}},
         true,
         "None"},
        {"select, then Cancel", {{TAction::SelectIndex, 2}, {TAction::Cancel}}, false, "Card"},
        {"window closed without a button", {}, false, "Default"},
    };
    for (const TRow& R : Rows) {
        TCBDeviceListForm* F = Create<TCBDeviceListForm>(nullptr);
        F->Items.push_back("Card");
        SetDeviceListRunner(std::make_shared<TScriptedDeviceListRunner>(R.Steps));
        // This overload sets the caption before running and preselects by name.
        EXPECT_EQ(F->Execute("Pick one", "Default"), R.Result) << R.What;
        EXPECT_EQ(F->GetSelection(), R.Selection) << R.What;
        EXPECT_EQ(F->Caption, "Pick one");
        F->Free();
    }
}

TEST_F(DeviceListFormTest, HeadlessRunnerCancels) {
    Form = Create<TCBDeviceListForm>(nullptr);
    // With no runner installed, Execute cancels and sets ModalResult to mrCancel; a double click
    // on the list sets it to mrOk.
    EXPECT_FALSE(Form->Execute("Default"));
    EXPECT_EQ(Form->ModalResult, TModalResult::mrCancel);
    Form->ListBoxDblClick();
    EXPECT_EQ(Form->ModalResult, TModalResult::mrOk);
    TCBDeviceListForm* Empty = Create<TCBDeviceListForm>(nullptr, false, false);
    EXPECT_FALSE(Empty->Execute("Default"));
    // An empty list has nothing to select, so the selection is an empty string.
    EXPECT_EQ(Empty->GetSelection(), "");
    Empty->Free();
}

} // namespace

// Without an installed runner the list shows as the UI layer's list dialog.
TEST_F(DeviceListFormTest, DefaultRunnerIsTheListDialog) {
    TScriptedListDialog Dialog;
    // The scripted dialog answers the first request with "Card B" and the second with Cancel.
    Dialog.ConfirmEntry("Card B").Cancel();
    Form = Create<TCBDeviceListForm>(nullptr);
    Form->Items.push_back("Card A");
    Form->Items.push_back("Card B");
    EXPECT_TRUE(Form->Execute("card a"));
    ASSERT_EQ(Dialog.Requests.size(), 1u);
    EXPECT_EQ(Dialog.Requests[0].Title, "Devices");
    EXPECT_EQ(Dialog.Requests[0].Entries, Form->Items);
    // "card a" matches "Card A" regardless of case; after "None" and "Default" it sits at index 2,
    // which the dialog receives as the initial selection.
    EXPECT_EQ(Dialog.Requests[0].Selected, 2);
    EXPECT_EQ(Form->GetSelection(), "Card B");
    // The second request gets the scripted Cancel.
    EXPECT_FALSE(Form->Execute("Card B"));
    EXPECT_EQ(Form->ModalResult, TModalResult::mrCancel);
}
