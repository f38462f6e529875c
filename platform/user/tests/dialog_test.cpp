// Tests of the dialog manager: templates, the modal loop, keyboard navigation, default buttons and items.
#include <png.h>

#include <filesystem>
#include <fstream>

#include "controls_support.h"

namespace {

// What the dialog procedure saw, for the tests to check.
struct DialogLog {
    // The control the dialog manager proposes to focus, taken from wParam of WM_INITDIALOG.
    HWND initFocus{};
    LPARAM initParam = 0;
    std::vector<Notice> commands;
    std::vector<WORD> ctlColorTypes;
    // While this is null the WM_CTLCOLOR case answers FALSE, so the default colours apply. A test
    // that sets it keeps ownership of the brush and deletes it itself.
    HBRUSH staticBrush{};
    // Modal tests need this on, as a click is then what ends the loop. Modeless tests that look at
    // the dialog after a click turn it off, so that EndDialog is not called under them.
    bool endOnCommand = true;
    // The answer to WM_INITDIALOG: TRUE lets the dialog manager set the focus, FALSE leaves the
    // focus alone.
    BOOL initResult = TRUE;
};
// Lives at namespace scope because a dialog procedure is a plain function and cannot capture a
// test's locals. SetUp replaces it whole, and a test that loops over cases has to do the same
// between them.
DialogLog dialogLog;

// The button clicks among the commands (controls report focus changes too).
std::vector<Notice> Clicks()
{
    // Builds a new vector on each call, so a result kept in a variable does not see later clicks,
    // while calling again does.
    std::vector<Notice> out;
    for (const Notice& n : dialogLog.commands)
        if (n.code == BN_CLICKED) out.push_back(n);
    return out;
}

// Dialog procedure shared by the tests: it records into dialogLog and takes its answers from
// there. Tests therefore choose the behaviour by setting dialogLog fields before they create the
// dialog, since WM_INITDIALOG arrives during creation.
BOOL TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            dialogLog.initFocus = HWND(wParam);
            dialogLog.initParam = lParam;
            return dialogLog.initResult;
        case WM_COMMAND:
            // The 16-bit packing: wParam is the id alone, the low word of lParam the control and
            // the high word the notification code.
            dialogLog.commands.push_back({dialog, wParam, HWND(LOWORD(lParam)), HIWORD(lParam)});
            // Ids 1 to 3 are OK, Cancel and Apply. The code has to be checked too, because a
            // button reports focus changes under the same id and would otherwise end the dialog
            // merely by gaining the focus.
            if (dialogLog.endOnCommand && wParam >= 1 && wParam <= 3 && HIWORD(lParam) == BN_CLICKED)
                EndDialog(dialog, int16_t(wParam));
            return TRUE;
        case WM_CTLCOLOR:
            // The high word names the kind of control asking. It is recorded before the brush is
            // chosen, so types that get the default answer are logged as well.
            dialogLog.ctlColorTypes.push_back(HIWORD(lParam));
            // For this message the return value is the brush handle itself, not a yes or no, hence
            // the conversion of the handle to BOOL.
            if (HIWORD(lParam) == CTLCOLOR_STATIC && dialogLog.staticBrush)
                return BOOL(WORD(dialogLog.staticBrush));
            return FALSE;
        default:
            return FALSE;
    }
}

// The two radio ids are neighbours because CheckRadioButton works on a range from first to last.
// ID_APPLY is 3 so that it falls in the 1 to 3 range that ends a dialog in TestDialogProc.
enum : WORD {
    ID_EDIT = 10,
    ID_RADIO1 = 20,
    ID_RADIO2 = 21,
    ID_CHECK = 30,
    ID_APPLY = 3,
    ID_LABEL = 40,
    ID_LIST = 50,
    ID_PATH = 51
};

// OK (default), Cancel and Apply, with a labelled edit, a radio group and a check box.
TemplateBuilder StandardTemplate(bool withDefault = true)
{
    // The order of the controls matters: it is the tab order, and the label must come right before
    // the edit for its mnemonic to lead there. The radio group runs from the WS_GROUP on Low up to
    // the next one, on the check box, and High has no WS_TABSTOP, so Tab passes it by. WS_VISIBLE
    // is left out, so a modeless dialog made from this stays hidden until ShowWindow.
    TemplateBuilder t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 20, 20, 200, 120, "Options");
    t.Control(5, 5, 40, 10, ID_LABEL, SS_LEFT, TPL_STATIC, "&Name:")
        .Control(50, 5, 100, 12, ID_EDIT, WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, TPL_EDIT, "")
        .Control(5, 25, 60, 10, ID_RADIO1, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON, TPL_BUTTON, "&Low")
        .Control(5, 37, 60, 10, ID_RADIO2, BS_AUTORADIOBUTTON, TPL_BUTTON, "&High")
        .Control(5, 55, 80, 10, ID_CHECK, WS_GROUP | WS_TABSTOP | BS_AUTOCHECKBOX, TPL_BUTTON, "&Sharpen")
        .Control(10, 95, 40, 14, IDOK,
                 WS_GROUP | WS_TABSTOP | (withDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TPL_BUTTON,
                 withDefault ? "OK" : "Go")
        .Control(60, 95, 40, 14, IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, TPL_BUTTON, "Cancel")
        .Control(110, 95, 40, 14, ID_APPLY, WS_TABSTOP | BS_PUSHBUTTON, TPL_BUTTON, "&Apply");
    return t;
}

// Fixture that adds the dialog log and two helpers to the parent window of ControlsTest. Modeless
// creates a dialog without running a loop, and Key then plays the part of that loop one message at
// a time, so a test can check the state after a single key.
class DialogTest : public ControlsTest {
protected:
    // Puts the desktop's log under the test's own root, where the logging test reads it back.
    void Configure(DesktopConfig& config) override { config.log = Root() / "desktop.log"; }
    void SetUp() override
    {
        // The base comes first because it creates parent_, the owner that Modeless passes on. The
        // log is then emptied of whatever an earlier test left.
        ControlsTest::SetUp();
        dialogLog = DialogLog{};
    }
    HWND Modeless(const TemplateBuilder& t, LPARAM param = 0)
    {
        // The pointer goes straight into the builder's vector, so the builder has to outlive this
        // call. A temporary such as StandardTemplate() in the argument does, since it lasts to the
        // end of the full expression. Returns a null handle when the dialog cannot be made.
        return CreateDialogIndirectParam(CONTROLS_INSTANCE, t.Bytes().data(), parent_, TestDialogProc, param);
    }
    // A key as the modal loop hands it over: to IsDialogMessage with the focus as its window.
    BOOL Key(HWND dialog, UINT message, WPARAM key)
    {
        // Nothing is queued or dispatched here: IsDialogMessage itself has to act on the key or
        // pass it to the control. Without a focus window the message is addressed to the dialog.
        // The lParam of 1 is a repeat count of one.
        MSG msg{};
        msg.hwnd = GetFocus() ? GetFocus() : dialog;
        msg.message = message;
        msg.wParam = key;
        msg.lParam = 1;
        return IsDialogMessage(dialog, &msg);
    }
};

