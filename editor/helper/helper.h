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
// Post-processing of acquired images

struct PostProcessStep;  // protocol.h

// Runs the pipeline of the 72-byte step block on an image: the resulting
// image id (the source itself when only the interleave ran), or 0. Frees
// the block when its free-record word is set.
int16_t PostProcessRun(int16_t image, HGLOBAL block) noexcept;
// The same on a step record held by the caller (its free-record word is not read).
int16_t PostProcessApply(int16_t image, const PostProcessStep& step) noexcept;
// Each step: a new image id, or a negative ErrorCode; the input stays.
int16_t PostProcessRotate(int16_t image, int16_t angle) noexcept;
int16_t PostProcessFlip(int16_t image, int16_t kind) noexcept;
int16_t PostProcessInvert(int16_t image) noexcept;
int16_t PostProcessTone(int16_t image, int16_t kind, const int16_t* words, const BYTE* first,
                        const BYTE* second) noexcept;
int16_t PostProcessResample(int16_t image, int32_t width, int32_t height, int16_t resolution,
                            int16_t unit) noexcept;
// Reads a command file's Process line (18 numbers, the missing ones 0) into
// a step that frees its source and record: the count of numbers read.
int16_t PostProcessParseLine(const char* line, PostProcessStep* step) noexcept;
// Runs the Process line of the open in progress on the document just read
// (RGB or gray only) and makes the result its image: 1 when processed.
int16_t PostProcessFromMacro(int16_t document) noexcept;

// ===========================================================================
// Effect plug-in commands: the editor registers none, so every id is no
// effect command.

int16_t EffectFindCommand(WORD id) noexcept;  // the command's index, or -1
void EffectRun(int16_t index) noexcept;
// 1 the plug-in's help file exists (path in buffer), 0 it is missing, -1 no effect command.
int16_t EffectGetHelpFile(WORD id, char* buffer) noexcept;

// ===========================================================================
// What the host keeps between requests (for the tests and the frame)

// Images made by HOSTCMD_CREATE_IMAGE and not yet finished or discarded.
int16_t HostPendingImageCount() noexcept;
// Row cursors opened by HOSTCMD_ROWS_BEGIN and not yet closed.
int16_t HostOpenCursorCount() noexcept;
// Live scan previews open now.
int16_t ScanPreviewCount() noexcept;
// Whether a helper's progress display is shown, or suppressed.
bool HostProgressShown() noexcept;
bool HostProgressSuppressed() noexcept;

}  // namespace fotrel
