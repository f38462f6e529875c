// The two previews of an open adjustment dialog: live palette animation on
// 256-colour palette displays, and the exact preview (the compositor maps
// the shown rows through a copy of the tables; indexed images get a preview
// palette).
#include <cstring>

#include "editor/display/display.h"
#include "editor/processing/tone/tone_internal.h"
#include "editor/shell/shell.h"

namespace fotrel {

namespace {

// Shows tone tables on screen before they are applied, without changing the image's pixels.
// PreviewPaletteBegin puts a palette of animatable entries into the views, and
// PreviewPaletteAnimate recolours it from the current tables. PreviewShow switches to the exact
// preview, which suspends the animation through the shared previewOn flag, and PreviewHide hands
// control back. PreviewPaletteEnd returns the original palettes to the views and document before
// deleting the temporary ones.
bool OnPaletteDisplay() noexcept
{
    return Shell().displayClass == DISPLAY_256;
}

bool IsIndexedType(int16_t type) noexcept
{
    return type == IMAGE_INDEXED || type == IMAGE_INDEXED16 || type == IMAGE_SCREEN16;
}

// Realizing maps the palette's colours onto the display for this window. The previous palette is
// selected back before the context is released, so the context does not keep a palette that may be
// deleted later.
void RealizeIn(HWND window, HPALETTE palette) noexcept
{
    if (!window || !palette) return;
    const HDC dc = GetDC(window);
    if (!dc) return;
    const HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    if (old) SelectPalette(dc, old, TRUE);
    ReleaseDC(window, dc);
}

HWND ActiveCanvas() noexcept
{
    const HWND view = ToneActiveView();
    return view ? HWND(WORD(ViewGetInfo(view, VI_CANVAS))) : HWND{};
}

// Shown colours go through the screen gamma for gray views, and for
// 256-colour views without the system palette.
bool GammaApplies() noexcept
{
    const HWND view = ToneActiveView();
    const int16_t type = view ? ViewImageType(view) : int16_t(0);
    return type == IMAGE_GRAY || (type == IMAGE_INDEXED && !DispState().systemPalette);
}

LOGPALETTE* CopyEntries(HGLOBAL block) noexcept
{
    auto* p = block ? static_cast<LOGPALETTE*>(GlobalLock(block)) : nullptr;
    if (block) GlobalUnlock(block);
    return p;
}

void RepaintViews() noexcept
{
    const HWND view = ToneActiveView();
    if (view) DocInvalidateViews(view, TRUE, FALSE, nullptr, FALSE);
}

}  // namespace

// Does nothing unless the display is a 256-colour one and the view has a palette of 1 to 256
// entries. The engine's fields are set only once everything has been created, so an early return
// leaves no half-made animation behind.
void PreviewPaletteBegin() noexcept
{
    ToneEngine& e = Tone();
    if (!OnPaletteDisplay()) return;
    const HWND view = ToneActiveView();
    if (!view) return;
    const HPALETTE viewPalette{WORD(ViewGetInfo(view, VI_VIEW_PALETTE))};
    if (!viewPalette) return;
    const UINT n = GetPaletteEntries(viewPalette, 0, 0, nullptr);
    if (n == 0 || n > 256) return;
    const HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, DWORD(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY)));
    const HGLOBAL work = GlobalAlloc(GMEM_MOVEABLE, DWORD(n * sizeof(PALETTEENTRY)));
    LOGPALETTE* log = CopyEntries(copy);
    if (!log || !work) {
        if (copy) GlobalFree(copy);
        if (work) GlobalFree(work);
        return;  // no animation; the exact preview still works
    }
    log->palVersion = 0x300;
    log->palNumEntries = WORD(n);
    GetPaletteEntries(viewPalette, 0, n, log->palPalEntry);
    const bool gray = Target().type == IMAGE_GRAY;
    for (UINT i = 0; i < n; ++i) {
        PALETTEENTRY& p = log->palPalEntry[i];
        // Gray views get an even ramp over the entries: with 64 entries, entry 32 becomes 32 * 255
        // / 63 = 129. The test on n avoids dividing by zero for a single entry.
        if (gray) p.peRed = p.peGreen = p.peBlue = BYTE(n > 1 ? i * 255 / (n - 1) : 0);
        // AnimatePalette changes only entries marked PC_RESERVED, so without this flag the later
        // updates would have no effect.
        p.peFlags = PC_RESERVED;
    }
    const HPALETTE animation = CreatePalette(log);
    if (!animation) {
        GlobalFree(copy);
        GlobalFree(work);
        return;
    }
    // Gamma goes into the animation palette but not into the copy in log. The copy must stay free
    // of it, because PreviewPaletteAnimate applies the tables to those entries first and gamma
    // afterwards.
    if (GammaApplies()) {
        auto* shown = static_cast<PALETTEENTRY*>(GlobalLock(work));
        const GammaTables& g = DispState().gamma;
        for (UINT i = 0; i < n; ++i) {
            const PALETTEENTRY& p = log->palPalEntry[i];
            shown[i] = {g.red[p.peRed], g.green[p.peGreen], g.blue[p.peBlue], PC_RESERVED};
        }
        SetPaletteEntries(animation, 0, n, shown);
        GlobalUnlock(work);
    }
    e.savedViewPalette = viewPalette;
    e.animationPalette = animation;
    e.animationCopy = copy;
    e.animationWork = work;
    e.animationCount = WORD(n);
    DispState().previewPalette = animation;
    ViewsSetPalette(animation);
    RealizeIn(ActiveCanvas(), animation);
    RepaintViews();
}

