// The answers of a page: the buttons of PAUSE, the controls' notifications,
// collecting and checking the answers, the total line and the drive text.
#include <algorithm>
#include <cstring>

#include "installer/controls/controls.h"
#include "installer/page_internal.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// Connects a page's controls with script variables while a pause waits for its answer.
// InputShowButtons opens the wait, control notifications keep the buttons and painted totals up to
// date, and InputOnCommand accepts a button, has InputCollect check and store the answers, and
// posts the message for the next statement. The shared state is the input record, the control
// array and the button flags; pauseWaiting decides whether a press counts. InputHideButtons must
// follow a Yes/No pause, because it restores the ids and captions that the pause may have changed.
constexpr COLORREF LIGHT_GRAY = RGB(192, 192, 192);

bool IsList(WORD kind) noexcept
{
    return (kind & (INPUT_LIST | INPUT_MULTILIST)) != 0;
}

bool IsEntry(WORD kind) noexcept
{
    return (kind & INPUT_ENTRY_KINDS) != 0;
}

// IsWindowVisible is false also when a parent is hidden. The test is needed because a command can
// come from the keyboard through the dialog manager, without a click on the button.
bool Usable(HWND button) noexcept
{
    return button && IsWindowVisible(button) && IsWindowEnabled(button);
}

// The entry's text without its leading blanks, at most 127 characters.
void EntryText(HWND hwnd, char (&text)[VAR_VALUE_MAX + 1]) noexcept
{
    char raw[VAR_VALUE_MAX + 1] = {};
    GetWindowText(hwnd, raw, sizeof raw);
    const char* t = raw;
    while (*t == ' ') ++t;
    lstrcpyn(text, t, sizeof text);
}

// Shown buttons are usable only while every entry that must not be empty holds text.
void UpdateButtons() noexcept
{
    InstallerState& s = Ins();
    bool filled = true;
    for (WORD i = 0; i < s.input.count; ++i) {
        const InputControl& c = s.inputs[i];
        // One empty required entry is enough to disable the shown buttons, No included. Hidden
        // buttons keep their state.
        if (IsEntry(c.kind) && (c.kind & INPUT_REQUIRED) && GetWindowTextLength(c.window) == 0) filled = false;
    }
    for (const HWND b : {s.buttonOk, s.buttonYes, s.buttonNo})
        if (IsWindowVisible(b)) EnableWindow(b, filled);
}

// The sizes of the chosen items of a sized selection.
int16_t SizedTotal() noexcept
{
    InstallerState& s = Ins();
    if (!s.input.sizeCount) return 0;
    const WORD* sizes = static_cast<const WORD*>(GlobalLock(s.itemSizes));
    if (!sizes) return 0;
    WORD total = 0;
    // With a list as the first control, size i belongs to list item i; otherwise it belongs to
    // control i, so the sizes must be in the order in which the controls were created.
    const InputControl* list = IsList(s.inputs[0].kind) ? &s.inputs[0] : nullptr;
    for (WORD i = 0; i < s.input.sizeCount; ++i) {
        bool chosen;
        // Without a choice LB_GETCURSEL gives -1, which equals no index. LB_GETSEL may also give
        // -1 for an error, hence the test for more than 0.
        if (list)
            chosen = list->kind == INPUT_LIST ? SendMessage(list->window, LB_GETCURSEL, 0, 0) == i
                                              : SendMessage(list->window, LB_GETSEL, i, 0) > 0;
        else
            chosen = i < s.input.count && SendMessage(s.inputs[i].window, BM_GETCHECK, 0, 0) != 0;
        // The sum wraps at 65536: 40000 and 30000 give 4464.
        if (chosen) total = WORD(total + sizes[i]);  // 16-bit, as the variable that takes it
    }
    GlobalUnlock(s.itemSizes);
    return int16_t(total);
}

