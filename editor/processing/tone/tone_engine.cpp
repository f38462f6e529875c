// The tone engine: the adjustment target, the histogram, the lookup tables
// and their application to the image's pixels or palette with undo, and the
// document palette's replacement.
#include <algorithm>
#include <cstring>

#include "editor/display/display.h"
#include "editor/formats/formats.h"
#include "editor/processing/tone/tone.h"
#include "editor/processing/tone/tone_internal.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "editor/tools/tools.h"
#include "kernel/memory.h"

namespace fotrel {

namespace {

// Counts the target's levels into histogram channels and carries tone changes to the image through
// 256-byte lookup tables. ToneLutAlloc starts a set of identity tables, callers edit them through
// ToneLutTable, ToneLutCompose folds the master into the colour tables, and ApplyLutToImage writes
// the outcome as a new pixel buffer for RGB and gray or as a new palette for other types. Palette
// changes go through DocSetPalette, which hands back the old palette so that PaletteInstall can
// keep it for undo. The target and the engine state are shared by these functions but separate for
// each thread.
thread_local AdjustTarget target{};
thread_local ToneEngine engine{};

constexpr WORD IDS_HISTOGRAM_PROGRESS = 1059;  // " Calculating histogram..."
// A command label that PaletteInstall exchanges for a string-based undo label; other labels pass
// through unchanged.
constexpr WORD LABEL_BRIGHT_CONTRAST = 16448;
constexpr WORD IDS_BRIGHT_CONTRAST = 79;  // "Brightness && Contrast"

// Clears the caller's handle after freeing, so a second call on the same variable does nothing.
void FreeBlock(HGLOBAL& h) noexcept
{
    if (h) GlobalFree(h);
    h = HGLOBAL{};
}

// These types keep palette indices in their pixels, so their histogram needs the palette entries
// as well as the rows.
bool IsIndexed(int16_t type) noexcept
{
    return type == IMAGE_INDEXED || type == IMAGE_INDEXED16 || type == IMAGE_SCREEN16;
}

// Counts the rows of the target into the channels; 0, or the failure.
int16_t CountRows(const AdjustTarget& t, DWORD* channels, const PALETTEENTRY* entries,
                  WORD entryCount) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    BufGetDims(t.image, &width, &height, &bpp);
    // The image and the mask are read in step, so row y of the mask decides which pixels of image
    // row y are counted.
    RowScope rows(t.image, 0, ROW_READ);
    if (rows.Result() != 1) return ERR_READ;
    RowCursor maskCursor{};
    const bool masked = t.mask > 0 && RowBegin(t.mask, 0, ROW_READ, &maskCursor) == 1;
    if (t.mask > 0 && !masked) return ERR_READ;
    int16_t result = 0;
    ProgressBegin(IDS_HISTOGRAM_PROGRESS, nullptr, height, TRUE);
    for (WORD y = 0; y < height; ++y) {
        const auto row = rows.Next();
        const BYTE* mask = masked ? RowNext(&maskCursor) : nullptr;
        if (row.empty() || (masked && !mask)) {
            result = ERR_READ;
            break;
        }
        if (t.type == IMAGE_RGB)
            HistogramCountRgb(channels, row.data(), mask, width);
        else if (t.type == IMAGE_GRAY)
            HistogramCountGray(channels, row.data(), mask, width);
        else
            HistogramCountIndexed(channels, row.data(), mask, width, entries, entryCount);
        // A cancelled or failed count leaves the loop by break rather than return, because the
        // progress display and the mask cursor opened above must still be closed below.
        if (ProgressStep(y)) {
            result = ERR_CANCELLED;
            break;
        }
    }
    ProgressEnd(TRUE);
    if (masked) RowEnd(&maskCursor);
    return result;
}

}  // namespace

AdjustTarget& Target() noexcept
{
    return target;
}

ToneEngine& Tone() noexcept
{
    return engine;
}

HWND ToneActiveView() noexcept
{
    return Shell().activeView;
}

// Gives 0 when no view is active, so callers get a document number without testing the view first.
int16_t ToneActiveDoc() noexcept
{
    const HWND view = ToneActiveView();
    return view ? ViewGetDoc(view) : int16_t(0);
}