// Recolours the screen from the current tables without a repaint, since AnimatePalette changes the
// shown colours directly. It does nothing while the exact preview is on, as the tables would then
// take effect twice.
void PreviewPaletteAnimate() noexcept
{
    ToneEngine& e = Tone();
    if (e.previewOn || !e.animationCount || !e.animationPalette || !e.lut) return;
    LOGPALETTE* log = CopyEntries(e.animationCopy);
    auto* shown = e.animationWork ? static_cast<PALETTEENTRY*>(GlobalLock(e.animationWork)) : nullptr;
    if (!log || !shown) {
        if (shown) GlobalUnlock(e.animationWork);
        return;
    }
    const GammaTables& g = DispState().gamma;
    const bool gray = e.lutGray;
    const BYTE* r = ToneLutTable(gray ? LUT_GRAY : LUT_RED);
    const BYTE* gr = ToneLutTable(gray ? LUT_GRAY : LUT_GREEN);
    const BYTE* b = ToneLutTable(gray ? LUT_GRAY : LUT_BLUE);
    const HWND view = ToneActiveView();
    const bool gammaIndexed = view && ViewImageType(view) == IMAGE_INDEXED && !DispState().systemPalette;
    for (WORD i = 0; i < e.animationCount; ++i) {
        // Starting from the untouched copy, not from the colours last shown, keeps repeated calls
        // from piling up: a table mapping 100 to 120 gives 120 each time.
        const PALETTEENTRY& p = log->palPalEntry[i];
        PALETTEENTRY s{r[p.peRed], gr[p.peGreen], b[p.peBlue], PC_RESERVED};
        if (gray || gammaIndexed) s = {g.red[s.peRed], g.green[s.peGreen], g.blue[s.peBlue], PC_RESERVED};
        shown[i] = s;
    }
    AnimatePalette(e.animationPalette, 0, e.animationCount, shown);
    GlobalUnlock(e.animationWork);
}

// Takes the tables' effect out of the animated colours, so that the exact preview does not show it
// a second time.
void PreviewPaletteRestore() noexcept
{
    ToneEngine& e = Tone();
    if (!e.animationCount || !e.animationPalette) return;
    LOGPALETTE* log = CopyEntries(e.animationCopy);
    auto* shown = e.animationWork ? static_cast<PALETTEENTRY*>(GlobalLock(e.animationWork)) : nullptr;
    if (!log || !shown) {
        if (shown) GlobalUnlock(e.animationWork);
        return;
    }
    if (Target().type == IMAGE_GRAY && e.savedViewPalette)
        GetPaletteEntries(e.savedViewPalette, 0, e.animationCount, shown);
    else
        std::memcpy(shown, log->palPalEntry, size_t(e.animationCount) * sizeof(PALETTEENTRY));
    // The entries may come from the view's own palette, whose flags need not allow animation, so
    // the flag is set again on all of them.
    for (WORD i = 0; i < e.animationCount; ++i) shown[i].peFlags = PC_RESERVED;
    AnimatePalette(e.animationPalette, 0, e.animationCount, shown);
    GlobalUnlock(e.animationWork);
}

