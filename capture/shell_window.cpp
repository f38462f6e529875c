// The frame window's procedure: creation and the first mode, the children's
// layout, activation, sizes and cursors, keys and fit mode, menus opening and
// their hints, the video editor's file question, and the close.
#include <cstring>

#include "capture.h"
#include "outside/outside.h"

namespace filmgrab {
namespace {

constexpr int16_t MIN_TRACK_WIDTH = 360, MIN_TRACK_HEIGHT = 280;
// Help topics for menu items: the recent-file entries share one topic, other command ids below
// 1000 are added to the base, so id 120 asks for topic 2120.
constexpr WORD HELP_RECENT_CONTEXT = 2110, HELP_COMMAND_BASE = 2000;

bool Playing() noexcept
{
    return Cap().playState == CMD_PLAY;
}

// Settles how the picture is shown, then which mode to enter. The mode command is posted, not
// sent, so it is handled from the message queue and not inside WM_CREATE.
void ChooseFirstMode(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (!(s.mode & (MODE_OVERLAY | MODE_PREVIEW))) s.mode |= MODE_OVERLAY;
    // Overlay needs externalOut. With neither display bit set and no externalOut, the line above
    // picks overlay and this one turns it into preview.
    if (!s.externalOut && (s.mode & MODE_OVERLAY)) s.mode = WORD((s.mode & ~MODE_OVERLAY) | MODE_PREVIEW);
    // Capture needs both the wish for it and a driver; otherwise the program starts in playback.
    // The mode bits are cleared first, so neither mode counts as entered until the posted command
    // is handled.
    if ((s.mode & MODE_CAPTURE) && s.driverPresent) {
        s.mode &= WORD(~(MODE_CAPTURE | MODE_PLAYBACK | MODE_FILE_OPEN));
        CapDrvQueryFormat(&s.liveView);
        s.pictureWidth = WORD(s.liveView.header.biWidth);
        s.pictureHeight = WORD(s.liveView.header.biHeight);
        PostMessage(frame, WM_COMMAND, CMD_CAPTURE_MODE, 0);
        return;
    }
    s.mode &= WORD(~(MODE_CAPTURE | MODE_PLAYBACK | MODE_FILE_OPEN));
    PostMessage(frame, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
}

// Capture mode with a live overlay: its paint switches the overlay on again.
void RefreshOverlay() noexcept
{
    const ShellState& s = Cap();
    if (!(s.mode & MODE_CAPTURE) || !(s.mode & MODE_OVERLAY) || !(s.mode & MODE_LIVE_READY) ||
        !s.externalOut || s.frozen)
        return;
    // UpdateWindow paints at once instead of leaving the paint to the queue, so the two passes
    // stay two paints and do not merge into one.
    for (int i = 0; i < 2; ++i) {
        InvalidateRect(s.videoWindow, nullptr, FALSE);
        UpdateWindow(s.videoWindow);
    }
}

void AfterMove() noexcept
{
    const ShellState& s = Cap();
    RefreshOverlay();
    if ((s.mode & MODE_PLAYBACK) && (s.mode & MODE_FILE_OPEN)) CapMovieRepaint(s.videoWindow);
}

void OnSize(HWND frame, WPARAM kind) noexcept
{
    ShellState& s = Cap();
    // Minimized, there is no client area worth laying out or painting.
    if (kind == SIZE_MINIMIZED) return;
    InvalidateRect(frame, nullptr, TRUE);
    CapShellLayout(frame);
    if (!s.fitMode) CapViewSetScrollRanges(s.pictureWidth, s.pictureHeight);
    // The layout has placed the video already. It is placed once more because the scroll ranges
    // set in between may change the room in the view.
    CapShellPlaceVideo();
    InvalidateRect(s.viewWindow, nullptr, TRUE);
    AfterMove();
}

void OnMinMaxInfo(MINMAXINFO* info) noexcept
{
    const ShellState& s = Cap();
    if (!info) return;
    info->ptMinTrackSize = POINT{MIN_TRACK_WIDTH, MIN_TRACK_HEIGHT};
    const int16_t border = GetSystemMetrics(SM_CXFRAME), borderY = GetSystemMetrics(SM_CYFRAME);
    if (s.fitMode) {
        // In fit mode the frame grows beyond the screen by its own borders, caption, menu and
        // bars, so the view itself can cover the whole screen. With a screen 640 wide and borders
        // of 4, w is 648.
        const int16_t w = int16_t(s.screenWidth + 2 * border);
        const int16_t h = int16_t(s.screenHeight + 2 * borderY + GetSystemMetrics(SM_CYCAPTION) +
                                  GetSystemMetrics(SM_CYMENU) + (s.statusShown ? CapStatusHeight() : 0) +
                                  (s.panelShown ? SHELL_PANEL_HEIGHT : 0));
        info->ptMaxSize = POINT{w, h};
        // The track size must be raised too, or the system would hold the window to its default
        // largest size.
        info->ptMaxTrackSize = POINT{w, h};
        return;
    }
    // Maximized, the frame's edges lie 4 pixels outside the screen on each side: a width of 640
    // becomes 648, running from -4 to 644.
    info->ptMaxPosition = POINT{-4, -4};
    info->ptMaxSize = POINT{int16_t(s.screenWidth + 8), int16_t(s.screenHeight + 8)};
}

void LeaveFitMode(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (!s.fitMode) return;
    // Cleared before the move, because MoveWindow sends its size messages before it returns, and
    // OnSize and OnMinMaxInfo both go by this flag.
    s.fitMode = 0;
    const RECT& r = s.fitSaved;
    MoveWindow(frame, r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top), TRUE);
}

void ShowHelp(HWND frame, UINT command, LPARAM data) noexcept
{
    // Remembered so that CloseSteps tells the help program to quit only if this program has called
    // it.
    Cap().helpUsed = 1;
    WinHelp(frame, CapText(IDS_HELP_FILE), command, data);
}

void OnKeyDown(HWND frame, WPARAM key) noexcept
{
    if (key != VK_F1) return;
    const WORD context = CapPanelHitHelp();
    if (context)
        ShowHelp(frame, HELP_CONTEXT, context);
    else
        ShowHelp(frame, HELP_INDEX, 0);
}

void OnKeyUp(HWND frame, WPARAM key) noexcept
{
    switch (key) {
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        case VK_RIGHT:
            // Asks for play again when a navigation key is released, but only while the state is
            // play, so a stopped movie is not started by it.
            if (Playing()) PostMessage(frame, WM_COMMAND, CMD_PLAY, LPARAM_FORCED);
            break;
        default:
            break;
    }
}

// The Volume menu's check: the left channel's level in tens.
void CheckVolumeItem(HMENU control) noexcept
{
    const HMENU volume = GetSubMenu(control, MENU_CONTROL_VOLUME);
    if (!volume || (GetMenuState(control, MENU_CONTROL_VOLUME, MF_BYPOSITION) & MF_GRAYED)) return;
    DWORD v = 0;
    waveOutGetVolume(0, &v);
    // Rounds to the nearest ten: 32768 gives 50 and level 5, the full 65535 gives 99 and level 10.
    // The level is then added to CMD_MUTE, so the volume ids must stay consecutive.
    const int level = std::clamp<int>(int((DWORD(LOWORD(v)) * 100 / 65536 + 5) / 10), 0, 10);
    for (WORD id = CMD_MUTE; id <= CMD_VOLUME_FULL; ++id)
        CheckMenuItem(volume, id, MF_BYCOMMAND | MF_UNCHECKED);
    CheckMenuItem(volume, WORD(CMD_MUTE + level), MF_BYCOMMAND | MF_CHECKED);
}

void OnInitMenuPopup(HWND frame, HMENU popup, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    if (HIWORD(lParam)) return;  // the system menu
    const HMENU bar = GetMenu(frame);
    const int16_t position = int16_t(LOWORD(lParam));
    // The position counts within the parent menu, so a submenu can have the same number as a menu
    // on the bar; comparing handles tells them apart.
    if (!bar || GetSubMenu(bar, position) != popup) return;  // a submenu
    switch (position) {
        case MENU_FILE:
            EnableMenuItem(bar, CMD_VIDEO_EDITOR, MF_BYCOMMAND | (CapHasSplicon() ? MF_ENABLED : MF_GRAYED));
            EnableMenuItem(bar, CMD_IMAGE_EDITOR, MF_BYCOMMAND | (CapHasFotrel() ? MF_ENABLED : MF_GRAYED));
            break;
        case MENU_CONTROL:
            CheckVolumeItem(popup);
            if (s.mode & MODE_PLAYBACK) CapMenuSetState(MENUSTATE_PLAY, &s.openMovie);
            break;
        case MENU_CAPTURE:
            // Looked up again at each opening, since the editor may have been started or closed
            // since the last time.
            s.editorFrame = CapFindImageEditor();
            EnableMenuItem(bar, CMD_TO_EDITOR, MF_BYCOMMAND | (s.editorFrame ? MF_ENABLED : MF_GRAYED));
            break;
        default:
            break;
    }
    // Makes OnMenuSelect pass over the first highlight after a menu on the bar opens, so that
    // opening it does not change the volume.
    s.trackMenuOpened = 1;
}

// F1 held while a menu is idle: help for the highlighted item.
void MenuItemHelp(HWND frame) noexcept
{
    // Holds 0 when no command is highlighted, which leads to the help index. Recent files are
    // tested first, as they share one topic.
    const WORD id = Cap().menuItem;
    if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_FIRST + 9)
        ShowHelp(frame, HELP_CONTEXT, HELP_RECENT_CONTEXT);
    else if (id > 0 && id < 1000)
        ShowHelp(frame, HELP_CONTEXT, HELP_COMMAND_BASE + id);
    else
        ShowHelp(frame, HELP_INDEX, 0);
}

void OnMenuSelect(HWND frame, WPARAM item, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    const WORD flags = LOWORD(lParam);
    // Flags of 0xFFFF with no menu handle are the system's sign that the menu has closed.
    const bool closing = flags == 0xFFFF && HIWORD(lParam) == 0;
    // For an item that opens a popup, the value is not a command id, so it is not kept for help.
    s.menuItem = closing || (flags & MF_POPUP) ? 0 : WORD(item);
    if (!closing && !(flags & MF_POPUP) && item >= CMD_MUTE && item <= CMD_VOLUME_FULL && !s.trackMenuOpened)
        PostMessage(frame, WM_COMMAND, item, LPARAM_FORCED);  // the volume follows the highlight
    s.trackMenuOpened = 0;
    // The menu may have covered part of the picture; it is repainted without erasing, which avoids
    // a flash.
    if (closing) InvalidateRect(s.videoWindow, nullptr, FALSE);
}

LRESULT OnQueryFileOpen(LPARAM lParam) noexcept
{
    const ShellState& s = Cap();
    char path[SHELL_PATH_CHARS];
    // The path is copied before the reply, because the sender may run on and free its block as
    // soon as it is answered. The comparison ignores case.
    const bool open = (s.mode & MODE_FILE_OPEN) && CapCopySentPath(lParam, path, sizeof path) == 1 &&
                      lstrcmpi(path, s.openMovie.fileName) == 0;
    // Releases the waiting sender at once; the return value below serves a caller within the same
    // task.
    ReplyMessage(open ? TRUE : FALSE);
    return open ? TRUE : FALSE;
}

void WritePlacement(HWND frame) noexcept
{
    const ShellState& s = Cap();
    // In fit mode the frame is larger than the screen, so the placement from before it is written.
    // Otherwise the normal position is used, which stays right even when the window is minimized
    // or maximized.
    RECT r = s.fitSaved;
    if (!s.fitMode) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof wp;
        GetWindowPlacement(frame, &wp);
        r = wp.rcNormalPosition;
    }
    const struct {
        const char* key;
        int value;
    } keys[] = {{"WinX", r.left}, {"WinY", r.top}, {"Width", r.right - r.left}, {"Height", r.bottom - r.top}};
    for (const auto& k : keys) {
        char number[16];
        wsprintf(number, "%d", k.value);
        WritePrivateProfileString(SECTION_MAIN, k.key, number, SHELL_INI);
    }
}

