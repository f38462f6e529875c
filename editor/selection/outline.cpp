// The moving outline of the active document's selection: the mask scanned
// once into packed edge runs (trimmed on request), drawn in bands of 12 rows
// with the moving pattern brush; starting, stopping, showing and removing
// a selection.
#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "kernel/task_hooks.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

// One record per thread, shared by the build, drawing and removal code below. Stored runs count as
// present when both handles are set, and FreeBlocks clears the pair together, so one is not left
// without the other.
thread_local SelectionOutline outline{};
thread_local SelectionShellPort port{};

constexpr int16_t BAND_ROWS = 12;
// Caps the estimated run count of a new block: (13000 + 10) * 5 is 65050 bytes, so the capacity of
// 65049 still fits a WORD.
constexpr WORD RUN_START_LIMIT = 13000;
constexpr WORD RUN_GROWTH = 1008;

// Leaves rows and both rectangles as they were, so a caller can still invalidate outlineRect
// afterwards. Callers that drop the selection empty the rectangles themselves.
void FreeBlocks() noexcept
{
    if (outline.rowIndex) GlobalFree(outline.rowIndex);
    if (outline.runs) GlobalFree(outline.runs);
    outline.rowIndex = outline.runs = HGLOBAL{};
    outline.capacity = outline.used = 0;
}

// Zeroes the records without freeing what their handles name. The port entries become null too,
// which is why the code here tests each entry before calling it.
void OutlineReset() noexcept
{
    outline = SelectionOutline{};
    port = SelectionShellPort{};
}
const DesktopResetHookRegistration resetOutline(OutlineReset, HOOK_ORDER_MEMORY - 4);

constexpr RECT EMPTY_RECT{-1, -1, -1, -1};

// Rectangles here are inclusive, so right == left is one pixel wide and not empty. EMPTY_RECT
// would pass as a single pixel at -1 by the first two tests, hence the separate check for -1 on
// both sides.
bool Empty(const RECT& r) noexcept
{
    return r.right < r.left || r.bottom < r.top || (r.left == -1 && r.right == -1);
}

// Four bytes a row, the size AllocBlocks reckons with. The offset is that of the row's first run
// in the run block and means something only while count is above 0.
struct RowEntry { WORD offset; int16_t count; };

