// Device-dependent bitmaps and device-independent bitmaps: creation, bits in
// and out, and DIB transfers to devices in bands and stretched.
#include <algorithm>
#include <climits>
#include <cstring>

#include "dib_rows.h"
#include "gdi_internal.h"

namespace gdi {

namespace {

// Bitmaps larger than this are refused rather than allocated.
constexpr uint64_t BITMAP_MAX_BYTES = 64u * 1024 * 1024;

// The bitmap creators below all end here. Data, when given, must hold the whole bitmap in the
// store's own layout, because no length is passed. Every refusal returns a null handle.
HBITMAP MakeBitmap(int w, int h, int planes, int bits, const void* data) noexcept
{
    Fmt fmt;
    if (w == 0 || h == 0) {
        // A bitmap of no size is the 1 x 1 monochrome one.
        w = h = 1;
        planes = bits = 1;
    }
    // This check follows the replacement of a zero size, so a request for no size succeeds even
    // with planes and bits that would be refused here.
    if (w < 0 || h < 0 || !FmtFromPlanesBits(planes, bits, fmt)) return HBITMAP{};
    const int widthBytes = WidthBytesFor(w, bits);
    // The product is widened to 64 bits before multiplying: 32767 x 32767 at 32 bits is about 4.29
    // billion bytes, which would overflow an int and slip past the limit.
    const uint64_t size = uint64_t(widthBytes) * planes * h;
    if (size > BITMAP_MAX_BYTES) return HBITMAP{};
    auto bm = std::make_unique<BitmapObj>();
    bm->store.assign(size_t(size), 0);
    if (data) std::memcpy(bm->store.data(), data, size_t(size));
    // The surface points into the object's own store, so the store must not be resized afterwards.
    // Moving the unique_ptr into the handle table leaves the object, and so this pointer, where it
    // is.
    bm->surf = Surface{fmt, w, h, planes, bits, widthBytes, bm->store.data()};
    return HBITMAP(Insert(std::move(bm)));
}

BitmapObj* FindBitmap(HBITMAP h) noexcept
{
    return Find<BitmapObj>(h, Kind::Bitmap);
}

// The format a DC's compatible bitmaps take: a memory DC's selected bitmap's
// (the initial 1 x 1 monochrome one included), else the display's.
void CompatibleFormat(HDC hdc, int& planes, int& bits) noexcept
{
    const DcObj* dc = FindDc(hdc);
    Surface s = dc ? DcSurface(*dc) : ScreenAsSurface();
    // A DC whose surface has no bits still gets a usable format, the display's.
    if (!s.bits) s = ScreenAsSurface();
    planes = s.planes;
    bits = s.bitsPixel;
}

// A DIB's header, colour table and geometry, checked.
struct Dib {
    int width = 0, height = 0;  // height > 0
    bool topDown = false;
    int bits = 0;
    // Entries in the colour table, from 1 to 256 once parsed; 0 when the pixels are colours
    // themselves.
    int colors = 0;
    // Bytes from one row to the next, padding included.
    size_t stride = 0;
    const BYTE* table = nullptr;  // RGBQUAD, RGBTRIPLE (core) or WORD entries
    bool core = false;
};

// A packed DIB may sit at any address (after a 14-byte file header, say), so
// its header is read through a copy rather than in place.
bool ParseDib(const BITMAPINFO* info, UINT usage, Dib& d) noexcept
{
    // Expects a freshly constructed Dib: core is only ever set to true here, and a core header
    // leaves colors at its initial 0. After a false return the fields may be partly filled and
    // must not be used.
    if (!info || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return false;
    DWORD size;
    std::memcpy(&size, info, sizeof(size));
    int64_t w, h;
    int planes;
    // The leading size field tells the two header layouts apart. Headers longer than
    // BITMAPINFOHEADER are accepted and read by their first part.
    if (size == sizeof(BITMAPCOREHEADER)) {
        BITMAPCOREHEADER c;
        std::memcpy(&c, info, sizeof(c));
        w = c.bcWidth;
        h = c.bcHeight;
        planes = c.bcPlanes;
        d.bits = c.bcBitCount;
        d.core = true;
    } else if (size >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER bh;
        std::memcpy(&bh, info, sizeof(bh));
        if (bh.biCompression != BI_RGB) return false;
        w = bh.biWidth;
        h = bh.biHeight;
        planes = bh.biPlanes;
        d.bits = bh.biBitCount;
        // Clamping happens while the count is still unsigned, so a huge biClrUsed can't turn into
        // a negative int.
        d.colors = int(std::min<DWORD>(bh.biClrUsed, 256));
    } else {
        return false;
    }
    if (planes != 1) return false;
    if (d.bits != 1 && d.bits != 4 && d.bits != 8 && d.bits != 16 && d.bits != 24 && d.bits != 32)
        return false;
    d.topDown = h < 0;
    // The height is held in 64 bits, so even the most negative 32-bit value can be negated without
    // overflow.
    if (h < 0) h = -h;
    if (w < 1 || h < 1 || w > 32767 || h > 32767) return false;
    d.width = int(w);
    d.height = int(h);
    if (d.bits <= 8) {
        const int full = 1 << d.bits;
        // A count of 0 means a full table, and an excessive one is cut to it: for 4 bits both 0
        // and 200 become 16.
        if (d.colors == 0 || d.colors > full) d.colors = full;
    } else {
        d.colors = 0;
    }
    // Rows are padded to a multiple of 4 bytes. Ten pixels of 24 bits make 240 bits, (240 + 31) /
    // 32 = 8 double words, so 32 bytes instead of 30.
    d.stride = size_t((uint64_t(d.width) * d.bits + 31) / 32 * 4);
    // The table starts after the header's stated size rather than after a fixed structure, which
    // keeps longer headers working.
    d.table = reinterpret_cast<const BYTE*>(info) + size;
    return true;
}

// Reads pixel x of a DIB row: an index, or an RGB colour for 16 bits and up.
DWORD DibPixel(const Dib& d, const BYTE* row, int x) noexcept
{
    switch (d.bits) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts by 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            // Even pixels sit in the high half of the byte, odd ones in the low half.
            return x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4;
        case 8:
            return row[x];
        case 16: {
            const WORD v = WORD(row[2 * x] | row[2 * x + 1] << 8);
            // Each 5-bit part is widened by repeating its top bits, so that 31 gives 255 and not
            // 248; 16 gives 132.
            const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            return RGB(BYTE(r << 3 | r >> 2), BYTE(g << 3 | g >> 2), BYTE(b << 3 | b >> 2));
        }
        case 24:
            return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        case 32:
            return RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    }
    return 0;
}

// The counterpart of DibPixel: v is an index up to 8 bits and an RGB colour above. Below 8 bits
// only the pixel's own bits change, so the others in the byte survive.
void DibPut(int bits, BYTE* row, int x, DWORD v) noexcept
{
    switch (bits) {
        case 1:
            if (v & 1)
                row[x >> 3] |= BYTE(0x80 >> (x & 7));
            else
                row[x >> 3] &= BYTE(~(0x80 >> (x & 7)));
            break;
        case 4:
            row[x >> 1] =
                x & 1 ? BYTE((row[x >> 1] & 0xF0) | (v & 15)) : BYTE((row[x >> 1] & 0x0F) | (v & 15) << 4);
            break;
        case 8:
            row[x] = BYTE(v);
            break;
        case 16: {
            // The low three bits of each part are dropped, which undoes the widening in DibPixel:
            // 132 goes back to 16.
            const WORD w = WORD((GetRValue(v) >> 3) << 10 | (GetGValue(v) >> 3) << 5 | (GetBValue(v) >> 3));
            row[2 * x] = BYTE(w);
            row[2 * x + 1] = BYTE(w >> 8);
            break;
        }
        case 24:
            row[3 * x] = GetBValue(v);
            row[3 * x + 1] = GetGValue(v);
            row[3 * x + 2] = GetRValue(v);
            break;
        case 32:
            row[4 * x] = GetBValue(v);
            row[4 * x + 1] = GetGValue(v);
            row[4 * x + 2] = GetRValue(v);
            row[4 * x + 3] = 0;
            break;
    }
}

// Maps DIB pixels to a surface's device values for a DC: colour tables
// through DIB_RGB_COLORS or the DC's palette (DIB_PAL_COLORS), RGB pixels by
// nearest colour. An index past the colour table stands for black; a palette
// index past the palette for its first entry.
class DibMapper {
public:
    // Only references are kept, so the DC, surface and DIB must outlive the mapper. For indexed
    // DIBs all the work is done here, once per index, and a pixel then costs one lookup.
    DibMapper(const DcObj& dc, const Surface& s, const Dib& d, UINT usage) noexcept : dc_(dc), s_(s), d_(d)
    {
        // RGB pixels get their colour cache on first use: row copies never need it.
        if (d.bits > 8) return;
        // There are 256 entries whatever the bit count, so any byte taken from a row is a valid
        // subscript.
        table_.assign(256, 0);
        const PaletteObj* pal = Find<PaletteObj>(dc.s.palette, Kind::Palette);
        for (int i = 0; i < 256; ++i) {
            if (i >= d.colors) {
                table_[i] = FromRgb(RGB(0, 0, 0));
                continue;
            }
            if (usage == DIB_PAL_COLORS) {
                WORD k;
                // The table may lie at an odd address, so the WORD is copied out rather than read
                // in place.
                std::memcpy(&k, d.table + 2 * i, 2);
                if (!pal || pal->entries.empty()) {
                    table_[i] = FromRgb(RGB(0, 0, 0));
                    continue;
                }
                if (k >= pal->entries.size()) k = 0;
                // On a Pal8 surface the palette's own map gives the device value directly. Without
                // a map entry, or on another format, the entry's colour is converted instead.
                if (s.fmt == Fmt::Pal8 && k < pal->map.size())
                    table_[i] = pal->map[k];
                else {
                    const PALETTEENTRY& e = pal->entries[k];
                    table_[i] = FromRgb(RGB(e.peRed, e.peGreen, e.peBlue));
                }
                continue;
            }
            // Core tables have 3-byte entries and the others 4; both start with blue, then green,
            // then red.
            const BYTE* q = d.table + (d.core ? 3 : 4) * i;
            table_[i] = FromRgb(RGB(q[2], q[1], q[0]));
        }
    }