// The answer of a selection: "1" or "0" per item; for a list of groups the chosen name.
void SelectionAnswer(char (&answer)[VAR_VALUE_MAX + 1]) noexcept
{
    InstallerState& s = Ins();
    answer[0] = 0;
    WORD n = 0;
    // The caller must have found at least one control that is neither an entry nor a drive list,
    // so that the first element exists.
    const InputControl& first = s.inputs[0];
    if (IsList(first.kind)) {
        const LRESULT current = SendMessage(first.window, LB_GETCURSEL, 0, 0);
        // For a list, the variable field holds the number of items or this marker, not the index
        // of a script variable.
        if (first.variable == INPUT_LIST_GROUPS) {
            // LB_GETTEXT takes no buffer size, so the length is asked first. With no choice, or a
            // name that does not fit, the answer stays empty.
            if (current >= 0 && SendMessage(first.window, LB_GETTEXTLEN, WPARAM(current), 0) < LRESULT(sizeof answer))
                SendMessage(first.window, LB_GETTEXT, WPARAM(current), PtrToLParam(answer));
            return;
        }
        const WORD items = WORD(std::max<int16_t>(0, first.variable));
        // Three items with the second one chosen give "010".
        for (WORD i = 0; i < items && n < VAR_VALUE_MAX; ++i) {
            const bool chosen = first.kind == INPUT_LIST ? current == i : SendMessage(first.window, LB_GETSEL, i, 0) > 0;
            answer[n++] = chosen ? '1' : '0';
        }
    } else {
        // Controls of other kinds add no digit, so a digit's place counts check boxes and radio
        // buttons, not controls.
        for (WORD i = 0; i < s.input.count && n < VAR_VALUE_MAX; ++i)
            if (s.inputs[i].kind & (INPUT_CHECKBOX | INPUT_RADIO))
                answer[n++] = SendMessage(s.inputs[i].window, BM_GETCHECK, 0, 0) ? '1' : '0';
    }
    answer[n] = 0;
}

// An index without a variable is ignored. The log shows the value as stored, after any cut to the
// variable's size.
void StoreAnswer(int16_t index, LPCSTR value) noexcept
{
    ScriptStringVar* v = ScriptStringVarAt(index);
    if (!v) return;
    lstrcpyn(v->value, value, sizeof v->value);
    LogPrintf("  %s <-- %s\r\n", {LPCSTR(v->name), LPCSTR(v->value)});
}

// Backquotes doubled, so that a name shows as typed in DISPLAY text.
void DoubleBackquotes(LPCSTR text, char (&out)[VAR_VALUE_MAX + 1]) noexcept
{
    size_t n = 0;
    for (const char* t = text; *t && n < VAR_VALUE_MAX; ++t) {
        if (*t == '`') {
            // A pair is written whole or not at all: with 126 of 127 characters used, a backquote
            // ends the text there, since half a pair would change how what follows is read.
            if (n + 2 > VAR_VALUE_MAX) break;
            out[n++] = '`';
        }
        out[n++] = *t;
    }
    out[n] = 0;
}

// The wait is ended before the message is posted, so a second press already in the queue finds no
// pause and does nothing. Posting also lets the current command return before the next statement
// runs.
void Continue() noexcept
{
    InstallerState& s = Ins();
    s.input.pauseWaiting = false;
    if (s.hooks.post) s.hooks.post(s.mainWindow, INSMSG_NEXT_STATEMENT);
}

void Answer(bool yes) noexcept
{
    InstallerState& s = Ins();
    // The number names the button, not a truth value: No is "2", and "0" is not used.
    if (ScriptStringVar* v = ScriptStringVarAt(s.input.pauseVar)) lstrcpy(v->value, yes ? "1" : "2");
    InputHideButtons();
    Continue();
}

