// The Browse dialog driven on the desktop: listing, scanning, sorting, renaming, deleting,
// multiple selection, directory mode, Cancel, and the errors before the dialog.
#include <cstdlib>
#include <cstring>

#include "browse_fixture.h"
#include "screen/screen.h"

using namespace nbrowse;
using namespace dialog_steps;

namespace {

// Drives the Browse dialog from inside while NBFINDFILE or NFDFINDFILE is still waiting for it. A
// test first hands RunSteps a list of steps, then makes the call, and afterwards checks its result
// and what it left behind. The steps talk to the dialog by window messages; answers to message
// boxes must be scripted before the action that raises them. SetUp builds the same small tree
// under C:\CLIPS for each test, and later steps rely on what earlier ones renamed, deleted or
// selected.
class FindDialogTest : public BrowseTest {
protected:
    // The base class must come first, since it brings up the desktop and loads NBROWSE. The four
    // .avi files differ in size and date so that those sort keys give orders of their own, while
    // CLIP.BMP and NOTES.TXT must stay out of the "*.avi" lists.
    void SetUp() override
    {
        BrowseTest::SetUp();
        MakeDir("C:\\CLIPS");
        MakeDir("C:\\CLIPS\\SUB");
        MakeDir("C:\\CLIPS\\SUB\\DEEP");
        MakeFile("C:\\CLIPS\\TAKE1.AVI", 3000, DosDate(1995, 3, 1), DosTime(12, 30, 8));
        MakeFile("C:\\CLIPS\\TAKE2.AVI", 100, DosDate(1994, 5, 2), DosTime(9, 0, 0));
        MakeFile("C:\\CLIPS\\CLIP.BMP", 10);
        MakeFile("C:\\CLIPS\\NOTES.TXT", 10);
        MakeFile("C:\\CLIPS\\SUB\\INNER.AVI", 50000, DosDate(1996, 1, 1), DosTime(8, 0, 0));
        MakeFile("C:\\CLIPS\\SUB\\DEEP\\LAST.AVI", 200000, DosDate(1993, 1, 1), DosTime(8, 0, 0));
        // A directory outside the tree, so a call that leaves the current directory changed shows
        // up in the Cwd() checks.
        ASSERT_EQ(_chdir("C:\\TEMP"), 0);
        // Held for the whole test, because ErrorRecord looks up its export through this handle.
        nmisc_ = LoadLibrary("NMISC.DLL");
    }
    void TearDown() override
    {
        if (WORD(nmisc_) >= 32) FreeLibrary(nmisc_);
        BrowseTest::TearDown();
    }
    static void Shot(const char* name)
    {
        if (std::getenv("SUITE_SHOW_DIALOGS")) ScreenWritePng(name);
    }
    // The lParam carries the control's handle low and the notification code high, as 16-bit
    // WM_COMMAND has it. Sending returns when the dialog has handled the command; posting lets the
    // step end first, which is needed where the command opens another modal dialog.
    static void Command(HWND dialog, int16_t id, WORD code, bool post = false)
    {
        const LPARAM l = MAKELPARAM(WORD(GetDlgItem(dialog, id)), code);
        if (post) PostMessage(dialog, WM_COMMAND, WPARAM(id), l);
        else SendMessage(dialog, WM_COMMAND, WPARAM(id), l);
    }
    // Selects the rows of the found list (the extended one or the single one) as a click would.
    static void Select(HWND dialog, int16_t list, std::initializer_list<int> rows)
    {
        if (list == IDC_FOUND_MULTI) {
            // Index -1 clears every row, so that earlier selections don't add to the new one.
            SendDlgItemMessage(dialog, list, LB_SETSEL, FALSE, -1);
            for (int r : rows) SendDlgItemMessage(dialog, list, LB_SETSEL, TRUE, r);
        } else {
            SendDlgItemMessage(dialog, list, LB_SETCURSEL, WPARAM(*rows.begin()), 0);
        }
        // Setting a selection by message sends the parent no notification, so it is given here by
        // hand.
        Command(dialog, list, LBN_SELCHANGE);
    }
    static std::vector<std::string> Names(HWND dialog, int16_t list)
    {
        std::vector<std::string> out;
        // A row is the name, a tab and the directory; without a tab the whole row is kept.
        for (const std::string& row : ListItems(dialog, list)) out.push_back(row.substr(0, row.find('\t')));
        return out;
    }
    static std::string BlockText(HGLOBAL block)
    {
        const char* p = static_cast<const char*>(GlobalLock(block));
        std::string text = p ? p : "";
        GlobalUnlock(block);
        return text;
    }
    outside::NmiscErrorRecord ErrorRecord()
    {
        outside::NmiscErrorRecord record{};
        const auto get = reinterpret_cast<outside::NmGetErrorProc>(
            GetProcAddress(nmisc_, MAKEINTRESOURCE(outside::NMISC_ORD_GETERROR)));
        if (get) get(&record);
        return record;
    }
    static std::string Cwd()
    {
        char cwd[80] = {};
        _getcwd(cwd, sizeof cwd);
        return cwd;
    }
    static bool Exists(const char* dosPath)
    {
        WORD attributes = 0;
        return _dos_getfileattr(dosPath, &attributes) == 0;
    }