// What the close does before the window goes: false when a capture runs.
bool CloseSteps(HWND frame) noexcept
{
    // Shared by the close and the end of a session. A running capture stops it before anything is
    // touched. The file and live bits are cleared as their parts are released, so a second call
    // does not release those again.
    ShellState& s = Cap();
    if (s.captureMovie.capturing) return false;
    if (s.mode & MODE_FILE_OPEN) CapMovieClose();
    s.mode &= WORD(~MODE_FILE_OPEN);
    // The overlay goes off while the live buffers it belongs to still exist.
    if ((s.mode & MODE_CAPTURE) && (s.mode & MODE_OVERLAY)) CapDrvOverlayOff();
    if (s.mode & MODE_LIVE_READY) {
        if (s.liveView.displayDepth <= 8) DrawDibEnd(s.drawDib);
        CapLiveFreeBuffers(&s.liveView);
        CapLiveCloseDecompressor();
        s.mode &= WORD(~MODE_LIVE_READY);
    }
    CapPreviewTimerStop();
    CapDrvUnload();
    // Frees the cursor from any confinement, which would otherwise outlast the window.
    ClipCursor(nullptr);
    WritePlacement(frame);
    if (s.helpUsed) WinHelp(frame, CapText(IDS_HELP_FILE), HELP_QUIT, 0);
    s.helpUsed = 0;
    return true;
}

