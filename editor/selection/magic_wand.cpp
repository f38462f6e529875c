// The magic wand: the connected area of similar colour around a clicked
// pixel, found by a scan-line seed fill whose frames live on an explicit
// stack in an image buffer (so that it can grow past a data segment),
// written into an image-sized mask and trimmed to its bounding box by the
// outline builder; and its option dialog.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "editor/display/display.h"
#include "editor/tools/tools.h"
#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

// Lies below 1 like the error codes, so it takes the same failure path, but MagicWandApply shows
// no error for it.
constexpr int16_t ESCAPE = -10;
constexpr WORD IDS_WAND_PROGRESS = 1096;
constexpr WORD IDS_ILLEGAL_NUMBER = 2003, IDS_OUT_OF_RANGE = 2004;
constexpr int16_t ID_SIMILARITY = 71;
constexpr WORD WAND_DIALOG = 326;
constexpr int16_t STACK_STEP = 2048;
constexpr BYTE FULL = 255;

// The setting in force. The dialog edits the separate value working, so cancelling leaves this one
// unchanged.
thread_local WORD similarity = 64;
thread_local WORD working = 64;

// One resumable frame of the fill: eight 16-bit words, one stack row.
struct Frame {
    int16_t x, y, direction, parentLeft, parentRight, left, right, state;
};
// Push and Grow copy a frame as one whole row of 16 bytes; a larger Frame would write beyond the
// row.
static_assert(sizeof(Frame) == 16);

// The explicit stack: a buffer 16 bytes wide, one frame a row, grown by
// 2048 rows while it stays within the row limit.
class FillStack {
public:
    ~FillStack() { Release(); }
    // Returns 1 or an error code. A buffer handle of 0 is turned into an error, so that callers
    // can test for 1 alone.
    int16_t Create() noexcept
    {
        buffer_ = BufCreate(8, 16, STACK_STEP, 1, 2, 0);
        if (buffer_ < 1) return buffer_ == 0 ? int16_t(ERR_NO_MEMORY) : buffer_;
        rows_ = STACK_STEP;
        return Open();
    }
    // Grows one row early, with 2047 frames in 2048 rows. If growing fails, the frame is not
    // stored and the error goes back through SeedFill.
    int16_t Push(const Frame& f) noexcept
    {
        if (top_ + 1 >= rows_) {
            const int16_t r = Grow();
            if (r != 1) return r;
        }
        BYTE* row = RowSeek(&cursor_, int16_t(top_));
        if (!row) return ERR_NO_MEMORY;
        std::memcpy(row, &f, sizeof f);
        ++top_;
        return 1;
    }
    // An empty stack gives false, which SeedFill takes as the end of the fill.
    bool Pop(Frame* f) noexcept
    {
        if (top_ == 0) return false;
        --top_;
        const BYTE* row = RowSeek(&cursor_, int16_t(top_));
        if (!row) return false;
        std::memcpy(f, row, sizeof *f);
        return true;
    }
    // The row cursor is closed before its buffer is freed. The reset fields make a second call do
    // nothing.
    void Release() noexcept
    {
        if (open_) RowEnd(&cursor_);
        open_ = false;
        if (buffer_ > 0) BufFree(buffer_);
        buffer_ = -1;
    }

private:
    int16_t Open() noexcept
    {
        const int16_t r = RowBegin(buffer_, 0, ROW_READWRITE, &cursor_);
        open_ = r == 1;
        return r == 1 ? int16_t(1) : (r < 0 ? r : int16_t(ERR_NO_MEMORY));
    }
    // Copies the frames in use into a buffer 2048 rows larger and replaces the old one only after
    // the copy, so an early failure leaves the old stack and its cursor in use. Frames keep their
    // row numbers, so top_ remains valid.
    int16_t Grow() noexcept
    {
        const long rows = long(rows_) + STACK_STEP;
        if (rows > WAND_STACK_ROW_LIMIT) return ERR_NO_MEMORY;
        const int16_t grown = BufCreate(8, 16, int16_t(rows), 1, 2, 0);
        if (grown < 1) return grown == 0 ? int16_t(ERR_NO_MEMORY) : grown;
        RowCursor to{};
        if (RowBegin(grown, 0, ROW_WRITE, &to) != 1) {
            BufFree(grown);
            return ERR_NO_MEMORY;
        }
        for (long i = 0; i < top_; ++i) {
            const BYTE* src = RowSeek(&cursor_, int16_t(i));
            BYTE* dst = RowNext(&to);
            if (src && dst) std::memcpy(dst, src, 16);
        }
        RowEnd(&to);
        // The old cursor is ended before its buffer goes, and Open then attaches it to the new
        // buffer; row pointers obtained earlier are no longer valid.
        RowEnd(&cursor_);
        open_ = false;
        BufFree(buffer_);
        buffer_ = grown;
        rows_ = rows;
        return Open();
    }

