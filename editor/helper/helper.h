// The editor's side of the helper-program protocol: the frame's entry
// points (HostHandleCommand, HostReply, HandOverReceive), starting helper
// programs, the requests helpers send the frame, the acquisition start from
// the IMPORT entries, the plug-in registration entries and the document
// hand-over.
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Helper link: the frame's entry points and the helper programs

int16_t HostHandleCommand(HWND frame, WORD id, LPARAM lParam) noexcept;
LRESULT& HostReply() noexcept;
HWND HelperStart(const char* program, const char* windowClass) noexcept;
int16_t AcquireProgramExists(int16_t n) noexcept;
// 1 when the helper's program file exists (a name with a drive letter as it
// stands, any other in the program directory).
int16_t HelperExists(const char* program) noexcept;
// Runs the program with the arguments from its own directory, the current
// drive and directory restored afterwards (unless they were on A: or B:).
UINT HelperExec(const char* program, const char* arguments, UINT show) noexcept;
int16_t DirSetCurrent(const char* path) noexcept;
int16_t HandOverReceive(HGLOBAL block, int16_t keep) noexcept;
// Takes an image that HOSTCMD_CREATE_IMAGE made off the host's list of
// unfinished images (closing cursors still open on it): the JPEG helper's
// image becomes a document's. False when it is not such an image.
bool HostTakePending(int16_t image) noexcept;

// ===========================================================================
// IMPORT entries and acquisition start

constexpr int16_t IMPORT_VALUE_CHARS = 127;
constexpr int16_t IMPORT_FIELD_BYTES = 128;

// An IMPORT value split at its first three ";": menu text, program file,
// window class, command character. A field that is empty or missing reads
// as the menu text.
struct ImportEntry {
    char menuText[IMPORT_FIELD_BYTES];
    char program[IMPORT_FIELD_BYTES];
    char windowClass[IMPORT_FIELD_BYTES];
    char command[IMPORT_FIELD_BYTES];
};
// 1 with the fields filled, 0 for an empty value.
int16_t ImportEntrySplit(const char* value, ImportEntry* entry) noexcept;
// Reads key "IM<n>" of section "IMPORT" of the editor's settings file and
// splits it: 1, or 0 when the entry is missing or empty.
int16_t ImportEntryRead(int16_t n, ImportEntry* entry) noexcept;

// Starts IMPORT entry n: 1 when HELPERMSG_START was posted, else 0.
int16_t AcquireStart(int16_t n) noexcept;

// ===========================================================================
// Plug-in registration entries (ImportModules with IM<n>, ExportModules with EM<n>)

enum class RegisterMatch : int16_t {
    AfterFirstSemicolon,  // the text after the first ";" equal, ignoring case
    Contains,             // the value holds the given text anywhere
};
// Adds entry under countKey/prefix of section in iniFile (null: WIN.INI)
// unless an existing entry matches: 1 when written, 2 when it was there
// already, 0 when the settings file could not be written.
int16_t RegistrationAdd(const char* iniFile, const char* section, const char* countKey, const char* prefix,
                        const char* entry, RegisterMatch match, const char* matchText) noexcept;

// ===========================================================================
// Document hand-over

struct HandOverRecord;   // protocol.h

// Checks what a hand-over record names and adopts it into a new document
// without a window: its buffers copied from their records (keep 0) or taken
// over as pending ids (keep 1), its record, palette and paste control. The
// document's index, or the refusal (0 or a negative code); a refused
// hand-over keeps none of the buffers. HandOverReceive opens the window
// after it.
int16_t HandOverAdopt(const HandOverRecord& record, int16_t keep) noexcept;
int16_t HandOverCopyBuffer(HGLOBAL block) noexcept;
HPALETTE HandOverMakePalette(const DocRecord* document, HGLOBAL triples) noexcept;

// ===========================================================================
// What the host keeps between requests (for the tests and the frame)

// Images made by HOSTCMD_CREATE_IMAGE and not yet finished or discarded.
int16_t HostPendingImageCount() noexcept;
// Row cursors opened by HOSTCMD_ROWS_BEGIN and not yet closed.
int16_t HostOpenCursorCount() noexcept;
// Whether a helper's progress display is shown, or suppressed.
bool HostProgressShown() noexcept;
bool HostProgressSuppressed() noexcept;

}  // namespace fotrel
