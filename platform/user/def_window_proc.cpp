// The default window procedure for what needs no drawing, with the frame
// geometry it computes: client areas, hit-testing and the min/max defaults.
#include <algorithm>
#include <cstring>

#include "user/look_internal.h"
#include "user/window_internal.h"

// ---------------------------------------------------------------------------
// Frame geometry

namespace {

// WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME, so both must be set. A plain
// non-zero test would take a window with just a border for a captioned one.
bool HasCaption(DWORD style) noexcept { return (style & WS_CAPTION) == WS_CAPTION; }

// WS_DLGFRAME without WS_BORDER is a dialog frame; with both bits set the window has a caption
// instead.
bool HasDialogFrame(DWORD style, DWORD exStyle) noexcept
{
    return (exStyle & WS_EX_DLGMODALFRAME) || (style & WS_CAPTION) == WS_DLGFRAME;
}

bool HasMenuBar(const WindowRecord* w) noexcept
{
    // The field holds a control id in a child window and a menu handle otherwise, so the child
    // test must come first.
    return !(w->style & WS_CHILD) && w->idOrMenu != 0;
}

// The caption shares its top line with the border above it.
int16_t CaptionHeight() noexcept
{
    return int16_t(GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER));
}

}  // namespace

// The thickness of the frame on one side. The order decides when styles combine: a sizing frame
// wins over a dialog frame, and that over a thin border. A captioned window with neither of the
// first two gets the thin border, as WS_CAPTION includes WS_BORDER.
POINT WndFrameSize(DWORD style, DWORD exStyle) noexcept
{
    if (style & WS_THICKFRAME) return POINT{GetSystemMetrics(SM_CXFRAME), GetSystemMetrics(SM_CYFRAME)};
    if (HasDialogFrame(style, exStyle))
        return POINT{GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CYDLGFRAME)};
    if (style & WS_BORDER) return POINT{GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER)};
    return POINT{0, 0};
}

// Takes the frame, caption, menu bar and scroll bars off a window rectangle. With a frame of 4 and
// a scroll bar of 17, a window from 0 to 100 gets a client area from 4 to 79. HitTest lays out the
// same parts, so a change here belongs there too.
RECT WndDefaultClient(const WindowRecord* w, const RECT& rect) noexcept
{
    // A minimised window's client area is its icon, which it may paint itself.
    if (w->style & WS_MINIMIZE) return rect;
    RECT r = rect;
    const POINT frame = WndFrameSize(w->style, w->exStyle);
    r.left = int16_t(r.left + frame.x);
    r.right = int16_t(r.right - frame.x);
    r.top = int16_t(r.top + frame.y);
    r.bottom = int16_t(r.bottom - frame.y);
    if (HasCaption(w->style)) r.top = int16_t(r.top + CaptionHeight());
    if (HasMenuBar(w)) r.top = int16_t(r.top + GetSystemMetrics(SM_CYMENU));
    if (w->style & WS_VSCROLL) r.right = int16_t(r.right - GetSystemMetrics(SM_CXVSCROLL));
    if (w->style & WS_HSCROLL) r.bottom = int16_t(r.bottom - GetSystemMetrics(SM_CYHSCROLL));
    // A window smaller than its own frame parts gets an empty client area rather than an inverted
    // one.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// The reverse of WndDefaultClient: grows a client rectangle to the window around it. Scroll bars
// are not added, so a caller who wants them has to allow for their size.
void AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) noexcept
{
    if (!rect) return;
    const POINT frame = WndFrameSize(style, exStyle);
    rect->left = int16_t(rect->left - frame.x);
    rect->right = int16_t(rect->right + frame.x);
    rect->top = int16_t(rect->top - frame.y);
    rect->bottom = int16_t(rect->bottom + frame.y);
    if (HasCaption(style)) rect->top = int16_t(rect->top - CaptionHeight());
    if (menu) rect->top = int16_t(rect->top - GetSystemMetrics(SM_CYMENU));
}

void AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) noexcept
{
    AdjustWindowRectEx(rect, style, menu, 0);
}

void WndDefaultMinMax(const WindowRecord* w, MINMAXINFO* mmi) noexcept
{
    const POINT frame = WndFrameSize(w->style, w->exStyle);
    int16_t cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    // A child is maximised to its parent's client area, another window to the screen. If the
    // parent is not found, the screen size stands.
    if (w->style & WS_CHILD) {
        if (const WindowRecord* p = WndFind(w->parent)) {
            cx = int16_t(p->client.right - p->client.left);
            cy = int16_t(p->client.bottom - p->client.top);
        }
    }
    // Maximised, the frame lies just outside the parent's area.
    mmi->ptReserved = POINT{int16_t(w->window.right - w->window.left), int16_t(w->window.bottom - w->window.top)};
    // On a 640 by 480 screen with a frame of 4, the maximised window is 648 by 488 at -4,-4, so
    // its client side fills the screen exactly.
    mmi->ptMaxSize = POINT{int16_t(cx + 2 * frame.x), int16_t(cy + 2 * frame.y)};
    mmi->ptMaxPosition = POINT{int16_t(-frame.x), int16_t(-frame.y)};
    mmi->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    // The largest tracking size comes from the screen even for a child, whose maximised size above
    // follows the parent.
    mmi->ptMaxTrackSize = POINT{int16_t(GetSystemMetrics(SM_CXSCREEN) + 2 * frame.x),
                                int16_t(GetSystemMetrics(SM_CYSCREEN) + 2 * frame.y)};
}

bool WndGetMinMax(HWND hwnd, MINMAXINFO* mmi) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w) return false;
    // The defaults are filled in before the message goes out, so the procedure changes just the
    // fields it cares about.
    WndDefaultMinMax(w, mmi);
    WndSend(hwnd, WM_GETMINMAXINFO, 0, PtrToLParam(mmi));
    // The procedure may destroy the window while it answers. A false result tells the caller not
    // to touch the window or the values.
    return WndFind(hwnd) != nullptr;
}

// Asks the window procedure for the client area of a new window rectangle, then stores both in the
// record. The rectangle must not be inverted, because std::clamp needs its lower bound at or below
// the upper one.
bool WndCalcClient(HWND hwnd, const RECT& newWindow, bool sizeParams) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return false;
    RECT client;
    if (sizeParams) {
        NCCALCSIZE_PARAMS params{};
        WINDOWPOS pos{hwnd, HWND{}, newWindow.left, newWindow.top,
                      int16_t(newWindow.right - newWindow.left), int16_t(newWindow.bottom - newWindow.top), 0};
        // In: the new window, the old window and the old client area, in this order. Out: the
        // first entry is the new client area.
        params.rgrc[0] = newWindow;
        params.rgrc[1] = w->window;
        params.rgrc[2] = w->client;
        params.lppos = &pos;
        WndSend(hwnd, WM_NCCALCSIZE, TRUE, PtrToLParam(&params));
        client = params.rgrc[0];
    } else {
        client = newWindow;
        WndSend(hwnd, WM_NCCALCSIZE, FALSE, PtrToLParam(&client));
    }
    // The record is looked up again because the message may have destroyed the window and the old
    // pointer with it.
    w = WndFind(hwnd);
    if (!w) return false;
    // The client area stays inside the window whatever the procedure said.
    client.left = std::clamp(client.left, newWindow.left, newWindow.right);
    // The right edge is held against the client's own left edge, already clamped, so the area
    // cannot come out inverted.
    client.right = std::clamp(client.right, client.left, newWindow.right);
    client.top = std::clamp(client.top, newWindow.top, newWindow.bottom);
    client.bottom = std::clamp(client.bottom, client.top, newWindow.bottom);
    w->window = newWindow;
    w->client = client;
    return true;
}

// ---------------------------------------------------------------------------
// Hit-testing by rectangles

