// The Open AVI File and Save AVI File dialogs: the common file dialogs with
// the program's templates and hooks. The Open dialog previews the selected
// movie through the MCI device in a small area, plays and mutes it, shows
// its facts, browses through NBROWSE and offers to give a misnamed AVI file
// its extension; the Save dialog checks the name, asks before replacing a
// file and runs the Save Options on a scratch copy of the movie's settings.
#include <algorithm>
#include <cstring>

#include "capture.h"
#include "outside/outside.h"
#include "videolib/browse/browse.h"

namespace filmgrab {

namespace {

// Drives two modal dialogs through hook procedures that see each message before the common dialog
// does and return TRUE to keep it from it. The calling functions put a state record on their
// stack, publish it through a file-wide pointer while the dialog runs, and put the earlier pointer
// back afterwards. In the Open dialog a change of the name field leads to a probe of the file, the
// enabling of buttons and a preview that moves between none, still and playing; OK then reads its
// verdict from which buttons are enabled. The Save dialog hands back a name that passed its own
// checks, and keeps option changes off the movie until they are confirmed. Path helpers below turn
// typed text into full names for both.
constexpr char AVI_EXTENSION[] = ".avi";
constexpr char AVI_PATTERN[] = "*.avi";
constexpr int16_t PLAY_BUTTON_WIDTH = 32, PLAY_BUTTON_HEIGHT = 28, PLAY_BUTTON_LEFT = 42;
constexpr size_t TITLE_CHARS = 256;

// Lives on the stack of CapFileOpenDialog. PREVIEW_NONE goes with a device of 0, while
// PREVIEW_STILL and PREVIEW_PLAYING both mean that a device is open, so PreviewOpen and
// PreviewClose change the two together.
struct OpenDialogState {
    MovieRecord* request = nullptr;
    char* scratch = nullptr;                    // text buffer for the rename question
    // The name NameChanged took last, stored even if it is a pattern or no readable movie;
    // "&Info..." and the rename work from it.
    char previewed[MOVIE_FILENAME_CHARS] = {};
    DWORD probe = 0;                            // MAKELONG(width, height), or 0: not a readable AVI
    MCIDEVICEID device = 0;
    WORD state = PREVIEW_NONE;
    // Null until OpenInit and again after OpenFinish. EN_CHANGE is ignored while it is null, so
    // text set in the name field at the end starts no new preview.
    HWND playButton{};
    RECT area{};                                // the preview area's first rectangle, dialog client
};

// The movie belongs to the caller and the scratch record to CapFileSaveAsDialog. The accepted name
// stays empty until SaveOk has passed one, so an empty name means that nothing was chosen.
struct SaveDialogState {
    MovieRecord* movie = nullptr;
    MovieRecord* scratch = nullptr;
    char accepted[MOVIE_FILENAME_CHARS] = {};
};

// The hooks find their state here. CapFileOpenDialog and CapFileSaveAsDialog set these before the
// common dialog starts, and a hook called while its pointer is null leaves the message alone.
OpenDialogState* openState = nullptr;
SaveDialogState* saveState = nullptr;

bool HasWildcard(LPCSTR s) noexcept { return std::strpbrk(s, "*?") != nullptr; }

bool FileExists(LPCSTR path) noexcept
{
    // OF_EXIST opens the file and closes it again, so there is no handle to release.
    OFSTRUCT of{};
    return OpenFile(path, &of, OF_EXIST) != HFILE_ERROR;
}

LPCSTR FilePart(LPCSTR path) noexcept
{
    // The name starts after the last backslash or colon, whichever comes later: "c:\films\a.avi"
    // and "c:a.avi" both give "a.avi". A path that ends in a backslash gives an empty string. The
    // result points into the argument and lives as long as it does.
    const char* slash = std::strrchr(path, '\\');
    const char* colon = std::strrchr(path, ':');
    const char* after = std::max(slash ? slash + 1 : path, colon ? colon + 1 : path);
    return after;
}

// The current directory as the dialog left it, in ANSI.
void CurrentDir(LPSTR dir, size_t size) noexcept
{
    dir[0] = 0;
    char oem[MOVIE_FILENAME_CHARS] = {};
    // The C library returns the directory in the OEM character set, while the names from the
    // dialog are ANSI. If the call fails the result is an empty string.
    if (_getcwd(oem, int16_t(sizeof oem))) OemToAnsi(oem, oem);
    // lstrcpyn takes a signed 16-bit count, so larger sizes are held to 0x7FFF here and in the
    // name routines below.
    lstrcpyn(dir, oem, int16_t(std::min<size_t>(size, 0x7FFF)));
}

// The box with a path put into a format that holds one %s.
int16_t AskWithPath(HWND owner, int16_t stringId, LPCSTR path, UINT style) noexcept
{
    // The text buffer has room for a full format and a full path together, so a long path does not
    // cut off the question.
    char format[CAP_MESSAGE_CHARS] = {}, text[CAP_MESSAGE_CHARS + MOVIE_FILENAME_CHARS] = {};
    lstrcpyn(format, CapText(stringId), int16_t(sizeof format));
    const WsArg args[1] = {WsArg(path)};
    wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args, 1));
    return CapMsgBoxRaw(owner, text, CapText(CAP_CAPTION_STRING), style);
}

void ShowOpenInEditor(HWND owner, LPCSTR path) noexcept
{
    AskWithPath(owner, IDS_OPEN_IN_EDITOR, path, MB_OK | MB_ICONINFORMATION);
}

// The directory of a chosen file, as InitDir keeps it: a drive's root keeps its backslash.
void WriteInitDir(LPCSTR section, LPCSTR path) noexcept
{
    char dir[MOVIE_FILENAME_CHARS] = {};
    lstrcpyn(dir, path, int16_t(sizeof dir));
    char* leaf = const_cast<char*>(FilePart(dir));
    // A name without a directory part leaves the stored InitDir as it was.
    if (leaf == dir) return;
    // For "c:\a.avi" the name begins at offset 3 and the cut leaves "c:\"; without the backslash
    // "c:" would mean the drive's current directory. "c:\films\a.avi" loses its backslash and
    // gives "c:\films", and "c:a.avi" gives "c:".
    if (leaf - dir == 3 && dir[1] == ':') *leaf = 0;                     // "c:\"
    else if (leaf > dir && leaf[-1] == '\\') leaf[-1] = 0;
    else *leaf = 0;
    WritePrivateProfileString(section, "InitDir", dir, SHELL_INI);
}

