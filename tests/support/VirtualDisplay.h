// Test helper: a private X server (Xvfb) for tests of the window code on
// machines without a display. The server picks a free display number itself
// and reports it when it accepts connections; the object stops and reaps it
// on destruction, so no server outlives its owner.
//
// Threads: one owner thread.
#pragma once

#include <string>

class TVirtualDisplay {
public:
    // Starts Xvfb with one screen of AWidth x AHeight x 24 bits and waits up
    // to ADeadlineMs for it to come up. Available() tells whether it did.
    explicit TVirtualDisplay(int AWidth = 640, int AHeight = 480, unsigned ADeadlineMs = 10000);
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    bool Available() const { return !FName.empty(); }
    const std::string& Name() const { return FName; }       // ":<number>"
    const std::string& Failure() const { return FFailure; } // why it is not available

    // Asks the top-level window with caption ACaption to close, as a window
    // manager's close box does (WM_DELETE_WINDOW). False when there is none.
    bool RequestClose(const std::string& ACaption) const;
    // Presses and releases the key named AKeysym ("Return", "Down", ...) in
    // that window. False when there is none.
    bool SendKey(const std::string& ACaption, const std::string& AKeysym) const;
    // Two clicks of the left button at AX, AY of that window's client area,
    // close enough in time to count as a double click.
    bool SendDoubleClick(const std::string& ACaption, int AX, int AY) const;

private:
    int FPid = -1;
    std::string FName;
    std::string FFailure;
};
