// Menu layout and drawing in the Windows 3.1 look: the bar in the non-client strip and popup windows.
#include <algorithm>
#include <string>

#include "gdi/gdi.h"
#include "user/menu_internal.h"
#include "user/window_internal.h"

namespace {

// Menus take the system colours at each drawing, so SetSysColors shows.
COLORREF MenuBack() noexcept { return GetSysColor(COLOR_MENU); }
COLORREF MenuText() noexcept { return GetSysColor(COLOR_MENUTEXT); }
COLORREF MenuHilite() noexcept { return GetSysColor(COLOR_HIGHLIGHT); }
COLORREF MenuHiliteText() noexcept { return GetSysColor(COLOR_HIGHLIGHTTEXT); }
COLORREF MenuGray() noexcept { return GetSysColor(COLOR_GRAYTEXT); }
COLORREF MenuFrame() noexcept { return GetSysColor(COLOR_WINDOWFRAME); }

// Space around a bar item's text, and the popup's columns.
constexpr int16_t BAR_PAD = 7;
constexpr int16_t CHECK_WIDTH = 16;      // the check mark's column at the left
constexpr int16_t POPUP_RIGHT = 16;      // room for the popup arrow at the right
constexpr int16_t TAB_GAP = 16;          // between the text and the key name
constexpr int16_t SEPARATOR_HEIGHT = 8;

std::string Label(const std::string& text) noexcept
{
    const size_t tab = text.find('\t');
    return tab == std::string::npos ? text : text.substr(0, tab);
}

std::string KeyName(const std::string& text) noexcept
{
    const size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The width of a text as DrawText shows it ('&' marks taken out).
int16_t TextWidth(HDC hdc, const std::string& text) noexcept
{
    RECT r{0, 0, 0, 0};
    if (text.empty()) return 0;
    DrawText(hdc, text.c_str(), int16_t(text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
    return int16_t(r.right - r.left);
}

int16_t TextHeight(HDC hdc) noexcept
{
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

void Fill(HDC hdc, const RECT& r, COLORREF color) noexcept
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
}

void Line(HDC hdc, int16_t x1, int16_t y1, int16_t x2, int16_t y2, COLORREF color) noexcept
{
    const HPEN pen = CreatePen(0, 1, color);
    const HGDIOBJ old = SelectObject(hdc, pen);
    MoveTo(hdc, x1, y1);
    LineTo(hdc, x2, y2);
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void Text(HDC hdc, const std::string& text, RECT r, UINT format, COLORREF color) noexcept
{
    if (text.empty()) return;
    SetTextColor(hdc, color);
    DrawText(hdc, text.c_str(), int16_t(text.size()), &r, format | DT_SINGLELINE | DT_VCENTER);
}

// A tick of two strokes, as 3.1 draws its check mark.
void CheckMark(HDC hdc, const RECT& item, COLORREF color) noexcept
{
    const int16_t cy = int16_t((item.top + item.bottom) / 2);
    const int16_t x = int16_t(item.left + 4);
    for (int16_t d = 0; d < 2; ++d) {
        Line(hdc, x, int16_t(cy + d - 1), int16_t(x + 3), int16_t(cy + d + 2), color);
        Line(hdc, int16_t(x + 3), int16_t(cy + d + 2), int16_t(x + 9), int16_t(cy + d - 4), color);
    }
}

// The small black triangle of an item that opens a popup.
void PopupArrow(HDC hdc, const RECT& item, COLORREF color) noexcept
{
    const int16_t cy = int16_t((item.top + item.bottom) / 2);
    const int16_t x = int16_t(item.right - 10);
    for (int16_t i = 0; i < 4; ++i) Line(hdc, int16_t(x + i), int16_t(cy - 3 + i), int16_t(x + i), int16_t(cy + 4 - i), color);
}

COLORREF ItemTextColor(const MenuItem& item, bool hilite) noexcept
{
    if (item.flags & MF_GRAYED) return MenuGray();
    return hilite ? MenuHiliteText() : MenuText();
}

}  // namespace

RECT MenuBarRect(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || (w->style & (WS_CHILD | WS_MINIMIZE)) || !w->idOrMenu) return RECT{0, 0, 0, 0};
    const POINT frame = WndFrameSize(w->style, w->exStyle);
    const int16_t width = int16_t(w->window.right - w->window.left);
    // The bar ends where the client area (and its scroll bars) begin.
    const int16_t bottom = int16_t(w->client.top - w->window.top);
    const int16_t top = int16_t(bottom - GetSystemMetrics(SM_CYMENU));
    if (top < frame.y) return RECT{0, 0, 0, 0};
    return RECT{frame.x, top, int16_t(width - frame.x), bottom};
}

RECT MenuSysBoxRect(HWND hwnd) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !(w->style & WS_SYSMENU) || (w->style & WS_CAPTION) != WS_CAPTION) return RECT{0, 0, 0, 0};
    const POINT frame = WndFrameSize(w->style, w->exStyle);
    return RECT{frame.x, frame.y, int16_t(frame.x + GetSystemMetrics(SM_CXSIZE)),
                int16_t(frame.y + GetSystemMetrics(SM_CYSIZE))};
}

void MenuLayoutBar(MenuRecord* m, HDC hdc, const RECT& bar) noexcept
{
    int16_t x = bar.left;
    const int16_t bottom = int16_t(bar.bottom - 1);   // the line under the bar
    size_t help = m->items.size();
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& item = m->items[i];
        if ((item.flags & MF_HELP) && help == m->items.size()) help = i;
        const int16_t w = int16_t(TextWidth(hdc, Label(item.text)) + 2 * BAR_PAD);
        item.rect = RECT{x, bar.top, int16_t(x + w), bottom};
        x = int16_t(x + w);
    }
    // Items from the first MF_HELP item on sit at the bar's right end.
    if (help < m->items.size()) {
        const int16_t shift = int16_t(bar.right - x);
        if (shift > 0)
            for (size_t i = help; i < m->items.size(); ++i) OffsetRect(&m->items[i].rect, shift, 0);
    }
}

