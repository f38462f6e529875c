// Menu layout and drawing in the Windows 3.1 look: the bar in the non-client strip and popup windows.
#include <algorithm>
#include <string>
#include <vector>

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

// A two-colour screen has no grey: a greyed item's text is drawn through
// every other pixel in the text colour, as GrayString does.
bool NoSolidGray(HDC hdc) noexcept
{
    return GetDeviceCaps(hdc, BITSPIXEL) * GetDeviceCaps(hdc, PLANES) == 1;
}

struct GrayText {
    const std::string* text;
    RECT r;  // where it goes, from the origin of the GrayString rectangle
    UINT format;
};

BOOL DrawGrayText(HDC mem, LPARAM data, int16_t) noexcept
{
    GrayText* g = LParamToPtr<GrayText>(data);
    DrawText(mem, g->text->c_str(), int16_t(g->text->size()), &g->r, g->format | DT_SINGLELINE | DT_VCENTER);
    return TRUE;
}

void DitheredText(HDC hdc, const std::string& text, RECT r, UINT format, COLORREF color) noexcept
{
    if (text.empty() || r.right <= r.left || r.bottom <= r.top) return;
    GrayText g{&text, RECT{0, 0, int16_t(r.right - r.left), int16_t(r.bottom - r.top)}, format};
    const HBRUSH brush = CreateSolidBrush(color);
    GrayString(hdc, brush, DrawGrayText, PtrToLParam(&g), int16_t(text.size()), r.left, r.top, g.r.right,
               g.r.bottom);
    DeleteObject(brush);
}

