// Edit > Resolution: dialog 421 sets the document's nominal resolution to
// the display's, the current printer's or a typed value; no pixel changes.
#include <cstdio>
#include <cstring>

#include "editor/document/document.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "gdi/gdi.h"
#include "geometry.h"
#include "kernel/profile.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

// Runs a modal dialog whose return value is the chosen resolution in pixels per inch, or 0 on
// cancel, and writes a positive result to the document of the active view. The dialog procedure
// keeps its working values in one static record, refilled on WM_INITDIALOG, while a second static
// record remembers the last accepted choice between runs. Values are held per inch throughout;
// per-centimetre figures exist only in the controls and in the remembered typed number.
constexpr WORD DLG_RESOLUTION = 421;
constexpr int16_t ID_CURRENT = 33, ID_DISPLAY = 40, ID_PRINTER = 41, ID_USER = 42, ID_DISPLAY_VALUE = 45,
                  ID_PRINTER_VALUE = 46, ID_USER_VALUE = 71;
constexpr WORD IDS_BAD_NUMBER = 2003, IDS_RANGE_INT = 2004;

struct ResolutionWork {
    int16_t current = 72, display = 72, printer = 0;  // per inch; printer 0: none
    int16_t radio = ID_DISPLAY;
    bool perCm = false;
    bool programWrites = false;
};
ResolutionWork& Work() noexcept
{
    static ResolutionWork w;
    return w;
}

// Divides by 2.54 in integers, rounding to nearest and never below 1: 72 gives 7327 / 254 = 28,
// and 96 gives 9727 / 254 = 38.
int16_t PerCm(int16_t perInch) noexcept
{
    return int16_t(std::max((perInch * 100 + 127) / 254, 1));
}

// Keeps the stored choice, the radio buttons and the enabled controls in step. OK is disabled only
// while the typed value is chosen and its field is empty; whether the text is a valid number is
// tested when OK is pressed.
void Check(HWND dialog, int16_t radio) noexcept
{
    Work().radio = radio;
    CheckRadioButton(dialog, ID_DISPLAY, ID_USER, radio);
    const bool user = radio == ID_USER;
    EnableWindow(GetDlgItem(dialog, ID_USER_VALUE), user);
    EnableWindow(GetDlgItem(dialog, IDOK),
                 !user || GetWindowTextLength(GetDlgItem(dialog, ID_USER_VALUE)) > 0);
}

}  // namespace

// Read when the dialog opens and written when OK succeeds, so a cancelled dialog leaves the
// remembered choice as it was.
ResolutionSettingsRecord& ResolutionSettings() noexcept
{
    static ResolutionSettingsRecord r;
    return r;
}

