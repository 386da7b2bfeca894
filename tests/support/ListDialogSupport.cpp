/*
 * Installs the scripted runner in its constructor and puts the previous runner back in its
 * destructor. Each scripting call appends one answer to a queue and returns the runner for
 * chaining. Run records the request, then pops and applies the oldest answer, so answers are used
 * one per dialog in the order they were scripted.
 */
#include "tests/support/ListDialogSupport.h"

#include <gtest/gtest.h>

TScriptedListDialog::TScriptedListDialog() : FBefore(SetListDialogRunner(this)) {}

TScriptedListDialog::~TScriptedListDialog() { SetListDialogRunner(FBefore); }

TScriptedListDialog& TScriptedListDialog::Confirm(int AIndex) {
    FScript.push_back([AIndex](const TListDialogRequest& R) -> std::optional<int> {
        // An out-of-range index fails the test and cancels instead of handing the dialog code a
        // bad index.
        if (AIndex < 0 || AIndex >= static_cast<int>(R.Entries.size())) {
            ADD_FAILURE() << "scripted dialog \"" << R.Title << "\" has no entry " << AIndex;
            return std::nullopt;
        }
        return AIndex;
    });
    return *this;
}

TScriptedListDialog& TScriptedListDialog::ConfirmEntry(const std::string& AText) {
    FScript.push_back([AText](const TListDialogRequest& R) -> std::optional<int> {
        // When entries repeat, the first match wins.
        for (std::size_t I = 0; I < R.Entries.size(); ++I)
            if (R.Entries[I] == AText)
                return static_cast<int>(I);
        ADD_FAILURE() << "scripted dialog \"" << R.Title << "\" has no entry \"" << AText << "\"";
        return std::nullopt;
    });
    return *this;
}

TScriptedListDialog& TScriptedListDialog::ConfirmSelected() {
    FScript.push_back([](const TListDialogRequest& R) -> std::optional<int> {
        // A preselection of -1 or past the list cancels instead of confirming.
        if (R.Selected < 0 || R.Selected >= static_cast<int>(R.Entries.size()))
            return std::nullopt;
        return R.Selected;
    });
    return *this;
}

TScriptedListDialog& TScriptedListDialog::Cancel() {
    FScript.push_back([](const TListDialogRequest&) { return std::optional<int>(); });
    return *this;
}

std::optional<int> TScriptedListDialog::Run(const TListDialogRequest& ARequest) {
    Requests.push_back(ARequest);
    // An empty script cancels, but the request has already been recorded above.
    if (FScript.empty())
        return std::nullopt;
    TAnswer Answer = std::move(FScript.front());
    FScript.pop_front();
    return Answer(ARequest);
}
