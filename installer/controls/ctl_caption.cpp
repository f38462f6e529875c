// Captions of the three-dimensional controls: the mnemonic, the three runs,
// the grayed form and the underlined font.
#include <cstring>

#include "gdi/gdi.h"
#include "installer/controls/ctl_internal.h"

namespace nxins {

namespace {

// The functions here use only the window words at 0, 2 and 4, which fit even the smallest window
// extra of the classes, 6 bytes.
HFONT FontWord(HWND hwnd, int16_t index) noexcept
{
    return HFONT(GetWindowWord(hwnd, index));
}

// One run of text: drawn transparent, or grayed with the white brush.
WORD Run(HDC dc, HFONT font, LPCSTR text, int16_t n, int16_t x, int16_t y, bool enabled, bool draw) noexcept
{
    // Empty runs are normal: a mnemonic on the first character leaves nothing before it.
    if (n <= 0) return 0;
    const HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ{};
    const DWORD extent = GetTextExtent(dc, text, n);
    if (draw) {
        if (enabled)
            TextOut(dc, x, y, text, n);
        else
            GrayString(dc, HBRUSH(GetStockObject(WHITE_BRUSH)), nullptr, PtrToLParam(text), n, x, y, 0, 0);
    }
    if (old) SelectObject(dc, old);
    return LOWORD(extent);
}

}  // namespace

void CtlCaptionParse(LPCSTR raw, CtlCaption& out) noexcept
{
    out.length = 0;
    out.mnemonic = -1;
    for (size_t i = 0; raw && raw[i] && out.length < int16_t(CTL_CAPTION_MAX); ++i) {
        if (raw[i] == '&') {
            if (raw[i + 1] == '&') {
                out.text[out.length++] = '&';
                ++i;
                continue;
            }
            // The last single "&" marks the mnemonic: the character after it.
            if (raw[i + 1]) out.mnemonic = out.length;
            continue;
        }
        out.text[out.length++] = raw[i];
    }
    out.text[out.length] = 0;
}

DWORD CtlCaptionDraw(HWND hwnd, HDC dc, int16_t x, int16_t y, bool draw) noexcept
{
    char raw[CTL_CAPTION_MAX + 1] = {};
    GetWindowText(hwnd, raw, sizeof raw);
    CtlCaption caption;
    CtlCaptionParse(raw, caption);
    const HFONT font = FontWord(hwnd, FBW_FONT);
    const HFONT underlined = FontWord(hwnd, FBW_UNDERLINED);
    const bool enabled = GetWindowWord(hwnd, FBW_ENABLED) != 0;
    if (draw) SetBkMode(dc, TRANSPARENT);

    // The height is the font's, with or without text.
    const HGDIOBJ old = font ? SelectObject(dc, font) : HGDIOBJ{};
    // A fixed letter is measured so that an empty caption still has a full line's height for its
    // rectangle.
    const WORD height = HIWORD(GetTextExtent(dc, "X", 1));
    if (old) SelectObject(dc, old);

    WORD width = 0;
    const int16_t m = caption.mnemonic;
    if (m < 0) {
        width = Run(dc, font, caption.text, caption.length, x, y, enabled, draw);
    } else {
        // Each run starts where the widths so far end. "E&xit" is drawn as "E", "x" and "it", and
        // the last length is 4 - 1 - 1 = 2.
        width = Run(dc, font, caption.text, m, x, y, enabled, draw);
        width = WORD(width + Run(dc, underlined ? underlined : font, caption.text + m, 1, int16_t(x + width), y,
                                 enabled, draw));
        width = WORD(width + Run(dc, font, caption.text + m + 1, int16_t(caption.length - m - 1),
                                 int16_t(x + width), y, enabled, draw));
    }
    return MAKELONG(width, height);
}

void CtlSetFont(HWND hwnd, HFONT font) noexcept
{
    // The old underlined font must go before FBW_FONT changes. CtlFreeFont compares the two words
    // to see whether the underlined one is the control's own, and with a new font stored first, a
    // shared plain font would look like one and be deleted.
    CtlFreeFont(hwnd);
    SetWindowWord(hwnd, FBW_FONT, WORD(font));
    LOGFONT lf{};
    // Without a font of its own the control draws in the context's font, and the underlined form
    // is then made from the system font.
    const HGDIOBJ base = font ? HGDIOBJ(font) : GetStockObject(SYSTEM_FONT);
    HFONT underlined{};
    if (GetObject(base, sizeof lf, &lf) > 0) {
        lf.lfUnderline = 1;
        lf.lfQuality = PROOF_QUALITY;
        underlined = CreateFontIndirect(&lf);
    }
    SetWindowWord(hwnd, FBW_UNDERLINED, WORD(underlined ? underlined : font));
}

void CtlFreeFont(HWND hwnd) noexcept
{
    const HFONT font = FontWord(hwnd, FBW_FONT);
    const HFONT underlined = FontWord(hwnd, FBW_UNDERLINED);
    if (underlined && underlined != font) DeleteObject(underlined);
    // Zero keeps a second call from deleting the same handle again. The plain font is left alone,
    // as it belongs to whoever sent WM_SETFONT.
    SetWindowWord(hwnd, FBW_UNDERLINED, 0);
}

}  // namespace nxins