namespace {

// Works inwards in screen coordinates: outside, frame, caption, menu bar, scroll bars, client.
// Right and bottom edges are exclusive, as in the rectangles themselves.
int16_t HitTest(const WindowRecord* w, int x, int y) noexcept
{
    RECT r;
    GetWindowRect(w->self, &r);
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return HTNOWHERE;
    // The whole icon counts as caption, so the mouse code treats a press on it like one on a title
    // bar.
    if (w->style & WS_MINIMIZE) return HTCAPTION;

    const POINT frame = WndFrameSize(w->style, w->exStyle);
    const RECT inner{int16_t(r.left + frame.x), int16_t(r.top + frame.y), int16_t(r.right - frame.x),
                     int16_t(r.bottom - frame.y)};
    if (x < inner.left || x >= inner.right || y < inner.top || y >= inner.bottom) {
        if (!(w->style & WS_THICKFRAME)) return HTBORDER;
        // Corners reach a caption button's width along each edge.
        const int gx = GetSystemMetrics(SM_CXSIZE), gy = GetSystemMetrics(SM_CYSIZE);
        const bool left = x < r.left + gx, right = x >= r.right - gx;
        const bool top = y < r.top + gy, bottom = y >= r.bottom - gy;
        // The side edges are tested first, and a corner counts from either of its edges. With a
        // button size of 18 and the window at 0,0, the point 2,10 is top left, while 2,100 is
        // plain left.
        if (x < inner.left) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
        if (x >= inner.right) return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
        if (y < inner.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    }

    int16_t top = inner.top;
    if (HasCaption(w->style)) {
        const int16_t bottom = int16_t(top + CaptionHeight());
        if (y < bottom) {
            const int size = GetSystemMetrics(SM_CXSIZE);
            if ((w->style & WS_SYSMENU) && x < inner.left + size) return HTSYSMENU;
            int right = inner.right;
            // Buttons are measured from the right. With an inner right edge of 200 and a size of
            // 18, the maximise button starts at 182 and the minimise button at 164; without a
            // maximise box the minimise button takes 182.
            if (w->style & WS_MAXIMIZEBOX) {
                if (x >= right - size) return HTMAXBUTTON;
                right -= size;
            }
            if ((w->style & WS_MINIMIZEBOX) && x >= right - size) return HTMINBUTTON;
            return HTCAPTION;
        }
        top = bottom;
    }
    if (HasMenuBar(w)) {
        const int16_t bottom = int16_t(top + GetSystemMetrics(SM_CYMENU));
        if (y < bottom) return HTMENU;
        top = bottom;
    }
    const bool v = w->style & WS_VSCROLL, h = w->style & WS_HSCROLL;
    const bool inV = v && x >= inner.right - GetSystemMetrics(SM_CXVSCROLL);
    const bool inH = h && y >= inner.bottom - GetSystemMetrics(SM_CYHSCROLL);
    // Where the two bars meet neither one owns the corner: it sizes the window if the frame can,
    // and otherwise does nothing.
    if (inV && inH) return (w->style & WS_THICKFRAME) ? HTGROWBOX : HTNOWHERE;
    if (inV) return HTVSCROLL;
    if (inH) return HTHSCROLL;
    return HTCLIENT;
}

LRESULT OnGetText(WindowRecord* w, WPARAM size, LPSTR buffer) noexcept
{
    if (!buffer || size == 0) return 0;
    // The size counts the terminator. A buffer of 5 receives "Note" from "Notepad", and the result
    // is 4. A size of zero has returned already, so the subtraction cannot wrap.
    const size_t n = std::min(w->text.size(), size_t(size) - 1);
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = '\0';
    return LRESULT(n);
}

// Stores at most 0x7FFE characters, so the length stays positive in a signed 16-bit value even
// with the terminator added.
void SetText(WindowRecord* w, LPCSTR text) noexcept
{
    // An id in place of a text (a static control's icon name) is no text.
    w->text = (!text || IsIntResource(text)) ? std::string() : std::string(text);
    // Texts travel in 16-bit lengths.
    if (w->text.size() > 0x7FFE) w->text.resize(0x7FFE);
}

LRESULT OnShowWindow(HWND hwnd, WindowRecord* w, WPARAM show, LPARAM status) noexcept
{
    // An owned popup hides while its owner is minimised and comes back with it.
    if (!(w->style & WS_CHILD) && w->owner) {
        if (!show && status == SW_PARENTCLOSING && (w->style & WS_VISIBLE)) {
            // The flag records that the owner did the hiding. A popup that was hidden before its
            // owner was minimised does not get it and so stays hidden on restore.
            w->hiddenByOwner = true;
            WndShowQuietly(hwnd, false);
        } else if (show && status == SW_PARENTOPENING && w->hiddenByOwner) {
            w->hiddenByOwner = false;
            WndShowQuietly(hwnd, true);
        }
    }
    return 0;
}

// A window that may be sized asks its procedure for the tracking sizes and
// holds a new size between them.
LRESULT OnWindowPosChanging(HWND hwnd, WINDOWPOS* pos) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!pos || !w || (pos->flags & SWP_NOSIZE)) return 0;
    // Popups and children without a sizing frame keep whatever size they are given; an overlapped
    // window is held to the limits even without one.
    if (!(w->style & WS_THICKFRAME) && (w->style & (WS_POPUP | WS_CHILD))) return 0;
    if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) return 0;
    MINMAXINFO mmi{};
    if (!WndGetMinMax(hwnd, &mmi)) return 0;
    // The inner max covers a procedure that sets its maximum below its minimum: the minimum then
    // wins and std::clamp still gets ordered bounds. A width of 50 with a minimum of 100 becomes
    // 100.
    pos->cx = std::clamp(pos->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    pos->cy = std::clamp(pos->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    return 0;
}

// Turns the position message into WM_SIZE and WM_MOVE. A procedure that handles
// WM_WINDOWPOSCHANGED without passing it on does not get these two from here.
LRESULT OnWindowPosChanged(HWND hwnd, const WINDOWPOS* pos) noexcept
{
    if (!pos) return 0;
    WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    // A copy, because the WM_SIZE handler may destroy the window before WM_MOVE is built from the
    // same rectangle.
    const RECT c = w->client;
    if (!(pos->flags & SWP_NOCLIENTSIZE)) {
        w->needSize = false;
        WndSend(hwnd, WM_SIZE, WndSizeKind(w),
                LPARAM(MAKELONG(WORD(c.right - c.left), WORD(c.bottom - c.top))));
    }
    if (!(pos->flags & SWP_NOCLIENTMOVE) && WndFind(hwnd))
        WndSend(hwnd, WM_MOVE, 0, LPARAM(MAKELONG(WORD(c.left), WORD(c.top))));
    return 0;
}

LRESULT OnSysCommand(HWND hwnd, WPARAM command, LPARAM lParam) noexcept
{
    // The low four bits are masked off for the choice. Moving and sizing still get the full
    // command, since those bits can name the edge being dragged.
    switch (command & 0xFFF0) {
    case SC_CLOSE: WndSend(hwnd, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
    case SC_MAXIMIZE: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
    case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
    case SC_MOVE:
    case SC_SIZE: NcTrackMoveSize(hwnd, command, lParam); break;
    case SC_HSCROLL:
    case SC_VSCROLL:
        ScrollTrackWindowBar(hwnd, (command & 0xFFF0) == SC_HSCROLL ? SB_HORZ : SB_VERT,
                             POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))});
        break;
    default: break;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// DefWindowProc

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w) return 0;
    // The menu code answers Alt, F10, the menu keys and clicks on the bar.
    LRESULT menuResult = 0;
    // The menu code gets the first look at each message and may run handlers of the program, hence
    // the second lookup of the record afterwards.
    if (MenuDefWindowProc(hwnd, message, wParam, lParam, &menuResult)) return menuResult;
    if (!(w = WndFind(hwnd))) return 0;
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = LParamToPtr<const CREATESTRUCT>(lParam);
        if (cs) SetText(w, cs->lpszName);
        // A zero answer here would make the window's creation fail.
        return TRUE;
    }
    case WM_NCCALCSIZE:
        if (wParam) {
            if (auto* p = LParamToPtr<NCCALCSIZE_PARAMS>(lParam)) p->rgrc[0] = WndDefaultClient(w, p->rgrc[0]);
        } else if (auto* r = LParamToPtr<RECT>(lParam)) {
            *r = WndDefaultClient(w, *r);
        }
        return 0;
    // The coordinates are signed: on a window partly off the left of the screen 0xFFFF means -1,
    // not 65535.
    case WM_NCHITTEST: return HitTest(w, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
    case WM_SETTEXT: {
        // An icon's title changes width with its text: the old one goes first.
        const RECT oldTitle = PaintIconTitleRect(hwnd);
        SetText(w, LParamToPtr<const char>(lParam));
        // An empty rectangle means there was no icon title to wipe off the desktop.
        if (oldTitle.right > oldTitle.left) UserPaintDesktop(&oldTitle);
        if ((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_MINIMIZE)) NcPaint(hwnd);
        return TRUE;
    }
    case WM_GETTEXT: return OnGetText(w, wParam, LParamToPtr<char>(lParam));
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // A window that does not paint gets its background erased and its
    // update region emptied, so WM_PAINT does not come back for it.
    case WM_PAINT:
        if (!PaintIconic(hwnd)) {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
        }
        return 0;
    case WM_NCPAINT: NcPaint(hwnd); return 0;
    case WM_NCACTIVATE: return NcActivate(hwnd, BOOL(wParam));
    case WM_ERASEBKGND: return PaintEraseBackground(hwnd, HDC(WORD(wParam)));
    case WM_ICONERASEBKGND: return PaintEraseIcon(hwnd, HDC(WORD(wParam)));
    case WM_SETREDRAW: PaintSetRedraw(hwnd, BOOL(wParam)); return 0;
    case WM_SETCURSOR: return InputDefSetCursor(hwnd, wParam, lParam);
    case WM_MOUSEACTIVATE: return ActivationDefMouseActivate(hwnd, wParam, lParam);
    case WM_ACTIVATE: return ActivationDefActivate(hwnd, wParam, lParam);
    case WM_CANCELMODE:
        // Another window's capture is left alone.
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_ENABLE:
        // A disabled window keeps the activation but gives up the focus.
        if (const HWND focus = GetFocus(); !wParam && focus && (focus == hwnd || IsChild(hwnd, focus)))
            SetFocus(HWND{});
        return 0;
    case WM_NCLBUTTONDOWN: return NcLButtonDown(hwnd, wParam, lParam);
    case WM_NCLBUTTONDBLCLK: return NcLButtonDblClk(hwnd, wParam);
    // The last message of a window. Whoever handles it must pass it on to here, or the input
    // code's references to the window are not dropped.
    case WM_NCDESTROY: UserForgetWindow(hwnd); return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_QUERYOPEN: return TRUE;
    case WM_SHOWWINDOW: return OnShowWindow(hwnd, w, wParam, lParam);
    case WM_WINDOWPOSCHANGING:
        // The painting code sees the proposed position first, before the size is held to the
        // limits.
        PaintPosChanging(hwnd, LParamToPtr<const WINDOWPOS>(lParam));
        return OnWindowPosChanging(hwnd, LParamToPtr<WINDOWPOS>(lParam));
    case WM_WINDOWPOSCHANGED:
        PaintPosChanged(hwnd, LParamToPtr<const WINDOWPOS>(lParam));
        return OnWindowPosChanged(hwnd, LParamToPtr<const WINDOWPOS>(lParam));
    case WM_SYSCOMMAND: return OnSysCommand(hwnd, wParam, lParam);
    default: return 0;
    }
}
