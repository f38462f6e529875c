// The editor's own clipboard image: Copy into it, Paste As and Paste Into
// out of it with the type conversions, the Paste Into clip and its end, and
// the merge of a document's floating pixels over all rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "edit.h"
#include "edit_internal.h"
#include "editor/display/display.h"
#include "editor/selection/selection.h"
#include "editor/shell/shell.h"
#include "windows.h"

namespace fotrel {

using namespace editinternal;

namespace {

thread_local ClipboardState clipboard{};

constexpr int32_t POSITION_LIMIT = 32759;
constexpr int16_t ERR_NOT_A_PASTE = -53;   // the paste was asked for with another command

// The palette's entries (at least one), or an empty vector.
std::vector<PALETTEENTRY> Entries(HPALETTE palette) noexcept
{
    std::vector<PALETTEENTRY> entries;
    if (!palette) return entries;
    const UINT n = GetPaletteEntries(palette, 0, 0, nullptr);
    if (n == 0) return entries;
    entries.resize(n);
    if (GetPaletteEntries(palette, 0, n, entries.data()) != n) entries.clear();
    return entries;
}

// Maps every 8-bit pixel of buffer through the palette into a new buffer of
// 24 bits (rgb) or 8 bits (gray). Indices past the palette stand for black.
int16_t MapThroughPalette(int16_t buffer, HPALETTE palette, bool rgb) noexcept
{
    const std::vector<PALETTEENTRY> entries = Entries(palette);
    if (entries.empty()) return ERR_NO_MEMORY;
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(buffer, &width, &height, &bpp) != 1 || bpp != 1) return ERR_INVALID_PARAMETER;
    const int16_t out = BufCreate(rgb ? 24 : 8, int16_t(width), int16_t(height), 1, 4, 0);
    if (out < 1) return out;
    std::vector<BYTE> lookup(256 * 3, 0);
    for (size_t i = 0; i < entries.size() && i < 256; ++i) {
        lookup[i * 3] = entries[i].peRed;
        lookup[i * 3 + 1] = entries[i].peGreen;
        lookup[i * 3 + 2] = entries[i].peBlue;
    }
    const bool wait = width > 128 && height > 128 && Shell().progressEnabled;
    const HCURSOR previous = wait ? SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT))) : HCURSOR{};
    int16_t result = 1;
    {
        RowScope in(buffer, 0, ROW_READ);
        RowScope dst(out, 0, ROW_WRITE);
        result = in.Result() != 1 ? in.Result() : dst.Result();
        for (WORD y = 0; result == 1 && y < height; ++y) {
            auto s = in.Next();
            auto d = dst.Next();
            if (s.empty() || d.empty()) {
                result = ERR_ROW_ACCESS;
                break;
            }
            for (WORD x = 0; x < width; ++x) {
                const BYTE* e = &lookup[size_t(s[x]) * 3];
                if (rgb) {
                    d[x * 3] = e[0], d[x * 3 + 1] = e[1], d[x * 3 + 2] = e[2];
                } else {
                    d[x] = BYTE((30 * e[0] + 59 * e[1] + 11 * e[2]) / 100);
                }
            }
        }
        if (result == 1) result = dst.End();
    }
    if (wait) SetCursor(previous);
    if (result != 1) {
        BufFree(out);
        return result < 0 ? result : int16_t(ERR_ROW_ACCESS);
    }
    return out;
}

// Whether a tool press or a command ends a pending Paste Into.
bool FinishesClip(UINT message, WORD id) noexcept
{
    if (message == WM_LBUTTONDOWN) {
        const int16_t tool = Shell().currentTool;
        return tool > 32 || tool == 20;
    }
    if (message != WM_COMMAND) return false;
    if ((id >= 4897 && id <= 4904) || (id >= 16400 && id <= 16512) || (id >= 4368 && id <= 4448)) return true;
    static constexpr WORD ids[] = {4129, 4130, 4144, 4160, 4176, 8224, 8240, 8256,
                                   8257, 8272, 8273, 8277, 8280, 8281, 8296, 8297};
    return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

void FreePasteControl(int16_t doc) noexcept
{
    DocScope rec(doc);
    if (rec && rec->pasteControl) {
        GlobalFree(rec->pasteControl);
        rec->pasteControl = HGLOBAL{};
    }
}

}  // namespace

