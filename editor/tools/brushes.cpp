// The paint tools: the brush, the eraser and the airbrush. The brush mask
// built from the shape and size, the per-tool paint settings, strokes into
// the image or into lifted floating pixels, the dab painter with its blend,
// the row-span undo store, the airbrush's repeat timer and the segment
// interpolation that the line tool drives with its synthetic messages.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "kernel/memory.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// Paints brush, eraser and airbrush strokes into the document image or its floating selection, and
// records the touched rows for undo. The tool procedures feed StrokeProc, which starts, moves or
// ends the single stroke held in brushes.stroke. StrokeBegin chooses the target and prepares the
// undo store, colours and locks; DabAt and PaintDab put the mask down at each position; StrokeEnd
// gives the locks and the capture back. BrushMaskBuild has to have filled the mask bytes before a
// stroke can start. After the stroke, StrokeUndoProc swaps the saved rows with the target's.
constexpr WORD IDS_PAINT = 78;       // the undo label "Paint"
constexpr int16_t COLOR_ROW = 30;    // pixels of a prepared colour row (BrushSize is at most 24)
// While dabs are being collected, the gathered rectangle is shown after each 14th dab, so a long
// move becomes visible in parts.
constexpr int16_t REPAINT_EVERY = 14;

// Indexes BrushState::records, so the values must keep the order of that array's initialisers.
enum BrushSlot : int16_t { SLOT_BRUSH = 0, SLOT_ERASER = 1, SLOT_AIRBRUSH = 2, SLOT_LINE = 3 };

// One stroke's row-span undo store: the handles of the saved rows, the
// saved row range and the column span.
struct UndoStore {
    int16_t firstRow, lastRow;  // -1: nothing saved
    WORD spanOffset, spanLength;  // bytes
    int16_t height;
    // Trailing array: StoreCreate allocates room for one handle per target row. A null handle
    // marks a row the stroke has not touched.
    HGLOBAL rows[1];  // height entries
};

// StrokeBegin resets this as a whole, so locks and handles held here must be given back by
// StrokeEnd before the next stroke starts.
struct StrokeState {
    int16_t tool;  // the handler painting: brush, eraser or airbrush
    HWND canvas, view;
    int16_t doc, target;
    // A copy taken at button-down; the stroke goes by its selection and image ids, not by later
    // changes to the document record.
    DocRecord saved;
    int16_t offsetX, offsetY;  // the selection's top-left when painting into it
    int16_t targetWidth, targetHeight;
    WORD bytes;  // per pixel
    int16_t dabWidth, dabHeight;
    // May be negative when the dab hangs over the left or top edge.
    int16_t x, y;  // the last dab's top-left in target coordinates
    BYTE colour[3], foreground[3];
    BYTE colourRow[COLOR_ROW * 3];
    bool selection;
    // The undo record carries the same handle and outlives the stroke, which is why the end of a
    // stroke unlocks it but does not free it.
    HGLOBAL store;  // the undo store, or none
    UndoStore* storeTable;  // locked while the stroke runs
    int16_t spanFirst, spanEnd;  // columns the store covers
    bool collecting;
    int16_t dabCount;
    RECT collected;
    bool haveCollected;
    bool timer;
    HGLOBAL dabBlock;  // the painted rows of the last dab, for the renderers; none for the line tool
    BYTE* dabRows;     // locked while the stroke runs
    // The document, view and target records the stroke holds locked (nothing
    // is read through these locks): the many short looks at them while dabs
    // are painted and shown are then nested locks that cost no heap calls.
    bool heldDoc, heldView, heldTarget;
    bool heldChunks;  // the target's chunks, locked for the stroke's row cursors
    bool running;     // from the hold at button-down to StrokeEnd
};

struct BrushState {
    BrushShapeState shape;
    BrushRecord records[4] = {{0, -1, 1}, {0, -1, 1}, {0, 50, 0}, {1, -1, 0}};
    BrushRecord current{0, -1, 1};
    std::vector<BYTE> maskBytes;  // the mask's rows, dabWidth x dabHeight
    int16_t maskWidth = 0, maskHeight = 0;
    StrokeFlags flags;
    StrokeState stroke{};
    PaintArea paintArea{};
    // The fixed seed makes the airbrush scatter repeat the same sequence after a reset.
    unsigned random = 12345;
};
thread_local BrushState brushes{};

void BrushesReset() noexcept
{
    brushes.maskBytes.clear();
    brushes = BrushState{};
}
const DesktopResetHookRegistration resetBrushes(BrushesReset, HOOK_ORDER_MEMORY - 2);

// Gives -1 for a tool without paint settings; callers have to test for it before using the result
// as an index.
int16_t SlotOf(int16_t tool) noexcept
{
    switch (tool) {
        case TOOL_BRUSH: return SLOT_BRUSH;
        case TOOL_ERASER: return SLOT_ERASER;
        case TOOL_AIRBRUSH: return SLOT_AIRBRUSH;
        case TOOL_LINE: return SLOT_LINE;
        default: return -1;
    }
}

// A linear congruential source: the scatter needs no more than an even spread.
unsigned NextRandom() noexcept
{
    brushes.random = brushes.random * 1103515245u + 12345u;
    return (brushes.random >> 16) & 0x7FFF;
}

// Goes through the display port, while DragActive reads the shell's flag. With no port function
// set, this changes nothing.
void SetDrag(bool active) noexcept
{
    if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(active);
}

bool DragActive() noexcept
{
    return DisplayShellState().toolDragActive;
}

