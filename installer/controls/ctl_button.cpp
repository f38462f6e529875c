// F_BUTTONPROC: the raised push buttons, check boxes and radio buttons,
// their drawing, mouse and space-bar input, and the button messages.
#include <algorithm>

#include "gdi/gdi.h"
#include "installer/controls/ctl_internal.h"

namespace nxins {

namespace {

// What a button control must remember between messages sits in its own window words, read here and
// written through SetWord. One window procedure can therefore serve many windows, and a message
// handler picks up what earlier ones left.
WORD Word(HWND hwnd, int16_t index) noexcept
{
    return GetWindowWord(hwnd, index);
}

void SetWord(HWND hwnd, int16_t index, WORD value) noexcept
{
    SetWindowWord(hwnd, index, value);
}

WORD Style(HWND hwnd) noexcept
{
    return Word(hwnd, FBW_STYLE);
}

bool IsPush(WORD style) noexcept
{
    return style == FBS_PUSH || style == FBS_DEFPUSH;
}

bool IsRadio(WORD style) noexcept
{
    return style == FBS_RADIO || style == FBS_AUTORADIO;
}

// The stored right edge already carries its 4 extra pixels, so this is the rectangle the focus
// frame takes. Text starts 2 pixels inside its left edge, which leaves 2 on the right when the
// caption fits.
RECT CaptionRect(HWND hwnd) noexcept
{
    return RECT{int16_t(Word(hwnd, FBW_CAPTION_LEFT)), int16_t(Word(hwnd, FBW_CAPTION_TOP)),
                int16_t(Word(hwnd, FBW_CAPTION_RIGHT)), int16_t(Word(hwnd, FBW_CAPTION_BOTTOM))};
}

// Where the caption goes: centred on a push button, beside the bitmap on the others.
void MeasureCaption(HWND hwnd) noexcept
{
    RECT client{};
    GetClientRect(hwnd, &client);
    const HDC dc = GetDC(hwnd);
    // The drawing routine itself measures here, with draw false, so measured and drawn widths come
    // from the same fonts and runs. Without a device context the extent counts as 0.
    const DWORD extent = dc ? CtlCaptionDraw(hwnd, dc, 0, 0, false) : 0;
    if (dc) ReleaseDC(hwnd, dc);
    const int16_t width = int16_t(LOWORD(extent)), height = int16_t(HIWORD(extent));
    int16_t left, top, right, bottom;
    if (IsPush(Style(hwnd))) {
        // In an 80 x 24 client with a 40 x 16 caption, left is (80 - 40 - 3) / 2 = 18, top is 3,
        // right is 58 and bottom is 21, and the right edge is stored as 62. A caption wider than
        // the client starts at 0 and its right edge is cut to the client before the 4 is added.
        left = int16_t(std::max(0, (client.right - width - 3) / 2));
        top = int16_t(std::max(0, (client.bottom - height - 1) / 2));
        right = int16_t(std::min(client.right - left, left + width));
        bottom = int16_t(std::min(client.bottom - top, top + height + 2));
    } else {
        // The 13-pixel bitmap and a gap of 2 put the rectangle at 15, so the text itself starts at
        // 17.
        left = CTL_BITMAP_SIZE + 2;
        top = 0;
        right = int16_t(std::min<int>(client.right, left + width));
        bottom = int16_t(std::min<int>(client.bottom, height + 2));
    }
    SetWord(hwnd, FBW_CAPTION_LEFT, WORD(left));
    SetWord(hwnd, FBW_CAPTION_RIGHT, WORD(right + 4));
    SetWord(hwnd, FBW_CAPTION_TOP, WORD(top));
    SetWord(hwnd, FBW_CAPTION_BOTTOM, WORD(bottom));
}

// The state bitmap of a check box or radio button.
HBITMAP StateBitmap(WORD style, bool checked, bool pressed) noexcept
{
    const CtlObjects& o = CtlShared();
    if (IsRadio(style)) {
        // Only radio buttons have a picture for the pressed state, and it hides whether they are
        // checked. A pressed check box keeps its checked or unchecked picture.
        if (pressed) return o.bitmaps[CTLBMP_RADIOUS];
        return o.bitmaps[checked ? CTLBMP_RADIOU : CTLBMP_RADIOD];
    }
    return o.bitmaps[checked ? CTLBMP_CHECKU : CTLBMP_CHECKD];
}

void DrawBitmap(HWND hwnd, HDC dc) noexcept
{
    const HBITMAP bitmap = StateBitmap(Style(hwnd), Word(hwnd, FBW_CHECK) != 0, Word(hwnd, FBW_PRESSED) != 0);
    if (!bitmap) return;
    const HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, 0, int16_t(Word(hwnd, FBW_CAPTION_TOP)), CTL_BITMAP_SIZE, CTL_BITMAP_SIZE, memory, 0, 0, SRCCOPY);
    // The bitmap is shared by all the controls and can be selected into only one device context at
    // a time, so it is taken out again before the memory context goes.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void RedrawBitmap(HWND hwnd) noexcept
{
    // A hidden control needs no drawing now: its words already hold the new state, and the next
    // WM_PAINT reads them.
    if (!IsWindowVisible(hwnd)) return;
    const HDC dc = GetDC(hwnd);
    if (!dc) return;
    DrawBitmap(hwnd, dc);
    ReleaseDC(hwnd, dc);
}

// Lines of a raised (or, pressed, sunken) border: light on the left and
// top, dark on the right and bottom, or the other way round.
void Border(HDC dc, const RECT& r, int lines, bool pressed) noexcept
{
    const CtlObjects& o = CtlShared();
    const HPEN light = pressed ? o.grayPen : o.whitePen, dark = pressed ? o.whitePen : o.grayPen;
    // This first selection is made to learn the pen that must be put back at the end; the loop
    // chooses its own pens.
    const HGDIOBJ old = SelectObject(dc, light);
    for (int i = 0; i < lines; ++i) {
        const int16_t l = int16_t(r.left + i), t = int16_t(r.top + i);
        const int16_t rr = int16_t(r.right - 1 - i), b = int16_t(r.bottom - 1 - i);
        SelectObject(dc, light);
        MoveTo(dc, l, b);
        LineTo(dc, l, t);
        LineTo(dc, rr, t);
        SelectObject(dc, dark);
        MoveTo(dc, rr, t);
        LineTo(dc, rr, b);
        // LineTo leaves out its end point, so the line runs to l - 1 to cover the corner pixel at
        // l. With a width of 80 and i = 0, the dark bottom line covers x from 79 down to 0.
        LineTo(dc, int16_t(l - 1), b);
    }
    SelectObject(dc, old);
}

void Paint(HWND hwnd) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    const WORD style = Style(hwnd);
    const bool pressed = Word(hwnd, FBW_PRESSED) != 0;
    RECT caption = CaptionRect(hwnd);
    SetTextColor(dc, RGB(0, 0, 0));
    if (IsPush(style)) {
        RECT client{};
        GetClientRect(hwnd, &client);
        Border(dc, client, style == FBS_DEFPUSH ? 2 : 1, pressed);
        // Caption and focus rectangle move together by one pixel, since the shifted rectangle
        // serves both below. The stored words stay as they are, so the shift ends with the press.
        if (pressed) OffsetRect(&caption, 1, 1);
        CtlCaptionDraw(hwnd, dc, int16_t(caption.left + 2), caption.top, true);
    } else {
        DrawBitmap(hwnd, dc);
        CtlCaptionDraw(hwnd, dc, int16_t(caption.left + 2), caption.top, true);
    }
    if (Word(hwnd, FBW_FOCUS) != 0) {
        // DrawFocusRect inverts pixels, and a second call on the same place would wipe the frame
        // out. It therefore relies on a freshly erased background.
        SetWord(hwnd, FBW_FOCUS, 1);
        DrawFocusRect(dc, &caption);
    }
    EndPaint(hwnd, &ps);
}

void Notify(HWND hwnd, WORD code) noexcept
{
    const HWND parent = GetParent(hwnd);
    if (parent) SendMessage(parent, WM_COMMAND, WPARAM(GetDlgCtrlID(hwnd)), MAKELPARAM(WORD(hwnd), code));
}

// The automatic radio buttons of the same dialog group lose their check.
void UncheckGroup(HWND hwnd) noexcept
{
    const HWND parent = GetParent(hwnd);
    if (!parent) return;
    char name[32] = {};
    // The walk starts after this button and goes round the group until it comes back to it, so the
    // button just checked is not touched.
    for (HWND other = GetNextDlgGroupItem(parent, hwnd, FALSE); other && other != hwnd;
         other = GetNextDlgGroupItem(parent, other, FALSE)) {
        GetClassName(other, name, sizeof name);
        // The class name is compared first because the style word has this meaning only in the
        // button classes. Clearing a check does not start another walk, so the messages cannot go
        // round in circles.
        if (lstrcmpi(name, F_RADIOBUTTON) == 0 && Word(other, FBW_STYLE) == FBS_AUTORADIO)
            SendMessage(other, BM_SETCHECK, 0, 0);
    }
}

LRESULT SetCheck(HWND hwnd, WORD check) noexcept
{
    // An unchanged check returns before any drawing or group walk. The value is stored as given,
    // not reduced to 0 or 1, and BM_GETCHECK hands it back the same way.
    if (Word(hwnd, FBW_CHECK) == check) return 0;
    SetWord(hwnd, FBW_CHECK, check);
    const WORD style = Style(hwnd);
    if (style == FBS_AUTORADIO && check) UncheckGroup(hwnd);
    if (IsPush(style))
        InvalidateRect(hwnd, nullptr, TRUE);
    else
        RedrawBitmap(hwnd);
    return 0;
}

LRESULT SetState(HWND hwnd, WORD pressed) noexcept
{
    if (Word(hwnd, FBW_PRESSED) == pressed) return 0;
    SetWord(hwnd, FBW_PRESSED, pressed);
    if (IsPush(Style(hwnd))) {
        InvalidateRect(hwnd, nullptr, TRUE);
        // The push button is painted at once rather than when the queue is empty, so that even a
        // short press can be seen.
        UpdateWindow(hwnd);
    } else {
        RedrawBitmap(hwnd);
    }
    return 0;
}

// The click: automatic boxes change their check, the parent hears of it.
void Click(HWND hwnd) noexcept
{
    const WORD style = Style(hwnd);
    // The check changes before the parent is told, so a parent that asks with BM_GETCHECK while
    // handling BN_CLICKED gets the new value. Styles that are not automatic only notify.
    if (style == FBS_AUTOCHECKBOX) SetCheck(hwnd, Word(hwnd, FBW_CHECK) ? 0 : 1);
    if (style == FBS_AUTORADIO) SetCheck(hwnd, 1);
    Notify(hwnd, BN_CLICKED);
}

bool Inside(HWND hwnd, LPARAM lParam) noexcept
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // With the mouse captured, positions left of or above the control arrive as negative 16-bit
    // numbers: 0xFFFB must be read as -5, not 65531, to count as outside.
    const POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    return PtInRect(&client, p);
}

