// Pixel formats of surfaces, device values and colours, dithered brushes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "gdi_internal.h"

namespace gdi {

// Translates between colours and the pixel values of each surface format, and reads and writes
// single pixels. A COLORREF passes through ResolvePaletteColor or ColorToDevice, where the DC's
// palette counts, and then through ColorToDeviceNoDc, which needs only the surface; DeviceToColor
// goes the other way. RealizeBrush builds on these to turn a brush into an 8 x 8 tile of device
// values, so a tile fits only the kind of surface it was made for. Eight-bit surfaces also depend
// on the shared system palette.
const BYTE VGA16[16][3] = {
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// The first and last eight rows repeat VGA16 in order; the four in the middle are extra, so an
// index from 8 up means different colours in the two tables.
const BYTE STATIC20[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
    {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
    {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
    {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

// With one plane the depth picks the format; several planes are accepted only as three or four
// planes of one bit. On false, fmt is left unchanged.
bool FmtFromPlanesBits(int planes, int bitsPixel, Fmt& fmt) noexcept
{
    if (planes == 1) {
        switch (bitsPixel) {
            case 1:
                fmt = Fmt::Mono;
                return true;
            case 4:
                fmt = Fmt::Packed4;
                return true;
            case 8:
                fmt = Fmt::Pal8;
                return true;
            case 16:
                fmt = Fmt::Rgb555;
                return true;
            case 24:
                fmt = Fmt::Bgr24;
                return true;
            case 32:
                fmt = Fmt::Bgrx32;
                return true;
            default:
                return false;
        }
    }
    if (bitsPixel == 1 && (planes == 3 || planes == 4)) {
        fmt = Fmt::Planar;
        return true;
    }
    return false;
}

// Rounds a row up to whole 16-bit words: 17 pixels of 1 bit need (17 + 15) / 16 * 2 = 4 bytes. The
// 64-bit product keeps a large width from overflowing before the division.
int WidthBytesFor(int width, int bitsPixel) noexcept
{
    return int((int64_t(width) * bitsPixel + 15) / 16 * 2);
}

// The bits a pixel value can use in this format; a four-plane surface gives (1 << 4) - 1 = 15.
DWORD FmtMask(const Surface& s) noexcept
{
    switch (s.fmt) {
        case Fmt::Mono:
            return 1;
        case Fmt::Planar:
            return (1u << s.planes) - 1;
        case Fmt::Packed4:
            return 15;
        case Fmt::Pal8:
            return 255;
        case Fmt::Rgb555:
            return 0x7FFF;
        case Fmt::Bgr24:
        case Fmt::Bgrx32:
            return 0xFFFFFF;
    }
    return 0;
}

bool IsPaletteFmt(const Surface& s) noexcept
{
    return s.fmt == Fmt::Pal8;
}

// Returns the raw device value, not a colour. Points outside the surface read as 0, which is also
// a valid pixel value, so callers cannot tell the two apart.
DWORD SurfGet(const Surface& s, int x, int y) noexcept
{
    if (x < 0 || y < 0 || x >= s.w || y >= s.h) return 0;
    // A scan line holds its planes one after another, each widthBytes long, so the step between
    // lines includes the plane count. Formats that are not planar need planes to be 1.
    const BYTE* row = s.bits + size_t(y) * s.widthBytes * s.planes;
    switch (s.fmt) {
        case Fmt::Mono:
            // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by
            // 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case Fmt::Planar: {
            DWORD v = 0;
            // Plane p supplies bit p of the value, the same order in which SurfPut spreads it.
            for (int p = 0; p < s.planes; ++p)
                v |= DWORD((row[size_t(p) * s.widthBytes + (x >> 3)] >> (7 - (x & 7))) & 1) << p;
            return v;
        }
        case Fmt::Packed4:
            // Two pixels share a byte, the even one in the high half.
            return x & 1 ? row[x >> 1] & 15 : row[x >> 1] >> 4;
        case Fmt::Pal8:
            return row[x];
        case Fmt::Rgb555:
            return DWORD(row[2 * x] | row[2 * x + 1] << 8) & 0x7FFF;
        case Fmt::Bgr24:
            // Memory holds blue, green, red; the value is put together in COLORREF order with red
            // lowest, so no conversion is needed afterwards.
            return DWORD(row[3 * x + 2]) | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x]) << 16;
        case Fmt::Bgrx32:
            return DWORD(row[4 * x + 2]) | DWORD(row[4 * x + 1]) << 8 | DWORD(row[4 * x]) << 16;
    }
    return 0;
}

// The inverse of SurfGet with the same layout. Points outside are ignored, so drawing code may run
// over the edge. The surface is const, but the pixels behind its pointer are written.
void SurfPut(const Surface& s, int x, int y, DWORD v) noexcept
{
    if (x < 0 || y < 0 || x >= s.w || y >= s.h) return;
    BYTE* row = s.bits + size_t(y) * s.widthBytes * s.planes;
    const BYTE bit = BYTE(0x80 >> (x & 7));
    switch (s.fmt) {
        case Fmt::Mono:
            if (v & 1)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= BYTE(~bit);
            break;
        case Fmt::Planar:
            for (int p = 0; p < s.planes; ++p) {
                BYTE& b = row[size_t(p) * s.widthBytes + (x >> 3)];
                if (v >> p & 1)
                    b |= bit;
                else
                    b &= BYTE(~bit);
            }
            break;
        case Fmt::Packed4: {
            BYTE& b = row[x >> 1];
            // Only one half of the byte is replaced; the other belongs to the neighbouring pixel.
            b = x & 1 ? BYTE((b & 0xF0) | (v & 15)) : BYTE((b & 0x0F) | (v & 15) << 4);
            break;
        }
        case Fmt::Pal8:
            row[x] = BYTE(v);
            break;
        case Fmt::Rgb555:
            row[2 * x] = BYTE(v);
            // The top bit is cleared, since the format uses 15 bits.
            row[2 * x + 1] = BYTE((v >> 8) & 0x7F);
            break;
        case Fmt::Bgr24:
            row[3 * x] = BYTE(v >> 16);
            row[3 * x + 1] = BYTE(v >> 8);
            row[3 * x + 2] = BYTE(v);
            break;
        case Fmt::Bgrx32:
            row[4 * x] = BYTE(v >> 16);
            row[4 * x + 1] = BYTE(v >> 8);
            row[4 * x + 2] = BYTE(v);
            row[4 * x + 3] = 0;
            break;
    }
}

// Describes the framebuffer as a Surface without copying pixels: bits points to the same memory,
// so SurfPut on the result changes the screen.
Surface ScreenAsSurface() noexcept
{
    const ScreenSurface& fb = ScreenFramebuffer();
    Surface s;
    switch (fb.format) {
        case SCREEN_MONO:
            s.fmt = Fmt::Mono;
            break;
        case SCREEN_PLANAR4:
            s.fmt = Fmt::Planar;
            break;
        case SCREEN_PAL8:
            s.fmt = Fmt::Pal8;
            break;
        case SCREEN_RGB555:
            s.fmt = Fmt::Rgb555;
            break;
        case SCREEN_BGR24:
            s.fmt = Fmt::Bgr24;
            break;
    }
    s.w = fb.width;
    s.h = fb.height;
    s.planes = fb.planes;
    s.bitsPixel = fb.bitsPixel;
    s.widthBytes = fb.widthBytes;
    s.bits = fb.bits;
    return s;
}

int ColorDistance(int r1, int g1, int b1, int r2, int g2, int b2) noexcept
{
    const int dr = r1 - r2, dg = g1 - g2, db = b1 - b2;
    // Weights the squared differences by 30, 59 and 11, so a miss in green counts most. The
    // largest result is 255 * 255 * 100 = 6502500, well within an int. It is good only for
    // comparing, as no root is taken.
    return dr * dr * 30 + dg * dg * 59 + db * db * 11;
}

static int Nearest(const BYTE (*table)[3], int n, int r, int g, int b) noexcept
{
    int best = 0, bestD = INT_MAX;
    for (int i = 0; i < n; ++i) {
        const int d = ColorDistance(r, g, b, table[i][0], table[i][1], table[i][2]);
        // The strict test lets the lowest index win a tie, so results do not depend on anything
        // but table order.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// The 8 colours of a three-plane surface: bit 0 red, bit 1 green, bit 2 blue.
static const BYTE VGA8[8][3] = {
    {0, 0, 0},   {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};

// Searches only entries marked static and returns an index into the system palette. The other
// entries are skipped however close their colour is. With no static entry the result is 0.
int NearestStatic(COLORREF c) noexcept
{
    const SystemPalette& sp = SysPal();
    int best = 0, bestD = INT_MAX;
    for (int i = 0; i < 256; ++i) {
        const SysPalEntry& e = sp.e[i];
        if (!e.isStatic) continue;
        const int d = ColorDistance(GetRValue(c), GetGValue(c), GetBValue(c), e.r, e.g, e.b);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

DWORD ColorToDeviceNoDc(const Surface& s, COLORREF c) noexcept
{
    const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    switch (s.fmt) {
        case Fmt::Mono:
            // The weights add up to 100, so the limit is a brightness of 128 scaled by 100. Grey
            // 128 gives 12800 and becomes 1, grey 127 becomes 0; pure red reaches only 7650 and
            // turns black.
            return (r * 30 + g * 59 + b * 11) >= 128 * 100 ? 1 : 0;
        case Fmt::Planar:
            if (s.planes == 3) return DWORD(Nearest(VGA8, 8, r, g, b));
            return DWORD(Nearest(VGA16, 16, r, g, b));
        case Fmt::Packed4:
            return DWORD(Nearest(VGA16, 16, r, g, b));
        case Fmt::Pal8:
            return DWORD(NearestStatic(c));
        case Fmt::Rgb555:
            // Red goes to the top here, while a COLORREF has it in the low byte. The low three
            // bits of each channel are lost.
            return DWORD((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        case Fmt::Bgr24:
        case Fmt::Bgrx32:
            return c & 0xFFFFFF;
    }
    return 0;
}

// Gives the colour a device value shows. On an 8-bit surface the answer comes from the current
// system palette, so it can change while the pixel does not.
COLORREF DeviceToColor(const Surface& s, DWORD v) noexcept
{
    switch (s.fmt) {
        case Fmt::Mono:
            return v & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0);
        case Fmt::Planar:
            if (s.planes == 3) return RGB(VGA8[v & 7][0], VGA8[v & 7][1], VGA8[v & 7][2]);
            return RGB(VGA16[v & 15][0], VGA16[v & 15][1], VGA16[v & 15][2]);
        case Fmt::Packed4:
            return RGB(VGA16[v & 15][0], VGA16[v & 15][1], VGA16[v & 15][2]);
        case Fmt::Pal8: {
            const SysPalEntry& e = SysPal().e[v & 255];
            return RGB(e.r, e.g, e.b);
        }
        case Fmt::Rgb555: {
            const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Repeats the top bits at the bottom to fill 8 bits, so 31 becomes 248 | 7 = 255 and 0
            // stays 0; a plain shift would leave white at 248.
            return RGB(BYTE(r << 3 | r >> 2), BYTE(g << 3 | g >> 2), BYTE(b << 3 | b >> 2));
        }
        case Fmt::Bgr24:
        case Fmt::Bgrx32:
            return v & 0xFFFFFF;
    }
    return 0;
}

// Turns a colour into plain RGB. A high byte of 1 marks an index into the DC's palette, 2 an RGB
// value to be matched in it. Only the index form needs a lookup here; the rest just lose the high
// byte, also when there is no usable palette.
COLORREF ResolvePaletteColor(const DcObj& dc, COLORREF c) noexcept
{
    if ((c >> 24) != 1 && (c >> 24) != 2) return c & 0xFFFFFF;
    const PaletteObj* pal = Find<PaletteObj>(dc.s.palette, Kind::Palette);
    if (!pal || pal->entries.empty()) return c & 0xFFFFFF;
    if ((c >> 24) == 1) {
        // An index beyond the palette means its first entry.
        WORD i = WORD(c & 0xFFFF);
        if (i >= pal->entries.size()) i = 0;
        const PALETTEENTRY& e = pal->entries[i];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return c & 0xFFFFFF;
}

// The palette matters twice on an 8-bit surface: first an entry of the DC's logical palette is
// chosen, then its map gives the system palette index to store. Plain RGB colours skip both steps
// and match static entries only. Other formats resolve to RGB first.
DWORD ColorToDevice(const DcObj& dc, const Surface& s, COLORREF c) noexcept
{
    if (s.fmt == Fmt::Pal8) {
        const PaletteObj* pal = Find<PaletteObj>(dc.s.palette, Kind::Palette);
        const BYTE kind = BYTE(c >> 24);
        if (pal && !pal->entries.empty() && (kind == 1 || kind == 2)) {
            size_t i = 0;
            if (kind == 1) {
                i = c & 0xFFFF;
                if (i >= pal->entries.size()) i = 0;
            } else {
                int bestD = INT_MAX;
                for (size_t k = 0; k < pal->entries.size(); ++k) {
                    const PALETTEENTRY& e = pal->entries[k];
                    const int d =
                        ColorDistance(GetRValue(c), GetGValue(c), GetBValue(c), e.peRed, e.peGreen, e.peBlue);
                    if (d < bestD) {
                        bestD = d;
                        i = k;
                    }
                }
            }
            // The map may be shorter than the entry list, for example when it is empty; the
            // nearest static colour then stands in.
            return i < pal->map.size() ? pal->map[i] : DWORD(NearestStatic(ResolvePaletteColor(dc, c)));
        }
        // The high byte is dropped first, since a flagged colour arrives here when the DC has no
        // usable palette.
        return DWORD(NearestStatic(c & 0xFFFFFF));
    }
    return ColorToDeviceNoDc(s, ResolvePaletteColor(dc, c));
}

// The 8 x 8 ordered-dither thresholds, 0-63.
static const BYTE BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// A solid colour as an 8 x 8 tile. Mono and 16-colour surfaces mix the
// nearest device colours in an ordered dither; colours they can show
// exactly stay solid. Other surfaces take the nearest colour.
static void SolidTile(const DcObj& dc, const Surface& s, COLORREF c, std::array<DWORD, 64>& tile) noexcept
{
    const COLORREF rgb = ResolvePaletteColor(dc, c);
    const DWORD exact = ColorToDevice(dc, s, c);
    const bool dither = s.fmt == Fmt::Mono || s.fmt == Fmt::Planar || s.fmt == Fmt::Packed4;
    // A colour that survives the trip to the device and back needs no dither. On a mono surface
    // only pure black and white do.
    if (!dither || DeviceToColor(s, exact) == rgb) {
        tile.fill(exact);
        return;
    }
    const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int t = BAYER[y][x];
            if (s.fmt == Fmt::Mono) {
                const int lum = (r * 30 + g * 59 + b * 11) / 100;
                // Brightness is scaled to the 64 thresholds: 128 gives 32, which exceeds
                // thresholds 0 to 31, so half of the tile is white.
                tile[y * 8 + x] = lum * 64 / 256 > t ? 1 : 0;
                continue;
            }
            // Each channel moves by up to half a step of the 16 colours' levels.
            const int d = (t - 32) * 2;
            // The offset runs from -64 to 62 and is the same for all three channels. Clamping has
            // to come before the cast, or a dark channel would wrap round to a bright one.
            const COLORREF v = RGB(BYTE(std::clamp(r + d, 0, 255)), BYTE(std::clamp(g + d, 0, 255)),
                                   BYTE(std::clamp(b + d, 0, 255)));
            // The colour is already resolved to RGB, so the palette is not consulted again.
            tile[y * 8 + x] = ColorToDeviceNoDc(s, v);
        }
}

// One byte for each row, its top bit being the leftmost pixel.
static const BYTE HATCHES[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Fills tile with device values and draw with flags for the pixels to paint. An unknown handle or
// a BS_NULL brush returns early, before null is cleared. Colours are fixed at this point, so later
// changes to the DC's colours need the brush realized again.
RealBrush RealizeBrush(const DcObj& dc, const Surface& s, HBRUSH brush) noexcept
{
    RealBrush rb;
    const BrushObj* b = Find<BrushObj>(brush, Kind::Brush);
    if (!b || b->lb.lbStyle == BS_NULL) return rb;
    rb.null = false;
    rb.draw.fill(true);
    // The brush origin is relative to the DC, so adding the DC's origin anchors the pattern in
    // surface coordinates.
    rb.orgX = dc.s.brushOrg.x + dc.origin.x;
    rb.orgY = dc.s.brushOrg.y + dc.origin.y;
    switch (b->lb.lbStyle) {
        case BS_HATCHED: {
            // An out-of-range hatch takes the nearest valid row of the table, which keeps the
            // lookup below inside it.
            const int h = std::clamp<int>(b->lb.lbHatch, 0, 5);
            const DWORD fg = ColorToDevice(dc, s, b->lb.lbColor), bg = ColorToDevice(dc, s, dc.s.bkColor);
            for (int i = 0; i < 64; ++i) {
                const bool on = (HATCHES[h][i / 8] >> (7 - i % 8)) & 1;
                rb.tile[i] = on ? fg : bg;
                // In transparent mode the gaps between hatch lines are not painted; their tile
                // value is set but has no flag.
                rb.draw[i] = on || dc.s.bkMode == OPAQUE;
            }
            break;
        }
        case BS_PATTERN:
            if (b->patMono) {
                // A monochrome pattern takes the DC's colours: 0 bits the text colour, 1 bits the background.
                const DWORD fg = ColorToDevice(dc, s, dc.s.textColor),
                            bg = ColorToDevice(dc, s, dc.s.bkColor);
                for (int i = 0; i < 64; ++i) rb.tile[i] = b->pat[i] ? bg : fg;
            } else {
                // Carries only format and planes, the two members DeviceToColor reads; it has no
                // pixels of its own.
                Surface from;
                from.fmt = b->patFmt;
                from.planes = b->patFmt == Fmt::Planar ? 4 : 1;
                for (int i = 0; i < 64; ++i) {
                    // Equal formats share the meaning of a value, so it is copied; otherwise it
                    // goes through RGB to the nearest value of the target.
                    if (from.fmt == s.fmt)
                        rb.tile[i] = b->pat[i];
                    else
                        rb.tile[i] = ColorToDeviceNoDc(s, DeviceToColor(from, b->pat[i]));
                }
            }
            break;
        // Solid brushes and any style not named above become a solid or dithered tile.
        default:
            SolidTile(dc, s, b->lb.lbColor, rb.tile);
            break;
    }
    return rb;
}

}  // namespace gdi
