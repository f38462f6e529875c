// The tool box (class "Tools") with its colour swatch (class FR_FBColor):
// its place at the frame's right edge, its painting, the swatch document
// with its two-colour, gray and RGB images, and the swatch following the
// active document's image type.
#include <algorithm>

#include "editor/document/document.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr const char* TOOLBOX_CLASS = "Tools";
constexpr const char* SWATCH_CLASS = "FR_FBColor";
constexpr int16_t SWATCH_RESOLUTION = 180;  // ppi of the swatch document

// Serves Swatch() whenever ModuleInstanceState returns null. Being thread_local, each thread has
// its own copy, and SwatchReset clears just the copy of the thread it runs on.
thread_local SwatchState looseSwatch{};

void SwatchReset() noexcept
{
    looseSwatch = SwatchState{};
}
const DesktopResetHookRegistration resetSwatch(SwatchReset, HOOK_ORDER_MEMORY - 2);

// The showError hook may be unset; the code is then dropped silently, so callers must still handle
// the failure themselves.
void ShowError(int16_t code) noexcept
{
    if (DisplayPort().showError) DisplayPort().showError(DisplayShellState().frameWindow, code);
}

// LineTo leaves out the end point, so a line from 0 to w paints pixels 0 to w - 1, and adjoining
// lines must allow for that.
void Line(HDC dc, int16_t x0, int16_t y0, int16_t x1, int16_t y1) noexcept
{
    MoveTo(dc, x0, y0);
    LineTo(dc, x1, y1);
}

// Lines and the light-gray band of the tool box, and the swatch's frame.
void PaintToolBox(HWND window) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(window, &ps);
    // BeginPaint is paired with EndPaint even when no device context came back.
    if (!dc) {
        EndPaint(window, &ps);
        return;
    }
    const ToolState& t = Tools();
    const int16_t s = t.buttonWidth;
    RECT client{};
    GetClientRect(window, &client);
    const int16_t w = client.right;
    // FillRect excludes the bottom edge. With s = 24 the band covers rows 25 to 27, leaving rows
    // 24 and 28 to the black lines drawn after it.
    const RECT band{0, int16_t(s + 1), w, int16_t(s + 4)};
    FillRect(dc, &band, HBRUSH(GetStockObject(LTGRAY_BRUSH)));
    const HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    // With s = 24 the lines fall on rows 24, 49 and 28, then on 53 + buttonAreaHeight, and the
    // last one directly above the swatch. These offsets must agree with the layout values held in
    // ToolState.
    for (int16_t y : {s, int16_t(2 * s + 1), int16_t(s + 4), int16_t(2 * s + 5 + t.buttonAreaHeight),
                      int16_t(t.swatchTop - 1)})
        Line(dc, 0, y, w, y);
    // The row of three small buttons between the band and the line under it.
    const int16_t widths[2] = {int16_t(s == 24 ? 16 : 21), int16_t(s == 24 ? 15 : 21)};
    // Two separators make the three cells. With s = 24 they stand at x = 16 and 16 + 1 + 15 = 32;
    // otherwise at 21 and 43. The extra 1 is the first separator's own width.
    int16_t x = widths[0];
    Line(dc, x, int16_t(s + 5), x, int16_t(2 * s + 1));
    x = int16_t(x + 1 + widths[1]);
    Line(dc, x, int16_t(s + 5), x, int16_t(2 * s + 1));
    // The previous pen goes back before EndPaint releases the device context. The pen and brush
    // used here are stock objects, so neither is deleted.
    SelectObject(dc, old);
    if (DisplayPort().toolBoxDrawBitmap) DisplayPort().toolBoxDrawBitmap(t.swatchTop, window, dc);
    EndPaint(window, &ps);
}

// A 2-entry palette: entry 0 the background, entry 1 the foreground.
HPALETTE MakeSwatchPalette() noexcept
{
    // Mirrors the layout of LOGPALETTE, whose own declaration has room for one entry, so that two
    // entries can be passed through the cast below. The order of the fields must not change.
    struct {
        WORD version, count;
        PALETTEENTRY entries[2];
    } log{0x300, 2, {}};
    // The entry order must match the pixel values written by FillTwoColour: 0 for background and 1
    // for foreground.
    PaletteEntryFromRgb(&log.entries[0], PaintColors().background);
    PaletteEntryFromRgb(&log.entries[1], PaintColors().foreground);
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&log));
}

