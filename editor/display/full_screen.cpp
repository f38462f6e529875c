// The full-screen view: a popup over the whole screen that takes over the
// active document's view with a canvas of its own, entered from the View
// menu and left with Esc; and the rulers switched on and off.
#include <algorithm>

#include "display.h"
#include "editor/document/document.h"
#include "editor/tools/tools.h"
#include "kernel/task_hooks.h"
#include "windows.h"

namespace fotrel {

namespace {

// Shows the active document's view in a screen-sized popup and later puts it back.
// FullScreenCommand starts Enter, which registers the classes and creates the popup; PopupCreate
// then lends the document's view to the popup and swaps in a new canvas. Leave moves the tool
// windows out, and its DestroyWindow call runs PopupDestroy, which returns the original canvas.
// The thread's state carries the handles and the maximised flag between these steps. While the
// popup lives, the two window procedures pass scrolling, keys, mouse and painting on to the view
// functions and the DisplayPort callbacks, which may be null.
constexpr int16_t ERR_NO_SYSTEM_RESOURCE = -64;
constexpr const char* POPUP_CLASS = "FR_FScreen";
constexpr const char* CANVAS_CLASS = "FR_CFScreen";
constexpr UINT OUTLINE_TIMER = 2;
constexpr WORD CMD_UNDO_ID = 8208;

thread_local FullScreenState state{};

// This also clears registered, so the next Enter registers both window classes again.
void FullScreenReset() noexcept
{
    state = FullScreenState{};
}
const DesktopResetHookRegistration resetFullScreen(FullScreenReset, HOOK_ORDER_MEMORY - 2);

// The view scope ends before the handle is returned, so callers don't hold the view open during
// their window calls.
HWND CanvasOf(HWND window) noexcept
{
    ViewScope v(window);
    return v ? v->canvas : HWND{};
}

bool Visible(HWND window) noexcept
{
    return window && IsWindow(window) && IsWindowVisible(window);
}

bool IsGrayOnVga(HWND window) noexcept
{
    return DispState().onVga && ViewImageType(window) == IMAGE_GRAY;
}

// The frame lays out its children again at its client size.
void SizeFrame() noexcept
{
    const HWND frame = DisplayShellState().frameWindow;
    if (!frame) return;
    RECT client{};
    GetClientRect(frame, &client);
    // The size sent is the current one; the message serves to lay the children out again after
    // bars were hidden or shown.
    SendMessage(frame, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(client.right), WORD(client.bottom))));
}

int16_t ClientWidth(HWND window) noexcept
{
    RECT r{};
    if (window) GetClientRect(window, &r);
    return r.right;
}

// The point at the middle of a view's canvas, in zoomed view pixels.
POINT ViewCentre(HWND window) noexcept
{
    // Without a canvas the rectangle stays empty and the result is the scroll position itself.
    // Scrolled to 300 with a canvas 640 wide, the centre is x = 300 + 320 = 620.
    RECT client{};
    if (const HWND canvas = CanvasOf(window)) GetClientRect(canvas, &client);
    return POINT{int16_t(GetScrollPos(window, SB_HORZ) + client.right / 2),
                 int16_t(GetScrollPos(window, SB_VERT) + client.bottom / 2)};
}

// Reverses ViewCentre for another canvas size: centre 620 on a canvas 1024 wide scrolls to 620 -
// 512 = 108. Near the image's left or top edge the value can be negative.
void CentreOn(HWND window, POINT centre) noexcept
{
    RECT client{};
    if (const HWND canvas = CanvasOf(window)) GetClientRect(canvas, &client);
    ViewSetScrollPos(window, int16_t(centre.x - client.right / 2), int16_t(centre.y - client.bottom / 2));
}

void ShowError(HWND owner, int16_t code) noexcept
{
    if (DisplayPort().showError) DisplayPort().showError(owner, code);
}

// The popup's WM_CREATE: its canvas takes the active view's place.
LRESULT PopupCreate(HWND popup) noexcept
{
    const DisplayShell shell = DisplayShellState();
    // The canvas starts hidden and with no size; Enter shows it once the popup has been painted.
    const HWND canvas = CreateWindow(CANVAS_CLASS, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 0, 0, popup,
                                     HMENU(FULLSCREEN_CANVAS_ID), shell.instance, nullptr);
    // Returning -1 from WM_CREATE makes CreateWindow return null, which sends Enter down its
    // failure path.
    if (!canvas) return -1;
    const HWND docWindow = shell.activeView;
    state.popup = popup;
    state.canvas = canvas;
    state.docWindow = docWindow;
    {
        ViewScope v(docWindow);
        if (v) {
            // The document's canvas must be saved before it is replaced, since PopupDestroy
            // restores it from here.
            state.docCanvas = v->canvas;
            v->canvas = canvas;
        }
    }
    // Window word 0 ties a window to its view. With the copy in place a ViewScope on the popup
    // opens the document's view, so this has to come before the popup is made the active view.
    SetWindowWord(popup, 0, GetWindowWord(docWindow, 0));
    if (DisplayPort().setActiveView) DisplayPort().setActiveView(popup);
    return 0;
}