void ReadInitDir(LPCSTR section, LPSTR dir, size_t size) noexcept
{
    GetPrivateProfileString(section, "InitDir", "", dir, int16_t(size), SHELL_INI);
    // A missing entry and an empty one look alike here, and both fall back to the system
    // directory.
    if (!dir[0]) GetSystemDirectory(dir, UINT(size));
}

// String 1 with its last character, the separator, made NUL everywhere.
void BuildFilter(LPSTR filter, size_t size) noexcept
{
    // One byte is held back so that the list can end in two NULs even if the string fills the
    // buffer.
    lstrcpyn(filter, CapText(IDS_FILE_FILTER), int16_t(size - 1));
    const size_t n = std::strlen(filter);
    if (n == 0) return;
    // The common dialog wants pairs of strings with an empty string at the end. With "|" as the
    // separator, "Movies|*.avi|" becomes "Movies", "*.avi" and, from its last separator and the
    // terminator, the closing double NUL.
    const char separator = filter[n - 1];
    for (size_t i = 0; i < n; ++i)
        if (filter[i] == separator) filter[i] = 0;
    filter[n] = 0;
}

// ---- The Open dialog's preview ------------------------------------------------

HWND Area(HWND dialog) noexcept { return GetDlgItem(dialog, IDC_OPEN_PREVIEW); }

void SetPlayLook(OpenDialogState& o, bool playing) noexcept
{
    if (o.playButton) SendMessage(o.playButton, SBM_SETSTATE, playing ? 1 : 0, 0);
}

void PreviewPlay(HWND dialog, OpenDialogState& o) noexcept
{
    // Playing starts from the still state alone. If the device refuses, state and button stay as
    // they were; at the movie's end the MM_MCINOTIFY case of the hook brings the state back to
    // still.
    if (o.state != PREVIEW_STILL || !o.device) return;
    if (MciPreviewPlay(o.device, dialog) == 0) {
        o.state = PREVIEW_PLAYING;
        SetPlayLook(o, true);
    }
}

void PreviewStop(OpenDialogState& o) noexcept
{
    // The guard lets callers stop the preview without asking first whether it plays.
    if (o.state != PREVIEW_PLAYING) return;
    MciPreviewStop(o.device);
    o.state = PREVIEW_STILL;
    SetPlayLook(o, false);
}

void PreviewClose(HWND dialog, OpenDialogState& o) noexcept
{
    // Stopping comes first because it needs the device that is closed next. A second call finds
    // nothing open and only resets the look and repaints, which is why both OpenFinish and
    // WM_DESTROY can call this.
    PreviewStop(o);
    if (o.device) MciPreviewClose(o.device);
    o.device = 0;
    o.state = PREVIEW_NONE;
    SetPlayLook(o, false);
    if (const HWND area = Area(dialog)) InvalidateRect(area, nullptr, TRUE);
}

void PreviewOpen(HWND dialog, OpenDialogState& o) noexcept
{
    // One command moves the preview on by a step: nothing open leads to a still frame, a still
    // frame to playing, and playing back to still.
    switch (o.state) {
        case PREVIEW_NONE: {
            // The area is sized to the movie before the device is opened on it; if that fails it
            // goes back to its full rectangle for the placeholder.
            PreviewFitFrame(dialog, TRUE);
            o.device = MciPreviewOpen(o.previewed, Area(dialog));
            if (!o.device) {
                PreviewFitFrame(dialog, FALSE);
                // "&Info..." stays enabled here. That pair, information on and play off, is how
                // OpenOk recognizes a file that probes as AVI but that the device would not open,
                // and it leads to the rename question.
                if (o.playButton) EnableWindow(o.playButton, FALSE);
                return;
            }
            // The check box command reaches a device that is already open and no other, so each
            // new device has to be given the setting here.
            if (IsDlgButtonChecked(dialog, IDC_OPEN_MUTE)) MciPreviewSetMute(o.device, TRUE);
            MciPreviewUpdate(o.device, Area(dialog));
            o.state = PREVIEW_STILL;
            // The same command once more finds the state still and so starts playing. It is
            // posted, so this call has finished before the second step begins.
            if (IsDlgButtonChecked(dialog, IDC_OPEN_AUTOPLAY)) PostMessage(dialog, WM_COMMAND, IDC_OPEN_PREVIEW_OPEN, 0);
            return;
        }
        case PREVIEW_STILL:
            PreviewPlay(dialog, o);
            return;
        default:
            PreviewStop(o);
            return;
    }
}

// Enables "&Info..." and the play button for a readable AVI only.
void SetReadable(HWND dialog, OpenDialogState& o, bool readable) noexcept
{
    EnableWindow(GetDlgItem(dialog, IDC_OPEN_INFO), readable);
    if (o.playButton) EnableWindow(o.playButton, readable);
}

void NameChanged(HWND dialog, OpenDialogState& o) noexcept
{
    char name[MOVIE_FILENAME_CHARS] = {};
    // A result of -2, an extension other than .avi, is still probed below, so a misnamed movie can
    // be recognized; -1 is a pattern and counts as unreadable.
    const int16_t r = FileDlgGetName(dialog, name, sizeof name);
    // A change that leads to the same full name, such as a different case or a trailing blank,
    // does not restart an open preview.
    if (lstrcmpi(name, o.previewed) == 0 && o.device) return;
    lstrcpyn(o.previewed, name, int16_t(sizeof o.previewed));
    o.probe = r == -1 || !name[0] ? 0 : AviProbe(name);
    SetReadable(dialog, o, o.probe != 0);
    // The old device must go before the command below is sent: with the state still at
    // PREVIEW_STILL the command would play the old movie instead of opening the new one.
    PreviewClose(dialog, o);
    if (o.probe) SendMessage(dialog, WM_COMMAND, IDC_OPEN_PREVIEW_OPEN, 0);
    else PreviewFitFrame(dialog, FALSE);
}