void ToneRepaintTarget() noexcept
{
    const HWND view = ToneActiveView();
    if (!view) return;
    const AdjustTarget& t = target;
    RECT r{t.left, t.top, t.right, t.bottom};
    // PrepareAdjustTarget leaves the rectangle at zero when there is no selection, which is how an
    // unselected target comes to repaint as a whole.
    const bool whole = t.right <= t.left || t.bottom <= t.top;
    DocInvalidateViews(view, TRUE, FALSE, whole ? nullptr : &r, FALSE);
}

// ===========================================================================
// Target

int16_t PrepareAdjustTarget(HWND view, AdjustTarget* t) noexcept
{
    if (!t) return ERR_INVALID_PARAMETER;
    *t = AdjustTarget{};
    const int16_t doc = ViewGetDoc(view);
    t->type = ViewImageType(view);
    DocRecord d{};
    {
        // The record is copied out and its scope closed before DocCopyRect works on the same
        // document below; the copy in d is then used for the rest of the method.
        DocScope rec(doc);
        if (!rec) return ERR_INVALID_PARAMETER;
        d = *rec.Get();
    }
    t->palette = d.palette;
    // Without a selection mask the target is the document's own image, with mask and rectangle
    // left at zero.
    if (d.mask <= 0) {
        t->image = d.image;
        return 0;
    }
    // With a selection, the adjustment works on floating pixels. If none exist yet, the selected
    // rectangle is copied and recorded in the document as its floating image, so the document and
    // the target name the same buffer.
    if (d.floating <= 0) {
        const int16_t copy = DocCopyRect(doc, d.selX, d.selY, d.selWidth, d.selHeight);
        if (copy < 1) {
            ShowErrorCode(Shell().frameWindow, copy, DWORD(0), DWORD(0));
            return copy;
        }
        DocScope rec(doc);
        if (rec) rec->floating = copy;
        d.floating = copy;
    }
    t->image = d.floating;
    t->mask = d.mask;
    t->left = d.selX;
    t->top = d.selY;
    // Right and bottom are exclusive: a selection at x 10 with width 50 gives left 10 and right
    // 60.
    t->right = int16_t(d.selX + d.selWidth);
    t->bottom = int16_t(d.selY + d.selHeight);
    return 0;
}

// ===========================================================================
// Histogram

void HistogramCountRgb(DWORD* channels, const BYTE* row, const BYTE* mask, WORD width) noexcept
{
    // Each channel is a run of HIST_ENTRIES counters in one block, and the pixel bytes are taken
    // in red, green, blue order. The combined channel at the start of the block is left to
    // HistogramFinish.
    DWORD* red = channels + HIST_ENTRIES * HIST_RED;
    DWORD* green = channels + HIST_ENTRIES * HIST_GREEN;
    DWORD* blue = channels + HIST_ENTRIES * HIST_BLUE;
    for (WORD x = 0; x < width; ++x, row += 3) {
        // Colour selections count their soft edge from 127 up.
        if (mask && mask[x] < 127) continue;
        ++red[row[0]];
        ++green[row[1]];
        ++blue[row[2]];
    }
}

// Gray images have a single channel, so the counters start at the beginning of the block. With a
// mask, a pixel counts from mask value 128 up.
void HistogramCountGray(DWORD* channels, const BYTE* row, const BYTE* mask, WORD width) noexcept
{
    for (WORD x = 0; x < width; ++x)
        if (!mask || mask[x] >= 128) ++channels[row[x]];
}

// Counts the colours the indices stand for, not the indices themselves: two palette entries with
// the same red value add to the same red counter.
void HistogramCountIndexed(DWORD* channels, const BYTE* row, const BYTE* mask, WORD width,
                           const PALETTEENTRY* entries, WORD entryCount) noexcept
{
    DWORD* red = channels + HIST_ENTRIES * HIST_RED;
    DWORD* green = channels + HIST_ENTRIES * HIST_GREEN;
    DWORD* blue = channels + HIST_ENTRIES * HIST_BLUE;
    for (WORD x = 0; x < width; ++x) {
        if (mask && mask[x] < 128) continue;
        // An index beyond the palette stands for black.
        const PALETTEENTRY e = row[x] < entryCount ? entries[row[x]] : PALETTEENTRY{0, 0, 0, 0};
        ++red[e.peRed];
        ++green[e.peGreen];
        ++blue[e.peBlue];
    }
}