// The front square: x from width / 3 in the rows below height / 3.
bool InFront(int16_t x, int16_t y, int16_t width, int16_t height) noexcept
{
    // The divisions are integer and the two tests differ: the row is strict, the column is not.
    // For a 30 by 30 image the front square is x 10 to 29 and y 11 to 29. FillColourImage repeats
    // this rule in its own arithmetic, so both must change together.
    return y > height / 3 && x >= width / 3;
}

// Writes one byte per pixel holding a palette index. Returns 1 on success, otherwise the code from
// the row access or ERR_READ.
int16_t FillTwoColour(int16_t buffer) noexcept
{
    const int16_t width = BufGetInfo(buffer, BI_WIDTH), height = BufGetInfo(buffer, BI_HEIGHT);
    RowScope rows(buffer, 0, ROW_WRITE);
    if (rows.Result() != 1) return rows.Result();
    for (int16_t y = 0; y < height; ++y) {
        const std::span<BYTE> row = rows.Next();
        if (row.empty()) return ERR_READ;
        // The whole row is cleared, including bytes beyond the width; the loop below is then
        // bounded by both the width and the row size.
        std::fill(row.begin(), row.end(), BYTE(0));
        for (int16_t x = 0; x < width && size_t(x) < row.size(); ++x)
            if (InFront(x, y, width, height)) row[size_t(x)] = 1;
    }
    return rows.End();
}

// Rows of the background with the foreground in the front square.
int16_t FillColourImage(int16_t buffer, WORD bytesPerPixel) noexcept
{
    const int16_t width = BufGetInfo(buffer, BI_WIDTH), height = BufGetInfo(buffer, BI_HEIGHT);
    ColorRow back{bytesPerPixel, 0, HGLOBAL{}, nullptr}, front{bytesPerPixel, 0, HGLOBAL{}, nullptr};
    if (ColorRowBegin(COLORROW_BACKGROUND, WORD(width), &back) != 1) return ERR_NO_MEMORY;
    if (ColorRowBegin(COLORROW_FOREGROUND, WORD(width), &front) != 1) {
        // The first colour row is already open here, so it must be closed before leaving.
        ColorRowEnd(&back);
        return ERR_NO_MEMORY;
    }
    int16_t result = 1;
    {
        RowScope rows(buffer, 0, ROW_WRITE);
        result = rows.Result();
        // Byte offset of the front square's left edge. For width 30 and 3 bytes per pixel it is
        // 30, so bytes 30 to 89 of a row take the foreground.
        const size_t from = size_t(width / 3) * bytesPerPixel;
        for (int16_t y = 0; result == 1 && y < height; ++y) {
            const std::span<BYTE> row = rows.Next();
            if (row.size() < size_t(width) * bytesPerPixel) {
                result = ERR_READ;
                break;
            }
            // The background goes over the full row first; rows below the upper third then get
            // their right part overwritten.
            ColorRowCopy(row.data(), &back);
            if (y > height / 3)
                std::copy(front.pointer + from, front.pointer + size_t(width) * bytesPerPixel,
                          row.begin() + std::ptrdiff_t(from));
        }
        // End is called once every row is written, and its result becomes the outcome. After an
        // error it is skipped so that the first error code survives.
        if (result == 1) result = rows.End();
    }
    ColorRowEnd(&back);
    ColorRowEnd(&front);
    return result;
}

// The swatch document shows image, raw type and view palette.
void SwatchShow(int16_t image, WORD type, HPALETTE viewPalette, int16_t mode) noexcept
{
    SwatchState& sw = Swatch();
    {
        DocScope d(sw.document);
        if (!d) return;
        d->image = image;
        d->imageType = type;
        d->subtype = type;
    }
    if (const HWND box = Tools().toolBox) ViewSetPalette(box, viewPalette);
    sw.mode = mode;
}

