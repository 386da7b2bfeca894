// The GUI layer's list dialog window: the runner of list dialogs while the
// layer runs with a display (see platform/dialogs/PlatformListDialog.h).
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>

#include <cassert>
#include <memory>

#include "platform/dialogs/PlatformListDialog.h"
#include "platform/msgloop/PlatformMessageLoop.h"
#include "platform/ui/PlatformUi.h"
#include "platform/ui/PlatformUiToolkit.h"

namespace {

constexpr int PanelHeight = 41;
constexpr int ButtonPanelWidth = 185;
constexpr int ButtonWidth = 75, ButtonHeight = 25;

// The dialog window: the list fills the client area above a bottom panel
// whose right part holds OK and Cancel. It runs a nested message loop, so
// posted messages and timers keep arriving; a button, a double click or a
// close ends that loop with a quit message of its own.
class TToolkitListDialogRunner : public IListDialogRunner {
public:
    std::optional<int> Run(const TListDialogRequest& ARequest) override;

private:
    struct TDialog {
        bool Done = false;
        bool Confirmed = false;
        Fl_Hold_Browser* List = nullptr;

        void Finish(bool AConfirmed) {
            if (Done)
                return;
            Done = true;
            Confirmed = AConfirmed;
            PostQuitMessage();
        }
    };
    static void OnOk(Fl_Widget*, void* D) { static_cast<TDialog*>(D)->Finish(true); }
    static void OnCancel(Fl_Widget*, void* D) { static_cast<TDialog*>(D)->Finish(false); }
    static void OnList(Fl_Widget*, void* D) {
        if (Fl::event() == FL_RELEASE && Fl::event_clicks() > 0 &&
            static_cast<TDialog*>(D)->List->value() > 0)
            static_cast<TDialog*>(D)->Finish(true);
    }
};

std::optional<int> TToolkitListDialogRunner::Run(const TListDialogRequest& R) {
    assert(IsUiThread() && "the list dialog belongs to the UI thread");
    const int W = R.ClientWidth, H = R.ClientHeight;
    const int Count = static_cast<int>(R.Entries.size());
    TDialog D;
    auto Window = std::make_unique<Fl_Double_Window>(W, H);
    Window->copy_label(R.Title.c_str());
    Window->set_modal();
    Window->size_range(200, 160);
    Window->callback(&OnCancel, &D); // close box and Escape
    D.List = new Fl_Hold_Browser(0, 0, W, H - PanelHeight);
    D.List->format_char(0); // entry texts are shown as they are
    D.List->when(FL_WHEN_RELEASE_ALWAYS);
    D.List->callback(&OnList, &D);
    for (const std::string& Entry : R.Entries)
        D.List->add(Entry.c_str());
    if (R.Selected >= 0 && R.Selected < Count) {
        D.List->value(R.Selected + 1);
        D.List->middleline(R.Selected + 1);
    }
    auto* Panel = new Fl_Group(0, H - PanelHeight, W, PanelHeight);
    auto* Spacer = new Fl_Box(0, H - PanelHeight, W - ButtonPanelWidth, PanelHeight);
    const int X0 = W - ButtonPanelWidth, Y0 = H - PanelHeight;
    auto* Ok = new Fl_Return_Button(X0 + 8, Y0 + 8, ButtonWidth, ButtonHeight, "OK");
    Ok->callback(&OnOk, &D);
    auto* Cancel = new Fl_Button(X0 + 96, Y0 + 8, ButtonWidth, ButtonHeight, "Cancel");
    Cancel->callback(&OnCancel, &D);
    Panel->resizable(Spacer);
    Panel->end();
    Window->resizable(D.List);
    Window->end();
    if (Fl_Window* Owner = ActiveFormWindow())
        Window->position(Owner->x() + (Owner->w() - W) / 2, Owner->y() + (Owner->h() - H) / 2);
    else
        Window->position((Fl::w() - W) / 2, (Fl::h() - H) / 2);
    Window->show();
    Window->wait_for_expose(); // input sent from now on reaches the dialog
    D.List->take_focus(); // arrow keys move the selection from the start
    ServiceToolkit();

    RunMessageLoop();
    // A quit that did not come from the dialog was meant for the program:
    // cancel and pass it on to the enclosing loop.
    const bool Foreign = !D.Done;
    const int Chosen = D.List->value() - 1;
    Window->hide();
    Window.reset();
    ServiceToolkit();
    if (Foreign) {
        QuitApplicationLoop();
        return std::nullopt;
    }
    if (!D.Confirmed || Chosen < 0 || Chosen >= Count)
        return std::nullopt;
    return Chosen;
}

} // namespace

IListDialogRunner& ToolkitListDialogRunner() {
    static TToolkitListDialogRunner Toolkit;
    return Toolkit;
}
