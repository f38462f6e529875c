// The screen output's program-wide state: set-up and release, the monitor
// gamma in the display palettes, the per-document gamma palette copy, and
// the VGA gray ramp's colour page.
#include "editor/document/document.h"
#include "display.h"
#include "kernel/memory.h"
#include "kernel/task_hooks.h"

namespace fotrel {

namespace {

// Sets up, retunes and frees the DisplayState reached through DispState(). DisplayOpen closes what
// was there, fills the tables for the screen class and makes the DIB header and palettes;
// DisplaySetGamma later refills them for a new gamma, and DisplayClose gives them back.
// PaletteGammaCopy and DocGetGammaPalette use the stored gamma to correct a document's palette.
// VgaRampLoad and VgaRampRestore switch the VGA colour page and back, relying on the registers
// read by DisplayOpen and the page saved at the first load.
constexpr WORD DIB_HEADER_BYTES = sizeof(BITMAPINFOHEADER) + 256 * sizeof(WORD);

bool IsIdentity(const GammaTables& g) noexcept
{
    for (int v = 0; v < 256; ++v)
        if (g.red[v] != v || g.green[v] != v || g.blue[v] != v) return false;
    return true;
}

// Builds a one-row, 8-bit header whose colour table holds the palette indices 0 to 255 instead of
// colours, so that pixel v picks palette entry v. The width stays 0 from the zeroed block. The
// caller owns the block; on failure the result is null and nothing stays allocated.
HGLOBAL MakeDibHeader() noexcept
{
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DIB_HEADER_BYTES);
    auto* p = h ? static_cast<BYTE*>(GlobalLock(h)) : nullptr;
    if (!p) {
        if (h) GlobalFree(h);
        return HGLOBAL{};
    }
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(p);
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biHeight = 1;
    header->biPlanes = 1;
    header->biBitCount = 8;
    auto* table = reinterpret_cast<WORD*>(p + sizeof(BITMAPINFOHEADER));
    for (WORD i = 0; i < 256; ++i) table[i] = i;
    GlobalUnlock(h);
    return h;
}

// The attribute palette registers and whether the VGA is in 16-page mode.
void ReadVgaRegisters(VgaRampState& vga) noexcept
{
    BYTE regs[17]{};
    VgaGetPaletteRegs(regs);
    const bool sixteenPages = (VgaGetColorPage() & 0xFF) == 1;
    // With sixteen pages the page supplies the upper part of the DAC address, so only the low four
    // bits of a register count: 0x3A becomes 10.
    for (int k = 0; k < 16; ++k) vga.paletteRegs[k] = sixteenPages ? BYTE(regs[k] & 15) : regs[k];
}

// A desktop reset takes every GDI object and block with it: forget them.
void ResetDisplay() noexcept { DispState() = DisplayState{}; }
const DesktopResetHookRegistration RESET_DISPLAY(ResetDisplay, 50);

}  // namespace

// Returns 1, or 0 when a block or palette cannot be made. What was made before a failure stays in
// the state until DisplayClose, or the next DisplayOpen, releases it.
int16_t DisplayOpen(WORD displayClass, bool vgaKey, const GammaTables& gamma) noexcept
{
    // Must come before the state is refilled, while the old handles are still known.
    DisplayClose();
    DisplayState& d = DispState();
    d.displayClass = displayClass;
    d.gamma = gamma;
    d.gammaIdentity = IsIdentity(gamma);
    d.highColorDither = true;
    d.vga = VgaRampState{};
    d.vga.toSave = true;
    d.onVga = displayClass == DISPLAY_16 && vgaKey && (VgaGetDisplayCode() & 0xFF) > 6;
    DispInitDither(d.tables, displayClass, gamma);
    d.dibHeader = MakeDibHeader();
    if (!d.dibHeader) return 0;
    if (displayClass == DISPLAY_MONO || displayClass == DISPLAY_256) {
        // A null palette asks for a new one; DisplaySetGamma passes the existing handle to have it
        // refilled.
        d.tables.cube = PaletteCube(HPALETTE{}, gamma);
        d.tables.gray16 = PaletteGrayRamp(HPALETTE{}, 16, gamma);
        d.tables.gray128 = PaletteGrayRamp(HPALETTE{}, 128, gamma);
        if (!d.tables.cube || !d.tables.gray16 || !d.tables.gray128) return 0;
    }
    if (d.onVga) {
        ReadVgaRegisters(d.vga);
        // Sixteen gray steps of three bytes each.
        d.tables.vgaRamp = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 48);
        if (!d.tables.vgaRamp) return 0;
        VgaGrayRampTable(d.tables.vgaRamp, gamma);
    }
    return 1;
}

void DisplayClose() noexcept
{
    DisplayState& d = DispState();
    DispFreePalettes(d.tables);
    // GlobalFree returns null on success, so the assignment also clears the handle and a second
    // DisplayClose skips it.
    if (d.dibHeader) d.dibHeader = GlobalFree(d.dibHeader);
    // This only forgets the selection and leaves the VGA page alone, so VgaRampRestore has to run
    // before DisplayClose to bring the old page back.
    d.vga.rampSelected = false;
}

