// The fixed palette builders: black and white, the eight prime colours and
// the standard sixteen colours in Windows and in BIOS order.
#include "kernel/memory.h"
#include "gdi/gdi.h"
#include "colour.h"

namespace fotrel {

namespace {

struct Rgb {
    BYTE red, green, blue;
};

// The standard sixteen colours in Windows order.
constexpr Rgb WINDOWS16[16] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0}, {0, 0, 128},   {128, 0, 128},
    {0, 128, 128},   {128, 128, 128}, {192, 192, 192}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

// The same colours in the order of the video BIOS: blue is bit 0, green bit
// 1, red bit 2 and brightness bit 3 of the index.
constexpr Rgb BIOS16[16] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128}, {128, 0, 0},   {128, 0, 128},
    {128, 128, 0},   {192, 192, 192}, {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

// A logical palette (version 0x300, flags 0) of n entries made by fill.
template <class Fill>
HPALETTE PalFromEntries(WORD n, Fill fill) noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 * DWORD(n) + 8);
    if (!block) return HPALETTE{};
    HPALETTE palette{};
    if (auto* log = static_cast<LOGPALETTE*>(GlobalLock(block))) {
        log->palVersion = 0x300;
        log->palNumEntries = n;
        for (WORD i = 0; i < n; ++i) {
            const Rgb c = fill(i);
            log->palPalEntry[i] = PALETTEENTRY{c.red, c.green, c.blue, 0};
        }
        palette = CreatePalette(log);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return palette;
}

}  // namespace

HPALETTE PalCreateFixed(int16_t, WORD n) noexcept
{
    switch (n) {
    case 2:
        return PalFromEntries(2, [](WORD i) { return i ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
    case 8:
        return PalFromEntries(8, [](WORD i) {
            return Rgb{BYTE(i & 1 ? 255 : 0), BYTE(i & 2 ? 255 : 0), BYTE(i & 4 ? 255 : 0)};
        });
    default:
        // The 256-colour kinds come with the conversions that use them.
        if (n >= 256) return HPALETTE{};
        return PalFromEntries(16, [](WORD i) { return WINDOWS16[i]; });
    }
}

HPALETTE PalCreateBios16() noexcept
{
    return PalFromEntries(16, [](WORD i) { return BIOS16[i]; });
}

}  // namespace fotrel
