// The preferences record, the Preferences dialog (308) and the monitor
// gamma tables that every displayed colour passes through.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "editor/display/display.h"
#include "editor/helper/helper.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

// Edits a copy of the preferences in a dialog and, on OK, checks it, stores it in the settings and
// applies it to the screen. Gammas are whole numbers of hundredths; they become three 256-entry
// tables that are handed to the display code, after which cached palettes are dropped and the
// views repainted. BuildMonitorGamma reads the gammas from the settings, so they must be stored
// there first. CmdPreferences then compares the new record with the old one and refreshes rulers,
// undo, tool box and palettes.
constexpr WORD DIALOG_PREFERENCES = 308;
enum PreferenceControl : int16_t {
    ID_UNIT = 81,
    ID_GAMMA_EDIT = 1005,
    ID_SYSTEM_PALETTE = 1006,
    ID_BACKGROUND = 1007,
    ID_UNDO = 1008,
    ID_PRESERVE_IMAGE = 1009,
    ID_HICOLOR_DITHER = 1010,
    ID_SCREEN_GAMMA = 1011,
    ID_IMAGE_DIR = 1070,
    ID_RECENT_COUNT = 1071,
};
constexpr WORD STRING_ILLEGAL_NUMBER = 2003;     // "Illegal number."
constexpr WORD STRING_RANGE_TEXTS = 2011;        // "Value must be within range (%s - %s)."
constexpr WORD STRING_BAD_PATH = 750;            // "Specified path is invalid."
// The order is that of Preferences::unit: the index chosen in the combo box is stored as the unit,
// so 0 is Pixel, 1 Inch and 2 Cm.
constexpr WORD UNIT_STRINGS[3] = {97, 95, 96};   // "Pixel", "Inch", "Cm"
constexpr const char* UNIT_FALLBACK[3] = {"Pixel", "Inch", "Cm"};
constexpr int32_t GAMMA_LIMIT = 800;             // gamma x 100 must stay below
constexpr int16_t IMAGE_DIR_EDIT_CHARS = 80;

// The dialog's working state: a copy of the preferences and what the
// fields hold that is not in it yet.
struct PreferenceDialog {
    Preferences work;
    bool directoryEdited;
    // Kept apart from work.screenGamma, which takes it over only when OK succeeds.
    bool gammaChecked;
};
thread_local PreferenceDialog dialogState{};

// The shell's separator wins when it is set; otherwise the Windows profile is asked, and an empty
// entry there gives a point.
char DecimalSeparator() noexcept
{
    if (Shell().decimalSeparator) return Shell().decimalSeparator;
    char text[4];
    GetProfileString("intl", "sDecimal", ".", text, int16_t(sizeof(text)));
    return text[0] ? text[0] : '.';
}

// Copies the tables as they stand, so it has to run after GammaTable has filled them.
GammaTables CurrentGamma() noexcept
{
    const SettingsState& s = Settings();
    GammaTables g{};
    std::memcpy(g.red, s.gammaRed, 256);
    std::memcpy(g.green, s.gammaGreen, 256);
    std::memcpy(g.blue, s.gammaBlue, 256);
    return g;
}

// A box with two texts for the two "%s" of its string (a range of
// gammas), shown as the other message boxes are.
void ShowRangeTexts(HWND dialog, const char* low, const char* high) noexcept
{
    // Nothing is shown while another message box is up; the caller refuses the value all the same.
    if (Shell().messageBoxCount > 0) return;
    char format[160], text[260];
    if (LoadString(Shell().instance, STRING_RANGE_TEXTS, format, int16_t(sizeof(format))) <= 0)
        std::strcpy(format, "Value must be within range (%s - %s).");
    const WsArg args[] = {WsArg(low), WsArg(high)};
    wvsprintfn(text, sizeof(text), format, args);
    MessageBoxEnter();
    MessageBox(dialog, text, Shell().captionText[0] ? Shell().captionText : "Fotrel Pro",
               MB_OK | MB_ICONEXCLAMATION | (InSendMessage() ? MB_SYSTEMMODAL : 0));
    MessageBoxLeave();
}

// Each document's cached gamma copy of its palette is made again when next shown.
void DropGammaPalettes() noexcept
{
    int16_t docs[TABLE_SLOTS_DOCUMENTS + 1];
    const int16_t n = DocList(docs);
    for (int16_t i = 0; i < n; ++i) {
        DocScope d(docs[i]);
        if (!d) continue;
        // The cached handle can be the document's own palette, and deleting it then would destroy
        // that one too.
        if (d->gammaPalette && d->gammaPalette != d->palette) DeleteObject(d->gammaPalette);
        d->gammaPalette = HPALETTE{};
    }
}

