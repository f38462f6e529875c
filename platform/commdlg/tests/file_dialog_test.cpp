// Tests of GetOpenFileName and GetSaveFileName: lists, navigation, hooks, templates, checks and results.
#include <algorithm>
#include <cstring>
#include <tuple>
#include <filesystem>

#include "dialog_steps.h"
#include "screen/screen.h"

using namespace dialog_steps;

namespace {

// Drives the open and save dialogs with scripted steps and checks what they list, what they return
// and which directory they leave current. The fixture builds a small tree under C:\CLIPS and a
// default request. A test adjusts the request, queues its steps with RunSteps and only then calls
// the dialog function, because the steps act on the dialog while that call is running. Steps
// capture the test's locals by reference, so results pass from one step to the next and out to the
// checks after the call. Callbacks get no context argument, so the hook and the superclass
// procedures work through globals.
constexpr char FILTER[] = "Movies (*.avi)\0*.avi\0All Files (*.*)\0*.*\0";

class FileDialogTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        HardwareInputClear();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        // _mkdir makes one level at a time, so CLIPS comes before its subdirectories, and SUB
        // before the file inside it.
        ASSERT_EQ(_mkdir("C:\\CLIPS"), 0);
        ASSERT_EQ(_mkdir("C:\\CLIPS\\SUB"), 0);
        ASSERT_EQ(_mkdir("C:\\CLIPS\\OLD"), 0);
        // Two AVI files and one TXT file make the filters tell apart: "*.avi" lists two names
        // here, "*.*" three.
        for (const char* f : {"C:\\CLIPS\\TAKE1.AVI", "C:\\CLIPS\\TAKE2.AVI", "C:\\CLIPS\\NOTES.TXT",
                              "C:\\CLIPS\\SUB\\INNER.AVI"})
            ASSERT_TRUE(MakeFile(f)) << f;
        // Starting from zeroes leaves the hook, title, template and default extension null until a
        // test sets them.
        ofn_ = OPENFILENAME{};
        ofn_.lStructSize = sizeof(OPENFILENAME);
        ofn_.lpstrFilter = FILTER;
        // The index counts from 1: 1 is the "*.avi" pair of FILTER, 2 is the "*.*" pair.
        ofn_.nFilterIndex = 1;
        ofn_.lpstrFile = file_;
        ofn_.nMaxFile = sizeof file_;
        ofn_.lpstrInitialDir = "c:\\clips";
        ofn_.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    }
    void TearDown() override
    {
        // Steps left in the queue hold references to locals of the test body, which are gone by
        // now, so they are dropped first.
        steps.clear();
        for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
        MsgBoxScriptClear();
        HardwareInputClear();
        DesktopTest::TearDown();
    }
    static std::string Cwd()
    {
        // The directory comes back in the upper case it was made with, while the dialog's own
        // texts and results are lower case. That is why the tests expect "C:\\CLIPS" here and
        // "c:\\clips" there.
        char cwd[80] = {};
        _getcwd(cwd, sizeof cwd);
        return cwd;
    }

    // Its lpstrFile points at file_, so a copy of this structure still shares the same result
    // buffer.
    OPENFILENAME ofn_{};
    // Starts empty, so an empty string after the call shows that no path was written.
    char file_[256] = {};
};