void OnButtonDown(HWND hwnd) noexcept
{
    SetFocus(hwnd);
    SetWord(hwnd, FBW_CAPTURED, 1);
    SetState(hwnd, 1);
    // Capture brings the moves and the release here even when the pointer has left the control.
    SetCapture(hwnd);
}

void OnButtonUp(HWND hwnd, LPARAM lParam) noexcept
{
    // The mark is read before it is cleared below. Without a press that began here, a release
    // gives no click.
    const bool captured = Word(hwnd, FBW_CAPTURED) != 0;
    if (GetCapture() == hwnd) ReleaseCapture();
    // The button is up again before the parent hears of the click.
    SetState(hwnd, 0);
    SetWord(hwnd, FBW_CAPTURED, 0);
    // The click comes last because the parent may do anything in answer, even destroy this window;
    // nothing after it uses the handle.
    if (captured && Inside(hwnd, lParam)) Click(hwnd);
}

void OnCreate(HWND hwnd) noexcept
{
    const WORD style = WORD(GetWindowLong(hwnd, GWL_STYLE) & 0x0F);
    // Style and fonts must be in place before MeasureCaption at the end, which depends on both.
    SetWord(hwnd, FBW_STYLE, style);
    SetWord(hwnd, FBW_ENABLED, IsWindowEnabled(hwnd) ? 1 : 0);
    char name[32] = {};
    GetClassName(hwnd, name, sizeof name);
    WORD code = DLGC_BUTTON;
    if (lstrcmpi(name, F_RADIOBUTTON) == 0) code |= DLGC_RADIOBUTTON;
    if (style == FBS_PUSH) code |= DLGC_UNDEFPUSHBUTTON;
    if (style == FBS_DEFPUSH) code |= DLGC_DEFPUSHBUTTON;
    // This class word is shared by all windows of the class and rewritten by each new one. DlgCode
    // therefore answers for push buttons from the window's own style and uses this word only for
    // the rest.
    SetClassWord(hwnd, 0, code);
    CtlSetFont(hwnd, HFONT{});
    MeasureCaption(hwnd);
}

