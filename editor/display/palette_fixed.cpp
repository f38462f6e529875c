// The fixed default palettes of 2, 8 and 16 colours and the palette copy.
#include <span>

#include "display.h"
#include "kernel/memory.h"

namespace fotrel {

const FixedRgb PALETTE_STD16_ENTRIES[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0}, {0, 0, 128},     {128, 0, 128},
    {0, 128, 128},   {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

namespace {

constexpr FixedRgb BLACK_WHITE_ENTRIES[2] = {{0, 0, 0}, {255, 255, 255}};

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

HPALETTE PaletteFromTable(std::span<const FixedRgb> table) noexcept
{
    return PaletteFromEntries(WORD(table.size()), [&](PALETTEENTRY* e) noexcept {
        for (size_t i = 0; i < table.size(); ++i) e[i] = {table[i].red, table[i].green, table[i].blue, 0};
        return true;
    });
}

}  // namespace

HPALETTE PaletteBlackWhite() noexcept { return PaletteFromTable(BLACK_WHITE_ENTRIES); }

HPALETTE PaletteStd8() noexcept
{
    FixedRgb table[8];
    for (int i = 0; i < 8; ++i)
        table[i] = {BYTE(i & 1 ? 255 : 0), BYTE(i & 2 ? 255 : 0), BYTE(i & 4 ? 255 : 0)};
    return PaletteFromTable(table);
}

HPALETTE PaletteStd16() noexcept { return PaletteFromTable(PALETTE_STD16_ENTRIES); }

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
