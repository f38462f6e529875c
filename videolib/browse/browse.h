// NBROWSE.DLL: the Browse and find-file dialog, its found-file list, the Rename dialog and the
// name checks and display formats it stands on.
#pragma once

#include "windows.h"

namespace nbrowse {

// ---- Records -------------------------------------------------------------------

// One listed file, 128 bytes: lower-case texts, each NUL-terminated in its field.
struct BrowseFoundFile {
    char directory[106];   // "c:\clips" from a listing, "c:\clips\" from a scan
    char name[10];         // the base name, at most 8 characters
    char extension[4];     // at most 3 characters, empty when none
    DWORD size;            // bytes
    WORD date;             // DOS date: day bits 0-4, month 5-8, year - 1980 9-15
    WORD time;             // DOS time: seconds / 2 bits 0-4, minutes 5-10, hours 11-15
};
static_assert(sizeof(BrowseFoundFile) == 128);

// ---- The exports ---------------------------------------------------------------

enum : WORD {
    NBROWSE_ORD_WEP = 1,
    NBROWSE_ORD_NBFINDFILE = 2,
    NBROWSE_ORD_FINDFILEHOOKDLGPROC = 3,
    NBROWSE_ORD_HOOK_LST1_PROC = 4,
    NBROWSE_ORD_RENAMEDLGPROC = 5,
    NBROWSE_ORD_NFDFINDFILE = 6,
};

// Results of both dialogs.
enum : int16_t { NB_CHOSEN = 1, NB_CANCELLED = 0, NB_ERROR = -1 };

// The library's number in the error record it leaves with NMISC.
constexpr WORD NBROWSE_MODULE_NUMBER = 6500;
// NFDFINDFILE's path buffer, in and out.
constexpr size_t NFD_PATH_BYTES = 128;

// The Browse dialog for a file specification ("c:\clips\*.avi"): 1 with a
// movable block of lower-case full paths separated by blanks in *result
// (the caller frees it), or in directory mode the chosen directory; 0 on
// Cancel; -1 with the error record set.
int16_t NBFINDFILE(HINSTANCE caller, HWND owner, LPCSTR specification, WORD captionId, HGLOBAL* result,
                   BOOL multiSelect, BOOL directoryMode) noexcept;
// One file: path holds the specification and receives the chosen path.
int16_t NFDFINDFILE(HINSTANCE caller, HWND owner, LPSTR path, WORD captionId) noexcept;

using NbFindFileProc = int16_t (*)(HINSTANCE, HWND, LPCSTR, WORD, HGLOBAL*, BOOL, BOOL) noexcept;
using NfdFindFileProc = int16_t (*)(HINSTANCE, HWND, LPSTR, WORD) noexcept;

// Registers NBROWSE.DLL with the module registry (its stub lies in C:\WINDOWS\SYSTEM).
void RegisterModule() noexcept;

}  // namespace nbrowse