void PaintFrame(HWND dialog, const OpenDialogState& o) noexcept
{
    PAINTSTRUCT ps{};
    // The hook answers WM_PAINT with TRUE, so this BeginPaint is what validates the dialog;
    // without it the message would keep coming back.
    const HDC dc = BeginPaint(dialog, &ps);
    const RECT r = o.area;
    const HPEN dark = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    const HPEN light = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    const HGDIOBJ old = SelectObject(dc, dark);
    // A sunken edge, dark at the left and top and light at the right and bottom, one pixel outside
    // the full area. It follows the stored rectangle, so it stays in place when the area window
    // shrinks to a movie. LineTo leaves out its end point, hence right + 1 to reach the column at
    // right.
    MoveTo(dc, int16_t(r.left - 1), int16_t(r.bottom));
    LineTo(dc, int16_t(r.left - 1), int16_t(r.top - 1));
    LineTo(dc, int16_t(r.right + 1), int16_t(r.top - 1));
    SelectObject(dc, light);
    MoveTo(dc, int16_t(r.right), int16_t(r.top));
    LineTo(dc, int16_t(r.right), int16_t(r.bottom));
    LineTo(dc, int16_t(r.left - 1), int16_t(r.bottom));
    // A pen must not be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(dark);
    DeleteObject(light);
    EndPaint(dialog, &ps);
}

// The preview area is an owner-drawn button: the device's frame, or the placeholder picture.
void DrawArea(const OpenDialogState& o, const DRAWITEMSTRUCT& item) noexcept
{
    if (o.device) {
        MciPreviewUpdate(o.device, item.hwndItem);
        return;
    }
    const HBITMAP picture = LoadBitmap(Cap().instance, MAKEINTRESOURCE(IDB_PREVIEW_PLACEHOLDER));
    const RECT& r = item.rcItem;
    // Without the placeholder bitmap the area is filled black, so it never keeps stale pixels.
    if (!picture) {
        FillRect(item.hDC, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
        return;
    }
    const HDC memory = CreateCompatibleDC(item.hDC);
    const HGDIOBJ old = SelectObject(memory, picture);
    BITMAP b{};
    GetObject(picture, sizeof b, &b);
    SetStretchBltMode(item.hDC, COLORONCOLOR);
    StretchBlt(item.hDC, r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top), memory, 0, 0,
               b.bmWidth, b.bmHeight, SRCCOPY);
    // The picture is loaded anew for each drawing, so it is freed here, after it has been taken
    // out of the memory context.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
}

void OpenInfo(HWND dialog, OpenDialogState& o) noexcept
{
    PreviewStop(o);
    // The caller's request record serves as work space for the reader and is reset on both ways
    // out, so no facts of a file that was merely looked at are returned with the choice.
    MovieRecord* r = o.request;
    if (!r) return;
    *r = MovieRecord{};
    lstrcpyn(r->fileName, o.previewed, int16_t(sizeof r->fileName));
    if (AviOpenFile(r) == 1) {
        CapDlgInformation(dialog, r);
        MovieClose(r);
        *r = MovieRecord{};
        return;
    }
    *r = MovieRecord{};
    // The probe passed but the reader refused the file. It now counts as unreadable, and the
    // disabled "&Info..." button makes OpenOk reject it too.
    o.probe = 0;
    SetReadable(dialog, o, false);
    PreviewClose(dialog, o);
    PreviewFitFrame(dialog, FALSE);
}

void OpenBrowse(HWND dialog, OpenDialogState& o) noexcept
{
    PreviewStop(o);
    MovieRecord* r = o.request;
    if (!r) return;
    static_assert(sizeof r->fileName >= nbrowse::NFD_PATH_BYTES);
    // The field is passed in both directions: it holds the pattern on the way in and the chosen
    // path on the way out.
    lstrcpyn(r->fileName, AVI_PATTERN, int16_t(sizeof r->fileName));
    int16_t result = nbrowse::NB_ERROR;
    const HINSTANCE lib = LoadLibrary("NBROWSE.DLL");
    // In 16-bit Windows a LoadLibrary result below 32 is an error code, not a module, and must not
    // be freed. Then, or if the ordinal is not found, the result stays NB_ERROR and the error box
    // appears.
    if (WORD(lib) >= 32) {
        if (const auto find = reinterpret_cast<nbrowse::NfdFindFileProc>(
                GetProcAddress(lib, MAKEINTRESOURCE(nbrowse::NBROWSE_ORD_NFDFINDFILE))))
            result = find(Cap().instance, dialog, r->fileName, 0);
        FreeLibrary(lib);
    }
    // Setting the text raises EN_CHANGE, so NameChanged probes and previews the file as if it had
    // been typed. A result of zero changes nothing.
    if (result > 0) SetDlgItemText(dialog, FILEDLG_NAME, r->fileName);
    else if (result < 0) CapShowBrowseError(dialog, IDC_OPEN_BROWSE, MB_ICONSTOP);
    r->fileName[0] = 0;
}

// The end of the dialog, by OK or Cancel: the preview goes and the check boxes are kept.
void OpenFinish(HWND dialog, OpenDialogState& o) noexcept
{
    PreviewClose(dialog, o);
    // Cleared after PreviewClose, which still resets the button's look, and before OpenOk writes a
    // new name into the field.
    o.playButton = HWND{};
    WritePrivateProfileString(SECTION_OPEN, "AutoPlay", IsDlgButtonChecked(dialog, IDC_OPEN_AUTOPLAY) ? "1" : "0",
                              SHELL_INI);
    WritePrivateProfileString(SECTION_OPEN, "Mute", IsDlgButtonChecked(dialog, IDC_OPEN_MUTE) ? "1" : "0", SHELL_INI);
}

