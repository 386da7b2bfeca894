// A scripted list-dialog runner for tests of chooser models: installed for
// its lifetime, it records every request and answers from a script, one
// answer per dialog; with the script used up it cancels.
//
// Threads: the test's main thread.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/PlatformListDialog.h"

class TScriptedListDialog : public IListDialogRunner {
public:
    TScriptedListDialog();
    ~TScriptedListDialog() override;

    // The next dialog confirms entry AIndex (which must exist).
    TScriptedListDialog& Confirm(int AIndex);
    // The next dialog confirms the first entry reading AText; when there is
    // none the test fails and the dialog is cancelled.
    TScriptedListDialog& ConfirmEntry(const std::string& AText);
    // The next dialog confirms the entry it was opened with (nothing when none).
    TScriptedListDialog& ConfirmSelected();
    TScriptedListDialog& Cancel();

    std::optional<int> Run(const TListDialogRequest& ARequest) override;

    std::vector<TListDialogRequest> Requests; // every dialog shown, in order

private:
    using TAnswer = std::function<std::optional<int>(const TListDialogRequest&)>;
    std::deque<TAnswer> FScript;
    IListDialogRunner* FBefore;
};