// The document windows: children of the MDI client that no window owns.
template <class F>
int16_t ForEachDocWindow(F&& f) noexcept
{
    int16_t n = 0;
    const HWND client = Shell().mdiClient;
    for (HWND w = client ? GetWindow(client, GW_CHILD) : HWND{}; w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;
        ++n;
        // The next window is looked up from w after f returns, so f must not destroy or reorder w.
        f(w);
    }
    return n;
}

void ApplyScreenGamma() noexcept
{
    const HCURSOR old = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    // Comes first, because the ramp, the palettes and the repaints below all draw on the new
    // tables.
    BuildMonitorGamma();
    const DisplayState& display = DispState();
    switch (display.displayClass) {
        case DISPLAY_16:
            // The ramp table is refilled with the gamma; a gray document shows it at once.
            if (display.onVga && Shell().activeView) {
                if (ViewImageType(Shell().activeView) == IMAGE_GRAY) VgaRampLoad();
                else VgaRampRestore();
            }
            break;
        case DISPLAY_256:
            DropGammaPalettes();
            break;
        case DISPLAY_TRUE:
        case DISPLAY_HI:
            // The views that draw through a palette are repainted below; the
            // others (RGB and gray images) pass their colours through the
            // gamma tables directly and are repainted here.
            DropGammaPalettes();
            ForEachDocWindow([](HWND w) {
                if (ViewGetInfo(w, VI_VIEW_PALETTE) != 0) return;
                const HWND canvas{WORD(ViewGetInfo(w, VI_CANVAS))};
                if (canvas) InvalidateRect(canvas, nullptr, TRUE);
            });
            break;
        default:
            break;
    }
    ViewInvalidateAll();
    SetCursor(old);
}

void InitDialog(HWND dialog) noexcept
{
    PreferenceDialog& d = dialogState;
    d.work = Settings().preferences;
    d.directoryEdited = false;
    d.gammaChecked = d.work.screenGamma != 0;
    for (int i = 0; i < 3; ++i) {
        const char* text = Text(UNIT_STRINGS[i]);
        SendDlgItemMessage(dialog, ID_UNIT, CB_ADDSTRING, 0, PtrToLParam(text && text[0] ? text : UNIT_FALLBACK[i]));
    }
    // A stored unit above 2 has no entry in the list, so the first one is shown.
    SendDlgItemMessage(dialog, ID_UNIT, CB_SETCURSEL, WPARAM(d.work.unit <= 2 ? d.work.unit : 0), 0);
    const WORD displayClass = WORD(Shell().displayClass);
    // Where an option does not apply its control is disabled, which leaves the value in the work
    // copy alone. OK then stores it unchanged for a display that uses it.
    if (displayClass == DISPLAY_256) {
        CheckDlgButton(dialog, ID_SYSTEM_PALETTE, d.work.systemPalette);
        CheckDlgButton(dialog, ID_BACKGROUND, d.work.background);
    } else {
        EnableWindow(GetDlgItem(dialog, ID_SYSTEM_PALETTE), FALSE);
        EnableWindow(GetDlgItem(dialog, ID_BACKGROUND), FALSE);
    }
    CheckDlgButton(dialog, ID_UNDO, d.work.undo);
    CheckDlgButton(dialog, ID_PRESERVE_IMAGE, d.work.preserveImage);
    CheckDlgButton(dialog, ID_SCREEN_GAMMA, d.gammaChecked);
    EnableWindow(GetDlgItem(dialog, ID_GAMMA_EDIT), d.gammaChecked);
    if (displayClass == DISPLAY_HI) CheckDlgButton(dialog, ID_HICOLOR_DITHER, d.work.highColorDither);
    else EnableWindow(GetDlgItem(dialog, ID_HICOLOR_DITHER), FALSE);
    char text[16];
    GammaToText(text, d.work.gamma);
    SetDlgItemText(dialog, ID_GAMMA_EDIT, text);
    SendDlgItemMessage(dialog, ID_IMAGE_DIR, EM_LIMITTEXT, IMAGE_DIR_EDIT_CHARS, 0);
    SetDlgItemText(dialog, ID_IMAGE_DIR, d.work.imageDir);
    SendDlgItemMessage(dialog, ID_RECENT_COUNT, EM_LIMITTEXT, 2, 0);
    std::snprintf(text, sizeof(text), "%u", unsigned(Settings().recentMax));
    // Filling an edit field sends EN_CHANGE just as typing does, so the directory field has marked
    // itself as edited by now.
    SetDlgItemText(dialog, ID_RECENT_COUNT, text);
    // The field filled in just now is not an edit of the user's.
    d.directoryEdited = false;
    PlaceWindow(dialog, 1);
}

