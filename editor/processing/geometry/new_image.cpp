// File > New's dialog 302 "Create New Image": the data type, the size from
// the standard sizes, the active document, the clipboard or typed in the
// preference's unit, and the resolution. The committed choices last for
// the program's run; Cancel restores them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/document/document.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "gdi/gdi.h"
#include "geometry.h"
#include "kernel/memory.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_NEW = 302;
constexpr int16_t ID_STANDARD = 31, ID_ACTIVE = 32, ID_USER = 33, ID_CLIPBOARD = 34, ID_WIDTH = 71,
                  ID_HEIGHT = 72, ID_RES = 73, ID_SIZES = 81, ID_TYPE = 84, ID_UNIT_W = 121, ID_UNIT_H = 122,
                  ID_UNIT_RES = 123;
constexpr WORD IDS_BAD_NUMBER = 2003, IDS_RANGE_INT = 2004, IDS_RANGE_TEXT = 2011;

struct Standard {
    int16_t width, height;
};
// The position in this table is the value kept in Settings::standard and the item index in the
// sizes list, so table and list must stay in the same order. Index 4, 640 x 480, is the default
// and the fallback.
constexpr Standard STANDARD_SIZES[9] = {{32, 32},   {320, 200}, {512, 482},  {640, 350},  {640, 480},
                                        {720, 348}, {800, 600}, {1024, 768}, {1280, 1024}};
// The position is the data type less 10: the first name is type 10 and the last, RGB, is type 14.
// TypeCode and the list handling depend on this order.
const char* const TYPE_NAMES[5] = {"Black & White (1-bit)", "Grayscale (8-bit)", "Indexed 16-Color (4-bit)",
                                   "Indexed 256-Color (8-bit)", "RGB True Color (24-bit)"};

// Two copies exist. The working copy holds width and height in the dialog's unit, the committed
// one holds them in pixels once OK has run. Likewise the committed resolution is per inch, while
// the working one follows resolutionUnit.
struct Settings {
    int16_t dataType = 14;
    int16_t sizeChoice = ID_STANDARD;
    int16_t standard = 4;
    int32_t width = 640, height = 480;
    int16_t resolution = 0;           // 0: the display's, until the first OK
    int16_t unit = 0, resolutionUnit = 0;
    // The edits' own texts at the last OK, at most nine characters each. They bring back a User
    // defined size, which RefreshSize does not write.
    char widthText[10] = "", heightText[10] = "";
    // The number as it stood in the resolution edit, kept apart because OK converts resolution to
    // per inch: 100 per cm stays 100 here and becomes 254 there.
    int16_t resolutionTyped = 0;
};
// What the next opening starts from. OK replaces it as a whole; apart from that only the first
// opening writes to it, to fill in the resolution.
Settings& Committed() noexcept
{
    static Settings s;
    return s;
}
// What the open dialog edits. It is overwritten from Committed at each opening and again on
// Cancel, so nothing in it outlives a refusal.
Settings& Working() noexcept
{
    static Settings s;
    return s;
}

// minW to maxH are in the dialog's unit, in hundredths for inches and cm, and are derived by
// UnitLimitsSet. maxPxW is its input in pixels and depends on the data type, so a change of type,
// unit or resolution calls for a new derivation.
struct Limits {
    int32_t minW = 1, maxW = 32000, minH = 1, maxH = 32000;
    int32_t maxPxW = 32000;
    int16_t minRes = 1, maxRes = 4800;
};
Limits& Lim() noexcept
{
    static Limits l;
    return l;
}

// Sizes in these units are integers counting hundredths, so 2.54 is held as 254. Pixel sizes are
// plain integers.
bool Hundredths(int16_t unit) noexcept
{
    return unit == UNIT_INCHES || unit == UNIT_CM;
}

