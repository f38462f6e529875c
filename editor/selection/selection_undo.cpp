// The undo of every selection change (one at a time, kept by the undo
// record through its callback), the removal of a selection with nothing
// left inside the image, and the selection facts a command reads.
#include <algorithm>

#include "selection.h"
#include "windows.h"

namespace fotrel {

namespace {

// Saves the selection before a command changes it, and exchanges it with the document's on each
// undo or redo. SelUndoBegin fills the one thread-local saved state and installs SelUndoProc in
// the undo record, which later calls it to swap, roll back or discard. Mask and floating buffers
// are saved as handles, not copies, so a command must give the document a new mask instead of
// writing into the old one. Image pixels that a command will overwrite are copied into a patch.
// SelGetInfo gives commands a snapshot to work from, and SelDropIfEmpty removes a selection
// without any selected pixel in the image.
thread_local SelUndoState saved{};

constexpr RECT EMPTY_RECT{-1, -1, -1, -1};

WORD LabelString(int16_t type) noexcept
{
    // Types not listed share the label of a new selection.
    switch (type) {
        case SEL_UNDO_NEW: return 60;
        case SEL_UNDO_NONE: return 63;
        case SEL_UNDO_INVERT: return 64;
        case SEL_UNDO_BORDER: return 65;
        case SEL_UNDO_MOVE_BORDER: return 69;
        case SEL_UNDO_MOVE_IMAGE: return 70;
        case SEL_UNDO_DISCARD_FLOATING: return 71;
        case SEL_UNDO_PASTE_AS: return 72;
        case SEL_UNDO_PASTE_INSIDE: return 73;
        case SEL_UNDO_TEXT: return 146;
        default: return 60;
    }
}

bool IsMove(int16_t type) noexcept
{
    // A move changes where the mask lies but not its contents, so SelUndoBegin stores no mask for
    // these types.
    return type == SEL_UNDO_MOVE_BORDER || type == SEL_UNDO_MOVE_IMAGE;
}

HWND ViewOfDoc(int16_t doc) noexcept
{
    // Only the active view is considered. The result is null when it shows another document, so
    // callers test it before painting.
    const HWND active = ViewShellState().activeView;
    if (active && IsWindow(active) && ViewGetDoc(active) == doc) return active;
    return HWND{};
}

HWND CanvasOf(HWND view) noexcept
{
    return HWND(WORD(ViewGetInfo(view, VI_CANVAS)));
}

void ShowError(HWND owner, int16_t code) noexcept
{
    if (code < 0 && code != -10 && SelectionPort().showError) SelectionPort().showError(owner, code);
}

void FreeIf(int16_t& buffer) noexcept
{
    // The -1 afterwards makes a second call on the same field do nothing.
    if (buffer > 0) BufFree(buffer);
    buffer = -1;
}

// The selection rectangle (right, bottom exclusive), grown by 1.
RECT Grown(int16_t x, int16_t y, int16_t w, int16_t h) noexcept
{
    return RECT{int16_t(x - 1), int16_t(y - 1), int16_t(x + w + 1), int16_t(y + h + 1)};
}

void RepaintCanvas(HWND view, const RECT& image) noexcept
{
    // Grown makes even an empty selection 2 wide: x 10 and w 0 give 9 to 11. Such a rectangle has
    // nothing to repaint.
    if (image.right <= image.left + 2 || image.bottom <= image.top + 2) return;
    const HWND canvas = CanvasOf(view);
    if (!canvas) return;
    POINT p[2] = {{image.left, image.top}, {image.right, image.bottom}};
    ViewImageToClient(view, p, 2);
    const RECT r{int16_t(p[0].x - 1), int16_t(p[0].y - 1), int16_t(p[1].x + 1), int16_t(p[1].y + 1)};
    InvalidateRect(canvas, &r, FALSE);
}

void Discard() noexcept
{
    FreeIf(saved.mask);
    // For an image move the saved floating is the document's own buffer, which Swap does not
    // exchange either, so only the reference is dropped.
    if (saved.type != SEL_UNDO_MOVE_IMAGE) FreeIf(saved.floating);
    saved.floating = -1;
    FreeIf(saved.patch);
    FreeIf(saved.floatingCopy);
    if (saved.pasteControl) GlobalFree(saved.pasteControl);
    saved.pasteControl = HGLOBAL{};
}

void Empty(UndoRecord* record) noexcept
{
    // Marks the record as holding nothing but frees no buffer, so the saved handles must be
    // discarded or handed back as well.
    record->saved = 0;
    record->state = UNDO_NOTHING;
    record->kind = UNDO_KIND_NONE;
}

// Puts the Border dialog's saved copies back with undo off (Cancel, roll back).
void RestoreBorderCopies(int16_t doc) noexcept
{
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return;
        // The snapshot keeps the floating handle from before the change, needed below to free the
        // buffer that gets replaced.
        d = *rec.Get();
        rec->floatingDetached = saved.detached;
        if (saved.floatingCopy > 0) {
            rec->floating = saved.floatingCopy;
            // The clone now belongs to the document, and clearing the field keeps a later FreeIf
            // from freeing it.
            saved.floatingCopy = -1;
        }
    }
    if (d.floating > 0 && d.floating != DocGetInfo(doc, DI_FLOATING)) BufFree(d.floating);
    if (saved.patch > 0) {
        // The position comes from the document, as none is saved while undo is off. The Border
        // dialog must therefore have restored its starting rectangle first.
        BufPasteRect(d.image, d.selX, d.selY, saved.patch, 0, 0, d.selWidth, d.selHeight);
        FreeIf(saved.patch);
    }
}

// Rolls the selection back to what SelUndoBegin saved (undo on).
void RollBack(UndoRecord* record) noexcept
{
    const int16_t doc = record->document;
    const HWND view = ViewOfDoc(doc);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return;
        d = *rec.Get();
    }
    // The old pixels return at the saved rectangle, where they were copied, because the document's
    // rectangle may have changed since.
    if (saved.patch > 0) BufPasteRect(d.image, saved.x, saved.y, saved.patch, 0, 0, saved.width, saved.height);
    FreeIf(saved.patch);
    {
        DocScope rec(doc);
        rec->floating = saved.floating;
        rec->floatingDetached = saved.detached;
        if (saved.mask > 0 || !IsMove(saved.type)) {
            rec->mask = saved.mask;
            rec->pasteControl = saved.pasteControl;
        }
        rec->selX = saved.x;
        rec->selY = saved.y;
        rec->selWidth = saved.width;
        rec->selHeight = saved.height;
        rec->selectionKind = saved.kind;
    }
    // What the failed change made and no longer belongs to the document goes.
    if (d.mask > 0 && d.mask != saved.mask) BufFree(d.mask);
    if (d.floating > 0 && d.floating != saved.floating) BufFree(d.floating);
    // These handles belong to the document again, so the saved state must forget them or a later
    // discard would free them.
    saved.mask = saved.floating = -1;
    saved.pasteControl = HGLOBAL{};
    Outline().selRect = saved.selRect;
    Empty(record);
    if (!IsMove(saved.type) && saved.kind != 0) {
        SelBuildOutline(view, 0);
        // The outline is started again only if the failed change had left no selection.
        if (d.selectionKind == 0 && view) SelAntsStart(CanvasOf(view));
    } else if (saved.kind == 0) {
        Outline().outlineRect = EMPTY_RECT;
    }
    Outline().restart = true;
}