// The dialog procedure uses the result without a null test, so each control it toggles through
// this method needs a case here.
WORD* WorkFlag(int16_t id) noexcept
{
    Preferences& w = dialogState.work;
    switch (id) {
        case ID_SYSTEM_PALETTE: return &w.systemPalette;
        case ID_BACKGROUND: return &w.background;
        case ID_UNDO: return &w.undo;
        case ID_PRESERVE_IMAGE: return &w.preserveImage;
        case ID_HICOLOR_DITHER: return &w.highColorDither;
        default: return nullptr;
    }
}

// One character is enough for the answer, hence the tiny buffer. Blanks count as text.
bool FieldHasText(HWND dialog, int16_t id) noexcept
{
    char text[4];
    return GetDlgItemText(dialog, id, text, int16_t(sizeof(text))) > 0;
}

// A directory typed into the dialog: a full path with a drive that the
// directory listing accepts.
bool DirectoryValid(HWND dialog, const char* dir) noexcept
{
    // Setting bit 0x20 folds the drive letter to lower case. The tests stop at the first mismatch,
    // so a shorter string is not read past its end. "C:\" passes, while "C:temp" and "\temp" do
    // not.
    if (!(((dir[0] | 0x20) >= 'a' && (dir[0] | 0x20) <= 'z') && dir[1] == ':' && dir[2] == '\\')) return false;
    // Listed with a pattern of its own, the path must name a directory:
    // alone, its last name would be taken as the pattern.
    char search[144];
    const size_t n = std::strlen(dir);
    // Room for the longest ending, a backslash with "*.*", and the terminator. Paths of up to 138
    // characters pass.
    if (n + 5 >= sizeof(search)) return false;
    std::strcpy(search, dir);
    // "C:\" becomes "C:\*.*" and "C:\IMG" becomes "C:\IMG\*.*". The drive test above ensures at
    // least three characters, so dir[n - 1] exists.
    std::strcpy(search + n, dir[n - 1] == '\\' ? "*.*" : "\\*.*");
    // DlgDirList may alter the string it is given, so it gets the copy. Control 0 means no list
    // box is filled, and only the result counts.
    return DlgDirList(dialog, search, 0, 0, 0) != 0;
}