void MenuDrawBarItems(MenuRecord* m, HDC hdc, const RECT& bar, int hilite) noexcept
{
    MenuLayoutBar(m, hdc, bar);
    Fill(hdc, RECT{bar.left, bar.top, bar.right, int16_t(bar.bottom - 1)}, MenuBack());
    Line(hdc, bar.left, int16_t(bar.bottom - 1), bar.right, int16_t(bar.bottom - 1), MenuFrame());
    const HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, 1 /* TRANSPARENT */);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& item = m->items[i];
        if (item.rect.left >= bar.right) break;   // what does not fit is not shown
        const bool on = int(i) == hilite || (item.flags & MF_HILITE);
        RECT r = item.rect;
        if (r.right > bar.right) r.right = bar.right;
        if (on) Fill(hdc, r, MenuHilite());
        Text(hdc, Label(item.text), r, DT_CENTER, ItemTextColor(item, on));
    }
    SelectObject(hdc, oldFont);
}

void MenuBarDraw(HWND hwnd, HDC hdc, const RECT& bar) noexcept
{
    MenuRecord* m = MenuFind(GetMenu(hwnd));
    if (!m || !hdc || bar.right <= bar.left || bar.bottom <= bar.top) return;
    MenuDrawBarItems(m, hdc, bar, MenuLoopBarHilite(hwnd));
}

void DrawMenuBar(HWND hwnd) noexcept
{
    const RECT bar = MenuBarRect(hwnd);
    if (bar.right <= bar.left || !IsWindowVisible(hwnd)) return;
    const HDC hdc = GetWindowDC(hwnd);
    if (!hdc) return;
    MenuBarDraw(hwnd, hdc, bar);
    ReleaseDC(hwnd, hdc);
}

SIZE MenuLayoutPopup(MenuRecord* m, HDC hdc) noexcept
{
    const HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    const int16_t itemHeight = int16_t(TextHeight(hdc) + 2);
    int16_t labelWidth = 0, keyWidth = 0;
    for (const MenuItem& item : m->items) {
        if (item.flags & MF_SEPARATOR) continue;
        labelWidth = std::max(labelWidth, TextWidth(hdc, Label(item.text)));
        keyWidth = std::max(keyWidth, TextWidth(hdc, KeyName(item.text)));
    }
    SelectObject(hdc, oldFont);
    const int16_t width =
        int16_t(2 + CHECK_WIDTH + labelWidth + (keyWidth ? TAB_GAP + keyWidth : 0) + POPUP_RIGHT + 2);
    int16_t y = 1;   // inside the one-pixel frame
    for (MenuItem& item : m->items) {
        const int16_t h = (item.flags & MF_SEPARATOR) ? SEPARATOR_HEIGHT : itemHeight;
        item.rect = RECT{1, y, int16_t(width - 1), int16_t(y + h)};
        y = int16_t(y + h);
    }
    return SIZE{width, int16_t(y + 1)};
}

void MenuDrawPopupItems(MenuRecord* m, HDC hdc, const RECT& client, int hilite) noexcept
{
    MenuLayoutPopup(m, hdc);
    Fill(hdc, client, MenuBack());
    const HBRUSH frame = CreateSolidBrush(MenuFrame());
    FrameRect(hdc, &client, frame);
    DeleteObject(frame);
    const HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, 1 /* TRANSPARENT */);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItem& item = m->items[i];
        const RECT& r = item.rect;
        if (item.flags & MF_SEPARATOR) {
            const int16_t y = int16_t((r.top + r.bottom) / 2);
            Line(hdc, r.left, y, r.right, y, MenuFrame());
            continue;
        }
        const bool on = int(i) == hilite || (item.flags & MF_HILITE);
        if (on) Fill(hdc, r, MenuHilite());
        const COLORREF color = ItemTextColor(item, on);
        if (item.flags & MF_CHECKED) CheckMark(hdc, r, color);
        RECT text{int16_t(r.left + 1 + CHECK_WIDTH), r.top, int16_t(r.right - POPUP_RIGHT), r.bottom};
        Text(hdc, Label(item.text), text, DT_LEFT, color);
        Text(hdc, KeyName(item.text), text, DT_RIGHT, color);
        if (item.popup) PopupArrow(hdc, r, color);
    }
    SelectObject(hdc, oldFont);
}