// Zero and positive results pass silently, so callers can hand over a result without testing it
// first.
void ShowError(int16_t code) noexcept
{
    if (code < 0 && DisplayPort().showError) DisplayPort().showError(DisplayShellState().frameWindow, code);
}

// Prefers the canvas's parent if that window shows a document, then falls back to the active view.
// The result is null when neither will do.
HWND ViewOfCanvas(HWND canvas) noexcept
{
    const HWND parent = GetParent(canvas);
    if (parent && ViewGetDoc(parent) > 0) return parent;
    const HWND active = DisplayShellState().activeView;
    return active && IsWindow(active) ? active : HWND{};
}

// Packs the mask without row padding: the byte for (x, y) ends up at y * width + x, the layout
// PaintDab indexes. Buffer rows may be longer than width, but a shorter one fails the read.
bool MaskRead(int16_t mask, int16_t width, int16_t height) noexcept
{
    brushes.maskBytes.assign(size_t(width) * size_t(height), 0);
    RowScope rows(mask, 0, ROW_READ);
    if (rows.Result() != 1) return false;
    for (int16_t r = 0; r < height; ++r) {
        const std::span<BYTE> row = rows.Next();
        if (row.size() < size_t(width)) return false;
        std::memcpy(&brushes.maskBytes[size_t(r) * size_t(width)], row.data(), size_t(width));
    }
    return true;
}

// The part of the target the view shows, widened by the dab width on each side.
void VisibleSpan(StrokeState& s) noexcept
{
    RECT client{};
    GetClientRect(s.canvas, &client);
    POINT a{}, b{};
    ViewClientToImage(s.view, POINT{int16_t(client.left), int16_t(client.top)}, &a);
    ViewClientToImage(s.view, POINT{int16_t(client.right), int16_t(client.bottom)}, &b);
    const int32_t first = int32_t(a.x) - s.offsetX - s.dabWidth;
    const int32_t end = int32_t(b.x) + 1 - s.offsetX + s.dabWidth;
    s.spanFirst = int16_t(std::clamp<int32_t>(first, 0, s.targetWidth));
    // Clamping from spanFirst upwards keeps the span length from going negative when the target
    // lies wholly outside the view.
    s.spanEnd = int16_t(std::clamp<int32_t>(end, s.spanFirst, s.targetWidth));
}

// Allocates the table of row handles; the pixel rows follow one by one as the stroke reaches them.
// Returns a null handle on failure, with nothing left allocated.
HGLOBAL StoreCreate(StrokeState& s) noexcept
{
    const DWORD bytes = DWORD(sizeof(UndoStore)) + DWORD(s.targetHeight) * sizeof(HGLOBAL);
    const HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!h) return HGLOBAL{};
    auto* store = static_cast<UndoStore*>(GlobalLock(h));
    if (!store) {
        GlobalFree(h);
        return HGLOBAL{};
    }
    store->firstRow = store->lastRow = -1;
    // Columns become bytes here: the span 176..525 at 3 bytes per pixel gives offset 528 and
    // length 1047.
    store->spanOffset = WORD(s.spanFirst * s.bytes);
    store->spanLength = WORD((s.spanEnd - s.spanFirst) * s.bytes);
    store->height = s.targetHeight;
    for (int16_t r = 0; r < s.targetHeight; ++r) store->rows[r] = HGLOBAL{};
    GlobalUnlock(h);
    return h;
}

void StoreFree(HGLOBAL h) noexcept
{
    auto* store = static_cast<UndoStore*>(GlobalLock(h));
    if (store) {
        // For an untouched store lastRow is -1, so the loop does not run. Rows inside the range
        // can still be null where the stroke jumped over them.
        for (int16_t r = std::max<int16_t>(0, store->firstRow); r <= store->lastRow && r < store->height; ++r)
            if (store->rows[r]) GlobalFree(store->rows[r]);
        GlobalUnlock(h);
    }
    GlobalFree(h);
}

// Saves a row's span the first time the stroke touches it: 1, or -65 when
// memory runs short.
int16_t StoreSaveRow(StrokeState& s, int16_t row, const BYTE* pixels) noexcept
{
    UndoStore* store = s.storeTable;
    if (!store) return ERR_MEMORY_TO_CONTINUE;
    int16_t result = 1;
    // A row is saved once per stroke. A later dab must not save it again, because it already holds
    // painted pixels.
    if (!store->rows[row]) {
        const DWORD spanKb = store->spanLength / 1024 + 1;
        // The eraser and airbrush test for the span plus 256 KB of free memory before saving. The
        // brush saves first and asks CheckMemory afterwards, so its row is in the store even when
        // the result is an error.
        if (s.tool != TOOL_BRUSH && GetFreeSpace(0) / 1024 < spanKb + 256) {
            result = ERR_MEMORY_TO_CONTINUE;
        } else {
            const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(store->spanLength) + 2);
            BYTE* p = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
            if (!p) {
                if (block) GlobalFree(block);
                result = ERR_MEMORY_TO_CONTINUE;
            } else {
                std::memcpy(p, pixels + store->spanOffset, store->spanLength);
                GlobalUnlock(block);
                store->rows[row] = block;
                // Both ends start at -1; the first saved row sets them, and later rows widen the
                // range in either direction.
                if (store->firstRow < 0 || row < store->firstRow) store->firstRow = row;
                if (row > store->lastRow) store->lastRow = row;
                if (s.tool == TOOL_BRUSH && !CheckMemory(0)) result = ERR_MEMORY_TO_CONTINUE;
            }
        }
    }
    return result;
}

