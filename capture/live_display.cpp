// The live display of capture mode: the live buffers and decompressor, the
// display format and palette for DrawDib, single-frame grabs, the preview
// timer, palette messages; the view window with its bevel and scrolling and
// the video rectangle, which also shows playback and the idle picture.
#include <cstring>

#include "capture.h"
#include "kernel/resource.h"

namespace filmgrab {
namespace {

// Spare bytes at the end of both the grab buffer and the decompressed-frame buffer. The length
// told to the driver leaves them out.
constexpr DWORD GRAB_SLACK = 10;
// Holds a LOGPALETTE with 256 entries, which CapLiveSetFormat relies on because it reads entries 0
// to 255 whatever count the source stated.
constexpr DWORD PALETTE_BLOCK_BYTES = CAPDRV_PALETTE_BYTES;  // 1032
// One palette index for each 15-bit colour, filled by PalDefault332.
constexpr DWORD COLOR_MAP_BYTES = CAPDRV_RGB555_BYTES;       // 32768
// A 40-byte header and 256 colours of 4 bytes take 1064 bytes, so the block holds a full 8-bit
// BITMAPINFO with 22 bytes over.
constexpr DWORD DISPLAY_FORMAT_BYTES = 1086;
constexpr int16_t BEVEL = 20;

// Rows are rounded up to whole 32-bit words, as DIBs require: 5 pixels at 24 bits are 120 bits,
// (120 + 31) / 32 gives 4 words, so 16 bytes. The product is taken in 64 bits so that wide rows do
// not overflow before the division.
DWORD RowBytes(LONG width, WORD bits) noexcept
{
    return DWORD((uint64_t(width) * bits + 31) / 32 * 4);
}

// A negative biHeight marks a top-down DIB; size and layout arithmetic needs the plain count.
LONG Rows(const BITMAPINFOHEADER& h) noexcept
{
    return h.biHeight < 0 ? -h.biHeight : h.biHeight;
}

// The bytes a frame of the header fills: its own size when it states one
// that is large enough, else the rows' size.
DWORD FrameBytes(const BITMAPINFOHEADER& h) noexcept
{
    const uint64_t rows = uint64_t(RowBytes(h.biWidth, h.biBitCount)) * uint64_t(Rows(h));
    const uint64_t bytes = h.biCompression == 0 ? std::max<uint64_t>(rows, h.biSizeImage)
                                                : std::max<uint64_t>(h.biSizeImage, rows);
    // The cap leaves room for GRAB_SLACK: 0x7FFFFFF0 + 10 is 0x7FFFFFFA, still below 2 GB, so
    // adding the slack cannot wrap.
    return bytes > 0x7FFFFFF0u ? 0x7FFFFFF0u : DWORD(bytes);
}

// Returns a zeroed block that is already locked, with its address in *pointer, or an empty handle
// with *pointer null. The caller must remember whether it asked for the page lock, because
// FreeLocked has to be given the same answer.
HGLOBAL AllocLocked(DWORD bytes, void** pointer, bool pageLock) noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    *pointer = block ? GlobalLock(block) : nullptr;
    // A block that cannot be locked is given back at once, so callers have a single failure to
    // test for.
    if (block && !*pointer) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    if (block && pageLock) GlobalPageLock(block);
    return block;
}

// Undoes AllocLocked in reverse order. The handle is cleared through the reference, so a second
// call, or a call after a partly failed allocation, does nothing.
void FreeLocked(HGLOBAL& block, bool pageLocked) noexcept
{
    if (!block) return;
    if (pageLocked) GlobalPageUnlock(block);
    GlobalUnlock(block);
    GlobalFree(block);
    block = HGLOBAL{};
}

// Bits per pixel times planes, so a display with 4 planes of 1 bit counts as 4. Depths above 24
// are reported as 24, which keeps 32-bit screens on the same paths as 24-bit ones.
WORD ScreenDepth(HWND window) noexcept
{
    const HDC dc = GetDC(window);
    const int depth = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(window, dc);
    return WORD(std::min(depth, 24));
}

// Stores a new palette in the ring, deleting the one seven changes old.
HPALETTE RingPalette(const LOGPALETTE* palette) noexcept
{
    ShellState& s = Cap();
    // The new palette is made before the ring is touched, so a failure leaves the ring and its
    // next slot as they were.
    const HPALETTE made = CreatePalette(palette);
    if (!made) return HPALETTE{};
    if (s.paletteNext >= PALETTE_RING_SLOTS) s.paletteNext = 0;
    // The slot about to be reused holds the oldest palette. Deletion waits until then because
    // DrawDib goes on using a palette it was given, and the ring remains its owner.
    if (s.paletteRing[s.paletteNext]) DeleteObject(s.paletteRing[s.paletteNext]);
    s.paletteRing[s.paletteNext] = made;
    s.paletteNext = int16_t((s.paletteNext + 1) % PALETTE_RING_SLOTS);
    return made;
}

// A bitmap resource of the program as a device bitmap; 0 when it has none.
HBITMAP LoadProgramBitmap(WORD id) noexcept
{
    return LoadBitmap(Cap().instance, MAKEINTRESOURCE(id));
}

// True when live frames can be grabbed and shown: capture mode with the live setup complete. Both
// bits are needed.
bool LiveShown() noexcept
{
    const ShellState& s = Cap();
    return (s.mode & MODE_CAPTURE) && (s.mode & MODE_LIVE_READY);
}

// ---------------------------------------------------------------------------
// The video rectangle's paint and clicks

void PaintIdle(HWND window, HDC dc) noexcept
{
    ShellState& s = Cap();
    // Playback with no file open falls back to the idle picture's size. The comparison makes this
    // happen on the first paint only; without it each paint would invalidate the view and cause
    // another. The ranges are set before the placing, which reads the scroll bars.
    if (s.pictureWidth != SHELL_IDLE_WIDTH || s.pictureHeight != SHELL_IDLE_HEIGHT) {
        s.pictureWidth = SHELL_IDLE_WIDTH;
        s.pictureHeight = SHELL_IDLE_HEIGHT;
        CapViewSetScrollRanges(s.pictureWidth, s.pictureHeight);
        CapShellPlaceVideo();
        InvalidateRect(s.viewWindow, nullptr, TRUE);
    }
    if (!s.idleBitmap) return;
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, s.idleBitmap);
    BitBlt(dc, 0, 0, int16_t(SHELL_IDLE_WIDTH), int16_t(SHELL_IDLE_HEIGHT), memory, 0, 0, SRCCOPY);
    // The bitmap must leave the memory DC before the DC goes, since it stays in ShellState for
    // later paints until the window is destroyed.
    SelectObject(memory, old);
    DeleteDC(memory);
    (void)window;
}

