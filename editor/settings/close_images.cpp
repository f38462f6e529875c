// The Close Images dialog (504) and the closing of the chosen document
// windows, with or without save prompts, and of the editor and Windows.
#include <cstring>

#include "editor/shell/shell.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

// Lists the open document windows in a dialog, lets the user choose among them and closes the
// choice by sending WM_CLOSE. The dialog procedure keeps its options and two handle blocks in
// closeState, and CloseImagesDialog copies the choice out once the box has ended and passes it to
// the longer CloseImagesRun. That method raises noPromptClose, and exitFromDialog when the editor
// goes too, just for the time of the sends; CloseImagesPrompts answers from these flags whether a
// window still gets its save prompt. The shell's closeCancelled flag stops the remaining closes
// and keeps Windows running.
constexpr WORD DIALOG_CLOSE_IMAGES = 504;
constexpr WORD COMMAND_CLOSE = 4130;   // F1 in the dialog gives the help of Close
constexpr int16_t MAX_WINDOWS = TABLE_SLOTS_VIEWS;   // a document window per view at most
enum CloseImagesControl : int16_t {
    ID_PROMPT = 51,
    ID_CLOSE_APPLICATION = 52,
    ID_CLOSE_WINDOWS = 53,
    ID_IMAGES = 91,
    ID_SELECT_ALL = 101,
};

// The dialog's state: its options, the windows it offers in list order
// and, after Close, the windows chosen (one moveable block each).
struct CloseImagesState {
    bool prompt, closeApplication, closeWindows;
    // Entry i of offered belongs to list entry i, so the list box has to keep the titles in the
    // order they were added.
    HGLOBAL offered, chosen;
    int16_t offeredCount, chosenCount;
    // While CloseImagesRun closes the editor: the windows chosen.
    const HWND* running;
    int16_t runningCount;
};
// The running pointer only borrows the caller's array, so it is valid no longer than the WM_CLOSE
// sent to the frame.
thread_local CloseImagesState closeState{};

// Clears the handle as well, so the overlapping clean-up paths of the dialog procedure and
// CloseImagesDialog can free the same block twice without harm.
void FreeBlock(HGLOBAL& block) noexcept
{
    if (block) GlobalFree(block);
    block = HGLOBAL{};
}

// Returns how many document windows exist, even when that is more than capacity; a null array just
// counts. A caller with a fixed array must therefore bound its own loop.
int16_t CollectDocWindows(HWND* windows, int16_t capacity) noexcept
{
    int16_t n = 0;
    const HWND client = Shell().mdiClient;
    for (HWND w = client ? GetWindow(client, GW_CHILD) : HWND{}; w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;   // icon titles
        if (windows && n < capacity) windows[n] = w;
        ++n;
    }
    return n;
}

void InitDialog(HWND dialog) noexcept
{
    CloseImagesState& s = closeState;
    CheckDlgButton(dialog, ID_PROMPT, s.prompt);
    CheckDlgButton(dialog, ID_CLOSE_APPLICATION, s.closeApplication);
    CheckDlgButton(dialog, ID_CLOSE_WINDOWS, s.closeWindows);
    const int16_t count = CollectDocWindows(nullptr, 0);
    // OK waits for a selection. With no document windows it stays enabled, since the editor or
    // Windows can still be closed with an empty choice.
    if (count > 0) EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    FreeBlock(s.offered);
    FreeBlock(s.chosen);
    // The extra entry keeps the size above zero when no window is open.
    s.offered = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(count + 1) * sizeof(HWND));
    s.chosen = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(count + 1) * sizeof(HWND));
    s.offeredCount = 0;
    s.chosenCount = 0;
    if (HWND* offered = s.offered ? static_cast<HWND*>(GlobalLock(s.offered)) : nullptr) {
        s.offeredCount = CollectDocWindows(offered, count);
        for (int16_t i = 0; i < s.offeredCount; ++i) {
            char title[130];
            GetWindowText(offered[i], title, int16_t(sizeof(title)));
            title[0] = AnsiUpperChar(title[0]);
            SendDlgItemMessage(dialog, ID_IMAGES, LB_ADDSTRING, 0, PtrToLParam(title));
        }
        GlobalUnlock(s.offered);
    }
    if (count == 0) {
        EnableWindow(GetDlgItem(dialog, ID_SELECT_ALL), FALSE);
        EnableWindow(GetDlgItem(dialog, ID_PROMPT), FALSE);
        CheckDlgButton(dialog, ID_PROMPT, 0);
    }
    PlaceWindow(dialog, 1);
}

