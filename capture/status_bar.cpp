// The status bar along the frame's bottom: its window and height, and the
// frame title that goes with the file shown. Its fields, hints, popups and
// the progress meter come with the status bar's own work; until then the
// calls that fill them change nothing.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr int16_t BAR_BITMAP_HEIGHT = 11;  // the field-4 picture
constexpr int16_t BAR_PADDING = 10;

void PaintBar(HWND bar) noexcept
{
    const ShellState& s = Cap();
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(bar, &ps);
    RECT c{};
    GetClientRect(bar, &c);
    const HGDIOBJ old = SelectObject(dc, s.blackPen ? s.blackPen : HPEN(GetStockObject(BLACK_PEN)));
    MoveTo(dc, 0, 0);
    LineTo(dc, c.right, 0);
    SelectObject(dc, s.whitePen ? s.whitePen : HPEN(GetStockObject(WHITE_PEN)));
    MoveTo(dc, 0, 1);
    LineTo(dc, c.right, 1);
    SelectObject(dc, old);
    EndPaint(bar, &ps);
}

}  // namespace

int16_t CapStatusHeight() noexcept
{
    const HDC dc = GetDC(HWND{});
    const int16_t logPixels = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(HWND{}, dc);
    const int16_t font = int16_t(logPixels * 10 / 72);
    return int16_t(std::max(font, BAR_BITMAP_HEIGHT) + BAR_PADDING);
}

LRESULT CALLBACK STATUSWNDPROC(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_PAINT) {
        PaintBar(bar);
        return 0;
    }
    return DefWindowProc(bar, message, wParam, lParam);
}

void CapStatusShowFile(const MovieRecord* movie, BOOL playback) noexcept
{
    const ShellState& s = Cap();
    if (!s.frameWindow) return;
    char title[96 + SHELL_PATH_CHARS];
    if (playback && movie) {
        const char* slash = std::strrchr(movie->fileName, '\\');
        wsprintf(title, "%s%s", CapText(IDS_TITLE_PREFIX), slash ? slash + 1 : movie->fileName);
    } else {
        wsprintf(title, "%s%s", CapText(IDS_TITLE_PREFIX), CapText(IDS_CAPTURE_MODE_TITLE));
    }
    SetWindowText(s.frameWindow, title);
    if (s.statusWindow) InvalidateRect(s.statusWindow, nullptr, FALSE);
}

// The fields' texts, the hints and the volume and frame fields.
void CapStatusSetText(LPCSTR) noexcept {}
void CapStatusModeText(WORD) noexcept {}
void CapStatusFrameCounter(MovieRecord*) noexcept {}
void CapStatusVolume(DWORD) noexcept {}
void ShowMenuHint(HWND, UINT, WPARAM, LPARAM) noexcept {}

}  // namespace filmgrab