// OK: TRUE keeps the dialog open, FALSE lets the common dialog finish.
UINT OpenOk(HWND dialog, OpenDialogState& o) noexcept
{
    ShellState& s = Cap();
    char name[MOVIE_FILENAME_CHARS] = {};
    if (FileDlgGetName(dialog, name, sizeof name) == -1) return FALSE;   // a pattern lists the files
    // NameChanged and OpenInfo leave their verdict in this button. Disabled means no readable AVI,
    // and the branch finds the reason to show: the editor has the file, the file is no AVI, or it
    // does not exist.
    if (!IsWindowEnabled(GetDlgItem(dialog, IDC_OPEN_INFO))) {
        if (CapAskEditorHasFile(name)) {
            ShowOpenInEditor(dialog, name);
            return TRUE;
        }
        s.errorCode = FileExists(name) ? CAPERR_NOT_AVI : CAPERR_NO_FILE;
        CapMsgShowError(dialog, IDS_OPEN_FAILED);
        return TRUE;
    }
    // The file probes as AVI but the device did not open it. With an .avi extension already there
    // a rename could not help, so that is an error; otherwise the new extension is offered.
    if (o.playButton && !IsWindowEnabled(o.playButton)) {
        // The dot is looked for in the file part, so one in a directory name is not taken for an
        // extension.
        const char* dot = std::strrchr(FilePart(name), '.');
        if (dot && lstrcmpi(dot, AVI_EXTENSION) == 0) {
            s.errorCode = CAPERR_NOT_AVI;
            CapMsgShowError(dialog, IDS_OPEN_FAILED);
            return TRUE;
        }
        if (AskWithPath(dialog, IDS_RENAME_AVI, name, MB_YESNO | MB_ICONQUESTION) != IDYES) return TRUE;
        char renamed[MOVIE_FILENAME_CHARS] = {};
        FileNameWithAviExt(o.previewed, renamed, sizeof renamed);
        // For "c:\films\clip.mov" the new name is "c:\films\clip.avi". The rename is refused if
        // that file exists or if the name would not change.
        if (lstrcmpi(renamed, o.previewed) == 0 || FileExists(renamed)) {
            CapMsgBoxRaw(dialog, CapText(IDS_FILE_EXISTS), CapText(CAP_CAPTION_STRING), MB_OK | MB_ICONSTOP);
            return TRUE;
        }
        // Closed before the rename so that no preview device holds the file under its old name.
        PreviewClose(dialog, o);
        char from[MOVIE_FILENAME_CHARS] = {}, to[MOVIE_FILENAME_CHARS] = {};
        lstrcpyn(from, o.previewed, int16_t(sizeof from));
        lstrcpyn(to, renamed, int16_t(sizeof to));
        // The DOS call gets OEM names. The upper case is made first because AnsiUpper works on
        // ANSI characters, and copies are used so that the ANSI names remain for the dialog.
        AnsiUpper(from);
        AnsiUpper(to);
        AnsiToOem(from, from);
        AnsiToOem(to, to);
        if (dos_rename(from, to) != 0) {
            s.errorCode = CAPERR_NOT_AVI;
            CapMsgShowError(dialog, IDS_OPEN_FAILED);
            return TRUE;
        }
        AnsiLower(renamed);
        // This has to precede the new text: it clears the play button, so the EN_CHANGE of the
        // next line does not open a preview in a dialog that is closing.
        OpenFinish(dialog, o);
        SetDlgItemText(dialog, FILEDLG_NAME, renamed);
        return FALSE;
    }
    OpenFinish(dialog, o);
    return FALSE;
}

UINT OpenCommand(HWND dialog, OpenDialogState& o, WORD id, WORD code) noexcept
{
    // TRUE means the command is dealt with here; FALSE passes it on to the common dialog, which
    // still has to do its own part for the name, the lists, OK and Cancel.
    switch (int16_t(id)) {
        case FILEDLG_NAME:
            if (code == EN_CHANGE && o.playButton) NameChanged(dialog, o);
            return FALSE;
        case FILEDLG_DIRS:
        case FILEDLG_DRIVES:
            // A new directory lists its files again: the name goes back to the pattern.
            if (o.previewed[0] && ((id == FILEDLG_DIRS && code == LBN_DBLCLK) ||
                                   (id == FILEDLG_DRIVES && code == CBN_SELCHANGE)))
                SetDlgItemText(dialog, FILEDLG_NAME, AVI_PATTERN);
            return FALSE;
        case IDC_OPEN_PREVIEW_OPEN:
            PreviewOpen(dialog, o);
            return TRUE;
        case IDC_OPEN_PLAY:
            if (code != SBN_RELEASED) return TRUE;   // the press is only shown
            // With nothing open the button only loses the pressed look it took on by itself.
            if (o.state == PREVIEW_STILL) PreviewPlay(dialog, o);
            else if (o.state == PREVIEW_PLAYING) PreviewStop(o);
            else SetPlayLook(o, false);
            return TRUE;
        case IDC_OPEN_STOP:
            PreviewStop(o);
            return TRUE;
        case IDC_OPEN_PREVIEW:
            if (code == BN_CLICKED && o.state == PREVIEW_PLAYING) PreviewStop(o);
            else if (code == BN_DOUBLECLICKED && o.state == PREVIEW_STILL) PreviewPlay(dialog, o);
            return TRUE;
        case IDC_OPEN_MUTE:
            if (o.device) MciPreviewSetMute(o.device, IsDlgButtonChecked(dialog, IDC_OPEN_MUTE));
            return FALSE;
        case IDC_OPEN_INFO:
            OpenInfo(dialog, o);
            return TRUE;
        case IDC_OPEN_BROWSE:
            OpenBrowse(dialog, o);
            return TRUE;
        case IDOK:
            return OpenOk(dialog, o);
        case IDCANCEL:
            OpenFinish(dialog, o);
            return FALSE;
        default:
            return FALSE;
    }
}

