// The scroll-bar step rule the editor's dialogs share: the Color Selector's
// bars and the adjustment dialogs' sliders step their values through it.
#include "tools.h"
#include "windows.h"

namespace fotrel {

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