HWND ActiveView() noexcept
{
    const HWND v = ViewShellState().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// The document window of a canvas (the active view for the full-screen canvas).
HWND ViewOfCanvas(HWND canvas) noexcept
{
    const HWND parent = canvas ? GetParent(canvas) : HWND{};
    if (parent && ViewGetDoc(parent) > 0) return parent;
    return ActiveView();
}

HWND CanvasOfView(HWND view) noexcept
{
    return HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
}

// The outline blocks stay locked while a build writes them.
thread_local RowEntry* lockedIndex = nullptr;
// Kept outside the scan because AddRun may move the run block while growing it; a pointer copied
// before that call would be stale.
thread_local BYTE* lockedRuns = nullptr;

// May fail with one of the two blocks locked, so the caller must call UnlockBlocks after a failure
// as well.
bool LockBlocks() noexcept
{
    lockedIndex = static_cast<RowEntry*>(GlobalLock(outline.rowIndex));
    lockedRuns = static_cast<BYTE*>(GlobalLock(outline.runs));
    return lockedIndex && lockedRuns;
}

// Unlocks just what is recorded as locked. AddRun clears lockedRuns around its reallocation, so
// the lock count stays balanced even when locking again fails.
void UnlockBlocks() noexcept
{
    if (lockedIndex) GlobalUnlock(outline.rowIndex);
    if (lockedRuns) GlobalUnlock(outline.runs);
    lockedIndex = nullptr;
    lockedRuns = nullptr;
}

// Appends a run to the locked run block: false when the run list is full.
bool AddRun(BYTE flags, int16_t x, int16_t row, int16_t length) noexcept
{
    // A run takes at most 5 bytes, so the margin of 8 covers it. With 39991 bytes used a run is
    // still accepted; with 39992 it is refused.
    if (DWORD(outline.used) + 8 >= OUTLINE_RUN_LIMIT) return false;
    // Capacity is the block size less 1. A mask of 100 rows starts with 1550 bytes and capacity
    // 1549; once 1541 bytes are used the block grows to 1541 + 1008 = 2549.
    if (DWORD(outline.used) + 8 >= outline.capacity) {
        const DWORD size = DWORD(outline.used) + RUN_GROWTH;
        if (size >= OUTLINE_RUN_LIMIT) return false;
        // The block is unlocked first so that the reallocation is free to move it.
        GlobalUnlock(outline.runs);
        lockedRuns = nullptr;
        const HGLOBAL grown = GlobalReAlloc(outline.runs, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
        // When growing fails the old handle stays valid and is kept and locked again, so that
        // UnlockBlocks and FreeBlocks can still deal with it.
        if (grown) outline.runs = grown;
        lockedRuns = static_cast<BYTE*>(GlobalLock(outline.runs));
        if (!grown || !lockedRuns) return false;
        outline.capacity = WORD(size - 1);
    }
    RowEntry& e = lockedIndex[row];
    // Runs must arrive row by row: a row stores one offset and a count, and its runs are read back
    // as one unbroken stretch.
    if (e.count == 0) e.offset = outline.used;
    ++e.count;
    BYTE* p = lockedRuns + outline.used;
    // One-pixel runs drop the length and take 3 bytes instead of 5. The flag tells OutlineRowRuns
    // how far to step. The fields fall on odd addresses, hence memcpy.
    if (length == 1) {
        p[0] = BYTE(flags | EDGE_ONE_PIXEL);
        std::memcpy(p + 1, &x, 2);
        outline.used = WORD(outline.used + 3);
    } else {
        p[0] = flags;
        std::memcpy(p + 1, &x, 2);
        std::memcpy(p + 3, &length, 2);
        outline.used = WORD(outline.used + 5);
    }
    return true;
}

// The scan of one mask row as ScanMaskRow does it, eight bytes at a time:
// each byte's code is 0 outside, else 1 with its top and bottom edge bits,
// and a run is a stretch of equal codes. A word of eight codes equal to the
// current run's (an interior stretch, or the outside) is passed whole.
// above and below are never null here (a row of zeros stands for the outside).
template <typename Emit>
void ScanRowFast(const BYTE* above, const BYTE* row, const BYTE* below, int16_t width, Emit&& emit) noexcept
{
    // A byte is selected when it is 127 or more: its top bit is set or its
    // low seven bits all are.
    constexpr uint64_t ONES = 0x0101010101010101ULL, LOW7 = 0x7F7F7F7F7F7F7F7FULL;
    // Masking to the low seven bits keeps the addition from carrying into the next byte. For 126
    // the sum is 127 and the top bit stays clear; for 127 it is 128 and sets it; for 200 the top
    // bit was set already.
    const auto selected8 = [](const BYTE* p) noexcept {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return ((w | ((w & LOW7) + ONES)) >> 7) & ONES;   // 1 in each selected byte
    };
    // The same code for a single byte, used for the columns left over after the wide steps. Bit 0
    // means selected here, although EDGE_LEFT has the same value, so every emit masks the code
    // down to its top and bottom bits.
    const auto code1 = [&](size_t t) noexcept {
        if (row[t] <= MASK_SELECTED_ABOVE) return BYTE(0);
        return BYTE(1 | (above[t] <= MASK_SELECTED_ABOVE ? EDGE_TOP : 0) |
                    (below[t] <= MASK_SELECTED_ABOVE ? EDGE_BOTTOM : 0));
    };
    BYTE current = 0;   // the code of the run in progress (0: none)
    size_t start = 0;
    const size_t n = size_t(width);
    BYTE left = 0;
    size_t t = 0;
    // Takes codes from the low byte up and closes a run at each change. If columns 3 to 6 are
    // selected, the row above is selected at 5 and 6 only and the row below throughout, the codes
    // are 3, 3, 1, 1. That gives a run at 3 with left and top edges and a run at 5 with a right
    // edge, each 2 long.
    const auto bytes = [&](uint64_t word, size_t at, size_t count) noexcept {
        for (size_t k = 0; k < count; ++k) {
            const BYTE code = BYTE(word >> (8 * k));
            if (code == current) continue;
            if (current)
                emit(BYTE((current & (EDGE_TOP | EDGE_BOTTOM)) | left | (code == 0 ? EDGE_RIGHT : 0)),
                     int16_t(start), int16_t(at + k - start));
            // A run has a left edge only when it follows unselected pixels. One that begins
            // because the top or bottom edge changed joins its neighbour without a line between
            // them.
            left = current == 0 ? EDGE_LEFT : 0;
            current = code;
            start = at + k;
        }
    };
#ifdef __SSE2__
    // Sixteen bytes at a time where the processor has the vector unit.
    const __m128i limit = _mm_set1_epi8(char(MASK_SELECTED_ABOVE + 1)), one = _mm_set1_epi8(1);
    const __m128i topBit = _mm_set1_epi8(char(EDGE_TOP)), bottomBit = _mm_set1_epi8(char(EDGE_BOTTOM));
    const auto selected16 = [&](const BYTE* p) noexcept {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // SSE2 has no unsigned greater-than for bytes; the larger of v and 127 equals v exactly
        // when v is 127 or more.
        return _mm_cmpeq_epi8(_mm_max_epu8(v, limit), v);   // 0xFF in each selected byte
    };
    for (; t + 16 <= n; t += 16) {
        const __m128i sv = selected16(row + t), av = selected16(above + t), bv = selected16(below + t);
        const __m128i codes = _mm_and_si128(
            sv, _mm_or_si128(one, _mm_or_si128(_mm_andnot_si128(av, topBit), _mm_andnot_si128(bv, bottomBit))));
        // Skipping leaves start and current alone, so the run in progress simply grows by sixteen
        // columns.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(codes, _mm_set1_epi8(char(current)))) == 0xFFFF) continue;
        uint64_t halves[2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), codes);
        bytes(halves[0], t, 8);
        bytes(halves[1], t + 8, 8);
    }
#endif
    for (; t + 8 <= n; t += 8) {
        const uint64_t s = selected8(row + t), a = selected8(above + t), b = selected8(below + t);
        // The flipped neighbour bits are 1 where the neighbour is unselected; shifted by 1 and 3
        // they become EDGE_TOP (2) and EDGE_BOTTOM (8). Multiplying s by 0xFF widens each 1 to a
        // full byte, which clears the codes of unselected pixels.
        const uint64_t word = (s | ((a ^ ONES) << 1) | ((b ^ ONES) << 3)) & (s * 0xFF);
        if (word == ONES * current) continue;
        bytes(word, t, 8);
    }
    for (; t < n; ++t) {
        const BYTE code = code1(t);
        if (code == current) continue;
        if (current)
            emit(BYTE((current & (EDGE_TOP | EDGE_BOTTOM)) | left | (code == 0 ? EDGE_RIGHT : 0)), int16_t(start),
                 int16_t(t - start));
        left = current == 0 ? EDGE_LEFT : 0;
        current = code;
        start = t;
    }
    // A run that reaches the last column has no following code to close it, so it is emitted here.
    // The mask's border counts as outside and gives it a right edge.
    if (current) emit(BYTE((current & (EDGE_TOP | EDGE_BOTTOM)) | left | EDGE_RIGHT), int16_t(start), int16_t(n - start));
}

// Starts inside out so that the first pixel sets all four sides. A right side still at -1 after
// the scan means no pixel was found.
struct MaskBox { long left = 32767, right = -1, top = 32767, bottom = -1; };

// Scans the mask into runs (stores them while the blocks exist); fills the
// selected pixels' box (mask coordinates) and the non-zero box. False when
// a row could not be read or a run was refused.
bool ScanMask(int16_t mask, int16_t width, int16_t height, bool store, RECT* selected, MaskBox* nonZero) noexcept
{
    // The box of selected pixels; st stays -1 until a row with a selected pixel turns up, and that
    // is what decides on EMPTY_RECT at the end.
    long sl = 32767, sr = -1, st = -1, sb = -1;
    RowCursor c{};
    if (RowBegin(mask, 0, ROW_READ, &c) != 1) return false;
    if (store && !LockBlocks()) {
        UnlockBlocks();
        RowEnd(&c);
        return false;
    }
    // The buffers start as zeros. Outside is not written again and stands in for the row above the
    // first and below the last, while previous and current trade places after each row.
    std::vector<BYTE> previous(size_t(width) + 8), current(size_t(width) + 8), outside(size_t(width) + 8);
    const BYTE* next = RowNext(&c);
    bool ok = next != nullptr;
    for (int16_t i = 0; ok && i < height; ++i) {
        // The row is copied before the cursor moves on, so the scan does not depend on the old row
        // pointer once RowNext has been called for the row below.
        std::memcpy(current.data(), next, size_t(width));
        if (i + 1 < height) {
            next = RowNext(&c);
            if (!next) {
                ok = false;
                break;
            }
        }
        // This box counts any non-zero byte, not just those above 126. A faint pixel of value 50
        // therefore survives a trim although it gets no outline.
        if (nonZero) {
            for (int16_t t = 0; t < width; ++t) {
                if (!current[size_t(t)]) continue;
                nonZero->left = std::min<long>(nonZero->left, t);
                nonZero->right = std::max<long>(nonZero->right, t);
                nonZero->top = std::min<long>(nonZero->top, i);
                nonZero->bottom = std::max<long>(nonZero->bottom, i);
            }
        }
        bool any = false;
        ScanRowFast(i > 0 ? previous.data() : outside.data(), current.data(), i + 1 < height ? next : outside.data(),
                    width, [&](BYTE flags, int16_t x, int16_t length) noexcept {
                        any = true;
                        sl = std::min<long>(sl, x);
                        sr = std::max<long>(sr, long(x) + length - 1);
                        // Interior runs have no edge flags and are not stored, though they still
                        // count for the box. After a refused run the rest of the row is scanned
                        // without storing and the row loop then ends.
                        if (flags && store && ok) ok = AddRun(flags, x, i, length);
                    });
        if (any) {
            if (st < 0) st = i;
            sb = i;
        }
        std::swap(previous, current);
    }
    if (store) UnlockBlocks();
    RowEnd(&c);
    *selected = st < 0 ? EMPTY_RECT : RECT{int16_t(sl), int16_t(st), int16_t(sr), int16_t(sb)};
    return ok;
}

// Allocates the outline blocks for rows: false (no blocks) on failure.
bool AllocBlocks(int16_t rows) noexcept
{
    // The old outline goes first, so a failure below leaves no blocks at all rather than those of
    // an earlier mask.
    FreeBlocks();
    if (rows >= OUTLINE_ROW_LIMIT || rows < 0) return false;
    outline.rowIndex = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(rows + 1) * 4 + 2);
    // Guesses three runs a row plus ten, at 5 bytes each: 100 rows give 310 * 5 = 1550 bytes. From
    // 4334 rows on the cap applies. AddRun grows the block if the guess is too small.
    const DWORD runBytes = DWORD(std::min<DWORD>(DWORD(3) * rows, RUN_START_LIMIT) + 10) * 5;
    outline.runs = outline.rowIndex ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, runBytes) : HGLOBAL{};
    if (!outline.rowIndex || !outline.runs) {
        FreeBlocks();
        return false;
    }
    outline.capacity = WORD(runBytes - 1);
    outline.used = 0;
    outline.rows = rows;
    return true;
}

