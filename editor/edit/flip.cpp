// The two flips with their self-inverse undo, and the colour fill of a
// buffer that the flips' lift uses.
#include <algorithm>
#include <cstring>

#include "edit.h"
#include "editor/selection/selection.h"
#include "editor/formats/formats.h"
#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// Fills buffers with the foreground or background colour, and mirrors the image or selection
// sideways or upside down. FlipImage writes the turned pixels into a new buffer, puts that into
// the document record and frees the old one, since a second flip restores the picture. The undo
// record therefore keeps the command id and, after a lift, the image pixels from under the
// selection. FlipUndoProc sets the replaying flag and runs the command again; FlipImage then works
// from the existing record instead of making a new one.
constexpr WORD IDS_FLIPPING_VERTICALLY = 1012, IDS_FLIPPING_HORIZONTALLY = 1013;
constexpr WORD FIRST_LABEL_ID = 8205;   // 8280 - 8205 = string 75 "Flip Horizontal"

HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// Writes the rows of src mirrored or upside down into dst (same size).
// 1, 0 on Esc, or an ErrorCode.
int16_t FlipRows(int16_t src, int16_t dst, bool horizontal, WORD bytesPerPixel, WORD width, WORD height,
                 bool abortable, bool progress) noexcept
{
    RowScope in(src, 0, ROW_READ);
    if (in.Result() != 1) return in.Result();
    // A vertical flip reads downwards and writes upwards: with height 4, source rows 0 to 3 land
    // in rows 3, 2, 1 and 0, their bytes unchanged.
    RowScope out(dst, horizontal ? int16_t(0) : int16_t(height - 1), ROW_WRITE);
    if (out.Result() != 1) return out.Result();
    for (WORD y = 0; y < height; ++y) {
        auto s = in.Next();
        auto d = horizontal ? out.Next() : out.Prev();
        if (s.empty() || d.empty()) break;
        if (!horizontal) {
            std::memcpy(d.data(), s.data(), std::min(s.size(), d.size()));
        } else if (bytesPerPixel == 3) {
            RowMirror24(d.data(), s.data(), width);
        } else {
            RowMirror8(d.data(), s.data(), width);
        }
        // The step is called before abortable is tested, so the meter also moves in a run that
        // cannot be cancelled.
        if (progress && ProgressStep(y + 1) && abortable) return 0;
    }
    const int16_t r = out.End();
    return r == 1 ? int16_t(1) : r;
}

}  // namespace

// Returns the filled buffer, which is templ itself when in place, or an error code. A which of 1
// picks the foreground, any other value the background. The size holds the height in its low word:
// MAKELONG(50, 300) means 300 wide and 50 high.
int16_t BufFillColor(int16_t which, int16_t templ, BOOL inPlace, DWORD size) noexcept
{
    const int16_t width = int16_t(HIWORD(size)), height = int16_t(LOWORD(size));
    if (templ < 1 || width < 1 || height < 1) {
        MessageBeep(0);
        return ERR_INVALID_PARAMETER;
    }
    int16_t buffer = templ;
    if (!inPlace) {
        WORD header[14] = {};
        if (BufGetHeader(templ, header) != 1) return ERR_INVALID_PARAMETER;
        buffer = BufCreate(int16_t(header[BI_BITS]), width, height, int16_t(header[BI_PLANES]),
                           int16_t(header[BI_ALIGNMENT]), int16_t(header[BI_OPTION]));
        if (buffer < 1) return buffer;
    }
    // Frees only a buffer made here; an in-place target stays with the caller, perhaps partly
    // filled.
    const auto fail = [&](int16_t code) noexcept {
        if (!inPlace) BufFree(buffer);
        return code;
    };
    ColorRow colour{};
    colour.bytesPerPixel = WORD(BufGetInfo(buffer, BI_BITS) / 8);
    // One row of colour is prepared and then copied to each line. After a successful begin,
    // ColorRowEnd has to run for failed fills too.
    if (ColorRowBegin(which == 1 ? COLORROW_FOREGROUND : COLORROW_BACKGROUND, WORD(width), &colour) != 1)
        return fail(ERR_NO_MEMORY);
    // Large fills show the meter, with the caller's text when it set one.
    const FillProgressOverride text = FillProgress();
    // Both limits are exclusive: 201 by 101 pixels shows the meter, 200 by 500 does not.
    const bool meter = height > 100 && width > 200 && Shell().progressEnabled;
    const BOOL abortable = text.stringId ? text.abortable : TRUE;
    if (meter) ProgressBegin(text.stringId ? text.stringId : WORD(1005), nullptr, DWORD(height), abortable);
    int16_t result = 1;
    {
        // The block ends the row access before fail can free the buffer.
        RowScope rows(buffer, 0, ROW_WRITE);
        result = rows.Result();
        for (int16_t y = 0; result == 1 && y < height; ++y) {
            auto row = rows.Next();
            if (row.empty()) break;
            ColorRowCopy(row.data(), &colour);
            if (meter && ProgressStep(DWORD(y + 1)) && abortable) result = ERR_CANCELLED;
        }
        if (result == 1) result = rows.End();
    }
    if (meter) ProgressEnd();
    ColorRowEnd(&colour);
    return result == 1 ? buffer : fail(result);
}

