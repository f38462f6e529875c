// Edit > Resample: dialog 422 asks for the new size (pixels, the
// preference's unit or percent, optionally keeping the proportions), and a
// new untitled document receives the active image resampled to it:
// interpolated for RGB and gray, sampled for paletted images.
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/display/display.h"
#include "editor/document/document.h"
#include "editor/edit/edit.h"
#include "editor/processing/convert/convert.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_RESAMPLE = 422;
constexpr int16_t ID_OLD_W = 31, ID_OLD_H = 32, ID_OLD_RES = 33, ID_KEEP = 47, ID_NEW_W = 71, ID_NEW_H = 72,
                  ID_UNIT = 81, ID_UNIT_W = 121, ID_UNIT_H = 122, ID_UNIT_RES = 123;
constexpr WORD IDS_BAD_NUMBER = 2003, IDS_RANGE_INT = 2004, IDS_RANGE_TEXT = 2011;

// The state of the open dialog, refilled by WM_INITDIALOG. The resolution is per inch whatever the
// unit, minW to maxH are in the working unit, and maxPxW and maxPxH are in pixels. W and H serve
// as divisors and must not be 0.
struct Work {
    int32_t W = 1, H = 1;          // the source size in pixels
    int16_t resolution = 72;
    int16_t unit = UNIT_PIXELS;    // the working unit
    int16_t prefUnit = UNIT_PIXELS;
    int32_t minW = 1, maxW = 32000, minH = 1, maxH = 32000;
    int32_t maxPxW = 32000, maxPxH = 32000;
};
Work& W() noexcept
{
    static Work w;
    return w;
}

// The shell can still hold the handle of a window that is gone, so callers get either a live view
// or null.
HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

const char* UnitName(int16_t unit) noexcept
{
    switch (unit) {
        case UNIT_INCHES: return "Inch";
        case UNIT_CM: return "Cm";
        case UNIT_PERCENT: return "Percent";
        default: return "Pixel";
    }
}

// The width and height limits of a unit (resolution per inch).
void LimitsSet(int16_t unit) noexcept
{
    // Reads the source size, the pixel limits and the resolution, so these must be set first. For
    // a source 640 pixels wide with a limit of 10666, the percent maximum is (1066600 + 320) / 640
    // = 1667.
    Work& w = W();
    int32_t e = w.resolution;
    // Only centimetres need a conversion, as the resolution is per inch: 72 gives (7200 + 127) /
    // 254 = 28.
    if (unit == UNIT_CM) e = (int32_t(w.resolution) * 100 + 127) / 254;
    if (e < 1) e = 1;
    if (unit == UNIT_PIXELS) {
        w.minW = w.minH = 1;
        w.maxW = std::min<int32_t>(w.maxPxW, 32000);
        w.maxH = std::min<int32_t>(w.maxPxH, 32000);
    } else if (unit == UNIT_PERCENT) {
        w.minW = w.minH = 1;
        // A small source would allow huge percentages, 100000 for one 32 pixels wide, so the limit
        // is cut to the largest signed 16-bit number.
        w.maxW = std::min<int32_t>((w.maxPxW * 100 + w.W / 2) / w.W, 32767);
        w.maxH = std::min<int32_t>((w.maxPxH * 100 + w.H / 2) / w.H, 32767);
    } else {
        // In hundredths of the unit. At 28 pixels per cm the minimum is 3, shown as 0.03, and the
        // maximum for 32000 pixels is 114286, or 1142.86 cm.
        w.minW = w.minH = std::max<int32_t>(100 / e, 1);
        w.maxW = (w.maxPxW * 100 + e / 2) / e;
        w.maxH = (w.maxPxH * 100 + e / 2) / e;
    }
}

// Values in these units are integer hundredths, 2.54 being 254; pixels and percent are whole
// numbers.
bool Hundredths(int16_t unit) noexcept
{
    return unit == UNIT_INCHES || unit == UNIT_CM;
}

void ValueSet(HWND dialog, int16_t id, int16_t unit, int32_t value) noexcept
{
    // Writing to an edit sends EN_CHANGE. With the flag off the dialog procedure skips it;
    // otherwise the edit that Follow fills in would in turn rewrite the one being typed in.
    Units().editLive = 0;
    if (Hundredths(unit)) {
        char text[16];
        HundredthsFormat(value, text);
        SetDlgItemText(dialog, id, text);
    } else {
        SetDlgItemInt(dialog, id, UINT(value), FALSE);
    }
    Units().editLive = 1;
}