// OK, steps 1 to 7; false keeps the dialog open.
bool Confirm(HWND dialog) noexcept
{
    PreferenceDialog& d = dialogState;
    Preferences& w = d.work;
    char text[124];

    GetDlgItemText(dialog, ID_GAMMA_EDIT, text, 21);
    const int32_t gamma = TextToGamma(text);
    // Checked even while gamma correction is off. Unreadable text arrives as 0 and gets the same
    // range message; "7.99" gives 799 and passes, "8" gives 800 and does not.
    if (gamma <= 0 || gamma >= GAMMA_LIMIT) {
        ShowRangeTexts(dialog, "0.01", "7.99");
        DlgFocusEdit(dialog, ID_GAMMA_EDIT);
        return false;
    }

    GetDlgItemText(dialog, ID_RECENT_COUNT, text, 8);
    int count = 0;
    char extra = 0;
    // The %c catches anything after the number: "5" converts one item and passes, "5x" converts
    // two and is refused. "12" converts one item but lies outside 1 to 9.
    if (std::sscanf(text, "%d%c", &count, &extra) != 1 || count < 1 || count > 9) {
        ShowMessage(dialog, STRING_ILLEGAL_NUMBER, DWORD(0), DWORD(0));
        DlgFocusEdit(dialog, ID_RECENT_COUNT);
        return false;
    }

    char dir[sizeof(w.imageDir)] = "";
    // An untouched directory is not tested, so a stored path that is currently out of reach does
    // not block OK. An emptied field is accepted and clears imageDir.
    if (d.directoryEdited) {
        GetDlgItemText(dialog, ID_IMAGE_DIR, text, int16_t(sizeof(w.imageDir)));
        const char* start = text;
        while (*start == ' ') ++start;
        std::strcpy(dir, start);
        if (dir[0] && !DirectoryValid(dialog, dir)) {
            ShowMessage(dialog, STRING_BAD_PATH, DWORD(0), DWORD(0));
            DlgFocusEdit(dialog, ID_IMAGE_DIR);
            return false;
        }
        std::strcpy(w.imageDir, dir);
    }

    w.screenGamma = d.gammaChecked ? 1 : 0;
    w.gamma = WORD(gamma);
    w.recentNames = WORD(count);
    SettingsState& s = Settings();
    s.preferences = w;
    s.preferencesConfirmed = true;
    Shell().unit = w.unit;
    // The selection tools read preserveImage from the preferences.
    SettingsApplyDisplayOptions();
    if (d.directoryEdited && dir[0]) DirSetCurrent(dir);

    SetRecentMax(int16_t(count));

    // With correction off the tables get 100, which changes no colour, while w.gamma keeps the
    // typed value for the next time the dialog opens.
    const WORD applied = w.screenGamma ? w.gamma : WORD(100);
    s.gammaR = s.gammaG = s.gammaB = applied;
    WriteGammaSettings();

    // Must follow the assignment of the three gammas, from which it rebuilds the tables.
    ApplyScreenGamma();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Monitor gamma

void GammaTable(WORD gamma, BYTE* table) noexcept
{
    if (!table) return;
    // Filled directly, since the power formula cuts off fractions and rounding errors could make
    // an entry one too low.
    if (gamma == 100) {
        for (int i = 0; i < 256; ++i) table[i] = BYTE(i);
        return;
    }
    // A gamma of 0 is taken as 1 to avoid dividing by zero. For gamma 200 the exponent is 0.5, so
    // entry 64 becomes 255 x 0.501 = 127.75, cut to 127; entries 0 and 255 keep their values.
    const double exponent = 100.0 / double(gamma == 0 ? 1 : gamma);
    for (int i = 0; i < 256; ++i) table[i] = BYTE(int(255.0 * std::pow(double(i) / 255.0, exponent)));
}

void BuildMonitorGamma() noexcept
{
    SettingsState& s = Settings();
    GammaTable(s.gammaR, s.gammaRed);
    GammaTable(s.gammaG, s.gammaGreen);
    GammaTable(s.gammaB, s.gammaBlue);
    // The screen output keeps its own copy; its palettes and tables follow.
    DisplaySetGamma(CurrentGamma());
}

// The buffer must hold at least 12 characters. With a point as separator 220 gives " 2.20" and 5
// gives " 0.05"; TextToGamma skips the leading blank when reading it back.
void GammaToText(char* buffer, WORD gamma) noexcept
{
    if (!buffer) return;
    std::snprintf(buffer, 12, "%2u%c%02u", unsigned(gamma / 100), DecimalSeparator(), unsigned(gamma % 100));
}

// Returns hundredths, and 0 for null, empty or unreadable text. "2.2" gives 220, and "0.5" loses
// its leading zero and gives 50.
int32_t TextToGamma(const char* text) noexcept
{
    if (!text) return 0;
    const char separator = DecimalSeparator();
    const char* p = text;
    while (*p == ' ') ++p;
    while (*p == '0') ++p;
    if (!*p) return 0;
    int64_t whole = 0;
    // Digits are ignored once the number passes the 32-bit limit, so neither this loop nor the
    // multiplication by 100 can overflow 64 bits.
    for (; *p >= '0' && *p <= '9'; ++p)
        if (whole < 0x7FFFFFFF) whole = whole * 10 + (*p - '0');
    int64_t fraction = 0;
    if (*p == separator || *p == '.') {
        ++p;
        int digits = 0;
        // Only two decimals count and the rest are dropped without rounding: "2.209" gives 220.
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < 2) fraction = fraction * 10 + (*p - '0');
        // A single decimal means tenths, so the 2 in "2.2" becomes 20.
        if (digits == 1) fraction *= 10;
    }
    // Anything left over, even a trailing blank, makes the whole text unreadable.
    if (*p) return 0;
    const int64_t value = whole * 100 + fraction;
    return value > 0x7FFFFFFF ? int32_t(0x7FFFFFFF) : int32_t(value);
}

// Saves the gammas in force. After Confirm they are 100 each while correction is off, whatever was
// typed.
void WriteGammaSettings() noexcept
{
    const SettingsState& s = Settings();
    IniWriteNumber("UI", "ScreenGamma", s.preferences.screenGamma);
    IniWriteNumber("UI", "GammaR", s.gammaR);
    IniWriteNumber("UI", "GammaG", s.gammaG);
    IniWriteNumber("UI", "GammaB", s.gammaB);
}

