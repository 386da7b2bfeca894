#include "platform/ui/PlatformUi.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/core/PlatformSync.h"
#include "platform/dialogs/PlatformListDialog.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/ui/PlatformUiToolkit.h"

// How the toolkit shares the main thread with the message loop: the loop
// (RunMessageLoop) owns the thread and waits on its queue. A watcher thread
// polls the X connection; when it has input, the watcher posts one service
// message to a hidden window and stops watching the connection until that
// message has run, so input never turns into a stream of messages. The
// service message processes the toolkit's events on the main thread. While a
// mouse button is held a window timer keeps servicing the toolkit, whose
// scroll repeat and drag scrolling run on its own timeouts. The watcher also
// turns SIGINT and SIGTERM, written to a pipe by the signal handler, into a
// quit request for the main thread.

namespace {

constexpr Cardinal WM_UI_SERVICE = WM_APP + 0x0A01;
constexpr std::uintptr_t ServiceTimerId = 1;
constexpr Cardinal ServiceTimerMs = 20;
constexpr char ControlRearm = 'r';
constexpr char ControlStop = 'q';

// What the signal handler reads and writes: lock-free atomics only, so the
// handler stays async-signal-safe.
std::atomic<int> SignalWriteFd{-1};
// When the first SIGINT or SIGTERM since the handlers were installed came,
// in CLOCK_MONOTONIC nanoseconds; 0 while none has come.
std::atomic<std::int64_t> FirstSignalNs{0};
// RunApplicationLoop is running, so a quit request ends it soon.
std::atomic<bool> LoopRunning{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

// How long after the first signal a further one forces the end: a person's
// second Ctrl-C comes later than that, while the same signal delivered twice
// (a supervisor that signals the process and then its group) comes within a
// millisecond and must not kill a program that is shutting down cleanly.
constexpr std::int64_t ForcedEndIntervalNs = 500'000'000;

// The first signal is a quit request: it goes through the pipe to the
// watcher, and the run loop (the one running, or the next) returns. A
// further signal at least ForcedEndIntervalNs after the first, while no run
// loop runs (a start-up or a shut-down that takes long or blocks), ends the
// process by the signal's default action, as a second Ctrl-C does in most
// programs; sooner, or while a loop runs, it is one more quit request.
// Two signals may run their handlers on two threads at once: the first
// signal's time is set by a compare-exchange from 0, so the other handler
// finds either 0 (and is the first) or that time, never one still being
// stored.
extern "C" void OnQuitSignal(int ASignal) {
    const int Saved = errno;
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    // Never 0, which means "none yet".
    const std::int64_t NowNs = std::max<std::int64_t>(std::int64_t(Now.tv_sec) * 1'000'000'000 + Now.tv_nsec, 1);
    std::int64_t FirstNs = 0;
    const bool Further = !FirstSignalNs.compare_exchange_strong(FirstNs, NowNs);
    if (Further && NowNs - FirstNs >= ForcedEndIntervalNs && !LoopRunning.load()) {
        struct sigaction Default {};
        Default.sa_handler = SIG_DFL;
        sigemptyset(&Default.sa_mask);
        sigaction(ASignal, &Default, nullptr);
        // Blocked while its handler runs: delivered as it returns.
        raise(ASignal);
    } else if (const int Fd = SignalWriteFd.load(); Fd >= 0) {
        char C = 's';
        [[maybe_unused]] ssize_t N = write(Fd, &C, 1);
    }
    errno = Saved;
}

class TUiState {
public:
    // All fields: UI thread only, except where noted.
    bool Initialized = false;
    TUiMode Mode = TUiMode::Headless;
    std::atomic<Cardinal> UiThread{0};       // atomic: read by QuitApplicationLoop
    HWND ServiceWnd = nullptr;
    int ControlPipe[2] = {-1, -1};
    int SignalPipe[2] = {-1, -1};
    int XFd = -1;                             // set before the watcher starts
    // The handlers write to SignalPipe. Installed by InitializeUi they are
    // put back by FinalizeUi; by CatchQuitSignals, they stay for the process.
    // A signal that was ignored when they were installed stays ignored.
    bool SignalsInstalled = false;
    bool SignalsForProcess = false;
    struct TCaught {
        int Signal;
        bool Installed = false;
        struct sigaction Old {};
    };
    TCaught Caught[2] = {{SIGINT}, {SIGTERM}};
    std::thread Watcher;
    std::atomic<bool> AwaitingService{false}; // atomic: shared with the watcher
    Fl_Window* ActiveWindow = nullptr;
    std::FILE* HeadlessOutput = stdout; // where a headless form prints; null: nowhere

    void InstallSignals();
    void RestoreSignals();

    void WndProc(TMessage& AMessage);
    void Watch();
    void SendControl(char AControl) {
        [[maybe_unused]] ssize_t N = write(ControlPipe[1], &AControl, 1);
    }
};

TUiState& Ui() {
    static TUiState* S = new TUiState; // lives for the process
    return *S;
}

void DrainPipe(int AFd, bool* AStop = nullptr) {
    char Buffer[64];
    ssize_t N;
    while ((N = read(AFd, Buffer, sizeof Buffer)) > 0)
        for (ssize_t I = 0; I < N; ++I)
            if (AStop && Buffer[I] == ControlStop)
                *AStop = true;
}

void TUiState::WndProc(TMessage& AMessage) {
    if (AMessage.Msg == WM_UI_SERVICE) {
        // Re-arm first: a nested loop inside a toolkit callback (a modal
        // dialog) must still hear about new input.
        AwaitingService.store(false);
        SendControl(ControlRearm);
        ServiceToolkit();
    } else if (AMessage.Msg == WM_TIMER && AMessage.WParam == ServiceTimerId) {
        ServiceToolkit();
    }
}

void TUiState::Watch() {
    const Cardinal Target = UiThread.load();
    for (;;) {
        pollfd Fds[3] = {{ControlPipe[0], POLLIN, 0}, {SignalPipe[0], POLLIN, 0}, {XFd, POLLIN, 0}};
        bool WatchX = XFd >= 0 && !AwaitingService.load();
        if (poll(Fds, WatchX ? 3 : 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("ui watcher: poll");
            return;
        }
        if (Fds[1].revents & POLLIN) {
            DrainPipe(SignalPipe[0]);
            PostThreadQuit(Target);
        }
        if (Fds[0].revents & POLLIN) {
            bool Stop = false;
            DrainPipe(ControlPipe[0], &Stop);
            if (Stop)
                return;
        }
        if (WatchX && Fds[2].revents != 0) {
            AwaitingService.store(true);
            if (!PostMessage(ServiceWnd, WM_UI_SERVICE, 0, 0))
                return; // the layer is being finalised
        }
    }
}

bool OpenPipe(int AFds[2]) { return pipe2(AFds, O_NONBLOCK | O_CLOEXEC) == 0; }

void ClosePipe(int AFds[2]) {
    for (int I = 0; I < 2; ++I)
        if (AFds[I] >= 0) {
            close(AFds[I]);
            AFds[I] = -1;
        }
}

// The pipe comes first, so that a signal is never lost: one that comes
// before the watcher runs waits in the pipe for it.
void TUiState::InstallSignals() {
    if (SignalsInstalled)
        return;
    if (!OpenPipe(SignalPipe)) {
        std::perror("ui: pipe");
        std::abort();
    }
    SignalWriteFd.store(SignalPipe[1]);
    FirstSignalNs.store(0);
    struct sigaction Action {};
    Action.sa_handler = OnQuitSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (TCaught& C : Caught) {
        // An ignored signal is left ignored, as a shell's background job
        // expects of it.
        C.Installed = sigaction(C.Signal, nullptr, &C.Old) == 0 && C.Old.sa_handler != SIG_IGN &&
                      sigaction(C.Signal, &Action, nullptr) == 0;
    }
    SignalsInstalled = true;
}

void TUiState::RestoreSignals() {
    if (!SignalsInstalled)
        return;
    for (TCaught& C : Caught)
        if (C.Installed)
            sigaction(C.Signal, &C.Old, nullptr);
    SignalWriteFd.store(-1);
    ClosePipe(SignalPipe);
    SignalsInstalled = false;
}

// The toolkit's fonts run wider than the ones form layouts were made with:
// a label text that would not fit its rectangle in one line at ASize gets
// the largest smaller size at which it does.
int FittingSize(const std::string& AText, int AWidth, int ASize) {
    constexpr int Smallest = 8;
    for (int Size = ASize; Size > Smallest; --Size) {
        fl_font(FL_HELVETICA, Size);
        if (fl_width(AText.c_str()) <= AWidth)
            return Size;
    }
    return std::min(ASize, Smallest);
}

// The main window of a form. The close box, a close request from the window
// manager and Alt+F4 close the form; Escape does not.
class TFormWindow : public Fl_Double_Window {
public:
    TFormWindow(TUiForm* AForm, const TUiFormDescription& D)
        : Fl_Double_Window(D.Left, D.Top, D.ClientWidth, D.ClientHeight), FForm(AForm) {
        copy_label(D.Caption.c_str());
        callback(&TFormWindow::OnClose, this);
        for (const TUiLabel& L : D.Labels) {
            auto* Box = new Fl_Box(FL_NO_BOX, L.Left, L.Top, L.Width, L.Height, nullptr);
            Box->copy_label(L.Caption.c_str());
            Box->labelsize(FittingSize(L.Caption, L.Width,
                                       std::abs(L.FontHeight != 0 ? L.FontHeight : D.FontHeight)));
            Box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        }
        end();
    }

private:
    static void OnClose(Fl_Widget*, void* AWindow) {
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
            return;
        static_cast<TFormWindow*>(AWindow)->FForm->Close();
    }
    TUiForm* FForm;
};

} // namespace

bool IsUiThread() { return Ui().Initialized && Ui().UiThread.load() == CurrentThreadId(); }

void ServiceToolkit() {
    TUiState& S = Ui();
    if (!S.Initialized || S.Mode != TUiMode::Display)
        return;
    // Events Xlib read while waiting for a reply stay in its queue without
    // making the connection readable: run until the queue is empty.
    for (int Round = 0; Round < 64; ++Round) {
        Fl::check();
        Fl::flush();
        if (XQLength(fl_display) == 0)
            break;
    }
    if (Fl::pushed())
        SetTimer(S.ServiceWnd, ServiceTimerId, ServiceTimerMs);
    else
        KillTimer(S.ServiceWnd, ServiceTimerId);
}

Fl_Window* ActiveFormWindow() { return Ui().ActiveWindow; }

TUiMode InitializeUi(const TUiOptions& AOptions) {
    TUiState& S = Ui();
    if (S.Initialized)
        return S.Mode;
    S.UiThread.store(CurrentThreadId());
    S.Mode = TUiMode::Headless;
    S.XFd = -1;
    if (AOptions.AllowDisplay) {
        const char* Name = AOptions.DisplayName.empty() ? std::getenv("DISPLAY")
                                                        : AOptions.DisplayName.c_str();
        // The toolkit ends the process when it cannot open its display, so
        // the connection is opened here and handed over.
        if (Name && *Name)
            if (Display* X = XOpenDisplay(Name)) {
                fl_open_display(X);
                S.XFd = ConnectionNumber(X);
                S.Mode = TUiMode::Display;
                SetDisplayListDialogRunner(&ToolkitListDialogRunner());
            }
    }
    if (!OpenPipe(S.ControlPipe)) {
        std::perror("ui: pipe");
        std::abort();
    }
    S.ServiceWnd = AllocateHWnd(MakeMethod<&TUiState::WndProc>(&S));
    if (AOptions.HandleSignals)
        S.InstallSignals();
    S.AwaitingService.store(false);
    S.Initialized = true;
    S.Watcher = std::thread([&S] { S.Watch(); });
    return S.Mode;
}

TUiMode UiMode() { return InitializeUi(); }

void CatchQuitSignals() {
    TUiState& S = Ui();
    S.InstallSignals();
    S.SignalsForProcess = true;
}

void FinalizeUi() {
    TUiState& S = Ui();
    if (!S.Initialized)
        return;
    assert(IsUiThread() && "FinalizeUi belongs to the UI thread");
    S.SendControl(ControlStop);
    S.Watcher.join();
    if (!S.SignalsForProcess)
        S.RestoreSignals();
    ClosePipe(S.ControlPipe);
    DeallocateHWnd(S.ServiceWnd);
    S.ServiceWnd = nullptr;
    if (S.Mode == TUiMode::Display) {
        SetDisplayListDialogRunner(nullptr);
        fl_close_display();
        fl_display = nullptr;
    }
    S.XFd = -1;
    S.ActiveWindow = nullptr;
    S.Initialized = false;
}

void RunApplicationLoop() {
    UiMode();
    assert(IsUiThread() && "RunApplicationLoop belongs to the UI thread");
    ServiceToolkit();
    // Marked for the signal handler until the loop returns or throws; a
    // nested loop leaves the outer one marked.
    struct TRunningMark {
        bool Outer = LoopRunning.exchange(true);
        ~TRunningMark() { LoopRunning.store(Outer); }
    } Running;
    RunMessageLoop();
}

void QuitApplicationLoop() {
    Cardinal Thread = Ui().UiThread.load();
    PostThreadQuit(Thread != 0 ? Thread : MainThreadId());
}

void SetHeadlessOutput(std::FILE* AStream) { Ui().HeadlessOutput = AStream; }

struct TUiForm::TImpl {
    TUiFormDescription Description;
    std::unique_ptr<TFormWindow> Window; // display mode only
    bool Showing = false;
    bool Closed = false;
    bool Announced = false;
};

TUiForm::TUiForm(TUiFormDescription ADescription) : FImpl(std::make_unique<TImpl>()) {
    FImpl->Description = std::move(ADescription);
    assert((!Ui().Initialized || IsUiThread()) && "forms belong to the UI thread");
    if (UiMode() == TUiMode::Display)
        FImpl->Window = std::make_unique<TFormWindow>(this, FImpl->Description);
}

TUiForm::~TUiForm() {
    if (FImpl->Window) {
        if (Ui().ActiveWindow == FImpl->Window.get())
            Ui().ActiveWindow = nullptr;
        FImpl->Window->hide();
        FImpl->Window.reset();
        ServiceToolkit();
    }
}

void TUiForm::Show() {
    if (FImpl->Closed || FImpl->Showing)
        return;
    FImpl->Showing = true;
    if (FImpl->Window) {
        FImpl->Window->show();
        FImpl->Window->wait_for_expose();
        Ui().ActiveWindow = FImpl->Window.get();
        ServiceToolkit();
    } else if (!FImpl->Announced) {
        FImpl->Announced = true;
        std::FILE* Out = Ui().HeadlessOutput;
        if (!Out)
            return;
        std::fprintf(Out, "%s\n", FImpl->Description.Caption.c_str());
        for (const TUiLabel& L : FImpl->Description.Labels)
            std::fprintf(Out, "  %s\n", L.Caption.c_str());
        std::fflush(Out);
    }
}

void TUiForm::Close() {
    if (FImpl->Closed)
        return;
    FImpl->Closed = true;
    FImpl->Showing = false;
    if (FImpl->Window) {
        if (Ui().ActiveWindow == FImpl->Window.get())
            Ui().ActiveWindow = nullptr;
        FImpl->Window->hide();
        ServiceToolkit();
    }
    QuitApplicationLoop();
}

bool TUiForm::Showing() const { return FImpl->Showing; }
bool TUiForm::Closed() const { return FImpl->Closed; }
const TUiFormDescription& TUiForm::Description() const { return FImpl->Description; }
