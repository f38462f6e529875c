// The Edit menu's command handler: the preparation of the active document's
// selection and the dispatch of each command to its owner; Discard
// Floating and Duplicate.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "edit.h"
#include "editor/display/display.h"
#include "editor/formats/formats.h"
#include "editor/processing/geometry/geometry.h"
#include "editor/processing/stitch/stitch.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "kernel/desktop.h"
#include "windows.h"

namespace fotrel {

namespace {

// There is one record per thread. EditCommand clears liftedCopy at its start, while replaying is
// only read here, so whoever re-runs a command must set and clear it.
thread_local EditState editState{};

constexpr WORD IDS_UNTITLED = 6;   // "untitled - %d"

// Gives a null handle when the stored view's window no longer exists, so callers need only one
// test before they use it.
HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

void Beep() noexcept
{
    MessageBeep(0);
}

// Results of zero or above and a cancel by the user stay silent, so callers can pass any result
// code straight in without testing it first.
void Show(HWND owner, int16_t code) noexcept
{
    if (code < 0 && code != ERR_CANCELLED) ShowErrorCode(owner, code, DWORD(0), DWORD(0));
}

bool InRange(WORD id, WORD first, WORD last) noexcept
{
    return id >= first && id <= last;
}

// Discard Floating: the selection goes without merging its floating pixels.
void DiscardFloating() noexcept
{
    const HWND view = ActiveView();
    if (!view) return;
    // The undo is prepared while the selection still exists. If that fails, nothing is discarded,
    // so the user never loses pixels that undo was expected to bring back.
    if (Undo().state != UNDO_OFF && !SelUndoBegin(view, SEL_UNDO_DISCARD_FLOATING)) return;
    if (ViewGetInfo(view, VI_SELECTION_KIND) == 0) return;
    // Taken by value before SelRemove, because the repaint below still needs the rectangle once
    // the selection is gone.
    RECT r = Outline().selRect;
    SelRemove(HWND(WORD(ViewGetInfo(view, VI_CANVAS))), FALSE);
    // SelRect is inclusive; the repaint takes one pixel more on every side.
    const RECT grown{int16_t(r.left - 1), int16_t(r.top - 1), int16_t(r.right + 2), int16_t(r.bottom + 2)};
    // Right and bottom grow by 2: one turns the inclusive edge into an exclusive one, one is the
    // margin. A selection from 10 to 19 gives 9 to 21, which covers pixels 9 to 20.
    DocInvalidateViews(view, TRUE, FALSE, &grown, TRUE);
}

// The width x bytes per pixel and height limits of the rotations.
bool RotationSizeOk(HWND view, int16_t bytesPerPixel) noexcept
{
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    ViewGetBuffers(view, &doc, &image, &floating, &mask);
    // With a selection only its rectangle is turned, so the mask's size counts. Without one the
    // whole image is measured.
    const int16_t b = mask > 0 ? mask : image;
    const long width = BufGetInfo(b, BI_WIDTH), height = BufGetInfo(b, BI_HEIGHT);
    // The product is computed in long, so it cannot wrap at 16 bits. At 3 bytes per pixel a width
    // of 10922 gives 32766 and passes, while 10923 gives 32769 and is refused. The tallest
    // accepted height is 16383.
    return width * bytesPerPixel < 32768 && height < 16384;
}

// Cut, Copy and Load from File: a new clipboard image, published. True when
// it was made and published (Cut then clears).
bool ClipboardGroup(HWND frame, WORD id) noexcept
{
    ClipboardState& c = Clip();
    // The previous image's id is kept until the outcome is known: a failure puts it back, and a
    // success hands it to ClipboardPublish.
    const int16_t old = c.image;
    int16_t r = 0;
    const HWND view = ActiveView();
    if (id == CMD_EDIT_CLIP_LOAD) {
        r = ClipboardLoadFromFile(frame);
    } else {
        if (!view) return false;
        UndoReset(UNDO_RESET_DISCARD);
        const int16_t doc = ViewGetDoc(view);
        // Floating pixels that still belong to the image are merged before the copy and then
        // lifted again, so the selection looks the same afterwards. Detached ones are left alone.
        if (DocGetInfo(doc, DI_FLOATING) > 0 && DocGetInfo(doc, DI_FLOATING_DETACHED) == 0)
            SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
        const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
        r = CopySelectionToClipboardImage(doc);
        SetCursor(previous);
    }
    // A result of 0 also counts as failure. An image that was already stored is freed, but only if
    // it differs from the old one, which must survive to be restored.
    if (r < 1) {
        if (c.image != old && c.image > 0) DocFree(c.image);
        c.image = old;
        // Errors of Load from File are not shown here; only a negative result of Cut or Copy is.
        if (r < 0 && id != CMD_EDIT_CLIP_LOAD) Show(view ? view : frame, r);
        return false;
    }
    const int16_t published = ClipboardPublish(frame, old);
    if (published < 0) Show(view ? view : frame, published);
    return published == 1;
}

// Paste As and Paste Into of the clipboard image (imported first when the
// editor holds none).
void PasteGroup(HWND view, WORD id, int16_t type) noexcept
{
    const int16_t doc = ViewGetDoc(view);
    // An indexed document accepts a paste only when both it and the clipboard image are black and
    // white. The lambda keeps the DocScope short, so the record is released before any pasting
    // starts.
    const bool bilevelTarget =
        type == IMAGE_INDEXED && DocGetInfo(doc, DI_IMAGE_TYPE) == IMAGE_INDEXED && Clip().isBilevel &&
        [doc]() noexcept {
            DocScope rec(doc);
            return rec && rec->subtype == IMAGE_BLACK_WHITE;
        }();
    if (IsIconic(view) || (type != IMAGE_RGB && type != IMAGE_GRAY && !bilevelTarget)) return Beep();
    // An image the editor already holds is preferred; the Windows clipboard is read only when
    // there is none.
    if (Clip().image <= 0) {
        if (!ClipboardHasImage()) return;
        const int16_t r = ClipboardImport();
        // Show ignores 0, so an import that ends with 0 is reported as out of memory instead of
        // failing silently.
        if (r < 1) return Show(view, r < 0 ? r : int16_t(ERR_NO_MEMORY));
    }
    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const int16_t r = PasteClipboardImage(view, id);
    SetCursor(previous);
    Show(view, r);
}

// The image a helper hands in: a packed DIB (low word 1) or a bitmap with
// its palette.
void TakeDib(LPARAM parameter) noexcept
{
    // The high word carries the image handle and the low word says how to read it. 0x12340001
    // means the packed DIB 0x1234, while any other low word is taken as the palette of the bitmap
    // in the high word.
    const WORD low = LOWORD(parameter), high = HIWORD(parameter);
    if (high == 0) return;
    if (Shell().fullScreenActive) FullScreenCommand(CMD_FULLSCREEN_OUT);
    if (low == 1) {
        // Only a live block that can hold a header is taken; anything else stays the sender's.
        const HGLOBAL dib = HGLOBAL(high);
        // 40 bytes is the size of a BITMAPINFOHEADER. GlobalSize gives 0 for an invalid handle, so
        // that case is refused by the same test.
        if (GlobalSize(dib) < 40) return;
        OpenHandedImage(dib, HPALETTE{}, HBITMAP{});
    } else {
        OpenHandedImage(HGLOBAL{}, HPALETTE(low), HBITMAP(high));
    }
}

}  // namespace

EditState& Edit() noexcept
{
    return editState;
}

// Commands are sorted in stages, and the order matters: first those that need no active view, then
// those that do their own preparation, then the transforms, and last the ones that work on
// prepared floating pixels.
void EditCommand(HWND frame, WORD id, LPARAM parameter) noexcept
{
    EditState& e = editState;
    if (CheckMemory(1) != 1) return;
    // Cleared for every command, so a lift made by an earlier one cannot be mistaken for this
    // one's.
    e.liftedCopy = false;

    // These commands are handled before the checks for an open document window and an active view,
    // so they also run when there is none.
    switch (id) {
        case CMD_EDIT_CLIP_LOAD:
            ClipboardGroup(frame, id);
            return;
        case CMD_EDIT_CLIP_SAVE:
        case CMD_EDIT_CLIP_DISPLAY:
            ShowClipboardImage(frame, id);
            return;
        case CMD_EDIT_TAKE_DIB:
            TakeDib(parameter);
            return;
        case CMD_EDIT_DUPLICATE:
            DuplicateDocument();
            return;
        case CMD_EDIT_SELECT_NONE:
            SelectNone();
            return;
        case CMD_EDIT_SELECT_INVERT:
        case CMD_EDIT_SELECT_BORDER:
            SelectCommand(frame, id);
            return;
        case CMD_EDIT_DISCARD_FLOATING:
            return DiscardFloating();
        default:
            break;
    }

    if (Shell().docWindowCount <= 0) return;
    if (id == CMD_UNDO) {
        UndoSwap(frame);
        return;
    }
    const HWND view = ActiveView();
    if (!view) return;
    // Only RGB, gray and indexed images go further; for any other type the command ends here
    // without a message.
    const int16_t type = ViewGetInfo(view, VI_IMAGE_TYPE);
    int16_t bytesPerPixel = 0;
    if (type == IMAGE_RGB) bytesPerPixel = 3;
    else if (type == IMAGE_GRAY || type == IMAGE_INDEXED) bytesPerPixel = 1;
    else return;

    // Copy ends here whatever the outcome. Cut continues only after the image was published, so
    // pixels are never cleared without a copy on the clipboard.
    if (id == CMD_EDIT_CUT || id == CMD_EDIT_COPY) {
        // Cut goes on to the preparation and clears the selection.
        if (!ClipboardGroup(frame, id) || id == CMD_EDIT_COPY) return;
    }
    if (id == CMD_EDIT_PASTE_AS || id == CMD_EDIT_PASTE_INTO) return PasteGroup(view, id, type);
    if (id == CMD_EDIT_STITCH) {
        CmdStitch();
        return;
    }
    if (id == CMD_EDIT_RESOLUTION) return CmdResolution();
    if (id == CMD_EDIT_RESAMPLE) {
        if (IsIconic(view)) return Beep();
        CmdResample();
        return;
    }
    // The two ranges leave out 8292, the free rotation, which lies between them and so skips the
    // size check below.
    const bool rotation = InRange(id, CMD_EDIT_ROTATE_LEFT, CMD_EDIT_ROTATE_180) ||
                          InRange(id, CMD_EDIT_ROTATE_DEGREE, CMD_EDIT_STRAIGHTEN_V);
    if (rotation && !RotationSizeOk(view, bytesPerPixel)) {
        ShowErrorCode(view, ERR_TOO_LARGE_TO_OPERATE, DWORD(0), DWORD(0));
        return;
    }
    if (rotation && id != CMD_EDIT_STRAIGHTEN_H && id != CMD_EDIT_STRAIGHTEN_V) {
        CmdRotate(id);
        return;
    }
    // Plain rotations have already returned, so rotation can only mean one of the two straighten
    // commands here.
    if (rotation || id == CMD_EDIT_ROTATE_FREE || InRange(id, CMD_EDIT_FREE_RESIZE, CMD_EDIT_SLANT)) {
        // The frame modes: free resize and slant need a selection (resize
        // also a window that is not minimised); an attached floating
        // selection is merged first.
        if (id != CMD_EDIT_STRAIGHTEN_H && id != CMD_EDIT_STRAIGHTEN_V) {
            if (ViewGetInfo(view, VI_SELECTION_KIND) == 0 || (id == CMD_EDIT_FREE_RESIZE && IsIconic(view)))
                return Beep();
            UndoReset(UNDO_RESET_DISCARD);
        }
        const int16_t doc = ViewGetDoc(view);
        bool attached = false;
        {
            DocScope rec(doc);
            if (!rec) return;
            attached = rec->floating > 0 && rec->floatingDetached == 0;
        }
        // Called after the scope above has closed, so the document record is not held while the
        // merge changes it.
        if (attached) SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
        if (id == CMD_EDIT_ROTATE_FREE) {
            // The turn works on floating pixels: a mask alone lends a lifted copy.
            DocRecord d{};
            {
                DocScope rec(doc);
                d = *rec.Get();
            }
            if (d.floating <= 0 && d.mask > 0) {
                // Only the selected rectangle is copied out, and the image itself stays as it is.
                // The record takes the new buffer only after the copy succeeded.
                const int16_t lifted = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
                if (lifted < 1) return Show(view, lifted);
                DocScope rec(doc);
                rec->floating = lifted;
            }
            CmdRotateFree();
        } else if (id == CMD_EDIT_FREE_RESIZE) CmdFreeResize();
        else if (id == CMD_EDIT_SLANT) CmdSlant();
        else CmdStraighten(id);
        return;
    }

    // Preparation: floating pixels still part of the image are merged first;
    // a mask without floating pixels gets a lifted copy of its rectangle.
    const int16_t doc = ViewGetDoc(view);
    // A snapshot taken before any lift. The lift below stores its buffer in the live record only,
    // so d.floating still tells whether pixels floated when the command arrived.
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return;
        d = *rec.Get();
    }
    if (d.floating <= 0 && d.mask > 0) {
        const int16_t lifted = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (lifted < 1) return Show(view, lifted);
        DocScope rec(doc);
        rec->floating = lifted;
        // Tells the later steps that these floating pixels are a temporary copy of the image and
        // not something the user had floating.
        e.liftedCopy = true;
    }
    // True only for pixels that floated before this command and are not detached. A fresh copy
    // equals the image beneath it, so merging it would change nothing.
    const bool commitFirst = d.floating > 0 && d.floatingDetached == 0 && !e.liftedCopy;