// Exchanges the saved and the document's selection (undo and redo).
void Swap(UndoRecord* record) noexcept
{
    const int16_t doc = record->document;
    const HWND view = ViewOfDoc(doc);
    // The record has to be in the redo state already when an undo arrives here, as that state is
    // what selects the undo direction.
    const bool undoing = record->state == UNDO_REDO;
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return;
        d = *rec.Get();
    }
    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const int16_t t = saved.type;
    const bool always = t == SEL_UNDO_MOVE_BORDER || t == SEL_UNDO_MOVE_IMAGE || t == SEL_UNDO_PASTE_INSIDE;
    if (t != SEL_UNDO_DISCARD_FLOATING && (always || saved.patch > 0)) {
        // Both directions name the same rectangle. If a patch was taken at (10, 10) and the
        // selection moved to (40, 10), undo finds (10, 10) in saved. The swap then puts it in the
        // document, where redo finds it.
        const int16_t px = undoing ? saved.x : d.selX, py = undoing ? saved.y : d.selY;
        const int16_t pw = undoing ? saved.width : d.selWidth, ph = undoing ? saved.height : d.selHeight;
        // The present pixels are copied before the old ones are pasted over them, so the patch can
        // serve the opposite direction next time.
        const int16_t copy = BufCopyRect(d.image, 0, px, py, pw, ph);
        // Nothing in the document has changed yet, so on failure it stays as it is and the undo is
        // given up.
        if (copy < 1) {
            Discard();
            Empty(record);
            SetCursor(previous);
            ShowError(view, copy);
            return;
        }
        if (saved.patch > 0) {
            BufPasteRect(d.image, px, py, saved.patch, 0, 0, pw, ph);
            BufFree(saved.patch);
        }
        saved.patch = copy;
    }
    {
        DocScope rec(doc);
        // Each exchange leaves in saved what the document held, so running Swap again reverses it.
        if (t != SEL_UNDO_MOVE_IMAGE) std::swap(rec->floating, saved.floating);
        std::swap(rec->floatingDetached, saved.detached);
        if (!IsMove(t)) {
            std::swap(rec->mask, saved.mask);
            std::swap(rec->pasteControl, saved.pasteControl);
        }
        std::swap(rec->selX, saved.x);
        std::swap(rec->selY, saved.y);
        std::swap(rec->selWidth, saved.width);
        std::swap(rec->selHeight, saved.height);
        std::swap(rec->selectionKind, saved.kind);
    }
    const RECT oldSelRect = Outline().selRect;
    std::swap(Outline().selRect, saved.selRect);
    DocRecord now;
    {
        DocScope rec(doc);
        now = *rec.Get();
    }
    if (IsMove(t)) {
        // A moved outline keeps its shape, so it is shifted instead of rebuilt. If selRect.left
        // goes from 40 to 10, dx is -30 and an outline left of 41 becomes 11.
        const long dx = long(Outline().selRect.left) - oldSelRect.left, dy = long(Outline().selRect.top) - oldSelRect.top;
        RECT& o = Outline().outlineRect;
        o = RECT{int16_t(o.left + dx), int16_t(o.top + dy), int16_t(o.right + dx), int16_t(o.bottom + dy)};
    } else if (now.selectionKind != 0) {
        SelBuildOutline(view, 0);
        // The outline is started only when there was no selection before the exchange.
        if (d.selectionKind == 0 && view) SelAntsStart(CanvasOf(view));
    } else {
        Outline().outlineRect = EMPTY_RECT;
        DocScope rec(doc);
        rec->outlineState = 0;
    }
    Outline().restart = true;
    const RECT before = Grown(d.selX, d.selY, d.selWidth, d.selHeight);
    const RECT after = Grown(now.selX, now.selY, now.selWidth, now.selHeight);
    if (view) {
        // These types go through DocInvalidateViews with the old and new areas. The others repaint
        // only this view's canvas.
        if (t == SEL_UNDO_MOVE_IMAGE || t == SEL_UNDO_DISCARD_FLOATING || t == SEL_UNDO_PASTE_AS ||
            t == SEL_UNDO_PASTE_INSIDE) {
            if (d.selWidth > 0) DocInvalidateViews(view, TRUE, FALSE, &before, FALSE);
            if (now.selWidth > 0) DocInvalidateViews(view, TRUE, FALSE, &after, FALSE);
        } else {
            RepaintCanvas(view, before);
            if (t != SEL_UNDO_MOVE_BORDER) RepaintCanvas(view, after);
        }
        const HWND canvas = CanvasOf(view);
        if (canvas) {
            if (ViewPort().setBandedPaint) ViewPort().setBandedPaint(false);
            UpdateWindow(canvas);
        }
    }
    SetCursor(previous);
}

}  // namespace

