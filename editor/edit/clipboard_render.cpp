// The clipboard image on the Windows clipboard: the packed-DIB writer, DIB
// to bitmap and back, immediate and delayed rendering, the frame's clipboard
// messages, the reader of CF_DIB and CF_BITMAP (with its header check), the
// image a helper hands in, and Clipboard > Load from File, Save and Display.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "edit.h"
#include "edit_internal.h"
#include "editor/display/display.h"
#include "editor/files/files.h"
#include "editor/selection/selection.h"
#include "windows.h"

namespace fotrel {

using namespace editinternal;

namespace {

// String resource numbers: each names a text that ShowMessage, LoadString or StatusMessage
// fetches, so they have to agree with the program's string table.
constexpr WORD IDS_MEMORY_LOW_COPY = 246;   // "Available memory low. ..."
constexpr WORD IDS_NO_CLIPBOARD_PALETTE = 632;
constexpr WORD IDS_UNTITLED = 6;            // "untitled - %d"
constexpr WORD IDS_CLOSE_CLIPBOARD_DISPLAY = 1113;
// The size of a BITMAPINFOHEADER. DibCheck accepts no other header form, so the colour table
// starts at this offset throughout.
constexpr DWORD DIB_HEADER_BYTES = 40;

DWORD Stride(DWORD width, DWORD bits) noexcept
{
    // DIB rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 units, so 16 bytes. The product is taken in 64 bits so that a large width
    // cannot wrap before the division.
    return DWORD((uint64_t(width) * bits + 31) / 32 * 4);
}

int16_t DefaultResolution() noexcept
{
    // A document without a resolution of its own reports the program's.
    DocRecord header{};
    // A throwaway 1 by 1 document with an empty header is made just to ask what resolution it
    // reports, then freed. If it cannot be made, or reports nothing positive, 72 stands in.
    const int16_t doc = DocCreate(&header, 8, 1, 1, 1, 4, 0, 0);
    if (doc < 1) return 72;
    const int16_t r = DocGetInfo(doc, DI_X_RESOLUTION);
    DocFree(doc);
    return r > 0 ? r : int16_t(72);
}

// Pixels per inch from pixels per metre: outside 1..32767 the default applies.
int16_t PpiFromPelsPerMeter(LONG pels, int16_t fallback) noexcept
{
    // An inch is 0.0254 metre, and the 5000 rounds to the nearest: 2835 gives (720090 + 5000) /
    // 10000 = 72. Zero and negative values end below 1 and so take the fallback.
    const int64_t ppi = (int64_t(pels) * 254 + 5000) / 10000;
    return ppi >= 1 && ppi <= 32767 ? int16_t(ppi) : fallback;
}

LONG PelsPerMeterFromPpi(int16_t ppi) noexcept
{
    // The inverse with rounding: 72 gives 720127 / 254 = 2835, which PpiFromPelsPerMeter turns
    // back into 72. Even 32767 * 10000 fits in 32 bits.
    return LONG((int32_t(ppi) * 10000 + 127) / 254);
}

// Hands back the window along with its DC, because ReleaseDC needs the same pair. Without an
// active view the frame's DC serves.
HDC ActiveDC(HWND& window) noexcept
{
    window = ActiveView();
    if (!window) window = Shell().frameWindow;
    return GetDC(window);
}

HWND ClipboardFrame() noexcept
{
    return Shell().frameWindow;
}

}  // namespace

WORD DibColorCount(const BITMAPINFOHEADER& h) noexcept
{
    // An explicit biClrUsed wins over the depth and is capped to fit the WORD. With zero there,
    // depths up to 8 bits have a full table and deeper ones none.
    if (h.biClrUsed != 0) return WORD(std::min<DWORD>(h.biClrUsed, 0xFFFF));
    switch (h.biBitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

DWORD DibColorTableSize(const BITMAPINFOHEADER& h) noexcept
{
    // The 12-byte header form is followed by 3-byte colour entries, the longer ones by 4-byte
    // entries; a 40-byte header with 8 bits and biClrUsed 0 gives 256 * 4 = 1024.
    return DWORD(DibColorCount(h)) * (h.biSize == 12 ? 3 : 4);
}

// Returns 1 for a DIB whose header, table and rows all lie within size, otherwise an error code.
// The layout is written only on success and may be null when just the verdict is wanted. The other
// functions here take their offsets from it instead of working them out from the header again.
int16_t DibCheck(const BYTE* dib, DWORD size, DibLayout* layout) noexcept
{
    if (!dib || size < DIB_HEADER_BYTES) return ERR_BAD_DIB_HEADER;
    BITMAPINFOHEADER h;
    // The header is copied out, so the caller's pointer needs no particular alignment.
    std::memcpy(&h, dib, sizeof h);
    if (h.biSize != DIB_HEADER_BYTES) return ERR_BAD_DIB_HEADER;
    // Compressed DIBs get an error of their own, since the rest of the check relies on every row
    // having the same length.
    if (h.biCompression != 0) return ERR_COMPRESSED_DIB;
    if (h.biPlanes != 1) return ERR_BAD_DIB_HEADER;
    const WORD bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return ERR_BAD_DIB_HEADER;
    // The table: biClrUsed, or all the indices of a depth up to 8 bits; never
    // more entries than the depth can index, nor above 256.
    DWORD colors = h.biClrUsed;
    if (bits <= 8) {
        // At 4 bits, biClrUsed 0 means 16 entries, 10 is kept as a short table, and 17 is refused
        // because no pixel could reach the last entry.
        const DWORD most = DWORD(1) << bits;
        if (colors == 0) colors = most;
        if (colors > most) return ERR_BAD_DIB_HEADER;
    } else if (colors > 256) {
        return ERR_BAD_DIB_HEADER;
    }
    // A negative height marks rows stored top-down. It is widened before the sign is turned, since
    // the lowest LONG has no positive counterpart.
    const int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    // The limit of 32767 lets the callers narrow both dimensions to int16_t without loss.
    if (h.biWidth < 1 || h.biWidth > 32767 || height < 1 || height > 32767) return ERR_BAD_DIB_HEADER;
    const uint64_t stride = Stride(DWORD(h.biWidth), bits);
    const uint64_t table = uint64_t(colors) * 4;
    // The sum is made in 64 bits so that it cannot wrap and pass. An 8-bit image of 10 by 2 with a
    // full table needs 40 + 1024 + 12 * 2 = 1088 bytes.
    if (DIB_HEADER_BYTES + table + stride * uint64_t(height) > size) return ERR_BAD_DIB_HEADER;
    if (layout) {
        layout->width = h.biWidth;
        // The height keeps its sign here: callers read the row order from it and take the absolute
        // value for the size.
        layout->height = h.biHeight;
        layout->bits = bits;
        layout->colors = WORD(colors);
        layout->tableBytes = DWORD(table);
        layout->rowBytes = DWORD(stride);
        layout->bitsOffset = DWORD(DIB_HEADER_BYTES + table);
    }
    return 1;
}

// Builds a new 24-bit RGB document from a DIB of any accepted depth. The result is the document's
// number, which the caller then owns, or an error below 1. The DIB itself is only read and stays
// with the caller.
int16_t DocFromPackedDib(const BYTE* dib, DWORD size) noexcept
{
    DibLayout l{};
    const int16_t check = DibCheck(dib, size, &l);
    if (check != 1) return check;
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    const int16_t width = int16_t(l.width);
    const int16_t height = int16_t(l.height < 0 ? -l.height : l.height);
    DocRecord header{};
    // The DIB's resolution is used only when both axes give one; otherwise the header's fields
    // stay zero and are filled in once the document exists.
    if (h.biXPelsPerMeter != 0 && h.biYPelsPerMeter != 0) {
        const int16_t fallback = DefaultResolution();
        header.xResolution = PpiFromPelsPerMeter(h.biXPelsPerMeter, fallback);
        header.yResolution = PpiFromPelsPerMeter(h.biYPelsPerMeter, fallback);
    }
    header.imageType = IMAGE_RGB;
    header.fileFormat = 1;
    header.compression = 1;
    const int16_t doc = DocNew(&header, 24, width, height, 1, 4, 0);
    if (doc < 1) return doc;
    // Reached when the DIB named no resolution: the value the document reports is written into its
    // record for both axes.
    if (header.xResolution <= 0) {
        const int16_t r = DocGetInfo(doc, DI_X_RESOLUTION);
        DocScope rec(doc);
        rec->xResolution = rec->yResolution = r;
    }
    // The flag is only ever set here. ReadClipboardImage clears it before it reads the real
    // clipboard, so it tells about the last image read.
    if (l.bits == 1) Clip().isBilevel = true;

    // The colour table as red, green, blue; indices past it stand for black.
    BYTE table[256][3] = {};
    // DIB entries are stored blue, green, red and a spare byte, hence the reversed offsets in the
    // loop.
    const BYTE* quads = dib + DIB_HEADER_BYTES;
    for (WORD i = 0; i < l.colors && i < 256; ++i) {
        table[i][0] = quads[i * 4 + 2];
        table[i][1] = quads[i * 4 + 1];
        table[i][2] = quads[i * 4];
    }
    const bool bottomUp = l.height > 0;
    const BYTE* bits = dib + l.bitsOffset;
    WaitCursor wait;
    // Rows are written from the top down, whatever order the DIB has; the source row is worked out
    // for each one.
    RowScope rows(DocGetInfo(doc, DI_IMAGE), 0, ROW_WRITE);
    int16_t result = rows.Result();
    for (int16_t y = 0; result == 1 && y < height; ++y) {
        auto d = rows.Next();
        if (d.empty()) {
            result = ERR_ROW_ACCESS;
            break;
        }
        // With height 3 and bottom-up rows, y = 0 reads stored row 2 and y = 2 reads stored row 0.
        // The product is made in size_t because int would be too narrow for the largest images.
        const BYTE* s = bits + size_t(bottomUp ? height - 1 - y : y) * l.rowBytes;
        for (int16_t x = 0; x < width; ++x) {
            BYTE* p = &d[size_t(x) * 3];
            unsigned index = 0;
            switch (l.bits) {
                // The three direct-colour depths write the pixel at once, and their continue skips
                // the table lookup after the switch. At 32 bits the fourth byte is ignored.
                case 24: p[0] = s[x * 3 + 2], p[1] = s[x * 3 + 1], p[2] = s[x * 3]; continue;
                case 32: p[0] = s[x * 4 + 2], p[1] = s[x * 4 + 1], p[2] = s[x * 4]; continue;
                case 16: {
                    // A 16-bit pixel is little-endian with five bits each for red, green and blue,
                    // the top bit unused. Repeating the upper bits at the bottom stretches the
                    // range fully: 31 becomes 255, 16 becomes 128 + 4 = 132.
                    const unsigned v = unsigned(s[x * 2]) | unsigned(s[x * 2 + 1]) << 8;
                    const auto five = [](unsigned c) { return BYTE((c << 3) | (c >> 2)); };
                    p[0] = five((v >> 10) & 31), p[1] = five((v >> 5) & 31), p[2] = five(v & 31);
                    continue;
                }
                case 8: index = s[x]; break;
                // The left pixel of a pair is in the high half of the byte: x = 0 shifts by 4, x =
                // 1 by 0.
                case 4: index = (s[x / 2] >> ((x & 1) ? 0 : 4)) & 15; break;
                // At one bit the leftmost pixel is the highest bit: x = 10 lies in byte 1 and is
                // shifted down by 5.
                default: index = (s[x / 8] >> (7 - (x & 7))) & 1; break;
            }
            if (index < l.colors) p[0] = table[index][0], p[1] = table[index][1], p[2] = table[index][2];
            else p[0] = p[1] = p[2] = 0;
        }
    }
    // Closing the rows can fail too, and counts just like a failed row: the half-written document
    // is freed. A failure code that is not negative is replaced, so that no caller can take it for
    // a document number.
    if (result == 1) result = rows.End();
    if (result != 1) {
        DocFree(doc);
        return result < 0 ? result : int16_t(ERR_ROW_ACCESS);
    }
    return doc;
}

// Makes a moveable block holding a 24-bit DIB for RGB images, or an 8-bit one with a full table
// for the other types. The caller owns the block; a null handle means failure, with nothing left
// allocated. The record's buffer and palette are only read.
HGLOBAL BufferToPackedDib(const DocRecord& record) noexcept
{
    WORD width = 0, height = 0, bpp = 0;
    if (BufGetDims(record.image, &width, &height, &bpp) != 1) return HGLOBAL{};
    const bool rgb = record.imageType == IMAGE_RGB;
    const WORD bits = rgb ? 24 : 8;
    const DWORD rowBytes = Stride(width, bits);
    // A copy that would take more than half of the free memory is refused.
    const uint64_t need = uint64_t(rgb ? 3 : 1) * rowBytes * height;
    if (need > GetFreeSpace(0) / 2) {
        ShowMessage(Shell().frameWindow, IDS_MEMORY_LOW_COPY, DWORD(0), DWORD(0));
        return HGLOBAL{};
    }
    const DWORD table = rgb ? 0 : 1024;
    // The block has room for one row beyond the image. Being zero-filled, it needs no separate
    // clearing of row padding, spare table bytes or table entries that the palette does not reach.
    const DWORD size = DWORD((uint64_t(height) + 1) * rowBytes + DIB_HEADER_BYTES + table);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block) return HGLOBAL{};
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    BITMAPINFOHEADER h{};
    h.biSize = DIB_HEADER_BYTES;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = 0;
    h.biSizeImage = rowBytes * height;
    // DefaultResolution creates and frees a document, so it is called only if one of the axes has
    // no value of its own.
    const int16_t defaultPpi = record.xResolution > 0 && record.yResolution > 0 ? int16_t(0) : DefaultResolution();
    h.biXPelsPerMeter = PelsPerMeterFromPpi(record.xResolution > 0 ? record.xResolution : defaultPpi);
    h.biYPelsPerMeter = PelsPerMeterFromPpi(record.yResolution > 0 ? record.yResolution : defaultPpi);
    std::memcpy(p, &h, sizeof h);
    if (!rgb) {
        BYTE* q = p + DIB_HEADER_BYTES;
        if (record.imageType == IMAGE_INDEXED && record.palette) {
            PALETTEENTRY entries[256] = {};
            WORD count = 0;
            // For a palette, GetObject yields just the number of entries, as a WORD. It is capped
            // at 256, the size of both the array and the DIB's table.
            GetObject(record.palette, int16_t(sizeof count), &count);
            count = std::min<WORD>(count, 256);
            GetPaletteEntries(record.palette, 0, count, entries);
            for (WORD i = 0; i < count; ++i) {
                q[i * 4] = entries[i].peBlue, q[i * 4 + 1] = entries[i].peGreen, q[i * 4 + 2] = entries[i].peRed;
            }
        } else {
            // A grey ramp, entry 128 being 128, 128, 128. It also serves an indexed image that
            // carries no palette.
            for (int i = 0; i < 256; ++i) q[i * 4] = q[i * 4 + 1] = q[i * 4 + 2] = BYTE(i);
        }
    }
    BYTE* out = p + DIB_HEADER_BYTES + table;
    bool ok = true;
    {
        WaitCursor wait;
        // Reading starts at the last row and goes upward, while the output is filled from its
        // start. That gives the bottom-up order a positive biHeight promises.
        RowScope rows(record.image, int16_t(height - 1), ROW_READ);
        ok = rows.Result() == 1;
        for (WORD y = 0; ok && y < height; ++y) {
            auto s = rows.Prev();
            if (s.empty()) {
                ok = false;
                break;
            }
            BYTE* d = out + size_t(y) * rowBytes;
            if (rgb) {
                for (WORD x = 0; x < width; ++x)
                    d[x * 3] = s[x * 3 + 2], d[x * 3 + 1] = s[x * 3 + 1], d[x * 3 + 2] = s[x * 3];
            } else {
                // Only the pixels are copied; the padding up to rowBytes keeps its zeros. A row
                // shorter than the width is copied as far as it goes.
                std::memcpy(d, s.data(), std::min<size_t>(s.size(), width));
            }
        }
    }
    GlobalUnlock(block);
    if (!ok) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    return block;
}

// The DIB stays with the caller, as does the palette, and the returned bitmap becomes the caller's
// to delete or hand on. A null handle means that the block could not be locked, failed DibCheck,
// or gave no bitmap.
HBITMAP PackedDibToBitmap(HGLOBAL dib, HPALETTE palette) noexcept
{
    const DWORD size = GlobalSize(dib);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(dib));
    if (!p) return HBITMAP{};
    DibLayout l{};
    if (DibCheck(p, size, &l) != 1) {
        GlobalUnlock(dib);
        return HBITMAP{};
    }
    const auto* info = reinterpret_cast<const BITMAPINFO*>(p);
    const BYTE* bits = p + l.bitsOffset;
    const int16_t width = int16_t(l.width), height = int16_t(l.height < 0 ? -l.height : l.height);
    HBITMAP bitmap{};
    WORD entries = 0;
    if (palette) GetObject(palette, int16_t(sizeof entries), &entries);
    if (l.bits == 8 && entries == 2) {
        // A black-and-white image becomes a monochrome bitmap.
        const size_t rowBytes = size_t((width + 15) / 16) * 2;
        std::vector<BYTE> mono(rowBytes * size_t(height), 0);
        for (int16_t y = 0; y < height; ++y) {
            const BYTE* s = bits + size_t(y) * l.rowBytes;
            // CreateBitmap also expects the top row first, so the rows of a bottom-up DIB are
            // turned over here.
            BYTE* d = &mono[size_t(l.height > 0 ? height - 1 - y : y) * rowBytes];
            // Every index other than 0 sets a bit, the leftmost pixel highest: x = 9 sets 0x40 in
            // byte 1.
            for (int16_t x = 0; x < width; ++x)
                if (s[x]) d[x / 8] |= BYTE(0x80 >> (x & 7));
        }
        bitmap = CreateBitmap(width, height, 1, 1, mono.data());
    } else {
        HWND window{};
        const HDC dc = ActiveDC(window);
        // The palette has to be selected and realized before the conversion, so that colours are
        // matched against it on a palette display. The old one goes back before the DC is
        // released.
        const HPALETTE old = palette ? SelectPalette(dc, palette, FALSE) : HPALETTE{};
        if (palette) RealizePalette(dc);
        bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS);
        if (palette) SelectPalette(dc, old, FALSE);
        ReleaseDC(window, dc);
    }
    GlobalUnlock(dib);
    return bitmap;
}

