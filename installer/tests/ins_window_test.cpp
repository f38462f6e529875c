// Tests of the installer's windows: the main window from dialog 1000, the
// directory prompt driven through its controls and the desktop's message
// boxes, the About box, the Exit question, and a picture of the main window.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "installer/controls/controls.h"
#include "ins_fixture.h"
#include "kernel/module.h"
#include "screen/screen.h"
#include "user/user.h"

using namespace nxins;

namespace {

// Messages of the installer go to the desktop's message boxes, which the
// tests answer with scripted answers.
int16_t PlatformBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    // With this as the hook, the tests look at MsgBoxRecords() instead of the fixture's Boxes().
    return MessageBox(owner, text, caption, style);
}

// A dialog is driven from its owner: each time the dialog's loop runs dry,
// the owner hears WM_ENTERIDLE and the next step acts on the dialog.
using Step = std::function<void(HWND dialog)>;
// These are globals because a window procedure is a plain function and cannot carry a test's
// state. SetUp empties them, and a test that opens a second dialog sets both again.
std::vector<Step> steps;
// Tests compare it with steps.size() after the dialog, to show that the dialog stayed open until
// the last step and did not end early.
size_t nextStep = 0;

// Window procedure of the dialogs' owner. It runs one step for each idle message, so a step sees
// the dialog after it has worked off what the step before had posted.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // For this message wParam tells a dialog from a menu, and the low word of lParam is the
    // dialog's handle.
    if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX) {
        const HWND dialog = HWND(WORD(lParam));
        if (nextStep < steps.size())
            steps[nextStep++](dialog);
        else
            EndDialog(dialog, -7);  // the test ran out of steps: never hang
        // Something to wake the dialog's loop, so that the next step gets its turn.
        if (IsWindow(dialog)) PostMessage(dialog, WM_NULL, 0, 0);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Reads at most 255 characters; a window without text gives an empty string.
std::string TextOf(HWND window)
{
    char text[256] = {};
    GetWindowText(window, text, sizeof text);
    return text;
}

// Replaces the whole entry at once. Only the pointer is captured, so the text must outlive the
// dialog, as a literal does.
Step Type(const char* entry)
{
    return [entry](HWND dialog) { SetDlgItemText(dialog, 3001, entry); };
}

// Posts the click instead of sending it. The step is then over and OwnerProc has returned before
// the dialog acts on the button, and a message box it opens does not run inside the step.
Step Press(int16_t id)
{
    return [id](HWND dialog) { PostMessage(dialog, WM_COMMAND, WPARAM(id), MAKELPARAM(0, BN_CLICKED)); };
}

// A made-up handle that keeps the owner's class apart from the installer's instance. Registering,
// creating and unregistering must use the same one.
constexpr HINSTANCE OWNER_INSTANCE = HINSTANCE(WORD(0x4243));

}  // namespace

// Opens the installer's dialogs on an owner window whose procedure plays the steps. InsAskUser and
// InsDialogBox return only when the dialog has ended, so a test fills steps and queues the answers
// to message boxes first, and checks the results after the call.
class InsDialogTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        Ins().hooks.messageBox = PlatformBox;
        // The dialogs are made with the installer's instance, whose resources
        // hold the icon and the bitmaps of its controls.
        InsRegisterModule();
        Ins().instance = ModuleCreateInstance(InsModule(), TestTask());
        ASSERT_TRUE(Ins().instance);
        ASSERT_EQ(ControlsRegister(), 1);
        MsgBoxScriptClear();
        // From here on a box without a queued answer is meant to stand out as unexpected, which
        // ExpectOnlyScriptedBoxes looks for.
        MsgBoxScriptStrict(true);
        steps.clear();
        nextStep = 0;
        WNDCLASS wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = OWNER_INSTANCE;
        wc.lpszClassName = "InsTestOwner";
        ASSERT_TRUE(RegisterClass(&wc));
        // The dialog manager sends WM_ENTERIDLE to the owner, so this window must be the one
        // passed to each dialog.
        owner_ = CreateWindow("InsTestOwner", "Owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, HWND{},
                              HMENU{}, OWNER_INSTANCE, nullptr);
        ASSERT_TRUE(owner_);
    }
    void TearDown() override
    {
        // The owner must be gone before its class can be unregistered.
        DestroyWindow(owner_);
        UnregisterClass("InsTestOwner", OWNER_INSTANCE);
        ControlsUnregister();
        MsgBoxScriptStrict(false);
        MsgBoxScriptClear();
        InsTest::TearDown();
    }
    // Every box the desktop showed must have been one the test expected.
    void ExpectOnlyScriptedBoxes()
    {
        // Works in both directions: no box beyond the expected ones here, and no expected box left
        // unshown below.
        for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
    }
    HWND owner_{};
};

