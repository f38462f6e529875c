// The Edit Color Table dialog (436): the active indexed image's palette as a
// 16 x 16 grid of cells, a cell edited in the Color Selector, the whole
// table loaded from or saved to a *.PAL file, and OK installing the edited
// palette with one level of undo that swaps the two palettes.
#include <cstring>

#include "ctable.h"
#include "editor/display/display.h"
#include "editor/edit/edit.h"
#include "editor/processing/tone/tone.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "editor/tools/tools.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD DLG_COLOR_SELECTOR = 113;
constexpr WORD MENU_ITEM_UNDO = 8208;
constexpr int16_t GRID_CELLS = 16, GRID_MARGIN = 8;
constexpr WORD READOUT_RGB = 8, READOUT_HSB = 9;

// Shared by all the handlers below and handed out by ColorTable(). There is one state per thread,
// so it serves one open dialog at a time.
thread_local ColorTableState table{};

// Clearing the handle makes a second call harmless; WM_DESTROY relies on this after Finish has
// already deleted both palettes.
void DeletePalette(HPALETTE& palette) noexcept
{
    if (palette) DeleteObject(palette);
    palette = HPALETTE{};
}

// The display palette follows every change of the working palette.
void RebuildDisplay(ColorTableState& s) noexcept
{
    DeletePalette(s.display);
    if (s.working) s.display = PaletteGammaCopy(s.working);
}

// The rectangle ends one pixel short of the next cell, and Rectangle leaves out the right and
// bottom edges. With a cell width of 12 at x = 20 the outline covers 20 to 30, column 31 stays
// free and the next cell starts at 32. The outer line of the pressed frame falls into these gaps.
RECT CellRect(const ColorTableState& s, int16_t column, int16_t row) noexcept
{
    const int16_t x = int16_t(s.originX + column * s.cellWidth), y = int16_t(s.originY + row * s.cellHeight);
    return RECT{x, y, int16_t(x + s.cellWidth - 1), int16_t(y + s.cellHeight - 1)};
}

// The pressed cell's frame: its outline and one pixel outside it, inverted,
// so that drawing it again removes it.
void DrawCellFrame(HWND dialog, const ColorTableState& s) noexcept
{
    const HDC dc = GetDC(dialog);
    if (!dc) return;
    const int16_t oldRop = SetROP2(dc, R2_NOT);
    // The null brush keeps the inversion to the outlines; the cell's colour is not touched.
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const RECT r = CellRect(s, s.pressedColumn, s.pressedRow);
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    Rectangle(dc, int16_t(r.left - 1), int16_t(r.top - 1), int16_t(r.right + 1), int16_t(r.bottom + 1));
    SelectObject(dc, oldBrush);
    SetROP2(dc, oldRop);
    ReleaseDC(dialog, dc);
}

// Gives black with zero flags when there is no working palette.
PALETTEENTRY Entry(const ColorTableState& s, WORD index) noexcept
{
    PALETTEENTRY e{};
    if (s.working) GetPaletteEntries(s.working, index, 1, &e);
    return e;
}

void ShowEntry(const ColorTableState& s) noexcept
{
    // Cells are numbered row by row: row 2, column 5 is entry 37.
    const WORD index = WORD(s.pressedRow * GRID_CELLS + s.pressedColumn);
    const PALETTEENTRY e = Entry(s, index);
    const WORD mode = ColorPanel().model == PANEL_MODEL_HSB ? READOUT_HSB : READOUT_RGB;
    StatusShowPixel(StatusPixel{index, e.peRed, e.peGreen, e.peBlue, mode, WORD(s.imageType), s.pressedRow,
                                s.pressedColumn});
}

void InitDialog(HWND dialog) noexcept
{
    ColorTableState& s = table;
    // Overwrites the handles without deleting them, so both palettes of an earlier run must be
    // gone by now; WM_DESTROY sees to that.
    s = ColorTableState{};
    PlaceWindow(dialog, 1);
    RECT r{};
    DlgItemInnerRect(dialog, ID_CT_GRID, &r);
    InflateRect(&r, -GRID_MARGIN, -GRID_MARGIN);
    const int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
    // A grid area without extent gives cells of size 0, which ColorTableHit rejects before it
    // divides.
    s.cellWidth = int16_t(width > 0 ? width / GRID_CELLS : 0);
    s.cellHeight = int16_t(height > 0 ? height / GRID_CELLS : 0);
    // The pixels left by the division are split to centre the grid, an odd one going to the left:
    // width 249 gives cells of 15, 9 pixels over and an offset of 5.
    s.originX = int16_t(r.left + (width - GRID_CELLS * s.cellWidth + 1) / 2);
    s.originY = int16_t(r.top + (height - GRID_CELLS * s.cellHeight + 1) / 2);
    s.pen = GetSysColor(COLOR_WINDOWTEXT);
    const HWND view = Shell().activeView;
    s.document = view ? ViewGetDoc(view) : int16_t(0);
    s.imageType = view ? ViewImageType(view) : int16_t(0);
    {
        DocScope rec(s.document);
        if (rec) s.docPalette = rec->palette;
    }
    // Asked for no entries and given no buffer, GetPaletteEntries returns the palette's size. It
    // is capped at the 256 cells of the grid.
    const UINT count = s.docPalette ? GetPaletteEntries(s.docPalette, 0, 0, nullptr) : 0;
    s.entries = WORD(count > 256 ? 256 : count);
    // Edits go to a copy, so Cancel only has to delete it. The document keeps docPalette, which
    // must not be deleted here.
    s.working = PaletteCopy(s.docPalette);
    RebuildDisplay(s);
}

