// Image > Tone Adjustment: the command, dialog 448 with its sliders per
// channel and the curve window (class FR_LMAP) that shows the channel's
// histogram and transfer curve; the automatic tone after a scan and its
// midtone dialog 505.
#include <algorithm>
#include <cstring>

#include "editor/edit/edit.h"  // ERR_NO_WINDOW
#include "editor/processing/tone/tone_internal.h"
#include "editor/tools/tools.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "kernel/resource.h"
#include "kernel/system_info.h"

namespace fotrel {

namespace {

// Runs the tone adjustment dialog and the automatic tone after a scan, both on the state from
// ToneDialog() and the engine's tables. Each command prepares the target, computes the histogram,
// then allocates the curve set and the tables, and frees them once the tables have been applied.
// In the dialog, a slider changes the current channel, and AfterChange wipes the old curve,
// rebuilds the tables and asks for a repaint. The curve window draws from the same histogram and
// curve set, so both have to outlive the dialog.
constexpr WORD DIALOG_TONE = 448, DIALOG_AUTO_TONE = 505;
constexpr WORD IDS_LMAP_CLASS = 529;      // "FR_LMAP"
constexpr WORD IDS_MASTER = 642;          // then "Red", "Green", "Blue"
constexpr WORD IDS_TONE_PROGRESS = 1061;  // " Applying new tone curve..."
constexpr int16_t ID_SCALE = 81, ID_CHANNEL = 82, ID_AUTO = 101, ID_CURVE = 140, ID_FRAME = 402,
                  ID_PREVIEW = 404;
constexpr int16_t ID_HIGHLIGHT = 151, ID_MIDTONE = 152, ID_SHADOW = 153;
constexpr int16_t ID_HIGHLIGHT_TEXT = 121, ID_MIDTONE_TEXT = 122, ID_SHADOW_TEXT = 123;
constexpr int16_t ID_AUTO_EDIT = 71, ID_AUTO_SPIN = 151;
// Indexed by the selected item of the scale box, so the order has to match the strings
// InitToneDialog adds.
constexpr WORD SCALES[5] = {1, 2, 4, 8, 16};

// The curve window's pens and mapping tables (one window at a time).
struct CurveWindow {
    HPEN pens[4];  // master black, red, green, blue
    HPEN histogramPen, whitePen;
    HGLOBAL mapping;  // xpos[256], ypos[256]
};
thread_local CurveWindow curve{};

ToneDialogState& D() noexcept
{
    return ToneDialog();
}

bool GrayTarget() noexcept
{
    return Target().type == IMAGE_GRAY;
}

ToneChannel& Current() noexcept
{
    // The clamp keeps the index inside the four channels, whatever the shared channel field holds.
    return D().channels[std::clamp<int16_t>(D().channel, 0, 3)];
}

// Draws the current channel's table as the curve, with the pen given.
void DrawCurve(HDC dc, HPEN pen) noexcept
{
    const BYTE* table = ToneChannelTableOf(D().channel);
    const auto* map = curve.mapping ? static_cast<const int16_t*>(GlobalLock(curve.mapping)) : nullptr;
    // Without a table for this channel nothing is drawn, but a mapping that did lock still has to
    // be unlocked.
    if (!table || !map) {
        if (map) GlobalUnlock(curve.mapping);
        return;
    }
    const int16_t* xpos = map;
    const int16_t* ypos = map + 256;
    const HGDIOBJ old = SelectObject(dc, pen);
    MoveTo(dc, 0, ypos[table[0]]);
    int16_t lastX = 0;
    // Levels that fall on the column of the last point are skipped. Level 255 is drawn regardless,
    // so the curve reaches the right edge.
    for (int v = 1; v < 256; ++v)
        if (xpos[v] != lastX || v == 255) {
            LineTo(dc, xpos[v], ypos[table[v]]);
            lastX = xpos[v];
        }
    SelectObject(dc, old);
    GlobalUnlock(curve.mapping);
}

// Retraces the curve from the current table in white. It has to run before the table is rebuilt,
// while the table still matches the line on the screen.
void DrawOverInWhite() noexcept
{
    const HWND w = D().curveWindow;
    if (!w) return;
    const HDC dc = GetDC(w);
    if (!dc) return;
    DrawCurve(dc, curve.whitePen);
    ReleaseDC(w, dc);
}

void PaintCurveWindow(HWND window) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(window, &ps);
    const int16_t W = D().width, H = D().height;
    const DWORD* counts = HistogramChannel(D().channel);
    if (counts && W > 0 && H > 0) {
        // The bar heights need one int16_t per column. If this memory can't be had, only the
        // histogram is left out and the curve is still drawn.
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(W) * sizeof(int16_t));
        auto* bars = block ? static_cast<int16_t*>(GlobalLock(block)) : nullptr;
        if (bars) {
            ToneHistogramBars(counts, D().scale, W, H, bars);
            const HGDIOBJ old = SelectObject(dc, curve.histogramPen);
            for (int16_t x = 0; x < W; ++x)
                if (bars[x] > 0) {
                    // LineTo leaves out its end point, so a bar of height n paints exactly n
                    // pixels up from the bottom row. A full bar of height H ends at y = -1 and
                    // fills the column.
                    MoveTo(dc, x, int16_t(H - 1));
                    LineTo(dc, x, int16_t(H - 1 - bars[x]));
                }
            SelectObject(dc, old);
            GlobalUnlock(block);
        }
        if (block) GlobalFree(block);
    }
    const int16_t c = std::clamp<int16_t>(D().channel, 0, 3);
    // The curve comes after the histogram so that it lies on top of the bars.
    DrawCurve(dc, curve.pens[c]);
    EndPaint(window, &ps);
}

