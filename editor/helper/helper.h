// The editor's side of the helper-program protocol: the requests helpers
// send the frame, the acquisition start from the IMPORT entries, the
// plug-in registration entries and the document hand-over. The frame's
// entry points (HostHandleCommand, HostReply, HandOverReceive, HelperStart)
// are declared in editor/core/shell.h.
#pragma once

#include <cstdint>

#include "editor/document/document.h"
#include "protocol.h"

namespace fotrel {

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
