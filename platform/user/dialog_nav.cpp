// Dialog keyboard navigation: IsDialogMessage, tab stops, groups, mnemonics and the Enter and Esc keys.
#include "user/controls_internal.h"

namespace {

std::vector<HWND> Children(HWND dialog) noexcept
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

// A control that can take the focus: its own styles say, so that a dialog
// not shown yet has its tab order too.
bool Usable(HWND hwnd) noexcept
{
    const DWORD style = CtlStyle(hwnd);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The dialog's direct child that holds hwnd (hwnd itself, or the combo box of its edit).
HWND ChildOf(HWND dialog, HWND hwnd) noexcept
{
    while (hwnd && GetParent(hwnd) != dialog) {
        if (!(CtlStyle(hwnd) & WS_CHILD)) return HWND{};
        hwnd = GetParent(hwnd);
    }
    return hwnd;
}

LRESULT DlgCode(HWND hwnd, MSG* msg) noexcept
{
    return hwnd ? SendMessage(hwnd, WM_GETDLGCODE, 0, PtrToLParam(msg)) : 0;
}

void Click(HWND dialog, int16_t id) noexcept
{
    const HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button)) {
        MessageBeep(0);
        return;
    }
    SendMessage(dialog, WM_COMMAND, WPARAM(id), MAKELPARAM(WORD(button), BN_CLICKED));
}

// Enter: the focused push button, else the default one, else OK.
void OnEnter(HWND dialog, HWND focus) noexcept
{
    if (focus && (DlgCode(focus, nullptr) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        Click(dialog, CtlId(focus));
        return;
    }
    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) {
        Click(dialog, int16_t(LOWORD(def)));
        return;
    }
    for (HWND c : Children(dialog))
        if (DlgCode(c, nullptr) & DLGC_DEFPUSHBUTTON) {
            Click(dialog, CtlId(c));
            return;
        }
    Click(dialog, IDOK);
}

// A radio button reached by an arrow is clicked, as a space bar press does.
void ArrowInto(HWND dialog, HWND target) noexcept
{
    DlgSetFocus(dialog, target);
    if (DlgCode(target, nullptr) & DLGC_RADIOBUTTON) {
        SendMessage(target, WM_KEYDOWN, VK_SPACE, 0);
        SendMessage(target, WM_KEYUP, VK_SPACE, 0);
    }
}

// The character marked with '&' in a control's text ("&&" is a plain '&').
char MnemonicOf(HWND hwnd) noexcept
{
    char text[256];
    const int16_t n = GetWindowText(hwnd, text, sizeof text);
    for (int16_t i = 0; i + 1 < n; ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return AnsiUpperChar(text[i + 1]);
    }
    return 0;
}

bool OnMnemonic(HWND dialog, HWND focus, char ch) noexcept
{
    const char wanted = AnsiUpperChar(ch);
    const std::vector<HWND> children = Children(dialog);
    // The search starts after the focused control, so a repeated letter moves on.
    size_t start = 0;
    const HWND focusChild = ChildOf(dialog, focus);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i] == focusChild) start = i + 1;
    for (size_t k = 0; k < children.size(); ++k) {
        const HWND c = children[(start + k) % children.size()];
        if (!Usable(c) || MnemonicOf(c) != wanted) continue;
        const LRESULT code = DlgCode(c, nullptr);
        if (code & DLGC_STATIC || ((code & DLGC_BUTTON) && (CtlStyle(c) & 0x0F) == BS_GROUPBOX)) {
            // A label gives the focus to the control after it.
            if (CtlStyle(c) & SS_NOPREFIX) continue;
            const HWND next = GetNextDlgTabItem(dialog, c, FALSE);
            if (next) DlgSetFocus(dialog, next);
            return true;
        }
        if (code & DLGC_BUTTON) {
            DlgSetFocus(dialog, c);
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                Click(dialog, CtlId(c));
            } else {
                SendMessage(c, WM_KEYDOWN, VK_SPACE, 0);
                SendMessage(c, WM_KEYUP, VK_SPACE, 0);
            }
            return true;
        }
        DlgSetFocus(dialog, c);
        return true;
    }
    return false;
}