// Chooses by mode what the video rectangle shows. BeginPaint and EndPaint enclose every branch,
// even those that draw nothing, because otherwise the update region would stay invalid and
// WM_PAINT would keep coming.
void PaintVideo(HWND window) noexcept
{
    ShellState& s = Cap();
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(window, &ps);
    const bool open = (s.mode & MODE_FILE_OPEN) != 0;
    if ((s.mode & MODE_PLAYBACK) && open) {
        if (s.playState == CMD_PLAY) {
            if (!s.openMovie.videoOn) {
                MciSetTracks(s.openMovie.audioOn, TRUE);
                MciSetTracks(s.openMovie.audioOn, FALSE);
            }
        } else {
            MciUpdate(dc);
        }
    } else if ((s.mode & MODE_CAPTURE) && (s.mode & MODE_OVERLAY)) {
        // An empty paint rectangle means that no part of the window is visible, which is how the
        // request made by OverlayWatch arrives here. A frozen picture is drawn from the stored
        // frame instead of switching the overlay on.
        const RECT& r = ps.rcPaint;
        if (r.right <= r.left || r.bottom <= r.top)
            CapDrvOverlayOff();
        else if (s.frozen)
            CapLivePaint(&s.liveView, dc);
        else if (s.mode & MODE_LIVE_READY)
            CapDrvOverlayOn();
    } else if ((s.mode & MODE_CAPTURE) && (s.mode & MODE_PREVIEW) && (s.mode & MODE_LIVE_READY)) {
        CapLivePaint(&s.liveView, dc);
    } else if ((s.mode & MODE_PLAYBACK) && !open) {
        PaintIdle(window, dc);
    }
    EndPaint(window, &ps);
}

// The overlay watch: a hidden rectangle is repainted, and its empty paint
// switches the overlay off.
void OverlayWatch(HWND window) noexcept
{
    const ShellState& s = Cap();
    if (!(s.mode & MODE_CAPTURE) || !(s.mode & MODE_OVERLAY)) return;
    const HDC dc = GetDC(window);
    RECT visible{};
    // GetClipBox reports NULLREGION when the window is wholly covered or clipped away; a partly
    // covered window leaves the overlay alone.
    const int16_t kind = GetClipBox(dc, &visible);
    ReleaseDC(window, dc);
    if (kind != NULLREGION) return;
    // While the mouse is captured and another window than the frame is active, this tick is
    // skipped and a later one tests again.
    if (GetCapture() && GetActiveWindow() != s.frameWindow) return;
    InvalidateRect(window, nullptr, FALSE);
}

// A single click freezes or pauses and a double click undoes it. Windows sends the plain button
// message before the double click, so the second half of a double click tests the state again.
// Commands are posted, not sent, so they run after the mouse message is finished.
void VideoClick(bool twice) noexcept
{
    const ShellState& s = Cap();
    const HWND frame = s.frameWindow;
    if (s.mode & MODE_CAPTURE) {
        // A click freezes what the panel's Freeze button would; without a
        // panel, whenever no capture runs.
        const HWND button = s.panelWindow ? GetDlgItem(s.panelWindow, PANEL_FREEZE) : HWND{};
        const bool freezable = button ? IsWindowEnabled(button) != FALSE : !s.captureMovie.capturing;
        if (!twice && !s.frozen && freezable) PostMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
        if (twice && s.frozen) PostMessage(frame, WM_COMMAND, CMD_FREEZE, 0);
    } else if (s.mode & MODE_PLAYBACK) {
        if (!twice && s.playState == CMD_PLAY) PostMessage(frame, WM_COMMAND, CMD_PAUSE, 0);
        if (twice && (s.mode & MODE_FILE_OPEN) && s.playState != CMD_PLAY)
            PostMessage(frame, WM_COMMAND, CMD_PLAY, 0);
    }
}

// ---------------------------------------------------------------------------
// The view window

