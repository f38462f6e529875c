// The colour panel's two image views (class FR_MCPANNEL with their paint
// children, class FR_PMCPANNEL): the colour area with its documents (the
// hue field or fixed-colour grid, the gray levels, an indexed document's
// palette grid) and the swatch with its two squares; ColorPanelSetMode, the
// strip's toggle, SwatchImageBuild and the clicks that pick colours.
#include <algorithm>

#include "editor/document/document.h"
#include "editor/processing/colour/colour.h"
#include "editor/store/store.h"
#include "tools.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr const char* VIEW_CLASS = "FR_MCPANNEL";
constexpr const char* PAINT_CLASS = "FR_PMCPANNEL";
constexpr int16_t PANEL_RESOLUTION = 180;  // ppi of the panel's documents
constexpr WORD PICK_CURSOR = 16;           // the eyedropper's
constexpr WORD CMD_SWATCH_SELECTOR = 32885;
constexpr int16_t ERR_NO_WINDOW = -64;

// Port entries are optional function pointers, so with showError unset the code is dropped and the
// caller still returns its own failure.
void ShowError(int16_t code) noexcept
{
    if (DisplayPort().showError) DisplayPort().showError(DisplayShellState().frameWindow, code);
}

// Palette devices and monochrome displays show the panel through the
// display's own palettes.
bool PaletteDisplay() noexcept
{
    const WORD c = DispState().displayClass;
    return c == 3 || c == 0;
}
// Picks gray16 while systemPalette is set and gray128 otherwise. ColorPanelSetMode asks for it
// when it enters the gray mode on a display that PaletteDisplay accepts.
HPALETTE GrayPalette() noexcept
{
    const DisplayTables& t = DispState().tables;
    return DispState().systemPalette ? t.gray16 : t.gray128;
}

// The colour area's image height in a mode: the area, or for a palette the
// area with the strip. The gray levels leave the strip free, since its
// click turns the ramp into the grid of levels.
int16_t AreaImageHeight(const ColorPanelLayout& l, int16_t mode) noexcept
{
    // With an area of 60 and a strip of 10, mode 3 gives 60 + 10 + 1 = 71 rows, while modes 1 and
    // 2 give 60.
    return int16_t(mode == 3 ? l.areaHeight + l.stripHeight + 1 : l.areaHeight);
}

// The area window's place: its client holds the area image exactly.
void PlaceAreaWindow(int16_t mode) noexcept
{
    const ColorPanelState& p = ColorPanel();
    if (!p.areaView || !p.layout) return;
    const ColorPanelLayout& l = *p.layout;
    // WS_BORDER takes one border width from each side of the window, so twice that width is added
    // to the image's width and height to leave a client of the image's exact size.
    const int16_t border = int16_t(2 * GetSystemMetrics(SM_CXBORDER));
    MoveWindow(p.areaView, int16_t(l.areaX), int16_t(l.areaY), int16_t(l.areaWidth + border),
               int16_t(AreaImageHeight(l, mode) + border), TRUE);
}

// A view window with its paint child; the view record refers to the document.
HWND MakeView(HWND panel, int16_t id, int16_t x, int16_t y, int16_t w, int16_t h, HWND* paint) noexcept
{
    const HINSTANCE instance = DisplayShellState().instance;
    const HWND view = CreateWindow(VIEW_CLASS, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_HSCROLL | WS_VSCROLL |
                                                       WS_CLIPCHILDREN,
                                   x, y, w, h, panel, HMENU(WORD(id)), instance, nullptr);
    if (!view) return HWND{};
    // The view record hangs on the window, so the window must exist first. If a later step fails,
    // the earlier ones are undone and the caller gets a null handle instead of a half-made view.
    if (ViewCreate(view) < 1) {
        DestroyWindow(view);
        return HWND{};
    }
    RECT client{};
    GetClientRect(view, &client);
    *paint = CreateWindow(PAINT_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right, client.bottom, view,
                          HMENU(WORD(PANEL_PAINT_CHILD_ID)), instance, nullptr);
    if (!*paint) {
        // WNDPROCMDICOLORPANNEL has no WM_DESTROY case that frees the record, so it is freed here
        // while the window handle is still valid.
        ViewFree(view);
        DestroyWindow(view);
        return HWND{};
    }
    return view;
}