void OpenInit(HWND dialog, OpenDialogState& o) noexcept
{
    CapWindowPlace(dialog, PLACE_CENTRE_BELOW_CAPTION);
    RECT place{};
    GetWindowRect(GetDlgItem(dialog, IDC_OPEN_PLAY_PLACE), &place);
    // The template holds a control that marks the place. The button starts 42 pixels left of that
    // control's right edge and is 32 wide, which leaves 10 pixels to the right of it.
    POINT at{int16_t(place.right - PLAY_BUTTON_LEFT), place.top};
    ScreenToClient(dialog, &at);
    o.playButton = CapPanelMakeButton(dialog, IDC_OPEN_PLAY, at.x, at.y);
    if (o.playButton) {
        MoveWindow(o.playButton, at.x, at.y, PLAY_BUTTON_WIDTH, PLAY_BUTTON_HEIGHT, FALSE);
        EnableWindow(o.playButton, FALSE);
    }
    o.state = PREVIEW_NONE;
    o.previewed[0] = 0;
    RECT area{};
    GetWindowRect(Area(dialog), &area);
    POINT topLeft{area.left, area.top}, bottomRight{area.right, area.bottom};
    ScreenToClient(dialog, &topLeft);
    ScreenToClient(dialog, &bottomRight);
    // Taken once, while the area still has its size from the template. PreviewFitFrame moves the
    // window later and measures against this rectangle, in the client coordinates that MoveWindow
    // and the frame painting need.
    o.area = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    CheckDlgButton(dialog, IDC_OPEN_AUTOPLAY, GetPrivateProfileInt(SECTION_OPEN, "AutoPlay", 0, SHELL_INI) ? 1 : 0);
    CheckDlgButton(dialog, IDC_OPEN_MUTE, GetPrivateProfileInt(SECTION_OPEN, "Mute", 0, SHELL_INI) ? 1 : 0);
    EnableWindow(GetDlgItem(dialog, IDC_OPEN_INFO), FALSE);
}

// What both hooks do alike: drop-down lists close on a move or a click,
// and the backgrounds are light gray (the preview area's excepted).
bool CommonMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, UINT* result) noexcept
{
    switch (message) {
        case WM_MOVE:
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
            DlgCloseDropDown();
            // Returning false after closing the list lets the message go on, so the Open hook's
            // own WM_MOVE case still repaints the preview.
            return false;
        case WM_CTLCOLOR:
            // In the 16-bit message the low word of lParam is the control's window and the high
            // word its kind. For the preview area the message counts as handled with a result of
            // FALSE, so no gray brush is given.
            if (HWND(LOWORD(lParam)) == GetDlgItem(dialog, IDC_OPEN_PREVIEW)) {
                *result = FALSE;
                return true;
            }
            *result = UINT(CapDlgLightGray(wParam, lParam));
            return true;
        default:
            return false;
    }
}

// ---- The Save dialog -------------------------------------------------------------

void SaveRunOptions(HWND dialog, SaveDialogState& v) noexcept
{
    MovieRecord* movie = v.movie;
    MovieRecord* scratch = v.scratch;
    if (!movie || !scratch) return;
    // The options dialog works on a copy, so leaving it without OK changes neither the movie nor
    // the save plan.
    std::memcpy(static_cast<void*>(scratch), static_cast<const void*>(movie), sizeof(MovieRecord));
    BYTE* target = SavePlan().targetFormat;
    // The format to save in is kept in the save plan, not in the record. After an earlier
    // confirmation it is put into the copy, so the dialog opens with the last choice instead of
    // the movie's own format.
    if (movie->save.optionsConfirmed) std::memcpy(scratch->audioFormat, target, MOVIE_AUDIO_FORMAT_BYTES);
    if (CapDlgSaveOptions(dialog, scratch) != 1) return;
    if (movie->audioStreamCount) {
        // The chosen format moves to the plan and the copy gets the movie's own back before it
        // replaces the record. If the movie has 22 kHz sound and 11 kHz is picked, the plan says
        // 11 and the record still describes the 22 kHz data it came with. Swapping these two
        // copies would lose the choice.
        std::memcpy(target, scratch->audioFormat, MOVIE_AUDIO_FORMAT_BYTES);
        std::memcpy(scratch->audioFormat, movie->audioFormat, MOVIE_AUDIO_FORMAT_BYTES);
    }
    std::memcpy(static_cast<void*>(movie), static_cast<const void*>(scratch), sizeof(MovieRecord));
    movie->save.optionsConfirmed = 1;
}

