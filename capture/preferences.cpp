// The Preferences dialog (PREFERENCE) on a working copy of the preference
// words, its colour samples and the custom colour from the common colour
// dialog; on OK the FILMGRAB1_PREF keys, the recent files trimmed, and the
// new background of the frame and the view.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr WORD SAMPLES = 5;
constexpr LONG FILE_NAMES_MIN = 1, FILE_NAMES_MAX = RECENT_LIMIT;
constexpr COLORREF DIALOG_GRAY = RGB(192, 192, 192);

// The dialog's working copy, its custom-colour brush and where its samples lie.
struct PrefDialog {
    ShellPrefs work;
    ShellPrefs before;
    LONG fileNames;
    HBRUSH customBrush;
    RECT samples[SAMPLES];
};
thread_local PrefDialog dialogState{};

// The preference each check box toggles.
struct CheckKey {
    int16_t id;
    WORD ShellPrefs::*field;
};
constexpr CheckKey CHECKS[] = {
    {IDC_PREF_AUTOPLAY, &ShellPrefs::autoPlay}, {IDC_PREF_DISPFRAMES, &ShellPrefs::dispFrames},
    {IDC_PREF_TOOLTOP, &ShellPrefs::toolTop},   {IDC_PREF_BACK, &ShellPrefs::back},
    {IDC_PREF_SETTING, &ShellPrefs::setting},   {IDC_PREF_SPLICON, &ShellPrefs::splicon},
};

HBRUSH SampleBrush(WORD i) noexcept
{
    static constexpr int STOCK[SAMPLES - 1] = {BLACK_BRUSH, DKGRAY_BRUSH, GRAY_BRUSH, LTGRAY_BRUSH};
    if (i < SAMPLES - 1) return HBRUSH(GetStockObject(STOCK[i]));
    return dialogState.customBrush ? dialogState.customBrush : HBRUSH(GetStockObject(NULL_BRUSH));
}

void DeleteCustomBrush() noexcept
{
    if (dialogState.customBrush) DeleteObject(dialogState.customBrush);
    dialogState.customBrush = HBRUSH{};
}

void OnInit(HWND dialog) noexcept
{
    const ShellState& s = Cap();
    PrefDialog& d = dialogState;
    CapWindowPlace(dialog, PLACE_CENTRE);
    d.work = d.before = s.prefs;
    for (const CheckKey& c : CHECKS)
        SendDlgItemMessage(dialog, c.id, BM_SETCHECK, d.work.*c.field ? 1 : 0, 0);
    EnableWindow(GetDlgItem(dialog, IDC_PREF_DISPFRAMES), s.statusShown != 0);
    EnableWindow(GetDlgItem(dialog, IDC_PREF_TOOLTOP), s.panelShown != 0);
    CheckRadioButton(dialog, IDC_PREF_BLACK, IDC_PREF_CUSTOM, int16_t(d.work.backgroundColor));
    EnableWindow(GetDlgItem(dialog, IDC_PREF_PICK), d.work.backgroundColor == IDC_PREF_CUSTOM);
    if (!CapHasSplicon()) {
        d.work.splicon = 0;
        SendDlgItemMessage(dialog, IDC_PREF_SPLICON, BM_SETCHECK, 0, 0);
        EnableWindow(GetDlgItem(dialog, IDC_PREF_SPLICON), FALSE);
    }
    DeleteCustomBrush();
    d.customBrush = CreateSolidBrush(COLORREF(d.work.customColor));
    for (WORD i = 0; i < SAMPLES; ++i) {
        RECT r{};
        if (const HWND sample = GetDlgItem(dialog, int16_t(IDC_PREF_SAMPLE_FIRST + i))) {
            GetWindowRect(sample, &r);
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ScreenToClient(dialog, &a);
            ScreenToClient(dialog, &b);
            r = RECT{a.x, a.y, b.x, b.y};
        }
        d.samples[i] = r;
    }
}

// Each sample sunk into the dialog and filled with its colour.
void PaintSamples(HWND dialog) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(dialog, &ps);
    const HPEN gray = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    for (WORD i = 0; i < SAMPLES; ++i) {
        const RECT& r = dialogState.samples[i];
        if (r.right <= r.left || r.bottom <= r.top) continue;
        const HGDIOBJ old = SelectObject(dc, gray ? gray : HPEN(GetStockObject(BLACK_PEN)));
        MoveTo(dc, r.left, int16_t(r.bottom - 1));
        LineTo(dc, r.left, r.top);
        LineTo(dc, r.right, r.top);
        SelectObject(dc, HPEN(GetStockObject(WHITE_PEN)));
        MoveTo(dc, int16_t(r.right - 1), int16_t(r.top + 1));
        LineTo(dc, int16_t(r.right - 1), int16_t(r.bottom - 1));
        LineTo(dc, r.left, int16_t(r.bottom - 1));
        SelectObject(dc, old);
        const RECT inside{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1),
                          int16_t(r.bottom - 1)};
        FillRect(dc, &inside, SampleBrush(i));
    }
    if (gray) DeleteObject(gray);
    EndPaint(dialog, &ps);
}