// Builds the outline of the document's mask at (x, y); returns false on a failure.
bool Build(int16_t mask, int16_t x, int16_t y, int16_t width, int16_t height, MaskBox* nonZero) noexcept
{
    // Works in two coordinate systems: the stored runs and rows count from the mask's corner,
    // while selRect and outlineRect are shifted by (x, y) into the image.
    outline.outlineRect = EMPTY_RECT;
    const bool blocks = AllocBlocks(height);
    RECT selected = EMPTY_RECT;
    bool ok = blocks && mask > 0 && ScanMask(mask, width, height, true, &selected, nonZero);
    outline.selRect = RECT{x, y, int16_t(x + width - 1), int16_t(y + height - 1)};
    // Without a complete run list nothing is kept, and SelDrawAnts then scans the mask itself. The
    // whole selection rectangle serves as outlineRect, so that later invalidation still has an
    // area to cover.
    if (!ok) {
        FreeBlocks();
        outline.outlineRect = RECT{x, y, int16_t(x + width), int16_t(y + height)};
    } else if (selected.left == -1 && selected.right == -1) {
        outline.outlineRect = EMPTY_RECT;
    } else {
        outline.outlineRect = RECT{int16_t(selected.left + x), int16_t(selected.top + y),
                                   int16_t(selected.right + x), int16_t(selected.bottom + y)};
    }
    // Makes the next SelDrawAnts begin again at the first visible row instead of going on with the
    // sweep of the former outline.
    outline.restart = true;
    return ok;
}

