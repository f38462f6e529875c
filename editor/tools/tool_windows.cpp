// The floating tool windows (class FR_ONETOOL): creation and toggling,
// moving into the full-screen view and back, painting the buttons, and the
// clicks that choose tools.
#include <algorithm>

#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// The class must reserve at least two extra window bytes, because each window's index is kept in
// the word at offset 0.
constexpr const char* TOOL_WINDOW_CLASS = "FR_ONETOOL";
constexpr WORD HELP_CONTEXT_TOOL_OFFSET = 50;  // a tool's help context is its id + 50
constexpr int16_t BUTTON_MARGIN = 4;
constexpr WORD BITMAP_LARGE_OFFSET = 100;  // 32-pixel buttons are the tool id + 100

int16_t WindowIndex(HWND window) noexcept
{
    const int16_t n = int16_t(GetWindowWord(window, 0));
    return n >= 0 && n < TOOL_WINDOWS ? n : int16_t(-1);
}

// While the full-screen popup exists, new tool windows become its children instead of the frame's.
HWND ParentNow() noexcept
{
    const HWND popup = FullScreen().popup;
    if (popup && IsWindow(popup)) return popup;
    return DisplayShellState().frameWindow;
}

void PublishWindows() noexcept
{
    if (DisplayPort().setToolWindows) DisplayPort().setToolWindows(ToolWindowHandle(0), Tools().toolBox);
}

// The current tool's button in window n's client coordinates.
RECT ButtonRect(int16_t slot) noexcept
{
    const ToolState& t = Tools();
    // Buttons are h + 2 apart below the margin: with h = 24, slot 2 runs from y = 56 to 80.
    const int16_t top = int16_t(BUTTON_MARGIN + slot * (t.buttonHeight + 2));
    return RECT{BUTTON_MARGIN, top, int16_t(BUTTON_MARGIN + t.buttonWidth), int16_t(top + t.buttonHeight)};
}