    HINSTANCE nmisc_{};
};

// Follows one session with the multiple-selection list from the first listing to the chosen paths.
// The steps share dialog by reference, so it must be declared outside them and live until the call
// has returned.
TEST_F(FindDialogTest, ScanSortRenameDeleteAndChooseOnTheDesktop)
{
    HWND dialog{};
    const int16_t list = IDC_FOUND_MULTI;
    RunSteps({
        [&] {
            dialog = DialogCaptioned("Browse");
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_FOUND_MULTI)));
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_FOUND_LIST)));
            EXPECT_EQ(ListItems(dialog, list),
                      (std::vector<std::string>{"take1.avi\tc:\\clips", "take2.avi\tc:\\clips"}));
            EXPECT_EQ(ItemText(dialog, IDC_FOUND_COUNT), "2 &Files Found:");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_DELETE)));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SORT_KEY)));
            Shot("nbrowse_list.png");
            // The whole tree below.
            Command(dialog, IDC_SCAN, BN_CLICKED);
            // LibMain sets the name key and ascending order, so the files from the subdirectories
            // mix in by name.
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"inner.avi", "last.avi", "take1.avi", "take2.avi"}));
            EXPECT_EQ(ItemText(dialog, IDC_FOUND_COUNT), "4 &Files Found:");
            EXPECT_EQ(ItemText(dialog, FILEDLG_DIR_TEXT), "c:\\clips") << "the directory text comes back";
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_SCAN_NOTE)));
            // Each key.
            SendDlgItemMessage(dialog, IDC_SORT_KEY, CB_SETCURSEL, 2, 0);   // Size
            // CB_SETCURSEL and CheckRadioButton notify nobody, so the command follows by hand. By
            // size the order is 100, 3000, 50000 and 200000 bytes.
            Command(dialog, IDC_SORT_KEY, CBN_SELCHANGE);
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"take2.avi", "take1.avi", "inner.avi", "last.avi"}));
            SendDlgItemMessage(dialog, IDC_SORT_KEY, CB_SETCURSEL, 3, 0);   // Date/Time
            Command(dialog, IDC_SORT_KEY, CBN_SELCHANGE);
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"last.avi", "take2.avi", "take1.avi", "inner.avi"}));
            CheckRadioButton(dialog, IDC_ASCENDING, IDC_DESCENDING, IDC_DESCENDING);
            Command(dialog, IDC_DESCENDING, BN_CLICKED);
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"inner.avi", "take1.avi", "take2.avi", "last.avi"}));
            SendDlgItemMessage(dialog, IDC_SORT_KEY, CB_SETCURSEL, 1, 0);   // Type: all .avi, then by name
            Command(dialog, IDC_SORT_KEY, CBN_SELCHANGE);
            // The types tie, so the names decide, still in descending order.
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"take2.avi", "take1.avi", "last.avi", "inner.avi"}));
            // Back to names ascending, because the steps below pick rows by number: 3 is
            // take2.avi.
            SendDlgItemMessage(dialog, IDC_SORT_KEY, CB_SETCURSEL, 0, 0);
            Command(dialog, IDC_SORT_KEY, CBN_SELCHANGE);
            CheckRadioButton(dialog, IDC_ASCENDING, IDC_DESCENDING, IDC_ASCENDING);
            Command(dialog, IDC_ASCENDING, BN_CLICKED);
            // One selected: its size and date show, and Rename opens.
            Select(dialog, list, {3});
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "c:\\clips\\take2.avi");
            EXPECT_EQ(ItemText(dialog, IDC_SIZE_TEXT), "100 Bytes");
            // MakeFile gave 2 May 1994, 9:00:00. The missing zeros come from the [intl] settings;
            // the fallback "MM/dd/yy" would give 05/02/94.
            EXPECT_EQ(ItemText(dialog, IDC_DATE_TEXT), "5/2/94  9:00:00 AM");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_RENAME)));
        },
        [&] {
            Shot("nbrowse_scanned.png");
            // Posted: the Rename dialog is modal, and the next step must run while it is open.
            Command(dialog, IDC_RENAME, BN_CLICKED, true);
        },
        [&] {
            const HWND rename = DialogCaptioned("Rename");
            ASSERT_TRUE(rename);
            EXPECT_EQ(ItemText(rename, IDC_RENAME_DIR), "c:\\clips");
            EXPECT_EQ(ItemText(rename, IDC_RENAME_OLD), "take2.avi");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(rename, IDOK)));
            SetDlgItemText(rename, IDC_RENAME_NEW, "Final");
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(rename, IDOK)));
            Shot("nbrowse_rename.png");
            PostMessage(rename, WM_COMMAND, IDOK, 0);
        },
        [&] {
            EXPECT_FALSE(DialogCaptioned("Rename"));
            EXPECT_TRUE(Exists("C:\\CLIPS\\FINAL.AVI")) << "the old extension stays";
            EXPECT_FALSE(Exists("C:\\CLIPS\\TAKE2.AVI"));
            // FINAL.AVI comes to the front, so the entry moved to its new place in the order and
            // did not keep the old row.
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"final.avi", "inner.avi", "last.avi", "take1.avi"}));
            EXPECT_EQ(SendDlgItemMessage(dialog, list, LB_GETSEL, 0, 0), 1) << "the renamed entry is selected";
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "c:\\clips\\final.avi");
            // Two deleted after a question each.
            Select(dialog, list, {1, 2});
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "c:\\clips\\sub\\inner.avi c:\\clips\\sub\\deep\\last.avi");
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_RENAME)));
            EXPECT_EQ(ItemText(dialog, IDC_SIZE_TEXT), "");
            // Both answers are queued before Delete, since the boxes come up inside that command.
            // None left pending shows that both questions were asked.
            MsgBoxScriptPush({"'c:\\clips\\sub\\inner.avi'", "", -1, IDYES});
            MsgBoxScriptPush({"'c:\\clips\\sub\\deep\\last.avi'", "", -1, IDYES});
            Command(dialog, IDC_DELETE, BN_CLICKED);
            EXPECT_EQ(MsgBoxScriptPending(), 0u);
            EXPECT_FALSE(Exists("C:\\CLIPS\\SUB\\INNER.AVI"));
            EXPECT_FALSE(Exists("C:\\CLIPS\\SUB\\DEEP\\LAST.AVI"));
            EXPECT_EQ(Names(dialog, list), (std::vector<std::string>{"final.avi", "take1.avi"}));
            EXPECT_EQ(ItemText(dialog, IDC_FOUND_COUNT), "2 &Files Found:");
            EXPECT_EQ(State().count, 2);
            // Both chosen.
            Select(dialog, list, {0, 1});
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        },
    });
    HGLOBAL result{};
    // TRUE asks for multiple selection and the last FALSE for files rather than a directory. The
    // block belongs to the caller, hence GlobalFree before the ledger is counted.
    ASSERT_EQ(NBFINDFILE(HINSTANCE{}, HWND{}, "c:\\clips\\*.avi", 0, &result, TRUE, FALSE), NB_CHOSEN);
    EXPECT_TRUE(StepsDone());
    ASSERT_TRUE(result);
    EXPECT_EQ(BlockText(result), "c:\\clips\\final.avi c:\\clips\\take1.avi");
    EXPECT_EQ(GlobalSize(result), 48u) << "sized from the paths (37 and the terminator, rounded to 16)";
    GlobalFree(result);
    EXPECT_EQ(Cwd(), "C:\\TEMP") << "the current directory as it was";
    EXPECT_EQ(MemoryLedgerCount(TestTask()), 0u) << "nothing left allocated";
    WNDCLASS wc{};
    EXPECT_FALSE(GetClassInfo(library_, outside::NX_EDIT_CLASS, &wc)) << "the controls go with the dialog";
}