void OnClose(HWND frame) noexcept
{
    ShellState& s = Cap();
    if (!CloseSteps(frame)) return;
    // The custom brush is deleted at shut-down, after the windows are gone.
    const HBRUSH gray = s.grayBrush ? s.grayBrush : HBRUSH(GetStockObject(GRAY_BRUSH));
    // The class brushes are changed while the windows still exist, so no class is left pointing at
    // the custom brush when that is deleted.
    if (s.viewWindow) SetClassWord(s.viewWindow, GCW_HBRBACKGROUND, WORD(gray));
    SetClassWord(frame, GCW_HBRBACKGROUND, WORD(gray));
    DestroyWindow(frame);
}

void OnCreate(HWND frame) noexcept
{
    ShellState& s = Cap();
    s.frameWindow = frame;
    // The records are emptied before the first mode is chosen, since ChooseFirstMode reads the
    // capture format into liveView and a later reset would wipe it.
    s.openMovie = MovieRecord{};
    s.captureMovie = MovieRecord{};
    s.liveView = FrameView{};
    s.playView = FrameView{};
    CapMenuSetState(MENUSTATE_CREATED, &s.openMovie);
    ChooseFirstMode(frame);
}

// A streaming capture (message 976); a capture that did not start puts the
// program back into capture mode, with the box when an error was set.
void StartStreamingCapture(HWND frame) noexcept
{
    ShellState& s = Cap();
    // Zero means that the capture started; everything below is the way back.
    if (CapStreamStart(&s.captureMovie, &s.liveView) == 0) return;
    if (s.errorCode) {
        CapDrvSend(s.videoIn, DVM_STREAM_FINI, 0, 0);
        CapMsgShowError(frame, IDS_START_FAILED);
    }
    CapStatusSetMode(STATUS_FIELDS);
    // The bit is cleared so that the command does not find capture mode already on. It is sent,
    // not posted, so the mode change is handled before this returns.
    s.mode &= WORD(~MODE_CAPTURE);
    SendMessage(frame, WM_COMMAND, CMD_CAPTURE_MODE, 0);
}

}  // namespace

