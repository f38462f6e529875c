// Document records: the document table, creation from arguments and from a
// helper's buffer record, freeing, locking, information and swapping out.
#include <algorithm>
#include <cstring>

#include "document.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/user.h"

namespace fotrel {

namespace {

// An empty table handle means DocTableInit has not run. The other functions test this through
// Initialised before they use the table.
struct DocState {
    HandleTable table;
    int16_t defaultX = 72, defaultY = 72;
};
thread_local DocState docs{};
thread_local DocPalettePort palettePort{};

void DocReset() noexcept
{
    docs = DocState{};
    palettePort = DocPalettePort{};
}
const DesktopResetHookRegistration resetDocs(DocReset, HOOK_ORDER_MEMORY - 2);

bool Initialised() noexcept { return bool(docs.table); }

// The display's resolution, 72 where it reports none.
void ReadDisplayResolution() noexcept
{
    const HDC dc = GetDC(HWND{});
    if (!dc) return;
    const int16_t x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(HWND{}, dc);
    DocSetDefaultResolution(x, y);
}

// A path field from another record: copied only when it ends inside its field.
void CopyPath(char (&dst)[DOC_PATH_BYTES], const char* src) noexcept
{
    std::memset(dst, 0, sizeof dst);
    const void* end = std::memchr(src, 0, DOC_PATH_BYTES);
    if (end) std::memcpy(dst, src, size_t(static_cast<const char*>(end) - src));
}

void FreeBuffer(int16_t b) noexcept
{
    if (b > 0) BufFree(b);
}

// Reads the low byte first and byte by byte, so the record needs no alignment. Word 3 is bytes 6
// and 7; 34 12 in hexadecimal reads as 0x1234.
WORD WireWord(const BYTE* record, size_t word) noexcept
{
    return WORD(record[2 * word] | record[2 * word + 1] << 8);
}

// The palette a helper's record asks for: a copy of its own (which is then
// deleted), else the fixed default of the subtype; 0 when there is none.
HPALETTE PaletteForRecord(WORD subtype, HPALETTE helperPalette) noexcept
{
    const DocPalettePort& port = palettePort;
    HPALETTE palette{};
    // Asking for no entries returns how many the palette has, so 0 rejects a handle that is not a
    // usable palette. The helper's palette is deleted only once the copy exists; if copying fails,
    // the fixed default is tried.
    if (helperPalette && port.copy && GetPaletteEntries(helperPalette, 0, 0, nullptr) > 0) {
        palette = port.copy(helperPalette);
        if (palette) DeleteObject(helperPalette);
    }
    if (palette) return palette;
    HPALETTE (*fixed)() noexcept = nullptr;
    switch (subtype) {
        case IMAGE_BLACK_WHITE:
            fixed = port.blackWhite;
            break;
        case IMAGE_INDEXED16:
        case IMAGE_SCREEN16:
            fixed = port.std16;
            break;
        case IMAGE_INDEXED8:
            fixed = port.std8;
            break;
        default:
            break;  // 256 colours have no default here
    }
    return fixed ? fixed() : HPALETTE{};
}

}  // namespace

DocPalettePort& DocPalettes() noexcept
{
    return palettePort;
}

// Can be called again without harm to an existing table: it then returns 1 at once.
int16_t DocTableInit() noexcept
{
    if (Initialised()) return 1;
    HandleTable table = TableCreate(DOCUMENT_TABLE.id, DOCUMENT_TABLE.recordSize, DOCUMENT_TABLE.slots);
    if (!table) return ERR_INITIALISATION;
    // The first allocation must yield slot 0, which is kept out of use. Document numbers therefore
    // start at 1, and 0 or less can mean none or an error.
    if (TableAlloc(&table) != 0) {
        TableDestroy(table);
        return ERR_INITIALISATION;
    }
    docs.table = table;
    ReadDisplayResolution();
    UndoInit();
    return 1;
}

void DocTableFree() noexcept
{
    if (!Initialised()) return;
    // Every slot is tried once; DocFree ignores free ones.
    for (int16_t slot = 1; slot < 0x7FFF && TableList(docs.table, nullptr) > 0; ++slot) {
        // The temporary DocScope ends with the condition, so the record is no longer held when
        // DocFree runs.
        if (DocScope(slot)) DocFree(slot);
    }
    TableDestroy(docs.table);
    docs.table = HandleTable{};
}

void DocSetDefaultResolution(int16_t x, int16_t y) noexcept
{
    docs.defaultX = x > 0 ? x : int16_t(72);
    docs.defaultY = y > 0 ? y : int16_t(72);
}

int16_t DocNew(const DocRecord* header, int16_t bitsPerPixel, int16_t width, int16_t height, int16_t planes,
               int16_t rowAlignment, int16_t option) noexcept
{
    return DocCreate(header, bitsPerPixel, width, height, planes, rowAlignment, option, 0);
}

// Makes a document around the given buffer, or around a new one when buffer is 0 or less. On
// failure a new buffer is freed here, but one passed in stays with the caller.
int16_t DocCreate(const DocRecord* header, int16_t bitsPerPixel, int16_t width, int16_t height,
                  int16_t planes, int16_t rowAlignment, int16_t option, int16_t buffer) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    bool created = false;
    if (buffer <= 0) {
        buffer = BufCreate(bitsPerPixel, width, height, planes, rowAlignment, option);
        if (buffer < 1) return buffer;
        created = true;
    }
    const int16_t slot = TableAlloc(&docs.table);
    if (slot < 1) {
        if (created) BufFree(buffer);
        return ERR_NO_MEMORY;
    }
    DocScope rec(slot);
    if (!rec) {
        TableRelease(docs.table, slot);
        if (created) BufFree(buffer);
        return ERR_NO_MEMORY;
    }
    DocRecord& d = *rec.Get();
    d = DocRecord{};
    // Only descriptive fields are taken from the header. Its buffers, palettes and paste settings
    // are not, because DocFree would otherwise release them for two documents.
    if (header) {
        d.xResolution = header->xResolution;
        d.yResolution = header->yResolution;
        d.fileFormat = header->fileFormat;
        d.compression = header->compression;
        CopyPath(d.path, header->path);
        d.imageType = header->imageType;
        // An indexed image keeps the finer kind given by the header; for other types the subtype
        // repeats the image type.
        d.subtype = header->imageType == IMAGE_INDEXED ? header->subtype : header->imageType;
        d.fileSizeLow = header->fileSizeLow;
        d.fileSizeHigh = header->fileSizeHigh;
    }
    d.image = buffer;
    d.floating = DOC_NONE;
    d.mask = DOC_NONE;
    d.restoreCopy = DOC_NONE;
    return slot;
}