// Fills the record ViewCreate made for the view: the document at factor 1, the paint child as
// canvas, and the zoom limits worked out from the image's size. If the record can't be reached,
// the view is left unchanged.
void AttachDocument(HWND view, HWND paint, int16_t doc, HPALETTE palette, int16_t width, int16_t height) noexcept
{
    WORD enlarge = 1, reduce = 1;
    ZoomGetLimits(WORD(width), WORD(height), &enlarge, &reduce);
    ViewScope v(view);
    if (!v) return;
    v->document = doc;
    v->zoomMode = ZOOM_ACTUAL;
    v->zoomFactor = 1;
    v->viewPalette = palette;
    v->canvas = paint;
    v->zoomInLimit = enlarge;
    v->zoomOutLimit = reduce;
    v->rulers = 0;
    v->toolWindowView = 1;
}

// The scroll bars go while the image fits, and the canvas takes its size.
void FitView(HWND view) noexcept
{
    // The window got its size before a document was attached, so the two sizing steps are run by
    // hand once AttachDocument has filled the record.
    ViewScrollProc(view, WM_SIZE, SIZE_RESTORED, 0);
    ViewOnSize(view, SIZE_RESTORED);
}

// A new 24-bit document of w x h of the panel's own.
int16_t NewPanelDocument(int16_t width, int16_t height) noexcept
{
    // The document comes with its own image, which callers read back through DI_IMAGE. A result
    // below 1 means failure, and callers turn a plain 0 into ERR_NO_MEMORY.
    DocRecord header{};
    header.xResolution = header.yResolution = PANEL_RESOLUTION;
    header.imageType = IMAGE_RGB;
    header.subtype = IMAGE_RGB;
    return DocNew(&header, 24, width, height, 1, 4, 0);
}

// The gray levels' first look: row y of h holds 255 y / (h - 1).
int16_t FillGrayRamp(int16_t buffer) noexcept
{
    // For a height of 64, row 0 holds 0, row 32 holds 255 * 32 / 63 = 129 and row 63 holds 255.
    // The product is taken in 32 bits because 255 * 129 is already more than a signed 16-bit
    // number holds. A height of 1 would divide by zero, so that single row is set to 0.
    const int16_t h = BufGetInfo(buffer, BI_HEIGHT);
    RowScope rows(buffer, 0, ROW_WRITE);
    if (rows.Result() != 1) return rows.Result();
    for (int16_t y = 0; y < h; ++y) {
        const std::span<BYTE> row = rows.Next();
        if (row.empty()) return ERR_READ;
        std::fill(row.begin(), row.end(), BYTE(h > 1 ? 255 * int32_t(y) / (h - 1) : 0));
    }
    return rows.End();
}

