// The eyedropper: canvas points to image points, the colour shown at an
// image point with the floating selection composited, picking it into a
// paint colour, the status bar's colour readout, and the tool itself.
#include <algorithm>
#include <cstring>

#include "editor/document/document.h"
#include "editor/selection/selection.h"
#include "kernel/memory.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

// The limit bounds the scrolled client coordinates and the products of the reduced zoom, so that
// the int16_t casts at the end cannot wrap: 20000 at a reduction of 4 would give 80000 and becomes
// 32760.
constexpr int32_t IMAGE_POINT_LIMIT = 32760;
constexpr WORD READOUT_RGB = 8, READOUT_HSB = 9;  // the colour panel's models as display forms

// The colour composited for the message being handled.
struct CompositeCache {
    // While this is set, PickCompositeColor hands back the colour without looking at its point.
    // ToolPickProc clears it for each message it goes on to handle, so a colour never carries over
    // from one of those to the next.
    bool held;
    COLORREF colour;
};
thread_local CompositeCache cache{};
// When set, mouse moves over a view that is not the active one still reach the colour readout
// instead of only clearing the status position.
thread_local bool fromSwatch = false;

void EyedropperReset() noexcept
{
    cache = CompositeCache{};
    fromSwatch = false;
}
const DesktopResetHookRegistration resetEyedropper(EyedropperReset, HOOK_ORDER_MEMORY - 2);

// A view whose style lacks the bar counts as unscrolled, whatever position GetScrollPos would
// report for it.
int32_t BarPosition(HWND view, int16_t bar) noexcept
{
    const DWORD style = DWORD(GetWindowLong(view, GWL_STYLE));
    if (!(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) return 0;
    return GetScrollPos(view, bar);
}

// Copies of the document's fields, taken in one go by ReadFacts so that the picking code can use
// them after the document scope has closed.
struct DocFacts {
    int16_t doc, image, floating;
    WORD type;  // raw image type
    HPALETTE palette;
    int16_t selX, selY;
};

// On false only the doc field has been written; the caller must not use the rest.
bool ReadFacts(HWND view, DocFacts* f) noexcept
{
    f->doc = ViewGetDoc(view);
    DocScope d(f->doc);
    if (f->doc <= 0 || !d) return false;
    f->image = d->image;
    f->floating = d->floating;
    f->type = d->imageType;
    f->palette = d->palette;
    f->selX = d->selX;
    f->selY = d->selY;
    return true;
}

// One pixel of a buffer: R, G, B for 24 bits, the byte in all three for 8.
bool ReadPixel(int16_t buffer, int16_t x, int16_t y, BYTE out[3]) noexcept
{
    if (buffer <= 0 || x < 0 || y < 0) return false;
    const int16_t bits = BufGetInfo(buffer, BI_BITS);
    if (x >= BufGetInfo(buffer, BI_WIDTH) || y >= BufGetInfo(buffer, BI_HEIGHT)) return false;
    RowCursor cursor{};
    if (RowBegin(buffer, y, ROW_READ, &cursor) != 1) return false;
    const BYTE* row = RowNext(&cursor);
    const size_t bytes = bits == 24 ? 3 : 1;
    // The whole pixel has to lie within the row: column 5 at 24 bits needs (5 + 1) * 3 = 18 bytes.
    // On failure the output bytes stay untouched.
    const bool ok = row && (size_t(x) + 1) * bytes <= cursor.rowBytes;
    if (ok) {
        const BYTE* p = row + size_t(x) * bytes;
        out[0] = p[0];
        out[1] = bytes == 3 ? p[1] : p[0];
        out[2] = bytes == 3 ? p[2] : p[0];
    }
    // Every successful RowBegin is paired with this call, also when RowNext gave no row.
    RowEnd(&cursor);
    return ok;
}

// With a null entry buffer GetPaletteEntries returns the number of entries. A null palette counts
// as empty, so the callers' test rejects every pixel index.
UINT PaletteCount(HPALETTE palette) noexcept
{
    return palette ? GetPaletteEntries(palette, 0, 0, nullptr) : 0;
}

}  // namespace

// The reference is to the thread's own flag, so a caller sets the flag through it as well as
// reading it.
bool& PickFromSwatch() noexcept
{
    return fromSwatch;
}