UINT SaveOk(HWND dialog, SaveDialogState& v) noexcept
{
    char name[MOVIE_FILENAME_CHARS] = {};
    const int16_t r = FileDlgGetName(dialog, name, sizeof name);
    // A pattern goes on to the common dialog, which lists the matching files.
    if (r == -1) return FALSE;
    if (r == -2) {
        CapMsgBox(dialog, IDS_BAD_EXTENSION, nullptr);
        return TRUE;
    }
    if (CapAskEditorHasFile(name)) {
        ShowOpenInEditor(dialog, name);
        return TRUE;
    }
    if (FileExists(name)) {
        // The lower case is for the question alone; the accepted name keeps the form it came in.
        char shown[MOVIE_FILENAME_CHARS] = {};
        lstrcpyn(shown, name, int16_t(sizeof shown));
        AnsiLower(shown);
        if (AskWithPath(dialog, IDS_REPLACE_FILE, shown, MB_YESNO | MB_ICONQUESTION) != IDYES) return TRUE;
    }
    // CapFileSaveAsDialog returns this name rather than the common dialog's own buffer, so the
    // result is the very name that was checked here.
    lstrcpyn(v.accepted, name, int16_t(sizeof v.accepted));
    return FALSE;
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------

void FileMakeFullPath(LPCSTR name, LPCSTR currentDir, LPCSTR extension, LPSTR result, size_t size) noexcept
{
    if (!result || size == 0) return;
    // The result is emptied before the name is read, so the two must not share a buffer.
    result[0] = 0;
    if (!name) return;
    char n[MOVIE_FILENAME_CHARS * 2] = {}, dir[MOVIE_FILENAME_CHARS] = {}, ext[16] = {};
    // The name fills at most half of its buffer, which leaves room for the extension appended
    // below.
    lstrcpyn(n, name, int16_t(sizeof n / 2));
    lstrcpyn(dir, currentDir ? currentDir : "", int16_t(sizeof dir));
    lstrcpyn(ext, extension ? extension : "", int16_t(sizeof ext));
    AnsiLower(n);
    AnsiLower(dir);
    AnsiLower(ext);
    // The extension is added if the last part has no dot; a wildcard such as ".*" is not a real
    // extension and is left off.
    if (!std::strchr(FilePart(n), '.') && ext[0] && !HasWildcard(ext)) std::strcat(n, ext);
    char full[MOVIE_FILENAME_CHARS * 3] = {};
    // With the directory "c:\films" and the extension ".avi", "clip" gives "c:\films\clip.avi" and
    // "\clip" takes just the drive and gives "c:\clip.avi". A name with its own drive, such as
    // "d:clip.avi", is not joined to the directory.
    if (n[0] && n[1] == ':') {
        std::strcpy(full, n);
    } else if (n[0] == '\\') {
        if (dir[0] && dir[1] == ':') {
            full[0] = dir[0];
            full[1] = ':';
        }
        std::strcat(full, n);
    } else {
        std::strcpy(full, dir);
        const size_t d = std::strlen(full);
        // A root such as "c:\" already ends in a backslash and must not get a second one.
        if (d && full[d - 1] != '\\') std::strcat(full, "\\");
        std::strcat(full, n);
    }
    lstrcpyn(result, full, int16_t(std::min<size_t>(size, 0x7FFF)));
}

int16_t FileDlgCheckName(LPCSTR typed, LPCSTR currentDir, LPCSTR pattern, LPSTR full, size_t size) noexcept
{
    // Returns 0 for an acceptable name, -1 for a pattern, which is handed back as typed, and -2
    // for an extension other than .avi. In the -2 case the full path is filled in all the same,
    // and NameChanged relies on that. The output is emptied before the typed text is read, so they
    // need separate buffers.
    if (full && size) full[0] = 0;
    if (!typed) return 0;
    if (HasWildcard(typed)) {
        if (full && size) lstrcpyn(full, typed, int16_t(std::min<size_t>(size, 0x7FFF)));
        return -1;
    }
    int16_t result = 0;
    const char* dot = std::strrchr(FilePart(typed), '.');
    if (dot && lstrcmpi(dot, AVI_EXTENSION) != 0) result = -2;
    // The pattern without its star is the default extension: "*.avi" gives ".avi", so "clip"
    // becomes "clip.avi" with result 0, while "clip.mov" keeps its name and yields -2.
    const char* extension = pattern && pattern[0] == '*' ? pattern + 1 : "";
    FileMakeFullPath(typed, currentDir, extension, full, size);
    // A filter that lists every file lets any extension through.
    if (pattern && std::strlen(pattern) >= 3 && pattern[2] == '*') return 0;
    return result;
}

int16_t FileDlgGetName(HWND dialog, LPSTR buffer, size_t size) noexcept
{
    char typed[MOVIE_FILENAME_CHARS + 1] = {};
    GetDlgItemText(dialog, FILEDLG_NAME, typed, int16_t(MOVIE_FILENAME_CHARS));
    // Leading and trailing blanks are no part of a name.
    char* start = typed;
    while (*start == ' ') ++start;
    for (size_t n = std::strlen(start); n > 0 && start[n - 1] == ' '; --n) start[n - 1] = 0;
    char dir[MOVIE_FILENAME_CHARS] = {};
    // Read again on each call, so a name without a directory follows the folder the user has moved
    // to.
    CurrentDir(dir, sizeof dir);
    return FileDlgCheckName(start, dir, AVI_PATTERN, buffer, size);
}

void FileNameWithAviExt(LPCSTR name, LPSTR result, size_t size) noexcept
{
    if (!result || size == 0) return;
    char n[MOVIE_FILENAME_CHARS] = {};
    // Four bytes are held back for ".avi", so the longest name still fits with its terminator
    // after the extension is appended.
    lstrcpyn(n, name ? name : "", int16_t(sizeof n - 4));
    if (char* dot = const_cast<char*>(std::strrchr(FilePart(n), '.'))) *dot = 0;
    std::strcat(n, AVI_EXTENSION);
    lstrcpyn(result, n, int16_t(std::min<size_t>(size, 0x7FFF)));
}

void PreviewFitFrame(HWND dialog, BOOL on) noexcept
{
    OpenDialogState* o = openState;
    const HWND area = Area(dialog);
    // The state comes from the pointer of the running Open dialog; outside of one there is nothing
    // to fit.
    if (!o || !area) return;
    const RECT a = o->area;
    const LONG aw = a.right - a.left, ah = a.bottom - a.top;
    RECT r = a;
    const LONG w = LOWORD(o->probe), h = HIWORD(o->probe);
    // A movie smaller than the area keeps its size and is centred: 80 x 60 in an area of 120 x 90
    // gets margins of 20 and 15. With no probed size, or with the frame off, the full area is
    // used.
    if (on && w > 0 && h > 0) {
        LONG nw = w, nh = h;
        if (w > aw || h > ah) {
            // Compares the two shapes by cross-multiplying, without rounding. In 120 x 90, a movie
            // of 320 x 240 gives 28800 on both sides and takes the full width, so 120 x 90. One of
            // 240 x 320 gives 21600 against 38400 and is limited by the height: 240 * 90 / 320 =
            // 67 wide, 90 high, with 26 pixels to its left.
            if (w * ah < h * aw) {
                nh = ah;
                nw = w * ah / h;
            } else {
                nw = aw;
                nh = h * aw / w;
            }
        }
        r.left = int16_t(a.left + (aw - nw) / 2);
        r.top = int16_t(a.top + (ah - nh) / 2);
        r.right = int16_t(r.left + nw);
        r.bottom = int16_t(r.top + nh);
    }
    // The whole stored area is repainted in the dialog, not just the new window, so that no part
    // of a larger earlier frame stays around a smaller one.
    InvalidateRect(dialog, &o->area, TRUE);
    MoveWindow(area, r.left, r.top, int16_t(r.right - r.left), int16_t(r.bottom - r.top), TRUE);
}

void DlgCloseDropDown() noexcept
{
    HWND w = GetFocus();
    // The focus may rest on a combo box's edit: its parent is the box.
    for (int i = 0; i < 2 && w; ++i, w = GetParent(w)) {
        char name[32] = {};
        GetClassName(w, name, sizeof name);
        if (lstrcmpi(name, "ComboBox") == 0 || lstrcmpi(name, outside::NX_COMBOBOX_CLASS) == 0) {
            // The list is a window of its own and would stay behind when the dialog moves. The
            // search ends at the first combo box, whether it was open or not.
            if (SendMessage(w, CB_GETDROPPEDSTATE, 0, 0)) SendMessage(w, CB_SHOWDROPDOWN, FALSE, 0);
            return;
        }
    }
}

BOOL CapDlgLightGray(WPARAM wParam, LPARAM lParam) noexcept
{
    const WORD kind = HIWORD(lParam);
    // FALSE for the other kinds, edits and lists among them, leaves those controls their normal
    // colours.
    if (kind != CTLCOLOR_DLG && kind != CTLCOLOR_BTN && kind != CTLCOLOR_STATIC) return FALSE;
    // The text background has to match the brush, or labels would show as boxes of another colour.
    SetBkColor(HDC(WORD(wParam)), RGB(192, 192, 192));
    const HBRUSH brush = Cap().ltgrayBrush ? Cap().ltgrayBrush : HBRUSH(GetStockObject(LTGRAY_BRUSH));
    // WM_CTLCOLOR expects the brush handle as its result. The brush is shared or a stock object,
    // so the receiver must not delete it.
    return BOOL(WORD(brush));
}

// ---- The save options from the movie --------------------------------------------

void SaveOptionsFromMovie(MovieRecord* m) noexcept
{
    if (!m) return;
    SaveOptions& o = m->save;
    // At least 1, so that a header without a frame time does not divide by zero.
    const DWORD perFrame = std::max<DWORD>(m->mainHeader.dwMicroSecPerFrame, 1);
    // Doubling, adding one and halving rounds to the nearest rate: 66667 microseconds give 29,
    // then 30, then 15 frames a second, where a plain division would give 14.
    m->capture.frameRate = WORD((2000000 / perFrame + 1) / 2);
    o.dataRateKB = WORD(std::min<DWORD>(m->mainHeader.dwMaxBytesPerSec / 1024, 0xFFFF));
    o.keyFrameEvery = WORD(std::min<DWORD>(MovieKeyFrameSpacing(m), 0xFFFF));
    o.audioPackEvery = WORD(std::min<DWORD>(MovieAudioSpacing(m), 0xFFFF));
    o.padForCdRom = (m->mainHeader.dwFlags & 0x400) ? 0 : 1;
    o.optionFlags = 0;
    o.targetDrive = -1;
    // A movie with sound alone has no video header to read, so the options for video are left
    // untouched.
    if (m->videoStreamCount == 0) {
        o.dataTrack = SAVE_TRACK_AUDIO;
        return;
    }
    const DWORD handler = m->videoHeader.fccHandler;
    const int16_t found = handler ? CompressorFind(handler) : -1;
    // The stored index counts from one, and 0 stands for no compressor: a find at position 0 is
    // kept as 1, and -1 becomes 0.
    o.compressorIndex = WORD(found >= 0 ? found + 1 : 0);
    const BITMAPINFOHEADER& f = m->Format();
    if (o.compressorIndex) {
        o.sourceFormats = DecompressorFormats(m);
    } else if (f.biCompression == BI_RGB || f.biCompression == BI_RLE8) {
        // The same bit is set in the low and the high byte: 0x0101 for 8 bits, 0x0202 for 16 and
        // 0x0404 for 24. Other depths give 0.
        const WORD bits = f.biBitCount == 8 ? 257 : f.biBitCount == 16 ? 514 : f.biBitCount == 24 ? 1028 : 0;
        o.sourceFormats = o.chosenFormat = bits;
    } else {
        o.sourceFormats = DecompressorFormats(m);
    }
    const DWORD quality = m->videoHeader.dwQuality;
    // The header counts quality up to 10000 and the options in percent, so 7500 becomes 75. A
    // larger value, such as the all-ones default of AVI, is no percentage; the codec is then asked
    // for its own default.
    o.quality = WORD(quality / 100);
    if (quality > 10000 && o.compressorIndex && Cap().stillDecoder) {
        DWORD preferred = 0;
        if (ICSendMessage(Cap().stillDecoder, ICM_GETDEFAULTQUALITY, PtrToLParam(&preferred), 0) == ICERR_OK)
            o.quality = WORD(preferred / 100);
    }
    o.dataTrack = m->audioStreamCount ? SAVE_TRACK_BOTH : SAVE_TRACK_VIDEO;
    if (o.dataTrack == SAVE_TRACK_BOTH) o.optionFlags |= SAVE_OPTION_INTERLEAVE;
}

// ---- The dialogs -----------------------------------------------------------------------

UINT CALLBACK FILEOPENHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // CommonMessage goes first and ends the call if it handled the message. WM_MOVE comes back
    // unhandled and reaches the case below.
    OpenDialogState* o = openState;
    if (!o) return FALSE;
    UINT result = FALSE;
    if (CommonMessage(dialog, message, wParam, lParam, &result)) return result;
    switch (message) {
        case WM_INITDIALOG:
            OpenInit(dialog, *o);
            return TRUE;
        case WM_COMMAND:
            return OpenCommand(dialog, *o, WORD(wParam), HIWORD(lParam));
        case MM_MCINOTIFY:
            // Success is reported when the movie has run to its end. The check of the state drops
            // a notice that arrives after the user has already stopped it. The rewind makes the
            // next play start at the beginning.
            if (wParam == MCI_NOTIFY_SUCCESSFUL && o->state == PREVIEW_PLAYING) {
                PreviewStop(*o);
                MciPreviewRewind(o->device);
                InvalidateRect(Area(dialog), nullptr, FALSE);
            }
            return TRUE;
        case WM_DRAWITEM: {
            const auto* item = LParamToPtr<const DRAWITEMSTRUCT>(lParam);
            if (!item || item->CtlID != UINT(IDC_OPEN_PREVIEW)) return FALSE;
            DrawArea(*o, *item);
            return TRUE;
        }
        case WM_PAINT:
            PaintFrame(dialog, *o);
            return TRUE;
        case WM_MOVE:
        case WM_QUERYNEWPALETTE:
        case WM_PALETTECHANGED:
            // The device's frame depends on the window's position and the palette, so it is drawn
            // again through DrawArea.
            if (o->device) InvalidateRect(Area(dialog), nullptr, FALSE);
            return FALSE;
        case WM_ACTIVATE:
            if (wParam == WA_INACTIVE) PreviewStop(*o);
            return FALSE;
        case WM_DESTROY:
            // Covers a dialog that is closed without OK or Cancel. After OpenFinish there is no
            // device left and the call does little.
            PreviewClose(dialog, *o);
            o->playButton = HWND{};
            return FALSE;
        default:
            return FALSE;
    }
}

