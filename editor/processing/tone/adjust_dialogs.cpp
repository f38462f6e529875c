// Brightness & Contrast (dialog 441), Level Adjustment (445) and Hue &
// Saturation (443): the commands, their dialogs and their previews.
#include <algorithm>
#include <cstring>

#include "editor/display/display.h"
#include "editor/formats/formats.h"
#include "editor/processing/tone/tone_internal.h"
#include "editor/tools/tools.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "kernel/resource.h"

namespace fotrel {

namespace {

constexpr WORD DIALOG_BRIGHT = 441, DIALOG_HUE = 443, DIALOG_POSTERIZE = 445;
constexpr WORD IDS_MASTER = 642;
constexpr WORD IDS_RANGE = 2004;  // "Value must be within range (%d - %d)."
constexpr WORD IDS_BRIGHT_PROGRESS = 1063, IDS_LEVEL_PROGRESS = 1067;
// The dialogs share these ids: bar 151 with text 121 is brightness, level count or hue depending
// on the dialog, and bar 152 with text 122 is contrast or saturation.
constexpr int16_t ID_CHANNEL = 81, ID_BAR1 = 151, ID_BAR2 = 152, ID_TEXT1 = 121, ID_TEXT2 = 122,
                  ID_PREVIEW = 404;
constexpr int16_t LEVEL_MIN = 2, LEVEL_MAX = 64;

// Entry 0 is the master setting and the only one a gray target uses; entries 1 to 3 belong to the
// single channels, whose tables are numbered one lower. Values run from -100 to 100.
struct BrightState {
    int16_t brightness[4], contrast[4];
};
thread_local BrightState bright{};

// current is what the bar shows and has to follow counts[Channel()]; each change of bar, text or
// channel updates the pair together.
struct LevelState {
    int16_t counts[4];
    int16_t current;
};
thread_local LevelState level{};

struct HueState {
    int16_t hue, saturation;
    // The settings the present preview was calculated with. HueShow compares them to avoid
    // repeating the work, and HueFinish to decide whether the preview can serve as the final
    // result.
    int16_t previewedHue, previewedSaturation;
    // Above 0 while a preview exists; the code here must take it out of the document before
    // freeing it.
    int16_t previewBuffer;    // RGB targets: the preview result in the document
    HPALETTE previewPalette;  // indexed targets
    RECT rect;                // the dialog's screen rectangle when it last closed
    bool rectKnown;
};
thread_local HueState hueState{};

bool GrayTarget() noexcept
{
    return Target().type == IMAGE_GRAY;
}

bool IndexedTarget() noexcept
{
    const int16_t t = Target().type;
    return t == IMAGE_INDEXED || t == IMAGE_INDEXED16 || t == IMAGE_SCREEN16;
}

// The combo box position doubles as the channel number, 0 being the master. Callers clamp it to
// 0..3 before they index the four-entry arrays.
int16_t& Channel() noexcept
{
    return ToneDialog().channel;
}

void FillChannels(HWND dialog) noexcept
{
    const WORD channels = GrayTarget() ? 1 : 4;
    // Name strings have consecutive ids from IDS_MASTER, and they are added in channel order
    // because the selected position is later stored as the channel. A gray target gets the master
    // entry alone.
    for (WORD i = 0; i < channels; ++i) {
        char name[32] = {};
        LoadString(Shell().instance, WORD(IDS_MASTER + i), name, int16_t(sizeof name));
        SendDlgItemMessage(dialog, ID_CHANNEL, CB_ADDSTRING, 0, PtrToLParam(name));
    }
    // Selecting from code sends no CBN_SELCHANGE, so the dialogs set Channel() and the bars
    // themselves when they open.
    SendDlgItemMessage(dialog, ID_CHANNEL, CB_SETCURSEL, 0, 0);
}

void SetBar(HWND dialog, int16_t bar, int16_t text, int16_t value, BOOL isSigned) noexcept
{
    SetScrollPos(GetDlgItem(dialog, bar), SB_CTL, value, TRUE);
    SetDlgItemInt(dialog, text, UINT(WORD(value)), isSigned);
}

void InitBar(HWND dialog, int16_t bar, int16_t text, int16_t low, int16_t high, int16_t value,
             BOOL isSigned) noexcept
{
    // The range goes first because SetScrollPos limits the position to it. No redraw is asked for
    // here, since SetBar redraws the bar right after.
    SetScrollRange(GetDlgItem(dialog, bar), SB_CTL, low, high, FALSE);
    SetBar(dialog, bar, text, value, isSigned);
}

// Slider moves are shown by changing palette colours, which needs a 256-colour display. While a
// preview is on, this is held back.
bool LiveAnimation() noexcept
{
    return !Tone().previewOn && Shell().displayClass == DISPLAY_256;
}

void PreviewButton() noexcept
{
    // A negative GetKeyState means the key is down, so Shift with the button hides the preview and
    // a plain click shows it.
    if (GetKeyState(VK_SHIFT) < 0)
        PreviewHide();
    else
        PreviewShow();
}

// ===========================================================================
// Brightness and contrast

void BrightRebuild() noexcept
{
    if (GrayTarget()) {
        if (BYTE* t = ToneLutTable(LUT_GRAY))
            BrightContrastTable(bright.brightness[0], bright.contrast[0], t);
        return;
    }
    if (!ToneLutTable(LUT_MASTER)) return;
    BrightContrastTable(bright.brightness[0], bright.contrast[0], ToneLutTable(LUT_MASTER));
    // Channel entries 1 to 3 fill tables 0 to 2. Composing comes last, once the master and the
    // channel tables all hold the current settings.
    for (int16_t c = 1; c <= 3; ++c)
        BrightContrastTable(bright.brightness[c], bright.contrast[c], ToneLutTable(int16_t(c - 1)));
    ToneLutCompose();
}

// ===========================================================================
// Levels

void LevelRebuild() noexcept
{
    if (GrayTarget()) {
        if (BYTE* t = ToneLutTable(LUT_GRAY)) LevelTable(WORD(level.counts[0]), t);
        return;
    }
    if (!ToneLutTable(LUT_RED)) return;
    // The master count replaces the channel counts and is not combined with them. With counts {8,
    // 4, 2, 2} the tables get 8, 8, 8 while the master is selected, but 4, 2, 2 as soon as another
    // channel is. The tables therefore depend on the selected channel and must be rebuilt when it
    // changes.
    for (int16_t c = 1; c <= 3; ++c)
        LevelTable(WORD(Channel() == 0 ? level.counts[0] : level.counts[c]), ToneLutTable(int16_t(c - 1)));
}

// Reads text 121 as the level count; shows the range message when it is outside.
bool LevelRead(HWND dialog) noexcept
{
    BOOL ok = FALSE;
    const UINT v = GetDlgItemInt(dialog, ID_TEXT1, &ok, FALSE);
    // Empty or non-numeric text leaves ok FALSE. On refusal neither current nor counts changes,
    // and the callers keep the dialog open without rebuilding the tables.
    if (!ok || v < UINT(LEVEL_MIN) || v > UINT(LEVEL_MAX)) {
        ShowMessage(dialog, IDS_RANGE, DWORD(LEVEL_MIN), DWORD(LEVEL_MAX));
        return false;
    }
    level.current = int16_t(v);
    level.counts[std::clamp<int16_t>(Channel(), 0, 3)] = level.current;
    return true;
}

// ===========================================================================
// Hue and saturation

// Puts a buffer into the document as its image (whole-image target) or its
// floating pixels, and repaints the target; the previous id comes back.
int16_t PutIntoDocument(int16_t buffer) noexcept
{
    const HCURSOR previous = SetCursor(Shell().waitCursor);
    // Stays 0 when the document cannot be opened, so callers test for an id above 0 before
    // freeing. Nothing is freed here: the displaced buffer may be the original image.
    int16_t old = 0;
    {
        // The inner block ends the document scope before the target is repainted.
        DocScope rec(ToneActiveDoc());
        if (rec) {
            int16_t& slot = Target().mask > 0 ? rec->floating : rec->image;
            old = slot;
            slot = buffer;
        }
    }
    ToneRepaintTarget();
    SetCursor(previous);
    return old;
}

void HueAnimate() noexcept
{
    ToneEngine& e = Tone();
    if (!LiveAnimation() || !e.animationCount || !e.animationPalette || !e.animationCopy || !e.animationWork)
        return;
    const auto* log = static_cast<const LOGPALETTE*>(GlobalLock(e.animationCopy));
    auto* shown = static_cast<PALETTEENTRY*>(GlobalLock(e.animationWork));
    const HWND view = ToneActiveView();
    // The view's colours pass through the gamma tables only for an indexed image without the
    // system palette; the animated colours have to go the same way to match.
    const bool gamma = view && ViewImageType(view) == IMAGE_INDEXED && !DispState().systemPalette;
    const GammaTables& g = DispState().gamma;
    if (log && shown) {
        for (WORD i = 0; i < e.animationCount; ++i) {
            // Each pass starts from the unchanged copy and writes to the work palette, so
            // successive slider moves do not add up: going to 30 and then to 40 turns the hue by
            // 40, not 70.
            PALETTEENTRY p = log->palPalEntry[i];
            HueSatColor(&p.peRed, &p.peGreen, &p.peBlue, hueState.hue, hueState.saturation);
            if (gamma) p = {g.red[p.peRed], g.green[p.peGreen], g.blue[p.peBlue], 0};
            // AnimatePalette only changes entries marked as reserved, and the gamma step above has
            // just set the flags to 0, so the flag is put in afterwards.
            p.peFlags = PC_RESERVED;
            shown[i] = p;
        }
        AnimatePalette(e.animationPalette, 0, e.animationCount, shown);
    }
    // Either lock may have succeeded without the other, so each is released on its own.
    if (log) GlobalUnlock(e.animationCopy);
    if (shown) GlobalUnlock(e.animationWork);
}

void HueHide() noexcept
{
    ToneEngine& e = Tone();
    // On other displays this returns at once, and a preview stays in the document until HueFinish
    // takes it out.
    if (!e.previewOn || Shell().displayClass != DISPLAY_256) return;
    // Must be cleared before HueAnimate below, which does nothing while a preview is on.
    e.previewOn = false;
    if (hueState.previewBuffer > 0) {
        // The original goes back first, so the document never holds the id of a freed buffer.
        PutIntoDocument(Target().image);
        BufFree(hueState.previewBuffer);
        hueState.previewBuffer = 0;
    }
    if (hueState.previewPalette) {
        // The same order for palettes: the document gets its own palette back before the preview's
        // is deleted. The views then return to the animation palette, so slider moves can be shown
        // again.
        DocSetPalette(Target().palette);
        DeleteObject(hueState.previewPalette);
        hueState.previewPalette = HPALETTE{};
        if (!DispState().systemPalette && e.animationPalette) ViewsSetPalette(e.animationPalette);
    }
    HueAnimate();
}

void HueShow() noexcept
{
    ToneEngine& e = Tone();
    if (!e.previewOn) {
        e.previewOn = true;
        // Runs only when the preview goes from off to on; later clicks with other settings replace
        // the preview directly.
        PreviewPaletteRestore();
    } else if (hueState.hue == hueState.previewedHue && hueState.saturation == hueState.previewedSaturation &&
               (hueState.previewBuffer > 0 || hueState.previewPalette)) {
        return;
    }
    bool ok = false;
    if (Target().type == IMAGE_RGB) {
        // Calculated from the target's original image, not from the preview in the document, so
        // repeated previews do not build on each other.
        const int16_t result =
            HueSatApplyRgb(Shell().frameWindow, Target().image, hueState.hue, hueState.saturation);
        if (result > 0) {
            const int16_t older = PutIntoDocument(result);
            // The first preview displaces the original, which must survive for Cancel and for
            // later calculations; a later one displaces the earlier preview, which is freed.
            if (older > 0 && older != Target().image) BufFree(older);
            hueState.previewBuffer = result;
            ok = true;
        }
    } else if (IndexedTarget()) {
        if (hueState.previewPalette) {
            DocSetPalette(Target().palette);
            DeleteObject(hueState.previewPalette);
            hueState.previewPalette = HPALETTE{};
        }
        hueState.previewPalette = HueSatPalette(Target().palette, hueState.hue, hueState.saturation);
        if (hueState.previewPalette) {
            // An indexed image keeps its pixels and changes only its palette. Without the system
            // palette, the canvas also selects and realizes the gamma version for the colours to
            // appear.
            DocSetPalette(hueState.previewPalette);
            if (!DispState().systemPalette) {
                const HWND view = ToneActiveView();
                const HWND canvas{WORD(ViewGetInfo(view, VI_CANVAS))};
                if (const HDC dc = canvas ? GetDC(canvas) : HDC{}) {
                    SelectPalette(dc, DocGetGammaPalette(view, hueState.previewPalette), FALSE);
                    RealizePalette(dc);
                    ReleaseDC(canvas, dc);
                }
            }
            ok = true;
        }
    }
    // Also reached for a target that is neither RGB nor indexed, where no preview was made.
    if (!ok) {
        HueHide();
        return;
    }
    // Recorded only after success, so a failed attempt is not taken for a finished preview of
    // these settings.
    hueState.previewedHue = hueState.hue;
    hueState.previewedSaturation = hueState.saturation;
}

// The OK and Cancel ends of Hue & Saturation.
void HueFinish(bool ok) noexcept
{
    const HWND view = ToneActiveView();
    const HCURSOR previous = SetCursor(Shell().waitCursor);
    // If the sliders have not moved since the preview, OK can keep that result and skip a second
    // calculation.
    const bool unchanged =
        hueState.hue == hueState.previewedHue && hueState.saturation == hueState.previewedSaturation;
    if (Target().type == IMAGE_RGB) {
        int16_t kept = 0;
        if (hueState.previewBuffer > 0) {
            // The original returns to the document even on OK, so the result is installed over the
            // image as it was before the dialog. The preview is then either kept for that or
            // freed, and Cancel always frees it.
            PutIntoDocument(Target().image);
            if (ok && unchanged)
                kept = hueState.previewBuffer;
            else
                BufFree(hueState.previewBuffer);
            hueState.previewBuffer = 0;
        }
        if (ok) {
            UndoReset(UNDO_RESET_DISCARD);
            const int16_t result =
                kept > 0 ? kept : HueSatApplyRgb(view, Target().image, hueState.hue, hueState.saturation);
            // A calculation that failed leaves the original in place and installs nothing.
            if (result > 0) {
                BufSetModified(result, BI_MODIFIED, 1);
                const int16_t r = ToneInstallBuffer(result, CMD_HUE_SATURATION);
                if (r < 0) ShowErrorCode(Shell().frameWindow, r, DWORD(0), DWORD(0));
            }
        }
    } else if (IndexedTarget()) {
        HPALETTE kept{};
        if (hueState.previewPalette) {
            // The palette path mirrors the buffer path: restore first, then keep or delete. Only
            // the palette is new, so the modified mark goes on the target's existing image.
            DocSetPalette(Target().palette);
            if (ok && unchanged)
                kept = hueState.previewPalette;
            else
                DeleteObject(hueState.previewPalette);
            hueState.previewPalette = HPALETTE{};
        }
        if (ok) {
            UndoReset(UNDO_RESET_DISCARD);
            const HPALETTE palette =
                kept ? kept : HueSatPalette(Target().palette, hueState.hue, hueState.saturation);
            if (palette) {
                PaletteInstall(palette, CMD_HUE_SATURATION);
                BufSetModified(Target().image, BI_MODIFIED, 1);
            }
        }
    }
    SetCursor(previous);
}

}  // namespace

// ===========================================================================
// Commands

void CmdBrightContrast() noexcept
{
    const HWND view = ToneActiveView();
    if (!view || IsIconic(view) || ToneRefusesType(view)) return;
    if (PrepareAdjustTarget(view, &Target()) != 0) return;
    // The tables live from here to ToneLutFree and no return lies between; the dialog fills them
    // and the apply step uses them.
    if (!ToneLutAlloc(GrayTarget())) return;
    PreviewPaletteBegin();
    const int16_t result =
        RunDialog(Shell().instance, DIALOG_BRIGHT, Shell().frameWindow, DLGPROCADJUSTBRIGHT);
    PreviewPaletteEnd();
    // Result 1 comes only from the OK button, which rebuilds the tables before it closes the
    // dialog. Applying must come before the tables are freed.
    if (result == 1) ApplyLutToImage(IDS_BRIGHT_PROGRESS, CMD_BRIGHT_CONTRAST);
    ToneLutFree();
}

void CmdPosterize() noexcept
{
    const HWND view = ToneActiveView();
    if (!view || IsIconic(view) || ToneRefusesType(view)) return;
    if (PrepareAdjustTarget(view, &Target()) != 0) return;
    if (!ToneLutAlloc(GrayTarget())) return;
    PreviewPaletteBegin();
    const int16_t result =
        RunDialog(Shell().instance, DIALOG_POSTERIZE, Shell().frameWindow, DLGPROCPOSTERIZE);
    PreviewPaletteEnd();
    // OK has checked the typed count and rebuilt the tables for the selected channel by now, so
    // the apply step needs no level values of its own.
    if (result == 1) ApplyLutToImage(IDS_LEVEL_PROGRESS, CMD_POSTERIZE);
    ToneLutFree();
}

void CmdHueSaturation(int16_t /*mode*/, HWND view) noexcept
{
    if (!view) view = ToneActiveView();
    if (!view || IsIconic(view) || ToneRefusesType(view)) return;
    // Gray images have no hue to turn.
    if (ViewImageType(view) == IMAGE_GRAY) {
        MessageBeep(MB_ICONHAND);
        return;
    }
    if (PrepareAdjustTarget(view, &Target()) != 0) return;
    // Only the preview fields are reset; the dialog's remembered rectangle carries over to the
    // next opening.
    hueState.previewBuffer = 0;
    hueState.previewPalette = HPALETTE{};
    hueState.previewedHue = hueState.previewedSaturation = 0;
    Tone().previewOn = false;
    PreviewPaletteBegin();
    const int16_t result = RunDialog(Shell().instance, DIALOG_HUE, Shell().frameWindow, DLGPROCADJUSTHUE);
    PreviewPaletteEnd();
    // Runs for Cancel as well, since a preview may still be in the document and has to come out.
    HueFinish(result == 1);
    Tone().previewOn = false;
}

// ===========================================================================
// Dialogs

BOOL DLGPROCADJUSTBRIGHT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            Channel() = 0;
            FillChannels(dialog);
            // Settings start at zero on each opening, in step with the bars set up below.
            bright = BrightState{};
            InitBar(dialog, ID_BAR1, ID_TEXT1, -100, 100, 0, TRUE);
            InitBar(dialog, ID_BAR2, ID_TEXT2, -100, 100, 0, TRUE);
            PlaceWindow(dialog, 5);
            return FALSE;
        case WM_HSCROLL: {
            // In this message the high word of lParam is the bar's handle and the low word the
            // thumb position, while wParam holds the scroll code.
            const HWND bar{HIWORD(lParam)};
            const int16_t c = std::clamp<int16_t>(Channel(), 0, 3);
            if (bar == GetDlgItem(dialog, ID_BAR1))
                DlgScrollValue(dialog, bar, WORD(wParam), int16_t(LOWORD(lParam)), &bright.brightness[c],
                               ID_TEXT1, -100, 100);
            else if (bar == GetDlgItem(dialog, ID_BAR2))
                DlgScrollValue(dialog, bar, WORD(wParam), int16_t(LOWORD(lParam)), &bright.contrast[c],
                               ID_TEXT2, -100, 100);
            // Without live animation a scroll changes only the stored number and its text; the
            // tables catch up when Preview or OK rebuilds them.
            if (LiveAnimation()) {
                BrightRebuild();
                PreviewPaletteAnimate();
            }
            return TRUE;
        }
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case ID_CHANNEL:
                    if (HIWORD(lParam) == CBN_SELCHANGE) {
                        const LRESULT item = SendDlgItemMessage(dialog, ID_CHANNEL, CB_GETCURSEL, 0, 0);
                        // With no selection CB_GETCURSEL gives -1, and the previous channel stays.
                        if (item >= 0 && item <= 3) Channel() = int16_t(item);
                        const int16_t c = std::clamp<int16_t>(Channel(), 0, 3);
                        SetBar(dialog, ID_BAR1, ID_TEXT1, bright.brightness[c], TRUE);
                        SetBar(dialog, ID_BAR2, ID_TEXT2, bright.contrast[c], TRUE);
                    }
                    return TRUE;
                case ID_PREVIEW:
                    BrightRebuild();
                    PreviewButton();
                    return TRUE;
                case IDOK:
                    BrightRebuild();
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

BOOL DLGPROCPOSTERIZE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            level.current = LEVEL_MIN;
            InitBar(dialog, ID_BAR1, ID_TEXT1, LEVEL_MIN, LEVEL_MAX, level.current, FALSE);
            Channel() = 0;
            FillChannels(dialog);
            // Each channel starts at 2 levels, which already alters the image, so the tables are
            // built and shown before the first slider move.
            std::fill(std::begin(level.counts), std::end(level.counts), int16_t(LEVEL_MIN));
            LevelRebuild();
            PreviewPaletteAnimate();
            PlaceWindow(dialog, 5);
            return TRUE;
        case WM_HSCROLL: {
            int32_t v = level.current;
            switch (WORD(wParam)) {
                case SB_LINEUP:
                    v -= 1;
                    break;
                case SB_LINEDOWN:
                    v += 1;
                    break;
                case SB_PAGEUP:
                    v -= 10;
                    break;
                case SB_PAGEDOWN:
                    v += 10;
                    break;
                case SB_TOP:
                    v = LEVEL_MIN;
                    break;
                case SB_BOTTOM:
                    v = LEVEL_MAX;
                    break;
                case SB_THUMBPOSITION:
                case SB_THUMBTRACK:
                    v = int16_t(LOWORD(lParam));
                    break;
                default:
                    break;
            }
            // The wider v lets a step leave the range before it is cut back: 60 plus a page is 70
            // and becomes 64, 5 minus a page is -5 and becomes 2. Codes without a case leave v
            // unchanged and cause no rebuild.
            v = std::clamp<int32_t>(v, LEVEL_MIN, LEVEL_MAX);
            if (v != level.current) {
                level.current = int16_t(v);
                level.counts[std::clamp<int16_t>(Channel(), 0, 3)] = level.current;
                SetBar(dialog, ID_BAR1, ID_TEXT1, level.current, FALSE);
                LevelRebuild();
                PreviewPaletteAnimate();
            }
            return TRUE;
        }
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case ID_CHANNEL:
                    if (HIWORD(lParam) == CBN_SELCHANGE) {
                        const LRESULT item = SendDlgItemMessage(dialog, ID_CHANNEL, CB_GETCURSEL, 0, 0);
                        if (item >= 0 && item <= 3) Channel() = int16_t(item);
                        // The channel's stored count replaces the text on screen, so a number
                        // typed but not yet taken by Preview or OK is dropped here.
                        level.current = level.counts[std::clamp<int16_t>(Channel(), 0, 3)];
                        SetBar(dialog, ID_BAR1, ID_TEXT1, level.current, FALSE);
                        LevelRebuild();
                        PreviewPaletteAnimate();
                    }
                    return TRUE;
                case ID_PREVIEW:
                    if (LevelRead(dialog)) {
                        LevelRebuild();
                        PreviewButton();
                    }
                    return TRUE;
                case IDOK:
                    // Typing alone does not update the count, so the text is read at this point; a
                    // value outside 2 to 64 keeps the dialog open.
                    if (LevelRead(dialog)) {
                        LevelRebuild();
                        EndDialog(dialog, 1);
                    }
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

BOOL DLGPROCADJUSTHUE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            if (hueState.rectKnown) {
                const RECT& r = hueState.rect;
                MoveWindow(dialog, r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top),
                           FALSE);
            } else {
                PlaceWindow(dialog, 5);
            }
            // Unlike the window position, the settings do not carry over from the last use.
            hueState.hue = hueState.saturation = 0;
            InitBar(dialog, ID_BAR1, ID_TEXT1, -180, 180, 0, TRUE);
            InitBar(dialog, ID_BAR2, ID_TEXT2, -100, 100, 0, TRUE);
            return FALSE;
        case WM_HSCROLL: {
            const HWND bar{HIWORD(lParam)};
            if (bar == GetDlgItem(dialog, ID_BAR1))
                DlgScrollValue(dialog, bar, WORD(wParam), int16_t(LOWORD(lParam)), &hueState.hue, ID_TEXT1,
                               -180, 180);
            else if (bar == GetDlgItem(dialog, ID_BAR2))
                DlgScrollValue(dialog, bar, WORD(wParam), int16_t(LOWORD(lParam)), &hueState.saturation,
                               ID_TEXT2, -100, 100);
            // Called on each scroll without a test, because HueAnimate itself returns when live
            // animation does not apply.
            HueAnimate();
            return TRUE;
        }
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case ID_PREVIEW:
                    if (GetKeyState(VK_SHIFT) < 0)
                        HueHide();
                    else
                        HueShow();
                    return TRUE;
                // Both buttons only report the choice; HueFinish does the installing or restoring
                // after the dialog has closed.
                case IDOK:
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_DESTROY:
            // The window still exists at this message, so its final position can be read for the
            // next opening.
            GetWindowRect(dialog, &hueState.rect);
            hueState.rectKnown = true;
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace fotrel
