// The selection model: image points to a view's client points, and the hit
// test against the selection mask.
#include <algorithm>

#include "editor/document/document.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr int32_t CLIENT_CAP = 32000;
constexpr BYTE MASK_INSIDE = 126;  // a mask byte above this is selected

// A scroll bar's position, 0 for a bar the window does not have.
int32_t BarPosition(HWND view, int16_t bar) noexcept
{
    const DWORD style = DWORD(GetWindowLong(view, GWL_STYLE));
    if (!(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) return 0;
    return GetScrollPos(view, bar);
}

}  // namespace

int16_t ViewImageToClient(HWND view, POINT* points, int16_t n) noexcept
{
    WORD mode = 0;
    int32_t factor = 1;
    {
        ViewScope v(view);
        if (!v) return 0;
        mode = v->zoomMode;
        factor = v->zoomFactor < 1 ? 1 : v->zoomFactor;
    }
    const int32_t sx = BarPosition(view, SB_HORZ), sy = BarPosition(view, SB_VERT);
    for (int16_t i = int16_t(n - 1); i >= 0; --i) {
        int32_t x = points[i].x, y = points[i].y;
        if (mode == 1) {
            x *= factor;
            y *= factor;
        } else if (mode == ZOOM_REDUCE) {
            x /= factor;
            y /= factor;
        }
        x = std::min(x - sx, CLIENT_CAP);
        y = std::min(y - sy, CLIENT_CAP);
        // Below the cap a point can still be beyond 16 bits on the negative side.
        points[i].x = int16_t(std::max<int32_t>(x, -32768));
        points[i].y = int16_t(std::max<int32_t>(y, -32768));
    }
    return 1;
}

int16_t SelHitTest(HWND view, DWORD imagePoint) noexcept
{
    const int16_t x = int16_t(LOWORD(imagePoint)), y = int16_t(HIWORD(imagePoint));
    int16_t doc = ViewGetDoc(view);
    int16_t mask = -1, left = 0, top = 0, width = 0, height = 0;
    {
        DocScope d(doc);
        if (!d || d->selectionKind == 0) return 0;
        mask = d->mask;
        left = d->selX, top = d->selY, width = d->selWidth, height = d->selHeight;
    }
    // The selected pixels all lie inside the selection rectangle; its mask
    // says which of them are selected.
    const int32_t dx = int32_t(x) - left, dy = int32_t(y) - top;
    if (mask <= 0 || dx < 0 || dy < 0 || dx >= width || dy >= height) return 0;
    RowCursor cursor{};
    if (RowBegin(mask, int16_t(dy), ROW_READ, &cursor) != 1) return 0;
    const BYTE* row = RowNext(&cursor);
    const bool inside = row && size_t(dx) < cursor.rowBytes && row[dx] > MASK_INSIDE;
    RowEnd(&cursor);
    return inside ? 1 : 0;
}

}  // namespace fotrel