// The eraser paints with the background colour. The foreground is prepared as well, because eraser
// mode 1 compares pixels with it.
void PrepareColours(StrokeState& s, WORD imageType) noexcept
{
    const PaintColorRecord& pc = PaintColors();
    const bool eraser = s.tool == TOOL_ERASER;
    const COLORREF c = eraser ? pc.background : pc.foreground;
    const auto fill = [&](BYTE out[3], COLORREF colour, WORD index) {
        if (imageType == IMAGE_RGB) {
            out[0] = GetRValue(colour);
            out[1] = GetGValue(colour);
            out[2] = GetBValue(colour);
        } else if (imageType == IMAGE_GRAY) {
            // The weights add up to 100, so white stays 255; pure red gives 30 * 255 / 100 = 76.
            out[0] = out[1] = out[2] =
                BYTE((30 * GetRValue(colour) + 59 * GetGValue(colour) + 11 * GetBValue(colour)) / 100);
        } else {
            out[0] = out[1] = out[2] = BYTE(index);
        }
    };
    fill(s.colour, c, eraser ? pc.backgroundIndex : pc.foregroundIndex);
    fill(s.foreground, pc.foreground, pc.foregroundIndex);
    // Fills a row of repeated pixels, so PaintDab can copy a whole run at once. One-byte images
    // use just the first 30 bytes.
    for (int16_t i = 0; i < COLOR_ROW; ++i) std::memcpy(s.colourRow + i * s.bytes, s.colour, s.bytes);
}

void Repaint(const StrokeState& s, const RECT& rect, bool now) noexcept
{
    DocInvalidateViews(s.view, TRUE, FALSE, &rect, now ? TRUE : FALSE);
}

void Collect(StrokeState& s, const RECT& r) noexcept
{
    // The first rectangle replaces the zeroed one; a union with it would stretch the repaint to
    // the image's top-left corner.
    if (!s.haveCollected) {
        s.collected = r;
        s.haveCollected = true;
        return;
    }
    s.collected.left = std::min(s.collected.left, r.left);
    s.collected.top = std::min(s.collected.top, r.top);
    s.collected.right = std::max(s.collected.right, r.right);
    s.collected.bottom = std::max(s.collected.bottom, r.bottom);
}

void FlushCollected(StrokeState& s, bool now) noexcept
{
    if (s.haveCollected) Repaint(s, s.collected, now);
    s.haveCollected = false;
}

// The dab block: every dab's painted rows, one after another, for the
// renderers to redraw the dab from without reading the image.
void DabBlockFree(StrokeState& s) noexcept
{
    DirectStrokeSource& d = DispState().stroke;
    // Clears the renderers' source first if it still points into this block, so that no pointer to
    // freed memory stays behind.
    if (s.dabRows && d.firstRowPointer == s.dabRows) d = DirectStrokeSource{};
    if (s.dabRows) GlobalUnlock(s.dabBlock);
    if (s.dabBlock) GlobalFree(s.dabBlock);
    s.dabRows = nullptr;
    s.dabBlock = HGLOBAL{};
}

// A failure here does not stop the stroke: dabRows stays null and the dabs are repainted without
// the direct source. A 24 x 24 dab at 3 bytes per pixel asks for 1728 + 128 bytes.
void DabBlockCreate(StrokeState& s) noexcept
{
    const DWORD bytes = DWORD(s.bytes) * DWORD(s.dabWidth) * DWORD(s.dabHeight) + 128;
    s.dabBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    s.dabRows = s.dabBlock ? static_cast<BYTE*>(GlobalLock(s.dabBlock)) : nullptr;
    if (!s.dabRows && s.dabBlock) {
        GlobalFree(s.dabBlock);
        s.dabBlock = HGLOBAL{};
    }
}