    DWORD operator()(DWORD v) noexcept
    {
        if (d_.bits <= 8) return table_[v & 255];
        if (cacheKey_.empty()) {
            // The fill value can't match a real pixel, because the colours from DibPixel have a
            // zero top byte. Every slot therefore misses the first time.
            cacheKey_.assign(4096, ~DWORD(0));
            cacheVal_.assign(4096, 0);
        }
        // Each colour has a single possible slot, and a colliding one just replaces it and costs a
        // new conversion. For example 0x102030 lands in slot 0x331.
        const size_t slot = ((v >> 12) ^ (v >> 4) ^ v) & 4095;
        if (cacheKey_[slot] != v) {
            cacheKey_[slot] = v;
            cacheVal_[slot] = FromRgb(v);
        }
        return cacheVal_[slot];
    }

    // The device value of each of the 256 indices (bit counts up to 8).
    const DWORD* Table() const noexcept { return table_.data(); }

private:
    DWORD FromRgb(COLORREF c) const noexcept
    {
        // Only a Pal8 surface needs the DC for the conversion; for the other formats the surface
        // alone is enough.
        if (s_.fmt == Fmt::Pal8) return ColorToDevice(dc_, s_, 0x02000000u | c);
        return ColorToDeviceNoDc(s_, c);
    }
    const DcObj& dc_;
    const Surface& s_;
    const Dib& d_;
    std::vector<DWORD> table_, cacheKey_, cacheVal_;
};

// The row of a DIB that is rowFromBottom rows above its bottom, within a
// buffer that holds rows first .. first + count - 1; null when absent.
const BYTE* DibRow(const Dib& d, const void* bits, int rowFromBottom, int first, int count) noexcept
{
    // Callers count rows from the bottom whichever way the DIB is stored, and skip a row when they
    // get null. That is what lets a picture arrive in bands: with first 20 and count 10, scan 25
    // is found 5 strides into the buffer, and scan 30 is absent.
    if (rowFromBottom < 0 || rowFromBottom >= d.height) return nullptr;
    // Top-down DIBs number their scans from the top.
    const int scan = d.topDown ? d.height - 1 - rowFromBottom : rowFromBottom;
    if (scan < first || scan >= first + count) return nullptr;
    return static_cast<const BYTE*>(bits) + size_t(scan - first) * d.stride;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

HBITMAP CreateBitmap(int16_t width, int16_t height, UINT planes, UINT bitsPixel, const void* bits) noexcept
{
    return MakeBitmap(width, height, planes, bitsPixel, bits);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bitmap) noexcept
{
    if (!bitmap) return HBITMAP{};
    // No data is passed on, since MakeBitmap would assume its own row width; the rows are copied
    // below.
    const HBITMAP h =
        MakeBitmap(bitmap->bmWidth, bitmap->bmHeight, bitmap->bmPlanes, bitmap->bmBitsPixel, nullptr);
    BitmapObj* bm = FindBitmap(h);
    if (bm && bitmap->bmBits) {
        // The caller's rows have its own bmWidthBytes; each is copied into ours.
        const int rowBytes = bm->surf.widthBytes * bm->surf.planes;
        // A negative width counts as 0, and then nothing is copied and the bitmap stays zeroed.
        // Otherwise the source advances by its own width and the shorter of the two is copied:
        // with 6 bytes given and 4 held, 4 are copied and 6 stepped over.
        const int given = std::max<int>(bitmap->bmWidthBytes, 0) * bm->surf.planes;
        const BYTE* src = static_cast<const BYTE*>(bitmap->bmBits);
        for (int y = 0; y < bm->surf.h && given > 0; ++y)
            std::memcpy(bm->store.data() + size_t(y) * rowBytes, src + size_t(y) * given,
                        size_t(std::min(rowBytes, given)));
    }
    return h;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int16_t width, int16_t height) noexcept
{
    // CompatibleFormat would fall back to the display for a bad DC, so the handle has to be
    // refused here.
    if (!FindDc(hdc)) return HBITMAP{};
    int planes, bits;
    CompatibleFormat(hdc, planes, bits);
    return MakeBitmap(width, height, planes, bits, nullptr);
}

HBITMAP CreateDiscardableBitmap(HDC hdc, int16_t width, int16_t height) noexcept
{
    // Discardable bitmaps have no kind of their own; the caller gets an ordinary compatible
    // bitmap.
    return CreateCompatibleBitmap(hdc, width, height);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, void* bits) noexcept
{
    const BitmapObj* bm = FindBitmap(bitmap);
    if (!bm || !bits || count <= 0) return 0;
    // The copy is cut to what the bitmap holds, and the result tells the caller how many bytes
    // were written.
    const size_t n = std::min<size_t>(size_t(count), bm->store.size());
    std::memcpy(bits, bm->store.data(), n);
    return LONG(n);
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) noexcept
{
    BitmapObj* bm = FindBitmap(bitmap);
    // Stock bitmaps are refused, so their contents can't be changed through this call.
    if (!bm || !bits || bm->stock) return 0;
    const size_t n = std::min<size_t>(count, bm->store.size());
    std::memcpy(bm->store.data(), bits, n);
    if (bm->selectedIn) ScreenMarkChanged();
    return LONG(n);
}

DWORD GetBitmapDimension(HBITMAP bitmap) noexcept
{
    const BitmapObj* bm = FindBitmap(bitmap);
    return bm ? bm->dimension : 0;
}

int16_t SetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT scanLines, const void* bits,
                  const BITMAPINFO* info, UINT usage) noexcept
{
    BitmapObj* bm = FindBitmap(bitmap);
    Dib d;
    if (!bm || bm->stock || !bits || !ParseDib(info, usage, d)) return 0;
    const DcObj* dc = FindDc(hdc);
    DcObj scratch;
    // Without a valid DC, a scratch one with the default palette serves the mapper. It is declared
    // outside this block because the mapper keeps a reference to it.
    if (!dc) {
        scratch.s.palette = HPALETTE(WORD(Stock(DEFAULT_PALETTE)));
        dc = &scratch;
    }
    DibMapper map(*dc, bm->surf, d, usage);
    const int w = std::min(d.width, bm->surf.w);
    int set = 0;
    // All rows of the DIB are walked, and those outside the band given by startScan and scanLines
    // come back null.
    for (int r = 0; r < d.height; ++r) {
        const BYTE* row = DibRow(d, bits, r, int(startScan), int(scanLines));
        if (!row) continue;
        // Scan 0 is the bitmap's bottom row.
        const int by = bm->surf.h - 1 - r;
        // A DIB taller than the bitmap loses its top rows: with a bitmap of 10 rows, DIB row 0
        // goes to y = 9, and row 10 would be y = -1.
        if (by < 0) continue;
        for (int x = 0; x < w; ++x) SurfPut(bm->surf, x, by, map(DibPixel(d, row, x)));
        ++set;
    }
    // This counts the rows stored. A result of 0 covers both failure and a band that missed the
    // bitmap, and CreateDIBitmap treats either as failure.
    return int16_t(std::min(set, 32767));
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) noexcept
{
    if (!header) return HBITMAP{};
    const int64_t w = header->biWidth,
                  h = header->biHeight < 0 ? -int64_t(header->biHeight) : header->biHeight;
    if (w < 1 || h < 1 || w > 32767 || h > 32767) return HBITMAP{};
    int planes, bitsPixel;
    // A missing DC is allowed here, unlike in CreateCompatibleBitmap: the display's format is used
    // then.
    CompatibleFormat(hdc, planes, bitsPixel);
    const HBITMAP bm = MakeBitmap(int(w), int(h), planes, bitsPixel, nullptr);
    if (!bm) return HBITMAP{};
    if ((init & CBM_INIT) && bits) {
        Dib d;
        // The size came from header, but the rows and colours are described by info, which is
        // parsed for the number of scans to pass. On failure the new bitmap is deleted, as the
        // caller has no handle to free it with.
        if (!ParseDib(info, usage, d) || SetDIBits(hdc, bm, 0, UINT(d.height), bits, info, usage) == 0) {
            DeleteObject(bm);
            return HBITMAP{};
        }
    }
    return bm;
}

// The colour table GetDIBits writes for a bit count, and whether the
// bitmap's pixels are already indices into it.
static int GetDibTable(const Surface& s, int bits, RGBQUAD* table, bool& identity) noexcept
{
    // The caller provides room for 256 entries and a bit count of 1, 4 or 8. When identity comes
    // back true, GetDIBits can store device values as they are, without a colour search.
    identity = false;
    const int n = 1 << bits;
    auto put = [&](int i, BYTE r, BYTE g, BYTE b) { table[i] = RGBQUAD{b, g, r, 0}; };
    if (bits == 1) {
        put(0, 0, 0, 0);
        put(1, 255, 255, 255);
        identity = s.fmt == Fmt::Mono;
    } else if (bits == 4) {
        for (int i = 0; i < 16; ++i) put(i, VGA16[i][0], VGA16[i][1], VGA16[i][2]);
        identity = s.fmt == Fmt::Packed4 || (s.fmt == Fmt::Planar && s.planes == 4);
    } else if (s.fmt == Fmt::Pal8 || ScreenFramebuffer().format == SCREEN_PAL8) {
        for (int i = 0; i < 256; ++i) {
            const SysPalEntry& e = SysPal().e[i];
            put(i, e.r, e.g, e.b);
        }
        identity = s.fmt == Fmt::Pal8;
    } else {
        // A 6 x 6 x 6 colour cube and a ramp of 40 grays.
        for (int i = 0; i < 216; ++i) put(i, BYTE(i / 36 * 51), BYTE(i / 6 % 6 * 51), BYTE(i % 6 * 51));
        // The grays fill entries 216 to 255 and run from 0 to 255; the 20th step is 130. In the
        // cube, index 47 splits into 1, 1 and 5, giving red 51, green 51 and blue 255.
        for (int i = 0; i < 40; ++i) {
            const BYTE v = BYTE(i * 255 / 39);
            put(216 + i, v, v, v);
        }
    }
    return n;
}

int16_t GetDIBits(HDC hdc, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, BITMAPINFO* info,
                  UINT usage) noexcept
{
    // The header in info is both input and output: its size and bit count are read, then the rest
    // is filled in. For 8 bits or fewer the caller must leave room for a full colour table after
    // it.
    const BitmapObj* bm = FindBitmap(bitmap);
    if (!bm || !info || !FindDc(hdc) || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
    if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    const Surface& s = bm->surf;
    int bitsOut = h.biBitCount;
    // A bit count of 0 asks for the bitmap's own depth, so four planes of one bit give a 4-bit
    // DIB.
    if (bitsOut == 0) bitsOut = s.planes * s.bitsPixel == 4 ? 4 : std::min(s.planes * s.bitsPixel, 32);
    if (bitsOut != 1 && bitsOut != 4 && bitsOut != 8 && bitsOut != 16 && bitsOut != 24 && bitsOut != 32)
        return 0;
    h.biWidth = s.w;
    h.biHeight = s.h;
    h.biPlanes = 1;
    h.biBitCount = WORD(bitsOut);
    h.biCompression = BI_RGB;
    const size_t stride = size_t((uint64_t(s.w) * bitsOut + 31) / 32 * 4);
    h.biSizeImage = DWORD(stride * s.h);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    RGBQUAD table[256];
    bool identity = false;
    const int n = bitsOut <= 8 ? GetDibTable(s, bitsOut, table, identity) : 0;
    for (int i = 0; i < n; ++i) {
        // With DIB_PAL_COLORS the table is a plain run of WORDs 0, 1, 2 and so on, packed two
        // bytes apart in the space meant for RGBQUADs.
        if (usage == DIB_PAL_COLORS) {
            const WORD k = WORD(i);
            std::memcpy(reinterpret_cast<BYTE*>(info->bmiColors) + 2 * i, &k, 2);
        } else {
            info->bmiColors[i] = table[i];
        }
    }
    // A call without a buffer is a query: header and table are filled in, and the full height is
    // returned.
    if (!bits) return int16_t(std::min(s.h, 32767));
    std::vector<DWORD> nearestCache;
    if (n) nearestCache.assign(256, ~DWORD(0));
    auto toIndex = [&](DWORD v) -> DWORD {
        if (identity) return v;
        const COLORREF c = DeviceToColor(s, v);
        int best = 0, bestD = INT_MAX;
        for (int i = 0; i < n; ++i) {
            const int d = ColorDistance(GetRValue(c), GetGValue(c), GetBValue(c), table[i].rgbRed,
                                        table[i].rgbGreen, table[i].rgbBlue);
            // The strict comparison keeps the lowest index when several entries are equally near,
            // so equal colours give the same index every time.
            if (d < bestD) {
                bestD = d;
                best = i;
            }
        }
        return DWORD(best);
    };
    int copied = 0;
    for (UINT k = 0; k < scanLines; ++k) {
        // The first row written is startScan rows above the bottom: with 10 rows and startScan 5
        // it is y = 4. It goes to the start of the buffer, because the offset uses k alone.
        const int r = int(startScan + k);  // rows from the bottom
        if (r >= s.h) break;
        const int y = s.h - 1 - r;
        BYTE* row = static_cast<BYTE*>(bits) + size_t(k) * stride;
        // Clearing the row gives the padding bytes a defined value; DibPut writes only the pixels.
        std::memset(row, 0, stride);
        for (int x = 0; x < s.w; ++x) {
            const DWORD v = SurfGet(s, x, y);
            if (n) {
                DWORD idx;
                // Small device values of the indexed formats are searched for once and remembered.
                // The true-colour formats run the search for each pixel.
                if (v < 256 && s.fmt != Fmt::Rgb555 && s.fmt != Fmt::Bgr24 && s.fmt != Fmt::Bgrx32) {
                    DWORD& c = nearestCache[v];
                    if (c == ~DWORD(0)) c = toIndex(v);
                    idx = c;
                } else {
                    idx = toIndex(v);
                }
                DibPut(bitsOut, row, x, idx);
            } else {
                DibPut(bitsOut, row, x, DeviceToColor(s, v));
            }
        }
        ++copied;
    }
    return int16_t(copied);
}

int16_t SetDIBitsToDevice(HDC hdc, int16_t x, int16_t y, int16_t cx, int16_t cy, int16_t xSrc, int16_t ySrc,
                          UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                          UINT usage) noexcept
{
    DcObj* dc = FindDc(hdc);
    Dib d;
    if (!dc || !DcCanDraw(*dc) || !bits || !ParseDib(info, usage, d) || cx < 0 || cy < 0) return 0;
    Painter p(*dc);
    if (!p.Ok()) return int16_t(scanLines);
    DibMapper map(*dc, p.Surf(), d, usage);
    // Only the origin goes through the DC's mapping. cx and cy are taken as device pixels, so the
    // picture isn't scaled.
    const POINT o = LpToDp(*dc, x, y);
    const int ox = p.Sx(o.x), oy = p.Sy(o.y);
    // Only the rows and columns the clip reaches are visited.
    const Rect32 cb = p.Clip().Box();
    // The ranges are relative to the destination's corner: with ox = 30 and a clip starting at 50,
    // i begins at 20. Bounds that cross leave the loops empty.
    const int j0 = std::max(0, cb.t - oy), j1 = std::min<int>(cy, cb.b - oy);
    const int i0 = std::max(0, cb.l - ox), i1 = std::min<int>(cx, cb.r - ox);
    // Under a one-rectangle clip every pixel of the box shows, so each row
    // piece converts as a whole: 24-bit pixels are copied to a true-colour
    // surface (both hold blue, green, red) or packed to 5-5-5 words, 16-bit
    // pixels are copied to a 5-5-5 surface, and 8-bit indices go through a
    // table of their device values.
    const Surface& surf = p.Surf();
    const bool oneRect = p.Clip().rects.size() == 1;   // then every pixel of the box shows
    // Pixels is the general path and works for any clip and format; the others apply only when a
    // whole run of a row can be written at once.
    enum class Rows { Pixels, Copy24, Pack555, Copy555, Index8 } rows = Rows::Pixels;
    if (oneRect && d.bits == 24 && surf.fmt == Fmt::Bgr24) rows = Rows::Copy24;
    else if (oneRect && d.bits == 16 && surf.fmt == Fmt::Rgb555) rows = Rows::Copy555;
    else if (oneRect && d.bits == 24 && surf.fmt == Fmt::Rgb555) rows = Rows::Pack555;
    else if (oneRect && d.bits == 8 && (surf.fmt == Fmt::Pal8 || surf.fmt == Fmt::Rgb555 || surf.fmt == Fmt::Bgr24))
        rows = Rows::Index8;
    DibByteTable byteTable;
    WORD wordTable[256];
    if (rows == Rows::Index8 && surf.fmt == Fmt::Pal8) {
        BYTE bytes[256];
        for (int k = 0; k < 256; ++k) bytes[k] = BYTE(map.Table()[k]);
        DibByteTablePrepare(byteTable, bytes);
    } else if (rows == Rows::Index8 && surf.fmt == Fmt::Rgb555) {
        for (int k = 0; k < 256; ++k) wordTable[k] = WORD(map.Table()[k]);
    }
    // Used only by the whole-row paths, whose surfaces are all Pal8, Rgb555 or Bgr24. The value is
    // meaningless for the formats that stay with Pixels.
    const int pixelBytes = surf.fmt == Fmt::Pal8 ? 1 : surf.fmt == Fmt::Rgb555 ? 2 : 3;
    for (int j = j0; j < j1; ++j) {
        // Destination row j shows the source row ySrc + cy - 1 - j counted from the DIB's bottom.
        const BYTE* row = DibRow(d, bits, ySrc + cy - 1 - j, int(startScan), int(scanLines));
        if (!row) continue;
        if (rows != Rows::Pixels) {
            // The run is narrowed to columns that exist in the DIB. With xSrc = -5, cx = 20, a
            // width of 10 and no clipping, a is 5 and b is 15, so 10 pixels are read from source
            // column 0.
            const int a = std::max(i0, -int(xSrc)), b = std::min(i1, d.width - int(xSrc));
            if (a >= b) continue;
            BYTE* to = surf.bits + size_t(oy + j) * size_t(surf.widthBytes) + size_t(ox + a) * pixelBytes;
            const size_t n = size_t(b - a), from = size_t(int(xSrc) + a);
            switch (rows) {
                case Rows::Copy24:
                    std::memcpy(to, row + from * 3, n * 3);
                    break;
                case Rows::Pack555:
                    DibRowBgr24ToRgb555(to, row + from * 3, n);
                    break;
                case Rows::Copy555:
                    DibRowRgb555Copy(to, row + from * 2, n);
                    break;
                default:
                    // Only Index8 reaches the default case, and the table used matches the one
                    // prepared above for the surface's format.
                    if (surf.fmt == Fmt::Pal8) DibRowIndexToBytes(to, row + from, n, byteTable);
                    else if (surf.fmt == Fmt::Rgb555) DibRowIndexToWords(to, row + from, n, wordTable);
                    else DibRowIndexToBgr24(to, row + from, n, map.Table());
                    break;
            }
            continue;
        }
        for (int i = i0; i < i1; ++i) {
            const int sxp = xSrc + i;
            if (sxp < 0 || sxp >= d.width) continue;
            const int dxp = ox + i, dyp = oy + j;
            // The clip's box may include hidden pixels when there are several rectangles, so each
            // pixel is tested then.
            if (!oneRect && !p.Visible(dxp, dyp)) continue;
            SurfPut(surf, dxp, dyp, map(DibPixel(d, row, sxp)));
        }
    }
    p.Mark();
    // The result is the number of scans passed in, not the number that became visible.
    return int16_t(std::min<UINT>(scanLines, 32767));
}

int16_t StretchDIBits(HDC hdc, int16_t xDest, int16_t yDest, int16_t cxDest, int16_t cyDest, int16_t xSrc,
                      int16_t ySrc, int16_t cxSrc, int16_t cySrc, const void* bits, const BITMAPINFO* info,
                      UINT usage, DWORD rop) noexcept
{
    DcObj* dc = FindDc(hdc);
    Dib d;
    if (!dc || !DcCanDraw(*dc) || !bits || !ParseDib(info, usage, d)) return 0;
    Surface ds = DcSurface(*dc);
    if (!ds.bits) return 0;
    // The source rectangle is converted once into a bitmap of the
    // destination's format, then stretched onto the destination.
    const int w = std::abs(int(cxSrc)), h = std::abs(int(cySrc));
    if (w == 0 || h == 0) return 0;
    // A negative extent reaches back from the starting point: xSrc 100 with cxSrc -20 covers
    // columns 80 to 99, so x0 is 80.
    const int x0 = cxSrc < 0 ? xSrc + cxSrc : xSrc, y0 = cySrc < 0 ? ySrc + cySrc : ySrc;
    // MakeBitmap's size limit applies to the source rectangle too; one that is too large ends the
    // call with 0.
    const HBITMAP tmp = MakeBitmap(w, h, ds.planes, ds.bitsPixel, nullptr);
    BitmapObj* bm = FindBitmap(tmp);
    if (!bm) return 0;
    {
        DibMapper map(*dc, bm->surf, d, usage);
        for (int j = 0; j < h; ++j) {
            // The source rectangle is counted from the DIB's bottom while the temporary bitmap
            // runs from the top: with y0 = 10 and h = 5, row 0 comes from DIB row 14. The buffer
            // holds the entire DIB, hence 0 and d.height.
            const BYTE* row = DibRow(d, bits, y0 + h - 1 - j, 0, d.height);
            if (!row) continue;
            for (int i = 0; i < w; ++i) {
                const int sx = x0 + i;
                // Parts of the rectangle outside the DIB keep the zeros MakeBitmap put there and
                // are still stretched along with the rest.
                if (sx < 0 || sx >= d.width) continue;
                SurfPut(bm->surf, i, j, map(DibPixel(d, row, sx)));
            }
        }
    }
    const HDC mem = CreateCompatibleDC(hdc);
    const HGDIOBJ old = SelectObject(mem, tmp);
    // The pixels were converted unmirrored; the signs of the extents are handed on so that
    // StretchBlt does any flipping.
    const int16_t sw = int16_t(cxSrc < 0 ? -w : w), sh = int16_t(cySrc < 0 ? -h : h);
    const BOOL ok = StretchBlt(hdc, xDest, yDest, cxDest, cyDest, mem, int16_t(cxSrc < 0 ? w - 1 : 0),
                               int16_t(cySrc < 0 ? h - 1 : 0), sw, sh, rop);
    // The order matters: the bitmap is taken out of the memory DC before either is deleted, since
    // GDI doesn't allow deleting a bitmap that is still selected.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(tmp);
    // Success is reported as the height of the source rectangle, not that of the destination.
    return ok ? int16_t(std::min(h, 32767)) : 0;
}