// ---------------------------------------------------------------------------
// The modal loop, driven from the owner's WM_ENTERIDLE

TEST_F(DialogTest, ModalDialogRunsUntilEndDialogWithTheOwnerDisabled)
{
    // Declared before the reply that refers to it and filled afterwards, which works because the
    // reply captures by reference and does not run a step until the modal loop idles.
    std::vector<std::function<void(HWND)>> steps;
    size_t step = 0;
    std::vector<std::pair<WPARAM, HWND>> idles;
    bool ownerEnabledInside = true;
    // Captures the locals by reference, so it is valid only while this test body runs. TearDown
    // clears parentReply before it takes the desktop down, which keeps messages from the closing
    // windows away from locals that are gone.
    parentReply = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT*) {
        // Returning false hands the message on to DefWindowProc in ParentProc.
        if (message != WM_ENTERIDLE) return false;
        const HWND dialog = HWND(WORD(lParam));
        idles.push_back({wParam, dialog});
        // Overwritten at each idle, so the check after the loop sees the state at the last one.
        ownerEnabledInside = IsWindowEnabled(hwnd);
        // One step per idle. The loop idles again once it has worked off the keys a step posted,
        // so each step checks the effect of the one before: step 0 posts Tab and step 1 finds the
        // focus on the first radio button. The bound covers idles that come after the last step.
        if (step < steps.size()) steps[step++](dialog);
        return true;
    };
    // Posted rather than sent, so that the keys pass through the modal loop and its dialog key
    // handling instead of going straight to the control. Both go to the same window, as neither is
    // processed before the step returns. In the key-up lParam the two top bits mark a key that was
    // down and is now released, and the low word is the repeat count of 1.
    auto post = [](WPARAM key) {
        PostMessage(GetFocus(), WM_KEYDOWN, key, 1);
        PostMessage(GetFocus(), WM_KEYUP, key, LPARAM(0xC0000001));
    };
    steps = {
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, ID_EDIT));  // WM_INITDIALOG said TRUE: the first tab stop
            post(0x09);                                     // Tab
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, ID_RADIO1));
            post(0x28);  // Down: the next radio button, checked
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, ID_RADIO2));
            EXPECT_EQ(IsDlgButtonChecked(d, ID_RADIO2), 1u);
            EXPECT_EQ(IsDlgButtonChecked(d, ID_RADIO1), 0u);
            post(0x09);
        },
        [&](HWND d) {
            EXPECT_EQ(GetFocus(), GetDlgItem(d, ID_CHECK));
            post(0x20);  // Space checks the box
        },
        [&](HWND d) {
            EXPECT_EQ(IsDlgButtonChecked(d, ID_CHECK), 1u);
            post(0x0D);  // Enter: the default button, OK
        },
    };
    const TemplateBuilder t = StandardTemplate();
    const HGLOBAL block = t.Block();
    // Does not return until a click on OK ends the dialog, with all five steps run from inside
    // this call. The block has to stay allocated until then and remains the caller's to free. The
    // 99 should come back as the lParam of WM_INITDIALOG.
    const int16_t result = DialogBoxIndirectParam(CONTROLS_INSTANCE, block, parent_, TestDialogProc, 99);
    GlobalFree(block);
    EXPECT_EQ(result, IDOK);
    // Proves that the dialog did not end early with some of the steps and their checks left out.
    EXPECT_EQ(step, steps.size());
    EXPECT_EQ(dialogLog.initParam, 99);
    EXPECT_FALSE(ownerEnabledInside);
    // The owner was disabled for the length of the loop, so it must be enabled and active again
    // once the call is back.
    EXPECT_TRUE(IsWindowEnabled(parent_));
    EXPECT_EQ(GetActiveWindow(), parent_);
    ASSERT_FALSE(idles.empty());
    EXPECT_EQ(idles[0].first, MSGF_DIALOGBOX);
    // The dialog is gone once DialogBox returns.
    EXPECT_FALSE(IsWindow(idles[0].second));
    ASSERT_FALSE(Clicks().empty());
    // The last click is the one that counts, because the radio button and the check box may report
    // clicks of their own before OK.
    EXPECT_EQ(Clicks().back().id, IDOK);
}