void PaintBevel(HWND view) noexcept
{
    const ShellState& s = Cap();
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(view, &ps);
    RECT r{};
    if (s.videoWindow) {
        GetWindowRect(s.videoWindow, &r);
        POINT a{r.left, r.top}, b{r.right, r.bottom};
        // The video window's screen rectangle is brought into the view's client coordinates, so
        // the bevel follows it wherever scrolling or centring has put it.
        ScreenToClient(view, &a);
        ScreenToClient(view, &b);
        const int16_t L = a.x, T = a.y, R = b.x, B = b.y;
        const HGDIOBJ oldPen = SelectObject(dc, s.whitePen);
        const HGDIOBJ oldBrush = SelectObject(dc, s.ltgrayBrush);
        Rectangle(dc, int16_t(L - BEVEL), int16_t(T - BEVEL), int16_t(R + BEVEL), int16_t(B + BEVEL));
        // A sunken border three pixels wide inside a black outline: gray
        // top and left, white bottom and right.
        for (int16_t i = 0; i < 3; ++i) {
            // R and B lie one past the last picture pixel, hence 18 on one side and 17 on the
            // other. With L = 100 and R = 420 the picture covers columns 100 to 419 and the outer
            // lines fall on 82 and 437, both 18 pixels away.
            const int16_t l = int16_t(L - 18 + i), t = int16_t(T - 18 + i);
            const int16_t rr = int16_t(R + 17 - i), bb = int16_t(B + 17 - i);
            SelectObject(dc, s.darkPen);
            MoveTo(dc, l, bb);
            LineTo(dc, l, t);
            LineTo(dc, rr, t);
            // The pen changes in mid-path: the current position stays at the top right corner, so
            // the white lines go on from where the gray ones ended. LineTo leaves out its end
            // point, so the bottom left pixel stays gray.
            SelectObject(dc, s.whitePen);
            LineTo(dc, rr, bb);
            LineTo(dc, l, bb);
        }
        SelectObject(dc, s.blackPen);
        // The null brush keeps this last rectangle from filling over the border just drawn.
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, int16_t(L - 19), int16_t(T - 19), int16_t(R + 19), int16_t(B + 19));
        // The original brush and pen go back before EndPaint, so none of the shared ShellState
        // objects stays selected in the DC.
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
    }
    EndPaint(view, &ps);
}

// Turns a scroll code into a new position within the bar's range, then shifts the window contents
// by the same distance. The horizontal and vertical bars share this code; only the page size and
// the direction of the shift differ.
void ScrollView(HWND view, int16_t bar, WPARAM code, int16_t thumb) noexcept
{
    ShellState& s = Cap();
    RECT c{};
    GetClientRect(view, &c);
    const int16_t page = bar == SB_HORZ ? c.right : c.bottom;
    // A line step is a quarter of the visible size, 80 pixels for a client width of 320, and at
    // least 1 so that a tiny window still scrolls.
    const int16_t line = int16_t(std::max(1, page / 4));
    const int16_t position = GetScrollPos(view, bar);
    int32_t delta = 0;
    switch (code) {
        case SB_LINEUP:
            delta = -line;
            break;
        case SB_LINEDOWN:
            delta = line;
            break;
        case SB_PAGEUP:
            delta = -page;
            break;
        case SB_PAGEDOWN:
            delta = page;
            break;
        case SB_THUMBPOSITION:
            // The thumb reports an absolute position, so it becomes a distance like the other
            // codes.
            delta = thumb - position;
            break;
        // Other codes, thumb tracking among them, leave the distance at 0, so the picture moves
        // only when the thumb is released.
        default:
            break;
    }
    int16_t low = 0, high = 0;
    GetScrollRange(view, bar, &low, &high);
    // With a range of 0 to 100, position 60 and a page of 320, the sum 380 is cut to 100. At
    // either end the position does not change and the function returns without redrawing.
    const int32_t next = std::clamp<int32_t>(position + delta, low, high);
    if (next == position) return;
    SetScrollPos(view, bar, int16_t(next), TRUE);
    // Contents move against the scroll position: going from 0 to 80 shifts them by -80. With null
    // rectangles ScrollWindow moves the child windows along with the contents.
    const int16_t moved = int16_t(position - next);
    ScrollWindow(view, bar == SB_HORZ ? moved : int16_t(0), bar == SB_VERT ? moved : int16_t(0), nullptr,
                 nullptr);
    UpdateWindow(view);
    // The overlay has to follow the moved rectangle, and the repaint reaches PaintVideo, which
    // switches it on again.
    if ((s.mode & MODE_CAPTURE) && (s.mode & MODE_OVERLAY) && !s.frozen)
        InvalidateRect(s.videoWindow, nullptr, FALSE);
}