// Paints one dab at the stroke's current top-left: 1, or an ErrorCode.
int16_t PaintDab(StrokeState& s) noexcept
{
    const int16_t top = std::max<int16_t>(0, s.y);
    const int16_t bottom = int16_t(std::min<int32_t>(s.targetHeight, int32_t(s.y) + s.dabHeight));
    int16_t result = 1;
    if (top < bottom) {
        RowCursor cursor{};
        const int16_t opened = RowBegin(s.target, top, ROW_READWRITE, &cursor);
        if (opened != 1) return opened < 0 ? opened : int16_t(ERR_NO_MEMORY);
        // With s.x = -5, a 24-pixel dab and a span starting at 0, columns 0..18 are painted, and
        // the mask is read from its column 5 on.
        const int16_t first = std::max<int16_t>(s.x, s.spanFirst);
        const int16_t end = int16_t(std::min<int32_t>(int32_t(s.x) + s.dabWidth, s.spanEnd));
        const WORD bpp = s.bytes;
        BYTE* blockRow = s.dabRows;
        int16_t blockRows = 0;
        for (int16_t r = top; r < bottom && result == 1; ++r) {
            BYTE* row = RowNext(&cursor);
            if (!row) {
                result = ERR_NO_MEMORY;
                break;
            }
            if (first >= end) continue;
            // The save has to come before the first write to the row. If it fails, the loop stops
            // with this row unchanged.
            if (s.storeTable && !s.storeTable->rows[r]) {
                result = StoreSaveRow(s, r, row);
                if (result != 1) break;
            }
            // Steps through the mask by the dab width taken at button-down, so a mask rebuilt in
            // mid-stroke has to keep those dimensions.
            const BYTE* m = &brushes.maskBytes[size_t(r - s.y) * size_t(s.dabWidth)];
            for (int16_t c = first; c < end;) {
                const BYTE d = m[c - s.x];
                if (!d) {
                    ++c;
                    continue;
                }
                BYTE* p = row + size_t(c) * bpp;
                if (s.tool == TOOL_AIRBRUSH) {
                    // Full strength needs its own case: the blend divides by 256, so a weight of
                    // 255 would turn 0 into 254 rather than 255. At d = 128, an old value of 100
                    // and a colour of 200 blend to 150.
                    if (d == 255) std::memcpy(p, s.colour, bpp);
                    else
                        for (WORD k = 0; k < bpp; ++k) p[k] = BYTE((p[k] * (256 - d) + s.colour[k] * d) >> 8);
                    ++c;
                } else if (s.tool == TOOL_ERASER && brushes.flags.eraserMode == 1) {
                    // In this mode a pixel changes to the background when all its bytes equal the
                    // foreground; others are left alone.
                    if (std::memcmp(p, s.foreground, bpp) == 0) std::memcpy(p, s.colour, bpp);
                    ++c;
                } else {
                    // One block copy per run of painted mask bytes.
                    int16_t n = 0;
                    while (c + n < end && m[c + n - s.x]) ++n;
                    // A run is no longer than the dab's width, which has to stay within the
                    // COLOR_ROW pixels prepared.
                    std::memcpy(p, s.colourRow, size_t(n) * bpp);
                    c = int16_t(c + n);
                }
            }
            // Copied after painting, so the block holds the finished pixels of the clipped
            // columns, packed without gaps.
            if (blockRow) {
                const size_t bytes = size_t(end - first) * bpp;
                std::memcpy(blockRow, row + size_t(first) * bpp, bytes);
                blockRow += bytes;
                ++blockRows;
            }
        }
        if (s.dabRows) {
            // Describes the block in image coordinates, hence the added selection offset.
            // blockRows counts the rows really copied, so a stop on an error does not announce
            // rows that are missing.
            DirectStrokeSource& d = DispState().stroke;
            d.firstRowPointer = s.dabRows;
            d.stride = WORD(std::max(0, end - first) * bpp);
            d.firstColumn = int16_t(first + s.offsetX);
            d.width = int16_t(std::max(0, end - first));
            d.firstRow = int16_t(top + s.offsetY);
            d.rowCount = first < end ? blockRows : int16_t(0);
        }
        // Runs after a failed row too, so the cursor is closed either way; an error on closing is
        // reported unless an earlier one exists.
        const int16_t closed = RowEnd(&cursor);
        if (result == 1 && closed < 0) result = closed;
    }
    // A dab wholly above or below the target leaves the block with no rows.
    if (top >= bottom && s.dabRows) DispState().stroke.rowCount = 0;
    const int16_t left = int16_t(s.x + s.offsetX), dabTop = int16_t(s.y + s.offsetY);
    // The whole dab in image coordinates, including parts that were clipped away.
    const RECT rect{left, dabTop, int16_t(left + s.dabWidth), int16_t(dabTop + s.dabHeight)};
    // Line strokes and interpolated moves gather their rectangles for a joint repaint. The eraser
    // shows each dab at once.
    if (s.tool != TOOL_ERASER && (ToolGetCurrent() == TOOL_LINE || s.collecting)) {
        Collect(s, rect);
    } else {
        // The renderers read the dab's rows from the block when nothing was
        // cut off that the selection mask would have to hide.
        const bool clipped = s.x < 0 || s.y < 0 || s.x + s.dabWidth > s.targetWidth || s.y + s.dabHeight > s.targetHeight;
        const bool direct = s.dabRows && (!s.selection || !clipped);
        DirectStrokeSource& d = DispState().stroke;
        // Active just for the repaint below, so that a later repaint does not take the rows of an
        // old dab for the image.
        d.active = direct;
        Repaint(s, rect, true);
        d.active = false;
    }
    return result;
}

// The dab's centre in image pixels, shown in the status bar.
void ShowDabCentre(const StrokeState& s) noexcept
{
    if (DisplayPort().statusPosition)
        DisplayPort().statusPosition(int16_t(s.x + s.dabWidth / 2 + s.offsetX), int16_t(s.y + s.dabHeight / 2 + s.offsetY));
}

// Remembers each lock by itself, so StrokeReleaseRecords gives back those that were obtained and
// no others, in the reverse order.
void StrokeHoldRecords(StrokeState& s) noexcept
{
    s.heldDoc = DocLock(s.doc) != nullptr;
    s.heldView = ViewLock(s.view) != nullptr;
    s.heldTarget = s.target > 0 && BufLockRecord(s.target) != nullptr;
    s.heldChunks = BufHoldMemory(s.target) == 1;
}

void StrokeReleaseRecords(StrokeState& s) noexcept
{
    if (s.heldChunks) BufReleaseMemory(s.target);
    if (s.heldTarget) BufUnlockRecord(s.target);
    if (s.heldView) ViewUnlock(s.view);
    if (s.heldDoc) DocUnlock(s.doc);
    s.heldDoc = s.heldView = s.heldTarget = s.heldChunks = false;
}