// The gray levels as a 16 x 16 grid of the 256 levels.
int16_t FillGrayGrid(int16_t buffer) noexcept
{
    const int16_t w = BufGetInfo(buffer, BI_WIDTH), h = BufGetInfo(buffer, BI_HEIGHT);
    // The grid is built in a temporary block with tightly packed rows of w bytes and then copied
    // row by row, since a buffer's rows are reached through RowScope one at a time. The size is
    // multiplied as DWORD so that it can't wrap at 16 bits.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, DWORD(w) * DWORD(h));
    if (!block) return ERR_NO_MEMORY;
    BYTE* pixels = static_cast<BYTE*>(GlobalLock(block));
    GridImageBuild(pixels, w, w, h, 16, 16, 256);
    int16_t result = 1;
    {
        // The inner block ends the row access before the temporary memory is unlocked and freed.
        // An error leaves the loop through result instead of returning, so the block is released
        // on that path too.
        RowScope rows(buffer, 0, ROW_WRITE);
        result = rows.Result();
        for (int16_t y = 0; result == 1 && y < h; ++y) {
            const std::span<BYTE> row = rows.Next();
            if (row.size() < size_t(w)) {
                result = ERR_READ;
                break;
            }
            // The offset needs 32 bits: with w = 200, row 200 starts at 40000. The buffer's row
            // may be longer than w, and its remaining bytes are left as they are.
            std::copy(pixels + int32_t(y) * w, pixels + int32_t(y + 1) * w, row.begin());
        }
        if (result == 1) result = rows.End();
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return result;
}

// The area document shows an image of a type with a palette and subtype.
void ShowInArea(int16_t image, WORD type, HPALETTE palette, WORD subtype) noexcept
{
    // Swaps the image number without freeing the one shown before. That image still belongs to
    // fieldBuffer, grayBuffer or, for a palette grid, the indexed document's record.
    DocScope d(ColorPanel().areaDocument);
    if (!d) return;
    d->image = image;
    d->imageType = type;
    d->subtype = subtype;
    d->palette = palette;
}

// Does the same for the swatch's document, whose images are swatchRgb and swatchGray. Modes 2 and
// 3 share swatchGray: it holds gray levels in one and palette indices in the other.
void ShowInSwatch(int16_t image, WORD type, HPALETTE palette, WORD subtype) noexcept
{
    DocScope d(ColorPanel().swatchDocument);
    if (!d) return;
    d->image = image;
    d->imageType = type;
    d->subtype = subtype;
    d->palette = palette;
}

// IsWindow also covers a stored handle whose window has already been destroyed. The background is
// not erased before the repaint.
void RepaintSwatch() noexcept
{
    const HWND swatch = ColorPanel().swatchPaint;
    if (swatch && IsWindow(swatch)) InvalidateRect(swatch, nullptr, FALSE);
}

// This just marks the canvas for painting. The pixels are read when WM_PAINT arrives, so callers
// fill or swap the image first.
void RepaintArea() noexcept
{
    const HWND area = ColorPanel().areaPaint;
    if (area && IsWindow(area)) InvalidateRect(area, nullptr, FALSE);
}

// The swatch's pixels for a colour: R, G, B at 24 bits; at 8 bits the
// gray level, or the nearest entry of the indexed panel's palette.
void SwatchPixel(COLORREF colour, int16_t bytesPerPixel, HPALETTE palette, BYTE* out) noexcept
{
    // At one byte per pixel only out[0] is written, and the other two bytes of the caller's array
    // keep whatever they held.
    if (bytesPerPixel == 3) {
        out[0] = GetRValue(colour), out[1] = GetGValue(colour), out[2] = GetBValue(colour);
        return;
    }
    out[0] = palette ? BYTE(GetNearestPaletteIndex(palette, colour)) : ColorLuminance(colour);
}

// The right and bottom edges are outside: a square at 4 of size 20 takes 4 to 23 and leaves 24
// out, in both directions.
bool InSquare(POINT point, int16_t x, int16_t y, int16_t size) noexcept
{
    return point.x >= x && point.x < x + size && point.y >= y && point.y < y + size;
}

// A click on the swatch: the lower-right square (drawn on top) makes the
// foreground active, the upper-left one the background.
void SwatchClick(HWND paint, POINT point) noexcept
{
    // The layout is used without a check, so the caller has to make sure that it is set, as
    // WNDPROCPAINTCOLORPANNEL does.
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& l = *p.layout;
    RECT client{};
    GetClientRect(paint, &client);
    const int16_t s = l.squareClick;
    // In a client of 40 x 40 with squareX, squareY = 4 and squareClick = 20, the lower-right
    // square covers 16 to 35 and the upper-left one 4 to 23. A click at (18, 18) lies in both, and
    // this test coming first gives it to the square drawn on top. Points in neither square return
    // without a refresh.
    if (InSquare(point, int16_t(client.right - l.squareX - s), int16_t(client.bottom - l.squareY - s), s))
        p.activeSwatch = 0;
    else if (InSquare(point, l.squareX, l.squareY, s))
        p.activeSwatch = 1;
    else
        return;
    ColorPanelRefresh(-1);
}

// A double click on the swatch: the Color Selector for the active colour;
// its OK sets the active swatch's paint colour.
void SwatchDoubleClick() noexcept
{
    ColorPanelState& p = ColorPanel();
    if (DisplayPort().setHelpContext) DisplayPort().setHelpContext(CMD_SWATCH_SELECTOR);
    // By the time this returns, OK has already stored the paint colour and refreshed the panel,
    // and Cancel has put the selector's model back to the one it opened with. The answer is 0 for
    // Cancel and also when no dialog runner is set.
    const int16_t answer = ColorSelectorRun();
    // The sliders follow the model the dialog was left in.
    p.model = ColorSelector().model == 1 ? PANEL_MODEL_HSB : PANEL_MODEL_RGB;
    ColorPanelRefresh(answer == 1 ? int16_t(-1) : int16_t(-2));
}

// The colour area hands mouse messages to the eyedropper in image points.
LRESULT AreaMouse(HWND paint, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const HWND view = GetParent(paint);
    const DWORD image = ViewClientToImage(view, DWORD(lParam));
    // This is a reference to a flag shared with the pick tool. It is raised for this one call and
    // then put back to its earlier value, so later picks elsewhere are not taken as coming from
    // the panel.
    bool& fromPanel = PickFromSwatch();
    const bool was = fromPanel;
    fromPanel = true;
    ToolPickProc(paint, message, wParam, lParam, image);
    fromPanel = was;
    return 0;
}

void PaintChildPaint(HWND paint) noexcept
{
    const ColorPanelState& p = ColorPanel();
    // A parent other than the area view is taken for the swatch.
    const int16_t doc = GetParent(paint) == p.areaView ? p.areaDocument : p.swatchDocument;
    if (!DisplayPort().viewPaint || doc <= 0) {
        // BeginPaint and EndPaint must run even when nothing is drawn, because they validate the
        // update region. Without them Windows would keep sending WM_PAINT.
        PAINTSTRUCT ps{};
        BeginPaint(paint, &ps);
        EndPaint(paint, &ps);
        return;
    }
    // With no document window open the area paints as the active view.
    const DisplayShell shell = DisplayShellState();
    // The decision is kept in a variable so that the same condition governs the call before
    // painting and the one after it, which sets the active view back to none. The swatch never
    // stands in.
    const bool stand = GetParent(paint) == p.areaView && !shell.activeView && DisplayPort().setActiveView;
    if (stand) DisplayPort().setActiveView(p.areaView);
    DisplayPort().viewPaint(paint, 0);
    if (stand) DisplayPort().setActiveView(HWND{});
}

}  // namespace

