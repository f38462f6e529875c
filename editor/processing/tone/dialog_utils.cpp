// The small operations the adjustment dialogs share: a control's inner
// rectangle as a drawing area, and the scroll-bar step rule.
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

void DlgScrollValue(HWND dialog, HWND scrollBar, WORD code, int16_t position, int16_t* value, int16_t textId,
                    int16_t minimum, int16_t maximum) noexcept
{
    if (!value) return;
    // Computed in 32 bits so that a step beyond a limit clamps instead of wrapping.
    int32_t v = *value;
    switch (code) {
        case SB_LINEUP:
            v -= 1;
            break;
        case SB_LINEDOWN:
            v += 1;
            break;
        case SB_PAGEUP:
            v -= 10;
            break;
        case SB_PAGEDOWN:
            v += 10;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            v = position;
            break;
        case SB_TOP:
            v = minimum;
            break;
        case SB_BOTTOM:
            v = maximum;
            break;
        default:
            break;
    }
    if (v < minimum) v = minimum;
    if (v > maximum) v = maximum;
    *value = int16_t(v);
    if (scrollBar) SetScrollPos(scrollBar, SB_CTL, *value, TRUE);
    SetDlgItemInt(dialog, textId, UINT(WORD(*value)), TRUE);
}

}  // namespace fotrel