    // No merge is needed here, because ClipboardGroup has already merged attached floating pixels
    // before copying them.
    if (id == CMD_EDIT_CUT) {
        ClearSelection(id, bytesPerPixel);
        return;
    }
    if (id == CMD_EDIT_CLEAR) {
        if (commitFirst) SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
        ClearSelection(id, bytesPerPixel);
        return;
    }
    if (id == CMD_EDIT_FILL) {
        CmdFill(e.liftedCopy);
        return;
    }
    if (id == CMD_EDIT_CROP) {
        CmdCrop(doc);
        return;
    }
    if (id == CMD_EDIT_FLIP_H || id == CMD_EDIT_FLIP_V) {
        const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
        // An undo callback that replays a flip must not merge, since that would change the image
        // beyond what the flip itself reverses.
        if (!e.replaying && commitFirst) SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
        const int16_t r = FlipImage(id, bytesPerPixel);
        SetCursor(previous);
        Show(view, r);
    }
}

// Copies the stored image only. Floating pixels and the selection are not carried over;
// DuplicateDocument merges the floating pixels in afterwards.
int16_t DocDuplicate(int16_t source) noexcept
{
    DocRecord s;
    {
        DocScope rec(source);
        if (!rec) return ERR_INVALID_PARAMETER;
        s = *rec.Get();
    }
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(s.image, &width, &height, &bpp) != 1) return ERR_INVALID_PARAMETER;
    DocRecord header{};
    // The duplicate keeps both resolutions of its source.
    header.xResolution = s.xResolution;
    header.yResolution = s.yResolution;
    header.fileFormat = 1;
    header.compression = 1;
    header.imageType = s.imageType;
    header.subtype = s.subtype;
    HPALETTE palette{};
    // The duplicate needs a palette of its own, so that either document can be freed without
    // taking the other's colours away.
    if (s.imageType == IMAGE_INDEXED) {
        if (!s.palette) return ERR_NO_PALETTE;
        palette = PaletteCopy(s.palette);
        if (!palette) return ERR_NO_MEMORY;
    }
    const int16_t doc = DocNew(&header, s.imageType == IMAGE_RGB ? 24 : 8, int16_t(width), int16_t(height), 1, 4, 0);
    if (doc < 1) {
        // No document took the palette over, so it has to be deleted here.
        if (palette) DeleteObject(palette);
        return doc;
    }
    int16_t image = 0;
    {
        // From here the palette belongs to the new document's record, and the failure path below
        // frees the document alone.
        DocScope rec(doc);
        rec->palette = palette;
        image = rec->image;
    }
    const int16_t r = BufCopy(image, s.image);
    if (r != 1) {
        DocFree(doc);
        // A result of 0 or any unexpected positive value is turned into an error code, because
        // callers read a positive return as a document id.
        return r < 0 ? r : int16_t(ERR_INVALID_PARAMETER);
    }
    return doc;
}