// The outline rectangle grown by 1, in client points grown by 1 more.
RECT ClientArea(HWND view, RECT r, int16_t more) noexcept
{
    // The right and bottom sides get 2 because r is inclusive: a last column of 19 ends at 20
    // exclusive, and one more pixel makes 21.
    POINT p[2] = {{int16_t(r.left - 1), int16_t(r.top - 1)}, {int16_t(r.right + 2), int16_t(r.bottom + 2)}};
    ViewImageToClient(view, p, 2);
    return RECT{int16_t(p[0].x - more), int16_t(p[0].y - more), int16_t(p[1].x + more), int16_t(p[1].y + more)};
}

void InvalidateOutline(HWND view, const RECT& r, int16_t more, bool updateNow) noexcept
{
    if (Empty(r)) return;
    const HWND canvas = CanvasOfView(view);
    if (!canvas) return;
    const RECT client = ClientArea(view, r, more);
    InvalidateRect(canvas, &client, FALSE);
    if (updateNow) {
        if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
        UpdateWindow(canvas);
    }
}

// Draws one run at image (x, y), w pixels long, with its edge flags; z is
// the zoom (factor when enlarged, -factor otherwise).
void DrawRun(HDC dc, HWND view, bool ghost, int16_t x, int16_t y, int16_t w, BYTE flags, int32_t z) noexcept
{
    POINT p{x, y};
    ViewImageToClient(view, &p, 1);
    // ViewImageToClient subtracts the scroll positions; adding them back gives a point that does
    // not depend on scrolling.
    if (ghost) {
        ViewScope v(view);
        if (v) {
            p.x = int16_t(p.x + GetScrollPos(view, SB_HORZ));
            p.y = int16_t(p.y + GetScrollPos(view, SB_VERT));
        }
    }
    // At these zooms an image pixel is at most one dot, so top and bottom edges fall on the same
    // line. At z = -4 a run of 10 pixels is drawn 2 dots long, and a shorter run still gets 1.
    if (z < 0) {
        if (z < -1 && w > 1) w = int16_t(std::max<int32_t>(1, w / -z));
        if (flags & (EDGE_TOP | EDGE_BOTTOM)) PatBlt(dc, p.x, p.y, w, 1, PATCOPY);
        if (flags & EDGE_LEFT) PatBlt(dc, p.x, p.y, 1, 1, PATCOPY);
        if (flags & EDGE_RIGHT) PatBlt(dc, int16_t(p.x + w - 1), p.y, 1, 1, PATCOPY);
        return;
    }
    // Edges are drawn inside the enlarged pixels. At z = 4 a run of 3 is 12 dots wide, its right
    // edge at p.x + 11 and its bottom edge at p.y + 3.
    const int32_t wide = z * w;
    if (flags & EDGE_TOP) PatBlt(dc, p.x, p.y, int16_t(wide), 1, PATCOPY);
    if (flags & EDGE_BOTTOM) PatBlt(dc, p.x, int16_t(p.y + z - 1), int16_t(wide), 1, PATCOPY);
    if (flags & EDGE_LEFT) PatBlt(dc, p.x, p.y, 1, int16_t(z), PATCOPY);
    if (flags & EDGE_RIGHT) PatBlt(dc, int16_t(p.x + wide - 1), p.y, 1, int16_t(z), PATCOPY);
}

