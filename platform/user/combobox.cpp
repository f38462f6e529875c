// The ComboBox control: simple, drop-down and drop-down list boxes built of an edit field and a list box.
#include <algorithm>
#include <cstring>

#include "user/controls_internal.h"

namespace {

// The ids Windows gives a combo box's parts.
constexpr WORD COMBO_LIST_ID = 1000;
constexpr WORD COMBO_EDIT_ID = 1001;
// The list popup tells its combo box that a click chose an item.
constexpr UINT COMBO_LIST_CLICKED = WM_USER + 0x200;
// Width in pixels kept free at the right edge. OnCreate narrows the edit by it and Paint places
// the button with it, so both must use the same value or the edit would overlap the button.
constexpr int16_t COMBO_BUTTON_WIDTH = 17;

// What one combo box remembers between messages. ComboBoxWndProc makes the record on the window's
// first message, OnCreate fills it, OnDestroy clears the two handles, and WM_NCDESTROY frees it.
struct ComboState {
    DWORD listScroll = 0;  // the scroll-bar styles, which belong to the list
    // Null for a drop-down list. Much of the code tests this handle rather than the style to
    // decide whether the edit or the box itself holds the focus and the text.
    HWND edit{};
    // A child window in a simple box, otherwise a popup. It holds the items and the current
    // selection; no copy of either is kept here.
    HWND list{};
    // Changed only by Drop, so that the flag, the popup's visibility and the notifications stay in
    // step.
    bool dropped = false;
    // Set only when there is no edit; Paint uses it to highlight the field.
    bool focus = false;
    int16_t fieldHeight = 0;
    // The most height the dropped list may take; Drop shortens it when the items need less.
    int16_t droppedHeight = 0;
};

// One table shared by the combo boxes, keyed by window and constructed on first use.
CtlStates<ComboState>& States() noexcept
{
    static CtlStates<ComboState> states;
    return states;
}

// The low two bits of the style are a number, not separate flags: 1 is simple, 2 drop-down, 3
// drop-down list. Testing them with a plain AND would take 3 for either of the others, so compare
// the whole value.
DWORD Kind(HWND hwnd) noexcept
{
    return CtlStyle(hwnd) & 0x03;
}
bool IsDropDown(HWND hwnd) noexcept
{
    return Kind(hwnd) == CBS_DROPDOWN || Kind(hwnd) == CBS_DROPDOWNLIST;
}

void Notify(HWND hwnd, WORD code) noexcept
{
    CtlNotify(hwnd, code);
}

// Without a list, as before WM_CREATE has made it or after OnDestroy, the answer is CB_ERR, which
// is negative like the list box's own error. Callers can therefore test for a value below zero and
// cover both cases.
LRESULT ToList(const ComboState& s, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    return s.list ? SendMessage(s.list, message, wParam, lParam) : LRESULT(CB_ERR);
}

std::string ItemText(const ComboState& s, int16_t index) noexcept
{
    // An index the list rejects gives a negative length and so an empty string, before any buffer
    // is sized from it.
    const LRESULT n = ToList(s, LB_GETTEXTLEN, WPARAM(index), 0);
    if (n < 0) return {};
    // One byte more than the length, because LB_GETTEXT also writes a terminator.
    std::string text(size_t(n) + 1, '\0');
    ToList(s, LB_GETTEXT, WPARAM(index), PtrToLParam(text.data()));
    // Drops the spare terminator byte: "Apple" has n = 5, is read into 6 bytes and is cut back to
    // 5. An earlier zero byte ends the text sooner.
    text.resize(strnlen(text.c_str(), size_t(n)));
    return text;
}

// The field shows the chosen item: in the edit, or drawn by the box itself.
void ShowSelection(HWND hwnd, const ComboState& s) noexcept
{
    // Negative when nothing is selected, in which case the edit is emptied.
    const int16_t cur = int16_t(ToList(s, LB_GETCURSEL, 0, 0));
    if (s.edit) {
        const std::string text = cur >= 0 ? ItemText(s, cur) : std::string();
        SetWindowText(s.edit, text.c_str());
        // Selects from 0 to the end of the text, so that typing replaces the chosen item.
        SendMessage(s.edit, EM_SETSEL, 0, MAKELPARAM(0, 0xFFFF));
    }
    // A drop-down list has no edit to update; its new text appears when Paint runs.
    InvalidateRect(hwnd, nullptr, FALSE);
}

void Drop(HWND hwnd, ComboState* s, bool drop) noexcept
{
    // Asking for the state the list is already in does nothing, so the parent gets one
    // notification per real change. Callers rely on this and ask for a close without checking
    // first.
    if (!IsDropDown(hwnd) || s->dropped == drop || !s->list) return;
    if (drop) {
        // Sent before the items are counted, so that a parent which fills the list in its handler
        // gets a popup sized for the new items.
        Notify(hwnd, CBN_DROPDOWN);
        RECT r;
        // Screen coordinates, since the list is a popup; it opens with its top at the box's bottom
        // edge.
        GetWindowRect(hwnd, &r);
        const int16_t count = int16_t(ToList(*s, LB_GETCOUNT, 0, 0));
        const int16_t itemHeight = int16_t(ToList(*s, LB_GETITEMHEIGHT, 0, 0));
        // As high as the template asked, or less when the items need less.
        int16_t height = s->droppedHeight;
        // With items 16 high and a limit of 100, three items give 3 * 16 + 2 = 50, while ten would
        // need 162 and stay at 100. The 2 is for the list's top and bottom border. An empty list
        // keeps the full height.
        if (count > 0 && itemHeight > 0) height = std::min<int16_t>(height, int16_t(count * itemHeight + 2));
        // Leaves room for at least one item, however small the box was made.
        height = std::max<int16_t>(height, int16_t(itemHeight + 2));
        s->dropped = true;
        SetWindowPos(s->list, HWND_TOP, r.left, r.bottom, int16_t(r.right - r.left), height,
                     SWP_SHOWWINDOW | SWP_NOACTIVATE);
    } else {
        // Cleared before the list is hidden and the parent told, so that a nested request to
        // close, for example from a focus change, stops at the test above and CBN_CLOSEUP is not
        // sent twice.
        s->dropped = false;
        ShowWindow(s->list, SW_HIDE);
        Notify(hwnd, CBN_CLOSEUP);
    }
    // The button is drawn pushed while the list is down.
    InvalidateRect(hwnd, nullptr, FALSE);
}

// ---------------------------------------------------------------------------
// Creation

void OnCreate(HWND hwnd, ComboState* s, const CREATESTRUCT* cs) noexcept
{
    const DWORD style = CtlStyle(hwnd);
    const HINSTANCE instance = cs ? cs->hInstance : HINSTANCE{};
    // A line of the font plus 6 pixels: a line of 16 gives a field of 22.
    s->fieldHeight = int16_t(CtlLineHeight(hwnd) + 6);
    RECT client;
    GetClientRect(hwnd, &client);
    const int16_t width = client.right;
    // The window is created tall enough for field and list together, so what lies below the field
    // is the list's share. A client height of 100 with a field of 22 leaves 78; a box created only
    // 22 high would leave 0 and gets 22 instead.
    s->droppedHeight = int16_t(std::max<int>(client.bottom - s->fieldHeight, s->fieldHeight));

    // LBS_NOTIFY is what makes the list report selections and double clicks, which OnChildCommand
    // depends on.
    DWORD listStyle = WS_BORDER | s->listScroll | LBS_NOTIFY;
    // The combo box and list box styles use different bits for the same meaning, so they are
    // translated one by one and cannot be copied across.
    if (style & CBS_SORT) listStyle |= LBS_SORT;
    if (style & CBS_HASSTRINGS) listStyle |= LBS_HASSTRINGS;
    if (style & CBS_OWNERDRAWFIXED) listStyle |= LBS_OWNERDRAWFIXED;
    if (style & CBS_OWNERDRAWVARIABLE) listStyle |= LBS_OWNERDRAWVARIABLE;
    // The combo box sizes its own list; the list does not cut itself to whole items.
    listStyle |= LBS_NOINTEGRALHEIGHT;

    if (Kind(hwnd) != CBS_DROPDOWNLIST) {
        DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_BORDER;
        if (style & CBS_AUTOHSCROLL) editStyle |= ES_AUTOHSCROLL;
        if (style & CBS_OEMCONVERT) editStyle |= ES_OEMCONVERT;
        // A drop-down box 120 wide gets an edit of 103, leaving 17 for the button; a simple box
        // has no button and uses the full width.
        const int16_t editWidth = int16_t(IsDropDown(hwnd) ? width - COMBO_BUTTON_WIDTH : width);
        s->edit = CreateWindow("Edit", "", editStyle, 0, 0, editWidth, s->fieldHeight, hwnd,
                               HMENU(COMBO_EDIT_ID), instance, nullptr);
    }
    if (Kind(hwnd) == CBS_SIMPLE) {
        s->list = CreateWindow("ComboLBox", "", WS_CHILD | WS_VISIBLE | listStyle, 0, s->fieldHeight, width,
                               int16_t(client.bottom - s->fieldHeight), hwnd, HMENU(COMBO_LIST_ID), instance,
                               nullptr);
        // A simple box keeps its full size with the list showing below the edit, so it must not
        // reach the shrinking step below.
        return;
    }
    // A drop-down list is a popup the combo box owns, shown when it drops.
    s->list = CreateWindow("ComboLBox", "", WS_POPUP | listStyle, 0, 0, width, s->droppedHeight, hwnd,
                           HMENU{}, instance, nullptr);
    // Names the combo box as the window the popup reports to; CtlParent finds it through this
    // property, and ComboLBoxWndProc needs it to pass on a click.
    if (s->list) SetProp(s->list, CTL_PARENT_PROP, HANDLE(WORD(hwnd)));
    // Shrinks the box to its field now that the list's height has been taken from the original
    // size. Adding cx - client.right puts back what the borders take: cx 120 with a client width
    // of 118 gives 118 + 2 = 120.
    SetWindowPos(hwnd, HWND{}, 0, 0, int16_t(width + (cs ? cs->cx - client.right : 0)), s->fieldHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnDestroy(ComboState* s) noexcept
{
    // The popup is owned, not a child: it goes first, by hand.
    if (s->list && (CtlStyle(s->list) & WS_POPUP)) {
        // Window properties have to be removed before their window is destroyed.
        RemoveProp(s->list, CTL_PARENT_PROP);
        DestroyWindow(s->list);
    }
    // Messages that still arrive before WM_NCDESTROY now find no list and get CB_ERR. The edit,
    // and the list of a simple box, are children and are destroyed along with the box.
    s->list = HWND{};
    s->edit = HWND{};
}

// ---------------------------------------------------------------------------
// Painting

void PaintButton(HDC dc, const RECT& r, bool pushed) noexcept
{
    CtlDrawButtonFace(dc, r, pushed, false);
    // A black arrow pointing down, centred on the button.
    const int16_t cx = int16_t((r.left + r.right) / 2), cy = int16_t((r.top + r.bottom) / 2 - 1);
    // Four rows, each a pixel shorter at both ends: widths 7, 5, 3 and 1, from cy - 1 down to cy +
    // 2.
    for (int16_t i = 0; i < 4; ++i) {
        RECT line{int16_t(cx - 3 + i), int16_t(cy - 1 + i), int16_t(cx + 4 - i), int16_t(cy + i)};
        CtlFill(dc, line, GetSysColor(COLOR_WINDOWFRAME));
    }
}

void Paint(HWND hwnd, WPARAM wParam, const ComboState& s) noexcept
{
    CtlPaintDC paint(hwnd, wParam);
    const HDC dc = paint.Dc();
    if (!dc) return;
    RECT client;
    GetClientRect(hwnd, &client);
    // In a simple box the edit and the list paint themselves, so only the background behind them
    // is left to fill.
    if (!IsDropDown(hwnd)) {
        FillRect(dc, &client, CtlColor(hwnd, dc, CTLCOLOR_LISTBOX));
        return;
    }
    const RECT button{int16_t(client.right - COMBO_BUTTON_WIDTH), 0, client.right, client.bottom};
    PaintButton(dc, button, s.dropped);
    // In a plain drop-down the edit covers the rest and draws the text; only a drop-down list
    // draws its own field.
    if (Kind(hwnd) != CBS_DROPDOWNLIST) return;
    // Ends one pixel short of the button, which keeps the field's frame apart from it.
    RECT field{0, 0, int16_t(button.left - 1), client.bottom};
    const HBRUSH brush = CtlColor(hwnd, dc, CTLCOLOR_LISTBOX);
    FillRect(dc, &field, brush);
    CtlFrame(dc, field, GetSysColor(COLOR_WINDOWFRAME));
    InflateRect(&field, -2, -2);
    const int16_t cur = int16_t(ToList(s, LB_GETCURSEL, 0, 0));
    // Nothing chosen: the framed, empty field is the finished picture.
    if (cur < 0) return;
    // An owner-drawn box has its owner draw the selection field too.
    if (CtlStyle(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
        // Presents the field as an item of the combo box: control type, id and window are the
        // box's own, while the item number and data come from the list.
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_COMBOBOX;
        dis.CtlID = UINT(CtlId(hwnd));
        dis.itemID = UINT(cur);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s.focus ? ODS_SELECTED | ODS_FOCUS : 0) | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = field;
        dis.itemData = DWORD(ToList(s, LB_GETITEMDATA, WPARAM(cur), 0));
        if (const HWND parent = GetParent(hwnd)) SendMessage(parent, WM_DRAWITEM, WPARAM(dis.CtlID), PtrToLParam(&dis));
        return;
    }
    if (s.focus) CtlFill(dc, field, GetSysColor(COLOR_HIGHLIGHT));
    const std::string text = ItemText(s, cur);
    // The previous font is kept so that it can go back into the DC before the paint object's
    // destructor lets the DC go.
    const HFONT old = CtlSelectFont(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, s.focus ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    RECT textRect = field;
    textRect.left = int16_t(textRect.left + 1);
    // DT_NOPREFIX shows an ampersand in an item as it is, not as an underline mark.
    DrawText(dc, text.c_str(), int16_t(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (s.focus) DrawFocusRect(dc, &field);
    SelectObject(dc, old);
}

// ---------------------------------------------------------------------------
// Input

// Up and down choose the neighbouring item without dropping the list;
// Home and End the first and the last, Page Up and Page Down a listful away.
void Step(HWND hwnd, ComboState* s, int delta) noexcept
{
    const int16_t count = int16_t(ToList(*s, LB_GETCOUNT, 0, 0));
    // Covers an empty list and the negative answer given when there is no list, and keeps the
    // upper bound of the clamp from falling below zero.
    if (count <= 0) return;
    const int16_t cur = int16_t(ToList(*s, LB_GETCURSEL, 0, 0));
    // With 5 items, moving 4 on from item 3 gives 7, clamped to 4. With nothing chosen, a step up
    // gives item 0 and a step down counts from before the first: delta 1 gives 0, delta 3 gives 2,
    // delta 5 gives 4.
    const int16_t next = int16_t(std::clamp<int>(
        cur < 0 ? (delta < 0 ? 0 : std::min<int>(delta, count) - 1) : cur + delta, 0, count - 1));
    // Already at the end: the selection stays and the parent hears nothing.
    if (next == cur) return;
    // LB_SETCURSEL sends no LBN_SELCHANGE, so the field is refreshed and the parent notified by
    // hand. The refresh comes first, so a handler that reads the box's text gets the new item.
    ToList(*s, LB_SETCURSEL, WPARAM(next), 0);
    ShowSelection(hwnd, *s);
    Notify(hwnd, CBN_SELCHANGE);
}

LRESULT OnKeyDown(HWND hwnd, ComboState* s, WPARAM key) noexcept
{
    const bool alt = CtlKeyDown(VK_MENU);
    switch (key) {
        case VK_F4:
            Drop(hwnd, s, !s->dropped);
            return 0;
        case VK_DOWN:
            if (alt)
                Drop(hwnd, s, !s->dropped);
            else
                Step(hwnd, s, 1);
            return 0;
        case VK_UP:
            Step(hwnd, s, -1);
            return 0;
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT: {
            if (s->edit && !s->dropped) return 0;  // the field's own keys
            const int16_t count = int16_t(ToList(*s, LB_GETCOUNT, 0, 0));
            // Stays all zero without a list, which makes the page a single item.
            RECT list{};
            if (s->list) GetClientRect(s->list, &list);
            // At least 1, since the next line divides by it and the list may answer with an error.
            const int16_t item = std::max<int16_t>(1, int16_t(ToList(*s, LB_GETITEMHEIGHT, 0, 0)));
            // One less than the items that fit, so that one stays in view: a list 82 high with
            // items of 16 fits 5 and moves by 4.
            const int page = std::max(1, (list.bottom - list.top) / item - 1);
            // Home and End move by the whole count and let the clamp in Step stop them at the
            // first or last item.
            Step(hwnd, s, key == VK_HOME ? -count : key == VK_END ? count : key == VK_PRIOR ? -page : page);
            return 0;
        }
        case VK_RETURN:
        case VK_ESCAPE:
            // Both keys only close the list; neither puts back an earlier selection.
            Drop(hwnd, s, false);
            return 0;
        default:
            return 0;
    }
}

LRESULT OnChildCommand(HWND hwnd, ComboState* s, LPARAM lParam) noexcept
{
    // The sender is recognised by its handle, not its id, since the popup list is created without
    // one. The null tests below keep a zero handle from matching a part that does not exist.
    const HWND from = HWND(LOWORD(lParam));
    const WORD code = HIWORD(lParam);
    if (from == s->edit && s->edit) {
        switch (code) {
            case EN_CHANGE:
                Notify(hwnd, CBN_EDITCHANGE);
                break;
            case EN_UPDATE:
                Notify(hwnd, CBN_EDITUPDATE);
                break;
            case EN_SETFOCUS:
                Notify(hwnd, CBN_SETFOCUS);
                break;
            case EN_KILLFOCUS:
                // Closing first means the parent gets CBN_CLOSEUP before CBN_KILLFOCUS.
                Drop(hwnd, s, false);
                Notify(hwnd, CBN_KILLFOCUS);
                break;
            case EN_ERRSPACE:
                Notify(hwnd, CBN_ERRSPACE);
                break;
            default:
                break;
        }
        return 0;
    }
    if (from == s->list && s->list) {
        switch (code) {
            case LBN_SELCHANGE:
                // Refreshed before the parent is told, as in Step.
                ShowSelection(hwnd, *s);
                Notify(hwnd, CBN_SELCHANGE);
                break;
            case LBN_DBLCLK:
                Notify(hwnd, CBN_DBLCLK);
                break;
            case LBN_ERRSPACE:
                Notify(hwnd, CBN_ERRSPACE);
                break;
            default:
                break;
        }
    }
    return 0;
}

// The list's owner-draw requests go on to the combo box's parent as the combo box's own.
template <class Struct>
LRESULT ForwardOwnerDraw(HWND hwnd, UINT message, LPARAM lParam) noexcept
{
    // The structure is changed in place and the same pointer sent on, so what the parent writes
    // into it, such as an item height for WM_MEASUREITEM, reaches the list. The parent's return
    // value goes back too, which WM_COMPAREITEM needs for its ordering.
    Struct* item = LParamToPtr<Struct>(lParam);
    const HWND parent = GetParent(hwnd);
    if (!item || !parent) return 0;
    item->CtlType = ODT_COMBOBOX;
    item->CtlID = UINT(CtlId(hwnd));
    return SendMessage(parent, message, WPARAM(item->CtlID), lParam);
}

LRESULT OnGetText(HWND hwnd, const ComboState& s, WPARAM size, LPARAM lParam) noexcept
{
    if (s.edit) return SendMessage(s.edit, WM_GETTEXT, size, lParam);
    char* out = LParamToPtr<char>(lParam);
    if (!out || size == 0) return 0;
    const int16_t cur = int16_t(ToList(s, LB_GETCURSEL, 0, 0));
    const std::string text = cur >= 0 ? ItemText(s, cur) : std::string();
    // The size includes the terminator: "Apple" into 4 bytes copies "App" and a zero, and returns
    // 3. A size of 0 was turned away above, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(text.size(), size - 1u);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    (void)hwnd;
    return LRESULT(n);
}

LRESULT OnSetText(HWND hwnd, const ComboState& s, LPARAM lParam) noexcept
{
    if (s.edit) return SendMessage(s.edit, WM_SETTEXT, 0, lParam);
    // A drop-down list can show only one of its items.
    const LRESULT found = ToList(s, LB_FINDSTRINGEXACT, WPARAM(-1), lParam);
    // Text that matches no item leaves the selection and the field as they were.
    if (found < 0) return CB_ERR;
    ToList(s, LB_SETCURSEL, WPARAM(found), 0);
    ShowSelection(hwnd, s);
    return TRUE;
}

LRESULT OnSetCurSel(HWND hwnd, const ComboState& s, WPARAM index) noexcept
{
    const LRESULT r = ToList(s, LB_SETCURSEL, index, 0);
    // Refreshed even when the list answers with an error, because index -1 clears the selection
    // and still returns LB_ERR.
    ShowSelection(hwnd, s);
    return r;
}

LRESULT OnSelectString(HWND hwnd, const ComboState& s, WPARAM start, LPARAM lParam) noexcept
{
    const LRESULT found = ToList(s, LB_SELECTSTRING, start, lParam);
    // A failed search leaves the selection alone, so there is nothing new to show.
    if (found >= 0) ShowSelection(hwnd, s);
    return found;
}

LRESULT OnDroppedRect(HWND hwnd, const ComboState& s, LPARAM lParam) noexcept
{
    RECT* out = LParamToPtr<RECT>(lParam);
    if (!out) return CB_ERR;
    RECT r;
    GetWindowRect(hwnd, &r);
    // A simple box reports where its list really is. Otherwise the rectangle is worked out from
    // the box and the height limit, which also gives an answer while the popup is hidden.
    if (Kind(hwnd) == CBS_SIMPLE && s.list)
        GetWindowRect(s.list, out);
    else
        *out = RECT{r.left, r.bottom, r.right, int16_t(r.bottom + s.droppedHeight)};
    return CB_OKAY;
}

}  // namespace

LRESULT ComboBoxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ComboState* s = States().Find(hwnd);
    // After this, s is null only for WM_NCDESTROY, whose case does not use it. Making a record
    // there would be pointless for a window about to vanish.
    if (!s && message != WM_NCDESTROY) s = States().Make(hwnd);
    switch (message) {
        case WM_NCCREATE: {
            // The box itself has no scroll bars: its list gets them.
            const DWORD style = CtlStyle(hwnd);
            // Saved before the next line removes the bits from the window; OnCreate gives them to
            // the list when WM_CREATE follows.
            s->listScroll = style & (WS_VSCROLL | WS_HSCROLL);
            SetWindowLong(hwnd, GWL_STYLE, LONG(style & ~(WS_VSCROLL | WS_HSCROLL)));
            return DefWindowProc(hwnd, message, wParam, lParam);
        }
        case WM_CREATE:
            OnCreate(hwnd, s, LParamToPtr<const CREATESTRUCT>(lParam));
            return 0;
        case WM_DESTROY:
            OnDestroy(s);
            return 0;
        case WM_NCDESTROY:
            // Frees the record, so s must not be used past this point.
            States().Drop(hwnd);
            CtlSetFont(hwnd, HFONT{});
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_PAINT:
            Paint(hwnd, wParam, *s);
            return 0;
        case WM_ERASEBKGND:
            return TRUE;
        case WM_GETDLGCODE:
            // While the list is down, Enter and Esc close it instead of the dialog.
            return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->dropped ? DLGC_WANTALLKEYS : 0);
        case WM_SETFONT:
            CtlSetFont(hwnd, HFONT(wParam));
            if (s->edit) SendMessage(s->edit, WM_SETFONT, wParam, lParam);
            if (s->list) SendMessage(s->list, WM_SETFONT, wParam, lParam);
            if (lParam) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return WORD(CtlGetFont(hwnd));
        case WM_SETFOCUS:
            // The edit answers with EN_SETFOCUS, which OnChildCommand turns into CBN_SETFOCUS, so
            // sending it here as well would tell the parent twice.
            if (s->edit) {
                SetFocus(s->edit);
                return 0;
            }
            s->focus = true;
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(hwnd, CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            // Handing the focus to the edit also brings this message. The box as a whole loses the
            // focus only when the edit does, and EN_KILLFOCUS reports that.
            if (s->edit) return 0;
            s->focus = false;
            Drop(hwnd, s, false);
            InvalidateRect(hwnd, nullptr, FALSE);
            Notify(hwnd, CBN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!s->edit && GetFocus() != hwnd) SetFocus(hwnd);
            // A click toggles: it opens a closed list and closes an open one.
            if (IsDropDown(hwnd)) Drop(hwnd, s, !s->dropped);
            return 0;
        case WM_KEYDOWN:
            return OnKeyDown(hwnd, s, wParam);
        case WM_SYSKEYDOWN:
            // Alt+Down and Alt+Up drop the list or close it.
            if (wParam == VK_DOWN || wParam == VK_UP) {
                if (IsDropDown(hwnd)) Drop(hwnd, s, !s->dropped);
                return 0;
            }
            return DefWindowProc(hwnd, message, wParam, lParam);
        case WM_CHAR:
            if (!s->edit && s->list) {
                // A letter chooses the next item that starts with it.
                const int16_t before = int16_t(ToList(*s, LB_GETCURSEL, 0, 0));
                // The list does the searching; comparing the selection before and after shows
                // whether the field needs painting again.
                SendMessage(s->list, WM_CHAR, wParam, lParam);
                if (int16_t(ToList(*s, LB_GETCURSEL, 0, 0)) != before) InvalidateRect(hwnd, nullptr, FALSE);
            }
            return 0;
        case WM_COMMAND:
            return OnChildCommand(hwnd, s, lParam);
        case COMBO_LIST_CLICKED:
            Drop(hwnd, s, false);
            return 0;
        case WM_CTLCOLOR:
            // The parts' colours are the combo box's parent's to choose.
            if (const HWND parent = GetParent(hwnd)) return SendMessage(parent, message, wParam, lParam);
            return 0;
        case WM_MEASUREITEM:
            return ForwardOwnerDraw<MEASUREITEMSTRUCT>(hwnd, message, lParam);
        case WM_DRAWITEM:
            return ForwardOwnerDraw<DRAWITEMSTRUCT>(hwnd, message, lParam);
        case WM_DELETEITEM:
            return ForwardOwnerDraw<DELETEITEMSTRUCT>(hwnd, message, lParam);
        case WM_COMPAREITEM:
            return ForwardOwnerDraw<COMPAREITEMSTRUCT>(hwnd, message, lParam);
        case WM_SETTEXT:
            return OnSetText(hwnd, *s, lParam);
        case WM_GETTEXT:
            return OnGetText(hwnd, *s, wParam, lParam);
        case WM_GETTEXTLENGTH: {
            if (s->edit) return SendMessage(s->edit, WM_GETTEXTLENGTH, 0, 0);
            const int16_t cur = int16_t(ToList(*s, LB_GETCURSEL, 0, 0));
            // With nothing chosen the length is 0, matching the empty text OnGetText gives, not an
            // error code.
            return cur >= 0 ? ToList(*s, LB_GETTEXTLEN, WPARAM(cur), 0) : 0;
        }
        case WM_ENABLE:
            if (s->edit) EnableWindow(s->edit, BOOL(wParam));
            if (s->list) EnableWindow(s->list, BOOL(wParam));
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case CB_GETEDITSEL:
            return s->edit ? SendMessage(s->edit, EM_GETSEL, 0, 0) : LRESULT(CB_ERR);
        case CB_LIMITTEXT:
            // The comma makes the result TRUE whatever the edit returns.
            return s->edit ? SendMessage(s->edit, EM_LIMITTEXT, wParam, 0), TRUE : LRESULT(CB_ERR);
        case CB_SETEDITSEL:
            return s->edit ? SendMessage(s->edit, EM_SETSEL, 0, lParam) : LRESULT(CB_ERR);
        case CB_ADDSTRING:
            return ToList(*s, LB_ADDSTRING, 0, lParam);
        case CB_DELETESTRING:
            return ToList(*s, LB_DELETESTRING, wParam, 0);
        case CB_DIR:
            return ToList(*s, LB_DIR, wParam, lParam);
        case CB_GETCOUNT:
            return ToList(*s, LB_GETCOUNT, 0, 0);
        case CB_GETCURSEL:
            return ToList(*s, LB_GETCURSEL, 0, 0);
        case CB_GETLBTEXT:
            return ToList(*s, LB_GETTEXT, wParam, lParam);
        case CB_GETLBTEXTLEN:
            return ToList(*s, LB_GETTEXTLEN, wParam, 0);
        case CB_INSERTSTRING:
            return ToList(*s, LB_INSERTSTRING, wParam, lParam);
        case CB_RESETCONTENT:
            ToList(*s, LB_RESETCONTENT, 0, 0);
            // The list loses its items and selection, but the edit keeps its own text and has to
            // be emptied separately.
            if (s->edit) SetWindowText(s->edit, "");
            InvalidateRect(hwnd, nullptr, FALSE);
            return CB_OKAY;
        case CB_FINDSTRING:
            return ToList(*s, LB_FINDSTRING, wParam, lParam);
        case CB_FINDSTRINGEXACT:
            return ToList(*s, LB_FINDSTRINGEXACT, wParam, lParam);
        case CB_SELECTSTRING:
            return OnSelectString(hwnd, *s, wParam, lParam);
        case CB_SETCURSEL:
            return OnSetCurSel(hwnd, *s, wParam);
        case CB_SHOWDROPDOWN:
            Drop(hwnd, s, wParam != 0);
            // TRUE even when Drop had nothing to do, as for a simple box.
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return s->dropped;
        case CB_GETITEMDATA:
            return ToList(*s, LB_GETITEMDATA, wParam, 0);
        case CB_SETITEMDATA:
            return ToList(*s, LB_SETITEMDATA, wParam, lParam);
        case CB_GETDROPPEDCONTROLRECT:
            return OnDroppedRect(hwnd, *s, lParam);
        case CB_SETITEMHEIGHT:
            return ToList(*s, LB_SETITEMHEIGHT, wParam, lParam);
        case CB_GETITEMHEIGHT:
            return ToList(*s, LB_GETITEMHEIGHT, wParam, 0);
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// The list part of a combo box: a list box that closes its drop-down after a click.
LRESULT ComboLBoxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The list box handles the button release first, so its work on the selection is done before
    // the combo box is told to close. The popup test leaves out the list of a simple box, which
    // stays open.
    const LRESULT r = ListBoxWndProc(hwnd, message, wParam, lParam);
    if (message == WM_LBUTTONUP && (CtlStyle(hwnd) & WS_POPUP))
        if (const HWND combo = CtlParent(hwnd)) SendMessage(combo, COMBO_LIST_CLICKED, 0, 0);
    return r;
}
