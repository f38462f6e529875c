// The fixed palette builders (black and white, the eight prime colours, the
// standard sixteen colours in Windows and BIOS order, the fixed 256-colour
// cubes), the level ramps, gray ramp palettes and the copy of a palette's entries.
#include "colour.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"

namespace fotrel {

namespace {

struct Rgb {
    BYTE red, green, blue;
};

// The standard sixteen colours in Windows order.
constexpr Rgb WINDOWS16[16] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The same colours in BIOS order: blue is bit 0, green bit 1 and red bit 2
// of the index, dark gray 7 and light gray 8 as in the Windows order.
constexpr Rgb BIOS16[16] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},   {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {192, 192, 192}, {0, 0, 255},     {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255},
};

// A logical palette (version 0x300, flags 0) of n entries in a zero-filled
// block of 4n + 8 bytes, filled by fill.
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

// The 256 entries of a fixed cube: red outermost, blue innermost, each level
// from its channel's ramp; what follows the last combination is white.
HPALETTE PalCreateCube(int16_t kind) noexcept
{
    WORD nr = 0, ng = 0, nb = 0;
    FixedLevelCounts(kind, &nr, &ng, &nb);
    BYTE red[8], green[8], blue[8];
    FixedLevelValues(kind, red, green, blue);
    const WORD used = WORD(nr * ng * nb);
    return PalFromEntries(256, [&](WORD i) {
        if (i >= used) return Rgb{255, 255, 255};
        return Rgb{red[i / (ng * nb)], green[i / nb % ng], blue[i % nb]};
    });
}

}  // namespace

HPALETTE PalCreateFixed(int16_t kind, WORD n) noexcept
{
    switch (n) {
        case 2:
            return PalFromEntries(2, [](WORD i) { return i ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
        case 8:
            return PalFromEntries(8, [](WORD i) {
                return Rgb{BYTE(i & 1 ? 255 : 0), BYTE(i & 2 ? 255 : 0), BYTE(i & 4 ? 255 : 0)};
            });
        default:
            if (n >= 256) return PalCreateCube(kind == FIXED_676 || kind == FIXED_666 ? kind : int16_t(FIXED_332));
            return PalFromEntries(16, [](WORD i) { return WINDOWS16[i]; });
    }
}

HPALETTE PalCreateBios16() noexcept
{
    return PalFromEntries(16, [](WORD i) { return BIOS16[i]; });
}

void LevelRamp(WORD n, BYTE* out) noexcept
{
    if (!out || n == 0) return;
    if (n == 1) {
        out[0] = 0;
        return;
    }
    for (WORD i = 0; i < n; ++i) out[i] = BYTE((255 * DWORD(i) + (n - 1) / 2) / (n - 1));
}

HPALETTE BuildRampPalette(WORD n, int16_t) noexcept
{
    if (n == 0 || n > 256) return HPALETTE{};
    BYTE ramp[256];
    if (n == 256)
        for (WORD i = 0; i < 256; ++i) ramp[i] = BYTE(i);
    else
        LevelRamp(n, ramp);
    return PalFromEntries(n, [&](WORD i) { return Rgb{ramp[i], ramp[i], ramp[i]}; });
}

HLOCAL PalGetEntries(HPALETTE palette, WORD* count) noexcept
{
    if (count) *count = 0;
    if (!palette) return HLOCAL{};
    const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
    if (n == 0 || n > 256) return HLOCAL{};
    const HLOCAL block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, WORD(4 * n));
    if (!block) return HLOCAL{};
    auto* entries = static_cast<PALETTEENTRY*>(LocalLock(block));
    const bool ok = entries && GetPaletteEntries(palette, 0, n, entries) == n;
    if (entries) LocalUnlock(block);
    if (!ok) {
        LocalFree(block);
        return HLOCAL{};
    }
    if (count) *count = WORD(n);
    return block;
}

}  // namespace fotrel