// Makes a packed DIB that the caller owns; the bitmap and palette stay with their owner. With bits
// 0 the bitmap's own depth is used, and any depth other than 1, 4 or 8 becomes 24, so a 32-bit
// bitmap yields a 24-bit DIB.
HGLOBAL BitmapToPackedDib(HBITMAP bitmap, DWORD compression, WORD bits, HPALETTE palette) noexcept
{
    BITMAP bm{};
    if (GdiGetObjectType(bitmap) != OBJ_BITMAP || GetObject(bitmap, int16_t(sizeof bm), &bm) == 0) return HGLOBAL{};
    if (bits == 0) bits = WORD(bm.bmPlanes * bm.bmBitsPixel);
    if (bits != 1 && bits != 4 && bits != 8) bits = 24;
    if (!palette) palette = HPALETTE(GetStockObject(DEFAULT_PALETTE));
    // Room for a full table: 8 bytes at one bit, 64 at four, 1024 at eight, and none at 24.
    const DWORD table = bits <= 8 ? (DWORD(1) << bits) * 4 : 0;
    const DWORD stride = Stride(DWORD(bm.bmWidth), bits);
    const DWORD image = stride * DWORD(bm.bmHeight);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DIB_HEADER_BYTES + table + image);
    if (!block) return HGLOBAL{};
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    auto* info = reinterpret_cast<BITMAPINFO*>(p);
    info->bmiHeader.biSize = DIB_HEADER_BYTES;
    info->bmiHeader.biWidth = bm.bmWidth;
    info->bmiHeader.biHeight = bm.bmHeight;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = bits;
    info->bmiHeader.biCompression = compression;
    HWND window{};
    const HDC dc = ActiveDC(window);
    const HPALETTE old = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);
    // Without a pixel buffer this call only completes the header. A size still left at zero is
    // then filled in from the stride, and the second call fetches table and pixels.
    GetDIBits(dc, bitmap, 0, UINT(bm.bmHeight), nullptr, info, DIB_RGB_COLORS);
    if (info->bmiHeader.biSizeImage == 0) info->bmiHeader.biSizeImage = image;
    const int16_t lines = GetDIBits(dc, bitmap, 0, UINT(bm.bmHeight), p + DIB_HEADER_BYTES + table, info,
                                    DIB_RGB_COLORS);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(window, dc);
    bool ok = lines > 0;
    if (ok && bits == 1 && bm.bmPlanes * bm.bmBitsPixel == 1) {
        // The bitmap's own bits, its rows bottom-up.
        std::vector<BYTE> own(size_t(bm.bmWidthBytes) * size_t(bm.bmHeight));
        ok = GetBitmapBits(bitmap, LONG(own.size()), own.data()) > 0;
        for (int16_t y = 0; ok && y < bm.bmHeight; ++y)
            std::memcpy(p + DIB_HEADER_BYTES + table + size_t(bm.bmHeight - 1 - y) * stride,
                        &own[size_t(y) * bm.bmWidthBytes], std::min<size_t>(stride, size_t(bm.bmWidthBytes)));
    }
    GlobalUnlock(block);
    if (!ok) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    return block;
}