// Derives the limits from the pixel limits and the pixels per unit. At 72 per inch in inches the
// largest width is (3200000 + 36) / 72 = 44444, which is 444.44 inches; for RGB, with 10666
// pixels, it is 14814.
void UnitLimitsSet(int16_t unit, int16_t resolutionUnit, int16_t resolution) noexcept
{
    Limits& l = Lim();
    int32_t e = resolution;
    // Resolution and size may be in different units, so the resolution is first brought to the
    // size's unit, rounded to nearest: 100 per cm gives 254 per inch, and 72 per inch gives 28 per
    // cm.
    if (unit == UNIT_INCHES && resolutionUnit == 1) e = (int32_t(resolution) * 254 + 50) / 100;
    if (unit == UNIT_CM && resolutionUnit == 0) e = (int32_t(resolution) * 100 + 127) / 254;
    // A very low resolution can round to 0, and the divisions below need at least 1.
    if (e < 1) e = 1;
    if (unit == UNIT_PIXELS) {
        l.minW = l.minH = 1;
        l.maxW = std::min<int32_t>(l.maxPxW, 32000);
        l.maxH = 32000;
    } else {
        // About one pixel in hundredths of the unit. Above 100 pixels per unit the quotient is 0,
        // so the smallest value the edit can show, 0.01, takes its place.
        l.minW = l.minH = std::max<int32_t>(100 / e, 1);
        l.maxW = (l.maxPxW * 100 + e / 2) / e;
        l.maxH = (int32_t(32000) * 100 + e / 2) / e;
    }
}

void ValueSet(HWND dialog, int16_t id, int16_t unit, int32_t value) noexcept
{
    // Setting an edit's text sends EN_CHANGE at once. With editLive off the dialog procedure
    // ignores it and does not take the program's own writing for typing. The flag does not nest:
    // it is on after this call whatever it was before.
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

// The value of a size edit within its limits, or -1 after the refusal.
int32_t SizeGet(HWND dialog, int16_t id, int16_t unit, int32_t min, int32_t max) noexcept
{
    char text[12] = {};
    GetDlgItemText(dialog, id, text, 11);
    // The text is checked before it is parsed, because strtol would turn bad text into 0 and the
    // user would get the range message instead of the one about the number.
    if (!text[0] || !NumberTextValid(text, Hundredths(unit) ? 2 : 1)) {
        ShowMessage(dialog, IDS_BAD_NUMBER, 0, 0);
        DlgFocusEdit(dialog, id);
        return -1;
    }
    // Both forms yield the same scale as min and max, so one comparison serves all units.
    const int32_t v = Hundredths(unit) ? HundredthsParse(text) : int32_t(std::strtol(text, nullptr, 10));
    if (v >= min && v <= max) return v;
    // ShowMessage gets its limits as whole numbers, which would show 444.44 as 44444. For
    // hundredths the limits are formatted as text first and put into the loaded message, which has
    // to contain two %s.
    if (Hundredths(unit)) {
        char a[16], b[16], format[80] = {}, shown[120];
        HundredthsFormat(min, a);
        HundredthsFormat(max, b);
        LoadString(Shell().instance, IDS_RANGE_TEXT, format, int16_t(sizeof format));
        std::snprintf(shown, sizeof shown, format, a, b);
        MessageBox(dialog, shown, "Fotrel Pro", MB_OK | MB_ICONEXCLAMATION);
    } else {
        ShowMessage(dialog, IDS_RANGE_INT, DWORD(min), DWORD(max));
    }
    DlgFocusEdit(dialog, id);
    return -1;
}

// The clipboard image's size: a device-independent bitmap's header, else a bitmap's.
bool ClipboardSize(HWND dialog, int32_t* w, int32_t* h) noexcept
{
    // When the clipboard cannot be opened, the outputs stay as they were. After a successful
    // opening each path runs on to CloseClipboard, since an open clipboard blocks other programs.
    if (!OpenClipboard(dialog)) return false;
    bool found = false;
    // The handles stay the clipboard's property: they are locked and read but not freed. The plain
    // bitmap is tried only when there is no DIB handle, not when locking one fails.
    if (const HANDLE dib = GetClipboardData(CF_DIB)) {
        // A top-down DIB has a negative biHeight, hence the absolute value below.
        if (const auto* bi = static_cast<const BITMAPINFOHEADER*>(GlobalLock(HGLOBAL(dib)))) {
            *w = bi->biWidth, *h = std::abs(bi->biHeight);
            found = true;
            GlobalUnlock(HGLOBAL(dib));
        }
    } else if (const HANDLE bitmap = GetClipboardData(CF_BITMAP)) {
        BITMAP bm{};
        if (GetObject(HGDIOBJ(bitmap), int16_t(sizeof bm), &bm)) {
            *w = bm.bmWidth, *h = bm.bmHeight;
            found = true;
        }
    }
    CloseClipboard();
    return found;
}

// All three controls are disabled first and the ones that the choice needs are enabled again. For
// the active document and the clipboard they all stay disabled, as the size is then only shown.
void EnableForChoice(HWND dialog, int16_t choice) noexcept
{
    for (int16_t id : {ID_WIDTH, ID_HEIGHT, ID_SIZES}) EnableWindow(GetDlgItem(dialog, id), FALSE);
    if (choice == ID_USER) {
        EnableWindow(GetDlgItem(dialog, ID_WIDTH), TRUE);
        EnableWindow(GetDlgItem(dialog, ID_HEIGHT), TRUE);
    } else if (choice == ID_STANDARD) {
        EnableWindow(GetDlgItem(dialog, ID_SIZES), TRUE);
    }
}

// Writes the size of the chosen source into the edits (not for User defined).
void RefreshSize(HWND dialog) noexcept
{
    Settings& w = Working();
    int32_t pw = 0, ph = 0;
    switch (w.sizeChoice) {
        case ID_STANDARD:
            // The index has to be 0 to 8; the list's handler replaces anything else by 4 before it
            // gets here.
            pw = STANDARD_SIZES[w.standard].width, ph = STANDARD_SIZES[w.standard].height;
            break;
        case ID_ACTIVE: {
            int16_t doc = 0, image = 0, floating = 0, mask = 0;
            // Relies on a live active view. WM_INITDIALOG disables this choice and falls back to
            // the standard sizes when there is none.
            ViewGetBuffers(Shell().activeView, &doc, &image, &floating, &mask);
            pw = BufGetInfo(image, BI_WIDTH), ph = BufGetInfo(image, BI_HEIGHT);
            break;
        }
        case ID_CLIPBOARD:
            // The clipboard can change while the dialog is open, so its size is read again each
            // time. On failure the choice and OK are disabled, and the edits and the working size
            // keep their values.
            if (!ClipboardSize(dialog, &pw, &ph)) {
                EnableWindow(GetDlgItem(dialog, ID_CLIPBOARD), FALSE);
                EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
                return;
            }
            break;
        default:
            return;
    }
    int32_t a = 0, b = 0;
    // The source sizes are in pixels and the edits in the working unit, so they are converted with
    // the current resolution before they are shown.
    UnitFromPixels(w.unit, w.resolutionUnit, w.resolution, pw, ph, &a, &b);
    ValueSet(dialog, ID_WIDTH, w.unit, a);
    ValueSet(dialog, ID_HEIGHT, w.unit, b);
    w.width = a, w.height = b;
}

// The choice is stored first because RefreshSize reads it from the working settings. The controls
// are enabled before the focus moves, so that the width edit or the list can take it.
void Choose(HWND dialog, int16_t choice) noexcept
{
    Working().sizeChoice = choice;
    CheckRadioButton(dialog, ID_STANDARD, ID_CLIPBOARD, choice);
    EnableForChoice(dialog, choice);
    SetFocus(GetDlgItem(dialog, choice == ID_USER ? ID_WIDTH : ID_SIZES));
    RefreshSize(dialog);
}

// Maps the dialog's types 10 to 13 to the document's codes; 14 and any other value become RGB.
int16_t TypeCode(int16_t dataType) noexcept
{
    switch (dataType) {
        case 10: return IMAGE_BLACK_WHITE;
        case 11: return IMAGE_GRAY;
        case 12: return IMAGE_INDEXED16;
        case 13: return IMAGE_INDEXED;
        default: return IMAGE_RGB;
    }
}

// Carries the result from the dialog procedure to NewImageDialog, which reads it only after an OK.
// After a Cancel it still holds the previous request.
NewImageRequestRecord& Request() noexcept
{
    static NewImageRequestRecord r;
    return r;
}

}  // namespace

