// VCAPDRV.DRV, the virtual capture driver: three channels (external in,
// external out, video in), 8-bit palettised, 5-5-5, 24-bit and 'yuvu' frames
// at 160 x 120, 320 x 240 and 640 x 480 of a moving test picture, single
// grabs, streaming into queued buffers at the frame period of the desktop
// clock with capture times and counted drops, and an overlay.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "kernel/clock.h"
#include "kernel/resource.h"
#include "kernel/task_hooks.h"
#include "mm/mm.h"
#include "user/user.h"
#include "video_internal.h"

// The driver has no resources of its own: its module entry at the end takes the dialogs from this
// set.
const ResourceSet* ResourceSet_MSVIDEO() noexcept;

namespace {

// The order is that of the names in FormatDlgProc, which casts a list index straight to a Kind.
// Change both together.
enum class Kind { Pal8, Rgb555, Rgb24, Yuv };
constexpr DWORD CHANNEL_ID_BASE = 0x0100;   // a channel's id is this plus its type bit
constexpr DWORD DEFAULT_US_PER_FRAME = 66667;
constexpr WORD FORMAT_DIALOG = 100, SOURCE_DIALOG = 101, DISPLAY_DIALOG = 102, IDC_SIZE = 101, IDC_KIND = 102;

struct Size {
    LONG w, h;
};
// The order is that of the size list in the dialog, whose index is used here directly. The widths
// must stay different, because the dialog finds the current size by its width alone.
constexpr Size SIZES[] = {{160, 120}, {320, 240}, {640, 480}};

// One state shared by all three channels. DriverProc and the timer callback change it under the
// mutex, and the helpers that take a Driver& rely on their caller for the lock.
struct Driver {
    std::mutex mutex;
    // One bit for each open channel, the same VIDEO_ bits that DRV_OPEN is given.
    DWORD openChannels = 0;
    Kind kind = Kind::Rgb24;
    LONG width = 160, height = 120;
    PALETTEENTRY palette[256]{};
    std::vector<BYTE> rgb555;   // index of each 5-5-5 colour, once DVM_PALETTERGB555 set one
    // srcRect is in picture coordinates counted from the top, overlayDst in screen coordinates.
    RECT srcRect{0, 0, 160, 120}, dstRect{0, 0, 160, 120}, overlayDst{0, 0, 160, 120};
    bool sourceStreaming = false;
    bool overlayOn = false;
    // Streaming on the video-in channel.
    bool streamInit = false, started = false;
    DWORD usPerFrame = DEFAULT_US_PER_FRAME;
    // Borrowed pointers, oldest first. The headers belong to the client, and each has VHDR_INQUEUE
    // set for as long as it is in here.
    std::deque<VIDEOHDR*> queue;
    uint64_t startMs = 0;
    // Number of the next frame to fall due. Dropped frames use up a number too, so capture times
    // keep step with the clock.
    DWORD nextFrame = 0;
    // Cleared by DVM_STREAM_INIT but not by a stop or reset, so it can still be read after the
    // stream has ended.
    DWORD dropped = 0;
    // Handed to each timer as its user value. Raising it makes a callback from an earlier run
    // recognise itself as stale.
    DWORD generation = 0;
    // The pending one-shot timer, or 0 when none is set; Schedule relies on this to keep a single
    // timer.
    UINT event = 0;
};

Driver& D() noexcept
{
    static Driver d;
    return d;
}

// The slowdown switch stretches the period for due times and capture times alike: 10 ms on top of
// 66667 gives 76667 microseconds.
DWORD PeriodUs(const Driver& d) noexcept { return d.usPerFrame + CaptureDriverDevice().slowFrameMs * 1000; }

// Derived afresh from kind, width and height at each call, so the size that buffers are checked
// against can't lag behind the format.
BITMAPINFOHEADER Header(const Driver& d) noexcept
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = d.width;
    h.biHeight = d.height;
    h.biPlanes = 1;
    h.biBitCount = d.kind == Kind::Pal8 ? 8 : d.kind == Kind::Rgb24 ? 24 : 16;
    h.biCompression = d.kind == Kind::Yuv ? BI_YUVU : BI_RGB;
    // Comes after the size and depth fields because VideoFrameBytes reads them. 160 x 120 at 24
    // bits gives 57600.
    h.biSizeImage = DWORD(VideoFrameBytes(h));
    h.biClrUsed = d.kind == Kind::Pal8 ? 256 : 0;
    return h;
}

// Uses the same colour cube as the fallback in PaletteIndex, so the indices written into frames
// fit this palette.
void DefaultPalette(Driver& d) noexcept
{
    RGBQUAD cube[256];
    VideoCubePalette(cube);
    for (int i = 0; i < 256; ++i) d.palette[i] = {cube[i].rgbRed, cube[i].rgbGreen, cube[i].rgbBlue, 0};
}

