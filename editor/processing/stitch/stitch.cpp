// Edit > Stitch: dialog 124 chooses the upper image, where it goes and how
// far from the lower (active) image, and how transparent it is where the
// two overlap. The result is built over the background colour, the lower
// and the upper image pasted at their places and the overlap blended, as a
// new untitled document (or, stitching by hand, inside the stitch document).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "editor/document/document.h"
#include "editor/edit/edit.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "stitch.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_STITCH = 124;
constexpr int16_t ID_UPPER = 81, ID_LOCATION = 82, ID_DISTANCE = 501, ID_TRANSPARENCY = 500, ID_UNIT_NAME = 121,
                  ID_MANUAL = 51;
constexpr WORD IDS_UNTITLED = 6, IDS_NO_GLOBAL_MEMORY = 9, IDS_PLACE = 180, IDS_OK = 181, IDS_ACTIVE_MARK = 262,
               IDS_TOO_FAR = 267, IDS_BAD_NUMBER = 2003, IDS_RANGE_INT = 2004;
constexpr WORD IDS_PIXEL = 97, IDS_INCH = 95, IDS_CM = 96;
// Bounds the distance and also both sides of the result, which are later cast to int16_t.
constexpr int32_t DISTANCE_LIMIT = 32000;

// The dialog's working copy and the two lists behind combo 81.
struct DialogWork {
    // Accept copies this into the settings when all checks have passed; until then the dialog's
    // changes stay here.
    StitchSettingsRecord work;
    // Parallel arrays of 16-bit entries, the same index in both meaning the same image; a document
    // of -1 marks the end.
    HGLOBAL docs{}, windows{};
    // The lower image's horizontal resolution, with which distances in inches or centimetres
    // become pixels.
    int16_t resolution = 72;
    int16_t unit = 0;
    int32_t lowerWidth = 1, lowerHeight = 1;
};
DialogWork& Dlg() noexcept
{
    static DialogWork d;
    return d;
}

HWND ActiveViewWindow() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// Any preference other than 1 or 2 becomes 0.
int16_t PreferenceUnit() noexcept
{
    const WORD u = Shell().unit;
    return u == 1 || u == 2 ? int16_t(u) : int16_t(0);
}

void Show(int16_t code) noexcept
{
    if (code < 0 && code != ERR_STITCH_CANCELLED && code != ERR_NO_WINDOW)
        ShowErrorCode(Shell().frameWindow, code, DWORD(0), DWORD(0));
}

