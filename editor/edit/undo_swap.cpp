// Undo and redo (UndoSwap), installing a computed result with its undo
// (DocInstallResult), and merging floating pixels into their image
// (SelCommitFloating).
#include <algorithm>

#include "editor/selection/selection.h"
#include "edit.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "windows.h"

namespace fotrel {

namespace {

// Puts computed pixels into a document and keeps what they replaced, so that a single step can be
// undone and redone by exchange. A result goes into the floating pixels when the document has them
// and into the image otherwise, and the undo swap makes the same choice. Lifting a selection
// copies its pixels out of the image and can merge a background fill into the hole, using the same
// merge that sets floating pixels down. Document records are read through short DocScope blocks
// and often worked on as a copy, so a value read before a call may be out of date after it.
constexpr WORD CMD_BRIGHTNESS_CONTRAST = 16448;
constexpr WORD IDS_BRIGHTNESS_CONTRAST = 79;   // "Brightness && Contrast"

// A stored handle whose window is gone counts as no view.
HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// Repaints the image rectangle (right and bottom exclusive; empty: all) in
// every view of the window's document.
int16_t RepaintViews(HWND window, const RECT& rect) noexcept
{
    // An all-zero rectangle is how the callers say that the image itself was replaced.
    const bool whole = rect.right <= rect.left || rect.bottom <= rect.top;
    return DocInvalidateViews(window, TRUE, FALSE, whole ? nullptr : &rect, TRUE);
}

// Restores the earlier cursor on every way out of the block. Copies are barred because each would
// restore it again.
class WaitCursor {
public:
    WaitCursor() noexcept : previous_(SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)))) {}
    ~WaitCursor() { SetCursor(previous_); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_;
};

}  // namespace

int16_t UndoSwap(HWND) noexcept
{
    UndoRecord& u = Undo();
    // Only a recorded action can be swapped: in the other states the record
    // holds no buffer, and a swap would put buffer 0 in place of the image.
    if (u.state != UNDO_AVAILABLE && u.state != UNDO_REDO) return 0;
    // The record belongs to one document: its Undo item is greyed in the others.
    const HWND view = ActiveView();
    if (!view || ViewGetDoc(view) != u.document) return 0;
    // The state is flipped before the callback runs; XformUndoProc reads it, and finding UNDO_REDO
    // there means that an undo is under way.
    u.state = u.state == UNDO_AVAILABLE ? UNDO_REDO : UNDO_AVAILABLE;
    const int16_t doc = u.document;
    if (u.kind == UNDO_KIND_CALLBACK) {
        if (u.callback) u.callback(UNDO_CALLBACK_SWAP, &u, 0, 0);
        int16_t image = 0;
        {
            // The image number is read after the callback, which may have exchanged the image.
            DocScope d(doc);
            if (d) image = d->image;
        }
        if (image > 0) BufSetModified(image, BI_MODIFIED, 1);
        return 1;
    }
    u.kind = UNDO_KIND_BUFFER;
    RECT rect{};
    int16_t replaced = 0, image = 0;
    {
        DocScope d(doc);
        if (!d) return 0;
        // The record does not say which buffer was replaced, so this test must stay the same as
        // the one in DocInstallResult.
        if (d->floating <= 0) {
            replaced = d->image;
            d->image = u.saved;
        } else {
            replaced = d->floating;
            d->floating = u.saved;
            rect = RECT{d->selX, d->selY, int16_t(d->selX + d->selWidth), int16_t(d->selY + d->selHeight)};
        }
        image = d->image;
    }
    BufSetModified(image, BI_MODIFIED, 1);
    // The two buffers trade places, so nothing is created or freed, and the next swap reverses
    // this one.
    u.saved = replaced;
    // An image of another size (a turn) refits the document's windows.
    WORD width = 0, height = 0;
    BufGetDims(replaced, &width, &height, nullptr);
    // An empty rectangle means the image was swapped. A 4 x 3 image turned to 3 x 4 passes the
    // test; swapped floating pixels do not.
    if (rect.right <= rect.left && (width != BufGetInfo(image, BI_WIDTH) || height != BufGetInfo(image, BI_HEIGHT)))
        ViewsRefitToImage(view);
    return RepaintViews(view, rect);
}

// On success the document owns the buffer. On the two early error returns it is not freed and
// stays with the caller.
int16_t DocInstallResult(int16_t buffer, WORD commandId) noexcept
{
    const HWND view = ActiveView();
    const int16_t doc = view ? ViewGetDoc(view) : int16_t(0);
    WORD width = 0, height = 0, bpp = 0;
    if (buffer <= 0 || BufGetDims(buffer, &width, &height, &bpp) != 1) return ERR_INVALID_PARAMETER;
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_NOT_INITIALISED;
        d = *rec.Get();
    }
    UndoRecord& u = Undo();
    // The older saved buffer must go before the record is filled again, or its number would be
    // overwritten and the buffer lost.
    if (u.state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);
    RECT rect{};
    int16_t replaced = 0;
    {
        DocScope rec(doc);
        if (d.floating <= 0) {
            replaced = d.image;
            rec->image = buffer;
        } else {
            replaced = d.floating;
            rec->floating = buffer;
            rect = RECT{d.selX, d.selY, int16_t(d.selX + d.selWidth), int16_t(d.selY + d.selHeight)};
        }
    }
    // The mark goes on the image even when the floating pixels alone changed.
    BufSetModified(d.floating > 0 ? d.image : buffer, BI_MODIFIED, 1);
    if (u.state != UNDO_OFF) {
        u.document = doc;
        u.state = UNDO_AVAILABLE;
        // Other commands store their own id as the label; this one stores a string number raised
        // by UNDO_LABEL_STRING.
        u.label = commandId == CMD_BRIGHTNESS_CONTRAST ? WORD(UNDO_LABEL_STRING + IDS_BRIGHTNESS_CONTRAST)
                                                       : commandId;
        u.kind = UNDO_KIND_BUFFER;
        u.saved = replaced;
        u.x = d.selX;
        u.y = d.selY;
        u.width = int16_t(width);
        u.height = int16_t(height);
    } else if (replaced > 0) {
        // With undo off no record takes the replaced buffer, so it is freed here.
        BufFree(replaced);
    }
    return RepaintViews(view, rect);
}

