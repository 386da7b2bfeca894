// Test helper: finds a viewable top-level window by caption on an X display,
// for the helpers that send input to a window or take its picture. Included
// only by sources that already use Xlib (its macros clash with the project's
// names elsewhere).
#pragma once

#include <X11/Xlib.h>

#include <string>

// Runs AUse with a connection of its own and the top-most viewable top-level
// window whose caption is ACaption; false when there is no such window, the
// display cannot be opened, or AUse returns false.
template <class F> bool WithTopLevelWindow(const std::string& ADisplay, const std::string& ACaption, F AUse) {
    Display* X = XOpenDisplay(ADisplay.c_str());
    if (!X)
        return false;
    bool Used = false;
    Window Root, Parent, *Children = nullptr;
    unsigned Count = 0;
    if (XQueryTree(X, DefaultRootWindow(X), &Root, &Parent, &Children, &Count)) {
        // Top-most first; windows on their way out are no longer viewable.
        for (unsigned I = Count; I-- > 0;) {
            XWindowAttributes A;
            if (!XGetWindowAttributes(X, Children[I], &A) || A.map_state != IsViewable)
                continue;
            char* Name = nullptr;
            const bool Match = XFetchName(X, Children[I], &Name) && Name && ACaption == Name;
            if (Name)
                XFree(Name);
            if (Match) {
                Used = AUse(X, Children[I], A);
                break;
            }
        }
        if (Children)
            XFree(Children);
    }
    XSync(X, False);
    XCloseDisplay(X);
    return Used;
}