// In place, it draws into the given buffer and ignores size. Otherwise it ignores buffer and makes
// a new 24-bit one, its width in the low word of size and its height in the high word, which the
// caller then owns. Success returns the buffer's number. On failure a buffer made here is freed,
// but one handed in is left to its owner.
int16_t SwatchImageBuild(int16_t buffer, BOOL inPlace, DWORD size) noexcept
{
    ColorPanelState& p = ColorPanel();
    if (!p.layout) return ERR_INVALID_PARAMETER;
    int16_t target = buffer;
    if (!inPlace) {
        target = BufCreate(24, int16_t(LOWORD(size)), int16_t(HIWORD(size)), 1, 4, 0);
        if (target < 1) return target < 0 ? target : int16_t(ERR_NO_MEMORY);
    }
    WORD width = 0, height = 0, bpp = 0;
    // BufGetDims reports bytes per pixel, 1 or 3, whereas BufCreate above takes bits. Other depths
    // are refused because SwatchPixel knows just these two.
    if (BufGetDims(target, &width, &height, &bpp) != 1 || (bpp != 1 && bpp != 3) || !width || !height) {
        if (!inPlace) BufFree(target);
        return ERR_INVALID_PARAMETER;
    }
    // A palette is looked up just for a one-byte image in mode 3. In the other cases it stays
    // null, which makes SwatchPixel write the gray level for a one-byte image.
    const HPALETTE palette = bpp == 1 && p.areaMode == 3 ? HPALETTE(WORD(ViewGetInfo(p.swatchView, VI_DOC_PALETTE)))
                                                         : HPALETTE{};
    const BYTE gray = DispState().displayClass == 2 ? 255 : 204;
    BYTE ground[3], foreground[3], background[3];
    SwatchPixel(RGB(gray, gray, gray), int16_t(bpp), palette, ground);
    SwatchPixel(PaintColors().foreground, int16_t(bpp), palette, foreground);
    SwatchPixel(PaintColors().background, int16_t(bpp), palette, background);
    // Rows in the temporary block are packed without padding: 50 pixels at 3 bytes take 150 bytes.
    // The copy below therefore requires a buffer row of at least stride bytes and leaves longer
    // rows' tails alone.
    const DWORD stride = DWORD(width) * bpp;
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, stride * height);
    if (!block) {
        if (!inPlace) BufFree(target);
        return ERR_NO_MEMORY;
    }
    BYTE* pixels = static_cast<BYTE*>(GlobalLock(block));
    SwatchImageFill(pixels, int32_t(stride), int16_t(width), int16_t(height), int16_t(bpp), p.layout->squareSize,
                    ground, foreground, background, p.activeSwatch == 1);
    // Two- and few-colour images paint with the low indices only.
    const int16_t active = DisplayShellState().activeView ? ViewImageType(DisplayShellState().activeView) : 0;
    if (active >= IMAGE_BLACK_WHITE && active <= IMAGE_SCREEN16) {
        // Under mask 15 a byte of 204 becomes 12, and under mask 1 it becomes 0, so what is left
        // fits 16 or 2 colours.
        const BYTE mask = active == IMAGE_BLACK_WHITE ? 1 : 15;
        for (DWORD i = 0; i < stride * height; ++i) pixels[i] &= mask;
    }
    int16_t result = 1;
    {
        RowScope rows(target, 0, ROW_WRITE);
        result = rows.Result();
        for (WORD y = 0; result == 1 && y < height; ++y) {
            const std::span<BYTE> row = rows.Next();
            if (row.size() < stride) {
                result = ERR_READ;
                break;
            }
            std::copy(pixels + y * stride, pixels + (y + 1) * stride, row.begin());
        }
        if (result == 1) result = rows.End();
    }
    GlobalUnlock(block);
    GlobalFree(block);
    if (result != 1) {
        if (!inPlace) BufFree(target);
        return result;
    }
    return target;
}