// Returns 1 after a merge, 0 when there is nothing to merge, or the result of opening the image
// rows. If several flags are set, dropping the selection wins over freeing, and freeing over
// relifting.
int16_t SelCommitFloating(HWND view, WORD flags) noexcept
{
    if (!IsWindow(view) && Shell().docWindowCount == 0) return 0;
    const int16_t type = ViewGetInfo(view, VI_IMAGE_TYPE);
    if (type != IMAGE_RGB && type != IMAGE_GRAY && type != IMAGE_INDEXED) return 0;
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
        // This happens before the test for floating pixels, so a call that merges nothing clears
        // the flag too.
        rec->floatingDetached = 0;
    }
    if (d.floating <= 0 || d.mask <= 0) return 0;

    int16_t first = d.selY, rows = d.selHeight;
    // For a top of -1 and a height of 2, one row is left to merge, starting at image row 0.
    if (first < 0) {
        rows = int16_t(rows + first);
        first = 0;
    }
    {
        WaitCursor wait;
        RowScope image(d.image, first, ROW_READWRITE);
        if (image.Result() != 1) return image.Result();
        ComposeState state{};
        if (SelComposeBegin(doc, first, ROW_READ, &state) == 1) {
            for (int16_t i = 0; i < rows; ++i) {
                // Rows below the image are not taken off the count; an empty row or a zero from
                // the compose step ends the loop instead.
                auto row = image.Next();
                if (row.empty() || SelComposeRow(&state, row.data()) == 0) break;
            }
            SelComposeEnd(&state);
        }
        image.End();
    }
    BufSetModified(d.image, BI_MODIFIED, 1);

    if (flags & COMMIT_DROP_SELECTION) {
        DocDropSelection(doc);
    } else if (flags & COMMIT_FREE_FLOATING) {
        // With undo on the undo record may own the floating buffer.
        if (Undo().state == UNDO_OFF) BufFree(d.floating);
        DocScope rec(doc);
        if (rec) rec->floating = DOC_NONE;
    } else if (flags & COMMIT_RELIFT) {
        // The merged pixels are copied into the existing floating buffer, so it matches the image
        // below it, also where the mask is 0.
        BufCopyRect(d.image, d.floating, d.selX, d.selY, d.selWidth, d.selHeight);
        DocScope rec(doc);
        if (rec) rec->floatingDetached = d.floatingDetached;
    }
    if (flags & COMMIT_NO_REPAINT) return 1;

    POINT corners[2] = {{d.selX, d.selY}, {int16_t(d.selX + d.selWidth), int16_t(d.selY + d.selHeight)}};
    ViewImageToClient(view, corners, 2);
    const HWND canvas{WORD(ViewGetInfo(view, VI_CANVAS))};
    RECT client{};
    GetClientRect(canvas, &client);
    RECT r{corners[0].x, corners[0].y, corners[1].x, corners[1].y}, visible{};
    if (IntersectRect(&visible, &r, &client)) {
        InvalidateRect(canvas, &visible, FALSE);
        ViewPort().setBandedPaint ? ViewPort().setBandedPaint(false) : void();
        UpdateWindow(canvas);
    }
    return 1;
}

// Leaves the selected pixels in a floating buffer marked as detached. Returns 1, or a negative
// code on failure.
int16_t SelLift(HWND view) noexcept
{
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    BufSetModified(d.image, BI_MODIFIED, 1);
    // Pixels already detached were lifted before; a second lift would fill the image under them
    // again.
    if (d.floating > 0 && d.floatingDetached) return 1;
    int16_t lifted = d.floating;
    if (lifted <= 0) {
        lifted = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (lifted < 1) return lifted < 0 ? lifted : int16_t(ERR_NO_MEMORY);
    }
    if (!Settings().preferences.preserveImage) {
        // The background colour goes in under the mask where the pixels were.
        const int16_t fill = BufFillColor(2, d.image, FALSE, MAKELONG(WORD(d.selHeight), WORD(d.selWidth)));
        if (fill < 1) {
            // The lifted buffer is freed only if it was made here; otherwise the document still
            // owns it.
            if (lifted != d.floating) BufFree(lifted);
            return fill < 0 ? fill : int16_t(ERR_NO_MEMORY);
        }
        HGLOBAL paste{};
        {
            DocScope rec(doc);
            // The merge takes its pixels from the record, so the fill stands in as the floating
            // buffer, and pasteControl is null until the merge is over.
            rec->floating = fill;
            paste = rec->pasteControl;
            rec->pasteControl = HGLOBAL{};
        }
        SelCommitFloating(view, COMMIT_NO_REPAINT);
        // The record still holds the number of this freed buffer until the lifted one is stored
        // below, so nothing in between may use the floating pixels.
        BufFree(fill);
        DocScope rec(doc);
        rec->pasteControl = paste;
        BufSetModified(d.image, BI_MODIFIED, 1);
    }
    DocScope rec(doc);
    rec->floating = lifted;
    // This has to follow the merge, which clears the flag.
    rec->floatingDetached = 1;
    return 1;
}

}  // namespace fotrel