// Runs inside CreateWindow, through WM_CREATE. A failed allocation leaves curve.mapping null,
// which InitToneDialog checks once the window exists.
void CreateCurveObjects(HWND window) noexcept
{
    curve.pens[0] = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    curve.pens[1] = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    curve.pens[2] = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    curve.pens[3] = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    curve.histogramPen = CreatePen(PS_SOLID, 1, RGB(192, 192, 192));
    curve.whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    RECT r{};
    GetClientRect(window, &r);
    // At least one pixel each way, so that W - 1 and H - 1 in the mapping can't go negative.
    const int32_t W = std::max<int32_t>(r.right - r.left, 1), H = std::max<int32_t>(r.bottom - r.top, 1);
    D().width = int16_t(W);
    D().height = int16_t(H);
    curve.mapping = GlobalAlloc(GMEM_MOVEABLE, 512 * sizeof(int16_t));
    auto* map = curve.mapping ? static_cast<int16_t*>(GlobalLock(curve.mapping)) : nullptr;
    if (!map) return;
    for (int32_t v = 0; v < 256; ++v) {
        // Level to column, rounded: in a window 200 wide, level 128 lands on (128 * 199 + 127) /
        // 255 = 100. The row below is mirrored, because y grows downwards: level 0 sits at the
        // bottom, 255 at the top.
        map[v] = int16_t((v * (W - 1) + 127) / 255);
        map[256 + v] = int16_t((H - 1) - (v * (H - 1) + 127) / 255);
    }
    GlobalUnlock(curve.mapping);
}

// The handles are cleared as they are released, so a second call finds nothing to delete and
// InitToneDialog can't mistake an old mapping for a new one.
void DestroyCurveObjects() noexcept
{
    for (HPEN& p : curve.pens)
        if (p) DeleteObject(p), p = HPEN{};
    if (curve.histogramPen) DeleteObject(curve.histogramPen);
    if (curve.whitePen) DeleteObject(curve.whitePen);
    curve.histogramPen = curve.whitePen = HPEN{};
    if (curve.mapping) GlobalFree(curve.mapping);
    curve.mapping = HGLOBAL{};
}

// The curve window's class name, string 529.
const char* CurveClassName() noexcept
{
    // Loaded once and then kept, so the class is registered and the window created under the same
    // name, even when the string is missing and the fixed name steps in.
    static thread_local char name[16] = {};
    if (!name[0] && LoadString(Shell().instance, IDS_LMAP_CLASS, name, int16_t(sizeof name)) <= 0)
        std::strcpy(name, "FR_LMAP");
    return name;
}