// The common exit for button-up, abort, errors and a closing view. A negative result is shown
// after the capture and the pointer clip are gone.
void StrokeEnd(StrokeState& s, int16_t result) noexcept
{
    // Cleared first, so that BrushStrokeViewClosing does not end the same stroke again if it is
    // called during the steps below.
    s.running = false;
    StrokeReleaseRecords(s);
    brushes.flags.stepCount = 0;
    SetDrag(false);
    brushes.flags.paintBusy = false;
    ClipCursor(nullptr);
    ReleaseCapture();
    brushes.flags.moveCheck = true;
    // With a selection the target is the floating buffer, so the document's image is marked
    // separately; otherwise both calls name the same buffer.
    BufSetModified(s.saved.image, BI_MODIFIED, 1);
    if (s.target > 0) BufSetModified(s.target, BI_MODIFIED, 1);
    if (s.storeTable) GlobalUnlock(s.store);
    s.storeTable = nullptr;
    DabBlockFree(s);
    if (s.timer) KillTimer(s.canvas, BRUSH_TIMER_ID);
    s.timer = false;
    s.collecting = false;
    // An aborted line stroke drops the rectangle it collected. In other cases what is left is
    // handed to the views.
    if (ToolGetCurrent() == TOOL_LINE) {
        if (!brushes.flags.strokeAbort) FlushCollected(s, false);
        s.haveCollected = false;
    } else {
        FlushCollected(s, true);
    }
    ShowError(result);
    // Prepares a new scatter, so the next stroke does not begin with the pattern this one ended
    // on.
    if (s.tool == TOOL_AIRBRUSH) BrushMaskBuild();
}

// Moves the dab to (x, y) (top-left in target coordinates) and paints it.
int16_t DabAt(StrokeState& s, int16_t x, int16_t y) noexcept
{
    if (s.selection) {
        const bool touches = x < s.targetWidth && y < s.targetHeight && x + s.dabWidth > 0 && y + s.dabHeight > 0;
        if (!touches) return 1;
    }
    s.x = x;
    s.y = y;
    const int16_t r = PaintDab(s);
    // dabCount runs on across moves and starts again at zero with the next stroke.
    if (s.collecting && ++s.dabCount % REPAINT_EVERY == 0) FlushCollected(s, true);
    return r;
}

// Returns 1 whether or not a stroke starts. The order matters: the target gives the size, the size
// gives the visible span, and the span shapes the undo store, all before the first dab.
LRESULT StrokeBegin(int16_t tool, HWND canvas, UINT message, DWORD imagePoint) noexcept
{
    StrokeState& s = brushes.stroke;
    const HWND view = ViewOfCanvas(canvas);
    if (!view) return 1;
    RECT screen{};
    GetWindowRect(canvas, &screen);
    ClipCursor(&screen);
    SetCapture(canvas);
    // A second button-down during a drag must not reset the running stroke, whose locks and
    // handles live in the same state.
    if (DragActive()) return 1;
    // Leaves a stroke that has not begun painting. Code 0 leaves quietly; any other code also
    // discards the undo record and beeps, and a negative one is shown.
    const auto giveUp = [&](int16_t code) -> LRESULT {
        if (code) {
            if (Undo().state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);
            MessageBeep(0);
        }
        ClipCursor(nullptr);
        ReleaseCapture();
        ShowError(code);
        brushes.flags.paintBusy = false;
        return 1;
    };
    s = StrokeState{};
    s.tool = tool;
    s.canvas = canvas;
    s.view = view;
    s.doc = ViewGetDoc(view);
    // A positive count turns on the progress meter for synthetic strokes; zero keeps
    // MeterAsksToStop silent for real mouse input.
    brushes.flags.stepCount = message == BRUSHMSG_DOWN ? 1 : 0;
    {
        DocScope d(s.doc);
        if (!d) return giveUp(0);
        s.saved = *d.Get();
    }
    s.selection = s.saved.mask > 0;
    s.dabWidth = brushes.maskWidth;
    s.dabHeight = brushes.maskHeight;
    const int16_t px = int16_t(LOWORD(imagePoint)), py = int16_t(HIWORD(imagePoint));
    if (s.selection) {
        const RECT sel{s.saved.selX, s.saved.selY, int16_t(s.saved.selX + s.saved.selWidth),
                       int16_t(s.saved.selY + s.saved.selHeight)};
        const int16_t dx = int16_t(px - s.dabWidth / 2), dy = int16_t(py - s.dabHeight / 2);
        const bool inside = px >= sel.left && px < sel.right && py >= sel.top && py < sel.bottom;
        // A pointer outside the selection is still accepted if part of the dab reaches into it.
        // Right and bottom edges are exclusive.
        const bool touches = dx < sel.right && dy < sel.bottom && dx + s.dabWidth > sel.left &&
                             dy + s.dabHeight > sel.top;
        if (!inside && !touches) {
            MessageBeep(0);
            ClipCursor(nullptr);
            ReleaseCapture();
            return 1;
        }
        s.offsetX = s.saved.selX;
        s.offsetY = s.saved.selY;
    }
    const bool undoOn = Undo().state != UNDO_OFF;
    if (tool == TOOL_ERASER) DocUpdateViews(view);
    brushes.flags.paintBusy = true;
    // Comes before the new store is entered below, because the record has room for a single saved
    // handle.
    if (undoOn) UndoReset(UNDO_RESET_DISCARD);
    if (brushes.shape.mask <= 0 || brushes.maskBytes.empty())
        return giveUp(brushes.shape.mask < 0 ? brushes.shape.mask : int16_t(ERR_NO_MEMORY));
    if (s.selection) {
        // Lifts the selected pixels into a floating buffer on the first stroke. The id goes into
        // the document record as well as the copy, so later strokes and undo find the same buffer.
        if (s.saved.floating <= 0) {
            const int16_t copy = DocCopyRect(s.doc, s.saved.selX, s.saved.selY, s.saved.selWidth, s.saved.selHeight);
            if (copy <= 0) return giveUp(copy < 0 ? copy : int16_t(ERR_NO_MEMORY));
            s.saved.floating = copy;
            DocScope d(s.doc);
            if (d) d->floating = copy;
        }
        s.target = s.saved.floating;
    } else {
        s.target = s.saved.image;
    }
    if (tool != TOOL_ERASER) DocUpdateViews(view);
    s.targetWidth = BufGetInfo(s.target, BI_WIDTH);
    s.targetHeight = BufGetInfo(s.target, BI_HEIGHT);
    s.bytes = BufGetInfo(s.target, BI_BITS) == 24 ? 3 : 1;
    // Needs the target size and must precede StoreCreate, which takes its byte span from the
    // result.
    VisibleSpan(s);
    if (undoOn) {
        s.store = StoreCreate(s);
        if (!s.store) return giveUp(ERR_NO_MEMORY);
        UndoRecord& u = Undo();
        u.document = s.doc;
        u.state = UNDO_AVAILABLE;
        u.label = WORD(UNDO_LABEL_STRING + IDS_PAINT);
        u.kind = UNDO_KIND_CALLBACK;
        // The handle is kept as a 16-bit number; StrokeUndoProc turns it back into a handle.
        u.saved = int16_t(WORD(s.store));
        u.callback = StrokeUndoProc;
        // Stays locked until StrokeEnd, as StoreSaveRow writes to the table during the stroke.
        // With undo off the pointer is null and PaintDab skips saving.
        s.storeTable = static_cast<UndoStore*>(GlobalLock(s.store));
    }
    PrepareColours(s, s.saved.imageType);
    // The block only where the renderers may show the target's rows as they
    // are: no selection, or a plain rectangle.
    const bool plainRect = s.saved.selectionKind == 1;
    if (ToolGetCurrent() != TOOL_LINE && (!s.selection || plainRect)) DabBlockCreate(s);
    SetDrag(true);
    s.running = true;
    StrokeHoldRecords(s);
    // From pointer to target coordinates: at 100, with a 24-pixel dab and a selection starting at
    // 40, the dab's left edge is 100 - 12 - 40 = 48.
    const int16_t r = DabAt(s, int16_t(px - s.dabWidth / 2 - s.offsetX), int16_t(py - s.dabHeight / 2 - s.offsetY));
    if (tool == TOOL_AIRBRUSH && brushes.current.repeatRate > 0) {
        // The interval is in milliseconds and shrinks as the rate grows: a rate of 50 repeats each
        // 400 ms, 100 each 200 ms.
        s.timer = SetTimer(canvas, BRUSH_TIMER_ID, UINT(20000 / brushes.current.repeatRate), PAINTTIMER) != 0;
    }
    if (r < 0) StrokeEnd(s, r);
    return 1;
}