BOOL OnCtlColor(WPARAM wParam, LPARAM lParam) noexcept
{
    const WORD kind = HIWORD(lParam);
    if (kind != CTLCOLOR_BTN && kind != CTLCOLOR_DLG && kind != CTLCOLOR_STATIC) return FALSE;
    SetBkColor(HDC(WORD(wParam)), DIALOG_GRAY);
    const int16_t id = kind == CTLCOLOR_DLG ? 0 : int16_t(GetWindowWord(HWND(LOWORD(lParam)), GWW_ID));
    // The samples' own paint shows through.
    if (kind == CTLCOLOR_STATIC && id >= IDC_PREF_SAMPLE_FIRST &&
        id < IDC_PREF_SAMPLE_FIRST + int16_t(SAMPLES))
        return BOOL(WORD(GetStockObject(NULL_BRUSH)));
    return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
}

void OnSampleClick(HWND dialog, LPARAM lParam) noexcept
{
    const POINT p{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    for (WORD i = 0; i < SAMPLES; ++i) {
        if (!PtInRect(&dialogState.samples[i], p)) continue;
        const int16_t radio = int16_t(IDC_PREF_BLACK + i);
        CheckRadioButton(dialog, IDC_PREF_BLACK, IDC_PREF_CUSTOM, radio);
        PostMessage(dialog, WM_COMMAND, WPARAM(radio),
                    MAKELPARAM(WORD(GetDlgItem(dialog, radio)), BN_CLICKED));
        return;
    }
}

void PickColor(HWND dialog) noexcept
{
    PrefDialog& d = dialogState;
    COLORREF colour = COLORREF(d.work.customColor);
    if (CapChooseColor(dialog, &colour) != 1) return;
    d.work.customColor = colour;
    DeleteCustomBrush();
    d.customBrush = CreateSolidBrush(colour);
    InvalidateRect(dialog, &d.samples[SAMPLES - 1], FALSE);
}

void OnOk(HWND dialog) noexcept
{
    ShellState& s = Cap();
    PrefDialog& d = dialogState;
    d.work.fileNames = WORD(std::clamp<LONG>(d.fileNames, FILE_NAMES_MIN, FILE_NAMES_MAX));
    if (d.work.toolTop != d.before.toolTop && s.panelWindow)
        PostMessage(s.panelWindow, WM_COMMAND, CMD_PANEL_RELAYOUT, 0);
    if (d.work.display != s.prefs.display && s.frameWindow)
        SendMessage(s.frameWindow, WM_COMMAND, CMD_DISPLAY_CAPTURING, 0);
    s.prefs = d.work;
    DeleteCustomBrush();
    EndDialog(dialog, 1);
}

bool OnCommand(HWND dialog, WPARAM id, LPARAM lParam) noexcept
{
    PrefDialog& d = dialogState;
    for (const CheckKey& c : CHECKS) {
        if (int16_t(id) != c.id) continue;
        if (HIWORD(lParam) == BN_CLICKED) d.work.*c.field = d.work.*c.field ? 0 : 1;
        return true;
    }
    switch (id) {
        case IDC_PREF_BLACK:
        case IDC_PREF_DKGRAY:
        case IDC_PREF_GRAY:
        case IDC_PREF_LTGRAY:
        case IDC_PREF_CUSTOM:
            d.work.backgroundColor = WORD(id);
            EnableWindow(GetDlgItem(dialog, IDC_PREF_PICK), id == IDC_PREF_CUSTOM);
            return true;
        case IDC_PREF_PICK:
            PickColor(dialog);
            return true;
        case IDOK:
            OnOk(dialog);
            return true;
        case IDCANCEL:
            DeleteCustomBrush();
            EndDialog(dialog, 0);
            return true;
        default:
            return false;
    }
}

void WriteKey(const char* key, LONG value) noexcept
{
    char number[16];
    wsprintf(number, "%ld", value);
    WritePrivateProfileString(SECTION_PREF, key, number, SHELL_INI);
}

}  // namespace

