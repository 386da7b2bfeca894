// Internal to the GUI layer: what the dialog code shares with the form and
// loop code. Main (UI) thread only.
#pragma once

class Fl_Window;
class IListDialogRunner;

// True on the thread that initialised the layer.
bool IsUiThread();
// Processes the toolkit's queued events and draws what changed; nothing
// headless. Call after changing widgets outside an event.
void ServiceToolkit();
// The window of the form shown last and still showing; null for none.
Fl_Window* ActiveFormWindow();
// The list dialog window, installed as the display's runner of list
// dialogs while the layer runs with a display.
IListDialogRunner& ToolkitListDialogRunner();