// Needs the layout to be set. Each window, document and buffer is recorded in the panel state as
// soon as it is made, and an error returns at once without undoing anything. What was made so far
// is therefore left for ColorPanelDestroyViews, which skips the fields that are still zero.
int16_t ColorPanelCreateViews(HWND panel) noexcept
{
    ColorPanelState& p = ColorPanel();
    const ColorPanelLayout& l = *p.layout;
    const int16_t border = int16_t(2 * GetSystemMetrics(SM_CXBORDER));
    // The swatch: its document fills the paint area.
    p.swatchView = MakeView(panel, PANEL_SWATCH_VIEW_ID, l.swatchX, l.swatchY, l.swatchWidth, l.swatchHeight,
                            &p.swatchPaint);
    if (!p.swatchView) return ERR_NO_WINDOW;
    // The swatch image fills the window inside its border.
    const int16_t sw = std::max<int16_t>(int16_t(l.swatchWidth - border), 1),
                  sh = std::max<int16_t>(int16_t(l.swatchHeight - border), 1);
    const int16_t swatchDoc = NewPanelDocument(sw, sh);
    if (swatchDoc < 1) return swatchDoc < 0 ? swatchDoc : int16_t(ERR_NO_MEMORY);
    p.swatchDocument = swatchDoc;
    p.swatchRgb = DocGetInfo(swatchDoc, DI_IMAGE);
    // A second image of the same size, one byte per pixel, waits beside the document's own 24-bit
    // one until ColorPanelSetMode swaps it in.
    p.swatchGray = BufCreate(8, sw, sh, 1, 4, 0);
    if (p.swatchGray < 1) {
        const int16_t code = p.swatchGray;
        // The field is cleared so that the state holds no error code where a buffer number
        // belongs.
        p.swatchGray = 0;
        return code < 0 ? code : int16_t(ERR_NO_MEMORY);
    }
    AttachDocument(p.swatchView, p.swatchPaint, swatchDoc, DispState().tables.cube, sw, sh);
    FitView(p.swatchView);
    // Success returns the buffer's number instead of 1, hence the test for less than 1.
    if (const int16_t r = SwatchImageBuild(p.swatchRgb, TRUE, 0); r < 1) return r;
    // The colour area: the hue field, and the gray levels beside it.
    p.areaView = MakeView(panel, PANEL_AREA_VIEW_ID, l.areaX, l.areaY, int16_t(l.areaWidth + border),
                          int16_t(l.areaHeight + border), &p.areaPaint);
    if (!p.areaView) return ERR_NO_WINDOW;
    ShowWindow(p.areaPaint, SW_HIDE);
    const int16_t areaDoc = NewPanelDocument(l.areaWidth, l.areaHeight);
    if (areaDoc < 1) return areaDoc < 0 ? areaDoc : int16_t(ERR_NO_MEMORY);
    p.areaDocument = areaDoc;
    p.fieldBuffer = DocGetInfo(areaDoc, DI_IMAGE);
    // The flag must agree with the picture in fieldBuffer, since ColorPanelToggleField flips it to
    // decide what to draw next.
    p.gridField = false;
    if (const int16_t r = SwatchFillHsbField(p.fieldBuffer, l.areaWidth, l.areaHeight); r < 1) return r;
    AttachDocument(p.areaView, p.areaPaint, areaDoc, DispState().tables.cube, l.areaWidth, l.areaHeight);
    FitView(p.areaView);
    p.grayBuffer = BufCreate(8, l.areaWidth, AreaImageHeight(l, 2), 1, 4, 0);
    if (p.grayBuffer < 1) {
        const int16_t code = p.grayBuffer;
        p.grayBuffer = 0;
        return code < 0 ? code : int16_t(ERR_NO_MEMORY);
    }
    if (const int16_t r = FillGrayRamp(p.grayBuffer); r != 1) return r;
    // The ramp is generated, so writing it is not to count as a change to the image.
    BufSetModified(p.grayBuffer, BI_MODIFIED, 0);
    p.areaMode = 1;
    return 1;
}

