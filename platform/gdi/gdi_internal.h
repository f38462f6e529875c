// GDI's own records: objects in the handle table, surfaces and their pixel
// formats, regions as rectangle lists, device contexts and the clipped painter.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/handle_space.h"
#include "screen/screen.h"

namespace gdi {

// ---------------------------------------------------------------------------
// Surfaces: the framebuffer or a bitmap's bits.

enum class Fmt : BYTE { Mono, Planar, Packed4, Pal8, Rgb555, Bgr24, Bgrx32 };

// Pixels are device values: 0/1 on mono, a colour number on planar and
// packed 4-bit surfaces, a system palette index at 8 bits, the 5-5-5 word at
// 16 bits and 0x00BBGGRR (a COLORREF's layout) at 24 and 32 bits.
struct Surface {
    Fmt fmt = Fmt::Mono;
    int w = 0, h = 0;
    int planes = 1, bitsPixel = 1;
    int widthBytes = 0;  // bytes per row of one plane
    BYTE* bits = nullptr;
};

bool FmtFromPlanesBits(int planes, int bitsPixel, Fmt& fmt) noexcept;
int WidthBytesFor(int width, int bitsPixel) noexcept;  // even
DWORD FmtMask(const Surface& s) noexcept;
bool IsPaletteFmt(const Surface& s) noexcept;  // pixels are system palette indices

DWORD SurfGet(const Surface& s, int x, int y) noexcept;
void SurfPut(const Surface& s, int x, int y, DWORD v) noexcept;
Surface ScreenAsSurface() noexcept;

// ---------------------------------------------------------------------------
// Colours

// The 16 colours of a planar or packed 4-bit surface, in device order.
extern const BYTE VGA16[16][3];
// The 20 static colours of the palette device (system entries 0-9 and 246-255).
extern const BYTE STATIC20[20][3];

struct SysPalEntry {
    BYTE r = 0, g = 0, b = 0;
    bool isStatic = false;
    bool used = false;      // taken by a realisation
    bool reserved = false;  // taken by a PC_RESERVED entry (animatable)
    WORD owner = 0;         // the palette that took it
};
struct SystemPalette {
    std::array<SysPalEntry, 256> e{};
    UINT use = SYSPAL_STATIC;
    WORD foreground = 0;  // the palette last realised in the foreground
};
SystemPalette& SysPal() noexcept;
void SysPalReset() noexcept;
void SysPalPush(int first, int count) noexcept;  // tells the screen
int NearestStatic(COLORREF c) noexcept;          // a system index

int ColorDistance(int r1, int g1, int b1, int r2, int g2, int b2) noexcept;
COLORREF DeviceToColor(const Surface& s, DWORD v) noexcept;

// ---------------------------------------------------------------------------
// Regions: sorted, non-overlapping rectangles in y-x bands.

struct Rect32 {
    int l, t, r, b;
};
struct Region {
    std::vector<Rect32> rects;  // empty: the null region
    bool Empty() const noexcept { return rects.empty(); }
    Rect32 Box() const noexcept;
    bool Contains(int x, int y) const noexcept;
    int16_t Kind() const noexcept;
    void SetRect(int l, int t, int r, int b) noexcept;
    void Offset(int dx, int dy) noexcept;
};
enum class RgnOp { And, Or, Xor, Diff };
Region RegionCombine(const Region& a, const Region& b, RgnOp op);
Region RegionFromSpans(std::vector<Rect32> rows);  // one-row rectangles, any order
// Figures as regions; rows outside [yMin, yMax) are left out, so that a
// huge figure costs only what a clip lets through.
constexpr int ALL_ROWS_MIN = -(1 << 30), ALL_ROWS_MAX = 1 << 30;
Region RegionEllipse(int l, int t, int r, int b, int yMin = ALL_ROWS_MIN, int yMax = ALL_ROWS_MAX);
Region RegionPolygon(const POINT* pts, int n, int mode, int yMin = ALL_ROWS_MIN, int yMax = ALL_ROWS_MAX);
Region RegionRoundRect(int l, int t, int r, int b, int w, int h, int yMin = ALL_ROWS_MIN,
                       int yMax = ALL_ROWS_MAX);

// ---------------------------------------------------------------------------
// Objects

enum class Kind : BYTE { Pen = 1, Brush, Font, Bitmap, Palette, Region, Dc };

struct Object {
    explicit Object(Kind k) noexcept : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    HTASK owner{};
    bool stock = false;
    int selected = 0;  // how many DCs hold it
};

struct PenObj : Object {
    PenObj() noexcept : Object(Kind::Pen) {}
    LOGPEN lp{};
};

struct BrushObj : Object {
    BrushObj() noexcept : Object(Kind::Brush) {}
    LOGBRUSH lb{};
    // A pattern brush keeps its own copy of the bitmap's top-left 8 x 8
    // pixels, in the bitmap's format.
    bool patMono = false;
    Fmt patFmt = Fmt::Mono;
    std::array<DWORD, 64> pat{};
};

struct FontFace;  // text.cpp
struct FontObj : Object {
    FontObj() noexcept : Object(Kind::Font) {}
    LOGFONT lf{};
    std::shared_ptr<FontFace> face;  // made on first use
};

struct BitmapObj : Object {
    BitmapObj() noexcept : Object(Kind::Bitmap) {}
    Surface surf;
    std::vector<BYTE> store;
    DWORD dimension = 0;
    HDC selectedIn{};
};

struct PaletteObj : Object {
    PaletteObj() noexcept : Object(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
    std::vector<BYTE> map;  // logical index -> system index
    bool realized = false;
    // What the last realisation left, so that a repeat can tell whether it
    // is still in force: the mode, and per entry the colour its system
    // entry showed and whether the entry was taken for it.
    bool realizedForeground = false;
    bool entriesChanged = false;  // SetPaletteEntries or ResizePalette since
    std::vector<std::array<BYTE, 3>> shown;
    std::vector<bool> owned;
};

struct RegionObj : Object {
    RegionObj() noexcept : Object(Kind::Region) {}
    Region rgn;
};

enum class DcKind : BYTE { Screen, Window, Memory, Info, Printer };

// What SaveDC keeps.
struct DcState {
    HPEN pen{};
    HBRUSH brush{};
    HFONT font{};
    HBITMAP bitmap{};
    HPALETTE palette{};
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    int16_t bkMode = OPAQUE;
    int16_t rop2 = R2_COPYPEN;
    int16_t stretchMode = BLACKONWHITE;
    int16_t polyFill = ALTERNATE;
    UINT textAlign = 0;
    int16_t charExtra = 0;
    int16_t mapMode = MM_TEXT;
    POINT winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
    POINT brushOrg{0, 0};
    POINT pos{0, 0};
    bool hasClip = false;
    Region clip;  // device coordinates
};

struct DcObj : Object {
    DcObj() noexcept : Object(Kind::Dc) {}
    ~DcObj() override;   // closes a printer device however the DC goes
    DcKind dcKind = DcKind::Screen;
    HWND hwnd{};
    bool wholeWindow = false;
    bool fromGetDC = false;  // released with ReleaseDC
    POINT origin{0, 0};      // the device origin on the surface
    Region vis;              // device coordinates; the visible area
    bool hasSysClip = false;
    Region sysClip;  // BeginPaint's update region, device coordinates
    DcState s;
    std::vector<DcState> saved;
    bool paletteBackground = false;
    WORD printer = 0;   // the printer device of a printer DC or IC
};

HandleSpace<Object>& Objects() noexcept;
void EnsureStock() noexcept;
HGDIOBJ Stock(int index) noexcept;
template <class T>
T* Find(WORD h, Kind k) noexcept
{
    EnsureStock();
    Object* o = Objects().Find(h);
    return o && o->kind == k ? static_cast<T*>(o) : nullptr;
}
inline DcObj* FindDc(HDC h) noexcept
{
    return Find<DcObj>(h, Kind::Dc);
}
WORD Insert(std::unique_ptr<Object> o) noexcept;

// The surface a DC draws on (the screen's or its bitmap's).
Surface DcSurface(const DcObj& dc) noexcept;
// The DC's effective clip (visible area, update region, clip region and the
// surface's bounds) in surface coordinates.
Region DcClip(const DcObj& dc);
bool DcCanDraw(const DcObj& dc) noexcept;

// Where a window's DC lies, from the window manager's own calls; used when
// it registers no report of its own.
BOOL DefaultWindowArea(HWND hwnd, BOOL wholeWindow, POINT* origin, HRGN visible) noexcept;
void DefaultPaletteChanged(HWND realiser) noexcept;

// The printer procedures, or null while no drivers are registered.
const GdiPrinterProcs* PrinterProcs() noexcept;

// Coordinates: logical to device to surface.
POINT LpToDp(const DcObj& dc, int x, int y) noexcept;
int ScaleX(const DcObj& dc, int dx) noexcept;  // a logical width in device units
int ScaleY(const DcObj& dc, int dy) noexcept;

// A colour in the surface's device values, for a DC (its palette on the
// palette device). Pens, text and fills without dither use this.
DWORD ColorToDevice(const DcObj& dc, const Surface& s, COLORREF c) noexcept;
DWORD ColorToDeviceNoDc(const Surface& s, COLORREF c) noexcept;
COLORREF ResolvePaletteColor(const DcObj& dc, COLORREF c) noexcept;  // PALETTEINDEX -> RGB

// A brush made ready for a surface: an 8 x 8 tile of device values aligned
// to the brush origin, and for hatches in TRANSPARENT mode a mask of the
// pixels drawn.
struct RealBrush {
    bool null = true;
    std::array<DWORD, 64> tile{};
    std::array<bool, 64> draw{};
    int orgX = 0, orgY = 0;  // surface coordinates
    DWORD At(int x, int y) const noexcept { return tile[((y - orgY) & 7) * 8 + ((x - orgX) & 7)]; }
    bool Draws(int x, int y) const noexcept { return draw[((y - orgY) & 7) * 8 + ((x - orgX) & 7)]; }
};
RealBrush RealizeBrush(const DcObj& dc, const Surface& s, HBRUSH brush) noexcept;

// Binary and ternary raster operations on device values.
inline DWORD Rop2Apply(int rop2, DWORD p, DWORD d) noexcept
{
    const unsigned c = unsigned(rop2 - 1) & 15;
    DWORD r = 0;
    if (c & 1) r |= ~p & ~d;
    if (c & 2) r |= ~p & d;
    if (c & 4) r |= p & ~d;
    if (c & 8) r |= p & d;
    return r;
}
inline DWORD Rop3Apply(BYTE t, DWORD p, DWORD s, DWORD d) noexcept
{
    DWORD r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(t >> i & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}
inline bool RopUsesSource(BYTE t) noexcept
{
    return ((t >> 2) & 0x33) != (t & 0x33);
}
inline bool RopUsesPattern(BYTE t) noexcept
{
    return ((t >> 4) & 0x0F) != (t & 0x0F);
}

// Writes through a clip in surface coordinates.
class Painter {
public:
    Painter(const DcObj& dc) noexcept;
    bool Ok() const noexcept { return ok_; }
    const Surface& Surf() const noexcept { return s_; }
    const Region& Clip() const noexcept { return clip_; }
    bool Visible(int x, int y) const noexcept;
    // Device coordinates to surface coordinates.
    int Sx(int x) const noexcept { return x + ox_; }
    int Sy(int y) const noexcept { return y + oy_; }
    // A pixel at surface coordinates through ROP2 with a pen value.
    void PenPixel(int x, int y, DWORD value, int rop2) noexcept;
    // A horizontal run [x0, x1) at surface row y filled with a brush through ROP3 (pattern x dest).
    void BrushSpan(int y, int x0, int x1, const RealBrush& b, BYTE rop) noexcept;
    // As BrushSpan, with the pen's ROP2 applied to the brush values.
    void BrushSpanRop2(int y, int x0, int x1, const RealBrush& b, int rop2) noexcept;
    void Mark() noexcept;

private:
    Surface s_;
    Region clip_;
    int ox_ = 0, oy_ = 0;
    bool ok_ = false;
    bool screen_ = false;
};

// Lines with the DC's pen, in device coordinates; the last point is not drawn.
void DrawPenLine(const DcObj& dc, Painter& p, int x0, int y0, int x1, int y1, int& styleStep) noexcept;
// Fills a region (surface coordinates) with a brush through the DC's ROP2.
void FillRegionRop2(const DcObj& dc, Painter& p, const Region& r, HBRUSH brush) noexcept;

// Palette helpers used by the DC code.
void PaletteOnSelect(DcObj& dc, HPALETTE pal) noexcept;
void PaletteForgetAll() noexcept;

// Fonts: the face for the DC's selected font, and text drawn in device space.
void FontsReset() noexcept;

// Task and desktop cleanup.
void ObjectsReset() noexcept;

}  // namespace gdi