// Close: the chosen list entries become the windows offered at their places.
void TakeChoice(HWND dialog) noexcept
{
    CloseImagesState& s = closeState;
    const LRESULT selected = SendDlgItemMessage(dialog, ID_IMAGES, LB_GETSELCOUNT, 0, 0);
    s.chosenCount = 0;
    // LB_GETSELCOUNT gives a negative value on error, which counts as no selection here.
    if (selected > 0 && s.chosen && s.offered) {
        const int16_t n = int16_t(selected < s.offeredCount ? selected : s.offeredCount);
        int16_t indices[MAX_WINDOWS];
        // The request is capped by the windows offered and by the array. A negative error result
        // makes the loop below run zero times.
        const int16_t got = int16_t(SendDlgItemMessage(dialog, ID_IMAGES, LB_GETSELITEMS, WPARAM(n > MAX_WINDOWS ? MAX_WINDOWS : n),
                                                       PtrToLParam(indices)));
        HWND* chosen = static_cast<HWND*>(GlobalLock(s.chosen));
        const HWND* offered = static_cast<const HWND*>(GlobalLock(s.offered));
        for (int16_t i = 0; chosen && offered && i < got; ++i)
            if (indices[i] >= 0 && indices[i] < s.offeredCount) chosen[s.chosenCount++] = offered[indices[i]];
        GlobalUnlock(s.offered);
        GlobalUnlock(s.chosen);
    }
    // Only chosen outlives the dialog; CloseImagesDialog reads and frees it.
    FreeBlock(s.offered);
}

}  // namespace

