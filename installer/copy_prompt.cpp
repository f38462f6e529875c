// The disk prompt: a question on the lower page for the disk with a label,
// whose answer becomes the source directory.
#include <cstring>

#include "installer/page_internal.h"

namespace nxins {

namespace {

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

// The prompt's statements are logged as their text; they run through their
// handlers with the values, never through the token reader.
void LogGenerated(LPCSTR statement) noexcept
{
    char cut[LOG_STATEMENT_MAX + 1];
    lstrcpyn(cut, statement, sizeof cut);
    LogPrintf("****: %s\r\n", {cut});
}

// The label of the disk: the text given, or that of this script's DISK record.
bool DiskLabel(WORD disk, LPCSTR label, char (&out)[VAR_VALUE_MAX + 1]) noexcept
{
    if (label) {
        lstrcpyn(out, label, sizeof out);
        return true;
    }
    const ScriptDiskDecl* record = DeclDiskAt(DeclFindDisk(disk));
    if (!record) {
        char number[8];
        const WsArg a[] = {WsArg(disk)};
        wvsprintfn(number, sizeof number, "#%d", a);
        ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_FOREIGN_DECLARATION, {number});
        return false;
    }
    DeclReadPoolValue(record->labelPos, out, sizeof out);
    return true;
}

// The prompt's text and its entry for SRCDIR, in the label font from the "Copying" line down.
bool LayOutPrompt(LPCSTR label) noexcept
{
    InstallerState& s = Ins();
    char format[128], text[256], statement[300];
    InsLoadString(IDS_INSERT_DISK, format, sizeof format);
    const WsArg a[] = {WsArg('`'), WsArg('`'), WsArg(label), WsArg('`')};
    wvsprintfn(text, sizeof text, format, a);
    const WsArg quoted[] = {WsArg(LPCSTR(text))};
    wvsprintfn(statement, sizeof statement, "DISPLAY \"%s\"", quoted);
    LogGenerated(statement);
    s.layoutFlags |= LAYOUT_DISPLAY;
    const int16_t laid = PageLayoutText(text, std::strlen(text), false);
    s.layoutFlags &= BYTE(~LAYOUT_DISPLAY);
    if (!laid) return false;
    LogGenerated("INQUIRE STRING INTO SRCDIR AS DIRECTORY");
    PageBreakLine();
    const int16_t srcDir = ScriptMakeStringVar("SRCDIR");
    if (srcDir < 0) return false;
    char value[VAR_VALUE_MAX + 1];
    lstrcpyn(value, ScriptStringVarAt(srcDir)->value, sizeof value);
    return InputCreateEntry(INPUT_TEXT | INPUT_DIRECTORY, srcDir, value, 64) >= 0;
}

// OK: the entry becomes SRCDIR, with a final "\" unless it ends in ":" or
// "\" or is one character long.
void TakeSource(HWND entry) noexcept
{
    char text[VAR_VALUE_MAX + 1] = {};
    GetWindowText(entry, text, sizeof text);
    const size_t n = std::strlen(text);
    if (n > 1 && text[n - 1] != ':' && text[n - 1] != '\\' && n < VAR_VALUE_MAX) lstrcat(text, "\\");
    ScriptSetString("SRCDIR", text);
}

// Runs the window's messages until OK, Skip or a confirmed Exit: 1, 2 or 0.
int16_t WaitForAnswer(bool skip, HWND entry) noexcept
{
    InstallerState& s = Ins();
    MSG msg{};
    for (;;) {
        if (!GetMessage(&msg, HWND{}, 0, 0)) {
            PostQuitMessage(int16_t(msg.wParam));
            return 0;
        }
        // A close ends the prompt first; the window goes once the statement has returned.
        if (msg.hwnd == s.mainWindow && msg.hwnd && msg.message == WM_CLOSE) {
            PostMessage(s.mainWindow, WM_CLOSE, 0, 0);
            return 0;
        }
        if (msg.hwnd == s.mainWindow && msg.hwnd && msg.message == WM_COMMAND) {
            int16_t id = int16_t(msg.wParam);
            if (id == INS_ID_OK && skip) id = INS_ID_YES;
            if ((id == INS_ID_OK || id == INS_ID_YES) && IsWindowEnabled(id == INS_ID_OK ? s.buttonOk : s.buttonYes)) {
                TakeSource(entry);
                return 1;
            }
            if (id == INS_ID_NO && skip) return 2;
            if (id == INS_ID_EXIT && ExitConfirm(s.mainWindow) == INS_IDYES) return 0;
            continue;
        }
        if (s.mainWindow && IsDialogMessage(s.mainWindow, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

}  // namespace

int16_t CopyPromptDisk(WORD disk, LPCSTR label) noexcept
{
    InstallerState& s = Ins();
    char labelText[VAR_VALUE_MAX + 1];
    if (!DiskLabel(disk, label, labelText)) return 0;
    PageState& page = s.page;
    const WORD runsBefore = page.runs.count;
    const PageAttributes attributes = page.attributes;
    const bool skip = (s.optionFlags & OPT_PROMPT_SKIP) != 0;

    // The text goes on at the "Copying" line; what lay below it is cleared and the bar hidden.
    const RECT lower{s.pageRect.left, int16_t(s.copyLineRect.top - 2), s.pageRect.right,
                     int16_t(s.progressRect.bottom + 2)};
    const bool barShown = s.copy.lineShown;
    s.copy.lineShown = false;
    PageInvalidateRect(lower);
    const BYTE waitBefore = s.waitFlags & WAIT_MODAL;
    page.y = int16_t(s.copyLineRect.top - s.pageRect.top);
    page.x = page.lineStart;
    page.lineFirstRun = page.runs.count;
    page.attributes = PageLabelAttributes();
    s.waitFlags |= WAIT_MODAL;
    int16_t answer = 0;
    const WORD firstControl = s.input.count;
    if (LayOutPrompt(labelText)) {
        const HWND entry = s.inputs[firstControl].window;
        if (skip) {
            LogGenerated("PAUSE TWOBUTTON \"OK\" \"&Skip\" INTO yesno");
            SetWindowText(s.buttonYes, s.okText);
            SetWindowText(s.buttonNo, s.skipText);
        }
        InputShowButtons(skip, false);
        s.input.pauseWaiting = false;  // the prompt's own loop takes the buttons
        SetFocus(entry);
        SendMessage(entry, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
        MessageBeep(0);
        answer = WaitForAnswer(skip, entry);
        InputHideButtons();
        ShowWindow(s.buttonOk, SW_HIDE);
    }
    s.waitFlags = BYTE((s.waitFlags & ~WAIT_MODAL) | waitBefore);
    // The prompt leaves nothing on the page, and the bar comes back.
    InputDestroyAll();
    PageDropRuns(runsBefore);
    page.attributes = attributes;
    s.copy.lineShown = barShown;
    PageInvalidateRect(lower);
    s.copy.previousDisk = s.copy.currentDisk;
    s.copy.currentDisk = label ? WORD(0) : disk;
    return answer;
}

}  // namespace nxins