TEST_F(InsDialogTest, WindowsDirectoryPromptRefusesBadEntriesThenStoresTheDirectory)
{
    std::string caption, text, edit;
    // Three rounds of entry and OK. The first step also reads the dialog while it is still
    // untouched; the two refused entries must leave it open for the next step, and only the third
    // ends it.
    steps = {
        [&](HWND dialog) {
            caption = TextOf(dialog);
            text = TextOf(GetDlgItem(dialog, 3000));
            edit = TextOf(GetDlgItem(dialog, 3001));
            SetDlgItemText(dialog, 3001, "WINDOWS");
        },
        Press(IDOK),
        Type("C:\\NONE"),
        Press(IDOK),
        Type("c:\\windows\\"),
        Press(IDOK),
    };
    // Queued in the order in which the two refused entries bring them up.
    MsgBoxScriptPush({"'WINDOWS' is not a legal full pathname.", "Norix Installer", -1, IDOK});
    MsgBoxScriptPush({"Directory C:\\NONE does not exist", "Norix Installer", -1, IDOK});
    EXPECT_EQ(InsAskUser(owner_, ASK_WINDIR, 0, nullptr, 0), 1);
    EXPECT_EQ(nextStep, steps.size());
    EXPECT_EQ(caption, "Windows Directory");
    EXPECT_EQ(text, "Please enter the full path of your Windows directory.");
    EXPECT_EQ(edit, "");
    // Stored as typed: the small letters stay and the backslash at the end is not doubled.
    EXPECT_EQ(Var("WINDIR"), "c:\\windows\\");
    ExpectOnlyScriptedBoxes();
    const std::vector<MsgBoxRecord> boxes = MsgBoxRecords();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_FALSE(Posted(WM_CLOSE));
}

TEST_F(InsDialogTest, BootDirectoryPromptStartsWithBootDirAndCancelAsksFirst)
{
    ASSERT_GE(ScriptSetString("BOOTDIR", "C:\\"), 0);
    // Makes cancelling ask the question about aborting an incomplete installation.
    Ins().runFlags |= RUN_NOT_COMPLETE;
    std::string edit;
    steps = {
        [&](HWND dialog) {
            edit = TextOf(GetDlgItem(dialog, 3001));
            PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        },
        Press(IDCANCEL),
    };
    // No keeps the prompt open; Yes ends it and the installer.
    MsgBoxScriptPush({"will not be installed completely if you abort now", "", -1, IDNO});
    // Both texts are only a part of the question, which begins with the product's name.
    MsgBoxScriptPush({"will not be installed completely if you abort now", "", -1, IDYES});
    EXPECT_EQ(InsAskUser(owner_, ASK_BOOTDIR, 0, nullptr, 0), 0);
    EXPECT_EQ(nextStep, steps.size());
    EXPECT_EQ(edit, "C:\\");
    // The cancelled prompt returned 0 and must not have touched the variable.
    EXPECT_EQ(Var("BOOTDIR"), "C:\\");
    EXPECT_TRUE(Posted(WM_CLOSE));
    ExpectOnlyScriptedBoxes();
}