UINT CALLBACK FILESAVEHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    SaveDialogState* v = saveState;
    if (!v) return FALSE;
    UINT result = FALSE;
    if (CommonMessage(dialog, message, wParam, lParam, &result)) return result;
    switch (message) {
        case WM_INITDIALOG:
            CapWindowPlace(dialog, PLACE_CENTRE_BELOW_CAPTION);
            if (v->movie) {
                // Each Save dialog starts from options derived from the movie, not from those of
                // an earlier save. The plan starts with the movie's own audio format, so without a
                // visit to the options the sound keeps its format.
                SaveOptionsFromMovie(v->movie);
                v->movie->save.optionsConfirmed = 0;
                std::memcpy(SavePlan().targetFormat, v->movie->audioFormat, MOVIE_AUDIO_FORMAT_BYTES);
            }
            return TRUE;
        case WM_COMMAND:
            if (wParam == WPARAM(IDC_SAVE_OPTIONS)) {
                SaveRunOptions(dialog, *v);
                return TRUE;
            }
            if (wParam == IDOK) return SaveOk(dialog, *v);
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t CapFileOpenDialog(HWND owner, WORD command, MovieRecord* request) noexcept
{
    (void)command;
    if (!request) return 0;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SCRATCH_BLOCK_BYTES);
    char* scratch = block ? static_cast<char*>(GlobalLock(block)) : nullptr;
    if (!scratch) {
        if (block) GlobalFree(block);
        return 0;
    }
    char dir[MOVIE_FILENAME_CHARS] = {}, filter[64] = {}, title[TITLE_CHARS] = {};
    ReadInitDir(SECTION_OPEN, dir, sizeof dir);
    request->fileName[0] = 0;
    BuildFilter(filter, sizeof filter);
    // The state may live on the stack because the common dialog is modal and returns before this
    // function does.
    OpenDialogState state{};
    state.request = request;
    state.scratch = scratch;
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = Cap().instance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    // The buffer is the record's field, and the dialog is told its real size.
    ofn.lpstrFile = request->fileName;
    ofn.nMaxFile = sizeof request->fileName;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = dir;
    // lpstrDefExt takes the extension without its dot, so the first character of the string is
    // skipped.
    ofn.lpstrDefExt = CapText(IDS_AVI_EXTENSION) + 1;
    ofn.lpTemplateName = "MYFILEOPENORD";
    ofn.lpfnHook = FILEOPENHOOKPROC;
    ofn.Flags = OFN_SHAREAWARE | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    // The previous pointer is kept and put back, so it never points to this state once the
    // function has returned.
    OpenDialogState* before = openState;
    openState = &state;
    // Only TRUE chooses: a dialog ended from outside (the session's end) returns -1.
    const bool chosen = GetOpenFileName(&ofn) == TRUE && request->fileName[0];
    openState = before;
    // A choice stores its directory for next time; any other ending empties the name, so the
    // caller finds no half-typed text in the record.
    if (chosen) WriteInitDir(SECTION_OPEN, request->fileName);
    else request->fileName[0] = 0;
    GlobalUnlock(block);
    GlobalFree(block);
    return chosen ? 1 : 0;
}