SelUndoState& SelUndo() noexcept
{
    // This is the live state, not a copy, so changes a caller makes affect the next undo.
    return saved;
}

void SelGetInfo(HWND view, SelInfo* info) noexcept
{
    *info = SelInfo{};
    info->document = ViewGetDoc(view);
    DocScope d(info->document);
    // Without a document only the document field is filled.
    if (!d) return;
    info->image = d->image;
    info->mask = d->mask;
    info->floating = d->floating;
    info->x = d->selX, info->y = d->selY, info->width = d->selWidth, info->height = d->selHeight;
    info->imageWidth = BufGetInfo(d->image, BI_WIDTH);
    info->imageHeight = BufGetInfo(d->image, BI_HEIGHT);
    // The selection clipped to the image, with right and bottom exclusive, while x, y, width and
    // height stay unclipped. With x -5, width 20 and an image 100 wide, left is 0 and right is 15.
    // A selection wholly outside gives right at or below left, which callers have to test.
    info->left = std::max<int16_t>(d->selX, 0);
    info->top = std::max<int16_t>(d->selY, 0);
    info->right = int16_t(std::min<long>(long(d->selX) + d->selWidth, info->imageWidth));
    info->bottom = int16_t(std::min<long>(long(d->selY) + d->selHeight, info->imageHeight));
    info->imageType = int16_t(d->imageType);
    info->kind = d->selectionKind;
}

