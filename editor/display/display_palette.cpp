// The dither matrices and tables of the screen output, the colour cube and
// gray ramps through the monitor gamma, the VGA gray ramp and the 8-to-16
// palette widening.
#include <cstring>

#include "display.h"
#include "kernel/memory.h"

namespace fotrel {

// Turns the monitor gamma and the display class into what the renderers draw with: dither
// thresholds, level tables, high-colour scales and GDI palettes. DispInitDither fills a
// DisplayTables for one class, and DispRebuildHiColorTables redoes the part that depends on gamma.
// The palette functions share PaletteBuild, which creates a palette or refills one in place, so a
// cube or gray ramp can take a new gamma under the same handle. The cube index 36r + 6g + b must
// stay the same in the palette and in the multipliers.
const BYTE VGA_GRAY_ORDER[16] = {0, 4, 1, 5, 2, 6, 3, 7, 12, 9, 13, 8, 10, 14, 11, 15};

GammaTables GammaIdentity() noexcept
{
    GammaTables g{};
    for (int v = 0; v < 256; ++v) g.red[v] = g.green[v] = g.blue[v] = BYTE(v);
    return g;
}

// ---------------------------------------------------------------------------
// Matrices and tables

void HiColorScaleTable(BYTE* output, const BYTE* gamma) noexcept
{
    if (!output || !gamma) return;
    // Scales 0..255 to 0..248, with 127 added to round to nearest: 128 gives (31744 + 127) / 255 =
    // 124, and 255 gives 248.
    for (int v = 0; v < 256; ++v) output[v] = BYTE((WORD(gamma[v]) * 248 + 127) / 255);
}

// The caller owns both blocks and must lock and free them, as RenderGrayVgaRamp does. On failure
// both handles are null, so testing one is enough.
void Gray16DitherTables(const DisplayTables& tables, HLOCAL* levels, HLOCAL* thresholds) noexcept
{
    if (!levels || !thresholds) return;
    *levels = LocalAlloc(LMEM_MOVEABLE, 512);
    *thresholds = LocalAlloc(LMEM_MOVEABLE, 64);
    BYTE* l = *levels ? static_cast<BYTE*>(LocalLock(*levels)) : nullptr;
    BYTE* t = *thresholds ? static_cast<BYTE*>(LocalLock(*thresholds)) : nullptr;
    if (!l || !t) {
        if (l) LocalUnlock(*levels);
        if (t) LocalUnlock(*thresholds);
        if (*levels) LocalFree(*levels);
        if (*thresholds) LocalFree(*thresholds);
        *levels = *thresholds = HLOCAL{};
        return;
    }
    // Levels fill the first 256 bytes and remainders the next 256. The step of 17 is 255 / 15, the
    // spacing of 16 grays.
    DitherLevelTable(17, 0, l, l + 256, TRUE);
    DitherThresholds(17, 64, tables.matrix, t);
    LocalUnlock(*levels);
    LocalUnlock(*thresholds);
}

void DispInitDither(DisplayTables& t, WORD displayClass, const GammaTables& gamma) noexcept
{
    DitherMatrixBuild(t.matrix, 3);
    DitherThresholds(255, 64, t.matrix, t.bilevel);
    if (displayClass == DISPLAY_MONO || displayClass == DISPLAY_256) {
        // Six cube levels lie 51 apart (255 / 5). The offset returned with the thresholds goes
        // negated into the level tables, so the two must be built together.
        const int16_t offset = DitherThresholds(51, 64, t.matrix, t.cubeThresholds);
        DitherLevelTable(51, WORD(-offset), t.redLevel, t.redRemainder, TRUE);
        DitherLevelTable(51, WORD(-offset), t.greenLevel, t.greenRemainder, TRUE);
        DitherLevelTable(51, WORD(-offset), t.blueLevel, t.blueRemainder, TRUE);
        for (WORD k = 0; k < 6; ++k) {
            t.redMultiplier[k] = WORD(36 * k);
            t.greenMultiplier[k] = WORD(6 * k);
            t.blueMultiplier[k] = k;
        }
    }
    if (displayClass == DISPLAY_HI) {
        // This smaller matrix overwrites the one bilevel was derived from, so bilevel has to be
        // filled before this point.
        DitherMatrixBuild(t.matrix, 2);
        DitherThresholds(8, 16, t.matrix, t.hiThresholds);
        DispRebuildHiColorTables(t, gamma);
    }
}

// HiTablesFor compares the contents of these tables with its own copies, so a rebuild here needs
// no further notice to it.
void DispRebuildHiColorTables(DisplayTables& t, const GammaTables& gamma) noexcept
{
    HiColorScaleTable(t.hiRed, gamma.red);
    HiColorScaleTable(t.hiGreen, gamma.green);
    HiColorScaleTable(t.hiBlue, gamma.blue);
}

// ---------------------------------------------------------------------------
// Display palettes

namespace {

// Creates a palette of n entries filled by fill, or refills existing.
template <class Fill>
HPALETTE PaletteBuild(HPALETTE existing, WORD n, Fill fill) noexcept
{
    const DWORD bytes = DWORD(sizeof(LOGPALETTE)) + DWORD(n) * sizeof(PALETTEENTRY);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return HPALETTE{};
    HPALETTE result{};
    if (auto* log = static_cast<LOGPALETTE*>(GlobalLock(block))) {
        log->palVersion = 0x300;
        log->palNumEntries = n;
        fill(log->palPalEntry);
        // A refill returns the same handle, or null if fewer than n entries were set; existing is
        // not deleted in that case.
        if (existing)
            result = SetPaletteEntries(existing, 0, n, log->palPalEntry) == n ? existing : HPALETTE{};
        else
            result = CreatePalette(log);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return result;
}

}  // namespace

HPALETTE PaletteCube(HPALETTE existing, const GammaTables& gamma) noexcept
{
    // Entries 216 to 255 stay black, as the highest cube index is 36 * 5 + 6 * 5 + 5 = 215.
    return PaletteBuild(existing, 256, [&](PALETTEENTRY* e) noexcept {
        for (int i = 0; i < 256; ++i) e[i] = {0, 0, 0, 0};
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    e[36 * r + 6 * g + b] = {gamma.red[51 * r], gamma.green[51 * g], gamma.blue[51 * b], 0};
    });
}

HPALETTE PaletteGrayRamp(HPALETTE existing, int16_t steps, const GammaTables& gamma) noexcept
{
    // The step arithmetic is 16-bit signed, so a ramp holds at most 128 steps.
    const int16_t n = steps < 2 ? int16_t(2) : steps > 128 ? int16_t(128) : steps;
    // At least two steps keep n - 1 from being zero in the division.
    return PaletteBuild(existing, WORD(n), [&](PALETTEENTRY* e) noexcept {
        for (int16_t i = 0; i < n; ++i) {
            // With 16 steps, step 3 is 3 * 255 / 15 = 51; the last step is 255 for any n.
            const int s = i * 255 / (n - 1);
            e[i] = {gamma.red[s], gamma.green[s], gamma.blue[s], 0};
        }
    });
}

// On success the old palette is deleted and the caller owns the new one; on failure the result is
// null and the old palette remains. Entry 9 repeats entry 1.
HPALETTE PaletteExtend8To16(HPALETTE palette) noexcept
{
    if (!palette) return HPALETTE{};
    PALETTEENTRY first[8]{};
    if (GetPaletteEntries(palette, 0, 8, first) == 0) return HPALETTE{};
    const HPALETTE wide = PaletteBuild(HPALETTE{}, 16, [&](PALETTEENTRY* e) noexcept {
        for (int i = 0; i < 16; ++i) e[i] = first[i % 8];
    });
    if (wide) DeleteObject(palette);
    return wide;
}

void VgaGrayRampTable(HGLOBAL table, const GammaTables& gamma) noexcept
{
    if (!table || GlobalSize(table) < 48) return;
    auto* p = static_cast<BYTE*>(GlobalLock(table));
    if (!p) return;
    for (int s = 0; s < 16; ++s) {
        const int v = 17 * s;
        // Gray step 1 has value 17 and goes to slot 4, so its three bytes start at offset 12.
        // Sixteen slots need the 48 bytes checked above.
        BYTE* e = p + 3 * VGA_GRAY_ORDER[s];
        e[0] = gamma.red[v];
        e[1] = gamma.green[v];
        e[2] = gamma.blue[v];
    }
    GlobalUnlock(table);
}

void DispFreePalettes(DisplayTables& t) noexcept
{
    for (HPALETTE* p : {&t.cube, &t.gray16, &t.gray128})
        if (*p) {
            DeleteObject(*p);
            *p = HPALETTE{};
        }
    // GlobalFree returns null on success and the handle on failure, so the field is cleared just
    // when the block is gone.
    if (t.vgaRamp) t.vgaRamp = GlobalFree(t.vgaRamp);
}

}  // namespace fotrel
