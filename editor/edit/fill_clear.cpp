// Edit > Fill with its "Fill Color" dialog and undo, Edit > Clear (and the
// clear of Cut), the exact palette lookup and the background fill.
#include <algorithm>
#include <cstring>
#include <vector>

#include "edit.h"
#include "edit_internal.h"
#include "editor/selection/selection.h"
#include "windows.h"

namespace fotrel {

using namespace editinternal;

namespace {

// Fills or clears the selection, or the whole image when there is no mask. CmdFill copies the
// document record, puts the image type and palette indices into fillSettings and runs DLGPROCFILL,
// which edits its own copy and hands it back on OK. The fill then goes into the existing buffer or
// into a new one that takes its place in the record. With undo on, the old buffer passes to
// FillUndoBegin, and FillUndoProc exchanges the two. The state here is per thread, so command and
// dialog must run on the same one.
thread_local FillSettingsRecord fillSettings{};
// The dialog's own copy: the controls change only this, so Cancel leaves fillSettings as it was.
thread_local FillSettingsRecord working{};
// Read by BufFillColor for its meter; a stringId of 0 means that no text is set.
thread_local FillProgressOverride fillProgress{};
// Set by CmdFill just before the dialog runs, because the dialog procedure is given no document to
// ask.
thread_local bool fillHasSelection = false;

constexpr WORD IDS_CLEARING = 142;   // " Processing image data..."
constexpr WORD IDS_FILLING = 639;    // " Filling..."

// The progress text of a scope, cleared again at its end.
class ProgressText {
public:
    explicit ProgressText(WORD id) noexcept { fillProgress = {id, TRUE}; }
    // Clears rather than restores, so a scope nested in another would leave the outer one without
    // its text.
    ~ProgressText() { fillProgress = {}; }
    ProgressText(const ProgressText&) = delete;
    ProgressText& operator=(const ProgressText&) = delete;
};

// An indexed image accepts only a bilevel clipboard image, and only when it is itself black and
// white. Other types take whatever image is there, since CmdFill converts it when the types
// differ.
bool ClipboardTileAllowed(WORD type, WORD subtype) noexcept
{
    if (Clip().image <= 0) return false;
    if (type != IMAGE_INDEXED) return true;
    return subtype == IMAGE_BLACK_WHITE && Clip().isBilevel;
}

void EnableItem(HWND dialog, int id, bool on) noexcept
{
    EnableWindow(GetDlgItem(dialog, int16_t(id)), on ? TRUE : FALSE);
}

// The destination of a constant or tile fill: the replaced buffer itself,
// or a new buffer of the template's format and the area's size.
int16_t FillDestination(int16_t replaced, int16_t templ, bool inPlace, int16_t width, int16_t height) noexcept
{
    // Ownership depends on the case: in place the caller gets back a buffer that the document
    // still uses, otherwise the new buffer is the caller's to free on failure.
    if (inPlace) return replaced;
    WORD header[14] = {};
    // The template supplies only the format. Its size may differ, as when the whole image stands
    // in for a selection without floating pixels.
    if (BufGetHeader(templ, header) != 1) return ERR_INVALID_PARAMETER;
    return BufCreate(int16_t(header[BI_BITS]), width, height, int16_t(header[BI_PLANES]),
                     int16_t(header[BI_ALIGNMENT]), int16_t(header[BI_OPTION]));
}

}  // namespace

FillSettingsRecord& FillSettings() noexcept
{
    return fillSettings;
}

FillProgressOverride& FillProgress() noexcept
{
    return fillProgress;
}

// Gives the lowest matching index, or -1 for no palette, an empty one, a failed read or no match.
// If black sits at entries 0 and 255, the answer is 0.
int16_t PaletteFindExact(HPALETTE palette, BYTE red, BYTE green, BYTE blue) noexcept
{
    if (!palette) return -1;
    // Without an output array GetPaletteEntries returns the number of entries, which sizes the
    // second call.
    const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
    if (n == 0) return -1;
    std::vector<PALETTEENTRY> entries(n);
    if (GetPaletteEntries(palette, 0, n, entries.data()) != n) return -1;
    for (UINT i = 0; i < n; ++i)
        if (entries[i].peRed == red && entries[i].peGreen == green && entries[i].peBlue == blue) return int16_t(i);
    return -1;
}

int16_t BufFillBackground(int16_t templ, BOOL inPlace, int16_t width, int16_t height) noexcept
{
    // BufFillColor takes the height from the low word and the width from the high word, hence the
    // order in MAKELONG.
    return BufFillColor(2, templ, inPlace, MAKELONG(height, width));
}

// Builds a new buffer in the background colour and passes it to DocInstallResult, so the old
// pixels are not overwritten here.
int16_t ClearSelection(WORD id, int16_t) noexcept
{
    const HWND view = ActiveView();
    if (!view) return 0;
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    int16_t result = 0;
    {
        ProgressText text(IDS_CLEARING);
        // Only the selection's rectangle is made; d.image serves as format template, not as
        // target, because the fill is not in place.
        if (d.mask > 0) {
            result = BufFillColor(2, d.image, FALSE, MAKELONG(d.selHeight, d.selWidth));
        } else {
            // Floating pixels without a mask do not limit the clear: they are dropped and the
            // buffer covers the whole image.
            if (d.floating > 0) DocDropSelection(doc);
            WORD width = 0, height = 0, bpp = 0;
            BufGetDims(d.image, &width, &height, &bpp);
            result = BufFillColor(2, d.image, FALSE, MAKELONG(height, width));
        }
    }
    // A cancelled fill also ends here. ShowError stays silent for it, but the caller still gets
    // the code and nothing is installed.
    if (result < 0) {
        ShowError(view, result);
        return result;
    }
    return DocInstallResult(result, id);
}

// Reads the tile into memory, then builds each row of dst from runs of one tile row. Both buffers
// must have the same pixel size, and the tile's sides must not be zero because they are divisors
// below. areaX and areaY give the place of dst's corner in the image.
int16_t FillWithTile(int16_t dst, int16_t tile, int16_t areaX, int16_t areaY, bool fromArea) noexcept
{
    WORD tw = 0, th = 0, tb = 0, dw = 0, dh = 0, db = 0;
    if (BufGetDims(tile, &tw, &th, &tb) != 1 || BufGetDims(dst, &dw, &dh, &db) != 1 || tb != db || tw == 0 ||
        th == 0)
        return ERR_INVALID_PARAMETER;
    // Rows are packed without padding: a tile 8 pixels wide at 3 bytes each has its rows 24 bytes
    // apart.
    const size_t rowBytes = size_t(tw) * tb;
    std::vector<BYTE> pixels(rowBytes * th);
    {
        RowScope in(tile, 0, ROW_READ);
        if (in.Result() != 1) return in.Result();
        for (WORD y = 0; y < th; ++y) {
            auto s = in.Next();
            if (s.empty()) return ERR_ROW_ACCESS;
            std::memcpy(&pixels[y * rowBytes], s.data(), std::min(rowBytes, s.size()));
        }
    }
    // Tiles lie on the image's grid unless they start at the area.
    const int32_t phaseX = fromArea ? 0 : ((int32_t(areaX) % tw) + tw) % tw;
    // The remainder of a negative number is negative in C++, so th is added and the remainder
    // taken again. With areaY -3 and th 8 this gives -3, then 5, and the area's first row shows
    // tile row 5.
    int32_t phaseY = fromArea ? 0 : ((int32_t(areaY) % th) + th) % th;
    RowScope out(dst, 0, ROW_WRITE);
    if (out.Result() != 1) return out.Result();
    for (WORD y = 0; y < dh; ++y) {
        auto d = out.Next();
        if (d.empty()) return ERR_ROW_ACCESS;
        const BYTE* t = &pixels[size_t(phaseY) * rowBytes];
        int32_t col = phaseX;
        for (WORD x = 0; x < dw;) {
            // A run stops at the right edge of the tile or of the area, whichever is nearer. With
            // tw 8, phaseX 5 and dw 20 the runs are 3, 8, 8 and 1 pixels. As col stays below tw, a
            // run has at least one pixel and the loop advances.
            const WORD run = WORD(std::min<int32_t>(tw - col, dw - x));
            std::memcpy(&d[size_t(x) * tb], t + size_t(col) * tb, size_t(run) * tb);
            x = WORD(x + run);
            col = 0;
        }
        if (++phaseY == th) phaseY = 0;
    }
    const int16_t r = out.End();
    return r == 1 ? int16_t(1) : r;
}

// Opening the dialog disables what the image or clipboard cannot supply and moves a remembered
// choice off such a button. EndDialog passes 1 only for OK, which is the value CmdFill needs to go
// on.
BOOL DLGPROCFILL(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    switch (message) {
        case WM_INITDIALOG: {
            working = fillSettings;
            const bool indexed = working.imageType == IMAGE_INDEXED;
            // A negative index means that the palette holds no exact black, so there is no pixel
            // value to fill with.
            if (indexed && working.blackIndex < 0) {
                EnableItem(dialog, FILL_BLACK, false);
                if (working.choice == FILL_BLACK) working.choice = FILL_FOREGROUND;
            }
            if (indexed && working.whiteIndex < 0) {
                EnableItem(dialog, FILL_WHITE, false);
                if (working.choice == FILL_WHITE) working.choice = FILL_FOREGROUND;
            }
            // The import has to come before the tile test, which looks only at Clip().
            if (Clip().image <= 0 && ClipboardHasImage()) ClipboardImport();
            const bool tile = ClipboardTileAllowed(working.imageType, working.subtype);
            if (!tile) {
                EnableItem(dialog, FILL_CLIPBOARD, false);
                EnableItem(dialog, FILL_STARTED_FROM_SELECTION, false);
                if (working.choice == FILL_CLIPBOARD) working.choice = FILL_FOREGROUND;
            }
            // Without a selection there is no corner to start from, so a setting left over from an
            // earlier fill is dropped.
            if (!fillHasSelection) working.startedFromSelection = 0;
            EnableItem(dialog, FILL_STARTED_FROM_SELECTION, fillHasSelection && working.choice == FILL_CLIPBOARD);
            CheckRadioButton(dialog, FILL_FOREGROUND, FILL_CLIPBOARD, working.choice);
            CheckDlgButton(dialog, FILL_STARTED_FROM_SELECTION, working.startedFromSelection);
            PlaceWindow(dialog, 1);
            return TRUE;
        }
        case WM_COMMAND: {
            const WORD id = WORD(wParam);
            // Relies on the ids of the fill choices forming one unbroken range, as
            // CheckRadioButton does too.
            if (id >= FILL_FOREGROUND && id <= FILL_CLIPBOARD) {
                working.choice = id;
                CheckRadioButton(dialog, FILL_FOREGROUND, FILL_CLIPBOARD, id);
                EnableItem(dialog, FILL_STARTED_FROM_SELECTION, fillHasSelection && id == FILL_CLIPBOARD);
                return TRUE;
            }
            if (id == FILL_STARTED_FROM_SELECTION) {
                working.startedFromSelection = working.startedFromSelection ? 0 : 1;
                CheckDlgButton(dialog, FILL_STARTED_FROM_SELECTION, working.startedFromSelection);
                return TRUE;
            }
            if (id == IDOK) {
                // Turns the choice into a palette index. Images of other types skip this, as
                // CmdFill uses 0 or 255 for them.
                if (working.imageType == IMAGE_INDEXED && working.choice == FILL_BLACK)
                    working.fillIndex = WORD(working.blackIndex);
                if (working.imageType == IMAGE_INDEXED && working.choice == FILL_WHITE)
                    working.fillIndex = WORD(working.whiteIndex);
                // The accepted settings also stay as the starting point for the next fill on this
                // thread.
                fillSettings = working;
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

// Returns 0 whether the fill was made, cancelled or failed, so callers cannot tell these apart;
// errors are shown here. A true liftedCopy skips the commit of floating pixels.
int16_t CmdFill(bool liftedCopy) noexcept
{
    const HWND view = ActiveView();
    if (!view) return 0;
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
    }
    FillSettingsRecord& fs = fillSettings;
    fs.imageType = d.imageType;
    fs.subtype = d.subtype;
    fs.blackIndex = fs.whiteIndex = -1;
    if (d.imageType == IMAGE_INDEXED && d.palette) {
        fs.blackIndex = PaletteFindExact(d.palette, 0, 0, 0);
        fs.whiteIndex = PaletteFindExact(d.palette, 255, 255, 255);
    }
    fillHasSelection = d.selectionKind != SELKIND_NONE;
    if (RunDialog(Shell().instance, DLG_FILL, Shell().frameWindow, DLGPROCFILL) != 1) return 0;

    ProgressText text(IDS_FILLING);
    WaitCursor wait;
    // The commit and new lift can change the record, so the copy is read again before buffers are
    // picked from it.
    if (d.floating > 0 && !d.floatingDetached && !liftedCopy) {
        SelCommitFloating(view, COMMIT_NO_REPAINT | COMMIT_RELIFT);
        DocScope rec(doc);
        if (rec) d = *rec.Get();
    }
    WORD imageWidth = 0, imageHeight = 0, bpp = 0;
    BufGetDims(d.image, &imageWidth, &imageHeight, &bpp);
    const bool masked = d.mask > 0;
    const int16_t x = masked ? d.selX : int16_t(0), y = masked ? d.selY : int16_t(0);
    const int16_t width = masked ? d.selWidth : int16_t(imageWidth);
    const int16_t height = masked ? d.selHeight : int16_t(imageHeight);
    const int16_t replaced = masked ? d.floating : d.image;
    const int16_t templ = masked ? (d.floating > 0 ? d.floating : d.image) : d.image;
    const bool undoOn = Undo().state != UNDO_OFF;
    // Old pixels may be overwritten only when undo is off, since undo needs them intact. A masked
    // selection without floating pixels has no buffer to write into and gets a new one even then.
    const bool inPlace = !undoOn && !(masked && d.floating <= 0);

    int16_t result = 0;
    switch (fs.choice) {
        case FILL_FOREGROUND:
        case FILL_BACKGROUND:
            result = BufFillColor(fs.choice == FILL_FOREGROUND ? 1 : 2, inPlace ? replaced : templ, inPlace,
                                  MAKELONG(height, width));
            break;
        case FILL_BLACK:
        case FILL_WHITE: {
            result = FillDestination(replaced, templ, inPlace, width, height);
            if (result < 1) break;
            const BYTE value = d.imageType == IMAGE_INDEXED ? BYTE(fs.fillIndex)
                                                            : BYTE(fs.choice == FILL_BLACK ? 0 : 255);
            const int16_t r = BufFill(result, value);
            if (r != 1) {
                if (!inPlace) BufFree(result);
                // Any other result becomes an error code, so that it cannot pass for a buffer
                // handle below.
                result = r < 0 ? r : int16_t(ERR_ROW_ACCESS);
            }
            break;
        }
        case FILL_CLIPBOARD: {
            DocRecord c;
            {
                DocScope rec(Clip().image);
                if (!rec) {
                    result = ERR_INVALID_PARAMETER;
                    break;
                }
                c = *rec.Get();
            }
            int16_t source = c.image;
            bool converted = false;
            // FillWithTile refuses a tile of another pixel size, so differing types are converted.
            // A black and white image also converts an indexed tile that is not black and white,
            // although the types agree.
            if (c.imageType != d.imageType ||
                (d.imageType == IMAGE_INDEXED && d.subtype == IMAGE_BLACK_WHITE && c.subtype != IMAGE_BLACK_WHITE)) {
                source = d.imageType == IMAGE_INDEXED && d.subtype == IMAGE_BLACK_WHITE && Clip().isBilevel
                             ? BilevelFromRgb(c.image)
                             : PasteConvertType(c.image, int16_t(c.imageType), int16_t(d.imageType), c.palette);
                if (source < 1) {
                    result = source;
                    break;
                }
                converted = true;
            }
            result = FillDestination(replaced, templ, inPlace, width, height);
            if (result >= 1) {
                const int16_t r = FillWithTile(result, source, x, y, fs.startedFromSelection != 0);
                if (r != 1) {
                    if (!inPlace) BufFree(result);
                    result = r;
                }
            }
            // Only a converted tile belongs to this call; otherwise source is the clipboard's own
            // image and must survive.
            if (converted) BufFree(source);
            break;
        }
        default:
            result = ERR_INVALID_PARAMETER;
            break;
    }
    if (result < 1) {
        ShowError(view, result);
        return 0;
    }
    BufSetModified(result, BI_MODIFIED, 1);
    BufSetModified(d.image, BI_MODIFIED, 1);
    {
        DocScope rec(doc);
        if (masked) rec->floating = result;
        else rec->image = result;
    }
    if (masked) RepaintSelection(view, x, y, width, height);
    else DocInvalidateViews(view, TRUE, FALSE, nullptr, TRUE);
    // In place both handles are equal and there is nothing to hand over. Otherwise the old buffer
    // has left the record and goes to undo, or is freed when undo is off.
    if (result != replaced) {
        if (undoOn) FillUndoBegin(doc, replaced);
        else if (replaced > 0) BufFree(replaced);
    }
    return 0;
}

int16_t FillUndoBegin(int16_t doc, int16_t replaced) noexcept
{
    if (Undo().state == UNDO_OFF) return 0;
    // The reset must come first, so that it acts on the previous record and not on the one written
    // below.
    UndoReset(UNDO_RESET_DISCARD);
    UndoRecord& u = Undo();
    u.document = doc;
    u.state = UNDO_AVAILABLE;
    u.kind = UNDO_KIND_CALLBACK;
    u.saved = replaced;
    u.callback = FillUndoProc;
    u.label = CMD_EDIT_FILL;
    return 1;
}

// Undo and redo are the same exchange. A saved value of 0 marks a discarded record, so a second
// discard does not free the buffer twice.
int16_t FillUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record || record->saved == 0) return 0;
    if (type == UNDO_CALLBACK_DISCARD) {
        if (record->saved > 0) BufFree(record->saved);
        record->saved = 0;
        return 1;
    }
    if (type != UNDO_CALLBACK_SWAP) return 0;
    const int16_t doc = record->document;
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
        // Document and undo record trade buffers, so each buffer keeps one owner and another swap
        // brings the fill back.
        if (d.mask > 0) {
            rec->floating = record->saved;
            record->saved = d.floating;
        } else {
            rec->image = record->saved;
            record->saved = d.image;
        }
    }
    const HWND view = ActiveView();
    // The exchange is already complete; the active view matters only for repainting.
    if (view && ViewGetDoc(view) == doc) {
        if (d.mask > 0) RepaintSelection(view, d.selX, d.selY, d.selWidth, d.selHeight);
        else DocInvalidateViews(view, TRUE, FALSE, nullptr, TRUE);
    }
    return 1;
}

}  // namespace fotrel