// First the single-selection list through NFDFINDFILE, then specifications that must fail before a
// dialog appears, with the error record naming the place.
TEST_F(FindDialogTest, OneFileThroughNfdFindFileAndErrorsBeforeTheDialog)
{
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Browse");
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, IDC_FOUND_LIST)));
            // A second call while the dialog is up fails and leaves it alone.
            HGLOBAL other{};
            EXPECT_EQ(NBFINDFILE(HINSTANCE{}, HWND{}, "*.*", 0, &other, FALSE, FALSE), NB_ERROR);
            EXPECT_EQ(ErrorRecord().stringId, STR_IN_USE);
            EXPECT_STREQ(ErrorRecord().text, "The Browse dialog box is in use.");
            EXPECT_TRUE(IsWindow(dialog));
            Select(dialog, IDC_FOUND_LIST, {0});
            Command(dialog, IDC_FOUND_LIST, LBN_DBLCLK);
        },
    });
    // The buffer is both the specification and the place for the result, so it has the full
    // NFD_PATH_BYTES.
    char path[NFD_PATH_BYTES] = "c:\\clips\\take*.avi";
    ASSERT_EQ(NFDFINDFILE(HINSTANCE{}, HWND{}, path, 0), NB_CHOSEN);
    EXPECT_STREQ(path, "c:\\clips\\take1.avi");

    // The three numbers are what BrowseError hands to NMISC's error record, so a case tells which
    // place refused it, not just that the call failed.
    struct ErrorCase {
        std::string specification;
        WORD function, place, stringId;
        DWORD failAbove = 0;   // allocations above this many bytes fail
    };
    const ErrorCase cases[] = {
        {"c:\\clips\\clip00001.avi", 1, 8, STR_BAD_PATH},   // a 9-character base
        {"c:\\nowhere\\*.avi", 1, 4, STR_NO_DIRECTORY},
        {"c:\\cl|ips\\*.avi", 1, 8, STR_BAD_PATH},
        {"c:\\", 1, 8, STR_BAD_PATH},                      // a root alone: no file-name part
        {"q:\\*.avi", 1, 8, STR_BAD_PATH},                 // no such drive
        {"c:\\" + std::string(123, 'a') + " *.avi", 1, 8, STR_BAD_PATH},   // a first token of 126 characters
        {"c:\\" + std::string(125, 'a'), 1, 8, STR_BAD_PATH},             // 128: no field holds it
        {"c:\\clips\\*.avi", 1, 3, STR_NO_MEMORY, 1000},               // no file buffer
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.specification);
        HGLOBAL result{};
        // The limit covers the call alone: cleared right after it, it cannot disturb the checks or
        // the next case.
        if (c.failAbove) MemoryFailAllocationsAbove(c.failAbove);
        EXPECT_EQ(NBFINDFILE(HINSTANCE{}, HWND{}, c.specification.c_str(), 0, &result, FALSE, FALSE), NB_ERROR);
        MemoryClearFaults();
        EXPECT_FALSE(result);
        const outside::NmiscErrorRecord record = ErrorRecord();
        EXPECT_EQ(record.module, NBROWSE_MODULE_NUMBER);
        EXPECT_EQ(record.function, c.function);
        EXPECT_EQ(record.place, c.place);
        EXPECT_EQ(record.stringId, c.stringId);
        // Counted per case, so a leak points to the specification that caused it.
        EXPECT_EQ(MemoryLedgerCount(TestTask()), 0u);
    }
}