int16_t SelUndoBegin(HWND view, int16_t type) noexcept
{
    // Call before the command changes anything, including the commit of a floating selection.
    // Returns 0 if something could not be saved, and the command must then stop.
    UndoRecord& u = Undo();
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
    }
    if (u.state == UNDO_OFF) {
        saved.type = type;
        u.document = doc;
        // With undo off only Border saves anything, since its dialog can be cancelled after the
        // floating selection was committed. The copies last until the kept or cancelled request.
        if (type != SEL_UNDO_BORDER) return 1;
        saved.detached = d.floatingDetached;
        saved.floatingCopy = saved.patch = -1;
        if (d.floating > 0) {
            saved.floatingCopy = BufClone(d.floating, 0);
            if (saved.floatingCopy > 0) BufSetModified(saved.floatingCopy, BI_MODIFIED, WORD(BufGetInfo(d.floating, BI_MODIFIED)));
            // The patch is tried only once the clone exists, so the code chosen below is that of
            // the first step to fail.
            saved.patch = saved.floatingCopy > 0 ? BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight)
                                                 : int16_t(-1);
            if (saved.floatingCopy < 1 || saved.patch < 1) {
                const int16_t code = saved.floatingCopy < 1 ? saved.floatingCopy : saved.patch;
                FreeIf(saved.floatingCopy);
                FreeIf(saved.patch);
                ShowError(view, code);
                return 0;
            }
        }
        return 1;
    }
    // The previous undo must be discarded first. Its callback frees buffers through saved, which
    // the next line overwrites.
    UndoReset(UNDO_RESET_DISCARD);
    saved = SelUndoState{};
    saved.type = type;
    saved.x = d.selX, saved.y = d.selY, saved.width = d.selWidth, saved.height = d.selHeight;
    saved.floating = d.floating;
    saved.detached = d.floatingDetached;
    saved.kind = d.selectionKind;
    saved.selRect = Outline().selRect;
    saved.mask = IsMove(type) ? int16_t(-1) : d.mask;
    saved.pasteControl = IsMove(type) ? HGLOBAL{} : d.pasteControl;
    saved.patch = -1;
    saved.floatingCopy = -1;
    bool patch = false;
    switch (type) {
        case SEL_UNDO_NEW: case SEL_UNDO_NONE: case SEL_UNDO_INVERT: case SEL_UNDO_BORDER:
        case SEL_UNDO_PASTE_AS: case SEL_UNDO_PASTE_INSIDE: case SEL_UNDO_TEXT:
            // Committing a floating selection changes the pixels beneath it, so they need saving
            // only when there is one.
            patch = d.floating > 0;
            break;
        case SEL_UNDO_MOVE_BORDER: case SEL_UNDO_MOVE_IMAGE:
            patch = d.mask > 0;
            break;
        default:
            break;
    }
    if (patch) {
        saved.patch = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (saved.patch < 1) {
            const int16_t code = saved.patch;
            // The state is cleared without freeing anything, because the mask and floating handles
            // still belong to the document.
            saved = SelUndoState{};
            saved.mask = saved.floating = saved.patch = saved.floatingCopy = -1;
            ShowError(view, code);
            return 0;
        }
    }
    // The record is filled in last, once all is saved, so a failure above leaves no undo that
    // points at incomplete data.
    u.document = doc;
    u.state = UNDO_AVAILABLE;
    u.kind = UNDO_KIND_CALLBACK;
    u.saved = 1;
    u.callback = SelUndoProc;
    u.label = WORD(UNDO_LABEL_STRING + LabelString(type));
    return 1;
}