BYTE PaletteIndex(const Driver& d, BYTE r, BYTE g, BYTE b) noexcept
{
    // A full table set by DVM_PALETTERGB555 takes precedence. The index is the 5-5-5 value of the
    // colour: pure red is 31 << 10 = 31744.
    if (d.rgb555.size() == CAPDRV_RGB555_BYTES) return d.rgb555[size_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))];
    return VideoCubeIndex(r, g, b);
}

// The moving test picture: eight colour bars that slide left two pixels a
// frame, darker in the lower third, and a white square that moves across them.
struct Square {
    int x, y, side;
};
Square SquareOf(DWORD frame, int width, int height) noexcept
{
    // A 120-row picture gets a square of 15 pixels. The lower limits of 4 and, below, 1 keep the
    // square visible and the remainders free of a division by zero.
    const int side = std::max(4, height / 8);
    // Wraps so that the square stays inside the picture: at 160 x 120 and frame 40, x is 160 % 145
    // = 15 and y is 120 % 105 = 15.
    return {int(frame * 4 % DWORD(std::max(1, width - side))), int(frame * 3 % DWORD(std::max(1, height - side))),
            side};
}
COLORREF BarColour(DWORD frame, int x, int y, int width, int height) noexcept
{
    static const COLORREF BARS[8] = {RGB(255, 255, 255), RGB(255, 255, 0), RGB(0, 255, 255), RGB(0, 255, 0),
                                     RGB(255, 0, 255),   RGB(255, 0, 0),   RGB(0, 0, 255),   RGB(0, 0, 0)};
    // Adding to x as the frame number grows is what slides the bars left. The remainder is below
    // width, so the index stays within 0 to 7: at width 160, frame 10 and x 0 give 20 * 8 / 160 =
    // 1, yellow.
    const int bar = int(((DWORD(x) + frame * 2) % DWORD(width)) * 8 / DWORD(width));
    const COLORREF c = BARS[bar];
    // At height 120 the darker part starts at row 80, and 255 becomes 127 there.
    return y * 3 >= height * 2 ? RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2) : c;
}

// 24-bit frames: the bars of the upper and the lower part are drawn once and
// copied into each row, and the square over them.
void Render24(const Driver& d, DWORD n, BYTE* out, size_t stride) noexcept
{
    const int w = int(d.width), h = int(d.height);
    std::vector<BYTE> upper(size_t(w) * 3), lower(size_t(w) * 3);
    // Rounded up, so that it agrees with the test in BarColour for any height: 120 gives 80, and
    // 100 would give 67, not 66.
    const int lowerFrom = (h * 2 + 2) / 3;   // the first row with y * 3 >= h * 2
    for (int x = 0; x < w; ++x) {
        // Within each part the colour doesn't depend on y, so a single sample row stands for the
        // whole part.
        const COLORREF cu = BarColour(n, x, 0, w, h), cl = BarColour(n, x, std::max(lowerFrom, 0), w, h);
        const BYTE u[3] = {GetBValue(cu), GetGValue(cu), GetRValue(cu)}, l[3] = {GetBValue(cl), GetGValue(cl), GetRValue(cl)};
        std::memcpy(&upper[size_t(x) * 3], u, 3);
        std::memcpy(&lower[size_t(x) * 3], l, 3);
    }
    const Square sq = SquareOf(n, w, h);
    for (int y = 0; y < h; ++y) {
        BYTE* row = out + size_t(h - 1 - y) * stride;   // bottom-up rows
        std::memcpy(row, y < lowerFrom ? upper.data() : lower.data(), size_t(w) * 3);
        // White is 255 in all three bytes, so one memset over the square's width will do. It has
        // to follow the row copy, which would otherwise paint over it.
        if (y >= sq.y && y < sq.y + sq.side)
            std::memset(row + size_t(std::max(sq.x, 0)) * 3, 255,
                        size_t(std::max(0, std::min(sq.x + sq.side, w) - std::max(sq.x, 0))) * 3);
    }
}

