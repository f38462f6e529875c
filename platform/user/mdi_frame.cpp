// The default procedures of an MDI frame and of its children, and the MDI
// keys (Ctrl+F4, Ctrl+F6, Alt+-) of TranslateMDISysAccel.
#include "user/mdi_internal.h"

namespace {

// The main block's minus key (the keypad's is VK_SUBTRACT).
constexpr WPARAM MDIKEY_MINUS = 0xBD;

// WM_MENUCHAR's answer that opens the item at the position in the low word.
constexpr WORD MNC_EXECUTE = 2;

bool KeyDown(WPARAM key) noexcept
{
    return GetKeyState(int16_t(key)) < 0;
}

// Bit 29 of a key message's data: Alt was down.
bool AltDown(LPARAM keyData) noexcept
{
    return (DWORD(keyData) & 0x20000000) != 0;
}

// The maximised child's system command chosen in the frame's menu bar.
bool ForwardChildCommand(MdiClientState& s, WPARAM id) noexcept
{
    if (id < 0xF000 || !s.active || !IsZoomed(s.active)) return false;
    WndSend(s.active, WM_SYSCOMMAND, id, 0);
    return true;
}

// A command of the Window popup's list activates its child, opening an icon.
bool ActivateListed(MdiClientState& s, WPARAM id) noexcept
{
    if (id < s.firstChildId || id >= s.firstChildId + s.children.size()) return false;
    const HWND child = s.children[id - s.firstChildId];
    if (IsIconic(child)) ShowWindow(child, SW_RESTORE);
    if (MdiClientState* now = MdiFind(s.client)) MdiActivate(*now, child);
    return true;
}

LRESULT FrameOnCommand(HWND frame, MdiClientState* s, WPARAM wParam, LPARAM lParam) noexcept
{
    // Menus and accelerators send no control in the low word of lParam; a
    // control's notification with the same id is the program's own.
    const bool fromMenu = LOWORD(lParam) == 0;
    if (s && fromMenu && (ActivateListed(*s, wParam) || ForwardChildCommand(*s, wParam))) return 0;
    return DefWindowProc(frame, WM_COMMAND, wParam, lParam);
}

LRESULT FrameOnMenuChar(HWND frame, MdiClientState* s, WPARAM wParam, LPARAM lParam) noexcept
{
    // Alt+- opens the active child's control menu: at the front of the bar
    // while it is maximised, else on the child itself.
    if (s && s->active && LOBYTE(wParam) == '-') {
        if (IsZoomed(s->active) && s->barChild == s->active) return LRESULT(MAKELONG(0, MNC_EXECUTE));
        PostMessage(s->active, WM_SYSCOMMAND, SC_KEYMENU, '-');
        return LRESULT(MAKELONG(0, 1));
    }
    return DefWindowProc(frame, WM_MENUCHAR, wParam, lParam);
}

LRESULT FrameOnSetText(HWND frame, MdiClientState* s, LPARAM lParam) noexcept
{
    const LRESULT result = DefWindowProc(frame, WM_SETTEXT, 0, lParam);
    // The program's own title stays apart from the maximised child's name.
    if (s && !MdiSettingFrameTitle()) MdiFrameRetitled(*s, LParamToPtr<const char>(lParam));
    return result;
}

}  // namespace

