// What the common dialogs' sources share: their resources, the running dialogs' records and the text helpers.
#pragma once

#include <string>
#include <vector>

#include "commdlg/commdlg.h"
#include "kernel/kernel.h"
#include "user/user.h"

namespace commdlg {

// The templates of the desktop's own dialogs and the texts of their messages.
enum : WORD { DLG_FILE_OPEN = 1, DLG_FILE_SAVE = 2, DLG_COLOR = 3 };
enum : WORD {
    STR_FILE_NOT_FOUND = 100,
    STR_PATH_NOT_FOUND = 101,
    STR_BAD_NAME = 102,
    STR_REPLACE = 103,
    STR_CREATE = 104,
    STR_IN_USE = 105,
    STR_DRIVE_NOT_READY = 106,
    STR_NO_DIRECTORY = 107,
};

// Sets the calling task's extended error (0 clears it).
void SetError(DWORD error) noexcept;

// A string of the desktop's dialogs, "" when missing.
std::string LoadText(WORD id);
// A message box over the dialog with string id filled with text, captioned
// with the dialog's caption; the button pressed.
int16_t Message(HWND dialog, WORD id, const std::string& text, UINT style) noexcept;

// Runs a dialog template of the caller's (the module's, or a block with
// the *TEMPLATEHANDLE flag) or one of the desktop's own. -1 and the
// extended error set when no dialog could be made.
int16_t RunTemplate(HINSTANCE instance, LPCSTR templateName, bool fromHandle, WORD ownTemplate, HWND owner,
                    DLGPROC proc, LPARAM param) noexcept;

// Names as the DOS layer wants them (upper case, OEM) and as the lists show them (ANSI, lower case).
std::string ToDos(const std::string& ansi);
std::string ToShown(const std::string& oem);
// The current drive and directory as "c:\dir" (lower case, ANSI).
std::string CurrentDirShown();

// ---- The file dialogs ------------------------------------------------------

struct FileDialog {
    OPENFILENAME* ofn = nullptr;
    bool save = false;
    HWND dialog{};
    std::string pattern;              // the patterns of the chosen type, ";"-separated (ANSI)
    std::vector<std::string> types;   // the filter's patterns, one per row of the type box
    bool hooked = false;              // the hook has had WM_INITDIALOG and sees what follows
};

// The lists: the types box from the filter, the drives, and a relisting of
// the files, the directory path and the directory text for the current
// directory (the files list gets LB_RESETCONTENT first).
void FileFillTypes(FileDialog& d) noexcept;
void FileFillDrives(FileDialog& d) noexcept;
void FileRelist(FileDialog& d) noexcept;
// Changes the task's current drive and directory to a DOS path (drive,
// directory or both); false, with a message shown, when it cannot.
bool FileChangeDir(FileDialog& d, const std::string& ansiPath) noexcept;
// The directory of row `row` of the directories list, as a path (ANSI).
std::string FileDirOfRow(FileDialog& d, int16_t row) noexcept;
// The drive of the drives box's selection ("c:"), or "".
std::string FileSelectedDrive(FileDialog& d) noexcept;
// Owner-drawn rows of the directories list and the drives box.
BOOL FileMeasureItem(HWND dialog, MEASUREITEMSTRUCT* mis) noexcept;
BOOL FileDrawItem(FileDialog& d, const DRAWITEMSTRUCT* dis) noexcept;

// A pattern text holds a wildcard.
inline bool HasWildcard(const std::string& s) noexcept { return s.find_first_of("*?") != std::string::npos; }

}  // namespace commdlg
