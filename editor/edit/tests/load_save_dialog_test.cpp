// Dialog 123 as the colour table's Load and Save run it: a name typed with
// or without its extension, a missing file, a pattern, and the overwrite
// question.
#include <gtest/gtest.h>

#include <functional>

#include "editor/edit/tests/edit_fixture.h"

using namespace fotrel;

namespace {

std::function<void(HWND)>& DialogAction()
{
    static std::function<void(HWND)> action;
    return action;
}
void DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    KillTimer(HWND{}, id);
    std::function<void(HWND)> action = std::move(DialogAction());
    DialogAction() = nullptr;
    if (action) action(GetActiveWindow());
}

class LoadSaveTest : public EditTest {
protected:
    // Runs dialog 123 in Load or Save mode, types text and presses OK, then
    // Cancel when the name is to be refused; the dialog's result, with what
    // the file list held.
    int16_t Run(bool save, std::string text, bool refused, int* files = nullptr)
    {
        DialogAction() = [text, refused, files](HWND dialog) {
            SetDlgItemText(dialog, 21, text.c_str());
            SendMessage(dialog, WM_COMMAND, IDOK, 0);
            if (files) *files = int(SendDlgItemMessage(dialog, 24, LB_GETCOUNT, 0, 0));
            if (refused) SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        };
        SetTimer(HWND{}, 0, 50, DialogTimer);
        LoadSaveParams p = save ? LoadSaveParams{128, 126, 124, 1} : LoadSaveParams{127, 126, 123, 0};
        return RunDialogParam(Shell().instance, DLG_LOAD_SAVE, frame_, DLGPROCLOADSAVE, &p);
    }
};

}  // namespace

TEST_F(LoadSaveTest, LoadTakesAnExistingNameWithOrWithoutItsExtension)
{
    WriteDiskFile("C/COLORS.PAL");
    EXPECT_EQ(Run(false, "C:\\COLORS", false), 1);
    EXPECT_STREQ(LoadSavePath(), "C:\\COLORS.PAL");

    MsgBoxScriptPush({"File C:\\NONE.PAL not found.", "", -1, IDOK});
    EXPECT_EQ(Run(false, "C:\\NONE", true), 0);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

TEST_F(LoadSaveTest, APatternRefillsTheListAndSaveAsksBeforeOverwriting)
{
    WriteDiskFile("C/A.PAL");
    WriteDiskFile("C/B.PAL");
    WriteDiskFile("C/C.TXT");
    int files = -1;
    EXPECT_EQ(Run(false, "C:\\*.TXT", true, &files), 0);
    EXPECT_EQ(files, 1);

    MsgBoxScriptPush({"already exists", "", -1, IDNO});
    EXPECT_EQ(Run(true, "C:\\A", true), 0) << "No keeps the dialog open";
    MsgBoxScriptPush({"already exists", "", -1, IDYES});
    EXPECT_EQ(Run(true, "C:\\A", false), 1);
    EXPECT_STREQ(LoadSavePath(), "c:\\a.pal");
    // A new name is tried for creation and left absent.
    EXPECT_EQ(Run(true, "C:\\NEW", false), 1);
    EXPECT_STREQ(LoadSavePath(), "c:\\new.pal");
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "NEW.PAL"));
}