bool OnKeyDown(HWND dialog, HWND focus, MSG* msg, LRESULT code) noexcept
{
    if (code & DLGC_WANTALLKEYS) return false;
    switch (msg->wParam) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) return false;
            const HWND next = GetNextDlgTabItem(dialog, ChildOf(dialog, focus), CtlKeyDown(VK_SHIFT));
            if (next) DlgSetFocus(dialog, next);
            return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS) return false;
            const bool previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
            const HWND next = GetNextDlgGroupItem(dialog, ChildOf(dialog, focus), previous);
            if (next && next != ChildOf(dialog, focus)) ArrowInto(dialog, next);
            return true;
        }
        case VK_RETURN:
            // Ctrl+Enter reaches a control that takes characters (a new line in an edit).
            if ((code & DLGC_WANTCHARS) && CtlKeyDown(VK_CONTROL)) return false;
            OnEnter(dialog, focus);
            return true;
        case VK_ESCAPE: {
            const HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) return true;
            SendMessage(dialog, WM_COMMAND, IDCANCEL, MAKELPARAM(WORD(cancel), BN_CLICKED));
            return true;
        }
        default:
            return false;
    }
}

HWND NextUsable(const std::vector<HWND>& items, size_t from, bool previous, DWORD mustHave) noexcept
{
    const size_t n = items.size();
    for (size_t k = 1; k <= n; ++k) {
        const size_t i = previous ? (from + n - k) % n : (from + k) % n;
        if (Usable(items[i]) && (CtlStyle(items[i]) & mustHave) == mustHave) return items[i];
    }
    return HWND{};
}

}  // namespace

BOOL IsDialogMessage(HWND dialog, LPMSG msg) noexcept
{
    if (!msg || !dialog || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    const HWND focus = msg->hwnd;
    switch (msg->message) {
        case WM_KEYDOWN: {
            const LRESULT code = DlgCode(focus, msg);
            if (OnKeyDown(dialog, focus, msg, code)) return TRUE;
            break;
        }
        case WM_CHAR: {
            const LRESULT code = DlgCode(focus, msg);
            if (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) break;
            if (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B) return TRUE;
            if (OnMnemonic(dialog, focus, char(msg->wParam))) return TRUE;
            // A button or a label that is not a mnemonic beeps the key away.
            if (code & (DLGC_BUTTON | DLGC_STATIC)) {
                MessageBeep(0);
                return TRUE;
            }
            break;
        }
        case WM_SYSCHAR:
            if (OnMnemonic(dialog, focus, char(msg->wParam))) return TRUE;
            break;
        default:
            break;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) noexcept
{
    const std::vector<HWND> items = Children(dialog);
    if (items.empty()) return HWND{};
    size_t from = previous ? 0 : items.size() - 1;  // so that none starts at the first or last
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == control) from = i;
    if (!control && previous) from = 0;
    const HWND next = NextUsable(items, from, previous, WS_TABSTOP);
    return next ? next : control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) noexcept
{
    const std::vector<HWND> items = Children(dialog);
    size_t at = items.size();
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == control) at = i;
    if (at == items.size()) return control;
    // The group runs from the WS_GROUP item at or before the control to the next one.
    size_t first = at;
    while (first > 0 && !(CtlStyle(items[first]) & WS_GROUP)) --first;
    size_t last = at + 1;
    while (last < items.size() && !(CtlStyle(items[last]) & WS_GROUP)) ++last;
    const std::vector<HWND> group(items.begin() + long(first), items.begin() + long(last));
    const HWND next = NextUsable(group, at - first, previous, 0);
    return next ? next : control;
}
