// The Select submenu: Select None, Select Invert and Select Border with its
// dialog and Preview.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

// Clears, inverts or borders the active view's selection, building each new selection as an 8-bit
// mask that replaces the document's old one. SelectCommand saves undo first, then commits a
// floating selection, and only then lets SelectInvert or SelectBorder change the document. The
// Border dialog previews by really changing the document, so its starting point is kept in the
// thread-local preview and has to be put back before another width is tried. An old mask is freed
// here only while undo is off, since otherwise the undo state holds the same handle.
constexpr WORD IDS_SELECTING_BORDER = 1115;
constexpr WORD IDS_ILLEGAL_NUMBER = 2003, IDS_OUT_OF_RANGE = 2004;
constexpr int16_t BORDER_MIN = 1, BORDER_MAX = 64;
constexpr int16_t ID_WIDTH = 71, ID_PREVIEW = 101;
constexpr int16_t ERR_ESCAPE = -10;
constexpr RECT EMPTY_RECT{-1, -1, -1, -1};

thread_local WORD borderWidth = 1;
thread_local RECT borderDialogRect{};

// The selection the Border dialog started from, and its preview.
struct BorderPreview {
    int16_t state;          // 0 none, 1 shown, 2 replaced an earlier one
    // Width of the border now shown, compared with the field to tell whether a new run is needed.
    // It means something only while state is not 0.
    int16_t width;
    HWND view;
    int16_t x, y, w, h;
    WORD kind;
    // The starting mask itself, not a copy. While a preview is shown the document refers to the
    // band instead, so nothing may free this handle before the dialog ends.
    int16_t mask;
    HGLOBAL pasteControl;
    RECT selRect, outlineRect;
};
thread_local BorderPreview preview{};

SelectionShellPort& P() noexcept
{
    return SelectionPort();
}

HWND ActiveView() noexcept
{
    const HWND v = ViewShellState().activeView;
    // A handle whose window has been destroyed counts as no active view.
    return v && IsWindow(v) ? v : HWND{};
}

HWND CanvasOf(HWND view) noexcept
{
    return HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
}

void ShowError(HWND owner, int16_t code) noexcept
{
    // A user's Esc travels as a negative code like a failure, but is passed over without a
    // message.
    if (code < 0 && code != ERR_ESCAPE && P().showError) P().showError(owner, code);
}

void Commit(HWND view) noexcept
{
    if (P().commitFloating) P().commitFloating(view, SEL_COMMIT_FREE_FLOATING | SEL_COMMIT_NO_REPAINT);
}

// The outline's area (inclusive image rectangle grown by 1, client points
// grown by 1) is invalidated without erasing.
void InvalidateArea(HWND view, const RECT& r) noexcept
{
    // EMPTY_RECT has right equal to left, so the inverted-rectangle test lets it through and it
    // needs the separate test for -1.
    if (r.right < r.left || r.bottom < r.top || (r.left == -1 && r.right == -1)) return;
    const HWND canvas = CanvasOf(view);
    if (!canvas) return;
    // Right and bottom are inclusive, so one step makes them exclusive and a second grows them. An
    // outline from 10 to 19 becomes 9 to 21, which covers pixels 9 to 20.
    POINT p[2] = {{int16_t(r.left - 1), int16_t(r.top - 1)}, {int16_t(r.right + 2), int16_t(r.bottom + 2)}};
    ViewImageToClient(view, p, 2);
    const RECT c{int16_t(p[0].x - 1), int16_t(p[0].y - 1), int16_t(p[1].x + 1), int16_t(p[1].y + 1)};
    InvalidateRect(canvas, &c, FALSE);
}

void UpdateCanvas(HWND view) noexcept
{
    const HWND canvas = CanvasOf(view);
    if (!canvas) return;
    if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
    // UpdateWindow paints at once instead of waiting for the message loop, so the banded setting
    // has to be changed before it.
    UpdateWindow(canvas);
}

void ProgressBegin(WORD id, DWORD total, BOOL abortable) noexcept
{
    if (P().progressBegin) P().progressBegin(id, total, abortable);
}
bool ProgressEsc(DWORD position) noexcept
{
    // Without a progress port this is false, so the work then runs to its end.
    return P().progressStep && P().progressStep(position) != 0;
}
void ProgressEnd() noexcept
{
    if (P().progressEnd) P().progressEnd();
}