// Returns 1 with the path copied, 0 when there is no readable string, and -1 when it does not fit.
// Except on 1, out is left empty.
int16_t CapCopySentPath(LPARAM lParam, char* out, size_t size) noexcept
{
    if (!out || size == 0) return 0;
    out[0] = 0;
    // Another task's pointer is read only inside a live global block, up to
    // a terminator that lies within it.
    const char* p = LParamToPtr<const char>(lParam);
    const HGLOBAL block = p ? GlobalFindBlock(p, 1) : HGLOBAL{};
    if (!block) return 0;
    const BYTE* base = static_cast<const BYTE*>(GlobalLock(block));
    if (!base) return 0;
    // The bytes from the pointer to the block's end: 10 bytes into a block of 64 leaves 54. If the
    // scan reaches all 54 without a terminator, the string is refused.
    const size_t left = size_t(GlobalSize(block) - DWORD(reinterpret_cast<const BYTE*>(p) - base));
    const size_t n = strnlen(p, left);
    int16_t result = 0;
    if (n < left) {
        // The terminator needs room too: a path of 12 characters fits a buffer of 13 but gives -1
        // for one of 12.
        result = n < size ? 1 : -1;
        if (result == 1) std::memcpy(out, p, n + 1);
    }
    GlobalUnlock(block);
    return result;
}