    int16_t buffer_ = -1;
    long rows_ = 0;
    long top_ = 0;
    RowCursor cursor_{};
    bool open_ = false;
};

// The fill's context: the image and mask rows of the current row, the
// seed's channel ranges and the bounding box of the filled spans.
struct FillContext {
    int16_t type;
    long width, height;
    BYTE low[3], high[3];
    PALETTEENTRY palette[256];
    WORD entries;
    RowCursor image, mask;
    long row = -1;
    const BYTE* imageRow = nullptr;
    BYTE* maskRow = nullptr;
    RECT box;
    // One flag for each row, stored at y + 1, so that a row holding several spans advances the
    // progress count once.
    std::vector<BYTE> visited;
    DWORD visitedRows = 0;
};

// Makes row y current; -1 for a row outside the image.
int16_t WandSelectRow(FillContext& f, long y) noexcept
{
    if (y < 0 || y >= f.height) return -1;
    if (y != f.row) {
        f.imageRow = RowSeek(&f.image, int16_t(y));
        f.maskRow = RowSeek(&f.mask, int16_t(y));
        if (!f.imageRow || !f.maskRow) {
            f.row = -1;
            return -1;
        }
        f.row = y;
    }
    return 1;
}

// The pixel at column c of the current row matches the seed's colour.
template <int TYPE>
inline bool MatchesAs(const FillContext& f, long c) noexcept
{
    if constexpr (TYPE == IMAGE_RGB) {
        const BYTE* p = f.imageRow + c * 3;
        // The byte subtraction wraps, so one comparison tests both bounds. With low 36 and high
        // 164 the width is 128: value 164 gives 128 and matches, value 30 wraps to 250 and does
        // not. This needs low <= high.
        return BYTE(p[0] - f.low[0]) <= BYTE(f.high[0] - f.low[0]) &&
               BYTE(p[1] - f.low[1]) <= BYTE(f.high[1] - f.low[1]) &&
               BYTE(p[2] - f.low[2]) <= BYTE(f.high[2] - f.low[2]);
    } else if constexpr (TYPE == IMAGE_INDEXED) {
        const BYTE i = f.imageRow[c];
        // An index past the palette stands for black.
        const PALETTEENTRY e = i < f.entries ? f.palette[i] : PALETTEENTRY{0, 0, 0, 0};
        // The colours behind the indices are compared, so different indices with similar palette
        // colours belong to the same area.
        return e.peRed >= f.low[0] && e.peRed <= f.high[0] && e.peGreen >= f.low[1] &&
               e.peGreen <= f.high[1] && e.peBlue >= f.low[2] && e.peBlue <= f.high[2];
    } else {
        return BYTE(f.imageRow[c] - f.low[0]) <= BYTE(f.high[0] - f.low[0]);
    }
}

inline bool WandMatches(const FillContext& f, long c) noexcept
{
    switch (f.type) {
        case IMAGE_RGB:
            return MatchesAs<IMAGE_RGB>(f, c);
        case IMAGE_INDEXED:
            return MatchesAs<IMAGE_INDEXED>(f, c);
        default:
            return MatchesAs<IMAGE_GRAY>(f, c);
    }
}

// A pixel is fillable when it matches and is not filled yet.
inline bool Fillable(const FillContext& f, long c) noexcept
{
    // The mask is tested first; it is cheaper than the colour test and keeps the fill from
    // entering a span twice.
    return f.maskRow[c] == 0 && WandMatches(f, c);
}

