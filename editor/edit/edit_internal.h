// Helpers shared by the clipboard, rendering and fill sources of the edit room.
#pragma once

#include "edit.h"
#include "editor/formats/formats.h"
#include "editor/shell/shell.h"
#include "windows.h"

namespace fotrel::editinternal {

constexpr int16_t ERR_ROW_ACCESS = -3;   // a row could not be reached

inline HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

inline HWND CanvasOf(HWND view) noexcept
{
    return HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
}

class WaitCursor {
public:
    WaitCursor() noexcept : previous_(SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

// The progress meter switched off for the life of a scope.
class NoProgress {
public:
    NoProgress() noexcept : previous_(Shell().progressEnabled) { Shell().progressEnabled = false; }
    ~NoProgress() { Shell().progressEnabled = previous_; }
    NoProgress(const NoProgress&) = delete;
    NoProgress& operator=(const NoProgress&) = delete;

private:
    bool previous_;
};

// Repaints the image rectangle x, y, width, height (grown by one pixel on the
// right and bottom, as the outline needs) in every view of the window's document.
inline void RepaintSelection(HWND view, int16_t x, int16_t y, int16_t width, int16_t height) noexcept
{
    const RECT r{x, y, int16_t(x + width + 1), int16_t(y + height + 1)};
    DocInvalidateViews(view, TRUE, FALSE, &r, TRUE);
}

inline void ShowError(HWND owner, int16_t code) noexcept
{
    if (code < 0 && code != ERR_CANCELLED) ShowErrorCode(owner, code, DWORD(0), DWORD(0));
}

}  // namespace fotrel::editinternal