ClipboardState& Clip() noexcept
{
    return clipboard;
}

int16_t ClipboardHasImage() noexcept
{
    if (IsClipboardFormatAvailable(CF_DIB)) return 1;
    if (!IsClipboardFormatAvailable(CF_BITMAP)) return 0;
    const HWND frame = Shell().frameWindow;
    if (!OpenClipboard(frame)) return 1;
    BITMAP bm{};
    const HBITMAP bitmap = HBITMAP(GetClipboardData(CF_BITMAP));
    const bool read = bitmap && GetObject(bitmap, int16_t(sizeof bm), &bm) != 0;
    CloseClipboard();
    // A monochrome bitmap gets the black-and-white palette beside it.
    if (read && bm.bmPlanes * bm.bmBitsPixel == 1 && !IsClipboardFormatAvailable(CF_PALETTE) &&
        OpenClipboard(frame)) {
        const HPALETTE palette = PaletteBlackWhite();
        if (palette && !SetClipboardData(CF_PALETTE, HANDLE(palette))) DeleteObject(palette);
        CloseClipboard();
    }
    return 1;
}

int16_t ClipboardImport() noexcept
{
    const int16_t doc = ReadClipboardImage(Shell().frameWindow);
    if (doc < 1) return doc;
    if (clipboard.image > 0 && clipboard.image != doc) DocFree(clipboard.image);
    clipboard.image = doc;
    return 1;
}

int16_t CopySelectionToClipboardImage(int16_t source) noexcept
{
    clipboard.isBilevel = false;
    DocRecord d;
    {
        DocScope rec(source);
        if (!rec) return 0;
        d = *rec.Get();
    }
    WORD imageWidth = 0, imageHeight = 0, bpp = 0;
    if (BufGetDims(d.image, &imageWidth, &imageHeight, &bpp) != 1) return ERR_INVALID_PARAMETER;
    const bool selected = d.selectionKind != SELKIND_NONE;
    const int16_t x = selected ? d.selX : int16_t(0), y = selected ? d.selY : int16_t(0);
    const int16_t width = selected ? d.selWidth : int16_t(imageWidth);
    const int16_t height = selected ? d.selHeight : int16_t(imageHeight);

    int16_t mask = DOC_NONE;
    if (d.selectionKind == SELKIND_OTHER) {
        mask = BufClone(d.mask, 0);
        if (mask < 1) return mask;
    }
    const int16_t pixels = d.floating > 0 ? BufClone(d.floating, 0) : BufCopyRect(d.image, 0, x, y, width, height);
    if (pixels < 1) {
        if (mask > 0) BufFree(mask);
        return pixels;
    }
    DocRecord header{};
    header.xResolution = d.xResolution;
    header.yResolution = d.yResolution;
    header.fileFormat = 1;
    header.compression = 1;
    header.imageType = d.imageType;
    header.subtype = d.subtype;
    const int16_t doc = DocCreate(&header, int16_t(bpp * 8), width, height, 1, 4, 0, pixels);
    if (doc < 1) {
        BufFree(pixels);
        if (mask > 0) BufFree(mask);
        return doc;
    }
    if (d.imageType == IMAGE_INDEXED) {
        if (d.subtype == IMAGE_BLACK_WHITE) clipboard.isBilevel = true;
        const HPALETTE palette = d.palette ? PaletteCopy(d.palette) : HPALETTE{};
        if (!palette) {
            if (mask > 0) BufFree(mask);
            DocFree(doc);
            clipboard.isBilevel = false;
            return ERR_NO_MEMORY;
        }
        DocScope rec(doc);
        rec->palette = palette;
    }
    if (d.selectionKind == SELKIND_OTHER) {
        // The selected pixels are merged over the background colour; the
        // mask stays with the clipboard image for the paste.
        int16_t background = 0;
        {
            NoProgress quiet;
            background = BufFillBackground(pixels, FALSE, width, height);
        }
        if (background < 1) {
            BufFree(mask);
            DocFree(doc);
            return ERR_NO_MEMORY;
        }
        {
            DocScope rec(doc);
            rec->selectionKind = SELKIND_OTHER;
            rec->floating = pixels;
            rec->image = background;
            rec->mask = mask;
            rec->selX = rec->selY = 0;
            rec->selWidth = width;
            rec->selHeight = height;
        }
        DocMergeFloating(doc);
        BufFree(pixels);
        DocScope rec(doc);
        rec->floating = DOC_NONE;
    }
    clipboard.image = doc;
    return 1;
}