void HistogramFinish(DWORD* channels, WORD channelCount) noexcept
{
    // The combined channel is the sum of red, green and blue at each level, so one counted pixel
    // adds three to its total. It must be filled before the loop below, which looks for the
    // extremes of that channel too.
    if (channelCount == 4)
        for (int v = 0; v < 256; ++v)
            channels[v] = channels[HIST_ENTRIES * HIST_RED + v] + channels[HIST_ENTRIES * HIST_GREEN + v] +
                          channels[HIST_ENTRIES * HIST_BLUE + v];
    for (WORD c = 0; c < channelCount; ++c) {
        DWORD* ch = channels + HIST_ENTRIES * c;
        DWORD most = 0, least = 0xFFFFFFFF;
        DWORD mostLevel = 0, leastLevel = 0;
        for (DWORD v = 0; v < 256; ++v) {
            // The strict comparisons keep the lowest level on a tie. With counts 5, 9, 9 at levels
            // 0, 1, 2 and smaller ones above, the most frequent level is 1. A channel with no
            // counts gives level 0 for both extremes.
            if (ch[v] > most) most = ch[v], mostLevel = v;
            if (ch[v] < least) least = ch[v], leastLevel = v;
        }
        // What is stored is the level at which the extreme occurs, not the count found there.
        ch[HIST_MOST] = mostLevel;
        ch[HIST_LEAST] = leastLevel;
    }
}

// Packs the lowest and highest occupied levels into one word, low level in the high byte: levels
// 16 to 235 give 16 * 256 + 235 = 4331. A channel without counts gives low 255 and high 0, a
// reversed range that a caller can tell from a real one.
WORD HistogramRangeOf(const DWORD* channel) noexcept
{
    int low = -1, high = -1;
    for (int v = 0; v < 256; ++v)
        if (channel[v]) {
            if (low < 0) low = v;
            high = v;
        }
    if (low < 0) return WORD(255 * 256);
    return WORD(low * 256 + high);
}

// Replaces the engine's histogram with a new count of the target and returns 0, or 1 on failure.
// The old histogram is freed first, so after a failure or a cancel there is none. Pending undo is
// discarded before counting starts.
int16_t HistogramCompute(AdjustTarget* t) noexcept
{
    if (!t) return 1;
    HCURSOR previous = SetCursor(Shell().waitCursor);
    UndoReset(UNDO_RESET_DISCARD);
    HistogramFree();
    const WORD channelCount = t->type == IMAGE_GRAY ? 1 : 4;
    // The block must start at zero because the counting functions only increment. The factor 4 is
    // the size of a DWORD counter.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(HIST_ENTRIES) * 4 * channelCount);
    int16_t result = block ? 0 : ERR_NO_MEMORY;
    HGLOBAL entriesBlock{};
    WORD entryCount = 0;
    if (result == 0 && IsIndexed(t->type)) {
        entryCount = t->palette ? WORD(GetPaletteEntries(t->palette, 0, 0, nullptr)) : 0;
        // At least one entry is allocated, because a missing or empty palette would otherwise ask
        // for a movable block of zero bytes, which cannot be locked for use.
        entriesBlock =
            GlobalAlloc(GMEM_MOVEABLE, DWORD(std::max<WORD>(entryCount, 1)) * sizeof(PALETTEENTRY));
        if (!entriesBlock) result = ERR_NO_MEMORY;
    }
    if (result == 0) {
        auto* channels = static_cast<DWORD*>(GlobalLock(block));
        auto* entries = entriesBlock ? static_cast<PALETTEENTRY*>(GlobalLock(entriesBlock)) : nullptr;
        if (entries && entryCount) GetPaletteEntries(t->palette, 0, entryCount, entries);
        result = channels ? CountRows(*t, channels, entries, entryCount) : int16_t(ERR_NO_MEMORY);
        if (result == 0) HistogramFinish(channels, channelCount);
        if (entries) GlobalUnlock(entriesBlock);
        if (channels) GlobalUnlock(block);
    }
    FreeBlock(entriesBlock);
    SetCursor(previous);
    // Cancelling is the user's choice, so it frees the block without showing an error, though the
    // caller still receives 1.
    if (result != 0) {
        FreeBlock(block);
        if (result != ERR_CANCELLED) ShowErrorCode(Shell().frameWindow, result, DWORD(0), DWORD(0));
        return 1;
    }
    // The block stays locked while it exists, so readers may keep its pointer until HistogramFree.
    engine.histogram = block;
    engine.histogramData = static_cast<DWORD*>(GlobalLock(block));
    engine.histogramChannels = channelCount;
    return 0;
}