// Renders the clipboard document as a DIB, and as a bitmap too when CF_BITMAP is asked for. With
// renderDelayed set it only supplies data to a clipboard that is already open; without it, it
// opens, empties and fills the clipboard itself. It returns 1 when done, otherwise 0 or an error
// code.
int16_t ClipboardRender(UINT format) noexcept
{
    ClipboardState& c = Clip();
    DocRecord d;
    {
        DocScope rec(c.image);
        if (!rec) return 0;
        // The record is copied so that its lock is not held during the rendering. The image and
        // palette named in the copy still belong to the document.
        d = *rec.Get();
    }
    const HGLOBAL dib = BufferToPackedDib(d);
    if (!dib) return ERR_NO_MEMORY;
    HBITMAP bitmap{};
    if (format == CF_BITMAP) {
        WaitCursor wait;
        bitmap = PackedDibToBitmap(dib, d.palette);
        if (!bitmap) {
            GlobalFree(dib);
            return 0;
        }
    }
    if (c.renderDelayed) {
        // What SetClipboardData accepts belongs to the system from then on and must not be freed;
        // only a refused handle is released here. The DIB is supplied along with the bitmap even
        // when just the bitmap was asked for.
        if (bitmap && !SetClipboardData(CF_BITMAP, HANDLE(bitmap))) DeleteObject(bitmap);
        if (!SetClipboardData(CF_DIB, HANDLE(dib))) GlobalFree(dib);
        return 1;
    }
    // Immediate rendering: the palette copy is made before the clipboard is
    // emptied, and nothing that the clipboard did not take is left behind.
    const HPALETTE palette = d.palette ? PaletteCopy(d.palette) : HPALETTE{};
    const auto drop = [&]() noexcept {
        if (bitmap) DeleteObject(bitmap);
        if (palette) DeleteObject(palette);
        GlobalFree(dib);
    };
    if (!palette) {
        drop();
        return 0;
    }
    if (!OpenClipboard(ClipboardFrame())) {
        drop();
        return 0;
    }
    // EmptyClipboard sends WM_DESTROYCLIPBOARD to the previous owner, which may be this very
    // frame. While the flag is false ClipboardOnDestroyClipboard leaves the image alone; otherwise
    // the document being published would be freed here.
    c.selfEmpty = false;
    EmptyClipboard();
    c.selfEmpty = true;
    if (!SetClipboardData(CF_PALETTE, HANDLE(palette))) DeleteObject(palette);
    if (bitmap) {
        if (!SetClipboardData(CF_BITMAP, HANDLE(bitmap))) DeleteObject(bitmap);
    } else {
        // A null handle promises the bitmap for later: Windows asks for it with WM_RENDERFORMAT
        // when a program wants it.
        SetClipboardData(CF_BITMAP, HANDLE{});
    }
    if (!SetClipboardData(CF_DIB, HANDLE(dib))) GlobalFree(dib);
    CloseClipboard();
    return 1;
}

