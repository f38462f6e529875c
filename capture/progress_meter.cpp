// The program's ProgressMeter in the status bar: begin and end nest, a step
// redraws only when the covered width moves, inverting just the newly
// covered strip, and an abortable meter takes Esc from the input queue.
#include <cstring>

#include "status_bar.h"

namespace filmgrab {
using namespace statusbar;

namespace {

constexpr LONG DEFAULT_TOTAL = 100;

void RaisedBox(HDC dc, const RECT& r) noexcept
{
    const ShellState& s = Cap();
    const HBRUSH face = s.ltgrayBrush ? s.ltgrayBrush : HBRUSH(GetStockObject(LTGRAY_BRUSH));
    FillRect(dc, &r, face);
    const HPEN white = s.whitePen ? s.whitePen : HPEN(GetStockObject(WHITE_PEN));
    const HPEN gray = s.grayPen ? s.grayPen : HPEN(GetStockObject(BLACK_PEN));
    HGDIOBJ old = SelectObject(dc, white);
    MoveTo(dc, r.left, int16_t(r.bottom - 1));
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, gray);
    MoveTo(dc, int16_t(r.right - 1), int16_t(r.top + 1));
    LineTo(dc, int16_t(r.right - 1), int16_t(r.bottom - 1));
    LineTo(dc, r.left, int16_t(r.bottom - 1));
    SelectObject(dc, old);
}

RECT PercentBox() noexcept
{
    const StatusBarState& st = Bar();
    return RECT{0, 2, st.percentWidth, int16_t(st.height - 1)};
}

RECT TextBox() noexcept
{
    const StatusBarState& st = Bar();
    return RECT{st.percentWidth, 2, st.width, int16_t(st.height - 1)};
}

// The bar end for a percentage.
int16_t BarEnd(int16_t percent) noexcept
{
    const StatusBarState& st = Bar();
    if (percent >= 100) return int16_t(st.width - 2);
    const int32_t span = std::max(0, st.width - st.percentWidth - 4);
    return int16_t(st.percentWidth + span * std::max<int16_t>(percent, 0) / 100 + 2);
}

// Removes the queued mouse input and reads the queued keys for Esc.
void ReadQueue() noexcept
{
    StatusBarState& st = Bar();
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE | PM_NOYIELD)) {
    }
    while (PeekMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
        if ((msg.message == WM_KEYDOWN || msg.message == WM_CHAR) && msg.wParam == VK_ESCAPE) {
            st.aborted = 1;
            st.abortShift = GetKeyState(VK_SHIFT) < 0 ? 1 : 0;
        }
    }
}

void DiscardKeys() noexcept
{
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE | PM_NOYIELD)) {
    }
}

}  // namespace

namespace statusbar {

RECT MeterStrip(int16_t from, int16_t to) noexcept
{
    return RECT{from, 5, std::max(from, to), int16_t(Bar().height - 2)};
}

void DrawPercent(HDC dc) noexcept
{
    const RECT box = PercentBox();
    const RECT inside{int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1),
                      int16_t(box.bottom - 1)};
    SetBkColor(dc, FACE);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    const char* text = Bar().percentText;
    ExtTextOut(dc, TEXT_X, TEXT_Y, ETO_OPAQUE | ETO_CLIPPED, &inside, text, UINT(std::strlen(text)), nullptr);
}

void PaintMeter(HDC dc) noexcept
{
    const StatusBarState& st = Bar();
    RaisedBox(dc, PercentBox());
    DrawPercent(dc);
    const RECT box = TextBox();
    RaisedBox(dc, box);
    const RECT inside{int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1),
                      int16_t(box.bottom - 1)};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    ExtTextOut(dc, int16_t(st.percentWidth + TEXT_X), TEXT_Y, ETO_CLIPPED, &inside, st.text,
               UINT(std::strlen(st.text)), nullptr);
    const RECT covered = MeterStrip(int16_t(st.percentWidth + 2), st.barEnd);
    InvertRect(dc, &covered);
}

}  // namespace statusbar

void CapStatusProgressBegin(LPCSTR textOrId, LONG total, BOOL abortable) noexcept
{
    StatusBarState& st = Bar();
    if (!Cap().statusWindow) return;
    if (++st.nesting > 1 || st.running) return;
    if (!st.restorePending) std::memcpy(st.savedText, st.text, sizeof st.text);
    st.total = total > 0 ? total : DEFAULT_TOTAL;
    st.current = 0;
    st.percent = 0;
    st.barEnd = int16_t(st.percentWidth + 2);
    st.abortable = abortable ? 1 : 0;
    st.aborted = 0;
    st.abortShift = 0;
    st.percentText[0] = 0;
    st.previousMode = st.mode;
    CapStatusSetMode(STATUS_PROGRESS);
    ShowText(textOrId, true);
    st.running = 1;
    // The operations that step the meter may not dispatch paints: it shows now.
    UpdateWindow(Cap().statusWindow);
}

int16_t CapStatusProgressStep(LONG value) noexcept
{
    StatusBarState& st = Bar();
    if (!st.running) return 0;
    const LONG used = st.nesting > 1 ? st.current + 1 : value;
    st.current = std::clamp<LONG>(used, 0, st.total);
    // Long totals: the product is taken in 64 bits.
    const int16_t percent = st.current >= st.total
                                ? int16_t(100)
                                : int16_t((int64_t(st.current) * 100 + st.total / 2) / st.total);
    const int16_t end = BarEnd(percent);
    if (end != st.barEnd || percent != st.percent) {
        // Inverting again gives the face back, so a meter that goes back
        // un-covers the strip it leaves.
        const int16_t from = std::min(end, st.barEnd), to = std::max(end, st.barEnd);
        st.barEnd = end;
        const bool moved = percent != st.percent;
        st.percent = percent;
        if (Cap().statusWindow && IsWindowVisible(Cap().statusWindow) && st.mode == STATUS_PROGRESS) {
            BarDC dc;
            if (dc.Get()) {
                if (moved) {
                    wsprintf(st.percentText, "%d%%", int(percent));
                    DrawPercent(dc.Get());
                }
                const RECT strip = MeterStrip(from, to);
                InvertRect(dc.Get(), &strip);
            }
        } else if (moved) {
            wsprintf(st.percentText, "%d%%", int(percent));
        }
    }
    if (st.abortable) ReadQueue();
    return st.aborted ? 1 : 0;
}

void CapStatusProgressEnd(BOOL restore) noexcept
{
    StatusBarState& st = Bar();
    if (!Cap().statusWindow || st.nesting == 0) return;
    if (--st.nesting == 0) {
        if (!st.aborted) {
            st.nesting = 1;  // one step to the total, as the outermost meter
            CapStatusProgressStep(st.total);
            st.nesting = 0;
        }
        st.running = 0;
        st.abortable = 0;  // the Esc suffix goes with the meter
        if (restore) {
            st.restorePending = 0;
            std::memcpy(st.text, st.savedText, sizeof st.text);
            st.textId = 0;
            CapStatusSetMode(STATUS_FIELDS);
            InvalidateRect(Cap().statusWindow, nullptr, TRUE);
            UpdateWindow(Cap().statusWindow);
        } else {
            st.percentText[0] = 0;
            st.restorePending = 1;
            if (st.mode == STATUS_PROGRESS && IsWindowVisible(Cap().statusWindow)) {
                BarDC dc;
                if (dc.Get()) DrawPercent(dc.Get());
            }
        }
    }
    DiscardKeys();
}

}  // namespace filmgrab