// The edit's value in the unit, or -1 when it is not a number within the
// limits; with report the refusal is shown and the focus goes back to it.
int32_t ValueGet(HWND dialog, int16_t id, int16_t unit, int32_t min, int32_t max, bool report) noexcept
{
    char text[12] = {};
    GetDlgItemText(dialog, id, text, 11);
    // The common way out for a refusal: it always gives -1, and shows the message and moves the
    // focus only when report is set.
    const auto refuse = [&](WORD message, DWORD a, DWORD b, const char* limits) noexcept {
        if (report) {
            if (limits) ShowMessage(dialog, message, limits);
            else ShowMessage(dialog, message, a, b);
            DlgFocusEdit(dialog, id);
        }
        return int32_t(-1);
    };
    if (!text[0] || !NumberTextValid(text, Hundredths(unit) ? 2 : 1)) return refuse(IDS_BAD_NUMBER, 0, 0, nullptr);
    const int32_t v = Hundredths(unit) ? HundredthsParse(text) : int32_t(std::strtol(text, nullptr, 10));
    // While the user types, values from 0 up to the minimum are accepted, as they may be the start
    // of a longer number such as 0.05. The minimum is enforced only when OK asks with report.
    if (v >= (report ? min : 0) && v <= max) return v;
    if (!Hundredths(unit)) return refuse(IDS_RANGE_INT, DWORD(min), DWORD(max), nullptr);
    char a[16], b[16], limits[40];
    HundredthsFormat(min, a);
    HundredthsFormat(max, b);
    // Message 2011 takes the two limit texts; ShowMessage with a text fills the first %s.
    std::snprintf(limits, sizeof limits, "%s - %s", a, b);
    // The limits are shown as formatted texts here, because as plain numbers the hundredths would
    // read a hundred times too large.
    if (report) {
        char format[80] = {}, shown[120];
        LoadString(Shell().instance, IDS_RANGE_TEXT, format, int16_t(sizeof format));
        std::snprintf(shown, sizeof shown, format, a, b);
        MessageBox(dialog, shown, "Fotrel Pro", MB_OK | MB_ICONEXCLAMATION);
        DlgFocusEdit(dialog, id);
    }
    return -1;
}

void ShowNewSize(HWND dialog) noexcept
{
    const Work& w = W();
    const ResampleSettingsRecord& r = ResampleSettings();
    // Percent is relative to the source size, which is not among the arguments of UnitFromPixels,
    // so it is left in the shared units state before the call.
    Units().sourceWidth = w.W, Units().sourceHeight = w.H;
    int32_t a = 0, b = 0;
    UnitFromPixels(w.unit, 0, w.resolution, r.width, r.height, &a, &b);
    ValueSet(dialog, ID_NEW_W, w.unit, a);
    ValueSet(dialog, ID_NEW_H, w.unit, b);
}

// With keep aspect on, the other edit follows a silently valid value.
void Follow(HWND dialog, int16_t changed) noexcept
{
    Work& w = W();
    char t1[12] = {}, t2[12] = {};
    GetDlgItemText(dialog, ID_NEW_W, t1, 11);
    GetDlgItemText(dialog, ID_NEW_H, t2, 11);
    // Done before the proportions are looked at, so a blank edit disables OK whether or not they
    // are kept.
    EnableWindow(GetDlgItem(dialog, IDOK), t1[0] && t2[0]);
    if (!IsDlgButtonChecked(dialog, ID_KEEP)) return;
    const bool width = changed == ID_NEW_W;
    const int32_t v = ValueGet(dialog, changed, w.unit, width ? w.minW : w.minH, width ? w.maxW : w.maxH, false);
    if (v < 0) return;
    // A percentage is already relative to its own side, so equal percentages keep the proportions.
    // Other units scale by the source: with 640 x 480, a width of 320 gives (153600 + 320) / 640 =
    // 240.
    int32_t other = v;
    if (w.unit != UNIT_PERCENT)
        other = width ? (v * w.H + w.W / 2) / w.W : (v * w.W + w.H / 2) / w.H;
    // When the matching value would fall outside its limits, the other edit keeps what it has and
    // nothing is reported.
    if (other >= (width ? w.minH : w.minW) && other <= (width ? w.maxH : w.maxW))
        ValueSet(dialog, width ? ID_NEW_H : ID_NEW_W, w.unit, other);
}

}  // namespace

// Carries the result from the dialog to CmdResample. It lasts for the program's run, so the
// proportions and percent choices of the last OK come back, while width and height start from the
// active image at each opening.
ResampleSettingsRecord& ResampleSettings() noexcept
{
    static ResampleSettingsRecord r;
    return r;
}

