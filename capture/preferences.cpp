// The background of the frame and the view, from the preference
// BackgroundColor. The Preferences dialog itself is not part of the
// program yet.
#include "capture.h"

namespace filmgrab {

HBRUSH CapBackgroundBrush() noexcept
{
    ShellState& s = Cap();
    switch (s.prefs.backgroundColor) {
        case 607:
            return HBRUSH(GetStockObject(BLACK_BRUSH));
        case 609:
            return HBRUSH(GetStockObject(GRAY_BRUSH));
        case 610:
            return HBRUSH(GetStockObject(LTGRAY_BRUSH));
        case 611: {
            // The classes let go of the old custom brush before it is deleted.
            if (s.customBrush) {
                const HBRUSH gray = HBRUSH(GetStockObject(GRAY_BRUSH));
                if (s.viewWindow) SetClassWord(s.viewWindow, GCW_HBRBACKGROUND, WORD(gray));
                if (s.frameWindow) SetClassWord(s.frameWindow, GCW_HBRBACKGROUND, WORD(gray));
                DeleteObject(s.customBrush);
            }
            s.customBrush = CreateSolidBrush(COLORREF(s.prefs.customColor));
            return s.customBrush ? s.customBrush : HBRUSH(GetStockObject(GRAY_BRUSH));
        }
        default:
            return HBRUSH(GetStockObject(DKGRAY_BRUSH));
    }
}

}  // namespace filmgrab
