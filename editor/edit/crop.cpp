// Edit > Crop: the selection becomes the whole image (a rectangle's pixels,
// or a shape's selected pixels on the background colour), with the undo of
// the whole document record and the view's zoom and scroll; and the refit
// of a document's windows after its image changed size.
#include <algorithm>

#include "edit.h"
#include "editor/display/display.h"
#include "editor/processing/convert/convert.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr WORD IDS_CROP = 56;
// Stands for no rectangle. It replaces the kept outline rectangles when the image changes size,
// since they were measured on the old one.
constexpr RECT EMPTY_RECT{-1, -1, -1, -1};

// The crop's undo: the document's whole record, the view's zoom and scroll,
// and the image pixels a floating selection lay over.
struct CropUndoBlock {
    // After a crop this holds the old state, after an undo the cropped one. The block owns the
    // buffers it names, and discarding it frees them.
    DocRecord record;
    WORD zoomInLimit, zoomOutLimit;
    int16_t scrollX, scrollY;
    WORD zoomMode, zoomFactor;
    // DOC_NONE when no selection was floating at the start.
    int16_t under;
};

// Set by CmdCrop. CropUndoProc prefers it to the document number in the undo record when it is
// positive.
thread_local int16_t cropDocument = 0;

HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    // The stored handle may outlive its window, so it is checked before use.
    return v && IsWindow(v) ? v : HWND{};
}