// As in 16-bit Windows, WM_COMMAND has the control's id in the low word of wParam and the
// notification code in the high word of lParam.
BOOL DLGPROCRESAMPLE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    Work& w = W();
    ResampleSettingsRecord& r = ResampleSettings();
    switch (message) {
        case WM_INITDIALOG: {
            // CmdResample starts this dialog only after it has found a live view.
            const HWND view = ActiveView();
            int16_t doc = 0, image = 0, floating = 0, mask = 0;
            ViewGetBuffers(view, &doc, &image, &floating, &mask);
            // Both start at 1 because LimitsSet and Follow divide by them.
            WORD sw = 1, sh = 1;
            BufGetDims(image, &sw, &sh, nullptr);
            w.W = sw, w.H = sh;
            w.maxPxW = ViewGetInfo(view, VI_IMAGE_TYPE) == IMAGE_RGB ? 10666 : 32000;
            w.maxPxH = 32000;
            // A document without a resolution counts as 1 pixel per inch, so the conversions never
            // divide by 0.
            w.resolution = int16_t(std::max<int16_t>(DocGetInfo(doc, DI_X_RESOLUTION), 1));
            w.prefUnit = Shell().unit == 1 || Shell().unit == 2 ? int16_t(Shell().unit) : int16_t(UNIT_PIXELS);
            // The new size starts as the source size, so an OK without changes is recognised as
            // the same size.
            r.width = w.W, r.height = w.H;
            Units().sourceWidth = w.W, Units().sourceHeight = w.H;
            CheckDlgButton(dialog, ID_KEEP, r.keepAspect ? 1 : 0);
            int32_t a = 0, b = 0;
            UnitFromPixels(w.prefUnit, 0, w.resolution, w.W, w.H, &a, &b);
            ValueSet(dialog, ID_OLD_W, w.prefUnit, a);
            ValueSet(dialog, ID_OLD_H, w.prefUnit, b);
            for (int16_t id : {ID_UNIT_W, ID_UNIT_H}) SetDlgItemText(dialog, id, UnitName(w.prefUnit));
            SetDlgItemText(dialog, ID_UNIT_RES, w.prefUnit == UNIT_CM ? "Pixels/cm" : "Pixels/inch");
            SetDlgItemInt(dialog, ID_OLD_RES,
                          UINT(w.prefUnit == UNIT_CM ? w.resolution * 100 / 254 : w.resolution), FALSE);
            // The unit list has two items in a fixed order: 0 is the preference's unit and 1 is
            // percent. The selection handler relies on these positions.
            SendDlgItemMessage(dialog, ID_UNIT, CB_RESETCONTENT, 0, 0);
            SendDlgItemMessage(dialog, ID_UNIT, CB_ADDSTRING, 0, LPARAM(UnitName(w.prefUnit)));
            SendDlgItemMessage(dialog, ID_UNIT, CB_ADDSTRING, 0, LPARAM("Percent"));
            // Only percent is remembered from the last time. Any other unit gives way to the
            // current preference.
            const bool percent = r.lastUnit == UNIT_PERCENT;
            SendDlgItemMessage(dialog, ID_UNIT, CB_SETCURSEL, percent ? 1 : 0, 0);
            w.unit = percent ? int16_t(UNIT_PERCENT) : w.prefUnit;
            r.lastUnit = w.unit;
            // Needs the working unit, the source size and the pixel limits set above, and comes
            // before the new size is shown.
            LimitsSet(w.unit);
            ShowNewSize(dialog);
            PlaceWindow(dialog, 1);
            (void)lParam;
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_KEEP:
                    // The box is switched by hand here. The setting itself is stored only at OK,
                    // so a Cancel forgets the change.
                    CheckDlgButton(dialog, ID_KEEP, IsDlgButtonChecked(dialog, ID_KEEP) ? 0 : 1);
                    return TRUE;
                case ID_NEW_W:
                case ID_NEW_H:
                    if (HIWORD(lParam) == EN_CHANGE && Units().editLive) Follow(dialog, int16_t(LOWORD(wParam)));
                    return TRUE;
                case ID_UNIT:
                    if (HIWORD(lParam) == CBN_SELCHANGE) {
                        const LRESULT item = SendDlgItemMessage(dialog, ID_UNIT, CB_GETCURSEL, 0, 0);
                        w.unit = item == 1 ? int16_t(UNIT_PERCENT) : w.prefUnit;
                        // The limits are held in the working unit, so they have to follow each
                        // change of it before the next value is read.
                        LimitsSet(w.unit);
                    }
                    return TRUE;
                case IDOK: {
                    const int32_t a = ValueGet(dialog, ID_NEW_W, w.unit, w.minW, w.maxW, true);
                    if (a < 0) return TRUE;
                    const int32_t b = ValueGet(dialog, ID_NEW_H, w.unit, w.minH, w.maxH, true);
                    if (b < 0) return TRUE;
                    // Set again right before the conversion, since a percentage is worked out from
                    // this shared source size.
                    Units().sourceWidth = w.W, Units().sourceHeight = w.H;
                    int32_t pw = 0, ph = 0;
                    PixelsFromUnit(w.unit, 0, w.resolution, a, b, &pw, &ph);
                    // A small percentage of a small image can come out as 0 pixels, and the new
                    // image needs at least one each way.
                    r.width = std::max<int32_t>(pw, 1);
                    r.height = std::max<int32_t>(ph, 1);
                    r.lastUnit = w.unit;
                    r.keepAspect = IsDlgButtonChecked(dialog, ID_KEEP) ? 1 : 0;
                    // 2 makes CmdResample copy the pixels unchanged; 1 sends them through the
                    // resampling kernel.
                    r.sameSize = r.width == w.W && r.height == w.H ? 2 : 1;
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

// Creates an empty document of the source's type at the given size, without filling in any pixels.
// Returns its positive index, or the error code.
int16_t ResampleNewDoc(int16_t doc, int32_t width, int32_t height, int16_t resolution) noexcept
{
    // The record is copied and its scope closed before DocNew is called, so the source is not held
    // while a new document is made.
    DocRecord s;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        s = *rec.Get();
    }
    DocRecord header{};
    header.xResolution = header.yResolution = resolution;
    header.fileFormat = 1;
    header.compression = 1;
    header.imageType = s.imageType;
    header.subtype = s.subtype;
    HPALETTE palette{};
    // The new document gets its own copy of the palette, so that deleting one document does not
    // take the colours from the other.
    if (s.imageType == IMAGE_INDEXED) {
        if (!s.palette) return ERR_NO_MEMORY;
        palette = PaletteCopy(s.palette);
        if (!palette) return ERR_NO_MEMORY;
    }
    const int16_t n = DocNew(&header, s.imageType == IMAGE_RGB ? 24 : 8, int16_t(width), int16_t(height), 1, 4, 0);
    // No document has taken over the palette copy yet, so it must be deleted here or it would
    // leak.
    if (n < 1) {
        if (palette) DeleteObject(palette);
        return n;
    }
    DocScope rec(n);
    rec->palette = palette;
    return n;
}

// Converts the size to pixels and resamples into a new buffer with the source's depth, planes,
// alignment and option. The caller owns the returned buffer and frees it; the source is left
// alone. A value below 1 is an error code.
int16_t ResampleToUnits(int16_t source, int32_t width, int32_t height, int16_t resolution, int16_t unit) noexcept
{
    int32_t pw = 0, ph = 0;
    PixelsFromUnit(unit, 0, resolution, width, height, &pw, &ph);
    WORD header[14] = {};
    if (BufGetHeader(source, header) != 1) return ERR_INVALID_PARAMETER;
    const int16_t fresh = BufCreate(int16_t(header[BI_BITS]), int16_t(std::max<int32_t>(pw, 1)),
                                    int16_t(std::max<int32_t>(ph, 1)), int16_t(header[BI_PLANES]),
                                    int16_t(header[BI_ALIGNMENT]), int16_t(header[BI_OPTION]));
    if (fresh < 1) return fresh;
    const int16_t r = ResampleKernel(source, fresh, header[BI_BITS] == 24 ? 1 : 2);
    if (r == 1) return fresh;
    // The half-filled buffer is of no use to the caller, who gets only the code. An escape by the
    // user and a missing window are returned without a message.
    BufFree(fresh);
    if (r != ERR_ESCAPE && r != ERR_NO_WINDOW) ShowErrorCode(Shell().frameWindow, r, DWORD(0), DWORD(0));
    return r;
}

// Puts a floating selection into the image so that the image can be read as a whole. Returns 1
// when done or when nothing floats, else a negative code. Only when restore is set must the caller
// later pass floating and saved to SelRestoreFloating. The outputs are cleared first, so early
// returns ask for no restore.
int16_t SelMergeFloatingTemp(int16_t doc, HWND view, int16_t* floating, int16_t* saved, int16_t* restore) noexcept
{
    *floating = 0;
    *saved = 0;
    *restore = 0;
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_BAD_INDEX;
        d = *rec.Get();
    }
    if (d.floating <= 0) return 1;
    *floating = d.floating;
    if (d.floatingDetached) {
        // The pixels under a detached selection are not in the floating
        // buffer: they are kept aside for the restore.
        const int16_t copy = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (copy < 1) return copy;
        // The copy has to be made before this commit, which overwrites the pixels it preserves.
        const int16_t r = SelCommitFloating(view, COMMIT_NO_REPAINT);
        if (r < 0) {
            // After a failed commit the saved pixels are dropped and the detached flag is set
            // again, so the selection counts as detached as it did before.
            BufFree(copy);
            DocScope rec(doc);
            if (rec) rec->floatingDetached = 1;
            return r;
        }
        *saved = copy;
        *restore = 1;
        return 1;
    }
    // A selection that is not detached is committed with the relift flag, and the caller has
    // nothing to undo.
    const int16_t r = SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
    return r < 0 ? r : int16_t(1);
}

// Undoes the merge of a detached selection: the record gets its floating buffer and flag back,
// then the saved pixels return to the image. It takes over the saved buffer and frees it on each
// path, so the caller must not use it again. The selection's place and size must be unchanged
// since the merge.
int16_t SelRestoreFloating(int16_t doc, int16_t floating, int16_t saved) noexcept
{
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) {
            BufFree(saved);
            return ERR_BAD_INDEX;
        }
        rec->floating = floating;
        rec->floatingDetached = 1;
        d = *rec.Get();
    }
    const int16_t r = BufPasteRect(d.image, d.selX, d.selY, saved, 0, 0, d.selWidth, d.selHeight);
    BufFree(saved);
    return r;
}

