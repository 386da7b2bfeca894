// The list dialog runners without a window toolkit: in a program that
// never starts the GUI layer the headless runner cancels, an installed
// runner takes over until removed, and the scripted runner of the test
// library answers as scripted.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "platform/dialogs/PlatformListDialog.h"
#include "tests/support/ListDialogSupport.h"

namespace {

// Four entries, and the initial selection is index 1, "Default".
const TListDialogRequest Devices{"Devices", {"None", "Default", "Card A", "Card B"}, 1};

TEST(ListDialog, HeadlessRunnerCancelsEveryDialog) {
    EXPECT_EQ(RunListDialog(Devices), std::nullopt);
    // With no runner installed, every dialog is cancelled, even one with no entries and no
    // selection.
    EXPECT_EQ(RunListDialog({"Empty", {}, -1}), std::nullopt);
}

TEST(ListDialog, ScriptedRunnerAnswersInOrderAndRecordsRequests) {
    // Each case scripts a fresh runner, sends one request, and checks the answer and that the
    // request was recorded unchanged.
    struct TCase {
        const char* What;
        std::function<void(TScriptedListDialog&)> Script;
        TListDialogRequest Request;
        std::optional<int> Expected;
    };
    const TCase Cases[] = {
        {"confirm by index", [](auto& S) { S.Confirm(3); }, Devices, 3},
        {"confirm by text", [](auto& S) { S.ConfirmEntry("Card A"); }, Devices, 2},
        {"confirm the initial selection", [](auto& S) { S.ConfirmSelected(); }, Devices, 1},
        {"confirm without a selection", [](auto& S) { S.ConfirmSelected(); },
         {"Devices", {"None"}, -1}, std::nullopt},
        {"cancel", [](auto& S) { S.Cancel(); }, Devices, std::nullopt},
        {"script used up", [](auto&) {}, Devices, std::nullopt},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.What);
        TScriptedListDialog Script;
        C.Script(Script);
        EXPECT_EQ(RunListDialog(C.Request), C.Expected);
        ASSERT_EQ(Script.Requests.size(), 1u);
        EXPECT_EQ(Script.Requests[0].Title, C.Request.Title);
        EXPECT_EQ(Script.Requests[0].Entries, C.Request.Entries);
        EXPECT_EQ(Script.Requests[0].Selected, C.Request.Selected);
    }
}

TEST(ListDialog, ScriptedRunnerReportsAnswersThatNoDialogCouldGive) {
    TScriptedListDialog Script;
    Script.Confirm(4).ConfirmEntry("Card C");
    // Devices has entries 0 to 3 and no "Card C"; each impossible answer records a nonfatal
    // failure and returns nothing.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(RunListDialog(Devices), std::nullopt), "has no entry 4");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(RunListDialog(Devices), std::nullopt), "Card C");
}

TEST(ListDialog, InstalledRunnersNestAndRestore) {
    {
        TScriptedListDialog Outer;
        Outer.Confirm(0);
        {
            TScriptedListDialog Inner;
            Inner.Confirm(2);
            // A scripted dialog becomes the current runner when constructed and restores the
            // previous one when destroyed.
            EXPECT_EQ(&ListDialogRunner(), &Inner);
            EXPECT_EQ(RunListDialog(Devices), 2);
        }
        EXPECT_EQ(&ListDialogRunner(), &Outer);
        EXPECT_EQ(RunListDialog(Devices), 0);
    }
    // Returns the previous runner; it is nullptr because both scripted dialogs have gone, so the
    // headless runner cancels again.
    EXPECT_EQ(SetListDialogRunner(nullptr), nullptr);
    EXPECT_EQ(RunListDialog(Devices), std::nullopt);
}

} // namespace