bool RegisterCurveClass() noexcept
{
    // The class stays registered after the dialog closes, and registering the same name again
    // would fail; the flag lets later dialogs go straight on.
    if (D().classRegistered) return true;
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WNDPROCLINEARMAP;
    wc.hInstance = Shell().instance;
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    // The background has to be white, as DrawOverInWhite erases the curve with a white pen.
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = CurveClassName();
    if (!RegisterClass(&wc)) {
        ShowErrorCode(Shell().frameWindow, ERR_NO_WINDOW, DWORD(0), DWORD(0));
        return false;
    }
    D().classRegistered = true;
    return true;
}

void ShowSliders(HWND dialog) noexcept
{
    const ToneChannel& c = Current();
    const struct {
        int16_t bar, text, value;
    } rows[3] = {{ID_HIGHLIGHT, ID_HIGHLIGHT_TEXT, c.highlight},
                 {ID_MIDTONE, ID_MIDTONE_TEXT, c.midtone},
                 {ID_SHADOW, ID_SHADOW_TEXT, c.shadow}};
    // Bar and number are set together from the channel's fields, so the two can't show different
    // values.
    for (const auto& r : rows) {
        SetScrollPos(GetDlgItem(dialog, r.bar), SB_CTL, r.value, TRUE);
        SetDlgItemInt(dialog, r.text, UINT(WORD(r.value)), TRUE);
    }
}

void AnimateIfLive() noexcept
{
    // Palette animation follows the sliders only while the preview is off.
    if (!Tone().previewOn && Shell().displayClass == 3) PreviewPaletteAnimate();
}

// The order matters. The old curve is wiped with the old table, and only then is the table
// replaced. The repaint leaves the background alone, which avoids flicker; it redraws the
// histogram and so mends the bars the white line cut through.
void AfterChange() noexcept
{
    DrawOverInWhite();
    ToneChannelRebuild(D().channel);
    if (D().curveWindow) InvalidateRect(D().curveWindow, nullptr, FALSE);
    AnimateIfLive();
}

BOOL InitToneDialog(HWND dialog) noexcept
{
    // The class has to exist before the curve window is created further down. Ending with 0 makes
    // CmdToneAdjust drop the adjustment.
    if (!RegisterCurveClass()) {
        EndDialog(dialog, 0);
        return FALSE;
    }
    const HCURSOR previous = SetCursor(Shell().waitCursor);
    D().scale = 1;
    for (const char* text : {"1", "2", "4", "8", "16"})
        SendDlgItemMessage(dialog, ID_SCALE, CB_ADDSTRING, 0, PtrToLParam(text));
    SendDlgItemMessage(dialog, ID_SCALE, CB_SETCURSEL, 0, 0);
    D().channel = 0;
    // A gray image offers only the master entry. The item number doubles as the channel index, so
    // the names are added in channel order.
    const WORD channels = GrayTarget() ? 1 : 4;
    for (WORD i = 0; i < channels; ++i) {
        char name[32] = {};
        LoadString(Shell().instance, WORD(IDS_MASTER + i), name, int16_t(sizeof name));
        SendDlgItemMessage(dialog, ID_CHANNEL, CB_ADDSTRING, 0, PtrToLParam(name));
    }
    SendDlgItemMessage(dialog, ID_CHANNEL, CB_SETCURSEL, 0, 0);
    for (const int16_t bar : {ID_HIGHLIGHT, ID_MIDTONE, ID_SHADOW})
        SetScrollRange(GetDlgItem(dialog, bar), SB_CTL, -100, 100, FALSE);
    // All four channels start afresh, as the state outlives the dialog and still holds the last
    // run's values.
    for (ToneChannel& c : D().channels) ToneChannelReset(c);
    ShowSliders(dialog);
    // A range of 255 packs low 0 and high 255: the histogram already fills the scale and Auto
    // would have nothing to stretch.
    EnableWindow(GetDlgItem(dialog, ID_AUTO), HistogramRange(0) != 255);
    RECT r{};
    DlgItemInnerRect(dialog, ID_FRAME, &r);
    D().curveWindow = CreateWindow(CurveClassName(), "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r.left,
                                   r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top), dialog,
                                   HMENU(WORD(ID_CURVE)), Shell().instance, nullptr);
    SetCursor(previous);
    // WM_CREATE has run by now, so a null mapping means the window came up without its tables.
    // Either failure closes the dialog, each with its own error code.
    if (!D().curveWindow || !curve.mapping) {
        ShowErrorCode(dialog, int16_t(D().curveWindow ? int(ERR_NO_MEMORY) : int(ERR_NO_WINDOW)), DWORD(0), DWORD(0));
        EndDialog(dialog, 0);
        return FALSE;
    }
    BringWindowToTop(D().curveWindow);
    PlaceWindow(dialog, 5);
    return FALSE;
}