void Paint(HWND dialog) noexcept
{
    const ColorTableState& s = table;
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(dialog, &ps);
    if (!dc) return;
    HPALETTE oldPalette{};
    if (s.display) {
        // The brushes below name palette indexes, not colours, so the display palette has to be
        // selected and realized before any cell is filled.
        oldPalette = SelectPalette(dc, s.display, FALSE);
        RealizePalette(dc);
    }
    const HPEN pen = CreatePen(PS_SOLID, 1, s.pen);
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    for (int16_t row = 0; row < GRID_CELLS; ++row)
        for (int16_t column = 0; column < GRID_CELLS; ++column) {
            const RECT r = CellRect(s, column, row);
            Rectangle(dc, r.left, r.top, r.right, r.bottom);
            // Without a working palette the grid shows no colours; cells past
            // a 16-entry palette's entries stay empty.
            if (!s.display || row * GRID_CELLS + column >= s.entries) continue;
            const HBRUSH fill = CreateSolidBrush(PALETTEINDEX(WORD(row * GRID_CELLS + column)));
            // Inset by one pixel on each side so that the fill leaves the outline standing.
            const RECT inside{int16_t(r.left + 1), int16_t(r.top + 1), int16_t(r.right - 1),
                              int16_t(r.bottom - 1)};
            FillRect(dc, &inside, fill);
            DeleteObject(fill);
        }
    // The old objects go back first, because a pen or palette should not be deleted while it is
    // selected into a device context.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
    EndPaint(dialog, &ps);
}

// Only the grid is repainted: the cells cover it, and the dialog's
// controls keep what they show.
void Repaint(HWND dialog) noexcept
{
    const ColorTableState& s = table;
    const RECT grid{s.originX, s.originY, int16_t(s.originX + GRID_CELLS * s.cellWidth),
                    int16_t(s.originY + GRID_CELLS * s.cellHeight)};
    InvalidateRect(dialog, &grid, FALSE);
    // Paints at once instead of waiting for the message queue, so callers must have rebuilt the
    // display palette before they call Repaint.
    UpdateWindow(dialog);
}

void ButtonDown(HWND dialog, int16_t x, int16_t y) noexcept
{
    ColorTableState& s = table;
    if (s.tracking) return;
    // The mouse is captured even when the press misses the grid or hits a cell that cannot be
    // edited. Then tracking is set without pressed, and ButtonUp merely releases the capture.
    SetCapture(dialog);
    s.tracking = true;
    s.pressed = false;
    int16_t column = 0, row = 0;
    if (!ColorTableHit(s, x, y, &column, &row) || !ColorTableSelectable(s, row)) return;
    s.pressed = true;
    s.pressedColumn = column;
    s.pressedRow = row;
    DrawCellFrame(dialog, s);
    ShowEntry(s);
}

// Moving onto another cell abandons the edit.
void MouseMove(HWND dialog, WORD keys, int16_t x, int16_t y) noexcept
{
    ColorTableState& s = table;
    if (!(keys & MK_LBUTTON) || !s.tracking || !s.pressed) return;
    int16_t column = 0, row = 0;
    // Moving off the grid altogether keeps the press; only reaching a different cell drops it.
    if (!ColorTableHit(s, x, y, &column, &row) || (column == s.pressedColumn && row == s.pressedRow)) return;
    // The frame is erased while pressedColumn and pressedRow still name its cell. With tracking
    // cleared, the later button release does nothing.
    DrawCellFrame(dialog, s);
    s.pressed = false;
    s.tracking = false;
    ReleaseCapture();
}