// Chooses by going into a directory, then tries a missing one, then an empty field; the last must
// give the directory entered first.
TEST_F(FindDialogTest, DirectoryModeChoosesADirectory)
{
    HWND dialog{};
    RunSteps({
        [&] {
            dialog = DialogCaptioned("Browse");
            ASSERT_TRUE(dialog) << "no caption string: the template's stays";
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME_LABEL), "Dir &Name:");
            // Going into a directory puts it into the field.
            const int16_t row = int16_t(SendDlgItemMessage(dialog, FILEDLG_DIRS, LB_GETCOUNT, 0, 0) - 1);
            // The last row is SUB, the one subdirectory of C:\CLIPS; entering it also settles what
            // the empty field gives later.
            SendDlgItemMessage(dialog, FILEDLG_DIRS, LB_SETCURSEL, WPARAM(row), 0);
            Command(dialog, FILEDLG_DIRS, LBN_DBLCLK);
        },
        [&] {
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "c:\\clips\\sub");
            EXPECT_EQ(Names(dialog, IDC_FOUND_LIST), (std::vector<std::string>{"inner.avi"}));
            // A directory that is not there is refused, and the dialog stays.
            SetDlgItemText(dialog, FILEDLG_NAME, "c:\\clips\\none");
            MsgBoxScriptPush({"Unable to find directory 'c:\\clips\\none'.", "", -1, IDOK});
            // Sent, not posted, so the box has come and gone before the next line counts.
            SendMessage(dialog, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(MsgBoxScriptPending(), 0u);
            EXPECT_TRUE(IsWindow(dialog));
            // An empty field takes the current directory.
            SetDlgItemText(dialog, FILEDLG_NAME, "   ");
            SendMessage(dialog, WM_COMMAND, IDOK, 0);
        },
    });
    HGLOBAL result{};
    ASSERT_EQ(NBFINDFILE(HINSTANCE{}, HWND{}, "c:\\clips\\*.avi", 0, &result, TRUE, TRUE), NB_CHOSEN);
    EXPECT_EQ(BlockText(result), "c:\\clips\\sub");
    // Directory mode hands back a block of fixed size, not one fitted to the text.
    EXPECT_EQ(GlobalSize(result), NB_PATH_BYTES);
    GlobalFree(result);
    EXPECT_EQ(Cwd(), "C:\\TEMP");
}

