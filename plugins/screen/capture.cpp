// FRGRAB's capture: a window's whole area, clipped to the screen, read one
// row at a time at the display's depth and sent to the editor as a new
// untitled image.
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "screen_internal.h"
#include "user/user.h"

namespace frgrab {

using namespace plugcommon;
using namespace fotrel;

void GrabRowPlanes(BYTE* dst, const BYTE* src, WORD planeBytes, WORD width) noexcept
{
    for (WORD x = 0; x < width; ++x) {
        const size_t at = x >> 3;
        const int shift = 7 - (x & 7);
        BYTE v = 0;
        for (int p = 0; p < 4; ++p) v = BYTE(v | ((src[size_t(p) * planeBytes + at] >> shift) & 1) << p);
        dst[x] = v;
    }
}

void GrabRowPacked4(BYTE* dst, const BYTE* src, WORD width) noexcept
{
    // The left pixel sits in the high nibble, as packed bitmaps keep it.
    RowIndex4To8(dst, src, width);
}

void GrabRowBgr(BYTE* dst, const BYTE* src, WORD width) noexcept
{
    for (WORD x = 0; x < width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
    }
}

HPALETTE GrabSystemPalette(HDC dc, int16_t entries) noexcept
{
    if (entries == 2 || entries == 16) return HPALETTE(GetStockObject(DEFAULT_PALETTE).value);
    if (entries != 256) return HPALETTE{};
    struct {
        WORD version, count;
        PALETTEENTRY e[256];
    } lp{0x300, 256, {}};
    if (GetSystemPaletteEntries(dc, 0, 256, lp.e) != 256) return HPALETTE{};
    for (PALETTEENTRY& e : lp.e) e.peFlags = 0;
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

namespace {

// Everything one capture holds, released however it ends.
class CaptureScope {
public:
    CaptureScope(HWND window) noexcept : window_(window), dc_(GetWindowDC(window)) {}
    ~CaptureScope()
    {
        if (palette_ && palette_ != HPALETTE(GetStockObject(DEFAULT_PALETTE).value)) DeleteObject(palette_);
        if (memory_) {
            if (old_) SelectObject(memory_, old_);
            DeleteDC(memory_);
        }
        if (bitmap_) DeleteObject(bitmap_);
        if (snapMemory_) {
            if (snapOld_) SelectObject(snapMemory_, snapOld_);
            DeleteDC(snapMemory_);
        }
        if (snapshot_) DeleteObject(snapshot_);
        if (dc_) ReleaseDC(window_, dc_);
        for (HGLOBAL b : {row_, info_})
            if (b) {
                GlobalUnlock(b);
                GlobalFree(b);
            }
    }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

    HDC Dc() const noexcept { return dc_; }
    // The one-row bitmap and the memory context holding it.
    bool RowBitmap(int16_t width) noexcept
    {
        bitmap_ = CreateCompatibleBitmap(dc_, width, 1);
        memory_ = bitmap_ ? CreateCompatibleDC(dc_) : HDC{};
        if (!memory_) return false;
        old_ = SelectObject(memory_, bitmap_);
        return true;
    }
    // A copy of the whole capture rectangle, taken at once: the rows are
    // read from it, so that what the capture sets going on the screen (the
    // editor's progress meter, the new window) never gets into the picture.
    bool Snapshot(int16_t x, int16_t y, int16_t width, int16_t height) noexcept
    {
        snapshot_ = CreateCompatibleBitmap(dc_, width, height);
        snapMemory_ = snapshot_ ? CreateCompatibleDC(dc_) : HDC{};
        if (!snapMemory_) return false;
        snapOld_ = SelectObject(snapMemory_, snapshot_);
        return BitBlt(snapMemory_, 0, 0, width, height, dc_, x, y, SRCCOPY) != FALSE;
    }
    HDC SnapshotDc() const noexcept { return snapMemory_; }
    BYTE* Block(HGLOBAL* slot, DWORD bytes) noexcept
    {
        *slot = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
        return *slot ? static_cast<BYTE*>(GlobalLock(*slot)) : nullptr;
    }
    HDC Memory() const noexcept { return memory_; }
    HBITMAP Bitmap() const noexcept { return bitmap_; }
    HGLOBAL row_{}, info_{};
    HPALETTE palette_{};

private:
    HWND window_;
    HDC dc_;
    HBITMAP bitmap_{};
    HDC memory_{};
    HGDIOBJ old_{};
    HBITMAP snapshot_{};
    HDC snapMemory_{};
    HGDIOBJ snapOld_{};
};

struct Depth {
    int16_t bits;  // the editor's 8 or 24
    WORD type;
};

Depth DepthOf(int16_t depth) noexcept
{
    switch (depth) {
        case 1:
            return {8, IMAGE_BLACK_WHITE};
        case 4:
            return {8, IMAGE_SCREEN16};
        case 8:
            return {8, IMAGE_INDEXED};
        default:
            return {24, IMAGE_RGB};
    }
}

// The bytes GetBitmapBits gives for the one-row bitmap.
DWORD BitmapRowBytes(HBITMAP bitmap) noexcept
{
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm)) return 0;
    return DWORD(bm.bmWidthBytes) * std::max<WORD>(1, bm.bmPlanes);
}

void RealiseDefaultPalette(HWND panel) noexcept
{
    const HDC dc = panel ? GetDC(panel) : HDC{};
    if (!dc) return;
    const HPALETTE old = SelectPalette(dc, HPALETTE(GetStockObject(DEFAULT_PALETTE).value), FALSE);
    RealizePalette(dc);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(panel, dc);
}

}  // namespace