int16_t PalIndexedToRgb(int16_t buffer, HPALETTE palette) noexcept
{
    return MapThroughPalette(buffer, palette, true);
}

int16_t PalIndexedToGray(int16_t buffer, HPALETTE palette) noexcept
{
    return MapThroughPalette(buffer, palette, false);
}

int16_t PasteConvertType(int16_t buffer, int16_t from, int16_t to, HPALETTE palette) noexcept
{
    if (to == IMAGE_RGB) {
        if (from == IMAGE_GRAY) return BufGrayToRgb(buffer, 0);
        if (from == IMAGE_INDEXED) return PalIndexedToRgb(buffer, palette);
        if (from == IMAGE_RGB) return BufClone(buffer, 0);
    } else if (to == IMAGE_GRAY) {
        if (from == IMAGE_RGB) return BufRgbToGray(buffer, 0);
        if (from == IMAGE_INDEXED) return PalIndexedToGray(buffer, palette);
        if (from == IMAGE_GRAY) return BufClone(buffer, 0);
    }
    return ERR_INVALID_PARAMETER;
}

int16_t BilevelFromRgb(int16_t buffer) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(buffer, &width, &height, &bpp) != 1 || bpp != 3) return ERR_INVALID_PARAMETER;
    const int16_t out = BufCreate(8, int16_t(width), int16_t(height), 1, 4, 0);
    if (out < 1) return out;
    int16_t result = 1;
    {
        RowScope in(buffer, 0, ROW_READ);
        RowScope dst(out, 0, ROW_WRITE);
        result = in.Result() != 1 ? in.Result() : dst.Result();
        for (WORD y = 0; result == 1 && y < height; ++y) {
            auto s = in.Next();
            auto d = dst.Next();
            if (s.empty() || d.empty()) {
                result = ERR_ROW_ACCESS;
                break;
            }
            for (WORD x = 0; x < width; ++x) d[x] = s[x * 3] == 255 ? 1 : 0;
        }
        if (result == 1) result = dst.End();
    }
    if (result != 1) {
        BufFree(out);
        return result < 0 ? result : int16_t(ERR_ROW_ACCESS);
    }
    return out;
}

int16_t DocMergeFloating(int16_t doc) noexcept
{
    int16_t image = 0, floating = 0, mask = 0;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        image = rec->image, floating = rec->floating, mask = rec->mask;
    }
    if (floating <= 0 || mask <= 0) return 0;
    WaitCursor wait;
    RowScope rows(image, 0, ROW_READWRITE);
    if (rows.Result() != 1) return rows.Result();
    ComposeState state{};
    if (SelComposeBegin(doc, 0, ROW_READ, &state) == 1) {
        // Rows above and below the floating pixels pass through unchanged.
        for (auto row = rows.Next(); !row.empty(); row = rows.Next()) SelComposeRow(&state, row.data());
        SelComposeEnd(&state);
    }
    const int16_t r = rows.End();
    return r < 0 ? r : int16_t(1);
}