void DisplaySetGamma(const GammaTables& gamma) noexcept
{
    DisplayState& d = DispState();
    d.gamma = gamma;
    d.gammaIdentity = IsIdentity(gamma);
    switch (d.displayClass) {
        case DISPLAY_16:
            // Only the table in memory changes here; the DAC gets the new grays at the next
            // VgaRampLoad.
            if (d.tables.vgaRamp) VgaGrayRampTable(d.tables.vgaRamp, gamma);
            break;
        case DISPLAY_MONO:
        case DISPLAY_256:
            // Refilled in place, so every view holding them shows the new gamma.
            if (d.tables.cube) PaletteCube(d.tables.cube, gamma);
            if (d.tables.gray16) PaletteGrayRamp(d.tables.gray16, 16, gamma);
            if (d.tables.gray128) PaletteGrayRamp(d.tables.gray128, 128, gamma);
            break;
        case DISPLAY_HI:
            DispRebuildHiColorTables(d.tables, gamma);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Gamma palette copies

HPALETTE PaletteGammaCopy(HPALETTE palette) noexcept
{
    if (!palette) return HPALETTE{};
    // With no buffer GetPaletteEntries just returns the number of entries.
    const UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    if (count == 0 || count > 256) return HPALETTE{};
    const DWORD bytes = DWORD(sizeof(LOGPALETTE)) + DWORD(count) * sizeof(PALETTEENTRY);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!block) return HPALETTE{};
    HPALETTE copy{};
    if (auto* log = static_cast<LOGPALETTE*>(GlobalLock(block))) {
        log->palVersion = 0x300;
        log->palNumEntries = WORD(count);
        // A short read leaves copy null, and the block is still unlocked and freed below.
        if (GetPaletteEntries(palette, 0, count, log->palPalEntry) == count) {
            const GammaTables& g = DispState().gamma;
            for (UINT i = 0; i < count; ++i) {
                PALETTEENTRY& e = log->palPalEntry[i];
                e = {g.red[e.peRed], g.green[e.peGreen], g.blue[e.peBlue], e.peFlags};
            }
            copy = CreatePalette(log);
        }
        GlobalUnlock(block);
    }
    GlobalFree(block);
    return copy;
}

// Keeps one corrected copy per document, remembered by the palette it was made from. The document
// owns the copy, so the caller must not delete it. Without a document, or when the copy fails, the
// palette passed in comes back unchanged.
HPALETTE DocGetGammaPalette(HWND view, HPALETTE palette) noexcept
{
    const int16_t doc = ViewGetDoc(view);
    DocScope d(doc);
    if (!d) return palette;
    if (d->gammaPalette && d->gammaSource == palette) return d->gammaPalette;
    if (d->gammaPalette) DeleteObject(d->gammaPalette);
    d->gammaPalette = PaletteGammaCopy(palette);
    d->gammaSource = d->gammaPalette ? palette : HPALETTE{};
    return d->gammaPalette ? d->gammaPalette : palette;
}

// ---------------------------------------------------------------------------
// The VGA gray ramp

void VgaRampLoad() noexcept
{
    DisplayState& d = DispState();
    // The page is saved only at the first load after DisplayOpen; later loads could otherwise
    // record the ramp's own page.
    if (d.vga.toSave) {
        d.vga.savedPage = VgaGetColorPage();
        d.vga.toSave = false;
    }
    if (!d.tables.vgaRamp) return;
    const HGLOBAL scratch = GlobalAlloc(GMEM_MOVEABLE, 48);
    auto* s = scratch ? static_cast<BYTE*>(GlobalLock(scratch)) : nullptr;
    const auto* ramp = static_cast<const BYTE*>(GlobalLock(d.tables.vgaRamp));
    if (!s || !ramp) {
        if (ramp) GlobalUnlock(d.tables.vgaRamp);
        if (s) GlobalUnlock(scratch);
        if (scratch) GlobalFree(scratch);
        return;
    }
    // The scaled values go to a scratch block, leaving the stored ramp as it was for the next
    // load.
    DacScale6(s, ramp, 48);
    GlobalUnlock(d.tables.vgaRamp);
    // Step k goes to the DAC register that palette register k points at within the page from 128:
    // a register value of 20 means DAC register 148.
    for (int k = 0; k < 16; ++k)
        VgaSetDac(BYTE(128 + d.vga.paletteRegs[k]), s[3 * k], s[3 * k + 1], s[3 * k + 2]);
    GlobalUnlock(scratch);
    GlobalFree(scratch);
    // The DAC is rewritten on every load, but the page is switched only once until it is restored.
    if (d.vga.rampSelected) return;
    // Both pages begin at DAC register 128.
    const BYTE mode = BYTE(d.vga.savedPage & 0xFF);
    // Page 8 of 16 registers and page 2 of 64 both start at 128.
    VgaSelectColorPage(mode == 1 ? 8 : 2);
    d.vga.rampSelected = true;
}

void VgaRampRestore() noexcept
{
    DisplayState& d = DispState();
    if (!d.vga.rampSelected) return;
    // The low byte of the saved word is the paging mode, the high byte the page.
    VgaSelectColorPage(BYTE(d.vga.savedPage >> 8));
    d.vga.rampSelected = false;
}

}  // namespace fotrel