void OnChannelChange(HWND dialog) noexcept
{
    const LRESULT item = SendDlgItemMessage(dialog, ID_CHANNEL, CB_GETCURSEL, 0, 0);
    // No selection comes back as a negative number; the old channel then stays current.
    if (item < 0 || item > 3) return;
    D().channel = int16_t(item);
    ToneChannel& c = Current();
    EnableWindow(GetDlgItem(dialog, ID_AUTO), HistogramRange(D().channel) != 255);
    // The sliders are worked out again from the stored limits, which may have been clamped against
    // each other since the slider was last moved. The midtone needs no such step, as its slider
    // value is kept as it was set.
    ToneLimitsToSliders(c);
    ShowSliders(dialog);
    // This repaint clears the background, unlike the one in AfterChange: another channel has
    // another histogram, and the old bars have to go.
    if (D().curveWindow) InvalidateRect(D().curveWindow, nullptr, TRUE);
}

void OnScroll(HWND dialog, WORD code, int16_t position, HWND bar) noexcept
{
    // All three bars send the same message, so the control's id tells which slider moved.
    const int16_t id = int16_t(GetWindowWord(bar, GWW_ID));
    ToneChannel& c = Current();
    switch (id) {
        case ID_HIGHLIGHT:
            DlgScrollValue(dialog, bar, code, position, &c.highlight, ID_HIGHLIGHT_TEXT, -100, 100);
            // The limits have to be updated before AfterChange, which builds the table from them
            // and not from the slider.
            ToneHighlightToLimits(c);
            AfterChange();
            break;
        case ID_SHADOW:
            DlgScrollValue(dialog, bar, code, position, &c.shadow, ID_SHADOW_TEXT, -100, 100);
            ToneShadowToLimits(c);
            AfterChange();
            break;
        case ID_MIDTONE: {
            DlgScrollValue(dialog, bar, code, position, &c.midtone, ID_MIDTONE_TEXT, -100, 100);
            const bool coprocessor = (GetWinFlags() & WF_80x87) != 0;
            // With a coprocessor the curve follows the movement, and the two codes that close it
            // need no further build. Without one, only the end of the scroll rebuilds.
            const bool rebuild =
                coprocessor ? code != SB_ENDSCROLL && code != SB_THUMBPOSITION : code == SB_ENDSCROLL;
            // The level and the gamma follow every code; the curve is rebuilt
            // only as often as the arithmetic is cheap.
            ToneMidtoneToLevel(c);
            // When the rebuild is put off, the table stays unchanged too, so the later AfterChange
            // still wipes the curve that is on the screen.
            if (rebuild) AfterChange();
            break;
        }
        default:
            break;
    }
}

void OnAuto(HWND dialog) noexcept
{
    ToneChannel& c = Current();
    const WORD range = HistogramRange(D().channel);
    c.inLow = BYTE(range >> 8);
    c.inHigh = BYTE(range & 0xFF);
    // Low above high marks an empty channel, which gets the full range.
    if (c.inLow > c.inHigh) c.inLow = 0, c.inHigh = 255;
    c.outLow = 0;
    c.outHigh = 255;
    // Only the slider positions are derived here; the limits keep the histogram's exact levels. A
    // range of 20 to 230 shows as shadow -7 and highlight 10. Going back through
    // ToneShadowToLimits would turn the 20 into 17.
    c.highlight = int16_t(100 - c.inHigh * 100 / 255);
    c.shadow = int16_t(-(c.inLow * 100 / 255));
    ShowSliders(dialog);
    AfterChange();
}

}  // namespace