TEST_F(FileDialogTest, ListsLowerCaseNamesAndFollowsNavigationWithTheCurrentDirectory)
{
    // Declared outside the steps because the first one finds the window and the later ones reuse
    // it.
    HWND dialog{};
    RunSteps({
        [&] {
            dialog = DialogCaptioned("Open");
            ASSERT_TRUE(dialog);
            EXPECT_EQ(ListItems(dialog, FILEDLG_FILES), (std::vector<std::string>{"take1.avi", "take2.avi"}));
            // The path from the root down to the current directory comes first, then the
            // subdirectories in name order, although SUB was made before OLD.
            EXPECT_EQ(ListItems(dialog, FILEDLG_DIRS), (std::vector<std::string>{"c:\\", "clips", "old", "sub"}));
            EXPECT_EQ(ItemText(dialog, FILEDLG_DIR_TEXT), "c:\\clips");
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "*.avi");
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, FILEDLG_READONLY)));
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, FILEDLG_HELP)));
            if (std::getenv("SUITE_SHOW_DIALOGS")) ScreenWritePng("commdlg_open.png");
            // The box still holds "*.avi" at this point; the typed text has to replace it for
            // "sub" to be taken as a directory. What the keys did is checked in the next step.
            Type("sub");
            Press(VK_RETURN);
        },
        [&] {
            EXPECT_EQ(Cwd(), "C:\\CLIPS\\SUB");
            EXPECT_EQ(ItemText(dialog, FILEDLG_DIR_TEXT), "c:\\clips\\sub");
            EXPECT_EQ(ListItems(dialog, FILEDLG_FILES), (std::vector<std::string>{"inner.avi"}));
            // The type box lists every file; a double click on "c:\" goes to the root.
            SendDlgItemMessage(dialog, FILEDLG_TYPES, CB_SETCURSEL, 1, 0);
            // CB_SETCURSEL sends no notification of its own, so the test sends CBN_SELCHANGE. In
            // the 16-bit packing wParam is the control id, and lParam holds the control's window
            // in its low word and the code in its high word.
            SendMessage(dialog, WM_COMMAND, FILEDLG_TYPES,
                        MAKELPARAM(WORD(GetDlgItem(dialog, FILEDLG_TYPES)), CBN_SELCHANGE));
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "*.*");
            // In SUB the list reads "c:\\", "clips", "sub", so entry 1 is "clips" and the double
            // click goes up one level, to C:\CLIPS.
            SendDlgItemMessage(dialog, FILEDLG_DIRS, LB_SETCURSEL, 1, 0);
            SendMessage(dialog, WM_COMMAND, FILEDLG_DIRS,
                        MAKELPARAM(WORD(GetDlgItem(dialog, FILEDLG_DIRS)), LBN_DBLCLK));
        },
        [&] {
            EXPECT_EQ(Cwd(), "C:\\CLIPS");
            // NOTES.TXT shows up now because the "*.*" choice made in SUB survives the change of
            // directory.
            EXPECT_EQ(ListItems(dialog, FILEDLG_FILES),
                      (std::vector<std::string>{"notes.txt", "take1.avi", "take2.avi"}));
            SetDlgItemText(dialog, FILEDLG_NAME, "");
            Type("Take2.avi");
            Press(VK_RETURN);
        },
    });
    ASSERT_EQ(GetOpenFileName(&ofn_), TRUE);
    EXPECT_TRUE(StepsDone());
    EXPECT_STREQ(file_, "c:\\clips\\take2.avi");
    // "c:\\clips\\" is 9 characters long, so the name starts at 9; "take2." adds 6, which puts the
    // extension at 15.
    EXPECT_EQ(ofn_.nFileOffset, 9u);
    EXPECT_EQ(ofn_.nFileExtension, 15u);
    EXPECT_EQ(ofn_.nFilterIndex, 2u);
    EXPECT_EQ(Cwd(), "C:\\CLIPS") << "the current directory stays where the dialog left it";
}


// ---------------------------------------------------------------------------
// Hooks: WM_INITDIALOG once the lists are filled, every later message first,
// LB_RESETCONTENT to the files list before each relisting, and IDABORT.

struct HookLog {
    std::vector<UINT> messages;
    LPARAM initParam = 0;
    // -1 tells a hook that was not called from one that found an empty list.
    LRESULT filesAtInit = -1;
    int resets = 0;            // LB_RESETCONTENT seen by the subclassed files list
    bool stopOk = false;       // the hook answers IDOK itself
    // The list's procedure before subclassing; FilesSubclass hands its messages on to it.
    WNDPROC listProc = nullptr;
};
HookLog hookLog;

// Counts the resets and still forwards them, since the list would otherwise keep its old entries.
LRESULT CALLBACK FilesSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == LB_RESETCONTENT) ++hookLog.resets;
    return CallWindowProc(hookLog.listProc, hwnd, message, wParam, lParam);
}

// Returning TRUE marks a message as handled and keeps it from the dialog. The list is subclassed
// only at WM_INITDIALOG, after the first filling, so resets counts later relistings alone.
UINT CALLBACK RecordingHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    hookLog.messages.push_back(message);
    if (message == WM_INITDIALOG) {
        hookLog.initParam = lParam;
        hookLog.filesAtInit = SendDlgItemMessage(dialog, FILEDLG_FILES, LB_GETCOUNT, 0, 0);
        hookLog.listProc = SubclassWindow(GetDlgItem(dialog, FILEDLG_FILES), FilesSubclass);
        return TRUE;
    }
    if (message == WM_COMMAND && wParam == IDOK && hookLog.stopOk) return TRUE;
    return FALSE;
}