// Expects the new image to be in Clip().image already and the previous one in old. On success the
// old document is freed; on failure the new one is freed and old takes its place again, so just
// one of them survives. The two may be the same document, which is then kept.
int16_t ClipboardPublish(HWND frame, int16_t old) noexcept
{
    ClipboardState& c = Clip();
    const int16_t fresh = c.image;
    const auto restore = [&]() noexcept {
        if (fresh > 0 && fresh != old) DocFree(fresh);
        c.image = old;
    };
    if (DocGetInfo(fresh, DI_IMAGE_TYPE) == IMAGE_INDEXED) {
        // An indexed image is rendered at once. The flag is turned back on before the result is
        // looked at, so a failure cannot leave the later render messages in immediate mode.
        c.renderDelayed = false;
        const int16_t r = ClipboardRender(CF_BITMAP);
        c.renderDelayed = true;
        if (r != 1) {
            restore();
            return r;
        }
    } else {
        if (!OpenClipboard(frame)) {
            restore();
            return 0;
        }
        c.selfEmpty = false;
        EmptyClipboard();
        c.selfEmpty = true;
        // For the other types both formats are only announced, and no pixels are converted until a
        // program asks for them.
        SetClipboardData(CF_BITMAP, HANDLE{});
        SetClipboardData(CF_DIB, HANDLE{});
        CloseClipboard();
    }
    if (old > 0 && old != fresh) DocFree(old);
    return 1;
}