void DrawButton(HDC dc, HINSTANCE instance, WORD toolId, int16_t slot) noexcept
{
    const ToolState& t = Tools();
    const WORD id = t.buttonHeight == 24 ? toolId : WORD(toolId + BITMAP_LARGE_OFFSET);
    const HBITMAP bitmap = LoadBitmap(instance, MAKEINTRESOURCE(id));
    if (!bitmap) return;
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT r = ButtonRect(slot);
    BitBlt(dc, r.left, r.top, t.buttonWidth, t.buttonHeight, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while a device context holds it, so the old one goes back first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

// LineTo leaves out the end point, so a full-height line in PaintToolWindow ends at h, not h - 1.
void Line(HDC dc, int16_t x0, int16_t y0, int16_t x1, int16_t y1) noexcept
{
    MoveTo(dc, x0, y0);
    LineTo(dc, x1, y1);
}

// A raised panel of light gray with the panel's buttons one under the other.
void PaintToolWindow(HWND window) noexcept
{
    const int16_t n = WindowIndex(window);
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(window, &ps);
    if (!dc || n < 0) {
        EndPaint(window, &ps);
        return;
    }
    RECT client{};
    GetClientRect(window, &client);
    const int16_t w = client.right, h = client.bottom;
    const RECT fill{0, 0, int16_t(w - 1), h};
    FillRect(dc, &fill, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Line(dc, int16_t(w - 1), 0, int16_t(w - 1), h);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Line(dc, 0, int16_t(h - 1), 0, 0);
    Line(dc, 0, 0, int16_t(w - 1), 0);
    const HPEN gray = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    SelectObject(dc, gray);
    Line(dc, int16_t(w - 2), 1, int16_t(w - 2), h);
    Line(dc, 1, int16_t(h - 1), int16_t(w - 1), int16_t(h - 1));
    SelectObject(dc, oldPen);
    DeleteObject(gray);
    const HINSTANCE instance = DisplayShellState().instance;
    const int16_t panel = int16_t(n + 1);
    for (int16_t i = 0; i < int16_t(ToolCountTable[panel]); ++i)
        DrawButton(dc, instance, ToolIdTable[panel][i], i);
    const ToolState& t = Tools();
    // The buttons were just drawn unpressed, so the current one is inverted again. BeginPaint's
    // context is clipped to the area being repainted, so a partial repaint does not invert pixels
    // that were already inverted.
    if (t.panel == panel) {
        const RECT r = ButtonRect(t.slot);
        InvertRect(dc, &r);
    }
    EndPaint(window, &ps);
}

// A click on a button: the tool of that slot becomes current.
void ToolWindowClick(int16_t n, int16_t y) noexcept
{
    ToolState& t = Tools();
    t.clickIgnored[n] = false;
    if (DisplayPort().checkFreeMemory && DisplayPort().checkFreeMemory()) {
        t.clickIgnored[n] = true;
        return;
    }
    const int16_t slot = int16_t(y / (t.buttonHeight + 2));
    const int16_t panel = int16_t(n + 1);
    // The division truncates toward zero, so y = -5 would give slot 0; that is why the sign of y
    // is tested as well.
    if (y < 0 || slot >= t.windows[n].buttonCount) return;
    if (slot == t.slot && panel == t.panel) return;
    // Inverting twice restores the pixels, so this call releases the old button while t still
    // names it, and the one after ToolMakeCurrent presses the new button. The leaving notice must
    // also precede the switch, since t.optionProc is then still the old handler.
    ToolButtonInvert(HDC{});
    if (ToolIdTable[t.panel][t.slot] == WORD(TOOL_TRANSFORM) && t.optionProc)
        t.optionProc(TOOLOPT_LEAVING, WORD(slot));
    ToolMakeCurrent(panel, slot);
    ToolButtonInvert(HDC{});
    if (t.optionProc) t.optionProc(TOOLOPT_SELECTED, WORD(slot));
}

// The first press of a double click arrives as an ordinary button-down, which has already chosen
// the tool, so the current tool's options are opened and the slot is just passed along. The help
// context, 67 for tool 17, is set before the handler runs, so the handler can replace it, as
// ToolOptionsGeneral does for the eyedropper.
void ToolWindowDoubleClick(int16_t n, int16_t y) noexcept
{
    ToolState& t = Tools();
    if (t.clickIgnored[n]) return;
    const int16_t slot = int16_t(y / (t.buttonHeight + 2));
    if (y < 0 || slot >= t.windows[n].buttonCount) return;
    if (DisplayPort().setHelpContext)
        DisplayPort().setHelpContext(WORD(ToolIdTable[t.panel][t.slot] + HELP_CONTEXT_TOOL_OFFSET));
    if (t.optionProc) t.optionProc(TOOLOPT_OPTIONS, WORD(slot));
}

// Builds window n for panel n + 1. With 24-pixel buttons, 1-pixel borders and 13 buttons it is 32
// wide and 2 + 338 + 14 = 354 high. If creation fails the state stays 0, so the next toggle tries
// again.
void CreateToolWindow(int16_t n) noexcept
{
    ToolState& t = Tools();
    ToolWindowRecord& r = t.windows[n];
    r.buttonCount = int16_t(ToolCountTable[n + 1]);
    r.width = int16_t(2 * GetSystemMetrics(SM_CXBORDER) + t.buttonWidth + 6);
    r.height = int16_t(2 * GetSystemMetrics(SM_CYBORDER) + r.buttonCount * (t.buttonHeight + 2) + 14);
    const HWND window = CreateWindow(
        TOOL_WINDOW_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, r.width,
        r.height, ParentNow(), HMENU(WORD(TOOL_WINDOW_FIRST_ID + n)), DisplayShellState().instance, nullptr);
    if (!window) {
        MessageBeep(0);
        return;
    }
    SetWindowWord(window, 0, WORD(n));
    // The window and state must be set before PublishWindows, because ToolWindowHandle gives a
    // null handle for state 0.
    r.window = window;
    r.state = 1;
    PublishWindows();
    // The rectangle selection becomes current; the first paint shows its button pressed.
    ToolMakeCurrent(1, 2);
    UpdateWindow(window);
}

// Moves every tool window that exists into parent.
void MoveToolWindows(HWND parent) noexcept
{
    if (!parent) return;
    // Hidden windows move too, so they appear in the right parent when shown again.
    for (ToolWindowRecord& r : Tools().windows)
        if (r.state != 0 && r.window && IsWindow(r.window)) SetParent(r.window, parent);
    RECT client{};
    GetClientRect(parent, &client);
    ToolBoxPlace(parent, client.right);
}

}  // namespace

// Gives null for an index out of range, a window not yet created or one already destroyed; a
// hidden window still gives its handle. ToolButtonInvert relies on the range test when panel 0 is
// current and it asks for window -1.
HWND ToolWindowHandle(int16_t n) noexcept
{
    if (n < 0 || n >= TOOL_WINDOWS) return HWND{};
    const ToolWindowRecord& r = Tools().windows[n];
    return r.state != 0 && r.window && IsWindow(r.window) ? r.window : HWND{};
}

// Takes either a move request or a command: 28689 to 28691 toggle windows 0 to 2, and other values
// are ignored. The first toggle creates the window; later ones alternate between hidden (2) and
// shown (1).
void ToolWindowToggle(WORD argument) noexcept
{
    if (argument == TOOLWINDOWS_TO_FULLSCREEN) {
        MoveToolWindows(FullScreen().popup);
        return;
    }
    if (argument == TOOLWINDOWS_TO_FRAME) {
        MoveToolWindows(DisplayShellState().frameWindow);
        return;
    }
    if (argument < CMD_TOOL_WINDOW_FIRST || argument >= CMD_TOOL_WINDOW_FIRST + TOOL_WINDOWS) return;
    const int16_t n = int16_t(argument - CMD_TOOL_WINDOW_FIRST);
    ToolWindowRecord& r = Tools().windows[n];
    switch (r.state) {
        case 0:
            CreateToolWindow(n);
            break;
        case 1:
            ShowWindow(r.window, SW_HIDE);
            r.state = 2;
            break;
        default:
            ShowWindow(r.window, SW_SHOW);
            if (DisplayPort().keepInParent) DisplayPort().keepInParent(r.window);
            r.state = 1;
            break;
    }
}

// With a null dc the function borrows the window's own context and releases it; a context passed
// in stays the caller's.
void ToolButtonInvert(HDC dc) noexcept
{
    const ToolState& t = Tools();
    const HWND window = ToolWindowHandle(int16_t(t.panel - 1));
    if (!window) return;
    const bool own = !dc;
    if (own) dc = GetDC(window);
    if (!dc) return;
    const RECT r = ButtonRect(t.slot);
    InvertRect(dc, &r);
    if (own) ReleaseDC(window, dc);
}

LRESULT WNDPROCONETOOL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const int16_t n = WindowIndex(window);
    switch (message) {
        case WM_PAINT:
            PaintToolWindow(window);
            return 0;
        case WM_LBUTTONDOWN:
            if (n >= 0) ToolWindowClick(n, int16_t(HIWORD(lParam)));
            return 0;
        case WM_LBUTTONDBLCLK:
            if (n >= 0) ToolWindowDoubleClick(n, int16_t(HIWORD(lParam)));
            return 0;
        case WM_MOUSEMOVE:
            if (DisplayPort().statusClearPosition) DisplayPort().statusClearPosition();
            return 0;
        case WM_SIZE:
            if (n >= 0) {
                Tools().clientWidth[n] = int16_t(LOWORD(lParam));
                Tools().clientHeight[n] = int16_t(HIWORD(lParam));
            }
            return 0;
        case WM_DESTROY:
            if (n >= 0) {
                // The window still exists during WM_DESTROY, so it is clearing the record that
                // makes ToolWindowHandle give null to PublishWindows. State 0 also lets the next
                // toggle create the window anew.
                Tools().windows[n] = ToolWindowRecord{};
                PublishWindows();
            }
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace fotrel