// The id picks the direction, and bytesPerPixel must suit the buffer being flipped, as it selects
// the mirror routine. Returns 1 when done, 0 after Esc, or an error code.
int16_t FlipImage(WORD id, int16_t bytesPerPixel) noexcept
{
    EditState& e = Edit();
    UndoRecord& u = Undo();
    const HWND view = ActiveView();
    const int16_t doc = ViewGetDoc(view);
    // A replay still needs the record, including the pixels in u.extra, so only a new flip resets
    // it.
    if (!e.replaying) UndoReset(UNDO_RESET_DISCARD);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_NOT_INITIALISED;
        d = *rec.Get();
    }
    const bool horizontal = id == CMD_EDIT_FLIP_H;

    // Replaying: the pixels that the lift overwrote go back under the selection.
    if (e.replaying && u.extra > 0) {
        // The current pixels are copied before the paste covers them and then become u.extra, so
        // the next replay can reverse this one.
        const int16_t copy = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
        if (copy < 1) ShowErrorCode(view, copy, DWORD(0), DWORD(0));
        BufPasteRect(d.image, d.selX, d.selY, u.extra, 0, 0, d.selWidth, d.selHeight);
        BufFree(u.extra);
        u.extra = copy > 0 ? copy : int16_t(0);
        DocScope rec(doc);
        // Only the record changes; d keeps the flag as it was on entry, and the decisions below go
        // by that value.
        if (rec) rec->floatingDetached = 0;
    }

    // A selection still part of the image is lifted: the area under it takes
    // the background colour (unless the image is preserved).
    int16_t saved = -1;
    const bool lift = !d.floatingDetached && d.mask > 0 && d.floating > 0 && !Settings().preferences.preserveImage;
    if (lift) {
        if (!e.replaying) {
            saved = BufCopyRect(d.image, 0, d.selX, d.selY, d.selWidth, d.selHeight);
            // The image has not been changed yet, so a plain return is enough. Failures to get a
            // buffer later go through putBack.
            if (saved < 1) return saved;
        }
        const bool progress = Shell().progressEnabled;
        // This fill is an inner step of the flip, so its own meter is kept off and the former
        // setting restored.
        Shell().progressEnabled = false;
        const int16_t fill = BufFillColor(2, d.floating, FALSE, MAKELONG(d.selHeight, d.selWidth));
        Shell().progressEnabled = progress;
        if (fill > 0) {
            {
                DocScope rec(doc);
                // The background fill takes the place of the floating pixels just for the commit,
                // which puts it into the image. The real pixels return to the record straight
                // afterwards.
                rec->floating = fill;
            }
            SelCommitFloating(view, COMMIT_NO_REPAINT);
            BufFree(fill);
            DocScope rec(doc);
            rec->floating = d.floating;
        }
    }
    const auto putBack = [&](int16_t code) noexcept {
        // Without a lift, or in a replay, saved is -1 and there are no pixels to return.
        if (saved > 0) {
            BufPasteRect(d.image, d.selX, d.selY, saved, 0, 0, d.selWidth, d.selHeight);
            BufFree(saved);
        }
        DocScope rec(doc);
        if (rec) rec->floatingDetached = 0;
        return code;
    };

    if (d.mask > 0) {
        if (!d.floatingDetached && (!e.replaying || u.state == UNDO_AVAILABLE)) {
            DocScope rec(doc);
            *rec.Get() = d;
            // The whole of d was written back first, which also replaces whatever the lift left in
            // the record.
            rec->floatingDetached = 1;
        } else if (d.floatingDetached && e.replaying && u.state == UNDO_REDO && e.flipWasDetached == 0) {
            // Clears the flag only if the selection was not detached before the original flip; one
            // detached earlier stays so.
            DocScope rec(doc);
            *rec.Get() = d;
            rec->floatingDetached = 0;
        }
    } else if (d.floating > 0) {
        // Floating pixels without a mask have nothing to flip with.
        BufFree(d.floating);
        DocScope rec(doc);
        rec->floating = DOC_NONE;
        d.floating = DOC_NONE;
    }

    const bool withMask = d.mask > 0 && d.floating > 0;
    const int16_t source = withMask ? d.floating : d.image;
    WORD h[14] = {};
    if (BufGetHeader(source, h) != 1) return putBack(ERR_INVALID_PARAMETER);
    const int16_t flipped = BufCreate(int16_t(h[BI_BITS]), int16_t(h[BI_WIDTH]), int16_t(h[BI_HEIGHT]),
                                      int16_t(h[BI_PLANES]), int16_t(h[BI_ALIGNMENT]), int16_t(h[BI_OPTION]));
    if (flipped < 1) return putBack(flipped);
    int16_t newMask = -1;
    if (withMask) {
        // The mask's buffer is made before any row is flipped, so running out of memory here
        // cannot leave pixels and mask turned differently.
        newMask = BufCreate(8, int16_t(h[BI_WIDTH]), int16_t(h[BI_HEIGHT]), 1, int16_t(h[BI_ALIGNMENT]), 0);
        if (newMask < 1) {
            BufFree(flipped);
            return putBack(newMask);
        }
    }
    // Esc counts only for a new flip. A replay may already have exchanged pixels in the image and
    // the undo record, so it has to run through.
    ProgressBegin(horizontal ? IDS_FLIPPING_HORIZONTALLY : IDS_FLIPPING_VERTICALLY, nullptr, h[BI_HEIGHT],
                  !e.replaying);
    int16_t r = FlipRows(source, flipped, horizontal, WORD(bytesPerPixel), h[BI_WIDTH], h[BI_HEIGHT],
                         !e.replaying, true);
    // The mask takes the same turn so that it still fits its pixels. It reports no steps, because
    // the meter is sized for a single pass over the rows.
    if (r == 1 && withMask) r = FlipRows(d.mask, newMask, horizontal, 1, h[BI_WIDTH], h[BI_HEIGHT], false, false);
    if (withMask) {
        if (r != 1) {
            BufFree(newMask);
        } else {
            {
                // The new mask enters the record only after both passes succeeded, and the old one
                // is freed once the record no longer names it.
                DocScope rec(doc);
                rec->mask = newMask;
            }
            SelBuildOutline(view, 0);
            BufFree(d.mask);
        }
    }
    ProgressEnd();
    if (r != 1) {
        // The floating pixels cover the lifted area again; nothing is left to undo.
        BufFree(flipped);
        if (saved > 0) BufFree(saved);
        return r < 0 ? r : int16_t(0);
    }
    {
        DocScope rec(doc);
        if (withMask) rec->floating = flipped;
        else rec->image = flipped;
    }
    BufFree(source);
    BufSetModified(flipped, BI_MODIFIED, 1);
    if (withMask) BufSetModified(d.image, BI_MODIFIED, 1);
    if (!e.replaying) {
        // With undo off no record would own the saved pixels, so they are freed here.
        // FlipUndoBegin is still called because it notes the detached state before it checks for
        // undo.
        if (Undo().state == UNDO_OFF) {
            if (saved > 0) BufFree(saved);
            FlipUndoBegin(view, id, -1, d.floatingDetached);
        } else {
            FlipUndoBegin(view, id, saved, d.floatingDetached);
        }
    }
    const RECT rect = withMask ? RECT{d.selX, d.selY, int16_t(d.selX + d.selWidth), int16_t(d.selY + d.selHeight)}
                               : RECT{};
    DocInvalidateViews(view, TRUE, FALSE, withMask ? &rect : nullptr, TRUE);
    return 1;
}

