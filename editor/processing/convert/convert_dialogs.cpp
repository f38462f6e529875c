// The Convert menu's dialogs: gray to 16 colours, black and white to gray
// with the cell and scale spins, gray to black and white with its target
// resolution, and RGB to 16 and to 256 colours with palettes, dither and
// reserved entries.
#include <cstdlib>

#include "frame_internal.h"
#include "kernel/resource.h"
#include "user/user.h"

namespace fotrel {

namespace {

// The words a dialog shares with its command while it runs.
struct DialogWork {
    // These two hold control ids such as IDC_PALETTE_OPTIMIZED, not zero-based choices. They stay
    // here until OK copies them to the stored choices, so Cancel drops them.
    WORD palette = 0, dither = 0;
    int16_t sourceX = 0, sourceY = 0;  // the image's own resolution
    // Set only around ShowTargetX's own write, so that GrayToBwEdit can tell it from typing.
    bool guard = false;                // the program is writing the resolution field
    // The values the two spins count from, refreshed as the user types in the fields. OK reads the
    // fields again instead of these.
    int16_t cell = 1, scale = 1;
};
DialogWork& Work() noexcept
{
    // One record per thread, kept between dialogs. Old values survive from one dialog to the next,
    // so a dialog must fill the choices it uses in WM_INITDIALOG before anything reads them.
    static thread_local DialogWork work;
    return work;
}

void Enable(HWND dialog, int16_t id, bool on) noexcept
{
    EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE);
}

// A field's text as a whole number; false when it holds none.
bool FieldNumber(HWND dialog, int16_t id, int32_t* value) noexcept
{
    // Room for 23 characters and the closing zero; longer text is cut before it is parsed.
    char text[24] = {};
    GetDlgItemText(dialog, id, text, int16_t(sizeof text));
    const char* p = text;
    while (*p == ' ') ++p;
    char* end = nullptr;
    // strtol saturates on overflow and the clamp below holds the result within 100000 either way.
    // So 9999999999 in the cell field becomes 100000 and gets the range message instead of
    // wrapping into a valid number.
    const long v = std::strtol(p, &end, 10);
    // An end that did not move means no digits, as in an empty or blank field. After trailing
    // blanks the text must be used up: "12 " gives 12, while "12x" and "1.5" are refused.
    if (end == p) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    *value = int32_t(v < -100000 ? -100000 : v > 100000 ? 100000 : v);
    return true;
}

// Reports the allowed range and returns the user to the field. The callers then return false,
// which keeps the dialog open for the correction.
void ShowRange(HWND dialog, int16_t id, int16_t low, int16_t high) noexcept
{
    ShowMessage(dialog, IDS_VALUE_RANGE, DWORD(WORD(low)), DWORD(WORD(high)));
    DlgFocusEdit(dialog, id);
}

void ShowIllegal(HWND dialog, int16_t id) noexcept
{
    ShowMessage(dialog, IDS_ILLEGAL_NUMBER, DWORD(0), DWORD(0));
    DlgFocusEdit(dialog, id);
}

// Gives document 0 when there is no active view or when its window no longer exists. The IsWindow
// test must come before ViewGetDoc, which needs a live view.
int16_t ActiveDoc() noexcept
{
    const HWND view = Shell().activeView;
    return view && IsWindow(view) ? ViewGetDoc(view) : int16_t(0);
}

// ---------------------------------------------------------------------------
// Gray to black and white

void ShowTargetX(HWND dialog) noexcept
{
    DialogWork& w = Work();
    // Writing the text makes the edit control send EN_CHANGE before SetDlgItemInt returns. Without
    // the guard GrayToBwEdit would take it for typing, select the user radio and overwrite targetY
    // with the x value.
    w.guard = true;
    SetDlgItemInt(dialog, IDC_RES_EDIT, UINT(WORD(ConvertChoices().targetX)), TRUE);
    w.guard = false;
}

// The resolution of the selected printer, or the image's own.
void PrinterResolution(int16_t* x, int16_t* y) noexcept
{
    const HCURSOR wait =
        Shell().waitCursor ? Shell().waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    // The printer query runs under the wait cursor. The previous cursor is kept so that it comes
    // back whether or not the query succeeds.
    const HCURSOR previous = SetCursor(wait);
    if (!PrinterPixelsPerInch(x, y)) *x = Work().sourceX, *y = Work().sourceY;
    SetCursor(previous);
}

// Sets the target from the chosen radio, then brings the controls in line with it. Both axes are
// stored, though the field shows x alone, so a source of 204 by 98 keeps its 98 unless the edit
// field reports.
void ChooseResolution(HWND dialog, int16_t id) noexcept
{
    ConvertChoicesRecord& c = ConvertChoices();
    const DialogWork& w = Work();
    switch (id) {
        case IDC_RES_CURRENT:
            c.targetX = w.sourceX, c.targetY = w.sourceY;
            break;
        case IDC_RES_DISPLAY: {
            const HWND view = Shell().activeView;
            const HDC dc = GetDC(view);
            // Without a device context the earlier target simply stays.
            if (dc) {
                c.targetX = int16_t(GetDeviceCaps(dc, LOGPIXELSX));
                c.targetY = int16_t(GetDeviceCaps(dc, LOGPIXELSY));
                ReleaseDC(view, dc);
            }
            break;
        }
        case IDC_RES_PRINTER:
            PrinterResolution(&c.targetX, &c.targetY);
            break;
        // IDC_RES_USER lands here and keeps the current target as the starting value for editing.
        default:
            break;
    }
    const bool user = id == IDC_RES_USER;
    // OK may have been disabled by an emptied field. ShowTargetX is about to put a number there,
    // so it can be enabled again.
    Enable(dialog, IDOK, true);
    Enable(dialog, IDC_RES_EDIT, user);
    CheckRadioButton(dialog, IDC_RES_CURRENT, IDC_RES_USER, id);
    ShowTargetX(dialog);
    // Focus comes last because the field must be enabled first, and because GrayToBwEdit ignores
    // the guard once the field has the focus.
    if (user) DlgFocusEdit(dialog, IDC_RES_EDIT);
}

// Takes the typed resolution as the target at once. Up to the last line the notification code is
// not looked at, so gaining the focus has the same effect as typing.
void GrayToBwEdit(HWND dialog, WORD code) noexcept
{
    const HWND edit = GetDlgItem(dialog, IDC_RES_EDIT);
    if (Work().guard && GetFocus() != edit) return;
    ConvertChoicesRecord& c = ConvertChoices();
    BOOL translated = FALSE;
    const int16_t v = int16_t(GetDlgItemInt(dialog, IDC_RES_EDIT, &translated, TRUE));
    // One typed number serves both axes: 300 makes the target 300 by 300. Text that is no number
    // gives 0, which GrayToBwOk refuses because it is below 10.
    c.targetX = c.targetY = translated ? v : int16_t(0);
    CheckRadioButton(dialog, IDC_RES_CURRENT, IDC_RES_USER, IDC_RES_USER);
    // An empty field disables OK; other text, even if it is not a number, leaves the judgement to
    // GrayToBwOk.
    if (code == EN_CHANGE) Enable(dialog, IDOK, GetWindowTextLength(edit) > 0);
}

bool GrayToBwOk(HWND dialog) noexcept
{
    int32_t v = 0;
    // The parsed number serves only to prove that the field holds one. The range test below uses
    // targetX, so it also covers a resolution that came from the image, the display or the
    // printer.
    if (!FieldNumber(dialog, IDC_RES_EDIT, &v)) {
        ShowIllegal(dialog, IDC_RES_EDIT);
        return false;
    }
    if (ConvertChoices().targetX < 10 || ConvertChoices().targetX > 4800) {
        ShowRange(dialog, IDC_RES_EDIT, 10, 4800);
        return false;
    }
    return true;
}

}  // namespace