// The index must already be checked against the control count. Entries return early, as their text
// affects the buttons but none of the painted choices.
void OnControl(WORD index, WORD code) noexcept
{
    InstallerState& s = Ins();
    const InputControl& c = s.inputs[index];
    if (IsEntry(c.kind)) {
        if (code == EN_CHANGE) UpdateButtons();
        return;
    }
    if (c.kind & INPUT_CHECKBOX) {
        if (code != BN_CLICKED) return;
        // The check mark is flipped here by message, since the state read is still the one from
        // before the click.
        SendMessage(c.window, BM_SETCHECK, SendMessage(c.window, BM_GETCHECK, 0, 0) ? 0 : 1, 0);
    } else if (c.kind & INPUT_RADIO) {
        if (code != BN_CLICKED) return;
        // The radio buttons of a page form one group: setting the clicked one clears the others.
        for (WORD k = 0; k < s.input.count; ++k)
            if (s.inputs[k].kind & INPUT_RADIO) SendMessage(s.inputs[k].window, BM_SETCHECK, k == index ? 1 : 0, 0);
    } else if (code != LBN_SELCHANGE) {
        return;
    }
    // The total line and the drive text show the new choice.
    if ((s.waitFlags & WAIT_TOTAL_SPACE) || (c.kind & INPUT_DRIVES)) PageInvalidate(false);
}

// Relies on the font and background mode that InputPaint has set; opaque text is what lets a new
// value cover the old one.
void PutText(HDC dc, int x, int y, LPCSTR text, COLORREF colour) noexcept
{
    SetTextColor(dc, colour);
    TextOut(dc, int16_t(x), int16_t(y), text, int16_t(std::strlen(text)));
}

void PaintTotal(HDC dc) noexcept
{
    InstallerState& s = Ins();
    const int x = s.pageRect.left + s.input.totalAt.x, y = s.pageRect.top + s.input.totalAt.y;
    const InsString label(IDS_TOTAL_SPACE);
    PutText(dc, x, y, label.Text(), RGB(0, 0, 0));
    // The low word of the extent is the width, so the number starts right where the label ends.
    const int width = LOWORD(GetTextExtent(dc, label.Text(), int16_t(std::strlen(label.Text()))));
    // The total and its unit, padded so that a shorter one covers a longer; a bare 0 for nothing.
    char total[VAR_VALUE_MAX + 32];
    const int16_t value = SizedTotal();
    const WsArg a[] = {WsArg(value), WsArg(LPCSTR(value ? s.input.unit : ""))};
    wvsprintfn(total, sizeof total, "%d %s          ", a);
    PutText(dc, x + width, y, total, RGB(0, 0, 255));
}

InputControl* DriveList() noexcept
{
    InstallerState& s = Ins();
    for (WORD i = 0; i < s.input.count; ++i)
        if (s.inputs[i].kind & INPUT_DRIVES) return &s.inputs[i];
    return nullptr;
}

// Drive lists show a drive as "[-c-]", whose letter is the third character; this gives 'C'. The
// result is 0 when nothing is selected or the item does not fit the buffer.
char SelectedDrive(const InputControl& c) noexcept
{
    const LRESULT i = SendMessage(c.window, LB_GETCURSEL, 0, 0);
    char text[16] = {};
    if (i < 0 || SendMessage(c.window, LB_GETTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof text)) return 0;
    SendMessage(c.window, LB_GETTEXT, WPARAM(i), PtrToLParam(text));
    const char letter = text[0] == '[' ? text[2] : text[0];
    return letter >= 'a' && letter <= 'z' ? char(letter - 'a' + 'A') : letter;
}