// A brush from the port is asked for on each call and not stored here. The fallback is made once,
// kept in the record and deleted by OutlineFree.
HBRUSH Brush() noexcept
{
    if (port.outlineBrush) {
        if (const HBRUSH b = port.outlineBrush()) return b;
    }
    if (!outline.brush) {
        static const WORD bits[8] = {0xC3, 0x87, 0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1};
        const HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, bits);
        outline.brush = CreatePatternBrush(bitmap);
        DeleteObject(bitmap);
    }
    return outline.brush;
}

}  // namespace

SelectionOutline& Outline() noexcept
{
    return outline;
}

SelectionShellPort& SelectionPort() noexcept
{
    return port;
}

void OutlineFree() noexcept
{
    FreeBlocks();
    if (outline.brush) DeleteObject(outline.brush);
    outline.brush = HBRUSH{};
}

// Steps through the packed runs from the row's offset and stops at the capacity of out. The flags
// are handed over as stored, EDGE_ONE_PIXEL included. Rows outside the stored range give 0.
int16_t OutlineRowRuns(int16_t row, OutlineRun* out, int16_t capacity) noexcept
{
    if (!outline.rowIndex || !outline.runs || row < 0 || row >= outline.rows) return 0;
    const auto* index = static_cast<const RowEntry*>(GlobalLock(outline.rowIndex));
    const auto* runs = static_cast<const BYTE*>(GlobalLock(outline.runs));
    int16_t n = 0;
    if (index && runs) {
        const BYTE* p = runs + index[row].offset;
        for (int16_t i = 0; i < index[row].count && n < capacity; ++i) {
            OutlineRun r{};
            r.flags = p[0];
            std::memcpy(&r.x, p + 1, 2);
            if (p[0] & EDGE_ONE_PIXEL) {
                r.length = 1;
                p += 3;
            } else {
                std::memcpy(&r.length, p + 3, 2);
                p += 5;
            }
            out[n++] = r;
        }
    }
    GlobalUnlock(outline.rowIndex);
    GlobalUnlock(outline.runs);
    return n;
}