// Having no view or cancelling the dialog counts as success and returns 1; only real failures are
// negative. The undo state is discarded only after OK, so a cancelled dialog leaves it alone.
int16_t CmdResample() noexcept
{
    const HWND view = ActiveView();
    if (!view) return 1;
    if (RunDialog(Shell().instance, DLG_RESAMPLE, Shell().frameWindow, DLGPROCRESAMPLE) != 1) return 1;
    UndoReset(UNDO_RESET_DISCARD);
    const ResampleSettingsRecord& s = ResampleSettings();
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    ViewGetBuffers(view, &doc, &image, &floating, &mask);
    HCURSOR saved = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    int16_t lifted = 0, under = 0, restore = 0;
    // The selection is merged before the pixels are read, so the new document shows what is on the
    // screen. From here on each way out must also put the cursor back.
    int16_t r = SelMergeFloatingTemp(doc, view, &lifted, &under, &restore);
    if (r < 0) {
        if (r != ERR_ESCAPE && r != ERR_NO_WINDOW) ShowErrorCode(view, r, DWORD(0), DWORD(0));
        SetCursor(saved);
        return r;
    }
    r = ResampleNewDoc(doc, s.width, s.height, DocGetInfo(doc, DI_X_RESOLUTION));
    // Kept apart because r is reused for the later steps, while the clean-up at the end still
    // needs the document's index.
    const int16_t n = r;
    bool shown = false;   // the new document's window exists: it owns the document
    if (n > 0) {
        const int16_t target = DocGetInfo(n, DI_IMAGE);
        // At the same size a plain copy gives the exact pixels and needs no interpolation.
        r = s.sameSize == 2 ? BufCopy(target, image) : ResampleKernel(image, target, DocGetInfo(doc, DI_IMAGE_TYPE));
        if (r > 0) {
            ShellState& sh = Shell();
            // CreateDocWindow is given only the title, so the document's index must be waiting in
            // the shell before the call.
            sh.pendingNewDoc = n;
            char title[40];
            std::snprintf(title, sizeof title, "untitled - %d", int(sh.untitledCount + 1));
            if (CreateDocWindow(title)) {
                // The count moves on only when the window exists, so after a failure the next
                // document gets the same number.
                ++sh.untitledCount;
                shown = true;
                BufSetModified(target, BI_MODIFIED, 1);
                r = 1;
            } else {
                r = ERR_NO_WINDOW;
            }
        }
    }
    // Runs whether or not the new document succeeded, as the source must get its selection back
    // either way. A restore error is kept only if there was none before, so the first cause is the
    // one reported.
    if (restore) {
        const int16_t back = SelRestoreFloating(doc, lifted, under);
        if (back < 0 && r > 0) r = back;
    }
    // A document without a window would be lost, so it is freed here. Once the window exists the
    // document stays, even if the restore failed afterwards.
    if (n > 0 && r < 0 && !shown) DocFree(n);
    if (r < 0 && r != ERR_ESCAPE && r != ERR_NO_WINDOW) ShowErrorCode(view, r, DWORD(0), DWORD(0));
    SetCursor(saved);
    return r < 0 ? r : int16_t(1);
}

}  // namespace fotrel
