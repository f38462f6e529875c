// The fixed default palettes of 2, 8 and 16 colours (the colour room builds
// them) and the palette copy.
#include <span>

#include "display.h"
#include "kernel/memory.h"

namespace fotrel {

namespace {

// The LOGPALETTE of n entries in a global block, filled by fill(entries).
template <class Fill>
HPALETTE PaletteFromEntries(WORD n, Fill fill) noexcept
{
    if (n == 0) return HPALETTE{};
    const DWORD bytes = DWORD(sizeof(LOGPALETTE)) + DWORD(n) * sizeof(PALETTEENTRY);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return HPALETTE{};
    HPALETTE palette{};
    if (auto* log = static_cast<LOGPALETTE*>(GlobalLock(block))) {
        log->palVersion = 0x300;
        log->palNumEntries = n;
        if (fill(log->palPalEntry)) palette = CreatePalette(log);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return palette;
}

}  // namespace

// The fixed palettes have one home, the colour room's builders.
HPALETTE PaletteBlackWhite() noexcept { return PalCreateFixed(FIXED_332, 2); }
HPALETTE PaletteStd8() noexcept { return PalCreateFixed(FIXED_332, 8); }
HPALETTE PaletteStd16() noexcept { return PalCreateFixed(FIXED_332, 16); }

HPALETTE PaletteCopy(HPALETTE palette) noexcept
{
    if (!palette) return HPALETTE{};
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    if (count == 0) return HPALETTE{};
    return PaletteFromEntries(WORD(count), [&](PALETTEENTRY* e) noexcept {
        return GetPaletteEntries(palette, 0, count, e) == count;
    });
}

}  // namespace fotrel
