// The mask primitives: combining masks, and the rectangle, diagonal and
// ellipse masks that the selection tools and the brush shapes are made of.
#include <algorithm>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

// Builds masks of one byte per pixel, 0 for unselected and 255 for fully selected, and merges one
// into another. Each shape function creates a buffer, writes it and returns its handle, which the
// caller then owns; if a later step fails it frees the buffer and returns an error instead. An
// ellipse takes two stages: a walk along one quadrant records half-widths in a table, then a fill
// mirrors that table into whole rows. CombineMask clips to the destination and, called without a
// source, also clears a fresh mask for the ellipse. Row calls report success as 1, so results are
// compared with 1, not with zero.
constexpr BYTE FULL = 255;

void ShowError(int16_t code) noexcept
{
    if (SelectionPort().showError) SelectionPort().showError(HWND{}, code);
}

// One row of a combine, sixteen bytes at a time where the processor has
// the vector unit: add keeps the larger byte (a zero source byte leaves
// the destination), subtract is a subtraction held at 0.
void CombineRow(BYTE* d, const BYTE* s, size_t n, int16_t mode) noexcept
{
    // A copy needs no arithmetic, so it skips both loops below. Those must give the same bytes as
    // each other for every mode, and both leave the destination alone for a mode they don't know.
    if (mode == COMBINE_COPY) {
        std::memcpy(d, s, n);
        return;
    }
    size_t i = 0;
#ifdef __SSE2__
    const __m128i all = _mm_set1_epi8(char(0xFF));
    for (; i + 16 <= n; i += 16) {
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i r = dv;
        if (mode == COMBINE_ADD) r = _mm_max_epu8(dv, sv);
        else if (mode == COMBINE_SUBTRACT) r = _mm_subs_epu8(dv, sv);
        else if (mode == COMBINE_INVERTED_COPY) r = _mm_xor_si128(sv, all);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
    }
#endif
    // Finishes the last n % 16 bytes after the vector loop, or does the whole row where there is
    // none. With n = 37, the vector loop handles 0..31 and this one 32..36.
    for (; i < n; ++i) {
        if (mode == COMBINE_ADD) d[i] = d[i] > s[i] ? d[i] : s[i];
        else if (mode == COMBINE_SUBTRACT) d[i] = d[i] > s[i] ? BYTE(d[i] - s[i]) : BYTE(0);
        else if (mode == COMBINE_INVERTED_COPY) d[i] = BYTE(~s[i]);
    }
}

int16_t NewMask(int16_t width, int16_t height) noexcept
{
    return BufCreate(8, width, height, 1, 4, 0);
}

}  // namespace

// Merges src into dst with the source's top left corner at (x, y), which may be negative. Returns
// 1 on success, also when nothing overlaps, and an error code otherwise.
int16_t CombineMask(int16_t dst, int16_t src, int16_t width, int16_t height, int16_t x, int16_t y,
                    int16_t mode) noexcept
{
    // Must be read before the next line overwrites mode: without a source, subtract fills with 0
    // and the other modes fill with 255.
    const BYTE value = mode == COMBINE_SUBTRACT ? 0 : FULL;
    if (src < 1) mode = COMBINE_FILL;
    const long dw = BufGetInfo(dst, BI_WIDTH), dh = BufGetInfo(dst, BI_HEIGHT);
    if (dw <= 0 || dh <= 0) return ERR_INVALID_PARAMETER;
    int16_t last = 1;
    if (mode == COMBINE_FILL) {
        long x0 = x, y0 = y, w = width, h = height;
        // Cuts the part left of or above the mask off the size before moving the start to 0: x =
        // -5 with width 20 becomes x0 = 0, w = 15.
        if (x0 < 0) { w += x0; x0 = 0; }
        if (y0 < 0) { h += y0; y0 = 0; }
        w = std::min(w, dw - x0);
        h = std::min(h, dh - y0);
        if (w <= 0 || h <= 0) return 1;
        RowCursor c{};
        last = RowBegin(dst, int16_t(y0), ROW_READWRITE, &c);
        if (last != 1) {
            ShowError(last);
            return last;
        }
        for (long r = 0; r < h; ++r) {
            BYTE* row = RowNext(&c);
            if (!row) break;
            std::memset(row + x0, value, size_t(w));
        }
        const int16_t end = RowEnd(&c);
        return end < 0 ? end : last;
    }
    // The source's rows and columns that land inside the destination.
    long dstRow = y, srcRow = 0, rows = 0;
    if (y >= 0) rows = std::min<long>(height, dh - y);
    else { dstRow = 0; srcRow = -long(y); rows = std::min<long>(dh, long(y) + height); }
    long dstCol = x, srcCol = 0, cols = 0;
    if (x >= 0) cols = std::min<long>(width, dw - x);
    else { dstCol = 0; srcCol = -long(x); cols = std::min<long>(dw, long(x) + width); }
    // The width passed in may exceed the source's real width, so the columns are also limited to
    // what is left of a source row after srcCol.
    cols = std::min<long>(cols, long(BufGetInfo(src, BI_WIDTH)) - srcCol);
    if (rows <= 0 || cols <= 0) return 1;
    RowCursor d{}, s{};
    last = RowBegin(dst, int16_t(dstRow), ROW_READWRITE, &d);
    if (last != 1) {
        ShowError(last);
        return last;
    }
    last = RowBegin(src, int16_t(srcRow), ROW_READ, &s);
    if (last != 1) {
        // The destination cursor is already open here and has to be closed before leaving.
        RowEnd(&d);
        ShowError(last);
        return last;
    }
    for (long r = 0; r < rows; ++r) {
        BYTE* dr = RowNext(&d);
        const BYTE* sr = RowNext(&s);
        if (!dr || !sr) break;
        CombineRow(dr + dstCol, sr + srcCol, size_t(cols), mode);
    }
    RowEnd(&s);
    const int16_t end = RowEnd(&d);
    return end < 0 ? end : last;
}

