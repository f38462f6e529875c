// The paint colours: setting them, the swatch refresh, snapping them to an
// indexed palette, and the solid colour rows that the swatch and the fill
// commands use.
#include <algorithm>
#include <cstring>

#include "editor/document/document.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// Stands in for the module's record when PaintColors finds no instance state.
thread_local PaintColorRecord looseColors{};

void ColorsReset() noexcept
{
    looseColors = PaintColorRecord{};
}
const DesktopResetHookRegistration resetColors(ColorsReset, HOOK_ORDER_MEMORY - 2);

COLORREF EntryColour(const PALETTEENTRY& e) noexcept
{
    return RGB(e.peRed, e.peGreen, e.peBlue);
}

// The nearest palette entry to a colour: its index and its colour.
WORD Snap(HPALETTE palette, COLORREF* colour) noexcept
{
    const UINT index = GetNearestPaletteIndex(palette, *colour);
    PALETTEENTRY e{};
    if (GetPaletteEntries(palette, index, 1, &e) == 1) *colour = EntryColour(e);
    return WORD(index);
}

// Rewrites the two-colour image: index 0, and 1 in the front square.
void RewriteTwoColour(int16_t buffer) noexcept
{
    const int16_t width = BufGetInfo(buffer, BI_WIDTH), height = BufGetInfo(buffer, BI_HEIGHT);
    if (width <= 0 || height <= 0) return;
    RowScope rows(buffer, 0, ROW_WRITE);
    if (rows.Result() != 1) return;
    // In a 30 by 30 image the front square covers rows 11 to 29 and columns 10 to 29; everything
    // else is index 0. The row size also bounds the fill, in case a row is shorter than the width.
    for (int16_t y = 0; y < height; ++y) {
        const std::span<BYTE> row = rows.Next();
        if (row.empty()) return;
        std::fill(row.begin(), row.end(), BYTE(0));
        if (y <= height / 3) continue;
        for (size_t x = size_t(width / 3); x < size_t(width) && x < row.size(); ++x) row[x] = 1;
    }
}

}  // namespace

PaintColorRecord& PaintColors() noexcept
{
    PaintColorRecord* record = ModuleInstanceState<PaintColorRecord>();
    return record ? *record : looseColors;
}

// The weights add up to 1000, so white stays 255. The division truncates: pure red gives 76245 /
// 1000 = 76.
BYTE ColorLuminance(COLORREF colour) noexcept
{
    return BYTE((299u * GetRValue(colour) + 587u * GetGValue(colour) + 114u * GetBValue(colour)) / 1000u);
}

void PaletteEntryFromRgb(PALETTEENTRY* entry, COLORREF colour) noexcept
{
    if (!entry) return;
    entry->peRed = GetRValue(colour);
    entry->peGreen = GetGValue(colour);
    entry->peBlue = GetBValue(colour);
    entry->peFlags = 0;
}

// The colour is stored first because SwatchUpdate reads it back from the record. The mask drops
// the top byte and keeps the three colour parts; an unknown selector changes nothing and refreshes
// nothing.
void PaintColorSet(int16_t which, COLORREF colour) noexcept
{
    PaintColorRecord& c = PaintColors();
    if (which == PAINT_FOREGROUND)
        c.foreground = colour & 0xFFFFFF;
    else if (which == PAINT_BACKGROUND)
        c.background = colour & 0xFFFFFF;
    else
        return;
    SwatchUpdate();
    SwatchRepaint();
    ColorPanelRefresh(which == PAINT_FOREGROUND ? 1 : 2);
}

// The result is 1 on every path, also when there is no swatch document or no palette could be
// made. Repainting is left to the callers, which follow up with SwatchRepaint.
int16_t SwatchUpdate() noexcept
{
    SwatchState& sw = Swatch();
    if (sw.document <= 0) return 1;
    // Laid out like LOGPALETTE but with room for two entries. Entry 0 is the background and entry
    // 1 the foreground, matching the indexes RewriteTwoColour writes.
    struct {
        WORD version, count;
        PALETTEENTRY entries[2];
    } log{0x300, 2, {}};
    PaletteEntryFromRgb(&log.entries[0], PaintColors().background);
    PaletteEntryFromRgb(&log.entries[1], PaintColors().foreground);
    const HPALETTE fresh = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&log));
    if (!fresh) return 1;
    HPALETTE old{};
    {
        DocScope d(sw.document);
        if (!d) {
            // No document took the new palette over, so it is deleted here.
            DeleteObject(fresh);
            return 1;
        }
        old = d->palette;
        d->palette = fresh;
    }
    sw.palette = fresh;
    if (sw.mode == SWATCH_INDEXED && Tools().toolBox)
        ViewSetPalette(Tools().toolBox, DispState().systemPalette ? DispState().tables.cube : fresh);
    // The old palette is deleted only after the document, the swatch and the tool box view have
    // been given their replacement.
    if (old && old != fresh) DeleteObject(old);
    RewriteTwoColour(sw.twoColour);
    SwatchBuildImages();
    return 1;
}

