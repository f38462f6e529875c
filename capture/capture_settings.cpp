// How a capture is set up and remembered: the FILMGRAB1_CAPTURE,
// FILMGRAB1_CAPPAL and FILMGRAB1_AUDIO sections of NORIX.INI, the CAPTURE
// dialog with its time limit and disk frame budget, the file-name checks,
// Browse, the STARTCAPTURE confirmation, the question put when no capture
// driver loads, the capture's PCM format from the INI or the format
// chooser, placement beside the video rectangle, and the derived budgets.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture.h"
#include "outside/outside.h"
#include "videolib/browse/browse.h"

namespace filmgrab {
namespace {

constexpr WORD AUDIO_CHANNELS_DEFAULT = 1, AUDIO_BITS_DEFAULT = 8;
constexpr WORD AUDIO_RATE_DEFAULT = 11025;
constexpr DWORD TIME_LIMIT_DIVIDEND = 71582788;
constexpr WORD TIME_LIMIT_MAX = 1000;
constexpr WORD MEMORY_MANUAL_BUDGET = 100;
constexpr DWORD ACM_LARGEST_FORMAT = MOVIE_AUDIO_FORMAT_BYTES;
constexpr int16_t PANEL_MARGIN = 30;
constexpr int16_t BESIDE_MARGIN = 20;
// The credits box: a build setting, shown after three clicks and this text in the file field.
constexpr char CREDITS_TRIGGER[] = "credits";
constexpr char CREDITS_TEXT[] = "FILMGRAB video capture. Made by the suite's own developers.";

// A value outside low to high gives the fallback and not the nearer bound: FrameRate=45 with the
// range 1 to 30 and fallback 15 reads as 15.
WORD ReadRanged(LPCSTR section, LPCSTR key, WORD fallback, WORD low, WORD high) noexcept
{
    const int v = GetPrivateProfileInt(section, key, int16_t(fallback), SHELL_INI);
    return v >= low && v <= high ? WORD(v) : fallback;
}

WORD ReadChoice(LPCSTR section, LPCSTR key, WORD fallback, WORD a, WORD b) noexcept
{
    const int v = GetPrivateProfileInt(section, key, int16_t(fallback), SHELL_INI);
    return v == a || v == b ? WORD(v) : fallback;
}

void WriteNumber(LPCSTR section, LPCSTR key, int value) noexcept
{
    char text[16];
    wsprintf(text, "%d", value);
    WritePrivateProfileString(section, key, text, SHELL_INI);
}

// Answers WM_CTLCOLOR. Kinds other than dialog, button and static text get FALSE, which leaves
// edit fields in their default colours. The text background is set to the same grey as the brush,
// or labels would stand in boxes of another colour.
BOOL LightGray(WPARAM wParam, LPARAM lParam, bool programBrush) noexcept
{
    const WORD kind = HIWORD(lParam);
    if (kind != CTLCOLOR_DLG && kind != CTLCOLOR_BTN && kind != CTLCOLOR_STATIC) return FALSE;
    SetBkColor(HDC(WORD(wParam)), RGB(192, 192, 192));
    const HBRUSH brush = programBrush && Cap().ltgrayBrush ? Cap().ltgrayBrush : HBRUSH(GetStockObject(LTGRAY_BRUSH));
    return BOOL(WORD(brush));
}

// Gives the text limit of the seconds field, so that no more digits can be typed than the limit
// has: 466 gives 3, 1000 gives 4. Anything below 10 counts as one digit.
int Digits(LONG v) noexcept
{
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// The spin control's range is set by a function taken by ordinal from the library. Without the
// library, the function or the control nothing happens, and the number field still works by
// typing.
void SetSpinRange(HWND dialog, int16_t spin, int16_t low, int16_t high, int16_t edit, int16_t value) noexcept
{
    const HINSTANCE nxui = Cap().nxuiLibrary;
    if (!nxui) return;
    const auto proc = reinterpret_cast<outside::NxSetSpinRangeProc>(
        GetProcAddress(nxui, MAKEINTRESOURCE(outside::NXUI_ORD_SETSPINRANGE)));
    if (proc && GetDlgItem(dialog, spin)) proc(GetDlgItem(dialog, spin), low, high, edit, value);
}

void Enable(HWND dialog, int16_t id, bool on) noexcept
{
    if (const HWND w = GetDlgItem(dialog, id)) EnableWindow(w, on ? TRUE : FALSE);
}

// The free bytes of a path's drive through NMISC (1 = A:); -1 when unknown.
LONG DriveFreeBytes(LPCSTR path) noexcept
{
    // The drive is taken from the first character alone, so callers need a path that begins with
    // its drive letter: c:\clip.avi asks for drive 3.
    if (!path || !std::isalpha(BYTE(path[0]))) return -1;
    const HINSTANCE lib = LoadLibrary("NMISC.DLL");
    // LoadLibrary reports failure here as a value below 32, not as null, and such a value must not
    // go to FreeLibrary.
    if (WORD(lib) < 32) return -1;
    // Stays -1 if the function is not found. A real count is cut to 0x7FFFFFFF before the cast,
    // because a drive with more free space would otherwise turn negative and look unknown.
    LONG free = -1;
    if (const auto proc = reinterpret_cast<outside::NmDiskFreeProc>(
            GetProcAddress(lib, MAKEINTRESOURCE(outside::NMISC_ORD_DISKFREE))))
        free = LONG(std::min<DWORD>(proc(WORD(std::toupper(BYTE(path[0])) - 'A' + 1)), 0x7FFFFFFF));
    FreeLibrary(lib);
    return free;
}

// ---------------------------------------------------------------------------
// The CAPTURE dialog

struct CaptureDialog {
    MovieRecord* movie = nullptr;
    // Working copies whose addresses go to the number fields. The movie receives them in
    // CaptureOk, unlike method, source and destination, which the dialog changes in the movie as
    // soon as they are clicked.
    LONG rate = 15, seconds = 10;
    bool fileExists = false;
};
// CapDlgCaptureSettings must fill this before it opens the dialog, since the dialog procedure
// ignores all messages while movie is null.
CaptureDialog dialogState;   // one CAPTURE dialog at a time

void FollowDestination(HWND dialog, const MovieRecord* m) noexcept
{
    const bool file = m->capture.dest == CAP_DEST_FILE;
    Enable(dialog, IDC_CAP_FILE_NAME, file);
    Enable(dialog, IDC_CAP_BROWSE, file);
}

// Brings the movie's settings and the controls into a permitted combination. Manual means video
// only, into a file, and this overwrites the movie's source and destination, so going back to Auto
// does not restore an earlier choice of audio or memory.
void FollowMethod(HWND dialog, MovieRecord* m) noexcept
{
    const bool automatic = m->capture.method == CAP_METHOD_AUTO;
    const bool wave = waveInGetNumDevs() > 0;
    if (!automatic) {
        m->capture.source = CAP_SOURCE_VIDEO;
        m->capture.dest = CAP_DEST_FILE;
        CheckDlgButton(dialog, IDC_CAP_AUDIO, 0);
        CheckRadioButton(dialog, IDC_CAP_FILE, IDC_CAP_MEMORY, IDC_CAP_FILE);
    }
    // The source has to be settled before the enabling below, which reads it for the audio format
    // button.
    if (!wave) m->capture.source = CAP_SOURCE_VIDEO;
    Enable(dialog, IDC_CAP_SECONDS, automatic);
    Enable(dialog, IDC_CAP_SECONDS_SPIN, automatic);
    Enable(dialog, IDC_CAP_MEMORY, automatic);
    Enable(dialog, IDC_CAP_AUDIO, automatic && wave);
    Enable(dialog, IDC_CAP_AUDIO_BUTTON, automatic && m->capture.source == CAP_SOURCE_AUDIO);
    FollowDestination(dialog, m);
}

void SetSeconds(HWND dialog, LONG seconds) noexcept
{
    char text[16];
    std::snprintf(text, sizeof text, "%ld", long(seconds));
    SetDlgItemText(dialog, IDC_CAP_SECONDS, text);
}

void InitCapture(HWND dialog) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = s.engine;
    CaptureDialog& d = dialogState;
    MovieRecord* m = d.movie;
    e.clicks = 0;
    // With no live image size yet, the movie's own format decides. A size of 0 would give the
    // largest limit whatever the real image is.
    e.timeLimit = CapTimeLimit(s.liveView.header.biSizeImage ? s.liveView.header.biSizeImage : m->Format().biSizeImage);
    SendDlgItemMessage(dialog, IDC_CAP_SECONDS, EM_LIMITTEXT, WPARAM(Digits(e.timeLimit)), 0);
    CapDlgPlaceBesideVideo(dialog);
    SetDlgItemText(dialog, IDC_CAP_FILE_NAME, m->fileName);
    // The stored method and destination are the control IDs of their radio buttons, and the same
    // numbers go into the INI. Renumbering these controls would therefore make saved settings fall
    // back to their defaults.
    CheckRadioButton(dialog, IDC_CAP_AUTO, IDC_CAP_MANUAL, m->capture.method);
    CheckRadioButton(dialog, IDC_CAP_FILE, IDC_CAP_MEMORY, m->capture.dest);
    SetSeconds(dialog, d.seconds);
    CheckDlgButton(dialog, IDC_CAP_AUDIO, m->capture.source == CAP_SOURCE_AUDIO ? 1 : 0);
    FollowMethod(dialog, m);
    // FollowMethod may just have changed the source to video, for Manual or for want of a wave
    // device, after the box was checked above.
    if (m->capture.source != CAP_SOURCE_AUDIO) CheckDlgButton(dialog, IDC_CAP_AUDIO, 0);
    SetSpinRange(dialog, IDC_CAP_RATE_SPIN, 1, 30, IDC_CAP_RATE, int16_t(d.rate));
    SetSpinRange(dialog, IDC_CAP_SECONDS_SPIN, 1, int16_t(e.timeLimit), IDC_CAP_SECONDS, int16_t(d.seconds));
    // Focus set here holds because the dialog procedure answers WM_INITDIALOG with FALSE. The
    // selection then covers the whole rate, so typing replaces it.
    SetFocus(GetDlgItem(dialog, IDC_CAP_RATE));
    SendDlgItemMessage(dialog, IDC_CAP_RATE, EM_SETSEL, 0, MAKELPARAM(0, -1));
}

void RefuseName(HWND dialog) noexcept { SetFocus(GetDlgItem(dialog, IDC_CAP_FILE_NAME)); }

// OK: 1 ends the dialog.
bool CaptureOk(HWND dialog) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = s.engine;
    CaptureDialog& d = dialogState;
    MovieRecord* m = d.movie;
    char name[MOVIE_FILENAME_CHARS + 8] = {};
    GetDlgItemText(dialog, IDC_CAP_FILE_NAME, name, int16_t(sizeof name));
    m->capture.frameRate = WORD(d.rate);
    // Manual leaves the seconds as they were read, so the INI keeps the last Auto value.
    if (m->capture.method == CAP_METHOD_AUTO) m->capture.seconds = WORD(d.seconds);
    // A memory capture creates no file here, so its name is kept as typed, cut to the field's
    // size, without the checks below.
    if (m->capture.dest == CAP_DEST_MEMORY) {
        std::strncpy(m->fileName, name, sizeof m->fileName - 1);
        m->fileName[sizeof m->fileName - 1] = 0;
        e.manualBudget = MEMORY_MANUAL_BUDGET;
        return true;
    }
    // Blanks around the name go.
    char* first = name;
    while (*first == ' ' || *first == '\t') ++first;
    size_t length = std::strlen(first);
    while (length && (first[length - 1] == ' ' || first[length - 1] == '\t')) first[--length] = 0;
    // Source and destination overlap in one buffer, which rules out strcpy. The extra byte carries
    // the terminator.
    std::memmove(name, first, length + 1);
    if (!name[0]) {
        CapMsgBox(dialog, IDS_NEED_FILE_NAME, nullptr);
        RefuseName(dialog);
        return false;
    }
    // This runs before the path is resolved because it may add the extension: clip becomes
    // clip.avi, and that is the name to be opened and stored.
    if (!CapFileCheckAviExt(name, MOVIE_FILENAME_CHARS)) {
        CapMsgBox(dialog, IDS_BAD_EXTENSION, nullptr);
        RefuseName(dialog);
        return false;
    }
    OFSTRUCT of{};
    // OF_PARSE resolves the name to a full path without opening anything. The drive letter this
    // puts in front is what DriveFreeBytes needs further down.
    if (CapFileQualify(name, MOVIE_FILENAME_CHARS, &of, OF_PARSE) == HFILE_ERROR) {
        s.errorCode = CAPERR_CREATE_FILE;
        CapMsgShowError(dialog, IDS_START_FAILED);
        RefuseName(dialog);
        return false;
    }
    std::strcpy(m->fileName, name);
    SetDlgItemText(dialog, IDC_CAP_FILE_NAME, name);
    // The question has to come before OF_CREATE, which cuts an existing file to zero length and
    // would destroy a movie the editor still has open.
    if (CapAskEditorHasFile(name)) {
        char format[CAP_MESSAGE_CHARS] = {}, text[CAP_MESSAGE_CHARS + MOVIE_FILENAME_CHARS] = {};
        LoadString(s.instance, IDS_OPEN_IN_EDITOR, format, sizeof format);
        // The loaded string is itself the format, so the resource must hold one %s for the name
        // and no other conversion.
        std::snprintf(text, sizeof text, format, name);
        CapMsgBoxRaw(dialog, text, CapText(CAP_CAPTION_STRING), MB_OK | MB_ICONINFORMATION);
        RefuseName(dialog);
        return false;
    }
    // Creating the file shows that the destination can be written. It is closed at once and stays
    // on the disk empty, even if the capture is not started afterwards.
    const HFILE created = OpenFile(name, &of, OF_CREATE | OF_WRITE);
    if (created == HFILE_ERROR) {
        s.errorCode = CAPERR_CREATE_FILE;
        CapMsgShowError(dialog, IDS_START_FAILED);
        RefuseName(dialog);
        return false;
    }
    _lclose(created);
    // Measured after the creation, so the space of an older file with the same name already counts
    // as free.
    e.manualBudget = CapDiskFrameBudget(DriveFreeBytes(name), m->Format().biSizeImage);
    return true;
}

void CaptureVideoButton(HWND dialog) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = s.engine;
    // This button's call names the driver handle 8, where every other call names 12.
    if (s.driverEntry && s.videoIn)
        s.driverEntry(s.videoIn, HDRVR(CAPDRV_DIALOG_HANDLE), DVM_DIALOG, LPARAM(WORD(dialog)), VIDEO_IN);
    // A nonzero answer means the live decompressor and buffers are given up and the mode bits
    // cleared before the frame window is told. SendMessage returns after the window has handled
    // the command, and the limit is then worked out from the live view's image size.
    if (CapDrvQueryFormat(&s.liveView)) {
        CapLiveCloseDecompressor();
        CapLiveFreeBuffers(&s.liveView);
        s.mode &= WORD(~(MODE_LIVE_READY | MODE_CAPTURE));
        SendMessage(s.frameWindow, WM_COMMAND, CMD_CAPTURE_MODE, 0);
        e.timeLimit = CapTimeLimit(s.liveView.header.biSizeImage);
        // A larger image lowers the limit, so the seconds may no longer fit: at 230400 bytes the
        // limit is 310, and 400 seconds become 310.
        if (dialogState.seconds > e.timeLimit) dialogState.seconds = e.timeLimit;
        SetSpinRange(dialog, IDC_CAP_SECONDS_SPIN, 1, int16_t(e.timeLimit), IDC_CAP_SECONDS,
                     int16_t(dialogState.seconds));
        SendDlgItemMessage(dialog, IDC_CAP_SECONDS, EM_LIMITTEXT, WPARAM(Digits(e.timeLimit)), 0);
        SetSeconds(dialog, dialogState.seconds);
    } else if (s.mode & MODE_OVERLAY) {
        s.mode &= WORD(~MODE_OVERLAY);
        // Posted and not sent, so the frame window acts on it after this handler has returned.
        PostMessage(s.frameWindow, WM_COMMAND, CMD_OVERLAY, 0);
    }
}