int16_t MaskFromRect(int16_t, int16_t width, int16_t height, int16_t) noexcept
{
    // The selection tools always replace the selection: every mask starts full.
    const int16_t mask = NewMask(width, height);
    if (mask < 1) return mask;
    const int16_t r = BufFill(mask, FULL);
    if (r != 1) {
        BufFree(mask);
        // A failure that isn't negative is replaced by an error code, since a positive result
        // would read as a mask handle.
        return r < 0 ? r : int16_t(ERR_INVALID_PARAMETER);
    }
    return mask;
}

namespace {

// Draws a diagonal two pixels wide, with a single pixel in the last row. For 4 x 4 the main
// diagonal sets columns 0-1, 1-2, 2-3 and 3; the anti-diagonal sets 2-3, 1-2, 0-1 and 0.
int16_t Diagonal(int16_t width, int16_t height, bool anti) noexcept
{
    const int16_t mask = NewMask(width, height);
    if (mask < 1) return mask;
    RowScope rows(mask, 0, ROW_WRITE);
    if (rows.Result() != 1) {
        BufFree(mask);
        return rows.Result();
    }
    for (int16_t i = 0; i < height; ++i) {
        auto row = rows.Next();
        if (row.empty()) break;
        std::memset(row.data(), 0, row.size());
        // Columns outside the mask are dropped, so a mask taller than it is wide simply gets empty
        // rows once the line has left it.
        const auto set = [&](long c) noexcept { if (c >= 0 && c < width) row[size_t(c)] = FULL; };
        if (i == height - 1) {
            set(anti ? 0 : height - 1);
        } else if (anti) {
            set(long(width) - 2 - i);
            set(long(width) - 1 - i);
        } else {
            set(i);
            set(i + 1);
        }
    }
    const int16_t r = rows.End();
    if (r != 1) {
        BufFree(mask);
        return r < 0 ? r : int16_t(ERR_INVALID_PARAMETER);
    }
    return mask;
}

}  // namespace

int16_t MaskCreateDiagonal(int16_t, int16_t width, int16_t height, int16_t) noexcept
{
    return Diagonal(width, height, false);
}

int16_t MaskCreateAntiDiagonal(int16_t, int16_t width, int16_t height, int16_t) noexcept
{
    return Diagonal(width, height, true);
}