void PaintDriveText(HDC dc, const InputControl& list) noexcept
{
    InstallerState& s = Ins();
    const int x = s.pageRect.left + s.input.driveTextAt.x, y = s.pageRect.top + s.input.driveTextAt.y;
    PutText(dc, x, y, InsString(IDS_FREE_SPACE).Text(), RGB(0, 0, 0));
    const DWORD freeK = DriveFreeK(SelectedDrive(list));
    char line[64];
    const WsArg a[] = {WsArg(freeK)};
    wvsprintfn(line, sizeof line, "%lu K.          ", a);
    // With a line unit of 20 the amount stands 16 below the label, and the warning 32 below it.
    PutText(dc, x, y + s.lineUnit * 4 / 5, line, RGB(0, 0, 0));
    char warning[VAR_VALUE_MAX + 1] = {};
    // A need of 0 means no warning. With 2000 K needed, 1500 K free brings it up and 2000 K does
    // not.
    if (s.input.driveNeededK && freeK < s.input.driveNeededK) DeclReadPoolValue(s.input.driveWarnPos, warning, sizeof warning);
    // The warning's line is painted over when there is nothing to warn of.
    const int wy = y + s.lineUnit * 8 / 5;
    const RECT clear{int16_t(x), int16_t(wy), s.pageRect.right, int16_t(wy + s.lineUnit)};
    const HBRUSH gray = HBRUSH(GetStockObject(LTGRAY_BRUSH));
    FillRect(dc, &clear, gray);
    if (warning[0]) PutText(dc, x, wy, warning, RGB(255, 0, 0));
}

}  // namespace

