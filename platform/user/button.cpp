// The Button control: push buttons, check boxes, 3-state boxes, radio buttons, group boxes and owner-drawn
// buttons.
#include <cstring>

#include "user/controls_internal.h"

namespace {

// Runs a button as a state machine driven by window messages. ButtonWndProc finds the window's
// ButtonState, updates it, and either invalidates the window or, for an owner-drawn button whose
// highlight changes, asks the parent to draw at once. Mouse and space bar input goes through
// SetPushed for the highlight and Click for the result. Auto kinds send themselves BM_SETCHECK
// before the parent gets BN_CLICKED. Paint later reads the same state together with the style
// bits, which decide how the button looks and behaves.
struct ButtonState {
    WORD check = 0;       // 0, 1, or 2 for the grey state of a 3-state box
    bool pushed = false;  // highlighted: held down by mouse or space bar
    bool focus = false;
    // Separate from pushed: dragging off a held button clears pushed but leaves this set, so
    // dragging back highlights it again.
    bool mouseDown = false;
};

CtlStates<ButtonState>& States() noexcept
{
    static CtlStates<ButtonState> states;
    return states;
}

// The kind is a number in the low four bits, not a set of flags, so it has to be compared for
// equality. BS_LEFTTEXT lies above the mask and does not disturb it.
DWORD Kind(HWND hwnd) noexcept
{
    return CtlStyle(hwnd) & 0x0F;
}

bool IsCheckKind(DWORD kind) noexcept
{
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}
bool IsRadioKind(DWORD kind) noexcept
{
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}
bool IsPushKind(DWORD kind) noexcept
{
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}

// Only marks the client area invalid. The drawing happens at a later WM_PAINT, so several state
// changes in a row can share one repaint.
void Redraw(HWND hwnd) noexcept
{
    InvalidateRect(hwnd, nullptr, FALSE);
}

std::string TextOf(HWND hwnd) noexcept
{
    // Labels are cut at 255 characters, as the terminator takes the last byte.
    char buffer[256];
    const int16_t n = GetWindowText(hwnd, buffer, sizeof buffer);
    return std::string(buffer, size_t(n > 0 ? n : 0));
}

// ---------------------------------------------------------------------------
// Drawing

void DrawLabel(HWND hwnd, HDC dc, RECT r, UINT format, bool focus) noexcept
{
    const std::string text = TextOf(hwnd);
    // Must follow any text colour the caller chose, so that grey wins for a disabled button.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    RECT measure = r;
    // DT_CALCRECT draws nothing; it shrinks the copy to the size of the text, leaving r intact for
    // the centring below.
    DrawText(dc, text.c_str(), int16_t(text.size()), &measure, format | DT_CALCRECT);
    const int16_t w = int16_t(measure.right - measure.left), h = int16_t(measure.bottom - measure.top);
    RECT place = r;
    // For r from 0 to 80 and text 30 wide, left becomes 0 + (80 - 30) / 2 = 25.
    if (format & DT_CENTER) place.left = int16_t(r.left + (r.right - r.left - w) / 2);
    place.top = int16_t(r.top + (r.bottom - r.top - h) / 2);
    place.right = int16_t(place.left + w);
    place.bottom = int16_t(place.top + h);
    // The rectangle is already centred, so DT_CENTER is dropped. DT_NOCLIP lets a label larger
    // than the button run over instead of being cut at the measured box.
    DrawText(dc, text.c_str(), int16_t(text.size()), &place, (format & ~DT_CENTER) | DT_NOCLIP);
    if (focus && !text.empty()) {
        InflateRect(&place, 1, 1);
        DrawFocusRect(dc, &place);
    }
}

void DrawPush(HWND hwnd, HDC dc, const ButtonState& s, const RECT& client) noexcept
{
    CtlColor(hwnd, dc, CTLCOLOR_BTN);
    const bool isDefault = Kind(hwnd) == BS_DEFPUSHBUTTON;
    CtlDrawButtonFace(dc, client, s.pushed, isDefault);
    // Set after CtlColor, so this colour replaces any text colour that call left in the DC.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    RECT r = client;
    // The label moves one pixel right and down with the pressed face.
    if (s.pushed) OffsetRect(&r, 1, 1);
    DrawLabel(hwnd, dc, r, DT_CENTER | DT_SINGLELINE, s.focus);
}

// The 12-pixel box of a check box or the circle of a radio button.
constexpr int16_t MARK_SIZE = 12;

void DrawCheckMark(HDC dc, RECT box, WORD check, bool radio) noexcept
{
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The grey state keeps its cross and differs from the checked one by the face-coloured inside
    // of the box.
    const HGDIOBJ oldBrush =
        SelectObject(dc, CtlSolidBrush(check == 2 ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW)));
    if (radio) {
        Ellipse(dc, box.left, box.top, box.right, box.bottom);
        if (check) {
            // The brush to restore was saved by the first selection, so this second one needs no
            // saving. The dot is inset by 3 on each side, 6 pixels across in a 12-pixel circle.
            SelectObject(dc, GetStockObject(BLACK_BRUSH));
            Ellipse(dc, int16_t(box.left + 3), int16_t(box.top + 3), int16_t(box.right - 3),
                    int16_t(box.bottom - 3));
        }
    } else {
        Rectangle(dc, box.left, box.top, box.right, box.bottom);
        if (check) {
            // A cross from corner to corner inside the frame.
            MoveTo(dc, int16_t(box.left + 1), int16_t(box.top + 1));
            // LineTo leaves out its end point. In a box from 0 to 12 this stroke covers 1 to 10
            // and the next runs from 10 back to 1, so both stay inside the frame.
            LineTo(dc, int16_t(box.right - 1), int16_t(box.bottom - 1));
            MoveTo(dc, int16_t(box.right - 2), int16_t(box.top + 1));
            LineTo(dc, box.left, int16_t(box.bottom - 1));
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void DrawCheckOrRadio(HWND hwnd, HDC dc, const ButtonState& s, const RECT& client) noexcept
{
    const HBRUSH brush = CtlColor(hwnd, dc, CTLCOLOR_BTN);
    // The background has to be filled here because WM_ERASEBKGND erases nothing.
    FillRect(dc, &client, brush);
    const bool leftText = CtlStyle(hwnd) & BS_LEFTTEXT;
    // Centres the mark vertically: in a client area 20 high, top is (20 - 12) / 2 = 4 and the box
    // ends at 16.
    const int16_t top = int16_t(client.top + (client.bottom - client.top - MARK_SIZE) / 2);
    RECT box{client.left, top, int16_t(client.left + MARK_SIZE), int16_t(top + MARK_SIZE)};
    RECT text{int16_t(client.left + MARK_SIZE + 4), client.top, client.right, client.bottom};
    if (leftText) {
        box = RECT{int16_t(client.right - MARK_SIZE), top, client.right, int16_t(top + MARK_SIZE)};
        text = RECT{client.left, client.top, int16_t(client.right - MARK_SIZE - 4), client.bottom};
    }
    DrawCheckMark(dc, box, s.check, IsRadioKind(Kind(hwnd)));
    // While held down, a second frame one pixel inside the outline thickens the mark; the check
    // value itself is not changed yet.
    if (s.pushed) {
        RECT in = box;
        InflateRect(&in, -1, -1);
        FrameRect(dc, &in, CtlSolidBrush(GetSysColor(COLOR_WINDOWFRAME)));
    }
    DrawLabel(hwnd, dc, text, DT_LEFT | DT_SINGLELINE, s.focus);
}

void DrawGroupBox(HWND hwnd, HDC dc, const RECT& client) noexcept
{
    const HBRUSH brush = CtlColor(hwnd, dc, CTLCOLOR_BTN);
    const std::string text = TextOf(hwnd);
    const int16_t lineHeight = CtlLineHeight(hwnd);
    RECT frame = client;
    // The top edge runs through the middle of the caption: with a line height of 16 it lies 8
    // pixels down.
    frame.top = int16_t(client.top + lineHeight / 2);
    CtlFrame(dc, frame, GetSysColor(COLOR_WINDOWFRAME));
    if (text.empty()) return;
    RECT label{int16_t(client.left + 8), client.top, client.right, int16_t(client.top + lineHeight)};
    RECT measure = label;
    DrawText(dc, text.c_str(), int16_t(text.size()), &measure, DT_SINGLELINE | DT_CALCRECT);
    measure.left = int16_t(measure.left - 2);
    measure.right = int16_t(measure.right + 2);
    // Cuts the gap in the frame's top edge, so it must come after the frame and before the text.
    // The gap is 2 pixels wider than the caption on either side.
    FillRect(dc, &measure, brush);
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawText(dc, text.c_str(), int16_t(text.size()), &label, DT_SINGLELINE | DT_NOCLIP);
}

// The parent does the drawing, inside a synchronous WM_DRAWITEM, so the structure can live on the
// stack. The action tells it whether to draw everything (from Paint) or just the changed highlight
// (from SetPushed). Without a parent nothing is drawn.
void DrawOwner(HWND hwnd, HDC dc, const ButtonState& s, const RECT& client, UINT action) noexcept
{
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = UINT(CtlId(hwnd));
    dis.itemAction = action;
    dis.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focus ? ODS_FOCUS : 0) |
                    (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
    dis.hwndItem = hwnd;
    dis.hDC = dc;
    dis.rcItem = client;
    const HWND parent = GetParent(hwnd);
    if (parent) SendMessage(parent, WM_DRAWITEM, WPARAM(dis.CtlID), PtrToLParam(&dis));
}

void Paint(HWND hwnd, WPARAM wParam, const ButtonState& s) noexcept
{
    CtlPaintDC paint(hwnd, wParam);
    const HDC dc = paint.Dc();
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    // Selected before any drawing because the labels are measured with the DC's current font.
    const HFONT oldFont = CtlSelectFont(hwnd, dc);
    const DWORD kind = Kind(hwnd);
    if (IsPushKind(kind))
        DrawPush(hwnd, dc, s, client);
    else if (IsCheckKind(kind) || IsRadioKind(kind))
        DrawCheckOrRadio(hwnd, dc, s, client);
    else if (kind == BS_GROUPBOX)
        DrawGroupBox(hwnd, dc, client);
    else if (kind == BS_OWNERDRAW)
        DrawOwner(hwnd, dc, s, client, ODA_DRAWENTIRE);
    else
        CtlDrawButtonFace(dc, client, s.pushed, false);
    SelectObject(dc, oldFont);
}

// ---------------------------------------------------------------------------
// Behaviour

// An auto radio button checks itself and clears the others of its group.
void CheckAutoRadio(HWND hwnd) noexcept
{
    // Without a parent there is no group to walk, and the button is left unchecked.
    const HWND parent = GetParent(hwnd);
    if (!parent) return;
    HWND item = hwnd;
    do {
        // Asks the control itself what it is, so other kinds of control in the group are passed
        // over. Both radio kinds answer with this flag in OnGetDlgCode.
        if (item != hwnd && (SendMessage(item, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            SendMessage(item, BM_SETCHECK, 0, 0);
        // The walk is circular: it ends on coming back to the start, or when no next item is
        // found.
        item = GetNextDlgGroupItem(parent, item, FALSE);
    } while (item && item != hwnd);
    SendMessage(hwnd, BM_SETCHECK, 1, 0);
}

// The check changes before BN_CLICKED goes out, so a parent asking BM_GETCHECK in its handler
// reads the new value. Kinds that are not automatic only notify and leave checking to the program.
void Click(HWND hwnd, ButtonState* s) noexcept
{
    switch (Kind(hwnd)) {
        case BS_AUTOCHECKBOX:
            SendMessage(hwnd, BM_SETCHECK, s->check ? 0 : 1, 0);
            break;
        case BS_AUTO3STATE:
            // Cycles 0, 1, 2 and back to 0.
            SendMessage(hwnd, BM_SETCHECK, WPARAM((s->check + 1) % 3), 0);
            break;
        case BS_AUTORADIOBUTTON:
            CheckAutoRadio(hwnd);
            break;
        default:
            break;
    }
    CtlNotify(hwnd, BN_CLICKED);
}

void SetPushed(HWND hwnd, ButtonState* s, bool pushed) noexcept
{
    // Repeated calls with the same value cost nothing, which matters for mouse moves and for key
    // repeat of a held space bar.
    if (s->pushed == pushed) return;
    s->pushed = pushed;
    // An owner-drawn button is drawn at once with ODA_SELECT instead of being invalidated, which
    // would lead to ODA_DRAWENTIRE.
    if (Kind(hwnd) == BS_OWNERDRAW) {
        const HDC dc = GetDC(hwnd);
        RECT client;
        GetClientRect(hwnd, &client);
        DrawOwner(hwnd, dc, *s, client, ODA_SELECT);
        ReleaseDC(hwnd, dc);
        return;
    }
    Redraw(hwnd);
}

LRESULT OnGetDlgCode(HWND hwnd) noexcept
{
    switch (Kind(hwnd)) {
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
    }
}

LRESULT OnSetCheck(HWND hwnd, ButtonState* s, WPARAM check) noexcept
{
    const DWORD kind = Kind(hwnd);
    if (!IsCheckKind(kind) && !IsRadioKind(kind)) return 0;
    WORD value = WORD(check);
    // Only the 3-state kinds accept 2; larger values count as plain checked. A check box sent 2
    // stores 1, and a 3-state box sent 7 also stores 1.
    if (value > 2 || (value == 2 && kind != BS_3STATE && kind != BS_AUTO3STATE)) value = 1;
    if (s->check != value) {
        s->check = value;
        Redraw(hwnd);
    }
    // The checked radio button of a group is the one Tab lands on.
    if (IsRadioKind(kind)) {
        const DWORD style = CtlStyle(hwnd);
        // Unchecking takes the tab stop away again, so after CheckAutoRadio has cleared the others
        // and set this one, the tab stop has moved along with the check.
        const DWORD wanted = value ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
        if (wanted != style) SetWindowLong(hwnd, GWL_STYLE, LONG(wanted));
    }
    return 0;
}

LRESULT OnSetStyle(HWND hwnd, WPARAM style, LPARAM redraw) noexcept
{
    const DWORD old = CtlStyle(hwnd);
    // Replaces the low byte alone, keeping the window style bits. Old 0x50010022 with new 0x03
    // gives 0x50010003: BS_LEFTTEXT (0x20) is lost unless passed in again.
    SetWindowLong(hwnd, GWL_STYLE, LONG((old & ~DWORD(0xFF)) | (style & 0xFF)));
    if (redraw) Redraw(hwnd);
    return 0;
}

}  // namespace

LRESULT ButtonWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ButtonState* s = States().Find(hwnd);
    // State is made at the first message to arrive, whichever it is. WM_NCDESTROY is left out so
    // that a dying window gets no new state; s may be null in that case alone.
    if (!s && message != WM_NCDESTROY) s = States().Make(hwnd);
    switch (message) {
        case WM_NCDESTROY:
            States().Drop(hwnd);
            CtlSetFont(hwnd, HFONT{});
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, wParam, *s);
            return 0;
        case WM_ERASEBKGND:
            return TRUE;  // WM_PAINT covers the whole button
        case WM_GETDLGCODE:
            return OnGetDlgCode(hwnd);
        case WM_NCHITTEST:
            // A group box frames other controls: clicks go to what lies below it.
            if (Kind(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(wParam));
            if (lParam) Redraw(hwnd);
            return 0;
        case WM_GETFONT:
            return WORD(CtlGetFont(hwnd));
        case WM_SETTEXT:
        case WM_ENABLE: {
            const LRESULT r = DefWindowProc(hwnd, message, wParam, lParam);
            Redraw(hwnd);
            return r;
        }
        case WM_SETFOCUS:
            s->focus = true;
            Redraw(hwnd);
            return 0;
        // Both abandon a press without clicking. WM_CANCELMODE leaves the focus flag alone, as the
        // window may still have the focus.
        case WM_KILLFOCUS:
        case WM_CANCELMODE:
            if (s->mouseDown && GetCapture() == hwnd) ReleaseCapture();
            if (message == WM_KILLFOCUS) s->focus = false;
            s->mouseDown = false;
            SetPushed(hwnd, s, false);
            Redraw(hwnd);
            return 0;
        case WM_LBUTTONDBLCLK:
            // These kinds report the second press as a double click. The others treat it as an
            // ordinary press, so rapid clicking toggles a check box each time.
            if (IsRadioKind(Kind(hwnd)) || Kind(hwnd) == BS_OWNERDRAW) {
                CtlNotify(hwnd, BN_DOUBLECLICKED);
                return 0;
            }
            [[fallthrough]];
        case WM_LBUTTONDOWN:
            if (Kind(hwnd) == BS_GROUPBOX) return 0;
            if (GetFocus() != hwnd) SetFocus(hwnd);
            s->mouseDown = true;
            // With the capture, moves and the release still arrive here when the mouse has left
            // the button.
            SetCapture(hwnd);
            SetPushed(hwnd, s, true);
            return 0;
        case WM_MOUSEMOVE:
            if (s->mouseDown) {
                RECT client;
                GetClientRect(hwnd, &client);
                // Coordinates are relative to the client area and go negative to its left or above
                // it, so they are read as signed: 0xFFFB is -5, not 65531.
                SetPushed(hwnd, s,
                          PtInRect(&client, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))}));
            }
            return 0;
        case WM_LBUTTONUP: {
            // A release whose press began elsewhere, or was cancelled meanwhile, does nothing.
            if (!s->mouseDown) return 0;
            s->mouseDown = false;
            if (GetCapture() == hwnd) ReleaseCapture();
            // Only a release over the button clicks it.
            {
                RECT client;
                GetClientRect(hwnd, &client);
                if (!PtInRect(&client, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))}))
                    SetPushed(hwnd, s, false);
            }
            // Remembered first because the highlight is removed before Click, so the parent is
            // notified with the button already up.
            const bool wasPushed = s->pushed;
            SetPushed(hwnd, s, false);
            if (wasPushed) Click(hwnd, s);
            return 0;
        }
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && !s->mouseDown) SetPushed(hwnd, s, true);
            return 0;
        case WM_KEYUP:
            // Needs the highlight to be still on: if the focus went away while the space bar was
            // down, pushed was cleared and no click follows.
            if (wParam == VK_SPACE && s->pushed && !s->mouseDown) {
                SetPushed(hwnd, s, false);
                Click(hwnd, s);
            }
            return 0;
        case WM_CHAR:
            return 0;
        case BM_GETCHECK:
            return s->check;
        case BM_SETCHECK:
            return OnSetCheck(hwnd, s, wParam);
        case BM_GETSTATE:
            // Packs check, highlight and focus into one value: checked, held down and focused
            // gives 1 + 4 + 8 = 13.
            return (s->check & BST_CHECKMASK) | (s->pushed ? BST_PUSHED : 0) | (s->focus ? BST_FOCUS : 0);
        case BM_SETSTATE:
            // Changes the highlight alone; no click or notification comes of it.
            SetPushed(hwnd, s, wParam != 0);
            return 0;
        case BM_SETSTYLE:
            return OnSetStyle(hwnd, wParam, lParam);
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