// Returns 1 when the outline was built, else 0. With trim it also shrinks the mask to its non-zero
// box, or drops the selection if that box is empty. A crop that fails leaves the old mask in place
// and still returns 1, since the first build stands.
int16_t SelBuildOutline(HWND documentWindow, int16_t trim) noexcept
{
    const HWND view = documentWindow && ViewGetDoc(documentWindow) > 0 ? documentWindow : ActiveView();
    const int16_t doc = ViewGetDoc(view);
    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    int16_t x = 0, y = 0, width = 0, height = 0, mask = -1;
    {
        // The fields are copied out so that the document scope is closed before the long scan
        // begins.
        DocScope d(doc);
        if (!d) {
            SetCursor(previous);
            return 0;
        }
        x = d->selX, y = d->selY, width = d->selWidth, height = d->selHeight, mask = d->mask;
    }
    MaskBox box;
    const bool ok = Build(mask, x, y, width, height, trim ? &box : nullptr);
    if (!trim || !ok) {
        SetCursor(previous);
        return ok ? 1 : 0;
    }
    if (box.right < 0) {
        // Nothing is left: the selection goes.
        int16_t floating = -1;
        {
            // The document lets go of both buffers before they are freed, so its record does not
            // name a freed one.
            DocScope d(doc);
            floating = d->floating;
            d->selX = d->selY = d->selWidth = d->selHeight = 0;
            d->mask = DOC_NONE;
            d->floating = DOC_NONE;
            d->selectionKind = SELKIND_NONE;
            d->outlineState = 0;
        }
        BufFree(mask);
        // With undo on, the floating buffer is left alone here.
        if (floating > 0 && Undo().state == UNDO_OFF) BufFree(floating);
        FreeBlocks();
        outline.selRect = outline.outlineRect = EMPTY_RECT;
        SetCursor(previous);
        return 1;
    }
    if (box.left == 0 && box.top == 0 && box.right == width - 1 && box.bottom == height - 1) {
        // Already tight; the cursor stays as the build left it.
        return 1;
    }
    // The box is inclusive: columns 10 to 29 give a width of 20.
    const int16_t bw = int16_t(box.right - box.left + 1), bh = int16_t(box.bottom - box.top + 1);
    const int16_t cropped = BufCreate(8, bw, bh, 1, 4, 0);
    int16_t r = cropped;
    if (cropped > 0) {
        // The negative offsets bring the box's corner to (0, 0) of the new mask; with box.left at
        // 10, old column 10 becomes column 0.
        r = CombineMask(cropped, mask, width, height, int16_t(-box.left), int16_t(-box.top), COMBINE_COPY);
        if (r < 0) {
            BufFree(cropped);
        }
    } else if (port.showError) {
        port.showError(view, cropped);
    }
    // The document changes over only after the copy has succeeded, and the old mask is freed once
    // the record names the new one.
    if (cropped > 0 && r >= 0) {
        {
            DocScope d(doc);
            d->mask = cropped;
            d->selX = int16_t(x + box.left);
            d->selY = int16_t(y + box.top);
            d->selWidth = bw;
            d->selHeight = bh;
        }
        BufFree(mask);
        // Stored runs count from the mask's corner, so cropping shifts their rows and columns and
        // they must be built anew. No box is asked for this time.
        if (outline.rowIndex && outline.runs)
            Build(cropped, int16_t(x + box.left), int16_t(y + box.top), bw, bh, nullptr);
        else
            outline.selRect = RECT{int16_t(x + box.left), int16_t(y + box.top), int16_t(x + box.left + bw - 1),
                                   int16_t(y + box.top + bh - 1)};
    }
    SetCursor(previous);
    return 1;
}