void CapShellLayout(HWND frame) noexcept
{
    ShellState& s = Cap();
    RECT c{};
    GetClientRect(frame, &c);
    // The bar's height is needed even when it is hidden, because its window is still moved to the
    // bottom edge; statusHeight is what it takes from the view.
    const int16_t bar = CapStatusHeight();
    const int16_t statusHeight = s.statusShown ? bar : int16_t(0);
    const bool top = s.prefs.toolTop == 1;
    const int16_t panelY = top ? int16_t(0) : int16_t(c.bottom - statusHeight - SHELL_PANEL_HEIGHT);
    auto moveStatus = [&] {
        if (s.statusWindow) MoveWindow(s.statusWindow, 0, int16_t(c.bottom - bar), c.right, bar, TRUE);
    };
    auto movePanel = [&] {
        if (s.panelWindow) MoveWindow(s.panelWindow, 0, panelY, c.right, SHELL_PANEL_HEIGHT, TRUE);
    };
    // Growing, the bar goes first so that the panel never covers it.
    if (c.bottom > s.lastClientHeight) {
        moveStatus();
        movePanel();
    } else {
        movePanel();
        moveStatus();
    }
    s.lastClientHeight = c.bottom;
    int16_t viewTop = 0, viewBottom = c.bottom;
    if (s.panelShown && top) viewTop = SHELL_PANEL_HEIGHT;
    if (s.panelShown && !top) viewBottom = int16_t(viewBottom - SHELL_PANEL_HEIGHT);
    // The view gets what the bars leave: with a client height of 300, a panel of 50 and a status
    // bar of 20, it is 230 high. The clamp below keeps a very low window from giving a negative
    // height.
    viewBottom = int16_t(viewBottom - statusHeight);
    if (s.viewWindow) {
        const DWORD style = DWORD(GetWindowLong(s.viewWindow, GWL_STYLE));
        const bool scrolled = (style & (WS_HSCROLL | WS_VSCROLL)) != 0;
        MoveWindow(s.viewWindow, 0, viewTop, c.right, int16_t(std::max<int>(0, viewBottom - viewTop)),
                   scrolled);
    }
    CapShellPlaceVideo();
}