TEST_F(DialogTest, EveryDialogShownIsLoggedWithItsCaptionAndButtons)
{
    // Opens the file anew on each call, so every check sees what has been written up to that
    // moment.
    auto log = [&] {
        std::ifstream in(Root() / "desktop.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // A hidden modeless dialog has no line until it is shown.
    const HWND dialog = Modeless(StandardTemplate());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(log().find("dialog shown"), std::string::npos) << log();
    ShowWindow(dialog, SW_SHOW);
    // The line lists push buttons in template order with the ampersand removed, so "&Apply" shows
    // as Apply. The radio buttons and the check box do not appear in it.
    EXPECT_NE(log().find("dialog shown caption=\"Options\" buttons=OK,Cancel,Apply"), std::string::npos) << log();
    DestroyWindow(dialog);
    // A modal one is logged as it comes up; quotes in the caption are escaped.
    TemplateBuilder t(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 100, 50, "Say \"hi\"");
    // The check box comes after the push button so that the newline expected right behind "Close"
    // also proves it was left out of the list.
    t.Control(10, 30, 40, 14, IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, TPL_BUTTON, "&Close")
        .Control(10, 10, 60, 10, ID_CHECK, WS_TABSTOP | BS_AUTOCHECKBOX, TPL_BUTTON, "&Not a push button");
    parentReply = [&](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        if (message != WM_ENTERIDLE) return false;
        // Ends the dialog at its first idle, when it is already on the screen and its line should
        // be in the log.
        EndDialog(HWND(WORD(lParam)), IDOK);
        return true;
    };
    const HGLOBAL block = t.Block();
    EXPECT_EQ(DialogBoxIndirectParam(CONTROLS_INSTANCE, block, parent_, TestDialogProc, 0), IDOK);
    GlobalFree(block);
    // With the C++ escapes resolved, the expected text is caption="Say \"hi\"" followed by
    // buttons=Close and a newline.
    EXPECT_NE(log().find("dialog shown caption=\"Say \\\"hi\\\"\" buttons=Close\n"), std::string::npos) << log();
}

TEST_F(DialogTest, TheOwnersTimersKeepRunningDuringTheModalLoop)
{
    // The owner's WM_TIMER does not say which dialog is running, so the handle is remembered from
    // WM_ENTERIDLE, which arrives while the loop waits for the first tick.
    HWND dialog{};
    int ticks = 0;
    parentReply = [&](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        if (message == WM_ENTERIDLE) dialog = HWND(WORD(lParam));
        // The message test comes first, so other messages do not raise the count. Comparing with
        // == ends the dialog once, at the third tick.
        if (message == WM_TIMER && ++ticks == 3) EndDialog(dialog, 42);
        return message == WM_ENTERIDLE || message == WM_TIMER;
    };
    ASSERT_TRUE(SetTimer(parent_, 1, 100, nullptr));
    const TemplateBuilder t = StandardTemplate();
    const HGLOBAL block = t.Block();
    const uint64_t start = Now();
    // The 42 is the value given to EndDialog in the timer branch, which shows that the dialog
    // ended there and not through a button.
    EXPECT_EQ(DialogBoxIndirect(CONTROLS_INSTANCE, block, parent_, TestDialogProc), 42);
    GlobalFree(block);
    KillTimer(parent_, 1);
    EXPECT_EQ(ticks, 3);
    // Three ticks, 100 milliseconds apart, take at least 300.
    EXPECT_GE(Now() - start, 300u);
}

TEST_F(DialogTest, EndDialogInInitDialogEndsBeforeTheLoop)
{
    // A local struct with a static function gives a plain function pointer, which is what the
    // dialog call takes, and keeps the procedure beside its one test.
    struct Local {
        static BOOL Proc(HWND dialog, UINT message, WPARAM, LPARAM) noexcept
        {
            if (message == WM_INITDIALOG) EndDialog(dialog, 7);
            return FALSE;
        }
    };
    const TemplateBuilder t = StandardTemplate();
    const HGLOBAL block = t.Block();
    // No key is posted and no reply is installed, so nothing could end the loop if it were
    // entered. Getting 7 back shows that the early EndDialog was honoured and its value kept.
    EXPECT_EQ(DialogBoxIndirect(CONTROLS_INSTANCE, block, parent_, Local::Proc), 7);
    GlobalFree(block);
    EXPECT_TRUE(IsWindowEnabled(parent_));
}

TEST_F(DialogTest, MissingOrDamagedTemplatesMakeNoDialog)
{
    // The modal call reports failure as -1, which cannot be mistaken for a button id, and the
    // modeless one as a null handle.
    EXPECT_EQ(DialogBox(CONTROLS_INSTANCE, "NOSUCH", parent_, TestDialogProc), -1);
    EXPECT_EQ(CreateDialog(CONTROLS_INSTANCE, "NOSUCH", parent_, TestDialogProc), HWND{});
    // The failed modal call must not leave the owner disabled, as no dialog is there to enable it
    // again.
    EXPECT_TRUE(IsWindowEnabled(parent_));
    // A template cut short inside its controls.
    const TemplateBuilder t = StandardTemplate();
    // The whole template has 196 bytes: 23 of header and 173 for eight controls. Half of it is 98,
    // which falls inside the fourth control, right before its class byte, while the header still
    // promises eight. The reader therefore has to stop at the end of the data and not trust the
    // count.
    std::vector<BYTE> cut(t.Bytes().begin(), t.Bytes().begin() + long(t.Bytes().size() / 2));
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(cut.size()));
    std::memcpy(GlobalLock(block), cut.data(), cut.size());
    GlobalUnlock(block);
    EXPECT_EQ(DialogBoxIndirect(CONTROLS_INSTANCE, block, parent_, TestDialogProc), -1);
    // A template pointer inside a block is read no further than the block.
    EXPECT_EQ(CreateDialogIndirect(CONTROLS_INSTANCE, GlobalLock(block), parent_, TestDialogProc), HWND{});
    GlobalUnlock(block);
    GlobalFree(block);
    // A control of a class nobody registered fails the whole dialog.
    TemplateBuilder unknown(WS_POPUP, 0, 0, 100, 50, "x");
    // The class atom of 0 is not written, because the builder stores the class name in its place.
    unknown.Control(0, 0, 10, 10, 5, 0, 0, "", "NoSuchClass");
    EXPECT_EQ(Modeless(unknown), HWND{});
}

// Answers one private message and leaves the rest to DefDlgProc. It must not be DefWindowProc,
// because DefDlgProc is what calls the dialog procedure and answers messages such as DM_GETDEFID.
LRESULT PrivateDialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_USER + 50) return 4321;
    return DefDlgProc(hwnd, message, wParam, lParam);
}

TEST_F(DialogTest, APrivateDialogClassWithDefDlgProcRunsTheDialog)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = PrivateDialogClassProc;
    // The dialog manager keeps its own data in the window's extra bytes, DWL_USER among them, so a
    // private dialog class has to reserve at least this many.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = CONTROLS_INSTANCE;
    wc.lpszClassName = "PrivDlg";
    ASSERT_TRUE(RegisterClass(&wc));
    // The last argument writes the class name into the template. With a null face the builder adds
    // neither DS_SETFONT nor the font fields, so the point size of 0 is not stored.
    TemplateBuilder t(WS_POPUP | WS_CAPTION, 0, 0, 120, 60, "private", 0, nullptr, "PrivDlg");
    t.Control(5, 5, 50, 14, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, TPL_BUTTON, "OK");
    dialogLog.endOnCommand = false;
    const HWND dialog = Modeless(t, 77);
    ASSERT_TRUE(dialog);
    char name[16];
    GetClassName(dialog, name, sizeof name);
    EXPECT_STREQ(name, "PrivDlg");
    EXPECT_EQ(dialogLog.initParam, 77);
    EXPECT_EQ(SendMessage(dialog, WM_USER + 50, 0, 0), 4321);
    // The low word is the default id, here 1, and the high word the flag that there is such a
    // button.
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), LRESULT(MAKELONG(IDOK, DC_HASDEFID)));
    Key(dialog, WM_KEYDOWN, VK_RETURN);
    ASSERT_EQ(Clicks().size(), 1u);
    EXPECT_EQ(Clicks()[0].id, IDOK);
    // DWL_USER is the program's own.
    SetWindowLong(dialog, DWL_USER, 0x5A5A);
    EXPECT_EQ(GetWindowLong(dialog, DWL_USER), 0x5A5A);
}