int16_t PasteClipboardImage(HWND view, WORD id) noexcept
{
    if (id != CMD_EDIT_PASTE_AS && id != CMD_EDIT_PASTE_INTO) return ERR_NOT_A_PASTE;
    const int16_t undoType = id == CMD_EDIT_PASTE_AS ? SEL_UNDO_PASTE_AS : SEL_UNDO_PASTE_INSIDE;
    const int16_t doc = ViewGetDoc(view);
    DocRecord t;
    {
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        t = *rec.Get();
    }
    DocRecord c;
    {
        DocScope rec(clipboard.image);
        if (!rec) return ERR_INVALID_PARAMETER;
        c = *rec.Get();
    }
    WORD clipWidth = 0, clipHeight = 0, clipBpp = 0;
    if (BufGetDims(c.image, &clipWidth, &clipHeight, &clipBpp) != 1) return ERR_INVALID_PARAMETER;

    // The paste's mask: the clipboard image's own, or all selected.
    WORD kind = SELKIND_RECTANGLE;
    int16_t mask = 0;
    if (c.mask > 0) {
        kind = SELKIND_OTHER;
        mask = BufClone(c.mask, 0);
    } else {
        mask = BufCreate(8, int16_t(clipWidth), int16_t(clipHeight), 1, 4, 0);
        if (mask > 0 && BufFill(mask, 255) != 1) {
            BufFree(mask);
            mask = ERR_ROW_ACCESS;
        }
    }
    if (mask < 1) return mask;

    int16_t pixels = 0;
    if (c.imageType == t.imageType) pixels = BufClone(c.image, 0);
    else if (clipboard.isBilevel && t.imageType == IMAGE_INDEXED && t.subtype == IMAGE_BLACK_WHITE)
        pixels = BilevelFromRgb(c.image);
    else pixels = PasteConvertType(c.image, int16_t(c.imageType), int16_t(t.imageType), c.palette);
    if (pixels < 1) {
        BufFree(mask);
        return pixels;
    }
    WORD width = 0, height = 0, bpp = 0;
    BufGetDims(pixels, &width, &height, &bpp);

    const bool undoOn = Undo().state != UNDO_OFF;
    if (undoOn && !SelUndoBegin(view, undoType)) {
        BufFree(pixels);
        BufFree(mask);
        return 0;
    }
    if (t.floating > 0) SelCommitFloating(view, COMMIT_FREE_FLOATING);

    // The position: the selection's top-left, kept where the right or
    // bottom edge still fits the 16-bit coordinates.
    const bool selected = t.selectionKind != SELKIND_NONE;
    int32_t x = selected ? t.selX : 0, y = selected ? t.selY : 0;
    if (x + int32_t(width) < 0 || x + int32_t(width) > POSITION_LIMIT) x = POSITION_LIMIT + 1 - int32_t(width);
    if (y + int32_t(height) < 0 || y + int32_t(height) > POSITION_LIMIT) y = POSITION_LIMIT + 1 - int32_t(height);

    if (id == CMD_EDIT_PASTE_INTO) {
        PasteInsideReset();
        const int16_t clipMask = t.mask > 0 ? BufClone(t.mask, 0) : int16_t(ERR_NO_SELECTION);
        if (clipMask < 1) {
            BufFree(pixels);
            BufFree(mask);
            if (undoOn) SelUndoProc(SEL_UNDO_ROLLBACK, &Undo(), 0, 0);
            PasteInsideReset();
            return clipMask;
        }
        PasteInsideClip& p = PasteClip();
        p.targetDocument = doc;
        p.targetImage = t.image;
        p.x = t.selX, p.y = t.selY, p.width = t.selWidth, p.height = t.selHeight;
        p.pastedBuffer = pixels;
        p.targetView = view;
        p.clipMask = clipMask;
        p.rowState = 1;
    } else if (!undoOn) {
        DocDropSelection(doc);
    }
    if (selected) SelRemove(CanvasOf(view), TRUE);
    BufSetModified(t.image, BI_MODIFIED, 1);
    {
        DocScope rec(doc);
        rec->floating = pixels;
        rec->mask = mask;
        rec->selX = int16_t(x), rec->selY = int16_t(y);
        rec->selWidth = int16_t(width), rec->selHeight = int16_t(height);
        rec->selectionKind = kind;
        rec->floatingDetached = 1;
    }
    SelBuildOutline(view, 0);
    SelAntsStart(CanvasOf(view));
    const int16_t empty = SelDropIfEmpty(view);
    if (empty < 0) {
        ShowError(view, empty);
        if (undoOn) SelUndoProc(SEL_UNDO_ROLLBACK, &Undo(), 0, 0);
        PasteInsideReset();
        return 1;
    }
    if (t.floating > 0) RepaintSelection(view, t.selX, t.selY, t.selWidth, t.selHeight);
    RepaintSelection(view, int16_t(x), int16_t(y), int16_t(width), int16_t(height));
    return 1;
}