// The type is checked before a buffer is made from the record. From then on each failure has to
// give back what exists so far: the buffer, and later the palette as well.
int16_t DocCreateFromRecord(const BYTE* record) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    if (!record) return ERR_INVALID_PARAMETER;
    const WORD type = WireWord(record, DESC_WORD_TYPE);
    if (type < IMAGE_RGB || type > IMAGE_SCREEN16) return ERR_INVALID_PARAMETER;
    const int16_t buffer = BufFromRecord(record);
    if (buffer < 1) return buffer;

    DocRecord header{};
    header.xResolution = int16_t(WireWord(record, DESC_WORD_X_RESOLUTION));
    header.yResolution = int16_t(WireWord(record, DESC_WORD_Y_RESOLUTION));
    HPALETTE palette{};
    // Types up to IMAGE_GRAY need no palette. The higher ones all become IMAGE_INDEXED, with the
    // original type kept as the subtype, and are refused when no palette can be had.
    if (type <= IMAGE_GRAY) {
        header.imageType = header.subtype = type;
    } else {
        header.imageType = IMAGE_INDEXED;
        header.subtype = type;
        palette = PaletteForRecord(type, HPALETTE(WireWord(record, DESC_WORD_PALETTE)));
        if (!palette) {
            BufFree(buffer);
            return ERR_CANNOT_CREATE_PALETTE;
        }
    }
    // The zeros are the measures for a new buffer, which are not used because one is supplied.
    const int16_t doc = DocCreate(&header, 0, 0, 0, 0, 0, 0, buffer);
    if (doc < 1) {
        BufFree(buffer);
        if (palette) DeleteObject(palette);
        return doc;
    }
    DocScope rec(doc);
    rec->palette = palette;
    return doc;
}