TEST_F(InsDialogTest, BootDirectoryPromptStoresWhatWasTyped)
{
    ASSERT_GE(ScriptSetString("BOOTDIR", "C:\\"), 0);
    // "C:" is completed to the value BOOTDIR already has, so it is the second round, with another
    // directory, that shows the variable being replaced.
    steps = {Type("C:"), Press(IDOK)};
    EXPECT_EQ(InsAskUser(owner_, ASK_BOOTDIR, 0, nullptr, 0), 1);
    EXPECT_EQ(Var("BOOTDIR"), "C:\\");
    steps = {Type("C:\\WINDOWS"), Press(IDOK)};
    // After the first dialog this stands at 2, the size of the new list too. Left there, OwnerProc
    // would find no step and end the dialog with -7.
    nextStep = 0;
    EXPECT_EQ(InsAskUser(owner_, ASK_BOOTDIR, 0, nullptr, 0), 1);
    EXPECT_EQ(Var("BOOTDIR"), "C:\\WINDOWS\\");
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(InsDialogTest, TemporaryDirectoryPromptJoinsTheCopysNameAndCancelGivesUp)
{
    // Goes in with the copy's full path and comes out with the directory replaced and the file
    // name "~nxins.tmp" kept.
    char path[128] = "C:\\TEMP\\~nxins.tmp";
    std::string text;
    steps = {
        [&](HWND dialog) {
            text = TextOf(GetDlgItem(dialog, 3000));
            SetDlgItemText(dialog, 3001, "C:\\WINDOWS");
        },
        Press(IDOK),
    };
    EXPECT_EQ(InsAskUser(owner_, ASK_TEMPDIR, 37, path, sizeof path), 1);
    EXPECT_EQ(text, "Installation needs 37K temporary space, please specify a directory with enough space.");
    EXPECT_STREQ(path, "C:\\WINDOWS\\~nxins.tmp");

    // Cancel asks nothing: the copy is abandoned and the path stays.
    steps = {Press(IDCANCEL)};
    nextStep = 0;
    EXPECT_EQ(InsAskUser(owner_, ASK_TEMPDIR, 37, path, sizeof path), 0);
    EXPECT_STREQ(path, "C:\\WINDOWS\\~nxins.tmp");
    EXPECT_TRUE(MsgBoxRecords().empty());
    // Unlike the boot directory's prompt, cancelling here does not tell the installer to close;
    // the caller learns of it from the 0.
    EXPECT_FALSE(Posted(WM_CLOSE));
}

TEST_F(InsDialogTest, TheEntryIsLimitedTo64Characters)
{
    std::string edit;
    steps = {
        [&](HWND dialog) {
            // Typed, not set: the limit holds for what the user types.
            SetFocus(GetDlgItem(dialog, 3001));
            // Of the 70 characters sent, the control must drop the last 6.
            for (int i = 0; i < 70; ++i) SendDlgItemMessage(dialog, 3001, WM_CHAR, 'A', 0);
            edit = TextOf(GetDlgItem(dialog, 3001));
            // Ends the dialog without OK, so the entry is never checked as a directory and no box
            // appears.
            EndDialog(dialog, 0);
        },
    };
    EXPECT_EQ(InsAskUser(owner_, ASK_WINDIR, 0, nullptr, 0), 0);
    EXPECT_EQ(edit.size(), 64u);
}

TEST_F(InsDialogTest, BadModesShowNoDialog)
{
    char path[8] = "x";
    // 0 and 4 stand for no prompt. ASK_TEMPDIR does, but its answer goes into the caller's buffer,
    // so it is refused when there is none.
    EXPECT_EQ(InsAskUser(owner_, 0, 0, path, sizeof path), 0);
    EXPECT_EQ(InsAskUser(owner_, 4, 0, path, sizeof path), 0);
    EXPECT_EQ(InsAskUser(owner_, ASK_TEMPDIR, 0, nullptr, 0), 0);
    EXPECT_EQ(nextStep, 0u);
}

TEST_F(InsDialogTest, AboutBoxShowsTheInstallersIconNameAndVersion)
{
    std::vector<std::string> texts;
    HICON shown{};
    steps = {
        [&](HWND dialog) {
            texts.push_back(TextOf(dialog));
            for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                texts.push_back(TextOf(c));
                // Each child is asked; only a static control that shows an icon answers with a
                // handle, so the others leave shown as it is.
                if (const HICON icon = HICON(WORD(SendMessage(c, STM_GETICON, 0, 0)))) shown = icon;
            }
        },
        Press(IDOK),
    };
    EXPECT_EQ(InsDialogBox(INS_DLG_ABOUT, owner_, DLGABOUT, 0), 1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Norix Installer"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Version 1.8"), texts.end());
    // The icon is the installer's own, not the system's: both draw alike.
    const HICON own = LoadIcon(Ins().instance, INS_ICON);
    ASSERT_TRUE(own && shown);
    EXPECT_NE(shown, LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_APPLICATION)));
    const HDC dc = GetDC(owner_);
    DrawIcon(dc, 0, 0, shown);
    // Icons are 32 pixels wide, so 40 to the right leaves the first one uncovered. They are
    // compared by pixels since two handles need not be equal for the same picture.
    DrawIcon(dc, 40, 0, own);
    int same = 0;
    for (int16_t y = 0; y < 32; ++y)
        for (int16_t x = 0; x < 32; ++x) same += GetPixel(dc, x, y) == GetPixel(dc, int16_t(x + 40), y);
    ReleaseDC(owner_, dc);
    EXPECT_EQ(same, 32 * 32);
}