// Frees the view records, documents and buffers and clears the handles, but doesn't destroy the
// windows themselves. DocFree takes the document's current image with it, so fieldBuffer is freed
// directly just when it has no document. Restoring the own images first keeps grayBuffer and
// swatchGray from being freed twice, and leaves an indexed document's grid to that document.
void ColorPanelDestroyViews() noexcept
{
    ColorPanelState& p = ColorPanel();
    // The documents get their own images back before they go.
    if (p.areaDocument > 0) ShowInArea(p.fieldBuffer, IMAGE_RGB, HPALETTE{}, IMAGE_RGB);
    p.areaMode = 1;
    if (p.areaView) ViewFree(p.areaView);
    if (p.areaDocument > 0) {
        // The undo record must let go of the document before DocFree, or it would name one that no
        // longer exists.
        if (Undo().document == p.areaDocument) UndoReset(UNDO_RESET_DISCARD);
        DocFree(p.areaDocument);
    } else if (p.fieldBuffer > 0) {
        BufFree(p.fieldBuffer);
    }
    if (p.grayBuffer > 0) BufFree(p.grayBuffer);
    if (p.swatchDocument > 0) ShowInSwatch(p.swatchRgb, IMAGE_RGB, HPALETTE{}, IMAGE_RGB);
    if (p.swatchView) ViewFree(p.swatchView);
    if (p.swatchDocument > 0) {
        if (Undo().document == p.swatchDocument) UndoReset(UNDO_RESET_DISCARD);
        DocFree(p.swatchDocument);
    }
    if (p.swatchGray > 0) BufFree(p.swatchGray);
    // With all numbers back at zero, a second call finds nothing to free.
    p.areaDocument = p.fieldBuffer = p.grayBuffer = p.swatchDocument = p.swatchRgb = p.swatchGray = 0;
    p.paletteSource = 0;
    p.areaView = p.areaPaint = p.swatchView = p.swatchPaint = HWND{};
}