// The popup's WM_DESTROY: the view gets its canvas back.
void PopupDestroy(HWND popup) noexcept
{
    {
        // The view is found through the popup's window word, so the canvas goes back before that
        // word is cleared.
        ViewScope v(popup);
        if (v && state.docCanvas) v->canvas = state.docCanvas;
    }
    SetWindowWord(popup, 0, 0);  // the view belongs to the document window
    if (DisplayPort().setActiveView) DisplayPort().setActiveView(state.docWindow);
    // A null popup lets Enter run again. The maximised flag is left alone because Leave reads it
    // after the popup is destroyed.
    state.popup = state.canvas = HWND{};
    state.docCanvas = HWND{};
}

// The colour panel goes with the tool windows when it exists.
void MovePanel(HWND parent) noexcept
{
    const HWND panel = DisplayShellState().colorPanel;
    if (!panel || !IsWindow(panel) || !parent) return;
    SetParent(panel, parent);
    if (DisplayPort().keepInParent) DisplayPort().keepInParent(panel);
}

void Enter() noexcept
{
    const DisplayShellPort& port = DisplayPort();
    // This is a copy, so window still names the document after PopupCreate has made the popup the
    // active view.
    const DisplayShell shell = DisplayShellState();
    const HWND window = shell.activeView;
    // A minimised view is refused, and so is a second entry while a popup exists.
    if (!window || !IsWindow(window) || IsIconic(window) || state.popup) return;
    // Registration comes before any window is hidden or restored, so a failure here leaves the
    // screen as it was.
    if (!FullScreenRegister()) return;

    // The frame's tool bar, colour panel and status line give way.
    bool hidden = false;
    for (HWND w : {ToolWindowHandle(0), shell.colorPanel, shell.statusBar})
        if (Visible(w)) {
            ShowWindow(w, SW_HIDE);
            hidden = true;
        }
    SizeFrame();
    if (port.toolKeySwitchReset) port.toolKeySwitchReset();

    state.wasMaximised = IsZoomed(window) != 0;
    // The window is restored before its centre is read, so the centre belongs to the canvas at its
    // restored size.
    if (state.wasMaximised) SendMessage(shell.mdiClient, WM_MDIRESTORE, WPARAM(WORD(window)), 0);
    // This must precede CreateWindow: PopupCreate swaps the view's canvas, and the document's own
    // canvas size could no longer be read through the view.
    const POINT centre = ViewCentre(window);

    // WM_CREATE is handled inside this call, so state.popup and state.canvas are already set when
    // it returns.
    const HWND popup =
        CreateWindow(POPUP_CLASS, "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL, 0, 0,
                     int16_t(GetSystemMetrics(SM_CXSCREEN)), int16_t(GetSystemMetrics(SM_CYSCREEN)),
                     shell.frameWindow, HMENU{}, shell.instance, nullptr);
    if (!popup) {
        // Nothing changes: the windows come back as they were.
        state.popup = HWND{};
        // If no bar was visible beforehand, none is brought back.
        if (hidden && port.showToolWindowsNext) port.showToolWindowsNext();
        SizeFrame();
        if (state.wasMaximised) SendMessage(shell.mdiClient, WM_MDIMAXIMIZE, WPARAM(WORD(window)), 0);
        ShowError(shell.frameWindow, ERR_NO_SYSTEM_RESOURCE);
        return;
    }
    // The ramp is given up for the document window here and loaded again for the popup further
    // down.
    if (IsGrayOnVga(window)) VgaRampRestore();
    // The moving outline of the document window stops here once the selection tools draw it.

    CentreOn(popup, centre);
    if (port.setFullScreen) port.setFullScreen(true, state.canvas);
    if (const HWND box = Tools().toolBox; box && IsWindow(box)) {
        SetParent(box, popup);
        BringWindowToTop(box);
    }
    InvalidateRect(popup, nullptr, TRUE);
    UpdateWindow(popup);
    ShowWindow(state.canvas, SW_SHOW);
    SetFocus(popup);
    if (IsGrayOnVga(popup)) VgaRampLoad();
    ToolWindowToggle(TOOLWINDOWS_TO_FULLSCREEN);
    MovePanel(popup);
}