void InputShowButtons(bool yesNo, bool defaultNo) noexcept
{
    InstallerState& s = Ins();
    // Both flags are cleared first, for InputOnCommand would otherwise read id 1 by the default of
    // an earlier pause.
    s.optionFlags &= BYTE(~(OPT_DEFAULT_YES | OPT_DEFAULT_NO));
    HWND main = s.buttonOk;
    if (yesNo) {
        // The default button takes the id 1, so that Enter presses it.
        const HWND def = defaultNo ? s.buttonNo : s.buttonYes, other = defaultNo ? s.buttonYes : s.buttonNo;
        // With id 1 on the default button, this flag is what tells InputOnCommand whether Yes or
        // No was meant.
        s.optionFlags |= defaultNo ? OPT_DEFAULT_NO : OPT_DEFAULT_YES;
        SetWindowWord(def, GWW_ID, INS_ID_OK);
        SendMessage(def, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        SendMessage(other, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        ShowWindow(s.buttonOk, SW_HIDE);
        for (const HWND b : {s.buttonYes, s.buttonNo}) {
            EnableWindow(b, TRUE);
            ShowWindow(b, SW_SHOWNORMAL);
        }
        main = def;
    } else {
        SendMessage(s.buttonOk, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        EnableWindow(s.buttonOk, TRUE);
        ShowWindow(s.buttonOk, SW_SHOWNORMAL);
    }
    // The dialog manager learns the default, so that its look comes back when
    // the focus leaves a button. The message goes straight to the dialog
    // manager: its number is the installer's own WM_USER+1.
    if (s.mainWindow) DefDlgProc(s.mainWindow, DM_SETDEFID, INS_ID_OK, 0);
    // Must come after the buttons are enabled and shown: it passes over hidden ones, and disables
    // the rest again while a required entry is empty.
    UpdateButtons();
    if (s.input.count && IsEntry(s.inputs[0].kind)) SendMessage(s.inputs[0].window, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    s.input.pauseWaiting = true;
    PageInvalidate(true);
    // The focus goes through the dialog manager, which gives the default
    // look to the button that has it; a button that waits for an entry
    // cannot take the focus: the entry does.
    const HWND focus = IsWindowEnabled(main) || !s.input.count ? main : s.inputs[0].window;
    SendMessage(s.mainWindow, WM_NEXTDLGCTL, WPARAM(WORD(focus)), TRUE);
    // The focus is set directly if the dialog manager did not move it.
    if (GetFocus() != focus) SetFocus(focus);
}

void InputHideButtons() noexcept
{
    InstallerState& s = Ins();
    for (const HWND b : {s.buttonOk, s.buttonYes, s.buttonNo}) {
        ShowWindow(b, SW_HIDE);
        EnableWindow(b, FALSE);
    }
    // One of the two may hold id 1 from its time as default. Without its own id back, it would
    // still answer as OK in a later pause.
    SetWindowWord(s.buttonYes, GWW_ID, INS_ID_YES);
    SetWindowWord(s.buttonNo, GWW_ID, INS_ID_NO);
    SendMessage(s.buttonYes, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    SendMessage(s.buttonNo, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
    // The disk prompt relabels these two buttons as OK and Skip, so the captions are put back as
    // well.
    SetWindowText(s.buttonYes, s.yesText);
    SetWindowText(s.buttonNo, s.noText);
    s.optionFlags &= BYTE(~(OPT_DEFAULT_YES | OPT_DEFAULT_NO));
    // The focus may be on a button just hidden, which would leave the keyboard without a visible
    // target.
    if (s.buttonExit && IsWindowEnabled(s.buttonExit)) SetFocus(s.buttonExit);
}

// Runs in two passes over the controls: check, then store. False means that a directory was
// refused; the focus is then on its entry and the pause goes on.
bool InputCollect() noexcept
{
    InstallerState& s = Ins();
    // Directories are checked first, so that a refused one changes nothing.
    for (WORD i = 0; i < s.input.count; ++i) {
        const InputControl& c = s.inputs[i];
        if (!(c.kind & INPUT_DIRECTORY)) continue;
        char text[VAR_VALUE_MAX + 1];
        EntryText(c.window, text);
        // An optional directory left empty passes without a check, while an empty required one
        // goes to the check like any other text.
        if ((text[0] || (c.kind & INPUT_REQUIRED)) && !PathCheck(text, TRUE)) {
            SetFocus(c.window);
            return false;
        }
    }
    bool selection = false;
    for (WORD i = 0; i < s.input.count; ++i) {
        const InputControl& c = s.inputs[i];
        if (IsEntry(c.kind)) {
            char text[VAR_VALUE_MAX + 1];
            EntryText(c.window, text);
            const size_t n = std::strlen(text);
            // "C:\APP" is stored as "C:\APP\" and "C:" as "C:\". An empty text stays empty, and
            // one that fills the buffer gets no backslash.
            if ((c.kind & INPUT_DIRECTORY) && n && text[n - 1] != '\\' && n < VAR_VALUE_MAX) lstrcat(text, "\\");
            if (c.kind & (INPUT_NAME | INPUT_COMPANY)) {
                char doubled[VAR_VALUE_MAX + 1];
                DoubleBackquotes(text, doubled);
                ScriptSetString((c.kind & INPUT_NAME) ? "USERNAME" : "COMPNAME", doubled);
            } else if (ScriptStringVar* v = ScriptStringVarAt(c.variable)) {
                lstrcpyn(v->value, text, sizeof v->value);
                if (std::strcmp(v->name, "TARGETDIR") == 0) LogPrintf("  TARGETDIR is set as %s\r\n", {text});
                if (std::strcmp(v->name, "SRCDIR") == 0) LogPrintf("  SRCDIR is set as %s\r\n", {text});
            }
        } else if (c.kind & INPUT_DRIVES) {
            // The stored value is the letter with a colon, such as "C:", or an empty text when no
            // drive is selected.
            const char drive[3] = {SelectedDrive(c), ':', 0};
            if (ScriptStringVar* v = ScriptStringVarAt(c.variable)) lstrcpy(v->value, drive[0] ? drive : "");
        } else {
            // Selection controls are not stored one by one: together they make a single answer
            // after the loop.
            selection = true;
        }
    }
    if (selection && s.input.answerVar >= 0) {
        char answer[VAR_VALUE_MAX + 1];
        SelectionAnswer(answer);
        StoreAnswer(s.input.answerVar, answer);
        if (ScriptNumberVar* total = ScriptNumberVarAt(s.input.totalVar)) total->value = SizedTotal();
    }
    return true;
}

void InputOnCommand(HWND window, WPARAM id, LPARAM lParam) noexcept
{
    InstallerState& s = Ins();
    const int16_t control = int16_t(id);
    // Control ids run from INPUT_FIRST_ID in the order of the array, so the difference is the
    // index. These are handled before the modal test, so entries keep working during a disk
    // prompt.
    if (control >= INPUT_FIRST_ID && control < INPUT_FIRST_ID + int16_t(s.input.count)) {
        OnControl(WORD(control - INPUT_FIRST_ID), HIWORD(lParam));
        return;
    }
    // A modal wait (a disk prompt, a copy) takes the buttons from its own loop.
    if (s.waitFlags & WAIT_MODAL) {
        // A button sends its command straight to the window procedure, but the prompt's loop sees
        // just what GetMessage takes from the queue. Posting it again brings it there.
        PostMessage(window, WM_COMMAND, id, lParam);
        return;
    }
    int16_t button = control;
    if (button == INS_ID_OK) {
        if (s.optionFlags & OPT_DEFAULT_YES) button = INS_ID_YES;
        if (s.optionFlags & OPT_DEFAULT_NO) button = INS_ID_NO;
    }
    switch (button) {
        case INS_ID_EXIT:
            LogPrintf("  User click Abort.\r\n");
            ExitConfirm(window);
            return;
        case INS_ID_OK:
            // InputCollect comes last because it changes script variables; a press outside a pause
            // or on an unusable button must not reach it.
            if (!s.input.pauseWaiting || !Usable(s.buttonOk) || !InputCollect()) return;
            ShowWindow(s.buttonOk, SW_HIDE);
            EnableWindow(s.buttonOk, FALSE);
            if (s.buttonExit && IsWindowEnabled(s.buttonExit)) SetFocus(s.buttonExit);
            Continue();
            return;
        case INS_ID_YES:
            if (!s.input.pauseWaiting || !Usable(s.buttonYes)) return;
            LogPrintf("  User click Yes (or left button).\r\n");
            // Yes goes on only with accepted answers. After a refused directory the buttons stay
            // and the pause still waits.
            if (!InputCollect()) return;
            Answer(true);
            return;
        case INS_ID_NO:
            if (!s.input.pauseWaiting || !Usable(s.buttonNo)) return;
            LogPrintf("  User click No (or right button).\r\n");
            // No stores just its own answer: the entries are neither checked nor collected, so
            // their variables keep their values.
            Answer(false);
            return;
        default:
            return;
    }
}

void InputPaint(HDC dc) noexcept
{
    InstallerState& s = Ins();
    if (!s.inputs) return;
    for (WORD i = 0; i < s.input.count; ++i) {
        const InputControl& c = s.inputs[i];
        // Check boxes and radio buttons get no frame, and neither does a hidden control.
        if (!(IsEntry(c.kind) || IsList(c.kind) || (c.kind & INPUT_DRIVES)) || !IsWindowVisible(c.window)) continue;
        RECT r{};
        GetWindowRect(c.window, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        // GetWindowRect gives screen coordinates, while the frame is drawn in those of the main
        // window.
        ScreenToClient(s.mainWindow, &a);
        ScreenToClient(s.mainWindow, &b);
        PageSunkenFrame(dc, RECT{a.x, a.y, b.x, b.y});
    }
    const HGDIOBJ old = SelectObject(dc, s.labelFont);
    // Opaque on the page's gray, so that the padded numbers paint over longer ones from before.
    // The mode is set back to transparent at the end, for what is drawn next on this device
    // context.
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, LIGHT_GRAY);
    if (s.waitFlags & WAIT_TOTAL_SPACE) PaintTotal(dc);
    if (const InputControl* list = DriveList()) PaintDriveText(dc, *list);
    SelectObject(dc, old);
    SetBkMode(dc, TRANSPARENT);
}

}  // namespace nxins