void CaptureBrowse(HWND dialog) noexcept
{
    ShellState& s = Cap();
    // The buffer goes in with the search pattern and comes back with the chosen path.
    char path[nbrowse::NFD_PATH_BYTES] = "*.avi";
    const HINSTANCE lib = LoadLibrary("NBROWSE.DLL");
    // Starting from the error value lets a library that does not load, or lacks the function, be
    // reported like a failed search. A result of 0 leaves the name field as it was.
    int16_t r = nbrowse::NB_ERROR;
    if (WORD(lib) >= 32) {
        if (const auto find = reinterpret_cast<nbrowse::NfdFindFileProc>(
                GetProcAddress(lib, MAKEINTRESOURCE(nbrowse::NBROWSE_ORD_NFDFINDFILE))))
            r = find(s.instance, dialog, path, 0);
    }
    if (r > 0) {
        SetDlgItemText(dialog, IDC_CAP_FILE_NAME, path);
    } else if (r < 0) {
        CapShowBrowseError(dialog, IDC_CAP_BROWSE, MB_ICONEXCLAMATION);
    }
    if (WORD(lib) >= 32) FreeLibrary(lib);
}

BOOL CaptureCommand(HWND dialog, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    CaptureEngineState& e = s.engine;
    MovieRecord* m = dialogState.movie;
    switch (WORD(wParam)) {
        case IDOK:
            // CaptureOk can show message boxes, which keep messages flowing, so a second OK could
            // arrive while the first is still at work. The flag drops it, and is cleared even
            // after a refusal so that OK can be tried again.
            if (e.inOk) return TRUE;
            e.inOk = 1;
            if (CaptureOk(dialog)) EndDialog(dialog, 1);
            e.inOk = 0;
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return TRUE;
        case IDC_CAP_AUTO:
        case IDC_CAP_MANUAL:
            m->capture.method = WORD(wParam);
            CheckRadioButton(dialog, IDC_CAP_AUTO, IDC_CAP_MANUAL, m->capture.method);
            FollowMethod(dialog, m);
            return TRUE;
        case IDC_CAP_AUDIO:
            // The setting is flipped first and the box then drawn from it, so the two cannot drift
            // apart.
            m->capture.source = m->capture.source == CAP_SOURCE_AUDIO ? CAP_SOURCE_VIDEO : CAP_SOURCE_AUDIO;
            CheckDlgButton(dialog, IDC_CAP_AUDIO, m->capture.source == CAP_SOURCE_AUDIO ? 1 : 0);
            Enable(dialog, IDC_CAP_AUDIO_BUTTON, m->capture.source == CAP_SOURCE_AUDIO);
            return TRUE;
        case IDC_CAP_FILE:
        case IDC_CAP_MEMORY:
            m->capture.dest = WORD(wParam);
            CheckRadioButton(dialog, IDC_CAP_FILE, IDC_CAP_MEMORY, m->capture.dest);
            if (m->capture.dest == CAP_DEST_FILE)
                GetDlgItemText(dialog, IDC_CAP_FILE_NAME, m->fileName, int16_t(sizeof m->fileName));
            FollowDestination(dialog, m);
            return TRUE;
        case IDC_CAP_AUDIO_BUTTON: {
            static MovieRecord scratch;
            std::memcpy(scratch.audioFormat, m->audioFormat, sizeof scratch.audioFormat);
            // CapDlgAudioFormat overwrites the record it is given from the INI before the chooser
            // opens, so a scratch record keeps the movie's format intact on Cancel. The 16 bytes
            // are the PCM part of the format, without cbSize. A chosen PCM format is already in
            // the INI by now and outlasts a Cancel of the CAPTURE dialog.
            if (CapDlgAudioFormat(dialog, &scratch, TRUE)) std::memcpy(m->audioFormat, scratch.audioFormat, 16);
            return TRUE;
        }
        case IDC_CAP_VIDEO_BUTTON:
            CaptureVideoButton(dialog);
            return TRUE;
        case IDC_CAP_BROWSE:
            CaptureBrowse(dialog);
            return TRUE;
        case IDC_CAP_FILE_NAME:
            // The count must be exactly three. A fourth click ends the chance until InitCapture
            // sets the count back to 0.
            if (HIWORD(lParam) == EN_CHANGE && e.clicks == 3) {
                char text[32] = {};
                GetDlgItemText(dialog, IDC_CAP_FILE_NAME, text, int16_t(sizeof text));
                if (std::strcmp(text, CREDITS_TRIGGER) == 0)
                    MessageBox(dialog, CREDITS_TEXT, CapText(CAP_CAPTION_STRING), MB_TASKMODAL | MB_ICONEXCLAMATION);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// INI sections and derived values

void CapReadCaptureKeys(MovieRecord* m) noexcept
{
    CaptureSettings& c = m->capture;
    c.frameRate = ReadRanged(SECTION_CAPTURE, "FrameRate", 15, 1, 30);
    // CapWriteCaptureKeys uses the same spelling of this key. Changing it on one side alone would
    // lose the saved method.
    c.method = ReadChoice(SECTION_CAPTURE, "Mathod", CAP_METHOD_AUTO, CAP_METHOD_AUTO, CAP_METHOD_MANUAL);
    c.seconds = ReadRanged(SECTION_CAPTURE, "Time", 10, 1, TIME_LIMIT_MAX);
    c.source = ReadChoice(SECTION_CAPTURE, "Source", CAP_SOURCE_VIDEO, CAP_SOURCE_VIDEO, CAP_SOURCE_AUDIO);
    c.dest = ReadChoice(SECTION_CAPTURE, "Dest", CAP_DEST_FILE, CAP_DEST_FILE, CAP_DEST_MEMORY);
    c.disk = WORD(GetPrivateProfileInt(SECTION_CAPTURE, "Disk", 3, SHELL_INI));
    // A path that does not fit the field counts as none.
    char file[MOVIE_FILENAME_CHARS + 2] = {};
    // The buffer is two characters larger than the field, so a path that is too long still shows
    // its excess length here and is not cut silently into a different, fitting name.
    GetPrivateProfileString(SECTION_CAPTURE, "File", "", file, int16_t(sizeof file), SHELL_INI);
    if (std::strlen(file) >= MOVIE_FILENAME_CHARS) file[0] = 0;
    std::strcpy(m->fileName, file);
}

void CapWriteCaptureKeys(const MovieRecord* m) noexcept
{
    const CaptureSettings& c = m->capture;
    WriteNumber(SECTION_CAPTURE, "FrameRate", c.frameRate);
    WriteNumber(SECTION_CAPTURE, "Mathod", c.method);
    WriteNumber(SECTION_CAPTURE, "Time", c.seconds);
    WriteNumber(SECTION_CAPTURE, "Source", c.source);
    WriteNumber(SECTION_CAPTURE, "Dest", c.dest);
    WritePrivateProfileString(SECTION_CAPTURE, "File", m->fileName, SHELL_INI);
    WriteNumber(SECTION_CAPTURE, "Disk", c.disk);
}

WORD CapTimeLimit(DWORD imageBytes) noexcept
{
    // Guards the division, and an unknown image size sets no limit of its own.
    if (imageBytes == 0) return TIME_LIMIT_MAX;
    // For example 153600 bytes give 466 seconds and 230400 give 310, while 76000 bytes give 941.
    // An image larger than the dividend gives 0, which the dialog procedure raises to 1 for its
    // range.
    return std::min<WORD>(WORD((TIME_LIMIT_DIVIDEND / imageBytes) & 0x7FFF), TIME_LIMIT_MAX);
}

WORD CapDiskFrameBudget(LONG freeBytes, DWORD imageBytes) noexcept
{
    // Worked in 64 bits so that neither the subtraction nor the sum below can overflow. An unknown
    // free space of -1 falls under the zero test and gives no frames.
    const int64_t room = int64_t(freeBytes) - LONG(CAP_FILE_OVERHEAD);
    if (room <= 0) return 0;
    // Each frame costs its image plus 24 bytes, which also keeps the divisor above zero. With
    // 50000000 bytes of room and 230400-byte images this is 50000000 / 230424 = 216 frames. The
    // cap of 1000 counts frames here, not seconds.
    return WORD(std::min<int64_t>(room / (int64_t(imageBytes) + 24), TIME_LIMIT_MAX));
}

int16_t CapDlgCaptureSettings(MovieRecord* m, BOOL showDialog) noexcept
{
    ShellState& s = Cap();
    if (!m) return 0;
    // The INI is read again on each call and replaces what the movie held. This also drops choices
    // left in the movie by a cancelled dialog.
    CapReadCaptureKeys(m);
    if (showDialog) {
        dialogState = CaptureDialog{m, m->capture.frameRate, m->capture.seconds};
        s.engine.inOk = 0;
        const int r = DialogBox(s.instance, "CAPTURE", s.frameWindow, CAPTUREDLGPROC);
        if (r == -1) {
            s.errorCode = CAPERR_NO_DIALOG;
            CapMsgShowError(s.frameWindow, IDS_START_FAILED);
            return 0;
        }
        // Cancel ends here before the keys are written, so the INI keeps the previous settings.
        if (r != 1) return 0;
        CapWriteCaptureKeys(m);
    } else if (m->capture.method == CAP_METHOD_MANUAL) {
        // Without the dialog the manual budget comes from the disk as OK would make it.
        s.engine.manualBudget = CapDiskFrameBudget(DriveFreeBytes(m->fileName), m->Format().biSizeImage);
    }
    // Needed for the path without the dialog, where FollowMethod has not run. The INI is not
    // rewritten there, so its choice of audio returns when a wave device does.
    if (waveInGetNumDevs() == 0) m->capture.source = CAP_SOURCE_VIDEO;
    m->frameBudget = 0;
    m->audioChunkBudget = 0;
    if (m->capture.method == CAP_METHOD_AUTO) {
        // At most 30 frames times 1000 seconds, which is 30000 and fits a WORD.
        m->frameBudget = WORD(m->capture.frameRate * m->capture.seconds);
        m->duration = DWORD(m->capture.seconds) * 1000;
    } else {
        m->frameBudget = s.engine.manualBudget;
        // Manual has no set time, so the duration follows from the budget: 216 frames at 15 per
        // second last 14400 ms. The divisor is held at 1 or more.
        m->duration = DWORD(m->frameBudget) * 1000 / std::max<WORD>(m->capture.frameRate, 1);
    }
    // Audio gets as many chunks as there are frames, and a video-only capture keeps the 0 set
    // above.
    if (m->capture.source != CAP_SOURCE_VIDEO) m->audioChunkBudget = m->frameBudget;
    // Whole milliseconds, rounded down: 15 frames per second give 66, and 30 give 33.
    m->frameInterval = 1000 / std::max<WORD>(m->capture.frameRate, 1);
    return 1;
}

// ---------------------------------------------------------------------------
// File names

int16_t CapFileCheckAviExt(char* path, size_t size) noexcept
{
    if (!path) return 0;
    const char* name = path;
    // Finds where the last path component starts, so that a dot in a directory is not taken for an
    // extension: c:\my.dir\clip still gets one added.
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        const char* ext = CapText(IDS_AVI_EXTENSION);
        if (!ext || !ext[0]) ext = ".avi";
        // The terminator is counted too, so clip needs a size of at least 9. If the result does
        // not fit, the path stays unchanged and the name is refused.
        if (std::strlen(path) + std::strlen(ext) + 1 > size) return 0;
        std::strcat(path, ext);
        return 1;
    }
    char ext[8] = {};
    // Nothing this long can be .avi, and the test keeps the copy below inside its buffer.
    if (std::strlen(dot) >= sizeof ext) return 0;
    // Lower case is made in a copy, so CLIP.AVI passes and keeps its spelling. The BYTE cast is
    // needed because tolower must not be given a negative char.
    for (size_t i = 0; dot[i]; ++i) ext[i] = char(std::tolower(BYTE(dot[i])));
    return std::strcmp(ext, ".avi") == 0 ? 1 : 0;
}

HFILE CapFileQualify(char* path, size_t size, OFSTRUCT* of, UINT style) noexcept
{
    const HFILE r = OpenFile(path, of, style);
    if (r == HFILE_ERROR) return r;
    char full[sizeof of->szPathName] = {};
    // OpenFile returns the path in the OEM character set, while windows and the rest of this code
    // use ANSI. Without the conversion accented letters would change.
    OemToAnsi(of->szPathName, full);
    AnsiLower(full);
    // A full path that does not fit leaves the caller's name as it was, and the call still
    // succeeds.
    if (std::strlen(full) < size) std::strcpy(path, full);
    // OF_PARSE opens nothing, so there is nothing to close. In other styles the file is closed
    // here, so the returned handle tells success or failure and must not be used for reading or
    // writing.
    if (!(style & OF_PARSE)) _lclose(r);
    return r;
}

// ---------------------------------------------------------------------------
// Dialog procedures

BOOL CALLBACK CAPTUREDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    CaptureDialog& d = dialogState;
    CaptureEngineState& e = Cap().engine;
    if (!d.movie) return FALSE;
    // The seconds field below takes its range from this limit in the same message, before
    // InitCapture runs and works it out again with the movie's format as a fallback.
    if (message == WM_INITDIALOG) e.timeLimit = CapTimeLimit(Cap().liveView.header.biSizeImage);
    // Both number fields see each message before the switch does. A zero result ends the handling
    // here.
    if (!CapDlgNumberField(dialog, message, wParam, lParam, 1, 30, FALSE, 0, IDC_CAP_RATE, &d.rate)) return TRUE;
    // The seconds field holds its number for Manual too, disabled, so that
    // switching back to Auto finds it filled.
    if (message == WM_INITDIALOG && d.seconds > e.timeLimit) d.seconds = e.timeLimit;
    if (!CapDlgNumberField(dialog, message, wParam, lParam, 1, std::max<WORD>(e.timeLimit, 1), FALSE, 0,
                           IDC_CAP_SECONDS, &d.seconds))
        return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            InitCapture(dialog);
            return FALSE;
        case WM_CTLCOLOR:
            return LightGray(wParam, lParam, true);
        case WM_LBUTTONDOWN:
            // Stops at the top so that the count cannot wrap round and reach three again.
            if (e.clicks < 0xFFFF) ++e.clicks;
            return TRUE;
        case WM_COMMAND:
            return CaptureCommand(dialog, wParam, lParam);
        default:
            return FALSE;
    }
}

