// The packed-DIB sender: a DIB from a source becomes a new editor image,
// delivered row by row through the client stubs.
#include <algorithm>
#include <cstring>

#include "common.h"
#include "gdi/gdi.h"
#include "kernel/memory.h"
#include "user/user.h"

namespace plugcommon {

using namespace fotrel;

namespace {

// Validates a packed DIB held in a global block, then has the editor create an image, copies the
// pixels across and finishes it with a resolution, palette and type. DibCheckHeader reduces the
// header to a DibLayout, and the later steps take their sizes and offsets from that, so it has to
// succeed first. DibSendToHost drives the order: check, create, rows, palette, free the DIB,
// finish. If no row cursor is given, the new image is discarded instead.
constexpr DWORD HEADER_BYTES = sizeof(BITMAPINFOHEADER);

// The resolution of a DIB: pixels per metre to dots per inch, truncated;
// outside 1..32767 the screen's.
int16_t DibResolution(LONG pelsPerMeter) noexcept
{
    // An inch is 0.0254 m, hence 254 / 10000. The 64-bit product keeps large values from
    // overflowing: 11811 gives 299, while 39 gives 0 and falls through to the screen.
    const int64_t dpi = pelsPerMeter > 0 ? int64_t(pelsPerMeter) * 254 / 10000 : 0;
    if (dpi >= 1 && dpi <= 32767) return int16_t(dpi);
    const HDC screen = GetDC(HWND{});
    const int16_t logPixels = screen ? GetDeviceCaps(screen, LOGPIXELSX) : int16_t(0);
    if (screen) ReleaseDC(HWND{}, screen);
    return logPixels;
}

HPALETTE DibPalette(const RGBQUAD* table, WORD colors) noexcept
{
    // Same layout as LOGPALETTE but with room for 256 entries on the stack. The loop does not
    // check colors, so it depends on DibCheckHeader refusing more than 256.
    struct {
        WORD version, count;
        PALETTEENTRY e[256];
    } lp{0x300, colors, {}};
    for (WORD i = 0; i < colors; ++i)
        lp.e[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
}

void ConvertRow(BYTE* dst, const BYTE* src, const DibLayout& d) noexcept
{
    // Source pixels are packed at d.bits each; the destination has one byte per pixel, or three in
    // R, G, B order for 24 bits, where the DIB stores B, G, R.
    const WORD w = WORD(d.width);
    switch (d.bits) {
        case 24:
            for (WORD x = 0; x < w; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
            break;
        case 8:
            std::memcpy(dst, src, w);
            break;
        case 4:
            RowIndex4To8(dst, src, w);
            break;
        default:
            RowExpand1To8(dst, src, w);
            break;
    }
}

// Writes the DIB's rows into the image: the first stored row fills the last
// editor row. false when the editor gave no cursor.
bool DeliverRows(HWND frame, int16_t image, const BYTE* pixels, const DibLayout& d) noexcept
{
    const WORD cursor = HostReqRowsBegin(frame, image, 0);
    if (!cursor) return false;
    // The table is optional. Without one, each row address is requested separately through the
    // cursor.
    BYTE** table = HostReqRowTable(frame, image, cursor);
    // The row counter is signed so that it can reach -1 and end the loop. With height 3, stored
    // rows 0, 1, 2 go to editor rows 2, 1, 0.
    for (int16_t row = int16_t(d.height - 1), stored = 0; row >= 0; --row, ++stored) {
        BYTE* dst = table ? table[row] : HostReqRowAt(frame, cursor, row);
        // A missing row ends the copying, but the cursor is still closed and the result is still
        // true.
        if (!dst) break;
        ConvertRow(dst, pixels + DWORD(stored) * d.rowBytes, d);
    }
    HostReqRowsEnd(frame, cursor);
    return true;
}

}  // namespace

bool DibCheckHeader(const BYTE* dib, DWORD size, DibLayout* layout) noexcept
{
    if (!dib || size < HEADER_BYTES) return false;
    BITMAPINFOHEADER h;
    // Copied out rather than cast, so the block needs no particular alignment.
    std::memcpy(&h, dib, sizeof h);
    if (h.biSize != HEADER_BYTES || h.biPlanes != 1 || h.biCompression != BI_RGB) return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return false;
    // Rows are stored bottom-up; the width and height fit the editor's words.
    if (h.biWidth < 1 || h.biHeight < 1 || h.biWidth > 32767 || h.biHeight > 32767) return false;
    // The table limit is 2, 16 or 256 entries by depth. A 24-bit DIB may carry up to 256 entries,
    // which merely move the pixels further back.
    const uint64_t limit = h.biBitCount <= 8 ? (1u << h.biBitCount) : 256;
    uint64_t colors = h.biClrUsed;
    // Zero means a full table for the depth: 4 bits give 16 entries, so the pixels start at 40 +
    // 64 = 104. For 24 bits zero stays zero.
    if (colors == 0 && h.biBitCount <= 8) colors = limit;
    if (colors > limit) return false;
    // Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, which become 12
    // bytes.
    const uint64_t rowBytes = (uint64_t(h.biBitCount) * uint64_t(h.biWidth) + 31) / 32 * 4;
    const uint64_t image = rowBytes * uint64_t(h.biHeight);
    if (h.biSizeImage != 0 && h.biSizeImage < image) return false;
    const uint64_t offset = HEADER_BYTES + colors * sizeof(RGBQUAD);
    // The offset is compared first because size - offset is unsigned and would wrap if the table
    // ran past the block.
    if (offset > size || image > size - offset) return false;
    if (layout)
        *layout = DibLayout{int16_t(h.biWidth), int16_t(h.biHeight), int16_t(h.biBitCount),
                            WORD(colors),       DWORD(rowBytes),     DWORD(offset)};
    return true;
}

// Takes over the DIB: once it is locked, each path unlocks and frees it. The result is 0 when the
// block cannot be locked and 1 otherwise, even if the header was refused or no image was made.
int16_t DibSendToHost(HWND frame, HGLOBAL dib, const DibSourceInfo* info) noexcept
{
    const BYTE* p = dib ? static_cast<const BYTE*>(GlobalLock(dib)) : nullptr;
    if (!p) {
        // A discarded block still goes; a dead handle is not the sender's to free.
        if (dib && (GlobalFlags(dib) & GMEM_DISCARDED)) GlobalFree(dib);
        return 0;
    }
    DibLayout d{};
    if (!DibCheckHeader(p, GlobalSize(dib), &d)) {
        GlobalUnlock(dib);
        GlobalFree(dib);
        PlugMessage(frame, IDS_PLUG_CAPTION, IDS_BAD_DIB_HEADER);
        return 1;
    }
    BITMAPINFOHEADER h;
    std::memcpy(&h, p, sizeof h);
    const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(p + HEADER_BYTES);

    // Depths below 24 become 8-bit images, matching the one byte per pixel that ConvertRow writes.
    const int16_t image = HostReqCreateImage(frame, d.bits == 24 ? 24 : 8, d.width, d.height);
    if (image < 0) {
        GlobalUnlock(dib);
        GlobalFree(dib);
        return 1;
    }
    if (!DeliverRows(frame, image, p + d.pixelOffset, d)) {
        HostReqDiscardImage(frame, image);
        GlobalUnlock(dib);
        GlobalFree(dib);
        return 1;
    }
    const int16_t resolution = DibResolution(h.biXPelsPerMeter);

    // Gray needs both 8 bits and the source's word for it; the DIB's colour table is then ignored
    // and no palette is sent.
    const bool gray = d.bits == 8 && info && info->pixelType == PLUG_PIXEL_GRAY;
    HPALETTE palette{};
    bool made = false;
    if (d.bits < 24 && !gray) {
        palette = d.colors ? DibPalette(table, d.colors) : HPALETTE{};
        made = bool(palette);
        if (!made) {
            PlugMessage(frame, IDS_PLUG_CAPTION, IDS_NO_DIB_PALETTE);
            // The stock palette is not ours to delete, so made stays false.
            palette = HPALETTE(GetStockObject(DEFAULT_PALETTE).value);
        }
    }
    // The colour table lies inside the block, so the palette must be built before this point.
    GlobalUnlock(dib);
    GlobalFree(dib);

    WORD type = IMAGE_RGB;
    if (d.bits == 1)
        type = IMAGE_BLACK_WHITE;
    else if (d.bits == 4)
        type = IMAGE_INDEXED16;
    else if (d.bits == 8)
        type = gray ? WORD(IMAGE_GRAY) : WORD(IMAGE_INDEXED);
    // Palette handle in the low word, type in the high word; Finish takes them apart again.
    HostReqFinishImage(frame, image, resolution, MAKELONG(WORD(palette), type));
    if (made) DeleteObject(palette);
    return 1;
}

}  // namespace plugcommon
