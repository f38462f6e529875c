// The frame's command table: opening files (recent and handed over) and the
// open path, transport, the mode switches with overlay, preview and freeze,
// Center and fit mode, tracks, the bars, the driver's dialogs, volume, help
// and the video editor.
#include <cstring>

#include "capture.h"
#include "kernel/desktop.h"
#include "outside/outside.h"

namespace filmgrab {
namespace {

bool Playing() noexcept
{
    return Cap().playState == CMD_PLAY;
}

// The two marker values are ruled out as whole numbers before the high word is looked at, so
// neither can pass for a key press whatever its high word holds.
bool FromAccelerator(LPARAM lParam) noexcept
{
    return lParam != LPARAM_FORCED && lParam != LPARAM_FROM_PANEL && HIWORD(lParam) == LPARAM_ACCELERATOR;
}

// Takes the keyboard focus only while the frame is already the active window, so a command that
// arrives while a dialog or another program is in front does not pull the focus away.
void FocusIfActive(HWND frame) noexcept
{
    if (GetActiveWindow() == frame) SetFocus(frame);
}

void Title(HWND frame, int16_t suffix) noexcept
{
    char title[96];
    wsprintf(title, "%s%s", CapText(IDS_TITLE_PREFIX), CapText(suffix));
    SetWindowText(frame, title);
}

void ShowOpenInEditor(HWND frame, LPCSTR path) noexcept
{
    char format[CAP_MESSAGE_CHARS] = {}, text[CAP_MESSAGE_CHARS + SHELL_PATH_CHARS] = {}, caption[64] = {};
    LoadString(Cap().instance, IDS_OPEN_IN_EDITOR, format, sizeof format);
    LoadString(Cap().instance, CAP_CAPTION_STRING, caption, sizeof caption);
    const WsArg args[1] = {WsArg(path)};
    // The text buffer has room for a full message plus a full path, and its size is passed on so
    // that the formatting stops at its end.
    wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args, 1));
    CapMsgBoxRaw(frame, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------
// Opening

void OpenFailed(HWND frame) noexcept
{
    ShellState& s = Cap();
    // EnterPlaybackMode returns at once while MODE_PLAYBACK is set, so the bit is cleared to make
    // it run in full. With MODE_FILE_OPEN cleared as well it takes its branch for no movie and
    // shows the untitled frame.
    s.mode &= WORD(~(MODE_FILE_OPEN | MODE_PLAYBACK));
    SendMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
}

// Opens the file named in the open-request buffer.
void OpenRequested(HWND frame) noexcept
{
    ShellState& s = Cap();
    // The old movie has to be closed before its record is overwritten on the next line, since the
    // record holds the handles that closing needs.
    if (s.mode & MODE_FILE_OPEN) CapMovieClose();
    s.openMovie = s.openRequest;
    // Opening goes in three stages: the file, then the playback view, then the player. A stage
    // that fails closes the record again, reports, and leaves through OpenFailed, so the mode bits
    // do not claim an open file.
    if (AviOpenFile(&s.openMovie) != 1) {
        MovieClose(&s.openMovie);
        CapMsgShowError(frame, IDS_OPEN_FAILED);
        OpenFailed(frame);
        return;
    }
    if (CapPlaySetupView(&s.openMovie) != 1) {
        MovieClose(&s.openMovie);
        CapMsgShowError(frame, IDS_DISPLAY_FAILED);
        OpenFailed(frame);
        return;
    }
    if (MciOpen(&s.openMovie) != 1) {
        MovieClose(&s.openMovie);
        CapMsgShowError(frame, IDS_OPEN_FAILED);
        OpenFailed(frame);
        return;
    }
    // The name joins the recent files only here, after all three stages have succeeded, so a file
    // that cannot be opened is not added by this path.
    CapRecentAdd(s.openMovie.fileName);
    s.openMovie.frameCounter = 0;
    s.mode |= MODE_FILE_OPEN;
    CapStatusShowFile(&s.openMovie, TRUE);
    CapMenuSetState(MENUSTATE_OPENED, &s.openMovie);
    // Clearing the bit makes the playback command do its whole work even when playback mode was
    // already on, which is how the new movie gets its layout and first picture.
    s.mode &= WORD(~MODE_PLAYBACK);
    SendMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
    // Posted, not sent, so that playing starts from the message queue after this command has
    // finished.
    if (s.prefs.autoPlay == 1) PostMessage(frame, WM_COMMAND, CMD_PLAY, 0);
}

void OpenRecent(HWND frame, WORD command) noexcept
{
    ShellState& s = Cap();
    s.openRequest = MovieRecord{};
    char* path = s.openRequest.fileName;
    // The list counts from 1: CMD_RECENT_FIRST gives entry 1, the command after it entry 2. A
    // result of zero or less means there is no such entry, and the command ends without a message.
    if (CapRecentGet(WORD(command - (CMD_RECENT_FIRST - 1)), path, sizeof s.openRequest.fileName) <= 0)
        return;
    // With MMIO_EXIST the call only tests for the file and gives back a flag instead of an open
    // handle, so there is nothing to close afterwards.
    if (mmioOpen(path, nullptr, MMIO_EXIST | MMIO_DENYNONE)) {
        if (!AviProbe(path)) {
            s.errorCode = CAPERR_NOT_AVI;
            CapMsgShowError(frame, IDS_OPEN_FAILED);
            return;
        }
        OpenRequested(frame);
        return;
    }
    // A file that is not on disk may still be one the editor holds. The user is then told so, and
    // the error for a missing file is kept for the remaining case.
    if (CapAskEditorHasFile(path)) {
        ShowOpenInEditor(frame, path);
        return;
    }
    s.errorCode = CAPERR_NO_FILE;
    CapMsgShowError(frame, IDS_OPEN_FAILED);
}

void OpenNamed(HWND frame, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    // A nonzero lParam carries a path that is copied into a fresh request. With zero the request
    // buffer is used as it stands, so the sender must have filled in the name beforehand; an empty
    // name ends the command quietly.
    if (lParam) {
        s.openRequest = MovieRecord{};
        if (CapCopySentPath(lParam, s.openRequest.fileName, sizeof s.openRequest.fileName) != 1) {
            s.openRequest.fileName[0] = 0;
            s.errorCode = CAPERR_NO_FILE;
            CapMsgShowError(frame, IDS_OPEN_FAILED);
            return;
        }
    }
    if (!s.openRequest.fileName[0]) return;
    OpenRequested(frame);
}

// ---------------------------------------------------------------------------
// Modes

// Leaves the mode that is active, before another is entered.
void LeaveMode(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (s.mode & MODE_CAPTURE) {
        if (s.mode & MODE_OVERLAY) CapDrvOverlayOff();
        // Entering capture mode from playback closed the player in the branch below but kept the
        // movie record and MODE_FILE_OPEN. The player is therefore opened again here, and if that
        // fails the movie is given up and the bit cleared.
        if ((s.mode & MODE_FILE_OPEN) && MciOpen(&s.openMovie) != 1) {
            CapMsgShowError(frame, IDS_OPEN_FAILED);
            CapMovieClose();
            s.mode &= WORD(~MODE_FILE_OPEN);
        }
        CapDrvSourceStream(FALSE);
        // MODE_OVERLAY and MODE_PREVIEW stay set on purpose of the next entry: EnterCaptureMode
        // reads them to bring back the display that was last in use.
        s.mode &= WORD(~MODE_CAPTURE);
    } else if ((s.mode & MODE_PLAYBACK) && (s.mode & MODE_FILE_OPEN)) {
        // Only the player is closed. The mode bits are left alone, and the caller replaces
        // MODE_PLAYBACK once the new mode is ready.
        MciClose();
    }
}

// The live buffers, the decompressor and the display format for the driver's format.
bool SetUpLive(HWND frame) noexcept
{
    ShellState& s = Cap();
    CapDrvQueryFormat(&s.liveView);
    CapDlgAudioFormat(frame, &s.captureMovie, FALSE);
    // Nothing needs undoing when the decompressor fails to open, whereas a failure in the next
    // step, of the buffers or of the first grabbed frame, releases both the buffers and the
    // decompressor.
    if (CapLiveOpenDecompressor(&s.liveView, &s.captureMovie) != 1) return false;
    if (CapLiveAllocBuffers(&s.liveView) != 1 || CapDrvGrabFrame(&s.liveView, &s.captureMovie) != 1) {
        CapLiveFreeBuffers(&s.liveView);
        CapLiveCloseDecompressor();
        return false;
    }
    CapLiveSetFormat(&s.liveView, nullptr);
    // Set last, after every step has succeeded. Preview, overlay, capture and the palette command
    // all test this bit before they touch the live view.
    s.mode |= MODE_LIVE_READY;
    return true;
}

void EnterCaptureMode(HWND frame, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    // A repeated command is ignored unless it is forced. LPARAM_FORCED lets the mode be entered
    // again after a capture, when MODE_CAPTURE may still be set; without a driver even a forced
    // command does nothing.
    if (((s.mode & MODE_CAPTURE) && lParam != LPARAM_FORCED) || !s.driverPresent) return;
    // Sent, not posted, so that playback has been told to stop before LeaveMode closes the player.
    if (Playing()) SendMessage(frame, WM_COMMAND, CMD_STOP, LPARAM_FORCED);
    LeaveMode(frame);
    if (!(s.mode & MODE_LIVE_READY) && !SetUpLive(frame)) {
        CapMsgShowError(frame, IDS_CAPTURE_MODE_FAILED);
        // LeaveMode has just closed the player, so an open movie needs it back before playback
        // mode is entered again.
        if (s.mode & MODE_FILE_OPEN) MciOpen(&s.openMovie);
        s.mode &= WORD(~MODE_PLAYBACK);
        PostMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
        return;
    }
    CapShellLayoutVideo(&s.liveView);
    s.mode = WORD((s.mode & ~MODE_PLAYBACK) | MODE_CAPTURE);
    CapDrvSourceStream(TRUE);
    // The display command runs its checks afresh.
    if (s.mode & MODE_OVERLAY) {
        // ChooseOverlay and ChoosePreview both return early when their own bit is already set in
        // capture mode. The bit is dropped first so that the posted command does its work, and
        // posting lets the rest of this switch finish before it runs.
        s.mode &= WORD(~MODE_OVERLAY);
        PostMessage(frame, WM_COMMAND, CMD_OVERLAY, 0);
    } else if (s.mode & MODE_PREVIEW) {
        s.mode &= WORD(~MODE_PREVIEW);
        PostMessage(frame, WM_COMMAND, CMD_PREVIEW, 0);
    }
    CapMenuSetState(MENUSTATE_CAPTURE_MODE, &s.openMovie);
    CapStatusShowFile(nullptr, FALSE);
}

void EnterPlaybackMode(HWND frame) noexcept
{
    ShellState& s = Cap();
    // Callers that want the mode set up afresh, for a new movie or after a failure, must clear
    // MODE_PLAYBACK before sending the command.
    if (s.mode & MODE_PLAYBACK) return;
    // The picture is unfrozen while MODE_CAPTURE is still set, because ToggleFreeze ignores the
    // command outside capture mode and the menu label and panel button would keep the frozen
    // state.
    if (s.frozen && (s.mode & MODE_CAPTURE)) SendMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
    s.frozen = 0;
    // Must follow the unfreezing above, which starts the preview timer again when preview is on.
    CapPreviewTimerStop();
    // LeaveMode can clear MODE_FILE_OPEN when the player does not reopen, so the test for an open
    // movie further down has to come after this call.
    if (s.mode & MODE_CAPTURE) LeaveMode(frame);
    s.mode |= MODE_PLAYBACK;
    CapMenuSetState(MENUSTATE_PLAYBACK_MODE, &s.openMovie);
    CapShellLayoutVideo(&s.playView);
    if (s.mode & MODE_FILE_OPEN) {
        s.playState = CMD_STOP;
        const MCIERROR e = MciSeek(&s.openMovie);
        if (e) {
            char text[CAP_DETAIL_CHARS] = {};
            mciGetErrorString(e, text, sizeof text);
            CapMsgBox(frame, IDS_PLAY_FAILED, text);
            CapMovieClose();
            // With both bits cleared the posted command runs this function once more and ends in
            // the untitled branch. It cannot fail on the same movie again, because the seek is
            // tried only while a file is open.
            s.mode &= WORD(~(MODE_FILE_OPEN | MODE_PLAYBACK));
            PostMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
            return;
        }
        CapMovieRepaint(s.videoWindow);
        CapMovieRepaint(s.videoWindow);
        CapStatusShowFile(&s.openMovie, TRUE);
        return;
    }
    Title(frame, IDS_UNTITLED);
    InvalidateRect(s.videoWindow, nullptr, FALSE);
    CapStatusModeText(CMD_PLAYBACK_MODE);
}

void RealizeLive(HWND frame) noexcept
{
    ShellState& s = Cap();
    // Only an 8-bit display format needs its palette realized. The second argument tells whether
    // the frame is in the background, that is, not the active window.
    if (s.liveView.displayDepth == 8) CapLiveRealize(&s.liveView, GetActiveWindow() != frame);
}

void ChoosePreview(HWND frame, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    if ((s.mode & MODE_PLAYBACK) || ((s.mode & MODE_CAPTURE) && (s.mode & MODE_PREVIEW)) ||
        !(s.mode & MODE_LIVE_READY))
        return;
    // Unfreezing comes before the mode bits change, so that ToggleFreeze still acts on the display
    // that was frozen. A forced command skips this and keeps the frozen state.
    if (lParam != LPARAM_FORCED && s.frozen) SendMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
    CapMenuSetState(MENUSTATE_PREVIEW, &s.openMovie);
    if (s.mode & MODE_OVERLAY) CapDrvOverlayOff();
    s.mode = WORD((s.mode & ~MODE_OVERLAY) | MODE_PREVIEW);
    RealizeLive(frame);
    CapStatusModeText(CMD_PREVIEW);
    // A forced command can arrive here still frozen. One timer message is then sent by hand and
    // the timer itself stays off, so the picture is not run live.
    if (s.frozen)
        SendMessage(frame, WM_TIMER, TIMER_PREVIEW, 0);
    else
        CapPreviewTimerStart();
}

void ChooseOverlay(HWND frame) noexcept
{
    ShellState& s = Cap();
    // Overlay needs the live view set up and the driver's external output channel; the command is
    // ignored in playback mode and when overlay is already on.
    if ((s.mode & MODE_PLAYBACK) || (s.mode & MODE_OVERLAY) || !(s.mode & MODE_LIVE_READY) || !s.externalOut)
        return;
    if (s.frozen) SendMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
    CapMenuSetState(MENUSTATE_OVERLAY, &s.openMovie);
    // The bits change before the repaint below, because UpdateWindow has the window painted at
    // once and the painting would otherwise still see the old mode.
    s.mode = WORD((s.mode & ~MODE_PREVIEW) | MODE_OVERLAY);
    for (int i = 0; i < 2; ++i) {
        InvalidateRect(s.videoWindow, nullptr, FALSE);
        UpdateWindow(s.videoWindow);
    }
    // If preview was frozen, the unfreezing above started its timer again, so the timer is stopped
    // after that step.
    CapPreviewTimerStop();
    CapStatusModeText(CMD_OVERLAY);
}

void ToggleFreeze(HWND frame, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    if (!(s.mode & MODE_CAPTURE)) return;  // the item and its label belong to capture mode
    s.frozen = s.frozen ? 0 : 1;
    // A command that came from the panel is not echoed back to it; one from the menu or from
    // another function is.
    if (lParam != LPARAM_FROM_PANEL) CapPanelSetState(CMD_FREEZE, s.frozen);
    // The item is found by position, since in capture mode the place of Play in the Control menu
    // carries CMD_FREEZE. The label names what the next click does, so a frozen picture offers to
    // unfreeze.
    if (const HMENU control = GetSubMenu(GetMenu(frame), MENU_CONTROL))
        ModifyMenu(control, MENU_CONTROL_PLAY, MF_BYPOSITION | MF_STRING, CMD_FREEZE,
                   CapText(s.frozen ? IDS_UNFREEZE : IDS_FREEZE));
    if (s.mode & MODE_PREVIEW) {
        InvalidateRect(s.videoWindow, nullptr, FALSE);
        if (s.frozen)
            CapPreviewTimerStop();
        else
            CapPreviewTimerStart();
    } else if (s.mode & MODE_OVERLAY) {
        if (!s.frozen) {
            for (int i = 0; i < 2; ++i) {
                InvalidateRect(s.videoWindow, nullptr, FALSE);
                UpdateWindow(s.videoWindow);
            }
        } else {
            // The overlay cannot simply be paused: it is switched off, and one grabbed frame is
            // drawn in its place to stand as the frozen picture. If the grab fails, nothing is
            // drawn.
            CapDrvOverlayOff();
            if (CapDrvGrabFrame(&s.liveView, &s.captureMovie) == 1) {
                RealizeLive(frame);
                CapLiveDraw(&s.liveView);
            }
        }
    }
    SetFocus(frame);
}

LRESULT Center(HWND frame) noexcept
{
    ShellState& s = Cap();
    // Outside capture mode nothing moves and the current fit state is returned unchanged.
    if (!(s.mode & MODE_CAPTURE)) return s.fitMode;
    const int16_t border = GetSystemMetrics(SM_CXFRAME), borderY = GetSystemMetrics(SM_CYFRAME);
    const int16_t caption = GetSystemMetrics(SM_CYCAPTION), menu = GetSystemMetrics(SM_CYMENU);
    const int16_t panel = s.panelShown ? SHELL_PANEL_HEIGHT : int16_t(0);
    // The frame is the picture plus its borders, but at least 360 by 280. With 4-pixel borders a
    // picture 320 wide needs 328 and gets 360, while one 640 wide gets 648.
    const int16_t w = int16_t(std::max<int>(360, s.pictureWidth + 2 * border));
    const int16_t h = int16_t(std::max<int>(280, s.pictureHeight + caption + 2 * borderY + menu +
                                                     (s.statusShown ? CapStatusHeight() : 0) + panel));
    const int16_t sw = int16_t(s.screenWidth), sh = int16_t(s.screenHeight);
    s.fitMode = 0;
    if (IsZoomed(frame)) ShowWindow(frame, SW_RESTORE);
    // Three cases follow. A frame no taller than the screen is centred, so a height of 500 on a
    // screen of 768 starts at row 134. A taller one fills the screen if the picture is smaller
    // than the screen in either direction. Otherwise the picture covers the screen both ways and
    // fit mode begins.
    if (h <= sh) {
        MoveWindow(frame, int16_t((sw - w) / 2), int16_t((sh - h) / 2), w, h, TRUE);
    } else if (s.pictureWidth < s.screenWidth || s.pictureHeight < s.screenHeight) {
        MoveWindow(frame, 0, 0, sw, sh, TRUE);
    } else {
        // The picture starts at the screen's top edge, the frame above it.
        s.fitMode = 1;
        // The rectangle is stored before the frame is moved, and after a maximized frame has been
        // restored, so it holds the ordinary window position.
        GetWindowRect(frame, &s.fitSaved);
        SetScrollRange(s.viewWindow, SB_HORZ, 0, 0, TRUE);
        SetScrollRange(s.viewWindow, SB_VERT, 0, 0, TRUE);
        // The control panel counts only when it is shown at the top, for only then does it lie
        // above the picture. With a border of 4, a caption of 19 and a menu of 19 the sum is 42,
        // and the frame is placed at row -42.
        const int16_t above =
            int16_t(borderY + caption + menu + (s.panelShown && s.prefs.toolTop == 1 ? panel : 0));
        MoveWindow(frame, int16_t((sw - w) / 2), int16_t(-above), w, h, TRUE);
    }
    return s.fitMode;
}

void ToggleBar(HWND frame, bool status) noexcept
{
    ShellState& s = Cap();
    // A reference, so the toggle below changes the shared state itself, and the WM_MOVE handling
    // that follows already finds the new value.
    WORD& shown = status ? s.statusShown : s.panelShown;
    const HWND window = status ? s.statusWindow : s.panelWindow;
    shown = shown ? 0 : 1;
    if (!shown) {
        ShowWindow(window, SW_HIDE);
        SendMessage(frame, WM_MOVE, 0, 0);
    } else {
        // The order is reversed against hiding: the frame gets its WM_MOVE first and the bar is
        // shown afterwards, so it does not appear before that handling has run.
        SendMessage(frame, WM_MOVE, 0, 0);
        ShowWindow(window, SW_SHOW);
    }
    const WORD command = status ? CMD_STATUS_BAR : CMD_CONTROL_PANEL;
    const int16_t label =
        status ? (shown ? IDS_HIDE_STATUS : IDS_SHOW_STATUS) : (shown ? IDS_HIDE_PANEL : IDS_SHOW_PANEL);
    char text[64] = {};
    LoadString(s.instance, label, text, sizeof text);
    // The label offers the opposite of the present state, and the command number is passed again
    // because ModifyMenu replaces the item's identifier along with its text.
    ModifyMenu(GetMenu(frame), command, MF_BYCOMMAND | MF_STRING, command, text);
    WritePrivateProfileString(SECTION_MAIN, status ? "ShowStatus" : "ShowCtlBar", shown ? "1" : "0",
                              SHELL_INI);
}

void VideoFormat(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (s.captureMovie.capturing) return;
    CapDrvDialog(frame, s.videoIn, VIDEO_IN);
    if (CapDrvQueryFormat(&s.liveView) != 1) {
        // Without this the posted command would be ignored as a repeat. MODE_LIVE_READY is left as
        // it is, so a live view that was already set up is kept.
        s.mode &= WORD(~MODE_CAPTURE);
        PostMessage(frame, WM_COMMAND, CMD_CAPTURE_MODE, 0);
        return;
    }
    if (s.mode & MODE_LIVE_READY) {
        // The buffers and the decompressor belong to the previous format, so they are released
        // before the driver's new one is put to use.
        CapLiveFreeBuffers(&s.liveView);
        CapLiveCloseDecompressor();
    }
    // With MODE_LIVE_READY cleared, EnterCaptureMode calls SetUpLive and builds everything again
    // for the new format; with MODE_CAPTURE cleared it does not take the command for a repeat.
    s.mode &= WORD(~(MODE_CAPTURE | MODE_LIVE_READY));
    SendMessage(frame, WM_COMMAND, CMD_CAPTURE_MODE, 0);
}

// ---------------------------------------------------------------------------
// Volume

void SetVolumeLevel(int level) noexcept
{
    // Rounds to the nearest ten: 44 becomes 40, 47 becomes 50. Level 50 then gives 32767 and level
    // 100 gives 65535, the top of a channel's range.
    level = (level + 5) / 10 * 10;
    const WORD v = WORD(DWORD(level) * 65535 / 100);
    // Both channels get the same value, so a difference between left and right is lost with the
    // first change made here.
    waveOutSetVolume(0, MAKELONG(v, v));
    CapStatusVolume(MAKELONG(v, v));
}

void StepVolume(HWND frame, bool up) noexcept
{
    const HMENU control = GetSubMenu(GetMenu(frame), MENU_CONTROL);
    // GetMenuState returns all bits set for an item that does not exist, so the test for a grayed
    // item covers a missing one too.
    if (!control || (GetMenuState(control, MENU_CONTROL_VOLUME, MF_BYPOSITION) & MF_GRAYED)) return;
    DWORD volume = 0;
    waveOutGetVolume(0, &volume);
    const DWORD louder = std::max<DWORD>(LOWORD(volume), HIWORD(volume));
    // Full volume comes out as 99 and a stored 50 as 49, because the division rounds down.
    // SetVolumeLevel makes up for it: one step up from 49 is 59, which becomes 60, and one step
    // down is 39, which becomes 40.
    const int level = int(louder * 100 / 65536);
    SetVolumeLevel(up ? std::min(level + 10, 100) : std::max(level - 10, 0));
}

// ---------------------------------------------------------------------------
// The other programs

void RunImageEditor() noexcept
{
    CapCursorWait();
    // The program name comes from the string table, and a fixed name is used when that entry is
    // empty.
    WinExec(CapText(IDS_IMAGE_EDITOR)[0] ? CapText(IDS_IMAGE_EDITOR) : "fotrel.exe", SW_SHOWNORMAL);
    CapCursorArrow();
}

LRESULT RunVideoEditor(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (!CapHasSplicon()) {
        s.errorCode = 0;
        CapMsgBox(frame, IDS_NO_VIDEO_EDITOR, nullptr);
        // After a capture the movie was meant for the editor. Without an editor it is opened here
        // instead, by the same command that CaptureFinished posts when no hand-over is wanted.
        if (s.handOver) PostMessage(frame, WM_COMMAND, CMD_RECENT_FIRST, 0);
        return 0;
    }
    CapCursorWait();
    char path[SHELL_PATH_CHARS] = {};
    const bool playback = (s.mode & MODE_PLAYBACK) != 0;
    // The name is copied before the movie is closed and its record reset below. If there is no
    // movie to pass on, the path stays empty and the editor is started without one.
    if (((s.mode & MODE_FILE_OPEN) && playback) || s.handOver)
        lstrcpyn(path, s.openMovie.fileName, sizeof path);
    if (playback && (s.mode & MODE_FILE_OPEN)) CapMovieClose();  // the editor is to open the file
    char format[32] = {}, command[sizeof format + sizeof path];
    LoadString(s.instance, IDS_VIDEO_EDITOR, format, sizeof format);
    const WsArg args[1] = {WsArg(static_cast<LPCSTR>(path))};
    wvsprintfn(command, sizeof command, format, std::span<const WsArg>(args, 1));
    WinExec(command, SW_SHOWNORMAL);
    if (playback) {
        // By the time the posted command runs, MODE_FILE_OPEN has been cleared as well, so
        // playback mode is set up again with no movie.
        s.mode &= WORD(~MODE_PLAYBACK);
        PostMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
    }
    s.mode &= WORD(~MODE_FILE_OPEN);
    if (s.handOver) {
        s.handOver = 0;
        // The editor now has the file just captured, so the capture record moves on to another
        // name, which is also written to the settings.
        CapNextCaptureName(s.captureMovie.fileName);
        WritePrivateProfileString(SECTION_CAPTURE, "File", s.captureMovie.fileName, SHELL_INI);
        // Forced, because capture mode may still be on. When the playback command was posted
        // above, this one is queued behind it, so the program ends up in capture mode.
        PostMessage(frame, WM_COMMAND, CMD_CAPTURE_MODE, LPARAM_FORCED);
        s.openMovie = MovieRecord{};
    } else {
        s.openMovie = MovieRecord{};
        Title(frame, IDS_UNTITLED);
    }
    CapCursorArrow();
    return 1;
}

// ---------------------------------------------------------------------------
// Transport

void Play(HWND frame, WORD command, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    // In capture mode the Play key freezes and unfreezes the picture. This holds for the
    // accelerator only; Play from the panel or a forced Play goes on to the checks below.
    if (command == CMD_PLAY && FromAccelerator(lParam) && (s.mode & MODE_CAPTURE)) {
        PostMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
        return;
    }
    // Changed before the panel is told, so that the panel and the player both receive the pause.
    if (command == CMD_PLAY && Playing()) command = CMD_PAUSE;
    if (!(s.mode & MODE_FILE_OPEN)) return;
    if (lParam != LPARAM_FROM_PANEL) CapPanelEnable(command);
    FocusIfActive(frame);
    MciPlayCommand(command, lParam);
}

void Seek(HWND frame, WORD command, LPARAM lParam) noexcept
{
    // When the low word is zero and the movie is playing, Play is posted so that it is queued
    // behind the seek carried out below. LPARAM_FORCED keeps it from being read as a key press.
    if (LOWORD(lParam) == 0 && Playing()) PostMessage(frame, WM_COMMAND, CMD_PLAY, LPARAM_FORCED);
    FocusIfActive(frame);
    MciPlayCommand(command, lParam);
}

void ToggleRepeat(HWND frame, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    s.repeat = s.repeat ? 0 : 1;
    CheckMenuItem(GetMenu(frame), CMD_REPEAT, MF_BYCOMMAND | (s.repeat ? MF_CHECKED : MF_UNCHECKED));
    if (lParam != LPARAM_FROM_PANEL) CapPanelSetState(CMD_REPEAT, s.repeat);
}

void Help(HWND frame, UINT command, LPARAM data) noexcept
{
    Cap().helpUsed = 1;
    WinHelp(frame, CapText(IDS_HELP_FILE), command, data);
}

// ---------------------------------------------------------------------------
// Capture

void Capture(HWND frame, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    if (!(s.mode & MODE_LIVE_READY) || s.captureMovie.capturing) return;
    if (!CapDlgCaptureSettings(&s.captureMovie, s.prefs.setting == 1 ? TRUE : FALSE)) {
        // Only a forced command goes back to playback mode when the settings are cancelled; an
        // ordinary one leaves the mode as it was.
        if (lParam == LPARAM_FORCED) PostMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
        return;
    }
    // The capture functions are handed this same openMovie record for the result, so the movie in
    // it is closed first.
    if (s.mode & MODE_FILE_OPEN) CapMovieClose();
    if (s.frozen) SendMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
    // The other methods are started through a message to the frame, while the manual method runs
    // right here.
    if (s.captureMovie.capture.method != CAP_METHOD_MANUAL) {
        SendMessage(frame, MSG_START_CAPTURE, 0, 0);
        return;
    }
    // Cleared before the run, so that a nonzero value afterwards comes from this run. The error
    // message is then left out.
    s.engine.escFlag = 0;
    if (CapManualRun(&s.openMovie, &s.playView, &s.captureMovie, &s.liveView) < 0) {
        if (!s.engine.escFlag) CapMsgShowError(frame, IDS_CONTINUE_FAILED);
        if (s.mode & MODE_PREVIEW) CapPreviewTimerStart();
    } else {
        CapPreviewTimerStop();
    }
}

void CaptureFinished(HWND frame) noexcept
{
    ShellState& s = Cap();
    MessageBeep(0);
    // A manual capture has no stream to finish, since CapManualRun was already given the movie and
    // its playback view. It therefore counts as successful here.
    const bool manual = s.captureMovie.capture.method == CAP_METHOD_MANUAL;
    const int16_t ok = manual ? 1 : CapStreamFinish(&s.captureMovie, &s.liveView, &s.openMovie, &s.playView);
    CapStatusSetMode(STATUS_FIELDS);
    if (!ok) {
        // A failure without a negative error code is passed over without a message, and the
        // program returns to capture mode either way.
        if (s.errorCode < 0) CapMsgShowError(frame, IDS_CONTINUE_FAILED);
        s.errorCode = 0;
        PostMessage(frame, WM_COMMAND, CMD_CAPTURE_MODE, LPARAM_FORCED);
        return;
    }
    if (s.mode & MODE_OVERLAY) CapDrvOverlayOff();
    s.mode |= MODE_FILE_OPEN;
    CapMenuSetState(MENUSTATE_OPENED, &s.openMovie);
    s.engine.dropped = 0;
    if (s.prefs.splicon == 1) {
        // Must be set before the editor command runs: playback mode is off after a capture, and
        // this flag is what then makes RunVideoEditor pass on the movie's name.
        s.handOver = 1;
        PostMessage(frame, WM_COMMAND, CMD_VIDEO_EDITOR, 0);
    } else {
        // Opens the first recent file, so the captured movie must already stand at the head of
        // that list.
        PostMessage(frame, WM_COMMAND, CMD_RECENT_FIRST, 0);
    }
}

void CapturePalette(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (!(s.mode & MODE_LIVE_READY)) return;
    if (s.frozen) SendMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
    if (!CapPaletteRun(&s.liveView)) {
        CapMsgShowError(frame, IDS_PALETTE_FAILED);
        return;
    }
    BITMAPINFOHEADER& f = s.captureMovie.Format();
    // The capture format takes over the live picture's header but keeps its own compression, which
    // is therefore saved before the copy and put back after it.
    const DWORD compression = f.biCompression;
    f = s.liveView.header;
    f.biCompression = compression;
    f.biSize = sizeof(BITMAPINFOHEADER);
    const HDC screen = GetDC(HWND{});
    const bool paletted = screen && GetDeviceCaps(screen, BITSPIXEL) == 8;
    if (screen) ReleaseDC(HWND{}, screen);
    if (paletted) RealizeLive(frame);
}

// Save As: the movie written under a name the user gives, then opened
// from there as the first recent file.
void SaveAs(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (!(s.mode & MODE_FILE_OPEN)) return;
    if (Playing()) Play(frame, CMD_PAUSE, 0);
    char path[MOVIE_FILENAME_CHARS] = {};
    if (!CapSaveAsName(frame, path, sizeof path)) return;
    // Both outcomes leave a movie that was playing paused. Only a finished save changes the list
    // of recent files and opens the new copy in place of the old movie.
    if (MovieSaveRun(path, &s.openMovie) == 1) {
        CapRecentAdd(path);
        SendMessage(frame, WM_COMMAND, CMD_RECENT_FIRST, 0);
        return;
    }
    MovieSaveShowError(frame);
}

// Command 101: the movie chosen in the Open dialog.
void OpenChosen(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (Playing()) Play(frame, CMD_PAUSE, 0);
    s.openRequest = MovieRecord{};
    // Nothing has been closed yet, so cancelling keeps the present movie open, though paused if it
    // was playing.
    if (!CapFileOpenDialog(frame, CMD_OPEN, &s.openRequest)) return;
    OpenRequested(frame);
}

}  // namespace

LRESULT CapShellCommand(HWND frame, WORD command, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    // The recent files and the volume levels are blocks of consecutive command numbers, so they
    // are handled as ranges before the switch.
    if (command >= CMD_RECENT_FIRST && command <= CMD_RECENT_LAST) {
        OpenRecent(frame, command);
        return 0;
    }
    if (command >= CMD_MUTE && command <= CMD_VOLUME_FULL) {
        // The distance from CMD_MUTE counts in steps of ten per cent: CMD_MUTE itself is 0, and
        // the third command after it is 30.
        SetVolumeLevel((command - CMD_MUTE) * 10);
        return 0;
    }
    switch (command) {
        case CMD_OPEN:
            OpenChosen(frame);
            return 0;
        case CMD_SAVE_AS:
            SaveAs(frame);
            return 0;
        case CMD_VIDEO_EDITOR:
            return RunVideoEditor(frame);
        case CMD_PREFERENCES: {
            // The live picture waits while the dialog is up.
            const bool preview = (s.mode & MODE_PREVIEW) && s.previewTimer;
            if (preview) CapPreviewTimerStop();
            CapPrefRun(frame);
            // Restarted only if the timer was running before, so a frozen preview stays frozen
            // after the dialog.
            if (preview) CapPreviewTimerStart();
            return 0;
        }
        case CMD_EXIT:
            SendMessage(frame, WM_CLOSE, 0, 0);
            return 0;
        case CMD_IMAGE_EDITOR:
            RunImageEditor();
            return 0;
        case CMD_OPEN_NAMED_FILE:
            OpenNamed(frame, lParam);
            return 0;
        case CMD_PLAY:
        case CMD_PAUSE:
        case CMD_STOP:
            Play(frame, command, lParam);
            return 0;
        case CMD_REWIND:
        case CMD_FORWARD:
        case CMD_PREVIOUS:
        case CMD_NEXT:
        case CMD_BEGIN:
        case CMD_END:
            Seek(frame, command, lParam);
            return 0;
        case CMD_REPEAT:
            ToggleRepeat(frame, lParam);
            return 0;
        case CMD_VOLUME_DIALOG:
            CapDlgVolume(frame);
            return 0;
        case CMD_CAPTURE_MODE:
            EnterCaptureMode(frame, lParam);
            return 0;
        case CMD_PLAYBACK_MODE:
            EnterPlaybackMode(frame);
            return 0;
        case CMD_PREVIEW:
            ChoosePreview(frame, lParam);
            return 0;
        case CMD_OVERLAY:
            ChooseOverlay(frame);
            return 0;
        case CMD_FREEZE:
            ToggleFreeze(frame, lParam);
            return 0;
        case CMD_CENTER:
            // The result is the fit state, 1 when the picture fills the screen, and it is passed
            // back to the sender.
            return Center(frame);
        case CMD_AUDIO_ONLY:
        case CMD_VIDEO_ONLY:
        case CMD_AUDIO_VIDEO:
            CapShellSetTrack(command);
            InvalidateRect(s.statusWindow, nullptr, FALSE);
            return 0;
        case CMD_INFORMATION:
            if (s.mode & MODE_FILE_OPEN) CapDlgInformation(frame, &s.openMovie);
            return 0;
        case CMD_STATUS_BAR:
            ToggleBar(frame, true);
            return 0;
        case CMD_CONTROL_PANEL:
            ToggleBar(frame, false);
            return 0;
        case CMD_VIDEO_FORMAT:
            VideoFormat(frame);
            return 0;
        case CMD_VIDEO_DISPLAY:
            CapDrvDialog(frame, s.externalOut, VIDEO_EXTERNALOUT);
            return 0;
        case CMD_VIDEO_SOURCE:
            CapDrvDialog(frame, s.externalIn, VIDEO_EXTERNALIN);
            return 0;
        case CMD_AUDIO_FORMAT:
            CapDlgAudioFormat(frame, &s.captureMovie, TRUE);
            return 0;
        case CMD_TO_CLIPBOARD:
        case CMD_TO_EDITOR:
            CapSingleFrameCommand(frame, command);
            return 0;
        case CMD_CAPTURE:
            Capture(frame, lParam);
            return 0;
        case CMD_PALETTE:
            CapturePalette(frame);
            return 0;
        case CMD_DISPLAY_CAPTURING:
            s.prefs.display = s.prefs.display ? 0 : 1;
            CheckMenuItem(GetMenu(frame), CMD_DISPLAY_CAPTURING,
                          MF_BYCOMMAND | (s.prefs.display ? MF_CHECKED : MF_UNCHECKED));
            return 0;
        case CMD_VOLUME_UP:
            StepVolume(frame, true);
            return 0;
        case CMD_VOLUME_DOWN:
            StepVolume(frame, false);
            return 0;
        case CMD_HELP_CONTENTS:
            Help(frame, HELP_INDEX, 0);
            return 0;
        case CMD_HELP_SEARCH:
            Help(frame, HELP_PARTIALKEY, PtrToLParam(""));
            return 0;
        case CMD_HELP_ON_HELP:
            Help(frame, HELP_HELPONHELP, 0);
            return 0;
        case CMD_ABOUT:
            CapDlgAbout(frame);
            return 0;
        case CMD_CAPTURE_FINISHED:
            CaptureFinished(frame);
            return 0;
        default:
            return DefWindowProc(frame, WM_COMMAND, command, lParam);
    }
}

}  // namespace filmgrab
