/*
 * Starts an Xvfb server as a child process and learns its display name through a pipe. It then
 * drives windows on that display by caption with synthetic client, key and button events sent
 * through XSendEvent. The constructor records a failure message instead of throwing, and in that
 * case FName stays empty. The destructor sends SIGTERM to the server and reaps it.
 */
#include "tests/support/VirtualDisplay.h"
#include "tests/support/XTopLevelWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/core/PlatformSync.h"

extern char** environ;

TVirtualDisplay::TVirtualDisplay(int AWidth, int AHeight, unsigned ADeadlineMs) {
    int Ready[2];
    // O_CLOEXEC keeps both ends out of the child, except the write end that the spawn actions
    // duplicate onto descriptor 3; dup2 leaves that copy without close-on-exec.
    if (pipe2(Ready, O_CLOEXEC) != 0) {
        FFailure = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // The server writes its display number to the inherited write end.
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Ready[1], 3);
    // The server's ordinary output and errors go to /dev/null, so they do not mix into the test
    // output.
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string Screen = std::to_string(AWidth) + "x" + std::to_string(AHeight) + "x24";
    std::vector<std::string> Args = {"Xvfb", "-displayfd", "3", "-screen", "0", Screen,
                                     "-nolisten", "tcp", "-noreset"};
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Pid = -1;
    int Err = posix_spawnp(&Pid, "Xvfb", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    // The parent closes its write end, so read sees end of file if the server exits without
    // reporting.
    close(Ready[1]);
    if (Err != 0) {
        close(Ready[0]);
        FFailure = std::string("Xvfb could not be started: ") + std::strerror(Err);
        return;
    }
    FPid = Pid;
    std::string Number;
    const std::uint64_t End = MonotonicMs() + ADeadlineMs;
    for (;;) {
        std::uint64_t Now = MonotonicMs();
        if (Now >= End) {
            FFailure = "Xvfb did not report a display in time";
            break;
        }
        pollfd Fd{Ready[0], POLLIN, 0};
        // poll waits at most the remaining time. A timeout (0) or an interrupted poll loops back
        // to the deadline check.
        int Got = poll(&Fd, 1, static_cast<int>(End - Now));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0)
            continue;
        char C;
        // Reads one byte at a time up to the newline after the number: for example, "12\n" gives
        // FName ":12".
        ssize_t N = read(Ready[0], &C, 1);
        if (N <= 0) {
            FFailure = "Xvfb ended before reporting a display";
            break;
        }
        if (C == '\n') {
            if (!Number.empty())
                FName = ":" + Number;
            else
                FFailure = "Xvfb reported no display number";
            break;
        }
        Number += C;
    }
    close(Ready[0]);
}

TVirtualDisplay::~TVirtualDisplay() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        int ExitStatus;
        // Retries only when a signal interrupted the wait, so the server is reaped and leaves no
        // zombie.
        while (waitpid(FPid, &ExitStatus, 0) < 0 && errno == EINTR) {
        }
    }
}

bool TVirtualDisplay::RequestClose(const std::string& ACaption) const {
    // Asks the window to close the way a window manager does: a WM_PROTOCOLS client message
    // carrying WM_DELETE_WINDOW. Event mask 0 sends it to the client that created the window.
    return Available() && WithTopLevelWindow(FName, ACaption, [](Display* X, Window W, const XWindowAttributes&) {
        XEvent E{};
        E.xclient.type = ClientMessage;
        E.xclient.window = W;
        E.xclient.message_type = XInternAtom(X, "WM_PROTOCOLS", False);
        E.xclient.format = 32;
        E.xclient.data.l[0] = static_cast<long>(XInternAtom(X, "WM_DELETE_WINDOW", False));
        E.xclient.data.l[1] = CurrentTime;
        return XSendEvent(X, W, False, NoEventMask, &E) != 0;
    });
}

bool TVirtualDisplay::SendKey(const std::string& ACaption, const std::string& AKeysym) const {
    return Available() && WithTopLevelWindow(FName, ACaption, [&](Display* X, Window W, const XWindowAttributes&) {
        // An unknown keysym name sends nothing and gives false.
        KeySym Sym = XStringToKeysym(AKeysym.c_str());
        if (Sym == NoSymbol)
            return false;
        XEvent E{};
        E.xkey.window = W;
        E.xkey.root = DefaultRootWindow(X);
        E.xkey.same_screen = True;
        E.xkey.keycode = XKeysymToKeycode(X, Sym);
        bool Sent = true;
        for (int Type : {KeyPress, KeyRelease}) {
            E.xkey.type = Type;
            // Sent stays last in the &&, so both events are sent even when the first one fails.
            Sent = XSendEvent(X, W, True, Type == KeyPress ? KeyPressMask : KeyReleaseMask, &E) && Sent;
        }
        return Sent;
    });
}

bool TVirtualDisplay::SendDoubleClick(const std::string& ACaption, int AX, int AY) const {
    return Available() && WithTopLevelWindow(FName, ACaption, [&](Display* X, Window W, const XWindowAttributes&) {
        XEvent E{};
        E.xbutton.window = W;
        E.xbutton.root = DefaultRootWindow(X);
        E.xbutton.same_screen = True;
        E.xbutton.button = Button1;
        E.xbutton.x = AX;
        E.xbutton.y = AY;
        bool Sent = true;
        for (int Click = 0; Click < 2; ++Click)
            for (int Type : {ButtonPress, ButtonRelease}) {
                E.xbutton.type = Type;
                // The release carries Button1Mask in its state, because the button is down just
                // before it is released.
                E.xbutton.state = Type == ButtonRelease ? Button1Mask : 0;
                // The first click's press and release carry time 1000, the second click's carry
                // 1010.
                E.xbutton.time = 1000 + 10 * Click; // 10 ms apart
                Sent = XSendEvent(X, W, True, Type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &E) && Sent;
            }
        return Sent;
    });
}