void CmdToneAdjust() noexcept
{
    const HWND view = ToneActiveView();
    if (!view || IsIconic(view)) return;
    if (ToneRefusesType(view)) return;
    // Each step needs the one before it: the histogram is counted from the target, and the
    // target's type decides how many tables are allocated. A failure further down frees what was
    // already obtained.
    if (PrepareAdjustTarget(view, &Target()) != 0) return;
    if (HistogramCompute(&Target()) != 0) return;
    const bool gray = GrayTarget();
    if (!ToneCurvesAlloc(gray)) {
        HistogramFree();
        return;
    }
    if (!ToneLutAlloc(gray)) {
        ToneCurvesFree();
        HistogramFree();
        return;
    }
    // Has to come before the dialog, whose sliders animate the palette through AnimateIfLive.
    PreviewPaletteBegin();
    const int16_t result = RunDialog(Shell().instance, DIALOG_TONE, Shell().frameWindow, DLGPROCHMS);
    // The palette preview ends whatever the result, and before the tables are applied to the
    // image.
    PreviewPaletteEnd();
    // The tables already hold the final curves, since each rebuild copies them to the engine. They
    // can only be freed after this call.
    if (result == 1) ApplyLutToImage(IDS_TONE_PROGRESS, CMD_TONE_ADJUST);
    ToneLutFree();
    ToneCurvesFree();
    HistogramFree();
}

BOOL DLGPROCHMS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            return InitToneDialog(dialog);
        case WM_HSCROLL:
            // wParam carries the scroll code; lParam holds the position in its low word and the
            // bar's window in its high word.
            OnScroll(dialog, WORD(wParam), int16_t(LOWORD(lParam)), HWND(HIWORD(lParam)));
            return TRUE;
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case ID_SCALE:
                    if (HIWORD(lParam) == CBN_SELCHANGE) {
                        const LRESULT item = SendDlgItemMessage(dialog, ID_SCALE, CB_GETCURSEL, 0, 0);
                        // The scale only changes how tall the bars are drawn, so a repaint is
                        // enough and no table is rebuilt.
                        if (item >= 0 && item < 5) D().scale = SCALES[item];
                        if (D().curveWindow) InvalidateRect(D().curveWindow, nullptr, TRUE);
                    }
                    return TRUE;
                case ID_CHANNEL:
                    if (HIWORD(lParam) == CBN_SELCHANGE) OnChannelChange(dialog);
                    return TRUE;
                case ID_AUTO:
                    OnAuto(dialog);
                    return TRUE;
                case ID_PREVIEW:
                    ToneCurvesToLut(GrayTarget());
                    // A negative key state means Shift is held down: the same button then hides
                    // the preview instead of showing it.
                    if (GetKeyState(VK_SHIFT) < 0)
                        PreviewHide();
                    else
                        PreviewShow();
                    return TRUE;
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
            // Without the handle, DrawOverInWhite and the repaint requests do nothing once the
            // window is gone.
            D().curveWindow = HWND{};
            return FALSE;
        default:
            return FALSE;
    }
}