// 1 when all BLOCK pixels from column c on are fillable (no early exit, so
// that the compiler can run the block as one vector step).
constexpr long BLOCK = 16;
// The caller must keep columns c to c + 15 within the row. For palette images the answer is false,
// so ScanSpan then goes pixel by pixel.
template <int TYPE>
inline bool BlockFillable(const FillContext& f, long c) noexcept
{
    unsigned bad = 0;
    if constexpr (TYPE == IMAGE_RGB) {
        const BYTE* p = f.imageRow + c * 3;
        const BYTE l0 = f.low[0], l1 = f.low[1], l2 = f.low[2];
        const BYTE w0 = BYTE(f.high[0] - l0), w1 = BYTE(f.high[1] - l1), w2 = BYTE(f.high[2] - l2);
        for (long i = 0; i < BLOCK; ++i)
            bad |= unsigned(f.maskRow[c + i] != 0) | unsigned(BYTE(p[3 * i] - l0) > w0) |
                   unsigned(BYTE(p[3 * i + 1] - l1) > w1) | unsigned(BYTE(p[3 * i + 2] - l2) > w2);
    } else if constexpr (TYPE == IMAGE_GRAY) {
        const BYTE l0 = f.low[0], w0 = BYTE(f.high[0] - l0);
        for (long i = 0; i < BLOCK; ++i)
            bad |= unsigned(f.maskRow[c + i] != 0) | unsigned(BYTE(f.imageRow[c + i] - l0) > w0);
    } else {
        return false;
    }
    return bad == 0;
}

// Widens x to the whole run of fillable pixels, in blocks of 16 as far as they fit and then singly
// up to the exact ends. With width 40 and x = 5 the right end can go to 21 and 37 in blocks and
// then singly to 39. The type is a template argument, so it is chosen once per span.
template <int TYPE>
void ScanSpan(const FillContext& f, long x, long* left, long* right) noexcept
{
    const BYTE* mask = f.maskRow;
    // Column x itself is not tested: it is the seed, which lies within its own range, or a column
    // that FirstFillable has just accepted.
    long l = x, r = x;
    while (r + BLOCK < f.width && BlockFillable<TYPE>(f, r + 1)) r += BLOCK;
    while (l - BLOCK > 0 && BlockFillable<TYPE>(f, l - BLOCK)) l -= BLOCK;
    while (l > 0 && mask[l - 1] == 0 && MatchesAs<TYPE>(f, l - 1)) --l;
    while (r + 1 < f.width && mask[r + 1] == 0 && MatchesAs<TYPE>(f, r + 1)) ++r;
    *left = l;
    *right = r;
}

// Fills the span through (x, y); false after Esc.
bool FillSpan(FillContext& f, long x, long y, long* left, long* right) noexcept
{
    // The row is already current here, selected by FirstFillable or, for the seed, by
    // MagicWandSelect.
    WandSelectRow(f, y);
    long l = x, r = x;
    switch (f.type) {
        case IMAGE_RGB:
            ScanSpan<IMAGE_RGB>(f, x, &l, &r);
            break;
        case IMAGE_INDEXED:
            ScanSpan<IMAGE_INDEXED>(f, x, &l, &r);
            break;
        default:
            ScanSpan<IMAGE_GRAY>(f, x, &l, &r);
            break;
    }
    // The progress step is taken before the span is written; a nonzero answer from it means
    // cancel, and the span then stays unfilled.
    if (!f.visited[size_t(y + 1)]) {
        f.visited[size_t(y + 1)] = 1;
        ++f.visitedRows;
        if (SelectionPort().progressStep && SelectionPort().progressStep(f.visitedRows)) return false;
    }
    // The whole span is marked before any neighbouring row is searched. Fillable rejects marked
    // pixels, so the fill cannot come back into the span and must end.
    std::memset(f.maskRow + l, FULL, size_t(r - l + 1));
    f.box.left = std::min<long>(f.box.left, l);
    f.box.right = std::max<long>(f.box.right, r);
    f.box.top = std::min<long>(f.box.top, y);
    f.box.bottom = std::max<long>(f.box.bottom, y);
    *left = l;
    *right = r;
    return true;
}

