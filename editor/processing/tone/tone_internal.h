// What the tone room's files share: the active view and document, the
// target's repaint, palette mapping, the table pass into a new buffer and
// the installation of a result.
#pragma once

#include <cstdint>

#include "editor/processing/tone/tone.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

namespace fotrel {

HWND ToneActiveView() noexcept;
int16_t ToneActiveDoc() noexcept;
// Repaints the target's rectangle (the whole image when it is empty) in
// every view of the active document, without updating at once.
void ToneRepaintTarget() noexcept;

// A new palette of the same size with every entry passed through map
// (flags kept), or 0 when it cannot be made.
template <class Map>
HPALETTE PaletteMap(HPALETTE palette, Map&& map) noexcept
{
    if (!palette) return HPALETTE{};
    const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
    if (n == 0 || n > 256) return HPALETTE{};
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY)));
    if (!block) return HPALETTE{};
    auto* log = static_cast<LOGPALETTE*>(GlobalLock(block));
    HPALETTE result{};
    if (log) {
        log->palVersion = 0x300;
        log->palNumEntries = WORD(n);
        GetPaletteEntries(palette, 0, n, log->palPalEntry);
        for (UINT i = 0; i < n; ++i) map(log->palPalEntry[i]);
        result = CreatePalette(log);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return result;
}

// The table of channel c of the curve set (null without one).
BYTE* ToneChannelTableOf(int16_t c) noexcept;
// The refusals of the adjustment commands (a beep): black and white and
// 8-colour images, indexed images with a selection. True when refused.
bool ToneRefusesType(HWND view) noexcept;

// The engine's tables applied to every row of image into a new buffer
// (marked modified): the buffer, or the failure (ERR_CANCELLED after Esc).
int16_t ToneLutToBuffer(int16_t image, WORD progressText) noexcept;
// Installs a result buffer as the document's floating pixels or image with
// a buffer undo: 1, or the failure (the buffer is then freed).
int16_t ToneInstallBuffer(int16_t buffer, WORD label) noexcept;
// Merges a floating selection that is not detached into the image and lifts
// the same rectangle again, so that the floating pixels hold the merge.
void ToneCommitFloating(HWND view) noexcept;

}  // namespace fotrel