// WM_DESTROY of the tool box: the swatch document gets its two-colour image
// back and goes with its view; the gray and RGB images go too.
void ToolBoxDestroy(HWND window) noexcept
{
    SwatchState& sw = Swatch();
    // Kept in a local because the SwatchState is cleared further down.
    const int16_t doc = sw.document;
    {
        DocScope d(doc);
        if (d) d->image = sw.twoColour;
    }
    ViewFree(window);
    if (doc > 0) {
        // Undo data that refers to this document is discarded before the document is freed, so it
        // can't be left naming a dead one.
        if (Undo().document == doc) UndoReset(UNDO_RESET_DISCARD);
        DocFree(doc);
    }
    SwatchFreeScratch();
    // Clearing the state also stops later swatch messages from using the document: Windows sends
    // WM_DESTROY to a parent before its children, so the swatch window still exists here.
    sw = SwatchState{};
    Tools().toolBox = Tools().swatch = HWND{};
    if (DisplayPort().setToolWindows) DisplayPort().setToolWindows(ToolWindowHandle(0), HWND{});
}

LRESULT ToolBoxCreateWindow(HWND window) noexcept
{
    // Both this handle and the view must be set before the swatch is created. CreateWindow sends
    // WM_CREATE to the child before it returns, and SwatchCreate then looks up the parent's view
    // and, through SwatchShow, Tools().toolBox.
    Tools().toolBox = window;
    if (ViewCreate(window) < 1) ShowError(ERR_NO_MEMORY);
    const ToolState& t = Tools();
    const HWND swatch = CreateWindow(SWATCH_CLASS, "", WS_CHILD | WS_VISIBLE | WS_DISABLED, t.swatchX,
                                     t.swatchY, t.swatchWidth, t.swatchHeight, window,
                                     HMENU(WORD(SWATCH_CHILD_ID)), DisplayShellState().instance, nullptr);
    Tools().swatch = swatch;
    return 0;
}

