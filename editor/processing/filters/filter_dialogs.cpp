// The filters' three dialogs: Apply Average Filter (351), Create Mosaic
// Effect (350) and Create Emboss Effect (361).
#include "editor/processing/filters/filters.h"
#include "editor/shell/shell.h"
#include "kernel/resource.h"

namespace fotrel {

namespace {

constexpr WORD IDS_VALUE_RANGE = 2004;  // "Value must be within range (%d - %d)."
constexpr WORD IDS_CELL_FIRST = 237, IDS_CELL_LAST = 243;
constexpr int16_t ID_CELL_SIZES = 81;
constexpr int16_t ID_MOSAIC_BAR = 252, ID_MOSAIC_TEXT = 121;
constexpr int16_t ID_EMBOSS_BAR = 425, ID_EMBOSS_TEXT = 424;
constexpr int16_t MOSAIC_MIN = 2, MOSAIC_MAX = 50;
// A depth of 8 either way gives a window of 9, the largest the emboss walk accepts.
constexpr int16_t EMBOSS_MIN = -8, EMBOSS_MAX = 8;

// The dialogs' working values.
thread_local int16_t mosaicValue = 7;
// Scrolling changes only the working values. The remembered settings are written on OK, so Cancel
// drops whatever was scrolled.
thread_local int16_t embossValue = 2;

// One scroll code on a value: line, page (by pageStep), the limits and the thumb.
int16_t ScrollStep(WORD code, int16_t position, int16_t value, int16_t pageStep, int16_t low,
                   int16_t high) noexcept
{
    // The step is taken in 32 bits and limited at the end, so a page past the limit lands on it:
    // 45 + 10 = 55 becomes 50 for the mosaic.
    int32_t v = value;
    switch (code) {
        case SB_LINEUP:
            v -= 1;
            break;
        case SB_LINEDOWN:
            v += 1;
            break;
        case SB_PAGEUP:
            v -= pageStep;
            break;
        case SB_PAGEDOWN:
            v += pageStep;
            break;
        case SB_TOP:
            v = low;
            break;
        case SB_BOTTOM:
            v = high;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            // Only the two thumb codes use position; the other codes ignore it.
            v = position;
            break;
        // Codes such as SB_ENDSCROLL keep the value.
        default:
            break;
    }
    return int16_t(v < low ? low : v > high ? high : v);
}

void InitScroll(HWND dialog, int16_t bar, int16_t text, int16_t low, int16_t high, int16_t value,
                BOOL isSigned) noexcept
{
    const HWND control = GetDlgItem(dialog, bar);
    // The range is set first, because a scroll position is held to the range in force. Only the
    // second call redraws the bar.
    SetScrollRange(control, SB_CTL, low, high, FALSE);
    SetScrollPos(control, SB_CTL, value, TRUE);
    // A negative value goes in as its 16-bit pattern, -3 as 65533, with isSigned set.
    SetDlgItemInt(dialog, text, UINT(WORD(value)), isSigned);
}

}  // namespace

// Works on the list index and not the cell size: index 0 is 2 x 2, and RunAverage adds the 2.
// Ending with 1 makes the caller run the filter; 0 makes it return without a run.
BOOL DLGPROCAVERAGE(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            PlaceWindow(dialog, 1);
            // Strings 237-243: "2 x 2 Pixels" to "8 x 8 Pixels".
            for (WORD id = IDS_CELL_FIRST; id <= IDS_CELL_LAST; ++id) {
                char text[32] = {};
                if (LoadString(Shell().instance, id, text, int16_t(sizeof text)) > 0)
                    SendDlgItemMessage(dialog, ID_CELL_SIZES, CB_ADDSTRING, 0, PtrToLParam(text));
            }
            // The remembered entry can be selected only after the strings are in the list.
            SendDlgItemMessage(dialog, ID_CELL_SIZES, CB_SETCURSEL, WPARAM(FilterRemembered().averageChoice),
                               0);
            return TRUE;
        }
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case IDOK: {
                    const LRESULT choice = SendDlgItemMessage(dialog, ID_CELL_SIZES, CB_GETCURSEL, 0, 0);
                    // Without a selection the list answers CB_ERR, which is negative. The
                    // remembered choice then stays, and the dialog still ends with 1, so the
                    // filter runs with the earlier size.
                    if (choice >= 0 && choice <= 6) FilterRemembered().averageChoice = int16_t(choice);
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

// The size can be scrolled or typed. Scrolling writes the text field too, so OK reads just that
// field and covers both ways.
BOOL DLGPROCMOSAIC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            PlaceWindow(dialog, 1);
            mosaicValue = FilterRemembered().mosaicSize;
            InitScroll(dialog, ID_MOSAIC_BAR, ID_MOSAIC_TEXT, MOSAIC_MIN, MOSAIC_MAX, mosaicValue, FALSE);
            return TRUE;
        case WM_HSCROLL:
            // The scroll code comes in wParam and the thumb position in the low word of lParam.
            // The result is already within 2 to 50 when the bar and the text are updated.
            mosaicValue =
                ScrollStep(WORD(wParam), int16_t(LOWORD(lParam)), mosaicValue, 10, MOSAIC_MIN, MOSAIC_MAX);
            SetScrollPos(GetDlgItem(dialog, ID_MOSAIC_BAR), SB_CTL, mosaicValue, TRUE);
            SetDlgItemInt(dialog, ID_MOSAIC_TEXT, UINT(mosaicValue), FALSE);
            return TRUE;
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case IDOK: {
                    BOOL read = FALSE;
                    const UINT value = GetDlgItemInt(dialog, ID_MOSAIC_TEXT, &read, FALSE);
                    // read is FALSE for an empty or non-numeric field. Typed text has not passed
                    // through ScrollStep, so its range is checked here.
                    if (!read || value < UINT(MOSAIC_MIN) || value > UINT(MOSAIC_MAX)) {
                        ShowMessage(dialog, IDS_VALUE_RANGE, DWORD(MOSAIC_MIN), DWORD(MOSAIC_MAX));
                        // The dialog stays open after the message, so the user can correct the
                        // number.
                        return TRUE;
                    }
                    FilterRemembered().mosaicSize = int16_t(value);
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

// The sign of the depth chooses the direction and 0 means no effect, so OK is enabled only while
// the value is not 0. A page step is 2, against 10 in the mosaic dialog, because the range is only
// -8 to 8.
BOOL DLGPROCEMBOSS(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            PlaceWindow(dialog, 1);
            embossValue = FilterRemembered().embossDepth;
            InitScroll(dialog, ID_EMBOSS_BAR, ID_EMBOSS_TEXT, EMBOSS_MIN, EMBOSS_MAX, embossValue, TRUE);
            // Needed at the start as well, since a remembered depth of 0 would otherwise leave OK
            // enabled until the first scroll.
            EnableWindow(GetDlgItem(dialog, IDOK), embossValue != 0);
            return TRUE;
        case WM_HSCROLL:
            embossValue =
                ScrollStep(WORD(wParam), int16_t(LOWORD(lParam)), embossValue, 2, EMBOSS_MIN, EMBOSS_MAX);
            SetScrollPos(GetDlgItem(dialog, ID_EMBOSS_BAR), SB_CTL, embossValue, TRUE);
            SetDlgItemInt(dialog, ID_EMBOSS_TEXT, UINT(WORD(embossValue)), TRUE);
            // Scrolling can pass through 0, so the button is set again after every step: from 1,
            // one line up disables it and a second enables it at -1.
            EnableWindow(GetDlgItem(dialog, IDOK), embossValue != 0);
            return TRUE;
        case WM_COMMAND:
            switch (int16_t(wParam)) {
                case IDOK:
                    // The working value is stored without a range check, because ScrollStep has
                    // limited every scrolled value and the text field is not read back.
                    FilterRemembered().embossDepth = embossValue;
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        // Closing the window counts as Cancel: the caller gets 0 and the remembered depth stays.
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace fotrel