// The program on the desktop.
namespace {

// What SeeMain found in the running main window. The flags start as the opposite of what the test
// expects, so one that was never filled in fails the test instead of passing it.
struct MainSeen {
    bool seen = false;
    std::string className, caption, exitText;
    bool yesVisible = true, noVisible = true, okVisible = true, exitVisible = false;
    bool yesEnabled = true, noEnabled = true, okEnabled = true, exitEnabled = false;
    RECT yes{}, no{}, ok{}, exit{};                      // client coordinates
    RECT yesUnits{}, noUnits{}, okUnits{}, exitUnits{};  // the template's, mapped
    RECT page{}, logo{}, copyLine{}, progress{};         // as the state keeps them
    RECT pageUnits{}, logoUnits{}, copyLineUnits{}, progressUnits{};
    bool framesGone = false;
    bool aboutItem = false;
    std::string aboutText;
    bool shot = false;
    RECT window{};
    HICON classIcon{}, systemIcon{};
    int iconPixelsAlike = 0;
};
MainSeen mainSeen;
// Guards mainSeen and endSeen while the observer writes them. The tests read them after
// RunUntilIdle.
std::mutex mainLock;
// What the installer does when its script starts: test hooks set it.
std::function<void(const InstallerState&)> onStart;
struct EndSeen {
    bool seen = false;
    BYTE runFlags = 0;
    std::string last;
};
EndSeen endSeen;

// GetWindowRect answers in screen coordinates, so both corners are moved into the parent's client
// area, where the state keeps its rectangles too.
RECT ClientRectOf(HWND parent, HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    return {a.x, a.y, b.x, b.y};
}

// MapDialogRect takes corners, not a size: the Yes button at 102, 155 with size 45 by 13 goes in
// as (102, 155) to (147, 168) and comes back in pixels of this dialog.
RECT Units(HWND dialog, int16_t x, int16_t y, int16_t cx, int16_t cy)
{
    RECT r{x, y, int16_t(x + cx), int16_t(y + cy)};
    MapDialogRect(dialog, &r);
    return r;
}

// Called through onStart while the main window is up and the script has not begun. It only
// collects; the test judges the result when the program is gone. All goes into a local copy first,
// so the lock is held just for the last assignment.
void SeeMain(const InstallerState& s)
{
    MainSeen m;
    m.seen = true;
    const HWND w = s.mainWindow;
    char name[32] = {};
    GetClassName(w, name, sizeof name);
    m.className = name;
    m.caption = TextOf(w);
    m.exitText = TextOf(s.buttonExit);
    m.yesVisible = IsWindowVisible(s.buttonYes);
    m.noVisible = IsWindowVisible(s.buttonNo);
    m.okVisible = IsWindowVisible(s.buttonOk);
    m.exitVisible = IsWindowVisible(s.buttonExit);
    m.yesEnabled = IsWindowEnabled(s.buttonYes);
    m.noEnabled = IsWindowEnabled(s.buttonNo);
    m.okEnabled = IsWindowEnabled(s.buttonOk);
    m.exitEnabled = IsWindowEnabled(s.buttonExit);
    m.yes = ClientRectOf(w, s.buttonYes);
    m.no = ClientRectOf(w, s.buttonNo);
    m.ok = ClientRectOf(w, s.buttonOk);
    m.exit = ClientRectOf(w, s.buttonExit);
    m.yesUnits = Units(w, 102, 155, 45, 13);
    m.noUnits = Units(w, 149, 155, 45, 13);
    m.okUnits = m.noUnits;
    m.exitUnits = Units(w, 8, 155, 45, 13);
    m.page = s.pageRect;
    m.logo = s.logoRect;
    m.copyLine = s.copyLineRect;
    m.progress = s.progressRect;
    m.pageUnits = Units(w, 8, 6, 183, 116);
    m.logoUnits = Units(w, 8, 127, 183, 22);
    m.copyLineUnits = Units(w, 16, 96, 168, 8);
    m.progressUnits = Units(w, 35, 106, 149, 11);
    // These controls of the template must no longer exist, for which GetDlgItem gives null; the
    // areas live on as rectangles in the state.
    m.framesGone =
        !GetDlgItem(w, 1001) && !GetDlgItem(w, 1002) && !GetDlgItem(w, 1003) && !GetDlgItem(w, 1004);
    const HMENU menu = GetSystemMenu(w, FALSE);
    // GetMenuState gives -1 for a command that the menu does not have.
    m.aboutItem = menu && GetMenuState(menu, INS_CMD_ABOUT, MF_BYCOMMAND) != UINT(-1);
    char about[64] = {};
    if (menu) GetMenuString(menu, INS_CMD_ABOUT, about, sizeof about, MF_BYCOMMAND);
    m.aboutText = about;
    GetWindowRect(w, &m.window);
    // The class icon is the installer's own: it draws as INSICON does.
    m.classIcon = HICON(GetClassWord(w, GCW_HICON));
    m.systemIcon = LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_APPLICATION));
    if (const HDC dc = GetDC(HWND{})) {
        DrawIcon(dc, 0, 0, m.classIcon);
        DrawIcon(dc, 40, 0, LoadIcon(s.instance, INS_ICON));
        for (int16_t y = 0; y < 32; ++y)
            for (int16_t x = 0; x < 32; ++x) m.iconPixelsAlike += GetPixel(dc, x, y) == GetPixel(dc, int16_t(x + 40), y);
        ReleaseDC(HWND{}, dc);
    }
    const std::filesystem::path shot = std::filesystem::path(SUITE_BINARY_DIR) / "nxins_main_window.png";
    m.shot = ScreenWritePng(shot, m.window);
    std::lock_guard lock(mainLock);
    mainSeen = m;
}