TEST_F(DialogTest, ASystemModalDialogHoldsTheInputWhileItLives)
{
    EXPECT_EQ(GetSysModalWindow(), HWND{});
    TemplateBuilder t(WS_POPUP | DS_SYSMODAL, 0, 0, 80, 40, "sys");
    const HWND dialog = Modeless(t);
    ASSERT_TRUE(dialog);
    // The style alone does this: the test makes no call of its own to name a system modal window.
    EXPECT_EQ(GetSysModalWindow(), dialog);
    DestroyWindow(dialog);
    EXPECT_EQ(GetSysModalWindow(), HWND{});
}

// ---------------------------------------------------------------------------
// Enter and Esc

struct EnterCase {
    const char* name;
    WORD focusId;      // the control with the focus
    // Zero can stand for "leave it alone" because no control in the standard template has that id.
    WORD setDefId;     // DM_SETDEFID first, when not 0
    bool withDefault;  // the template's OK is BS_DEFPUSHBUTTON
    WPARAM key;
    int16_t command;  // the WM_COMMAND id, 0 for none
};

const EnterCase ENTER_CASES[] = {
    {"Enter in an edit presses the default button", ID_EDIT, 0, true, 0x0D, IDOK},
    {"Enter on a push button presses that button", IDCANCEL, 0, true, 0x0D, IDCANCEL},
    {"Enter on a check box presses the default", ID_CHECK, 0, true, 0x0D, IDOK},
    {"DM_SETDEFID moves the default", ID_EDIT, ID_APPLY, true, 0x0D, ID_APPLY},
    {"without a default button Enter is id 1", ID_EDIT, 0, false, 0x0D, IDOK},
    {"Esc is Cancel", ID_EDIT, 0, true, 0x1B, IDCANCEL},
};