// Draws frame n of the test picture into out in the driver's format.
void Render(const Driver& d, DWORD n, BYTE* out) noexcept
{
    // out must have room for biSizeImage bytes of the current format; that is for the caller to
    // check, as nothing here knows the buffer's length.
    const BITMAPINFOHEADER h = Header(d);
    const size_t stride = VideoRowBytes(h.biWidth, h.biBitCount);
    if (d.kind == Kind::Rgb24) {
        // Copies ready-made rows and must give the same picture as CaptureDriverPicturePixel,
        // which the other formats go through pixel by pixel.
        Render24(d, n, out, stride);
        return;
    }
    for (LONG y = 0; y < d.height; ++y) {
        BYTE* row = out + size_t(d.height - 1 - y) * stride;   // bottom-up rows
        for (LONG x = 0; x < d.width; ++x) {
            const COLORREF c = CaptureDriverPicturePixel(n, int(x), int(y), int(d.width), int(d.height));
            const BYTE bgr[3] = {GetBValue(c), GetGValue(c), GetRValue(c)};
            switch (d.kind) {
            // bgr holds blue first, hence the reversed arguments.
            case Kind::Pal8: row[x] = PaletteIndex(d, bgr[2], bgr[1], bgr[0]); break;
            case Kind::Rgb555:
            case Kind::Rgb24: VideoWritePixel(h.biBitCount, row, x, bgr, nullptr); break;
            case Kind::Yuv: {
                // Integer form of the BT.601 conversion with its range of 16 to 235: for white 220
                // * 255 + 128 is 56228, which shifted by 8 gives 219, plus 16 makes 235. Black
                // gives 16.
                const int luma = ((66 * bgr[2] + 129 * bgr[1] + 25 * bgr[0] + 128) >> 8) + 16;
                row[2 * x] = BYTE(std::clamp(luma, 0, 255));
                // Two neighbouring pixels share one pair of chroma values, taken from the even
                // one. The four bytes are luma, blue difference, luma, red difference; any grey
                // gives 128 for both differences.
                if ((x & 1) == 0) {
                    row[2 * x + 1] = BYTE(std::clamp(((-38 * bgr[2] - 74 * bgr[1] + 112 * bgr[0] + 128) >> 8) + 128, 0, 255));
                    // The second chroma byte belongs to the next pixel's place, which a row of odd
                    // width would lack at its end.
                    if (x + 1 < d.width)
                        row[2 * x + 3] = BYTE(std::clamp(((112 * bgr[2] - 94 * bgr[1] - 18 * bgr[0] + 128) >> 8) + 128, 0, 255));
                }
                break;
            }
            }
        }
    }
}

uint64_t DueMs(const Driver& d, DWORD frame) noexcept
{
    // A frame is due when its period has ended, rounded up so that the timer never fires early:
    // frame 0 at 67 ms after the start, frame 1 at 134. The 64-bit product keeps long streams from
    // overflowing.
    return d.startMs + (uint64_t(frame + 1) * PeriodUs(d) + 999) / 1000;
}

// Declared ahead because StreamEvent and Schedule need each other.
void Schedule(Driver& d) noexcept;

// Runs when the timer fires: hands out the frames that have fallen due, then sets the timer for
// the next one.
void StreamEvent(UINT, UINT, DWORD user, DWORD, DWORD) noexcept
{
    Driver& d = D();
    std::lock_guard lock(d.mutex);
    // A callback that was already on its way when the stream stopped or restarted ends here. It
    // must not touch d.event, which may by now belong to a newer timer.
    if (user != d.generation || !d.started) return;
    d.event = 0;
    const uint64_t now = ClockNowMs();
    const DWORD bytes = Header(d).biSizeImage;
    // Catches up when the callback comes late. At 200 ms after the start, frames 0 and 1 (due at
    // 67 and 134) are dealt with, and frame 2 (due at 201) waits.
    while (DueMs(d, d.nextFrame) <= now) {
        const DWORD frame = d.nextFrame++;
        if (d.queue.empty()) {
            // Without a buffer the frame is lost but its number is spent, so later frames keep
            // their places in time.
            ++d.dropped;
            continue;
        }
        VIDEOHDR* h = d.queue.front();
        d.queue.pop_front();
        // A buffer that is too small is still given back as done, with 0 bytes used, so the client
        // isn't left waiting for it.
        if (h->dwBufferLength >= bytes) {
            Render(d, frame, h->lpData);
            h->dwBytesUsed = bytes;
        } else {
            h->dwBytesUsed = 0;
        }
        // Start of the frame's period, counted from the start of the stream and rounded down:
        // frame 1 is stamped 66 although it is delivered at 134 or later.
        h->dwTimeCaptured = DWORD(uint64_t(frame) * PeriodUs(d) / 1000);
        // Set after the picture, length and time, because a client that sees VHDR_DONE goes on to
        // read those.
        h->dwFlags = (h->dwFlags & ~DWORD(VHDR_INQUEUE)) | VHDR_DONE | VHDR_KEYFRAME;
    }
    Schedule(d);
}

void Schedule(Driver& d) noexcept
{
    // Safe to call at any point: it does nothing on a stopped stream or while a timer is pending.
    // An empty queue doesn't hold it back, as drops must be counted too.
    if (!d.started || d.event) return;
    const uint64_t due = DueMs(d, d.nextFrame), now = ClockNowMs();
    // A frame already overdue gets the shortest delay of 1 ms. If timeSetEvent fails, event stays
    // 0 and the next queued buffer tries again.
    d.event = timeSetEvent(UINT(std::clamp<uint64_t>(due > now ? due - now : 1, 1, 60000)), 0, StreamEvent,
                           d.generation, TIME_ONESHOT);
}

// Ends delivery but leaves the queue and the drop count alone. Raising the generation covers a
// callback that has already fired and is waiting for the lock, which timeKillEvent can't call
// back.
void StopStream(Driver& d) noexcept
{
    ++d.generation;
    if (d.event) timeKillEvent(d.event);
    d.event = 0;
    d.started = false;
}

