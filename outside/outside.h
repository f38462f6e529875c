// The maker's outside programs and libraries (FRICI.EXE, NXSCAN.DRV, FRFIND, NXUI, NMISC, KBTRAP) and the recording WinHelp.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

// ---- WinHelp ----------------------------------------------------------------

enum : UINT {
    HELP_CONTEXT = 0x0001,
    HELP_QUIT = 0x0002,
    HELP_INDEX = 0x0003,
    HELP_HELPONHELP = 0x0004,
    HELP_PARTIALKEY = 0x0105,
};

// Records the request and logs it; no help window is shown. data is the
// context number, or for HELP_PARTIALKEY a pointer to the key text.
// TRUE for the commands above, FALSE for any other or a null file name
// (HELP_QUIT and HELP_HELPONHELP need no file).
BOOL WinHelp(HWND hwnd, LPCSTR helpFile, UINT command, LPARAM data) noexcept;

namespace outside {

// ---- FRICI.EXE: the JPEG helper ----------------------------------------------

constexpr char FRICI_CLASS[] = "FRICI";   // class and title of its window
enum : WORD {
    JPEGCMD_ATTACH_DIALOG = 12320,   // WM_COMMAND, posted: lParam the dialog
    JPEGCMD_FILE_INFO = 12321,       // WM_COMMAND, posted: lParam a path
    JPEGCMD_SET_FILE = 12322,        // WM_COMMAND, sent: lParam a path; 1 taken, 0 refused
    JPEGCMD_GET_SIZE = 12323,        // WM_COMMAND, sent: KB written by the last write
};
enum : UINT {
    HELPERMSG_JPEG_SAVE = 1524,   // wParam 1 write (sent), 0 options (posted)
    HELPERMSG_START = 1534,       // sent: read the named file; wParam the open file, lParam MAKELONG(frame, block)
};
// Replies to HELPERMSG_START.
static_assert(HELPERMSG_JPEG_SAVE == WM_USER + 500 && HELPERMSG_START == WM_USER + 510);
constexpr LRESULT JPEG_READ_FILLED = 0;
constexpr LRESULT JPEG_READ_CANCELLED = 31;
constexpr LRESULT JPEG_READ_DECLINED = 1;     // after FRICI's own box: a damaged or unusable JPEG file
constexpr LRESULT JPEG_READ_NOT_JPEG = 2;     // declined without a word: no JPEG file, the editor says so
constexpr LRESULT JPEG_WRITE_FAILED = -1;
constexpr size_t FRICI_PATH_LIMIT = 128;   // the file name FRICI keeps, terminator included
constexpr int FRICI_DEFAULT_QUALITY = 75;  // JPEG quality of a write until the options change it
// The options window FRICI shows for HELPERMSG_JPEG_SAVE with wParam 0.
constexpr char FRICI_OPTIONS_CLASS[] = "FRICIOPT";
enum : int16_t { FRICI_OPT_QUALITY = 101, FRICI_OPT_PROGRESSIVE = 102 };

// The file name FRICI took last with JPEGCMD_SET_FILE ("" for none), read from
// the running FRICI instance; "" when FRICI is not running.
std::string FriciFileName() noexcept;

// ---- FRFIND.DLL: the file finder of the Browse buttons --------------------------

// Ordinal 2: int16_t FINDFILE(HINSTANCE caller, HWND owner, char* name, WORD mode)
// shows the Find File dialog for the name or pattern in name (a buffer of
// FRFIND_NAME_BYTES) and returns non-zero with the picked file's full path there.
constexpr WORD FRFIND_ORD_FINDFILE = 2;
constexpr size_t FRFIND_NAME_BYTES = 128;
using FindFileProc = int16_t (*)(HINSTANCE caller, HWND owner, char* name, WORD mode) noexcept;

// ---- NXSCAN.DRV: the scanner driver program ----------------------------------

constexpr char NXSCAN_CLASS[] = "NXSCAN";   // class and title of its window
enum : WORD {
    SCANCMD_LIST_DEVICES = 4336,   // WM_COMMAND, sent: lParam the frame; the device block or 0
    SCANCMD_ACQUIRE = 4337,        // WM_COMMAND, posted: MAKELONG(frame, device)
};
// The image-input device whose acquisition starts the video capture
// program (any device whose name begins with "Video" does); the executables
// list it among the scanner driver's devices.
constexpr char NXSCAN_VIDEO_DEVICE[] = "Video Capture...";
// The device block: word count, word record size, 12 bytes not used, then
// count records each beginning with a NUL-terminated name.
constexpr WORD SCAN_LIST_HEADER = 16;
constexpr WORD SCAN_RECORD_SIZE = 64;

// ---- NXUI.DLL: the maker's 3-D controls, spin buttons and message box -----------

// Ordinal 35: BOOL (HINSTANCE) registers the control classes below for that
// instance's module; 36 unregisters them (FALSE while a window of one lives).
// They are superclasses of the standard controls and take their messages.
constexpr char NX_EDIT_CLASS[] = "NX_Edit";
constexpr char NX_LISTBOX_CLASS[] = "NX_ListBox";
constexpr char NX_STATIC_CLASS[] = "NX_Static";
constexpr char NX_COMBOBOX_CLASS[] = "NX_ComboBox";
constexpr char NX_GROUP_CLASS[] = "NX_Group";
constexpr char NX_RADIO_CLASS[] = "NX_Radio";
constexpr char NX_CHECK_CLASS[] = "NX_Check";
constexpr char NX_SPIN_CLASS[] = "NX_Spin";
enum : WORD {
    NXUI_ORD_MESSAGEBOX = 16,
    NXUI_ORD_SETSPINRANGE = 31,
    NXUI_ORD_REGISTER = 35,
    NXUI_ORD_UNREGISTER = 36,
};
using NxRegisterProc = BOOL (*)(HINSTANCE instance) noexcept;
// Ordinal 31: the spin button steps the number in the edit of that id (in
// the spin's parent) between minimum and maximum; value goes into the edit now.
using NxSetSpinRangeProc = BOOL (*)(HWND spin, int16_t minimum, int16_t maximum, int16_t editId,
                                    int16_t value) noexcept;
// Ordinal 16: int16_t (caller, owner, request) shows the box the 562-byte
// request describes and returns the button pressed, as MessageBox does.
using NxMessageBoxProc = int16_t (*)(HINSTANCE caller, HWND owner, const BYTE* request) noexcept;
// The request's fields (byte positions, little-endian words): the texts
// count as empty when they have no terminator within their field.
enum : size_t {
    NXBOX_IN_SEND = 0,          // 1: asked while the frame is missing or inside a sent message
    NXBOX_ICON = 2,             // the style's icon bits (style AND 0xF0)
    NXBOX_BUTTONS = 4,          // the style's button bits (style AND 0x0F)
    NXBOX_CAPTION = 6,
    NXBOX_CAPTION_BYTES = 32,
    NXBOX_TEXT = 42,
    NXBOX_TEXT_BYTES = 256,
    NXBOX_MARK = 300,           // 0xFFFF
    NXBOX_REQUEST_BYTES = 562,
};

// ---- NMISC.DLL: the maker's utilities and its libraries' error record -----------

enum : WORD {
    NMISC_ORD_DISKFREE = 10,    // DWORD (WORD drive, 1 = A:): free bytes, at most 2 GB - 1; 0 for no drive
    NMISC_ORD_SETCURDIR = 11,   // BOOL (WORD drive, LPCSTR directory): makes both current
    NMISC_ORD_GETCURDIR = 12,   // int16_t (LPSTR buffer of NMISC_PATH_BYTES): "C:\DIR"; its length
    NMISC_ORD_FARCOPY = 21,     // void (void* destination, const void* source, DWORD length)
    NMISC_ORD_FARFILL = 22,     // void (void* destination, const void* pattern, WORD elementSize, DWORD count)
    NMISC_ORD_GETERROR = 42,    // BOOL (NmiscErrorRecord*): the record 44 stored last; FALSE for none
    NMISC_ORD_SETERROR = 44,    // void (WORD module, WORD function, WORD place, WORD string, LPCSTR text)
};
constexpr size_t NMISC_PATH_BYTES = 80;
constexpr size_t NMISC_ERROR_TEXT_MAX = 511;

// The last error a library of the maker's left, as ordinal 44 stored it.
struct NmiscErrorRecord {
    WORD module;       // the library's number (NBROWSE is 6500)
    WORD function;
    WORD place;
    WORD stringId;     // the string of the library's table the text came from
    char text[NMISC_ERROR_TEXT_MAX + 1];
};
using NmDiskFreeProc = DWORD (*)(WORD drive) noexcept;
using NmSetCurDirProc = BOOL (*)(WORD drive, LPCSTR directory) noexcept;
using NmGetCurDirProc = int16_t (*)(LPSTR buffer) noexcept;
using NmFarCopyProc = void (*)(void* destination, const void* source, DWORD length) noexcept;
using NmFarFillProc = void (*)(void* destination, const void* pattern, WORD elementSize, DWORD count) noexcept;
using NmGetErrorProc = BOOL (*)(NmiscErrorRecord* out) noexcept;
using NmSetErrorProc = void (*)(WORD module, WORD function, WORD place, WORD stringId, LPCSTR text) noexcept;

// ---- KBTRAP.DLL: the maker's hot keys --------------------------------------------

// Ordinal 3: BOOL (HWND window, WORD shiftKeys, WORD 0, WORD virtualKey) makes
// the key, pressed with exactly those shift keys, post WM_USER + virtualKey
// to the window whatever task has the focus; the key reaches nobody else.
// Ordinal 4: BOOL (HWND window) removes the window's hot keys. Both act only
// for windows of the calling task.
enum : WORD { KBTRAP_ORD_SET = 3, KBTRAP_ORD_REMOVE = 4 };
enum : WORD { KBTRAP_CONTROL = 1, KBTRAP_SHIFT = 2, KBTRAP_ALT = 4 };
using KbTrapSetProc = BOOL (*)(HWND window, WORD shiftKeys, WORD reserved, WORD virtualKey) noexcept;
using KbTrapRemoveProc = BOOL (*)(HWND window) noexcept;

// ---- Registration ------------------------------------------------------------

void RegisterFrici() noexcept;    // FRICI.EXE
void RegisterNxscan() noexcept;   // NXSCAN.DRV
void RegisterFrfind() noexcept;   // FRFIND.DLL
void RegisterNxui() noexcept;     // NXUI.DLL
void RegisterNmisc() noexcept;    // NMISC.DLL
void RegisterKbtrap() noexcept;   // KBTRAP.DLL
void RegisterAll() noexcept;

// ---- Test observation --------------------------------------------------------

struct HelpRequest {
    HWND hwnd{};
    std::string file;
    UINT command = 0;
    LPARAM data = 0;          // the context number; 0 for a partial key
    std::string key;          // HELP_PARTIALKEY's text
    HTASK task{};
};
std::vector<HelpRequest> WinHelpRequests() noexcept;
void WinHelpClearRequests() noexcept;

}  // namespace outside