// Turns keys into scroll messages sent to the view itself, so keyboard and scroll bars share
// ScrollView and its clamping. Returns false for other keys, which the caller passes on to
// DefWindowProc.
bool ViewKey(HWND view, WPARAM key) noexcept
{
    struct Map {
        WORD key;
        UINT message;
        WORD code;
    };
    static constexpr Map KEYS[] = {
        {VK_LEFT, WM_HSCROLL, SB_LINEUP},        {VK_RIGHT, WM_HSCROLL, SB_LINEDOWN},
        {VK_UP, WM_VSCROLL, SB_LINEUP},          {VK_DOWN, WM_VSCROLL, SB_LINEDOWN},
        {VK_NUMPAD0 + 7, WM_HSCROLL, SB_PAGEUP}, {VK_NUMPAD0 + 1, WM_HSCROLL, SB_PAGEDOWN},
        {VK_NUMPAD0 + 9, WM_VSCROLL, SB_PAGEUP}, {VK_NUMPAD0 + 3, WM_VSCROLL, SB_PAGEDOWN},
    };
    for (const Map& m : KEYS)
        if (m.key == key) {
            SendMessage(view, m.message, m.code, 0);
            return true;
        }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Live buffers and the decompressor

int16_t CapLiveAllocBuffers(FrameView* view) noexcept
{
    // Either every block is obtained or none is kept. The view's header must be filled in first.
    // The handles must be empty on entry, because they are overwritten here; CapLiveFreeBuffers
    // leaves them that way.
    ShellState& s = Cap();
    if (!view) return 0;
    view->displayDepth = ScreenDepth(s.videoWindow ? s.videoWindow : s.frameWindow);
    // On displays of 8 bits or less DrawDib is told to reuse its earlier DC and drawing
    // parameters. CapLiveSetFormat supplies these with DrawDibBegin on the same displays, so the
    // two conditions must stay in step.
    s.drawFlags = view->displayDepth <= 8 ? (DDF_SAME_HDC | DDF_SAME_DRAW) : 0;
    view->frameDepth = view->header.biBitCount;
    // The grab buffer holds the driver's frame as well as the view's.
    const DWORD bytes = std::max(FrameBytes(view->header), FrameBytes(s.captureMovie.Format())) + GRAB_SLACK;
    void* grab = nullptr;
    void* palette = nullptr;
    void* map = nullptr;
    void* format = nullptr;
    view->grabBuffer = AllocLocked(bytes, &grab, true);
    if (!view->grabBuffer) {
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }
    // Each block is tried only if the one before it succeeded, so testing the last handle below
    // covers a failure at any step.
    view->paletteBlock = AllocLocked(PALETTE_BLOCK_BYTES, &palette, false);
    if (view->paletteBlock) view->colorMapBlock = AllocLocked(COLOR_MAP_BYTES, &map, false);
    if (view->colorMapBlock) view->displayFormatBlock = AllocLocked(DISPLAY_FORMAT_BYTES, &format, false);
    if (!view->displayFormatBlock) {
        s.errorCode = view->paletteBlock && !view->colorMapBlock ? int16_t(CAPERR_NO_MEMORY)
                                                                 : int16_t(CAPERR_LOCAL_MEMORY);
        // This also releases the grab buffer and copes with a partial set, since FreeLocked skips
        // empty handles.
        CapLiveFreeBuffers(view);
        return 0;
    }
    view->grabPointer = static_cast<BYTE*>(grab);
    view->frameBits = view->grabPointer;
    view->grabHeader = VIDEOHDR{};
    view->grabHeader.lpData = view->grabPointer;
    view->grabHeader.dwBufferLength = bytes - GRAB_SLACK;
    view->palette = static_cast<LOGPALETTE*>(palette);
    view->colorMap = static_cast<BYTE*>(map);
    view->displayFormat = static_cast<BITMAPINFO*>(format);
    // A first header with the right size and shape; CapLiveSetFormat later replaces it and adds
    // the colours.
    BITMAPINFOHEADER& d = view->displayFormat->bmiHeader;
    d.biSize = sizeof(BITMAPINFOHEADER);
    d.biPlanes = 1;
    d.biCompression = 0;
    d.biWidth = view->header.biWidth;
    d.biHeight = view->header.biHeight;
    return 1;
}

// The page-lock arguments must match those in CapLiveAllocBuffers: only the grab buffer was
// page-locked. The pointers are cleared because they led into the freed blocks, and DrawOn takes a
// null frameBits or displayFormat as nothing to draw.
void CapLiveFreeBuffers(FrameView* view) noexcept
{
    if (!view) return;
    FreeLocked(view->paletteBlock, false);
    FreeLocked(view->colorMapBlock, false);
    FreeLocked(view->displayFormatBlock, false);
    FreeLocked(view->grabBuffer, true);
    view->palette = nullptr;
    view->colorMap = nullptr;
    view->displayFormat = nullptr;
    view->grabPointer = nullptr;
    view->frameBits = nullptr;
}

// Fills the palette from the movie, the driver or the fixed 3-3-2 set, copies it into the display
// format and hands the result to DrawDib. It needs the blocks of CapLiveAllocBuffers and returns
// without doing anything when they are absent.
void CapLiveSetFormat(FrameView* view, const MovieRecord* movie) noexcept
{
    ShellState& s = Cap();
    if (!view || !view->palette || !view->displayFormat) return;
    const WORD depth = view->header.biBitCount, display = view->displayDepth;
    LOGPALETTE* pal = view->palette;
    pal->palVersion = 0x300;
    if (depth == 8) {
        if (movie && movie->colorTable) {
            // The movie's own colour count, as far as its table holds it.
            const DWORD bytes = GlobalSize(movie->colorTable);
            // A biClrUsed of 0 stands for the full 256 colours in an 8-bit DIB. The count is also
            // limited by the table's size: a stated 256 with a 400-byte table gives 100 entries,
            // so the copy stays inside the block.
            const DWORD stated = movie->Format().biClrUsed ? movie->Format().biClrUsed : 256;
            const auto* table = static_cast<const RGBQUAD*>(GlobalLock(movie->colorTable));
            const WORD count = WORD(std::min<DWORD>({stated, DWORD(bytes / sizeof(RGBQUAD)), 256}));
            pal->palNumEntries = count;
            for (WORD i = 0; table && i < count; ++i)
                pal->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
            if (table) GlobalUnlock(movie->colorTable);
        } else {
            // Without a colour table of the movie, the driver writes its current palette straight
            // into the view's palette block.
            DWORD returned = 0;
            VIDEOCONFIGPARMS parms{&returned, pal, PALETTE_BLOCK_BYTES, nullptr, 0};
            CapDrvSend(s.videoIn, DVM_PALETTE, VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_CURRENT,
                       PtrToLParam(&parms));
        }
    } else if (display == 4 || display == 8) {
        // Frames of other depths have no palette of their own, so a 4-bit or 8-bit screen gets the
        // fixed colours and the map from 5-5-5 words to them.
        PalDefault332(pal, view->colorMap);
    }
    BITMAPINFOHEADER& d = view->displayFormat->bmiHeader;
    d = view->header;
    d.biSize = sizeof(BITMAPINFOHEADER);
    d.biCompression = 0;
    if (display > 8 || depth == 8) {
        pal->palNumEntries = 256;
        d.biClrUsed = 256;
        view->header.biClrUsed = 256;
    } else {
        pal->palNumEntries = 256;
    }
    // The whole table of 256 is copied even if the source stated fewer colours. The channels
    // change places, because PALETTEENTRY begins with red and RGBQUAD with blue.
    for (int i = 0; i < 256; ++i) {
        const PALETTEENTRY& e = pal->palPalEntry[i];
        view->displayFormat->bmiColors[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
    }
    // Deeper displays only need the palette set, and the ring keeps it alive for DrawDib. Palette
    // displays need DrawDibBegin, with equal source and target sizes, to prepare the parameters
    // that drawFlags refers to.
    if (display > 8) {
        DrawDibSetPalette(s.drawDib, RingPalette(pal));
    } else {
        const HDC dc = GetDC(view->drawWindow ? view->drawWindow : s.videoWindow);
        DrawDibBegin(s.drawDib, dc, int16_t(d.biWidth), int16_t(Rows(d)), &d, int16_t(d.biWidth),
                     int16_t(Rows(d)), 0);
        ReleaseDC(view->drawWindow ? view->drawWindow : s.videoWindow, dc);
    }
}

// Splits the format in two: the capture movie keeps the driver's format, while the view's header
// becomes that of the decompressed frame. CapLiveAllocBuffers reads both headers, so it has to run
// after this exchange.
int16_t CapLiveOpenDecompressor(FrameView* view, MovieRecord* captureMovie) noexcept
{
    ShellState& s = Cap();
    if (!view || !captureMovie) return 0;
    BITMAPINFOHEADER& source = captureMovie->Format();
    source = view->header;
    source.biSize = sizeof(BITMAPINFOHEADER);
    // Uncompressed frames are shown straight from the grab buffer, so no decompressor is opened
    // and both headers stay alike.
    if (view->header.biCompression == 0) return 1;
    // A decompressor for the driver's format, and the frame it delivers.
    const HIC hic = ICLocate(ICTYPE_VIDEO, 0, &source, nullptr, ICMODE_DECOMPRESS);
    if (!hic) {
        s.errorCode = CAPERR_NO_VIDEO;
        return 0;
    }
    BITMAPINFOHEADER out = source;
    out.biCompression = 0;
    out.biSizeImage = 0;
    // The driver's format with its compression removed is proposed first. Only if the decompressor
    // refuses it is the decompressor asked to fill in an output format of its own.
    if (ICSendMessage(hic, ICM_DECOMPRESS_QUERY, PtrToLParam(&source), PtrToLParam(&out)) != ICERR_OK &&
        ICSendMessage(hic, ICM_DECOMPRESS_GET_FORMAT, PtrToLParam(&source), PtrToLParam(&out)) != ICERR_OK) {
        ICClose(hic);
        s.errorCode = CAPERR_NO_VIDEO;
        return 0;
    }
    // The size is worked out from the agreed format: 320 by 240 at 24 bits is 960 * 240 = 230400
    // bytes, and the buffer below gets 230410 with the slack.
    out.biSizeImage = RowBytes(out.biWidth, out.biBitCount) * DWORD(Rows(out));
    if (ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, PtrToLParam(&source), PtrToLParam(&out)) != ICERR_OK) {
        ICClose(hic);
        s.errorCode = CAPERR_NO_VIDEO;
        return 0;
    }
    void* buffer = nullptr;
    captureMovie->grabBufferHandle = AllocLocked(out.biSizeImage + GRAB_SLACK, &buffer, true);
    if (!captureMovie->grabBufferHandle) {
        // Decompression has already begun here, so it must be ended before the decompressor is
        // closed; the earlier failures only close it.
        ICSendMessage(hic, ICM_DECOMPRESS_END, 0, 0);
        ICClose(hic);
        s.errorCode = CAPERR_NO_MEMORY;
        return 0;
    }
    captureMovie->grabBuffer = static_cast<BYTE*>(buffer);
    // The view and the shell state change only after every step has succeeded, so a failure leaves
    // the view with the driver's header.
    view->header = out;
    s.liveDecompressor = hic;
    return 1;
}

// Ends decompression before closing the handle, then frees the frame buffer. Clearing both makes
// CapDrvGrabFrame use the raw grab buffer, and a call with nothing open does no harm.
void CapLiveCloseDecompressor() noexcept
{
    ShellState& s = Cap();
    if (s.liveDecompressor) {
        ICSendMessage(s.liveDecompressor, ICM_DECOMPRESS_END, 0, 0);
        ICClose(s.liveDecompressor);
        s.liveDecompressor = HIC{};
    }
    FreeLocked(s.captureMovie.grabBufferHandle, true);
    s.captureMovie.grabBuffer = nullptr;
}

// Leaves frameBits at a frame ready to draw and returns 1, or returns 0 and leaves frameBits as it
// was. The driver's data lands in the view's grab buffer; a compressed frame is then unpacked into
// the movie's buffer.
int16_t CapDrvGrabFrame(FrameView* view, MovieRecord* captureMovie) noexcept
{
    ShellState& s = Cap();
    if (!view || !view->grabBuffer || !captureMovie) return 0;
    // During a capture the driver is not asked for a single frame; the view works with what the
    // grab buffer already holds.
    if (!captureMovie->capturing) {
        view->grabHeader.lpData = view->grabPointer;
        view->grabHeader.dwFlags = 0;
        if (CapDrvSend(s.videoIn, DVM_FRAME, PtrToLParam(&view->grabHeader), sizeof(VIDEOHDR)) != DV_ERR_OK)
            return 0;
    }
    if (s.liveDecompressor && captureMovie->grabBuffer) {
        BITMAPINFOHEADER source = captureMovie->Format();
        // Compressed frames vary in length, so the decompressor gets the byte count the driver
        // reported, or the format's size when it reported 0. The change is made on a copy, so the
        // movie's own format keeps its value.
        source.biSizeImage = view->grabHeader.dwBytesUsed ? view->grabHeader.dwBytesUsed : source.biSizeImage;
        if (ICDecompress(s.liveDecompressor, 0, &source, view->grabPointer, &view->header,
                         captureMovie->grabBuffer) != DWORD(ICERR_OK))
            return 0;
        view->frameBits = captureMovie->grabBuffer;
    } else {
        view->frameBits = view->grabPointer;
    }
    return 1;
}

// Realizes DrawDib's palette for the view's window, as foreground or background, and returns how
// many colours changed, which the palette messages pass back to Windows.
UINT CapLiveRealize(FrameView* view, BOOL background) noexcept
{
    if (!view || !view->drawWindow) return 0;
    const HDC dc = GetDC(view->drawWindow);
    const UINT changed = DrawDibRealize(Cap().drawDib, dc, background);
    ReleaseDC(view->drawWindow, dc);
    return changed;
}

namespace {

void DrawOn(FrameView* view, HDC dc) noexcept
{
    if (!view->frameBits || !view->displayFormat) return;
    const BITMAPINFOHEADER& h = view->header;
    // The display format is passed instead of the view's header because the 256 colours follow it
    // in memory. The whole frame is the source, so a different dstWidth or dstHeight stretches it.
    DrawDibDraw(Cap().drawDib, dc, view->dstX, view->dstY, view->dstWidth, view->dstHeight,
                &view->displayFormat->bmiHeader, view->frameBits, view->srcX, view->srcY, int16_t(h.biWidth),
                int16_t(Rows(h)), Cap().drawFlags);
}

}  // namespace

// Draws a fresh frame outside WM_PAINT on a DC of its own and, unlike CapLivePaint, without
// realizing the palette.
void CapLiveDraw(FrameView* view) noexcept
{
    if (!view || !view->drawWindow) return;
    const HDC dc = GetDC(view->drawWindow);
    DrawOn(view, dc);
    ReleaseDC(view->drawWindow, dc);
}

void CapLivePaint(FrameView* view, HDC dc) noexcept
{
    if (!view) return;
    // The palette is realized in the background unless the frame window is active, so painting
    // does not take the system colours away from the active program.
    DrawDibRealize(Cap().drawDib, dc, GetActiveWindow() != Cap().frameWindow);
    DrawOn(view, dc);
}

// One preview step: grab, draw, then discard waiting ticks. The Yield calls between the parts give
// other tasks a turn, as a grab or a draw may take long.
void CapLiveTimerTick() noexcept
{
    ShellState& s = Cap();
    if (!LiveShown() || !(s.mode & MODE_PREVIEW)) return;
    Yield();
    // A failed grab skips this tick.
    if (CapDrvGrabFrame(&s.liveView, &s.captureMovie) != 1) return;
    Yield();
    // A minimized frame still grabs but skips the drawing.
    if (!IsIconic(s.frameWindow)) CapLiveDraw(&s.liveView);
    Yield();
    // Slow drawing never lets ticks pile up.
    MSG msg{};
    // Only WM_TIMER messages of the frame window are removed, so input and commands stay queued.
    // The empty body is intended, and PM_NOYIELD keeps the loop from giving up control.
    while (PeekMessage(&msg, s.frameWindow, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)) {
    }
}

// ---------------------------------------------------------------------------
// Placement and scrolling

void CapShellLayoutVideo(FrameView* view) noexcept
{
    ShellState& s = Cap();
    if (!view) return;
    const LONG w = view->header.biWidth, h = Rows(view->header);
    // Frames narrower than 16 or lower than 12, or too large for 16-bit coordinates, get the idle
    // size for the window. The drawing size below is limited separately and keeps small values: a
    // width of 8 gives an idle-width window with 8 columns drawn.
    s.pictureWidth = w < 16 || w > 0x7FFF ? SHELL_IDLE_WIDTH : WORD(w);
    s.pictureHeight = h < 12 || h > 0x7FFF ? SHELL_IDLE_HEIGHT : WORD(h);
    view->drawWindow = s.videoWindow;
    view->dstX = view->dstY = 0;
    view->dstWidth = int16_t(w > 0 && w <= 0x7FFF ? w : 0);
    view->dstHeight = int16_t(h > 0 && h <= 0x7FFF ? h : 0);
    // The ranges come first, because CapShellPlaceVideo looks at the scroll bars they show or
    // hide.
    CapViewSetScrollRanges(s.pictureWidth, s.pictureHeight);
    CapShellPlaceVideo();
    InvalidateRect(s.viewWindow, nullptr, TRUE);
}

void CapShellPlaceVideo() noexcept
{
    const ShellState& s = Cap();
    if (!s.viewWindow || !s.videoWindow) return;
    RECT c{};
    GetClientRect(s.viewWindow, &c);
    const DWORD style = DWORD(GetWindowLong(s.viewWindow, GWL_STYLE));
    // With a scroll bar the offset is the negated scroll position; without one the picture is
    // centred: a client width of 640 and a picture of 320 give x = 160. Each direction is decided
    // on its own.
    const int16_t x = (style & WS_HSCROLL) ? int16_t(-GetScrollPos(s.viewWindow, SB_HORZ))
                                           : int16_t((c.right - int16_t(s.pictureWidth)) / 2);
    const int16_t y = (style & WS_VSCROLL) ? int16_t(-GetScrollPos(s.viewWindow, SB_VERT))
                                           : int16_t((c.bottom - int16_t(s.pictureHeight)) / 2);
    // The old place is read before the move, so that the view and its bevel are repainted only if
    // position or size really changed.
    RECT was{};
    GetWindowRect(s.videoWindow, &was);
    POINT at{was.left, was.top};
    ScreenToClient(s.viewWindow, &at);
    MoveWindow(s.videoWindow, x, y, int16_t(s.pictureWidth), int16_t(s.pictureHeight), TRUE);
    // The view's bevel follows the rectangle.
    if (at.x != x || at.y != y || was.right - was.left != int16_t(s.pictureWidth) ||
        was.bottom - was.top != int16_t(s.pictureHeight))
        InvalidateRect(s.viewWindow, nullptr, TRUE);
}

void CapViewVisibleRect(RECT* rect) noexcept
{
    const ShellState& s = Cap();
    if (!rect) return;
    *rect = RECT{0, 0, int16_t(s.pictureWidth), int16_t(s.pictureHeight)};
    if (!s.viewWindow || !s.videoWindow) return;
    // The view's client area (the frame's less bars, panel and scroll bars)
    // in the video rectangle's coordinates: the picture that shows.
    RECT view{};
    GetClientRect(s.viewWindow, &view);
    POINT origin{0, 0};
    ClientToScreen(s.videoWindow, &origin);
    POINT viewOrigin{0, 0};
    ClientToScreen(s.viewWindow, &viewOrigin);
    // The view's origin as seen from the picture. With the picture scrolled 100 to the left, dx is
    // 100; a client width of 300 and a picture 640 wide then give a visible span from 100 to 400.
    const int16_t dx = int16_t(viewOrigin.x - origin.x), dy = int16_t(viewOrigin.y - origin.y);
    rect->left = std::max<int16_t>(rect->left, dx);
    rect->top = std::max<int16_t>(rect->top, dy);
    rect->right = std::min<int16_t>(rect->right, int16_t(dx + view.right));
    rect->bottom = std::min<int16_t>(rect->bottom, int16_t(dy + view.bottom));
    // If picture and view do not overlap, the rectangle becomes empty instead of inverted, so its
    // width and height are not negative.
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
}

void CapViewSetScrollRanges(WORD width, WORD height) noexcept
{
    const HWND view = Cap().viewWindow;
    if (!view) return;
    RECT c{};
    GetClientRect(view, &c);
    const DWORD style = DWORD(GetWindowLong(view, GWL_STYLE));
    const int16_t vbar = GetSystemMetrics(SM_CXVSCROLL), hbar = GetSystemMetrics(SM_CYHSCROLL);
    // The client area as if no scroll bar were shown.
    const int cw = c.right + ((style & WS_VSCROLL) ? vbar : 0),
              ch = c.bottom + ((style & WS_HSCROLL) ? hbar : 0);
    bool needH = false, needV = false;
    // A bar takes room and can make the other one necessary, hence the repeated passes; the flags
    // only ever turn on. With a 300 by 200 client, 16-pixel bars and a 290 by 210 picture, the
    // first pass needs only the vertical bar, and the second finds 284 < 290 and adds the
    // horizontal one.
    for (int pass = 0; pass < 3; ++pass) {
        if (cw - (needV ? vbar : 0) < int(width)) needH = true;
        if (ch - (needH ? hbar : 0) < int(height)) needV = true;
    }
    // The range is what the client area cannot show: in that example 290 - 300 - 1 + 16 = 5 across
    // and 210 - 200 - 1 + 16 = 25 down. The minimum of 1 matters because Windows hides a bar whose
    // range is 0 to 0, which is also how an unneeded bar is removed here.
    const int hmax = needH ? std::max(1, int(width) - cw - 1 + (needV ? vbar : 0)) : 0;
    const int vmax = needV ? std::max(1, int(height) - ch - 1 + (needH ? hbar : 0)) : 0;
    SetScrollRange(view, SB_HORZ, 0, int16_t(std::min(hmax, 0x7FFF)), TRUE);
    SetScrollRange(view, SB_VERT, 0, int16_t(std::min(vmax, 0x7FFF)), TRUE);
}

// ---------------------------------------------------------------------------
// Palette messages

LRESULT CapShellPaletteMsg(HWND frame, UINT message, WPARAM wParam) noexcept
{
    ShellState& s = Cap();
    const bool iconic = IsIconic(frame), active = GetActiveWindow() == frame;
    // An open movie is only repainted on these messages. Palette changes caused by the video
    // window or the MCI window are left out, since answering them with a repaint could start the
    // next change.
    if ((s.mode & MODE_PLAYBACK) && (s.mode & MODE_FILE_OPEN)) {
        if (message == WM_ACTIVATE && (LOWORD(wParam) != WA_INACTIVE || !iconic))
            CapMovieRepaint(s.videoWindow);
        else if (message == WM_QUERYNEWPALETTE && active && !iconic)
            CapMovieRepaint(s.videoWindow);
        else if (message == WM_PALETTECHANGED && HWND(WORD(wParam)) != s.videoWindow &&
                 HWND(WORD(wParam)) != s.mciWindow)
            CapMovieRepaint(s.videoWindow);
        return 0;
    }
    // Past this point the live palette matters only while preview or a frozen frame is on screen.
    if (!LiveShown() || !((s.mode & MODE_PREVIEW) || s.frozen)) return 0;
    switch (message) {
        case WM_ACTIVATE:
            // When the frame is not the active window, its palette drops to background priority.
            if (!active) CapLiveRealize(&s.liveView, TRUE);
            if (s.liveView.displayDepth == 8) InvalidateRect(s.videoWindow, nullptr, FALSE);
            return 0;
        case WM_QUERYNEWPALETTE:
            if (iconic || !active) return 0;
            return LRESULT(CapLiveRealize(&s.liveView, FALSE));
        case WM_PALETTECHANGED: {
            // The change came from this window's own realizing; answering it would realize again
            // and could go on without end.
            if (HWND(WORD(wParam)) == s.videoWindow) return 0;
            const UINT changed = CapLiveRealize(&s.liveView, !active);
            // The repaint does not depend on the count, because another window's palette may have
            // altered the system colours under pixels already drawn.
            InvalidateRect(s.videoWindow, nullptr, FALSE);
            return LRESULT(changed);
        }
        default:
            return 0;
    }
}

// Deletes the palettes the ring owns, including the one DrawDib was given last, so drawing should
// be over by then. The cleared slots and index let RingPalette start afresh.
void CapPaletteRingFree() noexcept
{
    ShellState& s = Cap();
    for (HPALETTE& p : s.paletteRing) {
        if (p) DeleteObject(p);
        p = HPALETTE{};
    }
    s.paletteNext = 0;
}

// ---------------------------------------------------------------------------
// The window procedures

LRESULT CALLBACK WNDPROCVIEW(HWND view, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_PAINT:
            PaintBevel(view);
            return 0;
        case WM_KEYDOWN:
            if (ViewKey(view, wParam)) return 0;
            return DefWindowProc(view, message, wParam, lParam);
        case WM_HSCROLL:
            // The thumb position travels in the low word of lParam; ScrollView uses it only for
            // SB_THUMBPOSITION.
            ScrollView(view, SB_HORZ, wParam, int16_t(LOWORD(lParam)));
            return 0;
        case WM_VSCROLL:
            ScrollView(view, SB_VERT, wParam, int16_t(LOWORD(lParam)));
            return 0;
        default:
            return DefWindowProc(view, message, wParam, lParam);
    }
}