int16_t CaptureToEditor(HWND panel, HWND window) noexcept
{
    const GrabState& g = Grab();
    const HWND editor = g.editor;
    if (!window || !IsWindow(window)) window = GetDesktopWindow();
    CaptureScope scope(window);
    if (!scope.Dc()) return -1;
    RECT w{}, cap{};
    GetWindowRect(window, &w);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!IntersectRect(&cap, &w, &screen)) return -1;
    // A window that passes the left or top edge is captured from the edge on.
    const int16_t x0 = int16_t(cap.left - w.left), y0 = int16_t(cap.top - w.top);
    const int16_t width = int16_t(cap.right - cap.left), height = int16_t(cap.bottom - cap.top);
    const int16_t depth = int16_t(GetDeviceCaps(scope.Dc(), BITSPIXEL) * GetDeviceCaps(scope.Dc(), PLANES));
    const int16_t resolution = GetDeviceCaps(scope.Dc(), LOGPIXELSX);
    if (!scope.RowBitmap(width)) return -1;
    RealiseDefaultPalette(panel);
    // The screen as it is now, before the editor is asked for anything.
    if (!scope.Snapshot(x0, y0, width, height)) return -1;
    // The palette is the system palette as the capture starts.
    if (depth == 8) scope.palette_ = GrabSystemPalette(scope.Dc(), 256);
    const Depth d = DepthOf(depth);

    const int16_t image = HostReqCreateImage(editor, d.bits, width, height);
    if (image <= 0) return -1;
    HostReqProgressBegin(editor, g.importing, WORD(height), TRUE);
    const WORD cursor = HostReqRowsBegin(editor, image, 0);
    if (!cursor) {
        HostReqProgressEnd(editor);
        HostReqDiscardImage(editor, image);
        return -1;
    }
    BYTE** table = HostReqRowTable(editor, image, cursor);
    const DWORD bitmapBytes = BitmapRowBytes(scope.Bitmap());
    const DWORD rgbBytes = (DWORD(width) * 3 + 3) & ~DWORD(3);
    BYTE* row = nullptr;
    BITMAPINFO* info = nullptr;
    int16_t result = 0;
    if (depth != 8) {
        row = scope.Block(&scope.row_, (d.bits == 24 ? rgbBytes : bitmapBytes) + 8);
        info = reinterpret_cast<BITMAPINFO*>(scope.Block(&scope.info_, 40 + 3 * DWORD(width)));
        if (!row || !info) result = -1;
    }
    if (info) {
        BITMAPINFOHEADER h{};
        h.biSize = sizeof h;
        h.biWidth = width;
        h.biHeight = 1;
        h.biPlanes = 1;
        h.biBitCount = 24;
        h.biCompression = BI_RGB;
        std::memcpy(info, &h, sizeof h);
    }
    BITMAP bm{};
    GetObject(scope.Bitmap(), sizeof bm, &bm);
    for (int16_t i = 0; i < height && result == 0; ++i) {
        BYTE* dst = table ? table[i] : HostReqRowNext(editor, cursor);
        if (!dst) break;  // what was captured so far is delivered
        BitBlt(scope.Memory(), 0, 0, width, 1, scope.SnapshotDc(), 0, i, SRCCOPY);
        switch (depth) {
            case 1:
                GetBitmapBits(scope.Bitmap(), LONG(bitmapBytes), row);
                RowExpand1To8(dst, row, WORD(width));
                break;
            case 4:
                GetBitmapBits(scope.Bitmap(), LONG(bitmapBytes), row);
                if (bm.bmPlanes == 4)
                    GrabRowPlanes(dst, row, WORD(bm.bmWidthBytes), WORD(width));
                else
                    GrabRowPacked4(dst, row, WORD(width));
                break;
            case 8:
                // The bitmap's row is the width rounded to a word, which the
                // editor's rows (rounded to four bytes) always hold.
                GetBitmapBits(scope.Bitmap(),
                              LONG(std::min<DWORD>(bitmapBytes, (DWORD(width) + 1) & ~DWORD(1))), dst);
                break;
            default:
                if (!GetDIBits(scope.Memory(), scope.Bitmap(), 0, 1, row, info, DIB_RGB_COLORS)) {
                    result = -1;
                    break;
                }
                GrabRowBgr(dst, row, WORD(width));
                break;
        }
        if (result == 0 && HostReqProgressStep(editor, WORD(i + 1))) result = -2;
    }
    HostReqRowsEnd(editor, cursor);
    HostReqProgressEnd(editor);
    if (result < 0) {
        HostReqDiscardImage(editor, image);
        return result;
    }
    HostReqFinishImage(editor, image, resolution, MAKELONG(WORD(scope.palette_), d.type));
    return 0;
}

}  // namespace frgrab
