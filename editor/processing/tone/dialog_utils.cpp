// A control's inner rectangle as a drawing area, for the adjustment dialogs.
#include "editor/processing/tone/tone.h"

namespace fotrel {

void DlgItemInnerRect(HWND dialog, int16_t id, RECT* rect) noexcept
{
    if (!rect) return;
    *rect = RECT{};
    const HWND control = GetDlgItem(dialog, id);
    if (!control) return;
    GetWindowRect(control, rect);
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    rect->left = int16_t(corners[0].x + 1);
    rect->top = int16_t(corners[0].y + 1);
    rect->right = int16_t(corners[1].x - 1);
    rect->bottom = int16_t(corners[1].y - 1);
}

}  // namespace fotrel