int16_t SelUndoProc(int16_t request, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record) return 0;
    const bool on = record->state != UNDO_OFF;
    switch (request) {
        case UNDO_CALLBACK_DISCARD:
            // A record that holds nothing must not free what saved contains.
            if (record->saved == 0) return 0;
            Discard();
            record->saved = 0;
            return 1;
        case UNDO_CALLBACK_SWAP:
            Swap(record);
            return 1;
        case SEL_UNDO_KEPT:
            // With undo on, the saved state stays for a later undo. With undo off, the Border
            // copies have served their purpose.
            if (!on) {
                FreeIf(saved.floatingCopy);
                FreeIf(saved.patch);
            }
            return 1;
        case SEL_UNDO_CANCELLED:
        case SEL_UNDO_ROLLBACK:
            if (on) {
                // Rolls back only if the record is still this callback's and filled, so another
                // command's undo is left alone.
                if (record->kind == UNDO_KIND_CALLBACK && record->callback == SelUndoProc && record->saved != 0)
                    RollBack(record);
            } else if (saved.type == SEL_UNDO_BORDER && (request == SEL_UNDO_CANCELLED || saved.patch > 0)) {
                RestoreBorderCopies(record->document);
            }
            return 1;
        default:
            return 0;
    }
}

int16_t SelDropIfEmpty(HWND view) noexcept
{
    SelInfo s{};
    SelGetInfo(view, &s);
    // Returns 1 as soon as one pixel inside the image is selected. A mask that cannot be read
    // falls through and is dropped like an empty one.
    if (s.kind != 0 && s.mask > 0 && s.right > s.left && s.bottom > s.top) {
        // Mask rows count from the selection's top, so with y -3 the first row inside the image is
        // mask row 3. Columns are shifted by s.x likewise.
        RowScope rows(s.mask, int16_t(s.top - s.y), ROW_READ);
        if (rows.Result() == 1) {
            for (int16_t r = s.top; r < s.bottom; ++r) {
                auto row = rows.Next();
                if (row.empty()) break;
                for (int16_t c = s.left; c < s.right; ++c)
                    if (row[size_t(c - s.x)] > MASK_SELECTED_ABOVE) return 1;
            }
        }
    }
    const HWND canvas = CanvasOf(view);
    SelAntsStop(canvas);
    DocRecord d;
    {
        DocScope rec(s.document);
        if (!rec) return ERR_NO_SELECTION;
        // The handles are noted before the document's fields are cleared, and freed only after the
        // scope ends, so the document does not refer to a freed buffer.
        d = *rec.Get();
        rec->selX = rec->selY = rec->selWidth = rec->selHeight = 0;
        rec->floating = rec->mask = DOC_NONE;
        rec->floatingDetached = 0;
        rec->selectionKind = 0;
        rec->pasteControl = HGLOBAL{};
    }
    if (d.mask > 0) BufFree(d.mask);
    if (d.floating > 0) BufFree(d.floating);
    if (d.pasteControl) GlobalFree(d.pasteControl);
    // The outline state is that of the active view, so dropping a selection in another view leaves
    // it alone.
    if (view == ViewShellState().activeView) Outline().selRect = Outline().outlineRect = EMPTY_RECT;
    return ERR_NO_SELECTION;
}

}  // namespace fotrel