// Sets a rectangle of the band to 255, clipped to width and height, so callers may pass squares
// that reach over the edge. It only ever sets bytes, so overlapping squares are harmless.
void FillRect(RowCursor& c, long row, long col, long rows, long cols, long width, long height) noexcept
{
    for (long r = std::max<long>(row, 0); r < std::min<long>(row + rows, height); ++r) {
        BYTE* p = RowSeek(&c, int16_t(r));
        if (!p) return;
        const long from = std::max<long>(col, 0), to = std::min<long>(col + cols, width);
        if (to > from) std::memset(p + from, 255, size_t(to - from));
    }
}

// The band of width w about the old mask's edges, into band (random access).
int16_t BorderBand(int16_t band, int16_t mask, int16_t width, int16_t height, int16_t w, bool abortable) noexcept
{
    // Each edge pixel of the old mask at (x, i) stamps a w by w square whose top left is (x, i) in
    // the band. The band is w - 1 larger than the mask both ways, so the last square still fits:
    // with width 10 and w 3, pixel 9 fills columns 9 to 11 of 12. SelectBorder centres the result
    // by moving the band's origin. Returns 1, ERR_ESCAPE or an error code.
    RowCursor out{};
    int16_t r = RowBegin(band, 0, ROW_READWRITE, &out);
    if (r != 1) return r;
    RowCursor in{};
    r = RowBegin(mask, 0, ROW_READ, &in);
    if (r != 1) {
        RowEnd(&out);
        return r;
    }
    const long bw = long(w) + width - 1, bh = long(w) + height - 1;
    std::vector<BYTE> above, row, below;
    // One row is read ahead, because finding bottom edges needs the row below the current one.
    const BYTE* next = RowNext(&in);
    int16_t result = next ? int16_t(1) : int16_t(ERR_INVALID_PARAMETER);
    for (int16_t i = 0; result == 1 && i < height; ++i) {
        // The row just finished becomes the one above, and the row read ahead becomes the current
        // one. Swapping reuses the vectors' storage.
        above.swap(row);
        row.assign(next, next + width);
        if (i + 1 < height) {
            next = RowNext(&in);
            if (!next) {
                result = ERR_INVALID_PARAMETER;
                break;
            }
            below.assign(next, next + width);
        }
        ScanMaskRow(i > 0 ? above.data() : nullptr, row.data(), i + 1 < height ? below.data() : nullptr, width,
                    [&](BYTE flags, int16_t x, int16_t n) noexcept {
                        // A run on a top or bottom edge is stamped as one rectangle: x 5, n 4 and
                        // w 3 fill columns 5 to 10. Other runs lie inside, so only their ends can
                        // be edges.
                        if (flags & (EDGE_TOP | EDGE_BOTTOM)) {
                            FillRect(out, i, x, w, long(n) + w - 1, bw, bh);
                        } else {
                            if (flags & EDGE_LEFT) FillRect(out, i, x, w, w, bw, bh);
                            // A run of one pixel with both side edges would stamp the same square
                            // twice, so the right end is skipped then.
                            if ((flags & EDGE_RIGHT) && (n > 1 || !(flags & EDGE_LEFT)))
                                FillRect(out, i, long(x) + n - 1, w, w, bw, bh);
                        }
                    });
        // Step 1 was reported after the fill, so rows count from 2. The step comes before the
        // abortable test so that progress also moves during a preview, where Esc is ignored.
        if (ProgressEsc(DWORD(i) + 2) && abortable) result = ERR_ESCAPE;
    }
    RowEnd(&in);
    // Closing the written buffer can fail too, but an earlier error takes precedence.
    const int16_t end = RowEnd(&out);
    return result == 1 && end < 0 ? end : result;
}

// Restores the selection the Border dialog started from (freeing a preview mask).
void RestoreStart() noexcept
{
    // Call only while a preview is shown: the mask the document holds is then the preview's band
    // and is freed here.
    const HWND view = preview.view;
    int16_t current = -1;
    {
        DocScope d(ViewGetDoc(view));
        if (!d) return;
        current = d->mask;
        // The preview's outline must be invalidated before outlineRect is overwritten below, or
        // its area would no longer be known.
        InvalidateArea(view, Outline().outlineRect);
        d->selX = preview.x, d->selY = preview.y, d->selWidth = preview.w, d->selHeight = preview.h;
        d->selectionKind = preview.kind;
        d->mask = preview.mask;
        d->pasteControl = preview.pasteControl;
    }
    // Freed only after the document has let go of it, and not if it is the starting mask itself.
    if (current > 0 && current != preview.mask) BufFree(current);
    Outline().selRect = preview.selRect;
    Outline().outlineRect = preview.outlineRect;
    preview.state = 0;
}