// Ends the validity of pointers handed out by HistogramChannel. The lock is released before the
// block is freed, and calling it with no histogram is harmless.
void HistogramFree() noexcept
{
    if (engine.histogramData) GlobalUnlock(engine.histogram);
    engine.histogramData = nullptr;
    FreeBlock(engine.histogram);
    engine.histogramChannels = 0;
}

// Null means no histogram or a channel that this one lacks; a gray histogram has channel 0 alone.
// The pointer belongs to the engine and must not be kept past HistogramFree or the next
// HistogramCompute.
const DWORD* HistogramChannel(int16_t channel) noexcept
{
    if (!engine.histogramData || channel < 0 || channel >= int16_t(engine.histogramChannels)) return nullptr;
    return engine.histogramData + HIST_ENTRIES * channel;
}

// Without a histogram the answer is 255, which unpacks to low 0 and high 255, the full range.
WORD HistogramRange(int16_t channel) noexcept
{
    const DWORD* ch = HistogramChannel(channel);
    return ch ? HistogramRangeOf(ch) : WORD(255);
}

// ===========================================================================
// Lookup tables

// The tables' block stays locked while it exists (ToneLutTable hands out its pointer).
void LutRelease() noexcept
{
    if (engine.lutData) GlobalUnlock(engine.lut);
    engine.lutData = nullptr;
    FreeBlock(engine.lut);
}

