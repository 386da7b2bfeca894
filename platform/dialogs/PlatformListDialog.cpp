/*
 * Chooses which runner shows a list dialog: the installed one first, then the display's, else a
 * local headless runner that cancels every dialog. Both pointers are unowned, and only the UI
 * thread reads or writes them.
 */
#include "platform/dialogs/PlatformListDialog.h"

namespace {

class THeadlessListDialogRunner : public IListDialogRunner {
public:
    std::optional<int> Run(const TListDialogRequest&) override { return std::nullopt; }
};

IListDialogRunner* Installed = nullptr; // UI thread only
IListDialogRunner* Display = nullptr;   // UI thread only

} // namespace

IListDialogRunner& ListDialogRunner() {
    static THeadlessListDialogRunner Headless;
    if (Installed)
        return *Installed;
    return Display ? *Display : Headless;
}

IListDialogRunner* SetListDialogRunner(IListDialogRunner* ARunner) {
    IListDialogRunner* Before = Installed;
    // The previous runner is returned so that a caller can put it back later.
    Installed = ARunner;
    return Before;
}

void SetDisplayListDialogRunner(IListDialogRunner* ARunner) { Display = ARunner; }

std::optional<int> RunListDialog(const TListDialogRequest& ARequest) {
    return ListDialogRunner().Run(ARequest);
}