// Reads the width field: 0 after showing why it is not a width.
int16_t ReadWidth(HWND dialog) noexcept
{
    char text[16] = "";
    GetDlgItemText(dialog, ID_WIDTH, text, int16_t(sizeof text));
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text has to be a number: an empty field stops at its start and "12a" stops at the
    // a. The range is tested on the long, so 65537 cannot wrap round to 1.
    const bool number = end != text && *end == 0;
    if (!number || value < BORDER_MIN || value > BORDER_MAX) {
        if (P().showMessage)
            P().showMessage(dialog, number ? IDS_OUT_OF_RANGE : IDS_ILLEGAL_NUMBER, DWORD(BORDER_MIN), DWORD(BORDER_MAX));
        SetFocus(GetDlgItem(dialog, ID_WIDTH));
        SendDlgItemMessage(dialog, ID_WIDTH, EM_SETSEL, 0, MAKELONG(0, -1));
        // No valid width is 0, so 0 can stand for failure.
        return 0;
    }
    return int16_t(value);
}

}  // namespace

WORD& BorderWidth() noexcept
{
    // A reference to this thread's stored width, so a caller can also set what the dialog shows
    // next.
    return borderWidth;
}

int16_t SelectNone() noexcept
{
    const HWND view = ActiveView();
    if (!view) return 0;
    if (ViewGetInfo(view, VI_SELECTION_KIND) == 0) {
        MessageBeep(0);
        return 0;
    }
    // If the undo cannot be saved, the selection stays as it is.
    if (Undo().state != UNDO_OFF && !SelUndoBegin(view, SEL_UNDO_NONE)) return 0;
    Commit(view);
    // The kind is read again after Commit, so SelRemove runs only if a selection is still there.
    if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) SelRemove(CanvasOf(view), TRUE);
    return 0;
}

int16_t SelectInvert(HWND view) noexcept
{
    // Expects a selection, with undo begun and any floating part committed, as SelectCommand
    // arranges. Returns 1, or a negative code with the document's mask not yet replaced.
    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const HWND canvas = CanvasOf(view);
    SelAntsStop(canvas);
    SelInfo s{};
    SelGetInfo(view, &s);
    int16_t mask = -1;
    WORD kind = SELKIND_NONE;
    int16_t width = 0, height = 0;
    // Inverting a rectangle over the whole image leaves nothing, so no mask is made and the
    // document gets kind none and size 0.
    if (!(s.kind == SELKIND_RECTANGLE && s.x == 0 && s.y == 0 && s.width == s.imageWidth &&
          s.height == s.imageHeight)) {
        mask = BufCreate(8, s.imageWidth, s.imageHeight, 1, 4, 0);
        int16_t r = mask;
        if (mask > 0) {
            // Everything is selected first, then the old mask is written inverted at its own
            // place. For a 20 by 10 selection at (30, 40), only that block differs from full
            // selection.
            r = CombineMask(mask, -1, s.imageWidth, s.imageHeight, 0, 0, COMBINE_FILL);
            if (r >= 0) r = CombineMask(mask, s.mask, s.width, s.height, s.x, s.y, COMBINE_INVERTED_COPY);
        }
        if (r < 0) {
            if (mask > 0) BufFree(mask);
            UndoRecord& u = Undo();
            SelUndoProc(SEL_UNDO_ROLLBACK, &u, 0, 0);
            ShowError(view, r);
            SelAntsStart(canvas);
            SetCursor(previous);
            return r;
        }
        kind = SELKIND_OTHER;
        width = s.imageWidth;
        height = s.imageHeight;
    }
    HGLOBAL paste{};
    {
        DocScope d(s.document);
        d->selX = 0, d->selY = 0, d->selWidth = width, d->selHeight = height;
        d->mask = mask > 0 ? mask : int16_t(DOC_NONE);
        d->selectionKind = kind;
        paste = d->pasteControl;
        d->pasteControl = HGLOBAL{};
    }
    // With undo on, SelUndoBegin stored these same handles, and freeing them would break a later
    // undo. With undo off they have no other holder.
    if (Undo().state == UNDO_OFF) {
        if (s.mask > 0) BufFree(s.mask);
        if (paste) GlobalFree(paste);
    }
    InvalidateArea(view, Outline().outlineRect);
    UpdateCanvas(view);
    Outline().selRect = RECT{0, 0, s.imageWidth, s.imageHeight};
    if (kind != SELKIND_NONE) {
        SelAntsStart(canvas);
        SelBuildOutline(view, 1);
    } else {
        Outline().selRect = Outline().outlineRect = EMPTY_RECT;
    }
    SetCursor(previous);
    return 1;
}

