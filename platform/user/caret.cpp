// The caret: one on the desktop, owned by a window, drawn by inverting its
// rectangle (or its bitmap's pattern) in the owner's client area. It shows
// steadily: under the virtual clock nothing blinks.
#include "kernel/task_hooks.h"
#include "user/look_internal.h"

namespace {

struct CaretState {
    HWND owner{};
    HBITMAP bitmap{};           // 0: solid, 1: grey, else a pattern bitmap
    int16_t width = 0, height = 0;
    POINT pos{};
    int16_t hidden = 1;         // ShowCaret calls still needed; it shows at 0
    bool drawn = false;         // inverted on the screen now
    int16_t paintHide = 0;      // BeginPaint hid it
    UINT blinkMs = 500;
};

CaretState& State() noexcept
{
    static CaretState s;
    return s;
}

// Inverts the caret's rectangle: drawing it twice takes it away.
void Invert(CaretState& s) noexcept
{
    if (!WndFind(s.owner)) return;
    const HDC hdc = GetDC(s.owner);
    if (!hdc) return;
    if (WORD(s.bitmap) > 1) {
        HDC mem = CreateCompatibleDC(hdc);
        if (mem) {
            const HGDIOBJ old = SelectObject(mem, s.bitmap);
            BitBlt(hdc, s.pos.x, s.pos.y, s.width, s.height, mem, 0, 0, SRCINVERT);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    } else if (WORD(s.bitmap) == 1) {
        const HGDIOBJ old = SelectObject(hdc, GetStockObject(GRAY_BRUSH));
        PatBlt(hdc, s.pos.x, s.pos.y, s.width, s.height, PATINVERT);
        SelectObject(hdc, old);
    } else {
        PatBlt(hdc, s.pos.x, s.pos.y, s.width, s.height, DSTINVERT);
    }
    ReleaseDC(s.owner, hdc);
    s.drawn = !s.drawn;
}

bool ShouldShow(const CaretState& s) noexcept
{
    return s.owner && s.hidden == 0 && s.paintHide == 0 && IsWindowVisible(s.owner);
}

void Refresh(CaretState& s) noexcept
{
    if (ShouldShow(s) != s.drawn) Invert(s);
}

void CaretOnReset() noexcept { State() = CaretState{}; }
const DesktopResetHookRegistration resetHook(CaretOnReset, HOOK_ORDER_WINDOWS + 5);

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int16_t width, int16_t height) noexcept
{
    if (!WndFind(hwnd)) return FALSE;
    DestroyCaret();
    CaretState& s = State();
    s.owner = hwnd;
    s.bitmap = bitmap;
    if (WORD(bitmap) > 1) {
        BITMAP bm{};
        if (GetObject(bitmap, int16_t(sizeof bm), &bm)) {
            width = bm.bmWidth;
            height = bm.bmHeight;
        }
    }
    s.width = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    s.height = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    s.pos = POINT{0, 0};
    s.hidden = 1;
    s.drawn = false;
    s.paintHide = 0;
    return TRUE;
}

void DestroyCaret() noexcept
{
    CaretState& s = State();
    if (s.drawn) Invert(s);
    const UINT blink = s.blinkMs;
    s = CaretState{};
    s.blinkMs = blink;
}

void ShowCaret(HWND hwnd) noexcept
{
    CaretState& s = State();
    if (!s.owner || (hwnd && hwnd != s.owner)) return;
    if (s.hidden > 0) --s.hidden;
    Refresh(s);
}

void HideCaret(HWND hwnd) noexcept
{
    CaretState& s = State();
    if (!s.owner || (hwnd && hwnd != s.owner)) return;
    ++s.hidden;
    Refresh(s);
}

void SetCaretPos(int16_t x, int16_t y) noexcept
{
    CaretState& s = State();
    if (!s.owner) return;
    if (s.drawn) Invert(s);
    s.pos = POINT{x, y};
    Refresh(s);
}

void GetCaretPos(POINT* point) noexcept
{
    if (point) *point = State().pos;
}

void SetCaretBlinkTime(UINT ms) noexcept { State().blinkMs = ms ? ms : 500; }
UINT GetCaretBlinkTime() noexcept { return State().blinkMs; }

void CaretPaintBegin(HWND hwnd) noexcept
{
    CaretState& s = State();
    if (s.owner != hwnd) return;
    ++s.paintHide;
    Refresh(s);
}

void CaretPaintEnd(HWND hwnd) noexcept
{
    CaretState& s = State();
    if (s.owner != hwnd || s.paintHide == 0) return;
    --s.paintHide;
    Refresh(s);
}

void CaretForget(HWND hwnd) noexcept
{
    CaretState& s = State();
    if (s.owner != hwnd) return;
    // The window's pixels go with it; the caret only has to be forgotten.
    const UINT blink = s.blinkMs;
    s = CaretState{};
    s.blinkMs = blink;
}