// Makes deleting and renaming fail, then cuts a scan short and cancels; the files must survive and
// the caller get no block.
TEST_F(FindDialogTest, CancelAndFailuresLeaveFilesAndStateAsTheyWere)
{
    WORD attributes = _A_RDONLY;
    ASSERT_EQ(_dos_setfileattr("C:\\CLIPS\\TAKE1.AVI", attributes), 0);
    HWND dialog{};
    RunSteps({
        [&] {
            dialog = DialogCaptioned("Browse");
            ASSERT_TRUE(dialog);
            // A read-only file is not deleted.
            Select(dialog, IDC_FOUND_LIST, {0});
            // Two boxes in order: the question, answered Yes, then the failure, as DOS does not
            // delete a read-only file.
            MsgBoxScriptPush({"Are you sure you want to delete", "", -1, IDYES});
            MsgBoxScriptPush({"Unable to delete file 'c:\\clips\\take1.avi'", "", -1, IDOK});
            Command(dialog, IDC_DELETE, BN_CLICKED);
            EXPECT_EQ(MsgBoxScriptPending(), 0u);
            EXPECT_TRUE(Exists("C:\\CLIPS\\TAKE1.AVI"));
            EXPECT_EQ(Names(dialog, IDC_FOUND_LIST), (std::vector<std::string>{"take1.avi", "take2.avi"}));
            // A name that is taken is refused by the Rename dialog.
            Select(dialog, IDC_FOUND_LIST, {1});
            Command(dialog, IDC_RENAME, BN_CLICKED, true);
        },
        [&] {
            const HWND rename = DialogCaptioned("Rename");
            ASSERT_TRUE(rename);
            // Becomes take1.avi with the old extension, which exists, so dos_rename fails.
            SetDlgItemText(rename, IDC_RENAME_NEW, "take1");
            MsgBoxScriptPush({"Unable to rename the file 'c:\\clips\\take2.avi'", "", -1, IDOK});
            SendMessage(rename, WM_COMMAND, IDOK, 0);
            EXPECT_EQ(MsgBoxScriptPending(), 0u);
            // Here NameCheck refuses the "+" before the disk is touched, with the same message.
            SetDlgItemText(rename, IDC_RENAME_NEW, "bad+name");
            MsgBoxScriptPush({"Unable to rename", "", -1, IDOK});
            SendMessage(rename, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(IsWindow(rename));
            PostMessage(rename, WM_COMMAND, IDCANCEL, 0);
        },
        [&] {
            EXPECT_TRUE(Exists("C:\\CLIPS\\TAKE2.AVI"));
            // Esc waiting as the scan starts: only the top directory's files.
            SetDlgItemText(dialog, FILEDLG_NAME, "*.avi");
            // Posted before the scan command, because the scan runs inside Command and must find
            // the key already waiting.
            PostMessage(GetDlgItem(dialog, FILEDLG_NAME), WM_KEYDOWN, VK_ESCAPE, 1);
            Command(dialog, IDC_SCAN, BN_CLICKED);
            EXPECT_EQ(Names(dialog, IDC_FOUND_LIST), (std::vector<std::string>{"take1.avi", "take2.avi"}));
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        },
    });
    HGLOBAL result{};
    EXPECT_EQ(NBFINDFILE(HINSTANCE{}, HWND{}, "c:\\clips\\*.avi", 0, &result, FALSE, FALSE), NB_CANCELLED);
    EXPECT_TRUE(StepsDone());
    // Cancel leaves the caller's handle null, so there is nothing to free.
    EXPECT_FALSE(result);
    EXPECT_EQ(Cwd(), "C:\\TEMP");
    EXPECT_EQ(MemoryLedgerCount(TestTask()), 0u);
    EXPECT_FALSE(State().open);
}

}  // namespace