LRESULT DlgCode(HWND hwnd) noexcept
{
    switch (Style(hwnd)) {
        case FBS_PUSH:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case FBS_DEFPUSH:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        default:
            return GetClassWord(hwnd, 0);
    }
}

LRESULT OnSetText(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The caption being set is on record while the text changes.
    const uint64_t p = uint64_t(lParam);
    // The 32-bit pointer is split over two words: 0x12345678 puts 0x5678 here and 0x1234 in the
    // next.
    SetWord(hwnd, FBW_SETTING_TEXT, WORD(p));
    SetWord(hwnd, WORD(FBW_SETTING_TEXT + 2), WORD(p >> 16));
    const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
    // Measuring reads the window text back, so it has to follow DefWindowProc, which stores the
    // new text.
    MeasureCaption(hwnd);
    SetWord(hwnd, FBW_SETTING_TEXT, 0);
    SetWord(hwnd, WORD(FBW_SETTING_TEXT + 2), 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    return result;
}

void OnFocus(HWND hwnd, bool focus) noexcept
{
    if (!focus && Word(hwnd, FBW_CAPTURED)) {
        // Losing the focus ends a click in progress.
        if (GetCapture() == hwnd) ReleaseCapture();
        // With the mark gone, the button-up that still follows lifts nothing and clicks nothing.
        SetWord(hwnd, FBW_CAPTURED, 0);
        SetState(hwnd, 0);
    }
    SetWord(hwnd, FBW_FOCUS, focus ? 2 : 0);
    // The focus rectangle is drawn inverted: the control is painted afresh.
    InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

LRESULT F_BUTTONPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            OnCreate(hwnd);
            return 0;
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_SETTEXT:
            return OnSetText(hwnd, message, wParam, lParam);
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(WORD(wParam)));
            MeasureCaption(hwnd);
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_GETFONT:
            return LRESULT(Word(hwnd, FBW_FONT));
        case WM_ENABLE:
            SetWord(hwnd, FBW_ENABLED, wParam ? 1 : 0);
            InvalidateRect(hwnd, nullptr, TRUE);
            UpdateWindow(hwnd);
            return 0;
        case WM_SETFOCUS:
            OnFocus(hwnd, true);
            return 0;
        case WM_KILLFOCUS:
            OnFocus(hwnd, false);
            return 0;
        case WM_LBUTTONDBLCLK:
            Notify(hwnd, BN_DOUBLECLICKED);
            OnButtonDown(hwnd);
            return 0;
        case WM_LBUTTONDOWN:
            OnButtonDown(hwnd);
            return 0;
        case WM_MOUSEMOVE:
            // The pressed look follows the pointer during a click: it lifts when the pointer
            // slides out and returns when it slides back. SetState ignores repeats, so moves
            // within the control cause no redrawing.
            if (Word(hwnd, FBW_CAPTURED)) SetState(hwnd, Inside(hwnd, lParam) ? 1 : 0);
            return 0;
        case WM_LBUTTONUP:
            OnButtonUp(hwnd, lParam);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE) {
                // The space bar uses the same mark as the mouse but does not capture it. Key
                // repeats find the state already set and draw nothing.
                SetWord(hwnd, FBW_CAPTURED, 1);
                SetState(hwnd, 1);
                return 0;
            }
            break;
        case WM_KEYUP:
            if (wParam == VK_SPACE) {
                // Position 0, 0 lies inside a client area that is not empty, so letting go of the
                // space bar counts as a release over the control.
                OnButtonUp(hwnd, 0);
                return 0;
            }
            break;
        case WM_GETDLGCODE:
            return DlgCode(hwnd);
        case BM_GETCHECK:
            return Word(hwnd, FBW_CHECK);
        case BM_SETCHECK:
            return SetCheck(hwnd, WORD(wParam));
        case BM_GETSTATE:
            return Word(hwnd, FBW_PRESSED);
        case BM_SETSTATE:
            return SetState(hwnd, wParam ? 1 : 0);
        case BM_SETSTYLE: {
            const WORD style = WORD(wParam & 0x0F);
            SetWord(hwnd, FBW_STYLE, style);
            // Drawing reads the window word while other code may ask for the window style, so both
            // are changed. Only the low four bits are replaced: 0x50010000 with style 1 becomes
            // 0x50010001.
            SetWindowLong(hwnd, GWL_STYLE, LONG((DWORD(GetWindowLong(hwnd, GWL_STYLE)) & ~DWORD(0x0F)) | style));
            if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        }
        case FBM_CLICK:
            // Sent, not posted: focus, check and the parent's notification are all done when
            // FBM_CLICK returns.
            SendMessage(hwnd, WM_LBUTTONDOWN, 0, 0);
            SendMessage(hwnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case WM_DESTROY:
            CtlFreeFont(hwnd);
            return 0;
        default:
            break;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace nxins