int16_t SelDrawAnts(HWND canvas, int16_t whole) noexcept
{
    const HWND active = ActiveView();
    // Apart from the full-screen canvas, only a canvas that is a child of the active view is drawn
    // on, as the selection read below is that of the active document.
    if (canvas && (!active || GetParent(canvas) != active) && canvas != ViewShellState().fullScreenCanvas)
        return 0;
    const HWND view = active;
    const int16_t doc = ViewGetDoc(view);
    int16_t x = 0, y = 0, width = 0, height = 0, mask = -1;
    {
        DocScope d(doc);
        if (!d || d->selectionKind == 0) return 0;
        x = d->selX, y = d->selY, width = d->selWidth, height = d->selHeight, mask = d->mask;
    }
    if (mask <= 0 || !canvas) return 0;
    int32_t z = -1;
    {
        ViewScope v(view);
        if (!v) return 0;
        const int32_t f = v->zoomFactor < 1 ? 1 : v->zoomFactor;
        // The sign carries the mode for DrawRun: 4 is fourfold enlargement, -4 a reduction to a
        // quarter, -1 actual size.
        z = v->zoomMode == ZOOM_ENLARGE ? f : -f;
    }
    RECT client{};
    GetClientRect(canvas, &client);
    RECT update = client;
    if (!whole) GetUpdateRect(canvas, &update, FALSE);
    // While part of the canvas awaits repainting from some way down, a band step stops at the top
    // of that part. An update rectangle starting at 0, as with nothing pending, leaves the full
    // height.
    const int16_t bottomLimit = (!whole && update.top != 0) ? int16_t(update.top) : int16_t(client.bottom);
    POINT tl{}, br{};
    ViewClientToImage(view, POINT{client.left, client.top}, &tl);
    ViewClientToImage(view, POINT{client.right, bottomLimit}, &br);
    // From here on rows and columns count from the mask's corner, the end values exclusive, with a
    // pixel to spare on each side. With y = 50, the client showing image rows 0 to 200 and a
    // height of 300, the rows are 0 to 150.
    const int16_t firstRow = int16_t(std::max<long>(0, long(tl.y) - y - 1));
    const int16_t endRow = int16_t(std::min<long>(height, long(br.y) - y + 1));
    const int16_t firstCol = int16_t(std::max<long>(0, long(tl.x) - x - 1));
    const int16_t endCol = int16_t(std::min<long>(width, long(br.x) - x + 1));
    const int16_t visible = int16_t(std::max(0, endRow - firstRow));

    // A scroll or a layout of the canvas (the display room's flag) restarts the sweep too.
    if (outline.restart || OutlineRestart() || whole) {
        outline.bandOffset = 0;
        outline.restart = false;
        OutlineRestart() = false;
    } else {
        // With 30 visible rows the offsets run 0, 12, 24; the next would be 36, which is past 31,
        // so the sweep starts over. The last band is cut short at endRow.
        outline.bandOffset = WORD(outline.bandOffset + BAND_ROWS);
        if (visible + 1 < outline.bandOffset) outline.bandOffset = 0;
    }
    // The brush origin moves one step as a sweep starts and then stays, so that all bands of a
    // sweep share one pattern position and meet without a break. The pattern repeats every 8 dots.
    if (outline.bandOffset == 0) {
        outline.originX = WORD((outline.originX + 1) % 8);
        outline.originY = WORD((outline.originY + 1) % 8);
    }
    int16_t from = firstRow, to = endRow;
    if (!whole) {
        from = int16_t(std::min<long>(long(firstRow) + outline.bandOffset, endRow));
        to = int16_t(std::min<long>(long(firstRow) + outline.bandOffset + BAND_ROWS, endRow));
    }
    if (from >= to || firstCol >= endCol) return 1;

    const HDC dc = GetDC(canvas);
    const HBRUSH brush = Brush();
    // GDI takes up a new origin when a brush is realized, so the brush is unrealized while not
    // selected, then the origin is set, and only then is it selected.
    UnrealizeObject(brush);
    SetBrushOrg(dc, outline.originX, outline.originY);
    const HGDIOBJ old = SelectObject(dc, brush);
    // Runs built for a mask of another height are not used; the rows are then scanned from the
    // mask as below.
    const bool stored = outline.rowIndex && outline.runs && outline.rows == height;
    if (stored) {
        // A row holds at most one run a pixel (edge changes split runs).
        std::vector<OutlineRun> runs(size_t(width) + 2);
        for (int16_t r = from; r < to; ++r) {
            const int16_t n = OutlineRowRuns(r, runs.data(), int16_t(runs.size()));
            for (int16_t i = 0; i < n; ++i) {
                // A row's runs are stored from left to right, so the first one beyond the visible
                // columns ends the row.
                if (runs[size_t(i)].x >= endCol) break;
                if (runs[size_t(i)].x + runs[size_t(i)].length >= firstCol)
                    DrawRun(dc, view, false, int16_t(x + runs[size_t(i)].x), int16_t(y + r), runs[size_t(i)].length,
                            BYTE(runs[size_t(i)].flags & 0x0F), z);
            }
        }
    } else {
        // No stored runs: the drawn rows are scanned from the mask directly.
        RowCursor c{};
        if (RowBegin(mask, 0, ROW_READ, &c) == 1) {
            std::vector<BYTE> above, row, below;
            // Copies the row, because three rows are needed at once and each comes from a further
            // seek of the same cursor.
            const auto read = [&](int16_t r, std::vector<BYTE>& into) noexcept {
                const BYTE* p = RowSeek(&c, r);
                if (!p) return false;
                into.assign(p, p + width);
                return true;
            };
            for (int16_t r = from; r < to; ++r) {
                if (!read(r, row)) break;
                const bool hasAbove = r > 0 && read(int16_t(r - 1), above);
                const bool hasBelow = r + 1 < height && read(int16_t(r + 1), below);
                ScanMaskRow(hasAbove ? above.data() : nullptr, row.data(), hasBelow ? below.data() : nullptr,
                            endCol, [&](BYTE flags, int16_t rx, int16_t length) noexcept {
                                if (flags && rx + length >= firstCol)
                                    DrawRun(dc, view, false, int16_t(x + rx), int16_t(y + r), length, flags, z);
                            });
            }
            RowEnd(&c);
        }
    }
    // The brush must be out of the device context before that is released and before OutlineFree
    // may delete it.
    SelectObject(dc, old);
    ReleaseDC(canvas, dc);
    return 1;
}