TEST_F(FileDialogTest, TheHookSeesTheFilledDialogFirstAndEndsItWithIdAbort)
{
    for (const int16_t posted : {int16_t(1), int16_t(-1)}) {
        SCOPED_TRACE(posted);
        // A fresh log per round keeps the first message and the reset count of one round out of
        // the next.
        hookLog = HookLog{};
        hookLog.stopOk = true;
        ofn_.Flags |= OFN_ENABLEHOOK;
        ofn_.lpfnHook = RecordingHook;
        HWND dialog{};
        RunSteps({
            [&] {
                dialog = DialogCaptioned("Open");
                ASSERT_TRUE(dialog);
                // The hook gets the address of the caller's own structure, not of a copy.
                EXPECT_EQ(hookLog.initParam, PtrToLParam(&ofn_));
                EXPECT_EQ(hookLog.filesAtInit, 2) << "the files are listed before the hook's WM_INITDIALOG";
                // The hook keeps OK to itself: the dialog stays.
                SetDlgItemText(dialog, FILEDLG_NAME, "take1.avi");
                // Sent rather than posted, so the outcome can be checked on the next line.
                SendMessage(dialog, WM_COMMAND, IDOK, 0);
                EXPECT_TRUE(IsWindow(dialog));
                // Navigating relists, and the files list hears of it first.
                SetDlgItemText(dialog, FILEDLG_NAME, "sub");
                hookLog.stopOk = false;
                SendMessage(dialog, WM_COMMAND, IDOK, 0);
                EXPECT_EQ(hookLog.resets, 1);
                // The low word of lParam becomes the dialog's result, read as a signed 16-bit
                // value: -1 travels as 0xFFFF and must come back as -1.
                PostMessage(dialog, WM_COMMAND, IDABORT, LPARAM(WORD(posted)));
            },
        });
        EXPECT_EQ(GetOpenFileName(&ofn_), posted);
        EXPECT_STREQ(file_, "") << "an aborted dialog leaves the buffer as it was";
        ASSERT_FALSE(hookLog.messages.empty());
        EXPECT_EQ(hookLog.messages.front(), UINT(WM_INITDIALOG));
        EXPECT_NE(std::find(hookLog.messages.begin(), hookLog.messages.end(), UINT(WM_COMMAND)),
                  hookLog.messages.end());
        // The visit to SUB moved the current directory, so it is put back before the next round.
        ASSERT_EQ(_chdir("C:\\CLIPS"), 0);
    }
}

TEST_F(FileDialogTest, MultipleSelectionReturnsTheDirectoryAndTheNames)
{
    ofn_.Flags |= OFN_ALLOWMULTISELECT;
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Open");
            ASSERT_TRUE(dialog);
            const HWND files = GetDlgItem(dialog, FILEDLG_FILES);
            EXPECT_TRUE(DWORD(GetWindowLong(files, GWL_STYLE)) & LBS_EXTENDEDSEL);
            SendMessage(files, LB_SETSEL, TRUE, 0);
            SendMessage(files, LB_SETSEL, TRUE, 1);
            // LB_SETSEL changes the selection without notifying the dialog, so the name box is
            // only updated once this is sent.
            SendMessage(dialog, WM_COMMAND, FILEDLG_FILES, MAKELPARAM(WORD(files), LBN_SELCHANGE));
            EXPECT_EQ(ItemText(dialog, FILEDLG_NAME), "take1.avi take2.avi");
            Press(VK_RETURN);
        },
    });
    ASSERT_EQ(GetOpenFileName(&ofn_), TRUE);
    EXPECT_STREQ(file_, "c:\\clips take1.avi take2.avi");
    // In this form the directory has no trailing backslash: "c:\\clips" is 8 characters and a
    // space, so the first name starts at 9.
    EXPECT_EQ(ofn_.nFileOffset, 9u);
}