BOOL CALLBACK CAPTURE2DLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            CapDlgPlaceBesideVideo(dialog);
            EnableMenuItem(GetSystemMenu(dialog, FALSE), 1, MF_BYPOSITION | MF_GRAYED);
            SetFocus(GetDlgItem(dialog, IDOK));
            return FALSE;
        case WM_PAINT: {
            // The dialog's own background first, then the control, then the icon over it.
            PAINTSTRUCT ps{};
            // The paired calls erase the background and mark the window as painted. Without them
            // Windows would keep sending WM_PAINT.
            BeginPaint(dialog, &ps);
            EndPaint(dialog, &ps);
            if (const HWND icon = GetDlgItem(dialog, IDC_CAP_ICON)) {
                // Makes the control paint now. Left to its own time it would paint later and cover
                // the icon.
                UpdateWindow(icon);
                const HDC dc = GetDC(icon);
                DrawIcon(dc, 0, 0, LoadIcon(HINSTANCE{}, MAKEINTRESOURCE(IDI_EXCLAMATION)));
                ReleaseDC(icon, dc);
            }
            return TRUE;
        }
        case WM_CTLCOLOR:
            return LightGray(wParam, lParam, true);
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) {
                EndDialog(dialog, wParam == IDOK ? 1 : 0);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t CapDlgStart() noexcept
{
    ShellState& s = Cap();
    // Only OK gives 1. Cancel and a dialog that could not be created, which DialogBox reports as
    // -1, both count as no.
    return DialogBox(s.instance, "STARTCAPTURE", s.viewWindow ? s.viewWindow : s.frameWindow, CAPTURE2DLGPROC) == 1
               ? 1
               : 0;
}

BOOL CALLBACK NOCAPTUREDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            CapWindowPlace(dialog, PLACE_CENTRE);
            return TRUE;
        case WM_CTLCOLOR:
            // Takes the stock brush, so this dialog does not depend on the program's own brush.
            return LightGray(wParam, lParam, false);
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) {
                EndDialog(dialog, wParam == IDOK ? 1 : 0);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t CapDlgNoDriver() noexcept
{
    // The dialog has no owner, so it needs no window of the program to exist.
    return DialogBox(Cap().instance, "NO_CAPTURE_DRIVER", HWND{}, NOCAPTUREDLGPROC) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Placement beside the video rectangle

void CapDlgPlaceBesideVideo(HWND dialog) noexcept
{
    ShellState& s = Cap();
    if (!dialog || !s.videoWindow || !s.frameWindow) {
        CapWindowPlace(dialog, PLACE_CENTRE);
        return;
    }
    RECT area{}, frame{}, box{};
    GetWindowRect(s.videoWindow, &area);
    GetWindowRect(s.frameWindow, &frame);
    GetWindowRect(dialog, &box);
    const int w = box.right - box.left, h = box.bottom - box.top;
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    const bool panelTop = s.panelShown && s.prefs.toolTop, panelBottom = s.panelShown && !s.prefs.toolTop;
    // Side edges lie 20 pixels outside the video but not beyond the frame window. Top and bottom
    // also leave 30 pixels for the panel, on whichever side it is shown, and the bottom stays
    // above the status bar.
    int left = std::max<int>(area.left - BESIDE_MARGIN, frame.left);
    int right = std::min<int>(area.right + BESIDE_MARGIN, frame.right);
    int top = std::max<int>(area.top - BESIDE_MARGIN, frame.top + (panelTop ? PANEL_MARGIN : 0));
    int bottom = area.bottom + BESIDE_MARGIN;
    int limit = frame.bottom - (s.statusShown ? CapStatusHeight() : 0) - (panelBottom ? PANEL_MARGIN : 0);
    bottom = std::min(bottom, limit);
    int x, y;
    // The right side is tried first, then the left, then below and last above. On a 640-pixel
    // screen with the right edge at 420, a dialog 200 wide fits at the right, but one 240 wide
    // would reach 660 and goes on to the left.
    if (right + w <= screenW) {
        x = right;
        y = std::max(0, (top + bottom) / 2 - h / 2);
    } else if (left - w >= 0) {
        x = left - w;
        y = std::max(0, (top + bottom) / 2 - h / 2);
    } else {
        x = (left + right) / 2 - w / 2;
        y = bottom + h <= screenH ? bottom : std::max(0, top - h);
    }
    // Keeps the dialog on the screen. The inner maximum matters when the dialog is larger than the
    // screen, since clamp requires its upper bound not to be below the lower.
    x = std::clamp(x, 0, std::max(0, screenW - w));
    y = std::clamp(y, 0, std::max(0, screenH - h));
    SetWindowPos(dialog, HWND{}, int16_t(x), int16_t(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// ---------------------------------------------------------------------------
// The capture's audio format

namespace {

int16_t ChooseFormat(HWND owner, MovieRecord* m, DWORD enumFlags, const WAVEFORMATEX* enumFormat) noexcept
{
    DWORD largest = 0;
    // The record has a fixed space for the format. If an installed codec could describe a larger
    // one, the chooser is not opened at all.
    if (acmMetrics(HACMOBJ{}, ACM_METRIC_MAX_SIZE_FORMAT, &largest) != MMSYSERR_NOERROR ||
        largest > ACM_LARGEST_FORMAT)
        return 0;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | GMEM_ZEROINIT, MOVIE_AUDIO_FORMAT_BYTES);
    auto* format = block ? static_cast<WAVEFORMATEX*>(GlobalLock(block)) : nullptr;
    if (!format) {
        if (block) GlobalFree(block);
        return 0;
    }
    // The chooser starts from the movie's present format and works on this copy, which goes back
    // after OK. Cancel or an error leaves the movie's format alone.
    std::memcpy(format, m->audioFormat, MOVIE_AUDIO_FORMAT_BYTES);
    WAVEFORMATEX limit{};
    if (enumFormat) limit = *enumFormat;
    ACMFORMATCHOOSE choose{};
    choose.cbStruct = sizeof choose;
    choose.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT | ACMFORMATCHOOSE_STYLEF_ENABLEHOOK |
                      ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE;
    choose.pszTemplateName = "FORMAT_CHOOSE";
    choose.pfnHook = FORMATCHOOSEHOOKPROC;
    choose.hwndOwner = owner;
    choose.pwfx = format;
    choose.cbwfx = MOVIE_AUDIO_FORMAT_BYTES;
    choose.fdwEnum = enumFlags;
    // The comparison format is passed just for the two flags that read it, and is null otherwise.
    choose.pwfxEnum = enumFlags & (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_WFORMATTAG) ? &limit : nullptr;
    choose.hInstance = Cap().instance;
    const bool ok = acmFormatChoose(&choose) == MMSYSERR_NOERROR;
    if (ok) std::memcpy(m->audioFormat, format, MOVIE_AUDIO_FORMAT_BYTES);
    GlobalUnlock(block);
    GlobalFree(block);
    return ok ? 1 : 0;
}

}  // namespace

int16_t CapDlgAudioFormat(HWND owner, MovieRecord* movie, BOOL showDialog) noexcept
{
    if (!movie) return 0;
    // Each key is brought into its range; a value the format cannot carry
    // takes the default.
    WORD channels = WORD(GetPrivateProfileInt(SECTION_AUDIO, "Channel", AUDIO_CHANNELS_DEFAULT, SHELL_INI));
    WORD bits = AUDIO_BITS_DEFAULT, rate = AUDIO_RATE_DEFAULT;
    // A channel count of 0 or above 3 discards the whole section: size and rate are then not read
    // and keep 8 bits and 11025.
    if (channels > 3 || channels == 0) {
        channels = AUDIO_CHANNELS_DEFAULT;
    } else {
        bits = WORD(GetPrivateProfileInt(SECTION_AUDIO, "SampleSize", AUDIO_BITS_DEFAULT, SHELL_INI));
        // The rate is an unsigned 16-bit value: 44100 does not fit a signed one.
        char text[16] = {};
        GetPrivateProfileString(SECTION_AUDIO, "SamplesPerSec", "11025", text, int16_t(sizeof text), SHELL_INI);
        rate = WORD(std::strtoul(text, nullptr, 10) & 0xFFFF);
        if (bits != 8 && bits != 16) bits = AUDIO_BITS_DEFAULT;
        // Text that is not a number converts to 0 and lands here as well.
        if (rate == 0) rate = AUDIO_RATE_DEFAULT;
    }
    WAVEFORMATEX& f = movie->Audio();
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // The two derived fields must agree with the others: 2 channels of 16 bits make 4 bytes a
    // block, and at 22050 that is 88200 bytes a second.
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = DWORD(rate) * f.nBlockAlign;
    f.cbSize = 0;
    // The movie already holds the INI's format at this point, and keeps it if the chooser below is
    // cancelled and 0 is returned.
    if (!showDialog) return 1;
    // The capture records PCM only, so the chooser lists nothing else.
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (!ChooseFormat(owner, movie, ACM_FORMATENUMF_HARDWARE | ACM_FORMATENUMF_INPUT | ACM_FORMATENUMF_WFORMATTAG,
                      &pcm))
        return 0;
    const WAVEFORMATEX& chosen = movie->Audio();
    // The three keys can describe a PCM format and nothing else.
    if (chosen.wFormatTag == WAVE_FORMAT_PCM) {
        WriteNumber(SECTION_AUDIO, "Channel", chosen.nChannels);
        WriteNumber(SECTION_AUDIO, "SampleSize", chosen.wBitsPerSample);
        char text[16];
        // Written unsigned, to match the unsigned reading above, so that 44100 comes back as
        // 44100.
        wsprintf(text, "%u", unsigned(chosen.nSamplesPerSec));
        WritePrivateProfileString(SECTION_AUDIO, "SamplesPerSec", text, SHELL_INI);
    }
    return 1;
}

int16_t CapDlgSaveAudioFormat(HWND owner, MovieRecord* movie) noexcept
{
    if (!movie) return 0;
    // A copy of the present format is the source for ACM_FORMATENUMF_CONVERT, which lists the
    // formats it can be converted to. Compressed formats may be chosen here, and unlike
    // CapDlgAudioFormat nothing is written to the INI.
    const WAVEFORMATEX present = movie->Audio();
    return ChooseFormat(owner, movie, ACM_FORMATENUMF_CONVERT, &present);
}

}  // namespace filmgrab