int16_t DocAllocSlot() noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    const int16_t slot = TableAlloc(&docs.table);
    return slot < 1 ? int16_t(ERR_NO_MEMORY) : slot;
}

// Works from a copy of the record, so the lock is gone while buffers and handles are released. The
// slot itself goes last; until then its number cannot be given to a new document.
int16_t DocFree(int16_t doc) noexcept
{
    if (doc <= 0) return ERR_INVALID_PARAMETER;
    if (!Initialised()) return ERR_NOT_INITIALISED;
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    // Saved undo data of this document would outlive it: discard it first.
    const UndoRecord& u = Undo();
    if (u.document == doc && (u.state == UNDO_AVAILABLE || u.state == UNDO_REDO)) UndoReset(UNDO_RESET_DISCARD);
    // Not every document has all of these. FreeBuffer passes over 0 and DOC_NONE-style numbers
    // that are not above 0.
    for (int16_t b : {d.image, d.restoreCopy, d.floating, d.mask, d.swatch, d.iconCache}) FreeBuffer(b);
    for (int16_t b : d.plates) FreeBuffer(b);
    if (d.palette) DeleteObject(d.palette);
    // Both fields may hold the same palette, which must be deleted once, not twice.
    if (d.gammaPalette && d.gammaPalette != d.palette) DeleteObject(d.gammaPalette);
    if (d.pasteControl) GlobalFree(d.pasteControl);
    TableRelease(docs.table, doc);
    return 1;
}

// Returns null for a bad number or before DocTableInit. Each successful lock needs a DocUnlock,
// which releases the table's lock and does not look at the document number.
DocRecord* DocLock(int16_t doc) noexcept
{
    if (!Initialised() || doc <= 0) return nullptr;
    return reinterpret_cast<DocRecord*>(TableLock(docs.table, doc));
}

int16_t DocUnlock(int16_t /*doc*/) noexcept
{
    if (!Initialised()) return ERR_NOT_INITIALISED;
    TableUnlock(docs.table);
    return 1;
}

// Takes the buffer number from the record and closes the scope before the row cursor is opened. A
// missing buffer and an unknown selector both end as ERR_INVALID_PARAMETER.
int16_t DocRowBegin(int16_t doc, int16_t which, int16_t firstRow, int16_t mode, RowCursor* cursor) noexcept
{
    int16_t buffer = 0;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        buffer = which == DOC_ROWS_IMAGE ? rec->image
               : which == DOC_ROWS_FLOATING ? rec->floating
               : which == DOC_ROWS_MASK ? rec->mask : int16_t(0);
    }
    if (buffer <= 0) return ERR_INVALID_PARAMETER;
    return RowBegin(buffer, firstRow, mode, cursor);
}

int16_t DocCopyRect(int16_t doc, int16_t x, int16_t y, int16_t width, int16_t height) noexcept
{
    const int16_t image = DocGetInfo(doc, DI_IMAGE);
    if (image <= 0) return ERR_INVALID_PARAMETER;
    return BufCopyRect(image, 0, x, y, width, height);
}

