// The device chooser "Devices": a list of device names of which the user
// picks one, confirmed with OK (or a double click) or dropped with Cancel.
//
// TCBDeviceListForm is the dialog's model: its entries, the selected entry,
// the caption, the modal result and the layout a window toolkit draws it
// with. Showing it modally goes to the installed runner: by default the list
// dialog (RunListDialog: the GUI layer's window while it runs with a
// display, Cancel at once otherwise); tests install a scripted runner.
//
// Ownership: the form is a component of its owner. Runners are shared.
// Threads: a form and the runner it runs on belong to one thread (the main
// thread); SetDeviceListRunner may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/PlatformClasses.h"

enum class TModalResult { mrNone, mrOk, mrCancel };

class TCBDeviceListForm;

// Shows a device list modally: lets the user change the selection and
// returns how the dialog closed.
class TDeviceListRunner {
public:
    virtual ~TDeviceListRunner() = default;
    virtual TModalResult Run(TCBDeviceListForm& AForm) = 0;
};

// Without a toolkit: the dialog is cancelled.
class THeadlessDeviceListRunner : public TDeviceListRunner {
public:
    TModalResult Run(TCBDeviceListForm& AForm) override { return TModalResult::mrCancel; }
};

// Shows the form through the list dialog (RunListDialog).
class TListDeviceListRunner : public TDeviceListRunner {
public:
    TModalResult Run(TCBDeviceListForm& AForm) override;
};

// Plays a fixed list of user actions; records the caption, entries and
// selection it was shown with.
class TScriptedDeviceListRunner : public TDeviceListRunner {
public:
    enum class TAction { SelectIndex, SelectText, Ok, Cancel, DoubleClick };
    struct TStep {
        TStep(TAction AAction, int AIndex = -1, std::string AText = {})
            : Action(AAction), Index(AIndex), Text(std::move(AText)) {}
        TAction Action;
        int Index;
        std::string Text;
    };
    explicit TScriptedDeviceListRunner(std::vector<TStep> ASteps) : FSteps(std::move(ASteps)) {}
    TModalResult Run(TCBDeviceListForm& AForm) override;

    std::string ShownCaption;
    std::vector<std::string> ShownItems;
    int ShownIndex = -1;

private:
    std::vector<TStep> FSteps;
};

// Installs the runner of every device list (null: the list dialog one).
void SetDeviceListRunner(std::shared_ptr<TDeviceListRunner> ARunner);

class TCBDeviceListForm : public TComponent {
    PN_CLASS(TCBDeviceListForm, TComponent)

    // Create: the entries "None" and "Default".
    explicit TCBDeviceListForm(TComponent* AOwner);
    // CreateEx: "None" when AUseNone, "Default" when AUseDefault.
    TCBDeviceListForm(TComponent* AOwner, bool AUseNone, bool AUseDefault);

    // Selects entry 0, then the first entry equal to ADeviceName without
    // regard to letter case; shows the dialog; true when it closed with OK.
    bool Execute(const std::string& ADeviceName);
    bool Execute(const std::string& ACaption, const std::string& ADeviceName);
    // The selected entry's text; empty when nothing is selected.
    std::string GetSelection() const;
    // A double click on the list closes the dialog as OK.
    void ListBoxDblClick();

    // The list box.
    std::vector<std::string> Items;
    int ItemIndex = -1;
    std::string Caption = "Devices";
    TModalResult ModalResult = TModalResult::mrNone;

    // Stored layout, for a toolkit's window.
    static constexpr int ClientWidth = 330, ClientHeight = 252;
    static constexpr int MinWidth = 200, MinHeight = 160;
    static constexpr int BottomPanelHeight = 41, ButtonPanelWidth = 185;
    static constexpr int ButtonWidth = 75, ButtonHeight = 25;
    static constexpr int OkButtonLeft = 8, CancelButtonLeft = 96, ButtonTop = 8;
    static constexpr int ListItemHeight = 13;
};