// IMAGE_RGB gives mode 1 and IMAGE_GRAY mode 2, while other types are treated as indexed and give
// mode 3 if the view has a document and a palette. Returns 1 when the panel is in the wanted mode
// and 0 when it could not be switched.
int16_t ColorPanelSetMode(int16_t imageType, HWND view) noexcept
{
    ColorPanelState& p = ColorPanel();
    if (!p.state || p.areaDocument <= 0 || p.swatchDocument <= 0) return 0;
    // An undo record for the area document refers to the image that is about to be swapped out, so
    // it is discarded first.
    if (Undo().document == p.areaDocument) UndoReset(UNDO_RESET_DISCARD);
    const ColorPanelLayout& l = *p.layout;
    if (imageType == IMAGE_RGB || imageType == IMAGE_GRAY) {
        const bool rgb = imageType == IMAGE_RGB;
        // Asking for the current mode again changes nothing. Mode 3 has no such shortcut, because
        // another indexed document may bring a different palette.
        if (p.areaMode == (rgb ? 1 : 2)) return 1;
        p.areaMode = rgb ? 1 : 2;
        p.paletteSource = 0;
        if (PaletteDisplay()) {
            const HPALETTE palette = rgb ? DispState().tables.cube : GrayPalette();
            ViewSetPalette(p.areaView, palette);
            ViewSetPalette(p.swatchView, palette);
        }
        if (rgb)
            ShowInArea(p.fieldBuffer, IMAGE_RGB, HPALETTE{}, IMAGE_RGB);
        else
            ShowInArea(p.grayBuffer, IMAGE_GRAY, HPALETTE{}, IMAGE_GRAY);
        // The window is placed once the document shows its new image: the canvas takes its size.
        PlaceAreaWindow(p.areaMode);
        ShowInSwatch(rgb ? p.swatchRgb : p.swatchGray, WORD(imageType), HPALETTE{}, WORD(imageType));
        ColorPanelRefresh(-1);
        RepaintArea();
        RepaintSwatch();
        return 1;
    }
    // An indexed document: its palette as a grid, kept in its record.
    const int16_t doc = view ? ViewGetDoc(view) : int16_t(0);
    const HPALETTE palette = view ? HPALETTE(WORD(ViewGetInfo(view, VI_DOC_PALETTE))) : HPALETTE{};
    if (doc <= 0 || !palette) return 0;
    int16_t grid = 0;
    WORD subtype = IMAGE_INDEXED;
    {
        DocScope d(doc);
        if (!d) return 0;
        // The grid is cached in the document's own record, so switching back to that document can
        // reuse it. The record is held just long enough to copy the two values.
        grid = d->swatch;
        subtype = d->subtype;
    }
    // A grid made for the other layout is made again.
    if (grid > 0 && (BufGetInfo(grid, BI_WIDTH) != l.areaWidth || BufGetInfo(grid, BI_HEIGHT) != AreaImageHeight(l, 3))) {
        BufFree(grid);
        grid = 0;
        DocScope d(doc);
        // Clearing the number at once keeps the record from naming a freed buffer if making the
        // new grid fails.
        if (d) d->swatch = 0;
    }
    if (grid <= 0) {
        WORD entries = 0;
        // For a palette GetObject returns its entry count as a WORD. The clamp turns 0 into 1 and
        // 300 into 256, the most a one-byte pixel can address.
        GetObject(palette, sizeof entries, &entries);
        grid = PaletteGridImage(l.areaWidth, AreaImageHeight(l, 3), int16_t(std::clamp<WORD>(entries, 1, 256)));
        if (grid < 1) {
            ShowError(grid < 0 ? grid : int16_t(ERR_NO_MEMORY));
            return 0;
        }
        DocScope d(doc);
        // From here on the document's record owns the grid, and the panel merely shows it.
        if (d) d->swatch = grid;
    }
    // The mode is set before the refresh because SwatchImageBuild reads it to choose palette
    // indices over gray levels.
    p.areaMode = 3;
    p.paletteSource = doc;
    ViewSetPalette(p.areaView, palette);
    ViewSetPalette(p.swatchView, palette);
    ShowInArea(grid, IMAGE_INDEXED, palette, subtype);
    PlaceAreaWindow(3);
    ShowInSwatch(p.swatchGray, IMAGE_INDEXED, palette, subtype);
    ColorPanelRefresh(-1);
    ColorSnapToPalette(palette);
    RepaintArea();
    RepaintSwatch();
    return 1;
}

// In mode 1 each call swaps the hue field and the fixed-colour grid in the same buffer. The gray
// levels go one way, from the ramp to the grid, and a further call draws the same grid again.
int16_t ColorPanelToggleField() noexcept
{
    ColorPanelState& p = ColorPanel();
    if (!p.state || !p.layout) return 0;
    const ColorPanelLayout& l = *p.layout;
    if (Undo().document == p.areaDocument && p.areaDocument > 0) UndoReset(UNDO_RESET_DISCARD);
    int16_t buffer = 0, result = 1;
    if (p.areaMode == 1) {
        p.gridField = !p.gridField;
        buffer = p.fieldBuffer;
        result = p.gridField ? SwatchFillGrid(buffer, l.areaWidth, l.areaHeight)
                             : SwatchFillHsbField(buffer, l.areaWidth, l.areaHeight);
        // The strip shows the other kind's picture.
        if (p.panel) {
            // With the area at (5, 5), 100 wide and 60 high, and a strip of 10, the rectangle runs
            // from (6, 67) to (106, 77), the last column and row excluded.
            RECT strip{int16_t(l.areaX + 1), int16_t(l.areaY + l.areaHeight + 2),
                       int16_t(l.areaX + 1 + l.areaWidth), int16_t(l.areaY + l.areaHeight + 2 + l.stripHeight)};
            InvalidateRect(p.panel, &strip, FALSE);
        }
    } else {
        buffer = p.grayBuffer;
        result = FillGrayGrid(buffer);
    }
    if (result < 1) {
        ShowError(result);
        return 0;
    }
    BufSetModified(buffer, BI_MODIFIED, 0);
    RepaintArea();
    return 1;
}