// What OK does with a typed name under the request's flags.
struct OkCase {
    const char* name;
    bool save;
    DWORD flags;
    const char* defExt;
    const char* box;          // a part of the box that comes up, or null for none
    int16_t answer;           // the button pressed in it
    // -2 is a marker of this table and is not expected from the dialog itself.
    BOOL result;              // what the dialog returns; -2: it stays up (then cancelled)
    const char* file;         // the buffer afterwards
};

constexpr DWORD MUST = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
// Rows pair up to isolate one flag or answer. "missing.avi" is refused under MUST but returned
// with no flags. "take1" passes MUST only because "avi" is added before the file is looked for.
// "toolongname" exceeds the 8 characters of an 8.3 name, and "a.b.c" has two dots. "fresh" brings
// up no overwrite question because fresh.avi does not exist.
const OkCase OK_CASES[] = {
    {"take1.avi", false, MUST, nullptr, nullptr, 0, TRUE, "c:\\clips\\take1.avi"},
    {"missing.avi", false, MUST, nullptr, "File not found", IDOK, -2, ""},
    {"missing.avi", false, 0, nullptr, nullptr, 0, TRUE, "c:\\clips\\missing.avi"},
    {"nodir\\x.avi", false, OFN_PATHMUSTEXIST, nullptr, "Path not found", IDOK, -2, ""},
    {"toolongname.avi", false, 0, nullptr, "invalid", IDOK, -2, ""},
    {"a.b.c", false, 0, nullptr, "invalid", IDOK, -2, ""},
    {"take1", false, MUST, "avi", nullptr, 0, TRUE, "c:\\clips\\take1.avi"},
    {"new.avi", false, OFN_CREATEPROMPT, nullptr, "Create the file?", IDNO, -2, ""},
    {"new.avi", false, OFN_CREATEPROMPT, nullptr, "Create the file?", IDYES, TRUE, "c:\\clips\\new.avi"},
    {"take2.avi", true, OFN_OVERWRITEPROMPT, nullptr, "replace it?", IDNO, -2, ""},
    {"take2.avi", true, OFN_OVERWRITEPROMPT, nullptr, "replace it?", IDYES, TRUE, "c:\\clips\\take2.avi"},
    {"fresh", true, OFN_OVERWRITEPROMPT, "avi", nullptr, 0, TRUE, "c:\\clips\\fresh.avi"},
};

TEST_F(FileDialogTest, OkChecksTheNameAsTheFlagsAsk)
{
    for (const OkCase& c : OK_CASES) {
        SCOPED_TRACE(std::string(c.name) + (c.save ? " (save)" : " (open)"));
        ASSERT_EQ(_chdir("C:\\CLIPS"), 0);
        // Without this, the path of an earlier row could pass for the result of this one.
        std::memset(file_, 0, sizeof file_);
        ofn_.Flags = OFN_HIDEREADONLY | c.flags;
        ofn_.lpstrDefExt = c.defExt;
        MsgBoxScriptClear();
        if (c.box) MsgBoxScriptPush({c.box, "", -1, c.answer});
        const char* caption = c.save ? "Save As" : "Open";
        bool stayed = false;
        // The first step presses OK. The second finds a dialog only if OK was refused, notes that
        // and cancels, so that the call returns.
        RunSteps({
            [&] {
                const HWND dialog = DialogCaptioned(caption);
                ASSERT_TRUE(dialog);
                SetDlgItemText(dialog, FILEDLG_NAME, c.name);
                if (c.save && std::getenv("SUITE_SHOW_DIALOGS")) ScreenWritePng("commdlg_save.png");
                PostMessage(dialog, WM_COMMAND, IDOK, 0);
            },
            [&] {
                if (const HWND dialog = DialogCaptioned(caption)) {
                    stayed = true;
                    PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
                }
            },
        });
        const BOOL result = c.save ? GetSaveFileName(&ofn_) : GetOpenFileName(&ofn_);
        EXPECT_EQ(MsgBoxScriptPending(), 0u) << "the box came up";
        // A cancelled dialog and a failed call both return FALSE; stayed is what shows that the
        // dialog was still up after OK.
        if (c.result == -2) {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(result, FALSE);
        } else {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_STREQ(file_, c.file);
    }
}

TEST_F(FileDialogTest, ABufferTooSmallFailsWithTheSizeNeeded)
{
    char small[10] = {};
    ofn_.lpstrFile = small;
    ofn_.nMaxFile = sizeof small;
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Open");
            ASSERT_TRUE(dialog);
            SetDlgItemText(dialog, FILEDLG_NAME, "take1.avi");
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        },
    });
    EXPECT_EQ(GetOpenFileName(&ofn_), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), DWORD(FNERR_BUFFERTOOSMALL));
    // The needed size is stored in the first two bytes of the buffer, low byte first: 18
    // characters and the terminator give 19, 0.
    EXPECT_EQ(BYTE(small[0]) | BYTE(small[1]) << 8, 19) << "\"c:\\clips\\take1.avi\" and its terminator";
}

