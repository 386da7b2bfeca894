// A modal choice of one entry of a list: the shape of the device and format
// chooser dialogs. A chooser model builds a request and calls RunListDialog;
// the runner shows the dialog and returns the confirmed index or nothing.
//
// Runners, in the order they are asked: the one a program or test installed
// with SetListDialogRunner; the GUI layer's window (platform/ui) while it
// runs with a display: a list above OK and Cancel (a double click on an
// entry or Enter confirms, Escape or closing cancels) whose modal loop keeps
// delivering the main thread's posted messages and timers; else the
// headless runner, which cancels every dialog. A program that never starts
// the GUI layer (a console program, which need not link the window toolkit)
// thus has every dialog cancelled.
//
// Threads: the main (UI) thread only. A quit request that arrives while a
// window is open cancels the dialog and stays in effect for the run loop.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TListDialogRequest {
    std::string Title;
    std::vector<std::string> Entries;
    int Selected = -1;        // entry selected at the start; -1 or out of range: none
    int ClientWidth = 330;
    int ClientHeight = 252;
};

class IListDialogRunner {
public:
    virtual ~IListDialogRunner() = default;
    // The index of the confirmed entry; nothing when the dialog was cancelled
    // or confirmed without a selection.
    virtual std::optional<int> Run(const TListDialogRequest& ARequest) = 0;
};

// The installed runner, else the display's, else the headless one.
IListDialogRunner& ListDialogRunner();
// Installs ARunner for all later dialogs (not owned); null restores the
// runner of the UI mode. Returns the runner installed before (null for none).
IListDialogRunner* SetListDialogRunner(IListDialogRunner* ARunner);
// The runner of the display the GUI layer opened (not owned), set when it
// opens one and cleared (null) when it closes it.
void SetDisplayListDialogRunner(IListDialogRunner* ARunner);
// ListDialogRunner().Run(ARequest).
std::optional<int> RunListDialog(const TListDialogRequest& ARequest);
