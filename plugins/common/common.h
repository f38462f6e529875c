// The plug-ins' client library of the helper-program protocol: one stub per
// request to the editor's frame window, and the helper module with window
// placement, string-table message boxes, file lookup, pixel expanders and
// the packed-DIB sender. FRTWAIN, FRGRAB and FILMGRAB link it; the few
// places where they differ follow the program set with PlugSetProgram.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "editor/helper/protocol.h"
#include "kernel/wintypes.h"

namespace plugcommon {

// ===========================================================================
// The program the library serves (per instance)

enum class PlugProgram : int16_t {
    Twain,     // FRTWAIN: the full set
    Grab,      // FRGRAB
    FilmGrab,  // FILMGRAB's frame sender: a 22-byte finish block with flags 0
};
void PlugSetProgram(PlugProgram program) noexcept;
PlugProgram PlugGetProgram() noexcept;

// ===========================================================================
// Stubs: each sends SendMessage(frame, WM_COMMAND, id, lParam). A stub whose
// block cannot be allocated returns 0 and sends nothing.

int16_t HostReqCreateImage(HWND frame, int16_t bits, int16_t width, int16_t height) noexcept;
WORD HostReqRowsBegin(HWND frame, int16_t image, int16_t firstRow) noexcept;
BYTE* HostReqRowNext(HWND frame, WORD cursor) noexcept;
BYTE* HostReqRowAt(HWND frame, WORD cursor, int16_t row) noexcept;
BYTE** HostReqRowTable(HWND frame, int16_t image, WORD cursor) noexcept;
void HostReqRowsEnd(HWND frame, WORD cursor) noexcept;
// The 211-byte description block (the caller frees it), or 0.
HGLOBAL HostReqGetImageDesc(HWND frame, int16_t image) noexcept;
void HostReqDiscardImage(HWND frame, int16_t image) noexcept;
// paletteAndType: MAKELONG(palette, image type).
int16_t HostReqFinishImage(HWND frame, int16_t image, int16_t resolution, DWORD paletteAndType) noexcept;
int16_t HostReqFinishPlanar(HWND frame, int16_t image, int16_t resolution, DWORD paletteAndType) noexcept;
LRESULT HostReqRedraw(HWND frame) noexcept;
HWND HostReqOpenFile(HWND frame, const char* path) noexcept;
// The editor frees the text block.
void HostReqProgressBegin(HWND frame, const char* text, WORD total, BOOL abortable) noexcept;
// Non-zero once the user pressed Esc.
int16_t HostReqProgressStep(HWND frame, WORD done) noexcept;
void HostReqProgressEnd(HWND frame) noexcept;
HWND HostReqScanBegin(HWND frame, int16_t bits, int16_t width, int16_t height, int16_t resolution,
                      int16_t type, HPALETTE palette) noexcept;
LRESULT HostReqScanEnd(HWND frame, HWND preview) noexcept;
// Sends nothing when preview is 0.
void HostReqScanRow(HWND frame, HWND preview, int16_t row, BYTE* pixels) noexcept;
// The editor frees the text block.
LRESULT HostReqSetTitle(HWND frame, HWND window, const char* text) noexcept;
// Deletes palette afterwards when it is not 0.
LRESULT HostReqSetPalette(HWND frame, HWND window, HPALETTE palette) noexcept;
// Copies the editor's settings path into buffer (120 bytes); 1, or 0.
int16_t HostReqGetIniPath(HWND frame, char* buffer) noexcept;
// step: the 72-byte post-processing step; the reply is the resulting image id.
int16_t HostReqPostProcess(HWND frame, int16_t image, const BYTE* step) noexcept;
// The editor frees the DIB.
int16_t HostReqTakeDib(HWND frame, HGLOBAL dib) noexcept;

// ===========================================================================
// Helper module

enum PlugPlacement : int16_t {
    PLACE_CENTRE = 1,
    PLACE_TOP_LEFT = 2,
    PLACE_BOTTOM_LEFT = 3,
    PLACE_TOP_RIGHT = 4,
    PLACE_BOTTOM_RIGHT = 5,
};
void PlugPlaceWindow(HWND window, int16_t placement) noexcept;

// Message boxes from the program's string table, with the information icon.
int16_t PlugMessage(HWND owner, UINT captionId, UINT textId) noexcept;
// The text is a printf format; value gives two 16-bit arguments, low word first.
int16_t PlugMessageArgs(HWND owner, UINT captionId, UINT textId, DWORD value) noexcept;
int16_t PlugMessageArgsSystem(HWND owner, UINT captionId, UINT textId, DWORD value) noexcept;
// System-modal with the question icon and Yes and No: the button pressed.
int16_t PlugMessageArgsAsk(HWND owner, UINT captionId, UINT textId, DWORD value) noexcept;

// Non-zero when the file exists; the full path (ANSI, lower case) goes to
// path, which holds 128 bytes.
int16_t PlugFindFile(const char* name, char* path) noexcept;
HFILE PlugOpenFile(const char* name, OFSTRUCT* ofs, UINT mode) noexcept;

// Pixel expanders: count pixels to one byte each.
void RowExpand1To8(BYTE* dst, const BYTE* src, WORD count) noexcept;
void RowExpand1To8Inverted(BYTE* dst, const BYTE* src, WORD count) noexcept;
void RowIndex4To8(BYTE* dst, const BYTE* src, WORD count) noexcept;
void RowGray4To8(BYTE* dst, const BYTE* src, WORD count) noexcept;

// What the source said of a DIB's pixels.
constexpr WORD PLUG_PIXEL_GRAY = 1;  // the source delivered gray (TWAIN's TWPT_GRAY)
struct DibSourceInfo {
    WORD pixelType;
};
constexpr UINT IDS_PLUG_CAPTION = 1;
constexpr UINT IDS_BAD_DIB_HEADER = 64;  // "Incorrect DIB header information."
constexpr UINT IDS_NO_DIB_PALETTE = 69;  // "Can not create palette, image color may be incorrect."

// Turns a packed DIB into a new editor image and frees the DIB in every
// case: 1, or 0 when the DIB cannot be locked. info may be null.
int16_t DibSendToHost(HWND frame, HGLOBAL dib, const DibSourceInfo* info) noexcept;

// The header check that runs before anything is allocated: the pixels'
// offset and row bytes, or false for a DIB the sender refuses.
struct DibLayout {
    int16_t width, height, bits;
    WORD colors;
    DWORD rowBytes;
    DWORD pixelOffset;
};
bool DibCheckHeader(const BYTE* dib, DWORD size, DibLayout* layout) noexcept;

}  // namespace plugcommon