// Gives the start to the test's hook and keeps the end in endSeen. As a start returns early,
// endSeen.seen is set by an ending only.
void Observer(InsEvent event, const InstallerState& s) noexcept
{
    if (event == INS_EVENT_STARTED) {
        if (onStart) onStart(s);
        return;
    }
    const LPCSTR last = ScriptGetString("LAST");
    std::lock_guard lock(mainLock);
    endSeen = {true, s.runFlags, last ? last : "<none>"};
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

// Runs the whole program with the real main window. A test writes its script, sets onStart to what
// should happen as the script begins, queues the answers to message boxes, and only then calls
// WinExec; RunUntilIdle carries the program to its end, after which mainSeen and endSeen hold the
// results.
class InsMainWindowTest : public InsTest {
protected:
    void SetUp() override
    {
        InsTest::SetUp();
        InsRegisterModule();
        InsSetObserver(Observer);
        // These globals outlive a test, so results and hook of the one before are dropped here.
        mainSeen = {};
        endSeen = {};
        onStart = nullptr;
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        ASSERT_EQ(_mkdir("C:\\SRC"), 0);
        const std::string stub = ModuleStubText("NXINS");
        WriteDosFile("C:\\SRC\\NXINS.EXE", std::vector<BYTE>(stub.begin(), stub.end()));
    }
    void TearDown() override
    {
        InsSetObserver(nullptr);
        onStart = nullptr;
        MsgBoxScriptStrict(false);
        MsgBoxScriptClear();
        InsTest::TearDown();
    }
    void WriteScript(std::string_view source)
    {
        ScriptCompiled compiled;
        std::vector<ScriptCompileError> errors;
        ASSERT_TRUE(ScriptCompileSource(source, compiled, errors));
        WriteDosFile("C:\\SRC\\INSTALL.INF", ScriptImageBuild(compiled, SCRIPT_KEY_DEFAULT));
    }
    // A script long enough that a close asked for at its start comes before its end.
    static std::string LongScript()
    {
        std::string s = "PRODNAME = \"Suite\"\n";
        for (int i = 0; i < 40; ++i) s += "X = \"step\"\n";
        // Only the last statement sets LAST, so an unset LAST at the end proves that the installer
        // closed before the script was through.
        return s + "LAST = \"reached\"\n";
    }
};

TEST_F(InsMainWindowTest, TheMainWindowIsDialog1000WithItsButtonsAndAreas)
{
    WriteScript("PRODNAME = \"Suite\"\n");
    onStart = SeeMain;
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    const MainSeen m = mainSeen;
    ASSERT_TRUE(m.seen);
    EXPECT_EQ(m.className, "NorixIns");
    EXPECT_EQ(m.caption, "Norix Installer");
    EXPECT_EQ(m.exitText, "E&xit");
    // Joined with "or", so a single visible button among the three is enough to fail.
    EXPECT_FALSE(m.yesVisible || m.noVisible || m.okVisible);
    EXPECT_FALSE(m.yesEnabled || m.noEnabled || m.okEnabled);
    EXPECT_TRUE(m.exitVisible && m.exitEnabled);
    EXPECT_TRUE(SameRect(m.yes, m.yesUnits));
    EXPECT_TRUE(SameRect(m.no, m.noUnits));
    EXPECT_TRUE(SameRect(m.ok, m.okUnits));
    EXPECT_TRUE(SameRect(m.exit, m.exitUnits));
    EXPECT_TRUE(SameRect(m.page, m.pageUnits));
    EXPECT_TRUE(SameRect(m.logo, m.logoUnits));
    EXPECT_TRUE(SameRect(m.copyLine, m.copyLineUnits));
    EXPECT_TRUE(SameRect(m.progress, m.progressUnits));
    // Two empty rectangles would also compare equal above; this rules that out.
    EXPECT_GT(m.page.right - m.page.left, 0);
    EXPECT_TRUE(m.framesGone);
    EXPECT_TRUE(m.aboutItem);
    EXPECT_EQ(m.aboutText, "&About Norix Installer...");
    // Centred on the 640 x 480 screen.
    const int16_t width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Expects the middle at 320, 240 on that screen; one pixel is allowed for halving an odd size.
    EXPECT_NEAR((m.window.left + m.window.right) / 2, width / 2, 1);
    EXPECT_NEAR((m.window.top + m.window.bottom) / 2, height / 2, 1);
    EXPECT_TRUE(m.shot);
    EXPECT_TRUE(m.classIcon);
    EXPECT_NE(m.classIcon, m.systemIcon);
    EXPECT_EQ(m.iconPixelsAlike, 32 * 32);
    EXPECT_TRUE(endSeen.seen);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

TEST_F(InsMainWindowTest, ExitAnsweredNoGoesOnAndYesEndsTheInstallation)
{
    WriteScript(LongScript());
    // Posted, so the observer returns and the script gets going before the main window handles
    // Exit. The hook stays set and does the same in the second run.
    onStart = [](const InstallerState& s) { PostMessage(s.mainWindow, WM_COMMAND, INS_ID_EXIT, 0); };
    MsgBoxScriptPush({"will not be installed completely if you abort now", "Norix Installer",
                      int32_t(MB_YESNO | MB_ICONEXCLAMATION), IDNO});
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(endSeen.seen);
    EXPECT_EQ(endSeen.last, "reached");
    // After No the script went on past its last statement, which clears the flag.
    EXPECT_FALSE(endSeen.runFlags & RUN_NOT_COMPLETE);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;

    // Yes closes the window before the script's end, with the warning that it is not complete.
    MsgBoxScriptClear();
    // Otherwise the result of the first run would still be there and satisfy the checks on the
    // second.
    endSeen = {};
    MsgBoxScriptPush({"will not be installed completely if you abort now", "Norix Installer", -1, IDYES});
    // Closing early shows two boxes in this order: the question, answered with Yes, and then this
    // warning.
    MsgBoxScriptPush({"Installation of Suite is not complete.", "Norix Installer", -1, IDOK});
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(endSeen.seen);
    EXPECT_EQ(endSeen.last, "<none>");
    // The flag must still be set, as the script was cut short.
    EXPECT_TRUE(endSeen.runFlags & RUN_NOT_COMPLETE);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
    EXPECT_FALSE(FindWindow(INS_CLASS, nullptr));
}

TEST_F(InsMainWindowTest, EscapePressesExit)
{
    // Esc presses Exit (id 2) through the dialog manager.
    WriteScript(LongScript());
    // Must be posted: the key then passes through the installer's message loop, where the dialog
    // manager turns it into the command IDCANCEL, which is 2. Sent, it would go straight to the
    // window procedure.
    onStart = [](const InstallerState& s) { PostMessage(s.mainWindow, WM_KEYDOWN, VK_ESCAPE, 0); };
    MsgBoxScriptPush({"will not be installed completely if you abort now", "", -1, IDYES});
    MsgBoxScriptPush({"is not complete.", "", -1, IDOK});
    ASSERT_GE(WinExec("C:\\SRC\\NXINS.EXE", 1), 32u);
    ASSERT_TRUE(RunUntilIdle());
    ASSERT_TRUE(endSeen.seen);
    // The script was cut off, so Esc had the same effect as pressing Exit and answering Yes.
    EXPECT_EQ(endSeen.last, "<none>");
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}