// The first fillable column of row y in [from, to], or -1.
long FirstFillable(FillContext& f, long y, long from, long to) noexcept
{
    if (WandSelectRow(f, y) != 1) return -1;
    from = std::max<long>(from, 0);
    to = std::min<long>(to, f.width - 1);
    const BYTE* mask = f.maskRow;
    for (long c = from; c <= to; ++c) {
        // Filled runs are skipped eight bytes at a time.
        while (c + 8 <= to + 1 && mask[c] && mask[c + 7]) {
            // The bytes are copied into the word because the column need not be aligned. All bits
            // set means eight filled pixels, since filled pixels hold 255; the loop condition
            // keeps the read within the range.
            uint64_t word;
            std::memcpy(&word, mask + c, 8);
            if (word != ~uint64_t(0)) break;
            c += 8;
        }
        if (c > to) break;
        if (Fillable(f, c)) return c;
    }
    return -1;
}

// A recursive fill written as a loop: the current span lives in the local variables, and its
// suspended ancestors lie on the stack. State 0 fills the span, 1 searches the next row in the
// direction of travel, 2 and 3 search the row it came from, left and right of the parent's span.
// Returns 1 when done, ESCAPE or a stack error.
int16_t SeedFill(FillContext& f, FillStack& stack, long seedX, long seedY) noexcept
{
    // The seed has no parent span. With both parent ends at seedX the two backward searches meet
    // there and cover the whole row on that side.
    long x = seedX, y = seedY, direction = 1, parentLeft = seedX, parentRight = seedX;
    long l = 0, r = 0;
    int state = 0;
    long column = 0;
    for (;;) {
        if (state == 0) {
            if (!FillSpan(f, x, y, &l, &r)) return ESCAPE;
            state = 1;
            column = l;
        }
        long c = -1;
        long childY = 0, childDirection = direction;
        if (state == 1) {
            childY = y + direction;
            c = FirstFillable(f, childY, column, r);
            if (c < 0) {
                state = 2;
                column = l;
            }
        }
        if (c < 0 && state == 2) {
            childY = y - direction;
            childDirection = -direction;
            // Only the part overhanging the parent on the left is searched, as the parent's span
            // is already filled. With a parent of 10 to 20 and this span from 4 to 30, state 2
            // looks at columns 4 to 10 and state 3 at 20 to 30.
            c = FirstFillable(f, childY, column, std::min(parentLeft, r));
            if (c < 0) {
                state = 3;
                column = parentRight;
            }
        }
        if (c < 0 && state == 3) {
            childY = y - direction;
            // A child found behind travels the other way, so its own forward search leads away
            // from this span.
            childDirection = -direction;
            c = FirstFillable(f, childY, std::max(column, l), r);
        }
        if (c >= 0) {
            // The state is saved with the frame, so that the same search goes on after the child
            // is finished. The span's ends are needed too, because the child overwrites l and r.
            const Frame frame{int16_t(x),           int16_t(y), int16_t(direction), int16_t(parentLeft),
                              int16_t(parentRight), int16_t(l), int16_t(r),         int16_t(state)};
            const int16_t pushed = stack.Push(frame);
            if (pushed != 1) return pushed;
            // The span just pushed becomes the parent of the one at column c, and state 0 makes
            // the next turn fill it.
            x = c;
            y = childY;
            direction = childDirection;
            parentLeft = l;
            parentRight = r;
            state = 0;
            continue;
        }
        // Nothing fillable is left around this span, so its parent takes over again.
        Frame frame{};
        if (!stack.Pop(&frame)) return 1;
        // The parent's scan resumes after the span its child just filled.
        column = r + 1;
        x = frame.x, y = frame.y, direction = frame.direction;
        parentLeft = frame.parentLeft, parentRight = frame.parentRight;
        l = frame.left, r = frame.right;
        state = frame.state;
        // The right overhang begins at the parent's right end, so a resumed search does not start
        // before it.
        if (state == 3) column = std::max(column, parentRight);
    }
}