// A line-tool stroke steps the progress meter at every dab; Esc there sets
// the abort flag.
bool MeterAsksToStop() noexcept
{
    if (brushes.flags.stepCount <= 0) return false;
    const SelectionShellPort& port = SelectionPort();
    if (port.progressStep && port.progressStep(DWORD(brushes.flags.stepCount)) != 0)
        brushes.flags.strokeAbort = true;
    ++brushes.flags.stepCount;
    return brushes.flags.strokeAbort;
}

// Bresenham walk from the last dab to (bx, by) with a dab every n steps of
// the major axis; the end point gets a dab only when it falls on such a step.
int16_t Interpolate(StrokeState& s, int16_t bx, int16_t by, int16_t n) noexcept
{
    const int32_t ax = s.x, ay = s.y;
    const int32_t dx = bx - ax, dy = by - ay;
    const int32_t adx = std::abs(dx), ady = std::abs(dy);
    const bool xMajor = adx > ady;
    const int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    // A move shorter than the spacing paints nothing and leaves the start in place, so slow
    // movement adds up until it is long enough.
    if (major < n) return 1;
    const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    int32_t x = ax, y = ay, error = major / 2;
    brushes.flags.interpolating = true;
    s.collecting = ToolGetCurrent() != TOOL_LINE;
    int16_t result = 1;
    // The loop stops before i reaches major: with n = 4, a move of 8 paints at step 4, and the
    // rest is left to the next move.
    for (int32_t i = 0; i < major; ++i) {
        if (i > 0 && i % n == 0) {
            // Each step is a move of the stroke: the handler's steps 1, 4 and 5.
            brushes.flags.moveCheck = false;
            if (MeterAsksToStop()) break;
            result = DabAt(s, int16_t(x), int16_t(y));
            if (result != 1 || brushes.flags.strokeAbort) break;
            ShowDabCentre(s);
        }
        if (xMajor) x += sx;
        else y += sy;
        error += minor;
        if (error >= major) {
            error -= major;
            if (xMajor) y += sy;
            else x += sx;
        }
    }
    // Reached after an early break as well, so the flags are reset and collected dabs are shown. A
    // stop from the meter leaves result at 1; StrokeMove looks at strokeAbort for it.
    brushes.flags.interpolating = false;
    if (s.collecting) FlushCollected(s, true);
    s.collecting = false;
    return result;
}

LRESULT StrokeMove(HWND canvas, DWORD imagePoint) noexcept
{
    StrokeState& s = brushes.stroke;
    if (!DragActive() || s.canvas != canvas) return 1;
    brushes.flags.moveCheck = false;
    if (MeterAsksToStop()) {
        StrokeEnd(s, 0);
        return 1;
    }
    // The inner cast restores the sign of a point left of or above the image: 0xFFFB becomes -5.
    const int16_t x = int16_t(int16_t(LOWORD(imagePoint)) - s.dabWidth / 2 - s.offsetX);
    const int16_t y = int16_t(int16_t(HIWORD(imagePoint)) - s.dabHeight / 2 - s.offsetY);
    int16_t r = 1;
    // The eraser, and a spacing of zero, put one dab at each reported position without filling the
    // distance between.
    if (s.tool != TOOL_ERASER && brushes.current.spacing > 0) {
        r = Interpolate(s, x, y, brushes.current.spacing);
    } else {
        r = DabAt(s, x, y);
        ShowDabCentre(s);
    }
    if (r < 0 || brushes.flags.strokeAbort) StrokeEnd(s, r);
    return 1;
}

