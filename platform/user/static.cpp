// The Static control: text labels in their alignments, icons, frames and filled rectangles.
#include "user/controls_internal.h"

namespace {

// Paints a static control and answers its messages; the icon handle is the only state kept here
// for each window. StaticWndProc finds or makes that state by window handle and hands it to
// OnCreate and Paint. Paint chooses what to draw from the low style bits and leaves text styles to
// PaintText. Handlers that change the text, icon or enabled state don't draw but invalidate, so
// the change shows at the next WM_PAINT. The state lasts until WM_NCDESTROY drops it.
struct StaticState {
    HICON icon{};
};

CtlStates<StaticState>& States() noexcept
{
    static CtlStates<StaticState> states;
    return states;
}

// The low four bits hold one value, not separate flags, so they must be compared whole. A style
// ending in 0x81 gives 1, SS_CENTER, and its 0x80 bit, SS_NOPREFIX, is tested separately.
DWORD Kind(HWND hwnd) noexcept
{
    return CtlStyle(hwnd) & 0x0F;
}

void PaintText(HWND hwnd, HDC dc, const RECT& client) noexcept
{
    const DWORD style = CtlStyle(hwnd);
    const HBRUSH brush = CtlColor(hwnd, dc, CTLCOLOR_STATIC);
    FillRect(dc, &client, brush);
    // Holds at most 511 characters and the terminator; a longer title is drawn cut off.
    char buffer[512];
    const int16_t n = GetWindowText(hwnd, buffer, sizeof buffer);
    UINT format = DT_EXPANDTABS;
    switch (style & 0x0F) {
        case SS_CENTER:
            format |= DT_CENTER | DT_WORDBREAK;
            break;
        case SS_RIGHT:
            format |= DT_RIGHT | DT_WORDBREAK;
            break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP:
            format |= DT_SINGLELINE;
            break;
        // SS_LEFT lands here, and so does any kind that Paint doesn't draw itself, as left-aligned
        // wrapped text.
        default:
            format |= DT_WORDBREAK;
            break;
    }
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    // Must come after CtlColor, so that grey replaces any text colour chosen there.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    RECT r = client;
    const HFONT old = CtlSelectFont(hwnd, dc);
    DrawText(dc, buffer, n, &r, format);
    // The control's font must not stay selected in the DC, since its owner may delete it later.
    SelectObject(dc, old);
}

void Paint(HWND hwnd, WPARAM wParam, const StaticState& s) noexcept
{
    CtlPaintDC paint(hwnd, wParam);
    const HDC dc = paint.Dc();
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    switch (Kind(hwnd)) {
        case SS_ICON:
            FillRect(dc, &client, CtlColor(hwnd, dc, CTLCOLOR_STATIC));
            if (s.icon) DrawIcon(dc, 0, 0, s.icon);
            break;
        case SS_BLACKRECT:
            CtlFill(dc, client, GetSysColor(COLOR_WINDOWFRAME));
            break;
        case SS_GRAYRECT:
            CtlFill(dc, client, GetSysColor(COLOR_BTNSHADOW));
            break;
        case SS_WHITERECT:
            CtlFill(dc, client, GetSysColor(COLOR_WINDOW));
            break;
        case SS_BLACKFRAME:
            CtlFrame(dc, client, GetSysColor(COLOR_WINDOWFRAME));
            break;
        case SS_GRAYFRAME:
            CtlFrame(dc, client, GetSysColor(COLOR_BTNSHADOW));
            break;
        case SS_WHITEFRAME:
            CtlFrame(dc, client, GetSysColor(COLOR_WINDOW));
            break;
        case SS_USERITEM:
            break;
        default:
            PaintText(hwnd, dc, client);
            break;
    }
}

// An icon static takes its icon from the title, a resource name of the
// instance, and sizes itself to the icon.
void OnCreate(HWND hwnd, StaticState* s, const CREATESTRUCT* cs) noexcept
{
    // Only the icon kind reads the title as a resource name; without a title the control keeps its
    // size and has no icon until STM_SETICON.
    if (Kind(hwnd) != SS_ICON || !cs || !cs->lpszName) return;
    LPCSTR name = cs->lpszName;
    // An integer resource is a number in pointer form, so it must be ruled out before name[0] is
    // read.
    if (!IsIntResource(name) && name[0] == '\0') return;
    s->icon = LoadIcon(cs->hInstance, name);
    if (s->icon)
        SetWindowPos(hwnd, HWND{}, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

LRESULT StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    StaticState* s = States().Find(hwnd);
    // State is made on whichever message comes first, which may precede WM_CREATE. WM_NCDESTROY is
    // left out so that no entry is made just to be dropped; s can be null there, and that case
    // doesn't use it.
    if (!s && message != WM_NCDESTROY) s = States().Make(hwnd);
    switch (message) {
        case WM_CREATE:
            OnCreate(hwnd, s, LParamToPtr<const CREATESTRUCT>(lParam));
            return 0;
        case WM_NCDESTROY:
            States().Drop(hwnd);
            CtlSetFont(hwnd, HFONT{});
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, wParam, *s);
            return 0;
        // Reports the background as done. The text and icon kinds fill their client area in Paint,
        // so erasing first would only add flicker.
        case WM_ERASEBKGND:
            return TRUE;
        case WM_NCHITTEST:
            return HTTRANSPARENT;  // clicks go to what lies below
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(wParam));
            if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return WORD(CtlGetFont(hwnd));
        case WM_SETTEXT:
        case WM_ENABLE: {
            // An icon static's title named a resource, so new text is accepted but neither stored
            // nor drawn.
            if (message == WM_SETTEXT && Kind(hwnd) == SS_ICON) return TRUE;
            // The default handling runs before the invalidation, so the repaint sees the new title
            // or enabled state.
            const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return r;
        }
        case STM_SETICON: {
            // The previous handle goes back to the caller and isn't destroyed here. The window
            // isn't resized either; only OnCreate does that.
            const HICON old = s->icon;
            s->icon = HICON(wParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            return WORD(old);
        }
        case STM_GETICON:
            return WORD(s->icon);
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