// Puts the previous cursor back in its destructor, so the early returns of the functions using it
// need no extra step.
class WaitCursor {
public:
    WaitCursor() noexcept : previous_(SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

HWND ActiveView() noexcept
{
    const HWND v = ViewShellState().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

HWND ViewOf(HWND canvas) noexcept
{
    const HWND parent = GetParent(canvas);
    return parent && ViewGetDoc(parent) > 0 ? parent : ActiveView();
}

void ShowError(HWND view, int16_t code) noexcept
{
    if (SelectionPort().showError) SelectionPort().showError(view, code);
}

// Key messages bring no usable pointer position, so it is read from the system and converted to
// image coordinates before the hit test.
void RefreshCursor(HWND canvas) noexcept
{
    POINT screen{};
    GetCursorPos(&screen);
    ScreenToClient(canvas, &screen);
    const DWORD image = ViewClientToImage(ViewOf(canvas), MAKELONG(WORD(screen.x), WORD(screen.y)));
    ToolSetCursor(canvas, SelHitTest(ViewOf(canvas), image) ? CURSOR_MOVE_PIXELS : CURSOR_WAND, 0);
}

}  // namespace

// Returns a reference to the calling thread's setting, so a caller can change it; the range 0 to
// 255 is checked in the dialog, not here.
WORD& WandSimilarity() noexcept
{
    return similarity;
}

// Returns an image-sized mask that then belongs to the caller, or a code below 1. The row comes
// before the column in the parameters. The document is not changed, and box, which may be null, is
// written only on success.
int16_t MagicWandSelect(HWND view, int16_t doc, int16_t, int16_t, int16_t seedY, int16_t seedX, RECT* box,
                        int16_t s) noexcept
{
    DocRecord d{};
    {
        // The record is copied so that the scope ends before the fill starts.
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    (void)view;
    WaitCursor wait;
    auto f = std::make_unique<FillContext>();
    f->type = int16_t(d.imageType);
    if (f->type != IMAGE_RGB && f->type != IMAGE_GRAY && f->type != IMAGE_INDEXED)
        return ERR_INVALID_PARAMETER;
    f->width = BufGetInfo(d.image, BI_WIDTH);
    f->height = BufGetInfo(d.image, BI_HEIGHT);
    if (f->width < 1 || f->height < 1 || seedX < 0 || seedY < 0 || seedX >= f->width || seedY >= f->height)
        return ERR_INVALID_PARAMETER;
    f->visited.assign(size_t(f->height + 2), 0);
    const int16_t mask = BufCreate(8, int16_t(f->width), int16_t(f->height), 1, 4, 0);
    if (mask < 1) return mask == 0 ? int16_t(ERR_NO_MEMORY) : mask;
    BufFill(mask, 0);
    // Frees only the mask; row cursors opened on it or on the image have to be ended before.
    const auto fail = [&](int16_t code) noexcept {
        BufFree(mask);
        return code;
    };
    // Starts as the seed pixel alone, and FillSpan widens it.
    f->box = RECT{seedX, seedY, seedX, seedY};
    if (f->type == IMAGE_INDEXED) {
        if (!d.palette) return fail(ERR_BAD_INDEX);
        f->entries = WORD(GetPaletteEntries(d.palette, 0, 256, f->palette));
        if (f->entries == 0) return fail(ERR_BAD_INDEX);
    }
    if (RowBegin(d.image, seedY, ROW_READ, &f->image) != 1) return fail(ERR_NO_MEMORY);
    if (RowBegin(mask, seedY, ROW_READWRITE, &f->mask) != 1) {
        RowEnd(&f->image);
        return fail(ERR_NO_MEMORY);
    }
    if (SelectionPort().progressBegin)
        SelectionPort().progressBegin(IDS_WAND_PROGRESS, DWORD(f->height), TRUE);
    WandSelectRow(*f, seedY);
    // The bounds are cut to 0 and 255, which keeps low <= high and the wrapping comparison valid.
    // Seed value 230 with similarity 64 gives 166 to 255; similarity 0 accepts just the seed's own
    // value.
    const auto range = [&](int i, BYTE v) noexcept {
        f->low[i] = BYTE(std::max(0, int(v) - s));
        f->high[i] = BYTE(std::min(255, int(v) + s));
    };
    int16_t result = 1;
    if (!f->imageRow) {
        result = ERR_NO_MEMORY;
    } else {
        if (f->type == IMAGE_RGB) {
            for (int i = 0; i < 3; ++i) range(i, f->imageRow[seedX * 3 + i]);
        } else if (f->type == IMAGE_INDEXED) {
            const BYTE i = f->imageRow[seedX];
            // An index past the palette counts as black here just as in MatchesAs, so the seed
            // matches its own range.
            const PALETTEENTRY e = i < f->entries ? f->palette[i] : PALETTEENTRY{0, 0, 0, 0};
            range(0, e.peRed);
            range(1, e.peGreen);
            range(2, e.peBlue);
        } else {
            range(0, f->imageRow[seedX]);
        }
        FillStack stack;
        result = stack.Create();
        if (result == 1) result = SeedFill(*f, stack, seedX, seedY);
    }
    RowEnd(&f->image);
    const int16_t ended = RowEnd(&f->mask);
    // An error while ending the mask's rows counts only if the fill itself succeeded; otherwise
    // the first error is kept.
    if (result == 1 && ended < 0) result = ended;
    // Brings the progress to its full height, as the fill may have touched only a few rows. A
    // cancel at this last step still discards the mask.
    if (result == 1 && SelectionPort().progressStep && SelectionPort().progressStep(DWORD(f->height)))
        result = ESCAPE;
    // All returns after progressBegin pass through here, so the two calls stay paired.
    if (SelectionPort().progressEnd) SelectionPort().progressEnd();
    if (result != 1) return fail(result);
    if (box) *box = f->box;
    return mask;
}

// Expects the seed within the image and, with undo on, an undo step already opened by the caller,
// which a failure rolls back. On success the mask passes to the document.
int16_t MagicWandApply(HWND canvas, int16_t mode, POINT seed) noexcept
{
    const HWND view = ViewOf(canvas);
    const int16_t doc = ViewGetDoc(view);
    const bool had = ViewGetInfo(view, VI_SELECTION_KIND) != 0;
    WaitCursor wait;
    if (had) SelAntsStop(canvas);
    RECT box{};
    const int16_t mask =
        MagicWandSelect(view, doc, -1, mode, int16_t(seed.y), int16_t(seed.x), &box, int16_t(similarity));
    if (mask < 1) {
        if (mask != ESCAPE) ShowError(view, mask);
        // Cancelling and errors both undo the step, although only errors show a message.
        if (Undo().state != UNDO_OFF) SelUndoProc(SEL_UNDO_ROLLBACK, &Undo(), 0, 0);
        if (had) SelAntsStart(canvas);
        return mask;
    }
    HGLOBAL paste{};
    {
        DocScope d(doc);
        // The selection is first entered with the size of the whole mask; SelBuildOutline works
        // from this and from the matching rectangle in Outline().
        d->selX = 0;
        d->selY = 0;
        d->selWidth = int16_t(BufGetInfo(mask, BI_WIDTH));
        d->selHeight = int16_t(BufGetInfo(mask, BI_HEIGHT));
        d->mask = mask;
        d->selectionKind = SELKIND_OTHER;
        paste = d->pasteControl;
        // The handle is taken out of the record before it is freed, so the document does not keep
        // a dangling one. With undo on it is not freed here.
        d->pasteControl = HGLOBAL{};
    }
    if (paste && Undo().state == UNDO_OFF) GlobalFree(paste);
    // Right and bottom are inclusive: a mask of 640 by 480 gives 0, 0, 639, 479.
    Outline().selRect =
        RECT{0, 0, int16_t(BufGetInfo(mask, BI_WIDTH) - 1), int16_t(BufGetInfo(mask, BI_HEIGHT) - 1)};
    SelBuildOutline(view, 1);
    // The kind is read again after the outline is built, and the ants start only if a selection
    // remains.
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelAntsStart(canvas);
    return 1;
}

// The wand works on a single button press with no drag to follow. A press inside the selection
// starts a move instead, and later move and button-up messages go to the move tool while it runs.
LRESULT ToolWandProc(HWND canvas, UINT message, WPARAM wParam, LPARAM clientPoint, DWORD imagePoint) noexcept
{
    const HWND view = ViewOf(canvas);
    const bool dragging = DisplayShellState().toolDragActive;
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
            if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN)
                return ToolShapeSelectProc(canvas, message, wParam, clientPoint, imagePoint);
            if (!dragging) RefreshCursor(canvas);
            return 1;
        case WM_MOUSEMOVE:
            if (MoveActive()) return ToolMoveProc(canvas, message, wParam, clientPoint, imagePoint);
            if (!dragging) {
                ToolSetCursor(canvas, SelHitTest(view, imagePoint) ? CURSOR_MOVE_PIXELS : CURSOR_WAND, 0);
                ToolPickProc(canvas, WM_MOUSEMOVE, wParam, clientPoint, imagePoint);
            }
            return 1;
        case WM_LBUTTONDOWN: {
            if (dragging) return 1;
            if (SelHitTest(view, imagePoint)) {
                if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
                UpdateWindow(canvas);
                MoveBegin(WPARAM(wParam | MK_SHIFT), imagePoint, canvas);
                return 1;
            }
            if ((wParam & MK_CONTROL) && ViewGetInfo(view, VI_SELECTION_KIND) == 0) return 1;
            // Opened before the floating selection is committed and the old one removed, because
            // MagicWandApply rolls back this step when the fill fails or is cancelled.
            if (Undo().state != UNDO_OFF && !SelUndoBegin(view, SEL_UNDO_NEW)) return 1;
            if (SelectionPort().commitFloating)
                SelectionPort().commitFloating(view, SEL_COMMIT_FREE_FLOATING | SEL_COMMIT_NO_REPAINT);
            // The drag flag and the capture are held while the old selection is removed and given
            // back before the fill.
            if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(true);
            SetCapture(canvas);
            const long w = ViewGetInfo(view, VI_WIDTH), h = ViewGetInfo(view, VI_HEIGHT);
            POINT p{int16_t(LOWORD(imagePoint)), int16_t(HIWORD(imagePoint))};
            // A point outside the image moves to the nearest border pixel; MagicWandSelect would
            // refuse it otherwise.
            p.x = std::clamp<long>(p.x, 0, std::max<long>(0, w - 1));
            p.y = std::clamp<long>(p.y, 0, std::max<long>(0, h - 1));
            if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelRemove(canvas, TRUE);
            ReleaseCapture();
            if (DisplayPort().setToolDrag) DisplayPort().setToolDrag(false);
            ToolPickProc(canvas, WM_MOUSEMOVE, wParam, clientPoint, imagePoint);
            MagicWandApply(canvas, 1, p);
            if (SelectionPort().stateChanged) SelectionPort().stateChanged();
            return 1;
        }
        case WM_LBUTTONUP:
            if (MoveActive()) return ToolMoveProc(canvas, message, wParam, clientPoint, imagePoint);
            return 1;
        case WM_RBUTTONDOWN:
            if (!dragging) SelectNone();
            return 1;
        default:
            return 1;
    }
}

// Returns 1 after a cancelled dialog too; 0 means that the message was not the options request.
int16_t ToolWandOptions(WORD message, WORD) noexcept
{
    if (message != TOOLOPT_OPTIONS) return 0;
    // The dialog shows and changes working, so it must be loaded before the dialog runs.
    working = similarity;
    if (SelectionPort().runDialog && SelectionPort().runDialog(WAND_DIALOG, DLGPROCMAGICWAND) == 1)
        similarity = working;
    return 1;
}

BOOL DLGPROCMAGICWAND(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            SetDlgItemInt(dialog, ID_SIMILARITY, working, FALSE);
            RECT r{}, screen{};
            GetWindowRect(dialog, &r);
            // The dialog is centred from its own size: 300 pixels wide on a screen of 1920 puts
            // the left edge at 810.
            screen =
                RECT{0, 0, int16_t(GetSystemMetrics(SM_CXSCREEN)), int16_t(GetSystemMetrics(SM_CYSCREEN))};
            SetWindowPos(dialog, HWND{}, int16_t((screen.right - (r.right - r.left)) / 2),
                         int16_t((screen.bottom - (r.bottom - r.top)) / 2), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            return TRUE;
        }
        case WM_COMMAND:
            if (WORD(wParam) == IDOK) {
                char text[16] = "";
                GetDlgItemText(dialog, ID_SIMILARITY, text, int16_t(sizeof text));
                char* end = nullptr;
                const long v = std::strtol(text, &end, 10);
                // At least one digit must be read and nothing may follow it: an empty field and
                // 12a are not numbers, while 300 and -1 are numbers out of range and get the other
                // message.
                const bool number = end != text && *end == 0;
                if (!number || v < 0 || v > 255) {
                    if (SelectionPort().showMessage)
                        SelectionPort().showMessage(dialog, number ? IDS_OUT_OF_RANGE : IDS_ILLEGAL_NUMBER, 0,
                                                    255);
                    // The dialog stays open with the focus in the field, and working keeps its old
                    // value.
                    SetFocus(GetDlgItem(dialog, ID_SIMILARITY));
                    return TRUE;
                }
                working = WORD(v);
                // Ends with 1, the result ToolWandOptions waits for before it copies working into
                // similarity.
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (WORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace fotrel