// The given palette is used in mode 2 only. Mode 3 takes the colour cube when systemPalette is set
// and the cube exists, and otherwise the palette of the document shown. Mode 1 is left as it is.
void ColorPanelApplyGrayPalette(HPALETTE palette) noexcept
{
    ColorPanelState& p = ColorPanel();
    if (!p.state) return;
    if (p.areaMode == 2) {
        ViewSetPalette(p.areaView, palette);
        ViewSetPalette(p.swatchView, palette);
    } else if (p.areaMode == 3) {
        const HPALETTE own = HPALETTE(WORD(ViewGetInfo(p.areaView, VI_DOC_PALETTE)));
        const HPALETTE chosen = DispState().systemPalette && DispState().tables.cube ? DispState().tables.cube : own;
        ViewSetPalette(p.areaView, chosen);
        ViewSetPalette(p.swatchView, chosen);
    } else {
        return;
    }
    RepaintArea();
    RepaintSwatch();
}

// Hands out a waiting readout once: taking it clears the flag, so the next call returns false
// until a new one is set. On false the three outputs are not written.
bool ColorPanelTakeReadout(WORD* hue, WORD* saturation, WORD* brightness) noexcept
{
    ColorPanelState& p = ColorPanel();
    if (!p.readoutPending) return false;
    p.readoutPending = false;
    *hue = p.readoutHue, *saturation = p.readoutSaturation, *brightness = p.readoutBrightness;
    return true;
}

// Serves both view windows. The areaView handle is stored after MakeView returns, so messages sent
// during creation are handled as if they came from the swatch.
LRESULT WNDPROCMDICOLORPANNEL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const bool area = window == ColorPanel().areaView;
    switch (message) {
        case WM_SIZE:
            ViewOnSize(window, wParam);
            return ViewScrollProc(window, WM_SIZE, wParam, lParam);
        case WM_HSCROLL:
        case WM_VSCROLL:
            return ViewScrollProc(window, message, wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
            // Keys pressed over the swatch are swallowed without reaching the tools.
            if (area && DisplayPort().toolKeySwitch) DisplayPort().toolKeySwitch(message, wParam, lParam);
            return 0;
        case WM_LBUTTONDOWN:
            MessageBeep(0);  // outside the paint child
            return 0;
        case WM_MOUSEMOVE:
            if (area && DisplayPort().statusClearPosition) DisplayPort().statusClearPosition();
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// Tells the two canvases apart by their parent. While a view is still being created its handle is
// not stored yet, so both tests can fail and mouse messages then do nothing.
LRESULT WNDPROCPAINTCOLORPANNEL(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const ColorPanelState& p = ColorPanel();
    const bool area = GetParent(window) == p.areaView;
    const bool swatch = GetParent(window) == p.swatchView;
    switch (message) {
        case WM_PAINT:
            PaintChildPaint(window);
            return 0;
        case WM_SETCURSOR: {
            const HCURSOR cursor = area ? LoadCursor(DisplayShellState().instance, MAKEINTRESOURCE(PICK_CURSOR))
                                        : HCURSOR{};
            // The swatch gets the arrow, and so does the area if its own cursor can't be loaded.
            // Returning TRUE stops Windows from setting the class cursor afterwards.
            SetCursor(cursor ? cursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW)));
            return TRUE;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
            if (area) return AreaMouse(window, message, wParam, lParam);
            if (swatch && message == WM_LBUTTONDOWN && p.layout)
                SwatchClick(window, POINT{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))});
            // Windows sends WM_LBUTTONDOWN for the first press of a double click, so SwatchClick
            // has already made the square under the pointer active and the dialog edits that one.
            if (swatch && message == WM_LBUTTONDBLCLK) SwatchDoubleClick();
            return 0;
        case WM_PALETTECHANGED:
            // A palette change caused by this window itself is ignored, since repainting for it
            // could set off the next change without end.
            if (HWND(WORD(wParam)) != window) InvalidateRect(window, nullptr, FALSE);
            return 0;
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

}  // namespace fotrel
