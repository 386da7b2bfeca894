/*
 * Lets the user pick one device name from a list, shown modally through a replaceable runner.
 * Execute preselects an entry by case-insensitive name, takes a copy of the process-wide runner
 * under RunnerLock and runs it without the lock held. TListDeviceListRunner copies the form into a
 * TListDialogRequest and writes back the confirmed index. TScriptedDeviceListRunner replays fixed
 * steps against the form. When no runner is installed, Execute uses a fresh TListDeviceListRunner.
 */
#include "platform/dialogs/CBDeviceListFormUnit.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/dialogs/PlatformListDialog.h"

namespace {

std::mutex RunnerLock;
std::shared_ptr<TDeviceListRunner> Runner; // guarded by RunnerLock

bool SameText(const std::string& A, const std::string& B) {
    // Compares byte by byte with std::toupper, after checking that the lengths match, so "default"
    // matches "Default".
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::toupper(static_cast<unsigned char>(X)) ==
                      std::toupper(static_cast<unsigned char>(Y));
           });
}

} // namespace

void SetDeviceListRunner(std::shared_ptr<TDeviceListRunner> ARunner) {
    std::lock_guard<std::mutex> G(RunnerLock);
    Runner = std::move(ARunner);
}

TModalResult TListDeviceListRunner::Run(TCBDeviceListForm& AForm) {
    const TListDialogRequest Request{AForm.Caption, AForm.Items, AForm.ItemIndex, TCBDeviceListForm::ClientWidth,
                                     TCBDeviceListForm::ClientHeight};
    const std::optional<int> Chosen = RunListDialog(Request);
    // Covers both a cancelled dialog and one confirmed with no selection; ItemIndex keeps the
    // preselected entry.
    if (!Chosen)
        return TModalResult::mrCancel;
    AForm.ItemIndex = *Chosen;
    return TModalResult::mrOk;
}

TModalResult TScriptedDeviceListRunner::Run(TCBDeviceListForm& AForm) {
    ShownCaption = AForm.Caption;
    ShownItems = AForm.Items;
    ShownIndex = AForm.ItemIndex;
    for (const TStep& S : FSteps) {
        switch (S.Action) {
        case TAction::SelectIndex:
            // -1 clears the selection; any other index outside the list is ignored. With two
            // items, index 2 leaves ItemIndex as it was.
            if (S.Index >= -1 && S.Index < static_cast<int>(AForm.Items.size()))
                AForm.ItemIndex = S.Index;
            break;
        case TAction::SelectText: {
            // Exact, case-sensitive match, unlike the preselection in Execute; unknown text leaves
            // the selection unchanged.
            auto It = std::find(AForm.Items.begin(), AForm.Items.end(), S.Text);
            if (It != AForm.Items.end())
                AForm.ItemIndex = static_cast<int>(It - AForm.Items.begin());
            break;
        }
        case TAction::Ok:
            return TModalResult::mrOk;
        case TAction::Cancel:
            return TModalResult::mrCancel;
        case TAction::DoubleClick:
            AForm.ListBoxDblClick();
            // ListBoxDblClick has just set mrOk.
            return AForm.ModalResult;
        }
    }
    // The script ran out without an Ok, Cancel or DoubleClick step.
    return TModalResult::mrCancel; // the window was closed
}

TCBDeviceListForm::TCBDeviceListForm(TComponent* AOwner) : TCBDeviceListForm(AOwner, true, true) {}

TCBDeviceListForm::TCBDeviceListForm(TComponent* AOwner, bool AUseNone, bool AUseDefault)
    : TComponent(AOwner) {
    if (AUseNone) Items.push_back("None");
    if (AUseDefault) Items.push_back("Default");
}

bool TCBDeviceListForm::Execute(const std::string& ADeviceName) {
    // Resets any selection left by an earlier Execute; when no name matches, entry 0 (such as
    // "None") stays selected.
    ItemIndex = Items.empty() ? -1 : 0;
    auto It = std::find_if(Items.begin(), Items.end(),
                           [&](const std::string& S) { return SameText(S, ADeviceName); });
    if (It != Items.end()) ItemIndex = static_cast<int>(It - Items.begin());
    std::shared_ptr<TDeviceListRunner> R;
    {
        std::lock_guard<std::mutex> G(RunnerLock);
        // The copy keeps the runner alive for the whole modal run, even if SetDeviceListRunner
        // replaces it meanwhile.
        R = Runner;
    }
    // A runner that reads ModalResult, as the DoubleClick step does, starts from mrNone.
    ModalResult = TModalResult::mrNone;
    ModalResult = R ? R->Run(*this) : TListDeviceListRunner().Run(*this);
    return ModalResult == TModalResult::mrOk;
}

bool TCBDeviceListForm::Execute(const std::string& ACaption, const std::string& ADeviceName) {
    Caption = ACaption;
    return Execute(ADeviceName);
}

std::string TCBDeviceListForm::GetSelection() const {
    return ItemIndex >= 0 && ItemIndex < static_cast<int>(Items.size()) ? Items[ItemIndex] : "";
}

void TCBDeviceListForm::ListBoxDblClick() {
    ModalResult = TModalResult::mrOk;
}