// Pulls the tool box back down when it was moved above its parent's top.
void ToolBoxKeepBelowTop(HWND window) noexcept
{
    RECT r{};
    GetWindowRect(window, &r);
    POINT at{r.left, r.top};
    if (const HWND parent = GetParent(window)) ScreenToClient(parent, &at);
    // The position is relative to the parent's client area. The move brings another WM_MOVE, but y
    // is then 0, so the correction doesn't repeat.
    if (at.y < 0) SetWindowPos(window, HWND{}, at.x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

SwatchState& Swatch() noexcept
{
    SwatchState* state = ModuleInstanceState<SwatchState>();
    return state ? *state : looseSwatch;
}

// The box starts at 0, 0 and gets its real position from ToolBoxPlace. By the time CreateWindow
// returns, WM_CREATE has already stored Tools().toolBox and tried to create the swatch.
HWND ToolBoxCreate(HWND frame) noexcept
{
    const ToolState& t = Tools();
    const HWND box = CreateWindow(TOOLBOX_CLASS, "", WS_CHILD | WS_CAPTION | WS_DISABLED | WS_CLIPSIBLINGS, 0,
                                  0, t.boxWidth, t.boxHeight, frame, HMENU(WORD(TOOLBOX_CHILD_ID)),
                                  DisplayShellState().instance, nullptr);
    if (!box) return HWND{};
    if (DisplayPort().setToolWindows) DisplayPort().setToolWindows(ToolWindowHandle(0), box);
    return box;
}

// Returns 1 when the box was placed and 0 when the box or the tool window handle is missing.
int16_t ToolBoxPlace(HWND parent, int16_t parentWidth) noexcept
{
    const ToolState& t = Tools();
    const HWND box = t.toolBox;
    const HWND bar = ToolWindowHandle(0);
    if (!box || !IsWindow(box) || !bar) return 0;
    // Leaves room for a vertical scroll bar at the right, less one border width. With a parent 640
    // wide, a 17 pixel bar, a 1 pixel border and a box of 60, x is 640 - 16 - 60 = 564.
    const int16_t x =
        int16_t(parentWidth - (GetSystemMetrics(SM_CXVSCROLL) - GetSystemMetrics(SM_CXBORDER)) - t.boxWidth);
    const int16_t y = int16_t(GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYBORDER));
    MoveWindow(box, x, y, t.boxWidth, t.boxHeight, TRUE);
    if (parent) {
        // MoveWindow needs a size as well, so the current one is measured and passed back
        // unchanged.
        RECT r{};
        GetWindowRect(bar, &r);
        MoveWindow(bar, 0, 0, int16_t(r.right - r.left), int16_t(r.bottom - r.top), TRUE);
    }
    return 1;
}

// Runs inside the swatch's WM_CREATE. It builds the document, ties it to the parent's view with
// this window as canvas, fills the images and ends by showing the RGB one.
void SwatchCreate(HWND swatch) noexcept
{
    SwatchState& sw = Swatch();
    RECT client{};
    GetClientRect(swatch, &client);
    DocRecord header{};
    header.xResolution = header.yResolution = SWATCH_RESOLUTION;
    header.imageType = IMAGE_INDEXED;
    header.subtype = IMAGE_INDEXED;
    const int16_t doc =
        DocNew(&header, 8, std::max<int16_t>(client.right, 1), std::max<int16_t>(client.bottom, 1), 1, 4, 0);
    if (doc < 1) {
        ShowError(doc < 0 ? doc : int16_t(ERR_NO_MEMORY));
        return;
    }
    const HPALETTE palette = MakeSwatchPalette();
    const HWND box = GetParent(swatch);
    {
        ViewScope v(box);
        if (v) {
            v->document = doc;
            v->zoomMode = ZOOM_ACTUAL;
            v->zoomFactor = 1;
            // The same palette handle is given to the view, the document and SwatchState.
            v->viewPalette = palette;
            v->canvas = swatch;
            v->zoomInLimit = v->zoomOutLimit = 1;
        }
    }
    int16_t image = 0;
    {
        DocScope d(doc);
        if (!d) return;
        image = d->image;
        d->palette = palette;
        d->imageType = IMAGE_INDEXED;
    }
    // These fields must be filled before SwatchBuildImages, which takes its dimensions from
    // sw.twoColour, and before SwatchUseRgb, which opens sw.document.
    sw.document = doc;
    sw.twoColour = image;
    sw.palette = palette;
    if (const int16_t r = FillTwoColour(image); r < 1) ShowError(r);
    SwatchBuildImages();
    // This mode stands if no RGB image could be made, since SwatchUseRgb then returns without
    // changing anything.
    sw.mode = SWATCH_INDEXED;
    SwatchUseRgb();
}

// Creates whichever of the gray and RGB images is absent and refills both with the current
// colours, so it can be called again on existing images. Returns 1 on success, 0 otherwise.
int16_t SwatchBuildImages() noexcept
{
    SwatchState& sw = Swatch();
    const int16_t width = BufGetInfo(sw.twoColour, BI_WIDTH), height = BufGetInfo(sw.twoColour, BI_HEIGHT);
    if (sw.twoColour <= 0 || width <= 0 || height <= 0) return 0;
    for (int16_t* image : {&sw.gray, &sw.rgb}) {
        // An existing buffer is kept and just refilled.
        if (*image > 0) continue;
        *image = BufCreate(image == &sw.gray ? 8 : 24, width, height, 1, 4, 0);
        if (*image < 1) {
            ShowError(*image < 0 ? *image : int16_t(ERR_NO_MEMORY));
            *image = 0;
            return 0;
        }
    }
    // The gray image holds each colour's gray value whatever the swatch shows.
    const int16_t mode = sw.mode;
    sw.mode = SWATCH_GRAY;
    int16_t r = FillColourImage(sw.gray, 1);
    // Restored before the result is examined, so a failed gray fill doesn't leave the mode
    // changed.
    sw.mode = mode;
    if (r == 1) r = FillColourImage(sw.rgb, 3);
    if (r != 1) {
        ShowError(r);
        return 0;
    }
    return 1;
}

void SwatchUseRgb() noexcept
{
    const SwatchState& sw = Swatch();
    if (sw.rgb <= 0) return;
    SwatchShow(sw.rgb, IMAGE_RGB, DispState().tables.cube, SWATCH_RGB);
}

void SwatchAlignToView(HWND window) noexcept
{
    SwatchState& sw = Swatch();
    const int16_t type = ViewGetInfo(window, VI_IMAGE_TYPE);
    const HPALETTE docPalette = HPALETTE(WORD(ViewGetInfo(window, VI_DOC_PALETTE)));
    // Done before the check for a swatch document, so the paint colours follow the active view
    // even without a swatch. Types other than indexed clear the palette.
    PaintColors().palette = type == IMAGE_INDEXED ? docPalette : HPALETTE{};
    if (sw.document <= 0) return;
    const HPALETTE viewPalette = HPALETTE(WORD(ViewGetInfo(window, VI_VIEW_PALETTE)));
    // The mode tests avoid switching to an image already shown. An RGB view with the swatch
    // already in RGB mode matches no branch and leaves without a repaint, while an indexed view
    // always repaints because its colours may have changed.
    if (type == IMAGE_RGB && sw.mode != SWATCH_RGB) {
        SwatchShow(sw.rgb, IMAGE_RGB, viewPalette, SWATCH_RGB);
    } else if (type == IMAGE_GRAY && sw.mode != SWATCH_GRAY) {
        SwatchShow(sw.gray, IMAGE_GRAY, viewPalette, SWATCH_GRAY);
    } else if (type == IMAGE_INDEXED) {
        // Each indexed document paints with the colours of its own palette.
        if (sw.mode != SWATCH_INDEXED) SwatchShow(sw.twoColour, IMAGE_INDEXED, sw.palette, SWATCH_INDEXED);
        if (docPalette) ColorSnapToPalette(docPalette);
        // Must follow SwatchShow, which sets the view palette to sw.palette; this replaces it when
        // a system palette is in use.
        if (DispState().systemPalette && Tools().toolBox)
            ViewSetPalette(Tools().toolBox, DispState().tables.cube);
    } else {
        return;
    }
    SwatchRepaint();
}

void SwatchRepaint() noexcept
{
    const HWND swatch = Tools().swatch;
    // FALSE leaves the background unerased before the repaint.
    if (swatch && IsWindow(swatch)) InvalidateRect(swatch, nullptr, FALSE);
}

HPALETTE SwatchViewPalette() noexcept
{
    const HWND box = Tools().toolBox;
    if (!box || !IsWindow(box)) return HPALETTE{};
    return HPALETTE(WORD(ViewGetInfo(box, VI_VIEW_PALETTE)));
}

// Frees the gray and RGB images but not the two-colour one. The handles go back to 0, which lets
// SwatchBuildImages create them anew and makes a second call harmless.
void SwatchFreeScratch() noexcept
{
    SwatchState& sw = Swatch();
    for (int16_t* image : {&sw.gray, &sw.rgb}) {
        if (*image <= 0) continue;
        // The swatch document never keeps a freed image.
        {
            DocScope d(sw.document);
            if (d && d->image == *image) d->image = sw.twoColour;
        }
        BufFree(*image);
        *image = 0;
    }
}

LRESULT WNDPROCTOOLS(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            return ToolBoxCreateWindow(window);
        case WM_PAINT:
            PaintToolBox(window);
            return 0;
        case WM_MOVE:
            ToolBoxKeepBelowTop(window);
            return 0;
        case WM_DESTROY:
            ToolBoxDestroy(window);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

LRESULT WNDPROCFBCOLOR(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_CREATE:
            SwatchCreate(window);
            return 0;
        case WM_PAINT:
            // Until SwatchCreate has stored a document there is nothing for viewPaint to show. The
            // empty BeginPaint and EndPaint pair still validates the region; without it Windows
            // would keep sending WM_PAINT.
            if (DisplayPort().viewPaint && Swatch().document > 0) {
                DisplayPort().viewPaint(window, 2);
            } else {
                PAINTSTRUCT ps{};
                BeginPaint(window, &ps);
                EndPaint(window, &ps);
            }
            return 0;
        case WM_PALETTECHANGED:
            // wParam names the window that caused the change. Skipping our own avoids repainting
            // in answer to a palette this window realized itself.
            if (HWND(WORD(wParam)) != window) InvalidateRect(window, nullptr, FALSE);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace fotrel