class WaitCursor {
public:
    WaitCursor() noexcept : previous_(SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

CropUndoBlock* LockBlock(int16_t saved) noexcept
{
    // The undo record keeps the block's handle as a 16-bit number. The block is moveable, so the
    // pointer holds only until UnlockBlock.
    return static_cast<CropUndoBlock*>(LocalLock(HLOCAL(WORD(saved))));
}

void UnlockBlock(int16_t saved) noexcept
{
    LocalUnlock(HLOCAL(WORD(saved)));
}

void FreeIf(int16_t buffer) noexcept
{
    if (buffer > 0) BufFree(buffer);
}

void Refresh(HWND view) noexcept
{
    if (view) StatusShowImageInfo(view);
}

}  // namespace

int16_t& CropDocument() noexcept
{
    return cropDocument;
}

// Prepares the undo before anything is changed. It returns 1 when the old state is held and 0 when
// undo is off or memory is short; CmdCrop goes on in either case, but with 0 it has to free the
// old buffers itself.
int16_t CropUndoBegin(int16_t doc) noexcept
{
    UndoRecord& u = Undo();
    if (u.state == UNDO_OFF) return 0;
    // The previous undo is discarded first, which also releases the memory it held before the new
    // block is requested.
    UndoReset(UNDO_RESET_DISCARD);
    const HLOCAL block = LocalAlloc(LMEM_MOVEABLE | LMEM_ZEROINIT, sizeof(CropUndoBlock));
    if (!block) return 0;
    auto* b = static_cast<CropUndoBlock*>(LocalLock(block));
    if (!b) {
        LocalFree(block);
        return 0;
    }
    {
        DocScope rec(doc);
        // Only the record is copied, not the pixels: the block takes over the old image by its
        // number, which keeps the undo cheap.
        if (rec) b->record = *rec.Get();
    }
    b->under = DOC_NONE;
    if (b->record.floating > 0) {
        // The image's pixels at the selection's place are copied now, since CmdCrop commits the
        // floating selection right after this call. If the copy fails, the undo is given up as a
        // whole.
        const int16_t under = BufCopyRect(b->record.image, 0, b->record.selX, b->record.selY,
                                          b->record.selWidth, b->record.selHeight);
        if (under < 1) {
            LocalUnlock(block);
            LocalFree(block);
            return 0;
        }
        b->under = under;
    }
    if (const HWND view = ActiveView()) {
        ViewScope v(view);
        if (v) {
            b->zoomInLimit = v->zoomInLimit;
            b->zoomOutLimit = v->zoomOutLimit;
            b->scrollX = v->scrollX;
            b->scrollY = v->scrollY;
            b->zoomMode = v->zoomMode;
            b->zoomFactor = v->zoomFactor;
        }
    }
    LocalUnlock(block);
    u.document = doc;
    u.state = UNDO_AVAILABLE;
    u.kind = UNDO_KIND_CALLBACK;
    // The handle is stored in the form LockBlock expects. From here on the block belongs to the
    // undo record and is freed by CropUndoProc on discard.
    u.saved = int16_t(WORD(block));
    u.callback = CropUndoProc;
    u.label = WORD(UNDO_LABEL_STRING + IDS_CROP);
    return 1;
}

// Serves both undo and redo by exchanging the saved record with the document's, so a second call
// reverses the first. On discard it frees whichever state the block holds at that time.
int16_t CropUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record || record->saved == 0) return 1;
    const int16_t saved = record->saved;
    if (type == UNDO_CALLBACK_DISCARD) {
        if (CropUndoBlock* b = LockBlock(saved)) {
            FreeIf(b->record.image);
            FreeIf(b->under);
            FreeIf(b->record.floating);
            FreeIf(b->record.mask);
            if (b->record.pasteControl) GlobalFree(b->record.pasteControl);
            UnlockBlock(saved);
        }
        LocalFree(HLOCAL(WORD(saved)));
        // The zero makes a further call return at the top instead of touching the freed block.
        record->saved = 0;
        return 1;
    }
    if (type != UNDO_CALLBACK_SWAP) return 1;
    const int16_t doc = cropDocument > 0 ? cropDocument : record->document;
    CropUndoBlock* b = LockBlock(saved);
    if (!b) return 1;
    WaitCursor wait;
    DocRecord current{};
    {
        DocScope rec(doc);
        if (!rec) {
            UnlockBlock(saved);
            return 1;
        }
        current = *rec.Get();
    }
    if (b->under > 0) {
        // The pixels under the floating selection go back into the image
        // that becomes current; what they replace is kept for the next swap.
        const DocRecord& r = record->state == UNDO_REDO ? b->record : current;
        const int16_t copy = BufCopyRect(r.image, 0, r.selX, r.selY, r.selWidth, r.selHeight);
        // The replaced pixels are secured before anything is pasted. If that copy fails, the image
        // and the kept pixels stay as they were, and only the records are exchanged.
        if (copy > 0) {
            BufPasteRect(r.image, r.selX, r.selY, b->under, 0, 0, r.selWidth, r.selHeight);
            BufFree(b->under);
            b->under = copy;
        }
    }
    {
        DocScope rec(doc);
        *rec.Get() = b->record;
    }
    // The state that was current moves into the block, which completes the exchange; both images
    // remain in memory and only their places change.
    b->record = current;
    const HWND view = ActiveView();
    // The saved limits are taken out before the view's present ones overwrite them in the block.
    // They are needed for the refit below.
    WORD e = b->zoomInLimit, r = b->zoomOutLimit;
    if (view && ViewGetDoc(view) == doc) {
        ViewScope v(view);
        if (v) {
            std::swap(v->scrollX, b->scrollX);
            std::swap(v->scrollY, b->scrollY);
            std::swap(v->zoomFactor, b->zoomFactor);
            std::swap(v->zoomMode, b->zoomMode);
            b->zoomInLimit = v->zoomInLimit;
            b->zoomOutLimit = v->zoomOutLimit;
        }
    }
    // The scroll is noted after the exchange and before DocRefitViews, which may reset or change
    // it.
    int16_t scrollX = 0, scrollY = 0;
    if (view) {
        ViewScope v(view);
        if (v) scrollX = v->scrollX, scrollY = v->scrollY;
    }
    UnlockBlock(saved);
    // The size comes from the document's image after the exchange, not from the one that has just
    // left.
    const int16_t image = DocGetInfo(doc, DI_IMAGE);
    const int16_t width = int16_t(BufGetInfo(image, BI_WIDTH)),
                  height = int16_t(BufGetInfo(image, BI_HEIGHT));
    Outline().selRect = EMPTY_RECT;
    Outline().outlineRect = EMPTY_RECT;
    DocRefitViews(doc, e, r, width, height);
    if (view && ViewGetDoc(view) == doc) {
        // The view takes back the scroll it had, on its bars as in its record.
        SetScrollPos(view, SB_HORZ, scrollX, TRUE);
        SetScrollPos(view, SB_VERT, scrollY, TRUE);
        // If the restored record has a selection, its outline has to be built anew, because the
        // stored rectangles were just emptied.
        if (ViewGetInfo(view, VI_SELECTION_KIND) != 0) {
            SelBuildOutline(view, 0);
            SelAntsStart(HWND(WORD(ViewGetInfo(view, VI_CANVAS))));
        }
    }
    Refresh(view);
    return 1;
}