int16_t DuplicateDocument() noexcept
{
    const HWND view = ActiveView();
    if (!view) return 0;
    const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const int16_t source = ViewGetDoc(view);
    int16_t result = DocDuplicate(source);
    // Kept apart from result, which later becomes 1 or an error code, so the cleanup at the end
    // still knows which document to free.
    int16_t doc = result > 0 ? result : int16_t(0);
    // The duplicate shows what the window shows: floating pixels are merged
    // into its copy of the image, and the source keeps its selection.
    if (doc > 0 && SelComposeHasWork(source, DocGetInfo(source, DI_FLOATING), DocGetInfo(source, DI_MASK),
                                      WORD(DocGetInfo(source, DI_IMAGE_TYPE)))) {
        // Rows of the duplicate are opened for writing and the compose state reads the source.
        // Both start at row 0 and advance together, one SelComposeRow for each Next, so a skipped
        // row would shift the merged pixels.
        RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_READWRITE);
        ComposeState state{};
        if (rows.Result() == 1 && SelComposeBegin(source, 0, ROW_READ, &state) == 1) {
            for (auto row = rows.Next(); !row.empty(); row = rows.Next()) SelComposeRow(&state, row.data());
            SelComposeEnd(&state);
        }
        // End is called even when composing never began, and its error replaces the result, so a
        // half-written duplicate is freed below instead of shown.
        const int16_t r = rows.End();
        if (r < 0) result = r;
    }
    if (result > 0) {
        char format[64] = "untitled - %d", title[80];
        LoadString(Shell().instance, IDS_UNTITLED, format, int16_t(sizeof format));
        // The number is raised only once the window exists, so a failed attempt does not use one
        // up. With a count of 2 the title becomes "untitled - 3".
        std::snprintf(title, sizeof title, format, Shell().untitledCount + 1);
        // Must be set before CreateDocWindow, which gets only the title as its argument; the
        // document id travels through this field.
        Shell().pendingNewDoc = doc;
        if (CreateDocWindow(title)) {
            ++Shell().untitledCount;
            result = 1;
        } else {
            result = ERR_NO_WINDOW;
        }
    }
    if (result > 0) {
        // Marked as modified because the duplicate has not been saved anywhere yet.
        BufSetModified(DocGetInfo(doc, DI_IMAGE), BI_MODIFIED, 1);
    } else {
        // The pending id is withdrawn before the document is freed, so no later window can pick up
        // a dead id.
        if (doc > 0 && Shell().pendingNewDoc == doc) Shell().pendingNewDoc = 0;
        if (doc > 0) DocFree(doc);
        if (result != ERR_CANCELLED && result != ERR_NO_WINDOW) Show(view, result);
    }
    SetCursor(previous);
    return result;
}

}  // namespace fotrel