// With undo on, the record takes over savedPixels; -1 means that there are none.
int16_t FlipUndoBegin(HWND view, WORD id, int16_t savedPixels, WORD detached) noexcept
{
    Edit().flipWasDetached = detached;
    UndoRecord& u = Undo();
    if (u.state == UNDO_OFF) return 1;
    UndoReset(UNDO_RESET_DISCARD);
    u.extra = savedPixels;
    u.document = ViewGetDoc(view);
    u.state = UNDO_AVAILABLE;
    u.label = WORD(UNDO_LABEL_STRING + (id - FIRST_LABEL_ID));
    u.kind = UNDO_KIND_CALLBACK;
    // Here saved is the command to repeat, not a buffer as in the fill's record, so a discard
    // frees only extra.
    u.saved = int16_t(id);
    u.callback = FlipUndoProc;
    return 1;
}

int16_t FlipUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record) return 0;
    if (type == UNDO_CALLBACK_DISCARD) {
        if (record->extra > 0) BufFree(record->extra);
        record->extra = 0;
        record->saved = 0;
    } else if (type == UNDO_CALLBACK_SWAP) {
        // The flag must cover just this one command: if it stayed set, a later flip would store no
        // undo record.
        Edit().replaying = true;
        EditCommand(Shell().frameWindow, WORD(record->saved), 0);
        Edit().replaying = false;
    }
    return 1;
}

}  // namespace fotrel