// Fits one window to a new image size: first zoom and scroll are brought within range in the
// view's record, then the window is laid out again and repainted. The record's scope ends before
// the layout calls, which work on the same view.
void ViewRefit(HWND window, WORD enlarge, WORD reduce, int16_t width, int16_t height, int16_t kind,
               BOOL force) noexcept
{
    bool reset = false;
    {
        ViewScope v(window);
        if (!v) return;
        v->zoomInLimit = enlarge;
        v->zoomOutLimit = reduce;
        const WORD factor = std::max<WORD>(1, v->zoomFactor);
        if (v->zoomMode == ZOOM_REDUCE) {
            // A factor beyond the new limit is cut to it, so a reduction of 8 with a limit of 4
            // becomes 4. It never falls below 1, since it is used as a divisor below.
            if (factor > reduce) v->zoomFactor = std::max<WORD>(1, reduce);
        } else if (factor > enlarge) {
            v->zoomFactor = std::max<WORD>(1, enlarge);
        }
        const WORD f = std::max<WORD>(1, v->zoomFactor);
        // The scroll position is converted into image pixels: 100 at a reduction of 3 is pixel
        // 300, and at an enlargement of 4 it is pixel 25. A position beyond the new image would
        // show nothing, so that axis goes back to 0.
        const long sx = v->zoomMode == ZOOM_REDUCE ? long(v->scrollX) * f : long(v->scrollX) / f;
        const long sy = v->zoomMode == ZOOM_REDUCE ? long(v->scrollY) * f : long(v->scrollY) / f;
        if (sx >= width) {
            v->scrollX = 0;
            reset = true;
        }
        if (sy >= height) {
            v->scrollY = 0;
            reset = true;
        }
    }
    if (kind == 1) {
        ViewOnSize(window, SIZE_MINIMIZED);
        return;
    }
    const HWND canvas{WORD(ViewGetInfo(window, VI_CANVAS))};
    // The canvas is measured before and after the layout to learn whether its size changed.
    RECT before{};
    if (canvas) GetClientRect(canvas, &before);
    RECT client{};
    GetClientRect(window, &client);
    const LPARAM size = MAKELONG(WORD(client.right), WORD(client.bottom));
    const int16_t restored = ViewOnSize(window, SIZE_RESTORED);
    ViewScrollProc(window, WM_SIZE, 0, size);
    int16_t sx = 0, sy = 0;
    {
        ViewScope v(window);
        if (v) sx = v->scrollX, sy = v->scrollY;
    }
    if (restored == 1) ViewSetScrollPos(window, sx, sy);
    RECT after{};
    if (canvas) GetClientRect(canvas, &after);
    const bool sizeChanged = after.right != before.right || after.bottom != before.bottom;
    // The repaint is skipped only if the canvas changed size and neither force nor a scroll reset
    // asks for it. With force set it always happens.
    if (!(!force && !reset && sizeChanged)) {
        if (ViewGetInfo(window, VI_RULERS)) InvalidateRect(window, nullptr, TRUE);
        if (canvas) InvalidateRect(canvas, nullptr, FALSE);
    }
}