// The stored paint colours themselves change to the palette's nearest entries, so the original
// shades are lost.
int16_t ColorSnapToPalette(HPALETTE palette) noexcept
{
    if (!palette) return 0;
    PaintColorRecord& c = PaintColors();
    c.backgroundIndex = Snap(palette, &c.background);
    c.foregroundIndex = Snap(palette, &c.foreground);
    SwatchUpdate();
    SwatchRepaint();
    return 1;
}

// The result is the active view's image type, or 0 without a usable view. An image that is not
// indexed, or has no palette, returns its type with the colours untouched.
int16_t ColorSnapToActiveDoc() noexcept
{
    const HWND view = DisplayShellState().activeView;
    if (!view || !IsWindow(view)) return 0;
    const int16_t type = ViewImageType(view);
    if (type == 0) return 0;
    const HPALETTE palette = HPALETTE(WORD(ViewGetInfo(view, VI_DOC_PALETTE)));
    if (ViewGetInfo(view, VI_IMAGE_TYPE) != IMAGE_INDEXED || !palette) return type;
    // Background first, then foreground; the colour panel follows each once it exists.
    PaintColorRecord& c = PaintColors();
    c.backgroundIndex = Snap(palette, &c.background);
    c.foregroundIndex = Snap(palette, &c.foreground);
    // Kept so that ColorRowBegin can later turn a paint colour into an index of this palette.
    PaintColors().palette = palette;
    SwatchUpdate();
    SwatchRepaint();
    return type;
}

// The caller sets bytesPerPixel beforehand; anything but 3 is taken as 1. The result is 1 on
// success, 0 for bad arguments and -1 without memory. After success the block stays locked until
// ColorRowEnd.
int16_t ColorRowBegin(int16_t which, WORD count, ColorRow* row) noexcept
{
    if (!row || (which != COLORROW_FOREGROUND && which != COLORROW_BACKGROUND)) return 0;
    const WORD bytes = row->bytesPerPixel == 3 ? WORD(3) : WORD(1);
    row->bytesPerPixel = bytes;
    row->count = count;
    // At least one byte is requested, since a movable block of size zero cannot be locked and an
    // empty row would look like a memory failure.
    row->block = GlobalAlloc(GMEM_MOVEABLE, std::max<DWORD>(DWORD(count) * bytes, 1));
    row->pointer = row->block ? static_cast<BYTE*>(GlobalLock(row->block)) : nullptr;
    if (!row->pointer) {
        if (row->block) GlobalFree(row->block);
        row->block = HGLOBAL{};
        return -1;
    }
    PaintColorRecord& c = PaintColors();
    const COLORREF colour = which == COLORROW_FOREGROUND ? c.foreground : c.background;
    if (bytes == 3) {
        for (WORD i = 0; i < count; ++i) {
            row->pointer[3 * i] = GetRValue(colour);
            row->pointer[3 * i + 1] = GetGValue(colour);
            row->pointer[3 * i + 2] = GetBValue(colour);
        }
        return 1;
    }
    BYTE value = 0;
    // These cases fill with a grey level; otherwise the byte is a palette index, which is also
    // recorded as the paint colour's index so that the two agree.
    if (Swatch().mode == SWATCH_GRAY || !c.palette || c.grayFill) {
        value = ColorLuminance(colour);
    } else {
        value = BYTE(GetNearestPaletteIndex(c.palette, colour));
        (which == COLORROW_FOREGROUND ? c.foregroundIndex : c.backgroundIndex) = value;
    }
    std::memset(row->pointer, value, count);
    return 1;
}

// The destination must hold the whole row: 100 pixels at 3 bytes need 300.
void ColorRowCopy(BYTE* destination, const ColorRow* row) noexcept
{
    if (!destination || !row || !row->pointer) return;
    std::memcpy(destination, row->pointer, size_t(row->count) * row->bytesPerPixel);
}

void ColorRowEnd(ColorRow* row) noexcept
{
    if (!row || !row->block) return;
    GlobalUnlock(row->block);
    GlobalFree(row->block);
    // Clearing the handle makes a second call on the same row do nothing.
    row->block = HGLOBAL{};
    row->pointer = nullptr;
}

// Before the tools are initialised the result is false and neither array is written.
bool PaintColorsBytes(BYTE foreground[3], BYTE background[3]) noexcept
{
    if (!Tools().initialised) return false;
    const PaintColorRecord& c = PaintColors();
    foreground[0] = GetRValue(c.foreground), foreground[1] = GetGValue(c.foreground);
    foreground[2] = GetBValue(c.foreground);
    background[0] = GetRValue(c.background), background[1] = GetGValue(c.background);
    background[2] = GetBValue(c.background);
    return true;
}

}  // namespace fotrel
