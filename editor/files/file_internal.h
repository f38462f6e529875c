// What the New, Open and Save commands and their dialogs share among
// themselves: the reader table, the JPEG helper's window, the dialogs' entry
// points and the small text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/dos.h"
#include "editor/formats/formats.h"
#include "editor/helper/helper.h"
#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "files.h"

namespace fotrel {

// Strings the file commands show.
enum FileString : WORD {
    IDS_UNTITLED = 6,                 // "untitled - %d"
    IDS_LOAD_TO_CLIPBOARD = 121,      // "Load Image File to Clipboard"
    IDS_SAVE_CLIPBOARD = 122,         // "Save Clipboard Image"
    IDS_LOAD_BUTTON = 123,            // "&Load"
    IDS_FILE_EXISTS_OVERWRITE = 129,  // "File %s already exists, do you want to overwrite it?"
    IDS_ALREADY_OPEN = 254,           // "This file is already open!"
    IDS_FILE_NOT_FOUND_BRACKETS = 423,   // "File [%s] not found."
    IDS_ILLEGAL_FILENAME = 507,       // "Illegal filename %s ."
    IDS_COMMAND_FILE_MARK = 552,      // ";Fotrel Pro Open Command File"
    IDS_JPEG_HELPER_GONE = 2014,
    IDS_FILE_NOT_FOUND = 3995,        // "File %s not found."
};

constexpr int16_t ERR_DISK_FULL = -4;
constexpr int16_t ERR_CANNOT_CREATE_FILE = -7;
constexpr int16_t ERR_CANNOT_OPEN_FILE = -8;
constexpr int16_t ERR_CANNOT_CREATE_DOCUMENT = -59;
constexpr int16_t ERR_INTERNAL = -53;
// The JPEG helper could not be found or started: string 2014 is shown, not an error code.
constexpr int16_t ERR_JPEG_HELPER_GONE = -32000;

constexpr WORD FORMAT_COUNT = 7;      // 1-6 built in, 7 the JPEG helper
constexpr WORD COMPRESSION_NONE = 1, COMPRESSION_CCITT = 2, COMPRESSION_LZW = 5, COMPRESSION_PACKBITS = 32773;

// The readers and probes the reader loop and the Info probe go through: the
// format table, or a test's own.
std::span<const FormatEntry>& OpenReaderTable() noexcept;

// The JPEG helper's window when it still runs and belongs to FRICI; started
// once more when it is gone. 0 when there is none.
HWND JpegHelperWindow() noexcept;
// Set when the JPEG helper declined a file it was handed (it showed its own box).
bool& JpegHelperHandled() noexcept;

// The Open dialog: 1 with the chosen name (and its full path in ofs), 0 on Cancel.
int16_t OpenDialogRun(HWND frame, char* name, OFSTRUCT* ofs) noexcept;
// The Save As dialog: the chosen format 1-7 with the record filled, -1 on
// Cancel, 0 when the dialog cannot run.
int16_t SaveAsDialogRun(HWND frame, SaveRequest* record) noexcept;
// Probes name and shows its information (dialog 296), or hands it to the JPEG helper.
int16_t OpenInfoProbe(HWND dialog, const char* name, OFSTRUCT* ofs, BOOL fromSaveAs) noexcept;
// 1 when a document window shows a document with this path (see file_save.cpp).
int16_t DocIsNameOpen(const char* name, HWND window, int16_t doc, int16_t any) noexcept;
// The Save As format (1-7), kept between dialogs; the save compression word.
WORD& SaveAsFormat() noexcept;
WORD& SaveCompression() noexcept;

// Text helpers.
int16_t StrFindChar(const char* s, char c) noexcept;
int16_t StrFindLastChar(const char* s, char c) noexcept;
int16_t ExtIsPlain(const char* s) noexcept;
void DecimalPointLocalize(char* s) noexcept;
void FormatLengthText(WORD pixels, WORD dpi, char* out, size_t size, const char* format) noexcept;
// The file pattern of a format ("*.TIF"), "" outside 1-7.
const char* FormatFilePattern(WORD format) noexcept;
// The name string of a format (28 "Tagged Image File Format" ...), 0 for JPEG.
WORD FormatNameString(WORD format) noexcept;
// A string of the editor's table into buffer, or fallback when it is missing.
const char* FileText(WORD id, char* buffer, int16_t size, const char* fallback) noexcept;
// The file name of a path: the part after the last "\" or ":".
const char* PathFileName(const char* path) noexcept;

// Deletes a file named in ANSI: 0, or the DOS error.
int16_t FileDeleteAnsi(const char* path) noexcept;

// Message boxes with a text argument (a file name for "%s").
int16_t ShowMessageName(HWND owner, WORD stringId, const char* name) noexcept;
int16_t ShowErrorName(HWND owner, int16_t code, const char* name) noexcept;


}  // namespace fotrel