// WM_COMMAND is read in the 16-bit Windows layout: the control's id is in the low word of wParam,
// the notification code in the high word of lParam.
BOOL DLGPROCNEW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    Settings& w = Working();
    Settings& c = Committed();
    Limits& l = Lim();
    switch (message) {
        case WM_INITDIALOG: {
            // Done on the committed copy before it is copied to the working one, so the display's
            // resolution stays filled in even after a Cancel.
            if (c.resolution <= 0) c.resolution = c.resolutionTyped = std::max<int16_t>(Shell().logPixelsX, 1);
            l.maxPxW = c.dataType == 14 ? 10666 : 32000;
            const bool clipboard = IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP);
            EnableWindow(GetDlgItem(dialog, ID_CLIPBOARD), clipboard);
            // The unit and resolution unit are set again from the preference right after the copy,
            // so a preference changed since the last OK takes effect.
            w = c;
            w.unit = Shell().unit == 1 || Shell().unit == 2 ? int16_t(Shell().unit) : int16_t(UNIT_PIXELS);
            w.resolutionUnit = w.unit == UNIT_CM ? 1 : 0;
            const char* name = w.unit == UNIT_INCHES ? "Inch" : w.unit == UNIT_CM ? "Cm" : "Pixel";
            SetDlgItemText(dialog, ID_UNIT_W, name);
            SetDlgItemText(dialog, ID_UNIT_H, name);
            SetDlgItemText(dialog, ID_UNIT_RES, w.unit == UNIT_CM ? "Pixels/cm" : "Pixels/inch");
            SendDlgItemMessage(dialog, ID_TYPE, CB_RESETCONTENT, 0, 0);
            for (const char* t : TYPE_NAMES) SendDlgItemMessage(dialog, ID_TYPE, CB_ADDSTRING, 0, LPARAM(t));
            SendDlgItemMessage(dialog, ID_TYPE, CB_SETCURSEL, WPARAM(w.dataType - 10), 0);
            const HWND view = Shell().activeView;
            const bool active = view && IsWindow(view);
            EnableWindow(GetDlgItem(dialog, ID_ACTIVE), active);
            // A remembered source may be gone by now. Only the working choice falls back, so after
            // a Cancel the committed one is still there for the next opening.
            if (!active && w.sizeChoice == ID_ACTIVE) w.sizeChoice = ID_STANDARD;
            if (!clipboard && w.sizeChoice == ID_CLIPBOARD) w.sizeChoice = ID_STANDARD;
            CheckRadioButton(dialog, ID_STANDARD, ID_CLIPBOARD, w.sizeChoice);
            SendDlgItemMessage(dialog, ID_SIZES, CB_RESETCONTENT, 0, 0);
            for (const Standard& s : STANDARD_SIZES) {
                char text[32];
                std::snprintf(text, sizeof text, "%d x %d pixels", s.width, s.height);
                SendDlgItemMessage(dialog, ID_SIZES, CB_ADDSTRING, 0, LPARAM(text));
            }
            SendDlgItemMessage(dialog, ID_SIZES, CB_SETCURSEL, WPARAM(w.standard), 0);
            // Both maxima are the same density: 4800 per inch is (480000 + 127) / 254 = 1890 per
            // cm.
            l.minRes = 1, l.maxRes = w.resolutionUnit ? 1890 : 4800;
            Units().editLive = 0;
            SetDlgItemInt(dialog, ID_RES, UINT(w.resolutionTyped), FALSE);
            Units().editLive = 1;
            UnitLimitsSet(w.unit, w.resolutionUnit, w.resolution);
            // Empty until the first OK. For the standard, active and clipboard sources RefreshSize
            // writes over these texts below.
            if (w.widthText[0]) {
                Units().editLive = 0;
                SetDlgItemText(dialog, ID_WIDTH, w.widthText);
                SetDlgItemText(dialog, ID_HEIGHT, w.heightText);
                Units().editLive = 1;
            }
            EnableForChoice(dialog, w.sizeChoice);
            RefreshSize(dialog);
            PlaceWindow(dialog, 1);
            SetFocus(GetDlgItem(dialog, w.sizeChoice == ID_USER ? ID_WIDTH : ID_SIZES));
            // FALSE tells Windows that the focus has been set here; TRUE would move it to the
            // default control.
            return FALSE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_STANDARD:
                case ID_ACTIVE:
                case ID_USER:
                case ID_CLIPBOARD:
                    Choose(dialog, int16_t(LOWORD(wParam)));
                    return TRUE;
                case ID_SIZES:
                    if (HIWORD(lParam) == CBN_SELCHANGE) {
                        w.standard = int16_t(SendDlgItemMessage(dialog, ID_SIZES, CB_GETCURSEL, 0, 0));
                        // CB_GETCURSEL gives -1 when nothing is selected, which must not reach the
                        // size table.
                        if (w.standard < 0 || w.standard > 8) w.standard = 4;
                        w.sizeChoice = ID_STANDARD;
                        CheckRadioButton(dialog, ID_STANDARD, ID_CLIPBOARD, ID_STANDARD);
                        RefreshSize(dialog);
                    }
                    return TRUE;
                case ID_TYPE:
                    if (HIWORD(lParam) == CBN_SELCHANGE) {
                        const LRESULT index = SendDlgItemMessage(dialog, ID_TYPE, CB_GETCURSEL, 0, 0);
                        w.dataType = int16_t(10 + (index >= 0 && index <= 4 ? index : 4));
                        l.maxPxW = index == 4 ? 10666 : 32000;
                        // Only the limits change here. The sizes already in the edits are checked
                        // against them at OK.
                        UnitLimitsSet(w.unit, w.resolutionUnit, w.resolution);
                    }
                    return TRUE;
                case ID_WIDTH:
                case ID_HEIGHT:
                case ID_RES:
                    if (HIWORD(lParam) == EN_CHANGE && Units().editLive) {
                        // OK is available only while all three edits contain text; whether the
                        // numbers are good is decided when it is pressed.
                        bool all = true;
                        for (int16_t id : {ID_WIDTH, ID_HEIGHT, ID_RES})
                            all = all && GetWindowTextLength(GetDlgItem(dialog, id)) > 0;
                        EnableWindow(GetDlgItem(dialog, IDOK), all);
                        if (LOWORD(wParam) == ID_RES) {
                            char text[12] = {};
                            GetDlgItemText(dialog, ID_RES, text, 11);
                            const long v = std::strtol(text, nullptr, 10);
                            // Half-typed or out-of-range resolutions pass without a message and
                            // the last good one stays in force, so the size limits always come
                            // from a usable value.
                            if (text[0] && NumberTextValid(text, 1) && v >= l.minRes && v <= l.maxRes) {
                                w.resolution = int16_t(v);
                                UnitLimitsSet(w.unit, w.resolutionUnit, w.resolution);
                            }
                        }
                    }
                    return TRUE;
                case IDOK: {
                    // A refused value has already been reported and focused by SizeGet. Returning
                    // without EndDialog keeps the dialog open for a correction.
                    const int32_t a = SizeGet(dialog, ID_WIDTH, w.unit, l.minW, l.maxW);
                    if (a < 0) return TRUE;
                    const int32_t b = SizeGet(dialog, ID_HEIGHT, w.unit, l.minH, l.maxH);
                    if (b < 0) return TRUE;
                    BOOL ok = FALSE;
                    // The separate flag tells bad text from a real 0, which the range check below
                    // refuses with its own message.
                    const UINT r = GetDlgItemInt(dialog, ID_RES, &ok, FALSE);
                    if (!ok) {
                        ShowMessage(dialog, IDS_BAD_NUMBER, 0, 0);
                        DlgFocusEdit(dialog, ID_RES);
                        return TRUE;
                    }
                    if (r < UINT(l.minRes) || r > UINT(l.maxRes)) {
                        ShowMessage(dialog, IDS_RANGE_INT, DWORD(l.minRes), DWORD(l.maxRes));
                        DlgFocusEdit(dialog, ID_RES);
                        return TRUE;
                    }
                    w.resolution = w.resolutionTyped = int16_t(r);
                    int32_t pw = 0, ph = 0;
                    PixelsFromUnit(w.unit, w.resolutionUnit, w.resolution, a, b, &pw, &ph);
                    // The texts have to be read before the working copy is committed, or the next
                    // opening would show the older ones.
                    GetDlgItemText(dialog, ID_WIDTH, w.widthText, int16_t(sizeof w.widthText));
                    GetDlgItemText(dialog, ID_HEIGHT, w.heightText, int16_t(sizeof w.heightText));
                    // The order matters: the whole copy brings over width and height in the
                    // dialog's unit, and the next lines replace them with pixels, at least 1 each.
                    c = w;
                    c.width = std::max<int32_t>(pw, 1);
                    c.height = std::max<int32_t>(ph, 1);
                    // The request and the committed copy are per inch: 100 per cm gives (25400 +
                    // 50) / 100 = 254. The typed number is left alone for the next opening.
                    if (w.resolutionUnit == 1) c.resolution = int16_t(std::max<UINT>((r * 254 + 50) / 100, 1));
                    NewImageRequestRecord& q = Request();
                    q.width = int16_t(c.width);
                    q.height = int16_t(c.height);
                    q.xResolution = q.yResolution = c.resolution;
                    q.dataType = TypeCode(c.dataType);
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    w = c;
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Returns 1 and fills the request after OK. After a Cancel, or when the dialog does not run, it
// returns 0 and leaves the request untouched.
int16_t NewImageDialog(HWND frame, NewImageRequestRecord* request) noexcept
{
    if (RunDialog(Shell().instance, DLG_NEW, frame, DLGPROCNEW) != 1) return 0;
    *request = Request();
    return 1;
}

}  // namespace fotrel
