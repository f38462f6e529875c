// The Select Shape dialog (503): the brush size (1..24) with its scroll bar
// and the six brush shapes in a grid of two rows of three cells.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "editor/selection/selection.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// Edits a pending brush size and shape, and writes them to the shared brush state when the user
// presses OK. WM_INITDIALOG copies BrushShape() into working and picks the grid origin, which
// painting and hit testing both rely on. Clicks and scroll messages change the pending copy. OK
// parses the size from the edit field, stores size and shape, then rebuilds the brush mask from
// them. Cancel closes the dialog without touching the shared state.
constexpr int16_t ID_SIZE = 71, ID_SIZE_BAR = 151, ID_MEASURE = 126;
constexpr WORD IDS_RANGE = 2004, IDS_ILLEGAL_NUMBER = 2003;
// The pitch is one pixel more than the cell, so neighbouring cells stay one pixel apart: column 0
// covers offsets 0..31 and column 1 starts at 33.
constexpr int16_t CELL = 32, PITCH = 33;
constexpr WORD BITMAP_FIRST_SHAPE = 217;  // the six shape cells, square to the second diagonal

struct ShapeDialog {
    int16_t size;
    BYTE shape;
    POINT grid;
};
// One copy per thread, refilled at each WM_INITDIALOG, so a choice that was cancelled does not
// show up the next time.
thread_local ShapeDialog working{};

// Uses the height of a measuring control to tell two dialog scales apart: a client height of 27
// gives the origin (78, 26), while 26 gives (58, 16). The rectangle starts at zero, so a failed
// measurement ends in the smaller origin.
void GridOrigin(HWND dialog) noexcept
{
    RECT r{};
    GetClientRect(GetDlgItem(dialog, ID_MEASURE), &r);
    working.grid = r.bottom - 2 > 24 ? POINT{78, 26} : POINT{58, 16};
}

// One shape drawn into its cell: the mask of that shape at the cell's size.
void DrawShape(HDC dc, int16_t shape, const RECT& cell) noexcept
{
    // A 6-pixel inset on each side leaves a 20-pixel square inside the 32-pixel cell.
    const int16_t l = int16_t(cell.left + 6), t = int16_t(cell.top + 6), r = int16_t(cell.right - 6),
                  b = int16_t(cell.bottom - 6);
    const HGDIOBJ brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    switch (shape) {
        case 0: Rectangle(dc, l, t, r, b); break;
        case 1: Ellipse(dc, l, t, r, b); break;
        // Rectangle leaves out its bottom edge, so with t = 6 and b = 26 the bar runs from 15 to
        // 17 and covers two rows.
        case 2: Rectangle(dc, l, int16_t((t + b) / 2 - 1), r, int16_t((t + b) / 2 + 1)); break;
        case 3: Rectangle(dc, int16_t((l + r) / 2 - 1), t, int16_t((l + r) / 2 + 1), b); break;
        default:
            // Walks one column per step and scales the row to the cell height. Shape 4 starts at
            // the left and falls to the right; shape 5 mirrors it from the right edge.
            for (int16_t i = 0; i < r - l; ++i) {
                const int16_t x = shape == 4 ? int16_t(l + i) : int16_t(r - 1 - i);
                PatBlt(dc, x, int16_t(t + i * (b - t) / (r - l)), 2, 1, BLACKNESS);
            }
            break;
    }
    SelectObject(dc, brush);
}

// Shape 4 lies in column 1, row 1; with the origin (58, 16) its cell starts at (91, 49).
RECT CellRect(int16_t shape) noexcept
{
    const int16_t column = int16_t(shape % 3), row = int16_t(shape / 3);
    const int16_t x = int16_t(working.grid.x + column * PITCH), y = int16_t(working.grid.y + row * PITCH);
    return RECT{x, y, int16_t(x + CELL), int16_t(y + CELL)};
}

// The loaded string serves as the format, so it has to match two integer arguments or use none of
// them. Focus then returns to the size field for a correction.
void Message(HWND dialog, WORD id, int16_t low, int16_t high) noexcept
{
    char format[80] = {}, text[100] = {};
    LoadString(HINSTANCE(WORD(GetWindowWord(dialog, GWW_HINSTANCE))), id, format, int16_t(sizeof format));
    std::snprintf(text, sizeof text, format, low, high);
    MessageBox(dialog, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    SetFocus(GetDlgItem(dialog, ID_SIZE));
}

}  // namespace