TEST_F(DialogTest, EnterAndEscapeSendTheRightCommand)
{
    for (const EnterCase& c : ENTER_CASES) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since the check below expects one click in total and not one more
        // than the case before.
        dialogLog = DialogLog{};
        dialogLog.endOnCommand = false;
        const HWND dialog = Modeless(StandardTemplate(c.withDefault));
        ASSERT_TRUE(dialog);
        if (c.setDefId) SendMessage(dialog, DM_SETDEFID, c.setDefId, 0);
        // With lParam TRUE, wParam is the handle of the control to focus. Going through the dialog
        // rather than SetFocus lets it move the default button's look along with the focus.
        SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, int16_t(c.focusId))), TRUE);
        // Key addresses its message to the focus window, so with the wrong focus the rest of the
        // case would test something else.
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, int16_t(c.focusId)));
        EXPECT_TRUE(Key(dialog, WM_KEYDOWN, c.key));
        const auto clicks = Clicks();
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].id, c.command);
        // The command has to carry the real button's handle, also where Enter or Esc was pressed
        // in another control.
        EXPECT_EQ(clicks[0].control, GetDlgItem(dialog, c.command));
        // Each case creates its own dialog, so this one and its focus are removed before the next
        // begins.
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, DefaultLookFollowsTheFocusAndDmGetDefId)
{
    const HWND dialog = Modeless(StandardTemplate());
    const HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
    EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), LRESULT(MAKELONG(IDOK, DC_HASDEFID)));
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(cancel), TRUE);
    // WM_GETDLGCODE tells how a button looks at the moment: a focused push button takes the
    // default look and the real default gives it up. The flags are tested with & because the
    // answer may hold other bits.
    EXPECT_TRUE(SendMessage(cancel, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(SendMessage(ok, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
    // Leaving the buttons gives the look back to the default button.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, ID_EDIT)), TRUE);
    EXPECT_TRUE(SendMessage(ok, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(SendMessage(cancel, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
    // A disabled default button takes no Enter.
    EnableWindow(ok, FALSE);
    dialogLog.endOnCommand = false;
    Key(dialog, WM_KEYDOWN, 0x0D);
    EXPECT_TRUE(Clicks().empty());
}

// At namespace scope because the static functions of a local struct cannot reach the test's
// locals.
int customKeys = 0;

TEST_F(DialogTest, CustomControlsThatClaimDefaultOrAllKeys)
{
    struct Custom {
        static LRESULT Def(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
        {
            // Claims to be a default push button although the template gives it no button style,
            // so this answer is what the dialog manager has to go by.
            if (message == WM_GETDLGCODE) return DLGC_DEFPUSHBUTTON;
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
        static LRESULT All(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
        {
            if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
            // Counts keys that really arrive at the window procedure. The dialog manager has to
            // deliver them, as Key does not dispatch anything.
            if (message == WM_KEYDOWN) ++customKeys;
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
    };
    // One structure serves both registrations, with the procedure and the name changed in between.
    WNDCLASS wc{};
    wc.hInstance = CONTROLS_INSTANCE;
    wc.lpfnWndProc = Custom::Def;
    wc.lpszClassName = "DefLike";
    ASSERT_TRUE(RegisterClass(&wc));
    wc.lpfnWndProc = Custom::All;
    wc.lpszClassName = "AllKeys";
    ASSERT_TRUE(RegisterClass(&wc));
    TemplateBuilder t(WS_POPUP, 0, 0, 100, 60, "custom");
    t.Control(0, 0, 50, 12, 60, WS_TABSTOP, 0, "", "AllKeys")
        .Control(0, 20, 50, 12, 61, WS_TABSTOP, 0, "go", "DefLike")
        .Control(0, 40, 50, 12, ID_EDIT, WS_TABSTOP, TPL_EDIT, "");
    dialogLog.endOnCommand = false;
    const HWND dialog = Modeless(t);
    ASSERT_TRUE(dialog);
    // The custom class's DLGC_DEFPUSHBUTTON makes it the default.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, ID_EDIT)), TRUE);
    Key(dialog, WM_KEYDOWN, 0x0D);
    ASSERT_EQ(Clicks().size(), 1u);
    // The focus is in the edit, so the click on 61 comes from its claim to be the default. Without
    // a default button Enter would have sent id 1 instead.
    EXPECT_EQ(Clicks()[0].id, 61);
    // A control that wants all keys gets Tab and Enter itself.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, 60)), TRUE);
    Key(dialog, WM_KEYDOWN, 0x09);
    Key(dialog, WM_KEYDOWN, 0x0D);
    // One for Tab and one for Enter. The two checks after this show that neither key also had its
    // dialog meaning: the focus stayed and no further click came.
    EXPECT_EQ(customKeys, 2);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 60));
    EXPECT_EQ(Clicks().size(), 1u);
}

// ---------------------------------------------------------------------------
// Tab order, groups and mnemonics

TEST_F(DialogTest, TabOrderAndGroupsSkipHiddenAndDisabledControls)
{
    const HWND dialog = Modeless(StandardTemplate());
    const HWND edit = GetDlgItem(dialog, ID_EDIT), radio1 = GetDlgItem(dialog, ID_RADIO1);
    const HWND check = GetDlgItem(dialog, ID_CHECK), ok = GetDlgItem(dialog, IDOK);
    const HWND apply = GetDlgItem(dialog, ID_APPLY);
    EXPECT_EQ(dialogLog.initFocus, edit);  // wParam of WM_INITDIALOG: the first tab stop
    EXPECT_EQ(GetNextDlgTabItem(dialog, edit, FALSE), radio1);
    // Edit is the first tab stop, as the label before it has no WS_TABSTOP, and Apply is the last.
    EXPECT_EQ(GetNextDlgTabItem(dialog, edit, TRUE), apply);  // backwards wraps round
    EXPECT_EQ(GetNextDlgTabItem(dialog, apply, FALSE), edit);
    EnableWindow(check, FALSE);
    // From Low the search passes High, which is no tab stop, and the disabled check box, and so
    // lands on OK. With OK hidden as well, the next check expects Cancel.
    EXPECT_EQ(GetNextDlgTabItem(dialog, radio1, FALSE), ok);
    ShowWindow(ok, SW_HIDE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, radio1, FALSE), GetDlgItem(dialog, IDCANCEL));
    // Groups wrap inside themselves.
    const HWND radio2 = GetDlgItem(dialog, ID_RADIO2);
    EXPECT_EQ(GetNextDlgGroupItem(dialog, radio1, FALSE), radio2);
    EXPECT_EQ(GetNextDlgGroupItem(dialog, radio2, FALSE), radio1);
    // With two members in the group, one step back and one step forward lead to the same button.
    EXPECT_EQ(GetNextDlgGroupItem(dialog, radio1, TRUE), radio2);
    // WM_NEXTDLGCTL with wParam 1 steps back, 0 forward.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(edit), TRUE);
    SendMessage(dialog, WM_NEXTDLGCTL, 0, FALSE);
    EXPECT_EQ(GetFocus(), radio1);
    SendMessage(dialog, WM_NEXTDLGCTL, 1, FALSE);
    EXPECT_EQ(GetFocus(), edit);
    // Tab forwards, Shift+Tab back.
    Key(dialog, WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(GetFocus(), radio1);
    // A WM_KEYDOWN for Tab does not say whether Shift is held, so the key state itself has to
    // change. That takes a hardware event, and the Pump after it works it off before the next Tab
    // is tried.
    HardwareEvent shift;
    shift.kind = HardwareKind::Key;
    shift.vk = VK_SHIFT;
    shift.down = true;
    HardwareInputPush(shift);
    Pump();
    Key(dialog, WM_KEYDOWN, VK_TAB);
    EXPECT_EQ(GetFocus(), edit);
    // Releases the key again so that Shift does not stay down in the input state.
    shift.down = false;
    HardwareInputPush(shift);
    Pump();
}

TEST_F(DialogTest, MnemonicsFocusOrClick)
{
    // The mnemonic for Apply clicks id 3, which would otherwise end the dialog before the check
    // box is tried.
    dialogLog.endOnCommand = false;
    const HWND dialog = Modeless(StandardTemplate());
    // Starts on a button, where a plain letter counts as a mnemonic. In the edit it would be typed
    // as text.
    SendMessage(dialog, WM_NEXTDLGCTL, WPARAM(GetDlgItem(dialog, IDOK)), TRUE);
    // A label's mnemonic focuses the control after it.
    EXPECT_TRUE(Key(dialog, WM_CHAR, 'n'));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, ID_EDIT));
    // In an edit letters are text; with Alt they are mnemonics.
    Key(dialog, WM_CHAR, 'a');
    EXPECT_TRUE(Clicks().empty());
    char text[8];
    GetDlgItemText(dialog, ID_EDIT, text, sizeof text);
    EXPECT_STREQ(text, "a");
    dialogLog.commands.clear();
    // WM_SYSCHAR is the form a character takes while Alt is held. The focus is still in the edit,
    // yet the letter must reach Apply and not the text.
    Key(dialog, WM_SYSCHAR, 'A');
    ASSERT_FALSE(Clicks().empty());
    EXPECT_EQ(Clicks().back().id, ID_APPLY);
    // A check box's mnemonic focuses and toggles it.
    Key(dialog, WM_SYSCHAR, 's');
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, ID_CHECK));
    // The state went from 0 to 1, so the box was toggled once; a second toggle would have cleared
    // it again.
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_CHECK), 1u);
}

// ---------------------------------------------------------------------------
// Items

struct IntCase {
    const char* text;
    BOOL isSigned;
    BOOL translated;
    // Negative results are expected as their low 16 bits: -5 is 0xFFFB, or 65531. Where the text
    // does not translate, the value must be 0.
    UINT value;
};

// The pairs sit on both sides of the 16-bit limits: 32767 and 32768, -32768 and -32769, 65535 and
// 65536. Blanks around a number are accepted, but a second number after a blank is not, and a
// minus sign fails when the call asks for an unsigned value.
constexpr IntCase INT_CASES[] = {
    {"12", FALSE, TRUE, 12},    {"  -5  ", TRUE, TRUE, UINT(-5) & 0xFFFF},
    {"-5", FALSE, FALSE, 0},    {"32767", TRUE, TRUE, 32767},
    {"32768", TRUE, FALSE, 0},  {"-32768", TRUE, TRUE, 0x8000},
    {"-32769", TRUE, FALSE, 0}, {"65535", FALSE, TRUE, 65535},
    {"65536", FALSE, FALSE, 0}, {"99999999999999999999", FALSE, FALSE, 0},
    {"", FALSE, FALSE, 0},      {"-", TRUE, FALSE, 0},
    {"1a", FALSE, FALSE, 0},    {"1 2", FALSE, FALSE, 0},
};

TEST_F(DialogTest, GetDlgItemIntReportsWhatIsNoNumber)
{
    const HWND dialog = Modeless(StandardTemplate());
    for (const IntCase& c : INT_CASES) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" signed " << c.isSigned);
        SetDlgItemText(dialog, ID_EDIT, c.text);
        // Starts as 2, which is neither TRUE nor FALSE, so a call that left the flag untouched
        // would fail either kind of case.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, ID_EDIT, &ok, c.isSigned), c.value);
        EXPECT_EQ(ok, c.translated);
    }
    // The value goes in as its low 16 bits, 65494, and the signed flag makes it print as -42. The
    // 65000 below is printed unsigned; read as signed it would be -536.
    SetDlgItemInt(dialog, ID_EDIT, UINT(-42) & 0xFFFF, TRUE);
    char text[16];
    GetDlgItemText(dialog, ID_EDIT, text, sizeof text);
    EXPECT_STREQ(text, "-42");
    SetDlgItemInt(dialog, ID_EDIT, 65000, FALSE);
    GetDlgItemText(dialog, ID_EDIT, text, sizeof text);
    EXPECT_STREQ(text, "65000");
    // Starts as TRUE, so the FALSE expected for an id that no control has must come from the call.
    BOOL ok = TRUE;
    EXPECT_EQ(GetDlgItemInt(dialog, 999, &ok, FALSE), 0u);
    EXPECT_FALSE(ok);
}

TEST_F(DialogTest, ItemsByIdTextsAndCheckMarks)
{
    const HWND dialog = Modeless(StandardTemplate(), 5);
    const HWND edit = GetDlgItem(dialog, ID_EDIT);
    ASSERT_TRUE(edit);
    EXPECT_EQ(GetDlgCtrlID(edit), ID_EDIT);
    EXPECT_EQ(GetDlgItem(dialog, 999), HWND{});
    // Setting an edit's text is a change the dialog hears of.
    dialogLog.commands.clear();
    SetDlgItemText(dialog, ID_EDIT, "hello");
    bool changed = false;
    // Searches all the notices, as setting the text may bring others besides EN_CHANGE and their
    // order is not under test.
    for (const Notice& n : dialogLog.commands) changed |= n.id == ID_EDIT && n.code == EN_CHANGE;
    EXPECT_TRUE(changed);
    // Room for three characters and the terminator. The returned count leaves the terminator out,
    // and the length check afterwards shows that the control still holds all five characters.
    char text[4];
    EXPECT_EQ(GetDlgItemText(dialog, ID_EDIT, text, sizeof text), 3);
    EXPECT_STREQ(text, "hel");
    EXPECT_EQ(SendDlgItemMessage(dialog, ID_EDIT, WM_GETTEXTLENGTH, 0, 0), 5);
    // Checked in both directions, so that each button is seen going on and being cleared by the
    // other.
    CheckRadioButton(dialog, ID_RADIO1, ID_RADIO2, ID_RADIO2);
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_RADIO1), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_RADIO2), 1u);
    CheckRadioButton(dialog, ID_RADIO1, ID_RADIO2, ID_RADIO1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_RADIO1), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_RADIO2), 0u);
    CheckDlgButton(dialog, ID_CHECK, 1);
    EXPECT_EQ(IsDlgButtonChecked(dialog, ID_CHECK), 1u);
    EXPECT_EQ(dialogLog.initParam, 5);
}

