// The control panel between the menu and the view: its eleven bitmap
// buttons and their commands, the centred layout, the separator lines, the
// panel states, the helpers that set and click a button from the program,
// and the help context under the cursor.
#include "capture.h"

namespace filmgrab {
namespace {

// The window class that CapPanelMakeButton uses as well, so the preview buttons of a dialog behave
// like those of the panel.
constexpr char PANEL_BUTTON_CLASS[] = "nx3d_sbutton";
constexpr int16_t BUTTON_WIDTH = 32, BUTTON_HEIGHT = 28;

// One row of the table. x is counted from the left edge of the button group, not of the panel;
// Layout adds the centring offset.
struct PanelButton {
    WORD id;
    int16_t x;
    DWORD style;
    WORD command;
};
// Row order matters: the row number also indexes the bitmaps and the help topics, and OnButton
// finds a row as id - PANEL_STOP, so the ids must run without gaps in this order. Play and Freeze
// share x 27, since the panel states show one of the two at a time.
constexpr PanelButton PANEL_TABLE[PANEL_BUTTONS] = {
    {PANEL_STOP, 1, 0, CMD_STOP},
    {PANEL_PLAY, 27, SBS_TWO_STATE, CMD_PLAY},
    {PANEL_FREEZE, 27, SBS_TWO_STATE, CMD_FREEZE},
    {PANEL_CAPTURE, 69, SBS_EXTRA_IMAGE, CMD_CAPTURE},
    {PANEL_REWIND, 121, SBS_AUTO_REPEAT, CMD_REWIND},
    {PANEL_FORWARD, 147, SBS_AUTO_REPEAT, CMD_FORWARD},
    {PANEL_PREVIOUS, 173, SBS_AUTO_REPEAT, CMD_PREVIOUS},
    {PANEL_NEXT, 199, SBS_AUTO_REPEAT, CMD_NEXT},
    {PANEL_BEGIN, 225, SBS_AUTO_REPEAT, CMD_BEGIN},
    {PANEL_END, 251, SBS_AUTO_REPEAT, CMD_END},
    {PANEL_REPEAT, 287, SBS_TWO_STATE, CMD_REPEAT},
};
// The transport buttons: Fast Rewind to Repeat.
constexpr WORD TRANSPORT_FIRST = PANEL_REWIND, TRANSPORT_LAST = PANEL_REPEAT;

// Gives null until OnCreate has stored the panel window, and also for a button that could not be
// created. Enable and Show then do nothing, so their callers need no checks.
HWND Button(WORD id) noexcept
{
    const HWND panel = Cap().panelWindow;
    return panel ? GetDlgItem(panel, int16_t(id)) : HWND{};
}

void Enable(WORD id, bool on) noexcept
{
    if (const HWND b = Button(id)) EnableWindow(b, on);
}

void Show(WORD id, bool on) noexcept
{
    if (const HWND b = Button(id)) ShowWindow(b, on ? SW_SHOWNA : SW_HIDE);
}

// Walks the ids by counting, which holds only while Rewind to Repeat stay consecutive.
void EnableTransport(bool on) noexcept
{
    for (WORD id = TRANSPORT_FIRST; id <= TRANSPORT_LAST; ++id) Enable(id, on);
}

bool Shown(HWND window) noexcept
{
    // Reads the window's own style bit. IsWindowVisible would also look at the parents, and every
    // button of a hidden panel would then count as hidden.
    return window && (DWORD(GetWindowLong(window, GWL_STYLE)) & WS_VISIBLE) != 0;
}

// The button that a command's state shows on: the panel's, or the active
// dialog's preview buttons.
HWND CommandButton(WORD command) noexcept
{
    switch (command) {
        case CMD_PLAY:
            return Button(PANEL_PLAY);
        case CMD_REPEAT:
            return Button(PANEL_REPEAT);
        case CMD_FREEZE:
            return Button(PANEL_FREEZE);
        case CMD_PREVIEW_PLAY:
        case CMD_PREVIEW_FREEZE: {
            // The preview buttons carry their command as control id, so the command itself finds
            // them. With another window active the lookup gives null and the callers do nothing.
            const HWND dialog = GetActiveWindow();
            return dialog ? GetDlgItem(dialog, int16_t(command)) : HWND{};
        }
        default:
            return HWND{};
    }
}

// Takes back the extra image that the capturing state sets, and leaves Capture usable only when a
// driver is present.
void CaptureNormal() noexcept
{
    if (const HWND b = Button(PANEL_CAPTURE)) SendMessage(b, SBM_SETEXTRA, 0, 0);
    Enable(PANEL_CAPTURE, Cap().driverPresent != 0);
}

// Hides the buttons, moves the group to the middle of the frame and shows
// them again; Play and Freeze keep whichever of them was showing.
void Layout(HWND panel) noexcept
{
    const ShellState& s = Cap();
    RECT c{};
    // The width comes from the frame; the panel's own is the fallback while there is no frame
    // window.
    GetClientRect(s.frameWindow ? s.frameWindow : panel, &c);
    // In a frame narrower than the group the offset stays 0, so the left end with Stop remains in
    // view and the right end is cut off.
    const int16_t offset = int16_t(std::max(0, (c.right - PANEL_GROUP_WIDTH) / 2));
    const int16_t y = s.prefs.toolTop == 1 ? int16_t(0) : int16_t(2);
    // Must be read before the loop below hides everything, or neither button would come back.
    const bool play = Shown(GetDlgItem(panel, PANEL_PLAY)), freeze = Shown(GetDlgItem(panel, PANEL_FREEZE));
    for (const PanelButton& b : PANEL_TABLE)
        if (const HWND w = GetDlgItem(panel, int16_t(b.id))) ShowWindow(w, SW_HIDE);
    // Positions are worked out from the table each time, so repeated layouts do not drift: with an
    // offset of 100, Play goes to x 127 however often this runs.
    for (const PanelButton& b : PANEL_TABLE)
        if (const HWND w = GetDlgItem(panel, int16_t(b.id)))
            SetWindowPos(w, HWND{}, int16_t(b.x + offset), y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (const PanelButton& b : PANEL_TABLE) {
        // Only Play and Freeze have their visibility kept; the other buttons are shown whatever
        // they were before.
        const bool on = b.id == PANEL_PLAY ? play : b.id == PANEL_FREEZE ? freeze : true;
        if (const HWND w = GetDlgItem(panel, int16_t(b.id)); w && on) ShowWindow(w, SW_SHOWNA);
    }
}

void OnCreate(HWND panel) noexcept
{
    ShellState& s = Cap();
    // Stored first, because Button and the functions built on it reach the panel through this
    // field.
    s.panelWindow = panel;
    // A bitmap that does not load leaves it and the ones after it unloaded.
    for (WORD i = 0; i < PANEL_BUTTONS; ++i) {
        // A button's id is also the resource id of its bitmap.
        s.panel.bitmaps[i] = LoadBitmap(s.instance, MAKEINTRESOURCE(PANEL_TABLE[i].id));
        if (!s.panel.bitmaps[i]) break;
    }
    // Unless toolTop is 1, the buttons start two rows down, which leaves rows 0 and 1 to the
    // separator lines of PaintPanel.
    const int16_t y = s.prefs.toolTop == 1 ? int16_t(0) : int16_t(2);
    for (WORD i = 0; i < PANEL_BUTTONS; ++i) {
        const PanelButton& b = PANEL_TABLE[i];
        // Buttons start at their bare table x and are centred when WM_SIZE reaches Layout. Play
        // and Freeze are both created visible; CapPanelEnable chooses between them.
        const HWND w = CreateWindow(PANEL_BUTTON_CLASS, "", WS_CHILD | WS_VISIBLE | b.style, b.x, y,
                                    BUTTON_WIDTH, BUTTON_HEIGHT, panel, HMENU(b.id), s.instance, nullptr);
        if (!w) continue;
        SendMessage(w, SBM_SETBITMAP, WORD(s.panel.bitmaps[i]), 0);
        SendMessage(w, SBM_SETFONT, 0, 0);
    }
}

void OnDestroy() noexcept
{
    ShellState& s = Cap();
    for (HBITMAP& b : s.panel.bitmaps) {
        if (b) DeleteObject(b);
        // A cleared handle keeps a second pass from deleting the same bitmap twice.
        b = HBITMAP{};
    }
}

void PaintPanel(HWND panel) noexcept
{
    const ShellState& s = Cap();
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(panel, &ps);
    RECT c{};
    GetClientRect(panel, &c);
    const bool top = s.prefs.toolTop == 1;
    // The pair of lines lies on the edge facing the view: for a panel at the top with a client
    // height of 30, white is row 28 and black row 29; otherwise they are rows 0 and 1.
    const int16_t white = top ? int16_t(c.bottom - 2) : int16_t(0),
                  black = top ? int16_t(c.bottom - 1) : int16_t(1);
    const HGDIOBJ old = SelectObject(dc, HPEN(GetStockObject(WHITE_PEN)));
    MoveTo(dc, 0, white);
    // LineTo leaves out its end point, so ending at c.right still paints the last column.
    LineTo(dc, c.right, white);
    SelectObject(dc, HPEN(GetStockObject(BLACK_PEN)));
    MoveTo(dc, 0, black);
    LineTo(dc, c.right, black);
    // The old pen goes back before EndPaint releases the context. The stock pens are not deleted.
    SelectObject(dc, old);
    EndPaint(panel, &ps);
}

// Posting lets the button's message finish before the frame acts on the command, and commands
// posted one after another keep their order.
void Post(WORD command, LPARAM lParam) noexcept
{
    PostMessage(Cap().frameWindow, WM_COMMAND, command, lParam);
}

// A press (code 2, also each repeat) or a release (code 1) of a button.
void OnButton(WORD id, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    const WORD code = HIWORD(lParam);
    if (code != SBN_PRESSED && code != SBN_RELEASED) return;
    const bool press = code == SBN_PRESSED;
    // Both bits are needed: playback mode without an open file leaves Stop, Play, Repeat and the
    // movement buttons without effect.
    const bool movie = (s.mode & MODE_PLAYBACK) && (s.mode & MODE_FILE_OPEN);
    const bool playing = s.playState == CMD_PLAY;
    switch (id) {
        case PANEL_STOP:
            // In capture mode no command is posted; the flag alone carries the request, and the
            // release is ignored.
            if (s.mode & MODE_CAPTURE) {
                if (press) s.escFlag = 1;  // a running capture sees it
                return;
            }
            if (!movie) return;
            if (press)
                Post(CMD_STOP, LPARAM_FROM_PANEL);
            else
                CapPanelEnable(CMD_STOP);
            return;
        case PANEL_PLAY:
            if (!movie) return;
            // A press toggles between play and pause. The release is a message of its own that
            // reads playState afresh and sets the buttons to match; a value other than play or
            // pause counts as stopped.
            if (press)
                Post(playing ? CMD_PAUSE : CMD_PLAY, LPARAM_FROM_PANEL);
            else
                CapPanelEnable(playing || s.playState == CMD_PAUSE ? s.playState : WORD(CMD_STOP));
            return;
        case PANEL_FREEZE:
            // Unlike Play, Freeze needs no movie, as it is the button shown in the capture states.
            if (press)
                Post(CMD_FREEZE, LPARAM_FROM_PANEL);
            else
                CapPanelSetState(CMD_FREEZE, s.frozen);
            return;
        case PANEL_CAPTURE:
            // Capture acts on the release only.
            if (press) return;
            if (s.mode & MODE_PLAYBACK) {
                // The mode change has to be queued ahead of the capture command, so that the frame
                // has left playback when it handles the second one.
                Post(CMD_CAPTURE_MODE, 0);
                Post(CMD_CAPTURE, LPARAM_FORCED);
            } else {
                Post(CMD_CAPTURE, 0);
            }
            return;
        case PANEL_REPEAT:
            if (!movie) return;
            if (press)
                Post(CMD_REPEAT, LPARAM_FROM_PANEL);
            else
                CapPanelSetState(CMD_REPEAT, s.repeat);
            return;
        default:
            if (id < PANEL_REWIND || id > PANEL_END || !movie) return;
            // With Rewind, id - PANEL_STOP is 4, the row that holds CMD_REWIND. lParam travels on
            // unchanged, so the frame receives the button's own notification data.
            if (press)
                Post(PANEL_TABLE[id - PANEL_STOP].command, lParam);
            else if (playing)
                Post(CMD_PLAY, LPARAM_FORCED);  // playback resumes after the move
            return;
    }
}

}  // namespace

LRESULT CALLBACK TOOLBARWNDPROC(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            OnCreate(panel);
            return 0;
        case WM_SIZE:
            Layout(panel);
            return 0;
        case WM_PAINT:
            PaintPanel(panel);
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        case WM_COMMAND:
            // Tested before the button ids, since the relayout request arrives as the same
            // message. The repaint is needed because the separator lines change edge with toolTop.
            if (wParam == CMD_PANEL_RELAYOUT) {
                InvalidateRect(panel, nullptr, TRUE);
                SendMessage(Cap().frameWindow, WM_MOVE, 0, 0);
                Layout(panel);
            } else {
                OnButton(WORD(wParam), lParam);
            }
            return 0;
        default:
            return DefWindowProc(panel, message, wParam, lParam);
    }
}

// Takes two families of values: PANEL_STATE_ values set up the whole panel, while the CMD_ values
// adjust only Play, Stop and Capture on top of that. Unknown values change nothing, and so does a
// call before the panel exists.
void CapPanelEnable(WORD state) noexcept
{
    if (!Cap().panelWindow) return;
    switch (state) {
        case PANEL_STATE_NO_MOVIE:
            EnableTransport(false);
            Show(PANEL_PLAY, true);
            // Play stays visible but disabled here, so that its place in the group is not empty.
            Enable(PANEL_PLAY, false);
            Show(PANEL_FREEZE, false);
            Enable(PANEL_FREEZE, false);
            Enable(PANEL_STOP, false);
            CaptureNormal();
            break;
        case PANEL_STATE_MOVIE:
            EnableTransport(true);
            Enable(PANEL_PLAY, true);
            Show(PANEL_PLAY, true);
            Show(PANEL_FREEZE, false);
            Enable(PANEL_STOP, false);
            CaptureNormal();
            break;
        case PANEL_STATE_CAPTURE:
        case PANEL_STATE_CAPTURING:
            EnableTransport(false);
            Enable(PANEL_PLAY, false);
            Show(PANEL_PLAY, false);
            Show(PANEL_FREEZE, true);
            // Freeze can be used while waiting to capture, but not during the capture itself.
            Enable(PANEL_FREEZE, state == PANEL_STATE_CAPTURE);
            Enable(PANEL_STOP, false);
            if (state == PANEL_STATE_CAPTURE) {
                CaptureNormal();
            } else {
                if (const HWND b = Button(PANEL_CAPTURE)) SendMessage(b, SBM_SETEXTRA, 1, 0);
                // CaptureNormal is not called on this path: it would clear the extra image and
                // enable the button again if a driver is present.
                Enable(PANEL_CAPTURE, false);
            }
            break;
        case CMD_PLAY:
            CapPanelSetState(CMD_PLAY, 1);
            Enable(PANEL_STOP, true);
            Enable(PANEL_CAPTURE, false);
            break;
        case CMD_PAUSE:
        case CMD_STOP:
            CapPanelSetState(CMD_PLAY, 0);
            Enable(PANEL_STOP, false);
            // Playing disabled Capture; it comes back on pause or stop only if a driver is
            // present.
            Enable(PANEL_CAPTURE, Cap().driverPresent != 0);
            break;
        default:
            break;
    }
}

void CapPanelSetState(WORD command, WORD state) noexcept
{
    // Any nonzero state becomes 1, so callers can pass flags such as s.frozen directly.
    if (const HWND b = CommandButton(command)) SendMessage(b, SBM_SETSTATE, state ? 1 : 0, 0);
}

void CapPanelClick(WORD command) noexcept
{
    const HWND b = CommandButton(command);
    if (!b) return;
    // Taken before the click, which may move the focus to the button, and given back at the end.
    const HWND focus = GetFocus();
    // A point of the image: the bottom row, in the middle.
    RECT c{};
    GetClientRect(b, &c);
    // For a client area of 32 by 28 the point is (16, 27). An empty area would give row -1, which
    // is raised to 0.
    const LPARAM at = MAKELPARAM(WORD(c.right / 2), WORD(std::max<int16_t>(0, int16_t(c.bottom - 1))));
    // Sent, not posted, so both halves of the click are done before the focus is restored.
    SendMessage(b, WM_LBUTTONDOWN, SBUTTON_SIMULATED, at);
    SendMessage(b, WM_LBUTTONUP, SBUTTON_SIMULATED, at);
    if (focus) SetFocus(focus);
}

// Returns null on failure. The id should be a preview command, or CommandButton will not find the
// button later; any id but CMD_PREVIEW_PLAY gets the Freeze bitmap and no two-state style. The
// button is a child, so it is destroyed with its parent.
HWND CapPanelMakeButton(HWND parent, WORD id, int16_t x, int16_t y) noexcept
{
    const ShellState& s = Cap();
    const bool play = id == CMD_PREVIEW_PLAY;
    const DWORD style = WS_CHILD | WS_VISIBLE | (play ? DWORD(SBS_TWO_STATE) : DWORD(0));
    const HWND b = CreateWindow(PANEL_BUTTON_CLASS, "", style, x, y, BUTTON_WIDTH, BUTTON_HEIGHT, parent,
                                HMENU(id), s.instance, nullptr);
    if (!b) return HWND{};
    // The panel's bitmaps serve: they live as long as the frame.
    SendMessage(b, SBM_SETBITMAP,
                WORD(s.panel.bitmaps[play ? PANEL_PLAY - PANEL_STOP : PANEL_FREEZE - PANEL_STOP]), 0);
    SendMessage(b, SBM_SETFONT, 0, 0);
    return b;
}

// Returns the help topic under the cursor, or 0 when there is none.
WORD CapPanelHitHelp() noexcept
{
    const ShellState& s = Cap();
    POINT p{};
    GetCursorPos(&p);
    const HWND under = WindowFromPoint(p);
    if (under && under == s.statusWindow) return HELP_STATUS_BAR;
    if (!s.panelWindow || !Shown(s.panelWindow)) return 0;
    // Disabled buttons count too, so the buttons are looked at one by one.
    for (WORD i = 0; i < PANEL_BUTTONS; ++i) {
        const HWND b = Button(PANEL_TABLE[i].id);
        // Passes over the hidden one of Play and Freeze, which lie on the same spot, and also a
        // button that does not exist.
        if (!Shown(b)) continue;
        RECT r{};
        GetWindowRect(b, &r);
        if (!PtInRect(&r, p)) continue;
        WORD index = i;
        // Play normally has topic 1. In capture mode it takes Freeze's topic, 2, and while a movie
        // plays it takes 11, the number after the last table row.
        if (PANEL_TABLE[i].id == PANEL_PLAY) {
            if (s.mode & MODE_CAPTURE)
                index = 2;
            else if (s.playState == CMD_PLAY)
                index = 11;
        }
        return WORD(HELP_PANEL_BASE + index);
    }
    return 0;
}

}  // namespace filmgrab
