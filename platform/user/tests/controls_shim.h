// Stand-ins, for the tests only, of window-manager calls still being written
// elsewhere (focus, key state, activation, beeps, clipboard, icons). They are
// weak: the real ones take over as soon as the room provides them.
#pragma once

#include <map>

#include "user/user.h"

#define CONTROLS_SHIM __attribute__((weak))

inline HWND& ShimFocus()
{
    static HWND focus{};
    return focus;
}

CONTROLS_SHIM HWND GetFocus() noexcept { return IsWindow(ShimFocus()) ? ShimFocus() : HWND{}; }
CONTROLS_SHIM HWND SetFocus(HWND hwnd) noexcept
{
    const HWND old = GetFocus();
    if (old == hwnd) return old;
    ShimFocus() = hwnd;
    if (old) SendMessage(old, WM_KILLFOCUS, WPARAM(hwnd), 0);
    if (hwnd) SendMessage(hwnd, WM_SETFOCUS, WPARAM(old), 0);
    return old;
}
CONTROLS_SHIM int16_t GetKeyState(int16_t) noexcept { return 0; }
CONTROLS_SHIM HWND SetActiveWindow(HWND hwnd) noexcept { return hwnd; }
CONTROLS_SHIM void MessageBeep(UINT) noexcept {}
CONTROLS_SHIM BOOL DrawIcon(HDC, int16_t, int16_t, HICON) noexcept { return FALSE; }
CONTROLS_SHIM HICON LoadIcon(HINSTANCE, LPCSTR) noexcept { return HICON{}; }

inline std::map<UINT, HANDLE>& ShimClipboard()
{
    static std::map<UINT, HANDLE> data;
    return data;
}
CONTROLS_SHIM BOOL OpenClipboard(HWND) noexcept { return TRUE; }
CONTROLS_SHIM BOOL CloseClipboard() noexcept { return TRUE; }
CONTROLS_SHIM BOOL EmptyClipboard() noexcept
{
    ShimClipboard().clear();
    return TRUE;
}
CONTROLS_SHIM HANDLE SetClipboardData(UINT format, HANDLE data) noexcept { return ShimClipboard()[format] = data; }
CONTROLS_SHIM HANDLE GetClipboardData(UINT format) noexcept
{
    auto it = ShimClipboard().find(format);
    return it == ShimClipboard().end() ? HANDLE{} : it->second;
}