LRESULT DefFrameProc(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    MdiClientState* s = MdiFind(client);
    if (s && s->frame != frame) s = nullptr;
    switch (message) {
        case WM_COMMAND:
            return FrameOnCommand(frame, s, wParam, lParam);
        case WM_MENUCHAR:
            return FrameOnMenuChar(frame, s, wParam, lParam);
        case WM_SETTEXT:
            return FrameOnSetText(frame, s, lParam);
        case WM_SETFOCUS:
            if (s && IsWindow(client)) {
                SetFocus(client);
                return 0;
            }
            break;
        case WM_SIZE:
            // The client takes the whole client area unless the program placed it.
            if (s && IsWindow(client) && wParam != SIZE_MINIMIZED)
                MoveWindow(client, 0, 0, int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)), TRUE);
            break;
        case WM_NCACTIVATE:
            // The active child's caption follows the frame's.
            if (s && s->active && IsWindow(s->active)) WndSend(s->active, WM_NCACTIVATE, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            if (s && s->active && (wParam & 0xFFF0) == SC_NEXTWINDOW) {
                WndSend(client, WM_MDINEXT, WPARAM(WORD(s->active)), 0);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProc(frame, message, wParam, lParam);
}

namespace {

// Maximised, a child's caption lies above the client's top edge and its
// frame just outside the client.
void ChildMinMax(HWND child, MINMAXINFO* mmi) noexcept
{
    const WindowRecord* w = WndFind(child);
    if (!w || !mmi) return;
    RECT area{};
    GetClientRect(w->parent, &area);
    const POINT frame = WndFrameSize(w->style, w->exStyle);
    const int16_t caption = (w->style & WS_CAPTION) == WS_CAPTION
                                ? int16_t(GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYBORDER))
                                : int16_t(0);
    mmi->ptMaxPosition = POINT{int16_t(-frame.x), int16_t(-frame.y - caption)};
    mmi->ptMaxSize = POINT{int16_t(area.right - area.left + 2 * frame.x),
                           int16_t(area.bottom - area.top + 2 * frame.y + caption)};
    if (mmi->ptMaxTrackSize.x < mmi->ptMaxSize.x) mmi->ptMaxTrackSize.x = mmi->ptMaxSize.x;
    if (mmi->ptMaxTrackSize.y < mmi->ptMaxSize.y) mmi->ptMaxTrackSize.y = mmi->ptMaxSize.y;
}

LRESULT ChildOnSysCommand(HWND child, MdiClientState* s, WPARAM wParam, LPARAM lParam) noexcept
{
    if (!s) return DefWindowProc(child, WM_SYSCOMMAND, wParam, lParam);
    switch (wParam & 0xFFF0) {
        case SC_NEXTWINDOW:
            WndSend(s->client, WM_MDINEXT, WPARAM(WORD(child)), 0);
            return 0;
        case SC_PREVWINDOW:
            WndSend(s->client, WM_MDINEXT, WPARAM(WORD(child)), 1);
            return 0;
        case SC_KEYMENU:
            // Maximised, the control menu is the frame's: the frame's menu opens it.
            if (IsZoomed(child) && s->barChild == child) {
                WndSend(s->frame, WM_SYSCOMMAND, wParam, lParam);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProc(child, WM_SYSCOMMAND, wParam, lParam);
}

}  // namespace

LRESULT DefMDIChildProc(HWND child, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    MdiClientState* s = MdiOfChild(child);
    switch (message) {
        case WM_GETMINMAXINFO:
            DefWindowProc(child, message, wParam, lParam);
            if (s) ChildMinMax(child, LParamToPtr<MINMAXINFO>(lParam));
            return 0;
        case WM_SIZE: {
            const LRESULT result = DefWindowProc(child, message, wParam, lParam);
            if ((s = MdiOfChild(child))) MdiChildSized(*s, child, WORD(wParam));
            return result;
        }
        case WM_MOVE: {
            const LRESULT result = DefWindowProc(child, message, wParam, lParam);
            if ((s = MdiOfChild(child))) MdiChildMoved(*s, child);
            return result;
        }
        case WM_SETTEXT: {
            const LRESULT result = DefWindowProc(child, message, wParam, lParam);
            if ((s = MdiOfChild(child))) MdiChildRetitled(*s, child);
            return result;
        }
        case WM_CLOSE:
            // The client destroys its children, so the list and the active child stay right.
            if (s) {
                WndSend(s->client, WM_MDIDESTROY, WPARAM(WORD(child)), 0);
                return 0;
            }
            break;
        case WM_CHILDACTIVATE:
            if (s) MdiActivate(*s, child);
            return 0;
        case WM_SETFOCUS:
            if (s && s->active != child) MdiActivate(*s, child);
            break;
        case WM_MOUSEACTIVATE: {
            // A click in an inactive child, or in one of its own children, activates it.
            const LRESULT result = DefWindowProc(child, message, wParam, lParam);
            if ((s = MdiOfChild(child)) && s->active != child) MdiActivate(*s, child);
            return result;
        }
        case WM_SYSCOMMAND:
            return ChildOnSysCommand(child, s, wParam, lParam);
        case WM_MENUCHAR:
            // Alt+- on a restored child opens its own control menu.
            if (LOBYTE(wParam) == '-') return LRESULT(MAKELONG(0, MNC_EXECUTE));
            break;
        case WM_DESTROY:
            if (s) MdiChildGone(*s, child);
            break;
        default:
            break;
    }
    return DefWindowProc(child, message, wParam, lParam);
}

BOOL TranslateMDISysAccel(HWND client, LPMSG msg) noexcept
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    MdiClientState* s = MdiFind(client);
    if (!s || !s->active || !IsWindowEnabled(s->active)) return FALSE;
    const HWND child = s->active;
    WPARAM command = 0;
    LPARAM param = 0;
    if (msg->message == WM_KEYDOWN && KeyDown(VK_CONTROL) && !AltDown(msg->lParam)) {
        if (msg->wParam == VK_F4) command = SC_CLOSE;
        if (msg->wParam == VK_F6) command = KeyDown(VK_SHIFT) ? SC_PREVWINDOW : SC_NEXTWINDOW;
    } else if (msg->message == WM_SYSKEYDOWN && AltDown(msg->lParam) &&
               (msg->wParam == VK_SUBTRACT || msg->wParam == MDIKEY_MINUS)) {
        command = SC_KEYMENU;
        param = '-';
    }
    if (!command) return FALSE;
    WndSend(child, WM_SYSCOMMAND, command, param);
    return TRUE;
}
