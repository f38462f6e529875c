// What NBROWSE's sources share: the library's one record, its resources' numbers, and the
// operations of the found-file list, the name checks, the formats and the window helpers.
#pragma once

#include <cstddef>
#include <span>

#include "browse.h"
#include "outside/outside.h"

namespace nbrowse {

// ---- Resources -----------------------------------------------------------------

enum : WORD { DLG_BROWSE = 100, DLG_RENAME = 101 };

enum : int16_t {
    IDC_FOUND_COUNT = 200,     // "%d &Files Found:"
    IDC_FOUND_LIST = 201,      // the found files, single selection
    IDC_SORT_GROUP = 202,
    IDC_SORT_KEY = 203,
    IDC_ASCENDING = 204,
    IDC_DESCENDING = 205,
    IDC_SCAN = 206,
    IDC_DELETE = 207,
    IDC_RENAME = 208,
    IDC_SIZE_TEXT = 209,
    IDC_SIZE_LABEL = 210,
    IDC_DATE_TEXT = 211,
    IDC_DATE_LABEL = 212,
    IDC_FOUND_MULTI = 213,     // the found files, extended selection
    IDC_SCAN_NOTE = 214,       // "Press ESC to Abort." over the list during a scan
    IDC_RENAME_DIR = 215,
    IDC_RENAME_OLD = 216,
    IDC_RENAME_NEW = 217,
    IDC_SORT_BY = 218,
};

enum : WORD {
    STR_NO_MEMORY = 1000,
    STR_NO_DIRECTORY = 1002,
    STR_BAD_PATH = 1006,
    STR_RENAME_FAILED = 1007,
    STR_LIST_FULL = 1008,
    STR_DELETE_FAILED_GO_ON = 1009,
    STR_DELETE_ASK = 1010,
    STR_DELETE_FAILED = 1011,
    STR_FIELD_FULL = 1012,
    STR_IN_USE = 1013,
    STR_NO_DIRECTORY_NAMED = 1014,
    STR_FOUND_COUNT = 2000,
    STR_KEY_NAME = 2001,       // the sort keys are these string ids: Name, Type, Size, Date/Time
    STR_KEY_TYPE = 2002,
    STR_KEY_SIZE = 2003,
    STR_KEY_DATE = 2004,
    STR_BYTES = 2010,
    STR_KB = 2011,
    STR_PRESS_ESC = 2012,
    STR_DIR_CAPTION = 2013,    // not in the table: the template's caption stays
    STR_DIR_LABEL = 2014,
};

// The notification the hidden file list's subclass posts as control 1121's
// when the common dialog is about to list another directory.
constexpr WORD NOTIFY_RELISTED = 100;
constexpr WORD NOTIFY_CLOSEUP = 8;

// ---- The library's record ---------------------------------------------------------

constexpr size_t NB_PATH_BYTES = 128;     // paths, specifications and the shared path buffer
constexpr size_t SCAN_ENTRY_BYTES = 80;   // a path of the scan list
constexpr WORD SCAN_ENTRIES_PER_BLOCK = 819;
constexpr DWORD SCAN_BLOCK_BYTES = 65536;
constexpr WORD SORT_STACK_MAX = 50;
constexpr size_t FILE_BUFFER_START = 1024;

// One set of state for every client; zeroed when the library loads.
struct BrowseState {
    HINSTANCE instance;         // the library's
    HINSTANCE busy;             // the caller's instance while a dialog is open
    bool open;                  // a dialog is open (the caller's instance may be 0)
    WORD captionId;             // in the caller's string table
    bool multiSelect, directoryMode;
    HFONT listFont;
    HGLOBAL fileBuffer;         // the dialog's file name buffer
    bool listFull;
    char savedDir[NB_PATH_BYTES];   // the current drive and directory before the dialog
    WNDPROC listProc;           // the hidden file list's own procedure
    OPENFILENAME* ofn;          // the request of the dialog that is up
    HWND dialog;
    int16_t listId;             // 201 or 213
    HINSTANCE nxui, nmisc;      // loaded for the dialog's life

    // The found files.
    HGLOBAL records;            // count x 128 bytes
    HGLOBAL index;              // count record numbers, in display order
    WORD count;
    HGLOBAL scanList;           // blocks of 819 paths of 80 bytes
    WORD scanBlocks, scanEntries;
    WORD sortKey;               // STR_KEY_*
    WORD sortOrder;             // IDC_ASCENDING or IDC_DESCENDING

    // WIN.INI [intl], as IntlRead last found it.
    char shortDate[20];         // upper case
    char timeSep[8];
    char s1159[8];
    char s2359[8];
    char thousand[2];
    int16_t iTime;              // 0: 12-hour clock, 1: 24-hour clock
    int16_t iTLzero;            // 1: hours with a leading zero

    // The find record kept while the run time searches.
    find_t findRecord;