TEST_F(DialogTest, DialogUnitsFollowTheTemplateFont)
{
    // Without a font the System font's (8, 16) units apply: 4 x 8 units are 8 x 16 pixels.
    const HWND plain = Modeless(StandardTemplate());
    // MapDialogRect converts in place: x times the base width over 4 and y times the base height
    // over 8, so 4 * 8 / 4 = 8 and 8 * 16 / 8 = 16.
    RECT r{0, 0, 4, 8};
    MapDialogRect(plain, &r);
    EXPECT_EQ(r.right, 8);
    EXPECT_EQ(r.bottom, 16);
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
    EXPECT_EQ(SendMessage(plain, WM_GETFONT, 0, 0), 0);

    // Naming a face makes the builder set DS_SETFONT and store the size and the name after the
    // caption.
    TemplateBuilder t(WS_POPUP, 0, 0, 160, 80, "font", 8, "Helv");
    t.Control(10, 20, 40, 12, ID_EDIT, WS_TABSTOP, TPL_EDIT, "")
        .Control(10, 40, 40, 14, IDOK, BS_DEFPUSHBUTTON, TPL_BUTTON, "OK");
    const HWND dialog = Modeless(t);
    ASSERT_TRUE(dialog);
    const LRESULT font = SendMessage(dialog, WM_GETFONT, 0, 0);
    EXPECT_NE(font, 0);
    // Every control got the template's font.
    EXPECT_EQ(SendDlgItemMessage(dialog, ID_EDIT, WM_GETFONT, 0, 0), font);
    EXPECT_EQ(SendDlgItemMessage(dialog, IDOK, WM_GETFONT, 0, 0), font);
    // And sits where MapDialogRect puts its template rectangle.
    RECT expected{10, 20, 50, 32};
    MapDialogRect(dialog, &expected);
    RECT got;
    GetWindowRect(GetDlgItem(dialog, ID_EDIT), &got);
    // GetWindowRect answers in screen coordinates, while the template counts from the dialog's
    // client area, so the client origin is subtracted.
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    EXPECT_EQ(got.left - origin.x, expected.left);
    EXPECT_EQ(got.top - origin.y, expected.top);
    EXPECT_EQ(got.right - got.left, expected.right - expected.left);
}

TEST_F(DialogTest, CtlColorCarriesTheControlTypeInTheHighWord)
{
    TemplateBuilder t(WS_POPUP | WS_VISIBLE, 0, 0, 160, 100, "colours");
    t.Control(5, 5, 40, 10, ID_LABEL, SS_LEFT, TPL_STATIC, "label")
        .Control(5, 20, 40, 12, ID_EDIT, 0, TPL_EDIT, "")
        .Control(5, 35, 40, 30, ID_LIST, 0, TPL_LISTBOX, "")
        .Control(5, 70, 40, 14, IDOK, BS_PUSHBUTTON, TPL_BUTTON, "OK");
    const HBRUSH gray = CreateSolidBrush(RGB(192, 192, 192));
    // Set before the dialog is created, because a visible dialog may ask for its colours as soon
    // as it comes up.
    dialogLog.staticBrush = gray;
    const HWND dialog = Modeless(t);
    ASSERT_TRUE(dialog);
    // Painting is requested directly, for the dialog and then for its children, so the test does
    // not depend on what the queue would paint by itself.
    SendMessage(dialog, WM_PAINT, 0, 0);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        SendMessage(c, WM_PAINT, 0, 0);
    // A reference to the log, not a copy. The loop below asks that each type occurs at least once;
    // repeats and order do not matter.
    const auto& types = dialogLog.ctlColorTypes;
    for (WORD type : {CTLCOLOR_DLG, CTLCOLOR_STATIC, CTLCOLOR_EDIT, CTLCOLOR_LISTBOX, CTLCOLOR_BTN})
        EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << "type " << type;
    // The brush the dialog procedure returned painted the static's background.
    RECT r;
    GetWindowRect(GetDlgItem(dialog, ID_LABEL), &r);
    // Right and bottom lie just outside the rectangle, so 1 is taken off each. The far corner is
    // background, as the short text starts at the left.
    EXPECT_EQ(ScreenPixel(int16_t(r.right - 1), int16_t(r.bottom - 1)), RGB(192, 192, 192));
    // The window goes before the brush, so that nothing can still paint with a deleted object.
    DestroyWindow(dialog);
    DeleteObject(gray);
}