void ClipboardOnRenderFormat(UINT format) noexcept
{
    // Windows sends this message while the requesting program holds the clipboard open, so nothing
    // is opened or closed here.
    if (Clip().image > 0) ClipboardRender(format);
}

void ClipboardOnRenderAllFormats(HWND frame) noexcept
{
    // The delayed formats are rendered before the editor ends, so that the
    // image stays on the clipboard for the other programs.
    if (Clip().image <= 0 || !OpenClipboard(frame)) return;
    // Asking for CF_BITMAP covers both formats, since ClipboardRender adds the DIB in any case.
    // Here the clipboard has to be opened first, unlike for a single format.
    ClipboardRender(CF_BITMAP);
    CloseClipboard();
}

void ClipboardOnDestroyClipboard() noexcept
{
    ClipboardState& c = Clip();
    // A false selfEmpty means that this program is emptying the clipboard itself to publish the
    // image, which must then live on.
    if (c.image > 0 && c.selfEmpty) {
        DocFree(c.image);
        c.image = 0;
    }
}

void ClipboardOnDrawClipboard(HWND frame) noexcept
{
    ClipboardState& c = Clip();
    // Once another window owns the clipboard, the kept image no longer matches its contents and is
    // dropped, so that the next use can import afresh.
    if (c.image > 0 && GetClipboardOwner() != frame) {
        DocFree(c.image);
        c.image = 0;
    }
}