LRESULT CALLBACK MOVIEWNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    switch (message) {
        case WM_CREATE:
            // The window owns the idle bitmap from creation to destruction. If loading fails the
            // handle stays empty and PaintIdle draws nothing.
            s.idleBitmap = LoadProgramBitmap(BITMAP_IDLE);
            return 0;
        case WM_DESTROY:
            if (s.idleBitmap) DeleteObject(s.idleBitmap);
            s.idleBitmap = HBITMAP{};
            return 0;
        case WM_PAINT:
            PaintVideo(window);
            return 0;
        case WM_TIMER:
            if (wParam == TIMER_OVERLAY) OverlayWatch(window);
            return DefWindowProc(window, message, wParam, lParam);
        case WM_LBUTTONDOWN:
            VideoClick(false);
            return DefWindowProc(window, message, wParam, lParam);
        case WM_LBUTTONDBLCLK:
            VideoClick(true);
            return DefWindowProc(window, message, wParam, lParam);
        default:
            return DefWindowProc(window, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------
// The fixed 3-3-2 palette

void PalDefault332(LOGPALETTE* palette, BYTE* map) noexcept
{
    // Each index is read as three bits of red, three of green and two of blue. Index 0xB6, binary
    // 101 101 10, gives red 0xA0, green 0xA0 and blue 0x80. Low bits stay 0, so the brightest
    // entry is 224, 224, 192. Either argument may be null to get only the other table.
    if (palette) {
        palette->palVersion = 0x300;
        palette->palNumEntries = 256;
        for (int i = 0; i < 256; ++i)
            palette->palPalEntry[i] =
                PALETTEENTRY{BYTE(i & 0xE0), BYTE((i << 3) & 0xE0), BYTE((i << 6) & 0xFF), 0};
    }
    // The map keeps the top bits of each 5-bit channel and packs them into the same index layout:
    // pure red 0x7C00 becomes 0xE0, the entry with red 224 and no green or blue. Both tables must
    // change together, or mapped pixels would get wrong colours.
    if (map)
        for (int v = 0; v < 32768; ++v) map[v] = BYTE(((v >> 7) & 0xE0) | ((v >> 5) & 0x1C) | ((v >> 3) & 3));
}

}  // namespace filmgrab
