// The colour-table room's public header: the *.PAL palette file and the
// Edit Color Table dialog (436) with its undo.
#pragma once

#include <cstdint>
#include <span>

#include "editor/document/document.h"
#include "gdi/gdi.h"
#include "kernel/wintypes.h"
#include "user/user.h"

namespace fotrel {

// ===========================================================================
// The *.PAL file: a Windows logical palette followed by four zero bytes.
//   0       2   version word 0x0300
//   2       2   n, the number of entries
//   4      4n   n entries: red, green, blue, flags
//   4 + 4n  4   zero

constexpr WORD PAL_FILE_VERSION = 0x0300;
constexpr int16_t ERR_PAL_COUNT = -75;    // "Inconsistent Color Table entry number!"
constexpr int16_t ERR_PAL_VERSION = -76;  // "Invalid Color Table file!"

// The size of the file of a palette of n entries.
constexpr DWORD PalFileSize(WORD entries) noexcept
{
    return DWORD(entries) * 4 + 8;
}

// Checks what was read of a file for a palette of `entries` entries (at
// most PalFileSize(entries) bytes; the rest of the file is never read) and
// copies its entries: 1; ERR_PAL_VERSION, ERR_PAL_COUNT; 0 when the file is
// shorter than the whole file image (nothing is loaded and nothing shown).
int16_t PalFileParse(std::span<const BYTE> bytes, WORD entries, PALETTEENTRY* out) noexcept;
// The file image of a palette's entries into out (PalFileSize(n) bytes).
void PalFileBuild(std::span<const PALETTEENTRY> entries, std::span<BYTE> out) noexcept;

// Load: a new palette from the file, or 0 with the error already shown
// (or nothing shown for a short file). Save: 1, or the error shown and
// returned; the old file stays whole on every failure.
HPALETTE ColorTableLoad(HWND owner, const char* path, WORD entries) noexcept;
int16_t ColorTableSave(HWND owner, const char* path, HPALETTE palette) noexcept;

// ===========================================================================
// The Edit Color Table dialog

constexpr WORD CMD_COLOR_TABLE_VIEW = 24628;  // View > Color Table...
constexpr WORD DLG_COLOR_TABLE = 436;
enum ColorTableControl : int16_t { ID_CT_GRID = 121, ID_CT_LOAD = 4903, ID_CT_SAVE = 4904 };
constexpr WORD CT_HELP_COMMAND = 32885;  // the help key's context while a cell is edited

// The dialog's state, valid while it is open.
struct ColorTableState {
    int16_t document;
    int16_t imageType;  // effective type: 3 Indexed 256, 5 or 7 Indexed 16
    HPALETTE docPalette;
    WORD entries;      // 16 or 256
    HPALETTE working;  // what edits, loads and saves act on
    HPALETTE display;  // the working palette through the monitor gamma
    int16_t originX, originY, cellWidth, cellHeight;
    COLORREF pen;
    int16_t pressedColumn, pressedRow;
    bool pressed;  // the press selected a cell
    bool tracking;
};
ColorTableState& ColorTable() noexcept;

// The cell under a dialog point (column and row 0-15), or false.
bool ColorTableHit(const ColorTableState& s, int16_t x, int16_t y, int16_t* column, int16_t* row) noexcept;
// Whether a cell reacts to clicks: every cell of Indexed 256, the first row else.
bool ColorTableSelectable(const ColorTableState& s, int16_t row) noexcept;

BOOL DLGPROCCOLORTABLE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
void ColorTableRecordUndo(HWND window, WORD label) noexcept;
int16_t ColorTableUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept;
// View > Color Table: the dialog on the active indexed image.
void CmdColorTable() noexcept;

}  // namespace fotrel