// The pressed cell's colour edited in the Color Selector.
void EditCell(HWND dialog) noexcept
{
    ColorTableState& s = table;
    const WORD index = WORD(s.pressedRow * GRID_CELLS + s.pressedColumn);
    PALETTEENTRY e = Entry(s, index);
    ColorSelectorState& selector = ColorSelector();
    // Set only while the selector runs, and switched off again whether it ends with OK or Cancel.
    selector.cellMode = true;
    ColorSelectorSetRgb(e.peRed, e.peGreen, e.peBlue);
    Shell().lastCommandId = CT_HELP_COMMAND;
    const int16_t result = RunDialog(Shell().instance, DLG_COLOR_SELECTOR, dialog, DLGPROCCOLORPICKER);
    Repaint(dialog);
    selector.cellMode = false;
    // The model chosen in the selector is taken over by the colour panel even when the edit is
    // cancelled, since this comes before the result is tested.
    ColorPanel().model = selector.model == 1 ? PANEL_MODEL_HSB : PANEL_MODEL_RGB;
    if (ColorPanel().panel && IsWindow(ColorPanel().panel))
        InvalidateRect(ColorPanel().panel, nullptr, FALSE);
    if (result != 1 || !s.working) return;
    // The entry's flags stay.
    e.peRed = BYTE(selector.red);
    e.peGreen = BYTE(selector.green);
    e.peBlue = BYTE(selector.blue);
    SetPaletteEntries(s.working, index, 1, &e);
    ShowEntry(s);
    // The display palette is rebuilt from the changed entry before the repaint; in the opposite
    // order the cell would show its old colour.
    RebuildDisplay(s);
    Repaint(dialog);
}

void ButtonUp(HWND dialog) noexcept
{
    ColorTableState& s = table;
    if (!s.tracking) return;
    // Capture and both flags are cleared before EditCell, which runs a modal dialog that needs the
    // mouse. pressedColumn and pressedRow keep their values, and EditCell reads the cell from
    // them.
    ReleaseCapture();
    s.tracking = false;
    if (!s.pressed) return;
    s.pressed = false;
    DrawCellFrame(dialog, s);
    EditCell(dialog);
}

void Finish(HWND dialog, bool ok) noexcept
{
    ColorTableState& s = table;
    const HWND view = Shell().activeView;
    // Without a working palette OK leaves the document's palette alone.
    if (ok && s.working && view) {
        // Must come before DocSetPalette, as it records the palette the document holds at this
        // moment.
        ColorTableRecordUndo(view, UNDO_LABEL_EDIT_COLOR_TABLE);
        const HPALETTE old = DocSetPalette(s.working);
        // With undo on, the record now owns the old palette. With undo off nobody else holds it,
        // so it is deleted here.
        if (Undo().state == UNDO_OFF && old && old != s.working) DeleteObject(old);
        // The document owns the palette now; without this the cleanup below would delete the one
        // just installed.
        s.working = HPALETTE{};
        ViewSyncIndexedColors();
        // The palette is part of the image: the document needs saving.
        BufSetModified(int16_t(ViewGetInfo(view, VI_IMAGE)), BI_MODIFIED, 1);
    }
    DeletePalette(s.working);
    DeletePalette(s.display);
    EndDialog(dialog, ok ? 1 : 0);
}

void LoadTable(HWND dialog) noexcept
{
    ColorTableState& s = table;
    LoadSaveParams params{127, 126, 123, 0};
    const int16_t chosen = RunDialogParam(Shell().instance, DLG_LOAD_SAVE, dialog, DLGPROCLOADSAVE, &params);
    Repaint(dialog);
    if (chosen != 1) return;
    char path[128];
    // Copies at most 127 characters and a terminating null.
    lstrcpyn(path, LoadSavePath(), int16_t(sizeof path));
    const HPALETTE loaded = ColorTableLoad(dialog, path, s.entries);
    // The working palette is replaced only after a successful load, so a failure leaves the table
    // and its edits as they were.
    if (!loaded) return;
    DeletePalette(s.working);
    s.working = loaded;
    RebuildDisplay(s);
    Repaint(dialog);
}

void SaveTable(HWND dialog) noexcept
{
    const ColorTableState& s = table;
    LoadSaveParams params{128, 126, 124, 1};
    const int16_t chosen = RunDialogParam(Shell().instance, DLG_LOAD_SAVE, dialog, DLGPROCLOADSAVE, &params);
    Repaint(dialog);
    if (chosen != 1 || !s.working) return;
    char path[128];
    lstrcpyn(path, LoadSavePath(), int16_t(sizeof path));
    // Writes the working palette, so edits not yet confirmed with OK are in the file.
    ColorTableSave(dialog, path, s.working);
}

}  // namespace

ColorTableState& ColorTable() noexcept
{
    return table;
}