// Returns 1 for a message the tool has taken and 0 for one it does not handle. The eraser declines
// the synthetic stroke messages.
LRESULT StrokeProc(int16_t tool, HWND canvas, UINT message, DWORD imagePoint) noexcept
{
    StrokeState& s = brushes.stroke;
    switch (message) {
        case WM_LBUTTONDOWN:
            return StrokeBegin(tool, canvas, message, imagePoint);
        case BRUSHMSG_DOWN:
            if (tool == TOOL_ERASER) return 0;
            return StrokeBegin(tool, canvas, message, imagePoint);
        case WM_MOUSEMOVE:
        case BRUSHMSG_MOVE:
            if (message == BRUSHMSG_MOVE && tool == TOOL_ERASER) return 0;
            return DragActive() ? StrokeMove(canvas, imagePoint) : 1;
        case WM_LBUTTONUP:
        case BRUSHMSG_UP:
            if (message == BRUSHMSG_UP && tool == TOOL_ERASER) return 0;
            if (DragActive() && s.canvas == canvas) StrokeEnd(s, 0);
            return 1;
        case WM_TIMER:
            if (tool != TOOL_AIRBRUSH || !DragActive()) return 0;
            // A new scatter before each repeat lets a resting airbrush fill in further pixels
            // instead of painting the same ones again.
            BrushMaskBuild();
            if (const int16_t r = DabAt(s, s.x, s.y); r < 0) StrokeEnd(s, r);
            return 1;
        default:
            return 0;
    }
}

}  // namespace

BrushShapeState& BrushShape() noexcept
{
    return brushes.shape;
}

StrokeFlags& Stroke() noexcept
{
    return brushes.flags;
}

PaintArea& PaintAreaState() noexcept
{
    return brushes.paintArea;
}

BrushRecord& BrushCurrent() noexcept
{
    return brushes.current;
}

// A tool without a slot gets the brush's record, so the reference is valid for any id.
BrushRecord& BrushRecordOf(int16_t tool) noexcept
{
    const int16_t slot = SlotOf(tool);
    return brushes.records[slot < 0 ? 0 : slot];
}

void BrushSelectTool(int16_t tool) noexcept
{
    if (SlotOf(tool) < 0) return;
    // This is a copy: later changes to the current settings do not reach the tool's stored record.
    brushes.current = BrushRecordOf(tool);
    BrushMaskBuild();
}

// Builds the mask for the current shape and size and returns its id. If that fails, the previous
// id is put back and returned when there is one; otherwise the error code is returned.
int16_t BrushMaskBuild() noexcept
{
    BrushShapeState& b = brushes.shape;
    const int16_t old = b.mask;
    b.mask = 0;
    const int16_t size = std::clamp<int16_t>(b.size, 1, BRUSH_SIZE_MAX);
    int16_t width = size, height = size;
    brushes.flags.paintBusy = true;
    int16_t mask = 0;
    switch (b.shape) {
        case 0: mask = MaskFromRect(0, width, height, 1); break;
        // The bar shapes shrink one side to a single pixel: size 10 gives 10 x 1 here and 1 x 10
        // in the next case.
        case 2: height = 1; mask = MaskFromRect(0, width, height, 1); break;
        case 3: width = 1; mask = MaskFromRect(0, width, height, 1); break;
        case 4: mask = MaskCreateDiagonal(0, width, height, 1); break;
        case 5: mask = MaskCreateAntiDiagonal(0, width, height, 1); break;
        default: mask = MaskFromEllipse(0, width, height, 1); break;
    }
    brushes.flags.paintBusy = false;
    if (mask <= 0 || !MaskRead(mask, width, height)) {
        if (mask > 0) BufFree(mask);
        b.mask = old;
        return mask <= 0 ? (old > 0 ? old : mask) : old;
    }
    if (ToolGetCurrent() == TOOL_AIRBRUSH) {
        // The airbrush's scatter: about one painted pixel in three, drawn anew each build.
        for (BYTE& v : brushes.maskBytes) v = (v && NextRandom() % 3 == 0) ? 255 : 0;
    }
    // The old id keeps naming the mask: it takes the new mask's record, and
    // the new id, now holding the old mask, goes.
    int16_t kept = mask;
    if (old > 0) {
        ImageBuffer* a = BufLockRecord(old);
        ImageBuffer* n = a ? BufLockRecord(mask) : nullptr;
        if (n) {
            // Swapping the records lets code that holds the old id see the new mask. If a lock
            // fails, the new id is kept instead and the old mask is freed.
            std::swap(*a, *n);
            BufUnlockRecord(mask);
            kept = old;
        }
        if (a) BufUnlockRecord(old);
        BufFree(kept == old ? mask : old);
    }
    b.mask = kept;
    brushes.maskWidth = width;
    brushes.maskHeight = height;
    return kept;
}

// The pointer is good until the next mask build, which refills the vector. Either size argument
// may be null.
const BYTE* BrushMaskBytes(int16_t* width, int16_t* height) noexcept
{
    if (width) *width = brushes.maskWidth;
    if (height) *height = brushes.maskHeight;
    return brushes.maskBytes.empty() ? nullptr : brushes.maskBytes.data();
}