// Refits every window that shows the document, so that no second view keeps a zoom or scroll meant
// for the old size. Without an MDI client only the active view is considered.
void DocRefitViews(int16_t doc, WORD enlarge, WORD reduce, int16_t width, int16_t height) noexcept
{
    const ShellState& s = Shell();
    const bool full = s.fullScreenActive;
    if (s.mdiClient) {
        for (HWND w = GetWindow(s.mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            // Owned windows among the client's children, such as the titles of minimized windows,
            // are not document views.
            if (GetWindow(w, GW_OWNER) || ViewGetDoc(w) != doc) continue;
            ViewRefit(w, enlarge, reduce, width, height, 0, full ? FALSE : TRUE);
            ViewUpdateTitle(w);
        }
    } else if (const HWND view = ActiveView(); view && ViewGetDoc(view) == doc) {
        ViewRefit(view, enlarge, reduce, width, height, 0, TRUE);
    }
}

// Works on the active view's document, which replaces the number passed in. The new image is built
// completely before the record is changed. It returns 1 on success, and 0 or an error code
// otherwise.
int16_t CmdCrop(int16_t doc) noexcept
{
    const HWND view = ActiveView();
    if (!view) return 0;
    cropDocument = ViewGetDoc(view);
    doc = cropDocument;
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
    }
    if (d.selectionKind == 0) {
        MessageBeep(0);
        return 0;
    }
    WaitCursor wait;
    // The undo has to come before the commit, because it copies the pixels the floating selection
    // covers.
    const bool held = CropUndoBegin(doc) == 1;
    SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
    {
        DocScope rec(doc);
        // The commit may have changed the record, so it is read again; the copy from before would
        // name outdated buffers.
        d = *rec.Get();
    }
    int16_t image = 0;
    if (d.selectionKind == SELKIND_RECTANGLE) {
        // The floating pixels are cloned rather than used directly, since their buffer goes either
        // to the undo block or is freed below.
        image = d.floating > 0 ? BufClone(d.floating, 0)
                               : BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
    } else {
        // The selected pixels over the background colour: the background
        // stands in for the image while the floating pixels are merged into
        // a copy of it; the image and the selection's place are put back.
        const int16_t background =
            BufFillColor(2, d.image, FALSE, MAKELONG(WORD(d.selHeight), WORD(d.selWidth)));
        if (background < 1) {
            image = background < 0 ? background : int16_t(ERR_NO_MEMORY);
        } else {
            {
                DocScope rec(doc);
                // With the selection's place set to 0, 0 the floating pixels land at the corner of
                // the background, which is just as large as the selection.
                rec->image = background;
                rec->selX = 0;
                rec->selY = 0;
            }
            int16_t merged = 0;
            const int16_t r = DocWorkingImage(doc, &merged);
            {
                DocScope rec(doc);
                // The real image goes back before the result is examined, so that a failed merge
                // leaves the document pointing to it as well.
                rec->image = d.image;
                rec->selX = d.selX;
                rec->selY = d.selY;
            }
            if (r == 1) {
                image = merged;
                BufFree(background);
            } else if (r == 0) {
                image = background;  // nothing floated: the background is the result
            } else {
                image = r < 0 ? r : int16_t(ERR_NO_MEMORY);
                BufFree(background);
            }
        }
    }
    if (image < 1) {
        if (image < 0) ShowErrorCode(view, image, DWORD(0), DWORD(0));
        return image;
    }
    BufSetModified(image, BI_MODIFIED, 1);
    const HWND canvas{WORD(ViewGetInfo(view, VI_CANVAS))};
    // The moving outline is stopped while the mask still exists, before it is freed or taken out
    // of the record.
    if (d.mask > 0) SelAntsStop(canvas);
    if (!held) {
        // No undo block holds the old image and selection: they go now.
        FreeIf(d.mask);
        FreeIf(d.floating);
        FreeIf(d.image);
        if (d.pasteControl) GlobalFree(d.pasteControl);
    }
    {
        DocScope rec(doc);
        // These fields are cleared without freeing anything: the buffers are either held by the
        // undo block or were released just above. The old selection has no meaning in the new
        // image.
        rec->floating = DOC_NONE;
        rec->mask = DOC_NONE;
        rec->selX = rec->selY = rec->selWidth = rec->selHeight = 0;
        rec->selectionKind = 0;
        rec->floatingDetached = 0;
        rec->pasteControl = HGLOBAL{};
        rec->image = image;
    }
    Outline().selRect = EMPTY_RECT;
    Outline().outlineRect = EMPTY_RECT;
    const WORD width = WORD(BufGetInfo(image, BI_WIDTH)), height = WORD(BufGetInfo(image, BI_HEIGHT));
    WORD enlarge = 1, reduce = 1;
    // The zoom limits depend on the image's size, so they are worked out anew and passed to all
    // the document's windows.
    ZoomGetLimits(width, height, &enlarge, &reduce);
    DocRefitViews(doc, enlarge, reduce, int16_t(width), int16_t(height));
    ViewUpdateTitle(view);
    Refresh(view);
    return 1;
}

}  // namespace fotrel
