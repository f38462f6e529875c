// The live scan preview (HOSTCMD_SCAN_BEGIN, _ROW, _END): a document over a
// one-row scan buffer at 180 dpi, shown while the Capture menu's Show
// Scanning item is checked. Each delivered row is painted at once, at the
// reduction factor that lets the window fit the workspace. The paint
// colours and the floating colour panel are put back when the scan ends.
#include <cstdio>
#include <cstring>

#include "editor/display/display.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "gdi/gdi.h"
#include "helper.h"
#include "host_internal.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "protocol.h"
#include "user/user.h"

namespace fotrel {

namespace {

// Compared with GetFreeSpace(0) when a scan begins: under 204,800 free bytes ScanPreviewBegin
// opens no preview and returns 0.
constexpr DWORD PREVIEW_MIN_FREE = 200UL * 1024;
constexpr int16_t PREVIEW_DPI = 180;
constexpr WORD ZOOM_REDUCE = 2;
constexpr WORD MAX_FACTOR = 8;

// What one scan must carry from ScanPreviewBegin to ScanPreviewEnd. The saved colours count only
// while coloursSaved is set, and open goes up with each hiding of the mouse cursor so that the two
// can be undone together.
struct PreviewState {
    int16_t open = 0;  // previews open now
    WORD factor = 1;   // the reduction factor of the current one
    COLORREF foreground = 0, background = 0;
    bool coloursSaved = false;
    bool panelWasShowing = false;
};

// Stands in when ModuleInstanceState has no state to give, so Preview() can return a reference and
// its callers need no null check.
thread_local PreviewState loosePreview{};
void PreviewReset() noexcept
{
    loosePreview = PreviewState{};
}
const DesktopResetHookRegistration resetPreview(PreviewReset, HOOK_ORDER_MEMORY - 2);

PreviewState& Preview() noexcept
{
    PreviewState* state = ModuleInstanceState<PreviewState>();
    return state ? *state : loosePreview;
}

// The standard palettes of the paletted subtypes: black and white, the 16
// colours of the display, and the 8 corners of the colour cube.
HPALETTE StandardPalette(WORD subtype) noexcept
{
    static const BYTE vga16[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                      {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                      {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                      {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    WORD n = 0;
    BYTE entries[16][3] = {};
    if (subtype == IMAGE_BLACK_WHITE) {
        n = 2;
        std::memset(entries[1], 255, 3);
    } else if (subtype == IMAGE_INDEXED16 || subtype == IMAGE_SCREEN16) {
        n = 16;
        std::memcpy(entries, vga16, sizeof vga16);
    } else if (subtype == IMAGE_INDEXED8) {
        n = 8;
        // Bit c of the index turns on colour component c: index 0 is black, 5 (binary 101) is red
        // plus blue, (255, 0, 255), and 7 is white.
        for (WORD i = 0; i < 8; ++i)
            for (int c = 0; c < 3; ++c) entries[i][c] = (i >> c) & 1 ? 255 : 0;
    } else {
        // The null handle makes ScanPreviewBegin refuse the image, since an indexed document needs
        // a palette.
        return HPALETTE{};
    }
    // The buffer is sized for the largest case, 16 entries, and serves the smaller palettes too;
    // palNumEntries tells CreatePalette how many to read.
    BYTE block[sizeof(LOGPALETTE) + 16 * sizeof(PALETTEENTRY)] = {};
    auto* log = reinterpret_cast<LOGPALETTE*>(block);
    log->palVersion = 0x300;
    log->palNumEntries = n;
    for (WORD i = 0; i < n; ++i)
        log->palPalEntry[i] = PALETTEENTRY{entries[i][0], entries[i][1], entries[i][2], 0};
    return CreatePalette(log);
}

// The row and end requests take their window handle from the message, so it is tested here before
// it is painted or closed. Only an MDI child whose document image uses one-row scan storage
// passes; an ordinary document window is left alone.
bool IsPreviewWindow(HWND window) noexcept
{
    if (!window || !IsWindow(window) || ViewGetDoc(window) <= 0) return false;
    if (GetParent(window) != Shell().mdiClient) return false;
    const int16_t image = ViewGetInfo(window, VI_IMAGE);
    return image > 0 && BufGetInfo(image, BI_STORAGE) == STORAGE_SCAN_ROW;
}

// The smallest factor in 1..8 at which the image fits the workspace.
WORD FitFactor(WORD width, WORD height) noexcept
{
    RECT work{};
    GetClientRect(Shell().mdiClient, &work);
    // Leaves room for the document window's own frame, and below for its caption, so that the
    // whole window fits and not only the picture.
    const int32_t w = work.right - work.left - 2 * GetSystemMetrics(SM_CXFRAME);
    const int32_t h =
        work.bottom - work.top - 2 * GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION);
    // For example, 1800 x 1200 pixels in a usable 800 x 600: factor 2 gives 900 x 600, too wide;
    // factor 3 gives 600 x 400 and is returned. The division drops any remainder.
    for (WORD f = 1; f <= MAX_FACTOR; ++f)
        if (int32_t(width) / f <= w && int32_t(height) / f <= h) return f;
    return 1;  // a factor past 8 falls back to 1
}

// Sets the zoom first, then the window size, then the scroll ranges, which depend on both. The
// view record is held only in the inner scope and not across the window calls.
void SizeToFactor(HWND window, HWND canvas, WORD width, WORD height, WORD factor) noexcept
{
    {
        ViewScope v(window);
        if (v) {
            v->zoomMode = factor == 1 ? 0 : ZOOM_REDUCE;
            v->zoomFactor = factor;
        }
    }
    RECT outer{}, inner{};
    GetWindowRect(window, &outer);
    GetClientRect(canvas ? canvas : window, &inner);
    // What the window needs beyond its drawing area. With an outer width of 310 and a canvas of
    // 300 the extra is 10, so an image 1200 wide at factor 4 gets a window of 300 + 10 = 310.
    const int16_t extraX = int16_t((outer.right - outer.left) - (inner.right - inner.left));
    const int16_t extraY = int16_t((outer.bottom - outer.top) - (inner.bottom - inner.top));
    POINT origin{outer.left, outer.top};
    // GetWindowRect gives screen coordinates, but MoveWindow places a child relative to its
    // parent's client area; without this step the window would shift.
    ScreenToClient(Shell().mdiClient, &origin);
    MoveWindow(window, origin.x, origin.y, int16_t(width / factor + extraX),
               int16_t(height / factor + extraY), TRUE);
    ViewUpdateScrollRanges(window);
}

}  // namespace

// Returns the preview window's handle as a word, or 0 when no preview was opened. The cursor is
// hidden and the preview counted only once the window exists, so a refusal leaves neither to undo.
LRESULT ScanPreviewBegin(LPARAM l) noexcept
{
    PreviewState& p = Preview();
    // Saved ahead of the checks, so that ScanPreviewEnd can restore the colours after a refused
    // preview too, provided Show Scanning is on.
    p.foreground = PaintColors().foreground;
    p.background = PaintColors().background;
    p.coloursSaved = true;
    if (!Shell().showScanning || GetFreeSpace(0) < PREVIEW_MIN_FREE) return 0;
    const auto* sent = reinterpret_cast<const ImageDescRecord*>(l);
    if (!sent || !HostPeerBlock(GlobalFindBlock(sent, IMAGE_DESC_BYTES), IMAGE_DESC_BYTES)) return 0;
    // A local copy, so the values checked below are the same ones used to build the document.
    const ImageDescRecord d = *sent;
    const WORD bits = d.header.bitsPerPixel, width = d.header.width, height = d.header.height;
    if ((bits != 8 && bits != 24) || width < 1 || height < 1 || d.header.planes < 1) return 0;

    DocRecord header{};
    header.xResolution = header.yResolution = PREVIEW_DPI;
    header.fileFormat = 1;
    header.compression = 1;
    HPALETTE palette{};
    // RGB and gray stand as their own type. Any other type becomes IMAGE_INDEXED with the sent
    // type as its subtype, and must have a palette.
    if (d.imageType == IMAGE_RGB || d.imageType == IMAGE_GRAY) {
        header.imageType = header.subtype = d.imageType;
    } else {
        header.imageType = IMAGE_INDEXED;
        header.subtype = d.imageType;
        if (d.palette && GdiGetObjectType(d.palette) == OBJ_PAL)
            palette = PaletteCopy(d.palette);
        else
            palette = StandardPalette(d.imageType);  // none for a 256-colour image
        if (!palette) return 0;
        header.palette = palette;
    }
    const int16_t doc = DocNew(&header, int16_t(bits), int16_t(width), int16_t(height),
                               int16_t(d.header.planes), 4, BUF_SCAN_ROW);
    // A result below 1 is an error code, which goes to the message box. No document took the
    // palette, so it is deleted here.
    if (doc < 1) {
        ShowErrorCode(Shell().frameWindow, doc, DWORD(0), DWORD(0));
        if (palette) DeleteObject(palette);
        return 0;
    }
    char title[32];
    std::snprintf(title, sizeof title, "untitled - %d", Shell().untitledCount + 1);  // not consumed
    // Must be set before CreateDocWindow, which is passed only the title and not the document.
    Shell().pendingNewDoc = doc;
    const HWND window = CreateDocWindow(title);
    // Only a null result frees the document here. A result of 1 is not a window handle either, but
    // the document is then left in place.
    if (!window || WORD(window) == 1 || !IsWindow(window)) {
        if (!window) DocFree(doc);
        return 0;
    }
    ShowCursor(FALSE);
    const HWND panel = Shell().colorPanel;
    // Noted so that ScanPreviewEnd brings back only a panel that was visible when the scan began.
    p.panelWasShowing = panel && IsWindow(panel) && IsWindowVisible(panel);
    p.factor = FitFactor(width, height);
    const HWND canvas = HWND(WORD(ViewGetInfo(window, VI_CANVAS)));
    SizeToFactor(window, canvas, width, height, p.factor);
    if (canvas && IsWindow(canvas)) {
        RECT r{};
        GetClientRect(canvas, &r);
        if (const HDC dc = GetDC(canvas)) {
            FillRect(dc, &r,
                     Shell().backgroundBrush ? Shell().backgroundBrush
                                             : HBRUSH(GetClassWord(canvas, GCW_HBRBACKGROUND)));
            ReleaseDC(canvas, dc);
        }
        // The canvas was just filled by hand; validating it drops the pending paint, which could
        // not draw a picture from a buffer of one row.
        ValidateRect(canvas, nullptr);
    }
    // Pairs with the ShowCursor(FALSE) above; ScanPreviewEnd shows the cursor once for each count
    // it takes off.
    ++p.open;
    return LRESULT(WORD(window));
}

// The low word of the parameter is the window, the high word the block with the row record. The
// block is freed on request even if the window is gone or the row is skipped.
void ScanPreviewRow(LPARAM l) noexcept
{
    if (!Shell().showScanning) return;
    const HWND window = HWND(LOWORD(DWORD(l)));
    const HGLOBAL block = HGLOBAL(HIWORD(DWORD(l)));
    if (!HostPeerBlock(block, sizeof(ScanRowRecord))) return;
    ScanRowRecord r{};
    {
        // The record is copied out so that the lock is released before the painting and before
        // GlobalFree.
        GlobalLockGuard lock(block);
        const auto* q = lock.As<ScanRowRecord>();
        if (!q) return;
        r = *q;
    }
    if (IsPreviewWindow(window)) {
        const int16_t image = ViewGetInfo(window, VI_IMAGE);
        const WORD rowBytes = WORD(BufGetInfo(image, BI_ROW_BYTES));
        const WORD height = WORD(BufGetInfo(image, BI_HEIGHT));
        const WORD factor = Preview().factor ? Preview().factor : 1;
        const bool drawn = factor == 1 || r.rowIndex % factor == 0;
        // The pixels must be a whole row inside a live block.
        if (drawn && r.rowIndex < height && r.pixels && GlobalFindBlock(r.pixels, rowBytes)) {
            const HWND canvas = HWND(WORD(ViewGetInfo(window, VI_CANVAS)));
            int16_t scrollX = 0, scrollY = 0;
            {
                ViewScope v(window);
                if (v) scrollX = v->scrollX, scrollY = v->scrollY;
            }
            (void)scrollX;
            RECT row{};
            GetClientRect(canvas, &row);
            row.top = int16_t(r.rowIndex / factor - scrollY);
            row.bottom = int16_t(row.top + 1);
            // The override must cover just this one paint. UpdateWindow paints before it returns,
            // while the pixels are still there; clearing the pointer afterwards keeps later paints
            // from reading memory the helper may free.
            RowSetScanOverride(r.pixels);
            InvalidateRect(canvas, &row, FALSE);
            UpdateWindow(canvas);
            RowSetScanOverride(nullptr);
        }
    }
    if (r.freeFlag && HostPeerBlockToFree(block, sizeof(ScanRowRecord))) GlobalFree(block);
}

LRESULT ScanPreviewEnd(LPARAM l) noexcept
{
    if (!Shell().showScanning) return 0;
    PreviewState& p = Preview();
    const HWND window = HWND(LOWORD(DWORD(l)));
    // SendMessage returns only after the window has handled the close, so the steps below run with
    // that done.
    if (IsPreviewWindow(window)) SendMessage(window, WM_CLOSE, 0, 0);
    // A preview the user closed is counted off here too, so that the mouse
    // cursor comes back.
    if (p.open > 0) {
        --p.open;
        ShowCursor(TRUE);
    }
    const HWND panel = Shell().colorPanel;
    // SW_SHOWNA shows the panel without activating it, so the active window keeps the focus.
    if (p.panelWasShowing && panel && IsWindow(panel) && !IsWindowVisible(panel))
        ShowWindow(panel, SW_SHOWNA);
    p.panelWasShowing = false;
    // The colours come back even when the user closed the preview.
    if (p.coloursSaved) {
        PaintColors().foreground = p.foreground;
        PaintColors().background = p.background;
        // Cleared so that a second end request cannot put old colours over ones the user has
        // chosen since.
        p.coloursSaved = false;
        SwatchRepaint();
    }
    return 1;
}

// Counts scans begun and not yet ended, so a preview the user closed still counts until its end
// request arrives.
int16_t ScanPreviewCount() noexcept
{
    return Preview().open;
}

}  // namespace fotrel