// Starts a new set of tables, one for gray or four for colour, and returns 1, or 0 after showing
// the error. Earlier table pointers become invalid because the old block is released first.
int16_t ToneLutAlloc(bool gray) noexcept
{
    LutRelease();
    const WORD tables = gray ? 1 : 4;
    engine.lut = GlobalAlloc(GMEM_MOVEABLE, DWORD(tables) * 256);
    // The new tables have not been previewed yet, so the compositor is detached from the earlier
    // ones.
    engine.previewOn = false;
    ComposePreview().document = 0;
    if (!engine.lut) {
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return 0;
    }
    engine.lutGray = gray;
    engine.lutData = static_cast<BYTE*>(GlobalLock(engine.lut));
    if (!engine.lutData) {
        LutRelease();
        ShowErrorCode(Shell().frameWindow, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return 0;
    }
    // Identity tables map each level to itself, so applying them before any edit changes nothing.
    for (WORD t = 0; t < tables; ++t)
        for (int v = 0; v < 256; ++v) engine.lutData[t * 256 + v] = BYTE(v);
    engine.previewDoc = ToneActiveDoc();
    return 1;
}

// Bounds the table number by the kind of set: a gray set has table 0 alone, a colour set has
// tables 0 to 3. The pointer is good until LutRelease.
BYTE* ToneLutTable(int16_t table) noexcept
{
    if (!engine.lutData || table < 0 || table >= (engine.lutGray ? 1 : 4)) return nullptr;
    return engine.lutData + 256 * table;
}

// The channel's own curve is applied first and the master second: if red maps 100 to 120 and the
// master maps 120 to 150, red ends up mapping 100 to 150. The colour tables are overwritten while
// the master stays, so a second call on the same tables would apply the master twice.
void ToneLutCompose() noexcept
{
    if (!engine.lut || engine.lutGray) return;
    BYTE* master = ToneLutTable(LUT_MASTER);
    for (int16_t t = LUT_RED; t <= LUT_BLUE; ++t) {
        BYTE* table = ToneLutTable(t);
        for (int v = 0; v < 256; ++v) table[v] = master[table[v]];
    }
}

void ToneLutFree() noexcept
{
    LutRelease();
    // The preview is detached before the repaint, so the views are drawn again without the tables'
    // effect.
    if (engine.previewOn) {
        engine.previewOn = false;
        ComposePreview().document = 0;
        ToneRepaintTarget();
    }
}

// Each byte is read before its own position is written, so dst and src may be the same row.
void LutApplyGray(BYTE* dst, const BYTE* src, WORD width, const BYTE* table) noexcept
{
    for (WORD x = 0; x < width; ++x) dst[x] = table[src[x]];
}

void LutApplyRgb(BYTE* dst, const BYTE* src, WORD width, const BYTE* red, const BYTE* green,
                 const BYTE* blue) noexcept
{
    for (WORD x = 0; x < width; ++x, src += 3, dst += 3) {
        dst[0] = red[src[0]];
        dst[1] = green[src[1]];
        dst[2] = blue[src[2]];
    }
}

// Builds a changed copy and leaves the given palette alone; the caller owns the result. A gray set
// sends all three components through its single table.
HPALETTE PalApplyLut(HPALETTE palette) noexcept
{
    if (!palette || !engine.lut) return HPALETTE{};
    const BYTE* r = ToneLutTable(engine.lutGray ? LUT_GRAY : LUT_RED);
    const BYTE* g = ToneLutTable(engine.lutGray ? LUT_GRAY : LUT_GREEN);
    const BYTE* b = ToneLutTable(engine.lutGray ? LUT_GRAY : LUT_BLUE);
    return PaletteMap(palette, [&](PALETTEENTRY& e) noexcept {
        e.peRed = r[e.peRed];
        e.peGreen = g[e.peGreen];
        e.peBlue = b[e.peBlue];
    });
}

// Leaves the source image untouched. A positive return is the new buffer, which the caller then
// owns; on failure the partly written buffer is freed here.
int16_t ToneLutToBuffer(int16_t image, WORD progressText) noexcept
{
    if (!engine.lut) return ERR_INVALID_PARAMETER;
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(image, &width, &height, &bpp) != 1) return ERR_INVALID_PARAMETER;
    // BufGetDims gives bytes per pixel here, while BufCreate is passed bits: 3 bytes become 24.
    const int16_t out = BufCreate(int16_t(bpp * 8), int16_t(width), int16_t(height), 1, 4, BUF_ANY);
    if (out < 1) return out;
    int16_t result = 1;
    {
        RowScope in(image, 0, ROW_READ), dst(out, 0, ROW_WRITE);
        if (in.Result() != 1 || dst.Result() != 1) result = ERR_READ;
        const BYTE* r = ToneLutTable(engine.lutGray ? LUT_GRAY : LUT_RED);
        const BYTE* g = ToneLutTable(engine.lutGray ? LUT_GRAY : LUT_GREEN);
        const BYTE* b = ToneLutTable(engine.lutGray ? LUT_GRAY : LUT_BLUE);
        ProgressBegin(progressText, nullptr, height, TRUE);
        for (WORD y = 0; result == 1 && y < height; ++y) {
            const auto s = in.Next();
            const auto d = dst.Next();
            if (s.empty() || d.empty()) {
                result = ERR_READ;
                break;
            }
            if (bpp == 3)
                LutApplyRgb(d.data(), s.data(), width, r, g, b);
            else
                LutApplyGray(d.data(), s.data(), width, r);
            if (ProgressStep(y)) result = ERR_CANCELLED;
        }
        ProgressEnd(TRUE);
        // Closing the output can fail as well, so its result is checked before the buffer counts
        // as complete.
        if (result == 1 && dst.End() != 1) result = ERR_WRITE;
    }
    if (result != 1) {
        BufFree(out);
        return result;
    }
    BufSetModified(out, BI_MODIFIED, 1);
    return out;
}

// Applies the tables for good, after discarding the earlier undo. The new buffer passes to
// ToneInstallBuffer, which frees it if installation fails.
void ApplyLutToImage(WORD progressText, WORD label) noexcept
{
    if (!engine.lut) return;
    HCURSOR previous = SetCursor(Shell().waitCursor);
    UndoReset(UNDO_RESET_DISCARD);
    int16_t result = 1;
    if (target.type == IMAGE_RGB || target.type == IMAGE_GRAY) {
        const int16_t out = ToneLutToBuffer(target.image, progressText);
        result = out < 1 ? out : ToneInstallBuffer(out, label);
    } else {
        // For other types only the palette changes; the pixel indices stay as they are, so there
        // is no row pass and no progress display.
        const HPALETTE changed = PalApplyLut(target.palette);
        if (changed) {
            PaletteInstall(changed, label);
            BufSetModified(target.image, BI_MODIFIED, 1);
        } else {
            result = ERR_NO_MEMORY;
        }
    }
    SetCursor(previous);
    if (result < 0 && result != ERR_CANCELLED) ShowErrorCode(Shell().frameWindow, result, DWORD(0), DWORD(0));
}