// The record is emptied first and the old buffers are freed afterwards from the copy, so the
// record does not refer to buffers that are already gone.
int16_t DocDropSelection(int16_t doc) noexcept
{
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
        rec->floating = DOC_NONE;
        rec->mask = DOC_NONE;
        rec->pasteControl = HGLOBAL{};
        rec->selX = rec->selY = rec->selWidth = rec->selHeight = 0;
        rec->floatingDetached = 0;
        rec->selectionKind = 0;
    }
    FreeBuffer(d.floating);
    FreeBuffer(d.mask);
    if (d.pasteControl) GlobalFree(d.pasteControl);
    // The moving outline of the active document stops with its selection.
    const HWND active = ViewShellState().activeView;
    // The outline timer belongs to the canvas of the active view, so it is stopped only when that
    // view shows this document and there was a selection.
    if (d.selectionKind != 0 && active && ViewGetDoc(active) == doc) {
        if (d.outlineState > 1) {
            const HWND canvas = HWND(WORD(ViewGetInfo(active, VI_CANVAS)));
            if (canvas) KillTimer(canvas, 2);
        }
        DocScope rec(doc);
        if (rec) rec->outlineState = 0;
    }
    return 1;
}

int16_t DocGetInfo(int16_t doc, int16_t selector) noexcept
{
    DocScope rec(doc);
    if (!rec) return ERR_INVALID_PARAMETER;
    const DocRecord& d = *rec.Get();
    // One missing value makes both count as missing, so a pair is never half from the file: 300 by
    // 0 reports the default for x and for y.
    const bool defaultResolution = d.xResolution <= 0 || d.yResolution <= 0;
    switch (selector) {
    case DI_SELECTION_KIND: return int16_t(d.selectionKind);
    case DI_IMAGE_TYPE: return int16_t(d.imageType);
    case DI_MASK: return d.mask;
    case DI_IMAGE: return d.image;
    case DI_FLOATING: return d.floating;
    case DI_X_RESOLUTION: return defaultResolution ? docs.defaultX : d.xResolution;
    case DI_Y_RESOLUTION: return defaultResolution ? docs.defaultY : d.yResolution;
    case DI_OUTLINE_STATE: return int16_t(d.outlineState);
    case DI_FLOATING_DETACHED: return int16_t(d.floatingDetached);
    default: return ERR_INVALID_PARAMETER;
    }
}

// Moves the document's buffers to another kind of storage. Returns 0 and moves nothing while undo
// data for this document is held or swapping has been cancelled.
int16_t DocSwapOut(int16_t doc, int16_t storageKind) noexcept
{
    const UndoRecord& u = Undo();
    if (u.document == doc && (u.state == UNDO_AVAILABLE || u.state == UNDO_REDO)) return 0;
    if (Store().swapCancelled) return 0;
    int16_t buffers[4];
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        buffers[0] = rec->image, buffers[1] = rec->mask, buffers[2] = rec->floating, buffers[3] = rec->restoreCopy;
    }
    // BufMoveStorage returns the number to use from now on. The numbers are collected with the
    // record closed and written back together below.
    for (int16_t& b : buffers)
        if (b > 0) b = BufMoveStorage(b, storageKind, 1);
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        rec->image = buffers[0], rec->mask = buffers[1], rec->floating = buffers[2], rec->restoreCopy = buffers[3];
    }
    // The floating buffer's number may have changed, so the stored paste settings must accept the
    // new one at their next load.
    PasteCtlMarkStale(doc);
    return 1;
}

int16_t DocHasDiskBuffers(int16_t doc) noexcept
{
    for (int16_t selector : {DI_IMAGE, DI_MASK, DI_FLOATING}) {
        const int16_t b = DocGetInfo(doc, selector);
        if (b > 0 && BufGetInfo(b, BI_STORAGE) == STORAGE_SWAP) return 1;
    }
    return 0;
}

// DocTableFree's own call to TableList shows that a null list is used just to count. A negative
// result is turned into 0, so callers see an empty list instead of an error.
int16_t DocList(int16_t* indices) noexcept
{
    if (!Initialised()) return 0;
    const int16_t n = TableList(docs.table, indices);
    return n < 0 ? int16_t(0) : n;
}

}  // namespace fotrel