// The scroll position is added before the zoom is undone, because both it and the client point are
// in screen pixels. With the bar at 100 and the client at 50, the sum 150 becomes 50 at 3x
// enlargement and 450 at 3x reduction. Without a view, document or image the result is 0 and the
// point is (0, 0).
int16_t ViewClientToImage(HWND view, POINT client, POINT* image) noexcept
{
    if (image) *image = POINT{0, 0};
    WORD mode = 0;
    int32_t factor = 1;
    int16_t doc = 0;
    {
        ViewScope v(view);
        if (!v) return 0;
        mode = v->zoomMode;
        // A factor below 1 is raised to 1, which also keeps the division below from dividing by
        // zero.
        factor = v->zoomFactor < 1 ? 1 : v->zoomFactor;
        doc = v->document;
    }
    {
        DocScope d(doc);
        if (!d || d->image <= 0) return 0;
    }
    int32_t x =
        std::clamp<int32_t>(BarPosition(view, SB_HORZ) + client.x, -IMAGE_POINT_LIMIT, IMAGE_POINT_LIMIT);
    int32_t y =
        std::clamp<int32_t>(BarPosition(view, SB_VERT) + client.y, -IMAGE_POINT_LIMIT, IMAGE_POINT_LIMIT);
    if (mode == ZOOM_ENLARGE) {
        // Division truncates toward zero, so -1 at 3x is image column 0.
        x /= factor;
        y /= factor;
    } else if (mode == ZOOM_REDUCE) {
        x = std::clamp<int32_t>(x * factor, -IMAGE_POINT_LIMIT, IMAGE_POINT_LIMIT);
        y = std::clamp<int32_t>(y * factor, -IMAGE_POINT_LIMIT, IMAGE_POINT_LIMIT);
    }
    if (image) *image = POINT{int16_t(x), int16_t(y)};
    return 1;
}

// The halves are read as signed, so a point left of or above the client area stays negative:
// 0xFFFF is -1. A failed conversion gives 0, the same value as the image's top left corner.
DWORD ViewClientToImage(HWND view, DWORD client) noexcept
{
    POINT image{};
    ViewClientToImage(view, POINT{int16_t(LOWORD(client)), int16_t(HIWORD(client))}, &image);
    return MAKELONG(WORD(image.x), WORD(image.y));
}