void PreviewPaletteEnd() noexcept
{
    ToneEngine& e = Tone();
    bool repaint = false;
    // Remembered before the count is cleared, because it decides below whether the views need
    // their saved palette back.
    const bool animated = e.animationCount != 0;
    e.animationCount = 0;
    if (e.animationCopy) GlobalFree(e.animationCopy);
    if (e.animationWork) GlobalFree(e.animationWork);
    e.animationCopy = e.animationWork = HGLOBAL{};
    if (animated && e.savedViewPalette) {
        ViewsSetPalette(e.savedViewPalette);
        repaint = true;
    }
    if (e.previewPalette) {
        // The document gets its own palette back before the preview palette is deleted; otherwise
        // it would hold a deleted handle.
        DocSetPalette(Target().palette);
        DeleteObject(e.previewPalette);
        e.previewPalette = HPALETTE{};
        repaint = true;
    }
    if (repaint) RepaintViews();
    if (e.animationPalette) {
        // The display state is cleared only if it still names this animation palette, so a palette
        // set there by someone else is kept.
        if (DispState().previewPalette == e.animationPalette) DispState().previewPalette = HPALETTE{};
        DeleteObject(e.animationPalette);
        e.animationPalette = HPALETTE{};
        e.animationGone = true;
    }
    e.savedViewPalette = HPALETTE{};
}

// Can be called again after each table change: the compositor works from a copy of the tables, so
// edits show only after another call. The animation is neutralised on the first call alone, when
// the preview is switched on.
void PreviewShow() noexcept
{
    ToneEngine& e = Tone();
    if (!e.lut) return;
    HCURSOR previous = SetCursor(Shell().waitCursor);
    if (!e.previewOn) {
        e.previewOn = true;
        PreviewPaletteRestore();
    }
    TonePreview& p = ComposePreview();
    if (e.lutGray) {
        std::memcpy(p.gray, ToneLutTable(LUT_GRAY), 256);
    } else {
        std::memcpy(p.red, ToneLutTable(LUT_RED), 256);
        std::memcpy(p.green, ToneLutTable(LUT_GREEN), 256);
        std::memcpy(p.blue, ToneLutTable(LUT_BLUE), 256);
    }
    const AdjustTarget& t = Target();
    if (IsIndexedType(t.type)) {
        if (e.previewPalette) {
            DocSetPalette(t.palette);
            DeleteObject(e.previewPalette);
            e.previewPalette = HPALETTE{};
        }
        // The preview palette is built from the target's palette, not the previous preview, so
        // successive calls do not add up.
        e.previewPalette = PalApplyLut(t.palette);
        if (!e.previewPalette) {
            SetCursor(previous);
            PreviewHide();
            return;
        }
        DocSetPalette(e.previewPalette);
        if (!DispState().systemPalette) {
            const HWND view = ToneActiveView();
            RealizeIn(ActiveCanvas(), DocGetGammaPalette(view, e.previewPalette));
        }
    } else {
        // Naming the document turns on the compositor's mapping, so it follows the copying of the
        // tables. Indexed images do not take this path, as their new palette already carries the
        // change.
        p.document = e.previewDoc;
    }
    ToneRepaintTarget();
    SetCursor(previous);
}

void PreviewHide() noexcept
{
    ToneEngine& e = Tone();
    if (!e.previewOn || !OnPaletteDisplay()) return;
    // Must be cleared before the final PreviewPaletteAnimate call, which returns at once while the
    // flag is set.
    e.previewOn = false;
    ComposePreview().document = 0;
    const AdjustTarget& t = Target();
    if (IsIndexedType(t.type) && e.previewPalette) {
        DocSetPalette(t.palette);
        DeleteObject(e.previewPalette);
        e.previewPalette = HPALETTE{};
        // Putting the target's palette back also gave it to the views, so the animation palette
        // has to be selected into them again before animation can be seen.
        if (!DispState().systemPalette && e.animationPalette) {
            ViewsSetPalette(e.animationPalette);
            RealizeIn(ActiveCanvas(), e.animationPalette);
        }
    }
    ToneRepaintTarget();
    PreviewPaletteAnimate();
}

}  // namespace fotrel
