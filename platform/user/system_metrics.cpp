// GetSystemMetrics: the fixed sizes of a VGA-style display, the screen's own size.
#include "kernel/desktop_config.h"
#include "user/user.h"

// Answers each index from a constant, except for the screen sizes and the double-byte flag, which
// come from the desktop configuration on every call. Nothing is cached.
int16_t GetSystemMetrics(int16_t index) noexcept
{
    const DesktopConfig& config = Desktop();
    const int16_t cxScreen = int16_t(config.width), cyScreen = int16_t(config.height);
    switch (index) {
    case SM_CXSCREEN: return cxScreen;
    case SM_CYSCREEN: return cyScreen;
    case SM_CXVSCROLL: return 17;
    case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER: return 1;
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME: return 4;
    case SM_CYDLGFRAME: return 4;
    case SM_CYVTHUMB: return 17;
    case SM_CXHTHUMB: return 17;
    // The icon form of the Static control takes its size from these two values.
    case SM_CXICON: return 32;
    case SM_CYICON: return 32;
    case SM_CXCURSOR: return 32;
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    case SM_CXFULLSCREEN: return cxScreen;
    // The 20 repeats SM_CYCAPTION and must change with it; a screen 480 high gives 460.
    case SM_CYFULLSCREEN: return int16_t(cyScreen - 20);   // the screen below one caption
    case SM_CYKANJIWINDOW: return 0;
    case SM_MOUSEPRESENT: return 1;
    case SM_CYVSCROLL: return 17;
    case SM_CXHSCROLL: return 17;
    case SM_DEBUG: return 0;
    case SM_SWAPBUTTON: return 0;
    case SM_CXMIN: return 100;
    // Equals one caption of 20 plus two frames of 4; SM_CYMINTRACK holds the same number.
    case SM_CYMIN: return 28;
    case SM_CXSIZE: return 18;
    case SM_CYSIZE: return 18;
    case SM_CXFRAME: return 4;
    case SM_CYFRAME: return 4;
    case SM_CXMINTRACK: return 100;
    case SM_CYMINTRACK: return 28;
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING: return 75;
    case SM_CYICONSPACING: return 75;
    case SM_MENUDROPALIGNMENT: return 0;
    case SM_PENWINDOWS: return 0;
    case SM_DBCSENABLED: return config.dbcs ? 1 : 0;
    // An unknown index gives 0, which a caller can't tell from a metric that really is 0.
    default: return 0;
    }
}
