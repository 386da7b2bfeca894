// The program's window and its run loop.
//
// A form is the program's main window: a caption, a client area at a screen
// position and static labels. With a display (DISPLAY set and the X
// connection opens) it is a real window drawn by the toolkit; headless it has
// no window and Show prints its caption and labels once to standard output
// (or the stream SetHeadlessOutput names, or nowhere).
//
// RunApplicationLoop runs the main thread's message loop (platform/msgloop):
// posted messages and window timers are delivered on the main thread in both
// modes, and with a display the toolkit's events are serviced by the same
// loop. It returns after PostQuitMessage on the main thread,
// QuitApplicationLoop from any thread, the main form being closed (by the
// user or by Close) or, when InitializeUi or CatchQuitSignals installed
// them, SIGINT or SIGTERM (see CatchQuitSignals for the rules, which hold for
// both).
//
// Usage:
//     InitializeUi();
//     TUiForm Form({"Caption", 100, 100, 269, 74, -11,
//                   {{"Text", 24, 24, 219, 24, -19}}});
//     Form.Show();
//     RunApplicationLoop();   // until the window closes
//     // destroy what the form owns, then the form
//
// Threads: everything here belongs to the main thread (the thread that called
// InitializeUi) except QuitApplicationLoop, which any thread may call.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

enum class TUiMode { Headless, Display };

struct TUiLabel {
    std::string Caption;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    // Character height in pixels; the sign is ignored (form descriptions
    // store it negative). 0 takes the form's font height.
    int FontHeight = 0;
};

struct TUiFormDescription {
    std::string Caption;
    int Left = 0, Top = 0;                // screen position of the client area
    int ClientWidth = 0, ClientHeight = 0;
    int FontHeight = 11;                  // as TUiLabel::FontHeight
    std::vector<TUiLabel> Labels;
};

struct TUiOptions {
    bool AllowDisplay = true;
    std::string DisplayName;   // X display to open; empty: the DISPLAY variable
    // SIGINT and SIGTERM end RunApplicationLoop instead of the process, as
    // CatchQuitSignals says, until FinalizeUi.
    bool HandleSignals = true;
};

// Chooses the mode on the first call after start or after FinalizeUi:
// Display when AllowDisplay holds, a display is named and the connection
// opens; Headless otherwise. The calling thread becomes the UI thread. Later
// calls return the chosen mode and ignore their options.
TUiMode InitializeUi(const TUiOptions& AOptions = {});
// The chosen mode; InitializeUi() when none was chosen yet.
TUiMode UiMode();
// Closes the display connection, stops the helper thread and puts back the
// signal handlers that InitializeUi installed. Forms must be destroyed before.
void FinalizeUi();

// Catches SIGINT and SIGTERM from now on, for the life of the process, and
// makes each one a quit request for RunApplicationLoop. A signal that comes
// while no loop runs (before it, or after it returned, FinalizeUi included)
// is kept: the next loop then returns at once. Once one has come, a further
// one that comes 500 ms or more after that first one while no loop runs ends
// the process by the signal's default action (a start-up or shut-down that
// blocks still ends on a second Ctrl-C); one that comes sooner (the same
// signal delivered twice, to the process and then to its group) is one more
// quit request, kept like the first. A signal ignored when the handlers are
// installed stays ignored. A program calls it first thing in main, so that a
// signal during its start-up ends it through its normal shut-down instead of
// the default action. Main thread, before InitializeUi.
void CatchQuitSignals();

// Runs the main thread's message loop until a quit request (see above).
void RunApplicationLoop();
// Asks RunApplicationLoop to return; callable from any thread.
void QuitApplicationLoop();

// Where a headless Show prints the caption and labels: standard output
// until set, for the life of the process; null prints them nowhere. A
// program whose standard output carries data of its own (a WAV file written
// there) names standard error, or null when that carries the data too.
// Main thread.
void SetHeadlessOutput(std::FILE* AStream);

class TUiForm {
public:
    explicit TUiForm(TUiFormDescription ADescription);
    ~TUiForm();
    TUiForm(const TUiForm&) = delete;
    TUiForm& operator=(const TUiForm&) = delete;

    // Shows the window (headless: prints the caption and labels, once).
    void Show();
    // Hides the window and ends the run loop; later calls do nothing.
    void Close();
    bool Showing() const;
    bool Closed() const;
    const TUiFormDescription& Description() const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};