void Leave() noexcept
{
    const HWND popup = state.popup;
    if (!popup || !IsWindow(popup)) return;
    const DisplayShellPort& port = DisplayPort();
    const DisplayShell shell = DisplayShellState();
    // The handles are copied to locals first, since destroying the popup clears part of the state.
    const HWND window = state.docWindow;

    if (port.showToolWindowsNext) port.showToolWindowsNext();
    if (port.setFullScreen) port.setFullScreen(false, HWND{});
    SizeFrame();
    if (port.toolKeySwitchReset) port.toolKeySwitchReset();

    // Destroying a window destroys its children too, so the tool box and the colour panel must
    // have the frame as parent again before DestroyWindow.
    if (const HWND box = Tools().toolBox; box && IsWindow(box) && shell.frameWindow) {
        SetParent(box, shell.frameWindow);
        BringWindowToTop(box);
        if (port.keepInParent) port.keepInParent(box);
    }
    ToolWindowToggle(TOOLWINDOWS_TO_FRAME);
    MovePanel(shell.frameWindow);
    // The image type is read through the popup's view, which can't be reached after the popup's
    // window word is cleared.
    if (IsGrayOnVga(popup)) VgaRampRestore();

    // The scroll position and canvas belong to the popup, so the centre has to be taken while it
    // still exists.
    const POINT centre = ViewCentre(popup);
    // PopupDestroy runs inside this call; from the next line on the document's view has its own
    // canvas again.
    DestroyWindow(popup);
    if (!window || !IsWindow(window)) return;

    RECT client{};
    GetClientRect(window, &client);
    // The document is laid out at its present client size and its scrolling updated before
    // CentreOn, which depends on the canvas size.
    ViewOnSize(window, SIZE_RESTORED);
    ViewScrollProc(window, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(client.right), WORD(client.bottom))));
    CentreOn(window, centre);
    if (port.updateTitle) port.updateTitle(window);
    if (IsGrayOnVga(window)) VgaRampLoad();
    if (const HWND canvas = CanvasOf(window)) InvalidateRect(canvas, nullptr, FALSE);

    SendMessage(shell.mdiClient, WM_MDIACTIVATE, WPARAM(WORD(window)), 0);
    ToolBoxPlace(shell.frameWindow, ClientWidth(shell.frameWindow));
    // Maximising comes last, after the restored window has been laid out and activated.
    if (state.wasMaximised) SendMessage(shell.mdiClient, WM_MDIMAXIMIZE, WPARAM(WORD(window)), 0);
    state.wasMaximised = false;
}