// Runs the gray to black and white dialog and ends it with 1 for OK or 0 for Cancel. The choices
// go straight into ConvertChoices while the dialog is open, so OK has nothing left to copy.
BOOL DLGPROCGRAYTOBW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            PlaceWindow(dialog, 1);
            const int16_t doc = ActiveDoc();
            DialogWork& w = Work();
            // The source resolution must be in Work before a radio is clicked: it is the value of
            // the first radio and the fallback when the printer gives none.
            w.sourceX = DocGetInfo(doc, DI_X_RESOLUTION);
            w.sourceY = DocGetInfo(doc, DI_Y_RESOLUTION);
            ConvertChoicesRecord& c = ConvertChoices();
            c.targetX = w.sourceX, c.targetY = w.sourceY;
            CheckRadioButton(dialog, IDC_RES_CURRENT, IDC_RES_USER, IDC_RES_CURRENT);
            // bwDither is an offset of 0 to 2 from IDC_DITHER_NONE. This differs from the dither
            // choices of the colour dialogs, which are stored as control ids.
            CheckRadioButton(dialog, IDC_DITHER_NONE, IDC_DITHER_DIFFUSION,
                             int16_t(IDC_DITHER_NONE + c.bwDither));
            Enable(dialog, IDC_RES_EDIT, false);
            ShowTargetX(dialog);
            return TRUE;
        }
        case WM_COMMAND: {
            // The messages use the 16-bit layout: the control id is in wParam and the notification
            // code in the high word of lParam.
            const int16_t id = int16_t(wParam);
            switch (id) {
                case IDC_RES_CURRENT:
                case IDC_RES_DISPLAY:
                case IDC_RES_PRINTER:
                case IDC_RES_USER:
                    ChooseResolution(dialog, id);
                    return TRUE;
                case IDC_RES_EDIT:
                    GrayToBwEdit(dialog, HIWORD(lParam));
                    return TRUE;
                case IDC_DITHER_NONE:
                case IDC_DITHER_PATTERN:
                case IDC_DITHER_DIFFUSION:
                    // Stored at the click, so the choice remains after Cancel too. The target, by
                    // contrast, is reset from the image when the dialog opens again.
                    ConvertChoices().bwDither = int16_t(id - IDC_DITHER_NONE);
                    CheckRadioButton(dialog, IDC_DITHER_NONE, IDC_DITHER_DIFFUSION, id);
                    return TRUE;
                case IDOK:
                    if (GrayToBwOk(dialog)) EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

// ---------------------------------------------------------------------------
// Black and white to gray

int16_t BwToGraySpin(int16_t value, WORD code, int16_t thumb) noexcept
{
    // Up raises the value and down lowers it, and a page moves by one like a line. Codes not
    // listed, such as the end of scrolling, leave the value alone.
    switch (code) {
        case SB_LINEUP:
        case SB_PAGEUP:
            ++value;
            break;
        case SB_LINEDOWN:
        case SB_PAGEDOWN:
            --value;
            break;
        case SB_TOP:
            value = 1;
            break;
        case SB_BOTTOM:
            // The clamp at the end turns this 16 into 8.
            value = 16;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            value = thumb;
            break;
        default:
            break;
    }
    // Keeps the result in 1 to 8 without wrapping, so up at 8 stays at 8. It also pulls in a typed
    // value: 20 in the field followed by up gives 21, then 8.
    return value < 1 ? int16_t(1) : value > 8 ? int16_t(8) : value;
}

namespace {

// Checks that both fields are numbers before it checks either range, and stores nothing until all
// four tests pass. A refused OK therefore leaves the earlier cell and scale choices whole.
bool BwToGrayOk(HWND dialog) noexcept
{
    int32_t cell = 0, scale = 0;
    if (!FieldNumber(dialog, IDC_CELL_SIZE, &cell)) {
        ShowIllegal(dialog, IDC_CELL_SIZE);
        return false;
    }
    if (!FieldNumber(dialog, IDC_SCALE_DOWN, &scale)) {
        ShowIllegal(dialog, IDC_SCALE_DOWN);
        return false;
    }
    if (cell < 1 || cell > 8) {
        ShowRange(dialog, IDC_CELL_SIZE, 1, 8);
        return false;
    }
    if (scale < 1 || scale > 8) {
        ShowRange(dialog, IDC_SCALE_DOWN, 1, 8);
        return false;
    }
    ConvertChoicesRecord& c = ConvertChoices();
    c.cellSize = int16_t(cell);
    c.scaleDown = int16_t(scale);
    return true;
}

}  // namespace

BOOL DLGPROCBWTOGRAY(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    DialogWork& w = Work();
    switch (message) {
        case WM_INITDIALOG:
            PlaceWindow(dialog, 1);
            w.cell = ConvertChoices().cellSize;
            w.scale = ConvertChoices().scaleDown;
            SetDlgItemInt(dialog, IDC_CELL_SIZE, UINT(w.cell), FALSE);
            SetDlgItemInt(dialog, IDC_SCALE_DOWN, UINT(w.scale), FALSE);
            return TRUE;
        case WM_VSCROLL: {
            // In the 16-bit layout of WM_VSCROLL the high word of lParam is the scroll bar's
            // handle and the low word the thumb position. The bar's id decides which of the two
            // values moves.
            const int16_t bar = GetDlgCtrlID(HWND{WORD(HIWORD(lParam))});
            int16_t* value = bar == IDC_CELL_SPIN ? &w.cell : bar == IDC_SCALE_SPIN ? &w.scale : nullptr;
            if (!value) return FALSE;
            *value = BwToGraySpin(*value, WORD(wParam), int16_t(LOWORD(lParam)));
            // The new value is at least 1 here, so the unsigned display is right. The resulting
            // EN_CHANGE does no harm: the handler below either skips it or reads the same number
            // back.
            SetDlgItemInt(dialog, bar == IDC_CELL_SPIN ? IDC_CELL_SIZE : IDC_SCALE_DOWN, UINT(*value), FALSE);
            return TRUE;
        }
        case WM_COMMAND: {
            const int16_t id = int16_t(wParam);
            switch (id) {
                case IDC_CELL_SIZE:
                case IDC_SCALE_DOWN:
                    // With the focus in the field the change comes from the user, and the spin
                    // must go on from it: after typing 5, up gives 6. Text that is no number
                    // counts as 0, from which up gives 1.
                    if (GetFocus() == GetDlgItem(dialog, id)) {
                        BOOL translated = FALSE;
                        const int16_t v = int16_t(GetDlgItemInt(dialog, id, &translated, TRUE));
                        (id == IDC_CELL_SIZE ? w.cell : w.scale) = v;
                    }
                    return TRUE;
                case IDOK:
                    if (BwToGrayOk(dialog)) EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

// ---------------------------------------------------------------------------
// RGB to 16 and 256 colours, gray to 16 colours

namespace {

// The reserve boxes are live only for an optimised palette without the pattern.
void ReserveBoxes(HWND dialog) noexcept
{
    // Must run after Work has its palette and dither, and again whenever one of them changes.
    const DialogWork& w = Work();
    const bool on = w.palette == IDC_PALETTE_OPTIMIZED && w.dither != IDC_DITHER_PATTERN;
    Enable(dialog, IDC_RESERVE_BW, on);
    Enable(dialog, IDC_RESERVE_PRIMES, on);
    // The stored reserve is not cleared while the boxes are off. Going from optimised to standard
    // and back shows the earlier tick again.
    const int16_t reserve = ConvertChoices().reserve;
    CheckDlgButton(dialog, IDC_RESERVE_BW, on && reserve == 2 ? 1 : 0);
    CheckDlgButton(dialog, IDC_RESERVE_PRIMES, on && reserve == 8 ? 1 : 0);
}

// Makes the two boxes exclude each other while still allowing neither. A click on the ticked box
// clears it and stores 0; a click on the other moves the tick and stores 2 for black and white or
// 8 for the primes.
void ReserveClick(HWND dialog, int16_t id) noexcept
{
    const int16_t other = id == IDC_RESERVE_BW ? IDC_RESERVE_PRIMES : IDC_RESERVE_BW;
    // The code moves the tick itself, so the state read here is taken as the one before the click.
    if (IsDlgButtonChecked(dialog, id)) {
        CheckDlgButton(dialog, id, 0);
        ConvertChoices().reserve = 0;
    } else {
        CheckDlgButton(dialog, other, 0);
        CheckDlgButton(dialog, id, 1);
        ConvertChoices().reserve = id == IDC_RESERVE_BW ? 2 : 8;
    }
}

// The palette and dither radios of dialogs 430, 434 and 435; firstPalette 0
// for a dialog without palettes. true when the message was one of them.
bool RadioCommand(HWND dialog, int16_t id, int16_t firstPalette, int16_t lastPalette) noexcept
{
    // Changes only the working record and the marks on screen. Copying the ids to the stored
    // choices is left to the caller's IDOK branch.
    DialogWork& w = Work();
    if (id >= IDC_DITHER_NONE && id <= IDC_DITHER_DIFFUSION) {
        w.dither = WORD(id);
        CheckRadioButton(dialog, IDC_DITHER_NONE, IDC_DITHER_DIFFUSION, id);
        return true;
    }
    if (firstPalette && id >= firstPalette && id <= lastPalette) {
        w.palette = WORD(id);
        CheckRadioButton(dialog, firstPalette, lastPalette, id);
        return true;
    }
    return false;
}

// Here palette and dither are control ids and must lie within their groups, as CheckRadioButton
// marks the id it is given. Work is filled before the marks so that both start out in agreement.
void InitRadios(HWND dialog, WORD palette, WORD dither, int16_t firstPalette, int16_t lastPalette) noexcept
{
    DialogWork& w = Work();
    w.palette = palette;
    w.dither = dither;
    PlaceWindow(dialog, 1);
    if (firstPalette) CheckRadioButton(dialog, firstPalette, lastPalette, int16_t(palette));
    CheckRadioButton(dialog, IDC_DITHER_NONE, IDC_DITHER_DIFFUSION, int16_t(dither));
}

}  // namespace

BOOL DLGPROCRGB24TOINDEXED4(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    ConvertChoicesRecord& c = ConvertChoices();
    switch (message) {
        case WM_INITDIALOG:
            InitRadios(dialog, c.palette16, c.dither16, IDC_PALETTE_STANDARD, IDC_PALETTE_OPTIMIZED);
            // Depends on InitRadios having just filled Work.
            ReserveBoxes(dialog);
            return TRUE;
        case WM_COMMAND: {
            const int16_t id = int16_t(wParam);
            if (RadioCommand(dialog, id, IDC_PALETTE_STANDARD, IDC_PALETTE_OPTIMIZED)) {
                // A palette or a dither click can switch the reserve boxes on or off, so both
                // kinds refresh them.
                ReserveBoxes(dialog);
                return TRUE;
            }
            switch (id) {
                case IDC_RESERVE_BW:
                case IDC_RESERVE_PRIMES:
                    ReserveClick(dialog, id);
                    return TRUE;
                case IDOK:
                    // The reserve is not copied here because ReserveClick has already stored it.
                    c.palette16 = Work().palette;
                    c.dither16 = Work().dither;
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        }
        default:
            return FALSE;
    }
}

BOOL DLGPROCRGB24TOINDEXED8(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    ConvertChoicesRecord& c = ConvertChoices();
    switch (message) {
        case WM_INITDIALOG:
            InitRadios(dialog, c.palette256, c.dither256, IDC_PALETTE_332, IDC_PALETTE_OPTIMIZED);
            return TRUE;
        case WM_COMMAND: {
            const int16_t id = int16_t(wParam);
            if (RadioCommand(dialog, id, IDC_PALETTE_332, IDC_PALETTE_OPTIMIZED)) return TRUE;
            if (id == IDOK) {
                c.palette256 = Work().palette;
                c.dither256 = Work().dither;
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

BOOL DLGPROCGRAYTOINDEXED(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    ConvertChoicesRecord& c = ConvertChoices();
    switch (message) {
        case WM_INITDIALOG:
            // Palette 0 with the group 0 to 0 tells the shared helpers that there are no palette
            // radios.
            InitRadios(dialog, 0, c.grayTo16Dither, 0, 0);
            return TRUE;
        case WM_COMMAND: {
            const int16_t id = int16_t(wParam);
            if (RadioCommand(dialog, id, 0, 0)) return TRUE;
            if (id == IDOK) {
                c.grayTo16Dither = Work().dither;
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace fotrel