// Turns one of three sources into a new document: a DIB handed in, a bitmap handed in, or the
// Windows clipboard. Each is brought into the form of a packed DIB first, so that DocFromPackedDib
// is the single place where pixels are read.
int16_t ReadClipboardImage(HWND owner) noexcept
{
    ClipboardState& c = Clip();
    HGLOBAL dib{};
    bool ours = true;   // the block is the reader's own, freed on every exit
    if (c.handedIn) {
        // A handed DIB goes before a handed bitmap and is read in place. It is not freed here,
        // whatever the result; OpenHandedImage decides about it.
        if (c.handedDib) {
            dib = c.handedDib;
            ours = false;
        } else {
            if (GdiGetObjectType(c.handedBitmap) != OBJ_BITMAP) return ERR_NO_MEMORY;
            if (c.handedPalette && GdiGetObjectType(c.handedPalette) != OBJ_PAL) return ERR_NO_MEMORY;
            dib = BitmapToPackedDib(c.handedBitmap, 0, 0, c.handedPalette);
            if (!dib) return ERR_NO_MEMORY;
        }
    } else {
        c.isBilevel = false;
        if (!OpenClipboard(owner)) return ERR_NO_MEMORY;
        if (IsClipboardFormatAvailable(CF_DIB)) {
            // The clipboard's handle remains the system's and is good only while the clipboard is
            // open, so the data is copied and the clipboard closed before the conversion.
            const HGLOBAL source = HGLOBAL(GetClipboardData(CF_DIB));
            const DWORD size = source ? GlobalSize(source) : 0;
            const BYTE* s = source ? static_cast<const BYTE*>(GlobalLock(source)) : nullptr;
            if (s) {
                dib = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + 4);
                // If the new block cannot be locked it stays zero-filled, and DibCheck refuses it
                // for its header size of 0.
                if (BYTE* d = dib ? static_cast<BYTE*>(GlobalLock(dib)) : nullptr) {
                    std::memcpy(d, s, size);
                    GlobalUnlock(dib);
                }
                GlobalUnlock(source);
            }
        } else if (IsClipboardFormatAvailable(CF_BITMAP)) {
            const HPALETTE palette = HPALETTE(GetClipboardData(CF_PALETTE));
            // The message is only a notice: the import goes on, and BitmapToPackedDib uses the
            // default palette in place of the missing one.
            if (!palette && Shell().displayClass == 3)
                ShowMessage(Shell().frameWindow, IDS_NO_CLIPBOARD_PALETTE, DWORD(0), DWORD(0));
            const HBITMAP bitmap = HBITMAP(GetClipboardData(CF_BITMAP));
            if (bitmap) dib = BitmapToPackedDib(bitmap, 0, 0, palette);
        }
        CloseClipboard();
        if (!dib) return ERR_NO_MEMORY;
    }
    // The block may be shorter than its header says: the check reads only
    // what GlobalSize gives (the 4 zero bytes of the copy are not counted).
    DWORD size = GlobalSize(dib);
    if (ours && !c.handedIn && size >= 4) size -= 4;
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(dib));
    const int16_t doc = p ? DocFromPackedDib(p, size) : int16_t(ERR_BAD_DIB_HEADER);
    if (p) GlobalUnlock(dib);
    if (ours) GlobalFree(dib);
    return doc;
}