BOOL CALLBACK PREFERENCEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    PrefDialog& d = dialogState;
    if (message == WM_INITDIALOG) d.fileNames = Cap().prefs.fileNames;
    // The number of file names kept is checked first; a refusal keeps the dialog.
    if (!CapDlgNumberField(dialog, message, wParam, lParam, FILE_NAMES_MIN, FILE_NAMES_MAX, FALSE, 0,
                           IDC_PREF_FILENAMES, &d.fileNames))
        return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            OnInit(dialog);
            if (IsWindowEnabled(GetDlgItem(dialog, IDC_PREF_TOOLTOP))) {
                SetFocus(GetDlgItem(dialog, IDC_PREF_TOOLTOP));
                return FALSE;
            }
            return TRUE;
        case WM_PAINT:
            PaintSamples(dialog);
            return TRUE;
        case WM_CTLCOLOR:
            return OnCtlColor(wParam, lParam);
        case WM_LBUTTONDOWN:
            OnSampleClick(dialog, lParam);
            return TRUE;
        case WM_COMMAND:
            return OnCommand(dialog, wParam, lParam) ? TRUE : FALSE;
        default:
            return FALSE;
    }
}

int16_t CapPrefRun(HWND owner) noexcept
{
    ShellState& s = Cap();
    const DLGPROC proc = MakeProcInstance(PREFERENCEDLGPROC, s.instance);
    const int16_t result = DialogBox(s.instance, "PREFERENCE", owner, proc);
    FreeProcInstance(proc);
    if (result != 1) return result;
    const ShellPrefs& p = s.prefs;
    WriteKey("AutoPlay", p.autoPlay);
    WriteKey("DispFrames", p.dispFrames);
    WriteKey("ToolTop", p.toolTop);
    WriteKey("Back", p.back);
    WriteKey("Setting", p.setting);
    WriteKey("Splicon", p.splicon);
    WriteKey("FileNames", p.fileNames);
    WriteKey("BackgroundColor", p.backgroundColor);
    WriteKey("CustomColor", LONG(p.customColor));
    CapRecentTrim();
    s.backgroundBrush = CapBackgroundBrush();
    for (const HWND w : {s.viewWindow, s.frameWindow}) {
        if (!w) continue;
        SetClassWord(w, GCW_HBRBACKGROUND, WORD(s.backgroundBrush));
        InvalidateRect(w, nullptr, TRUE);
    }
    return result;
}

HBRUSH CapBackgroundBrush() noexcept
{
    ShellState& s = Cap();
    switch (s.prefs.backgroundColor) {
        case IDC_PREF_BLACK:
            return HBRUSH(GetStockObject(BLACK_BRUSH));
        case IDC_PREF_GRAY:
            return HBRUSH(GetStockObject(GRAY_BRUSH));
        case IDC_PREF_LTGRAY:
            return HBRUSH(GetStockObject(LTGRAY_BRUSH));
        case IDC_PREF_CUSTOM: {
            // The classes let go of the old custom brush before it is deleted.
            if (s.customBrush) {
                const HBRUSH gray = HBRUSH(GetStockObject(GRAY_BRUSH));
                if (s.viewWindow) SetClassWord(s.viewWindow, GCW_HBRBACKGROUND, WORD(gray));
                if (s.frameWindow) SetClassWord(s.frameWindow, GCW_HBRBACKGROUND, WORD(gray));
                DeleteObject(s.customBrush);
            }
            s.customBrush = CreateSolidBrush(COLORREF(s.prefs.customColor));
            return s.customBrush ? s.customBrush : HBRUSH(GetStockObject(GRAY_BRUSH));
        }
        default:
            return HBRUSH(GetStockObject(DKGRAY_BRUSH));
    }
}

int16_t CapChooseColor(HWND owner, COLORREF* colour) noexcept
{
    if (!colour) return 0;
    // Sixteen custom colours: a gray ramp from white down.
    COLORREF custom[CUSTOM_COLOR_COUNT];
    for (int i = 1; i <= CUSTOM_COLOR_COUNT; ++i) {
        const BYTE g = BYTE((17 - i) * 255 / 16);
        custom[i - 1] = RGB(g, g, g);
    }
    CHOOSECOLOR cc{};
    cc.lStructSize = CHOOSECOLOR_SIZE_16;
    cc.hwndOwner = owner;
    cc.rgbResult = *colour;
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColor(&cc)) return 0;
    *colour = cc.rgbResult;
    return 1;
}

}  // namespace filmgrab