int16_t SelAntsStep(HWND canvas) noexcept
{
    const HWND view = ActiveView();
    int16_t rows = 0;
    {
        DocScope d(ViewGetDoc(view));
        if (!d || d->outlineState == 0) return 0;
        rows = d->selHeight;
    }
    SelDrawAnts(canvas ? canvas : CanvasOfView(view), 0);
    // At least 1, so that a caller can tell a moving outline from the 0 of a stopped or missing
    // one. The result does not depend on whether this step's band had anything to draw.
    return rows > 0 ? rows : int16_t(1);
}

int16_t SelAntsStart(HWND canvas) noexcept
{
    DocScope d(ViewGetDoc(ViewOfCanvas(canvas)));
    // Only a stopped outline is set to 1; any other state is kept.
    if (d && d->outlineState == 0) d->outlineState = 1;
    return 0;
}

int16_t SelAntsStop(HWND canvas) noexcept
{
    DocScope d(ViewGetDoc(ViewOfCanvas(canvas)));
    // A dialog's timer 2 stays: it steps the outline again once restarted.
    if (d) d->outlineState = 0;
    return 0;
}

int16_t SelShowOutline(HWND documentWindow, BOOL show) noexcept
{
    DocRecord d;
    {
        DocScope rec(ViewGetDoc(documentWindow));
        if (!rec) return 0;
        d = *rec.Get();
    }
    if (d.selectionKind == 0) return 0;
    const HWND canvas = CanvasOfView(documentWindow);
    if (show) {
        // Set ahead of the build, which sets it again once it gets as far as Build.
        outline.selRect = RECT{d.selX, d.selY, int16_t(d.selX + d.selWidth - 1), int16_t(d.selY + d.selHeight - 1)};
        SelBuildOutline(documentWindow, 0);
        if (!outline.hold) SelAntsStart(canvas);
        return 1;
    }
    // While hold is set, hiding changes nothing and the outline stays as it is.
    if (outline.hold) return 1;
    SelAntsStop(canvas);
    FreeBlocks();
    // Must come before the rectangles are emptied, as InvalidateOutline skips an empty one.
    // FreeBlocks has left outlineRect intact.
    InvalidateOutline(documentWindow, outline.outlineRect, 1, false);
    outline.selRect = outline.outlineRect = EMPTY_RECT;
    return 1;
}

// Works from a copy of the document record, so the buffers can be freed and the record then
// cleared in a fresh scope.
int16_t SelRemove(HWND canvas, BOOL repaint) noexcept
{
    const HWND view = ViewOfCanvas(canvas);
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
    }
    if (d.selectionKind != 0) {
        // Stopped before the repaint, which runs at once through UpdateWindow and so already finds
        // outlineState at 0.
        SelAntsStop(canvas);
        if (repaint) InvalidateOutline(view, outline.outlineRect, 1, true);
    }
    outline.selRect = outline.outlineRect = EMPTY_RECT;
    FreeBlocks();
    if (Undo().state == UNDO_OFF) {
        // With undo on the undo record filled before owns them.
        if (d.mask > 0) BufFree(d.mask);
        if (d.floating > 0) BufFree(d.floating);
        if (d.pasteControl) GlobalFree(d.pasteControl);
    }
    DocScope rec(doc);
    // Cleared whether or not the buffers were freed above: with undo off the handles are no longer
    // valid, and with undo on they belong to the undo record.
    rec->selX = rec->selY = rec->selWidth = rec->selHeight = 0;
    rec->floating = DOC_NONE;
    rec->mask = DOC_NONE;
    rec->floatingDetached = 0;
    rec->selectionKind = SELKIND_NONE;
    rec->pasteControl = HGLOBAL{};
    return 1;
}

}  // namespace fotrel
