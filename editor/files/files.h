// The file commands' public header: New, Open, Restore, Save and Save As.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// New, Open, Restore, Save

// Modes of OpenImage: 0 open in a window (a null path shows the Open
// dialog; the result is the window, or HWND 1 for an Open Command File),
// 1 Restore (the result is the new image buffer index), 2 no window (the
// result is the document index). Modes 1 and 2 give their index as the
// HWND's value; OpenImageIndex gives it as a number. A helper's file opens
// untitled through OpenImageUntitled (mode 0 with the untitled flag).
HWND OpenImage(HWND frame, int16_t mode, const char* path) noexcept;
enum OpenImageMode : int16_t { OPEN_IN_WINDOW = 0, OPEN_RESTORE = 1, OPEN_NO_WINDOW = 2 };
int16_t OpenImageIndex(HWND frame, int16_t mode, const char* path) noexcept;
// Mode 0 with the program-wide untitled flag: titled "untitled - %d", marked
// modified, not added to the recent files (HOSTCMD_OPEN_FILE's file).
HWND OpenImageUntitled(HWND frame, const char* path) noexcept;
// Mode 0 for a file picked from the recent files: not added to them again.
HWND OpenImageFromRecent(HWND frame, const char* path) noexcept;
// The reader loop: a document index, 0 (the JPEG helper declined), -10, or
// a negative error code; nothing is shown.
int16_t ReadImageFile(HFILE file, const char* path) noexcept;
// 1 after running path as an Open Command File, 0 when it is none.
int16_t IsCommandFile(const char* path) noexcept;
// The program-wide format the reader loop tries first (1-7, else 1).
WORD& LastUsedFormat() noexcept;
int16_t NewImage(HWND frame) noexcept;
int16_t RestoreImage(HWND frame) noexcept;
int16_t SaveImage(int16_t document, int16_t saveAs) noexcept;
// A file dialog's Browse: the file finder looks for the name in the edit
// control editId; a file it finds replaces the edit's text, takes the focus
// and enables OK. False when it found none (or is not there: a beep).
bool BrowseForFile(HWND dialog, int editId) noexcept;

// A file replaced safely: the new data go into a temporary file beside the
// target, which takes the target's place only once it is complete.
// The temporary save name of target: its extension (from the last "." of
// the file name) replaced by ".$$$", or ".$$$" appended. A name that is
// taken already (a file of the user's) is passed over for ".$00" to ".$99",
// the first that names no file. False when it does not fit in size or every
// name is taken.
bool SaveTempName(const char* target, char* out, size_t size) noexcept;
// Puts the written temporary file in the target's place: 1, or -7 with the
// old file where it was and the temporary file kept.
int16_t ReplaceFile(const char* temp, const char* targetName) noexcept;
// What a replacement does to the disk, so that a test can make a step fail.
struct SaveFilePort {
    int16_t (*rename)(const char* from, const char* to) noexcept;   // 0 or a DOS error; null: DOS rename
};
SaveFilePort& SaveFiles() noexcept;

}  // namespace fotrel