int16_t SelectBorder(HWND view, int16_t previewing, int16_t w) noexcept
{
    // A preview cannot be aborted, leaves the undo record alone and keeps the old mask for
    // RestoreStart. The final run can be aborted and rolls back by itself on failure.
    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const HWND canvas = CanvasOf(view);
    SelAntsStop(canvas);
    SelInfo s{};
    SelGetInfo(view, &s);
    const bool abortable = previewing == 0;
    ProgressBegin(IDS_SELECTING_BORDER, DWORD(std::max(0, s.bottom - s.top)) + 4, abortable);
    // Half the width goes outside the old edge. With w 5, a 20 by 20 selection at (10, 10) gives
    // h1 2 and a 24 by 24 band at (8, 8), so the edge pixel at 10 covers 8 to 12.
    const int16_t h1 = int16_t(w / 2), h2 = int16_t(w - h1);
    const int16_t bw = int16_t(w + s.width - 1), bh = int16_t(w + s.height - 1);
    int16_t band = BufCreate(8, bw, bh, 1, 4, 0);
    int16_t r = band;
    // BorderBand only sets bytes, so the band must start as all 0.
    if (band > 0) r = BufFill(band, 0) == 1 ? int16_t(1) : int16_t(ERR_INVALID_PARAMETER);
    if (r > 0 && ProgressEsc(1) && abortable) r = ERR_ESCAPE;
    if (r > 0) r = BorderBand(band, s.mask, s.width, s.height, w, abortable);
    // The document is still unchanged here, so freeing the band and restarting the outline is
    // enough for a preview.
    if (r != 1) {
        ProgressEnd();
        if (band > 0) BufFree(band);
        ShowError(view, r);
        if (previewing) {
            preview.state = 0;
        } else {
            UndoRecord& u = Undo();
            SelUndoProc(SEL_UNDO_ROLLBACK, &u, 0, 0);
        }
        SelBuildOutline(view, 0);
        SelAntsStart(canvas);
        SetCursor(previous);
        return 0;
    }
    RECT& o = Outline().outlineRect;
    const RECT grown{int16_t(o.left - h1), int16_t(o.top - h2), int16_t(o.right + h1), int16_t(o.bottom + h2)};
    InvalidateArea(view, grown);
    if (previewing && s.floating > 0) {
        // SelectCommand holds the outline while the dialog runs. The hold is lifted for this one
        // paint and then put back as it was.
        const bool hold = Outline().hold;
        Outline().hold = false;
        UpdateCanvas(view);
        Outline().hold = hold;
    }
    HGLOBAL paste{};
    {
        DocScope d(s.document);
        d->selX = int16_t(s.x - h1);
        d->selY = int16_t(s.y - h1);
        d->selWidth = bw;
        d->selHeight = bh;
        d->mask = band;
        d->selectionKind = SELKIND_OTHER;
        paste = d->pasteControl;
        d->pasteControl = HGLOBAL{};
    }
    // A preview must not free the old mask even with undo off, because Cancel or another width
    // needs it again.
    if (!previewing && Undo().state == UNDO_OFF) {
        if (s.mask > 0) BufFree(s.mask);
        if (paste) GlobalFree(paste);
    }
    // True when the band reaches past the image: x 1 with w 4 starts at -1. Only the final run
    // passes this on to the outline.
    const bool outside = s.x - h1 < 0 || s.y - h1 < 0 || long(s.x) - h1 + bw > s.imageWidth ||
                         long(s.y) - h1 + bh > s.imageHeight;
    SelBuildOutline(view, int16_t(!previewing && outside));
    SelAntsStart(canvas);
    ProgressEnd();
    SetCursor(previous);
    return 1;
}