    // The Rename dialog.
    BrowseFoundFile* renameRecord;
    char renameOldPath[NB_PATH_BYTES];
    char renameOldExt[4];
    char sharedPath[NB_PATH_BYTES];   // the new full path after a rename
};

// The record every client shares; null while the library is not loaded.
BrowseState* Browse() noexcept;

// ---- Library services ---------------------------------------------------------------

// The library's error record through NMISC ordinal 44: module 6500, the
// function and place, and the string with its text from the table.
void BrowseError(WORD function, WORD place, WORD stringId) noexcept;
// A message box over the dialog: the library's string (its %s filled with
// arg), captioned with the caller's caption string. The button pressed.
int16_t BrowseMessage(HWND dialog, WORD stringId, LPCSTR arg, UINT style) noexcept;
// A string of the library's table, "" when missing.
int16_t BrowseString(WORD id, LPSTR buffer, int16_t size) noexcept;
// NMISC 12 and 11: the current drive and directory ("C:\DIR") and back.
bool BrowseGetCurDir(LPSTR buffer) noexcept;   // buffer of NB_PATH_BYTES
bool BrowseSetCurDir(LPCSTR path) noexcept;
// A name made full as the dialog does: upper case, OEM, full path, ANSI,
// lower case; false when it names no drive or does not fit.
bool BrowseFullPath(LPCSTR name, LPSTR out) noexcept;   // out of NB_PATH_BYTES
// The first token of a text (separators blank and semicolon); false when it does not fit.
bool BrowseFirstToken(LPCSTR text, LPSTR out, size_t size) noexcept;

// ---- Names, paths and formats ---------------------------------------------------------

enum : int16_t { NAME_CHECK_NAME = 1, NAME_CHECK_PATH = 2, NAME_CHECK_FILE_PATH = 3 };
int16_t NameCheck(LPCSTR text, BOOL wildcards, BOOL driveRequired, int16_t mode) noexcept;
// The file-name part (13 bytes, or null) and the directory part (NB_PATH_BYTES, or null).
void PathSplit(LPCSTR path, LPSTR name, LPSTR directory) noexcept;
void PathAddSlash(LPSTR path, size_t size = NB_PATH_BYTES) noexcept;
void PathStripSlash(LPSTR path) noexcept;
int16_t DirExists(LPCSTR path) noexcept;
void TrimBlanks(LPSTR text) noexcept;
void IntlRead() noexcept;
constexpr size_t FORMAT_TEXT_BYTES = 64;
void FormatDate(LPSTR text, WORD date, size_t size = FORMAT_TEXT_BYTES) noexcept;
void FormatTime(LPSTR text, WORD time, size_t size = FORMAT_TEXT_BYTES) noexcept;
void FormatDateTime(LPSTR text, WORD date, WORD time, size_t size = FORMAT_TEXT_BYTES) noexcept;
void FormatSize(DWORD size, LPSTR text, size_t textSize = FORMAT_TEXT_BYTES) noexcept;
// The run time's find first and next through the library's own find record.
WORD FindFirst(LPCSTR oemPath, WORD attributes, find_t* record) noexcept;
WORD FindNext(find_t* record) noexcept;

// ---- Window helpers -------------------------------------------------------------------

void CentreWindow(HWND window) noexcept;
void ShowPathAbbreviated(HWND dialog, int16_t control, LPCSTR path) noexcept;
void FocusAndSelect(HWND dialog, int16_t control) noexcept;
void CloseComboDropDown() noexcept;
BOOL CALLBACK RENAMEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// ---- The found-file list ------------------------------------------------------------------

// The display text ("name.ext<TAB>directory") and the full path of a record.
void BrowseDisplayText(const BrowseFoundFile& record, LPSTR text, size_t size) noexcept;
void BrowseFullPathOf(const BrowseFoundFile& record, LPSTR path, size_t size) noexcept;
// Fills the record from the file (size, date, time) and the texts; false
// when a text does not fit its field.
bool BrowseRecordFromFile(BrowseFoundFile* record, LPCSTR oemPath, LPCSTR directory) noexcept;
enum : int16_t { SCAN_COMPLETE = 1, SCAN_NO_MEMORY = 0, SCAN_ESCAPED = -1 };
int16_t BrowseScanTree(HWND dialog, LPCSTR path) noexcept;
// The scan list's block (64 KB, zeroed) for a new scan; false without memory.
bool BrowseScanStart() noexcept;
void BrowseScanFree() noexcept;
bool BrowseRecordsFromScan() noexcept;
void SortFileRecords(WORD first, WORD last) noexcept;
BOOL BrowseCompare(const BrowseFoundFile& a, WORD order, const BrowseFoundFile& b) noexcept;
void BrowseRemoveDeleted(LPCSTR paths, int16_t* selection, int16_t* selectionCount) noexcept;
// Makes room for count records and their index; false without memory (place 1 records, 2 index).
bool BrowseAllocRecords(WORD count, WORD* failedPlace) noexcept;
void BrowseFreeRecords() noexcept;

// A lock on the records and the index for a scope.
class RecordsLock {
public:
    RecordsLock() noexcept;
    ~RecordsLock();
    RecordsLock(const RecordsLock&) = delete;
    RecordsLock& operator=(const RecordsLock&) = delete;
    bool Ok() const noexcept { return records_ != nullptr && index_ != nullptr; }
    BrowseFoundFile* Records() const noexcept { return records_; }
    WORD* Index() const noexcept { return index_; }
    // The record at a display position.
    BrowseFoundFile& At(WORD position) const noexcept { return records_[index_[position]]; }

private:
    BrowseFoundFile* records_ = nullptr;
    WORD* index_ = nullptr;
};

// ---- The dialog -------------------------------------------------------------------------

UINT CALLBACK FINDFILEHOOKDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
LRESULT CALLBACK HOOK_LST1_PROC(HWND list, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

}  // namespace nbrowse