// ===========================================================================
// Palettes

void ViewsSetPalette(HPALETTE palette) noexcept
{
    const HWND view = ToneActiveView();
    if (!view) return;
    HWND windows[64];
    const int16_t n = DocCountViews(view, windows);
    if (n <= 0) {
        ViewSetPalette(view, palette);
        return;
    }
    // The index is held to 64 because that is the size of the window array, whatever count
    // DocCountViews returns.
    for (int16_t i = 0; i < n && i < 64; ++i) ViewSetPalette(windows[i], palette);
}

// Gives the document a new palette and returns the one it held, or null if the record could not be
// opened. The old palette is not deleted here: the caller must keep it, delete it or know that it
// is held elsewhere.
HPALETTE DocSetPalette(HPALETTE palette) noexcept
{
    HCURSOR previous = SetCursor(Shell().waitCursor);
    const HWND view = ToneActiveView();
    const int16_t doc = ToneActiveDoc();
    HPALETTE old{};
    {
        DocScope rec(doc);
        if (rec) {
            old = rec->palette;
            rec->palette = palette;
            // The gamma-corrected copy belonged to the old palette.
            if (rec->gammaPalette && rec->gammaPalette != old && rec->gammaPalette != palette)
                DeleteObject(rec->gammaPalette);
            rec->gammaPalette = HPALETTE{};
            rec->gammaSource = HPALETTE{};
        }
    }
    // The views receive the new palette only when the display is not using the system palette; the
    // colour controls are updated either way.
    if (!DispState().systemPalette) ViewsSetPalette(palette);
    PaintColors().palette = palette;
    ColorSnapToPalette(palette);
    if (view) DocInvalidateViews(view, TRUE, FALSE, nullptr, FALSE);
    SetCursor(previous);
    return old;
}

void PaletteInstall(HPALETTE palette, WORD label) noexcept
{
    const HPALETTE old = DocSetPalette(palette);
    UndoRecord& u = Undo();
    if (u.state == UNDO_OFF) {
        // With undo off nothing else keeps the old palette, so it is deleted, and the target's
        // handle is cleared so that it cannot name a deleted object.
        if (old && old != palette) DeleteObject(old);
        target.palette = HPALETTE{};
    } else {
        u.document = ToneActiveDoc();
        u.state = UNDO_AVAILABLE;
        u.label = label == LABEL_BRIGHT_CONTRAST ? WORD(UNDO_LABEL_STRING + IDS_BRIGHT_CONTRAST) : label;
        u.kind = UNDO_KIND_CALLBACK;
        u.callback = PaletteUndoProc;
        // The undo record now owns the old palette. Its handle travels as a signed 16-bit value
        // and is read back through WORD, so 0x8F12 is stored as a negative number and still
        // returns as 0x8F12.
        u.saved = int16_t(WORD(old));
    }
    const HWND view = ToneActiveView();
    if (view) BufSetModified(int16_t(ViewGetInfo(view, VI_IMAGE)), BI_MODIFIED, 1);
}

// Handles the two requests an undo record makes of its saved palette. A swap exchanges the saved
// and current palettes, so the same call serves both undo and redo; a discard deletes the saved
// one and clears the field so it cannot be deleted twice.
int16_t PaletteUndoProc(int16_t type, UndoRecord* record, int16_t, int16_t) noexcept
{
    if (!record) return 0;
    const HPALETTE saved{WORD(record->saved)};
    if (type == UNDO_CALLBACK_DISCARD) {
        if (saved) DeleteObject(saved);
        record->saved = 0;
        return 1;
    }
    if (type == UNDO_CALLBACK_SWAP) {
        const HPALETTE current = DocSetPalette(saved);
        record->saved = int16_t(WORD(current));
        ViewSyncIndexedColors();
        return 1;
    }
    return 0;
}

// Returns a new palette with each component mirrored around the middle, for example 200 to 55, and
// leaves the source unchanged. Inverting the result again restores the original colours.
HPALETTE PalInvert(HPALETTE palette) noexcept
{
    return PaletteMap(palette, [](PALETTEENTRY& e) noexcept {
        e.peRed = BYTE(255 - e.peRed);
        e.peGreen = BYTE(255 - e.peGreen);
        e.peBlue = BYTE(255 - e.peBlue);
    });
}

}  // namespace fotrel