// ---------------------------------------------------------------------------
// Directory listings

TEST_F(DialogTest, DlgDirListChangesTheDirectoryAndListsIt)
{
    // The folder C under the test root serves as drive C:, so this directory is C:\PHOTOS to the
    // calls below.
    const std::filesystem::path dir = Root() / "C" / "PHOTOS";
    std::filesystem::create_directories(dir / "SUMMER");
    for (const char* name : {"BEACH.TIF", "DUNE.TIF", "README.TXT"}) std::ofstream(dir / name) << "x";
    TemplateBuilder t(WS_POPUP, 0, 0, 160, 120, "open");
    t.Control(5, 5, 100, 60, ID_LIST, LBS_SORT | WS_VSCROLL, TPL_LISTBOX, "")
        .Control(5, 70, 100, 10, ID_PATH, SS_LEFT, TPL_STATIC, "")
        .Control(5, 85, 100, 12, ID_EDIT, 0, TPL_COMBOBOX | 0, "");
    const HWND dialog = Modeless(t);
    ASSERT_TRUE(dialog);
    // A writable array and not a literal, because DlgDirList cuts the drive and directory off the
    // caller's string.
    char pathPattern[80] = "C:\\PHOTOS\\*.TIF";
    EXPECT_TRUE(DlgDirList(dialog, pathPattern, ID_LIST, ID_PATH, DDL_DIRECTORY | DDL_DRIVES));
    EXPECT_STREQ(pathPattern, "*.TIF");  // the pathPattern keeps the pattern
    char cwd[80];
    ASSERT_TRUE(_getcwd(cwd, sizeof cwd));
    EXPECT_STREQ(cwd, "C:\\PHOTOS");
    char shown[80];
    GetDlgItemText(dialog, ID_PATH, shown, sizeof shown);
    EXPECT_STREQ(shown, "c:\\photos");
    std::vector<std::string> items;
    // The list is read back item by item, so the checks can look for names without relying on
    // their order.
    for (LRESULT i = 0; i < SendDlgItemMessage(dialog, ID_LIST, LB_GETCOUNT, 0, 0); ++i) {
        char item[32] = {};
        SendDlgItemMessage(dialog, ID_LIST, LB_GETTEXT, WPARAM(i), PtrToLParam(item));
        items.push_back(item);
    }
    // The pattern limits files only: the directories SUMMER and .. are listed although they do not
    // match *.TIF. Brackets mark a directory and bracketed dashes a drive.
    for (const char* wanted : {"BEACH.TIF", "DUNE.TIF", "[SUMMER]", "[..]", "[-c-]"})
        EXPECT_NE(std::find(items.begin(), items.end(), wanted), items.end()) << wanted;
    EXPECT_EQ(std::find(items.begin(), items.end(), "README.TXT"), items.end());

    // DlgDirSelect: a directory gives "name\" and TRUE, a drive "c:", a file its name and FALSE.
    struct SelectCase {
        const char* item;
        const char* text;
        BOOL isDir;
    };
    for (const SelectCase& c : {SelectCase{"[SUMMER]", "SUMMER\\", TRUE}, SelectCase{"[-c-]", "c:", TRUE},
                                SelectCase{"BEACH.TIF", "BEACH.TIF", FALSE}}) {
        SCOPED_TRACE(c.item);
        // An index of -1 makes the search cover the whole list from its first item.
        SendDlgItemMessage(dialog, ID_LIST, LB_SELECTSTRING, WPARAM(-1), PtrToLParam(c.item));
        char selected[128];
        EXPECT_EQ(DlgDirSelect(dialog, selected, ID_LIST), c.isDir);
        EXPECT_STREQ(selected, c.text);
    }

    // A pathPattern that names a directory lists all of it; a bad one changes nothing.
    char whole[80] = "SUMMER";
    EXPECT_TRUE(DlgDirList(dialog, whole, ID_LIST, 0, 0));
    ASSERT_TRUE(_getcwd(cwd, sizeof cwd));
    EXPECT_STREQ(cwd, "C:\\PHOTOS\\SUMMER");
    char bad[80] = "C:\\NOWHERE\\*.*";
    // Failure is reported as 0, and the current directory must still be the one set before the
    // call.
    EXPECT_EQ(DlgDirList(dialog, bad, ID_LIST, ID_PATH, 0), 0);
    ASSERT_TRUE(_getcwd(cwd, sizeof cwd));
    EXPECT_STREQ(cwd, "C:\\PHOTOS\\SUMMER");
    char badDrive[80] = "Q:\\*.*";
    EXPECT_EQ(DlgDirList(dialog, badDrive, ID_LIST, 0, 0), 0);

    // The same for a combo box.
    char comboSpec[80] = "C:\\PHOTOS\\*.TIF";
    EXPECT_TRUE(DlgDirListComboBox(dialog, comboSpec, ID_EDIT, 0, 0));
    // No attribute flags are passed, so the two TIF files are listed without directories or
    // drives.
    EXPECT_EQ(SendDlgItemMessage(dialog, ID_EDIT, CB_GETCOUNT, 0, 0), 2);
    SendDlgItemMessage(dialog, ID_EDIT, CB_SETCURSEL, 1, 0);
    char chosen[128];
    EXPECT_FALSE(DlgDirSelectComboBox(dialog, chosen, ID_EDIT));
    EXPECT_STREQ(chosen, "DUNE.TIF");
}

// ---------------------------------------------------------------------------
// The look: a dialog with every kind of control