// Opens an image that did not come through the clipboard, in a window of its own. The handles
// reach ReadClipboardImage through the shared clipboard state and are cleared right after the
// call, before any return, so that a later clipboard read cannot pick them up. The palette and
// bitmap are not freed here.
int16_t OpenHandedImage(HGLOBAL dib, HPALETTE palette, HBITMAP bitmap) noexcept
{
    ClipboardState& c = Clip();
    c.handedIn = true;
    c.handedDib = dib, c.handedPalette = palette, c.handedBitmap = bitmap;
    int16_t doc = 0;
    {
        WaitCursor wait;
        doc = ReadClipboardImage(Shell().frameWindow);
    }
    c.handedIn = false;
    c.handedDib = HGLOBAL{}, c.handedPalette = HPALETTE{}, c.handedBitmap = HBITMAP{};
    if (doc < 1) {
        ShowError(Shell().frameWindow, doc);
        return 0;
    }
    // A DIB the editor could read is its to free; a refused one stays the sender's.
    if (dib) GlobalFree(dib);
    {
        DocScope rec(doc);
        rec->path[0] = '\0';
    }
    char format[64] = "untitled - %d", title[80];
    LoadString(Shell().instance, IDS_UNTITLED, format, int16_t(sizeof format));
    // The number is one above the count, so a count of 2 gives "untitled - 3". The count itself
    // rises only once the window exists, and a failed attempt uses up no number.
    std::snprintf(title, sizeof title, format, Shell().untitledCount + 1);
    // The new window finds its document through this field. If creation fails with the number
    // still there, it is cleared before the document is freed, so that no later window can take up
    // a freed one.
    Shell().pendingNewDoc = doc;
    if (!CreateDocWindow(title)) {
        if (Shell().pendingNewDoc == doc) Shell().pendingNewDoc = 0;
        DocFree(doc);
        return 0;
    }
    ++Shell().untitledCount;
    return 1;
}