// An item's text, greyed the way the screen can show it.
void ItemText(HDC hdc, const MenuItem& item, const std::string& text, RECT r, UINT format, COLORREF color,
              bool hilite) noexcept
{
    if ((item.flags & MF_GRAYED) && NoSolidGray(hdc))
        DitheredText(hdc, text, r, format, hilite ? MenuHiliteText() : MenuText());
    else
        Text(hdc, text, r, format, color);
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

// A bitmap item holds its bitmap's handle in its data.
HBITMAP ItemBitmap(const MenuItem& item) noexcept { return HBITMAP(WORD(item.data)); }

SIZE BitmapSize(const MenuItem& item) noexcept
{
    BITMAP bm{};
    if (!GetObject(ItemBitmap(item), int16_t(sizeof bm), &bm)) return SIZE{0, 0};
    return SIZE{bm.bmWidth, bm.bmHeight};
}

// A bitmap item shows its bitmap at the left of the rectangle, centred
// upright and cut to it; a highlighted one shows inverted, as 3.1 does.
void DrawBitmapItem(HDC hdc, const MenuItem& item, const RECT& r, bool on) noexcept
{
    BITMAP bm{};
    const HBITMAP bitmap = ItemBitmap(item);
    if (!GetObject(bitmap, int16_t(sizeof bm), &bm)) return;
    const HDC mem = CreateCompatibleDC(hdc);
    if (!mem) return;
    const HGDIOBJ old = SelectObject(mem, bitmap);
    const int16_t w = int16_t(std::min<int>(bm.bmWidth, r.right - r.left));
    const int16_t h = int16_t(std::min<int>(bm.bmHeight, r.bottom - r.top));
    const int16_t y = int16_t(r.top + (r.bottom - r.top - h) / 2);
    if (old && w > 0 && h > 0) BitBlt(hdc, r.left, y, w, h, mem, 0, 0, on ? NOTSRCCOPY : SRCCOPY);
    if (old) SelectObject(mem, old);
    DeleteDC(mem);
}

// An owner-drawn item's size, asked of the owner the first time it is laid
// out (a ModifyMenu makes the item anew, so it is asked again).
SIZE OwnerDrawSize(MenuRecord* m, size_t index, HWND owner) noexcept
{
    const MenuItem& item = m->items[index];
    if ((item.measured.cx > 0 || item.measured.cy > 0) || !owner) return item.measured;
    MEASUREITEMSTRUCT mis{ODT_MENU, 0, item.popup ? UINT(WORD(item.popup)) : UINT(item.id), 0, 0, item.data};
    const HMENU self = m->self;
    SendMessage(owner, WM_MEASUREITEM, 0, PtrToLParam(&mis));
    // The owner may have changed the menu while it answered.
    m = MenuFind(self);
    if (!m || index >= m->items.size()) return SIZE{0, 0};
    m->items[index].measured = SIZE{int16_t(std::min<UINT>(mis.itemWidth, 0x7FFF)),
                                    int16_t(std::min<UINT>(mis.itemHeight, 0x7FFF))};
    return m->items[index].measured;
}

// Asks the owner to draw an owner-drawn item in its rectangle.
void OwnerDrawItem(const MenuRecord* m, const MenuItem& item, HDC hdc, const RECT& r, bool on,
                   HWND owner) noexcept
{
    if (!owner) return;
    UINT state = 0;
    if (on) state |= ODS_SELECTED;
    if (item.flags & MF_GRAYED) state |= ODS_GRAYED;
    if (item.flags & MF_DISABLED) state |= ODS_DISABLED;
    if (item.flags & MF_CHECKED) state |= ODS_CHECKED;
    DRAWITEMSTRUCT dis{ODT_MENU, 0, item.popup ? UINT(WORD(item.popup)) : UINT(item.id), ODA_DRAWENTIRE, state,
                       HWND(WORD(m->self)), hdc, r, item.data};
    const int saved = SaveDC(hdc);
    SendMessage(owner, WM_DRAWITEM, 0, PtrToLParam(&dis));
    RestoreDC(hdc, int16_t(saved));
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

void MenuLayoutBar(MenuRecord* m, HDC hdc, const RECT& bar, HWND owner) noexcept
{
    int16_t x = bar.left;
    const int16_t bottom = int16_t(bar.bottom - 1);   // the line under the bar
    size_t help = m->items.size();
    for (size_t i = 0; i < m->items.size(); ++i) {
        // Bitmaps and owner-drawn items take their own width, without the padding.
        int16_t w = 0;
        if (m->items[i].flags & MF_OWNERDRAW) {
            const HMENU self = m->self;
            w = OwnerDrawSize(m, i, owner).cx;
            m = MenuFind(self);
            if (!m || i >= m->items.size()) return;
        } else if (m->items[i].flags & MF_BITMAP) {
            w = BitmapSize(m->items[i]).cx;
        } else {
            w = int16_t(TextWidth(hdc, Label(m->items[i].text)) + 2 * BAR_PAD);
        }
        MenuItem& item = m->items[i];
        if ((item.flags & MF_HELP) && help == m->items.size()) help = i;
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

void MenuDrawBarItems(MenuRecord* m, HDC hdc, const RECT& bar, int hilite, HWND owner) noexcept
{
    const HMENU self = m->self;
    MenuLayoutBar(m, hdc, bar, owner);
    m = MenuFind(self);
    if (!m) return;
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
        if (item.flags & MF_OWNERDRAW) {
            OwnerDrawItem(m, item, hdc, r, on, owner);
            if (!(m = MenuFind(self))) break;   // the owner may have changed the menu
            continue;
        }
        if (item.flags & MF_BITMAP) {
            DrawBitmapItem(hdc, item, r, on);
            continue;
        }
        if (on) Fill(hdc, r, MenuHilite());
        ItemText(hdc, item, Label(item.text), r, DT_CENTER, ItemTextColor(item, on), on);
    }
    SelectObject(hdc, oldFont);
}

void MenuBarDraw(HWND hwnd, HDC hdc, const RECT& bar) noexcept
{
    MenuRecord* m = MenuFind(GetMenu(hwnd));
    if (!m || !hdc || bar.right <= bar.left || bar.bottom <= bar.top) return;
    MenuDrawBarItems(m, hdc, bar, MenuLoopBarHilite(hwnd), hwnd);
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

SIZE MenuLayoutPopup(MenuRecord* m, HDC hdc, HWND owner) noexcept
{
    const HGDIOBJ oldFont = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    const int16_t itemHeight = int16_t(TextHeight(hdc) + 2);
    int16_t labelWidth = 0, keyWidth = 0;
    // Bitmaps and owner-drawn items have their own heights; their widths
    // count with the labels'.
    std::vector<int16_t> heights(m->items.size(), itemHeight);
    const HMENU self = m->self;
    for (size_t i = 0; i < m->items.size(); ++i) {
        const UINT flags = m->items[i].flags;
        if (flags & MF_SEPARATOR) {
            heights[i] = SEPARATOR_HEIGHT;
        } else if (flags & MF_OWNERDRAW) {
            const SIZE size = OwnerDrawSize(m, i, owner);
            m = MenuFind(self);
            if (!m || m->items.size() != heights.size()) break;
            labelWidth = std::max(labelWidth, size.cx);
            heights[i] = size.cy;
        } else if (flags & MF_BITMAP) {
            const SIZE size = BitmapSize(m->items[i]);
            labelWidth = std::max(labelWidth, size.cx);
            heights[i] = std::max<int16_t>(size.cy, 1);
        } else {
            labelWidth = std::max(labelWidth, TextWidth(hdc, Label(m->items[i].text)));
            keyWidth = std::max(keyWidth, TextWidth(hdc, KeyName(m->items[i].text)));
        }
    }
    SelectObject(hdc, oldFont);
    if (!m || m->items.size() != heights.size()) return SIZE{0, 0};
    const int16_t width =
        int16_t(2 + CHECK_WIDTH + labelWidth + (keyWidth ? TAB_GAP + keyWidth : 0) + POPUP_RIGHT + 2);
    int16_t y = 1;   // inside the one-pixel frame
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& item = m->items[i];
        const int16_t h = heights[i];
        item.rect = RECT{1, y, int16_t(width - 1), int16_t(y + h)};
        y = int16_t(y + h);
    }
    return SIZE{width, int16_t(y + 1)};
}

void MenuDrawPopupItems(MenuRecord* m, HDC hdc, const RECT& client, int hilite, HWND owner) noexcept
{
    const HMENU self = m->self;
    MenuLayoutPopup(m, hdc, owner);
    m = MenuFind(self);
    if (!m) return;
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
        if (item.flags & MF_OWNERDRAW) {
            OwnerDrawItem(m, item, hdc, r, on, owner);
            if (!(m = MenuFind(self))) break;   // the owner may have changed the menu
            continue;
        }
        if (on) Fill(hdc, r, MenuHilite());
        const COLORREF color = ItemTextColor(item, on);
        if (item.flags & MF_CHECKED) CheckMark(hdc, r, color);
        if (item.flags & MF_BITMAP) {
            DrawBitmapItem(hdc, item, RECT{int16_t(r.left + 1 + CHECK_WIDTH), r.top, r.right, r.bottom}, on);
            if (item.popup) PopupArrow(hdc, r, color);
            continue;
        }
        RECT text{int16_t(r.left + 1 + CHECK_WIDTH), r.top, int16_t(r.right - POPUP_RIGHT), r.bottom};
        ItemText(hdc, item, Label(item.text), text, DT_LEFT, color, on);
        ItemText(hdc, item, KeyName(item.text), text, DT_RIGHT, color, on);
        if (item.popup) PopupArrow(hdc, r, color);
    }
    SelectObject(hdc, oldFont);
}