// Show Rulers and Hide Rulers on the active document window.
void Rulers(bool on) noexcept
{
    const DisplayShell shell = DisplayShellState();
    const HWND window = shell.activeView;
    if (!window || !IsWindow(window)) return;
    if (!on) {
        if (const HDC dc = GetDC(window)) {
            // The margins are filled while the view still has its rulers switched on; the flag
            // changes below.
            if (DisplayPort().fillMargins) DisplayPort().fillMargins(window, dc);
            ReleaseDC(window, dc);
        }
    }
    WORD hMax = 0, vMax = 0;
    {
        ViewScope v(window);
        if (!v) return;
        v->rulers = on ? 1 : 0;
        hMax = v->hScrollBar;
        vMax = v->vScrollBar;
    }
    if (on && hMax == 0 && vMax == 0) {
        // Without scroll bars the window grows so that the canvas keeps its
        // size beside the rulers, on the side where it would be covered.
        int16_t rulerW = 0, rulerH = 0;
        ViewRulerSize(window, &rulerW, &rulerH);
        RECT win{}, canvas{};
        GetWindowRect(window, &win);
        if (const HWND c = CanvasOf(window)) GetWindowRect(c, &canvas);
        const int32_t width = win.right - win.left, height = win.bottom - win.top;
        // Both edges are in screen coordinates. With a canvas ending at 500, a window at 505 and a
        // ruler 20 wide, 519 > 505, so the window grows by 20. If just one side is covered, the
        // other side is made one pixel smaller.
        const bool wider = canvas.right + rulerW - 1 > win.right;
        const bool taller = canvas.bottom + rulerH - 1 > win.bottom;
        if (wider || taller) {
            POINT at{win.left, win.top};
            // MoveWindow takes a child's position in its parent's client coordinates, while
            // GetWindowRect gave screen coordinates.
            if (const HWND parent = GetParent(window)) ScreenToClient(parent, &at);
            MoveWindow(window, at.x, at.y, int16_t(wider ? width + rulerW : width - 1),
                       int16_t(taller ? height + rulerH : height - 1), TRUE);
        }
    }
    ViewOnSize(window, SIZE_RESTORED);
    ViewUpdateScrollRanges(window);
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

// Keys in the popup other than Esc.
LRESULT PopupKey(HWND popup, UINT message, WPARAM key, LPARAM lParam) noexcept
{
    const DisplayShellPort& port = DisplayPort();
    const bool drag = DisplayShellState().toolDragActive;
    // Full screen ends on the release of Esc, and then just if its press was seen here with no
    // tool drag running. A release whose press went to another window, or came during a drag, is
    // swallowed.
    if (key == VK_ESCAPE) {
        if (message == WM_KEYDOWN) {
            if (!drag) state.escDown = true;
        } else if (state.escDown) {
            // The flag is cleared first because the command destroys this popup.
            state.escDown = false;
            FullScreenCommand(CMD_FULLSCREEN_OUT);
        }
        return 0;
    }
    if (port.toolKeySwitch && port.toolKeySwitch(message, key, lParam)) return 0;
    // Shift and Ctrl go to the tool at any time, other keys just during a drag; what remains is
    // treated as scrolling.
    if (key == VK_SHIFT || key == VK_CONTROL || drag) {
        if (port.toolDispatch && state.canvas)
            port.toolDispatch(state.canvas, message, key, lParam, DWORD(lParam));
        return 0;
    }
    return ViewScrollProc(popup, message, key, lParam);
}

LRESULT PopupQueryNewPalette(HWND popup) noexcept
{
    if (DispState().displayClass != DISPLAY_256) return 0;
    HPALETTE palette = HPALETTE(WORD(ViewGetInfo(popup, VI_VIEW_PALETTE)));
    const int16_t type = ViewGetInfo(popup, VI_IMAGE_TYPE);
    if (palette && type == IMAGE_INDEXED && !DispState().systemPalette)
        palette = DocGetGammaPalette(popup, palette);
    if (palette) {
        const HDC dc = GetDC(popup);
        // Selecting with FALSE asks for a foreground palette, and realizing maps it into the
        // system palette. The old palette is selected again before the DC is released.
        const HPALETTE old = SelectPalette(dc, palette, FALSE);
        RealizePalette(dc);
        SelectPalette(dc, old, FALSE);
        ReleaseDC(popup, dc);
    }
    return 1;
}

}  // namespace

// Returns the thread's own record, not a copy, so a caller's changes take effect here.
FullScreenState& FullScreen() noexcept
{
    return state;
}

int16_t FullScreenRegister() noexcept
{
    // Registering a class name twice fails, so later calls stop here and report success.
    if (state.registered) return 1;
    const DisplayShell shell = DisplayShellState();
    WNDCLASS popup{};
    popup.style = CS_DBLCLKS;
    popup.lpfnWndProc = WNDPROCFULLSCREEN;
    // These extra bytes hold the window word through which the view is found.
    popup.cbWndExtra = 4;
    popup.hInstance = shell.instance;
    popup.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    popup.hbrBackground = shell.backgroundBrush;
    popup.lpszClassName = POPUP_CLASS;
    WNDCLASS canvas{};
    // Without this style the canvas would get no double-click messages, which its procedure
    // handles.
    canvas.style = CS_DBLCLKS;
    canvas.lpfnWndProc = WNDPROCCFULLSCREEN;
    canvas.hInstance = shell.instance;
    canvas.hCursor = popup.hCursor;
    canvas.lpszClassName = CANVAS_CLASS;
    if (!RegisterClass(&popup)) {
        ShowError(shell.frameWindow, ERR_NO_SYSTEM_RESOURCE);
        return 0;
    }
    if (!RegisterClass(&canvas)) {
        // The popup class is taken back so that a later attempt can register both again.
        UnregisterClass(POPUP_CLASS, shell.instance);
        ShowError(shell.frameWindow, ERR_NO_SYSTEM_RESOURCE);
        return 0;
    }
    state.registered = true;
    return 1;
}