LRESULT ToolBrushProc(HWND canvas, UINT message, WPARAM, LPARAM, DWORD imagePoint) noexcept
{
    return StrokeProc(TOOL_BRUSH, canvas, message, imagePoint);
}

LRESULT ToolEraserProc(HWND canvas, UINT message, WPARAM, LPARAM, DWORD imagePoint) noexcept
{
    return StrokeProc(TOOL_ERASER, canvas, message, imagePoint);
}

LRESULT ToolAirbrushProc(HWND canvas, UINT message, WPARAM, LPARAM, DWORD imagePoint) noexcept
{
    return StrokeProc(TOOL_AIRBRUSH, canvas, message, imagePoint);
}

// Clicks just move the radio mark; eraserMode is written on OK, and PaintDab reads it for each
// pixel run.
BOOL EraserOptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    constexpr int16_t ID_FOREGROUND = 221, ID_ALL = 222;
    switch (message) {
        case WM_INITDIALOG: {
            // Centred on its parent.
            RECT own{}, parent{};
            GetWindowRect(dialog, &own);
            const HWND owner = GetParent(dialog) ? GetParent(dialog) : GetDesktopWindow();
            GetWindowRect(owner, &parent);
            const int16_t w = int16_t(own.right - own.left), h = int16_t(own.bottom - own.top);
            MoveWindow(dialog, int16_t((parent.left + parent.right - w) / 2), int16_t((parent.top + parent.bottom - h) / 2),
                       w, h, FALSE);
            CheckRadioButton(dialog, ID_FOREGROUND, ID_ALL, brushes.flags.eraserMode == 1 ? ID_FOREGROUND : ID_ALL);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ID_FOREGROUND:
                case ID_ALL:
                    CheckRadioButton(dialog, ID_FOREGROUND, ID_ALL, int16_t(LOWORD(wParam)));
                    return TRUE;
                case IDOK:
                    brushes.flags.eraserMode = IsDlgButtonChecked(dialog, ID_FOREGROUND) ? 1 : 0;
                    EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

// Ends the stroke while the view still exists, so its locks and the capture are released. The
// running flag matters because s.view keeps its value after a stroke has ended.
void BrushStrokeViewClosing(HWND view) noexcept
{
    StrokeState& s = brushes.stroke;
    if (s.running && s.view == view) StrokeEnd(s, 0);
}

// Passes the timer on to the current tool's mouse procedure as WM_TIMER, which StrokeProc acts on
// for the airbrush during a drag.
void PAINTTIMER(HWND window, UINT, UINT, DWORD) noexcept
{
    if (const ToolMouseProc proc = Tools().mouseProc) proc(window, WM_TIMER, 0, 0, 0);
}

// Exchanges the saved spans with the target's, so the same call undoes and then redoes the stroke.
// Returns 1 when done, 0 when there is nothing to do, and a negative code on failure.
int16_t StrokeUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record || record->saved == 0) return 0;
    const HGLOBAL table{WORD(record->saved)};
    if (type == UNDO_CALLBACK_DISCARD) {
        StoreFree(table);
        // With the handle cleared, a repeated call stops at the first test and does not free the
        // store twice.
        record->saved = 0;
        return 1;
    }
    if (type != UNDO_CALLBACK_SWAP) return 0;
    int16_t target = 0;
    {
        DocScope d(record->document);
        if (!d) return 0;
        // Follows the same choice as StrokeBegin: the floating pixels if there are some, else the
        // image.
        target = d->floating > 0 ? d->floating : d->image;
    }
    auto* store = static_cast<UndoStore*>(GlobalLock(table));
    if (!store) return ERR_NO_MEMORY;
    int16_t result = 1;
    if (store->firstRow >= 0) {
        std::vector<BYTE> scratch(size_t(store->spanLength) + 2);
        RowCursor cursor{};
        result = RowBegin(target, store->firstRow, ROW_READWRITE, &cursor);
        if (result == 1) {
            for (int16_t r = store->firstRow; r <= store->lastRow; ++r) {
                // The cursor advances row by row, so it must be stepped for unsaved rows too;
                // skipping them earlier would put later spans into the wrong rows.
                BYTE* row = RowNext(&cursor);
                if (!row) {
                    result = ERR_NO_MEMORY;
                    break;
                }
                if (!store->rows[r]) continue;
                auto* saved = static_cast<BYTE*>(GlobalLock(store->rows[r]));
                if (!saved) continue;
                BYTE* span = row + store->spanOffset;
                std::memcpy(scratch.data(), span, store->spanLength);
                std::memcpy(span, saved, store->spanLength);
                std::memcpy(saved, scratch.data(), store->spanLength);
                GlobalUnlock(store->rows[r]);
            }
            const int16_t closed = RowEnd(&cursor);
            if (result == 1 && closed < 0) result = closed;
        }
    }
    GlobalUnlock(table);
    // A stroke into one of the colour panel's own documents repaints the
    // panel's window of it; any other the views of the active document.
    const ColorPanelState& panel = ColorPanel();
    HWND view = DisplayShellState().activeView;
    if (panel.state == 1 && panel.areaDocument > 0 && record->document == panel.areaDocument)
        view = panel.areaView;
    else if (panel.state == 1 && panel.swatchDocument > 0 && record->document == panel.swatchDocument)
        view = panel.swatchView;
    // The view may have closed or changed its document since the stroke; in that case nothing is
    // repainted.
    if (view && IsWindow(view) && ViewGetDoc(view) == record->document)
        DocInvalidateViews(view, TRUE, FALSE, nullptr, TRUE);
    ShowError(result < 0 ? result : int16_t(0));
    return result;
}

}  // namespace fotrel
