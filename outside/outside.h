// The maker's outside programs the editor starts (FRICI.EXE, NXSCAN.DRV) and the recording WinHelp.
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
constexpr LRESULT JPEG_READ_DECLINED = 1;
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
// The device block: word count, word record size, 12 bytes not used, then
// count records each beginning with a NUL-terminated name.
constexpr WORD SCAN_LIST_HEADER = 16;
constexpr WORD SCAN_RECORD_SIZE = 64;

// ---- Registration ------------------------------------------------------------

void RegisterFrici() noexcept;    // FRICI.EXE
void RegisterNxscan() noexcept;   // NXSCAN.DRV
void RegisterFrfind() noexcept;   // FRFIND.DLL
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