void FullScreenCommand(WORD id) noexcept
{
    switch (id) {
        case CMD_FULLSCREEN_IN:
            Enter();
            break;
        case CMD_FULLSCREEN_OUT:
            Leave();
            break;
        case CMD_FULLSCREEN_TOOLS:
        case CMD_FULLSCREEN_TOOLS2:
            ToolWindowToggle(CMD_TOOL_WINDOW_FIRST);
            break;
        case CMD_FULLSCREEN_UNDO:
            // Undo of the frame, as Alt+Backspace gives it.
            if (const HWND frame = DisplayShellState().frameWindow)
                SendMessage(frame, WM_COMMAND, CMD_UNDO_ID, 0);
            break;
        case CMD_FULLSCREEN_RULERS_ON:
            Rulers(true);
            break;
        case CMD_FULLSCREEN_RULERS_OFF:
            Rulers(false);
            break;
        default:
            break;
    }
}

LRESULT WNDPROCFULLSCREEN(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            return PopupCreate(window);
        case WM_DESTROY:
            PopupDestroy(window);
            return 0;
        case WM_SIZE:
            ViewOnSize(window, wParam);
            // ViewOnSize runs first, then the scrolling follows the new size, and the tool box is
            // placed by the new width.
            ViewScrollProc(window, WM_SIZE, wParam, lParam);
            ToolBoxPlace(window, int16_t(LOWORD(lParam)));
            return 0;
        case WM_PAINT:
            if (IsIconic(window) || !DisplayPort().paintRulers) {
                // BeginPaint and EndPaint mark the area as painted; without them WM_PAINT would
                // keep coming.
                PAINTSTRUCT ps{};
                BeginPaint(window, &ps);
                EndPaint(window, &ps);
                return 0;
            }
            DisplayPort().paintRulers(window, HDC{});
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
            return PopupKey(window, message, wParam, lParam);
        case WM_HSCROLL:
        case WM_VSCROLL:
            return ViewScrollProc(window, message, wParam, lParam);
        case WM_SYSCOMMAND: {
            // The system uses the low four bits itself, so they are masked off: 0xF063 becomes
            // 0xF060, which is SC_CLOSE.
            const WPARAM command = wParam & 0xFFF0;
            // Closing is swallowed, so a close command can't destroy the popup without the steps
            // in Leave.
            if (command == SC_NEXTWINDOW || command == SC_PREVWINDOW || command == SC_CLOSE) return 0;
            return DefWindowProc(window, message, wParam, lParam);
        }
        case WM_RBUTTONDBLCLK:
            ToolBoxPlace(window, int16_t(GetSystemMetrics(SM_CXSCREEN)));
            return 0;
        case WM_QUERYNEWPALETTE:
            return PopupQueryNewPalette(window);
        case WM_PALETTECHANGED:
            if (DispState().displayClass != DISPLAY_256)
                return DefWindowProc(window, message, wParam, lParam);
            // The popup paints no image itself, so a palette change is passed on to the canvas.
            if (DisplayShellState().backgroundCare && state.canvas)
                SendMessage(state.canvas, message, wParam, lParam);
            return 1;
        case WM_KILLFOCUS:
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT WNDPROCCFULLSCREEN(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const DisplayShellPort& port = DisplayPort();
    switch (message) {
        case WM_PAINT:
            if (port.viewPaint) {
                port.viewPaint(window, 0);
            } else {
                PAINTSTRUCT ps{};
                BeginPaint(window, &ps);
                EndPaint(window, &ps);
            }
            return 0;
        case WM_SETCURSOR:
            // Returning 1 after the tool has set its cursor keeps the default handling from
            // putting the class cursor back.
            if (!ToolSetCanvasCursor()) return DefWindowProc(window, message, wParam, lParam);
            return 1;
        case WM_TIMER:
            // Timer 2 steps the moving outline once the selection tools draw it.
            if (wParam == OUTLINE_TIMER) return 0;
            return DefWindowProc(window, message, wParam, lParam);
        case WM_RBUTTONDBLCLK:
            // The double-click places the tool box and then still reaches the tool through the
            // fall-through.
            ToolBoxPlace(GetParent(window), int16_t(GetSystemMetrics(SM_CXSCREEN)));
            [[fallthrough]];
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: {
            // The view hangs on the popup, not on the canvas, so the parent is used to convert the
            // position. The tool receives both the client position and the image position.
            const DWORD image = ViewClientToImage(GetParent(window), DWORD(lParam));
            return port.toolDispatch ? port.toolDispatch(window, message, wParam, lParam, image) : 0;
        }
        case WM_PALETTECHANGED:
            // wParam names the window that changed the palette; reacting to its own change could
            // set off an endless round.
            if (port.eraseWhite && HWND(WORD(wParam)) != window) port.eraseWhite(window, HWND(WORD(wParam)));
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace fotrel