int16_t PasteInsideFinish(UINT message, WORD id) noexcept
{
    PasteInsideClip& p = PasteClip();
    if (p.clipMask <= 0) return 0;
    const HWND view = ActiveView();
    if (!view) return 0;
    if (!FinishesClip(message, id)) return 0;
    const int16_t doc = ViewGetDoc(view);
    DocRecord d;
    {
        DocScope rec(doc);
        if (!rec) return 0;
        d = *rec.Get();
    }
    if (d.image != p.targetImage) {
        // A Paste Into elsewhere ends the clip of the other document as it stands.
        if (message == WM_COMMAND && id == CMD_EDIT_PASTE_INTO) {
            const HWND other = p.targetView;
            const int16_t otherDoc = p.targetDocument;
            if (other && IsWindow(other)) SelCommitFloating(other, COMMIT_NO_REPAINT | COMMIT_RELIFT);
            PasteInsideReset();
            FreePasteControl(otherDoc);
        }
        return 0;
    }
    if (Undo().state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);
    WORD imageWidth = 0, imageHeight = 0, bpp = 0;
    BufGetDims(d.image, &imageWidth, &imageHeight, &bpp);
    const int16_t left = std::max<int16_t>(0, d.selX), top = std::max<int16_t>(0, d.selY);
    const int16_t right = int16_t(std::min<int32_t>(imageWidth, int32_t(d.selX) + d.selWidth));
    const int16_t bottom = int16_t(std::min<int32_t>(imageHeight, int32_t(d.selY) + d.selHeight));
    if (d.floating <= 0) {
        PasteInsideReset();
        return 0;
    }
    SelCommitFloating(view, COMMIT_NO_REPAINT);
    PasteInsideReset();
    FreePasteControl(doc);
    BufFree(d.floating);
    {
        DocScope rec(doc);
        rec->floating = DOC_NONE;
    }
    if (right <= left || bottom <= top) {
        SelRemove(CanvasOf(view), TRUE);
        return 1;
    }
    const int16_t pixels = BufCopyRect(d.image, 0, left, top, int16_t(right - left), int16_t(bottom - top));
    if (pixels < 1) {
        SelRemove(CanvasOf(view), TRUE);
        return pixels;
    }
    const bool clipped = left != d.selX || top != d.selY || right - left != d.selWidth || bottom - top != d.selHeight;
    if (clipped) {
        const int16_t mask = BufCopyRect(d.mask, 0, int16_t(left - d.selX), int16_t(top - d.selY),
                                         int16_t(right - left), int16_t(bottom - top));
        if (mask < 1) {
            BufFree(pixels);
            SelRemove(CanvasOf(view), TRUE);
            return mask;
        }
        BufFree(d.mask);
        DocScope rec(doc);
        rec->mask = mask;
        rec->selX = left, rec->selY = top;
        rec->selWidth = int16_t(right - left), rec->selHeight = int16_t(bottom - top);
    }
    {
        DocScope rec(doc);
        rec->floating = pixels;
    }
    if (clipped) SelBuildOutline(view, 0);
    return 1;
}

}  // namespace fotrel