int16_t ApplyGrayPalette(HPALETTE palette) noexcept
{
    // The colour panel's views take it or choose again; the tool box's
    // swatch view follows the documents' palettes elsewhere.
    ColorPanelApplyGrayPalette(palette);
    const bool common = Settings().preferences.systemPalette != 0;
    // The result counts all document windows, including those whose palette is left alone.
    return ForEachDocWindow([&](HWND w) {
        const int16_t type = ViewImageType(w);
        if (type == IMAGE_GRAY) {
            ViewSetPalette(w, palette);
        } else if (type >= IMAGE_INDEXED && type <= IMAGE_SCREEN16) {
            const int16_t doc = ViewGetDoc(w);
            HPALETTE own{};
            // The document is released at the end of this statement, before the view gets its
            // palette. If it cannot be reached, own stays null.
            if (DocScope d(doc); d) own = d->palette;
            // With the common palette on, indexed views share the cube; without a cube each falls
            // back to its document's own palette.
            ViewSetPalette(w, common && DispState().tables.cube ? DispState().tables.cube : own);
        }
    });
}

// ---------------------------------------------------------------------------
// The dialog

BOOL DLGPROCPREFERENCE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            return TRUE;
        case WM_COMMAND: {
            const int16_t id = int16_t(wParam);
            const WORD code = HIWORD(lParam);
            switch (id) {
                case ID_UNIT:
                    if (code == CBN_SELCHANGE) {
                        const LRESULT sel = SendDlgItemMessage(dialog, ID_UNIT, CB_GETCURSEL, 0, 0);
                        // A negative result means nothing is selected, and the unit then stays as
                        // it was.
                        if (sel >= 0 && sel <= 2) dialogState.work.unit = WORD(sel);
                    }
                    return TRUE;
                case ID_SYSTEM_PALETTE:
                case ID_BACKGROUND:
                case ID_UNDO:
                case ID_PRESERVE_IMAGE:
                case ID_HICOLOR_DITHER: {
                    WORD* flag = WorkFlag(id);
                    *flag = *flag ? 0 : 1;
                    CheckDlgButton(dialog, id, *flag);
                    return TRUE;
                }
                case ID_SCREEN_GAMMA:
                    dialogState.gammaChecked = !dialogState.gammaChecked;
                    CheckDlgButton(dialog, ID_SCREEN_GAMMA, dialogState.gammaChecked);
                    EnableWindow(GetDlgItem(dialog, ID_GAMMA_EDIT), dialogState.gammaChecked);
                    return TRUE;
                case ID_GAMMA_EDIT:
                case ID_RECENT_COUNT:
                    // OK needs text in both fields; whether the numbers are valid is checked only
                    // in Confirm.
                    if (code == EN_CHANGE)
                        EnableWindow(GetDlgItem(dialog, IDOK),
                                     FieldHasText(dialog, ID_GAMMA_EDIT) && FieldHasText(dialog, ID_RECENT_COUNT));
                    return TRUE;
                case ID_IMAGE_DIR:
                    if (code == EN_CHANGE) dialogState.directoryEdited = true;
                    return TRUE;
                case IDOK:
                    if (Confirm(dialog)) EndDialog(dialog, 1);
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

int16_t CmdPreferences(HWND frame) noexcept
{
    // A copy and not a reference, because Confirm overwrites the settings and the comparison below
    // would find no difference.
    const Preferences before = Settings().preferences;
    if (RunDialog(Shell().instance, DIALOG_PREFERENCES, frame, DLGPROCPREFERENCE) != 1) return 0;
    const Preferences& p = Settings().preferences;
    if (p.unit != before.unit) {
        // The rulers show the new unit at once.
        ForEachDocWindow([](HWND w) {
            if (IsIconic(w)) return;
            const HDC dc = GetDC(w);
            ViewPaintRulers(w, dc);
            ReleaseDC(w, dc);
        });
    }
    // Runs after every OK, even when the undo option was not changed.
    UndoReset(p.undo ? UNDO_RESET_ON : UNDO_RESET_OFF);
    // The tool box goes back to the frame's right edge.
    {
        RECT client{};
        GetClientRect(Shell().frameWindow, &client);
        ToolBoxPlace(Shell().frameWindow, client.right);
    }
    if (Shell().displayClass == DISPLAY_256) {
        const DisplayTables& t = DispState().tables;
        ApplyGrayPalette(p.systemPalette ? t.gray16 : t.gray128);
        // In the remaining case, background on without the system palette, only the active view's
        // canvas is repainted, and without erasing it first.
        if (p.systemPalette || !p.background) {
            ViewInvalidateAll();
        } else if (Shell().activeView) {
            const HWND canvas = HWND(WORD(ViewGetInfo(Shell().activeView, VI_CANVAS)));
            if (canvas) InvalidateRect(canvas, nullptr, FALSE);
        }
    }
    return 1;
}

void CmdPreferences() noexcept { CmdPreferences(Shell().frameWindow); }

}  // namespace fotrel