LRESULT WNDPROCLINEARMAP(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            CreateCurveObjects(window);
            return 0;
        case WM_PAINT:
            PaintCurveWindow(window);
            return 0;
        case WM_DESTROY:
            DestroyCurveObjects();
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

void ToneAutoAfterScan() noexcept
{
    const HWND view = ToneActiveView();
    if (!view || IsIconic(view)) return;
    if (ToneRefusesType(view)) return;
    if (PrepareAdjustTarget(view, &Target()) != 0) return;
    if (HistogramCompute(&Target()) != 0) return;
    const bool gray = GrayTarget();
    if (!ToneCurvesAlloc(gray)) {
        HistogramFree();
        return;
    }
    if (!ToneLutAlloc(gray)) {
        ToneCurvesFree();
        HistogramFree();
        return;
    }
    // The same state as the dialog's, reset first so that nothing from an earlier adjustment gets
    // into the scan.
    D().channel = 0;
    for (ToneChannel& c : D().channels) ToneChannelReset(c);
    ToneChannel& c = D().channels[0];
    // Only the master channel is stretched. Red, green and blue keep their identity tables, so the
    // balance between the colours isn't adjusted separately.
    const WORD range = HistogramRange(0);
    c.inLow = BYTE(range >> 8);
    c.inHigh = BYTE(range & 0xFF);
    if (c.inLow > c.inHigh) c.inLow = 0, c.inHigh = 255;
    ToneChannelRebuild(0);
    // The midtone chosen in dialog 505 is applied on top of the limits: 50 gives level 191 and a
    // gamma of about 0.5, which brightens. With 0 the gamma stays 1.0 and the second rebuild keeps
    // the curve.
    c.midtone = D().autoToneMidtone;
    ToneMidtoneToLevel(c);
    ToneChannelRebuild(0);
    ApplyLutToImage(IDS_TONE_PROGRESS, CMD_TONE_ADJUST);
    ToneLutFree();
    ToneCurvesFree();
    HistogramFree();
}

BOOL DLGPROCAUTOTONE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Static, because the value has to last from one message to the next. It is only a working
    // copy: Cancel leaves autoToneMidtone as it was.
    static thread_local int16_t working = 0;
    switch (message) {
        case WM_INITDIALOG:
            working = D().autoToneMidtone;
            SetDlgItemInt(dialog, ID_AUTO_EDIT, UINT(WORD(working)), TRUE);
            SendDlgItemMessage(dialog, ID_AUTO_EDIT, EM_LIMITTEXT, 10, 0);
            PlaceWindow(dialog, 1);
            return TRUE;
        case WM_VSCROLL: {
            int32_t v = working;
            switch (WORD(wParam)) {
                case SB_LINEUP:
                    ++v;
                    break;
                case SB_LINEDOWN:
                    --v;
                    break;
                case SB_TOP:
                    v = 100;
                    break;
                case SB_BOTTOM:
                    v = -100;
                    break;
                // Other codes, such as the end of a scroll, leave the value alone.
                default:
                    return TRUE;
            }
            // Stepping up from 100 or down from -100 stays at the limit.
            working = int16_t(std::clamp<int32_t>(v, -100, 100));
            SetDlgItemInt(dialog, ID_AUTO_EDIT, UINT(WORD(working)), TRUE);
            return TRUE;
        }
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case ID_AUTO_EDIT:
                    // Typed numbers are taken over at once, so the arrows go on from what the
                    // field shows. Writing the field from the arrows also comes through here and
                    // reads the same number back.
                    if (HIWORD(lParam) == EN_CHANGE) {
                        char text[16] = {};
                        GetDlgItemText(dialog, ID_AUTO_EDIT, text, sizeof text);
                        EnableWindow(GetDlgItem(dialog, IDOK), text[0] != 0);
                        BOOL ok = FALSE;
                        const int16_t v = int16_t(GetDlgItemInt(dialog, ID_AUTO_EDIT, &ok, TRUE));
                        // Text that isn't a number yet, such as a lone minus sign, keeps the last
                        // value. A typed 250 counts as 100 for the arrows, though the field still
                        // shows 250.
                        if (ok) working = int16_t(std::clamp<int16_t>(v, -100, 100));
                    }
                    return TRUE;
                case IDOK: {
                    int32_t value = 0;
                    // OK reads the field itself and not the working copy. If DlgReadInt fails, the
                    // dialog stays open and nothing is stored.
                    if (!DlgReadInt(dialog, ID_AUTO_EDIT, -100, 100, &value)) return TRUE;
                    D().autoToneMidtone = int16_t(value);
                    EndDialog(dialog, 1);
                    return TRUE;
                }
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

// The chosen midtone isn't returned but left in the dialog state, where ToneAutoAfterScan picks it
// up.
int16_t ToneAutoToneDialog() noexcept
{
    return RunDialog(Shell().instance, DIALOG_AUTO_TONE, Shell().frameWindow, DLGPROCAUTOTONE);
}

}  // namespace fotrel