BOOL DLGPROCRESOLUTION(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ResolutionWork& w = Work();
    ResolutionSettingsRecord& s = ResolutionSettings();
    switch (message) {
        case WM_INITDIALOG: {
            const HWND view = Shell().activeView;
            w.current = std::max<int16_t>(DocGetInfo(ViewGetDoc(view), DI_X_RESOLUTION), 1);
            w.display = std::max<int16_t>(Shell().logPixelsX, 1);
            int16_t across = 0, down = 0;
            w.printer = PrinterPixelsPerInch(&across, &down) ? across : int16_t(0);
            w.perCm = Shell().unit == 2;
            if (!w.printer) {
                EnableWindow(GetDlgItem(dialog, ID_PRINTER), FALSE);
                ShowWindow(GetDlgItem(dialog, ID_PRINTER_VALUE), SW_HIDE);
                ShowWindow(GetDlgItem(dialog, 123), SW_HIDE);
            }
            if (w.perCm)
                for (int16_t id = 121; id <= 124; ++id) SetDlgItemText(dialog, id, "Pixels/cm");
            auto shown = [&](int16_t v) { return UINT(w.perCm ? PerCm(v) : v); };
            SetDlgItemInt(dialog, ID_CURRENT, shown(w.current), FALSE);
            SetDlgItemInt(dialog, ID_DISPLAY_VALUE, shown(w.display), FALSE);
            if (w.printer) SetDlgItemInt(dialog, ID_PRINTER_VALUE, shown(w.printer), FALSE);
            // Setting the text makes the edit control send EN_CHANGE before the call returns; the
            // flag stops the handler from taking that for typing and selecting ID_USER.
            w.programWrites = true;
            SetDlgItemInt(dialog, ID_USER_VALUE, UINT(s.user), FALSE);
            w.programWrites = false;
            // A remembered printer choice falls back to the display when no printer resolution is
            // available, so OK can't return a printer value of 0.
            Check(dialog, s.radio == ID_PRINTER && !w.printer ? int16_t(ID_DISPLAY) : s.radio);
            PlaceWindow(dialog, 1);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_DISPLAY:
                case ID_PRINTER:
                    Check(dialog, int16_t(LOWORD(wParam)));
                    return TRUE;
                case ID_USER:
                    Check(dialog, ID_USER);
                    DlgFocusEdit(dialog, ID_USER_VALUE);
                    return TRUE;
                case ID_USER_VALUE:
                    // 16-bit Windows passes the notification code in the high word of lParam.
                    // Typing selects the user radio button by itself.
                    if (HIWORD(lParam) == EN_CHANGE && !w.programWrites) {
                        CheckRadioButton(dialog, ID_DISPLAY, ID_USER, ID_USER);
                        w.radio = ID_USER;
                        EnableWindow(GetDlgItem(dialog, IDOK),
                                     GetWindowTextLength(GetDlgItem(dialog, ID_USER_VALUE)) > 0);
                    }
                    return TRUE;
                case IDOK: {
                    int16_t result = w.display;
                    if (w.radio == ID_PRINTER) result = w.printer;
                    if (w.radio == ID_USER) {
                        BOOL ok = FALSE;
                        const UINT v = GetDlgItemInt(dialog, ID_USER_VALUE, &ok, FALSE);
                        // Both limits describe the same range: 4800 per inch is 480127 / 254 =
                        // 1890 per centimetre.
                        const UINT max = w.perCm ? 1890 : 4800;
                        // Empty or non-numeric text fails here, while 0 converts and is caught by
                        // the range test. Either way the dialog stays open and nothing is
                        // remembered.
                        if (!ok) {
                            ShowMessage(dialog, IDS_BAD_NUMBER, 0, 0);
                            DlgFocusEdit(dialog, ID_USER_VALUE);
                            return TRUE;
                        }
                        if (v < 1 || v > max) {
                            ShowMessage(dialog, IDS_RANGE_INT, 1, max);
                            DlgFocusEdit(dialog, ID_USER_VALUE);
                            return TRUE;
                        }
                        // The number is remembered as typed, in the unit on show, but the result
                        // is per inch: 38 per centimetre becomes 9702 / 100 = 97.
                        s.user = int16_t(v);
                        result = w.perCm ? int16_t(std::max<UINT>((v * 254 + 50) / 100, 1)) : int16_t(v);
                    }
                    s.radio = w.radio;
                    EndDialog(dialog, result);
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

void CmdResolution() noexcept
{
    const HWND view = Shell().activeView;
    if (!view || !IsWindow(view)) return;
    const int16_t r = RunDialog(Shell().instance, DLG_RESOLUTION, Shell().frameWindow, DLGPROCRESOLUTION);
    // Cancel returns 0 and leaves here, before the undo state or the document is touched.
    if (r <= 0) return;
    UndoReset(UNDO_RESET_DISCARD);
    const int16_t doc = ViewGetDoc(view);
    int16_t image = 0;
    {
        DocScope d(doc);
        if (!d) return;
        d->xResolution = d->yResolution = r;
        // Copied out because the document is reachable through d only inside this block.
        image = d->image;
    }
    BufSetModified(image, BI_MODIFIED, 1);
    // The rulers' scale changes with the resolution.
    HWND windows[16]{};
    const int16_t n = DocCountViews(view, windows);
    // The second bound keeps the loop inside the array even if the returned count is larger than
    // 16.
    for (int16_t i = 0; i < n && i < 16; ++i)
        if (ViewGetInfo(windows[i], VI_RULERS)) InvalidateRect(windows[i], nullptr, TRUE);
    StatusShowImageInfo(view);
}

}  // namespace fotrel