TEST_F(FileDialogTest, NoChangeDirRestoresTheDirectoryAndTheTitleComesBack)
{
    ASSERT_EQ(_chdir("C:\\"), 0);
    // Room for an 8.3 name: 8 + 1 + 3 characters and the terminator.
    char title[13] = {};
    ofn_.lpstrFileTitle = title;
    ofn_.nMaxFileTitle = sizeof title;
    ofn_.Flags |= OFN_NOCHANGEDIR;
    ofn_.lpstrTitle = "Pick a Take";
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Pick a Take");
            ASSERT_TRUE(dialog);
            SetDlgItemText(dialog, FILEDLG_NAME, "sub\\inner.avi");
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        },
    });
    ASSERT_EQ(GetOpenFileName(&ofn_), TRUE);
    EXPECT_STREQ(file_, "c:\\clips\\sub\\inner.avi");
    EXPECT_STREQ(title, "inner.avi");
    EXPECT_EQ(Cwd(), "C:\\");
}

// A caller's template whose controls are superclasses of the standard ones.
LRESULT CALLBACK SuperList(HWND h, UINT m, WPARAM w, LPARAM l) noexcept;
LRESULT CALLBACK SuperEdit(HWND h, UINT m, WPARAM w, LPARAM l) noexcept;
// The standard procedures, stored by the test when it registers the superclasses and before a
// window of theirs exists.
WNDPROC listBase = nullptr, editBase = nullptr;
LRESULT CALLBACK SuperList(HWND h, UINT m, WPARAM w, LPARAM l) noexcept { return CallWindowProc(listBase, h, m, w, l); }
LRESULT CALLBACK SuperEdit(HWND h, UINT m, WPARAM w, LPARAM l) noexcept { return CallWindowProc(editBase, h, m, w, l); }

// Writes a 16-bit dialog template byte by byte, because that format packs its fields without
// padding: a header, then one record per control, with words low byte first and strings ended by a
// zero byte.
std::vector<BYTE> SuperTemplate()
{
    std::vector<BYTE> t;
    auto word = [&](WORD w) { t.push_back(LOBYTE(w)); t.push_back(HIBYTE(w)); };
    auto text = [&](const char* s) { for (; *s; ++s) t.push_back(BYTE(*s)); t.push_back(0); };
    const DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    word(LOWORD(style)); word(HIWORD(style));
    // Has to match the number of entries in controls below.
    t.push_back(4);                       // controls
    word(10); word(10); word(200); word(120);
    // The two zero bytes are empty menu and class names; the caption follows them.
    t.push_back(0); t.push_back(0); text("Super Open");
    struct C { WORD id; const char* cls; DWORD style; };
    const C controls[] = {{FILEDLG_NAME, "Super_Edit", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP},
                          {FILEDLG_FILES, "Super_List", WS_BORDER | LBS_NOTIFY | LBS_SORT},
                          {FILEDLG_DIRS, "Super_List", WS_BORDER | LBS_NOTIFY},
                          {IDOK, "Button", BS_DEFPUSHBUTTON}};
    int16_t y = 4;
    for (const C& c : controls) {
        // Name box and button are 12 units high, lists 40. With the steps added below, the tops
        // fall at 4, 18, 60 and 102, and the last control ends at 114, inside the height of 120.
        word(4); word(WORD(y)); word(100); word(c.id == FILEDLG_NAME || c.id == IDOK ? 12 : 40);
        word(c.id);
        const DWORD s = c.style | WS_CHILD | WS_VISIBLE;
        word(LOWORD(s)); word(HIWORD(s));
        text(c.cls);
        text(c.id == IDOK ? "OK" : "");
        // The record ends with the length of its creation data, here none.
        t.push_back(0);
        y = int16_t(y + (c.id == FILEDLG_NAME || c.id == IDOK ? 14 : 42));
    }
    return t;
}