LRESULT CALLBACK SHELLWNDPROC(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    switch (message) {
        case WM_CREATE:
            OnCreate(frame);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_MOVE:
            CapShellLayout(frame);
            AfterMove();
            return 0;
        case WM_SIZE:
            OnSize(frame, wParam);
            return 0;
        case WM_ACTIVATE:
            CapShellPaletteMsg(frame, message, wParam);
            if (LOWORD(wParam) != WA_INACTIVE) {
                if ((s.mode & MODE_PLAYBACK) && (s.mode & MODE_FILE_OPEN) && s.openMovie.audioOn) {
                    DWORD volume = 0;
                    waveOutGetVolume(0, &volume);
                    // The volume belongs to the device and other programs can change it, so the
                    // display is brought up to date on activation.
                    CapStatusVolume(volume);
                }
                SetFocus(frame);
            }
            return 0;
        case WM_QUERYNEWPALETTE:
        case WM_PALETTECHANGED:
            return CapShellPaletteMsg(frame, message, wParam);
        case WM_GETMINMAXINFO:
            OnMinMaxInfo(LParamToPtr<MINMAXINFO>(lParam));
            return 0;
        case WM_SETCURSOR:
            // Hit codes from HTCLIENT to HTMENU take the program's cursor; the sizing borders have
            // higher codes and keep their arrows. TRUE stops the system from setting its own
            // cursor afterwards.
            if ((s.mode & (MODE_CAPTURE | MODE_PLAYBACK)) && LOWORD(lParam) >= HTCLIENT &&
                LOWORD(lParam) <= HTMENU) {
                SetCursor(s.currentCursor ? s.currentCursor : s.arrowCursor);
                return TRUE;
            }
            return DefWindowProc(frame, message, wParam, lParam);
        case WM_KEYDOWN:
            OnKeyDown(frame, wParam);
            return 0;
        case WM_KEYUP:
            OnKeyUp(frame, wParam);
            return DefWindowProc(frame, message, wParam, lParam);
        case WM_CHAR:
            // In fit mode any character leaves it and escFlag stays as it was. Otherwise the flag
            // tells whether the latest character was Escape.
            if (s.fitMode)
                LeaveFitMode(frame);
            else
                s.escFlag = wParam == VK_ESCAPE ? 1 : 0;
            return DefWindowProc(frame, message, wParam, lParam);
        case WM_SYSCOMMAND:
            // The low four bits of the command are used by the system and must be masked off
            // before comparing.
            if ((wParam & 0xFFF0) == SC_TASKLIST) LeaveFitMode(frame);
            return DefWindowProc(frame, message, wParam, lParam);
        case WM_CLOSE:
            OnClose(frame);
            return 0;
        case WM_ENDSESSION:
            // The session ends without a close: the driver is released and the
            // placement written all the same.
            if (wParam) CloseSteps(frame);
            return 0;
        case WM_INITMENUPOPUP:
            OnInitMenuPopup(frame, HMENU(WORD(wParam)), lParam);
            return 0;
        case WM_MENUSELECT:
            OnMenuSelect(frame, wParam, lParam);
            ShowMenuHint(frame, message, wParam, lParam);
            return 0;
        case WM_ENTERIDLE:
            ShowMenuHint(frame, message, wParam, lParam);
            // A negative key state means that F1 is down. The menu's own loop takes the keys, so
            // OnKeyDown does not see this one.
            if (wParam == MSGF_MENU && GetKeyState(VK_F1) < 0) MenuItemHelp(frame);
            return 0;
        case WM_TIMER:
            if (wParam == TIMER_PREVIEW) {
                if (s.mode & MODE_CAPTURE)
                    CapLiveTimerTick();
                else if (s.mode & MODE_PLAYBACK)
                    CapPlayTimerTick();
            }
            return 0;
        case MM_MCINOTIFY:
            CapPlayNotify(wParam);
            return 0;
        case MSG_START_CAPTURE:
            StartStreamingCapture(frame);
            return 0;
        case MSG_QUERY_FILE_OPEN:
            return OnQueryFileOpen(lParam);
        case WM_COMMAND:
            return CapShellCommand(frame, WORD(wParam), lParam);
        default:
            return DefWindowProc(frame, message, wParam, lParam);
    }
}

}  // namespace filmgrab