int16_t ClipboardLoadFromFile(HWND frame) noexcept
{
    // The flag covers just this call, which opens the file without a window.
    Shell().openForClipboard = true;
    const int16_t doc = OpenImageIndex(frame, OPEN_NO_WINDOW, nullptr);
    Shell().openForClipboard = false;
    if (doc < 1) return doc;
    // The previous number is overwritten without being freed. ClipboardPublish expects it as old,
    // so a caller has to note it beforehand.
    Clip().image = doc;
    return 1;
}

// Shows the clipboard image in a temporary window, either to save it or to look at it until a key
// or button is pressed. The image is borrowed, not copied, so each way out after the temporary
// document is made has to cut that link before the document goes.
int16_t ShowClipboardImage(HWND frame, WORD id) noexcept
{
    ClipboardState& c = Clip();
    // With no image kept but one on the clipboard, it is imported first. A result of 0 is not
    // reported here; the record lookup below then ends the command.
    if (c.image <= 0 && ClipboardHasImage()) {
        const int16_t r = ClipboardImport();
        if (r < 0) {
            ShowError(frame, r);
            return r;
        }
    }
    DocRecord d;
    {
        DocScope rec(c.image);
        if (!rec) return 0;
        d = *rec.Get();
    }
    // A temporary document that shares the clipboard image's buffer and palette.
    DocRecord header{};
    header.xResolution = d.xResolution, header.yResolution = d.yResolution;
    header.fileFormat = 1, header.compression = 1;
    header.imageType = d.imageType, header.subtype = d.subtype;
    const int16_t temp = DocCreate(&header, 8, 1, 1, 1, 4, 0, d.image);
    if (temp < 1) {
        ShowError(frame, temp);
        return temp;
    }
    {
        DocScope rec(temp);
        rec->palette = d.palette;
    }
    // Takes the shared buffer and palette out of the temporary document. Without this, freeing it
    // or closing its window would release the clipboard image's own data.
    const auto detach = [temp]() noexcept {
        DocScope rec(temp);
        if (!rec) return;
        rec->image = DOC_NONE;
        rec->palette = HPALETTE{};
    };
    char format[64] = "untitled - %d", title[80];
    LoadString(Shell().instance, IDS_UNTITLED, format, int16_t(sizeof format));
    std::snprintf(title, sizeof title, format, Shell().untitledCount + 1);
    Shell().pendingNewDoc = temp;
    const HWND window = CreateDocWindow(title);
    if (!window) {
        if (Shell().pendingNewDoc == temp) Shell().pendingNewDoc = 0;
        detach();
        DocFree(temp);
        ShowError(frame, ERR_NO_WINDOW);
        return ERR_NO_WINDOW;
    }
    int16_t first = 0, last = 0;
    // An image too large for the window is reduced to fit; a result of 1 or less leaves the zoom
    // as it is.
    const int16_t reduction = ViewFitZoomRange(window, &first, &last);
    if (reduction > 1) ViewFitInWindow(window, reduction);
    InvalidateRect(window, nullptr, TRUE);

    int16_t result = 1;
    if (id == CMD_EDIT_CLIP_SAVE) {
        Shell().savingClipboard = true;
        result = SaveImage(temp, 1);
        Shell().savingClipboard = false;
    } else {
        UpdateWindow(window);
        // With the mouse captured, a click outside the window is delivered here as well and can
        // end the display.
        SetCapture(window);
        StatusMessage(IDS_CLOSE_CLIPBOARD_DISPLAY);
        MSG msg;
        // Messages already waiting in these two ranges are thrown away first. The second range is
        // also one that ends the loop below, so leftover input from choosing the command could
        // otherwise close the picture at once.
        while (PeekMessage(&msg, HWND{}, 512, 521, PM_REMOVE)) {}
        while (PeekMessage(&msg, HWND{}, 256, 264, PM_REMOVE)) {}
        while (GetMessage(&msg, HWND{}, 0, 0)) {
            // The message that ends the display is swallowed: it is not dispatched, so the click
            // or key has no other effect.
            if ((msg.message >= 256 && msg.message <= 264) || msg.message == WM_LBUTTONDOWN ||
                msg.message == WM_RBUTTONDOWN)
                break;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        ReleaseCapture();
        StatusMessage("");
        if (const HWND active = ActiveView()) StatusShowImageInfo(active);
    }
    // The link is cut before the close is posted. The window closes later, from the message queue,
    // and by then its document no longer holds the shared data.
    detach();
    PostMessage(window, WM_CLOSE, 0, 0);
    return result;
}

}  // namespace fotrel
