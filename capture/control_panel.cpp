// The control panel between the menu and the view: its window with the two
// separator lines, and what the help under the cursor is. Its bitmap
// buttons come with the panel's own work; until then the calls that set
// them change nothing.
#include "capture.h"

namespace filmgrab {
namespace {

constexpr WORD HELP_STATUS_BAR = 4000;

void PaintPanel(HWND panel) noexcept
{
    const ShellState& s = Cap();
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(panel, &ps);
    RECT c{};
    GetClientRect(panel, &c);
    const bool top = s.prefs.toolTop == 1;
    const int16_t white = top ? int16_t(c.bottom - 2) : int16_t(0),
                  black = top ? int16_t(c.bottom - 1) : int16_t(1);
    const HGDIOBJ old = SelectObject(dc, HPEN(GetStockObject(WHITE_PEN)));
    MoveTo(dc, 0, white);
    LineTo(dc, c.right, white);
    SelectObject(dc, HPEN(GetStockObject(BLACK_PEN)));
    MoveTo(dc, 0, black);
    LineTo(dc, c.right, black);
    SelectObject(dc, old);
    EndPaint(panel, &ps);
}

}  // namespace

LRESULT CALLBACK TOOLBARWNDPROC(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        PaintPanel(panel);
        return 0;
    }
    return DefWindowProc(panel, message, wParam, lParam);
}

WORD CapPanelHitHelp() noexcept
{
    const ShellState& s = Cap();
    POINT p{};
    GetCursorPos(&p);
    const HWND under = WindowFromPoint(p);
    return under && under == s.statusWindow ? HELP_STATUS_BAR : 0;
}

// The bitmap-button classes and the buttons' states.
void CapButtonRegister(HINSTANCE) noexcept {}
void CapButtonUnregister(HINSTANCE) noexcept {}
void CapPanelEnable(WORD) noexcept {}
void CapPanelSetState(WORD, WORD) noexcept {}

}  // namespace filmgrab
