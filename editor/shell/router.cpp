// The command router: every WM_COMMAND of the editor passes the frame's busy
// tests here and reaches the owner of its command group.
#include <cstring>

#include "editor/edit/edit.h"
#include "editor/selection/selection.h"
#include "editor/files/files.h"
#include "editor/helper/helper.h"
#include "editor/print/print.h"
#include "editor/processing/convert/convert.h"
#include "editor/processing/ctable/ctable.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/processing/stitch/stitch.h"
#include "editor/processing/filters/filters.h"
#include "editor/processing/tone/tone.h"
#include "editor/settings/settings.h"
#include "editor/tools/tools.h"
#include "frame_internal.h"
#include "kernel/desktop.h"
#include "kernel/profile.h"
#include "kernel/task.h"

namespace fotrel {

namespace {

// RouteCommand passes this to SysCheckResources, so a command starts only if thirty trial windows
// can be created at once.
constexpr int16_t ROUTER_TEST_WINDOWS = 30;
constexpr int16_t MAX_VIEWS_PER_DOCUMENT = 8;
constexpr WORD ACCELERATOR_SOURCE = 1;  // high word of lParam for a command from a key

// Both ends belong to the range, so a group's first and last ids are matched too.
bool InRange(WORD id, WORD first, WORD last) noexcept
{
    return id >= first && id <= last;
}

void Beep() noexcept
{
    MessageBeep(0);
}

HMENU FrameMenu() noexcept
{
    return GetMenu(Shell().frameWindow);
}

// The active document window is restored when it is maximised.
void RestoreActiveView() noexcept
{
    const ShellState& s = Shell();
    if (s.activeView && IsWindow(s.activeView) && IsZoomed(s.activeView))
        SendMessage(s.mdiClient, WM_MDIRESTORE, WPARAM(WORD(s.activeView)), 0);
}

// Fit in Window: the active window, out of full screen and restored from
// maximised or minimised, takes the smallest reduction at which it fits.
void FitActiveView() noexcept
{
    if (!ViewRestoreActive()) return;
    FitViewInWindow(Shell().activeView);
}

}  // namespace

void FitViewInWindow(HWND view) noexcept
{
    if (!view || !IsWindow(view)) return;
    // No reduction fits, or only one beyond 1/8x, which no view shows.
    int16_t first = 0, last = 0;
    // The fit is tried only when a range was found, and with its first factor. Either call
    // returning zero leads to the same error box; last is there only because the range call needs
    // it.
    if (!ViewFitZoomRange(view, &first, &last) || !ViewFitInWindow(view, first))
        ShowErrorCode(view, ERR_TOO_LARGE_TO_OPERATE, DWORD(0), DWORD(0));
}

namespace {

// Add a View: another window on the active window's document, at most
// eight per document unless [Internal] V is 0.
void AddView() noexcept
{
    ShellState& s = Shell();
    if (!s.activeView || !IsWindow(s.activeView)) {
        Beep();
        return;
    }
    // Only zero or non-zero matters here: V=3 still gives the limit of eight, V=0 skips the count,
    // and a missing entry reads as 1 and so keeps the limit.
    const int16_t limit = GetPrivateProfileInt("Internal", "V", 1, s.iniPath);
    // The count is taken before the new window exists: with seven views the eighth is still made,
    // with eight the message appears instead.
    if (limit != 0 && DocCountViews(s.activeView, nullptr) >= MAX_VIEWS_PER_DOCUMENT) {
        ShowMessage(s.activeView, IDS_TOO_MANY_VIEWS, 0, 0);
        return;
    }
    char title[128];
    GetWindowText(s.activeView, title, int16_t(sizeof title));
    // CreateDocWindow takes its document from pendingNewDoc, so this must be set before the call.
    // The title starts as a copy of the active window's.
    s.pendingNewDoc = ViewGetDoc(s.activeView);
    CreateDocWindow(title);
}

// The stitch menu bar replaces the editor's while manual stitching runs.
// After a zoom the item that cannot zoom further is greyed.
void StitchMenuCommand(WORD id) noexcept
{
    ShellState& s = Shell();
    // Must run after StitchZoom, because it reads the mode and factor the zoom has just set. At
    // factor 8 one item is greyed: zoom in for mode 1, zoom out for ZOOM_REDUCE.
    const auto zoomItems = [&s]() noexcept {
        const HWND view = StitchState().stitchWindow;
        const WORD mode = WORD(ViewGetInfo(view, VI_ZOOM_MODE));
        const int16_t factor = ViewGetInfo(view, VI_ZOOM_FACTOR);
        const UINT in = mode == 1 && factor == 8 ? MF_GRAYED : MF_ENABLED;
        const UINT out = mode == ZOOM_REDUCE && factor == 8 ? MF_GRAYED : MF_ENABLED;
        // EnableMenuItem returns the item's previous state, which is compared with the new one so
        // that the menu bar is redrawn only when an item's greying changes. Going from factor 8 to
        // 7 redraws it, going from 5 to 4 does not.
        const UINT inBefore = EnableMenuItem(s.stitchMenu, CMD_STITCH_ZOOM_IN, MF_BYCOMMAND | in);
        const UINT outBefore = EnableMenuItem(s.stitchMenu, CMD_STITCH_ZOOM_OUT, MF_BYCOMMAND | out);
        if ((inBefore & MF_GRAYED) != (in & MF_GRAYED) || (outBefore & MF_GRAYED) != (out & MF_GRAYED))
            DrawMenuBar(s.frameWindow);
    };
    switch (id) {
        case CMD_STITCH_APPLY:
            StitchManualApply();
            return;
        case CMD_STITCH_ZOOM_IN:
            StitchZoom('i');
            zoomItems();
            return;
        case CMD_STITCH_ZOOM_OUT:
            StitchZoom('o');
            zoomItems();
            return;
        case CMD_STITCH_TRANSPARENCY:
            StitchSetTransparency();
            return;
        case CMD_STITCH_ABORT:
            StitchManualAbort();
            return;
        case CMD_STITCH_HELP:
            s.helpUsed = true;
            HelpShowContext(s.frameWindow, 8274);
            return;
        // Ids outside the stitch menu end here without effect.
        default:
            return;
    }
}

}  // namespace

// Runs the frame's tests in a fixed order, from the host through busy, memory and full-screen
// checks, and hands what passes to RouteCommand. A refused command returns 0, as a finished one
// does, so the caller cannot tell them apart.
LRESULT FrameOnCommand(HWND frame, WORD id, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    const bool host = InRange(id, CMD_HOST_FIRST, CMD_HOST_LAST);
    // The host is asked first, before any shell flag changes. If it takes the command, its reply
    // becomes the message result; otherwise the id goes on through the tests below.
    if (host && HostHandleCommand(frame, id, lParam)) return HostReply();

    s.menuOpen = false;
    s.outlinePaused = false;
    PaintDeferFlush(FALSE);

    // System ids leave before the busy and memory tests, so those tests cannot block them, but
    // after the deferred paints have been flushed.
    if (id >= CMD_SYSTEM_FIRST) return DefFrameProc(frame, s.mdiClient, WM_COMMAND, id, lParam);

    // The full-screen toggle skips the memory test and keeps only the helper test.
    if (id == CMD_FULLSCREEN_TOGGLE) {
        if (s.helperBusy) {
            Beep();
            return 0;
        }
    } else {
        // Close and Exit pass without the memory test, so a user short of memory can still give
        // some back. They are still refused below while the helper is busy.
        if (id != CMD_CLOSE && id != CMD_EXIT && !host && !CheckMemory(1)) return 0;
        if (!host && s.helperBusy) {
            Beep();
            return 0;
        }
    }

    if (id == CMD_FULLSCREEN_TOGGLE) {
        if (!s.activeView) {
            Beep();
            return 0;
        }
        // Outside full screen the toggle becomes the enter command; inside it keeps its id.
        // Entering therefore goes through RouteCommand's resource test, while leaving is exempt
        // from it.
        if (!s.fullScreenActive) id = CMD_FULLSCREEN_ENTER;
    }

    // A high word of 1 marks an accelerator key. In full screen such commands are refused except
    // Undo, while a menu choice, with high word 0, passes.
    if (s.fullScreenActive && HIWORD(lParam) == ACCELERATOR_SOURCE && id != CMD_UNDO) {
        Beep();
        return 0;
    }

    // Help ids up to CMD_HELP_USING leave lastCommandId at the command given before them.
    if (!InRange(id, CMD_HELP_FIRST, CMD_HELP_USING)) s.lastCommandId = id;

    StatusShowImageInfo(s.activeView);
    RouteCommand(frame, id, lParam);
    // Runs after RouteCommand even when that returned early without carrying out the command.
    SelStateChanged();
    return 0;
}

// Special modes come first, then the option toggles, the resource test and PreCheckCommand, and
// last the dispatch by id range. A new command group must be placed with this order in mind, since
// the first matching range wins.
void RouteCommand(HWND frame, WORD id, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    // While stitching, no id reaches the groups below, Close and Exit included; StitchMenuCommand
    // drops those it does not know.
    if (s.stitchMode) {
        StitchMenuCommand(id);
        return;
    }
    if (s.toolDragActive) return;

    // The option is switched before the resource test and keeps its new state even if that test
    // fails. Show Scanning ends here; the other options go on and meet an empty branch in the
    // dispatch.
    if (InRange(id, CMD_AUTO_TONE, CMD_SHOW_SCANNING)) {
        CaptureOptionToggle(id);
        if (id == CMD_SHOW_SCANNING) return;
    }
    // Done before the dispatch, so PreCheckCommand and the edit group see only CMD_UNDO.
    // lastCommandId still holds the id as it arrived.
    if (id == CMD_CONTEXT_UNDO) id = CMD_UNDO;

    // Success is 1 and failures are negative, with the error box already shown, hence the test
    // against 1. Close, Exit and leaving full screen need no new windows and must work when
    // resources are short.
    if (id != CMD_CLOSE && id != CMD_EXIT && id != CMD_FULLSCREEN_TOGGLE &&
        SysCheckResources(TRUE, FALSE, ROUTER_TEST_WINDOWS) < 1)
        return;
    // Close also leaves CurrentCommandId and a pending Paste Into alone; Exit does not.
    if (id != CMD_CLOSE && !PreCheckCommand(id)) return;

    if (InRange(id, CMD_NEW, CMD_EXIT)) {
        FileCommand(frame, id, lParam);
    } else if (InRange(id, CMD_HOST_FIRST, CMD_HOST_LAST) && id < CMD_FILTER_FIRST) {
        // The helper link has refused these already; nothing else serves them.
    } else if (InRange(id, CMD_FILTER_FIRST, CMD_FILTER_LAST)) {
        // The host branch above stops below CMD_FILTER_FIRST so that filter ids reach this call
        // even where the two ranges overlap.
        FilterOnCommand(id);
    } else if (InRange(id, CMD_FULLSCREEN_FIRST, CMD_FULLSCREEN_LAST)) {
        FullScreenCommand(id);
    } else if (InRange(id, CMD_CONVERT_FIRST, CMD_CONVERT_LAST)) {
        ConvertCommand(id);
    } else if (InRange(id, CMD_EDIT_FIRST, CMD_EDIT_LAST)) {
        EditCommand(frame, id, lParam);
        // A rotation by degrees or by a line can leave no selected pixel inside the image.
        if (InRange(id, CMD_EDIT_ROTATE_DEGREE, CMD_EDIT_STRAIGHTEN_V) && s.activeView && IsWindow(s.activeView) &&
            ViewGetInfo(s.activeView, VI_SELECTION_KIND) != 0) {
            // Runs after the edit has changed the image. Only a negative result is a failure: the
            // undo record is then discarded before the error box is shown.
            const int16_t r = SelDropIfEmpty(s.activeView);
            if (r < 0) {
                UndoReset(UNDO_RESET_DISCARD);
                ShowErrorCode(s.activeView, r, DWORD(0), DWORD(0));
            }
        }
    } else if (InRange(id, CMD_TONE_FIRST, CMD_TONE_LAST)) {
        ToneOnCommand(id);
        ViewSyncIndexedColors();
    } else if (InRange(id, CMD_VIEW_FIRST, CMD_VIEW_LAST)) {
        ViewCommand(id);
    } else if (InRange(id, CMD_AUTO_TONE, CMD_SHOW_SCANNING)) {
        // Toggled above.
    } else if (id == CMD_ADD_VIEW) {
        AddView();
    } else if (id == CMD_TILE) {
        SendMessage(s.mdiClient, WM_MDITILE, 0, 0);
    } else if (id == CMD_CASCADE) {
        SendMessage(s.mdiClient, WM_MDICASCADE, 0, 0);
    } else if (id == CMD_ARRANGE_ICONS) {
        SendMessage(s.mdiClient, WM_MDIICONARRANGE, 0, 0);
    } else if (InRange(id, CMD_HELP_FIRST, CMD_HELP_ABOUT)) {
        // About does not count as using help.
        if (id != CMD_HELP_ABOUT) s.helpUsed = true;
        HelpCommand(id);
    } else if (const int16_t effect = EffectFindCommand(id); effect >= 0) {
        // Effects have no fixed range, so they are looked up only after the range tests have
        // failed. Index 0 is a valid effect; a negative one means not found and passes the id to
        // the MDI default.
        EffectRun(effect);
    } else {
        // Among others the Window menu's document list, from 28736 on.
        DefFrameProc(frame, s.mdiClient, WM_COMMAND, id, lParam);
    }
}

int16_t PreCheckCommand(WORD id) noexcept
{
    // Recorded before the paste is finished, and it stays recorded when the command is then
    // dropped.
    CurrentCommandId() = id;
    // A pending Paste Into becomes a plain floating selection before a
    // command that changes the target's pixels; a failure drops the command.
    // (The interactive transform frame is finished here once it is built.)
    const int16_t r = PasteInsideFinish(WM_COMMAND, id);
    if (r < 0) {
        ShowErrorCode(Shell().activeView, r, DWORD(0), DWORD(0));
        return 0;
    }
    return 1;
}

void FileCommand(HWND frame, WORD id, LPARAM lParam) noexcept
{
    ShellState& s = Shell();
    // FrameOnCommand offers the host only ids of the host range, so file commands are offered to
    // it here. A non-zero answer replaces the editor's own handling.
    if (HostHandleCommand(frame, id, lParam)) return;
    switch (id) {
        case CMD_NEW:
            NewImage(frame);
            ViewSyncIndexedColors();
            break;
        case CMD_OPEN:
            OpenImage(frame, OPEN_IN_WINDOW, nullptr);
            ViewSyncIndexedColors();
            break;
        case CMD_RESTORE:
            RestoreImage(frame);
            break;
        case CMD_CLOSE:
            if (s.activeView && IsWindow(s.activeView)) {
                RestoreActiveView();
                // Posted rather than sent: the window closes after this command has returned, so
                // the steps that follow the dispatch still find it alive.
                PostMessage(s.activeView, WM_CLOSE, 0, 0);
            }
            break;
        case CMD_SAVE:
        case CMD_SAVE_AS:
            if (!s.activeView) {
                Beep();
                break;
            }
            SaveImage(ViewGetInfo(s.activeView, VI_DOCUMENT), id == CMD_SAVE_AS ? 1 : 0);
            break;
        case CMD_PRINT:
            if (s.docWindowCount > 0) PrintRunCommand(frame);
            break;
        case CMD_PRINTER_SETUP:
            PrinterRunSetup(frame);
            break;
        case CMD_PREFERENCES:
            CmdPreferences();
            break;
        case CMD_EXIT:
            PostMessage(frame, WM_CLOSE, 0, 0);
            break;
        default:
            // Recent files have a range of ids instead of one case each; what is left goes to the
            // MDI default.
            if (InRange(id, CMD_RECENT_FIRST, CMD_RECENT_LAST))
                OpenRecentFile(id);
            else
                DefFrameProc(frame, s.mdiClient, WM_COMMAND, id, lParam);
            break;
    }
}

void ViewCommand(WORD id) noexcept
{
    ShellState& s = Shell();
    HWND window{};
    // Stays null for ids that switch no bar, which is how the code below tells the two kinds of
    // command apart.
    bool* shown = nullptr;
    switch (id) {
        case CMD_TOOL_BAR:
            window = s.toolWindow;
            shown = &s.toolBarShown;
            break;
        case CMD_STATUS_LINE:
            window = s.statusBar;
            shown = &s.statusLineShown;
            break;
        case CMD_COLOR_PALETTE:
            window = s.colorPanel;
            shown = &s.colorPaletteShown;
            break;
        default:
            break;
    }
    if (shown) {
        *shown = !*shown;
        // The flag has already flipped even if the window does not exist; only showing or hiding
        // depends on the window.
        if (window && IsWindow(window)) ShowWindow(window, *shown ? SW_SHOW : SW_HIDE);
        RECT client{};
        GetClientRect(s.frameWindow, &client);
        // The frame's own size has not changed, so Windows would send no WM_SIZE. Sending one with
        // the current client size, width in the low word and height in the high word, makes the
        // frame lay out its windows again.
        SendMessage(s.frameWindow, WM_SIZE, SIZE_RESTORED,
                    MAKELPARAM(WORD(client.right - client.left), WORD(client.bottom - client.top)));
        return;
    }
    // Only the information commands act without a document window.
    const HWND view = s.activeView && IsWindow(s.activeView) ? s.activeView : HWND{};
    switch (id) {
        case CMD_FIT_IN_WINDOW:
            FitActiveView();
            break;
        case CMD_FULL_SCREEN:
            if (view) FullScreenCommand(CMD_FULLSCREEN_ENTER);
            break;
        case CMD_RULERS:
            // The rulers are switched through the full-screen command group.
            if (view && !IsIconic(view))
                FullScreenCommand(ViewGetInfo(view, VI_RULERS) ? CMD_FULLSCREEN_RULERS_OFF
                                                               : CMD_FULLSCREEN_RULERS_ON);
            break;
        case CMD_IMAGE_INFO:
            CmdImageInfo();
            break;
        case CMD_SYSTEM_INFO:
            CmdSystemInfo();
            break;
        case CMD_COLOR_TABLE:
            if (view) CmdColorTable();
            break;
        default:
            // Ids not listed above are treated as zoom commands, and a minimised window ignores
            // them.
            if (view && !IsIconic(view)) ViewZoomCommand(view, id);
            break;
    }
}

void ConvertCommand(WORD id) noexcept
{
    switch (id) {
        case CMD_CONVERT_BW:
            CmdConvertBw();
            break;
        case CMD_CONVERT_GRAY:
            CmdConvertGray();
            break;
        case CMD_CONVERT_16:
            CmdConvert16();
            break;
        case CMD_CONVERT_256:
            CmdConvert256();
            break;
        case CMD_CONVERT_RGB:
            CmdConvertRgb();
            break;
        default:
            break;
    }
}

// Picks the flag for the id, flips it and makes the menu tick follow. An unknown id returns before
// anything changes.
void CaptureOptionToggle(WORD id) noexcept
{
    ShellState& s = Shell();
    bool* option = nullptr;
    switch (id) {
        case CMD_SHOW_SCANNING:
            option = &s.showScanning;
            break;
        case CMD_AUTO_TONE:
            option = &s.optAutoTone;
            break;
        case CMD_POST_BRIGHTNESS:
            option = &s.optBrightnessContrast;
            break;
        case CMD_POST_TONE:
            option = &s.optToneAdjust;
            break;
        default:
            return;
    }
    *option = !*option;
    CheckMenuItem(FrameMenu(), id, MF_BYCOMMAND | (*option ? MF_CHECKED : MF_UNCHECKED));
    // Switching Auto Tone on asks for its midtone; a cancel switches it off again.
    if (id == CMD_AUTO_TONE && *option && ToneAutoToneDialog() != 1) {
        *option = false;
        // The flag and tick were set before the dialog opened, so a cancel must take back both.
        CheckMenuItem(FrameMenu(), id, MF_BYCOMMAND | MF_UNCHECKED);
    }
    // The notice appears only when one of these two options is switched on, not when it is
    // switched off.
    if (*option && (id == CMD_POST_BRIGHTNESS || id == CMD_POST_TONE))
        ShowMessage(s.frameWindow, IDS_POST_OPTION_ON, 0, 0);
}

}  // namespace fotrel