// Returns each queued buffer to the client as done with 0 bytes used, which tells it from a buffer
// with a picture. The stream is stopped first so that no callback fills one meanwhile.
void ResetStream(Driver& d) noexcept
{
    StopStream(d);
    for (VIDEOHDR* h : d.queue) {
        h->dwBytesUsed = 0;
        h->dwFlags = (h->dwFlags & ~DWORD(VHDR_INQUEUE)) | VHDR_DONE;
    }
    d.queue.clear();
}

bool ValidFormat(const BITMAPINFOHEADER& h, Kind* kind) noexcept
{
    // Sizes must match exactly, so a negative height, which would mean a top-down picture, is
    // refused too.
    const bool sized = std::any_of(std::begin(SIZES), std::end(SIZES),
                                   [&](const Size& s) { return s.w == h.biWidth && s.h == h.biHeight; });
    // From here on kind is written only for a format that is accepted.
    if (!sized || h.biPlanes != 1) return false;
    if (h.biCompression == BI_RGB && h.biBitCount == 8) *kind = Kind::Pal8;
    else if (h.biCompression == BI_RGB && h.biBitCount == 16) *kind = Kind::Rgb555;
    else if (h.biCompression == BI_RGB && h.biBitCount == 24) *kind = Kind::Rgb24;
    else if (h.biCompression == BI_YUVU && h.biBitCount == 16) *kind = Kind::Yuv;
    else return false;
    return true;
}

LRESULT SetFormat(Driver& d, const BITMAPINFOHEADER& h, bool queryOnly) noexcept
{
    Kind kind{};
    if (!ValidFormat(h, &kind)) return DV_ERR_BADFORMAT;
    // A query is answered even while streaming, since it changes nothing.
    if (queryOnly) return DV_ERR_OK;
    // Frames would change size under the buffers already handed in, so the stream has to be
    // stopped first.
    if (d.started) return DV_ERR_STILLPLAYING;
    d.kind = kind;
    d.width = h.biWidth;
    d.height = h.biHeight;
    // The old rectangles may lie outside the new picture, so both go back to the whole frame. The
    // overlay's place on the screen is not affected.
    d.srcRect = d.dstRect = RECT{0, 0, int16_t(d.width), int16_t(d.height)};
    return DV_ERR_OK;
}

LRESULT Format(Driver& d, DWORD flags, VIDEOCONFIGPARMS* p) noexcept
{
    if (!p) return DV_ERR_PARAM2;
    if (flags & VIDEO_CONFIGURE_GET) {
        // Comes before the buffer check, as a client asking for the size has no buffer yet.
        if (flags & VIDEO_CONFIGURE_QUERYSIZE) {
            if (p->lpdwReturn) *p->lpdwReturn = sizeof(BITMAPINFOHEADER);
            return DV_ERR_OK;
        }
        if (!p->lpData1 || p->dwSize1 < sizeof(BITMAPINFOHEADER)) return DV_ERR_SIZEFIELD;
        const BITMAPINFOHEADER h = Header(d);
        std::memcpy(p->lpData1, &h, sizeof h);
        if (p->lpdwReturn) *p->lpdwReturn = sizeof h;
        return DV_ERR_OK;
    }
    if (flags & VIDEO_CONFIGURE_SET) {
        if (!p->lpData1 || p->dwSize1 < sizeof(BITMAPINFOHEADER)) return DV_ERR_SIZEFIELD;
        BITMAPINFOHEADER h;
        std::memcpy(&h, p->lpData1, sizeof h);
        // With VIDEO_CONFIGURE_QUERY the format is only tested and nothing is stored.
        return SetFormat(d, h, (flags & VIDEO_CONFIGURE_QUERY) != 0);
    }
    return DV_ERR_FLAGS;
}

// Serves both palette messages; withTable adds the index table of DVM_PALETTERGB555. The block is
// a version word, a count word and then the entries.
LRESULT Palette(Driver& d, DWORD flags, VIDEOCONFIGPARMS* p, bool withTable) noexcept
{
    if (!p || !p->lpData1) return DV_ERR_PARAM2;
    // Room for all 256 entries is asked for even when fewer are set, so the copies below can't run
    // past the block.
    if (p->dwSize1 < 4 + 256 * sizeof(PALETTEENTRY)) return DV_ERR_SIZEFIELD;
    auto* block = static_cast<BYTE*>(p->lpData1);
    if (flags & VIDEO_CONFIGURE_GET) {
        const WORD head[2] = {0x300, 256};
        std::memcpy(block, head, 4);
        std::memcpy(block + 4, d.palette, sizeof d.palette);
        if (p->lpdwReturn) *p->lpdwReturn = 4 + sizeof d.palette;
        return DV_ERR_OK;
    }
    if (!(flags & VIDEO_CONFIGURE_SET)) return DV_ERR_FLAGS;
    WORD count = 0;
    std::memcpy(&count, block + 2, 2);
    // The count comes from the client and is capped at the size of the array. A count of 16
    // replaces the first 16 entries and leaves the others as they were.
    std::memcpy(d.palette, block + 4, size_t(std::min<WORD>(count, 256)) * sizeof(PALETTEENTRY));
    if (withTable) {
        if (!p->lpData2 || p->dwSize2 < CAPDRV_RGB555_BYTES) return DV_ERR_SIZEFIELD;
        const BYTE* t = static_cast<const BYTE*>(p->lpData2);
        // Copied, so the client may free its table afterwards. From now on PaletteIndex uses it in
        // place of the colour cube.
        d.rgb555.assign(t, t + CAPDRV_RGB555_BYTES);
    }
    return DV_ERR_OK;
}