bool ColorTableHit(const ColorTableState& s, int16_t x, int16_t y, int16_t* column, int16_t* row) noexcept
{
    // Points left of or above the origin are rejected before the division, which rounds towards
    // zero and would put an offset of -3 into cell 0. Past the origin, an offset of 37 with cells
    // of 15 is column 2.
    if (x < s.originX || y < s.originY || s.cellWidth <= 0 || s.cellHeight <= 0) return false;
    const int16_t c = int16_t((x - s.originX) / s.cellWidth), r = int16_t((y - s.originY) / s.cellHeight);
    if (c >= GRID_CELLS || r >= GRID_CELLS) return false;
    // Either output may be null, and neither is written on a miss.
    if (column) *column = c;
    if (row) *row = r;
    return true;
}

// For the types other than IMAGE_INDEXED only the first row, entries 0 to 15, can be edited.
bool ColorTableSelectable(const ColorTableState& s, int16_t row) noexcept
{
    return s.imageType == IMAGE_INDEXED || row == 0;
}

BOOL DLGPROCCOLORTABLE(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // The signed casts matter while the mouse is captured, when coordinates may be negative.
    const int16_t x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
    switch (message) {
        case WM_INITDIALOG:
            InitDialog(dialog);
            return TRUE;
        case WM_PAINT:
            Paint(dialog);
            return TRUE;
        case WM_LBUTTONDOWN:
            ButtonDown(dialog, x, y);
            return TRUE;
        case WM_MOUSEMOVE:
            MouseMove(dialog, WORD(wParam), x, y);
            return TRUE;
        case WM_LBUTTONUP:
            ButtonUp(dialog);
            return TRUE;
        case WM_QUERYNEWPALETTE:
            Repaint(dialog);
            return TRUE;
        case WM_PALETTECHANGED:
            // Painting realizes a palette, which can itself send this message; answering the
            // dialog's own change would repaint without end.
            if (HWND(WORD(wParam)) != dialog) Repaint(dialog);
            return TRUE;
        case WM_DESTROY:
            // Ended without OK or Cancel (the session ends): nothing is installed.
            DeletePalette(table.working);
            DeletePalette(table.display);
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    Finish(dialog, true);
                    return TRUE;
                case IDCANCEL:
                    Finish(dialog, false);
                    return TRUE;
                case ID_CT_LOAD:
                    LoadTable(dialog);
                    return TRUE;
                case ID_CT_SAVE:
                    SaveTable(dialog);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Stores the document's palette handle, not a copy. The caller must install another palette right
// afterwards, otherwise discarding the record would delete a palette still in use.
void ColorTableRecordUndo(HWND window, WORD label) noexcept
{
    UndoRecord& u = Undo();
    // An earlier record is discarded first, so that its owner can free what it holds before the
    // fields are overwritten.
    if (u.state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);
    if (u.state == UNDO_OFF) return;
    const int16_t doc = ViewGetDoc(window);
    HPALETTE current{};
    {
        DocScope rec(doc);
        if (rec) current = rec->palette;
    }
    u.document = doc;
    // The 16-bit handle is kept in a signed field. A value such as 0x8F12 turns negative there,
    // and the cast through WORD in ColorTableUndoProc restores it.
    u.saved = int16_t(WORD(current));
    u.kind = UNDO_KIND_CALLBACK;
    u.state = UNDO_AVAILABLE;
    u.label = label;
    u.callback = ColorTableUndoProc;
    if (Shell().frameWindow) UndoUpdateMenu(doc, GetMenu(Shell().frameWindow), MENU_ITEM_UNDO);
}

// A swap stores the palette that DocSetPalette hands back, so the same call serves undo and then
// redo. Discard deletes whichever palette is out of use and clears the field, so a second discard
// deletes nothing. Other types change nothing and still return 1.
int16_t ColorTableUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record) return 0;
    const HPALETTE saved{WORD(record->saved)};
    if (type == UNDO_CALLBACK_DISCARD) {
        if (saved) DeleteObject(saved);
        record->saved = 0;
    } else if (type == UNDO_CALLBACK_SWAP) {
        // Undo and redo swap the document's palette with the saved one.
        record->saved = int16_t(WORD(DocSetPalette(saved)));
        ViewSyncIndexedColors();
    }
    return 1;
}

void CmdColorTable() noexcept
{
    const HWND view = Shell().activeView;
    if (!view || !IsWindow(view)) return;
    // The menu offers the command for the indexed images only.
    const int16_t type = ViewImageType(view);
    if (type != IMAGE_INDEXED && type != IMAGE_INDEXED16 && type != IMAGE_INDEXED8 && type != IMAGE_SCREEN16)
        return;
    // The dialog's result is not needed, since Finish installs the palette itself.
    RunDialog(Shell().instance, DLG_COLOR_TABLE, Shell().frameWindow, DLGPROCCOLORTABLE);
}

}  // namespace fotrel