struct Picture {
    png_uint_32 width = 0, height = 0;
    // Three bytes per pixel, without padding between rows.
    std::vector<BYTE> rgb;
};

// Reads a PNG as plain RGB through libpng's simplified interface. Returns false when the file
// cannot be opened or decoded; the size in out may be set by then, so out counts only after true.
bool ReadPng(const std::filesystem::path& path, Picture& out)
{
    png_image image{};
    // libpng wants the structure zeroed and the version filled in before the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // The format has to be set before PNG_IMAGE_SIZE is used, as the size of the buffer depends on
    // it.
    image.format = PNG_FORMAT_RGB;
    out.width = image.width;
    out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

// Paints a window whole, frame first, then its children over it.
void PaintTree(HWND hwnd)
{
    // A wParam of 1 asks for the whole frame. The parent has to be finished before the recursion,
    // or its background would cover the children; the recursion itself also reaches controls that
    // have children of their own, such as combo boxes.
    SendMessage(hwnd, WM_NCPAINT, 1, 0);
    SendMessage(hwnd, WM_PAINT, 0, 0);
    for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) PaintTree(c);
}

TEST_F(DialogTest, ScreenshotOfEveryControlMatchesTheReference)
{
    TemplateBuilder t(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 0, 0, 230, 150, "All controls", 8,
                      "Helv");
    t.Control(6, 6, 40, 8, ID_LABEL, SS_LEFT, TPL_STATIC, "&Name:")
        .Control(50, 4, 90, 12, ID_EDIT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, TPL_EDIT, "Sample text")
        .Control(6, 20, 134, 26, 11, WS_BORDER | ES_MULTILINE, TPL_EDIT, "Two lines\r\nof text")
        .Control(6, 50, 64, 44, 12, BS_GROUPBOX, TPL_BUTTON, "Quality")
        .Control(12, 62, 54, 10, ID_RADIO1, WS_GROUP | BS_AUTORADIOBUTTON, TPL_BUTTON, "&Low")
        .Control(12, 76, 54, 10, ID_RADIO2, BS_AUTORADIOBUTTON, TPL_BUTTON, "&High")
        .Control(76, 52, 64, 10, ID_CHECK, BS_AUTOCHECKBOX, TPL_BUTTON, "&Sharpen")
        .Control(76, 66, 64, 10, 13, BS_AUTO3STATE, TPL_BUTTON, "&Dither")
        .Control(76, 80, 30, 14, 14, SS_BLACKFRAME, TPL_STATIC, "")
        .Control(110, 80, 30, 14, 15, SS_GRAYRECT, TPL_STATIC, "")
        .Control(146, 4, 78, 50, ID_LIST, WS_BORDER | WS_VSCROLL | LBS_NOTIFY, TPL_LISTBOX, "")
        .Control(146, 58, 78, 50, 16, CBS_DROPDOWNLIST | WS_VSCROLL, TPL_COMBOBOX, "")
        .Control(146, 74, 78, 50, 17, CBS_DROPDOWN | WS_VSCROLL, TPL_COMBOBOX, "")
        .Control(6, 98, 134, 30, 18, CBS_SIMPLE | WS_VSCROLL, TPL_COMBOBOX, "")
        .Control(56, 130, 50, 14, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, TPL_BUTTON, "OK")
        .Control(116, 130, 50, 14, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, TPL_BUTTON, "Cancel");
    // With FALSE the dialog manager does not set the focus to the first tab stop, so the picture
    // is not taken with a focus it chose.
    dialogLog.initResult = FALSE;
    const HWND dialog = Modeless(t);
    ASSERT_TRUE(dialog);
    for (const char* item : {"Red", "Green", "Blue"}) {
        SendDlgItemMessage(dialog, ID_LIST, LB_ADDSTRING, 0, PtrToLParam(item));
        SendDlgItemMessage(dialog, 16, CB_ADDSTRING, 0, PtrToLParam(item));
        SendDlgItemMessage(dialog, 17, CB_ADDSTRING, 0, PtrToLParam(item));
        SendDlgItemMessage(dialog, 18, CB_ADDSTRING, 0, PtrToLParam(item));
    }
    // Selections count from 0: Green in the list box, Red in the drop-down list and Blue in the
    // drop-down combo.
    SendDlgItemMessage(dialog, ID_LIST, LB_SETCURSEL, 1, 0);
    SendDlgItemMessage(dialog, 16, CB_SETCURSEL, 0, 0);
    SendDlgItemMessage(dialog, 17, CB_SETCURSEL, 2, 0);
    CheckRadioButton(dialog, ID_RADIO1, ID_RADIO2, ID_RADIO2);
    CheckDlgButton(dialog, ID_CHECK, 1);
    // 2 is the indeterminate state of a three-state box, which the picture shows beside the
    // checked box and the selected radio button.
    CheckDlgButton(dialog, 13, 2);
    // Works off the waiting messages first, so that the explicit painting after it has the last
    // word on the screen.
    Pump(dialog);
    PaintTree(dialog);

    // The whole dialog, its frame and caption too, as a user sees it.
    RECT client;
    // This is the window rectangle in screen coordinates, frame and caption included, in spite of
    // the variable's name.
    GetWindowRect(dialog, &client);
    const std::filesystem::path shot = std::filesystem::path(SUITE_BINARY_DIR) / "dialog_all_controls.png";
    ASSERT_TRUE(ScreenWritePng(shot, client));
    const std::filesystem::path reference =
        std::filesystem::path(SUITE_TEST_DATA) / "dialog_all_controls.png";
    // With the variable set, the new picture replaces the reference before the two are read, so
    // such a run compares the picture with itself. Look at the picture before keeping it as the
    // new reference.
    if (std::getenv("SUITE_UPDATE_REFERENCE"))
        std::filesystem::copy_file(shot, reference, std::filesystem::copy_options::overwrite_existing);
    Picture got, want;
    ASSERT_TRUE(ReadPng(shot, got));
    ASSERT_TRUE(ReadPng(reference, want)) << "no reference picture at " << reference;
    // Fatal checks, because the loop below indexes both buffers by the size of the first.
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    size_t differing = 0;
    // Steps one pixel at a time and counts a pixel once however many of its channels differ: (192,
    // 192, 192) against (192, 190, 191) adds 1.
    for (size_t i = 0; i < got.rgb.size(); i += 3)
        differing += got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] ||
                     got.rgb[i + 2] != want.rgb[i + 2];
    EXPECT_EQ(differing, 0u) << "the picture is in " << shot;
}

}  // namespace