// Digits after an optional minus sign.
bool SignedIntegerText(const char* text) noexcept
{
    const char* p = text;
    if (*p == '-') ++p;
    // Refuses empty text and a minus sign on its own.
    if (!*p) return false;
    for (; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// A digit string's value, saturated far beyond any limit checked here.
int32_t SaturatedValue(const char* text) noexcept
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    int64_t v = 0;
    // Capping at each digit keeps the 64-bit product small however long the text is, and the
    // result fits 32 bits. 99999999999 comes out as 1000000000, which the range checks then
    // refuse.
    for (; *p >= '0' && *p <= '9'; ++p) v = std::min<int64_t>(v * 10 + (*p - '0'), 1'000'000'000);
    return int32_t(negative ? -v : v);
}

// The button has one label for placing by hand and another for building at once, and changes with
// the check box.
void ButtonText(HWND dialog, int16_t manual) noexcept
{
    char text[32] = {};
    LoadString(Shell().instance, manual ? IDS_PLACE : IDS_OK, text, int16_t(sizeof text));
    SetDlgItemText(dialog, IDOK, text);
}

// May be called again at any time, since the handles are cleared once freed.
void FreeLists() noexcept
{
    DialogWork& d = Dlg();
    if (d.docs) GlobalFree(d.docs);
    if (d.windows) GlobalFree(d.windows);
    d.docs = d.windows = HGLOBAL{};
}

// The entry's document and window, or false past the list's end.
bool ListEntry(LRESULT index, int16_t* doc, HWND* window) noexcept
{
    DialogWork& d = Dlg();
    if (index < 0 || !d.docs || !d.windows) return false;
    // The count comes from the block's size, which can exceed the entries in use, so the -1 test
    // below finds the real end.
    const DWORD entries = GlobalSize(d.docs) / 2;
    if (DWORD(index) >= entries) return false;
    const auto* docs = static_cast<const int16_t*>(GlobalLock(d.docs));
    const auto* windows = static_cast<const WORD*>(GlobalLock(d.windows));
    const bool ok = docs && windows && docs[index] != -1;
    if (ok) {
        *doc = docs[index];
        *window = HWND{windows[index]};
    }
    // Reached on failure too, so that both locks are given back in each case.
    GlobalUnlock(d.windows);
    GlobalUnlock(d.docs);
    return ok;
}

void ChooseUpper(HWND dialog) noexcept
{
    const LRESULT index = SendDlgItemMessage(dialog, ID_UPPER, CB_GETCURSEL, 0, 0);
    int16_t doc = 0;
    HWND window{};
    // Without a valid entry the earlier choice stays.
    if (!ListEntry(index, &doc, &window)) return;
    Dlg().work.upperDoc = doc;
    // The window is noted along with the document because CmdStitch needs both to merge the upper
    // image's floating selection. It goes straight into the state, not into the working copy.
    StitchState().upperWindow = window;
}

// The OK checks; false keeps the dialog open.
bool Accept(HWND dialog) noexcept
{
    DialogWork& d = Dlg();
    char text[16] = {};
    GetDlgItemText(dialog, ID_TRANSPARENCY, text, 11);
    if (!NumberTextValid(text, 1) || !text[0]) {
        ShowMessage(dialog, IDS_BAD_NUMBER, DWORD(0), DWORD(0));
        DlgFocusEdit(dialog, ID_TRANSPARENCY);
        return false;
    }
    const int32_t transparency = SaturatedValue(text);
    if (transparency > 100) {
        ShowMessage(dialog, IDS_RANGE_INT, DWORD(0), DWORD(100));
        DlgFocusEdit(dialog, ID_TRANSPARENCY);
        return false;
    }
    // Goes into the working copy even if the distance is refused below; the settings are not
    // touched by that.
    d.work.transparency = WORD(transparency);

    char distance[10] = {};
    GetDlgItemText(dialog, ID_DISTANCE, distance, 10);
    const bool hundredths = d.unit == UNIT_INCHES || d.unit == UNIT_CM;
    // Whole pixels must be plain digits with an optional minus; text in inches or centimetres goes
    // to HundredthsParse instead.
    if (!hundredths && !SignedIntegerText(distance)) {
        ShowMessage(dialog, IDS_BAD_NUMBER, DWORD(0), DWORD(0));
        DlgFocusEdit(dialog, ID_DISTANCE);
        return false;
    }
    const int32_t v = hundredths ? HundredthsParse(distance) : SaturatedValue(distance);
    int32_t pixels = 0, unused = 0;
    // The magnitude is converted and the sign put back afterwards, so a distance and its negative
    // give the same number of pixels.
    PixelsFromUnit(d.unit, 0, d.resolution, std::abs(v), 1, &pixels, &unused);
    if (v < 0) pixels = -pixels;
    if (const WORD refusal = StitchDistanceRefusal(d.work.location, pixels, d.lowerWidth, d.lowerHeight)) {
        ShowMessage(dialog, refusal, DWORD(0), DWORD(0));
        DlgFocusEdit(dialog, ID_DISTANCE);
        return false;
    }
    // Unit and text are kept beside the pixels so that StitchDistanceText can show the entry again
    // without a rounding loss.
    d.work.distanceUnit = d.unit;
    std::memcpy(d.work.distanceText, distance, sizeof d.work.distanceText);
    d.work.distanceText[sizeof d.work.distanceText - 1] = 0;
    d.work.distance = pixels;
    StitchSettings() = d.work;
    return true;
}

}  // namespace

// The choices outlive the dialog, so the next stitch starts from the last accepted ones.
StitchSettingsRecord& StitchSettings() noexcept
{
    static StitchSettingsRecord s;
    return s;
}

// Holds one stitch at a time; CmdStitch clears it before each new one.
StitchStateRecord& StitchState() noexcept
{
    static StitchStateRecord s;
    return s;
}

// Puts one image at the origin and the other beyond it by the first one's size plus the distance.
// The sizes in s must be set already.
void StitchPlace(StitchStateRecord& s, WORD location, int32_t distance) noexcept
{
    s.lowerX = s.lowerY = s.upperX = s.upperY = 0;
    // Keeps 16 bits with their sign: 40000 would turn into -25536, which is why
    // StitchDistanceRefusal turns such values away beforehand.
    const int32_t d = int16_t(WORD(distance & 0xFFFF));
    switch (location) {
        // With an upper image 240 high and a distance of 10 the lower one starts at row 250. A
        // distance of -20 starts it at row 220, so 20 rows overlap.
        case STITCH_TOP: s.lowerY = d + s.upperHeight; break;
        case STITCH_BOTTOM: s.upperY = d + s.lowerHeight; break;
        case STITCH_LEFT: s.lowerX = d + s.upperWidth; break;
        // Takes the right side and also any location that is not known.
        default: s.upperX = d + s.lowerWidth; break;
    }
}

// Finds the box around both images and their places in it. It uses only differences of positions,
// so it does not matter where their common origin lies.
StitchLayout StitchLayoutOf(const StitchStateRecord& s) noexcept
{
    StitchLayout l{};
    // The maximum covers an image lying within the other's span. A lower width of 640 at 0 and an
    // upper width of 320 at 600 give 920; an upper width of 200 at 100 gives max(300, 640) = 640.
    l.width = s.lowerX >= s.upperX ? std::max(s.lowerX + s.lowerWidth - s.upperX, s.upperWidth)
                                   : std::max(s.upperX + s.upperWidth - s.lowerX, s.lowerWidth);
    l.height = s.lowerY >= s.upperY ? std::max(s.lowerY + s.lowerHeight - s.upperY, s.upperHeight)
                                    : std::max(s.upperY + s.upperHeight - s.lowerY, s.lowerHeight);
    // Each image at its position less the bounding box's top-left corner.
    const int32_t left = std::min(s.lowerX, s.upperX), top = std::min(s.lowerY, s.upperY);
    l.lowerX = s.lowerX - left;
    l.lowerY = s.lowerY - top;
    l.upperX = s.upperX - left;
    l.upperY = s.upperY - top;
    return l;
}

// Finds where the common area starts in each source and in the result. A width or height of 0 or
// less means that the images do not meet, and StitchBlend checks for that.
StitchOverlap StitchOverlapOf(const StitchStateRecord& s) noexcept
{
    StitchOverlap o{};
    const bool right = s.upperX >= s.lowerX, below = s.upperY >= s.lowerY;
    const int32_t dx = right ? s.upperX - s.lowerX : s.lowerX - s.upperX;
    const int32_t dy = below ? s.upperY - s.lowerY : s.lowerY - s.upperY;
    // The image that starts further left is entered dx columns in, the other at its first column.
    // Lower 640 wide at 0 and upper 320 wide at 600 share min(640 - 600, 320) = 40 columns, from
    // column 600 of the lower image.
    if (right) {
        o.lowerX = dx;
        o.width = std::min(s.lowerWidth - dx, s.upperWidth);
    } else {
        o.upperX = dx;
        o.width = std::min(s.upperWidth - dx, s.lowerWidth);
    }
    if (below) {
        o.lowerY = dy;
        o.height = std::min(s.lowerHeight - dy, s.upperHeight);
    } else {
        o.upperY = dy;
        o.height = std::min(s.upperHeight - dy, s.lowerHeight);
    }
    // One of the images starts at the box's edge, so the gap between the two starts is also the
    // overlap's place in the result.
    o.resultX = dx;
    o.resultY = dy;
    return o;
}

WORD StitchDistanceRefusal(WORD location, int32_t distance, int32_t lowerWidth, int32_t lowerHeight) noexcept
{
    // The placement keeps 16 bits of the distance: anything beyond the
    // store's size limit would wrap.
    if (distance > DISTANCE_LIMIT || distance < -DISTANCE_LIMIT) return IDS_TOO_FAR;
    if (distance >= 0) return 0;
    const int32_t limit = location == STITCH_TOP || location == STITCH_BOTTOM ? lowerWidth : lowerHeight;
    return -distance > limit ? IDS_TOO_FAR : WORD(0);
}

// Gives the stored distance as text in the unit asked for. The buffer must hold at least 16
// characters.
void StitchDistanceText(const StitchSettingsRecord& s, int16_t unit, int16_t resolution, char* out) noexcept
{
    // A resolution of 0 or less is raised to 1 before the conversions use it.
    const int32_t r = std::max<int16_t>(resolution, 1);
    if (s.distanceUnit == UNIT_PIXELS) {
        if (unit == UNIT_PIXELS) {
            std::snprintf(out, 16, "%ld", long(s.distance));
            return;
        }
        // The sign setting is switched on just for the conversion and then put back, as other
        // dialogs share it.
        const bool signedWas = Units().isSigned;
        Units().isSigned = 1;
        int32_t v = 0, unused = 0;
        UnitFromPixels(unit, 0, int16_t(r), std::abs(s.distance), 1, &v, &unused);
        Units().isSigned = signedWas;
        HundredthsFormat(s.distance < 0 ? -v : v, out);
        return;
    }
    // In the unit it was typed in, the text comes back as it was, with no conversion.
    if (s.distanceUnit == unit) {
        std::snprintf(out, 16, "%s", s.distanceText);
        return;
    }
    const int64_t h = HundredthsParse(s.distanceText);
    if (unit == UNIT_PIXELS) {
        // Here h is in hundredths of the unit. At 300 dots per inch, 1.50 inches give 150 * 300 /
        // 100 = 450 pixels, and 2.54 cm give 254 * 300 / 254 = 300.
        const int64_t px = s.distanceUnit == UNIT_INCHES ? h * r / 100 : h * r / 254;
        std::snprintf(out, 16, "%ld", long(px));
        return;
    }
    // One inch, 100 hundredths, becomes 254, shown as 2.54 cm, and 254 turns back into 100. The
    // 64-bit product leaves room for long entries.
    const int64_t v = s.distanceUnit == UNIT_INCHES ? h * 254 / 100 : h * 100 / 254;
    HundredthsFormat(int32_t(v), out);
}

void StitchDocList(HWND dialog) noexcept
{
    DialogWork& d = Dlg();
    const ShellState& shell = Shell();
    const HWND active = ActiveViewWindow();
    const int16_t type = ViewGetInfo(active, VI_IMAGE_TYPE);
    const int16_t activeDoc = ViewGetDoc(active);
    auto* docs = static_cast<int16_t*>(GlobalLock(d.docs));
    auto* windows = static_cast<WORD*>(GlobalLock(d.windows));
    if (!docs || !windows) {
        GlobalUnlock(d.windows);
        GlobalUnlock(d.docs);
        return;
    }
    const DWORD capacity = GlobalSize(d.docs) / 2;
    char mark[8] = {};
    LoadString(shell.instance, IDS_ACTIVE_MARK, mark, int16_t(sizeof mark));
    SendDlgItemMessage(dialog, ID_UPPER, CB_RESETCONTENT, 0, 0);
    DWORD n = 0;
    // Stops one entry short of the capacity, which leaves a slot for the closing -1.
    for (HWND w = GetWindow(shell.mdiClient, GW_CHILD); w && n + 1 < capacity; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;   // icon titles
        // Just images of the active image's type are offered, because StitchBlend applies one
        // pixel size to both sources and the result.
        if (ViewGetInfo(w, VI_IMAGE_TYPE) != type) continue;
        const int16_t doc = ViewGetDoc(w);
        // A document open in several windows is listed once, with the first of its windows met.
        if (doc <= 0 || std::find(docs, docs + n, doc) != docs + n) continue;
        char title[128] = {};
        // Reading less than the whole buffer leaves room for the mark, which has at most 7
        // characters.
        GetWindowText(w, title, int16_t(sizeof title - 8));
        // Cuts the title at its first parenthesis, so the list shows the name without what follows
        // it.
        if (char* paren = std::strchr(title, '(')) *paren = 0;
        if (doc == activeDoc) std::strncat(title, mark, sizeof title - std::strlen(title) - 1);
        SendDlgItemMessage(dialog, ID_UPPER, CB_ADDSTRING, 0, LPARAM(title));
        // The arrays are filled in the order of the CB_ADDSTRING calls, so the combo box must not
        // sort its entries or ListEntry would find the wrong document.
        docs[n] = doc;
        windows[n] = WORD(w);
        ++n;
    }
    docs[n] = -1;
    windows[n] = WORD(-1);
    GlobalUnlock(d.windows);
    GlobalUnlock(d.docs);
    if (n > 0) {
        // Preselects the last entry found, the one furthest down the window order. CB_SETCURSEL
        // sends no notification, so ChooseUpper has to be called directly.
        SendDlgItemMessage(dialog, ID_UPPER, CB_SETCURSEL, WPARAM(n - 1), 0);
        ChooseUpper(dialog);
    }
}

BOOL DLGPROCMERGE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    DialogWork& d = Dlg();
    switch (message) {
        case WM_INITDIALOG: {
            d.work = StitchSettings();
            SetDlgItemInt(dialog, ID_TRANSPARENCY, d.work.transparency, FALSE);
            CheckDlgButton(dialog, ID_MANUAL, d.work.manual ? 1 : 0);
            ButtonText(dialog, d.work.manual);
            // Drops lists that an earlier run may have left behind before new ones are allocated.
            FreeLists();
            // Two bytes for each window and six more for three spare entries: 4 windows give 14
            // bytes, or 7 entries. The closing -1 fits even when there are no windows.
            const DWORD bytes = DWORD(std::max<int16_t>(Shell().docWindowCount, 0)) * 2 + 6;
            d.docs = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
            d.windows = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
            if (!d.docs || !d.windows) {
                FreeLists();
                ShowErrorCode(dialog, ERR_NO_MEMORY, DWORD(0), DWORD(0));
                EndDialog(dialog, 0);
                return TRUE;
            }
            // Comes after the copy of the settings, since choosing the preselected image writes
            // the upper document into that copy.
            StitchDocList(dialog);
            SendDlgItemMessage(dialog, ID_LOCATION, CB_RESETCONTENT, 0, 0);
            // The location values serve as string ids as well, and their order in the list turns
            // an index back into a location by adding STITCH_TOP.
            for (WORD id = STITCH_TOP; id <= STITCH_RIGHT; ++id) {
                char name[16] = {};
                LoadString(Shell().instance, id, name, int16_t(sizeof name));
                SendDlgItemMessage(dialog, ID_LOCATION, CB_ADDSTRING, 0, LPARAM(name));
            }
            // An unset or stray location is pulled into the range, so the index below lies between
            // 0 and 3.
            const WORD location = std::clamp<WORD>(d.work.location, STITCH_TOP, STITCH_RIGHT);
            d.work.location = location;
            SendDlgItemMessage(dialog, ID_LOCATION, CB_SETCURSEL, WPARAM(location - STITCH_TOP), 0);
            d.unit = PreferenceUnit();
            char name[16] = {};
            LoadString(Shell().instance, d.unit == UNIT_INCHES ? IDS_INCH : d.unit == UNIT_CM ? IDS_CM : IDS_PIXEL,
                       name, int16_t(sizeof name));
            SetDlgItemText(dialog, ID_UNIT_NAME, name);
            const int16_t lowerDoc = ViewGetDoc(ActiveViewWindow());
            d.resolution = std::max<int16_t>(DocGetInfo(lowerDoc, DI_X_RESOLUTION), 1);
            WORD w = 1, h = 1;
            BufGetDims(DocGetInfo(lowerDoc, DI_IMAGE), &w, &h, nullptr);
            d.lowerWidth = w, d.lowerHeight = h;
            char text[16] = {};
            // Needs the unit and the resolution set above.
            StitchDistanceText(d.work, d.unit, d.resolution, text);
            // Off while the program itself fills the field, and on again before the user can type.
            Units().editLive = 0;
            SetDlgItemText(dialog, ID_DISTANCE, text);
            Units().editLive = 1;
            PlaceWindow(dialog, 1);
            (void)lParam;
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_MANUAL:
                    d.work.manual = d.work.manual ? 0 : 1;
                    CheckDlgButton(dialog, ID_MANUAL, d.work.manual);
                    ButtonText(dialog, d.work.manual);
                    return TRUE;
                case ID_UPPER:
                    ChooseUpper(dialog);
                    return TRUE;
                case ID_LOCATION: {
                    const LRESULT index = SendDlgItemMessage(dialog, ID_LOCATION, CB_GETCURSEL, 0, 0);
                    // With nothing selected the index is negative and the location stays as it
                    // was.
                    if (index >= 0 && index < 4) d.work.location = WORD(STITCH_TOP + index);
                    return TRUE;
                }
                case ID_TRANSPARENCY:
                case ID_DISTANCE:
                    if (HIWORD(lParam) == EN_CHANGE) {
                        char text[4] = {};
                        GetDlgItemText(dialog, int16_t(LOWORD(wParam)), text, int16_t(sizeof text));
                        EnableWindow(GetDlgItem(dialog, IDOK), text[0] != 0);
                    }
                    return TRUE;
                case IDOK:
                    // A refused entry has shown its message and holds the focus; the dialog and
                    // its lists stay.
                    if (!Accept(dialog)) return TRUE;
                    FreeLists();
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    FreeLists();
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void StitchBlendRow(std::span<const BYTE> upper, std::span<const BYTE> lower, std::span<BYTE> result,
                    WORD t) noexcept
{
    // Spans of different lengths are blended up to the shortest, and an empty one makes the call
    // do nothing.
    const size_t n = std::min({upper.size(), lower.size(), result.size()});
    // Here t is the lower image's weight from 0 to 255 and the upper one gets the rest. With t =
    // 127, upper 200 and lower 100 give (200 * 128 + 100 * 127) >> 8 = 149.
    for (size_t i = 0; i < n; ++i) result[i] = BYTE((upper[i] * (255u - t) + lower[i] * t) >> 8);
}

// Mixes the overlap from the two sources and writes it over what StitchPasteImages has put there.
// Returns 1 also when there is nothing to blend, and otherwise the code of the row access that
// failed.
int16_t StitchBlend(int16_t result) noexcept
{
    const StitchStateRecord& s = StitchState();
    const StitchOverlap o = StitchOverlapOf(s);
    if (o.width <= 0 || o.height <= 0) return 1;
    WORD w = 0, h = 0, b = 0;
    BufGetDims(result, &w, &h, &b);
    // Scales percent to 0 to 255: 50 becomes 50 * 255 / 100 = 127.
    const WORD t = WORD(std::min<WORD>(StitchSettings().transparency, 100) * 255u / 100u);
    RowScope lower(s.lowerImage, int16_t(o.lowerY), ROW_READ);
    if (lower.Result() != 1) return lower.Result();
    RowScope upper(s.upperImage, int16_t(o.upperY), ROW_READ);
    if (upper.Result() != 1) return upper.Result();
    // Opened for reading as well as writing, because just part of each row changes and the pixels
    // beside the overlap must survive.
    RowScope out(result, int16_t(o.resultY), ROW_READWRITE);
    if (out.Result() != 1) return out.Result();
    const size_t bytes = size_t(o.width) * b;
    // Cuts the overlap's bytes out of a row. A row too short for them yields an empty span, and
    // StitchBlendRow then leaves that row alone.
    const auto from = [bytes](auto row, int32_t x, WORD b) noexcept {
        const size_t start = size_t(x) * b;
        return start + bytes <= row.size() ? row.subspan(start, bytes) : decltype(row.subspan(0, 0)){};
    };
    // A row that cannot be had ends the blend.
    for (int32_t row = 0; row < o.height; ++row) {
        const auto l = lower.Next(), u = upper.Next(), d = out.Next();
        if (l.empty() || u.empty() || d.empty()) break;
        StitchBlendRow(from(u, o.upperX, b), from(l, o.lowerX, b), from(d, o.resultX, b), t);
    }
    // The writing scope is ended explicitly so that an error from it reaches the caller.
    const int16_t end = out.End();
    return end < 0 ? end : int16_t(1);
}

// The image pasted last covers the other in the overlap, so the order of the two calls settles
// which one is seen there.
int16_t StitchPasteImages(int16_t result) noexcept
{
    const StitchStateRecord& s = StitchState();
    const StitchLayout l = StitchLayoutOf(s);
    const auto paste = [&](int16_t image, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
        return BufPasteRect(result, int16_t(x), int16_t(y), image, 0, 0, int16_t(w), int16_t(h));
    };
    const auto lower = [&]() noexcept { return paste(s.lowerImage, l.lowerX, l.lowerY, s.lowerWidth, s.lowerHeight); };
    const auto upper = [&]() noexcept { return paste(s.upperImage, l.upperX, l.upperY, s.upperWidth, s.upperHeight); };
    const WORD transparency = StitchSettings().transparency;
    int16_t r = 1;
    if (transparency >= 100) {
        // Fully transparent: the lower image shows in the overlap.
        r = upper();
        if (r >= 0) r = lower();
        return r < 0 ? r : int16_t(1);
    }
    r = lower();
    if (r >= 0) r = upper();
    if (r < 0) return r;
    // The images overlap only if the box is smaller than the sum in both directions: widths of 640
    // and 320 in a box 920 wide share 40 columns. At transparency 0 the upper image already covers
    // the overlap and no blending is needed.
    if (transparency > 0 && l.width < s.lowerWidth + s.upperWidth && l.height < s.lowerHeight + s.upperHeight)
        return StitchBlend(result);
    return 1;
}

// Serves both ways of stitching: a stitch document in the state gets the result as its image,
// otherwise a new document is made. The positions in the state must be final, as the size comes
// from them.
int16_t StitchBuild() noexcept
{
    StitchStateRecord& s = StitchState();
    ShellState& shell = Shell();
    const bool manual = s.stitchDoc > 0;
    const StitchLayout l = StitchLayoutOf(s);
    int16_t r = 1;
    int16_t result = 0, doc = 0;
    // Checked before the sides are narrowed to 16 bits.
    if (l.width > DISTANCE_LIMIT) r = ERR_WIDTH_TOO_LARGE;
    else if (l.height > DISTANCE_LIMIT) r = ERR_HEIGHT_TOO_LARGE;
    if (r > 0) {
        result = BufFillBackground(s.lowerImage, FALSE, int16_t(l.width), int16_t(l.height));
        if (result < 1) r = result < 0 ? result : int16_t(ERR_NO_MEMORY);
    }
    if (r > 0 && manual) {
        // The result replaces the canvas; the floating upper image and the
        // mask leave the stitch document (the upper image is not its to free).
        int16_t canvas = 0;
        {
            DocScope rec(s.stitchDoc);
            if (rec) {
                if (rec->pasteControl) GlobalFree(rec->pasteControl);
                rec->pasteControl = HGLOBAL{};
                rec->floating = DOC_NONE;
                rec->mask = DOC_NONE;
                canvas = rec->image;
                // The result belongs to the stitch document before anything is pasted, so a later
                // failure lets StitchManualAbort free it through the record.
                rec->image = result;
                rec->selX = rec->selY = 0;
                rec->floatingDetached = 0;
                rec->selectionKind = 0;
            }
        }
        if (s.stitchMask > 0) {
            // Copied before SelRemove, so that the area to repaint is still known whatever that
            // call does to the outline.
            RECT sel = Outline().selRect;
            const HWND canvasWindow{WORD(ViewGetInfo(s.stitchWindow, VI_CANVAS))};
            SelRemove(canvasWindow, FALSE);
            InflateRect(&sel, 1, 1);
            DocInvalidateViews(s.stitchWindow, TRUE, FALSE, &sel, FALSE);
            // The record has let go of the mask above, so this is the one place that frees it
            // here.
            BufFree(s.stitchMask);
            s.stitchMask = 0;
        }
        // The old canvas goes last, when the document already shows the result.
        if (canvas > 0) BufFree(canvas);
    } else if (r > 0) {
        DocRecord header{};
        {
            DocScope rec(StitchSettings().lowerDoc);
            if (rec) header = *rec.Get();
        }
        header.path[0] = 0;
        doc = DocCreate(&header, 0, 0, 0, 1, 4, 0, result);
        if (doc < 1) r = doc < 0 ? doc : int16_t(ERR_NO_MEMORY);
    }
    if (r > 0) r = StitchPasteImages(result);
    if (r > 0 && manual) {
        WORD enlarge = 1, reduce = 1;
        ZoomGetLimits(WORD(l.width), WORD(l.height), &enlarge, &reduce);
        // The result seldom has the canvas's size, so the zoom limits and the views are fitted to
        // the new one.
        DocRefitViews(s.stitchDoc, enlarge, reduce, int16_t(l.width), int16_t(l.height));
        StatusShowImageInfo(shell.activeView);
    } else if (r > 0) {
        char format[32] = {}, title[48] = {};
        LoadString(shell.instance, IDS_UNTITLED, format, int16_t(sizeof format));
        std::snprintf(title, sizeof title, format, int(shell.untitledCount + 1));
        shell.pendingNewDoc = doc;
        if (CreateDocWindow(title)) ++shell.untitledCount;
        else r = ERR_NO_WINDOW;
    }
    if (r > 0) {
        // Set after pasting, so that the finished result counts as changed and not yet saved.
        BufSetModified(result, BI_MODIFIED, 1);
    } else if (manual) {
        // Freed here only if the stitch document did not take the result over; otherwise
        // StitchManualAbort frees it as that document's image.
        if (result > 0 && result != DocGetInfo(s.stitchDoc, DI_IMAGE)) BufFree(result);
        StitchManualAbort();
    } else if (doc > 0) {
        DocFree(doc);
    } else if (result > 0) {
        BufFree(result);
    }
    Show(r);
    if (s.savedCursor) SetCursor(s.savedCursor);
    return r;
}

// Gives both documents back the floating selections that CmdStitch merged for the time of the
// stitch. It passes the given result through, unless that was a success and a restore fails.
int16_t StitchPutBack(int16_t result) noexcept
{
    StitchStateRecord& s = StitchState();
    const StitchSettingsRecord& settings = StitchSettings();
    bool restoreFailed = false;
    if (s.lowerMerge.restore) {
        const int16_t r = SelRestoreFloating(settings.lowerDoc, s.lowerMerge.floating, s.lowerMerge.saved);
        // The first failure is kept; a later one does not replace it.
        if (r < 0 && result > 0) result = r, restoreFailed = true;
    }
    // When an image is stitched to itself only the lower merge was made, and it must not be
    // restored twice.
    if (settings.upperDoc != settings.lowerDoc && s.upperMerge.restore) {
        const int16_t r = SelRestoreFloating(settings.upperDoc, s.upperMerge.floating, s.upperMerge.saved);
        if (r < 0 && result > 0) result = r, restoreFailed = true;
    }
    // Cleared so that another call finds nothing to restore.
    s.lowerMerge = s.upperMerge = StitchMerge{};
    // A failure handed in was shown where it happened; only a restore's own
    // failure is shown here.
    if (restoreFailed) Show(result);
    return result;
}

int16_t CmdStitch() noexcept
{
    StitchStateRecord& s = StitchState();
    StitchSettingsRecord& settings = StitchSettings();
    ShellState& shell = Shell();
    const HWND view = ActiveViewWindow();
    if (!view) return 0;
    // Must come before the dialog, which writes the chosen upper window into the state.
    s = StitchStateRecord{};
    // The active image stands for both until the dialog chooses another upper one.
    settings.lowerDoc = settings.upperDoc = ViewGetDoc(view);
    s.upperWindow = view;

    const BOOL signedWas = Units().isSigned;
    // Distances may be negative for an overlap, so signed entry is allowed while the dialog runs
    // and then put back, also after Cancel.
    Units().isSigned = 1;
    const int16_t chosen = RunDialog(shell.instance, DLG_STITCH, shell.frameWindow, DLGPROCMERGE);
    Units().isSigned = signedWas;
    if (chosen != 1) return 0;

    // Floating selections are merged for the time being so that they are part of the stitched
    // pixels; what is needed to undo this is kept in the state.
    int16_t r = SelMergeFloatingTemp(settings.lowerDoc, view, &s.lowerMerge.floating, &s.lowerMerge.saved,
                                     &s.lowerMerge.restore);
    if (r < 0) {
        Show(r);
        return r;
    }
    if (settings.upperDoc != settings.lowerDoc) {
        r = SelMergeFloatingTemp(settings.upperDoc, s.upperWindow, &s.upperMerge.floating, &s.upperMerge.saved,
                                 &s.upperMerge.restore);
        if (r < 0) {
            // The failed merge is forgotten, so StitchPutBack restores the lower document alone.
            s.upperMerge = StitchMerge{};
            Show(r);
            StitchPutBack(r);
            return r;
        }
    }
    UndoReset(UNDO_RESET_DISCARD);
    // The image handles are read after the merges, so they name the buffers that hold the merged
    // pixels.
    s.lowerImage = DocGetInfo(settings.lowerDoc, DI_IMAGE);
    s.upperImage = DocGetInfo(settings.upperDoc, DI_IMAGE);
    WORD w = 0, h = 0;
    BufGetDims(s.lowerImage, &w, &h, nullptr);
    s.lowerWidth = w, s.lowerHeight = h;
    BufGetDims(s.upperImage, &w, &h, nullptr);
    s.upperWidth = w, s.upperHeight = h;
    // Needs the sizes read just above. When stitching by hand these are the starting positions.
    StitchPlace(s, settings.location, settings.distance);

    s.savedCursor = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    if (!settings.manual) {
        r = StitchBuild();
        // Stitching at once ends here, so the selections go back whether the build succeeded or
        // not.
        return StitchPutBack(r);
    }
    r = StitchManualBegin();
    if (r < 0) return StitchPutBack(r);
    StitchModeEnter();
    // The sources stay merged while the user works; StitchModeEnd puts them back.
    return 1;
}

}  // namespace fotrel