BOOL DLGPROCBRUSHSHAPE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            RECT own{}, parent{};
            GetWindowRect(dialog, &own);
            GetWindowRect(GetParent(dialog) ? GetParent(dialog) : GetDesktopWindow(), &parent);
            // Centres by the midpoint: a parent spanning 100..500 and a dialog 200 wide give a
            // left edge of (600 - 200) / 2 = 200.
            MoveWindow(dialog, int16_t((parent.left + parent.right - (own.right - own.left)) / 2),
                       int16_t((parent.top + parent.bottom - (own.bottom - own.top)) / 2),
                       int16_t(own.right - own.left), int16_t(own.bottom - own.top), FALSE);
            working.size = BrushShape().size;
            working.shape = BrushShape().shape;
            GridOrigin(dialog);
            SetDlgItemInt(dialog, ID_SIZE, WORD(working.size), FALSE);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            const HDC dc = BeginPaint(dialog, &ps);
            const HINSTANCE instance = HINSTANCE(WORD(GetWindowWord(dialog, GWW_HINSTANCE)));
            for (int16_t s = 0; s < 6; ++s) {
                const RECT cell = CellRect(s);
                // The shape's picture, or the shape drawn when the module has none.
                const HBITMAP picture = LoadBitmap(instance, MAKEINTRESOURCE(WORD(BITMAP_FIRST_SHAPE + s)));
                // Without a picture, or when the memory DC can't be created, the handle is null
                // and the cell is drawn by hand.
                const HDC memory = picture ? CreateCompatibleDC(dc) : HDC{};
                if (memory) {
                    const HGDIOBJ old = SelectObject(memory, picture);
                    BitBlt(dc, cell.left, cell.top, CELL, CELL, memory, 0, 0, SRCCOPY);
                    // The bitmap has to leave the DC before either is deleted, as GDI does not
                    // delete a selected bitmap.
                    SelectObject(memory, old);
                    DeleteDC(memory);
                } else {
                    FillRect(dc, &cell, HBRUSH(GetStockObject(WHITE_BRUSH)));
                    DrawShape(dc, s, cell);
                }
                if (picture) DeleteObject(picture);
                FrameRect(dc, &cell, HBRUSH(GetStockObject(BLACK_BRUSH)));
                // Comes after the picture and the frame, so the chosen cell is inverted together
                // with its border.
                if (s == working.shape) InvertRect(dc, &cell);
            }
            EndPaint(dialog, &ps);
            return TRUE;
        }
        case WM_LBUTTONDOWN: {
            const int16_t x = int16_t(LOWORD(lParam) - working.grid.x), y = int16_t(HIWORD(lParam) - working.grid.y);
            if (x < 0 || y < 0 || x >= 3 * PITCH || y >= 2 * PITCH) return FALSE;
            // Dividing by the pitch gives the gap pixel to the cell on its left or above. An
            // offset of (40, 35) yields row 1, column 1 and so shape 4.
            working.shape = BYTE((y / PITCH) * 3 + x / PITCH);
            InvalidateRect(dialog, nullptr, FALSE);
            return TRUE;
        }
        case WM_VSCROLL: {
            int16_t v = working.size;
            switch (WORD(wParam)) {
                case SB_LINEUP: ++v; break;
                case SB_LINEDOWN: --v; break;
                case SB_TOP: v = BRUSH_SIZE_MAX; break;
                case SB_BOTTOM: v = 1; break;
                // Thumb and page codes leave the size as it is.
                default: return TRUE;
            }
            working.size = std::clamp<int16_t>(v, 1, BRUSH_SIZE_MAX);
            SetDlgItemInt(dialog, ID_SIZE, WORD(working.size), FALSE);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_SIZE:
                    if (HIWORD(wParam) == EN_CHANGE)
                        EnableWindow(GetDlgItem(dialog, IDOK), GetWindowTextLength(GetDlgItem(dialog, ID_SIZE)) > 0);
                    return TRUE;
                case IDOK: {
                    char buffer[16] = {};
                    GetDlgItemText(dialog, ID_SIZE, buffer, int16_t(sizeof buffer));
                    char* end = nullptr;
                    const long v = std::strtol(buffer, &end, 10);
                    // strtol stops at the first character it can't use, so "12x" leaves *end at
                    // 'x' and is refused. The first test catches an empty field, where *end is
                    // zero too.
                    if (!buffer[0] || *end) {
                        Message(dialog, IDS_ILLEGAL_NUMBER, 0, 0);
                        return TRUE;
                    }
                    // Also catches overflow, since strtol then returns the largest or smallest
                    // long.
                    if (v < 1 || v > BRUSH_SIZE_MAX) {
                        Message(dialog, IDS_RANGE, 1, BRUSH_SIZE_MAX);
                        return TRUE;
                    }
                    BrushShape().size = BYTE(v);
                    BrushShape().shape = working.shape;
                    // Must follow both stores, because the build reads size and shape from the
                    // shared state.
                    BrushMaskBuild();
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

}  // namespace fotrel