BOOL DLGPROCBORDER(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    // Ends with 1 to compute the border afresh, -1 to keep the preview as the result, and 0 for
    // Cancel. SelectCommand acts on these values.
    switch (message) {
        case WM_INITDIALOG: {
            const HWND view = ActiveView();
            preview = BorderPreview{};
            preview.view = view;
            {
                DocScope d(ViewGetDoc(view));
                if (d) {
                    preview.x = d->selX, preview.y = d->selY, preview.w = d->selWidth, preview.h = d->selHeight;
                    preview.kind = d->selectionKind;
                    preview.mask = d->mask;
                    preview.pasteControl = d->pasteControl;
                }
            }
            preview.selRect = Outline().selRect;
            preview.outlineRect = Outline().outlineRect;
            SetDlgItemInt(dialog, ID_WIDTH, borderWidth, FALSE);
            // The rectangle is all zero until the dialog has been closed once, so the first time
            // the port places it. Only the position is reused.
            if (borderDialogRect.right > borderDialogRect.left) {
                SetWindowPos(dialog, HWND{}, borderDialogRect.left, borderDialogRect.top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER);
            } else if (P().placeWindow) {
                P().placeWindow(dialog, 5);
            }
            return TRUE;
        }
        case WM_COMMAND: {
            const WORD id = WORD(wParam);
            if (id == IDOK) {
                const int16_t w = ReadWidth(dialog);
                if (!w) return TRUE;
                borderWidth = WORD(w);
                GetWindowRect(dialog, &borderDialogRect);
                // The shown border already has this width, so it is kept. With undo off nobody
                // else would free the starting mask.
                if (preview.state != 0 && preview.width == w) {
                    SelBuildOutline(preview.view, 1);
                    if (Undo().state == UNDO_OFF && preview.mask > 0) BufFree(preview.mask);
                    EndDialog(dialog, -1);
                    return TRUE;
                }
                // The start goes back first, or SelectCommand would make a border of the preview's
                // border.
                if (preview.state != 0) {
                    InvalidateArea(preview.view, Outline().outlineRect);
                    RestoreStart();
                }
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (id == ID_PREVIEW) {
                const int16_t w = ReadWidth(dialog);
                if (!w) return TRUE;
                int16_t state = 1;
                if (preview.state != 0) {
                    if (preview.width == w) return TRUE;
                    state = 2;
                    RestoreStart();
                }
                preview.width = w;
                preview.state = state;
                if (!SelectBorder(preview.view, state, w)) preview.state = 0;
                return TRUE;
            }
            if (id == IDCANCEL) {
                if (preview.state != 0) RestoreStart();
                SelBuildOutline(preview.view, 0);
                GetWindowRect(dialog, &borderDialogRect);
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

int16_t SelectCommand(HWND, WORD id) noexcept
{
    const HWND view = ActiveView();
    if (!view || IsIconic(view) || ViewGetInfo(view, VI_SELECTION_KIND) == 0) {
        MessageBeep(0);
        return 0;
    }
    UndoRecord& u = Undo();
    if (id == 8305) {
        // Invert needs nothing saved while undo is off. Border calls SelUndoBegin regardless,
        // because Cancel must be able to bring back a floating selection that Commit has merged.
        if (u.state != UNDO_OFF && !SelUndoBegin(view, SEL_UNDO_INVERT)) return 0;
        Commit(view);
        return SelectInvert(view);
    }
    if (id != 8306) return 0;
    if (!SelUndoBegin(view, SEL_UNDO_BORDER)) return 0;
    Commit(view);
    Outline().hold = true;
    const int16_t result = P().runDialog ? P().runDialog(320, DLGPROCBORDER) : 0;
    Outline().hold = false;
    if (result == 1) {
        // SelectBorder has already rolled back, so no cancel request follows.
        if (!SelectBorder(view, 0, int16_t(borderWidth))) return 0;
        SelUndoProc(SEL_UNDO_KEPT, &u, 0, 0);
        return 1;
    }
    if (result == -1) {
        SelUndoProc(SEL_UNDO_KEPT, &u, 0, 0);
        return 1;
    }
    SelUndoProc(SEL_UNDO_CANCELLED, &u, 0, 0);
    return 0;
}

}  // namespace fotrel