TEST_F(FileDialogTest, ATemplateOfSuperclassedControlsIsDrivenByTheIds)
{
    struct Super { const char* name; const char* base; WNDPROC proc; WNDPROC* out; };
    for (const Super s : {Super{"Super_List", "ListBox", SuperList, &listBase},
                          Super{"Super_Edit", "Edit", SuperEdit, &editBase}}) {
        const auto [name, base, proc, out] = s;
        WNDCLASS wc{};
        // Copying the whole class keeps the base's extra window bytes, which its procedure relies
        // on.
        ASSERT_TRUE(GetClassInfo(HINSTANCE{}, base, &wc));
        *out = wc.lpfnWndProc;
        // The base procedure was stored just before this; the other order would make the
        // superclass call itself without end.
        wc.lpfnWndProc = proc;
        wc.hInstance = HINSTANCE(WORD(0x2222));
        // A global class can be found by windows created under another instance handle.
        wc.style |= CS_GLOBALCLASS;
        wc.lpszClassName = name;
        ASSERT_TRUE(RegisterClass(&wc));
    }
    const std::vector<BYTE> bytes = SuperTemplate();
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    // With OFN_ENABLETEMPLATEHANDLE this field carries the template's memory block instead of a
    // module, so the block must live until the call returns.
    ofn_.hInstance = HINSTANCE(WORD(block));
    ofn_.Flags |= OFN_ENABLETEMPLATEHANDLE;
    RunSteps({
        [&] {
            const HWND dialog = DialogCaptioned("Super Open");
            ASSERT_TRUE(dialog);
            EXPECT_EQ(ListItems(dialog, FILEDLG_FILES), (std::vector<std::string>{"take1.avi", "take2.avi"}));
            EXPECT_EQ(ListItems(dialog, FILEDLG_DIRS).size(), 4u) << "a list of its own draws indented names";
            SendDlgItemMessage(dialog, FILEDLG_FILES, LB_SETCURSEL, 1, 0);
            // The order a real double click produces: the selection first puts the name in the
            // box, then the double click accepts it.
            for (const WORD code : {LBN_SELCHANGE, LBN_DBLCLK})
                SendMessage(dialog, WM_COMMAND, FILEDLG_FILES, MAKELPARAM(WORD(GetDlgItem(dialog, FILEDLG_FILES)), code));
        },
    });
    ASSERT_EQ(GetOpenFileName(&ofn_), TRUE);
    EXPECT_STREQ(file_, "c:\\clips\\take2.avi");
    GlobalFree(block);
}

TEST_F(FileDialogTest, ABadRequestFailsWithItsReason)
{
    // Each case starts again from a copy of the valid request, so only the fault it adds can
    // explain the error. The first three queue no steps, as they are to fail before a dialog needs
    // an answer.
    OPENFILENAME bad = ofn_;
    bad.lStructSize = 12;
    EXPECT_EQ(GetOpenFileName(&bad), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_STRUCTSIZE));
    bad = ofn_;
    bad.Flags |= OFN_ENABLETEMPLATE;
    bad.hInstance = HINSTANCE(WORD(0x1234));
    bad.lpTemplateName = "NOSUCH";
    EXPECT_EQ(GetOpenFileName(&bad), FALSE);
    EXPECT_NE(CommDlgExtendedError(), 0u);
    bad = ofn_;
    // lpfnHook is still null from SetUp, so the flag promises a hook that is not there.
    bad.Flags |= OFN_ENABLEHOOK;
    EXPECT_EQ(GetOpenFileName(&bad), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), DWORD(CDERR_NOHOOK));
    bad = ofn_;
    bad.lStructSize = OPENFILENAME_SIZE_16;
    RunSteps({[&] { PostMessage(DialogCaptioned("Open"), WM_COMMAND, IDCANCEL, 0); }});
    EXPECT_EQ(GetOpenFileName(&bad), FALSE);
    EXPECT_EQ(CommDlgExtendedError(), 0u) << "the 16-bit size is a size, and Cancel no error";
}

}  // namespace