// Both lists are filled in the order of SIZES and Kind, so a selected index can be used as the
// value itself.
BOOL CALLBACK FormatDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) noexcept
{
    static const char* const KINDS[] = {"8-bit palettised", "16-bit RGB 5-5-5", "24-bit RGB", "16-bit YUV"};
    Driver& d = D();
    switch (msg) {
    case WM_INITDIALOG:
        for (const Size& s : SIZES) {
            char text[32];
            std::snprintf(text, sizeof text, "%ld x %ld", long(s.w), long(s.h));
            SendDlgItemMessage(dialog, IDC_SIZE, CB_ADDSTRING, 0, PtrToLParam(text));
        }
        for (const char* k : KINDS) SendDlgItemMessage(dialog, IDC_KIND, CB_ADDSTRING, 0, PtrToLParam(k));
        for (size_t i = 0; i < std::size(SIZES); ++i)
            if (SIZES[i].w == d.width) SendDlgItemMessage(dialog, IDC_SIZE, CB_SETCURSEL, WPARAM(i), 0);
        SendDlgItemMessage(dialog, IDC_KIND, CB_SETCURSEL, WPARAM(int(d.kind)), 0);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDOK) {
            const LRESULT size = SendDlgItemMessage(dialog, IDC_SIZE, CB_GETCURSEL, 0, 0);
            const LRESULT kind = SendDlgItemMessage(dialog, IDC_KIND, CB_GETCURSEL, 0, 0);
            // The index is negative when nothing is selected. In that case, or while streaming,
            // the format stays as it is and the dialog still closes with OK.
            if (size >= 0 && size < LRESULT(std::size(SIZES)) && kind >= 0 && kind < 4 && !d.started) {
                d.width = SIZES[size].w;
                d.height = SIZES[size].h;
                d.kind = Kind(kind);
                d.srcRect = d.dstRect = RECT{0, 0, int16_t(d.width), int16_t(d.height)};
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (wParam == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// For the source and display dialogs, which have nothing to store: the button's id is passed on so
// that Dialog can tell OK from Cancel.
BOOL CALLBACK PlainDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM) noexcept
{
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_COMMAND && (wParam == IDOK || wParam == IDCANCEL)) {
        EndDialog(dialog, int16_t(wParam));
        return TRUE;
    }
    return FALSE;
}

LRESULT Dialog(DWORD channel, HWND parent, DWORD flags) noexcept
{
    // Says that the channel has a dialog, which holds for all three, without opening it.
    if (flags & VIDEO_DLG_QUERY) return DV_ERR_OK;
    const HINSTANCE self = GetModuleHandle("VCAPDRV");
    const WORD id = channel == VIDEO_IN ? FORMAT_DIALOG : channel == VIDEO_EXTERNALIN ? SOURCE_DIALOG : DISPLAY_DIALOG;
    const int16_t r = DialogBox(self, MAKEINTRESOURCE(id), parent, channel == VIDEO_IN ? FormatDlgProc : PlainDlgProc);
    // Cancel and a dialog that couldn't be opened give the same error.
    return r == IDOK ? DV_ERR_OK : DV_ERR_NONSPECIFIC;
}

// Paints the live picture into the overlay rectangle (screen coordinates) of the window.
LRESULT Update(Driver& d, HWND hwnd, HDC hdc) noexcept
{
    // Nothing to paint isn't an error: the call succeeds when the overlay is off or there is no
    // device context.
    if (!d.overlayOn || !hdc) return DV_ERR_OK;
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = d.width;
    h.biHeight = d.height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    std::vector<BYTE> bits(VideoFrameBytes(h));
    // Render follows d.kind, so the format is switched to 24 bits for this one call and put back
    // straight after. The lock held by DriverProc keeps others from seeing the switch.
    const Kind kind = d.kind;
    d.kind = Kind::Rgb24;
    // The frame number comes from the clock and not from the stream, so the overlay moves even
    // when nothing is being captured.
    Render(d, DWORD(ClockNowMs() * 1000 / std::max<DWORD>(d.usPerFrame, 1)), bits.data());
    d.kind = kind;
    RECT win{};
    GetWindowRect(hwnd, &win);
    const RECT& dst = d.overlayDst;
    const RECT& src = d.srcRect;
    // Moves the rectangle from screen to window coordinates. The source row is counted from the
    // bottom of the picture: the top half of 120 rows, 0 to 60, starts at 120 - 60 = 60.
    StretchDIBits(hdc, int16_t(dst.left - win.left), int16_t(dst.top - win.top), int16_t(dst.right - dst.left),
                  int16_t(dst.bottom - dst.top), src.left, int16_t(d.height - src.bottom), int16_t(src.right - src.left),
                  int16_t(src.bottom - src.top), bits.data(), reinterpret_cast<const BITMAPINFO*>(&h), DIB_RGB_COLORS,
                  SRCCOPY);
    return DV_ERR_OK;
}

// Reads or sets a rectangle: anything without VIDEO_CONFIGURE_SET counts as a read and writes to
// the caller's RECT.
LRESULT Rect(RECT& stored, LPARAM p1, LPARAM p2) noexcept
{
    RECT* r = LParamToPtr<RECT>(p1);
    if (!r) return DV_ERR_PARAM1;
    if (DWORD(p2) & VIDEO_CONFIGURE_SET) stored = *r;
    else *r = stored;
    return DV_ERR_OK;
}

LRESULT VideoIn(Driver& d, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    switch (msg) {
    case DVM_FORMAT: return Format(d, DWORD(p1), LParamToPtr<VIDEOCONFIGPARMS>(p2));
    case DVM_PALETTE: return Palette(d, DWORD(p1), LParamToPtr<VIDEOCONFIGPARMS>(p2), false);
    case DVM_PALETTERGB555: return Palette(d, DWORD(p1), LParamToPtr<VIDEOCONFIGPARMS>(p2), true);
    case DVM_SRC_RECT: return Rect(d.srcRect, p1, p2);
    case DVM_DST_RECT: return Rect(d.dstRect, p1, p2);
    // A single grab needs no stream and no prepared header. Its frame number and time come from
    // the desktop clock, not from the start of a stream.
    case DVM_FRAME: {
        VIDEOHDR* h = LParamToPtr<VIDEOHDR>(p1);
        if (!h || !h->lpData) return DV_ERR_PARAM1;
        if (CaptureDriverDevice().failGrabs) return DV_ERR_NONSPECIFIC;
        const DWORD bytes = Header(d).biSizeImage;
        // Render writes a whole frame without checking the length, so this has to come first.
        if (h->dwBufferLength < bytes) return DV_ERR_SIZEFIELD;
        const uint64_t now = ClockNowMs();
        Render(d, DWORD(now * 1000 / DEFAULT_US_PER_FRAME), h->lpData);
        h->dwBytesUsed = bytes;
        h->dwTimeCaptured = DWORD(now);
        h->dwFlags |= VHDR_DONE | VHDR_KEYFRAME;
        return DV_ERR_OK;
    }
    case DVM_STREAM_INIT: {
        const auto* p = LParamToPtr<const VIDEO_STREAM_INIT_PARMS>(p1);
        if (d.started) return DV_ERR_STILLPLAYING;
        // A missing parameter block or a period of 0 means the default, so the period is never 0.
        d.usPerFrame = p && p->dwMicroSecPerFrame ? p->dwMicroSecPerFrame : DEFAULT_US_PER_FRAME;
        d.streamInit = true;
        d.dropped = 0;
        d.nextFrame = 0;
        return DV_ERR_OK;
    }
    // Also works on a running stream: the reset stops it and gives the queued buffers back before
    // the stream is closed.
    case DVM_STREAM_FINI:
        ResetStream(d);
        d.streamInit = false;
        return DV_ERR_OK;
    case DVM_STREAM_PREPAREHEADER: {
        VIDEOHDR* h = LParamToPtr<VIDEOHDR>(p1);
        if (!h) return DV_ERR_PARAM1;
        h->dwFlags |= VHDR_PREPARED;
        return DV_ERR_OK;
    }
    case DVM_STREAM_UNPREPAREHEADER: {
        VIDEOHDR* h = LParamToPtr<VIDEOHDR>(p1);
        if (!h) return DV_ERR_PARAM1;
        // The driver may still write into a queued buffer, so the client must get it back before
        // it is unprepared.
        if (h->dwFlags & VHDR_INQUEUE) return DV_ERR_STILLPLAYING;
        h->dwFlags &= ~DWORD(VHDR_PREPARED);
        return DV_ERR_OK;
    }
    case DVM_STREAM_ADDBUFFER: {
        VIDEOHDR* h = LParamToPtr<VIDEOHDR>(p1);
        if (!h || !h->lpData) return DV_ERR_PARAM1;
        if (!d.streamInit) return DV_ERR_NONSPECIFIC;
        if (!(h->dwFlags & VHDR_PREPARED)) return DV_ERR_UNPREPARED;
        // Keeps a header from standing in the queue twice, where it would be filled again after
        // the client had got it back.
        if (h->dwFlags & VHDR_INQUEUE) return DV_ERR_STILLPLAYING;
        h->dwFlags = (h->dwFlags & ~DWORD(VHDR_DONE)) | VHDR_INQUEUE;
        d.queue.push_back(h);
        // Usually does nothing, as the timer is already running or the stream not yet started.
        Schedule(d);
        return DV_ERR_OK;
    }
    case DVM_STREAM_START:
        if (!d.streamInit || CaptureDriverDevice().refuseStreamStart) return DV_ERR_NONSPECIFIC;
        // A second start leaves the running stream and its time base alone.
        if (d.started) return DV_ERR_OK;
        d.started = true;
        d.startMs = ClockNowMs();
        // Frame numbers and times begin again with each start, even when the stream was only
        // stopped.
        d.nextFrame = 0;
        ++d.generation;
        Schedule(d);
        return DV_ERR_OK;
    case DVM_STREAM_STOP: StopStream(d); return DV_ERR_OK;
    case DVM_STREAM_RESET: ResetStream(d); return DV_ERR_OK;
    case DVM_STREAM_GETPOSITION: {
        auto* t = LParamToPtr<MMTIME>(p1);
        if (!t) return DV_ERR_PARAM1;
        // The answer is in milliseconds whatever the caller asked for, and wType says so. A
        // stopped stream is at 0.
        t->wType = TIME_MS;
        t->u.ms = d.started ? DWORD(ClockNowMs() - d.startMs) : 0;
        return DV_ERR_OK;
    }
    case DVM_GET_CHANNEL_CAPS: {
        auto* caps = LParamToPtr<CHANNEL_CAPS>(p1);
        if (!caps || p2 < LPARAM(sizeof(CHANNEL_CAPS))) return DV_ERR_PARAM1;
        *caps = CHANNEL_CAPS{VCAPS_SRC_CAN_CLIP, 1, 1, 1, 1, 1, 1, 1, 1};
        return DV_ERR_OK;
    }
    default: return DV_ERR_NOTSUPPORTED;
    }
}

LRESULT ExternalIn(Driver& d, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    switch (msg) {
    case DVM_STREAM_INIT:
        if (CaptureDriverDevice().refuseSourceStream) return DV_ERR_NOTSUPPORTED;
        d.sourceStreaming = true;
        return DV_ERR_OK;
    case DVM_STREAM_FINI: d.sourceStreaming = false; return DV_ERR_OK;
    case DVM_STREAM_START:
    // Accepted without effect, so a client can take this channel through the usual stream calls.
    case DVM_STREAM_STOP:
    case DVM_STREAM_RESET: return DV_ERR_OK;
    // The same rectangle as on the video-in channel: setting it on one channel changes it for the
    // others.
    case DVM_SRC_RECT: return Rect(d.srcRect, p1, p2);
    case DVM_DST_RECT: return Rect(d.dstRect, p1, p2);
    default: return DV_ERR_NOTSUPPORTED;
    }
}

LRESULT ExternalOut(Driver& d, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    switch (msg) {
    case DVM_GET_CHANNEL_CAPS: {
        auto* caps = LParamToPtr<CHANNEL_CAPS>(p1);
        if (!caps || p2 < LPARAM(sizeof(CHANNEL_CAPS))) return DV_ERR_PARAM1;
        *caps = CHANNEL_CAPS{CaptureDriverDevice().noOverlay ? 0u : DWORD(VCAPS_OVERLAY | VCAPS_CAN_SCALE), 1, 1, 1, 1, 1, 1, 1, 1};
        return DV_ERR_OK;
    }
    case DVM_STREAM_INIT:
        if (CaptureDriverDevice().noOverlay) return DV_ERR_NOTSUPPORTED;
        // Only allows painting; the picture appears with the next DVM_UPDATE.
        d.overlayOn = true;
        return DV_ERR_OK;
    case DVM_STREAM_FINI: d.overlayOn = false; return DV_ERR_OK;
    case DVM_SRC_RECT: return Rect(d.srcRect, p1, p2);
    // Kept apart from dstRect of the other channels, because this one is a place on the screen.
    case DVM_DST_RECT: return Rect(d.overlayDst, p1, p2);
    case DVM_UPDATE: return Update(d, HWND(WORD(p1)), HDC(WORD(p2)));
    default: return DV_ERR_NOTSUPPORTED;
    }
}

// The DRV_ messages in the first switch need no channel. All the rest are sent on by the channel
// that the id stands for.
LRESULT CALLBACK DriverProc(DWORD id, HDRVR, UINT msg, LPARAM p1, LPARAM p2) noexcept
{
    Driver& d = D();
    std::unique_lock lock(d.mutex);
    switch (msg) {
    case DRV_LOAD:
        if (CaptureDriverDevice().absent) return 0;
        // Each load starts with the default palette again, whatever an earlier client had set.
        DefaultPalette(d);
        return 1;
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE: return 1;
    case DRV_OPEN: {
        const auto* open = LParamToPtr<const VIDEO_OPEN_PARMS>(p2);
        if (!open || open->dwSize < sizeof(VIDEO_OPEN_PARMS) || CaptureDriverDevice().absent) return 0;
        const DWORD channel = open->dwFlags & (VIDEO_EXTERNALIN | VIDEO_EXTERNALOUT | VIDEO_IN);
        // Exactly one channel bit must be set; none or a combination is refused.
        if (channel != VIDEO_EXTERNALIN && channel != VIDEO_EXTERNALOUT && channel != VIDEO_IN) return 0;
        if (d.openChannels & channel) return 0;
        d.openChannels |= channel;
        // Never 0, so the caller can take 0 as failure: a type bit of 4 gives the id 0x0104.
        return LRESULT(CHANNEL_ID_BASE + channel);
    }
    default: break;
    }
    const DWORD channel = id > CHANNEL_ID_BASE ? id - CHANNEL_ID_BASE : 0;
    // The first test turns away channels that aren't open. The second catches ids made of several
    // bits, such as 0x0103, which would pass the first with only one of those channels open.
    if (!(d.openChannels & channel) || (channel != VIDEO_EXTERNALIN && channel != VIDEO_EXTERNALOUT && channel != VIDEO_IN))
        return DV_ERR_INVALHANDLE;
    if (msg == DRV_CLOSE) {
        if (channel == VIDEO_IN) {
            // Gives the client its queued buffers back, since no message could reach them once the
            // channel is closed.
            ResetStream(d);
            d.streamInit = false;
        }
        if (channel == VIDEO_EXTERNALOUT) d.overlayOn = false;
        if (channel == VIDEO_EXTERNALIN) d.sourceStreaming = false;
        d.openChannels &= ~channel;
        return 1;
    }
    if (msg == DVM_DIALOG) {
        lock.unlock();   // the dialog's procedure takes the lock itself
        return Dialog(channel, HWND(WORD(p1)), DWORD(p2));
    }
    if (msg == DVM_UPDATE && channel == VIDEO_EXTERNALOUT) {
        return Update(d, HWND(WORD(p1)), HDC(WORD(p2)));
    }
    switch (channel) {
    case VIDEO_IN: return VideoIn(d, msg, p1, p2);
    case VIDEO_EXTERNALIN: return ExternalIn(d, msg, p1, p2);
    default: return ExternalOut(d, msg, p1, p2);
    }
}

const ModuleExport EXPORTS[] = {{"DriverProc", 1, ModuleExportProc(&DriverProc)}};

// A new desktop finds the driver as it was made: the channels a program
// left open, its format and its queued buffers belong to the desktop that
// ended. The buffers lie in that desktop's memory, so they are dropped
// unread, and the stream's pending event is disowned by its generation.
void OnDesktopReset() noexcept
{
    Driver& d = D();
    std::lock_guard lock(d.mutex);
    ++d.generation;
    // The timer isn't killed, only forgotten, so that the next stream can set its own.
    d.event = 0;
    d.started = false;
    d.queue.clear();
    d.openChannels = 0;
    d.kind = Kind::Rgb24;
    d.width = 160;
    d.height = 120;
    // The palette itself isn't reset here, because DRV_LOAD fills it anew.
    d.rgb555.clear();
    d.srcRect = d.dstRect = d.overlayDst = RECT{0, 0, 160, 120};
    d.sourceStreaming = d.overlayOn = d.streamInit = false;
    d.usPerFrame = DEFAULT_US_PER_FRAME;
    d.nextFrame = 0;
    d.dropped = 0;
}
// Registers the hook when the program's static objects are built, so nobody has to call it.
const DesktopResetHookRegistration resetHook(OnDesktopReset, HOOK_ORDER_MODULES);

}  // namespace

const ModuleDesc VCAPDRV_MODULE{"VCAPDRV.DRV", "VCAPDRV", MODULE_LIBRARY, nullptr, nullptr,
                                nullptr,       EXPORTS,   ResourceSet_MSVIDEO(), 0};

CaptureDriverSetting& CaptureDriverDevice() noexcept
{
    // Kept outside Driver, so OnDesktopReset doesn't clear the switches; whoever sets one has to
    // put it back.
    static CaptureDriverSetting setting;
    return setting;
}

DWORD CaptureDriverDroppedFrames() noexcept
{
    Driver& d = D();
    // The timer callback raises the count under the same lock.
    std::lock_guard lock(d.mutex);
    return d.dropped;
}

// The reference that frames are checked against. The square is tested first because it lies over
// the bars; its right and lower edges are exclusive, as in Render24.
COLORREF CaptureDriverPicturePixel(DWORD frame, int x, int y, int width, int height) noexcept
{
    const Square sq = SquareOf(frame, width, height);
    if (x >= sq.x && x < sq.x + sq.side && y >= sq.y && y < sq.y + sq.side) return RGB(255, 255, 255);
    return BarColour(frame, x, y, width, height);
}