// Walks a quarter ellipse from its top (0, b) to the axis with the midpoint method, using integers
// only. A non-zero form records one entry per row, the widest x of that row; form 0 records every
// step of the flat part, so a row can appear repeatedly. For dx = dy = 4 and form 1 the table is
// (1,2), (2,1), (2,0), then the end mark (-1,-1).
void EllipseQuadrantSpans(int16_t dx, int16_t dy, SpanPoint* table, int16_t form) noexcept
{
    const int32_t a = std::max<int32_t>(1, dx / 2), b = std::max<int32_t>(1, dy / 2);
    const int32_t a2 = a * a, b2 = b * b;
    int32_t x = 0, y = b, px = 0, py = 2 * a2 * b;
    int32_t d = b2 - a2 * b + (a2 + 2) / 4;
    size_t n = 0;
    // The table has room for dx + dy + 10 entries; the walk emits at most
    // one entry per step of x or y.
    const size_t capacity = size_t(std::max(0, int(dx) + int(dy) + 10)) - 1;
    const auto emit = [&](int32_t ex, int32_t ey) noexcept {
        // The last slot is held back for the end mark, so a full table loses entries but still
        // ends properly.
        if (n < capacity) table[n++] = SpanPoint{int16_t(ex), int16_t(ey)};
    };
    // In the flat part x advances on every step and y only when d is positive. px and py track the
    // slope, and once px reaches py the curve is steep enough to step by rows.
    while (px < py) {
        if (form == 0) emit(x, y);
        if (d > 0) {
            if (form != 0) emit(x, y);
            --y;
            py -= 2 * a2;
            d -= py;
        }
        ++x;
        px += 2 * b2;
        d += b2 + px;
    }
    // Converts the decision value from the flat part's midpoint to the steep part's, where y drops
    // on every step and x moves only when d is negative.
    d += (3 * (a2 - b2) / 2 - px - py + 1) / 2;
    while (y >= 0) {
        emit(x, y);
        if (d < 0) {
            ++x;
            px += 2 * b2;
            d += px;
        }
        --y;
        py -= 2 * a2;
        d += a2 - py;
    }
    table[n] = SpanPoint{-1, -1};
}

// Writes value into the spans only and leaves the other pixels alone, so a new mask must be
// cleared first. The table needs exactly one entry per row, as a non-zero form gives.
int16_t MaskFillEllipse(int16_t mask, int16_t width, int16_t height, int16_t xOffset, int16_t firstRow,
                        BYTE value, const SpanPoint* table) noexcept
{
    size_t entries = 0;
    while (table[entries].x != -1 || table[entries].y != -1) ++entries;
    if (entries == 0) return 1;
    // An even width has two middle columns, hence the extra pixel. With x = 2, width 5 gives
    // columns 0..4 and width 6 gives 0..5.
    const int32_t half = (width - 1) / 2, extra = (width & 1) ? 1 : 2;
    // Top half from the first entry down, then back up for the lower half.
    std::vector<size_t> order;
    for (size_t i = 0; i < entries; ++i) order.push_back(i);
    // An odd height has one middle row, which must not be drawn twice. Three entries give the
    // order 0,1,2,1,0 for height 5 and 0,1,2,2,1,0 for height 6.
    const long back = (height & 1) ? long(entries) - 2 : long(entries) - 1;
    for (long i = back; i >= 0; --i) order.push_back(size_t(i));
    const long maskWidth = BufGetInfo(mask, BI_WIDTH), maskHeight = BufGetInfo(mask, BI_HEIGHT);
    RowCursor c{};
    const int16_t r = RowBegin(mask, firstRow, ROW_READWRITE, &c);
    if (r != 1) return r;
    long row = firstRow;
    for (size_t k = 0; k < order.size() && row < maskHeight && row < long(firstRow) + height; ++k, ++row) {
        BYTE* p = RowNext(&c);
        if (!p) break;
        const int32_t x = table[order[k]].x;
        long from = xOffset + half - x, to = from + 2 * x + extra;
        from = std::max<long>(from, 0);
        to = std::min<long>(to, maskWidth);
        if (to > from) std::memset(p + from, value, size_t(to - from));
    }
    return RowEnd(&c);
}

int16_t MaskFromEllipse(int16_t, int16_t width, int16_t height, int16_t) noexcept
{
    const int16_t dx = int16_t(width - 1), dy = int16_t(height - 1);
    // Four bytes for each of the dx + dy + 10 entries that EllipseQuadrantSpans counts on; change
    // the two together.
    const HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, UINT((long(dx) + dy + 10) * 4));
    if (!block) return -1;
    auto* table = static_cast<SpanPoint*>(LocalLock(block));
    if (!table) {
        LocalFree(block);
        return -1;
    }
    EllipseQuadrantSpans(dx, dy, table, 1);
    int16_t mask = NewMask(width, height);
    if (mask > 0) {
        // With no source, subtract fills the whole mask with 0, the background the spans are drawn
        // on.
        int16_t r = CombineMask(mask, -1, width, height, 0, 0, COMBINE_SUBTRACT);
        if (r >= 0) r = MaskFillEllipse(mask, width, height, 0, 0, FULL, table);
        if (r < 0) {
            BufFree(mask);
            // The error takes the handle's place, so the table is still released below on success
            // and failure alike.
            mask = r;
        }
    }
    LocalUnlock(block);
    LocalFree(block);
    return mask;
}

}  // namespace fotrel
