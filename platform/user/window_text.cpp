// Window texts through WM_GETTEXT, WM_SETTEXT and WM_GETTEXTLENGTH.
#include "user/window_internal.h"

int16_t GetWindowText(HWND hwnd, LPSTR buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!WndFind(hwnd)) return 0;
    const LRESULT n = WndSend(hwnd, WM_GETTEXT, WPARAM(size), PtrToLParam(buffer));
    // A procedure that claims more than fits is held to the buffer.
    if (n < 0) return 0;
    if (n >= size) {
        buffer[size - 1] = '\0';
        return int16_t(size - 1);
    }
    return int16_t(n);
}

void SetWindowText(HWND hwnd, LPCSTR text) noexcept
{
    WndSend(hwnd, WM_SETTEXT, 0, PtrToLParam(text));
}

int16_t GetWindowTextLength(HWND hwnd) noexcept
{
    const LRESULT n = WndSend(hwnd, WM_GETTEXTLENGTH, 0, 0);
    return n < 0 ? 0 : n > 0x7FFF ? int16_t(0x7FFF) : int16_t(n);
}