// Only a return of 1 delivers a colour. Both callers treat anything else, be it 0 for an unsuited
// type or a point outside, or an error code, as the cue to read the plain pixel themselves.
int16_t PickCompositeColor(HWND view, int16_t x, int16_t y, COLORREF* colour) noexcept
{
    DocFacts f{};
    if (!ReadFacts(view, &f) || (f.type != IMAGE_RGB && f.type != IMAGE_GRAY)) return 0;
    // On a button press ToolPickProc picks and then reads out the same point, so the held colour
    // answers the second call without composing the row again.
    if (cache.held) {
        if (colour) *colour = cache.colour;
        return 1;
    }
    const int16_t width = BufGetInfo(f.image, BI_WIDTH), height = BufGetInfo(f.image, BI_HEIGHT);
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    RowCursor cursor{};
    if (RowBegin(f.image, y, ROW_READ, &cursor) != 1) return ERR_READ;
    const BYTE* row = RowNext(&cursor);
    const WORD rowBytes = cursor.rowBytes;
    // The selection is composed into a private copy of the row, so the image's own pixels are not
    // altered and the row cursor can be ended before composing starts.
    const HGLOBAL block = row ? GlobalAlloc(GMEM_MOVEABLE, rowBytes) : HGLOBAL{};
    BYTE* copy = block ? static_cast<BYTE*>(GlobalLock(block)) : nullptr;
    if (copy) std::memcpy(copy, row, rowBytes);
    RowEnd(&cursor);
    // Two failures meet here: no row means a read error, while a row without a copy means that
    // memory ran out. A block that was allocated but could not be locked is freed first.
    if (!copy) {
        if (block) GlobalFree(block);
        return row ? int16_t(ERR_NO_MEMORY) : int16_t(ERR_READ);
    }
    int16_t result = ERR_INVALID_PARAMETER;  // nothing composited: the caller reads the plain pixel
    ComposeState state{};
    if (SelComposeBegin(f.doc, y, ROW_READ, &state) == 1) {
        if (SelComposeRow(&state, copy) == 1) {
            const size_t bytes = f.type == IMAGE_RGB ? 3 : 1;
            const BYTE* p = copy + size_t(x) * bytes;
            cache.colour = bytes == 3 ? RGB(p[0], p[1], p[2]) : RGB(p[0], p[0], p[0]);
            cache.held = true;
            if (colour) *colour = cache.colour;
            result = 1;
        }
        SelComposeEnd(&state);
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return result;
}

// An indexed image never gets a composite colour, so it takes the plain path, where the pixel is a
// palette index that is stored beside the colour it stands for. An index beyond the palette beeps
// and leaves the paint colours as they were.
void PickColorAt(HWND view, int16_t buffer, int16_t imageType, int16_t x, int16_t y, int16_t which,
                 int16_t bufferX, int16_t bufferY) noexcept
{
    if (which != COLORROW_FOREGROUND && which != COLORROW_BACKGROUND) return;
    COLORREF colour = 0;
    if (PickCompositeColor(view, x, y, &colour) != 1) {
        BYTE p[3];
        if (!ReadPixel(buffer, bufferX, bufferY, p)) return;
        if (imageType == IMAGE_INDEXED) {
            const HPALETTE palette = HPALETTE(WORD(ViewGetInfo(view, VI_DOC_PALETTE)));
            PALETTEENTRY e{};
            if (p[0] >= PaletteCount(palette) || GetPaletteEntries(palette, p[0], 1, &e) != 1) {
                MessageBeep(0);
                return;
            }
            colour = RGB(e.peRed, e.peGreen, e.peBlue);
            (which == COLORROW_FOREGROUND ? PaintColors().foregroundIndex : PaintColors().backgroundIndex) =
                p[0];
        } else if (imageType == IMAGE_RGB) {
            colour = RGB(p[0], p[1], p[2]);
        } else if (imageType == IMAGE_GRAY || imageType == IMAGE_SCAN_ROW) {
            colour = RGB(p[0], p[0], p[0]);
        } else {
            return;
        }
    }
    PaintColorSet(which == COLORROW_FOREGROUND ? PAINT_FOREGROUND : PAINT_BACKGROUND, colour);
}

void PickColorReadout(HWND view, int16_t buffer, int16_t imageType, HPALETTE palette, int16_t x, int16_t y,
                      int16_t bufferX, int16_t bufferY) noexcept
{
    if (x < 0 || y < 0) return;
    const auto show = DisplayPort().statusShowPixel;
    if (!show) return;
    COLORREF colour = 0;
    WORD value = 0;
    if (PickCompositeColor(view, x, y, &colour) == 1) {
        // The red part serves as the pixel value; in a grey image all three parts are equal, so it
        // is the grey level.
        value = GetRValue(colour);
    } else {
        const int16_t width = BufGetInfo(buffer, BI_WIDTH), height = BufGetInfo(buffer, BI_HEIGHT);
        if (width <= 0 || height <= 0) return;
        BYTE p[3];
        // A point past the right or bottom edge reads the edge pixel: column 120 in a buffer 100
        // wide reads column 99. The coordinates shown remain the unclamped x and y.
        if (!ReadPixel(buffer, std::clamp<int16_t>(bufferX, 0, int16_t(width - 1)),
                       std::clamp<int16_t>(bufferY, 0, int16_t(height - 1)), p))
            return;
        value = p[0];
        colour = RGB(p[0], p[1], p[2]);
        if (imageType == IMAGE_INDEXED) {
            PALETTEENTRY e{};
            // An index the palette does not have is reported as value 0xFFFF with black.
            if (p[0] >= PaletteCount(palette) || GetPaletteEntries(palette, p[0], 1, &e) != 1) {
                MessageBeep(0);
                value = WORD(-1);
                colour = 0;
            } else {
                colour = RGB(e.peRed, e.peGreen, e.peBlue);
            }
        }
    }
    // Colours show in the colour panel's model.
    const WORD form = ColorPanel().model == PANEL_MODEL_HSB ? READOUT_HSB : READOUT_RGB;
    show(value, GetRValue(colour), GetGValue(colour), GetBValue(colour), form,
         WORD(ViewImageType(view)), x, y);
}

LRESULT ToolPickProc(HWND canvas, UINT message, WPARAM wParam, LPARAM, DWORD imagePoint) noexcept
{
    const HWND view = GetParent(canvas);
    const DisplayShell shell = DisplayShellState();
    if (message == WM_MOUSEMOVE && view != shell.activeView && !fromSwatch) {
        if (DisplayPort().statusClearPosition) DisplayPort().statusClearPosition();
        return 1;
    }
    DocFacts f{};
    if (!ReadFacts(view, &f) || (f.type != IMAGE_RGB && f.type != IMAGE_GRAY && f.type != IMAGE_INDEXED))
        return 0;
    cache = CompositeCache{};
    const int16_t x = int16_t(LOWORD(imagePoint)), y = int16_t(HIWORD(imagePoint));
    int16_t buffer = f.image, bx = x, by = y;
    // Over the floating selection the plain pixel comes from its own buffer, relative to its
    // corner: image column 120 with the selection at 100 is buffer column 20. The composite lookup
    // and the readout keep using the image point.
    if (f.floating > 0 && SelHitTest(view, imagePoint)) {
        buffer = f.floating;
        bx = int16_t(x - f.selX);
        by = int16_t(y - f.selY);
    }
    switch (message) {
        case WM_MOUSEMOVE:
            PickColorReadout(view, buffer, int16_t(f.type), f.palette, x, y, bx, by);
            return 1;
        case WM_LBUTTONDOWN: {
            // The colour panel's active swatch takes the pick, with Shift the other one.
            const bool background = (ColorPanel().activeSwatch == 1) != ((wParam & MK_SHIFT) != 0);
            // An active swatch of 1 picks the background, and with Shift the foreground; for other
            // values it is the reverse.
            PickColorAt(view, buffer, int16_t(f.type), x, y, background ? COLORROW_BACKGROUND : COLORROW_FOREGROUND,
                        bx, by);
            ColorPanelRefresh(-1);
            PickColorReadout(view, buffer, int16_t(f.type), f.palette, x, y, bx, by);
            return 1;
        }
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
            return 1;
        default:
            return 0;
    }
}

}  // namespace fotrel