BOOL DLGPROCMDIMAN(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    CloseImagesState& s = closeState;
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case ID_IMAGES:
                    if (HIWORD(lParam) == LBN_SELCHANGE)
                        EnableWindow(GetDlgItem(dialog, IDOK),
                                     SendDlgItemMessage(dialog, ID_IMAGES, LB_GETSELCOUNT, 0, 0) > 0);
                    return TRUE;
                case ID_SELECT_ALL:
                    // Index -1 addresses every entry. Selecting by message sends no LBN_SELCHANGE,
                    // so OK is enabled by hand below.
                    SendDlgItemMessage(dialog, ID_IMAGES, LB_SETSEL, TRUE, LPARAM(-1));
                    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
                    return TRUE;
                case ID_PROMPT:
                    s.prompt = !s.prompt;
                    CheckDlgButton(dialog, ID_PROMPT, s.prompt);
                    return TRUE;
                case ID_CLOSE_APPLICATION:
                    s.closeApplication = !s.closeApplication;
                    CheckDlgButton(dialog, ID_CLOSE_APPLICATION, s.closeApplication);
                    return TRUE;
                case ID_CLOSE_WINDOWS:
                    s.closeWindows = !s.closeWindows;
                    CheckDlgButton(dialog, ID_CLOSE_WINDOWS, s.closeWindows);
                    return TRUE;
                case IDOK:
                    TakeChoice(dialog);
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    FreeBlock(s.offered);
                    FreeBlock(s.chosen);
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Returns 1 after Close and 0 after Cancel or in stitch mode. With closeChosen 0 nothing is
// closed: the choice is dropped and only the answer comes back.
int16_t CloseImagesDialog(int16_t closeChosen) noexcept
{
    if (Shell().stitchMode) {
        ShowBusyMessage();
        return 0;
    }
    CloseImagesState& s = closeState;
    s.prompt = true;
    s.closeApplication = false;
    s.closeWindows = false;
    Shell().lastCommandId = COMMAND_CLOSE;
    const int16_t result = RunDialog(Shell().instance, DIALOG_CLOSE_IMAGES, Shell().frameWindow, DLGPROCMDIMAN);
    FreeBlock(s.offered);
    if (result == 1 && closeChosen && s.chosen) {
        // The chosen windows are taken out of the dialog's block, which goes now.
        HWND windows[MAX_WINDOWS];
        int16_t count = 0;
        if (const HWND* chosen = static_cast<const HWND*>(GlobalLock(s.chosen))) {
            // With nothing chosen count stays 0, which CloseImagesRun takes to mean all document
            // windows.
            for (; count < s.chosenCount && count < MAX_WINDOWS; ++count) windows[count] = chosen[count];
            GlobalUnlock(s.chosen);
        }
        FreeBlock(s.chosen);
        CloseImagesRun(s.closeApplication, s.closeWindows, s.prompt, count, windows);
    }
    FreeBlock(s.chosen);
    return result;
}

void CloseImagesRun() noexcept { CloseImagesDialog(1); }

// A count of 0 or a null array means every document window. The result is 0 only in stitch mode; a
// close the user cancelled still returns 1.
int16_t CloseImagesRun(BOOL closeApplication, BOOL closeWindows, BOOL prompt, int16_t count,
                       const HWND* windows) noexcept
{
    ShellState& shell = Shell();
    SettingsState& settings = Settings();
    shell.closeCancelled = false;
    if (shell.stitchMode) {
        ShowBusyMessage();
        return 0;
    }
    if (count < 0 || !windows) count = 0;
    settings.noPromptClose = !prompt;
    if (count == 0) {
        if (closeApplication) {
            // exitFromDialog is not set on this path, so with prompts off CloseImagesPrompts
            // silences every window and not just listed ones.
            SendMessage(shell.frameWindow, WM_CLOSE, 0, 0);
        } else {
            HWND open[MAX_WINDOWS];
            // The handles are gathered before the first close, because closing a window takes it
            // out of the chain being walked. IsWindow then skips those that went in the meantime.
            const int16_t n = CollectDocWindows(open, MAX_WINDOWS);
            for (int16_t i = 0; i < n && i < MAX_WINDOWS && !Shell().closeCancelled; ++i)
                if (IsWindow(open[i])) SendMessage(open[i], WM_CLOSE, 0, 0);
        }
        const bool cancelled = Shell().closeCancelled;
        // Reset after a cancel too, or later closes would also skip their save prompts.
        Settings().noPromptClose = false;
        if (!cancelled && closeWindows) ExitWindows(0, 0);
        return 1;
    }
    if (closeApplication) {
        // Closing the frame reaches windows that were not chosen as well. With A and B open, only
        // A chosen and prompts off, A closes silently and B still asks.
        settings.exitFromDialog = true;
        closeState.running = windows;
        closeState.runningCount = count;
        SendMessage(shell.frameWindow, WM_CLOSE, 0, 0);
        // The array belongs to the caller, so the pointer must not outlive the send.
        closeState.running = nullptr;
        closeState.runningCount = 0;
    } else {
        for (int16_t i = 0; i < count && !Shell().closeCancelled; ++i)
            if (IsWindow(windows[i])) SendMessage(windows[i], WM_CLOSE, 0, 0);
    }
    const bool cancelled = Shell().closeCancelled;
    Settings().noPromptClose = false;
    Settings().exitFromDialog = false;
    if (!cancelled && closeWindows) ExitWindows(0, 0);
    return 1;
}

bool CloseImagesPrompts(HWND window) noexcept
{
    const SettingsState& s = Settings();
    if (!s.noPromptClose) return true;
    // Without an editor exit just the windows to be closed get WM_CLOSE, so none of them needs
    // looking up.
    if (!s.exitFromDialog) return false;
    // Closing the editor from the dialog: only the chosen windows go silently.
    for (int16_t i = 0; i < closeState.runningCount; ++i)
        if (closeState.running && closeState.running[i] == window) return false;
    return true;
}

}  // namespace fotrel