int16_t CapFileSaveAsDialog(HWND owner, LPSTR path, size_t size, MovieRecord* movie) noexcept
{
    if (!path || size < 2 || !movie) return 0;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(MovieRecord));
    auto* scratch = block ? static_cast<MovieRecord*>(GlobalLock(block)) : nullptr;
    if (!scratch) {
        if (block) GlobalFree(block);
        return 0;
    }
    char dir[MOVIE_FILENAME_CHARS] = {}, filter[64] = {}, file[MOVIE_FILENAME_CHARS] = {},
         title[TITLE_CHARS] = {};
    ReadInitDir(SECTION_SAVEAS, dir, sizeof dir);
    BuildFilter(filter, sizeof filter);
    // The dialog edits a copy, so the caller's path changes only when a name is chosen.
    lstrcpyn(file, path, int16_t(sizeof file));
    SaveDialogState state{};
    state.movie = movie;
    state.scratch = scratch;
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = Cap().instance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = dir;
    ofn.lpstrDefExt = CapText(IDS_AVI_EXTENSION) + 1;
    ofn.lpTemplateName = "SAVEASFILE";
    ofn.lpfnHook = FILESAVEHOOKPROC;
    // OFN_OVERWRITEPROMPT is not set because SaveOk asks about replacing a file itself; with the
    // flag the user would be asked twice.
    ofn.Flags = OFN_SHAREAWARE | OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    SaveDialogState* before = saveState;
    saveState = &state;
    // Both are needed: TRUE from the dialog and a name that SaveOk has accepted.
    const bool chosen = GetSaveFileName(&ofn) == TRUE && state.accepted[0];
    saveState = before;
    if (chosen) {
        lstrcpyn(path, state.accepted, int16_t(std::min<size_t>(size, 0x7FFF)));
        WriteInitDir(SECTION_SAVEAS, state.accepted);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return chosen ? 1 : 0;
}

}  // namespace filmgrab
